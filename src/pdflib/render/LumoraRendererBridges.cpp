// The font and image adapters of a page render: the font collection (rendering on) answers the
// renderer's font questions, and image decoders, cached per object for the render, draw images.

#include "LumoraFontCollection.h"
#include "LumoraImageDecoder.h"
#include "LumoraPicasso.h"
#include "LumoraRenderLimits.h"
#include "LumoraRenderPage.h"
#include "LumoraRendererFonts.h"
#include "LumoraRendererImages.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace lumora {

namespace {

class TFontCollectionBridge : public TPDFRendererFonts
{
  public:
    TFontCollectionBridge() { m_fonts.Rendering = true; }

    bool SelectFont(TPDFIndRef* reference) override { return m_fonts.SelectFont(reference); }
    bool SelectFontDictionary(TPDFDictionary* dictionary) override
    {
        return m_fonts.SelectFontDictionary(dictionary);
    }
    int32_t CurrentId() const override { return Current() ? Current()->Id : 0; }
    void SelectFontById(int32_t id) override { m_fonts.SelectFontById(id); }
    bool HasCurrent() const override { return Current() != nullptr; }
    bool IsComposite() const override { return Current() && Current()->Composite; }
    bool IsType3() const override { return Current() && Current()->IsType3(); }
    std::vector<uint32_t> DecodeCodes(const TBytes& bytes) override
    {
        const std::vector<uint16_t> codes = m_fonts.DecodeCids(bytes);
        return std::vector<uint32_t>(codes.begin(), codes.end());
    }
    uint32_t CidToGid(uint32_t cid) const override
    {
        return Current() ? Current()->CidToGid(cid) : cid;
    }
    double CidWidth(uint32_t cid) const override
    {
        return Current() ? Current()->CidWidth(cid) : 1000;
    }
    TBytes GlyphName(uint8_t code) const override
    {
        return Current() ? Current()->GlyphNames[code] : TBytes();
    }
    double Width(uint8_t code) const override { return Current() ? Current()->Widths[code] : 0; }
    TPDFFontRasterizer* Rasterizer() override
    {
        return Current() ? Current()->Rasterizer.get() : nullptr;
    }
    TPDFMatrix Type3FontMatrix() const override
    {
        // The identity until a well-formed /FontMatrix of six items says otherwise; each item
        // that is a finite number replaces the matching identity entry.
        double v[6] = {1, 0, 0, 1, 0, 0};
        TPDFDictionary* font = Type3FontDictionary();
        TPDFArray* array = font ? font->GetArray("FontMatrix") : nullptr;
        if (array && array->Count() == 6)
            for (int i = 0; i < 6; ++i)
                if (auto* n = AsKind<TPDFNumeric>(ResolveOnce(array->Item(i)));
                    n && std::isfinite(n->Value))
                    v[i] = n->Value;
        return TPDFMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    TPDFDictionary* Type3FontDictionary() const override
    {
        return Current() && Current()->IsType3() ? Current()->FontDictionary : nullptr;
    }
    TBytes Type3GlyphProcedure(const TBytes& glyphName) override
    {
        TPDFDictionary* font = Type3FontDictionary();
        TPDFDictionary* procs = font ? font->GetDictionary("CharProcs") : nullptr;
        auto* stream = procs ? AsKind<TPDFStream>(procs->GetValue(glyphName, true)) : nullptr;
        if (!stream)
            return {};
        // Glyph procedures run once per shown glyph: decode each once (per document, when the
        // bridge is kept from page to page).
        auto [it, added] = m_procedures.try_emplace(stream);
        if (added) {
            it->second = stream->GetDecodedData();
            m_procedureBytes += it->second.size();
        }
        return it->second;
    }

    // A kept bridge before its next page: nothing selected; what outgrew its bound goes.
    void StartPage()
    {
        m_fonts.StartPage(kMaxKeptFonts);
        // The fonts' glyph masks go together when they have grown past their bound.
        if (GlyphMaskBytes() > kMaxKeptGlyphMaskBytes)
            for (size_t i = 0; i < m_fonts.Count(); ++i)
                if (TPDFFontRasterizer* rasterizer = m_fonts.Record(i).Rasterizer.get())
                    rasterizer->GlyphMasks.reset();
        if (m_procedureBytes > kMaxKeptGlyphProcedureBytes) {
            m_procedures.clear();
            m_procedureBytes = 0;
        }
    }
    size_t FontCount() const { return m_fonts.Count(); }
    uint64_t GlyphMaskBytes() const
    {
        uint64_t bytes = 0;
        for (size_t i = 0; i < m_fonts.Count(); ++i)
            if (const TPDFFontRasterizer* rasterizer = m_fonts.Record(i).Rasterizer.get())
                if (rasterizer->GlyphMasks)
                    bytes += lumora::GlyphMaskBytes(*rasterizer->GlyphMasks);
        return bytes;
    }
    uint64_t ProcedureBytes() const { return m_procedureBytes; }

  private:
    const TPDFFontCollectionData* Current() const { return m_fonts.Current(); }

    TPDFFontCollection m_fonts;
    std::map<const TPDFStream*, TBytes> m_procedures;
    uint64_t m_procedureBytes = 0;
};

bool IsDeviceSpaceText(const TBytes& text)
{
    return text.empty() || text[0] != '/' || text == "/DeviceGray" || text == "/DeviceRGB" ||
           text == "/DeviceCMYK";
}

class TImageDecoderBridge : public TPDFRendererImages
{
  public:
    void DrawXObject(TPDFPicasso& target, TPDFStream* stream, TPDFIndRef* reference,
                     const TPDFImagePlacement& placement,
                     TPDFSimpleColorManager& colorManager) override
    {
        TPDFImageDecoder* decoder = nullptr;
        TCachedImage* entry = nullptr;
        std::unique_ptr<TPDFImageDecoder> uncached;
        const std::pair<int32_t, int32_t> key =
            reference ? std::make_pair(reference->RefNumber, reference->RefGeneration)
                      : std::make_pair(-1, -1);
        const double targetWidth = EdgeLength(placement.Ctm, 1, 1);
        const double targetHeight = EdgeLength(placement.Ctm, 0, 0);
        if (reference) {
            if (auto it = m_cache.find(key); it != m_cache.end()) {
                TCachedImage& cached = it->second;
                // Within a page the first decoding serves every later use. One from an earlier
                // page serves when this page's first use asks for the size it was decoded at
                // (the size picks the decoding scale), so the pixels are those of a fresh
                // decoding; otherwise the image is decoded again for this page.
                if (cached.Page == m_page ||
                    (cached.TargetWidth == targetWidth && cached.TargetHeight == targetHeight)) {
                    cached.Page = m_page;
                    entry = &cached;
                    decoder = cached.Decoder.get();
                    decoder->SetColorManager(&colorManager);
                } else {
                    m_cacheBytes -= std::min(m_cacheBytes, cached.Bytes);
                    m_cache.erase(it);
                }
            }
        }
        if (!decoder) {
            auto made = std::make_unique<TPDFImageDecoder>();
            made->SetColorManager(&colorManager);
            made->SetDisplayScale(placement.DisplayScaleX, placement.DisplayScaleY);
            made->SetTargetPixels(targetWidth, targetHeight);
            made->DecodeXObject(stream);
            decoder = made.get();
            if (reference) {
                // The cache starts afresh rather than grow past its budget.
                if (m_cacheBytes > kMaxImageCacheBytes) {
                    m_cache.clear();
                    m_cacheBytes = 0;
                }
                TCachedImage cached;
                cached.Bytes = made->DecodedSize();
                cached.TargetWidth = targetWidth;
                cached.TargetHeight = targetHeight;
                cached.Page = m_page;
                cached.Decoder = std::move(made);
                m_cacheBytes += cached.Bytes;
                entry = &m_cache.insert_or_assign(key, std::move(cached)).first->second;
            } else {
                uncached = std::move(made);
            }
        }
        decoder->DrawImage(target, placement.Ctm, placement.FillColor);
        // The first draw prepares what is painted; the count includes it.
        if (entry) {
            const uint64_t bytes = decoder->DecodedSize();
            m_cacheBytes = m_cacheBytes - std::min(m_cacheBytes, entry->Bytes) + bytes;
            entry->Bytes = bytes;
        }
    }

