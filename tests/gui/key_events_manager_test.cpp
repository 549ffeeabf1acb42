/*
 * Exercises the key events manager, which hands out one event provider per filter and passes a key
 * to the listeners of the providers whose filter accepts it. Small fakes supply the keys, the
 * filters and the listeners, and the tests read the outcome from strings or counters the listeners
 * change. They cover provider identity, removal of entries without listeners, and changes made
 * while a notification is running.
 */
#include "gui/key_events_manager.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Orlo;
using namespace Orlo::GUI;

namespace {

// A key reduced to its character. The native event is null, so filters and listeners used with it
// must not dereference that.
class CKey final : public IKeyEvent
{
public:
    explicit CKey(char c) : m_c(c) {}
    INativeEvent* GetNativeEvent() const override { return nullptr; }
    Keys::EVirtualKey GetKeyCode() const override { return Keys::kCharacter; }
    char GetCharacter() const override { return m_c; }
    const char* GetText() const override { return ""; }
    bool IsModifierDown(int) const override { return false; }
    unsigned GetRepeatCount() const override { return 1; }

private:
    char m_c;
};

class COnly final : public IKeyEventFilter
{
public:
    explicit COnly(char c) : m_c(c) {}
    bool AcceptsKeyEvent(const IKeyEvent& e) const override
    {
        return e.GetCharacter() == m_c;
    }

private:
    char m_c;
};

class CListener final : public Core::TIArgCommand<const IKeyEvent&>
{
public:
    explicit CListener(std::function<void(char)> f) : m_f(std::move(f)) {}
    void Execute(const IKeyEvent& e) override { m_f(e.GetCharacter()); }

private:
    std::function<void(char)> m_f;
};

} // namespace

TEST(KeyEventsManagerTest, OneProviderPerFilterNotifiedForTheKeysItAccepts)
{
    CKeyEventsManager manager;
    CKey a('a'), b('b');
    EXPECT_FALSE(manager.AcceptsKeyEvent(a));
    manager.Notify(a); // nothing to notify

    COnly onlyA('a'), alsoA('a');
    auto* providerA = manager.GetKeyEvent(&onlyA);
    EXPECT_EQ(manager.GetKeyEvent(&onlyA), providerA);
    // Providers belong to the filter object, not to what it accepts: two filters for the same
    // character still get separate ones.
    EXPECT_NE(manager.GetKeyEvent(&alsoA), providerA);
    std::string heard;
    CListener l1([&](char c) { heard += std::string("1") + c; });
    CListener l2([&](char c) { heard += std::string("2") + c; });
    CListener all([&](char c) { heard += std::string("*") + c; });
    providerA->Connect(&l1);
    manager.GetKeyEvent(&alsoA)->Connect(&l2);

    EXPECT_TRUE(manager.AcceptsKeyEvent(a));
    EXPECT_FALSE(manager.AcceptsKeyEvent(b));
    manager.Notify(a);
    manager.Notify(b);
    // The listeners may run as "1a2a" or "2a1a"; sorting turns both into "12aa". A call for b
    // would add a further character and fail the comparison.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, "12aa"); // both filters that accept a, in no fixed order

    heard.clear();
    // A null filter stands for every key, so b is now accepted while the two filters for a stay
    // silent.
    manager.GetKeyEvent(nullptr)->Connect(&all);
    EXPECT_TRUE(manager.AcceptsKeyEvent(b));
    manager.Notify(b);
    EXPECT_EQ(heard, "*b");
}

TEST(KeyEventsManagerTest, ProvidersWithoutListenersAreDroppedAtTheNextWalk)
{
    CKeyEventsManager manager;
    COnly onlyA('a');
    CKey a('a');
    int runs = 0;
    CListener listener([&](char) { ++runs; });
    auto* first = manager.GetKeyEvent(&onlyA);
    first->Connect(&listener);
    first->Disconnect(&listener);
    EXPECT_FALSE(manager.AcceptsKeyEvent(a)); // the walk drops the entry
    // The provider is requested again because the walk may have removed the first one; the old
    // pointer is not used after that point.
    auto* second = manager.GetKeyEvent(&onlyA);
    second->Connect(&listener);
    manager.Notify(a);
    EXPECT_EQ(runs, 1);
}

TEST(KeyEventsManagerTest, ListenersMayChangeTheManagerDuringTheWalk)
{
    CKeyEventsManager manager;
    // Holding the filters by pointer keeps their addresses stable when the vector grows, which
    // matters because the manager is given those addresses.
    std::vector<std::unique_ptr<COnly>> filters;
    CKey a('a');
    int runs = 0, nested = 0;
    CListener counter([&](char) { ++nested; });
    // Declared before the lambda is made, so that the lambda can capture it by reference and
    // disconnect its own listener.
    std::unique_ptr<CListener> self;
    self = std::make_unique<CListener>([&](char) {
        ++runs;
        // New entries (enough to rehash), a self-disconnect and a nested key event.
        for (int i = 0; i < 64; ++i) {
            filters.push_back(std::make_unique<COnly>('a'));
            manager.GetKeyEvent(filters.back().get())->Connect(&counter);
        }
        // This must come before the nested Notify, which would otherwise call this listener again
        // and recurse without end.
        manager.GetKeyEvent(nullptr)->Disconnect(self.get());
        manager.Notify(a);
    });
    manager.GetKeyEvent(nullptr)->Connect(self.get());
    manager.Notify(a);
    EXPECT_EQ(runs, 1);
    // The nested Notify reaches each of the 64 new listeners once. A higher count would mean the
    // outer walk had visited entries added while it was running.
    EXPECT_EQ(nested, 64);
    EXPECT_TRUE(manager.AcceptsKeyEvent(a));
}
