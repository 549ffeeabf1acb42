#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/char_string.h"
#include "core/command.h"
#include "core/named_attributes.h"
#include "core/ownership.h"
#include "core/scope_tree.h"
#include "core/string_hash.h"

namespace Orlo::Core {
class CMemoryShare;
class IEventProvider;
} // namespace Orlo::Core

namespace Orlo::Runtime {
class IDynamicObject;
} // namespace Orlo::Runtime

namespace Orlo::System {
class CFileGate;
class IThreadInvoker;
class ITimerProvider;
} // namespace Orlo::System

// Actions that skins create by type name ("type" of ACTION), their factories, and the view of
// the skin model through which an action finds the objects it names. Everything here belongs to
// the thread that loads the skin.
namespace Orlo::AppEngine {

class CSkinElementBudget;

// The view of a skin model an action connects through; built on the stack around one call. What
// an action finds through it, it may keep while connected: the link step's views follow every
// identifier they hand out (CFollowedConnect) and disconnect the action while one is gone.
class IAppModelConnect
{
public:
    // The object registered under the full identifier, or null.
    virtual Runtime::IDynamicObject* GetObject(const char* id) = 0;
    virtual System::IThreadInvoker* GetThreadInvoker() = 0;
    virtual System::ITimerProvider* GetTimerProvider() = 0;
    virtual ~IAppModelConnect() = default;
    // Whether the model's thread owns windows (a GUI thread), so that nothing may block it. Only
    // a worker model's own loop answers false.
    virtual bool ThreadOwnsWindows() { return true; }
    // The gate every file and folder the skin names goes through; null only outside a skin (a
    // host's own model view), where paths are the host's own.
    virtual const System::CFileGate* GetFileGate() { return nullptr; }
    // The skin's memory share, which what an action holds for the skin counts in (a response it
    // reads); null: no limit.
    virtual std::shared_ptr<Core::CMemoryShare> GetMemoryShare() { return nullptr; }
    // The element budget of the skin's load, whose walk entries bound every file menu of the skin
    // together; null: none (each walk reads its own bound).
    virtual std::shared_ptr<CSkinElementBudget> GetElementBudget() { return nullptr; }
    // The object under the full identifier, for a look the connection does not hold on to: a
    // view that follows what the connection finds does not follow this lookup.
    virtual Runtime::IDynamicObject* PeekObject(const char* id) { return GetObject(id); }
    // Names what the lookups find: while it stays the same they give the same answers, so what
    // was learnt from them may be kept. 0: no such promise.
    virtual uint64_t GetObjectsStamp() { return 0; }
};

// An action made by type name: created from the element's attributes, connected to its model
// objects, executed any number of times, disconnected, destroyed.
class ICustomAction : public virtual Core::ICommand
{
public:
    // Stores a context (the skin's message log while connected) and returns the previous one.
    virtual void* ExchangeContext(void* context) = 0;
    // Looks up the objects the action names; true when every required lookup succeeded.
    virtual bool Connect(IAppModelConnect& model) = 0;
    virtual void Disconnect() = 0;
    // Null when Execute finishes the work before it returns; otherwise notified once per
    // execution when its work has finished.
    virtual Core::IEventProvider* GetEndEvent() = 0;
};

// The base of every custom action: a member of the scope it was built in (a collection item's, a
// worker's document's; none outside a skin's build, where it always runs). Its wrapper runs
// nothing while that scope is stopped; an action that holds something open past Execute (a
// dialog, a request, a thread) stops it in the hooks, which do nothing by default.
class CBaseCustomAction : public virtual ICustomAction, protected Core::CScopeMember
{
public:
    void* ExchangeContext(void* context) override;
    Core::IEventProvider* GetEndEvent() override { return nullptr; }

protected:
    void* GetContext() const { return m_context; }

    // CScopeMember
    void OnScopeSuspend() override {}
    void OnScopeResume() override {}

private:
    void* m_context = nullptr;
};

// A custom action whose work goes on after Execute returns (a thread, a request, a publish posted
// back to the model's thread). Its scope's stop, and its end, cancel the run (CancelRun: nothing of
// it is published); what a run posts back checks IsScopeRunning before it publishes.
class CAsyncCustomAction : public CBaseCustomAction
{
protected:
    virtual void CancelRun() = 0;

private:
    void OnScopeSuspend() final { CancelRun(); }
    void OnScopeResume() final {}
};

class ICustomActionFactory
{
public:
    // A new factory of the same class, owned by the caller.
    virtual ICustomActionFactory* Clone() const = 0;
    // Returns the previous context.
    virtual void* SetContext(void* context) = 0;
    // A new action owned by the caller, or null.
    virtual ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) = 0;
    virtual ~ICustomActionFactory() = default;
};

