/*
 * Tests widgets on live windows: stored state, events, capture, focus and keys, painting with and
 * without buffers, adapters for foreign windows, calls from other threads, and deletion during a
 * message. Each test gets a visible 200 by 150 top window, and its adapter m_host is the parent
 * for most of the widgets. CTestWidget notes the messages that reach its handler. A test sends a
 * message and looks at once, or pumps the queue first where paints, posted keys or timers are
 * involved.
 */
#include "gui/widget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/memory_share.h"
#include "graphics/graphics_base.h"
#include "gui/native_events.h"
#include "gui/widget_adapter.h"
#include "gui/widget_drawer.h"
#include "gui_test_helpers.h"
#include "win32/gdi.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

using TestHelpers::CFlatGraphics;

namespace {

// Handles nothing itself, so windows of this class behave like foreign ones until an adapter or
// widget takes them over.
LRESULT CALLBACK_Top(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

class CFunctionCommand final : public Core::ICommand
{
public:
    // The flag is optional and borrowed. It must outlive the command, whose destructor sets it.
    explicit CFunctionCommand(std::function<void()> function, bool* deleted = nullptr)
        : m_function(std::move(function)), m_deleted(deleted)
    {
    }
    ~CFunctionCommand() override
    {
        if (m_deleted)
            *m_deleted = true;
    }
    void Execute() override { m_function(); }

private:
    std::function<void()> m_function;
    bool* m_deleted;
};

// Turns each call into a text in the order it came, so that a test can compare a whole sequence.
// Moves carry their x and wheel events their steps, as in "move 4".
class CRecordingMouse final : public IMouseTarget
{
public:
    void OnLeftButtonDown(const IMouseEvent&) override { calls.push_back("ldown"); }
    void OnLeftButtonUp(const IMouseEvent&) override { calls.push_back("lup"); }
    void OnLeftClick(const IMouseEvent&) override { calls.push_back("lclick"); }
    void OnLeftDoubleClick(const IMouseEvent&) override { calls.push_back("ldbl"); }
    void OnRightButtonDown(const IMouseEvent&) override { calls.push_back("rdown"); }
    void OnRightButtonUp(const IMouseEvent&) override { calls.push_back("rup"); }
    void OnRightClick(const IMouseEvent&) override { calls.push_back("rclick"); }
    void OnRightDoubleClick(const IMouseEvent&) override { calls.push_back("rdbl"); }
    void OnMouseEnter(const IMouseEvent&) override { calls.push_back("enter"); }
    void OnMouseMove(const IMouseEvent& e) override { calls.push_back("move " + std::to_string(e.GetPosition().x)); }
    void OnMouseHover(const IMouseEvent&) override { calls.push_back("hover"); }
    void OnMouseLeave(const IMouseEvent&) override { calls.push_back("leave"); }
    bool OnMouseDrag(const IMouseEvent&) override
    {
        calls.push_back("drag");
        return true;
    }
    void OnMouseWheel(const IMouseWheelEvent& e) override { calls.push_back("wheel " + std::to_string(e.GetWheelSteps())); }
    std::vector<std::string> calls;
};

class CRecordingKeyboard final : public IKeyboardTarget
{
public:
    void OnKeyDown(const IKeyEvent& e) override { calls.push_back("down " + std::to_string(e.GetKeyCode())); }
    void OnKeyUp(const IKeyEvent&) override { calls.push_back("up"); }
    void OnHotKey(const IHotKeyEvent&) override { calls.push_back("hotkey"); }
    // Tests change wanted between messages to switch the widget from handling a key to handing it
    // to its parent.
    bool WantsKey(const IKeyEvent& e) override { return wanted == -2 || int(e.GetKeyCode()) == wanted; }
    void OnFocusGained(const IEvent&) override { calls.push_back("focus"); }
    void OnFocusLost(const IEvent&) override { calls.push_back("blur"); }
    int wanted = -1; // -2: every key
    std::vector<std::string> calls;
};

// A null mouse or keyboard falls back on the base class's own target, which behaves differently
// for capture and dialog keys. The three pointers are borrowed and not deleted here.
class CTestWidget : public CWidget
{
public:
    bool CreateInWidget(IWidget& parent) override { return CreateChildWindowIn(parent, true, true, 0); }
    Graphics::I2DGraphics* GetGraphics() override { return graphics; }
    IMouseTarget* GetMouseTarget() override { return mouse ? mouse : CWidget::GetMouseTarget(); }
    IKeyboardTarget* GetKeyboardTarget() override { return keyboard ? keyboard : CWidget::GetKeyboardTarget(); }
    void WindowProc(INativeEvent& event) override
    {
        // Noted before the base handler runs, because that may delete the widget, after which no
        // member may be touched. A message consumed before it gets here is not counted, and
        // several tests rely on that.
        handled.push_back(event.GetMessage());
        CWidget::WindowProc(event);
    }
    size_t Count(UINT message) const { return size_t(std::count(handled.begin(), handled.end(), message)); }

    Graphics::I2DGraphics* graphics = nullptr;
    IMouseTarget* mouse = nullptr;
    IKeyboardTarget* keyboard = nullptr;
    std::vector<UINT> handled;
};

class WidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = CALLBACK_Top;
        top.lpszClassName = "WidgetTestTop";
        RegisterClassExA(&top);
        // From here on timers advance only through AdvanceClock, so no test depends on real time.
        Testing::UseManualClock(true);
    }

    void SetUp() override
    {
        m_top = CreateWindowExA(0, "WidgetTestTop", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 150,
                                nullptr, nullptr, nullptr, nullptr);
        // The adapter belongs to the registry and ends with its window, so the fixture does not
        // delete it.
        m_host = GetWidgetForWindow(m_top);
        ASSERT_NE(m_host, nullptr);
    }

    void TearDown() override
    {
        // The widgets are locals of the test body and are gone by now, so nothing can call these
        // listeners any more.
        for (auto& listener : m_listeners)
            delete listener;
        DestroyWindowIfAny(IsWindow(m_top) ? m_top : nullptr);
        // The scale is shared by all tests, so it goes back to 1.0. The pump then takes out what
        // the test left in the queue.
        Testing::SetScale(1.0);
        Pump();
    }

    static void Pump() { GUI::TestHelpers::Pump(); }

    // Counts the notifications of a provider for the test's duration.
    int* Count(Core::IEventProvider& provider)
    {
        // The counter sits on the heap, so its address stays good when m_counts grows and a test
        // can hold several of these pointers at once.
        m_counts.push_back(std::make_unique<int>(0));
        int* counter = m_counts.back().get();
        auto* listener = new CFunctionCommand([counter] { ++*counter; });
        m_listeners.push_back(listener);
        provider.Connect(listener);
        return counter;
    }

    // A widget with graphics, created in the host and painted once.
    bool CreatePainted(CTestWidget& widget, CFlatGraphics& graphics, const C2DSize& size)
    {
        // Graphics and size are set before creation, so the first paint in Pump already uses them.
        // Later checks can then count draws from a known start.
        widget.graphics = &graphics;
        widget.SetSize(size);
        const bool created = widget.CreateIn(*m_host);
        Pump();
        return created;
    }

    HWND m_top = nullptr;
    CWidgetBase* m_host = nullptr;
    std::vector<std::unique_ptr<int>> m_counts;
    std::vector<Core::ICommand*> m_listeners;
};

} // namespace

