// LZWDecode; the first input byte chooses early change and the predictor that follows.

#include "LumoraLZW.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    lumora::TPredictorParams p;
    p.EarlyChange = data[0] & 1;
    static const int kPredictors[] = {1, 2, 12, 5};
    p.Predictor = kPredictors[(data[0] >> 1) & 3];
    p.Colors = 1 + ((data[0] >> 3) & 3);
    p.BitsPerComponent = (data[0] & 0x20) ? 16 : 8;
    p.Columns = data[1];
    lumora::LZWDecode(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2), p);
    return 0;
}
