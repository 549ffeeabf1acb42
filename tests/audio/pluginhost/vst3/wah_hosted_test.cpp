#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "audio/pluginhost/vst3/plugin_adapter.h"
#include "audio/pluginhost/vst3/property_value.h"
#include "core/memory_data_object.h"
#include "tests/audio/pluginhost/vst3/vst3_test_support.h"

namespace {

namespace VT = Orlo::Test;
using namespace Orlo;
using namespace Orlo::Audio::VST3Host;

// "Pellow Wah" hosted as any VST 3 plug-in: its class found through the shell, its parameters,
// state and audio reached through the hosting.
TEST(HostedWah, LoadsProcessesAndKeepsItsStateThroughAPropertyValue)
{
    CVST3PluginIterator iterator(ORLO_WAH_VST3_BUNDLE);
    iterator.First();
    ASSERT_FALSE(iterator.IsDone());
    const std::string name = iterator.GetValue()->GetName();
    EXPECT_NE(name.find("Wah"), std::string::npos) << name;
    std::unique_ptr<Audio::PluginHost::IAudioPluginPropertyValue> created(
        iterator.GetValue()->CreatePropertyValue());
    iterator.Reset();
    ASSERT_TRUE(created);
    auto& value = dynamic_cast<CVST3PluginPropertyValue&>(*created);
    Audio::Plugin::IAudioPlugin* wah = value.GetPlugin()->Get();
    EXPECT_EQ(wah->GetProductInfo()->GetProductType(), 6); // "Fx|Filter"
    VT::Prepare(*wah);
    auto* params = wah->GetAudioProcessor()->GetInputParams();
    ASSERT_GT(params->GetCount(), 3);

    // A parameter moved in the middle of its range survives a save and a restore.
    auto* param = params->GetAt(1);
    const auto& info = param->GetInfo();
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
    EXPECT_NEAR(info.GetPositionMapper()->ValueToPosition(read), 0.5, 1e-6);
}

} // namespace
