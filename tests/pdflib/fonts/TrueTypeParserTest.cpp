/*
 * Tests TPDFTrueTypeParser against fonts built byte by byte, with TTrueTypeBuilder or with
 * PutU8/PutU16/PutU32. Each test loads the bytes with LoadFromBytes and then reads back scaled
 * metrics, head and hhea values, glyph records, cmap subtables, post names and the table
 * directory. Other cases cover the accepted sfnt versions, directory-only loading, fonts picked by
 * index from a collection, and a base offset taken off table offsets. The hostile cases feed
 * truncated, overlapping or huge inputs and check that results stay within the limits from
 * LumoraFontLimits.h. A final test compares glyph names, cmap entries and widths of an installed
 * real font.
 */
#include "LumoraFontLimits.h"
#include "LumoraTrueTypeParser.h"
#include "TrueTypeBuilder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace lumora;
using lumora::test::PutU16;
using lumora::test::PutU32;
using lumora::test::PutU8;
using lumora::test::TTrueTypeBuilder;

namespace {

using TContour = TTrueTypeBuilder::TContour;

std::string Triangle()
{
    // One contour of three on-curve points, (0,0), (100,0) and (0,100), used wherever a non-empty
    // glyph is needed.
    return TTrueTypeBuilder::SimpleGlyph({{{0, 0, true}, {100, 0, true}, {0, 100, true}}});
}

// A raw simple glyph record: one contour of `points` points, the given flag bytes and
// coordinate bytes as they are.
std::string RawGlyph(uint16_t endPoint, const std::string& flagsAndCoordinates)
{
    // The record holds a contour count of 1, four zero bounding-box values, the end point, and a
    // zero instruction length. The end point is the last point index, so 3 means four points.
    std::string out;
    PutU16(out, 1);
    for (int i = 0; i < 4; ++i)
        PutU16(out, 0);
    PutU16(out, endPoint);
    PutU16(out, 0);
    return out + flagsAndCoordinates;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that fails to open gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Liberation Sans from the Debian package fonts-liberation2, when it is installed.
const std::filesystem::path kLiberationSans =
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

} // namespace

TEST(TrueTypeParser, AdvanceWidthsAreScaledToThousandthsOfTheEm)
{
    struct Case
    {
        uint16_t UnitsPerEm;
        uint16_t Advance;
        int32_t Expected;
    };
    // Widths are advance × 1000 / unitsPerEm, truncated. 1229 × 1000 / 2048 = 600.09 gives 600,
    // and 8 × 1000 / 16 gives 500.
    const Case cases[] = {{1000, 600, 600}, {2048, 1229, 600}, {2048, 2048, 1000}, {16, 8, 500}};
    for (const Case& c : cases) {
        TTrueTypeBuilder font;
        font.UnitsPerEm = c.UnitsPerEm;
        font.AddGlyph("", 0);
        font.AddGlyph(Triangle(), c.Advance);
        TPDFTrueTypeParser parser;
        parser.LoadFromBytes(font.Build());
        EXPECT_EQ(parser.AdvanceWidth(1), c.Expected) << c.UnitsPerEm << " " << c.Advance;
        // UnitsPerEm returns the raw head value, not a scaled one.
        EXPECT_EQ(parser.UnitsPerEm(), c.UnitsPerEm);
    }
}

TEST(TrueTypeParser, GlyphsBeyondNumberOfHMetricsTakeTheLastWidth)
{
    TTrueTypeBuilder font;
    font.AddGlyph("", 100);
    font.AddGlyph(Triangle(), 600);
    font.AddGlyph(Triangle(), 900); // not written: only two metrics
    // Only the first two advances are written to hmtx, so glyph 2 has no width entry of its own.
    font.SetHMetricsCount(2);
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    EXPECT_EQ(parser.HheaValues().NumberOfHMetrics, 2);
    EXPECT_EQ(parser.AdvanceWidth(0), 100);
    // Glyph 2, an index far past the font, and a negative index all take the last written width,
    // 600.
    EXPECT_EQ(parser.AdvanceWidth(2), 600);
    EXPECT_EQ(parser.AdvanceWidth(70000), 600);
    EXPECT_EQ(parser.AdvanceWidth(-1), 600);

    TPDFTrueTypeParser noWidths;
    // With hmtx and hhea empty, no width is available and AdvanceWidth falls back to 750.
    font.SetTable("hmtx", "");
    font.SetTable("hhea", "");
    noWidths.LoadFromBytes(font.Build());
    EXPECT_EQ(noWidths.AdvanceWidth(1), 750);
}

TEST(TrueTypeParser, HeadAndHheaValues)
{
    TTrueTypeBuilder font;
    font.UnitsPerEm = 2048;
    font.AddGlyph("", 2048);
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    ASSERT_TRUE(parser.Loaded());
    EXPECT_EQ(parser.SfntVersion(), 1.0);
    // These are the timestamps the builder writes, read back without change.
    EXPECT_EQ(parser.HeadValues().Created, 7u);
    EXPECT_EQ(parser.HeadValues().Modified, 9u);
    EXPECT_EQ(parser.HeadValues().IndexToLocFormat, 1);
    EXPECT_EQ(parser.HheaValues().Ascender, 799); // 1638 * 1000 / 2048, integer division
    EXPECT_EQ(parser.HheaValues().Descender, -199);
    // An advance of 2048 at 2048 units per em scales to 1000.
    EXPECT_EQ(parser.HheaValues().AdvanceWidthMax, 1000);
    EXPECT_EQ(parser.HheaValues().CaretSlopeRise, 1); // unscaled
    EXPECT_EQ(parser.GlyphCount(), 1);
}

TEST(TrueTypeParser, MissingHeadMeansUnitsPerEm2048)
{
    TTrueTypeBuilder font;
    font.UnitsPerEm = 1000;
    font.AddGlyph("", 1000);
    // An empty head table gives no unitsPerEm, so 2048 is assumed, even though the advances were
    // written for 1000. The advance of 1000 then reads as 1000 × 1000 / 2048 = 488.28, which
    // becomes 488.
    font.SetTable("head", "");
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    EXPECT_EQ(parser.UnitsPerEm(), 2048);
    EXPECT_EQ(parser.AdvanceWidth(0), 488);
}

TEST(TrueTypeParser, GlyphWithEqualLocaEntriesIsEmpty)
{
    TTrueTypeBuilder font;
    font.AddGlyph(Triangle());
    // An empty record makes two consecutive loca offsets equal, and the parser reads that as a
    // glyph with no contours, points or components.
    font.AddGlyph(""); // space: loca[1] == loca[2]
    font.AddGlyph(Triangle());
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    const TPDFTTglyfTable space = parser.GetGlyph(1);
    EXPECT_EQ(space.ContourCount, 0);
    EXPECT_TRUE(space.Points.empty());
    EXPECT_TRUE(space.Components.empty());
    EXPECT_EQ(parser.GetGlyph(2).ContourCount, 1);
    // Index 3 is past the three glyphs, and the parser returns an empty record for it rather than
    // failing.
    EXPECT_EQ(parser.GetGlyph(3).ContourCount, 0); // outside the font
    EXPECT_EQ(parser.GetGlyph(-1).ContourCount, 0);
}

TEST(TrueTypeParser, ShortLocaOffsetsAreHalved)
{
    TTrueTypeBuilder font;
    // With loca format 0 each offset is stored divided by two, so the parser must double it. The
    // triangle's second point X of 100 shows the record was found at the right place.
    font.IndexToLocFormat = 0;
    font.AddGlyph("");
    font.AddGlyph(Triangle());
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    const TPDFTTglyfTable glyph = parser.GetGlyph(1);
    ASSERT_EQ(glyph.Points.size(), 3u);
    EXPECT_EQ(glyph.Points[1].X, 100);
    EXPECT_EQ(glyph.XMax, 100);
}

TEST(TrueTypeParser, FlagRepeatAndCoordinateEncodings)
{
    // Flag 0x09 (on-curve, repeat) with count 3 fills four points; all coordinates are 16-bit
    // deltas. A second glyph mixes short positive/negative deltas and "same" coordinates.
    std::string body;
    // Flag 0x09 has the repeat bit and no short or same bits, so every coordinate is a 16-bit
    // delta. Running sums of x deltas 10, 20, -5, 0 give 10, 30, 25, 25, and y deltas 1, 2, 3, 4
    // give 1, 3, 6, 10.
    PutU8(body, 0x09);
    PutU8(body, 3);
    for (int v : {10, 20, -5, 0})
        PutU16(body, static_cast<uint16_t>(v));
    for (int v : {1, 2, 3, 4})
        PutU16(body, static_cast<uint16_t>(v));

    std::string mixed;
    // x: short +7, short -3, same; y: same, short +9, 16-bit -300
    PutU8(mixed, 0x01 | 0x02 | 0x10 | 0x20);
    PutU8(mixed, 0x01 | 0x02 | 0x04 | 0x20);
    PutU8(mixed, 0x00 | 0x10);
    PutU8(mixed, 7);
    PutU8(mixed, 3);
    PutU8(mixed, 9);
    PutU16(mixed, static_cast<uint16_t>(-300));

    TTrueTypeBuilder font;
    font.AddGlyph(RawGlyph(3, body));
    font.AddGlyph(RawGlyph(2, mixed));
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());

