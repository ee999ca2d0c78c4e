#include "LumoraExtra.h"

#include <cstddef>
#include <cstdint>

namespace lumora {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

constexpr std::array<char16_t, 256> MakePDFDocEncoding()
{
    std::array<char16_t, 256> table{};
    // Outside 0x18-0x1F and 0x80-0xA0 the encoding agrees with ISO 8859-1 (ISO 32000-1 D.2).
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<char16_t>(i);
    constexpr char16_t kAccents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                      0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (size_t i = 0; i < 8; ++i)
        table[0x18 + i] = kAccents[i];
    // 0x80-0xA0: punctuation, ligatures and East European letters; 0x9F is undefined.
    constexpr char16_t kHigh[33] = {
        0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
        0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
        0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
    for (size_t i = 0; i < 33; ++i)
        table[0x80 + i] = kHigh[i];
    // The other codes the standard leaves undefined (DEL and the soft hyphen's slot).
    table[0x7F] = kReplacement;
    table[0xAD] = kReplacement;
    return table;
}

bool IsHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

bool HasUtf16Marker(std::string_view bytes)
{
    return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE &&
           static_cast<uint8_t>(bytes[1]) == 0xFF;
}

// Copies `units`, replacing every surrogate that is not part of a pair by U+FFFD.
TText ReplaceUnpairedSurrogates(std::u16string_view units)
{
    TText out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            out += u;
            out += units[++i];
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            out += kReplacement;
        } else {
            out += u;
        }
    }
    return out;
}

// UTF-16BE bytes after the FE FF marker; a trailing odd byte is the high half of a last unit.
TText DecodeUtf16BE(std::string_view bytes)
{
    std::u16string raw;
    raw.reserve((bytes.size() - 1) / 2);
    for (size_t i = 2; i < bytes.size(); i += 2) {
        const auto hi = static_cast<uint8_t>(bytes[i]);
        const auto lo = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : uint8_t{0};
        raw += static_cast<char16_t>(hi << 8 | lo);
    }
    return ReplaceUnpairedSurrogates(raw);
}

// The text proper: a leading U+E7xx U+F8xx pair gives the number of units that follow it.
std::u16string_view StripLengthPrefix(const TText& text)
{
    std::u16string_view view(text);
    if (view.size() >= 2 && (view[0] & 0xFF00) == 0xE700 && (view[1] & 0xFF00) == 0xF800) {
        const size_t length = size_t(view[1] & 0xFF) << 8 | size_t(view[0] & 0xFF);
        view = view.substr(2, length);
    }
    return view;
}

// The PDFDocEncoding code of `unit`, or -1. Undefined codes are never produced: their table
// slots only stand for "no character" when decoding.
int PDFDocCode(char16_t unit)
{
    const auto defined = [](size_t code) { return code != 0x7F && code != 0x9F && code != 0xAD; };
    const size_t low = unit & 0xFF;
    if (kPDFDocEncoding[low] == unit && defined(low))
        return static_cast<int>(low);
    for (size_t code = 0; code < kPDFDocEncoding.size(); ++code) {
        if (kPDFDocEncoding[code] == unit && defined(code))
            return static_cast<int>(code);
    }
    return -1;
}

void AppendUtf8(TBytes& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(TText& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | cp >> 10);
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

// Length of the UTF-8 sequence led by `lead` and the range its second byte must fall in
// (Unicode 15, table 3-7); 0 for a byte that cannot start a sequence.
int SequenceLength(uint8_t lead, uint8_t& secondMin, uint8_t& secondMax)
{
    secondMin = 0x80;
    secondMax = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0)
            secondMin = 0xA0; // overlong forms
        else if (lead == 0xED)
            secondMax = 0x9F; // surrogates
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0)
            secondMin = 0x90; // overlong forms
        else if (lead == 0xF4)
            secondMax = 0x8F; // above U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

constinit const std::array<char16_t, 256> kPDFDocEncoding = MakePDFDocEncoding();

