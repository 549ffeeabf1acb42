#pragma once

#include <atomic>

#include "core/command.h"
#include "core/data_stream.h"
#include "core/event_provider.h"
#include "core/value_holders.h"
#include "datamodel/object_info.h"
#include "datamodel/thread_proxies.h"

// Proxies of an owner thread's description, value-changed event and value serializers, made by
// the multi-thread proxy factory. Targets and invokers are borrowed and outlive the proxies.
namespace Orlo::DataModel::Objects {

// The description of another thread's object. Name and description are copied from the target
// when it reported a change; the metadata shown is a clone taken with them, owned by the proxy.
// Without a client invoker the changed event fires on the owner thread, inside the target's
// notification.
class CConstObjectInfoProxy : public virtual IConstObjectInfo
{
public:
    CConstObjectInfoProxy(const IConstObjectInfo* target, System::IThreadInvoker* clientInvoker,
                          System::IThreadInvoker* ownerInvoker);
    CConstObjectInfoProxy(const CConstObjectInfoProxy&) = delete;
    CConstObjectInfoProxy& operator=(const CConstObjectInfoProxy&) = delete;
    ~CConstObjectInfoProxy() override;

    // IConstObjectInfo
    const char* GetName() const override;
    const char* GetDescription() const override;
    const Runtime::IClonableNamedObjectsFactory* GetMetadata() const override;
    Core::IEventProvider& GetChangedEvent() const override;

private:
    void Fetch();           // owner thread
    void OnTargetChanged(); // owner thread
    void NotifyIfDirty();   // client thread
    void FetchIfDirty() const;

    const IConstObjectInfo* m_target;
    System::IThreadInvoker* m_owner;
    CObjectInfo m_cache;
    const Runtime::IClonableNamedObjectsFactory* m_metadataSource = nullptr; // owner thread
    CProxyClientCalls m_client;
    mutable System::CMTEventProvider m_changedEvent;
    Core::TCommand<CConstObjectInfoProxy> m_listener{this, &CConstObjectInfoProxy::OnTargetChanged};
    std::atomic<bool> m_dirty{true};
    Core::TCommand<CConstObjectInfoProxy> m_notifyCommand{this, &CConstObjectInfoProxy::NotifyIfDirty};
    Core::TCommand<CConstObjectInfoProxy> m_fetchCommand{this, &CConstObjectInfoProxy::Fetch};
};

// Re-fires another thread's value-changed event on the client's thread.
class CValueChangedEventProviderMTProxy : public virtual Core::IValueChangedEventProvider
{
public:
    CValueChangedEventProviderMTProxy(Core::IValueChangedEventProvider* target,
                                      System::IThreadInvoker* clientInvoker,
                                      System::IThreadInvoker* ownerInvoker);

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override { return &m_event; }

private:
    CEventProviderMTProxy m_event;
};

// Value serializers run on the owner thread, one synchronous call each. A call that could not
// run there fails; each call keeps its own holder and result, so calls never see each other's.
class CValueSerializeProxy : public virtual Serialization::IValueSerialize
{
public:
    CValueSerializeProxy(const Serialization::IValueSerialize* target, System::IThreadInvoker* ownerInvoker);

    // IValueSerialize
    bool SerializeTo(Serialization::IWriteDataHolder& holder) const override;

private:
    const Serialization::IValueSerialize* m_target;
    System::IThreadInvoker* m_owner;
};

class CValueDeSerializeProxy : public virtual Serialization::IValueDeSerialize
{
public:
    CValueDeSerializeProxy(Serialization::IValueDeSerialize* target, System::IThreadInvoker* ownerInvoker);

    // IValueDeSerialize
    bool DeSerializeFrom(Serialization::IReadDataHolder& holder) override;

private:
    Serialization::IValueDeSerialize* m_target;
    System::IThreadInvoker* m_owner;
};

class CValueSerializableProxy : public CValueDeSerializeProxy,
                                public CValueSerializeProxy,
                                public virtual Serialization::IValueSerializable
{
public:
    CValueSerializableProxy(Serialization::IValueSerializable* target, System::IThreadInvoker* ownerInvoker);
};

} // namespace Orlo::DataModel::Objects
