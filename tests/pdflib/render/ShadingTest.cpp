// Shadings, patterns, blend modes, soft masks and the ExtGState dash, probed pixel by pixel on
// small hand-written pages rendered at 72 DPI (one pixel per point).

#include "LumoraRendererImages.h"
#include "LumoraShading.h"
#include "RendererTestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kYellow = 0x00FFFF;
constexpr uint32_t kCyan = 0xFFFF00;
constexpr uint32_t kMagenta = 0xFF00FF;

struct TSample
{
    double X;
    double Y;
    uint32_t Color;
};

void ExpectSamples(const TRenderedPage& page, const std::vector<TSample>& samples,
                   const std::string& what, int tolerance = 24)
{
    for (const TSample& s : samples)
        EXPECT_TRUE(Near(page.At(s.X, s.Y), s.Color, tolerance))
            << what << " at (" << s.X << ", " << s.Y << ")";
}

std::string Raw(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Mesh data writer: 16-bit coordinates (decoded with [0 65535]), 8-bit flags and components.
struct TMeshData
{
    std::vector<uint8_t> Bytes;
    void Flag(uint8_t f) { Bytes.push_back(f); }
    void Point(int x, int y)
    {
        for (int v : {x, y}) {
            Bytes.push_back(uint8_t(v >> 8));
            Bytes.push_back(uint8_t(v));
        }
    }
    void Rgb(uint32_t color)
    {
        for (int i = 0; i < 3; ++i)
            Bytes.push_back(uint8_t(color >> (8 * i)));
    }
};

// A red-to-blue axial shading from x = 100 to x = 300 with the given /Extend.
std::string AxialPage(const std::string& extend)
{
    return ContentPdf("/Sh sh", "/Shading << /Sh 5 0 R >>",
                      {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 0 300 0] "
                       "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] "
                       "/N 1 >> /Extend " +
                       extend + " >>"});
}

} // namespace

TEST(RendererShadings, AxialWithAndWithoutExtend)
{
    const uint32_t mid = 0x800080;
    struct Case
    {
        const char* Extend;
        uint32_t Before, After;
    } const cases[] = {
        {"[false false]", kWhite, kWhite},
        {"[true true]", kRed, kBlue},
        {"[true false]", kRed, kWhite},
        {"[false true]", kWhite, kBlue},
    };
    for (const Case& c : cases) {
        TRenderedPage page(AxialPage(c.Extend));
        ExpectSamples(page,
                      {{50, 400, c.Before},
                       {105, 400, kRed},
                       {200, 400, mid},
                       {295, 400, kBlue},
                       {450, 400, c.After}},
                      c.Extend);
    }
}

TEST(RendererShadings, RadialWithAndWithoutExtend)
{
    // From a point at (300, 400) to a circle of radius 100 around it, red to blue.
    struct Case
    {
        const char* Extend;
        uint32_t Outside;
    } const cases[] = {{"[false false]", kWhite}, {"[false true]", kBlue}};
    for (const Case& c : cases) {
        TRenderedPage page(ContentPdf(
            "/Sh sh", "/Shading << /Sh 5 0 R >>",
            {std::string("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [300 400 0 300 400 "
                         "100] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 "
                         "1] /N 1 >> /Extend ") +
             c.Extend + " >>"}));
        ExpectSamples(page,
                      {{302, 400, kRed},
                       {350, 400, 0x800080},
                       {300, 305, kBlue},
                       {300, 550, c.Outside},
                       {180, 400, c.Outside}},
                      c.Extend);
    }
}

TEST(RendererShadings, ShadingPatternFillsThePathOverItsBackgroundWithinItsBBox)
{
    // The pattern's shading runs across the page but its /BBox stops at x = 200; the rest of the
    // filled rectangle shows the /Background.
    const std::string pdf = ContentPdf(
        "/Pattern cs /P scn 100 100 200 200 re f", "/Pattern << /P 5 0 R >>",
        {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 "
         "0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >> "
         "/BBox [0 0 200 792] /Background [0 1 0] >> >>"});
    TRenderedPage page(pdf);
    ExpectSamples(page, {{150, 200, kRed}, {250, 200, kGreen}, {50, 200, kWhite}}, "pattern");
}

