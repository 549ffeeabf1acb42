#include "audio/plugin/gui/control_setup_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/plugin/gui/param_menus.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_internals.h"
#include "core/thread_invoker.h"
#include "tests/audio/plugin/gui/editor_fixture.h"
#include "tests/audio/plugin/gui/event_counter.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "win32/menu.h"

namespace Orlo::Audio::Plugin {
namespace {

using Lines = std::vector<std::string>;

// An invoker of another thread: posted commands wait until the test runs them.
class CQueuedInvoker final : public System::IThreadInvoker
{
public:
    bool InvokeSync(Core::ICommand* command, bool owned) override
    {
        command->Execute();
        if (owned)
            delete command;
        return true;
    }
    bool InvokeAsync(Core::ICommand* command, bool owned) override
    {
        queue.emplace_back(command, owned);
        return true;
    }
    bool IsInvokerThread() override { return onThread; }
    void RunAll()
    {
        auto pending = std::move(queue);
        for (auto& [command, owned] : pending) {
            command->Execute();
            if (owned)
                delete command;
        }
    }
    ~CQueuedInvoker() override
    {
        for (auto& [command, owned] : queue)
            if (owned)
                delete command;
    }

    bool onThread = false;
    std::vector<std::pair<Core::ICommand*, bool>> queue;
};

TEST(GUIThreadEventRelay, NotificationsFromAnotherThreadArriveOnceOnTheGUIThread)
{
    CQueuedInvoker invoker;
    CMIDICCSetting setting;
    {
        CGUIThreadEventRelay relay(setting.GetChangedEvent(), &invoker);
        Testing::CCounter seen(relay.GetEvent());
        std::thread other([&] {
            setting.SetNumber(1);
            setting.SetNumber(2);
        });
        other.join();
        EXPECT_EQ(seen.count, 0) << "nothing runs on the notifying thread";
        EXPECT_EQ(invoker.queue.size(), 1u) << "coalesced";
        invoker.RunAll();
        EXPECT_EQ(seen.count, 1);
        invoker.onThread = true;
        setting.SetNumber(3);
        EXPECT_EQ(seen.count, 2) << "on the GUI thread at once";
        invoker.onThread = false;
        setting.SetNumber(4);
    }
    invoker.RunAll(); // posted before the relay went: does nothing
    setting.SetNumber(5);
    EXPECT_TRUE(invoker.queue.empty());
}

class ControlSetupDialogs : public Testing::CEditorFixture
{
protected:
    void SetUp() override { Build(); }
    std::unique_ptr<Core::ICommand> Make(const char* identifier)
    {
        return std::unique_ptr<Core::ICommand>(MakeControlSetupCommand(m_gui, identifier));
    }
    static void Choose(Core::ICommand& command, int choice)
    {
        Win32::Testing::ScriptMenuChoice({choice});
        command.Execute();
    }
};

TEST_F(ControlSetupDialogs, TitlesAndColumnsOfInputsOutputsAndTriggers)
{
    auto input = Make("Show_dsp.input1_ControlSetup");
    Choose(*input, 5); // "Control Settings..."
    CControlSetupDialogBase* dialog = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*input).GetDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->GetNativeHandle(), nullptr);
    const std::string name = m_internals->GetInputParamsInfo().GetAt(1)->GetName();
    EXPECT_EQ(std::string(dialog->GetTitleText()), "\"" + name + "\" - MIDI & Automation Input Settings");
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
    Choose(*trigger, 4);
    dialog = dynamic_cast<CMIDITriggerSetupMenuCommand&>(*trigger).GetDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(std::string(dialog->GetTitleText()), "\"Next Preset\" - MIDI Control Settings");
    EXPECT_EQ(dialog->GetHeadings(), (Lines{"Enable MIDI", "Channel (0-16)", "CC (0-127)", ""}));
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
    dialog->DestroyNativeWindow();
    EXPECT_FALSE(dialog->GetLearner().IsEnabled());
    EXPECT_EQ(dialog->GetControlCount(), 0);

    Choose(*input, 5);
    EXPECT_EQ(dialog->GetControlCount(), controls) << "reopening builds the controls again";
    Choose(*input, 5);
    EXPECT_EQ(dialog->GetControlCount(), controls) << "showing it again builds nothing more";

    m_gui.Close();
    EXPECT_EQ(dialog->GetNativeHandle(), nullptr);
}

TEST_F(ControlSetupDialogs, LearningInTheDialogWritesTheSettingAndAnEditSwitchesTheGlobalSettingsOff)
{
    auto input = Make("Show_dsp.input1_ControlSetup");
    auto& menu = dynamic_cast<CMIDIAutomSetupMenuCommand&>(*input);
    Choose(*input, 5);
    CControlSetupDialogBase* dialog = menu.GetDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->GetLearner().SetEnabled(true);
    m_internals->GetMIDIController().GetEditableLastMessage().SetMessage({4, 44, 1}, false);
    dynamic_cast<CConstMIDICCMessageTimerProxy&>(menu.GetMessage()).OnTimer();
    EXPECT_EQ(m_internals->GetMIDIController().GetInputSettings().GetAt(1)->GetNumber(), 44);
    EXPECT_EQ(m_internals->GetMIDIController().GetInputSettings().GetAt(1)->GetChannel(), 4);

    Core::TValue<bool, System::CMTEventProvider>& useGlobal = m_internals->GetMIDIInputDefault();
    ASSERT_TRUE(useGlobal.GetValue());
    dynamic_cast<Core::CEventProvider*>(dialog->GetSettingsEditedEvent())->Notify(); // an edit begins
    EXPECT_FALSE(useGlobal.GetValue());
}

} // namespace
} // namespace Orlo::Audio::Plugin
