/*
 * Interprets one Type 2 (CFF) charstring into glyph-unit path segments and fills a
 * TCharstringResult with width, seac and end state. Run decodes the numbers and hands each
 * operator to Operator; two-byte operators go to Escape, which does arithmetic, transient storage
 * and the flex forms. The operand stack, stem count, width flag, operator count, transient array
 * and random state live in one interpreter for the whole glyph, so subroutines share them with
 * their caller. InterpretType2Charstring resets the result for each glyph and supplies
 * DefaultWidthX when no operator produced a width.
 */
#include "LumoraType2Charstring.h"

#include "LumoraFontLimits.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// Put and get accept indices 0 through 32, so m_transient holds one slot more than this size.
constexpr int kTransientArraySize = 32;

class TType2Interpreter
{
  public:
    // The environment and result are held by reference and must outlive the interpreter; the path
    // writes into `outline`.
    TType2Interpreter(const TType2Environment& environment, TGlyphOutline& outline,
                      TCharstringResult& result)
        : m_env(environment), m_path(outline), m_result(result)
    {
    }

    /// Runs one charstring or subroutine; false when the glyph has ended (endchar, a fault or
    /// a bound reached).
    bool Run(TCharstringBytes code, int depth);

  private:
    // Operator gets the code and cursor because hintmask and cntrmask must skip the mask bytes
    // that follow them.
    bool Operator(int op, TCharstringBytes code, size_t& at, int depth);
    bool Escape(int op);
    bool CallSubr(const std::vector<TCharstringBytes>* subrs, int depth);

    // Values pushed past kMaxCharstringStackDepth are silently dropped.
    void Push(double value)
    {
        // Results that overflow (long chains of add or div) count as 0, like division by 0.
        if (!std::isfinite(value))
            value = 0;
        if (m_stack.size() < static_cast<size_t>(kMaxCharstringStackDepth))
            m_stack.push_back(value);
    }
    // Popping an empty stack yields 0, so operators with too few operands read zeros instead of
    // failing.
    double Pop()
    {
        if (m_stack.empty())
            return 0;
        const double v = m_stack.back();
        m_stack.pop_back();
        return v;
    }
    // Indexed from the bottom of the stack; operands that are missing read as 0.
    double Arg(size_t i) const { return i < m_stack.size() ? m_stack[i] : 0; }
    /// Takes the advance width off the bottom of the stack when the first stack-clearing
    /// operator has one operand more than it needs (`extra` tells whether it has).
    void TakeWidth(bool extra)
    {
        // Only the first stack-clearing operator decides the width; later calls leave it alone.
        if (m_widthDone)
            return;
        m_widthDone = true;
        m_result.HasWidth = true;
        // Example: rmoveto with stack [30 10 20] has one operand too many, so Width =
        // NominalWidthX + 30 and [10 20] remains for the move.
        if (extra && !m_stack.empty()) {
            m_result.Width = m_env.NominalWidthX + m_stack.front();
            m_stack.erase(m_stack.begin());
        } else {
            m_result.Width = m_env.DefaultWidthX;
        }
    }
    void Stems()
    {
        // An odd count means a width sits in front of the stem pairs: [50 10 20 30 40] takes width
        // 50 and adds two stems.
        TakeWidth(m_stack.size() % 2 == 1);
        // The running stem total, including vstems implied before a mask, sets the number of mask
        // bytes.
        m_stems += static_cast<int>(m_stack.size() / 2);
        m_stack.clear();
    }
    void LinesAlternating(bool horizontalFirst);
    void CurvesAlternating(bool verticalFirst);
    void Flex(int op);
    void EndChar();

    const TType2Environment& m_env;
    TCharstringPath m_path;
    TCharstringResult& m_result;
    std::vector<double> m_stack;
    double m_transient[kTransientArraySize + 1] = {};
    int m_stems = 0;
    bool m_widthDone = false;
    int64_t m_operators = 0;
    // A fixed seed makes random repeat the same sequence for each glyph, since every interpreter
    // starts from it.
    uint32_t m_random = 0x2545F491u;
};

