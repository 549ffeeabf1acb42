#include "appengine/model/model_collection_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "appengine/model/model_action.h"
#include "appengine/model/model_state.h"
#include "appengine/model/model_triggers.h"
#include "appengine/model/skin_collections.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "core/event_provider.h"
#include "core/wildcard_match.h"
#include "datamodel/actions.h"
#include "datamodel/multiple_links.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "tests/appengine/model/factory_test_support.h"
#include "tests/appengine/model/model_handler_test_support.h"
#include "tests/appengine/model/model_handlers_test_support.h"
#include "tests/support/linear_growth.h"
#include "tests/support/model_lookups.h"

using namespace Orlo::AppEngine;
using Orlo::Containers::IConstNamedAttributes;

namespace {

// Records the "v" attribute of every ITEM element the pre-parse sees.
class CReplayFactory final : public CSkinModelFactory
{
public:
    using CSkinModelFactory::CSkinModelFactory;
    void RegisterPreParseHandlers() override
    {
        CSkinModelFactory::RegisterPreParseHandlers();
        GetParser()->AddStartHandler("ITEM", this, &CReplayFactory::StartItem);
    }
    bool StartItem(const IConstNamedAttributes& attributes)
    {
        const char* v = attributes.GetValue("v");
        seen.emplace_back(v ? v : "(none)");
        return true;
    }
    std::vector<std::string> seen;
};

struct SReplayCase
{
    const char* element;
    std::vector<std::string> seen;
    bool warns;
};

const SReplayCase kReplayCases[] = {
    {"<COLLECTION id='c' max_count='3'><ITEM v='$item_id$:$item_index$'/></COLLECTION>",
     {"c[]:0", "c[]:0", "c[]:1", "c[]:2"},
     false},
    {"<COLLECTION id='c' max_count='3' preprocess_all='1'><ITEM v='$item_id$:$item_index$'/></COLLECTION>",
     {"c[]:0"},
     false},
    {"<COLLECTION id='c' item_name='band' max_count='1'><ITEM v='$band_id$:$band_index$:$item_id$'/>"
     "</COLLECTION>",
     {"c[]:0:$item_id$", "c[]:0:$item_id$"},
     false},
    {"<COLLECTION id='c'><ITEM v='$item_index$'/></COLLECTION>", {"0"}, true},
    {"<FOREACH id='f' collection_id='a;b'><ITEM v='$item_id$ $a_item_id$ $b_item_id$'/></FOREACH>",
     {"f[] a[] b[]"},
     false},
    {"<COLLECTION id='c' max_count='3'/>", {}, false},
};

TEST(CollectionPreParse, ReplaysTheContentWithPlaceholderItemVariables)
{
    for (const auto& c : kReplayCases) {
        SCOPED_TRACE(c.element);
        FactoryTest::TModelHarness<CReplayFactory> h;
        EXPECT_TRUE(h.PreParse(std::string("<MODEL>") + c.element + "</MODEL>"));
        EXPECT_EQ(h.factory.seen, c.seen);
        EXPECT_EQ(h.log.GetCount(1), c.warns ? 1u : 0u);
    }
}

TEST(CollectionPreParse, AHugeMaxCountReplaysOnlyUpToTheSetting)
{
    FactoryTest::TModelHarness<CReplayFactory> h;
    h.factory.SetMaxPreParsedItems(5);
    EXPECT_TRUE(h.PreParse("<MODEL><COLLECTION id='c' max_count='1000000000'><ITEM v='x'/></COLLECTION></MODEL>"));
    EXPECT_EQ(h.factory.seen.size(), 6u);
    EXPECT_EQ(h.log.GetCount(1), 1u);
}

TEST(CollectionPreParse, PersistentOrExposedCollectionsWantTheirCount)
{
    FactoryTest::TModelHarness<> h;
    auto& model = h.model;
    EXPECT_TRUE(h.PreParse("<MODEL><COLLECTION id='p' persistent='1'/><COLLECTION id='e' exposed='true'/>"
                           "<COLLECTION id='n'/></MODEL>"));
    EXPECT_TRUE(model.GetWantedIds().IsIdExposed("p.count"));
    EXPECT_FALSE(model.GetExposedIds().IsIdExposed("p.count"));
    EXPECT_TRUE(model.GetExposedIds().IsIdExposed("e.count"));
    EXPECT_FALSE(model.GetWantedIds().IsIdExposed("n.count"));
}

// Items built from the parser and the skin model: nested collections are the one kind of model
// object this part of the factory makes by itself.
TEST(ModelCollectionItems, ItemsPublishTheirObjectsIntoTheModel)
{
    CTempFolder folder;
    Orlo::CoreUtilities::CMemMessageLog log;
    CSkinParser parser(&log);
    CSkinModel model(nullptr, nullptr, nullptr, &log);
    parser.SetVariable("outer", "seen");
    CSkinModelFactory factory(&log, &parser, &model, nullptr);
    folder.MakeFile("m.xml", "<MODEL><COLLECTION id='list' count='2' max_count='4'>"
                             "<COLLECTION id='$item_id$.$outer$'/></COLLECTION></MODEL>");
    ASSERT_TRUE(factory.ParseModel((folder / "m.xml").c_str(), true));
    EXPECT_EQ(log.GetCount(0), 0u);
    auto* list = FindConstCollectionById(model.GetObjects(), "list", false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_NE(Orlo::TestLookups::GetObject(model.GetObjects(), "list[0].seen"), nullptr);
    EXPECT_NE(Orlo::TestLookups::GetObject(model.GetObjects(), "list[1].seen"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "list[2].seen"), nullptr);
    ASSERT_NE(list->GetItem(1), nullptr);
    EXPECT_NE(Orlo::TestLookups::GetItemObject(list->GetItem(1), "seen"), nullptr);

    auto* writable = dynamic_cast<Orlo::DataModel::ICollection*>(list);
    ASSERT_NE(writable, nullptr);
    writable->SetCount(1);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "list[1].seen"), nullptr);
    model.Clear();
}

