// Making rasterizers for the font collection: embedded programs, the built-in Dingbats font
// and installed fonts.

#include "LumoraCMap.h"
#include "LumoraFontPrograms.h"
#include "LumoraTrueTypeRasterizer.h"
#include "LumoraType1Decoder.h"
#include "SystemFonts.h"

#include <string>

namespace lumora {

// Generated at build time (data/tools/make_blob.py).
extern const unsigned char kBuiltInDingbatsFont[];
extern const size_t kBuiltInDingbatsFontSize;

namespace {

/// Draws Adobe-Japan1 CIDs ("GID:" or "CID:" + CID) with an installed font that is addressed
/// by Unicode: the CID becomes its Unicode value through the Adobe-Japan1-UCS2 map.
class TJapaneseRasterizer : public TPDFFontRasterizer
{
  public:
    explicit TJapaneseRasterizer(std::unique_ptr<TPDFSimpleTrueTypeRasterizer> font)
        : m_font(std::move(font))
    {
    }

    // Reads the decimal number after a four-character "GID:" or "CID:" prefix. A name with neither
    // prefix, or with only the prefix, keeps cid 0 and so ends in the .notdef case below.
    bool DrawGlyph(TPDFGenericCanvas& target, const TPDFMatrix& matrix, const TBytes& glyphName,
                   double rise, double x) override
    {
        uint32_t cid = 0;
        if (glyphName.size() > 4 &&
            (glyphName.compare(0, 4, "GID:") == 0 || glyphName.compare(0, 4, "CID:") == 0)) {
            // Reading stops once cid passes 0xFFFF, so a long digit run cannot overflow. For
            // example, "CID:1234567" stops at 123456, and that value goes on to the map.
            for (size_t i = 4; i < glyphName.size() && cid <= 0xFFFF; ++i) {
                // A non-digit inside the read part refuses the glyph instead of drawing a partial
                // number.
                if (glyphName[i] < '0' || glyphName[i] > '9')
                    return false;
                cid = cid * 10 + static_cast<uint32_t>(glyphName[i] - '0');
            }
        }
        // CID 0 is .notdef (U+FFFD in the map): nothing to draw.
        const TText text = AdobeJapan1ToUnicode(cid);
        // Only a CID that maps to exactly one text unit is drawn.
        if (text.size() != 1 || text[0] == 0xFFFD)
            return false;
        // The wrapped font is addressed by "CID:" plus the decimal Unicode value. For example,
        // U+3042 becomes "CID:12354".
        return m_font->DrawGlyph(target, matrix, "CID:" + std::to_string(uint32_t(text[0])), rise,
                                 x);
    }
    // The scale is the installed font's, since the outlines drawn are its own.
    double UnitScale() override { return m_font->UnitScale(); }

