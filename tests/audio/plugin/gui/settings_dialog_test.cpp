/*
 * Drives the plug-in's settings dialog with injected mouse and keyboard input and checks the
 * values, enabled states, tabs and pictures that result. The first fixture owns every value the
 * dialog edits, builds the dialog itself and pumps messages by hand between steps. The second goes
 * through the functions that open the dialog over a running plug-in instance. Those return once
 * the dialog has closed, so its answers come from a script run by the shown hook, which queues
 * input for the dialog's own loop. Both suites run on a manual clock.
 */
#include "audio/plugin/gui/settings_dialog.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_internals.h"
#include "core/work_clock.h"
#include "gui/light_widget.h"
#include "tests/audio/plugin/gui/editor_fixture.h"
#include "tests/audio/plugin/gui/event_counter.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/golden_pictures.h"
#include "win32/window.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::Plugin {
namespace {

using DataModel::Objects::CParamInfo;
using DataModel::Objects::IConstParamInfo;
using Pane = CMIDICCSettingsPane;

// Key symbols in the form InjectKey takes. Type casts printable characters straight to the same
// kind of value, so both must share one numbering.
constexpr uint32_t kTab = 0xFF09, kEnd = 0xFF57, kBackSpace = 0xFF08;

using GUI::TestHelpers::Pump;

// A left click in the middle of a control, queued for whatever loop runs next.
void QueueClick(GUI::CWidget* control)
{
    // A failed fatal assertion returns from this helper alone: the caller goes on, and Click still
    // pumps. The same holds for the assertions in Open and ExpectGolden.
    ASSERT_NE(control, nullptr);
    Win32::RECT r{};
    // The rectangle is in screen coordinates and is read now, not when the click is handled, so
    // the control must already be in place. A control from 100 to 140 across is clicked at x =
    // 120.
    Win32::GetWindowRect(control->GetNativeHandle(), &r);
    Win32::Testing::InjectPointerMove(int((r.left + r.right) / 2), int((r.top + r.bottom) / 2));
    Win32::Testing::InjectButton(0, true);
    Win32::Testing::InjectButton(0, false);
    // With the manual clock, time stands still between injected events. Without this step two
    // clicks in a row on one control would carry the same time and could be taken for a double
    // click.
    Win32::Testing::AdvanceClock(1000);
}

void Click(GUI::CWidget* control)
{
    QueueClick(control);
    Pump();
}

void Press(uint32_t symbol)
{
    Win32::Testing::InjectKey(symbol, true);
    Win32::Testing::InjectKey(symbol, false);
    Pump();
}

// Replaces an edit box's text by typing, then leaves it with Tab.
void Type(GUI::CWidget* box, const std::string& text)
{
    Click(box);
    Press(kEnd);
    // Eight presses clear a text of up to eight characters, starting from its end; pressing more
    // often than there are characters does no harm. A longer old text would keep its beginning.
    for (int i = 0; i < 8; ++i)
        Press(kBackSpace);
    for (const char c : text)
        Press(uint32_t(c));
    Press(kTab);
}

bool IsEnabled(GUI::CWidget* control)
{
    // A null control counts as disabled, so an expected false does not prove that the control
    // exists; an expected true does.
    return control && Win32::IsWindowEnabled(control->GetNativeHandle());
}

// Three parameters with their input and output settings, and the dialog's plain values.
class SettingsDialogFixture : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    // Hands the real clock back to the suites that run later in the same process.
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    SettingsDialogFixture()
    {
        m_gain.SetUnit("dB");
        m_inputs.GetVector().SetSize(3, true);
        m_outputs.GetVector().SetSize(3, true);
        // Each mapping spans its parameter's range, as the plug-in's default settings prepare it.
        const CParamInfo* infos[] = {&m_gain, &m_mode, &m_mix};
        using Settings = Containers::IVector<IMIDICCSetting>;
        // The two members have different types, so both are cast to their common interface to
        // share one list. They are already sized above, which GetAt relies on.
        for (Settings* settings : {static_cast<Settings*>(&m_inputs), static_cast<Settings*>(&m_outputs)})
            for (int i = 0; i < 3; ++i) {
                // Entry i of either list belongs to parameter i: entry 0 gets -24 to 24, entry 1
                // gets 0 to 3 and entry 2 gets 0 to 1.
                settings->GetAt(i)->SetMin(infos[i]->GetMin());
                settings->GetAt(i)->SetMax(infos[i]->GetMax());
            }
    }
    // Builds either kind of dialog over the fixture's members, so a test reads its results from
    // those members. outputCount may run from 0 to 3 and takes the first parameters as outputs.
    std::unique_ptr<CPluginSettingsDialog> Make(bool preset, bool skinChoice, int outputCount = 3)
    {
        const std::vector<const IConstParamInfo*> params{&m_gain, &m_mode, &m_mix};
        // A plug-in without outputs has no output settings either.
        m_outputs.GetVector().SetSize(outputCount, true);
        // A null pointer tells the dialog that a setting does not exist for its kind: the preset
        // dialog gets the three "use global" switches and no refresh rate, the global one the rate
        // and no switches.
        auto dialog = std::make_unique<CPluginSettingsDialog>(
            m_message, m_skinPath, params, m_inputs,
            std::vector<const IConstParamInfo*>(params.begin(), params.begin() + outputCount), m_outputs,
            preset ? nullptr : &m_rate, preset ? &m_useGlobalSkin : nullptr,
            preset ? &m_useGlobalInputs : nullptr, preset ? &m_useGlobalOutputs : nullptr, &m_sendMIDIOut);
        dialog->ShowSkinSettings(skinChoice);
        return dialog;
    }
    void Open(CPluginSettingsDialog& dialog)
    {
        ASSERT_TRUE(dialog.Create(nullptr));
        dialog.SetTitle("Pellow Wah Current Preset Settings");
        dialog.SetVisible(true);
        Pump();
    }
    void ExpectGolden(CPluginSettingsDialog& dialog, const char* name)
    {
        Pump();
        // Repaints the window and its children before returning, so the pixels compared below show
        // the current state and not one whose paint is still pending.
        Win32::RedrawWindow(dialog.GetNativeHandle(), nullptr, nullptr,
                            Win32::RDW_INVALIDATE | Win32::RDW_ERASE | Win32::RDW_ALLCHILDREN |
                                Win32::RDW_UPDATENOW);
        const char* root = std::getenv("ORLO_TEST_DATA");
        ASSERT_NE(root, nullptr);
        const std::string golden = std::string(root) + "/audio/plugin/gui/" + name;
        // With this variable set the picture is written first and then compared with itself, so
        // such a run renews the pictures and tests nothing about them.
        if (std::getenv("ORLO_WRITE_GOLDEN"))
            Win32::Testing::WriteScreenshot(dialog.GetNativeHandle(), golden);
        // The result is the first differing row, or -1 when none differs.
        EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(dialog.GetNativeHandle(), golden, 2), -1)
            << name;
    }

    // The order of the three parameters gives the row numbers used throughout the tests: Gain is
    // row 0, Mode row 1, Mix row 2.
    CParamInfo m_gain{DataModel::Objects::kParamTypeContinuous, -24, 24, 0, "Gain"};
    CParamInfo m_mode{DataModel::Objects::kParamTypeDiscrete, 0, 3, 0, "Mode"};
    CParamInfo m_mix{DataModel::Objects::kParamTypeContinuous, 0, 1, 1, "Mix"};
    CInputMIDICCSettings m_inputs;
    CMIDICCSettings m_outputs;
    CMIDICCMessage m_message;
    DataModel::CCaptureText m_skinPath{"/nowhere/skin.xml"};
    Core::TValue<double> m_rate{50.0};
    Core::TValue<bool> m_useGlobalSkin{false};
    Core::TValue<bool> m_useGlobalInputs{false};
    Core::TValue<bool> m_useGlobalOutputs{false};
    Core::TValue<bool> m_sendMIDIOut{false};
};

