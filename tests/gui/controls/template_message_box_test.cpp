/*
 * Tests modal message boxes built from a template: their layout, button ids, keyboard answers,
 * time-outs, clipboard copy, and the ways a box ends without an answer. Showing a box blocks the
 * caller, so a test first stores a script in a global and posts a private message to the owner
 * window. The box's own message loop dispatches that message, and the owner's window procedure
 * runs the script while the box is open. The script inspects the box and injects input or closes
 * it; the test then checks the returned number and what was recorded. Time is driven by a manual
 * clock.
 */
#include "gui/controls/template_message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/utf_conversion.h"
#include "win32/clipboard.h"
#include "win32/golden_pictures.h"
#include "win32/message_box.h"
#include "win32/standard_controls.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;

namespace {

constexpr uint32_t kReturn = 0xFF0D, kEscape = 0xFF1B, kTab = 0xFF09, kControl = 0xFFE3;
constexpr UINT kRunScript = WM_APP + 9;

// Does not pump messages: the keys are left to the message loop of the open box.
void Press(uint32_t symbol)
{
    Testing::InjectKey(symbol, true);
    Testing::InjectKey(symbol, false);
}

// What a box showed, read from inside its loop.
struct CSeen
{
    std::string caption;
    // buttons, ids and buttonRects are filled together, so the same index refers to the same
    // button in the three lists.
    std::vector<std::string> buttons; // labels in template order
    std::vector<int> ids;
    std::vector<RECT> buttonRects;
    RECT text{};
    RECT icon{};
    bool hasIcon = false;
    bool ownerEnabled = true;
    // The box is gone by the time a test reads these handles, so they serve for comparison and not
    // for calls.
    HWND focus = nullptr;
    HWND firstButton = nullptr;
    RECT client{};
};

// Scripts often capture a test's locals by reference, so one must not run after its test body has
// returned; TearDown empties it.
std::function<void(HWND)> g_script;

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Posted messages still reach the owner while the box has it disabled, because disabling a
    // window blocks mouse and keyboard input only.
    if (message == kRunScript && g_script)
        g_script(window);
    return DefWindowProcW(window, message, wParam, lParam);
}

std::string Text(HWND window)
{
    char16_t text[256]{};
    GetWindowTextW(window, text, 256);
    return System::ToUTF8String(text);
}