TEST(ModelCollectionItems, ACountAnItemsBuildSetsIsTakenUpAfterTheUpdate)
{
    // The link gives the count the item's index at once: item 0 empties the collection while it
    // is being built, items 1 and 2 set it again. The update builds all three, then takes up the
    // last count asked: the items agree with it.
    FactoryTest::TModelHarness<> h;
    h.Parse("<MODEL><COLLECTION id='list' count='3' max_count='8'>"
            "<PARAM id='$item_id$.n' default='$item_index$' max='8'/>"
            "<PARAM_LINK from='$item_id$.n' to='list.count'/></COLLECTION></MODEL>",
            false);
    auto* list = FindConstCollectionById(h.model.GetObjects(), "list", false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_NE(list->GetItem(1), nullptr);
    EXPECT_EQ(list->GetItem(2), nullptr);
    EXPECT_NE(Orlo::TestLookups::GetObject(h.model.GetObjects(), "list[1].n"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(h.model.GetObjects(), "list[2].n"), nullptr);
    h.model.Clear();
}

// Every item links by identifier and gathers its own objects by a pattern: a count change costs
// what follows each name that comes or goes, not every item times the dictionary (counted by the
// bytes the groups' patterns compare).
TEST(ModelCollectionItems, ACountChangeGrowsWithTheItemsNotTheirSquare)
{
    const auto change = [](int count) {
        FactoryTest::TModelHarness<> h;
        EXPECT_TRUE(h.Parse("<MODEL><COLLECTION id='list' count='0' max_count='100000'>"
                            "<PARAM id='$item_id$.a' max='8'/><PARAM id='$item_id$.b' max='8'/>"
                            "<PARAM_LINK from='$item_id$.a' to='$item_id$.b'/>"
                            "<GROUP id='$item_id$.g' object_ids='$item_id$.*'/></COLLECTION></MODEL>",
                            false))
            << testing::PrintToString(h.Messages(0));
        auto* list = dynamic_cast<Orlo::DataModel::ICollection*>(
            FindConstCollectionById(h.model.GetObjects(), "list", false));
        EXPECT_NE(list, nullptr);
        if (!list)
            return uint64_t(0);
        const uint64_t compared = Orlo::CoreUtilities::GetComparedBytes();
        list->SetCount(count);
        list->SetCount(0);
        list->SetCount(count);
        const uint64_t steps = Orlo::CoreUtilities::GetComparedBytes() - compared;
        // The last item's link and group work.
        const std::string last = "list[" + std::to_string(count - 1) + "]";
        auto* a = Orlo::TestLookups::GetObject(h.model.GetObjects(), (last + ".a").c_str());
        auto* group = Orlo::TestLookups::GetObject(h.model.GetObjects(), (last + ".g").c_str());
        EXPECT_NE(a, nullptr);
        EXPECT_NE(group, nullptr);
        if (a && group) {
            Orlo::Runtime::GetInterface<Orlo::DataModel::Objects::ICaptureParam>(*a)->SetValue(3);
            auto* b = Orlo::TestLookups::GetObject(h.model.GetObjects(), (last + ".b").c_str());
            EXPECT_EQ(Orlo::Runtime::GetInterface<Orlo::DataModel::Objects::ICaptureParam>(*b)->GetValue(), 3);
            std::vector<std::string> members = Orlo::DataModel::GetObjectIds(
                Orlo::Runtime::GetInterface<Orlo::DataModel::IObjectsGroup>(*group)->GetObjects());
            for (const std::string& id : {last + ".a", last + ".b"})
                EXPECT_NE(std::find(members.begin(), members.end(), id), members.end()) << id;
            EXPECT_EQ(std::find(members.begin(), members.end(), last + ".g"), members.end());
        }
        h.model.Clear();
        return steps;
    };
    double ratio = 0;
    EXPECT_TRUE(Orlo::Tests::GrowsLinearly(change, 20, &ratio)) << ratio;
}

TEST(ModelCollectionItems, ASkinsCountIsHeldToTheCollectionLimit)
{
    // A skin's own count (or one a link or script sets) must not make millions of items.
    const int previous = GetStateCollectionCountLimit();
    SetStateCollectionCountLimit(5);
    FactoryTest::TModelHarness<> h;
    h.Parse("<MODEL><COLLECTION id='list' count='100000000'><PARAM id='$item_id$.n'/></COLLECTION>"
            "<COLLECTION id='open'/></MODEL>",
            false);
    SetStateCollectionCountLimit(previous);
    auto* list = FindConstCollectionById(h.model.GetObjects(), "list", false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 5);
    EXPECT_EQ(h.Messages(1).size(), 1u);
    auto* open = dynamic_cast<Orlo::DataModel::ICollection*>(
        FindConstCollectionById(h.model.GetObjects(), "open", false));
    ASSERT_NE(open, nullptr);
    open->SetCount(1000000);
    EXPECT_EQ(open->GetCount(), 5);
    h.model.Clear();
}

TEST(ModelCollectionItems, ForEachItemsFollowTheirSource)
{
    FactoryTest::TModelHarness<> h;
    auto& model = h.model;
    ASSERT_TRUE(h.Parse("<MODEL><FOREACH id='each' collection_id='src'><COLLECTION id='$item_id$.x'/></FOREACH>"
                        "<COLLECTION id='src' count='3'/></MODEL>",
                        false));
    EXPECT_EQ(h.log.GetCount(0), 0u);
    EXPECT_NE(Orlo::TestLookups::GetObject(model.GetObjects(), "each[2].x"), nullptr);
    EXPECT_EQ(Orlo::TestLookups::GetObject(model.GetObjects(), "each[3].x"), nullptr);
    model.Clear();
}

// A FOREACH's list is held to the multi-links' bound, and an id it repeats is followed once: a
// list repeating one id cost its square at load and at every count change.
TEST(ModelCollectionItems, AForEachFollowsEachListedIdOnceWithinTheBound)
{
    constexpr int kBound = Orlo::DataModel::Objects::CMultipleCaptureParamLink::kMaxListedObjects;
    const auto repeated = [](int times) {
        std::string list = "src";
        for (int i = 1; i < times; ++i)
            list += ";src";
        return list;
    };
    size_t onceListeners = 0;
    for (const int entries : {1, kBound, kBound + 1}) {
        SCOPED_TRACE(entries);
        FactoryTest::TModelHarness<> h;
        const bool parsed = h.Parse("<MODEL><COLLECTION id='src' count='2'/><FOREACH id='each' collection_id='" +
                                        repeated(entries) + "'><COLLECTION id='$item_id$.x'/></FOREACH></MODEL>",
                                    false);
        EXPECT_EQ(parsed, entries <= kBound);
        if (!parsed) {
            const std::vector<std::string> errors = h.Messages(0);
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.front(), "FOREACH: a list names more than 1024 objects; the element is ignored.");
            h.model.Clear();
            continue;
        }
        auto* src = dynamic_cast<CSkinCollection*>(FindConstCollectionById(h.model.GetObjects(), "src", false));
        ASSERT_NE(src, nullptr);
        const size_t listeners =
            dynamic_cast<Orlo::Core::CEventProvider&>(*src->GetCountChangedEvent()).GetListenerCount();
        if (entries == 1)
            onceListeners = listeners;
        EXPECT_EQ(listeners, onceListeners);
        src->SetCount(3);
        EXPECT_NE(Orlo::TestLookups::GetObject(h.model.GetObjects(), "each[2].x"), nullptr);
        h.model.Clear();
    }
}

TEST(ModelCollectionItems, CollectionsWithoutTheirIdentifiersAreRefused)
{
    FactoryTest::TModelHarness<> h;
    EXPECT_FALSE(h.Parse("<MODEL><COLLECTION/><FOREACH id='f'/></MODEL>", false));
    const std::vector<std::string> errors = h.Messages(0);
    const std::vector<std::string> expected = {
        "Cannot create collection, id field is empty.",
        "Cannot create \"foreach\" collection, collection_id field is empty.",
        "Fatal error: model parsing failed",
    };
    EXPECT_EQ(errors, expected);
}

// An item's own link empties the collection after the build: the link is still running in
// the change that removes its item.
TEST(ModelCollectionItems, AnItemRemovedByItsOwnLinkIsSafe)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(h.Parse("<PARAM id='clear' max='1'/>"
                        "<COLLECTION id='list' count='1' max_count='1'>"
                        "<PARAM id='$item_id$.n' max='1'/>"
                        "<PARAM_LINK from='clear' to='$item_id$.n'/>"
                        "<PARAM_LINK from='$item_id$.n' to='list.count' formula='1-x'/></COLLECTION>"));
    h.invoker.Pump();
    auto* list = FindConstCollectionById(h.model.GetObjects(), "list", false);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1);
    h.Param("clear")->SetValue(1);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(Orlo::TestLookups::GetObject(h.model.GetObjects(), "list[0].n"), nullptr);
    h.invoker.Pump();
    h.model.Clear();
}