TEST_F(SettingsDialogFixture, TabsShowOnlyPagesWithSomethingToShow)
{
    struct Case
    {
        bool preset;
        bool skinChoice;
        int outputs;
        int tabs;
        // The tab selected after SelectTab(2), which asks for the output page by its place among
        // all three pages. Without "General" that page is tab 1; without outputs it does not
        // exist, so the selection stays on tab 0.
        int selectedForTab2;
    } cases[] = {
        {true, true, 3, 3, 2},
        // No "General": indices shift down by one; an index past the last tab moves nothing.
        {true, false, 3, 2, 1},
        {true, true, 0, 2, 0},
        // The global settings keep "General" for the refresh rate.
        {false, false, 3, 3, 2},
    };
    for (const Case& c : cases) {
        // Make resizes the shared output settings for each case, so the last case has three again
        // after the one with none.
        auto dialog = Make(c.preset, c.skinChoice, c.outputs);
        Open(*dialog);
        EXPECT_EQ(dialog->GetTabs().GetTabCount(), c.tabs);
        dialog->SelectTab(2);
        EXPECT_EQ(dialog->GetSelectedTab(), c.selectedForTab2) << c.tabs;
        dialog->SelectTab(7); // past the last tab: nothing moves
        EXPECT_EQ(dialog->GetSelectedTab(), c.selectedForTab2);
        // Only the native window goes here; the dialog object lives on, so its answer can still be
        // read.
        dialog->DestroyNativeWindow();
        Pump();
        EXPECT_FALSE(dialog->IsAccepted()) << "closed without Ok";
    }
}

