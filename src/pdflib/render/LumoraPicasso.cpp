#include "LumoraPicasso.h"

#include "LumoraPicassoBackend.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora {

namespace {

// Cairo keeps path coordinates in 24.8 fixed point, which wraps beyond about 8.4 million pixels:
// a page-sized clip drawn with huge numbers would blank the page. Geometry is therefore clipped
// to a guard box far outside any raster before it reaches Cairo. Points beyond it are moved to
// their nearest point of the box, and segments are split where they cross the box's edge lines,
// so each piece maps linearly: the clamped path winds around every point inside the box exactly
// as the original does, and inside the box nothing changes.
constexpr double kGuard = double(1 << 22);

bool Inside(double x, double y)
{
    return std::fabs(x) <= kGuard && std::fabs(y) <= kGuard;
}

double Clamp(double v)
{
    return std::clamp(v, -kGuard, kGuard);
}

// Appends the segment (x0, y0)-(x1, y1) as clamped pieces.
void GuardedLine(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    double ts[4];
    int n = 0;
    const double dx = x1 - x0, dy = y1 - y0;
    for (double edge : {-kGuard, kGuard}) {
        if (dx != 0) {
            const double t = (edge - x0) / dx;
            if (t > 0 && t < 1)
                ts[n++] = t;
        }
        if (dy != 0) {
            const double t = (edge - y0) / dy;
            if (t > 0 && t < 1)
                ts[n++] = t;
        }
    }
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && ts[j - 1] > ts[j]; --j)
            std::swap(ts[j - 1], ts[j]);
    for (int i = 0; i < n; ++i)
        cairo_line_to(cr, Clamp(x0 + dx * ts[i]), Clamp(y0 + dy * ts[i]));
    cairo_line_to(cr, Clamp(x1), Clamp(y1));
}

// A curve with a point beyond the guard box, flattened into guarded segments.
void GuardedCurve(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2,
                  double x3, double y3)
{
    constexpr int kSteps = 32;
    double px = x0, py = y0;
    for (int i = 1; i <= kSteps; ++i) {
        const double t = double(i) / kSteps, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        const double x = a * x0 + b * x1 + c * x2 + d * x3;
        const double y = a * y0 + b * y1 + c * y2 + d * y3;
        GuardedLine(cr, px, py, x, y);
        px = x;
        py = y;
    }
}

bool Finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

double ClampAlpha(double alpha)
{
    return std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
}

// A colour integer (red in the low byte) with an opacity as a Cairo source. The opacity goes
// through a byte, rounded to nearest with ties to even, as an ARGB colour would carry it.
void SetSourceColor(cairo_t* cr, uint32_t color, double alpha)
{
    const double a = std::nearbyint(ClampAlpha(alpha) * 255.0);
    cairo_set_source_rgba(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          ((color >> 16) & 0xFF) / 255.0, a / 255.0);
}

cairo_line_cap_t CapFor(int32_t cap)
{
    switch (cap) {
    case 1:
        return CAIRO_LINE_CAP_ROUND;
    case 2:
        return CAIRO_LINE_CAP_SQUARE;
    default:
        return CAIRO_LINE_CAP_BUTT;
    }
}

cairo_line_join_t JoinFor(int32_t join)
{
    switch (join) {
    case 1:
        return CAIRO_LINE_JOIN_ROUND;
    case 2:
        return CAIRO_LINE_JOIN_BEVEL;
    default:
        return CAIRO_LINE_JOIN_MITER;
    }
}

} // namespace

void TPDFPicasso::TBackend::PushClip(const TClipState& node)
{
    cairo_t* cr = Cr();
    cairo_save(cr);
    if (node->Path && node->Path.Get()->status == CAIRO_STATUS_SUCCESS) {
        cairo_new_path(cr);
        cairo_append_path(cr, node->Path.Get());
        cairo_set_fill_rule(cr, node->Rule);
        cairo_set_antialias(cr, node->Antialias);
        cairo_clip(cr);
    }
    Applied.push_back(node);
}

