#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "appengine/model/model_state.h"
#include "audio/plugin/gui/gui_makers.h"
#include "audio/plugin/gui/skin_host.h"
#include "audio/plugin/plugin_description.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/data_stream.h"
#include "core/event_provider.h"
#include "core/locks.h"
#include "core/scope_tree.h"
#include "core/work_clock.h"
#include "datamodel/actions.h"

namespace Orlo::AppEngine {
class ICustomActionFactory;
class ICustomWidgetFactory;
class ISkinModel;
class ISkinModelExposure;
} // namespace Orlo::AppEngine

namespace Orlo::System {
class CTimerCommandAdapter;
} // namespace Orlo::System

namespace Orlo::Audio::PluginHost {
class CHostedLoadBudget;
} // namespace Orlo::Audio::PluginHost

namespace Orlo::Audio::Plugin {

class CConstMIDICCMessageTimerProxy;
class IConstMIDICCMessage;

// The plug-in's editor object: the skin choice (per preset or the global skin), the zoom and the
// skin model's state, kept in the "GUI" record of the plug-in state, and the entry points the
// format's editor view drives. One per instance, created with it long before any editor window;
// the internals own it. Every value and event is usable without a window. Connect, Open, Close,
// the state record and the state-load bracket run under one re-entrant lock (the state may be
// written or read on any thread); the rest runs on the host's main thread.
//
// The skin is shown by a skin host widget; the skin model's state of the record is kept as read
// and written back unchanged.
class CAudioPluginSkinGUI : public virtual IPluginGUI, public virtual Serialization::ISerializable
{
public:
    static constexpr int32_t kRecordVersion = 1;
    static constexpr int32_t kSkinRecordVersion = 2;

    // The skin engine's widget hosts the skin.
    CAudioPluginSkinGUI();
    // Another host (tests); never null.
    explicit CAudioPluginSkinGUI(std::unique_ptr<IPluginSkinHost> host);
    CAudioPluginSkinGUI(const CAudioPluginSkinGUI&) = delete;
    CAudioPluginSkinGUI& operator=(const CAudioPluginSkinGUI&) = delete;
    ~CAudioPluginSkinGUI() override;

    // The skin the host's editor shows from now on, chosen for the current preset: stored as
    // given unless it names the stored file already (compared normalised); the preset counts as
    // modified, and with an undo history that is not restoring the change becomes an undo step.
    void SetPresetSkinFile(const char* path);
    // Set when the GUI serves as the editor of a plug-in the hosting layer runs.
    void SetHostedEditor(bool hosted) { m_hostedEditor = hosted; }
    bool IsHostedEditor() const { return m_hostedEditor; }
    Core::CCharString GetSkinFilePath() const;
    // True while the global skin of the default settings is the one shown ("useDefault").
    bool IsUsingGlobalSkin() const;
    // The chosen, global or factory skin file exists.
    bool HasSkinToShow() const override;
    // The user's zoom in percent (100 at construction); a change reloads the shown skin.
    double GetZoomPercent() const;
    void SetZoomPercent(double percent);
    // The skin file as a skin edits it: taken as typed, the global-skin choice unchanged.
    Core::CCharString GetSkinFileText() const;
    void SetSkinFileText(const char* text);
    // The global skin of the default settings, or the factory skin when that file is missing;
    // without default settings path is left as it was.
    void GetDefaultSkinPath(Core::CCharString& path) const;
    // The data folder's factory skin; without default settings path is left as it was.
    void GetFactorySkinPath(Core::CCharString& path) const;
    double GetHostScaleFactor() const;
    bool IsVisible() const { return m_host->IsVisible(); }
    // The preset changed since it was loaded or saved ("changedSincePresetLoaded").
    bool IsModified() const;
    // Fired on every change of the modified flag.
    Core::IEventProvider* GetModifiedEvent() { return &m_modifiedEvent; }
    // The plug-in's read-only data folder beside the module; relative skin paths start there.
    const char* GetDataFolder() const { return m_dataFolder.GetString(); }
    // The GUI's own copy of the plug-in's objects, taken by Connect.
    const IPluginGUIConnections& GetConnections() const { return m_connections; }
    // The skin model's state as the last record read or the last capture on the skin thread left it.
    const AppEngine::CModelState& GetSkinState() const { return m_skinState; }
    IPluginSkinHost& GetSkinHost() { return *m_host; }

