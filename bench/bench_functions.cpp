// PDF function evaluation: a realistic type 4 tint transform (two inks to CMYK with clamping, as
// design tools write them), the same through a DeviceN space's cache, and type 0 lookups in a
// one-input 8-bit table and a three-input 16-bit table.

#include "LumoraColorManagement.h"
#include "LumoraFunctions.h"
#include "LumoraStructure.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

using namespace lumora;

namespace {

const char* const kTwoInksToCmyk = "{ 1 index 0.9 mul 1 index 0.1 mul add dup 1 gt { pop 1 } if "
                                   "2 index 0.2 mul 2 index 0.8 mul add dup 1 gt { pop 1 } if "
                                   "3 index 0.05 mul 3 index 0.6 mul add "
                                   "4 index 0.3 mul 4 index 0.0 mul add "
                                   "6 -2 roll pop pop }";

void BM_Type4TintTransform(benchmark::State& state)
{
    auto function = TPDFType4Function::FromProgram(kTwoInksToCmyk, 2, 4);
    std::vector<double> inputs(2), outputs;
    double t = 0;
    for (auto _ : state) {
        t += 0.0137;
        if (t > 1)
            t -= 1;
        inputs[0] = t;
        inputs[1] = 1 - t;
        function->Evaluate(inputs, outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Type4TintTransform);

/// A DeviceN space over the same program, fed image-like samples (byte values / 255).
void BM_DeviceNCachedSamples(benchmark::State& state)
{
    TPDFStructure pdf;
    auto* dict = AsKind<TPDFDictionary>(
        pdf.ParseObject("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>"));
    auto* program = pdf.NewStreamFromParts(dict, kTwoInksToCmyk);
    auto* array = pdf.NewArray();
    array->Add(pdf.NewName("DeviceN"));
    array->Add(pdf.ParseObject("[/Spot1 /Spot2]"));
    array->Add(pdf.NewName("DeviceCMYK"));
    array->Add(program);
    TPDFSimpleColorManager manager;
    TPDFDeviceNColorSpace space(&manager);
    space.Load(array, "/CS0");
    TPDFDeviceNColor components(2);
    unsigned i = 0;
    for (auto _ : state) {
        components[0] = (i * 7 % 256) / 255.0;
        components[1] = (i * 13 % 16) / 255.0;
        ++i;
        benchmark::DoNotOptimize(space.ComponentsToColor(components));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceNCachedSamples);

std::unique_ptr<TPDFFunction> SampledFunction(TPDFStructure& pdf, const std::string& dictionary,
                                              size_t bytes)
{
    TBytes data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>(i * 31 + 7);
    auto* dict = AsKind<TPDFDictionary>(pdf.ParseObject(dictionary));
    return CreateFunction(pdf.NewStreamFromParts(dict, data));
}

void BM_Type0Lookup1In4Out8Bit(benchmark::State& state)
{
    TPDFStructure pdf;
    auto function = SampledFunction(pdf,
                                    "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] "
                                    "/Size [256] /BitsPerSample 8 >>",
                                    256 * 4);
    std::vector<double> inputs(1), outputs;
    double t = 0;
    for (auto _ : state) {
        t += 0.0137;
        if (t > 1)
            t -= 1;
        inputs[0] = t;
        function->Evaluate(inputs, outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Type0Lookup1In4Out8Bit);

void BM_Type0Lookup3In3Out16Bit(benchmark::State& state)
{
    TPDFStructure pdf;
    auto function = SampledFunction(pdf,
                                    "<< /FunctionType 0 /Domain [0 1 0 1 0 1] "
                                    "/Range [0 1 0 1 0 1] /Size [17 17 17] /BitsPerSample 16 >>",
                                    17 * 17 * 17 * 3 * 2);
    std::vector<double> inputs(3), outputs;
    double t = 0;
    for (auto _ : state) {
        t += 0.0137;
        if (t > 1)
            t -= 1;
        inputs[0] = t;
        inputs[1] = 1 - t;
        inputs[2] = t * 0.5;
        function->Evaluate(inputs, outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Type0Lookup3In3Out16Bit);

} // namespace
