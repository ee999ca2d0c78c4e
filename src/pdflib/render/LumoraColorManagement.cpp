#include "LumoraColorManagement.h"

#include "LumoraError.h"
#include "LumoraRenderLimits.h"
#include "LumoraStructure.h"

#include <charconv>
#include <cmath>

namespace lumora {

namespace {

/// Clamped to [0, 1]; NaN becomes 0 so it can never reach a colour byte.
double ClampUnit(double v)
{
    if (!(v > 0))
        return 0;
    return v > 1 ? 1 : v;
}

uint8_t UnitToByte(double v)
{
    return static_cast<uint8_t>(RoundHalfEven(ClampUnit(v) * 255));
}

/// A number with up to three decimals, "." as separator, no trailing zeros, never "-0".
TBytes FormatNumber3(double value)
{
    if (!std::isfinite(value))
        value = 0;
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    TBytes text(buffer, result.ptr);
    if (text.find('.') != TBytes::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    if (text == "-0")
        text = "0";
    return text;
}

/// The PostScript string literal of `bytes`, parentheses included.
TBytes PostScriptString(const TBytes& bytes)
{
    TBytes out = "(";
    for (char c : bytes) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    out += ')';
    return out;
}

TBytes RgbText(const TPDFRGB& rgb)
{
    return FormatNumber3(ClampUnit(rgb.R)) + " " + FormatNumber3(ClampUnit(rgb.G)) + " " +
           FormatNumber3(ClampUnit(rgb.B)) + " setrgbcolor";
}

const char* const kBlackText = "0.5 setgray";

} // namespace

// --- Free conversions ---

uint32_t GrayToColor(double gray)
{
    return uint32_t(UnitToByte(gray)) * 65793u;
}

TPDFRGB SimpleCmykToRgb(double c, double m, double y, double k)
{
    return {1 - std::fmin(1.0, k + c * (1 - k)), 1 - std::fmin(1.0, k + m * (1 - k)),
            1 - std::fmin(1.0, k + y * (1 - k))};
}

TBytes IccBasedAlternateName(const TPDFStream* stream)
{
    const TPDFDictionary* dictionary = stream ? stream->Dictionary() : nullptr;
    if (!dictionary)
        return {};
    if (const TPDFName* alternate = dictionary->GetName("Alternate"))
        return alternate->Value;
    switch (dictionary->GetInteger("N", 0)) {
    case 1:
        return "DeviceGray";
    case 3:
        return "DeviceRGB";
    case 4:
        return "DeviceCMYK";
    default:
        return {};
    }
}

// --- TPDFSimpleColorManager ---

TPDFRGB TPDFSimpleColorManager::CmykToRgb(double c, double m, double y, double k) const
{
    // The colours of the sixteen corners of the CMYK cube, interpolated multilinearly and
    // multiplied out.
    TPDFRGB rgb;
    rgb.R = 1 - c - 0.8627 * k - 0.0745 * m + 0.2549 * c * m + 0.8627 * c * k + 0.0784 * m * k +
            0.0039 * m * y - 0.0275 * y * k - 0.2588 * c * m * k + 0.0275 * c * y * k +
            0.0275 * c * m * y + 0.0157 * m * y * k - 0.0471 * c * m * y * k;
    rgb.G = 1 - m - 0.8784 * k - 0.051 * y - 0.3216 * c + 0.5138 * c * m + 0.8784 * m * k +
            0.0236 * c * y + 0.0314 * y * k + 0.1608 * m * y + 0.2588 * c * k - 0.451 * c * m * k +
            0.0117 * c * y * k - 0.1137 * c * m * y - 0.1412 * m * y * k + 0.0784 * c * m * y * k;
    rgb.B = 1 - y - 0.8745 * k - 0.451 * m - 0.0627 * c + 0.0862 * c * m + 0.3255 * m * k +
            0.3765 * c * y + 0.8745 * y * k + 0.5922 * m * y + 0.0784 * c * k - 0.0941 * c * m * k -
            0.3922 * c * y * k - 0.3176 * c * m * y - 0.4667 * m * y * k + 0.3255 * c * m * y * k;
    return rgb;
}

uint32_t TPDFSimpleColorManager::RgbToColor(double r, double g, double b) const
{
    return MakeColor(UnitToByte(r), UnitToByte(g), UnitToByte(b));
}

TPDFRGB TPDFSimpleColorManager::LabToRgb(double l, double a, double b) const
{
    // CIE 1976 L*a*b* to XYZ under the white point, then XYZ to linear sRGB and the sRGB transfer
    // curve (IEC 61966-2-1).
    l = l < 0 ? 0 : (l > 100 ? 100 : l);
    a = a < m_aMin ? m_aMin : (a > m_aMax ? m_aMax : a);
    b = b < m_bMin ? m_bMin : (b > m_bMax ? m_bMax : b);
    const double fy = (l + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    const auto g = [](double t) {
        return t >= 6.0 / 29 ? t * t * t : (t - 4.0 / 29) * 108.0 / 841;
    };
    const double x = m_xw * g(fx);
    const double y = m_yw * g(fy);
    const double z = m_zw * g(fz);
    const auto encode = [](double v) {
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        return ClampUnit(v);
    };
    return {encode(2.0416 * x - 0.565 * y - 0.3447 * z),
            encode(-0.9692 * x + 1.876 * y + 0.0416 * z),
            encode(0.0134 * x - 0.1184 * y + 1.0152 * z)};
}

bool TPDFSimpleColorManager::SetWhitePoint(double xw, double yw, double zw)
{
    if (xw > 0 && yw == 1 && zw > 0) {
        m_xw = xw;
        m_yw = yw;
        m_zw = zw;
        return true;
    }
    m_xw = 0.9505;
    m_yw = 1.0;
    m_zw = 1.089;
    return false;
}

void TPDFSimpleColorManager::SetLabRange(double aMin, double aMax, double bMin, double bMax)
{
    m_aMin = aMin;
    m_aMax = aMax;
    m_bMin = bMin;
    m_bMax = bMax;
}

// --- Lab ---

namespace {

TPDFObject* ResolveWith(const TPDFFindObjectHook& hook, TPDFObject* object)
{
    if (auto* reference = AsKind<TPDFIndRef>(object))
        return hook ? hook(reference) : reference->Resolve();
    return object;
}

/// The numbers of `array` when it holds exactly `count` of them (references resolved).
bool ReadNumbers(const TPDFFindObjectHook& hook, TPDFObject* object, int count, double* out)
{
    const auto* array = AsKind<TPDFArray>(ResolveWith(hook, object));
    if (!array || array->Count() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        const auto* number = AsKind<TPDFNumeric>(ResolveWith(hook, array->Item(i)));
        if (!number)
            return false;
        out[i] = number->Value;
    }
    return true;
}

} // namespace

void TPDFLabColorSpace::Load(TPDFArray* array)
{
    m_xw = m_yw = m_zw = 0;
    m_aMin = m_bMin = -100;
    m_aMax = m_bMax = 100;
    if (!array || array->Count() < 2)
        return;
    const auto* dictionary = AsKind<TPDFDictionary>(ResolveWith(OnFindObject, array->Item(1)));
    if (!dictionary)
        return;
    double white[3];
    if (ReadNumbers(OnFindObject, dictionary->GetValue("WhitePoint"), 3, white)) {
        m_xw = white[0];
        m_yw = white[1];
        m_zw = white[2];
    }
    double range[4];
    if (ReadNumbers(OnFindObject, dictionary->GetValue("Range"), 4, range)) {
        m_aMin = range[0];
        m_aMax = range[1];
        m_bMin = range[2];
        m_bMax = range[3];
    }
}

double TPDFLabColorSpace::LabA(double v, double divisor) const
{
    return divisor == 0 ? m_aMin : m_aMin + (m_aMax - m_aMin) * v / divisor;
}

double TPDFLabColorSpace::LabB(double v, double divisor) const
{
    return divisor == 0 ? m_bMin : m_bMin + (m_bMax - m_bMin) * v / divisor;
}

TPDFRGB LabToRgbInSpace(const TPDFLabColorSpace& space, double l, double a, double b,
                        TPDFSimpleColorManager& manager)
{
    manager.SetWhitePoint(space.WhitePointX(), space.WhitePointY(), space.WhitePointZ());
    manager.SetLabRange(space.AMin(), space.AMax(), space.BMin(), space.BMax());
    return manager.LabToRgb(l, a, b);
}

uint32_t LabToColor(const TPDFLabColorSpace& space, double l, double a, double b,
                    TPDFSimpleColorManager& manager)
{
    const TPDFRGB rgb = LabToRgbInSpace(space, l, a, b, manager);
    return manager.RgbToColor(rgb.R, rgb.G, rgb.B);
}

// --- Separation and DeviceN ---

TPDFTintColorSpace::TPDFTintColorSpace(TPDFSimpleColorManager* manager) : m_manager(manager)
{
    if (!m_manager) {
        m_ownManager = std::make_unique<TPDFSimpleColorManager>();
        m_manager = m_ownManager.get();
    }
}

TPDFTintColorSpace::~TPDFTintColorSpace() = default;

TPDFObject* TPDFTintColorSpace::Resolve(TPDFObject* object) const
{
    return ResolveWith(OnFindObject, object);
}

void TPDFTintColorSpace::LoadCommon(TPDFArray* array, TBytes resourceName)
{
    m_resourceName = std::move(resourceName);
    m_alternateName.clear();
    m_labAlternate.reset();
    m_colorantName.clear();
    m_tintTransform.reset();
    m_resultColor = 0;
    m_resultText.clear();
    if (!array)
        return;

    TPDFObject* alternate = Resolve(array->Item(2));
    if (const auto* name = AsKind<TPDFName>(alternate)) {
        m_alternateName = name->Value;
    } else if (auto* family = AsKind<TPDFArray>(alternate)) {
        if (const auto* first = AsKind<TPDFName>(Resolve(family->Item(0))))
            m_alternateName = first->Value;
        if (m_alternateName == "ICCBased") {
            // Not colour-managed: the profile's stand-in device space takes its place.
            if (const auto* profile = AsKind<TPDFStream>(Resolve(family->Item(1)))) {
                TBytes standIn = IccBasedAlternateName(profile);
                if (!standIn.empty())
                    m_alternateName = std::move(standIn);
            }
        } else if (m_alternateName == "Lab" && family->Count() >= 2) {
            m_labAlternate = std::make_unique<TPDFLabColorSpace>();
            m_labAlternate->OnFindObject = OnFindObject;
            m_labAlternate->Load(family);
        }
    }
    if (array->Count() >= 4)
        m_tintTransform = CreateFunction(Resolve(array->Item(3)));
}

bool TPDFTintColorSpace::OutputsFitAlternate() const
{
    const int32_t n = m_tintTransform ? m_tintTransform->OutputCount() : 0;
    const TBytes& space = m_alternateName;
    return (n == 4 && space == "DeviceCMYK") ||
           (n == 3 && (space == "DeviceRGB" || space == "CalRGB" || space == "ICCBased")) ||
           (n == 3 && space == "Lab" && m_labAlternate) ||
           (n == 1 && (space == "DeviceGray" || space == "CalGray"));
}

TPDFTintColorSpace::TOutcome TPDFTintColorSpace::ConvertOutputs(const TPDFDoubleArray& outputs,
                                                                bool simpleCmyk, uint32_t& color,
                                                                TPDFRGB& rgb)
{
    const int32_t n = m_tintTransform ? m_tintTransform->OutputCount() : 0;
    if (n <= 0 || outputs.size() < static_cast<size_t>(n))
        return TOutcome::Unhandled;
    const TBytes& space = m_alternateName;
    if (n == 4 && space == "DeviceCMYK") {
        rgb = simpleCmyk ? SimpleCmykToRgb(outputs[0], outputs[1], outputs[2], outputs[3])
                         : m_manager->CmykToRgb(outputs[0], outputs[1], outputs[2], outputs[3]);
        color = m_manager->RgbToColor(rgb.R, rgb.G, rgb.B);
        return TOutcome::Cmyk;
    }
    if (n == 3 && (space == "DeviceRGB" || space == "CalRGB" || space == "ICCBased")) {
        rgb = {outputs[0], outputs[1], outputs[2]};
        color = m_manager->RgbToColor(rgb.R, rgb.G, rgb.B);
        return TOutcome::Rgb;
    }
    if (n == 3 && space == "Lab" && m_labAlternate) {
        rgb = LabToRgbInSpace(*m_labAlternate, outputs[0], outputs[1], outputs[2], *m_manager);
        color = m_manager->RgbToColor(rgb.R, rgb.G, rgb.B);
        return TOutcome::Rgb;
    }
    // Gray alternates, calibrated or not, for Separation and DeviceN alike: a gray tint
    // transform is as common as any and must not paint black.
    if (n == 1 && (space == "DeviceGray" || space == "CalGray")) {
        const double gray = ClampUnit(outputs[0]);
        rgb = {gray, gray, gray};
        color = GrayToColor(gray);
        return TOutcome::Rgb;
    }
    return TOutcome::Unhandled;
}

TPDFSeparationColorSpace::TPDFSeparationColorSpace(TPDFSimpleColorManager* manager)
    : TPDFTintColorSpace(manager)
{
}

void TPDFSeparationColorSpace::Load(TPDFArray* array, TBytes resourceName)
{
    m_cache.clear();
    m_fullTintText.reset();
    LoadCommon(array, std::move(resourceName));
    if (!array)
        return;
    if (const auto* name = AsKind<TPDFName>(Resolve(array->Item(1))))
        m_colorantName = name->Value;
}

uint32_t TPDFSeparationColorSpace::TintToColor(double tint)
{
    if (std::isnan(tint))
        tint = 0;
    if (const auto it = m_cache.find(tint); it != m_cache.end()) {
        m_resultColor = it->second.Color;
        m_resultText = it->second.Text;
        return m_resultColor;
    }
    uint32_t color = 0;
    TBytes text = kBlackText;
    // A transform whose outputs cannot fit the alternate space paints black without running:
    // running it first could only end the page with an error.
    if (m_tintTransform && m_tintTransform->InputCount() == 1 && OutputsFitAlternate()) {
        TPDFDoubleArray outputs;
        m_tintTransform->Evaluate(TPDFDoubleArray{tint}, outputs);
        TPDFRGB rgb;
        switch (ConvertOutputs(outputs, false, color, rgb)) {
        case TOutcome::Cmyk:
            text = FullTintText() + PostScriptString(m_colorantName) + " findcmykcustomcolor " +
                   FormatNumber3(tint) + " setcustomcolor";
            break;
        case TOutcome::Rgb:
            text = RgbText(rgb);
            break;
        case TOutcome::Unhandled:
            color = 0;
            break;
        }
    }
    // Results depend on the tint alone, so starting afresh only costs time.
    if (m_cache.size() >= kMaxSeparationCacheEntries)
        m_cache.clear();
    m_cache.emplace(tint, TEntry{color, text});
    m_resultColor = color;
    m_resultText = std::move(text);
    return m_resultColor;
}

const TBytes& TPDFSeparationColorSpace::FullTintText()
{
    if (!m_fullTintText) {
        // The custom colour's CMYK at full strength, as findcmykcustomcolor wants it. This text
        // only serves PostScript output, so a function that fails at tint 1 must not cost the
        // colour itself: its values then read 0.
        TPDFDoubleArray outputs;
        try {
            m_tintTransform->Evaluate(TPDFDoubleArray{1.0}, outputs);
        } catch (const ELumoraError&) {
            outputs.clear();
        }
        TBytes text;
        for (size_t i = 0; i < 4; ++i)
            text += FormatNumber3(i < outputs.size() ? outputs[i] : 0) + " ";
        m_fullTintText = std::move(text);
    }
    return *m_fullTintText;
}

TPDFDeviceNColorSpace::TPDFDeviceNColorSpace(TPDFSimpleColorManager* manager)
    : TPDFTintColorSpace(manager)
{
}

void TPDFDeviceNColorSpace::Load(TPDFArray* array, TBytes resourceName)
{
    m_cache.clear();
    m_componentCount = 0;
    LoadCommon(array, std::move(resourceName));
    if (!array)
        return;
    if (const auto* names = AsKind<TPDFArray>(Resolve(array->Item(1)))) {
        m_componentCount = names->Count();
        m_colorantName = "[";
        for (int i = 0; i < names->Count(); ++i) {
            if (i > 0)
                m_colorantName += ',';
            if (const auto* name = AsKind<TPDFName>(Resolve(names->Item(i))))
                m_colorantName += name->Value;
        }
        m_colorantName += ']';
    }
}

uint32_t TPDFDeviceNColorSpace::ComponentsToColor(const TPDFDeviceNColor& components)
{
    // Colours are cached per components rounded to three decimals: content streams and images
    // set the same few colours over and over.
    TBytes key;
    for (double component : components)
        key += FormatNumber3(component) + " ";
    if (const auto it = m_cache.find(key); it != m_cache.end()) {
        m_resultColor = it->second.Color;
        m_resultText = it->second.Text;
        return m_resultColor;
    }
    uint32_t color = 0;
    TBytes text = kBlackText;
    if (m_tintTransform &&
        static_cast<size_t>(m_tintTransform->InputCount()) == components.size() &&
        OutputsFitAlternate()) {
        TPDFDoubleArray outputs;
        m_tintTransform->Evaluate(components, outputs);
        TPDFRGB rgb;
        if (ConvertOutputs(outputs, true, color, rgb) != TOutcome::Unhandled)
            text = RgbText(rgb);
        else
            color = 0;
    }
    if (m_cache.size() > kDeviceNCacheEntries)
        m_cache.clear();
    m_cache.emplace(std::move(key), TEntry{color, text});
    m_resultColor = color;
    m_resultText = std::move(text);
    return m_resultColor;
}

} // namespace lumora
