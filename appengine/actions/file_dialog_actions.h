#pragma once

#include <string>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/custom_actions.h"
#include "core/object_dictionary.h"
#include "gui/dialogs/folder_select_dialog.h"
#include "gui/file_dialogs.h"
#include "system/paths.h"

// Skin actions that ask for a file to open, a file to save or a folder, and write the answer
// into strings and parameters: "DisplayFileOpenDialog", "DisplayFileSaveDialog" and
// "DisplayFolderSelectDialog". Paths are kept relative to the first root folder holding them.
// The dialogs are modal; whatever is disconnected while one is open is left alone afterwards, and
// a stop of the scope they were built in ends an open one as cancelled (CDialogAction).
// Window thread only.
namespace Orlo::AppEngine::GUIActions {

class CLaunchFileDialogAction : public CDialogAction
{
public:
    explicit CLaunchFileDialogAction(const Containers::IConstNamedAttributes& attributes);
    // Deleted under its dialog: the dialog program ends.
    ~CLaunchFileDialogAction() override;

    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

protected:
    CLifeToken m_life;
    bool m_isOpenDialog = false;
    std::string m_fileTypes;
    std::string m_defaultExtension; // save dialogs only

private:
    // CDialogAction
    void EndDialog() override;
    // The current file from the path string, joined to a root folder when relative; empty when
    // its folder does not exist.
    std::string FindCurrentFile(const std::string& path, int index) const;

    std::string m_filePathStringId;
    std::string m_fileNameStringId;
    std::string m_resultParamId;
    std::string m_rootPathIndexParamId;
    std::string m_title;
    std::string m_defaultPath;
    bool m_openBundles = true; // kept; bundles are plain folders here
    System::CRootPathList m_rootPaths;
    Runtime::ICaptureStringObject* m_filePathString = nullptr;
    Runtime::ICaptureStringObject* m_fileNameString = nullptr;
    Runtime::ICaptureParamObject* m_resultParam = nullptr;
    Runtime::ICaptureParamObject* m_rootPathIndexParam = nullptr;
    const System::CFileGate* m_gate = nullptr;
    GUI::IWidget* m_widget = nullptr; // its top-level window owns the dialog
    // The dialog while Execute runs it (it lives on Execute's stack).
    GUI::Dialogs::CFileDialog* m_openDialog = nullptr;
};

class CLaunchFileOpenDialogAction final : public CLaunchFileDialogAction
{
public:
    using CLaunchFileDialogAction::CLaunchFileDialogAction;
    void Execute() override;
};

// Proposes the file name string's name and appends the first file type's extension to a name
// typed without one.
class CLaunchFileSaveDialogAction final : public CLaunchFileDialogAction
{
public:
    using CLaunchFileDialogAction::CLaunchFileDialogAction;
    bool Connect(IAppModelConnect& model) override;
};

class CLaunchFolderSelectDialogAction final : public CDialogAction
{
public:
    explicit CLaunchFolderSelectDialogAction(const Containers::IConstNamedAttributes& attributes);
    ~CLaunchFolderSelectDialogAction() override;

    bool Connect(IAppModelConnect& model) override;
    // Also ends an open dialog as cancelled.
    void Disconnect() override;
    void Execute() override;

private:
    // CDialogAction
    void EndDialog() override;

    CLifeToken m_life;
    std::string m_filePathStringId;
    System::CRootPathList m_rootPaths;
    Runtime::ICaptureStringObject* m_filePathString = nullptr;
    GUI::Dialogs::CFolderSelectDialog* m_openDialog = nullptr;
    const System::CFileGate* m_gate = nullptr;
    GUI::IWidget* m_widget = nullptr; // its top-level window owns the dialog
};

using CLaunchFileOpenDialogActionFactory = TObjectActionFactory<CLaunchFileOpenDialogAction>;
using CLaunchFileSaveDialogActionFactory = TObjectActionFactory<CLaunchFileSaveDialogAction>;
using CLaunchFolderSelectDialogActionFactory = TObjectActionFactory<CLaunchFolderSelectDialogAction>;

} // namespace Orlo::AppEngine::GUIActions
