#include "LumoraStringList.h"

#include "LumoraError.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <ctype.h>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <string.h>
#include <string>
#include <utility>
#include <wchar.h>
#include <wctype.h>

namespace lumora {

namespace {

// ASCII without capitals reads the same folded or not, and as UTF-8 or in any ASCII-compatible
// code page: such keys (digits, most glyph names) skip case folding and wide characters.
bool IsFoldedAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && !(byte >= 'A' && byte <= 'Z');
    });
}

// The case-folded forms of a string, made on first need and kept, so that a sort folds each
// item once rather than once per comparison.
struct TFoldCache
{
    std::optional<std::wstring> wide;
    std::optional<TBytes> folded;
};

// A string as the collation sees it; does not own the text.
class TCollationKey
{
  public:
    explicit TCollationKey(const TBytes& text) : m_text(&text), m_foldedAscii(IsFoldedAscii(text))
    {
    }

    const TBytes& Text() const { return *m_text; }
    bool FoldedAscii() const { return m_foldedAscii; }
    TFoldCache& Cache() const { return m_cache; }

  private:
    const TBytes* m_text;
    bool m_foldedAscii;
    mutable TFoldCache m_cache;
};

// An item being sorted: it carries its text and fold cache along as it moves.
struct TSortEntry
{
    TBytes text;
    void* object = nullptr;
    bool foldedAscii = false;
    mutable TFoldCache cache;

    const TBytes& Text() const { return text; }
    bool FoldedAscii() const { return foldedAscii; }
    TFoldCache& Cache() const { return cache; }
};

// The user's collation and character classes, opened once from the environment (LC_ALL,
// LC_COLLATE/LC_CTYPE, LANG) as a locale object of its own: the process-wide C locale is never
// switched, so comparisons on several threads cannot disturb each other.
//
// Sorting compares pairwise with strcoll/wcscoll rather than through strxfrm keys: glibc's
// transformed keys do not always order like its strcoll (strings that differ in ignorable
// punctuation), and a sort that disagrees with the binary search loses items.
class TCollation
{
  public:
    TCollation()
    {
        constexpr int kMask = LC_COLLATE_MASK | LC_CTYPE_MASK;
        m_locale = newlocale(kMask, "", locale_t(0));
        if (m_locale == locale_t(0))
            m_locale = newlocale(kMask, "C", locale_t(0));
        const char* codeset = m_locale != locale_t(0) ? nl_langinfo_l(CODESET, m_locale) : "";
        m_utf8 = strcmp(codeset, "UTF-8") == 0;
    }
    ~TCollation()
    {
        if (m_locale != locale_t(0))
            freelocale(m_locale);
    }
    TCollation(const TCollation&) = delete;
    TCollation& operator=(const TCollation&) = delete;

    // TKey: TCollationKey or TSortEntry.
    template <class TKey> int Compare(const TKey& a, const TKey& b, bool caseSensitive) const;

  private:
    int Collate(const char* a, const char* b) const;
    int Collate(const wchar_t* a, const wchar_t* b) const;
    const std::wstring& Wide(const TBytes& text, TFoldCache& cache) const;
    const TBytes& Folded(const TBytes& text, TFoldCache& cache) const;

    locale_t m_locale = locale_t(0);
    bool m_utf8 = false;
};

const TCollation& Collation()
{
    static const TCollation collation;
    return collation;
}

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

template <class TChar>
int Ordinal(const std::basic_string<TChar>& a, const std::basic_string<TChar>& b)
{
    return Sign(a.compare(b));
}

int TCollation::Collate(const char* a, const char* b) const
{
    return m_locale != locale_t(0) ? strcoll_l(a, b, m_locale) : strcmp(a, b);
}

int TCollation::Collate(const wchar_t* a, const wchar_t* b) const
{
    return m_locale != locale_t(0) ? wcscoll_l(a, b, m_locale) : wcscmp(a, b);
}

