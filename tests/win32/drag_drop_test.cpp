/*
 * Drives drag and drop from both ends: drags injected as if another program had started them, and
 * the DoDragDrop loop fed with queued pointer, button and key input. The fixture sets up two
 * top-level windows with a gap between them and a child inside the second. Logging targets
 * registered on these windows write to the fixture's one log, so the order of calls across
 * different targets can be compared. OLE has to be initialised on the thread before a target is
 * registered, and a final Release that returns 0 shows that nobody kept a reference.
 */
#include "win32/drag_drop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "win32/window_driver.h"

using namespace Orlo::Win32;

namespace {

constexpr uint32_t kEscape = 0xFF1B;

// Logs every call as "<name>:<call>" and answers with a fixed effect.
class CLoggingTarget final : public TComObject<IDropTarget, IID_IDropTarget>
{
public:
    // The log is kept by reference and shared between targets, so it has to outlive them.
    CLoggingTarget(std::string name, std::vector<std::string>& log, DWORD answer)
        : m_name(std::move(name)), m_log(log), m_answer(answer)
    {
    }
    HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override { return Note("enter", effect); }
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override { return Note("over", effect); }
    HRESULT DragLeave() override { return Note("leave", nullptr); }
    HRESULT Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override { return Note("drop", effect); }
    DWORD answer;

private:
    // Gives the fixed answer without looking at what the source allows; cutting it down to the
    // allowed effects is left to the code under test. DragLeave has no effect to fill in and
    // passes null.
    HRESULT Note(const char* call, DWORD* effect)
    {
        m_log.push_back(m_name + ":" + call);
        if (effect)
            *effect = m_answer;
        return S_OK;
    }
    std::string m_name;
    std::vector<std::string>& m_log;
    DWORD m_answer;
};

// A data object with nothing in it: these drags are about targets and effects.
class CEmptyData final : public TComObject<IDataObject, IID_IDataObject>
{
public:
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

// The usual source: Escape cancels, releasing the left button drops.
class CSource final : public TComObject<IDropSource, IID_IDropSource>
{
public:
    // Escape is looked at first, so it cancels even while the button is held. S_OK keeps the drag
    // going as long as MK_LBUTTON is among the keys, whatever else is pressed.
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override
    {
        if (escape)
            return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override
    {
        feedback.push_back(effect);
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
    std::vector<DWORD> feedback;
};

// Global because the window procedure has no way to the fixture; the drag loop test resets it for
// each case.
int g_posted = 0;

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP)
        ++g_posted;
    return DefWindowProcW(window, message, wParam, lParam);
}

class DragDropTest : public ::testing::Test
{
protected:
    // Once for the suite: the class outlives a single test, and registering the same name again
    // would fail.
    static void SetUpTestSuite()
    {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = PlainProc;
        description.lpszClassName = u"DragDropTestPlain";
        RegisterClassExW(&description);
    }

    // On the screen the first window covers x 0 to 199 and the second 300 to 499, so x 200 to 299
    // belongs to neither. The child covers (350, 50) up to, but not including, (400, 100).
    void SetUp() override
    {
        OleInitialize(nullptr);
        m_a = Top(0, 0);
        m_b = Top(300, 0);
        m_child = CreateWindowExW(0, u"DragDropTestPlain", nullptr, WS_CHILD | WS_VISIBLE, 50, 50, 50, 50, m_b,
                                  nullptr, nullptr, nullptr);
    }

    // The child goes with its parent, the second window. The last pump empties the queue so that
    // the next test does not start with this one's messages.
    void TearDown() override
    {
        DestroyWindow(m_a);
        DestroyWindow(m_b);
        OleUninitialize();
        Pump();
    }

    static HWND Top(int x, int y)
    {
        return CreateWindowExW(0, u"DragDropTestPlain", nullptr, WS_POPUP | WS_VISIBLE, x, y, 200, 200, nullptr,
                               nullptr, nullptr, nullptr);
    }

    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }

    HWND m_a = nullptr, m_b = nullptr, m_child = nullptr;
    std::vector<std::string> m_log;
};

} // namespace

