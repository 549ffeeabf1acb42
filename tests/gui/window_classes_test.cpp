/*
 * Exercises top-level windows from creation to deletion: stored state, styles, modal loops,
 * keyboard handling, closing, scaling and message order. A typical test creates a window object,
 * drives it through its methods or through messages to its native handle, and compares what the
 * object reports with what the native calls report. Some changes reach the native window only
 * through its message queue, so such tests call Pump before they look at the handle. The tests
 * share a fixture that runs on a manual clock, owns the listeners made with Listen, and restores
 * the display scale after each test.
 */
#include "gui/window_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "gui/native_events.h"
#include "gui/null_window.h"
#include "gui/widget.h"
#include "gui/widget_adapter.h"
#include "gui_test_helpers.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Core::C2DPoint;
using Core::C2DSize;

namespace {

using CFunctionCommand = GUI::TestHelpers::CFunction;

// Adds nothing to CWidget but the creation of a plain child window, so the sizes, focus and
// enabled state seen on it are the framework's own behaviour.
class CTestWidget : public CWidget
{
public:
    bool CreateInWidget(IWidget& parent) override { return CreateChildWindowIn(parent, true, false, 0); }
};

// A push button stand-in: records its default look and clicks.
class CTestButton final : public CTestWidget, public IButton
{
public:
    // Keeps every call in order, so a test can check that a button was told to drop the default
    // look as well as to take it.
    void SetDefault(bool isDefault) override { looks.push_back(isDefault); }
    void Click() override { ++clicks; }
    std::vector<bool> looks;
    int clicks = 0;
};

// Overrides nothing, so the tests see CFrameWindow's behaviour unchanged.
class CDialog final : public CFrameWindow
{
};

// The listeners are kept as fixture state because a window may still notify them from its
// destructor, when the test body's later locals are already gone.
class TopLevelWindow : public ::testing::Test
{
protected:
    // With a manual clock, timers come due only when a test advances the time, which makes the
    // order of timer ticks and other messages repeatable.
    static void SetUpTestSuite() { Testing::UseManualClock(true); }

    // Runs after the test body has returned, when windows that are its locals are already
    // destroyed. Deleting the listeners any earlier would leave those windows holding pointers to
    // freed commands.
    void TearDown() override
    {
        for (auto* listener : m_listeners)
            delete listener;
        // The scale outlives a test, so one that set 1.5 would otherwise change the pixel sizes of
        // the next. Pump then handles the messages still queued.
        Testing::SetScale(1.0);
        Pump();
    }

    static void Pump() { GUI::TestHelpers::Pump(); }

    // Connects a callable for the rest of the test. The fixture owns the command and does not
    // disconnect it, so whatever f captures by reference must outlive the last event the provider
    // can send, including those sent by its destructor.
    Core::ICommand* Listen(Core::IEventProvider& provider, std::function<void()> f)
    {
        m_listeners.push_back(new CFunctionCommand(std::move(f)));
        provider.Connect(m_listeners.back());
        return m_listeners.back();
    }

