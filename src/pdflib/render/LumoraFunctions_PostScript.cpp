// Type 4 functions: the PostScript calculator (ISO 32000-1 7.10.5), as this library runs it.
//
// The program is split into tokens once; braces are matched once. Running it keeps a stack of
// token ranges: `if` and `ifelse` push the range of the chosen procedure, which behaves exactly
// as if the procedure's text were inserted at the current position. A procedure's `{` is met at
// most once per run of the range around it, so every token runs at most once per evaluation and
// a run costs time linear in the program, however deeply it nests.

#include "LumoraFunctions.h"
#include "LumoraFunctions_Math.h"
#include "LumoraRenderLimits.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace lumora {

using namespace functions;

namespace {

enum class TTokenKind : uint8_t
{
    Number,
    Operator,
    Open,
    Close,
    Ignored, // a lowercase word that names no operator
};

struct TToken
{
    TTokenKind Kind = TTokenKind::Ignored;
    uint8_t Op = 0;
    /// For Open: index of the matching Close, or the token count when there is none.
    uint32_t Match = 0;
    double Value = 0;
};

/// A range of tokens still to run: [Pos, End).
struct TFrame
{
    uint32_t Pos;
    uint32_t End;
};

bool IsWhite(char c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// Non-negative decimal digits as a 64-bit value; false when it does not fit.
bool ReadDigits(std::string_view digits, uint64_t& value)
{
    value = 0;
    for (char c : digits) {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - d) / 10)
            return false;
        value = value * 10 + d;
    }
    return true;
}

/// The library's decimal reader: digits with at most one "." and an optional leading "-". Any
/// other text, and an integer that does not fit 64 bits, reads as 0. At most nine fraction
/// digits count.
double ReadDecimal(std::string_view text)
{
    size_t dot = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (dot != std::string_view::npos)
                return 0;
            dot = i;
        } else if (!(IsDigit(c) || (c == '-' && i == 0))) {
            return 0;
        }
    }
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view whole =
        text.substr(negative ? 1 : 0, dot == std::string_view::npos ? std::string_view::npos
                                                                    : dot - (negative ? 1 : 0));
    uint64_t integer = 0;
    if (!ReadDigits(whole, integer))
        return 0;
    if (dot == std::string_view::npos) {
        if (integer > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
            return 0;
        return negative && integer != 0 ? -static_cast<double>(integer)
                                        : static_cast<double>(integer);
    }
    if (integer > uint64_t(INT64_MAX))
        return 0;
    const std::string_view fraction = text.substr(dot + 1, 9);
    uint64_t f = 0;
    ReadDigits(fraction, f); // nine digits always fit
    const double value =
        static_cast<double>(integer) + static_cast<double>(f) / std::pow(10.0, fraction.size());
    return negative && value != 0 ? -value : value;
}

// --- The machine ---

class TMachine
{
  public:
    explicit TMachine(std::vector<double>& stack) : m_stack(stack) {}

    void Push(double value)
    {
        if (m_stack.size() >= static_cast<size_t>(kMaxPostScriptStackDepth))
            throw ELumoraError("PostScript operand stack overflow");
        m_stack.push_back(value);
    }
    /// An empty stack pops as 0.
    double Pop()
    {
        if (m_stack.empty())
            return 0;
        const double value = m_stack.back();
        m_stack.pop_back();
        return value;
    }
    int32_t PopInt() { return RoundToInt32(Pop()); }
    void PushBool(bool value) { Push(value ? 1.0 : 0.0); }
    std::vector<double>& Stack() { return m_stack; }

  private:
    std::vector<double>& m_stack;
};

using TOperator = void (*)(TMachine&);

double Degrees(double radians)
{
    return radians * (180.0 / std::numbers::pi);
}
double Radians(double degrees)
{
    return std::fmod(degrees, 360.0) * (std::numbers::pi / 180.0);
}

