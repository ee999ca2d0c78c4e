#pragma once

// One-page documents for the renderer tests, rendered without fonts and images unless a test
// hands in its own stand-ins.

#include "LumoraDocument.h"
#include "LumoraPageTree.h"
#include "LumoraRenderer.h"
#include "PdfTemplate.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace lumora::test {

inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kBlack = 0x000000;
inline constexpr uint32_t kRed = 0x0000FF;
inline constexpr uint32_t kBlue = 0xFF0000;

inline int Channel(uint32_t color, int index)
{
    return int((color >> (8 * index)) & 0xFF);
}

inline ::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 16)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(Channel(actual, i) - Channel(expected, i)) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "got %06X, expected %06X", unsigned(actual),
                          unsigned(expected));
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

/// A PDF whose objects are numbered from 1 in order; object 1 is the catalog, 2 the page tree
/// root, 3 the page. `page` goes into the page dictionary, `objects` follow from object 4.
inline std::string OnePagePdf(const std::string& page, const std::vector<std::string>& objects)
{
    std::string text = "%PDF-1.4\n{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                       "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                       "{{obj 3 0}}\n<< /Type /Page /Parent 2 0 R " +
                       page + " >>\nendobj\n";
    for (size_t i = 0; i < objects.size(); ++i)
        text += "{{obj " + std::to_string(i + 4) + " 0}}\n" + objects[i] + "\nendobj\n";
    text += "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R >>\nstartxref\n{{startxref}}\n"
            "%%EOF\n";
    return TPdfTemplate::Build(text);
}

inline std::string StreamObject(const std::string& data, const std::string& extra = "")
{
    return "<< " + extra + " /Length {{streamlen}} >>\nstream\n" + data + "\nendstream";
}

/// A page with a letter media box whose content is object 4.
inline std::string ContentPdf(const std::string& content, const std::string& resources = "",
                              std::vector<std::string> more = {})
{
    std::vector<std::string> objects = {StreamObject(content)};
    objects.insert(objects.end(), more.begin(), more.end());
    return OnePagePdf("/MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " + resources + " >>",
                      objects);
}

/// A loaded document and its first page, rendered on request.
struct TRenderedPage
{
    std::unique_ptr<TPDFDocument> Document = std::make_unique<TPDFDocument>();
    TPDFRenderer Renderer;

    explicit TRenderedPage(const std::string& pdf, double dpi = 72,
                           TPDFRendererFonts* fonts = nullptr, TPDFRendererImages* images = nullptr)
        : Renderer(fonts, images)
    {
        EXPECT_TRUE(Document->LoadFromBytes(pdf));
        Renderer.Resolution = dpi;
        Renderer.PageDict = Document->PageTree().PageDictionary(1);
        Renderer.Render();
    }
    /// The pixel at page coordinates (x, y) at 72 DPI on a letter page without rotation.
    uint32_t At(double x, double y) const
    {
        return Renderer.Raster().Pixel(int32_t(x), int32_t(792 - y));
    }
};

} // namespace lumora::test
