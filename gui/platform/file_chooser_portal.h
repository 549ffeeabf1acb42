#pragma once

#include <string>
#include <vector>

#include "system/platform/process.h"

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) over D-Bus. Each call
// opens a private connection of its own and blocks until the portal answers: call it from a
// worker thread while the window thread keeps dispatching. Any thread.
namespace Orlo::GUI::Platform {

struct SFileChooserFilter
{
    std::string name;
    std::vector<std::string> globs; // "*.xml"
};

struct SFileChooserRequest
{
    bool save = false;        // SaveFile; otherwise OpenFile
    bool directory = false;   // OpenFile chooses a folder
    bool multiple = false;    // OpenFile may answer several items
    std::string parentWindow; // "x11:<id in hex>", or empty
    std::string title;
    std::vector<SFileChooserFilter> filters; // the first is the current one
    std::string currentFolder;               // an absolute path; empty: the portal's choice
    std::string currentName;                 // save: the proposed file name
    std::string currentFile;                 // save: an existing file proposed for replacing
};

enum class EFileChooserStatus
{
    kChosen,
    kCancelled,
    kFailed,
};

struct SFileChooserAnswer
{
    EFileChooserStatus status = EFileChooserStatus::kFailed;
    std::vector<std::string> uris; // kChosen: as the portal answered them
    std::string error;             // kFailed: why, in words
};

// The address of the session's bus: DBUS_SESSION_BUS_ADDRESS, else the "bus" socket of the
// user's runtime folder; empty when the session has none.
std::string GetSessionBusAddress();

// Asks the portal on the bus at busAddress and waits for the user's answer. cancel (null: none)
// ends the wait from any thread: the portal is asked to close its dialog and the answer is
// kCancelled.
SFileChooserAnswer AskFileChooserPortal(const std::string& busAddress, const SFileChooserRequest& request,
                                        System::Platform::CProcessCancel* cancel = nullptr);

} // namespace Orlo::GUI::Platform
