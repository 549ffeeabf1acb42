/*
 * Drives the custom widget wrapper, its model link and its mouse and keyboard handlers against a
 * fake widget, and checks the results mostly through the order of strings the calls leave in logs.
 * The fake stands for the widget and for its graphics, mouse and keyboard parts, with flags that a
 * test flips to hide a part, refuse the connection, claim an event or throw while drawing. Fake
 * base handlers keep logs of their own, so a test can tell whether an event stopped at the widget
 * or went on to the default. The link tests also need a live model, which the harness supplies.
 */
#include "appengine/actions/custom_widgets.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/skin_model.h"
#include "datamodel/param_capture.h"
#include "graphics/bitmap.h"
#include "graphics/dc_bridge.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widgets.h"
#include "gui/widget_base.h"
#include "tests/appengine/modelactions/model_actions_test_support.h"
#include "tests/gui/light_test_helpers.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Log = std::vector<std::string>;

namespace {

// A custom widget whose parts are switched on by the test; it logs what reaches it.
class CFakeWidget final : public ICustomWidget,
                          public ICustomWidgetGraphics,
                          public ICustomWidgetMouseTarget,
                          public ICustomWidgetKeyboardTarget
{
public:
    // Hands back the previously stored pointer, null the first time, and keeps the new one.
    void* ExchangeContext(void* context) override { return std::exchange(m_context, context); }
    bool Connect(IAppGuiConnect& model) override
    {
        // Only whether the lookup succeeded is kept, because the id is expected to resolve during
        // this call and no longer once the link's Execute has returned.
        currentWidgetDuringConnect = model.GetObject("orloUI.current_widget") != nullptr;
        notifier = model.GetGuiNotifier();
        if (lookup)
            found = model.GetObject(lookup);
        // Logged before the result is returned, so a refused connection shows up in the log just
        // like an accepted one.
        log.push_back("connect");
        return connects;
    }
    void Disconnect() override { log.push_back("disconnect"); }
    // The flags are read on every call, so a test can take a part away after a handler has been
    // built around the widget.
    ICustomWidgetGraphics* GetGraphics() override { return withGraphics ? this : nullptr; }
    ICustomWidgetKeyboardTarget* GetKeyboardTarget() override { return withKeyboard ? this : nullptr; }
    ICustomWidgetMouseTarget* GetMouseTarget() override { return withMouse ? this : nullptr; }

    // Graphics
    int GetWidth() override { return preferred.width; }
    int GetHeight() override { return preferred.height; }
    void SetWidth(int width) override { log.push_back("width " + std::to_string(width)); }
    void SetHeight(int height) override { log.push_back("height " + std::to_string(height)); }
    void Draw(Win32::HDC dc, double, double) override
    {
        // With the origin at (7, 7), the 4 by 4 rectangle below lands on device pixels 7 to 10 in
        // both directions.
        Win32::SetViewportOrgEx(dc, 7, 7, nullptr); // left for the wrapper to undo
        Win32::RECT r{0, 0, 4, 4};
        Win32::HBRUSH brush = Win32::CreateSolidBrush(Win32::RGB(255, 0, 0));
        Win32::FillRect(dc, &r, brush);
        // Freed ahead of the possible throw, so the exception path does not leak the brush.
        Win32::DeleteObject(brush);
        if (throwOnDraw)
            throw std::runtime_error("draw");
    }
    bool IsTransparent() override { return false; }
    bool HitTest(int, int) override { return true; }

    // Mouse: handled when the test says so.
    bool Mouse(const char* name)
    {
        // The name goes in before the callback runs, so whatever the callback causes is logged
        // after the event that triggered it.
        log.push_back(name);
        // The callback is moved out and the member emptied before the call, so an event raised
        // from inside it cannot run it a second time.
        if (const std::function<void()> once = std::exchange(during, nullptr))
            once();
        return handleMouse;
    }
    bool OnLeftButtonDown(const GUI::IMouseEvent&) override { return Mouse("down"); }
    bool OnLeftButtonUp(const GUI::IMouseEvent&) override { return Mouse("up"); }
    bool OnLeftClick(const GUI::IMouseEvent&) override { return Mouse("click"); }
    bool OnLeftDoubleClick(const GUI::IMouseEvent&) override { return Mouse("double"); }
    bool OnRightButtonDown(const GUI::IMouseEvent&) override { return Mouse("rdown"); }
    bool OnRightButtonUp(const GUI::IMouseEvent&) override { return Mouse("rup"); }
    bool OnRightClick(const GUI::IMouseEvent&) override { return Mouse("rclick"); }
    bool OnRightDoubleClick(const GUI::IMouseEvent&) override { return Mouse("rdouble"); }
    bool OnMouseEnter(const GUI::IMouseEvent&) override { return Mouse("enter"); }
    bool OnMouseMove(const GUI::IMouseEvent&) override { return Mouse("move"); }
    bool OnMouseHover(const GUI::IMouseEvent&) override { return Mouse("hover"); }
    bool OnMouseLeave(const GUI::IMouseEvent&) override { return Mouse("leave"); }
    bool OnMouseDrag(const GUI::IMouseEvent&) override { return Mouse("drag"); }
    bool OnMouseWheel(const GUI::IMouseWheelEvent&) override { return Mouse("wheel"); }

    // Keyboard
    bool WantsKey(const GUI::IKeyEvent&) override { return Mouse("wants"); }
    // Keys share the mouse helper, so handleMouse decides their answer as well and a pending
    // callback fires from them too.
    bool OnKeyDown(const GUI::IKeyEvent&) override { return Mouse("keydown"); }
    bool OnKeyUp(const GUI::IKeyEvent&) override { return Mouse("keyup"); }
    // Focus calls return nothing, so the widget has no way to claim them; they bypass the helper
    // and leave a pending callback in place.
    void OnFocusGained(const GUI::IEvent&) override { log.push_back("gained"); }
    void OnFocusLost(const GUI::IEvent&) override { log.push_back("lost"); }

    // A negative size stands for no preference; the build test expects it to give size 0 and an
    // automatic width.
    Core::C2DSize preferred{-1, -1};
    bool withGraphics = true, withMouse = true, withKeyboard = true;
    bool handleMouse = false, connects = true, throwOnDraw = false;
    bool currentWidgetDuringConnect = false;
    IAppGuiNotifier* notifier = nullptr;
    const char* lookup = nullptr; // an id Connect looks up
    // Not reset on disconnect, so it is only meaningful after a Connect that ran with lookup set.
    Runtime::IDynamicObject* found = nullptr;
    std::function<void()> during; // run once inside the next mouse or key call
    Log log;

private:
    void* m_context = nullptr;
};

// Makes widgets through a function supplied by the test, which may return null to play a factory
// that fails.
class CFakeFactory final : public ICustomWidgetFactory
{
public:
    explicit CFakeFactory(std::function<CFakeWidget*()> make) : m_make(std::move(make)) {}
    // The clone copies the function, including references it captured, so it must not create
    // widgets after the captured locals are gone.
    ICustomWidgetFactory* Clone() const override { return new CFakeFactory(m_make); }
    ICustomWidget* CreateWidget(const Containers::IConstNamedAttributes&) const override { return m_make(); }

private:
    std::function<CFakeWidget*()> m_make;
};

Containers::CNamedAttributes Attributes(std::vector<std::pair<const char*, const char*>> pairs)
{
    Containers::CNamedAttributes attributes;
    for (const auto& [name, value] : pairs)
        attributes.SetValue(name, value);
    return attributes;
}

// Logs the calls that reach the light widget's own handlers.
class CNextMouse final : public GUI::CMouseTarget
{
public:
    void OnLeftButtonDown(const GUI::IMouseEvent&) override { log.push_back("base down"); }
    bool OnMouseDrag(const GUI::IMouseEvent&) override
    {
        log.push_back("base drag");
        // The base answers false so that a true coming out of the handler can only be the widget's
        // own answer.
        return false;
    }
    Log log;
};

class CNextKeyboard final : public GUI::CKeyboardTarget
{
public:
    void OnKeyDown(const GUI::IKeyEvent&) override { log.push_back("base keydown"); }
    void OnKeyUp(const GUI::IKeyEvent&) override { log.push_back("base keyup"); }
    bool WantsKey(const GUI::IKeyEvent&) override
    {
        // Logged although no test expects it: its absence from the compared logs proves the base
        // was not asked.
        log.push_back("base wants");
        return false;
    }
    void OnFocusGained(const GUI::IEvent&) override { log.push_back("base gained"); }
    void OnFocusLost(const GUI::IEvent&) override { log.push_back("base lost"); }
    Log log;
};

} // namespace

