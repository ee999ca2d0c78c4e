#include "LumoraColorConverter.h"

#include "LumoraStructure.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

/// Deepest chain of spaces inside spaces (Indexed over Separation over Lab...), also through
/// resource names that refer to each other.
constexpr int kMaxSpaceNesting = 8;

/// The bytes of an Indexed lookup table: a string or a stream.
TBytes LookupBytes(TPDFObject* object)
{
    object = ResolveOnce(object);
    if (auto* text = AsKind<TPDFString>(object))
        return text->Value;
    if (auto* stream = AsKind<TPDFStream>(object))
        return stream->GetDecodedData();
    return {};
}

} // namespace

TPDFColorConverter::TPDFColorConverter(TPDFSimpleColorManager& manager) : m_manager(manager) {}

TPDFColorConverter::~TPDFColorConverter() = default;

bool TPDFColorConverter::Load(TPDFObject* space, TPDFDictionary* resources)
{
    return LoadAt(space, resources, 0);
}

bool TPDFColorConverter::LoadAt(TPDFObject* space, TPDFDictionary* resources, int depth)
{
    m_family = TFamily::Gray;
    m_components = 1;
    if (depth > kMaxSpaceNesting)
        return false;
    space = ResolveOnce(space);
    if (auto* name = AsKind<TPDFName>(space))
        return LoadName(name->Value, resources, depth);
    if (auto* array = AsKind<TPDFArray>(space))
        return LoadArray(array, resources, depth);
    return false;
}

bool TPDFColorConverter::LoadName(const std::string& name, TPDFDictionary* resources, int depth)
{
    if (name == "DeviceGray" || name == "CalGray" || name == "G") {
        m_family = TFamily::Gray;
        m_components = 1;
        return true;
    }
    if (name == "DeviceRGB" || name == "CalRGB" || name == "RGB") {
        m_family = TFamily::Rgb;
        m_components = 3;
        return true;
    }
    if (name == "DeviceCMYK" || name == "CMYK") {
        m_family = TFamily::Cmyk;
        m_components = 4;
        return true;
    }
    if (name == "Pattern") {
        m_family = TFamily::Pattern;
        m_components = 0;
        return true;
    }
    auto* spaces =
        resources ? AsKind<TPDFDictionary>(resources->GetValue("ColorSpace", true)) : nullptr;
    if (!spaces)
        return false;
    return LoadAt(spaces->GetValue(name, false), resources, depth + 1);
}