Orlo::DataModel::ICollection* Collection(HandlerTest::SHandlerHarness& h, const char* id)
{
    return dynamic_cast<Orlo::DataModel::ICollection*>(FindConstCollectionById(h.model.GetObjects(), id, false));
}

void RunAction(HandlerTest::SHandlerHarness& h, const char* id)
{
    if (auto* action = FindActionById(h.model.GetObjects(), id, false))
        action->Execute();
}

// The skin's links into an item (a trigger's action, event and condition, an OpenUrl's string, a
// parameter link, a group's member)
// let go of the item's objects when a lower count removes it, and reach the new item's when the
// count comes back up.
TEST(ModelCollectionItems, LinksIntoAnItemFollowTheCount)
{
    HandlerTest::SHandlerHarness h;
    h.UseScripts();
    Orlo::Core::CEventProvider event;
    int runs = 0;
    h.model.AddEventProvider("ev", &event, nullptr, 0);
    h.model.AddAction("count",
                      new Orlo::DataModel::Objects::CAction(Orlo::Core::MakeCommand([&runs] { ++runs; }).release(), true),
                      nullptr, 1);
    ASSERT_TRUE(h.Parse("<COLLECTION id='col' count='1' max_count='2'>"
                        "<ACTION type='Script' id='$item_id$.a' script='hit'/>"
                        "<TIMER id='$item_id$.t' refresh_time_ms='10'/>"
                        "<PARAM id='$item_id$.p' max='1' default='1'/>"
                        "<STRING id='$item_id$.u' default='ftp://item'/></COLLECTION>"
                        "<ACTION_TRIGGER event_id='ev' action_id='col[0].a'/>"
                        "<ACTION_TRIGGER event_id='col[0].t.elapsed' action_id='count'/>"
                        "<ACTION_TRIGGER event_id='ev' action_id='count' condition_formula='col[0].p'/>"
                        "<FUNCTION_INVOKE_ACTION id='web' function='OpenUrl' arg_url='col[0].u'/>"
                        "<PARAM id='q' max='1'/><PARAM_LINK from='col[0].p' to='q'/>"
                        "<GROUP id='g' object_ids='col[0].p' object_aliases='member'/>"))
        << testing::PrintToString(h.Messages(0));
    auto* col = Collection(h, "col");
    ASSERT_NE(col, nullptr);
    auto* group = FindObjectOfKind<Orlo::DataModel::IObjectsGroup>(h.model.GetObjects(), "g", false);
    ASSERT_NE(group, nullptr);
    const auto fire = [&] {
        h.journal.clear();
        runs = 0;
        h.log.Clear();
        event.Notify();
        h.timers.Tick();
        RunAction(h, "web");
        h.invoker.Pump();
    };
    fire();
    EXPECT_EQ(h.journal, (ScriptEngineDoubles::Journal{"run hit"}));
    EXPECT_EQ(runs, 2); // the item's timer, the condition
    EXPECT_EQ(h.Messages(1).size(), 1u);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        col->SetCount(0);
        h.invoker.Pump(); // the removed item is deleted
        fire();
        EXPECT_TRUE(h.journal.empty());
        EXPECT_EQ(Orlo::TestLookups::GetObject(group->GetObjects(), "member"), nullptr);
        EXPECT_EQ(runs, 1); // the condition keeps the last value it read
        EXPECT_TRUE(h.Messages(1).empty());

        col->SetCount(1);
        fire();
        EXPECT_EQ(h.journal, (ScriptEngineDoubles::Journal{"run hit"}));
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(h.Messages(1).size(), 1u);
        EXPECT_EQ(Orlo::TestLookups::GetObject(group->GetObjects(), "member"),
                  Orlo::TestLookups::GetObject(h.model.GetObjects(), "col[0].p"));
        h.Param("col[0].p")->SetValue(0);
        EXPECT_EQ(h.Param("q")->GetValue(), 0.0);
        runs = 0;
        event.Notify();
        EXPECT_EQ(runs, 0);
        h.Param("col[0].p")->SetValue(1);
        EXPECT_EQ(h.Param("q")->GetValue(), 1.0);
    }
    col->SetCount(0);
    h.invoker.Pump();
    h.model.Clear();
}

