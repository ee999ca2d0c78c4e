#pragma once

// The rasterizers of TrueType fonts. Both read the font program with TPDFTrueTypeParser and
// draw glyph outlines in thousandths of the em (UnitScale 1); neither hints and neither paints:
// they append outlines to the target's current path (the TPDFFontRasterizer contract).
//
//  - TPDFTrueTypeRasterizer2 draws embedded /FontFile2 programs, the built-in Dingbats font and
//    installed system fonts chosen by name. It finds the glyph for a PDF glyph name through the
//    font's cmap subtables and post names (symbolic fonts by their "CID:" code, others by the
//    name's Unicode value and Mac Roman code) or takes "GID:" glyph indexes directly.
//  - TPDFSimpleTrueTypeRasterizer draws an installed font by character code: the number after
//    "CID:" or "GID:" is the font's Unicode character (the Japanese substitute font).
//
// Each glyph outline becomes a TPDFGenericShape once, cached by glyph name, and is replayed
// through the glyph's matrix at every later use.

#include "LumoraFontRasterizer.h"
#include "LumoraGenericCanvas.h"
#include "LumoraTrueTypeParser.h"
#include "LumoraTypes.h"

#include <array>
#include <cstdint>
#include <map>

namespace lumora {

/// The glyph shapes of one TrueType font, cached by glyph name (shared by both rasterizers).
class TTrueTypeShapeCache
{
  public:
    /// The cached shape of `glyphName`, or null.
    const TPDFGenericShape* Find(const TBytes& glyphName) const;
    /// Keeps `shape` under `glyphName` unless the cache is full (kMaxGlyphCacheRecords); returns
    /// the kept shape, or null when it was not kept.
    const TPDFGenericShape* Store(const TBytes& glyphName, TPDFGenericShape shape);
    size_t Size() const { return m_shapes.size(); }

  private:
    std::map<TBytes, TPDFGenericShape, std::less<>> m_shapes;
    size_t m_records = 0;
};

class TPDFTrueTypeRasterizer2 : public TPDFFontRasterizer
{
  public:
    /// An empty rasterizer: it draws nothing until a font with glyphs is loaded.
    TPDFTrueTypeRasterizer2() = default;

    /// Loads an embedded /FontFile2 program or the built-in Dingbats font; `faceIndex` picks a
    /// font of a collection. True when the data is a TrueType font with glyph outlines (a
    /// "CFF " table or a font without glyphs gives false: hand FontData() to the Type 1/CFF
    /// decoder instead).
    bool LoadFromBytes(TBytes data, uint32_t faceIndex = 0);

    /// Loads the file data of an installed font (whole file and face index, as fontconfig
    /// gives them). Same result as LoadFromBytes; when the font carries CFF outlines,
    /// HasCFFOutlines() is set and FontData() keeps the bytes for the CFF decoder.
    bool LoadSystemFontData(TBytes data, uint32_t faceIndex = 0);

    /// The font data has a "CFF " table (PostScript outlines this rasterizer does not draw).
    bool HasCFFOutlines() const { return m_cff; }
    /// The bytes last loaded (kept by the parser).
    const TBytes& FontData() const { return m_parser.Data(); }
    /// True when glyphs can be drawn: the font parsed and has glyphs.
    bool CanDraw() const { return m_parser.GlyphCount() > 0; }

    /// The descriptor's /Flags: the symbolic bit (value 4) selects glyphs of "CID:" names by
    /// their code through the font's (3,0), (1,0) and (3,1) cmap subtables.
    void SetFontFlags(int32_t flags) { m_symbolic = (flags & 4) != 0; }
    bool Symbolic() const { return m_symbolic; }

    /// For each of the 256 names that the font's post table knows, writes the glyph's advance
    /// (thousandths of the em) into the same slot of `widths`; other slots are left as they are.
    void WidthsForNames(const std::array<TBytes, 256>& names,
                        std::array<double, 256>& widths) const;

    /// The glyph index drawn for a PDF glyph name (0 when nothing matches: the .notdef glyph).
    int32_t GlyphIndexForName(const TBytes& glyphName) const;

    bool DrawGlyph(TPDFGenericCanvas& target, const TPDFMatrix& matrix, const TBytes& glyphName,
                   double rise, double x) override;
    double UnitScale() override { return 1; }

    const TPDFTrueTypeParser& Parser() const { return m_parser; }
    /// Glyph shapes built so far.
    size_t CachedGlyphCount() const { return m_cache.Size(); }

  private:
    TPDFTrueTypeParser m_parser;
    TTrueTypeShapeCache m_cache;
    bool m_symbolic = false;
    bool m_cff = false;
};

class TPDFSimpleTrueTypeRasterizer : public TPDFFontRasterizer
{
  public:
    TPDFSimpleTrueTypeRasterizer() = default;

    /// Loads the file data of an installed font (whole file and face index). True when it is a
    /// TrueType font with glyph outlines.
    bool LoadSystemFontData(TBytes data, uint32_t faceIndex = 0);
    bool CanDraw() const { return m_parser.GlyphCount() > 0; }

    /// The glyph index drawn for a glyph name: the number after "CID:" or "GID:" looked up as
    /// a Unicode character in the font's cmap; 0 when the name carries no code.
    int32_t GlyphIndexForName(const TBytes& glyphName) const;

    /// Draws the character whose code follows "CID:" or "GID:" in the name; true when the name
    /// carries a code above 0 and the font has glyphs.
    bool DrawGlyph(TPDFGenericCanvas& target, const TPDFMatrix& matrix, const TBytes& glyphName,
                   double rise, double x) override;
    double UnitScale() override { return 1; }

    const TPDFTrueTypeParser& Parser() const { return m_parser; }

  private:
    TPDFTrueTypeParser m_parser;
    TTrueTypeShapeCache m_cache;
};

} // namespace lumora