// Collates two strings that may hold zero characters: the collation functions stop at the first
// zero, so each zero-separated segment is collated in turn and a string that runs out of
// segments first sorts first.
template <class TChar>
int CollateSegments(const TCollation& collation, const std::basic_string<TChar>& a,
                    const std::basic_string<TChar>& b,
                    int (TCollation::*collate)(const TChar*, const TChar*) const)
{
    size_t pa = 0;
    size_t pb = 0;
    for (;;) {
        const int result = (collation.*collate)(a.c_str() + pa, b.c_str() + pb);
        if (result != 0)
            return Sign(result);
        pa += std::char_traits<TChar>::length(a.c_str() + pa) + 1;
        pb += std::char_traits<TChar>::length(b.c_str() + pb) + 1;
        const bool moreA = pa <= a.size();
        const bool moreB = pb <= b.size();
        if (!moreA || !moreB)
            return int(moreA) - int(moreB);
    }
}

// Decodes UTF-8 and lower-cases it in the user's locale. A byte that does not belong to a
// well-formed sequence becomes U+DC00 + byte, so distinct inputs stay distinct.
const std::wstring& TCollation::Wide(const TBytes& text, TFoldCache& cache) const
{
    if (cache.wide)
        return *cache.wide;
    std::wstring& out = cache.wide.emplace();
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : std::countl_one(lead);
        char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
        // A continuation byte (one leading 1) or five and more leading 1s start nothing.
        bool valid = (length == 1 ? lead < 0x80 : length >= 2 && length <= 4) &&
                     i + size_t(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            cp = cp << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters either.
        static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        valid =
            valid && cp >= kMinimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (valid) {
            out += static_cast<wchar_t>(towlower_l(static_cast<wint_t>(cp), m_locale));
            i += size_t(length);
        } else {
            out += static_cast<wchar_t>(0xDC00 | lead);
            ++i;
        }
    }
    return out;
}

// Lower-cases a single-byte code page text in the user's locale.
const TBytes& TCollation::Folded(const TBytes& text, TFoldCache& cache) const
{
    if (!cache.folded) {
        TBytes& out = cache.folded.emplace(text);
        if (m_locale != locale_t(0)) {
            for (char& c : out)
                c = static_cast<char>(tolower_l(static_cast<unsigned char>(c), m_locale));
        }
    }
    return *cache.folded;
}

// The collation decides first. Where it sees no difference between different strings (some
// locales ignore punctuation or treat a few characters as equal), the code units decide, so
// only strings that are the same, or the same but for case, are ever equal: a sorted list in
// "ignore duplicates" mode must not drop an item that merely collates like another.
template <class TKey>
int TCollation::Compare(const TKey& a, const TKey& b, bool caseSensitive) const
{
    if (caseSensitive || (a.FoldedAscii() && b.FoldedAscii())) {
        const int result = CollateSegments<char>(*this, a.Text(), b.Text(), &TCollation::Collate);
        return result != 0 ? result : Ordinal(a.Text(), b.Text());
    }
    if (m_locale != locale_t(0) && m_utf8) {
        const std::wstring& wa = Wide(a.Text(), a.Cache());
        const std::wstring& wb = Wide(b.Text(), b.Cache());
        const int result = CollateSegments<wchar_t>(*this, wa, wb, &TCollation::Collate);
        return result != 0 ? result : Ordinal(wa, wb);
    }
    // Single-byte code pages (and the C locale) fold byte by byte.
    const TBytes& fa = Folded(a.Text(), a.Cache());
    const TBytes& fb = Folded(b.Text(), b.Cache());
    const int result = CollateSegments<char>(*this, fa, fb, &TCollation::Collate);
    return result != 0 ? result : Ordinal(fa, fb);
}

