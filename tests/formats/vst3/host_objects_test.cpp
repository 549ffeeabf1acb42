/*
 * Exercises the objects a host hands to VST 3 plugins: attribute lists, messages, the host
 * application and a component handler that records its calls. Values come back through out
 * parameters beside a result code, and objects live by reference counts, so the tests also check
 * who holds a reference. Plugins reach further interfaces in two ways, by createInstance for new
 * objects and by querying the host for ones it was offered.
 */
#include "formats/vst3/host_objects.h"

#include <gtest/gtest.h>

#include "formats/vst3/string128.h"
#include "formats/vst3/view_interfaces.h"

using namespace Orlo::VST3;

namespace {

TEST(CAttributeList, KeepsEachKindUnderItsIdAndRefusesAnotherKind)
{
    auto list = MakeObject<CAttributeList>();
    ASSERT_EQ(list->setInt("count", 42), kResultOk);
    ASSERT_EQ(list->setFloat("rate", 44100.0), kResultOk);
    ASSERT_EQ(list->setString(ChannelContext::kChannelNameKey, u"Guitar"), kResultOk);
    const char bytes[] = {1, 2, 3};
    ASSERT_EQ(list->setBinary("blob", bytes, 3), kResultOk);

    int64 count = 0;
    EXPECT_EQ(list->getInt("count", count), kResultOk);
    EXPECT_EQ(count, 42);
    double rate = 0.0;
    EXPECT_EQ(list->getFloat("rate", rate), kResultOk);
    EXPECT_EQ(rate, 44100.0);
    // The id exists but holds an integer; the list doesn't convert between kinds and answers as it
    // does for a missing id.
    EXPECT_EQ(list->getFloat("count", rate), kResultFalse);
    EXPECT_EQ(list->getInt("missing", count), kResultFalse);
    const void* data = nullptr;
    uint32 size = 0;
    // Hands out a pointer instead of filling a buffer, so the list has to stay alive while data is
    // read.
    EXPECT_EQ(list->getBinary("blob", data, size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(static_cast<const char*>(data)[2], 3);
    EXPECT_EQ(list->setInt(nullptr, 1), kInvalidArgument);
}

TEST(CAttributeList, GetStringCutsToTheGivenBytesAndAlwaysEndsWithNul)
{
    auto list = MakeObject<CAttributeList>();
    list->setString("name", u"Guitar");
    // Filled with x so that a missing NUL would show. The size counts bytes: 8 bytes hold four
    // TChar, three letters and the NUL, hence "Gui".
    TChar text[4] = {u'x', u'x', u'x', u'x'};
    ASSERT_EQ(list->getString("name", text, sizeof(text)), kResultOk);
    EXPECT_EQ(std::u16string(text), u"Gui");
    String128 full{};
    ASSERT_EQ(list->getString("name", full, sizeof(full)), kResultOk);
    EXPECT_EQ(ToUTF8(full), "Guitar");
    // One byte is less than a single two-byte TChar.
    EXPECT_EQ(list->getString("name", text, 1), kInvalidArgument) << "no room even for the NUL";
}

TEST(CHostApplication, CreatesMessagesAndAttributeListsForPlugins)
{
    auto host = MakeObject<CHostApplication>("Orlo Host");
    String128 name{};
    ASSERT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(ToUTF8(name), "Orlo Host");

    TUID messageId{};
    IMessage::iid.CopyTo(messageId);
    void* obj = nullptr;
    ASSERT_EQ(host->createInstance(messageId, messageId, &obj), kResultOk);
    // createInstance returns a reference that the caller owns. Adopt takes it over without adding
    // another, which would leak the message.
    auto message = TPtr<IMessage>::Adopt(static_cast<IMessage*>(obj));
    message->setMessageID("Level");
    EXPECT_STREQ(message->getMessageID(), "Level");
    ASSERT_NE(message->getAttributes(), nullptr);
    EXPECT_EQ(message->getAttributes()->setFloat("value", 0.5), kResultOk);

    TUID listId{};
    IAttributeList::iid.CopyTo(listId);
    ASSERT_EQ(host->createInstance(listId, listId, &obj), kResultOk);
    // The temporary releases the list at the end of this statement, so obj is dangling until the
    // next call overwrites it.
    TPtr<IAttributeList>::Adopt(static_cast<IAttributeList*>(obj));
    // A message can't be had as an attribute list. The call must also clear obj, which still holds
    // the old pointer, so that a caller doesn't use it.
    EXPECT_EQ(host->createInstance(messageId, listId, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST(CHostApplication, AnswersOfferedInterfacesAndTheInterfacesItSupports)
{
    auto host = MakeObject<CHostApplication>("Orlo Host");
    EXPECT_FALSE(TPtr<IAttributeList>::Query(static_cast<IHostApplication*>(host.Get())));
    auto offered = MakeObject<CAttributeList>();
    host->Offer(IAttributeList::iid, offered.Get());
    auto answer = TPtr<IAttributeList>::Query(static_cast<IHostApplication*>(host.Get()));
    EXPECT_EQ(answer.Get(), offered.Get());
    // One reference is held by offered and one by answer. The host adds none of its own, so
    // whoever offers an object must keep it alive while the host may be queried.
    EXPECT_EQ(offered->GetRefCount(), 2u);

    EXPECT_EQ(host->isPlugInterfaceSupported(IMidiMapping::iid.bytes), kResultTrue);
    EXPECT_EQ(host->isPlugInterfaceSupported(IPlugViewContentScaleSupport::iid.bytes), kResultFalse);
}

TEST(CRecordingComponentHandler, RecordsCallsInOrderWithTheirThread)
{
    auto handler = MakeObject<CRecordingComponentHandler>();
    handler->beginEdit(3);
    handler->performEdit(3, 0.25);
    handler->endEdit(3);
    handler->restartComponent(kLatencyChanged);
    handler->setDirty(true);
    const auto calls = handler->GetCalls();
    using Kind = CRecordingComponentHandler::CallKind;
    // Stops the test here on a wrong count, as the checks below index into the copy.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, Kind::BeginEdit);
    EXPECT_EQ(calls[1].kind, Kind::PerformEdit);
    EXPECT_EQ(calls[1].value, 0.25);
    EXPECT_EQ(calls[2].kind, Kind::EndEdit);
    EXPECT_EQ(calls[3].flags, kLatencyChanged);
    EXPECT_EQ(calls[4].kind, Kind::SetDirty);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    handler->Clear();
    EXPECT_TRUE(handler->GetCalls().empty());
}

} // namespace