class CBaseCustomActionFactory : public virtual ICustomActionFactory
{
public:
    void* SetContext(void* context) override;

protected:
    void* GetContext() const { return m_context; }

private:
    void* m_context = nullptr;
};

// The factory of one action type whose actions are made from the element's attributes alone.
template <class Action> class TCustomActionFactory final : public CBaseCustomActionFactory
{
public:
    ICustomActionFactory* Clone() const override
    {
        auto* copy = new TCustomActionFactory;
        copy->SetContext(GetContext());
        return copy;
    }
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) override
    {
        return new Action(attributes);
    }
};

// Runs a state restore or other heavy work a skin's action asks for (what names the action; input:
// inside the user's click or key) as the skin's work: in its share of the GUI thread, the hosted
// plug-ins it loads in its count; may refuse it (the request is not run). Given by the editor
// that shows the skin; without one the action runs the work itself.
using SkinRestoreRunner = std::function<void(const char* what, const std::function<void()>& request, bool input)>;

// An action's runner of its heavy work as the skin's, kept only while the action is connected to
// a model whose thread owns windows (a worker model's work runs on its own thread, as it is).
class CSkinWorkRunner
{
public:
    void Set(SkinRestoreRunner runner) { m_runner = std::move(runner); }
    void Connect(IAppModelConnect& model) { m_active = m_runner && model.ThreadOwnsWindows(); }
    // Runs work, or has the runner run or refuse it.
    void Run(const char* what, const std::function<void()>& work, bool input) const
    {
        if (m_active)
            m_runner(what, work, input);
        else
            work();
    }

private:
    SkinRestoreRunner m_runner;
    bool m_active = false;
};

// Makes actions that run their work through the runner given (Action::SetRestoreRunner).
template <class Action> class TRestoreRunnerFactory final : public CBaseCustomActionFactory
{
public:
    explicit TRestoreRunnerFactory(SkinRestoreRunner runner = nullptr) : m_runner(std::move(runner)) {}
    ICustomActionFactory* Clone() const override
    {
        auto* copy = new TRestoreRunnerFactory(m_runner);
        copy->SetContext(GetContext());
        return copy;
    }
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) override
    {
        auto* action = new Action(attributes);
        action->SetRestoreRunner(m_runner);
        return action;
    }

private:
    SkinRestoreRunner m_runner;
};

// What a host can give a model factory before a document is read: its own action types and
// markup variables.
class ICustomAppModel
{
public:
    // The first registration of a name stays; a refused owned factory is deleted.
    virtual bool AddActionFactory(const char* typeName, ICustomActionFactory* factory, int owned) = 0;
    virtual void SetDefine(const char* name, const char* value) = 0;

protected:
    ~ICustomAppModel() = default;
};

// One registered action type: the factory and the model factory that registered it (null for
// copies, which cannot pre-parse).
struct SActionFactoryEntry
{
    Core::CCharString typeName;
    Core::TOwnership<ICustomActionFactory> factory;
    void* context = nullptr;
};

// Keyed by type name (byte comparison); made with kActionFactoryBuckets buckets.
using ActionFactoryMap = CoreUtilities::TStringKeyedMap<std::unique_ptr<SActionFactoryEntry>>;
constexpr std::size_t kActionFactoryBuckets = 16;

// Empties the map and, with a source, fills it with clones of the source's factories.
void InitActionFactoryMap(ActionFactoryMap& map, const ActionFactoryMap* source);
// Registers an owned clone of every source factory that can be cloned, without context.
void CopyActionFactories(ActionFactoryMap& map, const ActionFactoryMap& source);
// False when the name is taken (an owned factory is deleted then) or missing.
bool RegisterActionFactory(ActionFactoryMap& map, void* context, const char* typeName,
                           ICustomActionFactory* factory, int owned);
const SActionFactoryEntry* FindActionFactory(const ActionFactoryMap& map, const char* typeName);

// Hands every factory of a host's table to a model factory, not owned.
void RegisterAppObjects(const ActionFactoryMap& table, ICustomAppModel& model);

// The model action types every model factory registers when it is constructed, in order. Any
// thread; the makers are process-wide and run once per model factory.
using BuiltinActionMaker = ICustomActionFactory* (*)();
struct SBuiltinActionType
{
    std::string typeName;
    BuiltinActionMaker make;
};
// A name already in the list is refused.
bool AddBuiltinModelActionType(const char* typeName, BuiltinActionMaker make);
std::vector<SBuiltinActionType> GetBuiltinModelActionTypes();

} // namespace Orlo::AppEngine
