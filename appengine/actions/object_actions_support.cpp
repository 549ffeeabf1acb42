/*
 * Helpers that the skin actions share: they turn attributes into texts and paths, check those
 * paths against the skin's file gate, limit boxes and reloads, and move one model object through a
 * stream. The limits rest on per-thread counters, and an answer reported to CSkinModalScope::Close
 * clears the tally of boxes and makes the tally of reloads start anew at the next
 * CSkinReloadGate::Take. Refusals go through WarnAction, which picks the log, the gate or the
 * plain warning output.
 */
#include "appengine/actions/object_actions_support.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "appengine/actions/shell_actions.h"
#include "appengine/model/custom_actions.h"
#include "appengine/model/model_view_lookups.h"
#include "appengine/skin/load_report.h"
#include "core/message_log.h"
#include "core/named_attributes.h"
#include "core/object_dictionary.h"
#include "core/output_budget.h"
#include "datamodel/object_metadata.h"
#include "datamodel/param_capture.h"
#include "datamodel/persistency_policy.h"
#include "gui/gui_objects.h"
#include "gui/window_facade.h"
#include "system/folder_access.h"
#include "system/paths.h"
#include "system/shell.h"

namespace Orlo::AppEngine::GUIActions {

std::string AttributeText(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* value = attributes.GetValue(name);
    return value ? value : "";
}

std::string NormalizedActionPath(std::string_view text)
{
    if (text.empty() || System::IsPathTooLong(text))
        return std::string(text);
    Core::CCharString path(std::string(text).c_str());
    System::NormalizePath(path);
    return path.GetString();
}

std::string AttributePath(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    return NormalizedActionPath(AttributeText(attributes, name));
}

namespace {

// Not owned: whoever installs a log keeps it alive until another one, or null, takes its place.
// SetShellWarningLog hands back the previous pointer so that it can be restored.
Core::IMessageLog* g_warnings = nullptr;

} // namespace

Core::IMessageLog* SetShellWarningLog(Core::IMessageLog* log)
{
    return std::exchange(g_warnings, log);
}

void WarnAction(const std::string& text)
{
    WarnAction(nullptr, text);
}

void WarnAction(const System::CFileGate* gate, const std::string& text)
{
    if (g_warnings)
        g_warnings->Log(1, text.c_str(), 0);
    else if (gate)
        gate->Warn(text);
    else
        CoreUtilities::WarnOutput(nullptr, text);
}

namespace {

// Boxes open right now. Close lowers it with or without an answer, while t_unattended stays up
// without one: eight boxes that time out in turn, with no gesture between them, leave 0 here and 8
// there, and the ninth is refused.
thread_local int t_openModals = 0;
// Opened since the user last answered one or gave input to the skin (a gesture).
thread_local int t_unattended = 0;
thread_local uint64_t t_seenGestures = 0;
thread_local bool t_warned = false;
// Boxes and dialogs the user answered: input the gesture count does not see (a dialog program's).
thread_local uint64_t t_answers = 0;
// The reloads skins asked for since the user last acted, and what the user had done then.
thread_local int t_reloads = 0;
thread_local uint64_t t_reloadsSeenInput = 0;
thread_local bool t_reloadsWarned = false;
// Not reset with t_reloads, so two readings of CountTaken differ when a reload was granted between
// them.
thread_local uint64_t t_reloadsTaken = 0;

void UserActed()
{
    t_unattended = 0;
    t_warned = false;
}

} // namespace

uint64_t CSkinReloadGate::CountTaken()
{
    return t_reloadsTaken;
}

uint64_t CSkinReloadGate::CountUserActions()
{
    return System::GetUserInputCount() + t_answers;
}

bool CSkinReloadGate::Take(const char* what)
{
    if (const uint64_t input = CountUserActions(); input != t_reloadsSeenInput) {
        t_reloadsSeenInput = input;
        t_reloads = 0;
        t_reloadsWarned = false;
    }
    // With the limit of 8, requests one to eight raise t_reloads from 0 to 8 and are granted; the
    // ninth finds 8 and is refused without being counted.
    if (t_reloads < kMaxUnattended) {
        ++t_reloads;
        ++t_reloadsTaken;
        return true;
    }
    if (!std::exchange(t_reloadsWarned, true))
        WarnAction(std::string(what ? what : "") + ": " + std::to_string(kMaxUnattended) +
                   " reloads of skins asked for without the user's input; refused until the user acts");
    return false;
}

CSkinModalScope::CSkinModalScope(const char* action)
{
    // Gestures are noticed only here, by comparing counts when the next box is asked for, so the
    // old tally is cleared just before it is judged.
    if (const uint64_t gestures = System::GetUserGestureCount(); gestures != t_seenGestures) {
        t_seenGestures = gestures;
        UserActed();
    }
    // A refused scope raises neither count and leaves m_open false, so its Close has nothing to
    // take back.
    if (t_openModals < kMaxOpen && t_unattended < kMaxOpen) {
        ++t_openModals;
        ++t_unattended;
        m_open = true;
        // Read before m_loop begins the plug-in's own work, since CSkinStep needs the clock of the
        // skin's turn that is being interrupted.
        m_skinClock = Core::CWorkTurn::CurrentHold();
        m_openedIn = Core::CRunningScope::Current();
        m_runs.emplace();
        if (m_openedIn) {
            // The hooks only raise a flag, which Close reads later. Nothing lowers it again, so a
            // scope that stopped and went on while the box was open still counts as stopped.
            const auto stopped = [this] { m_scopeStopped = true; };
            m_watch.emplace(m_openedIn, stopped, [] {}, stopped);
        }
        m_loop.emplace();
    } else if (!std::exchange(t_warned, true)) {
        WarnAction(std::string(action) + ": " + std::to_string(kMaxOpen) +
                   (t_openModals < kMaxOpen ? " boxes and dialogs of skins opened without the user's answer or input"
                                            : " boxes and dialogs of skins are open already") +
                   "; not shown");
    }
}

void CSkinModalScope::Close(bool answered)
{
    // The destructor calls Close again without an answer; the exchange turns that second call into
    // nothing, so the counts are not lowered twice.
    if (!std::exchange(m_open, false))
        return;
    // What the answer runs is the skin's work again.
    m_loop.reset();
    // Lowered before the caller runs what the answer starts, so a box opened by it finds this
    // place free.
    --t_openModals;
    if (m_watch) {
        // Let go of its scope (deleted) or moved counts as stopped: that skin is gone.
        const bool stale = m_scopeStopped || m_watch->GetScope() != m_openedIn || !m_watch->IsScopeRunning();
        m_watch.reset();
        if (stale)
            m_runs->AbortWaitingRuns();
    }
    m_runs.reset();
    if (answered) {
        UserActed();
        ++t_answers;
    }
}

namespace {

void WarnRefusedPath(const System::CFileGate& gate, const char* action, const std::string& path,
                     System::EFileAccess access)
{
    WarnAction(&gate, std::string(action) + ": '" + CoreUtilities::ShortenQuoted(path) +
                          "' lies outside the folders the skin may " +
                          (access == System::EFileAccess::kWrite ? "write" : "read") + "; refused");
}

} // namespace

bool CheckActionPathLength(const System::CFileGate* gate, const char* action, std::string_view path)
{
    if (!System::IsPathTooLong(path))
        return true;
    WarnAction(gate, std::string(action) + ": '" + CoreUtilities::ShortenQuoted(path) +
                         "' " + std::string(System::kPathTooLongText) + "; refused");
    return false;
}

bool ReachActionPath(const System::CFileGate* gate, const char* action, const std::string& path,
                     System::EFileAccess access, System::CGatedPath& reached)
{
    if (!CheckActionPathLength(gate, action, path))
        return false;
    if (!gate)
        return true;
    if (gate->Reach(path.c_str(), access, reached))
        return true;
    WarnRefusedPath(*gate, action, path, access);
    return false;
}

bool CheckActionPath(const System::CFileGate* gate, const char* action, const std::string& path,
                     System::EFileAccess access)
{
    if (!CheckActionPathLength(gate, action, path))
        return false;
    if (!gate || gate->IsAllowed(path.c_str(), access))
        return true;
    WarnRefusedPath(*gate, action, path, access);
    return false;
}

void AddUserPick(const System::CFileGate* gate, const char* path)
{
    if (gate && path && *path)
        gate->AddUserPick(path);
}

GUI::IWidget* GetSkinWidget(IAppModelConnect& model)
{
    // The skin host publishes its widget itself under the widget interface (not a holder of it).
    Runtime::IDynamicObject* object = GetAnyObject(model, "orloUI.widget", nullptr);
    return object ? static_cast<GUI::IWidget*>(object->GetInterface(GUI::kWidgetInterfaceId)) : nullptr;
}

void ShowActionError(const char* text, const char* caption)
{
    // A box of a skin's action as every other: the plug-in's own work while it is up, and refused
    // past the boxes a skin may keep open or open unattended (a timer's failing load each tick:
    // the box's OK is no input to the skin).
    CSkinModalScope modal(caption ? caption : "Error");
    if (!modal.IsOpen())
        return;
    if (IMessageBoxSink* sink = GetMessageBoxSink())
        sink->ShowErrorMessage(nullptr, text, caption);
    else
        GUI::ShowErrorMessage(nullptr, text, caption);
}

std::string GetDefaultExtension(const char* fileTypes)
{
    std::string first(fileTypes ? fileTypes : "");
    // Without a ';' find gives npos and the whole text is kept. For "*.wav;*.aif" the piece is
    // "*.wav" and the result "wav".
    first = first.substr(0, first.find(';'));
    // Searched from the start after each removal, because closing the gap can form a new "*.":
    // "**.." becomes "*." and then empty.
    for (size_t at = first.find("*."); at != std::string::npos; at = first.find("*."))
        first.erase(at, 2);
    return first;
}

int ToIndex(double value)
{
    // Converting a double beyond the range of int is undefined in C++, hence the test first. 2.9
    // gives 2 and -3.7 gives -3, so negative results other than -1 can come out; 2147483647 itself
    // already gives -1.
    return std::isfinite(value) && std::fabs(value) < 2147483647.0 ? int(value) : -1;
}

void SetParamInCapture(Runtime::ICaptureParamObject& param, double value)
{
    param.BeginCapture();
    param.SetValue(value);
    param.EndCapture();
}

std::string GetObjectDataType(const Runtime::IDynamicObject& object)
{
    const char* type = DataModel::GetConstTypeId(object);
    return type ? type : "";
}

namespace {

// The object alone in a dictionary under "content", as the model's serializers expect it.
class COneObject final
{
public:
    // Writing and reading both build their dictionary here, so the name an object is written under
    // is the one it is looked up by.
    explicit COneObject(Runtime::IDynamicObject& object) { m_objects.Add("content", &object, 0); }
    const Runtime::IConstDynamicObjectsDictionary& Get() const { return m_objects; }

private:
    Runtime::CDynamicObjectsDictionary m_objects;
};

} // namespace

bool CObjectContent::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    COneObject one(m_object);
    return DataModel::SerializeObjects(stream, one.Get(),
                                       &DataModel::CDataModelPersistencyPolicy::GetDefault());
}

bool CObjectContent::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    COneObject one(m_object);
    return DataModel::DeSerializeObjects(stream, one.Get(),
                                         &DataModel::CDataModelPersistencyPolicy::GetDefault());
}

} // namespace Orlo::AppEngine::GUIActions
