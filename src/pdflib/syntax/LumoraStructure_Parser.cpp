// The lexer and object parser (ISO 32000-1 7.2, 7.3). It reads exactly one object from a byte
// string and is lenient: malformed input shortens the result instead of raising an error.

#include "LumoraLimits.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace lumora {

namespace {

// The most decimals a read number keeps for writing: ReadDecimal ignores digits past the ninth.
constexpr size_t kMaxReadDecimals = 9;

enum : uint8_t
{
    kWhite = 1,
    kDelimiter = 2,
    kDigit = 4,
    kHexDigit = 8,
};

// ISO 32000-1 7.2.2: the white-space and delimiter characters.
constexpr std::array<uint8_t, 256> kCharClass = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20})
        table[c] |= kWhite;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
        table[c] |= kDelimiter;
    for (int c = '0'; c <= '9'; ++c)
        table[size_t(c)] |= kDigit | kHexDigit;
    for (int c = 'A'; c <= 'F'; ++c)
        table[size_t(c)] |= kHexDigit;
    for (int c = 'a'; c <= 'f'; ++c)
        table[size_t(c)] |= kHexDigit;
    return table;
}();

bool Is(char c, uint8_t classes)
{
    return (kCharClass[static_cast<unsigned char>(c)] & classes) != 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// The whole text as a 64-bit decimal integer (an optional leading "-"); 0 when it is empty,
/// malformed or does not fit.
int64_t ReadInt64(std::string_view text)
{
    int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return 0;
    return value;
}

/// The decimal reader for numbers with a point and for long integers. It never consults the
/// locale. Digits past the ninth after the point are ignored.
double ReadDecimal(std::string_view text)
{
    size_t dot = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (dot != std::string_view::npos)
                return 0;
            dot = i;
        } else if (c == '-') {
            if (i != 0)
                return 0;
        } else if (!Is(c, kDigit)) {
            return 0;
        }
    }
    if (dot == std::string_view::npos)
        return static_cast<double>(ReadInt64(text));
    const double whole = std::fabs(static_cast<double>(ReadInt64(text.substr(0, dot))));
    uint32_t fraction = 0;
    uint32_t scale = 1;
    for (size_t i = dot + 1; i < text.size() && scale < 1000000000u; ++i) {
        fraction = fraction * 10 + uint32_t(text[i] - '0');
        scale *= 10;
    }
    const double value = whole + double(fraction) / double(scale);
    return !text.empty() && text[0] == '-' ? -value : value;
}

/// The value of a number token (digits with at most one point and a leading "-").
double NumberTokenValue(std::string_view token, bool hasDot)
{
    if (!hasDot && token.size() < 9) {
        // At most eight bytes: always fits 32 bits. A lone "-" reads as 0.
        int32_t value = 0;
        std::from_chars(token.data(), token.data() + token.size(), value);
        return value;
    }
    if (hasDot && (token.front() == '.' || token.back() == '.')) {
        // ".5" reads as "0.5" and "5." as "5.0".
        TBytes adjusted(token);
        if (adjusted.front() == '.')
            adjusted.insert(adjusted.begin(), '0');
        if (adjusted.back() == '.')
            adjusted += '0';
        return ReadDecimal(adjusted);
    }
    return ReadDecimal(token);
}

int32_t TruncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

/// Literal string escapes (ISO 32000-1 7.3.4.2). With `normalize`, an unescaped CR or CR LF
/// becomes LF, as a conforming reader treats end-of-line markers inside literal strings.
TBytes UnescapeLiteral(std::string_view text, bool normalize)
{
    TBytes out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '\r' && normalize) {
            out += '\n';
            i += (i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break; // a backslash as the very last byte is dropped
        const char next = text[i + 1];
        i += 2;
        switch (next) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case '\n':
            break; // line continuation
        case '\r':
            if (i < n && text[i] == '\n')
                ++i;
            break;
        default:
            if (next >= '0' && next <= '7') {
                unsigned value = unsigned(next - '0');
                for (int digits = 1; digits < 3 && i < n && text[i] >= '0' && text[i] <= '7';
                     ++digits, ++i)
                    value = value * 8 + unsigned(text[i] - '0');
                out += static_cast<char>(value & 0xFF);
            } else {
                // "\(", "\)", "\\" and any other escaped byte stand for the byte itself.
                out += next;
            }
            break;
        }
    }
    return out;
}

} // namespace

