#pragma once

// Compact Font Format programs (Adobe Technical Note 5176): bare CFF data (/FontFile3 Type1C
// and CIDFontType0C) and the "CFF " table of OpenType fonts ("OTTO"), name-keyed and CID-keyed.
// Bytes in, glyph outlines out; charstrings are Type 2 (LumoraType2Charstring).

#include "LumoraGlyphOutline.h"
#include "LumoraType2Charstring.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora {

class TCFFFont
{
  public:
    /// Reads the first font of the data (bare CFF, or an OpenType font whose "CFF " table holds
    /// it). The bytes are copied. False when no font with charstrings is found.
    bool Load(std::span<const uint8_t> data);

    /// The glyph index of a name: a glyph name of a name-keyed font, "CID:" + decimal CID of a
    /// CID-keyed one, or "GID:" + decimal number, looked up as "CID:" + number and, failing
    /// that in a name-keyed font, taken as the glyph index. -1 when there is no such glyph.
    int32_t FindGlyph(std::string_view name) const;

    /// Builds a glyph in the units of the Top DICT's FontMatrix (a Font DICT's own matrix is
    /// applied); AdvanceX is the charstring's width. False for an index beyond the font.
    bool BuildGlyph(int32_t glyphIndex, TGlyphOutline& outline) const;

    size_t GlyphCount() const { return m_charStrings.size(); }
    /// The glyph's name ("CID:" + CID for CID-keyed fonts); empty beyond the font.
    std::string GlyphName(int32_t glyphIndex) const;
    bool IsCIDKeyed() const { return m_cidKeyed; }
    /// The Font DICT of a glyph of a CID-keyed font (FDSelect), 0 otherwise.
    int32_t FontDictOf(int32_t glyphIndex) const;
    size_t LocalSubrCount(int32_t fontDict = 0) const;
    size_t GlobalSubrCount() const { return m_globalSubrs.size(); }

    /// The font's Encoding: glyph name per code (standard or custom; empty entries where no
    /// glyph is named, all empty for the Expert encoding and for CID-keyed fonts).
    const std::array<std::string, 256>& Encoding() const { return m_encoding; }
    /// The Top DICT's FontMatrix ([0.001 0 0 0.001 0 0] by default).
    const std::array<double, 6>& FontMatrix() const { return m_fontMatrix; }

  private:
    struct TFontDict
    {
        std::vector<TCharstringBytes> Subrs;
        double DefaultWidthX = 0;
        double NominalWidthX = 0;
        bool HasMatrix = false; // glyph units differ from the Top DICT's
        std::array<double, 6> Matrix{1, 0, 0, 1, 0, 0};
    };

    bool LoadCff(std::span<const uint8_t> cff);
    void ReadPrivate(std::span<const uint8_t> cff, double size, double offset, TFontDict& font);
    void ReadCharset(std::span<const uint8_t> cff, double offset,
                     const std::vector<std::string_view>& strings);
    void ReadEncoding(std::span<const uint8_t> cff, double offset);
    void ReadFDSelect(std::span<const uint8_t> cff, double offset);
    std::string SidString(double sid, const std::vector<std::string_view>& strings) const;
    bool Build(int32_t glyphIndex, TGlyphOutline& outline, int depth) const;

    std::vector<uint8_t> m_data;
    std::vector<TCharstringBytes> m_charStrings;
    std::vector<TCharstringBytes> m_globalSubrs;
    std::vector<TFontDict> m_fontDicts; // one for name-keyed fonts; the FDArray otherwise
    std::vector<uint8_t> m_fdSelect;
    std::vector<uint16_t> m_charset; // SID (name-keyed) or CID of each glyph
    std::vector<std::string> m_names;
    std::unordered_map<std::string, int32_t> m_nameToGlyph;
    std::array<std::string, 256> m_encoding;
    std::array<double, 6> m_fontMatrix{0.001, 0, 0, 0.001, 0, 0};
    bool m_cidKeyed = false;
};

} // namespace lumora
