/*
 * Exercises a group of named members that behaves like one capturable value. Members are dynamic
 * objects, and the group reaches a parameter through the interfaces its object answers. Gestures
 * and value changes travel up from members to the group's events, while BeginCapture and
 * EndCapture travel down from the group to its members. The later tests put groups inside groups,
 * even in cycles, and send member values through a stream. Objects must outlive their membership,
 * so several tests call Disconnect before their locals are destroyed.
 */
#include "datamodel/object_groups.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/dynamic_object.h"
#include "core/memory_data_object.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/param_capture.h"
#include "event_counter.h"
#include "tests/support/object_lookups.h"

using Orlo::Core::ICapture;
using Orlo::Core::IConstCapture;
using Orlo::Core::IValueChangedEventProvider;
using Orlo::DataModel::CObjectsGroup;
using Orlo::DataModel::CObjectsGroupContentDeSerializer;
using Orlo::DataModel::CObjectsGroupContentSerializer;
using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::Runtime::CDynamicObject;
using Orlo::Serialization::CMemDataObject;
using Orlo::Serialization::IReadDataHolder;
using Orlo::Serialization::IValueDeSerialize;
using Orlo::Serialization::IValueSerializable;
using Orlo::Serialization::IValueSerialize;
using Orlo::Serialization::IWriteDataHolder;
using Orlo::Tests::CEventCounter;

namespace {

// Saves a parameter's value as a double; a missing value returns it to its default.
class CParamValueSerializer final : public virtual IValueSerializable
{
public:
    // Keeps a reference, so the parameter must outlive the serializer.
    explicit CParamValueSerializer(CCaptureParam& param) : m_param(param) {}

    bool SerializeTo(IWriteDataHolder& holder) const override
    {
        return holder.WriteDouble(m_param.GetValue());
    }
    bool DeSerializeFrom(IReadDataHolder& holder) override
    {
        double value = 0;
        if (holder.ReadDouble(&value)) {
            m_param.SetValue(value);
            return true;
        }
        // A missing value is an error in a full read, which falls back to the default and returns
        // false. An incremental read takes it as "unchanged": the parameter keeps its value and
        // the result is true.
        if (!holder.IsIncremental())
            m_param.SetValue(m_param.GetInfo().GetDefault());
        return holder.IsIncremental();
    }

private:
    CCaptureParam& m_param;
};

// A parameter as a skin exposes it: a dynamic object answering the capture interfaces.
struct CMember
{
    // The flags choose which interfaces the object answers, so a test can build members that are
    // silent or cannot be captured. The object stores pointers to the neighbouring fields, so a
    // copied CMember would still point into the original.
    CMember(bool capture = true, bool values = true, bool serialize = false)
    {
        param.GetEditableInfo().SetMax(100);
        if (values)
            object.AddInterface<IValueChangedEventProvider>(&param, 0);
        if (capture) {
            object.AddInterface<IConstCapture>(&param, 0);
            object.AddInterface<ICapture>(&param, 0);
        }
        if (serialize) {
            object.AddInterface<IValueSerialize>(&serializer, 0);
            object.AddInterface<IValueDeSerialize>(&serializer, 0);
        }
    }

    // The order of these fields matters: destruction runs backwards, so the object goes before the
    // serializer and the parameter it points to.
    CCaptureParam param;
    CParamValueSerializer serializer{param};
    CDynamicObject object;
};

// A group with counters on its three events.
class ObjectsGroupTest : public testing::Test
{
protected:
    // The members come before the group and the counters after it. The counters are thus destroyed
    // first, then the group, and last the members it may still hold.
    CMember a;
    CMember b;
    CObjectsGroup group;
    // The callbacks check the state at the moment of the event: the group already reads as
    // captured when begin is raised, and as released when end is raised. Take() returns the count
    // and starts again from zero, Count() leaves it.
    CEventCounter begin{group.GetBeginCaptureEvent(), [this] { EXPECT_TRUE(group.IsCaptured()); }};
    CEventCounter end{group.GetEndCaptureEvent(), [this] { EXPECT_FALSE(group.IsCaptured()); }};
    CEventCounter changed{group.GetValueChangedEvent()};
};

} // namespace

