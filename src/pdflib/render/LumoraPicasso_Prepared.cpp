// Drawing prepared images: pixels already in Cairo's own formats (premultiplied ARGB32, A8) are
// wrapped without copying and drawn into the parallelogram of three device points.

#include "LumoraPicasso.h"
#include "LumoraPicassoBackend.h"
#include "LumoraRenderLimits.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// Snaps one axis of an axis-aligned image outward to whole pixels: the near side to the start
// of the pixel that holds it, the far side to the end of the last pixel it reaches.
void SnapAxis(double& a, double& b)
{
    const double lo = std::floor(std::min(a, b));
    const double hi = std::max(lo + 1, std::ceil(std::max(a, b)));
    if (a <= b) {
        a = lo;
        b = hi;
    } else {
        a = hi;
        b = lo;
    }
}

// An image whose edges run along the device axes covers every device pixel that its rectangle
// touches, as in common PDF rasterizers: its edges fall on pixel boundaries, so scans keep sharp
// borders, abutting strips leave no seams and an image narrower than a pixel still shows. The
// corners p[0..5] are upper-left, upper-right and lower-left; rotated and skewed images keep
// their exact place, and so do stencil masks, which are painted like glyphs (Type 3 bitmap
// fonts are stencils) with smooth edges where they fall.
void SnapToPixelGrid(double* p)
{
    constexpr double kEpsilon = 1e-6;
    if (std::abs(p[3] - p[1]) < kEpsilon && std::abs(p[4] - p[0]) < kEpsilon) {
        SnapAxis(p[0], p[2]); // columns run along x
        SnapAxis(p[1], p[5]); // rows run along y
        p[3] = p[1];
        p[4] = p[0];
    } else if (std::abs(p[2] - p[0]) < kEpsilon && std::abs(p[5] - p[1]) < kEpsilon) {
        SnapAxis(p[1], p[3]); // columns run along y
        SnapAxis(p[0], p[4]); // rows run along x
        p[2] = p[0];
        p[5] = p[1];
    }
}

// Maps the image's pixel rectangle onto the parallelogram whose upper-left, upper-right and
// lower-left corners are p[0..5], snapped to the pixel grid when `snap` is set; false when that
// is impossible.
bool PreparedMatrix(double* p, int32_t width, int32_t height, cairo_matrix_t& m, bool snap)
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(p[i]))
            return false;
    if (snap)
        SnapToPixelGrid(p);
    cairo_matrix_init(&m, (p[2] - p[0]) / width, (p[3] - p[1]) / width, (p[4] - p[0]) / height,
                      (p[5] - p[1]) / height, p[0], p[1]);
    cairo_matrix_t inverse = m;
    return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) &&
           std::isfinite(m.yy) && cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS;
}

bool Usable(const TPDFPreparedImage& image, TPDFPreparedImage::TKind kind)
{
    if (image.Kind != kind || image.Width <= 0 || image.Height <= 0 ||
        image.Width > kMaxRasterDimension || image.Height > kMaxRasterDimension)
        return false;
    const cairo_format_t format =
        kind == TPDFPreparedImage::TKind::Argb32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_A8;
    return image.Stride == cairo_format_stride_for_width(format, image.Width) &&
           image.Pixels.size() >= size_t(image.Stride) * size_t(image.Height);
}

platform::TCairoSurface Wrap(const TPDFPreparedImage& image)
{
    const cairo_format_t format =
        image.Kind == TPDFPreparedImage::TKind::Argb32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_A8;
    // Cairo only reads a source surface; the cast serves its C interface.
    platform::TCairoSurface surface(
        cairo_image_surface_create_for_data(const_cast<uint8_t*>(image.Pixels.data()), format,
                                            image.Width, image.Height, image.Stride));
    if (!platform::IsUsable(surface.Get()))
        return {};
    return surface;
}

// Magnified images keep sharp pixels (as the image quality bracket asks); reduced ones are
// filtered so that a large scan drawn as a thumbnail does not alias into noise.
bool Magnified(const cairo_matrix_t& m)
{
    const double sx = std::hypot(m.xx, m.yx);
    const double sy = std::hypot(m.xy, m.yy);
    return sx >= 1.0 && sy >= 1.0;
}

} // namespace

bool TPDFPicasso::DrawPreparedImage(const TPDFPreparedImage& image, double x1, double y1, double x2,
                                    double y2, double x3, double y3)
{
    if (!m_backend || !Usable(image, TPDFPreparedImage::TKind::Argb32))
        return false;
    double points[6] = {x1, y1, x2, y2, x3, y3};
    cairo_matrix_t m;
    if (!PreparedMatrix(points, image.Width, image.Height, m, true))
        return false;
    platform::TCairoSurface surface = Wrap(image);
    if (!surface)
        return false;
    const bool sharp = Magnified(m) && !image.Interpolate && !m_settings.SmoothImages;
    cairo_t* cr = m_backend->Cr();
    WithPathSetAside(cr, m_backend->PathOpen, [&] {
        cairo_save(cr);
        cairo_transform(cr, &m);
        cairo_rectangle(cr, 0, 0, image.Width, image.Height);
        cairo_set_source_surface(cr, surface.Get(), 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        cairo_pattern_set_filter(pattern, sharp ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        // Edge pixels repeat outward so that smooth sampling does not fade the borders.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_antialias(cr, sharp ? CAIRO_ANTIALIAS_NONE : m_backend->PathAntialias);
        cairo_fill(cr);
        cairo_restore(cr);
    });
    m_backend->Revive();
    return true;
}

bool TPDFPicasso::DrawPreparedMask(const TPDFPreparedImage& mask, double x1, double y1, double x2,
                                   double y2, double x3, double y3)
{
    if (!m_backend || !Usable(mask, TPDFPreparedImage::TKind::Alpha8))
        return false;
    double points[6] = {x1, y1, x2, y2, x3, y3};
    cairo_matrix_t m;
    if (!PreparedMatrix(points, mask.Width, mask.Height, m, false))
        return false;
    platform::TCairoSurface surface = Wrap(mask);
    if (!surface)
        return false;
    const bool sharp = Magnified(m) && !mask.Interpolate && !m_settings.SmoothImages;
    const uint32_t color = m_fillColor;
    const double alpha = std::isnan(m_fillAlpha) ? 1.0 : std::clamp(m_fillAlpha, 0.0, 1.0);
    cairo_t* cr = m_backend->Cr();
    WithPathSetAside(cr, m_backend->PathOpen, [&] {
        cairo_save(cr);
        cairo_set_source_rgba(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                              ((color >> 16) & 0xFF) / 255.0, std::nearbyint(alpha * 255) / 255);
        cairo_transform(cr, &m);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface.Get());
        cairo_pattern_set_filter(pattern, sharp ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        // Outside the mask nothing is painted.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
        cairo_mask(cr, pattern);
        cairo_pattern_destroy(pattern);
        cairo_restore(cr);
    });
    m_backend->Revive();
    return true;
}

} // namespace lumora