    // A kept bridge before its next page: the images stay unless they outgrew their bound.
    void StartPage()
    {
        ++m_page;
        if (m_cacheBytes > kMaxKeptImageBytes) {
            m_cache.clear();
            m_cacheBytes = 0;
        }
    }
    size_t ImageCount() const { return m_cache.size(); }
    uint64_t ImageBytes() const { return m_cacheBytes; }

    bool DrawInline(TPDFPicasso& target, std::string_view content, size_t& position,
                    TPDFDictionary* resources, TPDFStructure* structure,
                    const TPDFImagePlacement& placement, bool draw,
                    TPDFSimpleColorManager& colorManager) override
    {
        TPDFInlineImage record;
        size_t pos = position;
        if (!ScanInlineImage(content, pos, record, {}, resources))
            return false;
        position = pos;
        if (!draw)
            return true;
        if (!IsDeviceSpaceText(record.ColorSpaceText) && resources) {
            if (TPDFDictionary* spaces = resources->GetDictionary("ColorSpace"))
                record.ColorSpaceObject =
                    spaces->GetValue(std::string_view(record.ColorSpaceText).substr(1), true);
        }
        TPDFImageDecoder decoder;
        decoder.SetColorManager(&colorManager);
        decoder.SetDisplayScale(placement.DisplayScaleX, placement.DisplayScaleY);
        decoder.SetTargetPixels(EdgeLength(placement.Ctm, 1, 1), EdgeLength(placement.Ctm, 0, 0));
        decoder.DecodeInline(record, structure);
        decoder.DrawImage(target, placement.Ctm, placement.FillColor);
        return true;
    }