TEST_F(ObjectsGroupTest, OverlappingGesturesOfMembersMakeOneGroupGesture)
{
    ASSERT_TRUE(group.Add("a", &a.object));
    ASSERT_TRUE(group.Add("b", &b.object));
    // A name can be used once; a second Add under "a" is refused even for a different object.
    EXPECT_FALSE(group.Add("a", &b.object));

    a.param.BeginCapture();
    b.param.BeginCapture();
    // One member letting go is not enough: b still holds the gesture, so the end event waits for
    // b.
    a.param.EndCapture();
    EXPECT_EQ(begin.Count(), 1);
    EXPECT_EQ(end.Count(), 0);
    EXPECT_TRUE(group.IsCaptured());
    b.param.EndCapture();
    EXPECT_EQ(begin.Take(), 1);
    EXPECT_EQ(end.Take(), 1);
    EXPECT_FALSE(group.IsCaptured());

    // Repeated begins of one member do not count twice.
    a.param.BeginCapture();
    // The single EndCapture of a below must release it. If the group added up begin calls, it
    // would stay captured after that.
    a.param.BeginCapture();
    b.param.BeginCapture();
    b.param.EndCapture();
    EXPECT_TRUE(group.IsCaptured());
    a.param.EndCapture();
    EXPECT_EQ(begin.Take(), 1);
    EXPECT_EQ(end.Take(), 1);
}

TEST_F(ObjectsGroupTest, GroupGesturesReachEveryMemberThatCanBeCaptured)
{
    CMember valuesOnly(false, true);
    // A member that answers none of the interfaces is still accepted and can be looked up by name;
    // the group just has nothing to forward to it.
    CMember nothing(false, false);
    group.Add("a", &a.object);
    group.Add("b", &b.object);
    group.Add("values", &valuesOnly.object);
    group.Add("nothing", &nothing.object);
    EXPECT_EQ(Orlo::TestLookups::GetObject(group.GetObjects(), "nothing"), &nothing.object);

    group.BeginCapture();
    EXPECT_TRUE(a.param.IsCaptured());
    EXPECT_TRUE(b.param.IsCaptured());
    EXPECT_FALSE(valuesOnly.param.IsCaptured());
    EXPECT_EQ(begin.Take(), 1);
    // The group is already captured, so a second begin raises no event.
    group.BeginCapture();
    EXPECT_EQ(begin.Take(), 0);

    group.EndCapture();
    EXPECT_FALSE(a.param.IsCaptured());
    EXPECT_FALSE(b.param.IsCaptured());
    EXPECT_EQ(end.Take(), 1);
    EXPECT_FALSE(group.IsCaptured());

    // Value changes: one group notification per member change, none from a silent member.
    a.param.SetValue(10);
    // Setting 10 again changes nothing. The expected 2 is one change from a plus one from
    // valuesOnly.
    a.param.SetValue(10);
    valuesOnly.param.SetValue(20);
    nothing.param.SetValue(30);
    EXPECT_EQ(changed.Take(), 2);

    group.Remove("a");
    a.param.SetValue(11);
    EXPECT_EQ(changed.Take(), 0);
    group.Disconnect(); // the local members die before the group
}

