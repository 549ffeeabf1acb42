/*
 * Exercises MIDI messages, per-parameter controller settings, action triggers and the timer proxy
 * through their public setters, records and events. Tests of notification connect a counting
 * command to an event, drive the object and compare the count, so a notification too many fails
 * just like a wrong value. Range and curve tests push numbers through ParamValueToPosition and
 * ParamPositionToValue, with a CParamInfo supplying the parameter's own ends. Records are built in
 * memory or parsed from XML text. Two tests add a second thread, and the proxy tests use
 * hand-driven timers, so relaying happens only when the test calls Tick.
 */
#include "audio/plugin/midi_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/memory_data_object.h"
#include "core/xml_data_object.h"
#include "datamodel/object_info.h"
#include "tests/audio/plugin/plugin_test_support.h"

using namespace Orlo::Audio::Plugin;

namespace {

// The count is a plain int, so connect it only to events that fire on the thread that reads it.
struct CCounter
{
    int count = 0;
    void Hit() { ++count; }
};

} // namespace

// Pins the split between the two events: received fires for each message set, changed only when
// the content differs or the set is forced.
TEST(MIDICCMessage, SameMessageTwiceChangesOnceAndIsReceivedTwice)
{
    CMIDICCMessage message;
    CCounter changed, received;
    Orlo::Core::TCommand<CCounter> onChanged(&changed, &CCounter::Hit), onReceived(&received, &CCounter::Hit);
    message.GetChangedEvent()->Connect(&onChanged);
    message.GetReceivedEvent()->Connect(&onReceived);

    // The second and third numbers are the controller and the value, as the field setters and
    // getters further down show.
    message.SetMessage({1, 7, 64}, false);
    message.SetMessage({1, 7, 64}, false);
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(received.count, 2);

    // Forced, an equal message still counts as a change.
    CMIDICCMessage copy;
    copy.SetMessage({1, 7, 64}, false);
    message.Set(copy, true);
    EXPECT_EQ(changed.count, 2);
    EXPECT_EQ(received.count, 3);

    // Field setters: a change notifies both, an equal value only the received event.
    message.SetValue(64);
    // Starting from changed 2 and received 3, SetValue(64) matches the held value and raises
    // received to 4 only; controller 8 differs from 7, so both rise, to 3 and 5.
    message.SetController(8);
    EXPECT_EQ(changed.count, 3);
    EXPECT_EQ(received.count, 5);
    EXPECT_EQ(message.GetController(), 8);
}

// The two constructor arguments are the numbers of input and output parameters. MIDI starts
// switched off, so a new controller reacts to automation alone until a setting is enabled.
TEST(MIDIController, SizesOneSettingPerParameterWithAutomationOnlyForInputs)
{
    CMIDIController controller(23, 1);
    ASSERT_EQ(controller.GetInputSettings().GetCount(), 23);
    ASSERT_EQ(controller.GetOutputSettings().GetCount(), 1);
    const IConstMIDICCSetting& bypass = *controller.GetInputSettings().GetAt(0);
    EXPECT_TRUE(bypass.IsAutomationEnabled());
    EXPECT_FALSE(bypass.IsMIDIEnabled());
    EXPECT_FALSE(controller.GetOutputSettings().GetAt(0)->IsAutomationEnabled());
    EXPECT_FALSE(controller.IsMidiOutForInputParamsEnabled());
    EXPECT_FALSE(controller.IsMidiOutForProgramChangeEnabled());
    EXPECT_FALSE(controller.IsMidiOutForBankSelectEnabled());
}

TEST(MIDICCSetting, NotifiesOnlyRealChanges)
{
    CMIDICCSetting setting;
    CCounter changed;
    Orlo::Core::TCommand<CCounter> onChanged(&changed, &CCounter::Hit);
    setting.GetChangedEvent()->Connect(&onChanged);
    setting.SetNumber(7);
    setting.SetNumber(7);
    setting.SetMin(0.25);
    setting.SetMin(0.25);
    // Four setter calls, but each second one repeats the held value, so only two count.
    EXPECT_EQ(changed.count, 2);

    CMIDICCSetting other;
    other.CopyFrom(setting);
    EXPECT_EQ(other.GetNumber(), 7);
    EXPECT_EQ(other.GetMin(), 0.25);
    // The other setting already holds the same values, so copying them back is no change and the
    // count stays at 2.
    setting.CopyFrom(other);
    EXPECT_EQ(changed.count, 2);

    // Assigning one setting to another copies every value and fires nothing.
    CInputMIDICCSetting source;
    source.SetNumber(9);
    source.SetMax(4.0);
    // The source is an input setting, whose automation flag starts on, so the flag is checked
    // below together with the number and the maximum that were set by hand.
    static_cast<CMIDICCSetting&>(setting) = source;
    EXPECT_EQ(setting.GetNumber(), 9);
    EXPECT_EQ(setting.GetMax(), 4.0);
    EXPECT_TRUE(setting.IsAutomationEnabled());
    EXPECT_EQ(changed.count, 2);
}

