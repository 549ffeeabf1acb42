#include "gui/dialogs/color_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "win32/color_dialog.h"

using namespace Orlo;
using namespace Orlo::GUI::Dialogs;
using Colors = std::vector<CRGBColor>;

namespace {

constexpr Win32::COLORREF kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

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
        if (nested.heard.empty() && !tried) {
            tried = true;
            CColorDialog inner;
            innerShown = inner.Show(static_cast<GUI::IWindow*>(nullptr), &nested);
        }
    }
    CRecorder nested;
    bool tried = false;
    bool innerShown = true;
};

} // namespace

TEST(ColorDialog, ReportsEachChangeOnceThenTheAnswer)
{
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
    EXPECT_TRUE(dialog.Show(static_cast<GUI::IWindow*>(nullptr), &reenter));
    EXPECT_TRUE(reenter.tried);
    EXPECT_FALSE(reenter.innerShown);
    EXPECT_TRUE(reenter.nested.heard.empty());
}

TEST(ColorDialog, WithoutTheDrawnDialogShowFails)
{
    CColorDialog dialog;
    CRecorder recorder;
    EXPECT_FALSE(dialog.Show(static_cast<GUI::IWindow*>(nullptr), &recorder));
    EXPECT_EQ(Win32::CommDlgExtendedError(), Win32::CDERR_DIALOGFAILURE);
}
