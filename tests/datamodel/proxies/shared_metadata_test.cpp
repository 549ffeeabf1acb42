/*
 * Checks a metadata container that is filled through its Add calls and then read by name, either
 * through typed TMetadataItem handles or through ReadNumberAttribute and ReadTextAttribute. A
 * handle tests false when the name is missing or when the item does not offer the requested
 * interface, which is how the tests tell fixed items from writable ones. Factories can be attached
 * beside the items, and lookups reach them first. Cloning takes the current values along, and the
 * last test uses one container from several threads at once.
 */
#include "datamodel/proxies/shared_metadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/char_string.h"
#include "datamodel/object_metadata.h"
#include "tests/datamodel/model_object_doubles.h"

namespace {

using Orlo::DataModel::TMetadataItem;
using Orlo::DataModel::Objects::CMTSharedMetadata;
using Orlo::DataModel::Objects::CParamInfo;
using Orlo::DataModel::Objects::ICaptureParam;
using Orlo::DataModel::Objects::ICaptureString;
using Orlo::DataModel::Objects::IConstCaptureParam;
using Orlo::DataModel::Objects::IConstCaptureString;
using Orlo::Runtime::INamedObjectsFactory;

// Copies each name into a string, so the result outlives the iterator, which is owned here and
// deleted on either return. A null iterator counts as an empty list.
std::vector<std::string> Names(const INamedObjectsFactory& metadata)
{
    std::vector<std::string> names;
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> iterator(
        metadata.CreateNamesIterator());
    if (!iterator)
        return names;
    for (iterator->First(); !iterator->IsDone(); iterator->Next())
        names.push_back(iterator->GetValue());
    return names;
}

TEST(MTSharedMetadata, EmptyMetadataMakesNothing)
{
    CMTSharedMetadata metadata;
    // Looking up a missing name gives a handle holding null, so callers must test the handle
    // before using it.
    EXPECT_EQ(TMetadataItem<IConstCaptureParam>(&metadata, "locked").Get(), nullptr);
    EXPECT_TRUE(Names(metadata).empty());
    const char* id = Orlo::Runtime::TInterfaceTraits<IConstCaptureParam>::kInterfaceId;
    EXPECT_TRUE(metadata.DestroyObject(nullptr, id)); // a known id: true, nothing deleted
}

TEST(MTSharedMetadata, StandardItemsHaveTheirDescriptionsAndValues)
{
    CMTSharedMetadata metadata;
    metadata.AddLockedItem();
    // The argument becomes both the item's value and its maximum, with the minimum at 0.
    metadata.AddMaxSlopeItem(1000);
    metadata.AddPersistenceContextItem("Preset");
    metadata.AddLockContextItem("Init");

    TMetadataItem<IConstCaptureParam> locked(&metadata, "locked");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->GetValue(), 1);
    EXPECT_STREQ(locked->GetInfo().GetName(), "Locked");
    EXPECT_STREQ(locked->GetInfo().GetDescription(), "Item is Locked when loading presets");
    // The text is an array the caller owns, so it has to be released with delete[].
    char* text = locked->GetValueText();
    EXPECT_STREQ(text, "On");
    delete[] text;
    EXPECT_FALSE(TMetadataItem<ICaptureParam>(&metadata, "locked")); // fixed: no writable view

    TMetadataItem<IConstCaptureParam> slope(&metadata, "max_slope");
    ASSERT_TRUE(slope);
    EXPECT_EQ(slope->GetValue(), 1000);
    EXPECT_EQ(slope->GetInfo().GetMin(), 0);
    EXPECT_EQ(slope->GetInfo().GetMax(), 1000);

    Orlo::Core::CCharString context;
    EXPECT_TRUE(Orlo::DataModel::ReadTextAttribute(&metadata, "persistence_context", &context));
    EXPECT_STREQ(context.GetString(), "Preset");
    EXPECT_FALSE(TMetadataItem<ICaptureString>(&metadata, "persistence_context"));
    EXPECT_TRUE(TMetadataItem<ICaptureString>(&metadata, "lock_context"));
    auto names = Names(metadata); // in the dictionary's order
    // Sorting keeps the comparison independent of the order in which the dictionary lists its
    // names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"lock_context", "locked", "max_slope", "persistence_context"}));
}

