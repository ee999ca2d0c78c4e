// Type 1 and CFF font programs: the charstring languages, the two containers and the
// rasterizer's caches, on fonts built here; then real fonts from Debian packages against their
// own AFM metrics.

#include "CallLogCanvas.h"
#include "LumoraCFF.h"
#include "LumoraType1.h"
#include "LumoraType1Decoder.h"
#include "LumoraType2Charstring.h"
#include "Type1CffBuilder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

std::span<const uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Paths are compared at 1/1000 of a unit: scaled outlines leave tiny remainders.
struct TPathLog : TCallLog
{
    TPathLog() : TCallLog(true) {}
};

/// The outline as text, one command a line, for comparisons.
std::string Describe(const TGlyphOutline& outline)
{
    std::ostringstream text;
    size_t at = 0;
    const char* names = "MLQCZ";
    for (TGlyphOutline::TCommand c : outline.Commands()) {
        text << names[static_cast<int>(c)];
        for (int i = 0; i < PointCount(c) * 2; ++i)
            text << ' ' << outline.Coordinates()[at++];
        text << '\n';
    }
    return text.str();
}

std::string Type1Glyph(const TType1Font& font, const std::string& name)
{
    TGlyphOutline outline;
    if (!font.BuildGlyph(name, outline))
        return "(none)";
    return Describe(outline);
}

// --- Type 1 ---

/// "A": a box, part of it drawn by subroutine 0.
TType1Builder BoxFont()
{
    TType1Builder font;
    TCharstring subr;
    subr.Num(0).Num(300).Op(5).Op(11); // 0 300 rlineto return
    font.Subrs = {subr.Bytes};
    TCharstring a;
    a.Num(20)
        .Num(500)
        .Op(13) // hsbw
        .Num(30)
        .Num(0)
        .Op(21) // rmoveto
        .Num(400)
        .Op(6) // hlineto
        .Num(0)
        .Op(10) // callsubr 0
        .Num(-400)
        .Op(6) // hlineto
        .Op(9)
        .Op(14); // closepath endchar
    font.Glyphs.push_back({"A", a.Bytes});
    return font;
}

const char* kBoxOutline = "M 50 0\nL 450 0\nL 450 300\nL 50 300\nZ\n";

struct TType1VariantCase
{
    const char* Label;
    const char* RD;
    const char* ND;
    const char* NP;
    TType1Builder::TLayout Layout;
    int LenIV;
};

class Type1Variants : public ::testing::TestWithParam<TType1VariantCase>
{
};

// The procedure names and the file layout change nothing in the glyphs.
TEST_P(Type1Variants, DrawTheSameBox)
{
    const TType1VariantCase& c = GetParam();
    TType1Builder builder = BoxFont();
    builder.RD = c.RD, builder.ND = c.ND, builder.NP = c.NP;
    builder.Layout = c.Layout;
    builder.LenIV = c.LenIV;
    TType1Font font;
    ASSERT_TRUE(font.Load(Bytes(builder.Build())));
    EXPECT_EQ(font.SubrCount(), 1u);
    EXPECT_EQ(Type1Glyph(font, "A"), kBoxOutline);
}