TEST_F(DragDropTest, RegistrationNeedsOleAWindowOfThisThreadAndHoldsOneReference)
{
    // Starts with one reference. The refused registrations below must not add any, or the count of
    // 3 further down would be higher.
    auto* target = new CLoggingTarget("a", m_log, DROPEFFECT_COPY);
    EXPECT_EQ(RegisterDragDrop(m_a, nullptr), E_INVALIDARG);
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x7777), target), DRAGDROP_E_INVALIDHWND);
    HRESULT otherThread = S_OK;
    // The thread initialises OLE for itself, so the refusal can only come from the window
    // belonging to another thread.
    std::thread([&] {
        OleInitialize(nullptr);
        otherThread = RegisterDragDrop(m_a, target);
        OleUninitialize();
    }).join();
    EXPECT_EQ(otherThread, DRAGDROP_E_INVALIDHWND);
    // Takes back the fixture's initialisation. The S_OK below shows the count had reached zero,
    // S_FALSE that the second call only nested; one OleUninitialize then leaves the one that
    // TearDown ends.
    OleUninitialize();
    EXPECT_EQ(RegisterDragDrop(m_a, target), E_OUTOFMEMORY); // OLE is not initialised here
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    OleUninitialize();

    EXPECT_EQ(RegisterDragDrop(m_a, target), S_OK);
    EXPECT_EQ(RegisterDragDrop(m_a, target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(target->AddRef(), 3u); // ours and the registration's
    target->Release();
    EXPECT_EQ(RevokeDragDrop(m_a), S_OK);
    EXPECT_EQ(RevokeDragDrop(m_a), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(DragDropTest, DragsEnterLeaveAndDropOnTheNearestRegisteredWindowWithAllowedEffectsOnly)
{
    // Both targets answer with three effects while the source allows only a move, so the result of
    // DROPEFFECT_MOVE shows that the answer was masked.
    auto* a = new CLoggingTarget("a", m_log, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
    auto* b = new CLoggingTarget("b", m_log, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
    auto* data = new CEmptyData;
    RegisterDragDrop(m_a, a);
    RegisterDragDrop(m_b, b);

    // Across a, out to nowhere, into b's child (b's target), dropped there.
    const POINT path[] = {{10, 10}, {20, 10}, {250, 10}, {360, 60}, {370, 70}};
    // Point by point: (10, 10) enters a, (20, 10) moves over it, (250, 10) is in the gap and
    // leaves it. (360, 60) is in the child, which has no target yet, so its parent's is entered;
    // (370, 70) moves over it and the drop follows there.
    EXPECT_EQ(Testing::InjectExternalDrop(data, DROPEFFECT_MOVE, path, std::size(path), true), DROPEFFECT_MOVE);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a:enter", "a:over", "a:leave", "b:enter", "b:over", "b:drop"}));

    // A target whose last answer was "none" is left, not dropped on.
    m_log.clear();
    auto* refusing = new CLoggingTarget("c", m_log, DROPEFFECT_NONE);
    RevokeDragDrop(m_b);
    // The same point (360, 60) now finds a target on the child itself.
    RegisterDragDrop(m_child, refusing);
    const POINT onChild[] = {{360, 60}};
    EXPECT_EQ(Testing::InjectExternalDrop(data, DROPEFFECT_COPY, onChild, 1, true), DROPEFFECT_NONE);
    EXPECT_EQ(m_log, (std::vector<std::string>{"c:enter", "c:leave"}));

    RevokeDragDrop(m_a);
    RevokeDragDrop(m_child);
    a->Release();
    b->Release();
    refusing->Release();
    EXPECT_EQ(data->Release(), 0u);
}

// DoDragDrop returns only when the drag has ended, so everything that should happen during it is
// queued beforehand.
TEST_F(DragDropTest, TheDragLoopKeepsDispatchingAndEndsOnEscapeQuitOrRelease)
{
    auto* b = new CLoggingTarget("b", m_log, DROPEFFECT_COPY);
    RegisterDragDrop(m_b, b);
    auto* data = new CEmptyData;
    auto* source = new CSource;
    struct Case
    {
        const char* name;
        std::function<void()> end;
        HRESULT result;
        DWORD effect;
        const char* last;
    };
    const Case cases[] = {
        {"escape", [] { Testing::InjectKey(kEscape, true); }, DRAGDROP_S_CANCEL, DROPEFFECT_NONE, "b:leave"},
        {"release", [] { Testing::InjectButton(0, false); }, DRAGDROP_S_DROP, DROPEFFECT_COPY, "b:drop"},
        {"quit", [] { PostQuitMessage(3); }, DRAGDROP_S_CANCEL, DROPEFFECT_NONE, "b:leave"},
    };
    for (const Case& c : cases) {
        m_log.clear();
        g_posted = 0;
        // The press is pumped before the drag starts so that the button counts as down; otherwise
        // the source would see no MK_LBUTTON and drop at once.
        Testing::InjectPointerMove(20, 20);
        Testing::InjectButton(0, true);
        Pump();
        PostMessageW(m_a, WM_APP, 0, 0); // served while the drag runs
        // Queued ahead of the ending, so b is entered before the drag is cancelled or dropped.
        Testing::InjectPointerMove(320, 20);
        c.end();
        // A value no case expects: it shows that the effect is written on a cancelled drag too.
        DWORD effect = 77;
        EXPECT_EQ(DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), c.result) << c.name;
        EXPECT_EQ(effect, c.effect) << c.name;
        EXPECT_EQ(g_posted, 1) << c.name;
        ASSERT_FALSE(m_log.empty()) << c.name;
        EXPECT_EQ(m_log.front(), "b:enter") << c.name;
        EXPECT_EQ(m_log.back(), c.last) << c.name;
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
        MSG quit{};
        const BOOL quits = std::string(c.name) == "quit"; // handed back to the outer loop
        // Only the quit case may find a WM_QUIT here. Peeking also removes it, so it cannot end
        // the next case's drag.
        EXPECT_EQ(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE), quits) << c.name;
        // Puts key and button up however the drag ended, so the next case starts from the same
        // input state.
        Testing::InjectKey(kEscape, false);
        Testing::InjectButton(0, false);
        Pump();
    }
    EXPECT_FALSE(source->feedback.empty());
    RevokeDragDrop(m_b);
    b->Release();
    source->Release();
    EXPECT_EQ(data->Release(), 0u);
}