    const TPDFTTglyfTable glyph = parser.GetGlyph(0);
    ASSERT_EQ(glyph.Flags.size(), 4u);
    for (uint8_t flag : glyph.Flags)
        EXPECT_EQ(flag, 0x09);
    ASSERT_EQ(glyph.Points.size(), 4u);
    const int xs[] = {10, 30, 25, 25};
    const int ys[] = {1, 3, 6, 10};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(glyph.Points[i].X, xs[i]) << i;
        EXPECT_EQ(glyph.Points[i].Y, ys[i]) << i;
    }

    const TPDFTTglyfTable other = parser.GetGlyph(1);
    ASSERT_EQ(other.Points.size(), 3u);
    EXPECT_EQ(other.Points[0].X, 7);
    EXPECT_EQ(other.Points[1].X, 4);
    EXPECT_EQ(other.Points[2].X, 4);
    EXPECT_EQ(other.Points[0].Y, 0);
    EXPECT_EQ(other.Points[1].Y, 9);
    EXPECT_EQ(other.Points[2].Y, -291);
}

TEST(TrueTypeParser, FlagRepeatNeverGoesBeyondThePoints)
{
    std::string body;
    PutU8(body, 0x09);
    // The repeat count claims 201 flags for a glyph of two points. The parser keeps two flags, and
    // the following four 16-bit deltas of 1 give x and y values of 1 then 2.
    PutU8(body, 200); // 201 flags claimed for 2 points
    for (int i = 0; i < 4; ++i)
        PutU16(body, 1);
    TTrueTypeBuilder font;
    font.AddGlyph(RawGlyph(1, body));
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    const TPDFTTglyfTable glyph = parser.GetGlyph(0);
    EXPECT_EQ(glyph.Flags.size(), 2u);
    ASSERT_EQ(glyph.Points.size(), 2u);
    EXPECT_EQ(glyph.Points[1].X, 2);
    EXPECT_EQ(glyph.Points[1].Y, 2);
}

