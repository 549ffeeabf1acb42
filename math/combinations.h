#pragma once

#include "math/function.h"
#include "math/function_parts.h"

// The node of an expression tree that joins two operands through a function of two variables:
// combining(first(...), second(...)). The formula builders make one per binary operator, owning
// both operands and the operator's function. Not locked: reading from a stream must not overlap
// any other use.
namespace Orlo::Math {

// Two operands of interface T and a combining IBinaryFunction, all owned (owns 1) or all
// borrowed (any other value: the combination never deletes nor changes them). Saved as "func1",
// "func2" and "combineFunction", each a typed value; the flag is not saved. After a copy or any
// read the combination owns its members.
template <class T> class TNFunctionsCombination : public virtual T
{
public:
    // The default operand: new, owned by the caller.
    virtual T* CreateDefaultFunction() const = 0;

    bool IsOwning() const { return m_parts.IsOwning(); }
    const T& GetFirst() const { return m_parts.First(); }
    const T& GetSecond() const { return m_parts.Second(); }
    const IBinaryFunction& GetCombiningFunction() const { return m_parts.Third(); }
    uint64_t CountEvaluationSteps() const override { return AddSteps(1, m_parts.CountSteps()); }

    // ISerializable. Reading: a value that is absent, of a class the registry does not know,
    // unreadable or stored as null gives that member its default from a complete stream (and the
    // result false) and leaves it from an incremental one.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

protected:
    // A null member becomes its default, owned: evaluation never tests the members.
    TNFunctionsCombination(const T* first, const T* second, const IBinaryFunction* combining, int owns);
    // Owns clones of other's members, taken in the order first, second, combining.
    TNFunctionsCombination(const TNFunctionsCombination& other) = default;
    TNFunctionsCombination& operator=(const TNFunctionsCombination&) = delete;
    ~TNFunctionsCombination() override = default;

    // Fills null members; called by the concrete constructors, where CreateDefaultFunction works.
    void CompleteMembers();

    TThreeParts<T, T, IBinaryFunction> m_parts;
};

extern template class TNFunctionsCombination<IConstant>;
extern template class TNFunctionsCombination<IFunction>;
extern template class TNFunctionsCombination<IBinaryFunction>;

// combining(first, second) of two constants.
class CConstantsCombination final : public TNFunctionsCombination<IConstant>
{
public:
    static constexpr const char* kClassId = "{5145420A-1DCF-449e-8AC4-0006CF96D0F2}";

    // Made by the registry: two owned constants 0.0 through an owned Average.
    CConstantsCombination();
    CConstantsCombination(IConstant* first, IConstant* second, IBinaryFunction* combining, int owns);
    CConstantsCombination(const CConstantsCombination&) = default;

    // TNFunctionsCombination: a new constant 0.0.
    IConstant* CreateDefaultFunction() const override;
    // IConstant
    double GetValue() const override;
    IConstant* Clone() const override { return new CConstantsCombination(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
};

// combining(first(x), second(x)).
class CFunctionsCombination final : public TNFunctionsCombination<IFunction>
{
public:
    static constexpr const char* kClassId = "{FA439331-DF20-4e00-8922-1FEEE83F9B39}";

    // Made by the registry: the shared Identity twice through the shared Average, all borrowed.
    CFunctionsCombination();
    CFunctionsCombination(IFunction* first, IFunction* second, IBinaryFunction* combining, int owns);
    CFunctionsCombination(const CFunctionsCombination&) = default;

    // TNFunctionsCombination: a clone of the shared Identity.
    IFunction* CreateDefaultFunction() const override;
    // IBaseFunction
    double Evaluate(double x) const override;
    // IFunction
    IFunction* Clone() const override { return new CFunctionsCombination(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
};

// combining(first(x, y), second(x, y)).
class CBinaryFunctionsCombination final : public TNFunctionsCombination<IBinaryFunction>
{
public:
    static constexpr const char* kClassId = "{A8FBFEF4-0FFE-41a6-83AC-D8B94B84AABF}";

    // Made by the registry: the shared Average three times, all borrowed.
    CBinaryFunctionsCombination();
    CBinaryFunctionsCombination(IBinaryFunction* first, IBinaryFunction* second, IBinaryFunction* combining,
                                int owns);
    CBinaryFunctionsCombination(const CBinaryFunctionsCombination&) = default;

    // TNFunctionsCombination: a clone of the shared Average.
    IBinaryFunction* CreateDefaultFunction() const override;
    // IBinaryFunction
    double Evaluate(double x, double y) const override;
    IBinaryFunction* Clone() const override { return new CBinaryFunctionsCombination(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
};

} // namespace Orlo::Math
