// FlateDecode on arbitrary bytes; whatever decodes must survive a FlateEncode round trip.

#include "LumoraFlate.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const lumora::TBytes decoded = lumora::FlateDecode(input);
    if (!decoded.empty() && decoded.size() <= (size_t(1) << 20) &&
        lumora::FlateDecode(lumora::FlateEncode(decoded)) != decoded)
        __builtin_trap();
    return 0;
}
