#include "LumoraTrueTypeRasterizer.h"

#include "LumoraFontLimits.h"
#include "LumoraGlyphList.h"
#include "LumoraLatinCharset.h"
#include "LumoraTTFVector.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace lumora {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The whole of `text` as a decimal integer, or 0 when it is not one.
int64_t DecimalOrZero(std::string_view text)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

// The Unicode value a glyph name stands for: the Adobe Glyph List, or the "uniXXXX" and
// "uXXXX" to "uXXXXXX" names of the glyph-list naming conventions that producers write in
// /Differences.
uint32_t UnicodeOfName(std::string_view name)
{
    if (const char16_t listed = GlyphListLookup(name))
        return listed;
    auto hex = [](std::string_view digits) -> uint32_t {
        uint32_t value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
    };
    if (name.size() == 7 && StartsWith(name, "uni"))
        return hex(name.substr(3));
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u')
        return hex(name.substr(1));
    return 0;
}

// The cmap subtable for Unicode lookups: (3,1); without one, (3,10) or a Unicode-platform one.
int32_t UnicodeEncoding(const TPDFTrueTypeParser& parser)
{
    for (const auto& [platform, encoding] :
         {std::pair<uint16_t, uint16_t>{3, 1}, {3, 10}, {0, 4}, {0, 3}, {0, 1}, {0, 0}}) {
        const int32_t index = parser.FindEncoding(platform, encoding);
        if (index >= 0)
            return index;
    }
    return -1;
}

// The glyph of the first entry whose code is `code`, or 0.
int32_t GlyphOfCode(const TPDFTTEncodingRecord& record, uint32_t code)
{
    for (size_t k = 0; k < record.Codes.size(); ++k)
        if (record.Codes[k] == code)
            return record.Glyphs[k];
    return 0;
}

// The glyph of the last entry whose code's low byte is `low`, or 0 when there is none.
int32_t GlyphOfLowByte(const TPDFTTEncodingRecord& record, int64_t low)
{
    int32_t glyph = 0;
    for (size_t k = 0; k < record.Codes.size(); ++k)
        if ((record.Codes[k] & 0xFF) == low)
            glyph = record.Glyphs[k];
    return glyph;
}

// The cached shape of the glyph, built on first use (`glyphIndex` is asked only then). A shape
// the full cache cannot keep is built into `scratch` and used once.
template <typename TGlyphIndex>
const TPDFGenericShape& ShapeFor(const TPDFTrueTypeParser& parser, TTrueTypeShapeCache& cache,
                                 const TBytes& glyphName, TGlyphIndex glyphIndex,
                                 TPDFGenericShape& scratch)
{
    if (const TPDFGenericShape* cached = cache.Find(glyphName))
        return *cached;
    // The outline is already in thousandths of the em.
    scratch = OutlineToShape(BuildTrueTypeGlyphOutline(parser, glyphIndex()), 1.0);
    if (const TPDFGenericShape* kept = cache.Store(glyphName, std::move(scratch)))
        return *kept;
    scratch = OutlineToShape(BuildTrueTypeGlyphOutline(parser, glyphIndex()), 1.0);
    return scratch;
}

bool UsableTrueType(const TPDFTrueTypeParser& parser)
{
    return parser.GlyphCount() > 0 && parser.CFFOffset() == 0;
}

} // namespace

// --- TTrueTypeShapeCache ---

const TPDFGenericShape* TTrueTypeShapeCache::Find(const TBytes& glyphName) const
{
    const auto found = m_shapes.find(glyphName);
    return found == m_shapes.end() ? nullptr : &found->second;
}

const TPDFGenericShape* TTrueTypeShapeCache::Store(const TBytes& glyphName, TPDFGenericShape shape)
{
    const size_t records = static_cast<size_t>(shape.Count());
    if (m_records + records > kMaxGlyphCacheRecords)
        return nullptr;
    m_records += records;
    return &m_shapes.insert_or_assign(glyphName, std::move(shape)).first->second;
}

// --- TPDFTrueTypeRasterizer2 ---

bool TPDFTrueTypeRasterizer2::LoadFromBytes(TBytes data, uint32_t faceIndex)
{
    m_cache = TTrueTypeShapeCache();
    m_parser.LoadFromBytes(std::move(data), faceIndex);
    m_cff = !m_parser.Data().empty() && m_parser.CFFOffset() > 0;
    return UsableTrueType(m_parser);
}

bool TPDFTrueTypeRasterizer2::LoadSystemFontData(TBytes data, uint32_t faceIndex)
{
    return LoadFromBytes(std::move(data), faceIndex);
}

void TPDFTrueTypeRasterizer2::WidthsForNames(const std::array<TBytes, 256>& names,
                                             std::array<double, 256>& widths) const
{
    for (size_t code = 0; code < names.size(); ++code) {
        const int32_t glyph = m_parser.GlyphIndexByName(names[code]);
        if (glyph >= 0)
            widths[code] = m_parser.AdvanceWidth(glyph);
    }
}

