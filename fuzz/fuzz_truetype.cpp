// TrueType font programs: the sfnt parser and the outline of every glyph, then the rasterizer's
// glyph choice for a few names. The first input byte picks the face of a collection (low two
// bits) and the symbolic flag (bit 2); the rest is the font. Outlines must stay within the
// font limits and every coordinate must be finite.

#include "LumoraFontLimits.h"
#include "LumoraTTFVector.h"
#include "LumoraTrueTypeParser.h"
#include "LumoraTrueTypeRasterizer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace lumora;

namespace {

// A target that checks what it is given and keeps nothing.
class TCheckingCanvas : public TPDFGenericCanvas
{
  public:
    void NewPath() override {}
    void MoveTo(double x, double y) override { Check({x, y}); }
    void LineTo(double x, double y) override { Check({x, y}); }
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override
    {
        Check({x1, y1, x2, y2, x3, y3});
    }
    void QuadTo(double x1, double y1, double x2, double y2) override { Check({x1, y1, x2, y2}); }
    void ClosePath() override {}
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TPDFRaster&, double, double, double, double, double, double) override {}

  private:
    static void Check(std::initializer_list<double> values)
    {
        for (double v : values)
            if (!std::isfinite(v))
                std::abort();
    }
};

// Decoding work the harness allows per input; the library bounds each glyph, not a whole font
// walked glyph by glyph.
constexpr size_t kMaxWalkPoints = size_t(1) << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const uint8_t control = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(bytes, control & 3);
    size_t points = 0;
    for (int32_t g = 0; g < parser.GlyphCount() && points < kMaxWalkPoints; ++g) {
        const TPDFTTglyfTable glyph = parser.GetGlyph(g);
        points += glyph.Points.size() + glyph.Components.size() * 64 + 1;
        const TGlyphOutline outline = BuildTrueTypeGlyphOutline(parser, g);
        if (outline.Coordinates().size() / 2 > 2 * kMaxTrueTypeOutlinePoints + 2)
            std::abort();
        points += outline.Coordinates().size();
        for (double v : outline.Coordinates())
            if (!std::isfinite(v))
                std::abort();
    }
    for (int32_t i = 0; i < parser.EncodingCount(); ++i)
        if (parser.GetEncoding(i).Codes.size() != parser.GetEncoding(i).Glyphs.size())
            std::abort();

    TPDFTrueTypeRasterizer2 rasterizer;
    rasterizer.LoadFromBytes(std::move(bytes), control & 3);
    rasterizer.SetFontFlags(control & 4);
    TCheckingCanvas canvas;
    const TPDFMatrix matrix{0.012, 0, 0, -0.012, 5, 40};
    for (const char* name :
         {"A", "a", "Aacute", "CID:65", "CID:32", "GID:1", "GID:3", "uni20AC", ".notdef", "A"})
        rasterizer.DrawGlyph(canvas, matrix, name, 0, 100);
    std::array<TBytes, 256> names;
    names[65] = "A";
    names[66] = rasterizer.Parser().GlyphName(1);
    std::array<double, 256> widths{};
    rasterizer.WidthsForNames(names, widths);
    return 0;
}
