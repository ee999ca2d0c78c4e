#include "LumoraError.h"
#include "LumoraFunctions.h"
#include "LumoraRenderLimits.h"
#include "LumoraStructure.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace lumora;
using namespace std::string_literals;

namespace {

/// A structure to build function objects in, with `n 0 R` resolving to registered objects.
class FunctionsFixture : public ::testing::Test
{
  protected:
    FunctionsFixture()
    {
        m_structure.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
            const auto it = m_objects.find(number);
            return it == m_objects.end() ? nullptr : it->second;
        };
    }

    TPDFObject* Parse(const std::string& text) { return m_structure.ParseObject(text); }

    /// A stream function: `dictionary` text over `data` stored unfiltered.
    TPDFStream* Stream(const std::string& dictionary, const TBytes& data)
    {
        auto* dict = AsKind<TPDFDictionary>(Parse(dictionary));
        EXPECT_NE(dict, nullptr);
        return m_structure.NewStreamFromParts(dict, data);
    }

    void Register(int32_t number, TPDFObject* object) { m_objects[number] = object; }

    std::unique_ptr<TPDFFunction> Make(const std::string& text)
    {
        return CreateFunction(Parse(text));
    }

    static std::vector<double> Run(TPDFFunction& function, std::vector<double> inputs)
    {
        std::vector<double> outputs;
        function.Evaluate(inputs, outputs);
        return outputs;
    }

    TPDFStructure m_structure;
    std::map<int32_t, TPDFObject*> m_objects;
};

/// Samples packed most significant bit first, `bits` bits each.
TBytes PackSamples(const std::vector<uint64_t>& samples, int bits)
{
    TBytes out;
    uint64_t acc = 0;
    int filled = 0;
    for (uint64_t sample : samples) {
        for (int b = bits - 1; b >= 0; --b) {
            acc = (acc << 1) | ((sample >> b) & 1);
            if (++filled == 8) {
                out.push_back(static_cast<char>(acc));
                acc = 0;
                filled = 0;
            }
        }
    }
    if (filled > 0)
        out.push_back(static_cast<char>(acc << (8 - filled)));
    return out;
}

std::vector<double> RunProgram(const std::string& program, std::vector<double> inputs, int outputs)
{
    auto function =
        TPDFType4Function::FromProgram(program, static_cast<int32_t>(inputs.size()), outputs);
    std::vector<double> result;
    function->Evaluate(inputs, result);
    return result;
}

} // namespace

// --- Creation ---

