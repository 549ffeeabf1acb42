// The built "Pellow Wah" bundle, loaded as a host loads it.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/vst3/host/platform/module_library.h"
#include "formats/vst3/host/plugin_instance.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/host_objects.h"
#include "formats/vst3/memory_stream.h"
#include "formats/vst3/plugin/plugin_entry.h"
#include "formats/vst3/process_buffers.h"
#include "formats/vst3/string128.h"
#include "formats/vst3/view_interfaces.h"

namespace {

using namespace Orlo;
using namespace Orlo::VST3;
using namespace Orlo::Audio::VST3Host;

const std::string kBundle = ORLO_WAH_VST3_BUNDLE;

// An instance of the bundle's class as a host holds it: a run loop in its host context (the
// plug-in's main-thread work runs when the loop turns), a recording handler, stereo set-up.
class CBundleInstance
{
public:
    explicit CBundleInstance(CPluginModule& module)
    {
        m_context->Offer(Linux::IRunLoop::iid, runLoop.Get());
        void* object = nullptr;
        EXPECT_EQ(module.GetFactory()->createInstance(module.GetClasses().at(0).cid.bytes,
                                                      IComponent::iid.bytes, &object),
                  kResultOk);
        component = TPtr<IComponent>::Adopt(static_cast<IComponent*>(object));
        component->initialize(static_cast<IHostApplication*>(m_context.Get()));
        processor = TPtr<IAudioProcessor>::Query(component.Get());
        controller = TPtr<IEditController>::Query(component.Get());
        controller->setComponentHandler(handler.Get());
    }
    ~CBundleInstance()
    {
        if (m_prepared) {
            processor->setProcessing(false);
            component->setActive(false);
        }
        controller->setComponentHandler(nullptr);
        controller->terminate();
        component->terminate();
    }

    ParamID Find(const char* title)
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk && ToUTF8(info.title) == title)
                return info.id;
        }
        ADD_FAILURE() << "no parameter titled " << title;
        return 0;
    }

    // One silent block with changes.
    tresult Process(IParameterChanges& changes)
    {
        if (!m_prepared) {
            SpeakerArrangement in = SpeakerArr::kStereo;
            SpeakerArrangement out = SpeakerArr::kStereo;
            processor->setBusArrangements(&in, 1, &out, 1);
            VST3::ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
            processor->setupProcessing(setup);
            component->setActive(true);
            processor->setProcessing(true);
            m_prepared = true;
        }
        float* inputs[2] = {m_samples[0], m_samples[1]};
        float* outputs[2] = {m_samples[2], m_samples[3]};
        AudioBusBuffers inBus{};
        inBus.numChannels = 2;
        inBus.silenceFlags = 3;
        inBus.channelBuffers32 = inputs;
        AudioBusBuffers outBus{};
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outputs;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = kBlock;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;
        return processor->process(data);
    }

    TPtr<CHostRunLoop> runLoop = MakeObject<CHostRunLoop>();
    TPtr<CRecordingComponentHandler> handler = MakeObject<CRecordingComponentHandler>();
    TPtr<IComponent> component;
    TPtr<IAudioProcessor> processor;
    TPtr<IEditController> controller;

private:
    static constexpr int32 kBlock = 64;
    TPtr<CHostApplication> m_context = MakeObject<CHostApplication>("tests");
    bool m_prepared = false;
    float m_samples[4][kBlock] = {};
};

// The plain values of every wah parameter (those before "Factory Preset").
std::vector<double> PlainValues(IEditController& controller, ParamID end)
{
    std::vector<double> values;
    for (ParamID id = 0; id < end; ++id)
        values.push_back(controller.normalizedParamToPlain(id, controller.getParamNormalized(id)));
    return values;
}

