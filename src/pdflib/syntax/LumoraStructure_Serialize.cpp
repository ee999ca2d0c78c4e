// Writing objects back as PDF syntax (ISO 32000-1 7.3). This is the library's only writer of
// object text; the document writer wraps it in "n g obj" ... "endobj".

#include "LumoraError.h"
#include "LumoraLimits.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace lumora {

namespace {

/// More decimals than a double carries would only print noise (and need a larger buffer).
constexpr int kMaxNumberDecimals = 20;
/// The largest magnitude written. It is the largest 64-bit integer, so whatever is written reads
/// back through the parser's 64-bit decimal reader; larger values (and infinities) are clamped.
constexpr const char* kLargestNumberText = "9223372036854775807";
constexpr double kTwoTo63 = 9223372036854775808.0;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Depth of nested Serialize calls on this thread. A parsed tree is shallow; a container that
// code made hold itself would otherwise recurse until the stack runs out.
thread_local int tSerializeDepth = 0;

class TSerializeGuard
{
  public:
    TSerializeGuard()
    {
        if (tSerializeDepth >= kMaxObjectTreeDepth)
            throw ELumoraError("object tree too deep to serialize");
        ++tSerializeDepth;
    }
    ~TSerializeGuard() { --tSerializeDepth; }
    TSerializeGuard(const TSerializeGuard&) = delete;
    TSerializeGuard& operator=(const TSerializeGuard&) = delete;
};

bool NeedsNameEscape(unsigned char c)
{
    // ISO 32000-1 7.3.5: regular characters only; delimiters, whitespace, '#' and anything
    // outside the printable ASCII range go as #xx.
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (c) {
    case '/':
    case '(':
    case ')':
    case '#':
    case '%':
    case '[':
    case ']':
    case '{':
    case '}':
    case '<':
    case '>':
        return true;
    default:
        return false;
    }
}

/// The second byte of the literal-string escape for `c`, or 0 when `c` is written as itself.
char LiteralEscape(unsigned char c)
{
    switch (c) {
    case 8:
        return 'b';
    case 9:
        return 't';
    case 10:
        return 'n';
    case 12:
        return 'f';
    case 13:
        return 'r';
    case '(':
    case ')':
    case '\\':
        return static_cast<char>(c);
    default:
        return 0;
    }
}

void AppendHexByte(TBytes& out, unsigned char c)
{
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
}

// Writes `value` with `decimals` digits after the point, trailing zeros and a bare point dropped,
// without the general conversion: scaled by 10^decimals, the value is rounded to a whole number of
// units. False when that cannot be trusted to match the correctly rounded conversion: outside
// 2^31 units, or with a fraction so near one half that the scaling's rounding could tip it.
bool AppendScaledNumber(char* buffer, size_t& length, double value, int decimals)
{
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    static constexpr uint64_t kUnits[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};
    if (decimals < 0 || decimals > 9)
        return false;
    // Powers of ten up to 10^22 are exact, so the product is rounded once; below 2^31 its error
    // stays under 2^-22, far inside the margin around one half.
    const double scaled = std::fabs(value) * kPowers[decimals];
    if (!(scaled < 2147483648.0))
        return false;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-6)
        return false;
    const uint64_t units = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    char* out = buffer;
    if (units == 0) {
        *out++ = '0';
        length = 1;
        return true;
    }
    if (value < 0)
        *out++ = '-';
    const uint64_t scale = kUnits[decimals];
    out = std::to_chars(out, buffer + 32, units / scale).ptr;
    uint64_t rest = units % scale;
    if (rest != 0) {
        int digits = decimals;
        while (rest % 10 == 0) {
            rest /= 10;
            --digits;
        }
        *out++ = '.';
        char* end = out + digits;
        for (char* p = end; p > out; rest /= 10)
            *--p = static_cast<char>('0' + rest % 10);
        out = end;
    }
    length = size_t(out - buffer);
    return true;
}

} // namespace

TBytes FormatPDFNumber(double value, int decimals)
{
    if (std::isnan(value))
        return "0";
    {
        char buffer[48];
        size_t length = 0;
        if (AppendScaledNumber(buffer, length, value, decimals))
            return TBytes(buffer, length);
    }
    if (value >= kTwoTo63)
        return kLargestNumberText;
    if (value <= -kTwoTo63)
        return TBytes("-") + kLargestNumberText;
    decimals = std::clamp(decimals, 0, kMaxNumberDecimals);
    // Sign, 19 integer digits, the point and the decimals fit with room to spare. to_chars never
    // consults the locale, so the separator is always ".".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";
    std::string_view text(buffer, size_t(result.ptr - buffer));
    if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0')
            text.remove_suffix(1);
        if (text.back() == '.')
            text.remove_suffix(1);
    }
    // A negative value that rounds to zero is written as plain 0.
    if (text == "-0")
        return "0";
    return TBytes(text);
}

