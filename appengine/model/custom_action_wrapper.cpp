#include "appengine/model/custom_action_wrapper.h"

#include "appengine/model/skin_model_factory.h"

namespace Orlo::AppEngine {

CCustomActionWrapper::CCustomActionWrapper(ICustomAction* action)
    : m_action(action), m_endListener(this, &CCustomActionWrapper::OnEnd), m_endEvent(action->GetEndEvent())
{
    if (m_endEvent)
        m_endEvent->Connect(&m_endListener);
}

CCustomActionWrapper::~CCustomActionWrapper()
{
    *m_alive = false;
    if (m_endEvent)
        m_endEvent->Disconnect(&m_endListener);
    // A run still on the stack holds the action; cut it from the model before the model goes.
    if (m_executing > 0 && m_connected)
        m_action->Disconnect();
}

void CCustomActionWrapper::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_enableChangedEvent.Notify();
}

void CCustomActionWrapper::NotifyIfChanged(bool wasExecuting)
{
    if (wasExecuting != IsExecuting())
        m_executingChangedEvent.Notify();
}

void CCustomActionWrapper::Execute()
{
    if (!m_enabled || !m_connected)
        return;
    const std::shared_ptr<ICustomAction> running = m_action;
    const std::shared_ptr<const bool> alive = m_alive;
    bool was = IsExecuting();
    ++m_executing;
    if (m_endEvent)
        ++m_pendingEnds;
    NotifyIfChanged(was);
    if (!*alive)
        return; // a listener of the executing state deleted it
    running->Execute();
    if (!*alive)
        return; // deleted during the run; the action goes with running
    was = IsExecuting();
    --m_executing;
    NotifyIfChanged(was);
}

void CCustomActionWrapper::OnEnd()
{
    if (m_pendingEnds == 0)
        return;
    const bool was = IsExecuting();
    --m_pendingEnds;
    NotifyIfChanged(was);
}

void CCustomActionWrapper::Disconnect()
{
    if (!m_connected)
        return;
    m_connected = false;
    m_action->Disconnect();
    const bool was = IsExecuting();
    m_pendingEnds = 0;
    NotifyIfChanged(was);
}

bool CCustomActionConnect::Execute()
{
    CLinkAppModel model(m_factory);
    void* previous = m_action.ExchangeContext(m_factory.GetMessageLog());
    const bool connected = m_action.Connect(model);
    m_action.ExchangeContext(previous);
    return connected;
}

} // namespace Orlo::AppEngine
