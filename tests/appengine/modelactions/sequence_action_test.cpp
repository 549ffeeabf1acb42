#include "appengine/modelactions/sequence_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appengine/model/custom_action_wrapper.h"
#include "appengine/model/model_action.h"
#include "core/command.h"
#include "core/scope_tree.h"
#include "datamodel/actions.h"
#include "tests/appengine/modelactions/model_actions_test_support.h"
#include "tests/support/allocation_guard.h"
#include "tests/support/linear_growth.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CAction;

namespace {

struct SequenceAction : testing::Test, ModelActionsTest::SModelHarness
{
    SequenceAction()
    {
        for (const char* id : {"a", "b"})
            model.AddAction(
                id, new CAction(Core::MakeCommand([this, id] { runs.push_back(id); }).release(), true),
                nullptr, 1);
    }
    std::vector<std::string> runs;
};

} // namespace

TEST_F(SequenceAction, RunsItsActionsInListOrderAndSkipsWhatDidNotResolve)
{
    struct Case
    {
        const char* ids;
        bool linked;
        std::vector<std::string> runs;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a;b;a", true, {"a", "b", "a"}, {}},
        {"a;;b",
         false,
         {"a", "b"},
         {": Unknown identifier (object does not exist).", "Fatal error: model parsing failed"}},
        {"a;missing",
         false,
         {"a"},
         {"missing: Unknown identifier (object does not exist).", "Fatal error: model parsing failed"}},
    };
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids);
        log.Clear();
        runs.clear();
        const std::string id = "s" + std::to_string(++count);
        EXPECT_EQ(Parse("<ACTION type='Sequence' id='" + id + "' action_ids='" + c.ids + "'/>"), c.linked);
        EXPECT_EQ(Messages(0), c.errors);
        ASSERT_NE(Action(id.c_str()), nullptr);
        Action(id.c_str())->Execute();
        EXPECT_EQ(runs, c.runs);
    }
}

TEST_F(SequenceAction, WithoutAnIdListNothingIsCreated)
{
    EXPECT_FALSE(Parse("<ACTION type='Sequence' id='s' action_ids=''/>"));
    EXPECT_EQ(Messages(0),
              (std::vector<std::string>{
                  "cannot create action: action_ids attribute should be a valid list of actions identifiers",
                  "Fatal error: model parsing failed"}));
    EXPECT_EQ(Action("s"), nullptr);
    log.Clear();
    EXPECT_FALSE(Parse("<ACTION type='Sequence' action_ids='a'/>"));
    EXPECT_EQ(Messages(0),
              (std::vector<std::string>{"Cannot create action of type Sequence: id field is empty.",
                                        "Fatal error: model parsing failed"}));
}

// A sequence reached again while it runs (itself, or through another sequence) is not re-entered,
// and each sequence on the loop is reported once when linked.
TEST_F(SequenceAction, ASequenceThatContainsItselfRunsOnce)
{
    ASSERT_TRUE(Parse("<ACTION type='Sequence' id='self' action_ids='a;self'/>"
                      "<ACTION type='Sequence' id='s1' action_ids='a;s2'/>"
                      "<ACTION type='Sequence' id='s2' action_ids='s1;b'/>"));
    EXPECT_EQ(Messages(1), (std::vector<std::string>{
                               "self: the sequence contains itself; it is not run again while it runs.",
                               "s1: the sequence contains itself; it is not run again while it runs.",
                               "s2: the sequence contains itself; it is not run again while it runs."}));
    Action("self")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"a"}));
    runs.clear();
    Action("s1")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"a", "b"}));
    runs.clear();
    Action("s2")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"a", "b"}));
    // Runs again later: the guard only holds while a run is on.
    runs.clear();
    Action("self")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"a"}));
}

// One walk learns the answer of every sequence it reaches: one that leads into a loop without
// being on it is not reported, whichever of them links first.
TEST_F(SequenceAction, OnlyTheSequencesOnALoopAreReported)
{
    ASSERT_TRUE(Parse("<ACTION type='Sequence' id='into' action_ids='a;l1'/>"
                      "<ACTION type='Sequence' id='l1' action_ids='l2'/>"
                      "<ACTION type='Sequence' id='l2' action_ids='l1;b;after'/>"
                      "<ACTION type='Sequence' id='after' action_ids='a'/>"));
    EXPECT_EQ(Messages(1), (std::vector<std::string>{
                               "l1: the sequence contains itself; it is not run again while it runs.",
                               "l2: the sequence contains itself; it is not run again while it runs."}));
    Action("into")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"a", "b", "a"}));
}

// An action of the list that tears the model down (a skin unloaded from it) ends the run: the
// actions after it are gone with the model.
TEST_F(SequenceAction, AModelClearedByOneOfItsActionsEndsTheRun)
{
    struct CClearModel final : CBaseCustomAction
    {
        explicit CClearModel(CSkinModel& model) : model(model) {}
        bool Connect(IAppModelConnect&) override { return true; }
        void Disconnect() override {}
        void Execute() override { model.Clear(); }
        CSkinModel& model;
    };
    ASSERT_TRUE(model.AddActionWrapper("clear", new CCustomActionWrapper(new CClearModel(model)), nullptr, 1));
    ASSERT_TRUE(Parse("<ACTION type='Sequence' id='s' action_ids='a;clear;b'/>"));
    Action("s")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"a"}));
    EXPECT_EQ(Action("s"), nullptr);
}

