/*
 * Covers proxies for two smaller things an owner thread holds: an object's description and a value
 * serializer. The description proxy keeps its own copy of the texts and metadata; it refreshes on
 * a read and announces changes either through the client's queue or, with no client, directly on
 * the owner thread. The serializer proxy runs its target through the owner's invoker and hands
 * back the answer. A refusing invoker stands for an owner that cannot run the call.
 */
#include "datamodel/proxies/description_proxies.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/data_stream.h"
#include "core/stream_attributes.h"
#include "datamodel/proxies/shared_metadata.h"
#include "tests/datamodel/event_counter.h"
#include "tests/datamodel/model_object_doubles.h"
#include "tests/datamodel/proxies/proxy_test_support.h"

namespace {

using Orlo::DataModel::CObjectInfo;
using Orlo::DataModel::Objects::CConstObjectInfoProxy;
using Orlo::DataModel::Objects::CValueSerializeProxy;
using Orlo::Tests::CEventCounter;
using Orlo::Tests::CProxyThreads;
using Orlo::Tests::CSwitchableInvoker;
using Orlo::Tests::RunOn;

// With a null client nothing is queued: the event fires on the owner thread before SetName
// returns. That is why the count is checked inside the same RunOn call.
TEST(ConstObjectInfoProxy, APolledProxyNotifiesInsideTheTargetsNotification)
{
    CProxyThreads threads;
    CObjectInfo target("Gain");
    CConstObjectInfoProxy proxy(&target, nullptr, &threads.owner);
    bool onOwner = false;
    // The handler runs on the owner thread here, so a listener of a polled description proxy has
    // to cope with being called there.
    CEventCounter counter(&proxy.GetChangedEvent(), [&] { onOwner = threads.owner.IsInvokerThread(); });
    RunOn(threads.owner, [&] {
        target.SetName("Level");
        EXPECT_EQ(counter.Count(), 1);
    });
    EXPECT_TRUE(onOwner);
    EXPECT_STREQ(proxy.GetName(), "Level");
}

TEST(ConstObjectInfoProxy, ReadsTheNewNameBeforeTheNotificationArrives)
{
    CProxyThreads threads;
    CObjectInfo target("Gain", "Input gain");
    ModelObjectDoubles::CTestMetadata metadata;
    target.SetMetadata(&metadata);
    CConstObjectInfoProxy proxy(&target, &threads.client, &threads.owner);
    EXPECT_STREQ(proxy.GetDescription(), "Input gain");
    ASSERT_NE(proxy.GetMetadata(), nullptr);
    EXPECT_NE(proxy.GetMetadata(), target.GetMetadata()); // a clone of its own
    CEventCounter counter(&proxy.GetChangedEvent());

    RunOn(threads.owner, [&] { target.SetName("Level"); });
    // The read fetches the pending change ahead of the queue and fires nothing. The update still
    // waiting then finds nothing new, so the pump stays silent and a client that only listens
    // after such a read hears no event.
    EXPECT_STREQ(proxy.GetName(), "Level");
    EXPECT_EQ(counter.Count(), 0);
    threads.client.Pump();
    EXPECT_EQ(counter.Take(), 0); // the read already took the change
}

TEST(ConstObjectInfoProxy, MetadataItemsOfTheCopyLiveThroughARename)
{
    // A skin keeps listeners on items made from a proxy's metadata for as long as the proxy.
    CProxyThreads threads;
    CObjectInfo target("Gain");
    Orlo::DataModel::Objects::CMTSharedMetadata metadata;
    metadata.AddLockSwitchItem(true);
    target.SetMetadata(&metadata);
    CConstObjectInfoProxy proxy(&target, nullptr, &threads.owner);
    using IConstCaptureParam = Orlo::DataModel::Objects::IConstCaptureParam;
    std::unique_ptr<IConstCaptureParam> locked(
        static_cast<IConstCaptureParam*>(proxy.GetMetadata()->CreateObject(
            "locked", Orlo::Runtime::TInterfaceTraits<IConstCaptureParam>::kInterfaceId, nullptr)));
    ASSERT_TRUE(locked);
    // The rename refreshes the copy, but the item made from its metadata earlier must stay usable
    // and still answer 1.
    RunOn(threads.owner, [&] { target.SetName("Level"); });
    EXPECT_STREQ(proxy.GetName(), "Level");
    EXPECT_EQ(locked->GetValue(), 1);
}

// A serializer that writes its value on the thread that runs it and answers what it is told.
class CAnsweringSerializer final : public Orlo::Serialization::IValueSerialize
{
public:
    explicit CAnsweringSerializer(bool answer) : m_answer(answer) {}
    bool SerializeTo(Orlo::Serialization::IWriteDataHolder& holder) const override
    {
        // Written before the answer is given, so the holder receives the value even when the
        // serializer returns false.
        holder.WriteInt(7);
        return m_answer;
    }

private:
    bool m_answer;
};

TEST(ValueSerializeProxy, ReturnsTheTargetsAnswerAndFalseWhenTheOwnerCannotRunIt)
{
    CProxyThreads threads;
    // Both proxies go through this one invoker, so refusing cuts off both at once.
    CSwitchableInvoker owner(threads.owner);
    Orlo::Serialization::CEmptyDataObject stream;
    Orlo::Serialization::CWriteDataStreamAttribute holder(stream, "value");

    CAnsweringSerializer yes(true);
    CAnsweringSerializer no(false);
    CValueSerializeProxy yesProxy(&yes, &owner);
    CValueSerializeProxy noProxy(&no, &owner);
    EXPECT_TRUE(yesProxy.SerializeTo(holder));
    EXPECT_FALSE(noProxy.SerializeTo(holder));
    // The last call through yesProxy returned true, so a result kept from then would show up here
    // as a wrong answer.
    owner.SetRefusing(true);
    EXPECT_FALSE(yesProxy.SerializeTo(holder)); // not the previous call's answer
}

} // namespace
