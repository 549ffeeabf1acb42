/*
 * Checks the MIDI setup menus of parameters and triggers end to end: a command is made, usually
 * from its identifier, a menu choice is scripted, and the lines shown are compared along with the
 * settings, learner or dialog the choice leaves behind. Choices are positions that count the
 * separator, so 4 is the item right after "-" in these menus. Learning is completed by hand: a
 * control change is stored in the controller and the command's own message proxy is ticked, so the
 * command has to outlive the choice that started learning.
 */
#include "audio/plugin/gui/param_menus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/plugin/gui/control_setup_dialogs.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_internals.h"
#include "tests/audio/plugin/gui/editor_fixture.h"
#include "tests/audio/plugin/gui/event_counter.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "win32/menu.h"

namespace Orlo::Audio::Plugin {
namespace {

using Lines = std::vector<std::string>;

class ParamMenus : public Testing::CEditorFixture
{
protected:
    // The helpers below go through m_internals and m_gui without a check, so the editor is built
    // before each test body runs.
    void SetUp() override { Build(); }
    // Takes ownership of the raw pointer the factory returns; the result is null for an identifier
    // that names no available command.
    std::unique_ptr<Core::ICommand> Make(const char* identifier)
    {
        return std::unique_ptr<Core::ICommand>(MakeControlSetupCommand(m_gui, identifier));
    }
    // Runs the command's menu with the choice given (-1: dismissed) and returns what it showed.
    static Lines Choose(Core::ICommand& command, int choice)
    {
        // The script has to be in place before Execute, which shows the menu and consumes the
        // choice. An empty script stands for a dismissed menu.
        Win32::Testing::ScriptMenuChoice(choice < 0 ? std::vector<int>{} : std::vector<int>{choice});
        command.Execute();
        return Win32::Testing::GetLastMenuShown();
    }
    IMIDICCSetting& Input(int index)
    {
        return *m_internals->GetMIDIController().GetInputSettings().GetAt(index);
    }
    IMIDICCSetting& Output(int index)
    {
        return *m_internals->GetMIDIController().GetOutputSettings().GetAt(index);
    }
    // A control change as the audio thread records it, relayed by the command's timer proxy.
    void Receive(IConstMIDICCMessage& proxy, int channel, int number)
    {
        // The triple is channel, number and value: {5, 10, 64} is controller 10 on channel 5.
        // Storing it alone does not reach the learner; the proxy's OnTimer does that, called here
        // directly so the result can be checked as soon as Receive returns.
        m_internals->GetMIDIController().GetEditableLastMessage().SetMessage({channel, number, 64}, false);
        dynamic_cast<CConstMIDICCMessageTimerProxy&>(proxy).OnTimer();
    }
};

TEST_F(ParamMenus, IdentifiersNameTheCommandsOfParametersAndTriggers)
{
    // The refused identifiers cover an index out of range (99), a missing index, trailing text
    // after the index ("1x") and a name without the "Show_" and "_ControlSetup" parts. Tap tempo
    // is refused here only because no transport with mappings is connected; a later test connects
    // one and gets its menu.
    const struct
    {
        const char* identifier;
        bool made;
    } cases[] = {
        {"Show_dsp.input1_ControlSetup", true},   {"Show_dsp.output0_ControlSetup", true},
        {"Show_NextPreset_ControlSetup", true},   {"Show_PreviousPreset_ControlSetup", true},
        {"Show_AllControls_Setup", true},         {"Show_dsp.input99_ControlSetup", false},
        {"Show_dsp.input_ControlSetup", false},   {"Show_dsp.input1x_ControlSetup", false},
        {"Show_TapTempo_ControlSetup", false},    {"dsp.input1", false},
        {"Show_dsp.output1_ControlSetup", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(Make(c.identifier) != nullptr, c.made);
    }
}

TEST_F(ParamMenus, LearningTogglesAndSwitchesTheGlobalSettingsOff)
{
    auto command = Make("Show_dsp.input1_ControlSetup");
    auto& menu = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*command);
    Core::TValue<bool, System::CMTEventProvider>& useGlobal = m_internals->GetMIDIInputDefault();
    // The switch has to start on, or the check that learning turns it off would prove nothing.
    ASSERT_TRUE(useGlobal.GetValue());

    // The lines returned are those shown before the choice took effect, which is why "MIDI Learn"
    // has no check mark in them.
    const Lines shown = Choose(*command, 1); // "MIDI Learn"
    EXPECT_EQ(shown,
              (Lines{"MIDI Learn Once", "MIDI Learn", "MIDI Unlearn", "-", "[x] Enable Automation (grey)",
                     "Control Settings...", "All Controls Settings..."}));
    ASSERT_NE(menu.GetLearner(), nullptr);
    EXPECT_TRUE(menu.GetLearner()->IsEnabled());
    EXPECT_TRUE(Input(1).IsMIDIEnabled());
    EXPECT_FALSE(useGlobal.GetValue());

    // A learner that is not a once-learner keeps listening, so the second message replaces the
    // first: channel 3, number 7 gives way to channel 5, number 10.
    Receive(menu.GetMessage(), 3, 7);
    Receive(menu.GetMessage(), 5, 10);
    EXPECT_EQ(Input(1).GetChannel(), 5);
    EXPECT_EQ(Input(1).GetNumber(), 10);

    // Dismissing the menu reads its check marks without changing anything.
    EXPECT_EQ(Choose(*command, -1)[1], "[x] MIDI Learn");
    Choose(*command, 1);
    EXPECT_EQ(menu.GetLearner(), nullptr) << "the ticked item again switches learning off";
    Choose(*command, 0);
    ASSERT_NE(menu.GetLearner(), nullptr);
    EXPECT_TRUE(menu.GetLearner()->IsOnce());
    // One message finishes a once-learner. The object remains but is disabled, so the check mark
    // has to follow IsEnabled and not the mere presence of a learner.
    Receive(menu.GetMessage(), 2, 20);
    EXPECT_FALSE(menu.GetLearner()->IsEnabled());
    EXPECT_EQ(Choose(*command, -1)[0], "MIDI Learn Once") << "a finished once-learner shows no check mark";

    // Learning switched this off earlier, so it is turned on again to show that unlearning does
    // not touch it.
    useGlobal.SetValue(true);
    Choose(*command, 2); // "MIDI Unlearn"
    EXPECT_EQ(menu.GetLearner(), nullptr);
    EXPECT_FALSE(Input(1).IsMIDIEnabled());
    EXPECT_TRUE(useGlobal.GetValue()) << "unlearning leaves the global switch alone";
}

TEST_F(ParamMenus, AnOutputTogglesItsAutomation)
{
    auto command = Make("Show_dsp.output0_ControlSetup");
    ASSERT_NE(command, nullptr);
    Core::TValue<bool, System::CMTEventProvider>& useGlobal = m_internals->GetMIDIOutputDefault();
    // Read before the menu runs, because the choice flips it. The expected check mark and final
    // state both derive from this value, so the test holds for either starting state.
    const bool before = Output(0).IsAutomationEnabled();
    const Lines shown = Choose(*command, 4); // "Enable Automation Output"
    EXPECT_EQ(shown[4], std::string(before ? "[x] " : "") + "Enable Automation Output");
    EXPECT_EQ(shown[5], "Control Output Settings...");
    EXPECT_EQ(Output(0).IsAutomationEnabled(), !before);
    EXPECT_FALSE(useGlobal.GetValue());
}

TEST_F(ParamMenus, ATriggerLearnsAndUnlearns)
{
    auto command = Make("Show_NextPreset_ControlSetup");
    auto& menu = dynamic_cast<CMIDITriggerSetupMenuCommand&>(*command);
    IMIDIActionTriggerSetting& trigger = m_internals->GetMIDIController().GetNextPresetTrigger();
    EXPECT_EQ(Choose(*command, 0),
              (Lines{"MIDI Learn Once", "MIDI Learn", "MIDI Unlearn", "-", "Control Settings..."}));
    EXPECT_TRUE(trigger.IsMIDIEnabled());
    Receive(menu.GetMessage(), 9, 33);
    EXPECT_EQ(trigger.GetNumber(), 33);
    EXPECT_EQ(trigger.GetChannel(), 9);
    // Unlearning does two things: it disables the trigger's MIDI control and drops the command's
    // learner.
    Choose(*command, 2);
    EXPECT_FALSE(trigger.IsMIDIEnabled());
    EXPECT_EQ(menu.GetLearner(), nullptr);
}

// The transport's controls get their menus only when the host maps them. Play and record show
// no automation item (their settings item comes right after the separator) and touch no
// use-global switch.
TEST_F(ParamMenus, TheTransportsControlsHaveMenusWhenTheHostMapsThem)
{
    Testing::CFakeTransport transport;
    CGUIConnections connections;
    // Starts from the instance's own connections and replaces only the transport, so the rest of
    // the GUI still finds what it needs.
    connections.CopyFrom(&m_internals->GetGUIConnections());
    connections.Fields().transport = &transport;
    m_gui.Connect(&connections);
    Core::TValue<bool, System::CMTEventProvider>& useGlobal = m_internals->GetMIDIInputDefault();
    {
        // The inner scope destroys these commands, and the dialogs they opened, before the
        // mappings are withdrawn and the GUI is reconnected.
        auto play = Make("Show_dsp.transport.playing_ControlSetup");
        auto& menu = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*play);
        EXPECT_EQ(Choose(*play, 1),
                  (Lines{"MIDI Learn Once", "MIDI Learn", "MIDI Unlearn", "-", "Control Settings..."}));
        EXPECT_TRUE(transport.playingSetting.IsMIDIEnabled());
        // Unlike learning on dsp.input1, learning on Play leaves the switch on.
        EXPECT_TRUE(useGlobal.GetValue());
        Receive(menu.GetMessage(), 4, 80);
        EXPECT_EQ(transport.playingSetting.GetNumber(), 80);
        Choose(*play, 4);
        ASSERT_NE(menu.GetDialog(), nullptr);
        EXPECT_STREQ(menu.GetDialog()->GetTitleText(), "\"Play\" - MIDI & Automation Input Settings");

        auto record = Make("Show_dsp.transport.recording_ControlSetup");
        Choose(*record, 4);
        auto* dialog = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*record).GetDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->GetTitleText(), "\"Recording\" - MIDI & Automation Input Settings");

