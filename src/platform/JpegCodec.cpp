// JPEG decoding through libjpeg(-turbo). The library reports fatal errors through its error
// manager, which jumps back to the setjmp in ReadJpeg; all decoder state lives in a TJpegState
// owned by the caller, so the jump never skips a destructor.

#include "ImageCodecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace lumora::platform {

namespace {

struct TJpegErrorManager
{
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
};

struct TJpegProgress
{
    jpeg_progress_mgr Base;
    int MaxScans = 0;
};

[[noreturn]] void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegErrorManager*>(info->err)->Jump, 1);
}

// Corrupt-data warnings are expected from files in the wild; the decoder goes on.
void OnJpegMessage(j_common_ptr) {}

// A progressive file may hold any number of scans, each of which makes the decoder walk the
// whole coefficient buffer; a bound on them keeps a small hostile file from costing minutes.
void OnJpegProgress(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    const auto* progress = reinterpret_cast<TJpegProgress*>(info->progress);
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > progress->MaxScans)
        OnJpegError(info);
}

struct TJpegState
{
    jpeg_decompress_struct Info{};
    TJpegErrorManager Errors{};
    TJpegProgress Progress{};
    bool Created = false;
    TDecodedImage Image;
    std::vector<uint8_t> Row;

    TJpegState() = default;
    TJpegState(const TJpegState&) = delete;
    TJpegState& operator=(const TJpegState&) = delete;
    ~TJpegState()
    {
        if (Created)
            jpeg_destroy_decompress(&Info);
    }
};

