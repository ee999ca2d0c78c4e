#pragma once

// JBIG2 data for tests (ITU-T T.88): an MQ arithmetic encoder written from the encoding
// procedures of T.88 Annex E (INITENC, ENCODE, CODELPS, CODEMPS, RENORME, BYTEOUT, FLUSH), the
// integer and symbol ID encodings that invert Annex A, generic and refinement bitmap encoding
// with the templates of T.88 6.2.5.3 and 6.3.5.3, and segment builders. Nothing here uses the
// decoder: tests encode what they expect and check that the decoder gives it back.

#include "BitText.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace lumora::test {

using TJBIG2Bytes = std::vector<uint8_t>;

/// A small bilevel bitmap drawn as text: '#' or '1' black, anything else white.
struct TJBIG2Picture
{
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;

    TJBIG2Picture() = default;
    TJBIG2Picture(int width, int height)
        : Width(width), Height(height), Pixels(size_t(width) * size_t(height), 0)
    {
    }
    TJBIG2Picture(std::initializer_list<const char*> rows)
    {
        for (const char* row : rows) {
            const std::string text(row);
            Width = int(text.size());
            for (const char c : text)
                Pixels.push_back(c == '#' || c == '1');
            ++Height;
        }
    }
    /// 0 outside.
    int At(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < Width && y < Height ? Pixels[size_t(y) * Width + x] : 0;
    }
    void Set(int x, int y, int v)
    {
        if (x >= 0 && y >= 0 && x < Width && y < Height)
            Pixels[size_t(y) * Width + x] = uint8_t(v != 0);
    }
    std::string Row(int y) const
    {
        std::string text;
        for (int x = 0; x < Width; ++x)
            text += At(x, y) ? '#' : '.';
        return text;
    }
};

/// The MQ coder's adaptive contexts: probability state index and MPS per context.
struct TMqContexts
{
    std::vector<uint8_t> Index;
    std::vector<uint8_t> Mps;

    explicit TMqContexts(size_t size = 0) : Index(size, 0), Mps(size, 0) {}
};

/// The integer encoding contexts of T.88 Annex A.2 (IADH ... IARI).
enum class TIa
{
    DH,
    DW,
    EX,
    AI,
    DT,
    IT,
    FS,
    DS,
    RDX,
    RDY,
    RDW,
    RDH,
    RI,
    Count,
};

/// The MQ encoder of T.88 Annex E.2.
class TMqEncoder
{
  public:
    TMqEncoder() { Start(); }

    /// INITENC (E.2.8). The byte before the first output byte is a placeholder that is dropped.
    void Start()
    {
        m_out.assign(1, 0);
        m_a = 0x8000;
        m_c = 0;
        m_ct = 12;
    }

    /// ENCODE (E.2.2): one decision under context `cx` of `contexts`.
    void Encode(TMqContexts& contexts, uint32_t cx, int d)
    {
        if (cx >= contexts.Index.size()) {
            contexts.Index.resize(cx + 1, 0);
            contexts.Mps.resize(cx + 1, 0);
        }
        if (d == contexts.Mps[cx])
            CodeMps(contexts, cx);
        else
            CodeLps(contexts, cx);
    }

    /// FLUSH (E.2.9) and the data written so far, ending with the 0xFF 0xAC marker.
    TJBIG2Bytes Finish()
    {
        SetBits();
        m_c <<= m_ct;
        ByteOut();
        m_c <<= m_ct;
        ByteOut();
        if (m_out.back() != 0xFF)
            m_out.push_back(0xFF);
        m_out.push_back(0xAC);
        TJBIG2Bytes data(m_out.begin() + 1, m_out.end());
        Start();
        return data;
    }

