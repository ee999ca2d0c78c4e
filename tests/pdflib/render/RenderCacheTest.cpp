// What page renders keep for the next page of the same document (TPDFRenderCache): a kept font,
// glyph procedure, image or raster gives the pixels a fresh render gives, the cache drops what
// outgrew its bounds, and a library object never renders a document with another one's cache.

#include "Lumora.h"
#include "LumoraDocument.h"
#include "LumoraFlate.h"
#include "LumoraFontRasterizer.h"
#include "LumoraPageTree.h"
#include "LumoraRenderPage.h"
#include "LumoraRendererFonts.h"
#include "RendererTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

// A document whose pages (objects 3 up) share the resources of object 2's /Resources: a
// standard font by reference, a Type 3 font, and an image. `pages` are content streams; a page
// may bring its own resources after a "|" (they replace the shared ones).
// `other` makes another document with the same objects: another base font, other samples.
std::string MultiPagePdf(const std::vector<std::string>& pages,
                         const std::vector<std::string>& extraObjects = {}, bool other = false)
{
    const size_t count = pages.size();
    // Objects: 1 catalog, 2 page tree, then per page the page and its content, then the
    // extra objects.
    const size_t first = 3;
    const size_t extra = first + 2 * count;
    std::string kids;
    for (size_t i = 0; i < count; ++i)
        kids += std::to_string(first + 2 * i) + " 0 R ";
    std::string text = "%PDF-1.4\n{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                       "{{obj 2 0}}\n<< /Type /Pages /Kids [" +
                       kids + "] /Count " + std::to_string(count) +
                       " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                       std::to_string(extra) + " 0 R /T3 " + std::to_string(extra + 1) +
                       " 0 R >> /XObject << /Im " + std::to_string(extra + 3) +
                       " 0 R >> >> >>\nendobj\n";
    for (size_t i = 0; i < count; ++i) {
        const size_t bar = pages[i].find('|');
        const std::string content = pages[i].substr(0, bar);
        const std::string own =
            bar == std::string::npos ? "" : " /Resources << " + pages[i].substr(bar + 1) + " >>";
        text += "{{obj " + std::to_string(first + 2 * i) + " 0}}\n<< /Type /Page /Parent 2 0 R " +
                "/Contents " + std::to_string(first + 2 * i + 1) + " 0 R" + own + " >>\nendobj\n";
        text += "{{obj " + std::to_string(first + 2 * i + 1) + " 0}}\n" + StreamObject(content) +
                "\nendobj\n";
    }
    std::vector<std::string> objects = {
        other ? "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>"
              : "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /a " +
            std::to_string(extra + 2) +
            " 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths "
            "[1000] >>",
        StreamObject("1000 0 0 0 800 800 d1 0 0 800 800 re f 0 0 m 800 800 l S"),
        // A 4 x 4 image of sixteen colours.
        StreamObject(std::string(other ? "ffffff00ffff" : "000000ff0000") +
                         " 00ff000000ff ffff00ff00ff 00ffffffffff 808080800000 "
                         "008000000080 808000800080 008080c0c0c0 400000004000 000040404000 "
                         "400040004040 404040202020 200000002000 000020202000 200020002020 "
                         "202020a0a0a0>",
                     "/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 "
                     "/ColorSpace /DeviceRGB /Filter /ASCIIHexDecode"),
    };
    objects.insert(objects.end(), extraObjects.begin(), extraObjects.end());
    for (size_t i = 0; i < objects.size(); ++i)
        text += "{{obj " + std::to_string(extra + i) + " 0}}\n" + objects[i] + "\nendobj\n";
    text += "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\nstartxref\n{{startxref}}\n"
            "%%EOF\n";
    return TPdfTemplate::Build(text);
}

// The object number of MultiPagePdf's `index`-th extra object in a document of `pages` pages.
int ExtraObject(size_t pages, size_t index)
{
    return int(3 + 2 * pages + 4 + index);
}

TBytes RenderBmp(TPDFDocument& document, int32_t page, TPDFPageRenderCache* cache)
{
    TBytes message;
    TBytes bmp;
    EXPECT_EQ(RenderPage(document.PageTree().PageDictionary(page), kPageImageBmp, message, bmp,
                         TGDIPlusSettings{}, 75, 72, cache),
              1);
    EXPECT_TRUE(message.empty()) << message;
    return bmp;
}

const std::vector<std::string> kSharedPages = {
    // Text in a standard font and a Type 3 font, the image at 100 x 100.
    "BT /F1 24 Tf 72 700 Td (Hello cache) Tj ET BT /T3 20 Tf 72 600 Td (aaa) Tj ET "
    "q 100 0 0 100 300 300 cm /Im Do Q",
    // The same fonts elsewhere; the image first at another size, then at the first page's.
    "BT /T3 30 Tf 100 500 Td (aa) Tj ET BT /F1 12 Tf 50 50 Td (Hello again) Tj ET "
    "q 200 0 0 50 100 100 cm /Im Do Q q 100 0 0 100 300 300 cm /Im Do Q",
    // Text before any Tf (nothing drawn, whatever the last page selected), then a font given
    // as a direct dictionary, and the image (object 12 in a three-page document) at the first
    // page's size only.
    "BT 72 500 Td (no font) Tj ET BT /D 18 Tf 72 400 Td (direct) Tj ET "
    "q 100 0 0 100 300 300 cm /Im Do Q"
    "|/Font << /D << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> "
    "/XObject << /Im 12 0 R >>",
};

TEST(RenderCache, KeptFontsImagesAndRasterGiveTheFreshPixels)
{
    TPDFDocument document;
    ASSERT_TRUE(document.LoadFromBytes(MultiPagePdf(kSharedPages)));
    std::vector<TBytes> fresh;
    for (int32_t page = 1; page <= 3; ++page)
        fresh.push_back(RenderBmp(document, page, nullptr));
    // The pages differ, so a stale raster or font would show.
    EXPECT_NE(fresh[0], fresh[1]);
    EXPECT_NE(fresh[1], fresh[2]);

    TPDFRenderCache cache;
    for (const int32_t page : {1, 2, 3, 1, 3, 2, 2})
        EXPECT_EQ(RenderBmp(document, page, &cache), fresh[size_t(page - 1)]) << "page " << page;
    // Helvetica, the Type 3 font and the image stayed; the direct Courier went at page start.
    cache.StartPage();
    EXPECT_EQ(cache.FontCount(), 2u);
    EXPECT_EQ(cache.ImageCount(), 1u);
    EXPECT_GT(cache.GlyphProcedureBytes(), 0u);
    EXPECT_GT(cache.GlyphMaskBytes(), 0u);
}

TEST(RenderCache, WhatOutgrowsItsBoundIsDroppedAsTheNextPageStarts)
{
    // One page selects more fonts by reference than the cache keeps, another draws an image
    // whose decoded bytes pass the bound.
    std::string manyFonts = "BT ";
    std::string fontResources = "/Font << ";
    std::vector<std::string> extra;
    const size_t fonts = kMaxKeptFonts + 2;
    for (size_t i = 0; i < fonts; ++i) {
        fontResources +=
            "/G" + std::to_string(i) + " " + std::to_string(ExtraObject(3, i)) + " 0 R ";
        manyFonts += "/G" + std::to_string(i) + " 10 Tf (x) Tj ";
        extra.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    }
    manyFonts += "ET|" + fontResources + ">>";
    // 3000 x 3000 grey samples drawn at 3000 x 3000 device pixels: decoded at full size.
    const int32_t side = 3000;
    const TBytes samples = FlateEncode(std::string(size_t(side) * side, '\x80'));
    extra.push_back("<< /Type /XObject /Subtype /Image /Width 3000 /Height 3000 "
                    "/BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode /Length " +
                    std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream");
    const std::string bigImage = "q 3000 0 0 3000 0 0 cm /Big Do Q|/XObject << /Big " +
                                 std::to_string(ExtraObject(3, fonts)) + " 0 R >>";

    TPDFDocument document;
    ASSERT_TRUE(
        document.LoadFromBytes(MultiPagePdf({kSharedPages[0], manyFonts, bigImage}, extra)));
    TPDFRenderCache cache;
    RenderBmp(document, 1, &cache);
    EXPECT_EQ(cache.FontCount(), 2u);
    EXPECT_EQ(cache.ImageCount(), 1u);

    // The page holds every font it selected; the next page starts without any.
    RenderBmp(document, 2, &cache);
    EXPECT_EQ(cache.FontCount(), fonts + 2);
    cache.StartPage();
    EXPECT_EQ(cache.FontCount(), 0u);

    RenderBmp(document, 3, &cache);
    EXPECT_GT(cache.ImageBytes(), kMaxKeptImageBytes);
    cache.StartPage();
    EXPECT_EQ(cache.ImageCount(), 0u);
    EXPECT_EQ(cache.ImageBytes(), 0u);

    // Within the bounds again: the first page keeps what it loads.
    const TBytes fresh = RenderBmp(document, 1, nullptr);
    EXPECT_EQ(RenderBmp(document, 1, &cache), fresh);
    cache.StartPage();
    EXPECT_EQ(cache.FontCount(), 2u);
    EXPECT_EQ(cache.ImageCount(), 1u);
}

TEST(RenderCache, ObjectsStampChangesWhenParsedObjectsMayHaveGone)
{
    TPDFDocument document;
    const uint64_t blank = document.ObjectsStamp();
    ASSERT_TRUE(document.LoadFromBytes(MultiPagePdf(kSharedPages)));
    const uint64_t loaded = document.ObjectsStamp();
    EXPECT_NE(loaded, blank);
    TPDFDocument other;
    EXPECT_NE(other.ObjectsStamp(), loaded);

    // Rendering parses fonts and images but frees nothing.
    std::vector<int32_t> parsed;
    document.RecordLoads(&parsed);
    RenderBmp(document, 1, nullptr);
    document.RecordLoads(nullptr);
    EXPECT_EQ(document.ObjectsStamp(), loaded);
    ASSERT_FALSE(parsed.empty());
    EXPECT_EQ(document.UnloadObjects({}), 0);
    EXPECT_EQ(document.ObjectsStamp(), loaded);
    EXPECT_GT(document.UnloadObjects(parsed), 0);
    EXPECT_NE(document.ObjectsStamp(), loaded);
}

// The library object keeps one cache for its selected document: the same object numbers in
// another document (another font, another image) must not draw what the first one cached.
TEST(RenderCache, LibraryRendersEachDocumentWithItsOwnCache)
{
    InitializeLumoraLibrary();
    RegisterLumoraRenderer();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("lumora-render-cache-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto renderFile = [&](TLumora& lumora, int32_t page) {
        const std::filesystem::path file = dir / "page.bmp";
        EXPECT_EQ(lumora.RenderPageToFile(72, page, file.string(), kPageImageBmp), 1);
        std::ifstream in(file, std::ios::binary);
        return TBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    const std::string first = MultiPagePdf(kSharedPages);
    const std::string second = MultiPagePdf(kSharedPages, {}, true);

    TLumora freshLibrary;
    ASSERT_EQ(freshLibrary.LoadFromString(second), 1);
    const TBytes secondFresh = renderFile(freshLibrary, 1);

    TLumora lumora;
    ASSERT_EQ(lumora.LoadFromString(first), 1);
    const TBytes firstPage = renderFile(lumora, 1);
    EXPECT_NE(firstPage, secondFresh);
    ASSERT_EQ(lumora.LoadFromString(second), 1);
    EXPECT_EQ(renderFile(lumora, 1), secondFresh);
    // Back to the first document (removing the second selects it): its own pixels again.
    ASSERT_EQ(lumora.RemoveDocument(lumora.SelectedDocument()), 1);
    EXPECT_EQ(renderFile(lumora, 1), firstPage);
    lumora.DropRenderCache();
    EXPECT_EQ(renderFile(lumora, 1), firstPage);
    std::filesystem::remove_all(dir);
}

// Filled text (mode 0) is painted from glyph masks; text that also clips (mode 4) is filled as
// outlines.
struct TTextPage
{
    std::unique_ptr<TPDFRendererFonts> Fonts = MakeRendererFonts();
    TRenderedPage Page;
    TTextPage(const std::string& text, int mode)
        : Page(ContentPdf("BT " + std::to_string(mode) + " Tr /F1 24 Tf " + text + " ET",
                          "/Font << /F1 5 0 R >>",
                          {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}),
               72, Fonts.get())
    {
    }
    size_t Masks() const
    {
        TPDFFontRasterizer* rasterizer = Fonts->Rasterizer();
        return rasterizer && rasterizer->GlyphMasks ? GlyphMaskCount(*rasterizer->GlyphMasks) : 0;
    }
};

TEST(GlyphMasks, MaskedTextMatchesTheFilledOutlinesWithinAnEighthOfAPixel)
{
    struct TCase
    {
        std::string Text;
        // Largest and mean difference per inked pixel allowed.
        int Maximum;
        double Mean;
    };
    const std::vector<TCase> cases = {
        // Glyph origins on quarter pixels: the mask is the outline's own coverage. (One show
        // each: the clipping mode that fills as outlines would clip a second show.)
        {"72.25 700.5 Td (g) Tj", 2, 0.1},
        {"102.75 700.75 Td (R) Tj", 2, 0.1},
        // Anywhere else: edges move by up to an eighth of a pixel (a little more where two
        // glyphs share a pixel).
        {"72.3 700.6 Td (Hamburgefonts gg) Tj", 96, 32},
        {"0.9 0.3 -0.3 0.9 100 600 Tm (Rotated) Tj", 96, 32},
    };
    for (const TCase& c : cases) {
        const TTextPage masked(c.Text, 0);
        const TTextPage filled(c.Text, 4);
        EXPECT_GT(masked.Masks(), 0u) << c.Text;
        EXPECT_EQ(filled.Masks(), 0u) << c.Text;
        const TPDFRaster& a = masked.Page.Renderer.Raster();
        const TPDFRaster& b = filled.Page.Renderer.Raster();
        int64_t total = 0;
        int maximum = 0;
        int inked = 0;
        for (int32_t y = 0; y < a.Height(); ++y)
            for (int32_t x = 0; x < a.Width(); ++x) {
                const int d = std::abs(Channel(a.Pixel(x, y), 0) - Channel(b.Pixel(x, y), 0));
                total += d;
                maximum = std::max(maximum, d);
                inked += Channel(b.Pixel(x, y), 0) < 128;
            }
        ASSERT_GT(inked, 50) << c.Text;
        EXPECT_LE(maximum, c.Maximum) << c.Text;
        EXPECT_LE(double(total) / inked, c.Mean) << c.Text;
    }
}

TEST(GlyphMasks, OneMaskServesEveryPlaceWithTheSameQuarterPixel)
{
    // The same glyph 100 points further on, at the same fraction of a pixel: the same pixels.
    const TTextPage page("72.3 700.6 Td (g) Tj 100 0 Td (g) Tj 100 0.5 Td (g) Tj", 0);
    EXPECT_EQ(page.Masks(), 2u);
    const TPDFRaster& raster = page.Page.Renderer.Raster();
    int inked = 0;
    for (int32_t y = 60; y < 110; ++y)
        for (int32_t x = 60; x < 110; ++x) {
            ASSERT_EQ(raster.Pixel(x, y), raster.Pixel(x + 100, y)) << x << "," << y;
            inked += Channel(raster.Pixel(x, y), 0) < 128;
        }
    EXPECT_GT(inked, 20);
}

TEST(GlyphMasks, LargeGlyphsAreFilledAsOutlines)
{
    const TTextPage page("/F1 200 Tf 100 400 Td (H) Tj", 0);
    EXPECT_EQ(page.Masks(), 0u);
    // The left stem of the H.
    EXPECT_TRUE(Near(page.Page.At(125, 480), kBlack));
}

TEST(GlyphMasks, AFontKeepsNoMoreMasksThanItsBound)
{
    // One glyph at more sizes than a font keeps masks for: the later sizes are filled as
    // outlines, so the last one still shows.
    std::string text;
    const size_t sizes = kMaxGlyphMasks + 20;
    for (size_t i = 0; i < sizes; ++i)
        text += "/F1 " + std::to_string(6 + double(i) / 256) + " Tf (l) Tj ";
    const TTextPage page("100 400 Td " + text + "1 0 0 1 300 420 Tm /F1 60 Tf (l) Tj", 0);
    EXPECT_EQ(page.Masks(), kMaxGlyphMasks);
    TPDFFontRasterizer* rasterizer = page.Fonts->Rasterizer();
    ASSERT_TRUE(rasterizer && rasterizer->GlyphMasks);
    EXPECT_LE(GlyphMaskBytes(*rasterizer->GlyphMasks), kMaxGlyphMaskBytes + 96 * 96);
    bool inked = false;
    const TPDFRaster& raster = page.Page.Renderer.Raster();
    for (int32_t y = 300; y < 400 && !inked; ++y)
        for (int32_t x = 0; x < raster.Width() && !inked; ++x)
            inked = Channel(raster.Pixel(x, y), 0) < 64;
    EXPECT_TRUE(inked);
}

} // namespace
