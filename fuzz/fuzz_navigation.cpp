// The navigation of a fuzzed file: read its outline, named destinations and page labels, and
// copy pages with them kept into new documents that are written out, as a split does.

#include "Lumora.h"
#include "LumoraDocument.h"
#include "LumoraNavigation.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Larger inputs only slow the fuzzer down; the interesting structure fits well below this.
constexpr size_t kMaxInput = size_t(1) << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    lumora::TLumora lumora;
    if (lumora.LoadFromString(std::string(reinterpret_cast<const char*>(data), size)) != 1)
        return 0;
    lumora::TPDFDocument* source = lumora.SelectedDocument();
    const int32_t count = lumora.GetPageCount();
    (void)lumora.GetOutline();
    {
        lumora::TPDFNavigationIndex index(*source);
        for (int32_t page = 1; page <= count && page <= 50; ++page)
            (void)index.PageLabel(page);
    }
    lumora.SetKeepNavigation(true);
    for (const std::string& range :
         {std::string("1"), std::string("2-3"), "1-" + std::to_string(count)}) {
        if (lumora.ExtractPageRanges(range) != 1)
            continue;
        lumora::TPDFDocument* part = lumora.SelectedDocument();
        (void)lumora.SaveToString();
        (void)lumora.GetOutline();
        lumora.RemoveDocument(part);
        lumora.SelectDocument(source);
    }
    return 0;
}
