#pragma once

// Small byte-level scanning helpers shared by the readers of file structure: the cross-reference
// reader, the document loader and the quick probe.

#include "LumoraTypes.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumora::scan {

/// Digits beyond this saturate; no offset, count or object number of a real file comes close.
inline constexpr int64_t kDigitCap = int64_t(1) << 50;

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// White space as ISO 32000-1 7.2.2 lists it.
inline bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

/// Padding allowed between "stream" and its line end, and after the data.
inline bool IsPad(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\0';
}

inline std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsWhite(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsWhite(s.back()))
        s.remove_suffix(1);
    return s;
}

/// A whole trimmed line (up to a "%" comment) read as a decimal integer; anything else gives 0.
inline int64_t LineValue(std::string_view line)
{
    line = Trim(line);
    line = Trim(line.substr(0, line.find('%')));
    int64_t value = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec != std::errc() || end != line.data() + line.size())
        return 0;
    return value;
}

/// The leading run of digits after blanks, saturating at kDigitCap; 0 when there is none.
inline int64_t FieldValue(std::string_view field)
{
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    int64_t value = 0;
    for (; i < field.size() && IsDigit(field[i]); ++i)
        value = std::min(value * 10 + (field[i] - '0'), kDigitCap);
    return value;
}

/// The run of digits and "." at `at` (at most `limit` bytes) of a header; true when it holds at
/// most one ".".
inline bool ReadVersion(std::string_view text, size_t at, size_t limit, TBytes& version)
{
    if (at > text.size())
        return false;
    const std::string_view window = text.substr(at, limit);
    size_t n = 0;
    while (n < window.size() && (IsDigit(window[n]) || window[n] == '.'))
        ++n;
    const std::string_view run = window.substr(0, n);
    if (std::count(run.begin(), run.end(), '.') > 1)
        return false;
    version = TBytes(run);
    return true;
}

/// Where the value starts after the "n g obj" header of object (`number`, `generation`) in
/// `text` (ISO 32000-1 7.3.10), or npos when the header is missing or names another object.
/// Bytes before the number are skipped, as writers that are off by a few bytes need.
inline size_t MatchObjectHeader(std::string_view text, int64_t number, int64_t generation)
{
    size_t pos = 0;
    auto readNumber = [&](double& value) {
        while (pos < text.size() && !IsDigit(text[pos]) && text[pos] != '.')
            ++pos;
        const size_t from = pos;
        while (pos < text.size() && (IsDigit(text[pos]) || text[pos] == '.'))
            ++pos;
        auto [end, ec] = std::from_chars(text.data() + from, text.data() + pos, value);
        return from < pos && ec == std::errc() && end == text.data() + pos;
    };
    double n = 0;
    double g = 0;
    if (!readNumber(n) || !readNumber(g) || n != static_cast<double>(number) ||
        g != static_cast<double>(generation))
        return std::string_view::npos;
    while (pos < text.size() && IsWhite(text[pos]))
        ++pos;
    const std::string_view rest = text.substr(pos);
    size_t word = 0;
    if (rest.starts_with("obj<<") || rest.starts_with("obj[") || rest.starts_with("obj/"))
        word = 3;
    else
        while (word < rest.size() && !IsWhite(rest[word]))
            ++word;
    return rest.substr(0, word) == "obj" ? pos + word : std::string_view::npos;
}

} // namespace lumora::scan
