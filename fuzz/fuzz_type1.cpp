// Type 1 font programs. Byte 0 picks the form of the rest:
//   0: a whole program (PFA with binary or hexadecimal eexec part, or PFB);
//   1: the plain private part, which is encrypted behind a fixed cleartext part here, so the
//      fuzzer works on the dictionary text and the charstrings directly;
//   2: charstrings without encryption (lenIV -1), separated by the bytes "|S|": the first is
//      glyph "A", the next "acute" (seac parts), the rest are Subrs.
// Every glyph is built; each must end (bounded work) and keep its outline within the bounds.

#include "LumoraFontLimits.h"
#include "LumoraType1.h"
#include "LumoraType1Charstring.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char kCleartext[] = "%!PS-AdobeFont-1.0: Fuzz\n/FontMatrix [0.001 0 0 0.001 0 0] def\n"
                          "/Encoding StandardEncoding def\ncurrentfile eexec\n";

std::string Encrypt(std::string_view plain, uint16_t key)
{
    std::string out(4, '\0');
    out += plain;
    uint16_t r = key;
    for (char& ch : out) {
        const auto c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
        ch = static_cast<char>(c);
    }
    return out;
}

std::string FromCharstrings(std::string_view rest)
{
    std::vector<std::string_view> pieces;
    for (size_t at = 0; pieces.size() < 64;) {
        const size_t next = rest.find("|S|", at);
        pieces.push_back(rest.substr(at, next == std::string_view::npos ? rest.npos : next - at));
        if (next == std::string_view::npos)
            break;
        at = next + 3;
    }
    std::string p = "/Private 8 dict dup begin /lenIV -1 def\n/Subrs 64 array\n";
    for (size_t i = 2; i < pieces.size(); ++i)
        p += "dup " + std::to_string(i - 2) + " " + std::to_string(pieces[i].size()) + " RD " +
             std::string(pieces[i]) + " NP\n";
    p += "ND\n/CharStrings 3 dict dup begin\n";
    const char* names[] = {"A", "acute"};
    for (size_t i = 0; i < pieces.size() && i < 2; ++i)
        p += std::string("/") + names[i] + " " + std::to_string(pieces[i].size()) + " RD " +
             std::string(pieces[i]) + " ND\n";
    // Aacute: seac of the two
    p += "/Aacute 9 RD \x8b\x8b\x8b\xcc\xf7\x56\x0c\x06\x0e ND\nend end\n";
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 200000)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string program;
    switch (data[0] % 3) {
    case 0:
        program = std::string(rest);
        break;
    case 1:
        program = kCleartext + Encrypt(rest, lumora::kEexecKey);
        break;
    default:
        program = kCleartext + Encrypt(FromCharstrings(rest), lumora::kEexecKey);
        break;
    }
    lumora::TType1Font font;
    font.Load({reinterpret_cast<const uint8_t*>(program.data()), program.size()});
    size_t built = 0;
    for (const std::string& name : font.GlyphNames()) {
        if (++built > 512)
            break;
        lumora::TGlyphOutline outline;
        font.BuildGlyph(name, outline);
        // Two components (seac) of at most the bound each, plus closing commands.
        if (outline.Commands().size() > 3 * (2 * lumora::kMaxCharstringPathSegments + 2))
            std::abort();
    }
    return 0;
}
