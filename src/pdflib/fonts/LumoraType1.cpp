/*
 * Loads a Type 1 font program and builds glyph outlines from it. Load splits the data into
 * cleartext and eexec parts, as PFB segments or else as PFA text with a binary or hexadecimal
 * eexec part. ReadCleartext then takes FontMatrix, FontBBox and Encoding from the cleartext.
 * ReadPrivate scans the decrypted part for lenIV, Subrs and CharStrings. Subrs are decrypted once
 * at load time, but each charstring is decrypted only when Build interprets it. Build composes
 * seac accented glyphs from two recursive calls.
 */
#include "LumoraType1.h"

#include "LumoraCFFTables.h"
#include "LumoraFontLimits.h"
#include "LumoraType1Charstring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace lumora {

namespace {

// NUL counts as white space here, as it does in PostScript.
bool IsWhite(char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// ')' and '>' are included so that a stray closing byte ends a run of regular bytes.
bool IsDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only meaningful when IsHex(c) holds; any other byte yields an offset from 'A'.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// A leading '+' is skipped because from_chars rejects it. The whole token must be consumed and the
// value finite, so "12abc" and an out-of-range "1e400" both fail.
bool ParseNumber(std::string_view token, double& value)
{
    if (token.empty())
        return false;
    const char* first = token.data();
    const char* last = first + token.size();
    if (*first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && std::isfinite(value);
}

// Unlike ParseNumber there is no '+' handling, so "+5" and an empty token fail.
bool ParseInteger(std::string_view token, int64_t& value)
{
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    return ec == std::errc() && end == token.data() + token.size();
}

/// PostScript tokens of a Type 1 part. Strings, hexadecimal strings and comments are skipped
/// as units; a token is a delimiter, a literal name ("/name") or a run of regular bytes.
/// ReadBinary takes the bytes that follow an RD procedure name (Type 1 Font Format, 2.4).
class TPostScriptTokens
{
  public:
    // The view is not copied; the text must outlive the tokenizer.
    explicit TPostScriptTokens(std::string_view text) : m_text(text) {}

    /// The next token, or empty text at the end.
    std::string_view Next()
    {
        for (;;) {
            while (m_at < m_text.size() && IsWhite(m_text[m_at]))
                ++m_at;
            if (m_at >= m_text.size())
                return {};
            const char c = m_text[m_at];
            // A comment runs to the end of its line, after which scanning starts again for the
            // next token.
            if (c == '%') {
                while (m_at < m_text.size() && m_text[m_at] != '\r' && m_text[m_at] != '\n')
                    ++m_at;
                continue;
            }
            const size_t start = m_at;
            if (c == '[' || c == ']' || c == '{' || c == '}') {
                ++m_at;
            } else if (c == '(') {
                SkipString();
            } else if (c == '<') {
                // An unterminated hexadecimal string swallows the rest of the text.
                const size_t close = m_text.find('>', m_at);
                m_at = close == std::string_view::npos ? m_text.size() : close + 1;
            } else {
                ++m_at; // "/" or a regular byte (also a stray ")" or ">")
                while (m_at < m_text.size() && !IsWhite(m_text[m_at]) && !IsDelimiter(m_text[m_at]))
                    ++m_at;
            }
            // Every branch advances at least one byte, so a token is empty only at the end.
            // Callers rely on this to stop their loops.
            return m_text.substr(start, m_at - start);
        }
    }

    /// The `count` bytes after the single blank that follows an RD token.
    std::string_view ReadBinary(int64_t count)
    {
        ++m_at; // the blank after RD
        // Fails when RD was the last byte. The count is clamped: asking for 100 bytes with 40 left
        // returns 40.
        if (m_at > m_text.size() || count < 0)
            return {};
        const size_t n = std::min<size_t>(static_cast<size_t>(count), m_text.size() - m_at);
        const std::string_view bytes = m_text.substr(m_at, n);
        m_at += n;
        return bytes;
    }

  private:
    void SkipString()
    {
        // For "(a(b)c)" the depth goes 1, 2, 1, 0, returning after the final ')'. A backslash
        // skips the byte after it, so "\)" does not close.
        int depth = 0;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '\\')
                ++m_at;
            else if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                return;
        }
        // A backslash as the last byte leaves m_at one past the end.
        m_at = std::min(m_at, m_text.size());
    }

    std::string_view m_text;
    size_t m_at = 0;
};

std::span<const uint8_t> Bytes(std::string_view s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

/// The cleartext and the eexec part of a program, PFB segments and hexadecimal eexec data
/// already undone (the eexec part is still encrypted).
struct TType1Parts
{
    std::string Cleartext;
    std::string Encrypted;
};

// Each PFB segment starts with 0x80, a type byte and a little-endian 32-bit length. For example,
// 80 01 10 00 00 00 announces 16 ASCII bytes. Type 3 ends the file.
bool SplitPfb(std::span<const uint8_t> data, TType1Parts& parts)
{
    size_t at = 0;
    bool any = false;
    // Returns false when the data does not start with 0x80, which sends Load to the PFA path.
    while (data.size() - at >= 6 && data[at] == 0x80) {
        const int type = data[at + 1];
        if (type == 3)
            break;
        const uint32_t length = uint32_t(data[at + 2]) | uint32_t(data[at + 3]) << 8 |
                                uint32_t(data[at + 4]) << 16 | uint32_t(data[at + 5]) << 24;
        at += 6;
        // A length beyond the data is cut to what remains, so at never passes the end.
        const size_t n = std::min<size_t>(length, data.size() - at);
        const std::string_view segment(reinterpret_cast<const char*>(data.data()) + at, n);
        // ASCII segments after the first binary one (the zeros and cleartomark trailer) are
        // skipped without ending the walk. An unknown type stops it.
        if (type == 1 && parts.Encrypted.empty())
            parts.Cleartext.append(segment);
        else if (type == 2)
            parts.Encrypted.append(segment);
        else if (type != 1)
            break;
        at += n;
        any = true;
    }
    return any;
}

void SplitPfa(std::string_view text, int64_t length1, TType1Parts& parts)
{
    // "currentfile eexec" switches to the encrypted part; a bare "eexec" serves when a
    // producer wrote the operator alone.
    size_t eexec = text.find("currentfile eexec");
    // Adding 12 skips "currentfile ", leaving eexec at the 'e' of "eexec" in both cases.
    eexec = eexec == std::string_view::npos ? text.find("eexec") : eexec + 12;
    if (eexec == std::string_view::npos) {
        parts.Cleartext = std::string(text); // an unencrypted program, or no private part
        return;
    }
    // The first byte past "eexec".
    const size_t end = eexec + 5;
    size_t start = end;
    // Exactly one end of line follows "eexec"; the announced cleartext length is trusted when
    // it points just past it, since encrypted bytes may themselves look like blanks.
    if (length1 >= static_cast<int64_t>(end) && length1 <= static_cast<int64_t>(end + 4) &&
        std::all_of(text.begin() + end, text.begin() + length1, IsWhite)) {
        start = static_cast<size_t>(length1);
    } else if (start < text.size() && text[start] == '\r') {
        start += (start + 1 < text.size() && text[start + 1] == '\n') ? 2 : 1;
    } else if (start < text.size() && IsWhite(text[start])) {
        ++start;
    }
    // The cleartext keeps "eexec" itself, which ReadCleartext never reads past anyway.
    parts.Cleartext = std::string(text.substr(0, end));
    std::string_view rest = text.substr(std::min(start, text.size()));
    // A hexadecimal eexec part starts with four hexadecimal digits (Type 1 Font Format, 7.2).
    size_t probe = 0;
    while (probe < rest.size() && IsWhite(rest[probe]))
        ++probe;
    if (rest.size() - probe >= 4 &&
        std::all_of(rest.begin() + probe, rest.begin() + probe + 4, IsHex)) {
        // Blanks between digits are ignored and decoding stops at the first other byte. A lone
        // final digit is dropped.
        int high = -1;
        for (char c : rest.substr(probe)) {
            if (IsWhite(c))
                continue;
            if (!IsHex(c))
                break;
            if (high < 0) {
                high = HexValue(c);
            } else {
                parts.Encrypted.push_back(static_cast<char>(high << 4 | HexValue(c)));
                high = -1;
            }
        }
    } else {
        parts.Encrypted = std::string(rest);
    }
}

} // namespace

bool TType1Font::Load(std::span<const uint8_t> data, int64_t length1)
{
    // Prefilled so that a program declaring StandardEncoding, or no Encoding at all, keeps these
    // names.
    for (int code = 0; code < 256; ++code)
        m_encoding[code] = std::string(StandardEncodingName(code));
    TType1Parts parts;
    if (!SplitPfb(data, parts))
        SplitPfa(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), length1,
                 parts);
    ReadCleartext(parts.Cleartext);
    if (!parts.Encrypted.empty())
        ReadPrivate(DecryptType1(Bytes(parts.Encrypted), kEexecKey, 4));
    else
        ReadPrivate(parts.Cleartext);
    // True only when at least one charstring was collected.
    return !m_charStrings.empty();
}

