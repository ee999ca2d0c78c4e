#pragma once

// The image decoder: turns one PDF sampled image (an image XObject, an inline image, or the
// /Mask or /SMask of another image) into pixels the raster target paints (ISO 32000-1, 8.9).
// It reads the image dictionary, resolves the colour space to a name, runs the image's own
// filter chain (general filters here; DCT, JPX and CCITT through the codecs of lumora_images),
// unpacks the samples (1, 2, 4, 8 and 16 bits), applies /Decode, converts colours once per image
// (lookup tables for one-component and Indexed data, a cache keyed by packed samples for
// Separation and DeviceN) and builds the transparency: stencil (/ImageMask), /Mask image,
// /SMask soft mask, or colour key.
//
// Drawing goes through a prepared image (TPDFPreparedImage): the decoded raster is turned once
// into premultiplied ARGB with any mask folded in as alpha (a stencil into a coverage mask) and
// kept with the decoder, so an XObject cached by the renderer is converted once and then drawn
// into the parallelogram of each CTM. PNG bytes are made only when GetEncodedImage asks.
//
// Big images are decoded at a reduced scale chosen from the size they will have on the raster
// (SetTargetPixels): DCT by libjpeg-turbo's 1/2 .. 1/8 scaling, other data by decimating rows
// and columns while unpacking. The bounds are in LumoraImageLimits.h.
//
// Split with the renderer: the renderer tokenizes content and calls ScanInlineImage (here) at
// "BI"; it looks the record's resource colour space up and stores it in ColorSpaceObject, then
// makes a decoder, calls DecodeInline and DrawImage and frees it. For "Do" it makes (or takes
// from its cache) a decoder, calls SetTargetPixels, DecodeXObject, and DrawImage, and adds
// DecodedSize to its cache byte count.

#include "LumoraColorManagement.h"
#include "LumoraGenericCanvas.h"
#include "LumoraPreparedImage.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace lumora {

class TPDFDictionary;
class TPDFIndRef;
class TPDFObject;
class TPDFPicasso;
class TPDFStream;
class TPDFStructure;

/// An inline image as ScanInlineImage reads it from content text (BI ... ID ... EI).
struct TPDFInlineImage
{
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerComponent = 0;
    /// PDF syntax with full names ("/DeviceGray", "[ /Indexed /DeviceRGB 1 <...> ]") or a
    /// resource name ("/CS0").
    TBytes ColorSpaceText;
    /// The object under the resource name in the page's /ColorSpace resources, or null (set by
    /// the renderer after scanning).
    TPDFObject* ColorSpaceObject = nullptr;
    /// PDF syntax with full filter names; empty when absent.
    TBytes FilterText;
    /// Always an array of dictionaries in PDF syntax; empty when absent.
    TBytes DecodeParmsText;
    /// The encoded sample bytes between ID and EI.
    TBytes Data;
    /// Position of the data in the content text, and just before the EI that ends it.
    int32_t DataStart = 0;
    int32_t DataEnd = 0;
    bool ImageMask = false;
    /// The /Decode array in PDF syntax; empty when absent.
    TBytes DecodeText;
};

/// Scans an inline image from `position`, just after "BI", fills `record` and moves `position`
/// past "EI". Abbreviated keys, colour space and filter names are expanded (/CS /G -> /ColorSpace
/// /DeviceGray, /F /Fl -> /FlateDecode, ...). True when the data and the EI were found.
/// `findObject` resolves references met in `resources` (may be empty; references then resolve
/// through their own structure); `resources` may be null.
bool ScanInlineImage(std::string_view content, size_t& position, TPDFInlineImage& record,
                     const TPDFFindObjectHook& findObject, TPDFDictionary* resources);

/// Decoded pixels before preparation, rows top first.
struct TPDFImageRaster
{
    int32_t Width = 0;
    int32_t Height = 0;
    /// 1 (grey) or 3 (red, green, blue) bytes per pixel.
    int32_t Channels = 3;
    std::vector<uint8_t> Samples;

    bool Empty() const { return Width <= 0 || Height <= 0; }
    uint8_t* Row(int32_t y) { return Samples.data() + size_t(y) * size_t(Width) * Channels; }
    const uint8_t* Row(int32_t y) const
    {
        return Samples.data() + size_t(y) * size_t(Width) * Channels;
    }
};

/// Called with (stream, the reference it was reached through) around reading a stream's data.
using TPDFStreamHook = std::function<void(TPDFStream* stream, TPDFIndRef* reference)>;

/// Kinds of transparency an image carries.
enum class TPDFMaskKind : uint8_t
{
    None = 0,
    /// The image itself is an /ImageMask, painted in the fill colour.
    Stencil = 1,
    /// A /Mask image stream.
    MaskStream = 2,
    /// An /SMask soft mask.
    SoftMask = 3,
    /// A /Mask colour-key array.
    ColorKey = 4,
};

/// Decodes one sampled image and draws it any number of times.
class TPDFImageDecoder
{
  public:
    TPDFImageDecoder();
    ~TPDFImageDecoder();
    TPDFImageDecoder(const TPDFImageDecoder&) = delete;
    TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

    /// Uses `manager` (not owned; must outlive the decoder) instead of the decoder's own.
    void SetColorManager(TPDFSimpleColorManager* manager);

