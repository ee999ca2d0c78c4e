/*
 * Implements the raster, the matrix product, the quadratic-to-cubic conversion, and shape
 * recording and replay. The raster stores 0x00RRGGBB words: colour integers (red in the low byte)
 * are converted by ColorToWord on the way in and again on the way out. SetSize checks the limits
 * before it resizes and fills. Shapes append fixed six-value records under their own growth
 * policy. PlayShape maps every coordinate pair through the matrix before forwarding each command
 * to the target.
 */
#include "LumoraGenericCanvas.h"

#include "ImageCodecs.h"
#include "LumoraError.h"
#include "LumoraRenderLimits.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace lumora {

namespace {

// Shapes start with room for 20 records and grow by at least 20 at a time; larger shapes grow
// by half their size so that long outlines are not copied over and over.
constexpr size_t kShapeInitialCapacity = 20;
constexpr size_t kShapeGrowth = 20;

// Raster words are 0x00RRGGBB; colour integers carry red in the low byte.
uint32_t ColorToWord(uint32_t color)
{
    // Swaps bytes 0 and 2 and drops byte 3. The swap is its own inverse on the low 24 bits: red
    // 0x0000FF becomes 0xFF0000, and converting 0xFF0000 gives 0x0000FF back.
    return (color & 0xFF) << 16 | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

void CheckRasterSize(int32_t width, int32_t height)
{
    // Each side is bounded before the area is tested, and the area is computed in 64 bits so it
    // cannot wrap.
    if (width < 0 || height < 0 || width > kMaxRasterDimension || height > kMaxRasterDimension ||
        uint64_t(width) * uint64_t(height) > kMaxRasterPixels)
        throw ELumoraError("raster size " + std::to_string(width) + " x " + std::to_string(height) +
                           " is out of range");
}

} // namespace

TPDFMatrix TPDFMatrix::Multiply(const TPDFMatrix& first, const TPDFMatrix& then)
{
    TPDFMatrix m;
    // Row-vector product first × then. The translation of `first` passes through the linear part
    // of `then`, and the translation of `then` is added. For example, first E = 10 and then A = 2
    // give m.E = 20.
    m.A = first.A * then.A + first.B * then.C;
    m.B = first.A * then.B + first.B * then.D;
    m.C = first.C * then.A + first.D * then.C;
    m.D = first.C * then.B + first.D * then.D;
    m.E = first.E * then.A + first.F * then.C + then.E;
    m.F = first.E * then.B + first.F * then.D + then.F;
    return m;
}

TPDFRaster::TPDFRaster(int32_t width, int32_t height, uint32_t color)
{
    SetSize(width, height, color);
}

void TPDFRaster::SetSize(int32_t width, int32_t height, uint32_t color)
{
    // The check runs before the resize, so a rejected size leaves the pixels and dimensions as
    // they were.
    CheckRasterSize(width, height);
    // The memory of an earlier size is kept when it is large enough (a renderer that draws
    // page after page into one raster).
    m_pixels.resize(size_t(width) * size_t(height));
    m_width = width;
    m_height = height;
    Fill(color);
}

void TPDFRaster::Fill(uint32_t color)
{
    const uint32_t word = ColorToWord(color);
    // Two pixels per store: filling is a noticeable part of a small page's render.
    const uint64_t pair = uint64_t(word) << 32 | word;
    const size_t count = m_pixels.size();
    uint32_t* pixels = m_pixels.data();
    size_t i = 0;
    for (; i + 2 <= count; i += 2)
        std::memcpy(pixels + i, &pair, sizeof pair);
    // Handles the single pixel left over when the count is odd.
    for (; i < count; ++i)
        pixels[i] = word;
}

uint32_t TPDFRaster::Pixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    // The spare top byte is masked off before the swap, so the result is a pure 24-bit colour
    // integer.
    return ColorToWord(m_pixels[size_t(y) * size_t(m_width) + size_t(x)] & 0xFFFFFF);
}

void TPDFRaster::SetPixel(int32_t x, int32_t y, uint32_t color)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    m_pixels[size_t(y) * size_t(m_width) + size_t(x)] = ColorToWord(color);
}

