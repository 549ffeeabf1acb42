// The hosting against the test bundle's further classes: creation and teardown as the bundle's
// journal records them, programs, MIDI mapping and program changes, bus layouts, latency, and
// the controller kept on the main thread while other threads process and edit.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/midi/midi_event.h"
#include "audio/pluginhost/vst3/audio_processor.h"
#include "audio/pluginhost/vst3/plugin_adapter.h"
#include "core/memory_data_object.h"
#include "formats/vst3/memory_stream.h"
#include "tests/audio/pluginhost/vst3/vst3_test_support.h"
#include "tests/formats/vst3/gain_plugin/vst3_journal.h"

namespace {

namespace VT = Orlo::Test;

using namespace Orlo;
using namespace Orlo::Audio::VST3Host;

std::unique_ptr<CVST3PluginAdapter> Create(const VST3::Uid& classId,
                                           const std::string& path = VT::kTestGainBundle)
{
    std::string error;
    std::unique_ptr<CVST3PluginAdapter> adapter(CVST3PluginAdapter::Create(path, classId, error));
    EXPECT_TRUE(adapter) << error;
    return adapter;
}

// The normalized value the plug-in's processor holds for a key of its state ("gain", "program").
double ProcessorValue(CVST3PluginAdapter& adapter, const std::string& key)
{
    auto stream = VST3::MakeObject<VST3::CMemoryStream>();
    EXPECT_EQ(adapter.GetComponent()->getState(stream.Get()), VST3::kResultOk);
    const std::string text(stream->GetBytes().begin(), stream->GetBytes().end());
    const size_t at = text.find("\n" + key + "=");
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + key.size() + 2, nullptr);
}

double GainToNormalized(double dB)
{
    return (dB + 24.0) / 48.0;
}

void Init(CVST3PluginAdapter& adapter, int32_t maxBlock = 64, int32_t configuration = -1)
{
    Audio::Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = maxBlock;
    setup.configurationIndex = configuration;
    setup.inputsCount = -1;
    setup.outputsCount = -1;
    adapter.GetAudioProcessor()->Init(48000.0, setup);
}

