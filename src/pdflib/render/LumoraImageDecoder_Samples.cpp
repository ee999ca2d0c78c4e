// Unpacking image samples (1, 2, 4, 8 and 16 bits per component, ISO 32000-1 8.9.3), applying
// /Decode (8.9.5.2) and converting colours once per image: a table per component value for
// one-component spaces and Indexed palettes, a small cache keyed by the packed component bytes
// for CMYK, Lab and DeviceN. Large images are reduced while unpacking by averaging square boxes
// of pixels, so memory follows the reduced size.

#include "LumoraImageDecoder.h"
#include "LumoraImageDecoderState.h"
#include "LumoraImageLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <zlib.h>

namespace lumora {

namespace {

enum class TMode : uint8_t
{
    Gray,
    Rgb,
    Cmyk,
    Separation,
    DeviceN,
    Lab,
    Indexed,
    /// Stencils and image masks used as /Mask: 255 where the sample paints.
    Coverage,
    /// Colour spaces without a conversion give black.
    Black,
};

/// Reads sample `index` of a row (`bits` per sample, first sample in the high bits).
uint16_t RawSample(std::string_view row, int bits, size_t index)
{
    if (bits == 8)
        return index < row.size() ? uint8_t(row[index]) : 0;
    if (bits == 16) {
        const size_t at = index * 2;
        if (at + 1 >= row.size())
            return at < row.size() ? uint16_t(uint8_t(row[at]) << 8) : 0;
        return uint16_t(uint8_t(row[at]) << 8 | uint8_t(row[at + 1]));
    }
    const size_t bit = index * size_t(bits);
    const size_t byte = bit / 8;
    if (byte >= row.size())
        return 0;
    const int shift = 8 - bits - int(bit % 8);
    return uint16_t((uint8_t(row[byte]) >> shift) & ((1 << bits) - 1));
}

/// A direct-mapped cache of converted colours keyed by packed component bytes.
class TColorCache
{
  public:
    TColorCache() : m_keys(kSize, 0), m_colors(kSize, 0) {}

    template <class TConvert> uint32_t Get(uint64_t key, TConvert convert)
    {
        const size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
        if (m_keys[slot] == key + 1)
            return m_colors[slot];
        const uint32_t color = convert();
        m_keys[slot] = key + 1;
        m_colors[slot] = color;
        return color;
    }

  private:
    static constexpr int kBits = 15;
    static constexpr size_t kSize = size_t(1) << kBits;
    std::vector<uint64_t> m_keys;
    std::vector<uint32_t> m_colors;
};

// Inflates zlib data one row at a time. Rows past the end of the data, or past a data error,
// read as zeros; a truncated row keeps the bytes decoded before the cut.
class TRowInflater
{
  public:
    TRowInflater(std::string_view data, size_t rowBytes) : m_row(rowBytes, '\0')
    {
        m_ready = inflateInit(&m_stream) == Z_OK;
        // zlib only reads its input; the cast serves its C interface.
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        m_stream.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
    }
    ~TRowInflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    TRowInflater(const TRowInflater&) = delete;
    TRowInflater& operator=(const TRowInflater&) = delete;

    /// Row y; rows are read in order, so an earlier row than the last one reads as zeros.
    std::string_view Row(int32_t y)
    {
        while (m_next <= y)
            ReadRow();
        return m_last == y ? std::string_view(m_row) : std::string_view();
    }

  private:
    void ReadRow()
    {
        std::fill(m_row.begin(), m_row.end(), '\0');
        m_stream.next_out = reinterpret_cast<Bytef*>(m_row.data());
        m_stream.avail_out = static_cast<uInt>(m_row.size());
        // The end of the data, a data error or no progress ends the stream for good.
        while (m_ready && m_stream.avail_out > 0)
            if (inflate(&m_stream, Z_NO_FLUSH) != Z_OK) {
                inflateEnd(&m_stream);
                m_ready = false;
            }
        m_last = m_next++;
    }

