/*
 * Writes the values of parameters, strings, curves, surfaces, custom properties and object groups
 * into memory data objects and reads them back through their serializers. Each serializer is bound
 * to an object by pointer and works on its current value, so one serializer both saves a value
 * and, after the test has changed it, restores it. The data source decides what a missing value
 * means: a complete one makes the read return false and puts the default back, an incremental one
 * makes it return true and leaves the value alone. Typed values also depend on the registered
 * factories, which turn a stored class id into a new object.
 */
#include "datamodel/model_value_serializers.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "core/stream_attributes.h"
#include "core/typed_value.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/function_captures.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "math/binary_functions.h"
#include "math/library_functions.h"
#include "value_serializer_doubles.h"

using namespace Orlo::DataModel;
using namespace Orlo::DataModel::Objects;
using Orlo::Serialization::CDataBuffer;
using Orlo::Serialization::CEmptyDataObject;
using Orlo::Serialization::CMemDataObject;
using Orlo::Serialization::CReadDataStreamAttribute;
using Orlo::Serialization::CWriteDataStreamAttribute;
using Orlo::Serialization::IReadDataStream;
using Orlo::Serialization::IValueDeSerialize;
using Orlo::Serialization::IValueSerialize;
using ValueSerializerDoubles::CIncrementalView;
using ValueSerializerDoubles::CItemsMetadata;
using ValueSerializerDoubles::CNumberValue;
using ValueSerializerDoubles::CTaggedFunction;

// Reading a stored value of these two classes into a new object needs a factory for its class id;
// without one the read would end like that of the unregistered class below.
ORLO_REGISTER_FACTORY(CTaggedFunction, Orlo::Math::IFunction);
ORLO_REGISTER_FACTORY(CNumberValue, IDynamicPropertyValue);

namespace {

// The holder ties the data object to a name, so a serializer needs no name of its own and several
// values can share one data object. The result is the serializer's.
bool Write(const IValueSerialize& serializer, CMemDataObject& data, const char* name)
{
    CWriteDataStreamAttribute holder(data, name);
    return serializer.SerializeTo(holder);
}

// Takes the stream interface, so the same call reads from a memory data object, an empty one or an
// incremental view.
bool Read(IValueDeSerialize& deserializer, IReadDataStream& data, const char* name)
{
    CReadDataStreamAttribute holder(data, name);
    return deserializer.DeSerializeFrom(holder);
}

// Sets the range before the default, so the default already lies inside it. The current value is
// left to the caller, who sets it afterwards.
void SetRange(CCaptureParam& param, double minimum, double maximum, double defaultValue)
{
    param.GetEditableInfo().SetMax(maximum);
    param.GetEditableInfo().SetMin(minimum);
    param.GetEditableInfo().SetDefault(defaultValue);
}

// Writes one nested object with only the content of a class, no "isNull" and no "type": what an
// incremental snapshot holds when only part of a value changed.
class CContentOnlyWriter final : public virtual Orlo::Serialization::ISerialize
{
public:
    // Keeps the pointer and the reference without copying: the class id and the content must both
    // outlive the writer.
    CContentOnlyWriter(const char* classId, const ISerialize& content)
        : m_classId(classId), m_content(content)
    {
    }

    bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override
    {
        // The content's name is made from the class id, which lets a reader that already holds a
        // value of that class find its part although no type is stored.
        return stream.WriteObject(Orlo::Serialization::MakeContentName(m_classId).GetString(), m_content);
    }

private:
    const char* m_classId;
    const ISerialize& m_content;
};

class CSlopeOnly final : public virtual Orlo::Serialization::ISerialize
{
public:
    explicit CSlopeOnly(double slope) : m_slope(slope) {}
    bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteDouble("slope", m_slope);
    }

private:
    double m_slope;
};

// The cast is to a reference, so a curve holding another class throws std::bad_cast instead of
// giving a wrong slope or tag. Use the result before the next set or read, which can put another
// object into the curve.
const CTaggedFunction& TaggedValue(const CCaptureCurve& curve)
{
    return dynamic_cast<const CTaggedFunction&>(curve.GetValue());
}

} // namespace