INSTANTIATE_TEST_SUITE_P(
    Type1, Type1Variants,
    ::testing::Values(
        TType1VariantCase{"RdNd", "RD", "ND", "NP", TType1Builder::TLayout::Binary, 4},
        TType1VariantCase{"DashBar", "-|", "|-", "|", TType1Builder::TLayout::Binary, 4},
        TType1VariantCase{"OwnNames", "rd1", "nd1", "np1", TType1Builder::TLayout::Binary, 4},
        TType1VariantCase{"HexEexec", "RD", "ND", "NP", TType1Builder::TLayout::Hex, 4},
        TType1VariantCase{"PfbSegments", "-|", "|-", "|", TType1Builder::TLayout::Pfb, 4},
        TType1VariantCase{"LenIVZero", "RD", "ND", "NP", TType1Builder::TLayout::Binary, 0},
        TType1VariantCase{"Unencrypted", "RD", "ND", "NP", TType1Builder::TLayout::Binary, -1}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(Type1, SeacPlacesTheAccentAtTheBaseSideBearingPlusOffset)
{
    TType1Builder builder = BoxFont();
    TCharstring acute; // side bearing 30; a triangle starting 10 units right of it
    acute.Num(30)
        .Num(300)
        .Op(13)
        .Num(10)
        .Num(0)
        .Op(21)
        .Num(50)
        .Op(6)
        .Num(-25)
        .Num(40)
        .Op(5)
        .Op(9)
        .Op(14);
    builder.Glyphs.push_back({"acute", acute.Bytes});
    TCharstring aacute; // asb 30, adx 150, ady 250, base 65 (A), accent 194 (acute)
    aacute.Num(20).Num(500).Op(13).Num(30).Num(150).Num(250).Num(65).Num(194).Esc(6);
    builder.Glyphs.push_back({"Aacute", aacute.Bytes});
    TType1Font font;
    ASSERT_TRUE(font.Load(Bytes(builder.Build())));
    TGlyphOutline outline;
    ASSERT_TRUE(font.BuildGlyph("Aacute", outline));
    // The base as it is; the accent's side-bearing point at (20 + 150, 250).
    EXPECT_EQ(Describe(outline), std::string(kBoxOutline) + "M 180 250\nL 230 250\nL 205 290\nZ\n");
    EXPECT_EQ(outline.AdvanceX, 500);
}

TEST(Type1, FlexDrawsTwoCurvesAndSetcurrentpointMovesThePoint)
{
    TType1Builder builder;
    TCharstring g;
    g.Num(0).Num(500).Op(13).Num(100).Num(100).Op(21); // start at (100, 100)
    g.Num(0).Num(1).Esc(16);                           // othersubr 1: flex begins
    const int points[7][2] = {{50, 0}, {-40, 0}, {20, 10}, {20, 0}, {20, 0}, {20, -10}, {20, 0}};
    for (const auto& p : points)
        g.Num(p[0]).Num(p[1]).Op(21).Num(0).Num(2).Esc(16);
    g.Num(50).Num(215).Num(100).Num(3).Num(0).Esc(16); // othersubr 0: depth 50, end (215, 100)
    g.Esc(17).Esc(17).Esc(33);                         // pop pop setcurrentpoint
    g.Num(0).Num(50).Op(5).Op(9).Op(14);
    builder.Glyphs.push_back({"f", g.Bytes});
    TType1Font font;
    ASSERT_TRUE(font.Load(Bytes(builder.Build())));
    EXPECT_EQ(Type1Glyph(font, "f"), "M 100 100\n"
                                     "C 110 100 130 110 150 110\n"
                                     "C 170 110 190 100 210 100\n"
                                     "L 215 150\n"
                                     "Z\n");
}

TEST(Type1, HintReplacementCallsTheNamedSubroutine)
{
    TType1Builder builder = BoxFont();
    TCharstring hints; // subroutine 1: hints only
    hints.Num(0).Num(50).Op(1).Op(11);
    builder.Subrs.push_back(hints.Bytes);
    TCharstring g; // 1 1 3 callothersubr pop callsubr, then the box's path
    g.Num(20).Num(500).Op(13).Num(1).Num(1).Num(3).Esc(16).Esc(17).Op(10);
    g.Num(30).Num(0).Op(21).Num(400).Op(6).Num(0).Op(10).Num(-400).Op(6).Op(9).Op(14);
    builder.Glyphs.push_back({"B", g.Bytes});
    TType1Font font;
    ASSERT_TRUE(font.Load(Bytes(builder.Build())));
    EXPECT_EQ(Type1Glyph(font, "B"), kBoxOutline);
}

TEST(Type1, CleartextGivesEncodingAndFontMatrix)
{
    TType1Builder builder = BoxFont();
    builder.FontMatrix = "[0.0005 0 0 0.0005 0 0]";
    builder.Encoding = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                       "dup 65 /A put\ndup 66 /Bee put\nreadonly def\n";
    TType1Font font;
    ASSERT_TRUE(font.Load(Bytes(builder.Build())));
    EXPECT_EQ(font.Encoding()[65], "A");
    EXPECT_EQ(font.Encoding()[66], "Bee");
    EXPECT_EQ(font.Encoding()[67], ".notdef");
    EXPECT_DOUBLE_EQ(font.FontMatrix()[0], 0.0005);
    EXPECT_EQ(font.FontBBox()[3], 900);

    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadType1Program(builder.Build()));
    EXPECT_DOUBLE_EQ(decoder.UnitScale(), 0.5);
}

TEST(Type1, StandardEncodingByDefault)
{
    TType1Font font;
    ASSERT_TRUE(font.Load(Bytes(BoxFont().Build())));
    EXPECT_EQ(font.Encoding()[65], "A");
    EXPECT_EQ(font.Encoding()[39], "quoteright");
    EXPECT_EQ(font.Encoding()[225], "AE");
    EXPECT_EQ(font.Encoding()[128], "");
}

// A cleartext length that points past "eexec" and its end of line is trusted even when the
// first encrypted byte looks like a blank; a wrong one is ignored.
TEST(Type1, AnnouncedCleartextLengthIsAHintOnly)
{
    const std::string program = BoxFont().Build();
    const size_t clear = BoxFont().Cleartext().size();
    for (int64_t length1 : {int64_t(clear), int64_t(0), int64_t(7), int64_t(clear + 100)}) {
        TType1Font font;
        ASSERT_TRUE(font.Load(Bytes(program), length1)) << length1;
        EXPECT_EQ(Type1Glyph(font, "A"), kBoxOutline) << length1;
    }
}

struct THostileCase
{
    const char* Label;
    std::string Charstring;
    std::vector<std::string> Subrs;
};

// Hostile Type 1 charstrings end the glyph; they never hang or crash.
TEST(Type1, HostileCharstringsEndTheGlyph)
{
    TCharstring self; // subroutine 0 calls itself
    self.Num(0).Num(0).Op(5).Num(0).Op(10);
    TCharstring calls;
    calls.Num(0).Num(500).Op(13).Num(0).Op(10).Op(14);
    TCharstring flood;
    for (int i = 0; i < 5000; ++i)
        flood.Num(1);
    flood.Op(8).Op(14);
    TCharstring others; // othersubr with a huge argument count, pop from an empty stack, div 0
    others.Num(1).Num(100000).Num(3).Esc(16).Esc(17).Esc(17).Num(5).Num(0).Esc(12).Op(14);
    TCharstring truncated;
    truncated.Num(0).Num(500).Op(13).Raw(255).Raw(1);
    TCharstring flexAlone; // othersubr 0 without a flex sequence, then an unknown escape
    flexAlone.Num(1).Num(2).Num(3).Num(3).Num(0).Esc(16).Esc(99).Raw(12);

    const std::vector<THostileCase> cases = {
        {"SelfRecursiveSubr", calls.Bytes, {self.Bytes}},
        {"OperandFlood", flood.Bytes, {}},
        {"OtherSubrs", others.Bytes, {}},
        {"TruncatedNumber", truncated.Bytes, {}},
        {"FlexEndAlone", flexAlone.Bytes, {}},
        {"CallsMissingSubr", calls.Bytes, {}},
    };
    for (const THostileCase& c : cases) {
        TType1Builder builder;
        builder.Subrs = c.Subrs;
        builder.Glyphs.push_back({"x", c.Charstring});
        TType1Font font;
        ASSERT_TRUE(font.Load(Bytes(builder.Build()))) << c.Label;
        TGlyphOutline outline;
        EXPECT_TRUE(font.BuildGlyph("x", outline)) << c.Label;
        EXPECT_LE(outline.Commands().size(), kMaxCharstringPathSegments * 2 + 2) << c.Label;
    }
}

// --- Type 2 and CFF ---

TCffBuilder::TGlyph Notdef()
{
    TCharstring cs;
    cs.Op(14);
    return {".notdef", 0, cs.Bytes};
}

std::string CffGlyph(const TCFFFont& font, const std::string& name, double* advance = nullptr)
{
    TGlyphOutline outline;
    const int32_t index = font.FindGlyph(name);
    if (index < 0 || !font.BuildGlyph(index, outline))
        return "(none)";
    if (advance)
        *advance = outline.AdvanceX;
    return Describe(outline);
}

struct TWidthCase
{
    const char* Label;
    std::string Charstring;
    double Advance;
    const char* Outline;
};

// The width rule: an extra first operand of the first stack-clearing operator is the width,
// added to nominalWidthX; without one the width is defaultWidthX.
TEST(Cff, WidthRule)
{
    const auto cs = [] { return TCharstring(); };
    const std::vector<TWidthCase> cases = {
        {"OddHstem",
         cs().Num(40).Num(10).Num(20).Op(1).Num(5).Num(6).Op(21).Num(7).Op(6).Op(14).Bytes, 140,
         "M 5 6\nL 12 6\nZ\n"},
        {"OddHstemhmThenHintmask",
         cs().Num(40)
             .Num(10)
             .Num(20)
             .Op(18)
             .Op(19)
             .Raw(0x80)
             .Num(5)
             .Num(6)
             .Op(21)
             .Num(7)
             .Op(6)
             .Op(14)
             .Bytes,
         140, "M 5 6\nL 12 6\nZ\n"},
        {"RmovetoThree", cs().Num(-30).Num(5).Num(6).Op(21).Num(7).Op(6).Op(14).Bytes, 70,
         "M 5 6\nL 12 6\nZ\n"},
        {"HmovetoTwo", cs().Num(12).Num(5).Op(22).Num(7).Op(7).Op(14).Bytes, 112,
         "M 5 0\nL 5 7\nZ\n"},
        {"VmovetoTwo", cs().Num(12).Num(5).Op(4).Num(7).Op(6).Op(14).Bytes, 112,
         "M 0 5\nL 7 5\nZ\n"},
        {"EndcharOne", cs().Num(3).Op(14).Bytes, 103, ""},
        {"NoWidth", cs().Num(5).Num(6).Op(21).Num(7).Op(6).Op(14).Bytes, 555, "M 5 6\nL 12 6\nZ\n"},
        {"EvenHstem", cs().Num(10).Num(20).Op(1).Num(5).Num(6).Op(21).Num(7).Op(6).Op(14).Bytes,
         555, "M 5 6\nL 12 6\nZ\n"},
    };
    for (const TWidthCase& c : cases) {
        TCffBuilder builder;
        builder.DefaultWidthX = 555;
        builder.NominalWidthX = 100;
        builder.Glyphs = {Notdef(), {"g", 0, c.Charstring}};
        TCFFFont font;
        ASSERT_TRUE(font.Load(Bytes(builder.Build()))) << c.Label;
        double advance = -1;
        EXPECT_EQ(CffGlyph(font, "g", &advance), c.Outline) << c.Label;
        EXPECT_EQ(advance, c.Advance) << c.Label;
    }
}

struct TBiasCase
{
    size_t Count;
    int32_t Operand;
    bool Drawn;
};

class CffSubrBias : public ::testing::TestWithParam<TBiasCase>
{
};

// Subroutine 0 is reached with the operand minus the bias of the subroutine count.
TEST_P(CffSubrBias, LocalAndGlobal)
{
    const TBiasCase& c = GetParam();
    TCharstring first;
    first.Num(0).Num(0).Op(21).Num(100).Num(100).Op(5).Op(11);
    std::vector<std::string> subrs(c.Count, std::string(1, '\x0b'));
    subrs[0] = first.Bytes;
    for (int call : {10, 29}) { // callsubr, callgsubr
        TCffBuilder builder;
        (call == 10 ? builder.LocalSubrs : builder.GlobalSubrs) = subrs;
        TCharstring g;
        g.Int16(c.Operand).Op(call).Op(14);
        builder.Glyphs = {Notdef(), {"g", 0, g.Bytes}};
        TCFFFont font;
        ASSERT_TRUE(font.Load(Bytes(builder.Build())));
        EXPECT_EQ(call == 10 ? font.LocalSubrCount() : font.GlobalSubrCount(), c.Count);
        EXPECT_EQ(CffGlyph(font, "g"), c.Drawn ? "M 0 0\nL 100 100\nZ\n" : "") << call;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cff, CffSubrBias,
    ::testing::Values(TBiasCase{1239, -107, true}, TBiasCase{1239, -1131, false},
                      TBiasCase{1240, -1131, true}, TBiasCase{1240, -107, false},
                      TBiasCase{33899, -1131, true}, TBiasCase{33900, -32768, true},
                      TBiasCase{33900, -1131, false}));

struct TPathCase
{
    const char* Label;
    std::string Charstring;
    const char* Outline;
};

// Every path operator, with the operand forms the Type 2 format allows.
TEST(Cff, PathOperators)
{
    const auto cs = [] { return TCharstring().Num(0).Num(0).Op(21); };
    const std::vector<TPathCase> cases = {
        {"Rlineto", cs().Num(10).Num(0).Num(0).Num(10).Op(5).Op(14).Bytes,
         "M 0 0\nL 10 0\nL 10 10\nZ\n"},
        {"HlinetoOdd", cs().Num(10).Num(20).Num(30).Op(6).Op(14).Bytes,
         "M 0 0\nL 10 0\nL 10 20\nL 40 20\nZ\n"},
        {"Vlineto", cs().Num(10).Num(20).Op(7).Op(14).Bytes, "M 0 0\nL 0 10\nL 20 10\nZ\n"},
        {"Rrcurveto", cs().Num(1).Num(2).Num(3).Num(4).Num(5).Num(6).Op(8).Op(14).Bytes,
         "M 0 0\nC 1 2 4 6 9 12\nZ\n"},
        {"HhcurvetoOdd", cs().Num(7).Num(1).Num(2).Num(3).Num(4).Op(27).Op(14).Bytes,
         "M 0 0\nC 1 7 3 10 7 10\nZ\n"},
        {"VvcurvetoOdd", cs().Num(7).Num(1).Num(2).Num(3).Num(4).Op(26).Op(14).Bytes,
         "M 0 0\nC 7 1 9 4 9 8\nZ\n"},
        {"HvcurvetoFive", cs().Num(1).Num(2).Num(3).Num(4).Num(5).Op(31).Op(14).Bytes,
         "M 0 0\nC 1 0 3 3 8 7\nZ\n"},
        {"VhcurvetoEight",
         cs().Num(1).Num(2).Num(3).Num(4).Num(5).Num(6).Num(7).Num(8).Op(30).Op(14).Bytes,
         "M 0 0\nC 0 1 2 4 6 4\nC 11 4 17 11 17 19\nZ\n"},
        {"Rcurveline",
         cs().Num(1).Num(2).Num(3).Num(4).Num(5).Num(6).Num(7).Num(8).Op(24).Op(14).Bytes,
         "M 0 0\nC 1 2 4 6 9 12\nL 16 20\nZ\n"},
        {"Rlinecurve",
         cs().Num(7).Num(8).Num(1).Num(2).Num(3).Num(4).Num(5).Num(6).Op(25).Op(14).Bytes,
         "M 0 0\nL 7 8\nC 8 10 11 14 16 20\nZ\n"},
        {"Flex",
         cs().Num(1)
             .Num(2)
             .Num(3)
             .Num(4)
             .Num(5)
             .Num(6)
             .Num(7)
             .Num(8)
             .Num(9)
             .Num(10)
             .Num(11)
             .Num(12)
             .Num(50)
             .Esc(35)
             .Op(14)
             .Bytes,
         "M 0 0\nC 1 2 4 6 9 12\nC 16 20 25 30 36 42\nZ\n"},
        {"HflexReturnsToStartHeight",
         cs().Num(10).Num(10).Num(5).Num(10).Num(10).Num(10).Num(10).Esc(34).Op(14).Bytes,
         "M 0 0\nC 10 0 20 5 30 5\nC 40 5 50 0 60 0\nZ\n"},
        {"Hflex1ReturnsToStartHeight",
         cs().Num(10)
             .Num(1)
             .Num(10)
             .Num(2)
             .Num(10)
             .Num(10)
             .Num(10)
             .Num(-1)
             .Num(10)
             .Esc(36)
             .Op(14)
             .Bytes,
         "M 0 0\nC 10 1 20 3 30 3\nC 40 3 50 2 60 0\nZ\n"},
        {"Flex1Horizontal",
         cs().Num(10)
             .Num(1)
             .Num(10)
             .Num(1)
             .Num(10)
             .Num(0)
             .Num(10)
             .Num(0)
             .Num(10)
             .Num(-1)
             .Num(10)
             .Esc(37)
             .Op(14)
             .Bytes,
         "M 0 0\nC 10 1 20 2 30 2\nC 40 2 50 1 60 0\nZ\n"},
        {"Flex1Vertical",
         cs().Num(1)
             .Num(10)
             .Num(1)
             .Num(10)
             .Num(0)
             .Num(10)
             .Num(0)
             .Num(10)
             .Num(-1)
             .Num(10)
             .Num(10)
             .Esc(37)
             .Op(14)
             .Bytes,
         "M 0 0\nC 1 10 2 20 2 30\nC 2 40 1 50 0 60\nZ\n"},
        {"MovetoClosesTheContour", cs().Num(10).Op(6).Num(50).Op(22).Num(10).Op(7).Op(14).Bytes,
         "M 0 0\nL 10 0\nZ\nM 60 0\nL 60 10\nZ\n"},
        {"Arithmetic", // (3 + 4) * 2 - 1 = 13, 13 / 2, put and get, then 3 1 roll, drop, exch, drop
         cs().Num(3)
             .Num(4)
             .Esc(10)
             .Num(2)
             .Esc(24)
             .Num(1)
             .Esc(11)
             .Num(2)
             .Esc(12)
             .Num(0)
             .Esc(20)
             .Num(0)
             .Esc(21)
             .Num(1)
             .Num(2)
             .Num(3)
             .Num(3)
             .Num(1)
             .Esc(30)
             .Esc(18)
             .Esc(28)
             .Esc(18)
             .Op(5)
             .Op(14)
             .Bytes,
         "M 0 0\nL 6.5 1\nZ\n"},
        {"Ifelse", cs().Num(5).Num(9).Num(1).Num(2).Esc(22).Num(0).Op(5).Op(14).Bytes,
         "M 0 0\nL 5 0\nZ\n"},
    };
    for (const TPathCase& c : cases) {
        TCffBuilder builder;
        builder.Glyphs = {Notdef(), {"g", 0, c.Charstring}};
        TCFFFont font;
        ASSERT_TRUE(font.Load(Bytes(builder.Build()))) << c.Label;
        EXPECT_EQ(CffGlyph(font, "g"), c.Outline) << c.Label;
    }
}

TEST(Cff, EndcharSeacComposesStandardEncodingGlyphs)
{
    TCharstring a, acute, aacute;
    a.Num(0).Num(0).Op(21).Num(100).Op(6).Op(14);
    acute.Num(0).Num(0).Op(21).Num(20).Op(7).Op(14);
    aacute.Num(30).Num(200).Num(65).Num(194).Op(14);
    TCffBuilder builder;
    builder.Glyphs = {
        Notdef(), {"A", 0, a.Bytes}, {"acute", 0, acute.Bytes}, {"Aacute", 0, aacute.Bytes}};
    TCFFFont font;
    ASSERT_TRUE(font.Load(Bytes(builder.Build())));
    EXPECT_EQ(CffGlyph(font, "Aacute"), "M 0 0\nL 100 0\nZ\nM 30 200\nL 30 220\nZ\n");
    EXPECT_EQ(font.Encoding()[65], "A");
}

struct TEncodingCase
{
    const char* Label;
    std::string Data;
    std::vector<std::pair<int, const char*>> Codes;
};

// Custom encodings: format 0 (a code per glyph), format 1 (ranges) and supplements (further
// codes for glyphs named by SID); unlisted codes are .notdef.
TEST(Cff, CustomEncodings)
{
    const std::vector<TEncodingCase> cases = {
        {"Format0",
         std::string("\x00\x03\x41\x42\x61", 5),
         {{0x41, "alpha"}, {0x42, "beta"}, {0x61, "gamma"}, {0x43, ".notdef"}}},
        {"Format1",
         std::string("\x01\x02\x30\x01\x7a\x00", 6),
         {{0x30, "alpha"}, {0x31, "beta"}, {0x7a, "gamma"}, {0x32, ".notdef"}}},
        {"Format0WithSupplement",
         std::string("\x80\x01\x41\x01\x20\x01\x88", 7),
         {{0x41, "alpha"}, {0x20, "beta"}, {0x42, ".notdef"}}},
    };
    for (const TEncodingCase& c : cases) {
        TCffBuilder builder;
        builder.Glyphs = {
            Notdef(), {"alpha", 0, "\x0e"}, {"beta", 0, "\x0e"}, {"gamma", 0, "\x0e"}};
        builder.EncodingData = c.Data;
        TCFFFont font;
        ASSERT_TRUE(font.Load(Bytes(builder.Build()))) << c.Label;
        for (const auto& [code, name] : c.Codes)
            EXPECT_EQ(font.Encoding()[code], name) << c.Label << " code " << code;
    }
}

struct TPredefinedCase
{
    const char* Label;
    int Charset;
    int Encoding;
    std::vector<const char*> Names; // of glyphs 0 to 3
    std::vector<std::pair<int, const char*>> Codes;
};

// Predefined charsets (offsets 0 to 2) and encodings (0 Standard, 1 Expert) name the glyphs
// without any data in the font; Expert fonts otherwise lose every glyph name.
TEST(Cff, PredefinedCharsetsAndEncodings)
{
    const std::vector<TPredefinedCase> cases = {
        {"ISOAdobe", 0, 0, {".notdef", "space", "exclam", "quotedbl"}, {{0x21, "exclam"}}},
        {"Expert",
         1,
         1,
         {".notdef", "space", "exclamsmall", "Hungarumlautsmall"},
         {{0x20, "space"},
          {0x21, "exclamsmall"},
          {0x24, "dollaroldstyle"},
          {0x2c, "comma"},
          {0x61, "Asmall"},
          {0xbc, "onequarter"},
          {0xff, "Ydieresissmall"},
          {0x23, ""},
          {0x40, ""}}},
        {"ExpertSubset",
         2,
         0,
         {".notdef", "space", "dollaroldstyle", "dollarsuperior"},
         {{0x41, "A"}}},
    };
    for (const TPredefinedCase& c : cases) {
        TCffBuilder builder;
        builder.Glyphs = {Notdef(), {"", 0, "\x0e"}, {"", 0, "\x0e"}, {"", 0, "\x0e"}};
        builder.PredefinedCharset = c.Charset;
        builder.PredefinedEncoding = c.Encoding;
        TCFFFont font;
        ASSERT_TRUE(font.Load(Bytes(builder.Build()))) << c.Label;
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(font.GlyphName(g), c.Names[size_t(g)]) << c.Label << " glyph " << g;
        EXPECT_EQ(font.FindGlyph(c.Names[3]), 3) << c.Label;
        for (const auto& [code, name] : c.Codes)
            EXPECT_EQ(font.Encoding()[code], name) << c.Label << " code " << code;
    }
}

TEST(Cff, CidKeyedGidNamesFindTheirCid)
{
    TCharstring five, nine;
    five.Num(0).Num(0).Op(21).Num(5).Op(6).Op(14);
    nine.Num(0).Num(0).Op(21).Num(9).Op(6).Op(14);
    TCffBuilder builder;
    builder.CidKeyed = true;
    builder.Glyphs = {Notdef(), {"", 5, five.Bytes}, {"", 9, nine.Bytes}};
    TCFFFont font;
    ASSERT_TRUE(font.Load(Bytes(builder.Build())));
    EXPECT_TRUE(font.IsCIDKeyed());
    EXPECT_EQ(font.GlyphName(1), "CID:5");
    EXPECT_EQ(font.FindGlyph("GID:5"), 1);
    EXPECT_EQ(font.FindGlyph("CID:9"), 2);
    EXPECT_EQ(font.FindGlyph("GID:1"), -1); // no glyph has CID 1
    EXPECT_EQ(CffGlyph(font, "GID:5"), "M 0 0\nL 5 0\nZ\n");

    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCffData(builder.Build()));
    TPathLog log;
    EXPECT_TRUE(decoder.DrawGlyph(log, TPDFMatrix{}, "GID:9", 0, 0));
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"m 0 0", "l 9 0", "h"}));
    EXPECT_FALSE(decoder.DrawGlyph(log, TPDFMatrix{}, "GID:2", 0, 0));
}

