#include "gui/file_dialogs.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "core/text_utilities.h"
#include "system/paths.h"
#include "system/platform/process.h"
#include "win32/message_box.h"
#include "win32/window.h"
#include "win32/window_driver.h"

namespace Orlo::GUI::Dialogs {

namespace {

std::string g_program;
std::string g_portalBus;

constexpr const char* kErrorCaption = "System File Dialog Error";

std::string Replace(std::string text, char from, char to)
{
    for (char& c : text)
        if (c == from)
            c = to;
    return text;
}

// The program's standard output without the line end that closes it. Standard error is never
// read: GLib and dconf warnings there, before or after the path, are no answer.
std::string AnswerOf(const std::string& output)
{
    std::size_t end = output.size();
    while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r'))
        --end;
    return output.substr(0, end);
}

// The dialog program's arguments that make it transient for the host's top-level window.
void AddAttachArguments(std::vector<std::string>& argv, HWND owner)
{
    if (argv.empty() || !owner)
        return;
    const uint32_t id = Win32::GetNativeTopLevelWindowId(owner);
    if (id == 0)
        return;
    if (IsKDialogProgram(argv[0]))
        argv.insert(argv.begin() + 1, {"--attach", std::to_string(id)});
    else
        argv.insert(argv.begin() + 1, "--attach=" + std::to_string(id));
}

// Runs work on a worker thread while this thread keeps dispatching its messages. A WM_QUIT ends
// it as it ends a modal loop (the window layer ends the loops of an editor the host closes, whose
// frames must not outlive it): the program or request is cancelled, and the quit posted again
// once it has ended.
void RunWhileDispatching(const std::function<void()>& work, System::Platform::CProcessCancel& cancel)
{
    std::atomic<bool> done{false};
    const Win32::DWORD thread = Win32::GetCurrentThreadId();
    Win32::MSG message{};
    Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_NOREMOVE); // the queue the worker wakes
    std::thread worker;
    try {
        worker = std::thread([&] {
            work();
            done = true;
            Win32::PostThreadMessageW(thread, Win32::WM_NULL, 0, 0); // wakes the wait below
        });
    } catch (const std::system_error&) {
        // No thread to be had (the process's limit): the dialog runs here, the windows wait.
        work();
        return;
    }
    bool quit = false;
    int quitCode = 0;
    while (!done && !quit) {
        Win32::WaitMessage();
        // Checked between messages: a timer that is always due would keep the queue from emptying.
        while (!done && Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE)) {
            if (message.message == Win32::WM_QUIT) {
                // Waited for below, not in a wait that would hand the thread back to the host's
                // loop: whoever ended the loop expects it ended when its call returns.
                quit = true;
                quitCode = int(message.wParam);
                cancel.Cancel();
                break;
            }
            Win32::TranslateMessage(&message);
            Win32::DispatchMessageW(&message);
        }
    }
    worker.join();
    if (quit)
        Win32::PostQuitMessage(quitCode); // for the loop that owns the thread
}

void ReportFailure(HWND owner, const std::string& detail, CDialogCancel* cancel)
{
    AskInDialogBox(owner, "Failed to Open File Dialog. " + detail, kErrorCaption, cancel);
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    for (std::size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower((unsigned char)text[i]) != prefix[i])
            return false;
    return true;
}

// "*.preset;*.fxp" as separate globs, without blanks around them.
std::vector<std::string> SplitPatterns(const std::string& patterns)
{
    std::vector<std::string> globs;
    std::size_t start = 0;
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        const std::size_t first = patterns.find_first_not_of(' ', start);
        if (first < end) {
            const std::size_t last = patterns.find_last_not_of(' ', end - 1);
            globs.push_back(patterns.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return globs;
}

enum class EPortalOutcome
{
    kChosen,
    kCancelled,
    kFailed,
};

EPortalOutcome AskPortal(HWND owner, Platform::SFileChooserRequest& request, std::string& path,
                         std::string& why, CDialogCancel* cancel)
{
    const std::string bus = g_portalBus.empty() ? Platform::GetSessionBusAddress() : g_portalBus;
    request.parentWindow = GetPortalParentWindow(owner);
    Platform::SFileChooserAnswer answer;
    System::Platform::CProcessCancel ownCancel;
    System::Platform::CProcessCancel* run = cancel ? &cancel->Process() : &ownCancel;
    RunWhileDispatching([&] { answer = Platform::AskFileChooserPortal(bus, request, run); }, *run);
    switch (answer.status) {
    case Platform::EFileChooserStatus::kCancelled:
        return EPortalOutcome::kCancelled;
    case Platform::EFileChooserStatus::kFailed:
        why = answer.error;
        return EPortalOutcome::kFailed;
    case Platform::EFileChooserStatus::kChosen:
        break;
    }
    if (answer.uris.empty())
        return EPortalOutcome::kCancelled; // nothing chosen
    // One item is asked for; a portal that answers more gives the first.
    if (!FileUriToPath(answer.uris.front(), path)) {
        AskInDialogBox(owner, "Only local files can be chosen here.\n" + answer.uris.front(), kErrorCaption,
                       cancel);
        return EPortalOutcome::kCancelled;
    }
    return EPortalOutcome::kChosen;
}

// The folder of a path and its last part; a path ending with '/' is all folder.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        name = path;
        return;
    }
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// The innermost folder named "<name><extension>" that path names or lies in; empty when none.
std::string BundleHolding(std::string path, const std::string& extension)
{
    while (path.size() > 1) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::size_t slash = path.rfind('/');
        const std::size_t length = extension.size();
        if (slash != std::string::npos && path.size() > slash + 1 + length &&
            path.compare(path.size() - length, length, extension) == 0 && System::IsFolder(path.c_str()))
            return path;
        if (slash == std::string::npos)
            break;
        path.erase(slash);
    }
    return {};
}

} // namespace