TEST(ModelValueSerializer, ParametersAndStringsRoundTripAsFloat64AndString)
{
    CCaptureParam param;
    SetRange(param, 0, 10, 4);
    param.SetValue(2.5);
    CCaptureString text("first");
    ModelValueDeSerializer<double, IConstParamInfo> paramSerializer(&param);
    ModelValueDeSerializer<const char*, IConstStringInfo> textSerializer(&text);

    CMemDataObject data;
    ASSERT_TRUE(Write(paramSerializer, data, "gain"));
    ASSERT_TRUE(Write(textSerializer, data, "title"));
    EXPECT_EQ(data.GetBuffer("gain")->GetKind(), CDataBuffer::kFloat64);
    EXPECT_EQ(data.GetBuffer("title")->GetKind(), CDataBuffer::kString);

    // Both values are moved away from what was written, so 2.5 and "first" can come back only
    // through the read.
    param.SetValue(9);
    text.SetValue("second");
    // Reading from a copy also checks that copying a data object carries its buffers along.
    CMemDataObject copy(data);
    EXPECT_TRUE(Read(paramSerializer, copy, "gain"));
    EXPECT_TRUE(Read(textSerializer, copy, "title"));
    EXPECT_EQ(param.GetValue(), 2.5);
    EXPECT_STREQ(text.GetValue(), "first");
}

TEST(ModelValueSerializer, MissingValuesResetOnCompleteHoldersAndStayOnIncrementalOnes)
{
    CCaptureParam param;
    SetRange(param, 0, 10, 4);
    param.SetValue(7);
    CCaptureString text("kept");
    // The default differs from the current text, as 4 differs from 7 above, so a reset and an
    // untouched value can be told apart.
    text.GetEditableInfo().SetDefault("default text");
    ModelValueDeSerializer<double, IConstParamInfo> paramSerializer(&param);
    ModelValueDeSerializer<const char*, IConstStringInfo> textSerializer(&text);

    // True marks the source as incremental: an absent entry there means unchanged, so the reads
    // succeed and 7 and "kept" stay.
    CEmptyDataObject incremental(nullptr, true);
    EXPECT_TRUE(Read(paramSerializer, incremental, "gain"));
    EXPECT_TRUE(Read(textSerializer, incremental, "title"));
    EXPECT_EQ(param.GetValue(), 7);
    EXPECT_STREQ(text.GetValue(), "kept");

    CEmptyDataObject complete(nullptr, false);
    // False does not mean that nothing happened: the object has been set to its default by then.
    EXPECT_FALSE(Read(paramSerializer, complete, "gain"));
    EXPECT_FALSE(Read(textSerializer, complete, "title"));
    EXPECT_EQ(param.GetValue(), 4);
    EXPECT_STREQ(text.GetValue(), "default text");

    // A value of the wrong kind is a missing value.
    CMemDataObject data;
    data.WriteString("gain", "loud");
    // The parameter still holds its default from the read before. Without moving it to 6, the
    // check for 4 would pass even if nothing were reset.
    param.SetValue(6);
    EXPECT_FALSE(Read(paramSerializer, data, "gain"));
    EXPECT_EQ(param.GetValue(), 4);
}

TEST(ModelTypedValueSerializer, ACompleteValueIsReadIntoANewObjectOfTheStoredClass)
{
    CCaptureCurve curve;
    curve.SetValue(CTaggedFunction(2, 7));
    ModelTypedValueDeSerializer<Orlo::Math::IFunction, IConstCurveInfo> serializer(&curve);
    CMemDataObject data;
    ASSERT_TRUE(Write(serializer, data, "curve"));

    // The current value has the stored class but another slope and tag. Slope 2 then comes from
    // the data, and tag 0, neither the written 7 nor the current 9, shows that the current object
    // was not reused.
    curve.SetValue(CTaggedFunction(5, 9));
    ASSERT_TRUE(Read(serializer, data, "curve"));
    EXPECT_EQ(TaggedValue(curve).GetSlope(), 2);
    EXPECT_EQ(TaggedValue(curve).GetTag(), 0); // made by the registry

    curve.SetValue(Orlo::Math::GetSquareFunction());
    ASSERT_TRUE(Read(serializer, data, "curve"));
    // Slope 2 times 3 gives 6, where the square function would give 9, so the stored class has
    // replaced the current one.
    EXPECT_EQ(curve.GetValue().Evaluate(3), 6);
}