// Window rectangles are in screen coordinates; mapping both corners from the null window (the
// screen) makes them comparable with the dialog's client area.
RECT ClientRectIn(HWND window, HWND dialog)
{
    RECT r{};
    GetWindowRect(window, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, dialog, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Must run inside the box's loop, where the active window is the box. Children are walked in
// sibling order, and those that are not buttons are told apart by their control ids.
CSeen Look(HWND owner)
{
    CSeen seen;
    HWND box = GetActiveWindow();
    seen.caption = Text(box);
    seen.ownerEnabled = IsWindowEnabled(owner);
    seen.focus = GetFocus();
    GetClientRect(box, &seen.client);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[16]{};
        GetClassNameA(child, name, 16);
        const int id = int(GetWindowLongPtrW(child, GWLP_ID));
        if (std::string(name) == "Button") {
            if (!seen.firstButton)
                seen.firstButton = child;
            seen.buttons.push_back(Text(child));
            seen.ids.push_back(id);
            seen.buttonRects.push_back(ClientRectIn(child, box));
        } else if (id == CXDialogTemplate::kTextId) {
            seen.text = ClientRectIn(child, box);
        } else if (id == CXDialogTemplate::kIconId) {
            seen.hasIcon = true;
            seen.icon = ClientRectIn(child, box);
        }
    }
    return seen;
}

class TemplateMessageBox : public testing::Test
{
protected:
    void SetUp() override
    {
        // A window class stays registered for the life of the process, and a second registration
        // under the same name would fail.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW c{};
            c.cbSize = sizeof c;
            c.lpfnWndProc = OwnerProc;
            c.lpszClassName = u"TemplateBoxOwner";
            RegisterClassExW(&c);
            registered = true;
        }
        Testing::UseManualClock(true);
        m_owner = CreateWindowExW(0, u"TemplateBoxOwner", u"owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_owner);
    }
    void TearDown() override
    {
        g_script = nullptr;
        // Some tests destroy the owner themselves.
        if (IsWindow(m_owner))
            DestroyWindow(m_owner);
        Testing::UseManualClock(false);
    }
    // Shows the box; inside its loop the script looks at it, then presses the keys.
    int Show(const char* text, const char* caption, unsigned style, const char* labels,
             std::vector<uint32_t> keys, int timeout = 0)
    {
        // The keys are captured by value because the script is stored in a global and may outlast
        // this call's parameters.
        g_script = [this, keys](HWND owner) {
            m_seen = Look(owner);
            for (uint32_t key : keys)
                Press(key);
        };
        // Posted before the box opens, since the next call does not return until the box has
        // closed; the message waits in the queue for the box's loop.
        PostMessageW(m_owner, kRunScript, 0, 0);
        return ShowTemplateMessageBox(m_owner, text, caption, style, labels, timeout);
    }

    HWND m_owner = nullptr;
    CSeen m_seen;
};

TEST_F(TemplateMessageBox, AnInformationBoxHasItsIconTextAndOneOkButton)
{
    EXPECT_EQ(Show("Preset saved.", "Presets", MB_ICONINFORMATION, "", {kReturn}), 1);
    EXPECT_EQ(m_seen.caption, "Presets");
    EXPECT_FALSE(m_seen.ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(m_owner));
    ASSERT_TRUE(m_seen.hasIcon);
    EXPECT_EQ(m_seen.buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(m_seen.ids, (std::vector<int>{IDOK}));
    EXPECT_EQ(m_seen.focus, m_seen.firstButton);
    EXPECT_GE(m_seen.text.left, m_seen.icon.right); // the text stands right of the icon
    const RECT& ok = m_seen.buttonRects[0];
    EXPECT_GE(ok.top, m_seen.text.bottom);
    EXPECT_NEAR(m_seen.client.right - ok.right, 16, 2); // right-aligned, as on current systems
    // With a lone OK button Escape answers 1 just as Return does; boxes with labelled buttons
    // answer -1 instead.
    EXPECT_EQ(Show("Preset saved.", "Presets", MB_ICONINFORMATION, "", {kEscape}), 1);
    // A null caption falls back to "Error", and style 0 shows no icon.
    EXPECT_EQ(Show("Preset saved.", nullptr, 0, "", {kReturn}), 1);
    EXPECT_EQ(m_seen.caption, "Error");
    EXPECT_FALSE(m_seen.hasIcon);
}

TEST_F(TemplateMessageBox, LooksAsItsGoldenPicture)
{
    // Neither a match (-1) nor a row number, so the test fails if the script never gets as far as
    // the comparison.
    int differingRow = -3;
    g_script = [&](HWND) {
        HWND box = GetActiveWindow();
        // Paints the box and its children at once; otherwise the picture could be taken before
        // pending paint messages were handled.
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        const char* root = std::getenv("ORLO_TEST_DATA");
        ASSERT_NE(root, nullptr);
        const std::string golden = std::string(root) + "/gui/controls/template_message_box.png";
        // With this variable set the reference picture is replaced first, so the comparison below
        // is then made against the new picture.
        if (std::getenv("ORLO_WRITE_GOLDEN"))
            Testing::WriteScreenshot(box, golden);
        differingRow = Testing::FindRowDifferingFromGolden(box, golden);
        Press(kEscape);
    };
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowTemplateMessageBox(m_owner, "The preset \"Lead\" exists.\nReplace it?", "Save preset",
                                     MB_ICONWARNING, "Replace\nKeep both\nCancel", 0),
              -1);
    EXPECT_EQ(differingRow, -1);
}

TEST_F(TemplateMessageBox, LabelledButtonsAnswerTheirIdsAndAFifthLabelIsDropped)
{
    struct Case
    {
        std::vector<uint32_t> keys;
        int expected;
    };
    // Ids count up from 23 in label order. The focus starts on the first button, so Return gives
    // 23, one Tab moves to 24, and three Tabs followed by Space press the fourth button, 26.
    const Case cases[] = {
        {{kReturn}, 23},
        {{kTab, kReturn}, 24},
        {{kTab, kTab, kTab, ' '}, 26},
        {{kEscape}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Show("Replace the file?", "Save", MB_ICONQUESTION, "One\nTwo\nThree\nFour\nFive", c.keys),
                  c.expected);
        EXPECT_EQ(m_seen.buttons, (std::vector<std::string>{"One", "Two", "Three", "Four"}));
        EXPECT_EQ(m_seen.ids, (std::vector<int>{23, 24, 25, 26}));
        ASSERT_EQ(m_seen.buttonRects.size(), 4u);
        for (size_t i = 1; i < 4; ++i)
            // 6 pixels apart, give or take the rounding of the dialog-unit round trip.
            EXPECT_NEAR(m_seen.buttonRects[i].left - m_seen.buttonRects[i - 1].right, 6, 1) << i;
    }
}

TEST_F(TemplateMessageBox, TimesOutWithMinusOneAfterItsSeconds)
{
    bool openBefore = false;
    int step = 0;
    g_script = [&](HWND owner) {
        // The first run stops 1 ms short of the 3 seconds and posts the script again, which gives
        // the loop a chance to handle a timer that fired too early. The second run notes that the
        // box is still active and adds the last millisecond.
        if (step++ == 0) {
            Testing::AdvanceClock(2999);
            PostMessageW(owner, kRunScript, 0, 0);
        } else {
            openBefore = GetActiveWindow() != owner;
            Testing::AdvanceClock(1);
        }
    };
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowTemplateMessageBox(m_owner, "Waiting.", "Wait", 0, "Go", 3), -1);
    EXPECT_TRUE(openBefore);
    // Two runs prove that the box survived the first 2999 ms; a box closed earlier would not have
    // dispatched the second message.
    EXPECT_EQ(step, 2);
}