        const struct
        {
            const char* identifier;
            // A reference, so the loop checks the fake transport's own setting and not a copy
            // taken before learning.
            IMIDIActionTriggerSetting& trigger;
            const char* title;
        } triggers[] = {
            {"Show_TapTempo_ControlSetup", transport.tapTempo, "\"Tap Tempo\" - MIDI Control Settings"},
            {"Show_dsp.transport.Rewind_ControlSetup", transport.rewind,
             "\"Rewind\" - MIDI Control Settings"}};
        for (const auto& t : triggers) {
            SCOPED_TRACE(t.identifier);
            auto command = Make(t.identifier);
            auto& trigger = dynamic_cast<CMIDITriggerSetupMenuCommand&>(*command);
            Choose(*command, 0);
            EXPECT_TRUE(t.trigger.IsMIDIEnabled());
            Choose(*command, 4);
            ASSERT_NE(trigger.GetDialog(), nullptr);
            EXPECT_STREQ(trigger.GetDialog()->GetTitleText(), t.title);
        }
    }
    // The transport stays connected and only its mappings go away, which is enough for all four
    // identifiers to yield null.
    transport.withMappings = false;
    for (const char* id :
         {"Show_TapTempo_ControlSetup", "Show_dsp.transport.Rewind_ControlSetup",
          "Show_dsp.transport.playing_ControlSetup", "Show_dsp.transport.recording_ControlSetup"})
        EXPECT_EQ(Make(id), nullptr) << id;
    // The local connections and transport end with this test while the fixture's GUI lives on, so
    // it is pointed back at the instance's connections first.
    m_gui.Connect(&m_internals->GetGUIConnections());
}

