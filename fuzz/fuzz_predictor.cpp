// ApplyPredictor; the first six input bytes give the parameters, small values mostly, with the
// odd extreme (zero, negative, huge) so that row arithmetic is exercised at its edges.

#include "LumoraFlate.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

int Pick(uint8_t selector, const int* values, int count)
{
    return values[selector % count];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    static const int kPredictors[] = {1, 2, 3, 9, 10, 11, 12, 13, 14, 15, 0, -1, INT_MAX};
    static const int kColors[] = {1, 2, 3, 4, 1, 3, 0, -1, 255, INT_MAX};
    static const int kBits[] = {8, 1, 2, 4, 16, 8, 3, 32, 0, -8, INT_MAX};
    lumora::TPredictorParams p;
    p.Predictor = Pick(data[0], kPredictors, sizeof kPredictors / sizeof *kPredictors);
    p.Colors = Pick(data[1], kColors, sizeof kColors / sizeof *kColors);
    p.BitsPerComponent = Pick(data[2], kBits, sizeof kBits / sizeof *kBits);
    p.Columns = int(int16_t(data[3] | (data[4] << 8)));
    if (data[5] & 2)
        p.Columns = INT_MAX - data[3];
    const std::string_view rows(reinterpret_cast<const char*>(data) + 6, size - 6);
    const lumora::TBytes out = lumora::ApplyPredictor(rows, p, data[5] & 1);
    if (out.size() > rows.size())
        __builtin_trap();
    return 0;
}
