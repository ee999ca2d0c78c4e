#pragma once

// The rasterizer of embedded PostScript-outline fonts: Type 1 programs (/FontFile), bare CFF
// programs (/FontFile3 with Type1C or CIDFontType0C) and OpenType fonts with CFF outlines
// ("OTTO", in /FontFile2, /FontFile3 or system font data), name-keyed and CID-keyed alike.
//
// Glyphs go through two caches: the font program's charstring is interpreted once per glyph
// name into a TGlyphOutline (the glyph program, with seac accents and flex already resolved),
// and that outline becomes a TPDFGenericShape once; every later draw only replays the shape
// through the glyph's matrix.

#include "LumoraFontRasterizer.h"
#include "LumoraGenericCanvas.h"
#include "LumoraGlyphOutline.h"
#include "LumoraTypes.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace lumora {

class TType1Font;
class TCFFFont;

class TPDFType1Decoder : public TPDFFontRasterizer
{
  public:
    /// An empty decoder: every glyph draws nothing until one of the Load operations succeeds.
    TPDFType1Decoder();
    ~TPDFType1Decoder() override;
    TPDFType1Decoder(const TPDFType1Decoder&) = delete;
    TPDFType1Decoder& operator=(const TPDFType1Decoder&) = delete;

    /// A Type 1 program: the decoded bytes of a /FontFile stream with its /Length1, /Length2
    /// and /Length3 (0 when absent or not numbers). The lengths are a hint only: PFB segment
    /// headers, a hexadecimal eexec part and lengths that miss the "eexec" boundary are found
    /// from the bytes themselves. True when the program has charstrings.
    bool LoadType1Program(const TBytes& data, int64_t length1 = 0, int64_t length2 = 0,
                          int64_t length3 = 0);

    /// A CFF program (/FontFile3 Type1C or CIDFontType0C) or an OpenType font with CFF
    /// outlines ("OTTO" and its "CFF " table). False when no CFF font is found.
    bool LoadCffData(const TBytes& data);

    /// Any of the formats above, told apart by their first bytes (PFB marker, "%!", "OTTO",
    /// CFF header). Used when the font dictionary's key does not say which it is.
    bool LoadFontData(const TBytes& data);

    /// True once a program was loaded.
    bool Loaded() const;

    /// True for a CID-keyed CFF font (its glyphs are named "CID:" + decimal CID).
    bool IsCIDKeyed() const;

    /// The program's built-in encoding: the glyph name of each code (".notdef" or empty where
    /// the program names none). Type 1: its /Encoding (StandardEncoding names by default); CFF:
    /// its Encoding (standard, or custom through the charset).
    void CopyEncoding(std::array<TBytes, 256>& names) const;

    /// The glyph's advance width in glyph units (hsbw/sbw, or the CFF width); false when the
    /// glyph does not exist.
    bool GlyphAdvance(const TBytes& glyphName, double& advance);

    bool DrawGlyph(TPDFGenericCanvas& target, const TPDFMatrix& matrix, const TBytes& glyphName,
                   double rise, double x) override;

    /// FontMatrix a x 1000 of the program (1 when a is 0 or nothing is loaded).
    double UnitScale() override;

    /// How many charstrings were interpreted so far (each glyph name once).
    int32_t InterpretationCount() const { return m_interpretations; }

  private:
    struct TCachedGlyph
    {
        bool Found = false;
        TGlyphOutline Program;
        TPDFGenericShape Shape;
        bool HasShape = false;
    };
    TCachedGlyph& Glyph(const TBytes& glyphName);

    std::unique_ptr<TType1Font> m_type1;
    std::unique_ptr<TCFFFont> m_cff;
    std::map<TBytes, TCachedGlyph, std::less<>> m_cache;
    TCachedGlyph m_scratch; // a glyph built when the cache is full, valid until the next one
    size_t m_cachedRecords = 0;
    int32_t m_interpretations = 0;
};

} // namespace lumora