// The sequence belongs to a collection item whose first action lowers the count: the item stops
// there and the rest of its list does not run; back, the item runs its whole list again.
TEST_F(SequenceAction, AStepThatStopsItsScopeEndsTheRunUntilTheScopeRunsAgain)
{
    Core::CScope item;
    bool retire = true;
    model.AddAction("retire", new CAction(Core::MakeCommand([&] {
                                              runs.push_back("retire");
                                              if (retire)
                                                  item.Suspend();
                                          }).release(),
                                          true),
                    nullptr, 1);
    {
        const Core::CBuildingScope building(&item);
        ASSERT_TRUE(Parse("<ACTION type='Sequence' id='s' action_ids='retire;a;b'/>"));
    }
    Action("s")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"retire"}));

    retire = false;
    item.Resume();
    runs.clear();
    Action("s")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"retire", "a", "b"}));
}

namespace {

// A custom action that notes its runs, with nothing of scopes of its own.
class CNotingAction final : public CBaseCustomAction
{
public:
    CNotingAction(std::vector<std::string>& runs, const char* name) : m_runs(runs), m_name(name) {}
    bool Connect(IAppModelConnect&) override { return true; }
    void Disconnect() override {}
    void Execute() override { m_runs.push_back(m_name); }

private:
    std::vector<std::string>& m_runs;
    std::string m_name;
};

} // namespace

// A sequence of the skin whose first step retires an item: the item's actions later in the list
// (a model action, a custom action) refuse to run, the skin's own still run; with the item
// running, every step runs.
TEST_F(SequenceAction, AStepThatStopsAnotherScopeLeavesThatScopesActionsUnrun)
{
    Core::CScope item;
    bool retire = true;
    model.AddAction("retire", new CAction(Core::MakeCommand([&] {
                                              runs.push_back("retire");
                                              if (retire)
                                                  item.Suspend();
                                          }).release(),
                                          true),
                    nullptr, 1);
    {
        const Core::CBuildingScope building(&item);
        model.AddAction("item.script",
                        new CAction(Core::MakeCommand([this] { runs.push_back("item.script"); }).release(), true),
                        nullptr, 1);
        ASSERT_TRUE(model.AddActionWrapper("item.custom", new CCustomActionWrapper(new CNotingAction(runs, "item.custom")),
                                           nullptr, 1));
    }
    ASSERT_TRUE(Parse("<ACTION type='Sequence' id='s' action_ids='retire;item.script;item.custom;a'/>"));
    Action("s")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"retire", "a"}));

    retire = false;
    item.Resume();
    runs.clear();
    Action("s")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"retire", "item.script", "item.custom", "a"}));
}

// The same through a collection of the document: the sequence's first step lowers the count,
// which retires the item; the item's PARAM's "ResetValue" and its own Sequence, later in the list,
// refuse to run. With the item there, they run.
TEST_F(SequenceAction, ARetiredCollectionItemsActionsDoNotRunFromASequence)
{
    bool retire = true;
    model.AddAction("retire", new CAction(Core::MakeCommand([&] {
                                              runs.push_back("retire");
                                              if (retire)
                                                  FindParamById(model.GetObjects(), "list.count", false)->SetValue(0);
                                          }).release(),
                                          true),
                    nullptr, 1);
    ASSERT_TRUE(Parse("<COLLECTION id='list' count='1' max_count='1'>"
                      "<PARAM id='$item_id$.p' max='1'/><ACTION type='Sequence' id='$item_id$.s' action_ids='b'/>"
                      "</COLLECTION>"
                      "<ACTION type='Sequence' id='s' action_ids='retire;list[0].p.ResetValue;list[0].s;a'/>"))
        << testing::PrintToString(Messages(0));
    DataModel::Objects::ICaptureParam* p = FindParamById(model.GetObjects(), "list[0].p", false);
    ASSERT_NE(p, nullptr);
    p->SetValue(1);
    Action("s")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"retire", "a"}));
    EXPECT_EQ(p->GetValue(), 1);

    retire = false;
    FindParamById(model.GetObjects(), "list.count", false)->SetValue(1);
    runs.clear();
    Action("s")->Execute();
    EXPECT_EQ(runs, (std::vector<std::string>{"retire", "b", "a"}));
    EXPECT_EQ(p->GetValue(), 0);
}

// A loop of sequences each naming the next: every one learns it is on the loop from one walk, so
// the link step grows with the length of the chain, not its square (counted by the bytes the
// parse allocates: each walk allocates its nodes).
TEST(SequenceActionChain, ALongLoopLinksInLinearTime)
{
    const auto link = [](int count) {
        ModelActionsTest::SModelHarness harness;
        std::string body;
        for (int i = 0; i < count; ++i)
            body += "<ACTION type='Sequence' id='s" + std::to_string(i) + "' action_ids='s" +
                    std::to_string((i + 1) % count) + "'/>";
        bool parsed = false;
        uint64_t bytes = 0;
        {
            const Orlo::Test::CAllocationGuard guard;
            parsed = harness.Parse(body);
            bytes = uint64_t(guard.GetAllocatedBytes());
        }
        EXPECT_TRUE(parsed);
        EXPECT_EQ(harness.Messages(1).size(), size_t(count));
        return bytes;
    };
    double ratio = 0;
    EXPECT_TRUE(Orlo::Tests::GrowsLinearly(link, 100, &ratio)) << ratio;
}

TEST_F(SequenceAction, PreParseRecordsTheIdentifiersItNames)
{
    folder.MakeFile("p.xml", "<MODEL><ACTION type='Sequence' id='s' action_ids='x;y'/></MODEL>");
    ASSERT_TRUE(factory.PreParseModel((folder / "p.xml").c_str()));
    EXPECT_TRUE(model.GetWantedIds().IsIdExposed("x"));
    EXPECT_TRUE(model.GetWantedIds().IsIdExposed("y"));
    EXPECT_TRUE(Messages(0).empty());
}
