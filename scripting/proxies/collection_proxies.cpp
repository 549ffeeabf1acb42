/*
 * Gives scripts indexed access to a model collection's elements and lets them attach functions to
 * a model event. The collection proxy follows both ends of a count change: the beginning goes to
 * the engine's hook and drops surplus element trees, the end goes to a second hook, and a counter
 * pairs the two. The event proxy gathers script functions and runs them on the tree's owner
 * thread. Both are torn down by Invalidate, which clears what it lets go, so the destructor can
 * repeat it.
 */
#include "scripting/proxies/collection_proxies.h"

#include <angelscript.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/thread_invoker.h"
#include "scripting/script_time_limit.h"

namespace Orlo::AppEngineAngelScript {

using namespace AngelScript;

namespace {

void Raise(const char* text)
{
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(text, true);
}

// What identifies an attached function: its delegate object and its declaration.
bool SameCallback(asIScriptFunction* a, asIScriptFunction* b)
{
    if (a == b)
        return true;
    if (a->GetDelegateObject() != b->GetDelegateObject())
        return false;
    // Two delegates made from the same object and method are still different function objects, so
    // each is unwrapped to the function it calls. The declaration text decides when those pointers
    // differ too.
    asIScriptFunction* fa = a->GetDelegateFunction() ? a->GetDelegateFunction() : a;
    asIScriptFunction* fb = b->GetDelegateFunction() ? b->GetDelegateFunction() : b;
    return fa == fb ||
           std::strcmp(fa->GetDeclaration(true, true, true), fb->GetDeclaration(true, true, true)) == 0;
}

} // namespace

CASCollectionProxy::CASCollectionProxy(CASProxyTree& tree, DataModel::IConstCollection* collection,
                                       std::int64_t elementBlockCapacity, SHooks hooks)
    : CASProxyBase(tree), m_collection(collection), m_elementBlockCapacity(elementBlockCapacity),
      m_hooks(std::move(hooks))
{
    m_kind = 14;
    if (m_collection) {
        m_collection->GetCountChangingEvent()->Connect(&m_countListener);
        m_collection->GetCountChangedEvent()->Connect(&m_changeListener);
    }
}

CASCollectionProxy::~CASCollectionProxy()
{
    Invalidate();
}

void CASCollectionProxy::Invalidate()
{
    if (m_collection) {
        m_collection->GetCountChangingEvent()->Disconnect(&m_countListener);
        m_collection->GetCountChangedEvent()->Disconnect(&m_changeListener);
        m_collection = nullptr;
    }
    // A change this proxy saw begin will never be seen to end (its element went in the middle
    // of it, with an enclosing count): ended here, the engine's count of changes stays balanced.
    for (; m_openChanges > 0; --m_openChanges)
        if (m_hooks.changeHook)
            m_hooks.changeHook->Execute(m_hooks.id);
    SetElementCount(0);
}

void CASCollectionProxy::SetElementCount(int n)
{
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    while (m_elements.size() > count) {
        CASProxyTree* element = m_elements.back();
        m_elements.pop_back();
        // Handles that scripts keep into the element stay valid and report the dead object.
        element->InvalidateAll();
        element->Release();
    }
    // Capped before narrowing to int: a capacity of 5,000,000,000 gives 1,048,576 instead of a
    // truncated number.
    const int capacity = static_cast<int>(std::min<std::int64_t>(m_elementBlockCapacity, 1 << 20));
    while (m_elements.size() < count)
        m_elements.push_back(new CASProxyTree(capacity, GetTree().GetOwnerThread()));
}

void* CASCollectionProxy::ElementAt(unsigned index)
{
    if (!IsAccessAllowed())
        return nullptr;
    // Runs before the bounds check, since the hook may be what adds and builds the element asked
    // for.
    if (m_hooks.needHook)
        m_hooks.needHook->Execute();
    // With three elements 0 to 2 pass; a script's -1 arrives as 4294967295 and fails here.
    if (index >= m_elements.size()) {
        Raise("Index out of bounds");
        return nullptr;
    }
    CASProxyTree* element = m_elements[index];
    if (!element->IsInitialized() || element->GetRootBlock() == nullptr) {
        Raise("Uninitialized element at Index");
        return nullptr;
    }
    return element->GetRootBlock();
}

// With five elements and n = 3, the hook hears 3, then elements 4 and 3 are dropped while the
// change is still open. With n = 7 nothing is added here; growing is left to the hooks.
void CASCollectionProxy::OnCountChanged(int n)
{
    ++m_openChanges;
    if (m_hooks.countHook)
        m_hooks.countHook->Execute(n);
    if (n < GetElementCount())
        SetElementCount(n);
}

void CASCollectionProxy::OnChanged()
{
    // Counted down before the hook runs, so that an Invalidate from inside it does not report the
    // same end again. An end whose beginning went unseen leaves the counter at zero, but the hook
    // still runs.
    if (m_openChanges > 0)
        --m_openChanges;
    if (m_hooks.changeHook)
        m_hooks.changeHook->Execute(m_hooks.id);
}

// A firing of another thread on its way to the engine's: holds the proxy's tree until it ran
// or was dropped.
class CASEventProviderProxy::CPostedEvent final : public Core::ICommand
{
public:
    explicit CPostedEvent(CASEventProviderProxy& proxy) : m_proxy(proxy) { m_proxy.GetTree().AddRef(); }
    ~CPostedEvent() override { m_proxy.GetTree().Release(); }
    CPostedEvent(const CPostedEvent&) = delete;
    CPostedEvent& operator=(const CPostedEvent&) = delete;
    void Execute() override
    {
        if (m_proxy.GetTree().IsOwnerThread())
            m_proxy.RunCallbacks();
    }

private:
    CASEventProviderProxy& m_proxy;
};

CASEventProviderProxy::CASEventProviderProxy(CASProxyTree& tree, asIScriptEngine* engine,
                                             Core::IEventProvider* provider, System::IThreadInvoker* invoker)
    : CASProxyBase(tree), m_provider(provider), m_scriptEngine(engine), m_invoker(invoker)
{
    m_kind = 15;
    if (m_scriptEngine)
        m_scriptEngine->AddRef();
}

CASEventProviderProxy::~CASEventProviderProxy()
{
    Invalidate();
}

void CASEventProviderProxy::Invalidate()
{
    if (m_provider && !m_callbacks.empty())
        m_provider->Disconnect(&m_listener);
    for (asIScriptFunction* callback : m_callbacks)
        callback->Release();
    m_callbacks.clear();
    if (m_scriptEngine)
        m_scriptEngine->Release();
    // Null tells a RunCallbacks still under way to stop, and keeps a second Invalidate from
    // releasing the engine twice.
    m_scriptEngine = nullptr;
    m_provider = nullptr;
}

CASEventProviderProxy& CASEventProviderProxy::Attach(asIScriptFunction* callback)
{
    if (!IsAccessAllowed()) {
        // The reference that came with the argument goes in every case.
    } else if (m_provider == nullptr) {
        ReportDeadObject();
    } else if (callback != nullptr) {
        // The list needs its own reference, because the argument's is given up below. A function
        // attached twice runs twice per firing.
        callback->AddRef();
        m_callbacks.push_back(callback);
        if (m_callbacks.size() == 1)
            m_provider->Connect(&m_listener);
    }
    if (callback)
        callback->Release();
    return *this;
}

CASEventProviderProxy& CASEventProviderProxy::Detach(asIScriptFunction* callback)
{
    if (!IsAccessAllowed()) {
    } else if (m_provider == nullptr) {
        ReportDeadObject();
    } else if (callback != nullptr) {
        for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it) {
            if (SameCallback(*it, callback)) {
                (*it)->Release();
                // Erasing invalidates the iterator, so the walk ends here; a function attached
                // twice needs two detaches.
                m_callbacks.erase(it);
                break;
            }
        }
        if (m_callbacks.empty())
            m_provider->Disconnect(&m_listener);
    }
    if (callback)
        callback->Release();
    return *this;
}