// One row of the mapping table: a setting's ends and curve, a value in the parameter's units and
// the position from 0 to 1 it should map to. Curve 6 is the linear one.
struct PositionCase
{
    double min;
    double max;
    int curve;
    double value;
    // Position 0 belongs to min and 1 to max, whichever is larger: with ends 4 and 2, value 3.5
    // gives (3.5 - 4) / (2 - 4) = 0.25.
    double position;
};

// A parameter from 0 to 10; NaN ends (read from a record) stand for the parameter's own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets both ends the way a record does, NaN included.
void SetEnds(CMIDICCSetting& setting, double min, double max)
{
    // SetMax refuses NaN, so a record is the way to hand an end back to the parameter. Only the
    // two ends are written here.
    Orlo::Serialization::CMemDataObject stored;
    stored.WriteDouble("min", min);
    stored.WriteDouble("max", max);
    setting.DeSerializeFrom(stored);
}

const PositionCase kPositionCases[] = {
    {kNaN, kNaN, 6, 0.0, 0.0},  {kNaN, kNaN, 6, 10.0, 1.0},
    {kNaN, kNaN, 6, 2.5, 0.25}, {2.0, 4.0, 6, 3.0, 0.5}, // a narrowed range
    {2.0, 4.0, 6, 9.0, 1.0},                             // beyond the range: clamped
    {4.0, 2.0, 6, 3.5, 0.25},                            // an inverted range runs backwards
};

// With NaN ends the parameter's 0 to 10 applies, so 2.5 maps to 0.25; with ends 2 and 4, value 3
// lies halfway and maps to 0.5.
TEST(MIDICCSetting, MapsValuesThroughTheRangeBothWays)
{
    Orlo::DataModel::Objects::CParamInfo info(Orlo::DataModel::Objects::kParamTypeContinuous, 0, 10, 0, "P");
    for (const auto& c : kPositionCases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " value " << c.value);
        CMIDICCSetting setting;
        SetEnds(setting, c.min, c.max);
        setting.SetCurve(c.curve);
        EXPECT_NEAR(ParamValueToPosition(info, setting, c.value), c.position, 1e-12);
        // Only inner positions are mapped back, because clamping loses the value at the ends: 9 in
        // the range 2 to 4 gives position 1, which cannot lead back to 9.
        if (c.position > 0.0 && c.position < 1.0) {
            EXPECT_NEAR(ParamPositionToValue(info, setting, c.position), c.value, 1e-12);
        }
    }
}

// Control Min set equal to Control Max: the position is the value's offset from that end, not 0.
TEST(MIDICCSetting, EndsThatMeetGiveTheOffsetFromThem)
{
    Orlo::DataModel::Objects::CParamInfo info(Orlo::DataModel::Objects::kParamTypeContinuous, 0, 100, 0, "P");
    CMIDICCSetting setting;
    setting.SetMin(20.0);
    setting.SetMax(20.0);
    // The expected numbers are the offset from 20 over the parameter's full range: (50 - 20) / 100
    // = 0.3 and (100 - 20) / 100 = 0.8. Value 0 lies below the ends and gives 0 instead of -0.2.
    for (const auto& [value, position] : {std::pair{0.0, 0.0}, {20.0, 0.0}, {50.0, 0.3}, {100.0, 0.8}}) {
        SCOPED_TRACE(value);
        EXPECT_NEAR(ParamValueToPosition(info, setting, value), position, 1e-12);
    }
}

