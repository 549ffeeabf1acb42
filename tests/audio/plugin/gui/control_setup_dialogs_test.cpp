/*
 * Tests the dialogs that edit a control's MIDI and automation setting, the texts of their range
 * columns and the relay that brings change notifications to the GUI thread. The first two tests
 * need no window: one formats range values, the other drives the relay with an invoker run by
 * hand. The rest build a plug-in instance and editor per test, make a setup command from an
 * identifier and execute it with a scripted menu choice, which opens the dialog. They then act on
 * the dialog with injected input, or on the setting behind it, and check that the other side
 * follows.
 */
#include "audio/plugin/gui/control_setup_dialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "audio/plugin/gui/param_menus.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_internals.h"
#include "core/thread_invoker.h"
#include "datamodel/guiwidgets/param_text_widgets.h"
#include "datamodel/param_capture.h"
#include "datamodel/value_to_text.h"
#include "graphics/fonts.h"
#include "gui/controls/text_edit_box.h"
#include "tests/audio/plugin/gui/editor_fixture.h"
#include "tests/audio/plugin/gui/event_counter.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/support/model_lookups.h"
#include "win32/golden_pictures.h"
#include "win32/menu.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::Plugin {
namespace {

using Lines = std::vector<std::string>;

// An invoker of another thread: posted commands wait until the test runs them.
class CQueuedInvoker final : public System::IThreadInvoker
{
public:
    // Runs at once on the calling thread, whatever onThread says, and deletes an owned command
    // afterwards.
    bool InvokeSync(Core::ICommand* command, bool owned) override
    {
        command->Execute();
        if (owned)
            delete command;
        return true;
    }
    // Only stores the command; an owned one belongs to the queue until RunAll or the destructor
    // deletes it. The queue has no lock, so a test must join the posting thread before it looks at
    // it.
    bool InvokeAsync(Core::ICommand* command, bool owned) override
    {
        queue.emplace_back(command, owned);
        return true;
    }
    // The answer is whatever the test has set, not the real thread, so that one thread can play
    // both parts.
    bool IsInvokerThread() override { return onThread; }
    void RunAll()
    {
        // Moving the queue out first lets a command post again while it runs: the new entry lands
        // in the emptied queue and waits for the next RunAll, where appending to the looped vector
        // could invalidate the iteration.
        auto pending = std::move(queue);
        for (auto& [command, owned] : pending) {
            command->Execute();
            if (owned)
                delete command;
        }
    }
    // Commands still waiting are deleted without being executed.
    ~CQueuedInvoker() override
    {
        for (auto& [command, owned] : queue)
            if (owned)
                delete command;
    }

