/*
 * Keeps the proxies of one object tree alive as a unit. A proxy enters itself in the tree's list
 * when it is built, its raw block is handed over separately, and one reference count covers them
 * all. The last release detaches, destroys and frees them, in that order. The report functions
 * turn a refused access into an exception on the running script.
 */
#include "scripting/proxies/proxy_tree.h"

#include <angelscript.h>

#include <cstring>
#include <new>
#include <utility>

namespace Orlo::AppEngineAngelScript {

namespace {

constexpr std::align_val_t kBlockAlignment{alignof(std::max_align_t)};

void RaiseOnActiveScript(const char* text)
{
    // Outside a running script there is no context and the report is dropped; true lets the script
    // catch the exception.
    if (AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext())
        context->SetException(text, true);
}

} // namespace

CASProxyTree::CASProxyTree(int blockCapacity, OwnerThread ownerThread)
    : m_ownerThread(ownerThread ? std::move(ownerThread)
                                : std::make_shared<std::atomic<std::thread::id>>(std::this_thread::get_id()))
{
    if (blockCapacity > 0)
        m_blocks.reserve(static_cast<std::size_t>(blockCapacity));
}

void* CASProxyTree::AllocateBlock(std::size_t length)
{
    // The alignment must be the one that the destructor passes to operator delete.
    void* block = ::operator new(length == 0 ? 1 : length, kBlockAlignment);
    std::memset(block, 0, length);
    return block;
}

void CASProxyTree::AddBlock(void* block)
{
    if (block != nullptr)
        m_blocks.push_back(block);
}

void CASProxyTree::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void CASProxyTree::InvalidateAll()
{
    for (CASProxyBase* proxy : m_proxies)
        proxy->Invalidate();
}

CASProxyTree::~CASProxyTree()
{
    // Every proxy is detached before any is destroyed: a proxy's Invalidate may still look at
    // its neighbours.
    InvalidateAll();
    for (CASProxyBase*& proxy : m_proxies) {
        // Only the destructor runs here, because the proxy lives inside a block that is freed
        // below.
        proxy->~CASProxyBase();
        proxy = nullptr;
    }
    for (void* block : m_blocks)
        ::operator delete(block, kBlockAlignment);
}

CASProxyBase::CASProxyBase(CASProxyTree& tree) : m_tree(&tree)
{
    tree.m_proxies.push_back(this);
}

bool CASProxyBase::IsAccessAllowed() const
{
    if (m_tree->IsOwnerThread())
        return true;
    ReportWrongThread();
    return false;
}

void ReportDeadObject()
{
    RaiseOnActiveScript("Dead object access");
}

void ReportWrongThread()
{
    RaiseOnActiveScript("Object access from another thread");
}

const char* GetKindTypeName(int kind)
{
    // Indexed by kind number, so the order of the names is fixed.
    static const char* const names[] = {"Object",       "Param",    "ConstParam",    "String",
                                        "ConstString",  "Curve",    "ConstCurve",    "Surface",
                                        "ConstSurface", "Property", "ConstProperty", "Group",
                                        "ConstGroup",   "Action",   "Collection",    "Event"};
    return kind >= 0 && kind < static_cast<int>(std::size(names)) ? names[kind] : names[0];
}

} // namespace Orlo::AppEngineAngelScript
