#include "LumoraLatinCharset.h"

#include <algorithm>

namespace lumora {

// Generated at build time from data/latin_charset.tsv (data/tools/make_latin_charset.py), sorted
// by the bytes of the name.
extern const TLatinGlyph kLatinCharsetTable[kLatinCharsetSize];

std::span<const TLatinGlyph> LatinCharset()
{
    return {kLatinCharsetTable, kLatinCharsetSize};
}

const TLatinGlyph* LatinCharsetLookup(std::string_view name)
{
    const std::span<const TLatinGlyph> table = LatinCharset();
    const auto it = std::lower_bound(
        table.begin(), table.end(), name,
        [](const TLatinGlyph& glyph, std::string_view key) { return glyph.Name < key; });
    if (it == table.end() || it->Name != name)
        return nullptr;
    return &*it;
}

} // namespace lumora
