/*
 * Checks how cursor clones share one handle, how accelerator identifiers reach their commands, and
 * how a keyboard target learns which keys a native control wants. The ownership test watches the
 * number of loaded file cursors while clones are dropped one after the other. For the keyboard,
 * Wants puts a fake window procedure behind the target, sends it one key event and returns the
 * answer the target forms from the fake's dialog code.
 */
#include "gui/cursors.h"

#include <gtest/gtest.h>

#include <memory>

#include "gui/native_events.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;

TEST(CursorsTest, ClonesShareTheHandleAndKindsMapToSystemCursors)
{
    CCursor empty;
    // Clone gives the caller a new object to delete, even when there is no handle to share.
    std::unique_ptr<ICursor> emptyClone(empty.Clone());
    EXPECT_EQ(emptyClone->GetHandle(), nullptr);

    HCURSOR hand = GetSystemCursor(1);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand, LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_HAND)));
    EXPECT_EQ(GetSystemCursor(12), LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_IBEAM)));
    EXPECT_EQ(GetSystemCursor(14), nullptr);
    EXPECT_EQ(GetSystemCursor(-1), nullptr);
    // The I-beam exists as a system cursor only; the embedded loader returns null for it and does
    // not fall back.
    EXPECT_EQ(LoadEmbeddedCursor(12), nullptr);
    EXPECT_NE(GetSystemCursor(13), nullptr); // the open hand, made once from the kept file
    EXPECT_EQ(GetSystemCursor(13), GetSystemCursor(13));
    EXPECT_EQ(LoadCursorFromFile(nullptr), nullptr);
    EXPECT_EQ(LoadCursorFromFile("/nonexistent/hand.cur"), nullptr);

    std::unique_ptr<CCursor> cursor(CreateStandardCursor(1));
    ASSERT_TRUE(cursor);
    std::unique_ptr<ICursor> clone(cursor->Clone());
    EXPECT_NE(clone.get(), cursor.get());
    EXPECT_EQ(clone->GetHandle(), hand);
    cursor.reset(); // the clone keeps the shared record alive
    EXPECT_EQ(clone->GetHandle(), hand);
    EXPECT_EQ(CreateStandardCursor(99), nullptr);
}

// A cursor loaded from a file for its CCursor alone goes with the last clone (each load of a
// skin's cursors stayed in memory for good); a system cursor, the kept open hand among them, stays.
TEST(CursorsTest, AnOwnedFileCursorGoesWithItsLastClone)
{
    // A file cursor kept by another test may already be counted, so the checks compare with this
    // starting number.
    const size_t before = Win32::Testing::CountFileCursors();
    HCURSOR handle = LoadEmbeddedCursor(13);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Win32::Testing::CountFileCursors(), before + 1);
    // The true makes the cursor own its handle: the count drops only when the clone, its last
    // user, is gone.
    auto cursor = std::make_unique<CCursor>(handle, true);
    std::unique_ptr<ICursor> clone(cursor->Clone());
    cursor.reset();
    EXPECT_EQ(Win32::Testing::CountFileCursors(), before + 1);
    clone.reset();
    EXPECT_EQ(Win32::Testing::CountFileCursors(), before);

    std::unique_ptr<CCursor> hand(CreateStandardCursor(13));
    ASSERT_NE(hand, nullptr);
    // Counted after the hand exists, because asking for it may be what loads its file.
    const size_t withHand = Win32::Testing::CountFileCursors();
    hand.reset();
    EXPECT_EQ(Win32::Testing::CountFileCursors(), withHand);
    EXPECT_NE(GetSystemCursor(13), nullptr);
}