TEST_F(FunctionsFixture, CreateFunctionSelectsKindByType)
{
    struct Case
    {
        const char* text;
        bool made;
    };
    const Case cases[] = {
        {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", true},
        {"<< /FunctionType 2.4 /Domain [0 1] /N 1 >>", true}, // rounded
        {"<< /FunctionType 3 /Domain [0 1] /Functions [] >>", true},
        {"<< /FunctionType 0 /Domain [0 1] >>", true},
        {"<< /FunctionType 4 /Domain [0 1] >>", true},
        {"<< /FunctionType 1 /Domain [0 1] >>", false},
        {"<< /FunctionType /Two /Domain [0 1] >>", false},
        {"<< /Domain [0 1] >>", false},
        {"[ /FunctionType 2 ]", false},
        {"42", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Make(c.text) != nullptr, c.made) << c.text;
    EXPECT_EQ(CreateFunction(nullptr), nullptr);
}

TEST_F(FunctionsFixture, DomainAndRangeGiveCountsAndNonNumbersReadAsZero)
{
    auto f = Make("<< /FunctionType 2 /Domain [0 (x) 2 3] /Range [0 1 0 1 0 1] /N 1 >>");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->InputCount(), 2);
    EXPECT_EQ(f->OutputCount(), 3);
    EXPECT_EQ(f->Domain(), (std::vector<double>{0, 0, 2, 3}));
}

TEST_F(FunctionsFixture, ReferencedFunctionAndEntriesResolve)
{
    Register(5, Parse("[0 1]"));
    Register(6, Parse("<< /FunctionType 2 /Domain 5 0 R /C0 [0] /C1 [10] /N 1 >>"));
    auto f = CreateFunction(Parse("6 0 R"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->InputCount(), 1);
    EXPECT_DOUBLE_EQ(Run(*f, {0.5})[0], 5);
}

// --- Type 2 ---

TEST_F(FunctionsFixture, Type2Evaluates)
{
    struct Case
    {
        const char* text;
        double input;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>", 0.5, {0.25}},
        {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", 0.3, {0.3}}, // C0 [0], C1 [1] by default
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0.5] /C1 [1 0 0.5] /N 1 >>",
         0.25,
         {0.25, 0.75, 0.5}}, // no Range: as many outputs as C0
        // Neither input nor output is clipped.
        {"<< /FunctionType 2 /Domain [0 1] /Range [0 1] /C0 [0] /C1 [1] /N 1 >>", 3, {3}},
        {"<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 3 >>", -2, {9}},
        // Range asks for more outputs than C0 and C1 hold: the missing coefficients read 0.
        {"<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /C0 [0.5] /C1 [1] /N 1 >>", 1, {1, 0}},
    };
    for (const Case& c : cases) {
        auto f = Make(c.text);
        ASSERT_NE(f, nullptr) << c.text;
        const auto out = Run(*f, {c.input});
        ASSERT_EQ(out.size(), c.expected.size()) << c.text;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-12) << c.text << " output " << i;
    }
}

TEST_F(FunctionsFixture, Type2UndefinedPowersRaise)
{
    struct Case
    {
        double x;
        double n;
    };
    const Case cases[] = {{-1, 0.5}, {0, -1}, {1e200, 2}};
    for (const Case& c : cases) {
        auto f = Make("<< /FunctionType 2 /Domain [-10 10] /N " + FormatPDFNumber(c.n) + " >>");
        ASSERT_NE(f, nullptr);
        EXPECT_THROW(Run(*f, {c.x}), ELumoraError) << c.x << " ^ " << c.n;
    }
}

// --- Type 0 ---

TEST_F(FunctionsFixture, Type0TakesNearestSampleWithTiesToEven)
{
    auto f = CreateFunction(
        Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
               "\x00\xff"s));
    ASSERT_NE(f, nullptr);
    struct Case
    {
        double input;
        double expected;
    };
    const Case cases[] = {{0.4, 0}, {0.6, 1}, {0.5, 0}, {-3, 0}, {7, 1}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Run(*f, {c.input})[0], c.expected) << c.input;
}

class Type0BitsTest : public FunctionsFixture, public ::testing::WithParamInterface<int>
{
};

TEST_P(Type0BitsTest, ReadsEverySampleWidth)
{
    const int bits = GetParam();
    const uint64_t max = (uint64_t(1) << bits) - 1;
    // Four samples of one output; the odd width of the table puts samples across byte edges.
    const std::vector<uint64_t> samples = {max, 0, max / 3, (max / 5) | 1};
    const TBytes data = PackSamples(samples, bits);
    auto f = CreateFunction(Stream("<< /FunctionType 0 /Domain [0 3] /Range [0 1] /Size [4] "
                                   "/BitsPerSample " +
                                       std::to_string(bits) + " >>",
                                   data));
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double expected = static_cast<double>(samples[i]) / static_cast<double>(max);
        EXPECT_NEAR(Run(*f, {double(i)})[0], expected, 1e-12) << bits << " bits, sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AllWidths, Type0BitsTest, ::testing::Values(1, 2, 4, 8, 12, 16, 24, 32));

TEST_F(FunctionsFixture, Type0TableLayoutWithTwoInputsAndTwoOutputs)
{
    // Size [2 3]: the first input varies fastest; each sample holds both outputs.
    std::vector<uint64_t> samples;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) {
            samples.push_back(static_cast<uint64_t>(10 * i + j));
            samples.push_back(static_cast<uint64_t>(100 + 10 * i + j));
        }
    auto f = CreateFunction(Stream("<< /FunctionType 0 /Domain [0 1 0 2] /Range [0 255 0 255] "
                                   "/Size [2 3] /BitsPerSample 8 >>",
                                   PackSamples(samples, 8)));
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            const auto out = Run(*f, {double(i), double(j)});
            ASSERT_EQ(out.size(), 2u);
            EXPECT_DOUBLE_EQ(out[0], 10 * i + j);
            EXPECT_DOUBLE_EQ(out[1], 100 + 10 * i + j);
        }
}

