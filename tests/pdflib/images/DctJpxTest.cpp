// DCT and JPX codecs. JPEGs are made here with libjpeg's compressor (baseline, progressive,
// Adobe CMYK and YCCK); JPX fixtures were written by ImageMagick 7 with OpenJPEG 2.5
// (tests/fixtures/images: gray.j2k is a raw codestream, rgb.jp2 and rgba.jp2 JP2 files, the
// latter with an opacity channel); index4.j2k, an 8 x 4 lossless 4-bit codestream with sample
// (2x + y) mod 16, was written with OpenJPEG 2.5's compressor; palette JP2 files are assembled
// here around the codestreams.

#include "JpegBuilder.h"
#include "LumoraJPEG.h"
#include "LumoraJpeg2000Bitmap.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace lumora {
namespace {

using test::MakeJpeg;
using test::TJpegParams;

std::string ReadFixture(const char* name)
{
    std::ifstream in(std::string("../../fixtures/images/") + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TJpegCase
{
    const char* Name;
    TJpegParams Params;
    bool Adobe;
};

class JpegDecodeTest : public ::testing::TestWithParam<TJpegCase>
{
};

TEST_P(JpegDecodeTest, DecodesSamplesAsStored)
{
    const TJpegCase& c = GetParam();
    TPDFJPEGImage jpeg;
    ASSERT_TRUE(jpeg.LoadFromBytes(MakeJpeg(c.Params)));
    EXPECT_EQ(jpeg.Width(), c.Params.Width);
    EXPECT_EQ(jpeg.Components(), c.Params.Components);
    EXPECT_EQ(jpeg.Progressive(), c.Params.Progressive);
    EXPECT_EQ(jpeg.HasAdobeMarker(), c.Adobe);
    TCodecImage image;
    ASSERT_TRUE(jpeg.Decode(image)) << jpeg.ErrorText();
    ASSERT_EQ(image.Components, c.Params.Components);
    const uint8_t* p = image.Row(image.Height / 2) + size_t(image.Width / 2) * image.Components;
    for (int k = 0; k < image.Components; ++k)
        EXPECT_NEAR(p[k], c.Params.Pixel[size_t(k)], 4) << "component " << k;
}

// CMYK JPEGs come back with their bytes as stored (Adobe files store them inverted; the image
// decoder's /Decode handling decides the sense). YCCK is turned back into CMYK.
INSTANTIATE_TEST_SUITE_P(
    Variants, JpegDecodeTest,
    ::testing::Values(
        TJpegCase{"Grey", {16, 16, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, {77}}, false},
        TJpegCase{"RgbBaseline", {16, 16, 3, JCS_RGB, JCS_YCbCr, false, {200, 100, 50}}, false},
        TJpegCase{"RgbProgressive", {24, 16, 3, JCS_RGB, JCS_YCbCr, true, {10, 220, 130}}, false},
        TJpegCase{"AdobeCmyk", {16, 16, 4, JCS_CMYK, JCS_CMYK, false, {255, 30, 128, 0}}, true},
        TJpegCase{"AdobeYcck", {16, 16, 4, JCS_CMYK, JCS_YCCK, false, {40, 220, 90, 250}}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JpegScaleTest, ReducedDecodingHalvesEachStep)
{
    TJpegParams params;
    params.Width = 64;
    params.Height = 40;
    TPDFJPEGImage jpeg;
    ASSERT_TRUE(jpeg.LoadFromBytes(MakeJpeg(params)));
    const int expected[4][2] = {{64, 40}, {32, 20}, {16, 10}, {8, 5}};
    for (int scale = 0; scale < 4; ++scale) {
        jpeg.SetScale(scale);
        TCodecImage image;
        ASSERT_TRUE(jpeg.Decode(image));
        EXPECT_EQ(image.Width, expected[scale][0]);
        EXPECT_EQ(image.Height, expected[scale][1]);
    }
    EXPECT_EQ(jpeg.ScaleFor(16, 10), 2);
    EXPECT_EQ(jpeg.ScaleFor(17, 10), 1);
    EXPECT_EQ(jpeg.ScaleFor(1, 1), 3);
    EXPECT_EQ(jpeg.ScaleFor(0, 0), 0);
}

TEST(JpegCorruptTest, BrokenDataGivesErrorOrPartialImage)
{
    TJpegParams params;
    params.Width = 64;
    params.Height = 64;
    const std::string good = MakeJpeg(params);
    TPDFJPEGImage jpeg;
    EXPECT_FALSE(jpeg.LoadFromBytes("not a jpeg at all"));
    EXPECT_FALSE(jpeg.ErrorText().empty());
    TCodecImage image;
    EXPECT_FALSE(jpeg.Decode(image));

    // Cut inside the entropy-coded data: libjpeg fills the rest; the size stays whole.
    const size_t scan = good.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    ASSERT_TRUE(jpeg.LoadFromBytes(good.substr(0, scan + 16)));
    if (jpeg.Decode(image)) {
        EXPECT_EQ(image.Width, 64);
        EXPECT_EQ(image.Height, 64);
    }
    // Cut inside the header.
    EXPECT_FALSE(jpeg.LoadFromBytes(good.substr(0, 20)));
}

TEST(JpxTest, LoadsJp2AndCodestream)
{
    TJpeg2000Bitmap jp2;
    ASSERT_TRUE(jp2.LoadFromBytes(ReadFixture("rgb.jp2"))) << jp2.ErrorText();
    EXPECT_EQ(jp2.Image().Width, 8);
    EXPECT_EQ(jp2.Image().Components, 3);
    EXPECT_FALSE(jp2.Image().HasAlpha);
    const uint8_t* p = jp2.Image().Row(3) + 3 * 3;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);

    TJpeg2000Bitmap j2k;
    ASSERT_TRUE(j2k.LoadFromBytes(ReadFixture("gray.j2k"))) << j2k.ErrorText();
    EXPECT_EQ(j2k.Image().Width, 8);
    EXPECT_EQ(j2k.Image().Height, 4);
    EXPECT_EQ(j2k.Image().Components, 1);
}

TEST(JpxTest, UnknownSignatureAndBrokenCodestreamFail)
{
    TJpeg2000Bitmap jpx;
    EXPECT_FALSE(jpx.LoadFromBytes("12345678"));
    EXPECT_EQ(jpx.ErrorText(), "Unknown JPEG 2000 file type");
    const std::string codestream = ReadFixture("gray.j2k");
    EXPECT_FALSE(jpx.LoadFromBytes(codestream.substr(0, 12)));
    EXPECT_EQ(jpx.ErrorText(), "JPEG 2000 image decoding failed");
}

TEST(JpxTest, OpacityChannelBecomesAlpha)
{
    TJpeg2000Bitmap jpx;
    ASSERT_TRUE(jpx.LoadFromBytes(ReadFixture("rgba.jp2"))) << jpx.ErrorText();
    const TCodecImage& image = jpx.Image();
    ASSERT_TRUE(image.HasAlpha);
    ASSERT_EQ(image.Components, 3);
    // Columns 0..3 opaque, 4..7 transparent.
    EXPECT_EQ(image.Row(2)[1 * 4 + 3], 255);
    EXPECT_EQ(image.Row(2)[6 * 4 + 3], 0);
    EXPECT_EQ(image.Row(2)[1 * 4 + 0], 255);
}

std::string Box(const char* type, const std::string& body)
{
    const uint32_t size = uint32_t(body.size() + 8);
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((size >> shift) & 0xFF);
    return out + type + body;
}

/// A JP2 file around an 8 x 4 one-component codestream of `bitsByte` (ISO/IEC 15444-1 I.5.3.1:
/// bits - 1) with a 256-entry palette mapping index i to (i, 255 - i, 7) (Annex I: pclr and cmap
/// boxes).
std::string PaletteJp2(const std::string& codestream, char bitsByte)
{
    std::string ihdr =
        std::string("\0\0\0\4\0\0\0\x08\0\1", 10) + bitsByte + "\x07" + std::string("\0\0", 2);
    std::string colr = std::string("\1\0\0\0\0\0\x10", 7);
    std::string pclr = std::string("\1\0\3\x07\x07\x07", 6);
    for (int i = 0; i < 256; ++i) {
        pclr += char(i);
        pclr += char(255 - i);
        pclr += char(7);
    }
    std::string cmap;
    for (int c = 0; c < 3; ++c)
        cmap += std::string("\0\0\1", 3) + char(c);
    return std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) +
           Box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12)) +
           Box("jp2h",
               Box("ihdr", ihdr) + Box("colr", colr) + Box("pclr", pclr) + Box("cmap", cmap)) +
           Box("jp2c", codestream);
}

TEST(JpxTest, PaletteIsApplied)
{
    const std::string codestream = ReadFixture("gray.j2k");
    ASSERT_FALSE(codestream.empty());
    const std::string file = PaletteJp2(codestream, '\x07');
    TJpeg2000Bitmap jpx;
    ASSERT_TRUE(jpx.LoadFromBytes(file)) << jpx.ErrorText();
    TJpeg2000Bitmap grey;
    ASSERT_TRUE(grey.LoadFromBytes(codestream));
    const TCodecImage& image = jpx.Image();
    ASSERT_EQ(image.Components, 3);
    for (int x = 0; x < 8; ++x) {
        const uint8_t index = grey.Image().Row(1)[x];
        EXPECT_EQ(image.Row(1)[x * 3 + 0], index);
        EXPECT_EQ(image.Row(1)[x * 3 + 1], 255 - index);
        EXPECT_EQ(image.Row(1)[x * 3 + 2], 7);
    }
}

TEST(JpxTest, PaletteIndicesKeepTheSampleValues)
{
    // Asked for palette indices (a PDF /Indexed space names the lookup), the codec applies no
    // palette and keeps the values: a 4-bit index 9 stays 9 instead of being scaled to 153.
    struct Case
    {
        const char* Fixture;
        bool Wrapped;
        char BitsByte;
        int Bits;
    };
    const Case cases[] = {
        {"index4.j2k", false, 0, 4},
        {"index4.j2k", true, '\x03', 4},
        {"gray.j2k", true, '\x07', 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Fixture) + (c.Wrapped ? " in a palette JP2" : ""));
        const std::string codestream = ReadFixture(c.Fixture);
        ASSERT_FALSE(codestream.empty());
        const std::string file = c.Wrapped ? PaletteJp2(codestream, c.BitsByte) : codestream;
        TJpeg2000Bitmap indices;
        ASSERT_TRUE(indices.LoadFromBytes(file, 0, true)) << indices.ErrorText();
        TJpeg2000Bitmap scaled;
        ASSERT_TRUE(scaled.LoadFromBytes(codestream));
        ASSERT_EQ(indices.Image().Components, 1);
        EXPECT_FALSE(indices.Image().HasAlpha);
        const int maximum = (1 << c.Bits) - 1;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int index = indices.Image().Row(y)[x];
                EXPECT_EQ(scaled.Image().Row(y)[x], index * 255 / maximum) << x << "," << y;
                if (c.Bits == 4) {
                    EXPECT_EQ(index, (2 * x + y) % 16) << x << "," << y;
                }
            }
        }
    }
}

} // namespace
} // namespace lumora
