/*
 * Asks the user for a folder, through either a portal request or a dialog program's command line,
 * both built from the same initial folder and title. Run hands both forms to the shared chooser,
 * checks the answer and returns a copy the caller owns.
 */
#include "gui/dialogs/folder_select_dialog.h"

#include "gui/file_dialogs.h"
#include "system/paths.h"

namespace Orlo::GUI::Dialogs {

void CFolderSelectDialog::SetInitialFolder(const char* path)
{
    StoreFolderPath(m_initialFolder, path);
}

namespace {

// Named, or the dialog program shows its own name ("zenity").
constexpr const char* kTitle = "Select Folder";

} // namespace

std::vector<std::string> CFolderSelectDialog::BuildArguments(const std::string& program) const
{
    const std::string start = m_initialFolder.GetLength() > 0 ? m_initialFolder.GetString() : "";
    // The start folder is the value of the option before it, so it is always given, with "." when
    // none is set.
    if (IsKDialogProgram(program))
        return {program, "--getexistingdirectory", start.empty() ? "." : start, "--title", kTitle};
    std::vector<std::string> argv{program, "--file-selection", "--directory", std::string("--title=") + kTitle};
    // The trailing slash makes the dialog open inside the folder instead of selecting it in its
    // parent: "/srv/data" becomes "--filename=/srv/data/".
    if (!start.empty())
        argv.push_back("--filename=" + start + "/");
    return argv;
}

Platform::SFileChooserRequest CFolderSelectDialog::BuildPortalRequest() const
{
    Platform::SFileChooserRequest request;
    request.directory = true;
    request.title = kTitle;
    // Only an absolute path is passed on; a relative one leaves the request without a start
    // folder.
    if (m_initialFolder.GetLength() > 0 && m_initialFolder.GetString()[0] == '/')
        request.currentFolder = m_initialFolder.GetString();
    return request;
}

bool CFolderSelectDialog::Run(IObject* owner, char*& path)
{
    path = nullptr;
    const HWND ownerWindow = owner ? owner->GetParentWindow() : nullptr;
    std::string answer;
    const auto arguments = [this](const std::string& program) { return BuildArguments(program); };
    // Clears an earlier cancel, which would otherwise end this run too; a Cancel made before this
    // point has no effect.
    m_cancel.Reset();
    if (!RunChooser(ownerWindow, BuildPortalRequest(), arguments,
                    "No folder dialog program (zenity or kdialog) was found.", answer, &m_cancel) ||
        answer.empty() || m_cancel.IsCancelled())
        return false;
    // The answer is not empty here, so reading its first character is valid.
    if (answer.front() != '/' || !System::IsFolder(answer.c_str())) {
        const std::string text = "The folder dialog did not answer with an existing folder:\n" + answer;
        AskInDialogBox(ownerWindow, text, "System File Dialog Error", &m_cancel);
        return false;
    }
    path = Core::CCharString(answer.c_str()).Duplicate();
    return true;
}

} // namespace Orlo::GUI::Dialogs
