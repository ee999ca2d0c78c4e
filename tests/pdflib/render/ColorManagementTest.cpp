#include "LumoraColorManagement.h"
#include "LumoraError.h"
#include "LumoraStructure.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>

using namespace lumora;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Rgb8
{
    int r, g, b;
};

void ExpectColor(uint32_t color, Rgb8 expected, const std::string& what)
{
    EXPECT_EQ(color >> 24, 0u) << what;
    EXPECT_EQ(ColorRed(color), expected.r) << what;
    EXPECT_EQ(ColorGreen(color), expected.g) << what;
    EXPECT_EQ(ColorBlue(color), expected.b) << what;
}

/// A structure for colour space arrays; `n 0 R` resolves to registered objects.
class ColorFixture : public ::testing::Test
{
  protected:
    ColorFixture()
    {
        m_structure.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
            const auto it = m_objects.find(number);
            return it == m_objects.end() ? nullptr : it->second;
        };
        // An ICC profile stream for each way of naming its stand-in space.
        RegisterStream(10, "<< /N 3 >>");
        RegisterStream(11, "<< /N 1 >>");
        RegisterStream(12, "<< /N 4 >>");
        RegisterStream(13, "<< /N 3 /Alternate /DeviceGray >>");
        RegisterStream(14, "<< /N 5 >>");
    }

    TPDFArray* Array(const std::string& text)
    {
        auto* array = AsKind<TPDFArray>(m_structure.ParseObject(text));
        EXPECT_NE(array, nullptr) << text;
        return array;
    }

    void RegisterStream(int32_t number, const std::string& dictionary)
    {
        auto* dict = AsKind<TPDFDictionary>(m_structure.ParseObject(dictionary));
        m_objects[number] = m_structure.NewStreamFromParts(dict, "profile");
    }

    TPDFStructure m_structure;
    std::map<int32_t, TPDFObject*> m_objects;
    TPDFSimpleColorManager m_manager;
};

} // namespace

// --- Manager conversions ---

TEST(ColorManager, RgbToColorClampsAndRoundsTiesToEven)
{
    struct Case
    {
        double r, g, b;
        Rgb8 expected;
    };
    const Case cases[] = {
        {1.2, -0.1, 0.5, {255, 0, 128}}, // 127.5 rounds to the even 128
        {0, 0, 0, {0, 0, 0}},
        {1, 1, 1, {255, 255, 255}},
        {kNaN, 0.2, kNaN, {0, 51, 0}},
        {std::numeric_limits<double>::infinity(), -1e300, 0.25, {255, 0, 64}},
    };
    TPDFSimpleColorManager manager;
    for (const Case& c : cases) {
        const uint32_t color = manager.RgbToColor(c.r, c.g, c.b);
        ExpectColor(color, c.expected, std::to_string(c.r) + " " + std::to_string(c.g));
    }
    EXPECT_EQ(manager.RgbToColor(1, 0, 0), 0x0000FFu); // red in the low byte
    EXPECT_EQ(manager.RgbToColor(0, 0, 1), 0xFF0000u);
}

TEST(ColorManager, GrayToColor)
{
    struct Case
    {
        double gray;
        uint32_t expected;
    };
    const Case cases[] = {{0.5, 8421504}, {0, 0},    {1, 0xFFFFFF},     {-3, 0},
                          {7, 0xFFFFFF},  {kNaN, 0}, {0.2, 51 * 65793u}};
    for (const Case& c : cases)
        EXPECT_EQ(GrayToColor(c.gray), c.expected) << c.gray;
}

