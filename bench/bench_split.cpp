// Splitting a 2000-page file the way the split job does (extract, compress, save, remove) into
// single pages and into files of 10 pages, next to `qpdf --split-pages` on the same file.
//
// Besides the timed benchmarks, the binary reports each variant's peak memory: it runs itself
// (or qpdf) as a child process once per variant and reads the child's ru_maxrss.
//   bench_split                       the benchmarks, then the memory report
//   bench_split --child N IN OUTDIR   split IN into files of N pages (used by the report)

#include "Lumora.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const kSources[] = {LUMORA_CORPUS_DIR "/big-2415p-r-fullrefman.pdf",
                                LUMORA_CORPUS_DIR "/big-648p-12mb-lilypond-snippets.pdf"};
constexpr int kPages = 2000;

fs::path WorkDir()
{
    static const fs::path dir =
        fs::temp_directory_path() / ("lumora-bench-split-" + std::to_string(::getpid()));
    return dir;
}

// The 2000-page input, made once from corpus files with qpdf; empty when that is impossible.
const fs::path& InputFile()
{
    static const fs::path input = [] {
        for (const char* source : kSources)
            if (!fs::exists(source))
                return fs::path();
        fs::create_directories(WorkDir());
        const fs::path out = WorkDir() / "input-2000.pdf";
        const std::string command = std::string("qpdf --empty --pages ") + kSources[0] +
                                    " 1-1400 " + kSources[1] + " 1-600 -- " + out.string() +
                                    " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return (status == 0 || WEXITSTATUS(status) == 3) ? out : fs::path();
    }();
    return input;
}

fs::path FreshOutputDir(const std::string& name)
{
    const fs::path dir = WorkDir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The split job's loop; returns the number of files written.
int SplitWithLumora(const fs::path& input, int perFile, const fs::path& outDir)
{
    lumora::TLumora lumora;
    if (lumora.LoadFromFile(input.string()) != 1)
        return -1;
    lumora::TPDFDocument* source = lumora.SelectedDocument();
    const int count = lumora.GetPageCount();
    int written = 0;
    for (int start = 1; start <= count; start += perFile) {
        if (lumora.ExtractPages(start, perFile) != 1)
            return -1;
        lumora::TPDFDocument* output = lumora.SelectedDocument();
        lumora.CompressPageContents();
        const fs::path path = outDir / ("part_" + std::to_string(start) + ".pdf");
        written += lumora.SaveToFile(path.string()) ? 1 : 0;
        lumora.RemoveDocument(output);
        lumora.SelectDocument(source);
    }
    return written;
}

std::string QpdfCommand(const fs::path& input, int perFile, const fs::path& outDir)
{
    return "qpdf --split-pages=" + std::to_string(perFile) + " " + input.string() + " " +
           (outDir / "part_%d.pdf").string() + " >/dev/null 2>&1";
}

void BM_LumoraSplit(benchmark::State& state)
{
    const fs::path& input = InputFile();
    if (input.empty()) {
        state.SkipWithError("corpus files or qpdf missing");
        return;
    }
    const int perFile = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const fs::path out = FreshOutputDir("lumora");
        benchmark::DoNotOptimize(SplitWithLumora(input, perFile, out));
    }
    state.counters["files"] = (kPages + perFile - 1) / perFile;
}
BENCHMARK(BM_LumoraSplit)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_QpdfSplit(benchmark::State& state)
{
    const fs::path& input = InputFile();
    if (input.empty()) {
        state.SkipWithError("corpus files or qpdf missing");
        return;
    }
    const int perFile = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const fs::path out = FreshOutputDir("qpdf");
        benchmark::DoNotOptimize(std::system(QpdfCommand(input, perFile, out).c_str()));
    }
}
BENCHMARK(BM_QpdfSplit)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Runs `argv` as a child; gives its wall time in seconds and its peak resident size in KiB.
bool RunChild(char* const argv[], double& seconds, long& maxRssKiB)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    maxRssKiB = usage.ru_maxrss;
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

void MemoryReport(const char* self)
{
    const fs::path& input = InputFile();
    if (input.empty())
        return;
    std::printf("\nPeak memory (child processes, ru_maxrss):\n");
    for (int perFile : {1, 10}) {
        double lumoraSeconds = 0;
        double qpdfSeconds = 0;
        long lumoraKiB = 0;
        long qpdfKiB = 0;
        const fs::path outLumora = FreshOutputDir("child-lumora");
        const fs::path outQpdf = FreshOutputDir("child-qpdf");
        std::string n = std::to_string(perFile);
        std::string in = input.string();
        std::string dir = outLumora.string();
        std::string pattern = (outQpdf / "part_%d.pdf").string();
        std::string split = "--split-pages=" + n;
        char* lumoraArgv[] = {const_cast<char*>(self),
                              const_cast<char*>("--child"),
                              n.data(),
                              in.data(),
                              dir.data(),
                              nullptr};
        char* qpdfArgv[] = {const_cast<char*>("qpdf"), split.data(), in.data(), pattern.data(),
                            nullptr};
        const bool okL = RunChild(lumoraArgv, lumoraSeconds, lumoraKiB);
        const bool okQ = RunChild(qpdfArgv, qpdfSeconds, qpdfKiB);
        std::printf("  %2d page(s) per file: Lumora %.1f s, %ld KiB%s; qpdf %.1f s, %ld KiB%s; "
                    "time ratio %.2f, memory ratio %.2f\n",
                    perFile, lumoraSeconds, lumoraKiB, okL ? "" : " (failed)", qpdfSeconds, qpdfKiB,
                    okQ ? "" : " (failed)", lumoraSeconds / qpdfSeconds,
                    double(lumoraKiB) / double(qpdfKiB));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return SplitWithLumora(argv[3], std::atoi(argv[2]), argv[4]) > 0 ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MemoryReport(argv[0]);
    std::error_code error;
    fs::remove_all(WorkDir(), error);
    return 0;
}
