/*
 * Builds small TrueType fonts in memory, turns their glyphs into outlines, and checks each outline
 * as text. Each test fills a TTrueTypeBuilder, loads its bytes with
 * TPDFTrueTypeParser::LoadFromBytes, then calls BuildTrueTypeGlyphOutline for one glyph index.
 * Describe flattens the outline's command list and coordinate list into an "M/L/Q/Z" string, so
 * every expectation is one string comparison. Expected coordinates are in thousandths of the em,
 * that is font units × 1000 / unitsPerEm. The cases cover contour shapes, em scaling, composite
 * placement and transforms, nested and self-referencing composites, point budgets, out-of-order
 * end points, and an installed real font when one is present.
 */
#include "LumoraFontLimits.h"
#include "LumoraTTFVector.h"
#include "LumoraTrueTypeParser.h"
#include "TrueTypeBuilder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

using namespace lumora;
using lumora::test::PutU16;
using lumora::test::PutU8;
using lumora::test::TTrueTypeBuilder;

namespace {

using TContour = TTrueTypeBuilder::TContour;
using TComponent = TTrueTypeBuilder::TComponent;

// The outline as text: "M x y", "L x y", "Q cx cy x y", "Z", blank-separated.
std::string Describe(const TGlyphOutline& outline)
{
    std::ostringstream out;
    // `at` walks the flat coordinate list in step with the commands. Each command uses 2 ×
    // PointCount values, so both lists must stay aligned for later numbers to land on the right
    // command.
    size_t at = 0;
    const std::vector<double>& xy = outline.Coordinates();
    for (TGlyphOutline::TCommand command : outline.Commands()) {
        // A blank goes in only once something has been written, so the string never starts or ends
        // with a space.
        if (out.tellp() > 0)
            out << " ";
        switch (command) {
        case TGlyphOutline::TCommand::Move:
            out << "M";
            break;
        case TGlyphOutline::TCommand::Line:
            out << "L";
            break;
        case TGlyphOutline::TCommand::Quad:
            out << "Q";
            break;
        case TGlyphOutline::TCommand::Cubic:
            out << "C";
            break;
        case TGlyphOutline::TCommand::Close:
            out << "Z";
            break;
        }
        // PointCount gives the x,y pairs a command carries; a Q prints its control point and end
        // point as four numbers, as in "Q 0 100 50 100".
        for (int k = 0; k < 2 * PointCount(command); ++k)
            out << " " << xy[at++];
    }
    return out.str();
}

// Glyph 1 of a font whose only glyphs are an empty glyph 0 and `record`.
TGlyphOutline Outline(const std::string& record, uint16_t unitsPerEm = 1000)
{
    // Glyph 0 is left empty so the record under test sits at index 1, with an advance of 600 font
    // units.
    TTrueTypeBuilder font;
    font.UnitsPerEm = unitsPerEm;
    font.AddGlyph("");
    font.AddGlyph(record, 600);
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    return BuildTrueTypeGlyphOutline(parser, 1);
}

} // namespace

TEST(TrueTypeOutline, ContourShapes)
{
    struct Case
    {
        const char* Name;
        std::vector<TContour> Contours;
        const char* Expected;
    };
    // Contours close with an explicit line back to the start, unless the last segment is a quad
    // that already ends there. Two adjacent off-curve points get an implied on-curve midpoint:
    // (0,100) and (100,100) give (50,100). With every point off-curve, the start is the midpoint
    // of the last and first points: (0,100) and (0,0) give (0,50).
    const Case cases[] = {
        {"four on-curve points",
         {{{0, 0, true}, {100, 0, true}, {100, 100, true}, {0, 100, true}}},
         "M 0 0 L 100 0 L 100 100 L 0 100 L 0 0 Z"},
        {"on, off, off, on: implied midpoint",
         {{{0, 0, true}, {0, 100, false}, {100, 100, false}, {100, 0, true}}},
         "M 0 0 Q 0 100 50 100 Q 100 100 100 0 L 0 0 Z"},
        {"ends off-curve: closes with a quad to the start",
         {{{0, 0, true}, {100, 0, true}, {100, 100, false}}},
         "M 0 0 L 100 0 Q 100 100 0 0 Z"},
        {"starts off-curve, ends on-curve: starts at the last point",
         {{{0, 100, false}, {100, 100, true}, {0, 0, true}}},
         "M 0 0 Q 0 100 100 100 L 0 0 Z"},
        {"all off-curve: starts at the implied midpoint",
         {{{0, 0, false}, {100, 0, false}, {100, 100, false}, {0, 100, false}}},
         "M 0 50 Q 0 0 50 0 Q 100 0 100 50 Q 100 100 50 100 Q 0 100 0 50 Z"},
        {"one point", {{{5, 6, true}}}, "M 5 6 L 5 6 Z"},
        {"two contours",
         {{{0, 0, true}, {10, 0, true}, {0, 10, true}}, {{20, 20, true}, {30, 20, true}}},
         "M 0 0 L 10 0 L 0 10 L 0 0 Z M 20 20 L 30 20 L 20 20 Z"},
    };
    // Every case builds its own one-glyph font through Outline, so the cases cannot affect each
    // other.
    for (const Case& c : cases)
        EXPECT_EQ(Describe(Outline(TTrueTypeBuilder::SimpleGlyph(c.Contours))), c.Expected)
            << c.Name;
}

