// The single-page split of the 2415-page reference manual (which has an outline of 1,426 items
// and page labels) with the outputs' navigation kept and without it, in one run: keeping it
// should cost in proportion to each output's own items, not to the source's outline.
//   bench_navigation --benchmark_repetitions=3   both variants, alternately

#include "Lumora.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const kSource = LUMORA_CORPUS_DIR "/big-2415p-r-fullrefman.pdf";

fs::path FreshOutputDir()
{
    const fs::path dir =
        fs::temp_directory_path() / ("lumora-bench-navigation-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The split job's loop over single pages; the number of files written.
int SplitPages(bool keepNavigation, const fs::path& outDir)
{
    lumora::TLumora lumora;
    if (lumora.LoadFromFile(kSource) != 1)
        return -1;
    lumora.SetKeepNavigation(keepNavigation);
    lumora::TPDFDocument* source = lumora.SelectedDocument();
    const int count = lumora.GetPageCount();
    int written = 0;
    for (int page = 1; page <= count; ++page) {
        if (lumora.ExtractPages(page, 1) != 1)
            return -1;
        lumora::TPDFDocument* output = lumora.SelectedDocument();
        lumora.CompressPageContents();
        const fs::path path = outDir / ("page_" + std::to_string(page) + ".pdf");
        written += lumora.SaveToFile(path.string()) ? 1 : 0;
        lumora.RemoveDocument(output);
        lumora.SelectDocument(source);
    }
    return written;
}

void BM_SinglePageSplit(benchmark::State& state)
{
    if (!fs::exists(kSource)) {
        state.SkipWithError("corpus file missing");
        return;
    }
    const bool keep = state.range(0) != 0;
    int files = 0;
    for (auto _ : state) {
        const fs::path out = FreshOutputDir();
        files = SplitPages(keep, out);
        fs::remove_all(out);
    }
    state.SetLabel(keep ? "navigation kept" : "pages only");
    state.counters["files"] = files;
}
BENCHMARK(BM_SinglePageSplit)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
