// Drawing prepared images: pixels already in Cairo's own formats (premultiplied ARGB32, A8).
// Images whose edges run along the device axes are resampled here onto the device pixels they
// cover and then blended 1:1; rotated and skewed ones are wrapped without copying and drawn by
// Cairo into the parallelogram of three device points.
//
// The pixel grid rule for axis-aligned images:
// - Coverage. The image's rectangle is closed and a pixel is the unit square from its integer
//   corner, so along each axis an image from `lo` to `hi` covers pixels floor(lo) .. floor(hi):
//   edges fall on pixel boundaries, scans keep sharp borders, abutting strips leave no seams
//   and an image narrower than a pixel still shows.
// - Placement. An upright image (its columns running left to right) fills the pixels it covers:
//   its samples are spread evenly over them. In any other orientation (mirrored, quarter
//   turns) the pixels keep the image's exact place: each pixel centre is mapped through the
//   image's own rectangle. Both follow the common PDF rasterizers, whose output this target is
//   compared with.
// - Reduction (fewer pixels than samples along an axis): each pixel is the exact area average
//   of its share of the image, fractions of samples weighted by the part that falls inside, so
//   a reduced 1-bit scan keeps its true grey level and its strokes keep their place.
// - Magnification: whole samples (each covers the pixels from the one holding its first edge
//   up to the one before the pixel holding its last edge), or linear interpolation between
//   sample corners when the image asks for smoothing, the settings do, or a colour image is
//   magnified less than kSharpMagnification times.
// - Stencil masks magnified along both axes are laid out as colour images and stay sharp.
//   Reduced or smoothed ones are painted like the shapes they are (Type 3 bitmap glyphs are
//   stencils): each pixel takes the exact area of the mask inside its square, so a glyph keeps
//   its true size and edges that fall inside a pixel cover it in part.

#include "LumoraPicasso.h"
#include "LumoraPicassoBackend.h"
#include "LumoraRenderLimits.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

/// Colour images magnified at least this much along either axis keep sharp samples; below it
/// they are interpolated.
constexpr double kSharpMagnification = 4.0;
/// Fixed-point units of the resampling weights: horizontal (8 bits, so that two channels of a
/// pixel share one 32-bit product) and vertical.
constexpr uint32_t kHorizontalWeightOne = 1u << 8;
constexpr uint32_t kVerticalWeightOne = 1u << 14;
/// Device coordinates beyond this are left to Cairo (the pixel arithmetic stays in 32 bits).
constexpr double kMaxGridCoordinate = 1 << 24;

// How an image's samples are laid onto the device pixels along one axis.
enum class TPlacement : uint8_t
{
    /// Spread evenly over the pixels its closed rectangle meets (upright colour images).
    Fill,
    /// Same pixels; each pixel centre is mapped through the exact edges (other orientations).
    Centres,
    /// Exact area coverage of the pixels the rectangle overlaps: edge pixels are covered in
    /// part (stencil masks, painted like the shapes they are).
    Coverage,
};

// One image axis laid along one device axis.
struct TGridAxis
{
    /// Device coordinates of the edge before sample 0 and of the edge after the last sample.
    double Edge0 = 0;
    double Edge1 = 0;
    /// Device pixels covered: First .. First + Count - 1.
    int32_t First = 0;
    int32_t Count = 0;
    /// Samples along the axis.
    int32_t Samples = 0;

    bool Reversed() const { return Edge1 < Edge0; }
    double Size() const { return std::abs(Edge1 - Edge0); }
};

TGridAxis MakeAxis(double edge0, double edge1, int32_t samples, TPlacement placement)
{
    TGridAxis axis;
    axis.Edge0 = edge0;
    axis.Edge1 = edge1;
    axis.First = int32_t(std::floor(std::min(edge0, edge1)));
    const double last = std::max(edge0, edge1);
    axis.Count = placement == TPlacement::Coverage
                     ? std::max(1, int32_t(std::ceil(last)) - axis.First)
                     : int32_t(std::floor(last)) - axis.First + 1;
    axis.Samples = samples;
    return axis;
}

// The samples each device pixel of a range takes along one axis: pixel i of the range uses
// taps Start[i] .. Start[i + 1] - 1, whose weights sum to One times the part of the pixel the
// image covers.
struct TTaps
{
    uint32_t One = kVerticalWeightOne;
    std::vector<int32_t> Start;
    std::vector<int32_t> Index;
    std::vector<uint32_t> Weight;
    int32_t MaxTaps = 0;
};

