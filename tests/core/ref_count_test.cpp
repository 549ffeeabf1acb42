/*
 * Checks reference-counted items, in a plain and a thread-safe kind, and the smart pointer that
 * shares them. A new item starts at a count of one, which belongs to its creator, and the release
 * that brings it to zero deletes the held object. MakeRefCountItem takes over that first
 * reference, while building a pointer from an existing item adds one. Objects held by pointer or
 * reference count their deaths in the test's own variables.
 */
#include "core/ref_count.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace {

using Orlo::Core::IRefCountItem;
using Orlo::Core::MakeRefCountItem;
using Orlo::Core::MTRefCountItem;
using Orlo::Core::RefCountItem;
using Orlo::Core::RefCountItemPtr;

class CTracked
{
public:
    explicit CTracked(int& deaths) : m_deaths(deaths) {}
    ~CTracked() { ++m_deaths; }

private:
    // A plain int is enough even in the test with two threads, since the last release comes after
    // both have been joined.
    int& m_deaths;
};

template <class Item> class RefCountItemLifecycle : public testing::Test
{
};

using ItemKinds = testing::Types<RefCountItem<CTracked*>, MTRefCountItem<CTracked*>>;
// Runs the lifecycle test once for each kind, with TypeParam as the item type, so both must count
// alike.
TYPED_TEST_SUITE(RefCountItemLifecycle, ItemKinds);

TYPED_TEST(RefCountItemLifecycle, StartsAtOneAndDeletesItsObjectAtTheLastRelease)
{
    int deaths = 0;
    auto* object = new CTracked(deaths);
    IRefCountItem<CTracked*>* item = new TypeParam(object);
    EXPECT_EQ(item->GetRefCount(), 1);
    EXPECT_EQ(item->Get(), object);
    {
        RefCountItemPtr<CTracked*> second(item); // a second reference, given back at the scope's end
        EXPECT_EQ(item->GetRefCount(), 2);
    }
    EXPECT_EQ(item->GetRefCount(), 1);
    EXPECT_EQ(deaths, 0);
    // The creator's reference is the last one, so item must not be used after this.
    item->Release();
    EXPECT_EQ(deaths, 1);
}

TEST(MTRefCountItem, CountsAndReleasesExactlyFromTwoThreads)
{
    constexpr int kPerThread = 1000;
    int deaths = 0;
    auto* item = new MTRefCountItem<CTracked*>(new CTracked(deaths));

    auto inTwoThreads = [](auto body) {
        // A latch cannot be reused, so each call makes its own. The join below keeps it and body
        // alive until the other thread is done.
        std::latch start(2);
        auto run = [&] {
            start.arrive_and_wait(); // both threads hammer the count at the same time
            body();
        };
        std::thread other(run);
        run();
        other.join();
    };

    inTwoThreads([&] {
        for (int i = 0; i < kPerThread; ++i)
            item->AddRef();
    });
    // Two threads add 1000 each to the creator's one, giving 2001; a lost update would leave less.
    EXPECT_EQ(item->GetRefCount(), 2 * kPerThread + 1);

    // Gives back just the 2000 added references, so the count stops at 1 and neither thread
    // deletes the object.
    inTwoThreads([&] {
        for (int i = 0; i < kPerThread; ++i)
            item->Release();
    });
    EXPECT_EQ(item->GetRefCount(), 1);
    EXPECT_EQ(deaths, 0);
    item->Release();
    EXPECT_EQ(deaths, 1);
}

TEST(RefCountItem, ReferenceItemGivesTheObjectItself)
{
    int deaths = 0;
    auto* object = new CTracked(deaths);
    auto item = MakeRefCountItem<MTRefCountItem<CTracked&>>(object);
    // The same address shows that the item holds the object itself and not a copy.
    EXPECT_EQ(&item->Get(), object);
    item.Reset();
    EXPECT_EQ(deaths, 1);
}

TEST(RefCountItem, TextItemKeepsItsOwnCopy)
{
    char text[] = "gain";
    auto item = MakeRefCountItem<MTRefCountItem<const char*>>(text);
    text[0] = 'r';
    EXPECT_STREQ(item->Get(), "gain");

    // Null and empty text both have to read as "", so callers need no null check.
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        RefCountItem<const char*> emptyItem(empty);
        ASSERT_NE(emptyItem.Get(), nullptr);
        EXPECT_STREQ(emptyItem.Get(), "");
    }
}

TEST(RefCountItemPtr, SharesItsItemAndReleasesItOnce)
{
    int deaths = 0;
    auto first = MakeRefCountItem<MTRefCountItem<CTracked*>>(new CTracked(deaths));
    EXPECT_EQ(first->GetRefCount(), 1); // took over the creator's reference
    {
        RefCountItemPtr<CTracked*> copy(first);
        // Dereferencing gives the item, and a pointer made from it adds a reference: first, copy
        // and this one make 3.
        RefCountItemPtr<CTracked*> fromReference = *first;
        EXPECT_EQ(first->GetRefCount(), 3);
        EXPECT_EQ(copy, first);
    }
    EXPECT_EQ(first->GetRefCount(), 1);

    RefCountItemPtr<CTracked*> moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(moved->GetRefCount(), 1);
    moved = RefCountItemPtr<CTracked*>(); // releasing the last pointer deletes the object
    EXPECT_EQ(deaths, 1);
}

TEST(RefCountItemPtr, AssignmentToItselfKeepsTheItemAlive)
{
    int deaths = 0;
    auto ptr = MakeRefCountItem<RefCountItem<CTracked*>>(new CTracked(deaths));
    auto& alias = ptr;
    ptr = alias;
    // The count is 1, so releasing the old item before adding a reference to the new one would
    // delete it here.
    ptr = ptr.GetItem();
    EXPECT_EQ(ptr->GetRefCount(), 1);
    EXPECT_EQ(deaths, 0);
}

TEST(RefCountItemPtr, AssignmentReleasesTheReplacedItem)
{
    int deaths[2] = {0, 0};
    auto ptr = MakeRefCountItem<RefCountItem<CTracked*>>(new CTracked(deaths[0]));
    auto other = MakeRefCountItem<RefCountItem<CTracked*>>(new CTracked(deaths[1]));
    // Object 0 loses its only reference and dies, while the item of object 1 goes from 1 to 2.
    ptr = other;
    EXPECT_EQ(deaths[0], 1);
    EXPECT_EQ(other->GetRefCount(), 2);
    ptr = nullptr; // a null item is skipped, the old one released
    EXPECT_EQ(other->GetRefCount(), 1);
    EXPECT_EQ(deaths[1], 0);
}

TEST(RefCountItemPtr, DetachHandsItsReferenceToTheCaller)
{
    int deaths = 0;
    auto ptr = MakeRefCountItem<MTRefCountItem<CTracked*>>(new CTracked(deaths));
    // Detach leaves the count at 1, so without the Release below the object would leak.
    IRefCountItem<CTracked*>* item = ptr.Detach();
    EXPECT_FALSE(ptr);
    EXPECT_EQ(item->GetRefCount(), 1);
    item->Release();
    EXPECT_EQ(deaths, 1);
}

} // namespace
