/*
 * Checks the wrapper that an instance places in a custom property of its own filter, which makes
 * the instance reachable through the data model. A small filter declares four custom properties
 * whose metadata steer the connection; the fixture builds an instance around it, makes parameter
 * objects from its descriptions and connects both. The tests go from property 0 to the wrapper and
 * on to its processor, then compare what they find there with the instance and the parameter
 * objects. Trigger notices travel over the shared thread, so they are flushed before a block is
 * run. The parameter objects have to be let go before they are destroyed.
 */
#include "audio/plugin/plugin_core_wrapper.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/pluginhost/builtin_plugin_property_value.h"
#include "core/xml_data_object.h"
#include "datamodel/object_metadata.h"
#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/string_info.h"
#include "tests/audio/plugin/plugin_test_support.h"

using namespace Orlo;
using namespace Orlo::Audio;
using namespace Orlo::Audio::Plugin;
using namespace Orlo::Audio::Plugin::Testing;
using DataModel::Objects::CMTSharedMetadata;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::kParamTypeContinuous;

namespace {

// Custom properties with the metadata ConnectModel reads: "Self" (self_plugin 1), "Plain"
// (self_plugin 0), "Triggered" (update_triggers "a;b" with items a, b and c) and "Quiet"
// (update_triggers "" with an item a); one parameter "Mix".
class CMetadataFilter final : public DSP::CBaseCoreDSPFilter
{
public:
    // The descriptions have to be complete when this constructor ends, because the fixture passes
    // the new filter straight on to MakeInternals.
    CMetadataFilter() : m_processInfo(DSP::CreateProcessInfo(2))
    {
        m_inputParams.GetVector().SetSize(1, true);
        m_inputParams.GetVector()[0] = CParamInfo(kParamTypeContinuous, 0, 1, 0, "Mix");
        const CParamInfo flag(kParamTypeContinuous, 0, 1, 0, "Flag");
        CMTSharedMetadata self, plain, triggered, quiet;
        self.AddConstParam("self_plugin", CParamInfo(kParamTypeContinuous, 0, 1, 1, "Self"));
        plain.AddConstParam("self_plugin", CParamInfo(kParamTypeContinuous, 0, 1, 0, "Self"));
        // Item c is added below but left out of this list, which lets a test tell a named trigger
        // from one that merely exists.
        triggered.AddConstString("update_triggers", DataModel::Objects::CStringInfo("Triggers", "", "a;b"));
        quiet.AddConstString("update_triggers", DataModel::Objects::CStringInfo("Triggers", "", ""));
        for (const char* name : {"a", "b", "c"})
            triggered.AddParam(name, flag);
        quiet.AddParam("a", flag);
        // Both arrays run in step, and the position is the property index used by the tests: Self
        // is 0, Plain 1, Triggered 2 and Quiet 3.
        const char* names[] = {"Self", "Plain", "Triggered", "Quiet"};
        CMTSharedMetadata* metadata[] = {&self, &plain, &triggered, &quiet};
        m_inputCustomProperties.GetVector().SetSize(4, true);
        for (int i = 0; i < 4; ++i) {
            DataModel::Objects::CCustomPropertyInfo info(names[i], "");
            info.SetMetadata(metadata[i]);
            m_inputCustomProperties.GetVector()[i] = info;
        }
    }

    DSP::IFilter* Clone() const override { return nullptr; }
    const DSP::IConstFilterProductInfo& GetProductInfo() const override { return Plugin::GetProductInfo(); }
    const DSP::IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }

private:
    DSP::CProcessInfo m_processInfo;
};

