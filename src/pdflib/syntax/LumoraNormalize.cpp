/*
 * Brings UTF-32 text to Normalization Form KC and answers bidirectional-category questions, using
 * generated tables searched by binary search. NormalizeNFKC decomposes each character, sorts each
 * run of combining marks by class, then recomposes pairs in place. Hangul syllables are split and
 * joined arithmetically rather than through the tables.
 */
#include "LumoraNormalize.h"

#include <algorithm>

namespace lumora {

namespace {

using namespace unicode;

// Hangul syllables (The Unicode Standard, section 3.12).
constexpr char32_t kSBase = 0xAC00;
constexpr char32_t kLBase = 0x1100;
constexpr char32_t kVBase = 0x1161;
constexpr char32_t kTBase = 0x11A7;
constexpr char32_t kLCount = 19;
constexpr char32_t kVCount = 21;
constexpr char32_t kTCount = 28;
// 21 vowels × 28 trailing forms gives 588 syllables per leading consonant, and 19 × 588 gives
// 11172 syllables in all.
constexpr char32_t kNCount = kVCount * kTCount;
constexpr char32_t kSCount = kLCount * kNCount;

// Code points missing from the table are starters and get class 0.
uint8_t CombiningClass(char32_t c)
{
    const TCombiningClass* end = kCombiningClasses + kCombiningClassCount;
    const TCombiningClass* it = std::lower_bound(
        kCombiningClasses, end, c, [](const TCombiningClass& e, char32_t v) { return e.Code < v; });
    return it != end && it->Code == c ? it->Class : 0;
}

// Appends one table lookup's worth of decomposition; e.g. U+AC01 gives s = 1, so L = U+1100, V =
// U+1161 and T = U+11A7 + 1 = U+11A8.
void Decompose(char32_t c, std::u32string& out)
{
    if (c >= kSBase && c < kSBase + kSCount) {
        const char32_t s = c - kSBase;
        out += kLBase + s / kNCount;
        out += kVBase + (s % kNCount) / kTCount;
        // Trailing index 0 means the syllable has no final consonant, so no T jamo is written.
        if (s % kTCount != 0)
            out += kTBase + s % kTCount;
        return;
    }
    const TDecomposition* end = kDecompositions + kDecompositionCount;
    const TDecomposition* it = std::lower_bound(
        kDecompositions, end, c, [](const TDecomposition& e, char32_t v) { return e.Code < v; });
    // A code with no decomposition is copied unchanged.
    if (it == end || it->Code != c) {
        out += c;
        return;
    }
    for (size_t i = 0; i < it->Length; ++i)
        out += static_cast<char32_t>(kDecompositionPool[it->Offset + i]);
}

// The primary composite of a pair, or 0.
char32_t Compose(char32_t first, char32_t second)
{
    // Leading consonant plus vowel: U+1100 with U+1161 gives U+AC00.
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
        second < kVBase + kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    // An LV syllable with no final takes a trailing jamo; U+AC00 with U+11A8 gives U+AC01. U+11A7
    // itself is excluded because it stands for 'no final'.
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
        second > kTBase && second < kTBase + kTCount)
        return first + (second - kTBase);
    // The table is ordered by first, then second, matching this comparator.
    const TComposition* end = kCompositions + kCompositionCount;
    const TComposition* it =
        std::lower_bound(kCompositions, end, std::pair(first, second),
                         [](const TComposition& e, const std::pair<char32_t, char32_t>& v) {
                             return e.First != v.first ? e.First < v.first : e.Second < v.second;
                         });
    return it != end && it->First == first && it->Second == second ? it->Composite : 0;
}

// Finds the first range whose Last is not below c; c is inside only if that range also starts at
// or before it.
bool InRanges(const TCodeRange* ranges, size_t count, char32_t c)
{
    const TCodeRange* end = ranges + count;
    const TCodeRange* it = std::lower_bound(
        ranges, end, c, [](const TCodeRange& r, char32_t v) { return r.Last < v; });
    return it != end && it->First <= c;
}

} // namespace

std::u32string NormalizeNFKC(std::u32string_view text)
{
    std::u32string s;
    s.reserve(text.size());
    for (const char32_t c : text)
        Decompose(c, s);
    // Canonical ordering: each run of non-starters sorted stably by combining class.
    for (size_t i = 1; i < s.size(); ++i) {
        const uint8_t cc = CombiningClass(s[i]);
        if (cc == 0)
            continue;
        size_t j = i;
        // Insertion sort: a starter has class 0 and is never greater, so swaps stay inside one run
        // of marks, and the strict comparison keeps equal classes in their order.
        while (j > 0 && CombiningClass(s[j - 1]) > cc) {
            std::swap(s[j - 1], s[j]);
            --j;
        }
    }
    if (s.empty())
        return s;
    // Canonical composition (UAX #15): a character joins the last starter unless a character
    // of the same or a higher class stands between them.
    size_t starter = 0;
    // 256 marks a text that opens with a non-starter, so no starter exists yet and nothing
    // composes.
    int lastClass = CombiningClass(s[0]) == 0 ? 0 : 256;
    size_t kept = 1;
    for (size_t i = 1; i < s.size(); ++i) {
        const char32_t c = s[i];
        const int cc = CombiningClass(c);
        const char32_t composite = lastClass == 256 ? 0 : Compose(s[starter], c);
        // lastClass 0 means the starter is right before c; otherwise every mark between them must
        // have a lower class. On success c is dropped and lastClass stays.
        if (composite != 0 && (lastClass < cc || lastClass == 0)) {
            s[starter] = composite;
            continue;
        }
        // A new starter becomes the target for later compositions at its compacted position.
        if (cc == 0)
            starter = kept;
        lastClass = cc;
        s[kept++] = c;
    }
    // Drops the slots freed by composed characters.
    s.resize(kept);
    return s;
}

bool IsRandALCat(char32_t c)
{
    return InRanges(kRandALRanges, kRandALRangeCount, c);
}

bool IsLCat(char32_t c)
{
    return InRanges(kLRanges, kLRangeCount, c);
}

} // namespace lumora
