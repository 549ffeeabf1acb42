/*
 * Checks how counted lists travel through data streams: a writer stores a count and one entry per
 * index, and a reader turns them back into a container. Most tests store a list, remove or forge
 * part of it, and read it into a container that already holds items. What the container holds
 * afterwards shows the rule: a complete stream fails on missing data, while an incremental one
 * leaves alone what it does not mention. CCounter makes that difference visible, since it resets
 * itself only on a complete stream.
 */
#include "core/data_stream.h"

#include <climits>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/array.h"
#include "core/char_string.h"
#include "core/dynamic_vector.h"
#include "core/incremental_data_object.h"
#include "core/xml_data_object.h"
#include "core/list_serializer.h"
#include "core/memory_data_object.h"
#include "core/named_attributes.h"

namespace Orlo::Serialization {
namespace {

// A value object that follows the reading rule: default on a complete stream, unchanged on an
// incremental one.
class CCounter final : public virtual ISerializable
{
public:
    explicit CCounter(int32_t value = 0) : m_value(value) {}

    bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteInt("value", m_value); }
    // The result matters as much as the value: false from a complete stream marks the item as
    // missing, while an incremental stream reports success although nothing was read.
    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        if (stream.ReadInt("value", &m_value))
            return true;
        if (stream.IsIncremental())
            return true;
        m_value = kDefault;
        return false;
    }

    // No test stores -1, so finding it proves that a reset took place.
    static constexpr int32_t kDefault = -1;
    int32_t m_value;
};

TEST(ListNames, FollowThePrefixCountAndIndexConvention)
{
    // These names are the storage format. If they change, lists written earlier can no longer be
    // read, because the reader finds neither the count nor the items.
    EXPECT_STREQ(MakeListCountName("id").GetString(), "idCount");
    EXPECT_STREQ(MakeListItemName("id", 0).GetString(), "id0");
    EXPECT_STREQ(MakeListItemName("item", 123).GetString(), "item123");
}

TEST(EmptyDataObject, HoldsNothingAndFollowsItsIncrementalFlag)
{
    Containers::CNamedAttributes context;
    for (bool incremental : {false, true}) {
        CEmptyDataObject stream(&context, incremental);
        EXPECT_EQ(stream.IsIncremental(), incremental);
        EXPECT_EQ(stream.GetContext(), &context);
        int32_t value = 7;
        EXPECT_FALSE(stream.ReadInt("value", &value));
        // A failed read must leave the output variable untouched. CCounter relies on this when it
        // returns true for an incremental stream without assigning anything.
        EXPECT_EQ(value, 7);
        EXPECT_FALSE(stream.WriteInt("value", 1));

        CCounter counter(5);
        EXPECT_EQ(counter.DeSerializeFrom(stream), incremental);
        EXPECT_EQ(counter.m_value, incremental ? 5 : CCounter::kDefault);
    }
}

std::vector<Core::CCharString> Texts(std::initializer_list<const char*> texts)
{
    std::vector<Core::CCharString> result;
    for (const char* text : texts)
        result.emplace_back(text);
    return result;
}

TEST(ListSerializer, WritesTheCountAndEachItemUnderItsIndex)
{
    CMemDataObject stream;
    const auto texts = Texts({"a", "b", "c"});
    EXPECT_TRUE(TStdContainerSerializer<std::vector<Core::CCharString>>(texts, "id").SerializeTo(stream));
    int32_t count = 0;
    EXPECT_TRUE(stream.ReadInt("idCount", &count));
    EXPECT_EQ(count, 3);
    char* text = nullptr;
    ASSERT_TRUE(stream.ReadString("id2", &text));
    EXPECT_STREQ(text, "c");
    // The string comes back in a buffer that the caller owns and has to free with delete[].
    delete[] text;
    // Four entries: idCount, id0, id1 and id2.
    EXPECT_EQ(stream.GetCount(), 4);

    CMemDataObject empty;
    const std::vector<Core::CCharString> none;
    // An empty list still writes its count, so a reader can tell an empty list from an absent one.
    EXPECT_TRUE(TStdContainerSerializer<std::vector<Core::CCharString>>(none, "id").SerializeTo(empty));
    EXPECT_EQ(empty.GetCount(), 1);
    // The variable still holds 3 from the first half of the test, so the 0 below can only come
    // from this read.
    EXPECT_TRUE(empty.ReadInt("idCount", &count));
    EXPECT_EQ(count, 0);
}