TText DecodeTextString(std::string_view bytes)
{
    if (HasUtf16Marker(bytes))
        return DecodeUtf16BE(bytes);
    TText out;
    out.reserve(bytes.size());
    for (const char c : bytes)
        out += kPDFDocEncoding[static_cast<uint8_t>(c)];
    return out;
}

TBytes EncodeTextString(const TText& text, bool forceUtf16)
{
    const std::u16string_view units = StripLengthPrefix(text);
    if (units.empty())
        return {};
    if (!forceUtf16) {
        TBytes out;
        out.reserve(units.size());
        for (const char16_t u : units) {
            const int code = PDFDocCode(u);
            if (code < 0)
                break;
            out += static_cast<char>(code);
        }
        // Bytes that start with FE FF would read back as UTF-16 ("\u00FE\u00FF..." is a valid
        // text), so such a text goes out as UTF-16 too.
        if (out.size() == units.size() && !HasUtf16Marker(out))
            return out;
    }
    // ISO 32000-1 7.9.2.2: UTF-16BE behind the byte order marker FE FF.
    const TText clean = ReplaceUnpairedSurrogates(units);
    TBytes out;
    out.reserve(2 + 2 * clean.size());
    out += "\xFE\xFF";
    for (const char16_t u : clean) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

namespace {

// Unpaired low surrogates U+DC80..U+DCFF stand for the bytes 0x80..0xFF of a file name that are
// not part of well-formed UTF-8 (file names are bytes on Linux).
constexpr char16_t kEscapedByteBase = 0xDC00;

TText DecodeUtf8(std::string_view bytes, bool escapeBytes)
{
    TText out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        uint8_t secondMin = 0;
        uint8_t secondMax = 0;
        const int length = SequenceLength(lead, secondMin, secondMax);
        char32_t cp = lead & (0x7F >> length);
        size_t consumed = 1;
        // Consume the longest well-formed prefix; an ill-formed or cut sequence (its "maximal
        // subpart", Unicode 15 section 3.9) becomes one U+FFFD.
        bool complete = length > 0;
        for (int k = 1; complete && k < length; ++k) {
            if (i + consumed >= bytes.size()) {
                complete = false;
                break;
            }
            const auto next = static_cast<uint8_t>(bytes[i + consumed]);
            const uint8_t lo = k == 1 ? secondMin : uint8_t{0x80};
            const uint8_t hi = k == 1 ? secondMax : uint8_t{0xBF};
            if (next < lo || next > hi) {
                complete = false;
                break;
            }
            cp = cp << 6 | (next & 0x3F);
            ++consumed;
        }
        if (complete)
            AppendUtf16(out, cp);
        else if (!escapeBytes)
            out += kReplacement;
        else
            for (size_t k = 0; k < consumed; ++k)
                out += static_cast<char16_t>(kEscapedByteBase + static_cast<uint8_t>(bytes[i + k]));
        i += consumed;
    }
    return out;
}

} // namespace

TText Utf8ToText(std::string_view bytes)
{
    return DecodeUtf8(bytes, false);
}

TBytes TextToUtf8(const TText& text)
{
    const std::u16string_view units = StripLengthPrefix(text);
    TBytes out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            const char16_t low = units[++i];
            AppendUtf8(out, 0x10000 + (char32_t(u - 0xD800) << 10 | char32_t(low - 0xDC00)));
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

TText BytesOrUtf8ToText(std::string_view bytes)
{
    return HasUtf16Marker(bytes) ? DecodeUtf16BE(bytes) : DecodeUtf8(bytes, true);
}

TBytes TextToFileName(const TText& text)
{
    TBytes out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            const char16_t low = text[++i];
            AppendUtf8(out, 0x10000 + (char32_t(u - 0xD800) << 10 | char32_t(low - 0xDC00)));
        } else if (u >= kEscapedByteBase + 0x80 && u <= kEscapedByteBase + 0xFF) {
            out += static_cast<char>(u - kEscapedByteBase);
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

} // namespace lumora
