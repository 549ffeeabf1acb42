#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "core/value_holders.h"
#include "datamodel/actions.h"

namespace Orlo::DataModel::Controls {

// Binds a button to an action: follows the action's enabled state and description and gives the
// button an edit gesture of its own (not forwarded to the action). It never runs the action: the
// button takes GetAction and executes it. The action is borrowed and must outlive the control or
// be disconnected first. GUI thread.
class CActionControl final : public Core::CCapture,
                             public virtual Core::TIConnect<Objects::IConstAction>,
                             public virtual Core::IConstEnable,
                             public virtual Core::IDisconnect
{
public:
    explicit CActionControl(Objects::IConstAction* action = nullptr);
    CActionControl(const CActionControl&) = delete;
    CActionControl& operator=(const CActionControl&) = delete;
    ~CActionControl() override;

    // Binding another action notifies the action and description events, and the enable event
    // when the state changed; unbinding notifies nothing.
    void SetAction(Objects::IConstAction* action);
    Objects::IConstAction* GetAction() const { return m_action; }
    // Also fires when the bound action's description (its name) changes.
    Core::IEventProvider& GetDescriptionChangedEvent() { return m_descriptionChanged; }
    Core::IEventProvider& GetActionChangedEvent() { return m_actionChanged; }

    // IConstEnable: false while unbound.
    bool IsEnabled() const override { return m_action && m_action->IsEnabled(); }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChanged; }

    // TIConnect / IDisconnect
    bool Connect(Objects::IConstAction& action) override
    {
        SetAction(&action);
        return true;
    }
    void Disconnect() override { SetAction(nullptr); }

private:
    void OnEnableChanged() { m_enableChanged.Notify(); }
    void OnDescriptionChanged() { m_descriptionChanged.Notify(); }

    Core::TCommand<CActionControl> m_enableListener{this, &CActionControl::OnEnableChanged};
    Core::TCommand<CActionControl> m_descriptionListener{this, &CActionControl::OnDescriptionChanged};
    Objects::IConstAction* m_action = nullptr;
    Core::CEventProvider m_actionChanged;
    Core::CEventProvider m_enableChanged;
    Core::CEventProvider m_descriptionChanged;
};

} // namespace Orlo::DataModel::Controls
