// Shadings (sh), Indexed and Pattern colour spaces of the colour operators, and the paints of
// shading and tiling patterns (ISO 32000-1, 8.6.6.3 and 8.7).

#include "LumoraColorConverter.h"
#include "LumoraContentInterpreter.h"
#include "LumoraRenderLimits.h"
#include "LumoraShading.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

bool SameMatrix(const TPDFMatrix& a, const TPDFMatrix& b)
{
    return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.E == b.E && a.F == b.F;
}

int KeyIndex(std::string_view key, std::string_view prefix, size_t count)
{
    if (key.substr(0, prefix.size()) != prefix || key.size() == prefix.size() ||
        key.size() > prefix.size() + 9)
        return -1;
    int value = 0;
    for (char c : key.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return size_t(value) < count ? value : -1;
}

// Premultiplied pixels of an uncoloured pattern's cell all take `color`, keeping their coverage.
void Recolor(TPDFPreparedImage& image, uint32_t color)
{
    const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    for (int32_t y = 0; y < image.Height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.Row(y));
        for (int32_t x = 0; x < image.Width; ++x) {
            const uint32_t a = row[x] >> 24;
            row[x] = (a << 24) | ((r * a + 127) / 255) << 16 | ((g * a + 127) / 255) << 8 |
                     ((b * a + 127) / 255);
        }
    }
}

} // namespace

TPDFRenderer::TPaintCacheEntry* TPDFContentInterpreter::FindCached(const TPDFObject* source,
                                                                   const TPDFMatrix& matrix,
                                                                   uint32_t color)
{
    for (TPDFRenderer::TPaintCacheEntry& entry : m_renderer.m_paintCache)
        if (entry.Source == source && entry.Color == color && SameMatrix(entry.Matrix, matrix) &&
            entry.Width == m_canvas.Width() && entry.Height == m_canvas.Height())
            return &entry;
    return nullptr;
}

TPDFRenderer::TPaintCacheEntry& TPDFContentInterpreter::AddCached(const TPDFObject* source,
                                                                  const TPDFMatrix& matrix,
                                                                  uint32_t color)
{
    auto& cache = m_renderer.m_paintCache;
    if (cache.size() >= kMaxPaintCacheEntries)
        cache.erase(cache.begin());
    TPDFRenderer::TPaintCacheEntry entry;
    entry.Source = source;
    entry.Matrix = matrix;
    entry.Color = color;
    entry.Width = m_canvas.Width();
    entry.Height = m_canvas.Height();
    cache.push_back(std::move(entry));
    return cache.back();
}

TBytes TPDFContentInterpreter::ConvertedSpaceKey(std::string_view operand, TPDFObject* space)
{
    TPDFRenderer& r = m_renderer;
    const TBytes name(operand);
    for (size_t i = 0; i < r.m_convertedNames.size(); ++i)
        if (r.m_convertedNames[i] == name) {
            const bool pattern = r.m_convertedSpaces[i]->IsPattern();
            return (pattern ? "Pattern" : "Indexed") + std::to_string(i);
        }
    auto converter = std::make_unique<TPDFColorConverter>(r.m_colorManager);
    bool loaded = false;
    if (space)
        loaded = converter->Load(space, m_resources);
    else
        loaded =
            converter->Load(m_structure ? m_structure->ParseObject(operand) : nullptr, m_resources);
    if (!loaded)
        return "DeviceRGB";
    const bool pattern = converter->IsPattern();
    r.m_convertedSpaces.push_back(std::move(converter));
    r.m_convertedNames.push_back(name);
    return (pattern ? "Pattern" : "Indexed") + std::to_string(r.m_convertedSpaces.size() - 1);
}

