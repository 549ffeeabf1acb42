/*
 * Tests the builders that turn formula text into constants, functions of x and functions of x and
 * y, both in a plain form and in one whose unknown names become parameters. A table of texts and
 * expected values drives the plain builders: BuildAndEvaluate picks the builder for a row,
 * SameResult compares, and two threads later run the same table at once. Other tests look at the
 * classes in the built tree, set parameters by name and evaluate again, or count evaluation steps.
 * The builders return raw pointers that the caller owns, and null means the text was rejected.
 */
#include "math/formula/formula_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "math/binary_functions.h"
#include "math/combinations.h"
#include "math/compositions.h"
#include "math/conditional_functions.h"
#include "math/library_functions.h"

namespace {

using Orlo::Math::BuildBinaryFunctionFormula;
using Orlo::Math::BuildConstantFormula;
using Orlo::Math::BuildFunctionFormula;
using Orlo::Math::BuildParametrizedBinaryFunctionFormula;
using Orlo::Math::BuildParametrizedConstantFormula;
using Orlo::Math::BuildParametrizedFunctionFormula;
using Orlo::Math::IBinaryFunction;
using Orlo::Math::IConstant;
using Orlo::Math::IFunction;
using Orlo::Math::TIParametrizedFunction;

// Compared exactly in one test below, so it has to be the same double as the builders' pi.
constexpr double kPi = 3.141592653589793;
// Lets a double carry the outcome "null". A formula that builds but evaluates to NaN looks the
// same, so a row that is meant to build needs an ordinary number as its expected value.
constexpr double kNotBuilt = std::numeric_limits<double>::quiet_NaN();

// Decides which builder a text goes to, and so which names it may use: "x" is rejected as a
// constant and "y" as a function.
enum class EKind
{
    Constant, // the constant builder
    Function, // variable "x", evaluated at x
    Binary,   // variables "x" and "y", evaluated at (x, y)
};

// Constant rows leave x and y at 0 because neither is read for them; Function rows use x alone.
struct BuildCase
{
    EKind kind;
    const char* text;
    double x;
    double y;
    double expected; // kNotBuilt: the builder gives null
};

constexpr EKind C = EKind::Constant;
constexpr EKind F = EKind::Function;
constexpr EKind B = EKind::Binary;

// Operands are chosen so that a wrong grouping shows: 2^3^2 is 8^2 = 64, where the other grouping
// gives 2^9 = 512, and 8 / 4 / 2 is 1 rather than 4. Truth values are plain numbers, hence true +
// true = 2. For bitvalue(6, 1) the mask is 2, a bit set in 6 (binary 110) but not in 5 (binary
// 101). A new row is picked up by the value test and by both threads of the concurrent one.
constexpr BuildCase kBuildCases[] = {
    // Numbers and precedence; every level is left-associative, powers included.
    {C, "1 + 2 * 3", 0, 0, 7},
    {C, "(1 + 2) * 3", 0, 0, 9},
    {C, "10 - 4 - 3", 0, 0, 3},
    {C, "2^3^2", 0, 0, 64},
    {C, "-2^2", 0, 0, 4}, // the minus belongs to the 2, not to the power
    {C, "2^-1", 0, 0, 0.5},
    {C, "-(1 - 3)", 0, 0, 2},
    {C, "8 / 4 / 2", 0, 0, 1},
    {C, "-7 % 4", 0, 0, -3}, // fmod keeps the sign of the dividend
    {C, ".5", 0, 0, 0.5},
    {C, "0.25", 0, 0, 0.25},
    {C, "007", 0, 0, 7},
    {C, "pi", 0, 0, kPi},
    // Logic and comparisons give exactly 0 or 1.
    {C, "1 < 2 && 3 = 3", 0, 0, 1},
    {C, "1 < 2 and 3 == 4", 0, 0, 0},
    {C, "0 || 2", 0, 0, 1},
    {C, "0 or 0", 0, 0, 0},
    {C, "not 0", 0, 0, 1},
    {C, "!3", 0, 0, 0},
    {C, "2 <= 2", 0, 0, 1},
    {C, "2 > 2", 0, 0, 0},
    {C, "2 >= 3", 0, 0, 0},
    {C, "1 <> 2", 0, 0, 1},
    {C, "1 != 1", 0, 0, 0},
    {C, "true", 0, 0, 1},
    {C, "false", 0, 0, 0},
    {C, "true + true", 0, 0, 2},
    // Library functions by name.
    {C, "exp(0)", 0, 0, 1},
    {C, "log(1)", 0, 0, 0},
    {C, "cosh(0)", 0, 0, 1},
    {C, "sinh(0)", 0, 0, 0},
    {C, "tanh(0)", 0, 0, 0},
    {C, "sqrt(16)", 0, 0, 4},
    {C, "cos(0)", 0, 0, 1},
    {C, "sin(0)", 0, 0, 0},
    {C, "tan(0)", 0, 0, 0},
    {C, "floor(2.7)", 0, 0, 2},
    {C, "ceil(2.2)", 0, 0, 3},
    {C, "round(2.5)", 0, 0, 3},
    {C, "abs(0 - 3)", 0, 0, 3},
    {C, "exp(1)", 0, 0, 2.718281828459045},
    {C, "log(10)", 0, 0, 2.302585092994046}, // natural
    {C, "cos(1)", 0, 0, 0.5403023058681398},
    {C, "sin(1)", 0, 0, 0.8414709848078965},
    {C, "tan(1)", 0, 0, 1.5574077246549023},
    {C, "cosh(1)", 0, 0, 1.5430806348152437},
    {C, "sinh(1)", 0, 0, 1.1752011936438014},
    {C, "tanh(1)", 0, 0, 0.7615941559557649},
    {C, "floor(-2.5)", 0, 0, -3},
    {C, "ceil(-2.5)", 0, 0, -2},
    {C, "min(3, 2)", 0, 0, 2},
    {C, "max(3, 2)", 0, 0, 3},
    {C, "bitvalue(6, 1)", 0, 0, 1}, // the mask is twice the second argument
    {C, "bitvalue(5, 1)", 0, 0, 0},
    {C, "sqrt(abs(-16)) + max(1, min(5, 2))", 0, 0, 6},
    // Conditionals.
    {C, "if(1, 2, 3)", 0, 0, 2},
    {C, "if(0, 2, 3)", 0, 0, 3},
    {C, "if(1 > 2, 1, if(0, 2, 3))", 0, 0, 3},
    // The lexer skips what it cannot read; only syntax errors reject.
    {C, "1 + 2 ?", 0, 0, 3},
    {C, "1 & 2", 0, 0, 1},
    // Rejected: strings, dates, unknown names and wrong argument counts in the plain builders.
    {C, "'abc'", 0, 0, kNotBuilt},
    {C, "1 + 'a'", 0, 0, kNotBuilt},
    {C, "#2024-01-01#", 0, 0, kNotBuilt},
    {C, "if('a', 1, 2)", 0, 0, kNotBuilt},
    {C, "if(1, 2, #x#)", 0, 0, kNotBuilt},
    {C, "x", 0, 0, kNotBuilt}, // a constant has no variable
    {C, "Sin(1)", 0, 0, kNotBuilt},
    {C, "rand()", 0, 0, kNotBuilt},
    {C, "max(1)", 0, 0, kNotBuilt},
    {C, "sin(1, 2)", 0, 0, kNotBuilt},
    {C, "min(1, 2, 3)", 0, 0, kNotBuilt},
    {C, "if(1, 2)", 0, 0, kNotBuilt},
    {C, "f(1, 2, 3, 4)", 0, 0, kNotBuilt},
    // Rejected: syntax errors.
    {C, "1 +", 0, 0, kNotBuilt},
    {C, "(1 + 2", 0, 0, kNotBuilt},
    {C, "5.", 0, 0, kNotBuilt},
    {C, "--1", 0, 0, kNotBuilt},
    {C, "", 0, 0, kNotBuilt},
    {C, "   ", 0, 0, kNotBuilt},
    // One variable.
    {F, "x", 3, 0, 3},
    {F, "x^2", 3, 0, 9},
    {F, "2 * x + 1", 2, 0, 5},
    {F, "-x", 2, 0, -2},
    {F, "not x", 0, 0, 1},
    {F, "if(x > 0, x, -x)", -2, 0, 2},
    {F, "sqrt(x)", 9, 0, 3},
    {F, "max(x, 1) - min(x, 1)", 0.25, 0, 0.75},
    {F, "x % 3", 7, 0, 1},
    {F, "pi * x", 2, 0, 2 * kPi},
    {F, "y", 1, 0, kNotBuilt},
    {F, "sin(y)", 1, 0, kNotBuilt},
    {F, "x y", 1, 0, kNotBuilt},
    // Two variables.
    {B, "max(x, y) * 0.5", 3, 1, 1.5},
    {B, "x - y", 5, 2, 3},
    {B, "x ^ y", 2, 3, 8},
    {B, "sqrt(x * x + y * y)", 3, 4, 5},
    {B, "-y", 3, 4, -4},
    {B, "if(x > y, x, y)", 2, 7, 7},
    {B, "x > 0.5 and not y", 0.75, 0, 1},
    {B, "z", 1, 1, kNotBuilt},
};

// The value of the case's formula, or kNotBuilt.
double BuildAndEvaluate(const BuildCase& c)
{
    // Each case owns its tree in a unique_ptr, so the value is computed before the tree is
    // destroyed at the end of the case.
    switch (c.kind) {
    case EKind::Constant: {
        std::unique_ptr<IConstant> built(BuildConstantFormula(c.text));
        return built ? built->GetValue() : kNotBuilt;
    }
    case EKind::Function: {
        std::unique_ptr<IFunction> built(BuildFunctionFormula(c.text));
        return built ? built->Evaluate(c.x) : kNotBuilt;
    }
    case EKind::Binary: {
        std::unique_ptr<IBinaryFunction> built(BuildBinaryFunctionFormula(c.text));
        return built ? built->Evaluate(c.x, c.y) : kNotBuilt;
    }
    }
    return kNotBuilt;
}

bool SameResult(double value, double expected)
{
    // Asked first, because an ordered comparison with NaN is false and the last line would call
    // two NaNs different. A NaN value against an ordinary expected number falls through and fails
    // there, so a formula that wrongly gives null counts as a mismatch.
    if (std::isnan(expected))
        return std::isnan(value);
    // The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-12 for an
    // expected 0.25, 6.4e-11 for 64.
    return std::abs(value - expected) <= 1e-12 * std::max(1.0, std::abs(expected));
}

TEST(FormulaBuilders, BuildTheValueOfEachFormula)
{
    for (const auto& c : kBuildCases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" at (" << c.x << ", " << c.y << ")");
        const double value = BuildAndEvaluate(c);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value)) << "built, value " << value;
        else
            EXPECT_TRUE(SameResult(value, c.expected)) << "value " << value << ", expected " << c.expected;
    }
}

