/*
 * Checks how GROUP, COLLECTION, FOREACH and CURVE_FROM_PARAM_OVER_TIME elements turn into model
 * objects. Each test parses a fragment through the harness, then looks up the resulting objects
 * and compares the log, where kind 0 holds the errors and kind 1 the warnings. Several tests go on
 * to change parameters, since groups and collections keep following the model after parsing. Where
 * a change takes items out of a collection, pumping the invoker runs the work that was queued
 * meanwhile.
 */
#include "appengine/model/model_group_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "appengine/model/model_state.h"
#include "appengine/model/skin_collections.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "tests/appengine/model/model_handlers_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CCaptureParam;
using Names = std::vector<std::string>;

namespace {

struct GroupHandlers : testing::Test, HandlerTest::SHandlerHarness
{
    // Parameters under the given ids, without sub-objects.
    void AddParams(std::initializer_list<const char*> ids)
    {
        for (const char* id : ids) {
            // The filter lets through just the id itself. Sub-objects such as "fx.gain.max" would
            // otherwise match a pattern like "fx.*" and turn up as extra group members.
            CSkinModelExposure only(false);
            only.AddExposedIdWithPrefixes(id);
            model.AddParam(id, new CCaptureParam, &only, 1);
        }
    }
    // The member names of a group, sorted.
    Names Members(const char* id) const
    {
        // A group that does not exist gives the same empty list as a group without members.
        auto* group = FindObjectOfKind<DataModel::IObjectsGroup>(model.GetObjects(), id, false);
        Names names;
        if (!group)
            return names;
        for (const std::string& name : DataModel::GetObjectIds(group->GetObjects()))
            names.push_back(name);
        // Sorted so that the expected lists do not depend on the order in which members joined.
        std::sort(names.begin(), names.end());
        return names;
    }
    CSkinCollection* Collection(const char* id) const
    {
        return dynamic_cast<CSkinCollection*>(FindObjectOfKind<DataModel::ICollection>(model.GetObjects(), id, false));
    }
};

// Aliases are matched to ids by position. Here "x" goes to "a", and "b", for which no alias is
// left, keeps its own id.
TEST_F(GroupHandlers, MembersJoinUnderTheirAliasesWhileTheListLasts)
{
    AddParams({"a", "b"});
    ASSERT_TRUE(Parse("<GROUP id='g' object_ids='a;b' object_aliases='x' name='Both'/>"));
    EXPECT_EQ(Members("g"), (Names{"b", "x"}));
}

TEST_F(GroupHandlers, AnEmptyAliasFailsButItsMemberJoinsUnderItsId)
{
    AddParams({"a", "b"});
    // The text before the semicolon is an empty first alias, so the parse reports failure. The
    // group is made all the same: "a" falls back to its id and "b" takes "y".
    EXPECT_FALSE(Parse("<GROUP id='g' object_ids='a;b' object_aliases=';y'/>"));
    EXPECT_EQ(Messages(0).front(), "Cannot create group with empty alias.");
    EXPECT_EQ(Members("g"), (Names{"a", "y"}));
}

TEST_F(GroupHandlers, AGroupNamingItselfSkipsThatEntryWithAWarning)
{
    AddParams({"a"});
    // The entry that names the group is dropped with a warning only, so the parse succeeds and "a"
    // still joins.
    ASSERT_TRUE(Parse("<GROUP id='g' object_ids='g;a'/>"));
    EXPECT_EQ(Messages(1), (Names{"g: a group cannot contain itself, entry skipped."}));
    EXPECT_EQ(Members("g"), (Names{"a"}));
}

TEST_F(GroupHandlers, PatternsFollowTheModel)
{
    AddParams({"fx.gain", "fx.mix", "other"});
    // The part matched by the star in the id goes into the star of the alias, so "fx.gain" becomes
    // "my_gain". A pattern without a match, like "new.*", is no error, unlike a plain id that does
    // not exist.
    ASSERT_TRUE(Parse("<GROUP id='g' object_ids='fx.*' object_aliases='my_*'/><GROUP id='later' object_ids='new.*'/>"));
    EXPECT_EQ(Members("g"), (Names{"my_gain", "my_mix"}));
    EXPECT_TRUE(Members("later").empty());
    // The parameter arrives after the group was built and joins at once; removing it takes it out
    // again without another parse.
    AddParams({"new.one"});
    EXPECT_EQ(Members("later"), (Names{"new.one"}));
    model.Remove("new.one");
    EXPECT_TRUE(Members("later").empty());
}

TEST_F(GroupHandlers, AResetWhoseMemberLowersTheCountSkipsTheItemsItTookOut)
{
    // The link in diff mode adds each change of an item's "n" to the count, so resetting a member
    // can remove items from the group being reset.
    ASSERT_TRUE(Parse("<COLLECTION id='list' count='2' max_count='8'><PARAM id='$item_id$.n' max='8'/>"
                      "<PARAM_LINK from='$item_id$.n' to='list.count' mode='diff'/></COLLECTION>"
                      "<GROUP id='g' object_ids='list[*].n'/>"))
        << testing::PrintToString(Messages(0));
    // The value goes from 0 to 2, which raises the count from 2 to 4.
    Param("list[1].n")->SetValue(2);
    ASSERT_EQ(Collection("list")->GetCount(), 4);
    // Lowers the count directly while "list[1].n" keeps its 2. That sets up the case: the later
    // reset changes the value by -2 and takes the count from 2 to 0.
    Param("list.count")->SetValue(2);
    invoker.Pump();
    ASSERT_EQ(Members("g"), (Names{"list[0].n", "list[1].n"}));

    // Resetting list[1].n takes the count back by 2: both items leave the group, the one the
    // walk has not reached yet included.
    auto* reset = FindObjectOfKind<DataModel::Objects::IConstAction>(model.GetObjects(), "g.ResetValue", false);
    ASSERT_NE(reset, nullptr);
    reset->Execute();
    EXPECT_EQ(Collection("list")->GetCount(), 0);
    EXPECT_TRUE(Members("g").empty());
    invoker.Pump();
}

// A group inside an item whose member's reset lowers the count takes the group itself away
// while its reset walks it.
TEST_F(GroupHandlers, AResetThatRemovesItsOwnGroupsItemEnds)
{
    // Each item holds its own group over "a", "n" and "z", and only "n" is linked to the count.
    // The group therefore lives and dies with the item whose "n" can remove it.
    ASSERT_TRUE(
        Parse("<COLLECTION id='list' count='2' max_count='8'><PARAM id='$item_id$.a' max='8'/>"
              "<PARAM id='$item_id$.n' max='8'/><PARAM id='$item_id$.z' max='8'/>"
              "<PARAM_LINK from='$item_id$.n' to='list.count' mode='diff'/>"
              "<GROUP id='$item_id$.g' object_ids='$item_id$.a;$item_id$.n;$item_id$.z'/></COLLECTION>"))
        << testing::PrintToString(Messages(0));
    Param("list.count")->SetValue(4);
    invoker.Pump();
    // The count rises from 4 to 7. Setting it back to 4 below removes the items from index 4 up,
    // while "list[3].n" keeps its 3.
    Param("list[3].n")->SetValue(3);
    invoker.Pump();
    Param("list.count")->SetValue(4);
    invoker.Pump();
    // The members on both sides of "n" get values too, so the reset has work to do before and
    // after the step that removes the item. Neither is linked, so the count stays at 4.
    Param("list[3].a")->SetValue(5);
    Param("list[3].z")->SetValue(5);
    ASSERT_EQ(Param("list.count")->GetValue(), 4);
    auto* reset =
        FindObjectOfKind<DataModel::Objects::IConstAction>(model.GetObjects(), "list[3].g.ResetValue", false);
    ASSERT_NE(reset, nullptr);
    // Resetting "n" from 3 to 0 takes the count from 4 to 1. That removes "list[3]" and with it
    // the group whose reset is still running, which must then stop without touching the members
    // that are gone.
    reset->Execute();
    invoker.Pump();
    EXPECT_EQ(Param("list.count")->GetValue(), 1);
}

// Groups that hold each other, and a pattern group that matches itself: the reset and the state
// walk each end.
TEST_F(GroupHandlers, GroupsInACycleAndAPatternMatchingItselfEndTheirWalks)
{
    // "g1" names "g2" before that group appears, so references may point forward in the document.
    // The "*" pattern also matches the group "all" that carries it.
    ASSERT_TRUE(
        Parse("<PARAM id='a' max='8'/><GROUP id='g1' object_ids='a;g2'/><GROUP id='g2' object_ids='g1'/>"
              "<GROUP id='all' object_ids='*'/>"))
        << testing::PrintToString(Messages(0));
    for (const char* id : {"g1.ResetValue", "g2.ResetValue", "all.ResetValue"}) {
        // Set to a non-zero value before each round, so that 0 afterwards proves the reset reached
        // "a". From "g2" the way leads through "g1".
        Param("a")->SetValue(3);
        auto* reset = FindObjectOfKind<DataModel::Objects::IConstAction>(model.GetObjects(), id, false);
        ASSERT_NE(reset, nullptr) << id;
        reset->Execute();
        EXPECT_EQ(Param("a")->GetValue(), 0) << id;
    }
    // There is nothing to compare here: the check is that capturing and applying the state come to
    // an end despite the cycle.
    CModelState state;
    state.Capture(model.GetObjects(), nullptr, false);
    state.Apply(model.GetObjects());
    invoker.Pump();
}

TEST_F(GroupHandlers, GroupFailures)
{
    EXPECT_FALSE(Parse("<GROUP object_ids='a'/>"));
    EXPECT_EQ(Messages(0).front(), "Cannot create group, id field is empty.");
    // Clearing the log makes the first error below belong to the second parse.
    log.Clear();
    EXPECT_FALSE(Parse("<GROUP id='g' object_ids='missing'/>"));
    EXPECT_EQ(Messages(0).front(), "missing: Unknown identifier (object does not exist).");
}

TEST_F(GroupHandlers, AGroupTheDocumentDoesNotUseIsNotMade)
{
    AddParams({"a"});
    // With true as the second argument, an element that nothing in the document uses is passed
    // over. That counts as success, yet no object is made.
    EXPECT_TRUE(Parse("<GROUP id='unused' object_ids='a'/>", true));
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "unused"), nullptr);
}

