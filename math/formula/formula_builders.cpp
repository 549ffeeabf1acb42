/*
 * Turns formula text into a tree of function objects that evaluates to a constant, a function of
 * one variable or a function of two. Build parses the text and Walk descends the parse tree,
 * choosing by token a step that builds operators, calls, numbers or names; the steps call Walk
 * again for their operands. A null from any step travels up to the top, so a formula is built
 * completely or not at all. Derived builders widen the steps for names and calls, first with
 * variables and then with parameters recorded in a separate object. The entry functions at the end
 * return objects the caller must delete, or null.
 */
#include "math/formula/formula_builders.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/text_utilities.h"
#include "math/binary_functions.h"
#include "math/combinations.h"
#include "math/compositions.h"
#include "math/conditional_functions.h"
#include "math/formula/formula_parser.h"
#include "math/function_proxies.h"
#include "math/library_functions.h"

using Orlo::Math::CFormulaNode;
using Orlo::Math::EFormulaToken;
using Orlo::Math::IBinaryFunction;
using Orlo::Math::IConstant;
using Orlo::Math::IFunction;

namespace {

constexpr double kPi = 3.141592653589793;

// The library functions are shared instances, while a tree deletes its parts. Each use therefore
// needs its own clone; putting the shared object itself into an owning node would end in its
// deletion.
template <class I> std::unique_ptr<I> CloneOf(const I& prototype)
{
    return std::unique_ptr<I>(prototype.Clone());
}

// The objects of one kind of tree. The constructors take over their parts (owns 1); the releases
// sit in the new-expression, whose allocation comes first, so a failed allocation leaks nothing.
template <class T> struct TKind;

// Walk is written once for all result types, and these specialisations supply the node classes
// that differ. A new result type needs the same four functions with the same argument order.
template <> struct TKind<IConstant>
{
    static std::unique_ptr<IConstant> Constant(double value)
    {
        return std::make_unique<Orlo::Math::CConstant>(value);
    }
    static std::unique_ptr<IConstant> Combination(std::unique_ptr<IConstant> first,
                                                  std::unique_ptr<IConstant> second,
                                                  std::unique_ptr<IBinaryFunction> combining)
    {
        return std::unique_ptr<IConstant>(
            new Orlo::Math::CConstantsCombination(first.release(), second.release(), combining.release(), 1));
    }
    static std::unique_ptr<IConstant> Application(std::unique_ptr<IFunction> function,
                                                  std::unique_ptr<IConstant> inner)
    {
        return std::unique_ptr<IConstant>(
            new Orlo::Math::CConstantComposition(function.release(), inner.release(), 1));
    }
    static std::unique_ptr<IConstant> If(std::unique_ptr<IConstant> condition,
                                         std::unique_ptr<IConstant> thenPart,
                                         std::unique_ptr<IConstant> elsePart)
    {
        return std::unique_ptr<IConstant>(
            new CConstantsIf(condition.release(), thenPart.release(), elsePart.release(), 1));
    }
};

template <> struct TKind<IFunction>
{
    static std::unique_ptr<IFunction> Constant(double value)
    {
        return std::make_unique<Orlo::Math::CConstantFunction>(value);
    }
    static std::unique_ptr<IFunction> Combination(std::unique_ptr<IFunction> first,
                                                  std::unique_ptr<IFunction> second,
                                                  std::unique_ptr<IBinaryFunction> combining)
    {
        return std::unique_ptr<IFunction>(
            new Orlo::Math::CFunctionsCombination(first.release(), second.release(), combining.release(), 1));
    }
    // The inner function first: a composition applies its functions in slot order.
    static std::unique_ptr<IFunction> Application(std::unique_ptr<IFunction> function,
                                                  std::unique_ptr<IFunction> inner)
    {
        // The composition is allocated before either release, so if that throws, both arguments
        // still own their functions. The count of 2 must cover both slots used below: SetFunction
        // ignores an index outside the list, and a function already released would then have no
        // owner.
        auto composition = std::make_unique<Orlo::Math::CFunctionsComposition>(2, 1);
        // For a square root applied to an absolute value at x = -9, slot 0 gives 9 and slot 1 then
        // gives 3. Swapped slots would take the root of -9 first.
        composition->SetFunction(0, inner.release());
        composition->SetFunction(1, function.release());
        return composition;
    }
    static std::unique_ptr<IFunction> If(std::unique_ptr<IFunction> condition,
                                         std::unique_ptr<IFunction> thenPart,
                                         std::unique_ptr<IFunction> elsePart)
    {
        return std::unique_ptr<IFunction>(
            new CFunctionsIf(condition.release(), thenPart.release(), elsePart.release(), 1));
    }
};

template <> struct TKind<IBinaryFunction>
{
    static std::unique_ptr<IBinaryFunction> Constant(double value)
    {
        return std::make_unique<Orlo::Math::CConstantBinaryFunction>(value);
    }
    static std::unique_ptr<IBinaryFunction> Combination(std::unique_ptr<IBinaryFunction> first,
                                                        std::unique_ptr<IBinaryFunction> second,
                                                        std::unique_ptr<IBinaryFunction> combining)
    {
        // All three arguments have the same type in this kind, so the compiler does not notice a
        // swapped order: the operands come first and the combining function last.
        return std::unique_ptr<IBinaryFunction>(new Orlo::Math::CBinaryFunctionsCombination(
            first.release(), second.release(), combining.release(), 1));
    }
    static std::unique_ptr<IBinaryFunction> Application(std::unique_ptr<IFunction> function,
                                                        std::unique_ptr<IBinaryFunction> inner)
    {
        return std::unique_ptr<IBinaryFunction>(
            new Orlo::Math::CBinaryFunctionComposition(function.release(), inner.release(), 1));
    }
    static std::unique_ptr<IBinaryFunction> If(std::unique_ptr<IBinaryFunction> condition,
                                               std::unique_ptr<IBinaryFunction> thenPart,
                                               std::unique_ptr<IBinaryFunction> elsePart)
    {
        return std::unique_ptr<IBinaryFunction>(
            new CBinaryFunctionsIf(condition.release(), thenPart.release(), elsePart.release(), 1));
    }
};

// The combining function of each operator node; null for other nodes.
const IBinaryFunction* FindOperator(EFormulaToken token)
{
    // The returned functions are shared and must be cloned before they enter a tree. A null result
    // is not an error in itself; it sends Walk on to its own switch.
    switch (token) {
    case EFormulaToken::Or:
        return &Orlo::Math::GetOrFunction();
    case EFormulaToken::And:
        return &Orlo::Math::GetAndFunction();
    case EFormulaToken::Equals:
        return &Orlo::Math::GetEqualityFunction();
    case EFormulaToken::NotEquals:
        return &Orlo::Math::GetNotEqualFunction();
    case EFormulaToken::Lth:
        return &Orlo::Math::GetLowerThanFunction();
    case EFormulaToken::LtEq:
        return &Orlo::Math::GetLowerThanEqualFunction();
    case EFormulaToken::Gt:
        return &Orlo::Math::GetGreaterThanFunction();
    case EFormulaToken::GtEq:
        return &Orlo::Math::GetGreaterThanEqualFunction();
    case EFormulaToken::Plus:
        return &Orlo::Math::GetSumFunction();
    case EFormulaToken::Minus:
        return &Orlo::Math::GetDifferenceFunction();
    case EFormulaToken::Mult:
        return &Orlo::Math::GetProductFunction();
    case EFormulaToken::Div:
        return &Orlo::Math::GetDivisionFunction();
    case EFormulaToken::Mod:
        return &Orlo::Math::GetModuloFunction();
    case EFormulaToken::Pow:
        return &Orlo::Math::GetPowerFunction();
    default:
        return nullptr;
    }
}

} // namespace

