#pragma once

// Colours of any colour space family given as a PDF object (ISO 32000-1, 8.6): the device
// spaces, CalGray and CalRGB (their calibration is not applied), ICCBased by its component
// count or alternate, Lab, Indexed, Separation, DeviceN and Pattern with its underlying space.
// Shadings, uncoloured patterns and the colour operators of Indexed spaces convert through it.

#include "LumoraColorManagement.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lumora {

class TPDFObject;
class TPDFDictionary;

class TPDFColorConverter
{
  public:
    explicit TPDFColorConverter(TPDFSimpleColorManager& manager);
    ~TPDFColorConverter();
    TPDFColorConverter(const TPDFColorConverter&) = delete;
    TPDFColorConverter& operator=(const TPDFColorConverter&) = delete;

    /// Reads the space: a name (a device family, "Pattern", or a key of the /ColorSpace
    /// dictionary of `resources`) or an array. False when the family is not known; the
    /// converter then takes one gray component.
    bool Load(TPDFObject* space, TPDFDictionary* resources);

    /// Number of colour components a colour of this space has (1 to 32; 0 for a Pattern space
    /// without an underlying space).
    int ComponentCount() const { return m_components; }
    bool IsPattern() const { return m_family == TFamily::Pattern; }
    bool IsIndexed() const { return m_family == TFamily::Indexed; }
    /// A Pattern space's underlying space (null when it has none).
    TPDFColorConverter* Underlying() const { return m_base.get(); }
    /// The colour integer of `count` components; missing components read as 0. Errors of a
    /// tint transform give black.
    uint32_t ToColor(const double* components, int count);

  private:
    enum class TFamily : uint8_t
    {
        Gray,
        Rgb,
        Cmyk,
        Lab,
        Separation,
        DeviceN,
        Indexed,
        Pattern,
    };

    bool LoadName(const std::string& name, TPDFDictionary* resources, int depth);
    bool LoadAt(TPDFObject* space, TPDFDictionary* resources, int depth);
    bool LoadArray(TPDFArray* array, TPDFDictionary* resources, int depth);
    /// The lowest and highest value of component i (Lab's a* and b* have their ranges).
    void ComponentRange(int i, double& low, double& high) const;

    TPDFSimpleColorManager& m_manager;
    TFamily m_family = TFamily::Gray;
    int m_components = 1;
    std::unique_ptr<TPDFLabColorSpace> m_lab;
    std::unique_ptr<TPDFSeparationColorSpace> m_separation;
    std::unique_ptr<TPDFDeviceNColorSpace> m_deviceN;
    std::unique_ptr<TPDFColorConverter> m_base;
    /// Indexed: the highest index and the base colour of every index, as colour integers.
    int m_highIndex = 0;
    std::vector<uint32_t> m_palette;
};

} // namespace lumora
