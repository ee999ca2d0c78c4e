// FlateDecode next to zlib's own inflate into a preallocated buffer (the floor any wrapper can
// reach), FlateEncode, and undoing PNG predictors on image-sized rows.

#include "LumoraFlate.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <zlib.h>

using namespace lumora;

namespace {

// About 4 MB of page-content-like text: operators, coordinates, short strings.
const TBytes& ContentText()
{
    static const TBytes text = [] {
        TBytes t;
        std::mt19937 rng(1);
        for (int i = 0; t.size() < (size_t(4) << 20); ++i) {
            t += "BT /F" + std::to_string(1 + rng() % 4) + " " + std::to_string(8 + rng() % 6) +
                 " Tf " + std::to_string(rng() % 600) + "." + std::to_string(rng() % 100) + " " +
                 std::to_string(rng() % 800) + " Td (Line " + std::to_string(i) +
                 " of some page text) Tj ET\n";
            if (i % 7 == 0)
                t += std::to_string(rng() % 600) + " " + std::to_string(rng() % 800) + " m " +
                     std::to_string(rng() % 600) + " " + std::to_string(rng() % 800) + " l S\n";
        }
        return t;
    }();
    return text;
}

const TBytes& Compressed()
{
    static const TBytes z = FlateEncode(ContentText());
    return z;
}

void BM_FlateDecode(benchmark::State& state)
{
    const TBytes& z = Compressed();
    for (auto _ : state) {
        TBytes out = FlateDecode(z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ContentText().size()));
}
BENCHMARK(BM_FlateDecode)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressPreallocated(benchmark::State& state)
{
    const TBytes& z = Compressed();
    TBytes out(ContentText().size(), '\0');
    for (auto _ : state) {
        uLongf size = out.size();
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(z.data()), z.size()) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ContentText().size()));
}
BENCHMARK(BM_ZlibUncompressPreallocated)->Unit(benchmark::kMillisecond);

void BM_FlateEncode(benchmark::State& state)
{
    for (auto _ : state) {
        TBytes out = FlateEncode(ContentText());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ContentText().size()));
}
BENCHMARK(BM_FlateEncode)->Unit(benchmark::kMillisecond);

// An RGB image of 1000 x 1000 pixels under PNG filters Sub, Up, Average and Paeth in turn.
void BM_ApplyPredictorPNG(benchmark::State& state)
{
    TPredictorParams p;
    p.Predictor = 15;
    p.Colors = 3;
    p.Columns = 1000;
    const size_t rowLength = 3000;
    TBytes rows;
    std::mt19937 rng(2);
    for (int r = 0; r < 1000; ++r) {
        rows.push_back(static_cast<char>(1 + r % 4));
        for (size_t i = 0; i < rowLength; ++i)
            rows.push_back(static_cast<char>(rng() % 16));
    }
    for (auto _ : state) {
        TBytes out = ApplyPredictor(rows, p);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}
BENCHMARK(BM_ApplyPredictorPNG)->Unit(benchmark::kMillisecond);

} // namespace