TBytes TPDFObject::SerializeText() const
{
    TBytes out;
    Serialize(out);
    return out;
}

void TPDFNull::Serialize(TBytes& out) const
{
    out += "null";
}

void TPDFBoolean::Serialize(TBytes& out) const
{
    out += Value ? "true" : "false";
}

void TPDFNumeric::Serialize(TBytes& out) const
{
    // Whole numbers (widths, boxes, lengths: most numbers of a file) are written as the integer
    // they are, which is what FormatPDFNumber gives them once it drops the point and the zeros.
    constexpr double kTwoTo53 = 9007199254740992.0;
    if (Value == std::trunc(Value) && std::fabs(Value) < kTwoTo53) {
        char buffer[24];
        // Zero of either sign is written as 0.
        const auto whole = Value == 0 ? int64_t(0) : static_cast<int64_t>(Value);
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), whole);
        out.append(buffer, result.ptr);
        return;
    }
    out += FormatPDFNumber(Value, std::max<int>(Owner()->NumberDecimals, ReadDecimals));
}

void TPDFIndRef::Serialize(TBytes& out) const
{
    char buffer[32];
    char* end = std::to_chars(buffer, buffer + 12, RefNumber).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + 12, RefGeneration).ptr;
    *end++ = ' ';
    *end++ = 'R';
    out.append(buffer, end);
}

void TPDFName::Serialize(TBytes& out) const
{
    out += '/';
    for (const char ch : Value) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsNameEscape(c)) {
            out += '#';
            AppendHexByte(out, c);
        } else {
            out += ch;
        }
    }
}

void TPDFString::Serialize(TBytes& out) const
{
    if (Hex) {
        out.reserve(out.size() + 2 + 2 * Value.size());
        out += '<';
        for (const char ch : Value)
            AppendHexByte(out, static_cast<unsigned char>(ch));
        out += '>';
        return;
    }
    // Size the text in one pass, then fill it.
    size_t size = 2 + Value.size();
    for (const char ch : Value)
        if (LiteralEscape(static_cast<unsigned char>(ch)))
            ++size;
    out.reserve(out.size() + size);
    out += '(';
    for (const char ch : Value) {
        if (const char escape = LiteralEscape(static_cast<unsigned char>(ch))) {
            out += '\\';
            out += escape;
        } else {
            out += ch;
        }
    }
    out += ')';
}

void TPDFArray::Serialize(TBytes& out) const
{
    TSerializeGuard guard;
    // Lines are broken once they pass 80 bytes, counted from the opening bracket at first.
    constexpr size_t kLineLength = 80;
    size_t lineStart = out.size();
    out += "[ ";
    for (const TPDFObject* item : m_items) {
        if (!item)
            continue;
        item->Serialize(out);
        if (out.back() != '\n')
            out += ' ';
        if (out.size() - lineStart > kLineLength) {
            out += '\n';
            lineStart = out.size();
        }
    }
    out += ']';
}

void TPDFDictionary::Serialize(TBytes& out) const
{
    TSerializeGuard guard;
    const size_t count = m_entries.size();
    const bool multi = Owner()->MultiLineDictionaries || count > 1;
    out += "<<";
    out += multi ? '\n' : ' ';
    for (const TPDFDictEntry& entry : m_entries) {
        const size_t entryStart = out.size();
        try {
            if (entry.Key)
                entry.Key->Serialize(out);
            out += ' ';
            if (entry.Value)
                entry.Value->Serialize(out);
        } catch (const std::exception&) {
            // One broken entry must not cost the rest of the dictionary; the comment marks it.
            out.resize(entryStart);
            out += "% bug \n";
        }
        if (multi && out.back() != '\n')
            out += '\n';
    }
    if (count == 1 && !multi)
        out += ' ';
    out += ">>\n";
}

void TPDFStream::Serialize(TBytes& out) const
{
    TSerializeGuard guard;
    m_dictionary->Serialize(out);
    out += "stream\n";
    out += *m_rawData;
    out += "\nendstream";
}

void TPDFStream::SerializeHead(TBytes& out) const
{
    TSerializeGuard guard;
    m_dictionary->Serialize(out);
    out += "stream\n";
}

} // namespace lumora
