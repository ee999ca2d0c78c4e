/*
 * Tests TPDFRenderer through TRenderedPage: page size and rotation, path and colour operators,
 * colour spaces, forms, annotations, optional content and text. Most tests are tables of cases.
 * Each case renders a page built from content and resources, then probes pixels with Near and
 * streams the case name when a probe fails. Pixel colours are in the raster's layout, red in the
 * low byte. TFakeImages and TFakeFonts stand in for image decoding and fonts and draw plain boxes,
 * so text and image placement can be checked to the point.
 */
#include "LumoraFontRasterizer.h"
#include "LumoraRenderer.h"
#include "LumoraRendererFonts.h"
#include "LumoraRendererImages.h"
#include "RendererTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

// --- Page setup ------------------------------------------------------------------------------

TEST(RendererPageSetup, SizesAndRotations)
{
    // Page holds extra page-dictionary entries. Width and Height are the expected pixel size. For
    // A4 at 96 DPI, 595.3 * 96 / 72 = 793.7 becomes 794 and 841.9 * 96 / 72 = 1122.5 becomes 1123.
    // With zero resolution, 720 points at 1 DPI give 10 pixels.
    struct Case
    {
        const char* Name;
        std::string Page;
        double Dpi;
        int32_t Width, Height;
    } const cases[] = {
        {"no boxes: letter", "", 96, 816, 1056},
        {"A4 media box", "/MediaBox [0 0 595.3 841.9]", 96, 794, 1123},
        {"crop box wins", "/MediaBox [0 0 612 792] /CropBox [0 0 100 200]", 72, 100, 200},
        {"swapped corners", "/MediaBox [612 792 0 0]", 72, 612, 792},
        {"box that is not numbers", "/MediaBox [0 0 (a) 10]", 72, 612, 792},
        {"rotate 90 is landscape", "/MediaBox [0 0 612 792] /Rotate 90", 72, 792, 612},
        {"rotate -90 is 270", "/MediaBox [0 0 612 792] /Rotate -90", 72, 792, 612},
        {"rotate 45 is 0", "/MediaBox [0 0 612 792] /Rotate 45", 72, 612, 792},
        {"rotate 450 is 90", "/MediaBox [0 0 612 792] /Rotate 450", 72, 792, 612},
        {"zero width becomes one point", "/MediaBox [0 0 0 72]", 72, 1, 72},
        {"zero resolution becomes one", "/MediaBox [0 0 720 720]", 0, 10, 10},
    };
    for (const Case& c : cases) {
        // Each case also checks that the raster matches the reported size and that setting up the
        // page left no message.
        TRenderedPage page(OnePagePdf(c.Page, {}), c.Dpi);
        EXPECT_EQ(page.Renderer.PixelWidth(), c.Width) << c.Name;
        EXPECT_EQ(page.Renderer.PixelHeight(), c.Height) << c.Name;
        EXPECT_EQ(page.Renderer.Raster().Width(), c.Width) << c.Name;
        EXPECT_TRUE(page.Renderer.MessageText().empty()) << c.Name;
    }
}

// The square spans points 0 to 20 across and 772 to 792 up, so at 72 DPI its centre is pixel (10,
// 10). Turning the page a quarter turn clockwise moves that corner to (782, 10) on the 792 x 612
// raster.
TEST(RendererPageSetup, RotatedPagePutsTheTopLeftCornerWhereItBelongs)
{
    // A black square in the page's top-left corner.
    const std::string content = "0 772 20 20 re f";
    struct Case
    {
        int Rotate;
        int32_t X, Y; // where the square lands on the raster
    } const cases[] = {
        {0, 10, 10},
        {90, 782, 10},   // top-right of the landscape raster
        {180, 602, 782}, // bottom-right
        {270, 10, 602},  // bottom-left
    };
    for (const Case& c : cases) {
        TRenderedPage page(OnePagePdf("/MediaBox [0 0 612 792] /Contents 4 0 R /Rotate " +
                                          std::to_string(c.Rotate),
                                      {StreamObject(content)}));
        EXPECT_TRUE(Near(page.Renderer.Raster().Pixel(c.X, c.Y), kBlack)) << c.Rotate;
        // The raster's centre must stay white, which shows the square was not drawn across the
        // page.
        const TPDFRaster& raster = page.Renderer.Raster();
        EXPECT_TRUE(Near(raster.Pixel(raster.Width() / 2, raster.Height() / 2), kWhite))
            << c.Rotate;
    }
}

