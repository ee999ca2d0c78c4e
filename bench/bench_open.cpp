// Opening a large file: the cross-reference walk, the object table and the catalog, which is
// all a document costs before its pages are used.

#include "LumoraDocument.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const char* const kLargestFile = LUMORA_CORPUS_DIR "/big-2415p-r-fullrefman.pdf";

std::string ReadLargest()
{
    std::ifstream in(kLargestFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_OpenLargestFile(benchmark::State& state)
{
    const std::string bytes = ReadLargest();
    if (bytes.empty()) {
        state.SkipWithError("corpus file not found");
        return;
    }
    for (auto _ : state) {
        lumora::TPDFDocument doc;
        const bool ok = doc.LoadFromBytes(bytes);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(doc.GetCatalog());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_OpenLargestFile)->Unit(benchmark::kMillisecond);

// Opening from the path, file reading included: what the application waits for.
void BM_OpenLargestFileFromPath(benchmark::State& state)
{
    if (!std::filesystem::exists(kLargestFile)) {
        state.SkipWithError("corpus file not found");
        return;
    }
    for (auto _ : state) {
        lumora::TPDFDocument doc;
        benchmark::DoNotOptimize(doc.LoadFromFile(kLargestFile));
        benchmark::DoNotOptimize(doc.GetCatalog());
    }
}
BENCHMARK(BM_OpenLargestFileFromPath)->Unit(benchmark::kMillisecond);

// Any other file named by LUMORA_BENCH_OPEN_FILE, for example a 2000-page file made with
//   qpdf --empty --pages big.pdf 1-1400 other.pdf 1-600 -- pages2000.pdf
// and compared with `qpdf --show-npages` on the same file.
void BM_OpenNamedFile(benchmark::State& state)
{
    const char* path = std::getenv("LUMORA_BENCH_OPEN_FILE");
    if (!path || !std::filesystem::exists(path)) {
        state.SkipWithError("LUMORA_BENCH_OPEN_FILE not set or missing");
        return;
    }
    for (auto _ : state) {
        lumora::TPDFDocument doc;
        benchmark::DoNotOptimize(doc.LoadFromFile(path));
        benchmark::DoNotOptimize(doc.GetCatalog());
    }
}
BENCHMARK(BM_OpenNamedFile)->Unit(benchmark::kMillisecond);

// Every object parsed and every object stream decoded: the upper bound of lazy loading.
void BM_ParseEveryObject(benchmark::State& state)
{
    const std::string bytes = ReadLargest();
    if (bytes.empty()) {
        state.SkipWithError("corpus file not found");
        return;
    }
    for (auto _ : state) {
        lumora::TPDFDocument doc;
        doc.LoadFromBytes(bytes);
        for (int i = 0; i < doc.ObjectCount(); ++i)
            benchmark::DoNotOptimize(doc.LoadObject(*doc.ObjectAt(i)));
    }
}
BENCHMARK(BM_ParseEveryObject)->Unit(benchmark::kMillisecond);

} // namespace