TEST(VST3HostedLifecycle, CreationAndTeardownFollowTheOrderEveryKindOfControllerExpects)
{
    const std::vector<std::string> separate = {
        "ModuleEntry",
        "component.initialize",
        "controller.initialize",
        "controller.connect",
        "component.connect",
        "controller.setComponentState",
        "controller.setComponentHandler",
        "--- destroyed",
        "controller.disconnect",
        "component.disconnect",
        "controller.setComponentHandler(null)",
        "controller.terminate",
        "component.terminate",
        "ModuleExit",
    };
    const struct
    {
        const char* name;
        VST3::Uid classId;
        std::vector<std::string> expected;
    } cases[] = {
        {"a separate controller class", VT::kGainClass, separate},
        // A controller object of the component's own that is not the component: as separate.
        {"a controller object handed out by the component", VT::kJointGainClass, separate},
        // One object: initialised and terminated once, never connected to itself.
        {"one object as component and controller",
         VT::kSingleGainClass,
         {
             "ModuleEntry",
             "component.initialize",
             "controller.initialize",
             "controller.setComponentState",
             "controller.setComponentHandler",
             "--- destroyed",
             "controller.setComponentHandler(null)",
             "component.terminate",
             "controller.terminate",
             "ModuleExit",
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VT::CVST3Journal journal;
        auto adapter = Create(c.classId);
        ASSERT_TRUE(adapter);
        Init(*adapter);
        const size_t created = journal.Lines().size();
        adapter.reset();
        std::vector<std::string> lines = journal.Lines();
        lines.insert(lines.begin() + std::ptrdiff_t(created), "--- destroyed");
        EXPECT_EQ(lines, c.expected);
    }
}

// Every way a load fails after the module was entered leaves it exited once.
TEST(VST3HostedLifecycle, AFailedLoadExitsTheModuleItEntered)
{
    const struct
    {
        const char* bundle;
        VST3::Uid classId;
    } cases[] = {
        {"Orlo Test Gain", VST3::Uid::FromWords(1, 2, 3, 4)}, // no such class
        {"Orlo Broken NullFactory", VT::kGainClass},
        {"Orlo Broken ComponentInit", VT::kGainClass},
        {"Orlo Broken Throws", VT::kGainClass},
        {"Orlo Broken NoProcessor", VT::kGainClass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        VT::CVST3Journal journal;
        std::string error;
        std::unique_ptr<CVST3PluginAdapter> adapter(CVST3PluginAdapter::Create(
            std::string(ORLO_TEST_VST3_DIR "/") + c.bundle + ".vst3", c.classId, error));
        EXPECT_FALSE(adapter);
        EXPECT_EQ(journal.Count("ModuleEntry"), 1);
        EXPECT_EQ(journal.Count("ModuleExit"), 1);
        // A component that refused to initialise (or threw) is terminated all the same.
        EXPECT_EQ(journal.Count("component.terminate"), journal.Count("component.initialize"));
        EXPECT_EQ(journal.Count("controller.initialize"), 0);
    }
    // Probing and listing enter and exit the module once each as well.
    VT::CVST3Journal journal;
    EXPECT_TRUE(CVST3PluginAdapter::ModuleHasClass(VT::kTestGainBundle, VT::kFourBusesClass));
    {
        CVST3PluginAdapter::CVST3ShellIterator iterator(VT::kTestGainBundle);
        iterator.First();
    }
    EXPECT_EQ(journal.Lines(),
              (std::vector<std::string>{"ModuleEntry", "ModuleExit", "ModuleEntry", "ModuleExit"}));
}

// The test bundle's environment while this object lives: a call that throws ("component.getState")
// or classes without sub-categories and vendor. The bundle reads it when it is entered.
class CBundleSetting
{
public:
    CBundleSetting(const char* name, const char* value) : m_name(name) { setenv(name, value, 1); }
    ~CBundleSetting() { unsetenv(m_name); }
    CBundleSetting(const CBundleSetting&) = delete;
    CBundleSetting& operator=(const CBundleSetting&) = delete;

private:
    const char* m_name;
};

// A throw in any call while the plug-in is made is a load error naming the plug-in and the call:
// what was made is terminated and released, and the module is exited last (ASan sees what is
// left behind).
TEST(VST3HostedLifecycle, AThrowWhileThePlugInIsMadeIsALoadErrorAndTheModuleExitsLast)
{
    const char* calls[] = {"component.initialize",
                           "component.getControllerClassId",
                           "controller.initialize",
                           "controller.connect",
                           "component.connect",
                           "component.getState",
                           "controller.setComponentState",
                           "controller.getParameterCount",
                           "controller.getParameterInfo",
                           "controller.getParamNormalized",
                           "component.getBusCount",
                           "component.getBusInfo",
                           "component.getBusArrangement",
                           "component.setBusArrangements",
                           "controller.getMidiControllerAssignment",
                           "controller.getUnitByBus",
                           "controller.setComponentHandler",
                           "controller.createView",
                           "controller.getUnitCount",
                           "controller.getUnitInfo",
                           "controller.getProgramListCount",
                           "controller.getProgramListInfo",
                           "controller.getProgramName"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        VT::CVST3Journal journal;
        CBundleSetting throwing("ORLO_TEST_VST3_THROW", call);
        std::string error;
        std::unique_ptr<CVST3PluginAdapter> adapter(
            CVST3PluginAdapter::Create(VT::kTestGainBundle, VT::kProgramsGainClass, error));
        EXPECT_FALSE(adapter);
        EXPECT_NE(error.find("\"Test Gain Programs\""), std::string::npos) << error;
        EXPECT_NE(error.find(std::string(" in ") + (std::strchr(call, '.') + 1) + ":"), std::string::npos)
            << error;
        const std::vector<std::string> lines = journal.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "ModuleExit");
        EXPECT_EQ(journal.Count("ModuleEntry"), 1);
        EXPECT_EQ(journal.Count("ModuleExit"), 1);
        EXPECT_EQ(journal.Count("component.terminate"), journal.Count("component.initialize"));
        EXPECT_EQ(journal.Count("controller.terminate"), journal.Count("controller.initialize"));
        // The controller is terminated before the component, and each after it was disconnected.
        const auto at = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) - lines.begin();
        };
        if (journal.Count("controller.terminate") && journal.Count("component.terminate")) {
            EXPECT_LT(at("controller.terminate"), at("component.terminate"));
        }
        if (journal.Count("controller.disconnect")) {
            EXPECT_LT(at("controller.disconnect"), at("controller.terminate"));
        }
    }
}

