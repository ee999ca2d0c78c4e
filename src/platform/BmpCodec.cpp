// BMP files (the Windows device-independent bitmap behind a 14-byte file header): the decoder
// takes the core (12-byte) header and the info header with its later extensions (V4, V5),
// uncompressed pixels of 1, 4, 8, 16, 24 and 32 bits and bit-field masks; run-length
// compressed files are not accepted (nothing in this system writes them).

#include "ImageCodecs.h"

#include <bit>
#include <limits>

namespace lumora::platform {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kColorSpaceSrgb = 0x73524742; // 'sRGB'
constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionBitFields = 3;
constexpr uint32_t kCompressionAlphaBitFields = 6;
// The masks of bit-field files sit right after the 40-byte header, where V4 and V5 headers
// keep theirs too: file offsets 54 (red), 58 (green), 62 (blue), 66 (alpha).
constexpr size_t kMaskOffset = kFileHeaderSize + kInfoHeaderSize;

class TByteReader
{
  public:
    explicit TByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool Has(uint64_t offset, uint64_t count) const
    {
        return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }
    uint8_t U8(size_t offset) const { return Has(offset, 1) ? m_bytes[offset] : 0; }
    uint16_t U16(size_t offset) const { return uint16_t(U8(offset) | U8(offset + 1) << 8); }
    uint32_t U32(size_t offset) const
    {
        return uint32_t(U16(offset)) | uint32_t(U16(offset + 2)) << 16;
    }
    int32_t I32(size_t offset) const { return std::bit_cast<int32_t>(U32(offset)); }
    const uint8_t* At(size_t offset) const { return m_bytes.data() + offset; }

  private:
    std::span<const uint8_t> m_bytes;
};

struct TBmpHeader
{
    int64_t Width = 0;
    int64_t Height = 0;
    bool TopDown = false;
    uint32_t BitCount = 0;
    uint32_t Compression = kCompressionRgb;
    uint32_t ColorsUsed = 0;
    size_t PaletteOffset = 0;
    size_t PaletteEntrySize = 4;
    uint32_t DataOffset = 0;
    uint32_t Masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
};

std::optional<TBmpHeader> ReadHeader(const TByteReader& in)
{
    if (!in.Has(0, kFileHeaderSize + 4) || in.U8(0) != 'B' || in.U8(1) != 'M')
        return std::nullopt;
    TBmpHeader h;
    h.DataOffset = in.U32(10);
    const uint32_t headerSize = in.U32(kFileHeaderSize);
    if (!in.Has(kFileHeaderSize, headerSize))
        return std::nullopt;
    if (headerSize == kCoreHeaderSize) {
        h.Width = in.U16(18);
        h.Height = in.U16(20);
        h.BitCount = in.U16(24);
        h.PaletteEntrySize = 3;
        h.PaletteOffset = kFileHeaderSize + kCoreHeaderSize;
        return h;
    }
    if (headerSize < kInfoHeaderSize)
        return std::nullopt;
    h.Width = in.I32(18);
    h.Height = in.I32(22);
    if (h.Height < 0) {
        h.TopDown = true;
        h.Height = -h.Height;
    }
    h.BitCount = in.U16(28);
    h.Compression = in.U32(30);
    h.ColorsUsed = in.U32(46);
    h.PaletteOffset = kFileHeaderSize + headerSize;
    if (h.Compression == kCompressionBitFields || h.Compression == kCompressionAlphaBitFields) {
        const bool withAlpha = h.Compression == kCompressionAlphaBitFields || headerSize >= 56;
        const size_t maskCount = withAlpha ? 4 : 3;
        if (!in.Has(kMaskOffset, maskCount * 4))
            return std::nullopt;
        for (size_t i = 0; i < maskCount; ++i)
            h.Masks[i] = in.U32(kMaskOffset + 4 * i);
        if (headerSize == kInfoHeaderSize)
            h.PaletteOffset += maskCount * 4;
    } else if (h.Compression != kCompressionRgb) {
        return std::nullopt;
    }
    return h;
}

bool ValidDepth(const TBmpHeader& h)
{
    switch (h.BitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
        return h.Compression == kCompressionRgb;
    case 16:
    case 32:
        return true;
    default:
        return false;
    }
}

void DefaultMasks(TBmpHeader& h)
{
    if (h.Compression != kCompressionRgb)
        return;
    if (h.BitCount == 16) {
        h.Masks[0] = 0x7C00;
        h.Masks[1] = 0x03E0;
        h.Masks[2] = 0x001F;
    } else if (h.BitCount == 32) {
        // 32-bit files without masks keep their fourth byte unused: the pixels are opaque.
        h.Masks[0] = 0xFF0000;
        h.Masks[1] = 0x00FF00;
        h.Masks[2] = 0x0000FF;
    }
}

// Scales the masked field of `value` to 0..255; `absent` when the mask is empty.
uint32_t Channel(uint32_t value, uint32_t mask, uint32_t absent)
{
    if (mask == 0)
        return absent;
    const int shift = std::countr_zero(mask);
    const uint64_t maximum = mask >> shift;
    const uint64_t field = (value & mask) >> shift;
    return uint32_t((field * 255 + maximum / 2) / maximum);
}

void ReadPalette(const TByteReader& in, const TBmpHeader& h, TDecodedImage& image)
{
    const uint32_t full = 1u << h.BitCount;
    const uint32_t count = h.ColorsUsed == 0 || h.ColorsUsed > full ? full : h.ColorsUsed;
    image.Palette.assign(count, 0xFF000000u);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = h.PaletteOffset + uint64_t(i) * h.PaletteEntrySize;
        if (!in.Has(at, 3))
            break;
        image.Palette[i] =
            0xFF000000u | uint32_t(in.U8(at + 2)) << 16 | uint32_t(in.U8(at + 1)) << 8 | in.U8(at);
    }
}