  private:
    // Device length of the unit square's edge from (0, 1) to (x, y).
    static double EdgeLength(const TPDFMatrix& m, double x, double y)
    {
        double x0 = 0, y0 = 1;
        m.Transform(x0, y0);
        m.Transform(x, y);
        const double length = std::hypot(x - x0, y - y0);
        return std::isfinite(length) ? length : 0;
    }

    struct TCachedImage
    {
        std::unique_ptr<TPDFImageDecoder> Decoder;
        // Its DecodedSize when it was stored, and the device size it was decoded for.
        uint64_t Bytes = 0;
        double TargetWidth = 0;
        double TargetHeight = 0;
        // The page that used it last (StartPage counts pages).
        uint64_t Page = 0;
    };

    std::map<std::pair<int32_t, int32_t>, TCachedImage> m_cache;
    uint64_t m_cacheBytes = 0;
    uint64_t m_page = 0;
};

} // namespace

TPDFRenderCache::TPDFRenderCache()
    : m_fonts(std::make_unique<TFontCollectionBridge>()),
      m_images(std::make_unique<TImageDecoderBridge>())
{
}

TPDFRenderCache::~TPDFRenderCache() = default;

void TPDFRenderCache::StartPage()
{
    static_cast<TFontCollectionBridge&>(*m_fonts).StartPage();
    static_cast<TImageDecoderBridge&>(*m_images).StartPage();
}

size_t TPDFRenderCache::FontCount() const
{
    return static_cast<const TFontCollectionBridge&>(*m_fonts).FontCount();
}

uint64_t TPDFRenderCache::GlyphMaskBytes() const
{
    return static_cast<const TFontCollectionBridge&>(*m_fonts).GlyphMaskBytes();
}

uint64_t TPDFRenderCache::GlyphProcedureBytes() const
{
    return static_cast<const TFontCollectionBridge&>(*m_fonts).ProcedureBytes();
}

size_t TPDFRenderCache::ImageCount() const
{
    return static_cast<const TImageDecoderBridge&>(*m_images).ImageCount();
}

uint64_t TPDFRenderCache::ImageBytes() const
{
    return static_cast<const TImageDecoderBridge&>(*m_images).ImageBytes();
}

std::unique_ptr<TPDFRendererFonts> MakeRendererFonts()
{
    return std::make_unique<TFontCollectionBridge>();
}

std::unique_ptr<TPDFRendererImages> MakeRendererImages()
{
    return std::make_unique<TImageDecoderBridge>();
}

} // namespace lumora
