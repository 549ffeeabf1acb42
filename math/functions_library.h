#pragma once

// The elementary functions of one, two and three doubles. Stateless and free of side effects,
// callable from any thread, the audio thread included. Their names select the class ids under
// which the function objects that wrap them are stored, so they are part of the vocabulary.
// Yes/no answers are exactly 1.0 or 0.0; a value counts as true when it is below or above 0
// (0.0, -0.0 and NaN are false).
namespace Orlo::Math::FunctionsLibrary {

// One variable.
double Abs(double x);
double Ceil(double x); // through a 64-bit integer; Ceil(-0.5) is +0.0
double Cos(double x);
double Cosh(double x);
double Exp(double x);
double Floor(double x);  // through a 64-bit integer
double FromdB(double x); // gain factor of x decibels
double Identity(double x);
double Log(double x);     // natural; 0 gives -inf, a negative x NaN
double Negate(double x);  // flips the sign bit: Negate(0.0) is -0.0
double NormExp(double x); // 2^x - 1
double NormExp1(double x);
double NormExp2(double x);
double NormExp3(double x);
double NormLog(double x); // log2(x + 1), the inverse of NormExp
double NormLog1(double x);
double NormLog2(double x);
double NormLog3(double x);
double NormSymSquare(double x);
double NormSymSquareRoot(double x);
double Not(double x);              // 1.0 for a false x (0.0, -0.0, NaN)
double Round(double x);            // half away from zero
double SignedSquare(double x);     // x * |x|
double SignedSquareRoot(double x); // sqrt(|x|) with the sign of x
double Sin(double x);
double Sinh(double x);
double Square(double x);
double SquareRoot(double x); // 0.0 for x <= 0 (and NaN), never NaN
double Tan(double x);
double Tanh(double x);
double TodB(double x); // decibels of the gain factor x; 0 gives -inf

// Two variables, x first.
double And(double x, double y);
double Average(double x, double y);  // the sum first, so it may overflow
double BitValue(double x, double y); // tests x against twice y, not against 2^y
double Difference(double x, double y);
double Distance(double x, double y); // |x - y|
double Division(double x, double y); // unchecked: a zero y gives inf or NaN
double Equality(double x, double y); // 1.0 unless x < y or x > y (so also for a NaN)
double GreaterThan(double x, double y);
double GreaterThanEqual(double x, double y);
double LowerThan(double x, double y);
double LowerThanEqual(double x, double y);
double Max(double x, double y);      // y when equal or unordered
double Min(double x, double y);      // y when equal or unordered
double Module(double x, double y);   // length of the vector (x, y), not rescaled
double Modulo(double x, double y);   // fmod: the remainder with the sign of x
double NotEqual(double x, double y); // 1.0 when x < y or x > y
double Or(double x, double y);
double Power(double x, double y);
double Product(double x, double y);
double Sum(double x, double y);
double X(double x, double y);
double Y(double x, double y);

// Three variables: x mapped so that min gives 0 and max 1; x - min when the range is empty.
double Normalize(double x, double min, double max);

} // namespace Orlo::Math::FunctionsLibrary
