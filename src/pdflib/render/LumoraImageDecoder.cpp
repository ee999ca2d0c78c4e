// The image decoder: dictionary, colour space, masks and filter chain of an image XObject
// (ISO 32000-1, 8.9.5 and 8.9.6), the DCT and JPX paths, and preparing and drawing the result.

#include "LumoraImageDecoder.h"

#include "ImageCodecs.h"
#include "LumoraCCITT.h"
#include "LumoraFilters.h"
#include "LumoraFlate.h"
#include "LumoraImageDecoderState.h"
#include "LumoraImageLimits.h"
#include "LumoraJBIG2.h"
#include "LumoraJPEG.h"
#include "LumoraJpeg2000Bitmap.h"
#include "LumoraLZW.h"
#include "LumoraLimits.h"
#include "LumoraPicasso.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace lumora {

namespace {

/// Deepest chain of colour spaces inside colour spaces (Indexed over a base) that is followed.
constexpr int kMaxColorSpaceDepth = 4;

int32_t IntegerOf(TPDFObject* object)
{
    const auto* number = AsKind<TPDFNumeric>(object);
    if (!number || !std::isfinite(number->Value))
        return 0;
    return static_cast<int32_t>(std::clamp(number->Value, -2147483648.0, 2147483647.0));
}

double NumberOf(TPDFObject* object)
{
    const auto* number = AsKind<TPDFNumeric>(object);
    return number && std::isfinite(number->Value) ? number->Value : 0;
}

bool BooleanOf(TPDFObject* object)
{
    const auto* value = AsKind<TPDFBoolean>(object);
    return value && value->Value;
}

// Images whose decoded samples reach this size and whose only filter is FlateDecode without a
// predictor are inflated a row at a time, so memory follows the reduced raster, not the data.
constexpr uint64_t kMinRowInflateBytes = uint64_t(16) << 20;

uint8_t Premultiply(uint8_t c, uint8_t a)
{
    return uint8_t((unsigned(c) * a + 127) / 255);
}

// The RGB bytes of a soft mask's /Matte colour for the image spaces whose conversion needs no
// more than the colour manager; false for the others, which are then drawn without removing it.
bool MatteRgb(const TBytes& space, const std::vector<double>& matte,
              TPDFSimpleColorManager& manager, TPDFSeparationColorSpace* separation, uint8_t* rgb)
{
    auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    uint32_t color = 0;
    if (space == "DeviceGray" && !matte.empty()) {
        rgb[0] = rgb[1] = rgb[2] = byte(matte[0]);
        return true;
    }
    if (space == "DeviceRGB" && matte.size() >= 3) {
        for (size_t i = 0; i < 3; ++i)
            rgb[i] = byte(matte[i]);
        return true;
    }
    if (space == "DeviceCMYK" && matte.size() >= 4) {
        const TPDFRGB c = manager.CmykToRgb(matte[0], matte[1], matte[2], matte[3]);
        color = manager.RgbToColor(c.R, c.G, c.B);
    } else if (space == "Separation" && separation && !matte.empty()) {
        color = separation->TintToColor(matte[0]);
    } else {
        return false;
    }
    rgb[0] = ColorRed(color);
    rgb[1] = ColorGreen(color);
    rgb[2] = ColorBlue(color);
    return true;
}

// Removes the matte from a colour that was blended with it in proportion to `alpha`:
// c = m + (c' - m) / alpha (ISO 32000-1 11.6.5.3).
uint8_t Unmatte(uint8_t c, uint8_t m, uint8_t alpha)
{
    const int v = int(m) + (int(c) - int(m)) * 255 / int(alpha);
    return uint8_t(std::clamp(v, 0, 255));
}

} // namespace

