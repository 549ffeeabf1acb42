/*
 * Exercises a property value that hosts a plug-in, using a fake plug-in whose whole state is one
 * number. The fake writes what happens to it into a shared counter object, and the tests read
 * those counters together with the fake's own fields to see whether a plug-in was made,
 * initialised, read or destroyed. State travels from the fake through the hosting value into a
 * data object and back, either into the same fake or into a new one made by the object registry.
 * The counters run on from test to test, so a test compares them with a snapshot taken just before
 * the step it checks.
 */
#include "audio/pluginhost/builtin_plugin_property_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "audio/dsp/filter_product_info.h"
#include "audio/dsp/io_configuration.h"
#include "core/base64.h"
#include "core/incremental_data_object.h"
#include "core/named_attributes.h"
#include "core/object_registry.h"
#include "core/work_clock.h"
#include "core/xml_data_object.h"
#include "datamodel/persistency_policy.h"
#include "datamodel/proxies/shared_metadata.h"
#include "tests/audio/pluginhost/test_plugin.h"

namespace {

using namespace Orlo;
using Audio::Plugin::IAudioPlugin;
using Audio::PluginHost::CBuiltInPluginPropertyValue;
using Serialization::CXmlDataObject;

// How often each fake plug-in call ran, across instances.
struct CCalls
{
    int created = 0;
    int destroyed = 0;
    int inits = 0;
    bool lastReadLocked = false;
    int inSkinTurn = 0; // calls that ran inside a skin's turn
};
// Never reset, so its absolute numbers depend on which tests ran earlier in the process. Copy the
// counter or the whole struct first and compare differences.
CCalls g_calls;

class CFakeProcessor final : public Test::CTestProcessorBase
{
public:
    CFakeProcessor() : CTestProcessorBase(2) {}

    int GetTailSize() const override { return 0; }
    int GetLatency() const override { return 0; }
    void Init(double, const Audio::Plugin::AudioProcessorSetup& s) override
    {
        ++g_calls.inits;
        // The turn is sampled while the call runs, because a check made after the call returns
        // could not tell in which turn the plug-in's code was executed.
        g_calls.inSkinTurn += Core::CPluginWork::InSkinTurn() ? 1 : 0;
        setup = s;
    }
    void Process(const Audio::Plugin::AudioProcessContext&) override {}

    // Keeps the last setup received, so a test can see which channel counts and block size the
    // host worked out.
    Audio::Plugin::AudioProcessorSetup setup;
};

// A plug-in whose state is one number, "gain".
class CFakePlugin final : public Test::TTestPlugin<CFakeProcessor>
{
public:
    static constexpr const char* kClassId = "{6C0B1E64-3B7A-4F7E-A1D2-5E9F0C4B8A13}";

    CFakePlugin() : TTestPlugin("Fake") { ++g_calls.created; }
    ~CFakePlugin() override
    {
        // Destruction is counted and sampled too, since releasing a plug-in also runs plug-in
        // code.
        ++g_calls.destroyed;
        g_calls.inSkinTurn += Core::CPluginWork::InSkinTurn() ? 1 : 0;
    }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteDouble("gain", gain);
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        // A stream may have no context, and a context may lack the attribute. Both end as a null
        // pointer here and are recorded as not locked, as is any text other than exactly "true".
        const auto* context = stream.GetContext();
        const char* locked = context ? context->GetValue("host_controller_locked") : nullptr;
        g_calls.lastReadLocked = locked && std::strcmp(locked, "true") == 0;
        g_calls.inSkinTurn += Core::CPluginWork::InSkinTurn() ? 1 : 0;
        return stream.ReadDouble("gain", &gain);
    }

    double gain = 0.0;
};

// Registration lets a hosting value build this plug-in from its class id alone. Without it,
// restoring into an empty value or reloading would have nothing to create.
ORLO_REGISTER_FACTORY(CFakePlugin, IAudioPlugin);

// Returns null when the value holds no plug-in or one of another type. The pointer is borrowed:
// fetch it again after a reload, which puts a different plug-in in the value.
CFakePlugin* HeldPlugin(const CBuiltInPluginPropertyValue& value)
{
    auto* holder = value.GetPlugin();
    return holder ? dynamic_cast<CFakePlugin*>(holder->Get()) : nullptr;
}