// Compares the overload that takes a cache with the one that does not. A cache that kept stale
// ends or a stale curve would show up as a difference.
TEST(MIDICCSetting, KeptEndPositionsGiveTheSameValuesAndFollowNewEnds)
{
    Orlo::DataModel::Objects::CParamInfo info(Orlo::DataModel::Objects::kParamTypeContinuous, 0, 10, 0, "P");
    // One cache serves the whole test on purpose: it has to notice each change of the setting by
    // itself, as nothing here resets it.
    CRangePositionsCache cache;
    CMIDICCSetting setting;
    // Ends changing from case to case, and back to the first.
    for (const double ends : {kNaN, 2.0, 4.0, kNaN}) {
        // 2 gives the range 2 to 8 and 4 gives 4 to 6, while NaN leaves both ends to the
        // parameter.
        SetEnds(setting, ends, std::isnan(ends) ? ends : 10.0 - ends);
        for (double position : {0.0, 0.3, 0.7, 1.0}) {
            SCOPED_TRACE(testing::Message() << ends << " at " << position);
            // Compared exactly, without a tolerance: caching may save work but must not alter a
            // single bit of the result.
            EXPECT_EQ(ParamPositionToValue(info, setting, position, cache),
                      ParamPositionToValue(info, setting, position));
        }
    }
    // The kept curve follows a new one, and back.
    for (const int curve : {3, 12, 0, 3}) {
        // The ends stay as the previous loop left them, so the curve is the only thing that can
        // make the cache out of date.
        setting.SetCurve(curve);
        for (double position : {0.0, 0.3, 0.7, 1.0}) {
            SCOPED_TRACE(testing::Message() << "curve " << curve << " at " << position);
            EXPECT_EQ(ParamPositionToValue(info, setting, position, cache),
                      ParamPositionToValue(info, setting, position));
        }
    }
}

// Goes from position to value and back for all thirteen curves, so the two functions must stay
// inverse to each other. The tolerance is wider than in the linear cases because the trip passes
// through a curve and its inverse.
TEST(MIDICCSetting, ResponseCurvesRoundTrip)
{
    Orlo::DataModel::Objects::CParamInfo info(Orlo::DataModel::Objects::kParamTypeContinuous, 0, 10, 0, "P");
    for (int curve = 0; curve <= 12; ++curve) {
        SCOPED_TRACE(curve);
        CMIDICCSetting setting;
        setting.SetMin(0.0);
        setting.SetMax(10.0);
        setting.SetCurve(curve);
        for (double position : {0.0, 0.3, 0.7, 1.0}) {
            const double value = ParamPositionToValue(info, setting, position);
            EXPECT_NEAR(ParamValueToPosition(info, setting, value), position, 1e-9);
        }
    }
}

namespace {

// ToString hands over a char array that the caller must free with delete[]. The returned string is
// a copy made before the array is released; a null text becomes an empty string.
std::string Text(const Orlo::Serialization::CXmlDataObject& document)
{
    char* text = nullptr;
    EXPECT_TRUE(document.ToString(&text));
    std::unique_ptr<char[]> owned(text);
    return text ? text : "";
}

} // namespace

// The first half fixes the written form, the second reads three record versions. Channel, number
// and maximum are the same in all rows, so the table lists only what differs between versions.
TEST(MIDICCSetting, WritesItsRecordInOrderAndReadsOlderLayouts)
{
    CInputMIDICCSetting input; // the defaults' record, min and max 0
    Orlo::Serialization::CXmlDataObject document("S");
    EXPECT_TRUE(input.SerializeTo(document));
    // The whole text is compared, so the order of the attributes and the way numbers and names are
    // written are part of the format.
    EXPECT_EQ(Text(document),
              R"(<?xml version="1.0" encoding="UTF-8"?><S channel="0" version="3" number="0" )"
              R"(midiEnabled="0" automationEnabled="1" curve="Linear" min="0" max="0" type="CC"/>)");

    struct Case
    {
        const char* text;
        bool midi;
        bool automation;
        int curve;
        int type;
        // The result expected from DeSerializeFrom. False does not mean that nothing was read: the
        // row with the unknown curve still takes its channel, number and maximum.
        bool ok;
    };
    const Case cases[] = {
        {R"(<S version="3" channel="2" number="5" midiEnabled="1" automationEnabled="0" curve="Exp3" min="1" max="2" type="Note"/>)",
         true, false, 12, 2, true},
        // Version 2: "enabled" and the automation default of an input setting.
        {R"(<S version="2" channel="2" number="5" enabled="1" curve="Log3" min="1" max="2" type="NoteOnOff"/>)",
         true, true, 0, 1, true},
        // Version 1: no type; an unknown curve name reads as linear and fails.
        {R"(<S version="1" channel="2" number="5" enabled="0" curve="Bendy" min="1" max="2" type="Note"/>)",
         false, true, 6, 0, false},
    };
    // The last row does carry type="Note", yet type 0 is expected, because a version 1 record's
    // type is not read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Orlo::Serialization::CXmlDataObject stored("S");
        ASSERT_TRUE(stored.Parse(c.text));
        CInputMIDICCSetting setting;
        int changes = 0;
        Orlo::Core::TFunctorCommand count([&] { ++changes; });
        setting.GetChangedEvent()->Connect(&count);
        EXPECT_EQ(setting.DeSerializeFrom(stored), c.ok);
        EXPECT_EQ(setting.GetChannel(), 2);
        EXPECT_EQ(setting.GetNumber(), 5);
        EXPECT_EQ(setting.IsMIDIEnabled(), c.midi);
        EXPECT_EQ(setting.IsAutomationEnabled(), c.automation);
        EXPECT_EQ(setting.GetCurve(), c.curve);
        EXPECT_EQ(setting.GetType(), c.type);
        EXPECT_EQ(setting.GetMax(), 2.0);
        // Reading replaces several fields at once but must notify a single time, after which
        // listeners can look at the whole setting.
        EXPECT_EQ(changes, 1);
        // The command is declared after the setting and so destroyed first; it has to leave the
        // event before that.
        setting.GetChangedEvent()->Disconnect(&count);
    }
}

