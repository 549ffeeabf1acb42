#pragma once

#include "audio/plugin/midi_controller.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/value_holders.h"

namespace Orlo::Audio::Plugin {

// Ties a mapping to the next control change: while switched on (its enabled state), every
// change of the watched message writes type "CC", the message's number and channel into the
// setting; a once-learner then switches itself off. A repeated message teaches nothing, and the
// message received before it was switched on is not copied. The owner (a context menu's
// command, a setup dialog) owns it; the message and the setting must outlive it. GUI thread:
// the message is the GUI's timer proxy of the last control change.
template <class Setting> class TMIDILearner : public virtual Core::IEnable
{
public:
    TMIDILearner(IConstMIDICCMessage* message, Setting* setting, bool once)
        : m_once(once), m_message(message), m_setting(setting)
    {
        m_message->GetChangedEvent()->Connect(&m_messageCommand);
    }
    TMIDILearner(const TMIDILearner&) = delete;
    TMIDILearner& operator=(const TMIDILearner&) = delete;
    ~TMIDILearner() override { m_message->GetChangedEvent()->Disconnect(&m_messageCommand); }

    bool IsOnce() const { return m_once; }

    // IConstEnable / IEnable: the learning switch; notifies only a change.
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    void SetEnabled(bool enabled) override
    {
        if (enabled == m_enabled)
            return;
        m_enabled = enabled;
        m_enableChangedEvent.Notify();
    }

    void OnMessageChanged()
    {
        if (!m_enabled)
            return;
        m_setting->SetType(kMIDISettingTypeCC);
        m_setting->SetNumber(m_message->GetController());
        m_setting->SetChannel(m_message->GetChannel());
        if (m_once)
            SetEnabled(false);
    }

private:
    bool m_once;
    IConstMIDICCMessage* m_message;
    Setting* m_setting;
    Core::TCommand<TMIDILearner> m_messageCommand{this, &TMIDILearner::OnMessageChanged};
    bool m_enabled = false;
    Core::CEventProvider m_enableChangedEvent;
};

// Learns a parameter's mapping.
class CMIDILearner final : public TMIDILearner<IMIDICCSetting>
{
public:
    using TMIDILearner::TMIDILearner;
};

// Learns the trigger of a plug-in action; its MIDI switch is left alone.
class CMIDITriggerLearner final : public TMIDILearner<IMIDIActionTriggerSetting>
{
public:
    using TMIDILearner::TMIDILearner;
};

} // namespace Orlo::Audio::Plugin