// Builds the key of the plug-in's state: the word "plugin" directly followed by the class id,
// braces included, encoded as Base64. The encoder hands over an array, which the unique_ptr
// releases after the text is copied into the returned string.
std::string StateKey(const char* id)
{
    const std::string raw = std::string("plugin") + id;
    std::unique_ptr<char[]> key(Serialization::Base64Encode(raw.data(), raw.size()));
    return key.get();
}

TEST(BuiltInPluginPropertyValue, SavesThePluginStateUnderItsKeyAndRestoresItIntoTheSamePlugin)
{
    CBuiltInPluginPropertyValue value(new CFakePlugin, CFakePlugin::kClassId, 0);
    HeldPlugin(value)->gain = 0.25;
    CXmlDataObject document("Root");
    ASSERT_TRUE(value.SerializeTo(document));
    bool saved = false;
    EXPECT_TRUE(document.ReadBool("savedState", &saved));
    EXPECT_TRUE(saved);
    char* text = nullptr;
    // ReadString gives the caller an array to free with delete[]. The ASSERT stops the test before
    // strstr could be handed a null pointer.
    ASSERT_TRUE(document.ReadString(StateKey(CFakePlugin::kClassId).c_str(), &text));
    EXPECT_NE(std::strstr(text, "gain"), nullptr);
    delete[] text;

    // Clearing the gain means that the 0.25 checked below can only have come from the document.
    HeldPlugin(value)->gain = 0.0;
    CFakePlugin* before = HeldPlugin(value);
    const int created = g_calls.created;
    EXPECT_TRUE(value.DeSerializeFrom(document));
    EXPECT_EQ(HeldPlugin(value), before); // same id: no new plug-in
    EXPECT_EQ(g_calls.created, created);
    EXPECT_EQ(HeldPlugin(value)->gain, 0.25);
    EXPECT_EQ(value.GetPluginName(), "Fake");
}

TEST(BuiltInPluginPropertyValue, AnotherPluginIDRecreatesThePluginThroughTheRegistry)
{
    CBuiltInPluginPropertyValue source(new CFakePlugin, CFakePlugin::kClassId, 0);
    HeldPlugin(source)->gain = 0.5;
    CXmlDataObject document("Root");
    ASSERT_TRUE(source.SerializeTo(document));

    // Starts with no plug-in and so no id, which forces the restore to create one instead of
    // reusing what is there.
    CBuiltInPluginPropertyValue empty;
    EXPECT_EQ(empty.GetPlugin(), nullptr);
    EXPECT_TRUE(empty.DeSerializeFrom(document));
    ASSERT_NE(HeldPlugin(empty), nullptr);
    EXPECT_NE(HeldPlugin(empty), HeldPlugin(source));
    EXPECT_EQ(HeldPlugin(empty)->gain, 0.5);
    EXPECT_STREQ(empty.GetPluginID(), CFakePlugin::kClassId);

    // An id nobody registered: no plug-in, and the state is kept as text for a later one.
    CBuiltInPluginPropertyValue unknown;
    EXPECT_FALSE(unknown.Load("{00000000-0000-0000-0000-000000000000}"));
    EXPECT_EQ(unknown.GetPlugin(), nullptr);
    ASSERT_NE(unknown.GetSavedState(), nullptr);
}

// Hosting is the plug-in's own work: a restore, a preparation and a release a skin's turn asks
// for run the hosted plug-in's code in no skin's turn (never cut, never counted in it).
TEST(BuiltInPluginPropertyValue, HostingRunsInNoSkinsTurn)
{
    CBuiltInPluginPropertyValue source(new CFakePlugin, CFakePlugin::kClassId, 0);
    CXmlDataObject document("Root");
    ASSERT_TRUE(source.SerializeTo(document));
    Orlo::Audio::DSP::AudioInitInfo info;
    info.sampleRate = 44100.0;
    info.maxBlockSize = 64;
    // Taken after the source plug-in exists and has been saved, so the differences below cover
    // only the work done inside the turn.
    const CCalls before = g_calls;
    Core::CWorkClock clock;
    {
        const Core::CWorkTurn turn(&clock);
        auto restored = std::make_unique<CBuiltInPluginPropertyValue>();
        ASSERT_TRUE(restored->DeSerializeFrom(document)); // made through the registry and read
        restored->Init(info);
        restored->ReloadPlugin();
        // Shows that the turn is in force again after the hosting calls. Without this check, a
        // turn that had simply ended would also leave the inSkinTurn count unchanged.
        ASSERT_TRUE(Core::CPluginWork::InSkinTurn());
        // Released inside the block on purpose, so that the plug-in's destructor runs while the
        // turn object is still alive.
        restored.reset();
    }
    // The restore makes one plug-in and the reload a second. The reload drops the first and the
    // reset drops the second, giving two of each; the source's plug-in outlives these checks.
    EXPECT_EQ(g_calls.created, before.created + 2);
    EXPECT_EQ(g_calls.destroyed, before.destroyed + 2);
    // One preparation comes from Init and one from the reload, which prepares the new plug-in
    // again. This is a lower bound, so further preparations are accepted.
    EXPECT_GE(g_calls.inits, before.inits + 2);
    EXPECT_EQ(g_calls.inSkinTurn, before.inSkinTurn);
}