// Counts the items a reader creates.
class CItemInitializer final : public Core::TIArgCommand<CCounter&>
{
public:
    void Execute(CCounter& item) override
    {
        ++calls;
        // The stored values are 1 to 3, so a 100 left in the result would mean that the
        // initializer ran after the item was read, or that the read was skipped.
        item.m_value = 100;
    }
    int calls = 0;
};

CMemDataObject StoredCounters(std::initializer_list<int32_t> values)
{
    std::vector<CCounter> counters;
    for (int32_t v : values)
        counters.emplace_back(v);
    CMemDataObject stream;
    TStdContainerSerializer<std::vector<CCounter>>(counters, "item").SerializeTo(stream);
    return stream;
}

std::vector<int32_t> Values(const std::list<CCounter>& counters)
{
    std::vector<int32_t> values;
    for (const auto& c : counters)
        values.push_back(c.m_value);
    return values;
}

TEST(ListDeSerializer, ReadsInPlaceAppendsAndTrims)
{
    CMemDataObject stored = StoredCounters({1, 2, 3});
    struct Case
    {
        std::vector<int32_t> before;
        int initializerCalls;
    };
    // Three items are stored, so the initializer runs only for those the list lacks: five items
    // are trimmed to three with 0 calls, one item needs 2 more, an empty list needs all 3.
    const Case cases[] = {{{9, 9, 9, 9, 9}, 0}, {{9}, 2}, {{}, 3}, {{9, 9, 9}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.size());
        std::list<CCounter> counters(c.before.begin(), c.before.end());
        // A std::list never moves its nodes when others are added or removed, so a changed address
        // can only mean that the first item was replaced.
        const CCounter* first = counters.empty() ? nullptr : &counters.front();
        CItemInitializer initializer;
        TStdContainerDeSerializer<std::list<CCounter>> reader(counters, "item", &initializer);
        EXPECT_TRUE(reader.DeSerializeFrom(stored));
        EXPECT_TRUE(reader.IsCalled());
        EXPECT_EQ(Values(counters), (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(initializer.calls, c.initializerCalls);
        if (first) {
            EXPECT_EQ(&counters.front(), first); // existing items are read, not replaced
        }
    }
}

TEST(ListDeSerializer, EmptyStoredListEmptiesTheContainer)
{
    // A stored count of zero is an instruction to clear the list, unlike a missing count, which
    // gives the reader nothing to go by.
    CMemDataObject stored = StoredCounters({});
    std::list<CCounter> counters{CCounter(1), CCounter(2), CCounter(3)};
    EXPECT_TRUE(TStdContainerDeSerializer<std::list<CCounter>>(counters, "item").DeSerializeFrom(stored));
    EXPECT_TRUE(counters.empty());
}

TEST(ListDeSerializer, MissingCountLeavesACompleteStreamsContainerAlone)
{
    CMemDataObject stored = StoredCounters({1, 2});
    // Both items are still stored, but without the count a complete stream gives no length, so the
    // reader fails before it touches the 5.
    stored.Remove("itemCount");
    std::list<CCounter> counters{CCounter(5)};
    EXPECT_FALSE(TStdContainerDeSerializer<std::list<CCounter>>(counters, "item").DeSerializeFrom(stored));
    EXPECT_EQ(Values(counters), std::vector<int32_t>{5});
}

TEST(ListDeSerializer, IncrementalStreamWithoutCountReadsExistingItemsWherePresent)
{
    CIncrementalMemDataObject partial(nullptr, true, nullptr);
    // Only index 1 is stored. Items 0 and 2 keep their values, and without a count nothing is
    // appended or trimmed.
    partial.WriteObject("item1", CCounter(20));
    std::list<CCounter> counters{CCounter(1), CCounter(2), CCounter(3)};
    EXPECT_TRUE(TStdContainerDeSerializer<std::list<CCounter>>(counters, "item").DeSerializeFrom(partial));
    EXPECT_EQ(Values(counters), (std::vector<int32_t>{1, 20, 3}));
}

TEST(ListDeSerializer, CompleteStreamKeepsTheItemsBeforeTheFirstFailure)
{
    CMemDataObject stored = StoredCounters({1, 2, 3});
    // The count still says 3. Item 0 is read, item 1 fails and does not stay in the list, and the
    // stored item 2 is not taken over either.
    stored.Remove("item1");
    std::list<CCounter> counters;
    EXPECT_FALSE(TStdContainerDeSerializer<std::list<CCounter>>(counters, "item").DeSerializeFrom(stored));
    EXPECT_EQ(Values(counters), std::vector<int32_t>{1});
}

TEST(ListDeSerializer, ForgedCountsDoNotGrowTheContainer)
{
    // Neither count has an item behind it. A reader that sized the list first would try to create
    // over two billion items for INT32_MAX.
    for (int32_t count : {INT32_MAX, -3}) {
        SCOPED_TRACE(count);
        CMemDataObject stored;
        stored.WriteInt("itemCount", count);
        std::list<CCounter> counters{CCounter(4)};
        EXPECT_FALSE(
            TStdContainerDeSerializer<std::list<CCounter>>(counters, "item").DeSerializeFrom(stored));
        // Only the upper bound is fixed: whether the existing item survives the failure is left
        // open here.
        EXPECT_LE(counters.size(), 1u);
    }
}

// The count is an upper limit, not a promise. With items 2 and 3 stored under a count of two
// billion, 7 and 8 stay because items 0 and 1 are absent, 9 and 10 are appended, and the absent
// item 4 ends the list. A lower count still trims, and without a count only existing items are
// updated.
TEST(ListDeSerializer, AStoredCountGrowsTheListOnlyByTheItemsTheStreamHolds)
{
    struct Case
    {
        const char* stored;
        std::vector<int32_t> expected;
    };
    // The list starts as {7, 8}; items in the stream are read over it or appended.
    const Case cases[] = {
        {"<Root itemCount=\"2000000000\"/>", {7, 8}},
        {"<Root itemCount=\"2000000000\" item2=\"9\" item3=\"10\"/>", {7, 8, 9, 10}},
        // A gap ends what the stream holds for the list.
        {"<Root itemCount=\"6\" item2=\"9\" item4=\"11\"/>", {7, 8, 9}},
        {"<Root itemCount=\"1\" item0=\"5\"/>", {5}},
        {"<Root item1=\"6\"/>", {7, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        CXmlDataObject partial("Root", CXmlDataObject::kAttributeMode, true);
        ASSERT_TRUE(partial.Parse(c.stored));
        std::vector<int32_t> list{7, 8};
        EXPECT_TRUE(TStdContainerDeSerializer<std::vector<int32_t>>(list, "item").DeSerializeFrom(partial));
        EXPECT_EQ(list, c.expected);
    }
}

TEST(ListDeSerializer, IsNotCalledWhenTheNestedListIsAbsent)
{
    CMemDataObject stream;
    std::vector<Core::CCharString> texts;
    // IsCalled separates a nested list that does not exist from one that was found but could not
    // be read, as both make ReadObject return false.
    TStdContainerDeSerializer<std::vector<Core::CCharString>> reader(texts, "id");
    EXPECT_FALSE(stream.ReadObject("list", reader));
    EXPECT_FALSE(reader.IsCalled());
}

TEST(VectorSerializers, RoundTripFrameworkArraysAndVectors)
{
    Core::Array<int32_t> ints(3);
    ints[0] = 4;
    ints[1] = -5;
    ints[2] = 6;
    Core::TDynamicVector<double> doubles(2);
    doubles[0] = 0.25;
    doubles[1] = -1e300;

    CMemDataObject stream;
    EXPECT_TRUE(stream.WriteObject("ints", TVectorSerializer<Core::Array<int32_t>>(ints, "i")));
    EXPECT_TRUE(stream.WriteObject("doubles", TVectorSerializer<Core::TDynamicVector<double>>(doubles, "d")));

    // Both targets start with the wrong size, so the readers must resize them: the integers shrink
    // from 5 to 3 and the doubles grow from 1 to 2.
    Core::Array<int32_t> readInts(5);
    Core::TDynamicVector<double> readDoubles(1);
    TVectorDeSerializer<Core::Array<int32_t>> intsReader(readInts, "i");
    TDynamicVectorDeSerializer<Core::TDynamicVector<double>> doublesReader(readDoubles, "d");
    EXPECT_TRUE(stream.ReadObject("ints", intsReader));
    EXPECT_TRUE(stream.ReadObject("doubles", doublesReader));
    ASSERT_EQ(readInts.GetCount(), 3);
    EXPECT_EQ(readInts[1], -5);
    ASSERT_EQ(readDoubles.GetCount(), 2);
    // 0.25 is exact in binary, and -1e300 lies far outside the range of a float, so plain equality
    // works and any detour through a narrower type would show.
    EXPECT_EQ(readDoubles[0], 0.25);
    EXPECT_EQ(readDoubles[1], -1e300);
}

} // namespace
} // namespace Orlo::Serialization