TEST(TrueTypeParser, CompositeComponents)
{
    TTrueTypeBuilder::TComponent base{1, 0, 0, 0x0003, {}};
    // A single scale sets both XScale and YScale to 0.5 and leaves the cross terms at zero.
    TTrueTypeBuilder::TComponent accent{2, 50, -7, 0x0002, {0.5}}; // byte arguments, one scale
    // A two-by-two transform is given in the order {XScale, Scale01, Scale10, YScale}.
    TTrueTypeBuilder::TComponent mirrored{2, 0, 0, 0x0003, {-1, 0.25, 0.5, 1}};
    TTrueTypeBuilder font;
    font.AddGlyph(TTrueTypeBuilder::CompositeGlyph({base, accent, mirrored}));
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    const TPDFTTglyfTable glyph = parser.GetGlyph(0);
    // A composite record is reported with ContourCount 0; its content comes only from Components.
    EXPECT_EQ(glyph.ContourCount, 0);
    ASSERT_EQ(glyph.Components.size(), 3u);
    EXPECT_EQ(glyph.Components[0].GlyphIndex, 1u);
    EXPECT_EQ(glyph.Components[1].Argument1, 50);
    EXPECT_EQ(glyph.Components[1].Argument2, -7);
    EXPECT_EQ(glyph.Components[1].XScale, 0.5);
    EXPECT_EQ(glyph.Components[1].YScale, 0.5);
    EXPECT_EQ(glyph.Components[1].Scale01, 0);
    EXPECT_EQ(glyph.Components[2].XScale, -1);
    EXPECT_EQ(glyph.Components[2].Scale01, 0.25);
    EXPECT_EQ(glyph.Components[2].Scale10, 0.5);
    EXPECT_EQ(glyph.Components[2].YScale, 1);
}

TEST(TrueTypeParser, Format4Subtables)
{
    using TSegment = TTrueTypeBuilder::TSegment;
    TTrueTypeBuilder font;
    font.AddGlyph("");
    // 0x41 with idDelta -29 gives 36; 0x61..0x63 through the glyph index array, idDelta 2 added
    // to non-zero entries (0 stays 0); an end below its start is skipped.
    font.AddCmap(3, 1,
                 TTrueTypeBuilder::CmapFormat4(std::vector<TSegment>{
                     {0x41, 0x41, -29, {}},
                     {0x61, 0x63, 2, {10, 0, 65535}},
                     {0x70, 0x6F, 0, {}},
                 }));
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    // Both the first segment's delta and the glyph index array are worked through here. 0x41 − 29
    // = 36. Array entry 10 + 2 = 12, entry 0 stays 0, and 65535 + 2 wraps to 1 in 16 bits. The
    // segment whose end is below its start adds no codes.
    ASSERT_EQ(parser.EncodingCount(), 1);
    const TPDFTTEncodingRecord& cmap = parser.GetEncoding(parser.FindEncoding(3, 1));
    EXPECT_EQ(cmap.Format, 4);
    const std::vector<uint32_t> codes{0x41, 0x61, 0x62, 0x63};
    const std::vector<uint16_t> glyphs{36, 12, 0, 1};
    EXPECT_EQ(cmap.Codes, codes);
    EXPECT_EQ(cmap.Glyphs, glyphs);
}

