// Renders one page of a PDF file to JPEG at 96 DPI, the thumbnail path, and exits: a process of
// its own so that page_memory.sh can read its peak resident size with /usr/bin/time.
//   render_page_once FILE PAGE

#include "LumoraDocument.h"
#include "LumoraPageTree.h"
#include "LumoraRenderPage.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_page_once FILE PAGE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lumora::TPDFDocument doc;
    if (bytes.empty() || !doc.LoadFromBytes(bytes)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    lumora::TBytes message, jpeg;
    const bool ok = lumora::RenderPage(doc.PageTree().PageDictionary(std::atoi(argv[2])),
                                       lumora::kPageImageJpeg, message, jpeg,
                                       lumora::TGDIPlusSettings{}, 75, 96);
    std::printf("%zu bytes of JPEG\n", jpeg.size());
    return ok && !jpeg.empty() ? 0 : 1;
}
