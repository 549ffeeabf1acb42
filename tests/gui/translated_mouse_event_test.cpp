/*
 * Checks that a translated mouse event shifts the position it reports and passes on the native
 * event, buttons and modifiers of the event it wraps.
 */
#include "gui/translated_mouse_event.h"

#include <gtest/gtest.h>

#include "gui/native_events.h"

using namespace Orlo;
using namespace Orlo::GUI;

TEST(TranslatedMouseEventTest, MovesThePositionAndAnswersEverythingElseAsTheWrappedEvent)
{
    CWin32NativeEvent native(nullptr, Win32::WM_LBUTTONDOWN, Win32::MK_LBUTTON | Win32::MK_SHIFT,
                             Win32::MAKELPARAM(30, 40));
    CWin32MouseEvent event(native);
    Private::CTranslatedMouseEvent translated(event, Core::C2DPoint(-10, -5));
    // 30 - 10 is 20 and 40 - 5 is 35.
    EXPECT_EQ(translated.GetPosition(), Core::C2DPoint(20, 35));
    EXPECT_EQ(translated.GetNativeEvent(), &native);
    for (int button = 0; button < 4; ++button)
        EXPECT_EQ(translated.IsButtonDown(button), event.IsButtonDown(button)) << button;
    EXPECT_TRUE(translated.IsAnyButtonDown());
    for (int kind : {0, 1, 3})
        EXPECT_EQ(translated.IsModifierDown(kind), event.IsModifierDown(kind)) << kind;
    // The new offset replaces the old one, so 30, 40 comes back.
    translated.SetOffset({});
    EXPECT_EQ(translated.GetPosition(), Core::C2DPoint(30, 40));
}
