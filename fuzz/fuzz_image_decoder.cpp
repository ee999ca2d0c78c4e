// The image decoder: an image XObject (dictionary text, then "\nstream\n", then the data) or,
// when the first byte is odd, an inline image (content text after BI). Bytes 1-2 give the size
// the image is drawn at. The result is prepared, drawn and encoded as PNG.

#include "LumoraImageDecoder.h"
#include "LumoraPicasso.h"
#include "LumoraStructure.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    if (size < 3 || size > (size_t(1) << 18))
        return 0;
    const bool inlineImage = data[0] & 1;
    const double drawnWidth = data[1], drawnHeight = data[2];
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    TPDFStructure structure;
    TPDFImageDecoder decoder;
    decoder.SetTargetPixels(drawnWidth, drawnHeight);
    if (inlineImage) {
        TPDFInlineImage record;
        size_t position = 0;
        if (!ScanInlineImage(text, position, record, {}, nullptr))
            return 0;
        if (position > text.size())
            __builtin_trap();
        decoder.DecodeInline(record, &structure);
    } else {
        const size_t split = text.find("\nstream\n");
        const std::string_view dictionaryText = text.substr(0, split);
        const std::string_view stream =
            split == std::string_view::npos ? std::string_view() : text.substr(split + 8);
        auto* dictionary = AsKind<TPDFDictionary>(structure.ParseObject(dictionaryText));
        if (!dictionary)
            return 0;
        decoder.DecodeXObject(structure.NewStreamFromParts(dictionary, TBytes(stream)));
    }
    TPDFRaster raster(32, 32);
    TPDFPicasso target;
    target.AttachCanvas(raster, TGDIPlusSettings{});
    decoder.DrawImage(target, TPDFMatrix{30, 3, -4, -28, 2, 30}, 0x0000FF);
    (void)decoder.GetEncodedImage();
    return 0;
}
