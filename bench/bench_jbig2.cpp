// JBIG2 decoding of scanned pages of the corpus (generic-region pages and symbol/text pages),
// beside the peers on the same page: `pdftoppm -r 96` rendering the whole page (process start
// included) and the `jbig2dec` command decoding the same stream. Streams are taken out with
// `qpdf --show-object N --raw-stream-data` (globals --filtered-stream-data) at start-up.

#include "LumoraJBIG2.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TPage
{
    const char* Name;
    const char* File;
    int Page;
    int Object;
    int Globals;
};

// The pdfium page holds one generic-region image (2480 x 3506); the Xerox and jbig2enc pages
// hold symbol dictionaries (in their globals) and text regions.
const TPage kPages[] = {
    {"generic_2480x3506", "jbig2-generic-pdfium-8p.pdf", 1, 103, 0},
    {"generic_2550x3300", "jbig2-generic-noglobals-rotated.pdf", 1, 8, 0},
    {"symbol_xerox_3296x2551", "jbig2-globals-xerox-scanner.pdf", 1, 6, 5},
    {"symbol_jbig2enc_4000x2864", "jbig2-globals-jbig2enc.pdf", 1, 17, 22},
};

std::string Corpus(const TPage& p)
{
    return std::string(LUMORA_CORPUS_DIR) + "/" + p.File;
}

std::vector<uint8_t> Extract(const TPage& p, int object, bool filtered, const fs::path& out)
{
    if (object == 0)
        return {};
    const std::string command = "qpdf --show-object=" + std::to_string(object) +
                                (filtered ? " --filtered-stream-data '" : " --raw-stream-data '") +
                                Corpus(p) + "' > '" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(out, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Register()
{
    const fs::path dir = fs::temp_directory_path() / "lumora_bench_jbig2";
    fs::create_directories(dir);
    for (const TPage& p : kPages) {
        if (!fs::exists(Corpus(p)))
            continue;
        const fs::path data = dir / (std::string(p.Name) + ".jb2");
        const fs::path globals = dir / (std::string(p.Name) + ".glob");
        auto bytes = Extract(p, p.Object, false, data);
        auto globalBytes = Extract(p, p.Globals, true, globals);
        if (bytes.empty())
            continue;
        benchmark::RegisterBenchmark((std::string("Lumora/") + p.Name).c_str(),
                                     [bytes, globalBytes](benchmark::State& state) {
                                         for (auto _ : state) {
                                             lumora::TLmrJBIG2Decoder decoder;
                                             benchmark::DoNotOptimize(
                                                 decoder.DecodePage(bytes, globalBytes));
                                         }
                                     })
            ->Unit(benchmark::kMillisecond);
        const std::string jbig2dec = "jbig2dec -q -e -t pbm -o /dev/null " +
                                     (p.Globals ? "'" + globals.string() + "' " : "") + "'" +
                                     data.string() + "'";
        benchmark::RegisterBenchmark((std::string("jbig2dec/") + p.Name).c_str(),
                                     [jbig2dec](benchmark::State& state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(
                                                 std::system(jbig2dec.c_str()));
                                     })
            ->Unit(benchmark::kMillisecond);
        const std::string pdftoppm = "pdftoppm -r 96 -f " + std::to_string(p.Page) + " -l " +
                                     std::to_string(p.Page) + " '" + Corpus(p) +
                                     "' > /dev/null 2>&1";
        benchmark::RegisterBenchmark((std::string("pdftoppm_r96_page/") + p.Name).c_str(),
                                     [pdftoppm](benchmark::State& state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(
                                                 std::system(pdftoppm.c_str()));
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

const int kRegistered = (Register(), 0);

} // namespace
