// Decoding and drawing big images through the image decoder onto a thumbnail-sized raster (an
// A4 page at 96 DPI, 794 x 1123): a 12-megapixel photo JPEG (4000 x 3000) at full size and
// with its drawn size known (libjpeg-turbo then decodes at 1/4), and a 600 DPI A4 scan
// (4960 x 7016, 1 bit, Flate) and an A3 one (7016 x 9921) reduced while unpacking.

#include "LumoraFlate.h"
#include "LumoraImageDecoder.h"
#include "LumoraPicasso.h"
#include "LumoraStructure.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <jpeglib.h>
#include <random>
#include <string>
#include <vector>

using namespace lumora;

namespace {

constexpr int kPageWidth = 794;
constexpr int kPageHeight = 1123;

const std::string& PhotoJpeg()
{
    static const std::string jpeg = [] {
        const int width = 4000, height = 3000;
        jpeg_compress_struct info{};
        jpeg_error_mgr error{};
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = width;
        info.image_height = height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 85, TRUE);
        jpeg_start_compress(&info, TRUE);
        std::mt19937 random(5);
        std::vector<uint8_t> row(size_t(width) * 3);
        while (info.next_scanline < info.image_height) {
            const int y = int(info.next_scanline);
            for (int x = 0; x < width; ++x) {
                row[size_t(x) * 3] = uint8_t(x * 255 / width);
                row[size_t(x) * 3 + 1] = uint8_t(y * 255 / height);
                row[size_t(x) * 3 + 2] = uint8_t(random() & 63);
            }
            JSAMPROW p = row.data();
            jpeg_write_scanlines(&info, &p, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::string out(reinterpret_cast<char*>(buffer), size);
        free(buffer);
        return out;
    }();
    return jpeg;
}

// A bilevel page: white with short black strokes in lines, like text.
std::string ScanData(int width, int height)
{
    const size_t rowBytes = (size_t(width) + 7) / 8;
    std::string rows(rowBytes * size_t(height), '\xFF');
    std::mt19937 random(9);
    for (int y = 0; y < height; ++y) {
        if ((y / 40) % 2 == 0)
            continue;
        for (size_t b = 0; b < rowBytes; ++b)
            if ((random() & 3) == 0)
                rows[size_t(y) * rowBytes + b] = char(random() & 0xFF);
    }
    return FlateEncode(rows);
}

void DrawImage(benchmark::State& state, const std::string& dictionary, const std::string& data,
               bool knownSize)
{
    TPDFStructure structure;
    auto* dict = AsKind<TPDFDictionary>(structure.ParseObject(dictionary));
    TPDFStream* stream = structure.NewStreamFromParts(dict, data);
    TPDFRaster raster(kPageWidth, kPageHeight);
    TPDFPicasso target;
    target.AttachCanvas(raster, TGDIPlusSettings{});
    const TPDFMatrix ctm{double(kPageWidth), 0, 0, -double(kPageHeight), 0, double(kPageHeight)};
    size_t bytes = 0;
    for (auto _ : state) {
        TPDFImageDecoder decoder;
        if (knownSize)
            decoder.SetTargetPixels(kPageWidth, kPageHeight);
        decoder.DecodeXObject(stream);
        decoder.DrawImage(target, ctm, 0);
        target.Flush();
        bytes = decoder.DecodedSize();
    }
    state.counters["held_MiB"] = double(bytes) / (1 << 20);
}

void BM_PhotoJpegFullSize(benchmark::State& state)
{
    DrawImage(state,
              "<< /Width 4000 /Height 3000 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
              "/Filter /DCTDecode >>",
              PhotoJpeg(), false);
}

void BM_PhotoJpegDrawnSize(benchmark::State& state)
{
    DrawImage(state,
              "<< /Width 4000 /Height 3000 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
              "/Filter /DCTDecode >>",
              PhotoJpeg(), true);
}

void BM_ScanA4At600Dpi(benchmark::State& state)
{
    static const std::string data = ScanData(4960, 7016);
    DrawImage(state,
              "<< /Width 4960 /Height 7016 /BitsPerComponent 1 /ColorSpace /DeviceGray "
              "/Filter /FlateDecode >>",
              data, true);
}

void BM_ScanA3At600Dpi(benchmark::State& state)
{
    static const std::string data = ScanData(7016, 9921);
    DrawImage(state,
              "<< /Width 7016 /Height 9921 /BitsPerComponent 1 /ColorSpace /DeviceGray "
              "/Filter /FlateDecode >>",
              data, true);
}

} // namespace

BENCHMARK(BM_PhotoJpegFullSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoJpegDrawnSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanA4At600Dpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanA3At600Dpi)->Unit(benchmark::kMillisecond);
