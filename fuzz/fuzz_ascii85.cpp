// ASCII85Decode on arbitrary text, and an encode/decode round trip of the same bytes.

#include "LumoraFilters.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const lumora::TBytes decoded = lumora::ASCII85Decode(input);
    // No character gives more than four bytes ("z"; five digits give four).
    if (decoded.size() > size * 4)
        __builtin_trap();
    if (lumora::ASCII85Decode(lumora::ASCII85Encode(input)) != input)
        __builtin_trap();
    return 0;
}
