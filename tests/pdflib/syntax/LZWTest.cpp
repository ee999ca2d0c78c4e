// LZWDecode against a small LZW encoder written here (ISO 32000-1, 7.4.4.2), and damaged input.

#include "LumoraLZW.h"
#include "LumoraLimits.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>

using namespace lumora;

namespace {

/// The bytes of a string literal, embedded zero bytes included.
template <size_t N> TBytes Bin(const char (&text)[N])
{
    return TBytes(text, N - 1);
}

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;

/// Packs codes most significant bit first at the width the decoder expects: 9 bits after a
/// clear; one bit more once the decoder's table reaches 511 entries (510 with early change),
/// 1023 and 2047, never beyond 12 bits.
class TCodeWriter
{
  public:
    explicit TCodeWriter(bool earlyChange) : m_early(earlyChange) {}

    void Put(unsigned code)
    {
        for (int i = m_width - 1; i >= 0; --i)
            Bit((code >> i) & 1);
        if (code == kClear) {
            m_width = 9;
            m_decoderNext = 258;
            m_fresh = true;
        } else if (code != kEnd) {
            // The decoder makes an entry for every code but the first after a clear.
            if (!m_fresh) {
                const unsigned growAt = (1u << m_width) - 1 - (m_early ? 1 : 0);
                if (m_decoderNext == growAt && m_width < 12)
                    ++m_width;
                if (m_decoderNext < 4095)
                    ++m_decoderNext;
            }
            m_fresh = false;
        }
    }
    int Width() const { return m_width; }
    TBytes Take() { return std::move(m_out); }

  private:
    void Bit(unsigned b)
    {
        if (m_used == 0)
            m_out.push_back('\0');
        m_out.back() = static_cast<char>(uint8_t(m_out.back()) | (b << (7 - m_used)));
        m_used = (m_used + 1) % 8;
    }

    bool m_early;
    int m_width = 9;
    unsigned m_decoderNext = 258;
    bool m_fresh = true;
    TBytes m_out;
    int m_used = 0;
};

struct TEncodeOptions
{
    bool EarlyChange = true;
    bool LeadingClear = true;
    bool EndCode = true;
    /// Emit a clear code after this many codes (0: only when the table is full).
    size_t ClearEvery = 0;
};

/// Textbook LZW: the longest known string, then a new entry of it plus the next byte.
TBytes LZWEncode(const TBytes& data, const TEncodeOptions& o = {})
{
    TCodeWriter out(o.EarlyChange);
    std::map<TBytes, unsigned> table;
    unsigned next = 258;
    size_t sinceClear = 0;
    auto reset = [&] {
        table.clear();
        for (unsigned i = 0; i < 256; ++i)
            table[TBytes(1, char(i))] = i;
        next = 258;
        sinceClear = 0;
    };
    reset();
    if (o.LeadingClear)
        out.Put(kClear);
    TBytes w;
    for (char c : data) {
        TBytes wc = w + c;
        if (table.count(wc)) {
            w = std::move(wc);
            continue;
        }
        out.Put(table[w]);
        table[wc] = next++;
        w = TBytes(1, c);
        if (next >= 4093 || (o.ClearEvery && ++sinceClear >= o.ClearEvery)) {
            out.Put(kClear);
            reset();
        }
    }
    if (!w.empty())
        out.Put(table[w]);
    if (o.EndCode)
        out.Put(kEnd);
    return out.Take();
}

TBytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    TBytes out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() % 7 == 0 ? rng() & 0xFF : 'a' + rng() % 4);
    return out;
}

TPredictorParams Early(int earlyChange)
{
    TPredictorParams p;
    p.EarlyChange = earlyChange;
    return p;
}

TEST(LZWTest, DecodesTheExampleOfTheStandard)
{
    // ISO 32000-1, 7.4.4.2: "-----A---B" as codes 256 45 258 258 65 259 66 257.
    EXPECT_EQ(LZWDecode(Bin("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01"), Early(1)), "-----A---B");
}

