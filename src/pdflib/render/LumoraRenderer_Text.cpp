// Text state and text showing (ISO 32000-1, 9.3 and 9.4).

#include "LumoraContentInterpreter.h"
#include "LumoraFontRasterizer.h"
#include "LumoraRendererFonts.h"
#include "LumoraStructure.h"

#include <cmath>
#include <string>

namespace lumora {

namespace {

TPDFMatrix Translation(double x, double y)
{
    return TPDFMatrix{1, 0, 0, 1, x, y};
}

} // namespace

void TPDFContentInterpreter::OpBeginText()
{
    m_state.TextMatrix = TPDFMatrix{};
    m_state.LineMatrix = TPDFMatrix{};
}

void TPDFContentInterpreter::OpCharSpacing()
{
    m_state.CharSpacing = PopNumber();
}

void TPDFContentInterpreter::OpWordSpacing()
{
    m_state.WordSpacing = PopNumber();
}

void TPDFContentInterpreter::OpLeading()
{
    m_state.Leading = PopNumber();
}

void TPDFContentInterpreter::OpHorizontalScale()
{
    m_state.HorizontalScale = PopNumber();
}

void TPDFContentInterpreter::OpRise()
{
    m_state.Rise = PopNumber();
}

void TPDFContentInterpreter::OpRenderMode()
{
    m_state.RenderMode = int32_t(std::nearbyint(std::fmax(-1e9, std::fmin(1e9, PopNumber()))));
}

void TPDFContentInterpreter::OpFont()
{
    m_state.FontSize = PopNumber();
    m_state.FontKey = TBytes(PopText());
    SelectFont();
}

void TPDFContentInterpreter::SelectFont()
{
    TPDFRendererFonts* fonts = m_renderer.Fonts();
    const TBytes& key = m_state.FontKey;
    if (!fonts || key.empty())
        return;
    if (key.size() > 2 && key.compare(key.size() - 2, 2, " R") == 0) {
        if (m_structure)
            if (auto* ref = AsKind<TPDFIndRef>(m_structure->ParseObject(key)))
                fonts->SelectFont(ref);
        return;
    }
    TPDFDictionary* table = ResourceDictionary("Font");
    if (!table || key[0] != '/')
        return;
    TPDFObject* entry = table->GetValue(std::string_view(key).substr(1), false);
    if (auto* ref = AsKind<TPDFIndRef>(entry))
        fonts->SelectFont(ref);
    else if (auto* dict = AsKind<TPDFDictionary>(entry))
        fonts->SelectFontDictionary(dict);
}

void TPDFContentInterpreter::OpMoveText()
{
    const double ty = PopNumber();
    const double tx = PopNumber();
    m_state.LineMatrix = TPDFMatrix::Multiply(Translation(tx, ty), m_state.LineMatrix);
    m_state.TextMatrix = m_state.LineMatrix;
}

void TPDFContentInterpreter::OpMoveTextLeading()
{
    const double ty = PopNumber();
    const double tx = PopNumber();
    m_state.Leading = -ty;
    m_state.LineMatrix = TPDFMatrix::Multiply(Translation(tx, ty), m_state.LineMatrix);
    m_state.TextMatrix = m_state.LineMatrix;
}

void TPDFContentInterpreter::OpTextMatrix()
{
    const TPDFMatrix m = PopMatrix();
    m_state.TextMatrix = m;
    m_state.LineMatrix = m;
}

void TPDFContentInterpreter::OpNextLine()
{
    m_state.LineMatrix = TPDFMatrix::Multiply(Translation(0, -m_state.Leading), m_state.LineMatrix);
    m_state.TextMatrix = m_state.LineMatrix;
}

void TPDFContentInterpreter::OpShowText()
{
    m_arrayCount = 1;
    ShowText();
}

void TPDFContentInterpreter::OpShowArray()
{
    if (m_arrayCount > 0)
        ShowText();
}

void TPDFContentInterpreter::OpNextLineShow()
{
    OpNextLine();
    m_arrayCount = 1;
    ShowText();
}

void TPDFContentInterpreter::OpSpacingShow()
{
    OpNextLine();
    const std::string_view text = PopText();
    m_state.CharSpacing = PopNumber();
    m_state.WordSpacing = PopNumber();
    Push(text);
    m_arrayCount = 1;
    ShowText();
}

void TPDFContentInterpreter::OpGlyphWidthBox()
{
    // d1: the glyph procedure paints in the colour of the text that shows it.
    m_uncoloured = true;
}

void TPDFContentInterpreter::ShowText()
{
    TPDFRendererFonts* fonts = m_renderer.Fonts();
    const int count = std::min<int>(std::max(m_arrayCount, 0), int(m_operands.size()));
    if (!fonts || !fonts->HasCurrent() || m_state.FontSize == 0) {
        m_arrayCount = 0;
        return;
    }
    m_canvas.NewPath();
    m_pathOpen = false;
    TPDFFontRasterizer* rasterizer = fonts->Rasterizer();
    double u = 1.0;
    if (rasterizer) {
        rasterizer->RenderMode = m_state.RenderMode;
        u = rasterizer->UnitScale();
        if (!std::isfinite(u) || u == 0)
            u = 1.0;
    }
    SetUpBrush(kFillRuleNotSet);
    SetUpPen();
    const bool type3 = fonts->IsType3();
    // Filled text (no stroke, no clip) of an outline font is painted glyph by glyph from the
    // font's coverage masks.
    const bool masked = !type3 && rasterizer && m_visible && m_state.RenderMode == kTextRenderFill;
    if (masked) {
        SetUpBrush(kFillRuleNonZero);
        if (!m_canvas.GlyphMasksUsable())
            SetUpBrush(kFillRuleNotSet);
    }
    const bool useMasks = masked && m_canvas.GlyphMasksUsable();
    if (useMasks && !rasterizer->GlyphMasks)
        rasterizer->GlyphMasks = MakeGlyphMasks();
    const bool composite = fonts->IsComposite();
    const double fs = m_state.FontSize;
    const double th = m_state.HorizontalScale / 100.0;
    const TPDFMatrix fontMatrix = type3 ? fonts->Type3FontMatrix() : TPDFMatrix{};
    const double q = type3 ? fs * fontMatrix.A : fs * u / 1000.0;
    const double safeQ = q != 0 && std::isfinite(q) ? q : 1.0;

    const TPDFMatrix savedCtm = Ctm();
    struct TRestore
    {
        TPDFMatrix& Target;
        TPDFMatrix Value;
        ~TRestore() { Target = Value; }
    } restore{Ctm(), savedCtm};

    Ctm() = TPDFMatrix::Multiply(m_state.TextMatrix, Ctm());
    if (type3) {
        Ctm() = TPDFMatrix::Multiply(fontMatrix, Ctm());
        Ctm() = TPDFMatrix::Multiply(TPDFMatrix{fs * th, 0, 0, fs, 0, 0}, Ctm());
    } else {
        Ctm() = TPDFMatrix::Multiply(TPDFMatrix{fs * th / 1000, 0, 0, fs / 1000, 0, 0}, Ctm());
    }
    double x = 0;
    const double rise = m_state.Rise / safeQ;
    const size_t first = m_operands.size() - size_t(count);
    for (size_t i = first; i < m_operands.size(); ++i) {
        const std::string_view token = m_operands[i];
        TBytes bytes;
        if (!token.empty() && token[0] == '(')
            bytes = TPDFStructure::UnescapeContentLiteral(token);
        else if (!token.empty() && token[0] == '<')
            bytes = TPDFStructure::DecodeHexToken(token);
        else {
            x -= ContentNumber(token) * fs / (1000 * safeQ);
            continue;
        }
        auto drawGlyph = [&](const TBytes& name) {
            if (!m_visible)
                return;
            if (type3) {
                ShowType3Glyph(name, x, rise);
            } else if (useMasks) {
                TPDFGlyphMasks& masks = *rasterizer->GlyphMasks;
                const TPDFMatrix placement = GlyphPlacement(Ctm(), u, rise, x);
                if (m_canvas.DrawGlyphMask(masks, name, placement))
                    return;
                // The outline is drawn at the quarter pixel its mask stands for, so that a mask
                // does not depend on which of its places came first.
                const TPDFMatrix snapped = SnapGlyphPlacement(placement);
                TPDFMatrix matrix = Ctm();
                matrix.E += snapped.E - placement.E;
                matrix.F += snapped.F - placement.F;
                m_canvas.NewPath();
                if (rasterizer->DrawGlyph(m_canvas, matrix, name, rise, x))
                    m_canvas.FillGlyphPath(masks, name, snapped);
                else
                    m_canvas.EndPath();
            } else if (rasterizer) {
                rasterizer->DrawGlyph(m_canvas, Ctm(), name, rise, x);
            }
        };
        if (composite) {
            for (uint32_t code : fonts->DecodeCodes(bytes)) {
                drawGlyph("GID:" + std::to_string(fonts->CidToGid(code)));
                x += fonts->CidWidth(code) / u + m_state.CharSpacing / safeQ;
            }
        } else {
            for (unsigned char c : bytes) {
                drawGlyph(fonts->GlyphName(c));
                double advance = fonts->Width(c) / (type3 ? 1.0 : u) + m_state.CharSpacing / safeQ;
                if (c == 32)
                    advance += m_state.WordSpacing / safeQ;
                x += advance;
            }
        }
    }
    m_state.TextMatrix = TPDFMatrix::Multiply(Translation(x * q * th, 0), m_state.TextMatrix);
    m_arrayCount = 0;
    Ctm() = savedCtm;

    if (!m_visible || useMasks) {
        m_canvas.EndPath();
        return;
    }
    const int mode = m_state.RenderMode;
    if (mode >= 4 && mode <= 7)
        m_canvas.SetClip(kFillRuleNonZero);
    switch (mode % 4) {
    case 0:
        SetUpBrush(kFillRuleNonZero);
        m_canvas.FillPath();
        break;
    case 1:
        SetUpPen();
        m_canvas.StrokePath();
        break;
    case 2:
        SetUpPen();
        SetUpBrush(kFillRuleNonZero);
        m_canvas.FillStrokePath();
        break;
    default:
        m_canvas.EndPath();
        break;
    }
}

void TPDFContentInterpreter::ShowType3Glyph(const TBytes& glyphName, double x, double rise)
{
    TPDFRendererFonts* fonts = m_renderer.Fonts();
    TPDFDictionary* font = fonts->Type3FontDictionary();
    if (!font)
        return;
    const TBytes procedure = fonts->Type3GlyphProcedure(glyphName);
    if (procedure.empty())
        return;
    const int32_t current = fonts->CurrentId();
    const TPDFMatrix before = Ctm();
    SaveState();
    m_renderer.FallbackResources = m_resources;
    Ctm() = TPDFMatrix::Multiply(Translation(x, rise), Ctm());
    m_renderer.InheritState = true;
    m_renderer.InheritedState = m_state;
    m_renderer.Interpret(m_canvas, font, procedure, nullptr);
    RestoreState(false);
    Ctm() = before;
    fonts->SelectFontById(current);
}

} // namespace lumora