TEST_F(GroupHandlers, CollectionCountsAreClampedIntoTheirRange)
{
    // Without a max_count a collection holds at most as many items as a stored count may make.
    const double limit = GetStateCollectionCountLimit();
    struct Case
    {
        const char* attributes;
        int count;
        double countMin;
        double countMax;
        const char* warning;
    };
    // The count is pulled into its range, and negative limits become 0: a count of 10 with a
    // maximum of 4 gives 4, and a count of 1 with a minimum of 3 gives 3. When the minimum is
    // above the maximum, both limits and the count end at the maximum. Only that last case warns;
    // the others are adjusted silently.
    const Case cases[] = {
        {"count='10' max_count='4'", 4, 0, 4, nullptr},
        {"count='-3'", 0, 0, limit, nullptr},
        {"count='2' min_count='-5'", 2, 0, limit, nullptr},
        {"count='1' min_count='3'", 3, 3, limit, nullptr},
        {"count='9' max_count='-2'", 0, 0, 0, nullptr},
        {"count='1' min_count='5' max_count='3'", 3, 3, 3, "c: min_count 5 is above max_count 3; the maximum is used."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        log.Clear();
        // All cases share one model, so each collection needs an id of its own.
        const std::string id = "c" + std::to_string(n++);
        ASSERT_TRUE(Parse("<COLLECTION id='" + id + "' " + c.attributes + "/>"));
        CSkinCollection* collection = Collection(id.c_str());
        ASSERT_NE(collection, nullptr);
        EXPECT_EQ(collection->GetCount(), c.count);
        auto* count = Param((id + ".count").c_str());
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->GetInfo().GetMin(), c.countMin);
        EXPECT_EQ(count->GetInfo().GetMax(), c.countMax);
        // The default is the adjusted count, not the one written in the document: -3 gives a
        // default of 0.
        EXPECT_EQ(count->GetInfo().GetDefault(), c.count);
        if (c.warning) {
            ASSERT_EQ(Messages(1).size(), 1u);
            // The table writes the id as "c"; swapping that first character for the real id gives,
            // for the last row, a warning that starts with "c5:".
            EXPECT_EQ(Messages(1)[0], std::string(c.warning).replace(0, 1, id));
        } else {
            EXPECT_TRUE(Messages(1).empty());
        }
    }
}

