// The operator table, operands, the graphics state operators, paths and painting.

#include "LumoraContentInterpreter.h"
#include "LumoraRenderLimits.h"
#include "LumoraRendererFonts.h"
#include "LumoraStructure.h"

#include <cmath>
#include <string_view>
#include <unordered_map>

namespace lumora {

namespace {

using TOperatorTable = std::unordered_map<std::string_view, TPDFContentInterpreter::TOperator>;

} // namespace

// The table is built on first use; nothing writes to it afterwards.
static const TOperatorTable& Operators()
{
    using I = TPDFContentInterpreter;
    static const TOperatorTable table = {
        {"q", &I::OpSave},
        {"Q", &I::OpRestore},
        {"cm", &I::OpConcat},
        {"w", &I::OpLineWidth},
        {"J", &I::OpLineCap},
        {"j", &I::OpLineJoin},
        {"M", &I::OpMiterLimit},
        {"d", &I::OpDash},
        {"gs", &I::OpExtGState},
        {"m", &I::OpMoveTo},
        {"l", &I::OpLineTo},
        {"c", &I::OpCurveTo},
        {"v", &I::OpCurveToV},
        {"y", &I::OpCurveToY},
        {"h", &I::OpClosePath},
        {"re", &I::OpRectangle},
        {"S", &I::OpStroke},
        {"s", &I::OpCloseStroke},
        {"f", &I::OpFill},
        {"F", &I::OpFill},
        {"f*", &I::OpFillEvenOdd},
        {"B", &I::OpFillStroke},
        {"B*", &I::OpFillStrokeEvenOdd},
        {"b", &I::OpCloseFillStroke},
        {"b*", &I::OpCloseFillStrokeEvenOdd},
        {"n", &I::OpEndPath},
        {"W", &I::OpClip},
        {"W*", &I::OpClipEvenOdd},
        {"BT", &I::OpBeginText},
        {"Tc", &I::OpCharSpacing},
        {"Tw", &I::OpWordSpacing},
        {"TL", &I::OpLeading},
        {"Tz", &I::OpHorizontalScale},
        {"Ts", &I::OpRise},
        {"Tr", &I::OpRenderMode},
        {"Tf", &I::OpFont},
        {"Td", &I::OpMoveText},
        {"TD", &I::OpMoveTextLeading},
        {"Tm", &I::OpTextMatrix},
        {"T*", &I::OpNextLine},
        {"Tj", &I::OpShowText},
        {"TJ", &I::OpShowArray},
        {"'", &I::OpNextLineShow},
        {"\"", &I::OpSpacingShow},
        {"[", &I::OpArray},
        {"CS", &I::OpStrokeSpace},
        {"cs", &I::OpFillSpace},
        {"G", &I::OpStrokeGray},
        {"g", &I::OpFillGray},
        {"RG", &I::OpStrokeRgb},
        {"rg", &I::OpFillRgb},
        {"K", &I::OpStrokeCmyk},
        {"k", &I::OpFillCmyk},
        {"SC", &I::OpStrokeColor},
        {"SCN", &I::OpStrokeColor},
        {"sc", &I::OpFillColor},
        {"scn", &I::OpFillColor},
        {"Do", &I::OpXObject},
        {"BI", &I::OpInlineImage},
        {"BMC", &I::OpMarkedContent},
        {"BDC", &I::OpMarkedContentProperties},
        {"EMC", &I::OpEndMarkedContent},
        {"d1", &I::OpGlyphWidthBox},
        {"sh", &I::OpShading},
    };
    return table;
}

TPDFContentInterpreter::TPDFContentInterpreter(TPDFRenderer& renderer, TPDFPicasso& canvas,
                                               TPDFDictionary* resources, TPDFStructure* structure,
                                               std::string_view content,
                                               const TPDFGraphicsState& initial)
    : m_renderer(renderer), m_canvas(canvas), m_resources(resources), m_structure(structure),
      m_tokens(content), m_state(initial), m_patternBase(initial.Ctm)
{
    m_operands.reserve(100);
    m_stack.reserve(100);
}

void TPDFContentInterpreter::Run()
{
    // The state the stream starts with is pushed once, so an unmatched Q returns to it.
    SaveState();
    const TOperatorTable& table = Operators();
    for (;;) {
        const std::string_view token = m_tokens.Next();
        if (token.empty())
            break;
        const auto it = table.find(token);
        if (it == table.end())
            Push(token);
        else
            (this->*(it->second))();
    }
}

double TPDFContentInterpreter::PopNumber()
{
    if (m_operands.empty())
        return 0;
    const double value = ContentNumber(m_operands.back());
    m_operands.pop_back();
    return value;
}

std::string_view TPDFContentInterpreter::PopText()
{
    if (m_operands.empty())
        return {};
    const std::string_view text = m_operands.back();
    m_operands.pop_back();
    return text;
}

TPDFDictionary* TPDFContentInterpreter::ResourceDictionary(std::string_view category) const
{
    return m_resources ? AsKind<TPDFDictionary>(m_resources->GetValue(category, true)) : nullptr;
}

// --- Graphics state --------------------------------------------------------------------------

void TPDFContentInterpreter::SaveState()
{
    if (m_stack.size() >= kMaxGraphicsStateDepth) {
        ++m_lostStates;
        return;
    }
    m_stack.push_back(m_state);
    m_stack.back().SavedClip = m_canvas.SaveClip();
}

void TPDFContentInterpreter::RestoreState(bool reselectFont)
{
    if (m_lostStates > 0) {
        --m_lostStates;
        return;
    }
    if (!m_stack.empty()) {
        m_state = std::move(m_stack.back());
        m_stack.pop_back();
    }
    m_canvas.RestoreClip(m_state.SavedClip);
    Ctm() = m_state.Ctm;
    if (reselectFont)
        SelectFont();
}

void TPDFContentInterpreter::OpSave()
{
    SaveState();
}

void TPDFContentInterpreter::OpRestore()
{
    RestoreState(true);
}

TPDFMatrix TPDFContentInterpreter::PopMatrix()
{
    TPDFMatrix m;
    m.F = PopNumber();
    m.E = PopNumber();
    m.D = PopNumber();
    m.C = PopNumber();
    m.B = PopNumber();
    m.A = PopNumber();
    return m;
}

void TPDFContentInterpreter::OpConcat()
{
    Ctm() = TPDFMatrix::Multiply(PopMatrix(), Ctm());
    m_state.Ctm = Ctm();
}

void TPDFContentInterpreter::OpLineWidth()
{
    const double width = PopNumber();
    // A zero width means the thinnest line the device can draw: one pixel at the page scale.
    m_state.LineWidth = width == 0 ? 72.0 / m_renderer.Resolution : width;
}

void TPDFContentInterpreter::OpLineCap()
{
    m_state.LineCap = int32_t(std::nearbyint(std::fmax(-1e9, std::fmin(1e9, PopNumber()))));
}

void TPDFContentInterpreter::OpLineJoin()
{
    m_state.LineJoin = int32_t(std::nearbyint(std::fmax(-1e9, std::fmin(1e9, PopNumber()))));
}

void TPDFContentInterpreter::OpMiterLimit()
{
    m_state.MiterLimit = PopNumber();
}

void TPDFContentInterpreter::OpArray()
{
    m_arrayCount = 0;
    for (;;) {
        const std::string_view token = m_tokens.Next();
        if (token.empty() || token == "]")
            break;
        Push(token);
        ++m_arrayCount;
    }
}

void TPDFContentInterpreter::OpDash()
{
    m_state.DashPhase = PopNumber();
    const size_t count = std::min<size_t>(size_t(std::max(m_arrayCount, 0)), m_operands.size());
    std::vector<double> dashes(count);
    for (size_t i = count; i-- > 0;)
        dashes[i] = PopNumber();
    // An odd count repeats once: [3] is [3 3], [1 2 3] is [1 2 3 1 2 3].
    if (count % 2 == 1)
        dashes.insert(dashes.end(), dashes.begin(), dashes.end());
    m_state.DashArray = std::move(dashes);
    m_arrayCount = 0;
}

void TPDFContentInterpreter::OpExtGState()
{
    const std::string_view name = PopText();
    TPDFDictionary* states = ResourceDictionary("ExtGState");
    if (!states || name.size() < 2 || name[0] != '/')
        return;
    auto* gs = AsKind<TPDFDictionary>(states->GetValue(name.substr(1), true));
    if (!gs)
        return;
    const TBytes type = gs->GetTypeName();
    if (!type.empty() && type != "ExtGState")
        return;
    auto number = [&](std::string_view key) -> TPDFNumeric* {
        return AsKind<TPDFNumeric>(gs->GetValue(key, true));
    };
    if (auto* v = number("LW"))
        m_state.LineWidth = v->Value;
    if (auto* v = number("LC"))
        m_state.LineCap = v->AsInteger();
    if (auto* v = number("LJ"))
        m_state.LineJoin = v->AsInteger();
    if (auto* v = number("ML"))
        m_state.MiterLimit = v->Value;
    if (auto* v = number("CA"))
        m_state.StrokeAlpha = v->Value;
    if (auto* v = number("ca"))
        m_state.FillAlpha = v->Value;
    ApplyExtGStateExtras(gs);
    if (auto* font = AsKind<TPDFArray>(gs->GetValue("Font", true)); font && font->Count() == 2) {
        auto* ref = AsKind<TPDFIndRef>(font->Item(0));
        auto* size = AsKind<TPDFNumeric>(ResolveOnce(font->Item(1)));
        if (ref && size) {
            m_state.FontKey =
                std::to_string(ref->RefNumber) + " " + std::to_string(ref->RefGeneration) + " R";
            m_state.FontSize = size->Value;
        }
    }
}

// --- Paths -----------------------------------------------------------------------------------

void TPDFContentInterpreter::BeginPathIfNone()
{
    if (!m_pathOpen) {
        m_canvas.NewPath();
        m_pathOpen = true;
    }
}

void TPDFContentInterpreter::OpMoveTo()
{
    double y = PopNumber();
    double x = PopNumber();
    BeginPathIfNone();
    T(x, y);
    m_canvas.MoveTo(x, y);
    m_state.CurrentX = x;
    m_state.CurrentY = y;
}

void TPDFContentInterpreter::OpLineTo()
{
    double y = PopNumber();
    double x = PopNumber();
    T(x, y);
    m_canvas.LineTo(x, y);
    m_state.CurrentX = x;
    m_state.CurrentY = y;
}

void TPDFContentInterpreter::OpCurveTo()
{
    double y3 = PopNumber(), x3 = PopNumber();
    double y2 = PopNumber(), x2 = PopNumber();
    double y1 = PopNumber(), x1 = PopNumber();
    T(x1, y1);
    T(x2, y2);
    T(x3, y3);
    m_canvas.CurveTo(x1, y1, x2, y2, x3, y3);
    m_state.CurrentX = x3;
    m_state.CurrentY = y3;
}

void TPDFContentInterpreter::OpCurveToV()
{
    double y3 = PopNumber(), x3 = PopNumber();
    double y2 = PopNumber(), x2 = PopNumber();
    T(x2, y2);
    T(x3, y3);
    m_canvas.CurveTo(m_state.CurrentX, m_state.CurrentY, x2, y2, x3, y3);
    m_state.CurrentX = x3;
    m_state.CurrentY = y3;
}

void TPDFContentInterpreter::OpCurveToY()
{
    double y3 = PopNumber(), x3 = PopNumber();
    double y1 = PopNumber(), x1 = PopNumber();
    T(x1, y1);
    T(x3, y3);
    m_canvas.CurveTo(x1, y1, x3, y3, x3, y3);
    m_state.CurrentX = x3;
    m_state.CurrentY = y3;
}

void TPDFContentInterpreter::OpClosePath()
{
    m_canvas.ClosePath();
}

void TPDFContentInterpreter::OpRectangle()
{
    const double h = PopNumber();
    const double w = PopNumber();
    const double y = PopNumber();
    const double x = PopNumber();
    BeginPathIfNone();
    double px[4] = {x, x + w, x + w, x};
    double py[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; ++i)
        T(px[i], py[i]);
    m_canvas.MoveTo(px[0], py[0]);
    m_state.CurrentX = px[0];
    m_state.CurrentY = py[0];
    for (int i = 1; i < 4; ++i)
        m_canvas.LineTo(px[i], py[i]);
    m_canvas.ClosePath();
}

void TPDFContentInterpreter::SetUpPen()
{
    m_canvas.SetStrokeAlpha(m_state.StrokeAlpha);
    m_canvas.SetStrokeColor(m_state.StrokeColor);
    double x0 = 0, y0 = 0, x1 = 0, y1 = m_state.LineWidth;
    T(x0, y0);
    T(x1, y1);
    m_canvas.SetLineWidth(std::hypot(x1 - x0, y1 - y0));
    TGPDashArray dashes;
    double phase = 0;
    if (!m_state.DashArray.empty()) {
        // The target measures dashes in pen widths.
        const double unit = m_state.LineWidth > 0 ? m_state.LineWidth : 1.0;
        for (double d : m_state.DashArray)
            dashes.push_back(float(d / unit));
        phase = m_state.DashPhase / unit;
    }
    m_canvas.SetDash(dashes, phase);
    m_canvas.SetLineJoin(m_state.LineJoin);
    m_canvas.SetLineCap(m_state.LineCap);
    m_canvas.SetMiterLimit(m_state.MiterLimit);
    m_canvas.SetStrokePaint(
        m_state.StrokePattern ? PatternPaint(m_state.StrokePattern, m_state.StrokeColor) : nullptr);
    m_canvas.SetBlendMode(m_state.BlendMode);
    m_canvas.SetSoftMask(m_state.SoftMask);
}

void TPDFContentInterpreter::SetUpBrush(uint8_t rule)
{
    m_canvas.SetFillAlpha(m_state.FillAlpha);
    m_canvas.SetFillRule(rule);
    m_canvas.SetFillColor(m_state.FillColor);
    m_canvas.SetFillPaint(m_state.FillPattern ? PatternPaint(m_state.FillPattern, m_state.FillColor)
                                              : nullptr);
    m_canvas.SetBlendMode(m_state.BlendMode);
    m_canvas.SetSoftMask(m_state.SoftMask);
}

void TPDFContentInterpreter::Paint(bool pen, uint8_t brushRule, bool close)
{
    m_pathOpen = false;
    if (!m_visible) {
        if (close)
            m_canvas.ClosePath();
        m_canvas.EndPath();
        return;
    }
    if (pen)
        SetUpPen();
    if (brushRule != kFillRuleNotSet)
        SetUpBrush(brushRule);
    if (close)
        m_canvas.ClosePath();
    if (pen && brushRule != kFillRuleNotSet)
        m_canvas.FillStrokePath();
    else if (pen)
        m_canvas.StrokePath();
    else
        m_canvas.FillPath();
}

void TPDFContentInterpreter::OpStroke()
{
    Paint(true, kFillRuleNotSet, false);
}

void TPDFContentInterpreter::OpCloseStroke()
{
    Paint(true, kFillRuleNotSet, true);
}

void TPDFContentInterpreter::OpFill()
{
    Paint(false, kFillRuleNonZero, false);
}

void TPDFContentInterpreter::OpFillEvenOdd()
{
    Paint(false, kFillRuleEvenOdd, false);
}

void TPDFContentInterpreter::OpFillStroke()
{
    Paint(true, kFillRuleNonZero, false);
}

void TPDFContentInterpreter::OpFillStrokeEvenOdd()
{
    Paint(true, kFillRuleEvenOdd, false);
}

void TPDFContentInterpreter::OpCloseFillStroke()
{
    Paint(true, kFillRuleNonZero, true);
}

void TPDFContentInterpreter::OpCloseFillStrokeEvenOdd()
{
    Paint(true, kFillRuleEvenOdd, true);
}

void TPDFContentInterpreter::OpEndPath()
{
    m_pathOpen = false;
    m_canvas.EndPath();
}

void TPDFContentInterpreter::OpClip()
{
    m_canvas.SetClip(kFillRuleNonZero);
}

void TPDFContentInterpreter::OpClipEvenOdd()
{
    m_canvas.SetClip(kFillRuleEvenOdd);
}

} // namespace lumora