// Covers how a width attribute and the preferred size combine: a plain number wins, otherwise the
// preferred size is used. For a preferred 50 by 20, "120" gives 120 by 20, while "120px" leaves
// the size at 50 by 20 yet still reaches the layout as written.
TEST(CustomWidgetBuild, SizesComeFromTheElementOrThePreferredSize)
{
    struct Case
    {
        const char* name;
        Core::C2DSize preferred;
        std::vector<std::pair<const char*, const char*>> attributes;
        Core::C2DSize size;
        const char* width; // passed on to the layout (null: absent)
        bool autoWidth;
    };
    const Case cases[] = {
        {"no preference, no attributes", {-1, -1}, {}, {0, 0}, nullptr, true},
        {"preferred", {50, 20}, {}, {50, 20}, "50", false},
        {"width 120 overrides", {50, 20}, {{"width", "120"}}, {120, 20}, "120", false},
        {"120px is not a number", {50, 20}, {{"width", "120px"}}, {50, 20}, "120px", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeFactory factory([&] {
            auto* widget = new CFakeWidget;
            widget->preferred = c.preferred;
            return widget;
        });
        CCustomWidgetBuild build;
        ASSERT_TRUE(BuildCustomWidget(factory, Attributes(c.attributes), build));
        EXPECT_EQ(build.wrapper->GetSize(), c.size);
        const char* width = build.attributes.GetValue("width");
        // Null is turned into "(none)" on both sides, since a std::string must not be built from a
        // null pointer.
        EXPECT_EQ(width ? std::string(width) : "(none)", c.width ? std::string(c.width) : "(none)");
        EXPECT_EQ(build.autoWidth, c.autoWidth);
        EXPECT_TRUE(build.hasMouseTarget);
    }
    // A factory that yields no widget makes the build report failure.
    CFakeFactory none([] { return nullptr; });
    CCustomWidgetBuild build;
    EXPECT_FALSE(BuildCustomWidget(none, Attributes({}), build));
}

struct CustomWidgetLink : testing::Test, ModelActionsTest::SModelHarness
{
    // Empties the model in the destructor body, while the harness base and its members still
    // exist.
    ~CustomWidgetLink() override { model.Clear(); }
};

TEST_F(CustomWidgetLink, TheParentIsTheCurrentWidgetOnlyDuringConnect)
{
    GUI::LightWidgets::CGraphicsLightWidget panel{new Graphics::CColorDrawer({1, 2, 3}, true), 1};
    panel.SetSize({100, 100});
    GUI::CWidgetBase host; // the widget the skin's tree lives in
    panel.SetHost(&host, nullptr);
    // Both outcomes are run because the current widget id has to disappear after a refused
    // connection too.
    for (bool connects : {true, false}) {
        auto* widget = new CFakeWidget;
        widget->connects = connects;
        CCustomWidgetWrapper wrapper(widget);
        panel.AddChild(&wrapper, 0, nullptr);
        CCustomWidgetConnect link(factory, &wrapper);
        EXPECT_EQ(link.Execute(), connects);
        EXPECT_TRUE(widget->currentWidgetDuringConnect);
        // The notifier the widget gets from the model is the wrapper around it.
        EXPECT_EQ(widget->notifier, &wrapper);
        EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "orloUI.current_widget"), nullptr);
        // The widget is told to disconnect even when its Connect returned false, so both passes
        // expect the same log.
        wrapper.Disconnect();
        EXPECT_EQ(widget->log, (Log{"connect", "disconnect"}));
        // The wrapper is a local of the loop body, so it leaves the panel before it is destroyed
        // at the end of the pass.
        panel.RemoveChild(&wrapper);
    }
    // The host was declared after the panel and is destroyed first, so the panel lets go of it
    // here.
    panel.SetHost(nullptr, nullptr);
    CFakeFactory factoryOfWidgets([] { return new CFakeWidget; });
    EXPECT_TRUE(PreParseCustomWidget(factoryOfWidgets, Attributes({}), factory));
}

