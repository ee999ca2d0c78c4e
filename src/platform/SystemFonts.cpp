#include "SystemFonts.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace lumora {
namespace {

// fontconfig's configuration is shared by the process; calls into it are kept one at a time.
std::mutex& FontconfigLock()
{
    static std::mutex lock;
    return lock;
}

struct TPatternFree
{
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct TObjectSetFree
{
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct TFontSetFree
{
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using TPattern = std::unique_ptr<FcPattern, TPatternFree>;

std::string WithoutBlanks(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out.push_back(c);
    return out;
}

std::vector<std::string> EnumerateFamilies()
{
    std::vector<std::string> families;
    std::lock_guard<std::mutex> guard(FontconfigLock());
    TPattern pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, TObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    if (!pattern || !objects)
        return families;
    std::unique_ptr<FcFontSet, TFontSetFree> set(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!set)
        return families;
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* name = nullptr;
        for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &name) == FcResultMatch;
             ++k)
            families.emplace_back(reinterpret_cast<const char*>(name));
    }
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

bool IsInstalled(std::string_view family)
{
    const std::vector<std::string>& families = InstalledFontFamilies();
    return std::binary_search(families.begin(), families.end(), family);
}

bool ReadFile(const std::string& name, std::string& data)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxSystemFontFileSize)
        return false;
    in.seekg(0);
    data.resize(static_cast<size_t>(size));
    return static_cast<bool>(in.read(data.data(), size));
}

} // namespace

const std::vector<std::string>& InstalledFontFamilies()
{
    static const std::vector<std::string> families = EnumerateFamilies();
    return families;
}

std::string SubstituteFontFamily(std::string_view family)
{
    struct TSubstitute
    {
        std::string_view Name;
        std::string_view Families[2];
    };
    static const TSubstitute kSubstitutes[] = {
        {"Arial", {"Liberation Sans", "Nimbus Sans"}},
        {"Helvetica", {"Liberation Sans", "Nimbus Sans"}},
        {"TimesNewRoman", {"Liberation Serif", "Nimbus Roman"}},
        {"Times", {"Liberation Serif", "Nimbus Roman"}},
        {"CourierNew", {"Liberation Mono", "Nimbus Mono PS"}},
        {"Courier", {"Liberation Mono", "Nimbus Mono PS"}},
        {"Symbol", {"Standard Symbols PS", {}}},
        {"ZapfDingbats", {"D050000L", {}}},
        {"MSUIGothic", {"IPAGothic", "IPAPGothic"}},
    };
    const std::string key = WithoutBlanks(family);
    for (const TSubstitute& s : kSubstitutes) {
        if (s.Name != key)
            continue;
        for (std::string_view candidate : s.Families)
            if (!candidate.empty() && IsInstalled(candidate))
                return std::string(candidate);
    }
    return {};
}

namespace {

// Asks fontconfig for the font and reads its file.
bool FindAndReadFont(std::string_view family, bool bold, bool italic, TSystemFontData& font);

// The font files read so far, by family and style, for the life of the process: every render
// thread and every page asks for the same few fonts, and a lookup plus a file read costs more
// than rendering a page of text. A failed lookup is kept too (as null).
class TSystemFontCache
{
  public:
    bool Load(std::string_view family, bool bold, bool italic, TSystemFontData& font)
    {
        const std::string key = std::string(family) + (bold ? "|B" : "|-") + (italic ? "I" : "-");
        std::shared_ptr<const TSystemFontData> found;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const auto at = m_fonts.find(key);
            if (at != m_fonts.end()) {
                found = at->second;
            } else {
                auto loaded = std::make_shared<TSystemFontData>();
                if (FindAndReadFont(family, bold, italic, *loaded))
                    found = std::move(loaded);
                // The lock is held over the read: two threads asking for one font read it once.
                m_fonts.emplace(key, found);
            }
        }
        if (!found)
            return false;
        font = *found;
        return true;
    }

  private:
    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<const TSystemFontData>> m_fonts;
};

} // namespace

bool LoadSystemFont(std::string_view family, bool bold, bool italic, TSystemFontData& font)
{
    static TSystemFontCache cache;
    return cache.Load(family, bold, italic, font);
}

namespace {

bool FindAndReadFont(std::string_view family, bool bold, bool italic, TSystemFontData& font)
{
    std::string name(family);
    if (!IsInstalled(name)) {
        std::string substitute = SubstituteFontFamily(name);
        if (!substitute.empty())
            name = std::move(substitute);
    }
    std::string file;
    int index = 0;
    {
        std::lock_guard<std::mutex> guard(FontconfigLock());
        TPattern pattern(FcPatternCreate());
        if (!pattern)
            return false;
        FcPatternAddString(pattern.get(), FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        TPattern match(FcFontMatch(nullptr, pattern.get(), &result));
        if (!match)
            return false;
        FcChar8* path = nullptr;
        if (FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch || !path)
            return false;
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
    }
    std::string data;
    if (!ReadFile(file, data))
        return false;
    font.Data = std::move(data);
    // The low 16 bits are the face; the high bits name a variable font instance.
    font.FaceIndex = static_cast<uint32_t>(index) & 0xFFFF;
    font.FileName = std::move(file);
    return true;
}

} // namespace

} // namespace lumora
