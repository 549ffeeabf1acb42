/*
 * Opens modal message boxes and checks the button they answer, how they treat their owner, and how
 * they end without an answer. MessageBoxW blocks in its own loop, so a test queues keys before the
 * call or posts kRunScript to an owner window. The box's loop dispatches that message to
 * OwnerProc, which runs g_ownerScript while the box is open. The script is a global, so a test
 * sets it before the box opens and clears it afterwards.
 */
#include "win32/message_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "win32/clipboard.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;

namespace {

constexpr uint32_t kReturn = 0xFF0D, kEscape = 0xFF1B, kTab = 0xFF09, kLeft = 0xFF51, kControl = 0xFFE3;
// Taken from the WM_APP range, which is reserved for applications, so no system message sets off
// the script.
constexpr UINT kRunScript = WM_APP + 7;

void Press(uint32_t symbol)
{
    Testing::InjectKey(symbol, true);
    Testing::InjectKey(symbol, false);
}

struct KeyCase
{
    UINT type;
    std::vector<uint32_t> keys;
    int expected;
};

// Keys typed before the box opens reach it: input goes to the focus when it is read.
TEST(MessageBox, KeysChooseMoveAndCancelAsWindowsDoes)
{
    // Focus starts on the first button unless an MB_DEFBUTTON flag moves it. Tab therefore goes
    // from Yes to No, and Left from Abort wraps to Ignore. Where Escape does nothing, the Return
    // after it is what ends the box.
    const KeyCase cases[] = {
        {MB_OK, {kReturn}, IDOK},
        {MB_OK, {kEscape}, IDOK}, // a box with only OK answers OK to Escape
        {MB_OKCANCEL | MB_ICONWARNING, {kEscape}, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {kEscape, kReturn}, IDYES}, // no Cancel: Escape does nothing
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {kReturn}, IDNO},
        {MB_YESNO, {kTab, kReturn}, IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, {kLeft, kReturn}, IDIGNORE}, // moving wraps around
        {MB_RETRYCANCEL | MB_DEFBUTTON3, {kReturn}, IDCANCEL},             // past the last: the last
        {MB_YESNO, {' '}, IDYES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " expected " << c.expected);
        for (uint32_t key : c.keys)
            Press(key);
        EXPECT_EQ(MessageBoxW(nullptr, u"Something happened.", u"Report", c.type), c.expected);
    }
}

// Scripts may capture a test's locals by reference, so each test empties this before those go out
// of scope.
std::function<void(HWND, UINT)> g_ownerScript;
// Collects what reaches any window of the owner class, child windows included, and keeps growing
// until a test clears it.
std::vector<UINT> g_ownerMessages;

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_ownerMessages.push_back(message);
    if ((message == kRunScript || message == WM_TIMER) && g_ownerScript)
        g_ownerScript(window, message);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Several tests call this, so the class may exist already; the result is ignored for that reason.
void RegisterOwnerClass()
{
    WNDCLASSEXW ownerClass{};
    ownerClass.cbSize = sizeof ownerClass;
    ownerClass.lpfnWndProc = OwnerProc;
    ownerClass.lpszClassName = u"MessageBoxOwner";
    RegisterClassExW(&ownerClass);
}

// Looks through the box's direct children and gives null when none matches. The buffer holds 15
// units and a terminator, so a longer label would be cut and never match.
HWND ButtonLabelled(HWND box, const std::u16string& label)
{
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char16_t text[16]{};
        GetWindowTextW(child, text, 16);
        if (label == text)
            return child;
    }
    return nullptr;
}

void Click(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    Testing::InjectPointerMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Testing::InjectButton(0, true);
    Testing::InjectButton(0, false);
}

TEST(MessageBox, DisablesItsOwnerKeepsItsTimersRunningAndGivesItBackTheFocus)
{
    Testing::UseManualClock(true);
    RegisterOwnerClass();
    HWND owner = CreateWindowExW(0, u"MessageBoxOwner", u"owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND field = CreateWindowExW(0, u"MessageBoxOwner", nullptr, WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, owner,
                                 nullptr, nullptr, nullptr);
    SetFocus(field);

    bool ownerEnabled = true;
    RECT boxRect{}, noRect{};
    // Runs twice while the box is open: first for the posted message, to look at the owner and
    // start a timer, then for that timer, to click "No".
    g_ownerScript = [&](HWND self, UINT message) {
        HWND box = GetActiveWindow();
        if (message == kRunScript) {
            ownerEnabled = IsWindowEnabled(self);
            GetWindowRect(box, &boxRect);
            // Drops the messages from creating the windows, so the counts below cover only the
            // time from here on.
            g_ownerMessages.clear();
            Click(self); // the owner takes no input now
            SetTimer(self, 5, 100, nullptr);
            // Exactly the timer's period, so WM_TIMER falls due while the box's loop is still
            // running.
            Testing::AdvanceClock(100);
        } else {
            // Stops the timer after its first tick; the test expects exactly one WM_TIMER.
            KillTimer(self, 5);
            HWND no = ButtonLabelled(box, u"No");
            GetWindowRect(no, &noRect);
            Click(no);
        }
    };
    PostMessageW(owner, kRunScript, 0, 0);
    // The box is given the child, yet it is the top-level window above it that gets disabled and
    // enabled again.
    EXPECT_EQ(MessageBoxW(field, u"Save the changes to the preset before closing?", u"Preset", MB_YESNO), IDNO);
    g_ownerScript = nullptr;

    EXPECT_FALSE(ownerEnabled);
    EXPECT_EQ(std::count(g_ownerMessages.begin(), g_ownerMessages.end(), UINT(WM_LBUTTONDOWN)), 0);
    EXPECT_EQ(std::count(g_ownerMessages.begin(), g_ownerMessages.end(), UINT(WM_TIMER)), 1);
    // Centred over the owner, with buttons of the standard size.
    // An odd size leaves one pixel more on one side.
    EXPECT_NEAR((boxRect.left + boxRect.right) / 2, 400, 1);
    // The owner runs from 100 to 700 across and from 100 to 500 down, so its middle is (400, 300).
    EXPECT_NEAR((boxRect.top + boxRect.bottom) / 2, 300, 1);
    EXPECT_EQ(noRect.right - noRect.left, 75);
    EXPECT_EQ(noRect.bottom - noRect.top, 23);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    // The focus returns to the child that had it before, not merely to the owner window.
    EXPECT_EQ(GetFocus(), field);
    DestroyWindow(owner);
}

