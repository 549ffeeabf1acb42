/*
 * Checks who owns a command, and which commands run, as a list is executed or destroyed. Commands
 * still listed run in order and are deleted by the list, while removed ones return to their owner,
 * even when removed during a run. The shared log records runs and the counter deletions, so the
 * two can be told apart.
 */
#include "system/locked_command_list.h"

#include <gtest/gtest.h>

#include "tests/system/thread_test_support.h"

namespace Orlo::System {
namespace {

using Testing::CLoggingCommand;
using Testing::CRunLog;

TEST(CLockedCommandList, DestructionRunsAndDeletesTheCommandsInOrderExceptRemovedOnes)
{
    CRunLog log;
    std::atomic<int> deletions{0};
    auto kept = std::make_unique<CLoggingCommand>(log, "removed", &deletions);
    {
        CLockedCommandList list;
        list.Add(new CLoggingCommand(log, "a", &deletions));
        list.Add(kept.get());
        list.Add(new CLoggingCommand(log, "b", &deletions));
        // A null is not stored: three commands added less one removed leaves the 2 counted below.
        list.Add(nullptr);
        list.Remove(kept.get());
        EXPECT_EQ(list.GetCount(), 2);
    }
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(deletions.load(), 2);
}

TEST(CLockedCommandList, ACommandThatRemovesItselfWhileRunningIsGivenBackNotDeleted)
{
    CRunLog log;
    std::atomic<int> deletions{0};
    CLockedCommandList list;
    // The lambda captures this pointer by reference, so it can be set once the command exists, but
    // before ExecuteAll.
    CLoggingCommand* self = nullptr;
    auto owned = std::make_unique<CLoggingCommand>(log, "self", &deletions, [&] { list.Remove(self); });
    self = owned.get();
    list.Add(self);
    list.Add(new CLoggingCommand(log, "next", &deletions));
    list.ExecuteAll();
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"self", "next"}));
    EXPECT_EQ(deletions.load(), 1); // only "next": "self" is its owner's again
    owned.reset();
    EXPECT_EQ(deletions.load(), 2);
}

TEST(CLockedCommandList, ACommandMayRemoveALaterOneAndAddMoreWhileRunning)
{
    CRunLog log;
    std::atomic<int> deletions{0};
    CLockedCommandList list;
    auto later = std::make_unique<CLoggingCommand>(log, "later", &deletions);
    list.Add(new CLoggingCommand(log, "first", &deletions, [&] {
        list.Remove(later.get());
        list.Add(new CLoggingCommand(log, "added", &deletions));
    }));
    list.Add(later.get());
    list.ExecuteAll();
    EXPECT_EQ(log.GetEntries(), (std::vector<std::string>{"first", "added"}));
    // "first" and "added", which ran in the same ExecuteAll; "later" still belongs to its
    // unique_ptr.
    EXPECT_EQ(deletions.load(), 2);
    EXPECT_EQ(list.GetCount(), 0);
}

} // namespace
} // namespace Orlo::System
