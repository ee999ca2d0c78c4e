#pragma once

// A JBIG2 bitmap (one byte per pixel, 1 = black) with the generic and generic refinement
// decoding procedures of ITU-T T.88 (6.2 and 6.3) and region composition (7.4.8.5, 6.4.5).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lumora {

class TArithmeticDecoder;

/// T.88 combination operators.
enum class TJBIG2Operator
{
    Or = 0,
    And = 1,
    Xor = 2,
    Xnor = 3,
    Replace = 4,
};

class TJBIG2Bitmap
{
  public:
    TJBIG2Bitmap(int32_t width, int32_t height);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    /// The segment number of the intermediate region that produced it; -1 when none.
    int64_t Number = -1;

    /// 0 outside the bitmap.
    uint8_t Pixel(int32_t x, int32_t y) const
    {
        return uint32_t(x) < uint32_t(m_width) && uint32_t(y) < uint32_t(m_height)
                   ? m_pixels[size_t(y) * size_t(m_width) + size_t(x)]
                   : 0;
    }
    void SetPixelValue(int32_t x, int32_t y, uint8_t value)
    {
        if (uint32_t(x) < uint32_t(m_width) && uint32_t(y) < uint32_t(m_height))
            m_pixels[size_t(y) * size_t(m_width) + size_t(x)] = value;
    }
    uint8_t* Row(int32_t y) { return m_pixels.data() + size_t(y) * size_t(m_width); }
    const uint8_t* Row(int32_t y) const { return m_pixels.data() + size_t(y) * size_t(m_width); }

    void Fill(uint8_t value);
    /// Adds rows of `value` below until the bitmap is `height` rows high.
    void GrowTo(int32_t height, uint8_t value);
    /// Composes `source` with its top-left pixel at (x, y); pixels outside are dropped.
    void Combine(const TJBIG2Bitmap& source, int64_t x, int64_t y, int op);
    /// Copies `source`'s area at (x, y) of this bitmap's size into this bitmap (0 outside).
    void CopyAreaFrom(const TJBIG2Bitmap& source, int64_t x, int64_t y);

    /// Generic region decoding with MMR = 0 (T.88 6.2.5). `atX`/`atY` hold 4 pairs for template 0
    /// and 1 otherwise. `skip` may be null.
    void DecodeGeneric(TArithmeticDecoder& decoder, int gbTemplate, const int8_t* atX,
                       const int8_t* atY, const TJBIG2Bitmap* skip, bool typicalPrediction);
    /// Generic region decoding with MMR = 1: T.6 coding without EOLs. With `endOfBlock` an EOFB
    /// code that follows the rows is consumed too. Returns the bytes of `data` consumed (the last
    /// partly used byte included).
    size_t DecodeMmr(std::span<const uint8_t> data, bool endOfBlock);
    /// Generic refinement region decoding (T.88 6.3.5) against `reference` shifted by (dx, dy).
    void DecodeRefinement(TArithmeticDecoder& decoder, int grTemplate, bool typicalPrediction,
                          const int8_t* atX, const int8_t* atY, const TJBIG2Bitmap& reference,
                          int32_t dx, int32_t dy);

  private:
    void DecodeGenericNominal(TArithmeticDecoder& decoder, bool typicalPrediction);

    int32_t m_width;
    int32_t m_height;
    std::vector<uint8_t> m_pixels;
};

/// Makes every bitmap of one decoding run, holds them until the run ends and keeps their total
/// size under kMaxJBIG2RunPixels.
class TJBIG2BitmapFactory
{
  public:
    /// A white bitmap; throws TJBIG2Error when a size bound is passed. Widths and heights may be
    /// 0 (empty symbols).
    TJBIG2Bitmap* Create(int64_t width, int64_t height);
    /// Accounts for `rows` rows of `width` pixels added by GrowTo.
    void Account(int64_t width, int64_t rows);

  private:
    std::vector<std::unique_ptr<TJBIG2Bitmap>> m_bitmaps;
    uint64_t m_pixels = 0;
};

} // namespace lumora
