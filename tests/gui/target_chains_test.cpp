/*
 * Checks that a mouse or keyboard target made with a next target passes calls on to it and returns
 * its answer, while one made without a next target does nothing and answers false.
 */
#include "gui/target_chains.h"

#include <gtest/gtest.h>

#include "gui/native_events.h"

using namespace Orlo::GUI;

namespace {

class CLastMouse final : public CMouseTarget
{
public:
    void OnLeftButtonDown(const IMouseEvent&) override { ++downs; }
    // Answers true, the opposite of an unlinked target, so the test can tell whose answer came
    // back through the link.
    bool OnMouseDrag(const IMouseEvent&) override { return true; }
    int downs = 0;
};

class CLastKeyboard final : public CKeyboardTarget
{
public:
    bool WantsKey(const IKeyEvent&) override { return true; }
};

} // namespace

TEST(TargetChains, LinksPassEveryCallOnAndSwallowItWithoutANextTarget)
{
    CWin32NativeEvent press(nullptr, Orlo::Win32::WM_LBUTTONDOWN, 0, 0);
    const CWin32MouseEvent mouse(press);
    CLastMouse last;
    CMouseTarget link(&last);
    CMouseTarget alone;
    link.OnLeftButtonDown(mouse);
    alone.OnLeftButtonDown(mouse);
    EXPECT_EQ(last.downs, 1);
    EXPECT_TRUE(link.OnMouseDrag(mouse));
    EXPECT_FALSE(alone.OnMouseDrag(mouse));

    CWin32NativeEvent key(nullptr, Orlo::Win32::WM_KEYDOWN, 'A', 0);
    const CWin32KeyEvent keyEvent(key);
    CLastKeyboard lastKeyboard;
    EXPECT_TRUE(CKeyboardTarget(&lastKeyboard).WantsKey(keyEvent));
    EXPECT_FALSE(CKeyboardTarget().WantsKey(keyEvent));
}
