#include "math/functions_library.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Orlo::Math::FunctionsLibrary {

namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;
// Open bounds of the doubles whose truncation fits a signed 32-bit integer.
constexpr double kInt32Below = -2147483649.0;
constexpr double kInt32Above = 2147483648.0;

// Truncation toward zero; false where the cast would be undefined (NaN, infinite, out of range).
bool TruncateToInt64(double x, std::int64_t& result)
{
    if (!(x >= -kTwoPow63 && x < kTwoPow63))
        return false;
    result = static_cast<std::int64_t>(x);
    return true;
}

bool TruncateToInt32(double x, std::int32_t& result)
{
    if (!(x > kInt32Below && x < kInt32Above))
        return false;
    result = static_cast<std::int32_t>(x);
    return true;
}

// The truncation of x toward zero when Ceil and Floor must move x; false when they return x as
// it is: NaN, infinite, out of range, the most negative integer, or already an integer (-0.0 too).
bool TruncateFraction(double x, std::int64_t& t)
{
    return TruncateToInt64(x, t) && t != std::numeric_limits<std::int64_t>::min() &&
           static_cast<double>(t) != x;
}

bool IsTrue(double x)
{
    return x < 0.0 || x > 0.0;
}

double FromBool(bool b)
{
    return b ? 1.0 : 0.0;
}

// Sign factor chosen by "d >= 0", so d = 0 takes +1 and NaN takes -1.
constexpr double kSignOf[2] = {-1.0, 1.0};

} // namespace

double Abs(double x)
{
    return std::fabs(x);
}

double Ceil(double x)
{
    std::int64_t t = 0;
    if (!TruncateFraction(x, t))
        return x;
    return std::signbit(x) ? static_cast<double>(t) : static_cast<double>(t + 1);
}

double Cos(double x)
{
    return std::cos(x);
}

double Cosh(double x)
{
    return std::cosh(x);
}

double Exp(double x)
{
    return std::exp(x);
}

double Floor(double x)
{
    std::int64_t t = 0;
    if (!TruncateFraction(x, t))
        return x;
    return std::signbit(x) ? static_cast<double>(t - 1) : static_cast<double>(t);
}

double FromdB(double x)
{
    return std::pow(10.0, x * 0.05);
}

double Identity(double x)
{
    return x;
}

double Log(double x)
{
    return std::log(x);
}

double Negate(double x)
{
    return -x;
}

double NormExp(double x)
{
    return std::exp(x * 0.6931471805599453) - 1.0;
}

double NormExp1(double x)
{
    return (std::exp(std::log(11.0) * x) - 1.0) * 0.1;
}

double NormExp2(double x)
{
    return (std::exp(std::log(101.0) * x) - 1.0) * 0.01;
}

double NormExp3(double x)
{
    return (std::exp(std::log(1001.0) * x) - 1.0) * 0.001;
}

double NormLog(double x)
{
    return std::log(x + 1.0) * 1.4426950408889634;
}

double NormLog1(double x)
{
    return std::log(x * 10.0 + 1.0) / std::log(11.0);
}

double NormLog2(double x)
{
    return std::log(x * 100.0 + 1.0) / std::log(101.0);
}

double NormLog3(double x)
{
    return std::log(x * 1000.0 + 1.0) / std::log(1001.0);
}

double NormSymSquare(double x)
{
    const double d = x - 0.5;
    const double s = kSignOf[d >= 0.0];
    return d * d * s * 2.0 + 0.5;
}

double NormSymSquareRoot(double x)
{
    const double d = (x - 0.5) * 0.5;
    const double s = kSignOf[d >= 0.0];
    return std::sqrt(s * d) * s + 0.5;
}

double Not(double x)
{
    return FromBool(!IsTrue(x));
}

double Round(double x)
{
    const double shifted = x > 0.0 ? x + 0.5 : x - 0.5;
    std::int32_t rounded = 0;
    if (TruncateToInt32(shifted, rounded))
        return static_cast<double>(rounded);
    // Beyond the 32-bit range the cast is undefined (x86 gives INT_MIN, turning 3e9 negative):
    // round half away from zero in full precision instead; NaN and infinities come back as is.
    return std::round(x);
}

double SignedSquare(double x)
{
    const double s = x >= 0.0 ? 1.0 : -1.0;
    return x * x * s;
}

double SignedSquareRoot(double x)
{
    const double s = x >= 0.0 ? 1.0 : -1.0;
    return std::sqrt(s * x) * s;
}

double Sin(double x)
{
    return std::sin(x);
}

double Sinh(double x)
{
    return std::sinh(x);
}

double Square(double x)
{
    return x * x;
}

double SquareRoot(double x)
{
    return x > 0.0 ? std::sqrt(x) : 0.0;
}

double Tan(double x)
{
    return std::tan(x);
}

double Tanh(double x)
{
    return std::tanh(x);
}

double TodB(double x)
{
    return std::log10(x) * 20.0;
}

double And(double x, double y)
{
    return FromBool(IsTrue(x) && IsTrue(y));
}

double Average(double x, double y)
{
    return (x + y) * 0.5;
}

double BitValue(double x, double y)
{
    // An operand without an integer value (NaN, infinite, beyond the integer) has no bits.
    std::int64_t n = 0;
    std::int32_t k = 0;
    if (!TruncateToInt64(x, n) || !TruncateToInt32(y, k))
        return 0.0;
    // Doubled in 32 bits, wrapping, then widened with its sign: 2^30 gives bits 31 to 63.
    const auto doubled = static_cast<std::int32_t>(static_cast<std::uint32_t>(k) << 1);
    const auto mask = static_cast<std::int64_t>(doubled);
    return FromBool((n & mask) != 0);
}

double Difference(double x, double y)
{
    return x - y;
}

double Distance(double x, double y)
{
    return std::fabs(x - y);
}

double Division(double x, double y)
{
    return x / y;
}

double Equality(double x, double y)
{
    return FromBool(!(x < y || x > y));
}

double GreaterThan(double x, double y)
{
    return FromBool(x > y);
}

double GreaterThanEqual(double x, double y)
{
    return FromBool(x >= y);
}

double LowerThan(double x, double y)
{
    return FromBool(x < y);
}

double LowerThanEqual(double x, double y)
{
    return FromBool(x <= y);
}

double Max(double x, double y)
{
    return x > y ? x : y;
}

double Min(double x, double y)
{
    return x < y ? x : y;
}

double Module(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

double Modulo(double x, double y)
{
    return std::fmod(x, y);
}

double NotEqual(double x, double y)
{
    return FromBool(x < y || x > y);
}

double Or(double x, double y)
{
    return FromBool(IsTrue(x) || IsTrue(y));
}

double Power(double x, double y)
{
    return std::pow(x, y);
}

double Product(double x, double y)
{
    return x * y;
}

double Sum(double x, double y)
{
    return x + y;
}

double X(double x, double /*y*/)
{
    return x;
}

double Y(double /*x*/, double y)
{
    return y;
}

double Normalize(double x, double min, double max)
{
    return max != min ? (x - min) / (max - min) : x - min;
}

} // namespace Orlo::Math::FunctionsLibrary
