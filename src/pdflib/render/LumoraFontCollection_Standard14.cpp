// The standard 14 fonts (ISO 32000-1, 9.6.2.2), the simple encodings (Annex D) and the choice
// of an installed font for a font that is not embedded.

#include "LumoraFontCollection.h"
#include "LumoraFontTables.h"
#include "LumoraLatinCharset.h"
#include "SystemFonts.h"

#include <algorithm>
#include <string>

namespace lumora {

// Generated at build time from data/std14_widths.tsv (data/tools/make_std14.py).
extern const int16_t kStandardLatinWidths[12][kLatinCharsetSize];
// StandardGlyphWidth binary-searches these names, so they must stay in ascending order.
// kSymbolGlyphWidths is indexed in parallel with them.
extern const size_t kSymbolGlyphCount;
extern const std::string_view kSymbolGlyphNames[];
extern const int16_t kSymbolGlyphWidths[];
extern const std::string_view kSymbolEncoding[256];

namespace {

// Patterns holds names each ended by "*". Substitute uses the "Family,Style" form that
// ChooseSystemFont strips. Ascent and Descent are in thousandths of the em.
struct TStandardFont
{
    std::string_view Patterns;
    std::string_view Substitute;
    double Ascent;
    double Descent;
};

// Names seen in PDF files for each of the 14 fonts, "*"-separated, and the installed family
// each is drawn with.
constexpr TStandardFont kStandardFonts[14] = {
    {"Courier*CourierNew*CourierNewPSMT*CourierNewPS*", "CourierNew", 629, -157},
    {"Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,BoldMT*"
     "CourierNewPS,Bold*CourierNewPS,BoldMT,Bold*",
     "CourierNew,Bold", 626, -142},
    {"Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*"
     "CourierNewPS-BoldItalicMT*",
     "CourierNew,BoldItalic", 626, -142},
    {"Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-ItalicMT*"
     "CourierNewPS,ItalicMT,Italic*",
     "CourierNew,Italic", 629, -157},
    {"Helvetica*Arial*ArialMT*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*",
     "Arial", 718, -207},
    {"Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-BoldMT*HelveticaNeue,Bold*",
     "Arial,Bold", 718, -207},
    {"Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*"
     "Arial,BoldItalic*Arial-BoldItalicMT*",
     "Arial,BoldItalic", 718, -207},
    {"Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*"
     "Arial-ItalicMT*",
     "Arial,Italic", 718, -207},
    {"Times-Roman*TimesNewRoman*TimesNewRomanPS*TimesNewRomanPSMT*", "TimesNewRoman", 683, -217},
    {"Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*"
     "TimesNewRomanPS-BoldMT*TimesNewRomanPS,Bold*TimesNewRomanPS,BoldMT*",
     "TimesNewRoman,Bold", 676, -205},
    {"Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*"
     "TimesNewRomanPS-ItalicMT*",
     "TimesNewRoman,Italic", 683, -205},
    {"Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*"
     "TimesNewRomanPS-BoldItalic*TimesNewRomanPS-BoldItalicMT*",
     "TimesNewRoman,BoldItalic", 699, -205},
    {"Symbol*", "Symbol", 699, -205},
    {"ZapfDingbats*", "ZapfDingbats", 699, -205},
};

// Every code starts as .notdef, and each Latin glyph is placed at its code in the chosen encoding.
// Codes outside 0 to 255 are skipped.
std::array<TBytes, 256> MakeEncoding(TLatinEncoding encoding)
{
    std::array<TBytes, 256> names;
    names.fill(".notdef");
    for (const TLatinGlyph& glyph : LatinCharset()) {
        const int code = glyph.Code(encoding);
        if (code >= 0 && code < 256)
            names[static_cast<size_t>(code)] = TBytes(glyph.Name);
    }
    if (encoding == TLatinEncoding::WinAnsi) {
        // Windows code page 1252 leaves these codes unassigned; Acrobat draws them as bullets
        // (ISO 32000-1, Annex D.2, note 6), and 160 and 173 are the space and hyphen again.
        for (size_t code = 33; code < 256; ++code)
            if (names[code] == ".notdef")
                names[code] = "bullet";
        // These are set after the bullet fill, so they override whatever name the fill or the
        // charset gave them.
        names[160] = "space";
        names[173] = "hyphen";
    } else if (encoding == TLatinEncoding::MacRoman) {
        // In MacRoman, code 202 is a second space.
        names[202] = "space";
    }
    return names;
}

// The position in LatinCharset is the column of kStandardLatinWidths, and -1 means the name is not
// in the charset.
int LatinIndex(std::string_view name)
{
    const TLatinGlyph* glyph = LatinCharsetLookup(name);
    return glyph ? static_cast<int>(glyph - LatinCharset().data()) : -1;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so text containing the pattern is not replaced
    // again. For example, "A-Bold-Bold" becomes "A,Bold,Bold".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Matches six uppercase letters, a plus sign and at least one more character, for example
// "ABCDEF+Arial".
bool IsSubsetPrefix(std::string_view name)
{
    if (name.size() <= 7 || name[6] != '+')
        return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Only spaces are removed, so the installed "Times New Roman" compares equal to "TimesNewRoman".
std::string WithoutBlanks(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out.push_back(c);
    return out;
}

} // namespace

// Each table is built once on first use and shared. Any other name, including an empty one, gives
// StandardEncoding.
const std::array<TBytes, 256>& BaseEncodingNames(std::string_view encodingName)
{
    static const std::array<TBytes, 256> kStandard = MakeEncoding(TLatinEncoding::Standard);
    static const std::array<TBytes, 256> kMacRoman = MakeEncoding(TLatinEncoding::MacRoman);
    static const std::array<TBytes, 256> kWinAnsi = MakeEncoding(TLatinEncoding::WinAnsi);
    static const std::array<TBytes, 256> kPdfDoc = MakeEncoding(TLatinEncoding::PDFDoc);
    if (encodingName == "MacRomanEncoding")
        return kMacRoman;
    if (encodingName == "WinAnsiEncoding")
        return kWinAnsi;
    if (encodingName == "PDFDocEncoding")
        return kPdfDoc;
    // FIXME: MacExpertEncoding (small capitals and old-style figures) is read as
    // StandardEncoding.
    return kStandard;
}

// The appended "*" anchors only the end of an entry, so a name can also match the tail of a longer
// entry. When several rows match, the highest one wins because the loop does not stop.
int StandardFontIndex(std::string_view name)
{
    if (name.empty())
        return 0;
    const std::string key = std::string(name) + "*";
    int found = 0;
    for (int i = 0; i < 14; ++i)
        if (kStandardFonts[i].Patterns.find(key) != std::string_view::npos)
            found = i + 1;
    return found;
}

const std::array<TBytes, 256>& SymbolEncodingNames()
{
    static const std::array<TBytes, 256> kNames = [] {
        std::array<TBytes, 256> names;
        for (size_t code = 0; code < 256; ++code)
            names[code] = TBytes(kSymbolEncoding[code]);
        return names;
    }();
    return kNames;
}

// Valid rows are 1 to 14, and any other index gives 0, as do the descent and substitute lookups
// below.
double StandardFontAscent(int index)
{
    return index >= 1 && index <= 14 ? kStandardFonts[index - 1].Ascent : 0;
}

double StandardFontDescent(int index)
{
    return index >= 1 && index <= 14 ? kStandardFonts[index - 1].Descent : 0;
}

std::string_view StandardFontSubstitute(int index)
{
    return index >= 1 && index <= 14 ? kStandardFonts[index - 1].Substitute : std::string_view();
}

// Rows 1 to 12 read the Latin width table, and row 13 looks the name up among the Symbol glyphs.
// Row 14, unknown names and other indexes give -1.
int32_t StandardGlyphWidth(int index, std::string_view glyphName)
{
    if (index >= 1 && index <= 12) {
        const int row = LatinIndex(glyphName);
        return row < 0 ? -1 : kStandardLatinWidths[index - 1][row];
    }
    if (index == 13) {
        const std::string_view* end = kSymbolGlyphNames + kSymbolGlyphCount;
        const std::string_view* found = std::lower_bound(kSymbolGlyphNames, end, glyphName);
        if (found != end && *found == glyphName)
            return kSymbolGlyphWidths[found - kSymbolGlyphNames];
    }
    return -1;
}

// Every CID outside the two ranges gets 0.
int32_t HeiseiKakuGoWidth(uint32_t cid)
{
    // HeiseiKakuGo-W5 is a monospaced Adobe-Japan1 font: the Latin CIDs 1 to 95 and the
    // half-width CIDs 231 to 632 are half an em wide, everything else a full em.
    if ((cid >= 1 && cid <= 95) || (cid >= 231 && cid <= 632))
        return 500;
    return 0;
}

TSystemFontChoice ChooseSystemFont(std::string_view baseFontName, int32_t flags)
{
    // original loses only a subset prefix. name also loses a trailing "MT" and an inner "MT-", and
    // everything from any remaining '+' onwards.
    std::string original(baseFontName);
    if (IsSubsetPrefix(original))
        original.erase(0, 7);
    std::string name(baseFontName);
    // For example, "Arial-BoldMT" becomes "Arial-Bold", and "ArialMT" becomes "Arial".
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, "MT") == 0)
        name.erase(name.size() - 2);
    if (const size_t mt = name.find("MT-"); mt != std::string::npos)
        name.erase(mt, 3);
    if (IsSubsetPrefix(name))
        name.erase(0, 7);
    if (const size_t plus = name.find('+'); plus != std::string::npos)
        name.erase(plus);
    const std::string beforeStyles = name;
    // "-BoldOblique" must be rewritten before "-Bold", or it would become ",BoldOblique", which
    // the suffix stripping below does not know. The last step collapses a doubled style such as
    // "Arial-Bold,Bold".
    name = ReplaceAll(name, "-BoldItalic", ",BoldItalic");
    name = ReplaceAll(name, "-BoldOblique", ",BoldItalic");
    name = ReplaceAll(name, "-Bold", ",Bold");
    name = ReplaceAll(name, "-Italic", ",Italic");
    name = ReplaceAll(name, "-Oblique", ",Italic");
    name = ReplaceAll(name, ",Bold,Bold", ",Bold");
    // The standard names table lists names as PDF files write them ("TimesNewRomanPS-BoldMT",
    // "CourierNewPS-ItalicMT"), so a name the rewriting moved away from the table is looked up
    // as it was too.
    int index = StandardFontIndex(name);
    // Example: "CourierNewPS-ItalicMT" becomes "CourierNewPS,Italic", which matches no row, and
    // neither does "CourierNewPS-Italic". The original name then finds row 4.
    if (index == 0)
        index = StandardFontIndex(beforeStyles);
    if (index == 0)
        index = StandardFontIndex(original);
    // For example, row 4 gives "CourierNew,Italic", whose style suffix is stripped next.
    if (index > 0)
        name = std::string(StandardFontSubstitute(index));

