// JPEG 2000 decoding through OpenJPEG. The codec, stream and image handles are owned by small
// wrappers so that every way out releases them; the codec reads from memory through callbacks.

#include "LumoraJpeg2000Bitmap.h"

#include "LumoraImageLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <openjpeg.h>
#include <vector>

namespace lumora {

namespace {

struct TCodecDeleter
{
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamDeleter
{
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TImageDeleter
{
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using TCodec = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TStream = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TImage = std::unique_ptr<opj_image_t, TImageDeleter>;

/// The bytes OpenJPEG reads through the stream callbacks.
struct TMemoryReader
{
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Position = 0;
};

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* reader = static_cast<TMemoryReader*>(user);
    const size_t left = reader->Size - reader->Position;
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, left);
    std::memcpy(buffer, reader->Data + reader->Position, n);
    reader->Position += n;
    return n;
}

OPJ_OFF_T SkipBytes(OPJ_OFF_T count, void* user)
{
    auto* reader = static_cast<TMemoryReader*>(user);
    if (count < 0) {
        const size_t back = std::min<size_t>(size_t(-count), reader->Position);
        reader->Position -= back;
        return -OPJ_OFF_T(back);
    }
    const size_t n = std::min<size_t>(size_t(count), reader->Size - reader->Position);
    reader->Position += n;
    return OPJ_OFF_T(n);
}

OPJ_BOOL SeekTo(OPJ_OFF_T position, void* user)
{
    auto* reader = static_cast<TMemoryReader*>(user);
    if (position < 0 || uint64_t(position) > reader->Size)
        return OPJ_FALSE;
    reader->Position = size_t(position);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

constexpr uint8_t kJp2Signature[8] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
constexpr uint8_t kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

bool FitsDecodeLimits(uint64_t width, uint64_t height)
{
    return width > 0 && height > 0 && width <= uint64_t(kMaxImageDimension) &&
           height <= uint64_t(kMaxImageDimension) && width * height <= kMaxImageDecodePixels;
}

uint64_t Reduced(uint64_t size, int reduce)
{
    return (size + (uint64_t(1) << reduce) - 1) >> reduce;
}

/// Converts one component's samples to bytes: 8-bit samples keep their low byte, others are
/// scaled to 0..255 (ISO/IEC 15444-1 precision 1 to 38; OpenJPEG delivers up to 31).
uint8_t SampleByte(int32_t sample, uint32_t precision, bool isSigned, bool unscaled)
{
    const int64_t offset = isSigned && precision > 0 ? int64_t(1) << (precision - 1) : 0;
    const int64_t value = int64_t(sample) + offset;
    if (unscaled)
        return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
    if (precision == 8)
        return static_cast<uint8_t>(value & 0xFF);
    if (precision == 0 || precision > 31)
        return 0;
    const int64_t maximum = (int64_t(1) << precision) - 1;
    return static_cast<uint8_t>(std::clamp<int64_t>(value * 255 / maximum, 0, 255));
}

bool UsableComponent(const opj_image_comp_t& c)
{
    return c.data != nullptr && c.w > 0 && c.h > 0 && c.dx > 0 && c.dy > 0;
}

/// Writes component `c` into byte `slot` of every pixel, repeating subsampled samples.
void FillComponent(const opj_image_comp_t& c, TCodecImage& out, int slot, bool unscaled = false)
{
    const int step = out.PixelBytes();
    for (int32_t y = 0; y < out.Height; ++y) {
        const uint32_t sy = uint32_t(y) / c.dy;
        uint8_t* row = out.Row(y) + slot;
        if (sy >= c.h) {
            for (int32_t x = 0; x < out.Width; ++x)
                row[size_t(x) * step] = 0;
            continue;
        }
        const OPJ_INT32* src = c.data + size_t(sy) * c.w;
        for (int32_t x = 0; x < out.Width; ++x) {
            const uint32_t sx = uint32_t(x) / c.dx;
            row[size_t(x) * step] =
                sx < c.w ? SampleByte(src[sx], c.prec, c.sgnd != 0, unscaled) : 0;
        }
    }
}

uint8_t ClampByte(double v)
{
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

/// sYCC (ITU-R BT.601 full range) to RGB in place.
void YccToRgb(TCodecImage& out)
{
    const int step = out.PixelBytes();
    for (int32_t y = 0; y < out.Height; ++y) {
        uint8_t* p = out.Row(y);
        for (int32_t x = 0; x < out.Width; ++x, p += step) {
            const double luma = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
            p[0] = ClampByte(luma + 1.402 * cr);
            p[1] = ClampByte(luma - 0.34414 * cb - 0.71414 * cr);
            p[2] = ClampByte(luma + 1.772 * cb);
        }
    }
}

/// The decoded components as interleaved bytes: three colour components give RGB, four CMYK,
/// any other count the first component alone; an opacity component becomes the alpha sample.
/// `indices`: a single colour component keeps its values unscaled.
bool ConvertImage(const opj_image_t& image, TCodecImage& out, bool indices)
{
    std::vector<uint32_t> colour;
    int64_t alpha = -1;
    for (uint32_t i = 0; i < image.numcomps; ++i) {
        const opj_image_comp_t& c = image.comps[i];
        if (c.alpha != 0) {
            if (alpha < 0 && UsableComponent(c))
                alpha = i;
        } else {
            colour.push_back(i);
        }
    }
    if (colour.empty() || !UsableComponent(image.comps[colour[0]]))
        return false;
    const size_t used = colour.size() == 3 || colour.size() == 4 ? colour.size() : 1;
    for (size_t i = 0; i < used; ++i)
        if (!UsableComponent(image.comps[colour[i]]))
            return false;
    const opj_image_comp_t& first = image.comps[colour[0]];
    const uint64_t width = uint64_t(first.w) * first.dx;
    const uint64_t height = uint64_t(first.h) * first.dy;
    if (!FitsDecodeLimits(width, height))
        return false;
    out.Width = static_cast<int32_t>(width);
    out.Height = static_cast<int32_t>(height);
    out.Components = static_cast<int32_t>(used);
    out.HasAlpha = alpha >= 0;
    out.Samples.assign(size_t(width) * size_t(height) * size_t(out.PixelBytes()), 0);
    for (size_t i = 0; i < used; ++i)
        FillComponent(image.comps[colour[i]], out, static_cast<int>(i), indices && used == 1);
    if (alpha >= 0)
        FillComponent(image.comps[alpha], out, out.Components);
    if (used == 3 && (image.color_space == OPJ_CLRSPC_SYCC || image.color_space == OPJ_CLRSPC_EYCC))
        YccToRgb(out);
    return true;
}

} // namespace

bool TJpeg2000Bitmap::LoadFromBytes(std::string_view bytes, int reduce, bool paletteIndices)
{
    m_image = TCodecImage{};
    m_errorText.clear();
    m_sourceWidth = m_sourceHeight = 0;
    OPJ_CODEC_FORMAT format;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kJp2Signature, 8) == 0)
        format = OPJ_CODEC_JP2;
    else if (bytes.size() >= 4 && std::memcmp(bytes.data(), kCodestreamStart, 4) == 0)
        format = OPJ_CODEC_J2K;
    else {
        m_errorText = "Unknown JPEG 2000 file type";
        return false;
    }
    const char* failed = "JPEG 2000 image decoding failed";

