#include "LumoraCMap.h"

#include <algorithm>
#include <cstddef>

namespace lumora {

// Generated at build time from Adobe's published CMaps (data/tools/make_cmaps.py).
extern const uint32_t kAdobeJapan1Offsets[];
extern const uint16_t kAdobeJapan1Units[];
extern const size_t kAdobeJapan1CidCount;
extern const uint16_t kRksjOneByte[];
extern const uint16_t kRksjTwoByteCodes[];
extern const uint16_t kRksjTwoByteCids[];
extern const size_t kRksjTwoByteCount[];

namespace {

constexpr int64_t kEndToken = -1;
constexpr int64_t kArrayToken = -2;
constexpr uint16_t kNoCid = 0xFFFF;
/// More hex digits than a 32-bit code holds make the token unreadable.
constexpr size_t kMaxCodeDigits = 8;
/// Encoding CMaps: ranges kept (real CMaps have a handful of code space ranges and a few
/// thousand CID ranges; the full Adobe ones stay below 20,000).
constexpr size_t kMaxCodeSpaceRanges = 64;
constexpr size_t kMaxCidRanges = size_t(1) << 16;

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

/// Reads hex digits as one number; -1 when a character is not a hex digit or the text is
/// empty or too long.
int64_t ParseHex(std::string_view digits)
{
    if (digits.empty() || digits.size() > kMaxCodeDigits)
        return kEndToken;
    int64_t value = 0;
    for (char c : digits) {
        const int v = HexValue(c);
        if (v < 0)
            return kEndToken;
        value = value * 16 + v;
    }
    return value;
}

/// The next "<...>" of `text` (which it consumes), or the array or end markers. `digits`
/// receives the text between the brackets.
int64_t NextBracket(std::string_view& text, std::string_view& digits)
{
    const size_t lt = text.find('<');
    const size_t gt = text.find('>');
    const size_t bracket = text.find('[');
    if (bracket != std::string_view::npos && (lt == std::string_view::npos || bracket < lt)) {
        text.remove_prefix(bracket + 1);
        return kArrayToken;
    }
    if (lt == std::string_view::npos || gt == std::string_view::npos || gt < lt) {
        text = {};
        return kEndToken;
    }
    digits = text.substr(lt + 1, gt - lt - 1);
    text.remove_prefix(gt + 1);
    return 0;
}

struct TCodeToken
{
    int64_t Value = kEndToken;
    size_t Digits = 0;
};

TCodeToken NextCode(std::string_view& text)
{
    std::string_view digits;
    const int64_t marker = NextBracket(text, digits);
    if (marker < 0)
        return {marker, 0};
    return {ParseHex(digits), digits.size()};
}

/// A destination: UTF-16 units, four hex digits each (digits beyond a multiple of four are
/// dropped); {-2} for an array marker, {-1} when there is no token or it is unreadable.
TResultCodes NextDestination(std::string_view& text)
{
    std::string_view digits;
    const int64_t marker = NextBracket(text, digits);
    if (marker < 0)
        return {static_cast<int32_t>(marker)};
    if (digits.size() <= 4)
        return {static_cast<int32_t>(ParseHex(digits))};
    TResultCodes units;
    for (size_t at = 0; at + 4 <= digits.size(); at += 4)
        units.push_back(static_cast<int32_t>(ParseHex(digits.substr(at, 4))));
    return units;
}

void ReadBfRange(std::string_view body, TPDFCMap& map)
{
    for (;;) {
        const int64_t low = NextCode(body).Value;
        const int64_t high = NextCode(body).Value;
        if (low < 0 || high < 0)
            return;
        TResultCodes results = NextDestination(body);
        if (results.front() == kArrayToken) {
            // One destination per code. A range wider than the code space cannot be followed
            // to its end: past the last destination every token is the end marker.
            for (int64_t code = low; code <= high; ++code) {
                TResultCodes item = NextDestination(body);
                if (item.front() == kEndToken && body.empty())
                    break;
                if (code <= 0xFFFF && item.front() < 0xFFFF)
                    map.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(code),
                                   std::move(item)});
            }
        } else if (low <= 0xFFFF && high <= 0xFFFF) {
            map.push_back(
                {static_cast<uint16_t>(low), static_cast<uint16_t>(high), std::move(results)});
        }
    }
}