std::string_view ExpandFilterName(std::string_view name)
{
    // The abbreviations inline images may use (ISO 32000-1, Table 94).
    static constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {
        {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"},
        {"Fl", "FlateDecode"},     {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"},
        {"DCT", "DCTDecode"},
    };
    for (const auto& [abbreviation, full] : kAbbreviations)
        if (name == abbreviation)
            return full;
    return name;
}

TBytes RunLengthDecode(std::string_view data)
{
    TBytes out;
    size_t i = 0;
    while (i < data.size() && out.size() < kMaxDecodedSize) {
        const uint8_t length = uint8_t(data[i++]);
        if (length == 128)
            break;
        if (length < 128) {
            const size_t n = std::min<size_t>(size_t(length) + 1, data.size() - i);
            out.append(data.substr(i, n));
            i += n;
        } else if (i < data.size()) {
            out.append(size_t(257 - length), data[i++]);
        }
    }
    return out;
}

TBytes AsciiHexDecode(std::string_view data)
{
    TBytes out;
    int high = -1;
    for (const char c : data) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c == '>')
            break;
        else
            continue;
        if (high < 0)
            high = digit;
        else {
            out += char(high << 4 | digit);
            high = -1;
        }
    }
    if (high >= 0)
        out += char(high << 4);
    return out;
}

TPDFImageDecoder::TPDFImageDecoder() : m_state(std::make_unique<TState>()) {}

TPDFImageDecoder::~TPDFImageDecoder() = default;

void TPDFImageDecoder::SetColorManager(TPDFSimpleColorManager* manager)
{
    if (manager)
        m_state->Manager = manager;
}

void TPDFImageDecoder::SetMaskDecoder(bool isMask)
{
    m_state->IsMaskDecoder = isMask;
}

TPDFObject* TPDFImageDecoder::ResolveObject(TPDFObject* object) const
{
    auto* reference = AsKind<TPDFIndRef>(object);
    if (!reference)
        return object;
    if (OnFindObject)
        return OnFindObject(reference);
    return reference->Resolve();
}

void TPDFImageDecoder::SetTargetPixels(double width, double height)
{
    m_state->TargetWidth = std::isfinite(width) ? std::fabs(width) : 0;
    m_state->TargetHeight = std::isfinite(height) ? std::fabs(height) : 0;
}

void TPDFImageDecoder::SetDisplayScale(double horizontal, double vertical)
{
    m_state->DisplayScaleX = horizontal;
    m_state->DisplayScaleY = vertical;
}

TBytes TPDFImageDecoder::ResolveColorSpace(TPDFObject* object, bool setImageSpace, int depth)
{
    TState& s = *m_state;
    object = ResolveObject(object);
    if (auto* name = AsKind<TPDFName>(object)) {
        // Inline images abbreviate the device names (ISO 32000-1, Table 93).
        if (name->Value == "CalRGB" || name->Value == "RGB")
            return "DeviceRGB";
        if (name->Value == "CalGray" || name->Value == "G")
            return "DeviceGray";
        if (name->Value == "CMYK")
            return "DeviceCMYK";
        return name->Value;
    }
    auto* array = AsKind<TPDFArray>(object);
    if (!array || array->Count() == 0 || depth > kMaxColorSpaceDepth)
        return {};
    auto* family = AsKind<TPDFName>(ResolveObject(array->Item(0)));
    if (!family)
        return {};
    const TBytes& kind = family->Value;
    if (kind == "CalRGB" || kind == "DeviceRGB")
        return "DeviceRGB";
    if (kind == "CalGray" || kind == "DeviceGray")
        return "DeviceGray";
    if (kind == "DeviceCMYK" || kind == "CalCMYK")
        return "DeviceCMYK";
    if (kind == "Indexed" || kind == "I") {
        if (!setImageSpace)
            return {};
        s.IndexedBase =
            array->Count() > 1 ? ResolveColorSpace(array->Item(1), false, depth + 1) : TBytes();
        TPDFObject* hival = array->Count() > 2 ? ResolveObject(array->Item(2)) : nullptr;
        s.Hival = AsKind<TPDFNumeric>(hival) ? IntegerOf(hival) : -1;
        TPDFObject* lookupItem = array->Count() > 3 ? array->Item(3) : nullptr;
        TPDFObject* lookup = ResolveObject(lookupItem);
        if (auto* text = AsKind<TPDFString>(lookup))
            s.Lookup = text->Value;
        else if (auto* stream = AsKind<TPDFStream>(lookup)) {
            auto* reference = AsKind<TPDFIndRef>(lookupItem);
            if (reference && OnBeforeStream)
                OnBeforeStream(stream, reference);
            s.Lookup = stream->GetDecodedData();
            if (reference && OnAfterStream)
                OnAfterStream(stream, reference);
        }
        return "Indexed";
    }
    if (kind == "ICCBased") {
        // FIXME: ICC profiles are not applied; the alternate device space stands in.
        auto* stream =
            array->Count() > 1 ? AsKind<TPDFStream>(ResolveObject(array->Item(1))) : nullptr;
        return stream ? IccBasedAlternateName(stream) : TBytes();
    }
    if (kind == "Separation") {
        s.Separation = std::make_unique<TPDFSeparationColorSpace>(s.Manager);
        s.Separation->OnFindObject = OnFindObject;
        s.Separation->Load(array, {});
        return kind;
    }
    if (kind == "DeviceN") {
        s.DeviceN = std::make_unique<TPDFDeviceNColorSpace>(s.Manager);
        s.DeviceN->OnFindObject = OnFindObject;
        s.DeviceN->Load(array, {});
        return kind;
    }
    if (kind == "Lab") {
        s.Lab = std::make_unique<TPDFLabColorSpace>();
        s.Lab->OnFindObject = OnFindObject;
        s.Lab->Load(array);
        return kind;
    }
    return {};
}

