#include "system/shell.h"

#include "system/paths.h"
#include "system/platform/process.h"

#include <cstring>

namespace Orlo::System {

namespace {

constexpr const char* kOpener = "xdg-open";

// A relative path that starts with '-' would be read as an option by the opener or the program:
// it is passed as "./-..." instead, which names the same file.
std::string AsPathArgument(std::string path)
{
    if (!path.empty() && path[0] == '-')
        path.insert(0, "./");
    return path;
}

// The document handed to a program: one already wrapped in double quotes (as a command-line
// parameter) is the path inside them, which is what the program would have received.
std::string ProgramDocument(const char* document)
{
    std::string text(document);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"' && text.find('"', 1) == text.size() - 1)
        return text.substr(1, text.size() - 2);
    return text;
}

// The folder holding document (the folder above it when it is a folder itself).
std::string RevealedFolder(const char* document)
{
    Core::CCharString path(document);
    NormalizePath(path);
    if (path == "/")
        return "/";
    Core::CCharString folder(GetFolderPath(path.GetString()), true);
    if (folder.IsEmpty())
        return ".";
    return folder.GetString();
}

} // namespace

uint32_t RunCommandLine(const char* command, std::string* output)
{
    return RunCommandLine(command, output, nullptr);
}

uint32_t RunCommandLine(const char* command, std::string* output, Platform::CProcessCancel* cancel)
{
    if (output != nullptr)
        output->clear();
    if (command == nullptr)
        return 0;
    const Platform::SProcessResult result = Platform::RunProcess({"/bin/sh", "-c", command}, output, cancel);
    return result.started ? uint32_t(result.exitCode) : uint32_t(result.error);
}

bool GetShellOpenArguments(const char* document, const char* program, std::vector<std::string>& argv)
{
    argv.clear();
    const bool hasDocument = document != nullptr && document[0] != '\0';
    const bool hasProgram = program != nullptr && program[0] != '\0';
    if (hasProgram && std::strcmp(program, "explorer.exe") == 0) {
        // Revealing a file: Linux file managers have no common way to select it, so its folder
        // opens.
        argv = {kOpener, hasDocument ? AsPathArgument(RevealedFolder(ProgramDocument(document).c_str()))
                                     : std::string(".")};
        return true;
    }
    if (hasProgram) {
        argv.push_back(program);
        if (hasDocument)
            argv.push_back(AsPathArgument(ProgramDocument(document)));
        return true;
    }
    if (!hasDocument)
        return false;
    argv = {kOpener, AsPathArgument(document)};
    return true;
}

bool ShellOpen(const char* document, const char* program)
{
    std::vector<std::string> argv;
    return GetShellOpenArguments(document, program, argv) && Platform::StartDetachedProcess(argv);
}

namespace {

thread_local CUserGestureScope::SToken t_gesture;
thread_local uint64_t t_lastGestureId = 0;
thread_local uint64_t t_otherInput = 0;
// Gestures up to this id are taken (a gesture taken inside another's handling ends that one too).
thread_local uint64_t t_takenThrough = 0;
// The key press begun last, which its character and release go on.
thread_local CUserGestureScope::SToken t_keyPress;

} // namespace

CUserGestureScope::CUserGestureScope(bool active, SerialSource eventSerial, EInput input, bool paste)
    : m_active(active)
{
    if (!m_active)
        return;
    m_previous = t_gesture;
    const uint64_t serial = eventSerial != nullptr ? eventSerial() : 0;
    // A key press is one gesture however many events it makes: what its key down took stays taken.
    if (input == EInput::kKeyRest && t_keyPress.id != 0) {
        t_gesture = {t_keyPress.id, eventSerial, serial, t_keyPress.paste};
        return;
    }
    t_gesture = {++t_lastGestureId, eventSerial, serial, paste};
    if (input == EInput::kKeyDown)
        t_keyPress = t_gesture;
}

CUserGestureScope::~CUserGestureScope()
{
    if (m_active)
        t_gesture = m_previous;
}

bool IsInUserGesture()
{
    const CUserGestureScope::SToken& gesture = t_gesture;
    return gesture.id > t_takenThrough && (gesture.source == nullptr || gesture.source() == gesture.serial);
}

uint64_t GetUserGestureCount()
{
    return t_lastGestureId;
}

void NoteUserInput()
{
    ++t_otherInput;
}

uint64_t GetUserInputCount()
{
    return t_lastGestureId + t_otherInput;
}

bool IsInUserPaste()
{
    return IsInUserGesture() && t_gesture.paste;
}

bool TakeUserGesture()
{
    if (!IsInUserGesture())
        return false;
    t_takenThrough = t_gesture.id;
    return true;
}

} // namespace Orlo::System