// Elements outside a collection that name an item's object let go of it when a lower count
// removes the item and take it again when the count brings it back: each case runs its element
// with the item gone, with it back (checking it follows), and unloads.
struct SFollowCase
{
    const char* name;
    const char* elements;
    // Runs the element; back: the item is there.
    std::function<void(HandlerTest::SHandlerHarness&, bool back)> run;
};

const SFollowCase kFollowCases[] = {
    {"multi-link source", "<PARAM_MULTI_LINK from='src;col[0].p' to='q'/>",
     [](HandlerTest::SHandlerHarness& h, bool back) {
         h.Param("src")->SetValue(back ? 0.5 : 0.25);
         if (back) {
             h.Param("col[0].p")->SetValue(0.75);
             EXPECT_EQ(h.Param("q")->GetValue(), 0.625); // the mean of both
         }
     }},
    {"multi-link target", "<PARAM_MULTI_LINK from='src' to='q;col[0].p'/>",
     [](HandlerTest::SHandlerHarness& h, bool back) {
         h.Param("src")->SetValue(back ? 0.5 : 0.25);
         if (back) {
             EXPECT_EQ(h.Param("col[0].p")->GetValue(), 0.5);
         }
     }},
    {"selector", "<PARAM_SELECTOR id='sel' param_ids='src;col[0].p' selected_index='1'/>",
     [](HandlerTest::SHandlerHarness& h, bool back) {
         h.Param("sel.selected_index")->SetValue(0);
         h.Param("sel.selected_index")->SetValue(1);
         h.Param("sel")->SetValue(0.5);
         if (back) {
             EXPECT_EQ(h.Param("col[0].p")->GetValue(), 0.5);
             EXPECT_EQ(h.Param("src")->GetValue(), 0.0);
         } else {
             h.Param("sel")->GetValue();
         }
     }},
    {"animator", "<PARAM_ANIMATOR id='an' param_id='col[0].p' refresh_time_ms='10' duration_ms='20'/>",
     [](HandlerTest::SHandlerHarness& h, bool back) {
         h.Param("an")->SetValue(back ? 0.0 : 0.5);
         for (int i = 0; i < 4; ++i)
             h.timers.Tick();
         if (back) {
             EXPECT_LT(h.Param("col[0].p")->GetValue(), 1.0); // on its way from its default
         }
     }},
    {"recorder", "<CURVE_FROM_PARAM_OVER_TIME id='rec' param_id='col[0].p' refresh_time_ms='10'/>",
     [](HandlerTest::SHandlerHarness& h, bool) {
         for (int i = 0; i < 3; ++i)
             h.timers.Tick();
     }},
};

