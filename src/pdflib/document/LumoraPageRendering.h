#pragma once

// The page tree renders pages through the render library, which depends on this library and
// not the other way round. The render library implements TPDFPageRenderService and registers
// one instance for the process (RegisterLumoraRenderer in LumoraRenderPage.h); programs that
// link the renderer call that once at start-up. Without a registered service, rendering fails.

#include "LumoraTypes.h"

#include <cstdint>
#include <memory>

namespace lumora {

class TPDFDictionary;

/// What a render service keeps from one page render to the next of the same document (parsed
/// fonts, decoded images, the raster). The service makes it; the library object that renders
/// owns it, hands it to every page render of its selected document and throws it away when the
/// document changes. It takes no locks: one library object, one thread.
class TPDFPageRenderCache
{
  public:
    virtual ~TPDFPageRenderCache() = default;
};

/// What RenderPage is asked for.
struct TPDFPageRenderRequest
{
    /// Image format: 0 BMP, 1 JPEG, 5 PNG; other codes write nothing.
    int32_t Format = 1;
    /// Dots per inch.
    double Resolution = 96.0;
    /// JPEG quality, 1 to 100.
    uint8_t JpegQuality = 75;
    /// Drawing settings handed to the raster target.
    uint8_t Antialias = 1;
    uint8_t UseGdiPlus = 1;
    uint8_t SmoothImages = 0;
    /// What earlier pages of the same document left (not owned); null renders from scratch.
    TPDFPageRenderCache* Cache = nullptr;
};

class TPDFPageRenderService
{
  public:
    virtual ~TPDFPageRenderService() = default;
    /// Renders `page` and appends the image file's bytes to `output` (nothing for a format it
    /// does not write). `message` gets the rendering error's text, or is emptied. A content
    /// error does not fail the call: the partial page is still written. Returns 1; errors
    /// outside interpretation are thrown.
    virtual int RenderPage(TPDFDictionary* page, const TPDFPageRenderRequest& request,
                           TBytes& message, TBytes& output) = 0;
    /// A cache for the page renders of one document; null when the service keeps nothing.
    virtual std::unique_ptr<TPDFPageRenderCache> MakeCache() { return nullptr; }
};

/// Makes `service` (not owned; it must live as long as the process) the one RenderPage uses.
void RegisterPageRenderService(TPDFPageRenderService* service);
/// The registered service, or null.
TPDFPageRenderService* PageRenderService();

} // namespace lumora