// Throws while a working plug-in is torn down end nothing: the module is still exited last, and
// the first fault, naming the plug-in and the call, is reported to whoever released it. The
// factory's last release comes after the class was looked up through IPluginFactory2.
TEST(VST3HostedLifecycle, AThrowWhileThePlugInIsTornDownIsReportedAndEndsNothing)
{
    const struct
    {
        const char* call;
        const char* noted;
    } cases[] = {{"controller.disconnect", "disconnect"},
                 {"component.disconnect", "disconnect"},
                 {"controller.setComponentHandler(null)", "setComponentHandler"},
                 {"controller.terminate", "terminate"},
                 {"component.terminate", "terminate"},
                 {"factory.release(last)", "release"},
                 {"ModuleExit", "ModuleExit"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        Audio::PluginHost::TakeTeardownFault();
        VT::CVST3Journal journal;
        CBundleSetting throwing("ORLO_TEST_VST3_THROW", c.call);
        auto adapter = Create(VT::kProgramsGainClass);
        ASSERT_TRUE(adapter);
        adapter.reset();
        const std::vector<std::string> lines = journal.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "ModuleExit");
        EXPECT_EQ(journal.Count("ModuleExit"), 1);
        EXPECT_EQ(journal.Count("component.terminate"), 1);
        EXPECT_EQ(journal.Count("controller.terminate"), 1);
        const std::string fault = Audio::PluginHost::TakeTeardownFault();
        EXPECT_NE(fault.find(std::string("\"Test Gain Programs\" threw an exception in ") + c.noted + ":"),
                  std::string::npos)
            << fault;
        EXPECT_NE(fault.find(std::string(c.call) + " fails"), std::string::npos) << fault;
    }
    // A tear-down that throws nothing reports nothing.
    Create(VT::kProgramsGainClass).reset();
    EXPECT_EQ(Audio::PluginHost::TakeTeardownFault(), "");
}

// A throw out of the module's entry, its factory function or the factory's calls (also its
// release) is a load error naming the module and the call; an entry that threw was never entered,
// a module that was is exited last.
TEST(VST3HostedLifecycle, AThrowFromTheModulesOwnCallsIsALoadError)
{
    const struct
    {
        const char* call;
        int exits;
    } cases[] = {{"ModuleEntry", 0},          {"GetPluginFactory", 1},      {"factory.getFactoryInfo", 1},
                 {"factory.countClasses", 1}, {"factory.getClassInfo2", 1}, {"factory.queryInterface", 1},
                 {"factory.release", 1}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.call);
        VT::CVST3Journal journal;
        CBundleSetting throwing("ORLO_TEST_VST3_THROW", item.call);
        std::string error;
        std::unique_ptr<CVST3PluginAdapter> adapter(
            CVST3PluginAdapter::Create(VT::kTestGainBundle, VT::kGainClass, error));
        EXPECT_FALSE(adapter);
        EXPECT_NE(error.find("\"Orlo Test Gain\""), std::string::npos) << error;
        const char* dot = std::strchr(item.call, '.');
        EXPECT_NE(error.find(std::string(" in ") + (dot ? dot + 1 : item.call) + ": " + item.call + " fails"),
                  std::string::npos)
            << error;
        EXPECT_EQ(journal.Count("ModuleExit"), item.exits);
        EXPECT_EQ(journal.Lines().back(), item.exits ? "ModuleExit" : "ModuleEntry");
        CVST3PluginAdapter::CVST3ShellIterator classes(VT::kTestGainBundle);
        classes.First();
        EXPECT_TRUE(classes.IsDone());
        EXPECT_EQ(classes.GetError(), error);
    }
}

