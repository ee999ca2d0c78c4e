// The content stream tokenizer and the number reader of content operands.

#include "LumoraContentInterpreter.h"

#include <cstdint>

namespace lumora {

namespace {

bool IsWhite(char c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool EndsRegularToken(char c)
{
    return IsWhite(c) || c == '(' || c == '/' || c == '<' || c == '[' || c == ']' || c == '%';
}

} // namespace

std::string_view TPDFContentTokenizer::Next()
{
    const size_t n = m_text.size();
    for (;;) {
        while (m_pos < n && IsWhite(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= n)
            return {};
        // Comments run to the end of the line. Without this, comment text would run as
        // operators and draw garbage.
        if (m_text[m_pos] != '%')
            break;
        while (m_pos < n && m_text[m_pos] != '\r' && m_text[m_pos] != '\n')
            ++m_pos;
    }
    const size_t start = m_pos;
    const char c = m_text[start];
    if (start + 1 == n) {
        m_pos = n;
        return m_text.substr(start, 1);
    }
    size_t end = start + 1;
    if (c == '(') {
        int depth = 1;
        while (end < n && depth > 0) {
            const char b = m_text[end];
            if (b == '\\')
                end += 2;
            else {
                if (b == '(')
                    ++depth;
                else if (b == ')')
                    --depth;
                ++end;
            }
        }
        if (end > n)
            end = n;
    } else if (c == '<') {
        const size_t close = m_text.find('>', start + 1);
        end = close == std::string_view::npos ? n : close + 1;
    } else if (c == '\'' || c == '[' || c == ']') {
        end = start + 1;
    } else {
        while (end < n && !EndsRegularToken(m_text[end]))
            ++end;
    }
    m_pos = end;
    return m_text.substr(start, end - start);
}

double ContentNumber(std::string_view token)
{
    if (token.empty())
        return 0;
    bool negative = false;
    size_t i = 0;
    if (token[0] == '-') {
        negative = true;
        i = 1;
    }
    int64_t whole = 0;
    bool overflow = false;
    for (; i < token.size() && token[i] != '.'; ++i) {
        const char c = token[i];
        if (c < '0' || c > '9')
            return 0;
        if (whole > (INT64_MAX - 9) / 10)
            overflow = true;
        else
            whole = whole * 10 + (c - '0');
    }
    if (overflow)
        return 0;
    double value = double(whole);
    if (i < token.size()) {
        ++i; // the point
        int64_t fraction = 0;
        double scale = 1;
        int digits = 0;
        for (; i < token.size(); ++i) {
            const char c = token[i];
            if (c < '0' || c > '9')
                return 0;
            if (digits < 9) {
                fraction = fraction * 10 + (c - '0');
                scale *= 10;
                ++digits;
            }
        }
        value += double(fraction) / scale;
    }
    return negative ? -value : value;
}

} // namespace lumora