TEST(WahModule, ExportsOnlyTheThreeEntryPoints)
{
    Platform::CModuleLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(CPluginModule::GetModuleFile(kBundle), error)) << error;
    for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(library.GetSymbol(name), nullptr);
    }
    // Windows' registration entries have no use on Linux; library code stays inside the module.
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer",
                             "_ZN4Orlo13CoreUtilities11ShortenTextERKNS_4Core11CCharStringEib",
                             "_ZN7OrloExt11VST3Plugin16GetSubCategoriesEi"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(library.GetSymbol(name), nullptr);
    }
}

TEST(WahModule, CarriesTheFactoryPresetsAndSkinBesideTheModule)
{
    const std::filesystem::path module = CPluginModule::GetModuleFile(kBundle);
    EXPECT_EQ(module.filename(), "Pellow Wah.so");
    EXPECT_EQ(module.parent_path().filename(), "x86_64-linux");
    const std::filesystem::path data = module.parent_path() / "Pellow Wah data";
    EXPECT_TRUE(std::filesystem::is_directory(data / "Presets"));
    // The factory skin with its images, and the About page.
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "Skins" / "default.xml"));
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "Skins" / "images" / "knob.svg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "About" / "about.xml"));
}

TEST(WahModule, AnnouncesOneAudioEffectClassOfTheProduct)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kBundle, error)) << error;
    EXPECT_STREQ(module.GetFactoryInfo().vendor, "Tarvo Audio");
    EXPECT_EQ(module.GetFactoryInfo().flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(module.GetClasses().size(), 1u);
    const ClassDescription& effect = module.GetClasses()[0];
    EXPECT_EQ(effect.category, "Audio Module Class");
    EXPECT_EQ(effect.name, "Tarvo's Pellow Wah");
    EXPECT_EQ(effect.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(effect.subCategories, "Fx|Filter");
    EXPECT_EQ(effect.vendor, "Tarvo Audio");
    EXPECT_EQ(effect.version, "1.01");
    EXPECT_EQ(effect.sdkVersion, "VST 3.7.9");
    const Uid expected = Uid::FromWords(0x5A1E770C, 0x934B4E21, 0xB60D2F51, 0x7AC48813);
    EXPECT_EQ(effect.cid, expected);

    // A second call hands out the live factory with one more reference.
    IPluginFactory* factory = module.GetFactory();
    using GetFactoryFunction = IPluginFactory* (*)();
    Platform::CModuleLibrary library;
    ASSERT_TRUE(library.Open(CPluginModule::GetModuleFile(kBundle), error)) << error;
    auto getFactory = reinterpret_cast<GetFactoryFunction>(library.GetSymbol("GetPluginFactory"));
    IPluginFactory* again = getFactory();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(again->release(), 1u);

    // The component answers for its controller; there is no controller class.
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(effect.cid.bytes, IComponent::iid.bytes, &object), kResultOk);
    auto component = TPtr<IComponent>::Adopt(static_cast<IComponent*>(object));
    TUID controllerClass{};
    EXPECT_EQ(component->getControllerClassId(controllerClass), kNotImplemented);
    auto first = TPtr<IEditController>::Query(component.Get());
    auto second = TPtr<IEditController>::Query(component.Get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    // The bundle ships its skin: hosts get the plug-in's own editor.
    EXPECT_TRUE(TPtr<IPlugView>::Adopt(first->createView("editor")));
    EXPECT_FALSE(TPtr<IPlugView>::Adopt(first->createView("other")));
}

TEST(WahModule, SubCategoriesFollowTheProductType)
{
    const std::pair<int, const char*> cases[] = {
        {1, "Instrument"}, {2, "Fx|Generator"}, {12, "Fx|Generator"}, {3, "Fx|Analyzer"}, {4, "Fx|Dynamics"},
        {5, "Fx|EQ"}, {6, "Fx|Filter"}, {7, "Fx|Distortion"}, {8, "Fx|Delay"}, {9, "Fx|Reverb"},
        {10, "Fx|Modulation"}, {0, "Fx"}, {11, "Fx"}, {-3, "Fx"}};
    for (const auto& [type, expected] : cases)
        EXPECT_STREQ(OrloExt::VST3Plugin::GetSubCategories(type), expected) << type;
}

// The host library end to end: open, parameters by title and item text, prepare, render, close.
TEST(WahModule, RendersThroughTheHostLibrary)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kBundle, error)) << error;
    auto host = MakeObject<CHostApplication>("tests");
    auto handler = MakeObject<CRecordingComponentHandler>();
    CPluginInstance instance;
    ASSERT_TRUE(instance.Open(module, module.GetClasses()[0], static_cast<IHostApplication*>(host.Get()), handler.Get(), error)) << error;
    EXPECT_EQ(instance.GetParameters().size(), 2120u);

    const std::pair<const char*, const char*> settings[] = {
        {"Lo Peak", "20"}, {"Hi Peak", "20"}, {"Position", "50"}, {"Auto Type", "LFO Wah"}};
    for (const auto& [name, text] : settings) {
        ParameterDescription parameter{};
        ASSERT_TRUE(instance.FindParameter(name, parameter)) << name;
        double normalized = 0.0;
        ASSERT_TRUE(instance.ParseValue(parameter, text, normalized)) << name;
        instance.SetParameter(parameter.id, normalized);
    }
    ASSERT_TRUE(instance.Prepare(44100.0, 256, 2, error)) << error;
    AudioData input;
    input.sampleRate = 44100.0;
    input.channels.assign(2, std::vector<float>(4410));
    for (std::size_t i = 0; i < 4410; ++i)
        input.channels[0][i] = input.channels[1][i] = 0.25f * float(std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0));
    AudioData output;
    ASSERT_TRUE(Render(instance, input, output, 256, nullptr, error)) << error;
    ASSERT_EQ(output.channels.size(), 2u);
    ASSERT_EQ(output.GetLength(), 4410);
    // +20 dB peaks around the pedal's position: the tone comes out louder.
    double in = 0.0;
    double out = 0.0;
    for (std::size_t i = 2000; i < 4410; ++i) {
        in += std::fabs(input.channels[0][i]);
        out += std::fabs(output.channels[0][i]);
        ASSERT_TRUE(std::isfinite(output.channels[1][i]));
    }
    EXPECT_GT(out, 2.0 * in);
    instance.Close();
}