    // The named actions, long-lived: by display name ("" is the plug-in menu's own; "Undo",
    // "Redo" and the four "... MIDI Settings..." exist while connected to their objects), and by
    // the identifier under which skins reach them (null for one the plug-in lacks the objects of).
    DataModel::Objects::IAction* FindAction(const char* displayName);
    DataModel::Objects::IAction* FindActionByIdentifier(const char* identifier);

    // The current preset as skins and menus show it, refreshed from the presets manager.
    const char* GetPresetName() const { return m_presetName.GetString(); }
    const char* GetPresetFilePath() const { return m_presetFilePath.GetString(); }
    const char* GetPresetRelativePath() const { return m_presetRelativePath.GetString(); }
    // The current preset's file unless it lies in the factory presets folder; one outside both
    // presets folders only when the user chose it ("Load...", "Save As..."), never when a skin
    // or a state named it.
    const char* GetSaveablePresetFile() const { return m_saveablePresetFile.GetString(); }
    // A preset file the user picked in a dialog: saveable wherever it lies, also once a state
    // names it again on this machine.
    void SetUserChosenPresetFile(const char* path);
    // The pick as kept: the entry, its folder resolved.
    const char* GetUserChosenPresetFile() const { return m_userChosenPresetFile.GetString(); }
    bool IsPresetModified() const { return m_modified; }
    // The preset commands' own changes of the flag (saved, skin chosen); the event fires on a change.
    void SetPresetModified(bool modified)
    {
        Core::CScopedLock lock(m_lock);
        SetModified(modified);
    }
    void SetPresetFilePathText(const char* text);
    void SetPresetRelativePathText(const char* text);
    Core::IEventProvider* GetPresetNameEvent() { return &m_presetNameEvent; }
    Core::IEventProvider* GetPresetPathEvent() { return &m_presetPathEvent; }
    void RefreshPresetInfo();
    // The tab the preset (or the global) settings dialog showed when it last closed; -1 before.
    // Not part of any saved state.
    int& SettingsDialogTab(bool global) { return global ? m_globalSettingsTab : m_presetSettingsTab; }
    // Loads a preset file through the presets manager (context null: "Preset"), as one edit.
    bool LoadPresetFile(const char* path, const char* context);
    // A request of a skin (what names it) runs: a preset or state it loads and an undo it runs
    // change the values, but the skin choice and zoom only when the user's input asked (input:
    // the request came inside the user's click or key, or the user acts while it runs), then as
    // one of the skin's reloads. The states it restores count in the skin's share of the GUI
    // thread; while that is spent a request without the user's input is refused, saying so once
    // in the skin's log. The hosted plug-ins those restores load count against one bound for as
    // long as the skin file stays chosen; the first request of each of the user's actions keeps
    // a count of its own, as the user's own loads do.
    void RunSkinRequest(const char* what, const std::function<void()>& request, bool input);
    // The same for a state restore the skin asks of a plug-in it holds (a preset loaded into it).
    void RunSkinRestore(const char* what, const std::function<void()>& restore, bool input)
    {
        RunSkinRequest(what, [&] { RunRestore(restore); }, input);
    }
    // RunSkinRestore as the skin actions take it.
    AppEngine::SkinRestoreRunner GetSkinRestoreRunner()
    {
        return [this](const char* what, const std::function<void()>& restore, bool input) {
            RunSkinRestore(what, restore, input);
        };
    }
    // True when path lies in the factory or user presets folder.
    bool IsInPresetFolders(const char* path) const;
    // "Revert": the current preset file loaded again as one edit, without the preset-loaded step;
    // failed runs inside that edit when the file does not load. False without a presets manager
    // or a preset file, or when the load failed.
    bool ReloadPresetFile(const std::function<void()>& failed);
    // An undo step of the plug-in state now (unless an undo or redo applies one), or posted to the
    // skin's thread while the editor has a window (nothing without one).
    void RecordHistoryPoint();
    void RequestHistoryPoint();
    // The preset was saved: the next undo step (stepFollows), else the current one, holds every
    // value as saved, the host's too.
    void NotePresetSaved(bool stepFollows);
    // Run after every preset load (any thread): the values the skin shows follow the loaded
    // state, and the preset texts follow at the next refresh.
    void NotifyPresetLoaded();
    // What the skins' hosted plug-in actions are made with: the GUI's lock (no audio thread waits
    // on it; their menus and dialogs run under it) and the command bound to NotifyPresetLoaded,
    // which tells the host of their edits.
    Core::ILock& GetLock() { return m_lock; }
    Core::ICommand& GetPresetLoadedCommand() { return m_presetLoadedCommand; }
    // The plug-in's last received MIDI control change as the skin thread sees it (notified on the
    // skin host's timer), for the skin's MIDI setup commands and learners; null while not
    // connected to a MIDI controller.
    IConstMIDICCMessage* GetMIDIMessageProxy();