TEST(ModelCollectionItems, ElementsNamingAnItemsObjectFollowTheCount)
{
    for (const SFollowCase& c : kFollowCases) {
        SCOPED_TRACE(c.name);
        HandlerTest::SHandlerHarness h;
        ASSERT_TRUE(h.Parse(std::string("<COLLECTION id='col' count='1' max_count='2'>"
                                        "<PARAM id='$item_id$.p' max='1' default='1'/></COLLECTION>"
                                        "<PARAM id='src' max='1'/><PARAM id='q' max='1'/>") +
                            c.elements))
            << testing::PrintToString(h.Messages(0));
        auto* col = Collection(h, "col");
        ASSERT_NE(col, nullptr);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            col->SetCount(0);
            h.invoker.Pump();
            c.run(h, false);
            col->SetCount(1);
            c.run(h, true);
        }
        col->SetCount(0);
        h.invoker.Pump();
        c.run(h, false);
        h.model.Clear();
    }
}

// A custom action that looks up the parameters its "param_ids" name when connected and sets each
// to 1 when it runs.
class CProbeAction final : public CBaseCustomAction
{
public:
    explicit CProbeAction(const IConstNamedAttributes& attributes)
    {
        const char* ids = attributes.GetValue("param_ids");
        std::string text(ids ? ids : "");
        for (size_t start = 0; start <= text.size();) {
            const size_t end = std::min(text.find(';', start), text.size());
            m_ids.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    bool Connect(IAppModelConnect& model) override
    {
        ++connects;
        m_targets.clear();
        for (const std::string& id : m_ids) {
            Orlo::Runtime::IDynamicObject* object = model.GetObject(id.c_str());
            auto* param = object ? Orlo::Runtime::GetInterface<Orlo::DataModel::Objects::ICaptureParam>(*object) : nullptr;
            if (!param)
                return false;
            m_targets.push_back(param);
        }
        return true;
    }
    void Disconnect() override { m_targets.clear(); }
    void Execute() override
    {
        for (auto* param : m_targets)
            param->SetValue(1);
    }

    int connects = 0;

private:
    std::vector<std::string> m_ids;
    std::vector<Orlo::DataModel::Objects::ICaptureParam*> m_targets;
};

// A custom action naming an item's object lets go of all it looked up while the item is gone and
// connects again once it is back.
TEST(ModelCollectionItems, ACustomActionNamingAnItemsObjectFollowsTheCount)
{
    HandlerTest::SHandlerHarness h;
    h.factory.AddActionFactory("Probe", new TCustomActionFactory<CProbeAction>, 1);
    ASSERT_TRUE(h.Parse("<COLLECTION id='col' count='1' max_count='2'>"
                        "<PARAM id='$item_id$.p' max='1'/></COLLECTION>"
                        "<PARAM id='q' max='1'/>"
                        "<ACTION type='Probe' id='probe' param_ids='q;col[0].p'/>"))
        << testing::PrintToString(h.Messages(0));
    auto* col = Collection(h, "col");
    ASSERT_NE(col, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        col->SetCount(0);
        h.invoker.Pump();
        h.Param("q")->SetValue(0);
        RunAction(h, "probe");
        EXPECT_EQ(h.Param("q")->GetValue(), 0.0); // disconnected while the item is gone
        col->SetCount(2);
        col->SetCount(1);
        h.invoker.Pump();
        RunAction(h, "probe");
        EXPECT_EQ(h.Param("q")->GetValue(), 1.0);
        EXPECT_EQ(h.Param("col[0].p")->GetValue(), 1.0);
    }
    col->SetCount(0);
    h.invoker.Pump();
    RunAction(h, "probe");
    h.model.Clear();
}

// An item's OpenUrl logs its refusals to the skin's log: the item's build log is gone.
TEST(ModelCollectionItems, AnItemsOpenUrlLogsToTheSkinsLog)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(h.Parse("<COLLECTION id='col' count='1' max_count='1'>"
                        "<FUNCTION_INVOKE_ACTION id='$item_id$.web' function='OpenUrl' arg_url=\"'file:///etc/passwd'\"/>"
                        "</COLLECTION>"));
    h.log.Clear();
    RunAction(h, "col[0].web");
    EXPECT_EQ(h.Messages(1),
              (std::vector<std::string>{"OpenUrl: 'file:///etc/passwd' is not a web or mail address; not opened"}));
    h.model.Clear();
}

// A list reset in one turn, or many times, gives each index its own item back: every item is
// built once and takes its elements from the skin's budget once.
TEST(ModelCollectionItems, AListResetGivesEachIndexItsItemBack)
{
    HandlerTest::SHandlerHarness h;
    CSkinElementAccount account;
    // Room for the list's items twice over (two elements each, and what making an item costs).
    const int64_t limit = 20 * (2 + CSkinElementBudget::kCollectionItemCost);
    account.Open(std::make_shared<CSkinElementBudget>(limit));
    h.parser.SetElementAccount(&account);
    ASSERT_TRUE(h.Parse("<COLLECTION id='list' count='10' max_count='10'><PARAM id='$item_id$.a'/>"
                        "<PARAM id='$item_id$.b'/></COLLECTION>"))
        << testing::PrintToString(h.Messages(0));
    auto built = [&] {
        int count = 0;
        for (int i = 0; i < 10; ++i)
            count += h.Param(("list[" + std::to_string(i) + "].b").c_str()) ? 1 : 0;
        return count;
    };
    ASSERT_EQ(built(), 10);
    auto* first = h.Param("list[0].a");
    auto* count = h.Param("list.count");
    ASSERT_NE(count, nullptr);
    const CSkinElementBudget& budget = *account.GetBudget();
    const auto used = budget.GetUsed(CSkinElementBudget::kSecondPass);
    for (int reset = 0; reset < 4; ++reset) {
        count->SetValue(0);
        EXPECT_EQ(built(), 0);
        count->SetValue(10);
        EXPECT_EQ(built(), 10);
        h.invoker.Pump();
    }
    EXPECT_EQ(h.Param("list[0].a"), first);
    EXPECT_EQ(budget.GetUsed(CSkinElementBudget::kSecondPass), used);
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
    h.model.Clear();
    h.invoker.Pump();
}

// A model whose COLLECTION "list" holds one STRING "s" an item.
struct SItemShareHarness : HandlerTest::SHandlerHarness
{
    static constexpr uint64_t kMiB = uint64_t(1) << 20;

