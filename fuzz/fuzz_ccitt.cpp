// CCITT fax decoding. Bytes 0-1: columns (1..4096), byte 2: rows (1..256), byte 3: bit 0-1 the
// mode (K < 0, K = 0, K > 0), bit 2 EncodedByteAlign, bit 3 least-significant-bit-first order,
// bits 4-7 DamagedRowsBeforeError. The rest is the coded data.

#include "LumoraCCITT.h"

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    if (size < 4 || size > (size_t(1) << 16))
        return 0;
    const int32_t columns = 1 + ((data[0] << 8 | data[1]) & 0x0FFF);
    const int32_t rows = 1 + data[2];
    const int mode = data[3] & 3;
    TLmrCCITTDecoder decoder(columns, false, (data[3] & 4) != 0, (data[3] & 8) ? 2 : 1, rows);
    decoder.SetDamagedRowsBeforeError(data[3] >> 4);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);
    std::vector<uint8_t> out;
    if (mode == 0)
        decoder.DecodeGroup4(out, bytes);
    else if (mode == 1)
        decoder.DecodeGroup3OneD(out, bytes);
    else
        decoder.DecodeGroup3TwoD(out, bytes);
    if (out.size() != size_t(rows) * ((size_t(columns) + 7) / 8) || decoder.RowsDecoded() > rows)
        __builtin_trap();
    return 0;
}
