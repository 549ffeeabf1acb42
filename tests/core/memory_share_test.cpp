#include "core/memory_share.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/data_stream.h"
#include "core/message_log.h"

namespace {

using Orlo::Core::CMemoryCharge;
using Orlo::Core::CMemoryShare;

// Charges take from one share up to its limit; a refusal takes nothing and is told once; what a
// charge holds comes back when it goes or opens another share.
TEST(MemoryShare, ChargesStayWithinTheLimitAndTellTheFirstRefusalOnce)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    constexpr uint64_t M = uint64_t(1) << 20;
    auto share = std::make_shared<CMemoryShare>(100 * M, &log);
    {
        CMemoryCharge a;
        CMemoryCharge b;
        a.Open(share, "a");
        b.Open(share, "b");
        EXPECT_TRUE(a.Take(60 * M));
        EXPECT_FALSE(b.Take(41 * M));
        EXPECT_FALSE(b.Take(UINT64_MAX));
        EXPECT_TRUE(b.Take(40 * M));
        EXPECT_EQ(share->GetUsed(), 100 * M);
        a.Give(1000 * M); // no more than it holds
        EXPECT_EQ(a.GetHeld(), 0u);
        EXPECT_EQ(share->GetUsed(), 40 * M);
        EXPECT_TRUE(a.Take(10 * M));
        b.Open(nullptr, nullptr);
        EXPECT_EQ(share->GetUsed(), 10 * M);
        EXPECT_TRUE(b.Take(UINT64_MAX)); // without a share nothing is limited
    }
    EXPECT_EQ(share->GetUsed(), 0u);
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_EQ(log.GetEntries()[0].kind, 0);
    EXPECT_STREQ(log.GetEntries()[0].text.GetString(),
                 "b: refused, the skin's objects would take more than 100 MiB of memory");
}

// Forced bytes count whatever the limit: past it they are told and everything else is refused
// until they are given back.
TEST(MemoryShare, ForcedBytesCountPastTheLimit)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    CMemoryShare share(100, &log);
    EXPECT_TRUE(share.Force(60, "engine"));
    EXPECT_FALSE(share.Force(60, "engine"));
    EXPECT_EQ(share.GetUsed(), 120u);
    EXPECT_FALSE(share.Take(1, "string"));
    share.Give(60);
    EXPECT_TRUE(share.Take(40, "string"));
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_STREQ(log.GetEntries()[0].text.GetString(),
                 "engine: refused, the skin's objects would take more than 0 MiB of memory");
}

// The log belongs to the share's thread: a refusal elsewhere is refused without a word, and the
// first one on the share's thread is still told.
// A part's takes count in its parents; once retired (its objects waiting to be deleted) what it
// holds leaves the limit at once but still counts, with what it and the live parts take, against
// twice the limit; what it gives back afterwards leaves that count. A part inside a part retired
// first keeps its bytes counted once.
TEST(MemoryShare, RetiredPartsLeaveTheLimitButStayWithinTwiceIt)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    constexpr uint64_t M = uint64_t(1) << 20;
    auto top = std::make_shared<CMemoryShare>(100 * M, &log);
    auto item = std::make_shared<CMemoryShare>(top);
    auto inner = std::make_shared<CMemoryShare>(item);
    CMemoryCharge a;
    a.Open(item, "a");
    CMemoryCharge b;
    b.Open(inner, "b");
    EXPECT_TRUE(a.Take(50 * M));
    EXPECT_TRUE(b.Take(40 * M));
    EXPECT_FALSE(b.Take(11 * M));
    EXPECT_EQ(top->GetUsed(), 90 * M);
    inner->Retire();
    EXPECT_EQ(top->GetUsed(), 50 * M);
    EXPECT_EQ(top->GetRetired(), 40 * M);
    item->Retire();
    EXPECT_EQ(top->GetUsed(), 0u);
    EXPECT_EQ(top->GetRetired(), 90 * M);

    auto next = std::make_shared<CMemoryShare>(top);
    CMemoryCharge c;
    c.Open(next, "c");
    EXPECT_TRUE(c.Take(100 * M)); // the whole limit again
    EXPECT_FALSE(a.Take(11 * M)); // 90 + 100 + 11 would pass twice the limit
    EXPECT_TRUE(a.Take(10 * M));
    EXPECT_EQ(top->GetRetired(), 100 * M);
    b.Give(40 * M);
    a.Give(60 * M);
    EXPECT_EQ(top->GetRetired(), 0u);
    EXPECT_EQ(top->GetUsed(), 100 * M);
    c.Give(100 * M);
    EXPECT_EQ(top->GetUsed(), 0u);
    EXPECT_EQ(item->GetUsed(), 0u);
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_STREQ(log.GetEntries()[0].text.GetString(),
                 "b: refused, the skin's objects would take more than 100 MiB of memory");
}