TEST_F(FunctionsFixture, Type0EncodeDecodeAndClipping)
{
    struct Case
    {
        const char* extra;
        double input;
        double expected;
    };
    // Samples 0, 128, 255 over Domain [0 1].
    const Case cases[] = {
        {"/Range [0 1]", 1, 1},
        {"/Range [0 1] /Decode [1 0]", 1, 0},    // decode reversed
        {"/Range [0 1] /Encode [2 0]", 0, 1},    // encode reversed
        {"/Range [0 1] /Decode [0 2]", 0.5, 1},  // 2 × 128/255 clipped to the range
        {"/Range [-1 1] /Decode [-1 1]", 0, -1}, // decode below zero
        {"/Range [0 1] /Encode [0 7]", 1, 1},    // encoded past the table: last sample
        {"/Range [0 1] /Size [5]", 1, 0},        // samples past the data read 0
    };
    for (const Case& c : cases) {
        const std::string dict =
            std::string("<< /FunctionType 0 /Domain [0 1] /BitsPerSample 8 ") +
            (std::string(c.extra).find("Size") == std::string::npos ? "/Size [3] " : "") + c.extra +
            " >>";
        auto f = CreateFunction(Stream(dict, "\x00\x80\xff"s));
        ASSERT_NE(f, nullptr) << dict;
        EXPECT_NEAR(Run(*f, {c.input})[0], c.expected, 1e-12) << dict;
    }
}

TEST_F(FunctionsFixture, Type0DegenerateMappingsRaise)
{
    const char* cases[] = {
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] >>", // no BitsPerSample
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 0 >>",
        "<< /FunctionType 0 /Domain [1 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 64 >>",
    };
    for (const char* text : cases) {
        auto f = CreateFunction(Stream(text, "\x00\xff"s));
        ASSERT_NE(f, nullptr) << text;
        EXPECT_THROW(Run(*f, {0.5}), ELumoraError) << text;
    }
}

TEST_F(FunctionsFixture, Type0HostileSizesStayInsideTheData)
{
    const char* cases[] = {
        "<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [1000000000 1000000000 "
        "1000000000] "
        "/BitsPerSample 32 >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [-5] /BitsPerSample 16 >>",
        "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 24 "
        "/Decode [0 1] >>",
    };
    for (const char* text : cases) {
        auto f = CreateFunction(Stream(text, "\xff\xff"));
        ASSERT_NE(f, nullptr) << text;
        for (double x : {0.0, 0.5, 1.0}) {
            const auto out = Run(*f, std::vector<double>(3, x));
            for (double v : out)
                EXPECT_TRUE(std::isfinite(v)) << text;
        }
    }
}

// --- Type 3 ---

namespace {
const char* const kStitch = "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
                            "/Functions [<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >>"
                            " << /FunctionType 2 /Domain [0 1] /C0 [100] /C1 [200] /N 1 >>] %s>>";
}