TEST_F(WidgetTest, StateIsKeptBeforeAndAfterTheWindowAndAppliedAtCreation)
{
    CTestWidget widget;
    EXPECT_FALSE(widget.IsCreated());
    EXPECT_DOUBLE_EQ(widget.GetScaleFactor(), 1.0);
    ASSERT_NE(widget.GetCursor(), nullptr); // the arrow
    // Connected before the window exists, since the created event and the first WM_SIZE both come
    // from within CreateIn.
    int* created = Count(widget.GetCreatedEvent());
    int* destroyed = Count(widget.GetDestroyedEvent());
    int* sizeChanged = Count(*widget.GetSizeChangedEvent());
    widget.SetSize({40, 30});
    widget.SetPosition({10, 20});
    widget.SetEnabled(false);
    EXPECT_EQ(*sizeChanged, 0); // without a window the size is stored silently
    EXPECT_EQ(widget.GetSize(), C2DSize(40, 30));

    ASSERT_TRUE(widget.CreateIn(*m_host));
    // The handle is kept because the test asks about this window again after the widget has let it
    // go.
    HWND window = widget.GetNativeHandle();
    EXPECT_EQ(*created, 1);
    EXPECT_EQ(*sizeChanged, 1); // the window's first WM_SIZE
    EXPECT_EQ(GetWidgetFromWindow(window), &widget);
    EXPECT_EQ(GetWindowSizeInPixels(window), C2DSize(40, 30));
    EXPECT_EQ(GUI::GetWindowPosition(window), C2DPoint(10, 20));
    EXPECT_FALSE(IsWindowEnabled(window));
    EXPECT_EQ(widget.GetParentWindow(), m_top);
    EXPECT_EQ(widget.GetParentWidget(), m_host);

    // With a window, the setter leaves the notification to WM_SIZE. The count therefore goes from
    // 1 to 2 and not to 3.
    widget.SetSize({50, 35});
    EXPECT_EQ(GetWindowSizeInPixels(window), C2DSize(50, 35));
    EXPECT_EQ(*sizeChanged, 2); // from the window's WM_SIZE

    widget.DestroyNativeWindow();
    EXPECT_FALSE(widget.IsCreated());
    EXPECT_EQ(*destroyed, 1);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(widget.GetSize(), C2DSize(50, 35));

    // Created again from the stored state.
    ASSERT_TRUE(widget.CreateIn(*m_host));
    EXPECT_EQ(GetWindowSizeInPixels(widget.GetNativeHandle()), C2DSize(50, 35));
    EXPECT_EQ(*created, 2);
}