// The base matrix scales points by 96 / 72 and flips y, with an offset of 1056. Page y = 792
// therefore lands on row 1056 - 792 * 4 / 3 = 0, the top row.
TEST(RendererPageSetup, LetterDeviceMatrixAt96Dpi)
{
    TRenderedPage page(ContentPdf(""), 96);
    const TPDFMatrix& m = page.Renderer.BaseCtm();
    EXPECT_DOUBLE_EQ(m.A, 96.0 / 72);
    EXPECT_DOUBLE_EQ(m.D, -96.0 / 72);
    EXPECT_DOUBLE_EQ(m.F, 1056);
}

// --- Content ---------------------------------------------------------------------------------

struct TProbe
{
    // X and Y are page points, y up, as taken by At. Color uses the raster's byte order: 0xFF7F7F
    // is blue at half alpha over white, with red and green at 0x7F and blue at 0xFF.
    double X, Y;
    uint32_t Color;
};

// Resources is the text of the page's resource dictionary. The objects in More are numbered from 5
// in order, which is why the cases refer to 5 0 R, 6 0 R and so on.
struct TContentCase
{
    const char* Name;
    std::string Content;
    std::vector<TProbe> Probes;
    std::string Resources = "";
    std::vector<std::string> More = {};
};

// A fresh page is rendered for each case, and every case must end without a renderer message.
void RunContentCases(const std::vector<TContentCase>& cases)
{
    for (const TContentCase& c : cases) {
        TRenderedPage page(ContentPdf(c.Content, c.Resources, c.More));
        for (const TProbe& p : c.Probes)
            EXPECT_TRUE(Near(page.At(p.X, p.Y), p.Color)) << c.Name << " at " << p.X << "," << p.Y;
        EXPECT_TRUE(page.Renderer.MessageText().empty()) << c.Name;
    }
}

TEST(RendererContent, PathsColoursAndState)
{
    // "unmatched Q" shows that extra Q operators keep the starting state, so the fill stays black.
    // The "huge" cases use coordinates far outside the raster, which must neither overflow nor
    // drop the part that covers the page. The last case strokes with LW 10 and CA 0.5 from an
    // ExtGState.
    RunContentCases({
        {"fill", "1 0 0 rg 100 100 50 50 re f", {{125, 125, kRed}, {200, 200, kWhite}}},
        // Full black ink through the CMYK polynomial is a very dark grey.
        {"cmyk and gray",
         "0 0 0 1 k 10 10 20 20 re f 1 g 40 10 20 20 re f",
         {{20, 20, 0x201F23}, {50, 20, kWhite}}},
        {"cm scales",
         "2 0 0 2 0 0 cm 0 0 1 rg 10 10 10 10 re f",
         {{35, 35, kBlue}, {45, 45, kWhite}}},
        {"q Q restores the colour", "q 1 0 0 rg Q 10 10 20 20 re f", {{20, 20, kBlack}}},
        {"unmatched Q returns to the start", "1 0 0 rg Q Q Q 10 10 20 20 re f", {{20, 20, kBlack}}},
        {"even-odd hole", "0 0 100 100 re 25 25 50 50 re f*", {{10, 10, kBlack}, {50, 50, kWhite}}},
        {"non-zero keeps the same-direction hole",
         "0 0 100 100 re 25 25 50 50 re f",
         {{50, 50, kBlack}}},
        {"clip", "0 0 50 50 re W n 0 0 1 rg 0 0 100 100 re f", {{25, 25, kBlue}, {75, 75, kWhite}}},
        {"clip ends with Q", "q 0 0 50 50 re W n Q 0 0 1 rg 0 0 100 100 re f", {{75, 75, kBlue}}},
        {"comment is no content",
         "% 0 0 1 rg 0 0 100 100 re f\n10 10 20 20 re f",
         {{20, 20, kBlack}, {50, 50, kWhite}}},
        {"comment ends a token", "0 0 1 rg%x\n 10 10 20 20 re f", {{20, 20, kBlue}}},
        {"strings are not comments", "(%) pop 0 0 1 rg 10 10 20 20 re f", {{20, 20, kBlue}}},
        {"stroke", "10 w 0 0 1 RG 100 100 m 200 100 l S", {{150, 100, kBlue}, {150, 110, kWhite}}},
        {"huge clip keeps the page",
         "-90000000 -90000000 180000000 180000000 re W n 0 0 1 rg 0 0 612 792 re f",
         {{300, 400, kBlue}, {5, 5, kBlue}}},
        {"huge slanted fill still covers its inside",
         "0 0 1 rg -50000000 -50000000 m 50000000 -49999000 l 0 50000000 l f",
         {{300, 400, kBlue}}},
        {"ExtGState line width and alpha",
         "/G1 gs 0 0 1 RG 100 100 m 200 100 l S",
         {{150, 100, 0xFF7F7F}},
         "/ExtGState << /G1 << /Type /ExtGState /LW 10 /CA 0.5 >> >>"},
    });
}