int32_t TPDFTrueTypeRasterizer2::GlyphIndexForName(const TBytes& glyphName) const
{
    const std::string_view name = glyphName;
    // "GID:" names (composite fonts) are glyph indexes already.
    const bool isGid = StartsWith(name, "GID:");
    int64_t glyph = isGid ? DecimalOrZero(name.substr(4)) : 0;

    // Symbolic fonts: names are "CID:" + code; the code is matched by its low byte, since
    // symbol fonts map it at 0xF000 + code in (3,0) (OpenType "cmap", Windows symbol encoding).
    if (m_symbolic && StartsWith(name, "CID:")) {
        const int64_t code = DecimalOrZero(name.substr(4));
        const int32_t symbol = m_parser.FindEncoding(3, 0);
        if (symbol >= 0) {
            if (const int32_t found = GlyphOfLowByte(m_parser.GetEncoding(symbol), code))
                glyph = found;
        }
        for (const auto& [platform, encoding] :
             {std::pair<uint16_t, uint16_t>{1, 0}, std::pair<uint16_t, uint16_t>{3, 1}}) {
            const int32_t index = m_parser.FindEncoding(platform, encoding);
            if (glyph == 0 && index >= 0)
                glyph = GlyphOfLowByte(m_parser.GetEncoding(index), code);
        }
    }
    if (glyph == 0) {
        const int32_t unicode = UnicodeEncoding(m_parser);
        if (unicode >= 0)
            glyph = GlyphOfCode(m_parser.GetEncoding(unicode), UnicodeOfName(name));
    }
    if (glyph == 0) {
        const int32_t mac = m_parser.FindEncoding(1, 0);
        const TPDFTTEncodingRecord& record = m_parser.GetEncoding(mac);
        if (mac >= 0 && record.Codes.size() == 256) {
            const TLatinGlyph* latin = LatinCharsetLookup(name);
            const int code = latin ? latin->Code(TLatinEncoding::MacRoman) : 0;
            glyph = GlyphOfCode(record, code < 0 ? 0 : static_cast<uint32_t>(code));
        }
    }
    if (glyph == 0 && m_parser.GlyphNameCount() > 0)
        glyph = std::max<int32_t>(0, m_parser.GlyphIndexByName(name));
    return glyph < 0 || glyph > INT32_MAX ? -1 : static_cast<int32_t>(glyph);
}

bool TPDFTrueTypeRasterizer2::DrawGlyph(TPDFGenericCanvas& target, const TPDFMatrix& matrix,
                                        const TBytes& glyphName, double rise, double x)
{
    if (!CanDraw())
        return false;
    TPDFGenericShape scratch;
    const TPDFGenericShape& shape = ShapeFor(
        m_parser, m_cache, glyphName, [&] { return GlyphIndexForName(glyphName); }, scratch);
    AppendGlyphShape(target, shape, matrix, 1.0, rise, x);
    return true;
}

// --- TPDFSimpleTrueTypeRasterizer ---

bool TPDFSimpleTrueTypeRasterizer::LoadSystemFontData(TBytes data, uint32_t faceIndex)
{
    m_cache = TTrueTypeShapeCache();
    m_parser.LoadFromBytes(std::move(data), faceIndex);
    return UsableTrueType(m_parser);
}

int32_t TPDFSimpleTrueTypeRasterizer::GlyphIndexForName(const TBytes& glyphName) const
{
    const std::string_view name = glyphName;
    if (!StartsWith(name, "CID:") && !StartsWith(name, "GID:"))
        return 0;
    const int64_t code = DecimalOrZero(name.substr(4));
    const int32_t unicode = UnicodeEncoding(m_parser);
    if (code <= 0 || code > 0x10FFFF || unicode < 0)
        return 0;
    return GlyphOfCode(m_parser.GetEncoding(unicode), static_cast<uint32_t>(code));
}

bool TPDFSimpleTrueTypeRasterizer::DrawGlyph(TPDFGenericCanvas& target, const TPDFMatrix& matrix,
                                             const TBytes& glyphName, double rise, double x)
{
    const std::string_view name = glyphName;
    const int64_t code =
        StartsWith(name, "CID:") || StartsWith(name, "GID:") ? DecimalOrZero(name.substr(4)) : 0;
    if (!CanDraw() || code <= 0)
        return false;
    TPDFGenericShape scratch;
    const TPDFGenericShape& shape = ShapeFor(
        m_parser, m_cache, glyphName, [&] { return GlyphIndexForName(glyphName); }, scratch);
    AppendGlyphShape(target, shape, matrix, 1.0, rise, x);
    return true;
}

} // namespace lumora