void TPDFPicasso::TBackend::SetContextClip(const TClipState& state)
{
    if (state == Clip)
        return;
    // Inside a group the levels applied before it began belong to the group's parent context;
    // a state that would leave them is not taken (the group keeps its clip).
    if (!GroupFloors.empty()) {
        TClipState common = state;
        while (common && common->Depth > Applied.size())
            common = common->Parent;
        while (common && Applied[common->Depth - 1] != common)
            common = common->Parent;
        if ((common ? common->Depth : 0) < GroupFloors.back())
            return;
    }
    cairo_t* cr = Cr();
    WithPathSetAside(cr, PathOpen, [&] {
        // Walk up from the wanted state to the deepest node the context still has applied,
        // undoing the applied levels below it; then apply the wanted state's own nodes.
        std::vector<TClipState> enter;
        TClipState s = state;
        while (s && s->Depth > Applied.size()) {
            enter.push_back(s);
            s = s->Parent;
        }
        while (Applied.size() > (s ? s->Depth : 0)) {
            cairo_restore(cr);
            Applied.pop_back();
        }
        while (s && Applied.back() != s) {
            cairo_restore(cr);
            Applied.pop_back();
            enter.push_back(s);
            s = s->Parent;
        }
        for (auto it = enter.rbegin(); it != enter.rend(); ++it)
            PushClip(*it);
    });
    Clip = state;
}

void TPDFPicasso::TBackend::Revive()
{
    if (cairo_status(Cr()) == CAIRO_STATUS_SUCCESS)
        return;
    Context = platform::TCairoContext(cairo_create(Surface.Get()));
    // Open groups went with the old context.
    GroupClips.clear();
    GroupFloors.clear();
    std::vector<TClipState> chain;
    for (TClipState s = Clip; s; s = s->Parent)
        chain.push_back(s);
    Applied.clear();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        PushClip(*it);
    cairo_new_path(Cr());
    PathOpen = false;
    PointCount = 0;
    FigureHasPoints = false;
}

TPDFPicasso::TPDFPicasso() = default;

TPDFPicasso::~TPDFPicasso()
{
    Flush();
}

void TPDFPicasso::AttachCanvas(TPDFRaster& raster, const TGDIPlusSettings& settings)
{
    Flush();
    m_backend.reset();
    m_settings = settings;
    m_clipPending = false;
    m_clipChanged = true;
    m_currentClip = 0;
    m_bmpEncoder = FindEncoder("image/bmp").value_or(TEncoderId{});
    m_pngEncoder = FindEncoder("image/png").value_or(TEncoderId{});
    if (raster.Empty())
        return;
    auto backend = std::make_unique<TBackend>();
    backend->Raster = &raster;
    backend->Surface =
        platform::WrapRgb24(raster.Bits(), raster.Width(), raster.Height(), raster.Stride());
    if (!backend->Surface)
        return;
    backend->Context = platform::TCairoContext(cairo_create(backend->Surface.Get()));
    if (cairo_status(backend->Cr()) != CAIRO_STATUS_SUCCESS)
        return;
    backend->PathAntialias = settings.Antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
    backend->Filter = settings.Antialias ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST;
    m_backend = std::move(backend);
}

void TPDFPicasso::AttachGdiCanvas(TPDFRaster& raster)
{
    TGDIPlusSettings settings;
    settings.Antialias = 0;
    settings.UseGdiPlus = 0;
    AttachCanvas(raster, settings);
}

bool TPDFPicasso::Attached() const
{
    return m_backend != nullptr;
}

void TPDFPicasso::Flush()
{
    if (m_backend)
        cairo_surface_flush(m_backend->Surface.Get());
}

