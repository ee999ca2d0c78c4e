/*
 * Tests TPDFPicasso drawing onto a TPDFRaster with GoogleTest: paths, pens and brushes, clipping,
 * image decoding and placement, and encoder lookup. The PicassoTest fixture resizes its raster and
 * attaches the target through Attach, builds paths with NewPath, MoveTo and LineTo followed by a
 * painting or clipping call, and reads results through At, which flushes the target first. Test
 * images are built in memory: RasterBmp saves a raster painted pixel by pixel, OneBitBmp writes a
 * 1-bit palette BMP byte by byte, and ToPng re-encodes either. Colours are integers with red in
 * the low byte, and checks compare channels within a tolerance or test for dark and light pixels.
 */
#include "LumoraPicasso.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

using namespace lumora;

namespace {

// Colours pack red in the low byte and blue in the high byte (0xBBGGRR), the layout Channel
// unpacks and rgbQuad reorders for BMP palettes.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;

// Index 0 is red, 1 green and 2 blue; for example, Channel(0x0A0AFA, 0) is 0xFA.
int Channel(uint32_t color, int index)
{
    return int((color >> (8 * index)) & 0xFF);
}

// Every channel within `tolerance` of the expected colour.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 8)
{
    // Returns an AssertionResult, so a failing EXPECT_TRUE prints both colours. Tolerance 0
    // demands an exact match, which the tests use wherever paint must cover a pixel fully.
    for (int i = 0; i < 3; ++i)
        if (std::abs(Channel(actual, i) - Channel(expected, i)) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "got %06X, expected %06X", unsigned(actual),
                          unsigned(expected));
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

// Both helpers need all three channels past the threshold, so a mid grey such as 0x808080 is
// neither; tests that check both catch a half-covered pixel.
bool Dark(uint32_t color)
{
    return Channel(color, 0) < 64 && Channel(color, 1) < 64 && Channel(color, 2) < 64;
}

bool Light(uint32_t color)
{
    return Channel(color, 0) > 192 && Channel(color, 1) > 192 && Channel(color, 2) > 192;
}

// A file that cannot be opened yields empty bytes, which the image draw calls reject, as the
// malformed-image test shows for TBytes().
TBytes ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(LUMORA_TEST_FIXTURES) + "/render/" + name, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A BMP file with 1-bit pixels: `bits(x, y)` picks palette entry 0 or 1.
TBytes OneBitBmp(int width, int height, uint32_t color0, uint32_t color1,
                 const std::function<int(int, int)>& bits)
{
    // Each row is padded to a multiple of 4 bytes: width 16 gives (16 + 31) / 32 * 4 = 4 bytes,
    // and so does width 9.
    const int stride = (width + 31) / 32 * 4;
    TBytes out;
    // Both writers emit little-endian values, as BMP requires, and u32 writes the low half first.
    auto u16 = [&](uint32_t v) {
        out.push_back(char(v & 0xFF));
        out.push_back(char(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // BMP palette entries are stored blue, green, red, then a zero byte, so red moves up to bits
    // 16 to 23 and blue comes down to the low byte.
    auto rgbQuad = [&](uint32_t c) { u32((c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF)); };
    out += "BM";
    // File size: a 14-byte file header, a 40-byte info header and two 4-byte palette entries make
    // the 62-byte pixel offset written two fields later.
    u32(62 + stride * height);
    u32(0);
    u32(62);
    // Info header: its size of 40, the width, a positive height, one plane and one bit per pixel.
    u32(40);
    u32(width);
    u32(height);
    u16(1);
    u16(1);
    // Of the six remaining info fields, only the fifth, the number of palette colours used, is
    // non-zero: it is 2.
    for (int i = 0; i < 6; ++i)
        u32(i == 4 ? 2 : 0);
    rgbQuad(color0);
    rgbQuad(color1);
    // With a positive height the first stored row is the bottom one, so y runs from height - 1
    // down to 0.
    for (int y = height - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        // The leftmost pixel of each byte is its top bit; for example, x = 9 sets 0x40 in byte 1.
        for (int x = 0; x < width; ++x)
            if (bits(x, y))
                row[x / 8] = char(uint8_t(row[x / 8]) | 0x80 >> (x % 8));
        out += row;
    }
    return out;
}

// A BMP file of a small raster drawn pixel by pixel.
TBytes RasterBmp(int width, int height, const std::function<uint32_t(int, int)>& color)
{
    // Each call builds its own raster, so test images never share pixels with the fixture's
    // m_raster.
    TPDFRaster raster(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            raster.SetPixel(x, y, color(x, y));
    return raster.SaveToBmp();
}

// Uses the same ReencodeImage path the encoder tests check. On failure EXPECT_TRUE records the
// error and png is returned as it was, since a failed re-encode leaves its output untouched.
TBytes ToPng(const TBytes& image)
{
    TBytes png;
    EXPECT_TRUE(TPDFPicasso::ReencodeImage(image, png, *TPDFPicasso::FindEncoder("image/png")));
    return png;
}

// One raster and one target per test. Every test, and every case in a loop, calls Attach before
// drawing, so each run starts from a freshly sized and filled raster.
class PicassoTest : public ::testing::Test
{
  protected:
    // Antialias and SmoothImages go into TGDIPlusSettings. Background fills the raster so pixels
    // that painting misses can be told apart, for example red in the image-quality test.
    void Attach(int width, int height, uint8_t antialias = 1, uint8_t smoothImages = 0,
                uint32_t background = kWhite)
    {
        m_raster.SetSize(width, height, background);
        TGDIPlusSettings settings;
        settings.Antialias = antialias;
        settings.SmoothImages = smoothImages;
        m_target.AttachCanvas(m_raster, settings);
        ASSERT_TRUE(m_target.Attached());
    }

    // Appends a closed rectangle to the current path without starting a new one, so callers call
    // NewPath first; corners run (x, y), (x + w, y), (x + w, y + h), (x, y + h).
    void Rect(double x, double y, double w, double h)
    {
        m_target.MoveTo(x, y);
        m_target.LineTo(x + w, y);
        m_target.LineTo(x + w, y + h);
        m_target.LineTo(x, y + h);
        m_target.ClosePath();
    }

    // Sets colour and rule itself so the result does not hang on earlier steps; fill alpha is not
    // reset and carries over.
    void FillRect(double x, double y, double w, double h, uint32_t color)
    {
        m_target.NewPath();
        Rect(x, y, w, h);
        m_target.SetFillColor(color);
        m_target.SetFillRule(kFillRuleNonZero);
        m_target.FillPath();
    }

    // Ending the path applies the requested clip while painting nothing, so only the clip changes.
    void ClipTo(double x, double y, double w, double h)
    {
        m_target.NewPath();
        Rect(x, y, w, h);
        m_target.SetClip(kFillRuleNonZero);
        m_target.EndPath();
    }

    // Five-pointed star around (30, 30) drawn in one stroke order: its centre has winding
    // number 2, its tips 1.
    void Star()
    {
        m_target.NewPath();
        for (int k = 0; k < 5; ++k) {
            // Steps of 144 degrees visit every second vertex of a regular pentagon; k = 0 sits at
            // -90 degrees, giving the tip (30, 5).
            const double angle = (-90.0 + 144.0 * k) * std::numbers::pi / 180.0;
            const double x = 30 + 25 * std::cos(angle), y = 30 + 25 * std::sin(angle);
            if (k == 0)
                m_target.MoveTo(x, y);
            else
                m_target.LineTo(x, y);
        }
        m_target.ClosePath();
    }

    // Flushes before every read so that painting done through m_target is read back from m_raster.
    uint32_t At(int x, int y)
    {
        m_target.Flush();
        return m_raster.Pixel(x, y);
    }

    TPDFRaster m_raster;
    TPDFPicasso m_target;
};

// --- Paths, pens and brushes ---

TEST_F(PicassoTest, OnePixelLineAtHalfPixelOffsetCoversTwoColumnsOnlyWhenAntialiased)
{
    // Runs once antialiased and once aliased; Attach resets the raster between the runs.
    for (uint8_t antialias : {1, 0}) {
        SCOPED_TRACE(int(antialias));
        Attach(20, 20, antialias);
        // A line on the pixel boundary x = 10 spans columns 9 and 10 by half a pixel each.
        m_target.NewPath();
        m_target.MoveTo(10, 2);
        m_target.LineTo(10, 18);
        m_target.SetStrokeColor(kBlack);
        m_target.SetLineWidth(1);
        m_target.StrokePath();
        // The line spans x = 9.5 to 10.5, so it covers half of column 9 (9 to 10) and half of
        // column 10.
        const uint32_t left = At(9, 10), right = At(10, 10);
        if (antialias) {
            EXPECT_TRUE(Near(left, 0x808080, 40));
            EXPECT_TRUE(Near(right, 0x808080, 40));
        } else {
            // Without antialiasing each half-covered column must come out fully black or
            // untouched, with exactly one of them black; which one is not pinned down.
            EXPECT_NE(Dark(left), Dark(right));
            EXPECT_TRUE(Near(Dark(left) ? right : left, kWhite, 0));
            EXPECT_TRUE(Near(Dark(left) ? left : right, kBlack, 0));
        }
        // Columns 8 and 11 lie wholly outside the 9.5 to 10.5 span in both modes.
        EXPECT_TRUE(Near(At(8, 10), kWhite, 0));
        EXPECT_TRUE(Near(At(11, 10), kWhite, 0));
    }
}

TEST_F(PicassoTest, SingleSegmentPathIsPaintedLikeLongerPaths)
{
    Attach(40, 20);
    m_target.NewPath();
    m_target.MoveTo(5, 10);
    m_target.LineTo(35, 10);
    m_target.SetStrokeColor(kRed);
    m_target.SetLineWidth(4);
    m_target.SetLineCap(1);
    m_target.StrokePath();
    EXPECT_TRUE(Near(At(20, 10), kRed));
    EXPECT_TRUE(Near(At(35, 10), kRed)); // round cap past the end point
    // Row 15 is 5 pixels from the line, beyond the half width of 2.
    EXPECT_TRUE(Near(At(20, 15), kWhite, 0));
    // The path has been ended: painting again draws nothing.
    m_target.SetStrokeColor(kBlue);
    m_target.StrokePath();
    EXPECT_TRUE(Near(At(20, 10), kRed));
}

// Dashes and Offset are given in pen widths; the listed columns are checked on row 10, where the
// horizontal stroke runs.
struct TDashCase
{
    TGPDashArray Dashes;
    double Offset;
    double Width;
    std::vector<int> DarkColumns;
    std::vector<int> LightColumns;
};

TEST_F(PicassoTest, DashesAreMeasuredInPenWidths)
{
    // Width 2 with [1.5 1.5] makes a 6-pixel period: columns 0 to 2 dark and 3 to 5 light, hence
    // dark 1, 7, 13, 19 and light 4, 10, 16. An offset of 1.5 widths is 3 pixels, half a period,
    // which swaps them. Width 4 with [1 1] gives 4 on and 4 off: dark 1, 9, 17 and light 5, 13.
    const TDashCase cases[] = {
        // [3 3] in user units at width 2 arrives as [1.5 1.5]: 3 pixels on, 3 off.
        {{1.5f, 1.5f}, 0, 2, {1, 7, 13, 19}, {4, 10, 16}},
        // The offset is in pen widths too: 1.5 widths start in the gap.
        {{1.5f, 1.5f}, 1.5, 2, {4, 10, 16}, {1, 7, 13}},
        {{1, 1}, 0, 4, {1, 9, 17}, {5, 13}},
        // A pattern a pen cannot take (a negative length) draws solid.
        {{1, -1}, 0, 2, {1, 4, 7, 10}, {}},
    };
    for (const TDashCase& c : cases) {
        SCOPED_TRACE(c.Offset);
        Attach(40, 20);
        m_target.NewPath();
        m_target.MoveTo(0, 10);
        m_target.LineTo(40, 10);
        m_target.SetStrokeColor(kBlack);
        m_target.SetLineWidth(c.Width);
        m_target.SetDash(c.Dashes, c.Offset);
        m_target.StrokePath();
        for (int x : c.DarkColumns)
            EXPECT_TRUE(Dark(At(x, 10))) << x;
        for (int x : c.LightColumns)
            EXPECT_TRUE(Light(At(x, 10))) << x;
    }
}

struct TJoinCase
{
    // PDF join values: 0 miter, 1 round, 2 bevel.
    int32_t Join;
    double MiterLimit;
    bool MiterCornerDark; // pixel (44, 44): only a miter reaches it
    bool RoundEdgeDark;   // pixel (42, 43): inside the round join, outside the bevel
};

TEST_F(PicassoTest, LineJoinsFollowThePdfValues)
{
    // The stroke turns at (40, 40) with half width 5, so the miter's outer corner is (45, 45) and
    // pixel (44, 44), centre (44.5, 44.5), lies inside it. Pixel (42, 43), centre (42.5, 43.5), is
    // about 4.3 from the corner, inside the round join's radius of 5. Its x + y of 86 passes the
    // bevel edge x + y = 85, which runs from (45, 40) to (40, 45).
    const TJoinCase cases[] = {
        {0, 10, true, true},
        {1, 10, false, true},
        {2, 10, false, false},
        // A right angle needs a miter limit of at least sqrt(2); below it the join bevels.
        {0, 1.2, false, false},
    };
    for (const TJoinCase& c : cases) {
        SCOPED_TRACE(c.Join);
        Attach(60, 60);
        m_target.NewPath();
        m_target.MoveTo(10, 40);
        m_target.LineTo(40, 40);
        m_target.LineTo(40, 10);
        m_target.SetStrokeColor(kBlack);
        m_target.SetLineWidth(10);
        m_target.SetLineJoin(c.Join);
        m_target.SetMiterLimit(c.MiterLimit);
        m_target.StrokePath();
        EXPECT_EQ(Dark(At(44, 44)), c.MiterCornerDark);
        // Light is checked as well, so a half-covered antialiased pixel cannot pass merely by not
        // being dark.
        EXPECT_EQ(Light(At(44, 44)), !c.MiterCornerDark);
        EXPECT_EQ(Dark(At(42, 43)), c.RoundEdgeDark);
        EXPECT_EQ(Light(At(42, 43)), !c.RoundEdgeDark);
        // (25, 40) lies on the first segment and must be dark whatever the join.
        EXPECT_TRUE(Dark(At(25, 40)));
    }
}

struct TCapCase
{
    // PDF cap values: 0 butt, 1 round, 2 square.
    int32_t Cap;
    bool BeforeStartDark;  // pixel (8, 20)
    bool SquareCornerDark; // pixels (7, 17) and (32, 22): only square caps reach them
};

TEST_F(PicassoTest, LineCapsApplyAtBothEnds)
{
    // Half width is 3 and butt ends stop at x = 10 and 30. A round cap is a disc of radius 3: (8,
    // 20), centre (8.5, 20.5), is about 1.6 from (10, 20), while (7, 17), centre (7.5, 17.5), is
    // about 3.5 away. A square cap extends the band 3 past each end, to x = 7 and 33, covering (7,
    // 17) and (32, 22).
    const TCapCase cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const TCapCase& c : cases) {
        SCOPED_TRACE(c.Cap);
        Attach(40, 40);
        m_target.NewPath();
        m_target.MoveTo(10, 20);
        m_target.LineTo(30, 20);
        m_target.SetStrokeColor(kBlack);
        m_target.SetLineWidth(6);
        m_target.SetLineCap(c.Cap);
        m_target.StrokePath();
        EXPECT_EQ(Dark(At(8, 20)), c.BeforeStartDark);
        // (31, 20) mirrors (8, 20) about the end point (30, 20), so both ends must get the same
        // cap.
        EXPECT_EQ(Dark(At(31, 20)), c.BeforeStartDark);
        EXPECT_EQ(Dark(At(7, 17)), c.SquareCornerDark);
        EXPECT_EQ(Dark(At(32, 22)), c.SquareCornerDark);
        EXPECT_EQ(Light(At(7, 17)), !c.SquareCornerDark);
    }
}

TEST_F(PicassoTest, FillRuleDecidesWhetherTheStarCentreIsFilled)
{
    struct
    {
        uint8_t Rule;
        bool CentreFilled;
    } const cases[] = {{kFillRuleNonZero, true}, {kFillRuleEvenOdd, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Rule));
        Attach(60, 60);
        Star();
        m_target.SetFillColor(kBlue);
        m_target.SetFillRule(c.Rule);
        m_target.FillPath();
        // (30, 31) lies in the inner pentagon. There non-zero fills and even-odd leaves a hole,
        // while the tip at (30, 10) is filled under both rules and (2, 2) is outside the star.
        EXPECT_EQ(Near(At(30, 31), kBlue), c.CentreFilled);
        EXPECT_TRUE(Near(At(30, 10), kBlue)); // inside the top tip
        EXPECT_TRUE(Near(At(2, 2), kWhite, 0));
    }
}

TEST_F(PicassoTest, FillAndStrokeCarryTheirOwnOpacity)
{
    Attach(40, 20);
    m_target.NewPath();
    Rect(0, 0, 20, 20);
    m_target.SetFillColor(kBlack);
    m_target.SetFillAlpha(0.5);
    m_target.SetFillRule(kFillRuleNonZero);
    m_target.FillPath();
    m_target.NewPath();
    m_target.MoveTo(30, 0);
    m_target.LineTo(30, 20);
    m_target.SetStrokeColor(kBlack);
    m_target.SetStrokeAlpha(0.25);
    m_target.SetLineWidth(4);
    m_target.StrokePath();
    // Half-opaque black over white gives 255 * 0.5, about 127 or 0x7F; the quarter-opaque stroke
    // gives 255 * 0.75, about 191 or 0xBF.
    EXPECT_TRUE(Near(At(10, 10), 0x7F7F7F, 2));
    EXPECT_TRUE(Near(At(30, 10), 0xBFBFBF, 2));
    // Out-of-range opacities are clamped to opaque.
    FillRect(0, 0, 20, 20, kRed);
    // The red fill runs at the 0.5 alpha still set, so an exact kGreen at tolerance 0 shows that 7
    // was taken as fully opaque.
    m_target.SetFillAlpha(7);
    FillRect(0, 0, 20, 20, kGreen);
    EXPECT_TRUE(Near(At(10, 10), kGreen, 0));
}

TEST_F(PicassoTest, SubpathAfterClosePathStartsAtTheClosedSubpathsStart)
{
    Attach(40, 40);
    m_target.NewPath();
    m_target.MoveTo(5, 5);
    m_target.LineTo(15, 5);
    m_target.LineTo(15, 15);
    m_target.ClosePath();
    m_target.LineTo(5, 35);
    m_target.SetStrokeColor(kBlack);
    m_target.SetLineWidth(2);
    m_target.StrokePath();
    EXPECT_TRUE(Dark(At(5, 25)));   // on the segment from (5, 5) down to (5, 35)
    EXPECT_TRUE(Light(At(10, 25))); // a segment from (15, 15) would pass here
}

// --- Clipping ---

TEST_F(PicassoTest, SaveClipAndRestoreClipBracketNestedClipsExactly)
{
    Attach(40, 40);
    // An unbound target answers 0, so a non-zero handle shows a real capture.
    const int32_t outer = m_target.SaveClip();
    EXPECT_NE(outer, 0);
    EXPECT_EQ(m_target.SaveClip(), outer); // unchanged clip: the same capture serves
    ClipTo(0, 0, 20, 40);
    FillRect(0, 0, 40, 40, kRed);
    EXPECT_TRUE(Near(At(10, 30), kRed, 0));
    EXPECT_TRUE(Near(At(30, 10), kWhite, 0));

    const int32_t left = m_target.SaveClip();
    EXPECT_NE(left, outer);
    // Clips intersect: the second one leaves only the top-left quarter, so the red below row 20
    // survives the blue fill.
    ClipTo(0, 0, 40, 20);
    FillRect(0, 0, 40, 40, kBlue);
    EXPECT_TRUE(Near(At(10, 10), kBlue, 0));
    EXPECT_TRUE(Near(At(10, 30), kRed, 0));
    EXPECT_TRUE(Near(At(30, 10), kWhite, 0));

    // Restoring left brings back the column clip exactly; the checks at x = 19 and 20 allow no
    // half-covered edge pixel.
    m_target.RestoreClip(left);
    FillRect(0, 0, 40, 40, kGreen);
    EXPECT_TRUE(Near(At(10, 30), kGreen, 0));
    EXPECT_TRUE(Near(At(19, 30), kGreen, 0));
    EXPECT_TRUE(Near(At(20, 30), kWhite, 0));
    EXPECT_TRUE(Near(At(30, 10), kWhite, 0));

    // Restoring outer removes both clips, so the whole raster becomes paintable, corner (39, 0)
    // included.
    m_target.RestoreClip(outer);
    FillRect(0, 0, 40, 40, kBlack);
    EXPECT_TRUE(Near(At(30, 30), kBlack, 0));
    EXPECT_TRUE(Near(At(39, 0), kBlack, 0));
    // Restoring again, or with a handle never given out, changes nothing.
    m_target.RestoreClip(outer);
    m_target.RestoreClip(12345);
    // Red reaching (30, 30) shows that neither call brought back a clip.
    FillRect(0, 0, 40, 40, kRed);
    EXPECT_TRUE(Near(At(30, 30), kRed, 0));
}

TEST_F(PicassoTest, ClipDoesNotAffectThePaintingThatAppliesIt)
{
    Attach(40, 40);
    m_target.NewPath();
    Rect(5, 5, 10, 10);
    m_target.SetClip(kFillRuleNonZero);
    m_target.SetStrokeColor(kRed);
    m_target.SetLineWidth(4);
    // At width 4 the stroke reaches 2 past the edge at x = 15, so (16, 10) turns red although it
    // lies outside the clip set on the same path.
    m_target.StrokePath(); // strokes across the rectangle's edge, then clips to the rectangle
    EXPECT_TRUE(Near(At(16, 10), kRed, 0));
    FillRect(0, 0, 40, 40, kBlue);
    EXPECT_TRUE(Near(At(10, 10), kBlue, 0));
    // The later blue fill is held to the square from 5 to 15, leaving the red outside it as it
    // was.
    EXPECT_TRUE(Near(At(16, 10), kRed, 0));
    EXPECT_TRUE(Near(At(30, 30), kWhite, 0));
}

TEST_F(PicassoTest, ClipTakesThePathFillModeWhenItIsApplied)
{
    struct
    {
        bool FillAfterClip; // `W* f`: the fill's non-zero brush changes the path's mode
        bool CentreInside;
    } const cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FillAfterClip);
        Attach(60, 60);
        Star();
        // SetClip requests even-odd; the centre check shows which rule the clip finally takes.
        m_target.SetClip(kFillRuleEvenOdd);
        if (c.FillAfterClip) {
            m_target.SetFillRule(kFillRuleNonZero);
            // A white fill on white leaves no trace, so only the clip's effect on the later green
            // fill is measured.
            m_target.SetFillColor(kWhite);
            m_target.FillPath();
        } else {
            m_target.EndPath();
        }
        FillRect(0, 0, 60, 60, kGreen);
        EXPECT_EQ(Near(At(30, 31), kGreen, 0), c.CentreInside);
        EXPECT_TRUE(Near(At(30, 10), kGreen, 0));
        EXPECT_TRUE(Near(At(2, 2), kWhite, 0));
    }
}

TEST_F(PicassoTest, ClipRequestWithoutPathDoesNotClipALaterPath)
{
    Attach(40, 40);
    // A clip request with no path behind it ends at EndPath. Had it lasted to the next path, the 5
    // by 5 red rectangle would have become the clip and kept blue out of (30, 30).
    m_target.SetClip(kFillRuleNonZero);
    m_target.EndPath(); // nothing was built
    FillRect(0, 0, 5, 5, kRed);
    FillRect(0, 0, 40, 40, kBlue);
    EXPECT_TRUE(Near(At(30, 30), kBlue, 0));
}

// --- Images ---

TEST_F(PicassoTest, ClippedImageLandsInARotatedParallelogram)
{
    // 2 x 2 image: red, green over blue, yellow.
    const TBytes bmp = RasterBmp(2, 2, [](int x, int y) {
        // 0x00FFFF has full red and green, which is yellow in this layout.
        return y == 0 ? (x == 0 ? kRed : kGreen) : (x == 0 ? kBlue : 0x00FFFF);
    });
    // The same pixels are placed from BMP bytes and again from PNG bytes.
    for (const TBytes& image : {bmp, ToPng(bmp)}) {
        Attach(40, 40);
        ClipTo(0, 0, 40, 20);
        // Upper-left corner to (40, 0), upper-right to (40, 40), lower-left to (0, 0): the
        // image turns a quarter clockwise.
        ASSERT_TRUE(m_target.DrawEncodedImagePoints(image, 40, 0, 40, 40, 0, 0));
        // Source row 0 (red, green) runs down the line x = 40 and row 1 (blue, yellow) down x = 0,
        // so (30, 10) falls in red and (10, 10) in blue.
        EXPECT_TRUE(Near(At(30, 10), kRed, 0));
        EXPECT_TRUE(Near(At(10, 10), kBlue, 0));
        EXPECT_TRUE(Near(At(30, 30), kWhite, 0)); // green, but clipped away
        EXPECT_TRUE(Near(At(10, 30), kWhite, 0)); // yellow, clipped away
    }
}

// Sharp means the black-to-white edge falls between x = 19 and 20 with no blend.
struct TQualityCase
{
    bool Points; // DrawEncodedImagePoints (inside the quality bracket) or DrawEncodedImageRect
    uint8_t Antialias;
    uint8_t SmoothImages;
    bool Sharp;
};

TEST_F(PicassoTest, ImagesAreSampledNearestNeighbourUnlessSmoothImagesIsSet)
{
    const TBytes image = RasterBmp(2, 1, [](int x, int) { return x == 0 ? kBlack : kWhite; });
    // The cases show that DrawEncodedImagePoints smooths only when Antialias and SmoothImages are
    // both set, while DrawEncodedImageRect smooths whenever Antialias is set.
    const TQualityCase cases[] = {
        {true, 1, 0, true},   {true, 1, 1, false}, {true, 0, 1, true},
        {false, 1, 0, false}, {false, 0, 0, true},
    };
    for (const TQualityCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Points << int(c.Antialias) << int(c.SmoothImages));
        // A red background makes any pixel the image leaves uncovered fail the exact checks.
        Attach(40, 4, c.Antialias, c.SmoothImages, kRed);
        if (c.Points)
            ASSERT_TRUE(m_target.DrawEncodedImagePoints(image, 0, 0, 40, 0, 0, 4));
        else
            ASSERT_TRUE(m_target.DrawEncodedImageRect(image, false, 0, 0, 40, 4));
        EXPECT_TRUE(Near(At(0, 2), kBlack, 0));
        EXPECT_TRUE(Near(At(39, 2), kWhite, 0));
        // Two source pixels stretched over 40 put the boundary at x = 20. Nearest-neighbour gives
        // exact black at 19 and white at 20, while smoothing moves both by more than 16.
        if (c.Sharp) {
            EXPECT_TRUE(Near(At(19, 2), kBlack, 0));
            EXPECT_TRUE(Near(At(20, 2), kWhite, 0));
        } else {
            EXPECT_FALSE(Near(At(19, 2), kBlack, 16));
            EXPECT_FALSE(Near(At(20, 2), kWhite, 16));
        }
    }
}

struct TKeyCase
{
    // Low and High bound each channel of the colours that are keyed out.
    uint32_t Low, High;
    int32_t SourceWidth;
    uint32_t Left, Right; // expected at x = 5 and x = 15
};

TEST_F(PicassoTest, ColourKeyedPixelsLetTheBackgroundThrough)
{
    const TBytes image =
        RasterBmp(2, 1, [](int x, int) { return x == 0 ? uint32_t(0x0A0AFA) : kBlue; });
    // The left source pixel 0x0A0AFA has red 250 and green and blue 10. The key 0x0000C8 to
    // 0x3232FF admits red 200 to 255 with green and blue up to 50, so that pixel is keyed and
    // green shows. 0x3232F0 caps red at 240, below 250. The blue key matches kBlue instead.
    const TKeyCase cases[] = {
        {0x0000C8, 0x3232FF, 2, kGreen, kBlue},    // near-red keyed out
        {0x0000C8, 0x3232F0, 2, 0x0A0AFA, kBlue},  // red 250 above the high key
        {0xC80000, 0xFF3232, 2, 0x0A0AFA, kGreen}, // blue keyed out
        // Source rectangle of the left column only, stretched over the whole width.
        {0xC80000, 0xFF3232, 1, 0x0A0AFA, 0x0A0AFA},
    };
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.Low);
        Attach(20, 10, 1, 0, kGreen);
        // The key bounds are passed High before Low.
        ASSERT_TRUE(m_target.DrawEncodedImageKeyed(image, c.SourceWidth, c.High, c.Low, 1, 0, 0, 20,
                                                   0, 0, 10));
        EXPECT_TRUE(Near(At(5, 5), c.Left, 0));
        EXPECT_TRUE(Near(At(15, 5), c.Right, 0));
    }
}