// A throw while the processor is set up for a context leaves the plug-in loaded, unprepared and
// silent, with the call in the fault log; one out of a block silences it and every later block
// until the next set-up. Tear-down still ends with the module's exit.
TEST(VST3HostedLifecycle, AThrowWhileThePlugInIsSetUpOrProcessesLeavesItSilent)
{
    for (const char* call : {"component.setActive", "component.setupProcessing", "component.setProcessing",
                             "component.setActive(0)", "component.process"}) {
        SCOPED_TRACE(call);
        VT::CVST3Journal journal;
        CBundleSetting throwing("ORLO_TEST_VST3_THROW", call);
        auto adapter = Create(VT::kGainClass);
        ASSERT_TRUE(adapter);
        Init(*adapter);
        // The host's own start after the set-up: an unprepared plug-in is not started.
        adapter->GetAudioProcessor()->StartProcessing();
        for (int block = 0; block < 2; ++block) {
            VT::CVST3Block data(2, 2, 32);
            adapter->GetAudioProcessor()->Process(data.context);
            for (const auto& channel : data.outputData)
                EXPECT_EQ(*std::max_element(channel.begin(), channel.end()), 0.0f);
        }
        const std::string name = std::strchr(call, '.') + 1;
        EXPECT_NE(adapter->GetFaultLog().GetFirstFault().find(" in " + name.substr(0, name.find('(')) +
                                                              (name == "process" ? "" : ": ")),
                  std::string::npos)
            << adapter->GetFaultLog().GetFirstFault();
        adapter.reset();
        EXPECT_EQ(journal.Lines().back(), "ModuleExit");
        EXPECT_EQ(journal.Count("component.terminate"), 1);
    }
}

// A throw when the host stops a working plug-in leaves it silent until the next set-up, with the
// call in the fault log; the host goes on.
TEST(VST3HostedLifecycle, AThrowWhenThePlugInStopsLeavesItSilentUntilTheNextInit)
{
    VT::CVST3Journal journal;
    CBundleSetting throwing("ORLO_TEST_VST3_THROW", "component.setProcessing(0)");
    auto adapter = Create(VT::kGainClass);
    ASSERT_TRUE(adapter);
    Audio::Plugin::IAudioProcessor* processor = adapter->GetAudioProcessor();
    auto loudest = [&] {
        VT::CVST3Block data(2, 2, 32);
        for (auto& channel : data.inputData)
            std::fill(channel.begin(), channel.end(), 0.5f);
        processor->Process(data.context);
        float largest = 0.0f;
        for (const auto& channel : data.outputData)
            largest = std::max(largest, *std::max_element(channel.begin(), channel.end()));
        return largest;
    };
    Init(*adapter);
    EXPECT_GT(loudest(), 0.0f);
    processor->StopProcessing();
    processor->StartProcessing();
    EXPECT_EQ(loudest(), 0.0f);
    EXPECT_EQ(loudest(), 0.0f);
    EXPECT_NE(
        adapter->GetFaultLog().GetFirstFault().find(" in setProcessing: component.setProcessing(0) fails"),
        std::string::npos)
        << adapter->GetFaultLog().GetFirstFault();
    Init(*adapter);
    EXPECT_GT(loudest(), 0.0f);
    adapter.reset();
    EXPECT_EQ(journal.Lines().back(), "ModuleExit");
}

// A throw out of the host's question for the tail answers none and is noted; the plug-in goes on.
TEST(VST3HostedLifecycle, AThrowOutOfTheTailQuestionAnswersNone)
{
    CBundleSetting throwing("ORLO_TEST_VST3_THROW", "component.getTailSamples");
    auto adapter = Create(VT::kGainClass);
    ASSERT_TRUE(adapter);
    Init(*adapter);
    EXPECT_EQ(adapter->GetAudioProcessor()->GetTailSize(), 0);
    EXPECT_NE(adapter->GetFaultLog().GetFirstFault().find(" in getTailSamples: "), std::string::npos)
        << adapter->GetFaultLog().GetFirstFault();
    VT::CVST3Block data(2, 2, 32, 0.5f);
    adapter->GetAudioProcessor()->Process(data.context);
    EXPECT_GT(data.outputData[0][31], 0.0f);
}