void DecodeIndexedRow(const uint8_t* row, const TBmpHeader& h, uint8_t* out)
{
    const uint32_t bits = h.BitCount;
    const uint32_t perByte = 8 / bits;
    const uint8_t mask = uint8_t((1u << bits) - 1);
    for (int64_t x = 0; x < h.Width; ++x) {
        const uint8_t byte = row[x / perByte];
        const uint32_t shift = 8 - bits * (uint32_t(x % perByte) + 1);
        out[x] = uint8_t((byte >> shift) & mask);
    }
}

void DecodeDirectRow(const uint8_t* row, const TBmpHeader& h, uint32_t* out, bool& anyAlpha)
{
    for (int64_t x = 0; x < h.Width; ++x) {
        if (h.BitCount == 24) {
            const uint8_t* p = row + 3 * x;
            out[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            continue;
        }
        uint32_t value = 0;
        if (h.BitCount == 16) {
            value = uint32_t(row[2 * x] | row[2 * x + 1] << 8);
        } else {
            const uint8_t* p = row + 4 * x;
            value =
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        const uint32_t a = Channel(value, h.Masks[3], 255);
        anyAlpha = anyAlpha || a != 255;
        out[x] = a << 24 | Channel(value, h.Masks[0], 0) << 16 |
                 Channel(value, h.Masks[1], 0) << 8 | Channel(value, h.Masks[2], 0);
    }
}

void PutU16(std::string& out, uint32_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

void PutU32(std::string& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// File and info headers of a bottom-up BMP. Pixels with alpha need the V4 header, whose
// masks name the fourth byte as alpha; readers take 32-bit pixels without masks as opaque.
bool PutHeaders(std::string& out, int32_t width, int32_t height, uint32_t bitCount,
                uint32_t paletteCount, uint64_t stride, bool alpha = false)
{
    const uint32_t headerSize = alpha ? kV4HeaderSize : kInfoHeaderSize;
    const uint64_t dataOffset = kFileHeaderSize + headerSize + 4ull * paletteCount;
    const uint64_t fileSize = dataOffset + stride * uint64_t(height);
    if (fileSize > std::numeric_limits<uint32_t>::max())
        return false;
    out.clear();
    out.reserve(size_t(fileSize));
    out += "BM";
    PutU32(out, uint32_t(fileSize));
    PutU32(out, 0);
    PutU32(out, uint32_t(dataOffset));
    PutU32(out, headerSize);
    PutU32(out, uint32_t(width));
    PutU32(out, uint32_t(height));
    PutU16(out, 1);
    PutU16(out, bitCount);
    PutU32(out, alpha ? kCompressionBitFields : kCompressionRgb);
    PutU32(out, uint32_t(stride * uint64_t(height)));
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, paletteCount);
    PutU32(out, 0);
    if (alpha) {
        for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
            PutU32(out, mask);
        PutU32(out, kColorSpaceSrgb);
        out.append(kV4HeaderSize - 60, '\0'); // end points and gammas, unused with sRGB
    }
    return true;
}

uint64_t StrideFor(int64_t width, uint32_t bitCount)
{
    return (uint64_t(width) * bitCount + 31) / 32 * 4;
}

} // namespace

std::optional<TDecodedImage> DecodeBmp(std::span<const uint8_t> bytes, const TImageLimits& limits)
{
    const TByteReader in(bytes);
    std::optional<TBmpHeader> header = ReadHeader(in);
    if (!header || !ValidDepth(*header) || !FitsLimits(header->Width, header->Height, limits))
        return std::nullopt;
    TBmpHeader& h = *header;
    DefaultMasks(h);
    const uint64_t stride = StrideFor(h.Width, h.BitCount);
    const uint64_t rowBytes = (uint64_t(h.Width) * h.BitCount + 7) / 8;
    // The last row may lack its padding; every byte a pixel needs must be there.
    if (!in.Has(h.DataOffset, stride * uint64_t(h.Height - 1) + rowBytes))
        return std::nullopt;

    TDecodedImage image;
    image.Width = int32_t(h.Width);
    image.Height = int32_t(h.Height);
    image.Format = TImageFormat::Bmp;
    const size_t pixelCount = size_t(h.Width) * size_t(h.Height);
    if (h.BitCount <= 8) {
        image.IndexBits = int(h.BitCount);
        ReadPalette(in, h, image);
        image.Indexes.resize(pixelCount);
    } else {
        image.Pixels.resize(pixelCount);
    }
    bool anyAlpha = false;
    for (int64_t r = 0; r < h.Height; ++r) {
        const uint8_t* row = in.At(size_t(h.DataOffset + stride * uint64_t(r)));
        const int64_t y = h.TopDown ? r : h.Height - 1 - r;
        const size_t at = size_t(y) * size_t(h.Width);
        if (image.IsIndexed())
            DecodeIndexedRow(row, h, image.Indexes.data() + at);
        else
            DecodeDirectRow(row, h, image.Pixels.data() + at, anyAlpha);
    }
    image.HasAlpha = anyAlpha;
    return image;
}

bool EncodeBmp(const TDecodedImage& image, std::string& out)
{
    if (image.Width <= 0 || image.Height <= 0)
        return false;
    const size_t pixelCount = size_t(image.Width) * size_t(image.Height);
    if (image.IsIndexed()) {
        if (image.Indexes.size() != pixelCount || image.IndexBits > 8)
            return false;
        // BMP has no 2-bit depth; such indexes go out as 4 bits.
        const uint32_t bits = image.IndexBits <= 1 ? 1 : image.IndexBits <= 4 ? 4 : 8;
        const uint32_t count = uint32_t(std::min<size_t>(image.Palette.size(), 1u << bits));
        const uint64_t stride = StrideFor(image.Width, bits);
        if (!PutHeaders(out, image.Width, image.Height, bits, count, stride))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            PutU32(out, image.Palette[i] & 0x00FFFFFFu);
        std::string row;
        for (int32_t y = image.Height - 1; y >= 0; --y) {
            row.assign(size_t(stride), '\0');
            const uint8_t* indexes = image.Indexes.data() + size_t(y) * size_t(image.Width);
            for (int32_t x = 0; x < image.Width; ++x) {
                const uint32_t perByte = 8 / bits;
                const uint32_t shift = 8 - bits * (uint32_t(x) % perByte + 1);
                const uint8_t v = uint8_t(indexes[x] & ((1u << bits) - 1));
                row[size_t(x) / perByte] = char(uint8_t(row[size_t(x) / perByte]) | v << shift);
            }
            out += row;
        }
        return true;
    }
    if (image.Pixels.size() != pixelCount)
        return false;
    const uint32_t bits = image.HasAlpha ? 32 : 24;
    const uint64_t stride = StrideFor(image.Width, bits);
    if (!PutHeaders(out, image.Width, image.Height, bits, 0, stride, image.HasAlpha))
        return false;
    for (int32_t y = image.Height - 1; y >= 0; --y) {
        const uint32_t* pixels = image.Pixels.data() + size_t(y) * size_t(image.Width);
        const size_t start = out.size();
        for (int32_t x = 0; x < image.Width; ++x) {
            const uint32_t p = pixels[x];
            out.push_back(char(p & 0xFF));
            out.push_back(char((p >> 8) & 0xFF));
            out.push_back(char((p >> 16) & 0xFF));
            if (bits == 32)
                out.push_back(char(p >> 24));
        }
        out.append(size_t(stride) - (out.size() - start), '\0');
    }
    return true;
}

bool EncodeBmp24(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                 std::string& out)
{
    if (width <= 0 || height <= 0 || pixels == nullptr || stride < size_t(width) * 4)
        return false;
    const uint64_t outStride = StrideFor(width, 24);
    if (!PutHeaders(out, width, height, 24, 0, outStride))
        return false;
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = pixels + size_t(y) * stride;
        const size_t start = out.size();
        for (int32_t x = 0; x < width; ++x)
            out.append(reinterpret_cast<const char*>(row + 4 * size_t(x)), 3);
        out.append(size_t(outStride) - (out.size() - start), '\0');
    }
    return true;
}

} // namespace lumora::platform