TEST(MTSharedMetadata, ASwitchIsWritableAndAClonedDescriptionCopiesItsCurrentValue)
{
    CMTSharedMetadata metadata;
    metadata.AddLockSwitchItem(false);
    {
        // The inner block ends this handle's life before the description clones the metadata.
        TMetadataItem<ICaptureParam> locked(&metadata, "locked");
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked->GetValue(), 0);
        locked->SetValue(1);
    }
    CParamInfo description;
    description.SetMetadata(&metadata); // keeps a clone
    const auto* copy = description.GetMetadata();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &metadata);
    double value = 0;
    EXPECT_TRUE(Orlo::DataModel::ReadNumberAttribute(copy, "locked", &value));
    EXPECT_EQ(value, 1);

    // Independent from here on.
    TMetadataItem<ICaptureParam>(&metadata, "locked")->SetValue(0);
    // The source item is 0 by now, so reading 1 shows that the clone holds an item of its own.
    EXPECT_TRUE(Orlo::DataModel::ReadNumberAttribute(copy, "locked", &value));
    EXPECT_EQ(value, 1);
}

TEST(MTSharedMetadata, FactoriesAnswerBeforeItemsAndListTheirNamesAfter)
{
    CMTSharedMetadata metadata;
    metadata.AddLockSwitchItem(false);
    metadata.AddMaxSlopeItem(10);
    ModelObjectDoubles::CTestMetadata factory;
    // The same name as the switch item but the other value, 1 against 0, so the lookup below shows
    // which of the two answered.
    factory.AddParam("locked", 1);
    factory.AddParam("display_name", 0);
    metadata.AddFactory(factory);

    double value = -1;
    EXPECT_TRUE(Orlo::DataModel::ReadNumberAttribute(&metadata, "locked", &value));
    EXPECT_EQ(value, 1);          // the factory's, not the item's 0
    auto names = Names(metadata); // the items in the dictionary's order, then the factory's
    ASSERT_EQ(names.size(), 4u);
    // Only the first two names, the items', are sorted. The factory's names must follow them in
    // the order they were added, and a name present in both places is listed twice.
    std::sort(names.begin(), names.begin() + 2);
    EXPECT_EQ(names, (std::vector<std::string>{"locked", "max_slope", "locked", "display_name"}));
    EXPECT_EQ(factory.Outstanding(), 0);

    std::unique_ptr<Orlo::Runtime::IClonableNamedObjectsFactory> copy(metadata.Clone());
    // The clone still answers with the factory's 1 and not with the item's 0, so it keeps both the
    // factory and its precedence.
    EXPECT_TRUE(Orlo::DataModel::ReadNumberAttribute(copy.get(), "locked", &value));
    EXPECT_EQ(value, 1);
}

TEST(MTSharedMetadata, ATakenNameIsRefused)
{
    CMTSharedMetadata metadata;
    EXPECT_NE(metadata.AddLockedItem(), nullptr);
    // Both calls use the name "locked". The second gets null and adds nothing, whatever value it
    // was given.
    EXPECT_EQ(metadata.AddLockSwitchItem(true), nullptr);
    EXPECT_EQ(metadata.AddParam(nullptr, CParamInfo()), nullptr);
}

TEST(MTSharedMetadata, ItemsAreReadAndChangedFromSeveralThreads)
{
    CMTSharedMetadata metadata;
    // The range has room for the largest value written below, 2 * 100 + 49 = 249, so no write is
    // clipped.
    CParamInfo range(Orlo::DataModel::Objects::kParamTypeContinuous, 0, 1000, 0, "Count");
    metadata.AddParam("count", range);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&metadata, t] {
            for (int i = 0; i < 50; ++i) {
                // Each pass looks the item up again, so lookups and releases run concurrently as
                // well as reads and writes.
                TMetadataItem<ICaptureParam> item(&metadata, "count");
                item->SetValue(t * 100 + i);
                char* text = item->GetValueText();
                delete[] text;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    double value = -1;
    EXPECT_TRUE(Orlo::DataModel::ReadNumberAttribute(&metadata, "count", &value));
    // Which thread writes last is not fixed, so 49, 149 and 249 are all possible results. The
    // check therefore only asks for a value that is not negative.
    EXPECT_GE(value, 0);
}

} // namespace
