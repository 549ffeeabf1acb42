/*
 * Feeds messages into a CMIDICCMessage and checks what a learner copies from it into a setting
 * while switched on. The first two values given to SetMessage come back as channel and number. The
 * learner's last constructor argument decides whether it stops after one message (true) or goes on
 * (false). Everything happens within SetMessage, so no timer or window is needed.
 */
#include "audio/plugin/gui/midi_learners.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/audio/plugin/gui/event_counter.h"

namespace Orlo::Audio::Plugin {
namespace {

using Testing::CCounter;

TEST(MIDILearner, LearnsOnceThenSwitchesItselfOff)
{
    CMIDICCMessage message;
    CMIDICCSetting setting;
    // Starts away from 0, so that learning visibly sets the type.
    setting.SetType(2); // "Note" becomes "CC"
    CMIDILearner learner(&message, &setting, true);
    CCounter switched(learner.GetEnableChangedEvent());
    message.SetMessage({2, 1, 1}, false);
    EXPECT_EQ(setting.GetNumber(), 0) << "nothing is learned before the switch is on";

    learner.SetEnabled(true);
    EXPECT_EQ(setting.GetChannel(), 0) << "the message before the switch is not copied";
    CCounter changed(setting.GetChangedEvent());
    message.SetMessage({3, 7, 64}, false);
    EXPECT_EQ(setting.GetType(), 0);
    EXPECT_EQ(setting.GetNumber(), 7);
    EXPECT_EQ(setting.GetChannel(), 3);
    EXPECT_FALSE(setting.IsMIDIEnabled()) << "the MIDI switch is the menu's";
    EXPECT_FALSE(learner.IsEnabled());
    // One notification for switching on by hand and one for the learner switching itself off.
    EXPECT_EQ(switched.count, 2);
    // One message may raise several change notifications, so the count is remembered rather than
    // fixed.
    const int changes = changed.count;
    message.SetMessage({5, 9, 1}, false);
    EXPECT_EQ(setting.GetNumber(), 7);
    EXPECT_EQ(changed.count, changes);
}

TEST(MIDILearner, LearnsContinuouslyAndIgnoresARepeatedMessage)
{
    CMIDICCMessage message;
    CMIDICCSetting setting;
    CMIDILearner learner(&message, &setting, false);
    learner.SetEnabled(true);
    CCounter changed(setting.GetChangedEvent());
    message.SetMessage({3, 7, 10}, false);
    const int afterFirst = changed.count;
    message.SetMessage({3, 7, 10}, false);
    EXPECT_EQ(changed.count, afterFirst) << "the same message twice teaches once";
    message.SetMessage({5, 10, 10}, false);
    EXPECT_EQ(setting.GetNumber(), 10);
    EXPECT_EQ(setting.GetChannel(), 5);
    EXPECT_TRUE(learner.IsEnabled());
}

// The message and the trigger outlive the learner, so its destructor must end the connection
// itself.
TEST(MIDITriggerLearner, SetsTypeNumberAndChannelAndStopsWhenDeleted)
{
    CMIDICCMessage message;
    CMIDIActionTriggerSetting trigger;
    trigger.SetType(1);
    auto learner = std::make_unique<CMIDITriggerLearner>(&message, &trigger, false);
    learner->SetEnabled(true);
    message.SetMessage({4, 20, 1}, false);
    EXPECT_EQ(trigger.GetType(), 0);
    EXPECT_EQ(trigger.GetNumber(), 20);
    EXPECT_EQ(trigger.GetChannel(), 4);
    EXPECT_FALSE(trigger.IsMIDIEnabled());
    learner.reset();
    message.SetMessage({6, 30, 1}, false);
    EXPECT_EQ(trigger.GetNumber(), 20) << "a deleted learner no longer listens";
}

} // namespace
} // namespace Orlo::Audio::Plugin
