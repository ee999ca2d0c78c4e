#include "LumoraCMap.h"

#include <gtest/gtest.h>
#include <string>

namespace lumora {
namespace {

std::string Wrap(const std::string& space, const std::string& body)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange\n" +
           space + "\nendcodespacerange\n" + body + "\nendcmap CMapName currentdict end end\n";
}

TEST(CMap, CodeSpaceWidthSetsOneByteFlag)
{
    struct Case
    {
        const char* space;
        bool oneByte;
    };
    const Case cases[] = {
        {"<00> <FF>", true},
        {"<0000> <FFFF>", false},
        {"<000000> <FFFFFF>", false},
    };
    for (const Case& c : cases) {
        const TPDFParsedCMap parsed =
            ParseCMap(Wrap(c.space, "1 beginbfchar <41> <0041> endbfchar"));
        EXPECT_EQ(parsed.OneByteCodes, c.oneByte) << c.space;
        EXPECT_EQ(parsed.Map.size(), 1u) << c.space;
    }
}

TEST(CMap, Lookups)
{
    struct Case
    {
        const char* name;
        const char* body;
        uint32_t code;
        std::u16string text;
    };
    const Case cases[] = {
        {"range increment", "1 beginbfrange <0041> <0043> <0061> endbfrange", 0x42, u"b"},
        {"range end", "1 beginbfrange <0041> <0043> <0061> endbfrange", 0x43, u"c"},
        {"outside range", "1 beginbfrange <0041> <0043> <0061> endbfrange", 0x44, u""},
        {"array destinations", "1 beginbfrange <0001> <0002> [<0041> <0042>] endbfrange", 2, u"B"},
        {"eight-digit bfchar", "1 beginbfchar <0005> <00660069> endbfchar", 5, u"fi"},
        {"closed by endcmap", "2 beginbfchar <0003> <0058>\n<0004> <0059>\n", 4, u"Y"},
        {"multi-unit range offsets every unit",
         "1 beginbfrange <0010> <0011> <00410061> endbfrange", 0x11, u"Bb"},
        {"first entry wins",
         "1 beginbfchar <0007> <0041> endbfchar 1 beginbfrange <0000> <00FF> <0030> endbfrange", 7,
         u"A"},
        {"range then char sections",
         "1 beginbfrange <0001> <0001> <0031> endbfrange 1 beginbfchar <0002> <0032> endbfchar", 2,
         u"2"},
        {"bad hex ends the section", "2 beginbfchar <00zz> <0041> <0009> <0042> endbfchar", 9, u""},
        {"code above 16 bits skipped", "1 beginbfchar <00010041> <0041> endbfchar", 0x41, u""},
    };
    for (const Case& c : cases) {
        const TPDFParsedCMap parsed = ParseCMap(Wrap("<0000> <FFFF>", c.body));
        EXPECT_EQ(LookupUnicode(parsed.Map, c.code), c.text) << c.name;
    }
}

TEST(CMap, ArrayRangeGivesSingleCodeEntries)
{
    const TPDFParsedCMap parsed =
        ParseCMap(Wrap("<0000> <FFFF>", "1 beginbfrange <0001> <0002> [<0041> <0042>] endbfrange"));
    ASSERT_EQ(parsed.Map.size(), 2u);
    EXPECT_EQ(parsed.Map[0].FirstCode, 1);
    EXPECT_EQ(parsed.Map[0].LastCode, 1);
    EXPECT_EQ(parsed.Map[1].FirstCode, 2);
    EXPECT_EQ(parsed.Map[1].Results, TResultCodes{0x42});
}

TEST(CMap, MalformedInputsGiveNoEntries)
{
    const std::string cases[] = {
        "1 beginbfchar <0041> <0041> endbfchar",                               // no codespace
        "begincodespacerange <0000> <FFFF> 1 beginbfchar <41> <41> endbfchar", // not closed
        "endcodespacerange begincodespacerange <0000> <FFFF> beginbfchar <41> <41> endbfchar",
        Wrap("<00zz> <FFFF>", "1 beginbfchar <0041> <0041> endbfchar"),
        Wrap("<0000> <FFFF>", "1 beginbfrange <0000> <FFFFFFFF> [<0041> endbfrange"),
        "",
    };
    for (const std::string& text : cases)
        EXPECT_LE(ParseCMap(text).Map.size(), 1u) << text;
    EXPECT_TRUE(ParseCMap(cases[0]).Map.empty());
    EXPECT_TRUE(ParseCMap(cases[1]).Map.empty());
    EXPECT_TRUE(ParseCMap(cases[3]).Map.empty());
}

TEST(CMap, PredefinedSplit)
{
    struct Case
    {
        const char* name;
        const char* encoding;
        std::string bytes;
        std::vector<uint16_t> codes;
        bool ok;
    };
    const Case cases[] = {
        {"Shift-JIS two-byte then one-byte", "90ms-RKSJ-H", "\x82\xA0\x41", {0x82A0, 0x41}, true},
        {"proportional variant", "90msp-RKSJ-H", "A\x82\xA0", {0x41, 0x82A0}, true},
        {"half-width katakana is one byte", "90ms-RKSJ-H", "\xB1\xB2", {0xB1, 0xB2}, true},
        {"Identity-H pairs, odd byte dropped",
         "Identity-H",
         std::string("\x00\x41\x01", 3),
         {0x0041},
         true},
        {"Identity-V", "Identity-V", "\x12\x34", {0x1234}, true},
        {"unknown name", "UniJIS-UCS2-H", "\x00\x41", {}, false},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> codes;
        EXPECT_EQ(PredefinedSplitCodes(c.encoding, c.bytes, codes), c.ok) << c.name;
        EXPECT_EQ(codes, c.codes) << c.name;
    }
}

TEST(CMap, PredefinedTables)
{
    EXPECT_EQ(AdobeJapan1ToUnicode(1), u" ");
    EXPECT_EQ(AdobeJapan1ToUnicode(0), u"\xFFFD");
    EXPECT_EQ(AdobeJapan1ToUnicode(34), u"A");
    EXPECT_EQ(AdobeJapan1ToUnicode(1000000), u"");
    EXPECT_EQ(RksjToCid(false, 1, 0x41), 264); // half-width Latin CIDs start at 231
    EXPECT_EQ(RksjToCid(false, 1, 0x80), -1);
    EXPECT_EQ(RksjToCid(false, 2, 0x82A0), 843);
    EXPECT_EQ(RksjToCid(false, 2, 0xFFFF), -1);
    // Hiragana small a (Shift-JIS 0x829F) through 90ms-RKSJ-H and Adobe-Japan1.
    EXPECT_EQ(PredefinedToUnicode("90ms-RKSJ-H", "Adobe-Japan1-2", 0x829F), u"\x3041");
    EXPECT_EQ(PredefinedToUnicode("Identity-H", "Adobe-Japan1-6", 1), u" ");
    EXPECT_EQ(PredefinedToUnicode("Identity-H", "Adobe-Identity-0", 0x263A), u"\x263A");
    EXPECT_EQ(PredefinedToUnicode("Identity-H", "Adobe-GB1-5", 1), u"");
    EXPECT_EQ(PredefinedToUnicode("GBK-EUC-H", "Adobe-Japan1-6", 1), u"");
}

} // namespace
} // namespace lumora

