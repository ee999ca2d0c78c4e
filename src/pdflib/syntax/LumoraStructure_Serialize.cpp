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

} // namespace

TBytes FormatPDFNumber(double value, int decimals)
{
    if (std::isnan(value))
        return "0";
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
    out += FormatPDFNumber(Value, std::max<int>(Owner()->NumberDecimals, ReadDecimals));
}

void TPDFIndRef::Serialize(TBytes& out) const
{
    out += std::to_string(RefNumber);
    out += ' ';
    out += std::to_string(RefGeneration);
    out += " R";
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
    out += m_rawData;
    out += "\nendstream";
}

} // namespace lumora