TEST(FormulaBuilders, NullTextGivesNull)
{
    EXPECT_EQ(BuildConstantFormula(nullptr), nullptr);
    EXPECT_EQ(BuildFunctionFormula(nullptr), nullptr);
    EXPECT_EQ(BuildBinaryFunctionFormula(nullptr), nullptr);
    EXPECT_EQ(BuildParametrizedConstantFormula(nullptr), nullptr);
    EXPECT_EQ(BuildParametrizedFunctionFormula(nullptr), nullptr);
    EXPECT_EQ(BuildParametrizedBinaryFunctionFormula(nullptr), nullptr);
}

TEST(FormulaBuilders, VariableNamesAreTheCallersAndPiStaysTheConstant)
{
    std::unique_ptr<IFunction> named(BuildFunctionFormula("t * 2", "t"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->Evaluate(3), 6);
    // Naming the variable t leaves x an unknown name, which rejects the text.
    EXPECT_EQ(std::unique_ptr<IFunction>(BuildFunctionFormula("x", "t")), nullptr);

    // Identifiers are case-sensitive.
    EXPECT_EQ(std::unique_ptr<IFunction>(BuildFunctionFormula("X")), nullptr);

    std::unique_ptr<IFunction> pi(BuildFunctionFormula("pi", "pi"));
    ASSERT_NE(pi, nullptr);
    // The constant wins over a variable of the same name: as the variable, pi would give 5 here.
    EXPECT_EQ(pi->Evaluate(5), kPi);

    // A null name matches no identifier; formulas without the variable still build.
    EXPECT_EQ(std::unique_ptr<IFunction>(BuildFunctionFormula("x", nullptr)), nullptr);
    std::unique_ptr<IFunction> constant(BuildFunctionFormula("4", nullptr));
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->Evaluate(1), 4);

    // With both variables named alike the name means the first.
    std::unique_ptr<IBinaryFunction> same(BuildBinaryFunctionFormula("x - 1", "x", "x"));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->Evaluate(5, 100), 4);

    std::unique_ptr<IBinaryFunction> renamed(BuildBinaryFunctionFormula("a / b", "a", "b"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->Evaluate(1, 4), 0.25);
}

