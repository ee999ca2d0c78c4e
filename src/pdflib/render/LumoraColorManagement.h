#pragma once

// Colour spaces and colour conversion. Everything that reaches a drawing target is a colour
// integer: 32 bits, red in the low byte, green in the second, blue in the third, the fourth 0.
// DeviceGray, DeviceRGB and DeviceCMYK convert directly, Lab through CIE XYZ, and Separation and
// DeviceN through their tint transforms into an alternate space. ICCBased spaces are not
// colour-managed here: their alternate (or the device space of their component count) stands in.

#include "LumoraFunctions.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace lumora {

class TPDFObject;
class TPDFArray;
class TPDFIndRef;
class TPDFStream;

/// Resolves an indirect reference to its object (null when nothing is found). When a colour space
/// has none, references resolve through their own structure.
using TPDFFindObjectHook = std::function<TPDFObject*(TPDFIndRef* reference)>;

/// Red, green and blue as doubles, nominally 0 to 1 (not clamped).
struct TPDFRGB
{
    double R = 0;
    double G = 0;
    double B = 0;
};

/// Packs bytes into a colour integer.
constexpr uint32_t MakeColor(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
}
constexpr uint8_t ColorRed(uint32_t color)
{
    return uint8_t(color);
}
constexpr uint8_t ColorGreen(uint32_t color)
{
    return uint8_t(color >> 8);
}
constexpr uint8_t ColorBlue(uint32_t color)
{
    return uint8_t(color >> 16);
}

/// A DeviceGray level as a colour integer: clamped to [0, 1], × 255 rounded (ties to even), the
/// same byte in all three channels. NaN counts as 0.
uint32_t GrayToColor(double gray);

/// The naive CMYK conversion (each channel 1 − min(1, k + c × (1 − k))), used for DeviceN spaces
/// with a CMYK alternate.
TPDFRGB SimpleCmykToRgb(double c, double m, double y, double k);

/// The device space that stands in for an ICCBased stream: its /Alternate name when it has one,
/// else DeviceGray, DeviceRGB or DeviceCMYK for /N 1, 3 or 4, else empty.
TBytes IccBasedAlternateName(const TPDFStream* stream);

/// The conversions every colour goes through.
class TPDFColorManager
{
  public:
    virtual ~TPDFColorManager() = default;
    /// CMYK to RGB; inputs are not clamped, the result may leave [0, 1].
    virtual TPDFRGB CmykToRgb(double c, double m, double y, double k) const = 0;
    /// Each channel clamped to [0, 1], × 255 rounded (ties to even), packed. NaN counts as 0.
    virtual uint32_t RgbToColor(double r, double g, double b) const = 0;
    /// CIE L*a*b* to sRGB in [0, 1] under the manager's white point and a*/b* range.
    virtual TPDFRGB LabToRgb(double l, double a, double b) const = 0;
};

/// The one colour manager: a fixed CMYK polynomial and a plain Lab → XYZ → sRGB path. One belongs
/// to each renderer and is shared by the colour spaces and image decoders it makes.
class TPDFSimpleColorManager : public TPDFColorManager
{
  public:
    TPDFRGB CmykToRgb(double c, double m, double y, double k) const override;
    uint32_t RgbToColor(double r, double g, double b) const override;
    TPDFRGB LabToRgb(double l, double a, double b) const override;

    /// Takes the white point when xw > 0, yw = 1 and zw > 0 and answers true; otherwise takes D65
    /// (0.9505, 1.0, 1.089) and answers false.
    bool SetWhitePoint(double xw, double yw, double zw);
    /// The ranges a* and b* are clamped to in LabToRgb.
    void SetLabRange(double aMin, double aMax, double bMin, double bMax);

    double WhitePointX() const { return m_xw; }
    double WhitePointY() const { return m_yw; }
    double WhitePointZ() const { return m_zw; }
    /// Always true: the CMYK polynomial is the only form in use.
    bool AccurateCmyk() const { return m_accurateCmyk; }

  private:
    double m_xw = 0.9505;
    double m_yw = 1.0;
    double m_zw = 1.089;
    double m_aMin = -128;
    double m_aMax = 127;
    double m_bMin = -128;
    double m_bMax = 127;
    bool m_accurateCmyk = true;
};

/// A CIE-based L*a*b* space: [/Lab << /WhitePoint [...] /Range [...] >>].
class TPDFLabColorSpace
{
  public:
    /// Resolves references met while loading; references resolve on their own when not set.
    TPDFFindObjectHook OnFindObject;

    /// Reads /WhitePoint (three numbers) and /Range (four numbers) from the dictionary at index 1.
    /// An array shorter than two items leaves the defaults: white point 0 (the manager then uses
    /// D65) and range −100 to 100 for a* and b*.
    void Load(TPDFArray* array);

    /// a* for a sample: aMin + (aMax − aMin) × v / divisor (divisor is the sample maximum).
    double LabA(double v, double divisor) const;
    /// b* for a sample, as LabA over the b* range.
    double LabB(double v, double divisor) const;

    double WhitePointX() const { return m_xw; }
    double WhitePointY() const { return m_yw; }
    double WhitePointZ() const { return m_zw; }
    double AMin() const { return m_aMin; }
    double AMax() const { return m_aMax; }
    double BMin() const { return m_bMin; }
    double BMax() const { return m_bMax; }