void OpAdd(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    m.Push(Finite(a + b));
}
void OpSub(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    m.Push(Finite(a - b));
}
void OpMul(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    m.Push(Finite(a * b));
}
void OpDiv(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    if (b == 0)
        RaiseDivisionByZero();
    m.Push(Finite(a / b));
}
// Integer operands are 32-bit; the arithmetic runs in 64 bits so INT32_MIN / −1 is no trap.
void OpIdiv(TMachine& m)
{
    const int64_t b = m.PopInt(), a = m.PopInt();
    if (b == 0)
        RaiseDivisionByZero();
    m.Push(static_cast<double>(a / b));
}
void OpMod(TMachine& m)
{
    const int64_t b = m.PopInt(), a = m.PopInt();
    if (b == 0)
        RaiseDivisionByZero();
    m.Push(static_cast<double>(a % b));
}
void OpNeg(TMachine& m)
{
    m.Push(-m.Pop());
}
void OpAbs(TMachine& m)
{
    m.Push(std::fabs(m.Pop()));
}
void OpCeiling(TMachine& m)
{
    m.Push(std::ceil(m.Pop()));
}
void OpFloor(TMachine& m)
{
    m.Push(std::floor(m.Pop()));
}
void OpRound(TMachine& m)
{
    m.Push(RoundHalfEven(m.Pop()));
}
void OpTruncate(TMachine& m)
{
    m.Push(std::trunc(m.Pop()));
}
void OpCvr(TMachine&) {}
void OpSqrt(TMachine& m)
{
    const double a = m.Pop();
    if (a < 0)
        RaiseInvalidOperation();
    m.Push(std::sqrt(a));
}
void OpSin(TMachine& m)
{
    m.Push(std::sin(Radians(m.Pop())));
}
void OpCos(TMachine& m)
{
    m.Push(std::cos(Radians(m.Pop())));
}
void OpAtan(TMachine& m)
{
    const double den = m.Pop(), num = m.Pop();
    double angle = Degrees(std::atan2(num, den));
    if (angle < 0)
        angle += 360;
    if (angle >= 360) // a tiny negative angle rounds up to 360 above
        angle -= 360;
    m.Push(angle);
}
void OpExp(TMachine& m)
{
    const double exponent = m.Pop(), base = m.Pop();
    m.Push(Power(base, exponent));
}
void OpLn(TMachine& m)
{
    const double a = m.Pop();
    if (a <= 0)
        RaiseInvalidOperation();
    m.Push(std::log(a));
}
void OpLog(TMachine& m)
{
    const double a = m.Pop();
    if (a <= 0)
        RaiseInvalidOperation();
    m.Push(std::log10(a));
}
void OpEq(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    m.PushBool(a == b);
}
void OpNe(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    m.PushBool(a != b);
}
void OpGt(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    m.PushBool(a > b);
}
void OpGe(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    m.PushBool(a >= b);
}
void OpLt(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    m.PushBool(a < b);
}
void OpLe(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    m.PushBool(a <= b);
}
void OpAnd(TMachine& m)
{
    const int32_t b = m.PopInt(), a = m.PopInt();
    m.Push(a & b);
}
void OpOr(TMachine& m)
{
    const int32_t b = m.PopInt(), a = m.PopInt();
    m.Push(a | b);
}
void OpXor(TMachine& m)
{
    const int32_t b = m.PopInt(), a = m.PopInt();
    m.Push(a ^ b);
}
void OpNot(TMachine& m)
{
    m.Push(~m.PopInt());
}
void OpBitshift(TMachine& m)
{
    const int32_t shift = m.PopInt();
    const uint32_t bits = static_cast<uint32_t>(m.PopInt());
    uint32_t result = bits;
    if (shift > 0)
        result = shift >= 32 ? 0 : bits << shift;
    else if (shift < 0)
        result = shift <= -32 ? 0 : bits >> -shift;
    m.Push(static_cast<int32_t>(result));
}
void OpTrue(TMachine& m)
{
    m.Push(1);
}
void OpFalse(TMachine& m)
{
    m.Push(0);
}
void OpPop(TMachine& m)
{
    m.Pop();
}
void OpExch(TMachine& m)
{
    const double b = m.Pop(), a = m.Pop();
    m.Push(b);
    m.Push(a);
}
void OpDup(TMachine& m)
{
    const double a = m.Pop();
    m.Push(a);
    m.Push(a);
}
// copy, index and roll with counts beyond the stack work on what is there.
void OpCopy(TMachine& m)
{
    const int32_t n = m.PopInt();
    auto& stack = m.Stack();
    if (n <= 0)
        return;
    const size_t count = std::min(static_cast<size_t>(n), stack.size());
    const size_t first = stack.size() - count;
    for (size_t i = 0; i < count; ++i)
        m.Push(stack[first + i]);
}
void OpIndex(TMachine& m)
{
    const int32_t n = m.PopInt();
    const auto& stack = m.Stack();
    if (n < 0 || static_cast<size_t>(n) >= stack.size()) {
        m.Push(0);
        return;
    }
    m.Push(stack[stack.size() - 1 - static_cast<size_t>(n)]);
}
void OpRoll(TMachine& m)
{
    const int64_t j = m.PopInt();
    const int32_t n = m.PopInt();
    auto& stack = m.Stack();
    if (n <= 0 || stack.empty())
        return;
    const int64_t count = std::min<int64_t>(n, static_cast<int64_t>(stack.size()));
    const int64_t shift = ((j % count) + count) % count; // towards the top
    const auto first = stack.end() - count;
    std::rotate(first, stack.end() - shift, stack.end());
}