std::vector<uint8_t> TPDFRaster::ToBgr24() const
{
    std::vector<uint8_t> out(m_pixels.size() * 3);
    uint8_t* p = out.data();
    // On a little-endian layout the low byte of 0x00RRGGBB is blue, so the bytes come out as blue,
    // green, red.
    for (uint32_t word : m_pixels) {
        *p++ = uint8_t(word);
        *p++ = uint8_t(word >> 8);
        *p++ = uint8_t(word >> 16);
    }
    return out;
}

TBytes TPDFRaster::SaveToBmp() const
{
    TBytes out;
    // On encoder failure the output is cleared, so the caller sees the same empty result as for an
    // empty raster.
    if (!Empty() && !platform::EncodeBmp24(Bits(), m_width, m_height, size_t(Stride()), out))
        out.clear();
    return out;
}

TCubicControls QuadToCubic(double x0, double y0, double qx, double qy, double x2, double y2)
{
    // 2/3 and 1/3 in extended precision, rounded once at the end.
    constexpr long double kTwoThirds = 2.0L / 3.0L;
    constexpr long double kOneThird = 1.0L / 3.0L;
    // The cast promotes each expression to long double before it is rounded back. For example, x0
    // = 0 and qx = 3 give X1 = 2, and qx = 3 and x2 = 6 give X2 = 4.
    return {double(x0 + (static_cast<long double>(qx) - x0) * kTwoThirds),
            double(y0 + (static_cast<long double>(qy) - y0) * kTwoThirds),
            double(qx + (static_cast<long double>(x2) - qx) * kOneThird),
            double(qy + (static_cast<long double>(y2) - qy) * kOneThird)};
}

TPDFGenericShape::TPDFGenericShape()
{
    m_commands.reserve(kShapeInitialCapacity);
}

void TPDFGenericShape::Append(TPDFShapeCommand kind, std::initializer_list<double> values)
{
    TPDFShapeRecord record;
    record.Kind = kind;
    // Values past the list keep their zero initialiser.
    std::copy(values.begin(), values.end(), record.Values);
    m_commands.push_back(record);
    // Grows as soon as the vector is full, so the next push never reallocates by itself. For
    // example, capacity 20 grows to 40 (20 + max(20, 10)), and capacity 100 grows to 150.
    if (m_commands.size() == m_commands.capacity())
        m_commands.reserve(m_commands.capacity() + std::max(kShapeGrowth, m_commands.size() / 2));
}

void TPDFGenericShape::MoveTo(double x, double y)
{
    Append(TPDFShapeCommand::MoveTo, {x, y});
}

void TPDFGenericShape::LineTo(double x, double y)
{
    Append(TPDFShapeCommand::LineTo, {x, y});
}

void TPDFGenericShape::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    Append(TPDFShapeCommand::CurveTo, {x1, y1, x2, y2, x3, y3});
}

void TPDFGenericShape::QuadTo(double x1, double y1, double x2, double y2)
{
    Append(TPDFShapeCommand::QuadTo, {x1, y1, x2, y2});
}

void TPDFGenericShape::ClosePath()
{
    Append(TPDFShapeCommand::ClosePath, {});
}

void PlayShape(TPDFGenericCanvas& target, const TPDFGenericShape& shape, const TPDFMatrix& matrix)
{
    for (const TPDFShapeRecord& record : shape.Commands()) {
        double v[6];
        std::copy(std::begin(record.Values), std::end(record.Values), v);
        // All three pairs are mapped, including unused zero slots, but only the pairs a command
        // uses are forwarded.
        for (int i = 0; i < 6; i += 2)
            matrix.Transform(v[i], v[i + 1]);
        switch (record.Kind) {
        case TPDFShapeCommand::NewPath:
            target.NewPath();
            break;
        case TPDFShapeCommand::MoveTo:
            target.MoveTo(v[0], v[1]);
            break;
        case TPDFShapeCommand::LineTo:
            target.LineTo(v[0], v[1]);
            break;
        case TPDFShapeCommand::CurveTo:
            target.CurveTo(v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case TPDFShapeCommand::QuadTo:
            target.QuadTo(v[0], v[1], v[2], v[3]);
            break;
        case TPDFShapeCommand::ClosePath:
            target.ClosePath();
            break;
        case TPDFShapeCommand::StrokePath:
            target.StrokePath();
            break;
        case TPDFShapeCommand::FillPath:
            target.FillPath();
            break;
        case TPDFShapeCommand::FillStrokePath:
            target.FillStrokePath();
            break;
        }
    }
}

} // namespace lumora
