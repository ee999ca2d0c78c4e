#include "ImageCodecs.h"

#include <algorithm>

namespace lumora::platform {

namespace {

bool StartsWith(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> signature)
{
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin());
}

} // namespace

uint32_t TDecodedImage::ArgbAt(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return 0;
    const size_t at = size_t(y) * size_t(Width) + size_t(x);
    if (IsIndexed()) {
        if (at >= Indexes.size())
            return 0xFF000000u;
        const uint8_t index = Indexes[at];
        return index < Palette.size() ? Palette[index] : 0xFF000000u;
    }
    return at < Pixels.size() ? Pixels[at] : 0xFF000000u;
}

bool FitsLimits(int64_t width, int64_t height, const TImageLimits& limits)
{
    if (width <= 0 || height <= 0 || width > limits.MaxDimension || height > limits.MaxDimension)
        return false;
    return uint64_t(width) * uint64_t(height) <= limits.MaxPixels;
}

std::optional<TDecodedImage> DecodeImage(std::span<const uint8_t> bytes, const TImageLimits& limits)
{
    if (StartsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return DecodePng(bytes, limits);
    if (StartsWith(bytes, {0xFF, 0xD8}))
        return DecodeJpeg(bytes, limits);
    if (StartsWith(bytes, {'B', 'M'}))
        return DecodeBmp(bytes, limits);
    return std::nullopt;
}

} // namespace lumora::platform
