/*
 * Checks the script functions for keyboard, mouse and cursors against the window driver's injected
 * input. A test injects an event, pumps the message loop so that it is delivered, then has a small
 * script return the state as text to compare. The cursor checks run twice, once as the engine
 * registers functions by default and once with generic calls. The last test bypasses scripts and
 * looks up cursor names directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "scripting/libraries/gui/input_library.h"
#include "tests/gui/opengl/opengl_test_helpers.h"
#include "tests/scripting/gui_libraries/gui_library_test_support.h"
#include "win32/window_driver.h"

namespace {

using Orlo::GUI::OpenGL::TestHelpers::CTopWindow;
using Orlo::GUI::OpenGL::TestHelpers::Pump;
namespace Testing = Orlo::Win32::Testing;

struct CInputFixture : ScriptTest::CLibraryFixture
{
    CInputFixture() : CLibraryFixture({"Ol::GUI"}) {}
};

TEST(ScriptInput, ModifierKeysAsInjected)
{
    CInputFixture f;
    CTopWindow top(40, 40);
    // InjectKey names no window, so the test window takes the focus before keys are sent.
    Orlo::Win32::SetFocus(top.handle);
    // Starting from an empty string turns each bool into text, so one script reports all four
    // keys: Shift alone reads "truefalsefalsefalse".
    const std::string query =
        "return \"\" + Ol::Keyboard::IsShiftKeyDown() + Ol::Keyboard::IsCtrlKeyDown() + "
        "Ol::Keyboard::IsAltKeyDown() + Ol::Keyboard::IsCmdKeyDown();";
    const struct
    {
        uint32_t key;
        const char* expected;
    } cases[] = {
        {0xFFE1 /* Shift_L */, "truefalsefalsefalse"},
        {0xFFE3 /* Control_L */, "falsetruefalsefalse"},
        {0xFFE9 /* Alt_L */, "falsefalsetruefalse"},
        {0xFFEB /* Super_L: no command key here */, "falsefalsefalsefalse"},
    };
    for (const auto& c : cases) {
        Testing::InjectKey(c.key, true);
        Pump();
        EXPECT_EQ(f.Eval(query), c.expected) << c.key;
        // Without this release the key would still be down in the next case, and its text would
        // hold two "true" parts.
        Testing::InjectKey(c.key, false);
        Pump();
        EXPECT_EQ(f.Eval(query), "falsefalsefalsefalse") << c.key;
    }
}

TEST(ScriptInput, ButtonsAndPointerPosition)
{
    CInputFixture f;
    CTopWindow top(40, 40);
    Testing::InjectPointerMove(17, 23);
    Testing::InjectButton(1, true);
    Pump();
    // Buttons 5 and 4294967295, the largest uint, must read as not pressed instead of raising a
    // script exception.
    EXPECT_EQ(f.Eval("return \"\" + Ol::Mouse::IsButtonDown(0) + Ol::Mouse::IsButtonDown(1) + "
                     "Ol::Mouse::IsButtonDown(5) + Ol::Mouse::IsButtonDown(4294967295) + \" \" + "
                     "Ol::Mouse::GetXPosition() + \",\" + Ol::Mouse::GetYPosition();"),
              "falsetruefalsefalse 17,23");
    Testing::InjectButton(1, false);
    Pump();
    EXPECT_EQ(f.Eval("return \"\" + Ol::Mouse::IsButtonDown(1);"), "false");
}

void CheckCursorNames()
{
    CInputFixture f;
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        {"system::hand", "cursor"},
        {"system::Ibeam", "cursor"},
        {"system::Hand", "null"},
        {"system::ibeam", "null"},
        {"system::", "null"},
        {"cursors/system::hand", "null"}, // a file path, and no such file
        {"", "null"},
    };
    // The name is pasted into a script string literal unescaped, so a new case must not contain
    // quotes or backslashes.
    for (const auto& c : cases)
        EXPECT_EQ(f.Eval(std::string("return Ol::Mouse::LoadCursor(\"") + c.name +
                         "\") is null ? \"null\" : \"cursor\";"),
                  c.expected)
            << c.name;

    CTopWindow top(40, 40);
    EXPECT_EQ(f.Eval("Ol::Mouse::SetCursor(Ol::Mouse::LoadCursor(\"system::hand\")); return \"set\";"),
              "set");
    EXPECT_EQ(Testing::GetDisplayedCursor(), int(Orlo::Win32::IDC_HAND));
    EXPECT_EQ(f.Eval("Ol::Mouse::SetCursor(null); return \"hidden\";"), "hidden");
    EXPECT_EQ(Testing::GetDisplayedCursor(), 0);
}

TEST(ScriptInput, CursorNamesAndSetCursor)
{
    CheckCursorNames();
}

TEST(ScriptInput, CursorsInTheGenericForm)
{
    // Must exist before CheckCursorNames creates its fixture, because the library is registered in
    // that constructor.
    ScriptTest::CGenericCalls generic(true);
    CheckCursorNames();
}

TEST(ScriptInput, SystemCursorTable)
{
    using Orlo::AngelScriptEngine::FindSystemCursorKind;
    const char* names[] = {"system::normal",        "system::hand",     "system::cross",
                           "system::wait",          "system::up",       "system::size",
                           "system::size_h",        "system::size_v",   "system::size_up_left",
                           "system::size_up_right", "system::no",       "system::working",
                           "system::Ibeam",         "system::open_hand"};
    // The position in the table is the expected kind, so "system::hand" must give 1; a new name
    // needs its right place and a higher bound here.
    for (int kind = 0; kind < 14; ++kind)
        EXPECT_EQ(FindSystemCursorKind(names[kind]), kind) << names[kind];
    EXPECT_EQ(FindSystemCursorKind("system::NORMAL"), -1);
}

} // namespace
