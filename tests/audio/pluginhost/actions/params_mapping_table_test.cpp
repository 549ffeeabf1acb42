/*
 * Tests a table whose entries hold lists of plug-in property and parameter pairs, mostly by
 * passing it through its stored form and comparing what comes back. One helper builds tables from
 * nested lists, two flatten entries and documents into values that compare in one step, and a
 * small writer class puts hand-made fields into a stream for the table to read. The stored form is
 * checked for exact text, an older layout, incremental data and counts that are damaged or larger
 * than the content. The rest covers editing an entry, equality and cloning, a list of one
 * plug-in's parameters, and plug-in names kept as raw bytes. Each test builds its own tables and
 * streams, so none depends on another having run.
 */
#include "audio/pluginhost/actions/params_mapping_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "core/xml_data_object.h"

namespace {

using namespace Orlo;
using Audio::PluginHost::CParamsMappingTable;
using Audio::PluginHost::CPluginParamsMapList;
using Pair = CParamsMappingTable::PluginParamIndex;
using Entry = CParamsMappingTable::PluginParamIndexes;

// Copying into a vector lets one EXPECT_EQ check the number, the order and the content of the
// pairs.
std::vector<Pair> Pairs(const Entry& entry)
{
    std::vector<Pair> pairs;
    for (int i = 0; i < entry.GetCount(); ++i)
        pairs.push_back(entry.GetAt(i));
    return pairs;
}

std::string Text(const Serialization::CXmlDataObject& document)
{
    char* text = nullptr;
    // EXPECT rather than ASSERT, because the fatal form needs a function returning void. After a
    // failure the pointer may still be null; the result is then empty and delete[] on null does
    // nothing.
    EXPECT_TRUE(document.ToString(&text));
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

// Each inner list becomes one entry, and an empty list gives an entry without pairs.
CParamsMappingTable Table(const std::vector<std::vector<Pair>>& entries)
{
    CParamsMappingTable table;
    table.Resize(int(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        for (const Pair& pair : entries[i]) {
            table.GetEntry(int(i)).Add(pair.pluginPropIndex, pair.paramIndex);
            Entry& entry = table.GetEntry(int(i));
            // Add takes just the two indexes, so the ends are set afterwards on the last pair.
            // This relies on Add having appended: with a repeated pair, as in {1, 2}, {3, 4}, {1,
            // 2}, nothing is added and the ends would land on {3, 4}. Keep the pairs within one
            // entry distinct.
            entry.GetAt(entry.GetCount() - 1).min = pair.min;
            entry.GetAt(entry.GetCount() - 1).max = pair.max;
        }
    return table;
}

// Stored data written by hand (older forms, damage).
class CWriter final : public virtual Serialization::ISerialize
{
public:
    explicit CWriter(std::function<bool(Serialization::IWriteDataStream&)> write) : m_write(std::move(write))
    {
    }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override { return m_write(stream); }

private:
    std::function<bool(Serialization::IWriteDataStream&)> m_write;
};

TEST(ParamsMappingTable, StoredFormRoundTrips)
{
    // Covers a pair with its own ends, a pair with default ends, an empty entry in the middle and
    // one plug-in used in two entries.
    const CParamsMappingTable table = Table({{{3, 10, 0.25, 0.75}, {1, 2}}, {}, {{3, 4}}});
    Serialization::CXmlDataObject document("State");
    ASSERT_TRUE(table.SerializeTo(document));
    // The literal text pins the names and their order. A round trip alone would still pass if
    // writer and reader changed together, while data stored earlier could no longer be read.
    EXPECT_EQ(Text(document),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><State><map mCount=\"3\">"
              "<m0 pCount=\"2\"><p0 pluginPropIndex=\"3\" paramIndex=\"10\" min=\"0.25\" max=\"0.75\"/>"
              "<p1 pluginPropIndex=\"1\" paramIndex=\"2\" min=\"0\" max=\"1\"/></m0>"
              "<m1 pCount=\"0\"/>"
              "<m2 pCount=\"1\"><p0 pluginPropIndex=\"3\" paramIndex=\"4\" min=\"0\" max=\"1\"/></m2>"
              "</map></State>");
    // The target starts with five entries and a foreign pair, so equality afterwards shows that
    // the read shrinks the table and replaces its content instead of merging.
    CParamsMappingTable read = Table({{{9, 9}}, {}, {}, {}, {}});
    EXPECT_TRUE(read.DeSerializeFrom(document));
    EXPECT_TRUE(read.IsEqual(table));

    // An empty table reads back empty.
    Serialization::CXmlDataObject empty("State");
    // The target still holds three entries here, so a count of zero means the read removed them.
    ASSERT_TRUE(CParamsMappingTable().SerializeTo(empty));
    EXPECT_TRUE(read.DeSerializeFrom(empty));
    EXPECT_EQ(read.GetCount(), 0);
}

TEST(ParamsMappingTable, EntriesReadTheOlderFormAndDropASingleIncompletePair)
{
    struct Case
    {
        const char* name;
        std::function<bool(Serialization::IWriteDataStream&)> entry;
        std::vector<Pair> expected;
    };
    // The older form puts the two indexes directly into the entry, with neither a "pCount" nor a
    // "p0" object around them.
    const auto pair = [](int32_t plugin, int32_t param) {
        return [plugin, param](Serialization::IWriteDataStream& s) {
            return s.WriteInt("pluginPropIndex", plugin) && s.WriteInt("paramIndex", param);
        };
    };
    // The list form, written without "min" and "max", so the reader has to supply 0 and 1.
    const auto list = [](std::vector<std::pair<int32_t, int32_t>> pairs) {
        return [pairs](Serialization::IWriteDataStream& s) {
            bool ok = s.WriteInt("pCount", int32_t(pairs.size()));
            for (size_t i = 0; i < pairs.size(); ++i) {
                const auto [plugin, param] = pairs[i];
                // WriteObject stands before "&& ok" so that later pairs are still written after
                // one has failed.
                ok = s.WriteObject(("p" + std::to_string(i)).c_str(), CWriter([plugin, param](auto& p) {
                                       return p.WriteInt("pluginPropIndex", plugin) &&
                                              p.WriteInt("paramIndex", param);
                                   })) &&
                     ok;
            }
            return ok;
        };
    };
    // An index of -1 marks a missing half. {-1, 7} alone leaves the entry empty, but followed by
    // {1, 3} both pairs stay, so the positions in a longer list do not shift.
    const Case cases[] = {
        {"older form", pair(2, 5), {{2, 5, 0.0, 1.0}}},
        {"older form without parameter", pair(2, -1), {}},
        {"single pair without plug-in", list({{-1, 7}}), {}},
        {"two pairs, one incomplete", list({{-1, 7}, {1, 3}}), {{-1, 7}, {1, 3}}},
        {"ends that are no numbers",
         [](Serialization::IWriteDataStream& s) {
             return s.WriteInt("pCount", 1) &&
                    s.WriteObject("p0", CWriter([](auto& p) {
                                      // Neither value may reach the table: the NaN must come back
                                      // as 0 and the infinity as 1. A NaN that got through could
                                      // not equal the expected value.
                                      const double bad = std::numeric_limits<double>::quiet_NaN(),
                                                   inf = std::numeric_limits<double>::infinity();
                                      return p.WriteInt("pluginPropIndex", 1) &&
                                             p.WriteInt("paramIndex", 2) && p.WriteDouble("min", bad) &&
                                             p.WriteDouble("max", inf);
                                  }));
         },
         {{1, 2, 0.0, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serialization::CMemDataObject stream;
        ASSERT_TRUE(stream.WriteObject("map", CWriter([&](Serialization::IWriteDataStream& s) {
                                           return s.WriteInt("mCount", 1) &&
                                                  s.WriteObject("m0", CWriter(c.entry));
                                       })));
        CParamsMappingTable table;
        EXPECT_TRUE(table.DeSerializeFrom(stream));
        // The entry itself stays even when its single pair is dropped. Fatal, because the next
        // line accesses entry 0.
        ASSERT_EQ(table.GetCount(), 1);
        EXPECT_EQ(Pairs(table.GetEntry(0)), c.expected);
    }
}

TEST(ParamsMappingTable, IncrementalDataKeepsWhatItDoesNotName)
{
    // The ends differ from the defaults 0 and 1, so kept ends can be told from reset ones.
    CParamsMappingTable table = Table({{{1, 2, 0.2, 0.8}}});
    // A preset's pair without ends reads 0 and 1; incremental data keeps the ends.
    for (const bool incremental : {false, true}) {
        SCOPED_TRACE(incremental);
        Serialization::CXmlDataObject data("State", Serialization::CXmlDataObject::kAttributeMode,
                                           incremental);
        // Names one field of one pair and leaves out both counts, the plug-in index and the ends.
        ASSERT_TRUE(data.WriteObject("map", CWriter([](Serialization::IWriteDataStream& s) {
                                         return s.WriteObject("m0", CWriter([](auto& e) {
                                                                  return e.WriteObject(
                                                                      "p0", CWriter([](auto& p) {
                                                                          return p.WriteInt("paramIndex", 6);
                                                                      }));
                                                              }));
                                     })));
        // A fresh copy for each pass, so the first read cannot influence the second and the
        // original remains the reference.
        CParamsMappingTable copy = table;
        EXPECT_EQ(copy.DeSerializeFrom(data), incremental); // no "mCount" in a complete record
        ASSERT_EQ(copy.GetCount(), 1);
        if (incremental)
            EXPECT_EQ(Pairs(copy.GetEntry(0)), (std::vector<Pair>{{1, 6, 0.2, 0.8}}));
        else
            EXPECT_EQ(Pairs(copy.GetEntry(0)), Pairs(table.GetEntry(0)));
    }
}

TEST(ParamsMappingTable, DamagedCountsFailAndKeepTheTable)
{
    const CParamsMappingTable before = Table({{{1, 2}}});
    struct Case
    {
        const char* name;
        int32_t mCount, pCount;
    };
    // The first two cases carry a valid "pCount" of 0, so the failure must come from "mCount". The
    // third has a valid "mCount" and goes one past the pair limit.
    for (const Case& c : {Case{"too many entries", 0x7fffffff, 0}, Case{"negative entries", -1, 0},
                          Case{"too many pairs", 1, CParamsMappingTable::kMaxPairs + 1}}) {
        SCOPED_TRACE(c.name);
        Serialization::CMemDataObject stream;
        ASSERT_TRUE(stream.WriteObject(
            "map", CWriter([&](Serialization::IWriteDataStream& s) {
                return s.WriteInt("mCount", c.mCount) &&
                       s.WriteObject("m0", CWriter([&](auto& e) { return e.WriteInt("pCount", c.pCount); }));
            })));
        CParamsMappingTable table = before;
        EXPECT_FALSE(table.DeSerializeFrom(stream));
        // After the failure the table may be empty or still hold its entry, but an entry that
        // remains must be unchanged.
        EXPECT_LE(table.GetCount(), 1);
        if (table.GetCount() == 1) {
            EXPECT_TRUE(table.GetEntry(0) == before.GetEntry(0));
        }
    }
}

// A few bytes once claimed 4096 entries of 65536 pairs each, and the table was sized to the claim.
TEST(ParamsMappingTable, HugeCountsGrowOnlyByWhatTheStreamHolds)
{
    const auto entry = [](int32_t plugin) {
        return CWriter([plugin](Serialization::IWriteDataStream& e) {
            // The limit itself is an accepted count, so a failure below comes from the missing
            // pairs and not from the bound.
            return e.WriteInt("pCount", CParamsMappingTable::kMaxPairs) &&
                   e.WriteObject("p0", CWriter([plugin](auto& p) {
                                     return p.WriteInt("pluginPropIndex", plugin) &&
                                            p.WriteInt("paramIndex", 1);
                                 }));
        });
    };
    for (const bool incremental : {false, true}) {
        SCOPED_TRACE(incremental);
        Serialization::CXmlDataObject stream("State", Serialization::CXmlDataObject::kAttributeMode,
                                             incremental);
        ASSERT_TRUE(stream.WriteObject("map", CWriter([&](Serialization::IWriteDataStream& s) {
                                           return s.WriteInt("mCount", CParamsMappingTable::kMaxEntries) &&
                                                  s.WriteObject("m0", entry(7)) &&
                                                  s.WriteObject("m1", entry(8));
                                       })));
        // Pairs and entries are read over what is there; a complete record that misses items
        // fails and appends nothing after the first it misses (m0 misses p1), as core's lists do.
        CParamsMappingTable table = Table({{{1, 2}, {3, 4}}});
        // Incremental data may leave items out, so the read succeeds and goes on to m1, which is
        // appended. The complete record fails at the missing p1 of m0 and never reaches m1,
        // leaving one entry.
        EXPECT_EQ(table.DeSerializeFrom(stream), incremental);
        ASSERT_EQ(table.GetCount(), incremental ? 2 : 1);
        // The first pair is overwritten in both passes, {1, 2} becoming {7, 1}, while {3, 4} stays
        // because the stream has no p1. A failed read can therefore leave a partly updated table;
        // callers cannot count on the old content.
        EXPECT_EQ(Pairs(table.GetEntry(0)), (std::vector<Pair>{{7, 1}, {3, 4}}));
        if (incremental) {
            EXPECT_EQ(Pairs(table.GetEntry(1)), (std::vector<Pair>{{8, 1}}));
        }
    }
}

TEST(ParamsMappingTable, AddRemoveAndRemoveAllKeepTheOrder)
{
    // Plug-in 1 appears twice and parameter 4 appears under two plug-ins, so a removal that
    // matched just one half of the pair would take too much.
    const auto fill = [] {
        Entry entry;
        for (const auto& [plugin, param] : std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {1, 5}})
            entry.Add(plugin, param);
        return entry;
    };
    Entry entry = fill();
    entry.Add(1, 4); // already there
    EXPECT_EQ(Pairs(entry), (std::vector<Pair>{{1, 4}, {2, 4}, {1, 5}}));
    EXPECT_TRUE(entry.Remove(1, 4));
    EXPECT_EQ(Pairs(entry), (std::vector<Pair>{{2, 4}, {1, 5}}));
    // The result tells whether something was removed, so repeating the call gives false.
    EXPECT_FALSE(entry.Remove(1, 4));
    entry = fill();
    EXPECT_TRUE(entry.RemoveAll(1));
    EXPECT_EQ(Pairs(entry), (std::vector<Pair>{{2, 4}}));
    EXPECT_FALSE(entry.RemoveAll(1));
    // The new pair goes to the end and gets the default ends.
    entry.Add(1, 6);
    EXPECT_EQ(Pairs(entry).back(), (Pair{1, 6, 0.0, 1.0}));
    EXPECT_FALSE(entry.IsEmpty());
}

TEST(ParamsMappingTable, EqualityClonesAndTheFactory)
{
    const CParamsMappingTable a = Table({{{1, 2}}, {}}), b = Table({{{1, 2}}, {}});
    EXPECT_TRUE(a.IsEqual(b));
    // Clone hands over a raw pointer that the caller owns.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> clone(a.Clone());
    EXPECT_TRUE(clone->IsEqual(a));
    // A trailing empty entry counts: the same pair without it makes a different table.
    EXPECT_FALSE(a.IsEqual(Table({{{1, 2}}})));
    // A value of another type compares unequal.
    EXPECT_FALSE(a.IsEqual(DataModel::Objects::CEmptyDynamicPropertyValue()));
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> made(
        Runtime::CreateObject<DataModel::Objects::IDynamicPropertyValue>(CParamsMappingTable::kClassId));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Audio::PluginHost::AsMappingTable(made.get())->GetCount(), 0);
    EXPECT_EQ(Audio::PluginHost::AsMappingTable(nullptr), nullptr);
}

TEST(ParamsMappingTable, TheClipboardListCarriesOnePluginsParameters)
{
    const CParamsMappingTable table = Table({{{3, 10}, {1, 2}}, {{3, 4}}, {}});
    const CPluginParamsMapList list(table, 3);
    // Parameters of plug-in 3 are gathered across entries in table order, 10 from the first and 4
    // from the second, and are not sorted. Parameter 2 belongs to plug-in 1 and is left out.
    EXPECT_EQ(list.items, (std::vector<int32_t>{10, 4}));
    EXPECT_TRUE(CPluginParamsMapList(table, 7).items.empty());

    Serialization::CMemDataObject stream;
    ASSERT_TRUE(stream.WriteObject(CPluginParamsMapList::kItemName, list));
    CPluginParamsMapList read;
    ASSERT_TRUE(stream.ReadObject(CPluginParamsMapList::kItemName, read));
    EXPECT_EQ(read.items, list.items);

    // Without a count, or a count beyond the bound: nothing.
    for (const int32_t stored : {-1, CParamsMappingTable::kMaxPairs + 1}) {
        Serialization::CMemDataObject damaged;
        ASSERT_TRUE(damaged.WriteObject("list", CWriter([stored](Serialization::IWriteDataStream& s) {
                                            // A stored value of -1 means the count is not written
                                            // at all. "item0" is present in both cases, so the
                                            // reader has an item it must not take.
                                            return (stored < 0 || s.WriteInt("itemCount", stored)) &&
                                                   s.WriteInt("item0", 5);
                                        })));
        CPluginParamsMapList bad;
        // Starting with an item shows that a failed read clears the list.
        bad.items = {1};
        EXPECT_FALSE(damaged.ReadObject("list", bad));
        EXPECT_TRUE(bad.items.empty());
    }
}

TEST(ParamsMappingTable, PluginNamesReadWithinTheirData)
{
    // Even an empty name takes one byte, the terminator.
    EXPECT_EQ(Audio::PluginHost::MakePluginNameData(""), std::vector<char>{'\0'});
    const std::vector<char> data = Audio::PluginHost::MakePluginNameData("Verb");
    EXPECT_EQ(Audio::PluginHost::ReadPluginNameData(data.data(), data.size()), "Verb");
    const char unterminated[] = {'A', 'B', 'C'};
    // Without a terminator the given size ends the read: size 2 yields "AB", and the third byte is
    // not touched.
    EXPECT_EQ(Audio::PluginHost::ReadPluginNameData(unterminated, 2), "AB");
    // A null pointer gives an empty name even when the size is not zero.
    EXPECT_EQ(Audio::PluginHost::ReadPluginNameData(nullptr, 5), "");
}

} // namespace
