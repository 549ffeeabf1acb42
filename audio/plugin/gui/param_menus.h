#pragma once

#include <functional>
#include <memory>

#include "audio/plugin/gui/midi_learners.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/value_holders.h"

namespace Orlo::DataModel::Objects {
class IConstParamInfo;
} // namespace Orlo::DataModel::Objects

namespace Orlo::Audio::Plugin {

class CAudioPluginSkinGUI;
class CControlSetupDialogBase;

// The last control change as the GUI thread sees it (a timer proxy on the skin host's timers),
// made for one command and gone with it, so it never outlives the learners that watch it.
class CEditorMIDIMessage
{
public:
    // Null when the plug-in has no MIDI controller or the host no timers.
    static std::unique_ptr<CEditorMIDIMessage> Create(CAudioPluginSkinGUI& gui);
    CEditorMIDIMessage(IConstMIDICCMessage& source, System::ITimerProvider& timers)
        : m_proxy(&source, &timers)
    {
    }
    IConstMIDICCMessage& Get() { return m_proxy; }

private:
    CConstMIDICCMessageTimerProxy m_proxy;
};

// The skin data's capture of the skin the editor shows, as one capture for a menu or a dialog:
// a gesture already open stays the one gesture, and the end closes only a gesture begun here
// while the same skin is still loaded (the skin may be reloaded meanwhile).
class CEditorSkinCapture final : public Core::ICapture
{
public:
    explicit CEditorSkinCapture(CAudioPluginSkinGUI& gui) : m_gui(gui) {}
    ~CEditorSkinCapture() override { EndCapture(); }
    CEditorSkinCapture(const CEditorSkinCapture&) = delete;
    CEditorSkinCapture& operator=(const CEditorSkinCapture&) = delete;

    // ICapture: the events are this object's own and never fire.
    void BeginCapture() override;
    void EndCapture() override;
    bool IsCaptured() const override;
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_none; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_none; }

private:
    CAudioPluginSkinGUI& m_gui;
    Core::ICapture* m_begun = nullptr;
    Core::CEventProvider m_none;
};

// Listens to a value's or a setting's change event on any thread and has the editor's skin
// refresh its model (the GUI's preset-loaded command, which only marks a refresh for its tick).
class CSkinRefreshListener
{
public:
    CSkinRefreshListener(CAudioPluginSkinGUI& gui, Core::IEventProvider* first, Core::IEventProvider* second);
    CSkinRefreshListener(const CSkinRefreshListener&) = delete;
    CSkinRefreshListener& operator=(const CSkinRefreshListener&) = delete;
    ~CSkinRefreshListener();

private:
    std::unique_ptr<Core::ICommand> m_command;
    Core::IEventProvider* m_first;
    Core::IEventProvider* m_second;
};

// The context menu of a parameter's MIDI mapping: "MIDI Learn Once", "MIDI Learn", "MIDI
// Unlearn", the automation switch (greyed for inputs, which only show it), the parameter's
// control settings and the settings of all controls. Learning switches the use-global value off
// and MIDI on; picking the ticked learn item again stops learning. Owns its learner, which goes
// before the message and the setting. GUI thread.
class CMIDIAutomSetupMenuCommand final : public Core::ICommand
{
public:
    struct CSetup
    {
        IMIDICCSetting* setting = nullptr;
        const DataModel::Objects::IConstParamInfo* parameter = nullptr;
        Core::TIValue<bool>* useGlobal = nullptr; // may be null
        bool output = false;
        bool automationItem = true;
        bool refreshSkin = true;
        std::function<void()> allControls; // may be empty
    };
    // The message and the setting must outlive the command.
    CMIDIAutomSetupMenuCommand(CAudioPluginSkinGUI& gui, std::unique_ptr<CEditorMIDIMessage> message,
                               CSetup setup);
    ~CMIDIAutomSetupMenuCommand() override;

    void Execute() override;
    // The learner now, or null.
    CMIDILearner* GetLearner() { return m_learner.get(); }
    IConstMIDICCMessage& GetMessage() { return m_message->Get(); }
    // The control setup dialog once a settings choice made it, else null.
    CControlSetupDialogBase* GetDialog() { return m_dialog.get(); }

private:
    void Learn(bool once);
    void TurnUseGlobalOff();
    void ShowControlSetupDialog();

