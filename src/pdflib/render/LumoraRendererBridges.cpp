// The font and image adapters of a page render.
// FIXME: the font collection and image decoder are wired in as they land; until then text and
// images are skipped (text still advances by nothing: no font is ever current).

#include "LumoraRenderPage.h"
#include "LumoraRendererFonts.h"
#include "LumoraRendererImages.h"

namespace lumora {

std::unique_ptr<TPDFRendererFonts> MakeRendererFonts()
{
    return nullptr;
}

std::unique_ptr<TPDFRendererImages> MakeRendererImages()
{
    return nullptr;
}

} // namespace lumora