TEST(TrueTypeOutline, UnitsPerEmScaling)
{
    // At unitsPerEm 2048 each coordinate is multiplied by 1000/2048: 2048 becomes 1000, and
    // (1024,-512) becomes (500,-250).
    const std::string record =
        TTrueTypeBuilder::SimpleGlyph({{{0, 0, true}, {2048, 0, true}, {1024, -512, true}}});
    const TGlyphOutline outline = Outline(record, 2048);
    EXPECT_EQ(Describe(outline), "M 0 0 L 1000 0 L 500 -250 L 0 0 Z");
    // 600 × 1000 / 2048 is 292.97, and the advance keeps only 292, so the fraction is dropped
    // rather than rounded.
    EXPECT_EQ(outline.AdvanceX, 292); // 600 * 1000 / 2048
}

TEST(TrueTypeOutline, EmptyGlyphAndIndexesOutsideTheFont)
{
    // The font's only glyph has no record but still has an advance of 250.
    TTrueTypeBuilder font;
    font.AddGlyph("", 250);
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    // An empty record still yields an outline with no commands, but the advance is kept, as a
    // space needs.
    const TGlyphOutline space = BuildTrueTypeGlyphOutline(parser, 0);
    EXPECT_TRUE(space.Empty());
    EXPECT_EQ(space.AdvanceX, 250);
    // Index 1 is past the single glyph and -1 is negative; both give an empty outline instead of
    // failing.
    EXPECT_TRUE(BuildTrueTypeGlyphOutline(parser, 1).Empty());
    EXPECT_TRUE(BuildTrueTypeGlyphOutline(parser, -1).Empty());
}

TEST(TrueTypeOutline, CompositeAccentIsPlacedByItsArguments)
{
    // Glyph 1: a base square; glyph 2: an accent triangle; glyph 3: base + accent shifted by
    // (512, 1024) font units at unitsPerEm 2048, i.e. (250, 500) thousandths.
    TTrueTypeBuilder font;
    // At 2048 units per em the base square's 1024 becomes 500. The accent point (128,256) becomes
    // (62.5,125) and is then shifted by (250,500) to (312.5,625).
    font.UnitsPerEm = 2048;
    font.AddGlyph("");
    font.AddGlyph(TTrueTypeBuilder::SimpleGlyph(
        {{{0, 0, true}, {1024, 0, true}, {1024, 1024, true}, {0, 1024, true}}}));
    font.AddGlyph(
        TTrueTypeBuilder::SimpleGlyph({{{0, 0, true}, {256, 0, true}, {128, 256, true}}}));
    font.AddGlyph(
        TTrueTypeBuilder::CompositeGlyph({{1, 0, 0, 0x0003, {}}, {2, 512, 1024, 0x0003, {}}}));
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    EXPECT_EQ(Describe(BuildTrueTypeGlyphOutline(parser, 3)),
              "M 0 0 L 500 0 L 500 500 L 0 500 L 0 0 Z "
              "M 250 500 L 375 500 L 312.5 625 L 250 500 Z");
}