TEST_F(PicassoTest, RasterIsDrawnFromItsPixelsIntoAnyParallelogram)
{
    TPDFRaster source(2, 1);
    source.SetPixel(0, 0, kRed);
    source.SetPixel(1, 0, kBlue);
    Attach(20, 20);
    ASSERT_TRUE(m_target.DrawRasterRect(source, 0, 0, 20, 10));
    m_target.DrawGraphic(source, 0, 20, 0, 10, 20, 20); // upside down into the lower half
    // DrawRasterRect scales smoothly; DrawGraphic samples the nearest pixel.
    EXPECT_TRUE(Near(At(1, 5), kRed, 0));
    EXPECT_TRUE(Near(At(18, 5), kBlue, 0));
    // The red source pixel lands toward y = 20 and the blue one toward y = 10.
    EXPECT_TRUE(Near(At(5, 18), kRed, 0));
    EXPECT_TRUE(Near(At(5, 12), kBlue, 0));
    // A raster drawn into itself reads its pixels as they were before.
    ASSERT_TRUE(m_target.DrawRasterRect(m_raster, 10, 0, 10, 20));
    EXPECT_TRUE(Near(At(11, 5), kRed, 24));
    EXPECT_TRUE(Near(At(18, 5), kBlue, 24));
    EXPECT_TRUE(Near(At(11, 18), kRed, 24));
    EXPECT_TRUE(Near(At(11, 12), kBlue, 24));
}

