#include "CallLogCanvas.h"
#include "LumoraTrueTypeRasterizer.h"
#include "TrueTypeBuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

using namespace lumora;
using lumora::test::TTrueTypeBuilder;

namespace {

using TPathLog = test::TCallLog;

// Glyph g (g >= 1) is a one-contour "mark": a segment from (0, 0) to (g, 0) in font units, so
// the drawn path tells which glyph was chosen. Glyph 0 is the .notdef mark (0, 0) to (0, 7).
TTrueTypeBuilder MarkFont(int glyphs, uint16_t unitsPerEm = 1000)
{
    TTrueTypeBuilder font;
    font.UnitsPerEm = unitsPerEm;
    font.AddGlyph(TTrueTypeBuilder::SimpleGlyph({{{0, 0, true}, {0, 7, true}}}), 100);
    for (int g = 1; g < glyphs; ++g)
        font.AddGlyph(TTrueTypeBuilder::SimpleGlyph({{{0, 0, true}, {g, 0, true}}}),
                      static_cast<uint16_t>(100 + g));
    return font;
}

// Which glyph a name drew: its mark's length (-1 for .notdef, -2 when nothing was drawn).
int DrawnGlyph(TPDFFontRasterizer& rasterizer, const std::string& name)
{
    TPathLog log;
    if (!rasterizer.DrawGlyph(log, TPDFMatrix{}, name, 0, 0) || log.Calls.size() < 2)
        return -2;
    if (log.Calls[1] == "l 0 7")
        return -1;
    double x = 0, y = 0;
    std::sscanf(log.Calls[1].c_str(), "l %lf %lf", &x, &y);
    return static_cast<int>(x + 0.5);
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(TrueTypeRasterizer, GlyphSelection)
{
    TTrueTypeBuilder font = MarkFont(12);
    // (3,0): 0xF041 -> 5 (symbol area); (3,1): 'A' -> 3, U+00E9 -> 8, U+2022 -> 10;
    // (1,0): 256 Mac Roman codes, 0xE7 (Aacute) -> 6, 0x42 -> 7; post names for the rest.
    font.AddCmap(3, 0, TTrueTypeBuilder::CmapFormat4(std::map<uint16_t, uint16_t>{{0xF041, 5}}));
    font.AddCmap(3, 1,
                 TTrueTypeBuilder::CmapFormat4(
                     std::map<uint16_t, uint16_t>{{0x41, 3}, {0xE9, 8}, {0x2022, 10}}));
    font.AddCmap(1, 0, TTrueTypeBuilder::CmapFormat0({{0xE7, 6}, {0x42, 7}}));
    font.SetPostNames({".notdef", "g1", "g2", "A", "g4", "g5", "Aacute", "B", "eacute", "custom",
                       "bullet", "g11"});
    TPDFTrueTypeRasterizer2 plain;
    ASSERT_TRUE(plain.LoadFromBytes(font.Build()));
    TPDFTrueTypeRasterizer2 symbolic;
    ASSERT_TRUE(symbolic.LoadFromBytes(font.Build()));
    symbolic.SetFontFlags(4 | 32);
    EXPECT_TRUE(symbolic.Symbolic());

    struct Case
    {
        TPDFTrueTypeRasterizer2* Rasterizer;
        const char* Name;
        int Glyph;
    };
    const Case cases[] = {
        {&plain, "A", 3},           // (3,1) by the glyph list's Unicode value
        {&plain, "eacute", 8},      // (3,1) again
        {&plain, "uni2022", 10},    // the AGL "uniXXXX" form
        {&plain, "Aacute", 6},      // (1,0) by its Mac Roman code
        {&plain, "custom", 9},      // post name
        {&plain, "GID:11", 11},     // glyph index
        {&plain, "GID:x", -1},      // invalid number: glyph 0
        {&plain, "nosuchname", -1}, // nothing matches: .notdef
        {&plain, "CID:65", -1},     // not symbolic: "CID:" names are just names
        {&symbolic, "CID:65", 5},   // (3,0) code 0xF000 + 65, matched by its low byte
        {&symbolic, "CID:66", 7},   // not in (3,0): (1,0) code 0x42
        {&symbolic, "CID:233", 8},  // nor in (1,0): (3,1) code 0xE9
        {&symbolic, "GID:4", 4},    // glyph indexes stay glyph indexes in symbolic fonts
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawnGlyph(*c.Rasterizer, c.Name), c.Glyph) << c.Name;
}

TEST(TrueTypeRasterizer, PlacementAndUnitsPerEm)
{
    // A point at (2048, 0) of a 2048-unit font lies at x = 1000 glyph units; the glyph is placed
    // at (x, rise) and then mapped through the matrix.
    TTrueTypeBuilder font;
    font.UnitsPerEm = 2048;
    font.AddGlyph("");
    font.AddGlyph(
        TTrueTypeBuilder::SimpleGlyph({{{0, 0, true}, {2048, 0, true}, {1024, 1024, false}}}));
    TPDFTrueTypeRasterizer2 rasterizer;
    ASSERT_TRUE(rasterizer.LoadFromBytes(font.Build()));
    EXPECT_EQ(rasterizer.UnitScale(), 1);

    TPathLog log;
    ASSERT_TRUE(rasterizer.DrawGlyph(log, TPDFMatrix{}, "GID:1", 0, 0));
    EXPECT_EQ(log.Text(), "m 0 0 | l 1000 0 | q 500 500 0 0 | h");

    // [0.01 0 0 -0.01 10 20]: a 10-pixel font, y down; pen at x = 500, rise 100.
    TPathLog placed;
    ASSERT_TRUE(
        rasterizer.DrawGlyph(placed, TPDFMatrix{0.01, 0, 0, -0.01, 10, 20}, "GID:1", 100, 500));
    EXPECT_EQ(placed.Text(), "m 15 19 | l 25 19 | q 20 14 15 19 | h");
}

TEST(TrueTypeRasterizer, ShapesAreCachedByName)
{
    TTrueTypeBuilder font = MarkFont(3);
    font.AddCmap(3, 1, TTrueTypeBuilder::CmapFormat4(std::map<uint16_t, uint16_t>{{0x41, 2}}));
    TPDFTrueTypeRasterizer2 rasterizer;
    ASSERT_TRUE(rasterizer.LoadFromBytes(font.Build()));
    EXPECT_EQ(DrawnGlyph(rasterizer, "A"), 2);
    EXPECT_EQ(DrawnGlyph(rasterizer, "A"), 2);
    EXPECT_EQ(DrawnGlyph(rasterizer, "GID:2"), 2);
    EXPECT_EQ(rasterizer.CachedGlyphCount(), 2u);
}

TEST(TrueTypeRasterizer, FontsThatCannotDraw)
{
    TPDFTrueTypeRasterizer2 empty;
    TPathLog log;
    EXPECT_FALSE(empty.DrawGlyph(log, TPDFMatrix{}, "A", 0, 0));
    EXPECT_FALSE(empty.LoadFromBytes("not a font"));
    EXPECT_FALSE(empty.DrawGlyph(log, TPDFMatrix{}, "A", 0, 0));
    EXPECT_TRUE(log.Calls.empty());
    EXPECT_EQ(empty.FontData(), "not a font"); // for the Type 1/CFF decoder

    TTrueTypeBuilder otto = MarkFont(2);
    otto.SfntVersion = 0x4F54544F;
    otto.SetTable("CFF ", std::string("\x01\x00\x04\x01", 4));
    TPDFTrueTypeRasterizer2 cff;
    EXPECT_FALSE(cff.LoadSystemFontData(otto.Build()));
    EXPECT_TRUE(cff.HasCFFOutlines());
    EXPECT_EQ(cff.FontData().substr(0, 4), "OTTO");
}

TEST(TrueTypeRasterizer, WidthsForNamesKnownToPost)
{
    TTrueTypeBuilder font = MarkFont(3, 2048);
    font.SetPostNames({".notdef", "one", "two"});
    TPDFTrueTypeRasterizer2 rasterizer;
    ASSERT_TRUE(rasterizer.LoadFromBytes(font.Build()));
    std::array<TBytes, 256> names;
    names[65] = "two";
    names[66] = "unknown";
    std::array<double, 256> widths;
    widths.fill(750);
    rasterizer.WidthsForNames(names, widths);
    EXPECT_EQ(widths[65], 49); // 102 * 1000 / 2048, integer division
    EXPECT_EQ(widths[66], 750);
    EXPECT_EQ(widths[0], 750); // empty name
}

TEST(SimpleTrueTypeRasterizer, CodesAreUnicodeCharacters)
{
    TTrueTypeBuilder font = MarkFont(4);
    font.AddCmap(
        3, 1, TTrueTypeBuilder::CmapFormat4(std::map<uint16_t, uint16_t>{{0x41, 2}, {0x3042, 3}}));
    TPDFSimpleTrueTypeRasterizer rasterizer;
    ASSERT_TRUE(rasterizer.LoadSystemFontData(font.Build()));
    struct Case
    {
        const char* Name;
        int Glyph;
    };
    const Case cases[] = {{"CID:65", 2}, {"GID:12354", 3}, {"CID:66", -1},
                          {"CID:0", -2}, {"A", -2},        {"GID:", -2}};
    for (const Case& c : cases)
        EXPECT_EQ(DrawnGlyph(rasterizer, c.Name), c.Glyph) << c.Name;
}

TEST(TrueTypeRasterizerRealFont, LiberationSansAndIpaGothic)
{
    const std::filesystem::path liberation =
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"; // fonts-liberation2
    if (std::filesystem::exists(liberation)) {
        TPDFTrueTypeRasterizer2 rasterizer;
        ASSERT_TRUE(rasterizer.LoadSystemFontData(ReadFile(liberation)));
        TPathLog log;
        ASSERT_TRUE(rasterizer.DrawGlyph(log, TPDFMatrix{}, "Aacute", 0, 0));
        int moves = 0;
        for (const std::string& call : log.Calls)
            moves += call[0] == 'm';
        EXPECT_EQ(moves, 3); // A (outer, counter) and the accent
    }
    const std::filesystem::path ipa = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
    if (!std::filesystem::exists(ipa))
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    TPDFSimpleTrueTypeRasterizer japanese;
    ASSERT_TRUE(japanese.LoadSystemFontData(ReadFile(ipa)));
    TPathLog log;
    ASSERT_TRUE(japanese.DrawGlyph(log, TPDFMatrix{}, "CID:12354", 0, 0)); // HIRAGANA A
    EXPECT_GT(log.Calls.size(), 10u);
}
