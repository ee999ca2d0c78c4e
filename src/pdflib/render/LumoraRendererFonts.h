#pragma once

// What the renderer asks of the fonts of one page render. The font collection answers through
// an adapter (LumoraRendererFontBridge), so the interpreter's text showing depends only on
// these questions: select a font, split a shown string into codes, name and measure a code,
// and draw a glyph through the font's rasterizer.

#include "LumoraGenericCanvas.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <vector>

namespace lumora {

class TPDFDictionary;
class TPDFIndRef;
class TPDFFontRasterizer;

class TPDFRendererFonts
{
  public:
    virtual ~TPDFRendererFonts() = default;

    /// Selects the font of an indirect reference (loaded once per render). False when it could
    /// not be found; the previous selection then stays.
    virtual bool SelectFont(TPDFIndRef* reference) = 0;
    /// Selects a font given as a direct dictionary (loaded at every selection).
    virtual bool SelectFontDictionary(TPDFDictionary* dictionary) = 0;
    /// An identifier of the current font that SelectFontById takes back; 0 when none.
    virtual int32_t CurrentId() const = 0;
    virtual void SelectFontById(int32_t id) = 0;
    virtual bool HasCurrent() const = 0;

    /// The current font is a Type0 font (its codes go through DecodeCodes).
    virtual bool IsComposite() const = 0;
    /// The current font is a Type 3 font (glyph procedures).
    virtual bool IsType3() const = 0;
    /// Splits shown bytes into character codes (composite fonts).
    virtual std::vector<uint32_t> DecodeCodes(const TBytes& bytes) = 0;
    /// Glyph index of a CID (CIDToGIDMap, else the CID itself).
    virtual uint32_t CidToGid(uint32_t cid) const = 0;
    /// Width of a CID in thousandths (the /W list, else the default width, else 1000).
    virtual double CidWidth(uint32_t cid) const = 0;
    /// Glyph name and width of a single-byte code (simple fonts; Type 3 widths in glyph space).
    virtual TBytes GlyphName(uint8_t code) const = 0;
    virtual double Width(uint8_t code) const = 0;
    /// The current font's glyph drawer, or null.
    virtual TPDFFontRasterizer* Rasterizer() = 0;
    /// Type 3 fonts: the font matrix, the font dictionary and a glyph procedure's text.
    virtual TPDFMatrix Type3FontMatrix() const { return TPDFMatrix{0.001, 0, 0, 0.001, 0, 0}; }
    virtual TPDFDictionary* Type3FontDictionary() const { return nullptr; }
    virtual TBytes Type3GlyphProcedure(const TBytes& /*glyphName*/) { return {}; }
};

} // namespace lumora
