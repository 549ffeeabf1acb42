/*
 * Checks which colours the dialog reports to its callback while it is open and when it closes.
 * Some tests script the picks and the final answer, others queue key presses for the drawn dialog.
 * Either way the input is prepared before Show, which returns only after the dialog has ended, and
 * the callback collects or counts the reports in between.
 */
#include "gui/dialogs/color_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "win32/color_dialog.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI::Dialogs;
using Colors = std::vector<CRGBColor>;

namespace {

// A COLORREF keeps red in its lowest byte, so kBlue is 0xFF0000, while CRGBColor lists red first.
constexpr Win32::COLORREF kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;
constexpr uint32_t kRight = 0xFF53, kEscape = 0xFF1B;

void Press(uint32_t symbol)
{
    Win32::Testing::InjectKey(symbol, true);
    Win32::Testing::InjectKey(symbol, false);
}

struct CRecorder final : IColorDialogCallback
{
    void OnColor(const CRGBColor& color) override { heard.push_back(color); }
    Colors heard;
};

// Opens a second dialog from inside the first one's callback.
struct CReenter final : IColorDialogCallback
{
    void OnColor(const CRGBColor&) override
    {
        // Tries only once, however many colours the outer dialog reports.
        if (nested.heard.empty() && !tried) {
            tried = true;
            CColorDialog inner;
            innerShown = inner.Show(static_cast<GUI::IWindow*>(nullptr), &nested);
        }
    }
    CRecorder nested;
    bool tried = false;
    // Starts as true so that only a refused Show can turn it false.
    bool innerShown = true;
};

} // namespace

TEST(ColorDialog, ReportsEachChangeOnceThenTheAnswer)
{
    // In "confirmed" the second green pick repeats the first and is not reported; the second green
    // heard is the answer. In "cancelled" the last entry is the initial red being restored.
    // Picking the colour the dialog started with reports nothing, and without an initial colour
    // that start is black and there is nothing to restore.
    struct SCase
    {
        const char* name;
        bool initial;
        std::vector<Win32::COLORREF> picks;
        bool ok;
        Colors heard;
    } cases[] = {
        {"confirmed", true, {kGreen, kGreen}, true, {{0, 255, 0}, {0, 255, 0}}},
        {"cancelled", true, {kGreen, kBlue}, false, {{0, 255, 0}, {0, 0, 255}, {255, 0, 0}}},
        {"back to the start", true, {kRed}, false, {{255, 0, 0}}},
        {"no initial colour, black", false, {0}, false, {}},
        {"no initial colour, confirmed", false, {kBlue}, true, {{0, 0, 255}, {0, 0, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CColorDialog dialog;
        const CRGBColor red{255, 0, 0};
        dialog.SetInitialColor(c.initial ? &red : nullptr);
        CRecorder recorder;
        Win32::Testing::ScriptColorDialog(c.picks, c.ok);
        EXPECT_EQ(dialog.Show(static_cast<GUI::IWindow*>(nullptr), &recorder), c.ok);
        EXPECT_EQ(recorder.heard, c.heard);
    }
}

TEST(ColorDialog, ASecondDialogFromACallbackIsRefused)
{
    CColorDialog dialog;
    CReenter reenter;
    Win32::Testing::ScriptColorDialog({kGreen}, true);
    // The refused inner dialog must not disturb the outer one, which still ends with its scripted
    // answer.
    EXPECT_TRUE(dialog.Show(static_cast<GUI::IWindow*>(nullptr), &reenter));
    EXPECT_TRUE(reenter.tried);
    EXPECT_FALSE(reenter.innerShown);
    EXPECT_TRUE(reenter.nested.heard.empty());
}

// The drawn dialog, driven by keys typed before it opens: an arrow picks the next basic colour,
// Escape cancels and the initial colour is reported again.
TEST(ColorDialog, TheDrawnDialogReportsAPickAndRestoresOnCancel)
{
    CColorDialog dialog;
    const CRGBColor red{255, 0, 0};
    dialog.SetInitialColor(&red);
    CRecorder recorder;
    Press(kRight);
    Press(kEscape);
    EXPECT_FALSE(dialog.Show(static_cast<GUI::IWindow*>(nullptr), &recorder));
    ASSERT_EQ(recorder.heard.size(), 2u);
    // Only a difference is checked, as the neighbouring colour depends on how the grid is laid
    // out.
    EXPECT_NE(recorder.heard[0], red);
    EXPECT_EQ(recorder.heard[1], red);
}

// A callback whose owner goes away ends the dialog: nothing more is reported to it.
TEST(ColorDialog, EndingTheOpenDialogReportsNothingMore)
{
    struct CEnder final : IColorDialogCallback
    {
        void OnColor(const CRGBColor&) override
        {
            ++reports;
            CColorDialog::EndOpenDialog();
        }
        int reports = 0;
    } ender;
    CColorDialog dialog;
    const CRGBColor red{255, 0, 0};
    dialog.SetInitialColor(&red);
    // No Escape follows: the callback alone ends the dialog. A normal cancel would report red
    // again and make two reports.
    Press(kRight);
    EXPECT_FALSE(dialog.Show(static_cast<GUI::IWindow*>(nullptr), &ender));
    EXPECT_EQ(ender.reports, 1);
    CColorDialog::EndOpenDialog(); // none open: nothing happens
}