void TPDFImageDecoder::DecodeMaskStream(TPDFStream* stream, TPDFIndRef* reference,
                                        TPDFMaskKind kind)
{
    TState& s = *m_state;
    TPDFImageDecoder sub;
    sub.SetMaskDecoder(true);
    sub.SetColorManager(s.Manager);
    sub.OnFindObject = OnFindObject;
    sub.OnBeforeStream = OnBeforeStream;
    sub.OnAfterStream = OnAfterStream;
    sub.SetTargetPixels(s.TargetWidth, s.TargetHeight);
    if (reference && OnBeforeStream)
        OnBeforeStream(stream, reference);
    sub.DecodeXObject(stream);
    if (reference && OnAfterStream)
        OnAfterStream(stream, reference);
    if (sub.m_imageRaster && !sub.m_imageRaster->Empty()) {
        m_maskRaster = std::move(sub.m_imageRaster);
        m_maskKind = kind;
    }
}

void TPDFImageDecoder::ReadMasks(TPDFDictionary* dictionary)
{
    TState& s = *m_state;
    if (m_maskKind == TPDFMaskKind::None) {
        TPDFObject* item = dictionary->GetValue("SMask");
        if (auto* stream = AsKind<TPDFStream>(ResolveObject(item))) {
            DecodeMaskStream(stream, AsKind<TPDFIndRef>(item), TPDFMaskKind::SoftMask);
            auto* matte =
                stream->Dictionary()
                    ? AsKind<TPDFArray>(ResolveObject(stream->Dictionary()->GetValue("Matte")))
                    : nullptr;
            for (int i = 0; matte && m_maskKind == TPDFMaskKind::SoftMask && i < matte->Count();
                 ++i)
                s.Matte.push_back(NumberOf(ResolveObject(matte->Item(i))));
        }
    }
    if (m_maskKind == TPDFMaskKind::None) {
        TPDFObject* item = dictionary->GetValue("Mask");
        TPDFObject* mask = ResolveObject(item);
        if (auto* stream = AsKind<TPDFStream>(mask))
            DecodeMaskStream(stream, AsKind<TPDFIndRef>(item), TPDFMaskKind::MaskStream);
        else if (auto* array = AsKind<TPDFArray>(mask)) {
            for (int i = 0; i < array->Count(); ++i)
                s.ColorKeyRanges.push_back(NumberOf(ResolveObject(array->Item(i))));
            m_maskKind = TPDFMaskKind::ColorKey;
        }
    }
}

