#include "LumoraTTFVector.h"

#include "LumoraFontLimits.h"

#include <algorithm>

namespace lumora {

namespace {

struct TPoint
{
    double X = 0;
    double Y = 0;
    bool OnCurve = false;
};

TPoint Midpoint(const TPoint& p, const TPoint& q)
{
    return {(p.X + q.X) / 2, (p.Y + q.Y) / 2, true};
}

// (a first, then b)
TTTAffine Multiply(const TTTAffine& a, const TTTAffine& b)
{
    return {a.A * b.A + a.B * b.C, a.A * b.B + a.B * b.D,       a.C * b.A + a.D * b.C,
            a.C * b.B + a.D * b.D, a.E * b.A + a.F * b.C + b.E, a.E * b.B + a.F * b.D + b.F};
}

// One contour: the points from `first` to `last` (inclusive), already mapped.
void AppendContour(const std::vector<TPoint>& points, size_t first, size_t last,
                   TGlyphOutline& outline)
{
    // The contour starts at an on-curve point: the first point when it is on-curve, else the
    // last one, else the implied point between them (a contour may begin off-curve).
    TPoint start;
    size_t from = first;
    size_t to = last;
    if (points[first].OnCurve) {
        start = points[first];
        from = first + 1;
    } else if (points[last].OnCurve) {
        start = points[last];
        to = last - 1; // last > first: a one-point contour took the first branch
    } else {
        start = Midpoint(points[last], points[first]);
    }
    outline.MoveTo(start.X, start.Y);

    const TPoint* pending = nullptr; // the last off-curve point not yet drawn
    auto onCurve = [&](const TPoint& p) {
        if (pending)
            outline.QuadTo(pending->X, pending->Y, p.X, p.Y);
        else
            outline.LineTo(p.X, p.Y);
        pending = nullptr;
    };
    const size_t count = (to >= from && from <= last) ? to - from + 1 : 0;
    for (size_t k = 0; k < count; ++k) {
        const TPoint& p = points[from + k];
        if (p.OnCurve) {
            onCurve(p);
        } else {
            if (pending)
                onCurve(Midpoint(*pending, p));
            pending = &p;
        }
    }
    onCurve(start);
    outline.Close();
}

// What one outline may still cost: points decoded and component glyphs fetched. A composite
// that refers to itself or fans out stops here instead of growing exponentially.
struct TBudget
{
    size_t Points = kMaxTrueTypeOutlinePoints;
    int Components = kMaxTrueTypeComponentVisits;
};

void AppendGlyph(const TPDFTrueTypeParser& parser, const TPDFTTglyfTable& glyph,
                 const TTTAffine& map, int depth, TGlyphOutline& outline, TBudget& budget)
{
    if (glyph.ContourCount != 0) {
        const size_t points = glyph.Points.size();
        if (points > budget.Points) {
            budget.Points = 0;
            return;
        }
        budget.Points -= points;
        AppendTrueTypeContours(glyph, map, outline, points);
        return;
    }
    if (depth >= kMaxTrueTypeCompositeDepth)
        return;
    for (const TPDFTTComponent& component : glyph.Components) {
        if (budget.Points == 0 || budget.Components <= 0)
            return;
        --budget.Components;
        TTTAffine transform{
            component.XScale, component.Scale01, component.Scale10, component.YScale, 0, 0};
        // FIXME: components placed by matching points (ARGS_ARE_XY_VALUES clear) stay at the
        // origin; fonts that use point matching are rare.
        if (component.Flags & TTComponentFlags::kArgsAreXYValues) {
            transform.E = component.Argument1;
            transform.F = component.Argument2;
        }
        const TPDFTTglyfTable part = parser.GetGlyph(static_cast<int32_t>(component.GlyphIndex));
        AppendGlyph(parser, part, Multiply(transform, map), depth + 1, outline, budget);
    }
}

} // namespace

size_t AppendTrueTypeContours(const TPDFTTglyfTable& glyph, const TTTAffine& map,
                              TGlyphOutline& outline, size_t pointBudget)
{
    const size_t pointCount = std::min(glyph.Points.size(), glyph.Flags.size());
    if (pointCount == 0)
        return 0;
    std::vector<TPoint> points(pointCount);
    for (size_t i = 0; i < pointCount; ++i) {
        const double x = glyph.Points[i].X;
        const double y = glyph.Points[i].Y;
        points[i] = {map.A * x + map.C * y + map.E, map.B * x + map.D * y + map.F,
                     (glyph.Flags[i] & 0x01) != 0};
    }
    size_t used = 0;
    size_t first = 0;
    for (const uint16_t endPoint : glyph.EndPoints) {
        // End points out of order or beyond the points make empty or shortened contours.
        const size_t last = std::min<size_t>(endPoint, pointCount - 1);
        if (first >= pointCount)
            break;
        if (last < first)
            continue;
        const size_t size = last - first + 1;
        if (used + size > pointBudget)
            break;
        AppendContour(points, first, last, outline);
        used += size;
        first = last + 1;
    }
    return used;
}

TGlyphOutline BuildTrueTypeGlyphOutline(const TPDFTrueTypeParser& parser, int32_t glyphIndex)
{
    TGlyphOutline outline;
    if (glyphIndex < 0 || glyphIndex >= parser.GlyphCount())
        return outline;
    const double scale = 1000.0 / parser.UnitsPerEm();
    TBudget budget;
    AppendGlyph(parser, parser.GetGlyph(glyphIndex), TTTAffine{scale, 0, 0, scale, 0, 0}, 0,
                outline, budget);
    outline.AdvanceX = parser.AdvanceWidth(glyphIndex);
    return outline;
}

} // namespace lumora
