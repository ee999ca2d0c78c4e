#pragma once

// Type 1 font programs (Adobe Type 1 Font Format): the cleartext part with the font dictionary,
// the eexec-encrypted private part with /Subrs and /CharStrings, in the PFA layout (binary or
// hexadecimal eexec part) or the PFB layout (segment headers). Bytes in, glyph outlines out.

#include "LumoraCharstringPath.h"
#include "LumoraGlyphOutline.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora {

class TType1Font
{
  public:
    /// Reads a program. `length1` (cleartext bytes) is a hint used only when it falls where
    /// the eexec part begins; 0 when unknown. True when the program has charstrings.
    bool Load(std::span<const uint8_t> data, int64_t length1 = 0);

    /// Builds the named glyph in glyph units (seac accents included); AdvanceX is the hsbw
    /// or sbw width. False when the font has no charstring of that name.
    bool BuildGlyph(std::string_view name, TGlyphOutline& outline) const;

    bool HasGlyph(std::string_view name) const;
    /// The names of every charstring, in no particular order.
    std::vector<std::string> GlyphNames() const;
    size_t GlyphCount() const { return m_charStrings.size(); }
    size_t SubrCount() const { return m_subrs.size(); }

    /// The program's /Encoding: glyph name per code (StandardEncoding unless the program
    /// gives its own array; empty where a code names nothing).
    const std::array<std::string, 256>& Encoding() const { return m_encoding; }
    /// /FontMatrix, [0.001 0 0 0.001 0 0] unless the program gives six numbers.
    const std::array<double, 6>& FontMatrix() const { return m_fontMatrix; }
    /// /FontBBox; all zero when absent.
    const std::array<double, 4>& FontBBox() const { return m_fontBBox; }
    int LenIV() const { return m_lenIV; }

  private:
    void ReadCleartext(std::string_view text);
    void ReadPrivate(std::string_view text);
    bool Build(std::string_view name, TGlyphOutline& outline, TCharstringResult& result,
               int depth) const;

    std::array<std::string, 256> m_encoding;
    std::array<double, 6> m_fontMatrix{0.001, 0, 0, 0.001, 0, 0};
    std::array<double, 4> m_fontBBox{};
    int m_lenIV = 4;
    std::vector<std::string> m_subrs;                           // decrypted
    std::unordered_map<std::string, std::string> m_charStrings; // still encrypted
};

} // namespace lumora
