/*
 * Turns the identifiers of a skin's MIDI setup actions into commands and runs the popup menus and
 * dialogs those commands open. MakeControlSetupCommand parses an identifier, looks up the trigger,
 * transport control or parameter it names and hands the new command its own proxy of the last
 * control change. Executing a menu command opens one undo gesture, shows the menu and turns the
 * choice into a learner, a changed setting or a setup dialog. The close watcher refers to the
 * dialog, and the dialog and the learner refer to the message, so the destructors release them in
 * that order, the message last.
 */
#include "audio/plugin/gui/param_menus.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "audio/plugin/gui/control_setup_dialogs.h"
#include "audio/plugin/gui/gui_makers.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/gui/presets_menu.h"
#include "core/thread_invoker.h"
#include "datamodel/object_info.h"
#include "datamodel/value_to_text.h"
#include "gui/gui_utilities.h"
#include "gui/menus.h"
#include "gui/window_layer.h"
#include "win32/window.h"

namespace Orlo::Audio::Plugin {

namespace {

// Menu positions, counted from 0 with the separator included. The separator sits at 3, so in a
// menu without the automation item the settings are at 4 and all controls at 5, as numbered here.
// A menu with that item has everything after the separator one place later, which its Execute
// takes back.
enum EChoice
{
    kLearnOnce = 0,
    kLearn = 1,
    kUnlearn = 2,
    kAutomation = 3,
    kSettings = 4,
    kAllControls = 5,
};

// Learn once, learn and unlearn with their check marks; the separator after them.
template <class Learner> void AddLearnItems(GUI::IMenu& menu, const Learner* learner)
{
    // The order of these four calls fixes the positions that EChoice names; an item added between
    // them would shift the choices of both menus that use this function.
    menu.AddTextItem("MIDI Learn Once", nullptr);
    menu.AddTextItem("MIDI Learn", nullptr);
    menu.AddTextItem("MIDI Unlearn", nullptr);
    menu.AddSeparator();
    // A once-learner that has learned switches itself off but still exists, so its presence alone
    // is not enough for a check mark.
    const bool on = learner && learner->IsEnabled();
    menu.SetItemChecked(kLearnOnce, on && learner->IsOnce());
    menu.SetItemChecked(kLearn, on && !learner->IsOnce());
}

// Replaces the learner for a learn choice; false when the choice only switched learning off
// (the same kind of learning was on).
template <class Learner, class Setting>
bool StartLearning(std::unique_ptr<Learner>& learner, IConstMIDICCMessage& message, Setting& setting,
                   bool once)
{
    // Read before the reset below destroys the old learner. With "MIDI Learn" ticked, picking it
    // again gives true and just stops learning; picking "MIDI Learn Once" gives false and replaces
    // the learner.
    const bool wasSame = learner && learner->IsEnabled() && learner->IsOnce() == once;
    // The old learner disconnects from the message as it is destroyed, so two learners never write
    // to the same setting through this pointer.
    learner.reset();
    if (wasSame)
        return false;
    // The learner connects to the message at construction but ignores changes until it is enabled
    // on the next line.
    learner = std::make_unique<Learner>(&message, &setting, once);
    learner->SetEnabled(true);
    return true;
}

// "dsp.input12" after "Show_": the index, or -1.
int ParseIndex(const std::string& text, const char* prefix)
{
    // At least one and at most nine digits may follow the prefix, so the largest index is
    // 999999999 and the sum below cannot overflow a 32-bit int. A text shorter than the prefix
    // fails the comparison.
    const std::size_t length = std::strlen(prefix);
    if (text.compare(0, length, prefix) != 0 || text.size() == length || text.size() > length + 9)
        return -1;
    int index = 0;
    for (std::size_t i = length; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        // For "dsp.input12" the index goes 0, 1, then 1 * 10 + 2 = 12.
        index = index * 10 + (text[i] - '0');
    }
    return index;
}

// The description the transport's play or record switch is mapped against, made once.
const DataModel::Objects::IConstParamInfo* TransportSwitchInfo(bool recording)
{
    // Static, so the pointer handed out stays valid after the call, as the setup dialog made much
    // later from it needs.
    static const DataModel::Objects::CParamInfo infos[] = {
        DataModel::Objects::CParamInfo(DataModel::Objects::kParamTypeBoolean, 0, 1, 0, "Play", nullptr,
                                       nullptr, new DataModel::Objects::CEnumToText("Off;On", 0, false)),
        DataModel::Objects::CParamInfo(DataModel::Objects::kParamTypeBoolean, 0, 1, 0, "Recording", nullptr,
                                       nullptr, new DataModel::Objects::CEnumToText("Off;On", 0, false))};
    return &infos[recording ? 1 : 0];
}

// The setup menu of one of the transport's controls, or null (another name, none mapped).
Core::ICommand* MakeTransportSetupCommand(CAudioPluginSkinGUI& gui, const std::string& name,
                                          std::unique_ptr<CEditorMIDIMessage>& message)
{
    // The message is taken by reference and moved from only when a command is made. On null the
    // caller still holds it and can go on to try the parameters.
    ITransportControl* transport = gui.GetConnections().GetTransport();
    if (!transport)
        return nullptr;
    if (name == "TapTempo" || name == "dsp.transport.Rewind") {
        const bool tap = name == "TapTempo";
        IMIDIActionTriggerSetting* trigger =
            tap ? transport->GetTapTempoTrigger() : transport->GetRewindTrigger();
        if (!trigger)
            return nullptr;
        return new CMIDITriggerSetupMenuCommand(gui, std::move(message), *trigger,
                                                tap ? "Tap Tempo" : "Rewind", false);
    }
    if (name == "dsp.transport.playing" || name == "dsp.transport.recording") {
        const bool recording = name == "dsp.transport.recording";
        IMIDICCSetting* setting =
            recording ? transport->GetRecordingControlSetting() : transport->GetPlayingControlSetting();
        if (!setting)
            return nullptr;
        // With no use-global value, no automation item and no all-controls function, this menu
        // ends with the control settings at position 4, and learning leaves no other value to
        // switch off.
        CMIDIAutomSetupMenuCommand::CSetup setup;
        setup.setting = setting;
        setup.parameter = TransportSwitchInfo(recording);
        setup.automationItem = false;
        setup.refreshSkin = false;
        return new CMIDIAutomSetupMenuCommand(gui, std::move(message), std::move(setup));
    }
    return nullptr;
}

void RunMaker(CAudioPluginSkinGUI& gui, CSkinGUICommandMakers::GUICommand CSkinGUICommandMakers::*maker)
{
    // The maker is looked up when the command runs, not when the menu is built; an empty entry in
    // the table makes the command do nothing.
    if (auto command = GetSkinGUICommandMakers().*maker)
        command(gui);
}

// Closing the editor closes the dialog (its learner stops with the window).
std::unique_ptr<Core::ICommand> WatchEditorClosing(CAudioPluginSkinGUI& gui, CControlSetupDialogBase& dialog)
{
    // The command holds a plain reference to the dialog, so it has to be disconnected before the
    // dialog is destroyed. It destroys the native window and leaves the dialog object to its
    // owner, which can create the window again.
    auto close = Core::MakeCommand([&dialog] { dialog.DestroyNativeWindow(); });
    gui.GetClosingEvent()->Connect(close.get());
    return close;
}

// Does nothing when no dialog was ever made, so the destructors call it without a check. The
// disconnect comes first because the event was given a raw pointer to the command.
void StopWatchingEditorClosing(CAudioPluginSkinGUI& gui, std::unique_ptr<Core::ICommand>& command)
{
    if (command)
        gui.GetClosingEvent()->Disconnect(command.get());
    command.reset();
}

// One edit gesture of the skin's data around a menu and what its choice does, so that its
// changes form one undo step.
class CSkinCaptureBracket
{
public:
    // Brackets may nest: when a gesture is already open, the inner capture begins nothing and so
    // ends nothing, and the outer bracket closes the step.
    explicit CSkinCaptureBracket(CAudioPluginSkinGUI& gui) : m_capture(gui) { m_capture.BeginCapture(); }
    ~CSkinCaptureBracket() { m_capture.EndCapture(); }
    CSkinCaptureBracket(const CSkinCaptureBracket&) = delete;
    CSkinCaptureBracket& operator=(const CSkinCaptureBracket&) = delete;

private:
    CEditorSkinCapture m_capture;
};

// Opens the dialog's window (owned by the editor's) when it has none, at the mouse cursor.
void ShowDialogAtCursor(CAudioPluginSkinGUI& gui, CControlSetupDialogBase& dialog)
{
    // An existing window is reused and just moved; if creation fails nothing is shown and the next
    // call tries again.
    if (!dialog.GetNativeHandle() && !dialog.Create(static_cast<Win32::HWND>(gui.GetNativeWindow())))
        return;
    Win32::POINT cursor{};
    Win32::GetCursorPos(&cursor);
    Core::C2DPoint position(int(cursor.x), int(cursor.y));
    // Opened at the pointer, but kept whole inside the work area of its monitor, with the frame
    // the window manager puts around it.
    Win32::MONITORINFO monitor{};
    // GetMonitorInfoW requires the structure's size to be set before the call. If the call fails,
    // the position stays at the cursor, unclamped.
    monitor.cbSize = sizeof monitor;
    if (Win32::GetMonitorInfoW(Win32::MonitorFromWindow(dialog.GetNativeHandle(), Win32::MONITOR_DEFAULTTONEAREST), &monitor)) {
        const Core::C2DSize size = GUI::GetWindowFramedSize(dialog.GetNativeHandle());
        const Win32::RECT& work = monitor.rcWork;
        // With a work area from 0 to 1920, a dialog 400 wide and the cursor at 1800, x becomes
        // min(1800, 1520) = 1520. The maximum is applied last, so a dialog wider than the work
        // area starts at its left edge and overflows on the right, keeping its top left corner
        // reachable.
        position.x = std::max(int(work.left), std::min(position.x, int(work.right) - size.width));
        position.y = std::max(int(work.top), std::min(position.y, int(work.bottom) - size.height));
    }
    // Moved before it is shown, so that a new window does not first appear elsewhere.
    dialog.SetPosition(position);
    dialog.SetVisible(true);
}

} // namespace

void CEditorSkinCapture::BeginCapture()
{
    // A gesture already open (the menu's, around an edit it makes) stays the one gesture.
    Core::ICapture* capture = m_gui.GetSkinHost().GetSkinCapture();
    // A second begin without an end is ignored as well, and so is a begin while the host has no
    // skin capture; m_begun then keeps its value.
    if (m_begun || !capture || capture->IsCaptured())
        return;
    capture->BeginCapture();
    m_begun = capture;
}

void CEditorSkinCapture::EndCapture()
{
    // Only the gesture begun here, and only while the same skin is loaded.
    Core::ICapture* begun = std::exchange(m_begun, nullptr);
    // The exchange has already cleared m_begun, so a repeated end, such as the destructor's, does
    // nothing. The pointer is compared with the current skin's capture before it is used, because
    // the one begun may have gone with its skin.
    if (begun && m_gui.GetSkinHost().GetSkinCapture() == begun && begun->IsCaptured())
        begun->EndCapture();
}

bool CEditorSkinCapture::IsCaptured() const
{
    // Reports the skin's own state, so it is true also for a gesture that someone else began.
    const Core::ICapture* capture = m_gui.GetSkinHost().GetSkinCapture();
    return capture && capture->IsCaptured();
}

std::unique_ptr<CEditorMIDIMessage> CEditorMIDIMessage::Create(CAudioPluginSkinGUI& gui)
{
    IMIDIController* controller = gui.GetConnections().GetMIDIController();
    System::ITimerProvider* timers = gui.GetSkinHost().GetTimerProvider();
    if (!controller || !timers)
        return nullptr;
    return std::make_unique<CEditorMIDIMessage>(controller->GetLastMessage(), *timers);
}

CSkinRefreshListener::CSkinRefreshListener(CAudioPluginSkinGUI& gui, Core::IEventProvider* first,
                                           Core::IEventProvider* second)
    // The refresh is only marked here, so any thread may notify.
    : m_command(Core::MakeCommand([&gui] { gui.NotifyPresetLoaded(); })), m_first(first), m_second(second)
{
    // One command serves both events, and either event may be null.
    if (m_first)
        m_first->Connect(m_command.get());
    if (m_second)
        m_second->Connect(m_command.get());
}

CSkinRefreshListener::~CSkinRefreshListener()
{
    // Disconnected here because the events hold a raw pointer to the command, which is destroyed
    // right after this body.
    if (m_first)
        m_first->Disconnect(m_command.get());
    if (m_second)
        m_second->Disconnect(m_command.get());
}

CMIDIAutomSetupMenuCommand::CMIDIAutomSetupMenuCommand(CAudioPluginSkinGUI& gui,
                                                       std::unique_ptr<CEditorMIDIMessage> message,
                                                       CSetup setup)
    : m_gui(gui), m_message(std::move(message)), m_setup(std::move(setup))
{
    // Reads m_setup because the parameter has been moved from. The skin is refreshed for a change
    // of the use-global value too, when there is one.
    if (m_setup.refreshSkin)
        m_listener = std::make_unique<CSkinRefreshListener>(
            gui, m_setup.setting->GetChangedEvent(),
            m_setup.useGlobal ? m_setup.useGlobal->GetValueChangedEvent() : nullptr);
}

// The dialog and the learner go before the message they watch.
CMIDIAutomSetupMenuCommand::~CMIDIAutomSetupMenuCommand()
{
    // The closing event belongs to the GUI, which outlives this command, so the connection must be
    // cut by hand. The dialog then goes while m_edited, connected to its edited event, still
    // exists.
    StopWatchingEditorClosing(m_gui, m_closeDialog);
    m_dialog.reset();
    m_learner.reset();
}

void CMIDIAutomSetupMenuCommand::TurnUseGlobalOff()
{
    if (!m_setup.useGlobal)
        return;
    // Joins the menu's gesture when called from Execute; called from an edit in the dialog with no
    // gesture open, it makes an undo step of its own.
    const CSkinCaptureBracket gesture(m_gui);
    m_setup.useGlobal->SetValue(false);
}

void CMIDIAutomSetupMenuCommand::Learn(bool once)
{
    // When the choice only stopped learning, the use-global value and the MIDI switch stay as they
    // are.
    if (!StartLearning(m_learner, m_message->Get(), *m_setup.setting, once))
        return;
    TurnUseGlobalOff();
    m_setup.setting->SetMIDIEnabled(true);
}

void CMIDIAutomSetupMenuCommand::Execute()
{
    const CSkinCaptureBracket gesture(m_gui);
    GUI::CPopupMenu menu;
    AddLearnItems(menu, m_learner.get());
    const bool output = m_setup.output;
    if (m_setup.automationItem) {
        // The returned position is used for the check mark and the greying, so this part does not
        // depend on the numbers in EChoice.
        const int item = menu.AddTextItem(output ? "Enable Automation Output" : "Enable Automation", nullptr);
        menu.SetItemChecked(item, m_setup.setting->IsAutomationEnabled());
        // An input only shows its automation state.
        menu.SetItemEnabled(item, output);
    }
    menu.AddTextItem(output ? "Control Output Settings..." : "Control Settings...", nullptr);
    if (m_setup.allControls)
        menu.AddTextItem(output ? "All Controls Output Settings..." : "All Controls Settings...", nullptr);
    // With the automation item the menu returns 4, 5 and 6 for automation, settings and all
    // controls, and the decrement below makes them 3, 4 and 5. Without it settings and all
    // controls already arrive as 4 and 5. Positions 0 to 2 are the same in both.
    int choice = PopupEditorMenu(m_gui, menu);
    // Positions after the separator: automation, settings, all controls.
    if (m_setup.automationItem && choice > kAutomation)
        --choice;
    switch (choice) {
    case kLearnOnce:
    case kLearn:
        Learn(choice == kLearnOnce);
        break;
    case kUnlearn:
        // The learner goes first, so that a later control change cannot write into a setting just
        // unlearned. Its type, number and channel are not cleared, only its MIDI switch.
        m_learner.reset();
        m_setup.setting->SetMIDIEnabled(false);
        break;
    case kAutomation:
        TurnUseGlobalOff();
        m_setup.setting->SetAutomationEnabled(!m_setup.setting->IsAutomationEnabled());
        break;
    case kSettings:
        ShowControlSetupDialog();
        break;
    case kAllControls:
        if (m_setup.allControls)
            m_setup.allControls();
        break;
    // Any other value leaves the mapping untouched.
    default:
        break;
    }
}

CMIDITriggerSetupMenuCommand::CMIDITriggerSetupMenuCommand(CAudioPluginSkinGUI& gui,
                                                           std::unique_ptr<CEditorMIDIMessage> message,
                                                           IMIDIActionTriggerSetting& trigger,
                                                           const char* name, bool refreshSkin)
    : m_gui(gui), m_message(std::move(message)), m_trigger(trigger), m_name(name ? name : "")
{
    // The trigger's event is the sole source here, as triggers have no use-global value.
    if (refreshSkin)
        m_listener = std::make_unique<CSkinRefreshListener>(gui, trigger.GetChangedEvent(), nullptr);
}

CMIDITriggerSetupMenuCommand::~CMIDITriggerSetupMenuCommand()
{
    // Same order as in the parameter menu's destructor: the watcher refers to the dialog, and the
    // dialog and the learner refer to m_message, which is destroyed after this body.
    StopWatchingEditorClosing(m_gui, m_closeDialog);
    m_dialog.reset();
    m_learner.reset();
}

void CMIDITriggerSetupMenuCommand::Execute()
{
    const CSkinCaptureBracket gesture(m_gui);
    GUI::CPopupMenu menu;
    AddLearnItems(menu, m_learner.get());
    menu.AddTextItem("Control Settings...", nullptr);
    // This menu has no automation item, so the settings arrive as 4, which is kSettings, and no
    // shift is needed.
    const int choice = PopupEditorMenu(m_gui, menu);
    if (choice == kLearnOnce || choice == kLearn) {
        // MIDI is switched on only when a new learner was started; picking the ticked item again
        // leaves the switch alone.
        if (StartLearning(m_learner, m_message->Get(), m_trigger, choice == kLearnOnce))
            m_trigger.SetMIDIEnabled(true);
    } else if (choice == kUnlearn) {
        m_learner.reset();
        m_trigger.SetMIDIEnabled(false);
    } else if (choice == kSettings) {
        ShowControlSetupDialog();
    }
}

CMIDITriggerSetupDialogCommand::CMIDITriggerSetupDialogCommand(CAudioPluginSkinGUI& gui,
                                                               std::unique_ptr<CEditorMIDIMessage> message,
                                                               IMIDIActionTriggerSetting& trigger,
                                                               const char* name)
    : m_gui(gui), m_message(std::move(message)), m_trigger(trigger), m_name(name ? name : "")
{
    // Listens from construction on, so the skin is refreshed for changes of the trigger even
    // before the dialog is first opened.
    m_listener = std::make_unique<CSkinRefreshListener>(gui, trigger.GetChangedEvent(), nullptr);
}

CMIDITriggerSetupDialogCommand::~CMIDITriggerSetupDialogCommand()
{
    StopWatchingEditorClosing(m_gui, m_closeDialog);
    m_dialog.reset();
}

void CMIDITriggerSetupDialogCommand::Execute()
{
    // The message's timer runs only once the dialog is wanted.
    if (!m_message)
        m_message = CEditorMIDIMessage::Create(m_gui);
    // Without a MIDI controller or timers nothing opens, and the next execution tries again.
    if (!m_message)
        return;
    // The dialog object is made once and kept after its window closes, so the closing event is
    // connected once too.
    if (!m_dialog) {
        m_dialog = std::make_unique<CGUIActionTriggerSetupDialog>(m_trigger, m_message->Get(),
                                                                  m_name.GetString(), &m_capture);
        m_closeDialog = WatchEditorClosing(m_gui, *m_dialog);
    }
    if (!m_dialog->GetNativeHandle()) {
        // Shown once placed: showing fits the window manager's frame into the work area.
        m_dialog->SetVisible(false);
        if (!m_dialog->Create(static_cast<Win32::HWND>(m_gui.GetNativeWindow())))
            return;
    }
    // Runs at each execution, so a dialog that is already open is brought back to the centre.
    GUI::CenterWindow(*m_dialog);
    m_dialog->SetVisible(true);
}

Core::ICommand* MakeTriggerSettingsCommand(CAudioPluginSkinGUI& gui, int trigger)
{
    IMIDIController* controller = gui.GetConnections().GetMIDIController();
    if (!controller || trigger < 0 || trigger > 3)
        return nullptr;
    // The order must match both the trigger numbers 0 to 3 and the names below.
    IMIDIActionTriggerSetting* triggers[] = {
        &controller->GetNextPresetTrigger(), &controller->GetPreviousPresetTrigger(),
        &controller->GetNextBankTrigger(), &controller->GetPreviousBankTrigger()};
    const char* names[] = {"Next Preset", "Previous Preset", "Next Bank", "Previous Bank"};
    // The null message defers the timer proxy to the first Execute, so building the command costs
    // no timer.
    return new CMIDITriggerSetupDialogCommand(gui, nullptr, *triggers[trigger], names[trigger]);
}

void CMIDIAutomSetupMenuCommand::ShowControlSetupDialog()
{
    if (!m_dialog) {
        // The setting, the parameter and the message are dereferenced here, so a CSetup without a
        // setting or a parameter must not reach this point. The capture passed in is this
        // command's member and is destroyed after the dialog.
        m_dialog = std::make_unique<CGUIControlSetupDialog>(*m_setup.setting, m_message->Get(),
                                                            *m_setup.parameter, &m_capture, m_setup.output);
        // An edit in the dialog makes the mapping the preset's own.
        m_edited = Core::MakeCommand([this] { TurnUseGlobalOff(); });
        // The event gets a raw pointer, so m_edited keeps the command alive for as long as the
        // dialog can notify it.
        m_dialog->GetSettingsEditedEvent()->Connect(m_edited.get());
        m_closeDialog = WatchEditorClosing(m_gui, *m_dialog);
    }
    ShowDialogAtCursor(m_gui, *m_dialog);
}

void CMIDITriggerSetupMenuCommand::ShowControlSetupDialog()
{
    if (!m_dialog) {
        // Unlike the parameter's dialog, no edit event is watched, since there is no use-global
        // value to switch off.
        m_dialog = std::make_unique<CGUIActionTriggerSetupDialog>(m_trigger, m_message->Get(),
                                                                  m_name.GetString(), &m_capture);
        m_closeDialog = WatchEditorClosing(m_gui, *m_dialog);
    }
    ShowDialogAtCursor(m_gui, *m_dialog);
}

Core::ICommand* MakeControlSetupCommand(CAudioPluginSkinGUI& gui, const char* identifier)
{
    const IPluginGUIConnections& connections = gui.GetConnections();
    IMIDIController* controller = connections.GetMIDIController();
    if (!identifier || !controller)
        return nullptr;
    const std::string id(identifier);
    // Tested first because this identifier does not end in "_ControlSetup" and the check below
    // would reject it.
    if (id == "Show_AllControls_Setup")
        return Core::MakeCommand([&gui] { RunMaker(gui, &CSkinGUICommandMakers::showControlInputSettings); })
            .release();
    const std::string suffix = "_ControlSetup";
    // The length test ensures a name of at least one character between prefix and suffix, and
    // keeps the unsigned subtractions here and below from wrapping around.
    if (id.size() <= suffix.size() + 5 || id.compare(0, 5, "Show_") != 0 ||
        id.compare(id.size() - suffix.size(), suffix.size(), suffix) != 0)
        return nullptr;
    // "Show_dsp.input12_ControlSetup" has 29 characters, so 29 - 5 - 13 = 11 are kept from
    // position 5: "dsp.input12".
    const std::string name = id.substr(5, id.size() - 5 - suffix.size());
    // Made before the name is known to match; if no command takes it, it is destroyed on return.
    std::unique_ptr<CEditorMIDIMessage> message = CEditorMIDIMessage::Create(gui);
    if (!message)
        return nullptr;
    if (name == "NextPreset" || name == "PreviousPreset") {
        IMIDIActionTriggerSetting& trigger = name == "NextPreset" ? controller->GetNextPresetTrigger()
                                                                  : controller->GetPreviousPresetTrigger();
        return new CMIDITriggerSetupMenuCommand(
            gui, std::move(message), trigger, name == "NextPreset" ? "Next Preset" : "Previous Preset", true);
    }
    if (Core::ICommand* command = MakeTransportSetupCommand(gui, name, message))
        return command;
    for (const bool output : {false, true}) {
        // Inputs are tried first; "dsp.output3" does not match the input prefix, gives -1 and is
        // parsed in the second round.
        const int index = ParseIndex(name, output ? "dsp.output" : "dsp.input");
        if (index < 0)
            continue;
        Containers::IVector<IMIDICCSetting>& settings =
            output ? controller->GetOutputSettings() : controller->GetInputSettings();
        // The description comes from the parameter list and the mapping from the controller's
        // settings. The two lists are checked separately, and the index must lie within both.
        const DataModel::Objects::IConstParamInfo* info = nullptr;
        if (output) {
            if (IConstParamObjects* params = connections.GetOutputParams();
                params && index < params->GetCount())
                info = &params->GetAt(index)->GetInfo();
        } else if (IParamObjects* params = connections.GetInputParams();
                   params && index < params->GetCount()) {
            info = &params->GetAt(index)->GetInfo();
        }
        if (index >= settings.GetCount() || !info)
            return nullptr;
        CMIDIAutomSetupMenuCommand::CSetup setup;
        setup.setting = settings.GetAt(index);
        setup.parameter = info;
        setup.output = output;
        setup.useGlobal =
            output ? connections.GetOutputControlsUseGlobal() : connections.GetInputControlsUseGlobal();
        // The function keeps a reference to the GUI and a copy of the direction, as the loop
        // variable is gone by the time the menu calls it.
        setup.allControls = [&gui, output] {
            RunMaker(gui, output ? &CSkinGUICommandMakers::showControlOutputSettings
                                 : &CSkinGUICommandMakers::showControlInputSettings);
        };
        return new CMIDIAutomSetupMenuCommand(gui, std::move(message), std::move(setup));
    }
    return nullptr;
}

} // namespace Orlo::Audio::Plugin
