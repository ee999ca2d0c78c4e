#pragma once

// JPEG files for tests, made with libjpeg's compressor: baseline or progressive, any input and
// stored colour space (Adobe CMYK and YCCK included), every pixel one colour.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace lumora::test {

struct TJpegParams
{
    int Width = 16;
    int Height = 16;
    int Components = 3;
    J_COLOR_SPACE In = JCS_RGB;
    J_COLOR_SPACE Stored = JCS_YCbCr;
    bool Progressive = false;
    /// Sample value of every component.
    std::vector<uint8_t> Pixel = {200, 100, 50};
};

/// A JPEG of one flat colour, made by libjpeg's compressor.
inline std::string MakeJpeg(const TJpegParams& params)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = params.Width;
    info.image_height = params.Height;
    info.input_components = params.Components;
    info.in_color_space = params.In;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, params.Stored);
    jpeg_set_quality(&info, 95, TRUE);
    if (params.Progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(params.Width) * params.Components);
    for (int x = 0; x < params.Width; ++x)
        for (int c = 0; c < params.Components; ++c)
            row[size_t(x) * params.Components + c] = params.Pixel[size_t(c)];
    while (info.next_scanline < info.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return out;
}

} // namespace lumora::test
