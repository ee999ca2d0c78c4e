#pragma once

// What the renderer asks of the image decoding of one page render: draw an image XObject
// (decoded once per render and cached by reference) and decode an inline image. An adapter
// over the image decoder answers; without one, images are skipped.

#include "LumoraGenericCanvas.h"
#include "LumoraTypes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumora {

class TPDFDictionary;
class TPDFIndRef;
class TPDFPicasso;
class TPDFStream;
class TPDFStructure;
class TPDFSimpleColorManager;

/// Where and how an image is drawn: the unit square of image space is mapped by Ctm, row 0 of
/// the image at y = 1.
struct TPDFImagePlacement
{
    TPDFMatrix Ctm;
    uint32_t FillColor = 0;
    /// Device pixels per image-space unit across and down, divided by the resolution.
    double DisplayScaleX = 1;
    double DisplayScaleY = 1;
};

class TPDFRendererImages
{
  public:
    virtual ~TPDFRendererImages() = default;

    /// Draws the image XObject `stream` (named by `reference`, which may be null).
    virtual void DrawXObject(TPDFPicasso& target, TPDFStream* stream, TPDFIndRef* reference,
                             const TPDFImagePlacement& placement,
                             TPDFSimpleColorManager& colorManager) = 0;
    /// Reads the inline image that starts at `position` of `content` (just after "BI"), moves
    /// `position` past its "EI", and draws it when `draw`. False when no image could be read
    /// (the position is then left for the caller to skip).
    virtual bool DrawInline(TPDFPicasso& target, std::string_view content, size_t& position,
                            TPDFDictionary* resources, TPDFStructure* structure,
                            const TPDFImagePlacement& placement, bool draw,
                            TPDFSimpleColorManager& colorManager) = 0;
};

} // namespace lumora
