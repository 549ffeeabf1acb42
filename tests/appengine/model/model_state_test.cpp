/*
 * Checks that a CModelState survives being written and read as XML or as a memory stream, and that
 * it captures from and applies to a dictionary of objects. Most tests go through ToXml and
 * FromXml: a state goes out as text, is read into another or already filled state, and its lists
 * are compared by position. Whether a list missing from the text is emptied or left alone depends
 * on the incremental flag given to FromXml. The last two tests hand the state a factory of
 * counting commands, so the numbers made and run show when property values are prepared.
 */
#include "appengine/model/model_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/memory_data_object.h"
#include "core/xml_data_object.h"
#include "core/object_dictionary.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/custom_property_info.h"
#include "datamodel/dynamic_object_builder.h"
#include "math/function.h"

using namespace Orlo::AppEngine;
using Orlo::Math::CConstantFunction;
using Orlo::Serialization::CMemDataObject;
using Orlo::Serialization::CXmlDataObject;

namespace {

std::string ToXml(const CModelState& state)
{
    CXmlDataObject xml("State");
    EXPECT_TRUE(state.SerializeTo(xml));
    char* text = nullptr;
    EXPECT_TRUE(xml.ToString(&text));
    // ToString leaves the buffer to its caller, so it is held here and freed with delete[]. The
    // returned std::string copies the text before the holder goes out of scope.
    std::unique_ptr<char[]> owned(text);
    return owned.get();
}

bool FromXml(CModelState& state, const std::string& text, bool incremental = false)
{
    // The incremental flag belongs to the data object, not to the state: DeSerializeFrom learns
    // from xml whether the record is complete. The state is read in place, so what it held before
    // the call can matter to the result.
    CXmlDataObject xml("State", CXmlDataObject::kAttributeMode, incremental);
    EXPECT_TRUE(xml.Parse(text.c_str()));
    return state.DeSerializeFrom(xml);
}

// Appends without looking for an entry of the same name, so the order of the calls is the list
// order that the tests index by.
void AddParam(CModelState& state, const char* name, double value)
{
    state.params.emplace_back();
    state.params.back().name = name;
    state.params.back().value = value;
}

// "gain" goes in before "cutoff", which is not alphabetical, so a list that got sorted on the way
// would show. Properties stay empty here, and no surfaces are added either.
CModelState MakeFullState()
{
    CModelState state;
    AddParam(state, "gain", 0.5);
    AddParam(state, "cutoff", 0.25);
    state.strings.emplace_back();
    state.strings.back().name = "title";
    state.strings.back().value = "Wah";
    state.collectionCounts.emplace_back();
    state.collectionCounts.back().name = "bands.count";
    state.collectionCounts.back().value = 3;
    state.curves.emplace_back();
    state.curves.back().name = "shape";
    // The new function is handed over to the curve entry; nothing here deletes it.
    state.curves.back().SetValue(new CConstantFunction(0.75));
    state.groups.emplace_back();
    state.groups.back().name = "main";
    // The value of a group, like that of a meta entry, is itself a state with its own params, so
    // writing and reading have to recurse.
    AddParam(state.groups.back().value, "inner", 1.0);
    state.meta.emplace_back();
    state.meta.back().name = "gain.meta";
    AddParam(state.meta.back().value, "locked", 1.0);
    return state;
}

} // namespace

