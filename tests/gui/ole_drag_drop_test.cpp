/*
 * Plays mouse gestures into two native windows and checks what the drag source, the drop target
 * and the data object between them saw. A window procedure passes mouse messages to the helper of
 * its window; providers on the source write their formats on request, and receivers on the target
 * copy the bytes into vectors that the tests compare. A gesture is injected whole, release
 * included, before the message queue is drained, because the drag runs while those messages are
 * being handled. Two further tests need no window and check the effect mapping and the data object
 * container directly.
 */
#include "gui/ole_drag_drop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/utf_conversion.h"
#include "graphics/simple_drawers.h"
#include "gui/clipboard_formats.h"
#include "gui/native_events.h"
#include "win32/drag_drop.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Core::C2DPoint;
using System::kHDropFormatName;
using System::kUnicodeTextFormatName;

namespace {

constexpr uint32_t kEscape = 0xFF1B, kControlLeft = 0xFFE3;
const char* const kPrivateFormat = "_TarvoAudio_-[Preset]-{0F1E2D3C}xml";

// Takes the messages of every window of this thread and returns as soon as the queue is empty,
// where GetMessage would wait for more.
void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A native widget reduced to what drags need: the helper fed with the window's mouse messages.
LRESULT CALLBACK_Widget(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The user data is zero until Widget() stores the helper, so messages sent while the window is
    // being created find null here and go to DefWindowProcW.
    auto* helper = reinterpret_cast<CWin32DragDropHelper*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (helper && (message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE || message == WM_LBUTTONUP)) {
        CWin32NativeEvent native(window, message, wParam, lParam);
        CWin32MouseEvent event(native);
        if (message == WM_LBUTTONDOWN) {
            // Capture keeps the moves coming to the pressed window when the pointer is outside it.
            // A path from x 50 straight to x 350 has its first move already over the second
            // window, and without capture this helper would not see it.
            SetCapture(window);
            helper->OnMouseDown(event);
        } else if (message == WM_MOUSEMOVE) {
            helper->OnMouseMove(event);
        } else {
            ReleaseCapture();
            helper->OnMouseUp();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window's user data points at the helper inside this struct, so the struct must keep its
// address while the window lives. It is therefore held on the heap, and moving the unique_ptr does
// not move it.
struct CWidgetWindow
{
    HWND window = nullptr;
    CWin32DragDropHelper helper;
};

// Walks a fixed list of type names. GetValue() does not check the index, so it may be called only
// while IsDone() is false, and the pointer it returns lives no longer than the iterator.
class CTypes final : public TypesIterator
{
public:
    explicit CTypes(std::vector<std::string> types) : m_types(std::move(types)) {}
    bool IsDone() const override { return m_index >= m_types.size(); }
    void Reset() override { m_index = m_types.size(); }
    void First() override { m_index = 0; }
    void Next() override { m_index += m_index < m_types.size() ? 1 : 0; }
    const char* GetValue() const override { return m_types[m_index].c_str(); }

private:
    std::vector<std::string> m_types;
    // Starts past the end, so a new iterator is done until First() is called. Next() leaves an
    // index at or beyond the size alone, so SIZE_MAX cannot wrap round to 0.
    size_t m_index = SIZE_MAX;
};

// Writes one format and counts how often it was asked to.
class CProvider final : public IClipboardDataProvider
{
public:
    CProvider(std::string type, std::function<bool(System::IClipboard&)> write)
        : m_type(std::move(type)), m_write(std::move(write))
    {
    }
    // The iterator is not kept here, so whoever asks for it has to delete it.
    TypesIterator* CreateTypesIterator() override { return new CTypes({m_type}); }
    bool SaveDataForType(System::IClipboard& clipboard, const char* type) override
    {
        // Counted before the type is compared, so a request for a foreign type shows up in the
        // count as well.
        ++saves;
        return m_type == type && m_write(clipboard);
    }
    int saves = 0;

private:
    std::string m_type;
    std::function<bool(System::IClipboard&)> m_write;
};

// Keeps the bytes of the format it receives.
class CReceiver final : public IClipboardDataReceiver
{
public:
    explicit CReceiver(std::string type) : m_type(std::move(type)) {}
    TypesIterator* CreateTypesIterator() override { return new CTypes({m_type}); }
    bool CanLoadData(System::IClipboard& clipboard) override { return clipboard.IsFormatAvailable(m_type.c_str()); }
    bool LoadData(System::IClipboard& clipboard) override
    {
        // The buffer belongs to this function and is freed on return, which is why its bytes are
        // copied out below.
        std::unique_ptr<Core::IConstBuffer> data(clipboard.GetData(m_type.c_str()));
        if (!data)
            return false;
        const auto* bytes = static_cast<const char*>(data->GetBuffer());
        // Built from a pointer range and not as a C string, so zero bytes inside the data and at
        // its end are kept.
        loaded.emplace_back(bytes, bytes + data->GetSize());
        // loaded grows with each successful load, while formats holds just the list seen at the
        // latest one. The list is taken after the read, so a format that the read brought into the
        // data object is already in it.
        formats.clear();
        std::unique_ptr<TypesIterator> names(clipboard.CreateFormatsIterator());
        for (names->First(); !names->IsDone(); names->Next())
            formats.emplace_back(names->GetValue());
        return true;
    }
    std::vector<std::string> loaded;
    std::vector<std::string> formats;

private:
    std::string m_type;
};

class CRecordingSource final : public CDragDropSourceBase
{
public:
    int BeginDrag(const C2DPoint& down, const IMouseEvent& event) override
    {
        // Noted before the refusal is decided, so refused attempts are counted too. Returning 0
        // tells the helper that no drag operation came about.
        beginAt.push_back(down);
        return refuse ? 0 : CDragDropSourceBase::BeginDrag(down, event);
    }
    void EndDrag(int operation) override
    {
        ended.push_back(operation);
        CDragDropSourceBase::EndDrag(operation);
    }
    bool refuse = false;
    std::vector<C2DPoint> beginAt;
    std::vector<int> ended;
};

class CCounter final : public Core::ICommand
{
public:
    void Execute() override { ++runs; }
    int runs = 0;
};

// Runs a callback from inside an event, which lets a test look at or change things in the middle
// of a drag, before the gesture has returned.
class CRun final : public Core::ICommand
{
public:
    explicit CRun(std::function<void()> run) : m_run(std::move(run)) {}
    void Execute() override { m_run(); }

private:
    std::function<void()> m_run;
};

// Gives the bytes a receiver should hold for a text, the two-byte terminator included: "Wah
// pédale" has ten UTF-16 units, so the result is (10 + 1) * 2 = 22 bytes.
std::string Utf16Text(const char* utf8)
{
    std::u16string text = System::ToUTF16String(utf8);
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}

// Two popups of 200 by 200 pixels, the source's at x 0 to 200 and the target's at x 300 to 500.
// The points in the gestures rely on this layout and on the gap between the two.
class OleDragDropTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXA description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = CALLBACK_Widget;
        description.lpszClassName = "OleDragDropTestWidget";
        RegisterClassExA(&description);
        Testing::UseManualClock(true);
    }

    void SetUp() override
    {
        m_from = Widget(0, 0);
        m_to = Widget(300, 0);
        m_source.AddDataProvider(m_text);
        m_source.AddDataProvider(m_file);
        m_source.AddDataProvider(m_private);
        m_source.AddMoveCommand(&m_moved);
        m_from->helper.AppendSource(&m_source);
        // Each receiver takes copies as well as moves, so the keys held at the drop decide which
        // one happens: a move with none, a copy with Control.
        m_target.AddDataReceiver(m_textIn, kDragDropCopy | kDragDropMove);
        m_target.AddDataReceiver(m_fileIn, kDragDropCopy | kDragDropMove);
        m_target.AddDataReceiver(m_privateIn, kDragDropCopy | kDragDropMove);
        m_to->helper.AddDropTarget(&m_target);
    }

    void TearDown() override
    {
        for (auto* widget : {m_from.get(), m_to.get()}) {
            // A test may have destroyed a widget itself and left its pointer null.
            if (!widget)
                continue;
            // The helper lets go of the window while the handle is still valid; after
            // DestroyWindow there would be nothing left to unregister from.
            widget->helper.SetWindow(nullptr);
            DestroyWindow(widget->window);
        }
        // A Control key still held would turn the next test's moves into copies.
        Testing::InjectKey(kControlLeft, false);
        Pump();
    }

    std::unique_ptr<CWidgetWindow> Widget(int x, int y)
    {
        auto widget = std::make_unique<CWidgetWindow>();
        widget->window = CreateWindowExA(0, "OleDragDropTestWidget", nullptr, WS_POPUP | WS_VISIBLE, x, y, 200, 200,
                                         nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(widget->window, GWLP_USERDATA, LONG_PTR(&widget->helper));
        widget->helper.SetWindow(widget->window);
        return widget;
    }

    // Presses at the first point, moves along the others, then runs what follows (keys, the
    // release) and dispatches everything.
    static void Gesture(const std::vector<POINT>& path, const std::function<void()>& then)
    {
        // The pointer has to stand at the press point before the button goes down, so the path
        // needs at least one point.
        Testing::InjectPointerMove(path[0].x, path[0].y);
        Testing::InjectButton(0, true);
        for (size_t i = 1; i < path.size(); ++i)
            Testing::InjectPointerMove(path[i].x, path[i].y);
        // Runs before Pump(), so the keys and the release are already waiting when the first move
        // is handled. A drag loop started by that move then finds its own end in the queue.
        then();
        Pump();
    }

    static void Release() { Testing::InjectButton(0, false); }

    std::unique_ptr<CWidgetWindow> m_from, m_to;
    CProvider m_text{kUnicodeTextFormatName, [](System::IClipboard& c) { return SetTextInDataObject(c, "Wah pédale"); }};
    CProvider m_file{kHDropFormatName, [](System::IClipboard& c) { return SetFilePathInDataObject(c, "/tmp/take 1.wav"); }};
    // The length 10 is the nine characters of the text and its terminating zero.
    CProvider m_private{kPrivateFormat, [](System::IClipboard& c) { return c.SetData("<Preset/>", 10, kPrivateFormat); }};
    CRecordingSource m_source;
    CCounter m_moved;
    CReceiver m_textIn{kUnicodeTextFormatName}, m_fileIn{kHDropFormatName}, m_privateIn{kPrivateFormat};
    CDragDropTargetBase m_target;
};

} // namespace

// Follows one drag from start to end. The move to (60, 50) starts it while still over the source's
// window, the next one enters the target, and with no key held the drop is a move.
TEST_F(OleDragDropTest, TextFilesAndAPrivateFormatMoveBetweenTwoWindows)
{
    CCounter hovering, dropped;
    m_target.GetHoveringChangedEvent().AddListener(&hovering);
    m_target.GetDroppedEvent().AddListener(&dropped);

    Gesture({{50, 50}, {60, 50}, {350, 60}, {360, 70}}, Release);

    ASSERT_EQ(m_source.ended, std::vector<int>{kDragDropMove});
    EXPECT_EQ(m_source.beginAt, std::vector<C2DPoint>{C2DPoint(50, 50)});
    EXPECT_EQ(m_moved.runs, 1);
    EXPECT_FALSE(m_source.IsDragging());
    ASSERT_EQ(m_textIn.loaded.size(), 1u);
    EXPECT_EQ(m_textIn.loaded[0], Utf16Text("Wah pédale"));
    char* path = nullptr;
    {
        System::CClipboard copy;
        // The reader of file paths takes a clipboard, so the received bytes are put into one of
        // their own first. at(0) throws if nothing was loaded, where [0] would read beyond an
        // empty vector.
        copy.SetData(m_fileIn.loaded.at(0).data(), int(m_fileIn.loaded[0].size()), kHDropFormatName);
        ASSERT_TRUE(GetFilePathFromDataObject(copy, path));
    }
    EXPECT_STREQ(path, "/tmp/take 1.wav");
    // The path was allocated for the caller and outlives the clipboard it was read from.
    delete[] path;
    EXPECT_EQ(m_privateIn.loaded, std::vector<std::string>{std::string("<Preset/>", 10)});
    // Each format was written once, on its first request, then served from the data object.
    EXPECT_EQ(m_text.saves, 1);
    EXPECT_EQ(m_file.saves, 1);
    EXPECT_EQ(m_private.saves, 1);
    EXPECT_EQ(hovering.runs, 2); // on, then off after the drop
    EXPECT_EQ(dropped.runs, 1);
    EXPECT_FALSE(m_target.IsHovering());
    EXPECT_EQ(m_target.GetOperation(), 0);
    // The formats seen after the text was read: what the data object holds, then the source's types.
    EXPECT_EQ(m_textIn.formats, (std::vector<std::string>{kUnicodeTextFormatName, kHDropFormatName,
                                                          kUnicodeTextFormatName, kPrivateFormat}));
    // Both listeners are locals while the target belongs to the fixture, so they must be taken off
    // before they go out of scope.
    m_target.GetHoveringChangedEvent().Disconnect(&hovering);
    m_target.GetDroppedEvent().Disconnect(&dropped);
}

TEST_F(OleDragDropTest, ControlCopiesEscapeCancelsAndOutsideTargetsNothingDrops)
{
    struct Case
    {
        const char* name;
        std::vector<POINT> path;
        std::function<void()> then;
        int ended;
        bool loaded;
    };
    // "nowhere" crosses the target and ends at (250, 250), outside both windows, so the target
    // must also learn that the drag left it. "own window" ends inside the first window, which has
    // a source but no drop target.
    const Case cases[] = {
        {"control", {{50, 50}, {350, 50}}, [] { Testing::InjectKey(kControlLeft, true); Release(); }, kDragDropCopy,
         true},
        {"escape", {{50, 50}, {350, 50}}, [] { Testing::InjectKey(kEscape, true); Testing::InjectKey(kEscape, false); Release(); },
         kDragDropNone, false},
        {"nowhere", {{50, 50}, {350, 50}, {250, 250}}, Release, kDragDropNone, false},
        {"own window", {{50, 50}, {120, 120}}, Release, kDragDropNone, false},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so what the previous one recorded is cleared first.
        m_source.ended.clear();
        m_textIn.loaded.clear();
        m_moved.runs = 0;
        Gesture(c.path, c.then);
        // Control is let go only after the drop has been handled, since the key must still be down
        // when the operation is chosen.
        Testing::InjectKey(kControlLeft, false);
        Pump();
        EXPECT_EQ(m_source.ended, std::vector<int>{c.ended}) << c.name;
        EXPECT_EQ(m_textIn.loaded.size(), c.loaded ? 1u : 0u) << c.name;
        // The copy leaves this at 0 too: the command belongs to moves alone, as it is there to
        // remove the original.
        EXPECT_EQ(m_moved.runs, 0) << c.name;
        EXPECT_FALSE(m_target.IsHovering()) << c.name;
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
    }
}

TEST_F(OleDragDropTest, SmallMovesAndRefusingSourcesStartNoDrag)
{
    // The pointer strays at most two pixels from the press, which is not enough to start a drag.
    Gesture({{50, 50}, {51, 51}, {52, 50}}, Release);
    EXPECT_TRUE(m_source.beginAt.empty()); // within half the drag rectangle

    m_source.refuse = true;
    // One pixel away the source is not asked; at 3 and at 300 pixels it is, which makes the two
    // entries expected below.
    Gesture({{50, 50}, {51, 50}, {53, 50}, {350, 50}}, Release);
    // Asked again on each move beyond the rectangle, always with the press position.
    EXPECT_EQ(m_source.beginAt, std::vector<C2DPoint>(2, C2DPoint(50, 50)));
    EXPECT_TRUE(m_source.ended.empty());
    EXPECT_EQ(m_text.saves, 0);
    EXPECT_TRUE(m_textIn.loaded.empty());
}

TEST_F(OleDragDropTest, TheLastTargetRevokesTheRegistrationAndANewOneRegistersAgain)
{
    EXPECT_TRUE(m_to->helper.IsDropTargetRegistered());
    // A null target is refused by its argument, whether or not the window has a registration, and
    // the existing one stays in place.
    EXPECT_EQ(RegisterDragDrop(m_to->window, nullptr), E_INVALIDARG);
    EXPECT_FALSE(m_to->helper.RemoveDropTarget(nullptr));
    EXPECT_TRUE(m_to->helper.RemoveDropTarget(&m_target));
    EXPECT_FALSE(m_to->helper.IsDropTargetRegistered());
    // Asks the system itself, so the helper's own flag is not the only evidence that the
    // registration is gone.
    EXPECT_EQ(RevokeDragDrop(m_to->window), DRAGDROP_E_NOTREGISTERED);
    // The source can still drag; with nothing registered under the pointer the drag ends without
    // an operation.
    Gesture({{50, 50}, {350, 50}}, Release);
    EXPECT_EQ(m_source.ended, std::vector<int>{kDragDropNone});

    m_to->helper.AddDropTarget(&m_target);
    EXPECT_TRUE(m_to->helper.IsDropTargetRegistered());
    m_source.ended.clear();
    Gesture({{50, 50}, {350, 50}}, Release);
    EXPECT_EQ(m_source.ended, std::vector<int>{kDragDropMove});
}

TEST(OleDataObjectTest, TargetsAnsweringSeveralOperationsAreReportedAsNone)
{
    // A source has to act on one operation, so an effect with two bits set cannot be translated
    // and becomes none.
    EXPECT_EQ(EffectToOperation(DROPEFFECT_COPY | DROPEFFECT_MOVE), kDragDropNone);
    EXPECT_EQ(EffectToOperation(DROPEFFECT_LINK), kDragDropLink);
    // 8 is none of the copy, move and link bits (1, 2 and 4).
    EXPECT_EQ(EffectToOperation(8), kDragDropNone);
}

TEST(OleDataObjectTest, ContainerMatchesFormatAspectAndIndexAndOwnsItsMedia)
{
    CGenericDataObjectContainer container;
    FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(container.QueryGetData(&text), DV_E_TYMED); // empty
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(medium.hGlobal), "abc", 4);
    GlobalUnlock(medium.hGlobal);
    ASSERT_EQ(container.SetData(&text, &medium, FALSE), S_OK); // a copy: ours is still ours
    // Freeing our block before reading back shows that the container made its own copy; had it
    // kept the handle, GetData below would hand out freed memory.
    GlobalFree(medium.hGlobal);

    STGMEDIUM out{};
    ASSERT_EQ(container.GetData(&text, &out), S_OK);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(out.hGlobal)), "abc");
    GlobalUnlock(out.hGlobal);
    // The medium that GetData filled in belongs to the caller.
    ReleaseStgMedium(&out);

    FORMATETC other = text;
    // One field is changed at a time and the rest is reset from text, so each error code can be
    // tied to its field. For a wrong format the two calls answer with different codes.
    other.cfFormat = CF_HDROP;
    EXPECT_EQ(container.QueryGetData(&other), DV_E_CLIPFORMAT);
    EXPECT_EQ(container.GetData(&other, &out), DV_E_FORMATETC);
    other = text;
    other.tymed = TYMED_ISTREAM;
    EXPECT_EQ(container.QueryGetData(&other), DV_E_TYMED);
    EXPECT_EQ(container.GetData(&other, &out), DV_E_TYMED);
    other = text;
    other.dwAspect = 4;
    EXPECT_EQ(container.QueryGetData(&other), DV_E_DVASPECT);
    EXPECT_EQ(container.GetData(nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(container.GetData(&text, nullptr), E_POINTER);
}

// The image follows the pointer, which keeps the point it grabbed; an image larger than the screen
// (a skin's widget 16384 pixels a side) is made of the screen's size around that point.
TEST_F(OleDragDropTest, TheSourcesGraphicsFollowThePointerWhileTheDragRuns)
{
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    for (const Core::C2DSize size : {Core::C2DSize(40, 30), Core::C2DSize(16384, 16384)}) {
        SCOPED_TRACE(size.width);
        Graphics::CColorDrawer image(Core::CColor(255, 0, 0), false);
        image.SetSize(size);
        m_source.SetDragImage(&image);
        HWND shown = nullptr;
        RECT where{};
        uint32_t pixel = 0;
        // Measures while the drag runs, because the image window is gone by the time Gesture()
        // returns. The event also fires when hovering ends, and that call is skipped so that it
        // does not overwrite the values.
        CRun check([&] {
            if (!m_target.IsHovering())
                return;
            shown = Testing::GetDragImageWindow();
            GetWindowRect(shown, &where);
            // Paints at once; a pending paint message would not be handled before the pixel is
            // read on the next line.
            UpdateWindow(shown);
            pixel = Testing::GetBackingPixel(shown, 5, 5);
        });
        m_target.GetHoveringChangedEvent().AddListener(&check);

        m_textIn.loaded.clear();
        Gesture({{50, 50}, {60, 50}, {350, 60}}, Release);

        ASSERT_NE(shown, nullptr);
        // Grabbed at the first move beyond the drag rectangle: the image keeps that point under the pointer.
        EXPECT_EQ(where.left, 350 - 60);
        // The grab at (60, 50) is measured from the corner of the first window, which lies at the
        // screen's origin. With the pointer at (350, 60) the image's corner therefore stands at
        // (290, 10), for both sizes.
        EXPECT_EQ(where.top, 60 - 50);
        EXPECT_EQ(where.right - where.left, std::min(size.width, screenWidth));
        EXPECT_EQ(where.bottom - where.top, std::min(size.height, screenHeight));
        // The mask drops the alpha byte and leaves red, green and blue.
        EXPECT_EQ(pixel & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(m_textIn.loaded.size(), 1u); // the image window let the drop through
        EXPECT_FALSE(IsWindow(shown));
        EXPECT_EQ(Testing::GetDragImageWindow(), nullptr);
        m_target.GetHoveringChangedEvent().Disconnect(&check);
        // The drawer lives for one pass of the loop, so the source must give up its pointer before
        // the pass ends.
        m_source.SetDragImage(nullptr);
    }
}

TEST_F(OleDragDropTest, AWidgetDestroyedUnderTheDragEndsItsPartWithoutTouchingIt)
{
    CRun destroy([&] {
        // Leaving the target below can raise this same event again; hovering is off by then, so
        // the nested call returns here. Once m_to is null, later events do nothing either.
        if (!m_target.IsHovering() || !m_to)
            return;
        m_target.OnDragLeave(); // what the widget's own teardown would do to its targets
        DestroyWindow(m_to->window);
        m_to.reset(); // the helper goes while the drag still holds its drop target
    });
    m_target.GetHoveringChangedEvent().AddListener(&destroy);
    // The last move and the release come after the window has gone, so the drag has to finish with
    // no target under the pointer.
    Gesture({{50, 50}, {350, 50}, {360, 60}}, Release);
    m_target.GetHoveringChangedEvent().Disconnect(&destroy);
    EXPECT_EQ(m_to, nullptr);
    EXPECT_EQ(m_source.ended, std::vector<int>{kDragDropNone});
    EXPECT_TRUE(m_textIn.loaded.empty());
}
