// DCT decoding through libjpeg-turbo. The library reports fatal errors through error_exit,
// which longjmps back into the one function that set the jump; that function holds no objects
// with destructors, and the decompressor itself is released by its owner on every way out.

#include "LumoraJPEG.h"

#include "LumoraImageLimits.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace lumora {

namespace {

struct TJpegError
{
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    bool TooManyScans;
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<TJpegError*>(cinfo->err);
    if (error->TooManyScans)
        std::snprintf(error->Message, sizeof(error->Message), "Too many JPEG scans");
    else
        (*cinfo->err->format_message)(cinfo, error->Message);
    std::longjmp(error->Jump, 1);
}

// Warnings (corrupt data that the library works around) are not reported.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

struct TJpegProgress
{
    jpeg_progress_mgr Manager;
    j_decompress_ptr Info;
};

// Progressive files can hold any number of scans, each a full pass over the coefficients.
void CountScans(j_common_ptr cinfo)
{
    auto* info = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (info->input_scan_number > kMaxImageJpegScans) {
        reinterpret_cast<TJpegError*>(cinfo->err)->TooManyScans = true;
        (*cinfo->err->error_exit)(cinfo);
    }
}

/// Owns one libjpeg decompressor; the constructor only prepares the error manager, Create must
/// run under the caller's setjmp.
class TJpegDecompressor
{
  public:
    TJpegDecompressor()
    {
        std::memset(&Info, 0, sizeof(Info));
        std::memset(&Error, 0, sizeof(Error));
        Info.err = jpeg_std_error(&Error.Manager);
        Error.Manager.error_exit = ErrorExit;
        Error.Manager.emit_message = EmitMessage;
        Error.Manager.output_message = OutputMessage;
        std::memset(&Progress, 0, sizeof(Progress));
        Progress.Manager.progress_monitor = CountScans;
    }
    ~TJpegDecompressor()
    {
        if (m_created)
            jpeg_destroy_decompress(&Info);
    }
    TJpegDecompressor(const TJpegDecompressor&) = delete;
    TJpegDecompressor& operator=(const TJpegDecompressor&) = delete;

    void Create()
    {
        jpeg_create_decompress(&Info);
        m_created = true;
        Info.progress = &Progress.Manager;
        Info.mem->max_memory_to_use = kMaxJpegMemoryBytes;
    }

    jpeg_decompress_struct Info;
    TJpegError Error;
    TJpegProgress Progress;

  private:
    bool m_created = false;
};

struct THeader
{
    int32_t Width;
    int32_t Height;
    int32_t Components;
    bool Progressive;
    bool Adobe;
};

// Reads the header; false after a library error (message in the decompressor).
bool ReadHeader(TJpegDecompressor& d, const std::string& bytes, THeader& header)
{
    if (setjmp(d.Error.Jump))
        return false;
    d.Create();
    jpeg_mem_src(&d.Info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&d.Info, JPEG_APP0 + 14, 256);
    jpeg_read_header(&d.Info, TRUE);
    header.Width = static_cast<int32_t>(d.Info.image_width);
    header.Height = static_cast<int32_t>(d.Info.image_height);
    header.Components = d.Info.num_components;
    header.Progressive = d.Info.progressive_mode != 0;
    header.Adobe = d.Info.saw_Adobe_marker != 0;
    return true;
}

int32_t Scaled(int32_t size, int scale)
{
    // libjpeg rounds scaled sizes up.
    return static_cast<int32_t>((int64_t(size) + (int64_t(1) << scale) - 1) >> scale);
}

bool FitsDecodeLimits(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && width <= kMaxImageDimension && height <= kMaxImageDimension &&
           uint64_t(width) * uint64_t(height) <= kMaxImageDecodePixels;
}

// Decodes after ReadHeader; `rows` counts the rows written so far, also after a library error.
bool ReadPixels(TJpegDecompressor& d, int scale, TCodecImage& out, int32_t& rows)
{
    if (setjmp(d.Error.Jump))
        return false;
    d.Info.scale_num = 1;
    d.Info.scale_denom = 1u << scale;
    switch (d.Info.num_components) {
    case 1:
        d.Info.out_color_space = JCS_GRAYSCALE;
        break;
    case 3:
        d.Info.out_color_space = JCS_RGB;
        break;
    default:
        d.Info.out_color_space = JCS_CMYK;
        break;
    }
    jpeg_calc_output_dimensions(&d.Info);
    const auto width = static_cast<int32_t>(d.Info.output_width);
    const auto height = static_cast<int32_t>(d.Info.output_height);
    if (!FitsDecodeLimits(width, height))
        return false;
    out.Width = width;
    out.Height = height;
    out.Components = d.Info.out_color_components;
    out.HasAlpha = false;
    // Rows a broken file never delivers stay white.
    out.Samples.assign(size_t(width) * size_t(height) * size_t(out.Components),
                       out.Components == 4 ? 0 : 255);
    jpeg_start_decompress(&d.Info);
    while (d.Info.output_scanline < d.Info.output_height) {
        JSAMPROW row = out.Row(static_cast<int32_t>(d.Info.output_scanline));
        if (jpeg_read_scanlines(&d.Info, &row, 1) != 1)
            break;
        rows = static_cast<int32_t>(d.Info.output_scanline);
    }
    jpeg_finish_decompress(&d.Info);
    return true;
}

} // namespace