void ReadBfChar(std::string_view body, TPDFCMap& map)
{
    for (;;) {
        const int64_t code = NextCode(body).Value;
        if (code < 0)
            return;
        TResultCodes results = NextDestination(body);
        if (results.front() < 0)
            return;
        if (code <= 0xFFFF)
            map.push_back(
                {static_cast<uint16_t>(code), static_cast<uint16_t>(code), std::move(results)});
    }
}

/// The text from `from` up to the first `end` keyword (or `fallback`, or the end of the
/// text), and where the text after that keyword starts.
std::string_view SectionBody(std::string_view text, size_t from, std::string_view end,
                             std::string_view fallback, size_t& next)
{
    size_t stop = text.find(end, from);
    size_t length = end.size();
    if (stop == std::string_view::npos && !fallback.empty()) {
        stop = text.find(fallback, from);
        length = fallback.size();
    }
    if (stop == std::string_view::npos) {
        next = text.size();
        return text.substr(from);
    }
    next = stop + length;
    return text.substr(from, stop - from);
}

int32_t TwoByteCid(int table, uint32_t code)
{
    const size_t count = kRksjTwoByteCount[table];
    const size_t base = table == 0 ? 0 : kRksjTwoByteCount[0];
    const uint16_t* first = kRksjTwoByteCodes + base;
    const uint16_t* last = first + count;
    const uint16_t* found = std::lower_bound(first, last, code);
    if (found == last || *found != code)
        return -1;
    return kRksjTwoByteCids[base + static_cast<size_t>(found - first)];
}

/// 0 for 90ms-RKSJ-H, 1 for 90msp-RKSJ-H, -1 for any other name.
int RksjTable(std::string_view encodingName)
{
    if (encodingName == "90ms-RKSJ-H")
        return 0;
    if (encodingName == "90msp-RKSJ-H")
        return 1;
    return -1;
}

} // namespace

TPDFParsedCMap ParseCMap(std::string_view text)
{
    TPDFParsedCMap parsed;
    const size_t begin = text.find("begincodespacerange");
    if (begin == std::string_view::npos)
        return parsed;
    const size_t bodyStart = begin + std::string_view("begincodespacerange").size();
    const size_t end = text.find("endcodespacerange", bodyStart);
    if (end == std::string_view::npos)
        return parsed;

    // Only the first codespace range counts; its low bound's width tells one-byte fonts.
    std::string_view space = text.substr(bodyStart, end - bodyStart);
    const TCodeToken low = NextCode(space);
    const TCodeToken high = NextCode(space);
    parsed.OneByteCodes = low.Value >= 0 && low.Digits == 2;
    if (low.Value < 0 || high.Value < 0)
        return parsed;

    size_t at = end + std::string_view("endcodespacerange").size();
    // The next keyword positions are kept between sections, so that a CMap of many sections of
    // one kind does not search the whole rest of the text for the other kind every time.
    size_t range = 0;
    size_t chars = 0;
    for (;;) {
        if (range != std::string_view::npos && range < at)
            range = text.find("beginbfrange", at);
        if (chars != std::string_view::npos && chars < at)
            chars = text.find("beginbfchar", at);
        if (range == std::string_view::npos && chars == std::string_view::npos)
            break;
        size_t next = text.size();
        if (range < chars) {
            const size_t from = range + std::string_view("beginbfrange").size();
            ReadBfRange(SectionBody(text, from, "endbfrange", {}, next), parsed.Map);
        } else {
            // Some producers close the last bfchar section only with endcmap.
            const size_t from = chars + std::string_view("beginbfchar").size();
            ReadBfChar(SectionBody(text, from, "endbfchar", "endcmap", next), parsed.Map);
        }
        at = next;
    }
    return parsed;
}

