/*
 * Exercises the reference-counted tree that owns the script proxies. A block is allocated, handed
 * to the tree and then filled with a proxy by placement new; from there on the tree decides its
 * lifetime. Handles taken on a proxy count on the tree, and the last release invalidates the
 * proxies in one pass before destroying them in a second. The journal proxy logs these steps so
 * that the tests can compare their order.
 */
#include "scripting/proxies/proxy_tree.h"

#include <gtest/gtest.h>

#include <angelscript.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace Orlo::AppEngineAngelScript;

namespace {

using Journal = std::vector<std::string>;

// A proxy that records what happens to it.
class CJournalProxy final : public CASProxyBase
{
public:
    CJournalProxy(CASProxyTree& tree, Journal& journal, std::string name)
        : CASProxyBase(tree), m_journal(journal), m_name(std::move(name))
    {
        m_kind = 1;
    }
    ~CJournalProxy() override { m_journal.push_back("destroy " + m_name); }
    void Invalidate() override { m_journal.push_back("invalidate " + m_name); }

private:
    // Written to even from the destructor, so the journal must outlive the tree's last release.
    Journal& m_journal;
    std::string m_name;
};

// A block with a journal proxy at its start, owned by tree.
CJournalProxy* Build(CASProxyTree& tree, Journal& journal, const char* name)
{
    void* block = CASProxyTree::AllocateBlock(sizeof(CJournalProxy) + sizeof(void*));
    tree.AddBlock(block);
    return new (block) CJournalProxy(tree, journal, name);
}

} // namespace

TEST(ProxyTree, TheLastReleaseInvalidatesEveryProxyBeforeDestroyingAny)
{
    Journal journal;
    auto* tree = new CASProxyTree(2);
    CJournalProxy* a = Build(*tree, journal, "a");
    Build(*tree, journal, "b");
    tree->SetRootBlock(a);
    tree->SetInitialized();
    // A script handle keeps the tree after its engine let go.
    a->AddRef();
    // The handle on a raised the tree's count to 2, so this drops it to 1 and nothing may be torn
    // down yet.
    tree->Release();
    EXPECT_TRUE(journal.empty());
    a->Release();
    EXPECT_EQ(journal, (Journal{"invalidate a", "invalidate b", "destroy a", "destroy b"}));
}

TEST(ProxyTree, InvalidateAllDetachesInOrder)
{
    Journal journal;
    auto* tree = new CASProxyTree(1);
    Build(*tree, journal, "a");
    // Invalidating leaves the proxy in place: no destroy entry is logged before the release.
    tree->InvalidateAll();
    EXPECT_EQ(journal, (Journal{"invalidate a"}));
    tree->Release();
}

TEST(ProxyTree, HandlesMayBeReleasedOnOtherThreads)
{
    Journal journal;
    auto* tree = new CASProxyTree(1);
    CJournalProxy* proxy = Build(*tree, journal, "a");
    constexpr int kThreads = 4;
    constexpr int kHandles = 1000;
    for (int i = 0; i < kThreads * kHandles; ++i)
        proxy->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([proxy] {
            for (int i = 0; i < kHandles; ++i)
                proxy->Release();
        });
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads gave back 1000 handles each of the 4000 taken, which leaves the tree's first
    // reference. A lost update of the count would show here.
    EXPECT_EQ(tree->GetRefCount(), 1);
    tree->Release();
    EXPECT_EQ(journal.back(), "destroy a");
}

TEST(ProxyTree, OnlyTheEnginesThreadReachesTheModel)
{
    Journal journal;
    auto* tree = new CASProxyTree(1);
    CJournalProxy* proxy = Build(*tree, journal, "a");
    EXPECT_TRUE(proxy->IsAccessAllowed());
    // Starts as true so that the check below cannot pass unless the thread has stored its answer.
    bool elsewhere = true;
    std::thread([&] {
        elsewhere = proxy->IsAccessAllowed();
        AngelScript::asThreadCleanup(); // the engine's data of this thread
    }).join();
    EXPECT_FALSE(elsewhere);
    tree->Release();
}

TEST(ProxyTree, KindTypeNames)
{
    EXPECT_STREQ(GetKindTypeName(1), "Param");
    EXPECT_STREQ(GetKindTypeName(15), "Event");
    // Numbers on both sides of the range 1 to 15, negative ones included, fall back to the base
    // name.
    EXPECT_STREQ(GetKindTypeName(0), "Object");
    EXPECT_STREQ(GetKindTypeName(16), "Object");
    EXPECT_STREQ(GetKindTypeName(-1), "Object");
}

TEST(ProxyTree, BlocksAreZeroedAndAligned)
{
    auto* tree = new CASProxyTree(1);
    auto* block = static_cast<unsigned char*>(CASProxyTree::AllocateBlock(64));
    tree->AddBlock(block);
    // This alignment suits placement new of any type that is not over-aligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(block[i], 0) << i;
    tree->Release();
}