// Offers bad values to both ways in, records first and setters after. A refused value leaves the
// held one in place and fires nothing.
TEST(MIDICCSetting, RefusesValuesOutOfRangeInSettersAndRecords)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case
    {
        int channel;
        int number;
        // storedMin and storedMax are what the record offers; min and max further down are what
        // the setting should hold afterwards.
        double storedMin;
        double storedMax;
        double min;
        double max;
    };
    // The setting starts at channel 3, number 9, 1..2; refused values keep those.
    const Case cases[] = {
        {17, 300, kInf, -kInf, 1.0, 2.0},
        {-3, -1, kNaN, 5.0, kNaN, 5.0}, // NaN is the parameter's own end
        {16, 127, 0.0, 0.0, 0.0, 0.0},
    };
    // Fields are judged one by one: the second row's channel -3 and number -1 are refused, while
    // its NaN and 5 are taken as ends from the same record.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " " << c.number << " " << c.storedMin);
        CMIDICCSetting setting;
        setting.SetChannel(3);
        setting.SetNumber(9);
        setting.SetMin(1.0);
        setting.SetMax(2.0);
        Orlo::Serialization::CMemDataObject stored;
        stored.WriteInt("version", 3);
        stored.WriteInt("channel", c.channel);
        stored.WriteInt("number", c.number);
        stored.WriteDouble("min", c.storedMin);
        stored.WriteDouble("max", c.storedMax);
        setting.DeSerializeFrom(stored);
        // Channels 0 to 16 and numbers 0 to 127 are accepted, limits included; the third row sits
        // right on the upper ones with 16 and 127.
        EXPECT_EQ(setting.GetChannel(), c.channel >= 0 && c.channel <= 16 ? c.channel : 3);
        EXPECT_EQ(setting.GetNumber(), c.number >= 0 && c.number <= 127 ? c.number : 9);
        // NaN never compares equal, not even to itself, so it needs a check of its own.
        if (std::isnan(c.min))
            EXPECT_TRUE(std::isnan(setting.GetMin()));
        else
            EXPECT_EQ(setting.GetMin(), c.min);
        EXPECT_EQ(setting.GetMax(), c.max);
    }

    CMIDICCSetting setting;
    int changes = 0;
    Orlo::Core::TFunctorCommand count([&] { ++changes; });
    setting.GetChangedEvent()->Connect(&count);
    setting.SetChannel(17);
    setting.SetChannel(-3);
    setting.SetNumber(300);
    setting.SetCurve(13);
    setting.SetType(3);
    setting.SetMin(kInf);
    setting.SetMax(kNaN);
    // Seven refused calls so far, one of them for each field or end, leave the defaults standing,
    // such as channel 0 and curve 6.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(setting.GetChannel(), 0);
    EXPECT_EQ(setting.GetCurve(), 6);
    // Negative infinity is refused like the positive one; only the finite 3.0 after it counts,
    // which makes one change.
    setting.SetMin(-kInf);
    setting.SetMin(3.0);
    EXPECT_EQ(changes, 1);
    setting.GetChangedEvent()->Disconnect(&count);
}

