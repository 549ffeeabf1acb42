/*
 * Packs raw parameters into CWin32NativeEvent objects and checks what the typed event wrappers
 * read back from them, so no real input is needed. The wrappers decode words, signs and key codes,
 * and sizes and positions also depend on the display scale. That scale is shared between tests, so
 * the fixture puts it back to 1.0 after each one.
 */
#include "gui/native_events.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gui/keys.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Core::C2DPoint;
using Core::C2DSize;

namespace {

LRESULT CALLBACK_Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

class NativeEventsTest : public ::testing::Test
{
protected:
    // A class name can be registered only once per process, so this runs once for the suite, while
    // each test creates its own window.
    static void SetUpTestSuite()
    {
        WNDCLASSEXA plain{};
        plain.cbSize = sizeof plain;
        plain.lpfnWndProc = CALLBACK_Plain;
        plain.lpszClassName = "EventsTestPlain";
        RegisterClassExA(&plain);
    }
    void SetUp() override
    {
        m_window = CreateWindowExA(0, "EventsTestPlain", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                   nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(m_window);
        Testing::SetScale(1.0);
        // Drains what is still queued, so the next test starts without this one's messages.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    HWND m_window = nullptr;
};

} // namespace

TEST_F(NativeEventsTest, MousePositionsAreSignedAndConvertedToUnits)
{
    // The low word 0xFFFF has to be read as a signed 16-bit value, giving x = -1 rather than
    // 65535.
    CWin32NativeEvent native(m_window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(0xFFFF, 10));
    CWin32MouseEvent mouse(native);
    EXPECT_EQ(mouse.GetPosition(), C2DPoint(-1, 10));
    EXPECT_EQ(mouse.GetNativeEvent(), &native);

    Testing::SetScale(2.0);
    CWin32NativeEvent size(m_window, WM_SIZE, 0, MAKELPARAM(640, 480));
    EXPECT_EQ(CWin32SizeEvent(size).GetSize(), C2DSize(320, 240));
    CWin32NativeEvent move(m_window, WM_MOVE, 0, MAKELPARAM(-7, 9));
    EXPECT_EQ(CWin32PositionEvent(move).GetPosition(), C2DPoint(-4, 5)); // halves away from zero
    Testing::SetScale(1.0);
    // The native event keeps raw pixels: the same message that gave 320 by 240 at scale 2 gives
    // 640 by 480 at scale 1.
    EXPECT_EQ(CWin32SizeEvent(size).GetSize(), C2DSize(640, 480));
}

TEST_F(NativeEventsTest, ButtonsWheelEnableAndHotKeysDecodeTheirParameters)
{
    struct ButtonCase
    {
        WPARAM wParam;
        int button;
        bool down;
    };
    // Buttons 0, 1 and 2 are left, right and middle; 3 stands for either X button, and 4 is never
    // down.
    const ButtonCase buttons[] = {
        {MK_LBUTTON, 0, true},   {MK_RBUTTON, 1, true},  {MK_MBUTTON, 2, true}, {MK_XBUTTON2, 3, true},
        {MK_XBUTTON1, 3, true},  {MK_XBUTTON2, 4, false}, {MK_SHIFT, 0, false},  {MK_LBUTTON, 1, false},
    };
    for (const ButtonCase& c : buttons) {
        CWin32NativeEvent native(m_window, WM_MOUSEMOVE, c.wParam, 0);
        EXPECT_EQ(CWin32MouseEvent(native).IsButtonDown(c.button), c.down) << c.wParam << " " << c.button;
    }
    // Modifier keys share the mask with the buttons and must not count as one.
    CWin32NativeEvent none(m_window, WM_MOUSEMOVE, MK_SHIFT | MK_CONTROL, 0);
    EXPECT_FALSE(CWin32MouseEvent(none).IsAnyButtonDown());

    // The delta sits in the high word and 120 makes one step, truncated toward zero: -200 gives
    // -1, and 119 gives 0.
    for (auto [delta, steps] : {std::pair{240, 2}, {-120, -1}, {119, 0}, {-119, 0}, {60, 0}, {-200, -1}}) {
        CWin32NativeEvent wheel(m_window, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), 0);
        EXPECT_EQ(CWin32MouseWheelEvent(wheel).GetWheelSteps(), steps) << delta;
    }
    // Only the value 1 counts as enabled; 2 is nonzero and still reads as false.
    for (auto [wParam, enabled] : {std::pair<WPARAM, bool>{1, true}, {0, false}, {2, false}}) {
        CWin32NativeEvent enable(m_window, WM_ENABLE, wParam, 0);
        EXPECT_EQ(CWin32EnableEvent(enable).IsEnabled(), enabled);
    }
    // The low word holds the modifiers, 2 | 4 = 6, and the high word holds the key.
    CWin32NativeEvent hotKey(m_window, 0x0312, 0, MAKELPARAM(2 | 4, 'K'));
    EXPECT_EQ(CWin32HotKeyEvent(hotKey).GetVirtualKey(), unsigned('K'));
    EXPECT_EQ(CWin32HotKeyEvent(hotKey).GetModifiers(), 6u);

