#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Running command lines and opening documents, folders and web addresses with the desktop's
// handlers. Any thread; both wait only for what they start themselves.
namespace Orlo::System {

// Runs command with /bin/sh -c (running that line is the job) and waits for it. With output,
// the command's standard output and error are collected in it and its standard input is empty;
// without, all three are the null device. Returns the exit code (128 + the signal for a killed
// command), or the system error number when the shell could not be started. Null runs nothing
// and returns 0.
uint32_t RunCommandLine(const char* command, std::string* output);
// The same, ended by cancel (null: as above; see Platform::RunProcess).
namespace Platform {
class CProcessCancel;
}
uint32_t RunCommandLine(const char* command, std::string* output, Platform::CProcessCancel* cancel);

// Opens document with its default handler (xdg-open), or starts program with document as its
// argument (a document wrapped in double quotes passes without them). The program
// "explorer.exe" asks to reveal the document: its folder is opened.
// Paths are passed as arguments, never parsed by a shell, and a relative one that starts with
// '-' as "./-..." so that it is not taken for an option. True when the opener was started.
bool ShellOpen(const char* document, const char* program);

// The argument vector ShellOpen starts (the program is argv[0]); false when there is nothing
// to open.
bool GetShellOpenArguments(const char* document, const char* program, std::vector<std::string>& argv);

// A click or key press that reached the program: a token of that input event on this thread. It
// holds while the event is handled (the scripts and actions it runs, the messages sent within
// it), never across a modal loop, a fiber switch, a timer or a posted call: eventSerial, when
// given, is the window layer's dispatch serial, which changes whenever a loop runs something else,
// so a gesture whose serial is no longer current has ended. Openers of documents and web pages,
// and requests that content made by others can trigger, run only inside one, never from a timer,
// a model change or a load, and take it (TakeUserGesture): one gesture allows one request.
class CUserGestureScope final
{
public:
    using SerialSource = uint64_t (*)();
    // What an input event is to the gesture it makes.
    enum class EInput
    {
        kOther,   // a click, a menu's choice: a gesture of its own
        kKeyDown, // begins a key press, whose character and release are the same gesture
        kKeyRest, // the character or the release of the key press begun last
    };
    // Inactive: the event handled is no input; a gesture in progress goes on into it (a message
    // sent within the input's handling). paste: the input is the user's paste (a paste key, a
    // menu's Paste choice); the rest of a key press is the paste its key down was.
    explicit CUserGestureScope(bool active = true, SerialSource eventSerial = nullptr,
                               EInput input = EInput::kOther, bool paste = false);
    ~CUserGestureScope();
    CUserGestureScope(const CUserGestureScope&) = delete;
    CUserGestureScope& operator=(const CUserGestureScope&) = delete;

    struct SToken
    {
        uint64_t id = 0; // 0: none
        SerialSource source = nullptr;
        uint64_t serial = 0;
        bool paste = false;
    };

private:
    bool m_active;
    SToken m_previous;
};
// A gesture of this thread is in progress and not taken yet.
bool IsInUserGesture();
// Takes the gesture in progress for one request: true once per gesture, false outside one.
bool TakeUserGesture();
// The gesture in progress, not taken yet, is the user's paste: only then is what other programs
// put on the clipboard read for content made by others.
bool IsInUserPaste();
// How many gestures this thread has begun: changes with each input event handled as one.
uint64_t GetUserGestureCount();
// The user's input that is no gesture (a wheel step, a move with a button held): it opens
// nothing, but shows that the user is at work in the window (a zoom knob turned by the wheel or
// dragged reloads the skin at each step).
void NoteUserInput();
// How many input events this thread has handled, gestures and the others.
uint64_t GetUserInputCount();

} // namespace Orlo::System