// For outputs, index i shows the name that index 12 - i has for inputs: 8 shows the name of 4,
// "Fast 1", and 6 is its own mirror. Outside 0 to 12 there is no name, and the result is null in
// both directions.
TEST(MIDICCSetting, DisplayNamesOfOutputListsRunBackwards)
{
    EXPECT_STREQ(GetResponseCurveDisplayName(0, false), "Fast 5");
    EXPECT_STREQ(GetResponseCurveDisplayName(12, false), "Slow 5");
    EXPECT_STREQ(GetResponseCurveDisplayName(0, true), "Slow 5");
    EXPECT_STREQ(GetResponseCurveDisplayName(12, true), "Fast 5");
    EXPECT_STREQ(GetResponseCurveDisplayName(6, true), "Linear");
    EXPECT_STREQ(GetResponseCurveDisplayName(4, false), "Fast 1");
    EXPECT_STREQ(GetResponseCurveDisplayName(8, true), "Fast 1");
    EXPECT_EQ(GetResponseCurveDisplayName(13, false), nullptr);
    EXPECT_EQ(GetResponseCurveDisplayName(-1, true), nullptr);
}

TEST(MIDIActionTriggerSetting, NotifiesRealChangesOnceAlsoWhenRead)
{
    CMIDIActionTriggerSetting trigger;
    int changes = 0;
    Orlo::Core::TFunctorCommand count([&] { ++changes; });
    trigger.GetChangedEvent()->Connect(&count);
    trigger.SetNumber(5);
    trigger.SetNumber(5);
    // Channel 17, type 2 and number 128 are all refused, so the count stays at the one change made
    // by the first SetNumber(5). A trigger takes type 1 at most, while a controller setting also
    // knows type 2.
    trigger.SetChannel(17);
    trigger.SetType(2);
    trigger.SetNumber(128);
    EXPECT_EQ(changes, 1);

    Orlo::Serialization::CXmlDataObject document("T");
    EXPECT_TRUE(trigger.SerializeTo(document));
    EXPECT_EQ(Text(document), R"(<?xml version="1.0" encoding="UTF-8"?><T channel="0" number="5" )"
                              R"(midiEnabled="0" type="CC"/>)");

    Orlo::Serialization::CXmlDataObject stored("T");
    ASSERT_TRUE(stored.Parse(R"(<T channel="4" number="6" midiEnabled="1" type="NoteOn"/>)"));
    EXPECT_TRUE(trigger.DeSerializeFrom(stored));
    EXPECT_EQ(changes, 2) << "four values changed, one notification";
    EXPECT_EQ(trigger.GetType(), 1);
    EXPECT_TRUE(trigger.DeSerializeFrom(stored));
    EXPECT_EQ(changes, 2) << "the same record again changes nothing";

    Orlo::Serialization::CXmlDataObject bad("T");
    ASSERT_TRUE(bad.Parse(R"(<T channel="17" number="300" midiEnabled="1" type="Pitch"/>)"));
    // Channel, number and type are each out of range or unknown and keep their values. The MIDI
    // flag equals the held one, so the failed read changes nothing and stays silent.
    EXPECT_FALSE(trigger.DeSerializeFrom(bad));
    EXPECT_EQ(trigger.GetChannel(), 4);
    EXPECT_EQ(trigger.GetNumber(), 6);
    EXPECT_EQ(trigger.GetType(), 1);
    EXPECT_EQ(changes, 2);
    trigger.GetChangedEvent()->Disconnect(&count);
}

// Reads the setting and the trigger in a loop on one thread while another writes them without a
// lock, which gives a thread checker something to watch.
TEST(MIDICCSetting, TheAudioThreadReadsWhileTheGUIWrites)
{
    CInputMIDICCSetting setting;
    CMIDIActionTriggerSetting trigger;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        unsigned long sum = 0;
        double max = 0.0;
        while (!done.load()) {
            sum += unsigned(setting.GetChannel() + setting.GetNumber() + trigger.GetNumber()) +
                   (setting.IsMIDIEnabled() ? 1u : 0u);
            max = setting.GetMax();
        }
        // Both results are used after the loop, so the reads in it are not dropped as unneeded.
        EXPECT_GE(sum, 0u);
        EXPECT_GE(max, 0.0);
    });
    for (int i = 0; i < 500; ++i) {
        // The remainders cover exactly the accepted ranges, 0 to 16 and 0 to 127, so no write is
        // refused.
        setting.SetChannel(i % 17);
        setting.SetNumber(i % 128);
        setting.SetMIDIEnabled(i % 2 == 0);
        setting.SetMax(double(i));
        trigger.SetNumber(i % 128);
    }
    done.store(true);
    // The join must come before the objects go out of scope and before the final check; the last
    // number written is 499 % 128 = 115.
    audio.join();
    EXPECT_EQ(setting.GetNumber(), 499 % 128);
}

