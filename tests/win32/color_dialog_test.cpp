/*
 * Runs the modal colour dialog without a user and checks the answer, the resulting colour and the
 * selections heard on the way. Choose blocks until the dialog closes, so everything that is to
 * happen inside it must be arranged beforehand: keys are queued with Press, or a message is posted
 * to the owner, whose window procedure runs a script from within the dialog's message loop. The
 * hook and the owner procedure take no context of their own, so they share g_heard and
 * g_ownerScript with the tests.
 */
#include "win32/color_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "win32/dialog_template.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"
#include "win32_test_helpers.h"

using namespace Orlo::Win32;

namespace {

constexpr uint32_t kReturn = 0xFF0D, kEscape = 0xFF1B, kTab = 0xFF09, kRight = 0xFF53, kDown = 0xFF54;
// Messages from WM_APP up are free for an application's own use, so the system sends none with
// this number.
constexpr UINT kRunScript = WM_APP + 9;

void Press(uint32_t symbol)
{
    Testing::InjectKey(symbol, true);
    Testing::InjectKey(symbol, false);
}

// What the hook heard: the dialog at WM_INITDIALOG, then each selection it read.
struct SHeard
{
    HWND dialog = nullptr;
    std::vector<COLORREF> selections;
};
SHeard g_heard;

// Each WM_COMMAND counts as one selection, which lets the tests check how many changes an input
// caused. Returning 0 leaves the message to the dialog's own handling.
UINT_PTR Hook(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG)
        g_heard.dialog = dialog;
    else if (message == WM_COMMAND)
        g_heard.selections.push_back(GetChooseColorSelection(dialog));
    return 0;
}

std::function<void(HWND)> g_ownerScript;

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRunScript && g_ownerScript)
        g_ownerScript(window);
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeOwner()
{
    // A class name can be registered only once in a process, while several tests create an owner.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW ownerClass{};
        ownerClass.cbSize = sizeof ownerClass;
        ownerClass.lpfnWndProc = OwnerProc;
        ownerClass.lpszClassName = u"ColorDialogOwner";
        RegisterClassExW(&ownerClass);
        registered = true;
    }
    return CreateWindowExW(0, u"ColorDialogOwner", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                           nullptr, nullptr, nullptr);
}

struct SResult
{
    BOOL answer = FALSE;
    COLORREF color = 0;
};

// Forgets what the previous dialog reported, then blocks until the new one ends. The colour is
// copied out after a cancel as well, so a test can see that it was left alone. The dialog's handle
// stays in g_heard afterwards, though its window has ended.
SResult Choose(HWND owner, COLORREF initial,
               DWORD flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR | CC_ENABLEHOOK)
{
    COLORREF custom[16]{};
    CHOOSECOLORW request;
    request.hwndOwner = owner;
    request.rgbResult = initial;
    request.Flags = flags;
    request.lpCustColors = custom;
    request.lpfnHook = Hook;
    g_heard = {};
    SResult result;
    result.answer = ChooseColorW(&request);
    result.color = request.rgbResult;
    return result;
}