  private:
    std::unique_ptr<TPDFSimpleTrueTypeRasterizer> m_font;
};

// Tries the chosen family and style first, then Arial with the same bold and italic flags. It
// fails only when both loads fail.
bool ReadSystemFont(const TSystemFontChoice& choice, TSystemFontData& font)
{
    if (LoadSystemFont(choice.Family, choice.Bold, choice.Italic, font))
        return true;
    // A refused (too large) or unreadable font is drawn with Arial instead.
    return LoadSystemFont("Arial", choice.Bold, choice.Italic, font);
}

} // namespace

// Tries the Type 1 program split by its three segment lengths, then the generic loader on the
// whole data. When an array is given, the program's built-in encoding is copied into it.
std::unique_ptr<TPDFFontRasterizer> MakeType1Rasterizer(const TBytes& data, int64_t length1,
                                                        int64_t length2, int64_t length3,
                                                        std::array<TBytes, 256>* encoding)
{
    auto decoder = std::make_unique<TPDFType1Decoder>();
    if (!decoder->LoadType1Program(data, length1, length2, length3) && !decoder->LoadFontData(data))
        return nullptr;
    if (encoding)
        decoder->CopyEncoding(*encoding);
    return decoder;
}

std::unique_ptr<TPDFFontRasterizer> MakeCffRasterizer(const TBytes& data,
                                                      std::array<TBytes, 256>* encoding)
{
    auto decoder = std::make_unique<TPDFType1Decoder>();
    // CFF parsing comes first, then the generic loader. Only when both fail is the data tried as
    // TrueType, and that path copies no encoding.
    if (!decoder->LoadCffData(data) && !decoder->LoadFontData(data)) {
        // /FontFile3 of subtype /OpenType may hold TrueType outlines.
        auto trueType = std::make_unique<TPDFTrueTypeRasterizer2>();
        if (trueType->LoadFromBytes(data))
            return trueType;
        return nullptr;
    }
    if (encoding)
        decoder->CopyEncoding(*encoding);
    return decoder;
}

// symbolic comes from the font only when it loads as TrueType. The Type 1 fallback leaves symbolic
// false and gets no font flags.
std::unique_ptr<TPDFFontRasterizer> MakeEmbeddedTrueTypeRasterizer(const TBytes& data,
                                                                   int32_t flags, bool& symbolic)
{
    symbolic = false;
    auto trueType = std::make_unique<TPDFTrueTypeRasterizer2>();
    if (trueType->LoadFromBytes(data)) {
        trueType->SetFontFlags(flags);
        symbolic = trueType->Symbolic();
        return trueType;
    }
    auto decoder = std::make_unique<TPDFType1Decoder>();
    if (decoder->LoadFontData(data))
        return decoder;
    return nullptr;
}

// The installed font is used as TrueType only when it loads and has no CFF outlines. For a
// non-symbolic font the widths are then taken from it by glyph name. Otherwise the same data goes
// to the Type 1 decoder, which leaves the widths untouched but may fill the encoding.
std::unique_ptr<TPDFFontRasterizer>
MakeSystemFontRasterizer(const TSystemFontChoice& choice, int32_t flags,
                         const std::array<TBytes, 256>& names, std::array<double, 256>& widths,
                         bool& symbolic, std::array<TBytes, 256>* encoding)
{
    symbolic = false;
    TSystemFontData font;
    if (!ReadSystemFont(choice, font))
        return nullptr;
    auto trueType = std::make_unique<TPDFTrueTypeRasterizer2>();
    if (trueType->LoadSystemFontData(font.Data, font.FaceIndex) && !trueType->HasCFFOutlines()) {
        trueType->SetFontFlags(flags);
        symbolic = trueType->Symbolic();
        if (!symbolic)
            trueType->WidthsForNames(names, widths);
        return trueType;
    }
    auto decoder = std::make_unique<TPDFType1Decoder>();
    if (!decoder->LoadFontData(font.Data))
        return nullptr;
    if (encoding)
        decoder->CopyEncoding(*encoding);
    return decoder;
}

std::unique_ptr<TPDFFontRasterizer> MakeDingbatsRasterizer(std::array<TBytes, 256>& encoding,
                                                           std::array<double, 256>& widths)
{
    // The built-in program is small and rarely used: it is parsed again for each font using it.
    auto decoder = std::make_unique<TPDFType1Decoder>();
    // The built-in program is tried first. When it is empty or does not parse, the installed
    // ZapfDingbats is used, and null is returned when neither loads.
    bool loaded = false;
    if (kBuiltInDingbatsFontSize > 0) {
        const TBytes data(reinterpret_cast<const char*>(kBuiltInDingbatsFont),
                          kBuiltInDingbatsFontSize);
        loaded = decoder->LoadFontData(data);
    }
    if (!loaded) {
        TSystemFontData font;
        if (!LoadSystemFont("ZapfDingbats", false, false, font) ||
            !decoder->LoadFontData(font.Data))
            return nullptr;
    }
    // The encoding array is filled first because the width loop below reads glyph names from it.
    decoder->CopyEncoding(encoding);
    const double scale = decoder->UnitScale();
    // Each width is the glyph advance times UnitScale; for example, a scale of 0.5 and an advance
    // of 1576 store 788. Codes with no name, .notdef or no advance keep their earlier width.
    for (size_t code = 0; code < 256; ++code) {
        double advance = 0;
        if (!encoding[code].empty() && encoding[code] != ".notdef" &&
            decoder->GlyphAdvance(encoding[code], advance))
            widths[code] = advance * scale;
    }
    return decoder;
}

// Only "MS UI Gothic" is tried, with no Arial fallback. The simple rasterizer is wrapped so that
// CID names reach it as Unicode names.
std::unique_ptr<TPDFFontRasterizer> MakeJapaneseRasterizer(bool bold, bool italic)
{
    TSystemFontData font;
    if (!LoadSystemFont("MS UI Gothic", bold, italic, font))
        return nullptr;
    auto simple = std::make_unique<TPDFSimpleTrueTypeRasterizer>();
    if (!simple->LoadSystemFontData(font.Data, font.FaceIndex))
        return nullptr;
    return std::make_unique<TJapaneseRasterizer>(std::move(simple));
}

} // namespace lumora
