#include "math/conditional_functions.h"

#include "core/object_registry.h"
#include "core/typed_value.h"
#include "math/binary_functions.h"
#include "math/function_parts.h"
#include "math/library_functions.h"

using Orlo::Math::IBinaryFunction;
using Orlo::Math::IConstant;
using Orlo::Math::IFunction;

ORLO_REGISTER_FACTORY(CConstantsIf, IConstant);
ORLO_REGISTER_FACTORY(CFunctionsIf, IFunction);
ORLO_REGISTER_FACTORY(CBinaryFunctionsIf, IBinaryFunction);

namespace {

constexpr const char* kConditionName = "func1";
constexpr const char* kThenName = "func2";
constexpr const char* kElseName = "func3";

} // namespace

// TIfFunction

template <class T>
TIfFunction<T>::TIfFunction(const T* condition, const T* thenPart, const T* elsePart, int owns)
    : m_condition(condition, owns), m_then(thenPart, owns), m_else(elsePart, owns)
{
}

template <class T>
TIfFunction<T>::TIfFunction(const TIfFunction& other)
    : m_condition(other.m_condition->Clone(), 1), m_then(other.m_then->Clone(), 1),
      m_else(other.m_else->Clone(), 1)
{
}

// Condition, then, else: the order the parts were made in.
template <class T> TIfFunction<T>::~TIfFunction()
{
    m_condition.Reset();
    m_then.Reset();
    m_else.Reset();
}

template <class T> void TIfFunction<T>::CompleteParts()
{
    if (!m_condition)
        m_condition.Set(CreateDefaultFunction(), 1);
    if (!m_then)
        m_then.Set(CreateDefaultFunction(), 1);
    if (!m_else)
        m_else.Set(CreateDefaultFunction(), 1);
}

template <class T> bool TIfFunction<T>::SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const
{
    using Orlo::Serialization::CTypeSerializer;
    bool ok = stream.WriteObject(kConditionName, CTypeSerializer(m_condition.Get()));
    ok = stream.WriteObject(kThenName, CTypeSerializer(m_then.Get())) && ok;
    ok = stream.WriteObject(kElseName, CTypeSerializer(m_else.Get())) && ok;
    return ok;
}

template <class T> bool TIfFunction<T>::DeSerializeFrom(Orlo::Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    if (incremental) {
        Orlo::Math::OwnCopy(m_condition);
        Orlo::Math::OwnCopy(m_then);
        Orlo::Math::OwnCopy(m_else);
    }
    auto makeDefault = [this] { return CreateDefaultFunction(); };
    bool ok = Orlo::Math::ReadOwnedPart(stream, kConditionName, m_condition, makeDefault);
    ok = Orlo::Math::ReadOwnedPart(stream, kThenName, m_then, makeDefault) && ok;
    ok = Orlo::Math::ReadOwnedPart(stream, kElseName, m_else, makeDefault) && ok;
    return ok || incremental;
}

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
    return IsTrue(m_condition->GetValue()) ? m_then->GetValue() : m_else->GetValue();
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
    return Orlo::Math::GetIdentityFunction().Clone();
}

double CFunctionsIf::Evaluate(double x) const
{
    return IsTrue(m_condition->Evaluate(x)) ? m_then->Evaluate(x) : m_else->Evaluate(x);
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
    return IsTrue(m_condition->Evaluate(x, y)) ? m_then->Evaluate(x, y) : m_else->Evaluate(x, y);
}