// Appends the taps of one pixel from double weights measured in parts of `whole`. A pixel
// covered in full gets weights summing to One exactly, so a uniform image keeps exactly its
// colour.
void AddTaps(TTaps& taps, const int32_t* index, const double* weight, int n, double whole)
{
    double total = 0;
    for (int i = 0; i < n; ++i)
        total += weight[i];
    const bool full = total >= whole * (1 - 1e-9);
    const double unit = full ? total : whole;
    const size_t begin = taps.Index.size();
    uint32_t sum = 0;
    size_t largest = begin;
    for (int i = 0; i < n; ++i) {
        const uint32_t w = unit > 0 ? uint32_t(std::lround(weight[i] / unit * taps.One)) : 0;
        if (w == 0)
            continue;
        if (taps.Index.size() == begin || w > taps.Weight[largest])
            largest = taps.Index.size();
        taps.Index.push_back(index[i]);
        taps.Weight.push_back(w);
        sum += w;
    }
    if (taps.Index.size() == begin) {
        // Nothing of the image reaches the pixel: one tap of weight 0.
        taps.Index.push_back(n > 0 ? index[0] : 0);
        taps.Weight.push_back(0);
    } else if (full) {
        taps.Weight[largest] = taps.Weight[largest] + taps.One - sum;
    }
    taps.MaxTaps = std::max(taps.MaxTaps, int32_t(taps.Index.size() - begin));
    taps.Start.push_back(int32_t(taps.Index.size()));
}

// Adds samples lo .. hi (fractions at both ends) with the parts of them inside.
void AddSpan(double lo, double hi, int64_t samples, std::vector<int32_t>& index,
             std::vector<double>& weight)
{
    lo = std::max(lo, 0.0);
    hi = std::min(hi, double(samples));
    if (!(hi > lo))
        return;
    const int64_t first = std::clamp<int64_t>(int64_t(std::floor(lo)), 0, samples - 1);
    const int64_t last = std::clamp<int64_t>(int64_t(std::ceil(hi)) - 1, first, samples - 1);
    for (int64_t s = first; s <= last; ++s) {
        index.push_back(int32_t(s));
        weight.push_back(std::min(hi, double(s + 1)) - std::max(lo, double(s)));
    }
}

// Taps of the device pixels from .. to - 1 along `axis`.
TTaps BuildTaps(const TGridAxis& axis, int32_t from, int32_t to, TPlacement placement, bool smooth,
                uint32_t one)
{
    TTaps taps;
    taps.One = one;
    taps.Start.reserve(size_t(to - from) + 1);
    taps.Start.push_back(0);
    const int64_t count = axis.Count;
    const int64_t samples = axis.Samples;
    const double size = axis.Size();
    std::vector<int32_t> index;
    std::vector<double> weight;
    for (int32_t pixel = from; pixel < to; ++pixel) {
        index.clear();
        weight.clear();
        if (placement == TPlacement::Coverage) {
            // The pixel's square in samples, counted from the sample-0 side.
            const double near = axis.Reversed() ? axis.Edge0 - (pixel + 1) : pixel - axis.Edge0;
            const double perPixel = size > 0 ? double(samples) / size : 0;
            if (perPixel > 0)
                AddSpan(near * perPixel, (near + 1) * perPixel, samples, index, weight);
            AddTaps(taps, index.data(), weight.data(), int(index.size()), perPixel);
            continue;
        }
        // The pixel's place 0 .. count - 1 counted from the image's sample-0 side.
        int64_t k = 0;
        if (placement == TPlacement::Fill) {
            k = pixel - axis.First;
            if (axis.Reversed())
                k = count - 1 - k;
        } else if (size > 0) {
            const double centre = pixel + 0.5;
            const double along = axis.Reversed() ? axis.Edge0 - centre : centre - axis.Edge0;
            k = int64_t(std::floor(along / size * double(count)));
        }
        k = std::clamp<int64_t>(k, 0, count - 1);
        if (samples >= count) {
            // The pixel's share of the image.
            AddSpan(double(k) * double(samples) / double(count),
                    double(k + 1) * double(samples) / double(count), samples, index, weight);
        } else if (smooth) {
            // Linear between the samples around the pixel's corner.
            const double at = double(k) * double(samples) / double(count);
            const int64_t s = std::min<int64_t>(int64_t(at), samples - 1);
            const double f = at - double(s);
            index.push_back(int32_t(s));
            weight.push_back(1 - f);
            index.push_back(int32_t(std::min<int64_t>(s + 1, samples - 1)));
            weight.push_back(f);
        } else {
            // The sample whose span holds the pixel's far side.
            index.push_back(int32_t(((k + 1) * samples + count - 1) / count - 1));
            weight.push_back(1);
        }
        AddTaps(taps, index.data(), weight.data(), int(index.size()), 0);
    }
    return taps;
}

