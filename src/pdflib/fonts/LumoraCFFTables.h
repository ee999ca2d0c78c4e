#pragma once

// Tables shared by the Type 1 and CFF readers: the standard strings of the Compact Font Format,
// Adobe's StandardEncoding (Type 1 seac and CFF endchar name their parts through it) and the
// predefined Expert charsets and encoding.

#include <cstdint>
#include <span>
#include <string_view>

namespace lumora {

/// Number of predefined CFF strings; string identifiers from this value on index the font's
/// own String INDEX.
inline constexpr int32_t kCffStandardStringCount = 391;

/// The standard string of a SID (0 to 390), or empty text.
std::string_view CffStandardString(int32_t sid);

/// The CFF standard string identifier of a StandardEncoding code, 0 when the code names none.
int32_t StandardEncodingSid(int32_t code);

/// The StandardEncoding glyph name of a code, or empty text when the code names none.
std::string_view StandardEncodingName(int32_t code);

/// The SIDs of the predefined Expert charset (charset offset 1), glyph 0 first.
std::span<const uint16_t> CffExpertCharset();

/// The SIDs of the predefined ExpertSubset charset (charset offset 2), glyph 0 first.
std::span<const uint16_t> CffExpertSubsetCharset();

/// The SID that the predefined Expert encoding gives a code, 0 when the code names none.
int32_t ExpertEncodingSid(int32_t code);

} // namespace lumora
