#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/skin_model.h"
#include "audio/plugin/gui/midi_learners.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/object_info.h"
#include "datamodel/param_capture.h"
#include "gui/cursors.h"
#include "gui/light_widget_adapter.h"
#include "gui/light_widgets.h"
#include "gui/target_chains.h"
#include "gui/widget.h"
#include "gui/window_classes.h"

namespace Orlo::System {
class IThreadInvoker;
class ITimerProvider;
} // namespace Orlo::System

namespace Orlo::DataModel::GUIWidgets {
class CGUIParamTextControl;
} // namespace Orlo::DataModel::GUIWidgets

namespace Orlo::Graphics {
class IFont;
} // namespace Orlo::Graphics

namespace Orlo::Layout {
class IGroupLayoutCell;
} // namespace Orlo::Layout

namespace Orlo::Audio::Plugin {

// The descriptions of a MIDI mapping's columns as the dialogs edit them: a switch, the channel
// (from 1 on outputs), the controller number (default 65) and the response curve (default linear).
namespace SettingColumns {
DataModel::Objects::CParamInfo Switch(const char* name);
DataModel::Objects::CParamInfo Channel(bool output);
DataModel::Objects::CParamInfo Number();
DataModel::Objects::CParamInfo Curve();
// The text of a range end (a copy of the parameter's description): its value text and unit
// ("20.0 ms", "400 Hz", "2.20 kHz"), right-aligned, 70 pixels wide and as high as its text, dragged up and
// down over 100 pixels under the cursor given (borrowed).
std::unique_ptr<DataModel::GUIWidgets::CGUIParamTextControl>
RangeText(DataModel::Objects::ICaptureParam* object, const Graphics::IFont& font,
          System::ITimerProvider* timers, const GUI::ICursor* cursor);
} // namespace SettingColumns

// A mapping's range as the controls show it: an end left at NaN stands for the parameter's own
// end, which is what shows.
class CSettingRange
{
public:
    CSettingRange(IMIDICCSetting& setting, const DataModel::Objects::IConstParamInfo& parameter)
        : m_setting(setting), m_low(parameter.GetMin()), m_high(parameter.GetMax())
    {
    }
    double GetMin() const;
    void SetMin(double value) { m_setting.SetMin(value); }
    double GetMax() const;
    void SetMax(double value) { m_setting.SetMax(value); }

private:
    IMIDICCSetting& m_setting;
    double m_low;
    double m_high;
};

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
// headings, with a "Learn" switch (a continuous learner, off when the window closes). The
// dialog's model objects live in its own skin model under their names ("midiEnabled",
// "channel", "number", "learn", ...); every control is built when the window opens and released
// when it closes, so reopening rebuilds it. Controls follow changes made elsewhere (a learner, a
// menu, a state load on any thread) through the relay. Each edit gesture of a control is a
// gesture of the opener's capture, and the settings-edited event fires at its start, before the
// value changes. GUI thread; the setting, the message and the capture must outlive the dialog.
class CControlSetupDialogBase : public GUI::CWindow, public GUI::CWidgetEventsTarget
{
public:
    ~CControlSetupDialogBase() override;

    Core::IEventProvider* GetSettingsEditedEvent() { return &m_settingsEdited; }
    const char* GetTitleText() const { return m_title.GetString(); }
    // The headings of the columns as shown ("Enable MIDI", "Channel (0-16)", ...), empty for a
    // column without one.
    const std::vector<std::string>& GetHeadings() const { return m_headings; }
    // The controls of the open window, native and windowless.
    int GetControlCount() const { return int(m_controls.size() + m_valueControls.size()); }
    Core::IEnable& GetLearner() { return *m_learner; }
    AppEngine::CSkinModel& GetModel() { return m_model; }
    // The native control bound to a model object of the open window, or null.
    GUI::CWidget* FindControl(const char* id) const;
    // The range text bound to "min" or "max" of the open window, or null.
    DataModel::GUIWidgets::CGUIParamTextControl* FindValueControl(const char* id) const;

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
        kValueText,
        kNone,
    };
    struct CColumn
    {
        const char* heading;
        const char* detail;
        bool boldDetail;
        EControl kind;
        const char* id; // the model object's name; null for an empty column
    };

