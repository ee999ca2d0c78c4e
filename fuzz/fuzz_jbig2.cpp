// JBIG2 decoding with and without globals. Bytes 0-1: the length of the globals (big-endian,
// 0 for none, cut to what follows); then the globals, then the page's segment stream.

#include "LumoraJBIG2.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    if (size < 2 || size > (size_t(1) << 16))
        return 0;
    const size_t globalsLength = std::min<size_t>(size_t(data[0]) << 8 | data[1], size - 2);
    const std::span<const uint8_t> globals(data + 2, globalsLength);
    const std::span<const uint8_t> page(data + 2 + globalsLength, size - 2 - globalsLength);
    TLmrJBIG2Decoder decoder;
    if (decoder.DecodePage(page, globals)) {
        if (decoder.Width() <= 0 || decoder.Height() <= 0 ||
            decoder.Pixels().size() != size_t(decoder.Width()) * size_t(decoder.Height()))
            __builtin_trap();
        std::vector<uint8_t> row;
        if (decoder.ReadRow(decoder.Height(), row) || row.size() != size_t(decoder.Width()))
            __builtin_trap();
    }
    return 0;
}