TEST(Cff, NameKeyedFontTakesGidAsGlyphIndex)
{
    TCharstring g;
    g.Num(0).Num(0).Op(21).Num(5).Op(6).Op(14);
    TCffBuilder builder;
    builder.Glyphs = {Notdef(), {"alpha", 0, g.Bytes}};
    TCFFFont font;
    ASSERT_TRUE(font.Load(Bytes(builder.Build())));
    EXPECT_EQ(font.FindGlyph("alpha"), 1);
    EXPECT_EQ(font.FindGlyph("GID:1"), 1);
    EXPECT_EQ(font.FindGlyph("GID:2"), -1);
    EXPECT_EQ(font.FindGlyph("beta"), -1);
}

TEST(Cff, FontMatrixGivesTheUnitScale)
{
    TCharstring g;
    g.Num(0).Num(0).Op(21).Num(100).Op(6).Op(14);
    TCffBuilder builder;
    builder.FontMatrix = TCffBuilder::DictReal("0.0005") + TCffBuilder::DictReal("0") +
                         TCffBuilder::DictReal("0") + TCffBuilder::DictReal("0.0005") +
                         TCffBuilder::DictReal("0") + TCffBuilder::DictReal("0");
    builder.Glyphs = {Notdef(), {"g", 0, g.Bytes}};
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCffData(builder.Build()));
    EXPECT_DOUBLE_EQ(decoder.UnitScale(), 0.5);
    TPathLog log;
    EXPECT_TRUE(decoder.DrawGlyph(log, TPDFMatrix{}, "g", 0, 0));
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"m 0 0", "l 50 0", "h"}));
}

