#pragma once

#include <atomic>
#include <memory>
#include <type_traits>

#include "core/char_string.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/locks.h"
#include "core/text_utilities.h"
#include "core/work_clock.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/function_captures.h"
#include "datamodel/param_capture.h"
#include "datamodel/proxies/proxy_interfaces.h"
#include "datamodel/string_capture.h"
#include "system/synchronous_calls.h"

namespace Orlo::DataModel {

namespace Detail {

// How a value passed to a write waits for the owner thread: by value, or by address for the
// object kinds (the caller's object lives through the synchronous call).
template <class T> struct TPendingValue
{
    using Type = T;
    static Type Keep(T value) { return value; }
    static T Get(Type value) { return value; }
};

template <class V> struct TPendingValue<const V&>
{
    using Type = const V*;
    static Type Keep(const V& value) { return &value; }
    static const V& Get(Type value) { return *value; }
};

} // namespace Detail

// A model object of another thread (the owner) seen from the client's thread. Reads are
// answered from copies; a copy that the owner marked dirty is fetched through a synchronous
// call on the owner's invoker, which waits no longer than the reader may (System::BoundedWaitNs):
// past it the read answers from the last copy. The source's notifications only set flags on the owner thread;
// with a client invoker they queue an update or capture relay for the client's thread (pushed),
// without one the client's next read delivers them (polled). Source and owner invoker are
// borrowed and must outlive the proxy; queued calls of a destroyed proxy are cancelled. One
// client thread uses the proxy.
template <class IInfo, class CInfo>
class TConstCaptureObjectMTProxy
    : public virtual TIConstCaptureObjectProxy<
          TIConstCaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>>
{
public:
    using Traits = TCaptureObjectTraits<IInfo>;
    using ValueType = typename Traits::ValueType;
    using IConstObject = TIConstCaptureObject<ValueType, IInfo>;

    TConstCaptureObjectMTProxy(IConstObject* source, System::IThreadInvoker* clientInvoker,
                               System::IThreadInvoker* ownerInvoker)
        : m_client(clientInvoker), m_owner(ownerInvoker), m_source(source)
    {
        m_owner->InvokeSync(Core::MakeCommand([this] { ConnectToSource(); }).release(), true);
        if (m_reportedCaptured.load())
            Core::NotifyWhole(m_beginCaptureEvent);
    }
    TConstCaptureObjectMTProxy(const TConstCaptureObjectMTProxy&) = delete;
    TConstCaptureObjectMTProxy& operator=(const TConstCaptureObjectMTProxy&) = delete;
    ~TConstCaptureObjectMTProxy() override
    {
        m_owner->InvokeSync(Core::MakeCommand([this] { DisconnectFromSource(); }).release(), true);
        m_client.Cancel();
    }

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override { return &m_valueChangedEvent; }

    // TIConstValue: valid until the client's next call on the proxy.
    ValueType GetValue() const override
    {
        auto* self = const_cast<TConstCaptureObjectMTProxy*>(this);
        if (!m_client.HasInvoker())
            self->UpdateValue();
        self->SyncValue();
        return ReadLocalValue();
    }

    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_beginCaptureEvent; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_endCaptureEvent; }
    bool IsCaptured() const override
    {
        if (!m_client.HasInvoker())
            const_cast<TConstCaptureObjectMTProxy*>(this)->RelayCaptureState();
        return m_reportedCaptured.load();
    }

    // TIConstCaptureObject: the copy owns a clone of the source's metadata.
    const IInfo& GetInfo() const override
    {
        if (!m_client.HasInvoker())
            const_cast<TConstCaptureObjectMTProxy*>(this)->SyncDescription();
        return m_info;
    }
    char* GetValueText() const override
    {
        auto* self = const_cast<TConstCaptureObjectMTProxy*>(this);
        if (!m_client.HasInvoker())
            self->UpdateValue();
        self->SyncText();
        return CoreUtilities::DuplicateString(m_text.GetString());
    }

