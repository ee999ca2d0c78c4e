// The library's one-time initialisation: the tables every TLumora and every thread share,
// built once and read-only afterwards.

#include "Lumora.h"
#include "LumoraLatinCharset.h"
#include "LumoraStringList.h"

#include <mutex>

namespace lumora {

namespace {

TLumoraCaseSensitiveStringList& LatinNameList()
{
    static TLumoraCaseSensitiveStringList list;
    return list;
}

std::once_flag& InitializeOnce()
{
    static std::once_flag flag;
    return flag;
}

// The glyph names of the standard Latin text fonts, for name lookups by the fonts. Each item
// carries its character record.
void BuildLatinNameList()
{
    TLumoraCaseSensitiveStringList& list = LatinNameList();
    list.Clear();
    list.SetSorted(true);
    list.SetDuplicates(TLumoraDuplicates::Ignore);
    for (const TLatinGlyph& glyph : LatinCharset())
        list.AddObject(glyph.Name, const_cast<TLatinGlyph*>(&glyph));
}

} // namespace

void InitializeLumoraLibrary()
{
    std::call_once(InitializeOnce(), [] {
        BuildLatinNameList();
        // The font-family caches start empty and are filled by rendering on first use. The
        // glyph list (GlyphListLookup) and the PDFDocEncoding table (kPDFDocEncoding) are
        // compiled into the library and need no loading.
    });
}

const TLumoraCaseSensitiveStringList& StandardLatinGlyphNames()
{
    InitializeLumoraLibrary();
    return LatinNameList();
}

} // namespace lumora
