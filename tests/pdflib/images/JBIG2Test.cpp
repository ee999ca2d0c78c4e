// JBIG2 decoding (ITU-T T.88) of small segment streams built here: page information, MMR-coded
// generic regions (T.6 code words written out as bit strings), Huffman-coded symbol
// dictionaries with uncompressed collective bitmaps and Huffman text regions. Arithmetically
// coded data is made by the test encoder in JBIG2CodedTest.cpp.

#include "JBIG2Encoder.h"
#include "LumoraJBIG2.h"
#include "LumoraJBIG2Huffman.h"
#include "LumoraJBIG2StreamReader.h"

#include <bit>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace lumora {
namespace {

using TBytes = std::vector<uint8_t>;
using test::Append;
using test::Bits;
using test::PageInfo;
using test::Put32;
using test::RegionInfo;
using test::Segment;

/// An 8 x 2 MMR generic region whose rows are both 00111100: row 1 is horizontal mode (001),
/// white run 2 (0111), black run 4 (011), then V0 (1); row 2 repeats the row above (V0 x 3).
TBytes MmrRegion(uint32_t x, uint32_t y, uint8_t op)
{
    TBytes d = RegionInfo(8, 2, x, y, op);
    d.push_back(0x01); // MMR
    Append(d, Bits("001 0111 011 1  1 1 1"));
    return d;
}

std::string RowText(const TLmrJBIG2Decoder& decoder, int32_t y)
{
    std::vector<uint8_t> row;
    decoder.ReadRow(y, row);
    std::string text;
    for (const uint8_t v : row)
        text += char('0' + v);
    return text;
}

const TBytes kEndOfPage = Segment(9, 49, 1, {});

TEST(JBIG2StreamTest, ImmediateGenericRegionComposesThePage)
{
    TBytes data = Segment(0, 48, 1, PageInfo(8, 2));
    Append(data, Segment(1, 38, 1, MmrRegion(0, 0, 0)));
    Append(data, kEndOfPage);
    TLmrJBIG2Decoder decoder;
    ASSERT_TRUE(decoder.DecodePage(data));
    EXPECT_EQ(decoder.Width(), 8);
    EXPECT_EQ(decoder.Height(), 2);
    EXPECT_EQ(RowText(decoder, 0), "00111100");
    EXPECT_EQ(RowText(decoder, 1), "00111100");
    // Rows outside the page: zeros and false.
    std::vector<uint8_t> row;
    EXPECT_FALSE(decoder.ReadRow(-1, row));
    EXPECT_EQ(row, std::vector<uint8_t>(8, 0));
    EXPECT_FALSE(decoder.ReadRow(2, row));
    EXPECT_EQ(row, std::vector<uint8_t>(8, 0));
}

struct TStreamCase
{
    const char* Name;
    TBytes Data;
    TBytes Globals;
    bool Decodes;
    int32_t Height;
    std::vector<std::pair<int32_t, std::string>> Rows;
};

TBytes FileHeader(uint8_t flags)
{
    TBytes d = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, flags};
    if ((flags & 2) == 0)
        Put32(d, 1);
    return d;
}

TBytes WithoutData(const TBytes& segment, size_t dataSize)
{
    return TBytes(segment.begin(), segment.end() - ptrdiff_t(dataSize));
}

