#include "core/scope_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/work_clock.h"
#include "tests/support/linear_growth.h"

namespace Orlo::Core {
namespace {

struct SCounts
{
    int suspends = 0;
    int resumes = 0;
    int ends = 0;
};

std::unique_ptr<CScopeHooks> Hooks(SCounts& counts, CScope* scope = nullptr)
{
    auto suspend = [&counts] { ++counts.suspends; };
    auto resume = [&counts] { ++counts.resumes; };
    auto end = [&counts] { ++counts.ends; };
    return scope ? std::make_unique<CScopeHooks>(scope, suspend, resume, end)
                 : std::make_unique<CScopeHooks>(suspend, resume, end);
}

TEST(ScopeTree, MembersJoinTheScopeBeingBuiltAndAreToldOncePerChange)
{
    CScope skin;
    CScope item(&skin);
    SCounts inSkin, inItem;
    std::unique_ptr<CScopeHooks> a, b;
    {
        CBuildingScope building(&skin);
        a = Hooks(inSkin);
        {
            CBuildingScope nested(&item);
            b = Hooks(inItem);
        }
        EXPECT_EQ(CBuildingScope::Current(), &skin);
    }
    EXPECT_EQ(CBuildingScope::Current(), nullptr);
    EXPECT_EQ(a->GetScope(), &skin);
    EXPECT_EQ(b->GetScope(), &item);

    item.Suspend();
    item.Suspend(); // counted: told once
    skin.Suspend();
    EXPECT_EQ(inItem.suspends, 1);
    EXPECT_EQ(inSkin.suspends, 1);
    // The enclosing scope comes back; the item retired on its own stays stopped.
    skin.Resume();
    EXPECT_EQ(inSkin.resumes, 1);
    EXPECT_EQ(inItem.resumes, 0);
    EXPECT_FALSE(b->IsScopeRunning());
    item.Resume();
    item.Resume();
    EXPECT_EQ(inItem.resumes, 1);
    EXPECT_TRUE(b->IsScopeRunning());
}

TEST(ScopeTree, AMemberMadeInAStoppedScopeKnowsItAndAMovedScopeTakesItsNewParentsState)
{
    CScope skin;
    CScope item(&skin);
    item.Suspend();
    SCounts counts;
    auto member = Hooks(counts, &item);
    EXPECT_FALSE(member->IsScopeRunning());
    EXPECT_EQ(counts.suspends, 0);

    // A nested skin's scope moved under a retired item stops with it.
    CScope nested(&skin);
    SCounts inNested;
    auto nestedMember = Hooks(inNested, &nested);
    nested.SetParent(&item);
    EXPECT_EQ(inNested.suspends, 1);
    item.Resume();
    EXPECT_EQ(inNested.resumes, 1);
    EXPECT_EQ(counts.resumes, 1);
}

TEST(ScopeTree, EndReachesEveryMemberOnceLeavesFirstAndLaterMembersAtOnce)
{
    std::string order;
    CScope skin;
    CScope item(&skin);
    CScopeHooks top(&skin, {}, {}, [&order] { order += "skin;"; });
    CScopeHooks leaf(&item, {}, {}, [&order] { order += "item;"; });
    item.Suspend();
    skin.End();
    skin.End();
    EXPECT_EQ(order, "item;skin;");
    EXPECT_TRUE(item.IsEnded());
    SCounts late;
    auto lateMember = Hooks(late);
    lateMember->JoinScope(&item);
    EXPECT_EQ(late.ends, 1);
    item.Resume();
    EXPECT_EQ(late.resumes, 0);
}

// A skin's reload: the scope ended by the unload runs again, stopped while the scope above is.
// The scope whose work runs: the one being built, or the one a run names (an action's, null for
// one of no scope) without changing what members join; the innermost of either wins.
TEST(ScopeTree, TheRunningScopeIsTheInnermostBuiltOrNamed)
{
    CScope skin;
    CScope item(&skin);
    EXPECT_EQ(CRunningScope::Current(), nullptr);
    {
        const CBuildingScope building(&skin);
        EXPECT_EQ(CRunningScope::Current(), &skin);
        {
            const CRunningScope running(&item);
            EXPECT_EQ(CRunningScope::Current(), &item);
            EXPECT_EQ(CBuildingScope::Current(), &skin);
            {
                const CBuildingScope nested(&skin);
                EXPECT_EQ(CRunningScope::Current(), &skin);
            }
            EXPECT_EQ(CRunningScope::Current(), &item);
            const CRunningScope none(nullptr);
            EXPECT_EQ(CRunningScope::Current(), nullptr);
        }
        EXPECT_EQ(CRunningScope::Current(), &skin);
    }
    EXPECT_EQ(CRunningScope::Current(), nullptr);
}

TEST(ScopeTree, AReopenedScopeTellsItsRemainingMembersAgain)
{
    CScope item;
    CScope nested(&item);
    SCounts counts;
    auto member = Hooks(counts, &nested);
    nested.End();
    EXPECT_EQ(counts.ends, 1);
    item.Suspend();
    EXPECT_EQ(counts.suspends, 0);
    nested.Reopen();
    EXPECT_FALSE(nested.IsEnded());
    EXPECT_FALSE(member->IsScopeRunning());
    item.Resume();
    EXPECT_EQ(counts.resumes, 1);
    item.Suspend();
    EXPECT_EQ(counts.suspends, 1);
    // Under an ended scope it stays ended.
    item.End();
    nested.Reopen();
    EXPECT_TRUE(nested.IsEnded());
    EXPECT_EQ(counts.ends, 2);
}

TEST(ScopeTree, MembersAndScopesMayGoInEitherOrderAndDuringACall)
{
    auto skin = std::make_unique<CScope>();
    auto item = std::make_unique<CScope>(skin.get());
    SCounts counts;
    auto member = Hooks(counts, item.get());
    // A member deleting another while it is told.
    std::unique_ptr<CScopeHooks> victim = Hooks(counts, item.get());
    CScopeHooks killer(item.get(), [&victim] { victim.reset(); }, {});
    skin->Suspend();
    EXPECT_EQ(victim, nullptr);
    item.reset();
    EXPECT_EQ(member->GetScope(), nullptr);
    EXPECT_TRUE(member->IsScopeRunning());
    EXPECT_EQ(skin->GetChildCount(), 0u);
    member.reset();
    skin.reset();
}

// A scope of many members (a skin's thousands of actions): members leaving in any order cost the
// same each, and a walk whose calls delete members, or add some, still tells every one left once.
TEST(ScopeTree, MembersLeaveAtTheSameCostHoweverManyAndWalksSeeTheRest)
{
    const auto leave = [](int count) {
        CScope scope;
        std::vector<std::unique_ptr<CScopeHooks>> members;
        for (int i = 0; i < count; ++i)
            members.push_back(std::make_unique<CScopeHooks>(&scope, [] {}, [] {}));
        const uint64_t before = CScope::GetLeaveSteps();
        for (auto& member : members)
            member.reset();
        return CScope::GetLeaveSteps() - before;
    };
    double ratio = 0;
    EXPECT_TRUE(Orlo::Tests::GrowsLinearly(leave, 20000, &ratio)) << ratio;

    CScope scope;
    SCounts counts;
    std::vector<std::unique_ptr<CScopeHooks>> members;
    for (int i = 0; i < 100; ++i)
        members.push_back(Hooks(counts, &scope));
    for (int i = 0; i < 100; i += 2)
        members[size_t(i)].reset();
    std::vector<std::unique_ptr<CScopeHooks>> added;
    CScopeHooks killer(&scope, [&] {
        for (int i = 1; i < 50; i += 2)
            members[size_t(i)].reset();
        added.push_back(Hooks(counts, &scope));
    }, {});
    EXPECT_EQ(scope.GetMemberCount(), 51u);
    scope.Suspend();
    EXPECT_EQ(counts.suspends, 25);
    EXPECT_EQ(scope.GetMemberCount(), 27u);
    scope.Resume();
    EXPECT_EQ(counts.resumes, 26);
    members.clear();
    added.clear();
    EXPECT_EQ(scope.GetMemberCount(), 1u);
}

// Each member starts its stop as it is told; the waits they leave run once the outermost walk has
// told them all (n workers finishing their runs together, not one after the other).
TEST(ScopeTree, WaitsLeftByMembersRunAtTheEndOfTheOutermostWalk)
{
    CScope skin;
    CScope item(&skin);
    std::vector<std::string> log;
    auto member = [&](CScope* scope, const std::string& name) {
        auto stop = [&log, name] {
            log.push_back("stop " + name);
            WaitAtWalkEnd([&log, name] { log.push_back("wait " + name); });
        };
        return std::make_unique<CScopeHooks>(scope, stop, [] {}, stop);
    };
    auto a = member(&skin, "a");
    auto b = member(&item, "b");
    skin.Suspend();
    EXPECT_EQ(log, (std::vector<std::string>{"stop b", "stop a", "wait b", "wait a"}));
    log.clear();
    skin.Resume();
    skin.End();
    EXPECT_EQ(log, (std::vector<std::string>{"stop b", "stop a", "wait b", "wait a"}));
    log.clear();
    WaitAtWalkEnd([&log] { log.push_back("outside"); });
    EXPECT_EQ(log, std::vector<std::string>{"outside"});
}

// A walk's bookkeeping runs whole (the members' own checks go on past the skin's limit), but what
// the skin hangs on a member's change (its actions on a link a revive resumes) runs on its clock:
// cut past the limit, the skin told once; the plug-in's listener on the same change runs whole.
TEST(ScopeTree, AWalksMembersRunWholeAndTheSkinsListenersTheyReachOnItsClock)
{
    constexpr uint64_t kMaxSteps = 20'000'000;
    constexpr uint64_t kMemberSteps = 20'000;
    auto clock = std::make_shared<CWorkClock>();
    clock->SetLimitFactor(0.1); // 25 ms a turn
    int told = 0;
    clock->SetStopHandler([&](const std::string&) { ++told; });
    CScope skin;
    CScope item(&skin);
    CEventProvider linked;
    uint64_t skinSteps = 0, pluginSteps = 0, memberSteps = 0;
    auto actions = MakeCommand([&] {
        volatile uint64_t sink = 0;
        while (skinSteps < kMaxSteps && WorkCheck("the skin's sequence")) {
            for (int i = 0; i < 100; ++i)
                sink = sink + uint64_t(i);
            ++skinSteps;
        }
    });
    auto plugin = MakeCommand([&] { pluginSteps += WorkCheckNow("the internals' listener") ? 1 : 0; });
    CScopeHooks link(
        &item, [] {},
        [&] {
            linked.Notify();
            for (uint64_t i = 0; i < kMemberSteps; ++i)
                memberSteps += WorkCheck("the member's bookkeeping") ? 1 : 0;
        },
        [] {});
    {
        const CWorkTurn load(clock, CWorkClock::EKind::kLoad);
        linked.Connect(actions.get());
    }
    linked.Connect(plugin.get());
    item.Suspend();
    {
        const CWorkTurn tick(clock);
        item.Resume();
        EXPECT_FALSE(WorkCheckNow("the tick after the revive"));
    }
    EXPECT_LT(skinSteps, kMaxSteps);
    EXPECT_EQ(pluginSteps, 1u);
    EXPECT_EQ(memberSteps, kMemberSteps);
    EXPECT_TRUE(clock->IsStopped());
    EXPECT_EQ(told, 1);
    linked.Disconnect(actions.get());
    linked.Disconnect(plugin.get());
}

} // namespace
} // namespace Orlo::Core