TEST(ModelState, RoundTripKeepsEverythingInKeyAndRecordOrder)
{
    const std::string text = ToXml(MakeFullState());
    // Keys in record order; collection counts before properties; entries numbered in list order.
    const char* keys[] = {"version=\"5\"", "<params", "<curves", "<strings", "<collectionCounts", "<groups", "<meta"};
    size_t at = 0;
    for (const char* key : keys) {
        // Each search starts where the previous key was found, so a key in the wrong place fails
        // like a missing one. If "<strings" stood before "<curves", the search for it from
        // "<curves" onwards would find nothing.
        const size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in " << text;
        at = found;
    }
    EXPECT_EQ(text.find("<surfaces"), std::string::npos);

    CModelState read;
    ASSERT_TRUE(FromXml(read, text));
    ASSERT_EQ(read.params.size(), 2u);
    EXPECT_STREQ(read.params[0].name.GetString(), "gain");
    // 0.25 is an exact binary fraction that takes two decimals to write, so it comes back from the
    // text unchanged and needs no tolerance.
    EXPECT_EQ(read.params[1].value, 0.25);
    EXPECT_STREQ(read.strings[0].value.GetString(), "Wah");
    EXPECT_EQ(read.collectionCounts[0].value, 3);
    ASSERT_NE(read.curves[0].GetValue(), nullptr);
    EXPECT_EQ(read.curves[0].GetValue()->Evaluate(0.0), 0.75);
    ASSERT_EQ(read.groups[0].value.params.size(), 1u);
    EXPECT_STREQ(read.meta[0].value.params[0].name.GetString(), "locked");
    EXPECT_FALSE(read.IsPartial());
    // Written again, the record is the same: "gain" stays before "cutoff".
    const std::string again = ToXml(read);
    EXPECT_EQ(again, text);

    // The memory stream gives the same state.
    CMemDataObject memory;
    ASSERT_TRUE(read.SerializeTo(memory));
    CModelState fromMemory;
    ASSERT_TRUE(fromMemory.DeSerializeFrom(memory));
    EXPECT_EQ(ToXml(fromMemory), text);
}

TEST(ModelState, EmptyRecordEmptiesCompleteStatesOnly)
{
    const std::string empty = ToXml(CModelState());
    // An empty list is left out altogether rather than written with a count of 0, so the reads
    // below meet absent lists.
    EXPECT_EQ(empty.find("params"), std::string::npos);

    CModelState complete = MakeFullState();
    ASSERT_TRUE(FromXml(complete, empty));
    EXPECT_TRUE(complete.params.empty() && complete.curves.empty() && complete.strings.empty() &&
                complete.collectionCounts.empty() && complete.groups.empty() && complete.meta.empty());

    CModelState incremental = MakeFullState();
    ASSERT_TRUE(FromXml(incremental, empty, true));
    EXPECT_EQ(incremental.params.size(), 2u);
    EXPECT_EQ(incremental.groups.size(), 1u);
    EXPECT_TRUE(incremental.IsPartial());
}

TEST(ModelState, VersionGatesAndPositionalReading)
{
    // Version 1: the collection counts are not read and keep what they held.
    CModelState state = MakeFullState();
    // Three entries are read over the two from MakeFullState, so the list has to grow. The names
    // z, a, m are not in sorted order, which lets the checks on index 0 and 2 catch a reordering.
    const std::string v1 = "<State version=\"1\"><params pCount=\"3\"><p0 name=\"z\" value=\"1\"/>"
                           "<p1 name=\"a\" value=\"2\"/><p2 name=\"m\" value=\"3\"/></params>"
                           "<collectionCounts cCount=\"1\"><c0 name=\"x.count\" value=\"9\"/></collectionCounts>"
                           "</State>";
    ASSERT_TRUE(FromXml(state, v1));
    ASSERT_EQ(state.collectionCounts.size(), 1u);
    // The size cannot tell the two outcomes apart, since the record also holds one count; the name
    // shows that "x.count" was not taken.
    EXPECT_STREQ(state.collectionCounts[0].name.GetString(), "bands.count");
    ASSERT_EQ(state.params.size(), 3u);
    EXPECT_STREQ(state.params[0].name.GetString(), "z");
    EXPECT_STREQ(state.params[2].name.GetString(), "m");

    // A count of 2 over three entries: positional update, the surplus removed, the order kept.
    const std::string two = "<State version=\"5\"><params pCount=\"2\"><p0 name=\"y\" value=\"4\"/>"
                            "<p1 name=\"b\" value=\"5\"/></params></State>";
    // The state still holds z, a and m from the read above: z becomes y, a becomes b with the
    // value 5, and m is dropped.
    ASSERT_TRUE(FromXml(state, two));
    ASSERT_EQ(state.params.size(), 2u);
    EXPECT_STREQ(state.params[0].name.GetString(), "y");
    EXPECT_EQ(state.params[1].value, 5.0);

    // A list without its count fails a complete read and is left alone.
    EXPECT_FALSE(FromXml(state, "<State version=\"5\"><params><p0 name=\"q\" value=\"1\"/></params></State>"));
    EXPECT_EQ(state.params.size(), 2u);
}

