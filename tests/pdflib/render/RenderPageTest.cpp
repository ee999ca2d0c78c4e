/*
 * Tests how a rendered page is encoded as an image and written to a file. Each test builds a
 * one-page PDF from a content string, renders page 1 through RenderPage with a format code and
 * resolution, and decodes the bytes again with the platform decoder to check size and colours. A
 * JPEG must be baseline JFIF; BMP and PNG must keep exact pixels; PNG must record the resolution.
 * Unknown format codes still return 1 and produce no bytes. A content error still yields an image
 * and a message.
 */
#include "ImageCodecs.h"
#include "Lumora.h"
#include "LumoraRenderPage.h"
#include "RendererTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <span>
#include <string>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// Reads four bytes at at as a big-endian number; the uint8_t casts stop a negative char from
// filling the high bits. There is no bounds check, so at + 3 must lie inside bytes.
uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// Result is RenderPage's return code, Message its error text and Bytes the encoded image.
struct TPageOutput
{
    TBytes Bytes;
    TBytes Message;
    int Result = 0;
};

// A load failure is only reported, and rendering still goes on. The page is always page 1, with
// default TGDIPlusSettings.
TPageOutput Render(const std::string& pdf, int32_t format, double dpi = 96)
{
    TPDFDocument document;
    EXPECT_TRUE(document.LoadFromBytes(pdf));
    TPageOutput out;
    out.Result = RenderPage(document.PageTree().PageDictionary(1), format, out.Message, out.Bytes,
                            TGDIPlusSettings{}, 75, dpi);
    return out;
}

// The limits cap the decode at 1 << 26 = 67,108,864 pixels and 32767 per side, well above the 816
// x 1056 pages rendered here. An empty optional means decoding failed.
std::optional<platform::TDecodedImage> Decode(const TBytes& bytes)
{
    platform::TImageLimits limits;
    limits.MaxPixels = uint64_t(1) << 26;
    limits.MaxDimension = 32767;
    limits.MaxJpegScans = 100;
    limits.MaxPngChunkBytes = 1 << 20;
    return platform::DecodeImage(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), limits);
}

// A blue 72 x 72 point square at the origin: one inch in the page's bottom-left corner.
const std::string kBlueSquare = "0 0 1 rg 0 0 72 72 re f";