struct TOperatorEntry
{
    std::string_view Name;
    TOperator Run;
};

// `if` and `ifelse` steer the token ranges and are handled by the run loop; their slots here are
// never called. Sorted by name for the binary search.
constexpr std::array kOperators = {
    TOperatorEntry{"abs", OpAbs},
    TOperatorEntry{"add", OpAdd},
    TOperatorEntry{"and", OpAnd},
    TOperatorEntry{"atan", OpAtan},
    TOperatorEntry{"bitshift", OpBitshift},
    TOperatorEntry{"ceiling", OpCeiling},
    TOperatorEntry{"copy", OpCopy},
    TOperatorEntry{"cos", OpCos},
    TOperatorEntry{"cvi", OpTruncate},
    TOperatorEntry{"cvr", OpCvr},
    TOperatorEntry{"div", OpDiv},
    TOperatorEntry{"dup", OpDup},
    TOperatorEntry{"eq", OpEq},
    TOperatorEntry{"exch", OpExch},
    TOperatorEntry{"exp", OpExp},
    TOperatorEntry{"false", OpFalse},
    TOperatorEntry{"floor", OpFloor},
    TOperatorEntry{"ge", OpGe},
    TOperatorEntry{"gt", OpGt},
    TOperatorEntry{"idiv", OpIdiv},
    TOperatorEntry{"if", nullptr},
    TOperatorEntry{"ifelse", nullptr},
    TOperatorEntry{"index", OpIndex},
    TOperatorEntry{"le", OpLe},
    TOperatorEntry{"ln", OpLn},
    TOperatorEntry{"log", OpLog},
    TOperatorEntry{"lt", OpLt},
    TOperatorEntry{"mod", OpMod},
    TOperatorEntry{"mul", OpMul},
    TOperatorEntry{"ne", OpNe},
    TOperatorEntry{"neg", OpNeg},
    TOperatorEntry{"not", OpNot},
    TOperatorEntry{"or", OpOr},
    TOperatorEntry{"pop", OpPop},
    TOperatorEntry{"roll", OpRoll},
    TOperatorEntry{"round", OpRound},
    TOperatorEntry{"sin", OpSin},
    TOperatorEntry{"sqrt", OpSqrt},
    TOperatorEntry{"sub", OpSub},
    TOperatorEntry{"true", OpTrue},
    TOperatorEntry{"truncate", OpTruncate},
    TOperatorEntry{"xor", OpXor},
};

