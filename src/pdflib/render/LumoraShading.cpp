#include "LumoraShading.h"

#include "LumoraRenderLimits.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace lumora {

uint64_t TPDFPaint::NextSerial()
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

namespace {

/// Colour stops of a sampled gradient: with linear interpolation between them, 256 samples
/// keep every step below one level of an 8-bit channel for the smooth functions producers use.
constexpr int kGradientStops = 256;

/// Largest stretch of a gradient's axis when only one end is extended (the extension is drawn
/// explicitly, the other end left open).
constexpr double kMaxExtendStretch = 4096;

void ReadExtend(TPDFDictionary* dict, bool& start, bool& end)
{
    start = end = false;
    if (auto* array = AsKind<TPDFArray>(dict->GetValue("Extend", true)); array) {
        if (auto* b = AsKind<TPDFBoolean>(ResolveOnce(array->Item(0))))
            start = b->Value;
        if (auto* b = AsKind<TPDFBoolean>(ResolveOnce(array->Item(1))))
            end = b->Value;
    }
}

double DeviceDiagonal(const TPDFShadingPlacement& placement)
{
    return std::hypot(double(std::max(placement.DeviceWidth, 1)),
                      double(std::max(placement.DeviceHeight, 1)));
}

// Device length of the vector (dx, dy) of shading space.
double DeviceLength(const TPDFMatrix& m, double dx, double dy)
{
    return std::hypot(m.A * dx + m.C * dy, m.B * dx + m.D * dy);
}

/// Axial (type 2) and radial (type 3) shadings as gradients. Cairo extends both ends or none,
/// so a single extended end is drawn by stretching the axis (and the circles) far beyond it and
/// squeezing the colour stops into the original part.
void BuildGradient(TPDFPaint& paint, TPDFDictionary* dict, bool radial,
                   const TPDFShadingPlacement& placement, TPDFShadingColors& colors)
{
    const int n = radial ? 6 : 4;
    double c[6] = {};
    if (!ReadShadingNumbers(dict->GetValue("Coords", true), c, n))
        return;
    double domain[2] = {0, 1};
    ReadShadingNumbers(dict->GetValue("Domain", true), domain, 2);
    bool extendStart = false, extendEnd = false;
    ReadExtend(dict, extendStart, extendEnd);

    // Offsets in [0, 1] of the original axis after stretching: offset = lo + s × (hi − lo).
    double lo = 0, hi = 1;
    if (extendStart != extendEnd) {
        const double length = radial ? DeviceLength(placement.ToDevice, c[3] - c[0], c[4] - c[1]) +
                                           DeviceLength(placement.ToDevice, c[5] - c[2], 0)
                                     : DeviceLength(placement.ToDevice, c[2] - c[0], c[3] - c[1]);
        double k = length > 1e-9 ? 2 + DeviceDiagonal(placement) / length : kMaxExtendStretch;
        k = std::min(k, kMaxExtendStretch);
        if (radial) {
            // A radius never turns negative: past that point nothing is painted anyway.
            const double dr = c[5] - c[2];
            if (extendEnd && dr < 0)
                k = std::min(k, c[2] / -dr);
            if (extendStart && dr > 0)
                k = std::min(k, 1 + c[2] / dr);
            k = std::max(k, 1.0);
        }
        double p0[3] = {c[0], c[1], radial ? c[2] : 0};
        double p1[3] = {radial ? c[3] : c[2], radial ? c[4] : c[3], radial ? c[5] : 0};
        double q0[3], q1[3];
        for (int i = 0; i < 3; ++i) {
            const double d = p1[i] - p0[i];
            q0[i] = extendStart ? p1[i] - k * d : p0[i];
            q1[i] = extendEnd ? p0[i] + k * d : p1[i];
        }
        if (extendEnd) {
            hi = 1 / k;
        } else {
            lo = (k - 1) / k;
        }
        if (radial) {
            c[0] = q0[0], c[1] = q0[1], c[2] = std::max(0.0, q0[2]);
            c[3] = q1[0], c[4] = q1[1], c[5] = std::max(0.0, q1[2]);
        } else {
            c[0] = q0[0], c[1] = q0[1], c[2] = q1[0], c[3] = q1[1];
        }
    }
    paint.Kind = radial ? TPDFPaint::TKind::Radial : TPDFPaint::TKind::Linear;
    std::copy(c, c + 6, paint.Coords.begin());
    paint.ExtendStart = paint.ExtendEnd = extendStart && extendEnd;
    paint.Stops.reserve(kGradientStops + 2);
    for (int i = 0; i < kGradientStops; ++i) {
        const double s = double(i) / (kGradientStops - 1);
        double t = domain[0] + s * (domain[1] - domain[0]);
        if (!colors.HasFunction())
            t = 0;
        paint.Stops.push_back({lo + s * (hi - lo), colors.ColorAt(&t, 1)});
    }
    // The stretched part keeps the colour of its end.
    if (hi < 1)
        paint.Stops.push_back({1.0, paint.Stops.back().Color});
    if (lo > 0)
        paint.Stops.insert(paint.Stops.begin(), {0.0, paint.Stops.front().Color});
}

/// A function-based shading (type 1), sampled over the device area its domain covers and drawn
/// as an image.
void BuildSampled(TPDFPaint& paint, TPDFDictionary* dict, const TPDFShadingPlacement& placement,
                  TPDFShadingColors& colors)
{
    double domain[4] = {0, 1, 0, 1};
    ReadShadingNumbers(dict->GetValue("Domain", true), domain, 4);
    const TPDFMatrix toDevice = TPDFMatrix::Multiply(ReadPatternMatrix(dict), placement.ToDevice);
    double xs[4] = {domain[0], domain[1], domain[1], domain[0]};
    double ys[4] = {domain[2], domain[2], domain[3], domain[3]};
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (int i = 0; i < 4; ++i) {
        toDevice.Transform(xs[i], ys[i]);
        paint.ClipPolygon.push_back(xs[i]);
        paint.ClipPolygon.push_back(ys[i]);
        left = std::min(left, xs[i]), right = std::max(right, xs[i]);
        top = std::min(top, ys[i]), bottom = std::max(bottom, ys[i]);
    }
    left = std::max(left, 0.0), top = std::max(top, 0.0);
    right = std::min(right, double(placement.DeviceWidth));
    bottom = std::min(bottom, double(placement.DeviceHeight));
    if (!(right > left && bottom > top))
        return;
    // Device pixels per sample, grown until the sample count fits the budget.
    double step = 1;
    while ((right - left) / step * ((bottom - top) / step) > double(kMaxShadingSamples))
        step *= 1.5;
    const int32_t width = std::max(1, int32_t(std::ceil((right - left) / step)));
    const int32_t height = std::max(1, int32_t(std::ceil((bottom - top) / step)));
    const TPDFMatrix m = toDevice;
    const double det = m.A * m.D - m.B * m.C;
    if (det == 0 || !std::isfinite(det))
        return;
    const TPDFMatrix inverse{m.D / det,
                             -m.B / det,
                             -m.C / det,
                             m.A / det,
                             (m.C * m.F - m.D * m.E) / det,
                             (m.B * m.E - m.A * m.F) / det};
    TPDFPreparedImage& image = paint.Image;
    image.Allocate(TPDFPreparedImage::TKind::Argb32, width, height);
    image.Opaque = false;
    const double xlo = std::min(domain[0], domain[1]), xhi = std::max(domain[0], domain[1]);
    const double ylo = std::min(domain[2], domain[3]), yhi = std::max(domain[2], domain[3]);
    for (int32_t row = 0; row < height; ++row) {
        auto* pixels = reinterpret_cast<uint32_t*>(image.Row(row));
        for (int32_t col = 0; col < width; ++col) {
            double v[2] = {left + (col + 0.5) * step, top + (row + 0.5) * step};
            inverse.Transform(v[0], v[1]);
            // Samples just outside the domain take its edge: the polygon clips them later.
            v[0] = std::clamp(v[0], xlo, xhi);
            v[1] = std::clamp(v[1], ylo, yhi);
            const uint32_t c = colors.ColorAt(v, 2);
            pixels[col] = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
    }
    paint.Kind = TPDFPaint::TKind::Image;
    paint.Matrix = TPDFMatrix{step, 0, 0, step, left, top};
}

} // namespace

bool TPDFShadingColors::Load(TPDFDictionary* shading, TPDFDictionary* resources)
{
    if (!m_space.Load(shading->GetValue("ColorSpace", true), resources) || m_space.IsPattern())
        return false;
    TPDFObject* function = shading->GetValue("Function", true);
    if (auto* array = AsKind<TPDFArray>(function)) {
        // One function per colour component, each with one output.
        for (int i = 0; i < array->Count() && i < 32; ++i)
            if (auto f = CreateFunction(ResolveOnce(array->Item(i))))
                m_functions.push_back(std::move(f));
        if (int(m_functions.size()) != array->Count())
            m_functions.clear();
    } else if (function) {
        if (auto f = CreateFunction(function))
            m_functions.push_back(std::move(f));
    }
    m_components.assign(size_t(std::max(m_space.ComponentCount(), 1)), 0.0);
    return true;
}

uint32_t TPDFShadingColors::ColorAt(const double* values, int count)
{
    const int n = m_space.ComponentCount();
    if (m_functions.empty())
        return m_space.ToColor(values, count);
    m_inputs.assign(values, values + std::max(count, 0));
    std::fill(m_components.begin(), m_components.end(), 0.0);
    try {
        if (m_functions.size() == 1) {
            m_outputs.assign(size_t(std::max(m_functions[0]->OutputCount(), n)), 0.0);
            m_functions[0]->Evaluate(m_inputs, m_outputs);
            for (int i = 0; i < n && size_t(i) < m_outputs.size(); ++i)
                m_components[size_t(i)] = m_outputs[size_t(i)];
        } else {
            for (size_t i = 0; i < m_functions.size() && i < m_components.size(); ++i) {
                m_outputs.assign(1, 0.0);
                m_functions[i]->Evaluate(m_inputs, m_outputs);
                m_components[i] = m_outputs.empty() ? 0 : m_outputs[0];
            }
        }
    } catch (const std::exception&) {
        // An undefined function value (a division by zero, say) paints what it got so far.
    }
    return m_space.ToColor(m_components.data(), n);
}

TPDFPaintRef BuildShadingPaint(TPDFObject* shading, const TPDFShadingPlacement& placement,
                               TPDFSimpleColorManager& manager, TPDFDictionary* resources)
{
    shading = ResolveOnce(shading);
    auto* stream = AsKind<TPDFStream>(shading);
    TPDFDictionary* dict = stream ? stream->Dictionary() : AsKind<TPDFDictionary>(shading);
    if (!dict)
        return nullptr;
    auto* type = AsKind<TPDFNumeric>(dict->GetValue("ShadingType", true));
    if (!type)
        return nullptr;
    TPDFShadingColors colors(manager);
    if (!colors.Load(dict, resources))
        return nullptr;
    auto paint = std::make_shared<TPDFPaint>();
    paint->Matrix = placement.ToDevice;
    const int kind = type->AsInteger();
    switch (kind) {
    case 1:
        if (!colors.HasFunction())
            return nullptr;
        BuildSampled(*paint, dict, placement, colors);
        if (paint->Image.Empty())
            return nullptr;
        break;
    case 2:
    case 3:
        BuildGradient(*paint, dict, kind == 3, placement, colors);
        if (paint->Stops.empty())
            return nullptr;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        if (!stream)
            return nullptr;
        paint->Kind = TPDFPaint::TKind::Mesh;
        paint->Patches = DecodeMeshShading(kind, dict, stream->GetDecodedData(), colors);
        if (paint->Patches.empty())
            return nullptr;
        break;
    default:
        return nullptr;
    }
    if (placement.WithBackground) {
        double bg[32];
        const int n = std::clamp(colors.ComponentCount(), 1, 32);
        if (ReadShadingNumbers(dict->GetValue("Background", true), bg, n))
            paint->Background = colors.ComponentsColor(bg, n);
    }
    double box[4];
    if (paint->ClipPolygon.empty() && ReadShadingNumbers(dict->GetValue("BBox", true), box, 4)) {
        const double xs[4] = {box[0], box[2], box[2], box[0]};
        const double ys[4] = {box[1], box[1], box[3], box[3]};
        for (int i = 0; i < 4; ++i) {
            double x = xs[i], y = ys[i];
            placement.ToDevice.Transform(x, y);
            paint->ClipPolygon.push_back(x);
            paint->ClipPolygon.push_back(y);
        }
    }
    return paint;
}

bool ReadShadingNumbers(TPDFObject* object, double* out, int count)
{
    auto* array = AsKind<TPDFArray>(ResolveOnce(object));
    if (!array || array->Count() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        auto* n = AsKind<TPDFNumeric>(ResolveOnce(array->Item(i)));
        if (!n || !std::isfinite(n->Value))
            return false;
        out[i] = n->Value;
    }
    return true;
}

TPDFMatrix ReadPatternMatrix(TPDFDictionary* dict)
{
    double m[6];
    if (!ReadShadingNumbers(dict->GetValue("Matrix", true), m, 6))
        return TPDFMatrix{};
    return TPDFMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
}

} // namespace lumora
