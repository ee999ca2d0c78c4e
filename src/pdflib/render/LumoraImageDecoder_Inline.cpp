// Inline images (ISO 32000-1, 8.9.7): scanning BI ... ID ... EI out of content text, with the
// abbreviated keys and names of Table 92 and 93, and decoding the record.
//
// Where the data ends is not marked: "EI" may occur inside binary data. The scan uses what the
// filter tells: a JPEG's markers are walked to its end, ASCII85 data ends at "~>", Flate data is
// inflated up to each "EI" candidate until enough samples come out, and unfiltered data has a
// known size.

#include "LumoraFlate.h"
#include "LumoraImageDecoder.h"
#include "LumoraImageDecoderState.h"
#include "LumoraImageLimits.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace lumora {

namespace {

/// Most Flate candidates inflated while looking for the end of inline data.
constexpr int kMaxInlineFlateCandidates = 64;

bool IsWhite(char c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool EndsToken(char c)
{
    return IsWhite(c) || c == '(' || c == '/' || c == '<' || c == '[' || c == ']';
}

/// The tokenizer of inline image dictionaries; `pos` moves past the token.
std::string_view NextToken(std::string_view text, size_t& pos)
{
    while (pos < text.size() && IsWhite(text[pos]))
        ++pos;
    if (pos >= text.size())
        return {};
    const size_t start = pos;
    if (pos + 1 == text.size()) {
        ++pos;
        return text.substr(start, 1);
    }
    const char c = text[pos];
    if (c == '(') {
        int depth = 0;
        while (pos < text.size()) {
            const char d = text[pos++];
            if (d == '\\')
                ++pos;
            else if (d == '(')
                ++depth;
            else if (d == ')' && --depth == 0)
                break;
        }
        pos = std::min(pos, text.size());
    } else if (c == '<') {
        while (pos < text.size() && text[pos] != '>')
            ++pos;
        while (pos < text.size() && text[pos] == '>')
            ++pos;
    } else if (c == '\'' || c == '[' || c == ']') {
        ++pos;
    } else {
        ++pos;
        while (pos < text.size() && !EndsToken(text[pos]))
            ++pos;
    }
    return text.substr(start, pos - start);
}

TBytes ExpandToken(std::string_view token)
{
    // Colour space abbreviations of inline images (ISO 32000-1, Table 93); filter names go
    // through ExpandFilterName.
    static constexpr std::pair<std::string_view, std::string_view> kColorSpaces[] = {
        {"/G", "/DeviceGray"},
        {"/RGB", "/DeviceRGB"},
        {"/CMYK", "/DeviceCMYK"},
        {"/I", "/Indexed"},
    };
    for (const auto& [abbreviation, full] : kColorSpaces)
        if (token == abbreviation)
            return TBytes(full);
    if (!token.empty() && token[0] == '/')
        return "/" + TBytes(ExpandFilterName(token.substr(1)));
    return TBytes(token);
}

/// The next value: one token, or a bracketed list written "[ a b ]".
TBytes ReadValue(std::string_view text, size_t& pos, bool expand)
{
    std::string_view token = NextToken(text, pos);
    if (token != "[")
        return expand ? ExpandToken(token) : TBytes(token);
    TBytes out = "[ ";
    for (int count = 0; count < 4096; ++count) {
        token = NextToken(text, pos);
        if (token.empty() || token == "]")
            break;
        out += expand ? ExpandToken(token) : TBytes(token);
        out += ' ';
    }
    out += ']';
    return out;
}

int32_t ToInteger(std::string_view token)
{
    const TBytes text(token);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

/// Position of the first "EI" at or after `from` followed by white space or the end; npos when
/// none.
size_t FindEI(std::string_view text, size_t from)
{
    while (from < text.size()) {
        const size_t at = text.find("EI", from);
        if (at == std::string_view::npos)
            return at;
        if (at + 2 == text.size() || IsWhite(text[at + 2]))
            return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

/// Reads tokens from `pos` up to the token "EI"; its position, or npos.
size_t EIByTokens(std::string_view text, size_t pos)
{
    while (pos < text.size()) {
        size_t before = pos;
        while (before < text.size() && IsWhite(text[before]))
            ++before;
        const std::string_view token = NextToken(text, pos);
        if (token.empty())
            break;
        if (token == "EI")
            return before;
    }
    return std::string_view::npos;
}

/// End of JPEG data: marker segments are walked to the end-of-image marker.
size_t JpegEnd(std::string_view data, size_t start)
{
    size_t i = start + 2;
    while (i + 1 < data.size()) {
        if (uint8_t(data[i]) != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t marker = uint8_t(data[i + 1]);
        if (marker == 0xD9)
            return i + 2;
        if (marker == 0xFF || marker == 0 || (marker >= 0xD0 && marker <= 0xD7)) {
            ++i;
            continue;
        }
        if (i + 3 >= data.size())
            break;
        const size_t length = size_t(uint8_t(data[i + 2])) << 8 | uint8_t(data[i + 3]);
        i += 2 + length;
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker that is not a stuffed zero.
            while (i + 1 < data.size() &&
                   !(uint8_t(data[i]) == 0xFF && data[i + 1] != 0 &&
                     !(uint8_t(data[i + 1]) >= 0xD0 && uint8_t(data[i + 1]) <= 0xD7)))
                ++i;
        }
    }
    return data.size();
}

void ResolveResourceSpace(TPDFInlineImage& record, const TPDFFindObjectHook& findObject,
                          TPDFDictionary* resources, const TBytes& name)
{
    if (!resources)
        return;
    auto resolve = [&](TPDFObject* object) -> TPDFObject* {
        auto* reference = AsKind<TPDFIndRef>(object);
        if (!reference)
            return object;
        return findObject ? findObject(reference) : reference->Resolve();
    };
    auto* spaces = AsKind<TPDFDictionary>(resolve(resources->GetValue("ColorSpace")));
    if (!spaces)
        return;
    record.ColorSpaceObject = resolve(spaces->GetValue(name));
}

} // namespace

bool ScanInlineImage(std::string_view content, size_t& position, TPDFInlineImage& record,
                     const TPDFFindObjectHook& findObject, TPDFDictionary* resources)
{
    size_t pos = position;
    bool sawId = false;
    for (int keys = 0; keys < 4096; ++keys) {
        const std::string_view key = NextToken(content, pos);
        if (key.empty())
            break;
        if (key == "ID") {
            sawId = true;
            break;
        }
        if (key == "/W" || key == "/Width")
            record.Width = ToInteger(NextToken(content, pos));
        else if (key == "/H" || key == "/Height")
            record.Height = ToInteger(NextToken(content, pos));
        else if (key == "/BPC" || key == "/BitsPerComponent")
            record.BitsPerComponent = ToInteger(NextToken(content, pos));
        else if (key == "/IM" || key == "/ImageMask") {
            record.ImageMask = NextToken(content, pos) == "true";
            if (record.ImageMask)
                record.ColorSpaceText = "/DeviceGray";
        } else if (key == "/CS" || key == "/ColorSpace") {
            record.ColorSpaceText = ReadValue(content, pos, true);
            const TBytes& cs = record.ColorSpaceText;
            if (cs.size() > 1 && cs[0] == '/' && cs != "/DeviceGray" && cs != "/DeviceRGB" &&
                cs != "/DeviceCMYK" && cs != "/Indexed")
                ResolveResourceSpace(record, findObject, resources, cs.substr(1));
        } else if (key == "/D" || key == "/Decode")
            record.DecodeText = ReadValue(content, pos, false);
        else if (key == "/DP" || key == "/DecodeParms") {
            TBytes v = ReadValue(content, pos, false);
            record.DecodeParmsText = v.rfind("[", 0) == 0 ? v : "[ " + v + " ]";
        } else if (key == "/F" || key == "/Filter")
            record.FilterText = ReadValue(content, pos, true);
    }
    if (!sawId)
        return false;
    // One white-space byte separates ID from the data.
    if (pos < content.size() && IsWhite(content[pos]))
        ++pos;
    const size_t start = pos;
    record.DataStart = static_cast<int32_t>(std::min<size_t>(start, INT32_MAX));

    const TBytes& filter = record.FilterText;
    const TBytes& cs = record.ColorSpaceText;
    int64_t components = cs == "/DeviceRGB" || cs == "DeviceRGB" || cs == "/RGB"
                             ? 3
                             : (cs == "/DeviceCMYK" || cs == "DeviceCMYK" ? 4 : 1);
    // A resource colour space gives its own component count.
    if (auto* array = AsKind<TPDFArray>(record.ColorSpaceObject)) {
        auto* family = array->Count() > 0 ? AsKind<TPDFName>(array->Item(0)) : nullptr;
        if (family && (family->Value == "CalRGB" || family->Value == "Lab"))
            components = 3;
        else if (family && family->Value == "ICCBased" && array->Count() > 1) {
            TPDFObject* item = array->Item(1);
            if (auto* reference = AsKind<TPDFIndRef>(item))
                item = findObject ? findObject(reference) : reference->Resolve();
            if (auto* stream = AsKind<TPDFStream>(item))
                components = std::clamp(stream->Dictionary()->GetInteger("N", 1), 1, 4);
        }
    } else if (auto* name = AsKind<TPDFName>(record.ColorSpaceObject)) {
        components = name->Value == "DeviceRGB" ? 3 : name->Value == "DeviceCMYK" ? 4 : 1;
    }
    const int64_t expected =
        int64_t(std::max(0, record.Height)) *
        ((int64_t(std::max(0, record.Width)) * std::max(0, record.BitsPerComponent) * components +
          7) /
         8);

    size_t end = std::string_view::npos;
    if ((filter == "/DCTDecode" || filter == "[ /DCTDecode ]") && start + 1 < content.size() &&
        uint8_t(content[start]) == 0xFF && uint8_t(content[start + 1]) == 0xD8) {
        end = EIByTokens(content, JpegEnd(content, start));
    } else if (filter == "[ /ASCII85Decode /FlateDecode ]" || filter == "/ASCII85Decode" ||
               filter == "[ /ASCII85Decode ]") {
        const size_t tilde = content.find("~>", start);
        if (tilde != std::string_view::npos)
            end = EIByTokens(content, tilde + 2);
    } else if (filter == "/FlateDecode" || filter == "[ /FlateDecode ]") {
        size_t last = std::string_view::npos;
        int tries = 0;
        for (size_t at = FindEI(content, start); at != std::string_view::npos;
             at = FindEI(content, at + 1)) {
            last = at;
            if (++tries > kMaxInlineFlateCandidates)
                break;
            if (int64_t(FlateDecode(content.substr(start, at - start)).size()) >= expected - 3) {
                end = at;
                break;
            }
        }
        if (end == std::string_view::npos)
            end = last;
    } else if (filter.empty()) {
        if (expected > 0 && uint64_t(expected) <= content.size() - std::min(content.size(), start))
            end = FindEI(content, start + size_t(expected));
    }
    if (end == std::string_view::npos)
        end = FindEI(content, start);
    if (end == std::string_view::npos)
        return false;
    record.Data.assign(content.substr(start, end - start));
    record.DataEnd = static_cast<int32_t>(std::min<size_t>(end, INT32_MAX));
    position = end + 2;
    return true;
}

void TPDFImageDecoder::DecodeInline(const TPDFInlineImage& record, TPDFStructure* owner)
{
    TState& s = *m_state;
    s.Owner = owner;
    try {
        // The texts are PDF syntax; a private structure parses them.
        TPDFStructure scratch;
        auto parse = [&](const TBytes& text) -> TPDFObject* {
            return text.empty() ? nullptr : scratch.ParseObject(text);
        };
        m_width = record.Width;
        m_height = record.Height;
        s.BitsPerComponent = record.BitsPerComponent;
        m_decodeText = record.DecodeText;
        if (auto* decode = AsKind<TPDFArray>(parse(record.DecodeText)))
            for (int i = 0; i < decode->Count() && i < 64; ++i) {
                auto* number = AsKind<TPDFNumeric>(decode->Item(i));
                s.Decode.push_back(number && std::isfinite(number->Value) ? number->Value : 0);
            }
        if (record.ColorSpaceObject)
            m_colorSpaceName = ResolveColorSpace(record.ColorSpaceObject, true, 0);
        else if (!record.ColorSpaceText.empty())
            m_colorSpaceName = ResolveColorSpace(parse(record.ColorSpaceText), true, 0);
        if (record.ImageMask) {
            s.BitsPerComponent = 1;
            m_maskKind = TPDFMaskKind::Stencil;
            m_colorSpaceName = "DeviceGray";
        }
        if (m_width <= 0 || m_height <= 0 ||
            uint64_t(m_width) * uint64_t(m_height) > kMaxImageSourcePixels) {
            m_errorText = "Image size out of range";
            return;
        }
        s.Samples = record.Data;
        RunFilterChain(parse(record.FilterText), parse(record.DecodeParmsText));
        DecodeImageData();
    } catch (const std::exception& e) {
        m_errorText = e.what();
        m_decoded = false;
    }
}

} // namespace lumora
