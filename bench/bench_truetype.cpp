// TrueType glyph outline extraction: how many glyph outlines per second a rasterizer delivers
// on a cache miss (glyf record decoded, outline built and turned into a shape) and on a cache
// hit (the shape replayed onto a target), and how long loading a font takes (done once per
// font and page render). The font is Liberation Sans (Debian package fonts-liberation2), or the
// file named by LUMORA_BENCH_FONT.

#include "LumoraFontRasterizer.h"
#include "LumoraTTFVector.h"
#include "LumoraTrueTypeParser.h"
#include "LumoraTrueTypeRasterizer.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

std::string FontPath()
{
    if (const char* path = std::getenv("LUMORA_BENCH_FONT"))
        return path;
    return "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
}

const std::string& FontBytes()
{
    static const std::string bytes = [] {
        std::ifstream in(FontPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// A target that only counts the segments it is given.
class TCountingCanvas : public TPDFGenericCanvas
{
  public:
    int64_t Segments = 0;
    void NewPath() override {}
    void MoveTo(double, double) override { ++Segments; }
    void LineTo(double, double) override { ++Segments; }
    void CurveTo(double, double, double, double, double, double) override { ++Segments; }
    void QuadTo(double, double, double, double) override { ++Segments; }
    void ClosePath() override {}
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TPDFRaster&, double, double, double, double, double, double) override {}
};

// "GID:0" ... for every glyph of the font.
std::vector<TBytes> GlyphNames(int32_t count)
{
    std::vector<TBytes> names;
    for (int32_t g = 0; g < count; ++g)
        names.push_back("GID:" + std::to_string(g));
    return names;
}

void BM_TrueTypeLoad(benchmark::State& state)
{
    if (FontBytes().empty()) {
        state.SkipWithError("font not found");
        return;
    }
    for (auto _ : state) {
        TPDFTrueTypeParser parser;
        parser.LoadFromBytes(FontBytes());
        benchmark::DoNotOptimize(parser.GlyphCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FontBytes().size()));
}
BENCHMARK(BM_TrueTypeLoad)->Unit(benchmark::kMillisecond);

// Cache miss: every glyph's record decoded and its outline built (what a first draw costs).
void BM_GlyphOutlineUncached(benchmark::State& state)
{
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(FontBytes());
    if (parser.GlyphCount() == 0) {
        state.SkipWithError("font not found");
        return;
    }
    for (auto _ : state)
        for (int32_t g = 0; g < parser.GlyphCount(); ++g)
            benchmark::DoNotOptimize(BuildTrueTypeGlyphOutline(parser, g));
    state.SetItemsProcessed(int64_t(state.iterations()) * parser.GlyphCount());
}
BENCHMARK(BM_GlyphOutlineUncached)->Unit(benchmark::kMillisecond);

// Cache miss through the rasterizer: outline, shape, caching and drawing, each glyph once into a
// fresh rasterizer (the font load is outside the timing).
void BM_GlyphDrawUncached(benchmark::State& state)
{
    if (FontBytes().empty()) {
        state.SkipWithError("font not found");
        return;
    }
    int32_t glyphs = 0;
    TCountingCanvas canvas;
    std::unique_ptr<TPDFTrueTypeRasterizer2> rasterizer;
    for (auto _ : state) {
        state.PauseTiming();
        rasterizer = std::make_unique<TPDFTrueTypeRasterizer2>();
        rasterizer->LoadFromBytes(FontBytes());
        const std::vector<TBytes> names = GlyphNames(rasterizer->Parser().GlyphCount());
        glyphs = static_cast<int32_t>(names.size());
        state.ResumeTiming();
        for (const TBytes& name : names)
            rasterizer->DrawGlyph(canvas, TPDFMatrix{0.012, 0, 0, -0.012, 0, 0}, name, 0, 0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * glyphs);
}
BENCHMARK(BM_GlyphDrawUncached)->Unit(benchmark::kMillisecond);

// Cache hit: every glyph drawn again from its cached shape.
void BM_GlyphDrawCached(benchmark::State& state)
{
    TPDFTrueTypeRasterizer2 rasterizer;
    rasterizer.LoadFromBytes(FontBytes());
    if (!rasterizer.CanDraw()) {
        state.SkipWithError("font not found");
        return;
    }
    const std::vector<TBytes> names = GlyphNames(rasterizer.Parser().GlyphCount());
    TCountingCanvas canvas;
    for (const TBytes& name : names)
        rasterizer.DrawGlyph(canvas, TPDFMatrix{}, name, 0, 0);
    for (auto _ : state)
        for (const TBytes& name : names)
            rasterizer.DrawGlyph(canvas, TPDFMatrix{0.012, 0, 0, -0.012, 0, 0}, name, 0, 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_GlyphDrawCached)->Unit(benchmark::kMillisecond);

// Cache hit by text glyph names (a simple font's names through the cmap on first use).
void BM_TextGlyphDrawCached(benchmark::State& state)
{
    TPDFTrueTypeRasterizer2 rasterizer;
    rasterizer.LoadFromBytes(FontBytes());
    if (!rasterizer.CanDraw()) {
        state.SkipWithError("font not found");
        return;
    }
    const std::vector<TBytes> text = {"T", "h", "e", "space", "q", "u", "i", "c",     "k",
                                      "b", "r", "o", "w",     "n", "f", "x", "period"};
    TCountingCanvas canvas;
    for (auto _ : state)
        for (const TBytes& name : text)
            rasterizer.DrawGlyph(canvas, TPDFMatrix{0.012, 0, 0, -0.012, 0, 0}, name, 0, 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TextGlyphDrawCached);

} // namespace