TEST(ModelTypedValueSerializer, AReferenceOfTheSameClassIsReadIntoACopyOfItsValue)
{
    CCaptureCurve curve;
    auto* metadata = new CItemsMetadata();
    // This entry selects the other way of reading: when the stored class matches the current one,
    // a copy of the current value is updated instead of a new object being made.
    metadata->AddNumber("is_reference", 1);
    curve.GetEditableInfo().AttachMetadata(metadata, true);
    curve.SetValue(CTaggedFunction(2, 7));
    ModelTypedValueDeSerializer<Orlo::Math::IFunction, IConstCurveInfo> serializer(&curve);
    CMemDataObject data;
    ASSERT_TRUE(Write(serializer, data, "curve"));

    curve.SetValue(CTaggedFunction(5, 9));
    // Kept for comparing addresses only. The read replaces the value, so this pointer must not be
    // dereferenced afterwards.
    const Orlo::Math::IFunction* before = &curve.GetValue();
    ASSERT_TRUE(Read(serializer, data, "curve"));
    EXPECT_EQ(TaggedValue(curve).GetSlope(), 2);
    EXPECT_EQ(TaggedValue(curve).GetTag(), 9); // the copy kept what is not stored
    EXPECT_NE(&curve.GetValue(), before);      // and was set as a new value

    // Another class is still read into a new object.
    curve.SetValue(Orlo::Math::GetSquareFunction());
    ASSERT_TRUE(Read(serializer, data, "curve"));
    EXPECT_EQ(TaggedValue(curve).GetTag(), 0);
}

TEST(ModelTypedValueSerializer, APartialValueOfAnIncrementalHolderUpdatesACopyOfTheCurrentValue)
{
    CCaptureCurve curve;
    curve.SetValue(CTaggedFunction(1, 3));
    ModelTypedValueDeSerializer<Orlo::Math::IFunction, IConstCurveInfo> serializer(&curve);
    CMemDataObject data;
    const CSlopeOnly slope(4);
    // Only the slope is stored, with no class, so the value can be read only by starting from the
    // one the curve already holds.
    ASSERT_TRUE(data.WriteObject("curve", CContentOnlyWriter(CTaggedFunction::kClassId, slope)));

    CIncrementalView incremental(data);
    int changes = 0;
    // Counts change events to show that the update reaches listeners as one change, with no
    // intermediate state. It must be disconnected before it goes out of scope, and before the
    // second read, which sets the curve again.
    auto listener = Orlo::Core::MakeCommand([&changes] { ++changes; });
    curve.GetValueChangedEvent()->AddListener(listener.get());
    EXPECT_TRUE(Read(serializer, incremental, "curve"));
    curve.GetValueChangedEvent()->Disconnect(listener.get());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(TaggedValue(curve).GetSlope(), 4);
    // Slope 1 became 4 while tag 3 stayed, so the new value started as a copy of the current one.
    EXPECT_EQ(TaggedValue(curve).GetTag(), 3);

    // The same data read as a complete value has no class: the curve returns to its default.
    curve.GetEditableInfo().SetDefaultValue(Orlo::Math::GetSquareFunction());
    EXPECT_FALSE(Read(serializer, data, "curve"));
    // Compares class ids and not addresses, since the curve may hold its own copy of the default.
    EXPECT_STREQ(curve.GetValue().GetTypeId(), Orlo::Math::GetSquareFunction().GetTypeId());
}