// A letter page of 612 x 792 points at 96 DPI is 612 * 96 / 72 = 816 by 792 * 96 / 72 = 1056
// pixels. After the SOI marker come the APP0 marker and its length, so "JFIF" starts at byte 6.
TEST(RenderPageFormats, JpegIsBaselineJfifWithTheRastersSize)
{
    const TPageOutput out = Render(ContentPdf(kBlueSquare), kPageImageJpeg);
    EXPECT_EQ(out.Result, 1);
    EXPECT_TRUE(out.Message.empty());
    ASSERT_GT(out.Bytes.size(), 20u);
    EXPECT_EQ(out.Bytes.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(out.Bytes.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_NE(out.Bytes.find("\xFF\xC0"), std::string::npos); // baseline frame
    EXPECT_EQ(out.Bytes.find("\xFF\xC2"), std::string::npos); // not progressive
    const auto image = Decode(out.Bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width, 816);
    EXPECT_EQ(image->Height, 1056);
    // Bottom-left inch is blue, the rest white (JPEG tolerance).
    const uint32_t blue = image->ArgbAt(40, 1056 - 40);
    EXPECT_LT(int(blue >> 16 & 0xFF), 40);
    EXPECT_GT(int(blue & 0xFF), 200);
    EXPECT_GT(int(image->ArgbAt(400, 400) >> 16 & 0xFF), 240);
}

TEST(RenderPageFormats, BmpAndPngCarryThePixels)
{
    // At 72 DPI one point is one pixel, so the page is 612 x 792. Both formats are lossless, so
    // the colours are compared exactly.
    for (int32_t format : {kPageImageBmp, kPageImagePng}) {
        const TPageOutput out = Render(ContentPdf(kBlueSquare), format, 72);
        const auto image = Decode(out.Bytes);
        ASSERT_TRUE(image) << format;
        EXPECT_EQ(image->Width, 612) << format;
        EXPECT_EQ(image->Height, 792) << format;
        EXPECT_EQ(image->ArgbAt(10, 780) & 0xFFFFFF, 0x0000FFu) << format;
        EXPECT_EQ(image->ArgbAt(300, 300) & 0xFFFFFF, 0xFFFFFFu) << format;
    }
}

TEST(RenderPageFormats, PngRecordsTheResolutionInPixelsPerMetre)
{
    const TPageOutput out = Render(ContentPdf(""), kPageImagePng, 96);
    // In the chunk data after the "pHYs" type come x and y as 32-bit big-endian values, then a
    // unit byte where 1 means metre. Here 960000 / 254 truncates to 3779, and 3779 + 1 = 3780.
    const size_t at = out.Bytes.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(BigEndian32(out.Bytes, at + 4), 3780u); // 96 x 10000 / 254 + 1
    EXPECT_EQ(BigEndian32(out.Bytes, at + 8), 3780u);
    EXPECT_EQ(out.Bytes[at + 12], 1);
}

TEST(RenderPageFormats, UnknownFormatsWriteNothing)
{
    // None of these codes is a format RenderPage encodes, yet it still reports success.
    for (int32_t format : {42, 2, 7, -1}) {
        const TPageOutput out = Render(ContentPdf(kBlueSquare), format);
        EXPECT_EQ(out.Result, 1) << format;
        EXPECT_TRUE(out.Bytes.empty()) << format;
    }
}

TEST(RenderPageFormats, FailingPageIsStillWrittenWithItsMessage)
{
    // The Separation's tint transform divides by zero, so "/S1 cs 1 scn" fails only after the blue
    // square has been filled.
    const std::string resources = "/ColorSpace << /S1 [/Separation /Spot /DeviceGray 5 0 R] >>";
    const std::string function =
        StreamObject("{ 0 div }", "/FunctionType 4 /Domain [0 1] /Range [0 1]");
    const TPageOutput out =
        Render(ContentPdf(kBlueSquare + " /S1 cs 1 scn", resources, {function}), kPageImageJpeg);
    EXPECT_EQ(out.Result, 1);
    // rfind with position 0 checks that the message starts with this prefix.
    EXPECT_EQ(out.Message.rfind("Rendering exception: ", 0), 0u) << out.Message;
    const auto image = Decode(out.Bytes);
    ASSERT_TRUE(image);
    EXPECT_GT(int(image->ArgbAt(40, 1056 - 40) & 0xFF), 200); // drawn before the error
}

TEST(RenderPageFacade, RenderPageToFileWritesTheImage)
{
    // The library and renderer are set up before TLumora is used. The folder name carries the
    // process id, so runs that overlap do not share files.
    InitializeLumoraLibrary();
    RegisterLumoraRenderer();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lumora-render-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    TLumora lumora;
    ASSERT_EQ(lumora.LoadFromString(ContentPdf(kBlueSquare)), 1);
    const std::filesystem::path file = dir / "page.jpg";
    EXPECT_EQ(lumora.RenderPageToFile(96, 1, file.string(), kFormatJPEG), 1);
    std::ifstream in(file, std::ios::binary);
    const TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto image = Decode(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width, 816);
    EXPECT_TRUE(lumora.RenderMessage().empty());
    // An unknown format code still returns 1 and creates the file, but leaves it empty.
    EXPECT_EQ(lumora.RenderPageToFile(96, 1, (dir / "odd.img").string(), 42), 1);
    EXPECT_EQ(std::filesystem::file_size(dir / "odd.img"), 0u);
    std::filesystem::remove_all(dir);
}

} // namespace