    // The product's web pages, from its description; "" when it has none (the action is then
    // disabled, and menus hide it).
    const char* GetUpdatesAddress() const;
    const char* GetSkinsAddress() const;
    // The About page of the data folder in a modal window, else a message box with the product's
    // and the skin's identity.
    virtual void DisplayAbout();
    virtual void OpenSkinsWebsite();
    virtual void OpenWebsite();
    virtual void OpenManual();
    virtual void OpenMenu();
    virtual void OpenPresetsMenu();
    virtual void OpenLegalInformation();

    // The skin's own action types, forwarded to the skin host.
    bool AddCustomActionFactory(const char* typeName, AppEngine::ICustomActionFactory* factory, int owned);
    // A skin element type drawn by a custom widget of the product's, forwarded to the skin host
    // (owned: 1, the factory is the host's, deleted when refused).
    bool AddCustomWidgetFactory(const char* elementName, AppEngine::ICustomWidgetFactory* factory, int owned);
    // A text every load defines as "$name$".
    void SetSkinVariable(const char* name, const char* value);

    // The file dialog loop for another skin (the global one while it is in use): true when a
    // chosen file loaded. Runs a modal loop: never inside a host's call.
    bool ChooseSkinFile();
    // Sets and saves the global skin of the default settings.
    void StoreGlobalSkinFile(const char* path);
    // The plug-in menu's skin commands: the choice as given (the global skin's path with
    // useGlobal), nothing loaded, nothing marked; a preset's own skin counts as chosen by the user.
    void SetSkinChoice(bool useGlobal, const char* path);
    // The window the editor is shown in, as the window layer tells it now.
    void UpdateParentWindow();
    void* GetParentWindow() const { return m_parentWindow; }
    // A skin edited a MIDI control setting of the preset: it no longer follows the global ones.
    void OnInputControlSettingsEdited();
    void OnOutputControlSettingsEdited();

    // IPluginGUI
    void Connect(IPluginGUIConnections* connections) override;
    // Loads the skin (falling back silently to the global, then the factory skin) and creates its
    // window in the parent, or moves the existing window there. False for a null parent or when
    // no window could be made.
    bool Open(void* nativeParent) override;
    void Close() override;
    void BeginClose() override;
    // The host's display scale, which replaces the window layer's own; a change reloads the skin.
    // A scale that is not a positive number is refused.
    void SetScaleFactor(double factor) override;
    void SetVisible(bool visible) override;
    void GetSize(int& width, int& height) const override;
    void* GetNativeWindow() const override;
    void SetRect(int left, int top, int right, int bottom) override;
    // The host's scale factor times the user's zoom.
    double GetScaleFactor() const override;
    void SetModalLoopJob(Core::ICommand* job) override;
    Core::IEventProvider* GetResizeEvent() override { return &m_resizeEvent; }
    void BeginStateLoad() override;
    void EndStateLoad() override;
    void BeginPresetLoad() override;
    void EndPresetLoad() override;
    // A warning in the loaded skin's log (its file too, when it names one).
    void LogForSkin(const char* text) override;
    // Fired when the skin reports a change of its model.
    Core::IEventProvider* GetChangedEvent() override { return &m_stateChangedEvent; }

