/*
 * Shows a hosted plug-in's editor in a native window and keeps that window and the load action's
 * show and position parameters in step, in both directions. Parameter changes, skin window changes
 * and plug-in changes lead to opening, moving or closing the window; the user's moves and closes
 * are written back into the parameters. Flags held by the control stop one direction from setting
 * off the other, and keep the window object alive while one of its own events is still running.
 * Connect attaches the listeners and Disconnect undoes that and drops the window. The action's own
 * methods at the end forward to the control and explain a slot whose plug-in did not load.
 */
#include "audio/pluginhost/actions/editor_window_control.h"

#include <cctype>
#include <cmath>
#include <mutex>
#include <string>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/model_view_lookups.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/pluginhost/actions/held_plugin.h"
#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/gui/plugin_editor_window.h"
#include "audio/pluginhost/plugin_property_value.h"
#include "core/command.h"
#include "core/thread_invoker.h"
#include "core/type_info.h"
#include "core/work_clock.h"
#include "datamodel/delay_load_handler.h"
#include "gui/gui_utilities.h"
#include "gui/window_layer.h"
#include "system/folder_access.h"
#include "system/shell.h"
#include "system/unwound_command.h"
#include "win32/message_box.h"

namespace Orlo::Audio::PluginHost {

namespace {

// Held just long enough to replace or copy the maker, not while the maker runs.
std::mutex g_makerLock;

GenericEditorMaker& Maker()
{
    // Built at the first call, so a maker registered during another file's static initialisation
    // finds it constructed.
    static GenericEditorMaker maker;
    return maker;
}

// Far beyond any screen, and within int once rounded.
constexpr double kCoordinateLimit = 1 << 30;

} // namespace

// Affects generic editors made from now on: one that a control already holds stays until
// DestroyGenericEditor. An empty maker means that no generic editor is made.
void SetGenericEditorMaker(GenericEditorMaker maker)
{
    std::lock_guard<std::mutex> guard(g_makerLock);
    Maker() = std::move(maker);
}

// Returns false for NaN and the infinities and leaves coordinate untouched; RestoreEditorPosition
// relies on that to keep the window's present coordinate.
bool EditorCoordinate(double value, int& coordinate)
{
    if (!std::isfinite(value))
        return false;
    // Clamped before the cast, because converting a double outside int's range is undefined. A
    // value of 1e12 ends as 1073741824.
    value = std::fmax(-kCoordinateLimit, std::fmin(kCoordinateLimit, value));
    // The cast cuts toward zero, so half is added away from zero first: 10.5 gives 11 and -10.5
    // gives -11.
    coordinate = int(value >= 0 ? value + 0.5 : value - 0.5);
    return true;
}

CPluginEditorControl::CPluginEditorControl(CLoadAudioPluginAction& action) : m_action(action) {}

// Disconnect reaches the parameters through the action, so the action's parameter pointers must
// still be valid or null when the control is destroyed.
CPluginEditorControl::~CPluginEditorControl()
{
    Disconnect();
}

void CPluginEditorControl::Connect(AppEngine::IAppModelConnect& model)
{
    // A repeated Connect would otherwise attach the same listeners twice. The parameters are found
    // through the action both times, so they must still be the ones connected earlier.
    Disconnect();
    m_zoom = AppEngine::GetConstCaptureParam(model, "gui.zoom", nullptr, "object");
    if (m_action.m_showEditorParam)
        m_action.m_showEditorParam->GetValueChangedEvent()->Connect(&m_showChanged);
    for (Runtime::ICaptureParamObject* position : {m_action.m_editorXParam, m_action.m_editorYParam})
        if (position)
            position->GetValueChangedEvent()->Connect(&m_positionChanged);
    // Remembers the widget the listeners were attached to, so that Disconnect detaches from that
    // one even if the action's skin widget has changed since.
    m_widget = m_action.m_skinWidget;
    if (m_widget) {
        m_widget->GetParentWindowChangedEvent().Connect(&m_skinWindowChanged);
        m_widget->GetCreatedEvent().Connect(&m_skinWindowCreated);
        m_widget->GetDestroyedEvent().Connect(&m_skinWindowDestroyed);
    }
}

// Also runs from Connect before anything was attached, so each step has to bear that. The
// listeners go before the window, so that nothing the teardown raises comes back through them. The
// generic editor is kept.
void CPluginEditorControl::Disconnect()
{
    if (m_widget) {
        m_widget->GetParentWindowChangedEvent().Disconnect(&m_skinWindowChanged);
        m_widget->GetCreatedEvent().Disconnect(&m_skinWindowCreated);
        m_widget->GetDestroyedEvent().Disconnect(&m_skinWindowDestroyed);
        m_widget = nullptr;
    }
    if (m_action.m_showEditorParam)
        m_action.m_showEditorParam->GetValueChangedEvent()->Disconnect(&m_showChanged);
    for (Runtime::ICaptureParamObject* position : {m_action.m_editorXParam, m_action.m_editorYParam})
        if (position)
            position->GetValueChangedEvent()->Disconnect(&m_positionChanged);
    DestroyWindow();
    m_zoom = nullptr;
}

// --- State ---

bool CPluginEditorControl::IsAlive() const
{
    return !m_action.IsAliveZero();
}

bool CPluginEditorControl::IsWindowShown() const
{
    return m_window && m_window->IsCreated() && m_window->IsVisible();
}

// The parameter is the answer where there is one, so this can be true while no window is open, for
// instance before the skin has a native window. OnSkinWindowChanged uses that difference to open
// the editor later.
bool CPluginEditorControl::IsEditorVisible() const
{
    if (m_action.m_showEditorParam)
        return m_action.m_showEditorParam->GetValue() != 0.0;
    return IsWindowShown();
}

// Needs both coordinates: one missing parameter, a value that is not finite, or kNoEditorPosition
// in either of them counts as no saved place.
bool CPluginEditorControl::HasSavedEditorPosition() const
{
    int x = 0;
    int y = 0;
    return m_action.m_editorXParam && m_action.m_editorYParam &&
           EditorCoordinate(m_action.m_editorXParam->GetValue(), x) &&
           EditorCoordinate(m_action.m_editorYParam->GetValue(), y) && x != kNoEditorPosition &&
           y != kNoEditorPosition;
}

// --- Window ---

void CPluginEditorControl::ConnectWindowMoved(bool connect)
{
    // The state is a flag and not a count. Repeated calls do nothing, but off/on pairs must not be
    // nested: the inner "on" would end the outer silence early.
    if (!m_window || connect == m_movedConnected)
        return;
    if (connect)
        m_window->GetMoveEvent().Connect(&m_moved);
    else
        m_window->GetMoveEvent().Disconnect(&m_moved);
    m_movedConnected = connect;
}

void CPluginEditorControl::DestroyWindow()
{
    if (!m_window)
        return;
    // Both listeners come off first, so that closing the window writes nothing into the position
    // or show parameters.
    ConnectWindowMoved(false);
    m_window->GetClosedByUserEvent().Disconnect(&m_closed);
    // A listener of what the window's own event writes may disconnect the action: the window,
    // still inside that event, is deleted once the event is over, and not by a modal loop that
    // a listener runs inside it.
    if (m_inWindowEvent && m_action.m_invoker) {
        // Moving the pointer out leaves m_window null at once, so the rest of the control already
        // sees no window. The lambda's body is empty: its capture is what keeps the window alive
        // until the command is released.
        std::shared_ptr<CPluginEditorWindow> doomed(std::move(m_window));
        m_action.m_invoker->InvokeAsync(System::MakeRunWhenUnwound([doomed] {}).release(), true);
        return;
    }
    m_window.reset();
}

void CPluginEditorControl::Layer()
{
    if (!m_window || !m_window->IsCreated())
        return;
    if (m_action.m_alwaysOnTopParam && m_action.m_alwaysOnTopParam->GetValue() != 0.0)
        m_window->MakeTopMost();
    else
        m_window->BringToFront();
}

void CPluginEditorControl::SetShowParam(double value, bool locked)
{
    if (!m_action.m_showEditorParam)
        return;
    // While m_paramSync is off, OnShowEditorParamChanged ignores the change, so this write neither
    // opens nor closes the window. The earlier value is put back rather than true, so that a
    // nested call does not switch the listener on inside an outer write.
    const bool sync = m_paramSync;
    m_paramSync = false;
    {
        Core::CScopedLock guard(locked ? m_action.m_lock : nullptr);
        SetCapturedValue(m_action.m_showEditorParam, value);
    }
    m_paramSync = sync;
}

// With a display prefix "Rack: " and a custom name "Lead" the title prefix becomes "Rack: Lead /
// "; a null or empty custom name adds nothing.
void CPluginEditorControl::UpdateTitlePrefix()
{
    if (!m_window)
        return;
    std::string prefix = m_action.m_config.displayPrefix;
    const char* custom = m_action.m_customNameString ? m_action.m_customNameString->GetValue() : nullptr;
    if (custom && *custom)
        prefix += std::string(custom) + " / ";
    m_window->SetTitlePrefix(prefix.c_str());
}

// The plug-in's own editor wins. Otherwise a generic one is made from the configured skin and
// cached: it is built for the plug-in passed at that moment and returned for later calls too, so
// DestroyGenericEditor has to run before another plug-in relies on it. Null when there is no skin
// path, the gate refuses it, or no maker delivers an editor.
Plugin::IPluginEditor* CPluginEditorControl::GetEditorToShow(Plugin::IAudioPlugin& plugin)
{
    if (Plugin::IPluginEditor* own = plugin.GetEditor())
        return own;
    const std::string& path = m_action.m_config.genericEditorSkinPath;
    if (path.empty())
        return nullptr;
    if (!m_genericEditor) {
        // The skin names the file: the editor opens only a skin its gate lets it read.
        if (!AppEngine::GUIActions::CheckActionPath(m_action.m_gate, "load_plugin_action", path,
                                                    System::EFileAccess::kRead))
            return nullptr;
        double scale = 1.0;
        if (m_zoom) {
            // The zoom is a percentage: 150 gives a scale of 1.5. Zero, negative or non-finite
            // values leave 1.0. It is read when the editor is made, so a later zoom change does
            // not reach a cached editor from here.
            const double zoom = m_zoom->GetValue() * 0.01;
            if (std::isfinite(zoom) && zoom > 0)
                scale = zoom;
        }
        // Works on a copy, called after the lock is released: a maker that itself calls
        // SetGenericEditorMaker would otherwise deadlock on the non-recursive mutex, and a
        // replacement could destroy the function while it runs.
        GenericEditorMaker maker;
        {
            std::lock_guard<std::mutex> guard(g_makerLock);
            maker = Maker();
        }
        if (maker)
            m_genericEditor = maker(plugin, path.c_str(), scale);
    }
    return m_genericEditor ? m_genericEditor->GetEditor() : nullptr;
}

// Serves both the first opening and a refresh: an existing window object is reused, hidden, given
// the current editor, placed and shown again. Does nothing without a plug-in.
void CPluginEditorControl::OpenEditorWindow()
{
    Plugin::IAudioPlugin* plugin = m_action.GetPlugin();
    if (!plugin)
        return;
    if (!m_window) {
        // The window joins the action's scope: hidden while it is stopped, closed at its end.
        m_window = std::make_unique<CPluginEditorWindow>(static_cast<GUI::ISystemObject*>(m_action.m_skinWidget),
                                                         m_action.GetHostingScope());
        m_window->GetClosedByUserEvent().Connect(&m_closed);
        ConnectWindowMoved(true);
        m_window->SetTitlePrefix(m_action.m_config.displayPrefix.c_str());
    }
    // Hidden while its content, layer and position change, so the steps in between are not seen;
    // the last line shows it again.
    m_window->SetVisible(false);
    bool autoScale = false;
    if (m_action.m_pluginProperty)
        if (const auto* scaling = static_cast<const IPluginEditorScaling*>(
                m_action.m_pluginProperty->GetValue().GetInterface(IPluginEditorScaling::kInterfaceId)))
            autoScale = scaling->GetAutoScaleEditor();
    // Attaching an editor can move the window. With the listener on, such a move would overwrite
    // the saved position before RestoreEditorPosition has read it.
    ConnectWindowMoved(false);
    // Resolved before the hosting scope below begins, so making a generic editor runs outside that
    // scope. May be null.
    Plugin::IPluginEditor* const shown = GetEditorToShow(*plugin);
    {
        // The hosted editor's open is the plug-in's own code: no skin's turn counts or cuts it (a
        // generic editor's skin opens turns of its own).
        const Core::CPluginWork hosting;
        m_window->AttachEditor(shown, plugin->GetProductInfo(), m_action.m_skinWidget, autoScale);
    }
    Layer();
    ConnectWindowMoved(true);
    RestoreEditorPosition();
    UpdateTitlePrefix();
    // Stays hidden while the action is not alive; OnAliveChanged shows it later.
    m_window->SetVisible(IsAlive());
}

void CPluginEditorControl::RestoreEditorPosition()
{
    // While OnEditorWindowMoved is between its two writes the parameters mix new and old. For a
    // move from (100, 100) to (300, 400) they hold (300, 100) after the first write, and following
    // them would pull the window back to the old Y.
    if (!m_window || m_writingPosition || !IsAlive())
        return;
    const Core::C2DPoint current = m_window->GetPosition();
    // Starting from the present place means that a missing parameter also leaves its coordinate
    // alone.
    Core::C2DPoint target = current;
    // A value that is not a number leaves that coordinate where it is.
    if (m_action.m_editorXParam)
        EditorCoordinate(m_action.m_editorXParam->GetValue(), target.x);
    if (m_action.m_editorYParam)
        EditorCoordinate(m_action.m_editorYParam->GetValue(), target.y);
    // Any place to go is kept on the screen (a coordinate that is not a number stays as it is).
    if (target.x != kNoEditorPosition && target.y != kNoEditorPosition) {
        // With its frame: the title bar stays reachable.
        const Core::C2DSize size = GUI::GetWindowFramedSize(m_window->GetNativeHandle());
        target = GUI::ConstrainToScreen(Core::C2DRectangle(target.x, target.y, size.width, size.height));
    }
    if (target == current)
        return;
    // Silenced so that a place corrected to fit the screen, or a centred one, is not written back:
    // the parameters keep what they held. CenterEditor, by contrast, leaves the listener on.
    ConnectWindowMoved(false);
    // One unset coordinate is enough to centre the window in both directions.
    if (target.x == kNoEditorPosition || target.y == kNoEditorPosition)
        GUI::CenterWindow(*m_window);
    else
        m_window->SetPosition(target);
    ConnectWindowMoved(true);
}

// --- Commands ---

void CPluginEditorControl::ToggleEditor()
{
    const bool show = !IsEditorVisible();
    // The show parameter's writes run the skin's listeners, which may let the plug-in go: the
    // report is about the plug-in that was to be shown, and only while the slot still holds it.
    const CHeldPlugin held(m_action.GetPluginHolder());
    // This call already reports a slot that holds no plug-in. What follows handles a plug-in that
    // is present but whose editor did not open.
    m_action.SetEditorVisibleOrReportError(show, true);
    Plugin::IAudioPlugin* plugin = held.IsStill(m_action.GetPluginHolder()) ? held.Get() : nullptr;
    GUI::IWidget* widget = m_action.m_skinWidget;
    // Without a native window of the skin nothing could open yet: that is no failure.
    if (!show || !plugin || !widget || !widget->IsCreated() || (m_window && m_window->IsCreated()))
        return;
    // The menu keeps offering "Show Editor".
    SetEditorVisible(false, true);
    // Checked again because the write just made runs listeners too, and they may have emptied or
    // refilled the slot.
    if (held.IsStill(m_action.GetPluginHolder()))
        ReportEditorNotShown(*plugin);
}

// Asks for the editor once more to tell two cases apart: none at all is information, one that
// failed to open is an error with its reason. For "Reverb" and the reason "no display" the text
// ends in: plug-in "Reverb": no display.
void CPluginEditorControl::ReportEditorNotShown(Plugin::IAudioPlugin& plugin)
{
    const DataModel::IConstObjectInfo* info = plugin.GetProductInfo();
    const std::string name = info && info->GetName() && *info->GetName() ? info->GetName() : "Plug-In";
    Plugin::IPluginEditor* editor = GetEditorToShow(plugin);
    if (!editor) {
        m_action.ShowMessage(("The plug-in \"" + name + "\" has no editor.").c_str(), name.c_str(),
                             Win32::MB_ICONINFORMATION);
        return;
    }
    const char* why = editor->GetOpenError();
    const std::string text = "Could not open the editor of the plug-in \"" + name + "\"" +
                             (why && *why ? std::string(": ") + why : std::string()) + ".";
    m_action.ShowMessage(text.c_str(), ("Error Opening " + name).c_str(), Win32::MB_ICONERROR);
}

// Hiding destroys the native window but keeps the window object and its listeners for the next
// opening. The parameter records the request and not the outcome: it becomes 1 if a plug-in is
// present, even if no window came up, and 0 without a plug-in. ToggleEditor corrects it after a
// failed opening.
void CPluginEditorControl::SetEditorVisible(bool show, bool updateParam)
{
    const bool held = m_action.GetPlugin() != nullptr;
    if (held) {
        if (show && m_action.m_skinWidget)
            OpenEditorWindow();
        else if (m_window)
            m_window->DestroyNativeWindow();
    }
    if (updateParam)
        SetShowParam(show && held ? 1.0 : 0.0, false);
}

void CPluginEditorControl::CenterEditor()
{
    if (!IsWindowShown())
        SetEditorVisible(true, true);
    // The opening above can come to nothing, for instance without a plug-in or a skin widget.
    if (!m_window || !m_window->IsCreated())
        return;
    // The move event writes the centred place into the position parameters.
    GUI::CenterWindow(*m_window);
    Layer();
}

// --- Listeners ---

void CPluginEditorControl::OnEditorWindowMoved()
{
    if (!m_window || !m_window->IsCreated())
        return;
    // Read once before the writes, since a listener of the first may move the window or drop it.
    const Core::C2DPoint position = m_window->GetPosition();
    // Their change listener moves nothing meanwhile. A listener may disconnect the action between
    // the writes: each goes through the parameter the action holds now.
    m_inWindowEvent = m_writingPosition = true;
    SetCapturedValue(m_action.m_editorXParam, double(position.x));
    SetCapturedValue(m_action.m_editorYParam, double(position.y));
    m_inWindowEvent = m_writingPosition = false;
}

void CPluginEditorControl::OnEditorWindowClosed()
{
    // Lets DestroyWindow put off the deletion if a listener of the show parameter disconnects the
    // action while the window is still inside its close event.
    m_inWindowEvent = true;
    SetShowParam(0.0, true);
    m_inWindowEvent = false;
}

void CPluginEditorControl::OnShowEditorParamChanged()
{
    // Skips the control's own writes, and changes made while the slot is empty.
    if (!m_action.m_showEditorParam || !m_paramSync || !m_action.GetPlugin())
        return;
    if (m_action.m_showEditorParam->GetValue() == 0.0 || !m_action.m_skinWidget) {
        if (m_window)
            m_window->DestroyNativeWindow();
        return;
    }
    if (!m_action.m_runner) {
        OpenEditorWindow();
        return;
    }
    // A skin's timer flipping the parameter opened the plug-in's editor (a window, the plug-in's
    // own attach) at each tick outside the skin's share. One refused leaves the parameter off.
    bool opened = false;
    // The callback captures locals by reference, so the runner must call it before returning or
    // not at all.
    m_action.m_runner(
        "load_plugin_action",
        [&] {
            // Set before the opening: it records that the runner let the call through, not that a
            // window appeared.
            opened = true;
            OpenEditorWindow();
        },
        System::IsInUserGesture());
    if (!opened)
        SetShowParam(0.0, false);
}

void CPluginEditorControl::OnSkinWindowChanged()
{
    // Catches up when the editor was asked for before it could be opened.
    if (IsEditorVisible() && !IsWindowShown()) {
        SetEditorVisible(true, true);
        return;
    }
    GUI::IWidget* widget = m_action.m_skinWidget;
    if (!IsWindowShown() || !widget || !widget->GetNativeHandle())
        return;
    ConnectWindowMoved(false);
    // An open window is handed to the skin's present native window. The layer and position are
    // applied again afterwards, with the move listener off during the change so that the saved
    // place survives.
    m_window->SetOwner(widget->GetNativeHandle());
    Layer();
    ConnectWindowMoved(true);
    RestoreEditorPosition();
    m_window->SetVisible(IsAlive());
}

void CPluginEditorControl::ReopenEditorIfVisible()
{
    if (m_window && m_action.m_skinWidget && IsEditorVisible())
        OpenEditorWindow();
}

// Leaves the show parameter as it is, so with such a parameter IsEditorVisible may still return
// true afterwards.
void CPluginEditorControl::CloseEditorWindow()
{
    if (m_window)
        m_window->DestroyNativeWindow();
}

// --- The plug-in's changes ---

void CPluginEditorControl::BeforePluginChange(bool emptyValue)
{
    // Has to be called while the old plug-in is still in the slot: with none there, nothing is
    // detached or reset.
    if (!m_window || !m_action.GetPlugin())
        return;
    if (!emptyValue) {
        // Another plug-in takes the same window.
        m_window->AttachEditor(nullptr, nullptr, nullptr, false);
        return;
    }
    // The window goes first, so the position writes below find nothing to move. Emptying the slot
    // also forgets the saved place and turns the show parameter off, whereas swapping plug-ins
    // keeps all three.
    DestroyWindow();
    SetCapturedValue(m_action.m_editorXParam, double(kNoEditorPosition));
    SetCapturedValue(m_action.m_editorYParam, double(kNoEditorPosition));
    SetShowParam(0.0, true);
}

// Opening again attaches the new plug-in's editor to the window that BeforePluginChange kept. If
// the editor is not wanted, just the title is brought up to date.
void CPluginEditorControl::AfterPluginChange(bool wanted)
{
    if (!m_action.GetPlugin())
        return;
    if (wanted && m_action.m_skinWidget)
        OpenEditorWindow();
    else
        UpdateTitlePrefix();
}

void CPluginEditorControl::DestroyGenericEditor()
{
    if (!m_genericEditor)
        return;
    // Detached before it is deleted, or the window would be left pointing at a destroyed editor.
    if (m_window && m_window->GetEditor() == m_genericEditor->GetEditor())
        m_window->AttachEditor(nullptr, nullptr, nullptr, false);
    m_genericEditor.reset();
}

void CPluginEditorControl::OnAliveChanged()
{
    if (!m_window || !IsAlive())
        return;
    // Position changes are ignored while the action is not alive, so they are caught up here
    // before the window is shown.
    RestoreEditorPosition();
    // While m_paramSync is off the control itself is writing the parameter, so its value does not
    // hide the window.
    const bool show =
        !m_action.m_showEditorParam || !m_paramSync || m_action.m_showEditorParam->GetValue() != 0.0;
    m_window->SetVisible(show);
}

// --- The action's side ---

bool CLoadAudioPluginAction::IsEditorVisible() const
{
    return m_editorControl->IsEditorVisible();
}

void CLoadAudioPluginAction::ToggleEditor()
{
    m_editorControl->ToggleEditor();
}

void CLoadAudioPluginAction::SetEditorVisible(bool show, bool updateParam)
{
    m_editorControl->SetEditorVisible(show, updateParam);
}

void CLoadAudioPluginAction::CenterEditor()
{
    m_editorControl->CenterEditor();
}

CPluginEditorWindow* CLoadAudioPluginAction::GetEditorWindow() const
{
    return m_editorControl->GetWindow();
}

void CLoadAudioPluginAction::ShowEditorAfterLoad()
{
    // An editor already on screen is left alone: opening it again would hide it and attach it
    // anew.
    if (!m_loadHandler.IsFollowing() && !m_editorControl->IsWindowShown())
        SetEditorVisibleOrReportError(true, true);
}

void CLoadAudioPluginAction::SetEditorVisibleOrReportError(bool show, bool updateParam)
{
    SetEditorVisible(show, updateParam);
    if (!m_constPluginProperty || !m_skinWidget || GetPlugin())
        return;
    const DataModel::Objects::IDynamicPropertyValue& value = m_constPluginProperty->GetValue();
    const auto* hosted = static_cast<const IAudioPluginPropertyValue*>(
        value.GetInterface(Runtime::TInterfaceTraits<IAudioPluginPropertyValue>::kInterfaceId));
    const auto* loading = static_cast<const DataModel::Objects::IDelayedLoadValue*>(
        value.GetInterface(DataModel::Objects::IDelayedLoadValue::kInterfaceId));
    // Silent for a value that is not a plug-in slot, and for one still loading, which has not
    // failed yet.
    if (!hosted || (loading && loading->IsLoading()))
        return;
    const std::string name = hosted->GetPluginName().GetString();
    const std::string caption = "Error Loading " + name;
    // The modules hosted here are x86-64 Linux shared objects: the advice names that platform.
    const char* compatible = "64-bit x86-64 Linux compatible.";
    // Why the value holds no plug-in (it failed to load, or threw and was let go), when it knows.
    std::string reason;
    // A slot a bound left unloaded: the reason is all there is to say, the installation is fine.
    bool leftByBound = false;
    if (const auto* error =
            static_cast<const IPluginLoadError*>(value.GetInterface(IPluginLoadError::kInterfaceId));
        error && error->GetLoadError() && *error->GetLoadError()) {
        reason = error->GetLoadError();
        // A reason "file not found" becomes "File not found." in a paragraph of its own. The cast
        // is needed because toupper is undefined for negative char values, as bytes of non-ASCII
        // text can be.
        reason[0] = char(std::toupper(static_cast<unsigned char>(reason[0])));
        if (reason.back() != '.')
            reason += '.';
        reason = "\n\n" + reason;
        leftByBound = error->IsLeftByBound();
    }
    std::string text;
    // A value that knows its module file is reported by path, a plain plug-in value by name, and
    // other kinds end without a message.
    if (const auto* module =
            static_cast<const IPluginModuleFile*>(value.GetInterface(IPluginModuleFile::kInterfaceId))) {
        const char* path = module->GetModuleFile();
        text = std::string("Could not load the following plug-in:\n") + (path ? path : "") + reason;
        if (!leftByBound)
            text += std::string("\n\nPlease check that your VST plug-in is properly installed and ") + compatible +
                    "\n\nYou may also want to verify your VST plug-ins directory in the preferences.";
    } else if (value.GetInterface(CAudioPluginPropertyValue::kClassId)) {
        text = "Could not load the following plug-in:\n" + name + reason;
        if (!leftByBound)
            text += std::string("\n\nPlease check that your plug-in is properly installed and ") + compatible + "\n";
    } else {
        return;
    }
    ShowMessage(text.c_str(), caption.c_str(), Win32::MB_ICONINFORMATION);
}

} // namespace Orlo::Audio::PluginHost
