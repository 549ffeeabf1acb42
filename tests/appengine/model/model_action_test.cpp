/*
 * Exercises a model action through small commands that wrap lambdas, checking when it runs, what
 * it tells its listeners and when it deletes its command. The same command type serves as the
 * action's body and as a listener on its events, so a run and its notifications land in local
 * counters and journals that the lambdas capture by reference. The last test builds actions inside
 * nested scopes, then suspends, resumes and ends those scopes around identical runs.
 */
#include "appengine/model/model_action.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/custom_action_wrapper.h"
#include "core/scope_tree.h"

using Orlo::DataModel::Objects::CAction;

namespace {

class CCall final : public Orlo::Core::ICommand
{
public:
    CCall(std::function<void()> body, int* deaths = nullptr) : m_body(std::move(body)), m_deaths(deaths) {}
    // The count lets a test see the moment an action deletes its command, so the counter must
    // outlive the command.
    ~CCall() override
    {
        if (m_deaths)
            ++*m_deaths;
    }
    void Execute() override { m_body(); }

private:
    std::function<void()> m_body;
    int* m_deaths;
};

} // namespace

TEST(ModelAction, EnabledStateAndExecutingNotifications)
{
    std::vector<std::string> journal;
    int runs = 0;
    CAction action(new CCall([&] { ++runs; }), true);
    // The flag is read at the moment of the notification, so the journal also proves that it is
    // set before the first one and cleared before the second.
    CCall onExecuting([&] { journal.push_back(action.IsExecuting() ? "start" : "end"); });
    CCall onEnable([&] { journal.push_back("enable"); });
    action.GetExecutingChangedEvent()->AddListener(&onExecuting);
    action.GetEnableChangedEvent()->AddListener(&onEnable);

    action.SetEnabled(true);
    action.SetEnabled(false);
    action.Execute();
    EXPECT_EQ(runs, 0);
    action.SetEnabled(true);
    action.Execute();
    EXPECT_EQ(runs, 1);
    // Three SetEnabled calls leave two "enable" entries: the first repeats the state the action
    // starts in and is silent. The refused run adds nothing.
    EXPECT_EQ(journal, (std::vector<std::string>{"enable", "enable", "start", "end"}));
}

TEST(ModelAction, ReentrantRunNotifiesOnce)
{
    std::vector<std::string> journal;
    int depth = 0;
    CAction* self = nullptr;
    CAction action(new CCall([&] {
                       // Nested runs take depth from 1 to 3, where the recursion stops. The body
                       // runs three times, yet listeners hear only the outermost start and end.
                       if (++depth < 3)
                           self->Execute();
                   }),
                   true);
    self = &action;
    CCall onExecuting([&] { journal.push_back(action.IsExecuting() ? "start" : "end"); });
    action.GetExecutingChangedEvent()->AddListener(&onExecuting);
    action.Execute();
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(journal, (std::vector<std::string>{"start", "end"}));
}

TEST(ModelAction, DisconnectAndSetCommandRespectOwnership)
{
    int deaths = 0;
    CCall borrowed([] {}, &deaths);
    {
        // False leaves ownership with the caller: the action's end must not delete a command that
        // lives on the stack.
        CAction action(&borrowed, false);
        action.Disconnect();
        action.Disconnect();
        action.Execute();
    }
    EXPECT_EQ(deaths, 0);

    auto* owned = new CCall([] {}, &deaths);
    CAction action(owned, true);
    // Releasing the old command before comparing it with the new one would leave the action
    // holding a deleted pointer.
    action.SetCommand(owned, true); // the same command stays alive
    EXPECT_EQ(deaths, 0);
    action.SetCommand(nullptr, false);
    // Only the owned command is counted here; the borrowed one lives until the test returns.
    EXPECT_EQ(deaths, 1);
}

