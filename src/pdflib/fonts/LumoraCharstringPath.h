#pragma once

// Shared by the Type 1 and Type 2 charstring interpreters: the current point, the contour being
// built and the bound on path segments. Contours start lazily, so a moveto that no segment
// follows leaves nothing behind, and a new moveto closes the contour before it (Type 2
// charstrings have no closepath; Type 1 ones may omit it).

#include "LumoraFontLimits.h"
#include "LumoraGlyphOutline.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumora {

class TCharstringPath
{
  public:
    explicit TCharstringPath(TGlyphOutline& outline) : m_outline(outline) {}

    double X = 0;
    double Y = 0;

    void MoveBy(double dx, double dy)
    {
        Close();
        X += dx;
        Y += dy;
    }
    void LineBy(double dx, double dy)
    {
        if (!Begin())
            return;
        X += dx;
        Y += dy;
        m_outline.LineTo(X, Y);
    }
    void CurveBy(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3)
    {
        if (!Begin())
            return;
        const double x1 = X + dx1, y1 = Y + dy1;
        const double x2 = x1 + dx2, y2 = y1 + dy2;
        X = x2 + dx3;
        Y = y2 + dy3;
        m_outline.CubicTo(x1, y1, x2, y2, X, Y);
    }
    /// Ends the contour being built (the current point stays where it is, as the Type 1
    /// closepath defines it).
    void Close()
    {
        if (m_open)
            m_outline.Close();
        m_open = false;
    }
    /// True once the segment bound was reached; the rest of the glyph is dropped.
    bool Full() const { return m_segments >= kMaxCharstringPathSegments; }

  private:
    bool Begin()
    {
        if (Full())
            return false;
        ++m_segments;
        if (!m_open) {
            m_outline.MoveTo(X, Y);
            m_open = true;
        }
        return true;
    }

    TGlyphOutline& m_outline;
    bool m_open = false;
    size_t m_segments = 0;
};

/// Reads the one- and two-byte integer operands that Type 1 and Type 2 charstrings share
/// (first byte 32 to 254). `at` is just past the first byte `b0`; returns false, with `at`
/// unchanged, when b0 starts no such number or the second byte is missing.
inline bool ReadShortCharstringNumber(std::span<const uint8_t> code, size_t& at, int b0, int& value)
{
    if (b0 >= 32 && b0 <= 246) {
        value = b0 - 139;
        return true;
    }
    if (b0 < 247 || b0 > 254 || at >= code.size())
        return false;
    const int b1 = code[at++];
    value = b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108;
    return true;
}

/// What a charstring said besides its outline.
struct TCharstringResult
{
    bool EndChar = false;    ///< endchar (or seac) was reached
    bool HasWidth = false;   ///< the charstring gave its advance
    double Width = 0;        ///< advance width in glyph units
    double SideBearingX = 0; ///< Type 1 hsbw/sbw side-bearing point
    double SideBearingY = 0;
    bool Seac = false;      ///< an accented character made of two StandardEncoding glyphs
    double AccentX = 0;     ///< adx: accent origin relative to the base's side-bearing point
    double AccentY = 0;     ///< ady
    int32_t BaseCode = 0;   ///< bchar
    int32_t AccentCode = 0; ///< achar
};

} // namespace lumora