void SetFileDialogProgram(const std::string& path)
{
    g_program = path;
}

void SetFileDialogPortalBus(const std::string& address)
{
    g_portalBus = address;
}

bool FileUriToPath(const std::string& uri, std::string& path)
{
    path.clear();
    if (!StartsWithNoCase(uri, "file:"))
        return false;
    std::size_t at = 5;
    if (uri.compare(at, 2, "//") == 0) { // an authority: only this machine
        const std::size_t slash = uri.find('/', at + 2);
        if (slash == std::string::npos)
            return false;
        const std::string host = uri.substr(at + 2, slash - at - 2);
        if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
            return false;
        at = slash;
    }
    if (at >= uri.size() || uri[at] != '/')
        return false;
    std::string decoded;
    for (std::size_t i = at; i < uri.size(); ++i) {
        const char c = uri[i];
        if (c == '?' || c == '#')
            return false; // a query or fragment names no file
        if (c != '%') {
            decoded += c;
            continue;
        }
        const int high = i + 2 < uri.size() ? CoreUtilities::HexDigitValue(uri[i + 1]) : -1;
        const int low = high >= 0 ? CoreUtilities::HexDigitValue(uri[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return false;
        decoded += char(high * 16 + low);
        i += 2;
    }
    path = decoded;
    return true;
}

std::string GetPortalParentWindow(HWND owner)
{
    if (!owner || std::string(Win32::GetBackendName()) != "x11")
        return {};
    const uint32_t id = Win32::GetNativeTopLevelWindowId(owner);
    if (id == 0)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "x11:%x", unsigned(id));
    return text;
}

bool RunChooser(HWND owner, Platform::SFileChooserRequest request,
                const std::function<std::vector<std::string>(const std::string&)>& buildArguments,
                const std::string& noProgramText, std::string& answer, CDialogCancel* cancel)
{
    answer.clear();
    std::string portalFailure;
    if (g_portalBus != kNoFileDialogPortal) {
        switch (AskPortal(owner, request, answer, portalFailure, cancel)) {
        case EPortalOutcome::kChosen:
            return true;
        case EPortalOutcome::kCancelled:
            return false;
        case EPortalOutcome::kFailed:
            break; // the program is asked instead
        }
    }
    const std::string program = FindFileDialogProgram();
    if (program.empty()) {
        std::string text = noProgramText;
        if (!portalFailure.empty())
            text += "\nDesktop portal: " + portalFailure;
        AskInDialogBox(owner, text, kErrorCaption, cancel);
        return false;
    }
    std::vector<std::string> argv = buildArguments(program);
    AddAttachArguments(argv, owner);
    return RunFileDialogProgram(owner, argv, answer, cancel);
}

std::string FindFileDialogProgram()
{
    if (!g_program.empty())
        return g_program;
    std::string path;
    if (System::Platform::FindExecutable("zenity", path) || System::Platform::FindExecutable("kdialog", path))
        return path;
    return {};
}

bool IsKDialogProgram(const std::string& program)
{
    const std::size_t slash = program.rfind('/');
    return program.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "kdialog") == 0;
}

int AskInDialogBox(HWND owner, const std::string& text, const char* caption, CDialogCancel* cancel,
                   unsigned type)
{
    if (!cancel)
        return Win32::MessageBoxA(owner, text.c_str(), caption, type);
    return Win32::MessageBoxA(owner, text.c_str(), caption, type, &cancel->Box());
}