struct TDecodeCase
{
    const char* Name;
    TBytes Image;
    uint32_t Left, Right;
};

TEST_F(PicassoTest, DecodesJpegPngAndBmpFiles)
{
    // halves is red in the left 8 columns and blue in the right 8; oneBit uses palette entry 0
    // (black) on the left and 1 (green) on the right.
    const TBytes halves = RasterBmp(16, 8, [](int x, int) { return x < 8 ? kRed : kBlue; });
    const TBytes oneBit = OneBitBmp(16, 8, kBlack, kGreen, [](int x, int) { return x >= 8; });
    const TDecodeCase cases[] = {
        {"jpeg rgb", ReadFixture("halves_rgb.jpg"), kRed, kBlue},
        {"jpeg progressive", ReadFixture("halves_prog.jpg"), kRed, kBlue},
        {"jpeg gray", ReadFixture("halves_gray.jpg"), kBlack, kWhite},
        // Adobe CMYK (stored inverted): cyan ink, then black ink.
        {"jpeg cmyk", ReadFixture("halves_cmyk.jpg"), 0xFFFF00, kBlack},
        {"bmp 24", halves, kRed, kBlue},
        {"png rgb", ToPng(halves), kRed, kBlue},
        {"bmp 1", oneBit, kBlack, kGreen},
        {"png palette", ToPng(oneBit), kBlack, kGreen},
    };
    for (const TDecodeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A grey background makes an image that covers nothing fail both checks. The sample
        // columns 2 and 13 sit well away from the edge at x = 8, and tolerance 24 allows for lossy
        // JPEG.
        Attach(16, 8, 1, 0, 0x808080);
        ASSERT_TRUE(m_target.DrawEncodedImageRect(c.Image, true, 0, 0, 16, 8));
        EXPECT_TRUE(Near(At(2, 4), c.Left, 24));
        EXPECT_TRUE(Near(At(13, 4), c.Right, 24));
    }
}

