// Pages to JPEG at 96 DPI, the thumbnail path, beside pdftoppm -r 96 -jpeg on the same pages in
// the same run: a text-heavy book (the R reference manual, Type 1 text) and a vector-heavy file
// (LilyPond snippets: music drawn as paths, CFF and Type 3 glyphs), and shading-heavy pages (a
// Scribus page of axial, radial, Coons and tensor meshes; a pdfTeX page of lattice meshes that
// fill whole figures). The counter s_per_page (wall
// time) is what to compare; pdftoppm's figure includes starting the process and opening the file
// once per run of ten pages.

#include "LumoraDocument.h"
#include "LumoraPageTree.h"
#include "LumoraRenderPage.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFirstPage = 11;
constexpr int kPages = 10;

const char* const kBook = LUMORA_CORPUS_DIR "/big-2415p-r-fullrefman.pdf";
const char* const kVector = LUMORA_CORPUS_DIR "/big-648p-12mb-lilypond-snippets.pdf";
const char* const kShadings = LUMORA_CORPUS_DIR "/shading-types-2367-scribus.pdf";
const char* const kMeshes = LUMORA_CORPUS_DIR "/shading-type5-pdftex.pdf";

std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RenderLumora(benchmark::State& state, const char* file, int firstPage = kFirstPage,
                  int pages = kPages)
{
    const std::string bytes = ReadFile(file);
    lumora::TPDFDocument doc;
    if (bytes.empty() || !doc.LoadFromBytes(bytes)) {
        state.SkipWithError("corpus file not found");
        return;
    }
    for (auto _ : state) {
        for (int page = firstPage; page < firstPage + pages; ++page) {
            lumora::TBytes message, jpeg;
            lumora::RenderPage(doc.PageTree().PageDictionary(page), lumora::kPageImageJpeg, message,
                               jpeg, lumora::TGDIPlusSettings{}, 75, 96);
            benchmark::DoNotOptimize(jpeg.data());
        }
    }
    // Seconds per page of wall time (printed with its unit, e.g. 160m for 160 ms).
    state.counters["s_per_page"] =
        benchmark::Counter(double(pages) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RenderPdftoppm(benchmark::State& state, const char* file, int firstPage = kFirstPage,
                    int pages = kPages)
{
    if (std::system("pdftoppm -v >/dev/null 2>&1") != 0 || !std::filesystem::exists(file)) {
        state.SkipWithError("pdftoppm or the corpus file missing");
        return;
    }
    const std::string out =
        (std::filesystem::temp_directory_path() / ("bench-render-" + std::to_string(getpid())))
            .string();
    const std::string command = "pdftoppm -r 96 -jpeg -f " + std::to_string(firstPage) + " -l " +
                                std::to_string(firstPage + pages - 1) + " '" + file + "' '" + out +
                                "'";
    for (auto _ : state) {
        const int status = std::system(command.c_str());
        benchmark::DoNotOptimize(status);
    }
    std::system(("rm -f '" + out + "'-*.jpg").c_str());
    // Seconds per page of wall time (printed with its unit, e.g. 160m for 160 ms).
    state.counters["s_per_page"] =
        benchmark::Counter(double(pages) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BookLumora(benchmark::State& state)
{
    RenderLumora(state, kBook);
}
void BM_BookPdftoppm(benchmark::State& state)
{
    RenderPdftoppm(state, kBook);
}
void BM_VectorLumora(benchmark::State& state)
{
    RenderLumora(state, kVector);
}
void BM_VectorPdftoppm(benchmark::State& state)
{
    RenderPdftoppm(state, kVector);
}
void BM_ShadingsLumora(benchmark::State& state)
{
    RenderLumora(state, kShadings, 1, 1);
}
void BM_ShadingsPdftoppm(benchmark::State& state)
{
    RenderPdftoppm(state, kShadings, 1, 1);
}
void BM_MeshesLumora(benchmark::State& state)
{
    RenderLumora(state, kMeshes, 1, 1);
}
void BM_MeshesPdftoppm(benchmark::State& state)
{
    RenderPdftoppm(state, kMeshes, 1, 1);
}
BENCHMARK(BM_BookLumora)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BookPdftoppm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VectorLumora)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VectorPdftoppm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ShadingsLumora)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ShadingsPdftoppm)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_MeshesLumora)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_MeshesPdftoppm)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