// Returns true when the bytes run out or at return, so the caller keeps interpreting after a
// subroutine.
bool TType2Interpreter::Run(TCharstringBytes code, int depth)
{
    if (code.size() > kMaxCharstringBytes)
        code = code.first(kMaxCharstringBytes);
    size_t at = 0;
    while (at < code.size()) {
        const int b0 = code[at++];
        int number = 0;
        if (ReadShortCharstringNumber(code, at, b0, number)) {
            Push(number);
        } else if (b0 >= 247 && b0 <= 254) {
            return false; // the second byte is missing
        } else if (b0 == 28) {
            if (code.size() - at < 2)
                return false;
            // Operator 28 is a signed 16-bit integer: bytes FF 9C push -100.
            Push(static_cast<int16_t>(static_cast<uint16_t>(code[at] << 8 | code[at + 1])));
            at += 2;
        } else if (b0 == 255) {
            if (code.size() - at < 4)
                return false;
            const uint32_t v = uint32_t(code[at]) << 24 | uint32_t(code[at + 1]) << 16 |
                               uint32_t(code[at + 2]) << 8 | uint32_t(code[at + 3]);
            at += 4;
            // Operator 255 is 16.16 fixed point: 00 01 80 00 pushes 1.5.
            Push(static_cast<int32_t>(v) / 65536.0);
        } else {
            // The count lives in the interpreter, so it limits the total work across all nested
            // subroutines.
            if (++m_operators > kMaxCharstringOperators || m_path.Full())
                return false;
            if (b0 == 11) // return
                return true;
            if (!Operator(b0, code, at, depth))
                return false;
        }
    }
    return true;
}

bool TType2Interpreter::CallSubr(const std::vector<TCharstringBytes>* subrs, int depth)
{
    const double n = Pop();
    if (!subrs || depth >= kMaxCharstringSubrNesting)
        return true; // a call we do not follow
    // The bias is added as a double, so huge operands give an index out of range instead of
    // overflowing. With 10 subrs the bias is 107 and operand -107 selects subr 0.
    const double index = n + SubroutineBias(subrs->size());
    if (!(index >= 0 && index < static_cast<double>(subrs->size())))
        return true;
    return Run((*subrs)[static_cast<size_t>(index)], depth + 1);
}

