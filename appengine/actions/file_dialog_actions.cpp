/*
 * Shows modal open, save and folder dialogs for skin actions and hands the user's choice to model
 * objects. Connect resolves the configured ids to objects, Execute seeds a dialog from their
 * current values, runs it and writes the answer back, and Disconnect lets go of the objects.
 * Running a dialog pumps messages, so the action can be deleted, disconnected or stopped before
 * Run returns. After Run, Execute therefore checks first that the object still lives and then that
 * its ticket stands, before it writes any answer.
 */
#include "appengine/actions/file_dialog_actions.h"

#include "system/folder_access.h"

#include <memory>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/model_view_lookups.h"
#include "appengine/skin/attribute_readers.h"
#include "core/named_attributes.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "gui/dialogs/folder_select_dialog.h"
#include "gui/file_dialogs.h"
#include "system/folder_access.h"

namespace Orlo::AppEngine::GUIActions {

namespace {


// Tests only the folder, so a path to a file that does not exist yet still passes. A path without
// a folder part gives false.
bool FolderPartExists(const std::string& path)
{
    const std::unique_ptr<char[]> folder(System::GetFolderPath(path.c_str()));
    return folder && *folder.get() && System::IsFolder(folder.get());
}

// The path helpers hand over a heap buffer, which is freed here; a null result becomes an empty
// string.
std::string NameOf(const std::string& path, bool withExtension)
{
    const std::unique_ptr<char[]> name(withExtension ? System::GetFileName(path.c_str())
                                                     : System::GetFileNameWithoutExtension(path.c_str()));
    return name ? name.get() : "";
}

} // namespace

// The "*" pattern stands in only when file_types is absent; an attribute that is present is taken
// as it reads, even if empty.
CLaunchFileDialogAction::CLaunchFileDialogAction(const Containers::IConstNamedAttributes& attributes)
    : m_fileTypes(attributes.GetValue("file_types") ? AttributeText(attributes, "file_types") : "*"),
      m_filePathStringId(AttributeText(attributes, "file_path_string_id")),
      m_fileNameStringId(AttributeText(attributes, "file_name_string_id")),
      m_resultParamId(AttributeText(attributes, "result_param_id")),
      m_rootPathIndexParamId(AttributeText(attributes, "root_path_index_param_id")),
      m_title(AttributeText(attributes, "title")), m_defaultPath(AttributePath(attributes, "default_path")),
      m_openBundles(!IsFalse(attributes, "open_bundles"))
{
    m_rootPaths.AddFolders(AttributeText(attributes, "root_path").c_str(), ';');
}

// An empty id is optional: its pointer becomes null and the result is unaffected. An id that is
// given but not found makes the result false, yet the remaining lookups still run, so one call
// tries them all.
bool CLaunchFileDialogAction::Connect(IAppModelConnect& model)
{
    Core::IMessageLog* log = ContextLog(GetContext());
    bool ok = true;
    auto lookString = [&](const std::string& id, Runtime::ICaptureStringObject*& string) {
        string = id.empty() ? nullptr : GetCaptureString(model, id.c_str(), log, "writable string");
        ok = ok && (id.empty() || string);
    };
    auto lookParam = [&](const std::string& id, Runtime::ICaptureParamObject*& param) {
        param = id.empty() ? nullptr : GetCaptureParam(model, id.c_str(), log, "writable parameter");
        ok = ok && (id.empty() || param);
    };
    lookString(m_filePathStringId, m_filePathString);
    lookString(m_fileNameStringId, m_fileNameString);
    lookParam(m_resultParamId, m_resultParam);
    lookParam(m_rootPathIndexParamId, m_rootPathIndexParam);
    m_gate = model.GetFileGate();
    m_widget = GetSkinWidget(model);
    return ok;
}

// Cancels without deleting, because the dialog belongs to the Execute call still on the stack.
// That call sees the cleared life flag and returns without touching members.
CLaunchFileDialogAction::~CLaunchFileDialogAction()
{
    if (m_openDialog)
        m_openDialog->Cancel();
}

void CLaunchFileDialogAction::EndDialog()
{
    if (m_openDialog)
        m_openDialog->Cancel();
}

void CLaunchFileDialogAction::Disconnect()
{
    // An open dialog ends as cancelled; Execute then writes nothing.
    DropAnswer();
    m_filePathString = nullptr;
    m_fileNameString = nullptr;
    m_resultParam = nullptr;
    m_rootPathIndexParam = nullptr;
    m_widget = nullptr;
}

// Gives a full path whose folder exists, or an empty string. An absolute path is taken as it is or
// rejected, without trying the roots. A relative one is tried under the preferred root first, then
// under all in order: with three roots and index 1, the order is 1, 0, 1, 2.
std::string CLaunchFileDialogAction::FindCurrentFile(const std::string& path, int index) const
{
    if (path.empty())
        return {};
    if (System::IsAbsolutePath(path.c_str()))
        return FolderPartExists(path) ? path : std::string();
    auto tryRoot = [&](int root) -> std::string {
        Core::CCharString candidate(m_rootPaths.GetFolder(root));
        System::AppendToPath(candidate, path.c_str());
        System::NormalizePath(candidate);
        return FolderPartExists(candidate.GetString()) ? candidate.GetString() : std::string();
    };
    if (index != -1)
        if (std::string found = tryRoot(index); !found.empty())
            return found;
    for (int root = 0; root < m_rootPaths.GetCount(); ++root)
        if (std::string found = tryRoot(root); !found.empty())
            return found;
    return {};
}

void CLaunchFileDialogAction::Execute()
{
    // Re-entered from the dialog's message loop: one dialog at a time, so that a cancel reaches it.
    if (m_openDialog || !IsScopeRunning())
        return;
    // If the scope does not open, nothing is shown and the result parameter keeps its old value.
    CSkinModalScope modal(m_isOpenDialog ? "DisplayFileOpenDialog" : "DisplayFileSaveDialog");
    if (!modal.IsOpen())
        return;
    std::unique_ptr<GUI::Dialogs::CFileDialog> dialog;
    if (m_isOpenDialog)
        dialog = std::make_unique<GUI::Dialogs::CFileOpenDialog>();
    else
        dialog = std::make_unique<GUI::Dialogs::CFileSaveDialog>();
    dialog->SetFileMustExist(m_isOpenDialog);
    if (!m_isOpenDialog && !m_defaultExtension.empty())
        dialog->SetDefaultExtension(m_defaultExtension.c_str());

    // With two roots, 0 and 1 are kept, while 2 or -5 becomes -1, meaning no preferred root.
    // GetFolder below relies on this range check.
    int index = m_rootPathIndexParam ? ToIndex(m_rootPathIndexParam->GetValue()) : -1;
    if (index < 0 || index >= m_rootPaths.GetCount())
        index = -1;
    const std::string proposedName = m_fileNameString && m_fileNameString->GetValue()
                                         ? std::string(m_fileNameString->GetValue())
                                         : std::string();
    if (m_filePathString) {
        const std::string path = NormalizedActionPath(m_filePathString->GetValue() ? m_filePathString->GetValue() : "");
        const std::string found = FindCurrentFile(path, index);
        if (!found.empty()) {
            dialog->SetFileName(found.c_str());
        } else {
            // The default path wins over the roots; without a valid index the first root is used.
            std::string folder = m_defaultPath;
            if (folder.empty() && !m_rootPaths.IsEmpty())
                folder = m_rootPaths.GetFolder(index < 0 ? 0 : index);
            if (!folder.empty()) {
                // Folders are made only where the skin may write.
                if (!System::IsFolder(folder.c_str()) &&
                    (!m_gate || m_gate->IsAllowed(folder.c_str(), System::EFileAccess::kWrite)))
                    System::CreateFolderPath(folder.c_str());
                dialog->SetInitialDirectory(folder.c_str());
            }
            // Only a save dialog proposes a name for a file whose folder was not found. The path's
            // own file name comes before the name string, and its subfolders are dropped:
            // "sub\a.txt" with folder "D:\Out" proposes "D:\Out\a.txt".
            if (!m_isOpenDialog && (!path.empty() || !proposedName.empty())) {
                std::string name = NameOf(path, true);
                if (name.empty())
                    name = proposedName;
                Core::CCharString proposal(folder.c_str());
                System::AppendToPath(proposal, name.c_str());
                System::NormalizePath(proposal);
                dialog->SetFileName(proposal.GetString());
            }
        }
    }
    dialog->AddFileType(m_fileTypes.c_str(), m_fileTypes.c_str());
    dialog->SetTitle(m_title.c_str());
    char* answer = nullptr;
    // A local copy of the shared flag, so it can still be read after this object is gone.
    const std::shared_ptr<const bool> alive = m_life.Watch();
    const unsigned ticket = TakeTicket();
    // Lets EndDialog and the destructor reach the running dialog, and makes a nested Execute
    // return at once.
    m_openDialog = dialog.get();
    const bool ok = dialog->Run(m_widget, answer);
    modal.Close(ok && answer);
    // Takes ownership before the early returns, so the answer is freed on each of them.
    const std::unique_ptr<char[]> chosen(answer);
    if (!*alive)
        return; // deleted under the dialog
    // Cleared before the ticket check; otherwise a dropped answer would leave a dangling pointer
    // that blocks every later Execute.
    m_openDialog = nullptr;
    if (!AnswerStands(ticket))
        return; // disconnected or stopped under the dialog: cancelled
    // The dialog ran a message loop: re-read what is still connected.
    if (ok && chosen) {
        AddUserPick(m_gate, chosen.get());
        if (m_filePathString || m_rootPathIndexParam) {
            // With roots "C:\A;D:\B", picking "D:\B\x\y.txt" gives index 1 and "x\y.txt". The
            // index is written before the path, so whatever reacts to the path finds the matching
            // root.
            Core::CCharString relative(chosen.get());
            const int rootIndex = m_rootPaths.FindContainingFolder(relative);
            if (m_rootPathIndexParam)
                SetParamInCapture(*m_rootPathIndexParam, rootIndex);
            if (m_filePathString)
                m_filePathString->SetValue(relative.GetString());
        }
        // The name is stored without its extension: "y.txt" becomes "y".
        if (m_fileNameString)
            m_fileNameString->SetValue(NameOf(chosen.get(), false).c_str());
    }
    // Written last, when path and name are already in place. A plain cancel writes 0; a dropped
    // answer never gets here.
    if (m_resultParam)
        SetParamInCapture(*m_resultParam, ok && chosen ? 1 : 0);
}

// The flag must be set before the base call, which picks the dialog class and the file-must-exist
// rule from it.
void CLaunchFileOpenDialogAction::Execute()
{
    m_isOpenDialog = true;
    CLaunchFileDialogAction::Execute();
}

// The extension is derived before any Execute can need it; if it is empty, the dialog gets no
// default extension.
bool CLaunchFileSaveDialogAction::Connect(IAppModelConnect& model)
{
    m_defaultExtension = GetDefaultExtension(m_fileTypes.c_str());
    return CLaunchFileDialogAction::Connect(model);
}

CLaunchFolderSelectDialogAction::CLaunchFolderSelectDialogAction(
    const Containers::IConstNamedAttributes& attributes)
    : m_filePathStringId(AttributeText(attributes, "file_path_string_id"))
{
    m_rootPaths.AddFolders(AttributeText(attributes, "root_path").c_str(), ';');
}

// The gate and widget are fetched before the early return because an action without a string id
// still shows its dialog and registers the pick.
bool CLaunchFolderSelectDialogAction::Connect(IAppModelConnect& model)
{
    m_gate = model.GetFileGate();
    m_widget = GetSkinWidget(model);
    if (m_filePathStringId.empty())
        return true;
    m_filePathString =
        GetCaptureString(model, m_filePathStringId.c_str(), ContextLog(GetContext()), "writable string");
    return m_filePathString != nullptr;
}

CLaunchFolderSelectDialogAction::~CLaunchFolderSelectDialogAction()
{
    if (m_openDialog)
        m_openDialog->Cancel();
}

void CLaunchFolderSelectDialogAction::EndDialog()
{
    if (m_openDialog)
        m_openDialog->Cancel();
}

void CLaunchFolderSelectDialogAction::Disconnect()
{
    m_filePathString = nullptr;
    m_widget = nullptr;
    DropAnswer();
}

// Follows the same order of checks as the file dialogs, but the dialog lives on this stack frame,
// so m_openDialog must not outlast the call.
void CLaunchFolderSelectDialogAction::Execute()
{
    if (m_openDialog || !IsScopeRunning())
        return; // re-entered from the dialog's message loop, or stopped
    CSkinModalScope modal("DisplayFolderSelectDialog");
    if (!modal.IsOpen())
        return;
    GUI::Dialogs::CFolderSelectDialog dialog;
    if (m_filePathString) {
        Core::CCharString folder(NormalizedActionPath(m_filePathString->GetValue() ? m_filePathString->GetValue() : "").c_str());
        // Rewrites the folder in place; -1 is passed because this action has no root index
        // parameter.
        m_rootPaths.ResolvePath(folder, true, -1);
        dialog.SetInitialFolder(folder.GetString());
    }
    char* answer = nullptr;
    const std::shared_ptr<const bool> alive = m_life.Watch();
    const unsigned ticket = TakeTicket();
    m_openDialog = &dialog;
    const bool ok = dialog.Run(m_widget, answer);
    modal.Close(ok && answer);
    const std::unique_ptr<char[]> chosen(answer);
    if (!*alive)
        return; // deleted under the dialog
    m_openDialog = nullptr;
    if (!AnswerStands(ticket))
        return; // disconnected or stopped under the dialog: cancelled
    if (ok && chosen)
        AddUserPick(m_gate, chosen.get());
    if (ok && chosen && m_filePathString) {
        Core::CCharString relative(chosen.get());
        // Called for its rewriting of the path relative to a root; the returned index is not
        // needed here.
        m_rootPaths.FindContainingFolder(relative);
        m_filePathString->SetValue(relative.GetString());
    }
}

} // namespace Orlo::AppEngine::GUIActions
