#include "gui/light_widget_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/collections.h"
#include "gui/light_widgets.h"
#include "gui/ole_drag_drop.h"
#include "gui/widget_adapter.h"
#include "gui/window_layer.h"
#include "gui_test_helpers.h"
#include "light_test_helpers.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;
using TestHelpers::CFlatGraphics;
using TestHelpers::CFakeKey;
using TestHelpers::CFakeMouse;
using TestHelpers::CFakeWheel;
using TestHelpers::CTestLight;

namespace {

LRESULT CALLBACK_LightTop(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

class CTypedTarget final : public CDragDropTargetBase
{
public:
    explicit CTypedTarget(std::vector<const char*> types) : m_types(std::move(types)) {}
    TypesIterator* CreateTypesIterator() override
    {
        return Containers::NewRangeValueIterator<const char*>(m_types.begin(), m_types.end(),
                                                              [](const char* t) { return t; });
    }
    bool AcceptsDropAt(const C2DPoint&) override { return true; }

private:
    std::vector<const char*> m_types;
};

class CAcceptingSource final : public CDragDropSourceBase
{
public:
    bool AcceptsDragAt(const C2DPoint&) override { return true; }
    int BeginDrag(const C2DPoint& down, const IMouseEvent& e) override
    {
        downPosition = down;
        eventPosition = e.GetPosition();
        return kDragDropCopy;
    }
    C2DPoint downPosition, eventPosition;
};

// Runs a step each time the drag asks it for feedback, that is after each move of the drag.
class CFeedbackSource final : public CDragDropSourceBase
{
public:
    explicit CFeedbackSource(std::function<void()> step) : m_step(std::move(step)) {}
    bool AcceptsDragAt(const C2DPoint&) override { return true; }
    int BeginDrag(const C2DPoint&, const IMouseEvent&) override { return kDragDropCopy; }
    bool GiveFeedback(int) override
    {
        m_step();
        return false;
    }

private:
    std::function<void()> m_step;
};

// Takes whatever is dropped.
class CAnyReceiver final : public IClipboardDataReceiver
{
public:
    TypesIterator* CreateTypesIterator() override { return nullptr; }
    bool CanLoadData(System::IClipboard&) override { return true; }
    bool LoadData(System::IClipboard&) override { return true; }
};

// A host window 200 x 150 with a root light widget of the same size in an adapter; a and b are
// two children of the root.
class LightAdapterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = CALLBACK_LightTop;
        top.lpszClassName = "LightAdapterTestTop";
        RegisterClassExA(&top);
        Testing::UseManualClock(true);
    }

    void SetUp() override
    {
        m_top = CreateWindowExA(0, "LightAdapterTestTop", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                200, 150, nullptr, nullptr, nullptr, nullptr);
        m_host = GetWidgetForWindow(m_top);
        ASSERT_NE(m_host, nullptr);
        root = new CTestLight("root", &log, {0, 0, 200, 150}, 0, 0, 1);
        a = new CTestLight("a", &log, {10, 10, 40, 40}, 1, 0, 0);
        b = new CTestLight("b", &log, {100, 10, 40, 40}, 0, 1, 0);
        root->AddChild(a, 1, nullptr);
        root->AddChild(b, 1, nullptr);
        adapter = std::make_unique<CLightWidgetAdapter>(root, 1);
        ASSERT_TRUE(adapter->CreateIn(*m_host));
        TestHelpers::Pump();
    }

    void TearDown() override
    {
        adapter.reset();
        if (IsWindow(m_top))
            DestroyWindow(m_top);
        TestHelpers::Pump();
    }

    IMouseTarget& Mouse() { return *adapter->GetMouseTarget(); }

    HWND m_top = nullptr;
    CWidgetBase* m_host = nullptr;
    std::vector<std::string> log;
    CTestLight* root = nullptr;
    CTestLight* a = nullptr;
    CTestLight* b = nullptr;
    std::unique_ptr<CLightWidgetAdapter> adapter;
};