TEST_F(ObjectsGroupTest, MembersJoiningOrLeavingWhileCapturedMoveTheGroupGesture)
{
    // The gesture starts before a joins, so the group sees no begin from it and has to ask for the
    // member's state in Add. Remove likewise has to end the group's gesture, since the last
    // captured member leaves.
    a.param.BeginCapture();
    group.Add("a", &a.object);
    EXPECT_EQ(begin.Take(), 1);
    EXPECT_TRUE(group.IsCaptured());
    group.Remove("a");
    EXPECT_EQ(end.Take(), 1);
    EXPECT_FALSE(group.IsCaptured());
    a.param.EndCapture(); // no longer a member
    EXPECT_EQ(end.Take(), 0);

    b.param.BeginCapture();
    group.Add("b", &b.object);
    // Joining with a member that is not captured neither repeats the begin nor ends the gesture
    // held by b.
    group.Add("a", &a.object);
    EXPECT_EQ(begin.Take(), 1);
    // Disconnect drops the members and closes the open gesture with one end event. What b does
    // afterwards no longer reaches the group.
    group.Disconnect();
    EXPECT_EQ(end.Take(), 1);
    EXPECT_EQ(Orlo::TestLookups::GetObject(group.GetObjects(), "a"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(group.GetObjects(), "b"), nullptr);
    b.param.EndCapture();
    b.param.SetValue(50);
    EXPECT_EQ(changed.Count(), 0);
}

TEST_F(ObjectsGroupTest, AListenerThatRemovesAMemberDuringTheGroupGestureIsSafe)
{
    group.Add("a", &a.object);
    group.Add("b", &b.object);
    // Whichever member begins first removes the other from the group.
    CEventCounter removeOther(group.GetBeginCaptureEvent(),
                              [this] { group.Remove(a.param.IsCaptured() ? "b" : "a"); });
    // The begin event is raised while the group is still going through its members, so the
    // listener changes the membership in the middle of that walk. The member removed must not be
    // captured afterwards, which leaves exactly one captured, whichever came first.
    group.BeginCapture();
    EXPECT_EQ(a.param.IsCaptured() + b.param.IsCaptured(), 1);
    EXPECT_EQ(begin.Take(), 1);
}

TEST(ObjectsGroup, GroupsThatHoldEachOtherForwardAGestureOnce)
{
    // A skin may name a group inside itself, directly or through another group.
    CMember param;
    CObjectsGroup outer;
    CObjectsGroup inner;
    CDynamicObject outerObject;
    CDynamicObject innerObject;
    // Wraps each group in a dynamic object with the capture interfaces, which is what lets one
    // group be a member of another.
    for (auto [group, object] : {std::pair{&outer, &outerObject}, std::pair{&inner, &innerObject}}) {
        object->AddInterface<IConstCapture>(group, 0);
        object->AddInterface<ICapture>(group, 0);
    }
    outer.Add("self", &outerObject);
    outer.Add("inner", &innerObject);
    inner.Add("outer", &outerObject);
    inner.Add("param", &param.object);
    int begins = 0;
    CEventCounter paramBegins(param.param.GetBeginCaptureEvent(), [&begins] { ++begins; });

    // The gesture can come back to outer through "self" and through inner's "outer". It has to
    // stop there, or the calls would never return, and still reach the parameter once.
    outer.BeginCapture();
    EXPECT_TRUE(param.param.IsCaptured());
    EXPECT_EQ(begins, 1);
    // Ending at inner releases the parameter although the gesture was started at outer.
    inner.EndCapture();
    EXPECT_FALSE(param.param.IsCaptured());

    // The wrapper objects are declared after the groups and so are destroyed before them.
    // Disconnecting first keeps the groups from holding members that are gone.
    inner.Disconnect();
    outer.Disconnect();
}

// Each group holds the one below under two names: a change at the bottom reaches the top once,
// not twice per level, a gesture reaches the bottom once, and the member stays heard until its
// last name goes.
TEST(ObjectsGroup, AGroupHeldUnderTwoNamesIsHeardOnce)
{
    // Deep enough to expose doubling: if both names forwarded a change, 20 levels would turn one
    // change into 2^20, or 1,048,576, notifications at the top.
    constexpr int kDepth = 20;
    CMember param;
    std::vector<std::unique_ptr<CObjectsGroup>> groups;
    std::vector<std::unique_ptr<CDynamicObject>> objects;
    for (int level = 0; level <= kDepth; ++level) {
        auto& group = *groups.emplace_back(std::make_unique<CObjectsGroup>());
        auto& object = *objects.emplace_back(std::make_unique<CDynamicObject>());
        object.AddInterface<IValueChangedEventProvider>(&group, 0);
        object.AddInterface<IConstCapture>(&group, 0);
        object.AddInterface<ICapture>(&group, 0);
        if (level == 0) {
            group.Add("p", &param.object);
        } else {
            // Both names lead to the same object one level down, so the group must listen per
            // object and not per name.
            group.Add("a", objects[size_t(level) - 1].get());
            group.Add("b", objects[size_t(level) - 1].get());
        }
    }
    CObjectsGroup& top = *groups.back();
    CEventCounter changed(top.GetValueChangedEvent());
    CEventCounter begins(param.param.GetBeginCaptureEvent());

    param.param.SetValue(5);
    EXPECT_EQ(changed.Take(), 1);
    top.BeginCapture();
    EXPECT_EQ(begins.Take(), 1);
    EXPECT_TRUE(top.IsCaptured());
    top.EndCapture();
    EXPECT_FALSE(param.param.IsCaptured());

    // "b" still names the same object, so removing "a" must not stop the listening.
    top.Remove("a");
    param.param.SetValue(6);
    EXPECT_EQ(changed.Take(), 1);
    top.Remove("b");
    param.param.SetValue(7);
    EXPECT_EQ(changed.Take(), 0);
    // The objects are destroyed before the groups, so the links are cut by hand, from the top
    // level down.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        (*it)->Disconnect();
}

TEST(ObjectsGroup, DestroyingTheGroupEndsAPendingGestureAndLeavesTheMembersClean)
{
    CMember a;
    int ends = 0;
    // Declared outside the inner scope so that the command is still alive when the group's
    // destructor raises the end event.
    auto onEnd = Orlo::Core::MakeCommand([&ends] { ++ends; });
    {
        CObjectsGroup group;
        group.GetEndCaptureEvent()->AddListener(onEnd.get());
        group.Add("a", &a.object);
        a.param.BeginCapture();
    }
    EXPECT_EQ(ends, 1);
    // The group's listeners are gone from the member: this must not reach the dead group.
    a.param.SetValue(5);
    a.param.EndCapture();
    EXPECT_EQ(ends, 1);
}

TEST(ObjectsGroupContent, MemberValuesTravelThroughAStreamAndAMissingGroupIsReported)
{
    CMember a(true, true, true);
    CMember b(true, true, true);
    CObjectsGroup source;
    source.Add("a", &a.object);
    source.Add("b", &b.object);
    a.param.SetValue(12);
    b.param.SetValue(34);

    CMemDataObject stream;
    // The group content is stored under a name, which the reading side has to repeat.
    ASSERT_TRUE(stream.WriteObject("group", CObjectsGroupContentSerializer(&source, nullptr)));

    CMember c(true, true, true);
    CMember d(true, true, true);
    // The target uses the same member names over different parameters, so 12 and 34 can only
    // arrive through the stream.
    CObjectsGroup target;
    target.Add("a", &c.object);
    target.Add("b", &d.object);
    CObjectsGroupContentDeSerializer reader(&target, nullptr);
    EXPECT_TRUE(stream.ReadObject("group", reader));
    EXPECT_TRUE(reader.WasRead());
    EXPECT_EQ(c.param.GetValue(), 12.0);
    EXPECT_EQ(d.param.GetValue(), 34.0);

    // WasRead tells a group that was found from one that was not. With no "other" in the stream,
    // both the read and the flag are false.
    CObjectsGroupContentDeSerializer absent(&target, nullptr);
    EXPECT_FALSE(stream.ReadObject("other", absent));
    EXPECT_FALSE(absent.WasRead());
}

TEST(ObjectsGroupContent, GroupsThatHoldEachOtherAreWrittenAndReadWithoutEnd)
{
    using Orlo::DataModel::CDynamicObjectBuilder;
    const CDynamicObjectBuilder builder;
    CCaptureParam param;
    param.GetEditableInfo().SetMax(100);
    CObjectsGroup a;
    CObjectsGroup b;
    std::unique_ptr<CDynamicObject> paramObject(builder.BuildCaptureParam(&param, 0));
    std::unique_ptr<CDynamicObject> aObject(builder.BuildObjectsGroup(&a, 0));
    std::unique_ptr<CDynamicObject> bObject(builder.BuildObjectsGroup(&b, 0));
    // Builds the cycle a, b, a, with the parameter directly in a. Following the members without a
    // stop would never finish.
    a.Add("param", paramObject.get());
    a.Add("b", bObject.get());
    b.Add("a", aObject.get());

    param.SetValue(25);
    CMemDataObject stream;
    // The cycle is cut deep down; the value is written at the top.
    stream.WriteObject("group", CObjectsGroupContentSerializer(&a, nullptr));
    // Overwrites the value after writing, so that getting 25 back proves the read restored it.
    param.SetValue(70);
    CObjectsGroupContentDeSerializer reader(&a, nullptr);
    EXPECT_TRUE(stream.ReadObject("group", reader));
    EXPECT_EQ(param.GetValue(), 25.0);

    // Both groups hold wrapper objects that are destroyed before them, so the links have to go
    // first.
    a.Disconnect();
    b.Disconnect();
}
