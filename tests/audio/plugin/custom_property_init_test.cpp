#include "audio/plugin/custom_property_init.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/plugin/plugin_internals.h"
#include "tests/audio/plugin/plugin_test_support.h"

using namespace Orlo;
using namespace Orlo::Audio::Plugin;
using ValueSerializerDoubles::CLoadJob;
using ValueSerializerDoubles::CNumberValue;
using DataModel::Objects::IDynamicPropertyValue;

namespace {

// A value that follows the sample rate and, optionally, wants the audio set-up.
class CRateValue final : public virtual IDynamicPropertyValue,
                         public virtual ISampleRateValue,
                         public virtual IAudioInit
{
public:
    static constexpr const char* kClassId = "{3B1F6C2E-5A7D-4C11-9E0B-2F8A6D4C7E01}";

    explicit CRateValue(bool wantsAudio) : m_wantsAudio(wantsAudio) {}

    double rate = 0.0;
    int inits = 0;
    AudioInitRecord record;

    void* GetInterface(const char* id) override
    {
        return const_cast<void*>(static_cast<const CRateValue*>(this)->GetInterface(id));
    }
    const void* GetInterface(const char* id) const override
    {
        if (id && std::strcmp(id, kClassId) == 0)
            return static_cast<const IDynamicPropertyValue*>(this);
        if (id && std::strcmp(id, ISampleRateValue::kInterfaceId) == 0)
            return static_cast<const ISampleRateValue*>(this);
        if (m_wantsAudio && id && std::strcmp(id, IAudioInit::kInterfaceId) == 0)
            return static_cast<const IAudioInit*>(this);
        return nullptr;
    }
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
    IDynamicPropertyValue* Clone() const override { return new CRateValue(*this); }
    bool IsEqual(const IDynamicPropertyValue& other) const override
    {
        const auto* value = dynamic_cast<const CRateValue*>(&other);
        return value && value->rate == rate && value->inits == inits;
    }
    double GetSampleRate() const override { return rate; }
    void SetSampleRate(double sampleRate) override { rate = sampleRate; }
    void Init(const AudioInitRecord& given) override
    {
        record = given;
        ++inits;
    }

private:
    bool m_wantsAudio;
};

// Records what the hosting layer is asked to do.
class CRecordingApplier final : public IHostContextApplier
{
public:
    void ApplyHostContext(IDynamicPropertyValue& value, const DataModel::Objects::IConstCustomPropertyInfo& info,
                          const Audio::PluginHost::HostSettings*, const AudioInitRecord* record) override
    {
        applied.push_back({&value, info.GetName(), record ? record->sampleRate : -1.0});
    }
    void DetachHostContext(IDynamicPropertyValue&) override { ++detached; }

    struct CCall
    {
        const IDynamicPropertyValue* value;
        std::string property;
        double sampleRate; // -1: no audio facts
    };
    std::vector<CCall> applied;
    int detached = 0;
};

// Installs the applier for the test's lifetime.
struct CApplierScope
{
    CApplierScope() : previous(CAudioPluginInternalsBase::GetHostContextApplier())
    {
        CAudioPluginInternalsBase::SetHostContextApplier(&applier);
    }
    ~CApplierScope() { CAudioPluginInternalsBase::SetHostContextApplier(previous); }
    IHostContextApplier* previous;
    CRecordingApplier applier;
};

using CInstance = Testing::CObjectsInstance;

} // namespace