constexpr bool OperatorsSorted()
{
    for (size_t i = 1; i < kOperators.size(); ++i)
        if (!(kOperators[i - 1].Name < kOperators[i].Name))
            return false;
    return true;
}
static_assert(OperatorsSorted());
static_assert(kOperators.size() < 256);

constexpr uint8_t OperatorIndex(std::string_view name)
{
    for (size_t i = 0; i < kOperators.size(); ++i)
        if (kOperators[i].Name == name)
            return static_cast<uint8_t>(i);
    return 0xFF;
}
constexpr uint8_t kOpIf = OperatorIndex("if");
constexpr uint8_t kOpIfElse = OperatorIndex("ifelse");

/// The operator's slot, or −1 for a word that names none.
int FindOperator(std::string_view word)
{
    const auto it = std::lower_bound(
        kOperators.begin(), kOperators.end(), word,
        [](const TOperatorEntry& entry, std::string_view key) { return entry.Name < key; });
    if (it == kOperators.end() || it->Name != word)
        return -1;
    return static_cast<int>(it - kOperators.begin());
}

/// The program between its outermost braces. A stream's text is taken to be one procedure: its
/// opening "{" (after any leading white space) and its last "}" are dropped; without a closing
/// brace the last byte goes instead.
std::string_view ProgramBody(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && IsWhite(text[start]))
        ++start;
    if (start < text.size() && text[start] == '{')
        text.remove_prefix(start + 1);
    const size_t close = text.rfind('}');
    if (close != std::string_view::npos)
        return text.substr(0, close);
    if (!text.empty())
        text.remove_suffix(1);
    return text;
}

} // namespace

class TPDFType4Function::TProgram
{
  public:
    std::vector<TToken> Tokens;
    // Scratch of Evaluate, kept to avoid allocating on every call.
    std::vector<TFrame> Frames;
    std::vector<TFrame> Pending;

    /// False (tokens cleared) when the tokens would take more than `budget` bytes.
    bool Tokenize(std::string_view body, size_t budget);
    void Run(TMachine& machine);

  private:
    void Choose(const TFrame* procedure);
};

bool TPDFType4Function::TProgram::Tokenize(std::string_view body, size_t budget)
{
    std::vector<uint32_t> open;
    size_t i = 0;
    while (i < body.size()) {
        // The budget is counted as tokens are made: a program of nothing but braces would
        // otherwise hold many times its own size before any check.
        if ((Tokens.size() + 1) * sizeof(TToken) + open.size() * sizeof(uint32_t) > budget) {
            Tokens = {};
            return false;
        }
        const char c = body[i];
        if (IsWhite(c)) {
            ++i;
            continue;
        }
        TToken token;
        if (c == '{' || c == '}') {
            ++i;
            token.Kind = c == '{' ? TTokenKind::Open : TTokenKind::Close;
        } else {
            const size_t start = i;
            while (i < body.size() && !IsWhite(body[i]) && body[i] != '{' && body[i] != '}')
                ++i;
            const std::string_view word = body.substr(start, i - start);
            if (c >= 'a' && c <= 'z') {
                const int op = FindOperator(word);
                if (op >= 0) {
                    token.Kind = TTokenKind::Operator;
                    token.Op = static_cast<uint8_t>(op);
                }
            } else {
                token.Kind = TTokenKind::Number;
                token.Value = ReadDecimal(word);
            }
        }
        const auto index = static_cast<uint32_t>(Tokens.size());
        if (token.Kind == TTokenKind::Open) {
            open.push_back(index);
        } else if (token.Kind == TTokenKind::Close && !open.empty()) {
            Tokens[open.back()].Match = index;
            open.pop_back();
        }
        Tokens.push_back(token);
    }
    for (uint32_t index : open)
        Tokens[index].Match = static_cast<uint32_t>(Tokens.size());
    return true;
}