TPDFEncodingCMap ParseEncodingCMap(std::string_view text)
{
    TPDFEncodingCMap map;
    const auto sections = [text](std::string_view begin, std::string_view end, auto read) {
        for (size_t at = text.find(begin); at != std::string_view::npos;
             at = text.find(begin, at)) {
            at += begin.size();
            size_t next = text.size();
            read(SectionBody(text, at, end, {}, next));
            at = next;
        }
    };
    sections("begincodespacerange", "endcodespacerange", [&map](std::string_view body) {
        for (;;) {
            const TCodeToken low = NextCode(body);
            const TCodeToken high = NextCode(body);
            if (low.Value < 0 || high.Value < 0 || low.Digits != high.Digits || low.Digits == 0 ||
                low.Digits > 8 || low.Digits % 2 != 0)
                return;
            if (map.CodeSpace.size() < kMaxCodeSpaceRanges)
                map.CodeSpace.push_back({static_cast<uint32_t>(low.Value),
                                         static_cast<uint32_t>(high.Value),
                                         static_cast<int>(low.Digits / 2)});
        }
    });
    // cidrange: <low> <high> cid; cidchar: <code> cid. The CID is a decimal number.
    const auto readCid = [](std::string_view& body) -> int64_t {
        size_t at = 0;
        while (at < body.size() &&
               (body[at] == ' ' || body[at] == '\r' || body[at] == '\n' || body[at] == '\t'))
            ++at;
        int64_t value = 0;
        size_t digits = 0;
        while (at < body.size() && body[at] >= '0' && body[at] <= '9' && digits < 10) {
            value = value * 10 + (body[at] - '0');
            ++at;
            ++digits;
        }
        body.remove_prefix(at);
        return digits == 0 || value > 0xFFFF ? -1 : value;
    };
    const auto readRanges = [&](std::string_view body) {
        for (;;) {
            const TCodeToken low = NextCode(body);
            const int64_t high = NextCode(body).Value;
            const int64_t cid = readCid(body);
            if (low.Value < 0 || high < 0 || cid < 0 || map.Cids.size() >= kMaxCidRanges)
                return;
            map.Cids.push_back({static_cast<uint32_t>(low.Value), static_cast<uint32_t>(high),
                                static_cast<uint32_t>(cid),
                                static_cast<int>((low.Digits + 1) / 2)});
        }
    };
    const auto readChars = [&](std::string_view body) {
        for (;;) {
            const TCodeToken code = NextCode(body);
            const int64_t cid = readCid(body);
            if (code.Value < 0 || cid < 0 || map.Cids.size() >= kMaxCidRanges)
                return;
            map.Cids.push_back({static_cast<uint32_t>(code.Value),
                                static_cast<uint32_t>(code.Value), static_cast<uint32_t>(cid),
                                static_cast<int>((code.Digits + 1) / 2)});
        }
    };
    // Sections in the order written: a later mapping of a code overrides an earlier one.
    size_t at = 0;
    for (;;) {
        const size_t range = text.find("begincidrange", at);
        const size_t chars = text.find("begincidchar", at);
        if (range == std::string_view::npos && chars == std::string_view::npos)
            break;
        size_t next = text.size();
        if (range < chars)
            readRanges(SectionBody(text, range + 13, "endcidrange", {}, next));
        else
            readChars(SectionBody(text, chars + 12, "endcidchar", {}, next));
        at = next;
    }
    return map;
}

std::vector<TPDFSplitCode> SplitByCodeSpace(const TPDFEncodingCMap& map, std::string_view bytes)
{
    std::vector<TPDFSplitCode> codes;
    if (map.CodeSpace.empty())
        return codes;
    int shortest = 4;
    for (const TPDFCodeSpaceRange& range : map.CodeSpace)
        shortest = std::min(shortest, range.Bytes);
    size_t at = 0;
    while (at < bytes.size()) {
        int length = 0;
        uint32_t code = 0;
        for (int n = 1; n <= 4 && length == 0 && at + size_t(n) <= bytes.size(); ++n) {
            code = code << 8 | static_cast<uint8_t>(bytes[at + size_t(n) - 1]);
            for (const TPDFCodeSpaceRange& range : map.CodeSpace)
                if (range.Bytes == n && code >= range.Low && code <= range.High)
                    length = n;
        }
        if (length == 0) {
            // No range matches: the bytes of the shortest range length form an unknown code.
            length = static_cast<int>(std::min<size_t>(size_t(shortest), bytes.size() - at));
            code = 0;
            for (int n = 0; n < length; ++n)
                code = code << 8 | static_cast<uint8_t>(bytes[at + size_t(n)]);
        }
        codes.push_back({code, length});
        at += size_t(length);
    }
    return codes;
}