    // ISerializable: the "GUI" record.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Always true; values missing from a complete stream go back to their defaults.
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    // Loads the current choice, then the global skin, then the factory skin; true when one loaded
    // and has its window in the parent given to Open. Silent: when the choice failed, the error
    // message and the skin chooser follow later, from the window's queue.
    bool LoadSkinWithFallback();
    // Forces the next load to read the file again, and posts it.
    void ReloadSkin();
    // The editor's modal loops (menus, dialogs, message boxes) run inside this bracket: a close
    // or a reload asked for meanwhile waits for the end of the outermost loop, so that no skin
    // goes while its code is on the stack. Code after a loop checks its objects again.
    void BeginModalLoop();
    void EndModalLoop();
    bool IsInModalLoop() const { return m_modalDepth > 0; }
    // Fired first by Close: the editor's menus end as cancelled, its dialogs close.
    Core::IEventProvider* GetClosingEvent() { return &m_closingEvent; }

private:
    // A skin choice read from a record, applied on the skin thread.
    struct CSkinChoice
    {
        bool useGlobalSkin = true;
        Core::CCharString path;
        double zoom = 1.0;
        bool modified = false;
        // A path that named no file: the global skin stands in.
        Core::CCharString missingPath;
        // A file outside the skins folders that the user never chose here: the global skin
        // stands in, and the record keeps the path as stored (so the machine that made it
        // shows it again).
        Core::CCharString refusedPath;
        Core::CCharString refusedText;
        bool undoStep = false;
        // Read from an undo step or a host's state: the preset file the user had picked then.
        bool readsUserPick = false;
        Core::CCharString userPresetFile;
    };
    // What a record read off the skin thread carries to it; owned by the posted command.
    struct CTempState
    {
        CSkinChoice choice;
        std::unique_ptr<AppEngine::CModelState> skinState;
    };
    struct CNamedAction;

    // How the last fallback ended, for the chooser that follows it.
    struct CLoadFailure
    {
        bool globalInUse = false;
        Core::CCharString failedPath;
        // The factory skin stood in for the global skin.
        bool factoryReplacedGlobal = false;
        bool nothingLoaded = false;
        // Why the skin's clock stopped it (empty: the skin failed to load).
        std::string stopped;
        // The skin choices made until the failure (m_skinChoices): a later one replaced what failed.
        uint64_t choices = 0;
    };