TEST(Cff, OpenTypeWrapperIsRead)
{
    TCharstring g;
    g.Num(0).Num(0).Op(21).Num(100).Op(6).Op(14);
    TCffBuilder builder;
    builder.Glyphs = {Notdef(), {"g", 0, g.Bytes}};
    const std::string cff = builder.Build();
    std::string otf("OTTO\x00\x01\x00\x10\x00\x00\x00\x00", 12);
    const uint32_t offset = 12 + 16;
    otf += std::string("CFF \0\0\0\0", 8);
    for (uint32_t v : {offset, static_cast<uint32_t>(cff.size())})
        for (int shift = 24; shift >= 0; shift -= 8)
            otf.push_back(static_cast<char>((v >> shift) & 0xFF));
    otf += cff;
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadFontData(otf));
    TPathLog log;
    EXPECT_TRUE(decoder.DrawGlyph(log, TPDFMatrix{}, "g", 0, 0));
    EXPECT_EQ(log.Calls.size(), 3u);
    EXPECT_FALSE(TPDFType1Decoder().LoadCffData(otf.substr(0, 20)));
}

TEST(Cff, HostileCharstringsEndTheGlyph)
{
    const auto cs = [] { return TCharstring(); };
    std::vector<std::pair<const char*, std::string>> cases = {
        {"SelfRecursiveSubr", cs().Num(-107).Op(10).Bytes},
        {"RollHuge", cs().Num(1).Num(2).Num(30000).Int16(32000).Esc(30).Op(14).Bytes},
        // Found by fuzzing: a count between 0 and 1 made the roll amount NaN.
        {"RollFractionalCount", cs().Num(1).Num(2).Fixed(0.5).Num(1).Esc(30).Op(5).Op(14).Bytes},
        {"IndexNegative", cs().Num(1).Num(-5).Esc(29).Num(3).Esc(29).Op(5).Op(14).Bytes},
        {"TruncatedFixed", cs().Raw(255).Raw(0).Bytes},
        {"TruncatedEscape", cs().Raw(12).Bytes},
        {"HintmaskAtEnd", cs().Num(1).Num(2).Op(1).Op(19).Bytes},
        {"GetPutOutOfRange",
         cs().Num(1).Num(99).Esc(20).Num(-1).Esc(21).Num(40).Esc(21).Op(14).Bytes},
        {"SqrtDivNegative", cs().Num(-4).Esc(26).Num(1).Num(0).Esc(12).Op(5).Op(14).Bytes},
    };
    std::string flood;
    for (int i = 0; i < 3000; ++i)
        flood += cs().Num(1).Bytes;
    cases.push_back({"OperandFlood", flood + cs().Op(8).Op(14).Bytes});
    for (const auto& [label, charstring] : cases) {
        TCffBuilder builder;
        builder.LocalSubrs = {cs().Num(-107).Op(10).Bytes}; // calls itself
        builder.Glyphs = {Notdef(), {"g", 0, charstring}};
        TCFFFont font;
        ASSERT_TRUE(font.Load(Bytes(builder.Build()))) << label;
        TGlyphOutline outline;
        EXPECT_TRUE(font.BuildGlyph(1, outline)) << label;
    }
}

