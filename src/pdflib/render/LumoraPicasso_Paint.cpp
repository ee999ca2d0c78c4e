// Paints (gradients, meshes, sampled shadings, pattern tiles), blend modes, soft masks, groups
// and layers of the raster target.

#include "LumoraPicasso.h"
#include "LumoraPicassoBackend.h"
#include "LumoraRenderLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <tuple>

namespace lumora {

namespace {

cairo_operator_t OperatorFor(TPDFBlendMode mode)
{
    switch (mode) {
    case TPDFBlendMode::Multiply:
        return CAIRO_OPERATOR_MULTIPLY;
    case TPDFBlendMode::Screen:
        return CAIRO_OPERATOR_SCREEN;
    case TPDFBlendMode::Overlay:
        return CAIRO_OPERATOR_OVERLAY;
    case TPDFBlendMode::Darken:
        return CAIRO_OPERATOR_DARKEN;
    case TPDFBlendMode::Lighten:
        return CAIRO_OPERATOR_LIGHTEN;
    case TPDFBlendMode::ColorDodge:
        return CAIRO_OPERATOR_COLOR_DODGE;
    case TPDFBlendMode::ColorBurn:
        return CAIRO_OPERATOR_COLOR_BURN;
    case TPDFBlendMode::HardLight:
        return CAIRO_OPERATOR_HARD_LIGHT;
    case TPDFBlendMode::SoftLight:
        return CAIRO_OPERATOR_SOFT_LIGHT;
    case TPDFBlendMode::Difference:
        return CAIRO_OPERATOR_DIFFERENCE;
    case TPDFBlendMode::Exclusion:
        return CAIRO_OPERATOR_EXCLUSION;
    case TPDFBlendMode::Hue:
        return CAIRO_OPERATOR_HSL_HUE;
    case TPDFBlendMode::Saturation:
        return CAIRO_OPERATOR_HSL_SATURATION;
    case TPDFBlendMode::Color:
        return CAIRO_OPERATOR_HSL_COLOR;
    case TPDFBlendMode::Luminosity:
        return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case TPDFBlendMode::Normal:
        break;
    }
    return CAIRO_OPERATOR_OVER;
}

void SetColor(cairo_t* cr, uint32_t color, double alpha)
{
    cairo_set_source_rgba(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          ((color >> 16) & 0xFF) / 255.0, alpha);
}

void AddCornerColor(cairo_pattern_t* mesh, unsigned corner, uint32_t color)
{
    cairo_mesh_pattern_set_corner_color_rgb(mesh, corner, (color & 0xFF) / 255.0,
                                            ((color >> 8) & 0xFF) / 255.0,
                                            ((color >> 16) & 0xFF) / 255.0);
}

bool FiniteAll(const double* values, size_t count)
{
    return std::all_of(values, values + count, [](double v) { return std::isfinite(v); });
}

platform::TCairoPattern MakeMesh(const TPDFPaint& paint)
{
    platform::TCairoPattern mesh(cairo_pattern_create_mesh());
    for (const TPDFMeshPatch& patch : paint.Patches) {
        const double* p = patch.Points.data();
        if (!FiniteAll(p, patch.Triangle ? 6 : 24) ||
            (patch.HasInterior && !FiniteAll(patch.Interior.data(), 8)))
            continue;
        cairo_mesh_pattern_begin_patch(mesh.Get());
        cairo_mesh_pattern_move_to(mesh.Get(), p[0], p[1]);
        if (patch.Triangle) {
            cairo_mesh_pattern_line_to(mesh.Get(), p[2], p[3]);
            cairo_mesh_pattern_line_to(mesh.Get(), p[4], p[5]);
            for (unsigned c = 0; c < 3; ++c)
                AddCornerColor(mesh.Get(), c, patch.Colors[c]);
        } else {
            for (int side = 0; side < 4; ++side) {
                const double* q = p + side * 6;
                const double* end = side == 3 ? p : q + 6;
                cairo_mesh_pattern_curve_to(mesh.Get(), q[2], q[3], q[4], q[5], end[0], end[1]);
            }
            for (unsigned c = 0; c < 4; ++c)
                AddCornerColor(mesh.Get(), c, patch.Colors[c]);
            if (patch.HasInterior)
                for (unsigned c = 0; c < 4; ++c)
                    cairo_mesh_pattern_set_control_point(mesh.Get(), c, patch.Interior[c * 2],
                                                         patch.Interior[c * 2 + 1]);
        }
        cairo_mesh_pattern_end_patch(mesh.Get());
    }
    return mesh;
}

platform::TCairoPattern MakeGradient(const TPDFPaint& paint)
{
    const auto& c = paint.Coords;
    platform::TCairoPattern gradient(paint.Kind == TPDFPaint::TKind::Linear
                                         ? cairo_pattern_create_linear(c[0], c[1], c[2], c[3])
                                         : cairo_pattern_create_radial(c[0], c[1],
                                                                       std::max(0.0, c[2]), c[3],
                                                                       c[4], std::max(0.0, c[5])));
    for (const TPDFColorStop& stop : paint.Stops) {
        const uint32_t color = stop.Color;
        cairo_pattern_add_color_stop_rgb(gradient.Get(), std::clamp(stop.Offset, 0.0, 1.0),
                                         (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                         ((color >> 16) & 0xFF) / 255.0);
    }
    cairo_pattern_set_extend(gradient.Get(), paint.ExtendStart || paint.ExtendEnd
                                                 ? CAIRO_EXTEND_PAD
                                                 : CAIRO_EXTEND_NONE);
    return gradient;
}

// Confines what follows to the paint's device polygon (the caller holds a cairo_save).
void ClipToPolygon(cairo_t* cr, const TPDFPaint& paint)
{
    const std::vector<double>& poly = paint.ClipPolygon;
    if (poly.size() < 6 || !FiniteAll(poly.data(), poly.size()))
        return;
    cairo_new_path(cr);
    cairo_move_to(cr, poly[0], poly[1]);
    for (size_t i = 2; i + 1 < poly.size(); i += 2)
        cairo_line_to(cr, poly[i], poly[i + 1]);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
}

} // namespace

cairo_pattern_t* TPDFPicasso::TBackend::SourceFor(const TPDFPaintRef& paint)
{
    for (TPaintSource& cached : PaintSources)
        if (cached.Paint && cached.Paint->Serial == paint->Serial)
            return cached.Pattern.Get();
    TPaintSource source;
    source.Paint = paint;
    const TPDFPaint& p = *paint;
    switch (p.Kind) {
    case TPDFPaint::TKind::Linear:
    case TPDFPaint::TKind::Radial:
        source.Pattern = MakeGradient(p);
        break;
    case TPDFPaint::TKind::Mesh:
        source.Pattern = MakeMesh(p);
        break;
    case TPDFPaint::TKind::Image:
    case TPDFPaint::TKind::Tile: {
        const TPDFPreparedImage& image = p.Image;
        if (image.Empty() || image.Kind != TPDFPreparedImage::TKind::Argb32 ||
            image.Stride != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.Width))
            return nullptr;
        // Cairo only reads the pixels; the paint that owns them is held beside the surface.
        source.Surface = platform::TCairoSurface(cairo_image_surface_create_for_data(
            const_cast<uint8_t*>(image.Pixels.data()), CAIRO_FORMAT_ARGB32, image.Width,
            image.Height, image.Stride));
        if (!platform::IsUsable(source.Surface.Get()))
            return nullptr;
        source.Pattern =
            platform::TCairoPattern(cairo_pattern_create_for_surface(source.Surface.Get()));
        cairo_pattern_set_extend(source.Pattern.Get(), p.Kind == TPDFPaint::TKind::Tile
                                                           ? CAIRO_EXTEND_REPEAT
                                                           : CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(source.Pattern.Get(), CAIRO_FILTER_GOOD);
        break;
    }
    }
    if (!source.Pattern || cairo_pattern_status(source.Pattern.Get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    const TPDFMatrix& m = p.Matrix;
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, m.A, m.B, m.C, m.D, m.E, m.F);
    const double entries[6] = {m.A, m.B, m.C, m.D, m.E, m.F};
    if (!FiniteAll(entries, 6) || cairo_matrix_invert(&matrix) != CAIRO_STATUS_SUCCESS ||
        !FiniteAll(&matrix.xx, 6))
        return nullptr;
    // Cairo's pattern matrix maps user (device) space to paint space.
    cairo_pattern_set_matrix(source.Pattern.Get(), &matrix);
    TPaintSource& slot = PaintSources[NextPaintSource];
    NextPaintSource = (NextPaintSource + 1) % std::size(PaintSources);
    slot = std::move(source);
    return slot.Pattern.Get();
}

cairo_surface_t* TPDFPicasso::TBackend::MaskSurfaceFor(const TPDFSoftMaskRef& mask)
{
    if (MaskHeld != mask) {
        MaskSurface.Reset();
        MaskHeld = mask;
        if (mask && !mask->Empty() && mask->Kind == TPDFPreparedImage::TKind::Alpha8 &&
            mask->Stride == cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask->Width))
            MaskSurface = platform::TCairoSurface(cairo_image_surface_create_for_data(
                const_cast<uint8_t*>(mask->Pixels.data()), CAIRO_FORMAT_A8, mask->Width,
                mask->Height, mask->Stride));
    }
    return platform::IsUsable(MaskSurface.Get()) ? MaskSurface.Get() : nullptr;
}

void TPDFPicasso::PaintPath(bool fill, bool stroke)
{
    TBackend& b = *m_backend;
    cairo_t* cr = b.Cr();
    cairo_surface_t* mask = m_softMask ? b.MaskSurfaceFor(m_softMask) : nullptr;
    const cairo_operator_t op = OperatorFor(m_blendMode);
    if (mask)
        cairo_push_group(cr);
    else
        cairo_set_operator(cr, op);
    if (fill) {
        SetBrushOnBackend();
        cairo_pattern_t* source = m_fillPaint ? b.SourceFor(m_fillPaint) : nullptr;
        if (!m_fillPaint) {
            cairo_fill_preserve(cr);
        } else {
            if (m_fillPaint->Background) {
                SetColor(cr, *m_fillPaint->Background, m_fillAlpha);
                cairo_fill_preserve(cr);
            }
            if (source) {
                platform::TCairoPath path(cairo_copy_path(cr));
                cairo_save(cr);
                cairo_clip(cr);
                ClipToPolygon(cr, *m_fillPaint);
                cairo_set_source(cr, source);
                cairo_paint_with_alpha(cr, m_fillAlpha);
                cairo_restore(cr);
                cairo_new_path(cr);
                if (path && path.Get()->status == CAIRO_STATUS_SUCCESS)
                    cairo_append_path(cr, path.Get());
            }
        }
    }
    if (stroke) {
        SetPenOnBackend();
        cairo_pattern_t* source = m_strokePaint ? b.SourceFor(m_strokePaint) : nullptr;
        if (!m_strokePaint) {
            cairo_stroke_preserve(cr);
        } else if (source) {
            cairo_push_group(cr);
            cairo_set_source(cr, source);
            cairo_stroke_preserve(cr);
            cairo_pop_group_to_source(cr);
            cairo_save(cr);
            ClipToPolygon(cr, *m_strokePaint);
            cairo_paint_with_alpha(cr, m_strokeAlpha);
            cairo_restore(cr);
        }
    }
    if (mask) {
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, op);
        cairo_mask_surface(cr, mask, 0, 0);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void TPDFPicasso::PaintShading(const TPDFPaintRef& paint)
{
    if (!m_backend || !paint)
        return;
    TBackend& b = *m_backend;
    cairo_t* cr = b.Cr();
    cairo_pattern_t* source = b.SourceFor(paint);
    if (!source)
        return;
    WithPathSetAside(cr, b.PathOpen, [&] {
        cairo_surface_t* mask = m_softMask ? b.MaskSurfaceFor(m_softMask) : nullptr;
        cairo_save(cr);
        ClipToPolygon(cr, *paint);
        cairo_set_source(cr, source);
        cairo_set_operator(cr, OperatorFor(m_blendMode));
        if (mask) {
            cairo_push_group(cr);
            cairo_set_source(cr, source);
            cairo_paint_with_alpha(cr, m_fillAlpha);
            cairo_pop_group_to_source(cr);
            cairo_mask_surface(cr, mask, 0, 0);
        } else {
            cairo_paint_with_alpha(cr, m_fillAlpha);
        }
        cairo_restore(cr);
    });
    b.Revive();
}

void TPDFPicasso::BeginGroup()
{
    if (!m_backend)
        return;
    TBackend& b = *m_backend;
    b.GroupClips.push_back(b.Clip);
    b.GroupFloors.push_back(b.Applied.size());
    WithPathSetAside(b.Cr(), b.PathOpen, [&] { cairo_push_group(b.Cr()); });
}

void TPDFPicasso::EndGroup(double alpha, TPDFBlendMode mode, const TPDFPreparedImage* mask)
{
    if (!m_backend || m_backend->GroupClips.empty())
        return;
    TBackend& b = *m_backend;
    const TClipState clip = b.GroupClips.back();
    b.GroupFloors.back() = 0;
    b.SetContextClip(clip);
    b.GroupClips.pop_back();
    b.GroupFloors.pop_back();
    // Captured handles stay valid; the clip is captured afresh at the next save.
    m_currentClip = 0;
    m_clipChanged = true;
    cairo_t* cr = b.Cr();
    const double a = std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
    WithPathSetAside(cr, b.PathOpen, [&] {
        cairo_pop_group_to_source(cr);
        platform::TCairoSurface maskSurface;
        if (mask && !mask->Empty() && mask->Kind == TPDFPreparedImage::TKind::Alpha8 &&
            mask->Stride == cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask->Width))
            maskSurface = platform::TCairoSurface(cairo_image_surface_create_for_data(
                const_cast<uint8_t*>(mask->Pixels.data()), CAIRO_FORMAT_A8, mask->Width,
                mask->Height, mask->Stride));
        cairo_set_operator(cr, OperatorFor(mode));
        if (platform::IsUsable(maskSurface.Get())) {
            if (a < 1.0) {
                cairo_push_group(cr);
                cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                cairo_paint_with_alpha(cr, a);
                cairo_pop_group_to_source(cr);
                cairo_set_operator(cr, OperatorFor(mode));
            }
            cairo_mask_surface(cr, maskSurface.Get(), 0, 0);
        } else {
            cairo_paint_with_alpha(cr, a);
        }
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    });
    b.Revive();
}

bool TPDFPicasso::AttachLayer(int32_t width, int32_t height, std::optional<uint32_t> background)
{
    Flush();
    m_backend.reset();
    m_clipPending = false;
    m_clipChanged = true;
    m_currentClip = 0;
    m_settings = TGDIPlusSettings{};
    if (width <= 0 || height <= 0 || width > kMaxRasterDimension || height > kMaxRasterDimension ||
        uint64_t(width) * uint64_t(height) > kMaxRasterPixels)
        return false;
    auto backend = std::make_unique<TBackend>();
    backend->Surface =
        platform::TCairoSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (!platform::IsUsable(backend->Surface.Get()))
        return false;
    backend->Context = platform::TCairoContext(cairo_create(backend->Surface.Get()));
    if (cairo_status(backend->Cr()) != CAIRO_STATUS_SUCCESS)
        return false;
    if (background) {
        SetColor(backend->Cr(), *background, 1.0);
        cairo_paint(backend->Cr());
    }
    m_backend = std::move(backend);
    return true;
}

TPDFPreparedImage TPDFPicasso::LayerImage()
{
    TPDFPreparedImage image;
    if (!m_backend)
        return image;
    cairo_surface_t* surface = m_backend->Surface.Get();
    cairo_surface_flush(surface);
    const int32_t width = cairo_image_surface_get_width(surface);
    const int32_t height = cairo_image_surface_get_height(surface);
    const int32_t stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0 ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return image;
    image.Allocate(TPDFPreparedImage::TKind::Argb32, width, height);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(image.Row(y), data + size_t(y) * size_t(stride), size_t(width) * 4);
    image.Opaque = false;
    return image;
}

int32_t TPDFPicasso::Width() const
{
    return m_backend ? cairo_image_surface_get_width(m_backend->Surface.Get()) : 0;
}

int32_t TPDFPicasso::Height() const
{
    return m_backend ? cairo_image_surface_get_height(m_backend->Surface.Get()) : 0;
}

// --- Glyph masks --------------------------------------------------------------------------

namespace {

// Positions are kept to quarter pixels: a glyph mask serves every place with the same fraction.
constexpr double kGlyphPhases = 4;

struct TGlyphMaskKey
{
    TBytes Name;
    double A = 0, B = 0, C = 0, D = 0;
    int32_t PhaseX = 0, PhaseY = 0;
};

struct TGlyphMaskKeyView
{
    std::string_view Name;
    double A = 0, B = 0, C = 0, D = 0;
    int32_t PhaseX = 0, PhaseY = 0;
};

template <class TKey> auto Tied(const TKey& k)
{
    return std::tie(k.A, k.B, k.C, k.D, k.PhaseX, k.PhaseY);
}

struct TGlyphMaskLess
{
    using is_transparent = void;
    template <class TLeft, class TRight> bool operator()(const TLeft& a, const TRight& b) const
    {
        if (Tied(a) != Tied(b))
            return Tied(a) < Tied(b);
        return std::string_view(a.Name) < std::string_view(b.Name);
    }
};

struct TGlyphMask
{
    // Null for a glyph that covers nothing.
    platform::TCairoSurface Surface;
    // Device pixel of the mask's top left corner, from the glyph origin's whole pixel.
    int32_t X = 0;
    int32_t Y = 0;
};

// The whole pixel of a glyph origin and the quarter within it.
struct TGlyphOrigin
{
    double PixelX = 0, PixelY = 0;
    int32_t PhaseX = 0, PhaseY = 0;
};

bool GlyphOrigin(const TPDFMatrix& placement, TGlyphOrigin& origin)
{
    if (!std::isfinite(placement.E) || !std::isfinite(placement.F) ||
        std::fabs(placement.E) > 1e6 || std::fabs(placement.F) > 1e6)
        return false;
    const double x = std::floor(placement.E * kGlyphPhases + 0.5) / kGlyphPhases;
    const double y = std::floor(placement.F * kGlyphPhases + 0.5) / kGlyphPhases;
    origin.PixelX = std::floor(x);
    origin.PixelY = std::floor(y);
    origin.PhaseX = int32_t((x - origin.PixelX) * kGlyphPhases);
    origin.PhaseY = int32_t((y - origin.PixelY) * kGlyphPhases);
    return true;
}

// The fill colour as path filling sets it: the opacity through a byte.
void SetGlyphColor(cairo_t* cr, uint32_t color, double alpha)
{
    const double a = std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
    SetColor(cr, color, std::nearbyint(a * 255.0) / 255.0);
}

} // namespace

class TPDFGlyphMasks
{
  public:
    std::map<TGlyphMaskKey, TGlyphMask, TGlyphMaskLess> Masks;
    size_t Bytes = 0;
};

TPDFMatrix SnapGlyphPlacement(const TPDFMatrix& placement)
{
    TGlyphOrigin origin;
    if (!GlyphOrigin(placement, origin))
        return placement;
    TPDFMatrix snapped = placement;
    snapped.E = origin.PixelX + origin.PhaseX / kGlyphPhases;
    snapped.F = origin.PixelY + origin.PhaseY / kGlyphPhases;
    return snapped;
}

std::shared_ptr<TPDFGlyphMasks> MakeGlyphMasks()
{
    return std::make_shared<TPDFGlyphMasks>();
}

size_t GlyphMaskCount(const TPDFGlyphMasks& masks)
{
    return masks.Masks.size();
}

size_t GlyphMaskBytes(const TPDFGlyphMasks& masks)
{
    return masks.Bytes;
}

bool TPDFPicasso::GlyphMasksUsable() const
{
    return m_backend && m_backend->PathAntialias != CAIRO_ANTIALIAS_NONE && !m_fillPaint &&
           !m_softMask && m_blendMode == TPDFBlendMode::Normal && !m_clipPending;
}

bool TPDFPicasso::DrawGlyphMask(TPDFGlyphMasks& masks, const TBytes& name,
                                const TPDFMatrix& placement)
{
    TGlyphOrigin origin;
    if (!m_backend || !GlyphOrigin(placement, origin))
        return false;
    const TGlyphMaskKeyView key{name,        placement.A,   placement.B,  placement.C,
                                placement.D, origin.PhaseX, origin.PhaseY};
    const auto found = masks.Masks.find(key);
    if (found == masks.Masks.end())
        return false;
    const TGlyphMask& mask = found->second;
    if (mask.Surface) {
        cairo_t* cr = m_backend->Cr();
        SetGlyphColor(cr, m_fillColor, m_fillAlpha);
        cairo_mask_surface(cr, mask.Surface.Get(), origin.PixelX + mask.X, origin.PixelY + mask.Y);
    }
    return true;
}

void TPDFPicasso::FillGlyphPath(TPDFGlyphMasks& masks, const TBytes& name,
                                const TPDFMatrix& placement)
{
    if (!m_backend || !m_backend->PathOpen) {
        EndPath();
        return;
    }
    TBackend& b = *m_backend;
    cairo_t* cr = b.Cr();
    TGlyphOrigin origin;
    const bool room = masks.Masks.size() < kMaxGlyphMasks && masks.Bytes < kMaxGlyphMaskBytes;
    if (!room || !GlyphOrigin(placement, origin)) {
        SetFillRule(kFillRuleNonZero);
        FillPath();
        return;
    }
    // The outline moved to the kept quarter-pixel position, relative to its whole pixel.
    const double shiftX = origin.PixelX + origin.PhaseX / kGlyphPhases - placement.E;
    const double shiftY = origin.PixelY + origin.PhaseY / kGlyphPhases - placement.F;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    const double left = std::floor(x0 + shiftX - origin.PixelX) - 1;
    const double top = std::floor(y0 + shiftY - origin.PixelY) - 1;
    const double right = std::ceil(x1 + shiftX - origin.PixelX) + 1;
    const double bottom = std::ceil(y1 + shiftY - origin.PixelY) + 1;
    const bool empty = x1 <= x0 || y1 <= y0;
    if (!empty && (right - left > kMaxGlyphMaskSide || bottom - top > kMaxGlyphMaskSide)) {
        SetFillRule(kFillRuleNonZero);
        FillPath();
        return;
    }
    TGlyphMask mask;
    if (!empty) {
        const int32_t width = int32_t(right - left);
        const int32_t height = int32_t(bottom - top);
        platform::TCairoPath path(cairo_copy_path(cr));
        platform::TCairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
        if (!path || path.Get()->status != CAIRO_STATUS_SUCCESS ||
            cairo_surface_status(surface.Get()) != CAIRO_STATUS_SUCCESS) {
            SetFillRule(kFillRuleNonZero);
            FillPath();
            return;
        }
        {
            platform::TCairoContext maskContext(cairo_create(surface.Get()));
            cairo_t* m = maskContext.Get();
            cairo_translate(m, shiftX - origin.PixelX - left, shiftY - origin.PixelY - top);
            cairo_append_path(m, path.Get());
            cairo_set_fill_rule(m, CAIRO_FILL_RULE_WINDING);
            cairo_set_antialias(m, b.PathAntialias);
            cairo_set_source_rgba(m, 0, 0, 0, 1);
            cairo_fill(m);
        }
        cairo_surface_flush(surface.Get());
        mask.Surface = std::move(surface);
        mask.X = int32_t(left);
        mask.Y = int32_t(top);
        masks.Bytes += size_t(cairo_image_surface_get_stride(mask.Surface.Get())) * size_t(height);
    }
    TGlyphMaskKey key{name,        placement.A,   placement.B,  placement.C,
                      placement.D, origin.PhaseX, origin.PhaseY};
    const TGlyphMask& kept =
        masks.Masks.insert_or_assign(std::move(key), std::move(mask)).first->second;
    FinishPath();
    if (kept.Surface) {
        SetGlyphColor(cr, m_fillColor, m_fillAlpha);
        cairo_mask_surface(cr, kept.Surface.Get(), origin.PixelX + kept.X, origin.PixelY + kept.Y);
    }
}

} // namespace lumora