    bool onThread = false;
    // The bool tells whether the queue has to delete the command.
    std::vector<std::pair<Core::ICommand*, bool>> queue;
};

// A frequency as products write it: three digits, metric prefixes after a blank ("400 ", "2.20 k").
DataModel::Objects::IParamValueToText* PrefixedNumber()
{
    // Three digits in all are kept, so 400 gives "400 " and 2200 gives "2.20 k"; the unit appended
    // later makes "400 Hz" and "2.20 kHz". The raw pointer returned is no longer owned here.
    auto converter = std::make_unique<DataModel::Objects::CParamValueToText>("%.2f", true, "{value}");
    converter->SetRoundingDigits(3);
    converter->SetRemoveTrailingZeros(true);
    converter->SetSpaceBeforePrefix(true);
    return converter.release();
}

// The converters write only "{value}", so the unit has to come from the parameter info. The blank
// must appear once whether the converter has already written it ("400 ") or not ("-6.0"), and a
// parameter without a unit gets no trailing blank ("0.50").
TEST(SettingColumns, RangeTextsShowTheUnitOnceAfterTheValue)
{
    using DataModel::Objects::CParamInfo;
    using DataModel::Objects::CParamValueToText;
    using DataModel::Objects::kParamTypeContinuous;
    struct Case
    {
        CParamInfo info;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {CParamInfo(kParamTypeContinuous, 20, 22000, 400, "Freq", "Hz", "", PrefixedNumber()), 400, "400 Hz"},
        {CParamInfo(kParamTypeContinuous, 20, 22000, 400, "Freq", "Hz", "", PrefixedNumber()), 2200,
         "2.20 kHz"},
        {CParamInfo(kParamTypeContinuous, 0.01, 5, 1, "BW", "Oct", "", PrefixedNumber()), 1, "1.00 Oct"},
        {CParamInfo(kParamTypeContinuous, -20, 20, 0, "Gain", "dB", "",
                    new CParamValueToText("%+.1f", false, "{value}")),
         -6, "-6.0 dB"},
        {CParamInfo(kParamTypeContinuous, 0, 1, 0, "Mix", "", "",
                    new CParamValueToText("%.2f", false, "{value}")),
         0.5, "0.50"},
    };
    const Graphics::CFont font{Graphics::CFontDescription()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DataModel::Objects::CCaptureParam param;
        param.GetEditableInfo().CopyFrom(&c.info);
        param.SetValue(c.value);
        auto text = SettingColumns::RangeText(&param, font, nullptr, nullptr);
        EXPECT_STREQ(text->GetViewer().GetValue(), c.text);
    }
}

TEST(GUIThreadEventRelay, NotificationsFromAnotherThreadArriveOnceOnTheGUIThread)
{
    // The invoker and the setting stand outside the inner scope because both are used again after
    // the relay is gone.
    CQueuedInvoker invoker;
    CMIDICCSetting setting;
    {
        CGUIThreadEventRelay relay(setting.GetChangedEvent(), &invoker);
        // Declared after the relay and so destroyed before it, while the event it disconnects from
        // still exists.
        Testing::CCounter seen(relay.GetEvent());
        std::thread other([&] {
            setting.SetNumber(1);
            setting.SetNumber(2);
        });
        // Joining first orders the other thread's writes to the queue before the reads below.
        other.join();
        EXPECT_EQ(seen.count, 0) << "nothing runs on the notifying thread";
        // Two changes, 1 and 2, came before the queue was run, yet one command waits, and running
        // it notifies once.
        EXPECT_EQ(invoker.queue.size(), 1u) << "coalesced";
        invoker.RunAll();
        EXPECT_EQ(seen.count, 1);
        invoker.onThread = true;
        setting.SetNumber(3);
        EXPECT_EQ(seen.count, 2) << "on the GUI thread at once";
        invoker.onThread = false;
        // Leaves a command pending when the scope ends, so that it outlives the relay it was
        // posted for.
        setting.SetNumber(4);
    }
    invoker.RunAll(); // posted before the relay went: does nothing
    // With the relay gone nothing may listen to the setting any more, so this change must post
    // nothing.
    setting.SetNumber(5);
    EXPECT_TRUE(invoker.queue.empty());
}

using GUI::TestHelpers::Pump;

// The middle of a native control or of a windowless widget, on the screen.
Win32::POINT Middle(Win32::HWND window, const Core::C2DPoint& position, const Core::C2DSize& size)
{
    // The position counts from the window's top left corner; a native control passes {0, 0}. With
    // the window's left edge at 100, a position of 10 and a width of 70, x is 100 + 45 = 145.
    Win32::RECT r{};
    Win32::GetWindowRect(window, &r);
    return {r.left + int(position.x + size.width / 2), r.top + int(position.y + size.height / 2)};
}

// A press at from, a move to from + (0, dy) and the release.
void Drag(Win32::POINT from, int dy)
{
    // The pointer has to be on the target before the button goes down. A dy of 0 makes this a
    // plain click.
    Win32::Testing::InjectPointerMove(int(from.x), int(from.y));
    Win32::Testing::InjectButton(0, true);
    Win32::Testing::AdvanceClock(100);
    Win32::Testing::InjectPointerMove(int(from.x), int(from.y) + dy);
    Win32::Testing::InjectButton(0, false);
    // The manual clock does not move by itself, so time is advanced here to set this gesture apart
    // from the next; Pump then handles the waiting messages before the test reads any result.
    Win32::Testing::AdvanceClock(1000);
    Pump();
}

// SetUp connects the editor object to a fresh instance but opens no editor window; the dialogs
// open without one. Commands are locals of the test body, so they are destroyed before TearDown
// disconnects the editor and shuts the instance down.
class ControlSetupDialogs : public Testing::CEditorFixture
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void SetUp() override { Build(); }
    std::unique_ptr<Core::ICommand> Make(const char* identifier)
    {
        // The caller owns the command, and the dialog got from it must not be used after the
        // command is gone.
        return std::unique_ptr<Core::ICommand>(MakeControlSetupCommand(m_gui, identifier));
    }
    static void Choose(Core::ICommand& command, int choice)
    {
        // The choice must be scripted before Execute, since the menu asks for it while the command
        // runs.
        Win32::Testing::ScriptMenuChoice({choice});
        command.Execute();
    }
};