// A record's bypass is applied before the plug-in reads its state: a state the plug-in throws on
// fails the load and still leaves the bypass applied.
TEST(VST3HostedLifecycle, TheBypassIsAppliedBeforeTheState)
{
    Serialization::CMemDataObject record;
    {
        auto source = Create(VT::kGainClass);
        ASSERT_TRUE(source);
        source->GetAudioProcessor()->SetBypass(true);
        ASSERT_TRUE(source->SerializeTo(record));
    }
    CBundleSetting throwing("ORLO_TEST_VST3_THROW", "component.setState");
    auto target = Create(VT::kGainClass);
    ASSERT_TRUE(target);
    EXPECT_FALSE(target->DeSerializeFrom(record));
    EXPECT_TRUE(target->GetAudioProcessor()->IsBypassed());
    EXPECT_NE(target->GetFaultLog().GetFirstFault().find("setState"), std::string::npos);
}

// Texts that fill their fields without a terminator are read up to the field's end (ASan watches).
TEST(VST3HostedLifecycle, UnterminatedTextsAreCutAtTheirFieldsEnd)
{
    auto adapter = Create(VT::kProgramsGainClass, ORLO_TEST_VST3_DIR "/Orlo Broken Unterminated.vst3");
    ASSERT_TRUE(adapter);
    EXPECT_EQ(std::string(adapter->GetProductInfo()->GetName()), std::string(64, 'N'));
    EXPECT_EQ(std::string(adapter->GetProductInfo()->GetVendor()), std::string(64, 'N'));
    auto* params = adapter->GetAudioProcessor()->GetInputParams();
    ASSERT_EQ(params->GetCount(), 3);
    const std::string name = params->GetAt(VT::kGainParam)->GetInfo().GetName();
    EXPECT_EQ(name.substr(0, 127), std::string(127, 'W'));
    EXPECT_LE(name.size(), 130u); // the half surrogate pair at the end dropped or replaced
    char* text = params->GetAt(VT::kGainParam)->GetValueText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).substr(0, 127), std::string(127, 'W'));
    delete[] text;
    ASSERT_EQ(adapter->GetPresets()->GetCount(), 3);
    EXPECT_EQ(std::string(adapter->GetPresets()->GetAt(0)->GetName()).substr(0, 127), std::string(127, 'W'));
    const auto& configurations = adapter->GetProcessor().GetProcessInfo()->GetIOConfigurations();
    EXPECT_EQ(configurations.GetCount(), 2);
}

TEST(VST3HostedLifecycle, TheProductTypeComesFromTheSubCategories)
{
    const struct
    {
        VST3::Uid classId;
        int type;
    } cases[] = {
        {VT::kGainClass, 0},         // "Fx"
        {VT::kSingleGainClass, 4},   // "Fx|Dynamics"
        {VT::kProgramsGainClass, 6}, // "Fx|Filter"
        {VT::kStereoOnlyClass, 8},   // "Fx|Delay"
        {VT::kAnyLayoutClass, 0},    // "Fx|EQ"
        {VT::kInstrumentClass, 1},   // "Instrument|Synth"
        {VT::kFourBusesClass, 14},   // "Spatial"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto adapter = Create(c.classId);
        ASSERT_TRUE(adapter);
        EXPECT_EQ(adapter->GetProductInfo()->GetProductType(), c.type);
    }
    // A class IPluginFactory2 lists with neither sub-categories nor vendor matches no row; the
    // vendor comes from the factory.
    CBundleSetting bare("ORLO_TEST_VST3_BARE_CLASSES", "1");
    auto adapter = Create(VT::kGainClass);
    ASSERT_TRUE(adapter);
    EXPECT_EQ(adapter->GetProductInfo()->GetProductType(), 14);
    EXPECT_STREQ(adapter->GetProductInfo()->GetVendor(), "Orlo Tests");
}

