#pragma once

#include "math/binary_functions.h"
#include "math/function.h"
#include "math/function_parts.h"
#include "math/library_functions.h"

// Functions that forward every evaluation to a target that can be replaced after the tree that
// holds them is built: the parametrized formulas put one proxy per occurrence of a parameter
// name and re-target them all when the parameter is set. Saved as "value", the target as a
// typed value. Not locked: re-targeting must not overlap an evaluation on another thread.
namespace Orlo::Math {

namespace Detail {

// The target of a proxy of interface I and its saved form. Without a target the proxy forwards to
// the shared default that GetDefault gives, borrowed.
template <class I, const I& (*GetDefault)()> class TProxyTarget : public virtual I
{
public:
    // Replaces the target; an owned target that it replaces is deleted. owns 1 hands the target
    // over, any other value lends it (it must outlive the proxy or its next re-targeting). A null
    // target means the shared default.
    void SetTarget(const I* target, int owns);
    const I& GetTarget() const { return *m_target; }
    bool OwnsTarget() const { return m_target.IsOwned(); }
    uint64_t CountEvaluationSteps() const override { return AddSteps(1, m_target->CountEvaluationSteps()); }

    // ISerializable. A target that is absent, unknown, unreadable or stored as null becomes the
    // shared default from a complete stream (false) and stays from an incremental one.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

protected:
    // With owns 1 it takes the target over.
    TProxyTarget(I* target, int owns) { SetTarget(target, owns); }
    // Owns a clone of other's target.
    TProxyTarget(const TProxyTarget&) = default;
    TProxyTarget& operator=(const TProxyTarget&) = delete;
    ~TProxyTarget() override = default;

    Core::TOwnershipWithClone<const I> m_target;
};

extern template class TProxyTarget<IFunction, &GetIdentityFunction>;
extern template class TProxyTarget<IBinaryFunction, &GetAverageFunction>;

} // namespace Detail

// Forwards to the shared Identity until it is given a target (also as made by the registry).
class CFunctionProxy final : public Detail::TProxyTarget<IFunction, &GetIdentityFunction>
{
public:
    static constexpr const char* kClassId = "{709DCE8B-8C2B-44c4-AF00-EF02D7F53121}";

    explicit CFunctionProxy(IFunction* target = nullptr, int owns = 0) : TProxyTarget(target, owns) {}
    CFunctionProxy(const CFunctionProxy&) = default;

    // IBaseFunction
    double Evaluate(double x) const override { return m_target->Evaluate(x); }
    // IFunction
    IFunction* Clone() const override { return new CFunctionProxy(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
};

// Forwards to the shared Average until it is given a target.
class CBinaryFunctionProxy final : public Detail::TProxyTarget<IBinaryFunction, &GetAverageFunction>
{
public:
    static constexpr const char* kClassId = "{3F409A8F-20F5-4531-80DA-99441215C125}";

    explicit CBinaryFunctionProxy(IBinaryFunction* target = nullptr, int owns = 0)
        : TProxyTarget(target, owns)
    {
    }
    CBinaryFunctionProxy(const CBinaryFunctionProxy&) = default;

    // IBinaryFunction
    double Evaluate(double x, double y) const override { return m_target->Evaluate(x, y); }
    IBinaryFunction* Clone() const override { return new CBinaryFunctionProxy(*this); }
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
};

} // namespace Orlo::Math
