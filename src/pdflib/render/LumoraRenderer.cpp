#include "LumoraRenderer.h"

#include "LumoraColorConverter.h"
#include "LumoraContentInterpreter.h"
#include "LumoraError.h"
#include "LumoraRenderLimits.h"
#include "LumoraStructure.h"

#include <cmath>
#include <exception>
#include <new>
#include <utility>

namespace lumora {

namespace {

// Ancestors a /Parent walk visits at most; page trees are shallow, cycles are not.
constexpr int kMaxInheritanceDepth = 64;

// Rounds to nearest, ties to even.
int64_t RoundEven(double v)
{
    return int64_t(std::nearbyint(v));
}

struct TPageBox
{
    double X0 = 0, Y0 = 0, X1 = 612, Y1 = 792;
};

TPageBox PageBox(TPDFDictionary* page)
{
    TPageBox box;
    TPDFObject* value = TPDFRenderer::FindInherited(page, "CropBox");
    if (!value)
        value = TPDFRenderer::FindInherited(page, "MediaBox");
    TPDFArray* array = AsKind<TPDFArray>(value);
    if (!array || array->Count() < 4)
        return box;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        TPDFNumeric* number = AsKind<TPDFNumeric>(ResolveOnce(array->Item(i)));
        if (!number)
            return box;
        v[i] = number->Value;
    }
    box.X0 = std::min(v[0], v[2]);
    box.X1 = std::max(v[0], v[2]);
    box.Y0 = std::min(v[1], v[3]);
    box.Y1 = std::max(v[1], v[3]);
    return box;
}

// /Rotate normalised to 0, 90, 180 or 270: whole quarter turns only, so 45 gives 0.
int PageRotation(TPDFDictionary* page)
{
    TPDFNumeric* number = AsKind<TPDFNumeric>(TPDFRenderer::FindInherited(page, "Rotate"));
    if (!number)
        return 0;
    const int64_t value = number->AsInteger();
    int r = int((value / 90) % 4) * 90;
    if (r < 0)
        r += 360;
    return r;
}

// Pixels for a length of `points`: rounded, plus one when rounding cut part of the page off.
int32_t PixelCount(double points, double resolution)
{
    const double exact = points * resolution;
    int64_t count = RoundEven(exact / 72.0);
    if (double(count) * 72.0 < exact)
        ++count;
    if (count < 1)
        count = 1;
    if (count > kMaxRasterDimension)
        count = kMaxRasterDimension;
    return int32_t(count);
}

TPDFMatrix Step(double a, double b, double c, double d, double e, double f)
{
    return TPDFMatrix{a, b, c, d, e, f};
}

} // namespace

TPDFRenderer::TPDFRenderer(TPDFRendererFonts* fonts, TPDFRendererImages* images)
    : m_fonts(fonts), m_images(images)
{
    GdiPlusSettings.LibraryFileName = u"gdiplus.dll";
}

TPDFRenderer::~TPDFRenderer() = default;

TPDFObject* TPDFRenderer::ResolveObject(TPDFObject* object)
{
    return ResolveOnce(object);
}

TPDFObject* TPDFRenderer::FindInherited(TPDFDictionary* dictionary, std::string_view key)
{
    for (int depth = 0; dictionary && depth < kMaxInheritanceDepth; ++depth) {
        if (TPDFObject* value = dictionary->GetValue(key, true))
            return value;
        dictionary = AsKind<TPDFDictionary>(dictionary->GetValue("Parent", true));
    }
    return nullptr;
}

void TPDFRenderer::Render()
{
    if (Resolution == 0)
        Resolution = 1.0;
    if (!std::isfinite(Resolution) || Resolution < 0)
        Resolution = 72.0;
    m_messageText.clear();
    const TPageBox box = PageBox(PageDict);
    double w = box.X1 - box.X0;
    double h = box.Y1 - box.Y0;
    if (w == 0)
        w = 1.0;
    if (h == 0)
        h = 1.0;
    const int r = PageRotation(PageDict);
    if (r == 90 || r == 270)
        std::swap(w, h);

    m_pixelWidth = PixelCount(w, Resolution);
    m_pixelHeight = PixelCount(h, Resolution);
    // Keep the raster within the pixel budget by shrinking the resolution with it.
    while (uint64_t(m_pixelWidth) * uint64_t(m_pixelHeight) > kMaxRasterPixels) {
        Resolution /= 2;
        m_pixelWidth = PixelCount(w, Resolution);
        m_pixelHeight = PixelCount(h, Resolution);
    }
    m_raster.SetSize(m_pixelWidth, m_pixelHeight, 0xFFFFFF);

    // Each step applies to points before the earlier ones: Ctm := step x Ctm.
    const double s = Resolution / 72.0;
    // The page's top edge lies on the raster's top edge, as its left edge lies on the left one;
    // a pixel added by rounding the size up stays below and to the right of the page, so marks
    // keep the places that other rasterizers give them.
    m_ctm = Step(s, 0, 0, -s, 0, h * s);
    TPDFMatrix rotation;
    if (r == 90)
        rotation = Step(0, -1, 1, 0, 0, h);
    else if (r == 180)
        rotation = Step(-1, 0, 0, -1, w, h);
    else if (r == 270)
        rotation = Step(0, 1, -1, 0, w, 0);
    m_ctm = TPDFMatrix::Multiply(rotation, m_ctm);
    m_ctm = TPDFMatrix::Multiply(Step(1, 0, 0, 1, -box.X0, -box.Y0), m_ctm);

    TPDFPicasso canvas;
    if (GdiPlusSettings.UseGdiPlus)
        canvas.AttachCanvas(m_raster, GdiPlusSettings);
    else
        canvas.AttachGdiCanvas(m_raster);
    m_baseCtm = m_ctm;
    if (PageDict)
        Interpret(canvas, PageDict, {}, nullptr);
    canvas.Flush();
}