TEST(MIDICCMessageTimerProxy, RelaysMergedNotificationsOnTheTickReceivedFirst)
{
    // The timers and the source are declared outside the inner block so that both outlive the
    // proxy, and so that its departure from them can be checked afterwards.
    Orlo::Audio::Plugin::Testing::CManualTimers timers;
    CMIDICCMessage source;
    std::vector<std::string> seen;
    {
        CConstMIDICCMessageTimerProxy proxy(&source, &timers);
        auto changed = Orlo::Core::MakeCommand([&] { seen.push_back("changed"); });
        auto received = Orlo::Core::MakeCommand([&] { seen.push_back("received"); });
        proxy.GetChangedEvent()->AddListener(changed.get());
        proxy.GetReceivedEvent()->AddListener(received.get());
        EXPECT_EQ(timers.GetCount(), 1);
        EXPECT_EQ(proxy.GetRefreshTime(), 50);

        source.SetMessage({1, 7, 10}, false);
        source.SetMessage({1, 8, 10}, false);
        // Three messages set before one tick are merged: the tick relays a single received and a
        // single changed notification, in that order.
        source.SetMessage({2, 8, 11}, false);
        EXPECT_TRUE(seen.empty()) << "nothing is relayed before the tick";
        EXPECT_EQ(proxy.GetController(), 8) << "the getters read the source";
        timers.Tick();
        EXPECT_EQ(seen, (std::vector<std::string>{"received", "changed"}));
        // Nothing arrived since the last tick, so this one must relay nothing.
        timers.Tick();
        EXPECT_EQ(seen.size(), 2u);
        source.SetMessage({2, 8, 11}, false);
        timers.Tick();
        EXPECT_EQ(seen.back(), "received") << "an unchanged message is only received";

        const int adds = timers.GetAdds();
        proxy.SetRefreshTime(50);
        EXPECT_EQ(timers.GetAdds(), adds + 1) << "the same period still re-registers";
        proxy.SetRefreshTime(20);
        EXPECT_EQ(proxy.GetRefreshTime(), 20);
        // Changing the period replaces the registration instead of adding a second one, so the
        // proxy still has one timer.
        EXPECT_EQ(timers.GetCount(), 1);
        // The commands are declared after the proxy and are destroyed before it, so they are taken
        // off its events first.
        proxy.GetChangedEvent()->Disconnect(changed.get());
        proxy.GetReceivedEvent()->Disconnect(received.get());
    }
    EXPECT_EQ(timers.GetCount(), 0) << "the proxy leaves the provider";
    source.SetMessage({3, 1, 1}, false); // no listener of the proxy is left on the source
}

TEST(MIDICCMessageTimerProxy, MessagesSetOnAnotherThreadReachTheTimerThread)
{
    Orlo::Audio::Plugin::Testing::CManualTimers timers;
    CMIDICCMessage source;
    CConstMIDICCMessageTimerProxy proxy(&source, &timers);
    // A plain int is enough although messages are set on another thread: the proxy calls its
    // listeners from Tick, which runs on this one.
    int changes = 0;
    auto changed = Orlo::Core::MakeCommand([&] { ++changes; });
    proxy.GetChangedEvent()->AddListener(changed.get());
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 200; ++i)
            source.SetMessage({1, i % 128, i}, false);
        done.store(true);
    });
    while (!done.load())
        timers.Tick();
    audio.join();
    // The last messages may have arrived after the loop's final tick; one more tick after the join
    // delivers them.
    timers.Tick();
    // How many changes are seen depends on timing, as 200 messages can merge into as few as one
    // notification. Only the final value, 199, is certain.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(proxy.GetValue(), 199);
    proxy.GetChangedEvent()->Disconnect(changed.get());
}
