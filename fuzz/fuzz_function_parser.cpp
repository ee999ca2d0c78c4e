// PDF functions read from object text, and the Separation and DeviceN colour spaces that use them
// as tint transforms. The input is a list of objects separated by "endobj"; object n answers the
// reference "n 0 R" and object 1 is the function. An object with the keyword "stream" is a stream:
// its dictionary text comes first, its raw data after one end of line. Evaluation must either raise
// ELumoraError or give the declared number of finite outputs.

#include "LumoraColorManagement.h"
#include "LumoraError.h"
#include "LumoraFunctions.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace lumora;

namespace {

TPDFObject* MakeObject(TPDFStructure& pdf, std::string_view text)
{
    const size_t split = text.find("stream");
    if (split == std::string_view::npos)
        return pdf.ParseObject(text);
    std::string_view raw = text.substr(split + 6);
    if (raw.substr(0, 2) == "\r\n")
        raw.remove_prefix(2);
    else if (!raw.empty() && (raw[0] == '\n' || raw[0] == '\r'))
        raw.remove_prefix(1);
    auto* dict = AsKind<TPDFDictionary>(pdf.ParseObject(text.substr(0, split)));
    if (!dict)
        return pdf.NewNull();
    return pdf.NewStreamFromParts(dict, TBytes(raw));
}

void Probe(TPDFFunction& function)
{
    static const double kProbes[] = {-1, 0, 0.25, 0.5, 0.999, 1, 3};
    const size_t m = std::min<size_t>(static_cast<size_t>(function.InputCount()), 64);
    for (double x : kProbes) {
        std::vector<double> outputs;
        try {
            function.Evaluate(std::vector<double>(m, x), outputs);
        } catch (const ELumoraError&) {
            continue;
        }
        if (outputs.size() != static_cast<size_t>(function.OutputCount()))
            std::abort();
        for (double v : outputs)
            if (!std::isfinite(v))
                std::abort();
    }
}

void ProbeColorSpaces(TPDFStructure& pdf, const TPDFFunction& function)
{
    static const char* const kAlternates[] = {"/DeviceCMYK", "/DeviceRGB", "/DeviceGray",
                                              "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]",
                                              "[/ICCBased 2 0 R]"};
    TPDFSimpleColorManager manager;
    for (const char* alternate : kAlternates) {
        auto* separation = AsKind<TPDFArray>(
            pdf.ParseObject(std::string("[/Separation /S ") + alternate + " 1 0 R]"));
        TPDFSeparationColorSpace space(&manager);
        space.Load(separation, "/S");
        auto* names = AsKind<TPDFArray>(
            pdf.ParseObject(std::string("[/DeviceN [/A /B /C] ") + alternate + " 1 0 R]"));
        TPDFDeviceNColorSpace deviceN(&manager);
        deviceN.Load(names, "/N");
        const size_t m = std::min<size_t>(static_cast<size_t>(function.InputCount()), 64);
        for (double tint : {0.0, 0.5, 1.0}) {
            try {
                space.TintToColor(tint);
            } catch (const ELumoraError&) {
            }
            try {
                deviceN.ComponentsToColor(std::vector<double>(m, tint));
            } catch (const ELumoraError&) {
            }
            if ((space.ResultColor() | deviceN.ResultColor()) >> 24)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TPDFStructure pdf;
    std::vector<TPDFObject*> objects;
    for (size_t start = 0; start <= input.size() && objects.size() < 64;) {
        const size_t end = std::min(input.find("endobj", start), input.size());
        objects.push_back(MakeObject(pdf, input.substr(start, end - start)));
        start = end + 6;
    }
    pdf.OnResolveReference = [&objects](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
        return number >= 1 && static_cast<size_t>(number) <= objects.size() ? objects[number - 1]
                                                                            : nullptr;
    };
    auto function = CreateFunction(objects.front());
    if (!function)
        return 0;
    Probe(*function);
    ProbeColorSpaces(pdf, *function);
    return 0;
}
