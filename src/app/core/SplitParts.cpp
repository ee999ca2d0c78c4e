#include "SplitParts.h"

#include "Lumora.h"
#include "LumoraError.h"
#include "LumoraExtra.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace lumora {

namespace {

TText DecimalText(int64_t value)
{
    return Utf8ToText(std::to_string(value));
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\u00A0';
}

// Characters no common file system takes in a name (Windows forbids the most), and the
// controls, which are legal on Linux but make names nobody can type.
bool IsForbidden(char16_t c)
{
    return std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos;
}

bool IsControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

void TrimEnd(TText& text)
{
    while (!text.empty() && (IsBlank(text.back()) || text.back() == u'.'))
        text.pop_back();
}

char16_t FoldAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

TText Folded(const TText& text)
{
    TText folded = text;
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldAscii);
    return folded;
}

// Device names Windows keeps in every folder, with or without an extension.
bool IsReservedDeviceName(const TText& name)
{
    const TText base = Folded(name.substr(0, name.find(u'.')));
    static constexpr std::u16string_view kNames[] = {u"CON", u"PRN", u"AUX", u"NUL"};
    if (std::find(std::begin(kNames), std::end(kNames), base) != std::end(kNames))
        return true;
    return base.size() == 4 && (base.starts_with(u"COM") || base.starts_with(u"LPT")) &&
           base[3] >= u'1' && base[3] <= u'9';
}

// The UTF-8 of `text` cut to at most `limit` bytes without splitting a character.
TBytes CutUtf8(const TText& text, size_t limit)
{
    TBytes bytes = TextToUtf8(text);
    if (bytes.size() <= limit)
        return bytes;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.resize(end);
    return bytes;
}

} // namespace

std::vector<TSplitPart> BookmarkParts(const std::vector<TLumoraOutlineItem>& outline, int32_t level,
                                      int32_t pageCount)
{
    std::vector<const TLumoraOutlineItem*> cuts;
    for (const TLumoraOutlineItem& item : outline)
        if (item.Level <= level && item.Page >= 1 && item.Page <= pageCount)
            cuts.push_back(&item);
    std::stable_sort(cuts.begin(), cuts.end(),
                     [](const auto* a, const auto* b) { return a->Page < b->Page; });
    std::vector<TSplitPart> parts;
    if (cuts.empty())
        return parts;
    if (cuts.front()->Page > 1)
        parts.push_back({{1, cuts.front()->Page - 1}, {}});
    for (size_t i = 0; i < cuts.size();) {
        const int32_t first = cuts[i]->Page;
        size_t next = i + 1;
        while (next < cuts.size() && cuts[next]->Page == first)
            ++next;
        const int32_t last = next < cuts.size() ? cuts[next]->Page - 1 : pageCount;
        parts.push_back({{first, last}, cuts[i]->Title});
        i = next;
    }
    return parts;
}

std::vector<int32_t> ParseBeforePages(std::string_view text, std::string& error)
{
    std::vector<int32_t> pages;
    error.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::string_view item = text.substr(start, comma - start);
        start = comma + 1;
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        int32_t page = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), page);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() || page < 1) {
            error = "'" + std::string(item) +
                    "' is not a page number (the list is page numbers "
                    "separated by commas, e.g. 5,12,30)";
            return {};
        }
        if (!pages.empty() && page <= pages.back()) {
            error = "the pages must be listed in ascending order without repeats (" +
                    std::to_string(page) + " follows " + std::to_string(pages.back()) + ")";
            return {};
        }
        pages.push_back(page);
    }
    return pages;
}

std::vector<TSplitPart> BeforePageParts(const std::vector<int32_t>& pages, int32_t pageCount)
{
    if (!pages.empty() && pages.back() > pageCount) {
        throw ELumoraError("there is no page " + std::to_string(pages.back()) +
                           " to split before: the file has " + std::to_string(pageCount) +
                           (pageCount == 1 ? " page" : " pages"));
    }
    std::vector<TSplitPart> parts;
    int32_t first = 1;
    for (const int32_t page : pages) {
        if (page > first) {
            parts.push_back({{first, page - 1}, {}});
            first = page;
        }
    }
    if (pageCount >= first)
        parts.push_back({{first, pageCount}, {}});
    return parts;
}

TText SafeFileTitle(std::string_view title)
{
    TText text;
    for (const char16_t c : Utf8ToText(title)) {
        if (IsForbidden(c))
            text += u'_';
        else if (IsControl(c))
            text += u' ';
        else
            text += c;
    }
    size_t lead = 0;
    while (lead < text.size() && IsBlank(text[lead]))
        ++lead;
    text.erase(0, lead);
    TrimEnd(text);
    text = Utf8ToText(CutUtf8(text, kMaxTitleBytes));
    TrimEnd(text);
    if (!text.empty() && IsReservedDeviceName(text))
        text += u'_';
    return text;
}

TText MakePartName(int32_t number, std::string_view title, const TText& stem,
                   const TText& counterText, std::string_view separator)
{
    TText safe = SafeFileTitle(title);
    if (safe.empty())
        safe = DecimalText(number);
    const TText partStem = stem == kTitleToken ? safe : stem;
    if (counterText == kTitleToken)
        return partStem + Utf8ToText(separator) + safe + u".pdf";
    return MakeOutputName(number, partStem, counterText, separator);
}

void MakeNamesUnique(std::vector<TText>& names)
{
    std::unordered_map<TText, int> taken;
    for (const TText& name : names)
        taken.emplace(Folded(name), 0);
    std::unordered_map<TText, int> seen;
    for (TText& name : names) {
        const TText key = Folded(name);
        if (seen[key]++ == 0)
            continue;
        const size_t dot = name.rfind(u'.');
        const TText stem = dot == TText::npos ? name : name.substr(0, dot);
        const TText extension = dot == TText::npos ? TText() : name.substr(dot);
        for (int k = seen[key];; ++k) {
            const TText candidate = stem + u" (" + DecimalText(k) + u")" + extension;
            if (taken.emplace(Folded(candidate), 0).second) {
                name = candidate;
                break;
            }
        }
    }
}

} // namespace lumora
