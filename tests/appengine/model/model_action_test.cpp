#include "appengine/model/model_action.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Orlo::DataModel::Objects::CAction;

namespace {

class CCall final : public Orlo::Core::ICommand
{
public:
    CCall(std::function<void()> body, int* deaths = nullptr) : m_body(std::move(body)), m_deaths(deaths) {}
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
    EXPECT_EQ(journal, (std::vector<std::string>{"enable", "enable", "start", "end"}));
}

TEST(ModelAction, ReentrantRunNotifiesOnce)
{
    std::vector<std::string> journal;
    int depth = 0;
    CAction* self = nullptr;
    CAction action(new CCall([&] {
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
        CAction action(&borrowed, false);
        action.Disconnect();
        action.Disconnect();
        action.Execute();
    }
    EXPECT_EQ(deaths, 0);

    auto* owned = new CCall([] {}, &deaths);
    CAction action(owned, true);
    action.SetCommand(owned, true); // the same command stays alive
    EXPECT_EQ(deaths, 0);
    action.SetCommand(nullptr, false);
    EXPECT_EQ(deaths, 1);
}

TEST(ModelAction, DisconnectFromInsideItsOwnCommandKeepsItAliveUntilReturn)
{
    int deaths = 0;
    CAction* self = nullptr;
    bool ranAfter = false;
    CAction action(new CCall(
                       [&] {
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
