/*
 * Shared helpers of every glyph rasterizer. OutlineToShape turns an outline's commands and packed
 * coordinates into shape calls; AppendGlyphShape replays such a shape through the GlyphPlacement
 * matrix into the current path; PaintTextPath paints that path once, after all glyphs of a show
 * have been appended.
 */
#include "LumoraFontRasterizer.h"

#include "LumoraPicasso.h"

#include <cstddef>

namespace lumora {

TPDFMatrix GlyphPlacement(const TPDFMatrix& matrix, double unitScale, double rise, double x)
{
    // Translation and scale are folded into one matrix: with u = 2, x = 500 and rise = 10, a point
    // (gx, gy) goes to (2gx + 1000, 2gy + 20) before `matrix`.
    const TPDFMatrix local{unitScale, 0, 0, unitScale, x * unitScale, rise * unitScale};
    return TPDFMatrix::Multiply(local, matrix);
}

TPDFGenericShape OutlineToShape(const TGlyphOutline& outline, double scale)
{
    TPDFGenericShape shape;
    const std::vector<double>& p = outline.Coordinates();
    size_t at = 0;
    bool open = false;
    for (TGlyphOutline::TCommand command : outline.Commands()) {
        // Each command takes PointCount points, two doubles each; `at` is the offset of the next
        // unread coordinate and never passes p.size(), so the subtraction below cannot wrap.
        const size_t need = static_cast<size_t>(PointCount(command)) * 2;
        if (p.size() - at < need)
            break; // a malformed outline: keep what was read
        const double* v = p.data() + at;
        at += need;
        switch (command) {
        case TGlyphOutline::TCommand::Move:
            if (open)
                shape.ClosePath();
            shape.MoveTo(v[0] * scale, v[1] * scale);
            open = true;
            break;
        case TGlyphOutline::TCommand::Line:
            // Segments before any Move are dropped, but their coordinates are still consumed so
            // later commands stay aligned.
            if (open)
                shape.LineTo(v[0] * scale, v[1] * scale);
            break;
        case TGlyphOutline::TCommand::Quad:
            if (open)
                shape.QuadTo(v[0] * scale, v[1] * scale, v[2] * scale, v[3] * scale);
            break;
        case TGlyphOutline::TCommand::Cubic:
            if (open)
                shape.CurveTo(v[0] * scale, v[1] * scale, v[2] * scale, v[3] * scale, v[4] * scale,
                              v[5] * scale);
            break;
        case TGlyphOutline::TCommand::Close:
            if (open)
                shape.ClosePath();
            open = false;
            break;
        }
    }
    // An outline ending without Close still gets its last contour closed.
    if (open)
        shape.ClosePath();
    return shape;
}

void AppendGlyphShape(TPDFGenericCanvas& target, const TPDFGenericShape& shape,
                      const TPDFMatrix& matrix, double unitScale, double rise, double x)
{
    PlayShape(target, shape, GlyphPlacement(matrix, unitScale, rise, x));
}

void PaintTextPath(TPDFPicasso& target, int32_t renderMode)
{
    // The target's own rule stays what the caller set; only this path fills non-zero.
    const uint8_t previousRule = target.FillRule();
    if (renderMode < kTextRenderFill || renderMode > kTextRenderClip)
        renderMode = kTextRenderFill;
    // Modes 4 to 7 set the non-zero rule through the clip, 0 to 3 through the fill rule.
    if (renderMode >= kTextRenderFillClip)
        target.SetClip(kFillRuleNonZero);
    else
        target.SetFillRule(kFillRuleNonZero);
    switch (renderMode) {
    case kTextRenderFill:
    case kTextRenderFillClip:
        target.FillPath();
        break;
    case kTextRenderStroke:
    case kTextRenderStrokeClip:
        target.StrokePath();
        break;
    case kTextRenderFillStroke:
    case kTextRenderFillStrokeClip:
        target.FillStrokePath();
        break;
    default: // invisible, clip only
        target.EndPath();
        break;
    }
    // Restores the caller's fill rule after painting.
    target.SetFillRule(previousRule);
}

} // namespace lumora