bool TPDFImageDecoder::RunFilterChain(TPDFObject* filters, TPDFObject* parameters)
{
    TState& s = *m_state;
    std::vector<TPDFObject*> names;
    std::vector<TPDFDictionary*> parms;
    filters = ResolveObject(filters);
    if (auto* array = AsKind<TPDFArray>(filters)) {
        for (int i = 0; i < array->Count() && i < kMaxNestingDepth; ++i)
            names.push_back(ResolveObject(array->Item(i)));
    } else if (filters) {
        names.push_back(filters);
    }
    parameters = ResolveObject(parameters);
    if (auto* array = AsKind<TPDFArray>(parameters)) {
        for (int i = 0; i < array->Count() && i < kMaxNestingDepth; ++i)
            parms.push_back(AsKind<TPDFDictionary>(ResolveObject(array->Item(i))));
    } else {
        parms.push_back(AsKind<TPDFDictionary>(parameters));
    }
    parms.resize(std::max(parms.size(), names.size()), nullptr);

    for (size_t i = 0; i < names.size(); ++i) {
        auto* name = AsKind<TPDFName>(names[i]);
        if (!name)
            continue;
        const std::string_view filter = ExpandFilterName(name->Value);
        TPDFDictionary* p = parms[i];
        if (filter == "FlateDecode") {
            s.Samples = FlateDecode(s.Samples);
            if (p)
                s.Samples = ApplyPredictor(s.Samples, ParsePredictorParams(p), true);
        } else if (filter == "LZWDecode") {
            s.Samples = LZWDecode(s.Samples, ParsePredictorParams(p));
        } else if (filter == "ASCIIHexDecode") {
            s.Samples = AsciiHexDecode(s.Samples);
        } else if (filter == "ASCII85Decode") {
            s.Samples = ASCII85Decode(s.Samples);
        } else if (filter == "RunLengthDecode") {
            s.Samples = RunLengthDecode(s.Samples);
        } else if (filter == "DCTDecode" || filter == "JPXDecode" || filter == "CCITTFaxDecode" ||
                   filter == "JBIG2Decode") {
            s.ImageFilter = TBytes(filter);
            if (p) {
                TImageFilterParams& f = s.FilterParams;
                auto value = [&](std::string_view key) { return ResolveObject(p->GetValue(key)); };
                f.K = IntegerOf(value("K"));
                f.EncodedByteAlign = BooleanOf(value("EncodedByteAlign"));
                f.BlackIs1 = BooleanOf(value("BlackIs1"));
                f.EndOfLine = BooleanOf(value("EndOfLine"));
                if (AsKind<TPDFBoolean>(value("EndOfBlock")))
                    f.EndOfBlock = BooleanOf(value("EndOfBlock"));
                if (AsKind<TPDFNumeric>(value("Columns")))
                    f.Columns = IntegerOf(value("Columns"));
                f.Rows = IntegerOf(value("Rows"));
                f.DamagedRowsBeforeError = IntegerOf(value("DamagedRowsBeforeError"));
                if (AsKind<TPDFNumeric>(value("ColorTransform")))
                    f.ColorTransform = IntegerOf(value("ColorTransform"));
                if (auto* globals = AsKind<TPDFStream>(value("JBIG2Globals")))
                    f.Jbig2Globals = globals->GetDecodedData();
            }
            return true;
        }
        // Other names pass the data through unchanged.
    }
    return true;
}

void TPDFImageDecoder::DecodeXObject(TPDFStream* stream)
{
    TState& s = *m_state;
    if (!stream || !stream->Dictionary())
        return;
    s.Stream = stream;
    s.Owner = stream->Owner();
    try {
        TPDFDictionary* dictionary = stream->Dictionary();
        auto value = [&](std::string_view key) { return ResolveObject(dictionary->GetValue(key)); };
        m_width = IntegerOf(value("Width"));
        m_height = IntegerOf(value("Height"));
        s.BitsPerComponent = IntegerOf(value("BitsPerComponent"));
        if (auto* decode = AsKind<TPDFArray>(value("Decode"))) {
            m_decodeText = decode->SerializeText();
            for (int i = 0; i < decode->Count() && i < 64; ++i)
                s.Decode.push_back(NumberOf(ResolveObject(decode->Item(i))));
        }
        if (TPDFObject* space = dictionary->GetValue("ColorSpace"))
            m_colorSpaceName = ResolveColorSpace(space, true, 0);
        s.Interpolate = BooleanOf(value("Interpolate"));
        s.SMaskInData = IntegerOf(value("SMaskInData"));
        // An image mask has one bit per sample; a missing BitsPerComponent means 1.
        if (BooleanOf(value("ImageMask")) && (s.BitsPerComponent == 1 || s.BitsPerComponent == 0)) {
            s.BitsPerComponent = 1;
            m_maskKind = TPDFMaskKind::Stencil;
            m_colorSpaceName = "DeviceGray";
        }
        if (m_width <= 0 || m_height <= 0 ||
            uint64_t(m_width) * uint64_t(m_height) > kMaxImageSourcePixels) {
            m_errorText = "Image size out of range";
            return;
        }
        s.Samples = stream->RawData();
        if (!s.IsMaskDecoder)
            ReadMasks(dictionary);
        s.InflateByRows = InflatesByRows(dictionary);
        if (!s.InflateByRows)
            RunFilterChain(dictionary->GetValue("Filter"), dictionary->GetValue("DecodeParms"));
        DecodeImageData();
    } catch (const std::exception& e) {
        // Colour conversions can fail on hostile tint transforms; the image is then skipped.
        m_errorText = e.what();
        m_decoded = false;
    }
}