TEST(LZWTest, RoundTripsWithAndWithoutEarlyChange)
{
    TBytes text;
    for (int i = 0; text.size() < 60'000; ++i)
        text += "q 1 0 0 1 " + std::to_string(i % 97) + " 0 cm /Im" + std::to_string(i % 13) +
                " Do Q\n";
    const TBytes inputs[] = {
        "a",
        "abababababababab", // KwKwK: a code used the moment it is made
        TBytes(5000, 'x'),  // long runs through every code width
        text,               // fills the table: clear codes when it is full
        RandomBytes(40'000, 4),
    };
    for (const TBytes& input : inputs) {
        for (int early : {1, 0}) {
            SCOPED_TRACE(testing::Message() << input.size() << " bytes, early change " << early);
            TEncodeOptions o;
            o.EarlyChange = early == 1;
            EXPECT_EQ(LZWDecode(LZWEncode(input, o), Early(early)), input);
            o.LeadingClear = false;
            EXPECT_EQ(LZWDecode(LZWEncode(input, o), Early(early)), input);
            o.ClearEvery = 300; // clears before the table is full, also right after a KwKwK
            EXPECT_EQ(LZWDecode(LZWEncode(input, o), Early(early)), input);
        }
    }
}

TEST(LZWTest, EarlyChangeZeroSwitchesWidthOneCodeLater)
{
    // Some 700 codes: the table passes both growth points (510 with early change, 511 without).
    std::mt19937 rng(17);
    TBytes data;
    for (int i = 0; i < 720; ++i)
        data.push_back(static_cast<char>(rng() & 0xFF));
    TEncodeOptions early;
    TEncodeOptions late;
    late.EarlyChange = false;
    const TBytes a = LZWEncode(data, early);
    const TBytes b = LZWEncode(data, late);
    ASSERT_NE(a, b);
    EXPECT_EQ(LZWDecode(a, Early(1)), data);
    EXPECT_EQ(LZWDecode(b, Early(0)), data);
    // Read with the wrong setting, the codes lose step at the switch.
    EXPECT_NE(LZWDecode(a, Early(0)), data);
    EXPECT_NE(LZWDecode(b, Early(1)), data);
    // Any value other than 1 means no early change.
    EXPECT_EQ(LZWDecode(b, Early(2)), data);
    EXPECT_EQ(LZWDecode(b, Early(-1)), data);
}

TEST(LZWTest, DamagedAndTruncatedInput)
{
    const TBytes text = "TOBEORNOTTOBEORTOBEORNOT#TOBEORNOTTOBEORTOBEORNOT";
    const TBytes good = LZWEncode(text);
    TEncodeOptions noEnd;
    noEnd.EndCode = false;

    TCodeWriter beyond(true);
    beyond.Put('A');
    beyond.Put(300); // beyond the table's end: taken as the code being made, "AA"
    beyond.Put(258); // "AA" again
    beyond.Put(kEnd);

    TCodeWriter endOnly(true);
    endOnly.Put(kEnd);

    TCodeWriter firstBeyond(true);
    firstBeyond.Put(500); // nothing known yet: an empty string
    firstBeyond.Put('B');
    firstBeyond.Put(kEnd);

    TCodeWriter clearTwice(true);
    clearTwice.Put(kClear);
    clearTwice.Put(kClear);
    clearTwice.Put('x');
    clearTwice.Put('y');
    clearTwice.Put(258);
    clearTwice.Put(kEnd);

    struct Case
    {
        const char* what;
        TBytes data;
        TBytes expected;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"end code only", endOnly.Take(), ""},
        {"less than one code", Bin("\x41"), ""},
        {"no end code", LZWEncode(text, noEnd), text},
        {"bytes after the end code", good + "garbage", text},
        {"code beyond the table", beyond.Take(), "AAAAA"},
        {"first code beyond the table", firstBeyond.Take(), "B"},
        {"two leading clears", clearTwice.Take(), "xyxy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LZWDecode(c.data, Early(1)), c.expected);
    }
    // Cut anywhere: a prefix of the text, never bytes from padding.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const TBytes part = LZWDecode(good.substr(0, cut), Early(1));
        EXPECT_EQ(part, text.substr(0, part.size())) << cut;
    }
}

TEST(LZWTest, FullTableWithoutClearStaysBoundedAndCapped)
{
    // Fill the table without a clear, then keep sending the code of its last slot: each one
    // is the previous string plus a byte, so the output grows quadratically in the input.
    TCodeWriter w(true);
    w.Put('a');
    for (int i = 0; i < 3900; ++i)
        w.Put('a');
    ASSERT_EQ(w.Width(), 12);
    for (int i = 0; i < 24'000; ++i)
        w.Put(4095);
    const TBytes data = w.Take();
    ASSERT_LT(data.size(), size_t(48) << 10);
    const TBytes out = LZWDecode(data, Early(1));
    EXPECT_EQ(out.size(), kMaxDecodedSize);
    EXPECT_EQ(out.find_first_not_of('a'), TBytes::npos);
}

TEST(LZWTest, PredictorsAfterDecoding)
{
    // Three 8-bit colours, 4 columns: TIFF differences are taken against the pixel to the left.
    TBytes raw;
    for (int i = 0; i < 12 * 5 + 7; ++i)
        raw.push_back(static_cast<char>(i * 37 % 256));
    TBytes tiff = raw;
    for (size_t i = tiff.size(); i-- > 0;)
        if (i % 12 >= 3)
            tiff[i] = static_cast<char>(raw[i] - raw[i - 3]);
    TPredictorParams p;
    p.Predictor = 2;
    p.Colors = 3;
    p.Columns = 4;
    // The trailing partial row is undone too.
    EXPECT_EQ(LZWDecode(LZWEncode(tiff), p), raw);

    // PNG Up rows of 4 bytes.
    const TBytes png = Bin("\x02\x01\x02\x03\x04\x02\x01\x01\x01\x01");
    p = TPredictorParams{};
    p.Predictor = 12;
    p.Columns = 4;
    EXPECT_EQ(LZWDecode(LZWEncode(png), p), "\x01\x02\x03\x04\x02\x03\x04\x05");

    // Predictors 3 to 9 and 1 leave the data alone.
    p.Predictor = 5;
    EXPECT_EQ(LZWDecode(LZWEncode(png), p), png);
}

} // namespace
