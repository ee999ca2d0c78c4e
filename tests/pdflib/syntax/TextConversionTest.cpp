/*
 * Checks the conversions between PDF text-string bytes, UTF-8, UTF-16 and file names, each as a
 * table of named cases run through one function. DecodeTextString and EncodeTextString move
 * between PDF string bytes and UTF-16. They use kPDFDocEncoding for single bytes and the FE FF
 * marker for UTF-16 big-endian. Utf8ToText and TextToUtf8 give one U+FFFD per ill-formed stretch.
 * BytesOrUtf8ToText and TextToFileName keep bytes that are not UTF-8 as escapes, so a name comes
 * back byte for byte. Round-trip tests tie each pair together, and a leading E7xx F8xx unit pair
 * is honoured by EncodeTextString and TextToUtf8 as a byte-length limit.
 */
#include "LumoraExtra.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace std::string_literals;

// ISO 32000-1 Table D.2: one row per stretch where PDFDocEncoding departs from ISO 8859-1, plus
// the edges of each stretch.
TEST(PDFDocEncodingTable, MatchesTheStandard)
{
    struct Case
    {
        int code;
        char16_t unit;
    };
    // Each row pairs a byte with the UTF-16 unit kPDFDocEncoding must hold at that index; the
    // three undefined codes 0x7F, 0x9F and 0xAD all expect U+FFFD.
    const Case cases[] = {
        {0x00, 0x0000}, {0x09, 0x0009}, {0x17, 0x0017}, {0x18, 0x02D8}, {0x19, 0x02C7},
        {0x1C, 0x02DD}, {0x1F, 0x02DC}, {0x20, 0x0020}, {0x7E, 0x007E}, {0x7F, 0xFFFD},
        {0x80, 0x2022}, {0x84, 0x2014}, {0x8A, 0x2212}, {0x92, 0x2122}, {0x93, 0xFB01},
        {0x95, 0x0141}, {0x9A, 0x0131}, {0x9E, 0x017E}, {0x9F, 0xFFFD}, {0xA0, 0x20AC},
        {0xA1, 0x00A1}, {0xAC, 0x00AC}, {0xAD, 0xFFFD}, {0xAE, 0x00AE}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kPDFDocEncoding[size_t(c.code)], c.unit) << "code " << c.code;
}

TEST(PDFDocEncodingTable, DefinedCodesAreDistinct)
{
    std::vector<char16_t> units;
    for (int code = 0; code < 256; ++code) {
        // The three undefined codes all hold U+FFFD, so they are left out; with them in, the
        // duplicate check below would always fail.
        if (code != 0x7F && code != 0x9F && code != 0xAD)
            units.push_back(kPDFDocEncoding[size_t(code)]);
    }
    std::sort(units.begin(), units.end());
    // After sorting, equal units sit side by side, so adjacent_find returning end means no two
    // defined codes share a unit and each decoded unit leads back to exactly one byte.
    EXPECT_EQ(std::adjacent_find(units.begin(), units.end()), units.end());
}

TEST(DecodeTextString, Cases)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::u16string text;
    };
    // Only an exact FE FF start switches to UTF-16: a lone FE or an FF FE start stays
    // PDFDocEncoding. An odd trailing byte gets a zero low byte, so 00 41 42 gives A then U+4200.
    // An unpaired surrogate becomes U+FFFD and the next unit is still read: D83D 0041 gives U+FFFD
    // then A. Only the first marker is dropped; a second FE FF decodes to U+FEFF.
    const Case cases[] = {
        {"empty", "", u""},
        {"utf16 marker", "\xFE\xFF\x00\x41"s, u"A"},
        {"bullet", "\x80", u"\u2022"},
        {"euro and accents", "\xA0\x18\x1F", u"\u20AC\u02D8\u02DC"},
        {"undefined codes", "\x7F\x9F\xAD", u"\uFFFD\uFFFD\uFFFD"},
        {"zero byte kept", "a\0b"s, u"a\0b"s},
        {"lone FE is a letter", "\xFE", u"\u00FE"},
        {"marker only", "\xFE\xFF", u""},
        {"little-endian marker is text", "\xFF\xFE\x41\x00"s, u"\u00FF\u00FEA\0"s},
        {"odd trailing byte", "\xFE\xFF\x00\x41\x42"s, u"A\u4200"},
        {"surrogate pair", "\xFE\xFF\xD8\x3D\xDE\x00"s, u"\U0001F600"},
        {"high surrogate then letter", "\xFE\xFF\xD8\x3D\x00\x41"s, u"\uFFFDA"},
        {"high surrogate at end", "\xFE\xFF\xD8\x3D", u"\uFFFD"},
        {"lone low surrogate", "\xFE\xFF\xDE\x00\x00\x41"s, u"\uFFFDA"},
        {"two high surrogates then low", "\xFE\xFF\xD8\x3D\xD8\x3D\xDE\x00"s, u"\uFFFD\U0001F600"},
        {"only the first marker goes", "\xFE\xFF\xFE\xFF\x00\x41"s, u"\uFEFFA"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeTextString(c.bytes), c.text) << c.name;
}