// A skin may ask for any number of seconds: a time-out beyond the timer's range waits as long as
// the timer can rather than wrapping round to a short one (4294968 s wrapped gives 704 ms).
TEST_F(TemplateMessageBox, AnEndlessTimeOutDoesNotWrapToAShortOne)
{
    int step = 0;
    g_script = [&](HWND owner) {
        if (step++ == 0) {
            // One minute is far beyond the 704 ms of a wrapped value, so a wrapped timer would be
            // due before the second run.
            Testing::AdvanceClock(60 * 1000);
            PostMessageW(owner, kRunScript, 0, 0);
        } else {
            Press(kEscape);
        }
    };
    PostMessageW(m_owner, kRunScript, 0, 0);
    // An OK-only box tells the two endings apart: Escape gives 1, a time-out gives -1.
    EXPECT_EQ(ShowTemplateMessageBox(m_owner, "Waiting.", "Wait", 0, "", 4294968), 1); // Escape, not the time-out
    EXPECT_EQ(step, 2);
}

TEST_F(TemplateMessageBox, AShortMessageStillMakesABoxOfSeventyPixelsAboveTheButtons)
{
    EXPECT_EQ(Show("x", "Short", 0, "", {kReturn}), 1);
    ASSERT_EQ(m_seen.buttonRects.size(), 1u);
    EXPECT_GE(m_seen.buttonRects[0].top, 70 - 12 - 2);
}

