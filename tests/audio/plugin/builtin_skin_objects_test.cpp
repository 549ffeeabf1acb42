/*
 * Checks the objects that a plugin instance registers in a skin model so that skins can reach its
 * state by identifier. A fake instance supplies the sources, such as parameters, sample rate, MIDI
 * settings and meters, and Register builds proxies for them in the model. Values changed at the
 * source reach the proxies at a timer tick, which the tests fire by hand, while writes to a proxy
 * go straight to the source. Tests that alter the instance's fields or metadata do so before
 * Register, since registration decides which objects and listeners exist.
 */
#include "audio/plugin/builtin_skin_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/skin_model_exposure.h"
#include "core/message_log.h"
#include "datamodel/interface_holders.h"
#include "datamodel/proxies/shared_metadata.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::Audio::Plugin;
using Orlo::Audio::Plugin::Testing::CFakeInstance;
using Orlo::Audio::Plugin::Testing::CManualTimers;

namespace {

// Stands in for a listener command and records how often it was run. The counter is atomic, so it
// stays correct even if commands run on different threads.
struct CCounter final : public Core::ICommand
{
    void Execute() override { ++count; }
    std::atomic<int> count{0};
};

// A model on a manual timer with the built-in objects of a fake instance.
class BuiltInObjects : public ::testing::Test
{
protected:
    // Without an exposure every object is made; with one, registration is limited by the
    // identifiers it names. The listeners are passed all together or not at all, so a test can
    // tell from the four counters which of them a write reached.
    void Register(const AppEngine::ISkinModelExposure* referenced = nullptr, bool withListeners = false)
    {
        RegisterBuiltInSkinObjects(instance.record, model, referenced, withListeners ? &a : nullptr,
                                   withListeners ? &b : nullptr, withListeners ? &midiIn : nullptr,
                                   withListeners ? &midiOut : nullptr, false);
    }
    DataModel::Objects::IConstCaptureParam* ConstParam(const char* id)
    {
        return AppEngine::FindConstParamById(model.GetObjects(), id, false);
    }
    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        return AppEngine::FindParamById(model.GetObjects(), id, false);
    }
    bool Has(const char* id) { return Orlo::TestLookups::GetObject(model.GetObjects(), id) != nullptr; }
    // Reports what was found in the order of kAllIds, which lets a test compare against a plain
    // list. Identifiers missing from that table go unnoticed.
    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (const char* id : kAllIds) {
            if (Has(id))
                ids.push_back(id);
        }
        return ids;
    }

    // A selection rather than the full set: midi.input1.min, for one, is registered too but not
    // listed. A new entry must exist after a plain Register, because one test expects all of them
    // to be found.
    static constexpr const char* kAllIds[] = {
        "dsp.sample_rate", "dsp.max_block_size", "dsp.audio_io_configuration", "dsp.connected_inputs_count",
        "dsp.connected_outputs_count", "dsp.input_busses_count", "dsp.output_busses_count", "dsp.latency",
        "dsp.running", "dsp.transport.mtc_sync", "dsp.transport.midiclock_sync", "dsp.transport.mtc_output",
        "dsp.transport.midiclock_output", "dsp.transport.playing", "dsp.transport.recording",
        "dsp.transport.record_on_play", "dsp.transport.position", "dsp.transport.bpm", "dsp.transport.timesig.top",
        "dsp.transport.timesig.bottom", "dsp.load", "dsp.max_load", "dsp.input0", "dsp.input1", "dsp.input2",
        "dsp.input2.paused", "dsp.output0", "dsp.output0.paused", "dsp.private_output0", "dsp.input_property0",
        "dsp.input_property0.rw", "dsp.controller.meta.locked", "midi.last_message", "midi.last_message.channel",
        "midi.last_message.cc", "midi.input0.channel", "midi.input0.cc", "midi.input2.enabled", "midi.output0.max"};

    // Members are destroyed in reverse order. The timers, log and instance come before the model
    // because it is built from pointers to the first two and its objects refer to the third.
    CManualTimers timers;
    CoreUtilities::CMemMessageLog log;
    CFakeInstance instance;
    AppEngine::CSkinModel model{&timers, nullptr, nullptr, &log};
    CCounter a, b, midiIn, midiOut;
};

