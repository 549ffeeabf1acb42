#pragma once

#include "math/function.h"
#include "math/function_parts.h"

// The if-then-else node of an expression tree, made by the formulas for if(condition, then, else).
// The template and its three classes stand in the global namespace, as their stored ids expect
// nothing else of them. Not locked: reading from a stream must not overlap any other use.

// Condition, then and else branches of interface T, all owned (owns 1) or all borrowed (any other
// value: never deleted nor changed). The condition is true when it is below or above 0: 0.0,
// -0.0 and NaN select the else branch; only the selected branch is evaluated. Saved as "func1"
// (condition), "func2" (then) and "func3" (else), each a typed value. After a copy or any read
// the conditional owns its branches.
template <class T> class TIfFunction : public virtual T
{
public:
    // The default operand: new, owned by the caller.
    virtual T* CreateDefaultFunction() const = 0;

    bool IsOwning() const { return m_parts.IsOwning(); }
    const T& GetCondition() const { return m_parts.First(); }
    const T& GetThen() const { return m_parts.Second(); }
    const T& GetElse() const { return m_parts.Third(); }
    uint64_t CountEvaluationSteps() const override { return Orlo::Math::AddSteps(1, m_parts.CountSteps()); }

    // ISerializable. Reading: a value that is absent, of a class the registry does not know,
    // unreadable or stored as null gives that part a new default from a complete stream (and the
    // result false) and leaves it from an incremental one; borrowed parts are copied before a
    // partial read, so shared instances are never changed.
    bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream& stream) override;

protected:
    TIfFunction(const T* condition, const T* thenPart, const T* elsePart, int owns);
    // Owns clones of other's parts, taken in the order condition, then, else.
    TIfFunction(const TIfFunction& other) = default;
    TIfFunction& operator=(const TIfFunction&) = delete;
    // Deletes owned parts in the order condition, then, else.
    ~TIfFunction() override = default;

    // Fills null parts with owned defaults; called by the concrete constructors.
    void CompleteParts();

    static bool IsTrue(double condition) { return condition < 0.0 || condition > 0.0; }

    Orlo::Math::TThreeParts<T, T, T> m_parts;
};

extern template class TIfFunction<Orlo::Math::IConstant>;
extern template class TIfFunction<Orlo::Math::IFunction>;
extern template class TIfFunction<Orlo::Math::IBinaryFunction>;

class CConstantsIf final : public TIfFunction<Orlo::Math::IConstant>
{
public:
    static constexpr const char* kClassId = "{549EE09F-9F56-4242-88D7-AE4A6F915E8B}";

    // Made by the registry: three constants 0.0 of its own.
    CConstantsIf();
    // With owns 1 it takes the three over; a null part becomes an owned default.
    CConstantsIf(Orlo::Math::IConstant* condition, Orlo::Math::IConstant* thenPart,
                 Orlo::Math::IConstant* elsePart, int owns);
    CConstantsIf(const CConstantsIf&) = default;

    // TIfFunction: a new constant 0.0.
    Orlo::Math::IConstant* CreateDefaultFunction() const override;
    // IConstant
    double GetValue() const override;
    Orlo::Math::IConstant* Clone() const override { return new CConstantsIf(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
};

class CFunctionsIf final : public TIfFunction<Orlo::Math::IFunction>
{
public:
    static constexpr const char* kClassId = "{73BD765D-A0CB-4069-8B58-A08ABA3A88F7}";

    // Made by the registry: the shared Identity three times, borrowed.
    CFunctionsIf();
    CFunctionsIf(Orlo::Math::IFunction* condition, Orlo::Math::IFunction* thenPart,
                 Orlo::Math::IFunction* elsePart, int owns);
    CFunctionsIf(const CFunctionsIf&) = default;

    // TIfFunction: a clone of the shared Identity.
    Orlo::Math::IFunction* CreateDefaultFunction() const override;
    // IBaseFunction
    double Evaluate(double x) const override;
    // IFunction
    Orlo::Math::IFunction* Clone() const override { return new CFunctionsIf(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
};

class CBinaryFunctionsIf final : public TIfFunction<Orlo::Math::IBinaryFunction>
{
public:
    static constexpr const char* kClassId = "{3CBEA486-8961-436A-8448-1A70D5E80E37}";

    // Made by the registry: the shared Average three times, borrowed.
    CBinaryFunctionsIf();
    CBinaryFunctionsIf(Orlo::Math::IBinaryFunction* condition, Orlo::Math::IBinaryFunction* thenPart,
                       Orlo::Math::IBinaryFunction* elsePart, int owns);
    CBinaryFunctionsIf(const CBinaryFunctionsIf&) = default;

    // TIfFunction: a clone of the shared Average.
    Orlo::Math::IBinaryFunction* CreateDefaultFunction() const override;
    // IBinaryFunction
    double Evaluate(double x, double y) const override;
    Orlo::Math::IBinaryFunction* Clone() const override { return new CBinaryFunctionsIf(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
};
