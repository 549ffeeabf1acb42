/*
 * Evaluates two operands and passes their results to a combining function, for constants,
 * functions of x and functions of x and y. The shared template stores the three members in m_parts
 * and handles saving, reading and the filling of gaps, while the concrete classes add the
 * evaluation and the default operand. Operands may themselves be combinations, so evaluating the
 * top node walks the whole tree.
 */
#include "math/combinations.h"

#include "core/object_registry.h"
#include "math/binary_functions.h"
#include "math/library_functions.h"

namespace Orlo::Math {

ORLO_REGISTER_FACTORY(CConstantsCombination, IConstant);
ORLO_REGISTER_FACTORY(CFunctionsCombination, IFunction);
ORLO_REGISTER_FACTORY(CBinaryFunctionsCombination, IBinaryFunction);

namespace {

// In the order of the members in m_parts. Writing and reading share these names, so changing one
// makes that member of older saved data count as absent.
constexpr const char* const kKeys[3] = {"func1", "func2", "combineFunction"};

// A clone, because the part that receives it will own and delete it; the shared instance must not
// be deleted.
IBinaryFunction* CloneAverage()
{
    return GetAverageFunction().Clone();
}

} // namespace

// TNFunctionsCombination

template <class T>
TNFunctionsCombination<T>::TNFunctionsCombination(const T* first, const T* second,
                                                  const IBinaryFunction* combining, int owns)
    : m_parts(first, second, combining, owns)
{
}

template <class T> void TNFunctionsCombination<T>::CompleteMembers()
{
    // One maker serves both operands and runs once per gap, so two missing operands do not share
    // an object.
    auto makeDefault = [this] { return CreateDefaultFunction(); };
    m_parts.Complete(makeDefault, makeDefault, CloneAverage);
}

template <class T> bool TNFunctionsCombination<T>::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return m_parts.Write(stream, kKeys);
}

template <class T> bool TNFunctionsCombination<T>::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    auto makeDefault = [this] { return CreateDefaultFunction(); };
    return m_parts.Read(stream, kKeys, makeDefault, makeDefault, CloneAverage);
}

// The member bodies are visible only in this file, so an operand interface not listed here would
// fail to link.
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
    // Must run here and not in the base constructor, where the virtual call to
    // CreateDefaultFunction would not yet reach this class.
    CompleteMembers();
}

IConstant* CConstantsCombination::CreateDefaultFunction() const
{
    return new CConstant(0.0);
}

double CConstantsCombination::GetValue() const
{
    const double first = GetFirst().GetValue();
    const double second = GetSecond().GetValue();
    // The order matters: for a combining function x - y, operands 5 and 3 give 2, not -2.
    return GetCombiningFunction().Evaluate(first, second);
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
    // The caller owns the result, so the shared Identity is cloned rather than returned.
    return GetIdentityFunction().Clone();
}

double CFunctionsCombination::Evaluate(double x) const
{
    const double first = GetFirst().Evaluate(x);
    const double second = GetSecond().Evaluate(x);
    return GetCombiningFunction().Evaluate(first, second);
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

// Both operands are evaluated before combining, even when the combining function is a logical one:
// nothing is short-circuited.
double CBinaryFunctionsCombination::Evaluate(double x, double y) const
{
    const double first = GetFirst().Evaluate(x, y);
    const double second = GetSecond().Evaluate(x, y);
    return GetCombiningFunction().Evaluate(first, second);
}

} // namespace Orlo::Math