    // Changes of the setting reach the controls on the thread of the dialog's window.
    CControlSetupDialogBase(const char* title, std::unique_ptr<Core::IEnable> learner,
                            Core::IEventProvider* changed, Core::ICapture* capture);
    // Registers a model object over the setting under its name; the model owns it.
    void Keep(const char* id, CParamObject* object);
    Core::IEventProvider* GetChangedEvent() { return m_relay.GetEvent(); }
    // "Enable MIDI", "Channel", "CC" and "Learn" over a mapping or a trigger.
    template <class Setting> void AddLearnColumns(Setting& setting, bool output);

    std::vector<CColumn> m_columns;
    bool m_outputCurves = false;
    // Empty cells closing the controls' row.
    int m_trailingCells = 0;

private:
    struct CLayout;
    void BuildHeading(const CColumn& column);
    void BuildControl(const CColumn& column);
    // An object Keep registered, or null.
    CParamObject* FindParam(const char* id) const;
    void AddLabel(Layout::IGroupLayoutCell& cell, const char* text, const Graphics::IFont& font);
    void Release();
    void DeleteRetired();
    void OnBeginEdit();
    void OnEndEdit();

    Core::CCharString m_title;
    Core::ICapture* m_capture;
    std::unique_ptr<Core::IEnable> m_learner;
    CGUIThreadEventRelay m_relay;
    AppEngine::CSkinModel m_model;
    // What Keep registered, by name: the model owns them until the dialog goes, and no collection
    // of this model removes any.
    std::vector<std::pair<std::string, CParamObject*>> m_params;
    std::vector<std::unique_ptr<GUI::LightWidgets::CTextLightWidget>> m_labels;
    std::vector<std::unique_ptr<DataModel::GUIWidgets::CGUIParamTextControl>> m_valueControls;
    std::vector<std::pair<std::string, GUI::CWidget*>> m_controlIds;
    std::unique_ptr<GUI::CLightWidgetAdapter> m_content;
    std::vector<std::unique_ptr<GUI::CWidget>> m_controls;
    std::vector<std::unique_ptr<GUI::CWidget>> m_retired;
    std::vector<std::string> m_headings;
    std::vector<Core::IConstCapture*> m_listened;
    Core::CEventProvider m_settingsEdited;
    Core::TCommand<CControlSetupDialogBase> m_beginEdit{this, &CControlSetupDialogBase::OnBeginEdit};
    Core::TCommand<CControlSetupDialogBase> m_endEdit{this, &CControlSetupDialogBase::OnEndEdit};
    std::unique_ptr<GUI::CCursor> m_dragCursor;
    std::unique_ptr<CLayout> m_layout;
};

// The MIDI and automation mapping of one parameter: "Enable Autom." (outputs), "Enable MIDI",
// "Channel", "CC", "Learn", "Control Response", "Control Min" and "Control Max".
class CGUIControlSetupDialog final : public CControlSetupDialogBase
{
    CSettingRange m_range;

public:
    // capture: the opener's (may be null).
    CGUIControlSetupDialog(IMIDICCSetting& setting, IConstMIDICCMessage& message,
                           const DataModel::Objects::IConstParamInfo& parameter, Core::ICapture* capture,
                           bool output);
    ~CGUIControlSetupDialog() override;
};

// The MIDI trigger of a plug-in action: "Enable MIDI", "Channel", "CC" and "Learn".
class CGUIActionTriggerSetupDialog final : public CControlSetupDialogBase
{
public:
    CGUIActionTriggerSetupDialog(IMIDIActionTriggerSetting& trigger, IConstMIDICCMessage& message,
                                 const char* name, Core::ICapture* capture);
    ~CGUIActionTriggerSetupDialog() override;
};

} // namespace Orlo::Audio::Plugin