// Each test starts with a connected but unprepared instance; a test that runs blocks calls Prepare
// itself.
class CoreWrapper : public testing::Test
{
protected:
    // The parameter objects are sized from the descriptions held by internals, so internals has to
    // be declared, and thereby built, before them.
    CoreWrapper()
        : internals(MakeInternals(new CMetadataFilter, environment.GetSettings())),
          inputs(std::make_unique<CParamObjects>(internals->GetInputParamsInfo())),
          outputs(std::make_unique<CParamObjects>(internals->GetOutputParamsInfo()))
    {
        internals->ConnectModel(inputs.get(), outputs.get(), nullptr, nullptr);
    }
    // The null check serves the shutdown test, which resets internals in its own body.
    ~CoreWrapper() override
    {
        // As a format adapter does before its parameter objects go.
        if (internals)
            internals->ConnectParamObjects(nullptr, nullptr);
    }

    const DataModel::Objects::IDynamicPropertyValue& Value(int index)
    {
        return internals->GetInputCustomProperties().GetElement(index).GetValue();
    }
    // Goes from property 0 through the built-in value and its plug-in holder to the wrapper. A
    // step that fails yields null, so a wrong value type and an empty holder both end in a null
    // result instead of a crash.
    CAudioPluginCoreWrapper* Wrapper()
    {
        const auto* value = dynamic_cast<const PluginHost::CBuiltInPluginPropertyValue*>(&Value(0));
        auto* holder = value ? value->GetPlugin() : nullptr;
        return holder ? dynamic_cast<CAudioPluginCoreWrapper*>(holder->Get()) : nullptr;
    }
    // A trigger object of property index, seen as a writable parameter.
    void Fire(int index, const char* name, double value)
    {
        // The item is looked up by name in the metadata of the property. A failed ASSERT in this
        // helper leaves Fire alone; the calling test goes on.
        DataModel::TMetadataItem<DataModel::Objects::ICaptureParam> item(
            internals->GetInputCustomProperties().GetElement(index).GetInfo().GetMetadata(), name);
        ASSERT_TRUE(item);
        item->SetValue(value);
        // The notice is posted to the shared thread: a call queued after it has run once it has.
        Core::TFunctorCommand flush([] {});
        ASSERT_TRUE(CAudioPluginInternalsBase::PeekSharedLoop()->InvokeSync(&flush, false));
    }
    // Runs one block; true when it handed changes to the filter.
    bool BlockHadChanges()
    {
        // FinishBlockChanges is paired with a record that was really handed out; null means
        // nothing was pending. Taking the record uses the changes up, so a second call without new
        // writes returns false.
        internals->BeginBlock();
        const bool changed = internals->TakePendingChanges(64, nullptr) != nullptr;
        if (changed)
            internals->FinishBlockChanges();
        internals->PostBlock(64);
        internals->EndBlock(64);
        return changed;
    }

    // Members are destroyed in reverse order, so the environment, whose settings the instance was
    // given, is the last to go.
    CTestEnvironment environment;
    std::unique_ptr<CAudioPluginInternals> internals;
    std::unique_ptr<CParamObjects> inputs;
    std::unique_ptr<CParamObjects> outputs;
};

TEST_F(CoreWrapper, ASelfPluginPropertyHoldsThisInstanceAndZeroKeepsItsDefault)
{
    CAudioPluginCoreWrapper* wrapper = Wrapper();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_STREQ(Value(0).GetTypeId(), PluginHost::CBuiltInPluginPropertyValue::kClassId);
    // The wrapper has to pass on the instance's own objects, hence the comparison of addresses
    // here and in the next two checks.
    EXPECT_EQ(wrapper->GetPresetsManager(), &internals->GetPresetsManager());
    EXPECT_EQ(wrapper->GetAudioProcessor()->GetInputParams(), inputs.get());
    EXPECT_EQ(wrapper->GetAudioProcessor()->GetProcessInfo(), internals->GetFilter()->GetProcessInfo());
    EXPECT_STREQ(wrapper->GetProductInfo()->GetName(), internals->GetProductInfo()->GetName());
    EXPECT_EQ(wrapper->GetEditor(), nullptr);
    // Plain carries self_plugin at 0 and the other two lack the entry; in both cases the property
    // keeps its empty value.
    for (int i = 1; i < 4; ++i)
        EXPECT_STREQ(Value(i).GetTypeId(), DataModel::Objects::CEmptyDynamicPropertyValue::kClassId);
}

