#include "LumoraUtils.h"

#include "FolivexLimits.h"
#include "LumoraError.h"
#include "LumoraExtra.h"
#include "SplitParts.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace lumora {

namespace {

// Blanks and control characters, as the window's text fields may carry them at either end.
template <typename TChar> bool IsBlankOrControl(TChar c)
{
    return static_cast<uint32_t>(c) <= 0x20;
}

template <typename TChar>
std::basic_string_view<TChar> TrimBlanks(std::basic_string_view<TChar> text)
{
    while (!text.empty() && IsBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

// Shared by SplitText (UTF-16) and the page-list parser (bytes), so that single page items
// reach the caller exactly as typed, without a round trip through UTF-16.
template <typename TChar>
std::vector<std::basic_string_view<TChar>> SplitPieces(std::basic_string_view<TChar> text,
                                                       std::basic_string_view<TChar> delimiter)
{
    std::vector<std::basic_string_view<TChar>> pieces;
    // An empty delimiter occurs everywhere; the text stays one piece instead of looping forever.
    if (!delimiter.empty()) {
        for (size_t at = text.find(delimiter); at != text.npos; at = text.find(delimiter)) {
            if (at > 0)
                pieces.push_back(text.substr(0, at));
            text.remove_prefix(at + delimiter.size());
        }
    }
    pieces.push_back(text);
    return pieces;
}

[[noreturn]] void ThrowNotAnInteger(std::string_view text)
{
    throw ELumoraError("'" + std::string(text) + "' is not a valid integer value");
}

// A decimal integer with an optional sign; blanks around it are tolerated ("1 - 3").
int32_t ToInteger(std::string_view text)
{
    std::string_view digits = TrimBlanks(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        ThrowNotAnInteger(text);
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            ThrowNotAnInteger(text);
        value = value * 10 + (c - '0');
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            ThrowNotAnInteger(text);
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max())
        ThrowNotAnInteger(text);
    return static_cast<int32_t>(value);
}

bool EqualsIgnoringCase(const TText& a, std::u16string_view b)
{
    auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](auto x, auto y) { return fold(x) == fold(y); });
}

// The file's name without folder and extension.
TText BaseNameOf(const TText& path)
{
    TText name = path.substr(path.find_last_of(u'/') + 1);
    const size_t dot = name.find_last_of(u'.');
    if (dot != TText::npos)
        name.erase(dot);
    return name;
}

TText PadWithZeros(TText counter, size_t width)
{
    if (counter.size() < width)
        counter.insert(0, width - counter.size(), u'0');
    return counter;
}

TText DecimalText(int64_t number)
{
    const std::string digits = std::to_string(number);
    return TText(digits.begin(), digits.end());
}

bool IsTitleToken(const TText& token)
{
    return EqualsIgnoringCase(token, u"Title");
}

// Appends code point `c` as UTF-16.
void AppendUtf16(TText& text, char32_t c)
{
    if (c < 0x10000) {
        text += char16_t(c);
    } else {
        c -= 0x10000;
        text += char16_t(0xD800 + (c >> 10));
        text += char16_t(0xDC00 + (c & 0x3FF));
    }
}

// The well-formed UTF-8 sequence at the start of `bytes` (Unicode 3.9, table 3-7): its code
// point and length, or length 0 when the sequence is ill-formed.
size_t DecodeUtf8(std::string_view bytes, char32_t& c)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// One item of a page list as a span; `open` when it reads "3-". Throws for a part that is not a
// decimal integer.
struct TListItem
{
    int64_t First = 0;
    int64_t Last = 0;
    bool Open = false;
};

TListItem ParseListItem(std::string_view item)
{
    TListItem result;
    const size_t dash = item.find('-');
    if (dash == item.npos) {
        result.First = result.Last = ToInteger(item);
        return result;
    }
    const std::string_view left = TrimBlanks(item.substr(0, dash));
    const std::string_view right = TrimBlanks(item.substr(dash + 1));
    // "-3" and "1-2-3" have no reading as a run of pages.
    if (left.empty() || right.find('-') != right.npos)
        ThrowNotAnInteger(item);
    result.First = ToInteger(left);
    if (right.empty()) {
        result.Open = true;
        return result;
    }
    result.Last = ToInteger(right);
    if (result.First > result.Last)
        std::swap(result.First, result.Last);
    return result;
}

} // namespace

