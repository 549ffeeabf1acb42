#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "appengine/model/collection_interfaces.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "scripting/proxies/proxy_tree.h"

namespace AngelScript {
class asIScriptEngine;
class asIScriptFunction;
} // namespace AngelScript

namespace Orlo::System {
class IThreadInvoker;
} // namespace Orlo::System

namespace Orlo::AppEngineAngelScript {

// A collection as an indexable script object: one proxy tree per element, kept in step with the
// collection's count. The engine builds each element's content and grows the proxy through its
// hooks; a smaller count drops (and detaches) the surplus elements at once.
class CASCollectionProxy : public CASProxyBase
{
public:
    // What tells the engine of the collection (all borrowed; any may be null): countHook before a
    // count changes, changeHook after, with the collection's identifier, and needHook before a
    // script reaches an element, so that the elements a count added are built first.
    struct SHooks
    {
        std::string id;
        Core::TIArgCommand<int>* countHook = nullptr;
        Core::TIArgCommand<const std::string&>* changeHook = nullptr;
        Core::ICommand* needHook = nullptr;
    };

    CASCollectionProxy(CASProxyTree& tree, DataModel::IConstCollection* collection,
                       std::int64_t elementBlockCapacity, SHooks hooks);
    ~CASCollectionProxy() override;
    void Invalidate() override;

    // Drops the trees from n on and adds uninitialised ones up to n.
    void SetElementCount(int n);
    int GetElementCount() const { return static_cast<int>(m_elements.size()); }
    CASProxyTree* GetElementTree(int index) const { return m_elements[static_cast<std::size_t>(index)]; }
    DataModel::IConstCollection* GetCollection() const { return m_collection; }

    // The element's root block; null after "Index out of bounds" or "Uninitialized element at
    // Index" (script exceptions).
    void* ElementAt(unsigned index);

private:
    void OnCountChanged(int n);
    void OnChanged();

    DataModel::IConstCollection* m_collection;
    std::int64_t m_elementBlockCapacity;
    std::vector<CASProxyTree*> m_elements;
    SHooks m_hooks;
    int m_openChanges = 0; // count changes begun and not ended yet
    Core::TArgCommand<CASCollectionProxy, int> m_countListener{this, &CASCollectionProxy::OnCountChanged};
    Core::TCommand<CASCollectionProxy> m_changeListener{this, &CASCollectionProxy::OnChanged};
};

// A model event to which scripts attach functions with += and detach them with -=. The callbacks
// run on the engine's thread: a firing on another thread is posted to the model's thread
// invoker (and dropped without one).
class CASEventProviderProxy : public CASProxyBase
{
public:
    CASEventProviderProxy(CASProxyTree& tree, AngelScript::asIScriptEngine* engine,
                          Core::IEventProvider* provider, System::IThreadInvoker* invoker);
    ~CASEventProviderProxy() override;
    void Invalidate() override;

    // Both take over the reference that comes with callback.
    CASEventProviderProxy& Attach(AngelScript::asIScriptFunction* callback);
    // Removes the first entry with the same delegate object and function.
    CASEventProviderProxy& Detach(AngelScript::asIScriptFunction* callback);
    std::size_t GetCallbackCount() const { return m_callbacks.size(); }

private:
    class CPostedEvent;

    void OnEvent();
    // Runs a copy of the list: callbacks may attach and detach callbacks.
    void RunCallbacks();

    Core::IEventProvider* m_provider;
    Core::TCommand<CASEventProviderProxy> m_listener{this, &CASEventProviderProxy::OnEvent};
    std::vector<AngelScript::asIScriptFunction*> m_callbacks;
    AngelScript::asIScriptEngine* m_scriptEngine;
    System::IThreadInvoker* m_invoker;
};

} // namespace Orlo::AppEngineAngelScript