TEST_F(PicassoTest, MalformedImagesDrawNothing)
{
    TBytes png = ToPng(RasterBmp(16, 16, [](int x, int y) { return (x * 7 + y * 13) * 0x10101u; }));
    TBytes hugeBmp = RasterBmp(2, 2, [](int, int) { return kBlack; });
    hugeBmp[18] = char(0xFF); // width 0x7FFF..: far beyond the limits
    hugeBmp[21] = 0x7F;
    TBytes shortBmp = RasterBmp(4, 4, [](int, int) { return kBlack; });
    // Dropping the last 20 bytes keeps the headers intact but leaves the pixel data short.
    shortBmp.resize(shortBmp.size() - 20);
    const TBytes jpeg = ReadFixture("halves_rgb.jpg");
    // Inputs range from empty bytes and bare signatures to files cut short.
    const TBytes cases[] = {
        TBytes(),
        TBytes("BM"),
        TBytes("\x89PNG\r\n\x1a\n", 8),
        png.substr(0, png.size() / 2),
        hugeBmp,
        shortBmp,
        jpeg.substr(0, 200),
        TBytes("\xFF\xD8\xFF\xD9", 4),
        TBytes("GIF89a"),
    };
    for (const TBytes& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        Attach(8, 8, 1, 0, kRed);
        EXPECT_FALSE(m_target.DrawEncodedImageRect(bytes, false, 0, 0, 8, 8));
        EXPECT_FALSE(m_target.DrawEncodedImagePoints(bytes, 0, 0, 8, 0, 0, 8));
        // The red background shows that both failed draws left the raster untouched.
        EXPECT_TRUE(Near(At(4, 4), kRed, 0));
        // out starts non-empty, so the check proves that a failed ReencodeImage leaves it as it
        // was.
        TBytes out = "kept";
        EXPECT_FALSE(
            TPDFPicasso::ReencodeImage(bytes, out, *TPDFPicasso::FindEncoder("image/png")));
        EXPECT_EQ(out, "kept");
    }
}

