#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/plugin/gui/midi_learners.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/object_info.h"
#include "datamodel/param_capture.h"
#include "gui/light_widgets.h"
#include "gui/target_chains.h"
#include "gui/widget.h"
#include "gui/window_classes.h"

namespace Orlo::System {
class IThreadInvoker;
} // namespace Orlo::System

namespace Orlo::Audio::Plugin {

// The descriptions of a MIDI mapping's columns as the dialogs edit them: a switch, the channel
// (from 1 on outputs), the controller number (default 65) and the response curve (default linear).
namespace SettingColumns {
DataModel::Objects::CParamInfo Switch(const char* name);
DataModel::Objects::CParamInfo Channel(bool output);
DataModel::Objects::CParamInfo Number();
DataModel::Objects::CParamInfo Curve();
} // namespace SettingColumns

// A thread-safe event seen on the GUI thread: a notification on another thread is posted to the
// invoker and delivered there once, however many came meanwhile; on the invoker's thread it is
// delivered at once. Nothing posted runs after the relay is gone. Made and destroyed on the GUI
// thread; the source must outlive it.
class CGUIThreadEventRelay
{
public:
    CGUIThreadEventRelay(Core::IEventProvider* source, System::IThreadInvoker* invoker);
    CGUIThreadEventRelay(const CGUIThreadEventRelay&) = delete;
    CGUIThreadEventRelay& operator=(const CGUIThreadEventRelay&) = delete;
    ~CGUIThreadEventRelay();

    Core::IEventProvider* GetEvent() { return &m_event; }

private:
    struct CShared
    {
        std::atomic<bool> pending{false};
    };
    void OnSource();

    Core::IEventProvider* m_source;
    System::IThreadInvoker* m_invoker;
    Core::CEventProvider m_event;
    std::shared_ptr<CShared> m_shared = std::make_shared<CShared>();
    std::unique_ptr<Core::ICommand> m_listener;
};

// A small modeless window editing one MIDI mapping or trigger in a row of controls under their
// headings, with a "Learn" switch (a continuous learner, off when the window closes). Every
// control is built when the window opens and released when it closes, so reopening rebuilds it.
// Controls follow changes made elsewhere (a learner, a menu, a state load on any thread) through
// the relay. The settings-edited event fires at the start of every edit gesture, before the
// value changes. GUI thread; the setting and the message must outlive the dialog.
class CControlSetupDialogBase : public GUI::CWindow, public GUI::CWidgetEventsTarget
{
public:
    ~CControlSetupDialogBase() override;

    Core::IEventProvider* GetSettingsEditedEvent() { return &m_settingsEdited; }
    const char* GetTitleText() const { return m_title.GetString(); }
    // The headings of the columns as shown ("Enable MIDI", "Channel (0-16)", ...), empty for a
    // column without one.
    const std::vector<std::string>& GetHeadings() const { return m_headings; }
    int GetControlCount() const { return int(m_controls.size()); }
    Core::IEnable& GetLearner() { return *m_learner; }

    // ICreatableWindow
    bool Create(Win32::HWND owner) override { return CreateToolFrameWindow(owner); }
    GUI::IWidgetEventsTarget* GetEventsTarget() override { return this; }
    // IWidgetEventsTarget
    bool OnOpen(const GUI::IWindowCreateEvent& event) override;
    void OnClose(const GUI::IEvent& event) override;

protected:
    using CParamObject = DataModel::Objects::ICaptureParam;
    enum class EControl
    {
        kCheckBox,
        kEditBox,
        kLearnButton,
        kCurveList,
        kValueBox,
    };
    struct CColumn
    {
        const char* heading;
        const char* detail;
        EControl kind;
        CParamObject* object; // null: an empty column
    };

    CControlSetupDialogBase(const char* title, std::unique_ptr<Core::IEnable> learner,
                            Core::IEventProvider* changed, System::IThreadInvoker* invoker);
    // A model object over the setting, owned by the dialog.
    CParamObject* Keep(CParamObject* object);
    Core::IEventProvider* GetChangedEvent() { return m_relay.GetEvent(); }
    // "Enable MIDI", "Channel", "CC" and "Learn" over a mapping or a trigger.
    template <class Setting> void AddLearnColumns(Setting& setting, bool output);

    std::vector<CColumn> m_columns;
    bool m_outputCurves = false;

private:
    struct CLayout;
    void BuildControl(GUI::IWidget& content, const CColumn& column);
    void Release();
    void DeleteRetired();
    void OnBeginEdit() { m_settingsEdited.Notify(); }

    Core::CCharString m_title;
    std::unique_ptr<Core::IEnable> m_learner;
    CGUIThreadEventRelay m_relay;
    std::vector<std::unique_ptr<CParamObject>> m_objects;
    std::vector<std::unique_ptr<GUI::LightWidgets::CTextLightWidget>> m_texts;
    std::vector<std::unique_ptr<GUI::CWidget>> m_controls;
    std::vector<std::unique_ptr<GUI::CWidget>> m_retired;
    std::vector<std::string> m_headings;
    std::vector<Core::IConstCapture*> m_listened;
    Core::CEventProvider m_settingsEdited;
    Core::TCommand<CControlSetupDialogBase> m_beginEdit{this, &CControlSetupDialogBase::OnBeginEdit};
    std::unique_ptr<CLayout> m_layout;
};

// The MIDI and automation mapping of one parameter: "Enable Autom." (outputs), "Enable MIDI",
// "Channel", "CC", "Learn", "Control Response", "Control Min" and "Control Max".
class CGUIControlSetupDialog final : public CControlSetupDialogBase
{
public:
    CGUIControlSetupDialog(IMIDICCSetting& setting, IConstMIDICCMessage& message,
                           const DataModel::Objects::IConstParamInfo& parameter, bool output,
                           System::IThreadInvoker* invoker);
    ~CGUIControlSetupDialog() override;
};

// The MIDI trigger of a plug-in action: "Enable MIDI", "Channel", "CC" and "Learn".
class CGUIActionTriggerSetupDialog final : public CControlSetupDialogBase
{
public:
    CGUIActionTriggerSetupDialog(IMIDIActionTriggerSetting& trigger, IConstMIDICCMessage& message,
                                 const char* name, System::IThreadInvoker* invoker);
    ~CGUIActionTriggerSetupDialog() override;
};

} // namespace Orlo::Audio::Plugin
