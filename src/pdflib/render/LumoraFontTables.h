#pragma once

// Tables the font collection reads: the simple encodings' glyph names, the standard 14 fonts'
// names, metrics and widths, and the HeiseiKakuGo-W5 widths. Internal to the font collection.

#include "LumoraTypes.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace lumora {

/// The 256 glyph names of a base encoding ("StandardEncoding", "MacRomanEncoding",
/// "WinAnsiEncoding", "PDFDocEncoding"; any other name gives StandardEncoding). Codes without
/// a name get ".notdef", except WinAnsiEncoding's unnamed codes from 33 ("bullet"), 160
/// ("space") and 173 ("hyphen") and MacRomanEncoding's 202 ("space").
const std::array<TBytes, 256>& BaseEncodingNames(std::string_view encodingName);

/// The Symbol font's built-in encoding (alpha at 0x61, ...).
const std::array<TBytes, 256>& SymbolEncodingNames();

/// Ascent and descent (thousandths) of the standard font row 1 to 14.
double StandardFontAscent(int index);
double StandardFontDescent(int index);
/// The substitute family name of row 1 to 14 ("Arial,Bold", "CourierNew", "Symbol", ...).
std::string_view StandardFontSubstitute(int index);

/// The published width of `glyphName` in standard font row 1 to 13 (the twelve Latin fonts,
/// then Symbol); -1 when the font has no such glyph.
int32_t StandardGlyphWidth(int index, std::string_view glyphName);

/// HeiseiKakuGo-W5 widths of CIDs that are not full-width (1000); 0 for the others.
int32_t HeiseiKakuGoWidth(uint32_t cid);
/// Calls `visit(cid, width)` for every CID with a HeiseiKakuGo-W5 width entry.
template <class F> void ForEachHeiseiKakuGoWidth(F visit)
{
    for (uint32_t cid = 1; cid <= 632; ++cid)
        if (const int32_t w = HeiseiKakuGoWidth(cid); w != 0)
            visit(cid, w);
}

} // namespace lumora