std::vector<TStreamCase> StreamCases()
{
    std::vector<TStreamCase> cases;
    const TBytes page = Segment(0, 48, 1, PageInfo(8, 2));
    const TBytes region = Segment(1, 38, 1, MmrRegion(0, 0, 0));
    {
        // XNOR over a white page inverts the region.
        TBytes d = page;
        Append(d, Segment(1, 38, 1, MmrRegion(0, 0, 3)));
        cases.push_back({"Xnor", d, {}, true, 2, {{0, "11000011"}, {1, "11000011"}}});
    }
    {
        // A region partly outside the page keeps only its inside pixels.
        TBytes d = page;
        Append(d, Segment(1, 38, 1, MmrRegion(4, 1, 0)));
        cases.push_back({"Clipped", d, {}, true, 2, {{0, "00000000"}, {1, "00000011"}}});
    }
    {
        // Sequential file organisation with a page count; the globals are not used.
        TBytes d = FileHeader(0x01);
        Append(d, page);
        Append(d, region);
        Append(d, Segment(2, 51, 0, {}));
        cases.push_back({"FileSequential", d, {0xFF, 0xFF}, true, 2, {{0, "00111100"}}});
    }
    {
        // Random-access organisation: every header first, then the data parts in order.
        const TBytes pageData = PageInfo(8, 2);
        const TBytes regionData = MmrRegion(0, 0, 0);
        TBytes d = FileHeader(0x02);
        Append(d, WithoutData(Segment(0, 48, 1, pageData), pageData.size()));
        Append(d, WithoutData(Segment(1, 38, 1, regionData), regionData.size()));
        Append(d, Segment(2, 51, 0, {}));
        Append(d, pageData);
        Append(d, regionData);
        cases.push_back({"FileRandomAccess", d, {}, true, 2, {{1, "00111100"}}});
    }
    {
        // Unknown height, striped with a maximum stripe of 64 rows: the page grows to take a
        // region at row 100; an end-of-stripe segment and an extension segment change nothing.
        TBytes d = Segment(0, 48, 1, PageInfo(8, 0xFFFFFFFF, 0, 0x8000 | 64));
        TBytes endRow;
        Put32(endRow, 63);
        Append(d, Segment(1, 50, 1, endRow));
        Append(d, Segment(2, 62, 1, {1, 2, 3, 4, 5, 6, 7}));
        Append(d, Segment(3, 38, 1, MmrRegion(0, 100, 0)));
        cases.push_back(
            {"StripedPageGrows", d, {}, true, 102, {{63, "00000000"}, {101, "00111100"}}});
    }
    {
        // Long referred-to form: count 7 in the short field, 9 in the 29-bit field, two
        // retention bytes, nine one-byte segment numbers.
        TBytes d = page;
        TBytes header = {0, 0, 0, 5, 62, 0xE0, 0, 0, 9, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        header.push_back(1);
        Put32(header, 0);
        Append(d, header);
        Append(d, region);
        cases.push_back({"ReferredCountSevenOfNine", d, {}, true, 2, {{0, "00111100"}}});
    }
    {
        // The default pixel of the page information flags fills the page.
        TBytes d = Segment(0, 48, 1, PageInfo(8, 2, 0x04));
        cases.push_back({"DefaultPixel", d, {}, true, 2, {{0, "11111111"}}});
    }
    cases.push_back({"Empty", {}, {}, false, 0, {}});
    cases.push_back({"NoPageInformation", region, {}, false, 0, {}});
    {
        // Declared page count 0.
        TBytes d = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 0};
        Append(d, page);
        cases.push_back({"PageCountZero", d, {}, false, 0, {}});
    }
    {
        // A region whose page association names no page is dropped.
        TBytes d = page;
        Append(d, Segment(1, 38, 7, MmrRegion(0, 0, 0)));
        cases.push_back({"RegionWithoutPage", d, {}, true, 2, {{0, "00000000"}}});
    }
    {
        // Data cut inside a header: the page composed before stays.
        TBytes d = page;
        Append(d, region);
        d.insert(d.end(), {0, 0, 0, 3, 38});
        cases.push_back({"TruncatedHeader", d, {}, true, 2, {{0, "00111100"}}});
    }
    return cases;
}

class JBIG2StreamCaseTest : public ::testing::TestWithParam<TStreamCase>
{
};