TEST(RendererShadings, CoonsPatchMeshSharesAnEdgeWithItsNeighbour)
{
    // Patch 1 covers (100..300, 100..300) with corners red (lower left), green (upper left),
    // blue (upper right) and white (lower right). Patch 2 (flag 2) takes patch 1's right edge and
    // its blue and white corners and reaches x = 500 with black (lower) and red (upper).
    TMeshData d;
    d.Flag(0);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{100, 100},
                                                        {100, 167},
                                                        {100, 233},
                                                        {100, 300},
                                                        {167, 300},
                                                        {233, 300},
                                                        {300, 300},
                                                        {300, 233},
                                                        {300, 167},
                                                        {300, 100},
                                                        {233, 100},
                                                        {167, 100}})
        d.Point(x, y);
    for (uint32_t c : {kRed, kGreen, kBlue, kWhite})
        d.Rgb(c);
    d.Flag(2);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{367, 100},
                                                        {433, 100},
                                                        {500, 100},
                                                        {500, 167},
                                                        {500, 233},
                                                        {500, 300},
                                                        {433, 300},
                                                        {367, 300}})
        d.Point(x, y);
    d.Rgb(kBlack);
    d.Rgb(kRed);
    const std::string pdf = ContentPdf(
        "/Sh sh", "/Shading << /Sh 5 0 R >>",
        {StreamObject(Raw(d.Bytes), "/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 "
                                    "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 65535 0 65535 "
                                    "0 1 0 1 0 1]")});
    TRenderedPage page(pdf);
    ExpectSamples(page,
                  {{103, 103, kRed},
                   {103, 297, kGreen},
                   {297, 297, kBlue},
                   {297, 103, kWhite},
                   {200, 200, 0x9F9F9F},
                   {497, 103, kBlack},
                   {497, 297, kRed},
                   {50, 50, kWhite},
                   {550, 200, kWhite}},
                  "coons", 32);
}