TEST_F(WidgetTest, SettersNotifyOnlyOnChangeAndApplyToTheWindow)
{
    CTestWidget widget;
    ASSERT_TRUE(widget.CreateIn(*m_host));
    HWND window = widget.GetNativeHandle();
    int* visible = Count(widget.GetVisibleChangedEvent());
    int* opacity = Count(widget.GetOpacityChangedEvent());
    int* enabled = Count(*widget.GetEnableChangedEvent());

    // A new widget is already visible, so this is no change.
    widget.SetVisible(true);
    EXPECT_EQ(*visible, 0);
    widget.SetVisible(false);
    EXPECT_EQ(*visible, 1);
    EXPECT_FALSE(widget.IsShown());
    widget.SetVisible(true);
    EXPECT_TRUE(widget.IsShown());

    // 1.5 is limited to 1.0, the value it already has, so nobody is told. -0.2 is limited to 0.0,
    // which is a change and counts once.
    widget.SetOpacity(1.5f);
    EXPECT_EQ(*opacity, 0);
    widget.SetOpacity(-0.2f);
    EXPECT_FLOAT_EQ(widget.GetOpacity(), 0.0f);
    EXPECT_EQ(*opacity, 1);
    // NaN compares unequal to every value, so a plain test for a change would notify on each of
    // these calls. The opacity stays 0.0.
    widget.SetOpacity(std::numeric_limits<float>::quiet_NaN()); // kept, unheard
    widget.SetOpacity(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(widget.GetOpacity(), 0.0f);
    EXPECT_EQ(*opacity, 1);
    EXPECT_TRUE(IsNotLayeredWindow(window)); // child windows are never layered

    widget.SetEnabled(false);
    widget.SetEnabled(false);
    EXPECT_EQ(*enabled, 1);
    EXPECT_FALSE(IsWindowEnabled(window));

    // SetFocus(false) on a widget without the focus leaves the focus where it is.
    Win32::SetFocus(m_top);
    widget.SetFocus(false);
    EXPECT_EQ(GetFocus(), m_top);

    widget.SetTabStop(true);
    EXPECT_TRUE(widget.IsTabStop());
}

TEST_F(WidgetTest, PendingCommandsRunAtDestroyAndAreDroppedAfterward)
{
    std::vector<std::string> runs;
    auto widget = std::make_unique<CTestWidget>();
    ASSERT_TRUE(widget->CreateIn(*m_host));
    // The invoker belongs to the widget and not to the window, so the pointer can still be used
    // after the window is destroyed.
    System::IThreadInvoker* invoker = widget->GetThreadInvoker();
    ASSERT_TRUE(invoker->InvokeAsync(new CFunctionCommand([&] { runs.push_back("pending"); }), true));
    // Added by hand because it records a text instead of a count. TearDown deletes it.
    m_listeners.push_back(new CFunctionCommand([&] { runs.push_back("destroyed"); }));
    widget->GetDestroyedEvent().Connect(m_listeners.back());
    widget->DestroyNativeWindow();
    // Waiting commands run before the destroyed event is raised, so its listeners can count on
    // them having run.
    EXPECT_EQ(runs, (std::vector<std::string>{"pending", "destroyed"}));
    Pump();
    EXPECT_EQ(runs.size(), 2u); // the late message finds nothing

    // Without a window the invoker refuses at once; an owned command is deleted.
    bool deleted = false;
    EXPECT_FALSE(invoker->InvokeAsync(new CFunctionCommand([&] { runs.push_back("late"); }, &deleted), true));
    EXPECT_TRUE(deleted);

    // A command still pending when the widget itself goes is dropped unrun.
    ASSERT_TRUE(widget->CreateIn(*m_host));
    deleted = false;
    ASSERT_TRUE(widget->GetThreadInvoker()->InvokeAsync(
        new CFunctionCommand([&] { runs.push_back("dropped"); }, &deleted), true));
    // Deleting the widget drops what waits, whereas DestroyNativeWindow above ran it. The command
    // is still deleted, as the invoker owns it.
    widget.reset();
    Pump();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(WidgetTest, TimersAddedBeforeCreationStartWithTheWindow)
{
    CTestWidget widget;
    int runs = 0;
    CFunctionCommand tick([&] { ++runs; });
    // Without a window this only keeps a record, and the timer starts when the window is created.
    widget.GetTimerProvider()->AddTimer(20, &tick);
    ASSERT_TRUE(widget.CreateIn(*m_host));
    // 25 ms go past the 20 ms period once.
    Testing::AdvanceClock(25);
    Pump();
    EXPECT_EQ(runs, 1);
    CFunctionCommand never([] {});
    // Returns how many records were removed: 0 for a command that was not added. The false leaves
    // the command alone, which matters as it lives on the stack.
    EXPECT_EQ(widget.GetWidgetTimers().RemoveTimerRecord(&never, false), 0);
    EXPECT_EQ(widget.GetWidgetTimers().RemoveTimerRecord(&tick, false), 1);
    Testing::AdvanceClock(25);
    Pump();
    EXPECT_EQ(runs, 1);
}

TEST_F(WidgetTest, MessagesBecomeTheWidgetsEvents)
{
    CTestWidget widget;
    ASSERT_TRUE(widget.CreateIn(*m_host));
    HWND window = widget.GetNativeHandle();
    std::vector<std::string> seen;
    // One listener type serves two events. The name it carries tells the entries in seen apart.
    struct CRecord final : Core::TIArgCommand<const IMouseEvent&>
    {
        std::vector<std::string>* seen;
        const char* name;
        void Execute(const IMouseEvent& e) override
        {
            seen->push_back(std::string(name) + " " + std::to_string(e.GetPosition().x));
        }
    } button, doubleClick;
    button.seen = doubleClick.seen = &seen;
    button.name = "button";
    doubleClick.name = "double";
    widget.GetMouseButtonEvent().Connect(&button);
    widget.GetMouseDoubleClickEvent().Connect(&doubleClick);
    struct CPoint final : Core::TIArgCommand<const C2DPoint&>
    {
        std::vector<std::string>* seen;
        const char* name;
        void Execute(const C2DPoint& p) override { seen->push_back(std::string(name) + " " + std::to_string(p.x)); }
    } move, hover;
    move.seen = hover.seen = &seen;
    move.name = "move";
    hover.name = "hover";
    widget.GetMouseMoveEvent().Connect(&move);
    widget.GetMouseHoverEvent().Connect(&hover);
    struct CWheel final : Core::TIArgCommand<const IMouseWheelEvent&>
    {
        std::vector<std::string>* seen;
        void Execute(const IMouseWheelEvent& e) override { seen->push_back("wheel " + std::to_string(e.GetWheelSteps())); }
    } wheel;
    wheel.seen = &seen;
    widget.GetMouseWheelEvent().Connect(&wheel);
    struct CKey final : Core::TIArgCommand<const IKeyEvent&>
    {
        std::vector<std::string>* seen;
        const char* name;
        void Execute(const IKeyEvent& e) override { seen->push_back(std::string(name) + " " + std::to_string(e.GetKeyCode())); }
    } down, up;
    down.seen = up.seen = &seen;
    down.name = "keydown";
    up.name = "keyup";
    // A null filter lets every key through.
    widget.GetKeyDownEvent(nullptr)->Connect(&down);
    widget.GetKeyUpEvent(nullptr)->Connect(&up);
    GUI::TestHelpers::CMessageLog anyListener;
    widget.GetAnyEvent().Connect(&anyListener);
    int* focus = Count(widget.GetFocusChangedEvent());
    int* over = Count(widget.GetMouseOverChangedEvent());
    int* enable = Count(*widget.GetEnableChangedEvent());

    const LPARAM at7 = MAKELPARAM(7, 3);
    struct Row
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // These go straight to the window procedure in this order. The high word of a wheel message's
    // wParam is the signed distance, and one step is 120, so -240 reads as two steps back.
    const Row rows[] = {
        {WM_MOUSEMOVE, 0, at7},          {WM_LBUTTONDOWN, MK_LBUTTON, at7}, {WM_LBUTTONUP, 0, at7},
        {WM_RBUTTONDOWN, MK_RBUTTON, at7}, {WM_RBUTTONUP, 0, at7},          {WM_MBUTTONDOWN, MK_MBUTTON, at7},
        {WM_MBUTTONUP, 0, at7},          {WM_LBUTTONDBLCLK, 0, at7},        {WM_RBUTTONDBLCLK, 0, at7},
        {WM_MOUSEWHEEL, WPARAM(uint32_t(-240) << 16), 0},
        {WM_MOUSEHOVER, 0, at7},          {WM_KEYDOWN, VK_RETURN, 1},         {WM_KEYUP, VK_RETURN, 1},
        {WM_MOUSELEAVE, 0, 0},           {WM_SETFOCUS, 0, 0},               {WM_KILLFOCUS, 0, 0},
        {WM_ENABLE, 0, 0},               {WM_ENABLE, 0, 0},
    };
    for (const Row& row : rows)
        SendMessageW(window, row.message, row.wParam, row.lParam);
    // The six button entries are a press and a release for each of the three buttons. A double
    // click goes to its own event and adds no button entry.
    const std::vector<std::string> expected = {
        "move 7",   "button 7", "button 7", "button 7",  "button 7", "button 7", "button 7",
        "double 7", "wheel -2", "hover 7",  "keydown 1", "keyup 1",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(anyListener.messages.size(), std::size(rows) + 1); // the left press took the focus: one more WM_SETFOCUS
    // One change from the focus the left press took, one from the WM_SETFOCUS sent here and one
    // from WM_KILLFOCUS.
    EXPECT_EQ(*focus, 3);
    EXPECT_EQ(*over, 2); // entered with the first move, left with WM_MOUSELEAVE
    // Both WM_ENABLE rows say disabled, so only the first is a change.
    EXPECT_EQ(*enable, 1);
    EXPECT_FALSE(widget.IsEnabled());
    widget.GetMouseButtonEvent().Disconnect(&button);
}

TEST_F(WidgetTest, TranslationConsumesCursorColourAndInvokerMessagesAndReflectsNotifications)
{
    CTestWidget widget;
    CTestWidget control;
    ASSERT_TRUE(widget.CreateIn(*m_host));
    ASSERT_TRUE(control.CreateIn(widget));
    HWND window = widget.GetNativeHandle();
    HWND controlWindow = control.GetNativeHandle();

    // A cursor consumes WM_SETCURSOR; without one the default procedure decides.
    EXPECT_EQ(SendMessageW(window, WM_SETCURSOR, WPARAM(window), 0), 1);
    EXPECT_EQ(widget.Count(WM_SETCURSOR), 0u);
    widget.SetCursor(nullptr);
    SendMessageW(window, WM_SETCURSOR, WPARAM(window), 0);
    EXPECT_EQ(widget.Count(WM_SETCURSOR), 1u);

    // Colour messages of another framework widget are reflected; the widget's own are not.
    SendMessageW(window, WM_CTLCOLOREDIT, 0, LPARAM(controlWindow));
    // A reflected message has the original number plus 0xBC00. The control gets it in place of the
    // parent, whose own count stays 0.
    EXPECT_EQ(control.Count(0xBC00 + WM_CTLCOLOREDIT), 1u);
    EXPECT_EQ(widget.Count(WM_CTLCOLOREDIT), 0u);
    SendMessageW(window, WM_CTLCOLORSTATIC, 0, LPARAM(window));
    EXPECT_EQ(widget.Count(WM_CTLCOLORSTATIC), 1u);

    // Notifications are reflected to the control and still reach the handler.
    SendMessageW(window, WM_COMMAND, 5, LPARAM(controlWindow));
    // WM_COMMAND is 0x0111, and 0xBC00 + 0x0111 is 0xBD11. Unlike a colour message, it is seen by
    // both the control and the parent.
    EXPECT_EQ(control.Count(0xBD11), 1u);
    EXPECT_EQ(widget.Count(WM_COMMAND), 1u);
    // Laid out like the header that WM_NOTIFY, 0x004E, points to. The window in its first field
    // decides where the message is reflected, as 0xBC00 + 0x4E, or 0xBC4E.
    struct
    {
        HWND from;
        UINT_PTR id;
        UINT code;
    } header{controlWindow, 1, 2};
    SendMessageW(window, 0x004E, 0, LPARAM(&header));
    EXPECT_EQ(control.Count(0xBC4E), 1u);

    // An invoker message whose record is gone is answered with 0 and goes no further; any other
    // lParam reaches the handler.
    EXPECT_EQ(SendMessageW(window, kInvokerMessage, 12345, kInvokerMagic), 0);
    EXPECT_EQ(widget.Count(kInvokerMessage), 0u);
    SendMessageW(window, kInvokerMessage, 0, 77);
    EXPECT_EQ(widget.Count(kInvokerMessage), 1u);
}

TEST_F(WidgetTest, ButtonsCaptureClickAndReleaseOnlyWithTheirOwnMouseTarget)
{
    CTestWidget widget;
    CRecordingMouse mouse;
    widget.mouse = &mouse;
    ASSERT_TRUE(widget.CreateIn(*m_host));
    HWND window = widget.GetNativeHandle();
    const LPARAM at = MAKELPARAM(4, 4);

    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_TRUE(widget.HasMouseCapture());
    EXPECT_TRUE(widget.HasFocus());
    // With a button held and the mouse captured, one move makes two calls: "move 4" and then
    // "drag".
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, at);
    // The release is reported before the click it completes, so "lup" comes ahead of "lclick".
    SendMessageW(window, WM_LBUTTONUP, 0, at);
    EXPECT_FALSE(widget.HasMouseCapture());
    // A release without a press here: no click.
    SendMessageW(window, WM_LBUTTONUP, 0, at);
    // The middle button takes capture and keeps drags going without a target call.
    SendMessageW(window, WM_MBUTTONDOWN, MK_MBUTTON, at);
    EXPECT_TRUE(widget.HasMouseCapture());
    // A second button pressed and released during the capture still makes its own click. Capture
    // lasts until no button is down.
    SendMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, at);
    SendMessageW(window, WM_RBUTTONUP, 0, at);
    EXPECT_TRUE(widget.HasMouseCapture()); // the middle button is still down
    SendMessageW(window, WM_MBUTTONUP, 0, at);
    EXPECT_FALSE(widget.HasMouseCapture());
    SendMessageW(window, WM_MOUSELEAVE, 0, 0);
    // The middle button leaves no entry here, though it held the capture. The second "lup" has no
    // click after it because no press came before.
    const std::vector<std::string> expected = {"enter", "ldown", "move 4", "drag", "lup",  "lclick",
                                               "lup",   "rdown", "rup",    "rclick", "leave"};
    EXPECT_EQ(mouse.calls, expected);
    // One for the left button's capture and one for the middle button's, which also spanned the
    // right click.
    EXPECT_EQ(widget.Count(WM_CAPTURECHANGED), 2u); // swallowed by the handler, never defaulted

    // The native target never captures.
    CTestWidget plain;
    ASSERT_TRUE(plain.CreateIn(*m_host));
    // This widget has no mouse target of its own, so the press goes to the base class's target.
    SendMessageW(plain.GetNativeHandle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_FALSE(plain.HasMouseCapture());
}

TEST_F(WidgetTest, KeysGoToTheTargetOrThroughTheParent)
{
    CTestWidget outer;
    CTestWidget inner;
    CRecordingKeyboard keyboard;
    inner.keyboard = &keyboard;
    ASSERT_TRUE(outer.CreateIn(*m_host));
    ASSERT_TRUE(inner.CreateIn(outer));
    HWND window = inner.GetNativeHandle();

    // Its own keyboard target gets every dialog key; the native one asks the default procedure.
    EXPECT_EQ(SendMessageW(window, WM_GETDLGCODE, 0, 0), 4);
    EXPECT_EQ(SendMessageW(outer.GetNativeHandle(), WM_GETDLGCODE, 0, 0), 0);

    keyboard.wanted = Keys::kEnter;
    SendMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
    SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);  // unwanted: posted to the parent
    SendMessageW(window, WM_SYSKEYDOWN, VK_ESCAPE, 1); // never handed on
    // WantsKey is asked about releases too: this one is unwanted and goes to the parent, while the
    // system key after it stays here.
    SendMessageW(window, WM_KEYUP, VK_ESCAPE, 1);
    SendMessageW(window, WM_SYSKEYUP, VK_ESCAPE, 1);
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(keyboard.calls, (std::vector<std::string>{"down 1", "focus"}));
    // Keys are handed on by posting, so the parent sees nothing before the queue is pumped.
    Pump();
    EXPECT_EQ(outer.Count(WM_KEYDOWN), 1u);
    EXPECT_EQ(outer.Count(WM_KEYUP), 1u);
    EXPECT_EQ(outer.Count(WM_SYSKEYDOWN), 0u);

    // A key whose character a binding of the widget takes stays in the widget.
    struct CAll final : IKeyEventFilter
    {
        bool AcceptsKeyEvent(const IKeyEvent& e) const override { return e.GetKeyCode() == Keys::kCharacter; }
    } characters;
    struct CNothing final : Core::TIArgCommand<const IKeyEvent&>
    {
        void Execute(const IKeyEvent&) override {}
    } binding;
    // The filter ties this binding to character keys. The widget has to look at bindings as well
    // as at its target before it gives a key away.
    inner.GetKeyDownEvent(&characters)->Connect(&binding);
    keyboard.wanted = -2;
    SendMessageW(window, WM_KEYDOWN, 'A', 1); // wanted: handled
    keyboard.wanted = Keys::kCharacter;
    SendMessageW(window, WM_KEYDOWN, 'B', 1); // the character 'b' is wanted and bound
    Pump();
    // Still 1, from the Escape earlier: neither A nor B was handed on.
    EXPECT_EQ(outer.Count(WM_KEYDOWN), 1u);
    // The filter and the binding are destroyed before the widget, so it must not keep pointers to
    // them.
    inner.GetKeyDownEvent(&characters)->Disconnect(&binding);
}

TEST_F(WidgetTest, TransparentChildrenLetClicksThroughWhereTheyDrawNothing)
{
    CTestWidget widget;
    // Transparent graphics that report no hit. The window answers HTTRANSPARENT, which makes the
    // system offer the point to the window below.
    CFlatGraphics graphics(1, 0, 0, true, false);
    widget.graphics = &graphics;
    CRecordingMouse mouse;
    widget.mouse = &mouse;
    widget.SetSize({20, 20});
    ASSERT_TRUE(widget.CreateIn(*m_host));
    HWND window = widget.GetNativeHandle();
    EXPECT_TRUE(widget.IsTransparent());
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTTRANSPARENT);
    EXPECT_FALSE(widget.HitTest({5, 5}));
    EXPECT_FALSE(widget.GetDrawer().HitTest({5, 5}));
    SetCapture(window); // the capture holder takes every point
    EXPECT_NE(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTTRANSPARENT);
    // Capture is given back first, or the last check would pass because of it and say nothing
    // about mouse sensitivity.
    ReleaseCapture();
    widget.SetMouseSensitive(false); // not mouse-sensitive: always hit
    EXPECT_NE(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTTRANSPARENT);
}

