#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/char_string.h"
#include "gui/gui_objects.h"
#include "gui/platform/file_chooser_portal.h"
#include "system/platform/process.h"
#include "win32/message_box.h"

// The desktop's file open and save dialogs: the desktop portal's file chooser when the session's
// message bus has one, else a separate program (zenity, else kdialog) started with an argument
// vector, never through a shell. The window thread keeps dispatching its messages while the
// dialog is up. A cancel is silent; a dialog that cannot be run is reported in an error message
// box. Window thread only.
namespace Orlo::GUI::Dialogs {

// Ends a dialog from outside, from any thread: the portal's request or the dialog program as a
// silent cancel, and a box the dialog asks in (an error, "Confirm Save As"), which then answers
// nothing; once cancelled the dialog asks nothing more.
class CDialogCancel final
{
public:
    void Cancel()
    {
        m_process.Cancel();
        m_box.Close();
    }
    void Reset() // for the next run
    {
        m_process.Reset();
        m_box.Reset();
    }
    bool IsCancelled() const { return m_process.IsCancelled(); }
    System::Platform::CProcessCancel& Process() { return m_process; }
    Win32::CBoxCloser& Box() { return m_box; }

private:
    System::Platform::CProcessCancel m_process;
    Win32::CBoxCloser m_box;
};

class CFileDialog
{
public:
    CFileDialog() = default;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;
    virtual ~CFileDialog() = default;

    // For example "Skin Files (*.xml)" with "*.xml"; several patterns are separated by ';'.
    void AddFileType(const char* description, const char* pattern);
    void SetInitialDirectory(const char* path); // null clears it
    void SetFileName(const char* path);         // null clears it
    void SetTitle(const char* text);            // null or empty: "Open File" or "Save File"
    void SetDefaultExtension(const char* extension); // without the dot
    void SetFileMustExist(bool mustExist) { m_fileMustExist = mustExist; }
    // An open dialog that chooses bundles, folders whose name ends with extension (".vst3"),
    // the way a desktop shows such a package as one item: the dialog picks folders, and the
    // answer must be such a bundle. Null or empty: files (the default).
    void SetBundleExtension(const char* extension);

    // True when the user chose a file: path is then a new[] UTF-8 copy the caller frees with
    // delete[]; false (path null) on cancel or failure. A save whose name gets the default
    // extension asks before it replaces an existing file of that name.
    bool Run(IObject* owner, char*& path);
    // Ends a running dialog as a cancel, the desktop portal's (asked to close) or the dialog
    // program's, and the box it asks in; any thread.
    void Cancel() { m_cancel.Cancel(); }

    // The portal's request for these settings.
    Platform::SFileChooserRequest BuildPortalRequest() const;
    // The argument vector of the dialog program for these settings (argv[0] is the program).
    std::vector<std::string> BuildArguments(const std::string& program) const;
    // The chosen path as the dialog answered it, checked: a full path, of an existing file to
    // open (when it must exist), or in an existing folder to save (with the default extension
    // added to a name without one). Empty when nothing acceptable was chosen, with why (null:
    // not told) saying what is wrong with an answer that was not empty.
    std::string AcceptChoice(const std::string& answer, std::string* why = nullptr) const;

protected:
    virtual bool IsSave() const = 0;

private:
    std::string StartPath() const;
    std::string Title() const;

    Core::CCharString m_initialDirectory;
    Core::CCharString m_fileName;
    Core::CCharString m_title;
    Core::CCharString m_defaultExtension;
    bool m_hasTitle = false;
    CDialogCancel m_cancel;
    bool m_fileMustExist = true;
    std::string m_bundleExtension;
    std::vector<std::pair<std::string, std::string>> m_fileTypes;
};

class CFileOpenDialog : public CFileDialog
{
protected:
    bool IsSave() const override { return false; }
};

// Asks before overwriting an existing file.
class CFileSaveDialog : public CFileDialog
{
protected:
    bool IsSave() const override { return true; }
};

// The dialog program to run, by path; empty: zenity, else kdialog, found in PATH. Tests point
// it at a script that answers like zenity.
void SetFileDialogProgram(const std::string& path);
// SetFileDialogPortalBus's value for never asking the portal.
inline constexpr const char* kNoFileDialogPortal = "none";
// The D-Bus address of the bus whose desktop portal is asked first; empty: the session's bus
// (the default). Tests point it at a private bus.
void SetFileDialogPortalBus(const std::string& address);
// A file URI as a local path, percent escapes decoded; false for other schemes and hosts, bad
// escapes and escaped zero bytes.
bool FileUriToPath(const std::string& uri, std::string& path);
// The portal's name of owner's top-level window (the host's, for an editor inside it):
// "x11:<id in hex>" for a window of the X11 display, else empty.
std::string GetPortalParentWindow(HWND owner);

// Runs a chooser: the desktop portal with request, else the dialog program with the arguments
// buildArguments makes for it, made transient for owner's top-level window (zenity's --attach,
// kdialog's --attach; the portal's parent window). True with a path in answer when the user chose something;
// false on cancel (silent), on a chosen item that is not a local file and on failure (both reported in a box
// owned by owner; noProgramText when neither the portal nor a program answered). cancel (null: none) ends the
// portal's dialog or the dialog program as a silent cancel, and those boxes.
bool RunChooser(HWND owner, Platform::SFileChooserRequest request,
                const std::function<std::vector<std::string>(const std::string&)>& buildArguments,
                const std::string& noProgramText, std::string& answer, CDialogCancel* cancel = nullptr);
// Stores path normalised and without separators at its end; null clears folder.
void StoreFolderPath(Core::CCharString& folder, const char* path);
// The program chosen as above; empty when there is none.
std::string FindFileDialogProgram();
bool IsKDialogProgram(const std::string& program);

// Runs the dialog program with argv while this thread keeps dispatching its messages. The
// answer is the program's standard output without its closing line end; standard error (where
// toolkits print their warnings) is never read. A cancel (exit status 1) is silent; a failure
// (another status, or no answer) is reported in an error message box owned by owner. True when
// the program answered.
bool RunFileDialogProgram(HWND owner, const std::vector<std::string>& argv, std::string& answer,
                          CDialogCancel* cancel = nullptr);
// The dialog's box: an error box unless type says otherwise. 0 without a box once cancel
// (null: none) was cancelled, and when it is cancelled while the box is up.
int AskInDialogBox(HWND owner, const std::string& text, const char* caption, CDialogCancel* cancel,
                   unsigned type = Win32::MB_ICONERROR);

} // namespace Orlo::GUI::Dialogs