/// One call's parser state: the text, a cursor and the structure that receives the objects.
class TPDFObjectParser
{
  public:
    TPDFObjectParser(TPDFStructure& structure, std::string_view text)
        : m_structure(structure), m_text(text)
    {
    }

    /// Scans one object; null when nothing could be scanned. `consumed` gets the cursor.
    TPDFObject* ParseTop(size_t& consumed)
    {
        SkipWhite();
        TPDFObject* object = Scan(0);
        if (object)
            consumed = m_pos;
        return object;
    }

  private:
    size_t Remaining() const { return m_text.size() - m_pos; }
    bool At(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }

    void SkipWhite();
    TPDFObject* Scan(int depth);
    TPDFObject* ScanDictionary(int depth);
    TPDFObject* ScanArray(int depth);
    bool AtKeyword(std::string_view word) const;
    TPDFObject* ScanNumberOrReference();
    /// Moves past a number token and gives its value; `hasDot` tells whether it held a point.
    double ScanNumberToken(bool& hasDot);
    /// Moves past a number token and gives its text, without reading its value.
    std::string_view SkipNumberToken(bool& hasDot);
    TPDFObject* ScanLiteral();
    TPDFObject* ScanHex();
    TPDFObject* ScanName();

    /// Members of the containers being scanned, innermost last: a container's members are
    /// gathered here and moved into it once their number is known, so that its storage is
    /// allocated once instead of growing member by member. Shared by the nesting levels (each
    /// works above the size it found) and kept per thread from call to call.
    struct TScratch
    {
        std::vector<TPDFObject*> Items;
        std::vector<TPDFDictEntry> Entries;
    };
    static TScratch& Scratch()
    {
        thread_local TScratch scratch;
        return scratch;
    }
    /// Gives a scratch stack back the size it had, on every way out of a scan.
    template <class TStack> class TTruncate
    {
      public:
        explicit TTruncate(TStack& stack) : m_stack(stack), m_size(stack.size()) {}
        ~TTruncate() { m_stack.resize(m_size); }
        TTruncate(const TTruncate&) = delete;
        TTruncate& operator=(const TTruncate&) = delete;
        size_t Base() const { return m_size; }

      private:
        TStack& m_stack;
        size_t m_size;
    };

    TPDFStructure& m_structure;
    std::string_view m_text;
    size_t m_pos = 0;
    size_t m_unbalancedLiteral = std::string_view::npos;
};

void TPDFObjectParser::SkipWhite()
{
    // The last byte of the text is never consumed here, so a scan always has a byte to look at.
    if (m_text.empty())
        return;
    const size_t last = m_text.size() - 1;
    for (;;) {
        while (m_pos < last && Is(m_text[m_pos], kWhite))
            ++m_pos;
        if (m_pos >= last || m_text[m_pos] != '%')
            return;
        // A comment runs to the end of its line; the line end is white space.
        while (m_pos < last && m_text[m_pos] != '\n' && m_text[m_pos] != '\r')
            ++m_pos;
    }
}

TPDFObject* TPDFObjectParser::Scan(int depth)
{
    if (m_pos >= m_text.size())
        return nullptr;
    const char c = m_text[m_pos];
    if (c == '<' && Remaining() >= 4 && m_text[m_pos + 1] == '<') {
        // Deeper nesting scans as nothing, which ends every enclosing container there.
        return depth < kMaxNestingDepth ? ScanDictionary(depth + 1) : nullptr;
    }
    if (c == '[' && Remaining() >= 2)
        return depth < kMaxNestingDepth ? ScanArray(depth + 1) : nullptr;
    // Keywords are looked for only where one can start: most tokens are numbers and names.
    if (c == 't' && AtKeyword("true")) {
        m_pos += 4;
        return m_structure.NewBoolean(true);
    }
    if (c == 'f' && AtKeyword("false")) {
        m_pos += 5;
        return m_structure.NewBoolean(false);
    }
    if (c == 'n' && AtKeyword("null")) {
        m_pos += 4;
        return m_structure.NewNull();
    }
    if (c == '-' || c == '.' || Is(c, kDigit))
        return ScanNumberOrReference();
    if (c == '(' && Remaining() >= 2)
        return ScanLiteral();
    if (c == '<')
        return ScanHex();
    if (c == '/')
        return ScanName();
    return nullptr;
}

