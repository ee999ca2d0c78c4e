/*
 * Checks GlyphListLookup against hand-picked names, then against every entry read from
 * data/glyphlist.txt, and checks that GlyphListNameCount equals the number of entries read from
 * that file.
 */
#include "LumoraGlyphList.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace lumora {
namespace {

TEST(GlyphList, KnownNames)
{
    struct Case
    {
        const char* name;
        char16_t code;
    };
    // Names not in the list, such as "", ".notdef", "uni0041" or the suffixed "Aacute.sc", expect
    // 0, so only exact list names map to a code.
    const Case cases[] = {
        {"A", 0x0041},     {"AE", 0x00C6},         {"zero", 0x0030},
        {"Euro", 0x20AC},  {"bullet", 0x2022},     {"fi", 0xFB01},
        {"space", 0x0020}, {"zukatakana", 0x30BA}, {"dalethatafpatah", 0x05D3},
        {"", 0},           {".notdef", 0},         {"uni0041", 0},
        {"Aacute.sc", 0},  {"a", 0x0061},          {"zzzz", 0},
        {"~tilde", 0},     {"Zcaron", 0x017D},     {"afii10017", 0x0410},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlyphListLookup(c.name), c.code) << c.name;
}

// Every name of the published list must be found with its first code point, whatever its
// position inside its first-letter group.
TEST(GlyphList, EveryPublishedNameIsFound)
{
    std::ifstream in(std::string(LUMORA_SOURCE_DIR) + "/data/glyphlist.txt");
    ASSERT_TRUE(in) << "data/glyphlist.txt missing";
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t semi = line.find(';');
        ASSERT_NE(semi, std::string::npos) << line;
        const std::string name = line.substr(0, semi);
        // Only the four hex digits right after the semicolon are read, so an entry listing several
        // code points is checked against its first one.
        const char16_t code =
            static_cast<char16_t>(std::stoul(line.substr(semi + 1, 4), nullptr, 16));
        EXPECT_EQ(GlyphListLookup(name), code) << name;
        ++count;
    }
    // Counts only lines that are neither empty nor '#' comments.
    EXPECT_EQ(count, 4281);
    EXPECT_EQ(GlyphListNameCount(), 4281);
}

} // namespace
} // namespace lumora