    TSystemFontChoice choice;
    // The name must be longer than the suffix, so a bare ",Bold" stays as it is.
    const auto strip = [&name](std::string_view suffix) {
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            name.erase(name.size() - suffix.size());
            return true;
        }
        return false;
    };
    if (strip(",BoldItalic"))
        choice.Bold = choice.Italic = true;
    else if (strip(",Bold"))
        choice.Bold = true;
    else if (strip(",Italic"))
        choice.Italic = true;

    // The first family in the installed list wins. It can match exactly, match with spaces
    // removed, or match as family plus "Italic", which then sets italic.
    for (const std::string& family : InstalledFontFamilies()) {
        if (family == name || WithoutBlanks(family) == name) {
            choice.Family = family;
            return choice;
        }
        if (family + "Italic" == name) {
            choice.Family = family;
            choice.Italic = true;
            return choice;
        }
    }
    // Not installed under its own name: a metric-compatible substitute the machine has.
    if (std::string substitute = SubstituteFontFamily(name); !substitute.empty()) {
        choice.Family = std::move(substitute);
        return choice;
    }
    // Flag value 2 (serif) picks Times New Roman and wins over 1 (fixed pitch), which picks
    // Courier. Value 64 adds italic to any style parsed above, and no flag sets bold.
    choice.Family = "Arial";
    if (flags & 2)
        choice.Family = "Times New Roman";
    else if (flags & 1)
        choice.Family = "Courier";
    if (flags & 64)
        choice.Italic = true;
    return choice;
}

} // namespace lumora