TEST(RendererShadings, FreeFormTrianglesFromAFunction)
{
    // One triangle whose corners carry t = 0, 1 and 1 through a gray ramp.
    TMeshData d;
    d.Flag(0);
    d.Point(100, 100);
    d.Bytes.push_back(0);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{500, 100}, {100, 500}}) {
        d.Flag(0);
        d.Point(x, y);
        d.Bytes.push_back(255);
    }
    const std::string pdf = ContentPdf(
        "/Sh sh", "/Shading << /Sh 5 0 R >>",
        {StreamObject(Raw(d.Bytes),
                      "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 16 "
                      "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 65535 0 65535 0 1] /Function "
                      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>")});
    TRenderedPage page(pdf);
    ExpectSamples(page, {{103, 103, kBlack}, {295, 297, 0xF8F8F8}, {200, 150, 0x606060}},
                  "triangle", 40);
    EXPECT_TRUE(Near(page.At(400, 400), kWhite)) << "outside the triangle";
}

TEST(RendererPatterns, ColouredAndUncolouredTilingPatterns)
{
    // A 20 x 20 cell with a 10 x 10 square in its lower left corner, shifted by 5 through the
    // pattern matrix. The uncoloured cell's own red is ignored: it paints in the scn colour.
    struct Case
    {
        const char* Name;
        std::string Content;
        std::string Resources;
        int PaintType;
        uint32_t Ink;
    } const cases[] = {
        {"coloured", "/Pattern cs /P scn 100 100 200 200 re f", "", 1, kRed},
        {"uncoloured", "/CS0 cs 0 0 1 /P scn 100 100 200 200 re f",
         "/ColorSpace << /CS0 [/Pattern /DeviceRGB] >>", 2, kBlue},
    };
    for (const Case& c : cases) {
        const std::string pattern = StreamObject(
            "1 0 0 rg 0 0 10 10 re f", "/PatternType 1 /PaintType " + std::to_string(c.PaintType) +
                                           " /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                                           "/Matrix [1 0 0 1 5 5] /Resources << >>");
        TRenderedPage page(
            ContentPdf(c.Content, c.Resources + " /Pattern << /P 5 0 R >>", {pattern}));
        ExpectSamples(page,
                      {{107, 107, c.Ink},
                       {113, 113, c.Ink},
                       {102, 102, kWhite},
                       {118, 118, kWhite},
                       {147, 187, c.Ink},
                       {50, 50, kWhite}},
                      c.Name);
    }
}

TEST(RendererColour, IndexedAndCalibratedFillSpaces)
{
    struct Case
    {
        const char* Space;
        const char* Operands;
        uint32_t Expected;
    } const cases[] = {
        {"[/Indexed /DeviceRGB 2 <FF000000FF000000FF>]", "1", kGreen},
        {"[/Indexed /DeviceRGB 2 <FF000000FF000000FF>]", "7", kBlue},
        {"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", "0 0 1", kBlue},
        {"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", "0.5", 0x808080},
    };
    for (const Case& c : cases) {
        TRenderedPage page(
            ContentPdf(std::string("/CS0 cs ") + c.Operands + " sc 100 100 100 100 re f",
                       std::string("/ColorSpace << /CS0 ") + c.Space + " >>"));
        EXPECT_TRUE(Near(page.At(150, 150), c.Expected, 2)) << c.Space << " " << c.Operands;
    }
}

TEST(RendererTransparency, BlendModesOverAColour)
{
    // Cyan painted over yellow, and over the white page, with each blend mode.
    struct Case
    {
        const char* Mode;
        uint32_t OverYellow, OverWhite;
    } const cases[] = {
        {"/Normal", kCyan, kCyan},       {"/Multiply", kGreen, kCyan},
        {"/Screen", kWhite, kWhite},     {"/Darken", kGreen, kCyan},
        {"/Difference", kMagenta, kRed}, {"[/Bogus /Multiply]", kGreen, kCyan},
    };
    for (const Case& c : cases) {
        TRenderedPage page(ContentPdf("1 1 0 rg 100 100 200 200 re f /G gs 0 1 1 rg 200 100 200 "
                                      "200 re f",
                                      std::string("/ExtGState << /G << /BM ") + c.Mode + " >> >>"));
        EXPECT_TRUE(Near(page.At(250, 200), c.OverYellow, 4)) << c.Mode;
        EXPECT_TRUE(Near(page.At(150, 200), kYellow, 4)) << c.Mode;
        EXPECT_TRUE(Near(page.At(350, 200), c.OverWhite, 4)) << c.Mode << " over white";
    }
}

namespace {

// A stand-in image decoder: every image is a red unit square.
class TRedImages : public TPDFRendererImages
{
  public:
    void DrawXObject(TPDFPicasso& target, TPDFStream*, TPDFIndRef*,
                     const TPDFImagePlacement& placement, TPDFSimpleColorManager&) override
    {
        double x[4] = {0, 1, 1, 0}, y[4] = {0, 0, 1, 1};
        target.NewPath();
        for (int i = 0; i < 4; ++i) {
            placement.Ctm.Transform(x[i], y[i]);
            i == 0 ? target.MoveTo(x[i], y[i]) : target.LineTo(x[i], y[i]);
        }
        target.SetFillColor(kRed);
        target.SetFillAlpha(1);
        target.SetFillPaint(nullptr);
        target.SetSoftMask(nullptr);
        target.SetBlendMode(TPDFBlendMode::Normal);
        target.SetFillRule(kFillRuleNonZero);
        target.FillPath();
    }
    bool DrawInline(TPDFPicasso&, std::string_view, size_t&, TPDFDictionary*, TPDFStructure*,
                    const TPDFImagePlacement&, bool, TPDFSimpleColorManager&) override
    {
        return false;
    }
};

} // namespace

TEST(RendererTransparency, SoftMasksFadeAnImage)
{
    // The image covers (100..300, 100..300). The mask group is a white-to-black ramp from
    // x = 100 to x = 300: a luminosity mask fades the image out to the right, its inverse (/TR)
    // fades it in; an alpha mask from a group painted at opacity 0.5 halves it everywhere.
    const std::string ramp = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [100 0 300 0] "
                             "/Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> "
                             ">>";
    struct Case
    {
        const char* Name;
        std::string Mask;
        std::string Group;
        uint32_t Left, Middle, Right;
    } const cases[] = {
        {"luminosity", "/S /Luminosity", "/Sh sh", kRed, 0x8080FF, kWhite},
        {"luminosity with /TR",
         "/S /Luminosity /TR << /FunctionType 2 /Domain [0 1] /C0 [1] "
         "/C1 [0] /N 1 >>",
         "/Sh sh", kWhite, 0x8080FF, kRed},
        {"alpha", "/S /Alpha", "/H gs 0 g 0 0 612 792 re f", 0x8080FF, 0x8080FF, 0x8080FF},
    };
    for (const Case& c : cases) {
        const std::string content = "/M gs q 200 0 0 200 100 100 cm /Im Do Q";
        const std::string resources = "/ExtGState << /M << /SMask << " + c.Mask +
                                      " /G 6 0 R >> >> >> /XObject << /Im 5 0 R >>";
        const std::string image = StreamObject("", "/Type /XObject /Subtype /Image /Width 1 "
                                                   "/Height 1 /BitsPerComponent 8 /ColorSpace "
                                                   "/DeviceRGB");
        const std::string group =
            StreamObject(c.Group, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << "
                                  "/S /Transparency /CS /DeviceGray >> /Resources << /Shading "
                                  "<< /Sh 7 0 R >> /ExtGState << /H << /ca 0.5 >> >> >>");
        TRedImages images;
        TRenderedPage page(ContentPdf(content, resources, {image, group, ramp}), 72, nullptr,
                           &images);
        ExpectSamples(page, {{103, 200, c.Left}, {200, 200, c.Middle}, {297, 200, c.Right}}, c.Name,
                      20);
        EXPECT_TRUE(Near(page.At(50, 200), kWhite)) << c.Name;
    }
}

TEST(RendererTransparency, GroupOpacityAppliesToTheGroupAsAWhole)
{
    // Two overlapping red squares in a group drawn at opacity 0.5: the overlap is no darker.
    const std::string form =
        StreamObject("1 0 0 rg 100 100 200 200 re f 200 100 200 200 re f",
                     "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S "
                     "/Transparency >>");
    TRenderedPage page(ContentPdf("/H gs /F Do",
                                  "/ExtGState << /H << /ca 0.5 >> >> /XObject "
                                  "<< /F 5 0 R >>",
                                  {form}));
    EXPECT_TRUE(Near(page.At(150, 200), 0x8080FF, 4));
    EXPECT_TRUE(Near(page.At(250, 200), 0x8080FF, 4));
}

TEST(RendererContent, DashFromExtGState)
{
    struct Case
    {
        const char* Dash;
        std::vector<std::pair<double, bool>> Samples; // x, inked
    } const cases[] = {
        {"[[6] 0]", {{3, true}, {9, false}, {15, true}, {21, false}}},
        {"[[4 8 12] 0]", {{2, true}, {8, false}, {18, true}, {26, false}, {32, true}}},
        {"[[6] 3]", {{1, true}, {5, false}, {11, true}}},
        {"[[] 0]", {{8, true}, {26, true}}},
    };
    for (const Case& c : cases) {
        TRenderedPage page(ContentPdf("/D gs 4 w 100 400 m 300 400 l S",
                                      std::string("/ExtGState << /D << /D ") + c.Dash + " >> >>"));
        for (const auto& [x, inked] : c.Samples)
            EXPECT_TRUE(Near(page.At(100 + x, 400), inked ? kBlack : kWhite, 40))
                << c.Dash << " at " << x;
    }
}

TEST(RendererBounds, HugePatternCellsAndSelfMaskingGroupsStayBounded)
{
    // A cell of a million points square is rendered at a reduced resolution, not at full size.
    const std::string cell = StreamObject("1 0 0 rg 0 0 1000000 1000000 re f",
                                          "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 "
                                          "1000000 1000000] /XStep 1000000 /YStep 1000000 "
                                          "/Resources << >>");
    TRenderedPage tiled(
        ContentPdf("/Pattern cs /P scn 100 100 200 200 re f", "/Pattern << /P 5 0 R >>", {cell}));
    EXPECT_TRUE(Near(tiled.At(200, 200), kRed));

    // A soft mask whose group sets the same soft mask again stops at the nesting cap; the page
    // still draws.
    const std::string group = StreamObject(
        "/M gs 1 g 0 0 612 792 re f", "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group "
                                      "<< /S /Transparency >> /Resources << /ExtGState << /M << "
                                      "/SMask << /S /Luminosity /G 5 0 R >> >> >> >>");
    TRenderedPage masked(ContentPdf("/M gs 1 0 0 rg 100 100 200 200 re f",
                                    "/ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> "
                                    ">> >>",
                                    {group}));
    EXPECT_TRUE(masked.Renderer.MessageText().empty()) << masked.Renderer.MessageText();
    EXPECT_TRUE(Near(masked.At(200, 200), kRed));
}