TEST_F(ControlSetupDialogs, TitlesAndColumnsOfInputsOutputsAndTriggers)
{
    auto input = Make("Show_dsp.input1_ControlSetup");
    Choose(*input, 5); // "Control Settings..."
    // The cast to a reference throws if the identifier made another kind of command, which fails
    // the test here.
    CControlSetupDialogBase* dialog = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*input).GetDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->GetNativeHandle(), nullptr);
    // "input1" is the parameter at index 1, the second one, as the indices start at 0.
    const std::string name = m_internals->GetInputParamsInfo().GetAt(1)->GetName();
    EXPECT_EQ(std::string(dialog->GetTitleText()), "\"" + name + "\" - MIDI & Automation Input Settings");
    // Columns without a heading still hold a place as empty strings, so the order and number of
    // columns are checked too.
    EXPECT_EQ(dialog->GetHeadings(), (Lines{"Enable MIDI", "Channel (0-16)", "CC (0-127)", "", "", "",
                                            "Control Response", "Control Min", "Control Max"}));

    auto output = Make("Show_dsp.output0_ControlSetup");
    Choose(*output, 5);
    dialog = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*output).GetDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(std::string(dialog->GetTitleText()).find(" - MIDI & Automation Output Settings"),
              std::string::npos);
    EXPECT_EQ(dialog->GetHeadings()[0], "Enable Autom.");
    EXPECT_EQ(dialog->GetHeadings()[2], "Channel (1-16)");

    auto trigger = Make("Show_NextPreset_ControlSetup");
    // The trigger's menu has its settings item at 4, not at 5 as the menus of inputs and outputs.
    Choose(*trigger, 4);
    dialog = dynamic_cast<CMIDITriggerSetupMenuCommand&>(*trigger).GetDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(std::string(dialog->GetTitleText()), "\"Next Preset\" - MIDI Control Settings");
    EXPECT_EQ(dialog->GetHeadings(), (Lines{"Enable MIDI", "Channel (0-16)", "CC (0-127)", ""}));
}

// Opened at the pointer, the dialog stays whole on the screen when the pointer is near its edge.
TEST_F(ControlSetupDialogs, TheDialogOpensAtThePointerInsideTheScreen)
{
    Win32::Testing::SetScreenSize(1600, 900);
    struct Case
    {
        int x, y;
    };
    for (const Case c : {Case{100, 120}, Case{1590, 890}}) {
        SCOPED_TRACE(c.x);
        // The pointer is placed before the command runs, because the dialog takes its position
        // when it opens.
        Win32::Testing::InjectPointerMove(c.x, c.y);
        auto input = Make("Show_dsp.input1_ControlSetup");
        Choose(*input, 5); // "Control Settings..."
        CControlSetupDialogBase* dialog = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*input).GetDialog();
        ASSERT_NE(dialog, nullptr);
        const Core::C2DPoint at = dialog->GetPosition();
        const Core::C2DSize size = dialog->GetSize();
        ASSERT_GT(size.width, 0);
        if (c.x < 1000) {
            EXPECT_EQ(at, Core::C2DPoint(c.x, c.y)) << "room enough: at the pointer";
        } else {
            // At 1590, 890 only 10 pixels are left each way, so the dialog is pushed back until
            // its right and bottom edges meet the screen's.
            EXPECT_EQ(at.x + size.width, 1600);
            EXPECT_EQ(at.y + size.height, 900);
        }
    }
    // The screen size is not part of the fixture, so it is set back here for the tests that
    // follow.
    Win32::Testing::SetScreenSize(0, 0);
}

TEST_F(ControlSetupDialogs, ClosingStopsLearningReopeningRebuildsAndTheEditorsCloseClosesThem)
{
    auto input = Make("Show_dsp.input1_ControlSetup");
    Choose(*input, 5);
    CControlSetupDialogBase* dialog = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*input).GetDialog();
    ASSERT_NE(dialog, nullptr);
    const int controls = dialog->GetControlCount();
    EXPECT_GT(controls, 0);
    dialog->GetLearner().SetEnabled(true);
    // Destroys only the native window; the dialog object stays with its command, which is why the
    // pointer remains usable below and after the editor closes.
    dialog->DestroyNativeWindow();
    // A learner left on would go on writing the setting with no dialog to show it.
    EXPECT_FALSE(dialog->GetLearner().IsEnabled());
    EXPECT_EQ(dialog->GetControlCount(), 0);

    Choose(*input, 5);
    EXPECT_EQ(dialog->GetControlCount(), controls) << "reopening builds the controls again";
    // This time the dialog is still open, so a second set of controls would show as a doubled
    // count.
    Choose(*input, 5);
    EXPECT_EQ(dialog->GetControlCount(), controls) << "showing it again builds nothing more";

    m_gui.Close();
    EXPECT_EQ(dialog->GetNativeHandle(), nullptr);
}