TEST_F(PicassoTest, DegenerateParallelogramDrawsNothingAndLeavesTheTargetWorking)
{
    const TBytes image = RasterBmp(2, 2, [](int, int) { return kBlack; });
    Attach(10, 10);
    EXPECT_FALSE(m_target.DrawEncodedImagePoints(image, 0, 0, 5, 5, 10, 10)); // collinear
    EXPECT_FALSE(m_target.DrawEncodedImagePoints(image, 0, 0, NAN, 0, 0, 10));
    // A source width of 0 is rejected as well.
    EXPECT_FALSE(m_target.DrawEncodedImageKeyed(image, 0, kWhite, kBlack, 2, 0, 0, 10, 0, 0, 10));
    EXPECT_TRUE(Near(At(5, 5), kWhite, 0));
    // After three failed draws the target must still fill normally.
    FillRect(0, 0, 10, 10, kRed);
    EXPECT_TRUE(Near(At(5, 5), kRed, 0));
}

TEST(PicassoEncoders, ReencodingKeepsPixelsAndPaletteDepth)
{
    // 9 by 3 checkerboard, blue where x + y is odd and white where it is even; width 9 forces a
    // padded 4-byte row and a partly used second byte.
    const TBytes oneBit = OneBitBmp(9, 3, kWhite, kBlue, [](int x, int y) { return (x + y) % 2; });
    const TEncoderId png = *TPDFPicasso::FindEncoder("image/png");
    const TEncoderId bmp = *TPDFPicasso::FindEncoder("image/bmp");
    TBytes asPng;
    ASSERT_TRUE(TPDFPicasso::ReencodeImage(oneBit, asPng, png));
    // Offsets 24 and 25 are IHDR's bit depth and colour type: 8 signature bytes, then IHDR's
    // length, type, width and height at 4 bytes each.
    ASSERT_GT(asPng.size(), 26u);
    EXPECT_EQ(asPng.substr(1, 3), "PNG");
    EXPECT_EQ(uint8_t(asPng[24]), 1); // bit depth
    EXPECT_EQ(uint8_t(asPng[25]), 3); // palette colour type
    TBytes backToBmp;
    ASSERT_TRUE(TPDFPicasso::ReencodeImage(asPng, backToBmp, bmp));
    // Offset 28 is the info header's bits-per-pixel field: the 14-byte file header plus 14 bytes
    // into the info header.
    EXPECT_EQ(uint8_t(backToBmp[28]), 1); // still one bit per pixel

    // Each form is drawn 1:1 onto a red raster with default settings, and every pixel must match
    // exactly.
    for (const TBytes& image : {oneBit, asPng, backToBmp}) {
        TPDFRaster raster(9, 3, kRed);
        TPDFPicasso target;
        target.AttachCanvas(raster, TGDIPlusSettings{});
        ASSERT_TRUE(target.DrawEncodedImageRect(image, false, 0, 0, 9, 3));
        target.Flush();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(raster.Pixel(x, y), (x + y) % 2 ? kBlue : kWhite) << x << "," << y;
    }
}