TEST_F(WidgetTest, DpiChangesReapplyTheStoredGeometry)
{
    CTestWidget widget;
    widget.SetSize({40, 20});
    widget.SetPosition({10, 10});
    ASSERT_TRUE(widget.CreateIn(*m_host));
    HWND window = widget.GetNativeHandle();
    Testing::SetScale(1.5);
    Pump();
    // Each window in the tree is told of the new scale. The stored 40 by 20 is applied again as 60
    // by 30 pixels, while GetSize keeps answering in unscaled units.
    SendToWindowTree(m_top, WM_DPICHANGED_AFTERPARENT);
    EXPECT_EQ(GetWindowSizeInPixels(window), C2DSize(60, 30));
    EXPECT_EQ(widget.GetSize(), C2DSize(40, 20));
    EXPECT_EQ(GUI::GetWindowPosition(window), C2DPoint(10, 10));
    EXPECT_DOUBLE_EQ(widget.GetScaleFactor(), 1.5);
}

TEST_F(WidgetTest, AdaptersLiveUntilTheirWindowEndsOrTheModuleLetsGo)
{
    // The registry already holds adapters such as the top window's, so the checks compare with
    // this count.
    const size_t before = GetObjectAdapterRegistry().GetCount();
    HWND foreign = CreateWindowExA(0, "WidgetTestTop", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_top, nullptr,
                                   nullptr, nullptr);
    // The first call makes the adapter and the second returns the same one, so the registry grows
    // by one.
    CWidgetBase* adapter = GetWidgetForWindow(foreign);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(GetWidgetForWindow(foreign), adapter);
    EXPECT_EQ(GetObjectAdapterRegistry().GetCount(), before + 1);
    EXPECT_EQ(GetWidgetForWindow(nullptr), nullptr);

    // Commands posted through the adapter run on its thread.
    int runs = 0;
    ASSERT_TRUE(adapter->GetThreadInvoker()->InvokeAsync(new CFunctionCommand([&] { ++runs; }), true));
    Pump();
    EXPECT_EQ(runs, 1);

    // The adapter is deleted with its window, so the pointer must not be used after this line.
    DestroyWindow(foreign);
    EXPECT_EQ(GetObjectAdapterRegistry().GetCount(), before);

    // Released by the registry, a window is left as it was before.
    HWND other = CreateWindowExA(0, "WidgetTestTop", nullptr, WS_CHILD, 0, 0, 10, 10, m_top, nullptr, nullptr, nullptr);
    // Read before the takeover, to prove later that the very same procedure is back.
    const LONG_PTR procedure = GetWindowLongPtrW(other, GWLP_WNDPROC);
    CObjectAdapterRegistry registry;
    auto* adapted = new CWidgetAdapter(other);
    // A new adapter enters the shared registry by itself. It is moved to a local one so that
    // ReleaseAll lets go of this adapter and not of m_host.
    GetObjectAdapterRegistry().Remove(adapted);
    registry.Add(adapted);
    EXPECT_NE(GetWindowLongPtrW(other, GWLP_WNDPROC), procedure);
    registry.ReleaseAll();
    EXPECT_EQ(GetWindowLongPtrW(other, GWLP_WNDPROC), procedure);
    EXPECT_EQ(GetWidgetFromWindow(other), nullptr);
    DestroyWindow(other);
}

