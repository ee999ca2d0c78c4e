// Glyphs per second of the Type 1 / CFF rasterizer on real fonts (fonts-urw-base35): every
// glyph of Nimbus Sans as a Type 1 program (.t1) and as OpenType-CFF (.otf), drawn onto a
// target that only counts calls. "Uncached" loads a fresh decoder per pass (load time not
// counted), so each glyph is interpreted and its shape built; "Cached" replays the shapes.
// Skips when the fonts are not installed.

#include "LumoraCFF.h"
#include "LumoraType1.h"
#include "LumoraType1Decoder.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

const char* const kFonts[] = {"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1",
                              "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"};

class TCountingTarget : public TPDFGenericCanvas
{
  public:
    int64_t Calls = 0;
    void NewPath() override { ++Calls; }
    void MoveTo(double, double) override { ++Calls; }
    void LineTo(double, double) override { ++Calls; }
    void CurveTo(double, double, double, double, double, double) override { ++Calls; }
    void QuadTo(double, double, double, double) override { ++Calls; }
    void ClosePath() override { ++Calls; }
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TPDFRaster&, double, double, double, double, double, double) override {}
};

struct TFontData
{
    std::string Bytes;
    std::vector<TBytes> Names;
};

const TFontData& Font(int which)
{
    static TFontData fonts[2];
    TFontData& f = fonts[which];
    if (f.Bytes.empty()) {
        std::ifstream in(kFonts[which], std::ios::binary);
        f.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(f.Bytes.data()),
                                             f.Bytes.size());
        if (which == 0) {
            TType1Font font;
            if (font.Load(bytes))
                f.Names = font.GlyphNames();
        } else {
            TCFFFont font;
            if (font.Load(bytes))
                for (int32_t i = 0; i < static_cast<int32_t>(font.GlyphCount()); ++i)
                    f.Names.push_back(font.GlyphName(i));
        }
    }
    return f;
}

void DrawAll(TPDFType1Decoder& decoder, const TFontData& font, TCountingTarget& target)
{
    const TPDFMatrix matrix{0.012, 0, 0, -0.012, 100, 700};
    for (const TBytes& name : font.Names)
        decoder.DrawGlyph(target, matrix, name, 0, 0);
}

void BM_Glyphs(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const bool cached = state.range(1) != 0;
    const TFontData& font = Font(which);
    if (font.Names.empty()) {
        state.SkipWithError("font not installed");
        return;
    }
    TCountingTarget target;
    auto decoder = std::make_unique<TPDFType1Decoder>();
    decoder->LoadFontData(font.Bytes);
    DrawAll(*decoder, font, target);
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            decoder = std::make_unique<TPDFType1Decoder>();
            decoder->LoadFontData(font.Bytes);
            state.ResumeTiming();
        }
        DrawAll(*decoder, font, target);
    }
    benchmark::DoNotOptimize(target.Calls);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(font.Names.size()));
    state.SetLabel(std::string(which == 0 ? "Type1" : "CFF") + (cached ? " cached" : " uncached"));
}

// Arguments: font (0 Type 1, 1 OpenType-CFF), cached (0, 1).
BENCHMARK(BM_Glyphs)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

} // namespace