TText FileNameToText(std::string_view bytes)
{
    TText text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t c = 0;
        size_t length = DecodeUtf8(bytes, c);
        if (length == 0) {
            c = 0xDC00 + static_cast<unsigned char>(bytes.front());
            length = 1;
        }
        AppendUtf16(text, c);
        bytes.remove_prefix(length);
    }
    return text;
}

TBytes FileNameBytes(const TText& text)
{
    return TextToFileName(text);
}

std::vector<TPageSpan> ListedPageSpans(std::string_view text, int32_t pageCount)
{
    std::vector<TPageSpan> spans;
    size_t items = 0;
    for (std::string_view piece : SplitPieces<char>(text, ",")) {
        if (TrimBlanks(piece).empty())
            continue;
        if (++items > kMaxPageListItems)
            throw ELumoraError("The page list has more than " + std::to_string(kMaxPageListItems) +
                               " items");
        TListItem item = ParseListItem(piece);
        if (item.Open)
            item.Last = std::max<int64_t>(item.First, pageCount);
        const int64_t first = std::max<int64_t>(item.First, 1);
        const int64_t last = std::min<int64_t>(item.Last, pageCount);
        if (first <= last)
            spans.push_back({int32_t(first), int32_t(last)});
    }
    std::sort(spans.begin(), spans.end(),
              [](const TPageSpan& a, const TPageSpan& b) { return a.First < b.First; });
    std::vector<TPageSpan> merged;
    for (const TPageSpan& span : spans) {
        if (!merged.empty() && int64_t(span.First) <= int64_t(merged.back().Last) + 1)
            merged.back().Last = std::max(merged.back().Last, span.Last);
        else
            merged.push_back(span);
    }
    return merged;
}

std::vector<TPageSpan> ComplementSpans(const std::vector<TPageSpan>& spans, int32_t pageCount)
{
    std::vector<TPageSpan> result;
    int64_t next = 1;
    for (const TPageSpan& span : spans) {
        if (span.First > next)
            result.push_back({int32_t(next), span.First - 1});
        next = std::max<int64_t>(next, int64_t(span.Last) + 1);
    }
    if (next <= pageCount)
        result.push_back({int32_t(next), pageCount});
    return result;
}

TBytes SpansToListText(const std::vector<TPageSpan>& spans)
{
    TBytes text;
    for (const TPageSpan& span : spans) {
        if (!text.empty())
            text += ',';
        text += std::to_string(span.First);
        if (span.Last != span.First)
            text += '-' + std::to_string(span.Last);
    }
    return text;
}

TText UnsafeOutputNameText(const TText& name)
{
    if (name.find(u'/') != TText::npos)
        return u"holds \"/\", so the file would not be written in the output folder";
    if (name.find(u'\0') != TText::npos)
        return u"holds a NUL character";
    if (name.empty() || name == u"." || name == u"..")
        return u"is not a file name";
    return {};
}

std::vector<TBytes> SplitText(const TText& text, const TText& delimiter)
{
    std::vector<TBytes> items;
    for (std::u16string_view piece : SplitPieces<char16_t>(text, delimiter))
        items.push_back(TextToUtf8(TText(piece)));
    return items;
}

