#pragma once

// Rendering a page into the bytes of an image file: BMP (24 bits), JPEG (baseline JFIF) or PNG
// (with the resolution in its pHYs chunk). This is what the facade's RenderPageToFile runs,
// through the service RegisterLumoraRenderer installs.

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

/// Renders `page` at `resolution` DPI and appends the image file to `output`: BMP for format 0,
/// JPEG at `quality` for 1, PNG for 5; other formats append nothing. `message` gets the
/// renderer's error text (empty when the content ran cleanly); the partial page is written
/// anyway. Returns 1. Errors outside interpretation (writing) are thrown.
int RenderPage(TPDFDictionary* page, int32_t format, TBytes& message, TBytes& output,
               const TGDIPlusSettings& settings, uint8_t quality, double resolution);

/// The font and image adapters of one page render (the font collection with rendering on, and
/// the image decoders with their cache). Null when the library was built without them.
std::unique_ptr<TPDFRendererFonts> MakeRendererFonts();
std::unique_ptr<TPDFRendererImages> MakeRendererImages();

/// Registers the renderer as the document library's page render service (idempotent, thread
/// safe). Programs that render pages call it once at start-up.
void RegisterLumoraRenderer();

} // namespace lumora