    // IProxyValueUpdate: the lock covers the decision only. Neither the wait for the owner
    // thread nor the listeners run under it: a client thread that serves its own call queue
    // while it waits would otherwise take the queue's lock and the proxy's in both orders.
    void UpdateValue() override
    {
        // Nothing owed, the common case of a read: no lock.
        if (!m_valueNotificationPending.load() && !m_descriptionNotificationPending.load())
            return;
        bool notifyValue = false;
        bool notifyDescription = false;
        {
            Core::CScopedLock guard(m_lock);
            if (!m_updateEnabled.load())
                return;
            notifyValue = m_valueNotificationPending.exchange(false);
            notifyDescription = m_descriptionNotificationPending.exchange(false);
        }
        if (notifyValue)
            m_valueChangedEvent.Notify();
        if (notifyDescription) {
            SyncDescription();
            if (auto* event = GetChangedEventProvider(m_info))
                event->Notify();
        }
    }
    void SetUpdateEnabled(bool enabled) override
    {
        Core::CScopedLock guard(m_lock);
        m_updateEnabled.store(enabled);
    }

protected:
    using Holder = Core::TValue<ValueType, Core::CEventProvider, typename Traits::Equals>;
    using Pending = Detail::TPendingValue<ValueType>;

    // Whether value would change the local copy (a holder without a value takes anything).
    bool DiffersFromLocal(ValueType value) const
    {
        if constexpr (std::is_reference_v<ValueType>)
            return !m_value.IsEqual(&value);
        else if constexpr (std::is_same_v<ValueType, double>)
            return !m_value.HasValue() || !m_value.IsEqual(value);
        else
            return !m_value.IsEqual(value);
    }

    ValueType ReadLocalValue() const
    {
        if constexpr (std::is_reference_v<ValueType>) {
            // Only when the first copy could not be fetched.
            if (!m_value.HasValue())
                return Traits::GetDefault(m_info);
        }
        return m_value.GetValue();
    }

    void SyncValue() { Sync(m_valueDirty, m_valueCopyCommand); }
    void SyncText() { Sync(m_textDirty, m_textCopyCommand); }
    void SyncDescription() { Sync(m_descriptionDirty, m_descriptionCopyCommand); }

    Core::CEventProvider m_valueChangedEvent;
    Core::CEventProvider m_beginCaptureEvent;
    Core::CEventProvider m_endCaptureEvent;
    CProxyClientCalls m_client;
    System::IThreadInvoker* m_owner;
    Holder m_value;
    CInfo m_info;
    // Written by the owner thread's listeners, read by the client.
    std::atomic<bool> m_valueDirty{true};
    std::atomic<bool> m_descriptionDirty{true};
    std::atomic<bool> m_textDirty{true};
    std::atomic<bool> m_valueNotificationPending{false};
    std::atomic<bool> m_descriptionNotificationPending{false};
    std::atomic<bool> m_reportedCaptured{false};
    std::atomic<bool> m_sourceCaptured{false};
    // Set on the owner thread while the proxy writes its own value to the source.
    std::atomic<bool> m_withholdClient{false};
    std::atomic<bool> m_updateEnabled{true};
    Core::CCharString m_text;
    IConstObject* m_source;

private:
    using Self = TConstCaptureObjectMTProxy;

    void Sync(std::atomic<bool>& dirty, Core::ICommand& copy)
    {
        if (!dirty.load())
            return;
        {
            Core::CScopedLock guard(m_lock);
            if (!dirty.load() || !m_updateEnabled.load())
                return;
        }
        // A copy that does not run leaves the flag set: the next read tries again. An owner busy
        // past what the reader may wait answers from the last copy.
        const System::CSyncCallDeadline bounded(System::BoundedWaitNs());
        m_owner->InvokeSync(&copy, false);
    }

    // Owner thread.
    void ConnectToSource()
    {
        m_beginListener = std::make_unique<Core::TCommand<Self>>(this, &Self::OnSourceBeginCapture);
        m_endListener = std::make_unique<Core::TCommand<Self>>(this, &Self::OnSourceEndCapture);
        m_valueListener = std::make_unique<Core::TCommand<Self>>(this, &Self::OnSourceValueChanged);
        m_descriptionListener =
            std::make_unique<Core::TCommand<Self>>(this, &Self::OnSourceDescriptionChanged);
        m_source->GetBeginCaptureEvent()->AddListener(m_beginListener.get());
        m_source->GetEndCaptureEvent()->AddListener(m_endListener.get());
        m_source->GetValueChangedEvent()->AddListener(m_valueListener.get());
        m_source->GetInfo().GetChangedEvent().AddListener(m_descriptionListener.get());
        CopyValueFromSource();
        CopyDescriptionFromSource();
        const bool captured = m_source->IsCaptured();
        m_reportedCaptured.store(captured);
        m_sourceCaptured.store(captured);
    }