std::vector<TBytes> ParsePageList(std::string_view text)
{
    std::vector<TBytes> pages;
    auto addPage = [&pages](TBytes page) {
        if (pages.size() >= kMaxPageListItems)
            throw ELumoraError("The page list names more than " +
                               std::to_string(kMaxPageListItems) + " pages");
        pages.push_back(std::move(page));
    };
    for (std::string_view piece : SplitPieces<char>(TrimBlanks(text), ",")) {
        const auto parts = SplitPieces<char>(piece, "-");
        if (parts.size() == 1) {
            if (!parts[0].empty())
                addPage(TBytes(parts[0]));
            continue;
        }
        // Parts after the second are ignored ("1-3-7" is 1-3).
        const int32_t first = ToInteger(parts[0]);
        const int32_t last = ToInteger(parts[1]);
        for (int64_t page = first; page <= last; ++page)
            addPage(std::to_string(page));
    }
    return pages;
}

TBytes ComplementPageList(std::string_view text, int32_t pageCount)
{
    const std::vector<TBytes> items = ParsePageList(text);
    TBytes result;
    if (pageCount < 1)
        return result;
    // Each item is converted once, not once per page number: the same values and the same
    // conversion error, without page count x list length work.
    std::vector<int32_t> named;
    named.reserve(items.size());
    for (const TBytes& item : items)
        named.push_back(ToInteger(item));
    std::sort(named.begin(), named.end());
    for (int64_t page = 1; page <= pageCount; ++page) {
        if (!std::binary_search(named.begin(), named.end(), page)) {
            result += std::to_string(page);
            result += ',';
        }
    }
    if (!result.empty())
        result.pop_back();
    return result;
}

bool ParseNamePattern(const TText& pattern, TText& stemToken, TText& separator, TText& counterToken)
{
    std::u16string_view s = TrimBlanks(std::u16string_view(pattern));
    const size_t a = s.find(u'{');
    const size_t b = s.find(u'}');
    if (a == s.npos || b == s.npos) {
        stemToken.clear();
        return false;
    }
    stemToken = b > a ? TText(s.substr(a + 1, b - a - 1)) : TText();
    s.remove_prefix(b + 1);

    const size_t c = s.find(u'{');
    const size_t d = s.find(u'}');
    separator = c == s.npos ? TText() : TText(s.substr(0, c));
    if (separator.empty())
        separator = u"_";
    if (c == s.npos || d == s.npos) {
        counterToken = u"PageId";
        return false;
    }
    counterToken = d > c ? TText(s.substr(c + 1, d - c - 1)) : TText();
    return true;
}

TText MakeOutputName(int32_t number, const TText& stem, const TText& counterText,
                     std::string_view separator)
{
    // The title token of the bookmark parts reads as the number where there is no title.
    TText name =
        (stem == kTitleToken ? DecimalText(std::max(number, 1)) : stem) + Utf8ToText(separator);
    if (counterText == kTitleToken)
        return name + DecimalText(std::max(number, 1)) + (number == -1 ? u"" : u".pdf");
    if (number == -1)
        return name + counterText;
    TText counter = DecimalText(number);
    if (!EqualsIgnoringCase(counterText, u"PageId"))
        counter = PadWithZeros(std::move(counter), counterText.size());
    return name + counter + u".pdf";
}

bool MakeNamingValues(const TText& pattern, const TText& sourceFile, TNamingTokens& tokens,
                      TNamingValues& values)
{
    const bool parsed =
        ParseNamePattern(pattern, tokens.StemToken, tokens.Separator, tokens.CounterToken);
    values.Stem = EqualsIgnoringCase(tokens.StemToken, u"BaseName") ? BaseNameOf(sourceFile)
                  : IsTitleToken(tokens.StemToken)                  ? TText(kTitleToken)
                                                                    : tokens.StemToken;
    if (values.Stem.empty())
        values.Stem = u"FileName";
    values.Separator = TextToUtf8(tokens.Separator);
    values.CounterText = EqualsIgnoringCase(tokens.CounterToken, u"PageId") ? TText(u"1")
                         : IsTitleToken(tokens.CounterToken)
                             ? TText(kTitleToken)
                             : PadWithZeros(u"1", tokens.CounterToken.size());
    return parsed;
}

} // namespace lumora