    std::vector<Core::ICommand*> m_listeners;
};

// GetWindowLongW returns a signed value; the cast makes it comparable with the unsigned style
// masks, where WS_POPUP is the top bit.
DWORD StyleOf(HWND window)
{
    return DWORD(GetWindowLongW(window, GWL_STYLE));
}

// The buffer starts zeroed, so a failed call gives an empty string. Names longer than 127
// characters would be cut.
std::string ClassOf(HWND window)
{
    char name[128] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

} // namespace

TEST_F(TopLevelWindow, StateIsStoredUntilTheWindowExistsAndAppliedAtCreation)
{
    CDialog dialog;
    EXPECT_TRUE(dialog.IsVisible());
    EXPECT_TRUE(dialog.IsEnabled());
    EXPECT_FLOAT_EQ(dialog.GetOpacity(), 1.0f);
    EXPECT_EQ(dialog.GetSystemSize(), C2DSize());
    dialog.SetSize({400, 300});
    // SetSize before creation is remembered but not reported: GetSize stays at the default until
    // there is a window, and the 400 x 300 shows up only after Create.
    EXPECT_EQ(dialog.GetSize(), C2DSize()); // nothing to measure yet
    dialog.SetTitle("Réglages");
    dialog.SetPosition({30, 40});
    int created = 0;
    // Connected before Create, because the event is sent during that call.
    Listen(dialog.GetCreatedEvent(), [&] { ++created; });

    ASSERT_TRUE(dialog.Create(nullptr));
    HWND window = dialog.GetNativeHandle();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(dialog.GetSize(), C2DSize(400, 300));
    EXPECT_EQ(dialog.GetPosition(), C2DPoint(30, 40));
    EXPECT_STREQ(dialog.GetTitle(), "Réglages");
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(GetWindowObjectFromWindow(window), &dialog);
    EXPECT_EQ(ClassOf(window), MakeWindowClassName("_Orlo_GUI_FrameWindowClass_"));

    // Creating again destroys the first window.
    ASSERT_TRUE(dialog.Create(nullptr));
    EXPECT_FALSE(IsWindow(window));

    // Opacity: 0.999 is alpha 254 and layered; 1.0 removes the layered style.
    dialog.SetOpacity(0.999f);
    EXPECT_TRUE(dialog.IsTransparent());
    BYTE alpha = 0;
    GetLayeredWindowAttributes(dialog.GetNativeHandle(), nullptr, &alpha, nullptr);
    // 0.999 * 255 is 254.7, so 254 shows that the product is cut down and not rounded. Rounding
    // would give 255, a fully opaque alpha for a window that counts as transparent.
    EXPECT_EQ(alpha, 254);
    // No number is no opacity: the window keeps its alpha and nothing is told.
    int changes = 0;
    // Connected after the change to 0.999, so the count covers only the NaN, which adds nothing,
    // and the later return to 1.0, which adds one.
    Listen(dialog.GetOpacityChangedEvent(), [&] { ++changes; });
    dialog.SetOpacity(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(dialog.GetOpacity(), 0.999f);
    GetLayeredWindowAttributes(dialog.GetNativeHandle(), nullptr, &alpha, nullptr);
    EXPECT_EQ(alpha, 254);
    EXPECT_EQ(changes, 0);
    dialog.SetOpacity(1.0f);
    EXPECT_FALSE(dialog.IsTransparent());
    EXPECT_EQ(changes, 1);
}

// The object's own state and its notification change at once, while the native window follows when
// its queue is served. The checks before and after Pump pin down both halves.
TEST_F(TopLevelWindow, EnableAndShowAreQueuedOnTheWindowsThread)
{
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    HWND window = dialog.GetNativeHandle();
    int changes = 0;
    Listen(*dialog.GetEnableChangedEvent(), [&] { ++changes; });
    dialog.SetEnabled(false);
    EXPECT_FALSE(dialog.IsEnabled());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(IsWindowEnabled(window)); // not yet
    dialog.SetVisible(false);
    EXPECT_TRUE(IsWindowVisible(window));
    Pump();
    EXPECT_FALSE(IsWindowEnabled(window));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(changes, 1); // the WM_ENABLE that followed changed nothing

    // A disabled object is created disabled.
    CDialog disabled;
    disabled.SetEnabled(false);
    ASSERT_TRUE(disabled.Create(nullptr));
    EXPECT_TRUE(StyleOf(disabled.GetNativeHandle()) & WS_DISABLED);
}

// Each row gives a set of flags, the style bits that must all be set, the bits that must all be
// clear, and the class name expected. Styles outside both masks are not checked.
TEST_F(TopLevelWindow, GenericWindowFlagsChooseClassAndStyles)
{
    struct Case
    {
        uint32_t flags;
        DWORD present;
        DWORD absent;
        // Only the WS_EX_TOOLWINDOW bit is compared, so this is either that bit or 0.
        DWORD exStyle;
        const char* suffix;
    };
    const Case cases[] = {
        {0, WS_POPUP | WS_CLIPCHILDREN | WS_BORDER, WS_SYSMENU | 0x00400000 /* the caption's dialog frame */,
         0, "_Orlo_GUI_GenericWindowClass_NoClose"},
        // With a title bar the window is overlapped, and every overlapped window has a caption.
        {0x01 | 0x20 | 0x80, WS_CAPTION | WS_THICKFRAME | WS_BORDER, WS_POPUP, 0,
         "_Orlo_GUI_GenericWindowClass_"},
        {0x01 | 0x02 | 0x10 | 0x20, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_BORDER,
         WS_POPUP | WS_THICKFRAME, 0, "_Orlo_GUI_GenericWindowClass_"},
        {0x02 | 0x08 | 0x40, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, WS_BORDER | 0x00400000, WS_EX_TOOLWINDOW,
         "_Orlo_GUI_GenericWindowClass_NoClose"},
    };
    for (const Case& c : cases) {
        // Names the row's flags in a failure message, as all rows share the same checks.
        SCOPED_TRACE(c.flags);
        CGenericWindow window;
        // Set before Create, since the flags decide the window class and the styles used at
        // creation.
        window.flags = c.flags;
        window.SetSize({50, 50});
        ASSERT_TRUE(window.Create(nullptr));
        HWND handle = window.GetNativeHandle();
        // Compared with the whole mask because WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME.
        // A test for nonzero would pass with the border alone.
        EXPECT_EQ(StyleOf(handle) & c.present, c.present);
        EXPECT_EQ(StyleOf(handle) & c.absent, 0u);
        EXPECT_EQ(DWORD(GetWindowLongW(handle, GWL_EXSTYLE)) & WS_EX_TOOLWINDOW, c.exStyle);
        EXPECT_EQ(ClassOf(handle), MakeWindowClassName(c.suffix));
    }
}

TEST_F(TopLevelWindow, NothingIsCreatedOverANullWindow)
{
    CDialog hidden;
    hidden.SetVisible(false);
    ASSERT_TRUE(hidden.Create(nullptr));
    // This is an ordinary frame until its handle is marked, so the refusal below depends on the
    // mark and not on the object's type.
    MarkNullWindow(hidden.GetNativeHandle(), true);
    CDialog over;
    EXPECT_FALSE(over.CreateIn(hidden));
    EXPECT_FALSE(over.IsCreated());
}

// Both ways of creating a window over the null window are tried, by native handle and by window
// object, and both must refuse.
TEST_F(TopLevelWindow, TheNullWindowCreatesOnlyAHiddenMarkedFrameWhenAsked)
{
    CNullWindow null;
    EXPECT_FALSE(null.IsCreated());
    EXPECT_FALSE(null.IsVisible());
    ASSERT_TRUE(null.Create(nullptr));
    const HWND window = null.GetNativeHandle();
    EXPECT_TRUE(IsNullWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(ClassOf(window), MakeWindowClassName("_Orlo_GUI_FrameWindowClass_"));
    CDialog over;
    EXPECT_FALSE(over.Create(window));
    EXPECT_FALSE(over.CreateIn(null));
    EXPECT_FALSE(over.IsCreated());
    null.SetSize({50, 40}); // other events still reach the window's own handler
    Pump();
    EXPECT_EQ(null.GetSize(), C2DSize(50, 40));
}

TEST_F(TopLevelWindow, TheContentFillsTheClientAreaBothWays)
{
    CDialog dialog;
    dialog.SetSize({100, 80});
    ASSERT_TRUE(dialog.Create(nullptr));
    CTestWidget content;
    content.SetSize({120, 60});
    // Attaching content fits the window to it, so 100 x 80 becomes 120 x 60. The cast selects the
    // overload for windows, which makes the widget the content and not just another child.
    ASSERT_TRUE(content.CreateIn(static_cast<IWindow&>(dialog)));
    EXPECT_EQ(dialog.GetContent(), &content);
    EXPECT_EQ(dialog.GetSystemSize(), C2DSize(120, 60));

    content.SetSize({140, 60}); // the content grows: so does the window
    EXPECT_EQ(dialog.GetSystemSize(), C2DSize(140, 60));
    dialog.SetSize({90, 70}); // the window shrinks: so does the content
    EXPECT_EQ(content.GetSize(), C2DSize(90, 70));

    // Replaced content is no longer followed.
    CTestWidget other;
    other.SetSize({50, 50});
    ASSERT_TRUE(other.CreateIn(static_cast<IWindow&>(dialog)));
    EXPECT_EQ(dialog.GetSystemSize(), C2DSize(50, 50));
    content.SetSize({200, 200});
    EXPECT_EQ(dialog.GetSystemSize(), C2DSize(50, 50));
    // The content widgets are declared after dialog and so destroyed before it. Detaching here
    // keeps the window from holding a pointer to a widget that is gone.
    dialog.SetContent(nullptr, 0);
}

// Runs three modal loops on the same pair of windows. RunModal blocks, so whatever is to end a
// loop has to be queued or scheduled before the call.
TEST_F(TopLevelWindow, ModalLoopsServeTimersPaintsAndCommandsAndReenableTheirOwner)
{
    CDialog owner;
    ASSERT_TRUE(owner.Create(nullptr));
    CDialog dialog;
    dialog.SetSize({100, 80});
    ASSERT_TRUE(dialog.Create(owner.GetNativeHandle()));
    std::vector<std::string> seen;
    // Notes paints only, as the loop also passes other messages that would make the recorded list
    // unpredictable.
    struct CAny final : Core::TIArgCommand<const IEvent&>
    {
        std::vector<std::string>* seen;
        void Execute(const IEvent& e) override
        {
            if (e.GetNativeEvent()->GetMessage() == WM_PAINT)
                seen->push_back("paint");
        }
    } any;
    any.seen = &seen;
    dialog.GetAnyEvent().Connect(&any);

    // Reads the owner's state while the loop is still running, then ends the loop, which is why
    // the tick must be the last entry in the list.
    CFunctionCommand tick([&] {
        seen.push_back(IsWindowEnabled(owner.GetNativeHandle()) ? "tick, owner enabled" : "tick, owner disabled");
        dialog.EndModal();
    });
    dialog.GetTimerProvider()->AddTimer(20, &tick);
    // Works off the messages left from creation. Their paints are then cleared from the list, so
    // the one expected later comes from the InvalidateRect in the command.
    Pump();
    seen.clear();
    // Runs inside the loop. It makes a paint due and moves the clock by 25, past the timer's 20,
    // so both are waiting when it returns; the expected list shows the paint served before the
    // timer.
    ASSERT_TRUE(dialog.GetThreadInvoker()->InvokeAsync(new CFunctionCommand([&] {
        seen.push_back("command");
        InvalidateRect(dialog.GetNativeHandle(), nullptr, FALSE);
        Testing::AdvanceClock(25);
    }),
                                                       true));
    dialog.RunModal(true);
    EXPECT_EQ(seen, (std::vector<std::string>{"command", "paint", "tick, owner disabled"}));
    EXPECT_FALSE(dialog.IsModalLoopRunning());
    EXPECT_TRUE(IsWindowEnabled(owner.GetNativeHandle()));
    EXPECT_EQ(GetFocus(), owner.GetNativeHandle());
    // tick is declared after dialog and destroyed before it, so its timer record is removed while
    // both still exist.
    dialog.GetWindowTimers().RemoveTimerRecord(&tick, false);

    // An owner that was disabled stays disabled.
    EnableWindow(owner.GetNativeHandle(), FALSE);
    ASSERT_TRUE(dialog.GetThreadInvoker()->InvokeAsync(new CFunctionCommand([&] { dialog.EndModal(); }), true));
    dialog.RunModal(true);
    EXPECT_FALSE(IsWindowEnabled(owner.GetNativeHandle()));
    EnableWindow(owner.GetNativeHandle(), TRUE);

    // Destroying the window ends the loop.
    ASSERT_TRUE(
        dialog.GetThreadInvoker()->InvokeAsync(new CFunctionCommand([&] { dialog.DestroyNativeWindow(); }), true));
    dialog.RunModal(true);
    EXPECT_FALSE(dialog.IsCreated());
    // The owner was enabled again just before this loop, so this shows that destroying the window
    // gives back the state found at the start.
    EXPECT_TRUE(IsWindowEnabled(owner.GetNativeHandle()));
}

// No loop runs here: SetModal alone disables the owner, and destroying the window has to enable it
// again.
TEST_F(TopLevelWindow, SetModalDisablesTheOwnerUntilTheWindowEnds)
{
    CDialog owner;
    ASSERT_TRUE(owner.Create(nullptr));
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(owner.GetNativeHandle()));
    dialog.SetModal(true);
    EXPECT_FALSE(IsWindowEnabled(owner.GetNativeHandle()));
    dialog.DestroyNativeWindow();
    EXPECT_TRUE(IsWindowEnabled(owner.GetNativeHandle()));
}

TEST_F(TopLevelWindow, TabMovesTheFocusAmongEnabledTabStopsAndWraps)
{
    CDialog dialog;
    dialog.SetSize({200, 100});
    ASSERT_TRUE(dialog.Create(nullptr));
    CTestWidget a, b, c, d;
    // Only a and b qualify in the end: d is no tab stop, and c is disabled below. Creation order
    // matters too, since the search follows the order of the child windows.
    for (CTestWidget* w : {&a, &b, &c, &d}) {
        ASSERT_TRUE(w->CreateIn(*GetWidgetForWindow(dialog.GetNativeHandle())));
        w->SetTabStop(w != &d);
    }
    c.SetEnabled(false);
    HWND window = dialog.GetNativeHandle();
    // The key goes to the dialog's handle, not to the focused child, so the dialog has to find the
    // current focus itself.
    auto tab = [&] { SendMessageW(window, WM_KEYDOWN, VK_TAB, 1); };

    a.SetFocus(true);
    tab();
    EXPECT_TRUE(b.HasFocus());
    tab(); // c is disabled and d no tab stop: back to a
    EXPECT_TRUE(a.HasFocus());

    // WM_KEYDOWN does not say whether Shift is held, so the key is injected as real input and
    // pumped to update the keyboard state that is read for the direction.
    Testing::InjectKey(0xFFE1 /* XK_Shift_L */, true);
    Pump();
    tab(); // backwards from a wraps to the last qualifying window
    EXPECT_TRUE(b.HasFocus());
    // Shift has to be released, or the searches below would run backwards too.
    Testing::InjectKey(0xFFE1, false);
    Pump();

    // With the focus on the window itself, the search starts at its top child (d, no tab stop)
    // and wraps to the bottom one.
    dialog.SetFocus(true);
    tab();
    EXPECT_TRUE(a.HasFocus());

    // With the focus nowhere, Tab gives it to nobody.
    Win32::SetFocus(nullptr);
    tab();
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(TopLevelWindow, EnterClicksTheDefaultButtonWhichFollowsTheFocus)
{
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    CWidgetBase* host = GetWidgetForWindow(dialog.GetNativeHandle());
    CTestButton ok, cancel;
    ASSERT_TRUE(ok.CreateIn(*host));
    ASSERT_TRUE(cancel.CreateIn(*host));
    CDefaultButtonManager& manager = dialog.GetDefaultButtonManager();
    HWND window = dialog.GetNativeHandle();

    SendMessageW(window, WM_KEYDOWN, VK_RETURN, 1); // no default button: nothing
    manager.SetDefaultButton(&ok);
    // Naming a new default takes the look from the old one, so ok records true then false while
    // cancel records a single true.
    manager.SetDefaultButton(&cancel);
    EXPECT_EQ(ok.looks, (std::vector<bool>{true, false}));
    EXPECT_EQ(cancel.looks, (std::vector<bool>{true}));
    cancel.SetFocus(true);
    cancel.SetFocus(false); // losing the focus keeps it the default
    EXPECT_EQ(manager.GetDefaultButton(), &cancel);
    ok.SetFocus(true); // gaining it makes ok the default again
    EXPECT_EQ(manager.GetDefaultButton(), &ok);

    GUI::TestHelpers::CMessageLog any;
    dialog.GetAnyEvent().Connect(&any);
    SendMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(ok.clicks, 1);
    EXPECT_EQ(cancel.clicks, 0);
    // Enter is still notified as a message although it was used to click the button.
    EXPECT_EQ(any.Count(WM_KEYDOWN), 1);

    manager.SetDefaultButton(nullptr); // forgotten, its look left alone
    SendMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(ok.clicks, 1);
    dialog.GetAnyEvent().Disconnect(&any);
    // The buttons are declared after dialog and destroyed first. The manager has been following
    // their focus, so it is cleared while they still exist.
    manager.ClearWatches();
}

// Keys are sent to the dialog but logged on its owner. They are passed on by posting, so nothing
// can be checked before Pump.
TEST_F(TopLevelWindow, KeysTheTargetDoesNotWantGoToTheOwnerUnchanged)
{
    using Key = std::tuple<UINT, WPARAM, LPARAM>;
    constexpr WPARAM kF5 = 0x74; // no character, and no dialog key
    // The low word is a repeat count of 1 and 0x3F is the scan code; the key-up value also sets
    // bits 30 and 31. Comparing whole values shows that lParam is passed on intact.
    constexpr LPARAM kDown = 0x003F0001, kUp = LPARAM(0xC03F0001);
    CDialog owner;
    ASSERT_TRUE(owner.Create(nullptr));
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(owner.GetNativeHandle()));
    struct CKeyLog final : Core::TIArgCommand<const IEvent&>
    {
        void Execute(const IEvent& event) override
        {
            INativeEvent* native = event.GetNativeEvent();
            if (native->GetMessage() == WM_KEYDOWN || native->GetMessage() == WM_KEYUP)
                keys.emplace_back(native->GetMessage(), native->GetWParam(), native->GetLParam());
        }
        std::vector<Key> keys;
    } log;
    owner.GetAnyEvent().Connect(&log);

    SendMessageW(dialog.GetNativeHandle(), WM_KEYDOWN, kF5, kDown);
    SendMessageW(dialog.GetNativeHandle(), WM_KEYUP, kF5, kUp);
    Pump();
    EXPECT_EQ(log.keys, (std::vector<Key>{{WM_KEYDOWN, kF5, kDown}, {WM_KEYUP, kF5, kUp}}));

    // Without an owner the key stays with the window's default procedure: nothing is posted.
    log.keys.clear();
    SendMessageW(owner.GetNativeHandle(), WM_KEYDOWN, kF5, kDown);
    Pump();
    // The single entry is the message sent directly to the owner. A second one would mean the key
    // had been posted again.
    EXPECT_EQ(log.keys, (std::vector<Key>{{WM_KEYDOWN, kF5, kDown}}));
    owner.GetAnyEvent().Disconnect(&log);
}

// One object is created and closed three times: by Escape, by the system menu's close command and
// by the program. The listeners stay connected across these creations.
TEST_F(TopLevelWindow, UserClosesNotifyClosedByUserBeforeDestroyed)
{
    std::vector<std::string> seen;
    {
        CDialog dialog;
        // Escape closes the window here because this was switched on.
        dialog.SetCloseOnEscape(true);
        Listen(dialog.GetClosedByUserEvent(), [&] { seen.push_back("closed by user"); });
        Listen(dialog.GetDestroyedEvent(), [&] { seen.push_back("destroyed"); });
        ASSERT_TRUE(dialog.Create(nullptr));
        SendMessageW(dialog.GetNativeHandle(), WM_KEYDOWN, VK_ESCAPE, 1);
        EXPECT_FALSE(dialog.IsCreated());
        ASSERT_TRUE(dialog.Create(nullptr));
        SendMessageW(dialog.GetNativeHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_FALSE(dialog.IsCreated());
        ASSERT_TRUE(dialog.Create(nullptr));
        dialog.DestroyNativeWindow(); // not the user's doing
    }
    // The first two closes give two entries each and the last only one. The list is compared after
    // dialog's destructor has run, so it also shows that destroying an object without a window
    // adds no further notification.
    EXPECT_EQ(seen, (std::vector<std::string>{"closed by user", "destroyed", "closed by user", "destroyed",
                                              "destroyed"}));
}

// RunModal returns only if the hiding close also ends the loop; otherwise the test would hang. The
// window itself must survive, ready to be shown again.
TEST_F(TopLevelWindow, HideOnCloseHidesAndEndsTheModalLoop)
{
    CDialog dialog;
    dialog.SetHideOnClose(true);
    ASSERT_TRUE(dialog.Create(nullptr));
    ASSERT_TRUE(dialog.GetThreadInvoker()->InvokeAsync(new CFunctionCommand([&] {
        EXPECT_EQ(SendMessageW(dialog.GetNativeHandle(), WM_CLOSE, 0, 0), 1);
    }),
                                                       true));
    dialog.RunModal(false);
    EXPECT_TRUE(dialog.IsCreated());
    EXPECT_FALSE(dialog.IsVisible());
    // The object already counts as hidden, but the native window is hidden through the queue.
    Pump();
    EXPECT_FALSE(IsWindowVisible(dialog.GetNativeHandle()));
}

TEST_F(TopLevelWindow, DpiChangesKeepTheSizeInFrameworkUnits)
{
    CTestWidget content; // borrowed content outlives its window
    CDialog dialog;
    dialog.SetSize({200, 100});
    ASSERT_TRUE(dialog.Create(nullptr));
    ASSERT_TRUE(content.CreateIn(static_cast<IWindow&>(dialog)));
    // Attaching the content made the window take the content's size, so the wanted size is set
    // again before the scale changes.
    dialog.SetSize({200, 100});
    Testing::SetScale(1.5);
    Pump();
    RECT r{};
    GetClientRect(dialog.GetNativeHandle(), &r);
    // 200 x 100 units at scale 1.5 are 300 x 150 pixels. A client rectangle starts at 0, 0, so
    // right and bottom are its width and height.
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 150);
    EXPECT_EQ(dialog.GetSize(), C2DSize(200, 100));
    EXPECT_EQ(content.GetSize(), C2DSize(200, 100));
    EXPECT_EQ(GetWindowSizeInPixels(content.GetNativeHandle()), C2DSize(300, 150));
    EXPECT_DOUBLE_EQ(dialog.GetScaleFactor(), 1.5);
}

// The counter and the saved handle live outside the block, because both are read after the object
// is gone.
TEST_F(TopLevelWindow, DeletingTheObjectNotifiesOnceAndDestroysItsWindow)
{
    int deleted = 0;
    HWND window = nullptr;
    {
        CDialog dialog;
        ASSERT_TRUE(dialog.Create(nullptr));
        window = dialog.GetNativeHandle();
        Listen(dialog.GetDeletedEvent(), [&] { ++deleted; });
    }
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(TopLevelWindow, AnEventsTargetThatRefusesToOpenFailsTheCreation)
{
    struct CRefusingDialog final : CFrameWindow
    {
        GUI::TestHelpers::CRefusingEventsHandler refusing{*this};
        // Create gets this refusing target in place of the usual one, and its refusal has to make
        // the whole creation fail and leave no window behind.
        IWidgetEventsTarget* GetEventsTarget() override { return &refusing; }
    } dialog;
    EXPECT_FALSE(dialog.Create(nullptr));
    EXPECT_FALSE(dialog.IsCreated());
}

TEST_F(TopLevelWindow, MessagesPassPreHandlingTheClassStageAndNotification)
{
    struct CRecordingDialog final : CFrameWindow
    {
        // Records each message that gets as far as the class stage and then calls the base, so the
        // window still behaves normally.
        void HandleNativeEvent(INativeEvent& event) override
        {
            classStage.push_back(event.GetMessage());
            CFrameWindow::HandleNativeEvent(event);
        }
        std::vector<UINT> classStage;
    } dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    HWND window = dialog.GetNativeHandle();
    TestHelpers::CMessageLog notified;
    dialog.GetAnyEvent().Connect(&notified);
    auto reached = [&](UINT message) {
        return std::count(dialog.classStage.begin(), dialog.classStage.end(), message);
    };

    // An invoker message whose record is not pending is consumed before the class stage; one
    // that is no invoker request goes on to it. Both are notified.
    EXPECT_EQ(SendMessageW(window, kInvokerMessage, 4321, kInvokerMagic), 0);
    EXPECT_EQ(reached(kInvokerMessage), 0);
    SendMessageW(window, kInvokerMessage, 0, 5);
    EXPECT_EQ(reached(kInvokerMessage), 1);
    EXPECT_EQ(notified.Count(kInvokerMessage), 2);

    // The enable change is notified after the message was handled, once.
    int changes = 0;
    TestHelpers::CFunction count([&] { ++changes; });
    dialog.GetEnableChangedEvent()->Connect(&count);
    // The first message takes the window from enabled to disabled and counts as a change; the
    // second finds it disabled already and is not notified.
    SendMessageW(window, WM_ENABLE, 0, 0);
    SendMessageW(window, WM_ENABLE, 0, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(dialog.IsEnabled());
    dialog.GetEnableChangedEvent()->Disconnect(&count);
    // The log is declared after dialog and destroyed before it, so it must be disconnected first.
    dialog.GetAnyEvent().Disconnect(&notified);
}

// Each window is on the heap and is deleted by a listener while one of its own messages is still
// being handled. The code that called the listener must then return without using the object.
// Handles are saved beforehand, as the object cannot be asked later.
TEST_F(TopLevelWindow, AWindowDeletedByAListenerOfItsOwnMessagesIsNotTouchedAfterwards)
{
    // The usual end of a window the user closed: its owner deletes it when told.
    auto* byUserClose = new CDialog;
    ASSERT_TRUE(byUserClose->Create(nullptr));
    HWND first = byUserClose->GetNativeHandle();
    Listen(byUserClose->GetClosedByUserEvent(), [&] {
        delete byUserClose;
        // The pointer is captured by reference, so setting it to null tells the test that the
        // listener ran.
        byUserClose = nullptr;
    });
    SendMessageW(first, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(byUserClose, nullptr);
    EXPECT_FALSE(IsWindow(first));

    auto* bySize = new CDialog;
    ASSERT_TRUE(bySize->Create(nullptr));
    HWND second = bySize->GetNativeHandle();
    Listen(*bySize->GetSizeChangedEvent(), [&] {
        delete bySize;
        bySize = nullptr;
    });
    // Sends only the message, with width and height of 10, which is enough to report a size change
    // without resizing the native window.
    SendMessageW(second, WM_SIZE, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(bySize, nullptr);
    EXPECT_FALSE(IsWindow(second));

    // Inside its own modal loop: the loop ends and the owner is enabled again.
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    auto* modal = new CDialog;
    ASSERT_TRUE(modal->Create(owner));
    HWND third = modal->GetNativeHandle();
    Listen(*modal->GetSizeChangedEvent(), [&] {
        delete modal;
        modal = nullptr;
    });
    // Posted, not sent, so that it is handled inside the loop started below and the deletion
    // happens while RunModal is on the stack.
    PostMessageW(third, WM_SIZE, 0, MAKELPARAM(10, 10));
    // The listener sets modal to null during the call, so the call goes through a copy. That copy
    // points to a deleted object once RunModal returns and must not be used again.
    CDialog* running = modal;
    running->RunModal(true);
    EXPECT_EQ(modal, nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}
