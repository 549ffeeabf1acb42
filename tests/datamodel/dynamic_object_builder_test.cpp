/*
 * Checks the objects that the builder assembles around model objects: which interface ids each one
 * answers, where the returned pointers lead, and who deletes the model object. A table of cases
 * covers every kind in a read-only and a writable form, and later tests look closer at a
 * parameter, at ownership, at custom property call-backs and at collections. The second argument
 * of the build calls runs through all of them: 1 hands the model object over, 0 leaves it with the
 * caller, who must then keep it alive longer than the built object.
 */
#include "datamodel/dynamic_object_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/data_buffer.h"
#include "datamodel/custom_property_files.h"
#include "datamodel/object_groups.h"
#include "value_serializer_doubles.h"

using namespace Orlo::DataModel;
using namespace Orlo::DataModel::Objects;
using Orlo::Runtime::CDynamicObject;
using Orlo::Runtime::IDynamicObject;
using Orlo::Runtime::TInterfaceTraits;
using Orlo::Serialization::CDataBuffer;
using Orlo::Serialization::IValueDeSerialize;
using Orlo::Serialization::IValueSerializable;
using Orlo::Serialization::IValueSerialize;

namespace {

// The ids are spelled out here instead of being read from the interfaces, so changing the id of an
// interface makes a lookup below fail rather than passing unnoticed. In each pair the read-only id
// comes first.
constexpr const char* kConstParamId = "{99671D9A-E4F3-4fd8-BCCD-6F28E23A6B3F}";
constexpr const char* kParamId = "{0EDF723E-2CF6-4a83-A57A-8BEA35A7C866}";
constexpr const char* kConstStringId = "{30196F3F-B5D5-4571-930A-83D3F0E32D16}";
constexpr const char* kStringId = "{1D41C51D-D802-4836-BFC9-14D33EDE6974}";
constexpr const char* kConstCurveId = "{AAFF14E1-90D5-4e7b-96A5-FB6FE8A42F04}";
constexpr const char* kCurveId = "{AED469E0-03FF-49c1-B1C6-EE8EFB1A691B}";
constexpr const char* kConstSurfaceId = "{72BCFC64-1048-4321-BA13-3A56808BD2F3}";
constexpr const char* kSurfaceId = "{98B642F9-935C-4f63-94FD-66A23E6E11B2}";
constexpr const char* kConstPropertyId = "{3DBC9638-F75F-40c4-866D-74377031ECC8}";
constexpr const char* kPropertyId = "{D6F430BF-27F2-4412-95D9-BFCACAB3FDDD}";
constexpr const char* kConstGroupId = "{0779F8E6-34E0-4DA5-9307-ECC37BE0FA8A}";
constexpr const char* kGroupId = "{12663D68-42B5-49C5-B0FD-980E2E9CC844}";
constexpr const char* kConstCaptureId = "{40047891-EDD1-426A-877A-93CEEF991585}";
constexpr const char* kCaptureId = "{34B7CD13-56B2-453F-95B4-15D0EC4D71FE}";
constexpr const char* kValueEventId = "{DC3A7CEB-F679-4717-9E05-43AA308C0208}";
constexpr const char* kDescriptionId = "{F72B56FD-F79E-4C90-9E81-D9C03EF13B48}";
constexpr const char* kFileLoaderId = "{8F8BF8FC-C260-4D18-9054-A725DBF8F679}";
constexpr const char* kFileSaverId = "{E706244D-E092-4670-BF22-3556D6B36683}";
constexpr const char* kSerializeId = "{953AB8FA-6848-432F-8E73-D4F694BF659F}";
constexpr const char* kDeSerializeId = "{D1F0A0F3-3AD5-4A22-8010-78E0372FD076}";
constexpr const char* kSerializableId = "{4D6801CB-A793-4C49-ABD4-A1DC158287FA}";

// Ids expected from every kind in both forms. The second list is expected only from writable
// objects, on top of these, because a writable object also answers everything its read-only form
// does for these parts.
const std::vector<const char*> kConstParts = {kConstCaptureId, kValueEventId, kDescriptionId, kSerializeId};
const std::vector<const char*> kWritableParts = {kCaptureId, kSerializableId, kDeSerializeId};

struct BuildCase
{
    const char* kind;
    std::function<CDynamicObject*(const CDynamicObjectBuilder&)> build;
    // This list has to be complete, as its size is also the expected number of entries. The absent
    // list is only a sample of ids that must not be answered.
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

// Takes the first list by value and appends the others to that copy, leaving the shared lists
// untouched. Duplicates are kept, so naming an id twice would raise the expected count.
std::vector<const char*> Join(std::vector<const char*> a, const std::vector<const char*>& b,
                              const std::vector<const char*>& c = {})
{
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

// Model objects of every kind, alive for the whole test.
struct ModelObjects
{
    CCaptureParam param;
    CCaptureString text;
    CCaptureCurve curve;
    CCaptureSurface surface;
    CCaptureCustomProperty property;
    CObjectsGroup group;
};

} // namespace

TEST(DynamicObjectBuilder, EachKindAnswersItsIdsAndWritableObjectsAlsoTheReadOnlyOnes)
{
    // Every case borrows from these objects with flag 0, and both forms of a kind share one of
    // them, so they are declared first and destroyed last.
    ModelObjects o;
    const std::vector<BuildCase> kCases = {
        {"const param", [&](const CDynamicObjectBuilder& b) { return b.BuildConstCaptureParam(&o.param, 0); },
         Join({kConstParamId}, kConstParts), Join({kParamId, kSerializableId, kCaptureId}, {})},
        {"param",
         [&](const CDynamicObjectBuilder& b) { return b.BuildCaptureParam(&o.param, 0); },
         Join({kConstParamId, kParamId}, kConstParts, kWritableParts),
         {kFileLoaderId}},
        {"const string",
         [&](const CDynamicObjectBuilder& b) { return b.BuildConstCaptureString(&o.text, 0); },
         Join({kConstStringId}, kConstParts),
         {kStringId, kDeSerializeId}},
        {"string",
         [&](const CDynamicObjectBuilder& b) { return b.BuildCaptureString(&o.text, 0); },
         Join({kConstStringId, kStringId}, kConstParts, kWritableParts),
         {kConstParamId}},
        {"const curve",
         [&](const CDynamicObjectBuilder& b) { return b.BuildConstCaptureCurve(&o.curve, 0); },
         Join({kConstCurveId}, kConstParts),
         {kCurveId, kCaptureId}},
        {"curve",
         [&](const CDynamicObjectBuilder& b) { return b.BuildCaptureCurve(&o.curve, 0); },
         Join({kConstCurveId, kCurveId}, kConstParts, kWritableParts),
         {kSurfaceId}},
        {"const surface",
         [&](const CDynamicObjectBuilder& b) { return b.BuildConstCaptureSurface(&o.surface, 0); },
         Join({kConstSurfaceId}, kConstParts),
         {kSurfaceId}},
        {"surface",
         [&](const CDynamicObjectBuilder& b) { return b.BuildCaptureSurface(&o.surface, 0); },
         Join({kConstSurfaceId, kSurfaceId}, kConstParts, kWritableParts),
         {kCurveId}},
        {"const property",
         [&](const CDynamicObjectBuilder& b) { return b.BuildConstCaptureCustomProperty(&o.property, 0); },
         Join({kConstPropertyId, kFileSaverId}, kConstParts),
         {kPropertyId, kFileLoaderId, kCaptureId}},
        {"property",
         [&](const CDynamicObjectBuilder& b) { return b.BuildCaptureCustomProperty(&o.property, 0); },
         Join({kConstPropertyId, kPropertyId, kFileLoaderId}, kConstParts, kWritableParts),
         {kFileSaverId}},
        {"const group",
         [&](const CDynamicObjectBuilder& b) { return b.BuildConstObjectsGroup(&o.group, 0); },
         Join({kConstGroupId}, kConstParts),
         {kGroupId, kCaptureId}},
        {"group",
         [&](const CDynamicObjectBuilder& b) { return b.BuildObjectsGroup(&o.group, 0); },
         Join({kConstGroupId, kGroupId}, kConstParts, kWritableParts),
         {}},
    };
    const CDynamicObjectBuilder builder;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<CDynamicObject> object(c.build(builder));
        ASSERT_NE(object, nullptr);
        for (const char* id : c.present)
            EXPECT_NE(object->GetInterface(id), nullptr) << id;
        for (const char* id : c.absent)
            EXPECT_EQ(object->GetInterface(id), nullptr) << id;
        // The count catches an extra entry that neither list names. A read-only parameter has 1 +
        // 4 = 5 entries, a writable one 2 + 4 + 3 = 9, and a writable custom property 3 + 4 + 3 =
        // 10 because of its loader.
        EXPECT_EQ(object->GetCount(), static_cast<int>(c.present.size()));
    }
}

TEST(DynamicObjectBuilder, ParameterChildrenPointIntoTheObjectAndItsSerializersWriteFloat64)
{
    CCaptureParam param;
    param.GetEditableInfo().SetMax(10);
    param.SetValue(6);
    const CDynamicObjectBuilder builder;
    std::unique_ptr<CDynamicObject> object(builder.BuildCaptureParam(&param, 0, 2));

    // An object with several bases can have a different address for each of them. The expected
    // pointer is therefore cast to the very interface that belongs to the id before the addresses
    // are compared.
    EXPECT_EQ(object->GetInterface(kParamId), static_cast<ICaptureParam*>(&param));
    EXPECT_EQ(object->GetInterface(kConstParamId), static_cast<IConstCaptureParam*>(&param));
    EXPECT_EQ(object->GetInterface(kDescriptionId), static_cast<const IConstObjectInfo*>(&param.GetInfo()));
    EXPECT_EQ(object->GetInterface(kValueEventId),
              static_cast<Orlo::Core::IValueChangedEventProvider*>(&param));

    CDataBuffer buffer;
    auto* serializer = Orlo::Runtime::GetInterface<IValueSerialize>(*object);
    ASSERT_NE(serializer, nullptr);
    ASSERT_TRUE(serializer->SerializeTo(buffer));
    EXPECT_EQ(buffer.GetKind(), CDataBuffer::kFloat64);

    // Moves the parameter away from the 6 already in the buffer, so that reading 6 afterwards can
    // only come from the deserializer.
    param.SetValue(1);
    auto* deserializer = Orlo::Runtime::GetInterface<IValueDeSerialize>(*object);
    auto* serializable = Orlo::Runtime::GetInterface<IValueSerializable>(*object);
    ASSERT_NE(deserializer, nullptr);
    // The serializable pointer is converted to its deserializing base first, which makes the two
    // addresses comparable.
    EXPECT_EQ(static_cast<IValueDeSerialize*>(serializable), deserializer); // one object, two ids
    EXPECT_TRUE(deserializer->DeSerializeFrom(buffer));
    EXPECT_EQ(param.GetValue(), 6);

    // The caller's own children join the table.
    EXPECT_TRUE(object->AddInterface<Orlo::Runtime::IDynamicObject>(object.get(), 0));
}

TEST(DynamicObjectBuilder, TheOwnershipFlagDecidesWhetherTheModelObjectDiesWithIt)
{
    // Counts live instances through a pointer to the test's own variable, since a local class
    // cannot have static data members. The variable must outlive every instance, because the
    // destructor writes to it.
    struct CCountedParam final : public CCaptureParam
    {
        explicit CCountedParam(int* live) : m_live(live) { ++*m_live; }
        ~CCountedParam() override { --*m_live; }
        int* m_live;
    };
    int live = 0;
    const CDynamicObjectBuilder builder;
    {
        std::unique_ptr<IDynamicObject> owning(builder.BuildCaptureParam(new CCountedParam(&live), 1));
        std::unique_ptr<IDynamicObject> constOwning(
            builder.BuildConstCaptureParam(new CCountedParam(&live), 1));
        // One instance for each form. Both go when the block ends, which brings the count back to
        // 0 and shows that the read-only form can own its object too.
        EXPECT_EQ(live, 2);
    }
    EXPECT_EQ(live, 0);

    // This one lives on the stack, so deleting it through the built object would be an error. With
    // flag 0 the count is still 1 after the block.
    CCountedParam kept(&live);
    {
        std::unique_ptr<IDynamicObject> borrowing(builder.BuildCaptureParam(&kept, 0));
    }
    EXPECT_EQ(live, 1);
    // Without a model object no object is built at all, whichever way the flag is set.
    EXPECT_EQ(builder.BuildCaptureParam(nullptr, 1), nullptr);
    EXPECT_EQ(builder.BuildConstCaptureCustomProperty(nullptr, 0), nullptr);
}

TEST(DynamicObjectBuilder, WritableCustomPropertiesGetACallBackForTheLoaderAndTheReader)
{
    struct CCallBack final : public ICustomPropertyPostCreateCallBack
    {
        bool Connect(const IConstCustomPropertyInfo&) override { return true; }
        void Execute(IDynamicPropertyValue*) override {}
    };
    struct CFactory final : public ICustomPropertyCallBackFactory
    {
        int made = 0;
        ICustomPropertyPostCreateCallBack* Execute() override
        {
            ++made;
            return new CCallBack();
        }
    };
    CFactory factory;
    const CDynamicObjectBuilder builder(nullptr, &factory, 1);
    CCaptureCustomProperty property;
    std::unique_ptr<IDynamicObject> writable(builder.BuildCaptureCustomProperty(&property, 0));
    // Building the writable form asks the factory twice, once for the loader and once for the
    // reader. The read-only form loads nothing, so the count stays at 2 after it is built.
    EXPECT_EQ(factory.made, 2);
    std::unique_ptr<IDynamicObject> readOnly(builder.BuildConstCaptureCustomProperty(&property, 0));
    EXPECT_EQ(factory.made, 2);
    // The loader goes with the writable form and the saver with the read-only one; the table of
    // cases above also checks that neither form answers the other's id.
    EXPECT_NE(Orlo::Runtime::GetInterface<IFileLoader>(*writable), nullptr);
    EXPECT_NE(Orlo::Runtime::GetInterface<IFileSaver>(*readOnly), nullptr);
}

namespace {

// Stand-ins for the skin subsystems' collection interfaces.
struct IConstList
{
    static constexpr const char* kInterfaceId = "{C0000000-0000-0000-0000-000000000001}";
    virtual ~IConstList() = default;
};
struct IList : IConstList
{
    // Hides the id inherited from the base, so a template that reads kInterfaceId from its type
    // argument gets the one for that side.
    static constexpr const char* kInterfaceId = "{C0000000-0000-0000-0000-000000000002}";
};
// Reports its end through a flag outside itself, which can still be read once the list is gone.
struct CList final : IList
{
    explicit CList(bool* deleted) : m_deleted(deleted) {}
    ~CList() override { *m_deleted = true; }
    bool* m_deleted;
};

} // namespace

TEST(DynamicObjectBuilder, CollectionsAnswerBothSidesAndOwnOnlyTheirWritableOne)
{
    bool deleted = false;
    const CDynamicObjectBuilder builder;
    auto* list = new CList(&deleted);
    // Two ids lead to one list here, so only one of the two entries may own it; if both did,
    // destroying the object would delete the list twice.
    std::unique_ptr<CDynamicObject> object(builder.BuildCollection<IList, IConstList>(list, 1));
    EXPECT_EQ(object->GetInterface(IConstList::kInterfaceId), static_cast<IConstList*>(list));
    EXPECT_EQ(object->GetInterface(IList::kInterfaceId), static_cast<IList*>(list));
    object.reset();
    EXPECT_TRUE(deleted); // once

    // The list stays on the stack and is only borrowed. The read-only build registers a single
    // entry, although the object passed in also has the writable interface.
    IList borrowed;
    std::unique_ptr<CDynamicObject> single(builder.BuildConstCollection<IConstList>(&borrowed, 0));
    EXPECT_EQ(single->GetCount(), 1);
    EXPECT_EQ(builder.BuildConstAction<IConstList>(nullptr, 1), nullptr);
}