    void CreateActions();
    void CreateConnectionActions();
    void ReleaseConnectionActions();
    void OnUndo();
    void OnRedo();
    void UpdateHistoryActions();
    void OnSkinModelChanged();
    // The skin ran past its work clock and was stopped: the user is told as for a skin that fails
    // to load (the box and the chooser, from the window's queue).
    void OnSkinStopped();
    void BeginPresetCapture();
    void EndPresetCapture();
    void PostHeldLoadReport(bool quiet);
    // A load of the current choice with its fallbacks; quiet: a load a skin asked for without the
    // user's input, whose failure is logged rather than told in boxes with the chooser.
    bool LoadSkinWithFallback(bool quiet);
    // A reload a skin asks for (what: the object that asks; null: the editor's own); false when
    // refused (CSkinReloadGate). Notes whether it came from the user's input.
    bool TakeSkinReload(const char* what);
    void PostLoadFailure(const CLoadFailure& failure);
    // Queues the command that reports m_lastFailure; false without a window to queue it on.
    bool QueueLoadFailure();
    void RunLoadFailure(const CLoadFailure& failure);
    bool ChooseSkinFileFor(bool global, Core::CCharString start);
    // Opens a document, folder or web address with the desktop's opener, only on the user's click
    // or key; without an opener, says in a box what (what: "The manual") could not be opened and
    // where it is.
    void OpenWithDesktop(const char* target, const char* what, const char* caption);
    // Runs a modal step inside the modal bracket; false when the editor closed meanwhile.
    bool RunModal(const std::function<void()>& step);
    void AddSetupCommands(AppEngine::ISkinModel& model, const AppEngine::ISkinModelExposure* referenced,
                          std::vector<std::pair<Core::CCharString, DataModel::Objects::IAction*>>& actions);
    void SetConnected(bool connected);
    // The shown skin waits (or goes on) while its replace or the editor's close waits.
    void SetSkinWaiting(bool waiting);
    // The host asked for the close: the skin waits from now.
    void WaitForClose();
    void StartModalJob();
    void StopModalJob();
    void RunModalJob();
    void AddAction(const char* name, const char* identifier, bool deferred,
                   void (CAudioPluginSkinGUI::*operation)(), bool needsPresets);
    bool HasNativeWindow() const { return m_host->GetNativeWindow() != nullptr; }
    void ReadSkinChoice(Serialization::IReadDataStream& stream, CSkinChoice& choice) const;
    // True when the shown skin must be loaded again.
    bool ApplySkinChoice(const CSkinChoice& choice);
    std::shared_ptr<CTempState> ReadTempState(Serialization::IReadDataStream& stream) const;
    void ApplyTempState(CTempState& temp);
    // A skin's request loads temp: its skin choice and zoom stay as they are unless the user asked
    // and the reload gate lets the reload through.
    void CheckRequestedChoice(CTempState& temp);
    void CaptureSkinState() const;
    const char* GetSkinFileTextValue() const { return m_skinFilePath.GetString(); }
    // What the skin's model objects set: a reload each, counted among the skin's reloads.
    void SetSkinFileTextValue(const char* text) { SetSkinFileText(text, "gui.skin_file"); }
    void SetSkinZoomPercent(double percent) { SetZoom(percent, "gui.zoom"); }
    void ReloadSkinAction() { ReloadSkin("gui.Reload"); }
    // asking: the skin's object that asks for the reload, null for the editor's own calls.
    void SetZoom(double percent, const char* asking);
    void SetSkinFileText(const char* text, const char* asking);
    void ReloadSkin(const char* asking);
    void ExposeObjects(AppEngine::ISkinModel& model, const AppEngine::ISkinModelExposure* referenced);
    void ReportLater(const char* text, bool error);
    void FlushReports();
    // The skin host's two model-refresh commands on the plug-in models' two change events.
    void ConnectModelRefresh(bool connect);
    void UpdatePresetActions();
    // Every preset load the GUI starts: one edit of the skin that does not mark the preset
    // modified; notify runs the preset-loaded step at its end ("Revert" leaves it out).
    void LoadPresetBracket(const std::function<void()>& load, bool notify = true);
    void OpenPresetLoad();
    // outside: a load the host or a MIDI program change started, which is no undo step of the
    // user's: the current step takes the loaded values instead.
    void ClosePresetLoad(bool notify, bool outside);
    // A preset loaded on another thread: the skin takes its values as a load's afterwards.
    void MarkPresetLoaded();
    bool IsOnSkinThread() const;
    void RunMaker(void (*maker)(CAudioPluginSkinGUI&));
    // An action's operation that the menus and settings code carries out.
    template <CSkinGUICommandMakers::GUICommand CSkinGUICommandMakers::*Maker> void RunMakerCommand();
    // The same for one that opens a dialog or menu: it counts among the skin's boxes (refused past
    // their limit), as a skin may name it from a timer. action names it in the warning.
    template <CSkinGUICommandMakers::GUICommand CSkinGUICommandMakers::*Maker, const char* Action>
    void RunDialogMakerCommand();
    // The same for one that writes the user's own files (a preset, the global control settings):
    // it runs only on the user's click or key press. action names it in the warning.
    template <CSkinGUICommandMakers::GUICommand CSkinGUICommandMakers::*Maker, const char* Action>
    void RunSaveMakerCommand();
    // True inside the user's click or key press (a menu item's choice included); else false, told
    // once. A skin names the saving actions too: from its timers they would write over the user's
    // presets and settings every tick, with values of the skin's choosing.
    bool IsUserSave(const char* action);
    void WarnForSkin(const std::string& text);
    // The skin's edit gestures: the host's change count starts again with each, and each that
    // ends outside a preset load or an undo asks for an undo step.
    void RestoreHistory(void (Serialization::IHistoryManager::*step)());
    // Runs a state restore; inside a skin's request, as the skin's (RunSkinRequest).
    void RunRestore(const std::function<void()>& restore);
    void OnSkinGestureBegin();
    void OnSkinGestureEnd();
    // The undo step of a gesture that ended: what it edited, when that changed; one that was
    // added marks the preset modified, and carries the mark.
    void RecordGestureStep();
    // A preset load or an undo starts: the gesture open now (a skin's button) made no edit of
    // its own.
    void NoteLoadInGesture();
    // An edit of the plug-in's input parameter ended, or its value changed (any thread): inside
    // the user's gesture in the skin it is what the gesture edited.
    void OnParamEditEnded(int index);
    void OnParamEditBegan(int index);
    void ConnectParamEdits(bool connect);
    // The values differ from the current undo step's (the host set them): the preset is modified.
    void CheckHostChanges();
    // The undo history ends at a load the editor did not run (the host's program, a MIDI program
    // change): posted as RequestHistoryPoint, or left to the next Open without a window.
    void RequestHistoryRestart();
    void RestartHistoryIfAsked();
    void PostHistoryWork(void (Serialization::IHistoryManager::*work)());
    void OnNextPreset();
    void OnPreviousPreset();
    void OnRevertPreset();
    void OnSaveUserDefault();
    void OnClearUserDefault();
    // quiet: a reload the skin asked for without the user's input, which goes on with the share
    // of the GUI thread and the count of hosted loads its skin spent when the file lies in the
    // same folder; its time counts in that share.
    bool LoadSkin(bool quiet = false);
    // True, saying so once in the skin's log, when the skin spent its share of the GUI thread:
    // what (an action's name) asked without the user's input is refused.
    bool RefuseWhileShareSpent(const char* what);
    // Whether the shown skin may go now: not while an event's handling lies beneath (a press of
    // the skin whose box, dialog or menu asked for it goes on in the skin afterwards).
    bool MayReleaseSkinNow() const;
    double FittingZoom(double zoom) const;
    // A screen or work area that became smaller than the open editor (a resolution change, a
    // panel): the zoom steps down to the largest 10 % step that fits, as FittingZoom caps a zoom
    // in; a larger one again brings the user's zoom back as far as it fits. Checked on a timer
    // while the editor is open; nothing changes while the area stays.
    void FitZoomToWorkArea();
    bool GetWorkAreaSize(int& width, int& height) const;
    void OnSkinHostSizeChanged();
    // Shrinks a skin window larger than the screen times the largest zoom to that size.
    void CapWindowSize();
    void FireResizeIfReady();
    void RunPostedReload();
    void DisableSkinModel();
    void EnableSkinModel();
    // Directly on the skin's thread (or without a window), else posted there.
    void RunOnSkinThread(void (CAudioPluginSkinGUI::*operation)());
    void Serialize(Serialization::IWriteDataStream& stream) const;
    void WriteSkinLog(const std::string& text);
    void ReadState(Serialization::IReadDataStream& stream);
    // The path as the record stores it: placeholders for the skins folders, '/' separators.
    Core::CCharString EncodeSkinPath(const Core::CCharString& path) const;
    Core::CCharString DecodeSkinPath(const char* text) const;
    // A skin file a state, preset or skin may name: inside the factory or user skins folder (or
    // the data folder), the global skin, or one the user chose on this machine.
    bool IsAcceptedSkinPath(const char* path) const;
    // The same judged by the text alone, asking the file system nothing: what a skin path a state
    // or paste names passes before it is looked up.
    bool IsAcceptedSkinText(const char* path) const;
    // The user chose path: remembered in the default settings.
    void RememberChosenSkin(const char* path);
    // The mark, and the part of it an undo step carries (the user's edits).
    void SetModified(bool modified);
    // The mark alone: the host's values differ from the undo step's.
    void ShowModified(bool modified);
    void RequestSkinReload();