// Resamples one row of the image (a column when Transposed) through the horizontal taps:
// channel values × 256, four per pixel for Argb32 (blue, green, red and alpha of the native
// word), one for Alpha8. With 8-bit weights summing to 256 two channels fit one 32-bit sum.
template <bool Words, bool Transposed>
void ResampleRow(const TPDFPreparedImage& image, int32_t y, const TTaps& taps, uint16_t* out)
{
    const size_t pixels = taps.Start.size() - 1;
    const int32_t* index = taps.Index.data();
    const uint32_t* weight = taps.Weight.data();
    const uint8_t* row = Transposed ? nullptr : image.Row(y);
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t blueRed = 0, greenAlpha = 0;
        for (int32_t t = taps.Start[i]; t < taps.Start[i + 1]; ++t) {
            const uint32_t w = weight[t];
            const int32_t x = index[t];
            const uint8_t* line = Transposed ? image.Row(x) : row;
            const int32_t column = Transposed ? y : x;
            if constexpr (Words) {
                const uint32_t v = reinterpret_cast<const uint32_t*>(line)[column];
                blueRed += w * (v & 0x00FF00FF);
                greenAlpha += w * ((v >> 8) & 0x00FF00FF);
            } else {
                blueRed += w * line[column];
            }
        }
        if constexpr (Words) {
            out[i * 4] = uint16_t(blueRed);
            out[i * 4 + 1] = uint16_t(greenAlpha);
            out[i * 4 + 2] = uint16_t(blueRed >> 16);
            out[i * 4 + 3] = uint16_t(greenAlpha >> 16);
        } else {
            out[i] = uint16_t(blueRed);
        }
    }
}

void ResampleRow(const TPDFPreparedImage& image, bool transposed, int32_t y, const TTaps& taps,
                 uint16_t* out)
{
    const bool words = image.Kind == TPDFPreparedImage::TKind::Argb32;
    if (words)
        transposed ? ResampleRow<true, true>(image, y, taps, out)
                   : ResampleRow<true, false>(image, y, taps, out);
    else
        transposed ? ResampleRow<false, true>(image, y, taps, out)
                   : ResampleRow<false, false>(image, y, taps, out);
}

// An axis-aligned image resampled onto the device pixels it covers (those inside the clip).
struct TGridImage
{
    platform::TCairoSurface Surface;
    int32_t X = 0;
    int32_t Y = 0;
};

enum class TGridResult
{
    NotOnGrid, // rotated, skewed or out of range: Cairo draws it
    Hidden,    // on the grid but nothing of it is visible
    Ready,
};

