// Image files handed to the raster target (BMP, PNG, JPEG): decode and draw them into a
// parallelogram, with and without a colour key, and re-encode them as PNG and BMP. Whatever
// the encoders write must decode again.

#include "LumoraPicasso.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    if (size > (size_t(1) << 20))
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    TPDFRaster raster(24, 24);
    TPDFPicasso target;
    target.AttachCanvas(raster, TGDIPlusSettings{});
    target.DrawEncodedImagePoints(bytes, 20, 2, 22, 20, 2, 4);
    target.DrawEncodedImageKeyed(bytes, 7, 0x808080, 0x101010, 5, 0, 0, 24, 0, 0, 24);
    target.DrawEncodedImageRect(bytes, true, -3, -3, 30, 30);

    for (const char* mime : {"image/png", "image/bmp"}) {
        TBytes encoded;
        if (!TPDFPicasso::ReencodeImage(bytes, encoded, *TPDFPicasso::FindEncoder(mime)))
            continue;
        TBytes again;
        if (!TPDFPicasso::ReencodeImage(encoded, again, *TPDFPicasso::FindEncoder(mime)) ||
            again != encoded)
            std::abort();
    }
    return 0;
}
