#pragma once

// TrueType glyph outlines: the points of glyf records turned into contours of lines and
// quadratic Béziers (OpenType "glyf": on-curve and off-curve points, with an on-curve point
// implied midway between two consecutive off-curve points), composite glyphs assembled from
// their components, all in thousandths of the em.

#include "LumoraGlyphOutline.h"
#include "LumoraTrueTypeParser.h"

#include <cstdint>

namespace lumora {

/// An affine map (x, y) -> (A*x + C*y + E, B*x + D*y + F).
struct TTTAffine
{
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
};

/// Appends the contours of the simple glyph `glyph` (font units) mapped through `map`. Each
/// contour starts with MoveTo at an on-curve point (the midpoint of the last and first points
/// when both are off-curve), continues with LineTo and QuadTo and ends with the segment back to
/// its start and Close. Returns the number of points appended; stops before `pointBudget` would
/// be exceeded.
size_t AppendTrueTypeContours(const TPDFTTglyfTable& glyph, const TTTAffine& map,
                              TGlyphOutline& outline, size_t pointBudget);

/// The outline of glyph `glyphIndex` in thousandths of the em (outline points scaled by
/// 1000 / unitsPerEm), composite glyphs with their components placed, nested composites down to
/// kMaxTrueTypeCompositeDepth. AdvanceX is the glyph's advance width (thousandths). An index
/// outside the font gives an empty outline.
TGlyphOutline BuildTrueTypeGlyphOutline(const TPDFTrueTypeParser& parser, int32_t glyphIndex);

} // namespace lumora