void TType1Font::ReadCleartext(std::string_view text)
{
    TPostScriptTokens tokens(text);
    for (std::string_view t = tokens.Next(); !t.empty(); t = tokens.Next()) {
        // Either bracket kind opens the array, and non-numbers inside are skipped. Only the first
        // six numbers are kept, so FontMatrix needs six and FontBBox exactly four to be taken.
        // "{-168 -218 1000 898}" fills the box.
        if (t == "/FontMatrix" || t == "/FontBBox") {
            std::string_view open = tokens.Next();
            if (open != "[" && open != "{")
                continue;
            std::vector<double> values;
            for (std::string_view v = tokens.Next(); !v.empty() && v != "]" && v != "}";
                 v = tokens.Next()) {
                double d = 0;
                if (ParseNumber(v, d) && values.size() < 6)
                    values.push_back(d);
            }
            if (t == "/FontMatrix" && values.size() == 6)
                std::copy(values.begin(), values.end(), m_fontMatrix.begin());
            else if (t == "/FontBBox" && values.size() == 4)
                std::copy(values.begin(), values.end(), m_fontBBox.begin());
        } else if (t == "/Encoding") {
            std::string_view next = tokens.Next();
            if (next == "StandardEncoding")
                continue;
            // "256 array 0 1 255 {1 index exch /.notdef put} for dup 32 /space put ... def"
            int depth = 0;
            // A three-token window before each "put" picks out entries. For "dup 32 /space put"
            // the window holds dup, 32 and /space, so code 32 becomes "space". The "/.notdef put"
            // inside the for procedure fails the dup test.
            m_encoding.fill(".notdef");
            std::string_view previous[3];
            for (std::string_view v = next; !v.empty(); v = tokens.Next()) {
                if (v == "{")
                    ++depth;
                else if (v == "}")
                    --depth;
                else if (depth <= 0 && (v == "def" || v == "readonly"))
                    break;
                int64_t code = 0;
                if (v == "put" && previous[0] == "dup" && ParseInteger(previous[1], code) &&
                    code >= 0 && code < 256 && previous[2].size() > 1 && previous[2][0] == '/')
                    m_encoding[static_cast<size_t>(code)] = std::string(previous[2].substr(1));
                previous[0] = previous[1];
                previous[1] = previous[2];
                previous[2] = v;
            }
        } else if (t == "/Private" || t == "/CharStrings") {
            break; // the rest belongs to the private part
        }
    }
}

