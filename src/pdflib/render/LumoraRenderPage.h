#pragma once

// Rendering a page into the bytes of an image file: BMP (24 bits), JPEG (baseline JFIF) or PNG
// (with the resolution in its pHYs chunk). This is what the facade's RenderPageToFile runs,
// through the service RegisterLumoraRenderer installs.

#include "LumoraPageRendering.h"
#include "LumoraPicasso.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <memory>

namespace lumora {

class TPDFDictionary;
class TPDFRendererFonts;
class TPDFRendererImages;

/// Image file formats of RenderPage.
inline constexpr int32_t kPageImageBmp = 0;
inline constexpr int32_t kPageImageJpeg = 1;
inline constexpr int32_t kPageImagePng = 5;

/// Bounds of what a render cache keeps from one page to the next (checked as each page starts;
/// one page may go past them while it renders, as an uncached render would):
/// fonts loaded through references (their parsed programs, CMaps, widths and glyph shapes);
inline constexpr size_t kMaxKeptFonts = 128;
/// bytes of the kept fonts' glyph masks (each font also bounds its own, see TPDFGlyphMasks);
inline constexpr uint64_t kMaxKeptGlyphMaskBytes = uint64_t(16) << 20;
/// bytes of decoded Type 3 glyph procedures;
inline constexpr uint64_t kMaxKeptGlyphProcedureBytes = uint64_t(8) << 20;
/// bytes of decoded images (samples, masks and what is drawn).
inline constexpr uint64_t kMaxKeptImageBytes = uint64_t(32) << 20;

/// What page renders of one document keep for the next page on the same thread: the fonts
/// loaded through references (with their glyph shapes and masks), the decoded Type 3 glyph
/// procedures,
/// the images decoded from XObjects named by reference, and the raster's memory. Each kind is
/// dropped whole when it has grown past its bound above as a page starts. Not thread safe: one
/// cache serves one thread (its library object). It refers to the document's objects, so it
/// must not outlive the document, nor serve after the document freed parsed objects (the
/// library object sees to both through ObjectsStamp).
class TPDFRenderCache : public TPDFPageRenderCache
{
  public:
    TPDFRenderCache();
    ~TPDFRenderCache() override;

    /// Readies the cache for the next page (no font selected, bounds applied).
    void StartPage();
    TPDFRendererFonts& Fonts() { return *m_fonts; }
    TPDFRendererImages& Images() { return *m_images; }
    /// The raster a page render draws into; its memory is reused by the next one.
    TPDFRaster& Raster() { return m_raster; }

    /// What is held now: fonts, images, and the images' decoded bytes.
    size_t FontCount() const;
    size_t ImageCount() const;
    uint64_t ImageBytes() const;
    /// Bytes of glyph procedures and of the fonts' glyph masks held.
    uint64_t GlyphProcedureBytes() const;
    uint64_t GlyphMaskBytes() const;

  private:
    std::unique_ptr<TPDFRendererFonts> m_fonts;
    std::unique_ptr<TPDFRendererImages> m_images;
    TPDFRaster m_raster;
};

/// Renders `page` at `resolution` DPI and appends the image file to `output`: BMP for format 0,
/// JPEG at `quality` for 1, PNG for 5; other formats append nothing. `message` gets the
/// renderer's error text (empty when the content ran cleanly); the partial page is written
/// anyway. Returns 1. Errors outside interpretation (writing) are thrown. With `cache` (a
/// TPDFRenderCache made for the page's document), fonts, images and the raster of earlier pages
/// serve again and this page's are kept; the pixels are the same as without.
int RenderPage(TPDFDictionary* page, int32_t format, TBytes& message, TBytes& output,
               const TGDIPlusSettings& settings, uint8_t quality, double resolution,
               TPDFPageRenderCache* cache = nullptr);

/// The font and image adapters of one page render (the font collection with rendering on, and
/// the image decoders with their cache). Null when the library was built without them.
std::unique_ptr<TPDFRendererFonts> MakeRendererFonts();
std::unique_ptr<TPDFRendererImages> MakeRendererImages();

/// Registers the renderer as the document library's page render service (idempotent, thread
/// safe). Programs that render pages call it once at start-up.
void RegisterLumoraRenderer();

} // namespace lumora
