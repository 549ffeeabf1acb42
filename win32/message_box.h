#pragma once

#include <mutex>

#include "win32/window.h"

// Message boxes: a modal window with a message, an icon and a row of buttons, run in a loop of
// its own that keeps serving the thread's other windows. The owner (its top-level window) is
// disabled while the box is up. Keys: Enter chooses the focused button, Escape cancels (or
// answers OK in a box with only OK), Tab and the arrows move between buttons, Ctrl+C copies the
// box as text. Callable from any thread, also one without windows.
namespace Orlo::Win32 {

constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
               MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONERROR = 0x10, MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
               MB_ICONWARNING = 0x30, MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40,
               MB_ICONASTERISK = 0x40, MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// The chosen button's id; 0 when the box could not be shown or was destroyed without an answer.
int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type); // UTF-8

// Ends a box from outside, from any thread (a dialog its owner cancels while it asks something):
// a box shown with it returns 0 once Close is called, and at once, unshown, when Close came first.
// One box at a time; Reset readies it for the next.
class CBoxCloser final
{
public:
    CBoxCloser() = default;
    CBoxCloser(const CBoxCloser&) = delete;
    CBoxCloser& operator=(const CBoxCloser&) = delete;

    void Close();
    void Reset();
    bool IsClosed() const;

private:
    friend int MessageBoxW(HWND, const char16_t*, const char16_t*, UINT, CBoxCloser*);
    // The box's loop: false when closed already.
    bool Attach(HWND box);
    void Detach();

    mutable std::mutex m_mutex;
    HWND m_box = nullptr;
    bool m_closed = false;
};

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type, CBoxCloser* closer);
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type, CBoxCloser* closer);

} // namespace Orlo::Win32