using Log = std::vector<std::string>;

class CChildWidget final : public CWidget
{
public:
    bool CreateInWidget(IWidget& parent) override { return CreateChildWindowIn(parent, true, true, 0); }
};

} // namespace

TEST_F(LightAdapterTest, TheTopmostQualifyingWidgetStrictlyInsideTakesThePoint)
{
    auto* above = new CTestLight("above", nullptr, {20, 20, 40, 40});
    root->AddChild(above, 1, nullptr);
    struct Case
    {
        C2DPoint point;
        ILightWidget* expected;
    };
    const Case cases[] = {
        {{30, 30}, above}, // overlap: the later child is on top
        {{15, 15}, a},
        {{20, 30}, a},     // the left edge of "above" belongs to what lies below it
        {{10, 15}, root},  // the left edge of "a" belongs to the root
        {{190, 140}, root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(FindMouseTargetAt(*root, c.point), c.expected);
    }
    above->SetMouseSensitive(false);
    EXPECT_EQ(FindMouseTargetAt(*root, {30, 30}), a);
    above->SetMouseSensitive(true);
    above->SetEnabled(false);
    EXPECT_EQ(FindMouseTargetAt(*root, {30, 30}), a);
    above->SetEnabled(true);
    above->SetAcceptFocus(false);
    EXPECT_EQ(FindMouseTargetAt(*root, {30, 30}), above);
    EXPECT_EQ(FindFocusTargetAt(*root, {30, 30}), a);
    above->SetVisible(false);
    EXPECT_EQ(FindMouseTargetAt(*root, {30, 30}), a);

    // A widget a skin sized up to int's range still takes the points inside it.
    const int kLimit = std::numeric_limits<int>::max();
    auto* huge = new CTestLight("huge", nullptr, {100, 100, kLimit, kLimit});
    root->AddChild(huge, 1, nullptr);
    EXPECT_EQ(FindMouseTargetAt(*root, {150, 120}), huge);
    EXPECT_EQ(FindMouseTargetAt(*root, {30, 30}), a);
}

TEST_F(LightAdapterTest, APressedWidgetKeepsTheMouseUntilTheRelease)
{
    Mouse().OnMouseEnter(CFakeMouse(20, 20));
    Mouse().OnLeftButtonDown(CFakeMouse(20, 20, true));
    EXPECT_TRUE(a->HasMouseCapture());
    EXPECT_TRUE(a->HasFocus()); // pressing takes the focus
    Mouse().OnMouseMove(CFakeMouse(30, 30, true));
    Mouse().OnMouseMove(CFakeMouse(70, 30, true)); // out of a
    Mouse().OnMouseMove(CFakeMouse(110, 30, true)); // over b, still a's
    Mouse().OnLeftButtonUp(CFakeMouse(110, 30));
    EXPECT_EQ(log, (Log{"a:enter 10,10", "a:down 10,10", "a:move 20,20", "a:leave 60,20", "a:move 60,20",
                        "a:move 100,20", "a:up 100,20", "a:click 100,20"}));
    EXPECT_FALSE(a->HasMouseCapture());
    EXPECT_EQ(adapter->GetInputManager().GetMouseCaptureWidget(), nullptr);

    // After the release moves go to what lies under the pointer.
    log.clear();
    Mouse().OnMouseMove(CFakeMouse(110, 30));
    Mouse().OnMouseMove(CFakeMouse(115, 30));
    EXPECT_EQ(log, (Log{"b:enter 10,20", "b:move 15,20"}));
}

TEST_F(LightAdapterTest, APressWhereNoWidgetTakesTheMouseClearsTheCapture)
{
    root->SetMouseSensitive(false);
    Mouse().OnLeftButtonDown(CFakeMouse(20, 20, true));
    EXPECT_TRUE(a->HasMouseCapture());
    Mouse().OnLeftButtonDown(CFakeMouse(80, 100, true)); // the root refuses the mouse
    EXPECT_EQ(adapter->GetInputManager().GetMouseCaptureWidget(), nullptr);
    log.clear();
    Mouse().OnMouseMove(CFakeMouse(110, 30, true));
    EXPECT_EQ(log, Log{"b:enter 10,20"});
}

TEST_F(LightAdapterTest, FocusGoesToTheTopmostFocusAcceptingWidget)
{
    auto* label = new CTestLight("label", &log, {15, 15, 10, 10});
    label->SetAcceptFocus(false);
    root->AddChild(label, 1, nullptr);
    Mouse().OnLeftButtonDown(CFakeMouse(20, 20, true));
    EXPECT_TRUE(label->HasMouseCapture());
    EXPECT_TRUE(a->HasFocus());
    Mouse().OnLeftButtonUp(CFakeMouse(20, 20));
}

// After a click on a, the wheel over b turns b: the widget under the pointer, not the focused one.
TEST_F(LightAdapterTest, TheWheelTurnsTheWidgetUnderThePointer)
{
    Testing::InjectPointerMove(20, 20);
    Testing::InjectButton(0, true);
    Testing::InjectButton(0, false);
    TestHelpers::Pump();
    ASSERT_TRUE(a->HasFocus());
    const auto wheels = [&] {
        Log seen;
        std::copy_if(log.begin(), log.end(), std::back_inserter(seen),
                     [](const std::string& entry) { return entry.find(":wheel") != std::string::npos; });
        return seen;
    };
    log.clear();
    Testing::InjectPointerMove(120, 20);
    Testing::InjectWheel(1);
    TestHelpers::Pump();
    EXPECT_EQ(wheels(), Log{"b:wheel"});
    log.clear();
    Testing::InjectPointerMove(20, 20);
    Testing::InjectWheel(-1);
    TestHelpers::Pump();
    EXPECT_EQ(wheels(), Log{"a:wheel"});
    // Without the pointer's place only a capturing widget gets it.
    log.clear();
    Mouse().OnMouseWheel(CFakeWheel());
    EXPECT_TRUE(log.empty());
    Mouse().OnLeftButtonDown(CFakeMouse(110, 20, true));
    log.clear();
    Mouse().OnMouseWheel(CFakeWheel());
    EXPECT_EQ(log, Log{"b:wheel"});
    Mouse().OnLeftButtonUp(CFakeMouse(110, 20));
}

TEST_F(LightAdapterTest, AutoFocusFollowsThePointerOnlyInTheActiveWindowAndKeysGoToTheFocus)
{
    b->SetAutoFocus(true);
    Testing::SetFakeForeignWindow(4711, RECT{300, 300, 400, 400}, 0, true);
    Testing::SetForeignActiveWindow(4711);
    TestHelpers::Pump();
    Mouse().OnMouseEnter(CFakeMouse(110, 20));
    EXPECT_FALSE(b->HasFocus());
    Mouse().OnMouseLeave(CFakeMouse(300, 20));
    Testing::SetForeignActiveWindow(0);
    SetActiveWindow(m_top);
    TestHelpers::Pump();
    Mouse().OnMouseEnter(CFakeMouse(110, 20));
    EXPECT_TRUE(b->HasFocus());
    TestHelpers::Pump();
    EXPECT_EQ(b->GetWidgetStateValue().GetValue(), IWidgetBase::kMouseOver);
    Testing::DestroyFakeForeignWindow(4711);

    // Keys reach the focused widget only when it, or a listener of its keys, wants them.
    struct CKeys final : Core::TIArgCommand<const IKeyEvent&>
    {
        int count = 0;
        void Execute(const IKeyEvent&) override { ++count; }
    } keys;
    IKeyboardTarget& keyboard = *adapter->GetKeyboardTarget();
    EXPECT_FALSE(keyboard.WantsKey(CFakeKey(Keys::kEnter)));
    b->GetKeyDownEvent(nullptr)->Connect(&keys);
    EXPECT_TRUE(keyboard.WantsKey(CFakeKey(Keys::kEnter)));
    keyboard.OnKeyDown(CFakeKey(Keys::kEnter));
    EXPECT_EQ(keys.count, 1);
    adapter->GetInputManager().SetFocusedWidget(a);
    keyboard.OnKeyDown(CFakeKey(Keys::kEnter));
    EXPECT_EQ(keys.count, 1);
    b->GetKeyDownEvent(nullptr)->Disconnect(&keys);
}

// A widget with auto focus that moves under the resting pointer takes the focus. The pointer is
// found in the host's own client area, which here does not start at the top-level's corner.
TEST_F(LightAdapterTest, AutoFocusFindsThePointerInTheHostsOwnCoordinates)
{
    adapter->SetPosition({30, 20});
    SetActiveWindow(m_top);
    b->SetAutoFocus(true);
    Testing::InjectPointerMove(50, 40); // (20, 20) in the host: over a
    TestHelpers::Pump();
    ASSERT_TRUE(adapter->IsMouseOver());
    EXPECT_FALSE(b->HasFocus());
    b->SetPosition({10, 10}); // b, above a, comes under the pointer
    EXPECT_TRUE(b->HasFocus());
}

TEST_F(LightAdapterTest, TheCursorIsTheHoveredWidgetsAndClicksFallThroughWhereNoWidgetTakesThem)
{
    CCursor hand(GetSystemCursor(1));
    b->SetCursor(&hand);
    EXPECT_EQ(adapter->GetCursor(), nullptr);
    Mouse().OnMouseEnter(CFakeMouse(110, 20));
    ASSERT_NE(adapter->GetCursor(), nullptr);
    EXPECT_EQ(adapter->GetCursor()->GetHandle(), hand.GetHandle());
    Mouse().OnMouseLeave(CFakeMouse(300, 20));
    EXPECT_EQ(adapter->GetCursor(), nullptr);

    // Only a and b take the mouse: a hit test elsewhere answers transparent.
    adapter->SetMouseSensitive(false);
    EXPECT_TRUE(adapter->IsMouseSensitive()); // a and b still are
    auto hitTest = [this](int x, int y) {
        return SendMessageW(adapter->GetNativeHandle(), WM_NCHITTEST, 0, MAKELPARAM(x, y));
    };
    EXPECT_EQ(hitTest(80, 100), LRESULT(HTTRANSPARENT));
    EXPECT_NE(hitTest(20, 20), LRESULT(HTTRANSPARENT));
}

TEST_F(LightAdapterTest, WindowAndRootFollowEachOthersSize)
{
    adapter->SetSize({180, 120});
    TestHelpers::Pump();
    EXPECT_EQ(root->GetSize(), C2DSize(180, 120));
    root->SetSize({160, 100});
    TestHelpers::Pump();
    EXPECT_EQ(adapter->GetSize(), C2DSize(160, 100));
    root->SetEnabled(false);
    EXPECT_FALSE(adapter->IsEnabled());
}

TEST_F(LightAdapterTest, DropTypesStayRegisteredUntilTheirLastWidgetLetsGo)
{
    CTypedTarget first({"text"}), second({"text", "file"});
    auto& manager = static_cast<CLightWidgetAdapter::CInputManager&>(adapter->GetInputManager());
    EXPECT_EQ(manager.GetDropTargetAdapter(), nullptr);
    a->AddDropTarget(&first);
    ASSERT_NE(manager.GetDropTargetAdapter(), nullptr);
    b->AddDropTarget(&second);
    a->RemoveDropTarget(&first);
    EXPECT_TRUE(manager.GetDropTargetAdapter()->IsTypeSupported("text"));
    EXPECT_TRUE(manager.GetDropTargetAdapter()->IsTypeSupported("file"));
    // Bringing b to the front moves it out of the tree and back: its registrations stay balanced.
    b->BringToFront();
    b->RemoveDropTarget(&second);
    EXPECT_EQ(manager.GetDropTargetAdapter(), nullptr);
}

TEST_F(LightAdapterTest, ADragStartsWithTheWidgetsPlaceAndAnEventInItsCoordinates)
{
    CAcceptingSource source;
    auto* inner = new CTestLight("inner", nullptr, {30, 20, 10, 10});
    a->AddChild(inner, 1, nullptr); // at (40, 30) in the window
    inner->AddDragSource(&source);
    auto& manager = static_cast<CLightWidgetAdapter::CInputManager&>(adapter->GetInputManager());
    EXPECT_TRUE(manager.HasDragSourceAdapter());
    CLightWidgetAdapterDragSource drag(*root);
    EXPECT_TRUE(drag.AcceptsDragAt({45, 35}));
    EXPECT_FALSE(drag.AcceptsDragAt({15, 15}));
    EXPECT_EQ(drag.BeginDrag({45, 35}, CFakeMouse(45, 35, true)), int(kDragDropCopy));
    EXPECT_EQ(source.downPosition, C2DPoint(40, 30));
    EXPECT_EQ(source.eventPosition, C2DPoint(5, 5));
    drag.EndDrag(0);
    inner->RemoveDragSource(&source);
    EXPECT_FALSE(manager.HasDragSourceAdapter());

    // A removal with nothing registered is ignored: the next source still registers.
    manager.RegisterDragSource(false);
    inner->AddDragSource(&source);
    EXPECT_TRUE(manager.HasDragSourceAdapter());
    inner->RemoveDragSource(&source);
}

// The timers and posted requests that run while a drag does may unload the part of the skin the
// drag started in: its source goes, and the drag ends without reaching it again, whether another
// widget's source keeps the adapter's drag source registered or the adapter's goes too.
TEST_F(LightAdapterTest, ASourceThatGoesWhileItsDragRunsIsNotReachedAgain)
{
    for (const bool anotherSource : {true, false}) {
        SCOPED_TRACE(anotherSource ? "another source stays" : "the only source");
        auto* dragged = new CAcceptingSource;
        CAcceptingSource other;
        CTypedTarget target({"text"});
        CAnyReceiver receiver;
        target.AddDataReceiver(receiver, kDragDropCopy);
        a->AddDragSource(dragged);
        if (anotherSource)
            b->AddDragSource(&other);
        b->AddDropTarget(&target);
        TestHelpers::CFunction unload([&] {
            if (!target.IsHovering() || !dragged)
                return;
            a->RemoveDragSource(dragged);
            delete dragged;
            dragged = nullptr;
        });
        target.GetHoveringChangedEvent().AddListener(&unload);
        Testing::AdvanceClock(1000); // no double click with the press before
        Testing::InjectPointerMove(20, 20);
        Testing::InjectButton(0, true);
        Testing::InjectPointerMove(60, 20);
        Testing::InjectPointerMove(120, 20);
        Testing::InjectPointerMove(125, 25);
        Testing::InjectButton(0, false);
        TestHelpers::Pump();
        target.GetHoveringChangedEvent().Disconnect(&unload);
        EXPECT_EQ(dragged, nullptr); // the drag reached b while it ran
        EXPECT_EQ(GetCapture(), nullptr);
        b->RemoveDropTarget(&target);
        if (anotherSource)
            b->RemoveDragSource(&other);
        if (dragged) {
            a->RemoveDragSource(dragged);
            delete dragged;
        }
    }
}

// A target that goes while the drag hovers over it is left, and the drag goes on to the next
// target without reaching it again (a target of no type changes no registration on its way out).
TEST_F(LightAdapterTest, ATargetThatGoesWhileTheDragHoversOverItIsLeftAndNotReachedAgain)
{
    auto* hovered = new CTypedTarget({});
    CTypedTarget under({"text"});
    CAnyReceiver receiver;
    hovered->AddDataReceiver(receiver, kDragDropCopy);
    under.AddDataReceiver(receiver, kDragDropCopy);
    bool leftBeforeGoing = false;
    // Between two moves of the drag, outside any target's own call.
    CFeedbackSource source([&] {
        if (!hovered || !hovered->IsHovering())
            return;
        b->RemoveDropTarget(hovered);
        leftBeforeGoing = !hovered->IsHovering();
        delete hovered;
        hovered = nullptr;
    });
    a->AddDragSource(&source);
    root->AddDropTarget(&under);
    b->AddDropTarget(hovered);
    Testing::InjectPointerMove(20, 20);
    Testing::InjectButton(0, true);
    Testing::InjectPointerMove(60, 20);
    Testing::InjectPointerMove(120, 20);
    Testing::InjectPointerMove(125, 25);
    Testing::InjectPointerMove(128, 28);
    Testing::InjectButton(0, false);
    TestHelpers::Pump();
    EXPECT_EQ(hovered, nullptr); // the drag reached b while it ran
    EXPECT_TRUE(leftBeforeGoing);
    EXPECT_EQ(GetCapture(), nullptr);
    root->RemoveDropTarget(&under);
    a->RemoveDragSource(&source);
    if (hovered) {
        b->RemoveDropTarget(hovered);
        delete hovered;
    }
}

// A focused and capturing widget deep in a subtree that is removed and deleted must not stay
// behind in the manager.
TEST_F(LightAdapterTest, RemovingASubtreeForgetsItsFocusedAndCapturingWidgets)
{
    auto* inner = new CTestLight("inner", &log, {5, 5, 10, 10});
    a->AddChild(inner, 1, nullptr);
    Mouse().OnMouseEnter(CFakeMouse(20, 20));
    Mouse().OnLeftButtonDown(CFakeMouse(20, 20, true));
    ASSERT_TRUE(inner->HasFocus());
    ASSERT_TRUE(inner->HasMouseCapture());
    const int ownership = root->RemoveChild(a);
    EXPECT_EQ(ownership, 1);
    delete a;
    IInputManager& manager = adapter->GetInputManager();
    EXPECT_EQ(manager.GetFocusedWidget(), nullptr);
    EXPECT_EQ(manager.GetMouseCaptureWidget(), nullptr);
    log.clear();
    Mouse().OnMouseMove(CFakeMouse(30, 30, true)); // nothing to reach
    Mouse().OnMouseWheel(CFakeWheel());
    Mouse().OnLeftButtonUp(CFakeMouse(30, 30));
    EXPECT_EQ(log, (Log{"root:enter 30,30", "root:up 30,30"}));
}

TEST_F(LightAdapterTest, InjectedInputReachesTheWidgetUnderThePointer)
{
    Testing::InjectPointerMove(20, 20);
    Testing::InjectButton(0, true);
    Testing::InjectPointerMove(120, 20);
    Testing::InjectButton(0, false);
    TestHelpers::Pump();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "a:enter 10,10");
    EXPECT_NE(std::find(log.begin(), log.end(), "a:click 110,10"), log.end());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(a->HasFocus());
    EXPECT_EQ(a->GetWidgetStateValue().GetValue(), IWidgetBase::kFocused);
}

