#pragma once

#include "math/function.h"
#include "math/function_parts.h"

// Functions that forward every evaluation to a target that can be replaced after the tree that
// holds them is built: the parametrized formulas put one proxy per occurrence of a parameter
// name and re-target them all when the parameter is set. Saved as "value", the target as a
// typed value. Not locked: re-targeting must not overlap an evaluation on another thread.
namespace Orlo::Math {

class CFunctionProxy final : public virtual IFunction
{
public:
    static constexpr const char* kClassId = "{709DCE8B-8C2B-44c4-AF00-EF02D7F53121}";

    // Without a target (also as made by the registry) the proxy forwards to the shared Identity,
    // borrowed. With owns 1 it takes the target over.
    explicit CFunctionProxy(IFunction* target = nullptr, int owns = 0);
    // Owns a clone of other's target.
    CFunctionProxy(const CFunctionProxy&) = default;

    // Replaces the target; an owned target that it replaces is deleted. owns 1 hands the target
    // over, any other value lends it (it must outlive the proxy or its next re-targeting). A null
    // target means the shared Identity.
    void SetTarget(const IFunction* target, int owns);
    const IFunction& GetTarget() const { return *m_target; }
    bool OwnsTarget() const { return m_target.IsOwned(); }

    // IBaseFunction
    double Evaluate(double x) const override { return m_target->Evaluate(x); }
    // IFunction
    IFunction* Clone() const override { return new CFunctionProxy(*this); }
    // ITypeSerializable. A target that is absent, unknown, unreadable or stored as null becomes
    // the shared Identity from a complete stream (false) and stays from an incremental one.
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    Core::TOwnershipWithClone<const IFunction> m_target;
};

class CBinaryFunctionProxy final : public virtual IBinaryFunction
{
public:
    static constexpr const char* kClassId = "{3F409A8F-20F5-4531-80DA-99441215C125}";

    // Without a target the proxy forwards to the shared Average, borrowed.
    explicit CBinaryFunctionProxy(IBinaryFunction* target = nullptr, int owns = 0);
    CBinaryFunctionProxy(const CBinaryFunctionProxy&) = default;

    // As CFunctionProxy::SetTarget; a null target means the shared Average.
    void SetTarget(const IBinaryFunction* target, int owns);
    const IBinaryFunction& GetTarget() const { return *m_target; }
    bool OwnsTarget() const { return m_target.IsOwned(); }

    // IBinaryFunction
    double Evaluate(double x, double y) const override { return m_target->Evaluate(x, y); }
    IBinaryFunction* Clone() const override { return new CBinaryFunctionProxy(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    Core::TOwnershipWithClone<const IBinaryFunction> m_target;
};

} // namespace Orlo::Math
