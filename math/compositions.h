#pragma once

#include <vector>

#include "core/collections.h"
#include "core/ownership.h"
#include "math/function.h"
#include "math/function_parts.h"
#include "math/functions_library.h"

// Functions made of other functions: lists of functions chained (CFunctionsComposition) or folded
// with an operation (TFunctionsOperation), and a function of one variable applied to a constant
// (CConstantComposition) or to a function of two variables (CBinaryFunctionComposition).
// Not locked: reading from a stream or changing parts must not overlap any other use.
namespace Orlo::Math {

// A list of functions of interface I (IFunction) and one ownership flag for all of them: 1 when
// the aggregate owns its functions and deletes them, any other value when it borrows them (the
// caller keeps borrowed functions alive and the aggregate never deletes them). A slot may be
// empty. Saved as "functions": the list with the prefix "item", each slot a typed value.
template <class I> class TNFunctionsAggregate : public virtual I, public virtual Containers::ICount
{
public:
    // count empty slots.
    TNFunctionsAggregate(int count, int owning);
    // Deep and owning, whatever other owns.
    TNFunctionsAggregate(const TNFunctionsAggregate& other);
    TNFunctionsAggregate& operator=(const TNFunctionsAggregate&) = delete;
    ~TNFunctionsAggregate() override;

    // A copy made with the copy constructor of the concrete class.
    virtual TNFunctionsAggregate* CloneAggregate() const = 0;

    // Stores function in slot index (0 <= index < count) with the aggregate's ownership; an owned
    // function that it replaces is deleted, unless it is the very object stored. Outside the list
    // nothing happens and the caller keeps the function.
    void SetFunction(int index, I* function);
    // The function of slot index, or null for an empty slot or an index outside the list.
    const I* GetFunction(int index) const;
    bool IsOwning() const { return m_owning == 1; }
    // I: one step and the slots' functions'.
    uint64_t CountEvaluationSteps() const override;

    // IConstCount / ICount. Shrinking deletes the owned functions of the removed slots; growing
    // adds empty slots. A negative count counts as 0.
    int GetCount() const override;
    void SetCount(int count) override;

    // I
    I* Clone() const override { return CloneAggregate(); }
    // ISerializable
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

protected:
    const std::vector<Core::TOwnership<const I>>& GetSlots() const { return m_functions; }

private:
    class CListReader;

    void SetOwning(int owning);

    std::vector<Core::TOwnership<const I>> m_functions;
    int m_owning;
};

extern template class TNFunctionsAggregate<IFunction>;

// Stored lists longer than this are refused as damaged data.
constexpr int kMaxStoredFunctionsCount = 1 << 16;

// The functions applied one after the other, in slot order: the output of one is the input of
// the next. Empty slots are skipped; with no function the composition is the identity.
class CFunctionsComposition final : public TNFunctionsAggregate<IFunction>
{
public:
    static constexpr const char* kClassId = "{C6B18AB7-10C4-46c3-975E-91255060ECA9}";

    // Made by the registry: empty and borrowing.
    CFunctionsComposition() : CFunctionsComposition(0, 0) {}
    CFunctionsComposition(int count, int owning) : TNFunctionsAggregate(count, owning) {}
    CFunctionsComposition(const CFunctionsComposition&) = default;

    // TNFunctionsAggregate
    TNFunctionsAggregate* CloneAggregate() const override { return new CFunctionsComposition(*this); }
    // IBaseFunction
    double Evaluate(double x) const override;
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
};

template <double (*F)(double, double)> struct TFunctionsOperationClassId;

template <> struct TFunctionsOperationClassId<&FunctionsLibrary::Sum>
{
    static constexpr const char* kClassId = "{B8280134-87FF-44ae-809E-1B645160B214}";
};

template <> struct TFunctionsOperationClassId<&FunctionsLibrary::Product>
{
    static constexpr const char* kClassId = "{3D5E106B-C306-476c-8817-24E755168A5C}";
};

template <> struct TFunctionsOperationClassId<&FunctionsLibrary::Difference>
{
    static constexpr const char* kClassId = "{F95377FF-6828-4a2d-8CB9-2A63C47EA65D}";
};

template <> struct TFunctionsOperationClassId<&FunctionsLibrary::Division>
{
    static constexpr const char* kClassId = "{41B8F3B2-540C-4c85-B874-FFA435C71129}";
};

// Every function evaluated at the same x, the results folded from slot 0 on with F:
// F(F(f0(x), f1(x)), f2(x)) ... Empty slots are skipped, an empty slot 0 starts the fold at 0.0,
// and an operation without functions is 0.0 whatever F is.
template <double (*F)(double, double)>
class TFunctionsOperation final : public TNFunctionsAggregate<IFunction>
{
public:
    static constexpr const char* kClassId = TFunctionsOperationClassId<F>::kClassId;