// The whole tree in the window: the root's blue, a red opaque child, a translucent green child
// composed through its bitmap over a grandchild, and a hidden child.
TEST_F(LightAdapterTest, TheTreeIsDrawnInTheWindow)
{
    b->SetOpacity(0.5f);
    b->AddChild(new CTestLight("grandchild", nullptr, {10, 10, 20, 10}, 1, 1, 0), 1, nullptr);
    auto* hidden = new CTestLight("hidden", nullptr, {60, 80, 30, 30}, 1, 1, 1);
    root->AddChild(hidden, 1, nullptr);
    hidden->SetVisible(false);
    adapter->InvalidateAll();
    TestHelpers::Pump();
    const char* data = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const std::string golden = std::string(data) + "/gui/light_widget_tree.png";
    if (std::getenv("ORLO_WRITE_GOLDEN"))
        Testing::WriteScreenshot(m_top, golden);
    EXPECT_EQ(Testing::FindRowDifferingFromGolden(m_top, golden), -1);
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 20, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 70, 90) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(LightAdapterTest, ANativeWidgetCreatedInALightWidgetIsPlacedRelativeToIt)
{
    CChildWidget child;
    child.SetPosition({5, 5});
    child.SetSize({10, 10});
    ASSERT_TRUE(child.CreateIn(static_cast<ILightWidget&>(*b)));
    EXPECT_EQ(GetParent(child.GetNativeHandle()), adapter->GetNativeHandle());
    EXPECT_EQ(GUI::GetWindowPosition(child.GetNativeHandle()), C2DPoint(105, 15));
    EXPECT_EQ(child.GetPosition(), C2DPoint(5, 5));

    // A light parent that a skin placed at the end of int's range: the sum saturates.
    const int kLimit = std::numeric_limits<int>::max();
    b->SetPosition({kLimit - 2, 10});
    child.SetPosition({6, 5});
    EXPECT_EQ(child.GetPositionInWindow(), C2DPoint(kLimit, 15));
}

