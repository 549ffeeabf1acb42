/*
 * Runs the drop-down dialog with injected keys and clicks and checks the answer, the selection,
 * the layout and the look. A test fills the dialog, creates its window and then either calls Run,
 * which queues the input and enters the modal loop, or pumps messages and measures the window. The
 * fixture gives each test a fresh owner window. Time stands still unless a test advances it, so
 * the outcome does not depend on the speed of the machine.
 */
#include "gui/dialogs/drop_down_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "gui/widget_adapter.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Orlo::GUI::Dialogs::CDropDownDialog;

// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its exact name and C linkage, and ignores leaks whose stack
    // matches the pattern.
    return "leak:libfontconfig.so\n";
}

namespace {

// X key symbols, as InjectKey takes them.
constexpr uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kDown = 0xff54;

class DropDownDialog : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The class is registered once for the suite, because each test creates its own owner from
        // the same class name.
        WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = DefWindowProcW;
        top.lpszClassName = "DropDownDialogTestOwner";
        RegisterClassExA(&top);
        // With the manual clock the timer in Run cannot fire just because a machine is slow.
        Testing::UseManualClock(true);
    }
    static void TearDownTestSuite() { Testing::UseManualClock(false); }
    void SetUp() override
    {
        m_owner = CreateWindowExA(0, "DropDownDialogTestOwner", "owner", WS_POPUP | WS_VISIBLE, 100, 80, 600, 400,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_owner, nullptr);
    }
    void TearDown() override
    {
        // A test may already have lost its owner window, so it is destroyed only if it still
        // exists.
        if (IsWindow(m_owner))
            DestroyWindow(m_owner);
        // Handles what the destruction left in the queue, so that the next test does not receive
        // it.
        TestHelpers::Pump();
    }

    static void Fill(CDropDownDialog& dialog, std::initializer_list<const char*> entries)
    {
        // Called before Create, so the window opens with its texts and entries in place. Entries
        // are numbered from 0 in the order given.
        dialog.SetTitle("Gain Plug-In Shell - Select");
        dialog.SetPrompt("Please select the plug-in to insert:");
        for (const char* entry : entries)
            dialog.AddEntry(entry);
    }
    // Runs the dialog with the input that act injects once the loop runs; false when the loop
    // had to be ended from outside.
    static bool Run(CDropDownDialog& dialog, std::function<void()> act, int& selection)
    {
        bool ended = false;
        // A safety net: a dialog the input did not close ends once the input has been handled
        // (timers come after input).
        TestHelpers::CFunction stop([&] {
            ended = true;
            dialog.DestroyNativeWindow();
        });
        // The clock moves from 0 to 6000 only after the input was injected, so this timer is due
        // in each run but finds the dialog closed if the input worked.
        dialog.GetTimerProvider()->AddTimer(5000, &stop);
        // Queued before RunModal, which does not return until the dialog closes; input injected
        // after it would come too late.
        dialog.GetThreadInvoker()->InvokeAsync(new TestHelpers::CFunction([act] {
                                                   act();
                                                   Testing::AdvanceClock(6000);
                                               }),
                                               true);
        const bool accepted = dialog.RunModal(&selection);
        // The function object lives on this stack frame, so its timer must be gone before the
        // method returns.
        dialog.GetWindowTimers().RemoveTimerRecord(&stop, false);
        EXPECT_FALSE(ended) << "the input did not close the dialog";
        return accepted;
    }
    static void Key(uint32_t symbol)
    {
        Testing::InjectKey(symbol, true);
        Testing::InjectKey(symbol, false);
    }
    static void ClickOn(IWidget& widget)
    {
        RECT r{};
        // The pointer is moved in screen coordinates, which is what GetWindowRect gives. The
        // widget needs its final place by then, so clicks are made from inside the running loop.
        GetWindowRect(widget.GetNativeHandle(), &r);
        Testing::InjectPointerMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
    }
    static RECT ScreenRect(HWND window)
    {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }

    HWND m_owner = nullptr;
};

