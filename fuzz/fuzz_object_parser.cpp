// Object parser: parse one object, write it, read the text back and write it again. The second
// text must equal the first (what the writer makes, the parser must read unchanged). The same
// bytes also go through the two content-stream token decoders and a copy across structures.

#include "LumoraStructure.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "object parser: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    if (size > kMaxInput)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    TPDFStructure structure;
    size_t consumed = 0;
    TPDFObject* object = structure.ParseObjectCounted(text, consumed);
    Check(object != nullptr, "no object");
    Check(consumed <= size, "consumed past the end");

    const TBytes first = object->SerializeText();
    TPDFStructure again;
    const TBytes second = again.ParseObject(first)->SerializeText();
    Check(first == second, "written text does not read back the same");

    if (auto* dictionary = AsKind<TPDFDictionary>(object)) {
        TPDFDictionary* copy = again.NewDictionary();
        copy->Assign(dictionary);
        Check(copy->SerializeText() == first, "copy across structures differs");
        dictionary->Release();
    } else {
        object->Release();
    }

    (void)TPDFStructure::UnescapeContentLiteral(text);
    (void)TPDFStructure::DecodeHexToken(text);
    return 0;
}