TEST(CustomPropertyInit, EveryValueACustomPropertyMakesGetsTheHostingContext)
{
    CApplierScope scope;
    CInstance instance;
    // The default takes the context at construction, before the audio facts are known.
    ASSERT_EQ(scope.applier.applied.size(), 1u);
    EXPECT_EQ(scope.applier.applied[0].value, &instance.Blob().GetValue());
    EXPECT_EQ(scope.applier.applied[0].property, "Blob");
    EXPECT_EQ(scope.applier.applied[0].sampleRate, -1.0);

    instance.Prepare(48000.0);
    instance.Blob().SetValue(CNumberValue(5, nullptr));
    ASSERT_EQ(scope.applier.applied.size(), 2u);
    // The clone the property keeps, with the facts of that moment.
    EXPECT_EQ(scope.applier.applied[1].value, &instance.Blob().GetValue());
    EXPECT_EQ(scope.applier.applied[1].sampleRate, 48000.0);

    // The factory the model gets makes initialisers of its own; null values are ignored.
    std::unique_ptr<DataModel::Objects::ICustomPropertyInit> init(
        instance.internals->GetCustomPropertyInitFactory().CreatePropertyInit());
    init->Connect(instance.Blob().GetInfo());
    init->Execute(nullptr);
    EXPECT_EQ(scope.applier.applied.size(), 2u);
}

TEST(CustomPropertyInit, PrepareHandsTheRateAndTheAudioSetUpToValuesThatWantThem)
{
    {
        CRateValue rateOnly(false);
        CInstance instance(&rateOnly);
        instance.Prepare(44100.0);
        const IDynamicPropertyValue* first = &instance.Blob().GetValue();
        EXPECT_EQ(dynamic_cast<const CRateValue&>(*first).rate, 44100.0);
        // Same rate, nothing else wanted: the value is kept.
        instance.Prepare(44100.0);
        EXPECT_EQ(&instance.Blob().GetValue(), first);
        instance.Prepare(96000.0);
        EXPECT_EQ(dynamic_cast<const CRateValue&>(instance.Blob().GetValue()).rate, 96000.0);
    }
    {
        CRateValue audio(true);
        CInstance instance(&audio);
        instance.Prepare(48000.0);
        const auto& value = dynamic_cast<const CRateValue&>(instance.Blob().GetValue());
        EXPECT_EQ(value.inits, 1);
        EXPECT_EQ(value.record.sampleRate, 48000.0);
        EXPECT_EQ(value.record.maxBlockSize, 256);
        EXPECT_EQ(value.record.connectedInputsCount, 2);
        EXPECT_EQ(value.record.connectedOutputsCount, 2);
        // The filter received the prepared copy.
        instance.Block();
        EXPECT_EQ(instance.filter->GetBlobNumber(), -1); // not a number value
    }
}

TEST(CustomPropertyInit, AValueThatFinishesLoadingLaterReachesTheFilter)
{
    CInstance instance;
    instance.Prepare(48000.0);
    auto job = std::make_shared<CLoadJob>();
    CNumberValue loading(1, job);
    auto& handler = instance.internals->GetDelayLoadHandler(0);
    handler.Attach(&loading);
    ASSERT_EQ(job->connections, 1);

    // A second attach replaces the first: only the newest value can deliver.
    auto newer = std::make_shared<CLoadJob>();
    CNumberValue newest(2, newer);
    handler.Attach(&newest);
    EXPECT_EQ(job->connections, 0);
    ASSERT_EQ(newer->connections, 1);

    newer->handler->Execute(new CNumberValue(9, nullptr));
    EXPECT_EQ(newer->connections, 0); // it listens once
    EXPECT_TRUE(handler.IsApplied());
    EXPECT_TRUE(instance.internals->GetInputCustomProperties().GetElement(0).IsChanged());
    instance.Block();
    EXPECT_EQ(instance.filter->GetBlobNumber(), 9);
}

TEST(CustomPropertyInit, ShutdownStopsListeningAndDetachesTheValues)
{
    CApplierScope scope;
    CInstance instance;
    instance.Prepare(48000.0);
    auto job = std::make_shared<CLoadJob>();
    CNumberValue loading(1, job);
    instance.internals->GetDelayLoadHandler(0).Attach(&loading);
    instance.internals->ConnectParamObjects(nullptr, nullptr);
    instance.internals->Shutdown();
    EXPECT_EQ(job->connections, 0);
    // The replaced input value (the filter still held it) was detached before it was freed.
    EXPECT_EQ(scope.applier.detached, 1);
    EXPECT_EQ(dynamic_cast<const DataModel::Objects::CEmptyDynamicPropertyValue*>(&instance.Blob().GetValue()) !=
                  nullptr,
              true);
}