TEST(BuiltInPluginPropertyValue, ReloadCarriesTheStateOverAndCopiesShareOnePlugin)
{
    CBuiltInPluginPropertyValue value(new CFakePlugin, CFakePlugin::kClassId, 7);
    HeldPlugin(value)->gain = 0.75;
    std::unique_ptr<Orlo::DataModel::Objects::IDynamicPropertyValue> copy(value.Clone());
    auto& twin = dynamic_cast<CBuiltInPluginPropertyValue&>(*copy);
    EXPECT_EQ(HeldPlugin(twin), HeldPlugin(value));
    EXPECT_EQ(twin.GetUserData(), 7u);
    // A hosted plug-in value equals nothing, not even itself or a copy.
    EXPECT_FALSE(value.IsEqual(value));
    EXPECT_FALSE(value.IsEqual(twin));

    value.ReloadPlugin();
    ASSERT_NE(HeldPlugin(value), nullptr);
    // The reload replaces the plug-in in this value only. The copy still refers to the first one
    // and keeps it alive until the copy is released below.
    EXPECT_NE(HeldPlugin(value), HeldPlugin(twin));
    EXPECT_EQ(HeldPlugin(value)->gain, 0.75);
    const int destroyed = g_calls.destroyed;
    copy.reset(); // the last reference to the first plug-in
    EXPECT_EQ(g_calls.destroyed, destroyed + 1);
}

TEST(BuiltInPluginPropertyValue, TheSameAudioContextInitialisesTheProcessorOnce)
{
    CBuiltInPluginPropertyValue value(new CFakePlugin, CFakePlugin::kClassId, 0);
    Orlo::Audio::DSP::AudioInitInfo info;
    info.sampleRate = 48000.0;
    info.maxBlockSize = 256;
    info.connectedInputsCount = 2;
    info.connectedOutputsCount = 2;
    const int inits = g_calls.inits;
    value.Init(info);
    // Repeats the identical info, which must not reach the processor again: the count rises by one
    // for the two calls.
    value.Init(info);
    EXPECT_EQ(g_calls.inits, inits + 1);
    // An I/O map of one input gives the stereo plug-in one input.
    Orlo::Audio::DSP::CProcessorIOMap map;
    map.SetInputsCount(1);
    // Changing the map on a value that is already initialised prepares the processor again at
    // once, with no further Init call. The map's one input overrides the two connected inputs,
    // while outputs stay at 2.
    value.SetIOMap(map);
    EXPECT_EQ(g_calls.inits, inits + 2);
    EXPECT_EQ(HeldPlugin(value)->processor.setup.inputsCount, 1);
    EXPECT_EQ(HeldPlugin(value)->processor.setup.outputsCount, 2);
    EXPECT_EQ(HeldPlugin(value)->processor.setup.maxBlockSize, 256);
}

TEST(BuiltInPluginPropertyValue, HostLockPassesToThePluginOnlyForPresets)
{
    DataModel::Objects::CMTSharedMetadata metadata;
    metadata.AddConstParam(
        "host_controller_locked",
        DataModel::Objects::CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1, 1, "Locked"));
    CBuiltInPluginPropertyValue value(new CFakePlugin, CFakePlugin::kClassId, 0);
    // The value is given a pointer to a local object, so the metadata is declared before the value
    // and disconnected at the end of the test.
    value.ConnectMetadata(&metadata);
    CXmlDataObject document("Root");
    ASSERT_TRUE(value.SerializeTo(document));

    struct Case
    {
        const char* purpose;
        bool locked;
    };
    for (const Case& c : {Case{"Preset", true}, Case{"Init", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.purpose ? c.purpose : "(none)");
        Containers::CNamedAttributes context;
        if (c.purpose)
            context.SetValue(DataModel::kApplicativeContext, c.purpose);
        document.SetContext(&context);
        // Seeded with the opposite of the expected answer, so a read that never reached the
        // plug-in fails the check. For "Preset" it starts as false and must become true.
        g_calls.lastReadLocked = !c.locked;
        EXPECT_TRUE(value.DeSerializeFrom(document));
        EXPECT_EQ(g_calls.lastReadLocked, c.locked);
        // The context lives for one pass of the loop, so the document must let go of its address
        // before the pass ends.
        document.SetContext(nullptr);
    }
    value.DisconnectMetadata();
}

