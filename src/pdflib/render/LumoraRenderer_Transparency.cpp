// Transparency (ISO 32000-1, 11): the dash, blend mode and soft mask entries of ExtGState,
// soft masks rendered from their transparency groups, and group XObjects.
//
// Groups are isolated: each is drawn on a transparent layer and composited as one picture.
// FIXME: knockout groups (/K true) composite like other groups, since Cairo has no knockout
// compositing; overlapping objects inside them blend with each other instead of replacing.

#include "LumoraColorConverter.h"
#include "LumoraContentInterpreter.h"
#include "LumoraFunctions.h"
#include "LumoraRenderLimits.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumora {

namespace {

struct TBlendName
{
    std::string_view Name;
    TPDFBlendMode Mode;
};

constexpr TBlendName kBlendModes[] = {
    {"Normal", TPDFBlendMode::Normal},         {"Compatible", TPDFBlendMode::Normal},
    {"Multiply", TPDFBlendMode::Multiply},     {"Screen", TPDFBlendMode::Screen},
    {"Overlay", TPDFBlendMode::Overlay},       {"Darken", TPDFBlendMode::Darken},
    {"Lighten", TPDFBlendMode::Lighten},       {"ColorDodge", TPDFBlendMode::ColorDodge},
    {"ColorBurn", TPDFBlendMode::ColorBurn},   {"HardLight", TPDFBlendMode::HardLight},
    {"SoftLight", TPDFBlendMode::SoftLight},   {"Difference", TPDFBlendMode::Difference},
    {"Exclusion", TPDFBlendMode::Exclusion},   {"Hue", TPDFBlendMode::Hue},
    {"Saturation", TPDFBlendMode::Saturation}, {"Color", TPDFBlendMode::Color},
    {"Luminosity", TPDFBlendMode::Luminosity},
};

bool BlendModeOf(TPDFObject* object, TPDFBlendMode& mode)
{
    auto* name = AsKind<TPDFName>(object);
    if (!name)
        return false;
    for (const TBlendName& entry : kBlendModes)
        if (entry.Name == name->Value) {
            mode = entry.Mode;
            return true;
        }
    return false;
}

// A group's transfer function (/TR) as a table over the 256 mask levels; identity when absent.
std::array<uint8_t, 256> TransferTable(TPDFObject* transfer)
{
    std::array<uint8_t, 256> table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t(i);
    auto function = transfer ? CreateFunction(transfer) : nullptr;
    if (!function)
        return table;
    TPDFDoubleArray in(1), out(1);
    try {
        for (int i = 0; i < 256; ++i) {
            in[0] = i / 255.0;
            out.assign(size_t(std::max(function->OutputCount(), 1)), 0.0);
            function->Evaluate(in, out);
            const double v = std::isfinite(out[0]) ? std::clamp(out[0], 0.0, 1.0) : 0.0;
            table[size_t(i)] = uint8_t(std::lround(v * 255));
        }
    } catch (const std::exception&) {
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = uint8_t(i);
    }
    return table;
}

} // namespace

bool TPDFContentInterpreter::NeedsComposite() const
{
    return m_state.FillAlpha < 1 || m_state.BlendMode != TPDFBlendMode::Normal ||
           m_state.SoftMask != nullptr;
}

void TPDFContentInterpreter::ApplyExtGStateExtras(TPDFDictionary* gs)
{
    // D: [dashArray dashPhase], read as the d operator reads it.
    if (auto* dash = AsKind<TPDFArray>(gs->GetValue("D", true)); dash && dash->Count() >= 2) {
        auto* lengths = AsKind<TPDFArray>(ResolveOnce(dash->Item(0)));
        auto* phase = AsKind<TPDFNumeric>(ResolveOnce(dash->Item(1)));
        if (lengths && phase) {
            std::vector<double> dashes;
            for (int i = 0; i < lengths->Count() && i < 64; ++i) {
                auto* n = AsKind<TPDFNumeric>(ResolveOnce(lengths->Item(i)));
                dashes.push_back(n ? n->Value : 0);
            }
            if (dashes.size() % 2 == 1)
                dashes.insert(dashes.end(), dashes.begin(), dashes.end());
            m_state.DashArray = std::move(dashes);
            m_state.DashPhase = phase->Value;
        }
    }
    // BM: a name, or an array of names of which the first known one counts.
    if (TPDFObject* bm = gs->GetValue("BM", true)) {
        TPDFBlendMode mode = TPDFBlendMode::Normal;
        if (auto* list = AsKind<TPDFArray>(bm)) {
            for (int i = 0; i < list->Count(); ++i)
                if (BlendModeOf(ResolveOnce(list->Item(i)), mode))
                    break;
        } else {
            BlendModeOf(bm, mode);
        }
        m_state.BlendMode = mode;
    }
    if (TPDFObject* mask = gs->GetValue("SMask", true)) {
        if (auto* dict = AsKind<TPDFDictionary>(mask))
            m_state.SoftMask = BuildSoftMask(dict);
        else
            m_state.SoftMask = nullptr;
    }
}