TEST_F(CoreWrapper, BypassFollowsTheParameterAboveOneHalfAndRaisesOneEventPerChange)
{
    IAudioProcessor& processor = *Wrapper()->GetAudioProcessor();
    int events = 0;
    Core::TFunctorCommand count([&events] { ++events; });
    processor.GetBypassChangedEvent()->Connect(&count);
    // Index 0 is the bypass, which the instance puts in front of the filter's own parameters.
    auto& bypass = *inputs->GetAt(0);

    // Exactly one half still counts as off. The next value, 0.51, turns bypass on and raises the
    // first event.
    bypass.SetValue(0.5);
    EXPECT_FALSE(processor.IsBypassed());
    EXPECT_EQ(events, 0);
    bypass.SetValue(0.51);
    EXPECT_TRUE(processor.IsBypassed());
    EXPECT_EQ(events, 1);
    bypass.SetValue(0.0);
    EXPECT_EQ(events, 2);

    // SetBypass also writes 1.0 or 0.0 to the parameter. The count rises from 2 to 3 and no
    // further, so that write must not raise an event of its own.
    processor.SetBypass(true);
    EXPECT_TRUE(processor.IsBypassed());
    EXPECT_EQ(bypass.GetValue(), 1.0);
    EXPECT_EQ(events, 3);
    // Repeating the current state is no change and raises nothing.
    processor.SetBypass(true);
    EXPECT_EQ(events, 3);
    processor.SetBypass(false);
    EXPECT_EQ(bypass.GetValue(), 0.0);
    EXPECT_EQ(events, 4);
    processor.GetBypassChangedEvent()->Disconnect(&count);
}

TEST_F(CoreWrapper, BypassSetOnAnotherThreadEndsInTheParametersState)
{
    IAudioProcessor& processor = *Wrapper()->GetAudioProcessor();
    int events = 0;
    Core::TFunctorCommand count([&events] { ++events; });
    processor.GetBypassChangedEvent()->Connect(&count);
    // From a start of 0 the values run 1, 0, 1, 0, so each of the 200 writes is a change. The last
    // index, 200, is even and leaves 0.
    std::thread host([this] {
        for (int i = 1; i <= 200; ++i)
            inputs->GetAt(0)->SetValue(i % 2 ? 1.0 : 0.0);
    });
    // Reads the state while the other thread writes. The results are dropped, since either answer
    // is right at that moment.
    for (int i = 0; i < 200; ++i)
        (void)processor.IsBypassed();
    host.join();
    EXPECT_FALSE(processor.IsBypassed()); // the last value set was 0
    EXPECT_EQ(events, 200);
    processor.GetBypassChangedEvent()->Disconnect(&count);
}

TEST_F(CoreWrapper, SetInputParamValueChangesOnlyParametersThatExist)
{
    IAudioProcessor& processor = *Wrapper()->GetAudioProcessor();
    const int count = inputs->GetCount();
    // Valid indices run from 0 to count - 1, so this call and the next fall just outside the range
    // on either side.
    processor.SetInputParamValue(count, 0.7);
    processor.SetInputParamValue(-1, 0.7);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(inputs->GetAt(i)->GetValue(), 0.0) << i;
    processor.SetInputParamValue(1, 0.7);
    EXPECT_EQ(inputs->GetAt(1)->GetValue(), 0.7);
}