TEST(ModelAction, DisconnectFromInsideItsOwnCommandKeepsItAliveUntilReturn)
{
    int deaths = 0;
    CAction* self = nullptr;
    bool ranAfter = false;
    CAction action(new CCall(
                       [&] {
                           // The running lambda and its captures live inside the command, so
                           // deleting it here would pull them away before the next line. Deletion
                           // has to wait until the run unwinds.
                           self->Disconnect();
                           ranAfter = true; // the command's own state is still valid here
                       },
                       &deaths),
                   true);
    self = &action;
    action.Execute();
    EXPECT_TRUE(ranAfter);
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(action.IsExecuting());
    action.Execute();
}

namespace {

// A custom action type written with no thought of scopes: no hook, no check of its own.
class CCountingAction final : public Orlo::AppEngine::CBaseCustomAction
{
public:
    explicit CCountingAction(int& runs) : m_runs(runs) {}
    bool Connect(Orlo::AppEngine::IAppModelConnect&) override { return true; }
    void Disconnect() override {}
    void Execute() override { ++m_runs; }

private:
    int& m_runs;
};

} // namespace

// Every action joins the scope it is built in by its base: a new custom action type (through its
// wrapper) and a model action run nothing, and tell their executing listeners nothing, while that
// scope or one above it is stopped, whoever runs them; they run again once it runs. Built outside
// any scope (the plug-in's own actions), an action always runs.
TEST(ModelAction, AnActionOfAStoppedScopeRefusesToRunByItsBase)
{
    using Orlo::AppEngine::CCustomActionWrapper;
    Orlo::Core::CScope skin;
    Orlo::Core::CScope item(&skin);
    int customRuns = 0;
    int plainRuns = 0;
    std::unique_ptr<CCustomActionWrapper> custom;
    std::unique_ptr<CAction> plain;
    {
        // Membership is taken at construction, so both actions are made while this guard lives;
        // the one built after the block belongs to no scope.
        const Orlo::Core::CBuildingScope building(&item);
        custom = std::make_unique<CCustomActionWrapper>(new CCountingAction(customRuns));
        plain = std::make_unique<CAction>(new CCall([&] { ++plainRuns; }), true);
    }
    int outsideRuns = 0;
    CCustomActionWrapper outside(new CCountingAction(outsideRuns));
    int told = 0;
    CCall tell([&] { ++told; });
    custom->GetExecutingChangedEvent()->Connect(&tell);
    plain->GetExecutingChangedEvent()->Connect(&tell);
    const auto runAll = [&] {
        custom->Execute();
        plain->Execute();
    };
    runAll();
    EXPECT_EQ(customRuns, 1);
    EXPECT_EQ(plainRuns, 1);
    // Two actions share the listener and each reports a start and an end: 2 x 2 = 4.
    EXPECT_EQ(told, 4);
    // The actions' own scope is stopped first, then its parent alone, since each pass resumes what
    // it suspended. The outside action runs once per pass, giving 2.
    for (Orlo::Core::CScope* stopped : {&item, &skin}) {
        stopped->Suspend();
        runAll();
        EXPECT_EQ(customRuns, 1);
        EXPECT_EQ(plainRuns, 1);
        EXPECT_EQ(told, 4);
        EXPECT_FALSE(custom->IsExecuting());
        outside.Execute(); // in no scope
        stopped->Resume();
    }
    runAll();
    EXPECT_EQ(customRuns, 2);
    EXPECT_EQ(plainRuns, 2);
    EXPECT_EQ(told, 8);
    EXPECT_EQ(outsideRuns, 2);
    // Ending a scope stops its actions as well: the counts stay at 2.
    item.End();
    runAll();
    EXPECT_EQ(customRuns, 2);
    EXPECT_EQ(plainRuns, 2);
    // The listener is declared after the actions and so destroyed before them; it is detached
    // while all are alive.
    custom->GetExecutingChangedEvent()->Disconnect(&tell);
    plain->GetExecutingChangedEvent()->Disconnect(&tell);
}
