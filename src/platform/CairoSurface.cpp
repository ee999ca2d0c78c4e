#include "CairoSurface.h"

namespace lumora::platform {

namespace {

bool InKey(uint32_t argb, const TColorKey& key)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t v = (argb >> shift) & 0xFF;
        if (v < ((key.Low >> shift) & 0xFF) || v > ((key.High >> shift) & 0xFF))
            return false;
    }
    return true;
}

uint32_t Premultiply(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    if (a == 255)
        return argb;
    auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | scale((argb >> 16) & 0xFF) << 16 | scale((argb >> 8) & 0xFF) << 8 |
           scale(argb & 0xFF);
}

} // namespace

bool IsUsable(cairo_surface_t* surface)
{
    return surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
}

TCairoSurface WrapRgb24(uint8_t* pixels, int32_t width, int32_t height, int32_t stride)
{
    if (!pixels || width <= 0 || height <= 0 ||
        stride != cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width))
        return {};
    TCairoSurface surface(
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, stride));
    if (!IsUsable(surface.Get()))
        return {};
    return surface;
}

TCairoSurface MakeImageSurface(const TDecodedImage& image, const TColorKey* key)
{
    const size_t count = size_t(image.Width) * size_t(image.Height);
    if (image.Width <= 0 || image.Height <= 0 ||
        (image.IsIndexed() ? image.Indexes.size() : image.Pixels.size()) != count)
        return {};
    TCairoSurface surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.Width, image.Height));
    if (!IsUsable(surface.Get()))
        return {};
    cairo_surface_flush(surface.Get());
    uint8_t* data = cairo_image_surface_get_data(surface.Get());
    const size_t stride = size_t(cairo_image_surface_get_stride(surface.Get()));
    for (int32_t y = 0; y < image.Height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int32_t x = 0; x < image.Width; ++x) {
            const uint32_t argb = image.ArgbAt(x, y);
            row[x] = key && InKey(argb, *key) ? 0 : Premultiply(argb);
        }
    }
    cairo_surface_mark_dirty(surface.Get());
    return surface;
}

} // namespace lumora::platform
