#pragma once

#include <string>
#include <vector>

#include "core/char_string.h"
#include "gui/file_dialogs.h"
#include "gui/gui_objects.h"
#include "gui/platform/file_chooser_portal.h"

// The desktop's folder chooser: the desktop portal's file chooser choosing a folder, else the
// dialog program of file_dialogs.h. Window thread only.
namespace Orlo::GUI::Dialogs {

class CFolderSelectDialog
{
public:
    CFolderSelectDialog() = default;
    CFolderSelectDialog(const CFolderSelectDialog&) = delete;
    CFolderSelectDialog& operator=(const CFolderSelectDialog&) = delete;
    virtual ~CFolderSelectDialog() = default;

    void SetInitialFolder(const char* path); // null clears it
    // True when a folder was chosen: path is then a new[] UTF-8 copy the caller frees with
    // delete[]; false (path null) on cancel, failure or a choice that is not a folder.
    bool Run(IObject* owner, char*& path);
    // Ends a running dialog as a cancel, the desktop portal's (asked to close) or the dialog
    // program's, and the box it asks in; any thread.
    void Cancel() { m_cancel.Cancel(); }

    std::vector<std::string> BuildArguments(const std::string& program) const;
    Platform::SFileChooserRequest BuildPortalRequest() const;

private:
    Core::CCharString m_initialFolder;
    CDialogCancel m_cancel;
};

} // namespace Orlo::GUI::Dialogs
