#pragma once

// The glyph drawers of a page render. Each loaded font that can draw gets one rasterizer (made
// by TPDFFontCollection): the embedded font program, or a system font chosen by name. The
// renderer begins a path for a text show, asks the rasterizer to append every glyph's outline
// to it, and then paints the path once according to the text render mode (ISO 32000-1, 9.3.6).
//
// The helpers below are shared by every rasterizer: turning a font program's TGlyphOutline
// into a TPDFGenericShape in the rasterizer's glyph units, replaying such a shape with the
// glyph's placement, and painting the finished text path with the non-zero winding rule
// (glyph outlines overlap freely; an even-odd fill would leave holes where contours cross).

#include "LumoraGenericCanvas.h"
#include "LumoraGlyphOutline.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <memory>

namespace lumora {

class TPDFGlyphMasks;
class TPDFPicasso;

/// Text render modes (Tr) of ISO 32000-1, table 106.
inline constexpr int32_t kTextRenderFill = 0;
inline constexpr int32_t kTextRenderStroke = 1;
inline constexpr int32_t kTextRenderFillStroke = 2;
inline constexpr int32_t kTextRenderInvisible = 3;
inline constexpr int32_t kTextRenderFillClip = 4;
inline constexpr int32_t kTextRenderStrokeClip = 5;
inline constexpr int32_t kTextRenderFillStrokeClip = 6;
inline constexpr int32_t kTextRenderClip = 7;

/// Abstract base of the glyph drawers (TrueType, Type 1/CFF, Type 3).
class TPDFFontRasterizer
{
  public:
    virtual ~TPDFFontRasterizer() = default;

    /// Appends the outline of the named glyph to the target's current path, without beginning
    /// a path and without painting. Each outline point (gx, gy), in the rasterizer's glyph
    /// units, is placed at (gx + x, gy + rise) and mapped through [u 0 0 u 0 0] x `matrix`,
    /// where u is UnitScale(). Glyph names are the font's names for simple fonts ("CID:" +
    /// decimal code for symbolic TrueType fonts) and "GID:" + decimal glyph index for composite
    /// fonts. False when the glyph cannot be drawn (nothing is appended then).
    virtual bool DrawGlyph(TPDFGenericCanvas& target, const TPDFMatrix& matrix,
                           const TBytes& glyphName, double rise, double x) = 0;

    /// How many thousandths of the font size one glyph unit is: 1 for TrueType (outlines are
    /// scaled to 1000 units per em), FontMatrix a x 1000 for Type 1 and CFF programs.
    virtual double UnitScale() = 0;

    /// The text render mode (0 to 7) of the current text show; set by the renderer before each
    /// show. Type 3 glyphs read it; outline rasterizers need not.
    int32_t RenderMode = kTextRenderFill;

    /// The coverage masks of this font's glyphs filled so far (made by the renderer on first
    /// use; they live as long as the font).
    std::shared_ptr<TPDFGlyphMasks> GlyphMasks;
};

/// The matrix that places a glyph-unit point (gx, gy) at (gx + x, gy + rise), scales it by
/// `unitScale` and then maps it through `matrix`: [1 0 0 1 x rise] x [u 0 0 u 0 0] x matrix.
TPDFMatrix GlyphPlacement(const TPDFMatrix& matrix, double unitScale, double rise, double x);

/// Builds the shape of an outline, every point multiplied by `scale` (1000 / unitsPerEm for
/// TrueType, 1 for Type 1 and CFF). Quadratic segments stay QuadTo, cubic ones CurveTo. A
/// contour that is not closed explicitly is closed before the next one starts: glyph contours
/// are always closed (TrueType, Type 1 closepath rules). No NewPath and no painting commands.
TPDFGenericShape OutlineToShape(const TGlyphOutline& outline, double scale);

/// Replays `shape` (in glyph units) into the target's current path with the DrawGlyph
/// placement: GlyphPlacement(matrix, unitScale, rise, x). Appends only; never paints.
void AppendGlyphShape(TPDFGenericCanvas& target, const TPDFGenericShape& shape,
                      const TPDFMatrix& matrix, double unitScale, double rise, double x);

/// Paints the finished text path of one text show by render mode with the non-zero winding
/// rule: 0 fill, 1 stroke, 2 fill then stroke, 3 nothing (the path is ended), 4 to 6 the same
/// as 0 to 2 and the path also becomes a clip, 7 clip only. Pen and brush colours are the
/// caller's. Modes outside 0 to 7 paint like 0.
void PaintTextPath(TPDFPicasso& target, int32_t renderMode);

} // namespace lumora