    // Writes half a MiB into the strings of items 0 to 3; how many took it.
    int Fill()
    {
        const std::string text(kMiB / 2, 'x');
        int filled = 0;
        for (int i = 0; i < 4; ++i) {
            auto* s = FindObjectOfKind<Orlo::DataModel::Objects::ICaptureString>(
                model.GetObjects(), ("list[" + std::to_string(i) + "].s").c_str(), false);
            if (s) {
                s->SetValue(text.c_str());
                filled += std::strlen(s->GetValue()) == text.size() ? 1 : 0;
            }
        }
        return filled;
    }
    void SetCount(int count) { Param("list.count")->SetValue(count); }
    ~SItemShareHarness()
    {
        model.Clear();
        invoker.Pump();
    }
};

// A retired item keeps what it holds in the skin's share, and gives it back only when the skin
// goes: a count cycled many times, or reset in one turn, gives each index its item back with its
// strings and takes no more of the share.
TEST(CollectionItemShare, RetiredItemsKeepTheirShareUntilTheSkinGoes)
{
    const HandlerTest::CShareLimit limit(3 * SItemShareHarness::kMiB);
    SItemShareHarness h;
    ASSERT_TRUE(
        h.Parse("<COLLECTION id='list' count='0' max_count='8'><STRING id='$item_id$.s'/></COLLECTION>"))
        << testing::PrintToString(h.Messages(0));
    for (int cycle = 0; cycle < 20; ++cycle) {
        h.SetCount(4);
        h.invoker.Pump();
        ASSERT_EQ(h.Fill(), 4) << "cycle " << cycle;
        h.SetCount(0);
        h.invoker.Pump();
    }
    h.SetCount(4);
    h.SetCount(0);
    h.SetCount(4);
    EXPECT_EQ(h.Fill(), 4);
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
    EXPECT_EQ(h.model.GetMemoryShare()->GetRetired(), 0u);
    // Items 4 to 7 are new: their strings find 1 MiB left.
    h.SetCount(8);
    auto* s =
        FindObjectOfKind<Orlo::DataModel::Objects::ICaptureString>(h.model.GetObjects(), "list[4].s", false);
    ASSERT_NE(s, nullptr);
    s->SetValue(std::string(2 * SItemShareHarness::kMiB, 'x').c_str());
    EXPECT_EQ(std::strlen(s->GetValue()), 0u);
}

} // namespace
