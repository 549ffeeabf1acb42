#pragma once

#include <memory>

#include "core/char_string.h"
#include "math/function.h"
#include "math/parametrized_function.h"

// Formula text of skins and model documents ("x^2", "max(x, y) * 0.5", "gain > 0.5 and not
// bypass") turned into function objects: constants, functions of one variable (curves) and of two
// (surfaces). The parametrized forms leave unknown names open as parameters set later.
//
// Every entry returns a new object owned by the caller, or null when the text is null, has a
// syntax error, or uses what the builders cannot build (strings, dates, unknown names in the plain
// forms, wrong argument counts). Syntax errors are reported by the parser (output_budget.h); the builders
// themselves report nothing, so callers log the failure in their own words. Any thread may build:
// each call has its own parser and builder.
namespace Orlo::Math {

class CFormulaNode;

IConstant* BuildConstantFormula(const char* formula);
// A null variable name is the empty name, which no identifier matches.
IFunction* BuildFunctionFormula(const char* formula, const char* variable = "x");
IBinaryFunction* BuildBinaryFunctionFormula(const char* formula, const char* firstVariable = "x",
                                            const char* secondVariable = "y");

TIParametrizedFunction<IConstant>* BuildParametrizedConstantFormula(const char* formula);
TIParametrizedFunction<IFunction>* BuildParametrizedFunctionFormula(const char* formula,
                                                                    const char* variable = "x");
TIParametrizedFunction<IBinaryFunction>*
BuildParametrizedBinaryFunctionFormula(const char* formula, const char* firstVariable = "x",
                                       const char* secondVariable = "y");

} // namespace Orlo::Math

// The builders behind the entries, one on the stack per formula. They walk the tree of
// ParseFormula (formula_parser.h) by node type; each node yields a new object, or null, which
// makes every node above it null. T is IConstant, IFunction or IBinaryFunction.
template <class T> class TLocalFormulaBuilder
{
public:
    TLocalFormulaBuilder() = default;
    TLocalFormulaBuilder(const TLocalFormulaBuilder&) = delete;
    TLocalFormulaBuilder& operator=(const TLocalFormulaBuilder&) = delete;

    // The function of formula, or null; see the entries above.
    std::unique_ptr<T> Build(const char* formula);

protected:
    using Node = Orlo::Math::CFormulaNode;

    // A PARAM node: "pi" here; the variables in the derived builders.
    virtual std::unique_ptr<T> BuildVariable(const Node& node);
    // function applied to the node's only child; function is consumed either way.
    virtual std::unique_ptr<T> BuildApplication(const Node& node,
                                                std::unique_ptr<Orlo::Math::IFunction> function);
    // Calls of the library functions of one, two and three ("if") arguments.
    virtual std::unique_ptr<T> BuildCall1(const Node& node);
    virtual std::unique_ptr<T> BuildCall2(const Node& node);
    virtual std::unique_ptr<T> BuildCall3(const Node& node);

public:
    virtual ~TLocalFormulaBuilder() = default; // the last slot

protected:
    std::unique_ptr<T> Walk(const Node& node);
    // combining(first child, second child) of a node with exactly two children; combining is
    // consumed either way.
    std::unique_ptr<T> BuildCombination(const Node& node,
                                        std::unique_ptr<Orlo::Math::IBinaryFunction> combining);
    std::unique_ptr<T> BuildConstant(double value) const;

    // The name of a PARAM node with one named IDENT child, else null.
    static const char* GetVariableName(const Node& node);
    // The library functions that one- and two-argument calls name; null for other names.
    static const Orlo::Math::IFunction* FindFunction(const char* name);
    static const Orlo::Math::IBinaryFunction* FindBinaryFunction(const char* name);
};

extern template class TLocalFormulaBuilder<Orlo::Math::IConstant>;
extern template class TLocalFormulaBuilder<Orlo::Math::IFunction>;
extern template class TLocalFormulaBuilder<Orlo::Math::IBinaryFunction>;

// Constants only: no name but "pi" is known.
class CConstantFormulaBuilder : public TLocalFormulaBuilder<Orlo::Math::IConstant>
{
};

// One variable, "x" unless named otherwise.
class CFunctionFormulaBuilder : public TLocalFormulaBuilder<Orlo::Math::IFunction>
{
public:
    explicit CFunctionFormulaBuilder(const char* variable = "x") : m_variable(variable ? variable : "") {}

protected:
    std::unique_ptr<Orlo::Math::IFunction> BuildVariable(const Node& node) override;

private:
    Orlo::Core::CCharString m_variable;
};

// Two variables, "x" and "y" unless named otherwise; a name equal to both is the first.
class CBinaryFunctionFormulaBuilder : public TLocalFormulaBuilder<Orlo::Math::IBinaryFunction>
{
public:
    explicit CBinaryFunctionFormulaBuilder(const char* firstVariable = "x", const char* secondVariable = "y")
        : m_firstVariable(firstVariable ? firstVariable : ""),
          m_secondVariable(secondVariable ? secondVariable : "")
    {
    }

protected:
    std::unique_ptr<Orlo::Math::IBinaryFunction> BuildVariable(const Node& node) override;

private:
    Orlo::Core::CCharString m_firstVariable;
    Orlo::Core::CCharString m_secondVariable;
};

template <class T> struct TPlainFormulaBuilder;

template <> struct TPlainFormulaBuilder<Orlo::Math::IConstant>
{
    using Type = CConstantFormulaBuilder;
};

template <> struct TPlainFormulaBuilder<Orlo::Math::IFunction>
{
    using Type = CFunctionFormulaBuilder;
};

template <> struct TPlainFormulaBuilder<Orlo::Math::IBinaryFunction>
{
    using Type = CBinaryFunctionFormulaBuilder;
};

// The plain builder of T, whose unknown names become parameters recorded in a parametrized
// function: a lone name a constant 0.0, a call of one argument a CFunctionProxy, of two a
// CBinaryFunctionProxy, one placeholder per occurrence. Calls of three arguments have none. After a
// failed Build the parametrized function may list placeholders that died with the partial tree:
// discard it, as the entries do.
template <class T> class TParametrizedFunctionFormulaBuilder : public TPlainFormulaBuilder<T>::Type
{
public:
    using Base = typename TPlainFormulaBuilder<T>::Type;
    using Node = Orlo::Math::CFormulaNode;

    // parameters, borrowed for the builder's lifetime, receives the placeholders.
    template <class... Variables>
    explicit TParametrizedFunctionFormulaBuilder(TParametrizedFunction<T>& parameters, Variables... variables)
        : Base(variables...), m_parameters(parameters)
    {
    }

protected:
    std::unique_ptr<T> BuildVariable(const Node& node) override;
    std::unique_ptr<T> BuildCall1(const Node& node) override;
    std::unique_ptr<T> BuildCall2(const Node& node) override;

private:
    TParametrizedFunction<T>& m_parameters;
};

extern template class TParametrizedFunctionFormulaBuilder<Orlo::Math::IConstant>;
extern template class TParametrizedFunctionFormulaBuilder<Orlo::Math::IFunction>;
extern template class TParametrizedFunctionFormulaBuilder<Orlo::Math::IBinaryFunction>;

using CParametrizedFunctionFormulaBuilder = TParametrizedFunctionFormulaBuilder<Orlo::Math::IFunction>;
using CParametrizedBinaryFunctionFormulaBuilder =
    TParametrizedFunctionFormulaBuilder<Orlo::Math::IBinaryFunction>;