TEST_F(SettingsDialogFixture, ControlInputPageEditsTheSettingsThroughRealInput)
{
    auto dialog = Make(true, true);
    Open(*dialog);
    dialog->SelectTab(1);
    Pump();
    Pane& page = dialog->GetInputPage();
    ASSERT_EQ(page.GetRowCount(), 3);
    const std::vector<std::string> texts = page.GetTexts();
    for (const char* expected : {"Use global setting", "Send MIDI events when parameters values change",
                                 "Parameter Name", "(0-16)", "All Parameters ", "Gain", "Mode", "Mix"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    EXPECT_EQ(page.GetRowControl(0, Pane::kAutomationColumn), nullptr) << "inputs have no automation column";

    // Opening changed nothing; the MIDI master ticks every row.
    EXPECT_FALSE(m_inputs.GetAt(0)->IsMIDIEnabled());
    Click(page.GetMasterControl(Pane::kMIDIColumn));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_inputs.GetAt(i)->IsMIDIEnabled()) << i;

    Type(page.GetRowControl(1, Pane::kChannelColumn), "5");
    EXPECT_EQ(m_inputs.GetAt(1)->GetChannel(), 5);
    Type(page.GetRowControl(1, Pane::kNumberColumn), "300");
    EXPECT_EQ(m_inputs.GetAt(1)->GetNumber(), 127) << "clamped to the column's range";

    // Learn takes the last message at once and follows new ones; one row at a time.
    m_message.SetChannel(3);
    // Both values are set before any row learns, so finding 3 and 7 in row 2 right after the click
    // shows that Learn takes over a message that had already arrived.
    m_message.SetController(7);
    Click(page.GetRowControl(2, Pane::kLearnColumn));
    EXPECT_EQ(page.GetLearningRow(), 2);
    EXPECT_EQ(m_inputs.GetAt(2)->GetChannel(), 3);
    EXPECT_EQ(m_inputs.GetAt(2)->GetNumber(), 7);
    // No pumping between this change and the check: a learning row follows the message within the
    // call itself.
    m_message.SetController(9);
    EXPECT_EQ(m_inputs.GetAt(2)->GetNumber(), 9);
    Click(page.GetRowControl(0, Pane::kLearnColumn));
    EXPECT_EQ(page.GetLearningRow(), 0);
    m_message.SetController(11);
    EXPECT_EQ(m_inputs.GetAt(2)->GetNumber(), 9) << "row 2 was released";
    EXPECT_EQ(m_inputs.GetAt(0)->GetNumber(), 11);
    EXPECT_TRUE(m_inputs.GetAt(2)->IsMIDIEnabled()) << "learning keeps the MIDI switch";

    // "Use global setting" greys the whole page and keeps its values.
    EXPECT_TRUE(IsEnabled(page.GetSendMIDIOutBox()));
    Click(page.GetUseGlobalBox());
    EXPECT_TRUE(m_useGlobalInputs.GetValue());
    EXPECT_FALSE(IsEnabled(page.GetSendMIDIOutBox()));
    EXPECT_FALSE(IsEnabled(page.GetMasterControl(Pane::kCurveColumn)));
    for (int column = Pane::kMIDIColumn; column < Pane::kColumnCount; ++column)
        EXPECT_FALSE(IsEnabled(page.GetRowControl(2, column))) << column;
    // The minimum and maximum texts are asked for their own state, since the IsEnabled helper
    // looks at a control's native window. The null check comes first because the pointer is used
    // directly.
    for (const bool max : {false, true}) {
        ASSERT_NE(page.GetRowRangeText(2, max), nullptr);
        EXPECT_FALSE(page.GetRowRangeText(2, max)->IsEnabled()) << max;
    }
    EXPECT_EQ(m_inputs.GetAt(1)->GetChannel(), 5);

    // "Ok" still works while the page is greyed, and one click both accepts the dialog and
    // destroys its window.
    Click(&dialog->GetOkButton());
    EXPECT_TRUE(dialog->IsAccepted());
    EXPECT_EQ(dialog->GetNativeHandle(), nullptr);
}

TEST_F(SettingsDialogFixture, TheOutputPageHasAnAutomationColumnAndChannelsFromOne)
{
    auto dialog = Make(true, true);
    Open(*dialog);
    dialog->SelectTab(2);
    Pump();
    Pane& page = dialog->GetOutputPage();
    const std::vector<std::string> texts = page.GetTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "(1-16)"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Send MIDI events when parameters values change"),
              texts.end());
    Click(page.GetMasterControl(Pane::kAutomationColumn));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_outputs.GetAt(i)->IsAutomationEnabled()) << i;
    // 0 is a valid channel on the input page, whose range is 0-16, but lies below this page's
    // 1-16, so it is raised to 1.
    Type(page.GetRowControl(0, Pane::kChannelColumn), "0");
    EXPECT_EQ(m_outputs.GetAt(0)->GetChannel(), 1) << "output channels start at 1";
}

