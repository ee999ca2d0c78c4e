#pragma once

// What the user is told about a naming pattern or a counter that will not give the names they
// expect: text the pattern does not use, and more files than the counter has digits for.

#include "LumoraTypes.h"

#include <cstdint>
#include <string_view>

namespace lumora {

/// Text of a naming pattern outside its two brace groups, which no output name uses.
struct TUnusedPatternText
{
    /// Before the stem's "{" ("chap_" of "chap_{BaseName}_{000}").
    TText Before;
    /// After the counter's "}" ("_final" of "{BaseName}_{000}_final").
    TText After;

    bool Empty() const { return Before.empty() && After.empty(); }
};

/// The unused text of `pattern`, blanks at its ends aside; empty for a pattern without both
/// brace groups (it is not of the pattern's form at all).
TUnusedPatternText UnusedPatternText(const TText& pattern);

/// The warning for a pattern with unused text, ending with `exampleName` (what the names look
/// like); empty when the pattern uses all of its text.
TText UnusedPatternWarning(const TText& pattern, const TText& exampleName);

/// The warning for a split into `fileCount` numbered files whose counter (`counterText`, as the
/// first file's counter reads) has fewer digits than the last number: names grow a digit and
/// no longer sort in order. Empty when the numbers fit, and for a one-digit counter, which pads
/// nothing and so promises no order ("{PageId}" reads "1" too).
TText CounterWidthWarning(int32_t fileCount, const TText& stem, const TText& counterText,
                          std::string_view separator);

} // namespace lumora
