#pragma once

// State of a TPDFImageDecoder shared by its implementation files only.

#include "LumoraCodecImage.h"
#include "LumoraColorManagement.h"
#include "LumoraImageDecoder.h"
#include "LumoraTypes.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace lumora {

class TPDFDictionary;
class TPDFStream;
class TPDFStructure;

/// Parameters of the image filter at the end of the chain (DCT, JPX, CCITT, JBIG2).
struct TImageFilterParams
{
    int32_t K = 0;
    bool EncodedByteAlign = false;
    bool BlackIs1 = false;
    int32_t Columns = 1728;
    int32_t Rows = 0;
    bool EndOfBlock = true;
    bool EndOfLine = false;
    int32_t DamagedRowsBeforeError = 0;
    int32_t ColorTransform = -1;
    /// Decoded bytes of a JBIG2Decode image's /JBIG2Globals stream; empty when none.
    TBytes Jbig2Globals;
};

struct TPDFImageDecoder::TState
{
    TPDFSimpleColorManager OwnManager;
    TPDFSimpleColorManager* Manager = &OwnManager;

    TPDFStream* Stream = nullptr;
    TPDFStructure* Owner = nullptr;
    double TargetWidth = 0;
    double TargetHeight = 0;
    double DisplayScaleX = 0;
    double DisplayScaleY = 0;
    bool IsMaskDecoder = false;
    bool Interpolate = false;
    /// /SMaskInData of a JPX image: 1 or 2 use the codestream's opacity channel.
    int32_t SMaskInData = 0;

    int32_t BitsPerComponent = 0;
    /// Base of an Indexed space (same names as ColorSpaceName), its lookup and highest index.
    TBytes IndexedBase;
    TBytes Lookup;
    int32_t Hival = -1;
    /// First the encoded data, then the samples after the general filters.
    TBytes Samples;
    /// Samples holds zlib data that is inflated a row at a time while unpacking (large images
    /// whose only filter is FlateDecode without a predictor).
    bool InflateByRows = false;
    /// The /Decode numbers; empty when absent.
    std::vector<double> Decode;
    /// The numbers of a colour-key /Mask array.
    std::vector<double> ColorKeyRanges;
    /// The soft mask's /Matte: the colour, in the image's colour space, that the image's colours
    /// were blended with in proportion to the mask (ISO 32000-1 11.6.5.3); empty when none.
    std::vector<double> Matte;
    /// Name of the image filter ending the chain ("DCTDecode", ...), empty when none.
    TBytes ImageFilter;
    TImageFilterParams FilterParams;
    /// DCT bytes handed out unchanged in extraction mode.
    TBytes ExtractedJpeg;

    std::unique_ptr<TPDFLabColorSpace> Lab;
    std::unique_ptr<TPDFSeparationColorSpace> Separation;
    std::unique_ptr<TPDFDeviceNColorSpace> DeviceN;
};

/// Rows of samples to unpack.
struct TPDFImageDecoder::TSampleSource
{
    int32_t Width = 0;
    int32_t Height = 0;
    /// Colour components per pixel that are read.
    int32_t Components = 1;
    /// 1, 2, 4, 8 or 16.
    int32_t Bits = 8;
    /// Samples from one pixel to the next (more than Components when an alpha sample follows).
    int32_t SamplesPerPixel = 1;
    /// The bytes of row y; a short row reads as zeros beyond its end.
    std::function<std::string_view(int32_t y)> Row;
};

/// Colour components of a resolved colour space name (1 for unknown names).
int32_t ComponentCount(const TBytes& name, const TPDFDeviceNColorSpace* deviceN);

/// The image filter names and their inline abbreviations, expanded (AHx -> ASCIIHexDecode, ...);
/// other names are returned unchanged.
std::string_view ExpandFilterName(std::string_view name);

/// PDF RunLengthDecode.
TBytes RunLengthDecode(std::string_view data);
/// ASCIIHexDecode: white space skipped, data ends at ">", an odd final digit is followed by 0.
TBytes AsciiHexDecode(std::string_view data);

} // namespace lumora