TEST_F(SettingsDialogFixture, UseGlobalSkinGreysThePathAndBrowse)
{
    auto dialog = Make(true, true);
    // Set before the dialog opens, so the first checks cover the state a page starts in; the click
    // further down covers the change while it is shown.
    m_useGlobalSkin.SetValue(true);
    Open(*dialog);
    const std::vector<std::string> texts = dialog->GetGeneralPage().GetTexts();
    EXPECT_EQ(texts, (std::vector<std::string>{"Use global skin", "Skin file path:"}));
    const auto& controls = dialog->GetGeneralPage().GetControls();
    // The check box, the path box and "Browse..." (the labels are windowless).
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_FALSE(IsEnabled(controls[1].get()));
    EXPECT_FALSE(IsEnabled(controls[2].get()));
    Click(controls[0].get());
    EXPECT_FALSE(m_useGlobalSkin.GetValue());
    EXPECT_TRUE(IsEnabled(controls[1].get()));
    EXPECT_TRUE(IsEnabled(controls[2].get()));
}

TEST_F(SettingsDialogFixture, PagesLookAsTheirGoldenPictures)
{
    // The pictures show the fixture's values, such as the skin path and the parameters' names and
    // ranges, so changing those calls for new pictures.
    auto dialog = Make(true, true);
    Open(*dialog);
    ExpectGolden(*dialog, "settings_general.png");
    dialog->SelectTab(1);
    ExpectGolden(*dialog, "settings_control_input.png");
    dialog->SelectTab(2);
    ExpectGolden(*dialog, "settings_control_output.png");
}