// A removed item's worker may still take and give while the item retires on another thread: what
// it gave back must leave the counts it entered, or the top share's retired count wraps and
// refuses the whole skin from then on.
TEST(MemoryShare, ARetirementRacingTakesAndGivesLeavesNothingCounted)
{
    constexpr int kItems = 64;
    for (int round = 0; round < 100; ++round) {
        auto top = std::make_shared<CMemoryShare>(uint64_t(1) << 30);
        // Half the items inside a nested item, which retires halfway.
        auto nested = std::make_shared<CMemoryShare>(top);
        std::vector<std::shared_ptr<CMemoryShare>> items;
        for (int i = 0; i < kItems; ++i)
            items.push_back(std::make_shared<CMemoryShare>(i % 2 ? nested : top));
        std::atomic<bool> done{false};
        std::atomic<int> turns{0};
        std::thread worker([&] {
            while (!done.load()) {
                for (const auto& item : items) {
                    if (item->Take(1, "w"))
                        item->Give(1);
                    item->Force(2, "w");
                    item->Give(2);
                }
                turns.fetch_add(1);
            }
        });
        for (const auto& item : items) {
            const int seen = turns.load();
            while (turns.load() == seen)
                std::this_thread::yield();
            item->Retire();
            if (item == items[kItems / 2])
                nested->Retire();
        }
        done.store(true);
        worker.join();
        ASSERT_EQ(nested->GetUsed(), 0u) << "round " << round;
        ASSERT_EQ(top->GetUsed(), 0u) << "round " << round;
        ASSERT_EQ(top->GetRetired(), 0u) << "round " << round;
    }
}

TEST(MemoryShare, TellsOnlyOnItsOwnThread)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    CMemoryShare share(1 << 20, &log);
    std::thread([&] { EXPECT_FALSE(share.Take(2 << 20, "worker")); }).join();
    EXPECT_TRUE(share.WasRefused());
    EXPECT_EQ(log.GetEntries().size(), 0u);
    EXPECT_FALSE(share.Take(2 << 20, "own"));
    EXPECT_FALSE(share.Take(2 << 20, "own"));
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_STREQ(log.GetEntries()[0].text.GetString(),
                 "own: refused, the skin's objects would take more than 1 MiB of memory");
}

// The share a thread's work is charged to: the innermost scope's, none outside every scope or
// inside a scope of null, and only on the scope's own thread.
TEST(MemoryShare, AScopeGivesTheThreadItsShareUntilItCloses)
{
    auto outer = std::make_shared<CMemoryShare>(1 << 20);
    auto inner = std::make_shared<CMemoryShare>(1 << 20);
    EXPECT_EQ(Orlo::Core::GetThreadMemoryShare(), nullptr);
    {
        const Orlo::Core::CMemoryShareScope a(outer);
        EXPECT_EQ(Orlo::Core::GetThreadMemoryShare(), outer);
        {
            const Orlo::Core::CMemoryShareScope b(inner);
            EXPECT_EQ(Orlo::Core::GetThreadMemoryShare(), inner);
            const Orlo::Core::CMemoryShareScope none(nullptr);
            EXPECT_EQ(Orlo::Core::GetThreadMemoryShare(), nullptr);
            std::thread([] { EXPECT_EQ(Orlo::Core::GetThreadMemoryShare(), nullptr); }).join();
        }
        EXPECT_EQ(Orlo::Core::GetThreadMemoryShare(), outer);
    }
    EXPECT_EQ(Orlo::Core::GetThreadMemoryShare(), nullptr);
}

struct CValues final : public virtual Orlo::Serialization::ISerialize
{
    bool SerializeTo(Orlo::Serialization::IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteString("name", "four");
        for (double value : values)
            ok = stream.WriteDouble("v", value) && ok;
        if (inner)
            ok = stream.WriteObject("inner", *inner) && ok;
        return ok;
    }
    std::vector<double> values;
    const CValues* inner = nullptr;
};

// A turn's work may copy as much as the limit; a nested scope goes on with its turn, the next
// outermost one starts another. A part's work is its top share's; work holds no memory.
TEST(MemoryShare, TurnWorkStaysWithinTheLimitUntilTheNextOutermostScope)
{
    using Orlo::Core::CMemoryShareScope;
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<CMemoryShare>(1000, &log);
    auto part = std::make_shared<CMemoryShare>(share);
    {
        const CMemoryShareScope turn(share);
        EXPECT_TRUE(share->TakeTurnWork(600, "a"));
        {
            const CMemoryShareScope nested(part);
            EXPECT_FALSE(part->TakeTurnWork(600, "b"));
            EXPECT_TRUE(part->TakeTurnWork(300, "c"));
        }
        EXPECT_FALSE(share->TakeTurnWork(101, "d"));
        EXPECT_TRUE(share->TakeTurnWork(100, "e"));
    }
    {
        const CMemoryShareScope turn(nullptr);
        EXPECT_TRUE(share->TakeTurnWork(1000, "f"));
        EXPECT_FALSE(share->TakeTurnWork(UINT64_MAX, "g"));
    }
    ASSERT_EQ(log.GetTotalCount(), 1u);
    EXPECT_EQ(std::string(log.GetEntries()[0].text.GetString()).rfind("b: refused", 0), 0u);
    EXPECT_EQ(share->GetUsed(), 0u);
}

TEST(MemoryShare, CountsTheBytesOfAStoredFormWithItsNestedObjects)
{
    CValues inner;
    inner.values.assign(1000, 1.0);
    CValues outer;
    outer.values.assign(3, 2.0);
    outer.inner = &inner;
    EXPECT_EQ(Orlo::Core::CountStoredBytes(inner), 5u + 8000u);
    EXPECT_GT(Orlo::Core::CountStoredBytes(outer), 5u + 24u + 5u + 8000u);
}

} // namespace
