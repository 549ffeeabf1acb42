/*
 * Saves and loads one model object through a file, either on a path taken from attributes or a
 * string, or on one the user picks in a dialog. Each run first turns its path into a resolved one,
 * asks the file gate for it and only then lets the skin work runner do the reading or writing. An
 * object's own saver or loader gets the first try and the generic "Export" document is the
 * fallback. The dialog template wraps a save or load action and passes it the chosen path.
 * Pointers found in Connect are borrowed until Disconnect clears them, which listeners and message
 * loops can cause in the middle of a run, so the code tests them again after such calls.
 */
#include "appengine/actions/object_file_actions.h"

#include <cmath>
#include <memory>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/model_view_lookups.h"
#include "core/named_attributes.h"
#include "core/xml_data_object.h"
#include "datamodel/custom_property_files.h"
#include "datamodel/param_capture.h"
#include "datamodel/persistency_policy.h"
#include "datamodel/string_capture.h"
#include "gui/file_dialogs.h"
#include "system/folder_access.h"
#include "system/shell.h"

namespace Orlo::AppEngine::GUIActions {

namespace {

// The model's "alive" switched off for the length of a load, and the load one edit gesture.
class CLoadGesture final
{
public:
    // Opens the capture before touching "alive", so that the switch to 0 and back falls inside the
    // same gesture as the load. A target without ICapture is loaded without one.
    CLoadGesture(Runtime::IDynamicObject& target, Runtime::ICaptureParamObject* alive)
        : m_capture(Runtime::GetInterface<Core::ICapture>(target))
    {
        if (m_capture)
            m_capture->BeginCapture();
        // Only a switch that is on is remembered. When "alive" is 0 already, as in a load nested
        // in another, m_alive stays null and the outer gesture remains the one that turns it on
        // again.
        if (alive && alive->GetValue() != 0) {
            m_alive = alive;
            m_alive->SetValue(0);
        }
    }
    // Undoes the constructor in reverse order on every way out of the load, failed ones included:
    // "alive" goes back to 1 first, then the capture ends.
    ~CLoadGesture()
    {
        if (m_alive)
            m_alive->SetValue(1);
        if (m_capture)
            m_capture->EndCapture();
    }
    // A copy would end the capture and restore "alive" twice.
    CLoadGesture(const CLoadGesture&) = delete;
    CLoadGesture& operator=(const CLoadGesture&) = delete;

private:
    Core::ICapture* m_capture;
    Runtime::ICaptureParamObject* m_alive = nullptr;
};

// Copies a string value and frees the array the stream allocated for it. A missing value gives an
// empty text, so present is what tells it from a value that is there but empty.
std::string ReadText(Serialization::IReadDataStream& stream, const char* name, bool& present)
{
    char* text = nullptr;
    present = stream.ReadString(name, &text);
    std::string copy(text ? text : "");
    delete[] text;
    return copy;
}

// The path of an action: its own, or its string's; normalised, then resolved against the roots.
std::string ResolveActionPath(const std::string& filePath, Runtime::IConstCaptureStringObject* string,
                              Runtime::IConstCaptureParamObject* rootIndex,
                              const System::CRootPathList& roots, bool checkExists)
{
    // A connected string replaces the fixed path even while it is empty; the two are not combined.
    const char* value = string ? string->GetValue() : filePath.c_str();
    Core::CCharString path(NormalizedActionPath(value ? value : "").c_str());
    if (System::IsPathTooLong(path.GetString()))
        return path.GetString(); // the path checks refuse it
    // -1 means no preferred root. With an index parameter at 1, the second folder of the root list
    // is the preferred one.
    int preferred = -1;
    if (rootIndex)
        preferred = ToIndex(rootIndex->GetValue());
    // Without roots the normalised path is used as it is.
    if (!roots.IsEmpty())
        roots.ResolvePath(path, checkExists, preferred);
    return path.GetString();
}

// The path string and root index parameter an action names, each when its id is not empty; true
// when every one named was found.
bool ConnectPathObjects(IAppModelConnect& model, Core::IMessageLog* log, const std::string& stringId,
                        const std::string& indexId, Runtime::IConstCaptureStringObject*& string,
                        Runtime::IConstCaptureParamObject*& index)
{
    // An empty id leaves the pointer null and does not count as a failure. An id that is set but
    // not found makes the result false.
    string = stringId.empty() ? nullptr : GetConstCaptureString(model, stringId.c_str(), log, "object");
    index = indexId.empty() ? nullptr : GetConstCaptureParam(model, indexId.c_str(), log, "parameter");
    return (stringId.empty() || string) && (indexId.empty() || index);
}

} // namespace

// Tries the object's own saver first. When it has none, or when it returns false, the generic
// document is written to the same path.
bool SaveObjectToFile(Runtime::IDynamicObject& object, const char* path, const char* applicativeType,
                      const char* saveContext, bool staged)
{
    if (auto* saver = Runtime::GetInterface<DataModel::IFileSaver>(object); saver && saver->Save(path))
        return true;
    Serialization::CXmlDataObject document("Export");
    Containers::CNamedAttributes context;
    if (saveContext && *saveContext) {
        context.SetValue(DataModel::kApplicativeContext, saveContext);
        document.SetContext(&context);
    }
    // Adapts the object to the serialization interface, so the document can nest it under
    // "content".
    CObjectContent content(object);
    bool ok = document.WriteString("applicative_type", applicativeType ? applicativeType : "");
    // The write stands before "&& ok", so each value is still written after an earlier one failed.
    // The combined result then decides whether the file is saved: an incomplete document does not
    // reach the disk.
    ok = document.WriteString("data_type", GetObjectDataType(object).c_str()) && ok;
    ok = document.WriteObject("content", content) && ok;
    // The gate's staged file alone; a model without a gate (no skin's) names the file itself.
    return ok && document.SaveFile(path, staged ? CoreUtilities::CWritePlaces().AddFile(path)
                                                : CoreUtilities::CWritePlaces::Anywhere());
}

// Goes from the cheapest form to the most general: the path as text, the object's own loader, then
// the generic document. The gesture spans all of them, so a loader that gives up and the fallback
// after it count as one edit.
bool CObjectFileLoader::Load(const char* path)
{
    if (!m_target)
        return false;
    CLoadGesture gesture(*m_target, m_alive);
    if (!m_target)
        return false; // disconnected by a listener of "alive"
    // Only the text of the path is stored here; the file is not opened and the gate is not asked.
    // A target that is no string goes on to the file forms below.
    if (m_applicativeType == "system::filepath") {
        if (auto* string = Runtime::GetInterface<Runtime::ICaptureStringObject>(*m_target)) {
            string->SetValue(path);
            return true;
        }
    }
    System::CGatedPath reached;
    if (!ReachActionPath(m_gate, "LoadObject", path ? path : "", System::EFileAccess::kRead, reached))
        return false;
    // When the gate opened nothing, as for a model without a gate, the given path itself is read.
    const char* file = reached.IsOpen() ? reached.GetPath() : path;
    if (auto* loader = Runtime::GetInterface<DataModel::IFileLoader>(*m_target); loader && loader->Load(file))
        return true;
    return LoadGeneric(file);
}

// Checks both type values before the content is read, so a file of another kind is refused while
// the target is still unchanged.
bool CObjectFileLoader::LoadGeneric(const char* path)
{
    Serialization::CXmlDataObject document("Export");
    Containers::CNamedAttributes context;
    if (!m_loadContext.empty()) {
        context.SetValue(DataModel::kApplicativeContext, m_loadContext.c_str());
        document.SetContext(&context);
    }
    if (!document.LoadFile(path))
        return false;
    bool present = false;
    const std::string applicativeType = ReadText(document, "applicative_type", present);
    // Refuses only a real mismatch. A file without the value passes, and so does any file when
    // this loader has no type set.
    if (present && !m_applicativeType.empty() && applicativeType != m_applicativeType)
        return false;
    const std::string dataType = ReadText(document, "data_type", present);
    const std::string targetType = GetObjectDataType(*m_target);
    // The same rule for the data type: a file that says nothing, or a target without a data type,
    // is let through.
    if (present && !targetType.empty() && dataType != targetType)
        return false;
    CObjectContent content(*m_target);
    return document.ReadObject("content", content);
}

CSaveObjectAction::CSaveObjectAction(const Containers::IConstNamedAttributes& attributes, bool withPathString)
    : m_objectId(AttributeText(attributes, "object_id")),
      m_filePathStringId(withPathString ? AttributeText(attributes, "file_path_string_id") : ""),
      m_applicativeType(AttributeText(attributes, "applicative_type")),
      m_saveContext(AttributeText(attributes, "save_context")),
      m_rootPathIndexParamId(AttributeText(attributes, "root_path_index_param_id")),
      m_filePath(AttributePath(attributes, "file_path"))
{
    // The attribute may list several folders: "/a;/b" gives two roots, between which the root
    // index parameter can choose.
    m_rootPaths.AddFolders(AttributeText(attributes, "root_path").c_str(), ';');
}

void CSaveObjectAction::SetFilePath(const char* path)
{
    m_filePath = path ? path : "";
}

bool CSaveObjectAction::Connect(IAppModelConnect& model)
{
    // The path string and index are looked up even when the target is missing, so one Connect logs
    // each id that was not found.
    Core::IMessageLog* log = ContextLog(GetContext());
    m_target = GetAnyObject(model, m_objectId.c_str(), log);
    m_gate = model.GetFileGate();
    const bool linked = ConnectPathObjects(model, log, m_filePathStringId, m_rootPathIndexParamId,
                                           m_filePathString, m_rootPathIndexParam);
    m_runner.Connect(model);
    return m_target && linked;
}

void CSaveObjectAction::Disconnect()
{
    m_target = nullptr;
    m_gate = nullptr;
    m_filePathString = nullptr;
    m_rootPathIndexParam = nullptr;
}

void CSaveObjectAction::Execute()
{
    // checkExists is false because the file of a save need not exist yet; CLoadObjectAction passes
    // true.
    const std::string path =
        ResolveActionPath(m_filePath, m_filePathString, m_rootPathIndexParam, m_rootPaths, false);
    System::CGatedPath reached;
    if (!m_target || !ReachActionPath(m_gate, "SaveObject", path, System::EFileAccess::kWrite, reached))
        return;
    // Written where the gate says, then moved into the checked folder through its descriptor. A
    // timer saving a hosted slot serialized the hosted plug-in's state at each tick outside the
    // skin's share.
    m_runner.Run(
        "SaveObject",
        [&] {
            // A failed write skips Commit, so the staged file is not moved to its destination.
            if (SaveObjectToFile(*m_target, reached.IsOpen() ? reached.GetPath() : path.c_str(),
                                 m_applicativeType.c_str(), m_saveContext.c_str(), reached.IsOpen()))
                reached.Commit();
        },
        System::IsInUserGesture());
}

CLoadObjectAction::CLoadObjectAction(const Containers::IConstNamedAttributes& attributes, bool withPathString)
    : m_objectId(AttributeText(attributes, "object_id")),
      m_filePathStringId(withPathString ? AttributeText(attributes, "file_path_string_id") : ""),
      m_rootPathIndexParamId(AttributeText(attributes, "root_path_index_param_id")),
      m_filePath(AttributePath(attributes, "file_path")),
      m_loader(AttributeText(attributes, "applicative_type"), AttributeText(attributes, "load_context"))
{
    m_rootPaths.AddFolders(AttributeText(attributes, "root_path").c_str(), ';');
}

void CLoadObjectAction::SetFilePath(const char* path)
{
    m_filePath = path ? path : "";
}

bool CLoadObjectAction::Connect(IAppModelConnect& model)
{
    Core::IMessageLog* log = ContextLog(GetContext());
    Runtime::IDynamicObject* target = GetAnyObject(model, m_objectId.c_str(), log);
    const bool linked = ConnectPathObjects(model, log, m_filePathStringId, m_rootPathIndexParamId,
                                           m_filePathString, m_rootPathIndexParam);
    // "alive" is looked up without a log and does not affect the result: a model without it is no
    // error.
    m_loader.SetTarget(target, GetCaptureParam(model, "alive", nullptr, "object"));
    m_loader.SetFileGate(model.GetFileGate());
    m_runner.Connect(model);
    return target && linked;
}

void CLoadObjectAction::Disconnect()
{
    // Clears the loader's target and "alive" but not its gate, which therefore has its own call.
    m_loader.Disconnect();
    m_loader.SetFileGate(nullptr);
    m_filePathString = nullptr;
    m_rootPathIndexParam = nullptr;
}

void CLoadObjectAction::Execute()
{
    Load(System::IsInUserGesture());
}

void CLoadObjectAction::Load(bool input)
{
    const std::string path =
        ResolveActionPath(m_filePath, m_filePathString, m_rootPathIndexParam, m_rootPaths, true);
    // Set inside the lambda to tell a refusal by the runner from a load that failed. With loaded
    // alone, a refused run would show the error box too.
    bool ran = false;
    bool loaded = false;
    const auto load = [&] {
        ran = true;
        loaded = m_loader.Load(path.c_str());
    };
    // A timer loading a file that restores hosted plug-ins held the host's loop outside the
    // skin's share, each load counting its hosted plug-ins afresh.
    m_runner.Run("LoadObject", load, input);
    // The box runs a message loop in which this action may be deleted, so no member is used after
    // it.
    if (ran && !loaded)
        ShowActionError("Could not load data from file.", "Load File Error");
}

// The embedded action is built with withPathString false: it ignores "file_path_string_id", and a
// string cannot override the path chosen in the dialog.
template <class EmbeddedAction, bool kSave>
TObjectDialogAction<EmbeddedAction, kSave>::TObjectDialogAction(
    const Containers::IConstNamedAttributes& attributes)
    : m_action(attributes, false), m_title(AttributeText(attributes, "title")),
      m_defaultPath(AttributePath(attributes, "default_path")),
      m_fileTypes(AttributeText(attributes, "file_types")),
      m_resultParamId(AttributeText(attributes, "result_param_id"))
{
    // Only an absent attribute becomes "*"; one that is present but empty stays empty.
    if (!attributes.GetValue("file_types"))
        m_fileTypes = "*";
}

template <class EmbeddedAction, bool kSave>
bool TObjectDialogAction<EmbeddedAction, kSave>::Connect(IAppModelConnect& model)
{
    // The embedded action borrows this action's context while it connects, so its lookups report
    // to the same log. Its own context is put back afterwards.
    void* context = m_action.ExchangeContext(GetContext());
    bool ok = m_action.Connect(model);
    m_gate = model.GetFileGate();
    m_widget = GetSkinWidget(model);
    m_action.ExchangeContext(context);
    if (!m_resultParamId.empty()) {
        m_resultParam =
            GetCaptureParam(model, m_resultParamId.c_str(), ContextLog(GetContext()), "writable parameter");
        ok = ok && m_resultParam;
    }
    return ok;
}

template <class EmbeddedAction, bool kSave> TObjectDialogAction<EmbeddedAction, kSave>::~TObjectDialogAction()
{
    // The dialog lives on the stack of an Execute still running. Cancelling makes its Run return,
    // and Execute then sees through its life token that the action is gone.
    if (m_openDialog)
        m_openDialog->Cancel();
}

template <class EmbeddedAction, bool kSave> void TObjectDialogAction<EmbeddedAction, kSave>::EndDialog()
{
    if (m_openDialog)
        m_openDialog->Cancel();
}

template <class EmbeddedAction, bool kSave> void TObjectDialogAction<EmbeddedAction, kSave>::Disconnect()
{
    // Comes first, so that the answer of a dialog still open no longer stands once the pointers
    // below are null.
    DropAnswer();
    m_action.Disconnect();
    m_resultParam = nullptr;
    m_gate = nullptr;
    m_widget = nullptr;
}

template <class EmbeddedAction, bool kSave> void TObjectDialogAction<EmbeddedAction, kSave>::Execute()
{
    // Re-entered from the dialog's message loop: one dialog at a time, so that a cancel reaches it.
    if (m_openDialog || !IsScopeRunning())
        return;
    // A refused scope ends the run before a dialog exists, and the result parameter keeps its
    // value.
    CSkinModalScope modal(kSave ? "DisplayObjectSaveDialog" : "DisplayObjectLoadDialog");
    if (!modal.IsOpen())
        return;
    std::unique_ptr<GUI::Dialogs::CFileDialog> dialog;
    if constexpr (kSave)
        dialog = std::make_unique<GUI::Dialogs::CFileSaveDialog>();
    else
        dialog = std::make_unique<GUI::Dialogs::CFileOpenDialog>();
    if (!m_defaultPath.empty()) {
        // Folders are made only where the skin may write.
        if (!m_gate || m_gate->IsAllowed(m_defaultPath.c_str(), System::EFileAccess::kWrite))
            System::CreateFolderPath(m_defaultPath.c_str());
        dialog->SetInitialDirectory(m_defaultPath.c_str());
    }
    dialog->SetTitle(m_title.c_str());
    dialog->AddFileType(m_fileTypes.c_str(), m_fileTypes.c_str());
    if constexpr (kSave) {
        const std::string extension = GetDefaultExtension(m_fileTypes.c_str());
        if (!extension.empty())
            dialog->SetDefaultExtension(extension.c_str());
    } else {
        dialog->SetFileMustExist(true);
    }
    // Run allocates the chosen path. It is owned from right after the call, before the early
    // returns, so each of them frees it.
    char* chosen = nullptr;
    // The watch is held on the stack and stays readable after this action is deleted; the ticket
    // tells whether a Disconnect or stop came while the dialog was open.
    const std::shared_ptr<const bool> alive = m_life.Watch();
    const unsigned ticket = TakeTicket();
    m_openDialog = dialog.get();
    const bool ok = dialog->Run(m_widget, chosen);
    modal.Close(ok && chosen);
    const std::unique_ptr<char[]> path(chosen);
    if (!*alive)
        return; // deleted under the dialog
    // Cleared before the ticket is tested. Otherwise an action disconnected under its dialog would
    // refuse to open another one after it is connected again.
    m_openDialog = nullptr;
    if (!AnswerStands(ticket))
        return; // disconnected or stopped under the dialog: cancelled
    if (ok && path) {
        // The gate must learn of the pick before the embedded action asks it for the same path.
        AddUserPick(m_gate, path.get());
        m_action.SetFilePath(path.get());
        // The user chose the file: the load is the user's.
        if constexpr (kSave)
            m_action.Execute();
        else
            m_action.Load(true);
        if (!*alive)
            return; // deleted under the load's error box
    }
    // Tells whether a file was chosen, not whether it worked: a cancel gives 0, a chosen file that
    // failed to load gives 1. A disconnect during the load's error box has made the pointer null.
    if (m_resultParam)
        m_resultParam->SetValue(ok && path ? 1 : 0);
}

// The member bodies are in this source file, so the two forms used elsewhere are instantiated
// here.
template class TObjectDialogAction<CSaveObjectAction, true>;
template class TObjectDialogAction<CLoadObjectAction, false>;

} // namespace Orlo::AppEngine::GUIActions
