#include "system/thread_object.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "system/events.h"
#include "tests/system/thread_test_support.h"

namespace Orlo::System {
namespace {

struct LevelCase
{
    float priority;
    int level;
};

constexpr LevelCase kLevelCases[] = {
    {0.0f, 0}, {0.1f, 0}, {0.17f, 1}, {0.5f, 3}, {0.99f, 5}, {1.0f, 6}, {2.0f, 6}, {-0.5f, 0}, {NAN, 6},
};

TEST(CThread, PriorityMapsToSevenLevelsWithTimeCriticalOnlyAtOne)
{
    for (const auto& c : kLevelCases) {
        SCOPED_TRACE(testing::Message() << "priority " << c.priority);
        EXPECT_EQ(CThread::GetPriorityLevel(c.priority), c.level);
    }
}

struct Context
{
    CEvent release{false};
    std::atomic<uint32_t> thread{0};
    bool result = true;
};

bool Body(void* context)
{
    auto* c = static_cast<Context*>(context);
    c->thread.store(CThread::GetCurrentThreadId());
    c->release.Wait(-1);
    return c->result;
}

TEST(CThread, RunsTheCallbackOnItsThreadAndEndsWithItsResult)
{
    Context context;
    CThread thread(&Body, &context, false);
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_FALSE(thread.IsCurrentThread()); // not started: false, also on this thread
    EXPECT_FALSE(thread.Wait(0));

    EXPECT_TRUE(thread.Start(-1.0f));
    EXPECT_NE(thread.GetThreadId(), 0u); // known when Start returns
    EXPECT_FALSE(thread.IsCurrentThread());
    EXPECT_FALSE(thread.Wait(0));
    uint32_t code = 7;
    EXPECT_FALSE(thread.GetExitCode(code));
    EXPECT_FALSE(thread.Terminate()); // no safe way: refused, the thread runs on

    context.release.Set();
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_EQ(context.thread.load(), thread.GetThreadId());
    ASSERT_TRUE(thread.GetExitCode(code));
    EXPECT_EQ(code, 1u);
}

TEST(CThread, ANullCallbackEndsAtOnceWithExitCodeZero)
{
    CThread thread(nullptr, nullptr, true);
    ASSERT_TRUE(thread.Wait(-1));
    uint32_t code = 7;
    ASSERT_TRUE(thread.GetExitCode(code));
    EXPECT_EQ(code, 0u);
}

TEST(CThread, PrioritiesAtOrBelowNormalNeedNoRights)
{
    for (float priority : {0.1f, 0.3f, 0.5f}) {
        SCOPED_TRACE(priority);
        CThread thread(nullptr, nullptr, false);
        EXPECT_TRUE(thread.Start(priority));
        EXPECT_TRUE(thread.Wait(-1));
    }
}

// NaN is no priority at all: the thread keeps its creator's, as with a negative one, and Start
// reports the creation (time critical would need rights a test run does not have).
TEST(CThread, NaNOrNegativePrioritiesLeaveTheCreatorsPriority)
{
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    for (float priority : {NAN, -1.0f}) {
        SCOPED_TRACE(priority);
        int nice = -100;
        const auto ownNice = [](void* context) {
            *static_cast<int*>(context) = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            return true;
        };
        CThread thread(ownNice, &nice, false);
        EXPECT_TRUE(thread.Start(priority));
        ASSERT_TRUE(thread.Wait(-1));
        EXPECT_EQ(nice, own);
    }
}

// A process started with "nice" keeps its nice value as normal: a worker at normal or below runs
// and says so, at a nice value never below the process's own (lowering it needs rights).
TEST(CThread, LevelsCountFromTheProcesssNiceValue)
{
    const auto run = [] {
        if (::nice(10) == -1)
            std::_Exit(2);
        const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
        const auto ownNice = [](void* context) {
            *static_cast<int*>(context) = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            return true;
        };
        const struct
        {
            float priority;
            int nice;
        } cases[] = {{0.5f, base}, {0.34f, std::min(base + 5, 19)}, {0.17f, std::min(base + 10, 19)}};
        for (const auto& c : cases) {
            int nice = -100;
            CThread thread(ownNice, &nice, false);
            if (!thread.Start(c.priority) || !thread.Wait(-1) || nice != c.nice)
                std::_Exit(1);
        }
        std::_Exit(0);
    };
    // A raised nice value cannot be lowered again without rights: only a child raises it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST(CThread, DestroyingTheObjectLeavesItsThreadRunning)
{
    Context context;
    CEvent finished(false);
    uint32_t id = 0;
    auto body = [](void* c) {
        auto* pair = static_cast<std::pair<Context*, CEvent*>*>(c);
        pair->first->release.Wait(-1);
        pair->second->Set();
        return true;
    };
    std::pair<Context*, CEvent*> both{&context, &finished};
    {
        CThread thread(body, &both, true);
        id = thread.GetThreadId();
    }
    context.release.Set();
    // True when it found the thread and saw it end, false when it had ended already.
    CThread::WaitForThreadId(id);
    EXPECT_TRUE(finished.Wait(20000));
    EXPECT_FALSE(CThread::WaitForThreadId(CThread::GetCurrentThreadId()));
    EXPECT_FALSE(CThread::WaitForThreadId(0));
}

TEST(CThread, ProcessorCountIsPositive)
{
    EXPECT_GE(CThread::GetProcessorCount(), 1);
}

TEST(CCommandThread, RunsItsCommandOnlyOnceStartedAndDeletesAnOwnedOne)
{
    Testing::CRunLog log;
    std::atomic<int> deletions{0};
    {
        CCommandThread thread(new Testing::CLoggingCommand(log, "run", &deletions), true, false);
        EXPECT_FALSE(thread.Wait(0));
        EXPECT_EQ(log.Count("run"), 0);
        ASSERT_TRUE(thread.Start(-1.0f));
        ASSERT_TRUE(thread.Wait(-1));
        EXPECT_EQ(log.Count("run"), 1);
        EXPECT_EQ(deletions.load(), 0);
    }
    EXPECT_EQ(deletions.load(), 1);
}

} // namespace
} // namespace Orlo::System