TEST(RendererContent, ZeroWidthLinesDrawOnePixel)
{
    // Both a zero w operator and an ExtGState LW 0 are tried. The line at y = 500.5 maps to row
    // 792 - 500.5 = 291.5, so row 291 must be inked while rows 289 and 293, two away, stay white.
    for (const char* setup : {"0 w", "/G0 gs"}) {
        TRenderedPage page(ContentPdf(std::string(setup) + " 100 500.5 m 300 500.5 l S",
                                      "/ExtGState << /G0 << /LW 0 >> >>"));
        EXPECT_LT(Channel(page.Renderer.Raster().Pixel(200, 291), 0), 100) << setup;
        EXPECT_TRUE(Near(page.Renderer.Raster().Pixel(200, 289), kWhite)) << setup;
        EXPECT_TRUE(Near(page.Renderer.Raster().Pixel(200, 293), kWhite)) << setup;
    }
}

TEST(RendererContent, DashArrays)
{
    // A horizontal 4-point line at y = 400; butt caps.
    struct Case
    {
        // Text of the d operator put before a 4-point-wide line from x = 100 to 300 at y = 400.
        const char* Dash;
        // Offset from the start of the line, and whether it must be inked; Near gets a tolerance
        // of 40 for edge pixels.
        std::vector<std::pair<double, bool>> Samples; // x, inked
    } const cases[] = {
        // [6] is 6 on, 6 off.
        {"[6] 0 d", {{3, true}, {9, false}, {15, true}, {21, false}}},
        // [4 8 12] repeats as 4 8 12 4 8 12: on 0-4, off 4-12, on 12-24, off 24-28, on 28-36.
        {"[4 8 12] 0 d", {{2, true}, {8, false}, {18, true}, {26, false}, {32, true}, {42, false}}},
        {"[] 0 d", {{8, true}, {26, true}}},
    };
    for (const Case& c : cases) {
        TRenderedPage page(ContentPdf(std::string(c.Dash) + " 4 w 100 400 m 300 400 l S"));
        for (const auto& [x, inked] : c.Samples)
            EXPECT_TRUE(Near(page.At(100 + x, 400), inked ? kBlack : kWhite, 40))
                << c.Dash << " at " << x;
    }
}

TEST(RendererContent, ContentArrayJoinsATokenCutAtAStreamBoundary)
{
    // The first stream ends in "r" and the second starts with "g". A blue fill shows the two were
    // joined into rg, not read as separate r and g operators.
    const std::string pdf =
        OnePagePdf("/MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R]",
                   {StreamObject("0 0 1 r"), StreamObject("g 10 10 20 20 re f")});
    TRenderedPage page(pdf);
    EXPECT_TRUE(Near(page.At(20, 20), kBlue));
}

TEST(RendererContent, ThousandsOfNestedClipsUnwind)
{
    // Clip widths run from 600 - 499 = 101 up to 600, and every clip is 700 high. The point (605,
    // 750) lies outside every clip, so red there proves all 4000 states were restored.
    std::string content;
    for (int i = 0; i < 4000; ++i)
        content += "q 0 0 " + std::to_string(600 - i % 500) + " 700 re W n ";
    content += "0 0 1 rg 0 0 612 792 re f ";
    for (int i = 0; i < 4000; ++i)
        content += "Q ";
    content += "1 0 0 rg 0 0 612 792 re f";
    TRenderedPage page(ContentPdf(content));
    EXPECT_TRUE(Near(page.At(50, 50), kRed));
    EXPECT_TRUE(Near(page.At(605, 750), kRed));
}