bool TPDFContentInterpreter::SetConvertedColor(const TBytes& key, bool stroke)
{
    TPDFRenderer& r = m_renderer;
    uint32_t& target = stroke ? m_state.StrokeColor : m_state.FillColor;
    if (const int i = KeyIndex(key, "Indexed", r.m_convertedSpaces.size()); i >= 0) {
        const double index = PopNumber();
        target = r.m_convertedSpaces[size_t(i)]->ToColor(&index, 1);
        return true;
    }
    const int i = KeyIndex(key, "Pattern", r.m_convertedSpaces.size());
    if (i < 0)
        return false;
    const std::string_view name = PopText();
    if (TPDFColorConverter* base = r.m_convertedSpaces[size_t(i)]->Underlying()) {
        const int n = std::clamp(base->ComponentCount(), 0, 32);
        double components[32] = {};
        for (int k = n; k-- > 0;)
            components[k] = PopNumber();
        target = base->ToColor(components, n);
    }
    TPDFDictionary* patterns = ResourceDictionary("Pattern");
    TPDFObject* pattern = nullptr;
    if (patterns && name.size() >= 2 && name[0] == '/')
        pattern = ResolveOnce(patterns->GetValue(name.substr(1), true));
    (stroke ? m_state.StrokePattern : m_state.FillPattern) = pattern;
    return true;
}

void TPDFContentInterpreter::OpShading()
{
    const std::string_view name = PopText();
    TPDFDictionary* shadings = ResourceDictionary("Shading");
    if (!m_visible || !shadings || name.size() < 2 || name[0] != '/')
        return;
    TPDFObject* shading = shadings->GetValue(name.substr(1), true);
    if (!shading)
        return;
    TPDFPaintRef paint;
    if (auto* cached = FindCached(shading, Ctm(), 0); cached && cached->Paint) {
        paint = cached->Paint;
    } else {
        TPDFShadingPlacement placement;
        placement.ToDevice = Ctm();
        placement.DeviceWidth = m_canvas.Width();
        placement.DeviceHeight = m_canvas.Height();
        paint = BuildShadingPaint(shading, placement, m_renderer.ColorManager(), m_resources);
        AddCached(shading, Ctm(), 0).Paint = paint;
    }
    if (!paint)
        return;
    m_canvas.SetFillAlpha(m_state.FillAlpha);
    m_canvas.SetBlendMode(m_state.BlendMode);
    m_canvas.SetSoftMask(m_state.SoftMask);
    m_canvas.PaintShading(paint);
}

TPDFPaintRef TPDFContentInterpreter::PatternPaint(TPDFObject* pattern, uint32_t color)
{
    auto* stream = AsKind<TPDFStream>(pattern);
    TPDFDictionary* dict = stream ? stream->Dictionary() : AsKind<TPDFDictionary>(pattern);
    if (!dict)
        return nullptr;
    const int type = dict->GetInteger("PatternType", 0);
    const bool uncoloured = type == 1 && dict->GetInteger("PaintType", 1) == 2;
    const uint32_t key = uncoloured ? color : 0;
    if (auto* cached = FindCached(pattern, m_patternBase, key))
        return cached->Paint;
    TPDFPaintRef paint;
    if (type == 2) {
        TPDFShadingPlacement placement;
        placement.ToDevice = TPDFMatrix::Multiply(ReadPatternMatrix(dict), m_patternBase);
        placement.DeviceWidth = m_canvas.Width();
        placement.DeviceHeight = m_canvas.Height();
        placement.WithBackground = true;
        paint = BuildShadingPaint(dict->GetValue("Shading", true), placement,
                                  m_renderer.ColorManager(), m_resources);
    } else if (type == 1 && stream) {
        paint = TilingPaint(stream, key);
    }
    AddCached(pattern, m_patternBase, key).Paint = paint;
    return paint;
}