TEST(Cff, TruncatedFontsLoadWhatTheyHave)
{
    TCharstring g;
    g.Num(0).Num(0).Op(21).Num(100).Op(6).Op(14);
    TCffBuilder builder;
    builder.Glyphs = {Notdef(), {"g", 0, g.Bytes}};
    const std::string cff = builder.Build();
    for (size_t n = 0; n < cff.size(); ++n) {
        TCFFFont font;
        font.Load(Bytes(cff.substr(0, n)));
        TGlyphOutline outline;
        for (int32_t i = 0; i < static_cast<int32_t>(font.GlyphCount()); ++i)
            font.BuildGlyph(i, outline);
    }
}

// --- The rasterizer ---

TEST(Type1Decoder, TwoDrawsInterpretTheGlyphOnce)
{
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadType1Program(BoxFont().Build()));
    TPathLog first, second;
    const TPDFMatrix matrix{0.01, 0, 0, -0.01, 10, 20};
    EXPECT_TRUE(decoder.DrawGlyph(first, matrix, "A", 0, 0));
    EXPECT_TRUE(decoder.DrawGlyph(second, matrix, "A", 0, 0));
    EXPECT_EQ(decoder.InterpretationCount(), 1);
    EXPECT_EQ(first.Calls, second.Calls);
    EXPECT_EQ(first.Calls.front(), "m 10.5 20");
    EXPECT_FALSE(decoder.DrawGlyph(first, matrix, "missing", 0, 0));
    EXPECT_FALSE(decoder.DrawGlyph(first, matrix, "missing", 0, 0));
    double advance = 0;
    EXPECT_TRUE(decoder.GlyphAdvance("A", advance));
    EXPECT_EQ(advance, 500);
    EXPECT_EQ(decoder.InterpretationCount(), 1);
}