bool TPDFColorConverter::LoadArray(TPDFArray* array, TPDFDictionary* resources, int depth)
{
    auto* familyName = AsKind<TPDFName>(ResolveOnce(array->Item(0)));
    if (!familyName)
        return false;
    const TBytes& family = familyName->Value;
    if (family == "ICCBased") {
        auto* profile = AsKind<TPDFStream>(ResolveOnce(array->Item(1)));
        if (profile) {
            if (TPDFObject* alternate = profile->Dictionary()->GetValue("Alternate", true))
                if (LoadAt(alternate, resources, depth + 1))
                    return true;
            const TBytes standIn = IccBasedAlternateName(profile);
            if (!standIn.empty())
                return LoadName(standIn, nullptr, depth + 1);
        }
        return false;
    }
    if (family == "Lab") {
        m_lab = std::make_unique<TPDFLabColorSpace>();
        m_lab->Load(array);
        m_family = TFamily::Lab;
        m_components = 3;
        return true;
    }
    if (family == "Separation") {
        m_separation = std::make_unique<TPDFSeparationColorSpace>(&m_manager);
        m_separation->Load(array, {});
        m_family = TFamily::Separation;
        m_components = 1;
        return true;
    }
    if (family == "DeviceN") {
        m_deviceN = std::make_unique<TPDFDeviceNColorSpace>(&m_manager);
        m_deviceN->Load(array, {});
        m_family = TFamily::DeviceN;
        m_components = std::clamp(m_deviceN->ComponentCount(), 1, 32);
        return true;
    }
    if (family == "Pattern") {
        m_family = TFamily::Pattern;
        m_components = 0;
        if (array->Count() > 1) {
            m_base = std::make_unique<TPDFColorConverter>(m_manager);
            if (!m_base->LoadAt(array->Item(1), resources, depth + 1))
                m_base.reset();
        }
        return true;
    }
    if (family == "Indexed" || family == "I") {
        TPDFColorConverter base(m_manager);
        auto* high = AsKind<TPDFNumeric>(ResolveOnce(array->Item(2)));
        if (!base.LoadAt(array->Item(1), resources, depth + 1) || base.IsPattern() ||
            base.IsIndexed() || !high)
            return false;
        // ISO 32000-1, 8.6.6.3: hival is at most 255; the table holds (hival + 1) x n bytes.
        m_highIndex = std::clamp(high->AsInteger(), 0, 255);
        const TBytes table = LookupBytes(array->Item(3));
        const int n = base.ComponentCount();
        m_palette.assign(size_t(m_highIndex) + 1, 0);
        std::vector<double> components(size_t(n), 0.0);
        for (int index = 0; index <= m_highIndex; ++index) {
            for (int k = 0; k < n; ++k) {
                const size_t at = size_t(index) * size_t(n) + size_t(k);
                const double v = at < table.size() ? uint8_t(table[at]) / 255.0 : 0.0;
                double low = 0, highValue = 1;
                base.ComponentRange(k, low, highValue);
                components[size_t(k)] = low + v * (highValue - low);
            }
            m_palette[size_t(index)] = base.ToColor(components.data(), n);
        }
        m_family = TFamily::Indexed;
        m_components = 1;
        return true;
    }
    if (family == "CalGray" || family == "CalRGB" || family == "DeviceGray" ||
        family == "DeviceRGB" || family == "DeviceCMYK")
        return LoadName(family, nullptr, depth + 1);
    return false;
}

void TPDFColorConverter::ComponentRange(int i, double& low, double& high) const
{
    low = 0;
    high = 1;
    if (m_family == TFamily::Lab && m_lab) {
        if (i == 0) {
            high = 100;
        } else if (i == 1) {
            low = m_lab->AMin();
            high = m_lab->AMax();
        } else {
            low = m_lab->BMin();
            high = m_lab->BMax();
        }
    }
}

uint32_t TPDFColorConverter::ToColor(const double* components, int count)
{
    auto c = [&](int i) { return i < count && std::isfinite(components[i]) ? components[i] : 0; };
    try {
        switch (m_family) {
        case TFamily::Gray:
            return GrayToColor(c(0));
        case TFamily::Rgb:
            return m_manager.RgbToColor(c(0), c(1), c(2));
        case TFamily::Cmyk: {
            const TPDFRGB rgb = m_manager.CmykToRgb(c(0), c(1), c(2), c(3));
            return m_manager.RgbToColor(rgb.R, rgb.G, rgb.B);
        }
        case TFamily::Lab:
            return LabToColor(*m_lab, c(0), c(1), c(2), m_manager);
        case TFamily::Separation:
            return m_separation->TintToColor(c(0));
        case TFamily::DeviceN: {
            TPDFDeviceNColor values(static_cast<size_t>(m_components), 0.0);
            for (int i = 0; i < m_components; ++i)
                values[size_t(i)] = c(i);
            return m_deviceN->ComponentsToColor(values);
        }
        case TFamily::Indexed: {
            const double index = std::nearbyint(std::clamp(c(0), 0.0, double(m_highIndex)));
            return m_palette.empty() ? 0 : m_palette[size_t(index)];
        }
        case TFamily::Pattern:
            return m_base ? m_base->ToColor(components, count) : 0;
        }
    } catch (const std::exception&) {
        // A failing tint transform paints black, as a missing one does.
    }
    return 0;
}

} // namespace lumora