TEST_F(DropDownDialog, ButtonsAndKeysDecideTheAnswer)
{
    struct SCase
    {
        const char* name;
        std::function<void(CDropDownDialog&)> act;
        bool accepted;
        int selection;
    };
    // The list starts at entry 0 and each Down moves one further. Cancel still reports where the
    // list stood, here 2, while Escape reports -1, so a caller has to look at the return value
    // before using the selection.
    const SCase cases[] = {
        {"Enter without a change", [](CDropDownDialog&) { Key(kReturn); }, true, 0},
        {"Down, then Enter",
         [](CDropDownDialog&) {
             Key(kDown);
             Key(kReturn);
         },
         true, 1},
        {"click on Ok", [](CDropDownDialog& d) { ClickOn(d.GetOkButton()); }, true, 0},
        {"Down twice, then Cancel",
         [](CDropDownDialog& d) {
             Key(kDown);
             Key(kDown);
             ClickOn(d.GetCancelButton());
         },
         false, 2},
        {"Down, then Escape",
         [](CDropDownDialog&) {
             Key(kDown);
             Key(kEscape);
         },
         false, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDropDownDialog dialog;
        Fill(dialog, {"Gain", "Gain (mono)", "Gain (sidechain)"});
        ASSERT_TRUE(dialog.Create(m_owner));
        // No case expects 99, so a run that leaves the selection unwritten fails.
        int selection = 99;
        const bool accepted = Run(
            dialog, [&] { c.act(dialog); }, selection);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(selection, c.selection);
        // The modal loop must leave no window behind and must enable the owner again, or the owner
        // would no longer take input.
        EXPECT_FALSE(dialog.IsCreated());
        EXPECT_TRUE(IsWindowEnabled(m_owner));
    }
}

TEST_F(DropDownDialog, APickWithTheMouseInTheOpenListIsTheAnswer)
{
    CDropDownDialog dialog;
    Fill(dialog, {"Gain", "Gain (mono)", "Gain (sidechain)"});
    ASSERT_TRUE(dialog.Create(m_owner));
    int selection = -5;
    const bool accepted = Run(
        dialog,
        [&] {
            // The list opens below its field (its own loop takes the rest of the input), items
            // 18 pixels high: the third item.
            const RECT field = ScreenRect(dialog.GetList().GetNativeHandle());
            const int itemHeight = 18;
            ClickOn(dialog.GetList());
            // With 18 pixels an item, the third one spans 36 to 54 below the field, so the pointer
            // goes to its middle at 45.
            Testing::InjectPointerMove(field.left + 10, field.bottom + 2 * itemHeight + itemHeight / 2);
            Testing::InjectButton(0, true);
            Testing::InjectButton(0, false);
            // The click in the list picks an entry and closes only the list; Enter then answers
            // the dialog.
            Key(kReturn);
        },
        selection);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(selection, 2);
}

TEST_F(DropDownDialog, WithoutEntriesOkAnswersNoSelection)
{
    CDropDownDialog dialog;
    Fill(dialog, {});
    ASSERT_TRUE(dialog.Create(m_owner));
    EXPECT_EQ(dialog.GetList().GetCount(), 0);
    // Starts at 0, a valid index, to show that -1 is really written.
    int selection = 0;
    // Ok counts as accepted even when there is nothing to select, so true does not promise a
    // usable index.
    EXPECT_TRUE(Run(dialog, [&] { ClickOn(dialog.GetOkButton()); }, selection));
    EXPECT_EQ(selection, -1);
}

TEST_F(DropDownDialog, ARunAfterOkClosedByEscapeIsNotAccepted)
{
    CDropDownDialog dialog;
    Fill(dialog, {"A", "B"});
    ASSERT_TRUE(dialog.Create(m_owner));
    int selection = -1;
    EXPECT_TRUE(Run(dialog, [] { Key(kReturn); }, selection));
    // The window opens again with the same entries and the same commands.
    ASSERT_TRUE(dialog.Create(m_owner));
    // Creating the window again shows the stored entries once and does not add them a second time.
    EXPECT_EQ(dialog.GetList().GetCount(), 2);
    // The Ok of the first run must not be remembered: each run starts as not accepted.
    EXPECT_FALSE(Run(dialog, [] { Key(kEscape); }, selection));
    EXPECT_EQ(selection, -1);
    ASSERT_TRUE(dialog.Create(m_owner));
    // The reverse also holds: a run closed by Escape does not spoil the next Ok, and the list is
    // back at its first entry.
    EXPECT_TRUE(Run(dialog, [&] { ClickOn(dialog.GetOkButton()); }, selection));
    EXPECT_EQ(selection, 0);
}

TEST_F(DropDownDialog, ContentIsLaidOutAndTheDialogCentredOverItsOwner)
{
    CDropDownDialog dialog;
    Fill(dialog, {"A rather long plug-in name", "B"});
    // Created inside the caller's widget, whose window becomes the owner.
    CWidgetBase* editor = GetWidgetForWindow(m_owner);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(dialog.CreateIn(*static_cast<IWidget*>(editor)));
    // The caller's widget serves only to find the owner; the dialog is a window of its own and not
    // a child.
    EXPECT_EQ(GetWindow(dialog.GetNativeHandle(), GW_OWNER), m_owner);
    // Pending messages are handled first, so that the sizes read below are settled.
    TestHelpers::Pump();
    const Core::C2DSize client = dialog.GetContent()->GetSize();
    const auto at = [](IWidget& w) { return w.GetPosition(); };

    // Prompt on top inside the margins, the list over the inner width, the buttons at the right
    // edge, Ok left of Cancel and 10 apart, below the list with one extra spacing.
    IWidget& prompt = dialog.GetPromptHost();
    IWidget& list = dialog.GetList();
    IWidget& ok = dialog.GetOkButton();
    IWidget& cancel = dialog.GetCancelButton();
    EXPECT_EQ(at(prompt).y, 10);
    EXPECT_GT(prompt.GetSize().width, 100);
    EXPECT_EQ(at(list).x, 20);
    // A margin of 20 on each side: a client width of 300 would leave 260 for the list.
    EXPECT_EQ(list.GetSize().width, client.width - 40);
    EXPECT_EQ(at(list).y, at(prompt).y + prompt.GetSize().height + 5);
    // The gap is 10 here, against 5 between the prompt and the list.
    EXPECT_EQ(at(ok).y, at(list).y + list.GetSize().height + 10);
    EXPECT_EQ(at(cancel).y, at(ok).y);
    EXPECT_EQ(at(ok).x + ok.GetSize().width + 10, at(cancel).x);
    EXPECT_EQ(at(cancel).x + cancel.GetSize().width, client.width - 20);
    // The window is made as high as its content, with the same margin of 10 below the buttons as
    // above the prompt.
    EXPECT_EQ(client.height, at(ok).y + ok.GetSize().height + 10);
    // The list has the focus and Ok is the default button.
    EXPECT_EQ(GetFocus(), list.GetNativeHandle());
    EXPECT_TRUE(dialog.GetOkButton().IsDefault());

    const RECT owner = ScreenRect(m_owner), box = ScreenRect(dialog.GetNativeHandle());
    // Halving whole pixels can round either way, hence the tolerance of 1. The owner spans 100 to
    // 700, so its middle is at 400.
    EXPECT_NEAR((box.left + box.right) / 2, (owner.left + owner.right) / 2, 1);
    EXPECT_NEAR((box.top + box.bottom) / 2, (owner.top + owner.bottom) / 2, 1);
    // The dialog was never run, so no modal loop closes it and the test does so itself.
    dialog.DestroyNativeWindow();
}

TEST_F(DropDownDialog, WithoutAnOwnerItIsCentredOnTheScreen)
{
    CDropDownDialog dialog;
    Fill(dialog, {"A"});
    // Without an owner the screen takes its place as the area to centre in.
    ASSERT_TRUE(dialog.Create(nullptr));
    const RECT box = ScreenRect(dialog.GetNativeHandle());
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_NEAR((box.left + box.right) / 2, screenWidth / 2, 1);
    EXPECT_NEAR((box.top + box.bottom) / 2, screenHeight / 2, 1);
    dialog.DestroyNativeWindow();
}

TEST_F(DropDownDialog, LooksAsItsGoldenPicture)
{
    CDropDownDialog dialog;
    Fill(dialog, {"Gain", "Gain (mono)"});
    ASSERT_TRUE(dialog.Create(m_owner));
    TestHelpers::Pump();
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string golden = std::string(root) + "/gui/dialogs/drop_down_dialog.png";
    // When set, the picture is written anew just before the comparison, so such a run compares the
    // dialog with itself and proves nothing about changes.
    if (std::getenv("ORLO_WRITE_GOLDEN"))
        Testing::WriteScreenshot(dialog.GetNativeHandle(), golden);
    // The result is the row that differs, and -1 when none does.
    EXPECT_EQ(Testing::FindRowDifferingFromGolden(dialog.GetNativeHandle(), golden), -1);
    dialog.DestroyNativeWindow();
}

} // namespace