TEST(Type1Decoder, PlacementAddsXAndRiseBeforeTheMatrix)
{
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadType1Program(BoxFont().Build()));
    TPathLog log;
    EXPECT_TRUE(decoder.DrawGlyph(log, TPDFMatrix{2, 0, 0, 2, 0, 0}, "A", 100, 1000));
    EXPECT_EQ(log.Calls.front(), "m 2100 200"); // (50 + 1000, 0 + 100) x 2
}

TEST(Type1Decoder, EmptyDecoderDrawsNothing)
{
    TPDFType1Decoder decoder;
    EXPECT_FALSE(decoder.LoadType1Program("not a font"));
    EXPECT_FALSE(decoder.LoadCffData(std::string("\x01\x00\x04\x04", 4)));
    EXPECT_FALSE(decoder.Loaded());
    TPathLog log;
    EXPECT_FALSE(decoder.DrawGlyph(log, TPDFMatrix{}, "A", 0, 0));
    EXPECT_TRUE(log.Calls.empty());
    EXPECT_EQ(decoder.UnitScale(), 1.0);
}

// --- Real fonts: outlines against the fonts' own AFM bounding boxes ---

struct TAfmGlyph
{
    std::string Name;
    double Box[4];
};

std::vector<TAfmGlyph> ReadAfm(const std::filesystem::path& path)
{
    std::vector<TAfmGlyph> glyphs;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) != 0)
            continue;
        TAfmGlyph g{};
        const size_t n = line.find("; N ");
        const size_t b = line.find("; B ");
        if (n == std::string::npos || b == std::string::npos)
            continue;
        std::istringstream name(line.substr(n + 4));
        name >> g.Name;
        std::istringstream box(line.substr(b + 4));
        box >> g.Box[0] >> g.Box[1] >> g.Box[2] >> g.Box[3];
        glyphs.push_back(g);
    }
    return glyphs;
}