TEST_F(FunctionsFixture, Type3PicksSubdomainAtTheBounds)
{
    struct Case
    {
        const char* extra;
        double input;
        double expected;
    };
    const Case cases[] = {
        {"", 0, 10},
        {"", 0.25, 15},
        {"", 0.5, 100}, // a bound starts the next subdomain
        {"", 0.75, 150},
        {"", 1, 200}, // the upper end belongs to the last subdomain, with its encoded end
        {"", 2, 200}, // clipped to the domain
        {"", -1, 10},
        {"/Range [0 1] ", 1, 200}, // outputs are not clipped again
    };
    for (const Case& c : cases) {
        char text[600];
        std::snprintf(text, sizeof text, kStitch, c.extra);
        auto f = Make(text);
        ASSERT_NE(f, nullptr);
        const auto out = Run(*f, {c.input});
        ASSERT_EQ(out.size(), 1u) << c.input;
        EXPECT_NEAR(out[0], c.expected, 1e-12) << c.input;
    }
}

TEST_F(FunctionsFixture, Type3EncodeAndMissingParts)
{
    struct Case
    {
        const char* text;
        double input;
        std::vector<double> expected;
    };
    const Case cases[] = {
        // Encode reversed for the first part.
        {"<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [1 0 0 1] /Functions "
         "[<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >> 7 0 R] >>",
         0,
         {20}},
        // A missing part leaves the outputs as they were (zeros).
        {"<< /FunctionType 3 /Domain [0 1] /Range [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
         "/Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> 99 0 R] >>",
         0.75,
         {0}},
        // Too few bounds: no subdomain holds the input.
        {"<< /FunctionType 3 /Domain [0 1] /Range [0 1] /Functions [<< /FunctionType 2 "
         "/Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /N 1 >>] >>",
         0.25,
         {0}},
        // A part with more outputs than the stitching function declares is cut to its count.
        {"<< /FunctionType 3 /Domain [0 1] /Range [0 1] /Functions [<< /FunctionType 2 "
         "/Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>] >>",
         0.5,
         {0.5}},
    };
    for (const Case& c : cases) {
        auto f = Make(c.text);
        ASSERT_NE(f, nullptr) << c.text;
        EXPECT_EQ(Run(*f, {c.input}), c.expected) << c.text;
    }
}

TEST_F(FunctionsFixture, Type3WithoutRangeTakesOutputCountFromItsParts)
{
    // /Range is optional for stitching functions; a tint transform into RGB needs 3 outputs.
    auto f = Make("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions "
                  "[<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> "
                  "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] /N 1 >>] >>");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->OutputCount(), 3);
    EXPECT_EQ(Run(*f, {0.75}), (std::vector<double>{0.5, 0.5, 0.5}));
}

TEST_F(FunctionsFixture, Type3ZeroWidthSubdomainRaises)
{
    auto f = Make("<< /FunctionType 3 /Domain [0 1] /Bounds [1] /Encode [0 1 0 1] /Functions "
                  "[<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] "
                  "/N 1 >>] >>");
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(Run(*f, {0.5})[0], 0.5, 1e-12);
    EXPECT_THROW(Run(*f, {1}), ELumoraError);
}

TEST_F(FunctionsFixture, SelfReferencingStitchingIsBounded)
{
    // Object 1 is a stitching function whose eight parts are all object 1 again: unbounded, this
    // is an endless (or exponential) tree.
    Register(1, Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [0.1 0.2 0.3 0.4 0.5 0.6 0.7] "
                      "/Functions [1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R 1 0 R] >>"));
    const auto start = std::chrono::steady_clock::now();
    auto f = CreateFunction(Parse("1 0 R"));
    ASSERT_NE(f, nullptr);
    std::vector<double> out;
    f->Evaluate({0.95}, out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // The nesting bound holds: walk down the first parts.
    int depth = 0;
    for (const TPDFFunction* g = f.get(); g;) {
        ++depth;
        const auto* stitch = dynamic_cast<const TPDFType3Function*>(g);
        g = stitch && !stitch->Functions().empty() ? stitch->Functions()[0].get() : nullptr;
    }
    EXPECT_LE(depth, kMaxFunctionNesting);
}