// Hosts pick the program change parameter by its flag, Ardour the last so flagged, JUCE the
// first, and list the program list of its unit: both find "Factory Preset" and the five presets.
// The MIDI program change parameters stay reachable through the MIDI mapping.
TEST(WahModule, TheProgramChangeParameterHostsPickHasTheFactoryPresets)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kBundle, error)) << error;
    CBundleInstance wah(module);
    IEditController& controller = *wah.controller.Get();
    auto units = TPtr<IUnitInfo>::Query(&controller);
    ASSERT_TRUE(units);
    std::vector<ParameterInfo> flagged;
    for (int32 i = 0; i < controller.getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(i, info), kResultOk);
        if (info.flags & ParameterInfo::kIsProgramChange)
            flagged.push_back(info);
    }
    ASSERT_FALSE(flagged.empty());
    for (const ParameterInfo& picked : {flagged.front(), flagged.back()}) {
        EXPECT_EQ(ToUTF8(picked.title), "Factory Preset");
        ProgramListID listId = kNoProgramListId;
        for (int32 i = 0; i < units->getUnitCount(); ++i) {
            UnitInfo unit{};
            if (units->getUnitInfo(i, unit) == kResultOk && unit.id == picked.unitId)
                listId = unit.programListId;
        }
        std::vector<std::string> names;
        for (int32 i = 0; i < units->getProgramListCount(); ++i) {
            ProgramListInfo list{};
            if (units->getProgramListInfo(i, list) != kResultOk || list.id != listId)
                continue;
            for (int32 p = 0; p < list.programCount; ++p) {
                String128 name{};
                if (units->getProgramName(listId, p, name) == kResultOk)
                    names.push_back(ToUTF8(name));
            }
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Auto Wah", "Default", "Half Pedal", "Slow LFO", "Synced Sweep"}));
    }
    auto mapping = TPtr<IMidiMapping>::Query(&controller);
    ASSERT_TRUE(mapping);
    for (int16 channel : {0, 15}) {
        ParamID id = 0;
        ASSERT_EQ(mapping->getMidiControllerAssignment(0, channel, kCtrlProgramChange, id), kResultOk);
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(int32(id), info), kResultOk);
        EXPECT_EQ(ToUTF8(info.title), "MIDI Program Change");
        EXPECT_EQ(info.unitId, channel + 1);
    }
}

