#include "LumoraJBIG2Bitmap.h"

#include "LumoraCCITT.h"
#include "LumoraImageLimits.h"
#include "LumoraJBIG2Arithmetic.h"
#include "LumoraJBIG2StreamReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace lumora {

namespace {

/// Shape of a generic template (T.88 Figures 3 to 6): the fixed pixels of the two rows above as
/// windows relative to x, and the count of pixels to the left on the current row.
struct TTemplateShape
{
    int Row2Left, Row2Right; // Row2Left > Row2Right: no pixels of row y - 2
    int Row1Left, Row1Right;
    int Row0Count;
    int Row1Shift; // bit position of the row-above window in the context
    int Row2Shift;
};

constexpr TTemplateShape kShapes[4] = {
    {-1, 1, -2, 2, 4, 5, 12},
    {-1, 2, -2, 2, 3, 4, 9},
    {-1, 1, -2, 1, 2, 3, 7},
    {1, 0, -3, 1, 4, 5, 0},
};

/// The contexts T.88 6.2.5.7 uses to code SLTP, in the bit order above.
constexpr uint32_t kSltpContexts[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

uint32_t Window(const TJBIG2Bitmap& bitmap, int32_t y, int left, int right)
{
    uint32_t value = 0;
    for (int i = left; i < right; ++i)
        value = value << 1 | bitmap.Pixel(i, y);
    return value;
}

} // namespace

TJBIG2Bitmap::TJBIG2Bitmap(int32_t width, int32_t height)
    : m_width(width), m_height(height), m_pixels(size_t(width) * size_t(height), 0)
{
}

void TJBIG2Bitmap::Fill(uint8_t value)
{
    std::fill(m_pixels.begin(), m_pixels.end(), value);
}

void TJBIG2Bitmap::GrowTo(int32_t height, uint8_t value)
{
    if (height <= m_height)
        return;
    m_pixels.resize(size_t(height) * size_t(m_width), value);
    m_height = height;
}

void TJBIG2Bitmap::Combine(const TJBIG2Bitmap& source, int64_t x, int64_t y, int op)
{
    if (op < 0 || op > 4)
        return;
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t x1 = std::min<int64_t>(x + source.Width(), m_width);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t y1 = std::min<int64_t>(y + source.Height(), m_height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const size_t count = size_t(x1 - x0);
    for (int64_t row = y0; row < y1; ++row) {
        uint8_t* d = Row(int32_t(row)) + x0;
        const uint8_t* s = source.Row(int32_t(row - y)) + (x0 - x);
        switch (TJBIG2Operator(op)) {
        case TJBIG2Operator::Or:
            for (size_t i = 0; i < count; ++i)
                d[i] |= s[i];
            break;
        case TJBIG2Operator::And:
            for (size_t i = 0; i < count; ++i)
                d[i] &= s[i];
            break;
        case TJBIG2Operator::Xor:
            for (size_t i = 0; i < count; ++i)
                d[i] ^= s[i];
            break;
        case TJBIG2Operator::Xnor:
            for (size_t i = 0; i < count; ++i)
                d[i] = uint8_t((d[i] ^ s[i]) ^ 1);
            break;
        case TJBIG2Operator::Replace:
            std::memcpy(d, s, count);
            break;
        }
    }
}

void TJBIG2Bitmap::CopyAreaFrom(const TJBIG2Bitmap& source, int64_t x, int64_t y)
{
    Fill(0);
    Combine(source, -x, -y, int(TJBIG2Operator::Replace));
}

void TJBIG2Bitmap::DecodeGeneric(TArithmeticDecoder& decoder, int gbTemplate, const int8_t* atX,
                                 const int8_t* atY, const TJBIG2Bitmap* skip,
                                 bool typicalPrediction)
{
    // An empty bitmap has nothing to decode (and may be empty with millions of rows).
    if (m_width <= 0 || m_height <= 0)
        return;
    if (gbTemplate == 0 && !skip && atX[0] == 3 && atY[0] == -1 && atX[1] == -3 && atY[1] == -1 &&
        atX[2] == 2 && atY[2] == -2 && atX[3] == -2 && atY[3] == -2) {
        DecodeGenericNominal(decoder, typicalPrediction);
        return;
    }
    const TTemplateShape& shape = kShapes[gbTemplate & 3];
    TArithmeticDecoderStats& stats = decoder.GenericStats();
    const int atCount = gbTemplate == 0 ? 4 : 1;
    const uint32_t mask0 = (1u << shape.Row0Count) - 1;
    const uint32_t mask1 = (1u << (shape.Row1Right - shape.Row1Left + 1)) - 1;
    const bool hasRow2 = shape.Row2Left <= shape.Row2Right;
    const uint32_t mask2 = hasRow2 ? (1u << (shape.Row2Right - shape.Row2Left + 1)) - 1 : 0;
    bool ltp = false;
    for (int32_t y = 0; y < m_height; ++y) {
        if (typicalPrediction) {
            ltp ^= decoder.NextDecision(stats, kSltpContexts[gbTemplate & 3]) != 0;
            if (ltp) {
                if (y > 0)
                    std::memcpy(Row(y), Row(y - 1), size_t(m_width));
                continue;
            }
        }
        uint8_t* row = Row(y);
        uint32_t c0 = 0;
        uint32_t c1 = Window(*this, y - 1, shape.Row1Left, shape.Row1Right);
        uint32_t c2 = hasRow2 ? Window(*this, y - 2, shape.Row2Left, shape.Row2Right) : 0;
        for (int32_t x = 0; x < m_width; ++x) {
            c1 = (c1 << 1 | Pixel(x + shape.Row1Right, y - 1)) & mask1;
            if (hasRow2)
                c2 = (c2 << 1 | Pixel(x + shape.Row2Right, y - 2)) & mask2;
            uint8_t value = 0;
            if (!skip || !skip->Pixel(x, y)) {
                uint32_t context = c0 | uint32_t(Pixel(x + atX[0], y + atY[0])) << shape.Row0Count |
                                   c1 << shape.Row1Shift;
                if (atCount == 4)
                    context |= uint32_t(Pixel(x + atX[1], y + atY[1])) << 10 |
                               uint32_t(Pixel(x + atX[2], y + atY[2])) << 11 |
                               uint32_t(Pixel(x + atX[3], y + atY[3])) << 15;
                if (hasRow2)
                    context |= c2 << shape.Row2Shift;
                value = uint8_t(decoder.NextDecision(stats, context));
                row[x] = value;
            }
            c0 = (c0 << 1 | value) & mask0;
        }
    }
}

void TJBIG2Bitmap::DecodeGenericNominal(TArithmeticDecoder& decoder, bool typicalPrediction)
{
    // Template 0 with its nominal adaptive pixels, (3, -1), (-3, -1), (2, -2) and (-2, -2), as
    // nearly every encoder writes it: all 16 context pixels come from three sliding windows.
    TArithmeticDecoderStats& stats = decoder.GenericStats();
    bool ltp = false;
    const int32_t w = m_width;
    for (int32_t y = 0; y < m_height; ++y) {
        if (typicalPrediction) {
            ltp ^= decoder.NextDecision(stats, kSltpContexts[0]) != 0;
            if (ltp) {
                if (y > 0)
                    std::memcpy(Row(y), Row(y - 1), size_t(w));
                continue;
            }
        }
        uint8_t* row = Row(y);
        const uint8_t* above = y >= 1 ? Row(y - 1) : nullptr;
        const uint8_t* above2 = y >= 2 ? Row(y - 2) : nullptr;
        auto at = [w](const uint8_t* r, int32_t x) -> uint32_t {
            return r && x >= 0 && x < w ? r[x] : 0;
        };
        // r1: pixels x-3..x+3 of the row above (x+3 in bit 0); r2: x-2..x+2 two rows up.
        uint32_t r1 = 0;
        uint32_t r2 = 0;
        for (int32_t i = -3; i < 3; ++i)
            r1 = r1 << 1 | at(above, i);
        for (int32_t i = -2; i < 2; ++i)
            r2 = r2 << 1 | at(above2, i);
        uint32_t c0 = 0;
        for (int32_t x = 0; x < w; ++x) {
            r1 = (r1 << 1 | at(above, x + 3)) & 0x7F;
            r2 = (r2 << 1 | at(above2, x + 2)) & 0x1F;
            const uint32_t context = c0 | (r1 & 1) << 4 | ((r1 >> 1) & 31) << 5 |
                                     ((r1 >> 6) & 1) << 10 | (r2 & 1) << 11 |
                                     ((r2 >> 1) & 7) << 12 | ((r2 >> 4) & 1) << 15;
            const uint8_t value = uint8_t(decoder.NextDecision(stats, context));
            row[x] = value;
            c0 = (c0 << 1 | value) & 15;
        }
    }
}

size_t TJBIG2Bitmap::DecodeMmr(std::span<const uint8_t> data, bool endOfBlock)
{
    if (m_width <= 0 || m_height <= 0)
        return 0;
    TLmrCCITTDecoder ccitt(m_width, false, false, 1, m_height);
    std::vector<uint8_t> bits;
    ccitt.DecodeGroup4(bits,
                       std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    const size_t rowBytes = (size_t(m_width) + 7) / 8;
    for (int32_t y = 0; y < m_height && size_t(y + 1) * rowBytes <= bits.size(); ++y) {
        const uint8_t* packed = bits.data() + size_t(y) * rowBytes;
        uint8_t* row = Row(y);
        for (int32_t x = 0; x < m_width; ++x)
            row[x] = (packed[x >> 3] >> (7 - (x & 7))) & 1;
    }
    uint64_t bitsRead = ccitt.BitsRead();
    if (endOfBlock) {
        // EOFB (T.6 2.4): two EOL codes, 000000000001 000000000001.
        uint32_t code = 0;
        for (uint64_t i = bitsRead; i < bitsRead + 24; ++i) {
            const int bit = i / 8 < data.size() ? (data[size_t(i / 8)] >> (7 - int(i % 8))) & 1 : 0;
            code = code << 1 | uint32_t(bit);
        }
        if (code == 0x001001)
            bitsRead += 24;
    }
    const uint64_t bytes = (bitsRead + 7) / 8;
    return size_t(std::min<uint64_t>(bytes, data.size()));
}

void TJBIG2Bitmap::DecodeRefinement(TArithmeticDecoder& decoder, int grTemplate,
                                    bool typicalPrediction, const int8_t* atX, const int8_t* atY,
                                    const TJBIG2Bitmap& reference, int32_t dx, int32_t dy)
{
    if (m_width <= 0 || m_height <= 0)
        return;
    TArithmeticDecoderStats& stats = decoder.RefinementStats();
    const TJBIG2Bitmap& r = reference;
    bool ltp = false;
    for (int32_t y = 0; y < m_height; ++y) {
        if (typicalPrediction)
            ltp ^= decoder.NextDecision(stats, grTemplate == 0 ? 0x0010 : 0x0008) != 0;
        uint8_t* row = Row(y);
        const int32_t ry = y - dy;
        for (int32_t x = 0; x < m_width; ++x) {
            const int32_t rx = x - dx;
            if (ltp) {
                // TPGRON (T.88 6.3.5.6): a pixel inside a uniform 3 x 3 reference area is copied.
                const uint8_t centre = r.Pixel(rx, ry);
                bool uniform = true;
                for (int j = -1; j <= 1 && uniform; ++j)
                    for (int i = -1; i <= 1 && uniform; ++i)
                        uniform = r.Pixel(rx + i, ry + j) == centre;
                if (uniform) {
                    row[x] = centre;
                    continue;
                }
            }
            uint32_t context;
            if (grTemplate == 0) {
                context =
                    uint32_t(r.Pixel(rx + 1, ry + 1)) | uint32_t(r.Pixel(rx, ry + 1)) << 1 |
                    uint32_t(r.Pixel(rx - 1, ry + 1)) << 2 | uint32_t(r.Pixel(rx + 1, ry)) << 3 |
                    uint32_t(r.Pixel(rx, ry)) << 4 | uint32_t(r.Pixel(rx - 1, ry)) << 5 |
                    uint32_t(r.Pixel(rx + 1, ry - 1)) << 6 | uint32_t(r.Pixel(rx, ry - 1)) << 7 |
                    uint32_t(r.Pixel(rx + atX[1], ry + atY[1])) << 8 |
                    uint32_t(Pixel(x - 1, y)) << 9 | uint32_t(Pixel(x + 1, y - 1)) << 10 |
                    uint32_t(Pixel(x, y - 1)) << 11 | uint32_t(Pixel(x + atX[0], y + atY[0])) << 12;
            } else {
                context = uint32_t(r.Pixel(rx + 1, ry + 1)) | uint32_t(r.Pixel(rx, ry + 1)) << 1 |
                          uint32_t(r.Pixel(rx + 1, ry)) << 2 | uint32_t(r.Pixel(rx, ry)) << 3 |
                          uint32_t(r.Pixel(rx - 1, ry)) << 4 | uint32_t(r.Pixel(rx, ry - 1)) << 5 |
                          uint32_t(Pixel(x - 1, y)) << 6 | uint32_t(Pixel(x + 1, y - 1)) << 7 |
                          uint32_t(Pixel(x, y - 1)) << 8 | uint32_t(Pixel(x - 1, y - 1)) << 9;
            }
            row[x] = uint8_t(decoder.NextDecision(stats, context));
        }
    }
}

TJBIG2Bitmap* TJBIG2BitmapFactory::Create(int64_t width, int64_t height)
{
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX ||
        uint64_t(width) * uint64_t(height) > kMaxJBIG2BitmapPixels)
        throw TJBIG2Error("JBIG2 bitmap size out of range");
    Account(width, height);
    m_bitmaps.push_back(std::make_unique<TJBIG2Bitmap>(int32_t(width), int32_t(height)));
    return m_bitmaps.back().get();
}

void TJBIG2BitmapFactory::Account(int64_t width, int64_t rows)
{
    // Empty symbols still cost their bookkeeping; count them as one pixel.
    m_pixels += std::max<uint64_t>(uint64_t(width) * uint64_t(rows), 1);
    if (m_pixels > kMaxJBIG2RunPixels)
        throw TJBIG2Error("JBIG2 bitmaps exceed the memory bound of one run");
}

} // namespace lumora