namespace lumora {
namespace {

TEST(EncodingCMap, MixedCodeSpaceAndCidMappings)
{
    const TPDFEncodingCMap map = ParseEncodingCMap(
        "begincmap 2 begincodespacerange <20> <20> <0000> <19FF> endcodespacerange\n"
        "2 begincidchar <20> 229 <0005> 5 endcidchar\n"
        "1 begincidrange <0100> <01FF> 1000 endcidrange endcmap");
    ASSERT_EQ(map.CodeSpace.size(), 2u);
    EXPECT_EQ(map.CodeSpace[0].Bytes, 1);
    EXPECT_EQ(map.CodeSpace[1].Bytes, 2);
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<TPDFSplitCode> codes;
    };
    const Case cases[] = {
        {"two-byte codes around a one-byte space",
         std::string("\x00\xAF\x20\x00\xBF", 5),
         {{0x00AF, 2}, {0x20, 1}, {0x00BF, 2}}},
        {"unmatched bytes take the shortest length", "\xFF\x20", {{0xFF, 1}, {0x20, 1}}},
        {"trailing half code", std::string("\x01\x02\x01", 3), {{0x0102, 2}, {0x01, 1}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitByCodeSpace(map, c.bytes), c.codes) << c.name;
    EXPECT_EQ(EncodingCodeToCid(map, {0x20, 1}), 229u);
    EXPECT_EQ(EncodingCodeToCid(map, {0x20, 2}), 0u); // <0020> is another code than <20>
    EXPECT_EQ(EncodingCodeToCid(map, {5, 2}), 5u);
    EXPECT_EQ(EncodingCodeToCid(map, {0x0102, 2}), 1002u);
    EXPECT_EQ(EncodingCodeToCid(map, {0x0300, 2}), 0u);
    EXPECT_TRUE(SplitByCodeSpace(ParseEncodingCMap("no code space"), "AB").empty());
}

} // namespace
} // namespace lumora
