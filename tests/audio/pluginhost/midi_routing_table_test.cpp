/*
 * Checks which connections the MIDI routing table accepts, replaces, refuses and removes, and what
 * it makes of stored lists. In each connection the first two numbers give the source, the next two
 * the destination and the fifth the channel, where 0 stands for all channels and 1 to 16 for one.
 * Connections() reads a table in its own order, so comparing with a literal list checks the
 * sorting as well as the content.
 */
#include "audio/pluginhost/midi_routing_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "core/xml_data_object.h"

namespace {

using Orlo::Audio::MIDI::CMIDIRoutingTable;
using Connection = CMIDIRoutingTable::MIDIConnection;

// Copies the connections by index, keeping the table's order.
std::vector<Connection> Connections(const CMIDIRoutingTable& table)
{
    std::vector<Connection> list;
    for (int i = 0; i < table.GetCount(); ++i)
        list.push_back(table.GetConnection(i));
    return list;
}

TEST(MIDIRoutingTable, OneChannelAndAllChannelConnectionsReplaceEachOther)
{
    CMIDIRoutingTable table;
    // Channel 5 pushes out the all-channel entry on the same route, channel 7 then joins it, and
    // the final all-channel entry pushes out both.
    EXPECT_TRUE(table.AddConnection({0, 1, 2, 3, 0}));
    EXPECT_TRUE(table.AddConnection({0, 1, 2, 3, 5}));
    EXPECT_EQ(Connections(table), (std::vector<Connection>{{0, 1, 2, 3, 5}}));
    EXPECT_TRUE(table.AddConnection({0, 1, 2, 3, 7}));
    EXPECT_TRUE(table.AddConnection({0, 1, 2, 3, 0}));
    EXPECT_EQ(Connections(table), (std::vector<Connection>{{0, 1, 2, 3, 0}}));
    // Twice, or with a negative field or a channel above 16: refused.
    for (const Connection& refused : {Connection{0, 1, 2, 3, 0}, Connection{-1, 1, 2, 3, 0},
                                      Connection{0, 1, 2, -3, 0}, Connection{0, 1, 2, 3, 17}})
        EXPECT_FALSE(table.AddConnection(refused));
    // The refused connections have left the table as it was.
    EXPECT_EQ(table.GetCount(), 1);
}

TEST(MIDIRoutingTable, PatternsRemoveWhatTheyMatch)
{
    CMIDIRoutingTable table;
    for (const Connection& c : {Connection{0, 0, 1, 2, 0}, Connection{0, 1, 1, 2, 3},
                                Connection{0, 1, 1, 4, 0}, Connection{1, 2, 0, 0, 0}})
        ASSERT_TRUE(table.AddConnection(c));
    // In a pattern -1 matches any value. No connection starts with 0, 5, so nothing is removed and
    // the call returns false.
    EXPECT_FALSE(table.RemoveConnection({0, 5, -1, -1, 0}));
    // Channel 0 in a pattern covers every channel: the entry on channel 3 goes along with the
    // all-channel one, while {0, 1, 1, 4, 0} has another slot and stays.
    EXPECT_TRUE(table.RemoveConnection({-1, -1, 1, 2, 0})); // everything into slot 2
    EXPECT_EQ(Connections(table), (std::vector<Connection>{{0, 1, 1, 4, 0}, {1, 2, 0, 0, 0}}));
    // A default connection is the pattern that matches everything.
    EXPECT_TRUE(table.RemoveConnection({}));
    EXPECT_EQ(table.GetCount(), 0);
}

TEST(MIDIRoutingTable, CopiesAreIndependentAndEqualityIgnoresTheOrderOfAdding)
{
    CMIDIRoutingTable a, b;
    a.AddConnection({1, 2, 0, 0, 0});
    a.AddConnection({0, 0, 1, 2, 9});
    b.AddConnection({0, 0, 1, 2, 9});
    b.AddConnection({1, 2, 0, 0, 0});
    EXPECT_TRUE(a.IsEqual(b));
    std::unique_ptr<Orlo::DataModel::Objects::IDynamicPropertyValue> copy(a.Clone());
    EXPECT_TRUE(copy->IsEqual(a));
    // The change to the copy must not show in the source, which still has its two connections
    // below.
    dynamic_cast<CMIDIRoutingTable&>(*copy).AddConnection({0, 3, 1, 2, 0});
    EXPECT_EQ(a.GetCount(), 2);
    EXPECT_FALSE(copy->IsEqual(a));
    // A value of another type is simply unequal.
    Orlo::DataModel::Objects::CEmptyDynamicPropertyValue other;
    EXPECT_FALSE(a.IsEqual(other));
    EXPECT_EQ(a.GetInterface("{00000000-0000-0000-0000-000000000000}"), nullptr);
    // Creation by class id goes through the object registry, so this also fails if the table is no
    // longer registered there.
    std::unique_ptr<Orlo::DataModel::Objects::IDynamicPropertyValue> made(
        Orlo::Runtime::CreateObject<Orlo::DataModel::Objects::IDynamicPropertyValue>(
            CMIDIRoutingTable::kClassId));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->GetInterface(CMIDIRoutingTable::kClassId), nullptr);
}

