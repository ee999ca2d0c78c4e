// XObjects (Do), inline images (BI ... ID ... EI), optional content (BMC, BDC, EMC) and the
// appearance streams of annotations.

#include "LumoraContentInterpreter.h"
#include "LumoraRendererImages.h"
#include "LumoraStructure.h"

#include <cmath>

namespace lumora {

namespace {

bool IsWhite(char c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

// Moves the tokenizer past an inline image nobody decodes: past "ID", then past the first
// "EI" that stands alone between white space (or the end of the text).
void SkipInlineImage(TPDFContentTokenizer& tokens)
{
    for (;;) {
        const std::string_view token = tokens.Next();
        if (token.empty())
            return;
        if (token == "ID")
            break;
    }
    const std::string_view text = tokens.Text();
    size_t pos = tokens.Position() + 1;
    while (pos + 1 < text.size()) {
        const size_t found = text.find("EI", pos);
        if (found == std::string_view::npos)
            break;
        const bool before = found > 0 && IsWhite(text[found - 1]);
        const bool after = found + 2 >= text.size() || IsWhite(text[found + 2]);
        if (before && after) {
            tokens.SetPosition(found + 2);
            return;
        }
        pos = found + 1;
    }
    tokens.SetPosition(text.size());
}

bool NumberArray(TPDFArray* array, int count, double* out)
{
    if (!array || array->Count() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        auto* n = AsKind<TPDFNumeric>(ResolveOnce(array->Item(i)));
        if (!n)
            return false;
        out[i] = n->Value;
    }
    return true;
}

} // namespace

TPDFImagePlacement TPDFContentInterpreter::Placement() const
{
    TPDFImagePlacement p;
    const TPDFMatrix& m = m_renderer.Ctm();
    p.Ctm = m;
    p.FillColor = m_state.FillColor;
    double x01 = 0, y01 = 1, x11 = 1, y11 = 1, x00 = 0, y00 = 0;
    m.Transform(x01, y01);
    m.Transform(x11, y11);
    m.Transform(x00, y00);
    p.DisplayScaleX = std::fabs(x01 - x11) / m_renderer.Resolution;
    p.DisplayScaleY = std::fabs(y01 - y00) / m_renderer.Resolution;
    return p;
}

void TPDFContentInterpreter::OpXObject()
{
    const std::string_view operand = PopText();
    if (!m_visible)
        return;
    TPDFDictionary* xobjects = ResourceDictionary("XObject");
    if (!xobjects || operand.size() < 2 || operand[0] != '/')
        return;
    TBytes name(operand.substr(1));
    if (m_structure)
        if (auto* parsed = AsKind<TPDFName>(m_structure->ParseObject(operand)))
            name = parsed->Value;
    TPDFObject* entry = xobjects->GetValue(name, false);
    auto* reference = AsKind<TPDFIndRef>(entry);
    auto* stream = AsKind<TPDFStream>(ResolveOnce(entry));
    if (!stream)
        return;
    auto* subtype = AsKind<TPDFName>(stream->Dictionary()->GetValue("Subtype", true));
    if (!subtype)
        return;
    SaveState();
    if (subtype->Value == "Form") {
        DrawGroupForm(stream, reference);
    } else if (subtype->Value == "Image" && m_renderer.Images()) {
        // Opacity, blend mode and soft mask apply to the image as a whole.
        const bool composite = NeedsComposite();
        if (composite)
            m_canvas.BeginGroup();
        m_renderer.Images()->DrawXObject(m_canvas, stream, reference, Placement(),
                                         m_renderer.ColorManager());
        if (composite)
            m_canvas.EndGroup(m_state.FillAlpha, m_state.BlendMode, m_state.SoftMask.get());
    }
    RestoreState(true);
}

void TPDFContentInterpreter::DrawForm(TPDFStream* form, TPDFIndRef* reference)
{
    double m[6];
    if (NumberArray(AsKind<TPDFArray>(form->Dictionary()->GetValue("Matrix", true)), 6, m))
        Ctm() = TPDFMatrix::Multiply(TPDFMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, Ctm());
    m_renderer.FallbackResources = m_resources;
    SaveState();
    m_renderer.InheritState = true;
    m_renderer.InheritedState = m_state;
    m_renderer.Interpret(m_canvas, form, {}, reference);
    RestoreState(true);
}

void TPDFContentInterpreter::OpInlineImage()
{
    TPDFRendererImages* images = m_renderer.Images();
    if (images) {
        size_t pos = m_tokens.Position();
        const bool composite = m_visible && NeedsComposite();
        if (composite)
            m_canvas.BeginGroup();
        const bool drawn =
            images->DrawInline(m_canvas, m_tokens.Text(), pos, m_resources, m_structure,
                               Placement(), m_visible, m_renderer.ColorManager());
        if (composite)
            m_canvas.EndGroup(m_state.FillAlpha, m_state.BlendMode, m_state.SoftMask.get());
        if (drawn) {
            m_tokens.SetPosition(pos);
            return;
        }
    }
    SkipInlineImage(m_tokens);
}

void TPDFContentInterpreter::OpMarkedContent()
{
    BeginMarkedContent(PopText(), {});
}

void TPDFContentInterpreter::OpMarkedContentProperties()
{
    const std::string_view properties = PopText();
    BeginMarkedContent(PopText(), properties);
}

void TPDFContentInterpreter::BeginMarkedContent(std::string_view tag, std::string_view properties)
{
    m_visibility.push_back(m_visible);
    if (tag != "/OC" || properties.size() < 2)
        return;
    TPDFDictionary* table = ResourceDictionary("Properties");
    auto* group =
        table ? AsKind<TPDFDictionary>(table->GetValue(properties.substr(1), true)) : nullptr;
    auto* usage = group ? group->GetDictionary("Usage") : nullptr;
    auto* view = usage ? usage->GetDictionary("View") : nullptr;
    auto* state = view ? view->GetName("ViewState") : nullptr;
    // Content inside hidden content stays hidden, whatever its own group says.
    if (state)
        m_visible = m_visible && state->Value != "OFF";
}

void TPDFContentInterpreter::OpEndMarkedContent()
{
    if (m_visibility.empty()) {
        m_visible = true;
        return;
    }
    m_visible = m_visibility.back();
    m_visibility.pop_back();
}

// --- Annotations -----------------------------------------------------------------------------

namespace {

constexpr int32_t kAnnotationHidden = 2;
constexpr int32_t kAnnotationNoView = 32;

TPDFStream* NormalAppearance(TPDFDictionary* annotation, TPDFIndRef*& reference)
{
    auto* ap = annotation->GetDictionary("AP");
    if (!ap)
        return nullptr;
    TPDFObject* n = ap->GetValue("N", false);
    if (auto* ref = AsKind<TPDFIndRef>(n)) {
        if (auto* stream = AsKind<TPDFStream>(ref->Resolve())) {
            reference = ref;
            return stream;
        }
    }
    auto* states = AsKind<TPDFDictionary>(ResolveOnce(n));
    auto* as = annotation->GetName("AS");
    if (!states || !as)
        return nullptr;
    auto* ref = AsKind<TPDFIndRef>(states->GetValue(as->Value, false));
    auto* stream = ref ? AsKind<TPDFStream>(ref->Resolve()) : nullptr;
    if (stream)
        reference = ref;
    return stream;
}

void DrawAnnotation(TPDFRenderer& renderer, TPDFPicasso& canvas, TPDFDictionary* annotation,
                    TPDFDictionary* pageResources)
{
    double rect[4];
    if (!NumberArray(annotation->GetArray("Rect"), 4, rect))
        return;
    const double xlo = std::min(rect[0], rect[2]), xhi = std::max(rect[0], rect[2]);
    const double ylo = std::min(rect[1], rect[3]), yhi = std::max(rect[1], rect[3]);
    TPDFIndRef* reference = nullptr;
    TPDFStream* stream = NormalAppearance(annotation, reference);
    double bbox[4];
    if (!stream || !NumberArray(stream->Dictionary()->GetArray("BBox"), 4, bbox))
        return;

    const int32_t clip = canvas.SaveClip();
    const TPDFMatrix saved = renderer.Ctm();
    auto point = [&](double x, double y, bool move) {
        renderer.TransformPoint(x, y);
        if (move)
            canvas.MoveTo(x, y);
        else
            canvas.LineTo(x, y);
    };
    canvas.NewPath();
    point(xlo, ylo, true);
    point(xlo, yhi, false);
    point(xhi, yhi, false);
    point(xhi, ylo, false);
    canvas.ClosePath();
    canvas.SetClip(kFillRuleEvenOdd);
    canvas.EndPath();

    const double sx = bbox[2] == bbox[0] ? 1 : (xhi - xlo) / (bbox[2] - bbox[0]);
    const double sy = bbox[3] == bbox[1] ? 1 : (yhi - ylo) / (bbox[3] - bbox[1]);
    TPDFMatrix m = TPDFMatrix::Multiply(
        TPDFMatrix{1, 0, 0, 1, xlo - bbox[0] * sx, ylo - bbox[1] * sy}, renderer.Ctm());
    m = TPDFMatrix::Multiply(TPDFMatrix{sx, 0, 0, sy, 0, 0}, m);
    renderer.SetCtm(m);
    renderer.FallbackResources = pageResources;
    renderer.InheritState = false;
    if (xhi > xlo && yhi > ylo)
        renderer.Interpret(canvas, stream, {}, reference);
    renderer.SetCtm(saved);
    canvas.RestoreClip(clip);
}

} // namespace

void DrawAnnotations(TPDFRenderer& renderer, TPDFPicasso& canvas, TPDFDictionary* page,
                     TPDFDictionary* pageResources)
{
    TPDFArray* annots = page->GetArray("Annots");
    if (!annots)
        return;
    for (int i = 0; i < annots->Count(); ++i) {
        auto* ref = AsKind<TPDFIndRef>(annots->Item(i));
        auto* annotation = ref ? AsKind<TPDFDictionary>(ref->Resolve()) : nullptr;
        if (!annotation)
            continue;
        const int32_t flags = annotation->GetInteger("F", 0);
        renderer.SetCtm(renderer.BaseCtm());
        if ((flags & kAnnotationHidden) || (flags & kAnnotationNoView))
            continue;
        DrawAnnotation(renderer, canvas, annotation, pageResources);
    }
}

} // namespace lumora