    TMemoryReader reader{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0};
    TStream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    TCodec codec(opj_create_decompress(format));
    if (!stream || !codec) {
        m_errorText = failed;
        return false;
    }
    opj_stream_set_user_data(stream.get(), &reader, nullptr);
    opj_stream_set_user_data_length(stream.get(), reader.Size);
    opj_stream_set_read_function(stream.get(), ReadBytes);
    opj_stream_set_skip_function(stream.get(), SkipBytes);
    opj_stream_set_seek_function(stream.get(), SeekTo);
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_error_handler(codec.get(), Quiet, nullptr);

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (paletteIndices)
        parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    opj_image_t* raw = nullptr;
    if (!opj_setup_decoder(codec.get(), &parameters) ||
        !opj_read_header(stream.get(), codec.get(), &raw)) {
        opj_image_destroy(raw);
        m_errorText = failed;
        return false;
    }
    TImage image(raw);
    if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0) {
        m_errorText = failed;
        return false;
    }
    const uint64_t width = image->x1 - image->x0;
    const uint64_t height = image->y1 - image->y0;
    m_sourceWidth = static_cast<int32_t>(std::min<uint64_t>(width, INT32_MAX));
    m_sourceHeight = static_cast<int32_t>(std::min<uint64_t>(height, INT32_MAX));
    if (width * height > kMaxImageSourcePixels) {
        m_errorText = "JPEG 2000 image too large";
        return false;
    }
    reduce = std::clamp(reduce, 0, kMaxJpxReduction);
    while (reduce < kMaxJpxReduction &&
           !FitsDecodeLimits(Reduced(width, reduce), Reduced(height, reduce)))
        ++reduce;
    // The codestream may have fewer resolution levels than asked for.
    while (reduce > 0 && !opj_set_decoded_resolution_factor(codec.get(), OPJ_UINT32(reduce)))
        --reduce;
    if (!FitsDecodeLimits(Reduced(width, reduce), Reduced(height, reduce))) {
        m_errorText = "JPEG 2000 image too large";
        return false;
    }
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get())) {
        m_errorText = failed;
        return false;
    }
    if (!ConvertImage(*image, m_image, paletteIndices)) {
        m_image = TCodecImage{};
        m_errorText = failed;
        return false;
    }
    return true;
}

} // namespace lumora