TPDFObject* TPDFObjectParser::ScanDictionary(int depth)
{
    m_pos += 2;
    TPDFDictionary* dictionary = m_structure.NewDictionary();
    std::vector<TPDFDictEntry>& entries = Scratch().Entries;
    const TTruncate guard(entries);
    const size_t base = guard.Base();
    // Repeated keys replace the earlier entry in place. Small dictionaries find the earlier key
    // by a linear search; past a handful of entries an index keeps a hostile dictionary with
    // thousands of keys from costing quadratic time.
    constexpr size_t kIndexFrom = 16;
    std::unordered_map<std::string_view, size_t> keyIndex;
    for (;;) {
        SkipWhite();
        TPDFObject* key = Scan(depth);
        SkipWhite();
        TPDFObject* value = Scan(depth);
        auto* name = AsKind<TPDFName>(key);
        if (!name || !value)
            break;
        const size_t count = entries.size() - base;
        size_t index = count;
        if (count < kIndexFrom) {
            for (size_t i = 0; i < count; ++i) {
                if (entries[base + i].Key->Value == name->Value) {
                    index = i;
                    break;
                }
            }
        } else {
            if (keyIndex.empty())
                for (size_t i = 0; i < count; ++i)
                    keyIndex.emplace(entries[base + i].Key->Value, i);
            index = keyIndex.try_emplace(name->Value, count).first->second;
        }
        if (index == count)
            entries.push_back({name, value});
        else
            entries[base + index] = {name, value};
    }
    if (Remaining() >= 2 && m_text[m_pos] == '>' && m_text[m_pos + 1] == '>')
        m_pos += 2;
    dictionary->m_entries.reserve(entries.size() - base);
    for (size_t i = base; i < entries.size(); ++i)
        dictionary->PutEntry(-1, entries[i].Key, entries[i].Value);
    return dictionary;
}

TPDFObject* TPDFObjectParser::ScanArray(int depth)
{
    ++m_pos;
    TPDFArray* array = m_structure.NewArray();
    std::vector<TPDFObject*>& items = Scratch().Items;
    const TTruncate guard(items);
    const size_t base = guard.Base();
    for (;;) {
        SkipWhite();
        TPDFObject* item = Scan(depth);
        if (!item)
            break;
        items.push_back(item);
    }
    if (At(']'))
        ++m_pos;
    array->ReserveSlots(static_cast<int>(std::min<size_t>(items.size() - base, INT_MAX)));
    for (size_t i = base; i < items.size(); ++i)
        array->Add(items[i]);
    return array;
}

bool TPDFObjectParser::AtKeyword(std::string_view word) const
{
    if (m_text.substr(m_pos, word.size()) != word)
        return false;
    const size_t end = m_pos + word.size();
    return end == m_text.size() || Is(m_text[end], kWhite | kDelimiter);
}

double TPDFObjectParser::ScanNumberToken(bool& hasDot)
{
    const std::string_view token = SkipNumberToken(hasDot);
    return NumberTokenValue(token, hasDot);
}

std::string_view TPDFObjectParser::SkipNumberToken(bool& hasDot)
{
    const size_t start = m_pos;
    hasDot = m_text[m_pos] == '.';
    ++m_pos;
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (Is(c, kDigit)) {
            ++m_pos;
        } else if (c == '.' && !hasDot) {
            hasDot = true;
            ++m_pos;
        } else {
            break;
        }
    }
    return m_text.substr(start, m_pos - start);
}

TPDFObject* TPDFObjectParser::ScanNumberOrReference()
{
    bool hasDot = false;
    const double value = ScanNumberToken(hasDot);
    if (!hasDot) {
        // "n g R" (ISO 32000-1 7.3.10); anything else leaves the cursor after the first number.
        const size_t afterFirst = m_pos;
        SkipWhite();
        if (m_pos < m_text.size() && Is(m_text[m_pos], kDigit)) {
            // In an array of integers the next one is read again as an item of its own: its
            // value is wanted only when an "R" makes it a generation.
            bool secondDot = false;
            const std::string_view second = SkipNumberToken(secondDot);
            SkipWhite();
            if (At('R')) {
                ++m_pos;
                const double generation = NumberTokenValue(second, secondDot);
                return m_structure.NewIndRef(TruncateToInt32(value), TruncateToInt32(generation));
            }
        }
        m_pos = afterFirst;
    }
    TPDFNumeric* number = m_structure.NewNumeric(value);
    if (hasDot) {
        // The token ends at m_pos when no reference was read; its digits after the point.
        size_t from = m_pos;
        while (from > 0 && m_text[from - 1] != '.')
            --from;
        number->ReadDecimals =
            static_cast<uint8_t>(std::min<size_t>(m_pos - from, kMaxReadDecimals));
    }
    return number;
}