TEST_P(JBIG2StreamCaseTest, Decodes)
{
    const TStreamCase& c = GetParam();
    TLmrJBIG2Decoder decoder;
    ASSERT_EQ(decoder.DecodePage(c.Data, c.Globals), c.Decodes);
    if (!c.Decodes)
        return;
    EXPECT_EQ(decoder.Height(), c.Height);
    for (const auto& [y, text] : c.Rows)
        EXPECT_EQ(RowText(decoder, y), text) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Streams, JBIG2StreamCaseTest, ::testing::ValuesIn(StreamCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A Huffman symbol dictionary in the globals (height class 2 from B.4 "10"; widths 4 and 6
// from B.2 "1110 001" and "110", OOB "111111"; BMSIZE 0 from B.1 "0 0000"; a 10-pixel wide
// uncompressed collective bitmap, two bytes a row; export runs 0 and 2) and a Huffman text
// region of the page that refers to it by number.
TBytes SymbolDictionary()
{
    TBytes d = {0x00, 0x01}; // SDHUFF, tables B.4, B.2, B.1, B.1
    Put32(d, 2);             // exported
    Put32(d, 2);             // new
    Append(d, Bits("10 1110001 110 111111 00000"));
    Append(d, {0xF8, 0x40, 0x9F, 0xC0}); // rows: 1111|100001, 1001|111111
    Append(d, Bits("00000 00010"));
    return d;
}

TBytes TextRegion(uint16_t flags)
{
    TBytes d = RegionInfo(12, 2, 0, 0, 0);
    d.push_back(uint8_t(flags >> 8));
    d.push_back(uint8_t(flags));
    d.push_back(0); // Huffman tables B.6, B.8, B.11
    d.push_back(0);
    Put32(d, 2); // instances
    // Symbol ID code: run code 1 has length 1 (the others 0); both symbols get length 1.
    std::string runLengths;
    for (int i = 0; i < 35; ++i)
        runLengths += i == 1 ? "0001" : "0000";
    Append(d, Bits(runLengths + "0 0"));
    // DT 1 ("0"), DT 1 ("0"), DFS 0 ("00 0000000"), ID 1 ("1"), IDS 4 ("100 0000"), ID 0
    // ("0"), OOB ("01").
    Append(d, Bits("0 0 000000000 1 1000000 0 01"));
    return d;
}

TEST(JBIG2SymbolTest, GlobalSymbolsPlacedByTextRegion)
{
    const TBytes globals = Segment(0, 0, 0, SymbolDictionary());
    // SBHUFF, REFCORNER 1 (top left), SB_DS_OFFSET 11111 = -1.
    TBytes data = Segment(1, 48, 1, PageInfo(12, 2));
    Append(data, Segment(2, 6, 1, TextRegion(0x7C11), {0}));
    TLmrJBIG2Decoder decoder;
    ASSERT_TRUE(decoder.DecodePage(data, globals));
    // Symbol 1 (6 wide) at x 0; CURS 0 + 5 + IDS 4 + offset -1 = 8 for symbol 0.
    EXPECT_EQ(RowText(decoder, 0), "100001001111");
    EXPECT_EQ(RowText(decoder, 1), "111111001001");

    // Without the globals the text region finds no dictionary and is dropped.
    TLmrJBIG2Decoder alone;
    ASSERT_TRUE(alone.DecodePage(data));
    EXPECT_EQ(RowText(alone, 0), "000000000000");
}

TEST(JBIG2SymbolTest, DsOffsetSigns)
{
    const TBytes globals = Segment(0, 0, 0, SymbolDictionary());
    // SB_DS_OFFSET 01111 = +15 pushes the second symbol out of the 12-pixel region.
    TBytes data = Segment(1, 48, 1, PageInfo(12, 2));
    Append(data, Segment(2, 6, 1, TextRegion(0x3C11), {0}));
    TLmrJBIG2Decoder decoder;
    ASSERT_TRUE(decoder.DecodePage(data, globals));
    EXPECT_EQ(RowText(decoder, 0), "100001000000");
}

// Every standard table is a complete prefix code over contiguous ranges (T.88 Annex B).
TEST(JBIG2HuffmanTest, StandardTablesAreCompleteCodes)
{
    const size_t lineCounts[16] = {0, 5, 8, 10, 7, 9, 15, 16, 22, 23, 22, 14, 14, 14, 6, 14};
    for (int n = 1; n <= 15; ++n) {
        const auto table = THuffmanTable::Standard(n);
        ASSERT_TRUE(table) << "B." << n;
        double kraft = 0;
        std::vector<std::pair<int64_t, int64_t>> ranges;
        for (const THuffmanLine& line : table->Lines()) {
            kraft += 1.0 / double(uint64_t(1) << line.PrefixLength);
            if (line.Kind == THuffmanLineKind::Normal)
                ranges.push_back({line.RangeLow, line.RangeLow + (int64_t(1) << line.RangeLength)});
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "B." << n;
        EXPECT_EQ(table->Lines().size() + 1, lineCounts[n]) << "B." << n;
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 1; i < ranges.size(); ++i)
            EXPECT_EQ(ranges[i - 1].second, ranges[i].first) << "B." << n << " line " << i;
    }
}

TEST(JBIG2HuffmanTest, DecodesRangesAndOutOfBand)
{
    struct TCase
    {
        int Table;
        const char* Bits;
        std::optional<int64_t> Value;
    };
    const TCase cases[] = {
        {1, "0 1111", 15},
        {1, "10 00000000", 16},
        {2, "111111", std::nullopt},                            // OOB
        {3, "11111111 00000000000000000000000000000011", -260}, // lower range
        {8, "01", std::nullopt},
        {15, "0", 0},
        {15, "1111100 0000", -24},
        {15, "1111111 00000000000000000000000000000001", 26}, // upper range
    };
    for (const TCase& c : cases) {
        const TBytes bytes = Bits(c.Bits);
        TStreamReader reader(bytes);
        EXPECT_EQ(THuffmanTable::Standard(c.Table)->Decode(reader), c.Value)
            << "B." << c.Table << " " << c.Bits;
    }
}

// A code table segment (T.88 7.4.13): HTOOB 1, 2 prefix bits, 2 range bits, HTLOW 0, HTHIGH 8;
// lines 0..3 (prefix length 1) and 4..7 (length 2), no lower or upper range line, OOB length 3.
// The prefixes are 0, 10 and 110 (OOB); 111 is no code of the table.
TBytes CustomTable()
{
    TBytes d = {0x13};
    Put32(d, 0);
    Put32(d, 8);
    Append(d, Bits("01 10  10 10  00 00 11"));
    return d;
}

TEST(JBIG2HuffmanTest, CustomTableCodes)
{
    const TBytes segment = CustomTable();
    TStreamReader tableReader(segment);
    const THuffmanTable table = THuffmanTable::FromSegment(tableReader);
    struct TCase
    {
        const char* Bits;
        bool Throws;
        std::optional<int64_t> Value;
    };
    const TCase cases[] = {
        {"0 11", false, 3},
        {"10 01", false, 5},
        {"110", false, std::nullopt}, // OOB: a value the caller handles
        {"111", true, std::nullopt},  // matches no line: broken data
    };
    for (const TCase& c : cases) {
        const TBytes bytes = Bits(c.Bits);
        TStreamReader reader(bytes);
        if (c.Throws) {
            EXPECT_THROW(table.Decode(reader), TJBIG2Error) << c.Bits;
            continue;
        }
        EXPECT_EQ(table.Decode(reader), c.Value) << c.Bits;
    }
}

// A text region whose IDS table is the custom table: after the first instance the IDS code 111
// matches no line. The region stops there with that instance drawn; it does not take the code
// for the end of the strip and read on into a second strip.
TEST(JBIG2HuffmanTest, CustomTableCodeWithoutLineEndsTheRegion)
{
    TBytes data = Segment(0, 0, 0, SymbolDictionary());
    Append(data, Segment(1, 48, 1, PageInfo(12, 3)));
    Append(data, Segment(2, 53, 0, CustomTable()));
    TBytes region = RegionInfo(12, 3, 0, 0, 0);
    Append(region, {0x00, 0x11}); // SBHUFF, REFCORNER 1
    Append(region, {0x00, 0x0C}); // FS B.6, DS custom, DT B.11
    Put32(region, 2);
    std::string runLengths;
    for (int i = 0; i < 35; ++i)
        runLengths += i == 1 ? "0001" : "0000";
    Append(region, Bits(runLengths + "0 0"));
    // DT 1, DT 1, DFS 0, ID 1, then IDS 111; a strip after it would start DT 1, DFS 0, ID 0.
    Append(region, Bits("0 0 000000000 1 111 0 000000000 0 01"));
    Append(data, Segment(3, 6, 1, region, {0, 2}));
    TLmrJBIG2Decoder decoder;
    ASSERT_TRUE(decoder.DecodePage(data));
    EXPECT_EQ(RowText(decoder, 0), "100001000000");
    EXPECT_EQ(RowText(decoder, 1), "111111000000");
    EXPECT_EQ(RowText(decoder, 2), "000000000000");
}

// Each standard table as printed in T.88 Annex B, line by line: the printed prefix code and the
// printed value range ("a..b", "a" for a single value, "..b" for the lower range line, "a.." for
// the upper range line, "OOB"). Both ends of every range must decode from the printed code, and
// the decoder must read exactly the prefix and the range bits: this pins PREFLEN, RANGELEN and
// the range low of every line, and the prefix assignment of B.3.
TEST(JBIG2HuffmanTest, EveryLineDecodesFromItsPrintedCode)
{
    const char* const printed[16] = {
        nullptr,
        "0:0..15 10:16..271 110:272..65807 111:65808..",
        "0:0 10:1 110:2 1110:3..10 11110:11..74 111110:75.. 111111:OOB",
        "11111110:-256..-1 0:0 10:1 110:2 1110:3..10 11110:11..74 11111111:..-257 1111110:75.. "
        "111110:OOB",
        "0:1 10:2 110:3 1110:4..11 11110:12..75 11111:76..",
        "1111110:-255..0 0:1 10:2 110:3 1110:4..11 11110:12..75 1111111:..-256 111110:76..",
        "11100:-2048..-1025 1000:-1024..-513 1001:-512..-257 1010:-256..-129 11101:-128..-65 "
        "11110:-64..-33 1011:-32..-1 00:0..127 010:128..255 011:256..511 1100:512..1023 "
        "1101:1024..2047 111110:..-2049 111111:2048..",
        "1000:-1024..-513 000:-512..-257 1001:-256..-129 11010:-128..-65 11011:-64..-33 "
        "1010:-32..-1 1011:0..31 11100:32..63 11101:64..127 1100:128..255 001:256..511 "
        "010:512..1023 011:1024..2047 11110:..-1025 11111:2048..",
        "11111100:-15..-8 111111100:-7..-6 11111101:-5..-4 111111101:-3 1111100:-2 1010:-1 "
        "00:0..1 11010:2 111010:3 100:4..19 111011:20..21 1011:22..37 1100:38..69 11011:70..133 "
        "11100:134..261 111100:262..389 1111101:390..645 111101:646..1669 111111110:..-16 "
        "111111111:1670.. 01:OOB",
        "11111100:-31..-16 111111100:-15..-12 11111101:-11..-8 111111101:-7..-6 1111100:-5..-4 "
        "1010:-3..-2 010:-1..0 011:1..2 11010:3..4 111010:5..6 100:7..38 111011:39..42 "
        "1011:43..74 1100:75..138 11011:139..266 11100:267..522 111100:523..778 "
        "1111101:779..1290 111101:1291..3338 111111110:..-32 111111111:3339.. 00:OOB",
        "1111010:-21..-6 11111100:-5 1111011:-4 11000:-3 00:-2..1 11001:2 110110:3 1111100:4 "
        "11111101:5 01:6..69 11010:70..101 110111:102..133 111000:134..197 111001:198..325 "
        "111010:326..581 111011:582..1093 111100:1094..2117 1111101:2118..4165 11111110:..-22 "
        "11111111:4166.. 10:OOB",
        "0:1 10:2..3 1100:4 1101:5..6 11100:7..8 11101:9..12 111100:13..16 1111010:17..20 "
        "1111011:21..28 1111100:29..44 1111101:45..76 1111110:77..140 1111111:141..",
        "0:1 10:2 110:3..4 11100:5 11101:6..7 111100:8..9 1111010:10 1111011:11..12 "
        "1111100:13..16 1111101:17..24 1111110:25..40 11111110:41..72 11111111:73..",
        "0:1 100:2 1100:3 11100:4 1101:5..6 101:7..14 111010:15..16 111011:17..20 111100:21..28 "
        "111101:29..44 111110:45..76 1111110:77..140 1111111:141..",
        "100:-2 101:-1 0:0 110:1 111:2",
        "1111100:-24..-9 111100:-8..-5 11100:-4..-3 1100:-2 100:-1 0:0 101:1 1101:2 11101:3..4 "
        "111101:5..8 1111101:9..24 1111110:..-25 1111111:25..",
    };
    const auto binary = [](uint32_t value, int length) {
        std::string out;
        for (int i = length - 1; i >= 0; --i)
            out += char('0' + ((value >> i) & 1));
        return out;
    };
    for (int n = 1; n <= 15; ++n) {
        const auto table = THuffmanTable::Standard(n);
        ASSERT_TRUE(table) << "B." << n;
        std::istringstream lines(printed[n]);
        size_t count = 0;
        for (std::string entry; lines >> entry; ++count) {
            const size_t colon = entry.find(':');
            const std::string prefix = entry.substr(0, colon);
            const std::string range = entry.substr(colon + 1);
            // (bits after the prefix, expected value); a trailing "10" checks what was read.
            std::vector<std::pair<std::string, std::optional<int64_t>>> checks;
            const size_t dots = range.find("..");
            if (range == "OOB") {
                checks.push_back({"", std::nullopt});
            } else if (dots == 0) {
                const int64_t high = std::stoll(range.substr(2));
                checks.push_back({binary(0, 32), high});
                checks.push_back({binary(7, 32), high - 7});
            } else if (dots != std::string::npos && dots + 2 == range.size()) {
                const int64_t low = std::stoll(range.substr(0, dots));
                checks.push_back({binary(0, 32), low});
                checks.push_back({binary(0xFFFFFFFFu, 32), low + 0xFFFFFFFFll});
            } else {
                const int64_t low = std::stoll(range.substr(0, dots));
                const int64_t high =
                    dots == std::string::npos ? low : std::stoll(range.substr(dots + 2));
                const uint64_t size = uint64_t(high - low + 1);
                ASSERT_EQ(size & (size - 1), 0u) << "B." << n << " " << entry;
                const int length = std::countr_zero(size);
                checks.push_back({binary(0, length), low});
                checks.push_back({binary(uint32_t(size - 1), length), high});
            }
            for (const auto& [rangeBits, value] : checks) {
                const TBytes bytes = Bits(prefix + rangeBits + "10");
                TStreamReader reader(bytes);
                EXPECT_EQ(table->Decode(reader), value) << "B." << n << " " << entry;
                EXPECT_EQ(reader.ReadBits(2), 2u) << "B." << n << " " << entry;
            }
        }
        EXPECT_EQ(count, table->Lines().size()) << "B." << n;
    }
}

// Fuzz findings, replayed as the fuzz target reads them (2 bytes of globals length, globals,
// page data): each must finish and give a page within the size bound.
// - halftone-deep-grey-image: a halftone grid with no columns and millions of rows decoded
//   every plane row by row; empty bitmaps and grids now decode nothing.
// - symbols-from-little-data: a symbol dictionary decoded large symbols from a few bytes;
//   every decoded pixel counts against the run's pixel bound.
TEST(JBIG2RegressionTest, FuzzFindingsFinish)
{
    for (const char* name : {"halftone-deep-grey-image", "symbols-from-little-data"}) {
        std::ifstream in(std::string("../../../fuzz/regressions/jbig2/") + name, std::ios::binary);
        const TBytes input(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(input.size(), 2u) << name;
        const size_t globalsLength =
            std::min<size_t>(size_t(input[0]) << 8 | input[1], input.size() - 2);
        const std::span<const uint8_t> globals(input.data() + 2, globalsLength);
        const std::span<const uint8_t> page(input.data() + 2 + globalsLength,
                                            input.size() - 2 - globalsLength);
        TLmrJBIG2Decoder decoder;
        decoder.DecodePage(page, globals);
        EXPECT_LE(uint64_t(decoder.Width()) * uint64_t(decoder.Height()), uint64_t(1) << 28)
            << name;
    }
}

} // namespace
} // namespace lumora
