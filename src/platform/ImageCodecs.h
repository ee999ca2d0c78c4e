#pragma once

// Decoding and encoding of the image files that the drawing target is handed (BMP, PNG, JPEG)
// and writes (BMP, PNG). The decoders read outside data: every read is bounds-checked, sizes
// are checked against the caller's limits before anything is allocated, and malformed input
// gives "no image" rather than an error.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumora::platform {

/// Bounds the decoders keep to; the render library passes its named limits.
struct TImageLimits
{
    /// Largest width x height accepted.
    uint64_t MaxPixels = 0;
    /// Largest width or height accepted.
    int32_t MaxDimension = 0;
    /// Most scans of a progressive JPEG decoded before giving up.
    int32_t MaxJpegScans = 0;
    /// Largest ancillary PNG chunk (text, profile) libpng may allocate.
    uint32_t MaxPngChunkBytes = 0;
};

/// Source format of a decoded image.
enum class TImageFormat : uint8_t
{
    Bmp,
    Png,
    Jpeg,
};

/// A decoded image. Palette images keep their indexes so that re-encoding preserves them; all
/// other images hold one 0xAARRGGBB word per pixel (straight, not premultiplied alpha). Rows run
/// top first.
struct TDecodedImage
{
    int32_t Width = 0;
    int32_t Height = 0;
    TImageFormat Format = TImageFormat::Bmp;
    /// Bits of a palette index (1, 2, 4 or 8); 0 for direct-colour images.
    int IndexBits = 0;
    /// Palette entries as 0xAARRGGBB.
    std::vector<uint32_t> Palette;
    /// One palette index per pixel (palette images only).
    std::vector<uint8_t> Indexes;
    /// One 0xAARRGGBB word per pixel (direct-colour images only).
    std::vector<uint32_t> Pixels;
    /// Some pixel may be less than opaque.
    bool HasAlpha = false;

    bool IsIndexed() const { return IndexBits != 0; }
    /// The pixel as 0xAARRGGBB; an index past the palette's end gives opaque black.
    uint32_t ArgbAt(int32_t x, int32_t y) const;
};

/// True when a width x height image is non-empty and within the limits.
bool FitsLimits(int64_t width, int64_t height, const TImageLimits& limits);

/// Decodes BMP, PNG or JPEG bytes (told apart by their signatures).
std::optional<TDecodedImage> DecodeImage(std::span<const uint8_t> bytes,
                                         const TImageLimits& limits);
std::optional<TDecodedImage> DecodeBmp(std::span<const uint8_t> bytes, const TImageLimits& limits);
std::optional<TDecodedImage> DecodePng(std::span<const uint8_t> bytes, const TImageLimits& limits);
std::optional<TDecodedImage> DecodeJpeg(std::span<const uint8_t> bytes, const TImageLimits& limits);

/// Writes the image as a BMP file: palette images with their index depth (2-bit indexes are
/// widened to 4), others as 24 bits, or as 32 bits with alpha masks (V4 header) when they carry
/// alpha. False when the image is empty or inconsistent.
bool EncodeBmp(const TDecodedImage& image, std::string& out);
/// Writes the image as a PNG file: palette images as palette PNGs (with a transparency chunk
/// when an entry is not opaque), others as RGB or RGBA at 8 bits.
/// A non-zero `pixelsPerMetre` is recorded in a pHYs chunk (both axes, unit metre).
bool EncodePng(const TDecodedImage& image, std::string& out, uint32_t pixelsPerMetre = 0);

/// Writes `height` rows of 32-bit pixels (bytes blue, green, red, unused; rows top first,
/// `stride` bytes apart) as a 24-bit BMP file.
bool EncodeBmp24(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                 std::string& out);

/// Writes `height` rows of 32-bit pixels (bytes blue, green, red, unused; rows top first,
/// `stride` bytes apart) as a baseline JFIF file: three components, YCbCr with 2 x 2 chroma
/// subsampling, the standard tables scaled for `quality` (1 to 100). False on failure.
bool EncodeJpeg(const uint8_t* pixels, int32_t width, int32_t height, size_t stride, int quality,
                std::string& out);

} // namespace lumora::platform
