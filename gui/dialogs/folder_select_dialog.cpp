#include "gui/dialogs/folder_select_dialog.h"

#include "gui/file_dialogs.h"
#include "gui/window_facade.h"
#include "system/paths.h"

namespace Orlo::GUI::Dialogs {

void CFolderSelectDialog::SetInitialFolder(const char* path)
{
    StoreFolderPath(m_initialFolder, path);
}

std::vector<std::string> CFolderSelectDialog::BuildArguments(const std::string& program) const
{
    const std::string start = m_initialFolder.GetLength() > 0 ? m_initialFolder.GetString() : "";
    if (IsKDialogProgram(program))
        return {program, "--getexistingdirectory", start.empty() ? "." : start};
    std::vector<std::string> argv{program, "--file-selection", "--directory"};
    if (!start.empty())
        argv.push_back("--filename=" + start + "/");
    return argv;
}

bool CFolderSelectDialog::Run(IObject* owner, char*& path)
{
    path = nullptr;
    const HWND ownerWindow = owner ? owner->GetParentWindow() : nullptr;
    const std::string program = FindFileDialogProgram();
    if (program.empty()) {
        ShowErrorMessage(ownerWindow, "No folder dialog program (zenity or kdialog) was found.",
                         "System File Dialog Error");
        return false;
    }
    std::string answer;
    if (!RunFileDialogProgram(ownerWindow, BuildArguments(program), answer) || answer.empty() ||
        !System::IsFolder(answer.c_str()))
        return false;
    path = Core::CCharString(answer.c_str()).Duplicate();
    return true;
}

} // namespace Orlo::GUI::Dialogs