    CREATESTRUCTW create{};
    create.x = CW_USEDEFAULT;
    create.y = 5;
    create.cx = 30;
    create.cy = 40;
    // The message carries only a pointer, so the structure must outlive the reading of the event.
    CWin32NativeEvent open(m_window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
    EXPECT_EQ(CWin32OpenEvent(open).GetRectangle(), Core::C2DRectangle(CW_USEDEFAULT, 5, 30, 40));
}

TEST_F(NativeEventsTest, KeyEventsMapVirtualKeysAndTypedText)
{
    struct Case
    {
        unsigned virtualKey;
        Keys::EVirtualKey code;
        const char* name;
    };
    // Both Windows keys share one code, while letters and unlisted function keys give kOther with
    // an empty name.
    const Case cases[] = {
        {VK_RETURN, Keys::kEnter, "Enter"},    {VK_RWIN, Keys::kCommand, "Cmd"},
        {VK_LWIN, Keys::kCommand, "Cmd"},      {VK_BACK, Keys::kBackspace, "Backspace"},
        {VK_F1, Keys::kF1, "F1"},              {VK_F20, Keys::kF20, "F20"},
        {0x87 /* F24 */, Keys::kOther, ""},    {'A', Keys::kOther, ""},
        {VK_NEXT, Keys::kPageDown, "PgDn"},    {VK_ESCAPE, Keys::kEscape, "Esc"},
    };
    for (const Case& c : cases) {
        CWin32NativeEvent native(m_window, WM_KEYDOWN, c.virtualKey, 3);
        CWin32KeyEvent key(native);
        EXPECT_EQ(key.GetKeyCode(), c.code) << c.virtualKey;
        EXPECT_STREQ(Keys::GetKeyName(c.code), c.name);
        // A key-down carries no typed text: the character is the 0xFF marker and the text is null.
        EXPECT_EQ(key.GetCharacter(), char(0xFF));
        EXPECT_EQ(key.GetText(), nullptr);
        EXPECT_EQ(key.GetRepeatCount(), 3u);
    }

    CWin32NativeEvent euro(m_window, WM_CHAR, 0x20AC, 1);
    CWin32KeyEvent typed(euro);
    EXPECT_EQ(typed.GetKeyCode(), Keys::kCharacter);
    // GetCharacter keeps only the low byte of 0x20AC, while GetText gives the whole character as
    // three UTF-8 bytes.
    EXPECT_EQ(typed.GetCharacter(), char(0xAC));
    EXPECT_STREQ(typed.GetText(), "\xE2\x82\xAC");
    // Half of a surrogate pair is no character by itself, so the text is empty, yet not null as
    // for a key-down.
    CWin32NativeEvent half(m_window, WM_CHAR, 0xD83D, 1);
    ASSERT_NE(CWin32KeyEvent(half).GetText(), nullptr);
    EXPECT_STREQ(CWin32KeyEvent(half).GetText(), "");
}

TEST_F(NativeEventsTest, CopiesStartWithoutAResult)
{
    CWin32NativeEvent first(m_window, WM_KEYDOWN, 1, 2);
    first.SetResult(7);
    CWin32NativeEvent copy(first);
    EXPECT_EQ(copy.GetResult(), 0);
    // Copying through the interface takes a different constructor from the plain copy, and it must
    // drop the result too.
    INativeEvent& asInterface = first;
    EXPECT_EQ(CWin32NativeEvent(asInterface).GetResult(), 0);
    EXPECT_EQ(copy.GetMessage(), uint32_t(WM_KEYDOWN));
    EXPECT_EQ(copy.GetWParam(), 1u);
    EXPECT_EQ(copy.GetLParam(), 2);
    EXPECT_EQ(copy.GetWindowHandle(), m_window);
}
