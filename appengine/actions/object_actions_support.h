#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "appengine/model/custom_actions.h"
#include "core/data_stream.h"
#include "core/object_dictionary.h"
#include "core/scope_tree.h"
#include "core/work_clock.h"

namespace Orlo::Containers {
class IConstNamedAttributes;
} // namespace Orlo::Containers

namespace Orlo::Runtime {
class IDynamicObject;
} // namespace Orlo::Runtime

namespace Orlo::GUI {
class IWidget;
} // namespace Orlo::GUI

namespace Orlo::System {
class CFileGate;
class CGatedPath;
enum class EFileAccess;
} // namespace Orlo::System

// What the GUI actions share: attribute texts, the error box, the default extension of a file
// type list and the writing and reading of a model object under "content". The skin UI elements
// handler registers the action types (appengine/ui/gui_action_factories.h).
namespace Orlo::AppEngine::GUIActions {

// The attribute's text, "" when absent.
std::string AttributeText(const Containers::IConstNamedAttributes& attributes, const char* name);
// A path a skin gave, normalised; left as it is when too long to name a file (normalising costs
// with the length; the path checks refuse it).
std::string NormalizedActionPath(std::string_view text);
// The attribute's text as NormalizedActionPath.
std::string AttributePath(const Containers::IConstNamedAttributes& attributes, const char* name);

// The skin's widget, whose top-level window owns the boxes and dialogs of its actions (one
// without an owner goes behind the host at its next click); null outside a skin's GUI.
GUI::IWidget* GetSkinWidget(IAppModelConnect& model);

// An error message box without owner: through the installed message box sink when there is one
// (tests), else the window layer's modal box.
void ShowActionError(const char* text, const char* caption);

// A box or dialog of a skin, open while the scope lives. Each runs a message loop in which the
// skin's timers may open further ones, one inside another: at most kMaxOpen are open at a time on
// a thread, so that a skin cannot nest them until the stack overflows (nor start a dialog program
// for each), and at most kMaxOpen open one after another while the user neither answers one nor
// clicks or types in the skin, so that a timer cannot keep the host in boxes for good (each ending
// by its time-out). Another is refused (IsOpen false), with one warning until the user acts.
// While open, the box or dialog and its loop are the plug-in's own work (Core::CPluginWork): no
// skin's turn nor script run is charged for the user's time, the host's or the loop's, each going
// on afterwards as if it had not passed; what the skin runs inside (its timers, its window's
// messages) runs in turns of its own clock, a script run among it timed as a run of its own.
// When the scope whose work opened it stopped, ended or was let go while it was open (the
// editor's close, a clock stop, a retire, a reload, a state replacing the skin), every script run
// that waited in it is aborted as its call returns (Core::CWaitingRunsMark): nothing after the box
// runs. Runs below the loop that encloses it (another skin's box, the editor's dialog) go on.
class CSkinModalScope final
{
public:
    static constexpr int kMaxOpen = 8;

    explicit CSkinModalScope(const char* action);
    ~CSkinModalScope() { Close(); }
    CSkinModalScope(const CSkinModalScope&) = delete;
    CSkinModalScope& operator=(const CSkinModalScope&) = delete;

    bool IsOpen() const { return m_open; }
    // Before what the answer runs, which may open the next one; answered: the user answered it
    // (a button, a file chosen), not a time-out, a closer or a failure.
    void Close(bool answered = false);

    // A step of the skin's own while the scope is open, before its dialog shows (the skin's
    // gesture begun for a colour dialog): a turn of the clock whose turn the scope interrupted.
    class CSkinStep
    {
    public:
        explicit CSkinStep(const CSkinModalScope& scope) : m_turn(scope.m_skinClock.lock()) {}

    private:
        Core::CWorkTurn m_turn;
    };

private:
    bool m_open = false;
    std::weak_ptr<Core::CWorkClock> m_skinClock;
    std::optional<Core::CPluginWork> m_loop;
    // The scope of the work that opened it, watched while open.
    Core::CScope* m_openedIn = nullptr;
    bool m_scopeStopped = false;
    std::optional<Core::CScopeHooks> m_watch;
    std::optional<Core::CWaitingRunsMark> m_runs;
};

// A reload of a whole skin or of a nested skin that a skin asks for (its zoom, its skin file, its
// reload action, a nested skin's source). Each costs the host's GUI thread a whole load, so a
// timer asking for one every tick kept it busy for good: counted as the boxes are, at most
// kMaxUnattended one after another while the user neither answers a box nor clicks, types, turns
// the wheel or drags in a skin (a zoom knob reloads at each step); another is refused, with one
// warning until the user acts. Window thread only.
class CSkinReloadGate final
{
public:
    static constexpr int kMaxUnattended = 8;