// A custom widget is disconnected while an object it looked up is out of the model (a collection
// item's, which a lower count deletes) and connects again, to the new object, once it is back.
TEST_F(CustomWidgetLink, TheWidgetFollowsTheObjectsItLookedUp)
{
    model.AddParam("item.p", new DataModel::Objects::CCaptureParam, nullptr, 1);
    auto* widget = new CFakeWidget;
    widget->lookup = "item.p";
    CCustomWidgetWrapper wrapper(widget);
    CCustomWidgetConnect link(factory, &wrapper);
    ASSERT_TRUE(link.Execute());
    EXPECT_EQ(widget->found, Orlo::TestLookups::GetObject(model.GetObjects(), "item.p"));
    model.Remove("item.p");
    // The disconnect happens within Remove itself; nothing else is called in between.
    EXPECT_EQ(widget->log, (Log{"connect", "disconnect"}));
    model.AddParam("item.p", new DataModel::Objects::CCaptureParam, nullptr, 1);
    // Adding the id again is enough to reconnect; the link is not executed a second time.
    EXPECT_EQ(widget->log, (Log{"connect", "disconnect", "connect"}));
    EXPECT_EQ(widget->found, Orlo::TestLookups::GetObject(model.GetObjects(), "item.p"));
    wrapper.Disconnect();
    model.Remove("item.p"); // followed no more
    // After the wrapper's own Disconnect the removal adds no entry, so the widget is not
    // disconnected twice.
    EXPECT_EQ(widget->log, (Log{"connect", "disconnect", "connect", "disconnect"}));
}

