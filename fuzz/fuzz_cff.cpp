// CFF and OpenType-CFF font programs. Byte 0 picks the form of the rest:
//   0: a whole program (bare CFF, or an OpenType font with a "CFF " table);
//   1: Type 2 charstrings separated by the bytes "|S|", wrapped here into a CFF font: the first
//      is glyph "A", the next "acute" (endchar seac parts), then alternately local and global
//      subroutines; byte 1 picks a CID-keyed font (bit 0).
// Every glyph is built; each must end (bounded work) and keep its outline within the bounds.

#include "LumoraCFF.h"
#include "LumoraFontLimits.h"
#include "Type1CffBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string FromCharstrings(std::string_view rest, bool cidKeyed)
{
    lumora::test::TCffBuilder builder;
    builder.CidKeyed = cidKeyed;
    builder.Glyphs.push_back({".notdef", 0, std::string(1, '\x0e')});
    const char* names[] = {"A", "acute"};
    size_t piece = 0;
    for (size_t at = 0; piece < 64; ++piece) {
        const size_t next = rest.find("|S|", at);
        const std::string bytes(
            rest.substr(at, next == std::string_view::npos ? rest.npos : next - at));
        if (piece < 2)
            builder.Glyphs.push_back({names[piece], static_cast<uint16_t>(piece + 1), bytes});
        else
            (piece % 2 ? builder.GlobalSubrs : builder.LocalSubrs).push_back(bytes);
        if (next == std::string_view::npos)
            break;
        at = next + 3;
    }
    return builder.Build();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 200000)
        return 0;
    std::string program;
    if (data[0] % 2 == 0)
        program.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    else
        program = FromCharstrings(
            std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2), data[1] & 1);
    lumora::TCFFFont font;
    font.Load({reinterpret_cast<const uint8_t*>(program.data()), program.size()});
    const int32_t glyphs = static_cast<int32_t>(std::min<size_t>(font.GlyphCount(), 512));
    for (int32_t i = 0; i < glyphs; ++i) {
        lumora::TGlyphOutline outline;
        font.BuildGlyph(i, outline);
        if (outline.Commands().size() > 3 * (2 * lumora::kMaxCharstringPathSegments + 2))
            std::abort();
        font.FindGlyph(font.GlyphName(i));
    }
    font.FindGlyph("GID:1");
    return 0;
}
