// The PostScript calculator (type 4 functions). Byte 0 gives the input count (low three bits)
// and the output count (next three bits); then two bytes per input (a signed 16-bit value in
// 64ths); the rest is the program text. Every evaluation must either raise ELumoraError or give
// exactly the declared number of finite outputs, the same on a second run.

#include "LumoraError.h"
#include "LumoraFunctions.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int inputCount = data[0] & 7;
    const int outputCount = (data[0] >> 3) & 7;
    size_t pos = 1;
    std::vector<double> inputs;
    for (int i = 0; i < inputCount; ++i) {
        int16_t raw = 0;
        if (pos + 2 <= size) {
            raw = static_cast<int16_t>((data[pos] << 8) | data[pos + 1]);
            pos += 2;
        }
        inputs.push_back(raw / 64.0);
    }
    const std::string_view program(reinterpret_cast<const char*>(data) + pos, size - pos);
    auto function = lumora::TPDFType4Function::FromProgram(program, inputCount, outputCount);

    std::vector<double> first;
    std::vector<double> second;
    bool raised = false;
    try {
        function->Evaluate(inputs, first);
    } catch (const lumora::ELumoraError&) {
        raised = true;
    }
    if (raised)
        return 0;
    function->Evaluate(inputs, second);
    if (first.size() != static_cast<size_t>(outputCount) || first != second)
        std::abort();
    for (double v : first)
        if (!std::isfinite(v))
            std::abort();
    return 0;
}
