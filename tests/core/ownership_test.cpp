/*
 * Checks a holder that keeps one object pointer with a flag saying whether it must delete it.
 * Objects count their own deletions into an int of the test, so each expectation is a number of
 * deaths. A table drives sequences of Set calls, and the other tests cover moving, detaching and
 * deleting the holder through a base. Whatever a holder only borrowed or gave up is deleted by the
 * test itself.
 */
#include "core/ownership.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

namespace {

using Orlo::Core::IDestroy;
using Orlo::Core::TOwnership;

// Counts its deletions, so a test sees a missing or doubled delete.
class CTracked : public IDestroy
{
public:
    // The counter must outlive the object, whose destructor still writes to it.
    explicit CTracked(int& deaths) : m_deaths(deaths) {}
    ~CTracked() override { ++m_deaths; }

private:
    int& m_deaths;
};

struct SetStep
{
    int object; // index into the case's objects, -1 for null
    // Only 1 means owned; a case below passes 2 and the object is borrowed.
    int ownership;
};

struct OwnershipCase
{
    const char* name;
    std::vector<SetStep> steps;
    std::array<int, 2> deathsAfterSteps;
    std::array<int, 2> deathsAfterHolder;
};

// In "owned is deleted when replaced", setting object 1 deletes object 0, giving {1, 0}; the
// holder's end then deletes object 1, giving {1, 1}.
const OwnershipCase kOwnershipCases[] = {
    {"owned dies with the holder", {{0, 1}}, {0, 0}, {1, 0}},
    {"borrowed outlives the holder", {{0, 0}}, {0, 0}, {0, 0}},
    {"any flag but 1 borrows", {{0, 2}}, {0, 0}, {0, 0}},
    {"owned is deleted when replaced", {{0, 1}, {1, 1}}, {1, 0}, {1, 1}},
    {"borrowed survives replacement", {{0, 0}, {1, 1}}, {0, 0}, {0, 1}},
    {"same object handed back borrowed stays alive", {{0, 1}, {0, 0}}, {0, 0}, {0, 0}},
    {"same object set twice owned is deleted once", {{0, 1}, {0, 1}}, {0, 0}, {1, 0}},
    {"owned then null deletes once", {{1, 1}, {-1, 1}}, {0, 1}, {0, 1}},
    {"borrowed then owned: only the owned one dies", {{0, 0}, {1, 1}, {-1, 0}}, {0, 1}, {0, 1}},
};

TEST(Ownership, DeletesOwnedObjectsOnlyOnReplacementOrDestruction)
{
    for (const auto& c : kOwnershipCases) {
        SCOPED_TRACE(c.name);
        std::array<int, 2> deaths{0, 0};
        std::array<CTracked*, 2> objects{new CTracked(deaths[0]), new CTracked(deaths[1])};
        {
            TOwnership<CTracked> holder;
            for (const auto& step : c.steps)
                holder.Set(step.object < 0 ? nullptr : objects[step.object], step.ownership);
            EXPECT_EQ(deaths, c.deathsAfterSteps);
        }
        EXPECT_EQ(deaths, c.deathsAfterHolder);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            // A count of 0 means the object is still alive and now belongs to the test.
            if (deaths[i] == 0)
                delete objects[i];
        }
    }
}

TEST(Ownership, SameObjectHandedBackBorrowedIsNoLongerOwned)
{
    int deaths = 0;
    auto* object = new CTracked(deaths);
    {
        TOwnership<CTracked> holder(object, 1);
        // Setting the same pointer again changes only the flag: nothing is deleted, and the test
        // must delete the object.
        holder.Set(object, 0);
        EXPECT_FALSE(holder.IsOwned());
        EXPECT_EQ(holder.Get(), object);
    }
    EXPECT_EQ(deaths, 0);
    delete object;
}

TEST(Ownership, MovingTransfersTheObjectAndItsFlag)
{
    int deaths = 0;
    {
        TOwnership<CTracked> first(new CTracked(deaths), 1);
        TOwnership<CTracked> second(std::move(first));
        EXPECT_EQ(first.Get(), nullptr);
        EXPECT_TRUE(second.IsOwned());
        TOwnership<CTracked> third;
        // If a moved-from holder kept its pointer, the object would die more than once at the
        // scope's end.
        third = std::move(second);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(Ownership, DetachGivesTheObjectUpWithoutDeletingIt)
{
    int deaths = 0;
    auto* object = new CTracked(deaths);
    TOwnership<CTracked> holder(object, 1);
    EXPECT_EQ(holder.GetVoid(), static_cast<void*>(object));
    EXPECT_EQ(holder.Detach(), object);
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_TRUE(holder.IsOwned()); // an empty holder is left as the destructor leaves it
    // The flag still says owned, so Reset must cope with a null pointer.
    holder.Reset();
    EXPECT_EQ(deaths, 0);
    delete object;
    EXPECT_EQ(deaths, 1);
}

TEST(Ownership, HolderIsDeletableThroughItsInterfaces)
{
    int deaths = 0;
    Orlo::Core::IVoid* asVoid = new TOwnership<CTracked>(new CTracked(deaths), 1);
    // Works only with a virtual destructor in IVoid, which lets the holder's own destructor delete
    // the object.
    delete asVoid;
    EXPECT_EQ(deaths, 1);
}

} // namespace