// Stored skins and states carry these classes, so a formula always builds the same tree.
TEST(FormulaBuilders, BuildTheClassesOfTheirKind)
{
    struct ShapeCase
    {
        EKind kind;
        const char* text;
        const char* classId;
    };
    // Class ids are compared because values alone would not tell the constant 3 from the
    // combination 1 + 2, which stays a tree and is not folded into one number. For x and y the
    // expected id is taken from the library instance.
    const ShapeCase cases[] = {
        {C, "2", Orlo::Math::CConstant::kClassId},
        {C, "1 + 2", Orlo::Math::CConstantsCombination::kClassId},
        {C, "-2", Orlo::Math::CConstantComposition::kClassId},
        {C, "if(1, 2, 3)", CConstantsIf::kClassId},
        {F, "2", Orlo::Math::CConstantFunction::kClassId},
        {F, "x", Orlo::Math::GetIdentityFunction().GetTypeId()},
        {F, "x * 2", Orlo::Math::CFunctionsCombination::kClassId},
        {F, "sin(x)", Orlo::Math::CFunctionsComposition::kClassId},
        {F, "if(x, 2, 3)", CFunctionsIf::kClassId},
        {B, "2", Orlo::Math::CConstantBinaryFunction::kClassId},
        {B, "x", Orlo::Math::GetXFunction().GetTypeId()},
        {B, "y", Orlo::Math::GetYFunction().GetTypeId()},
        {B, "x * y", Orlo::Math::CBinaryFunctionsCombination::kClassId},
        {B, "not y", Orlo::Math::CBinaryFunctionComposition::kClassId},
        {B, "if(x, y, 3)", CBinaryFunctionsIf::kClassId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<Orlo::Serialization::ITypeSerializable> built;
        if (c.kind == EKind::Constant)
            built.reset(BuildConstantFormula(c.text));
        else if (c.kind == EKind::Function)
            built.reset(BuildFunctionFormula(c.text));
        else
            built.reset(BuildBinaryFunctionFormula(c.text));
        ASSERT_NE(built, nullptr);
        EXPECT_STREQ(built->GetTypeId(), c.classId);
    }

    // The operand order of a combination and of an application.
    std::unique_ptr<IFunction> minus(BuildFunctionFormula("x - 1"));
    const auto& combination = dynamic_cast<const Orlo::Math::CFunctionsCombination&>(*minus);
    EXPECT_STREQ(combination.GetFirst().GetTypeId(), Orlo::Math::GetIdentityFunction().GetTypeId());
    EXPECT_STREQ(combination.GetSecond().GetTypeId(), Orlo::Math::CConstantFunction::kClassId);
    EXPECT_STREQ(combination.GetCombiningFunction().GetTypeId(),
                 Orlo::Math::GetDifferenceFunction().GetTypeId());

    std::unique_ptr<IFunction> negate(BuildFunctionFormula("-x"));
    const auto& composition = dynamic_cast<const Orlo::Math::CFunctionsComposition&>(*negate);
    // Index 0 is the innermost function: x goes through Identity and its result through Negate.
    // The count is asserted first because the two indexes below rely on it.
    ASSERT_EQ(composition.GetCount(), 2);
    EXPECT_STREQ(composition.GetFunction(0)->GetTypeId(), Orlo::Math::GetIdentityFunction().GetTypeId());
    EXPECT_STREQ(composition.GetFunction(1)->GetTypeId(), Orlo::Math::GetNegateFunction().GetTypeId());
}

// Failing calls nested deeply must fail in time linear in the depth, in the plain and in the
// parametrized builders (where a known name is not retried as a parameter).
TEST(FormulaBuilders, DeeplyNestedFailingCallsFailAtOnce)
{
    std::string text = "'s'";
    // Wraps the string, which both builders reject, in 60 calls, max and sin by turns: max(1,
    // 's'), then sin(max(1, 's')) and so on. A builder that tried each argument twice would need
    // about 2^60 attempts, so the test would hang rather than report a failure.
    for (int i = 0; i < 60; ++i)
        text = (i % 2 ? "sin(" : "max(1, ") + text + ")";
    EXPECT_EQ(std::unique_ptr<IConstant>(BuildConstantFormula(text.c_str())), nullptr);
    EXPECT_EQ(
        std::unique_ptr<TIParametrizedFunction<IConstant>>(BuildParametrizedConstantFormula(text.c_str())),
        nullptr);
}

// Every name of an iterator, each once.
std::multiset<std::string> Names(Orlo::Containers::IConstValueIterator<const char*>* iterator)
{
    // Takes ownership of the iterator, which the parametrized formula hands out as a raw pointer.
    // It must not be null, as the loop uses it unchecked.
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> owned(iterator);
    // A multiset keeps repeats, so a name reported twice makes the comparison fail, where a set
    // would hide it. The strings are copies and outlast the iterator.
    std::multiset<std::string> names;
    for (owned->First(); !owned->IsDone(); owned->Next())
        names.insert(owned->GetValue());
    return names;
}

TEST(ParametrizedFormulaBuilders, RecordEachNameOnceAndSetAllItsOccurrences)
{
    std::unique_ptr<TIParametrizedFunction<IConstant>> sum(BuildParametrizedConstantFormula("a + a"));
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(Names(sum->CreateParametersIterator()), std::multiset<std::string>{"a"});
    EXPECT_EQ(sum->GetFunction()->GetValue(), 0); // parameters start at 0
    // One call reaches both occurrences: 2 + 2 = 4, where setting a single one would give 2.
    EXPECT_TRUE(sum->SetParameter("a", 2));
    EXPECT_EQ(sum->GetFunction()->GetValue(), 4);

    std::unique_ptr<TIParametrizedFunction<IFunction>> curve(
        BuildParametrizedFunctionFormula("gain * x + gain - offset * gain"));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(Names(curve->CreateParametersIterator()), (std::multiset<std::string>{"gain", "offset"}));
    EXPECT_TRUE(curve->SetParameter("gain", 2));
    EXPECT_TRUE(curve->SetParameter("offset", 0.5));
    // 6 + 2 - 1 = 7, the value that must survive the refused calls below.
    EXPECT_EQ(curve->GetFunction()->Evaluate(3), 2 * 3 + 2 - 0.5 * 2);

    // Names the formula does not use change nothing.
    EXPECT_FALSE(curve->SetParameter("x", 7));
    EXPECT_FALSE(curve->SetParameter("Gain", 7));
    EXPECT_FALSE(curve->SetParameter(nullptr, 7));
    EXPECT_EQ(curve->GetFunction()->Evaluate(3), 7);
}

TEST(ParametrizedFormulaBuilders, KnownNamesAreNoParameters)
{
    std::unique_ptr<TIParametrizedFunction<IBinaryFunction>> surface(
        BuildParametrizedBinaryFunctionFormula("max(x, y) * pi + sin(x) + if(x, y, 1)"));
    ASSERT_NE(surface, nullptr);
    // Each sort of parameter has its own iterator, so all three have to be empty: pi, x, y, max,
    // sin and if were resolved as known names.
    EXPECT_TRUE(Names(surface->CreateParametersIterator()).empty());
    EXPECT_TRUE(Names(surface->CreateFunctionParametersIterator()).empty());
    EXPECT_TRUE(Names(surface->CreateBinaryFunctionParametersIterator()).empty());
    // max(1, 2) * pi + sin(1) + 2, the last term being y since the condition x = 1 is true. The
    // terms are rounded, hence a comparison that allows a few units in the last place.
    EXPECT_DOUBLE_EQ(surface->GetFunction()->Evaluate(1, 2), 2 * kPi + std::sin(1.0) + 2);

    // The constant builder knows no variable: x is a parameter there.
    std::unique_ptr<TIParametrizedFunction<IConstant>> constant(BuildParametrizedConstantFormula("x * 2"));
    ASSERT_NE(constant, nullptr);
    EXPECT_TRUE(constant->SetParameter("x", 4));
    EXPECT_EQ(constant->GetFunction()->GetValue(), 8);
}

TEST(ParametrizedFormulaBuilders, FunctionParametersAreSetLater)
{
    // "Sin" is no library name (names are case-sensitive), so it is a function parameter.
    EXPECT_EQ(std::unique_ptr<IFunction>(BuildFunctionFormula("Sin(x)")), nullptr);
    // The number of arguments decides the sort of parameter: Sin and shape take one, mix takes
    // two, and k, a bare name, is a number.
    std::unique_ptr<TIParametrizedFunction<IFunction>> curve(
        BuildParametrizedFunctionFormula("Sin(x) + shape(2 * x) + mix(x, k)"));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(Names(curve->CreateFunctionParametersIterator()), (std::multiset<std::string>{"Sin", "shape"}));
    EXPECT_EQ(Names(curve->CreateBinaryFunctionParametersIterator()), std::multiset<std::string>{"mix"});
    EXPECT_EQ(Names(curve->CreateParametersIterator()), std::multiset<std::string>{"k"});

    EXPECT_TRUE(curve->SetFunctionParameter("Sin", Orlo::Math::GetSinFunction()));
    EXPECT_TRUE(curve->SetFunctionParameter("shape", Orlo::Math::GetSquareFunction()));
    EXPECT_TRUE(curve->SetBinaryFunctionParameter("mix", Orlo::Math::GetMaxFunction()));
    EXPECT_TRUE(curve->SetParameter("k", 5));
    // At 0.5, shape squares 2 * 0.5 = 1 to 1, and mix as the maximum of 0.5 and 5 gives 5.
    EXPECT_DOUBLE_EQ(curve->GetFunction()->Evaluate(0.5), std::sin(0.5) + 1 + 5);

    // Setting again replaces the target of every occurrence.
    EXPECT_TRUE(curve->SetBinaryFunctionParameter("mix", Orlo::Math::GetMinFunction()));
    // With the minimum in its place, mix(0.5, 5) gives 0.5; the other parameters keep their
    // settings.
    EXPECT_DOUBLE_EQ(curve->GetFunction()->Evaluate(0.5), std::sin(0.5) + 1 + 0.5);

    // Kinds do not mix, and unknown or null names are refused.
    EXPECT_FALSE(curve->SetFunctionParameter("mix", Orlo::Math::GetSinFunction()));
    EXPECT_FALSE(curve->SetBinaryFunctionParameter("Sin", Orlo::Math::GetMaxFunction()));
    EXPECT_FALSE(curve->SetParameter("Sin", 1));
    EXPECT_FALSE(curve->SetFunctionParameter(nullptr, Orlo::Math::GetSinFunction()));
    EXPECT_FALSE(curve->SetFunctionParameter("cos", Orlo::Math::GetSinFunction()));
}

// A formula that names a function nobody links still evaluates: an unset function parameter
// passes its argument through, an unset binary one averages its two.
TEST(ParametrizedFormulaBuilders, UnsetFunctionParametersHaveADefinedValue)
{
    std::unique_ptr<TIParametrizedFunction<IFunction>> curve(
        BuildParametrizedFunctionFormula("unknown(x) * 10 + blend(x, 1)"));
    ASSERT_NE(curve, nullptr);
    // unknown(0.5) passes 0.5 on, and blend averages 0.5 and 1 to 0.75, which makes 5.75 in all.
    EXPECT_DOUBLE_EQ(curve->GetFunction()->Evaluate(0.5), 0.5 * 10 + 0.75);

    std::unique_ptr<TIParametrizedFunction<IConstant>> constant(
        BuildParametrizedConstantFormula("f(3) + g(1, 2)"));
    ASSERT_NE(constant, nullptr);
    EXPECT_DOUBLE_EQ(constant->GetFunction()->GetValue(), 3 + 1.5);

    std::unique_ptr<TIParametrizedFunction<IBinaryFunction>> surface(
        BuildParametrizedBinaryFunctionFormula("f(x * y) - g(x, y)"));
    ASSERT_NE(surface, nullptr);
    EXPECT_DOUBLE_EQ(surface->GetFunction()->Evaluate(2, 4), 8 - 3);

    // A clone of the tree keeps evaluating the same way.
    std::unique_ptr<IFunction> clone(curve->GetFunction()->Clone());
    // The copy is of the tree and not of the parametrized formula around it, so the pass-through
    // and the average have to come along with the tree's own nodes.
    EXPECT_DOUBLE_EQ(clone->Evaluate(0.5), 0.5 * 10 + 0.75);
}

TEST(ParametrizedFormulaBuilders, FailuresGiveNull)
{
    // A call of an unknown name becomes a parameter with one or two arguments; none, three or four
    // have no such form. Strings, dates and syntax errors are rejected as in the plain builders.
    const char* const failing[] = {
        "a + 'text'", "h(1, 2, 3)", "h()", "f(x, y, z, w)", "1 +", "#1#",
    };
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::unique_ptr<TIParametrizedFunction<IFunction>>(BuildParametrizedFunctionFormula(text)),
                  nullptr);
    }

    // Conditionals have no parameter form, but their parts may hold parameters.
    std::unique_ptr<TIParametrizedFunction<IConstant>> choice(
        BuildParametrizedConstantFormula("if(a, b, c)"));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(Names(choice->CreateParametersIterator()), (std::multiset<std::string>{"a", "b", "c"}));
    choice->SetParameter("b", 2);
    choice->SetParameter("c", 3);
    // a still has its starting value 0, so the else part c answers; setting a to 1 moves the
    // choice to b.
    EXPECT_EQ(choice->GetFunction()->GetValue(), 3);
    choice->SetParameter("a", 1);
    EXPECT_EQ(choice->GetFunction()->GetValue(), 2);
}

