// Flate, the PNG/TIFF predictors and ASCII85. Expected data comes from zlib itself and from the
// small reference encoders below, never from the decoders under test.

#include "LumoraFilters.h"
#include "LumoraFlate.h"
#include "LumoraLimits.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

using namespace lumora;

namespace {

/// The bytes of a string literal, embedded zero bytes included.
template <size_t N> TBytes Bin(const char (&text)[N])
{
    return TBytes(text, N - 1);
}

TBytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    TBytes out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

// Text shaped like a page content stream: compresses like the real thing.
TBytes ContentLikeText(size_t n)
{
    TBytes out;
    for (int i = 0; out.size() < n; ++i)
        out += "BT /F1 12 Tf " + std::to_string(72 + i % 400) + " " +
               std::to_string(700 - i % 650) + " Td (Line " + std::to_string(i) +
               " of the page) Tj ET\n";
    out.resize(n);
    return out;
}

TBytes ZlibCompress(const TBytes& data, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf size = compressBound(data.size());
    TBytes out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()), data.size(), level),
              Z_OK);
    out.resize(size);
    return out;
}

TBytes ZlibUncompress(const TBytes& data, size_t expected)
{
    uLongf size = expected;
    TBytes out(expected + 1, '\0');
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    out.resize(size);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Flate

TEST(FlateTest, RoundTripsThroughZlib)
{
    const std::vector<TBytes> inputs = {
        "x",
        TBytes(255, 'a'),
        TBytes(256, 'a'),
        TBytes(257, '\0'),
        ContentLikeText(100'000),
        RandomBytes(70'000, 1), // incompressible: output close to the input length
        ContentLikeText(3 << 20),
    };
    for (const TBytes& input : inputs) {
        SCOPED_TRACE(input.size());
        const TBytes encoded = FlateEncode(input);
        // Default level in zlib format: the very bytes zlib's compress() gives.
        EXPECT_EQ(encoded, ZlibCompress(input));
        EXPECT_EQ(ZlibUncompress(encoded, input.size()), input);
        EXPECT_EQ(FlateDecode(ZlibCompress(input, 9)), input);
    }
}

TEST(FlateTest, EmptyInputGivesEmptyOutput)
{
    EXPECT_EQ(FlateEncode(""), "");
    EXPECT_EQ(FlateDecode(""), "");
    // A complete stream of nothing decodes to nothing as well.
    EXPECT_EQ(FlateDecode(ZlibCompress("")), "");
}

TEST(FlateTest, TruncatedInputGivesWhatWasDecodedBeforeTheCut)
{
    const TBytes text = ContentLikeText(200'000);
    const TBytes encoded = ZlibCompress(text);
    for (size_t cut : {encoded.size() / 4, encoded.size() / 2, encoded.size() - 40}) {
        SCOPED_TRACE(cut);
        const TBytes decoded = FlateDecode(encoded.substr(0, cut));
        ASSERT_FALSE(decoded.empty());
        EXPECT_LT(decoded.size(), text.size());
        EXPECT_EQ(decoded, text.substr(0, decoded.size()));
    }
    // Only the checksum missing: every byte is there.
    EXPECT_EQ(FlateDecode(encoded.substr(0, encoded.size() - 4)), text);
}

TEST(FlateTest, DataErrorsGiveEmptyOutput)
{
    const TBytes text = ContentLikeText(5000);
    const TBytes good = ZlibCompress(text);
    struct Case
    {
        const char* what;
        TBytes data;
    };
    TBytes badHeader = good;
    badHeader[0] = 0x79; // compression method 9
    TBytes badCheck = good;
    badCheck[1] = static_cast<char>(badCheck[1] ^ 1); // header check no longer a multiple of 31
    TBytes badAdler = good;
    badAdler.back() = static_cast<char>(badAdler.back() ^ 0x55);
    const Case cases[] = {
        {"damaged header", badHeader},
        {"header check", badCheck},
        {"Adler-32 trailer", badAdler},
        {"reserved block type", Bin("\x78\x9C\x07\x00\x00")},
        {"stored block length mismatch", Bin("\x78\x01\x01\x05\x00\x00\x00")},
        {"preset dictionary", Bin("\x78\xBB\x00\x00\x00\x01\x03\x00")},
        {"raw deflate without header", good.substr(2)},
        {"text", "not compressed at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FlateDecode(c.data), "");
    }
}

TEST(FlateTest, BytesAfterTheEndOfTheStreamAreIgnored)
{
    const TBytes text = ContentLikeText(3000);
    EXPECT_EQ(FlateDecode(ZlibCompress(text) + "\r\nendstream garbage"), text);
}

// Writes a deflate bit stream (RFC 1951): fields least significant bit first, Huffman codes most
// significant bit first.
class TDeflateBits
{
  public:
    void Field(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i)
            Bit((value >> i) & 1);
    }
    void Code(uint32_t code, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            Bit((code >> i) & 1);
    }
    TBytes Take() { return std::move(m_out); }

  private:
    void Bit(uint32_t b)
    {
        if (m_used == 0)
            m_out.push_back('\0');
        m_out.back() = static_cast<char>(uint8_t(m_out.back()) | (b << m_used));
        m_used = (m_used + 1) % 8;
    }
    TBytes m_out;
    int m_used = 0;
};

// A zlib stream that inflates to more than `size` zero bytes: one fixed-Huffman block holding a
// literal zero and then copies of 258 bytes at distance 1, 13 bits each. Eight copies fill 13
// whole bytes, so past its first two bytes the block repeats with that period.
TBytes ZeroBomb(uint64_t size)
{
    TDeflateBits bits;
    bits.Field(1, 1);   // final block
    bits.Field(1, 2);   // fixed Huffman codes
    bits.Code(0x30, 8); // literal 0
    for (int i = 0; i < 16; ++i) {
        bits.Code(0xC5, 8); // length code 285: 258 bytes
        bits.Code(0, 5);    // distance code 0: distance 1
    }
    const TBytes start = bits.Take();
    const TBytes period = start.substr(2, 13);
    TBytes out = Bin("\x78\x01") + start.substr(0, 2);
    for (uint64_t made = 1; made <= size; made += 8 * 258)
        out += period;
    return out;
}

TEST(FlateTest, LayeredBombInAStreamStopsAtTheCap)
{
    // Three Flate layers: under a kilobyte in the file, more than a gigabyte fully inflated.
    const TBytes raw = FlateEncode(FlateEncode(ZeroBomb(uint64_t(1) << 30)));
    ASSERT_LT(raw.size(), 1024u);
    TPDFStructure pdf;
    TPDFDictionary* dict = pdf.NewDictionary();
    dict->SetValue("Filter", pdf.NewArrayOf({pdf.NewName("FlateDecode"), pdf.NewName("Fl"),
                                             pdf.NewName("FlateDecode")}));
    const TBytes decoded = pdf.NewStreamFromParts(dict, raw)->GetDecodedData();
    ASSERT_EQ(decoded.size(), kMaxDecodedSize);
    EXPECT_EQ(decoded.find_first_not_of('\0'), TBytes::npos);
}

// ---------------------------------------------------------------------------------------------
// Predictors

struct TImageShape
{
    int Colors;
    int BitsPerComponent;
    int Columns;
};

size_t RowBytes(const TImageShape& s)
{
    return (size_t(s.Colors) * s.BitsPerComponent * s.Columns + 7) / 8;
}

size_t PixelBytes(const TImageShape& s)
{
    return std::max<size_t>(1, (size_t(s.Colors) * s.BitsPerComponent + 7) / 8);
}

int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The PNG encoder side (ISO/IEC 15948, 9.2): filters each row with the given type.
TBytes PngEncode(const TBytes& raw, size_t rowLength, size_t bpp, const std::vector<int>& types)
{
    TBytes out;
    const size_t rows = raw.size() / rowLength;
    for (size_t r = 0; r < rows; ++r) {
        const int type = types[r % types.size()];
        out.push_back(static_cast<char>(type));
        for (size_t i = 0; i < rowLength; ++i) {
            auto at = [&](size_t row, size_t col) {
                return int(uint8_t(raw[row * rowLength + col]));
            };
            const int x = at(r, i);
            const int a = i >= bpp ? at(r, i - bpp) : 0;
            const int b = r > 0 ? at(r - 1, i) : 0;
            const int c = r > 0 && i >= bpp ? at(r - 1, i - bpp) : 0;
            int pred = 0;
            switch (type) {
            case 1:
                pred = a;
                break;
            case 2:
                pred = b;
                break;
            case 3:
                pred = (a + b) / 2;
                break;
            case 4:
                pred = Paeth(a, b, c);
                break;
            default:
                break;
            }
            out.push_back(static_cast<char>(x - pred));
        }
    }
    return out;
}

// The TIFF encoder side (TIFF 6.0, section 14): each component minus the same component of the
// pixel to its left, modulo 2^BitsPerComponent, for components of 1, 2, 4, 8 or 16 bits.
TBytes TiffEncode(const TBytes& raw, const TImageShape& s)
{
    const size_t rowLength = RowBytes(s);
    const int bpc = s.BitsPerComponent;
    const size_t perRow = size_t(s.Colors) * s.Columns;
    auto get = [&](const TBytes& d, size_t row, size_t i) -> uint32_t {
        const size_t base = row * rowLength;
        if (bpc == 16)
            return (uint32_t(uint8_t(d[base + 2 * i])) << 8) | uint8_t(d[base + 2 * i + 1]);
        const size_t bit = i * bpc;
        return (uint8_t(d[base + bit / 8]) >> (8 - bpc - bit % 8)) & ((1u << bpc) - 1);
    };
    TBytes out = raw;
    for (size_t row = 0; row < raw.size() / rowLength; ++row) {
        for (size_t i = size_t(s.Colors); i < perRow; ++i) {
            const uint32_t v = (get(raw, row, i) - get(raw, row, i - s.Colors)) & ((1u << bpc) - 1);
            const size_t base = row * rowLength;
            if (bpc == 16) {
                out[base + 2 * i] = static_cast<char>(v >> 8);
                out[base + 2 * i + 1] = static_cast<char>(v);
            } else {
                const size_t bit = i * bpc;
                const int shift = 8 - bpc - int(bit % 8);
                uint8_t& byte = reinterpret_cast<uint8_t&>(out[base + bit / 8]);
                byte = static_cast<uint8_t>((byte & ~(((1u << bpc) - 1) << shift)) | (v << shift));
            }
        }
    }
    return out;
}

TPredictorParams Params(int predictor, const TImageShape& s)
{
    TPredictorParams p;
    p.Predictor = predictor;
    p.Colors = s.Colors;
    p.BitsPerComponent = s.BitsPerComponent;
    p.Columns = s.Columns;
    return p;
}

const TImageShape kShapes[] = {
    {1, 8, 5},  {3, 8, 4},  {3, 4, 4}, // 12 bits a pixel: 2 bytes a pixel
    {4, 16, 3}, {1, 1, 17},            // rows of 3 bytes, last 7 bits padding
    {2, 2, 5},  {1, 16, 1},            // a single column
    {4, 8, 1},
};

TEST(PredictorTest, PngFiltersUndoTheirEncoding)
{
    const std::vector<std::vector<int>> typeRuns = {{0}, {1}, {2}, {3}, {4}, {4, 1, 0, 2, 3, 4}};
    uint32_t seed = 10;
    for (const TImageShape& s : kShapes) {
        for (const std::vector<int>& types : typeRuns) {
            SCOPED_TRACE(testing::Message() << s.Colors << "x" << s.BitsPerComponent << " x "
                                            << s.Columns << " first type " << types.front());
            const TBytes raw = RandomBytes(RowBytes(s) * 9, ++seed);
            const TBytes encoded = PngEncode(raw, RowBytes(s), PixelBytes(s), types);
            for (int predictor : {10, 12, 15})
                EXPECT_EQ(ApplyPredictor(encoded, Params(predictor, s)), raw);
        }
    }
}

TEST(PredictorTest, PngRowsOfTypeUpAddTheRowAbove)
{
    // Cross-reference stream rows: /Columns 4 /Predictor 12, every row of filter type 2.
    const TBytes data = Bin("\x02\x01\x00\x10\x00"
                            "\x02\x00\x00\x05\x00"
                            "\x02\x01\x01\xFF\x01");
    TPredictorParams p;
    p.Predictor = 12;
    p.Columns = 4;
    EXPECT_EQ(ApplyPredictor(data, p), Bin("\x01\x00\x10\x00"
                                           "\x01\x00\x15\x00"
                                           "\x02\x01\x14\x01"));
}

TEST(PredictorTest, PngUnknownFilterTypeKeepsTheRow)
{
    TPredictorParams p;
    p.Predictor = 10;
    p.Columns = 3;
    const TBytes data = Bin("\x05\x01\x02\x03"
                            "\x02\x01\x01\x01"
                            "\xFF\x07\x08\x09");
    EXPECT_EQ(ApplyPredictor(data, p), Bin("\x01\x02\x03\x02\x03\x04\x07\x08\x09"));
}

TEST(PredictorTest, TiffUndoesItsEncodingAtEveryComponentWidth)
{
    uint32_t seed = 50;
    for (const TImageShape& s : kShapes) {
        SCOPED_TRACE(testing::Message()
                     << s.Colors << "x" << s.BitsPerComponent << " x " << s.Columns);
        const TBytes raw = RandomBytes(RowBytes(s) * 7, ++seed);
        EXPECT_EQ(ApplyPredictor(TiffEncode(raw, s), Params(2, s)), raw);
    }
}

TEST(PredictorTest, PartialRows)
{
    const TImageShape s{3, 8, 4}; // rows of 12 bytes
    const TBytes raw = RandomBytes(12 * 5, 7);
    struct Case
    {
        const char* what;
        int predictor;
        TBytes data;
        TBytes dropped; // without keepPartialRow
        TBytes kept;    // with keepPartialRow
    };
    const TBytes png = PngEncode(raw, 12, 3, {0, 1, 2, 3, 4});
    const TBytes tiff = TiffEncode(raw, s);
    const Case cases[] = {
        // The fifth PNG row cut after its filter byte and 5 data bytes.
        {"PNG", 12, png.substr(0, 13 * 4 + 6), raw.substr(0, 48), raw.substr(0, 53)},
        // A filter byte alone holds no data.
        {"PNG filter byte only", 12, png.substr(0, 13 * 4 + 1), raw.substr(0, 48),
         raw.substr(0, 48)},
        {"TIFF", 2, tiff.substr(0, 12 * 4 + 7), raw.substr(0, 48), raw.substr(0, 55)},
        {"no prediction", 5, raw.substr(0, 12 * 2 + 3), raw.substr(0, 24), raw.substr(0, 27)},
        {"shorter than a row", 2, tiff.substr(0, 5), "", raw.substr(0, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ApplyPredictor(c.data, Params(c.predictor, s)), c.dropped);
        EXPECT_EQ(ApplyPredictor(c.data, Params(c.predictor, s), true), c.kept);
    }
}

TEST(PredictorTest, OddParametersNeitherCrashNorInventData)
{
    const TBytes data = RandomBytes(100, 3);
    struct Case
    {
        int predictor, colors, bpc, columns;
        size_t size;     // whole rows only
        size_t keptSize; // with the trailing partial row
    };
    const Case cases[] = {
        // No positive row length: nothing to take rows from.
        {12, 1, 8, 0, 0, 0},
        {2, 0, 8, 5, 0, 0},
        {15, 1, 0, 5, 0, 0},
        {2, -3, 8, 5, 0, 0},
        {12, 1, 8, -1, 0, 0},
        // Rows longer than the data (products beyond 64 bits included).
        {12, INT_MAX, INT_MAX, INT_MAX, 0, 99},
        {2, INT_MAX, 8, 1, 0, 100},
        {12, 1, 8, INT_MAX, 0, 99},
        // 32-bit components: 12-byte rows, bytes added 4 apart.
        {2, 1, 32, 3, 96, 100},
        // 3-bit components: 21-bit rows in 3 bytes, 1 byte a pixel.
        {11, 1, 3, 7, 75, 75},
        // No prediction: the data untouched.
        {1, 0, 0, 0, 100, 100},
        {-5, 1, 8, 1, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.predictor << " " << c.colors << " " << c.bpc << " " << c.columns);
        TPredictorParams p;
        p.Predictor = c.predictor;
        p.Colors = c.colors;
        p.BitsPerComponent = c.bpc;
        p.Columns = c.columns;
        EXPECT_EQ(ApplyPredictor(data, p).size(), c.size);
        EXPECT_EQ(ApplyPredictor(data, p, true).size(), c.keptSize);
    }
}

// ---------------------------------------------------------------------------------------------
// ASCII85

TEST(ASCII85Test, EncodesKnownVectors)
{
    struct Case
    {
        TBytes data;
        TBytes text;
    };
    const Case cases[] = {
        {"", "~>"},
        {TBytes(4, '\0'), "z~>"},
        {TBytes(1, '\0'), "!!~>"},
        {"Man ", "9jqo^~>"},
        {"Man is", "9jqo^Bla~>"},
        {"\xFF\xFF\xFF\xFF", "s8W-!~>"},
        {"\xFF", "rr~>"},
        {"\xFF\xFE\xFD", "s8Mr~>"},
        {Bin("\0\0\0\0\x01"), "z!<~>"},
        {Bin("\0\0\0\0\0\0"), "z!!!~>"}, // a partial group of zeros is no "z"
        {"hello world", "BOu!rD]j7BEbo7~>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ASCII85Encode(c.data), c.text);
        EXPECT_EQ(ASCII85Decode(c.text), c.data);
    }
}

TEST(ASCII85Test, EncodeBreaksLinesPastSeventyCharacters)
{
    const TBytes data = RandomBytes(1000, 9) + TBytes(40, '\0') + RandomBytes(300, 10);
    const TBytes text = ASCII85Encode(data);
    // Fifteen five-character groups make the first line 75 characters long.
    EXPECT_EQ(text.find("\r\n"), 75u);
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != TBytes::npos; start = end + 2)
        EXPECT_LE(end - start, 75u);
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    EXPECT_EQ(text.substr(text.size() - 2), "~>");
    EXPECT_EQ(ASCII85Decode(text), data);
}

TEST(ASCII85Test, DecodeEdgeCases)
{
    struct Case
    {
        const char* what;
        TBytes text;
        TBytes data;
    };
    const Case cases[] = {
        {"whitespace and line breaks", " 9jq\r\no^\tB\fl a\n~>", "Man is"},
        {"white space inside the end marker", "9jqo^~ \n>", "Man "},
        {"z between groups", "9jqo^z9jqo^~>", Bin("Man \0\0\0\0Man ")},
        {"final group of two characters", "9j~>", "M"},
        {"final group of one character", "9jqo^9~>", "Man "},
        {"overflowing group gives zeros", "s8W-\"~>", TBytes(4, '\0')},
        {"overflowing group then more", "uuuuu9jqo^~>", Bin("\0\0\0\0Man ")},
        {"overflowing final group gives zeros", "uuuu~>", TBytes(3, '\0')},
        {"bytes outside the alphabet are dropped", "9j{q}o|^v~>", "Man "},
        {"no end marker: all of the text", "9jqo^Bla", "Man is"},
        {"text after the end marker", "9jqo^~>Bla~>", "Man "},
        {"empty", "", ""},
        {"marker only", "~>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ASCII85Decode(c.text), c.data);
    }
}

TEST(ASCII85Test, RoundTripsRandomData)
{
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 999u, 4096u}) {
        TBytes data = RandomBytes(n, uint32_t(n));
        if (n > 8)
            data.replace(4, 4, TBytes(4, '\0'));
        EXPECT_EQ(ASCII85Decode(ASCII85Encode(data)), data);
    }
}

} // namespace