// The host's program list is the bundle's factory presets, and "Factory Preset" picks one: from
// setParamNormalized or a block's parameter changes, on the main thread once the host's loop
// turns, its values reaching the host through one restart.
TEST(WahModule, HostsSeeAndPickTheFactoryPresets)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kBundle, error)) << error;
    CBundleInstance wah(module);
    IEditController& controller = *wah.controller.Get();
    auto units = TPtr<IUnitInfo>::Query(&controller);
    ASSERT_TRUE(units);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    const std::vector<std::string> names = {"Auto Wah", "Default", "Half Pedal", "Slow LFO", "Synced Sweep"};
    ASSERT_EQ(list.programCount, int32(names.size()));
    for (int32 i = 0; i < list.programCount; ++i) {
        String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, i, name), kResultOk);
        EXPECT_EQ(ToUTF8(name), names[std::size_t(i)]);
    }
    String128 name{};
    EXPECT_EQ(units->getProgramName(list.id, list.programCount, name), kResultFalse);
    EXPECT_EQ(units->getProgramName(list.id, -1, name), kResultFalse);

    const ParamID preset = wah.Find("Factory Preset");
    ParameterInfo info{};
    ASSERT_EQ(controller.getParameterInfo(int32(preset), info), kResultOk);
    EXPECT_EQ(info.stepCount, list.programCount - 1);
    EXPECT_EQ(info.flags, ParameterInfo::kIsProgramChange | ParameterInfo::kIsList);
    EXPECT_EQ(info.unitId, 0);
    EXPECT_EQ(controller.normalizedParamToPlain(preset, 0.75), 3.0);
    EXPECT_EQ(controller.plainParamToNormalized(preset, 3.0), 0.75);
    // Its values read as the presets' names, and the names as its values.
    String128 text{};
    ASSERT_EQ(controller.getParamStringByValue(preset, 0.75, text), kResultOk);
    EXPECT_EQ(ToUTF8(text), "Slow LFO");
    ParamValue named = -1.0;
    ASSERT_EQ(controller.getParamValueByString(preset, text, named), kResultOk);
    EXPECT_EQ(named, 0.75);
    CopyToString128("No Such Preset", text);
    EXPECT_EQ(controller.getParamValueByString(preset, text, named), kResultFalse);
    // A fresh instance holds the "Default" preset, and hosts reset each parameter to what it
    // starts with there (its peaks at +12 dB, where the declared default is 0 dB).
    EXPECT_EQ(controller.getParamNormalized(preset), 0.25);
    for (ParamID id = 0; id < preset; ++id) {
        ASSERT_EQ(controller.getParameterInfo(int32(id), info), kResultOk);
        EXPECT_EQ(info.defaultNormalizedValue, controller.getParamNormalized(id)) << id;
    }
    ASSERT_EQ(controller.getParameterInfo(int32(wah.Find("Lo Peak")), info), kResultOk);
    EXPECT_NEAR(controller.normalizedParamToPlain(info.id, info.defaultNormalizedValue), 12.0, 1e-9);

    // Each preset from the host's value, its values as the preset file has them: "Auto Mode" and
    // "Depth" (80 % in "Auto Wah"), "Lo Peak" (18 dB in "Half Pedal"), "Auto Type".
    const ParamID end = preset;
    const ParamID autoMode = wah.Find("Auto Mode");
    const ParamID depth = wah.Find("Depth");
    std::vector<std::vector<double>> presetValues;
    for (int32 i = 0; i < list.programCount; ++i) {
        SCOPED_TRACE(names[std::size_t(i)]);
        wah.handler->Clear();
        ASSERT_EQ(controller.setParamNormalized(preset, double(i) / (list.programCount - 1)), kResultOk);
        // Nothing from inside the host's call (Ardour sends its own values right after it, and
        // holds a lock there that its restartComponent takes again): the preset loads when the
        // host's loop turns, and its values reach the host through one restart, never as edits.
        EXPECT_TRUE(wah.handler->GetCalls().empty());
        for (int turn = 0; turn < 500 && wah.handler->GetCalls().empty(); ++turn)
            wah.runLoop->RunOnce(10);
        const auto calls = wah.handler->GetCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls.back().kind, CRecordingComponentHandler::CallKind::RestartComponent);
        EXPECT_EQ(calls.back().flags, kParamValuesChanged);
        EXPECT_EQ(controller.getParamNormalized(preset), double(i) / (list.programCount - 1));
        presetValues.push_back(PlainValues(controller, end));
    }
    EXPECT_EQ(presetValues[0][autoMode], 1.0);
    EXPECT_NEAR(presetValues[0][depth], 80.0, 1e-9);
    EXPECT_EQ(presetValues[1][autoMode], 0.0);
    EXPECT_NEAR(presetValues[2][wah.Find("Lo Peak")], 18.0, 1e-9);
    EXPECT_EQ(presetValues[3][wah.Find("Auto Type")], 1.0);

    // The value it reads sent back while the values are the preset's (JUCE after a restart) loads
    // nothing; after an edit it is the user picking the preset again, which loads it.
    wah.handler->Clear();
    ASSERT_EQ(controller.setParamNormalized(preset, controller.getParamNormalized(preset)), kResultOk);
    for (int turn = 0; turn < 5; ++turn)
        wah.runLoop->RunOnce(10);
    EXPECT_TRUE(wah.handler->GetCalls().empty());
    ASSERT_EQ(controller.setParamNormalized(depth, 0.1), kResultOk);
    ASSERT_EQ(controller.setParamNormalized(preset, controller.getParamNormalized(preset)), kResultOk);
    for (int turn = 0; turn < 500 && wah.handler->GetCalls().empty(); ++turn)
        wah.runLoop->RunOnce(10);
    EXPECT_EQ(PlainValues(controller, end), presetValues.back());

    // From a block: loaded on the host's main thread while its loop turns.
    CParameterChanges changes(4, 4);
    int32 index = 0;
    changes.addParameterData(preset, index)->addPoint(0, 0.5, index);
    wah.handler->Clear();
    ASSERT_EQ(wah.Process(changes), kResultOk);
    for (int turn = 0; turn < 500 && controller.getParamNormalized(preset) != 0.5; ++turn)
        wah.runLoop->RunOnce(10);
    ASSERT_EQ(controller.getParamNormalized(preset), 0.5);
    EXPECT_EQ(PlainValues(controller, end), presetValues[2]);
    const auto restartedNow = [&] {
        for (const auto& call : wah.handler->GetCalls())
            if (call.kind == CRecordingComponentHandler::CallKind::RestartComponent)
                return true;
        return false;
    };
    for (int turn = 0; turn < 500 && !restartedNow(); ++turn)
        wah.runLoop->RunOnce(10);
    bool restarted = false;
    for (const auto& call : wah.handler->GetCalls()) {
        EXPECT_EQ(call.thread, std::this_thread::get_id());
        restarted = restarted || (call.kind == CRecordingComponentHandler::CallKind::RestartComponent &&
                                  call.flags == kParamValuesChanged);
    }
    EXPECT_TRUE(restarted);

    // A block's NaN for the preset is no preset: it loads none over the user's edit.
    ASSERT_EQ(controller.setParamNormalized(depth, 0.1), kResultOk);
    CParameterChanges odd(4, 4);
    odd.addParameterData(preset, index)->addPoint(0, std::nan(""), index);
    ASSERT_EQ(wah.Process(odd), kResultOk);
    for (int turn = 0; turn < 20; ++turn)
        wah.runLoop->RunOnce(10);
    EXPECT_EQ(controller.getParamNormalized(preset), 0.5);
    EXPECT_EQ(controller.getParamNormalized(depth), 0.1);
}