// Heap sort of entries[low..high], for ranges where quicksort keeps splitting badly.
template <class TLess>
void HeapSort(std::vector<TSortEntry>& entries, int low, int high, const TLess& less)
{
    const int n = high - low + 1;
    auto at = [&](int i) -> TSortEntry& { return entries[size_t(low + i)]; };
    auto siftDown = [&](int root, int end) {
        for (;;) {
            int child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && less(at(child), at(child + 1)))
                ++child;
            if (!less(at(root), at(child)))
                return;
            std::swap(at(root), at(child));
            root = child;
        }
    };
    for (int root = n / 2 - 1; root >= 0; --root)
        siftDown(root, n);
    for (int end = n - 1; end > 0; --end) {
        std::swap(at(0), at(end));
        siftDown(0, end);
    }
}

// Quicksort of entries[low..high] around the middle element. Recursing only into the smaller
// part keeps the stack logarithmic; a depth budget of 2 log2(n) hands ranges that crafted keys
// keep splitting badly to the heap sort, so no input takes quadratic time.
template <class TLess>
void QuickSort(std::vector<TSortEntry>& entries, int low, int high, int budget, const TLess& less)
{
    while (low < high) {
        if (budget-- <= 0) {
            HeapSort(entries, low, high, less);
            return;
        }
        const TSortEntry pivot = entries[size_t(low + (high - low) / 2)];
        int i = low;
        int j = high;
        while (i <= j) {
            while (i <= high && less(entries[size_t(i)], pivot))
                ++i;
            while (j >= low && less(pivot, entries[size_t(j)]))
                --j;
            if (i <= j) {
                if (i != j)
                    std::swap(entries[size_t(i)], entries[size_t(j)]);
                ++i;
                --j;
            }
        }
        if (j - low < high - i) {
            QuickSort(entries, low, j, budget, less);
            low = i;
        } else {
            QuickSort(entries, i, high, budget, less);
            high = j;
        }
    }
}

} // namespace

int TLumoraStringList::Compare(std::string_view a, std::string_view b) const
{
    const TBytes textA(a);
    const TBytes textB(b);
    return Collation().Compare(TCollationKey(textA), TCollationKey(textB), m_caseSensitive);
}

// ---------------------------------------------------------------------------------------------
// Storage

void TLumoraStringList::Grow()
{
    int delta = 16;
    if (m_capacity > 64)
        delta = m_capacity / 4;
    else if (m_capacity <= 8)
        delta = 4;
    if (m_capacity > INT_MAX - delta)
        throw ELumoraError("String list too large");
    m_capacity += delta;
    m_items.reserve(static_cast<size_t>(m_capacity));
}

void TLumoraStringList::InsertItem(int index, std::string_view text, void* object)
{
    if (Count() == m_capacity)
        Grow();
    m_items.insert(m_items.begin() + index, TItem{TBytes(text), object});
}

int TLumoraStringList::AddObject(std::string_view text, void* object)
{
    int index = Count();
    if (m_sorted && Find(text, index) && m_duplicates == TLumoraDuplicates::Ignore)
        return index;
    InsertItem(index, text, object);
    return index;
}

void TLumoraStringList::Insert(int index, std::string_view text, void* object)
{
    if (index < 0 || index > Count())
        throw ELumoraError("List index out of bounds");
    InsertItem(index, text, object);
}

void TLumoraStringList::Delete(int index)
{
    if (!InRange(index))
        throw ELumoraError("List index out of bounds");
    m_items.erase(m_items.begin() + index);
}

void TLumoraStringList::Clear()
{
    m_items.clear();
    m_items.shrink_to_fit();
    m_capacity = 0;
}

void TLumoraStringList::Exchange(int i, int j)
{
    if (!InRange(i) || !InRange(j))
        throw ELumoraError("List index out of bounds");
    std::swap(m_items[size_t(i)], m_items[size_t(j)]);
}

const TBytes& TLumoraStringList::Strings(int index) const
{
    static const TBytes kEmpty;
    return InRange(index) ? m_items[size_t(index)].text : kEmpty;
}

void* TLumoraStringList::Objects(int index) const
{
    return InRange(index) ? m_items[size_t(index)].object : nullptr;
}