bool TPDFImageDecoder::InflatesByRows(TPDFDictionary* dictionary)
{
    const TState& s = *m_state;
    TPDFObject* filter = ResolveObject(dictionary->GetValue("Filter"));
    if (auto* array = AsKind<TPDFArray>(filter))
        filter = array->Count() == 1 ? ResolveObject(array->Item(0)) : nullptr;
    auto* name = AsKind<TPDFName>(filter);
    if (!name || ExpandFilterName(name->Value) != "FlateDecode")
        return false;
    TPDFObject* parameters = ResolveObject(dictionary->GetValue("DecodeParms"));
    if (auto* array = AsKind<TPDFArray>(parameters))
        parameters = array->Count() > 0 ? ResolveObject(array->Item(0)) : nullptr;
    if (auto* p = AsKind<TPDFDictionary>(parameters))
        if (IntegerOf(ResolveObject(p->GetValue("Predictor"))) > 1)
            return false;
    const int32_t n = m_maskKind == TPDFMaskKind::Stencil || s.IsMaskDecoder
                          ? 1
                          : ComponentCount(m_colorSpaceName, s.DeviceN.get());
    const uint64_t bytes = uint64_t(m_width) * uint64_t(m_height) * uint64_t(n) *
                           uint64_t(std::clamp(s.BitsPerComponent, 1, 16)) / 8;
    return bytes >= kMinRowInflateBytes;
}

void TPDFImageDecoder::DecodeImageData()
{
    const TBytes& filter = m_state->ImageFilter;
    if (filter.empty())
        DecodeRawSamples();
    else if (filter == "DCTDecode")
        DecodeDct();
    else if (filter == "JPXDecode")
        DecodeJpx();
    else if (filter == "CCITTFaxDecode")
        DecodeCcitt();
    else
        DecodeJbig2();
}

namespace {

/// The device space of a component count (codec images without a usable /ColorSpace).
TBytes DeviceSpaceFor(int32_t components)
{
    return components == 4 ? "DeviceCMYK" : components == 3 ? "DeviceRGB" : "DeviceGray";
}

} // namespace

void TPDFImageDecoder::DecodeDct()
{
    TState& s = *m_state;
    std::string_view bytes = s.Samples;
    // Some producers put a line feed before the start-of-image marker.
    while (!bytes.empty() && bytes.front() != '\xFF' && bytes.size() > 2 &&
           (bytes.front() == '\n' || bytes.front() == '\r' || bytes.front() == ' '))
        bytes.remove_prefix(1);
    if (m_extractMode) {
        s.ExtractedJpeg.assign(bytes);
        m_extractedKind = 1;
    }
    TPDFJPEGImage jpeg;
    if (!jpeg.LoadFromBytes(bytes)) {
        m_errorText = jpeg.ErrorText();
        return;
    }
    jpeg.SetScale(jpeg.ScaleFor(s.TargetWidth, s.TargetHeight));
    TCodecImage image;
    const bool ok = jpeg.Decode(image);
    m_errorText = jpeg.ErrorText();
    if (!ok)
        return;
    s.Samples.clear();
    s.Samples.shrink_to_fit();
    const int32_t n = image.Components;
    const bool stencil = m_maskKind == TPDFMaskKind::Stencil;
    if (!stencil && !s.IsMaskDecoder && m_colorSpaceName != "Indexed" &&
        ComponentCount(m_colorSpaceName, s.DeviceN.get()) != n)
        m_colorSpaceName = DeviceSpaceFor(n);
    TSampleSource source;
    source.Width = image.Width;
    source.Height = image.Height;
    source.Components = stencil || s.IsMaskDecoder ? 1 : n;
    source.Bits = 8;
    source.SamplesPerPixel = n;
    const size_t rowBytes = size_t(image.Width) * size_t(n);
    source.Row = [&](int32_t y) {
        return std::string_view(reinterpret_cast<const char*>(image.Row(y)), rowBytes);
    };
    m_decoded = true;
    ConvertSamples(source, true);
}