TEST_F(WidgetTest, ChildIteratorWalksFromTheBottomAndWrapsForeignWindowsOnRequest)
{
    CTestWidget parent;
    ASSERT_TRUE(parent.CreateIn(*m_host));
    HWND p = parent.GetNativeHandle();
    auto foreign = [&] {
        return CreateWindowExA(0, "WidgetTestTop", nullptr, WS_CHILD, 0, 0, 5, 5, p, nullptr, nullptr, nullptr);
    };
    HWND bottom = foreign();
    CTestWidget a, b;
    ASSERT_TRUE(a.CreateIn(parent));
    HWND e = foreign();
    ASSERT_TRUE(b.CreateIn(parent));
    // z-order from the bottom: bottom, A, E, B.
    for (HWND w : {bottom, a.GetNativeHandle(), e, b.GetNativeHandle()})
        PlaceWindowAtTop(w);

    auto walk = [&](bool wrapAll) {
        std::vector<HWND> seen;
        // The caller owns the iterator.
        std::unique_ptr<Containers::IIterator<IWidget>> it(parent.CreateChildIterator(wrapAll));
        for (it->First(); !it->IsDone(); it->Next())
            seen.push_back(it->GetValue()->GetNativeHandle());
        return seen;
    };
    // This walk comes first: the one with true makes adapters for the two foreign windows, and a
    // later walk with false could then find them as widgets.
    EXPECT_EQ(walk(false), (std::vector<HWND>{a.GetNativeHandle(), b.GetNativeHandle()}));
    EXPECT_EQ(walk(true), (std::vector<HWND>{bottom, a.GetNativeHandle(), e, b.GetNativeHandle()}));
}

TEST_F(WidgetTest, InvalidatingRepaintsTransparentWindowsAbove)
{
    CTestWidget below, above;
    CFlatGraphics opaque(0, 0, 1), clear(1, 0, 0, true);
    below.graphics = &opaque;
    above.graphics = &clear;
    below.SetSize({50, 50});
    above.SetSize({20, 20});
    above.SetPosition({10, 10});
    ASSERT_TRUE(below.CreateIn(*m_host));
    ASSERT_TRUE(above.CreateIn(*m_host));
    PlaceWindowAtTop(above.GetNativeHandle());
    Pump();
    // Taken after the first paint, so that only the two invalidations below can raise it.
    const int before = clear.draws;
    below.Invalidate({0, 0, 5, 5}); // away from the transparent widget
    Pump();
    EXPECT_EQ(clear.draws, before);
    // The upper widget covers 10 to 30 in both directions. The area 12 to 17 touches it, while 0
    // to 5 did not. What lies under a transparent window shows through it, so it has to be painted
    // again.
    below.Invalidate({12, 12, 5, 5});
    Pump();
    EXPECT_GT(clear.draws, before);
}

// Compares a top-level's backing image with a golden picture, pixel for pixel.
void ExpectMatchesGolden(HWND window, const std::string& name)
{
    // The test data folder must be set in the environment. The ASSERT leaves only this helper, so
    // the calling test goes on with its remaining checks.
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    // -1 means that no row differs. Any other value is the row to look at.
    EXPECT_EQ(Testing::FindRowDifferingFromGolden(window, std::string(root) + "/gui/" + name), -1) << name;
}

TEST_F(WidgetTest, TranslucentWidgetsBlendThroughTheCachedBitmap)
{
    CTestWidget background, widget;
    CFlatGraphics blue(0, 0, 1), red(1, 0, 0);
    background.graphics = &blue;
    widget.graphics = &red;
    background.SetSize({60, 40});
    widget.SetSize({30, 20});
    widget.SetPosition({15, 10});
    ASSERT_TRUE(background.CreateIn(*m_host));
    ASSERT_TRUE(widget.CreateIn(*m_host));
    PlaceWindowAtTop(widget.GetNativeHandle());
    widget.SetOpacity(0.5f);
    // The graphics are opaque, but an opacity below 1.0 alone makes the widget transparent, so
    // that what lies below is painted first.
    EXPECT_TRUE(widget.IsTransparent());
    Pump();
    ASSERT_NE(widget.GetDrawer().GetCachedBitmap(), nullptr);
    EXPECT_EQ(widget.GetDrawer().GetCachedBitmap()->GetSize(), C2DSize(30, 20));
    // Red at half opacity over blue where the widget is, blue elsewhere.
    const uint32_t blended = Testing::GetBackingPixel(m_top, 20, 15);
    EXPECT_NEAR(int((blended >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(int(blended & 0xFF), 127, 1);
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 5, 5) & 0xFFFFFF, 0x0000FFu);
    ExpectMatchesGolden(m_top, "translucent_widget.png");

    // Resizing replaces the bitmap; 0.6 keeps it; 0.999 and 1.0 paint directly, 1.0 frees it.
    widget.SetSize({32, 20});
    Pump();
    EXPECT_EQ(widget.GetDrawer().GetCachedBitmap()->GetSize(), C2DSize(32, 20));
    widget.SetOpacity(0.6f);
    EXPECT_NE(widget.GetDrawer().GetCachedBitmap(), nullptr);
    widget.SetOpacity(1.0f);
    EXPECT_EQ(widget.GetDrawer().GetCachedBitmap(), nullptr);
    // 1.0 has just freed the bitmap, so finding none after this paint shows that 0.999 did not
    // make a new one. 0.999 of 255 is 254.7, which eight bits round to full.
    widget.SetOpacity(0.999f);
    Pump();
    EXPECT_EQ(widget.GetDrawer().GetCachedBitmap(), nullptr);

    // A hidden widget draws nothing.
    widget.SetVisible(false);
    const int draws = red.draws;
    // The drawer is called directly, because a hidden window gets no paint and the check would
    // pass without asking it.
    HDC dc = GetDC(m_top);
    widget.GetDrawer().Draw(dc);
    ReleaseDC(m_top, dc);
    EXPECT_EQ(red.draws, draws);
}

TEST_F(WidgetTest, BufferedModesRepaintOnlyWhatWasInvalidated)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        CTestWidget widget;
        CFlatGraphics green(0, 1, 0);
        widget.graphics = &green;
        widget.SetSize({40, 30});
        // Set before creation, so the first paint already fills the buffer.
        widget.SetOffscreenMode(mode);
        ASSERT_TRUE(widget.CreateIn(*m_host));
        Pump();
        EXPECT_TRUE(widget.HasOffscreenBuffer());
        EXPECT_EQ(widget.GetAccumulatedRegion(), nullptr); // all of it was painted into the buffer
        EXPECT_EQ(Testing::GetBackingPixel(m_top, 5, 5) & 0xFFFFFF, 0x00FF00u);
        const int draws = green.draws;

        // An expose-like repaint copies from the buffer without drawing.
        RedrawWindow(widget.GetNativeHandle(), nullptr, nullptr, RDW_INVALIDATE);
        Pump();
        EXPECT_EQ(green.draws, draws);
        EXPECT_EQ(Testing::GetBackingPixel(m_top, 5, 5) & 0xFFFFFF, 0x00FF00u);

        // A redraw through the widget draws again; a zero-sized one adds nothing.
        widget.Redraw({0, 0, 0, 10}, false);
        EXPECT_EQ(widget.GetAccumulatedRegion(), nullptr);
        widget.Redraw({0, 0, 10, 10}, false);
        EXPECT_NE(widget.GetAccumulatedRegion(), nullptr);
        Pump();
        EXPECT_EQ(green.draws, draws + 1);

        // An area laid out near the coordinates' end is cut there.
        for (const Core::C2DRectangle far : {Core::C2DRectangle{INT_MAX - 4, 0, 1000, 10},
                                             Core::C2DRectangle{0, INT_MAX, 10, INT_MAX},
                                             Core::C2DRectangle{INT_MIN, INT_MIN, 10, 10}})
            widget.Redraw(far, true);
        // INT_MAX - 4 plus a width of 1000 would overflow an int. The loop has no check of its
        // own: it passes if the calls and this paint get through.
        Pump();

        // Mode 0 frees the buffers at once.
        widget.SetOffscreenMode(0);
        EXPECT_FALSE(widget.HasOffscreenBuffer());
    }
}

