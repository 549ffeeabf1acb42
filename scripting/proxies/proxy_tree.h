#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace Orlo::AppEngineAngelScript {

class CASProxyBase;

// Owner of the proxies of one exposed object tree (a model, or one element of a collection):
// the raw blocks they live in, and one reference count for every script handle to any of them.
// Built and used on the thread of its engine; the count is atomic because script threads may
// hold and release handles.
class CASProxyTree
{
public:
    // The thread that may use the tree, shared with its engine, which may hand it to another
    // thread (a worker model's loop); null: the creating thread, for good.
    using OwnerThread = std::shared_ptr<std::atomic<std::thread::id>>;
    explicit CASProxyTree(int blockCapacity, OwnerThread ownerThread = nullptr);
    CASProxyTree(const CASProxyTree&) = delete;
    CASProxyTree& operator=(const CASProxyTree&) = delete;

    // A zero-filled block aligned for any proxy; hand it to AddBlock before building in it.
    static void* AllocateBlock(std::size_t length);
    // The tree owns the block from now on.
    void AddBlock(void* block);
    void SetRootBlock(void* block) { m_rootBlock = block; }
    void* GetRootBlock() const { return m_rootBlock; }
    void SetInitialized() { m_initialized = true; }
    bool IsInitialized() const { return m_initialized; }

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release invalidates, destroys and frees everything.
    void Release();
    int GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Detaches every proxy from its model object.
    void InvalidateAll();
    bool IsOwnerThread() const { return std::this_thread::get_id() == m_ownerThread->load(); }
    const OwnerThread& GetOwnerThread() const { return m_ownerThread; }

private:
    friend class CASProxyBase;
    ~CASProxyTree();

    std::vector<CASProxyBase*> m_proxies;
    std::atomic<int> m_refCount{1};
    std::vector<void*> m_blocks;
    void* m_rootBlock = nullptr;
    bool m_initialized = false;
    OwnerThread m_ownerThread;
};

// Base of every proxy: built in place at the start of a block of its tree, never freed on its
// own. Invalidate detaches it from its model object; every later script access is reported as
// "Dead object access".
class CASProxyBase
{
public:
    explicit CASProxyBase(CASProxyTree& tree);
    CASProxyBase(const CASProxyBase&) = delete;
    CASProxyBase& operator=(const CASProxyBase&) = delete;
    virtual void Invalidate() {}
    virtual ~CASProxyBase() = default;

    int GetKind() const { return m_kind; }
    // For kinds that have no proxy class of their own yet.
    void SetKind(int kind) { m_kind = kind; }
    CASProxyTree& GetTree() const { return *m_tree; }

    // Script handle behaviours: every handle holds the whole tree.
    void AddRef() { m_tree->AddRef(); }
    void Release() { m_tree->Release(); }

    // Whether the calling thread may reach the proxy's model object; on another thread than the
    // engine's it raises a catchable script exception (when a script runs) and answers false.
    bool IsAccessAllowed() const;

protected:
    int m_kind = 0;

private:
    CASProxyTree* m_tree;
};

// "Dead object access" on the running script, if any.
void ReportDeadObject();
// "Object access from another thread" on the running script, if any.
void ReportWrongThread();

// The script type name of a proxy kind ("Object" for unknown kinds).
const char* GetKindTypeName(int kind);

} // namespace Orlo::AppEngineAngelScript
