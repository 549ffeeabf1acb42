/*
 * Checks that several name iterators can be walked as one, and that an aggregate of factories
 * behaves like a single factory. The iterator tests collect names through Walk and compare the
 * order. The aggregate test asks for objects by name and interface id, gives them back, and
 * repeats this on a clone. Creation and destruction must pair up, because the test ends by
 * comparing the factories' outstanding counts with zero.
 */
#include "datamodel/named_objects_aggregate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_object_doubles.h"

namespace {

using ModelObjectDoubles::CNamesIterator;
using ModelObjectDoubles::CTestMetadata;
using Orlo::Containers::IConstValueIterator;
using Orlo::Containers::TConstValueIteratorMux;
using Orlo::Containers::TConstValueIteratorStdMux;
using Orlo::DataModel::Objects::CNamedObjectsFactoryAggregate;

std::vector<std::string> Walk(IConstValueIterator<const char*>& names)
{
    // First() restarts the walk, so it does not matter where an earlier one stopped. Copying into
    // std::string keeps the names after the iterator moves on.
    std::vector<std::string> walked;
    for (names.First(); !names.IsDone(); names.Next())
        walked.push_back(names.GetValue());
    return walked;
}

using Names = std::vector<std::string>;

TEST(ConstValueIteratorMux, WalksTheFirstThenTheSecond)
{
    TConstValueIteratorMux<const char*> both(new CNamesIterator({"a", "b"}), new CNamesIterator({"c"}));
    EXPECT_EQ(Walk(both), (Names{"a", "b", "c"}));
    TConstValueIteratorMux<const char*> emptyFirst(new CNamesIterator({}), new CNamesIterator({"c"}));
    EXPECT_EQ(Walk(emptyFirst), Names{"c"});
    // Reset leaves the walk at its end, not at its start; a new walk needs First().
    emptyFirst.Reset();
    EXPECT_TRUE(emptyFirst.IsDone());
}

TEST(ConstValueIteratorStdMux, SkipsNullAndEmptyIterators)
{
    TConstValueIteratorStdMux<const char*> names;
    EXPECT_TRUE(names.IsDone());
    names.First();
    EXPECT_TRUE(names.IsDone());
    names.Add(nullptr);
    names.Add(new CNamesIterator({}));
    names.Add(new CNamesIterator({"a"}));
    names.Add(nullptr);
    names.Add(new CNamesIterator({"b", "c"}));
    EXPECT_TRUE(names.IsDone()); // adding leaves the walk at its end
    EXPECT_EQ(Walk(names), (Names{"a", "b", "c"}));
    names.Reset();
    EXPECT_TRUE(names.IsDone());
}

TEST(NamedObjectsFactoryAggregate, TheFirstFactoryThatAnswersWins)
{
    CTestMetadata first;
    first.AddParam("locked", 1);
    CTestMetadata second;
    second.AddParam("locked", 0);
    second.AddParam("max_slope", 5);
    CNamedObjectsFactoryAggregate aggregate;
    aggregate.Add(first.Clone());
    aggregate.Add(second.Clone());
    const char* id = Orlo::Runtime::TInterfaceTraits<ModelObjectDoubles::IConstCaptureParam>::kInterfaceId;

    // CreateObject returns void*, so the id must be that of the interface named in the cast.
    auto* locked =
        static_cast<ModelObjectDoubles::IConstCaptureParam*>(aggregate.CreateObject("locked", id, nullptr));
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->GetValue(), 1);
    EXPECT_TRUE(aggregate.DestroyObject(locked, id));
    EXPECT_EQ(aggregate.CreateObject(nullptr, id, nullptr), nullptr);
    EXPECT_EQ(aggregate.CreateObject("locked", nullptr, nullptr), nullptr);
    EXPECT_FALSE(aggregate.DestroyObject(nullptr, nullptr));

    std::unique_ptr<IConstValueIterator<const char*>> names(aggregate.CreateNamesIterator());
    // Names are not merged: "locked" is listed once per factory, although creation takes the first
    // factory's object, with value 1.
    EXPECT_EQ(Walk(*names), (Names{"locked", "locked", "max_slope"}));
    std::unique_ptr<Orlo::Runtime::IClonableNamedObjectsFactory> copy(aggregate.Clone());
    void* slope = copy->CreateObject("max_slope", id, nullptr);
    EXPECT_NE(slope, nullptr);
    EXPECT_TRUE(copy->DestroyObject(slope, id));
    EXPECT_EQ(first.Outstanding() + second.Outstanding(), 0);
}

} // namespace
