/*
 * Checks an object that finds its children by interface id and may own them. A child comes in as a
 * plain pointer with an ownership flag, or inside a TOwnership under any id the caller picks.
 * CWatchedProvider counts destructions, which shows who deleted a child and when.
 */
#include "core/dynamic_object.h"

#include <gtest/gtest.h>

#include "core/event_provider.h"

namespace {

using Orlo::Core::CEventProvider;
using Orlo::Core::IEventProvider;
using Orlo::Core::TOwnership;
using Orlo::Runtime::CDynamicObject;
using Orlo::Runtime::TInterfaceTraits;

constexpr const char* kEventId = "{BC06277B-720E-490E-A863-C52138618F0B}";

// An event provider that reports its destruction.
class CWatchedProvider final : public CEventProvider
{
public:
    explicit CWatchedProvider(int& destroyed) : m_destroyed(destroyed) {}
    ~CWatchedProvider() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

TEST(DynamicObject, AnswersItsChildrenByExactInterfaceId)
{
    CDynamicObject object;
    CEventProvider provider;
    // The 0 keeps ownership with the test, which is essential for a provider on the stack.
    EXPECT_TRUE(object.AddInterface<IEventProvider>(&provider, 0));
    EXPECT_STREQ(TInterfaceTraits<IEventProvider>::kInterfaceId, kEventId);

    EXPECT_EQ(object.GetInterface(kEventId), static_cast<IEventProvider*>(&provider));
    EXPECT_EQ(Orlo::Runtime::GetInterface<IEventProvider>(object), &provider);
    const CDynamicObject& constObject = object;
    EXPECT_EQ(constObject.GetInterface(kEventId), static_cast<const IEventProvider*>(&provider));

    // Ids are compared case-sensitively, so the same id in lower case finds nothing.
    EXPECT_EQ(object.GetInterface("{bc06277b-720e-490e-a863-c52138618f0b}"), nullptr);
    EXPECT_EQ(object.GetInterface(nullptr), nullptr);
    EXPECT_EQ(object.GetInterface("{unknown}"), nullptr);
}

TEST(DynamicObject, RefusedChildrenAreDestroyedAndTheFirstStays)
{
    int destroyed = 0;
    CDynamicObject object(10);
    auto* first = new CWatchedProvider(destroyed);
    EXPECT_TRUE(object.AddInterface<IEventProvider>(first, 1));
    // The id is taken, so the newcomer is refused and deleted at once. After false the caller must
    // not use the pointer again.
    EXPECT_FALSE(object.AddInterface<IEventProvider>(new CWatchedProvider(destroyed), 1));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(object.GetInterface(kEventId), static_cast<IEventProvider*>(first));

    // An empty or null id is refused in the same way, and the provider inside the TOwnership is
    // deleted with it.
    EXPECT_FALSE(object.AddChild(new TOwnership<IEventProvider>(new CWatchedProvider(destroyed), 1), ""));
    EXPECT_FALSE(
        object.AddChild(new TOwnership<IEventProvider>(new CWatchedProvider(destroyed), 1), nullptr));
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(object.GetCount(), 1);
}

TEST(DynamicObject, DeletesOwnedChildrenOnlyWhenDestroyed)
{
    int destroyed = 0;
    // Declared after the counter, because its destructor still increments it when the test ends.
    CWatchedProvider borrowed(destroyed);
    {
        CDynamicObject object;
        object.AddChild(new TOwnership<IEventProvider>(new CWatchedProvider(destroyed), 1), "{owned}");
        object.AddChild(new TOwnership<IEventProvider>(&borrowed, 0), "{borrowed}");
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

} // namespace