    void DisconnectFromSource()
    {
        m_source->GetBeginCaptureEvent()->Disconnect(m_beginListener.get());
        m_source->GetEndCaptureEvent()->Disconnect(m_endListener.get());
        m_source->GetValueChangedEvent()->Disconnect(m_valueListener.get());
        m_source->GetInfo().GetChangedEvent().Disconnect(m_descriptionListener.get());
        m_beginListener.reset();
        m_endListener.reset();
        m_valueListener.reset();
        m_descriptionListener.reset();
    }

    void PostUpdate()
    {
        if (!m_withholdClient.load())
            m_client.Post(&m_updateCommand);
    }

    void OnSourceValueChanged()
    {
        m_textDirty.store(true);
        m_valueNotificationPending.store(true);
        m_valueDirty.store(true);
        PostUpdate();
    }

    void OnSourceDescriptionChanged()
    {
        m_descriptionDirty.store(true);
        m_descriptionNotificationPending.store(true);
        PostUpdate();
    }

    void OnSourceBeginCapture()
    {
        m_sourceCaptured.store(true);
        if (!m_reportedCaptured.load())
            m_client.Post(&m_relayCommand);
    }

    void OnSourceEndCapture()
    {
        m_sourceCaptured.store(false);
        if (m_reportedCaptured.load())
            m_client.Post(&m_relayCommand);
    }

    void CopyValueFromSource()
    {
        m_value.SetValue(m_source->GetValue());
        m_valueDirty.store(false);
    }

    void CopyTextFromSource()
    {
        char* text = m_source->GetValueText();
        if (text)
            m_text.Adopt(text);
        else
            m_text.Clear();
        m_textDirty.store(false);
    }

    void CopyDescriptionFromSource()
    {
        // Silent: the local description's event is the client's, and this is the owner thread.
        Core::CEventProvider* event = GetChangedEventProvider(m_info);
        if (event)
            event->SetEnabled(false);
        const IInfo& source = m_source->GetInfo();
        CopyKeepingMetadata(m_info, source.GetMetadata(), m_metadataSource, [&] { m_info.CopyFrom(source); });
        if (event)
            event->SetEnabled(true);
        m_descriptionDirty.store(false);
    }

    // Client thread.
    void RelayCaptureState()
    {
        const bool captured = m_sourceCaptured.load();
        if (captured == m_reportedCaptured.load())
            return;
        m_reportedCaptured.store(captured);
        if (captured)
            Core::NotifyWhole(m_beginCaptureEvent);
        else
            Core::NotifyWhole(m_endCaptureEvent);
    }

    // Not through the interface: a source's change may post it while a writable proxy's own
    // constructor still runs on another thread.
    void RunPostedUpdate() { Self::UpdateValue(); }

    std::unique_ptr<Core::ICommand> m_valueListener;
    std::unique_ptr<Core::ICommand> m_beginListener;
    std::unique_ptr<Core::ICommand> m_endListener;
    std::unique_ptr<Core::ICommand> m_descriptionListener;
    Core::TCommand<Self> m_updateCommand{this, &Self::RunPostedUpdate};
    Core::TCommand<Self> m_relayCommand{this, &Self::RelayCaptureState};
    Core::TCommand<Self> m_valueCopyCommand{this, &Self::CopyValueFromSource};
    Core::TCommand<Self> m_textCopyCommand{this, &Self::CopyTextFromSource};
    Core::TCommand<Self> m_descriptionCopyCommand{this, &Self::CopyDescriptionFromSource};
    // The source's metadata object that the description's metadata was cloned from (owner thread).
    const Runtime::IClonableNamedObjectsFactory* m_metadataSource = nullptr;
    System::CCriticalSection m_lock;
};