bool TType2Interpreter::Operator(int op, TCharstringBytes code, size_t& at, int depth)
{
    const size_t n = m_stack.size();
    switch (op) {
    case 1:  // hstem
    case 3:  // vstem
    case 18: // hstemhm
    case 23: // vstemhm
        Stems();
        return true;
    case 19: // hintmask
    case 20: // cntrmask
    {
        Stems(); // operands left before a mask are vstem pairs
        // With 9 stems the mask is (9 + 7) / 8 = 2 bytes; hintmask skips at least one byte, and
        // the cursor never passes the end.
        const size_t bytes = std::max<size_t>(op == 19 ? 1 : 0, (m_stems + 7) / 8);
        at = std::min(code.size(), at + bytes);
        return true;
    }
    case 21: // rmoveto
    {
        TakeWidth(n > 2);
        const size_t k = m_stack.size(); // more than two only at a later, malformed rmoveto
        // Uses the last two operands, so extra leading operands are ignored.
        m_path.MoveBy(Arg(k > 2 ? k - 2 : 0), Arg(k > 2 ? k - 1 : 1));
        break;
    }
    case 22: // hmoveto
        TakeWidth(n > 1);
        m_path.MoveBy(m_stack.empty() ? 0 : m_stack.back(), 0);
        break;
    case 4: // vmoveto
        TakeWidth(n > 1);
        m_path.MoveBy(0, m_stack.empty() ? 0 : m_stack.back());
        break;
    case 5: // rlineto
        // Pairs of deltas draw lines; an odd last operand is ignored.
        for (size_t i = 0; i + 1 < n; i += 2)
            m_path.LineBy(m_stack[i], m_stack[i + 1]);
        break;
    case 6: // hlineto
    case 7: // vlineto
        LinesAlternating(op == 6);
        break;
    case 8: // rrcurveto
        for (size_t i = 0; i + 5 < n; i += 6)
            m_path.CurveBy(m_stack[i], m_stack[i + 1], m_stack[i + 2], m_stack[i + 3],
                           m_stack[i + 4], m_stack[i + 5]);
        break;
    case 24: // rcurveline
    {
        size_t i = 0;
        // Curves are drawn while at least eight operands remain, leaving the last pair for the
        // line. With 14 operands there are curves at 0 and 6, then a line from 12 and 13.
        for (; n >= 8 && i + 8 <= n; i += 6)
            m_path.CurveBy(m_stack[i], m_stack[i + 1], m_stack[i + 2], m_stack[i + 3],
                           m_stack[i + 4], m_stack[i + 5]);
        if (i + 1 < n)
            m_path.LineBy(m_stack[i], m_stack[i + 1]);
        break;
    }
    case 25: // rlinecurve
    {
        size_t i = 0;
        // Lines are drawn while at least eight operands remain, leaving six for the closing curve.
        // With 10 operands there are lines at 0 and 2, then a curve from 4 through 9.
        for (; i + 8 <= n; i += 2)
            m_path.LineBy(m_stack[i], m_stack[i + 1]);
        if (i + 5 < n)
            m_path.CurveBy(m_stack[i], m_stack[i + 1], m_stack[i + 2], m_stack[i + 3],
                           m_stack[i + 4], m_stack[i + 5]);
        break;
    }
    case 26: // vvcurveto
    {
        size_t i = 0;
        double dx1 = 0;
        // An odd count puts a dx1 in front that applies to the first curve only; the same holds
        // for dy1 in hhcurveto.
        if (n % 2 == 1)
            dx1 = m_stack[i++];
        for (; i + 3 < n; i += 4) {
            m_path.CurveBy(dx1, m_stack[i], m_stack[i + 1], m_stack[i + 2], 0, m_stack[i + 3]);
            dx1 = 0;
        }
        break;
    }
    case 27: // hhcurveto
    {
        size_t i = 0;
        double dy1 = 0;
        if (n % 2 == 1)
            dy1 = m_stack[i++];
        for (; i + 3 < n; i += 4) {
            m_path.CurveBy(m_stack[i], dy1, m_stack[i + 1], m_stack[i + 2], m_stack[i + 3], 0);
            dy1 = 0;
        }
        break;
    }
    case 30: // vhcurveto
    case 31: // hvcurveto
        CurvesAlternating(op == 30);
        break;
    // Subroutine calls and escapes return before the stack is cleared, so operands left on the
    // stack pass into or out of subroutines.
    case 10: // callsubr
        return CallSubr(m_env.LocalSubrs, depth);
    case 29: // callgsubr
        return CallSubr(m_env.GlobalSubrs, depth);
    case 14: // endchar
        EndChar();
        return false;
    case 12: {
        if (at >= code.size())
            return false;
        return Escape(code[at++]);
    }
    default: // reserved operators
        break;
    }
    m_stack.clear();
    return true;
}

void TType2Interpreter::LinesAlternating(bool horizontal)
{
    // Each operand is one line, with the direction switching each time: hlineto 10 20 30 draws
    // horizontal, vertical, horizontal.
    for (double d : m_stack) {
        if (horizontal)
            m_path.LineBy(d, 0);
        else
            m_path.LineBy(0, d);
        horizontal = !horizontal;
    }
}

void TType2Interpreter::CurvesAlternating(bool vertical)
{
    const size_t n = m_stack.size();
    for (size_t i = 0; i + 3 < n; i += 4) {
        // A fifth operand after the last group gives that curve's final other coordinate.
        const double last = (n - i == 5) ? m_stack[i + 4] : 0;
        if (vertical)
            m_path.CurveBy(0, m_stack[i], m_stack[i + 1], m_stack[i + 2], m_stack[i + 3], last);
        else
            m_path.CurveBy(m_stack[i], 0, m_stack[i + 1], m_stack[i + 2], last, m_stack[i + 3]);
        vertical = !vertical;
    }
}