TEST(ColorManager, CmykPolynomial)
{
    struct Case
    {
        double c, m, y, k;
        Rgb8 expected;
    };
    // Corners are the printed colours of the inks and their overprints (red M+Y keeps some
    // blue, green C+Y is not cyan-blue); inner points interpolate them multilinearly.
    const Case cases[] = {
        {0, 0, 0, 0, {255, 255, 255}},
        {0, 0, 0, 1, {35, 31, 32}},
        {1, 0, 0, 0, {0, 173, 239}},
        {0, 1, 0, 0, {236, 0, 140}},
        {0, 0, 1, 0, {255, 242, 0}},
        {0, 1, 1, 0, {237, 28, 36}},
        {1, 0, 1, 0, {0, 166, 80}},
        {1, 1, 0, 0, {46, 49, 146}},
        {1, 1, 1, 0, {54, 54, 57}},
        {1, 1, 1, 1, {0, 0, 0}},
        {0.2, 0.4, 0.6, 0.1, {185, 135, 89}},
        {0.3, 0.7, 0.9, 0.2, {149, 73, 41}},
        {0.5, 0.5, 0.5, 0.5, {76, 66, 64}},
        {1.5, -0.2, 0.3, 0, {0, 143, 212}}, // inputs are not clamped, the result is
    };
    TPDFSimpleColorManager manager;
    for (const Case& c : cases) {
        const TPDFRGB rgb = manager.CmykToRgb(c.c, c.m, c.y, c.k);
        ExpectColor(manager.RgbToColor(rgb.R, rgb.G, rgb.B), c.expected,
                    "cmyk " + std::to_string(c.c) + " " + std::to_string(c.m) + " " +
                        std::to_string(c.y) + " " + std::to_string(c.k));
    }
    const TPDFRGB black = manager.CmykToRgb(0, 0, 0, 1);
    EXPECT_NEAR(black.R, 0.1373, 1e-12);
    EXPECT_NEAR(black.G, 0.1216, 1e-12);
    EXPECT_NEAR(black.B, 0.1255, 1e-12);
    const TPDFRGB cyan = manager.CmykToRgb(1, 0, 0, 0);
    EXPECT_NEAR(cyan.R, 0, 1e-12);
    EXPECT_NEAR(cyan.G, 0.6784, 1e-12);
    EXPECT_NEAR(cyan.B, 0.9373, 1e-12);
}

TEST(ColorManager, SimpleCmykForm)
{
    const TPDFRGB rgb = SimpleCmykToRgb(0.5, 0.2, 1, 0.5);
    EXPECT_DOUBLE_EQ(rgb.R, 0.25);
    EXPECT_DOUBLE_EQ(rgb.G, 0.4);
    EXPECT_DOUBLE_EQ(rgb.B, 0);
    const TPDFRGB black = SimpleCmykToRgb(0, 0, 0, 1);
    EXPECT_DOUBLE_EQ(black.R + black.G + black.B, 0);
}

TEST(ColorManager, LabToRgb)
{
    struct Case
    {
        double l, a, b;
        Rgb8 expected;
    };
    const Case cases[] = {
        {100, 0, 0, {255, 255, 255}},
        {0, 0, 0, {0, 0, 0}},
        {50, 0, 0, {119, 119, 119}},
        {50, 60, -30, {168, 70, 168}},
        {75, -40, 80, {167, 201, 26}},
        {50, 1000, 0, {244, 0, 120}}, // a* clamped to the manager's 127
        {120, 0, 0, {255, 255, 255}},
        {-5, 0, 0, {0, 0, 0}},
        {kNaN, 0, 0, {0, 0, 0}},
    };
    TPDFSimpleColorManager manager;
    for (const Case& c : cases) {
        const TPDFRGB rgb = manager.LabToRgb(c.l, c.a, c.b);
        ExpectColor(manager.RgbToColor(rgb.R, rgb.G, rgb.B), c.expected,
                    "lab " + std::to_string(c.l) + " " + std::to_string(c.a) + " " +
                        std::to_string(c.b));
    }
}

TEST(ColorManager, SetWhitePointAcceptsOnlyNormalizedPoints)
{
    struct Case
    {
        double x, y, z;
        bool taken;
    };
    const Case cases[] = {
        {0.9642, 1, 0.8249, true}, {0.9642, 0.9, 0.8249, false}, {0, 1, 1, false},
        {1, 1, -1, false},         {kNaN, 1, 1, false},
    };
    for (const Case& c : cases) {
        TPDFSimpleColorManager manager;
        manager.SetWhitePoint(0.5, 1, 0.5);
        EXPECT_EQ(manager.SetWhitePoint(c.x, c.y, c.z), c.taken) << c.x << " " << c.y;
        EXPECT_DOUBLE_EQ(manager.WhitePointX(), c.taken ? c.x : 0.9505);
        EXPECT_DOUBLE_EQ(manager.WhitePointZ(), c.taken ? c.z : 1.089);
    }
}