// Escape closes the dialog, as every dialog of the editor, wherever the focus is in it: on a
// control clicked last, or on the window.
TEST_F(ControlSetupDialogs, EscapeClosesTheDialog)
{
    // The X11 key symbol of Escape, not the Win32 key code.
    constexpr uint32_t kEscape = 0xFF1B;
    auto input = Make("Show_dsp.input1_ControlSetup");
    // The cast gives all three list elements one type; a bare nullptr beside string literals would
    // not compile in this loop.
    for (const char* focus : {"number", "midiEnabled", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(focus ? focus : "the window");
        // Each round opens the dialog that the round before closed, with the same command.
        Choose(*input, 5); // "Control Settings..."
        CControlSetupDialogBase* dialog = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*input).GetDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->GetNativeHandle(), nullptr);
        if (focus) {
            GUI::CWidget* control = dialog->FindControl(focus);
            ASSERT_NE(control, nullptr);
            Drag(Middle(control->GetNativeHandle(), {0, 0}, control->GetSize()), 0);
            // A control may hand the focus to a native child window of its own, so either counts.
            ASSERT_TRUE(Win32::GetFocus() == control->GetNativeHandle() ||
                        Win32::IsChild(control->GetNativeHandle(), Win32::GetFocus()));
        } else {
            Win32::SetFocus(dialog->GetNativeHandle());
        }
        Win32::Testing::InjectKey(kEscape, true);
        Win32::Testing::InjectKey(kEscape, false);
        Pump();
        EXPECT_EQ(dialog->GetNativeHandle(), nullptr);
    }
}

TEST_F(ControlSetupDialogs, LearningInTheDialogWritesTheSettingAndAnEditSwitchesTheGlobalSettingsOff)
{
    auto input = Make("Show_dsp.input1_ControlSetup");
    auto& menu = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*input);
    Choose(*input, 5);
    CControlSetupDialogBase* dialog = menu.GetDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->GetLearner().SetEnabled(true);
    // Read back below as channel 4 and number 44.
    m_internals->GetMIDIController().GetEditableLastMessage().SetMessage({4, 44, 1}, false);
    // The learner hears of the message through the menu's proxy; its timer step is called by hand,
    // so the test waits for no timer.
    dynamic_cast<CConstMIDICCMessageTimerProxy&>(menu.GetMessage()).OnTimer();
    EXPECT_EQ(m_internals->GetMIDIController().GetInputSettings().GetAt(1)->GetNumber(), 44);
    EXPECT_EQ(m_internals->GetMIDIController().GetInputSettings().GetAt(1)->GetChannel(), 4);

    Core::TValue<bool, System::CMTEventProvider>& useGlobal = m_internals->GetMIDIInputDefault();
    // Still on after learning, which shows that the notification below is what switches it off.
    ASSERT_TRUE(useGlobal.GetValue());
    dynamic_cast<Core::CEventProvider*>(dialog->GetSettingsEditedEvent())->Notify(); // an edit begins
    EXPECT_FALSE(useGlobal.GetValue());
}