void TPDFPicasso::NewPath()
{
    if (!m_backend)
        return;
    cairo_new_path(m_backend->Cr());
    m_backend->PathOpen = true;
    m_backend->PointCount = 0;
    m_backend->FigureHasPoints = false;
    m_backend->PathRule =
        m_fillRule == kFillRuleNonZero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

void TPDFPicasso::BeginPathIfNone()
{
    if (m_backend && !m_backend->PathOpen)
        NewPath();
}

void TPDFPicasso::MoveTo(double x, double y)
{
    if (!Finite({x, y}))
        return;
    m_currentX = x;
    m_currentY = y;
    BeginPathIfNone();
    if (!m_backend)
        return;
    cairo_move_to(m_backend->Cr(), Clamp(x), Clamp(y));
    m_backend->FigureStartX = x;
    m_backend->FigureStartY = y;
    m_backend->FigureHasPoints = false;
}

void TPDFPicasso::LineTo(double x, double y)
{
    if (!Finite({x, y}))
        return;
    if (m_backend && m_backend->PathOpen) {
        cairo_t* cr = m_backend->Cr();
        // Segments start at the current point even when no subpath was begun.
        if (!cairo_has_current_point(cr)) {
            cairo_move_to(cr, Clamp(m_currentX), Clamp(m_currentY));
            m_backend->FigureStartX = m_currentX;
            m_backend->FigureStartY = m_currentY;
        }
        if (Inside(x, y) && Inside(m_currentX, m_currentY))
            cairo_line_to(cr, x, y);
        else
            GuardedLine(cr, m_currentX, m_currentY, x, y);
        m_backend->PointCount += m_backend->FigureHasPoints ? 1 : 2;
        m_backend->FigureHasPoints = true;
    }
    m_currentX = x;
    m_currentY = y;
}

void TPDFPicasso::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (!Finite({x1, y1, x2, y2, x3, y3}))
        return;
    if (m_backend && m_backend->PathOpen) {
        cairo_t* cr = m_backend->Cr();
        if (!cairo_has_current_point(cr)) {
            cairo_move_to(cr, Clamp(m_currentX), Clamp(m_currentY));
            m_backend->FigureStartX = m_currentX;
            m_backend->FigureStartY = m_currentY;
        }
        if (Inside(x1, y1) && Inside(x2, y2) && Inside(x3, y3) && Inside(m_currentX, m_currentY))
            cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
        else
            GuardedCurve(cr, m_currentX, m_currentY, x1, y1, x2, y2, x3, y3);
        m_backend->PointCount += m_backend->FigureHasPoints ? 3 : 4;
        m_backend->FigureHasPoints = true;
    }
    m_currentX = x3;
    m_currentY = y3;
}

void TPDFPicasso::QuadTo(double x1, double y1, double x2, double y2)
{
    const TCubicControls c = QuadToCubic(m_currentX, m_currentY, x1, y1, x2, y2);
    CurveTo(c.X1, c.Y1, c.X2, c.Y2, x2, y2);
}

void TPDFPicasso::ClosePath()
{
    if (!m_backend || !m_backend->PathOpen)
        return;
    cairo_t* cr = m_backend->Cr();
    TBackend& b = *m_backend;
    // The closing segment of a far-reaching figure goes through the guard as well.
    if (cairo_has_current_point(cr) &&
        !(Inside(m_currentX, m_currentY) && Inside(b.FigureStartX, b.FigureStartY)))
        GuardedLine(cr, m_currentX, m_currentY, b.FigureStartX, b.FigureStartY);
    cairo_close_path(cr);
    b.FigureHasPoints = false;
    // As in PDF, the point after a closed subpath is the subpath's start.
    if (cairo_has_current_point(cr)) {
        m_currentX = b.FigureStartX;
        m_currentY = b.FigureStartY;
    }
}

void TPDFPicasso::PreparePainting()
{
    // A path of exactly one straight segment gets a zero-length segment at its end, so that it
    // paints like any longer path.
    if (m_backend->PointCount == 2)
        cairo_line_to(m_backend->Cr(), m_currentX, m_currentY);
}

void TPDFPicasso::SetBrushOnBackend()
{
    cairo_t* cr = m_backend->Cr();
    SetSourceColor(cr, m_fillColor, m_fillAlpha);
    cairo_set_fill_rule(cr, m_backend->PathRule);
    cairo_set_antialias(cr, m_backend->PathAntialias);
}

void TPDFPicasso::SetPenOnBackend()
{
    cairo_t* cr = m_backend->Cr();
    SetSourceColor(cr, m_strokeColor, m_strokeAlpha);
    // As with a GDI+ pen, nothing is thinner than one device pixel: a width of 0 (the thinnest
    // line the device draws) or a hairline still shows, as one pixel. Dashes keep the pen's own
    // width as their unit.
    const double width = std::isfinite(m_lineWidth) && m_lineWidth > 0 ? m_lineWidth : 1.0;
    cairo_set_line_width(cr, std::max(width, 1.0));
    // Dashes are kept in pen widths. A pattern Cairo would reject (a negative length, nothing
    // but zeros, or no finite total) draws solid, as a pen refusing the pattern would.
    std::vector<double> dashes;
    double total = 0;
    bool valid = !m_dashArray.empty();
    for (float d : m_dashArray) {
        const double length = double(d) * width;
        valid = valid && std::isfinite(length) && length >= 0;
        total += length;
        dashes.push_back(length);
    }
    const double offset = m_dashOffset * width;
    if (valid && total > 0 && std::isfinite(total) && std::isfinite(offset))
        cairo_set_dash(cr, dashes.data(), int(dashes.size()), offset);
    else
        cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_line_cap(cr, CapFor(m_lineCap));
    cairo_set_line_join(cr, JoinFor(m_lineJoin));
    cairo_set_miter_limit(cr, std::isfinite(m_miterLimit) ? m_miterLimit : 10.0);
    cairo_set_antialias(cr, m_backend->PathAntialias);
}

