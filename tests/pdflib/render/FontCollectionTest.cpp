/*
 * Checks how a font collection turns PDF font dictionaries into per-font records (widths, glyph
 * names, Unicode text, CID maps and an optional rasterizer), along with the system-font chooser,
 * the standard-font lookup and the glyph painting helpers. The fixture parses dictionaries into
 * one structure, registers numbered objects in a map that the structure's resolver reads, and
 * loads fonts through the collection. Each test then inspects the collection's current record. A
 * font must be loaded before Current() is read. Setting Rendering before a load makes the
 * collection build a rasterizer, and the rendering tests skip when no suitable system face is
 * installed.
 */
#include "LumoraFontCollection.h"
#include "LumoraFontRasterizer.h"
#include "LumoraGenericCanvas.h"
#include "LumoraPicasso.h"
#include "LumoraStructure.h"
#include "SystemFonts.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace lumora {
namespace {

// Owns the structure that parses test objects, the map of numbered objects that its references
// resolve to, and the collection under test.
class FontCollectionTest : public ::testing::Test
{
  protected:
    FontCollectionTest()
    {
        // References resolve by object number alone and ignore the generation. An unregistered
        // number yields null, which is how a missing font reference is produced.
        m_structure.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
            const auto found = m_objects.find(number);
            return found == m_objects.end() ? nullptr : found->second;
        };
    }

    TPDFDictionary* Dict(const std::string& text)
    {
        // Keeps the parsed object only when it is a dictionary. A failed parse is reported with
        // its source text and returns null.
        TPDFDictionary* dictionary = AsKind<TPDFDictionary>(m_structure.ParseObject(text));
        EXPECT_NE(dictionary, nullptr) << text;
        return dictionary;
    }

    // Wraps raw bytes as a stream object, used here for CMaps, CIDToGIDMaps and font programs.
    TPDFStream* Stream(const std::string& data) { return m_structure.NewStream(data, false); }

    /// Loads a direct font dictionary and returns the current record.
    const TPDFFontCollectionData& Load(TPDFDictionary* font)
    {
        // The returned reference is the collection's current record after selecting this
        // dictionary, so each Load moves what Current() shows.
        EXPECT_TRUE(m_fonts.SelectFontDictionary(font));
        EXPECT_NE(m_fonts.Current(), nullptr);
        return *m_fonts.Current();
    }

    TPDFStructure m_structure;
    std::map<int32_t, TPDFObject*> m_objects;
    TPDFFontCollection m_fonts;
};

// Builds a minimal CMap around one codespace range and a mapping body. The width of the range
// bounds, such as <00> <FF> against <0000> <FFFF>, decides how many bytes each code takes.
std::string ToUnicodeCMap(const std::string& space, const std::string& body)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "1 begincodespacerange " +
           space + " endcodespacerange\n" + body + "\nendcmap end end\n";
}