TEST(VST3HostedPrograms, TheRootUnitsProgramListGivesThePresets)
{
    auto adapter = Create(VT::kProgramsGainClass);
    ASSERT_TRUE(adapter);
    auto* presets = adapter->GetPresets();
    ASSERT_EQ(presets->GetCount(), 3);
    // The last program's name cannot be read: the number stands in.
    const char* names[] = {"Unity", "Loud", "Preset 2"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(presets->GetAt(i)->GetName(), names[i]);
        EXPECT_EQ(presets->GetAt(i)->GetProgramIndex(), i);
    }
    // The program parameter is not automatable: not listed, still known to the processor.
    EXPECT_EQ(adapter->GetAudioProcessor()->GetInputParams()->GetCount(), 3);

    Init(*adapter);
    ASSERT_TRUE(presets->GetAt(1)->Load()); // "Loud": +12 dB
    EXPECT_DOUBLE_EQ(adapter->GetController()->getParamNormalized(VT::kProgramParam), 0.5);
    VT::CVST3Block block(2, 2, 64, 0.25f);
    adapter->GetAudioProcessor()->Process(block.context);
    EXPECT_NEAR(block.outputData[0][0], 0.25 * std::pow(10.0, 12.0 / 20.0), 1e-5);
    EXPECT_DOUBLE_EQ(ProcessorValue(*adapter, "program"), 0.5);

    // Classes without a program list in the root unit have no presets.
    for (const VST3::Uid& classId : {VT::kGainClass, VT::kSingleGainClass}) {
        auto other = Create(classId);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->GetPresets()->GetCount(), 0);
    }
}