void TPDFPicasso::ApplyPendingClip()
{
    if (!m_clipPending)
        return;
    m_clipPending = false;
    m_currentClip = 0;
    TBackend& b = *m_backend;
    if (!b.PathOpen)
        return;
    cairo_t* cr = b.Cr();
    auto node = std::make_shared<TClipNode>();
    node->Parent = b.Clip;
    node->Depth = b.Clip ? b.Clip->Depth + 1 : 1;
    node->Path = platform::TCairoPath(cairo_copy_path(cr));
    node->Rule = b.PathRule;
    node->Antialias = b.PathAntialias;
    // The clip sits on a level of its own so that restoring an enclosing clip is a restore.
    cairo_save(cr);
    cairo_set_fill_rule(cr, node->Rule);
    cairo_set_antialias(cr, node->Antialias);
    cairo_clip_preserve(cr);
    b.Clip = std::move(node);
    b.Applied.push_back(b.Clip);
}

void TPDFPicasso::FinishPath()
{
    TBackend& b = *m_backend;
    cairo_new_path(b.Cr());
    b.PathOpen = false;
    b.PointCount = 0;
    b.FigureHasPoints = false;
    b.Revive();
}

void TPDFPicasso::StrokePath()
{
    if (!m_backend || !m_backend->PathOpen) {
        m_clipPending = false;
        return;
    }
    PreparePainting();
    PaintPath(false, true);
    ApplyPendingClip();
    FinishPath();
}

void TPDFPicasso::FillPath()
{
    if (!m_backend || !m_backend->PathOpen) {
        m_clipPending = false;
        return;
    }
    PreparePainting();
    PaintPath(true, false);
    ApplyPendingClip();
    FinishPath();
}

void TPDFPicasso::FillStrokePath()
{
    if (!m_backend || !m_backend->PathOpen) {
        m_clipPending = false;
        return;
    }
    PreparePainting();
    PaintPath(true, true);
    ApplyPendingClip();
    FinishPath();
}

void TPDFPicasso::EndPath()
{
    if (!m_backend || !m_backend->PathOpen) {
        // With no path there is nothing to clip to; the request must not linger and clip some
        // later, unrelated path.
        m_clipPending = false;
        return;
    }
    PreparePainting();
    ApplyPendingClip();
    FinishPath();
}

void TPDFPicasso::SetClip(uint8_t rule)
{
    SetFillRule(rule);
    m_clipPending = true;
    m_clipChanged = true;
}

int32_t TPDFPicasso::SaveClip()
{
    if (!m_backend)
        return 0;
    if (!m_clipChanged)
        return m_currentClip;
    m_clipChanged = false;
    // A current handle means the clip still equals what it captured (a restore or a clip that
    // is only pending in between); it serves instead of a copy.
    if (m_currentClip != 0)
        return m_currentClip;
    std::vector<TClipState>& saved = m_backend->Saved;
    if (saved.size() >= size_t(std::numeric_limits<int32_t>::max()))
        return 0;
    saved.push_back(m_backend->Clip);
    m_currentClip = int32_t(saved.size());
    return m_currentClip;
}

void TPDFPicasso::RestoreClip(int32_t handle)
{
    if (!m_backend || handle == m_currentClip || handle <= 0 ||
        size_t(handle) > m_backend->Saved.size())
        return;
    m_currentClip = handle;
    m_backend->SetContextClip(m_backend->Saved[size_t(handle) - 1]);
}

void TPDFPicasso::SetDash(const TGPDashArray& dashes, double offset)
{
    m_dashArray = dashes;
    m_dashOffset = offset;
}

void TPDFPicasso::SetFillAlpha(double alpha)
{
    m_fillAlpha = ClampAlpha(alpha);
}

void TPDFPicasso::SetStrokeAlpha(double alpha)
{
    m_strokeAlpha = ClampAlpha(alpha);
}

void TPDFPicasso::SetFillRule(uint8_t rule)
{
    m_fillRule = rule;
    if (!m_backend)
        return;
    if (rule == kFillRuleNonZero)
        m_backend->PathRule = CAIRO_FILL_RULE_WINDING;
    else if (rule == kFillRuleEvenOdd)
        m_backend->PathRule = CAIRO_FILL_RULE_EVEN_ODD;
}

} // namespace lumora