// The processing options of a state: a key missing from a full state takes its default, from an
// incremental one keeps the value; only the I/O map and the oversampling count as a change (which
// makes the running plug-in again).
TEST(BuiltInPluginPropertyValue, ProcessingOptionsReadTheirDefaultsAndTellAChange)
{
    struct Case
    {
        const char* name;
        bool incremental;
        std::function<void(Serialization::IWriteDataStream&)> write;
        int inputs;
        double ratio;
        int quality;
        bool tail;
        int latency;
        bool changed;
    };
    // Writes exactly the values that the loop below sets on the value beforehand: one input, ratio
    // 2.0, quality 2, an infinite tail and latency 7. Change both places together, or this case
    // stops meaning "no change".
    const auto same = [](Serialization::IWriteDataStream& s) {
        Orlo::Audio::DSP::CProcessorIOMap map;
        map.SetInputsCount(1);
        s.WriteObject("ioMap", map);
        s.WriteDouble("oversamplingRatio", 2.0);
        s.WriteInt("oversamplingQuality", 2);
        s.WriteBool("infiniteTail", true);
        s.WriteInt("latency", 7);
    };
    const Case cases[] = {
        {"nothing, full", false, [](auto&) {}, -1, 1.0, 1, false, -1, true},
        {"nothing, incremental", true, [](auto&) {}, 1, 2.0, 2, true, 7, false},
        {"the same values", false, same, 1, 2.0, 2, true, 7, false},
        {"tail and latency only", true,
         [](Serialization::IWriteDataStream& s) {
             s.WriteBool("infiniteTail", false);
             s.WriteInt("latency", 3);
         },
         1, 2.0, 2, false, 3, false},
        {"a ratio only", true,
         [](Serialization::IWriteDataStream& s) { s.WriteDouble("oversamplingRatio", 4.0); }, 1, 4.0, 2, true,
         7, true},
        {"a quality only, full", false,
         [](Serialization::IWriteDataStream& s) {
             // The ratio equals the starting one, but the quality goes from 2 to 0. As the state
             // is full, the missing map also falls back from 1 input to -1, the tail to false and
             // the latency to -1.
             s.WriteDouble("oversamplingRatio", 2.0);
             s.WriteInt("oversamplingQuality", 0);
         },
         -1, 2.0, 0, false, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBuiltInPluginPropertyValue value(new CFakePlugin, CFakePlugin::kClassId, 0);
        Orlo::Audio::DSP::CProcessorIOMap map;
        map.SetInputsCount(1);
        value.SetIOMap(map);
        value.SetOversampling(2.0, 2);
        value.SetInfiniteTail(true);
        value.SetLatency(7);
        Orlo::Audio::DSP::AudioInitInfo info;
        info.sampleRate = 48000.0;
        info.maxBlockSize = 256;
        info.connectedInputsCount = 2;
        info.connectedOutputsCount = 2;
        // Gets the plug-in running before the state is read, since a change is observed below as a
        // running plug-in being made again.
        value.Init(info);

        Serialization::CIncrementalMemDataObject state(nullptr, c.incremental, nullptr);
        c.write(state);
        const int created = g_calls.created;
        value.DeSerializeFrom(state);
        EXPECT_EQ(value.GetIOMap().GetInputsCount(), c.inputs);
        EXPECT_EQ(value.GetOversamplingRatio(), c.ratio);
        EXPECT_EQ(value.GetOversamplingQuality(), c.quality);
        EXPECT_EQ(value.GetInfiniteTail(), c.tail);
        EXPECT_EQ(value.GetLatency(), c.latency);
        // A change must create exactly one plug-in, even when several options differ: the empty
        // full state alters the map, the ratio and the quality, yet one creation is expected.
        EXPECT_EQ(g_calls.created - created, c.changed ? 1 : 0);
    }
}

} // namespace