/// The exact bounding box of the outline: end points and the extremes of each cubic.
bool OutlineBox(const TGlyphOutline& outline, double box[4])
{
    bool any = false;
    const auto add = [&](double x, double y) {
        if (!any) {
            box[0] = box[2] = x, box[1] = box[3] = y;
            any = true;
        }
        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
    };
    const std::vector<double>& p = outline.Coordinates();
    size_t at = 0;
    double cx = 0, cy = 0;
    for (TGlyphOutline::TCommand c : outline.Commands()) {
        const double* v = p.data() + at;
        at += static_cast<size_t>(PointCount(c)) * 2;
        if (c == TGlyphOutline::TCommand::Move) {
            cx = v[0], cy = v[1];
        } else if (c == TGlyphOutline::TCommand::Line) {
            add(cx, cy);
            cx = v[0], cy = v[1];
            add(cx, cy);
        } else if (c == TGlyphOutline::TCommand::Cubic) {
            add(cx, cy);
            for (int i = 0; i <= 64; ++i) { // dense sampling: well under 0.1 unit of error
                const double t = i / 64.0, u = 1 - t;
                add(u * u * u * cx + 3 * u * u * t * v[0] + 3 * u * t * t * v[2] + t * t * t * v[4],
                    u * u * u * cy + 3 * u * u * t * v[1] + 3 * u * t * t * v[3] +
                        t * t * t * v[5]);
            }
            cx = v[4], cy = v[5];
        }
    }
    return any;
}

