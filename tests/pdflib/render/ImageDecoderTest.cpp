// The image decoder: decoded pixels of small hand-built image XObjects and inline images, read
// from the prepared image (premultiplied 0xAARRGGBB words, or coverage bytes for stencils).

#include "JpegBuilder.h"
#include "LumoraFlate.h"
#include "LumoraImageDecoder.h"
#include "LumoraPicasso.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <jpeglib.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace lumora {
namespace {

// Fixture around one TPDFStructure. Stream parses dictionary text and joins it with raw data into
// a stream. The Decode helpers run a decode step and then Prepare, and Argb and Coverage read
// single pixels of the prepared image according to its kind.
class ImageDecoderTest : public ::testing::Test
{
  protected:
    TPDFStream* Stream(const std::string& dictionary, const std::string& data)
    {
        auto* dict = AsKind<TPDFDictionary>(m_structure.ParseObject(dictionary));
        EXPECT_NE(dict, nullptr) << dictionary;
        // A dictionary that fails to parse is reported as a test failure, and the null result is
        // still handed on to the stream.
        return m_structure.NewStreamFromParts(dict, data);
    }

    std::unique_ptr<TPDFImageDecoder> Decode(TPDFStream* stream)
    {
        auto decoder = std::make_unique<TPDFImageDecoder>();
        // DecodeXObject comes before Prepare, which builds the image the pixel helpers read.
        // Neither result is checked here, so tests look at Decoded, ErrorText or PreparedImage
        // themselves.
        decoder->DecodeXObject(stream);
        decoder->Prepare();
        return decoder;
    }

    std::unique_ptr<TPDFImageDecoder> Decode(const std::string& dictionary, const std::string& data)
    {
        return Decode(Stream(dictionary, data));
    }

    std::unique_ptr<TPDFImageDecoder> DecodeInline(const std::string& content)
    {
        TPDFInlineImage record;
        size_t position = 0;
        auto decoder = std::make_unique<TPDFImageDecoder>();
        // Scanning starts at offset 0 and moves position past the image. If no complete image is
        // found, the decoder is returned without ever being given data.
        if (!ScanInlineImage(content, position, record, {}, nullptr))
            return decoder;
        m_lastInlineEnd = position;
        decoder->DecodeInline(record, &m_structure);
        decoder->Prepare();
        return decoder;
    }

    /// 0xAARRGGBB (premultiplied) of a prepared colour image.
    static uint32_t Argb(const TPDFImageDecoder& decoder, int x, int y)
    {
        const TPDFPreparedImage* image = decoder.PreparedImage();
        // A missing image, or one of the other kind, gives a fixed marker value that no expected
        // pixel in this file uses, so such a case fails the comparison instead of reading coverage
        // bytes as words.
        if (!image || image->Kind != TPDFPreparedImage::TKind::Argb32)
            return 0xDEADBEEF;
        // Rows are byte pointers, and the cast lets x index whole 32-bit pixels; pixel 3 starts at
        // byte 12 of its row.
        return reinterpret_cast<const uint32_t*>(image->Row(y))[x];
    }

    static int Coverage(const TPDFImageDecoder& decoder, int x, int y)
    {
        const TPDFPreparedImage* image = decoder.PreparedImage();
        // −1 lies outside the 0–255 coverage range, so a missing or colour image can never equal
        // an expected coverage.
        if (!image || image->Kind != TPDFPreparedImage::TKind::Alpha8)
            return -1;
        return image->Row(y)[x];
    }

