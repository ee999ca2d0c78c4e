#pragma once

// The neutral form in which font programs hand out glyphs. A parser (TrueType, Type 1, CFF)
// reads bytes and produces a TGlyphOutline in its own units (font units for TrueType, glyph
// space of the program's FontMatrix for Type 1 and CFF); the rasterizers of the render layer
// scale it and replay it onto a drawing target. Nothing here knows PDF objects or the target.

#include <cstdint>
#include <vector>

namespace lumora {

/// One glyph's outline: closed contours of lines, quadratic and cubic Béziers, filled with the
/// non-zero winding rule, plus the glyph's advance in the same units.
class TGlyphOutline
{
  public:
    enum class TCommand : uint8_t
    {
        Move,  ///< 1 point: starts a contour
        Line,  ///< 1 point
        Quad,  ///< 2 points: control, end
        Cubic, ///< 3 points: control 1, control 2, end
        Close, ///< no point: closes the current contour
    };

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void QuadTo(double cx, double cy, double x, double y);
    void CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void Close();
    void Clear();

    /// Appends `other` mapped through (x, y) -> (a*x + c*y + e, b*x + d*y + f): composite
    /// TrueType glyphs and Type 1 `seac` accents are built this way.
    void Append(const TGlyphOutline& other, double a, double b, double c, double d, double e,
                double f);

    bool Empty() const { return m_commands.empty(); }
    const std::vector<TCommand>& Commands() const { return m_commands; }
    /// The points of every command in order, x then y.
    const std::vector<double>& Coordinates() const { return m_coordinates; }

    /// Horizontal and vertical advance, in the outline's units.
    double AdvanceX = 0;
    double AdvanceY = 0;

  private:
    std::vector<TCommand> m_commands;
    std::vector<double> m_coordinates;
};

/// How many points each command carries.
int PointCount(TGlyphOutline::TCommand command);

} // namespace lumora