TEST(ModelTypedValueSerializer, UnknownClassesAndNullValuesResetToTheDefault)
{
    CCaptureSurface surface;
    surface.GetEditableInfo().SetDefaultValue(Orlo::Math::GetMaxFunction());
    // Sum and the default give different results for the same input: for 2 and 3 the sum is 5 and
    // the maximum is 3, so one evaluation tells which one is set.
    surface.SetValue(Orlo::Math::GetSumFunction());
    ModelTypedValueDeSerializer<Orlo::Math::IBinaryFunction, IConstSurfaceInfo> serializer(&surface);

    // A typed value whose class id no factory knows.
    struct CUnknownType final : public virtual Orlo::Serialization::ISerialize
    {
        bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override
        {
            return stream.WriteBool("isNull", false) && stream.WriteString("type", "{not-registered}");
        }
    };
    CMemDataObject unknown;
    ASSERT_TRUE(unknown.WriteObject("surface", CUnknownType()));
    EXPECT_FALSE(Read(serializer, unknown, "surface"));
    EXPECT_EQ(surface.GetValue().Evaluate(2, 3), 3); // Max, the default

    // The failed read left the default in place, so the sum is set again to make an unchanged
    // value visible.
    surface.SetValue(Orlo::Math::GetSumFunction());
    CIncrementalView incremental(unknown);
    EXPECT_TRUE(Read(serializer, incremental, "surface")); // incremental: the value stays
    EXPECT_EQ(surface.GetValue().Evaluate(2, 3), 5);

    CMemDataObject none;
    ASSERT_TRUE(none.WriteObject("surface", Orlo::Serialization::CTypeSerializer(nullptr)));
    // A stored null is a valid entry, so the read succeeds where the unknown class failed, yet the
    // surface still ends with its default.
    EXPECT_TRUE(Read(serializer, none, "surface"));
    EXPECT_EQ(surface.GetValue().Evaluate(2, 3), 3);
}

TEST(ModelTypedValueSerializer, SurfacesAndCustomPropertiesRoundTripThroughTheirClassIds)
{
    CCaptureSurface surface;
    surface.SetValue(Orlo::Math::GetPowerFunction());
    CCaptureCustomProperty property;
    property.SetValue(CNumberValue(42));
    ModelTypedValueDeSerializer<Orlo::Math::IBinaryFunction, IConstSurfaceInfo> surfaceSerializer(&surface);
    CCustomPropertyDeSerializer propertySerializer(&property, 0);

    CMemDataObject data;
    ASSERT_TRUE(Write(surfaceSerializer, data, "surface"));
    ASSERT_TRUE(Write(propertySerializer, data, "property"));
    // Through the saved form of the memory data object and back.
    CMemDataObject saved;
    ASSERT_TRUE(data.SerializeTo(saved));
    CMemDataObject restored;
    ASSERT_TRUE(restored.DeSerializeFrom(saved));

    // Sum gives 5 for 2 and 3 and the stored power gives 8, so the checks below cannot pass on
    // values left from before the read.
    surface.SetValue(Orlo::Math::GetSumFunction());
    property.SetValue(CNumberValue(1));
    EXPECT_TRUE(Read(surfaceSerializer, restored, "surface"));
    EXPECT_TRUE(Read(propertySerializer, restored, "property"));
    EXPECT_EQ(surface.GetValue().Evaluate(2, 3), 8);
    EXPECT_EQ(dynamic_cast<const CNumberValue&>(property.GetValue()).GetNumber(), 42);

    CEmptyDataObject complete;
    EXPECT_FALSE(Read(propertySerializer, complete, "property"));
    // With no value in a complete source, the property falls back to the empty value. IsEqual is
    // used because the object is no longer a CNumberValue and a cast would throw.
    EXPECT_TRUE(property.GetValue().IsEqual(CEmptyDynamicPropertyValue()));
}

TEST(ModelTypedValueSerializer, TheCallBackSeesTheDescriptionAndEveryNewObject)
{
    // Reports through pointers to the test's variables, because the test keeps no pointer to the
    // callback it hands over. Those variables are declared before the serializer and so outlive
    // it.
    struct CRecordingCallBack final : public ICustomPropertyPostCreateCallBack
    {
        const IConstCustomPropertyInfo** info;
        int* created;
        CRecordingCallBack(const IConstCustomPropertyInfo** i, int* c) : info(i), created(c) {}
        bool Connect(const IConstCustomPropertyInfo& description) override
        {
            *info = &description;
            return true;
        }
        void Execute(IDynamicPropertyValue* value) override
        {
            // A null value is not a created object and is left out of the count.
            if (value)
                ++*created;
        }
    };
    const IConstCustomPropertyInfo* connected = nullptr;
    int created = 0;
    CCaptureCustomProperty property;
    property.SetValue(CNumberValue(3));
    CCustomPropertyDeSerializer serializer(&property, 0, new CRecordingCallBack(&connected, &created));
    CMemDataObject data;
    ASSERT_TRUE(Write(serializer, data, "property"));
    EXPECT_TRUE(Read(serializer, data, "property"));
    EXPECT_EQ(connected, &property.GetInfo());
    // The count covers the write as well as the read: writing creates nothing and one read creates
    // one object.
    EXPECT_EQ(created, 1);
}