  private:
    struct TQe
    {
        uint16_t Qe;
        uint8_t Nmps, Nlps, Switch;
    };
    // T.88 Table E.1.
    static constexpr TQe kTable[47] = {
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
        {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
        {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
        {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
        {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
        {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
        {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
        {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
        {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
        {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
    };

    // CODELPS (E.2.4).
    void CodeLps(TMqContexts& s, uint32_t cx)
    {
        const TQe& q = kTable[s.Index[cx]];
        m_a -= q.Qe;
        if (m_a < q.Qe)
            m_c += q.Qe;
        else
            m_a = q.Qe;
        if (q.Switch)
            s.Mps[cx] = uint8_t(1 - s.Mps[cx]);
        s.Index[cx] = q.Nlps;
        RenormE();
    }

    // CODEMPS (E.2.5).
    void CodeMps(TMqContexts& s, uint32_t cx)
    {
        const TQe& q = kTable[s.Index[cx]];
        m_a -= q.Qe;
        if ((m_a & 0x8000) == 0) {
            if (m_a < q.Qe)
                m_a = q.Qe;
            else
                m_c += q.Qe;
            s.Index[cx] = q.Nmps;
            RenormE();
        } else {
            m_c += q.Qe;
        }
    }

    // RENORME (E.2.6).
    void RenormE()
    {
        do {
            m_a <<= 1;
            m_c <<= 1;
            if (--m_ct == 0)
                ByteOut();
        } while ((m_a & 0x8000) == 0);
    }

    // BYTEOUT (E.2.7), with bit stuffing after 0xFF and carry into the last byte written.
    void ByteOut()
    {
        if (m_out.back() == 0xFF) {
            Stuffed();
            return;
        }
        if (m_c < 0x8000000) {
            Plain();
            return;
        }
        ++m_out.back();
        if (m_out.back() == 0xFF) {
            m_c &= 0x7FFFFFF;
            Stuffed();
        } else {
            Plain();
        }
    }
    void Stuffed()
    {
        m_out.push_back(uint8_t(m_c >> 20));
        m_c &= 0xFFFFF;
        m_ct = 7;
    }
    void Plain()
    {
        m_out.push_back(uint8_t(m_c >> 19));
        m_c &= 0x7FFFF;
        m_ct = 8;
    }

    // SETBITS (E.2.9).
    void SetBits()
    {
        const uint32_t temp = m_c + m_a;
        m_c |= 0xFFFF;
        if (m_c >= temp)
            m_c -= 0x8000;
    }

    TJBIG2Bytes m_out;
    uint32_t m_a = 0;
    uint32_t m_c = 0;
    int m_ct = 0;
};

/// Adaptive template pixels: up to four (x, y) pairs.
struct TAtPixels
{
    int X[4] = {3, -3, 2, -2};
    int Y[4] = {-1, -1, -2, -2};
};

/// What an arithmetically coded segment part needs: the coder and every context family.
class TJBIG2ArithmeticWriter
{
  public:
    TMqEncoder Coder;
    TMqContexts Generic{1 << 16};
    TMqContexts Refinement{1 << 13};
    TMqContexts Integers[size_t(TIa::Count)];
    TMqContexts Ids;

    TJBIG2ArithmeticWriter()
    {
        for (auto& table : Integers)
            table = TMqContexts(512);
    }

    void ResetIntegers()
    {
        for (auto& table : Integers)
            table = TMqContexts(512);
        Ids = TMqContexts();
    }

    /// The integer encoding that the procedure of T.88 A.2 decodes.
    void Integer(TIa which, int64_t value)
    {
        IntegerBits(which, value < 0, value < 0 ? -value : value);
    }
    /// OOB: sign 1 with magnitude 0.
    void Oob(TIa which) { IntegerBits(which, true, 0); }

    /// The IAID encoding (A.3): `length` bits, most significant first.
    void SymbolId(uint32_t id, int length)
    {
        uint32_t prev = 1;
        for (int i = length - 1; i >= 0; --i) {
            const int bit = (id >> i) & 1;
            Coder.Encode(Ids, prev, bit);
            prev = prev << 1 | uint32_t(bit);
        }
    }

    /// Generic region encoding (T.88 6.2.5, MMR 0) of `image` with template `gbTemplate`
    /// (adaptive pixels `at`: four for template 0, the first for the others) and optionally
    /// typical prediction (TPGDON).
    void GenericBitmap(const TJBIG2Picture& image, int gbTemplate, const TAtPixels& at, bool tpgdon)
    {
        // SLTP contexts of T.88 6.2.5.7 (Figures 8 to 11).
        static constexpr uint32_t kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
        int ltp = 0;
        for (int y = 0; y < image.Height; ++y) {
            if (tpgdon) {
                bool same = true;
                for (int x = 0; x < image.Width; ++x)
                    same = same && image.At(x, y) == image.At(x, y - 1);
                Coder.Encode(Generic, kSltp[gbTemplate], int(same) ^ ltp);
                ltp = int(same);
                if (same)
                    continue;
            }
            for (int x = 0; x < image.Width; ++x)
                Coder.Encode(Generic, GenericContext(image, gbTemplate, at, x, y), image.At(x, y));
        }
    }

    /// Generic refinement region encoding (T.88 6.3.5) of `image` against `reference`, whose
    /// pixel (x - dx, y - dy) corresponds to (x, y). Adaptive pixels: (atX[0], atY[0]) on the
    /// image, (atX[1], atY[1]) on the reference (template 0 only).
    void RefinementBitmap(const TJBIG2Picture& image, const TJBIG2Picture& reference, int dx,
                          int dy, int grTemplate, const int atX[2], const int atY[2])
    {
        for (int y = 0; y < image.Height; ++y)
            for (int x = 0; x < image.Width; ++x) {
                const auto r = [&](int i, int j) {
                    return uint32_t(reference.At(x - dx + i, y - dy + j));
                };
                const auto c = [&](int i, int j) { return uint32_t(image.At(x + i, y + j)); };
                uint32_t cx;
                if (grTemplate == 0)
                    cx = r(1, 1) | r(0, 1) << 1 | r(-1, 1) << 2 | r(1, 0) << 3 | r(0, 0) << 4 |
                         r(-1, 0) << 5 | r(1, -1) << 6 | r(0, -1) << 7 | r(atX[1], atY[1]) << 8 |
                         c(-1, 0) << 9 | c(1, -1) << 10 | c(0, -1) << 11 | c(atX[0], atY[0]) << 12;
                else
                    cx = r(1, 1) | r(0, 1) << 1 | r(1, 0) << 2 | r(0, 0) << 3 | r(-1, 0) << 4 |
                         r(0, -1) << 5 | c(-1, 0) << 6 | c(1, -1) << 7 | c(0, -1) << 8 |
                         c(-1, -1) << 9;
                Coder.Encode(Refinement, cx, image.At(x, y));
            }
    }

    TJBIG2Bytes Finish() { return Coder.Finish(); }

  private:
    void IntegerBits(TIa which, bool negative, int64_t magnitude)
    {
        TMqContexts& s = Integers[size_t(which)];
        uint32_t prev = 1;
        const auto bit = [&](int d) {
            Coder.Encode(s, prev, d);
            prev =
                prev < 256 ? (prev << 1 | uint32_t(d)) : (((prev << 1 | uint32_t(d)) & 511) | 256);
        };
        // Prefix 0, 10, 110, 1110, 11110, 11111 selects the range; then its value bits.
        struct TRange
        {
            int64_t Low;
            int Prefix;
            int Bits;
        };
        static constexpr TRange kRanges[6] = {{0, 0, 2},  {4, 1, 4},    {20, 2, 6},
                                              {84, 3, 8}, {340, 4, 12}, {4436, 5, 32}};
        int r = 5;
        while (r > 0 && magnitude < kRanges[r].Low)
            --r;
        bit(negative);
        for (int i = 0; i < kRanges[r].Prefix; ++i)
            bit(1);
        if (r < 5)
            bit(0);
        const uint64_t v = uint64_t(magnitude - kRanges[r].Low);
        for (int i = kRanges[r].Bits - 1; i >= 0; --i)
            bit(int((v >> i) & 1));
    }

    static uint32_t GenericContext(const TJBIG2Picture& p, int t, const TAtPixels& at, int x, int y)
    {
        // T.88 Figures 3 to 6, the context bits numbered from the pixel left of (x, y).
        const auto q = [&](int i, int j) { return uint32_t(p.At(x + i, y + j)); };
        const auto a = [&](int k) { return uint32_t(p.At(x + at.X[k], y + at.Y[k])); };
        switch (t) {
        case 0:
            return q(-1, 0) | q(-2, 0) << 1 | q(-3, 0) << 2 | q(-4, 0) << 3 | a(0) << 4 |
                   q(2, -1) << 5 | q(1, -1) << 6 | q(0, -1) << 7 | q(-1, -1) << 8 | q(-2, -1) << 9 |
                   a(1) << 10 | a(2) << 11 | q(1, -2) << 12 | q(0, -2) << 13 | q(-1, -2) << 14 |
                   a(3) << 15;
        case 1:
            return q(-1, 0) | q(-2, 0) << 1 | q(-3, 0) << 2 | a(0) << 3 | q(2, -1) << 4 |
                   q(1, -1) << 5 | q(0, -1) << 6 | q(-1, -1) << 7 | q(-2, -1) << 8 | q(2, -2) << 9 |
                   q(1, -2) << 10 | q(0, -2) << 11 | q(-1, -2) << 12;
        case 2:
            return q(-1, 0) | q(-2, 0) << 1 | a(0) << 2 | q(1, -1) << 3 | q(0, -1) << 4 |
                   q(-1, -1) << 5 | q(-2, -1) << 6 | q(1, -2) << 7 | q(0, -2) << 8 | q(-1, -2) << 9;
        default:
            return q(-1, 0) | q(-2, 0) << 1 | q(-3, 0) << 2 | q(-4, 0) << 3 | a(0) << 4 |
                   q(1, -1) << 5 | q(0, -1) << 6 | q(-1, -1) << 7 | q(-2, -1) << 8 | q(-3, -1) << 9;
        }
    }
};

// Segment builders (T.88 7.2 and 7.4).

inline void Put16(TJBIG2Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

inline void Put32(TJBIG2Bytes& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

inline void Append(TJBIG2Bytes& out, const TJBIG2Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

/// Packs '0'/'1' characters (others ignored) into bytes, zero-padded.
inline TJBIG2Bytes Bits(const std::string& text)
{
    const std::string packed = PackBitText(text);
    return TJBIG2Bytes(packed.begin(), packed.end());
}

/// A segment header with one-byte referred-to numbers and page association, then the data.
inline TJBIG2Bytes Segment(uint32_t number, int type, uint8_t page, const TJBIG2Bytes& data,
                           const std::vector<uint8_t>& referred = {})
{
    TJBIG2Bytes out;
    Put32(out, number);
    out.push_back(uint8_t(type));
    out.push_back(uint8_t(referred.size() << 5));
    Append(out, referred);
    out.push_back(page);
    Put32(out, uint32_t(data.size()));
    Append(out, data);
    return out;
}

inline TJBIG2Bytes PageInfo(uint32_t width, uint32_t height, uint8_t flags = 0,
                            uint16_t striping = 0)
{
    TJBIG2Bytes d;
    Put32(d, width);
    Put32(d, height);
    Put32(d, 0);
    Put32(d, 0);
    d.push_back(flags);
    Put16(d, striping);
    return d;
}

inline TJBIG2Bytes RegionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t op)
{
    TJBIG2Bytes d;
    Put32(d, w);
    Put32(d, h);
    Put32(d, x);
    Put32(d, y);
    d.push_back(op);
    return d;
}

/// The adaptive-template bytes of a generic region or symbol dictionary header.
inline void PutAt(TJBIG2Bytes& out, const TAtPixels& at, int gbTemplate)
{
    for (int i = 0; i < (gbTemplate == 0 ? 4 : 1); ++i) {
        out.push_back(uint8_t(int8_t(at.X[i])));
        out.push_back(uint8_t(int8_t(at.Y[i])));
    }
}

} // namespace lumora::test
