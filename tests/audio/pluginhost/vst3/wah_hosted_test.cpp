/*
 * Hosts a real VST 3 bundle through the plug-in hosting and checks that it loads, gives finite
 * audio, keeps a parameter through its saved state and sounds the same as the host library's own
 * renderer. The first test goes from iterator to property value to plug-in, then writes the value
 * to a memory record and reads it into a second one. The second test renders one signal twice,
 * first through a directly opened instance and then block by block through the adapter. Both runs
 * must use the same sample rate, block size and channel count for their samples to be comparable.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "audio/pluginhost/vst3/plugin_adapter.h"
#include "audio/pluginhost/vst3/plugin_folders.h"
#include "audio/pluginhost/vst3/property_value.h"
#include "core/memory_data_object.h"
#include "formats/vst3/host/plugin_instance.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host_objects.h"
#include "tests/audio/pluginhost/vst3/vst3_test_support.h"

namespace {

namespace VT = Orlo::Test;
using namespace Orlo;
using namespace Orlo::Audio::VST3Host;

// "Pellow Wah" hosted as any VST 3 plug-in: its class found through the shell, its parameters,
// state and audio reached through the hosting.
TEST(HostedWah, LoadsProcessesAndKeepsItsStateThroughAPropertyValue)
{
    // A state names modules only inside the plug-in folders: the build's folder is this test's.
    SetVST3Folders({std::filesystem::path(ORLO_WAH_VST3_BUNDLE).parent_path().string()});
    CVST3PluginIterator iterator(ORLO_WAH_VST3_BUNDLE);
    iterator.First();
    ASSERT_FALSE(iterator.IsDone());
    const std::string name = iterator.GetValue()->GetName();
    EXPECT_NE(name.find("Wah"), std::string::npos) << name;
    std::unique_ptr<Audio::PluginHost::IAudioPluginPropertyValue> created(
        iterator.GetValue()->CreatePropertyValue());
    // The created value has to stand without the iterator, so the iterator is reset before the
    // value is used.
    iterator.Reset();
    ASSERT_TRUE(created);
    // The cast to a reference throws std::bad_cast if the iterator made some other kind of value,
    // which fails the test here.
    auto& value = dynamic_cast<CVST3PluginPropertyValue&>(*created);
    Audio::Plugin::IAudioPlugin* wah = value.GetPlugin()->Get();
    EXPECT_EQ(wah->GetProductInfo()->GetProductType(), 6); // "Fx|Filter"
    VT::Prepare(*wah);
    auto* params = wah->GetAudioProcessor()->GetInputParams();
    ASSERT_GT(params->GetCount(), 3);

    // A parameter moved in the middle of its range survives a save and a restore.
    auto* param = params->GetAt(1);
    const auto& info = param->GetInfo();
    // Parameter values have their own scale, so the middle is chosen as position 0.5 and mapped to
    // a value.
    const double middle = info.GetPositionMapper()->PositionToValue(0.5);
    param->SetValue(middle);
    VT::CVST3Block block(2, 2, 64, 0.1f);
    wah->GetAudioProcessor()->Process(block.context);
    for (float sample : block.outputData[0])
        ASSERT_TRUE(std::isfinite(sample));
    Serialization::CMemDataObject record;
    ASSERT_TRUE(value.SerializeTo(record));

    CVST3PluginPropertyValue restored;
    ASSERT_TRUE(restored.DeSerializeFrom(record)) << restored.GetLoadError();
    ASSERT_TRUE(restored.GetPlugin());
    const double read =
        restored.GetPlugin()->Get()->GetAudioProcessor()->GetInputParams()->GetAt(1)->GetValue();
    // The comparison is made in positions, so the tolerance does not depend on the parameter's
    // range. The mapper still belongs to the first plug-in, which must therefore stay alive until
    // here.
    EXPECT_NEAR(info.GetPositionMapper()->ValueToPosition(read), 0.5, 1e-6);
    SetVST3Folders({});
}

// The hosting renders what the host library's renderer (the render tool's) renders.
TEST(HostedWah, RendersWhatTheRenderToolRenders)
{
    constexpr int kBlock = 512;
    // 12000 is not a multiple of 512: 23 full blocks cover 11776 samples and a last block of 224
    // checks a short one.
    constexpr int kLength = 12000;
    AudioData input;
    input.sampleRate = 48000.0;
    input.channels.assign(2, std::vector<float>(kLength));
    for (int i = 0; i < kLength; ++i) {
        // The channels differ in level and frequency, about 220 Hz and 406 Hz at 48 kHz, so
        // swapped or merged channels would not compare equal.
        input.channels[0][size_t(i)] = 0.3f * float(std::sin(i * 0.0288));
        input.channels[1][size_t(i)] = 0.2f * float(std::sin(i * 0.0531));
    }

    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(ORLO_WAH_VST3_BUNDLE, error)) << error;
    const ClassDescription* description = module.FindClass("Audio Module Class");
    ASSERT_NE(description, nullptr);
    AudioData expected;
    {
        // The host object is declared before the instance, so it is destroyed after it. The module
        // outlives both.
        auto host = VST3::MakeObject<VST3::CHostApplication>(kVST3HostName);
        CPluginInstance instance;
        ASSERT_TRUE(instance.Open(module, *description, static_cast<VST3::IHostApplication*>(host.Get()),
                                  nullptr, error))
            << error;
        ASSERT_TRUE(instance.Prepare(48000.0, kBlock, 2, error)) << error;
        ASSERT_TRUE(Render(instance, input, expected, kBlock, nullptr, error)) << error;
        instance.Close();
    }
    float peak = 0.0f;
    for (float sample : expected.channels[0])
        peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.01f); // the comparison is of sound, not of silence

    std::unique_ptr<CVST3PluginAdapter> adapter(
        CVST3PluginAdapter::Create(ORLO_WAH_VST3_BUNDLE, description->cid, error));
    ASSERT_TRUE(adapter) << error;
    Audio::Plugin::AudioProcessorSetup setup;
    setup.maxBlockSize = kBlock;
    setup.inputsCount = 2;
    setup.outputsCount = 2;
    adapter->GetAudioProcessor()->Init(48000.0, setup);
    for (int start = 0; start < kLength; start += kBlock) {
        const int samples = std::min(kBlock, kLength - start);
        // A fresh block starts with its outputs at -9, so samples that the plug-in leaves
        // unwritten do not pass for rendered ones.
        VT::CVST3Block block(2, 2, samples);
        for (int c = 0; c < 2; ++c)
            std::copy_n(input.channels[size_t(c)].begin() + start, samples,
                        block.inputData[size_t(c)].begin());
        adapter->GetAudioProcessor()->Process(block.context);
        // ASSERT_NEAR ends the test at the first differing sample instead of reporting thousands
        // of them.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                ASSERT_NEAR(block.outputData[size_t(c)][size_t(i)],
                            expected.channels[size_t(c)][size_t(start + i)], 1e-6f)
                    << "channel " << c << " sample " << start + i;
    }
}

} // namespace
