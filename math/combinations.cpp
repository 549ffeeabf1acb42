#include "math/combinations.h"

#include "core/object_registry.h"
#include "core/typed_value.h"
#include "math/binary_functions.h"
#include "math/function_parts.h"
#include "math/library_functions.h"

namespace Orlo::Math {

ORLO_REGISTER_FACTORY(CConstantsCombination, IConstant);
ORLO_REGISTER_FACTORY(CFunctionsCombination, IFunction);
ORLO_REGISTER_FACTORY(CBinaryFunctionsCombination, IBinaryFunction);

namespace {

constexpr const char* kFirstName = "func1";
constexpr const char* kSecondName = "func2";
constexpr const char* kCombiningName = "combineFunction";

} // namespace

// TNFunctionsCombination

template <class T>
TNFunctionsCombination<T>::TNFunctionsCombination(const T* first, const T* second,
                                                  const IBinaryFunction* combining, int owns)
    : m_first(first, owns), m_second(second, owns), m_combining(combining, owns)
{
}

template <class T>
TNFunctionsCombination<T>::TNFunctionsCombination(const TNFunctionsCombination& other)
    : m_first(other.m_first->Clone(), 1), m_second(other.m_second->Clone(), 1),
      m_combining(other.m_combining->Clone(), 1)
{
}

template <class T> TNFunctionsCombination<T>::~TNFunctionsCombination()
{
    m_first.Reset();
    m_second.Reset();
    m_combining.Reset();
}

template <class T> void TNFunctionsCombination<T>::CompleteMembers()
{
    if (!m_first)
        m_first.Set(CreateDefaultFunction(), 1);
    if (!m_second)
        m_second.Set(CreateDefaultFunction(), 1);
    if (!m_combining)
        m_combining.Set(GetAverageFunction().Clone(), 1);
}

template <class T> bool TNFunctionsCombination<T>::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteObject(kFirstName, Serialization::CTypeSerializer(m_first.Get()));
    ok = stream.WriteObject(kSecondName, Serialization::CTypeSerializer(m_second.Get())) && ok;
    ok = stream.WriteObject(kCombiningName, Serialization::CTypeSerializer(m_combining.Get())) && ok;
    return ok;
}

template <class T> bool TNFunctionsCombination<T>::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    // Members missing from a partial read keep their values in copies, never touching the
    // borrowed objects.
    if (incremental) {
        OwnCopy(m_first);
        OwnCopy(m_second);
        OwnCopy(m_combining);
    }
    auto makeDefault = [this] { return CreateDefaultFunction(); };
    bool ok = ReadOwnedPart(stream, kFirstName, m_first, makeDefault);
    ok = ReadOwnedPart(stream, kSecondName, m_second, makeDefault) && ok;
    ok =
        ReadOwnedPart(stream, kCombiningName, m_combining, [] { return GetAverageFunction().Clone(); }) && ok;
    return ok || incremental;
}

template class TNFunctionsCombination<IConstant>;
template class TNFunctionsCombination<IFunction>;
template class TNFunctionsCombination<IBinaryFunction>;

// CConstantsCombination

CConstantsCombination::CConstantsCombination()
    : TNFunctionsCombination(new CConstant(0.0), new CConstant(0.0), GetAverageFunction().Clone(), 1)
{
}

CConstantsCombination::CConstantsCombination(IConstant* first, IConstant* second, IBinaryFunction* combining,
                                             int owns)
    : TNFunctionsCombination(first, second, combining, owns)
{
    CompleteMembers();
}

IConstant* CConstantsCombination::CreateDefaultFunction() const
{
    return new CConstant(0.0);
}

double CConstantsCombination::GetValue() const
{
    const double first = m_first->GetValue();
    const double second = m_second->GetValue();
    return m_combining->Evaluate(first, second);
}

// CFunctionsCombination

CFunctionsCombination::CFunctionsCombination()
    : TNFunctionsCombination(&GetIdentityFunction(), &GetIdentityFunction(), &GetAverageFunction(), 0)
{
}

CFunctionsCombination::CFunctionsCombination(IFunction* first, IFunction* second, IBinaryFunction* combining,
                                             int owns)
    : TNFunctionsCombination(first, second, combining, owns)
{
    CompleteMembers();
}

IFunction* CFunctionsCombination::CreateDefaultFunction() const
{
    return GetIdentityFunction().Clone();
}

double CFunctionsCombination::Evaluate(double x) const
{
    const double first = m_first->Evaluate(x);
    const double second = m_second->Evaluate(x);
    return m_combining->Evaluate(first, second);
}

// CBinaryFunctionsCombination

CBinaryFunctionsCombination::CBinaryFunctionsCombination()
    : TNFunctionsCombination(&GetAverageFunction(), &GetAverageFunction(), &GetAverageFunction(), 0)
{
}

CBinaryFunctionsCombination::CBinaryFunctionsCombination(IBinaryFunction* first, IBinaryFunction* second,
                                                         IBinaryFunction* combining, int owns)
    : TNFunctionsCombination(first, second, combining, owns)
{
    CompleteMembers();
}

IBinaryFunction* CBinaryFunctionsCombination::CreateDefaultFunction() const
{
    return GetAverageFunction().Clone();
}

double CBinaryFunctionsCombination::Evaluate(double x, double y) const
{
    const double first = m_first->Evaluate(x, y);
    const double second = m_second->Evaluate(x, y);
    return m_combining->Evaluate(first, second);
}

} // namespace Orlo::Math