TEST_F(TemplateMessageBox, AMessageTallerThanTheScreenIsCutAndItsOkButtonStaysOnTheScreenToClick)
{
    std::string text;
    for (int line = 1; line <= 5000; ++line)
        text += "line " + std::to_string(line) + "\n";
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // A null window with this flag selects the primary monitor, whose work area leaves out the
    // taskbar.
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT work = monitor.rcWork;
    RECT box{}, ok{};
    std::u16string shown;
    g_script = [&](HWND) {
        HWND dialog = GetActiveWindow();
        GetWindowRect(dialog, &box);
        GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
        HWND message = GetDlgItem(dialog, CXDialogTemplate::kTextId);
        // One extra character makes room for the terminating null that GetWindowTextW writes; it
        // is dropped again after the call.
        shown.resize(size_t(GetWindowTextLengthW(message)) + 1);
        GetWindowTextW(message, shown.data(), int(shown.size()));
        shown.resize(shown.size() - 1);
        // A real click at the button's centre in screen coordinates, not a message to the button:
        // IDOK comes back only if the button can actually be hit there.
        Testing::InjectPointerMove((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
    };
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowTemplateMessageBox(m_owner, text.c_str(), "Long", MB_ICONINFORMATION, "", 0), IDOK);
    EXPECT_GE(box.top, work.top);
    EXPECT_LE(box.bottom, work.bottom);
    EXPECT_GT(ok.top, box.top);
    EXPECT_LE(ok.bottom, box.bottom);
    // Whole lines from the start, then the mark.
    ASSERT_GT(shown.size(), 10u);
    // The two lines are 7 characters each with their newline, 14 together. The size check above
    // keeps both substr calls within the text.
    EXPECT_EQ(shown.substr(0, 14), u"line 1\nline 2\n");
    EXPECT_EQ(shown.substr(shown.size() - 2), u"\n\u2026");
    // The cut must leave a useful amount of text: at least nine lines are kept, while the last of
    // the 5000 is gone.
    EXPECT_NE(shown.find(u"line 9\n"), std::u16string::npos);
    EXPECT_EQ(shown.find(u"line 5000"), std::u16string::npos);
    EXPECT_TRUE(IsWindowEnabled(m_owner));
}

TEST_F(TemplateMessageBox, CtrlCCopiesCaptionMessageAndButtons)
{
    g_script = [](HWND) {
        // Control is held down across the press of C, so the box receives the combination and not
        // a plain letter.
        Testing::InjectKey(kControl, true);
        Press('c');
        Testing::InjectKey(kControl, false);
        Press(kReturn);
    };
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowTemplateMessageBox(m_owner, "Done", "Save", 0, "&Yes\nNo", 0), 23);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE block = GetClipboardData(CF_TEXT);
    ASSERT_NE(block, nullptr);
    // Copied into a string while the block is locked, because the clipboard owns the memory and
    // the pointer must not be used after unlocking and closing.
    const std::string copy = static_cast<const char*>(GlobalLock(block));
    GlobalUnlock(block);
    CloseClipboard();
    // The ampersand that marks the access key is left out of the copy, and each label is followed
    // by three spaces.
    EXPECT_EQ(copy, "---------------------------\r\nSave\r\n---------------------------\r\nDone\r\n"
                    "---------------------------\r\nYes   No   \r\n---------------------------\r\n");
}

TEST_F(TemplateMessageBox, AQuitMessageOrTheOwnerGoingEndsTheBox)
{
    // The box takes the quit message out of its own loop, ends with -1, and must post it again so
    // that the caller's loop ends as well, with the same exit code.
    g_script = [](HWND) { PostQuitMessage(5); };
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowTemplateMessageBox(m_owner, "Quit?", "Quit", 0, "", 0), -1);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)); // kept for the caller's loop
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    EXPECT_EQ(message.wParam, WPARAM(5));
    EXPECT_TRUE(IsWindowEnabled(m_owner));

    // This step comes last because it destroys the fixture's owner window.
    g_script = [](HWND owner) { DestroyWindow(owner); }; // the box goes with its owner
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowTemplateMessageBox(m_owner, "Gone", "Gone", 0, "A\nB", 0), -1);
    EXPECT_FALSE(IsWindow(m_owner));
}