TEST_F(FunctionsFixture, SharedStreamIsDecodedOnceAndBudgetBoundsData)
{
    // Two parts name the same sample stream: both work and share the decoded bytes.
    Register(2, Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] "
                       "/BitsPerSample 8 >>",
                       "\x00\xff"s));
    auto f = Make("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
                  "/Functions [2 0 R 2 0 R] >>");
    ASSERT_NE(f, nullptr);
    const auto* stitch = dynamic_cast<const TPDFType3Function*>(f.get());
    ASSERT_NE(stitch, nullptr);
    ASSERT_NE(stitch->Functions()[0], nullptr);
    ASSERT_NE(stitch->Functions()[1], nullptr);
    EXPECT_EQ(&stitch->Functions()[0]->Data(), &stitch->Functions()[1]->Data());
    EXPECT_DOUBLE_EQ(Run(*f, {1})[0], 1);

    // A table larger than the whole budget is refused rather than kept.
    auto* huge = Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] "
                        "/BitsPerSample 8 >>",
                        TBytes(kMaxFunctionDataBytes + 1, '\x7f'));
    EXPECT_EQ(CreateFunction(huge), nullptr);
}

// --- Type 4 ---

TEST(Type4Function, OperatorsGiveTheirResults)
{
    struct Case
    {
        const char* program;
        std::vector<double> expected; // the whole stack, bottom first
    };
    const Case cases[] = {
        {"2 3 add", {5}},
        {"2 3 sub", {-1}},
        {"2 3 mul", {6}},
        {"3 2 div", {1.5}},
        {"7 2 idiv -7 2 idiv 7.6 2 idiv", {3, -3, 4}},
        {"-7 2 mod 7 -2 mod 8 3 mod", {-1, 1, 2}},
        {"2.5 neg -3 abs", {-2.5, 3}},
        {"-1.5 ceiling -1.5 floor 1.2 ceiling", {-1, -2, 2}},
        {"2.5 round 3.5 round -2.5 round 0.4 round", {2, 4, -2, 0}},
        {"-2.7 truncate 2.7 truncate", {-2, 2}},
        {"2.7 cvi -2.7 cvi 1.5 cvr", {2, -2, 1.5}},
        {"16 sqrt", {4}},
        {"30 sin 60 cos 90 sin 450 sin", {0.5, 0.5, 1, 1}},
        {"1 0 atan 0 -1 atan 0 1 atan -1 0 atan 1 1 atan", {90, 180, 0, 270, 45}},
        {"2 10 exp -2 3 exp 4 0.5 exp", {1024, -8, 2}},
        {"1 ln 100 log", {0, 2}},
        {"1 1 eq 1 2 eq 1 2 ne 2 1 gt 1 1 ge 1 2 lt 2 2 le 3 2 le", {1, 0, 1, 1, 1, 1, 1, 0}},
        {"12 10 and 12 10 or 12 10 xor true false or", {8, 14, 6, 1}},
        {"1 not 0 not", {-2, -1}},
        {"3 -1 bitshift 1 4 bitshift -1 -1 bitshift 1 31 bitshift 1 32 bitshift",
         {1, 16, 2147483647, -2147483648.0, 0}},
        {"true false", {1, 0}},
        {"1 2 pop", {1}},
        {"1 2 exch", {2, 1}},
        {"1 dup", {1, 1}},
        {"1 2 3 2 copy", {1, 2, 3, 2, 3}},
        {"1 2 3 0 copy", {1, 2, 3}},
        {"1 2 3 2 index 0 index", {1, 2, 3, 1, 1}},
        {"1 2 3 3 1 roll", {3, 1, 2}},
        {"1 2 3 3 -1 roll", {2, 3, 1}},
        {"1 2 3 3 4 roll", {3, 1, 2}},
        {"1 2 3 4 2 1 roll", {1, 2, 4, 3}},
    };
    for (const Case& c : cases) {
        const auto out = RunProgram(std::string("{ ") + c.program + " }", {},
                                    static_cast<int>(c.expected.size()));
        ASSERT_EQ(out.size(), c.expected.size()) << c.program;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-9) << c.program << " value " << i;
    }
}