// The count claims 2147483647 entries but one follows. The read keeps "a", fails when the second
// entry is missing and returns false, so a failed read can leave a changed state. The list must
// grow entry by entry, because sizing it by the count first would ask for memory for all of them.
TEST(ModelState, ForgedCountStopsAtFirstMissingEntry)
{
    CModelState state;
    const std::string forged = "<State version=\"5\"><params pCount=\"2147483647\">"
                               "<p0 name=\"a\" value=\"1\"/></params>"
                               "<collectionCounts cCount=\"2147483647\"/></State>";
    EXPECT_FALSE(FromXml(state, forged));
    EXPECT_EQ(state.params.size(), 1u);
    EXPECT_TRUE(state.collectionCounts.empty());
}

namespace {

// Adds to a counter that lives in the factory, so the factory must outlive the commands it made.
// Connect accepts whatever property it is given, so a missing run cannot come from a refused
// binding.
class CCountingInit final : public Orlo::DataModel::Objects::ICustomPropertyInit
{
public:
    explicit CCountingInit(int* runs) : m_runs(runs) {}
    bool Connect(const Orlo::DataModel::Objects::IConstCustomPropertyInfo&) override { return true; }
    void Execute(Orlo::DataModel::Objects::IDynamicPropertyValue* value) override
    {
        // A run without a value is not counted, so a count of 1 also proves that the command was
        // given a value.
        if (value)
            ++*m_runs;
    }

private:
    int* m_runs;
};

class CInitFactory final : public Orlo::DataModel::Objects::ICustomPropertyInitFactory
{
public:
    Orlo::DataModel::Objects::ICustomPropertyInit* CreatePropertyInit() override
    {
        // Creation is counted apart from execution because a capture makes a command without
        // running it.
        ++made;
        return new CCountingInit(&runs);
    }
    int made = 0;
    int runs = 0;
};

} // namespace

TEST(ModelState, NewPropertyValueIsPreparedBeforeItIsRead)
{
    CModelState source;
    source.properties.emplace_back();
    source.properties.back().name = "skin";
    source.properties.back().SetValue(new Orlo::DataModel::Objects::CEmptyDynamicPropertyValue());
    source.groups.emplace_back();
    source.groups.back().name = "g";
    const std::string text = ToXml(source);

    CInitFactory factory;
    CModelState read(&factory);
    ASSERT_TRUE(FromXml(read, text));
    ASSERT_EQ(read.properties.size(), 1u);
    ASSERT_NE(read.properties[0].GetValue(), nullptr);
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(factory.runs, 1);

    // Copies share the value until one side sets another.
    CModelState copy(read);
    // Compares addresses, not contents: both states point to the same value object. Setting null
    // in the copy then replaces the copy's pointer and leaves the other state's value alive.
    EXPECT_EQ(copy.properties[0].GetValue(), read.properties[0].GetValue());
    copy.properties[0].SetValue(nullptr);
    EXPECT_NE(read.properties[0].GetValue(), nullptr);
}

TEST(ModelState, InitCommandsRunOnTheFirstApplyAfterAReset)
{
    // Declared before the dictionary and so destroyed after it, because the dictionary's entry
    // refers to the property by address.
    Orlo::DataModel::Objects::CCaptureCustomProperty property;
    Orlo::Runtime::CDynamicObjectsDictionary dictionary;
    dictionary.Add("skin", Orlo::DataModel::CDynamicObjectBuilder().BuildCaptureCustomProperty(&property, 0),
                   1);

    CInitFactory factory;
    CModelState state(&factory);
    EXPECT_TRUE(state.Capture(dictionary, nullptr, false));
    ASSERT_EQ(state.properties.size(), 1u);
    ASSERT_NE(state.properties[0].GetValue(), nullptr);
    EXPECT_EQ(factory.runs, 0); // the capture binds a command but runs none
    state.Apply(dictionary);
    EXPECT_EQ(factory.runs, 0); // and counts as the callback applied

    state.ResetItemCallback();
    // Taken after the reset, so the test does not depend on how many commands the capture made.
    // The first apply then makes and runs one more, and the second adds nothing.
    const int made = factory.made;
    EXPECT_TRUE(state.Apply(dictionary));
    EXPECT_EQ(factory.made, made + 1);
    EXPECT_EQ(factory.runs, 1);
    EXPECT_TRUE(state.Apply(dictionary));
    EXPECT_EQ(factory.made, made + 1);
    EXPECT_EQ(factory.runs, 1);
}
