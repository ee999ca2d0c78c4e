#include "LumoraGlyphList.h"

#include <cstddef>

namespace lumora {

// Generated at build time from data/glyphlist.txt (see data/tools/make_glyphlist.py for the
// layout): 58 three-byte index entries for the first bytes 'A'..'z', then the entries grouped by
// first byte, each a length byte, the name and a two-byte code unit, all little-endian.
extern const unsigned char kGlyphListTable[];
extern const size_t kGlyphListTableSize;
extern const int kGlyphListNameCount;

namespace {

constexpr int kFirstLetter = 65;
constexpr int kLastLetter = 122;
constexpr size_t kIndexSize = size_t(kLastLetter - kFirstLetter + 1) * 3;

} // namespace

char16_t GlyphListLookup(std::string_view name)
{
    if (name.empty())
        return 0;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (first < kFirstLetter || first > kLastLetter)
        return 0;
    const unsigned char* table = kGlyphListTable;
    const size_t slot = size_t(first - kFirstLetter) * 3;
    size_t pos = size_t(table[slot]) | size_t(table[slot + 1]) << 8 | size_t(table[slot + 2]) << 16;
    if (pos == 0)
        return 0;
    pos -= 1; // positions are 1-based
    while (pos >= kIndexSize && pos < kGlyphListTableSize) {
        const size_t length = table[pos];
        if (length == 0 || pos + 1 + length + 2 > kGlyphListTableSize)
            return 0;
        const char* entry = reinterpret_cast<const char*>(table + pos + 1);
        if (static_cast<unsigned char>(entry[0]) != first)
            return 0; // left the group of this first byte
        if (std::string_view(entry, length) == name)
            return static_cast<char16_t>(table[pos + 1 + length] | table[pos + 2 + length] << 8);
        pos += 1 + length + 2;
    }
    return 0;
}

int GlyphListNameCount()
{
    return kGlyphListNameCount;
}

} // namespace lumora