void TPDFImageDecoder::DecodeJpx()
{
    TState& s = *m_state;
    // A dictionary /Indexed space holds the lookup: the samples are its indices, and a palette
    // in the file is not applied (ISO 32000-1 7.4.9: the dictionary's colour space overrides the
    // file's colour boxes). Indices are decoded at full resolution: a reduced level would
    // average neighbouring indices into unrelated entries.
    const bool indices =
        m_colorSpaceName == "Indexed" && m_maskKind != TPDFMaskKind::Stencil && !s.IsMaskDecoder;
    int reduce = 0;
    if (!indices && s.TargetWidth >= 1 && s.TargetHeight >= 1 && m_width > 0 && m_height > 0) {
        const double ratio = std::min(m_width / s.TargetWidth, m_height / s.TargetHeight);
        while (reduce < kMaxJpxReduction && ratio >= double(int64_t(2) << reduce))
            ++reduce;
    }
    TJpeg2000Bitmap jpx;
    if (!jpx.LoadFromBytes(s.Samples, reduce, indices)) {
        m_errorText = jpx.ErrorText();
        return;
    }
    s.Samples.clear();
    s.Samples.shrink_to_fit();
    const TCodecImage& image = jpx.Image();
    const int32_t n = image.Components;
    const bool stencil = m_maskKind == TPDFMaskKind::Stencil;
    // Otherwise a palette in the file has been applied by the codec; the file's own colour space
    // is used when the dictionary names none (ISO 32000-1 7.4.9).
    if (!stencil && !s.IsMaskDecoder && !(m_colorSpaceName == "Indexed" && n == 1) &&
        ComponentCount(m_colorSpaceName, s.DeviceN.get()) != n)
        m_colorSpaceName = DeviceSpaceFor(n);
    if (m_colorSpaceName.empty())
        m_colorSpaceName = DeviceSpaceFor(n);
    TSampleSource source;
    source.Width = image.Width;
    source.Height = image.Height;
    source.Components = stencil || s.IsMaskDecoder ? 1 : n;
    source.Bits = 8;
    source.SamplesPerPixel = image.PixelBytes();
    const size_t rowBytes = size_t(image.Width) * size_t(image.PixelBytes());
    source.Row = [&](int32_t y) {
        return std::string_view(reinterpret_cast<const char*>(image.Row(y)), rowBytes);
    };
    m_decoded = true;
    // /Decode is ignored for JPX data except in image masks (ISO 32000-1 8.9.5.2).
    ConvertSamples(source, stencil);
    if (image.HasAlpha && s.SMaskInData > 0 && m_maskKind == TPDFMaskKind::None &&
        !s.IsMaskDecoder) {
        auto alpha = std::make_unique<TPDFImageRaster>();
        alpha->Width = image.Width;
        alpha->Height = image.Height;
        alpha->Channels = 1;
        alpha->Samples.resize(size_t(image.Width) * size_t(image.Height));
        const int step = image.PixelBytes();
        for (int32_t y = 0; y < image.Height; ++y) {
            const uint8_t* row = image.Row(y);
            uint8_t* out = alpha->Row(y);
            for (int32_t x = 0; x < image.Width; ++x)
                out[x] = row[size_t(x) * step + size_t(n)];
        }
        m_maskRaster = std::move(alpha);
        m_maskKind = TPDFMaskKind::SoftMask;
    }
}

