// Object parser throughput over text shaped like the content of an object stream: thousands of
// small dictionaries and arrays one after another, read with ParseObjectCounted the way the
// loader walks an object stream.

#include "LumoraStructure.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string MakeObjectStreamText(int objects)
{
    std::string text;
    for (int i = 0; i < objects; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
        case 0:
            text += "<< /Type /Annot /Subtype /Link /Rect [ 10 20.5 " + n +
                    " 40.25 ] /Border [ 0 0 0 ]"
                    " /A << /S /URI /URI (http://example.com/" +
                    n + ") >> /P " + n + " 0 R >>\n";
            break;
        case 1:
            text += "[ " + n + " 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R ]\n";
            break;
        case 2:
            text += "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents " + n +
                    " 0 R /Resources << /Font << /F1 7 0 R /F2 8 0 R >> /ProcSet [ /PDF /Text ] >> "
                    ">>\n";
            break;
        default:
            text += "<< /Title <FEFF0041004200430044> /Author (A\\(n\\) author\\n) /Count -" + n +
                    " /Widths [ 250 333.5 408 500 500 833 778 180 333 333 ] >>\n";
            break;
        }
    }
    return text;
}

void BM_ParseObjectStream(benchmark::State& state)
{
    const std::string text = MakeObjectStreamText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto structure = std::make_unique<lumora::TPDFStructure>();
        std::string_view rest = text;
        size_t objects = 0;
        while (!rest.empty()) {
            size_t consumed = 0;
            structure->ParseObjectCounted(rest, consumed);
            if (consumed == 0)
                break;
            rest.remove_prefix(consumed);
            ++objects;
        }
        benchmark::DoNotOptimize(objects);
        if (!state.range(1)) {
            // Freeing the arena is timed separately: glibc consolidates its free lists then.
            state.PauseTiming();
            structure.reset();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseObjectStream)
    ->ArgNames({"objects", "withFree"})
    ->Args({10000, 0})
    ->Args({10000, 1});

void BM_SerializeObjects(benchmark::State& state)
{
    const std::string text = MakeObjectStreamText(static_cast<int>(state.range(0)));
    lumora::TPDFStructure structure;
    std::vector<lumora::TPDFObject*> objects;
    std::string_view rest = text;
    size_t consumed = 1;
    while (!rest.empty() && consumed) {
        objects.push_back(structure.ParseObjectCounted(rest, consumed));
        rest.remove_prefix(consumed);
    }
    size_t written = 0;
    for (auto _ : state) {
        lumora::TBytes out;
        for (const lumora::TPDFObject* object : objects)
            object->Serialize(out);
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(written));
}
BENCHMARK(BM_SerializeObjects)->Arg(10000);

} // namespace
