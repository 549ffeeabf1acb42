/*
 * Keeps two listeners attached to whichever action is bound, on its enable event and its info's
 * changed event, and reports through the control's own events.
 */
#include "datamodel/action_control.h"

namespace Orlo::DataModel::Controls {

CActionControl::CActionControl(Objects::IConstAction* action)
{
    SetAction(action);
}

CActionControl::~CActionControl()
{
    // The listeners are members, so the action's events must let go of them before they are
    // destroyed.
    SetAction(nullptr);
}

void CActionControl::SetAction(Objects::IConstAction* action)
{
    // Read before m_action changes, since IsEnabled asks the bound action.
    const bool wasEnabled = IsEnabled();
    if (m_action) {
        if (Core::IEventProvider* event = m_action->GetEnableChangedEvent())
            event->Disconnect(&m_enableListener);
        if (const Objects::IConstActionInfo* info = m_action->GetInfo())
            info->GetChangedEvent().Disconnect(&m_descriptionListener);
    }
    m_action = action;
    if (!action)
        return;
    if (Core::IEventProvider* event = action->GetEnableChangedEvent())
        event->AddListener(&m_enableListener);
    if (const Objects::IConstActionInfo* info = action->GetInfo())
        info->GetChangedEvent().AddListener(&m_descriptionListener);
    m_actionChanged.Notify();
    if (IsEnabled() != wasEnabled)
        m_enableChanged.Notify();
    m_descriptionChanged.Notify();
}

} // namespace Orlo::DataModel::Controls
