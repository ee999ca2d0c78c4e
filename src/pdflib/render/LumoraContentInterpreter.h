#pragma once

// One run of a content stream: the tokenizer, the operand and graphics state stacks, and the
// operator table. Shared by the renderer's implementation files only.

#include "LumoraRenderer.h"
#include "LumoraRendererImages.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace lumora {

class TPDFArray;

/// Splits content text into tokens. Strings "(...)" (nesting and backslashes honoured) and
/// "<...>" are one token each, "[", "]" and "'" are tokens of their own, everything else runs to
/// the next white space or delimiter. A "%" outside a string starts a comment that runs to the
/// end of the line (ISO 32000-1, 7.2.3).
class TPDFContentTokenizer
{
  public:
    explicit TPDFContentTokenizer(std::string_view text) : m_text(text) {}

    /// The next token, or empty at the end of the text.
    std::string_view Next();
    /// 0-based offset just after the last token.
    size_t Position() const { return m_pos; }
    void SetPosition(size_t pos) { m_pos = pos < m_text.size() ? pos : m_text.size(); }
    std::string_view Text() const { return m_text; }

  private:
    std::string_view m_text;
    size_t m_pos = 0;
};

/// The number in a content token: digits with at most one "." and an optional leading "-";
/// anything else reads as 0.
double ContentNumber(std::string_view token);

class TPDFContentInterpreter
{
  public:
    TPDFContentInterpreter(TPDFRenderer& renderer, TPDFPicasso& canvas, TPDFDictionary* resources,
                           TPDFStructure* structure, std::string_view content,
                           const TPDFGraphicsState& initial);

    /// Runs the whole stream; errors propagate to the caller.
    void Run();
    /// 0-based offset just after the token being executed.
    size_t Position() const { return m_tokens.Position(); }

    using TOperator = void (TPDFContentInterpreter::*)();

    // The operators (public for the operator table) and their helpers.
    // Operands.
    double PopNumber();
    /// Pops the six operands a b c d e f of `cm` or `Tm` (f is on top).
    TPDFMatrix PopMatrix();
    std::string_view PopText();
    void Push(std::string_view token) { m_operands.push_back(token); }

    // Graphics state (operators).
    void OpSave();
    void OpRestore();
    void OpConcat();
    void OpLineWidth();
    void OpLineCap();
    void OpLineJoin();
    void OpMiterLimit();
    void OpDash();
    void OpExtGState();
    void OpArray();
    void SaveState();
    void RestoreState(bool reselectFont);

    // Paths.
    void BeginPathIfNone();
    void OpMoveTo();
    void OpLineTo();
    void OpCurveTo();
    void OpCurveToV();
    void OpCurveToY();
    void OpClosePath();
    void OpRectangle();
    void OpStroke();
    void OpCloseStroke();
    void OpFill();
    void OpFillEvenOdd();
    void OpFillStroke();
    void OpFillStrokeEvenOdd();
    void OpCloseFillStroke();
    void OpCloseFillStrokeEvenOdd();
    void OpEndPath();
    void OpClip();
    void OpClipEvenOdd();
    void Paint(bool pen, uint8_t brushRule, bool close);
    void SetUpPen();
    void SetUpBrush(uint8_t rule);
    TPDFMatrix& Ctm() { return m_renderer.m_ctm; }
    void T(double& x, double& y) const { m_renderer.m_ctm.Transform(x, y); }

    // Colour.
    void OpStrokeSpace();
    void OpFillSpace();
    void OpStrokeGray();
    void OpFillGray();
    void OpStrokeRgb();
    void OpFillRgb();
    void OpStrokeCmyk();
    void OpFillCmyk();
    void OpStrokeColor();
    void OpFillColor();
    TBytes SpaceKey(std::string_view operand);
    /// The key ("Indexed" or "Pattern" and a number) of a space converted as a whole.
    TBytes ConvertedSpaceKey(std::string_view operand, TPDFObject* space);
    void SetColor(bool stroke);

    // Text.
    void OpBeginText();
    void OpCharSpacing();
    void OpWordSpacing();
    void OpLeading();
    void OpHorizontalScale();
    void OpRise();
    void OpRenderMode();
    void OpFont();
    void OpMoveText();
    void OpMoveTextLeading();
    void OpTextMatrix();
    void OpNextLine();
    void OpShowText();
    void OpShowArray();
    void OpNextLineShow();
    void OpSpacingShow();
    void OpGlyphWidthBox();
    void SelectFont();
    void ShowText();
    void ShowType3Glyph(const TBytes& glyphName, double x, double rise);

    // XObjects, inline images, optional content.
    void OpXObject();
    void OpInlineImage();
    void OpMarkedContent();
    void OpMarkedContentProperties();
    void OpEndMarkedContent();
    void DrawForm(TPDFStream* form, TPDFIndRef* reference);
    void BeginMarkedContent(std::string_view tag, std::string_view properties);
    TPDFImagePlacement Placement() const;

    // Shadings, patterns and transparency.
    void OpShading();
    /// The paint of the pattern colour `pattern` (with `color` for uncoloured tiling patterns).
    TPDFPaintRef PatternPaint(TPDFObject* pattern, uint32_t color);
    TPDFPaintRef TilingPaint(TPDFStream* pattern, uint32_t color);
    /// Dash, blend mode and soft mask entries of an ExtGState.
    void ApplyExtGStateExtras(TPDFDictionary* gs);
    TPDFSoftMaskRef BuildSoftMask(TPDFDictionary* mask);
    /// True when painting needs a group: an opacity, a blend mode or a soft mask is in force.
    bool NeedsComposite() const;
    /// Draws a form XObject that is a transparency group (ISO 32000-1, 11.6.6).
    void DrawGroupForm(TPDFStream* form, TPDFIndRef* reference);
    /// Sets the colour of an Indexed space, or the pattern of a Pattern space (its name on the
    /// stack above the underlying space's components); false for other keys.
    bool SetConvertedColor(const TBytes& key, bool stroke);
    /// A cached paint or soft mask made for `source` under `matrix`, or null.
    TPDFRenderer::TPaintCacheEntry* FindCached(const TPDFObject* source, const TPDFMatrix& matrix,
                                               uint32_t color);
    TPDFRenderer::TPaintCacheEntry& AddCached(const TPDFObject* source, const TPDFMatrix& matrix,
                                              uint32_t color);
    TPDFDictionary* ResourceDictionary(std::string_view category) const;

  private:
    TPDFRenderer& m_renderer;
    TPDFPicasso& m_canvas;
    TPDFDictionary* m_resources;
    TPDFStructure* m_structure;
    TPDFContentTokenizer m_tokens;

    std::vector<std::string_view> m_operands;
    int m_arrayCount = 0;
    bool m_pathOpen = false;
    bool m_visible = true;
    bool m_uncoloured = false;
    std::vector<bool> m_visibility;
    TPDFGraphicsState m_state;
    std::vector<TPDFGraphicsState> m_stack;
    /// States pushed beyond kMaxGraphicsStateDepth (counted, not kept).
    size_t m_lostStates = 0;
    /// Pattern space: the matrix the stream started with (ISO 32000-1, 8.7.3.1).
    TPDFMatrix m_patternBase;
};

/// Draws the page's annotation appearances (after its content).
void DrawAnnotations(TPDFRenderer& renderer, TPDFPicasso& canvas, TPDFDictionary* page,
                     TPDFDictionary* pageResources);

} // namespace lumora
