/*
 * Lets a client thread use an object that lives on an owner thread. For a description, a change on
 * the owner thread sets a dirty flag and passes on a notice; the next read of the name or
 * description then has the owner thread copy the target, and the answer comes from that copy. The
 * serializer proxies keep no copy: the call runs on the owner thread while the caller waits.
 */
#include "datamodel/proxies/description_proxies.h"

#include "system/synchronous_calls.h"

namespace Orlo::DataModel::Objects {

CConstObjectInfoProxy::CConstObjectInfoProxy(const IConstObjectInfo* target,
                                             System::IThreadInvoker* clientInvoker,
                                             System::IThreadInvoker* ownerInvoker)
    : m_target(target), m_owner(ownerInvoker), m_client(clientInvoker)
{
    // Subscribing comes before the first copy, so a change reported after the copy still reaches
    // the listener and marks it stale.
    m_owner->InvokeSync(Core::MakeCommand([this] {
                            m_target->GetChangedEvent().AddListener(&m_listener);
                            Fetch();
                        }).release(),
                        true);
}

CConstObjectInfoProxy::~CConstObjectInfoProxy()
{
    // Disconnect first, then cancel: once the listener is gone no new notice can be posted, so the
    // cancel leaves none behind that would call a destroyed proxy.
    m_owner->InvokeSync(
        Core::MakeCommand([this] { m_target->GetChangedEvent().Disconnect(&m_listener); }).release(), true);
    m_client.Cancel();
}

void CConstObjectInfoProxy::Fetch()
{
    // The metadata is cloned with the texts: the target's may go on the owner thread while the
    // client still reads the copy.
    CopyKeepingMetadata(m_cache, m_target->GetMetadata(), m_metadataSource,
                        [this] { m_cache.CopyFromSilently(m_target); });
    // Cleared only after the copy is complete: a reader that sees false skips the fetch and reads
    // the cache directly.
    m_dirty.store(false);
}

void CConstObjectInfoProxy::OnTargetChanged()
{
    // Set before the notice goes out, so that a listener reading the name in response fetches the
    // new one.
    m_dirty.store(true);
    if (m_client.HasInvoker())
        m_client.Post(&m_notifyCommand);
    else
        m_changedEvent.Notify();
}

void CConstObjectInfoProxy::NotifyIfDirty()
{
    // A read that came before this posted call has already fetched the change and cleared the
    // flag; then no event fires.
    if (m_dirty.load())
        m_changedEvent.Notify();
}

void CConstObjectInfoProxy::FetchIfDirty() const
{
    if (!m_dirty.load())
        return;
    // Past what the reader may wait, the last copy answers.
    const System::CSyncCallDeadline bounded(System::BoundedWaitNs());
    // The command is a member that is used again for later fetches, hence false here, where the
    // constructor's released command goes with true.
    m_owner->InvokeSync(const_cast<Core::TCommand<CConstObjectInfoProxy>*>(&m_fetchCommand), false);
}

const char* CConstObjectInfoProxy::GetName() const
{
    FetchIfDirty();
    return m_cache.GetName();
}

const char* CConstObjectInfoProxy::GetDescription() const
{
    FetchIfDirty();
    return m_cache.GetDescription();
}

const Runtime::IClonableNamedObjectsFactory* CConstObjectInfoProxy::GetMetadata() const
{
    // Does not fetch: while a change is pending this is still the clone taken with the last copy.
    return m_cache.GetMetadata();
}

Core::IEventProvider& CConstObjectInfoProxy::GetChangedEvent() const
{
    return m_changedEvent;
}

CValueChangedEventProviderMTProxy::CValueChangedEventProviderMTProxy(Core::IValueChangedEventProvider* target,
                                                                     System::IThreadInvoker* clientInvoker,
                                                                     System::IThreadInvoker* ownerInvoker)
    : m_event(target->GetValueChangedEvent(), clientInvoker, ownerInvoker)
{
}

CValueSerializeProxy::CValueSerializeProxy(const Serialization::IValueSerialize* target,
                                           System::IThreadInvoker* ownerInvoker)
    : m_target(target), m_owner(ownerInvoker)
{
}

bool CValueSerializeProxy::SerializeTo(Serialization::IWriteDataHolder& holder) const
{
    bool result = false;
    // Capturing locals by reference works only because the call is synchronous. If it does not
    // run, result stays false.
    auto run = Core::MakeCommand([&] { result = m_target->SerializeTo(holder); });
    return m_owner->InvokeSync(run.get(), false) && result;
}

CValueDeSerializeProxy::CValueDeSerializeProxy(Serialization::IValueDeSerialize* target,
                                               System::IThreadInvoker* ownerInvoker)
    : m_target(target), m_owner(ownerInvoker)
{
}

bool CValueDeSerializeProxy::DeSerializeFrom(Serialization::IReadDataHolder& holder)
{
    bool result = false;
    auto run = Core::MakeCommand([&] { result = m_target->DeSerializeFrom(holder); });
    return m_owner->InvokeSync(run.get(), false) && result;
}

CValueSerializableProxy::CValueSerializableProxy(Serialization::IValueSerializable* target,
                                                 System::IThreadInvoker* ownerInvoker)
    : CValueDeSerializeProxy(target, ownerInvoker), CValueSerializeProxy(target, ownerInvoker)
{
}

} // namespace Orlo::DataModel::Objects