void TPDFImageDecoder::DecodeCcitt()
{
    TState& s = *m_state;
    const TImageFilterParams& f = s.FilterParams;
    // The image's own width and height govern the rows (Columns and Rows only repeat them).
    TLmrCCITTDecoder ccitt(m_width, false, f.EncodedByteAlign, 1, m_height);
    ccitt.SetDamagedRowsBeforeError(f.DamagedRowsBeforeError);
    std::vector<uint8_t> bits;
    if (f.K < 0)
        ccitt.DecodeGroup4(bits, s.Samples);
    else if (f.K == 0)
        ccitt.DecodeGroup3OneD(bits, s.Samples);
    else
        ccitt.DecodeGroup3TwoD(bits, s.Samples);
    m_errorText = ccitt.ErrorText();
    // A broken image keeps the rows decoded before the error; one with none is not drawn.
    if (ccitt.RowsDecoded() == 0 && !m_errorText.empty())
        return;
    s.Samples.clear();
    s.Samples.shrink_to_fit();
    // The filter's output has 0 for black unless BlackIs1 (ISO 32000-1, Table 11).
    if (!f.BlackIs1)
        for (uint8_t& b : bits)
            b = uint8_t(~b);
    ConvertBilevelRows(bits);
}

void TPDFImageDecoder::ConvertBilevelRows(const std::vector<uint8_t>& bits)
{
    const size_t rowBytes = (size_t(m_width) + 7) / 8;
    TSampleSource source;
    source.Width = m_width;
    source.Height = m_height;
    source.Components = 1;
    source.Bits = 1;
    source.SamplesPerPixel = 1;
    source.Row = [&](int32_t y) {
        return std::string_view(reinterpret_cast<const char*>(bits.data()) + size_t(y) * rowBytes,
                                rowBytes);
    };
    m_decoded = true;
    ConvertSamples(source, true);
}

void TPDFImageDecoder::DecodeJbig2()
{
    TState& s = *m_state;
    TLmrJBIG2Decoder jbig2;
    const auto bytes = [](const TBytes& b) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    };
    if (!jbig2.DecodePage(bytes(s.Samples), bytes(s.FilterParams.Jbig2Globals))) {
        m_errorText = "JBIG2 stream without a page";
        return;
    }
    s.Samples.clear();
    s.Samples.shrink_to_fit();
    // The page's own size governs the raster (ISO 32000-1 7.4.7: 1 is black); samples of a
    // DeviceGray image have 0 for black, as CCITT output without BlackIs1.
    std::vector<uint8_t> bits = jbig2.PackedRows();
    for (uint8_t& b : bits)
        b = uint8_t(~b);
    m_width = jbig2.Width();
    m_height = jbig2.Height();
    ConvertBilevelRows(bits);
}

bool TPDFImageDecoder::Prepare()
{
    if (m_prepared)
        return !m_prepared->Empty();
    if (!m_decoded || !m_imageRaster || m_imageRaster->Empty())
        return false;
    const TPDFImageRaster& image = *m_imageRaster;
    auto prepared = std::make_unique<TPDFPreparedImage>();
    prepared->Interpolate = m_state->Interpolate;
    if (m_maskKind == TPDFMaskKind::Stencil && !m_state->IsMaskDecoder) {
        prepared->Allocate(TPDFPreparedImage::TKind::Alpha8, image.Width, image.Height);
        for (int32_t y = 0; y < image.Height; ++y)
            std::copy_n(image.Row(y), image.Width, prepared->Row(y));
    } else {
        const TPDFImageRaster* mask = m_maskRaster.get();
        if (mask && mask->Empty())
            mask = nullptr;
        int32_t width = image.Width, height = image.Height;
        // A mask of another size is stretched; both are brought to the larger size when that
        // stays within the limits.
        if (mask) {
            const int32_t w = std::max(width, mask->Width), h = std::max(height, mask->Height);
            if (uint64_t(w) * uint64_t(h) <= kMaxImageDecodePixels) {
                width = w;
                height = h;
            }
        }
        prepared->Allocate(TPDFPreparedImage::TKind::Argb32, width, height);
        prepared->Opaque = mask == nullptr;
        uint8_t matte[3] = {0, 0, 0};
        const bool unmatte = mask && m_maskKind == TPDFMaskKind::SoftMask &&
                             !m_state->Matte.empty() &&
                             MatteRgb(m_colorSpaceName, m_state->Matte, *m_state->Manager,
                                      m_state->Separation.get(), matte);
        std::vector<int32_t> imageX(static_cast<size_t>(width));
        std::vector<int32_t> maskX(mask ? static_cast<size_t>(width) : 0);
        for (int32_t x = 0; x < width; ++x) {
            imageX[size_t(x)] = int32_t(int64_t(x) * image.Width / width);
            if (mask)
                maskX[size_t(x)] = int32_t(int64_t(x) * mask->Width / width);
        }
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* src = image.Row(int32_t(int64_t(y) * image.Height / height));
            const uint8_t* alphaRow =
                mask ? mask->Row(int32_t(int64_t(y) * mask->Height / height)) : nullptr;
            auto* out = reinterpret_cast<uint32_t*>(prepared->Row(y));
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = src + size_t(imageX[size_t(x)]) * size_t(image.Channels);
                uint8_t r = p[0], g = p[0], b = p[0];
                if (image.Channels == 3) {
                    g = p[1];
                    b = p[2];
                }
                uint8_t a = 255;
                if (alphaRow) {
                    a = alphaRow[size_t(maskX[size_t(x)]) * size_t(mask->Channels)];
                    if (unmatte && a != 0) {
                        r = Unmatte(r, matte[0], a);
                        g = Unmatte(g, matte[1], a);
                        b = Unmatte(b, matte[2], a);
                    }
                    r = Premultiply(r, a);
                    g = Premultiply(g, a);
                    b = Premultiply(b, a);
                }
                out[x] = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
            }
        }
    }
    m_prepared = std::move(prepared);
    if (!m_extractMode) {
        // The prepared image is all that drawing needs.
        m_imageRaster.reset();
        m_maskRaster.reset();
    }
    return true;
}