// A click on a control and a drag of a range end are each one gesture of the editor's skin
// data, begun before the setting changes; the settings-edited event fires at its start.
TEST_F(ControlSetupDialogs, EachEditInTheDialogIsOneGestureOfTheEditorsData)
{
    auto input = Make("Show_dsp.input1_ControlSetup");
    Choose(*input, 5);
    CControlSetupDialogBase* dialog = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*input).GetDialog();
    ASSERT_NE(dialog, nullptr);
    Core::ICapture* capture = m_gui.GetSkinHost().GetSkinCapture();
    ASSERT_NE(capture, nullptr);
    Testing::CCounter begins(capture->GetBeginCaptureEvent());
    Testing::CCounter ends(capture->GetEndCaptureEvent());
    Testing::CCounter edited(dialog->GetSettingsEditedEvent());
    IMIDICCSetting& setting = *m_internals->GetMIDIController().GetInputSettings().GetAt(1);
    // Both values are taken at the moment the setting changes, since the gesture is over by the
    // time Drag returns. An editedAtChange of -1 would mean that no change came, 0 that the change
    // came before the notification.
    bool capturedAtChange = false;
    int editedAtChange = -1;
    auto seen = Core::MakeCommand([&] {
        capturedAtChange = capture->IsCaptured();
        editedAtChange = edited.count;
    });
    setting.GetChangedEvent()->Connect(seen.get());

    GUI::CWidget* midi = dialog->FindControl("midiEnabled");
    ASSERT_NE(midi, nullptr);
    const Win32::POINT box = Middle(midi->GetNativeHandle(), {0, 0}, midi->GetSize());
    Drag(box, 0);
    EXPECT_TRUE(setting.IsMIDIEnabled());
    EXPECT_TRUE(capturedAtChange);
    EXPECT_EQ(editedAtChange, 1) << "notified before the value changed";
    EXPECT_EQ(begins.count, 1);
    EXPECT_EQ(ends.count, 1);
    EXPECT_FALSE(m_internals->GetMIDIInputDefault().GetValue())
        << "the edit made the mapping the preset's own";

    // The minimum as text with its unit, dragged up over its 100 pixels.
    DataModel::GUIWidgets::CGUIParamTextControl* min = dialog->FindValueControl("min");
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(min->GetSize().width, 70);
    const DataModel::Objects::IConstParamInfo& info = *m_internals->GetInputParamsInfo().GetAt(1);
    // A NaN end shows the parameter's own end.
    const double before = AppEngine::FindParamById(dialog->GetModel().GetObjects(), "min", false)->GetValue();
    // NaN equals nothing, itself included, so an unset end has to be compared with the parameter's
    // own minimum.
    EXPECT_EQ(before, std::isnan(setting.GetMin()) ? info.GetMin() : setting.GetMin());
    // The value control has no native window, so its position counts within its parent's. A
    // negative dy drags upwards, here over half of the 100 pixels.
    Drag(Middle(min->GetParentWidget()->GetNativeHandle(), min->GetPosition(), min->GetSize()), -50);
    // Also fails if the minimum were still NaN, so a number must have been written.
    EXPECT_GT(setting.GetMin(), before);
    EXPECT_EQ(begins.count, 2);
    EXPECT_EQ(ends.count, 2);
    // Still one notification for each gesture: one for the click and one for the drag.
    EXPECT_EQ(edited.count, 2);
    EXPECT_FALSE(capture->IsCaptured());
    // The setting belongs to the instance and outlives this test's local command, so the command
    // has to be disconnected before it is destroyed.
    setting.GetChangedEvent()->Disconnect(seen.get());
}

// The controls follow the setting when it changes elsewhere, also on another thread (relayed to
// the GUI thread, never touched on the notifying one).
TEST_F(ControlSetupDialogs, ControlsFollowASettingChangedElsewhere)
{
    auto input = Make("Show_dsp.input1_ControlSetup");
    Choose(*input, 5);
    CControlSetupDialogBase* dialog = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*input).GetDialog();
    ASSERT_NE(dialog, nullptr);
    auto* number = dynamic_cast<GUI::Widgets::CTextEditBoxBase*>(dialog->FindControl("number"));
    ASSERT_NE(number, nullptr);
    IMIDICCSetting& setting = *m_internals->GetMIDIController().GetInputSettings().GetAt(1);
    setting.SetNumber(21);
    Pump();
    EXPECT_STREQ(number->GetText(), "21");
    std::thread other([&] { setting.SetNumber(42); });
    // The change is complete after the join, but the text may follow only when Pump runs the
    // relayed notification on this thread.
    other.join();
    Pump();
    EXPECT_STREQ(number->GetText(), "42");
}

TEST_F(ControlSetupDialogs, TheOutputDialogLooksAsItsGoldenPicture)
{
    auto output = Make("Show_dsp.output0_ControlSetup");
    Choose(*output, 5);
    CControlSetupDialogBase* dialog = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*output).GetDialog();
    ASSERT_NE(dialog, nullptr);
    // A fixed place makes the picture independent of where the pointer was when the dialog opened.
    dialog->SetPosition({0, 0});
    Pump();
    // Paints the window and all its children at once, so that the picture holds no part still
    // waiting to be drawn.
    Win32::RedrawWindow(dialog->GetNativeHandle(), nullptr, nullptr,
                        Win32::RDW_INVALIDATE | Win32::RDW_ERASE | Win32::RDW_ALLCHILDREN |
                            Win32::RDW_UPDATENOW);
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string golden = std::string(root) + "/audio/plugin/gui/control_setup_output.png";
    // With this variable set the picture is written first and then compared with itself, so such a
    // run renews the golden picture and proves nothing about the look.
    if (std::getenv("ORLO_WRITE_GOLDEN"))
        Win32::Testing::WriteScreenshot(dialog->GetNativeHandle(), golden);
    // -1 means that no differing row was found.
    EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(dialog->GetNativeHandle(), golden, 2), -1);
}

} // namespace
} // namespace Orlo::Audio::Plugin