TEST(TrueTypeParser, Format4GlyphArrayIndexOutsideTheArrayGivesGlyph0)
{
    // idRangeOffset pointing far past the subtable: not read, glyph 0.
    std::string sub = TTrueTypeBuilder::CmapFormat4(std::map<uint16_t, uint16_t>{{0x20, 3}});
    // segCount 2; idRangeOffset[0] sits at 16 + 3*4 = 28.
    sub[28] = '\x40';
    // Big-endian 0x4000 as idRangeOffset points thousands of bytes past this short subtable, so
    // that lookup must not be read.
    sub[29] = '\x00';
    TTrueTypeBuilder font;
    font.AddGlyph("");
    font.AddCmap(3, 1, sub);
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    const TPDFTTEncodingRecord& cmap = parser.GetEncoding(0);
    ASSERT_EQ(cmap.Codes.size(), 1u);
    EXPECT_EQ(cmap.Glyphs[0], 0);
}

TEST(TrueTypeParser, Formats0And6AndTheLastRecordOfAPair)
{
    TTrueTypeBuilder font;
    font.AddGlyph("");
    font.AddCmap(1, 0, TTrueTypeBuilder::CmapFormat0({{0x41, 5}, {0xFF, 7}}));
    font.AddCmap(3, 0, TTrueTypeBuilder::CmapFormat6(0xF020, {1, 2, 3}));
    font.AddCmap(3, 0, TTrueTypeBuilder::CmapFormat6(0xF041, {9}));
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    // The three records stay separate, even though two of them share platform 3 and encoding 0.
    ASSERT_EQ(parser.EncodingCount(), 3);
    const TPDFTTEncodingRecord& mac = parser.GetEncoding(parser.FindEncoding(1, 0));
    // Format 0 always gives 256 codes, one for each byte value; codes not set map to whatever the
    // builder wrote for them.
    ASSERT_EQ(mac.Codes.size(), 256u);
    EXPECT_EQ(mac.Glyphs[0x41], 5);
    EXPECT_EQ(mac.Glyphs[0xFF], 7);
    // With a repeated platform and encoding pair, FindEncoding returns the later record, index 2.
    EXPECT_EQ(parser.FindEncoding(3, 0), 2);
    EXPECT_EQ(parser.GetEncoding(1).Codes, (std::vector<uint32_t>{0xF020, 0xF021, 0xF022}));
    EXPECT_EQ(parser.FindEncoding(3, 1), -1);
    // An out-of-range index gives an empty record, with PlatformID 0 and no codes.
    EXPECT_EQ(parser.GetEncoding(-1).PlatformID, 0);
    EXPECT_TRUE(parser.GetEncoding(9).Codes.empty());
}

TEST(TrueTypeParser, Format12Groups)
{
    std::string sub;
    // The header is format 12, a reserved zero, a length of 16 header bytes plus two 12-byte
    // groups, language 0, and a count of 2 groups.
    PutU16(sub, 12);
    PutU16(sub, 0);
    PutU32(sub, 16 + 24);
    PutU32(sub, 0);
    PutU32(sub, 2);
    // Each group is start code, end code and first glyph. 0x41..0x43 from glyph 10 gives glyphs
    // 10, 11, 12; the single code 0x1F600 gives glyph 20.
    for (uint32_t v : {0x41u, 0x43u, 10u, 0x1F600u, 0x1F600u, 20u})
        PutU32(sub, v);
    TTrueTypeBuilder font;
    font.AddGlyph("");
    font.AddCmap(3, 10, sub);
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    const TPDFTTEncodingRecord& cmap = parser.GetEncoding(0);
    EXPECT_EQ(cmap.Format, 12);
    EXPECT_EQ(cmap.Codes, (std::vector<uint32_t>{0x41, 0x42, 0x43, 0x1F600}));
    EXPECT_EQ(cmap.Glyphs, (std::vector<uint16_t>{10, 11, 12, 20}));
}

