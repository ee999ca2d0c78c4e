// CMap parsing, lookups over the parsed map and the predefined string splitting. The first
// input byte picks the predefined encoding; the rest is both the CMap text and the shown bytes.

#include "LumoraCMap.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (size_t(1) << 16))
        return 0;
    static const char* const kEncodings[] = {"Identity-H", "90ms-RKSJ-H", "90msp-RKSJ-H",
                                             "Identity-V"};
    const char* encoding = kEncodings[data[0] & 3];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const lumora::TPDFParsedCMap parsed = lumora::ParseCMap(text);
    size_t lookups = 0;
    for (const lumora::TPDFCMapEntry& entry : parsed.Map) {
        lumora::LookupUnicode(parsed.Map, entry.FirstCode);
        lumora::LookupUnicode(parsed.Map, entry.LastCode);
        if (++lookups > 256)
            break;
    }
    const lumora::TPDFEncodingCMap embedded = lumora::ParseEncodingCMap(text);
    const std::vector<lumora::TPDFSplitCode> split = lumora::SplitByCodeSpace(embedded, text);
    for (size_t i = 0; i < split.size() && i < 256; ++i)
        lumora::EncodingCodeToCid(embedded, split[i]);
    std::vector<uint16_t> codes;
    lumora::PredefinedSplitCodes(encoding, text, codes);
    for (size_t i = 0; i < codes.size() && i < 256; ++i)
        lumora::PredefinedToUnicode(encoding, (data[0] & 4) ? "Adobe-Japan1-6" : "Adobe-Identity-0",
                                    codes[i]);
    return 0;
}
