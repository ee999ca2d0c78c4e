// Colour space and colour operators (CS, cs, G, g, RG, rg, K, k, SC, SCN, sc, scn).

#include "LumoraColorConverter.h"
#include "LumoraContentInterpreter.h"
#include "LumoraStructure.h"

#include <string>

namespace lumora {

namespace {

// Finds a space object made for the same operand text; -1 when there is none.
template <class TList> int FindByName(const TList& list, std::string_view name)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->ResourceName() == name)
            return int(i);
    return -1;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

TBytes TPDFContentInterpreter::SpaceKey(std::string_view operand)
{
    if (operand == "/DeviceRGB" || operand == "/DeviceGray" || operand == "/DeviceCMYK")
        return TBytes(operand.substr(1));
    if (operand == "/Pattern")
        return ConvertedSpaceKey(operand, nullptr);
    TPDFDictionary* spaces = ResourceDictionary("ColorSpace");
    if (!spaces || operand.size() < 2)
        return "DeviceRGB";
    TPDFObject* value = spaces->GetValue(operand.substr(1), true);
    if (auto* name = AsKind<TPDFName>(value)) {
        if (name->Value == "DeviceRGB" || name->Value == "DeviceGray" ||
            name->Value == "DeviceCMYK")
            return name->Value;
        if (name->Value == "CalRGB")
            return "DeviceRGB";
        if (name->Value == "CalGray")
            return "DeviceGray";
        if (name->Value == "Pattern")
            return ConvertedSpaceKey(operand, value);
        return "DeviceRGB";
    }
    auto* array = AsKind<TPDFArray>(value);
    auto* family = array ? AsKind<TPDFName>(ResolveOnce(array->Item(0))) : nullptr;
    if (!family)
        return "DeviceRGB";
    const TBytes& kind = family->Value;
    const TBytes name(operand);
    TPDFRenderer& r = m_renderer;
    // Calibrated spaces paint as their device counterparts (the calibration is not applied).
    if (kind == "CalRGB")
        return "DeviceRGB";
    if (kind == "CalGray")
        return "DeviceGray";
    if (kind == "Indexed" || kind == "Pattern")
        return ConvertedSpaceKey(operand, value);
    if (kind == "ICCBased") {
        if (auto* profile = AsKind<TPDFStream>(ResolveOnce(array->Item(1)))) {
            TBytes standIn = IccBasedAlternateName(profile);
            if (!standIn.empty())
                return standIn;
        }
        return "DeviceRGB";
    }
    // Space objects are reused per operand text: content sets the same space over and over.
    if (kind == "Separation") {
        int index = FindByName(r.m_separationSpaces, name);
        if (index < 0) {
            auto space = std::make_unique<TPDFSeparationColorSpace>(&r.m_colorManager);
            space->Load(array, name);
            r.m_separationSpaces.push_back(std::move(space));
            index = int(r.m_separationSpaces.size()) - 1;
        }
        return "Separation" + std::to_string(index);
    }
    if (kind == "DeviceN") {
        int index = FindByName(r.m_deviceNSpaces, name);
        if (index < 0) {
            auto space = std::make_unique<TPDFDeviceNColorSpace>(&r.m_colorManager);
            space->Load(array, name);
            r.m_deviceNSpaces.push_back(std::move(space));
            index = int(r.m_deviceNSpaces.size()) - 1;
        }
        return "DeviceN" + std::to_string(index);
    }
    if (kind == "Lab") {
        int index = -1;
        for (size_t i = 0; i < r.m_labNames.size(); ++i)
            if (r.m_labNames[i] == name)
                index = int(i);
        if (index < 0) {
            auto space = std::make_unique<TPDFLabColorSpace>();
            space->Load(array);
            r.m_labSpaces.push_back(std::move(space));
            r.m_labNames.push_back(name);
            index = int(r.m_labSpaces.size()) - 1;
        }
        return "Lab" + std::to_string(index);
    }
    return "DeviceRGB";
}

void TPDFContentInterpreter::SetColor(bool stroke)
{
    if (m_uncoloured)
        return;
    const TBytes& key = stroke ? m_state.StrokeSpace : m_state.FillSpace;
    uint32_t& target = stroke ? m_state.StrokeColor : m_state.FillColor;
    TPDFRenderer& r = m_renderer;
    (stroke ? m_state.StrokePattern : m_state.FillPattern) = nullptr;
    if (SetConvertedColor(key, stroke))
        return;
    auto indexAfter = [&](std::string_view prefix, size_t count) -> int {
        const std::string_view digits = std::string_view(key).substr(prefix.size());
        if (digits.empty() || digits.size() > 9)
            return -1;
        int value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        return size_t(value) < count ? value : -1;
    };
    if (key == "DeviceRGB") {
        const double b = PopNumber(), g = PopNumber(), red = PopNumber();
        target = r.m_colorManager.RgbToColor(red, g, b);
    } else if (key == "DeviceCMYK") {
        const double k = PopNumber(), y = PopNumber(), m = PopNumber(), c = PopNumber();
        const TPDFRGB rgb = r.m_colorManager.CmykToRgb(c, m, y, k);
        target = r.m_colorManager.RgbToColor(rgb.R, rgb.G, rgb.B);
    } else if (key == "DeviceGray") {
        target = GrayToColor(PopNumber());
    } else if (StartsWith(key, "Separation")) {
        const int i = indexAfter("Separation", r.m_separationSpaces.size());
        if (i >= 0)
            target = r.m_separationSpaces[size_t(i)]->TintToColor(PopNumber());
    } else if (StartsWith(key, "DeviceN")) {
        const int i = indexAfter("DeviceN", r.m_deviceNSpaces.size());
        if (i >= 0) {
            TPDFDeviceNColorSpace& space = *r.m_deviceNSpaces[size_t(i)];
            const int n = std::max(0, std::min(space.ComponentCount(), 32));
            TPDFDeviceNColor components(size_t(n), 0.0);
            for (int k = n; k-- > 0;)
                components[size_t(k)] = PopNumber();
            target = space.ComponentsToColor(components);
        }
    } else if (StartsWith(key, "Lab")) {
        const int i = indexAfter("Lab", r.m_labSpaces.size());
        if (i >= 0) {
            const double b = PopNumber(), a = PopNumber(), l = PopNumber();
            target = LabToColor(*r.m_labSpaces[size_t(i)], l, a, b, r.m_colorManager);
        }
    }
}

void TPDFContentInterpreter::OpStrokeSpace()
{
    m_state.StrokeSpace = SpaceKey(PopText());
    m_state.StrokePattern = nullptr;
}

void TPDFContentInterpreter::OpFillSpace()
{
    m_state.FillSpace = SpaceKey(PopText());
    m_state.FillPattern = nullptr;
}

void TPDFContentInterpreter::OpStrokeGray()
{
    m_state.StrokeSpace = "DeviceGray";
    SetColor(true);
}

void TPDFContentInterpreter::OpFillGray()
{
    m_state.FillSpace = "DeviceGray";
    SetColor(false);
}

void TPDFContentInterpreter::OpStrokeRgb()
{
    m_state.StrokeSpace = "DeviceRGB";
    SetColor(true);
}

void TPDFContentInterpreter::OpFillRgb()
{
    m_state.FillSpace = "DeviceRGB";
    SetColor(false);
}

void TPDFContentInterpreter::OpStrokeCmyk()
{
    m_state.StrokeSpace = "DeviceCMYK";
    SetColor(true);
}

void TPDFContentInterpreter::OpFillCmyk()
{
    m_state.FillSpace = "DeviceCMYK";
    SetColor(false);
}

void TPDFContentInterpreter::OpStrokeColor()
{
    SetColor(true);
}

void TPDFContentInterpreter::OpFillColor()
{
    SetColor(false);
}

} // namespace lumora