    CAudioPluginSkinGUI& m_gui;
    CEditorSkinCapture m_capture{m_gui};
    std::unique_ptr<CEditorMIDIMessage> m_message;
    CSetup m_setup;
    std::unique_ptr<CMIDILearner> m_learner;
    std::unique_ptr<CSkinRefreshListener> m_listener;
    std::unique_ptr<CControlSetupDialogBase> m_dialog;
    std::unique_ptr<Core::ICommand> m_edited;
    std::unique_ptr<Core::ICommand> m_closeDialog;
};

// The context menu of a preset or bank trigger: learn once, learn, unlearn and its settings.
class CMIDITriggerSetupMenuCommand final : public Core::ICommand
{
public:
    // The trigger must outlive the command.
    CMIDITriggerSetupMenuCommand(CAudioPluginSkinGUI& gui, std::unique_ptr<CEditorMIDIMessage> message,
                                 IMIDIActionTriggerSetting& trigger, const char* name, bool refreshSkin);
    ~CMIDITriggerSetupMenuCommand() override;

    void Execute() override;
    CMIDITriggerLearner* GetLearner() { return m_learner.get(); }
    IConstMIDICCMessage& GetMessage() { return m_message->Get(); }
    CControlSetupDialogBase* GetDialog() { return m_dialog.get(); }

private:
    void ShowControlSetupDialog();

    CAudioPluginSkinGUI& m_gui;
    CEditorSkinCapture m_capture{m_gui};
    std::unique_ptr<CEditorMIDIMessage> m_message;
    IMIDIActionTriggerSetting& m_trigger;
    Core::CCharString m_name;
    std::unique_ptr<CMIDITriggerLearner> m_learner;
    std::unique_ptr<CSkinRefreshListener> m_listener;
    std::unique_ptr<CControlSetupDialogBase> m_dialog;
    std::unique_ptr<Core::ICommand> m_closeDialog;
};

// Opens the setup dialog of a preset or bank trigger directly, centred over the editor (the
// "... MIDI Settings..." actions). Without a message one is made at the first opening. The
// trigger must outlive the command.
class CMIDITriggerSetupDialogCommand final : public Core::ICommand
{
public:
    CMIDITriggerSetupDialogCommand(CAudioPluginSkinGUI& gui, std::unique_ptr<CEditorMIDIMessage> message,
                                   IMIDIActionTriggerSetting& trigger, const char* name);
    ~CMIDITriggerSetupDialogCommand() override;

    void Execute() override;
    CControlSetupDialogBase* GetDialog() { return m_dialog.get(); }

private:
    CAudioPluginSkinGUI& m_gui;
    CEditorSkinCapture m_capture{m_gui};
    std::unique_ptr<CEditorMIDIMessage> m_message;
    IMIDIActionTriggerSetting& m_trigger;
    Core::CCharString m_name;
    std::unique_ptr<CSkinRefreshListener> m_listener;
    std::unique_ptr<CControlSetupDialogBase> m_dialog;
    std::unique_ptr<Core::ICommand> m_closeDialog;
};

// The dialog command of trigger 0 next preset, 1 previous preset, 2 next bank, 3 previous bank;
// null without a MIDI controller. Owned by the caller.
Core::ICommand* MakeTriggerSettingsCommand(CAudioPluginSkinGUI& gui, int trigger);

// The command behind a skin's "Show_..._ControlSetup" identifier ("Show_dsp.input<i>_...",
// "Show_dsp.output<i>_...", "Show_NextPreset_...", "Show_PreviousPreset_...", the transport's
// "Show_TapTempo_...", "Show_dsp.transport.Rewind_...", "Show_dsp.transport.playing_...",
// "Show_dsp.transport.recording_...", "Show_AllControls_Setup"); null for another identifier,
// without a MIDI controller or for a transport control the host does not map. Owned by the caller.
Core::ICommand* MakeControlSetupCommand(CAudioPluginSkinGUI& gui, const char* identifier);

} // namespace Orlo::Audio::Plugin
