#include "LumoraType1Charstring.h"

#include "LumoraFontLimits.h"

#include <algorithm>
#include <cmath>

namespace lumora {

std::string DecryptType1(std::span<const uint8_t> cipher, uint16_t key, int skip)
{
    if (skip < 0)
        return std::string(cipher.begin(), cipher.end());
    std::string plain;
    if (cipher.size() > static_cast<size_t>(skip))
        plain.reserve(cipher.size() - static_cast<size_t>(skip));
    uint16_t r = key;
    size_t i = 0;
    for (uint8_t c : cipher) {
        const auto p = static_cast<uint8_t>(c ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
        if (i++ >= static_cast<size_t>(skip))
            plain.push_back(static_cast<char>(p));
    }
    return plain;
}

namespace {

using TBytesView = std::span<const uint8_t>;

TBytesView View(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class TType1Interpreter
{
  public:
    TType1Interpreter(const std::vector<std::string>& subrs, TGlyphOutline& outline,
                      TCharstringResult& result)
        : m_subrs(subrs), m_path(outline), m_result(result)
    {
    }

    /// False once the glyph has ended (endchar, seac, a fault or a bound).
    bool Run(TBytesView code, int depth);

  private:
    bool Operator(int op, int depth);
    bool Escape(int op);
    void CallOtherSubr();
    void MoveBy(double dx, double dy);

    void Push(double v)
    {
        // Results that overflow (long chains of add or div) count as 0, like division by 0.
        if (!std::isfinite(v))
            v = 0;
        if (m_stack.size() < static_cast<size_t>(kMaxCharstringStackDepth))
            m_stack.push_back(v);
    }
    double Pop()
    {
        if (m_stack.empty())
            return 0;
        const double v = m_stack.back();
        m_stack.pop_back();
        return v;
    }
    /// Operand i of the `count` on top of the stack (missing ones read as 0).
    double Top(size_t count, size_t i) const
    {
        if (m_stack.size() < count) {
            const size_t missing = count - m_stack.size();
            return i < missing ? 0 : m_stack[i - missing];
        }
        return m_stack[m_stack.size() - count + i];
    }

    const std::vector<std::string>& m_subrs;
    TCharstringPath m_path;
    TCharstringResult& m_result;
    std::vector<double> m_stack;
    std::vector<double> m_postScript; // results of callothersubr, taken back by pop
    bool m_flex = false;
    int m_flexCount = 0;
    double m_flexPoints[7][2] = {};
    double m_flexX = 0, m_flexY = 0;
    int64_t m_operators = 0;
};

bool TType1Interpreter::Run(TBytesView code, int depth)
{
    if (code.size() > kMaxCharstringBytes)
        code = code.first(kMaxCharstringBytes);
    size_t at = 0;
    while (at < code.size()) {
        const int v = code[at++];
        int number = 0;
        if (ReadShortCharstringNumber(code, at, v, number)) {
            Push(number);
        } else if (v >= 247 && v <= 254) {
            return false; // the second byte is missing
        } else if (v == 255) {
            if (code.size() - at < 4)
                return false;
            const uint32_t n = uint32_t(code[at]) << 24 | uint32_t(code[at + 1]) << 16 |
                               uint32_t(code[at + 2]) << 8 | uint32_t(code[at + 3]);
            at += 4;
            Push(static_cast<int32_t>(n));
        } else {
            if (++m_operators > kMaxCharstringOperators || m_path.Full())
                return false;
            if (v == 11) // return
                return true;
            if (v == 12) {
                if (at >= code.size())
                    return false;
                if (!Escape(code[at++]))
                    return false;
            } else if (!Operator(v, depth)) {
                return false;
            }
        }
    }
    return true;
}

void TType1Interpreter::MoveBy(double dx, double dy)
{
    if (!m_flex) {
        m_path.MoveBy(dx, dy);
        return;
    }
    // Inside a flex sequence each moveto only names the next of the seven flex points
    // (Type 1 Font Format, section 8.3), relative to the one before.
    m_flexX += dx;
    m_flexY += dy;
    if (m_flexCount < 7) {
        m_flexPoints[m_flexCount][0] = m_flexX;
        m_flexPoints[m_flexCount][1] = m_flexY;
    }
}

bool TType1Interpreter::Operator(int op, int depth)
{
    switch (op) {
    case 1: // hstem
    case 3: // vstem
        break;
    case 4: // vmoveto
        MoveBy(0, Top(1, 0));
        break;
    case 5: // rlineto
        m_path.LineBy(Top(2, 0), Top(2, 1));
        break;
    case 6: // hlineto
        m_path.LineBy(Top(1, 0), 0);
        break;
    case 7: // vlineto
        m_path.LineBy(0, Top(1, 0));
        break;
    case 8: // rrcurveto
        m_path.CurveBy(Top(6, 0), Top(6, 1), Top(6, 2), Top(6, 3), Top(6, 4), Top(6, 5));
        break;
    case 9: // closepath
        m_path.Close();
        break;
    case 10: { // callsubr
        const double n = Pop();
        if (depth >= kMaxCharstringSubrNesting)
            return true; // not followed
        if (n >= 0 && n < static_cast<double>(m_subrs.size()))
            return Run(View(m_subrs[static_cast<size_t>(n)]), depth + 1);
        return true;
    }
    case 13: // hsbw sbx wx
        m_result.SideBearingX = Top(2, 0);
        m_result.SideBearingY = 0;
        m_result.HasWidth = true;
        m_result.Width = Top(2, 1);
        m_path.X = m_result.SideBearingX;
        m_path.Y = 0;
        break;
    case 14: // endchar
        m_path.Close();
        m_result.EndChar = true;
        return false;
    case 21: // rmoveto
        MoveBy(Top(2, 0), Top(2, 1));
        break;
    case 22: // hmoveto
        MoveBy(Top(1, 0), 0);
        break;
    case 30: // vhcurveto dy1 dx2 dy2 dx3
        m_path.CurveBy(0, Top(4, 0), Top(4, 1), Top(4, 2), Top(4, 3), 0);
        break;
    case 31: // hvcurveto dx1 dx2 dy2 dy3
        m_path.CurveBy(Top(4, 0), 0, Top(4, 1), Top(4, 2), 0, Top(4, 3));
        break;
    default: // reserved codes
        break;
    }
    m_stack.clear();
    return true;
}

bool TType1Interpreter::Escape(int op)
{
    switch (op) {
    case 6: // seac asb adx ady bchar achar
        m_result.Seac = true;
        m_result.AccentX = Top(5, 1);
        m_result.AccentY = Top(5, 2);
        m_result.BaseCode = static_cast<int32_t>(std::clamp(Top(5, 3), -1.0, 256.0));
        m_result.AccentCode = static_cast<int32_t>(std::clamp(Top(5, 4), -1.0, 256.0));
        m_path.Close();
        m_result.EndChar = true;
        return false;
    case 7: // sbw sbx sby wx wy
        m_result.SideBearingX = Top(4, 0);
        m_result.SideBearingY = Top(4, 1);
        m_result.HasWidth = true;
        m_result.Width = Top(4, 2);
        m_path.X = m_result.SideBearingX;
        m_path.Y = m_result.SideBearingY;
        break;
    case 12: { // div
        const double b = Pop(), a = Pop();
        Push(b == 0 ? 0 : a / b);
        return true;
    }
    case 16: // callothersubr
        CallOtherSubr();
        return true;
    case 17: // pop
        if (m_postScript.empty()) {
            Push(0);
        } else {
            Push(m_postScript.back());
            m_postScript.pop_back();
        }
        return true;
    case 33: // setcurrentpoint x y
        m_path.X = Top(2, 0);
        m_path.Y = Top(2, 1);
        break;
    default: // dotsection, vstem3, hstem3 and reserved codes
        break;
    }
    m_stack.clear();
    return true;
}

void TType1Interpreter::CallOtherSubr()
{
    const double number = Pop();
    double countValue = Pop();
    if (!(countValue >= 0))
        countValue = 0;
    const size_t count = std::min(m_stack.size(), static_cast<size_t>(std::min(countValue, 64.0)));
    std::vector<double> args(m_stack.end() - static_cast<std::ptrdiff_t>(count), m_stack.end());
    m_stack.resize(m_stack.size() - count);
    m_postScript.clear();
    if (number == 1) { // flex begins; the current point is the reference
        m_flex = true;
        m_flexCount = 0;
        m_flexX = m_path.X;
        m_flexY = m_path.Y;
        return;
    }
    if (number == 2) { // one more flex point
        if (m_flex)
            ++m_flexCount;
        return;
    }
    if (number == 0) { // flex ends: flexdepth x y
        if (m_flex && m_flexCount >= 7) {
            // Point 0 is the reference point; points 1 to 6 are the two curves.
            double(*p)[2] = m_flexPoints;
            m_path.CurveBy(p[1][0] - m_path.X, p[1][1] - m_path.Y, p[2][0] - p[1][0],
                           p[2][1] - p[1][1], p[3][0] - p[2][0], p[3][1] - p[2][1]);
            m_path.CurveBy(p[4][0] - p[3][0], p[4][1] - p[3][1], p[5][0] - p[4][0],
                           p[5][1] - p[4][1], p[6][0] - p[5][0], p[6][1] - p[5][1]);
        }
        m_flex = false;
        // The end point goes back so that "pop pop setcurrentpoint" reads x, then y.
        m_postScript.push_back(args.size() >= 3 ? args[2] : m_path.Y);
        m_postScript.push_back(args.size() >= 2 ? args[1] : m_path.X);
        return;
    }
    // Hint replacement (3) and every other procedure: the arguments come back unchanged, so
    // "subr# 1 3 callothersubr pop callsubr" calls the subroutine with the new hints.
    for (double a : args)
        m_postScript.push_back(a);
}

} // namespace

void InterpretType1Charstring(std::span<const uint8_t> charstring,
                              const std::vector<std::string>& subrs, TGlyphOutline& outline,
                              TCharstringResult& result)
{
    result = TCharstringResult{};
    TType1Interpreter interpreter(subrs, outline, result);
    interpreter.Run(charstring, 0);
}

} // namespace lumora