TEST(TrueTypeOutline, ComponentTransforms)
{
    struct Case
    {
        const char* Name;
        TComponent Component;
        const char* Expected;
    };
    // For the uniform case, scaling (100,0) and (0,100) by 0.5 and adding (10,20) gives (60,20)
    // and (10,70). For the two-by-two case the values are {XScale, Scale01, Scale10, YScale}:
    // (100,0) maps to (100×1, 100×0.5) = (100,50), and (0,100) maps to (100×0.25, 100×1) =
    // (25,100). With flags 0x0000, the arguments 3 and 4 are point numbers, not an offset, and the
    // triangle stays where it is.
    const Case cases[] = {
        {"uniform scale", {1, 10, 20, 0x0003, {0.5}}, "M 10 20 L 60 20 L 10 70 L 10 20 Z"},
        {"x and y scale", {1, 0, 0, 0x0003, {1.5, -1}}, "M 0 0 L 150 0 L 0 -100 L 0 0 Z"},
        {"two by two (scale01 moves y by x, scale10 moves x by y)",
         {1, 0, 0, 0x0003, {1, 0.5, 0.25, 1}},
         "M 0 0 L 100 50 L 25 100 L 0 0 Z"},
        {"point matching arguments give no shift",
         {1, 3, 4, 0x0000, {}},
         "M 0 0 L 100 0 L 0 100 L 0 0 Z"},
    };
    for (const Case& c : cases) {
        TTrueTypeBuilder font;
        font.AddGlyph("");
        font.AddGlyph(
            TTrueTypeBuilder::SimpleGlyph({{{0, 0, true}, {100, 0, true}, {0, 100, true}}}));
        font.AddGlyph(TTrueTypeBuilder::CompositeGlyph({c.Component}));
        TPDFTrueTypeParser parser;
        parser.LoadFromBytes(font.Build());
        // The composite is glyph 2 and the triangle it uses is glyph 1.
        EXPECT_EQ(Describe(BuildTrueTypeGlyphOutline(parser, 2)), c.Expected) << c.Name;
    }
}

TEST(TrueTypeOutline, NestedCompositesApplyEveryLevel)
{
    // Glyph 2 shifts glyph 1 by (10, 0); glyph 3 shifts glyph 2 by (0, 5) at half size.
    TTrueTypeBuilder font;
    font.AddGlyph("");
    font.AddGlyph(TTrueTypeBuilder::SimpleGlyph({{{0, 0, true}, {100, 0, true}}}));
    // Glyph 2 moves the segment (0,0)–(100,0) to (10,0)–(110,0).
    font.AddGlyph(TTrueTypeBuilder::CompositeGlyph({{1, 10, 0, 0x0003, {}}}));
    font.AddGlyph(TTrueTypeBuilder::CompositeGlyph({{2, 0, 5, 0x0003, {0.5}}}));
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    // The outer half scale also applies to the inner shift: (10,0) and (110,0) become (5,0) and
    // (55,0), then the outer offset (0,5) gives (5,5) and (55,5).
    EXPECT_EQ(Describe(BuildTrueTypeGlyphOutline(parser, 3)), "M 5 5 L 55 5 L 5 5 Z");
}

TEST(TrueTypeOutlineHostile, CompositeRecursionIsBounded)
{
    // Glyph 1 contains itself twice and a real contour; glyphs 2 and 3 refer to each other;
    // glyph 4 lists the maximum number of components, each glyph 1.
    TTrueTypeBuilder font;
    font.AddGlyph("");
    font.AddGlyph(TTrueTypeBuilder::CompositeGlyph(
        {{1, 1, 0, 0x0003, {}}, {1, 0, 1, 0x0003, {}}, {5, 0, 0, 0x0003, {}}}));
    font.AddGlyph(TTrueTypeBuilder::CompositeGlyph({{3, 0, 0, 0x0003, {}}}));
    font.AddGlyph(TTrueTypeBuilder::CompositeGlyph({{2, 0, 0, 0x0003, {}}}));
    // The builder writes 300 components here; the parser is expected to keep no more than
    // kMaxTrueTypeComponents of them.
    font.AddGlyph(
        TTrueTypeBuilder::CompositeGlyph(std::vector<TComponent>(300, {1, 0, 0, 0x0003, {}})));
    font.AddGlyph(TTrueTypeBuilder::SimpleGlyph({{{0, 0, true}, {1, 0, true}}}));
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    // The component list the parser reads is capped, even though the record holds 300 entries.
    EXPECT_LE(parser.GetGlyph(4).Components.size(), size_t(kMaxTrueTypeComponents));
    for (int32_t g = 1; g <= 4; ++g) {
        const TGlyphOutline outline = BuildTrueTypeGlyphOutline(parser, g);
        // For every composite, the number of x,y pairs stays below twice the outline point limit,
        // plus slack for implied points and closing points.
        EXPECT_LE(outline.Coordinates().size() / 2, 2 * kMaxTrueTypeOutlinePoints + 16) << g;
    }
    // Glyphs 2 and 3 refer only to each other and no contour is ever reached, so the outline is
    // empty.
    EXPECT_TRUE(BuildTrueTypeGlyphOutline(parser, 2).Empty());
    // Glyph 1 still draws the segment of glyph 5, even though it also lists itself twice.
    EXPECT_FALSE(BuildTrueTypeGlyphOutline(parser, 1).Empty());
}