TEST_F(CoreWrapper, TheWrapperStateIsThePluginStateWithoutTheSelfProperty)
{
    CAudioPluginCoreWrapper* wrapper = Wrapper();
    // 0.3 is saved and then overwritten with 0.9; finding 0.3 again shows that the load reached
    // the parameter object.
    inputs->GetAt(1)->SetValue(0.3);
    Serialization::CXmlDataObject document("Root");
    ASSERT_TRUE(wrapper->SerializeTo(document));
    inputs->GetAt(1)->SetValue(0.9);
    ASSERT_TRUE(wrapper->DeSerializeFrom(document));
    EXPECT_DOUBLE_EQ(inputs->GetAt(1)->GetValue(), 0.3);
    // The load kept the property that holds the instance.
    EXPECT_EQ(Wrapper(), wrapper);

    // Through the built-in value, as a skin saves the plug-in it hosts.
    Serialization::CXmlDataObject record("Root");
    ASSERT_TRUE(Value(0).SerializeTo(record));
    inputs->GetAt(1)->SetValue(0.6);
    // The clone refers to the same instance: loading into it moves this instance's parameter from
    // 0.6 back to 0.3.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> copy(Value(0).Clone());
    ASSERT_TRUE(copy->DeSerializeFrom(record));
    EXPECT_DOUBLE_EQ(inputs->GetAt(1)->GetValue(), 0.3);
}

TEST_F(CoreWrapper, UpdateTriggersMarkChangesForTheNamedObjectsOnly)
{
    // No initial state is loaded, which keeps such a load from adding changes to the blocks
    // counted below.
    internals->Prepare(48000.0, [] {
        ProcessSetup setup;
        setup.loadInitialState = false;
        return setup;
    }());
    BlockHadChanges(); // whatever Prepare left
    EXPECT_FALSE(BlockHadChanges());

    // c is an item of property 2 but is missing from its list, so its notice marks nothing.
    Fire(2, "c", 1.0);
    EXPECT_FALSE(BlockHadChanges());
    Fire(3, "a", 1.0); // an empty list names nothing
    EXPECT_FALSE(BlockHadChanges());
    Fire(2, "a", 1.0);
    EXPECT_TRUE(BlockHadChanges());
    EXPECT_FALSE(BlockHadChanges());
    Fire(2, "b", 1.0);
    EXPECT_TRUE(BlockHadChanges());
}

TEST_F(CoreWrapper, ShutdownDetachesTheWrapperAndTheTriggers)
{
    // Cloned before the shutdown, so that one value is still held when the instance itself is
    // gone.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> kept(Value(0).Clone());
    CAudioPluginCoreWrapper* wrapper = Wrapper();
    IAudioProcessor& processor = *wrapper->GetAudioProcessor();
    int events = 0;
    Core::TFunctorCommand count([&events] { ++events; });
    processor.GetBypassChangedEvent()->Connect(&count);

    internals->Shutdown();
    EXPECT_TRUE(wrapper->IsDetached());
    // This write no longer reaches the wrapper's bypass flag. SetBypass still turns that flag from
    // off to on, while SetInputParamValue has no parameter objects left to write to.
    inputs->GetAt(0)->SetValue(1.0);
    processor.SetBypass(true);
    processor.SetInputParamValue(1, 0.5);
    EXPECT_EQ(inputs->GetAt(1)->GetValue(), 0.0);
    EXPECT_EQ(processor.GetInputParams(), nullptr);
    EXPECT_EQ(wrapper->GetPresetsManager(), nullptr);
    EXPECT_NE(wrapper->GetProductInfo(), nullptr);
    Serialization::CXmlDataObject document("Root");
    EXPECT_FALSE(wrapper->SerializeTo(document));
    // Only SetBypass's own flag change was reported; the parameter is no longer watched.
    EXPECT_EQ(events, 1);
    // A trigger fired after shutdown reaches nobody (ASan would see a dead listener).
    Fire(2, "a", 1.0);
    // The processor is reached through the wrapper, so the command is disconnected before the
    // resets below can destroy either of them.
    processor.GetBypassChangedEvent()->Disconnect(&count);
    // The copy outlives the instance and dies safely afterwards.
    internals.reset();
    kept.reset();
}

} // namespace