// The menu and what its choice changes (here the use-global switch turned off by learning) are
// one edit gesture of the skin's data.
TEST_F(ParamMenus, AMenuAndWhatItsChoiceDoesAreOneEditGesture)
{
    Core::ICapture* capture = m_gui.GetSkinHost().GetSkinCapture();
    ASSERT_NE(capture, nullptr);
    Testing::CCounter begins(capture->GetBeginCaptureEvent());
    Testing::CCounter ends(capture->GetEndCaptureEvent());
    Core::TIValue<bool>& useGlobal = *m_internals->GetGUIConnections().GetInputControlsUseGlobal();
    // Set before the observer is connected, so the only change it can record is the one made by
    // learning.
    useGlobal.SetValue(true);
    bool capturedAtChange = false;
    // Samples the capture at the moment of the change. Looking after Execute would be too late, as
    // the gesture has ended by then.
    auto seen = Core::MakeCommand([&] { capturedAtChange = capture->IsCaptured(); });
    useGlobal.GetValueChangedEvent()->Connect(seen.get());
    auto command = Make("Show_dsp.input1_ControlSetup");
    Choose(*command, 0);
    // The event was given a plain pointer to a local command, so it is disconnected before that
    // command is destroyed.
    useGlobal.GetValueChangedEvent()->Disconnect(seen.get());
    EXPECT_FALSE(useGlobal.GetValue());
    EXPECT_TRUE(capturedAtChange);
    // Exactly one begin and one end mean the menu and the change it caused share a single gesture.
    EXPECT_EQ(begins.count, 1);
    EXPECT_EQ(ends.count, 1);
    EXPECT_FALSE(capture->IsCaptured());
}

