// PNG files through libpng. libpng reports errors by longjmp; every function below that calls
// setjmp keeps its non-trivial state in objects owned by its caller, so the jump never skips a
// destructor.

#include "ImageCodecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <png.h>

namespace lumora::platform {

namespace {

struct TPngSource
{
    std::span<const uint8_t> Bytes;
    size_t Position = 0;
};

void ReadFromSpan(png_structp png, png_bytep data, size_t length)
{
    auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
    if (length > source->Bytes.size() - source->Position)
        png_error(png, "truncated");
    std::memcpy(data, source->Bytes.data() + source->Position, length);
    source->Position += length;
}

void WriteToString(png_structp png, png_bytep data, size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

void FlushNothing(png_structp) {}

[[noreturn]] void OnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

class TPngReadHandle
{
  public:
    TPngReadHandle()
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
    }
    ~TPngReadHandle() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    TPngReadHandle(const TPngReadHandle&) = delete;
    TPngReadHandle& operator=(const TPngReadHandle&) = delete;

    bool Valid() const { return m_png && m_info; }
    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

  private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

class TPngWriteHandle
{
  public:
    TPngWriteHandle()
    {
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
    }
    ~TPngWriteHandle() { png_destroy_write_struct(&m_png, m_info ? &m_info : nullptr); }
    TPngWriteHandle(const TPngWriteHandle&) = delete;
    TPngWriteHandle& operator=(const TPngWriteHandle&) = delete;

    bool Valid() const { return m_png && m_info; }
    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

  private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// Everything the decoder allocates, owned outside the setjmp frame.
struct TPngReadState
{
    TPngSource Source;
    TDecodedImage Image;
    std::vector<uint8_t> Rows;
    std::vector<png_bytep> RowPointers;
};

void ReadPalette(png_structp png, png_infop info, TDecodedImage& image)
{
    png_colorp colors = nullptr;
    int colorCount = 0;
    png_get_PLTE(png, info, &colors, &colorCount);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
    image.Palette.resize(size_t(std::max(colorCount, 0)));
    for (int i = 0; i < colorCount; ++i) {
        const uint32_t a = i < alphaCount && alphas ? alphas[i] : 255;
        image.HasAlpha = image.HasAlpha || a != 255;
        image.Palette[size_t(i)] = a << 24 | uint32_t(colors[i].red) << 16 |
                                   uint32_t(colors[i].green) << 8 | colors[i].blue;
    }
}

bool ReadPng(png_structp png, png_infop info, const TImageLimits& limits, TPngReadState& state)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &state.Source, ReadFromSpan);
    png_set_user_limits(png, uint32_t(limits.MaxDimension), uint32_t(limits.MaxDimension));
    png_set_chunk_malloc_max(png, limits.MaxPngChunkBytes);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!FitsLimits(width, height, limits))
        return false;
    TDecodedImage& image = state.Image;
    image.Width = int32_t(width);
    image.Height = int32_t(height);
    image.Format = TImageFormat::Png;
    size_t bytesPerPixel = 4;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png);
        image.IndexBits = depth;
        ReadPalette(png, info, image);
        bytesPerPixel = 1;
    } else {
        image.HasAlpha =
            (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
        png_set_strip_16(png);
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != size_t(width) * bytesPerPixel)
        return false;
    state.Rows.resize(rowBytes * height);
    state.RowPointers.resize(height);
    for (size_t y = 0; y < height; ++y)
        state.RowPointers[y] = state.Rows.data() + y * rowBytes;
    png_read_image(png, state.RowPointers.data());
    return true;
}

void StorePixels(TPngReadState& state)
{
    TDecodedImage& image = state.Image;
    if (image.IsIndexed()) {
        image.Indexes = std::move(state.Rows);
        return;
    }
    const size_t count = size_t(image.Width) * size_t(image.Height);
    image.Pixels.resize(count);
    const uint8_t* p = state.Rows.data();
    for (size_t i = 0; i < count; ++i, p += 4)
        image.Pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    state.Rows = {};
}