void TType1Font::ReadPrivate(std::string_view text)
{
    // Names under which the program defines its read-string procedure; "RD" and "-|" are the
    // usual ones, a program may choose its own ("/X {string currentfile exch readstring pop}").
    std::set<std::string, std::less<>> readNames{"RD", "-|"};
    std::vector<std::pair<int64_t, std::string_view>> subrs;
    std::vector<std::pair<std::string_view, std::string_view>> glyphs;
    enum class TMode
    {
        None,
        Subrs,
        CharStrings
    } mode = TMode::None;
    int64_t glyphLimit = static_cast<int64_t>(kMaxFontProgramGlyphs);
    std::string_view previous, beforePrevious;
    bool inProcedure = false;
    std::string_view procedureName;

    TPostScriptTokens tokens(text);
    for (std::string_view t = tokens.Next(); !t.empty(); t = tokens.Next()) {
        // The token before "{" names the procedure. In "/RD {string currentfile exch readstring
        // pop}" the name "RD" is registered when readstring is seen. The first "}" closes it.
        if (t == "{") {
            inProcedure = true;
            procedureName = previous;
        } else if (t == "}") {
            inProcedure = false;
        } else if (inProcedure && t == "readstring" && procedureName.size() > 1 &&
                   procedureName[0] == '/') {
            readNames.emplace(procedureName.substr(1));
        } else if (t == "/lenIV") {
            int64_t v = 0;
            // Values outside -1..255 are ignored, leaving the current lenIV.
            if (ParseInteger(tokens.Next(), v) && v >= -1 && v < 256)
                m_lenIV = static_cast<int>(v);
        } else if (t == "/Subrs") {
            mode = TMode::Subrs;
        } else if (t == "/CharStrings") {
            mode = TMode::CharStrings;
            int64_t n = 0;
            // The announced count caps how many glyphs are collected, never above
            // kMaxFontProgramGlyphs.
            if (ParseInteger(tokens.Next(), n) && n >= 0)
                glyphLimit = std::min<int64_t>(n, glyphLimit);
        } else if (readNames.count(t) != 0) {
            // The token before a read name is the byte count. The token before that is the Subrs
            // index ("dup 5 23 RD") or the glyph name ("/A 45 RD"). If no count parses, the name
            // is treated as an ordinary token.
            int64_t n = 0;
            if (ParseInteger(previous, n) && n >= 0) {
                const std::string_view binary = tokens.ReadBinary(n);
                int64_t index = 0;
                if (mode == TMode::Subrs && ParseInteger(beforePrevious, index) &&
                    subrs.size() < kMaxFontProgramGlyphs)
                    subrs.emplace_back(index, binary);
                else if (mode == TMode::CharStrings && beforePrevious.size() > 1 &&
                         beforePrevious[0] == '/' &&
                         static_cast<int64_t>(glyphs.size()) < glyphLimit)
                    glyphs.emplace_back(beforePrevious.substr(1), binary);
                // Cleared so that, on the next read, the RD token does not serve as a count or a
                // name.
                t = {}; // binary bytes are no token
            }
        }
        beforePrevious = previous;
        previous = t;
    }

    // lenIV may come after the data it applies to, so decryption waits until here.
    for (const auto& [index, bytes] : subrs) {
        // Indices outside the limit are dropped. Sparse indices leave empty entries in between,
        // and a repeated index keeps its last bytes.
        if (index < 0 || index >= static_cast<int64_t>(kMaxFontProgramGlyphs))
            continue;
        if (static_cast<size_t>(index) >= m_subrs.size())
            m_subrs.resize(static_cast<size_t>(index) + 1);
        m_subrs[static_cast<size_t>(index)] = DecryptType1(Bytes(bytes), kCharstringKey, m_lenIV);
    }
    for (const auto& [name, bytes] : glyphs)
        m_charStrings.try_emplace(std::string(name), bytes);
}