TGridResult ResampleOntoGrid(cairo_t* cr, const TPDFPreparedImage& image, const double* p,
                             bool smoothAlways, bool smoothBelowSharp, TGridImage& result)
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(p[i]) || std::abs(p[i]) > kMaxGridCoordinate)
            return TGridResult::NotOnGrid;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (ctm.xx != 1 || ctm.yx != 0 || ctm.xy != 0 || ctm.yy != 1 || ctm.x0 != 0 || ctm.y0 != 0)
        return TGridResult::NotOnGrid;
    // p[0..5]: upper-left, upper-right and lower-left corners (sample row 0 runs from the
    // first to the second).
    constexpr double kEpsilon = 1e-6;
    const bool mask = image.Kind == TPDFPreparedImage::TKind::Alpha8;
    // Sizes of one sample along the image's rows and columns.
    const double sampleWidth = std::hypot(p[2] - p[0], p[3] - p[1]) / image.Width;
    const double sampleHeight = std::hypot(p[4] - p[0], p[5] - p[1]) / image.Height;
    const bool magnified = sampleWidth >= 1 && sampleHeight >= 1;
    TPlacement placement = TPlacement::Centres;
    if (mask && !(magnified && !smoothAlways))
        placement = TPlacement::Coverage;
    TGridAxis xAxis, yAxis;
    bool transposed = false;
    if (std::abs(p[3] - p[1]) < kEpsilon && std::abs(p[4] - p[0]) < kEpsilon) {
        if (placement == TPlacement::Centres && p[2] > p[0])
            placement = TPlacement::Fill;
        xAxis = MakeAxis(p[0], p[2], image.Width, placement);
        yAxis = MakeAxis(p[1], p[5], image.Height, placement);
    } else if (std::abs(p[2] - p[0]) < kEpsilon && std::abs(p[5] - p[1]) < kEpsilon) {
        xAxis = MakeAxis(p[0], p[4], image.Height, placement);
        yAxis = MakeAxis(p[1], p[3], image.Width, placement);
        transposed = true;
    } else {
        return TGridResult::NotOnGrid;
    }
    double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    const int32_t x0 = std::max<int32_t>(xAxis.First, int32_t(std::floor(std::max(cx1, -1e9))));
    const int32_t y0 = std::max<int32_t>(yAxis.First, int32_t(std::floor(std::max(cy1, -1e9))));
    const int32_t x1 =
        std::min<int32_t>(xAxis.First + xAxis.Count, int32_t(std::ceil(std::min(cx2, 1e9))));
    const int32_t y1 =
        std::min<int32_t>(yAxis.First + yAxis.Count, int32_t(std::ceil(std::min(cy2, 1e9))));
    if (x1 <= x0 || y1 <= y0)
        return TGridResult::Hidden;

    const bool smooth = smoothAlways || (smoothBelowSharp &&
                                         std::max(sampleWidth, sampleHeight) < kSharpMagnification);
    const TTaps columns = BuildTaps(xAxis, x0, x1, placement, smooth, kHorizontalWeightOne);
    const TTaps rows = BuildTaps(yAxis, y0, y1, placement, smooth, kVerticalWeightOne);

    const int32_t channels = mask ? 1 : 4;
    const int32_t width = x1 - x0, height = y1 - y0;
    platform::TCairoSurface surface(
        cairo_image_surface_create(mask ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, width, height));
    if (!platform::IsUsable(surface.Get()))
        return TGridResult::NotOnGrid;
    cairo_surface_flush(surface.Get());
    uint8_t* pixels = cairo_image_surface_get_data(surface.Get());
    const int stride = cairo_image_surface_get_stride(surface.Get());

    // Horizontally resampled source rows; the rows of neighbouring pixels overlap, so the last
    // few computed are kept. Device rows are visited in the source's row order.
    const size_t rowValues = size_t(width) * size_t(channels);
    const int32_t slots = std::min(rows.MaxTaps + 1, 96);
    std::vector<uint16_t> cache(rowValues * size_t(slots));
    std::vector<int32_t> cached(size_t(slots), -1);
    int32_t nextSlot = 0;
    auto resampled = [&](int32_t y) -> const uint16_t* {
        for (int32_t s = 0; s < slots; ++s)
            if (cached[size_t(s)] == y)
                return cache.data() + size_t(s) * rowValues;
        const int32_t s = nextSlot;
        nextSlot = (nextSlot + 1) % slots;
        cached[size_t(s)] = y;
        uint16_t* out = cache.data() + size_t(s) * rowValues;
        ResampleRow(image, transposed, y, columns, out);
        return out;
    };
    std::vector<uint32_t> sum(rowValues);
    const bool bottomUp = rows.Index.front() > rows.Index.back();
    for (int32_t n = 0; n < height; ++n) {
        const int32_t row = bottomUp ? height - 1 - n : n;
        for (int32_t t = rows.Start[size_t(row)]; t < rows.Start[size_t(row) + 1]; ++t) {
            const uint16_t* __restrict values = resampled(rows.Index[size_t(t)]);
            uint32_t* __restrict total = sum.data();
            const uint32_t w = rows.Weight[size_t(t)];
            if (t == rows.Start[size_t(row)])
                for (size_t i = 0; i < rowValues; ++i)
                    total[i] = w * values[i];
            else
                for (size_t i = 0; i < rowValues; ++i)
                    total[i] += w * values[i];
        }
        // Weights of a fully covered pixel sum to exactly one along each axis, so every
        // channel stays within 0 .. 255, and a premultiplied colour within its alpha.
        constexpr uint32_t kHalf = 1u << 21;
        uint8_t* out = pixels + size_t(row) * size_t(stride);
        const uint32_t* total = sum.data();
        if (mask) {
            for (int32_t x = 0; x < width; ++x)
                out[x] = uint8_t((total[x] + kHalf) >> 22);
            continue;
        }
        auto* words = reinterpret_cast<uint32_t*>(out);
        for (int32_t x = 0; x < width; ++x, total += 4)
            words[x] = ((total[3] + kHalf) >> 22) << 24 | ((total[2] + kHalf) >> 22) << 16 |
                       ((total[1] + kHalf) >> 22) << 8 | ((total[0] + kHalf) >> 22);
    }
    cairo_surface_mark_dirty(surface.Get());
    result.Surface = std::move(surface);
    result.X = x0;
    result.Y = y0;
    return TGridResult::Ready;
}