TPDFObject* TPDFObjectParser::ScanLiteral()
{
    // Every enclosing container retries the token where its member failed; remembering an
    // unbalanced literal keeps deep nesting from rescanning the rest of the text per level.
    if (m_pos == m_unbalancedLiteral)
        return nullptr;
    // Balanced parentheses need no escape inside a literal (ISO 32000-1 7.3.4.2).
    size_t depth = 1;
    size_t p = m_pos + 1;
    for (; p < m_text.size(); ++p) {
        const char c = m_text[p];
        if (c == '\\' && p + 1 < m_text.size()) {
            const char next = m_text[p + 1];
            if (next == '(' || next == ')' || next == '\\') {
                ++p;
                continue;
            }
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            break;
        }
    }
    if (p >= m_text.size()) {
        m_unbalancedLiteral = m_pos;
        return nullptr;
    }
    const std::string_view inner = m_text.substr(m_pos + 1, p - m_pos - 1);
    m_pos = p + 1;
    return m_structure.NewString(UnescapeLiteral(inner, true), false);
}

TPDFObject* TPDFObjectParser::ScanHex()
{
    // An unterminated token runs to the text's last byte, which then stands in for the ">".
    size_t close = m_text.find('>', m_pos + 1);
    if (close == std::string_view::npos)
        close = m_text.size() - 1;
    const std::string_view inner =
        close > m_pos ? m_text.substr(m_pos + 1, close - m_pos - 1) : std::string_view();
    m_pos = close + 1;
    TBytes digits;
    digits.reserve(inner.size() + 1);
    for (const char c : inner)
        if (Is(c, kHexDigit))
            digits += UpperAscii(c);
    if (digits.size() % 2 != 0)
        digits += '0';
    TBytes bytes(digits.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(HexValue(digits[2 * i]) * 16 + HexValue(digits[2 * i + 1]));
    return m_structure.NewString(bytes, true);
}

TPDFObject* TPDFObjectParser::ScanName()
{
    size_t end = m_pos + 1;
    while (end < m_text.size() && !Is(m_text[end], kWhite | kDelimiter))
        ++end;
    const std::string_view raw = m_text.substr(m_pos + 1, end - m_pos - 1);
    m_pos = end;
    if (raw.find('#') == std::string_view::npos)
        return m_structure.NewName(raw);
    // ISO 32000-1 7.3.5: "#" and two hexadecimal digits stand for one byte.
    TBytes value;
    value.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size() && Is(raw[i + 1], kHexDigit) &&
            Is(raw[i + 2], kHexDigit)) {
            value += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
            i += 2;
        } else {
            value += raw[i];
        }
    }
    return m_structure.NewName(value);
}

// ---------------------------------------------------------------------------------------------
// TPDFStructure entry points

TPDFObject* TPDFStructure::ParseObject(std::string_view text)
{
    size_t consumed = 0;
    return ParseObjectCounted(text, consumed);
}

TPDFObject* TPDFStructure::ParseObjectCounted(std::string_view text, size_t& consumed)
{
    consumed = 0;
    TPDFObject* object = nullptr;
    if (!text.empty()) {
        try {
            TPDFObjectParser parser(*this, text);
            object = parser.ParseTop(consumed);
        } catch (...) {
            // The parser never reports; what it made so far stays in the arena.
            consumed = 0;
            object = nullptr;
        }
    }
    return object ? object : NewNull();
}

TBytes TPDFStructure::UnescapeContentLiteral(std::string_view token)
{
    if (token.size() < 2)
        return {};
    return UnescapeLiteral(token.substr(1, token.size() - 2), false);
}

TBytes TPDFStructure::DecodeHexToken(std::string_view token)
{
    if (token.size() < 2 || token.front() != '<' || token.back() != '>')
        return {};
    TBytes digits;
    digits.reserve(token.size());
    for (const char c : token.substr(1, token.size() - 2)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            digits += UpperAscii(c);
    }
    if (digits.size() % 2 != 0)
        digits += '0';
    TBytes bytes(digits.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A pair holding a letter past F is not hexadecimal and gives 0.
        const int high = HexValue(digits[2 * i]);
        const int low = HexValue(digits[2 * i + 1]);
        bytes[i] = high < 0 || low < 0 ? '\0' : static_cast<char>(high * 16 + low);
    }
    return bytes;
}

} // namespace lumora