TEST(RendererContent, TintTransformThatDoesNotFitPaintsBlackWithoutRunning)
{
    // Three outputs for a gray alternate: black, and the division by zero never runs.
    const std::string resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceGray 5 0 R] >>";
    // The Range gives three outputs, but a DeviceGray alternate takes one. The renderer must paint
    // black without running the function, so its division by zero never sets a message.
    const std::string function =
        StreamObject("{ 0 div 0 0 }", "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]");
    TRenderedPage page(ContentPdf("/S1 cs 0.5 scn 10 10 20 20 re f", resources, {function}));
    EXPECT_TRUE(page.Renderer.MessageText().empty()) << page.Renderer.MessageText();
    EXPECT_TRUE(Near(page.At(20, 20), kBlack));
}

TEST(RendererContent, ColourSpacesFromResources)
{
    // The Separation's type 2 function goes from white at tint 0 to blue at tint 1. The DeviceN
    // function drops both inputs and returns blue. Lab with L = 100 and a = b = 0 is white. The
    // ICCBased stream is empty apart from /N 3, and its components 0 0 1 are expected to show as
    // blue.
    const std::string resources =
        "/ColorSpace << /Sep [/Separation /Spot /DeviceRGB 5 0 R] "
        "/DN [/DeviceN [/A /B] /DeviceRGB 6 0 R] /L [/Lab << /WhitePoint [0.9505 1 1.089] >>] "
        "/I [/ICCBased 7 0 R] /P /Pattern >>";
    const std::vector<std::string> more = {
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 1] /N 1 >>",
        StreamObject("{ pop pop 0 0 1 }", "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]"),
        StreamObject("", "/N 3"),
    };
    RunContentCases({
        {"separation", "/Sep cs 1 scn 10 10 20 20 re f", {{20, 20, kBlue}}, resources, more},
        {"devicen", "/DN cs 0.2 0.3 scn 10 10 20 20 re f", {{20, 20, kBlue}}, resources, more},
        {"lab", "/L cs 100 0 0 scn 10 10 20 20 re f", {{20, 20, kWhite}}, resources, more},
        {"iccbased n 3", "/I cs 0 0 1 scn 10 10 20 20 re f", {{20, 20, kBlue}}, resources, more},
        {"same devicen twice",
         "/DN cs 0 0 scn /DN cs 1 1 scn 10 10 20 20 re f",
         {{20, 20, kBlue}},
         resources,
         more},
    });
}

// --- Forms, errors, optional content, annotations ----------------------------------------------