TEST(TrueTypeParser, PostFormat2CustomNames)
{
    TTrueTypeBuilder font;
    for (int i = 0; i < 4; ++i)
        font.AddGlyph("");
    font.SetPostNames({"first", "second", "third", "second"});
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    ASSERT_EQ(parser.GlyphNameCount(), 4);
    EXPECT_EQ(parser.GlyphName(2), "third"); // index 260: the third custom name
    EXPECT_EQ(parser.GlyphIndexByName("third"), 2);
    // Glyphs 1 and 3 are both named "second", and the lookup keeps the later index.
    EXPECT_EQ(parser.GlyphIndexByName("second"), 3); // the last of a name
    // Name lookup is case-sensitive, and an unknown name gives -1.
    EXPECT_EQ(parser.GlyphIndexByName("Third"), -1);
    EXPECT_EQ(parser.GlyphName(9), "");
}

TEST(TrueTypeParser, PostFormatsWithStandardNames)
{
    std::string format2;
    // The header is the format word, seven zero words for the rest of the header fields, then a
    // count of three glyph name indexes.
    PutU32(format2, 0x00020000);
    for (int i = 0; i < 7; ++i)
        PutU32(format2, 0);
    PutU16(format2, 3);
    // Indexes below 258 pick standard names; 258 and above count into the custom list, so 259 is
    // the second custom name.
    for (uint16_t index : {0, 36, 259}) // .notdef, A, the second custom name
        PutU16(format2, index);
    for (const char* name : {"one", "two"}) {
        // Each custom name is a length byte followed by that many characters.
        PutU8(format2, 3);
        format2 += name;
    }
    std::string format1;
    PutU32(format1, 0x00010000);
    for (int i = 0; i < 7; ++i)
        PutU32(format1, 0);

    TTrueTypeBuilder font;
    for (int i = 0; i < 3; ++i)
        font.AddGlyph("");
    TPDFTrueTypeParser parser;
    font.SetTable("post", format2);
    parser.LoadFromBytes(font.Build());
    EXPECT_EQ(parser.GlyphName(0), ".notdef");
    EXPECT_EQ(parser.GlyphName(1), "A");
    EXPECT_EQ(parser.GlyphName(2), "two");

    // Format 1 carries no indexes, so glyphs take the standard names in order, and glyph 2 gets
    // the third standard name.
    font.SetTable("post", format1);
    parser.LoadFromBytes(font.Build());
    EXPECT_EQ(parser.PostValues().Format, 1.0);
    EXPECT_EQ(parser.GlyphName(2), "nonmarkingreturn");

    TTrueTypeBuilder plain;
    plain.AddGlyph("");
    parser.LoadFromBytes(plain.Build()); // the builder writes format 3 without names
    EXPECT_EQ(parser.PostValues().Format, 3.0);
    EXPECT_EQ(parser.GlyphNameCount(), 0);
}

TEST(TrueTypeParser, AcceptedVersionsAndCffTable)
{
    struct Case
    {
        uint32_t Version;
        bool Accepted;
    };
    // The first four versions are accepted; 0x00020000 and zero are rejected.
    const Case cases[] = {{0x00010000, true}, {0x74727565, true},  {0x74797031, true},
                          {0x4F54544F, true}, {0x00020000, false}, {0x00000000, false}};
    for (const Case& c : cases) {
        TTrueTypeBuilder font;
        font.SfntVersion = c.Version;
        font.AddGlyph(Triangle());
        TPDFTrueTypeParser parser;
        parser.LoadFromBytes(font.Build());
        EXPECT_EQ(parser.Loaded(), c.Accepted) << std::hex << c.Version;
        // A rejected version leaves no glyphs and an empty table directory.
        EXPECT_EQ(parser.GlyphCount(), c.Accepted ? 1 : 0);
        EXPECT_EQ(parser.Directory().empty(), !c.Accepted);
    }

    TTrueTypeBuilder otto;
    otto.SfntVersion = 0x4F54544F;
    otto.AddGlyph("");
    otto.SetTable("CFF ", "\x01\x00\x04\x01 cff bytes");
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(otto.Build());
    EXPECT_GT(parser.CFFOffset(), 0u);
    // Table tags are matched exactly: "CFF " is found and "cff " is not.
    EXPECT_GE(parser.TableIndex("CFF "), 0);
    EXPECT_EQ(parser.TableIndex("cff "), -1);
    // TableData returns the table's bytes unchanged.
    const std::span<const uint8_t> cff = parser.TableData("CFF ");
    EXPECT_EQ(std::string(cff.begin(), cff.end()), "\x01\x00\x04\x01 cff bytes");

    TTrueTypeBuilder plain;
    plain.AddGlyph("");
    parser.LoadFromBytes(plain.Build());
    // A font with no "CFF " table reports offset 0.
    EXPECT_EQ(parser.CFFOffset(), 0u);
}

