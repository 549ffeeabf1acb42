#include "gui/file_dialogs.h"

#include <atomic>
#include <thread>

#include "gui/window_facade.h"
#include "system/paths.h"
#include "system/platform/process.h"
#include "win32/window.h"

namespace Orlo::GUI::Dialogs {

namespace {

std::string g_program;

constexpr const char* kErrorCaption = "System File Dialog Error";

std::string Replace(std::string text, char from, char to)
{
    for (char& c : text)
        if (c == from)
            c = to;
    return text;
}

// The program's last non-empty line: desktop toolkits may print warnings before the answer.
std::string LastLine(const std::string& output)
{
    std::size_t end = output.size();
    while (end > 0) {
        while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r'))
            --end;
        const std::size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (end > from)
            return output.substr(from, end - from);
        if (start == std::string::npos)
            break;
        end = start;
    }
    return {};
}

// Runs the program on a worker thread while this thread keeps dispatching its messages.
System::Platform::SProcessResult RunWhileDispatching(const std::vector<std::string>& argv, std::string& output)
{
    std::atomic<bool> done{false};
    System::Platform::SProcessResult result;
    const Win32::DWORD thread = Win32::GetCurrentThreadId();
    Win32::MSG message{};
    Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_NOREMOVE); // the queue the worker wakes
    std::thread worker([&] {
        result = System::Platform::RunProcess(argv, &output);
        done = true;
        Win32::PostThreadMessageW(thread, Win32::WM_NULL, 0, 0); // wakes the wait below
    });
    bool quit = false;
    int quitCode = 0;
    while (!done) {
        Win32::WaitMessage();
        while (Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE)) {
            if (message.message == Win32::WM_QUIT) {
                quit = true;
                quitCode = int(message.wParam);
                continue;
            }
            Win32::TranslateMessage(&message);
            Win32::DispatchMessageW(&message);
        }
    }
    worker.join();
    if (quit)
        Win32::PostQuitMessage(quitCode); // for the loop that owns the thread
    return result;
}

void ReportFailure(HWND owner, const std::string& detail)
{
    const std::string text = "Failed to Open File Dialog. " + detail;
    ShowErrorMessage(owner, text.c_str(), kErrorCaption);
}

} // namespace

void SetFileDialogProgram(const std::string& path)
{
    g_program = path;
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

bool RunFileDialogProgram(HWND owner, const std::vector<std::string>& argv, std::string& answer)
{
    answer.clear();
    std::string output;
    const System::Platform::SProcessResult result = RunWhileDispatching(argv, output);
    if (!result.started) {
        ReportFailure(owner, "Error code:" + std::to_string(result.error) + "\nProgram:" + argv[0]);
        return false;
    }
    if (result.exitCode == 1)
        return false; // cancelled
    if (result.exitCode != 0) {
        ReportFailure(owner, "Error code:" + std::to_string(result.exitCode) + "\nProgram:" + argv[0]);
        return false;
    }
    answer = LastLine(output);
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
    m_fileName = normalized;
}

void CFileDialog::SetTitle(const char* text)
{
    m_hasTitle = text != nullptr;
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

std::vector<std::string> CFileDialog::BuildArguments(const std::string& program) const
{
    std::vector<std::string> argv{program};
    const std::string start = StartPath();
    if (IsKDialogProgram(program)) {
        argv.push_back(IsSave() ? "--getsavefilename" : "--getopenfilename");
        argv.push_back(start.empty() ? "." : start);
        std::string filter;
        for (const auto& [description, pattern] : m_fileTypes)
            filter += (filter.empty() ? "" : "\n") + Replace(pattern, ';', ' ') + "|" + description;
        if (!filter.empty())
            argv.push_back(filter);
        if (m_hasTitle) {
            argv.push_back("--title");
            argv.push_back(m_title.GetString());
        }
        return argv;
    }
    argv.push_back("--file-selection");
    if (IsSave()) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    }
    if (m_hasTitle)
        argv.push_back(std::string("--title=") + m_title.GetString());
    if (!start.empty())
        argv.push_back("--filename=" + start);
    for (const auto& [description, pattern] : m_fileTypes)
        argv.push_back("--file-filter=" + description + " | " + Replace(pattern, ';', ' '));
    return argv;
}

std::string CFileDialog::AcceptChoice(const std::string& output) const
{
    std::string path = LastLine(output);
    if (path.empty())
        return {};
    if (IsSave() && m_defaultExtension.GetLength() > 0) {
        const std::size_t slash = path.rfind('/');
        const std::size_t dot = path.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            path += std::string(".") + m_defaultExtension.GetString();
    }
    if (!IsSave() && m_fileMustExist && !System::FileExists(path.c_str()))
        return {};
    return path;
}

bool CFileDialog::Run(IObject* owner, char*& path)
{
    path = nullptr;
    const HWND ownerWindow = owner ? owner->GetParentWindow() : nullptr;
    const std::string program = FindFileDialogProgram();
    if (program.empty()) {
        ReportFailure(ownerWindow, "No file dialog program (zenity or kdialog) was found.");
        return false;
    }
    std::string answer;
    if (!RunFileDialogProgram(ownerWindow, BuildArguments(program), answer))
        return false;
    const std::string chosen = AcceptChoice(answer);
    if (chosen.empty())
        return false;
    path = Core::CCharString(chosen.c_str()).Duplicate();
    return true;
}

} // namespace Orlo::GUI::Dialogs