TEST(TrueTypeOutlineHostile, HugeGlyphsInManyComponentsStayWithinThePointBudget)
{
    // A glyph of 65,536 points from two flag bytes, used 200 times by a composite.
    std::string huge;
    // The record has one contour and four zero bounding-box values. End point 0xFFFF claims 65,536
    // points, the instruction length is zero, and the flag is repeated 255 times.
    PutU16(huge, 1);
    for (int i = 0; i < 4; ++i)
        PutU16(huge, 0);
    PutU16(huge, 0xFFFF);
    PutU16(huge, 0);
    PutU8(huge, 0x01 | 0x10 | 0x20 | 0x08);
    PutU8(huge, 255);
    TTrueTypeBuilder font;
    font.AddGlyph("");
    font.AddGlyph(huge);
    font.AddGlyph(
        TTrueTypeBuilder::CompositeGlyph(std::vector<TComponent>(200, {1, 0, 0, 0x0003, {}})));
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    const TGlyphOutline outline = BuildTrueTypeGlyphOutline(parser, 2);
    // Runs of off-curve points add one implied point each.
    EXPECT_LE(outline.Coordinates().size() / 2, 2 * kMaxTrueTypeOutlinePoints + 16);
}

TEST(TrueTypeOutlineHostile, EndPointsOutOfOrder)
{
    // End points 1, 0, 3: the second contour ends before it starts and is left out.
    std::string body;
    // Each flag marks an on-curve point whose x and y are one-byte positive deltas. The eight
    // bytes of 10 therefore place the points at (10,10), (20,20), (30,30) and (40,40).
    for (int i = 0; i < 4; ++i)
        PutU8(body, 0x01 | 0x02 | 0x04 | 0x10 | 0x20); // short positive deltas
    for (int i = 0; i < 8; ++i)
        PutU8(body, 10);
    std::string record;
    // The record has three contours, four zero bounding-box values, then the end points, then a
    // zero instruction length.
    PutU16(record, 3);
    for (int i = 0; i < 4; ++i)
        PutU16(record, 0);
    for (uint16_t end : {1, 0, 3})
        PutU16(record, end);
    PutU16(record, 0);
    record += body;
    // The first contour uses points 0–1 and the last uses points 2–3. The contour with end point 0
    // adds nothing to the outline.
    EXPECT_EQ(Describe(Outline(record)), "M 10 10 L 20 20 L 10 10 Z M 30 30 L 40 40 L 30 30 Z");
}

TEST(TrueTypeOutlineRealFont, EveryGlyphOfLiberationSansBuilds)
{
    const std::filesystem::path path =
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"; // fonts-liberation2
    // Without the font file the test is skipped, not failed.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    std::ifstream in(path, std::ios::binary);
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    int composites = 0;
    // Every glyph of the font is built, including 0, so any glyph that breaks the parser or the
    // outline code shows up here.
    for (int32_t g = 0; g < parser.GlyphCount(); ++g) {
        const TPDFTTglyfTable glyph = parser.GetGlyph(g);
        const TGlyphOutline outline = BuildTrueTypeGlyphOutline(parser, g);
        if (!glyph.Components.empty())
            ++composites;
        // Outline coordinates stay near the em square.
        for (double v : outline.Coordinates())
            ASSERT_LT(std::abs(v), 3000) << parser.GlyphName(g);
    }
    EXPECT_GT(composites, 0);

    // "Aacute" is a composite: A plus an acute accent above the cap height.
    const TGlyphOutline a = BuildTrueTypeGlyphOutline(parser, parser.GlyphIndexByName("A"));
    const TGlyphOutline aacute =
        BuildTrueTypeGlyphOutline(parser, parser.GlyphIndexByName("Aacute"));
    // The composite has at least one more contour than the base letter, so it has more commands.
    EXPECT_GT(aacute.Commands().size(), a.Commands().size());
    double top = 0;
    // Coordinates alternate x,y, so the odd indices are the y values.
    for (size_t i = 1; i < aacute.Coordinates().size(); i += 2)
        top = std::max(top, aacute.Coordinates()[i]);
    EXPECT_GT(top, 750);
    EXPECT_EQ(aacute.AdvanceX, 666); // 1366 * 1000 / 2048, integer division
}