// The writable proxy: writes and gestures run on the owner thread, synchronously, in the
// client's order. A write that could not reach the source (in a skin's turn, an owner busy past
// what is left of it) leaves the proxy as it was and announces nothing.
template <class IInfo, class CInfo>
class TCaptureObjectMTProxy
    : public TConstCaptureObjectMTProxy<IInfo, CInfo>,
      public virtual TICaptureObjectProxy<
          TIConstCaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>,
          TICaptureObject<typename TCaptureObjectTraits<IInfo>::ValueType, IInfo>>
{
    using Base = TConstCaptureObjectMTProxy<IInfo, CInfo>;

public:
    using ValueType = typename Base::ValueType;
    using IObject = TICaptureObject<ValueType, IInfo>;

    TCaptureObjectMTProxy(IObject* source, System::IThreadInvoker* clientInvoker,
                          System::IThreadInvoker* ownerInvoker)
        : Base(source, clientInvoker, ownerInvoker), m_writableSource(source)
    {
    }

    // TIValue: the source's notification of this write reaches the client only through the
    // flags it sets, so the next UpdateValue announces it once more.
    void SetValue(ValueType value) override
    {
        this->SyncValue();
        const bool differs = this->DiffersFromLocal(value);
        m_pendingValue = Base::Pending::Keep(value);
        // A skin's write to an owner busy past its turn is cut with the turn; the plug-in's own
        // (a state load's) waits to its end, never dropped.
        const System::CSyncCallDeadline bounded(System::SkinTurnWaitNs());
        if (!this->m_owner->InvokeSync(&m_pushValueCommand, false))
            return;
        if (differs) {
            this->m_value.SetValue(value);
            this->m_valueChangedEvent.Notify();
        }
    }

    // ICapture
    void BeginCapture() override
    {
        const bool before = this->m_reportedCaptured.exchange(true);
        this->m_owner->InvokeSync(Core::MakeCommand([this] { m_writableSource->BeginCapture(); }).release(),
                                  true);
        if (!before)
            Core::NotifyWhole(this->m_beginCaptureEvent);
    }
    void EndCapture() override
    {
        const bool before = this->m_reportedCaptured.exchange(false);
        this->m_owner->InvokeSync(Core::MakeCommand([this] { m_writableSource->EndCapture(); }).release(),
                                  true);
        if (before)
            Core::NotifyWhole(this->m_endCaptureEvent);
    }

    // TICaptureObject: a value change the text causes comes back like any other change.
    void SetValueText(const char* text) override
    {
        m_pendingText = text;
        const System::CSyncCallDeadline bounded(System::SkinTurnWaitNs());
        this->m_owner->InvokeSync(&m_pushTextCommand, false);
        m_pendingText = nullptr;
    }

private:
    // Owner thread.
    void PushValueToSource()
    {
        this->m_withholdClient.store(true);
        m_writableSource->SetValue(Base::Pending::Get(m_pendingValue));
        this->m_withholdClient.store(false);
        this->m_valueDirty.store(false);
    }

    void PushTextToSource()
    {
        this->m_textDirty.store(true);
        m_writableSource->SetValueText(m_pendingText);
    }

    Core::TCommand<TCaptureObjectMTProxy> m_pushValueCommand{this, &TCaptureObjectMTProxy::PushValueToSource};
    Core::TCommand<TCaptureObjectMTProxy> m_pushTextCommand{this, &TCaptureObjectMTProxy::PushTextToSource};
    IObject* m_writableSource;
    typename Base::Pending::Type m_pendingValue{};
    const char* m_pendingText = nullptr;
};

namespace Objects {

using CConstCaptureParamMTProxy = TConstCaptureObjectMTProxy<IConstParamInfo, CParamInfo>;
using CCaptureParamMTProxy = TCaptureObjectMTProxy<IConstParamInfo, CParamInfo>;
using CConstCaptureStringMTProxy = TConstCaptureObjectMTProxy<IConstStringInfo, CStringInfo>;
using CCaptureStringMTProxy = TCaptureObjectMTProxy<IConstStringInfo, CStringInfo>;
using CConstCaptureCurveMTProxy = TConstCaptureObjectMTProxy<IConstCurveInfo, CCurveInfo>;
using CCaptureCurveMTProxy = TCaptureObjectMTProxy<IConstCurveInfo, CCurveInfo>;
using CConstCaptureSurfaceMTProxy = TConstCaptureObjectMTProxy<IConstSurfaceInfo, CSurfaceInfo>;
using CCaptureSurfaceMTProxy = TCaptureObjectMTProxy<IConstSurfaceInfo, CSurfaceInfo>;
using CConstCaptureCustomPropertyMTProxy =
    TConstCaptureObjectMTProxy<IConstCustomPropertyInfo, CCustomPropertyInfo>;
using CCaptureCustomPropertyMTProxy = TCaptureObjectMTProxy<IConstCustomPropertyInfo, CCustomPropertyInfo>;

} // namespace Objects

} // namespace Orlo::DataModel