TEST(MIDIRoutingTable, ReadingReplacesTheListAndRestoresTheRules)
{
    CMIDIRoutingTable three;
    for (int i = 0; i < 3; ++i)
        three.AddConnection({0, i, 1, 0, 0});
    Orlo::Serialization::CXmlDataObject document("Root");
    ASSERT_TRUE(three.SerializeTo(document));
    // The target starts with more connections than the document holds, and with different ones, so
    // a read that merged or left old entries at the end would be noticed.
    CMIDIRoutingTable five;
    for (int i = 0; i < 5; ++i)
        five.AddConnection({1, i, 0, 0, 0});
    EXPECT_TRUE(five.DeSerializeFrom(document));
    EXPECT_TRUE(five.IsEqual(three));
}

// A stored list written by hand: out of order, with connections the table would never hold.
class CStoredList final : public virtual Orlo::Serialization::ISerialize
{
public:
    // The count is given apart from the items, so that a stored list can claim more than it holds.
    CStoredList(std::vector<Connection> items, int32_t count) : m_items(std::move(items)), m_count(count) {}

    bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override
    {
        // Uses the layout the table reads: the number under "cCount", then the items under "c0",
        // "c1" and so on.
        bool ok = stream.WriteInt("cCount", m_count);
        // Each write stands before "&& ok", so a failed item does not keep the later ones from
        // being written.
        for (size_t i = 0; i < m_items.size(); ++i)
            ok = stream.WriteObject(("c" + std::to_string(i)).c_str(), m_items[i]) && ok;
        return ok;
    }

private:
    std::vector<Connection> m_items;
    int32_t m_count;
};

TEST(MIDIRoutingTable, StoredListsAreBoundedSortedAndCleaned)
{
    struct Case
    {
        const char* name;
        std::vector<Connection> stored;
        int32_t count;
        std::vector<Connection> expected;
    };
    // In the second case two items have a negative field and one has channel 17, and of the equal
    // pair one remains, so five stored items give one. In the third the all-channel entry wins
    // over the single channel. In the last, reading must end after the one item that exists,
    // whatever the count says.
    const Case cases[] = {
        {"unsorted",
         {{1, 0, 0, 0, 0}, {0, 2, 1, 0, 4}, {0, 2, 1, 0, 3}},
         3,
         {{0, 2, 1, 0, 3}, {0, 2, 1, 0, 4}, {1, 0, 0, 0, 0}}},
        {"invalid and twice",
         {{0, -1, 1, 0, 0}, {0, 1, 1, 0, 17}, {0, 1, 1, 0, 2}, {0, 1, 1, 0, 2}, {0, 1, -1, 0, 0}},
         5,
         {{0, 1, 1, 0, 2}}},
        {"all channels beside one", {{0, 1, 1, 0, 2}, {0, 1, 1, 0, 0}}, 2, {{0, 1, 1, 0, 0}}},
        {"huge count", {{0, 1, 1, 0, 0}}, 0x7fffffff, {{0, 1, 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Orlo::Serialization::CMemDataObject stream;
        ASSERT_TRUE(stream.WriteObject("connections", CStoredList(c.stored, c.count)));
        CMIDIRoutingTable table;
        // The return value is left open here; the test fixes only the resulting list.
        table.DeSerializeFrom(stream);
        EXPECT_EQ(Connections(table), c.expected);
    }
}

} // namespace
