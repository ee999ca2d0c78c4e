// Image operations of the raster target: decoding image files into Cairo surfaces, drawing
// them into parallelograms, colour keys, and re-encoding.

#include "LumoraPicasso.h"
#include "LumoraPicassoBackend.h"
#include "LumoraRenderLimits.h"

#include <cmath>

namespace lumora {

namespace {

// The class identifiers under which GDI+ registers its BMP and PNG encoders; callers keep
// passing them around as opaque encoder identifiers.
constexpr TEncoderId kBmpEncoderId = {0x00, 0xF4, 0x7C, 0x55, 0x04, 0x1A, 0xD3, 0x11,
                                      0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E};
constexpr TEncoderId kPngEncoderId = {0x06, 0xF4, 0x7C, 0x55, 0x04, 0x1A, 0xD3, 0x11,
                                      0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E};

platform::TImageLimits ImageLimits()
{
    platform::TImageLimits limits;
    limits.MaxPixels = kMaxImagePixels;
    limits.MaxDimension = kMaxRasterDimension;
    limits.MaxJpegScans = kMaxJpegScans;
    limits.MaxPngChunkBytes = kMaxPngChunkBytes;
    return limits;
}

std::optional<platform::TDecodedImage> Decode(std::string_view stream)
{
    return platform::DecodeImage(
        std::span(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()), ImageLimits());
}

// Colour integers (red in the low byte) as 0x00RRGGBB.
uint32_t ColorToRgb(uint32_t color)
{
    return (color & 0xFF) << 16 | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

} // namespace

struct TPDFPicasso::TImageDraw
{
    /// Upper-left, upper-right and lower-left corners in device space.
    double Points[6] = {};
    /// Source rectangle (0, 0, SourceWidth, SourceHeight); 0 takes the image's own size.
    double SourceWidth = 0;
    double SourceHeight = 0;
    /// Inside the image quality bracket: nearest-neighbour, unsmoothed edges unless the
    /// settings ask for smooth images.
    bool Bracket = false;
    const platform::TColorKey* Key = nullptr;
};

namespace {

// Maps the source rectangle onto the parallelogram; false when that is impossible (points not
// finite, or all three on one line).
bool ImageMatrix(const double* p, double sw, double sh, cairo_matrix_t& m)
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(p[i]))
            return false;
    if (!(sw > 0) || !(sh > 0))
        return false;
    cairo_matrix_init(&m, (p[2] - p[0]) / sw, (p[3] - p[1]) / sw, (p[4] - p[0]) / sh,
                      (p[5] - p[1]) / sh, p[0], p[1]);
    cairo_matrix_t inverse = m;
    return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) &&
           std::isfinite(m.yy) && cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS;
}

} // namespace

bool TPDFPicasso::TBackend::DrawSurface(cairo_surface_t* surface, int32_t width, int32_t height,
                                        const TImageDraw& draw, bool smoothImages)
{
    const double sw = draw.SourceWidth > 0 ? draw.SourceWidth : width;
    const double sh = draw.SourceHeight > 0 ? draw.SourceHeight : height;
    cairo_matrix_t m;
    if (!ImageMatrix(draw.Points, sw, sh, m))
        return false;
    const bool sharp = draw.Bracket && !smoothImages;
    const cairo_filter_t filter = sharp ? CAIRO_FILTER_NEAREST : Filter;
    const cairo_antialias_t edges = sharp ? CAIRO_ANTIALIAS_NONE : PathAntialias;
    cairo_t* cr = Cr();
    WithPathSetAside(cr, PathOpen, [&] {
        cairo_save(cr);
        cairo_transform(cr, &m);
        cairo_rectangle(cr, 0, 0, sw, sh);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        cairo_pattern_set_filter(pattern, filter);
        // Edge pixels repeat outward so that smooth sampling does not fade the borders.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_antialias(cr, edges);
        cairo_fill(cr);
        cairo_restore(cr);
    });
    Revive();
    return true;
}

bool TPDFPicasso::DrawImageBytes(std::string_view stream, const TImageDraw& draw)
{
    if (!m_backend)
        return false;
    std::optional<platform::TDecodedImage> image = Decode(stream);
    if (!image)
        return false;
    platform::TCairoSurface surface = platform::MakeImageSurface(*image, draw.Key);
    if (!surface)
        return false;
    return m_backend->DrawSurface(surface.Get(), image->Width, image->Height, draw,
                                  m_settings.SmoothImages);
}

