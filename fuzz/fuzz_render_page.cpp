// Open a document and render every page: page setup, the content interpreter, forms,
// annotations, colour spaces and functions, fonts and images as far as they are wired in. Pages
// are rendered at a low resolution so the raster stays small; the fuzz build's lowered limits
// bound the rest.

#include "LumoraDocument.h"
#include "LumoraPageTree.h"
#include "LumoraRenderPage.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t kMaxInput = size_t(1) << 18;
constexpr int32_t kMaxPages = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    lumora::TPDFDocument doc;
    if (!doc.LoadFromBytes(lumora::TBytes(reinterpret_cast<const char*>(data), size)))
        return 0;
    lumora::TPDFPageTree& tree = doc.PageTree();
    const int32_t count = tree.PageCount() < kMaxPages ? tree.PageCount() : kMaxPages;
    for (int32_t page = 1; page <= count; ++page) {
        lumora::TPDFDictionary* dict = tree.PageDictionary(page);
        if (!dict)
            continue;
        lumora::TBytes message, output;
        try {
            // The first byte picks the format so that every writer is exercised now and then.
            const int32_t format = data[0] % 3 == 0 ? 0 : (data[0] % 3 == 1 ? 1 : 5);
            lumora::RenderPage(dict, format, message, output, lumora::TGDIPlusSettings{}, 75, 9);
        } catch (const std::exception&) {
            // Errors outside interpretation (writing) are reported to the caller.
        }
    }
    return 0;
}