TEST(PicassoEncoders, FindsOnlyTheBmpAndPngEncoders)
{
    struct
    {
        const char* Mime;
        bool Found;
    } const cases[] = {
        {"image/bmp", true},  {"image/png", true}, {"image/tiff", false},
        {"IMAGE/PNG", false}, {"", false},
    };
    // Lookup is by exact MIME string, so upper case and empty strings find nothing.
    for (const auto& c : cases)
        EXPECT_EQ(TPDFPicasso::FindEncoder(c.Mime).has_value(), c.Found) << c.Mime;
    EXPECT_NE(*TPDFPicasso::FindEncoder("image/bmp"), *TPDFPicasso::FindEncoder("image/png"));

    TBytes out;
    // A default TEncoderId is not a usable encoder: the call fails and out stays empty.
    EXPECT_FALSE(TPDFPicasso::ReencodeImage(TPDFRaster(2, 2).SaveToBmp(), out, TEncoderId{}));
    EXPECT_TRUE(out.empty());

    TPDFRaster raster(4, 4);
    TPDFPicasso target;
    target.AttachCanvas(raster, TGDIPlusSettings{});
    // An attached target exposes the same encoder ids that FindEncoder returns.
    EXPECT_EQ(target.BmpEncoder(), *TPDFPicasso::FindEncoder("image/bmp"));
    EXPECT_EQ(target.PngEncoder(), *TPDFPicasso::FindEncoder("image/png"));
}

TEST(PicassoBinding, UnboundTargetIgnoresEveryOperation)
{
    // A default raster gives AttachCanvas nothing to bind to, so Attached stays false.
    TPDFRaster empty;
    TPDFPicasso target;
    target.AttachCanvas(empty, TGDIPlusSettings{});
    EXPECT_FALSE(target.Attached());
    target.NewPath();
    target.MoveTo(0, 0);
    target.LineTo(5, 5);
    // Path calls and painting run with no canvas; they only have to return normally.
    target.FillStrokePath();
    // SaveClip answers 0, the value the clip test rules out for an attached target.
    EXPECT_EQ(target.SaveClip(), 0);
    EXPECT_FALSE(target.DrawRasterRect(TPDFRaster(2, 2), 0, 0, 2, 2));
}

} // namespace