bool TPDFPicasso::DrawRaster(const TPDFRaster& raster, const TImageDraw& draw)
{
    if (!m_backend || raster.Empty())
        return false;
    // Drawing a raster into itself would read pixels while overwriting them.
    TPDFRaster copy;
    const TPDFRaster* source = &raster;
    if (&raster == m_backend->Raster) {
        copy = raster;
        source = &copy;
    }
    // Cairo only reads a source surface; the cast serves its C interface.
    platform::TCairoSurface surface = platform::WrapRgb24(
        const_cast<uint8_t*>(source->Bits()), source->Width(), source->Height(), source->Stride());
    if (!surface)
        return false;
    return m_backend->DrawSurface(surface.Get(), source->Width(), source->Height(), draw,
                                  m_settings.SmoothImages);
}

bool TPDFPicasso::DrawEncodedImageRect(std::string_view stream, bool colorManaged, double x,
                                       double y, double width, double height)
{
    // FIXME: embedded colour profiles (colorManaged) are not applied; colours are used as
    // stored.
    (void)colorManaged;
    TImageDraw draw;
    const double points[6] = {x, y, x + width, y, x, y + height};
    std::copy(std::begin(points), std::end(points), draw.Points);
    return DrawImageBytes(stream, draw);
}

bool TPDFPicasso::DrawRasterRect(const TPDFRaster& raster, double x, double y, double width,
                                 double height)
{
    TImageDraw draw;
    const double points[6] = {x, y, x + width, y, x, y + height};
    std::copy(std::begin(points), std::end(points), draw.Points);
    return DrawRaster(raster, draw);
}

bool TPDFPicasso::DrawEncodedImagePoints(std::string_view stream, double x1, double y1, double x2,
                                         double y2, double x3, double y3)
{
    TImageDraw draw;
    const double points[6] = {x1, y1, x2, y2, x3, y3};
    std::copy(std::begin(points), std::end(points), draw.Points);
    draw.Bracket = true;
    return DrawImageBytes(stream, draw);
}

bool TPDFPicasso::DrawEncodedImageKeyed(std::string_view stream, int32_t sourceWidth,
                                        uint32_t highKey, uint32_t lowKey, int32_t sourceHeight,
                                        double x1, double y1, double x2, double y2, double x3,
                                        double y3)
{
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return false;
    const platform::TColorKey key{ColorToRgb(lowKey), ColorToRgb(highKey)};
    TImageDraw draw;
    const double points[6] = {x1, y1, x2, y2, x3, y3};
    std::copy(std::begin(points), std::end(points), draw.Points);
    draw.SourceWidth = sourceWidth;
    draw.SourceHeight = sourceHeight;
    draw.Bracket = true;
    draw.Key = &key;
    return DrawImageBytes(stream, draw);
}

void TPDFPicasso::DrawGraphic(const TPDFRaster& graphic, double x1, double y1, double x2, double y2,
                              double x3, double y3)
{
    TImageDraw draw;
    const double points[6] = {x1, y1, x2, y2, x3, y3};
    std::copy(std::begin(points), std::end(points), draw.Points);
    draw.Bracket = true;
    DrawRaster(graphic, draw);
}

bool TPDFPicasso::ReencodeImage(std::string_view input, TBytes& output, const TEncoderId& encoder)
{
    const bool bmp = encoder == kBmpEncoderId;
    if (!bmp && encoder != kPngEncoderId)
        return false;
    std::optional<platform::TDecodedImage> image = Decode(input);
    if (!image)
        return false;
    TBytes encoded;
    if (!(bmp ? platform::EncodeBmp(*image, encoded) : platform::EncodePng(*image, encoded)))
        return false;
    output += encoded;
    return true;
}

std::optional<TEncoderId> TPDFPicasso::FindEncoder(std::string_view mimeType)
{
    if (mimeType == "image/bmp")
        return kBmpEncoderId;
    if (mimeType == "image/png")
        return kPngEncoderId;
    return std::nullopt;
}

} // namespace lumora
