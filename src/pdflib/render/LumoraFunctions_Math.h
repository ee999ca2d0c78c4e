#pragma once

// Arithmetic shared by the function kinds. Floating-point faults throw ELumoraError instead of
// letting an infinity or a NaN travel on into colour integers.

#include "LumoraError.h"
#include "LumoraFunctions.h"

#include <cmath>
#include <cstdint>

namespace lumora::functions {

[[noreturn]] inline void RaiseDivisionByZero()
{
    throw ELumoraError("Division by zero");
}
[[noreturn]] inline void RaiseInvalidOperation()
{
    throw ELumoraError("Invalid floating point operation");
}
[[noreturn]] inline void RaiseOverflow()
{
    throw ELumoraError("Floating point overflow");
}

/// `value` itself when finite; an overflow error otherwise.
inline double Finite(double value)
{
    if (!std::isfinite(value))
        RaiseOverflow();
    return value;
}

/// `base` raised to `exponent`, as a real number: a negative base needs an integral exponent and
/// zero a non-negative one.
inline double Power(double base, double exponent)
{
    if (base < 0 && exponent != std::floor(exponent))
        RaiseInvalidOperation();
    if (base == 0 && exponent < 0)
        RaiseDivisionByZero();
    return Finite(std::pow(base, exponent));
}

/// y0 + (x − x0) × (y1 − y0) / (x1 − x0); a zero-width source interval is a division by zero.
inline double MapLinear(double x, double x0, double x1, double y0, double y1)
{
    const double width = x1 - x0;
    if (width == 0)
        RaiseDivisionByZero();
    return Finite(y0 + (x - x0) * (y1 - y0) / width);
}

/// Lower bound first, then the upper one: with lo > hi the result is hi.
inline double Clip(double x, double lo, double hi)
{
    if (x < lo)
        x = lo;
    if (x > hi)
        x = hi;
    return x;
}

/// Item `index` of a list, 0 past its end (short arrays in malformed functions).
inline double ItemOr0(const TPDFDoubleArray& list, size_t index)
{
    return index < list.size() ? list[index] : 0.0;
}

/// Input `index`: 0 when missing or NaN, so that no NaN reaches comparisons or table lookups.
inline double InputAt(const TPDFDoubleArray& inputs, size_t index)
{
    const double x = ItemOr0(inputs, index);
    return std::isnan(x) ? 0.0 : x;
}

/// RoundHalfEven, saturated to the 32-bit range.
inline int32_t RoundToInt32(double value)
{
    const double r = RoundHalfEven(value);
    if (!(r > -2147483648.0))
        return r < 0 ? INT32_MIN : 0;
    if (r > 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

} // namespace lumora::functions
