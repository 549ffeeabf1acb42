/*
 * Registers both proxy classes and implements the target handling they share, with SetTarget as
 * the fallback that keeps a proxy filled when a complete read fails.
 */
#include "math/function_proxies.h"

#include "core/object_registry.h"
#include "core/typed_value.h"

namespace Orlo::Math {

ORLO_REGISTER_FACTORY(CFunctionProxy, IFunction);
ORLO_REGISTER_FACTORY(CBinaryFunctionProxy, IBinaryFunction);

namespace {

constexpr const char* kTargetName = "value";

} // namespace

namespace Detail {

template <class I, const I& (*GetDefault)()>
void TProxyTarget<I, GetDefault>::SetTarget(const I* target, int owns)
{
    // Evaluate and GetTarget dereference m_target untested, so null must never be stored.
    if (target)
        m_target.Set(target, owns);
    else
        m_target.Set(&GetDefault(), 0);
}

template <class I, const I& (*GetDefault)()>
bool TProxyTarget<I, GetDefault>::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // The borrowed default is written like any target; a complete read brings it back as an owned
    // object.
    return stream.WriteObject(kTargetName, Serialization::CTypeSerializer(m_target.Get()));
}

template <class I, const I& (*GetDefault)()>
bool TProxyTarget<I, GetDefault>::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    return ReadClonedPart(stream, kTargetName, m_target, [this] { SetTarget(nullptr, 0); }) ||
           stream.IsIncremental();
}

// Member bodies are visible only here, so another interface/default pair needs its own line.
template class TProxyTarget<IFunction, &GetIdentityFunction>;
template class TProxyTarget<IBinaryFunction, &GetAverageFunction>;

} // namespace Detail

} // namespace Orlo::Math