    /// Resolves indirect references; references resolve through their own structure when empty.
    TPDFFindObjectHook OnFindObject;
    /// Called around reading the data of a stream reached through a reference.
    TPDFStreamHook OnBeforeStream;
    TPDFStreamHook OnAfterStream;

    /// OnFindObject for a reference when set, else the reference's own resolution; other objects
    /// are returned unchanged.
    TPDFObject* ResolveObject(TPDFObject* object) const;

    /// The size in device pixels the image will be drawn at (the lengths of the parallelogram's
    /// edges); call before decoding. Images much larger than that are decoded at a reduced scale.
    /// 0 (the default) decodes at full size within the limits.
    void SetTargetPixels(double width, double height);
    /// The image's device size divided by the resolution, as the renderer computes it. Kept for
    /// image extraction; decoding does not read it.
    void SetDisplayScale(double horizontal, double vertical);
    /// Decode for extraction: DCT bytes are handed out unchanged by GetEncodedImage.
    void SetExtractMode(bool extract) { m_extractMode = extract; }

    /// Decodes an image XObject (its dictionary, masks and data).
    void DecodeXObject(TPDFStream* stream);
    /// Decodes an inline image; `owner` resolves references in its parameters.
    void DecodeInline(const TPDFInlineImage& record, TPDFStructure* owner);

    /// Paints the image into the unit square mapped by `ctm` (the graphics state's matrix times
    /// the device matrix): the first sample row is the top edge, at CTM(0, 1). A stencil paints
    /// `fillColor` (a colour integer) where it marks. Failures are swallowed: nothing is drawn.
    void DrawImage(TPDFPicasso& target, const TPDFMatrix& ctm, uint32_t fillColor);

    /// Bytes held for drawing (prepared image, rasters, encoded bytes); the renderer adds it to its
    /// cache count.
    size_t DecodedSize() const;
    /// The image as a PNG (with alpha when it has a mask), or the JPEG bytes in extract mode
    /// (ExtractedKind 1). Empty when nothing was decoded.
    TBytes GetEncodedImage();

    /// Sample dimensions from the dictionary.
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool Decoded() const { return m_decoded; }
    TPDFMaskKind MaskKind() const { return m_maskKind; }
    /// "DeviceGray", "DeviceRGB", "DeviceCMYK", "Indexed", "Lab", "Separation", "DeviceN", another
    /// name passed through, or empty.
    const TBytes& ColorSpaceName() const { return m_colorSpaceName; }
    /// The /Decode array as "[ 1 0 ]" text after decoding.
    const TBytes& DecodeText() const { return m_decodeText; }
    /// 1 when GetEncodedImage gives JPEG bytes, else 0.
    uint8_t ExtractedKind() const { return m_extractedKind; }
    /// Why decoding produced less than the whole image (codec errors); empty when it did not.
    const TBytes& ErrorText() const { return m_errorText; }
    /// The decoded colours (possibly at a reduced scale); null once released.
    const TPDFImageRaster* ImageRaster() const { return m_imageRaster.get(); }
    /// The alpha source of a /Mask or /SMask (one channel); null without one.
    const TPDFImageRaster* MaskRaster() const { return m_maskRaster.get(); }
    /// What DrawImage paints; built on the first draw (or by Prepare).
    const TPDFPreparedImage* PreparedImage() const { return m_prepared.get(); }
    /// Builds the prepared image now; false when there is nothing to draw.
    bool Prepare();

    /// Makes this decoder decode the /Mask or /SMask of another image: an image mask gives
    /// opacity 255 where it would paint, a soft mask its grey levels.
    void SetMaskDecoder(bool isMask);

  private:
    struct TState;
    struct TSampleSource;

    TBytes ResolveColorSpace(TPDFObject* object, bool setImageSpace, int depth);
    void ReadMasks(TPDFDictionary* dictionary);
    void DecodeMaskStream(TPDFStream* stream, TPDFIndRef* reference, TPDFMaskKind kind);
    bool RunFilterChain(TPDFObject* filters, TPDFObject* parameters);
    /// Whether the image's samples are inflated a row at a time while unpacking.
    bool InflatesByRows(TPDFDictionary* dictionary);
    void DecodeImageData();
    void DecodeRawSamples();
    void DecodeDct();
    void DecodeJpx();
    void DecodeCcitt();
    void DecodeJbig2();
    /// Converts packed 1-bit rows of the image's size (0 for black) as DeviceGray samples.
    void ConvertBilevelRows(const std::vector<uint8_t>& bits);
    /// Unpacks, decodes and converts the samples of `source` into the rasters.
    void ConvertSamples(const TSampleSource& source, bool applyDecode);
    int32_t ReductionStep(int64_t width, int64_t height) const;

    std::unique_ptr<TState> m_state;

    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_decoded = false;
    bool m_extractMode = false;
    uint8_t m_extractedKind = 0;
    TPDFMaskKind m_maskKind = TPDFMaskKind::None;
    TBytes m_colorSpaceName;
    TBytes m_decodeText;
    TBytes m_errorText;
    std::unique_ptr<TPDFImageRaster> m_imageRaster;
    std::unique_ptr<TPDFImageRaster> m_maskRaster;
    std::unique_ptr<TPDFPreparedImage> m_prepared;
};

} // namespace lumora