// Skins load on the GUI thread while models and presets may build formulas elsewhere.
TEST(FormulaBuilders, BuildOnTwoThreadsAtOnce)
{
    constexpr int kRounds = 20;
    // The count must equal the number of threads that run work: with fewer arrivals they would
    // wait for ever. Releasing both together lets their loops overlap from the first round.
    std::latch start(2);
    // Both threads add to it, so it is atomic. They count instead of asserting, and the one check
    // is made after the joins.
    std::atomic<int> mismatches{0};
    auto work = [&] {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
            for (const auto& c : kBuildCases)
                if (!SameResult(BuildAndEvaluate(c), c.expected))
                    ++mismatches;
            std::unique_ptr<TIParametrizedFunction<IFunction>> curve(
                BuildParametrizedFunctionFormula("a * f(x) + m(x, a)"));
            // The null test comes first and short-circuits the calls through curve. With a = 2, f
            // as the square and m as the maximum, x = 3 gives 2 * 9 + 3 = 21; whole numbers this
            // small are exact in a double, so != is enough.
            if (!curve || !curve->SetParameter("a", 2) ||
                !curve->SetFunctionParameter("f", Orlo::Math::GetSquareFunction()) ||
                !curve->SetBinaryFunctionParameter("m", Orlo::Math::GetMaxFunction()) ||
                curve->GetFunction()->Evaluate(3) != 2 * 9 + 3)
                ++mismatches;
        }
    };
    std::thread first(work);
    std::thread second(work);
    // The lambda holds references to start and mismatches, so both threads have to end before
    // these go out of scope and before the total is read.
    first.join();
    second.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace

// An evaluation of a formula runs each node of its tree: the steps it counts grow with its length
// (what a view that samples it pays per sample), whatever kind of formula, and saturate rather than
// wrap.
TEST(FormulaBuilders, AFormulasEvaluationStepsGrowWithItsLength)
{
    // terms(3, "x") gives "x + x + x"; a count of 1 gives the bare term.
    auto terms = [](int count, const char* term) {
        std::string text = term;
        for (int i = 1; i < count; ++i)
            text += std::string(" + ") + term;
        return text;
    };
    for (const char* term : {"x", "sqrt(x)", "if(x > 0, 2 * x, 1)"}) {
        SCOPED_TRACE(term);
        std::unique_ptr<IFunction> one(BuildFunctionFormula(term));
        std::unique_ptr<IFunction> many(BuildFunctionFormula(terms(500, term).c_str()));
        ASSERT_NE(one, nullptr);
        ASSERT_NE(many, nullptr);
        // The lower bound says that each of the 500 terms costs at least what it costs alone. The
        // upper one lets the 499 additions that join them add no more than 2 steps per term, which
        // keeps the growth linear.
        EXPECT_GE(many->CountEvaluationSteps(), 500 * one->CountEvaluationSteps());
        EXPECT_LE(many->CountEvaluationSteps(), 500 * (one->CountEvaluationSteps() + 2));
    }
    std::unique_ptr<IBinaryFunction> surface(BuildBinaryFunctionFormula(terms(300, "x * y").c_str()));
    ASSERT_NE(surface, nullptr);
    EXPECT_GE(surface->CountEvaluationSteps(), 300u);
    // Wrapped around, the sum would be 3, and a huge cost would look tiny.
    EXPECT_EQ(Orlo::Math::AddSteps(UINT64_MAX - 1, 5), UINT64_MAX);
}