bool RunFileDialogProgram(HWND owner, const std::vector<std::string>& argv, std::string& answer,
                          CDialogCancel* cancel)
{
    answer.clear();
    std::string output;
    System::Platform::SProcessResult result;
    System::Platform::CProcessCancel ownCancel; // for the process id
    System::Platform::CProcessCancel* run = cancel ? &cancel->Process() : &ownCancel;
    // A program may take no owner from its arguments (zenity's file chooser ignores --attach):
    // its window is made transient for the host's once it shows, so that it stays in front.
    Win32::WatchId attach = 0;
    if (owner)
        attach = Win32::WatchTimer(50, [&attach, run, owner] {
            if (Win32::SetProcessWindowOwner(run->GetProcessId(), owner))
                Win32::Unwatch(std::exchange(attach, 0));
        });
    RunWhileDispatching(
        [&] {
            result = System::Platform::RunProcess(argv, &output, run,
                                                  System::Platform::EStandardError::kDiscarded);
        },
        *run);
    if (attach)
        Win32::Unwatch(attach);
    if (result.cancelled)
        return false; // ended by its owner: as cancelled by the user
    if (!result.started) {
        ReportFailure(owner, "Error code:" + std::to_string(result.error) + "\nProgram:" + argv[0], cancel);
        return false;
    }
    if (result.exitCode == 1)
        return false; // cancelled
    if (result.exitCode != 0) {
        ReportFailure(owner, "Error code:" + std::to_string(result.exitCode) + "\nProgram:" + argv[0],
                      cancel);
        return false;
    }
    answer = AnswerOf(output);
    if (answer.empty()) {
        ReportFailure(owner, "The program answered with no file.\nProgram:" + argv[0], cancel);
        return false;
    }
    return true;
}

void CFileDialog::AddFileType(const char* description, const char* pattern)
{
    m_fileTypes.emplace_back(description ? description : "", pattern ? pattern : "");
}

void StoreFolderPath(Core::CCharString& folder, const char* path)
{
    if (!path) {
        folder.Assign(static_cast<const char*>(nullptr));
        return;
    }
    Core::CCharString normalized(path);
    System::NormalizePath(normalized);
    System::TrimTrailingBackslashes(normalized);
    folder = normalized;
}

void CFileDialog::SetInitialDirectory(const char* path)
{
    StoreFolderPath(m_initialDirectory, path);
}

void CFileDialog::SetFileName(const char* path)
{
    if (!path) {
        m_fileName.Assign(static_cast<const char*>(nullptr));
        return;
    }
    Core::CCharString normalized(path);
    System::NormalizePath(normalized);
    // A name ending in a separator is a folder: the dialog opens inside it, with no name.
    const std::size_t length = std::strlen(path);
    const int stored = normalized.GetLength();
    if (length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\') && stored > 0 &&
        *normalized.GetAt(stored - 1) != '/')
        normalized.Append("/");
    m_fileName = normalized;
}

void CFileDialog::SetTitle(const char* text)
{
    m_hasTitle = text && *text; // an empty title is none: the dialog would show no name at all
    m_title.Assign(text);
}

void CFileDialog::SetDefaultExtension(const char* extension)
{
    m_defaultExtension.Assign(extension);
}

std::string CFileDialog::StartPath() const
{
    if (m_fileName.GetLength() > 0)
        return m_fileName.GetString();
    if (m_initialDirectory.GetLength() > 0)
        return std::string(m_initialDirectory.GetString()) + "/"; // a folder, no file
    return {};
}

// Without a title of its own the dialog has the system's, not the dialog program's name.
std::string CFileDialog::Title() const
{
    return m_hasTitle ? m_title.GetString() : (IsSave() ? "Save File" : "Open File");
}

void CFileDialog::SetBundleExtension(const char* extension)
{
    m_bundleExtension = extension ? extension : "";
}

std::vector<std::string> CFileDialog::BuildArguments(const std::string& program) const
{
    std::vector<std::string> argv{program};
    const std::string start = StartPath();
    // Bundles are folders: no filter either, which in a folder dialog would hide the folders on
    // the way to them.
    if (!m_bundleExtension.empty() && !IsSave()) {
        if (IsKDialogProgram(program))
            return {program, "--getexistingdirectory", start.empty() ? "." : start, "--title", Title()};
        argv.insert(argv.end(), {"--file-selection", "--directory", "--title=" + Title()});
        if (!start.empty())
            argv.push_back("--filename=" + start);
        return argv;
    }
    if (IsKDialogProgram(program)) {
        argv.push_back(IsSave() ? "--getsavefilename" : "--getopenfilename");
        argv.push_back(start.empty() ? "." : start);
        std::string filter;
        for (const auto& [description, pattern] : m_fileTypes)
            filter += (filter.empty() ? "" : "\n") + Replace(pattern, ';', ' ') + "|" + description;
        if (!filter.empty())
            argv.push_back(filter);
        argv.push_back("--title");
        argv.push_back(Title());
        return argv;
    }
    argv.push_back("--file-selection");
    if (IsSave()) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    }
    argv.push_back("--title=" + Title());
    if (!start.empty())
        argv.push_back("--filename=" + start);
    for (const auto& [description, pattern] : m_fileTypes)
        argv.push_back("--file-filter=" + description + " | " + Replace(pattern, ';', ' '));
    return argv;
}