// Control change 7 and pitch bend are mapped to Gain on every channel; program changes reach the
// program parameter on channel 1, whose unit is the root unit; channel 2's unit has no program
// parameter and channel 3 has no unit.
TEST(VST3HostedPrograms, MIDIBecomesParameterChangesThroughTheMappingAndTheUnits)
{
    auto adapter = Create(VT::kProgramsGainClass);
    ASSERT_TRUE(adapter);
    Init(*adapter);
    auto initial = VST3::MakeObject<VST3::CMemoryStream>();
    ASSERT_EQ(adapter->GetComponent()->getState(initial.Get()), VST3::kResultOk);
    const double unchanged = GainToNormalized(0.0);
    const struct
    {
        const char* name;
        Audio::MIDI::CMIDIEvent message;
        double gain;
        double program;
    } cases[] = {
        {"volume on channel 1", {0xB0, 7, 127}, 1.0, 0.0},
        {"volume on channel 5", {0xB4, 7, 0}, 0.0, 0.0},
        {"an unmapped controller", {0xB0, 1, 127}, unchanged, 0.0},
        {"pitch bend at the centre", {0xE0, 0x00, 0x40}, 8192.0 / 16383.0, 0.0},
        {"pitch bend at the top", {0xE3, 0x7F, 0x7F}, 1.0, 0.0},
        {"channel pressure, unmapped", {0xD0, 100}, unchanged, 0.0},
        {"program 1 on channel 1", {0xC0, 1}, GainToNormalized(12.0), 0.5},
        {"program 2 on channel 1", {0xC0, 2}, GainToNormalized(-12.0), 1.0},
        {"program 3: beyond the list", {0xC0, 3}, unchanged, 0.0},
        {"program 1 on channel 2", {0xC1, 1}, unchanged, 0.0},
        {"program 1 on channel 3", {0xC2, 1}, unchanged, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        initial->Rewind();
        ASSERT_EQ(adapter->GetComponent()->setState(initial.Get()), VST3::kResultOk);
        Audio::MIDI::CMIDIEvents events;
        Audio::MIDI::CMIDIEvent event = c.message;
        event.SetTime(10.0);
        events.Append(event);
        Audio::MIDI::CMIDIEventsView midi(events);
        VT::CVST3Block block(2, 2, 64);
        block.context.midiInput = &midi;
        adapter->GetAudioProcessor()->Process(block.context);
        EXPECT_DOUBLE_EQ(ProcessorValue(*adapter, "gain"), c.gain);
        EXPECT_DOUBLE_EQ(ProcessorValue(*adapter, "program"), c.program);
    }
}

TEST(VST3IOProbe, FindsTheLayoutsOfTheBundlesFourKinds)
{
    const struct
    {
        const char* name;
        VST3::Uid classId;
        int configurations; // -1: more than one, not counted
    } cases[] = {
        {"stereo only", VT::kStereoOnlyClass, 1},
        {"any up to 8", VT::kAnyLayoutClass, 64},
        {"instrument", VT::kInstrumentClass, 8},
        {"four buses", VT::kFourBusesClass, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = Create(c.classId);
        ASSERT_TRUE(adapter);
        CVST3AudioProcessor& processor = adapter->GetProcessor();
        const auto& list = processor.GetProcessInfo()->GetIOConfigurations();
        if (c.configurations >= 0) {
            EXPECT_EQ(list.GetCount(), c.configurations);
        }
        EXPECT_EQ(processor.GetBusSetups().size(), size_t(list.GetCount()));
        // The default configuration first: the main buses in stereo.
        ASSERT_GE(list.GetCount(), 1);
        EXPECT_EQ(list.GetAt(0)->GetOutputs().GetCount(), 2);
        EXPECT_EQ(list.GetAt(0)->GetInputs().GetCount(), c.classId == VT::kInstrumentClass ? 0 : 2);
        bool twoByTwo = false;
        for (int i = 0; i < list.GetCount(); ++i) {
            const auto* configuration = list.GetAt(i);
            if (c.classId == VT::kInstrumentClass) {
                EXPECT_EQ(configuration->GetInputBuses().GetCount(), 0);
            }
            twoByTwo = twoByTwo || (configuration->GetInputBuses().GetCount() == 2 &&
                                    configuration->GetOutputBuses().GetCount() == 2);
        }
        EXPECT_EQ(twoByTwo, c.classId == VT::kFourBusesClass);
    }
}

// A configuration picked by index is what the plug-in processes with: its buses' arrangements,
// and the host's channels laid over the buses in order.
TEST(VST3IOProbe, InitReplaysThePickedConfiguration)
{
    const struct
    {
        const char* name;
        VST3::Uid classId;
        std::vector<int> inputBuses; // channels of each
        std::vector<int> outputBuses;
        std::vector<float> outputs; // each host output channel, the inputs being 0.25, 0.5, ...
    } cases[] = {
        // The plug-in has no input for output channels 1 to 3.
        {"one in, four out", VT::kAnyLayoutClass, {1}, {4}, {0.25f, 0.0f, 0.0f, 0.0f}},
        {"two mono buses each way", VT::kFourBusesClass, {1, 1}, {1, 1}, {0.25f, 0.5f}},
        {"stereo and mono each way", VT::kFourBusesClass, {2, 1}, {2, 1}, {0.25f, 0.5f, 0.75f}},
    };
    auto channelsOf = [](const Containers::IConstVector<Audio::DSP::IBusInfo>& buses) {
        std::vector<int> channels;
        for (int i = 0; i < buses.GetCount(); ++i)
            channels.push_back(buses.GetAt(i)->GetChannelCount());
        return channels;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = Create(c.classId);
        ASSERT_TRUE(adapter);
        const auto& list = adapter->GetProcessor().GetProcessInfo()->GetIOConfigurations();
        int picked = -1;
        for (int i = 0; i < list.GetCount() && picked < 0; ++i)
            if (channelsOf(list.GetAt(i)->GetInputBuses()) == c.inputBuses &&
                channelsOf(list.GetAt(i)->GetOutputBuses()) == c.outputBuses)
                picked = i;
        ASSERT_GE(picked, 0);
        Init(*adapter, 64, picked);
        EXPECT_EQ(adapter->GetAudioProcessor()->GetIOConfiguration(), list.GetAt(picked));
        auto processor = VST3::TPtr<VST3::IAudioProcessor>::Query(adapter->GetComponent());
        for (size_t bus = 0; bus < c.outputBuses.size(); ++bus) {
            VST3::SpeakerArrangement arrangement = 0;
            ASSERT_EQ(processor->getBusArrangement(VST3::kOutput, int32_t(bus), arrangement),
                      VST3::kResultOk);
            EXPECT_EQ(VST3::SpeakerArr::GetChannelCount(arrangement), c.outputBuses[bus]);
        }
        const int inputs = list.GetAt(picked)->GetInputs().GetCount();
        VT::CVST3Block block(inputs, int(c.outputs.size()), 64);
        for (int channel = 0; channel < inputs; ++channel)
            std::fill(block.inputData[size_t(channel)].begin(), block.inputData[size_t(channel)].end(),
                      0.25f * float(channel + 1));
        adapter->GetAudioProcessor()->Process(block.context);
        for (size_t channel = 0; channel < c.outputs.size(); ++channel)
            EXPECT_FLOAT_EQ(block.outputData[channel][3], c.outputs[channel]) << channel;
    }
}

TEST(VST3HostedLatency, TheLatencyIsReportedAndKeptWhileThePlugInBypassesItself)
{
    auto adapter = Create(VT::kStereoOnlyClass);
    ASSERT_TRUE(adapter);
    Audio::Plugin::IAudioProcessor& processor = *adapter->GetAudioProcessor();
    EXPECT_EQ(processor.GetLatency(), VT::kStereoOnlyLatency);
    Init(*adapter);
    for (bool bypassed : {false, true}) {
        SCOPED_TRACE(bypassed);
        processor.SetBypass(bypassed);
        VT::CVST3Block block(2, 2, 32, 0.0f);
        block.inputData[0][0] = 1.0f;
        processor.Process(block.context);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(block.outputData[0][size_t(i)], i == VT::kStereoOnlyLatency ? 1.0f : 0.0f) << i;
    }
}

// Processing, MIDI mapping and program changes on one thread, edits from another, the shared
// loop's timers running: the controller hears only the main thread (the journal lists any other
// caller; ThreadSanitizer watches the controller's values).
TEST(VST3HostedThreads, TheControllerIsCalledOnlyOnTheMainThread)
{
    VT::CVST3Journal journal;
    {
        auto adapter = Create(VT::kProgramsGainClass);
        ASSERT_TRUE(adapter);
        Init(*adapter);
        CVST3AudioProcessor& processor = adapter->GetProcessor();
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            Audio::MIDI::CMIDIEvents events;
            events.Append(Audio::MIDI::CMIDIEvent({0xB0, 7, 64}, 1.0));
            events.Append(Audio::MIDI::CMIDIEvent({0xE0, 0x10, 0x40}, 2.0));
            events.Append(Audio::MIDI::CMIDIEvent({0xC0, 1}, 3.0));
            Audio::MIDI::CMIDIEventsView midi(events);
            VT::CVST3Block block(2, 2, 64, 0.5f);
            block.context.midiInput = &midi;
            for (int i = 0; i < 400 && !stop; ++i) {
                processor.Process(block.context);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        auto* params = processor.GetInputParams();
        std::atomic<bool> modelDone{false};
        std::thread model([&] {
            for (int i = 0; i < 150; ++i) {
                params->GetAt(VT::kGainParam)->SetValue(double(i % 24));
                params->GetAt(VT::kModeParam)->SetValue(double(i % 2));
                processor.SetBypass(i % 7 == 0);
                (void)params->GetAt(VT::kGainParam)->GetValue();
                delete[] params->GetAt(VT::kGainParam)->GetValueText();
                (void)params->GetAt(VT::kGainParam)->GetInfo().GetMax();
                (void)processor.IsBypassed();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            modelDone = true;
        });
        // The main thread's own work meanwhile: its queue and presets.
        while (!modelDone) {
            processor.GetMainThreadQueue().Pump();
            adapter->GetPresets()->GetAt(0)->Load();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        model.join();
        // The last edits, from another thread, reach the controller through the update tick and
        // the main thread's queue.
        std::thread([&] {
            params->GetAt(VT::kGainParam)->SetValue(-6.0);
            processor.SetBypass(false);
        }).join();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (adapter->GetController()->getParamNormalized(VT::kGainParam) != GainToNormalized(-6.0) &&
               std::chrono::steady_clock::now() < deadline) {
            processor.GetMainThreadQueue().Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_DOUBLE_EQ(adapter->GetController()->getParamNormalized(VT::kGainParam),
                         GainToNormalized(-6.0));
        EXPECT_DOUBLE_EQ(adapter->GetController()->getParamNormalized(VT::kBypassParam), 0.0);
        stop = true;
        audio.join();
    }
    EXPECT_EQ(journal.OffTheMainThread(), std::vector<std::string>{});
    EXPECT_EQ(journal.Count("ModuleExit"), 1);
}

} // namespace