bool TType1Font::HasGlyph(std::string_view name) const
{
    return m_charStrings.find(std::string(name)) != m_charStrings.end();
}

std::vector<std::string> TType1Font::GlyphNames() const
{
    std::vector<std::string> names;
    names.reserve(m_charStrings.size());
    for (const auto& entry : m_charStrings)
        names.push_back(entry.first);
    return names;
}

bool TType1Font::Build(std::string_view name, TGlyphOutline& outline, TCharstringResult& result,
                       int depth) const
{
    const auto found = m_charStrings.find(std::string(name));
    if (found == m_charStrings.end())
        return false;
    // Decrypted on every call; a width from the charstring replaces the outline's advance.
    const std::string plain = DecryptType1(Bytes(found->second), kCharstringKey, m_lenIV);
    InterpretType1Charstring(Bytes(plain), m_subrs, outline, result);
    if (result.HasWidth)
        outline.AdvanceX = result.Width;
    // Only the outermost call composes seac, so a component that itself uses seac is drawn without
    // its parts.
    if (!result.Seac || depth > 0)
        return true;
    // seac: the base character, then the accent with its side-bearing point placed at the
    // base's side-bearing point + (adx, ady) (Type 1 Font Format, appendix 2).
    const std::string_view baseName = StandardEncodingName(result.BaseCode);
    const std::string_view accentName = StandardEncodingName(result.AccentCode);
    TCharstringResult base, accent;
    TGlyphOutline baseOutline, accentOutline;
    const double width = outline.AdvanceX;
    if (!baseName.empty() && Build(baseName, baseOutline, base, depth + 1))
        outline.Append(baseOutline, 1, 0, 0, 1, 0, 0);
    // Example: base side bearing x 20, adx 150, accent side bearing x 10 shift the accent by 160.
    // A missing component is left out, yet the glyph still counts as built.
    if (!accentName.empty() && Build(accentName, accentOutline, accent, depth + 1))
        outline.Append(accentOutline, 1, 0, 0, 1,
                       base.SideBearingX + result.AccentX - accent.SideBearingX,
                       base.SideBearingY + result.AccentY - accent.SideBearingY);
    // The composite keeps the advance it had before the components were appended.
    outline.AdvanceX = width;
    return true;
}

bool TType1Font::BuildGlyph(std::string_view name, TGlyphOutline& outline) const
{
    TCharstringResult result;
    return Build(name, outline, result, 0);
}

} // namespace lumora