std::string CFileDialog::AcceptChoice(const std::string& answer, std::string* why) const
{
    std::string path = answer;
    std::string problem;
    if (path.empty())
        return {};
    if (path.front() != '/') {
        problem = "The file dialog did not answer with a file's full path:\n" + path;
    } else if (IsSave()) {
        if (m_defaultExtension.GetLength() > 0 && path.back() != '/') {
            const std::size_t slash = path.rfind('/');
            const std::size_t dot = path.rfind('.');
            if (dot == std::string::npos || dot < slash)
                path += std::string(".") + m_defaultExtension.GetString();
        }
        const Core::CCharString folder(System::GetFolderPath(path.c_str()), true);
        if (path.back() == '/' || System::IsFolder(path.c_str()) || System::IsFolder(answer.c_str()))
            problem = "This is a folder, not a file:\n" + answer;
        else if (folder.IsEmpty() || !System::IsFolder(folder.GetString()))
            problem = "The folder to save in does not exist:\n" + path;
    } else if (!m_bundleExtension.empty()) {
        // A folder chooser answers a path typed into it with a folder inside the bundle (its
        // "Contents"): the bundle it lies in is the one meant.
        path = BundleHolding(path, m_bundleExtension);
        if (path.empty())
            problem = "This is not a " + m_bundleExtension + " bundle:\n" + answer;
    } else if (m_fileMustExist && (!System::FileExists(path.c_str()) || System::IsFolder(path.c_str()))) {
        problem = "This is not an existing file:\n" + path;
    }
    if (problem.empty())
        return path;
    if (why)
        *why = problem;
    return {};
}

Platform::SFileChooserRequest CFileDialog::BuildPortalRequest() const
{
    Platform::SFileChooserRequest request;
    request.save = IsSave();
    request.title = Title();
    request.directory = !m_bundleExtension.empty() && !IsSave();
    for (const auto& [description, pattern] : m_fileTypes)
        if (auto globs = SplitPatterns(pattern); !globs.empty() && !request.directory)
            request.filters.push_back({description, std::move(globs)});
    std::string folder = m_initialDirectory.GetString();
    std::string name;
    if (m_fileName.GetLength() > 0) // the file name's folder wins over the initial folder
        SplitPath(m_fileName.GetString(), folder, name);
    if (!folder.empty() && folder.front() == '/')
        request.currentFolder = folder;
    if (IsSave()) {
        request.currentName = name;
        if (!name.empty() && !request.currentFolder.empty() && System::FileExists(m_fileName.GetString()) &&
            !System::IsFolder(m_fileName.GetString()))
            request.currentFile = m_fileName.GetString();
    }
    return request;
}

bool CFileDialog::Run(IObject* owner, char*& path)
{
    path = nullptr;
    const HWND ownerWindow = owner ? owner->GetParentWindow() : nullptr;
    std::string answer;
    const auto arguments = [this](const std::string& program) { return BuildArguments(program); };
    m_cancel.Reset();
    if (!RunChooser(ownerWindow, BuildPortalRequest(), arguments,
                    "Failed to Open File Dialog. No file dialog program (zenity or kdialog) was found.",
                    answer, &m_cancel))
        return false;
    std::string why;
    const std::string chosen = AcceptChoice(answer, &why);
    if (chosen.empty()) {
        if (!why.empty())
            AskInDialogBox(ownerWindow, why, kErrorCaption, &m_cancel);
        return false;
    }
    // The dialog asked about the name as typed; the default extension makes another name.
    if (IsSave() && chosen != answer && System::FileExists(chosen.c_str()) &&
        AskInDialogBox(ownerWindow, chosen + " already exists.\nDo you want to replace it?",
                       "Confirm Save As", &m_cancel,
                       Win32::MB_YESNO | Win32::MB_ICONWARNING | Win32::MB_DEFBUTTON2) != Win32::IDYES)
        return false;
    if (m_cancel.IsCancelled())
        return false; // ended from outside meanwhile: nothing is chosen
    path = Core::CCharString(chosen.c_str()).Duplicate();
    return true;
}

} // namespace Orlo::GUI::Dialogs