TEST_F(GroupHandlers, CollectionCountParameterDrivesTheCollection)
{
    // Attributes that start with "count." are meant for the count parameter, and exposing the
    // collection exposes "list.count" as well.
    ASSERT_TRUE(Parse("<COLLECTION id='list' count='2' max_count='5' count.name='Voices' exposed='true'/>"));
    auto* count = Param("list.count");
    ASSERT_NE(count, nullptr);
    EXPECT_STREQ(count->GetInfo().GetName(), "Voices");
    EXPECT_EQ(count->GetInfo().GetType(), DataModel::Objects::kParamTypeDiscrete);
    EXPECT_TRUE(model.GetExposedIds().IsIdExposed("list.count"));
    auto* metadata = count->GetInfo().GetMetadata();
    ASSERT_NE(metadata, nullptr);
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(metadata->CreateNamesIterator());
    Names items;
    for (names->First(); !names->IsDone(); names->Next())
        items.emplace_back(names->GetValue());
    // The count's metadata holds this one entry, so "count.name" sets the parameter's name without
    // also ending up as metadata.
    EXPECT_EQ(items, (Names{"persistence_priority"}));

    count->SetValue(4);
    EXPECT_EQ(Collection("list")->GetCount(), 4);
    // A value above the maximum is limited rather than refused: 50 gives 5 items.
    count->SetValue(50);
    EXPECT_EQ(Collection("list")->GetCount(), 5);
}