// The object leaves (and comes back) inside the widget's own press: the widget is taken apart
// only once the press has returned, then connects to the new object.
TEST_F(CustomWidgetLink, AnObjectLeavingInsideTheWidgetsOwnPressWaitsForItsReturn)
{
    model.AddParam("item.p", new DataModel::Objects::CCaptureParam, nullptr, 1);
    auto* widget = new CFakeWidget;
    widget->lookup = "item.p";
    CCustomWidgetWrapper wrapper(widget);
    CCustomWidgetConnect link(factory, &wrapper);
    ASSERT_TRUE(link.Execute());
    GUI::TestHelpers::CFakeMouse e(1, 1);
    // The object is removed and replaced while the press is still running. "pressed" is logged
    // after both changes, so a disconnect made too early would appear before it.
    widget->during = [&] {
        model.Remove("item.p");
        model.AddParam("item.p", new DataModel::Objects::CCaptureParam, nullptr, 1);
        widget->log.push_back("pressed");
    };
    wrapper.GetMouseHandler()->OnLeftButtonDown(e);
    EXPECT_EQ(widget->log, (Log{"connect", "down", "pressed", "disconnect", "connect"}));
    EXPECT_EQ(widget->found, Orlo::TestLookups::GetObject(model.GetObjects(), "item.p"));
    // A direct Disconnect from inside the press must also end with the widget disconnected, and
    // with no reconnection after it.
    widget->during = [&] { wrapper.Disconnect(); };
    wrapper.GetMouseHandler()->OnLeftButtonDown(e);
    EXPECT_EQ(widget->log.back(), "disconnect");
    // Five entries from the first press, then "down" and a single "disconnect".
    EXPECT_EQ(widget->log.size(), 7u);
}