TEST(TrueTypeParser, DirectoryOnly)
{
    TTrueTypeBuilder font;
    font.AddGlyph(Triangle());
    TPDFTrueTypeParser parser;
    // Directory-only mode lists the tables but reads no glyphs, so GlyphCount stays 0 even though
    // a glyf table exists.
    parser.SetDirectoryOnly(true);
    parser.LoadFromBytes(font.Build());
    EXPECT_TRUE(parser.Loaded());
    EXPECT_GE(parser.TableIndex("glyf"), 0);
    EXPECT_EQ(parser.GlyphCount(), 0);
}

TEST(TrueTypeParser, CollectionFontsByIndex)
{
    TTrueTypeBuilder a;
    a.AddGlyph(Triangle(), 100);
    TTrueTypeBuilder b;
    b.AddGlyph("", 200);
    b.AddGlyph(Triangle(), 300);
    const std::string fontA = a.Build();
    const std::string fontB = b.Build();

    // A collection keeps the fonts' tables where they are; directory offsets count from the
    // start of the collection, so each font's offsets are shifted by where it lands.
    auto shifted = [](std::string font, uint32_t by) {
        // Bytes 4–5 of a font hold its table count. Each 16-byte directory record starts at byte
        // 12 and keeps its table offset at bytes 8–11, read here most significant byte first.
        const uint32_t tables = (uint8_t(font[4]) << 8) | uint8_t(font[5]);
        for (uint32_t t = 0; t < tables; ++t) {
            const size_t at = 12 + 16 * t + 8;
            uint32_t offset = 0;
            for (int k = 0; k < 4; ++k)
                offset = (offset << 8) | uint8_t(font[at + k]);
            std::string patched;
            PutU32(patched, offset + by);
            font.replace(at, 4, patched);
        }
        return font;
    };
    // The collection header is 12 bytes (tag, version, font count), followed by one 4-byte offset
    // per font; with two fonts that is 20 bytes.
    const uint32_t header = 12 + 8;
    std::string ttc = "ttcf";
    PutU32(ttc, 0x00010000);
    PutU32(ttc, 2);
    PutU32(ttc, header);
    PutU32(ttc, header + static_cast<uint32_t>(fontA.size()));
    ttc += shifted(fontA, header) + shifted(fontB, header + static_cast<uint32_t>(fontA.size()));

    TPDFTrueTypeParser parser;
    // The second argument picks a font within the collection. Font 0 has one glyph of width 100;
    // font 1 has two glyphs.
    parser.LoadFromBytes(ttc, 0);
    EXPECT_EQ(parser.GlyphCount(), 1);
    EXPECT_EQ(parser.AdvanceWidth(0), 100);
    parser.LoadFromBytes(ttc, 1);
    EXPECT_EQ(parser.GlyphCount(), 2);
    EXPECT_EQ(parser.AdvanceWidth(1), 300);
    EXPECT_EQ(parser.GetGlyph(1).Points.size(), 3u);
    // Index 2 is past the two fonts, so nothing is loaded.
    parser.LoadFromBytes(ttc, 2);
    EXPECT_FALSE(parser.Loaded());
}

TEST(TrueTypeParser, BaseOffsetIsSubtractedFromTableOffsets)
{
    TTrueTypeBuilder font;
    font.AddGlyph(Triangle(), 321);
    std::string bytes = font.Build();
    const uint32_t tables = (uint8_t(bytes[4]) << 8) | uint8_t(bytes[5]);
    for (uint32_t t = 0; t < tables; ++t) {
        const size_t at = 12 + 16 * t + 8;
        // Adding 1 to the top byte of each offset adds 0x01000000 to it, if that byte does not
        // overflow.
        bytes[at] = static_cast<char>(uint8_t(bytes[at]) + 1); // + 0x01000000
    }
    TPDFTrueTypeParser parser;
    // The base offset must be set before loading, so the parser can take 0x01000000 off each table
    // offset and find the tables again.
    parser.SetBaseOffset(0x01000000);
    parser.LoadFromBytes(bytes);
    EXPECT_EQ(parser.AdvanceWidth(0), 321);
    EXPECT_EQ(parser.GetGlyph(0).Points.size(), 3u);
}

// --- Hostile fonts: everything stays bounded and nothing reads outside the data ---