    // One structure serves every helper, so streams from separate Stream calls can be linked into
    // each other's dictionaries as SMask or Mask before decoding.
    TPDFStructure m_structure;
    size_t m_lastInlineEnd = 0;
};

// One parameterised case. Name becomes the generated test's name, and Expected lists pixels row by
// row, so entry i is pixel (i % Width, i / Width).
struct TPixelCase
{
    const char* Name;
    const char* Dictionary;
    std::string Data;
    std::vector<uint32_t> Expected; // row-major ARGB
};

class ImageDecoderPixelTest : public ImageDecoderTest,
                              public ::testing::WithParamInterface<TPixelCase>
{
};

TEST_P(ImageDecoderPixelTest, Pixels)
{
    const TPixelCase& c = GetParam();
    auto decoder = Decode(c.Dictionary, c.Data);
    ASSERT_TRUE(decoder->Decoded()) << decoder->ErrorText();
    const TPDFPreparedImage* image = decoder->PreparedImage();
    ASSERT_NE(image, nullptr);
    // The pixel count is asserted first so that the loop below never indexes outside the prepared
    // image.
    ASSERT_EQ(size_t(image->Width) * image->Height, c.Expected.size());
    for (size_t i = 0; i < c.Expected.size(); ++i)
        EXPECT_EQ(Argb(*decoder, int(i % image->Width), int(i / image->Width)), c.Expected[i])
            << "pixel " << i;
}

const uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

// Worked samples. 0x1B in 2 bits is 0, 1, 2, 3, scaled by 255 / 3 to 0x00, 0x55, 0xAA, 0xFF. 0xF0
// 0x80 in 4 bits is F, 0, 8, and 8·17 = 0x88. 16-bit samples 0x12FF, 0x0001, 0xAB00 keep their
// high bytes. /Decode [1 0 0 1 1 0] inverts red and blue, so 00 20 FF becomes FF 20 00. Hex FE 80
// 80 is run-length byte 254, repeating 0x80 257 − 254 = 3 times, followed by the 128 end marker.
INSTANTIATE_TEST_SUITE_P(
    Samples, ImageDecoderPixelTest,
    ::testing::Values(
        // 1-bit grey: sample 0 is black, unless /Decode [1 0] turns sample 1 black.
        TPixelCase{"GreyNoDecode",
                   "<< /Width 4 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray >>",
                   "\x50",
                   {kBlack, kWhite, kBlack, kWhite}},
        TPixelCase{
            "GreyDecodeInverted",
            "<< /Width 4 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray /Decode [1 0] >>",
            "\x50",
            {kWhite, kBlack, kWhite, kBlack}},
        TPixelCase{"TwoBitGrey",
                   "<< /Width 4 /Height 1 /BitsPerComponent 2 /ColorSpace /DeviceGray >>",
                   "\x1B",
                   {kBlack, 0xFF555555, 0xFFAAAAAA, kWhite}},
        TPixelCase{"FourBitRgb",
                   "<< /Width 1 /Height 1 /BitsPerComponent 4 /ColorSpace /DeviceRGB >>",
                   std::string("\xF0\x80", 2),
                   {0xFFFF0088}},
        TPixelCase{"SixteenBitRgbTakesHighByte",
                   "<< /Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceRGB >>",
                   std::string("\x12\xFF\x00\x01\xAB\x00", 6),
                   {0xFF1200AB}},
        TPixelCase{"RgbDecodeInverted",
                   "<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                   "/Decode [1 0 0 1 1 0] >>",
                   std::string("\x00\x20\xFF", 3),
                   {0xFFFF2000}},
        // Indexed over DeviceGray with hival 1: index 5 is clamped to 1.
        TPixelCase{"IndexedClamp",
                   "<< /Width 3 /Height 1 /BitsPerComponent 8 "
                   "/ColorSpace [/Indexed /DeviceGray 1 <10F0>] >>",
                   std::string("\x00\x01\x05", 3),
                   {0xFF101010, 0xFFF0F0F0, 0xFFF0F0F0}},
        // An index whose entry lies past the lookup's end gives black.
        TPixelCase{"IndexedShortLookup",
                   "<< /Width 2 /Height 1 /BitsPerComponent 8 "
                   "/ColorSpace [/Indexed /DeviceRGB 3 <FF0000>] >>",
                   std::string("\x00\x02", 2),
                   {0xFFFF0000, kBlack}},
        // /Mask [0 0 0 0 0 0]: pure black pixels are transparent.
        TPixelCase{"ColorKey",
                   "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                   "/Mask [0 0 0 0 0 0] >>",
                   std::string("\x00\x00\x00\x00\x00\x01", 6),
                   {0x00000000, 0xFF000001}},
        // Short data: missing rows read as zero samples.
        TPixelCase{"ShortData",
                   "<< /Width 1 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
                   "\xFF",
                   {kWhite, kBlack}},
        TPixelCase{"ASCIIHexAndRunLength",
                   "<< /Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                   "/Filter [/AHx /RL] >>",
                   "FE 80 80>",
                   {0xFF808080, 0xFF808080, 0xFF808080}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ImageDecoderTest, StencilPaintsZeroSamplesUnlessDecodeInverts)
{
    // 0x50 gives bits 0 1 0 1. By default sample 0 is painted, so coverage is 255 at x 0 and 0 at
    // x 1, and /Decode [1 0] swaps the two. The second dictionary leaves out /BitsPerComponent,
    // which for a stencil can only be 1.
    auto plain = Decode("<< /Width 4 /Height 1 /ImageMask true /BitsPerComponent 1 >>", "\x50");
    ASSERT_EQ(plain->MaskKind(), TPDFMaskKind::Stencil);
    EXPECT_EQ(Coverage(*plain, 0, 0), 255);
    EXPECT_EQ(Coverage(*plain, 1, 0), 0);
    auto inverted = Decode("<< /Width 4 /Height 1 /ImageMask true /Decode [1 0] >>", "\x50");
    EXPECT_EQ(Coverage(*inverted, 0, 0), 0);
    EXPECT_EQ(Coverage(*inverted, 1, 0), 255);
}

TEST_F(ImageDecoderTest, StencilDrawsInFillColourAndLeavesTheRest)
{
    TPDFRaster raster(4, 1, 0x00FF00);
    TPDFPicasso target;
    TGDIPlusSettings settings;
    target.AttachCanvas(raster, settings);
    auto decoder = Decode("<< /Width 4 /Height 1 /ImageMask true /BitsPerComponent 1 >>", "\x50");
    // The unit square onto the 4 x 1 raster, first row at the top.
    TPDFMatrix ctm{4, 0, 0, -1, 0, 1};
    // The painted samples at x 0 and 2 take the red fill colour. Pixel 1 keeps the 0x00FF00
    // background, which equals MakeColor(0, 255, 0).
    decoder->DrawImage(target, ctm, MakeColor(255, 0, 0));
    target.Flush();
    EXPECT_EQ(raster.Pixel(0, 0), MakeColor(255, 0, 0));
    EXPECT_EQ(raster.Pixel(1, 0), MakeColor(0, 255, 0));
    EXPECT_EQ(raster.Pixel(2, 0), MakeColor(255, 0, 0));
}

TEST_F(ImageDecoderTest, SoftMaskOfAnotherSizeIsStretched)
{
    TPDFStream* mask =
        Stream("<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
               std::string("\x00\xFF\xFF\x00", 4));
    TPDFStream* image =
        Stream("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
               std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6));
    // The mask is 4 samples wide and the image only 2, and the prepared image is expected at the
    // mask's width. The white colour is stretched under alphas 00 FF FF 00, and alpha 0
    // premultiplies to an all-zero pixel.
    image->Dictionary()->SetValue("SMask", mask);
    auto decoder = Decode(image);
    ASSERT_EQ(decoder->MaskKind(), TPDFMaskKind::SoftMask);
    ASSERT_EQ(decoder->PreparedImage()->Width, 4);
    EXPECT_EQ(Argb(*decoder, 0, 0), 0x00000000u);
    EXPECT_EQ(Argb(*decoder, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Argb(*decoder, 2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Argb(*decoder, 3, 0), 0x00000000u);
}

TEST_F(ImageDecoderTest, ExplicitMaskHidesWhereItsSamplesAreOne)
{
    TPDFStream* mask =
        Stream("<< /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1 >>", "\x40");
    TPDFStream* image =
        Stream("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
               std::string("\x80\x80", 2));
    // 0x40 gives mask samples 0 then 1. The pixel under 0 is expected to stay opaque grey 0x80,
    // and the one under 1 to be fully transparent.
    image->Dictionary()->SetValue("Mask", mask);
    auto decoder = Decode(image);
    ASSERT_EQ(decoder->MaskKind(), TPDFMaskKind::MaskStream);
    EXPECT_EQ(Argb(*decoder, 0, 0), 0xFF808080u);
    EXPECT_EQ(Argb(*decoder, 1, 0), 0x00000000u);
}

TEST_F(ImageDecoderTest, SeparationTintOneIsCyan)
{
    auto decoder =
        Decode("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Separation /Cyan "
               "/DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
               "/C1 [1 0 0 0] /N 1 >>] >>",
               std::string("\xFF\x00", 2));
    // The type 2 function maps tint 1 to CMYK (1, 0, 0, 0), pure cyan, and tint 0 to no ink, which
    // is white. Red is read from bits 16–23, green from 8–15 and blue from 0–7. Only bounds are
    // checked, so the exact CMYK-to-RGB values are left free.
    const uint32_t cyan = Argb(*decoder, 0, 0);
    EXPECT_LT((cyan >> 16) & 0xFF, 80u);
    EXPECT_GT((cyan >> 8) & 0xFF, 150u);
    EXPECT_GT(cyan & 0xFF, 200u);
    EXPECT_EQ(Argb(*decoder, 1, 0), kWhite);
}

TEST_F(ImageDecoderTest, LargeImageIsReducedToItsDrawnSize)
{
    const int width = 4000, height = 3000;
    std::string data(size_t(width / 8) * height, '\0');
    auto decoder = std::make_unique<TPDFImageDecoder>();
    // The target size is set before DecodeXObject. 4000 1-bit samples make 500 bytes per row, 1.5
    // MB of zero data in all, and the prepared image is expected at the 100 x 75 target. A full
    // 32-bit copy would need 4000·3000·4 = 48 million bytes, far above the 100000 limit on
    // DecodedSize.
    decoder->SetTargetPixels(100, 75);
    decoder->DecodeXObject(Stream("<< /Width 4000 /Height 3000 /BitsPerComponent 1 "
                                  "/ColorSpace /DeviceGray >>",
                                  data));
    ASSERT_TRUE(decoder->Prepare());
    EXPECT_EQ(decoder->PreparedImage()->Width, 100);
    EXPECT_EQ(decoder->PreparedImage()->Height, 75);
    EXPECT_LT(decoder->DecodedSize(), size_t(100000));
}

// Packs rows of '1' and '0' characters into 1-bit sample rows ('1' is white in DeviceGray and
// unpainted in a stencil).
std::string Bits(const std::vector<std::string>& rows)
{
    std::string data;
    for (const std::string& row : rows) {
        // Each row starts on a fresh byte, filled from the high bit down. A 20-sample row takes 3
        // bytes with the last 4 bits zero, and "01" gives 0x40.
        for (size_t x = 0; x < row.size(); x += 8) {
            uint8_t byte = 0;
            for (size_t i = 0; i < 8; ++i)
                if (x + i < row.size() && row[x + i] == '1')
                    byte |= uint8_t(0x80 >> i);
            data += char(byte);
        }
    }
    return data;
}

std::vector<std::string> Repeat(const std::string& row, int count)
{
    return std::vector<std::string>(size_t(count), row);
}

// Draws a decoded image (stencils in black) onto a green raster and returns row `y`: the grey
// level of each pixel, "g" for one left green, "g" and the green level for a partial cover.
class ImageDrawTest : public ImageDecoderTest
{
  protected:
    std::string DrawRow(const std::string& dictionary, const std::string& data,
                        const TPDFMatrix& ctm, int width, int height, int y)
    {
        // The background is pure green, so a pixel is reported as a plain number only when the
        // drawn image replaced it entirely. Black over half a pixel leaves red 0 and green 127,
        // which is written as "g127".
        TPDFRaster raster(width, height, 0x00FF00);
        TPDFPicasso target;
        TGDIPlusSettings settings;
        target.AttachCanvas(raster, settings);
        auto decoder = Decode(dictionary, data);
        decoder->DrawImage(target, ctm, MakeColor(0, 0, 0));
        target.Flush();
        std::string row;
        for (int x = 0; x < width; ++x) {
            const uint32_t c = raster.Pixel(x, y);
            const uint32_t red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
            // Equal channels are written as one grey level: black gives "0" and white gives "255".
            // Entries are separated by single spaces, with none after the last.
            if (red == green && green == blue)
                row += std::to_string(red);
            else
                row += green == 255 ? "g" : "g" + std::to_string(green);
            row += x + 1 < width ? " " : "";
        }
        return row;
    }
};

// Axis-aligned images cover the device pixels their closed rectangle meets, with or without a
// flip: a black 4 x 1 image over x 0.25 .. 1.75 paints pixels 0 and 1 fully, so a scan's edges
// stay sharp and a 1-bit image reduced onto the page does not fade at its borders. A far edge
// on a pixel boundary takes that pixel as well.
TEST_F(ImageDrawTest, AxisAlignedImagesCoverTheDevicePixelsTheyMeet)
{
    struct TCase
    {
        const char* Name;
        TPDFMatrix Ctm;
        const char* Expected;
    };
    // Each case draws four black samples. Upright spans x 0.25 to 1.75 and hits pixels 0 and 1.
    // QuarterTurn maps (x, y) to (1.75 − 1.5y, x), the same span rotated. FarEdgeOnAPixelBoundary
    // spans 0 to 2 and also takes pixel 2. NarrowerThanAPixel spans 2.3 to 2.5 and still paints
    // pixel 2 fully.
    const TCase cases[] = {
        {"Upright", TPDFMatrix{1.5, 0, 0, -1, 0.25, 1}, "0 0 g g"},
        {"MirroredAndFlipped", TPDFMatrix{-1.5, 0, 0, 1, 1.75, 0}, "0 0 g g"},
        {"QuarterTurn", TPDFMatrix{0, 1, -1.5, 0, 1.75, 0}, "0 0 g g"},
        {"FarEdgeOnAPixelBoundary", TPDFMatrix{2, 0, 0, -0.5, 0, 0.5}, "0 0 0 g"},
        {"NarrowerThanAPixel", TPDFMatrix{0.2, 0, 0, -0.5, 2.3, 0.5}, "g g 0 g"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DrawRow("<< /Width 4 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray >>",
                          std::string(1, '\0'), c.Ctm, 4, 1, 0),
                  c.Expected)
            << c.Name;
}

// A 1-bit image drawn smaller than its samples averages the area each pixel covers: 20 x 20
// samples over 4 x 4 device units fill 5 x 5 pixels (the far edges fall on pixel boundaries),
// so every pixel takes the share of white in its 4 x 4 block, whatever the pattern inside the
// block and the orientation.
TEST_F(ImageDrawTest, ReducedOneBitImagesAverageTheAreaOfEachPixel)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Rows;
        TPDFMatrix Ctm;
        const char* Expected; // grey levels of pixel row 1
    };
    std::vector<std::string> checker;
    for (int y = 0; y < 20; ++y)
        checker.push_back(y % 2 ? "01010101010101010101" : "10101010101010101010");
    // This matrix maps the unit square onto 0..4 in both directions, flipped in y. Five pixels are
    // covered with 20 / 5 = 4 samples per side each, and pixel 5 stays green. Half white gives
    // 127.5, shown as 128; one in four gives 63.75, shown as 64; three in four gives 191.25, shown
    // as 191. WholeBlocks puts 1111 or 0000 into whole blocks.
    const TPDFMatrix upright{4, 0, 0, -4, 0, 4};
    const TCase cases[] = {
        {"Stripes", Repeat("10101010101010101010", 20), upright, "128 128 128 128 128 g"},
        {"Checker", checker, upright, "128 128 128 128 128 g"},
        {"OneQuarterWhite", Repeat("10001000100010001000", 20), upright, "64 64 64 64 64 g"},
        {"WholeBlocks", Repeat("11110000111100001111", 20), upright, "255 0 255 0 255 g"},
        {"StripesQuarterTurn", Repeat("10101010101010101010", 20), TPDFMatrix{0, 4, -4, 0, 4, 0},
         "128 128 128 128 128 g"},
        {"ThreeQuartersWhiteMirrored", Repeat("11101110111011101110", 20),
         TPDFMatrix{-4, 0, 0, -4, 4, 4}, "191 191 191 191 191 g"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DrawRow("<< /Width 20 /Height 20 /BitsPerComponent 1 /ColorSpace /DeviceGray >>",
                          Bits(c.Rows), c.Ctm, 6, 6, 1),
                  c.Expected)
            << c.Name;
}

// Magnified images keep whole samples from four device pixels per sample on; a colour image
// magnified less is interpolated between its samples. Stencils magnified stay sharp, and
// reduced ones cover each pixel by the area of the mask inside it, as a glyph would.
TEST_F(ImageDrawTest, MagnifiedSamplesAndStencilEdges)
{
    struct TCase
    {
        const char* Name;
        const char* Dictionary;
        std::string Data;
        TPDFMatrix Ctm;
        const char* Expected; // pixel row 0 of an 8 x 1 raster
    };
    const char* blackWhite = "<< /Width 2 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray >>";
    // Two samples over 8 units give 4 pixels each, so the row is four 0s and then four 255s. Over
    // 3 units each sample spans 1.5 pixels. The colour image blends to 128 at pixel 1 and, with
    // its far edge on a boundary, covers pixels 0 to 3. The stencil's painted sample over 0..1.5
    // leaves pixels 0 and 1 fully black. The reduced stencil spans 0.5..2.5, so pixels 0 and 2 are
    // half covered (green 127) and pixel 1 fully.
    const TCase cases[] = {
        {"SharpFromFourTimes", blackWhite, Bits({"01"}), TPDFMatrix{8, 0, 0, -1, 0, 1},
         "0 0 0 0 255 255 255 255"},
        {"InterpolatedBelowFourTimes", blackWhite, Bits({"01"}), TPDFMatrix{3, 0, 0, -1, 0, 1},
         "0 128 255 255 g g g g"},
        {"MagnifiedStencilStaysSharp",
         "<< /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1 >>", Bits({"01"}),
         TPDFMatrix{3, 0, 0, -1, 0, 1}, "0 0 g g g g g g"},
        {"ReducedStencilCoversByArea",
         "<< /Width 8 /Height 1 /ImageMask true /BitsPerComponent 1 >>", Bits({"00000000"}),
         TPDFMatrix{2, 0, 0, -1, 0.5, 1}, "g127 0 g127 g g g g g"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DrawRow(c.Dictionary, c.Data, c.Ctm, 8, 1, 0), c.Expected) << c.Name;
}

// A soft mask's /Matte says the colours were blended with it in proportion to the mask
// (ISO 32000-1 11.6.5.3): grey 0x80 at half opacity over a black matte was white.
TEST_F(ImageDecoderTest, SoftMaskMatteIsRemovedFromTheColours)
{
    struct TCase
    {
        const char* Matte;
        uint32_t Expected; // premultiplied
    };
    const TCase cases[] = {
        {"", 0x80404040u}, {"/Matte [0 0 0]", 0x80808080u}, {"/Matte [1 1 1]", 0x80010101u}};
    for (const TCase& c : cases) {
        TPDFStream* mask = Stream(std::string("<< /Width 1 /Height 1 /BitsPerComponent 8 "
                                              "/ColorSpace /DeviceGray ") +
                                      c.Matte + " >>",
                                  "\x80");
        TPDFStream* image = Stream(
            "<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", "\x80\x80\x80");
        image->Dictionary()->SetValue("SMask", mask);
        auto decoder = Decode(image);
        EXPECT_EQ(Argb(*decoder, 0, 0), c.Expected) << c.Matte;
    }
}

// /Decode of a Lab image gives L*, a* and b* themselves: [100 0 0 0 0 0] turns sample 0 into
// L* 100 (white) and 255 into L* 0 (black); without it sample 0 is L* 0.
TEST_F(ImageDecoderTest, LabImageTakesDecodeArray)
{
    const char* lab = "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] >>]";
    auto plain = Decode(std::string("<< /Width 2 /Height 1 /BitsPerComponent 8 ") + lab + " >>",
                        std::string("\x00\x80\x80\xFF\x80\x80", 6));
    auto decoded = Decode(std::string("<< /Width 2 /Height 1 /BitsPerComponent 8 ") + lab +
                              " /Decode [100 0 0 0 0 0] >>",
                          std::string("\x00\x80\x80\xFF\x80\x80", 6));
    // Only the green byte is taken as the grey level. The a* and b* samples 0x80 lie near the
    // middle of the default range and so near neutral, and with /Decode [100 0 0 0 0 0] they
    // decode to exactly 0.
    auto grey = [](uint32_t argb) { return int(argb >> 8 & 0xFF); };
    EXPECT_LT(grey(Argb(*plain, 0, 0)), 20);
    EXPECT_GT(grey(Argb(*plain, 1, 0)), 235);
    EXPECT_GT(grey(Argb(*decoded, 0, 0)), 235);
    EXPECT_LT(grey(Argb(*decoded, 1, 0)), 20);
}

// Large Flate images are inflated a row at a time while they are reduced: the result is the
// same as from the whole data, and a cut stream keeps the rows before the cut (the rest black).
TEST_F(ImageDecoderTest, LargeFlateImageIsInflatedByRows)
{
    const int width = 4096, height = 4096; // 16 MiB of 8-bit grey samples
    std::string samples(size_t(width) * height, '\0');
    // White rows in the lower half, a white column band on the right of the upper half.
    std::fill(samples.begin() + size_t(width) * (height / 2), samples.end(), '\xFF');
    for (int y = 0; y < height / 2; ++y)
        std::fill_n(samples.begin() + size_t(y) * width + width * 3 / 4, width / 4, '\xFF');
    const std::string flate = FlateEncode(samples);
    samples.clear();
    const std::string dictionary =
        "<< /Width 4096 /Height 4096 /BitsPerComponent 8 /ColorSpace /DeviceGray "
        "/Filter /FlateDecode >>";
    // The cut pass keeps only the first quarter of the compressed bytes. In both passes the
    // top-left pixel is expected black and the top-right white. The bottom-left pixel, from the
    // white lower half, is expected black only in the cut pass. The reduced width must be 64, and
    // the decoded size must stay under 1 MiB against 16 MiB of samples.
    for (const bool cut : {false, true}) {
        auto decoder = std::make_unique<TPDFImageDecoder>();
        decoder->SetTargetPixels(64, 64);
        decoder->DecodeXObject(Stream(dictionary, cut ? flate.substr(0, flate.size() / 4) : flate));
        ASSERT_TRUE(decoder->Prepare()) << cut;
        const int w = decoder->PreparedImage()->Width, h = decoder->PreparedImage()->Height;
        EXPECT_EQ(w, 64);
        EXPECT_EQ(Argb(*decoder, 0, 0), kBlack) << cut;
        EXPECT_EQ(Argb(*decoder, w - 1, 0), kWhite) << cut;
        EXPECT_EQ(Argb(*decoder, 0, h - 1), cut ? kBlack : kWhite) << cut;
        EXPECT_LT(decoder->DecodedSize(), size_t(1) << 20);
    }
}

// An 8 x 8 JPEG whose every pixel holds value in each of its four CMYK components, stored as CMYK.
std::string CmykJpeg(uint8_t value)
{
    test::TJpegParams params;
    params.Width = 8;
    params.Height = 8;
    params.Components = 4;
    params.In = JCS_CMYK;
    params.Stored = JCS_CMYK;
    params.Pixel.assign(4, value);
    return test::MakeJpeg(params);
}

TEST_F(ImageDecoderTest, CmykDctTakesDecodeArray)
{
    // Value 0 in every component reads as white without /Decode. /Decode [1 0 1 0 1 0 1 0] inverts
    // all four, so the same data becomes full ink and pixel (4, 4) is expected dark, with red and
    // blue under 40.
    const std::string jpeg = CmykJpeg(0);
    auto plain = Decode("<< /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceCMYK "
                        "/Filter /DCTDecode >>",
                        jpeg);
    ASSERT_TRUE(plain->Decoded()) << plain->ErrorText();
    EXPECT_EQ(Argb(*plain, 4, 4), kWhite);
    auto inverted = Decode("<< /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceCMYK "
                           "/Filter /DCTDecode /Decode [1 0 1 0 1 0 1 0] >>",
                           jpeg);
    const uint32_t dark = Argb(*inverted, 4, 4);
    EXPECT_LT((dark >> 16) & 0xFF, 40u);
    EXPECT_LT(dark & 0xFF, 40u);
}

TEST_F(ImageDecoderTest, InlineAsciiHexCheckerboard)
{
    // Hex 00FF FF00 gives rows 00 FF and FF 00 of 8-bit grey, a 2 x 2 checkerboard; the Q after EI
    // is content that follows the image.
    auto decoder = DecodeInline(" /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 00FF FF00> EI Q");
    ASSERT_TRUE(decoder->Decoded());
    EXPECT_EQ(Argb(*decoder, 0, 0), kBlack);
    EXPECT_EQ(Argb(*decoder, 1, 0), kWhite);
    EXPECT_EQ(Argb(*decoder, 0, 1), kWhite);
    EXPECT_EQ(Argb(*decoder, 1, 1), kBlack);
}

std::vector<uint32_t> AllPixels(const TPDFImageDecoder& decoder)
{
    // Coverage bytes and 32-bit colour pixels are both widened into one row-major list, and no
    // prepared image gives an empty list.
    std::vector<uint32_t> out;
    const TPDFPreparedImage* image = decoder.PreparedImage();
    if (!image)
        return out;
    for (int y = 0; y < image->Height; ++y)
        for (int x = 0; x < image->Width; ++x)
            out.push_back(image->Kind == TPDFPreparedImage::TKind::Argb32
                              ? reinterpret_cast<const uint32_t*>(image->Row(y))[x]
                              : image->Row(y)[x]);
    return out;
}

TEST_F(ImageDecoderTest, InlineAbbreviationsEqualFullNames)
{
    // The run-length data is count byte 5 (copy the next 6 bytes as they are), the six samples and
    // the 128 end marker: the same two RGB pixels as in the Flate case.
    const std::string flate = FlateEncode(std::string("\x10\x20\x30\x40\x50\x60", 6));
    const std::string rle = std::string("\x05\x10\x20\x30\x40\x50\x60\x80", 8);
    struct TCase
    {
        std::string Short, Long;
    };
    // Each pair swaps abbreviated keys, colour-space names and filter names for their full forms.
    // The last case chains ASCIIHex and then Flate, with a null parameter entry for the first
    // filter.
    const TCase cases[] = {
        {"/W 2 /H 1 /BPC 8 /CS /RGB /F /Fl ID " + flate + " EI",
         "/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode ID " +
             flate + " EI"},
        {"/W 2 /H 1 /BPC 8 /CS /RGB /F /AHx ID 102030405060> EI",
         "/W 2 /H 1 /BPC 8 /CS /DeviceRGB /Filter /ASCIIHexDecode ID 102030405060> EI"},
        {"/W 2 /H 1 /BPC 8 /CS /RGB /F /A85 ID " + std::string("&0NYl:ga~>") + " EI",
         "/W 2 /H 1 /BPC 8 /CS /RGB /F /ASCII85Decode ID &0NYl:ga~> EI"},
        {"/W 2 /H 1 /BPC 8 /CS /RGB /F /RL ID " + rle + " EI",
         "/W 2 /H 1 /BPC 8 /CS /RGB /F /RunLengthDecode ID " + rle + " EI"},
        {"/W 2 /H 1 /BPC 8 /CS /CMYK ID \x10\x20\x30\x40\x50\x60\x70\x80 EI",
         "/W 2 /H 1 /BPC 8 /CS /DeviceCMYK ID \x10\x20\x30\x40\x50\x60\x70\x80 EI"},
        {"/W 2 /H 1 /BPC 8 /CS [/I /RGB 1 <FF000000FF00>] ID " + std::string("\x01\x00 EI", 6),
         "/W 2 /H 1 /BPC 8 /CS [/Indexed /DeviceRGB 1 <FF000000FF00>] ID " +
             std::string("\x01\x00 EI", 6)},
        {"/W 2 /H 1 /IM true /D [1 0] ID \x80 EI",
         "/Width 2 /Height 1 /ImageMask true /Decode [1 0] ID \x80 EI"},
        {"/W 2 /H 1 /BPC 8 /CS /G /F [/AHx /Fl] /DP [null << /Predictor 1 >>] ID " +
             std::string("789c63f80f0001010100>") + " EI",
         "/W 2 /H 1 /BPC 8 /CS /G /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null "
         "<< /Predictor 1 >>] ID 789c63f80f0001010100> EI"},
    };
    for (const TCase& c : cases) {
        auto shortForm = DecodeInline(c.Short);
        auto longForm = DecodeInline(c.Long);
        EXPECT_TRUE(shortForm->Decoded()) << c.Short;
        // Two empty lists would compare equal, so the short form is first required to give pixels.
        EXPECT_FALSE(AllPixels(*shortForm).empty()) << c.Short;
        EXPECT_EQ(AllPixels(*shortForm), AllPixels(*longForm)) << c.Short;
    }
}

TEST_F(ImageDecoderTest, InlineFlateDataHoldingEIIsNotCutThere)
{
    // Find samples whose compressed form holds "EI" and a white-space byte before its end.
    std::mt19937 random(7);
    std::string samples, compressed;
    size_t at = std::string::npos;
    // The fixed seed makes the search repeatable, and it gives up after 200000 attempts. A hit is
    // EI followed by a space, LF or CR with at least one more byte after it, so the stray EI lies
    // strictly inside the data.
    for (int attempt = 0; attempt < 200000 && at == std::string::npos; ++attempt) {
        samples.assign(300, '\0');
        for (char& c : samples)
            c = char(random());
        compressed = FlateEncode(samples);
        for (size_t i = compressed.find("EI"); i != std::string::npos && i + 3 < compressed.size();
             i = compressed.find("EI", i + 1)) {
            const char next = compressed[i + 2];
            if (next == ' ' || next == '\n' || next == '\r') {
                at = i;
                break;
            }
        }
    }
    ASSERT_NE(at, std::string::npos) << "no sample data found";
    // The real EI follows a newline after the data and is followed by Q, while a
    // white-space-bounded EI also sits inside the compressed bytes.
    const std::string content = "/W 100 /H 1 /BPC 8 /CS /RGB /F /Fl ID " + compressed + "\nEI Q";
    TPDFInlineImage record;
    size_t position = 0;
    ASSERT_TRUE(ScanInlineImage(content, position, record, {}, nullptr));
    // The record's data must begin with the whole compressed stream, and scanning must stop just
    // after the real EI, leaving " Q".
    EXPECT_EQ(record.Data.substr(0, compressed.size()), compressed);
    EXPECT_EQ(content.substr(position), " Q");
    TPDFImageDecoder decoder;
    decoder.DecodeInline(record, &m_structure);
    ASSERT_TRUE(decoder.Prepare());
    // Pixel 99 comes from sample bytes 297 to 299, so it matches only when the Flate stream was
    // decoded to its end.
    const uint32_t last = Argb(decoder, 99, 0);
    EXPECT_EQ(last, 0xFF000000u | uint32_t(uint8_t(samples[297])) << 16 |
                        uint32_t(uint8_t(samples[298])) << 8 | uint8_t(samples[299]));
}

TEST_F(ImageDecoderTest, InlineWithoutEIIsNotFound)
{
    TPDFInlineImage record;
    size_t position = 0;
    // The first content has ID and data but no EI, and the second has no ID at all; both are
    // expected to return false.
    EXPECT_FALSE(
        ScanInlineImage("/W 2 /H 1 /BPC 8 /CS /G ID \x01\x02", position, record, {}, nullptr));
    EXPECT_FALSE(ScanInlineImage("/W 2 /H 1 /BPC 8", position, record, {}, nullptr));
}

TEST_F(ImageDecoderTest, BrokenDataDecodesToNothingWithoutCrashing)
{
    // Each dictionary fails in a different way: random bytes under DCT or JPX, zero width, a
    // 99999999 x 99999999 size, and 3 bits per component, which PDF does not allow. No prepared
    // image may result, and DrawImage on such a decoder must return without crashing.
    const char* dictionaries[] = {
        "<< /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>",
        "<< /Width 8 /Height 8 /BitsPerComponent 8 /Filter /JPXDecode >>",
        "<< /Width 0 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
        "<< /Width 99999999 /Height 99999999 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
        "<< /Width 8 /Height 8 /BitsPerComponent 3 /ColorSpace /DeviceGray >>",
    };
    for (const char* d : dictionaries) {
        auto decoder = Decode(d, "garbage bytes");
        EXPECT_EQ(decoder->PreparedImage(), nullptr) << d;
        TPDFRaster raster(4, 4);
        TPDFPicasso target;
        target.AttachCanvas(raster, TGDIPlusSettings{});
        decoder->DrawImage(target, TPDFMatrix{4, 0, 0, -4, 0, 4}, 0);
    }
}

std::string Jp2Box(const char* type, const std::string& body)
{
    // A box is a 4-byte big-endian length that counts its own 8-byte header, then the 4-character
    // type, then the body. A 12-byte body gives length 20, written as bytes 00 00 00 14.
    const uint32_t size = uint32_t(body.size() + 8);
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((size >> shift) & 0xFF);
    return out + type + body;
}

TEST_F(ImageDecoderTest, JpxUnderIndexedSpaceIndexesTheDictionaryLookup)
{
    // index4.j2k: 8 x 4, 4-bit samples (2x + y) mod 16, wrapped in a JP2 file whose own palette
    // (ISO/IEC 15444-1 I.5.3.4) makes every entry white. The dictionary's /Indexed space is the
    // one that counts (ISO 32000-1 7.4.9): its lookup maps index i to (16i, 64, 255 - 16i).
    std::ifstream in(std::string(LUMORA_TEST_FIXTURES) + "/images/index4.j2k", std::ios::binary);
    const std::string codestream(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(codestream.empty());
    const std::string ihdr = std::string("\0\0\0\4\0\0\0\x08\0\1\x03\x07\0\0", 14);
    const std::string colr = std::string("\1\0\0\0\0\0\x10", 7);
    const std::string pclr = std::string("\0\x10\3\x07\x07\x07", 6) + std::string(48, '\xFF');
    std::string cmap;
    for (int c = 0; c < 3; ++c)
        cmap += std::string("\0\0\1", 3) + char(c);
    // The file is a 12-byte leading box, an ftyp box, a jp2h box holding ihdr, colr, pclr and
    // cmap, and then the codestream in a jp2c box.
    const std::string jp2 = std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) +
                            Jp2Box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12)) +
                            Jp2Box("jp2h", Jp2Box("ihdr", ihdr) + Jp2Box("colr", colr) +
                                               Jp2Box("pclr", pclr) + Jp2Box("cmap", cmap)) +
                            Jp2Box("jp2c", codestream);
    std::string lookup;
    for (int i = 0; i < 16; ++i) {
        char entry[8];
        // Each entry is six hex digits for red 16i, green 0x40 and blue 255 − 16i, so i = 1 gives
        // 1040EF.
        std::snprintf(entry, sizeof entry, "%02X40%02X", 16 * i, 255 - 16 * i);
        lookup += entry;
    }
    auto decoder = Decode("<< /Width 8 /Height 4 /BitsPerComponent 4 /ColorSpace [/Indexed "
                          "/DeviceRGB 15 <" +
                              lookup + ">] /Filter /JPXDecode >>",
                          jp2);
    ASSERT_NE(decoder->PreparedImage(), nullptr);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // At x 3, y 1 the index is 7, so the pixel is expected as 0xFF70408F: red 0x70, green
            // 0x40, blue 255 − 112 = 0x8F.
            const uint32_t i = uint32_t(2 * x + y) % 16;
            EXPECT_EQ(Argb(*decoder, x, y), 0xFF004000u | (16 * i) << 16 | (255 - 16 * i))
                << x << "," << y;
        }
    }
}

TEST_F(ImageDecoderTest, EncodedImageIsPng)
{
    auto decoder = Decode("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
                          std::string("\x00\xFF", 2));
    // A PNG file starts with one byte followed by the letters PNG, so bytes 1 to 3 are compared.
    const TBytes png = decoder->GetEncodedImage();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

} // namespace
} // namespace lumora