namespace {
// Logs the drag steps that reach it, with positions in its widget's coordinates.
class CLoggingTarget final : public IDragDropTarget
{
public:
    CLoggingTarget(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    bool AcceptsDropAt(const C2DPoint&) override { return true; }
    TypesIterator* CreateTypesIterator() override { return nullptr; }
    int OnDragEnter(System::IClipboard&, const IMouseEvent& e, int) override { return Log("enter", e); }
    int OnDragOver(System::IClipboard&, const IMouseEvent& e, int) override { return Log("over", e); }
    void OnDragLeave() override { m_log.push_back(m_name + ":leave"); }
    int OnDrop(System::IClipboard&, const IMouseEvent& e, int) override { return Log("drop", e); }
    int UpdateOperation(System::IClipboard&, const IMouseEvent& e, int) override { return Log("update", e); }

private:
    int Log(const char* what, const IMouseEvent& e)
    {
        const C2DPoint p = e.GetPosition();
        m_log.push_back(m_name + ":" + what + " " + std::to_string(p.x) + "," + std::to_string(p.y));
        return kDragDropCopy;
    }
    std::string m_name;
    std::vector<std::string>& m_log;
};
} // namespace

TEST_F(LightAdapterTest, ADragMovesBetweenTheLightWidgetsTargetsUnderThePointer)
{
    CLoggingTarget first("a", log), second("b", log);
    a->AddDropTarget(&first);
    b->AddDropTarget(&second);
    CLightWidgetAdapterDropTarget drop(*root);
    Win32DataObjectClipboard clipboard(nullptr);
    EXPECT_TRUE(drop.AcceptsDropAt({20, 20}));
    EXPECT_FALSE(drop.AcceptsDropAt({80, 100}));
    EXPECT_EQ(drop.OnDragEnter(clipboard, CFakeMouse(20, 20), kDragDropCopy), int(kDragDropCopy));
    drop.OnDragOver(clipboard, CFakeMouse(25, 25), kDragDropCopy);
    drop.OnDragOver(clipboard, CFakeMouse(110, 20), kDragDropCopy);
    EXPECT_EQ(drop.OnDragOver(clipboard, CFakeMouse(80, 100), kDragDropCopy), 0); // over no target
    drop.OnDrop(clipboard, CFakeMouse(115, 20), kDragDropCopy);
    drop.UpdateOperation(clipboard, CFakeMouse(115, 20), kDragDropCopy);
    EXPECT_EQ(log, (Log{"a:enter 10,10", "a:over 15,15", "a:leave", "b:enter 10,10", "b:leave",
                        "b:enter 15,10", "b:drop 15,10", "b:update 15,10"}));
    a->RemoveDropTarget(&first);
    b->RemoveDropTarget(&second);
}
