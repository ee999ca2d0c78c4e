// The page tree of a fuzzed file: load it, walk every page through the lookups, select each
// page (which rewrites its contents), ask for sizes and resources, and copy all pages into a
// new document that is written out, as a split does.

#include "LumoraDocument.h"
#include "LumoraError.h"
#include "LumoraPageTree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Larger inputs only slow the fuzzer down; the interesting structure fits well below this.
constexpr size_t kMaxInput = size_t(1) << 20;
// A lying /Count is bounded by the object count, which a large input can still make big.
constexpr int32_t kMaxPagesVisited = 2000;

} // namespace

namespace {

void Exercise(lumora::TPDFDocument& source)
{
    lumora::TPDFPageTree& tree = source.PageTree();
    const int32_t count = std::min(tree.PageCount(), kMaxPagesVisited);
    for (int32_t i = 1; i <= count; ++i) {
        if (lumora::TPDFIndRef* ref = tree.PageReference(i))
            (void)tree.PageIndexOf(*ref);
        tree.SelectPage(i);
        (void)tree.PageWidth();
        (void)tree.PageResources();
    }
    lumora::TPDFDocument target;
    if (!target.CreateBlank())
        return;
    if (target.CopyPagesFrom(source, "1-" + std::to_string(count))) {
        lumora::TPDFPageTree& copied = target.PageTree();
        for (int32_t i = 1; i <= copied.PageCount(); ++i) {
            copied.SelectPage(i);
            copied.CompressContents();
        }
        (void)target.SaveToBytes();
    }
    if (tree.PageCount() > 1)
        tree.DeletePages(1, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    lumora::TPDFDocument source;
    if (!source.LoadFromBytes(lumora::TBytes(reinterpret_cast<const char*>(data), size)))
        return 0;
    try {
        Exercise(source);
    } catch (const lumora::ELumoraError&) {
        // The library's own error for what cannot be done (no object number left for a new
        // object, a value too deep to write): an answer, not a crash.
    }
    return 0;
}
