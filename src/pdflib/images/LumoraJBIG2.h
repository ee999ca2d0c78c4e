#pragma once

// JBIG2 decoding (ITU-T T.88) for PDF's JBIG2Decode filter (ISO 32000-1, 7.4.7): the embedded
// segment stream of an image, optionally preceded by the segments of its JBIG2Globals stream,
// becomes one bilevel page. Bytes in, pixels out; no PDF objects here.

#include <cstdint>
#include <span>
#include <vector>

namespace lumora {

class TLmrJBIG2Decoder
{
  public:
    /// Decodes page 1 of `data` (segments of the embedded organisation, or a whole JBIG2 file,
    /// whose header makes the globals unused). True when a page with a positive width and height
    /// came out. Broken data keeps what was composed before it.
    bool DecodePage(std::span<const uint8_t> data, std::span<const uint8_t> globals = {});

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    /// One byte per pixel, 0 white and 1 black, rows top first.
    const std::vector<uint8_t>& Pixels() const { return m_pixels; }
    /// Copies row `index` into `out` (Width bytes); outside 0..Height-1 a row of zeros and false.
    bool ReadRow(int32_t index, std::vector<uint8_t>& out) const;
    /// The page packed 8 pixels a byte, first pixel in the most significant bit, 1 = black.
    std::vector<uint8_t> PackedRows() const;

  private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint8_t> m_pixels;
};

} // namespace lumora
