#pragma once

// The pixels a codec hands to the image decoder: 8-bit samples, interleaved, rows top first.

#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

struct TCodecImage
{
    int32_t Width = 0;
    int32_t Height = 0;
    /// Colour components per pixel: 1 (grey or palette index), 3 (red, green, blue) or 4 (cyan,
    /// magenta, yellow, black as stored).
    int32_t Components = 0;
    /// An opacity sample follows the colour components of each pixel.
    bool HasAlpha = false;
    std::vector<uint8_t> Samples;

    int32_t PixelBytes() const { return Components + (HasAlpha ? 1 : 0); }
    bool Empty() const { return Width <= 0 || Height <= 0 || Samples.empty(); }
    uint8_t* Row(int32_t y) { return Samples.data() + size_t(y) * size_t(Width) * PixelBytes(); }
    const uint8_t* Row(int32_t y) const
    {
        return Samples.data() + size_t(y) * size_t(Width) * PixelBytes();
    }
};

} // namespace lumora
