/*
 * Turns a PDF date string into a readable "YYYY-MM-DD HH:MM:SS" form with an optional zone, and
 * gives the input back unchanged whenever any part fails to parse. Digits reads fixed-width digit
 * runs while moving one shared cursor forward. The field table supplies each part's default and
 * its allowed range. TwoDigits pads every part to two characters.
 */
#include "PdfDateText.h"

#include <cctype>
#include <optional>

namespace lumora {

namespace {

// Reads `width` digits at `at`; none when they are not all digits or the text ends before.
std::optional<int> Digits(std::string_view text, size_t& at, size_t width)
{
    // Checked before any read, so a cursor near the end never indexes past the text.
    if (at + width > text.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
        const char c = text[at + i];
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The cursor moves only after all width digits pass, so on either failure it stays where it
    // was.
    at += width;
    return value;
}

std::string TwoDigits(int value)
{
    // Callers pass only range-checked values from 0 to 99; for example 7 gives "07" and 16 gives
    // "16".
    return std::string(1, char('0' + value / 10)) + char('0' + value % 10);
}

struct TField
{
    int Value;
    int Lowest;
    int Highest;
};

} // namespace

std::string ReadablePdfDate(std::string_view date)
{
    std::string_view text = date;
    // Trailing spaces are trimmed first, so a padded date can still end exactly where the final
    // end-of-text checks expect.
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.starts_with("D:"))
        text.remove_prefix(2);
    size_t at = 0;
    const std::optional<int> year = Digits(text, at, 4);
    if (!year)
        return std::string(date);
    // Month, day, hour, minute, second: each present only when the one before it is.
    TField fields[] = {{1, 1, 12}, {1, 1, 31}, {0, 0, 23}, {0, 0, 59}, {0, 0, 59}};
    // For "D:2023012016" the loop reads month 01, day 20 and hour 16, then stops at the end with
    // minute and second left at 0, giving "2023-01-20 16:00:00".
    for (TField& field : fields) {
        // A non-digit ends the fields early, so a zone may follow any of them; a lone trailing
        // digit instead makes Digits fail and rejects the whole text.
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
            break;
        const std::optional<int> value = Digits(text, at, 2);
        if (!value || *value < field.Lowest || *value > field.Highest)
            return std::string(date);
        field.Value = *value;
    }
    std::string result = std::to_string(*year) + "-" + TwoDigits(fields[0].Value) + "-" +
                         TwoDigits(fields[1].Value) + " " + TwoDigits(fields[2].Value) + ":" +
                         TwoDigits(fields[3].Value) + ":" + TwoDigits(fields[4].Value);
    if (at == text.size())
        return result;
    const char sign = text[at++];
    // Z is accepted alone or followed only by zeros and apostrophes, as in "Z00'00'".
    if (sign == 'Z' &&
        (at == text.size() || text.substr(at).find_first_not_of("0'") == std::string_view::npos))
        return result + " +00:00";
    if (sign != '+' && sign != '-')
        return std::string(date);
    const std::optional<int> hours = Digits(text, at, 2);
    if (!hours || *hours > 23)
        return std::string(date);
    int minutes = 0;
    // The apostrophe after the hours is optional, and so are the minutes; "+05" reads as "+05:00".
    if (at < text.size() && text[at] == '\'')
        ++at;
    if (at < text.size()) {
        const std::optional<int> read = Digits(text, at, 2);
        if (!read || *read > 59)
            return std::string(date);
        minutes = *read;
        if (at < text.size() && text[at] == '\'')
            ++at;
    }
    // Any characters left over after the zone reject the whole date.
    if (at != text.size())
        return std::string(date);
    return result + " " + sign + TwoDigits(*hours) + ":" + TwoDigits(minutes);
}

} // namespace lumora
