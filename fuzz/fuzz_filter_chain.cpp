// The filter chain of a stream: the input up to the first "stream" keyword is the stream
// dictionary's text, the rest (after one end of line) its raw data. References 1 to 3 resolve
// to a filter name, a parameter dictionary and a number.

#include "LumoraFilters.h"
#include "LumoraStructure.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("stream");
    if (split == std::string_view::npos)
        return 0;
    std::string_view raw = input.substr(split + 6);
    if (raw.substr(0, 2) == "\r\n")
        raw.remove_prefix(2);
    else if (!raw.empty() && (raw[0] == '\n' || raw[0] == '\r'))
        raw.remove_prefix(1);

    lumora::TPDFStructure pdf;
    lumora::TPDFObject* targets[] = {
        pdf.NewName("FlateDecode"),
        pdf.ParseObject("<< /Predictor 12 /Columns 4 /Colors 1 >>"),
        pdf.NewNumeric(12),
    };
    pdf.OnResolveReference = [&targets](lumora::TPDFIndRef*, int32_t number,
                                        int32_t) -> lumora::TPDFObject* {
        return number >= 1 && number <= 3 ? targets[number - 1] : nullptr;
    };
    auto* dict = lumora::AsKind<lumora::TPDFDictionary>(pdf.ParseObject(input.substr(0, split)));
    if (!dict)
        return 0;
    const lumora::TPDFStream* stream = pdf.NewStreamFromParts(dict, lumora::TBytes(raw));
    stream->GetDecodedData();
    return 0;
}
