#include "math/function_proxies.h"

#include "core/object_registry.h"
#include "core/typed_value.h"
#include "math/binary_functions.h"
#include "math/library_functions.h"

namespace Orlo::Math {

ORLO_REGISTER_FACTORY(CFunctionProxy, IFunction);
ORLO_REGISTER_FACTORY(CBinaryFunctionProxy, IBinaryFunction);

namespace {

constexpr const char* kTargetName = "value";

} // namespace

// CFunctionProxy

CFunctionProxy::CFunctionProxy(IFunction* target, int owns) : m_target(target, owns)
{
    if (!target)
        m_target.Set(&GetIdentityFunction(), 0);
}

void CFunctionProxy::SetTarget(const IFunction* target, int owns)
{
    if (target)
        m_target.Set(target, owns);
    else
        m_target.Set(&GetIdentityFunction(), 0);
}

bool CFunctionProxy::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return stream.WriteObject(kTargetName, Serialization::CTypeSerializer(m_target.Get()));
}

bool CFunctionProxy::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    Serialization::TOwnershipWithCloneTypeDeSerializer<IFunction> target(m_target);
    if (stream.ReadObject(kTargetName, target))
        return true;
    if (stream.IsIncremental())
        return true;
    m_target.Set(&GetIdentityFunction(), 0);
    return false;
}

// CBinaryFunctionProxy

CBinaryFunctionProxy::CBinaryFunctionProxy(IBinaryFunction* target, int owns) : m_target(target, owns)
{
    if (!target)
        m_target.Set(&GetAverageFunction(), 0);
}

void CBinaryFunctionProxy::SetTarget(const IBinaryFunction* target, int owns)
{
    if (target)
        m_target.Set(target, owns);
    else
        m_target.Set(&GetAverageFunction(), 0);
}

bool CBinaryFunctionProxy::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return stream.WriteObject(kTargetName, Serialization::CTypeSerializer(m_target.Get()));
}

bool CBinaryFunctionProxy::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    Serialization::TOwnershipWithCloneTypeDeSerializer<IBinaryFunction> target(m_target);
    if (stream.ReadObject(kTargetName, target))
        return true;
    if (stream.IsIncremental())
        return true;
    m_target.Set(&GetAverageFunction(), 0);
    return false;
}

} // namespace Orlo::Math