TEST(CustomPropertyDeSerializer, FollowsAValueThatFinishesLoadingLater)
{
    CCaptureCustomProperty property;
    CCustomPropertyDeSerializer serializer(&property, 0);
    property.SetValue(CNumberValue(5));
    CMemDataObject data;
    ASSERT_TRUE(Write(serializer, data, "property"));

    // Shared, so the test can still inspect the job after the handler has let go of it.
    auto job = std::make_shared<ValueSerializerDoubles::CLoadJob>();
    // Static state seen by each CNumberValue made while it is set. It is set after the write and
    // cleared right after the read, so that just the value created by the read is tied to the job.
    CNumberValue::s_jobForNewValues = job;
    // The result is kept and asserted after the reset: a failing ASSERT leaves the test at once
    // and would otherwise leave the job set for later tests.
    const bool read = Read(serializer, data, "property");
    CNumberValue::s_jobForNewValues.reset();
    ASSERT_TRUE(read);
    EXPECT_TRUE(serializer.GetDelayLoadHandler().IsFollowing());
    ASSERT_NE(job->handler, nullptr);

    int changes = 0;
    auto listener = Orlo::Core::MakeCommand([&changes] { ++changes; });
    serializer.GetDelayLoadHandler().GetChangedEvent()->AddListener(listener.get());
    // Plays the end of loading: the job hands over the finished value, and 77 takes the place of
    // the 5 that was read.
    job->handler->Execute(new CNumberValue(77));
    serializer.GetDelayLoadHandler().GetChangedEvent()->Disconnect(listener.get());
    EXPECT_EQ(dynamic_cast<const CNumberValue&>(property.GetValue()).GetNumber(), 77);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(serializer.GetDelayLoadHandler().IsApplied());
    EXPECT_FALSE(serializer.GetDelayLoadHandler().IsFollowing());
    // Once the value is applied, the handler has also disconnected from the job, so a later event
    // of the job cannot reach it.
    EXPECT_EQ(job->connections, 0);
}

TEST(ObjectsGroupContentValueSerializer, RoundTripsTheMembersAndResetsThemWhenMissing)
{
    CCaptureParam gain;
    SetRange(gain, 0, 10, 1);
    // Three distinct states keep the checks apart: 3 is written, 8 is the change before the read,
    // and 1 is the default.
    gain.SetValue(3);
    CCaptureString name("Init");
    name.GetEditableInfo().SetDefault("Default");
    const CDynamicObjectBuilder builder;
    // The test owns the built objects and passes plain pointers to the group, so they are declared
    // before the group and outlive it.
    std::unique_ptr<Orlo::Runtime::IDynamicObject> gainObject(builder.BuildCaptureParam(&gain, 0));
    std::unique_ptr<Orlo::Runtime::IDynamicObject> nameObject(builder.BuildCaptureString(&name, 0));
    CObjectsGroup group;
    ASSERT_TRUE(group.Add("gain", gainObject.get()));
    ASSERT_TRUE(group.Add("name", nameObject.get()));

    CObjectsGroupContentValueDeSerializer serializer(&group, nullptr);
    CMemDataObject data;
    ASSERT_TRUE(Write(serializer, data, "group"));
    EXPECT_EQ(data.GetBuffer("group")->GetKind(), CDataBuffer::kObject);

    gain.SetValue(8);
    name.SetValue("Changed");
    EXPECT_TRUE(Read(serializer, data, "group"));
    EXPECT_EQ(gain.GetValue(), 3);
    EXPECT_STREQ(name.GetValue(), "Init");

    CMemDataObject empty;
    // The same empty object is read twice: through the view its missing group means unchanged, and
    // directly it means a missing value, which resets both members to their own defaults.
    CIncrementalView incremental(empty);
    EXPECT_TRUE(Read(serializer, incremental, "group"));
    EXPECT_EQ(gain.GetValue(), 3);

    EXPECT_FALSE(Read(serializer, empty, "group"));
    EXPECT_EQ(gain.GetValue(), 1);
    EXPECT_STREQ(name.GetValue(), "Default");
    // Done while the members and their objects still exist.
    group.Disconnect();
}