struct TRealFont
{
    const char* Program;
    const char* Afm;
    int GlyphsOffInAfm; // glyphs whose AFM box lags the outline (fontTools measures the same)
};

class RealFonts : public ::testing::TestWithParam<TRealFont>
{
  protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(GetParam().Program) ||
            !std::filesystem::exists(GetParam().Afm))
            GTEST_SKIP() << GetParam().Program << " not installed";
        std::ifstream in(GetParam().Program, std::ios::binary);
        m_data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        m_isCff = m_cff.Load(Bytes(m_data));
        if (!m_isCff) {
            ASSERT_TRUE(m_type1.Load(Bytes(m_data)));
        }
        ASSERT_TRUE(m_decoder.LoadFontData(m_data));
    }

    /// The glyph's box in thousandths of the em; false for a glyph without outline.
    bool Box(const std::string& name, double box[4])
    {
        TGlyphOutline outline;
        const bool found = m_isCff ? m_cff.BuildGlyph(m_cff.FindGlyph(name), outline)
                                   : m_type1.BuildGlyph(name, outline);
        EXPECT_TRUE(found) << name;
        if (!OutlineBox(outline, box))
            return false;
        for (int i = 0; i < 4; ++i)
            box[i] *= m_decoder.UnitScale();
        return true;
    }

    std::string m_data;
    bool m_isCff = false;
    TType1Font m_type1;
    TCFFFont m_cff;
    TPDFType1Decoder m_decoder;
};

// Every glyph the AFM lists draws within one unit (one pixel at 1000 units per em) of the
// AFM's bounding box, but for the few glyphs whose AFM box is known to lag the outline.
TEST_P(RealFonts, GlyphBoxesMatchTheAfm)
{
    int checked = 0, off = 0;
    for (const TAfmGlyph& g : ReadAfm(GetParam().Afm)) {
        double box[4] = {0, 0, 0, 0};
        if (!Box(g.Name, box)) {
            EXPECT_EQ(g.Box[0], g.Box[2]) << g.Name; // an empty glyph has an empty box
            continue;
        }
        ++checked;
        for (int i = 0; i < 4; ++i) {
            if (std::fabs(box[i] - g.Box[i]) > 1.0) {
                ++off;
                break;
            }
        }
    }
    EXPECT_GT(checked, 200);
    EXPECT_LE(off, GetParam().GlyphsOffInAfm);
}

// Every glyph of the font matches the box of fontTools' BoundsPen within half a unit. Skips
// when Python's fontTools is not installed.
TEST_P(RealFonts, GlyphBoxesMatchFontTools)
{
    const std::string command = "/usr/bin/python3 fonttools_bounds.py '" +
                                std::string(GetParam().Program) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    if (pclose(pipe) != 0 || text.empty())
        GTEST_SKIP() << "fontTools not available";
    std::istringstream lines(text);
    std::string name;
    double reference[4];
    int checked = 0;
    while (lines >> name >> reference[0] >> reference[1] >> reference[2] >> reference[3]) {
        double box[4] = {0, 0, 0, 0};
        if (!Box(name, box))
            continue; // fontTools counts a lone moveto as a box; no outline here either way
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(box[i], reference[i], 0.5) << name << " edge " << i;
        ++checked;
    }
    EXPECT_GT(checked, 200);
}

// URW base35 (fonts-urw-base35): the Type 1 and the OpenType-CFF cut share the .afm; the TeX
// Gyre Termes Type 1 font (tex-gyre) comes as PFB.
INSTANTIATE_TEST_SUITE_P(
    Fonts, RealFonts,
    ::testing::Values(TRealFont{"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1",
                                "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm", 31},
                      TRealFont{"/usr/share/fonts/type1/urw-base35/NimbusRoman-Italic.t1",
                                "/usr/share/fonts/type1/urw-base35/NimbusRoman-Italic.afm", 17},
                      TRealFont{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                                "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm", 31},
                      TRealFont{"/usr/share/fonts/opentype/urw-base35/C059-Bold.otf",
                                "/usr/share/fonts/type1/urw-base35/C059-Bold.afm", 5},
                      TRealFont{"/usr/share/texmf/fonts/type1/public/tex-gyre/qtmr.pfb",
                                "/usr/share/texmf/fonts/afm/public/tex-gyre/qtmr.afm", 0}));

} // namespace