// Over a state that holds an edited factory preset, the host sending back the program it read in
// answer to the values restart (the reads, then the value, nothing else between) loads nothing;
// the same value once a block has played is the user picking that preset, which loads it.
TEST(WahModule, TheCurrentFactoryPresetPickedOverAStateLoadsUnlessItEchoesTheRestart)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kBundle, error)) << error;
    CBundleInstance wah(module);
    IEditController& controller = *wah.controller.Get();
    const ParamID preset = wah.Find("Factory Preset");
    const ParamID loPeak = wah.Find("Lo Peak");
    const auto valuesRestarts = [&] {
        int count = 0;
        for (const auto& call : wah.handler->GetCalls())
            count += call.kind == CRecordingComponentHandler::CallKind::RestartComponent &&
                     call.flags == kParamValuesChanged;
        return count;
    };
    const auto turnUntilRestart = [&] {
        for (int turn = 0; turn < 500 && valuesRestarts() == 0; ++turn)
            wah.runLoop->RunOnce(10);
        return valuesRestarts() > 0;
    };
    // "Half Pedal" with Lo Peak at 30 dB, saved.
    const ParamValue halfPedal = 0.5;
    ASSERT_EQ(controller.setParamNormalized(preset, halfPedal), kResultOk);
    ASSERT_TRUE(turnUntilRestart());
    const ParamValue factoryLoPeak = controller.getParamNormalized(loPeak);
    const ParamValue edited = controller.plainParamToNormalized(loPeak, 30.0);
    ASSERT_EQ(controller.setParamNormalized(loPeak, edited), kResultOk);
    auto saved = MakeObject<CMemoryStream>();
    ASSERT_EQ(wah.component->getState(saved.Get()), kResultOk);

    for (const bool blockBetween : {false, true}) {
        SCOPED_TRACE(blockBetween ? "a block after the restart" : "the restart's echo");
        ASSERT_EQ(controller.setParamNormalized(loPeak, 0.0), kResultOk);
        auto state = MakeObject<CMemoryStream>(saved->GetBytes());
        ASSERT_EQ(wah.component->setState(state.Get()), kResultOk);
        wah.handler->Clear();
        ASSERT_TRUE(turnUntilRestart());
        const ParamID end = preset;
        (void)PlainValues(controller, end);
        if (blockBetween) {
            CParameterChanges none(1, 1);
            ASSERT_EQ(wah.Process(none), kResultOk);
        }
        wah.handler->Clear();
        ASSERT_EQ(controller.setParamNormalized(preset, controller.getParamNormalized(preset)), kResultOk);
        for (int turn = 0; turn < 500 && blockBetween && valuesRestarts() == 0; ++turn)
            wah.runLoop->RunOnce(10);
        for (int turn = 0; turn < 5; ++turn)
            wah.runLoop->RunOnce(10);
        EXPECT_EQ(controller.getParamNormalized(loPeak), blockBetween ? factoryLoPeak : edited);
        EXPECT_EQ(valuesRestarts(), blockBetween ? 1 : 0);
        for (const auto& call : wah.handler->GetCalls())
            EXPECT_NE(call.kind, CRecordingComponentHandler::CallKind::PerformEdit);
    }
}