TEST_F(BuiltInObjects, EveryIdentifierWithItsDescription)
{
    Register();
    EXPECT_EQ(Ids().size(), std::size(kAllIds));
    EXPECT_EQ(log.GetCount(0), 0u);
    const struct
    {
        const char* id;
        const char* name;
        const char* unit;
        int type;
        double min, max, def;
        // NaN marks a value that is not compared, as for midi.input1.min; the rest of the
        // description is still checked.
        double value;
    } cases[] = {
        {"dsp.sample_rate", "Sample Rate", "Hz", 2, 0, DBL_MAX, 0, 44100},
        {"dsp.max_block_size", "Max Block Size", "samples", 2, 0, DBL_MAX, 0, 512},
        {"dsp.audio_io_configuration", "DSP Audio I/O Config", "", 1, -1, 1, -1, -1},
        {"dsp.connected_inputs_count", "Connected Audio Inputs", "", 1, 0, 2, 0, 2},
        {"dsp.connected_outputs_count", "Connected Audio Outputs", "", 1, 0, 2, 0, 2},
        {"dsp.input_busses_count", "Audio Input Busses", "", 1, 0, 1, 0, 1},
        {"dsp.latency", "Latency", "spl", 1, 0, 2147483647.0, 0, 64},
        {"dsp.running", "DSP Running", "", 0, 0, 1, 0, 1},
        {"dsp.transport.playing", "Play", "", 0, 0, 1, 0, 0},
        {"dsp.transport.position", "Position", "spl", 1, 0, DBL_MAX, 0, 0},
        {"dsp.transport.bpm", "BPM", "bpm", 1, 1, 400, 100, 120},
        {"dsp.transport.timesig.bottom", "Time Signature Bottom", "", 1, 1, 32, 0, 4},
        {"dsp.load", "DSP Load", "", 2, 0, 4, 0, 0.25},
        {"dsp.max_load", "Max DSP Load", "", 2, 0, 4, 0, 0.5},
        {"dsp.input1", "Gain", "dB", 2, -20, 20, 0, 0},
        {"dsp.output0", "Level", "", 2, 0, 1, 0, 0},
        {"dsp.input2.paused", "dsp.input2.paused", "", 0, 0, 1, 0, 0},
        {"dsp.output0.paused", "dsp.output0", "", 0, 0, 1, 0, 0},
        {"midi.last_message.channel", "Channel", "", 1, 1, 16, 1, 0},
        {"midi.last_message.cc", "CC", "", 1, 0, 127, 0, 0},
        {"midi.input1.channel", "Gain Channel", "", 1, 0, 16, 0, 0},
        {"midi.input1.cc", "Gain CC", "", 1, 0, 127, 65, 0},
        {"midi.input1.min", "Gain min", "dB", 2, -20, 20, 0, NAN},
        {"midi.output0.enabled", "Level Enabled", "", 0, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        DataModel::Objects::IConstCaptureParam* param = ConstParam(c.id);
        ASSERT_NE(param, nullptr);
        const auto& info = param->GetInfo();
        EXPECT_STREQ(info.GetName(), c.name);
        EXPECT_STREQ(info.GetUnit(), c.unit);
        EXPECT_EQ(info.GetType(), c.type);
        EXPECT_EQ(info.GetMin(), c.min);
        EXPECT_EQ(info.GetMax(), c.max);
        EXPECT_EQ(info.GetDefault(), c.def);
        if (!std::isnan(c.value)) {
            EXPECT_DOUBLE_EQ(param->GetValue(), c.value);
        }
    }
    // The caller owns the returned text, so it goes into a smart pointer, and each reset below
    // frees the previous one.
    std::unique_ptr<char[]> text(ConstParam("dsp.audio_io_configuration")->GetValueText());
    EXPECT_STREQ(text.get(), "Auto");
    // The value -1 means automatic choice, while 0 and up pick one of the described
    // configurations. The write arrives in the instance without a timer tick.
    Param("dsp.audio_io_configuration")->SetValue(1);
    EXPECT_EQ(instance.selectedIOConfig.GetValue(), 1);
    text.reset(ConstParam("dsp.audio_io_configuration")->GetValueText());
    EXPECT_STREQ(text.get(), "2 in-2 out");
    Param("dsp.audio_io_configuration")->SetValue(0);
    text.reset(ConstParam("dsp.audio_io_configuration")->GetValueText());
    EXPECT_STREQ(text.get(), "Mono (1 in-1 out)");
    text.reset(ConstParam("dsp.transport.playing")->GetValueText());
    EXPECT_STREQ(text.get(), "Paused");
    text.reset(ConstParam("dsp.latency")->GetValueText());
    EXPECT_STREQ(text.get(), "64 spl");
}

TEST_F(BuiltInObjects, MissingSourcesMakeNothing)
{
    // The sources are taken away before Register, which has to skip whatever depends on a null
    // field instead of making an object with nothing behind it.
    CGUIConnectionFields& f = instance.record.Fields();
    f.connectionContext = nullptr; // this product: no engine, no CPU meter, no I/O choice
    f.cpuMeter = nullptr;
    f.selectedIOConfig = nullptr;
    f.ioDescription = nullptr;
    f.midiController = nullptr;
    Register();
    // These identifiers cover the fields cleared above, for example dsp.load for the CPU meter and
    // midi.input0.cc for the MIDI controller.
    for (const char* id : {"dsp.running", "dsp.transport.playing", "dsp.load", "dsp.max_load",
                           "dsp.audio_io_configuration", "midi.last_message", "midi.input0.cc",
                           "dsp.controller.meta.locked"})
        EXPECT_FALSE(Has(id)) << id;
    // Without an I/O description the counts have no upper bound of their own.
    EXPECT_EQ(ConstParam("dsp.connected_inputs_count")->GetInfo().GetMax(), 2147483647.0);
}

TEST_F(BuiltInObjects, OnlyReferencedIdentifiersAreMade)
{
    AppEngine::CSkinModelExposure referenced(false);
    // One parameter is named in full, while for index 2 only the pause object is named and not the
    // parameter it would pause.
    referenced.AddExposedIdWithPrefixes("dsp.input0");
    referenced.AddExposedIdWithPrefixes("dsp.input2.paused");
    // Of the listed identifiers just two exist afterwards. A pause object is not made without its
    // parameter, and midi.last_message is there although the exposure never named it.
    Register(&referenced);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"dsp.input0", "midi.last_message"}))
        << "no pause object, nothing for index 2 without dsp.input2";
}