// The rows the writer is handed: one byte per palette index (libpng packs them), or R, G, B
// and, with alpha, A per pixel.
void FillRow(const TDecodedImage& image, int32_t y, std::vector<uint8_t>& row)
{
    const size_t width = size_t(image.Width);
    if (image.IsIndexed()) {
        std::copy_n(image.Indexes.begin() + ptrdiff_t(size_t(y) * width), width, row.begin());
        return;
    }
    const uint32_t* pixels = image.Pixels.data() + size_t(y) * width;
    uint8_t* out = row.data();
    for (size_t x = 0; x < width; ++x) {
        const uint32_t p = pixels[x];
        *out++ = uint8_t(p >> 16);
        *out++ = uint8_t(p >> 8);
        *out++ = uint8_t(p);
        if (image.HasAlpha)
            *out++ = uint8_t(p >> 24);
    }
}

// Everything the encoder allocates, owned outside the setjmp frame.
struct TPngWriteState
{
    std::vector<png_color> Colors;
    std::vector<uint8_t> Alphas;
    size_t AlphaCount = 0;
    std::vector<uint8_t> Row;
};

void PreparePalette(const TDecodedImage& image, TPngWriteState& state)
{
    const size_t count = std::clamp<size_t>(image.Palette.size(), 1, size_t(1) << image.IndexBits);
    state.Colors.assign(count, png_color{0, 0, 0});
    state.Alphas.assign(count, 255);
    for (size_t i = 0; i < count && i < image.Palette.size(); ++i) {
        const uint32_t p = image.Palette[i];
        state.Colors[i] = png_color{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        state.Alphas[i] = uint8_t(p >> 24);
        if (state.Alphas[i] != 255)
            state.AlphaCount = i + 1;
    }
}

bool WritePng(png_structp png, png_infop info, const TDecodedImage& image, std::string& out,
              TPngWriteState& state, uint32_t pixelsPerMetre)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, WriteToString, FlushNothing);
    if (image.IsIndexed()) {
        png_set_IHDR(png, info, uint32_t(image.Width), uint32_t(image.Height), image.IndexBits,
                     PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, state.Colors.data(), int(state.Colors.size()));
        if (state.AlphaCount > 0)
            png_set_tRNS(png, info, state.Alphas.data(), int(state.AlphaCount), nullptr);
        if (pixelsPerMetre > 0)
            png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
        png_write_info(png, info);
        png_set_packing(png);
    } else {
        png_set_IHDR(png, info, uint32_t(image.Width), uint32_t(image.Height), 8,
                     image.HasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (pixelsPerMetre > 0)
            png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
        png_write_info(png, info);
    }
    for (int32_t y = 0; y < image.Height; ++y) {
        FillRow(image, y, state.Row);
        png_write_row(png, state.Row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

std::optional<TDecodedImage> DecodePng(std::span<const uint8_t> bytes, const TImageLimits& limits)
{
    TPngReadHandle handle;
    if (!handle.Valid())
        return std::nullopt;
    TPngReadState state;
    state.Source.Bytes = bytes;
    if (!ReadPng(handle.Png(), handle.Info(), limits, state))
        return std::nullopt;
    StorePixels(state);
    return std::move(state.Image);
}

bool EncodePng(const TDecodedImage& image, std::string& out, uint32_t pixelsPerMetre)
{
    if (image.Width <= 0 || image.Height <= 0)
        return false;
    const size_t pixelCount = size_t(image.Width) * size_t(image.Height);
    const int bits = image.IndexBits;
    if (image.IsIndexed() ? (image.Indexes.size() != pixelCount ||
                             (bits != 1 && bits != 2 && bits != 4 && bits != 8))
                          : image.Pixels.size() != pixelCount)
        return false;
    TPngWriteHandle handle;
    if (!handle.Valid())
        return false;
    TPngWriteState state;
    state.Row.resize(size_t(image.Width) * (image.IsIndexed() ? 1 : 4));
    if (image.IsIndexed())
        PreparePalette(image, state);
    out.clear();
    if (!WritePng(handle.Png(), handle.Info(), image, out, state, pixelsPerMetre)) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace lumora::platform