    bool m_useGlobalSkin = true;
    Core::CCharString m_skinFilePath;
    // The stored text of a refused skin path, written back while the global skin stands in.
    Core::CCharString m_carriedSkinText;
    double m_skinZoom = 1.0;
    double m_chosenZoom = 0.0; // the user's zoom while a smaller screen holds a lower one; 0: none
    double m_hostScaleFactor = 1.0;
    bool m_hostedEditor = false;
    Core::CCharString m_dataFolder;
    Core::CEventProvider m_resizeEvent;
    Core::CEventProvider m_stateChangedEvent;
    Core::TCommand<CAudioPluginSkinGUI> m_sizeChangedCommand{this,
                                                             &CAudioPluginSkinGUI::OnSkinHostSizeChanged};
    bool m_sizeChangePending = false;
    bool m_capping = false; // CapWindowSize's own resize under way
    bool m_openRefusedWarned = false; // an opener outside a gesture was told once
    bool m_saveRefusedWarned = false; // a save outside a gesture was told once
    bool m_skinReady = true;
    bool m_reloadPosted = false;
    // The posted reload was asked for by a skin without the user's input.
    bool m_reloadQuiet = false;
    // The posted reload was asked for by a skin, on the user's input or not; the load that runs
    // it goes on with the skin's output budget.
    bool m_reloadBySkin = false;
    bool m_carryOutput = false;
    bool m_forceReload = false;
    int m_modalDepth = 0;
    // The plug-in's work each open modal loop holds, innermost last.
    // Each open modal loop of the editor: the plug-in's own work, and a mark among the script runs
    // (a stale skin box inside ends only the runs that waited in that box).
    struct SModalWork
    {
        Core::CPluginWork work;
        Core::CWaitingRunsMark runs;
    };
    std::vector<std::unique_ptr<SModalWork>> m_modalWork;
    bool m_closePending = false;
    bool m_closing = false; // BeginClose until Close: no new modal loop
    // A posted reload or close runs: no event's handling lies beneath it.
    bool m_unwound = false;
    bool m_closePosted = false;
    bool m_reloadAfterModal = false;
    // The shown skin waits for the handling beneath to unwind before it goes: its replace or the
    // editor's close.
    bool m_skinWaits = false;
    // Counts the skin choices made from outside the failure's report (a state, a preset, a menu):
    // a choice made while its box was up stands over the report's fallback.
    // Counted under m_lock, from the presets job's thread too; read without it.
    std::atomic<uint64_t> m_skinChoices{0};
    Core::CEventProvider m_closingEvent;
    void* m_parentWindow = nullptr;
    std::unique_ptr<IPluginSkinHost> m_host;
    CGUIConnections m_connections;
    mutable System::CCriticalSection m_lock;
    bool m_modified = false;
    // The mark without what the host set: what an undo step carries.
    bool m_stepModified = false;
    Core::CEventProvider m_modifiedEvent;
    mutable AppEngine::CModelState m_skinState;
    // m_skinState was read while the editor was closed: the skin kept for the reopen takes it.
    bool m_skinStateWaits = false;
    std::vector<std::pair<Core::CCharString, Core::CCharString>> m_skinVariables;
    std::vector<CNamedAction> m_actions;
    Core::CCharString m_presetName;
    Core::CCharString m_saveablePresetFile;
    // Normalised; each undo step carries its own, so that an undo across a load keeps the
    // earlier pick saveable.
    Core::CCharString m_userChosenPresetFile;
    Core::CCharString m_presetFilePath;
    Core::CCharString m_presetRelativePath;
    Core::CEventProvider m_presetNameEvent;
    Core::CEventProvider m_presetPathEvent;
    bool m_loadingPreset = false;
    // The open preset load was begun from outside the editor (BeginPresetLoad).
    bool m_outsidePresetLoad = false;
    bool m_restoringHistory = false;
    // A load from outside the editor ended the undo history; the history has not been restarted.
    std::atomic<bool> m_historyRestartAsked{false};
    // The open gesture ran a preset load or an undo.
    bool m_gestureRanLoad = false;
    Core::TCommand<CAudioPluginSkinGUI> m_presetLoadedCommand{this, &CAudioPluginSkinGUI::NotifyPresetLoaded};
    Core::TCommand<CAudioPluginSkinGUI> m_workAreaCheck{this, &CAudioPluginSkinGUI::FitZoomToWorkArea};
    System::ITimerProvider* m_workAreaTimers = nullptr;
    int m_workAreaWidth = 0;
    int m_workAreaHeight = 0;
    Core::TCommand<CAudioPluginSkinGUI> m_presetRefreshCommand{this, &CAudioPluginSkinGUI::RefreshPresetInfo};
    // Program changes on any thread become one refresh per tick of the skin's timer.
    std::unique_ptr<System::CTimerCommandAdapter> m_presetRefresh;
    IPresetsManager* m_presetsManager = nullptr;
    std::vector<std::pair<Core::CCharString, bool>> m_pendingReports;
    Core::TCommand<CAudioPluginSkinGUI> m_modelChangedCommand{this, &CAudioPluginSkinGUI::OnSkinModelChanged};
    Core::TCommand<CAudioPluginSkinGUI> m_gestureBeginCommand{this, &CAudioPluginSkinGUI::OnSkinGestureBegin};
    Core::TCommand<CAudioPluginSkinGUI> m_gestureEndCommand{this, &CAudioPluginSkinGUI::OnSkinGestureEnd};
    Core::TCommand<CAudioPluginSkinGUI> m_skinStoppedCommand{this, &CAudioPluginSkinGUI::OnSkinStopped};
    Core::TCommand<CAudioPluginSkinGUI> m_historyCommand{this, &CAudioPluginSkinGUI::UpdateHistoryActions};
    // The input parameters' edit begins and ends and their values, three listeners each, while
    // connected.
    std::vector<std::unique_ptr<Core::ICommand>> m_paramEditListeners;
    // The host's changes of the values, looked for on the skin host's timer while connected.
    Core::TCommand<CAudioPluginSkinGUI> m_hostChangeCheck{this, &CAudioPluginSkinGUI::CheckHostChanges};
    System::ITimerProvider* m_hostChangeTimers = nullptr;
    Core::TCommand<CAudioPluginSkinGUI> m_inputEditedCommand{
        this, &CAudioPluginSkinGUI::OnInputControlSettingsEdited};
    Core::TCommand<CAudioPluginSkinGUI> m_outputEditedCommand{
        this, &CAudioPluginSkinGUI::OnOutputControlSettingsEdited};
    // "Undo", "Redo" and the four MIDI settings actions of the preset navigation.
    std::array<std::unique_ptr<DataModel::Objects::IAction>, 6> m_connectionActions;
    Serialization::IHistoryManager* m_history = nullptr;
    // Made by Connect over the MIDI controller's last message, on the skin host's timer.
    std::unique_ptr<CConstMIDICCMessageTimerProxy> m_midiMessageProxy;
    // The setup commands one load made for the skin.
    std::vector<std::unique_ptr<DataModel::Objects::IAction>> m_perLoadObjects;
    Core::ICommand* m_mainThreadJob = nullptr;
    System::ITimerProvider* m_mainThreadJobTimers = nullptr;
    Core::ICommand* m_modalJob = nullptr;
    Core::TCommand<CAudioPluginSkinGUI> m_modalJobRunner{this, &CAudioPluginSkinGUI::RunModalJob};
    System::ITimerProvider* m_modalJobTimers = nullptr;
    int m_changeCountAtLoad = 0;
    bool m_presetCaptureOpen = false;
    // The skin's request that runs now (RunSkinRequest): null, or what names it.
    const char* m_skinRequest = nullptr;
    bool m_skinRequestInput = false;
    uint64_t m_skinRequestActions = 0; // the user's actions when it began
    // The request is the user's own: the first inside one of the user's actions.
    bool m_skinRequestUser = false;
    uint64_t m_userRequestActions = 0; // the user's actions at the last such request
    bool m_skinRequestRefusedTold = false;
    int m_skinRestoreDepth = 0;
    // What the skin's restores have loaded since the user last chose or reloaded a skin: the
    // reloads it asks for itself keep them, with its share.
    std::shared_ptr<PluginHost::CHostedLoadBudget> m_skinHostedLoads;
    bool m_windowAnnounced = false;
    CLoadFailure m_lastFailure;
    bool m_failureToReport = false;
    // The failure's report met a modal loop (the load's own report box): it runs after the
    // outermost one ends, not on top of it.
    bool m_failureAfterModal = false;
    int m_presetSettingsTab = -1;
    int m_globalSettingsTab = -1;
};

// A new skin GUI object for one plug-in instance, owned by the caller; null when allocation fails.
IPluginGUI* CreateSkinGUI();

} // namespace Orlo::Audio::Plugin
