// Shading and pattern dictionaries with their data: the input's first byte picks how the object
// is used (sh, shading pattern fill and stroke, tiling pattern, soft mask group), the text up to
// the first newline becomes entries of its dictionary, and the rest is its stream data (mesh
// data, a function-based shading's stream, a pattern cell's or mask group's content). A one-page
// document around it is rendered at a low resolution.

#include "LumoraDocument.h"
#include "LumoraPageTree.h"
#include "LumoraRenderer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxInput = size_t(1) << 16;

std::string BuildPdf(const std::vector<std::string>& objects)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string Stream(const std::string& entries, const std::string& data)
{
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > kMaxInput)
        return 0;
    const int mode = data[0] % 5;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t newline = rest.find('\n');
    const std::string entries = rest.substr(0, newline);
    const std::string body =
        newline == std::string::npos ? std::string() : rest.substr(newline + 1);

    // Object 5 is the fuzzed object; 6 a plain axial shading that patterns may refer to.
    std::string content;
    std::string resources;
    std::string object;
    switch (mode) {
    case 0:
        content = "0 0 100 100 re W n /Sh sh";
        resources = "/Shading << /Sh 5 0 R >>";
        object = Stream(entries, body);
        break;
    case 1:
        content = "/Pattern cs /P scn /Pattern CS /P SCN 4 w 10 10 80 80 re B";
        resources = "/Pattern << /P 5 0 R >>";
        object = "<< /PatternType 2 /Shading 7 0 R " + entries + " >>";
        break;
    case 2:
        content = "/CS0 cs 0.2 0.5 0.9 /P scn 0 0 100 100 re f /P2 scn 20 20 50 50 re f";
        resources = "/Pattern << /P 5 0 R /P2 7 0 R >> /ColorSpace << /CS0 [/Pattern "
                    "/DeviceRGB] >>";
        object = Stream("/PatternType 1 " + entries, body);
        break;
    case 3:
        content = "/M gs 1 0 0 rg 0 0 100 100 re f /F Do";
        resources = "/ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R " + entries +
                    " >> /BM /Multiply /ca 0.7 >> >> /XObject << /F 5 0 R >>";
        object = Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S "
                        "/Transparency >> /Resources << /Shading << /Sh 6 0 R >> >>",
                        body);
        break;
    default:
        content = "/Sh sh";
        resources = "/Shading << /Sh 7 0 R >>";
        object = "<< " + entries + " >>";
        break;
    }
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << " +
            resources + " >> >>",
        Stream("", content),
        object,
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << "
        "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true false] >>",
        mode == 2 ? Stream("/PatternType 1 /PaintType 1 /BBox [0 0 7 7] /XStep 5 /YStep 9 "
                           "/Resources << /Pattern << /P 5 0 R >> >>",
                           "/Pattern cs /P scn 0 0 7 7 re f")
                  : Stream(entries, body),
    };
    lumora::TPDFDocument doc;
    if (!doc.LoadFromBytes(BuildPdf(objects)))
        return 0;
    lumora::TPDFRenderer renderer(nullptr, nullptr);
    renderer.Resolution = 72;
    renderer.PageDict = doc.PageTree().PageDictionary(1);
    if (renderer.PageDict)
        renderer.Render();
    return 0;
}