// The openers with a real instance of the small test filter, answered by input queued once the
// dialog shows.
class SettingsOpenerFixture : public Testing::CEditorFixture
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite()
    {
        Win32::Testing::UseManualClock(false);
        // The hook is shared by the whole process; left in place it would run the last script in
        // dialogs that other suites open.
        SettingsDialogShownHook() = nullptr;
    }
    static std::function<void(CPluginSettingsDialog&)>& Script()
    {
        // The script outlives the test that set it, and may hold references to that test's locals.
        // Each test must therefore assign its own before it opens a dialog.
        static std::function<void(CPluginSettingsDialog&)> script;
        return script;
    }
    void SetUp() override
    {
        SettingsDialogShownHook() = [](CPluginSettingsDialog& dialog) {
            if (Script())
                Script()(dialog);
        };
    }
    IMIDIController& Controller() { return m_internals->GetMIDIController(); }
};

TEST_F(SettingsOpenerFixture, OkMarksThePresetAndTheTabIsRememberedPerKind)
{
    Build();
    Testing::CCounter changed(m_gui.GetChangedEvent());
    const int steps = m_internals->GetUndoHistory().GetCount();
    // -2 is no tab index, so a hook that never ran is noticed. The later expected values 0, 2, 0
    // and 1 each differ from the one before, so each of them also proves a new run.
    int shownTab = -2;
    Script() = [&](CPluginSettingsDialog& dialog) {
        shownTab = dialog.GetSelectedTab();
        dialog.SelectTab(2);
        // Queued and not pumped here: the click is left for the dialog's own loop, which handles
        // it after the hook has returned.
        QueueClick(&dialog.GetOkButton());
    };
    // -1 asks for no particular tab: the first run shows tab 0, later ones the tab the same kind
    // of dialog was left on.
    OpenPresetSettings(m_gui, -1);
    EXPECT_EQ(shownTab, 0);
    EXPECT_TRUE(m_gui.IsPresetModified()) << "every accepted run counts as an edit";
    EXPECT_EQ(m_internals->GetUndoHistory().GetCount(), steps + 1);
    EXPECT_EQ(changed.count, 1);

    // The preset dialog comes back on its last tab; the global one keeps its own.
    Script() = [&](CPluginSettingsDialog& dialog) {
        shownTab = dialog.GetSelectedTab();
        Win32::PostMessageW(dialog.GetNativeHandle(), Win32::WM_CLOSE, 0, 0);
    };
    OpenPresetSettings(m_gui, -1);
    EXPECT_EQ(shownTab, 2);
    OpenGlobalSettings(m_gui);
    EXPECT_EQ(shownTab, 0);
    // A requested tab wins over the remembered one.
    OpenPresetSettings(m_gui, 1);
    EXPECT_EQ(shownTab, 1);
}

TEST_F(SettingsOpenerFixture, TheCloseBoxAppliesNothing)
{
    Build();
    // With the switch on, the page would open greyed and the click on its master box would do
    // nothing.
    m_internals->GetGUIConnections().GetInputControlsUseGlobal()->SetValue(false);
    Script() = [](CPluginSettingsDialog& dialog) {
        dialog.SelectTab(1);
        // Lets the tab change take effect before QueueClick reads where the control lies.
        Pump();
        QueueClick(dialog.GetInputPage().GetMasterControl(Pane::kMIDIColumn));
        Win32::PostMessageW(dialog.GetNativeHandle(), Win32::WM_CLOSE, 0, 0);
    };
    OpenPresetSettings(m_gui, -1);
    EXPECT_FALSE(Controller().GetInputSettings().GetAt(0)->IsMIDIEnabled());
    EXPECT_FALSE(m_gui.IsPresetModified());
}

