/*
 * Builds the warnings shown when a naming pattern or counter will not give the names the user
 * expects. UnusedPatternText finds the text outside the pattern's two brace groups, and
 * UnusedPatternWarning turns it into a message that ends with an example name. CounterWidthWarning
 * compares the digits of the last file number with the counter's width and builds its two example
 * names with MakeOutputName.
 */
#include "NamingAdvice.h"

#include "LumoraExtra.h"
#include "LumoraUtils.h"

#include <string>

namespace lumora {

namespace {

// ParseNamePattern's trimming: blanks and control characters at both ends.
std::u16string_view Trimmed(std::u16string_view text)
{
    // Every character at or below a space counts as blank, so tabs, line breaks and other control
    // characters are trimmed too.
    while (!text.empty() && text.front() <= u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() <= u' ')
        text.remove_suffix(1);
    return text;
}

TText Quoted(const TText& text)
{
    return u"'" + text + u"'";
}

TText Decimal(int64_t number)
{
    return Utf8ToText(std::to_string(number));
}

} // namespace

TUnusedPatternText UnusedPatternText(const TText& pattern)
{
    TUnusedPatternText unused;
    std::u16string_view s = Trimmed(pattern);
    const size_t a = s.find(u'{');
    const size_t b = s.find(u'}');
    if (a == s.npos || b == s.npos)
        return unused;
    // Cutting at the earlier of the first "{" and the first "}" keeps stray text from counting as
    // unused. For "chap_{BaseName}_{000}_final": a is 5 and b is 14, so Before is "chap_" and rest
    // is "_{000}_final".
    const std::u16string_view before = s.substr(0, std::min(a, b));
    const std::u16string_view rest = s.substr(b + 1);
    const size_t c = rest.find(u'{');
    const size_t d = rest.find(u'}');
    // A pattern with only one brace group yields nothing. In the example, d is 5 within rest, so
    // After is "_final".
    if (c == rest.npos || d == rest.npos)
        return unused;
    unused.Before = TText(before);
    unused.After = TText(rest.substr(d + 1));
    return unused;
}

TText UnusedPatternWarning(const TText& pattern, const TText& exampleName)
{
    const TUnusedPatternText unused = UnusedPatternText(pattern);
    if (unused.Empty())
        return {};
    TText parts;
    if (!unused.Before.empty())
        parts = Quoted(unused.Before) + u" before the first {";
    if (!unused.After.empty())
        parts += (parts.empty() ? u"" : u" and ") + Quoted(unused.After) + u" after the last }";
    return u"The pattern " + Quoted(TText(Trimmed(pattern))) + u" does not use " + parts +
           u": a pattern is {stem}separator{counter}, the stem and the counter in braces "
           u"with only the separator between them (such as {BaseName}_{000}); names look like " +
           exampleName + u".";
}

TText CounterWidthWarning(int32_t fileCount, const TText& stem, const TText& counterText,
                          std::string_view separator)
{
    const size_t width = counterText.size();
    const TText last = Decimal(fileCount);
    // Width is counted in UTF-16 units of the first counter. With counter "001" (width 3), 999
    // files fit and give no warning, while 1200 files ("1200", four digits) do give one.
    if (width < 2 || last.size() <= width)
        return {};
    // The first number that no longer fits: 1000 for a three-digit counter.
    int64_t firstWider = 1;
    // The result is 10 to the power of width: 1000 for width 3, so the example names are files 999
    // and 1000.
    for (size_t i = 0; i < width; ++i)
        firstWider *= 10;
    return u"This split writes " + last + u" files but the counter has " + Decimal(int64_t(width)) +
           u" digits: after " +
           MakeOutputName(int32_t(firstWider - 1), stem, counterText, separator) + u" come " +
           MakeOutputName(int32_t(firstWider), stem, counterText, separator) +
           u" and on, which sort out of order. A counter of " + Decimal(int64_t(last.size())) +
           u" digits, {" + TText(last.size(), u'0') + u"} in the pattern, keeps them in order.";
}

} // namespace lumora