TEST(MessageBox, ShowsFromAThreadWithoutWindowsAndCopiesItselfOnCtrlC)
{
    int answer = 0;
    // Keys are injected and the box is shown on the same new thread, which has created no window
    // before. The join comes before the answer is read, since the thread writes it through a
    // reference.
    std::thread([&] {
        Testing::InjectKey(kControl, true);
        Press('c');
        // Control is released first, so that Return arrives as a plain key and presses OK.
        Testing::InjectKey(kControl, false);
        Press(kReturn);
        answer = MessageBoxA(nullptr, "Skin \"Night\" could not be loaded.", "Skins", MB_OK | MB_ICONINFORMATION);
    }).join();
    EXPECT_EQ(answer, IDOK);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE block = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(block, nullptr);
    // Copied into a string before the unlock, because the block belongs to the clipboard and the
    // pointer must not be used after it closes.
    const std::u16string copy = static_cast<const char16_t*>(GlobalLock(block));
    GlobalUnlock(block);
    CloseClipboard();
    EXPECT_EQ(copy, u"---------------------------\r\nSkins\r\n---------------------------\r\n"
                    u"Skin \"Night\" could not be loaded.\r\n---------------------------\r\nOK   \r\n"
                    u"---------------------------\r\n");
}

TEST(MessageBox, EndsWithoutAnAnswerWhenItsOwnerIsDestroyedAndPassesQuitOn)
{
    RegisterOwnerClass();
    HWND owner = CreateWindowExW(0, u"MessageBoxOwner", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    g_ownerScript = [](HWND self, UINT) { DestroyWindow(self); };
    PostMessageW(owner, kRunScript, 0, 0);
    // 0 is no button's ID, so it tells a box that was ended apart from one that was answered with
    // OK or Cancel.
    EXPECT_EQ(MessageBoxW(owner, u"x", nullptr, MB_OKCANCEL), 0);
    EXPECT_FALSE(IsWindow(owner));
    g_ownerScript = nullptr;

    PostQuitMessage(3);
    EXPECT_EQ(MessageBoxW(nullptr, u"x", nullptr, MB_OK), 0);
    MSG message;
    // The box ends on WM_QUIT but has to put it back with its exit code, or the loop outside would
    // never learn that it should stop.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    EXPECT_EQ(message.wParam, WPARAM(3));
}

// A closer ends a box from outside, from the box's own thread or another, with no answer and no
// box left; a closer closed before the box shows none. Reset readies it for the next box.
TEST(MessageBox, ACloserEndsTheBoxFromOutside)
{
    RegisterOwnerClass();
    HWND owner = CreateWindowExW(0, u"MessageBoxOwner", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    CBoxCloser closer;
    g_ownerScript = [&](HWND, UINT) { closer.Close(); }; // runs in the box's loop
    PostMessageW(owner, kRunScript, 0, 0);
    EXPECT_EQ(MessageBoxW(owner, u"Replace it?", nullptr, MB_YESNO, &closer), 0);
    EXPECT_TRUE(IsWindowEnabled(owner));
    g_ownerScript = nullptr;

    // Closed already: no box, so no key typed meanwhile reaches one.
    Press(kReturn);
    // The closer has not been reset since the first box, so this call returns at once.
    EXPECT_EQ(MessageBoxW(owner, u"Replace it?", nullptr, MB_YESNO, &closer), 0);
    MSG message;
    // Takes the unread Return out of the queue; left there, it would answer the next box with Yes.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);

    closer.Reset();
    std::thread other;
    // The script runs once, for the one posted message. A second run would assign to a thread that
    // is still joinable, which ends the program.
    g_ownerScript = [&](HWND, UINT) { other = std::thread([&] { closer.Close(); }); };
    PostMessageW(owner, kRunScript, 0, 0);
    EXPECT_EQ(MessageBoxW(owner, u"Replace it?", nullptr, MB_YESNO, &closer), 0);
    // Joined before the Reset below, so a Close that is still running cannot reach the next box.
    other.join();
    g_ownerScript = nullptr;

    closer.Reset(); // the control: an open closer leaves the box to its user
    Press(kReturn);
    EXPECT_EQ(MessageBoxW(owner, u"Replace it?", nullptr, MB_YESNO, &closer), IDYES);
    DestroyWindow(owner);
}

} // namespace