TEST_F(BuiltInObjects, ReadOnlyCustomPropertiesAlsoComeWritableAsRw)
{
    Register();
    auto& objects = model.GetObjects();
    // The plain identifier offers only the read-only interface, so the lookup for a writable
    // property under it must fail. A skin that wants to write has to ask for the .rw name.
    EXPECT_NE(AppEngine::FindObjectOfKind<DataModel::Objects::IConstCaptureCustomProperty>(objects,
                                                                                          "dsp.input_property0", false),
              nullptr);
    EXPECT_EQ(AppEngine::FindObjectOfKind<DataModel::Objects::ICaptureCustomProperty>(objects, "dsp.input_property0",
                                                                                     false),
              nullptr);
    EXPECT_NE(AppEngine::FindObjectOfKind<DataModel::Objects::ICaptureCustomProperty>(objects,
                                                                                     "dsp.input_property0.rw", false),
              nullptr);
}

TEST_F(BuiltInObjects, ListenersFollowPersistenceAndType)
{
    // "Gain" is not persistent: no listener; "Mode" is of type 3: listener A only.
    DataModel::Objects::CMTSharedMetadata notPersistent;
    // The default of this entry is 0, which switches persistence off for the parameter that
    // carries the metadata.
    notPersistent.AddConstParam("persistent", DataModel::Objects::CParamInfo(0, 0, 1, 0, "persistent"));
    // Has to happen before Register, because that is when listeners are attached according to the
    // metadata.
    instance.Input(1).GetEditableInfo().SetMetadata(&notPersistent);
    Register(nullptr, true);

    // The write itself works; it is only that neither counter may move.
    Param("dsp.input1")->SetValue(3);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(b.count, 0);
    Param("dsp.input2")->SetValue(1);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(b.count, 0);
    // A persistent parameter of another type notifies both listeners, so each count rises by one
    // from here.
    Param("dsp.input0")->SetValue(1);
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(b.count, 1);

    // The MIDI settings of input 1 notify A, B and the MIDI input listener even though the
    // parameter they belong to is not persistent. The output listener stays at 0, which keeps the
    // two directions apart.
    Param("midi.input1.cc")->SetValue(12);
    EXPECT_EQ(instance.midi.GetInputSettings().GetAt(1)->GetNumber(), 12);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(midiIn.count, 1);
    EXPECT_EQ(midiOut.count, 0);
    // An output's setting runs the output listener; the test makes no statement about A and B
    // here.
    Param("midi.output0.enabled")->SetValue(1);
    EXPECT_TRUE(instance.midi.GetOutputSettings().GetAt(0)->IsMIDIEnabled());
    EXPECT_EQ(midiOut.count, 1);
}