void TPDFType4Function::TProgram::Choose(const TFrame* procedure)
{
    if (procedure) {
        const TFrame chosen = *procedure;
        // A finished range behaves like the end of inserted text: drop it before nesting.
        while (!Frames.empty() && Frames.back().Pos >= Frames.back().End)
            Frames.pop_back();
        if (Frames.size() > static_cast<size_t>(kMaxPostScriptProcedureNesting))
            throw ELumoraError("PostScript procedures nested too deeply");
        Frames.push_back(chosen);
    }
    Pending.clear();
}

void TPDFType4Function::TProgram::Run(TMachine& machine)
{
    Frames.clear();
    Pending.clear();
    Frames.push_back({0, static_cast<uint32_t>(Tokens.size())});
    while (!Frames.empty()) {
        TFrame& frame = Frames.back();
        if (frame.Pos >= frame.End) {
            Frames.pop_back();
            continue;
        }
        const TToken& token = Tokens[frame.Pos++];
        switch (token.Kind) {
        case TTokenKind::Number:
            machine.Push(token.Value);
            break;
        case TTokenKind::Open:
            // A procedure is not run where it stands: it waits for `if` or `ifelse`. One that
            // never closes swallows the rest of the program, so nothing remains to run.
            if (token.Match >= frame.End)
                return;
            Pending.push_back({frame.Pos, token.Match});
            frame.Pos = token.Match + 1;
            break;
        case TTokenKind::Close:
        case TTokenKind::Ignored:
            break;
        case TTokenKind::Operator:
            if (token.Op == kOpIf) {
                const bool yes = RoundHalfEven(machine.Pop()) == 1;
                Choose(yes && !Pending.empty() ? &Pending[0] : nullptr);
            } else if (token.Op == kOpIfElse) {
                const bool yes = RoundHalfEven(machine.Pop()) == 1;
                Choose(Pending.size() >= 2 ? &Pending[yes ? 0 : 1] : nullptr);
            } else {
                kOperators[token.Op].Run(machine);
            }
            break;
        }
    }
}

// --- TPDFType4Function ---

TPDFType4Function::TPDFType4Function() : m_program(std::make_unique<TProgram>()) {}

TPDFType4Function::~TPDFType4Function() = default;

bool TPDFType4Function::Compile(std::string_view text)
{
    m_program->Tokens.clear();
    return m_program->Tokenize(ProgramBody(text), kMaxFunctionDataBytes);
}

bool TPDFType4Function::Create(TPDFObject* object, TPDFFunctionLoader& loader)
{
    if (!TPDFFunction::Create(object, loader))
        return false;
    if (!Compile(Data()))
        return false;
    return loader.Charge(m_program->Tokens.size() * sizeof(TToken));
}

std::unique_ptr<TPDFType4Function> TPDFType4Function::FromProgram(std::string_view program,
                                                                  int32_t inputs, int32_t outputs)
{
    auto function = std::make_unique<TPDFType4Function>();
    function->m_inputCount = std::max(inputs, 0);
    function->m_outputCount = std::max(outputs, 0);
    function->Compile(program);
    return function;
}

void TPDFType4Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs)
{
    m_stack.clear();
    TMachine machine(m_stack);
    for (size_t i = 0; i < static_cast<size_t>(m_inputCount); ++i)
        machine.Push(InputAt(inputs, i));
    m_program->Run(machine);
    // Outputs come off the stack last first; a short stack gives zeros. Nothing is clipped.
    const size_t n = static_cast<size_t>(m_outputCount);
    outputs.resize(n);
    for (size_t k = n; k-- > 0;)
        outputs[k] = machine.Pop();
}

} // namespace lumora