// A box ends when it is answered even while messages keep coming: a timer that is always due
// (a skin's, slower than its period) held it open for good.
TEST_F(TemplateMessageBox, EndsWhenAnsweredWhileMessagesKeepComing)
{
    int runs = 0;
    g_script = [&](HWND owner) {
        // The answer is given in the first run, by a sent command, so the box is already finished
        // while the script keeps refilling the queue.
        if (runs++ == 0)
            SendMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0);
        // The cap lets the test finish and fail on the count even if the loop were to drain the
        // queue before looking for the answer.
        if (runs < 1000)
            PostMessageW(owner, kRunScript, 0, 0); // the queue never empties
    };
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowTemplateMessageBox(m_owner, "Busy", "Busy", 0, "", 0), IDOK);
    // A few further runs are tolerated; what matters is staying far from the cap of 1000.
    EXPECT_LT(runs, 10);
}

// Its closer ends an open box as cancelled, also the OK-only box Escape would answer OK; a closer
// that goes while its box is open closes it; a box that ended by itself leaves its closer free.
TEST_F(TemplateMessageBox, ACloserEndsTheOpenBoxAsCancelled)
{
    CMessageBoxCloser closer;
    bool openInside = false;
    g_script = [&](HWND) {
        openInside = closer.IsOpen();
        closer.Close();
        // The second call arrives while the box is already ending and must change nothing.
        closer.Close();
    };
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowTemplateMessageBox(m_owner, "Closing", "Close", 0, "", 0, &closer), -1);
    EXPECT_TRUE(openInside);
    EXPECT_FALSE(closer.IsOpen());
    EXPECT_TRUE(IsWindowEnabled(m_owner));

    auto going = std::make_unique<CMessageBoxCloser>();
    // Destroys the closer from inside the loop of the box it was given to, so the box may not use
    // that pointer once it has been closed.
    g_script = [&](HWND) { going.reset(); };
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowTemplateMessageBox(m_owner, "Going", "Go", 0, "A\nB", 0, going.get()), -1);

    CMessageBoxRequest request;
    request.parent = m_owner;
    request.buttons[0] = "First";
    request.buttons[1] = "Second";
    request.buttonCount = 2;
    request.closer = &closer;
    g_script = [](HWND) { Press(kReturn); };
    PostMessageW(m_owner, kRunScript, 0, 0);
    // The first closer is used again here, which shows that the earlier box released it. Requests
    // return a button index, so id 23 becomes 0.
    EXPECT_EQ(ShowMessageBoxWithButtons(request), 0);
    EXPECT_FALSE(closer.IsOpen());
    closer.Close(); // nothing open: nothing happens
}

TEST_F(TemplateMessageBox, RequestsMapButtonsToIndexesAndJoinTheirLabels)
{
    CMessageBoxRequest request;
    request.parent = m_owner;
    request.text = "Which one?";
    request.title = "Choose";
    request.buttons[0] = "First";
    // Labels are joined with newlines for the template, so a newline inside one is turned into a
    // space; otherwise it would split into two buttons.
    request.buttons[1] = "Second\nline";
    request.buttonCount = 2;
    request.style = 2;
    g_script = [this](HWND owner) {
        m_seen = Look(owner);
        Press(kTab);
        Press(kReturn);
    };
    PostMessageW(m_owner, kRunScript, 0, 0);
    // Tab moves to the second button, whose id 24 is returned as index 1.
    EXPECT_EQ(ShowMessageBoxWithButtons(request), 1);
    EXPECT_EQ(m_seen.buttons, (std::vector<std::string>{"First", "Second line"}));
    EXPECT_TRUE(m_seen.hasIcon);

    g_script = [](HWND) { Press(kEscape); };
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowMessageBoxWithButtons(request), -1);

    // The labels set above are ignored once the count is 0, and the OK answer of 1 is returned as
    // index 0.
    request.buttonCount = 0; // the standard OK box: OK is the first button
    g_script = [](HWND) { Press(kReturn); };
    PostMessageW(m_owner, kRunScript, 0, 0);
    EXPECT_EQ(ShowMessageBoxWithButtons(request), 0);
}

} // namespace