// A skin may make a window 16384 pixels a side in a small editor: the buffer holds what a paint
// shows (the 200 x 150 the top window lets through), counted in the skin's share; past the share
// the widget paints straight onto the window.
TEST_F(WidgetTest, BufferedModesHoldOnlyWhatThePaintShows)
{
    // The first share is 1 GiB and the second far too small for any buffer here. A buffer for the
    // full widget would take 16384 * 16384 * 4 bytes, exactly 1 GiB, so it would just fit the
    // first share. The check on used bytes is what rules it out.
    for (const uint64_t limit : {uint64_t(1) << 30, uint64_t(1024)}) {
        for (int mode : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", share " << limit);
            auto share = std::make_shared<Core::CMemoryShare>(limit);
            CTestWidget widget;
            CFlatGraphics green(0, 1, 0);
            widget.graphics = &green;
            widget.SetSize({16384, 16384});
            widget.SetOffscreenMode(mode);
            {
                // Creation and the first paint happen inside the scope, so the buffer they make is
                // charged to this share.
                const Core::CMemoryShareScope scope(share);
                ASSERT_TRUE(widget.CreateIn(*m_host));
                Pump();
            }
            EXPECT_EQ(widget.HasOffscreenBuffer(), limit > 1024);
            // The visible part needs 200 * 150 * 4, or 120000 bytes.
            EXPECT_LE(share->GetUsed(), uint64_t(200) * 150 * 4);
            // Close to the far corner of the visible area, so a buffer cut too small would show
            // here. The pixel is green with and without a buffer.
            EXPECT_EQ(Testing::GetBackingPixel(m_top, 190, 140) & 0xFFFFFF, 0x00FF00u);
        }
    }
}

// The same for a translucent widget's blend: its bitmap holds what the paint shows, and past the
// share the widget is drawn straight, opaque.
TEST_F(WidgetTest, ATranslucentWidgetsBitmapHoldsOnlyWhatThePaintShows)
{
    for (const uint64_t limit : {uint64_t(1) << 30, uint64_t(1024)}) {
        SCOPED_TRACE(limit);
        auto share = std::make_shared<Core::CMemoryShare>(limit);
        CTestWidget widget;
        CFlatGraphics red(1, 0, 0);
        widget.graphics = &red;
        widget.SetSize({16384, 16384});
        widget.SetOpacity(0.5f);
        {
            const Core::CMemoryShareScope scope(share);
            ASSERT_TRUE(widget.CreateIn(*m_host));
            Pump();
        }
        const Graphics::IBitmap* cached = widget.GetDrawer().GetCachedBitmap();
        // Running out of the share is no failure: the widget then has no bitmap and still paints.
        EXPECT_EQ(cached != nullptr, limit > 1024);
        if (cached) {
            EXPECT_EQ(cached->GetSize(), C2DSize(200, 150));
        }
        EXPECT_LE(share->GetUsed(), uint64_t(200) * 150 * 4);
        const uint32_t pixel = Testing::GetBackingPixel(m_top, 190, 140);
        // 128 is red blended at half opacity. 255 is the same red drawn straight when the bitmap
        // did not fit.
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), limit > 1024 ? 128 : 255, 1);
    }
}

TEST_F(WidgetTest, EraseBackgroundPaintsOnlyWhenAsked)
{
    CTestWidget widget;
    CFlatGraphics green(0, 1, 0);
    ASSERT_TRUE(CreatePainted(widget, green, {20, 20}));
    HDC dc = GetDC(widget.GetNativeHandle());
    const int draws = green.draws;
    // 1 tells the system that the background is done, so it does not fill it. The answer is the
    // same in both cases and only the draw count differs.
    EXPECT_EQ(SendMessageW(widget.GetNativeHandle(), WM_ERASEBKGND, WPARAM(dc), 0), 1);
    EXPECT_EQ(green.draws, draws);
    widget.SetEraseBackground(true);
    EXPECT_EQ(SendMessageW(widget.GetNativeHandle(), WM_ERASEBKGND, WPARAM(dc), 0), 1);
    EXPECT_EQ(green.draws, draws + 1);
    ReleaseDC(widget.GetNativeHandle(), dc);
}

// A memory DC has no clip of its own: printing into it draws the widget whole. Only an empty
// clip draws nothing.
TEST_F(WidgetTest, PrintClientDrawsTheGraphicsUnlessTheDCsClipIsEmpty)
{
    CTestWidget widget;
    CFlatGraphics green(0, 1, 0);
    ASSERT_TRUE(CreatePainted(widget, green, {20, 20}));
    Graphics::CDIBBitmap target({20, 20}, 32);
    HDC dc = CreateCompatibleDC(nullptr);
    // The old bitmap is kept to be selected again before DeleteDC, so that the target is not still
    // selected in a DC when it is destroyed.
    HGDIOBJ previous = SelectObject(dc, target.GetHandle());
    // Returns how often the graphics were drawn for one message, so each case below reads as 1 or
    // 0.
    const auto print = [&] {
        const int before = green.draws;
        EXPECT_EQ(SendMessageW(widget.GetNativeHandle(), WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT), 0);
        return green.draws - before;
    };
    EXPECT_EQ(print(), 1);
    EXPECT_EQ(Graphics::GetPixelColor(target, {10, 10}), Core::CColor(0, 255, 0));
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    // An empty clip region is not the same as none: here every pixel is cut off, while the first
    // print had no region at all. SelectClipRgn copies the region, so both handles can be deleted
    // at the end.
    SelectClipRgn(dc, empty);
    EXPECT_EQ(print(), 0);
    HRGN part = CreateRectRgn(0, 0, 5, 5);
    SelectClipRgn(dc, part);
    EXPECT_EQ(print(), 1);
    DeleteObject(part);
    DeleteObject(empty);
    SelectObject(dc, previous);
    DeleteDC(dc);
}