// Edits under a ticked "Use global setting" give way to the global settings on "Ok".
TEST_F(SettingsOpenerFixture, UseGlobalReplacesTheEditsOnOk)
{
    Build();
    // Gives the preset a channel of its own, so that the last check can show it being replaced.
    Controller().GetInputSettings().GetAt(0)->SetChannel(4);
    m_internals->GetGUIConnections().GetInputControlsUseGlobal()->SetValue(false);
    Script() = [](CPluginSettingsDialog& dialog) {
        dialog.SelectTab(1);
        Pump();
        // The order of the three clicks matters: the edit has to come before "Use global setting",
        // which greys the master box.
        QueueClick(dialog.GetInputPage().GetMasterControl(Pane::kMIDIColumn));
        QueueClick(dialog.GetInputPage().GetUseGlobalBox());
        QueueClick(&dialog.GetOkButton());
    };
    OpenPresetSettings(m_gui, -1);
    EXPECT_TRUE(m_internals->GetGUIConnections().GetInputControlsUseGlobal()->GetValue());
    CInputMIDICCSettings global;
    // The expected values are read from the default settings instead of being written out, into a
    // list sized beforehand to match the controller's.
    global.GetVector().SetSize(Controller().GetInputSettings().GetCount(), true);
    m_gui.GetConnections().GetDefaultSettings()->CopyInputCCSettingsTo(global);
    EXPECT_EQ(Controller().GetInputSettings().GetAt(0)->IsMIDIEnabled(), global.GetAt(0)->IsMIDIEnabled());
    EXPECT_EQ(Controller().GetInputSettings().GetAt(0)->GetChannel(), global.GetAt(0)->GetChannel());
}

TEST_F(SettingsOpenerFixture, GlobalOkWritesTheDefaultsAndSavesThem)
{
    Build();
    Script() = [](CPluginSettingsDialog& dialog) {
        dialog.SelectTab(2);
        Pump();
        QueueClick(dialog.GetOutputPage().GetMasterControl(Pane::kMIDIColumn));
        QueueClick(&dialog.GetOkButton());
    };
    OpenGlobalSettings(m_gui);
    CAudioPluginDefaultSettings& defaults = *m_gui.GetConnections().GetDefaultSettings();
    CMIDICCSettings outputs;
    outputs.GetVector().SetSize(1, true);
    defaults.CopyOutputCCSettingsTo(outputs);
    EXPECT_TRUE(outputs.GetAt(0)->IsMIDIEnabled());
    // The global skin file missing: the factory skin's path is written.
    Core::CCharString factory;
    m_gui.GetFactorySkinPath(factory);
    EXPECT_EQ(defaults.GetSkinFile(), factory);
    EXPECT_FALSE(m_gui.IsPresetModified()) << "no window: the shown skin did not change";
}

// A settings session a skin's click opened is the editor's work: what it costs is not charged to
// the click's turn (600 tab switches charged to it stopped the skin), and its "Ok" is written back
// whole.
TEST_F(SettingsOpenerFixture, ASessionInsideASkinsClickLeavesTheClicksTurnAsItWas)
{
    Build();
    Core::CWorkClock clock;
    clock.SetLimitFactor(0.1); // 25 ms a turn
    Script() = [](CPluginSettingsDialog& dialog) {
        dialog.SelectTab(2);
        Pump();
        QueueClick(dialog.GetOutputPage().GetMasterControl(Pane::kMIDIColumn));
        // The user's time in the dialog: more than the click's whole turn.
        timespec now{};
        // Counts this thread's processor time, so time spent waiting for a busy machine does not
        // shorten the work. The loop burns 40 ms against a turn of 25 ms.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        const int64_t start = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        for (int64_t spent = 0; spent < 40'000'000;) {
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            spent = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec - start;
        }
        QueueClick(&dialog.GetOkButton());
    };
    {
        // The turn lasts until the end of this block, so the dialog runs inside it, as it would
        // within a skin's click, and the clock is examined after it has ended.
        const Core::CWorkTurn click(&clock, Core::CWorkClock::EKind::kMessage);
        const int64_t left = Core::WorkTurnLeftNs();
        OpenGlobalSettings(m_gui);
        EXPECT_TRUE(Core::WorkCheckNow("the click"));
        // About 25 ms are left at the start. Charging the 40 ms spent in the dialog would leave
        // nothing, while the margin of half allows for what opening it costs the click itself.
        EXPECT_GT(Core::WorkTurnLeftNs(), left / 2);
    }
    EXPECT_FALSE(clock.IsStopped());
    CMIDICCSettings outputs;
    outputs.GetVector().SetSize(1, true);
    m_gui.GetConnections().GetDefaultSettings()->CopyOutputCCSettingsTo(outputs);
    EXPECT_TRUE(outputs.GetAt(0)->IsMIDIEnabled());
}

} // namespace
} // namespace Orlo::Audio::Plugin
