/*
 * Stores a glyph outline as two parallel flat vectors: one command per segment, and the points of
 * all commands as consecutive x, y doubles. Each builder method pushes its command together with
 * as many pairs as PointCount reports for it, which is what lets a reader walk Coordinates in step
 * with Commands. Append copies both vectors of another outline through an affine map.
 */
#include "LumoraGlyphOutline.h"

#include <cstddef>

namespace lumora {

int PointCount(TGlyphOutline::TCommand command)
{
    switch (command) {
    case TGlyphOutline::TCommand::Move:
    case TGlyphOutline::TCommand::Line:
        return 1;
    case TGlyphOutline::TCommand::Quad:
        return 2;
    case TGlyphOutline::TCommand::Cubic:
        return 3;
    case TGlyphOutline::TCommand::Close:
        return 0;
    }
    // Reached only for a value outside the enumeration; such a command counts as carrying no
    // point.
    return 0;
}

void TGlyphOutline::MoveTo(double x, double y)
{
    m_commands.push_back(TCommand::Move);
    m_coordinates.insert(m_coordinates.end(), {x, y});
}

void TGlyphOutline::LineTo(double x, double y)
{
    m_commands.push_back(TCommand::Line);
    m_coordinates.insert(m_coordinates.end(), {x, y});
}

void TGlyphOutline::QuadTo(double cx, double cy, double x, double y)
{
    m_commands.push_back(TCommand::Quad);
    m_coordinates.insert(m_coordinates.end(), {cx, cy, x, y});
}

void TGlyphOutline::CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    m_commands.push_back(TCommand::Cubic);
    m_coordinates.insert(m_coordinates.end(), {c1x, c1y, c2x, c2y, x, y});
}

void TGlyphOutline::Close()
{
    m_commands.push_back(TCommand::Close);
}

void TGlyphOutline::Clear()
{
    m_commands.clear();
    m_coordinates.clear();
    // Advances are reset along with the path, so a cleared outline can be refilled for another
    // glyph.
    AdvanceX = 0;
    AdvanceY = 0;
}

void TGlyphOutline::Append(const TGlyphOutline& other, double a, double b, double c, double d,
                           double e, double f)
{
    // Commands are copied unchanged; this outline's AdvanceX and AdvanceY are left as they were.
    m_commands.insert(m_commands.end(), other.m_commands.begin(), other.m_commands.end());
    m_coordinates.reserve(m_coordinates.size() + other.m_coordinates.size());
    for (size_t i = 0; i + 1 < other.m_coordinates.size(); i += 2) {
        const double x = other.m_coordinates[i];
        const double y = other.m_coordinates[i + 1];
        // Each x, y pair is mapped on its own. For example, a = d = 1, e = 100 and b = c = f = 0
        // move (10, 20) to (110, 20).
        m_coordinates.push_back(a * x + c * y + e);
        m_coordinates.push_back(b * x + d * y + f);
    }
}

} // namespace lumora