TEST_F(FontCollectionTest, StandardFontWithoutDescriptorGetsPublishedWidths)
{
    // With no descriptor or width array, widths, glyph names, ascent and descent all come from the
    // built-in standard-font metrics.
    const auto& font = Load(Dict("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    EXPECT_EQ(font.Widths['A'], 667);
    EXPECT_EQ(font.Widths[' '], 278);
    EXPECT_EQ(font.GlyphNames['A'], "A");
    EXPECT_EQ(font.Ascent, 718);
    EXPECT_EQ(font.Descent, -207);
    EXPECT_EQ(font.Rasterizer, nullptr); // not rendering: no font program is read

    struct Case
    {
        const char* baseFont;
        unsigned char code;
        double width;
    };
    // Each row checks one width. Style suffixes such as ',Bold' select the styled metrics, and
    // code 0 falls back to the 750 default.
    const Case cases[] = {
        {"Times-Roman", 'A', 722},    {"Times-Bold", 'a', 500}, {"Courier", 'W', 600},
        {"Helvetica-Bold", 'i', 278}, {"Arial,Bold", 'A', 722}, {"Symbol", ' ', 250},
        {"Times-Roman", 0, 750}, // .notdef is not in the table
    };
    for (const Case& c : cases) {
        const auto& f =
            Load(Dict(std::string("<< /Subtype /Type1 /BaseFont /") + c.baseFont + " >>"));
        EXPECT_EQ(f.Widths[c.code], c.width) << c.baseFont << " " << int(c.code);
    }
}

TEST_F(FontCollectionTest, BaseEncodingsAndDifferences)
{
    struct Case
    {
        const char* encoding;
        int code;
        const char* name;
    };
    // Named encodings are checked by the glyph name at one code. An unknown name keeps the
    // standard encoding, where 0x27 is quoteright.
    const Case cases[] = {
        {"/WinAnsiEncoding", 149, "bullet"},
        {"/WinAnsiEncoding", 160, "space"},
        {"/WinAnsiEncoding", 173, "hyphen"},
        {"/WinAnsiEncoding", 129, "bullet"}, // unassigned in code page 1252
        {"/WinAnsiEncoding", 128, "Euro"},
        {"/MacRomanEncoding", 202, "space"},
        {"/MacRomanEncoding", 0x8E, "eacute"},
        {"/StandardEncoding", 0xAE, "fi"},
        {"/NoSuchEncoding", 0x27, "quoteright"},
        {"<< /BaseEncoding /WinAnsiEncoding /Differences [32 /eacute /Eth 65 /zcaron] >>", 32,
         "eacute"},
        {"<< /BaseEncoding /WinAnsiEncoding /Differences [32 /eacute /Eth 65 /zcaron] >>", 33,
         "Eth"},
        {"<< /BaseEncoding /WinAnsiEncoding /Differences [32 /eacute /Eth 65 /zcaron] >>", 65,
         "zcaron"},
        {"<< /BaseEncoding /WinAnsiEncoding /Differences [32 /eacute /Eth 65 /zcaron] >>", 66, "B"},
        {"<< /Differences [32 /space /exclam 65 /A] >>", 33, "exclam"},
        {"<< /Differences [300 /A -1 /B 255 /C /D] >>", 255, "C"},
    };
    // In a Differences array, a number sets the next code, and each name takes that code and then
    // advances it. So 32 /eacute /Eth gives 32 eacute and 33 Eth, 65 /zcaron gives 65, and 66
    // keeps WinAnsi B. In the last row, 300 and -1 lie outside the 256 codes, yet 255 /C still
    // lands, and /D would fall on 256.
    for (const Case& c : cases) {
        const auto& font = Load(
            Dict(std::string("<< /Subtype /Type1 /BaseFont /Foo /Encoding ") + c.encoding + " >>"));
        EXPECT_EQ(font.GlyphNames[static_cast<size_t>(c.code)], c.name)
            << c.encoding << " " << c.code;
    }
}

TEST_F(FontCollectionTest, SimpleFontWidthsAndTexts)
{
    // Widths count from FirstChar: 500 for 65, /x for 66 and 700 for 67. The fourth entry, 800,
    // lies past LastChar 67, and codes outside 65..67 take the descriptor's MissingWidth of 321.
    const auto& font = Load(Dict("<< /Subtype /TrueType /BaseFont /Foo /FirstChar 65 /LastChar 67 "
                                 "/Widths [500 /x 700 800] /FontDescriptor << /MissingWidth 321 >> "
                                 "/Encoding /WinAnsiEncoding >>"));
    EXPECT_EQ(font.Widths[64], 321);
    EXPECT_EQ(font.Widths[65], 500);
    EXPECT_EQ(font.Widths[66], 0); // not a number
    EXPECT_EQ(font.Widths[67], 700);
    EXPECT_EQ(font.Widths[68], 321); // beyond LastChar
    // WinAnsi code 0x80 is the euro sign, so its text is U+20AC.
    EXPECT_EQ(font.UnicodeText[0x80], u"\x20AC");
    EXPECT_EQ(font.UnicodeText['A'], u"A");
    EXPECT_EQ(font.BaseFontName, "Foo");

    // Without /BaseFont the font is "Arial", which the standard 14 table knows (Helvetica).
    const auto& unnamed = Load(Dict("<< /Subtype /Type1 >>"));
    EXPECT_EQ(unnamed.BaseFontName, "Arial");
    EXPECT_EQ(unnamed.Widths[65], 667);
    // An unnamed TrueType font reads 750 for 'A', not the Helvetica 667 that an unnamed Type1 font
    // gets.
    EXPECT_EQ(Load(Dict("<< /Subtype /TrueType >>")).Widths[65], 750);
}

TEST_F(FontCollectionTest, CidWidths)
{
    // In /W, '1 [500 600]' gives CIDs 1 and 2 their own widths, and '10 20 1000' gives every CID
    // from 10 to 20 a width of 1000. The trailing '30 /x' is incomplete, so CID 30 keeps the DW of
    // 333, like every unlisted CID.
    TPDFDictionary* font =
        Dict("<< /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H "
             "/DescendantFonts [<< /Subtype /CIDFontType2 /BaseFont /Foo /DW 333 "
             "/W [1 [500 600] 10 20 1000 30 /x] "
             "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
             "/Supplement 0 >> >>] >>");
    const auto& r = Load(font);
    EXPECT_TRUE(r.Composite);
    EXPECT_EQ(r.EncodingName, "Identity-H");
    // Registry, Ordering and Supplement are joined with hyphens into the collection name.
    EXPECT_EQ(r.CharacterCollection, "Adobe-Identity-0");
    const std::pair<uint32_t, double> cases[] = {{1, 500},   {2, 600},   {3, 333},  {9, 333},
                                                 {10, 1000}, {20, 1000}, {21, 333}, {30, 333}};
    for (const auto& [cid, width] : cases)
        EXPECT_EQ(r.CidWidth(cid), width) << cid;

    // Without /DW, unlisted CIDs such as 6 take a width of 1000.
    const auto& plain = Load(Dict("<< /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType0 "
                                  "/W [5 [250]] >>] >>"));
    EXPECT_EQ(plain.CidWidth(5), 250);
    EXPECT_EQ(plain.CidWidth(6), 1000);
}

TEST_F(FontCollectionTest, CidToGidMap)
{
    TPDFDictionary* descendant = Dict("<< /Subtype /CIDFontType2 /BaseFont /Foo >>");
    // Each CID takes two bytes, high byte first. Bytes 00 07 give GID 7 for CID 0, and 01 02 give
    // 0x102 for CID 1. The stream holds no entry for CID 2.
    descendant->SetValue("CIDToGIDMap", Stream(std::string("\x00\x07\x01\x02", 4)));
    TPDFDictionary* font = Dict("<< /Subtype /Type0 /Encoding /Identity-H >>");
    TPDFArray* descendants = m_structure.NewArray();
    descendants->Add(descendant);
    font->SetValue("DescendantFonts", descendants);
    const auto& r = Load(font);
    EXPECT_EQ(r.CidToGid(0), 7u);
    EXPECT_EQ(r.CidToGid(1), 0x102u);
    EXPECT_EQ(r.CidToGid(2), 2u); // beyond the map: the CID itself
}

TEST_F(FontCollectionTest, CompositeCodeSplitting)
{
    struct Case
    {
        const char* name;
        std::string toUnicodeSpace; // empty: no ToUnicode
        const char* encoding;
        std::string bytes;
        std::vector<uint16_t> codes;
    };
    // Code lengths come from the ToUnicode codespace when one is given, otherwise from the
    // encoding. Identity-H takes two bytes, so the trailing C of 'ABC' yields no code. Shift-JIS
    // takes two bytes after lead byte 0x82 but one byte for 0x41, even when a one-byte ToUnicode
    // range is present.
    const Case cases[] = {
        {"one-byte ToUnicode", "<00> <FF>", "/Identity-H", "AB", {0x41, 0x42}},
        {"two-byte ToUnicode", "<0000> <FFFF>", "/Identity-H", "AB", {0x4142}},
        {"no ToUnicode, Identity", "", "/Identity-H", "ABC", {0x4142}},
        {"no ToUnicode, Shift-JIS", "", "/90ms-RKSJ-H", "\x82\xA0\x41", {0x82A0, 0x41}},
        {"ToUnicode, Shift-JIS", "<00> <80>", "/90ms-RKSJ-H", "\x41\x82\xA0", {0x41, 0x82A0}},
    };
    for (const Case& c : cases) {
        TPDFDictionary* font =
            Dict(std::string("<< /Subtype /Type0 /BaseFont /Foo /Encoding ") + c.encoding +
                 " /DescendantFonts [<< /Subtype /CIDFontType0 /BaseFont /Foo "
                 "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
                 "/Supplement 2 >> >>] >>");
        // Only rows with a codespace get a ToUnicode stream. Its single bfchar maps <41> to X,
        // which the splitting checks do not read.
        if (!c.toUnicodeSpace.empty())
            font->SetValue(
                "ToUnicode",
                Stream(ToUnicodeCMap(c.toUnicodeSpace, "1 beginbfchar <41> <0058> endbfchar")));
        Load(font);
        // DecodeCodes splits by the current font's code lengths, so it has to follow the Load of
        // that font.
        EXPECT_EQ(m_fonts.DecodeCodes(c.bytes), c.codes) << c.name;
    }
    // Text of the last font: Shift-JIS hiragana through the Adobe-Japan1 collection; drawing
    // takes the CIDs.
    EXPECT_EQ(m_fonts.CodeToText(0x82A0), u"\x3042");
    // DecodeCids gives the CIDs that drawing uses: 843 for the two-byte hiragana and 264 for the
    // one-byte 0x41.
    EXPECT_EQ(m_fonts.DecodeCids("\x82\xA0\x41"), (std::vector<uint16_t>{843, 264}));

    // An embedded encoding CMap with one- and two-byte codes and its own CIDs.
    TPDFDictionary* font = Dict("<< /Subtype /Type0 /BaseFont /Foo /DescendantFonts [<< "
                                "/Subtype /CIDFontType0 /BaseFont /Foo >>] >>");
    // The embedded CMap has a one-byte range holding only 0x20 and a two-byte range from 0000 to
    // 19FF. Bytes 00 AF go through the cidrange starting at CID 0 to give 0xAF, 20 hits the
    // cidchar and gives 229, and 00 BF gives 0xBF.
    font->SetValue("Encoding", Stream("2 begincodespacerange <20> <20> <0000> <19FF> "
                                      "endcodespacerange 1 begincidchar <20> 229 endcidchar "
                                      "1 begincidrange <0000> <19FF> 0 endcidrange"));
    Load(font);
    EXPECT_EQ(m_fonts.DecodeCids(std::string("\x00\xAF\x20\x00\xBF", 5)),
              (std::vector<uint16_t>{0xAF, 229, 0xBF}));
}

TEST_F(FontCollectionTest, ToUnicodeGivesText)
{
    TPDFDictionary* font = Dict("<< /Subtype /Type1 /BaseFont /Foo >>");
    // The bfrange maps <41>..<43> to consecutive values from U+0061, so B gives b and C gives c.
    // The one-byte codespace marks the font as using one-byte codes.
    font->SetValue("ToUnicode", Stream(ToUnicodeCMap(
                                    "<00> <FF>", "1 beginbfrange <41> <43> <0061> endbfrange")));
    const auto& r = Load(font);
    EXPECT_EQ(r.UnicodeText['B'], u"b");
    EXPECT_EQ(m_fonts.CodeToText('C'), u"c");
    EXPECT_TRUE(r.OneByteCodes);
}

TEST_F(FontCollectionTest, FontsAreLoadedOncePerReference)
{
    // Fonts are registered under numbers 12 and 13 so that SelectFont reaches them through the
    // fixture's resolver. Number 99 is never registered.
    m_objects[12] = Dict("<< /Subtype /Type1 /BaseFont /Courier >>");
    m_objects[13] = Dict("<< /Subtype /Type1 /BaseFont /Helvetica >>");
    TPDFIndRef* first = m_structure.NewIndRef(12, 0);
    TPDFIndRef* second = m_structure.NewIndRef(13, 0);
    TPDFIndRef* missing = m_structure.NewIndRef(99, 0);
    ASSERT_TRUE(m_fonts.SelectFont(first));
    ASSERT_TRUE(m_fonts.SelectFont(second));
    // Selecting reference 12 again reuses its record, so the count stays at two and Courier's 'i'
    // width of 600 is current again.
    ASSERT_TRUE(m_fonts.SelectFont(first));
    EXPECT_EQ(m_fonts.Count(), 2u);
    EXPECT_EQ(m_fonts.Current()->Id, 12);
    EXPECT_EQ(m_fonts.Current()->Widths['i'], 600);
    // A reference that resolves to nothing fails and leaves the previous selection in place.
    EXPECT_FALSE(m_fonts.SelectFont(missing));
    EXPECT_EQ(m_fonts.Current()->Id, 12); // selection unchanged
    // SelectFontById finds an already loaded record by object number. Number 13 gives Helvetica's
    // 'i' of 222, while 14 was never loaded, so it fails without adding a record.
    EXPECT_TRUE(m_fonts.SelectFontById(13));
    EXPECT_EQ(m_fonts.Current()->Widths['i'], 222);
    EXPECT_FALSE(m_fonts.SelectFontById(14));
    EXPECT_EQ(m_fonts.Count(), 2u);
}

TEST_F(FontCollectionTest, HostileFontDictionaries)
{
    // Each dictionary is malformed in one way: composite fonts with no, empty or nested
    // descendants; /W arrays with negative, huge or short entries; a FirstChar/LastChar window
    // wider than its Widths; a Differences array that starts with a name and holds a huge number;
    // and a bare Type3 font.
    const char* cases[] = {
        "<< /Subtype /Type0 >>",
        "<< /Subtype /Type0 /DescendantFonts [] >>",
        "<< /Subtype /Type0 /DescendantFonts [<< /Subtype /Type0 /DescendantFonts [<< >>] >>] >>",
        "<< /Subtype /CIDFontType2 /W [0 65535 1 -5 [1 2] 7] >>",
        "<< /Subtype /CIDFontType2 /W [-10 -1 5 70000 80000 9] >>",
        "<< /Subtype /Type1 /FirstChar -5 /LastChar 1000 /Widths [1 2 3 4 5 6 7] >>",
        "<< /Subtype /Type1 /Encoding << /Differences [/A 1e10 /B] >> >>",
        "<< /Subtype /Type3 >>",
    };
    for (const char* text : cases) {
        TPDFDictionary* font = Dict(text);
        m_fonts.SelectFontDictionary(font); // must not crash; results are lenient
    }
    // Widths count from FirstChar -5, so code 0 reads entry 0 - (-5) = 5, which is 6, and code 1
    // reads entry 6, which is 7.
    const auto& r = Load(Dict(cases[5]));
    EXPECT_EQ(r.Widths[0], 6);
    EXPECT_EQ(r.Widths[1], 7);
}

TEST(SystemFontChoice, NamesBecomeFamiliesAndStyles)
{
    struct Case
    {
        const char* baseFont;
        int32_t flags;
        const char* family;
        bool bold;
        bool italic;
    };
    // A subset prefix before '+' is dropped, and style words after a comma or hyphen (Bold,
    // Oblique, Italic) set the style flags. Standard names map to families such as Arial, and an
    // unknown name's result depends on the flags value, which the last rows vary.
    const Case cases[] = {
        {"ABCDEF+Arial-BoldMT", 0, "Arial", true, false},
        {"Arial,Bold", 0, "Arial", true, false},
        {"Helvetica", 0, "Arial", false, false},
        {"Helvetica-Oblique", 0, "Arial", false, true},
        {"Helvetica-BoldOblique", 0, "Arial", true, true},
        {"TimesNewRomanPS-BoldItalicMT", 0, "TimesNewRoman", true, true},
        {"Times-Roman", 0, "TimesNewRoman", false, false},
        {"Courier", 0, "CourierNew", false, false},
        {"CourierNewPS-ItalicMT", 0, "CourierNew", false, true},
        {"XYZQWE+NoSuchFont", 0, "Arial", false, false},
        {"NoSuchFont", 2, "Times New Roman", false, false},
        {"NoSuchFont", 1, "Courier", false, false},
        {"NoSuchFont", 3 | 64, "Times New Roman", false, true},
    };
    for (const Case& c : cases) {
        const TSystemFontChoice choice = ChooseSystemFont(c.baseFont, c.flags);
        // The family is the name itself when installed, else its installed substitute.
        const std::string substitute = SubstituteFontFamily(c.family);
        // Accepting the installed substitute keeps the check independent of which font families
        // are present.
        const bool familyOk =
            choice.Family == c.family || (!substitute.empty() && choice.Family == substitute);
        EXPECT_TRUE(familyOk) << c.baseFont << " chose " << choice.Family;
        EXPECT_EQ(choice.Bold, c.bold) << c.baseFont;
        EXPECT_EQ(choice.Italic, c.italic) << c.baseFont;
    }
}

TEST(StandardFonts, LastMatchingRowWins)
{
    // Unknown and empty names give 0. Arial names share rows with Helvetica names: Arial-BoldMT
    // and Helvetica-Bold both give 6.
    const std::pair<const char*, int> cases[] = {
        {"Courier", 1},
        {"Arial", 5},
        {"Arial-BoldMT", 6},
        {"Helvetica-Bold", 6},
        {"Arial,BoldItalic", 7},
        {"Symbol", 13},
        {"ZapfDingbats", 14},
        {"Foo", 0},
        {"", 0},
    };
    for (const auto& [name, index] : cases)
        EXPECT_EQ(StandardFontIndex(name), index) << name;
}

// Text is painted with the non-zero rule: where two contours of one glyph overlap (same
// direction), the overlap stays filled; an even-odd fill would leave a hole.
TEST(FontRasterizer, OverlappingContoursFillWithoutHoles)
{
    // The second square is left open and overlaps the first from (300,300) to (600,600) in glyph
    // units.
    TGlyphOutline outline;
    outline.MoveTo(0, 0);
    outline.LineTo(600, 0);
    outline.LineTo(600, 600);
    outline.LineTo(0, 600);
    outline.Close();
    outline.MoveTo(300, 300);
    outline.LineTo(900, 300);
    outline.LineTo(900, 900);
    outline.LineTo(300, 900);
    const TPDFGenericShape shape = OutlineToShape(outline, 1);
    EXPECT_EQ(shape.Commands().back().Kind, TPDFShapeCommand::ClosePath); // open contour closed

    TPDFRaster raster(40, 40);
    TPDFPicasso target;
    TGDIPlusSettings settings;
    // The raster starts white, which the 0xFFFFFF checks rely on.
    target.AttachCanvas(raster, settings);
    target.SetFillColor(0x000000);
    target.NewPath();
    // 1000 glyph units -> 20 pixels; placed at x = 100 units, rise 50 units, scale 2.
    AppendGlyphShape(target, shape, TPDFMatrix{0.01, 0, 0, 0.01, 5, 5}, 2, 50, 100);
    PaintTextPath(target, kTextRenderFill);
    target.Flush();
    // Overlap centre: glyph (450, 450) -> ((450+100)*2*0.01+5, (450+50)*2*0.01+5) = (16, 15).
    EXPECT_EQ(raster.Pixel(16, 15) & 0xFFFFFF, 0x000000u);
    // Pixel (8,8) traces back to glyph ((8-5)/0.02-100, (8-5)/0.02-50) = (50,100), which lies
    // inside the first square alone. Pixel (38,8) traces back to x = 1550, past both squares.
    EXPECT_EQ(raster.Pixel(8, 8) & 0xFFFFFF, 0x000000u);  // first square only
    EXPECT_EQ(raster.Pixel(38, 8) & 0xFFFFFF, 0xFFFFFFu); // outside both
    EXPECT_EQ(target.FillRule(), kFillRuleNotSet);        // the target's rule is left alone

    // Invisible text paints nothing.
    target.NewPath();
    // At scale 1 with no offsets, pixel (28,28) traces back to glyph (800,800), inside the second
    // square, so ink there would mean the invisible mode had painted.
    AppendGlyphShape(target, shape, TPDFMatrix{0.01, 0, 0, 0.01, 20, 20}, 1, 0, 0);
    PaintTextPath(target, kTextRenderInvisible);
    target.Flush();
    EXPECT_EQ(raster.Pixel(28, 28) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(FontRasterizer, GlyphPlacement)
{
    // The arguments after the matrix are scale 0.5, rise 4 and x offset 6, in the same order as
    // AppendGlyphShape's.
    const TPDFMatrix m = GlyphPlacement(TPDFMatrix{2, 0, 0, 3, 10, 20}, 0.5, 4, 6);
    double x = 1, y = 1;
    m.Transform(x, y);
    // ((1 + 6) * 0.5) * 2 + 10 = 17; ((1 + 4) * 0.5) * 3 + 20 = 27.5
    EXPECT_DOUBLE_EQ(x, 17);
    EXPECT_DOUBLE_EQ(y, 27.5);
}

} // namespace
} // namespace lumora

namespace lumora {
namespace {

/// Draws one glyph of the current font at 50 px per em into a white raster and counts the
/// dark pixels.
int InkOf(TPDFFontCollection& fonts, const TBytes& glyphName)
{
    // Dereferences the current record's rasterizer, so each caller first checks it, asserts it or
    // skips.
    TPDFRaster raster(60, 60);
    TPDFPicasso target;
    target.AttachCanvas(raster, TGDIPlusSettings{});
    target.SetFillColor(0x000000);
    target.NewPath();
    TPDFFontRasterizer* rasterizer = fonts.Current()->Rasterizer.get();
    // Text space (y up, 1000 units per em) to device (y down), baseline at y = 50.
    const TPDFMatrix matrix{0.05, 0, 0, -0.05, 5, 50};
    // A glyph the rasterizer cannot draw counts as no ink rather than as a failure.
    if (!rasterizer->DrawGlyph(target, matrix, glyphName, 0, 0))
        return 0;
    // Fills with the render mode that the rasterizer carries, instead of a fixed fill.
    PaintTextPath(target, rasterizer->RenderMode);
    target.Flush();
    int ink = 0;
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x)
            ink += (raster.Pixel(x, y) & 0xFF) < 128;
    return ink;
}

TEST_F(FontCollectionTest, RenderingMakesRasterizersForStandardFonts)
{
    // Rendering is set before Load because the rasterizer is built while the font is selected. The
    // earlier Helvetica load without it has no rasterizer.
    m_fonts.Rendering = true;
    const auto& helvetica = Load(Dict("<< /Subtype /Type1 /BaseFont /Helvetica >>"));
    if (!helvetica.Rasterizer)
        GTEST_SKIP() << "no installed substitute for Arial";
    EXPECT_EQ(helvetica.Widths['A'], 667); // the published widths stay
    EXPECT_GT(InkOf(m_fonts, "A"), 50);
    // A space has no outline, so it gives 0 ink, while 'A' gives more than 50 pixels.
    EXPECT_EQ(InkOf(m_fonts, "space"), 0);

    // ZapfDingbats: the built-in font, its own encoding and advances.
    const auto& dingbats = Load(Dict("<< /Subtype /Type1 /BaseFont /ZapfDingbats >>"));
    // Unlike Helvetica and Symbol, ZapfDingbats is asserted rather than skipped, so its rasterizer
    // has to exist wherever the test runs.
    ASSERT_NE(dingbats.Rasterizer, nullptr);
    EXPECT_EQ(dingbats.GlyphNames[0x21], "a1");
    EXPECT_EQ(dingbats.Widths[0x21], 974);
    EXPECT_GT(InkOf(m_fonts, "a1"), 50);

    // Symbol: named by the font's built-in encoding when the dictionary gives none.
    const auto& symbol = Load(Dict("<< /Subtype /Type1 /BaseFont /Symbol >>"));
    // Symbol is checked only when a face is found. Without one, this part passes silently.
    if (symbol.Rasterizer) {
        EXPECT_EQ(symbol.GlyphNames[0x61], "alpha");
        EXPECT_EQ(symbol.Widths[0x61], 631);
        EXPECT_GT(InkOf(m_fonts, "alpha"), 30);
    }
}

} // namespace
} // namespace lumora

namespace lumora {
namespace {

TEST_F(FontCollectionTest, JapaneseStandardFontDrawsCidsThroughUnicode)
{
    m_fonts.Rendering = true;
    const auto& font =
        Load(Dict("<< /Subtype /Type0 /BaseFont /HeiseiKakuGo-W5 /Encoding /90ms-RKSJ-H "
                  "/DescendantFonts [<< /Subtype /CIDFontType0 /BaseFont /HeiseiKakuGo-W5 "
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> "
                  "/FontDescriptor << /Flags 4 >> >>] >>"));
    // These widths need no rasterizer, so they are checked before the skip.
    EXPECT_EQ(font.CidWidth(34), 500);   // Latin A: half width
    EXPECT_EQ(font.CidWidth(843), 1000); // hiragana: full width
    if (!font.Rasterizer)
        GTEST_SKIP() << "no installed Japanese font";
    // Shift-JIS 0x82A0 is CID 843 (hiragana a, U+3042); the renderer names it "GID:843".
    EXPECT_GT(InkOf(m_fonts, "GID:843"), 30);
    // GID:0 draws nothing and gives 0 ink.
    EXPECT_EQ(InkOf(m_fonts, "GID:0"), 0);
}

} // namespace
} // namespace lumora

namespace lumora {
namespace {

std::string ReadFileBytes(const char* path)
{
    // Returns empty when the file cannot be opened, which the caller treats as the font not being
    // installed. Otherwise it appends 64 KiB chunks until fread returns 0.
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return {};
    std::string bytes;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

// Producers wrap a name-keyed CFF in OpenType under a CIDFontType0 and map the CIDs to its
// glyphs with a CIDToGIDMap: without the map every glyph comes out wrong.
TEST_F(FontCollectionTest, NameKeyedCffUnderACidFontHonoursItsCidToGidMap)
{
    const std::string program =
        ReadFileBytes("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    if (program.empty())
        GTEST_SKIP() << "fonts-urw-base35 is not installed";
    m_fonts.Rendering = true;
    // The font program goes into FontFile3, marked as OpenType, beneath a CIDFontType0 descendant.
    TPDFStream* file = Stream(program);
    file->Dictionary()->SetValue("Subtype", m_structure.ParseObject("/OpenType"));
    TPDFDictionary* descriptor = Dict("<< /Type /FontDescriptor /Flags 32 >>");
    descriptor->SetValue("FontFile3", file);
    TPDFDictionary* descendant = Dict("<< /Subtype /CIDFontType0 /BaseFont /Foo >>");
    descendant->SetValue("FontDescriptor", descriptor);
    // With two-byte entries, CID 0 maps to GID 0 and CID 1 to 0x22, which CidToGid must report
    // once the rasterizer is built.
    descendant->SetValue("CIDToGIDMap", Stream(std::string("\x00\x00\x00\x22", 4)));
    TPDFDictionary* font = Dict("<< /Subtype /Type0 /Encoding /Identity-H >>");
    TPDFArray* descendants = m_structure.NewArray();
    descendants->Add(descendant);
    font->SetValue("DescendantFonts", descendants);

    const auto& r = Load(font);
    ASSERT_NE(r.Rasterizer, nullptr);
    EXPECT_EQ(r.CidToGid(1), 0x22u);
}

} // namespace
} // namespace lumora