void TType2Interpreter::Flex(int op)
{
    // The twelve deltas of the two curves; operands not given stay 0, and the flex depth (operand
    // 12) is never read.
    double d[12] = {};
    const auto a = [this](size_t i) { return Arg(i); };
    switch (op) {
    case 35: // flex: all twelve coordinates and the depth
        for (int i = 0; i < 12; ++i)
            d[i] = a(i);
        break;
    case 34: // hflex: dx1 dx2 dy2 dx3 dx4 dx5 dx6, back to the starting height
        d[0] = a(0), d[2] = a(1), d[3] = a(2), d[4] = a(3);
        // hflex has no vertical deltas except dy2, which d[9] cancels so the curve ends at the
        // starting height.
        d[6] = a(4), d[8] = a(5), d[9] = -a(2), d[10] = a(6);
        break;
    case 36: // hflex1: dx1 dy1 dx2 dy2 dx3 dx4 dx5 dy5 dx6
        d[0] = a(0), d[1] = a(1), d[2] = a(2), d[3] = a(3), d[4] = a(4);
        d[6] = a(5), d[8] = a(6), d[9] = a(7), d[10] = a(8);
        // The final dy cancels dy1 + dy2 + dy5, bringing the end point back to the starting
        // height.
        d[11] = -(a(1) + a(3) + a(7));
        break;
    case 37: // flex1: the last point's other coordinate returns to the start
    {
        double dx = 0, dy = 0;
        for (int i = 0; i < 10; ++i) {
            d[i] = a(i);
            (i % 2 == 0 ? dx : dy) += d[i];
        }
        // Example: if the first five points move dx 100 and dy 10 in total, the last operand is
        // dx6 and dy6 = -10.
        if (std::fabs(dx) > std::fabs(dy)) {
            d[10] = a(10);
            d[11] = -dy;
        } else {
            d[10] = -dx;
            d[11] = a(10);
        }
        break;
    }
    }
    m_path.CurveBy(d[0], d[1], d[2], d[3], d[4], d[5]);
    m_path.CurveBy(d[6], d[7], d[8], d[9], d[10], d[11]);
    m_stack.clear();
}

void TType2Interpreter::EndChar()
{
    const size_t n = m_stack.size();
    // One or five operands means a width comes first: [w adx ady bchar achar] takes w, then four
    // remain for the seac form.
    TakeWidth(n == 1 || n == 5);
    if (m_stack.size() >= 4) {
        // The deprecated seac form: adx ady bchar achar (Technical Note 5177, appendix C).
        const size_t b = m_stack.size() - 4;
        m_result.Seac = true;
        m_result.AccentX = m_stack[b];
        m_result.AccentY = m_stack[b + 1];
        // Clamping before the cast keeps the double-to-int conversion in range for any operand.
        m_result.BaseCode = static_cast<int32_t>(std::clamp(m_stack[b + 2], -1.0, 256.0));
        m_result.AccentCode = static_cast<int32_t>(std::clamp(m_stack[b + 3], -1.0, 256.0));
    }
    m_path.Close();
    m_result.EndChar = true;
    m_stack.clear();
}

