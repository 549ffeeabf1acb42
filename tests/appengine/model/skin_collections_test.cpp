/*
 * Drives skin collections and FOREACH collections against a fake item factory and checks their
 * work through a journal of text lines. Each item a collection asks for adds a create line, and
 * later a disconnect and a delete line, so the tests can compare the order of events as well as
 * the counts. The journal is held by reference in the factory and in its items, so it is declared
 * ahead of the collections and is destroyed after them. The FOREACH tests change the count of a
 * source and check that the dependent collection follows it.
 */
#include "appengine/model/skin_collections.h"
#include "core/event_provider.h"
#include "tests/support/model_lookups.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Orlo::AppEngine;

namespace {

struct SJournal
{
    std::vector<std::string> lines;
};

// Stands in for a real item and only reports its end. Disconnecting and deleting are journalled
// separately, which lets a test see whether a whole group is disconnected before its first member
// is deleted.
class CFakeItem final : public Orlo::DataModel::ICollectionItem
{
public:
    CFakeItem(SJournal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    ~CFakeItem() override { m_journal.lines.push_back("delete " + m_name); }
    bool WithObject(const char*, const std::function<void(Orlo::Runtime::IDynamicObject&)>&) override
    {
        return false;
    }
    void Disconnect() override { m_journal.lines.push_back("disconnect " + m_name); }

private:
    SJournal& m_journal;
    std::string m_name;
};

class CFakeFactory final : public ISkinCollectionItemFactory
{
public:
    explicit CFakeFactory(SJournal& journal) : m_journal(journal) {}
    int GetCount() const override { return int(m_slots.size()); }
    void BeginUpdate() override {}
    // Adds empty slots only; the items come from later CreateItem calls, which expect to find
    // their slot empty.
    void Grow(int delta) override
    {
        for (int i = 0; i < delta; ++i)
            m_slots.emplace_back();
    }
    bool CreateItem(int index, const char* name, const Orlo::Containers::IConstNamedAttributes& parameters) override
    {
        // Catches a collection that builds into an occupied slot, which would silently delete the
        // item held there.
        EXPECT_FALSE(m_slots.at(index)) << "slot " << index << " overwritten";
        std::string line = std::string("create ") + name;
        // Only these two parameters reach the journal, and only when present, so a plain item's
        // line ends after item_index while a FOREACH item also shows which voices item it was
        // paired with.
        for (const char* key : {"item_index", "voices_item_id"})
            if (const char* value = parameters.GetValue(key))
                line += std::string(" ") + key + "=" + value;
        m_journal.lines.push_back(line);
        m_slots.at(index) = std::make_unique<CFakeItem>(m_journal, name);
        return true;
    }
    // A prototype is journalled like an ordinary item and takes a slot of its own; only its name
    // tells the two apart.
    bool CreatePrototype(int index, const char* name, const Orlo::Containers::IConstNamedAttributes& p) override
    {
        return CreateItem(index, name, p);
    }
    // Hands ownership to the caller and leaves the slot in place but empty, so a Shrink that
    // follows removes the slot without deleting the item. An index past the end gives null.
    Orlo::DataModel::ICollectionItem* DetachItem(int index) override
    {
        return index < GetCount() ? m_slots[index].release() : nullptr;
    }
    Orlo::DataModel::ICollectionItem* GetItem(int index) override { return m_slots.at(index).get(); }
    // The delta is negative here: -2 drops the last two slots. An item still held by a dropped
    // slot is deleted with it.
    void Shrink(int delta) override
    {
        for (int i = 0; i < -delta; ++i)
            m_slots.pop_back();
    }
    void EndUpdate(bool) override {}
    ISkinModel* GetModel() override { return nullptr; }

private:
    SJournal& m_journal;
    std::vector<std::unique_ptr<CFakeItem>> m_slots;
};

} // namespace

TEST(SkinCollections, CountGrowsShrinksAndClamps)
{
    SJournal journal;
    CSkinCollection collection("C");
    collection.SetItemFactory(new CFakeFactory(journal));
    collection.SetCount(3);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"create C[0] item_index=0", "create C[1] item_index=1",
                                                        "create C[2] item_index=2"}));
    journal.lines.clear();
    collection.SetCount(5);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"create C[3] item_index=3", "create C[4] item_index=4"}));
    journal.lines.clear();
    collection.SetCount(3);
    // Both items are disconnected before either is deleted. Shrink drops slots from the back and
    // would delete C[4] first, so this ascending order also shows that the items were detached
    // before their slots went.
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"disconnect C[3]", "disconnect C[4]", "delete C[3]",
                                                        "delete C[4]"}));
    // The fake's GetItem throws on an index outside its slots, so these nulls come from the
    // collection's own range check.
    EXPECT_EQ(collection.GetItem(-1), nullptr);
    EXPECT_EQ(collection.GetItem(3), nullptr);

    struct Case
    {
        // A bound of -1 sets no limit. When the bounds contradict each other the maximum wins:
        // with 5 and 3, asking for 4 gives 3.
        int minimum, maximum, asked, count;
    };
    // A negative count without a minimum still makes no negative slot.
    for (const Case& c :
         {Case{2, 4, 1, 2}, Case{2, 4, 9, 4}, Case{5, 3, 4, 3}, Case{-1, -1, 7, 7}, Case{-1, -1, -3, 0}}) {
        // The cases run in turn on one collection, so each starts from the count the previous one
        // left.
        collection.SetCountRange(c.minimum, c.maximum);
        collection.SetCount(c.asked);
        EXPECT_EQ(collection.GetCount(), c.count) << c.minimum << ".." << c.maximum << " asked " << c.asked;
    }
}