// A posted firing carries no callback list: it runs what is attached when it executes, not what
// was attached when the event fired.
void CASEventProviderProxy::OnEvent()
{
    if (GetTree().IsOwnerThread())
        RunCallbacks();
    else if (m_invoker)
        m_invoker->InvokeAsync(new CPostedEvent(*this), true);
}

void CASEventProviderProxy::RunCallbacks()
{
    // A callback may drop the last reference to this proxy's tree (a collection shrinking under
    // its element): the tree, and this proxy with it, go only after the walk.
    CASProxyTree& tree = GetTree();
    tree.AddRef();
    // The copy holds references, so a callback detached during the walk still runs this time, and
    // one attached meanwhile waits for the next firing.
    std::vector<asIScriptFunction*> callbacks = m_callbacks;
    for (asIScriptFunction* callback : callbacks)
        callback->AddRef();
    for (asIScriptFunction* callback : callbacks) {
        if (m_scriptEngine == nullptr)
            break; // detached by a callback
        // If a script of the same engine is already running on this thread, its context is reused:
        // PushState saves the interrupted call and PopState restores it. Otherwise the callback
        // gets a context of its own. When neither can be had, only this callback is skipped.
        asIScriptContext* active = asGetActiveContext();
        asIScriptContext* context = nullptr;
        if (active && active->GetEngine() == m_scriptEngine) {
            if (active->PushState() < 0)
                continue;
            context = active;
        } else {
            context = m_scriptEngine->CreateContext();
            if (context == nullptr)
                continue;
        }
        {
            // The inner block ends the timing before the context is popped or released. Ended is
            // called only when Prepare succeeded.
            AngelScriptEngine::CTimedRun timed(m_scriptEngine, context);
            if (context->Prepare(callback) >= 0)
                timed.Ended(context->Execute());
        }
        if (context == active)
            context->PopState();
        else
            context->Release();
    }
    for (asIScriptFunction* callback : callbacks)
        callback->Release();
    // Must come last: it may destroy this proxy, so no member may be touched after it.
    tree.Release();
}

} // namespace Orlo::AppEngineAngelScript
