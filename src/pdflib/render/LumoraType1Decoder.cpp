#include "LumoraType1Decoder.h"

#include "LumoraCFF.h"
#include "LumoraFontLimits.h"
#include "LumoraType1.h"

#include <span>

namespace lumora {

namespace {

std::span<const uint8_t> Bytes(const TBytes& data)
{
    return {reinterpret_cast<const uint8_t*>(data.data()), data.size()};
}

bool StartsWith(const TBytes& data, std::string_view prefix)
{
    return data.size() >= prefix.size() && data.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TPDFType1Decoder::TPDFType1Decoder() = default;
TPDFType1Decoder::~TPDFType1Decoder() = default;

bool TPDFType1Decoder::LoadType1Program(const TBytes& data, int64_t length1, int64_t length2,
                                        int64_t length3)
{
    // Length2 and Length3 are not needed: the eexec part runs to the end of the data, and the
    // trailer of zeros decrypts to bytes that follow the private dictionary's end.
    (void)length2;
    (void)length3;
    auto font = std::make_unique<TType1Font>();
    if (!font->Load(Bytes(data), length1))
        return false;
    m_cff.reset();
    m_type1 = std::move(font);
    m_cache.clear();
    m_cachedRecords = 0;
    return true;
}

bool TPDFType1Decoder::LoadCffData(const TBytes& data)
{
    auto font = std::make_unique<TCFFFont>();
    if (!font->Load(Bytes(data)))
        return false;
    m_type1.reset();
    m_cff = std::move(font);
    m_cache.clear();
    m_cachedRecords = 0;
    return true;
}

bool TPDFType1Decoder::LoadFontData(const TBytes& data)
{
    if (StartsWith(data, "\x80\x01") || StartsWith(data, "%!"))
        return LoadType1Program(data);
    if (StartsWith(data, "OTTO") || StartsWith(data, std::string_view("\x01\x00", 2)))
        return LoadCffData(data);
    return LoadType1Program(data) || LoadCffData(data);
}

bool TPDFType1Decoder::Loaded() const
{
    return m_type1 != nullptr || m_cff != nullptr;
}

bool TPDFType1Decoder::IsCIDKeyed() const
{
    return m_cff && m_cff->IsCIDKeyed();
}

void TPDFType1Decoder::CopyEncoding(std::array<TBytes, 256>& names) const
{
    if (m_type1)
        names = m_type1->Encoding();
    else if (m_cff)
        names = m_cff->Encoding();
    else
        names.fill(TBytes());
}

double TPDFType1Decoder::UnitScale()
{
    const std::array<double, 6>* matrix = m_type1 ? &m_type1->FontMatrix()
                                          : m_cff ? &m_cff->FontMatrix()
                                                  : nullptr;
    if (!matrix || (*matrix)[0] == 0)
        return 1.0;
    return (*matrix)[0] * 1000;
}

TPDFType1Decoder::TCachedGlyph& TPDFType1Decoder::Glyph(const TBytes& glyphName)
{
    const auto cached = m_cache.find(glyphName);
    if (cached != m_cache.end())
        return cached->second;

    // First stage: the glyph program, interpreted once per name.
    TCachedGlyph glyph;
    TGlyphOutline outline;
    if (m_type1) {
        glyph.Found = m_type1->BuildGlyph(glyphName, outline);
    } else if (m_cff) {
        const int32_t index = m_cff->FindGlyph(glyphName);
        glyph.Found = index >= 0 && m_cff->BuildGlyph(index, outline);
    }
    if (glyph.Found)
        ++m_interpretations;

    // A FontMatrix that is more than a uniform scale (skew, offset, unequal axes) is applied
    // to the outline here, so that UnitScale keeps its meaning of a plain scale.
    const std::array<double, 6>* matrix = m_type1 ? &m_type1->FontMatrix()
                                          : m_cff ? &m_cff->FontMatrix()
                                                  : nullptr;
    const double unit = UnitScale() / 1000;
    if (matrix && ((*matrix)[1] != 0 || (*matrix)[2] != 0 || (*matrix)[3] != (*matrix)[0] ||
                   (*matrix)[4] != 0 || (*matrix)[5] != 0)) {
        const std::array<double, 6>& m = *matrix;
        glyph.Program.Append(outline, m[0] / unit, m[1] / unit, m[2] / unit, m[3] / unit,
                             m[4] / unit, m[5] / unit);
        glyph.Program.AdvanceX = outline.AdvanceX * m[0] / unit;
    } else {
        glyph.Program = std::move(outline);
    }

    // Second stage: the shape that every draw replays.
    glyph.Shape = OutlineToShape(glyph.Program, 1.0);
    glyph.HasShape = true;
    const size_t records = static_cast<size_t>(glyph.Shape.Count());
    if (m_cachedRecords + records > kMaxGlyphCacheRecords) {
        // Cache full: keep the name (so the glyph is known) without its shape and program.
        m_scratch = std::move(glyph);
        return m_scratch;
    }
    m_cachedRecords += records;
    return m_cache.emplace(glyphName, std::move(glyph)).first->second;
}

bool TPDFType1Decoder::GlyphAdvance(const TBytes& glyphName, double& advance)
{
    const TCachedGlyph& glyph = Glyph(glyphName);
    if (!glyph.Found)
        return false;
    advance = glyph.Program.AdvanceX;
    return true;
}

bool TPDFType1Decoder::DrawGlyph(TPDFGenericCanvas& target, const TPDFMatrix& matrix,
                                 const TBytes& glyphName, double rise, double x)
{
    const TCachedGlyph& glyph = Glyph(glyphName);
    if (!glyph.Found)
        return false;
    AppendGlyphShape(target, glyph.Shape, matrix, UnitScale(), rise, x);
    return true;
}

} // namespace lumora
