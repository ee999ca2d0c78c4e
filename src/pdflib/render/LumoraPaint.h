#pragma once

// A paint that is not a plain colour: a gradient, a mesh of coloured patches, or an image
// (sampled shading or pattern cell) placed through a matrix. The renderer builds paints from
// shading and pattern dictionaries (ISO 32000-1, 8.7); the drawing target turns them into its
// own sources. Paints are immutable once built and shared by the graphics states that use them.

#include "LumoraGenericCanvas.h"
#include "LumoraPreparedImage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumora {

/// A colour at one place of a gradient, offsets in [0, 1].
struct TPDFColorStop
{
    double Offset = 0;
    uint32_t Color = 0;
};

/// One patch of a mesh in paint space: a triangle (three corners, straight sides) or a
/// tensor-product patch (twelve boundary points starting at a corner and running round, and four
/// interior points). Corner colours are colour integers.
struct TPDFMeshPatch
{
    bool Triangle = false;
    /// Triangle: points 0 to 2. Patch: the boundary points 0 to 11 (corners at 0, 3, 6 and 9).
    std::array<double, 24> Points{};
    /// Interior control points next to corners 0, 3, 6 and 9; absent for Coons patches.
    bool HasInterior = false;
    std::array<double, 8> Interior{};
    std::array<uint32_t, 4> Colors{};
};

struct TPDFPaint
{
    enum class TKind : uint8_t
    {
        /// Axial: Coords x0 y0 x1 y1.
        Linear,
        /// Radial between two circles: Coords x0 y0 r0 x1 y1 r1.
        Radial,
        Mesh,
        /// Image pixels placed by Matrix (pixel space to device), once.
        Image,
        /// Image pixels repeated in both directions (a tiling pattern's cell).
        Tile,
    };

    TKind Kind = TKind::Linear;
    /// Maps paint space (pixel space for images) to device space.
    TPDFMatrix Matrix;
    std::array<double, 6> Coords{};
    /// Gradients only: paint beyond the start / end circle or line.
    bool ExtendStart = false;
    bool ExtendEnd = false;
    std::vector<TPDFColorStop> Stops;
    std::vector<TPDFMeshPatch> Patches;
    TPDFPreparedImage Image;
    /// Painted under the paint where a path is filled with it (pattern /Background).
    std::optional<uint32_t> Background;
    /// Device-space polygon the paint is confined to (a shading's /BBox); empty: unbounded.
    std::vector<double> ClipPolygon;
    /// Distinguishes paints for a target's cache of its own sources.
    uint64_t Serial = NextSerial();

    static uint64_t NextSerial();
};

using TPDFPaintRef = std::shared_ptr<const TPDFPaint>;

/// A soft mask in device space of the target it was made for: one coverage byte per pixel.
using TPDFSoftMaskRef = std::shared_ptr<const TPDFPreparedImage>;

/// Blend modes of ISO 32000-1, 11.3.5, in the order of its tables.
enum class TPDFBlendMode : uint8_t
{
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
};

} // namespace lumora