    TFunctionsOperation() : TFunctionsOperation(0, 0) {}
    TFunctionsOperation(int count, int owning) : TNFunctionsAggregate(count, owning) {}
    TFunctionsOperation(const TFunctionsOperation&) = default;

    // TNFunctionsAggregate
    TNFunctionsAggregate* CloneAggregate() const override { return new TFunctionsOperation(*this); }
    // IBaseFunction
    double Evaluate(double x) const override
    {
        const auto& slots = GetSlots();
        double result = 0.0;
        if (slots.empty())
            return result;
        if (slots[0].Get())
            result = slots[0]->Evaluate(x);
        for (size_t i = 1; i < slots.size(); ++i) {
            if (slots[i].Get())
                result = F(result, slots[i]->Evaluate(x));
        }
        return result;
    }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
};

using CFunctionsSum = TFunctionsOperation<&FunctionsLibrary::Sum>;
using CFunctionsProduct = TFunctionsOperation<&FunctionsLibrary::Product>;
using CFunctionsDifference = TFunctionsOperation<&FunctionsLibrary::Difference>;
using CFunctionsDivision = TFunctionsOperation<&FunctionsLibrary::Division>;

// outer(inner): a function of one variable applied to a constant. Saved as "function" (outer)
// and "constFunction" (inner).
class CConstantComposition final : public virtual IConstant
{
public:
    static constexpr const char* kClassId = "{83F37E7C-0ABF-4083-9F35-DD6310CC0951}";

    // Made by the registry: an owned Identity over an owned constant 0.0.
    CConstantComposition();
    // With owns 1 it takes both over; a null part becomes its default.
    CConstantComposition(IFunction* outer, IConstant* inner, int owns);
    CConstantComposition(const CConstantComposition&) = default;

    // IConstant
    double GetValue() const override { return m_outer->Evaluate(m_inner->GetValue()); }
    uint64_t CountEvaluationSteps() const override
    {
        return AddSteps(m_outer->CountEvaluationSteps(), m_inner->CountEvaluationSteps());
    }
    IConstant* Clone() const override { return new CConstantComposition(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // True only when both values were read, also from an incremental stream.
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    Core::TOwnershipWithClone<const IFunction> m_outer;
    Core::TOwnershipWithClone<const IConstant> m_inner;
};

// outer(inner(x, y)): a function of one variable applied to a function of two. Saved as
// "function" (outer) and "binaryFunction" (inner).
class CBinaryFunctionComposition final : public virtual IBinaryFunction
{
public:
    static constexpr const char* kClassId = "{D9BEEC6F-C530-46c7-A19C-FF009E5E2C26}";

    // Made by the registry: the shared Identity over the shared Average, both borrowed.
    CBinaryFunctionComposition();
    // With owns 1 it takes both over; a null part becomes its default.
    CBinaryFunctionComposition(IFunction* outer, IBinaryFunction* inner, int owns);
    CBinaryFunctionComposition(const CBinaryFunctionComposition&) = default;

    // IBinaryFunction
    double Evaluate(double x, double y) const override { return m_outer->Evaluate(m_inner->Evaluate(x, y)); }
    uint64_t CountEvaluationSteps() const override
    {
        return AddSteps(m_outer->CountEvaluationSteps(), m_inner->CountEvaluationSteps());
    }
    IBinaryFunction* Clone() const override { return new CBinaryFunctionComposition(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    Core::TOwnershipWithClone<const IFunction> m_outer;
    Core::TOwnershipWithClone<const IBinaryFunction> m_inner;
};

} // namespace Orlo::Math