TEST(EncodeTextString, Cases)
{
    struct Case
    {
        const char* name;
        std::u16string text;
        bool force;
        std::string bytes;
    };
    // Each unit is written as the single byte that decodes to it, whether that byte is its own
    // Latin-1 slot or another, such as 0xA0 for U+20AC. One unit with no byte, or force, makes the
    // whole string FE FF plus UTF-16; empty text stays empty even when forced. A string whose
    // single bytes would start with FE FF is written as UTF-16, so that it is not read back as a
    // marker.
    const Case cases[] = {
        {"empty", u"", false, ""},
        {"empty forced", u"", true, ""},
        {"ascii", u"Hello", false, "Hello"},
        {"euro found by search", u"A\u20AC", false, "A\xA0"},
        {"bullet found by search", u"\u2022", false, "\x80"},
        {"latin-1 at its own slot", u"\u00E9\u00FF", false, "\xE9\xFF"},
        // In PDFDocEncoding this text would begin with the UTF-16 marker bytes.
        {"thorn y-diaeresis start", u"\u00FE\u00FFA", false, "\xFE\xFF\x00\xFE\x00\xFF\x00\x41"s},
        {"thorn y-diaeresis inside", u"A\u00FE\u00FF", false, "A\xFE\xFF"},
        {"cjk needs utf16", u"\u4E2D", false, "\xFE\xFF\x4E\x2D"},
        {"forced", u"A", true, "\xFE\xFF\x00\x41"s},
        {"one unencodable unit switches all", u"A\u4E2D", false, "\xFE\xFF\x00\x41\x4E\x2D"s},
        // The undefined codes decode to U+FFFD but are no code for it.
        {"replacement character", u"\uFFFD", false, "\xFE\xFF\xFF\xFD"},
        {"DEL has no code", u"\u007F", false, "\xFE\xFF\x00\x7F"s},
        {"soft hyphen has no code", u"\u00AD", false, "\xFE\xFF\x00\xAD"s},
        {"surrogate pair kept", u"\U0001F600", false, "\xFE\xFF\xD8\x3D\xDE\x00"s},
        {"lone high surrogate", u"\xD800", false, "\xFE\xFF\xFF\xFD"},
        {"lone low surrogate after letter", u"A\xDC00", false, "\xFE\xFF\x00\x41\xFF\xFD"s},
        {"reversed pair", u"\xDE00\xD83D", false, "\xFE\xFF\xFF\xFD\xFF\xFD"},
        {"length prefix",
         u"\xE703\xF800"
         u"abcdef",
         false, "abc"},
        {"length prefix past the end",
         u"\xE709\xF800"
         u"ab",
         false, "ab"},
        {"length prefix zero",
         u"\xE700\xF800"
         u"abc",
         false, ""},
        {"length prefix then utf16", u"\xE701\xF800\u4E2Dx", false, "\xFE\xFF\x4E\x2D"},
        {"prefix units reversed are text", u"\xF800\xE701", false, "\xFE\xFF\xF8\x00\xE7\x01"s},
        {"single prefix unit is text", u"\xE701z", false, "\xFE\xFF\xE7\x01\x00z"s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeTextString(c.text, c.force), c.bytes) << c.name;
}

TEST(EncodeTextString, LengthPrefixUsesBothLowBytes)
{
    // The prefix takes its low byte from the E7 unit and its high byte from the F8 unit: E702 F801
    // gives 0x0102 = 258, so both functions keep 258 of the 400 x's.
    const std::u16string body(400, u'x');
    EXPECT_EQ(EncodeTextString(u"\xE702\xF801" + body), std::string(258, 'x'));
    EXPECT_EQ(TextToUtf8(u"\xE702\xF801" + body), std::string(258, 'x'));
}

TEST(EncodeTextString, EveryDefinedCodeRoundTrips)
{
    for (int code = 0; code < 256; ++code) {
        // These codes decode to U+FFFD, which the encoder writes as UTF-16, so they cannot come
        // back as one byte.
        if (code == 0x7F || code == 0x9F || code == 0xAD)
            continue;
        const std::string bytes(1, static_cast<char>(code));
        // Decoding and then encoding each one-byte string must give the same byte; this includes a
        // lone 0xFE or 0xFF, since the marker needs both bytes.
        EXPECT_EQ(EncodeTextString(DecodeTextString(bytes)), bytes) << "code " << code;
    }
}

// Unicode 15 section 3.9: ill-formed input gives one U+FFFD per maximal subpart.
TEST(Utf8ToText, Cases)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::u16string text;
    };
    // A cut-off but valid prefix gives one U+FFFD: E2 82 then A gives U+FFFD then A. Each byte of
    // an overlong, surrogate or out-of-range sequence gives its own U+FFFD, so E0 80 AF gives
    // three. A stray continuation or an invalid lead byte also gives one each. A UTF-8 byte order
    // mark is kept as U+FEFF.
    const Case cases[] = {
        {"empty", "", u""},
        {"ascii with zero", "a\0b"s, u"a\0b"s},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"last scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
        {"byte order mark kept",
         "\xEF\xBB\xBF"
         "A",
         u"\uFEFFA"},
        {"overlong C0", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong C1", "\xC1\xBF", u"\uFFFD\uFFFD"},
        {"overlong E0", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong E0 9F", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong F0", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 lead", "\xF5\x80", u"\uFFFD\uFFFD"},
        {"FF", "\xFF", u"\uFFFD"},
        {"stray continuation",
         "\x80"
         "A",
         u"\uFFFDA"},
        {"cut two", "\xC3", u"\uFFFD"},
        {"cut three", "\xE2\x82", u"\uFFFD"},
        {"cut three then ascii",
         "\xE2\x82"
         "A",
         u"\uFFFDA"},
        {"cut four", "\xF0\x9F\x98", u"\uFFFD"},
        {"cut four then lead", "\xF0\x9F\xC3\xA9", u"\uFFFD\u00E9"},
        // The worked example of Unicode 15 table 3-8.
        {"table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToText(c.bytes), c.text) << c.name;
}

TEST(TextToUtf8, Cases)
{
    struct Case
    {
        const char* name;
        std::u16string text;
        std::string bytes;
    };
    // Unpaired surrogates become EF BF BD, the UTF-8 form of U+FFFD; the E701 F800 prefix limits
    // the output to one byte, so xyz gives x.
    const Case cases[] = {
        {"empty", u"", ""},
        {"ascii with zero", u"a\0b"s, "a\0b"s},
        {"two bytes", u"\u00E9", "\xC3\xA9"},
        {"last two-byte", u"\u07FF", "\xDF\xBF"},
        {"three bytes", u"\u20AC", "\xE2\x82\xAC"},
        {"last BMP", u"\uFFFF", "\xEF\xBF\xBF"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"last scalar", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"lone high", u"\xD800", "\xEF\xBF\xBD"},
        {"lone high then letter",
         u"\xD800"
         "A",
         "\xEF\xBF\xBD"
         "A"},
        {"lone low", u"\xDC00", "\xEF\xBF\xBD"},
        {"length prefix", u"\xE701\xF800xyz", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToUtf8(c.text), c.bytes) << c.name;
}

TEST(TextToUtf8, EveryScalarValueRoundTrips)
{
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Every code point outside the surrogate block D800..DFFF is a scalar value with exactly
        // one UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::u16string text;
        if (cp < 0x10000) {
            text += static_cast<char16_t>(cp);
        } else {
            // For U+1F600, 0x1F600 - 0x10000 = 0xF600; its top ten bits, 0x3D, give D83D, and its
            // low ten bits, 0x200, give DE00.
            text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        // Keep the rare E7xx F8xx start from being read as a length prefix.
        const std::u16string guarded = u"." + text;
        const std::string utf8 = TextToUtf8(guarded);
        // The UTF-8 length follows from the range: one byte below 0x80, two below 0x800, three
        // below 0x10000, else four; U+20AC gives 3.
        const size_t expectedLength = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // The extra 1 is the guard dot, one ASCII byte; ASSERT stops at the first failure instead
        // of reporting across a million code points.
        ASSERT_EQ(utf8.size(), 1 + expectedLength) << std::hex << uint32_t(cp);
        ASSERT_EQ(Utf8ToText(utf8), guarded) << std::hex << uint32_t(cp);
    }
}

TEST(BytesOrUtf8ToText, Cases)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::u16string text;
    };
    // Input that is not valid UTF-8 keeps each byte as U+DC00 plus the byte, so E9 becomes U+DCE9.
    // Valid UTF-8 decodes normally, and an FE FF start decodes as UTF-16.
    const Case cases[] = {
        {"empty", "", u""},
        {"utf16", "\xFE\xFF\x00\x41"s, u"A"},
        {"utf16 unpaired", "\xFE\xFF\xD8\x00"s, u"\uFFFD"},
        {"utf8 not PDFDocEncoding", "\xC3\xA9", u"\u00E9"},
        // Bytes that are not UTF-8 (a Latin-1 file name) are kept as escapes, so the name
        // can reach the file system unchanged.
        {"high byte is not a bullet", "\x80", u"\xDC80"},
        {"lone FE", "\xFE", u"\xDCFE"},
        {"path", "/tmp/\xE2\x82\xAC.pdf", u"/tmp/\u20AC.pdf"},
        {"latin-1 name", "/tmp/caf\xE9.pdf", u"/tmp/caf\xDCE9.pdf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BytesOrUtf8ToText(c.bytes), c.text) << c.name;
        // FE FF cases are skipped: they decode as UTF-16 and their marker bytes do not survive, so
        // TextToFileName cannot give them back.
        if (!c.bytes.starts_with("\xFE\xFF")) {
            EXPECT_EQ(TextToFileName(BytesOrUtf8ToText(c.bytes)), c.bytes) << c.name;
        }
    }
}

} // namespace
} // namespace lumora