TPDFPaintRef TPDFContentInterpreter::TilingPaint(TPDFStream* pattern, uint32_t color)
{
    TPDFDictionary* dict = pattern->Dictionary();
    double box[4];
    if (!ReadShadingNumbers(dict->GetValue("BBox", true), box, 4))
        return nullptr;
    auto* xNumber = AsKind<TPDFNumeric>(dict->GetValue("XStep", true));
    auto* yNumber = AsKind<TPDFNumeric>(dict->GetValue("YStep", true));
    // The lattice of a negative step is the same as that of its absolute value.
    const double xStep = xNumber ? std::fabs(xNumber->Value) : 0;
    const double yStep = yNumber ? std::fabs(yNumber->Value) : 0;
    if (!(xStep > 0) || !(yStep > 0) || !std::isfinite(xStep) || !std::isfinite(yStep) ||
        m_renderer.m_patternDepth >= kMaxPatternNesting)
        return nullptr;
    const TPDFMatrix toDevice = TPDFMatrix::Multiply(ReadPatternMatrix(dict), m_patternBase);
    // The cell is rendered at about device resolution, within the pixel budget.
    double kx = std::hypot(toDevice.A, toDevice.B);
    double ky = std::hypot(toDevice.C, toDevice.D);
    if (!(kx > 0) || !(ky > 0) || !std::isfinite(kx * ky))
        return nullptr;
    double width = std::max(1.0, std::round(xStep * kx));
    double height = std::max(1.0, std::round(yStep * ky));
    const double budget = double(kMaxPatternCellPixels);
    if (width * height > budget) {
        const double shrink = std::sqrt(budget / (width * height));
        width = std::max(1.0, std::floor(width * shrink));
        height = std::max(1.0, std::floor(height * shrink));
    }
    width = std::min(width, double(kMaxRasterDimension));
    height = std::min(height, double(kMaxRasterDimension));
    kx = width / xStep;
    ky = height / yStep;

    TPDFPicasso cell;
    if (!cell.AttachLayer(int32_t(width), int32_t(height), std::nullopt))
        return nullptr;
    const TBytes content = pattern->GetDecodedData();
    const double x0 = std::min(box[0], box[2]), x1 = std::max(box[0], box[2]);
    const double y0 = std::min(box[1], box[3]), y1 = std::max(box[1], box[3]);
    // Copies one step away fill in what overlaps the cell's edges.
    const bool overlaps = x1 - x0 > xStep + 1e-9 || y1 - y0 > yStep + 1e-9;
    const TPDFMatrix savedCtm = Ctm();
    ++m_renderer.m_patternDepth;
    for (int j = overlaps ? -1 : 0; j <= (overlaps ? 1 : 0); ++j)
        for (int i = overlaps ? -1 : 0; i <= (overlaps ? 1 : 0); ++i) {
            const TPDFMatrix ctm{kx, 0, 0, ky, (i * xStep - x0) * kx, (j * yStep - y0) * ky};
            const int32_t clip = cell.SaveClip();
            double px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
            cell.NewPath();
            for (int k = 0; k < 4; ++k) {
                ctm.Transform(px[k], py[k]);
                k == 0 ? cell.MoveTo(px[k], py[k]) : cell.LineTo(px[k], py[k]);
            }
            cell.ClosePath();
            cell.SetClip(kFillRuleNonZero);
            cell.EndPath();
            m_renderer.SetCtm(ctm);
            m_renderer.FallbackResources = m_resources;
            m_renderer.InheritState = false;
            m_renderer.Interpret(cell, pattern, content, nullptr);
            cell.RestoreClip(clip);
        }
    --m_renderer.m_patternDepth;
    m_renderer.SetCtm(savedCtm);

    auto paint = std::make_shared<TPDFPaint>();
    paint->Kind = TPDFPaint::TKind::Tile;
    paint->Image = cell.LayerImage();
    if (paint->Image.Empty())
        return nullptr;
    if (dict->GetInteger("PaintType", 1) == 2)
        Recolor(paint->Image, color);
    // Cell pixels to pattern space (the cell starts at the box's corner), then to the device.
    paint->Matrix = TPDFMatrix::Multiply(TPDFMatrix{1 / kx, 0, 0, 1 / ky, x0, y0}, toDevice);
    return paint;
}

} // namespace lumora
