#pragma once

// The Adobe Glyph List, compiled into the library in a compact table: glyph names to the UTF-16
// code unit they stand for. Fonts use it to give glyphs of simple fonts their Unicode values.

#include <cstdint>
#include <string_view>

namespace lumora {

/// The UTF-16 code unit of a glyph name of the Adobe Glyph List, or 0 when the name is not in
/// the list (names whose first byte is not between 'A' and 'z' never are). Read-only data: safe
/// from any thread.
char16_t GlyphListLookup(std::string_view name);

/// Number of names in the compiled table.
int GlyphListNameCount();

} // namespace lumora