TEST_F(BuiltInObjects, MIDISettingsObjectsWriteTheSettingAndStopAtTheShorterList)
{
    // Four input settings for three input parameters: the fourth has no parameter to name it.
    CMIDIController wider(4, 1);
    // Replaces the fake instance's own controller, so the writes below must show up in this local
    // one.
    instance.record.Fields().midiController = &wider;
    Register();
    DataModel::Objects::ICaptureParam* cc = Param("midi.input0.cc");
    ASSERT_NE(cc, nullptr);
    // Writing the default, 65, gives a number that can be recognised in the controller's setting
    // afterwards.
    cc->SetValue(cc->GetInfo().GetDefault());
    EXPECT_EQ(wider.GetInputSettings().GetAt(0)->GetNumber(), 65);
    Param("midi.input1.min")->SetValue(-6);
    EXPECT_EQ(wider.GetInputSettings().GetAt(1)->GetMin(), -6);
    std::unique_ptr<char[]> text(ConstParam("midi.input1.min")->GetValueText());
    // The expected text comes from the parameter's own description, so the test does not depend on
    // how a number or unit is worded.
    std::unique_ptr<char[]> expected(DataModel::Objects::CreateParamValueText(instance.Input(1).GetInfo(), -6));
    EXPECT_STREQ(text.get(), expected.get()) << "the parameter's own texts";
    // Objects are made for indexes that have both a setting and a parameter. With four settings
    // and three parameters the last such index is 2.
    EXPECT_FALSE(Has("midi.input3.cc"));
    EXPECT_TRUE(Has("midi.input2.cc"));
    // The controller is local to this test and is destroyed when the body ends, while the model
    // belongs to the fixture and lives longer. Clearing it removes the objects that still refer to
    // the controller.
    model.Clear(); // before the controller goes
}

// The two directions behave differently: source to proxy waits for a tick, so skins see changes on
// the timer's side, while proxy to source is immediate. The steps run on one shared state, so
// their order matters.
TEST_F(BuiltInObjects, ProxiesFollowTheirSourcesOnTheTimer)
{
    Register();
    DataModel::Objects::IConstCaptureParam* rate = ConstParam("dsp.sample_rate");
    DataModel::Objects::ICaptureParam* gain = Param("dsp.input1");
    CCounter changes;
    gain->GetValueChangedEvent()->AddListener(&changes);

    // A source changed on another thread reaches the proxies at the next tick.
    std::thread host([&] {
        instance.sampleRate.SetValue(48000.0);
        instance.Input(1).SetValue(6.0);
    });
    // After the join the source values are certainly written, so the old 44100 in the proxy shows
    // that it waits for the tick and not for the thread.
    host.join();
    EXPECT_EQ(rate->GetValue(), 44100.0);
    timers.Tick();
    EXPECT_EQ(rate->GetValue(), 48000.0);
    EXPECT_EQ(gain->GetValue(), 6.0);
    // The gain changed once between ticks, and its listener is told once.
    EXPECT_EQ(changes.count, 1);

    // Writes and gestures reach the source at once.
    gain->BeginCapture();
    // No tick lies between the gesture and this check; the capture state passes through just like
    // a value.
    EXPECT_TRUE(instance.Input(1).IsCaptured());
    gain->SetValue(-3.0);
    EXPECT_EQ(instance.Input(1).GetValue(), -3.0);
    gain->EndCapture();
    EXPECT_FALSE(instance.Input(1).IsCaptured());

    // Paused: the value skins see stays; resumed at the next tick.
    DataModel::Objects::ICaptureParam* paused = Param("dsp.input1.paused");
    // Pausing stops the proxy from taking over new source values, so the tick below must leave it
    // at -3 although the source is already at 9.
    paused->SetValue(1);
    instance.Input(1).SetValue(9.0);
    timers.Tick();
    EXPECT_EQ(gain->GetValue(), -3.0);
    // Resuming does not fetch the value by itself. The 9 that arrived during the pause shows up
    // only after the following tick.
    paused->SetValue(0);
    EXPECT_EQ(paused->GetValue(), 0.0);
    timers.Tick();
    EXPECT_EQ(gain->GetValue(), 9.0);

    // The last message's refresh time is reachable under "midi.last_message", by the refresh-time id
    // that a MODEL's "midi.last_message_refresh_time" attribute asks for.
    auto* refresh =
        static_cast<Core::IRefreshTime*>(Orlo::TestLookups::GetObject(model.GetObjects(), "midi.last_message")
                                             ->GetInterface(DataModel::kRefreshTimeInterfaceId));
    // An assertion rather than an expectation, because the next lines use the pointer.
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->GetRefreshTime(), 50);
    refresh->SetRefreshTime(20);
    EXPECT_EQ(refresh->GetRefreshTime(), 20);
    // The first two numbers come back below as channel 3 and controller 74, again only after a
    // tick.
    instance.midi.GetEditableLastMessage().SetMessage({3, 74, 1}, false);
    timers.Tick();
    EXPECT_EQ(ConstParam("midi.last_message.cc")->GetValue(), 74.0);
    EXPECT_EQ(ConstParam("midi.last_message.channel")->GetValue(), 3.0);
    // The listener is a local that disappears before the fixture's model does, so it must be taken
    // off the event first.
    gain->GetValueChangedEvent()->Disconnect(&changes);
}

} // namespace
