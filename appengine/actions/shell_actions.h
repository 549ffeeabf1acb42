#pragma once

#include <string>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/custom_actions.h"
#include "core/geometry.h"
#include "core/object_dictionary.h"
#include "gui/controls/template_message_box.h"
#include "system/paths.h"
#include "win32/window.h"

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::DataModel::Objects {
class IConstAction;
} // namespace Orlo::DataModel::Objects

namespace Orlo::GUI {
class IWidget;
} // namespace Orlo::GUI

// Skin actions that talk to the user and the desktop: "DisplayMessageBox" (a modal box whose
// buttons run actions), "OpenUrl" (a web address or a document, optionally through a program)
// and "OpenDirectory" (a folder in the file browser). Window thread only.
namespace Orlo::AppEngine::GUIActions {

// Where the actions reach the desktop; tests replace them. Each setter returns the previous one.
using MessageBoxFunction = int (*)(const GUI::CMessageBoxRequest& request);
using ShellOpener = bool (*)(const char* document, const char* program);
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function); // null: the window layer's box
ShellOpener SetShellOpener(ShellOpener opener);                        // null: System::ShellOpen
// Refused opens are logged here as warnings; null writes them to the standard error.
Core::IMessageLog* SetShellWarningLog(Core::IMessageLog* log);

// Its box counts among the boxes and dialogs of skins open at a time (CSkinModalScope). Its
// scope stopping (its item retired) closes an open box and drops its answer (CDialogAction), and
// no box opens until the scope runs again.
class CShowMessageBoxAction final : public CDialogAction
{
public:
    explicit CShowMessageBoxAction(const Containers::IConstNamedAttributes& attributes);

    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    // Shows the box; the button that closed it (or "close_button" when none did) goes to
    // "result_param_id", and that button's action runs. A box open when the action is
    // disconnected or deleted ends as cancelled and nothing runs.
    void Execute() override;

private:
    // CDialogAction
    void EndDialog() override { m_boxCloser.Close(); }

    CLifeToken m_life;
    GUI::CMessageBoxCloser m_boxCloser;
    bool m_showing = false;
    std::string m_title;
    std::string m_message;
    int m_style = 1;
    int m_timeout = -1;
    int m_buttonCount = 0;
    std::string m_buttonTexts[4];
    std::string m_buttonActionIds[4];
    int m_closeButton = -1;
    std::string m_resultParamId;
    DataModel::Objects::IConstAction* m_buttonActions[4] = {};
    Runtime::ICaptureParamObject* m_resultParam = nullptr;
    GUI::IWidget* m_widget = nullptr; // the skin's: its window owns the box
};

// Opens a web or mail address, or an existing document that is not a program and lies where the
// skin may read, with the desktop's handler. The program comes only from the "application" attribute: none,
// or "explorer.exe" to reveal the document in its folder; others only when allowed by SetAllowPrograms. A
// program named by a string is refused.
class COpenURLAction final : public CBaseCustomAction
{
public:
    explicit COpenURLAction(const Containers::IConstNamedAttributes& attributes);

    // Whether programs other than "explorer.exe" may be started (off by default).
    static void SetAllowPrograms(bool allow);
    static bool GetAllowPrograms();

    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    std::string m_url;
    std::string m_application;
    std::string m_urlStringId;
    std::string m_applicationStringId;
    std::string m_rootPathIndexParamId;
    System::CRootPathList m_rootPaths;
    Runtime::IConstCaptureStringObject* m_urlString = nullptr;
    Runtime::IConstCaptureStringObject* m_applicationString = nullptr;
    Runtime::IConstCaptureParamObject* m_rootPathIndexParam = nullptr;
    const System::CFileGate* m_gate = nullptr;
    GUI::IWidget* m_widget = nullptr; // the skin's: its window owns the box shown without an opener
    bool m_gestureWarned = false;
};

// Opens an existing folder the skin may read in the file browser; a file path opens the folder
// that holds it.
class COpenDirectoryAction final : public CBaseCustomAction
{
public:
    explicit COpenDirectoryAction(const Containers::IConstNamedAttributes& attributes);

    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override
    {
        m_urlString = nullptr;
        m_gate = nullptr;
        m_widget = nullptr;
    }
    void Execute() override;

    // For an action outside a skin's model (a host's menu item): the window whose top-level
    // window owns the box shown without an opener. It must outlive Execute.
    void SetOwnerWindow(Win32::HWND window) { m_ownerWindow = window; }

private:
    std::string m_url;
    std::string m_urlStringId;
    System::CRootPathList m_rootPaths;
    Runtime::IConstCaptureStringObject* m_urlString = nullptr;
    const System::CFileGate* m_gate = nullptr;
    GUI::IWidget* m_widget = nullptr; // the skin's: its window owns the box shown without an opener
    Win32::HWND m_ownerWindow = nullptr;
    bool m_gestureWarned = false;
};

using CShowMessageBoxActionFactory = TObjectActionFactory<CShowMessageBoxAction>;
using COpenURLActionFactory = TObjectActionFactory<COpenURLAction>;
using COpenDirectoryActionFactory = TObjectActionFactory<COpenDirectoryAction>;

// Logical units <-> pixels at the window's DPI, when the calling thread is DPI-aware and the
// factor is not 1; results round halves away from zero.
Core::C2DPoint ToPhysicalPoint(Win32::HWND window, const Core::C2DPoint& point);
Core::C2DSize ToPhysicalSize(Win32::HWND window, const Core::C2DSize& size);
Core::C2DSize ToLogicalSize(Win32::HWND window, const Core::C2DSize& size);

} // namespace Orlo::AppEngine::GUIActions
