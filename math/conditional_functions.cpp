/*
 * Evaluates an if-then-else choice for three kinds of operand: constants, functions of one
 * variable and functions of two. The constructors hand raw parts to the shared template, which
 * keeps them in one three-part holder; the constructors that take parts then replace null ones
 * with defaults. Evaluation, writing and reading go through that same holder. The concrete classes
 * add their own way to evaluate and the default operand that reading and construction fall back
 * on.
 */
#include "math/conditional_functions.h"

#include "core/object_registry.h"
#include "math/binary_functions.h"
#include "math/library_functions.h"

using Orlo::Math::IBinaryFunction;
using Orlo::Math::IConstant;
using Orlo::Math::IFunction;

ORLO_REGISTER_FACTORY(CConstantsIf, IConstant);
ORLO_REGISTER_FACTORY(CFunctionsIf, IFunction);
ORLO_REGISTER_FACTORY(CBinaryFunctionsIf, IBinaryFunction);

namespace {

// The order must stay condition, then, else, because reading and writing match keys to parts by
// position. Renaming a key makes values already saved under it unreadable.
constexpr const char* const kKeys[3] = {"func1", "func2", "func3"};

} // namespace

// TIfFunction

template <class T>
TIfFunction<T>::TIfFunction(const T* condition, const T* thenPart, const T* elsePart, int owns)
    : m_parts(condition, thenPart, elsePart, owns)
{
}

// This calls the virtual CreateDefaultFunction, so it must run in the body of the concrete
// constructor. While the base constructor runs, the override is not yet in effect and the function
// is still pure.
template <class T> void TIfFunction<T>::CompleteParts()
{
    auto makeDefault = [this] { return CreateDefaultFunction(); };
    m_parts.Complete(makeDefault, makeDefault, makeDefault);
}

template <class T> bool TIfFunction<T>::SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const
{
    return m_parts.Write(stream, kKeys);
}

template <class T> bool TIfFunction<T>::DeSerializeFrom(Orlo::Serialization::IReadDataStream& stream)
{
    auto makeDefault = [this] { return CreateDefaultFunction(); };
    return m_parts.Read(stream, kKeys, makeDefault, makeDefault, makeDefault);
}

// The member bodies are visible only here and the header declares these instantiations extern, so
// a conditional over another interface needs a line in both places.
template class TIfFunction<IConstant>;
template class TIfFunction<IFunction>;
template class TIfFunction<IBinaryFunction>;

// CConstantsIf

CConstantsIf::CConstantsIf()
    : TIfFunction(new Orlo::Math::CConstant(0.0), new Orlo::Math::CConstant(0.0),
                  new Orlo::Math::CConstant(0.0), 1)
{
}

CConstantsIf::CConstantsIf(IConstant* condition, IConstant* thenPart, IConstant* elsePart, int owns)
    : TIfFunction(condition, thenPart, elsePart, owns)
{
    CompleteParts();
}

IConstant* CConstantsIf::CreateDefaultFunction() const
{
    return new Orlo::Math::CConstant(0.0);
}

double CConstantsIf::GetValue() const
{
    // With then 3.0 and else 7.0, a condition of -0.5 gives 3.0 and one of 0.0 gives 7.0.
    return IsTrue(GetCondition().GetValue()) ? GetThen().GetValue() : GetElse().GetValue();
}

// CFunctionsIf

CFunctionsIf::CFunctionsIf()
    : TIfFunction(&Orlo::Math::GetIdentityFunction(), &Orlo::Math::GetIdentityFunction(),
                  &Orlo::Math::GetIdentityFunction(), 0)
{
}

CFunctionsIf::CFunctionsIf(IFunction* condition, IFunction* thenPart, IFunction* elsePart, int owns)
    : TIfFunction(condition, thenPart, elsePart, owns)
{
    CompleteParts();
}

IFunction* CFunctionsIf::CreateDefaultFunction() const
{
    // The result becomes an owned part and is deleted with it, so it has to be a clone and not the
    // shared instance.
    return Orlo::Math::GetIdentityFunction().Clone();
}

double CFunctionsIf::Evaluate(double x) const
{
    // The condition sees the same x as the branches. With three Identity parts the result is x
    // itself: 4.0 takes the then branch, 0.0 the else branch, and both return x.
    return IsTrue(GetCondition().Evaluate(x)) ? GetThen().Evaluate(x) : GetElse().Evaluate(x);
}

// CBinaryFunctionsIf

CBinaryFunctionsIf::CBinaryFunctionsIf()
    : TIfFunction(&Orlo::Math::GetAverageFunction(), &Orlo::Math::GetAverageFunction(),
                  &Orlo::Math::GetAverageFunction(), 0)
{
}

CBinaryFunctionsIf::CBinaryFunctionsIf(IBinaryFunction* condition, IBinaryFunction* thenPart,
                                       IBinaryFunction* elsePart, int owns)
    : TIfFunction(condition, thenPart, elsePart, owns)
{
    CompleteParts();
}

IBinaryFunction* CBinaryFunctionsIf::CreateDefaultFunction() const
{
    return Orlo::Math::GetAverageFunction().Clone();
}

double CBinaryFunctionsIf::Evaluate(double x, double y) const
{
    return IsTrue(GetCondition().Evaluate(x, y)) ? GetThen().Evaluate(x, y) : GetElse().Evaluate(x, y);
}
