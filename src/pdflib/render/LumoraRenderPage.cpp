#include "LumoraRenderPage.h"

#include "ImageCodecs.h"
#include "LumoraError.h"
#include "LumoraPageRendering.h"
#include "LumoraRenderer.h"
#include "LumoraRendererFonts.h"
#include "LumoraRendererImages.h"

#include <cmath>
#include <optional>
#include <utility>

namespace lumora {

namespace {

void WriteRaster(const TPDFRaster& raster, int32_t format, uint8_t quality, double resolution,
                 TBytes& output)
{
    TBytes bytes;
    bool written = true;
    switch (format) {
    case kPageImageBmp:
        bytes = raster.SaveToBmp();
        written = !bytes.empty();
        break;
    case kPageImageJpeg:
        written = platform::EncodeJpeg(raster.Bits(), raster.Width(), raster.Height(),
                                       size_t(raster.Stride()), quality, bytes);
        break;
    case kPageImagePng: {
        platform::TDecodedImage image;
        image.Width = raster.Width();
        image.Height = raster.Height();
        image.Format = platform::TImageFormat::Png;
        image.Pixels.resize(size_t(image.Width) * size_t(image.Height));
        for (int32_t y = 0; y < image.Height; ++y)
            for (int32_t x = 0; x < image.Width; ++x) {
                const uint32_t c = raster.Pixel(x, y);
                image.Pixels[size_t(y) * size_t(image.Width) + size_t(x)] =
                    0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
            }
        // Pixels per metre as the resolution is recorded: dpi x 10000 / 254 + 1.
        const int64_t dpi = int64_t(std::nearbyint(resolution));
        const uint32_t ppm = dpi > 0 && dpi < 100000000 ? uint32_t(dpi * 10000 / 254 + 1) : 1;
        written = platform::EncodePng(image, bytes, ppm);
        break;
    }
    default:
        return;
    }
    if (!written)
        throw ELumoraError("Error writing the page image");
    output += bytes;
}

class TRenderService : public TPDFPageRenderService
{
  public:
    int RenderPage(TPDFDictionary* page, const TPDFPageRenderRequest& request, TBytes& message,
                   TBytes& output) override
    {
        TGDIPlusSettings settings;
        settings.Antialias = request.Antialias;
        settings.UseGdiPlus = request.UseGdiPlus;
        settings.SmoothImages = request.SmoothImages;
        return lumora::RenderPage(page, request.Format, message, output, settings,
                                  request.JpegQuality, request.Resolution, request.Cache);
    }
    std::unique_ptr<TPDFPageRenderCache> MakeCache() override
    {
        return std::make_unique<TPDFRenderCache>();
    }
};

// Lends the cache's raster to a renderer for one page and takes it back, also on an error.
class TRasterLoan
{
  public:
    TRasterLoan(TPDFRaster& kept, TPDFRaster& used) : m_kept(kept), m_used(used)
    {
        std::swap(m_kept, m_used);
    }
    ~TRasterLoan() { std::swap(m_kept, m_used); }
    TRasterLoan(const TRasterLoan&) = delete;
    TRasterLoan& operator=(const TRasterLoan&) = delete;

  private:
    TPDFRaster& m_kept;
    TPDFRaster& m_used;
};

} // namespace

int RenderPage(TPDFDictionary* page, int32_t format, TBytes& message, TBytes& output,
               const TGDIPlusSettings& settings, uint8_t quality, double resolution,
               TPDFPageRenderCache* cache)
{
    message.clear();
    auto* kept = dynamic_cast<TPDFRenderCache*>(cache);
    // Declared first so that they outlive the renderer that refers to them.
    std::unique_ptr<TPDFRendererFonts> fonts;
    std::unique_ptr<TPDFRendererImages> images;
    if (kept) {
        kept->StartPage();
    } else {
        fonts = MakeRendererFonts();
        images = MakeRendererImages();
    }
    TPDFRenderer renderer(kept ? &kept->Fonts() : fonts.get(),
                          kept ? &kept->Images() : images.get());
    std::optional<TRasterLoan> loan;
    if (kept)
        loan.emplace(kept->Raster(), renderer.Raster());
    renderer.GdiPlusSettings = settings;
    renderer.Resolution = resolution;
    renderer.PageDict = page;
    renderer.Render();
    message = renderer.MessageText();
    WriteRaster(renderer.Raster(), format, quality, renderer.Resolution, output);
    return 1;
}

void RegisterLumoraRenderer()
{
    static TRenderService service;
    RegisterPageRenderService(&service);
}

} // namespace lumora
