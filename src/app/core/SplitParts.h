#pragma once

// The parts of the two modes that cut a document at chosen places: at its bookmarks (outline
// items) and before listed pages; and the {Title} naming token of the parts cut at bookmarks.

#include "LumoraTypes.h"
#include "LumoraUtils.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct TLumoraOutlineItem;

/// The naming value that a pattern's "{Title}" token becomes (as stem or counter): each part's
/// title made safe for file names (SafeFileTitle), or its number where there is no title.
inline constexpr std::u16string_view kTitleToken = u"{Title}";

/// Longest title kept in a file name, in bytes of UTF-8.
inline constexpr size_t kMaxTitleBytes = 120;

/// One output of a cutting mode: its pages and the title of the bookmark it starts at (UTF-8,
/// empty for the pages before the first bookmark and in the before-pages mode).
struct TSplitPart
{
    TPageSpan Pages;
    TBytes Title;
    bool operator==(const TSplitPart&) const = default;
};

/// The parts of a document of `pageCount` pages cut at the outline items of level `level` or
/// above (1 is the top level): each runs from its item's page to the page before the next such
/// item's. Pages before the first item make a first part without title; items on the same page
/// make one part, titled by the first of them. Items that lead to no page are left out; items
/// out of page order are taken in page order. Empty when no item qualifies.
std::vector<TSplitPart> BookmarkParts(const std::vector<TLumoraOutlineItem>& outline, int32_t level,
                                      int32_t pageCount);

/// Reads the page numbers of the before-pages mode ("5,12,30"): decimal numbers of at least 1,
/// separated by "," (blanks around them allowed), strictly ascending. On failure `error` says
/// why and the result is empty.
std::vector<int32_t> ParseBeforePages(std::string_view text, std::string& error);

/// The parts of cutting `pageCount` pages before each of `pages` (as ParseBeforePages gives
/// them): "5,12,30" on 40 pages gives 1-4, 5-11, 12-29, 30-40. Page 1 starts the first part
/// anyway. Throws ELumoraError naming a page beyond the last.
std::vector<TSplitPart> BeforePageParts(const std::vector<int32_t>& pages, int32_t pageCount);

/// `title` (UTF-8) as a part of a file name that every common file system takes: the characters
/// / \ : * ? " < > | become "_", control characters blanks; leading and trailing blanks and
/// trailing dots go; at most kMaxTitleBytes of UTF-8, cut at a character boundary; a name that
/// Windows reserves for a device (CON, NUL, COM1, ...) gets "_" appended. May be empty.
TText SafeFileTitle(std::string_view title);

/// The output name of part `number` (1-based) titled `title`: MakeOutputName, with a stem or
/// counter text equal to kTitleToken replaced by SafeFileTitle of the title, or by the number
/// when that is empty.
TText MakePartName(int32_t number, std::string_view title, const TText& stem,
                   const TText& counterText, std::string_view separator);

/// Makes names that are equal (ignoring the case of ASCII letters, as Windows and macOS
/// compare them) differ: the second gets " (2)" before its extension, the third " (3)", ...
void MakeNamesUnique(std::vector<TText>& names);

} // namespace lumora