void TPDFImageDecoder::DrawImage(TPDFPicasso& target, const TPDFMatrix& ctm, uint32_t fillColor)
{
    try {
        if (!Prepare())
            return;
        double x1 = 0, y1 = 1, x2 = 1, y2 = 1, x3 = 0, y3 = 0;
        ctm.Transform(x1, y1);
        ctm.Transform(x2, y2);
        ctm.Transform(x3, y3);
        if (m_prepared->Kind == TPDFPreparedImage::TKind::Alpha8) {
            target.SetFillColor(fillColor);
            target.DrawPreparedMask(*m_prepared, x1, y1, x2, y2, x3, y3);
        } else {
            target.DrawPreparedImage(*m_prepared, x1, y1, x2, y2, x3, y3);
        }
    } catch (const std::exception&) {
        // Drawing failures leave the image out; the page goes on.
    }
}

size_t TPDFImageDecoder::DecodedSize() const
{
    size_t size = m_state->Samples.size() + m_state->ExtractedJpeg.size();
    if (m_prepared)
        size += m_prepared->ByteSize();
    if (m_imageRaster)
        size += m_imageRaster->Samples.size();
    if (m_maskRaster)
        size += m_maskRaster->Samples.size();
    return size;
}

TBytes TPDFImageDecoder::GetEncodedImage()
{
    if (m_extractedKind == 1)
        return m_state->ExtractedJpeg;
    if (!Prepare())
        return {};
    const TPDFPreparedImage& prepared = *m_prepared;
    platform::TDecodedImage image;
    image.Width = prepared.Width;
    image.Height = prepared.Height;
    image.Format = platform::TImageFormat::Png;
    image.Pixels.resize(size_t(prepared.Width) * size_t(prepared.Height));
    image.HasAlpha = !prepared.Opaque;
    for (int32_t y = 0; y < prepared.Height; ++y) {
        uint32_t* out = image.Pixels.data() + size_t(y) * size_t(prepared.Width);
        if (prepared.Kind == TPDFPreparedImage::TKind::Alpha8) {
            const uint8_t* row = prepared.Row(y);
            for (int32_t x = 0; x < prepared.Width; ++x)
                out[x] = uint32_t(row[x]) << 24;
            continue;
        }
        const auto* row = reinterpret_cast<const uint32_t*>(prepared.Row(y));
        for (int32_t x = 0; x < prepared.Width; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            auto straight = [a](uint32_t c) {
                return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
            };
            out[x] = a << 24 | straight((p >> 16) & 0xFF) << 16 | straight((p >> 8) & 0xFF) << 8 |
                     straight(p & 0xFF);
        }
    }
    if (prepared.Kind == TPDFPreparedImage::TKind::Alpha8)
        image.HasAlpha = true;
    TBytes png;
    if (!platform::EncodePng(image, png))
        return {};
    return png;
}

} // namespace lumora
