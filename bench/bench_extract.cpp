// Page extraction from the largest file: every page into a document of its own (a split into
// single pages), and all pages into one document. Each result is written to bytes, as a split
// writes its outputs.

#include "LumoraDocument.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const char* const kLargestFile = LUMORA_CORPUS_DIR "/big-2415p-r-fullrefman.pdf";

// Loaded once: extraction only reads the source (after the first run, which makes inherited
// page attributes explicit).
lumora::TPDFDocument* Source()
{
    static std::unique_ptr<lumora::TPDFDocument> source = [] {
        auto doc = std::make_unique<lumora::TPDFDocument>();
        if (!std::filesystem::exists(kLargestFile) || !doc->LoadFromFile(kLargestFile))
            doc.reset();
        return doc;
    }();
    return source.get();
}

// Copies `range` into a new blank document and writes it; the size of the written bytes.
size_t ExtractAndWrite(lumora::TPDFDocument& source, const std::string& range)
{
    lumora::TPDFDocument target;
    if (!target.CreateBlank() || !target.CopyPagesFrom(source, range))
        return 0;
    return target.SaveToBytes().size();
}

void BM_EachPageToItsOwnDocument(benchmark::State& state)
{
    lumora::TPDFDocument* source = Source();
    if (!source) {
        state.SkipWithError("corpus file not found");
        return;
    }
    const int32_t pages = source->PageCount();
    size_t written = 0;
    for (auto _ : state) {
        for (int32_t page = 1; page <= pages; ++page)
            written += ExtractAndWrite(*source, std::to_string(page));
    }
    state.counters["pages"] = pages;
    state.counters["MB written"] = static_cast<double>(written) / state.iterations() / 1e6;
}
BENCHMARK(BM_EachPageToItsOwnDocument)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AllPagesIntoOneDocument(benchmark::State& state)
{
    lumora::TPDFDocument* source = Source();
    if (!source) {
        state.SkipWithError("corpus file not found");
        return;
    }
    const std::string range = "1-" + std::to_string(source->PageCount());
    size_t written = 0;
    for (auto _ : state)
        written += ExtractAndWrite(*source, range);
    state.counters["MB written"] = static_cast<double>(written) / state.iterations() / 1e6;
}
BENCHMARK(BM_AllPagesIntoOneDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