TEST_F(WidgetTest, RecursiveDrawingDrawsVisibleChildrenAndPrintsForeignOnes)
{
    CTestWidget parent, child, hidden;
    CFlatGraphics blue(0, 0, 1), red(1, 0, 0), green(0, 1, 0);
    parent.graphics = &blue;
    child.graphics = &red;
    hidden.graphics = &green;
    parent.SetSize({40, 40});
    child.SetSize({10, 10});
    child.SetPosition({5, 5});
    hidden.SetVisible(false);
    ASSERT_TRUE(parent.CreateIn(*m_host));
    ASSERT_TRUE(child.CreateIn(parent));
    ASSERT_TRUE(hidden.CreateIn(parent));
    GUI::TestHelpers::CMessageLog listener;
    // The foreign child gets an adapter so that the listener can see the messages sent to it.
    CWidgetBase* foreign = GetWidgetForWindow(CreateWindowExA(0, "WidgetTestTop", nullptr, WS_CHILD | WS_VISIBLE, 20,
                                                              20, 5, 5, parent.GetNativeHandle(), nullptr, nullptr,
                                                              nullptr));
    foreign->GetAnyEvent().Connect(&listener);

    Graphics::CDIBBitmap target({40, 40}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    parent.GetRecursiveDrawer().Draw(*surface);
    // Drawing may still be held back in the surface, so it is flushed before pixels are read.
    surface->Flush();
    EXPECT_EQ(blue.draws, 1);
    EXPECT_EQ(red.draws, 1);
    EXPECT_EQ(green.draws, 0); // a hidden child and its descendants are skipped
    // 7, 7 lies in the child, which covers 5 to 15. 30, 3 is outside both the child and the
    // foreign window at 20 to 25, so the parent shows.
    EXPECT_EQ(Graphics::GetPixelColor(target, {7, 7}), Core::CColor(255, 0, 0));
    EXPECT_EQ(Graphics::GetPixelColor(target, {30, 3}), Core::CColor(0, 0, 255));
    EXPECT_EQ(listener.Count(WM_PRINT), 1); // the foreign child was printed into the surface
    EXPECT_FALSE(parent.GetRecursiveDrawer().SetOpacity(0.5));
    // The listener is destroyed before the parent, whose window takes the foreign child with it.
    // Left connected, it would be called for that child's last messages.
    foreign->GetAnyEvent().Disconnect(&listener);
}

TEST_F(WidgetTest, AutoFocusFollowsThePointerOnlyInTheActiveWindow)
{
    CTestWidget widget;
    widget.SetAutoFocus(true);
    ASSERT_TRUE(widget.CreateIn(*m_host));
    HWND window = widget.GetNativeHandle();
    // The first move must find another application active, so it gives no focus. The same kind of
    // move takes the focus once the top window is active.
    Testing::SetForeignActiveWindow(4242); // another application is active
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_FALSE(widget.HasFocus());
    Testing::SetForeignActiveWindow(0);
    SetActiveWindow(m_top);
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    EXPECT_TRUE(widget.HasFocus());
}

TEST_F(WidgetTest, AsyncRedrawQueuesOneUpdateUntilItRan)
{
    CTestWidget widget;
    CFlatGraphics green(0, 1, 0);
    // The first paint is done here, so the single WM_PAINT counted below can only come from the
    // two redraws.
    ASSERT_TRUE(CreatePainted(widget, green, {20, 20}));
    widget.SetAsyncRedraw(true);
    GUI::TestHelpers::CMessageLog any;
    widget.GetAnyEvent().Connect(&any);
    widget.Redraw({0, 0, 5, 5}, false);
    widget.Redraw({5, 5, 5, 5}, false);
    MSG message;
    int commands = 0;
    // Written out in place of Pump, because the invoker's messages have to be counted as they
    // leave the queue.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        commands += message.message == kInvokerMessage;
        DispatchMessageW(&message);
    }
    EXPECT_EQ(commands, 1);                                         // one queued update for both
    EXPECT_EQ(any.Count(WM_PAINT), 1); // painted by the update
    // The log is destroyed before the widget and must not be called after that.
    widget.GetAnyEvent().Disconnect(&any);
}

TEST_F(WidgetTest, AnAdapterEndsAfterTheOutermostHandlerOfItsWindowsLastMessage)
{
    HWND foreign = CreateWindowExA(0, "WidgetTestTop", nullptr, WS_CHILD, 0, 0, 10, 10, m_top, nullptr, nullptr,
                                   nullptr);
    CWidgetBase* adapter = GetWidgetForWindow(foreign);
    // Taken with the adapter included, so it should drop by exactly one.
    const size_t live = GetObjectAdapterRegistry().GetCount();
    bool alive = false;
    struct CNested final : Core::TIArgCommand<const IEvent&>
    {
        HWND window;
        bool* alive;
        size_t live;
        void Execute(const IEvent& e) override
        {
            // A message sent from within the handler of WM_NCDESTROY: the adapter is still there.
            if (e.GetNativeEvent()->GetMessage() == WM_NCDESTROY) {
                // This enters the window's procedure again while the outer message is still being
                // handled. If the adapter ended when the inner call returned, the outer handler
                // would go on with a deleted object.
                SendMessageW(window, WM_NULL, 0, 0);
                *alive = GetObjectAdapterRegistry().GetCount() == live;
            }
        }
    } nested;
    nested.window = foreign;
    nested.alive = &alive;
    nested.live = live;
    adapter->GetAnyEvent().Connect(&nested);
    DestroyWindow(foreign);
    EXPECT_TRUE(alive);
    EXPECT_EQ(GetObjectAdapterRegistry().GetCount(), live - 1);
}

TEST_F(WidgetTest, AWindowTakenOverTwiceKeepsItsFirstProcedure)
{
    HWND window = CreateWindowExA(0, "WidgetTestTop", nullptr, WS_CHILD, 0, 0, 10, 10, m_top, nullptr, nullptr,
                                  nullptr);
    const auto original = GetWindowLongPtrW(window, GWLP_WNDPROC);
    {
        CTestWidget widget;
        widget.AttachToWindow(window);
        // The second call finds the widget's own procedure installed. If it were kept as the
        // original, detaching would put it back and the window would go on calling a widget that
        // is gone.
        widget.AttachToWindow(window);
        // After this the widget's end no longer destroys the window, which the check below the
        // scope shows.
        widget.DetachFromWindow();
    }
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), original);
    EXPECT_TRUE(IsWindow(window)); // a detached widget leaves the window alone
    DestroyWindow(window);
}

TEST_F(WidgetTest, AHostWindowOfAnotherProgramIsSeenAsAPassiveWidget)
{
    HWND host = WrapForeignWindow(0x5A5A);
    CWidgetBase* adapter = GetWidgetForWindow(host);
    ASSERT_NE(adapter, nullptr);
    // A second request finds the adapter already made.
    EXPECT_EQ(GetWidgetForWindow(host), adapter);
    int runs = 0;
    ASSERT_TRUE(adapter->GetThreadInvoker()->InvokeAsync(new CFunctionCommand([&] { ++runs; }), true));
    Pump();
    EXPECT_EQ(runs, 1);

    // Our widgets live in it; the registry gives the window back as it was at the end.
    CTestWidget editor;
    ASSERT_TRUE(editor.CreateIn(*adapter));
    EXPECT_EQ(editor.GetParentWidget(), adapter);
    // The editor gives up its window before the adapter of its parent goes.
    editor.DestroyNativeWindow();
    auto* registered = static_cast<CWidgetAdapter*>(adapter);
    // Detaching gives the window back, and removing takes the adapter out of the registry. Only
    // then may the test delete it, or the registry would be left with a dangling pointer.
    registered->Detach();
    EXPECT_EQ(GetWidgetFromWindow(host), nullptr);
    GetObjectAdapterRegistry().Remove(registered);
    delete registered;
}

TEST_F(WidgetTest, OtherThreadsRunCommandsOnTheWidgetsThread)
{
    CTestWidget widget;
    ASSERT_TRUE(widget.CreateIn(*m_host));
    const std::thread::id windowThread = std::this_thread::get_id();
    std::atomic<bool> done{false};
    std::atomic<int> ranHere{0};
    // These two are written by the other thread and read only after join, which orders the
    // accesses, so they need not be atomic.
    bool syncResult = false;
    bool otherIsWindowThread = true;
    std::thread other([&] {
        otherIsWindowThread = widget.IsWindowThread();
        syncResult = widget.GetThreadInvoker()->InvokeSync(
            new CFunctionCommand([&] { ranHere += std::this_thread::get_id() == windowThread; }), true);
        widget.GetThreadInvoker()->InvokeAsync(
            new CFunctionCommand([&] { ranHere += std::this_thread::get_id() == windowThread; }), true);
        done = true;
    });
    // done says only that the second command was posted, and it may still be in the queue. The
    // loop therefore also waits until both have run here.
    while (!done || ranHere < 2)
        Pump(); // serves the synchronous call while the other thread waits
    other.join();
    EXPECT_TRUE(syncResult);
    EXPECT_FALSE(otherIsWindowThread);
    EXPECT_TRUE(widget.IsWindowThread());
    EXPECT_EQ(ranHere, 2);
}

TEST_F(WidgetTest, AnEventsTargetThatRefusesToOpenFailsTheCreation)
{
    struct CRefusingWidget final : CTestWidget
    {
        GUI::TestHelpers::CRefusingEventsHandler refusing{*this};
        // Replaces the target that the widget opens during creation, so CreateIn fails part of the
        // way through.
        IWidgetEventsTarget* GetEventsTarget() override { return &refusing; }
    } widget;
    EXPECT_FALSE(widget.CreateIn(*m_host));
    EXPECT_FALSE(widget.IsCreated());
    // A failed creation must leave no child window behind in the top window.
    EXPECT_EQ(Win32::GetWindow(m_top, GW_CHILD), nullptr);
}

