// DCT and JPX codecs. The first byte picks the codec and its scale (bit 0: JPX, bits 1-3: the
// reduction); the rest is the codec's data.

#include "LumoraJPEG.h"
#include "LumoraJpeg2000Bitmap.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    if (size < 1 || size > (size_t(1) << 20))
        return 0;
    const uint8_t selector = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const int reduce = (selector >> 1) & 7;
    if (selector & 1) {
        TJpeg2000Bitmap jpx;
        if (jpx.LoadFromBytes(bytes, reduce)) {
            const TCodecImage& image = jpx.Image();
            if (image.Samples.size() !=
                size_t(image.Width) * size_t(image.Height) * size_t(image.PixelBytes()))
                __builtin_trap();
        }
        return 0;
    }
    TPDFJPEGImage jpeg;
    if (!jpeg.LoadFromBytes(bytes))
        return 0;
    jpeg.SetScale(reduce);
    TCodecImage image;
    if (jpeg.Decode(image) && image.Samples.size() != size_t(image.Width) * size_t(image.Height) *
                                                          size_t(image.PixelBytes()))
        __builtin_trap();
    return 0;
}
