#pragma once

// TPDFRenderer turns one page into drawing calls on the raster target: page box and rotation,
// the device matrix, then the page's content stream operator by operator (ISO 32000-1, 8 and
// 9), recursing into form XObjects, annotation appearances and Type 3 glyph procedures. One
// renderer serves one page render; its caches (colour spaces, images) die with it.
//
// Interpretation is lenient: missing operands read as 0, unknown tokens are operands, missing
// resources are skipped. An error thrown while a content stream runs ends that stream only; its
// text lands in MessageText and the caller of a nested stream carries on.

#include "LumoraColorManagement.h"
#include "LumoraGenericCanvas.h"
#include "LumoraPicasso.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace lumora {

class TPDFObject;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;
class TPDFStructure;
class TPDFRendererFonts;
class TPDFRendererImages;
class TPDFColorConverter;

/// Output kinds of the renderer; only the raster kind has a drawing target here.
inline constexpr uint8_t kRenderKindRaster = 0;

/// The PDF graphics state as the renderer keeps it; copied by value on q and Q.
struct TPDFGraphicsState
{
    /// Current point in device coordinates.
    double CurrentX = 110.0;
    double CurrentY = 700.0;
    uint32_t FillColor = 0;
    TBytes FillColorText;
    uint32_t StrokeColor = 0;
    TBytes StrokeColorText;
    /// Colour space keys: "DeviceGray", "DeviceRGB", "DeviceCMYK", or "Separation", "Lab" or
    /// "DeviceN" followed by the number of the renderer's colour space object.
    TBytes FillSpace = "DeviceGray";
    TBytes StrokeSpace = "DeviceGray";
    double LineWidth = 1.0;
    int32_t LineCap = 0;
    int32_t LineJoin = 0;
    double MiterLimit = 10.0;
    /// The matrix as it was after the last cm, Q or state start.
    TPDFMatrix Ctm;
    TPDFMatrix TextMatrix;
    TPDFMatrix LineMatrix;
    double HorizontalScale = 100.0;
    double FontSize = 12.0;
    /// The operand of the last Tf: "/Name", or a reference text "12 0 R".
    TBytes FontKey;
    double Leading = 0;
    double CharSpacing = 0;
    double WordSpacing = 0;
    double Rise = 0;
    int32_t RenderMode = 0;
    double StrokeAlpha = 1.0;
    double FillAlpha = 1.0;
    /// The drawing target's clip handle taken when this state was pushed.
    int32_t SavedClip = 0;
    double DashPhase = 0;
    std::vector<double> DashArray;
    /// The pattern (resolved) that paints instead of the colour while the space is a Pattern
    /// space; null otherwise. An uncoloured pattern takes FillColor / StrokeColor.
    TPDFObject* FillPattern = nullptr;
    TPDFObject* StrokePattern = nullptr;
    TPDFBlendMode BlendMode = TPDFBlendMode::Normal;
    /// The soft mask set by ExtGState /SMask, in device space of the target it was made on.
    TPDFSoftMaskRef SoftMask;
};

/// Renders one page (or interprets content streams onto a given target).
class TPDFRenderer
{
  public:
    /// `fonts` and `images` are not owned and may be null (text then draws nothing but still
    /// advances; images are skipped).
    TPDFRenderer(TPDFRendererFonts* fonts, TPDFRendererImages* images);
    ~TPDFRenderer();
    TPDFRenderer(const TPDFRenderer&) = delete;
    TPDFRenderer& operator=(const TPDFRenderer&) = delete;

    /// Dots per inch; exactly 0 becomes 1 when rendering starts.
    double Resolution = 72.0;
    TPDFDictionary* PageDict = nullptr;
    uint8_t OutputKind = kRenderKindRaster;
    TGDIPlusSettings GdiPlusSettings;

    /// Renders PageDict into the raster (page setup, then the page's content and annotations).
    /// Never throws for content errors: MessageText tells.
    void Render();
    /// Interprets one content stream onto `canvas`. `object` is a page dictionary, a form or
    /// appearance stream, or a Type 3 font dictionary; `content` is the text when the caller
    /// has it (glyph procedures), else empty; `reference` names a stream object, else null.
    void Interpret(TPDFPicasso& canvas, TPDFObject* object, std::string_view content,
                   TPDFIndRef* reference);

    /// The value under `key`, resolved; when missing, looked up in the /Parent chain.
    static TPDFObject* FindInherited(TPDFDictionary* dictionary, std::string_view key);
    /// Resolves a reference; anything else unchanged.
    static TPDFObject* ResolveObject(TPDFObject* object);
    /// Maps a user-space point through the current matrix.
    void TransformPoint(double& x, double& y) const { m_ctm.Transform(x, y); }

    const TPDFRaster& Raster() const { return m_raster; }
    TPDFRaster& Raster() { return m_raster; }
    /// Empty after a successful render, else "Rendering exception: ...".
    const TBytes& MessageText() const { return m_messageText; }
    int32_t PixelWidth() const { return m_pixelWidth; }
    int32_t PixelHeight() const { return m_pixelHeight; }
    const TPDFMatrix& Ctm() const { return m_ctm; }
    void SetCtm(const TPDFMatrix& ctm) { m_ctm = ctm; }
    /// The matrix in force just before the page content ran.
    const TPDFMatrix& BaseCtm() const { return m_baseCtm; }
    /// Resources a nested interpretation uses when its object has none.
    TPDFDictionary* FallbackResources = nullptr;
    /// When set, the next interpretation starts from InheritedState (and clears the flag).
    bool InheritState = false;
    TPDFGraphicsState InheritedState;
    TPDFSimpleColorManager& ColorManager() { return m_colorManager; }
    TPDFRendererFonts* Fonts() const { return m_fonts; }
    TPDFRendererImages* Images() const { return m_images; }
    /// How deep nested interpretations (forms, appearances, glyph procedures) run now.
    int NestingDepth() const { return m_nesting; }

  private:
    friend class TPDFContentInterpreter;

    TPDFRendererFonts* m_fonts;
    TPDFRendererImages* m_images;
    TPDFSimpleColorManager m_colorManager;
    TPDFRaster m_raster;
    int32_t m_pixelWidth = 0;
    int32_t m_pixelHeight = 0;
    TPDFMatrix m_ctm;
    TPDFMatrix m_baseCtm;
    TBytes m_messageText;
    int m_nesting = 0;

    // Colour space objects made while interpreting; a key's number is its list position.
    std::vector<std::unique_ptr<TPDFSeparationColorSpace>> m_separationSpaces;
    std::vector<std::unique_ptr<TPDFLabColorSpace>> m_labSpaces;
    std::vector<TBytes> m_labNames;
    std::vector<std::unique_ptr<TPDFDeviceNColorSpace>> m_deviceNSpaces;
    // Indexed and Pattern spaces of colour operators, keyed as the lists above.
    std::vector<std::unique_ptr<TPDFColorConverter>> m_convertedSpaces;
    std::vector<TBytes> m_convertedNames;

    /// Paints and soft masks made for a source object under a matrix (and a colour, for
    /// uncoloured patterns), reused while the render lasts.
    struct TPaintCacheEntry
    {
        const TPDFObject* Source = nullptr;
        TPDFMatrix Matrix;
        uint32_t Color = 0;
        int32_t Width = 0;
        int32_t Height = 0;
        TPDFPaintRef Paint;
        TPDFSoftMaskRef Mask;
    };
    std::vector<TPaintCacheEntry> m_paintCache;
    int m_softMaskDepth = 0;
    int m_patternDepth = 0;
};

} // namespace lumora