// --- Lab spaces ---

TEST_F(ColorFixture, LabSpaceLoadAndConvert)
{
    struct Case
    {
        const char* array;
        double l, a, b;
        Rgb8 expected;
    };
    const Case cases[] = {
        {"[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-100 100 -100 100] >>]",
         60,
         30,
         20,
         {190, 121, 95}},
        // No white point: the manager falls back to D65; the space's own default range.
        {"[/Lab << >>]", 60, 30, 20, {185, 123, 112}},
        {"[/Lab << >>]", 50, 150, 0, {219, 0, 120}}, // a* clamped to 100
        {"[/Lab << /Range [-128 127 -128 127] >>]", 50, 60, -30, {168, 70, 168}},
        // Malformed entries keep the defaults.
        {"[/Lab << /WhitePoint [0.9642 1] /Range [-128 127 -128] >>]", 50, 150, 0, {219, 0, 120}},
        {"[/Lab]", 60, 30, 20, {185, 123, 112}},
        {"[/Lab 7 0 R]", 60, 30, 20, {190, 121, 95}}, // the dictionary by reference
    };
    m_objects[7] = m_structure.ParseObject("<< /WhitePoint [0.9642 1 0.8249] >>");
    for (const Case& c : cases) {
        TPDFLabColorSpace space;
        space.Load(Array(c.array));
        ExpectColor(LabToColor(space, c.l, c.a, c.b, m_manager), c.expected, c.array);
    }
}

TEST_F(ColorFixture, LabConversionsDoNotLeakIntoEachOther)
{
    TPDFLabColorSpace d50, plain;
    d50.Load(Array("[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-10 10 -10 10] >>]"));
    plain.Load(Array("[/Lab << >>]"));
    LabToColor(d50, 60, 30, 20, m_manager);
    ExpectColor(LabToColor(plain, 60, 30, 20, m_manager), {185, 123, 112}, "after d50");
}

TEST_F(ColorFixture, LabSampleScaling)
{
    TPDFLabColorSpace space;
    space.Load(Array("[/Lab << /Range [-50 50 0 200] >>]"));
    EXPECT_DOUBLE_EQ(space.LabA(0, 255), -50);
    EXPECT_DOUBLE_EQ(space.LabA(255, 255), 50);
    EXPECT_DOUBLE_EQ(space.LabB(51, 255), 40);
    EXPECT_DOUBLE_EQ(space.LabA(3, 0), -50); // no NaN from a zero divisor
}

// --- ICCBased stand-ins ---