    z_stream m_stream{};
    bool m_ready = false;
    std::string m_row;
    int32_t m_next = 0;
    int32_t m_last = -1;
};

uint8_t ToByte(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return static_cast<uint8_t>(std::lround(v * 255));
}

} // namespace

int32_t ComponentCount(const TBytes& name, const TPDFDeviceNColorSpace* deviceN)
{
    if (name == "DeviceRGB" || name == "Lab")
        return 3;
    if (name == "DeviceCMYK")
        return 4;
    if (name == "DeviceN")
        return deviceN ? std::max(1, deviceN->ComponentCount()) : 1;
    return 1;
}

int32_t TPDFImageDecoder::ReductionStep(int64_t width, int64_t height) const
{
    int64_t step = 1;
    const TState& s = *m_state;
    if (s.TargetWidth >= 1 && s.TargetHeight >= 1) {
        // Keep at least the drawn size in each direction.
        const double ratio =
            std::min(double(width) / s.TargetWidth, double(height) / s.TargetHeight);
        if (ratio >= 2)
            step = std::min<int64_t>(int64_t(ratio), 64);
    }
    auto fits = [&](int64_t st) {
        const int64_t w = (width + st - 1) / st, h = (height + st - 1) / st;
        return w <= kMaxImageDimension && h <= kMaxImageDimension &&
               uint64_t(w) * uint64_t(h) <= kMaxImageDecodePixels;
    };
    while (!fits(step))
        ++step;
    return static_cast<int32_t>(step);
}

void TPDFImageDecoder::ConvertSamples(const TSampleSource& source, bool applyDecode)
{
    TState& s = *m_state;
    const int32_t n = std::max(1, source.Components);
    const int bits = source.Bits;
    const bool stencil = m_maskKind == TPDFMaskKind::Stencil && !s.IsMaskDecoder;
    const bool coverage = stencil || (s.IsMaskDecoder && m_maskKind == TPDFMaskKind::Stencil);

    TMode mode = TMode::Black;
    if (coverage)
        mode = TMode::Coverage;
    else if (m_colorSpaceName == "DeviceGray" || s.IsMaskDecoder)
        mode = TMode::Gray;
    else if (m_colorSpaceName == "DeviceRGB")
        mode = TMode::Rgb;
    else if (m_colorSpaceName == "DeviceCMYK")
        mode = TMode::Cmyk;
    else if (m_colorSpaceName == "Separation" && s.Separation)
        mode = TMode::Separation;
    else if (m_colorSpaceName == "DeviceN" && s.DeviceN)
        mode = TMode::DeviceN;
    else if (m_colorSpaceName == "Lab")
        mode = TMode::Lab;
    else if (m_colorSpaceName == "Indexed")
        mode = TMode::Indexed;

    // Tables from a raw sample (16-bit samples by their high byte) to the decoded byte, or for
    // Indexed to the index. /Decode maps 0 .. 2^bits - 1 linearly onto [Dmin, Dmax].
    const int lutSize = bits == 16 ? 256 : 1 << bits;
    const double maxRaw = lutSize - 1;
    std::vector<std::array<int16_t, 256>> lut(static_cast<size_t>(n));
    const bool haveDecode = applyDecode && s.Decode.size() >= size_t(2 * n);
    for (int32_t c = 0; c < n; ++c) {
        double dmin = 0, dmax = mode == TMode::Indexed ? maxRaw : 1;
        if (haveDecode && mode == TMode::Lab) {
            // Lab bytes span L* 0..100 and the space's a* and b* ranges; /Decode gives the
            // component values themselves (ISO 32000-1 8.9.5.2), so map them into those spans.
            const double lo = c == 0 ? 0 : !s.Lab ? -100 : c == 1 ? s.Lab->AMin() : s.Lab->BMin();
            const double hi = c == 0 ? 100 : !s.Lab ? 100 : c == 1 ? s.Lab->AMax() : s.Lab->BMax();
            if (hi > lo) {
                dmin = (s.Decode[size_t(2 * c)] - lo) / (hi - lo);
                dmax = (s.Decode[size_t(2 * c + 1)] - lo) / (hi - lo);
            }
        } else if (haveDecode) {
            dmin = s.Decode[size_t(2 * c)];
            dmax = s.Decode[size_t(2 * c + 1)];
        }
        for (int raw = 0; raw < lutSize; ++raw) {
            const double v = dmin + raw * (dmax - dmin) / (maxRaw > 0 ? maxRaw : 1);
            if (mode == TMode::Indexed)
                lut[size_t(c)][size_t(raw)] = int16_t(std::clamp(std::lround(v), -1L, 4095L));
            else
                lut[size_t(c)][size_t(raw)] = ToByte(v);
        }
    }

    // The Indexed palette: each entry converted once through the base space.
    std::vector<uint32_t> palette;
    if (mode == TMode::Indexed) {
        const int32_t hival = std::min(s.Hival, 4095);
        const TBytes& base = s.IndexedBase;
        const int32_t nb = ComponentCount(base, s.DeviceN.get());
        for (int32_t i = 0; i <= hival; ++i) {
            const size_t at = size_t(i) * size_t(nb);
            uint32_t color = 0;
            if (at + size_t(nb) <= s.Lookup.size()) {
                const auto* p = reinterpret_cast<const uint8_t*>(s.Lookup.data()) + at;
                if (base == "DeviceGray")
                    color = MakeColor(p[0], p[0], p[0]);
                else if (base == "DeviceRGB")
                    color = MakeColor(p[0], p[1], p[2]);
                else if (base == "DeviceCMYK") {
                    const TPDFRGB rgb = s.Manager->CmykToRgb(p[0] / 255.0, p[1] / 255.0,
                                                             p[2] / 255.0, p[3] / 255.0);
                    color = s.Manager->RgbToColor(rgb.R, rgb.G, rgb.B);
                } else if (base == "Lab" && s.Lab) {
                    color = LabToColor(*s.Lab, p[0] * 100.0 / 255,
                                       s.Lab->AMin() + (s.Lab->AMax() - s.Lab->AMin()) * p[1] / 255,
                                       s.Lab->BMin() + (s.Lab->BMax() - s.Lab->BMin()) * p[2] / 255,
                                       *s.Manager);
                } else if (base == "Separation" && s.Separation)
                    color = s.Separation->TintToColor(p[0] / 255.0);
                else if (base == "DeviceN" && s.DeviceN) {
                    TPDFDeviceNColor comps(static_cast<size_t>(nb));
                    for (int32_t k = 0; k < nb; ++k)
                        comps[size_t(k)] = p[k] / 255.0;
                    color = s.DeviceN->ComponentsToColor(comps);
                }
            }
            palette.push_back(color);
        }
    }
    std::array<uint32_t, 256> sepTable{};
    if (mode == TMode::Separation)
        for (int v = 0; v < 256; ++v)
            sepTable[size_t(v)] = s.Separation->TintToColor(v / 255.0);

    // Colour key (ISO 32000-1 8.9.6.4): pixels whose raw samples all lie in their ranges are
    // transparent.
    const bool colorKey = m_maskKind == TPDFMaskKind::ColorKey && !s.IsMaskDecoder &&
                          s.ColorKeyRanges.size() >= size_t(2 * n);

    const int32_t step = ReductionStep(source.Width, source.Height);
    const int32_t ow = (source.Width + step - 1) / step;
    const int32_t oh = (source.Height + step - 1) / step;
    const bool single = mode == TMode::Gray || mode == TMode::Coverage;
    const int32_t channels = single ? 1 : 3;
    auto raster = std::make_unique<TPDFImageRaster>();
    raster->Width = ow;
    raster->Height = oh;
    raster->Channels = channels;
    raster->Samples.assign(size_t(ow) * size_t(oh) * size_t(channels), 0);
    std::unique_ptr<TPDFImageRaster> keyMask;
    if (colorKey) {
        keyMask = std::make_unique<TPDFImageRaster>();
        keyMask->Width = ow;
        keyMask->Height = oh;
        keyMask->Channels = 1;
        keyMask->Samples.assign(size_t(ow) * size_t(oh), 255);
    }

    TColorCache cache;
    std::vector<uint32_t> sums(size_t(ow) * size_t(channels + 1), 0);
    std::vector<uint8_t> pixelRow(static_cast<size_t>(source.Width) * size_t(channels));
    std::vector<uint8_t> keyRow(colorKey ? size_t(source.Width) : 0);
    std::vector<uint16_t> raw(static_cast<size_t>(n));
    TPDFDeviceNColor components(static_cast<size_t>(n));
    const size_t spp = size_t(std::max(source.SamplesPerPixel, n));

    // One grey or coverage sample of at most 8 bits a pixel, without a colour key: scans and
    // masks, by far the largest images. A table gives each raw sample's byte, 1-bit rows are
    // unpacked a byte at a time and reduced boxes summed in runs.
    const bool fastSingle = single && n == 1 && spp == 1 && bits <= 8 && !colorKey;
    std::array<uint8_t, 256> singleTable{};
    std::array<uint64_t, 256> expandOne{};
    if (fastSingle) {
        for (int raw = 0; raw < lutSize; ++raw) {
            const uint8_t v = uint8_t(lut[0][size_t(raw)]);
            singleTable[size_t(raw)] = mode == TMode::Coverage ? uint8_t(255 - v) : v;
        }
        if (bits == 1)
            for (int byte = 0; byte < 256; ++byte) {
                uint8_t eight[8];
                for (int k = 0; k < 8; ++k)
                    eight[k] = singleTable[size_t((byte >> (7 - k)) & 1)];
                std::memcpy(&expandOne[size_t(byte)], eight, 8);
            }
    }
    auto unpackSingle = [&](std::string_view row) {
        const auto* p = reinterpret_cast<const uint8_t*>(row.data());
        uint8_t* out = pixelRow.data();
        const size_t width = size_t(source.Width);
        size_t x = 0;
        if (bits == 8) {
            for (const size_t have = std::min(width, row.size()); x < have; ++x)
                out[x] = singleTable[p[x]];
        } else if (bits == 1) {
            for (const size_t whole = std::min(width / 8, row.size()); x < whole * 8; x += 8)
                std::memcpy(out + x, &expandOne[p[x / 8]], 8);
        }
        // The rest: sub-byte samples, a partly used last byte, and samples past a short row.
        for (; x < width; ++x)
            out[x] = singleTable[RawSample(row, bits, x)];
    };

    for (int32_t oy = 0; oy < oh; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        const int32_t y0 = oy * step, y1 = std::min(source.Height, y0 + step);
        for (int32_t y = y0; y < y1; ++y) {
            const std::string_view row = source.Row(y);
            if (fastSingle) {
                unpackSingle(row);
                if (step == 1) {
                    std::copy(pixelRow.begin(), pixelRow.end(), raster->Row(oy));
                    continue;
                }
                const uint8_t* px = pixelRow.data();
                for (int32_t ox = 0, x = 0; ox < ow; ++ox) {
                    const int32_t end = std::min(source.Width, x + step);
                    uint32_t sum = 0;
                    for (; x < end; ++x)
                        sum += px[x];
                    sums[size_t(ox) * 2] += sum;
                }
                continue;
            }
            for (int32_t x = 0; x < source.Width; ++x) {
                uint8_t bytes[32] = {};
                bool keyed = colorKey;
                for (int32_t c = 0; c < n; ++c) {
                    const uint16_t r = RawSample(row, bits, size_t(x) * spp + size_t(c));
                    raw[size_t(c)] = r;
                    if (keyed && !(r >= s.ColorKeyRanges[size_t(2 * c)] &&
                                   r <= s.ColorKeyRanges[size_t(2 * c + 1)]))
                        keyed = false;
                    if (c < 32)
                        bytes[c] = uint8_t(lut[size_t(c)][bits == 16 ? r >> 8 : r]);
                }
                if (colorKey)
                    keyRow[size_t(x)] = keyed ? 0 : 255;
                uint8_t* out = pixelRow.data() + size_t(x) * size_t(channels);
                uint32_t color = 0;
                switch (mode) {
                case TMode::Gray:
                    out[0] = bytes[0];
                    continue;
                case TMode::Coverage:
                    out[0] = uint8_t(255 - bytes[0]);
                    continue;
                case TMode::Rgb:
                    color = MakeColor(bytes[0], bytes[1], bytes[2]);
                    break;
                case TMode::Cmyk: {
                    const uint64_t key = uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 |
                                         uint64_t(bytes[2]) << 16 | uint64_t(bytes[3]) << 24;
                    color = cache.Get(key, [&] {
                        const TPDFRGB rgb = s.Manager->CmykToRgb(
                            bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, bytes[3] / 255.0);
                        return s.Manager->RgbToColor(rgb.R, rgb.G, rgb.B);
                    });
                    break;
                }
                case TMode::Separation:
                    color = sepTable[bytes[0]];
                    break;
                case TMode::DeviceN: {
                    uint64_t key = 0;
                    for (int32_t c = 0; c < std::min(n, 8); ++c)
                        key |= uint64_t(bytes[c]) << (8 * c);
                    auto convert = [&] {
                        for (int32_t c = 0; c < n; ++c)
                            components[size_t(c)] = (c < 32 ? bytes[c] : 0) / 255.0;
                        return s.DeviceN->ComponentsToColor(components);
                    };
                    // More than eight components do not fit the key: convert each pixel.
                    color = n <= 8 ? cache.Get(key, convert) : convert();
                    break;
                }
                case TMode::Lab: {
                    const uint64_t key =
                        uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 | uint64_t(bytes[2]) << 16;
                    color = cache.Get(key, [&] {
                        const double amin = s.Lab ? s.Lab->AMin() : -100,
                                     amax = s.Lab ? s.Lab->AMax() : 100;
                        const double bmin = s.Lab ? s.Lab->BMin() : -100,
                                     bmax = s.Lab ? s.Lab->BMax() : 100;
                        const double l = bytes[0] * 100.0 / 255,
                                     a = amin + (amax - amin) * bytes[1] / 255,
                                     b = bmin + (bmax - bmin) * bytes[2] / 255;
                        if (s.Lab)
                            return LabToColor(*s.Lab, l, a, b, *s.Manager);
                        const TPDFRGB rgb = s.Manager->LabToRgb(l, a, b);
                        return s.Manager->RgbToColor(rgb.R, rgb.G, rgb.B);
                    });
                    break;
                }
                case TMode::Indexed: {
                    int32_t index = lut[0][bits == 16 ? raw[0] >> 8 : raw[0]];
                    // Indexes past hival take hival; a negative one gives black.
                    index = std::min(index, s.Hival);
                    color =
                        index >= 0 && size_t(index) < palette.size() ? palette[size_t(index)] : 0;
                    break;
                }
                case TMode::Black:
                    break;
                }
                out[0] = ColorRed(color);
                out[1] = ColorGreen(color);
                out[2] = ColorBlue(color);
            }
            if (step == 1) {
                std::copy(pixelRow.begin(), pixelRow.end(), raster->Row(oy));
                if (colorKey)
                    std::copy(keyRow.begin(), keyRow.end(), keyMask->Row(oy));
                continue;
            }
            for (int32_t x = 0; x < source.Width; ++x) {
                uint32_t* sum = sums.data() + size_t(x / step) * size_t(channels + 1);
                for (int32_t c = 0; c < channels; ++c)
                    sum[c] += pixelRow[size_t(x) * size_t(channels) + size_t(c)];
                if (colorKey)
                    sum[channels] += keyRow[size_t(x)];
            }
        }
        if (step == 1)
            continue;
        uint8_t* out = raster->Row(oy);
        for (int32_t ox = 0; ox < ow; ++ox) {
            const int32_t boxW = std::min(source.Width, (ox + 1) * step) - ox * step;
            const uint32_t count = uint32_t(boxW) * uint32_t(y1 - y0);
            const uint32_t* sum = sums.data() + size_t(ox) * size_t(channels + 1);
            for (int32_t c = 0; c < channels; ++c)
                out[size_t(ox) * size_t(channels) + size_t(c)] =
                    uint8_t((sum[c] + count / 2) / count);
            if (colorKey)
                keyMask->Row(oy)[ox] = uint8_t((sum[channels] + count / 2) / count);
        }
    }
    m_imageRaster = std::move(raster);
    if (colorKey)
        m_maskRaster = std::move(keyMask);
}

void TPDFImageDecoder::DecodeRawSamples()
{
    TState& s = *m_state;
    const int bits = s.BitsPerComponent;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return;
    if (uint64_t(m_width) * uint64_t(m_height) > kMaxImageSourcePixels)
        return;
    const bool oneComponent = m_maskKind == TPDFMaskKind::Stencil || s.IsMaskDecoder;
    const int32_t n = oneComponent ? 1 : ComponentCount(m_colorSpaceName, s.DeviceN.get());
    const size_t rowBytes = (size_t(m_width) * size_t(n) * size_t(bits) + 7) / 8;
    const std::string_view data = s.Samples;
    TSampleSource source;
    source.Width = m_width;
    source.Height = m_height;
    source.Components = n;
    source.Bits = bits;
    source.SamplesPerPixel = n;
    // Rows past the end of the data read as zeros (ISO 32000-1 leaves them undefined).
    std::optional<TRowInflater> inflater;
    if (s.InflateByRows) {
        inflater.emplace(data, rowBytes);
        source.Row = [&](int32_t y) { return inflater->Row(y); };
    } else {
        source.Row = [&](int32_t y) {
            const size_t at = size_t(y) * rowBytes;
            if (at >= data.size())
                return std::string_view();
            return data.substr(at, rowBytes);
        };
    }
    m_decoded = true;
    ConvertSamples(source, true);
    s.Samples.clear();
    s.Samples.shrink_to_fit();
}

} // namespace lumora