  private:
    double m_xw = 0;
    double m_yw = 0;
    double m_zw = 0;
    double m_aMin = -100;
    double m_aMax = 100;
    double m_bMin = -100;
    double m_bMax = 100;
};

/// Gives `manager` the space's white point and range, then converts L*a*b* to RGB.
TPDFRGB LabToRgbInSpace(const TPDFLabColorSpace& space, double l, double a, double b,
                        TPDFSimpleColorManager& manager);
/// LabToRgbInSpace, then RgbToColor.
uint32_t LabToColor(const TPDFLabColorSpace& space, double l, double a, double b,
                    TPDFSimpleColorManager& manager);

/// One DeviceN colour: a value per component.
using TPDFDeviceNColor = std::vector<double>;

/// What Separation and DeviceN spaces share: a colourant description, an alternate space and a
/// tint transform into it.
class TPDFTintColorSpace
{
  public:
    TPDFTintColorSpace(const TPDFTintColorSpace&) = delete;
    TPDFTintColorSpace& operator=(const TPDFTintColorSpace&) = delete;
    virtual ~TPDFTintColorSpace();

    /// Resolves references met while loading; references resolve on their own when not set.
    TPDFFindObjectHook OnFindObject;

    /// "DeviceCMYK", "DeviceRGB", "DeviceGray", "Lab", "CalRGB", … (ICCBased stands in as its
    /// alternate device space where it names one).
    const TBytes& AlternateName() const { return m_alternateName; }
    /// Present when the alternate is a Lab array.
    const TPDFLabColorSpace* LabAlternate() const { return m_labAlternate.get(); }
    /// Separation: the colourant name; DeviceN: "[" + the names joined by "," + "]".
    const TBytes& ColorantName() const { return m_colorantName; }
    /// The operand text that named this space (the renderer reuses the object for the same text).
    const TBytes& ResourceName() const { return m_resourceName; }
    /// Null when the array has no usable tint transform.
    TPDFFunction* TintTransform() const { return m_tintTransform.get(); }
    /// The colour integer of the last conversion.
    uint32_t ResultColor() const { return m_resultColor; }
    /// The PostScript colour text of the last conversion (EPS output).
    const TBytes& ResultText() const { return m_resultText; }

  protected:
    /// Uses `manager` (not owned); a null manager gets a private default one.
    explicit TPDFTintColorSpace(TPDFSimpleColorManager* manager);

    TPDFObject* Resolve(TPDFObject* object) const;
    /// Resets the fields and reads the alternate space (item 2) and tint transform (item 3).
    void LoadCommon(TPDFArray* array, TBytes resourceName);
    enum class TOutcome
    {
        Unhandled,
        Cmyk,
        Rgb,
    };
    /// Converts the tint transform's outputs into the alternate space (CMYK by the manager's
    /// polynomial, or by the simple form when `simpleCmyk`); Unhandled when that space and
    /// output count do not go together.
    TOutcome ConvertOutputs(const TPDFDoubleArray& outputs, bool simpleCmyk, uint32_t& color,
                            TPDFRGB& rgb);
    /// True when the tint transform's output count goes with the alternate space, checked
    /// before the transform runs.
    bool OutputsFitAlternate() const;

    TPDFSimpleColorManager* m_manager;
    std::unique_ptr<TPDFSimpleColorManager> m_ownManager;
    TBytes m_alternateName;
    std::unique_ptr<TPDFLabColorSpace> m_labAlternate;
    TBytes m_colorantName;
    std::unique_ptr<TPDFFunction> m_tintTransform;
    TBytes m_resourceName;
    uint32_t m_resultColor = 0;
    TBytes m_resultText;
};

/// [/Separation name alternateSpace tintTransform]: one tint in, a colour of the alternate out.
class TPDFSeparationColorSpace : public TPDFTintColorSpace
{
  public:
    explicit TPDFSeparationColorSpace(TPDFSimpleColorManager* manager);

    void Load(TPDFArray* array, TBytes resourceName);
    /// The colour of `tint`; black (text "0.5 setgray") when the tint transform is missing, does
    /// not take one input, or its outputs do not fit the alternate space. Results are cached per
    /// exact tint. Evaluation errors propagate.
    uint32_t TintToColor(double tint);

  private:
    struct TEntry
    {
        uint32_t Color;
        TBytes Text;
    };
    const TBytes& FullTintText();

    std::unordered_map<double, TEntry> m_cache;
    std::optional<TBytes> m_fullTintText;
};

/// [/DeviceN names alternateSpace tintTransform attributes?]: several tints in.
class TPDFDeviceNColorSpace : public TPDFTintColorSpace
{
  public:
    explicit TPDFDeviceNColorSpace(TPDFSimpleColorManager* manager);

    void Load(TPDFArray* array, TBytes resourceName);
    /// The colour of `components`; black (text "0.5 setgray") when the tint transform is missing,
    /// takes another number of inputs, or its outputs do not fit the alternate space. Components
    /// that agree to three decimals share one cached result. Evaluation errors propagate.
    uint32_t ComponentsToColor(const TPDFDeviceNColor& components);

    /// The number of colourant names.
    int32_t ComponentCount() const { return m_componentCount; }

  private:
    struct TEntry
    {
        uint32_t Color;
        TBytes Text;
    };
    static constexpr size_t kDeviceNCacheEntries = 1000;

    int32_t m_componentCount = 0;
    std::unordered_map<TBytes, TEntry> m_cache;
};

} // namespace lumora