TEST_F(WidgetTest, SwitchingACreatedWidgetToABufferShowsItsPaintingAtOnce)
{
    CTestWidget widget;
    CFlatGraphics green(0, 1, 0);
    ASSERT_TRUE(CreatePainted(widget, green, {20, 20}));
    // The widget was painted before it had a buffer, so the new buffer starts without its picture.
    // The redraw below goes past the widget, so only a buffer that the switch itself marked for
    // painting can show green.
    widget.SetOffscreenMode(2);
    RedrawWindow(widget.GetNativeHandle(), nullptr, nullptr, RDW_INVALIDATE);
    Pump();
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 5, 5) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(WidgetTest, ATransparentChildIsPaintedOverItsParentAndTheSiblingsBelowIt)
{
    std::vector<std::string> order;
    CTestWidget parent, below1, below2, widget, above;
    CFlatGraphics parentLook(0, 0, 1), look1(0, 1, 0), look2(0, 1, 1), clear(1, 0, 0, true), aboveLook(1, 1, 0);
    struct Item
    {
        CTestWidget* widget;
        CFlatGraphics* look;
        const char* name;
        C2DRectangle rect;
    };
    // The transparent widget covers 5 to 25 and overlaps all three siblings, so the order of
    // painting depends on their place in the stack and not on which of them it touches.
    const Item items[] = {{&below1, &look1, "below1", {0, 0, 20, 20}},
                          {&below2, &look2, "below2", {10, 10, 20, 20}},
                          {&widget, &clear, "widget", {5, 5, 20, 20}},
                          {&above, &aboveLook, "above", {15, 15, 20, 20}}};
    // The graphics write their name here when drawn, which gives the order of painting.
    parentLook.log = &order;
    parentLook.name = "parent";
    parent.graphics = &parentLook;
    parent.SetSize({60, 60});
    ASSERT_TRUE(parent.CreateIn(*m_host));
    for (const Item& item : items) {
        item.look->log = &order;
        item.look->name = item.name;
        item.widget->graphics = item.look;
        item.widget->SetSize(item.rect.GetSize());
        item.widget->SetPosition(item.rect.GetOrigin());
        ASSERT_TRUE(item.widget->CreateIn(parent)); // each new child goes on top
    }
    Pump();
    // Drops the entries of the first paint, in which every widget took part.
    order.clear();
    InvalidateRect(widget.GetNativeHandle(), nullptr, FALSE);
    Pump();
    // The bottom comes first, so each layer shows through the next. The sibling on top overlaps at
    // 15 to 25 but is not drawn again.
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "below1", "below2", "widget"}));
}

TEST_F(WidgetTest, SystemClassWindowsAreTakenOverAndTopLevelOpacityIsAlwaysApplied)
{
    CTestWidget widget;
    widget.SetSize({30, 20});
    ASSERT_TRUE(widget.CreateSystemWindow(0, "WidgetTestTop", "popup", WS_POPUP, nullptr));
    HWND window = widget.GetNativeHandle();
    EXPECT_EQ(GetWidgetFromWindow(window), &widget);
    EXPECT_EQ(widget.GetSize(), C2DSize(30, 20));
    // The style given has no WS_VISIBLE. The widget shows the window because its own state is
    // visible.
    EXPECT_TRUE(IsWindowVisible(window));
    // The window was made layered behind the widget's back; 1.0 still clears it.
    SetLayeredOpacity(window, 0.5f);
    // The stored opacity is 1.0 already, so this is no change for the widget. A top-level window
    // gets it applied all the same.
    widget.SetOpacity(1.0f);
    EXPECT_TRUE(IsNotLayeredWindow(window));
    widget.SetOpacity(0.5f);
    EXPECT_FALSE(IsNotLayeredWindow(window));

    // Creating again destroys the first window.
    ASSERT_TRUE(widget.CreateSystemWindow(0, "WidgetTestTop", "popup", WS_POPUP, nullptr));
    EXPECT_FALSE(IsWindow(window));
}

// Adding a drop target to a created widget registers its window; the last one removed revokes it.
TEST_F(WidgetTest, DropTargetsRegisterTheWidgetsWindow)
{
    CTestWidget widget;
    CDragDropTargetBase target;
    EXPECT_TRUE(widget.AddDropTarget(&target)); // before the window: kept in the list
    ASSERT_TRUE(widget.CreateIn(*m_host));
    const HWND window = widget.GetNativeHandle();
    // Taking out the last target revokes the window's registration, which the next line confirms.
    EXPECT_TRUE(widget.RemoveDropTarget(&target));
    // Revoking serves as the test here: it reports an error if the window is not registered. When
    // it succeeds, as it does below, it also ends the registration.
    EXPECT_EQ(RevokeDragDrop(window), DRAGDROP_E_NOTREGISTERED);
    EXPECT_TRUE(widget.AddDropTarget(&target));
    EXPECT_EQ(RevokeDragDrop(window), S_OK); // registered by the add
    widget.DestroyNativeWindow();
}

TEST_F(WidgetTest, AWidgetDeletedByItsOwnMessageHandlersOrListenersIsNotTouchedAfterwards)
{
    // A click that closes what it clicked: the mouse target, or a listener of the widget's
    // events, deletes the widget while its message is still being handled.
    struct CDeletingMouse final : IMouseTarget
    {
        // Points to the test's own pointer, so the handler can both delete the widget and leave a
        // null for the test to check.
        CTestWidget** widget;
        void OnLeftButtonDown(const IMouseEvent&) override
        {
            delete *widget;
            *widget = nullptr;
        }
        void OnLeftButtonUp(const IMouseEvent&) override {}
        void OnLeftClick(const IMouseEvent&) override {}
        void OnLeftDoubleClick(const IMouseEvent&) override {}
        void OnRightButtonDown(const IMouseEvent&) override {}
        void OnRightButtonUp(const IMouseEvent&) override {}
        void OnRightClick(const IMouseEvent&) override {}
        void OnRightDoubleClick(const IMouseEvent&) override {}
        void OnMouseEnter(const IMouseEvent&) override {}
        void OnMouseMove(const IMouseEvent&) override {}
        void OnMouseHover(const IMouseEvent&) override {}
        void OnMouseLeave(const IMouseEvent&) override {}
        bool OnMouseDrag(const IMouseEvent&) override { return false; }
        void OnMouseWheel(const IMouseWheelEvent&) override {}
    };
    struct CDeletingListener final : Core::TIArgCommand<const IMouseEvent&>
    {
        CTestWidget** widget;
        void Execute(const IMouseEvent&) override
        {
            delete *widget;
            *widget = nullptr;
        }
    };
    const LPARAM at = MAKELPARAM(4, 4);

    CDeletingMouse mouse;
    auto* byTarget = new CTestWidget;
    mouse.widget = &byTarget;
    byTarget->mouse = &mouse;
    ASSERT_TRUE(byTarget->CreateIn(*m_host));
    HWND first = byTarget->GetNativeHandle();
    // The target deletes the widget in the middle of the press. When the call comes back, the
    // message code must stop without touching capture, focus or any other member.
    SendMessageW(first, WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_EQ(byTarget, nullptr);
    EXPECT_FALSE(IsWindow(first));

    CDeletingListener listener;
    auto* byListener = new CTestWidget;
    listener.widget = &byListener;
    ASSERT_TRUE(byListener->CreateIn(*m_host));
    byListener->GetMouseButtonEvent().Connect(&listener);
    HWND second = byListener->GetNativeHandle();
    // A release without a press still raises the button event, which is all the listener needs.
    // Here the widget goes while its own event is being raised, so the event must stop as well.
    SendMessageW(second, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(byListener, nullptr);
    EXPECT_FALSE(IsWindow(second));
}