TEST(CursorsTest, AcceleratorsRouteIdentifiersToTheirCommands)
{
    CAcceleratorTable table;
    int saves = 0, opens = 0;
    auto save = Core::MakeCommand([&] { ++saves; });
    auto open = Core::MakeCommand([&] { ++opens; });
    // Identifiers count up from 16200 in the order of adding.
    EXPECT_EQ(table.AddAccelerator('S', save.get()), 16200);
    EXPECT_EQ(table.AddAccelerator('o', open.get()), 16201);
    ASSERT_EQ(table.GetEntries().size(), 2u);
    // A capital letter asks for Shift as well. A small one does not, but is stored as a capital,
    // since virtual key codes of letters are the capitals.
    EXPECT_EQ(table.GetEntries()[0].flags, FVIRTKEY | FCONTROL | FSHIFT);
    EXPECT_EQ(table.GetEntries()[0].key, 'S');
    EXPECT_EQ(table.GetEntries()[1].flags, FVIRTKEY | FCONTROL);
    EXPECT_EQ(table.GetEntries()[1].key, 'O');
    // Other characters take the key that types them.
    table.AddAccelerator('-', nullptr);
    EXPECT_EQ(table.GetEntries()[2].key, Win32::VK_OEM_MINUS);

    EXPECT_FALSE(table.HandleAcceleratorCommand(16199));
    EXPECT_FALSE(table.HandleAcceleratorCommand(16202)); // no command
    EXPECT_FALSE(table.HandleAcceleratorCommand(16203));
    EXPECT_TRUE(table.HandleAcceleratorCommand(16201));
    // Removal must not renumber the rest: 16201 reaches its command before and after it, which
    // makes two opens.
    table.RemoveAccelerator(16200);
    EXPECT_FALSE(table.HandleAcceleratorCommand(16200));
    EXPECT_TRUE(table.HandleAcceleratorCommand(16201)); // later identifiers stay valid
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(opens, 2);
    // A table that merely exists does not become the current one.
    EXPECT_EQ(GetAcceleratorTable(), nullptr);
}

namespace {

// A control that answers WM_GETDLGCODE with a fixed code and records what reaches it.
class CFakeControl final : public IWindowProc
{
public:
    explicit CFakeControl(LRESULT code) : m_code(code) {}
    void CallDefaultProcedure(INativeEvent& event) override
    {
        // Each message is recorded, but only the dialog code query is given a result.
        messages.push_back(event.GetMessage());
        if (event.GetMessage() == WM_GETDLGCODE)
            event.SetResult(m_code);
    }
    std::vector<uint32_t> messages;

private:
    LRESULT m_code;
};

bool Wants(LRESULT code, UINT message, WPARAM key)
{
    CFakeControl control(code);
    CNativeKeyboardTarget target(control);
    CWin32NativeEvent native(nullptr, message, key, 0);
    return target.WantsKey(CWin32KeyEvent(native));
}

} // namespace

TEST(CursorsTest, NativeKeyboardTargetAsksTheControlsDialogCode)
{
    // The DLGC_ bits a control may return for WM_GETDLGCODE; a case can combine them.
    constexpr LRESULT kArrows = 0x1, kTab = 0x2, kAll = 0x4, kSetSel = 0x8, kDefPush = 0x10, kChars = 0x80;
    struct Case
    {
        LRESULT code;
        UINT message;
        WPARAM key;
        bool wanted;
    };
    // An edit-like code (kSetSel) wants Left and Backspace but leaves Return and Tab to the
    // dialog, until kTab is added. Characters need kChars, which in turn does not claim a function
    // key.
    const Case cases[] = {
        {kSetSel, WM_KEYDOWN, VK_RETURN, false}, {kSetSel, WM_KEYDOWN, VK_LEFT, true},
        {kSetSel, WM_KEYDOWN, VK_BACK, true},    {kSetSel, WM_KEYDOWN, VK_TAB, false},
        {kSetSel | kTab, WM_KEYDOWN, VK_TAB, true}, {kAll, WM_KEYDOWN, VK_ESCAPE, true},
        {kArrows, WM_KEYDOWN, VK_UP, true},      {kArrows, WM_KEYDOWN, VK_TAB, false},
        {kDefPush, WM_KEYDOWN, VK_RETURN, true}, {kDefPush, WM_KEYDOWN, VK_SPACE, true},
        {kChars, WM_CHAR, 'a', true},            {0, WM_CHAR, 'a', false},
        {kChars, WM_KEYDOWN, VK_F1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wants(c.code, c.message, c.key), c.wanted) << c.code << " " << c.key;

    CFakeControl control(0);
    CNativeKeyboardTarget target(control);
    CWin32NativeEvent down(nullptr, WM_KEYDOWN, VK_LEFT, 0);
    target.OnKeyDown(CWin32KeyEvent(down));
    target.OnFocusLost(down);
    // Both calls pass the native event on as it is, so the key message appears twice, and no
    // dialog code query is made in between.
    EXPECT_EQ(control.messages, (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYDOWN}));
}