// An event goes to the base handler when the widget declines it or has no mouse part, and stops at
// the widget when it is claimed.
TEST(CustomWidgetEvents, UnhandledEventsReachTheLightWidgetsDefault)
{
    auto* widget = new CFakeWidget;
    CNextMouse next;
    Core::CCallGuard guard;
    CCustomWidgetMouseHandler mouse(&next, widget, guard);
    GUI::TestHelpers::CFakeMouse e(1, 1);
    mouse.OnLeftButtonDown(e);
    EXPECT_FALSE(mouse.OnMouseDrag(e));
    widget->handleMouse = true;
    mouse.OnLeftButtonDown(e);
    EXPECT_TRUE(mouse.OnMouseDrag(e));
    // Two rounds were sent but only the first, declined one reached the base.
    EXPECT_EQ(next.log, (Log{"base down", "base drag"}));
    EXPECT_EQ(widget->log, (Log{"down", "drag", "down", "drag"}));
    // The mouse part vanishes after the handler was built. A handler still holding the old target
    // would let the widget claim this press, and the last base entry would stay "base drag"
    // instead of becoming "base down".
    widget->withMouse = false;
    mouse.OnLeftButtonDown(e);
    EXPECT_EQ(next.log.back(), "base down");
    // The handler only borrows the widget, so the test deletes it.
    delete widget;
}

TEST(CustomWidgetEvents, KeyboardOperationsMapByPosition)
{
    struct Case
    {
        bool handled;
        Log custom, base;
    };
    // Key presses and releases reach the base only when the widget declines them, focus changes
    // reach both in either case, and the question whether a key is wanted stays with the widget.
    const Case cases[] = {
        {false,
         {"keydown", "keyup", "wants", "gained", "lost"},
         {"base keydown", "base keyup", "base gained", "base lost"}},
        {true, {"keydown", "keyup", "wants", "gained", "lost"}, {"base gained", "base lost"}},
    };
    for (const Case& c : cases) {
        auto widget = std::make_unique<CFakeWidget>();
        widget->handleMouse = c.handled;
        CNextKeyboard next;
        Core::CCallGuard guard;
        CCustomWidgetKeyboardHandler keyboard(&next, widget.get(), guard);
        GUI::TestHelpers::CFakeKey key(GUI::Keys::kArrowUp);
        keyboard.OnKeyDown(key);
        keyboard.OnKeyUp(key);
        EXPECT_EQ(keyboard.WantsKey(key), c.handled); // the custom answer, the base not asked
        keyboard.OnFocusGained(key);
        keyboard.OnFocusLost(key);
        EXPECT_EQ(widget->log, c.custom);
        EXPECT_EQ(next.log, c.base);
    }
}

// The widget leaves the viewport moved, and the wrapper must put the origin back both after a
// normal draw and when the draw throws.
TEST(CustomWidgetDrawing, DrawsOnTheDCAndRestoresItsStateOnEveryPath)
{
    Graphics::CDIBBitmap bitmap({20, 20}, 32);
    Win32::HDC dc = Win32::CreateCompatibleDC(nullptr);
    // The old bitmap is kept so it can be selected back before the DC is deleted.
    auto previous = Win32::SelectObject(dc, bitmap.GetHandle());
    std::unique_ptr<Graphics::IAdaptedDrawSurface> surface(Graphics::CreateDrawSurfaceForDC(dc));
    auto* widget = new CFakeWidget;
    CCustomWidgetWrapper wrapper(widget);
    wrapper.GetGraphics()->Draw(*surface);
    EXPECT_EQ(Graphics::GetViewportOrigin(dc), Core::C2DPoint(0, 0));
    widget->throwOnDraw = true;
    // The exception has to pass through the wrapper to the caller, not be swallowed while the
    // state is restored.
    EXPECT_THROW(wrapper.GetGraphics()->Draw(*surface), std::runtime_error);
    EXPECT_EQ(Graphics::GetViewportOrigin(dc), Core::C2DPoint(0, 0));
    // The surface gives up the DC before it is destroyed, as the test still uses and deletes that
    // DC itself.
    surface->Detach();
    surface.reset();
    auto* pixels = static_cast<uint32_t*>(bitmap.GetBits());
    // Index 168 is row 8, column 8 of the 20-pixel rows, inside the square at 7 to 10 but outside
    // an unshifted one at 0 to 3. The mask ignores the top byte.
    EXPECT_EQ(pixels[8 * 20 + 8] & 0xFFFFFF, 0xFF0000u); // under the viewport the widget moved
    // Deselects the bitmap, which outlives the DC and frees itself at the end of the test.
    Win32::SelectObject(dc, previous);
    Win32::DeleteDC(dc);
}
