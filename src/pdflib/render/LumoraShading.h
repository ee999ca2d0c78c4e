#pragma once

// Shadings (ISO 32000-1, 8.7.4.5): function-based, axial, radial and the four mesh types,
// turned into paints for the drawing target. Colours go through the shading's colour space and
// its functions; gradients are sampled finely enough that no band shows at print resolutions.

#include "LumoraColorConverter.h"
#include "LumoraFunctions.h"
#include "LumoraPaint.h"

#include <memory>
#include <string_view>
#include <vector>

namespace lumora {

class TPDFObject;
class TPDFDictionary;

/// Reads `count` finite numbers from an array (direct or referenced); false when the array is
/// shorter or holds anything else.
bool ReadShadingNumbers(TPDFObject* object, double* out, int count);
/// The /Matrix of a shading or pattern dictionary; the identity when absent or malformed.
TPDFMatrix ReadPatternMatrix(TPDFDictionary* dict);

/// Where a shading lands: shading space to device, and the device area worth painting.
struct TPDFShadingPlacement
{
    TPDFMatrix ToDevice;
    int32_t DeviceWidth = 0;
    int32_t DeviceHeight = 0;
    /// Honour /Background (shading patterns do; the sh operator does not).
    bool WithBackground = false;
};

/// The colours of one shading: its colour space and its function or functions.
class TPDFShadingColors
{
  public:
    explicit TPDFShadingColors(TPDFSimpleColorManager& manager) : m_space(manager) {}

    /// Reads /ColorSpace and /Function; false when the colour space is unusable.
    bool Load(TPDFDictionary* shading, TPDFDictionary* resources);
    bool HasFunction() const { return !m_functions.empty(); }
    /// Values a point carries: the function inputs when there is a function, else the colour
    /// components.
    int ValueCount(int functionInputs) const
    {
        return HasFunction() ? functionInputs : m_space.ComponentCount();
    }
    /// The colour of the values (function inputs or colour components). Errors give black.
    uint32_t ColorAt(const double* values, int count);
    /// The colour of raw colour components (/Background).
    uint32_t ComponentsColor(const double* components, int count)
    {
        return m_space.ToColor(components, count);
    }
    int ComponentCount() const { return m_space.ComponentCount(); }

  private:
    TPDFColorConverter m_space;
    std::vector<std::unique_ptr<TPDFFunction>> m_functions;
    TPDFDoubleArray m_inputs;
    TPDFDoubleArray m_outputs;
    std::vector<double> m_components;
};

/// Decodes the data of a mesh shading (types 4 to 7) into patches in shading space. Stops at
/// the end of the data, at a patch it cannot complete, or at kMaxShadingPatches patches.
std::vector<TPDFMeshPatch> DecodeMeshShading(int type, TPDFDictionary* shading,
                                             std::string_view data, TPDFShadingColors& colors);

/// The paint of a shading dictionary or stream; null when the shading is unusable.
TPDFPaintRef BuildShadingPaint(TPDFObject* shading, const TPDFShadingPlacement& placement,
                               TPDFSimpleColorManager& manager, TPDFDictionary* resources);

} // namespace lumora