// Keys typed before the dialog opens reach it: input goes to the focus when it is read.
TEST(ColorDialog, KeysSelectTypeConfirmAndCancel)
{
    // An arrow in the basic colours selects the next swatch; Enter confirms it.
    Press(kRight);
    Press(kReturn);
    SResult result = Choose(nullptr, RGB(255, 0, 0));
    EXPECT_TRUE(result.answer);
    // Only the arrow counts as a selection; Enter confirms without adding another.
    ASSERT_EQ(g_heard.selections.size(), 1u);
    EXPECT_EQ(result.color, g_heard.selections.back());
    EXPECT_NE(result.color, RGB(255, 0, 0));

    // Tab to the red box, type 128, confirm: each digit is a new colour for the hook.
    for (int i = 0; i < 7; ++i)
        Press(kTab);
    for (char digit : {'1', '2', '8'})
        Press(uint32_t(digit));
    Press(kReturn);
    result = Choose(nullptr, RGB(0, 0, 255));
    EXPECT_TRUE(result.answer);
    EXPECT_EQ(result.color, RGB(128, 0, 255));
    // The digits build up 1, 12 and 128 in the red box, while green and blue keep the 0 and 255 of
    // the initial colour.
    EXPECT_EQ(g_heard.selections, (std::vector<COLORREF>{RGB(1, 0, 255), RGB(12, 0, 255), RGB(128, 0, 255)}));

    // The hue and saturation field: down lowers the saturation of a pure red by one step.
    Press(kTab);
    Press(kTab);
    Press(kDown);
    Press(kEscape);
    result = Choose(nullptr, RGB(255, 0, 0));
    EXPECT_FALSE(result.answer);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(result.color, RGB(255, 0, 0)); // untouched on cancel
    ASSERT_EQ(g_heard.selections.size(), 1u);
    // Less saturation moves pure red towards grey: red falls below 255 and green rises above 0.
    // The hook hears of this even though Escape then discards it.
    EXPECT_LT(GetRValue(g_heard.selections[0]), 255);
    EXPECT_GT(GetGValue(g_heard.selections[0]), 0);

    // Without CC_RGBINIT it opens on black; Tab to "Cancel" and Enter presses it.
    for (int i = 0; i < 12; ++i)
        Press(kTab);
    Press(kReturn);
    result = Choose(nullptr, RGB(1, 2, 3), CC_FULLOPEN | CC_ENABLEHOOK);
    EXPECT_FALSE(result.answer);
    // The hook was installed, so an empty list means that moving the focus with Tab selects
    // nothing.
    EXPECT_TRUE(g_heard.selections.empty());
}

TEST(ColorDialog, ModalOverItsOwnerClickableAndLooksAsItsGoldenPicture)
{
    // The picture comparison needs a fixed font; the null face at the end takes the setting back
    // for later tests.
    Testing::SetColorDialogFontFace(u"DejaVu Sans");
    HWND owner = MakeOwner();
    // Starts as true, so the check for false also proves that the script ran.
    bool ownerEnabled = true;
    g_ownerScript = [&](HWND self) {
        ownerEnabled = IsWindowEnabled(self);
        HWND dialog = g_heard.dialog;
        // Paints at once, so that the comparison does not meet a window still waiting for its
        // first paint.
        UpdateWindow(dialog);
        TestHelpers::ExpectMatchesGolden(dialog, "color_dialog.png");
        // A click in the middle of the hue field, then on "OK".
        POINT field{214 + 90, 10 + 75};
        // Pointer input is injected in screen coordinates, while the points are given in the
        // dialog's client area: here (304, 85), and (47, 247) for the button.
        ClientToScreen(dialog, &field);
        Testing::InjectPointerMove(field.x, field.y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        POINT ok{10 + 37, 236 + 11};
        ClientToScreen(dialog, &ok);
        Testing::InjectPointerMove(ok.x, ok.y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
    };
    // Posted, not sent: the message waits in the queue until the dialog's loop fetches it, by
    // which time WM_INITDIALOG has stored the handle the script uses. Sending it would run the
    // script before there is a dialog.
    PostMessageW(owner, kRunScript, 0, 0);
    const SResult result = Choose(owner, RGB(0, 128, 0));
    // The script refers to local variables of this test, so it must not stay behind after them.
    g_ownerScript = nullptr;
    Testing::SetColorDialogFontFace(nullptr);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(result.answer);
    ASSERT_FALSE(g_heard.selections.empty());
    EXPECT_EQ(result.color, g_heard.selections.back());
    EXPECT_NE(result.color, RGB(0, 128, 0));
    DestroyWindow(owner);
}

TEST(ColorDialog, EndsCancelledWhenEndedOrItsOwnerGoes)
{
    HWND owner = MakeOwner();
    g_ownerScript = [](HWND) { EndColorDialogs(); };
    PostMessageW(owner, kRunScript, 0, 0);
    EXPECT_FALSE(Choose(owner, RGB(10, 20, 30)).answer);

    // Destroying the owner from inside the loop must end the dialog too, or Choose would never
    // return.
    g_ownerScript = [](HWND self) { DestroyWindow(self); };
    PostMessageW(owner, kRunScript, 0, 0);
    EXPECT_FALSE(Choose(owner, RGB(10, 20, 30)).answer);
    EXPECT_FALSE(IsWindow(owner));
    g_ownerScript = nullptr;
    // The handle is left from the last dialog, which has ended, so there is no selection to read.
    EXPECT_EQ(GetChooseColorSelection(g_heard.dialog), CLR_INVALID);
}

} // namespace