TEST(Type4Function, ProgramsWithInputs)
{
    struct Case
    {
        const char* program;
        std::vector<double> inputs;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"{ 2 mul }", {0.3}, {0.6}},
        {"{ dup mul }", {0.5}, {0.25}},
        {"{ 0.3 0.5 gt {1} {0} ifelse }", {}, {0}},
        {"{ 0.5 0.3 gt {1} {0} ifelse }", {}, {1}},
        {"{ exch }", {1, 2}, {2, 1}}, // input 0 is deepest
        {"{ pop }", {1, 2}, {0, 1}},  // a short stack gives zeros for the first outputs
        {"{ 1 2 3 }", {}, {2, 3}},    // outputs are the topmost values
        // if runs its procedure only when the condition rounds to 1.
        {"{ {7} 1.4 if }", {}, {7}},
        {"{ {7} 2 if }", {}, {0}},
        {"{ {7} 0.5 if }", {}, {0}},
        // A procedure waits for if; other tokens may come between.
        {"{ {5} 3 4 add 1 if }", {}, {7, 5}},
        // if and ifelse forget every pending procedure, taken or not.
        {"{ {1} {2} 0 if 1 if }", {}, {0}},
        {"{ {1} {2} {3} 0 ifelse 1 if }", {}, {2}},
        // ifelse with only one procedure does nothing but pop.
        {"{ 9 {1} 1 ifelse }", {}, {9}},
        // A procedure run by if may hold procedures of its own.
        {"{ 1 { {9} 1 if 8 } 1 if }", {}, {1, 9, 8}},
        {"{ 0.8 dup 0.5 gt { 0.5 gt { 2 } { 3 } ifelse } { pop 4 } ifelse }", {}, {2}},
        // Numbers: the decimal reader; words that are not numbers read 0.
        {"{ -.5 5. 1.1234567891 }", {}, {-0.5, 5, 1.123456789}},
        {"{ +5 1e3 Add 5-1 }", {}, {0, 0, 0, 0}},
        // Unknown lowercase words and stray closing braces are skipped.
        {"{ 1 frobnicate } 2 }", {}, {1, 2}},
        // Popping an empty stack gives 0.
        {"{ add dup exch pop }", {}, {0, 0}},
        {"{ 5 index 7 copy 9 -3 roll }", {}, {0}},
    };
    for (const Case& c : cases) {
        const auto out = RunProgram(c.program, c.inputs, static_cast<int>(c.expected.size()));
        ASSERT_EQ(out.size(), c.expected.size()) << c.program;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-12) << c.program << " output " << i;
    }
}