namespace {

TBytes ContentOf(TPDFObject* object, std::string_view content, TPDFIndRef* reference)
{
    if (!content.empty())
        return TBytes(content);
    if (TPDFStream* stream = AsKind<TPDFStream>(object))
        return reference ? stream->GetDecodedData() : TBytes();
    TPDFDictionary* page = AsKind<TPDFDictionary>(object);
    if (!page)
        return {};
    TPDFObject* contents = page->GetValue("Contents", true);
    if (TPDFStream* stream = AsKind<TPDFStream>(contents))
        return stream->GetDecodedData();
    TBytes joined;
    if (TPDFArray* array = AsKind<TPDFArray>(contents)) {
        // Joined with nothing between the parts: a token cut at a boundary joins up again.
        for (int i = 0; i < array->Count(); ++i)
            if (TPDFStream* part = AsKind<TPDFStream>(ResolveOnce(array->Item(i))))
                joined += part->GetDecodedData();
    }
    return joined;
}

TPDFDictionary* ResourcesOf(TPDFObject* object, bool haveContent, TPDFDictionary* fallback)
{
    if (TPDFStream* stream = AsKind<TPDFStream>(object)) {
        TPDFDictionary* dict = stream->Dictionary();
        if (auto* own = AsKind<TPDFDictionary>(TPDFRenderer::FindInherited(dict, "Resources")))
            return own;
        const TBytes type = dict->GetTypeName();
        return type.empty() || type == "XObject" ? fallback : nullptr;
    }
    TPDFDictionary* dict = AsKind<TPDFDictionary>(object);
    if (!dict)
        return nullptr;
    if (haveContent) {
        auto* own = AsKind<TPDFDictionary>(dict->GetValue("Resources", true));
        return own ? own : fallback;
    }
    return AsKind<TPDFDictionary>(TPDFRenderer::FindInherited(dict, "Resources"));
}

} // namespace

void TPDFRenderer::Interpret(TPDFPicasso& canvas, TPDFObject* object, std::string_view content,
                             TPDFIndRef* reference)
{
    m_messageText.clear();
    if (!object)
        return;
    if (m_nesting >= kMaxContentNesting) {
        InheritState = false;
        return;
    }
    TPDFDictionary* resources = ResourcesOf(object, !content.empty(), FallbackResources);
    TPDFStructure* structure = object->Owner();

    TPDFGraphicsState initial;
    if (InheritState) {
        InheritState = false;
        initial = InheritedState;
    }
    initial.TextMatrix = TPDFMatrix{};
    initial.LineMatrix = TPDFMatrix{};
    initial.Ctm = m_ctm;

    size_t position = 0;
    ++m_nesting;
    try {
        const TBytes text = ContentOf(object, content, reference);
        TPDFContentInterpreter interpreter(*this, canvas, resources, structure, text, initial);
        try {
            interpreter.Run();
        } catch (...) {
            position = interpreter.Position();
            throw;
        }
    } catch (const std::bad_alloc&) {
        m_messageText =
            "Rendering exception: Out of memory\r\nToken position " + std::to_string(position + 1);
    } catch (const std::exception& e) {
        m_messageText = "Rendering exception: " + std::string(e.what()) + "\r\nToken position " +
                        std::to_string(position + 1);
    }
    --m_nesting;

    TPDFDictionary* page = AsKind<TPDFDictionary>(object);
    if (m_messageText.empty() && page && content.empty())
        DrawAnnotations(*this, canvas, page, resources);
}

} // namespace lumora
