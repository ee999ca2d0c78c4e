#pragma once

// A decoded image in the drawing target's own pixel form. The image decoder builds it once per
// image (colours converted, soft mask or colour key folded in as alpha) and the target draws it
// any number of times without decoding or converting again.

#include <cstdint>
#include <vector>

namespace lumora {

struct TPDFPreparedImage
{
    enum class TKind : uint8_t
    {
        /// One 32-bit word per pixel in native byte order: 0xAARRGGBB with premultiplied alpha.
        Argb32,
        /// One coverage byte per pixel (255 paints); a stencil painted in a colour.
        Alpha8,
    };

    TKind Kind = TKind::Argb32;
    int32_t Width = 0;
    int32_t Height = 0;
    /// Bytes from one row to the next: Width × 4 for Argb32, Width rounded up to a multiple of 4
    /// for Alpha8 (see RowBytes).
    int32_t Stride = 0;
    std::vector<uint8_t> Pixels;
    /// Every pixel is opaque (Argb32 only).
    bool Opaque = true;
    /// Smooth sampling even inside the image quality bracket (the image's /Interpolate).
    bool Interpolate = false;

    bool Empty() const { return Width <= 0 || Height <= 0 || Pixels.empty(); }
    size_t ByteSize() const { return Pixels.size(); }

    static int32_t RowBytes(TKind kind, int32_t width)
    {
        return kind == TKind::Argb32 ? width * 4 : (width + 3) & ~3;
    }
    /// Sets the size and stride and fills every byte with zero.
    void Allocate(TKind kind, int32_t width, int32_t height)
    {
        Kind = kind;
        Width = width;
        Height = height;
        Stride = RowBytes(kind, width);
        Pixels.assign(size_t(Stride) * size_t(height), 0);
    }
    uint8_t* Row(int32_t y) { return Pixels.data() + size_t(y) * size_t(Stride); }
    const uint8_t* Row(int32_t y) const { return Pixels.data() + size_t(y) * size_t(Stride); }
};

} // namespace lumora