uint32_t EncodingCodeToCid(const TPDFEncodingCMap& map, const TPDFSplitCode& code)
{
    for (auto range = map.Cids.rbegin(); range != map.Cids.rend(); ++range)
        if (range->Bytes == code.Bytes && code.Code >= range->First && code.Code <= range->Last)
            return range->Cid + (code.Code - range->First);
    return 0;
}

TText LookupUnicode(const TPDFCMap& map, uint32_t code)
{
    for (const TPDFCMapEntry& entry : map) {
        if (code < entry.FirstCode || code > entry.LastCode)
            continue;
        TText text;
        text.reserve(entry.Results.size());
        const uint32_t offset = code - entry.FirstCode;
        for (int32_t unit : entry.Results)
            text.push_back(static_cast<char16_t>((static_cast<uint32_t>(unit) + offset) & 0xFFFF));
        return text;
    }
    return {};
}

int32_t RksjToCid(bool proportional, int codeLength, uint32_t code)
{
    const int table = proportional ? 1 : 0;
    if (codeLength == 1) {
        if (code > 0xFF)
            return -1;
        const uint16_t cid = kRksjOneByte[table * 256 + code];
        return cid == kNoCid ? -1 : cid;
    }
    if (codeLength == 2)
        return TwoByteCid(table, code);
    return -1;
}

TText AdobeJapan1ToUnicode(uint32_t cid)
{
    if (cid >= kAdobeJapan1CidCount)
        return {};
    const uint32_t from = kAdobeJapan1Offsets[cid];
    const uint32_t to = kAdobeJapan1Offsets[cid + 1];
    return TText(kAdobeJapan1Units + from, kAdobeJapan1Units + to);
}

bool PredefinedSplitCodes(std::string_view encodingName, std::string_view bytes,
                          std::vector<uint16_t>& codes)
{
    codes.clear();
    const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (encodingName == "Identity-H" || encodingName == "Identity-V") {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            codes.push_back(static_cast<uint16_t>(byteAt(i) << 8 | byteAt(i + 1)));
        return true;
    }
    const int table = RksjTable(encodingName);
    if (table < 0)
        return false;
    // Shift-JIS: a byte the one-byte section knows is a code of its own; otherwise the byte
    // and the next one form a two-byte code. After an unknown two-byte code only two-byte codes
    // are tried until one is found.
    size_t i = 0;
    bool twoByteOnly = false;
    while (i < bytes.size()) {
        if (!twoByteOnly && RksjToCid(table == 1, 1, byteAt(i)) >= 0) {
            codes.push_back(byteAt(i));
            ++i;
            continue;
        }
        const uint32_t code =
            i + 1 < bytes.size() ? uint32_t(byteAt(i)) << 8 | byteAt(i + 1) : byteAt(i);
        i += 2;
        if (TwoByteCid(table, code) >= 0) {
            codes.push_back(static_cast<uint16_t>(code));
            twoByteOnly = false;
        } else {
            twoByteOnly = true;
        }
    }
    return true;
}

TText PredefinedToUnicode(std::string_view encodingName, std::string_view characterCollection,
                          uint32_t code)
{
    uint32_t cid = 0;
    if (encodingName == "Identity-H" || encodingName == "Identity-V") {
        cid = code;
    } else if (const int table = RksjTable(encodingName); table >= 0) {
        int32_t value = code <= 0xFF ? RksjToCid(table == 1, 1, code) : -1;
        if (value < 0)
            value = TwoByteCid(table, code);
        cid = value < 0 ? 0 : static_cast<uint32_t>(value);
    } else {
        return {};
    }
    if (characterCollection.starts_with("Adobe-Japan1-"))
        return AdobeJapan1ToUnicode(cid);
    if (characterCollection.starts_with("Adobe-Identity-"))
        return TText(1, static_cast<char16_t>(code & 0xFFFF));
    return {};
}

} // namespace lumora