// TLocalFormulaBuilder

template <class T> std::unique_ptr<T> TLocalFormulaBuilder<T>::Build(const char* formula)
{
    if (!formula)
        return nullptr;
    // The parser frees its recognizers before returning; the tree is a copy of its own.
    int errorCount = 0;
    // The parser may report errors and still return a tree, so both results are checked and a tree
    // with any counted error is refused.
    std::unique_ptr<Node> tree = Orlo::Math::ParseFormula(formula, &errorCount);
    if (!tree || errorCount != 0)
        return nullptr;
    // Parts already built are held by unique_ptr at every level, so an allocation that fails deep
    // in the walk frees them while the exception unwinds.
    try {
        return Walk(*tree);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Recursion goes as deep as the parse tree. For Plus(2, Mult(3, 4)) built as a constant, the walk
// makes the constant 2, then 3 and 4, joins these with the product (12) and joins 2 and 12 with
// the sum (14). Nothing is folded: the result stays a tree that computes 14 when asked for its
// value.
template <class T> std::unique_ptr<T> TLocalFormulaBuilder<T>::Walk(const Node& node)
{
    const EFormulaToken token = node.GetToken();
    // Binary operators are handled here, before the switch, so their tokens need no case below.
    if (const IBinaryFunction* combining = FindOperator(token))
        return BuildCombination(node, CloneOf(*combining));
    switch (token) {
    // The unary operators have one operand and become a function applied to it, so Negate over 5
    // is the negation of a constant node and not a constant -5.
    case EFormulaToken::Negate:
        return BuildApplication(node, CloneOf(Orlo::Math::GetNegateFunction()));
    case EFormulaToken::Not:
        return BuildApplication(node, CloneOf(Orlo::Math::GetNotFunction()));
    case EFormulaToken::Integer:
    case EFormulaToken::Float: {
        double value = 0.0;
        // A number that cannot be parsed fails the whole formula; the initial 0.0 is never used in
        // its place.
        if (Orlo::CoreUtilities::ParseDouble(node.GetText().c_str(), &value) <= 0)
            return nullptr;
        return BuildConstant(value);
    }
    // The spelling must match exactly, including case. The values fit the conditionals, where 1.0
    // selects the then branch and 0.0 the else branch.
    case EFormulaToken::Boolean:
        if (node.GetText() == "true")
            return BuildConstant(1.0);
        if (node.GetText() == "false")
            return BuildConstant(0.0);
        return nullptr;
    case EFormulaToken::Param:
        return BuildVariable(node);
    case EFormulaToken::Ident:
        // The number of arguments picks the step, so a name is looked up only among functions of
        // that arity. A call with no argument or with more than three fails, whatever its name.
        switch (node.GetChildCount()) {
        case 1:
            return BuildCall1(node);
        case 2:
            return BuildCall2(node);
        case 3:
            return BuildCall3(node);
        default:
            return nullptr;
        }
    default:
        // Strings, dates and anything else have no meaning as a number.
        return nullptr;
    }
}

template <class T>
std::unique_ptr<T> TLocalFormulaBuilder<T>::BuildCombination(const Node& node,
                                                             std::unique_ptr<IBinaryFunction> combining)
{
    // The child count is checked before GetChild is used, since named calls arrive here as well as
    // operators.
    if (node.GetChildCount() != 2 || !combining)
        return nullptr;
    // Operands are built from left to right. With a parametrized builder this also fixes the order
    // in which their parameters are recorded.
    std::unique_ptr<T> first = Walk(node.GetChild(0));
    if (!first)
        return nullptr;
    std::unique_ptr<T> second = Walk(node.GetChild(1));
    if (!second)
        return nullptr;
    return TKind<T>::Combination(std::move(first), std::move(second), std::move(combining));
}

template <class T>
std::unique_ptr<T> TLocalFormulaBuilder<T>::BuildApplication(const Node& node,
                                                             std::unique_ptr<IFunction> function)
{
    // Serves unary operators, library calls and function parameters alike; the function is already
    // owned here and is freed if the argument cannot be built.
    if (node.GetChildCount() != 1 || !function)
        return nullptr;
    std::unique_ptr<T> inner = Walk(node.GetChild(0));
    if (!inner)
        return nullptr;
    return TKind<T>::Application(std::move(function), std::move(inner));
}

template <class T> std::unique_ptr<T> TLocalFormulaBuilder<T>::BuildConstant(double value) const
{
    return TKind<T>::Constant(value);
}

// Returns null when the node is not a single non-empty identifier. The result points into the text
// of the child node, so use it only while the parse tree exists.
template <class T> const char* TLocalFormulaBuilder<T>::GetVariableName(const Node& node)
{
    if (node.GetChildCount() != 1)
        return nullptr;
    const Node& name = node.GetChild(0);
    if (name.GetToken() != EFormulaToken::Ident || name.GetText().empty())
        return nullptr;
    return name.GetText().c_str();
}

template <class T> std::unique_ptr<T> TLocalFormulaBuilder<T>::BuildVariable(const Node& node)
{
    const char* name = GetVariableName(node);
    // The only name known at this level is the constant pi; derived builders ask this step first
    // and then try their own names.
    if (name && std::strcmp(name, "pi") == 0)
        return BuildConstant(kPi);
    return nullptr;
}

template <class T> const IFunction* TLocalFormulaBuilder<T>::FindFunction(const char* name)
{
    struct CEntry
    {
        const char* name;
        const IFunction& (*get)();
    };
    // Getters are stored instead of objects, so only the function that matches is fetched. Names
    // are compared exactly and must not be null. An entry added here also stops being available as
    // the name of a one-argument function parameter.
    static constexpr CEntry kFunctions[] = {
        {"exp", &Orlo::Math::GetExpFunction},   {"log", &Orlo::Math::GetLogFunction},
        {"cosh", &Orlo::Math::GetCoshFunction}, {"sinh", &Orlo::Math::GetSinhFunction},
        {"tanh", &Orlo::Math::GetTanhFunction}, {"sqrt", &Orlo::Math::GetSquareRootFunction},
        {"cos", &Orlo::Math::GetCosFunction},   {"sin", &Orlo::Math::GetSinFunction},
        {"tan", &Orlo::Math::GetTanFunction},   {"floor", &Orlo::Math::GetFloorFunction},
        {"ceil", &Orlo::Math::GetCeilFunction}, {"round", &Orlo::Math::GetRoundFunction},
        {"abs", &Orlo::Math::GetAbsFunction},
    };
    for (const CEntry& entry : kFunctions)
        if (std::strcmp(name, entry.name) == 0)
            return &entry.get();
    return nullptr;
}

// Holds only the named functions of two arguments; operators are found by token in FindOperator.
// Null means an unknown name, which the parametrized builder takes as a new parameter.
template <class T> const IBinaryFunction* TLocalFormulaBuilder<T>::FindBinaryFunction(const char* name)
{
    if (std::strcmp(name, "min") == 0)
        return &Orlo::Math::GetMinFunction();
    if (std::strcmp(name, "max") == 0)
        return &Orlo::Math::GetMaxFunction();
    if (std::strcmp(name, "bitvalue") == 0)
        return &Orlo::Math::GetBitValueFunction();
    return nullptr;
}

template <class T> std::unique_ptr<T> TLocalFormulaBuilder<T>::BuildCall1(const Node& node)
{
    // The name first: an unknown one must not walk the argument.
    const IFunction* function = FindFunction(node.GetText().c_str());
    if (!function)
        return nullptr;
    return BuildApplication(node, CloneOf(*function));
}

template <class T> std::unique_ptr<T> TLocalFormulaBuilder<T>::BuildCall2(const Node& node)
{
    const IBinaryFunction* function = FindBinaryFunction(node.GetText().c_str());
    if (!function)
        return nullptr;
    return BuildCombination(node, CloneOf(*function));
}

template <class T> std::unique_ptr<T> TLocalFormulaBuilder<T>::BuildCall3(const Node& node)
{
    // No builder here replaces this step, so "if" is the only call with three arguments, even in a
    // parametrized formula.
    if (node.GetText() != "if" || node.GetChildCount() != 3)
        return nullptr;
    // All three parts must build, although evaluation later uses only one of the branches: an
    // unknown name in the else part fails the formula even when the condition is the constant
    // true.
    std::unique_ptr<T> condition = Walk(node.GetChild(0));
    if (!condition)
        return nullptr;
    std::unique_ptr<T> thenPart = Walk(node.GetChild(1));
    if (!thenPart)
        return nullptr;
    std::unique_ptr<T> elsePart = Walk(node.GetChild(2));
    if (!elsePart)
        return nullptr;
    return TKind<T>::If(std::move(condition), std::move(thenPart), std::move(elsePart));
}

// The derived builders below and users of the header rely on these instantiations, as the member
// bodies are defined only in this source.
template class TLocalFormulaBuilder<IConstant>;
template class TLocalFormulaBuilder<IFunction>;
template class TLocalFormulaBuilder<IBinaryFunction>;

// CFunctionFormulaBuilder

std::unique_ptr<IFunction> CFunctionFormulaBuilder::BuildVariable(const Node& node)
{
    // The constant is tried before the variable, so a variable named "pi" would never be reached:
    // the name always gives the number.
    if (auto constant = TLocalFormulaBuilder::BuildVariable(node))
        return constant;
    const char* name = GetVariableName(node);
    // The variable itself is the identity, which returns the x passed to Evaluate.
    if (name && m_variable == name)
        return CloneOf(Orlo::Math::GetIdentityFunction());
    return nullptr;
}

// CBinaryFunctionFormulaBuilder

std::unique_ptr<IBinaryFunction> CBinaryFunctionFormulaBuilder::BuildVariable(const Node& node)
{
    if (auto constant = TLocalFormulaBuilder::BuildVariable(node))
        return constant;
    const char* name = GetVariableName(node);
    if (!name)
        return nullptr;
    // The first name wins. If both variables have the same name, every occurrence reads the first
    // argument and the second is never used.
    if (m_firstVariable == name)
        return CloneOf(Orlo::Math::GetXFunction());
    if (m_secondVariable == name)
        return CloneOf(Orlo::Math::GetYFunction());
    return nullptr;
}

// TParametrizedFunctionFormulaBuilder

template <class T> std::unique_ptr<T> TParametrizedFunctionFormulaBuilder<T>::BuildVariable(const Node& node)
{
    // Constants and variables come first; any other well-formed name becomes a parameter. A
    // misspelt variable therefore does not fail here but shows up as an extra parameter.
    if (auto built = Base::BuildVariable(node))
        return built;
    const char* name = Base::GetVariableName(node);
    if (!name)
        return nullptr;
    // The tree owns this constant and the parameter object gets only a raw pointer to it, through
    // which the value can be reached once the tree is built. Until then it is 0.0. A name used
    // twice makes two constants and two AddParameter calls with the same name.
    auto constant = std::make_unique<typename TParametrizedFunction<T>::CConstantType>(0.0);
    m_parameters.AddParameter(name, constant.get());
    return constant;
}

template <class T> std::unique_ptr<T> TParametrizedFunctionFormulaBuilder<T>::BuildCall1(const Node& node)
{
    // A library name that fails (its argument did) would fail the same way as a parameter; not
    // trying it again keeps nested failing calls from walking their arguments twice per level.
    const char* name = node.GetText().c_str();
    // An empty name also goes to the base, which finds it in no table and returns null, so no
    // nameless parameter is recorded.
    if (!*name || Base::FindFunction(name))
        return Base::BuildCall1(node);
    // The lookup covers one-argument functions only, so "min" called with one argument becomes a
    // function parameter named "min", not an error.
    auto proxy = std::make_unique<Orlo::Math::CFunctionProxy>();
    // The pointer stays valid after the move below, which transfers ownership and not the object.
    // Recording comes before the argument is walked, so in f(g(a)) the order is f, g, a.
    m_parameters.AddFunctionParameter(name, proxy.get());
    return this->BuildApplication(node, std::move(proxy));
}

template <class T> std::unique_ptr<T> TParametrizedFunctionFormulaBuilder<T>::BuildCall2(const Node& node)
{
    const char* name = node.GetText().c_str();
    // As with one argument, the arity decides: "max" with two arguments is the library function,
    // while "sin" with two becomes a parameter of that name.
    if (!*name || Base::FindBinaryFunction(name))
        return Base::BuildCall2(node);
    auto proxy = std::make_unique<Orlo::Math::CBinaryFunctionProxy>();
    m_parameters.AddBinaryFunctionParameter(name, proxy.get());
    return this->BuildCombination(node, std::move(proxy));
}

template class TParametrizedFunctionFormulaBuilder<IConstant>;
template class TParametrizedFunctionFormulaBuilder<IFunction>;
template class TParametrizedFunctionFormulaBuilder<IBinaryFunction>;

// Entries

namespace {

// The builders copy the variable names, which may fail too.
template <class T, class Builder, class... Variables>
T* BuildPlain(const char* formula, Variables... variables)
{
    // Build handles allocation failures of its walk itself; this handler covers the construction
    // of the builder and what comes before the walk. The temporary builder is gone after this
    // statement, while the released tree belongs to the caller.
    try {
        return Builder(variables...).Build(formula).release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <class T, class... Variables>
Orlo::Math::TIParametrizedFunction<T>* BuildParametrized(const char* formula, Variables... variables)
{
    if (!formula)
        return nullptr;
    try {
        // This object must exist before the builder, which records parameters in it during the
        // walk.
        auto parametrized = std::make_unique<TParametrizedFunction<T>>();
        TParametrizedFunctionFormulaBuilder<T> builder(*parametrized, variables...);
        std::unique_ptr<T> function = builder.Build(formula);
        // On failure the recorded parameters point to nodes that were freed with the partial tree,
        // so the parameter object is dropped too and never returned.
        if (!function)
            return nullptr;
        // The tree is handed over only when complete, which joins it with the parameters that
        // point into it under one object for the caller.
        parametrized->SetFunction(function.release());
        return parametrized.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

namespace Orlo::Math {

IConstant* BuildConstantFormula(const char* formula)
{
    return BuildPlain<IConstant, CConstantFormulaBuilder>(formula);
}

IFunction* BuildFunctionFormula(const char* formula, const char* variable)
{
    return BuildPlain<IFunction, CFunctionFormulaBuilder>(formula, variable);
}

IBinaryFunction* BuildBinaryFunctionFormula(const char* formula, const char* firstVariable,
                                            const char* secondVariable)
{
    // The order of the names decides the arguments: with "a" and "b", the formula a - b evaluated
    // at (5, 3) gives 2, and with the names swapped it gives -2.
    return BuildPlain<IBinaryFunction, CBinaryFunctionFormulaBuilder>(formula, firstVariable, secondVariable);
}

TIParametrizedFunction<IConstant>* BuildParametrizedConstantFormula(const char* formula)
{
    // With no variable names passed on, names other than the built-in ones become parameters, and
    // the result is a constant that depends on their values.
    return BuildParametrized<IConstant>(formula);
}

TIParametrizedFunction<IFunction>* BuildParametrizedFunctionFormula(const char* formula, const char* variable)
{
    return BuildParametrized<IFunction>(formula, variable);
}

TIParametrizedFunction<IBinaryFunction>* BuildParametrizedBinaryFunctionFormula(const char* formula,
                                                                                const char* firstVariable,
                                                                                const char* secondVariable)
{
    return BuildParametrized<IBinaryFunction>(formula, firstVariable, secondVariable);
}

} // namespace Orlo::Math