// Adobe applications store CMYK inverted (0 is full ink) and say so with their APP14 marker;
// other writers store ink amounts directly.
uint32_t CmykToArgb(const uint8_t* p, bool inverted)
{
    const uint32_t c = inverted ? p[0] : 255u - p[0];
    const uint32_t m = inverted ? p[1] : 255u - p[1];
    const uint32_t y = inverted ? p[2] : 255u - p[2];
    const uint32_t k = inverted ? p[3] : 255u - p[3];
    const uint32_t r = (c * k + 127) / 255;
    const uint32_t g = (m * k + 127) / 255;
    const uint32_t b = (y * k + 127) / 255;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

void StoreRow(TJpegState& state, JDIMENSION y)
{
    const size_t width = size_t(state.Image.Width);
    uint32_t* out = state.Image.Pixels.data() + size_t(y) * width;
    const uint8_t* p = state.Row.data();
    if (state.Info.out_color_space == JCS_CMYK) {
        for (size_t x = 0; x < width; ++x, p += 4)
            out[x] = CmykToArgb(p, state.Info.saw_Adobe_marker);
        return;
    }
    for (size_t x = 0; x < width; ++x, p += 3)
        out[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool ReadJpeg(TJpegState& state, std::span<const uint8_t> bytes, const TImageLimits& limits)
{
    state.Info.err = jpeg_std_error(&state.Errors.Base);
    state.Errors.Base.error_exit = OnJpegError;
    state.Errors.Base.output_message = OnJpegMessage;
    if (setjmp(state.Errors.Jump))
        return false;
    jpeg_create_decompress(&state.Info);
    state.Created = true;
    state.Progress.Base.progress_monitor = OnJpegProgress;
    state.Progress.MaxScans = limits.MaxJpegScans;
    state.Info.progress = &state.Progress.Base;
    jpeg_mem_src(&state.Info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&state.Info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (!FitsLimits(state.Info.image_width, state.Info.image_height, limits))
        return false;
    const bool cmyk =
        state.Info.jpeg_color_space == JCS_CMYK || state.Info.jpeg_color_space == JCS_YCCK;
    state.Info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&state.Info);
    const int components = cmyk ? 4 : 3;
    if (state.Info.output_components != components ||
        !FitsLimits(state.Info.output_width, state.Info.output_height, limits))
        return false;
    TDecodedImage& image = state.Image;
    image.Width = int32_t(state.Info.output_width);
    image.Height = int32_t(state.Info.output_height);
    image.Format = TImageFormat::Jpeg;
    image.Pixels.resize(size_t(image.Width) * size_t(image.Height));
    state.Row.resize(size_t(image.Width) * size_t(components));
    while (state.Info.output_scanline < state.Info.output_height) {
        const JDIMENSION y = state.Info.output_scanline;
        JSAMPROW row = state.Row.data();
        if (jpeg_read_scanlines(&state.Info, &row, 1) != 1)
            return false;
        StoreRow(state, y);
    }
    return true;
}

} // namespace

std::optional<TDecodedImage> DecodeJpeg(std::span<const uint8_t> bytes, const TImageLimits& limits)
{
    TJpegState state;
    if (bytes.empty() || !ReadJpeg(state, bytes, limits))
        return std::nullopt;
    return std::move(state.Image);
}

} // namespace lumora::platform

namespace lumora::platform {

namespace {

// The compressor writes into a growing string through its destination manager.
struct TJpegStringDestination
{
    jpeg_destination_mgr Base;
    std::string* Out = nullptr;
    std::vector<JOCTET> Buffer;
};

void InitDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<TJpegStringDestination*>(info->dest);
    dest->Base.next_output_byte = dest->Buffer.data();
    dest->Base.free_in_buffer = dest->Buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<TJpegStringDestination*>(info->dest);
    dest->Out->append(reinterpret_cast<const char*>(dest->Buffer.data()), dest->Buffer.size());
    dest->Base.next_output_byte = dest->Buffer.data();
    dest->Base.free_in_buffer = dest->Buffer.size();
    return TRUE;
}

void TermDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<TJpegStringDestination*>(info->dest);
    dest->Out->append(reinterpret_cast<const char*>(dest->Buffer.data()),
                      dest->Buffer.size() - dest->Base.free_in_buffer);
}

struct TJpegWriteState
{
    jpeg_compress_struct Info{};
    TJpegErrorManager Errors{};
    TJpegStringDestination Destination{};
    bool Created = false;

    TJpegWriteState() = default;
    TJpegWriteState(const TJpegWriteState&) = delete;
    TJpegWriteState& operator=(const TJpegWriteState&) = delete;
    ~TJpegWriteState()
    {
        if (Created)
            jpeg_destroy_compress(&Info);
    }
};

bool WriteJpeg(TJpegWriteState& state, const uint8_t* pixels, int32_t width, int32_t height,
               size_t stride, int quality)
{
    jpeg_compress_struct& info = state.Info;
    info.err = jpeg_std_error(&state.Errors.Base);
    state.Errors.Base.error_exit = OnJpegError;
    state.Errors.Base.output_message = OnJpegMessage;
    if (setjmp(state.Errors.Jump))
        return false;
    jpeg_create_compress(&info);
    state.Created = true;
    state.Destination.Buffer.resize(64 * 1024);
    state.Destination.Base.init_destination = InitDestination;
    state.Destination.Base.empty_output_buffer = EmptyOutputBuffer;
    state.Destination.Base.term_destination = TermDestination;
    info.dest = &state.Destination.Base;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    // The pixels are read as they are (blue, green, red, unused): the compressor's own colour
    // conversion takes that order, so no row is copied.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    // The defaults are a baseline JFIF file, YCbCr with 2 x 2 subsampled chroma.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    constexpr JDIMENSION kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (info.next_scanline < info.image_height) {
        const JDIMENSION count = std::min(kRowsPerCall, info.image_height - info.next_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            // The compressor only reads its input rows.
            rows[i] = const_cast<JSAMPROW>(pixels + size_t(info.next_scanline + i) * stride);
        jpeg_write_scanlines(&info, rows, count);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

bool EncodeJpeg(const uint8_t* pixels, int32_t width, int32_t height, size_t stride, int quality,
                std::string& out)
{
    out.clear();
    if (!pixels || width <= 0 || height <= 0 || width > 65500 || height > 65500 ||
        stride < size_t(width) * 4)
        return false;
    quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    TJpegWriteState state;
    state.Destination.Out = &out;
    if (!WriteJpeg(state, pixels, width, height, stride, quality)) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace lumora::platform
