// Whole-file loading: header, cross-reference chain, object table, every object parsed and
// every stream decoded, as opening and then using a document does.

#include "LumoraDocument.h"

#include <cstddef>
#include <cstdint>

namespace {

// Larger inputs only slow the fuzzer down; the interesting structure fits well below this.
constexpr size_t kMaxInput = size_t(1) << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    lumora::TPDFDocument doc;
    if (!doc.LoadFromBytes(lumora::TBytes(reinterpret_cast<const char*>(data), size)))
        return 0;
    for (int i = 0; i < doc.ObjectCount(); ++i) {
        lumora::TPDFObject* value = doc.LoadObject(*doc.ObjectAt(i));
        if (const auto* stream = lumora::AsKind<lumora::TPDFStream>(value))
            (void)stream->GetDecodedData();
    }
    doc.GetCatalog();
    return 0;
}
