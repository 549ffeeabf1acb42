#pragma once

#include <functional>
#include <utility>

#include "core/call_guard.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/actions.h"

namespace Orlo::DataModel::Objects {

// A member function of an object as a model action, with the object's enabled state when it has
// one. Execute runs the member whatever the enabled state (enabling is for the widgets and
// triggers that use the action). The object is borrowed and must outlive the wrapper. One
// thread: the object's.
template <class T> class TActionWrapper final : public virtual IAction
{
public:
    using Action = void (T::*)();
    using EnabledGetter = std::function<bool(T&)>;
    using EnabledSetter = std::function<void(T&, bool)>;
    using EnableEventGetter = std::function<Core::IEventProvider*(T&)>;

    // The enabled getter, its change event and setter may each be empty.
    TActionWrapper(T* object, Action action, EnabledGetter getEnabled = {}, EnableEventGetter getEnableEvent = {},
                   EnabledSetter setEnabled = {})
        : m_command(object, action), m_object(object), m_getEnabled(std::move(getEnabled)),
          m_setEnabled(std::move(setEnabled)), m_getEnableEvent(std::move(getEnableEvent)),
          m_relay(this, &TActionWrapper::RelayEnableChange)
    {
        if (Core::IEventProvider* event = GetObjectEnableEvent())
            event->Connect(&m_relay);
    }
    TActionWrapper(const TActionWrapper&) = delete;
    TActionWrapper& operator=(const TActionWrapper&) = delete;
    ~TActionWrapper() override
    {
        if (Core::IEventProvider* event = GetObjectEnableEvent())
            event->Disconnect(&m_relay);
    }

    CActionInfo& GetEditableInfo() { return m_info; }

    // IConstEnable
    bool IsEnabled() const override
    {
        if (m_getEnabled && m_object)
            m_enabled = m_getEnabled(*m_object);
        return m_enabled;
    }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    // IEnable: compared with the state remembered at the last IsEnabled (true before the first),
    // so the object is not asked here; listeners of its relayed event read it afresh.
    void SetEnabled(bool enabled) override
    {
        if (enabled == m_enabled)
            return;
        m_enabled = enabled;
        if (m_setEnabled && m_object)
            m_setEnabled(*m_object, enabled);
        // With a setter and the object's own event, that event (relayed) reports the change.
        if (!m_setEnabled || !m_getEnableEvent)
            m_enableChangedEvent.Notify();
    }
    // ICommand: the executing-changed event fires at the start and end of the outermost run. A
    // run that deleted the wrapper (with its object) touches nothing of it afterwards.
    void Execute() override
    {
        const Core::CCallGuard::CCall call(m_guard);
        if (m_executing++ == 0)
            m_executingChangedEvent.Notify();
        if (!call.IsAlive())
            return;
        m_command.Execute();
        if (!call.IsAlive())
            return;
        if (--m_executing == 0)
            m_executingChangedEvent.Notify();
    }
    // IConstAction
    bool IsExecuting() const override { return m_executing != 0; }
    Core::IEventProvider* GetExecutingChangedEvent() override { return &m_executingChangedEvent; }
    const IConstActionInfo* GetInfo() const override { return &m_info; }

private:
    Core::IEventProvider* GetObjectEnableEvent() const
    {
        return m_getEnableEvent && m_object ? m_getEnableEvent(*m_object) : nullptr;
    }
    void RelayEnableChange() { m_enableChangedEvent.Notify(); }

    CActionInfo m_info;
    Core::TCommand<T> m_command;
    T* m_object;
    EnabledGetter m_getEnabled;
    EnabledSetter m_setEnabled;
    EnableEventGetter m_getEnableEvent;
    Core::CEventProvider m_enableChangedEvent;
    Core::CEventProvider m_executingChangedEvent;
    Core::TCommand<TActionWrapper> m_relay;
    mutable bool m_enabled = true;
    int m_executing = 0;
    Core::CCallGuard m_guard;
};

} // namespace Orlo::DataModel::Objects