TEST(TrueTypeParserHostile, EveryTruncationReadsZeros)
{
    // Every prefix of a valid font, from zero bytes to the full length, is parsed. Glyph queries
    // run from -1 to one past the glyph count, and a glyph may never have more than the triangle's
    // three points.
    TTrueTypeBuilder font;
    font.UnitsPerEm = 2048;
    font.AddGlyph("");
    font.AddGlyph(Triangle(), 1229);
    font.AddGlyph(TTrueTypeBuilder::CompositeGlyph({{1, 10, 20, 0x0003, {}}}));
    font.AddCmap(3, 1, TTrueTypeBuilder::CmapFormat4(std::map<uint16_t, uint16_t>{{0x41, 1}}));
    font.SetPostNames({"n", "tri", "comp"});
    const std::string bytes = font.Build();
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        TPDFTrueTypeParser parser;
        parser.LoadFromBytes(bytes.substr(0, cut));
        for (int32_t g = -1; g <= parser.GlyphCount(); ++g) {
            const TPDFTTglyfTable glyph = parser.GetGlyph(g);
            EXPECT_LE(glyph.Points.size(), 3u);
        }
        // The results are not checked; these calls only have to finish on truncated data.
        parser.AdvanceWidth(2);
        parser.GlyphIndexByName("tri");
    }
}

TEST(TrueTypeParserHostile, LocaPastGlyfGivesEmptyGlyphs)
{
    TTrueTypeBuilder font;
    font.AddGlyph(Triangle());
    font.AddGlyph(Triangle());
    std::string loca;
    // With long loca offsets, glyph 0 spans 0..0x7FFFFFF0 and glyph 1 starts past the end of glyf.
    for (uint32_t v : {0u, 0x7FFFFFF0u, 0x7FFFFFFFu})
        PutU32(loca, v);
    font.SetTable("loca", loca);
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    EXPECT_EQ(parser.GlyphCount(), 2);
    // Glyph 0 is cut at the end of glyf, which still holds the whole triangle.
    EXPECT_EQ(parser.GetGlyph(0).Points.size(), 3u); // its end lies beyond: cut to glyf
    EXPECT_EQ(parser.GetGlyph(1).ContourCount, 0);

    std::string backwards;
    // Glyph 0 would end at 0 after starting at 40, so it is read as empty.
    for (uint32_t v : {40u, 0u, 0u})
        PutU32(backwards, v);
    font.SetTable("loca", backwards);
    parser.LoadFromBytes(font.Build());
    EXPECT_EQ(parser.GetGlyph(0).ContourCount, 0);
}

