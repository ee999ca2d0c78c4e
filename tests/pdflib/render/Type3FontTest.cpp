#include "LumoraRenderPage.h"
#include "LumoraRenderer.h"
#include "LumoraRendererFonts.h"
#include "LumoraRendererImages.h"
#include "RendererTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

struct TProbe
{
    double X, Y;
    uint32_t Color;
};

// A Type 3 font /F1 (object 5) with glyph /a for code 97 (object 6) and /b for code 98
// (object 7); `more` follow from object 8. The text matrix scales text space by 10, so with
// font size 10 one unit of text space is ten points of the page.
struct TType3Case
{
    const char* Name;
    std::string FontMatrix;
    std::string Widths;
    std::string GlyphA;
    std::string GlyphB;
    std::string Text;
    std::vector<TProbe> Probes;
    std::string FontExtra = "";
    std::string PageResources = "";
    std::vector<std::string> More = {};
};

std::string Type3Pdf(const TType3Case& c)
{
    const std::string font = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                             "/FontMatrix " +
                             c.FontMatrix +
                             " /CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding "
                             "/Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths " +
                             c.Widths + " " + c.FontExtra + " >>";
    std::vector<std::string> more = {font, StreamObject(c.GlyphA), StreamObject(c.GlyphB)};
    more.insert(more.end(), c.More.begin(), c.More.end());
    return ContentPdf("BT /F1 10 Tf 10 0 0 10 100 100 Tm " + c.Text + " ET",
                      "/Font << /F1 5 0 R >> " + c.PageResources, more);
}

TEST(RendererType3, GlyphProceduresAdvancesColoursAndResources)
{
    const std::string thousandths = "[0.001 0 0 0.001 0 0]";
    // A glyph half an em wide and one em high, in thousandths and in units.
    const std::string halfBox = "1000 0 0 0 500 1000 d1 0 0 500 1000 re f";
    const std::string halfUnitBox = "1 0 0 0 0.5 1 d1 0 0 0.5 1 re f";
    // Both glyphs are 50 points wide and advance by 100, from x = 100, 200, 300.
    const std::vector<TProbe> threeGlyphs = {
        {125, 150, kBlack}, {175, 150, kWhite}, {225, 150, kBlack}, {275, 150, kWhite},
        {325, 150, kBlack}, {375, 150, kWhite}, {125, 210, kWhite}};
    // A 2 x 2 image mask over the glyph's square: rows 01 and 10, where 0 paints.
    const std::string mask = std::string("1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm ") +
                             "BI /W 2 /H 2 /IM true /BPC 1 ID \x40\x80 EI Q";

    const std::vector<TType3Case> cases = {
        {"width 1000 at size 10 advances 10 units", thousandths, "[1000 1000]", halfBox, halfBox,
         "(ab) Tj (a) Tj", threeGlyphs},
        {"d1 keeps the text colour, d0 paints its own",
         thousandths,
         "[1000 1000]",
         "1000 0 0 0 1000 1000 d1 1 0 0 rg 0 0 1000 1000 re f",
         "1000 0 d0 1 0 0 rg 0 0 1000 1000 re f",
         "0 0 1 rg (aba) Tj",
         {{150, 150, kBlue}, {250, 150, kRed}, {350, 150, kBlue}}},
        {"glyph without resources draws a form of the page",
         thousandths,
         "[1000 1000]",
         "1000 0 0 0 1000 1000 d1 /X0 Do",
         halfBox,
         "0 0 1 rg (a) Tj",
         {{150, 150, kBlue}, {250, 150, kWhite}},
         "",
         "/XObject << /X0 8 0 R >>",
         {StreamObject("0 0 1000 1000 re f",
                       "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]")}},
        {"glyph without resources sets a graphics state of the page",
         thousandths,
         "[1000 1000]",
         "1000 0 d0 /GS0 gs 0 0 1000 1000 re f",
         halfBox,
         "(a) Tj",
         {{150, 150, 0x808080}},
         "",
         "/ExtGState << /GS0 << /ca 0.5 >> >>"},
        {"five-item matrix leaves the identity", "[0.001 0 0 0.001 0]", "[1 1]", halfUnitBox,
         halfUnitBox, "(ab) Tj (a) Tj", threeGlyphs},
        {"image mask paints in the text colour",
         thousandths,
         "[1000 1000]",
         mask,
         halfBox,
         "0 0 1 rg (a) Tj",
         {{125, 175, kBlue}, {175, 175, kWhite}, {125, 125, kWhite}, {175, 125, kBlue}}},
    };
    for (const TType3Case& c : cases) {
        std::unique_ptr<TPDFRendererFonts> fonts = MakeRendererFonts();
        std::unique_ptr<TPDFRendererImages> images = MakeRendererImages();
        ASSERT_TRUE(fonts && images);
        TRenderedPage page(Type3Pdf(c), 72, fonts.get(), images.get());
        for (const TProbe& p : c.Probes)
            EXPECT_TRUE(Near(page.At(p.X, p.Y), p.Color, 40))
                << c.Name << " at " << p.X << "," << p.Y;
        EXPECT_TRUE(page.Renderer.MessageText().empty()) << c.Name;
    }
}

} // namespace