TEST_F(ColorFixture, IccBasedStandsInAsDeviceSpace)
{
    struct Case
    {
        int32_t object;
        const char* expected;
    };
    const Case cases[] = {
        {10, "DeviceRGB"}, {11, "DeviceGray"}, {12, "DeviceCMYK"}, {13, "DeviceGray"}, {14, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(IccBasedAlternateName(AsKind<TPDFStream>(m_objects[c.object])), c.expected)
            << c.object;
    EXPECT_EQ(IccBasedAlternateName(nullptr), "");
}

// --- Separation ---

namespace {
/// A one-input type 2 tint transform from C0 to C1.
std::string Ramp(const std::string& c0, const std::string& c1)
{
    return "<< /FunctionType 2 /Domain [0 1] /C0 [" + c0 + "] /C1 [" + c1 + "] /N 1 >>";
}
} // namespace

TEST_F(ColorFixture, SeparationTintToColor)
{
    struct Case
    {
        std::string alternate;
        std::string function;
        double tint;
        Rgb8 expected;
    };
    const Case cases[] = {
        {"/DeviceCMYK", Ramp("0 0 0 0", "0 1 1 0"), 1, {237, 28, 36}}, // red ink
        {"/DeviceCMYK", Ramp("0 0 0 0", "0 1 1 0"), 0, {255, 255, 255}},
        {"/DeviceRGB", Ramp("1 1 1", "1 0 0"), 0.5, {255, 128, 128}},
        {"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]",
         Ramp("1 1 1", "1 0 0"),
         0.5,
         {255, 128, 128}},
        {"[/ICCBased 10 0 R]", Ramp("0 0 0", "0 0 1"), 1, {0, 0, 255}},
        {"[/ICCBased 12 0 R]", Ramp("0 0 0 0", "0 0 0 1"), 1, {35, 31, 32}},
        {"[/ICCBased 13 0 R]", Ramp("1", "0"), 0.5, {128, 128, 128}},
        {"[/ICCBased 14 0 R]", Ramp("0 0 0", "0 1 0"), 1, {0, 255, 0}}, // unknown N: as RGB
        {"/DeviceGray", Ramp("1", "0"), 0.5, {128, 128, 128}},
        {"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", Ramp("1", "0"), 0.75, {64, 64, 64}},
        {"[/Lab << /Range [-128 127 -128 127] >>]",
         Ramp("100 0 0", "50 60 -30"),
         1,
         {168, 70, 168}},
        // Combinations that do not fit give black.
        {"/DeviceRGB", Ramp("0 0 0 0", "0 1 1 0"), 1, {0, 0, 0}},
        {"/DeviceCMYK", Ramp("1 1 1", "1 0 0"), 1, {0, 0, 0}},
        {"/DeviceGray", Ramp("1 1 1", "1 0 0"), 1, {0, 0, 0}},
        {"/Lab", Ramp("100 0 0", "50 60 -30"), 1, {0, 0, 0}}, // Lab without its dictionary
        {"/Pattern", Ramp("1 1 1", "1 0 0"), 1, {0, 0, 0}},
        {"/DeviceRGB",
         "<< /FunctionType 2 /Domain [0 1 0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>",
         1,
         {0, 0, 0}},
        {"/DeviceRGB", "99 0 R", 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string text = "[/Separation /Spot " + c.alternate + " " + c.function + "]";
        TPDFSeparationColorSpace space(&m_manager);
        space.Load(Array(text), "/CS0");
        ExpectColor(space.TintToColor(c.tint), c.expected, text + " @" + std::to_string(c.tint));
        EXPECT_EQ(space.ResultColor(), space.TintToColor(c.tint)) << text; // cached
    }
}

TEST_F(ColorFixture, SeparationLoadReadsNamesAndToleratesShortArrays)
{
    TPDFSeparationColorSpace space(nullptr);
    space.Load(Array("[/Separation /PANTONE#20185 [/ICCBased 11 0 R] " + Ramp("1", "0") + "]"),
               "/CS1");
    EXPECT_EQ(space.ColorantName(), "PANTONE 185");
    EXPECT_EQ(space.AlternateName(), "DeviceGray");
    EXPECT_EQ(space.ResourceName(), "/CS1");
    EXPECT_NE(space.TintTransform(), nullptr);

    // Reloading clears what the previous array set.
    const char* shortArrays[] = {"[/Separation /Spot /DeviceRGB]", "[/Separation]", "[]"};
    for (const char* text : shortArrays) {
        space.Load(Array(text), "/CS2");
        EXPECT_EQ(space.TintTransform(), nullptr) << text;
        ExpectColor(space.TintToColor(1), {0, 0, 0}, text);
        EXPECT_EQ(space.ResultText(), "0.5 setgray") << text;
    }
    space.Load(nullptr, "/CS3");
    EXPECT_EQ(space.TintToColor(0.5), 0u);
}

TEST_F(ColorFixture, SeparationResultTexts)
{
    struct Case
    {
        std::string alternate;
        std::string function;
        double tint;
        const char* text;
    };
    const Case cases[] = {
        {"/DeviceCMYK", Ramp("0 0 0 0", "0 1 1 0"), 0.5,
         "0 1 1 0 (Sp\\(o\\)t) findcmykcustomcolor 0.5 setcustomcolor"},
        {"/DeviceRGB", Ramp("1 1 1", "1 0 0"), 0.5, "1 0.5 0.5 setrgbcolor"},
        {"/DeviceGray", Ramp("1", "0"), 0.25, "0.75 0.75 0.75 setrgbcolor"},
        {"/DeviceRGB", Ramp("1", "0"), 0.25, "0.5 setgray"},
    };
    for (const Case& c : cases) {
        TPDFSeparationColorSpace space(&m_manager);
        space.Load(Array("[/Separation /Sp#28o#29t " + c.alternate + " " + c.function + "]"), "");
        space.TintToColor(c.tint);
        EXPECT_EQ(space.ResultText(), c.text);
    }
}

TEST_F(ColorFixture, SeparationUsesItsResolverHook)
{
    // Object 40 is unknown to the structure; only the hook finds it.
    TPDFObject* function = m_structure.ParseObject(Ramp("1", "0"));
    TPDFSeparationColorSpace space(&m_manager);
    int calls = 0;
    space.OnFindObject = [&](TPDFIndRef* reference) -> TPDFObject* {
        ++calls;
        return reference->RefNumber == 40 ? function : nullptr;
    };
    space.Load(Array("[/Separation /Spot /DeviceGray 40 0 R]"), "/CS0");
    EXPECT_GT(calls, 0);
    ExpectColor(space.TintToColor(0.5), {128, 128, 128}, "hook");
}

TEST_F(ColorFixture, SeparationEvaluationErrorsPropagateAndAreNotCached)
{
    auto* program =
        m_structure.NewStreamFromParts(AsKind<TPDFDictionary>(m_structure.ParseObject(
                                           "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>")),
                                       "{ 0 div }");
    m_objects[20] = program;
    TPDFSeparationColorSpace space(&m_manager);
    space.Load(Array("[/Separation /Spot /DeviceGray 20 0 R]"), "/CS0");
    EXPECT_THROW(space.TintToColor(0.5), ELumoraError);
    EXPECT_THROW(space.TintToColor(0.5), ELumoraError);

    // A CMYK function that fails only at tint 1 still colours other tints; the PostScript text,
    // which wants the tint 1 values, reads them as 0.
    m_objects[21] = m_structure.NewStreamFromParts(
        AsKind<TPDFDictionary>(m_structure.ParseObject(
            "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>")),
        "{ 1 exch sub 1 exch div 0.5 mul 0 0 0 }");
    TPDFSeparationColorSpace cmyk(&m_manager);
    cmyk.Load(Array("[/Separation /Spot /DeviceCMYK 21 0 R]"), "/CS1");
    ExpectColor(cmyk.TintToColor(0.5), {0, 173, 239}, "cmyk at 0.5");
    EXPECT_EQ(cmyk.ResultText(), "0 0 0 0 (Spot) findcmykcustomcolor 0.5 setcustomcolor");
    EXPECT_THROW(cmyk.TintToColor(1), ELumoraError);
}

TEST_F(ColorFixture, SeparationNaNTintActsAsZero)
{
    TPDFSeparationColorSpace space(&m_manager);
    space.Load(Array("[/Separation /Spot /DeviceGray " + Ramp("1", "0") + "]"), "/CS0");
    EXPECT_EQ(space.TintToColor(kNaN), space.TintToColor(0));
    EXPECT_EQ(space.TintToColor(0), 0xFFFFFFu);
}

// --- DeviceN ---

class DeviceNFixture : public ColorFixture
{
  protected:
    /// A DeviceN space whose type 4 tint transform runs `program`.
    std::unique_ptr<TPDFDeviceNColorSpace> Space(const std::string& names,
                                                 const std::string& alternate, int inputs,
                                                 int outputs, const std::string& program)
    {
        std::string domain, range;
        for (int i = 0; i < inputs; ++i)
            domain += "0 1 ";
        for (int i = 0; i < outputs; ++i)
            range += "0 1 ";
        auto* dict = AsKind<TPDFDictionary>(m_structure.ParseObject(
            "<< /FunctionType 4 /Domain [" + domain + "] /Range [" + range + "] >>"));
        m_objects[30] = m_structure.NewStreamFromParts(dict, program);
        auto space = std::make_unique<TPDFDeviceNColorSpace>(&m_manager);
        space->Load(Array("[/DeviceN " + names + " " + alternate + " 30 0 R << >>]"), "/CS5");
        return space;
    }
};

TEST_F(DeviceNFixture, ComponentsToColor)
{
    struct Case
    {
        const char* alternate;
        int outputs;
        const char* program;
        TPDFDeviceNColor components;
        Rgb8 expected;
    };
    const Case cases[] = {
        // A CMYK alternate goes through the simple form, not the polynomial.
        {"/DeviceCMYK", 4, "{ 0 0 }", {1, 0}, {0, 255, 255}},
        {"/DeviceCMYK", 4, "{ pop pop 0 0 0 1 }", {0, 0}, {0, 0, 0}},
        {"/DeviceCMYK", 4, "{ 0.5 0 }", {0.5, 0.2}, {128, 204, 128}},
        {"/DeviceRGB", 3, "{ 0 }", {0.25, 0.5}, {64, 128, 0}},
        {"[/ICCBased 10 0 R]", 3, "{ 0 }", {0.25, 0.5}, {64, 128, 0}},
        {"[/Lab << /Range [-128 127 -128 127] >>]",
         3,
         "{ pop pop 50 60 -30 }",
         {0, 0},
         {168, 70, 168}},
        {"/DeviceGray", 1, "{ add }", {0.25, 0.25}, {128, 128, 128}},
        {"/Separation", 1, "{ add }", {0.25, 0.25}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto space = Space("[/Cyan /Magenta]", c.alternate, 2, c.outputs, c.program);
        ExpectColor(space->ComponentsToColor(c.components), c.expected,
                    std::string(c.alternate) + " " + c.program);
    }
}

TEST_F(DeviceNFixture, ComponentCountMustMatchTheFunction)
{
    auto space = Space("[/Cyan /Magenta]", "/DeviceRGB", 2, 3, "{ 0 }");
    EXPECT_EQ(space->ComponentCount(), 2);
    EXPECT_EQ(space->ColorantName(), "[Cyan,Magenta]");
    EXPECT_EQ(space->AlternateName(), "DeviceRGB");
    ExpectColor(space->ComponentsToColor({1, 1, 1}), {0, 0, 0}, "three components");
    EXPECT_EQ(space->ResultText(), "0.5 setgray");
    ExpectColor(space->ComponentsToColor({1, 1}), {255, 255, 0}, "two components");
    EXPECT_EQ(space->ResultText(), "1 1 0 setrgbcolor");
}

TEST_F(DeviceNFixture, ColorsAgreeingToThreeDecimalsShareACacheEntry)
{
    // Red grows a thousand times faster than the first component beyond 0.123.
    auto space = Space("[/A /B]", "/DeviceRGB", 2, 3, "{ pop 0.123 sub 1000 mul 0 0 }");
    ExpectColor(space->ComponentsToColor({0.1234, 0.5}), {102, 0, 0}, "first");
    ExpectColor(space->ComponentsToColor({0.1231, 0.5}), {102, 0, 0}, "same key");
    ExpectColor(space->ComponentsToColor({0.1236, 0.5}), {153, 0, 0}, "next key");
    // The cache is bounded and starts afresh; results stay right.
    for (int i = 0; i < 2500; ++i)
        space->ComponentsToColor({i / 10000.0, 0});
    ExpectColor(space->ComponentsToColor({0.1234, 0.5}), {102, 0, 0}, "after many");
}

TEST_F(DeviceNFixture, NamesThatAreNotAnArrayGiveNoComponents)
{
    auto space = Space("/Cyan", "/DeviceRGB", 1, 3, "{ 0 0 }");
    EXPECT_EQ(space->ComponentCount(), 0);
    EXPECT_EQ(space->ColorantName(), "");
    ExpectColor(space->ComponentsToColor({0.5}), {128, 0, 0}, "one component");
}