bool TType2Interpreter::Escape(int op)
{
    switch (op) {
    case 34:
    case 35:
    case 36:
    case 37:
        Flex(op);
        return true;
    case 3: { // and
        const double b = Pop(), a = Pop();
        Push(a != 0 && b != 0 ? 1 : 0);
        return true;
    }
    case 4: { // or
        const double b = Pop(), a = Pop();
        Push(a != 0 || b != 0 ? 1 : 0);
        return true;
    }
    case 5: // not
        Push(Pop() == 0 ? 1 : 0);
        return true;
    case 9: // abs
        Push(std::fabs(Pop()));
        return true;
    case 10: { // add
        const double b = Pop(), a = Pop();
        Push(a + b);
        return true;
    }
    case 11: { // sub
        const double b = Pop(), a = Pop();
        Push(a - b);
        return true;
    }
    case 12: { // div
        const double b = Pop(), a = Pop();
        Push(b == 0 ? 0 : a / b);
        return true;
    }
    case 14: // neg
        Push(-Pop());
        return true;
    case 15: { // eq
        const double b = Pop(), a = Pop();
        Push(a == b ? 1 : 0);
        return true;
    }
    case 18: // drop
        Pop();
        return true;
    case 20: { // put: val i put
        const double i = Pop(), v = Pop();
        // The index is truncated toward zero; indices outside 0 through 32 store nothing.
        if (i >= 0 && i <= kTransientArraySize)
            m_transient[static_cast<int>(i)] = v;
        return true;
    }
    case 21: { // get
        const double i = Pop();
        Push(i >= 0 && i <= kTransientArraySize ? m_transient[static_cast<int>(i)] : 0);
        return true;
    }
    case 22: { // ifelse: s1 s2 v1 v2
        const double v2 = Pop(), v1 = Pop(), s2 = Pop(), s1 = Pop();
        // Keeps s1 when v1 <= v2, otherwise s2.
        Push(v1 <= v2 ? s1 : s2);
        return true;
    }
    case 23: // random, in (0, 1]
        m_random = m_random * 1103515245u + 12345u;
        // (m_random >> 8) % 65535 + 1 lies in 1 through 65535, so the result is at least 1/65535
        // and at most 1.
        Push(((m_random >> 8) % 65535 + 1) / 65535.0);
        return true;
    case 24: { // mul
        const double b = Pop(), a = Pop();
        const double r = a * b;
        Push(std::isfinite(r) ? r : 0);
        return true;
    }
    case 26: { // sqrt
        const double a = Pop();
        Push(a > 0 ? std::sqrt(a) : 0);
        return true;
    }
    case 27: { // dup
        const double a = Pop();
        Push(a);
        Push(a);
        return true;
    }
    case 28: { // exch
        const double b = Pop(), a = Pop();
        Push(b);
        Push(a);
        return true;
    }
    case 29: { // index: 0 is the top; a negative index copies the top
        double i = Pop();
        if (m_stack.empty())
            return true;
        if (i < 0)
            i = 0;
        // An index at or past the stack size copies the top. With stack [a b c], index 1 pushes b.
        const size_t k = i < static_cast<double>(m_stack.size()) ? static_cast<size_t>(i) : 0;
        Push(m_stack[m_stack.size() - 1 - k]);
        return true;
    }
    case 30: { // roll: N J roll
        const double j = Pop(), nd = Pop();
        if (!(nd > 0) || nd > static_cast<double>(m_stack.size()) || !std::isfinite(j))
            return true;
        const auto count = static_cast<long long>(nd);
        if (count <= 0)
            return true; // 0 < N < 1: nothing to roll
        // The shift is J modulo N, made non-negative. With stack [1 2 3], 3 1 roll gives [3 1 2],
        // and 3 -1 roll (shift 2) gives [2 3 1].
        long long shift = static_cast<long long>(std::fmod(j, static_cast<double>(count)));
        if (shift < 0)
            shift += count;
        const auto first = m_stack.end() - count;
        std::rotate(first, m_stack.end() - shift, m_stack.end());
        return true;
    }
    default: // dotsection and reserved escapes
        // Unlike the arithmetic escapes, these clear the operand stack.
        m_stack.clear();
        return true;
    }
}

} // namespace

int32_t SubroutineBias(size_t count)
{
    // With 1000 subrs the bias is 107, with 2000 it is 1131, and from 33900 on it is 32768.
    if (count < 1240)
        return 107;
    if (count < 33900)
        return 1131;
    return 32768;
}

void InterpretType2Charstring(TCharstringBytes charstring, const TType2Environment& environment,
                              TGlyphOutline& outline, TCharstringResult& result)
{
    result = TCharstringResult{};
    TType2Interpreter interpreter(environment, outline, result);
    interpreter.Run(charstring, 0);
    // A charstring with no stack-clearing operator before ending still gets DefaultWidthX as its
    // width.
    if (!result.HasWidth) {
        result.HasWidth = true;
        result.Width = environment.DefaultWidthX;
    }
}

} // namespace lumora