// A state the host loads on its main thread, followed by its getState (Ardour's preset load, both
// under one lock of the host's), reaches it as one values restart: from its own loop, after both
// calls, whether or not the instance processes.
TEST(WahModule, AStateLoadedOnTheMainThreadRestartsTheValuesOnceFromTheHostsLoop)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kBundle, error)) << error;
    CBundleInstance wah(module);
    IEditController& controller = *wah.controller.Get();
    const ParamID depth = wah.Find("Depth");
    ASSERT_EQ(controller.setParamNormalized(depth, 0.3), kResultOk);
    auto saved = MakeObject<CMemoryStream>();
    ASSERT_EQ(wah.component->getState(saved.Get()), kResultOk);

    const auto valuesRestarts = [&] {
        int count = 0;
        for (const auto& call : wah.handler->GetCalls()) {
            EXPECT_EQ(call.thread, std::this_thread::get_id());
            count += call.kind == CRecordingComponentHandler::CallKind::RestartComponent &&
                     call.flags == kParamValuesChanged;
        }
        return count;
    };
    for (const bool processing : {false, true}) {
        SCOPED_TRACE(processing ? "processing" : "idle");
        CParameterChanges none(1, 1);
        if (processing) {
            ASSERT_EQ(wah.Process(none), kResultOk);
        }
        ASSERT_EQ(controller.setParamNormalized(depth, 0.9), kResultOk);
        // Long enough for the idle tick to stop itself: the watchdog starts it again.
        const auto idle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < idle)
            wah.runLoop->RunOnce(10);
        wah.handler->Clear();
        auto state = MakeObject<CMemoryStream>(saved->GetBytes());
        ASSERT_EQ(wah.component->setState(state.Get()), kResultOk);
        auto again = MakeObject<CMemoryStream>();
        ASSERT_EQ(wah.component->getState(again.Get()), kResultOk);
        EXPECT_TRUE(wah.handler->GetCalls().empty());
        EXPECT_EQ(controller.getParamNormalized(depth), 0.3);
        for (int turn = 0; turn < 500 && valuesRestarts() == 0; ++turn) {
            if (processing) {
                ASSERT_EQ(wah.Process(none), kResultOk);
            }
            wah.runLoop->RunOnce(10);
        }
        for (int turn = 0; turn < 10; ++turn)
            wah.runLoop->RunOnce(10);
        EXPECT_EQ(valuesRestarts(), 1);
    }
}

