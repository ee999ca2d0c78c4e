#pragma once

// The drawing target interface. The renderer and the font rasterizers build paths in device
// coordinates (pixels, y growing downwards; every matrix already applied) and paint them
// through TPDFGenericCanvas. A TPDFGenericShape records a path once, in its own units, and
// replays it through a matrix onto any target, so a glyph outline is built once per font and
// glyph and then drawn at every size and position.

#include "LumoraTypes.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace lumora {

/// An affine matrix [A B C D E F] in the PDF row-vector convention: (x, y) maps to
/// (A*x + C*y + E, B*x + D*y + F).
struct TPDFMatrix
{
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

    /// Maps (x, y) in place.
    void Transform(double& x, double& y) const
    {
        const double tx = A * x + C * y + E;
        y = B * x + D * y + F;
        x = tx;
    }
    /// The product in which `first` applies before `then` (first x then).
    static TPDFMatrix Multiply(const TPDFMatrix& first, const TPDFMatrix& then);
};

/// A raster of opaque pixels, rows top first. Each pixel takes 4 bytes, blue, green, red and
/// one unused byte (a little-endian 0x00RRGGBB word), which is the layout a drawing target
/// paints into directly. `ToBgr24` gives the 24-bit form (blue, green, red) that image file
/// writers take.
class TPDFRaster
{
  public:
    TPDFRaster() = default;
    /// A width x height raster filled with `color` (white by default). Throws ELumoraError when
    /// the size is negative or above the render limits.
    TPDFRaster(int32_t width, int32_t height, uint32_t color = 0xFFFFFF);

    /// Changes the size (same rules as the constructor) and fills every pixel with `color`.
    void SetSize(int32_t width, int32_t height, uint32_t color = 0xFFFFFF);
    /// Sets every pixel to the colour integer (red in the low byte).
    void Fill(uint32_t color);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool Empty() const { return m_width == 0 || m_height == 0; }
    /// Bytes from one row to the next.
    int32_t Stride() const { return m_width * 4; }
    uint8_t* Bits() { return reinterpret_cast<uint8_t*>(m_pixels.data()); }
    const uint8_t* Bits() const { return reinterpret_cast<const uint8_t*>(m_pixels.data()); }

    /// The colour integer (red in the low byte) at (x, y); 0 outside the raster.
    uint32_t Pixel(int32_t x, int32_t y) const;
    /// Sets one pixel; positions outside the raster are ignored.
    void SetPixel(int32_t x, int32_t y, uint32_t color);

    /// Rows top first, 3 bytes per pixel (blue, green, red), no padding between rows.
    std::vector<uint8_t> ToBgr24() const;
    /// The raster as a 24-bit BMP file; empty for an empty raster.
    TBytes SaveToBmp() const;

  private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint32_t> m_pixels;
};

/// The abstract drawing target: a path builder with painting operations, all in device units.
/// Pens, brushes, fill rules and clips belong to the concrete target.
class TPDFGenericCanvas
{
  public:
    virtual ~TPDFGenericCanvas() = default;

    /// Starts a new, empty path; a path being built is dropped.
    virtual void NewPath() = 0;
    /// Starts a subpath at (x, y), which becomes the current point.
    virtual void MoveTo(double x, double y) = 0;
    /// Straight segment from the current point to (x, y).
    virtual void LineTo(double x, double y) = 0;
    /// Cubic Bezier segment from the current point; (x3, y3) becomes the current point.
    virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    /// Quadratic Bezier segment from the current point with control (x1, y1) ending at (x2, y2),
    /// drawn as the equivalent cubic (QuadToCubic).
    virtual void QuadTo(double x1, double y1, double x2, double y2) = 0;
    /// Closes the current subpath with a straight segment to its start.
    virtual void ClosePath() = 0;
    /// Strokes the path with the current pen and ends it.
    virtual void StrokePath() = 0;
    /// Fills the path with the current brush and fill rule and ends it.
    virtual void FillPath() = 0;
    /// Fills, then strokes the same path, then ends it.
    virtual void FillStrokePath() = 0;
    /// Draws the raster so that its top-left, top-right and bottom-left corners land on
    /// (x1, y1), (x2, y2) and (x3, y3).
    virtual void DrawGraphic(const TPDFRaster& graphic, double x1, double y1, double x2, double y2,
                             double x3, double y3) = 0;
};

/// Control points of the cubic equal to the quadratic from (x0, y0) with control (qx, qy) to
/// (x2, y2): P0 + 2/3 (Q - P0) and Q + 1/3 (P2 - Q).
struct TCubicControls
{
    double X1, Y1, X2, Y2;
};
TCubicControls QuadToCubic(double x0, double y0, double qx, double qy, double x2, double y2);

/// One recorded path command.
enum class TPDFShapeCommand : uint8_t
{
    NewPath = 0,
    MoveTo = 1,
    LineTo = 2,
    CurveTo = 3,
    QuadTo = 4,
    ClosePath = 5,
    StrokePath = 6,
    FillPath = 7,
    FillStrokePath = 8,
};

/// A command with its coordinates; the values a command does not use are left unset.
struct TPDFShapeRecord
{
    TPDFShapeCommand Kind = TPDFShapeCommand::NewPath;
    double Values[6] = {};
};

/// A recorded path (a glyph outline, typically), replayed onto drawing targets by PlayShape.
class TPDFGenericShape
{
  public:
    TPDFGenericShape();

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    /// Control (x1, y1), end (x2, y2).
    void QuadTo(double x1, double y1, double x2, double y2);
    void ClosePath();

    int32_t Count() const { return static_cast<int32_t>(m_commands.size()); }
    /// Records reserved so far.
    int32_t Capacity() const { return static_cast<int32_t>(m_commands.capacity()); }
    const std::vector<TPDFShapeRecord>& Commands() const { return m_commands; }

  private:
    void Append(TPDFShapeCommand kind, std::initializer_list<double> values);

    std::vector<TPDFShapeRecord> m_commands;
};

/// Replays every command of `shape` onto `target`, mapping each point through `matrix`.
void PlayShape(TPDFGenericCanvas& target, const TPDFGenericShape& shape, const TPDFMatrix& matrix);

} // namespace lumora