TEST(TrueTypeParserHostile, AbsurdCountsStayBounded)
{
    // A glyph claiming 65,536 points from a few bytes, 32,767 contours, 65,535 glyphs in maxp
    // with a tiny loca, 65,535 tables and cmap subtables, overlapping format 4 segments covering
    // every code many times, post format 2 claiming 65,535 names.
    std::string manyPoints;
    // Two flag bytes mark one on-curve point, with x and y unchanged, repeated 255 times, but
    // RawGlyph claims 65,536 points.
    PutU8(manyPoints, 0x01 | 0x10 | 0x20 | 0x08); // on-curve, x and y "same", repeat
    PutU8(manyPoints, 255);
    std::string huge = RawGlyph(0xFFFF, manyPoints);

    std::string manyContours;
    // Only a contour count of 0x7FFF and four zero bounding-box values follow; no end points are
    // written.
    PutU16(manyContours, 0x7FFF);
    for (int i = 0; i < 4; ++i)
        PutU16(manyContours, 0);

    std::string maxp;
    PutU32(maxp, 0x00005000);
    // maxp claims 65,535 glyphs, while loca covers only the two written here.
    PutU16(maxp, 0xFFFF);

    std::string cmap;
    PutU16(cmap, 0);
    // The cmap claims 65,535 subtables but holds 200 records. Each record points at offset 4 + 8 ×
    // 200, just past the records, where one shared subtable sits.
    PutU16(cmap, 0xFFFF);
    for (int i = 0; i < 200; ++i) {
        PutU16(cmap, 3);
        PutU16(cmap, 1);
        PutU32(cmap, 4 + 8 * 200);
    }
    // 200 identical segments each cover codes 0..0xFFFE, so without a limit the same codes would
    // be listed 200 times.
    std::vector<TTrueTypeBuilder::TSegment> segments(200, {0x0000, 0xFFFE, 0, {}});
    cmap += TTrueTypeBuilder::CmapFormat4(segments);

    std::string post;
    PutU32(post, 0x00020000);
    for (int i = 0; i < 7; ++i)
        PutU32(post, 0);
    // post format 2 claims 65,535 glyph name indexes, the first being 0xFFFF, and then the data
    // ends.
    PutU16(post, 0xFFFF);
    PutU16(post, 0xFFFF);

    TTrueTypeBuilder font;
    font.AddGlyph(huge);
    font.AddGlyph(manyContours);
    font.SetTable("maxp", maxp);
    font.SetTable("cmap", cmap);
    font.SetTable("post", post);
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(font.Build());
    EXPECT_EQ(parser.GlyphCount(), 0xFFFF);
    // All 65,536 claimed points are present even though only two flag bytes exist.
    EXPECT_EQ(parser.GetGlyph(0).Points.size(), 0x10000u);
    EXPECT_EQ(parser.GetGlyph(1).EndPoints.size(), 0x7FFFu);
    // Glyph 500 is within maxp's count but has no loca entry, so it is empty.
    EXPECT_EQ(parser.GetGlyph(500).ContourCount, 0);
    size_t entries = 0;
    for (int32_t i = 0; i < parser.EncodingCount(); ++i)
        entries += parser.GetEncoding(i).Codes.size();
    // No more than 64 encoding records are kept, and the total of their codes stays within
    // kMaxTrueTypeCmapEntries.
    EXPECT_LE(parser.EncodingCount(), 64);
    EXPECT_LE(entries, kMaxTrueTypeCmapEntries);
    EXPECT_EQ(parser.GlyphName(0), "");

    // A format 12 group spanning every 32-bit code.
    std::string groups;
    PutU16(groups, 12);
    PutU16(groups, 0);
    // The length 28 is the 16-byte header plus one 12-byte group covering codes 0..0xFFFFFFFF from
    // glyph 0.
    PutU32(groups, 28);
    PutU32(groups, 0);
    PutU32(groups, 1);
    for (uint32_t v : {0u, 0xFFFFFFFFu, 0u})
        PutU32(groups, v);
    TTrueTypeBuilder wide;
    wide.AddGlyph("");
    wide.AddCmap(3, 10, groups);
    wide.AddCmap(3, 1, groups);
    TPDFTrueTypeParser wideParser;
    wideParser.LoadFromBytes(wide.Build());
    // Both subtables together hold exactly kMaxTrueTypeCmapEntries codes, so the limit applies to
    // the whole font, not to each subtable.
    EXPECT_EQ(wideParser.GetEncoding(0).Codes.size() + wideParser.GetEncoding(1).Codes.size(),
              kMaxTrueTypeCmapEntries);

    std::string directory;
    PutU32(directory, 0x00010000);
    // The directory claims 65,535 tables and then ends after the rest of the 12-byte header. The
    // load still succeeds, with an empty directory.
    PutU16(directory, 0xFFFF);
    directory += std::string(6, '\0');
    TPDFTrueTypeParser empty;
    empty.LoadFromBytes(directory);
    EXPECT_TRUE(empty.Loaded());
    EXPECT_TRUE(empty.Directory().empty());
    EXPECT_EQ(empty.GlyphCount(), 0);
}

// --- A real font, when installed ---

TEST(TrueTypeParserRealFont, LiberationSansNamesAgreeWithItsCmap)
{
    // Without the font file the test is skipped, not failed.
    if (!std::filesystem::exists(kLiberationSans))
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    TPDFTrueTypeParser parser;
    parser.LoadFromBytes(ReadFile(kLiberationSans));
    ASSERT_TRUE(parser.Loaded());
    EXPECT_EQ(parser.UnitsPerEm(), 2048);
    EXPECT_GT(parser.GlyphCount(), 2000);
    const TPDFTTEncodingRecord& unicode = parser.GetEncoding(parser.FindEncoding(3, 1));
    ASSERT_FALSE(unicode.Codes.empty());
    struct Case
    {
        uint32_t Code;
        const char* Name;
        int32_t Width;
    };
    // Liberation Sans is metric-compatible with Arial; widths are truncated to thousandths
    // (A: 1366 * 1000 / 2048).
    const Case cases[] = {
        {0x41, "A", 666}, {0x20, "space", 277}, {0x6F, "o", 556}, {0xE9, "eacute", 556}};
    for (const Case& c : cases) {
        int32_t glyph = -1;
        // The code list is scanned in full and the last match wins, so a duplicate code maps to
        // its later glyph.
        for (size_t k = 0; k < unicode.Codes.size(); ++k)
            if (unicode.Codes[k] == c.Code)
                glyph = unicode.Glyphs[k];
        ASSERT_GE(glyph, 0) << c.Name;
        EXPECT_EQ(parser.GlyphName(glyph), c.Name);
        EXPECT_EQ(parser.GlyphIndexByName(c.Name), glyph);
        // Widths are truncated to thousandths; for example, a space of 569 units gives 569 × 1000
        // / 2048 = 277.8, which becomes 277.
        EXPECT_EQ(parser.AdvanceWidth(glyph), c.Width) << c.Name;
    }
    // The letter "o" has two contours, an outer one and an inner one.
    EXPECT_EQ(parser.GetGlyph(parser.GlyphIndexByName("o")).ContourCount, 2);
}
