#pragma once

// The Latin character set of PDF (ISO 32000-1 Annex D.2): the 229 glyph names of the standard
// Latin text fonts with their codes in StandardEncoding, MacRomanEncoding, WinAnsiEncoding and
// PDFDocEncoding and their Unicode values. Compiled into the library from data/latin_charset.tsv.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lumora {

/// The four simple encodings of the Latin set, in the order of TLatinGlyph::Codes.
enum class TLatinEncoding : uint8_t
{
    Standard = 0,
    MacRoman = 1,
    WinAnsi = 2,
    PDFDoc = 3,
};

/// One character of the Latin set.
struct TLatinGlyph
{
    std::string_view Name;
    char16_t Unicode;
    /// The character's code in each TLatinEncoding (0..255), -1 where it has none.
    int16_t Codes[4];

    int Code(TLatinEncoding encoding) const { return Codes[static_cast<size_t>(encoding)]; }
};

/// Number of characters in the Latin set.
inline constexpr size_t kLatinCharsetSize = 229;

/// Every character of the Latin set, sorted by the bytes of the name. Read-only data: safe from
/// any thread.
std::span<const TLatinGlyph> LatinCharset();

/// The character named `name` (case-sensitive), or null when it is not in the Latin set.
const TLatinGlyph* LatinCharsetLookup(std::string_view name);

} // namespace lumora