TEST(SkinCollections, PrototypeUsesItsOwnSlotOnce)
{
    SJournal journal;
    CSkinCollection collection("X");
    collection.SetItemFactory(new CFakeFactory(journal));
    collection.SetCount(1); // an item already in slot 0
    journal.lines.clear();
    EXPECT_TRUE(collection.Precompile());
    EXPECT_TRUE(collection.Precompile());
    // One line after two calls: the second Precompile finds the prototype and builds nothing. Its
    // name has empty brackets and its item_index is 0, yet it sits outside slot 0, since the
    // occupied-slot check in CreateItem would have failed otherwise.
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"create X[] item_index=0"}));
    collection.DisconnectPrototype();
    collection.RemovePrototype();
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"create X[] item_index=0", "disconnect X[]", "delete X[]"}));
    ASSERT_NE(collection.GetItem(0), nullptr); // the real item survived
    EXPECT_EQ(collection.GetItem(1), nullptr);
}

namespace {

// Two source collections of the counts given and a FOREACH with no source yet, all journalled.
struct SForEachSources
{
    SForEachSources(int voiceCount, int bandCount)
    {
        voices.SetItemFactory(new CFakeFactory(journal));
        bands.SetItemFactory(new CFakeFactory(journal));
        voices.SetCount(voiceCount);
        bands.SetCount(bandCount);
        each.SetItemFactory(new CFakeFactory(journal));
    }
    SJournal journal;
    CSkinCollection voices{"voices"}, bands{"bands"};
    CForEachSkinCollection each{"each"};
};

} // namespace

TEST(SkinCollections, ForEachFollowsItsSmallestSource)
{
    SForEachSources sources(4, 3);
    auto& [journal, voices, bands, each] = sources;
    each.AddSourceCollection("voices", &voices);
    each.AddSourceCollection("bands", &bands);
    // The smaller of 4 and 3: an item is made only where both sources have one to pair.
    EXPECT_EQ(each.GetCount(), 3);
    journal.lines.clear();
    voices.SetCount(1);
    EXPECT_EQ(each.GetCount(), 1);
    // The FOREACH items lose their source first, before the source's own items go.
    ASSERT_GE(journal.lines.size(), 2u);
    // The count falls from 3 to 1, so each[1] is the first to lose its source item, and its
    // disconnect precedes every line about voices.
    EXPECT_EQ(journal.lines[0], "disconnect each[1]");
    journal.lines.clear();
    voices.SetCount(3);
    ASSERT_FALSE(journal.lines.empty());
    // Growing runs the other way round: voices[2] must exist before each[2] can be given its name,
    // so the FOREACH item is created last.
    EXPECT_EQ(journal.lines.back(), "create each[2] item_index=2 voices_item_id=voices[2]");
    each.Disconnect();
}

// A source named at several places is listened to once, however its places are replaced: a list
// repeating one id n times cost n x n at every count change.
TEST(SkinCollections, ForEachListensOnceToASourceNamedMoreThanOnce)
{
    SForEachSources sources(2, 3);
    auto& [journal, voices, bands, each] = sources;
    // Counts the listeners on a source's count event. The cast to a reference throws if the event
    // is of another class, so a wrong type cannot pass as a count of zero.
    const auto listeners = [](CSkinCollection& source) {
        return dynamic_cast<Orlo::Core::CEventProvider&>(*source.GetCountChangedEvent()).GetListenerCount();
    };
    const int first = each.AddSourceCollection("voices", &voices);
    for (int i = 0; i < 99; ++i)
        each.AddSourceCollection("voices", &voices);
    EXPECT_EQ(listeners(voices), 1u);
    EXPECT_EQ(each.GetCount(), 2);

    // One place moves to another source: both are followed, each once.
    each.ReplaceSourceCollection(first, &bands);
    EXPECT_EQ(listeners(voices), 1u);
    EXPECT_EQ(listeners(bands), 1u);
    voices.SetCount(1);
    EXPECT_EQ(each.GetCount(), 1);
    // With voices at 3 and bands at 3 the count is 3; lowering bands to 2 then brings it to 2,
    // which shows that the replacement source is followed too.
    voices.SetCount(3);
    EXPECT_EQ(each.GetCount(), 3);
    bands.SetCount(2);
    EXPECT_EQ(each.GetCount(), 2);
    // A null source empties the place. It was the only one naming bands, so that listener goes,
    // while voices keeps its own.
    each.ReplaceSourceCollection(first, nullptr);
    EXPECT_EQ(listeners(bands), 0u);
    EXPECT_EQ(listeners(voices), 1u);
    each.Disconnect();
    EXPECT_EQ(listeners(voices), 0u);
}