TEST(RendererXObjects, FormsDrawWithTheirMatrix)
{
    // The form's 10-point box, scaled by 2 and moved by 100, covers 100 to 120. After Do the
    // page's own red fill still draws.
    const std::string form =
        StreamObject("0 0 1 rg 0 0 10 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                                "/Matrix [2 0 0 2 100 100]");
    TRenderedPage page(
        ContentPdf("/X0 Do 1 0 0 rg 300 300 10 10 re f", "/XObject << /X0 5 0 R >>", {form}));
    EXPECT_TRUE(Near(page.At(115, 115), kBlue));
    EXPECT_TRUE(Near(page.At(125, 125), kWhite));
    EXPECT_TRUE(Near(page.At(305, 305), kRed));
}

TEST(RendererXObjects, SelfReferencingFormStopsAtTheNestingBound)
{
    // The form calls itself through its own resources. The nesting bound stops the recursion while
    // keeping the first blue square and the page's later content.
    const std::string form = StreamObject("0 0 1 rg 0 0 10 10 re f /X0 Do",
                                          "/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                          "/Resources << /XObject << /X0 5 0 R >> >>");
    TRenderedPage page(
        ContentPdf("/X0 Do 1 0 0 rg 300 300 10 10 re f", "/XObject << /X0 5 0 R >>", {form}));
    EXPECT_TRUE(Near(page.At(5, 5), kBlue));
    EXPECT_TRUE(Near(page.At(305, 305), kRed));
}

TEST(RendererXObjects, ErrorInsideAFormKeepsTheLaterPageContent)
{
    const std::string resources = "/XObject << /X0 5 0 R >>";
    // The blue square draws, then "/S1 cs 1 scn" fails on the division by zero. The form's red
    // square at 20 to 30 is never reached, but the page goes on with green.
    const std::string form = StreamObject(
        "0 0 1 rg 0 0 10 10 re f /S1 cs 1 scn 1 0 0 rg 20 20 10 10 re f",
        "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /ColorSpace << /S1 "
        "[/Separation /Spot /DeviceGray 6 0 R] >> >>");
    const std::string function =
        StreamObject("{ 0 div }", "/FunctionType 4 /Domain [0 1] /Range [0 1]");
    TRenderedPage page(
        ContentPdf("/X0 Do 0 1 0 rg 300 300 10 10 re f", resources, {form, function}));
    EXPECT_TRUE(Near(page.At(5, 5), kBlue));        // drawn before the error
    EXPECT_TRUE(Near(page.At(25, 25), kWhite));     // after it, in the form
    EXPECT_TRUE(Near(page.At(305, 305), 0x00FF00)); // the page goes on
    const TBytes& message = page.Renderer.MessageText();
    EXPECT_EQ(message.rfind("Rendering exception: ", 0), 0u) << message;
    // Besides the prefix, the message carries a "Token position" line after a CRLF.
    EXPECT_NE(message.find("\r\nToken position "), std::string::npos) << message;
}

TEST(RendererXObjects, AnnotationAppearances)
{
    // Three annotations: hidden, without appearance, and a visible one whose BBox fills its
    // rectangle; the last is drawn at twice its BBox size.
    const std::string page = "/MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R]";
    const std::string appearance =
        StreamObject("0 0 1 rg 0 0 10 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]");
    const std::vector<std::string> objects = {
        StreamObject(""),
        "<< /Type /Annot /Subtype /Square /Rect [0 0 20 20] /F 2 /AP << /N 8 0 R >> >>",
        "<< /Type /Annot /Subtype /Square /Rect [100 100 120 120] >>",
        "<< /Type /Annot /Subtype /Square /Rect [200 220 220 200] /AP << /N 8 0 R >> >>",
        appearance,
    };
    TRenderedPage rendered(OnePagePdf(page, objects));
    EXPECT_TRUE(Near(rendered.At(10, 10), kWhite));
    EXPECT_TRUE(Near(rendered.At(110, 110), kWhite));
    EXPECT_TRUE(Near(rendered.At(215, 215), kBlue));
    EXPECT_TRUE(Near(rendered.At(225, 225), kWhite));
}

TEST(RendererXObjects, AppearanceStatesPickTheEntryOfAS)
{
    const std::string page = "/MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R]";
    const std::vector<std::string> objects = {
        StreamObject(""),
        "<< /Type /Annot /Rect [0 0 10 10] /AS /On /AP << /N << /On 6 0 R /Off 7 0 R >> >> >>",
        StreamObject("0 0 1 rg 0 0 10 10 re f", "/BBox [0 0 10 10]"),
        StreamObject("1 0 0 rg 0 0 10 10 re f", "/BBox [0 0 10 10]"),
    };
    TRenderedPage rendered(OnePagePdf(page, objects));
    EXPECT_TRUE(Near(rendered.At(5, 5), kBlue));
}

// A stand-in image decoder: paints the unit square black when asked to draw, and reads inline
// images up to " EI".
class TFakeImages : public TPDFRendererImages
{
  public:
    // XObjects counts DrawXObject calls and Inline counts inline images actually drawn.
    int XObjects = 0;
    int Inline = 0;
    void DrawXObject(TPDFPicasso& target, TPDFStream*, TPDFIndRef*,
                     const TPDFImagePlacement& placement, TPDFSimpleColorManager&) override
    {
        ++XObjects;
        Square(target, placement.Ctm);
    }
    bool DrawInline(TPDFPicasso& target, std::string_view content, size_t& position,
                    TPDFDictionary*, TPDFStructure*, const TPDFImagePlacement& placement, bool draw,
                    TPDFSimpleColorManager&) override
    {
        // The position moves past " EI" even when draw is false, so content after hidden inline
        // images is still read. Without " EI" the call fails and position is left as it was.
        const size_t end = content.find(" EI", position);
        if (end == std::string_view::npos)
            return false;
        position = end + 3;
        if (draw) {
            ++Inline;
            Square(target, placement.Ctm);
        }
        return true;
    }

  private:
    // Maps the unit square through the image matrix and fills it black under the non-zero rule.
    static void Square(TPDFPicasso& target, const TPDFMatrix& m)
    {
        double x[4] = {0, 1, 1, 0}, y[4] = {0, 0, 1, 1};
        target.NewPath();
        for (int i = 0; i < 4; ++i) {
            m.Transform(x[i], y[i]);
            i == 0 ? target.MoveTo(x[i], y[i]) : target.LineTo(x[i], y[i]);
        }
        target.SetFillColor(0);
        target.SetFillRule(kFillRuleNonZero);
        target.FillPath();
    }
};

TEST(RendererXObjects, OptionalContentHidesInlineImagesAndPaths)
{
    const std::string resources = "/Properties << /Off 5 0 R /On 6 0 R >> /XObject << /Im 7 0 R >>";
    const std::vector<std::string> more = {
        "<< /Type /OCG /Name (off) /Usage << /View << /ViewState /OFF >> >> >>",
        "<< /Type /OCG /Name (on) /Usage << /View << /ViewState /ON >> >> >>",
        StreamObject("", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                         "/ColorSpace /DeviceGray"),
    };
    // The off group holds an inline image, a path, an image XObject and a nested on group; both
    // EMC operators close them. Only the second inline image, after the groups, is visible. The
    // \xff byte is its one-pixel data.
    const std::string content =
        "/OC /Off BDC q 20 0 0 20 10 10 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \xff EI Q "
        "0 0 1 rg 100 100 20 20 re f q 20 0 0 20 200 200 cm /Im Do Q "
        "/OC /On BDC 300 300 20 20 re f EMC EMC "
        "q 20 0 0 20 400 400 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \xff EI Q 0 0 1 rg 10 500 20 20 re f";
    TFakeImages images;
    TRenderedPage page(ContentPdf(content, resources, more), 72, nullptr, &images);
    EXPECT_TRUE(Near(page.At(20, 20), kWhite));   // inline image inside OFF content
    EXPECT_TRUE(Near(page.At(110, 110), kWhite)); // path inside OFF content
    EXPECT_TRUE(Near(page.At(210, 210), kWhite)); // image XObject inside OFF content
    EXPECT_TRUE(Near(page.At(310, 310), kWhite)); // an ON group inside the OFF one
    EXPECT_TRUE(Near(page.At(410, 410), kBlack)); // after EMC: drawn
    EXPECT_TRUE(Near(page.At(20, 510), kBlue));   // content after the inline image runs
    // The hidden inline image is read past but not counted, and the hidden XObject is never passed
    // to the decoder.
    EXPECT_EQ(images.Inline, 1);
    EXPECT_EQ(images.XObjects, 0);
}

TEST(RendererXObjects, InlineImagesWithoutADecoderAreSkipped)
{
    // With no decoder, the bytes between ID and EI are skipped, so "0 0 1 rg" there never runs and
    // the fill stays black.
    TRenderedPage page(ContentPdf("BI /W 2 /H 1 /BPC 8 /CS /G ID 0 0 1 rg EI 10 10 20 20 re f"));
    EXPECT_TRUE(Near(page.At(20, 20), kBlack));
}

// --- Text ------------------------------------------------------------------------------------

// Glyphs of the stand-in font: a box 250 units wide and 700 high; every advance is 500.
class TBoxRasterizer : public TPDFFontRasterizer
{
  public:
    // The glyph bytes are ignored. The box starts at x, is lifted by rise and is mapped by matrix.
    // At size 100 its 250 units become 25 points.
    bool DrawGlyph(TPDFGenericCanvas& target, const TPDFMatrix& matrix, const TBytes&, double rise,
                   double x) override
    {
        double px[4] = {x, x + 250, x + 250, x}, py[4] = {rise, rise, rise + 700, rise + 700};
        for (int i = 0; i < 4; ++i) {
            matrix.Transform(px[i], py[i]);
            i == 0 ? target.MoveTo(px[i], py[i]) : target.LineTo(px[i], py[i]);
        }
        target.ClosePath();
        return true;
    }
    double UnitScale() override { return 1; }
};

class TFakeFonts : public TPDFRendererFonts
{
  public:
    // Selected records every font selection in order. A dictionary selection records -1, and a
    // Current of 0 means no font.
    std::vector<int32_t> Selected;
    int32_t Current = 0;
    TBoxRasterizer Rasterizer_;

    bool SelectFont(TPDFIndRef* reference) override
    {
        Current = reference->RefNumber;
        Selected.push_back(Current);
        return true;
    }
    bool SelectFontDictionary(TPDFDictionary*) override
    {
        Current = -1;
        Selected.push_back(-1);
        return true;
    }
    int32_t CurrentId() const override { return Current; }
    void SelectFontById(int32_t id) override { Current = id; }
    bool HasCurrent() const override { return Current != 0; }
    bool IsComposite() const override { return false; }
    bool IsType3() const override { return false; }
    std::vector<uint32_t> DecodeCodes(const TBytes&) override { return {}; }
    uint32_t CidToGid(uint32_t cid) const override { return cid; }
    double CidWidth(uint32_t) const override { return 1000; }
    TBytes GlyphName(uint8_t) const override { return "A"; }
    // Every single-byte code advances 500 units, which at size 100 is 50 points.
    double Width(uint8_t) const override { return 500; }
    TPDFFontRasterizer* Rasterizer() override { return &Rasterizer_; }
};

TEST(RendererText, ScalingSpacingAndFontSelection)
{
    struct Case
    {
        const char* Name;
        std::string Content;
        std::vector<TProbe> Probes;
    } const cases[] = {
        // Size 100: a glyph box is 25 wide, the advance 50.
        {"two glyphs",
         "BT /F1 100 Tf 100 100 Td (AA) Tj ET",
         {{110, 110, kBlack}, {135, 110, kWhite}, {160, 110, kBlack}}},
        {"Tz 50 halves the advance",
         "BT /F1 100 Tf 50 Tz 100 100 Td (A) Tj (A) Tj ET",
         {{105, 110, kBlack}, {118, 110, kWhite}, {130, 110, kBlack}}},
        {"TJ number moves back",
         "BT /F1 100 Tf 100 100 Td [(A) 500 (A)] TJ ET",
         {{110, 110, kBlack}, {135, 110, kWhite}, {160, 110, kWhite}}},
        {"Tc and Tw",
         "BT /F1 100 Tf 10 Tc 20 Tw 100 100 Td (  A) Tj ET",
         {{100 + 2 * 80 + 10, 110, kBlack}}},
        {"rise",
         "BT /F1 100 Tf 30 Ts 100 100 Td (A) Tj ET",
         {{110, 120, kWhite}, {110, 140, kBlack}}},
        {"render mode 3 draws nothing",
         "BT /F1 100 Tf 3 Tr 100 100 Td (A) Tj ET",
         {{110, 110, kWhite}}},
        {"quote moves to the next line",
         "BT /F1 100 Tf 20 TL 100 100 Td (A) ' ET",
         {{110, 85, kBlack}}},
        {"text clip",
         "BT /F1 100 Tf 7 Tr 100 100 Td (A) Tj ET 0 0 1 rg 0 0 612 792 re f",
         {{110, 110, kBlue}, {300, 300, kWhite}}},
    };
    for (const Case& c : cases) {
        // A fresh TFakeFonts for each case keeps the fonts' state apart. At 72 DPI page points are
        // pixels.
        TFakeFonts fonts;
        TRenderedPage page(ContentPdf(c.Content, "/Font << /F1 5 0 R >>", {"<< /Type /Font >>"}),
                           72, &fonts);
        for (const TProbe& p : c.Probes)
            EXPECT_TRUE(Near(page.At(p.X, p.Y), p.Color)) << c.Name << " at " << p.X << "," << p.Y;
    }
}

TEST(RendererText, ExtGStateFontSelectsAtTheNextQ)
{
    TFakeFonts fonts;
    const std::string resources =
        "/Font << /F1 5 0 R >> /ExtGState << /GS << /Font [6 0 R 9] >> >>";
    // The font from the ExtGState, object 6 at size 9, must be the last one selected, after the Tf
    // of object 5.
    TRenderedPage page(ContentPdf("BT /F1 100 Tf /GS gs q Q 100 100 Td (A) Tj ET", resources,
                                  {"<< /Type /Font >>", "<< /Type /Font >>"}),
                       72, &fonts);
    ASSERT_FALSE(fonts.Selected.empty());
    EXPECT_EQ(fonts.Selected.back(), 6);
    // Size 9: the box is 2.25 wide and 6.3 high.
    EXPECT_TRUE(Near(page.At(101, 103), kBlack, 100));
    EXPECT_TRUE(Near(page.At(101, 110), kWhite));
}

} // namespace