// Maps the image's pixel rectangle onto the parallelogram whose upper-left, upper-right and
// lower-left corners are p[0..5]; false when that is impossible.
bool PreparedMatrix(const double* p, int32_t width, int32_t height, cairo_matrix_t& m)
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(p[i]))
            return false;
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
    const double points[6] = {x1, y1, x2, y2, x3, y3};
    cairo_t* cr = m_backend->Cr();
    TGridImage grid;
    switch (ResampleOntoGrid(cr, image, points, image.Interpolate || m_settings.SmoothImages, true,
                             grid)) {
    case TGridResult::Hidden:
        return true;
    case TGridResult::Ready:
        WithPathSetAside(cr, m_backend->PathOpen, [&] {
            cairo_save(cr);
            cairo_set_source_surface(cr, grid.Surface.Get(), grid.X, grid.Y);
            cairo_rectangle(cr, grid.X, grid.Y, cairo_image_surface_get_width(grid.Surface.Get()),
                            cairo_image_surface_get_height(grid.Surface.Get()));
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            cairo_fill(cr);
            cairo_restore(cr);
        });
        m_backend->Revive();
        return true;
    case TGridResult::NotOnGrid:
        break;
    }
    cairo_matrix_t m;
    if (!PreparedMatrix(points, image.Width, image.Height, m))
        return false;
    platform::TCairoSurface surface = Wrap(image);
    if (!surface)
        return false;
    const bool sharp = Magnified(m) && !image.Interpolate && !m_settings.SmoothImages;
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
    const double points[6] = {x1, y1, x2, y2, x3, y3};
    cairo_t* cr = m_backend->Cr();
    TGridImage grid;
    const TGridResult placed = ResampleOntoGrid(
        cr, mask, points, mask.Interpolate || m_settings.SmoothImages, false, grid);
    if (placed == TGridResult::Hidden)
        return true;
    cairo_matrix_t m;
    if (placed == TGridResult::NotOnGrid && !PreparedMatrix(points, mask.Width, mask.Height, m))
        return false;
    platform::TCairoSurface surface;
    if (placed == TGridResult::NotOnGrid) {
        surface = Wrap(mask);
        if (!surface)
            return false;
    }
    const uint32_t color = m_fillColor;
    const double alpha = std::isnan(m_fillAlpha) ? 1.0 : std::clamp(m_fillAlpha, 0.0, 1.0);
    WithPathSetAside(cr, m_backend->PathOpen, [&] {
        cairo_save(cr);
        cairo_set_source_rgba(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                              ((color >> 16) & 0xFF) / 255.0, std::nearbyint(alpha * 255) / 255);
        if (placed == TGridResult::Ready) {
            cairo_mask_surface(cr, grid.Surface.Get(), grid.X, grid.Y);
        } else {
            const bool sharp = Magnified(m) && !mask.Interpolate && !m_settings.SmoothImages;
            cairo_transform(cr, &m);
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface.Get());
            cairo_pattern_set_filter(pattern, sharp ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
            // Outside the mask nothing is painted.
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
            cairo_mask(cr, pattern);
            cairo_pattern_destroy(pattern);
        }
        cairo_restore(cr);
    });
    m_backend->Revive();
    return true;
}

} // namespace lumora
