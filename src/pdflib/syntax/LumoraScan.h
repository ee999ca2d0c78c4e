#pragma once

// Small byte-level scanning helpers shared by the readers of file structure: the cross-reference
// reader, the document loader and the quick probe.

#include "LumoraTypes.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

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

// --- Streams (ISO 32000-1 7.3.8) ---------------------------------------------------------------

/// The offset of a stream's data: after the "stream" keyword at `keywordAt`, padding and one line
/// end; npos when no line end follows the keyword.
inline size_t StreamDataStart(std::string_view data, size_t keywordAt)
{
    size_t p = keywordAt + 6;
    while (p < data.size() && IsPad(data[p]))
        ++p;
    if (data.compare(std::min(p, data.size()), 2, "\r\n") == 0)
        return p + 2;
    if (p < data.size() && (data[p] == '\r' || data[p] == '\n'))
        return p + 1;
    return std::string_view::npos;
}

/// After stream data ending at `end`: past one padding byte and a line end, where "endstream"
/// should stand.
inline size_t SkipStreamTail(std::string_view data, size_t end)
{
    if (end < data.size() && IsPad(data[end]))
        ++end;
    if (end < data.size() && data[end] == '\r')
        ++end;
    if (end < data.size() && data[end] == '\n')
        ++end;
    return end;
}

/// Where "endstream" stands if the data starting at `start` is `length` bytes long, or npos.
inline size_t EndstreamAfter(std::string_view data, size_t start, int64_t length)
{
    if (length < 0 || start > data.size() || static_cast<uint64_t>(length) > data.size() - start)
        return std::string_view::npos;
    const size_t after = SkipStreamTail(data, start + static_cast<size_t>(length));
    return data.compare(std::min(after, data.size()), 9, "endstream") == 0 ? after
                                                                           : std::string_view::npos;
}

/// The length of the data starting at `start` whose dictionary claims `claimed` bytes: the claim
/// when "endstream" follows it; any other claim (too short, too long, negative) is mended up to
/// the first "endstream" after the data's start within `data` (the object's text); npos when
/// none follows. Callers pass 0 for a missing or unresolvable /Length.
inline size_t MendedStreamLength(std::string_view data, size_t start, int64_t claimed)
{
    claimed = std::max<int64_t>(claimed, 0);
    if (start > data.size())
        return std::string_view::npos;
    if (static_cast<uint64_t>(claimed) > data.size() - start) {
        const size_t found = data.find("endstream", start);
        return found == std::string_view::npos ? found : found - start;
    }
    const size_t after = SkipStreamTail(data, start + static_cast<size_t>(claimed));
    if (data.compare(std::min(after, data.size()), 9, "endstream") == 0)
        return static_cast<size_t>(claimed);
    const size_t found = data.find("endstream", after);
    return found == std::string_view::npos ? found : found - start;
}

// --- Cross-reference streams (ISO 32000-1 7.5.8) ------------------------------------------------

/// A big-endian field of a cross-reference stream entry. Writers of large files use 8-byte
/// offsets, so fields up to 8 bytes are read; wider ones give 0 (their bytes still count, keeping
/// later fields aligned). A value beyond a signed 64-bit integer saturates, so later range checks
/// reject it. The caller guarantees `width` bytes at `pos`.
inline int64_t ReadXRefField(std::string_view data, size_t pos, int64_t width)
{
    if (width <= 0 || width > 8)
        return 0;
    uint64_t value = 0;
    for (int64_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[pos + static_cast<size_t>(i)]);
    return static_cast<int64_t>(
        std::min<uint64_t>(value, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
}

/// Calls `onEntry(number, field2, type, field3)` for each entry of decoded cross-reference stream
/// data, subsection by subsection ((first, count) pairs); type is 'f', 'n', 'c', or ' ' for a
/// kind the standard does not define. Entries stop at the end of the data; entries of no bytes
/// at all are not read (they could repeat forever).
template <class TOnEntry>
void ForEachXRefStreamEntry(std::string_view decoded, const int64_t (&widths)[3],
                            const std::vector<std::pair<int64_t, int64_t>>& subsections,
                            TOnEntry&& onEntry)
{
    const int64_t stride = widths[0] + widths[1] + widths[2];
    const auto available = static_cast<int64_t>(decoded.size());
    int64_t pos = 0;
    for (const auto& [first, count] : subsections) {
        for (int64_t i = 0; i < count && stride > 0 && stride <= available - pos; ++i) {
            const auto at = static_cast<size_t>(pos);
            const int64_t kind = widths[0] == 0 ? 1 : ReadXRefField(decoded, at, widths[0]);
            const int64_t f2 =
                ReadXRefField(decoded, at + static_cast<size_t>(widths[0]), widths[1]);
            const int64_t f3 =
                ReadXRefField(decoded, at + static_cast<size_t>(widths[0] + widths[1]), widths[2]);
            pos += stride;
            if (kind == 0)
                onEntry(first + i, f2, 'f', f3);
            else if (kind == 1)
                onEntry(first + i, f2, 'n', f3);
            else if (kind == 2)
                onEntry(first + i, f2, 'c', f3);
            else
                onEntry(first + i, int64_t(0), ' ', int64_t(0));
        }
    }
}

} // namespace lumora::scan