bool TPDFJPEGImage::LoadFromBytes(std::string_view bytes)
{
    m_bytes.assign(bytes);
    m_errorText.clear();
    m_width = m_height = m_components = 0;
    m_progressive = m_adobe = false;
    if (m_bytes.empty()) {
        m_errorText = "Empty JPEG data";
        return false;
    }
    TJpegDecompressor d;
    THeader header{};
    if (!ReadHeader(d, m_bytes, header)) {
        m_errorText = d.Error.Message;
        return false;
    }
    m_width = header.Width;
    m_height = header.Height;
    m_components = header.Components;
    m_progressive = header.Progressive;
    m_adobe = header.Adobe;
    return true;
}

int TPDFJPEGImage::ScaleFor(double width, double height) const
{
    if (!(width > 0) || !(height > 0) || m_width <= 0 || m_height <= 0)
        return 0;
    int scale = 0;
    while (scale < 3 && Scaled(m_width, scale + 1) >= width &&
           Scaled(m_height, scale + 1) >= height)
        ++scale;
    return scale;
}

bool TPDFJPEGImage::Decode(TCodecImage& out)
{
    out = TCodecImage{};
    m_errorText.clear();
    if (m_width <= 0 || m_height <= 0) {
        m_errorText = "No JPEG header";
        return false;
    }
    if (m_components != 1 && m_components != 3 && m_components != 4) {
        m_errorText = "Unsupported JPEG component count";
        return false;
    }
    if (uint64_t(m_width) * uint64_t(m_height) > kMaxImageSourcePixels) {
        m_errorText = "JPEG image too large";
        return false;
    }
    int scale = m_scale;
    while (scale < 3 && !FitsDecodeLimits(Scaled(m_width, scale), Scaled(m_height, scale)))
        ++scale;
    if (!FitsDecodeLimits(Scaled(m_width, scale), Scaled(m_height, scale))) {
        m_errorText = "JPEG image too large";
        return false;
    }
    TJpegDecompressor d;
    THeader header{};
    if (!ReadHeader(d, m_bytes, header)) {
        m_errorText = d.Error.Message;
        return false;
    }
    int32_t rows = 0;
    if (ReadPixels(d, scale, out, rows))
        return true;
    m_errorText = d.Error.Message[0] ? d.Error.Message : "JPEG image too large";
    if (rows > 0 && !out.Samples.empty())
        return true;
    out = TCodecImage{};
    return false;
}

} // namespace lumora