void TLumoraStringList::SetString(int index, std::string_view text)
{
    if (InRange(index))
        m_items[size_t(index)].text.assign(text);
}

void TLumoraStringList::SetObject(int index, void* object)
{
    if (InRange(index))
        m_items[size_t(index)].object = object;
}

// ---------------------------------------------------------------------------------------------
// Lookup

bool TLumoraStringList::Find(std::string_view text, int& index) const
{
    const TCollation& collation = Collation();
    const TBytes searchText(text);
    const TCollationKey key(searchText);
    bool found = false;
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int result =
            collation.Compare(TCollationKey(m_items[size_t(middle)].text), key, m_caseSensitive);
        if (result < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (result == 0) {
                found = true;
                // Accepting duplicates: keep going left to the first of the equal run.
                if (m_duplicates != TLumoraDuplicates::Accept)
                    low = middle;
            }
        }
    }
    index = low;
    return found;
}

int TLumoraStringList::IndexOf(std::string_view text) const
{
    if (m_sorted) {
        int index = 0;
        return Find(text, index) ? index : -1;
    }
    const TCollation& collation = Collation();
    const TBytes searchText(text);
    const TCollationKey key(searchText);
    for (int i = 0; i < Count(); ++i) {
        if (collation.Compare(TCollationKey(m_items[size_t(i)].text), key, m_caseSensitive) == 0)
            return i;
    }
    return -1;
}

int TLumoraStringList::IndexOfObject(const void* object) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_items[size_t(i)].object == object)
            return i;
    }
    return -1;
}

int TLumoraStringList::IndexOfName(std::string_view name) const
{
    const TCollation& collation = Collation();
    const TBytes nameText(name);
    const TCollationKey key(nameText);
    for (int i = 0; i < Count(); ++i) {
        const TBytes& text = m_items[size_t(i)].text;
        const size_t equals = text.find('=');
        if (equals == TBytes::npos)
            continue;
        const TBytes itemName = text.substr(0, equals);
        if (collation.Compare(TCollationKey(itemName), key, m_caseSensitive) == 0)
            return i;
    }
    return -1;
}

TBytes TLumoraStringList::ValueOf(std::string_view name) const
{
    const int index = IndexOfName(name);
    if (index < 0)
        return {};
    const TBytes& text = m_items[size_t(index)].text;
    return text.substr(text.find('=') + 1);
}

// ---------------------------------------------------------------------------------------------
// Sorting

void TLumoraStringList::Sort()
{
    const int count = Count();
    if (count < 2)
        return;
    std::vector<TSortEntry> entries;
    entries.reserve(m_items.size());
    for (TItem& item : m_items) {
        const bool foldedAscii = IsFoldedAscii(item.text);
        entries.push_back({std::move(item.text), item.object, foldedAscii, {}});
    }
    const TCollation& collation = Collation();
    const bool caseSensitive = m_caseSensitive;
    const auto less = [&](const TSortEntry& a, const TSortEntry& b) {
        return collation.Compare(a, b, caseSensitive) < 0;
    };
    QuickSort(entries, 0, count - 1, 2 * std::bit_width(unsigned(count)), less);
    for (size_t i = 0; i < entries.size(); ++i)
        m_items[i] = TItem{std::move(entries[i].text), entries[i].object};
}

void TLumoraStringList::SetSorted(bool sorted)
{
    if (sorted && !m_sorted)
        Sort();
    m_sorted = sorted;
}

// ---------------------------------------------------------------------------------------------
// Text

void TLumoraStringList::SetText(std::string_view text)
{
    Clear();
    if (text.empty()) {
        Add({});
        return;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r' && text[end] != '\0')
            ++end;
        Add(text.substr(start, end - start));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

TBytes TLumoraStringList::GetText() const
{
    TBytes out;
    for (const TItem& item : m_items) {
        out += item.text;
        out += "\r\n";
    }
    return out;
}

} // namespace lumora