TEST_F(GroupHandlers, CollectionAndForEachFailuresStillRecordTheirContent)
{
    // The inner element would fail if it were handled now.
    EXPECT_FALSE(Parse("<COLLECTION><GROUP/></COLLECTION><FOREACH><GROUP/></FOREACH>"));
    // The inner groups have no id either, but no "Cannot create group" message appears, which
    // shows that their elements were recorded and not handled.
    EXPECT_EQ(Messages(0), (Names{"Cannot create collection, id field is empty.",
                                  "Cannot create \"foreach\" collection, collection_id field is empty.",
                                  "Fatal error: model parsing failed"}));
}

TEST_F(GroupHandlers, AnItemNameLongerThanACollectionTakesIsRefused)
{
    // Each item variable's name holds it, once per FOREACH source.
    const std::string longest(256, 'n'), tooLong(257, 'n');
    // Takes the longest accepted name, 256 bytes; the parse after it goes one byte over, so both
    // sides of the limit are covered.
    EXPECT_TRUE(Parse("<COLLECTION id='list' count='1' item_name='" + longest + "'/>"));
    EXPECT_TRUE(Messages(0).empty());
    EXPECT_FALSE(Parse("<COLLECTION id='list' count='1' item_name='" + tooLong + "'><PARAM id='$" + tooLong +
                       "_id$.p'/></COLLECTION><FOREACH id='each' collection_id='list' item_name='" + tooLong +
                           "'/>",
                       true));
    // Each refused element is reported once, and the parameter inside the refused collection adds
    // no message of its own.
    EXPECT_EQ(Messages(0), (Names{"COLLECTION: item_name is longer than 256 bytes; the element is ignored.",
                                  "FOREACH: item_name is longer than 256 bytes; the element is ignored.",
                                  "Fatal error: model parsing failed"}));
}

TEST_F(GroupHandlers, ForEachFollowsItsCollectionsWithOrWithoutId)
{
    // The second FOREACH has no id. It is accepted, but it must not leave a count object under the
    // bare name ".count", which the last check looks for.
    ASSERT_TRUE(Parse("<COLLECTION id='list' count='3'/><FOREACH id='each' collection_id='list'/>"
                      "<FOREACH collection_id='list'/>"));
    auto* count = FindConstParamById(model.GetObjects(), "each.count", false);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(Param("each.count"), nullptr); // read-only
    EXPECT_EQ(count->GetValue(), 3.0);
    // The count of the FOREACH follows its source at once, from 3 to 1, without pumping the
    // invoker.
    Param("list.count")->SetValue(1);
    EXPECT_EQ(count->GetValue(), 1.0);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), ".count"), nullptr);
}

} // namespace

namespace {

using RecorderSpans = GroupHandlers;

TEST_F(RecorderSpans, ASpanOfZeroOrLessIsWarnedAboutAndReplacedByTheDefault)
{
    AddParams({"p"});
    // Zero and negative spans are both replaced, with a warning and without failing the parse; the
    // third curve shows that a valid span is kept and not warned about.
    ASSERT_TRUE(Parse("<CURVE_FROM_PARAM_OVER_TIME id='zero' param_id='p' duration_ms='0'/>"
                      "<CURVE_FROM_PARAM_OVER_TIME id='negative' param_id='p' duration_ms='-20'/>"
                      "<CURVE_FROM_PARAM_OVER_TIME id='kept' param_id='p' duration_ms='1500'/>"));
    EXPECT_EQ(Messages(1), (Names{"zero: duration_ms 0 is not above 0; 5000 ms are used.",
                                  "negative: duration_ms -20 is not above 0; 5000 ms are used."}));
    for (auto [id, seconds] : {std::pair{"zero", 5.0}, std::pair{"negative", 5.0}, std::pair{"kept", 1.5}}) {
        auto* curve = FindConstCurveById(model.GetObjects(), id, false);
        ASSERT_NE(curve, nullptr) << id;
        // The curve's x axis is in seconds and starts at minus the span, so 1500 ms give a minimum
        // of -1.5 and the default of 5000 ms gives -5.
        EXPECT_DOUBLE_EQ(curve->GetInfo().GetXInfo()->GetMin(), -seconds) << id;
    }
}

} // namespace