// A factory preset picked just before a state load: handing the state to the controller drops
// only the restart the state asked for, and the preset's still reaches the host once.
TEST(WahModule, AFactoryPresetsRestartOutlivesAStateHandedToTheController)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kBundle, error)) << error;
    CBundleInstance wah(module);
    IEditController& controller = *wah.controller.Get();
    auto saved = MakeObject<CMemoryStream>();
    ASSERT_EQ(wah.component->getState(saved.Get()), kResultOk);
    const ParamID preset = wah.Find("Factory Preset");
    const double other = controller.getParamNormalized(preset) == 0.0 ? 1.0 : 0.0;
    wah.handler->Clear();
    ASSERT_EQ(controller.setParamNormalized(preset, other), kResultOk);
    // Loaded at the loop's next turn, its restart still waiting.
    for (int turn = 0; turn < 500 && controller.getParamNormalized(preset) != other; ++turn)
        wah.runLoop->RunOnce(0);
    ASSERT_EQ(controller.getParamNormalized(preset), other);
    auto state = MakeObject<CMemoryStream>(saved->GetBytes());
    ASSERT_EQ(wah.component->setState(state.Get()), kResultOk);
    state->Rewind();
    EXPECT_EQ(controller.setComponentState(state.Get()), kResultOk);
    int restarts = 0;
    for (int turn = 0; turn < 50; ++turn) {
        wah.runLoop->RunOnce(10);
        restarts = 0;
        for (const auto& call : wah.handler->GetCalls())
            restarts += call.kind == CRecordingComponentHandler::CallKind::RestartComponent &&
                        call.flags == kParamValuesChanged;
    }
    EXPECT_EQ(restarts, 1);
}

} // namespace
