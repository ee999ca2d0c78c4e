#pragma once

// Test data written as bits: "1011 0001 1" and the like.

#include <cstdint>
#include <string>

namespace lumora::test {

/// Packs '0'/'1' characters (others ignored) into bytes, first bit in the high bit, the last
/// byte zero-padded.
inline std::string PackBitText(const std::string& text)
{
    std::string out;
    int count = 0;
    uint8_t byte = 0;
    for (const char c : text) {
        if (c != '0' && c != '1')
            continue;
        byte = uint8_t(byte << 1 | (c == '1'));
        if (++count == 8) {
            out += char(byte);
            count = 0;
            byte = 0;
        }
    }
    if (count)
        out += char(byte << (8 - count));
    return out;
}

} // namespace lumora::test