    // True when the reload what asks for may run (and is counted).
    static bool Take(const char* what);
    // Changes with each of the user's input events and answers to a box or dialog.
    static uint64_t CountUserActions();
    // Changes with each reload taken.
    static uint64_t CountTaken();
};

// A warning of an action: through the shell warning log (SetShellWarningLog), else the standard
// error, within the output budget of the skin whose gate it is (gate->Warn) when there is one.
void WarnAction(const std::string& text);
void WarnAction(const System::CFileGate* gate, const std::string& text);

// False, with one warning naming the action and the path shortened, for a path no file can have
// (System::IsPathTooLong); cheap, so it comes before any normalising or resolving.
bool CheckActionPathLength(const System::CFileGate* gate, const char* action, std::string_view path);

// A path a skin names, through the skin's gate: true with the name to open in reached (the path
// itself without a gate: a host's own model view); false with one warning naming the action.
// Both check the length first.
bool ReachActionPath(const System::CFileGate* gate, const char* action, const std::string& path,
                     System::EFileAccess access, System::CGatedPath& reached);
// The same for a name handed on as it is (a folder to walk, a document for the desktop).
bool CheckActionPath(const System::CFileGate* gate, const char* action, const std::string& path,
                     System::EFileAccess access);
// The path the user chose in one of the skin's dialogs joins what the skin may reach.
void AddUserPick(const System::CFileGate* gate, const char* path);

// The default extension of a file type list: its first ';' piece with every "*." removed.
std::string GetDefaultExtension(const char* fileTypes);

// A parameter value as an index: truncated, -1 for NaN and values outside the int range.
int ToIndex(double value);

// Sets the parameter as one edit gesture (begin, set, end).
void SetParamInCapture(Runtime::ICaptureParamObject& param, double value);

// The model type of an object: the interface id of its read-only kind ("" for other objects).
std::string GetObjectDataType(const Runtime::IDynamicObject& object);

// Writes or reads object under "content" (with its qualifying metadata) through the default
// persistency policy and the stream's context.
class CObjectContent final : public virtual Serialization::ISerializable
{
public:
    explicit CObjectContent(Runtime::IDynamicObject& object) : m_object(object) {}
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    Runtime::IDynamicObject& m_object;
};

template <class Action> using TObjectActionFactory = TCustomActionFactory<Action>;

// The base of the actions that show a box or dialog of the skin's (message box, colour, file,
// folder and object file dialogs). Its scope stopping (its item retired), or ending, ends the open
// dialog as cancelled and drops its answer: nothing is written, saved, loaded, run or added to
// the files the skin may reach, and the action stays connected for the item's return. Execute
// takes a ticket before its dialog runs and uses the answer only while it stands.
class CDialogAction : public CBaseCustomAction
{
protected:
    unsigned TakeTicket() const { return m_drops; }
    // False once the dialog was dropped since the ticket was taken, or while the scope is stopped.
    bool AnswerStands(unsigned ticket) const { return ticket == m_drops && IsScopeRunning(); }
    // Ends the open dialog as cancelled and drops its answer (a Disconnect does too).
    void DropAnswer()
    {
        ++m_drops;
        EndDialog();
    }
    // Ends the dialog open now, if any, as cancelled.
    virtual void EndDialog() = 0;

private:
    void OnScopeSuspend() final { DropAnswer(); }
    void OnScopeResume() final {}

    unsigned m_drops = 0;
};

// Tells an action's Execute whether the action outlived a modal step: its owner may delete it
// from inside the dialog's loop (a skin unloaded under an open dialog). Execute keeps Watch()'s
// answer on its stack and touches nothing of the action once it reads false.
class CLifeToken
{
public:
    CLifeToken() = default;
    CLifeToken(const CLifeToken&) = delete;
    CLifeToken& operator=(const CLifeToken&) = delete;
    ~CLifeToken() { *m_alive = false; }

    std::shared_ptr<const bool> Watch() const { return m_alive; }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Orlo::AppEngine::GUIActions