TEST(Type4Function, OutermostBracesAreStripped)
{
    struct Case
    {
        const char* program;
        double expected;
    };
    const Case cases[] = {
        {"{ 2 mul }", 0.6},
        {"{2 mul}\n", 0.6},
        {"\r\n { 2 mul }", 0.6}, // white space before the opening brace
        {" 2 mul }", 0.6},       // no opening brace
        {"2 mul ", 0.6},         // no braces: the last byte is dropped
        {"2 mul", 2},            // ... which here ruins the operator
        {"", 0.3},
        {"{", 0.3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RunProgram(c.program, {0.3}, 1)[0], c.expected, 1e-12) << c.program;
}

TEST(Type4Function, FloatingPointFaultsRaise)
{
    const char* cases[] = {
        "1 0 div",
        "1 0 idiv",
        "1 0.4 idiv",
        "1 0 mod",
        "-1 sqrt",
        "0 ln",
        "-1 log",
        "0 -1 exp",
        "-8 0.5 exp",
        "10 308 exp 10 mul",
        "999999999999999999 dup mul dup mul dup mul dup mul dup mul",
        "1 0 1 0 div {1} {2} ifelse", // the fault raises wherever it stands
        "{ 1 0 div } 1 if",
    };
    for (const char* program : cases)
        EXPECT_THROW(RunProgram(std::string("{ ") + program + " }", {}, 1), ELumoraError)
            << program;
}

TEST(Type4Function, HostilePrograms)
{
    // Doubling the stack again and again stops at the stack bound.
    std::string doubling = "{ 1";
    for (int i = 0; i < 40; ++i)
        doubling += " " + std::to_string(1 << std::min(i, 30)) + " copy";
    EXPECT_THROW(RunProgram(doubling + " }", {}, 1), ELumoraError);

    std::string pushes = "{";
    for (int i = 0; i < kMaxPostScriptStackDepth; ++i)
        pushes += " 1";
    EXPECT_NO_THROW(RunProgram(pushes + " }", {}, 1));
    EXPECT_THROW(RunProgram(pushes + " 1 }", {}, 1), ELumoraError);
    // Inputs count towards the same bound.
    EXPECT_THROW(RunProgram(pushes + " }", {1}, 1), ELumoraError);

    // Procedures nested past the bound, each still busy when the next starts.
    const auto nested = [](int depth) {
        std::string p = "7";
        for (int i = 0; i < depth; ++i)
            p = "{ " + p + " } 1 if 0 pop";
        return "{ " + p + " }";
    };
    EXPECT_DOUBLE_EQ(RunProgram(nested(kMaxPostScriptProcedureNesting), {}, 1)[0], 7);
    EXPECT_THROW(RunProgram(nested(kMaxPostScriptProcedureNesting + 1), {}, 1), ELumoraError);

    // Nested procedures that finish where they are chosen do not pile up.
    std::string tail = "7";
    for (int i = 0; i < 5000; ++i)
        tail = "{ " + tail + " } 1 if";
    EXPECT_DOUBLE_EQ(RunProgram("{ " + tail + " }", {}, 1)[0], 7);

    // Deep brace nesting that never runs, and unbalanced braces, are harmless.
    EXPECT_DOUBLE_EQ(
        RunProgram("{ 3 " + std::string(100000, '{') + " 1 " + std::string(100000, '}') + " }", {},
                   1)[0],
        3);
    EXPECT_DOUBLE_EQ(RunProgram("{ 3 { 4 { 1 if }", {}, 1)[0], 3);
    EXPECT_DOUBLE_EQ(RunProgram("{ 3 } } } 4 }", {}, 1)[0], 4);

    // A long program with many procedures runs in time linear in its length.
    std::string chain = "{ 0";
    for (int i = 0; i < 100000; ++i)
        chain += " { 1 add } 1 if";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_DOUBLE_EQ(RunProgram(chain + " }", {}, 1)[0], 100000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Type4Function, IntegerOperandsSaturateInsteadOfOverflowing)
{
    struct Case
    {
        const char* program;
        double expected;
    };
    const Case cases[] = {
        {"-2147483648 -1 idiv", 2147483648.0},
        {"-2147483648 -1 mod", 0},
        {"99999999999 1 and", 1}, // saturates at 2147483647
        {"-99999999999 0 or", -2147483648.0},
        {"1 99999999999 bitshift", 0},
        {"5 2147483647 3 roll", 5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RunProgram(std::string("{ ") + c.program + " }", {}, 1)[0], c.expected)
            << c.program;
}

TEST_F(FunctionsFixture, Type4FromStreamWithInputsAndOutputs)
{
    auto f = CreateFunction(Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>",
                                   "\n{ 2 copy mul }\n"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->InputCount(), 2);
    EXPECT_EQ(f->OutputCount(), 3);
    // Inputs are not clipped for this kind, nor are outputs.
    EXPECT_EQ(Run(*f, {2, 3}), (std::vector<double>{2, 3, 6}));
    // Every evaluation starts with a fresh stack.
    EXPECT_EQ(Run(*f, {2, 3}), (std::vector<double>{2, 3, 6}));
}
