#include "audio/plugin/dsp_state_property.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/object_registry.h"
#include "tests/audio/plugin/plugin_test_support.h"

using namespace Orlo;
using Orlo::Audio::Plugin::CDSPStateProperty;
using Orlo::Audio::Plugin::CDSPStatePropertyValue;

namespace {

std::string ReadData(Serialization::CXmlDataObject& stream)
{
    char* text = nullptr;
    if (!stream.ReadString("data", &text))
        return "(absent)";
    std::unique_ptr<char[]> owned(text);
    return text ? text : "";
}

using Orlo::Audio::Plugin::Testing::CStatefulFilter;

} // namespace

TEST(DSPStatePropertyValue, SerialisesItsDocumentAsText)
{
    CDSPStatePropertyValue value;
    Serialization::CXmlDataObject expected("Root");
    char* text = nullptr;
    ASSERT_TRUE(expected.ToString(&text));
    std::unique_ptr<char[]> owned(text);

    Serialization::CXmlDataObject stream("Preset");
    ASSERT_TRUE(value.SerializeTo(stream));
    EXPECT_EQ(ReadData(stream), text);

    CDSPStatePropertyValue copy;
    copy.GetDocument().WriteInt("x", 1);
    ASSERT_TRUE(copy.SerializeTo(stream));
    CDSPStatePropertyValue restored;
    ASSERT_TRUE(restored.DeSerializeFrom(stream));
    int x = 0;
    EXPECT_TRUE(restored.GetDocument().ReadInt("x", &x));
    EXPECT_EQ(x, 1);
    EXPECT_FALSE(restored.IsEqual(restored));
}

TEST(DSPStatePropertyValue, AMissingItemClearsOrKeepsByStreamKind)
{
    for (bool incremental : {false, true}) {
        SCOPED_TRACE(incremental);
        CDSPStatePropertyValue value;
        value.GetDocument().WriteInt("x", 1);
        Serialization::CXmlDataObject stream("Preset", Serialization::CXmlBaseDataObject::kAttributeMode,
                                             incremental);
        EXPECT_EQ(value.DeSerializeFrom(stream), incremental);
        int x = 0;
        EXPECT_EQ(value.GetDocument().ReadInt("x", &x), incremental);
    }
}

TEST(DSPStatePropertyValue, FactoryAnswersOnlyItsClassAndInterface)
{
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> value(
        Runtime::CreateObject<DataModel::Objects::IDynamicPropertyValue>(CDSPStatePropertyValue::kClassId));
    ASSERT_TRUE(value);
    EXPECT_STREQ(value->GetTypeId(), CDSPStatePropertyValue::kClassId);
    // Only the two document streams are interfaces of the value, read-only or not.
    const DataModel::Objects::IDynamicPropertyValue& constant = *value;
    for (const char* id : {CDSPStatePropertyValue::kWriteStreamId, CDSPStatePropertyValue::kReadStreamId})
        EXPECT_NE(constant.GetInterface(id), nullptr) << id;
    EXPECT_EQ(constant.GetInterface(CDSPStatePropertyValue::kClassId), nullptr);
    EXPECT_EQ(value->GetInterface(CDSPStatePropertyValue::kClassId), nullptr);
    EXPECT_EQ(
        Runtime::CreateObject(CDSPStatePropertyValue::kClassId, "{00000000-0000-0000-0000-000000000000}"),
        nullptr);
}

TEST(DSPStateProperty, ExchangesTheDocumentWithAFilterThatHasAState)
{
    System::CCriticalSection lock;
    CStatefulFilter filter;
    filter.state.gain = 0.5;
    CDSPStateProperty property(&filter, &lock);
    const auto& read = property.GetValue();
    EXPECT_EQ(filter.updates, 1);
    double gain = 0.0;
    auto* document = static_cast<Serialization::IReadDataStream*>(
        const_cast<DataModel::Objects::IDynamicPropertyValue&>(read).GetInterface(
            CDSPStatePropertyValue::kReadStreamId));
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->ReadDouble("gain", &gain));
    EXPECT_EQ(gain, 0.5);

    CDSPStatePropertyValue next;
    next.GetDocument().WriteDouble("gain", 0.25);
    property.SetValue(next);
    EXPECT_EQ(filter.state.gain, 0.25);
    EXPECT_EQ(filter.applies, 1);
}

TEST(DSPStateProperty, WithoutAFilterStateOnlyStoresTheValue)
{
    System::CCriticalSection lock;
    Audio::Plugin::Testing::CTestFilter filter;
    CDSPStateProperty property(&filter, &lock);
    CDSPStatePropertyValue next;
    next.GetDocument().WriteInt("x", 7);
    property.SetValue(next);
    auto& held = const_cast<DataModel::Objects::IDynamicPropertyValue&>(property.GetValue());
    int x = 0;
    EXPECT_TRUE(
        static_cast<Serialization::IReadDataStream*>(held.GetInterface(CDSPStatePropertyValue::kReadStreamId))
            ->ReadInt("x", &x));
    EXPECT_EQ(x, 7);
}