TPDFSoftMaskRef TPDFContentInterpreter::BuildSoftMask(TPDFDictionary* mask)
{
    TPDFObject* groupEntry = mask->GetValue("G", false);
    auto* group = AsKind<TPDFStream>(ResolveOnce(groupEntry));
    auto* subtype = mask->GetName("S");
    const int32_t width = m_canvas.Width(), height = m_canvas.Height();
    if (!group || !subtype || width <= 0 || height <= 0 ||
        m_renderer.m_softMaskDepth >= kMaxSoftMaskNesting)
        return nullptr;
    const bool luminosity = subtype->Value != "Alpha";
    if (auto* cached = FindCached(mask, Ctm(), 0))
        return cached->Mask;

    // The backdrop of a luminosity mask is /BC in the group's colour space (black by default).
    std::optional<uint32_t> backdrop;
    if (luminosity) {
        backdrop = 0;
        auto* bc = AsKind<TPDFArray>(mask->GetValue("BC", true));
        auto* groupDict = group->Dictionary()->GetDictionary("Group");
        if (bc && groupDict) {
            TPDFColorConverter space(m_renderer.ColorManager());
            if (space.Load(groupDict->GetValue("CS", true), m_resources)) {
                double components[32] = {};
                const int n = std::min(bc->Count(), 32);
                for (int i = 0; i < n; ++i)
                    if (auto* v = AsKind<TPDFNumeric>(ResolveOnce(bc->Item(i))))
                        components[i] = v->Value;
                backdrop = space.ToColor(components, n);
            }
        }
    }
    TPDFPicasso layer;
    if (!layer.AttachLayer(width, height, backdrop))
        return nullptr;
    const TPDFMatrix savedCtm = Ctm();
    double m[6];
    auto* matrix = AsKind<TPDFArray>(group->Dictionary()->GetValue("Matrix", true));
    bool haveMatrix = matrix && matrix->Count() >= 6;
    for (int i = 0; haveMatrix && i < 6; ++i) {
        auto* n = AsKind<TPDFNumeric>(ResolveOnce(matrix->Item(i)));
        haveMatrix = n != nullptr;
        m[i] = n ? n->Value : 0;
    }
    if (haveMatrix)
        m_renderer.SetCtm(
            TPDFMatrix::Multiply(TPDFMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, savedCtm));
    ++m_renderer.m_softMaskDepth;
    m_renderer.FallbackResources = m_resources;
    m_renderer.InheritState = false;
    m_renderer.Interpret(layer, group, group->GetDecodedData(), nullptr);
    --m_renderer.m_softMaskDepth;
    m_renderer.SetCtm(savedCtm);

    const TPDFPreparedImage pixels = layer.LayerImage();
    if (pixels.Empty())
        return nullptr;
    TPDFObject* transfer = mask->GetValue("TR", true);
    if (auto* name = AsKind<TPDFName>(transfer); name)
        transfer = nullptr; // /Identity
    const std::array<uint8_t, 256> table = TransferTable(transfer);
    auto result = std::make_shared<TPDFPreparedImage>();
    result->Allocate(TPDFPreparedImage::TKind::Alpha8, pixels.Width, pixels.Height);
    for (int32_t y = 0; y < pixels.Height; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(pixels.Row(y));
        uint8_t* out = result->Row(y);
        for (int32_t x = 0; x < pixels.Width; ++x) {
            const uint32_t p = in[x];
            uint32_t level = p >> 24;
            if (luminosity) {
                // ISO 32000-1, 11.5.3: Y = 0.30 R + 0.59 G + 0.11 B of the opaque result.
                level =
                    (30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF) + 50) / 100;
            }
            out[x] = table[std::min<uint32_t>(level, 255)];
        }
    }
    AddCached(mask, savedCtm, 0).Mask = result;
    return result;
}

void TPDFContentInterpreter::DrawGroupForm(TPDFStream* form, TPDFIndRef* reference)
{
    auto* group = form->Dictionary()->GetDictionary("Group");
    auto* kind = group ? group->GetName("S") : nullptr;
    if (!kind || kind->Value != "Transparency" || !NeedsComposite()) {
        DrawForm(form, reference);
        return;
    }
    // The group's opacity, blend mode and mask apply to it as a whole; inside, it starts afresh.
    const double alpha = m_state.FillAlpha;
    const TPDFBlendMode mode = m_state.BlendMode;
    const TPDFSoftMaskRef mask = m_state.SoftMask;
    m_state.FillAlpha = m_state.StrokeAlpha = 1.0;
    m_state.BlendMode = TPDFBlendMode::Normal;
    m_state.SoftMask = nullptr;
    m_canvas.BeginGroup();
    DrawForm(form, reference);
    m_canvas.EndGroup(alpha, mode, mask.get());
}

} // namespace lumora