// The four "... MIDI Settings..." actions open their trigger's dialog directly, once, and the
// editor's closing closes it.
TEST_F(ParamMenus, TheNavigationSettingsActionsOpenTheTriggersDialog)
{
    // Names and titles are parallel arrays; their common index is also the trigger number passed
    // to MakeTriggerSettingsCommand.
    const char* names[] = {"Next Preset MIDI Settings...", "Previous Preset MIDI Settings...",
                           "Next Bank MIDI Settings...", "Previous Bank MIDI Settings..."};
    const char* titles[] = {
        "\"Next Preset\" - MIDI Control Settings", "\"Previous Preset\" - MIDI Control Settings",
        "\"Next Bank\" - MIDI Control Settings", "\"Previous Bank\" - MIDI Control Settings"};
    for (int trigger = 0; trigger < 4; ++trigger) {
        SCOPED_TRACE(names[trigger]);
        ASSERT_NE(m_gui.FindAction(names[trigger]), nullptr);
        std::unique_ptr<Core::ICommand> command(MakeTriggerSettingsCommand(m_gui, trigger));
        auto& opener = dynamic_cast<CMIDITriggerSetupDialogCommand&>(*command);
        command->Execute();
        ASSERT_NE(opener.GetDialog(), nullptr);
        CControlSetupDialogBase* dialog = opener.GetDialog();
        EXPECT_EQ(std::string(dialog->GetTitleText()), titles[trigger]);
        EXPECT_NE(dialog->GetNativeHandle(), nullptr);
        // The second run must reuse the dialog: the same pointer comes back instead of a new one.
        command->Execute();
        EXPECT_EQ(opener.GetDialog(), dialog) << "made once, shown again";
    }
    // Valid trigger numbers are 0 to 3, so the first one past the end gives no command.
    EXPECT_EQ(MakeTriggerSettingsCommand(m_gui, 4), nullptr);
}

} // namespace
} // namespace Orlo::Audio::Plugin
