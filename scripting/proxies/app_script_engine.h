#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appengine/model/script_engine.h"
#include "core/object_dictionary.h"
#include "scripting/as_engine.h"
#include "scripting/proxies/object_classes.h"
#include "scripting/proxies/proxy_tree.h"
#include "scripting/script_command.h"

namespace Orlo::DataModel {
class IObjectsGroup;
} // namespace Orlo::DataModel

namespace AngelScript {
class asIScriptGeneric;
class CScriptHandle;
} // namespace AngelScript

namespace Orlo::AppEngineAngelScript {

// "this" in code replaced by thisId wherever it is not part of a longer identifier. The scan
// knows no script syntax: string literals and comments are replaced too.
std::string ReplaceThisWord(const std::string& code, const std::string& thisId);

// The script engine of one skin model over one engine wrapper: it collects the model's scripts
// while the model is parsed, compiles them at the end of the build and runs script actions and
// triggers as commands. Everything runs on the thread that called Init (the model's).
class CASAppScriptEngine final : public AppEngine::IAppScriptEngine,
                                 private AngelScriptEngine::IASCommandTracker
{
public:
    CASAppScriptEngine() = default;
    CASAppScriptEngine(const CASAppScriptEngine&) = delete;
    CASAppScriptEngine& operator=(const CASAppScriptEngine&) = delete;
    ~CASAppScriptEngine() override;

    // Null options: both on. sandbox: the limits shared with the other engines of the skin
    // (null: limits of its own).
    bool Init(const AppEngine::CScriptEngineOptions* options,
              std::shared_ptr<AngelScriptEngine::CScriptSandbox> sandbox = nullptr);

    // IAppScriptEngine
    bool SetObjectClass(const char* objectPath, const char* className) override;
    bool DeclareObjects(Runtime::IConstDynamicObjectsDictionary* dictionary, Core::IMessageLog* log) override;
    bool AttachObjects(Runtime::IConstDynamicObjectsDictionary* dictionary, Core::IMessageLog* log) override;
    void SetThreadInvoker(System::IThreadInvoker* invoker) override;
    void TakeThread(bool take) override;
    void StopScriptsFromAnyThread() override { m_engine.StopScriptsFromAnyThread(); }
    void SetFileGate(const System::CFileGate* gate) override { m_engine.SetSkinFileGate(gate); }
    void SetErrorLog(Core::IMessageLog* log) override { m_engine.SetErrorLog(log); }
    // IScriptLoader
    bool AddScriptFile(const char* path, Core::IMessageLog* log) override;
    bool AddScriptCode(const char* sectionName, const char* code, Core::IMessageLog* log,
                       int lineOffset) override;
    bool EnableLibrary(const char* name) override;
    Core::ICommand* CreateScriptCommand(const char* code, const char* thisId, const char* sectionName,
                                        int line) override;
    bool Build(Core::IMessageLog* log) override;
    // IDisconnect
    void Disconnect() override;

    // The script handle ("ref") of the object named by a dotted id: names of global properties
    // then of members ("group.child"; "[...]" in a piece is ignored). Null handle when none.
    std::unique_ptr<AngelScript::CScriptHandle> GetObjectById(const std::string& id) const;
    // The handle of a model object under the name the attached dictionary holds it by (the
    // first entry that holds it); null handle without a dictionary or match, or on another
    // thread (which also raises the script exception).
    std::unique_ptr<AngelScript::CScriptHandle> FindScriptObject(const Runtime::IDynamicObject* object) const;
    // The attached model's dictionary (null before AttachObjects and after Disconnect).
    Runtime::IConstDynamicObjectsDictionary* GetObjects() const { return m_dictionary; }
    // Calls use with the attached model's object of id, which it must not keep; false when there
    // is none.
    bool WithObject(const std::string& id, const std::function<void(Runtime::IDynamicObject&)>& use) const;
    // A member a script adds to the group of groupObject (an object of the attached model): added
    // under name and followed while the engine stays attached: it leaves the group when the
    // object of id leaves the model (a collection item's, which a lower count deletes) and comes
    // back with it; forgotten when the group leaves or the script removes the name.
    void AddScriptGroupMember(Runtime::IDynamicObject& groupObject, const std::string& name,
                              const std::string& id, Runtime::IDynamicObject& member);
    void ForgetScriptGroupMember(const Runtime::IDynamicObject& groupObject, const std::string& name);
    bool IsOwnerThread() const { return std::this_thread::get_id() == m_ownerThread->load(); }

    AngelScriptEngine::CASEngine& GetEngine() { return m_engine; }
    // The proxies of the attached model (null before AttachObjects).
    CASProxyTree* GetProxyTree() const { return m_proxyTree; }
    const std::string* FindObjectClass(const std::string& path) const;
    // How often the proxies were brought up to date with the collections' counts.
    int GetTreeRefreshCount() const { return m_treeRefreshes; }

private:
    struct PendingCommand
    {
        std::string thisId;
        std::string code;
        std::string section;
        int line = 0;
        AngelScriptEngine::CASCommand* command = nullptr;
    };

    void OnCommandDestroyed(AngelScriptEngine::CASCommand& command) override;
    // A collection's count is about to change / has changed (id): its proxies are stale until a
    // script reaches an element (OnElementNeeded) once every change under way has ended. Then the
    // part of the tree under the collections that changed is built again, once for all changes
    // since: a change that many collections follow costs one walk, not one per collection.
    void OnCountChanging(int count);
    void OnCollectionChanged(const std::string& id);
    void OnElementNeeded();
    // Objects added to or removed from the attached dictionary later stay unseen by scripts,
    // except for the members scripts added to groups, which follow them.
    void OnEntryAdded(Runtime::IConstDynamicObjectsDictionary::Entry& entry);
    void OnEntryRemoved(Runtime::IConstDynamicObjectsDictionary::Entry& entry);
    void ConnectEntries(Runtime::IConstDynamicObjectsDictionary* dictionary);
    void DisconnectEntries();
    void UpdateProxyContext();
    void DetachCommands();
    void ReleaseProxyTree();
    static void GetObjectByIdGeneric(AngelScript::asIScriptGeneric* generic);

    AngelScriptEngine::CASEngine m_engine;
    std::map<std::string, std::string> m_objectClasses;
    CASObjectClasses m_classes{&m_objectClasses};
    int m_blockCount = 0;
    Runtime::IConstDynamicObjectsDictionary* m_dictionary = nullptr;
    // One reference held; scripts' handles may keep it after the engine let go.
    CASProxyTree* m_proxyTree = nullptr;
    // Trees of documents attached earlier to the same engine: its global properties point into
    // their blocks until the engine is reset, so they live (and stay connected) until then.
    std::vector<CASProxyTree*> m_earlierTrees;
    std::vector<PendingCommand> m_pending;
    // Every command made and not yet destroyed: their scripts go before the wrapper does.
    std::set<AngelScriptEngine::CASCommand*> m_commands;
    // Shared with every proxy tree of the engine, so handing the engine over hands them too.
    CASProxyTree::OwnerThread m_ownerThread =
        std::make_shared<std::atomic<std::thread::id>>(std::this_thread::get_id());
    std::thread::id m_givenBy; // the owner before TakeThread(true)
    bool m_taken = false;
    bool m_built = false;
    System::IThreadInvoker* m_invoker = nullptr;
    // The top-level names the root block holds, in its order.
    std::vector<std::string> m_rootNames;
    int m_changeDepth = 0;
    // The tree is refreshed only from outside a refresh and while the engine stays
    // connected: a proxy ending its change as it is invalidated refreshes nothing.
    bool m_refreshHeld = false;
    std::set<std::string> m_staleCollections; // the ids of the collections changed since the last refresh
    int m_treeRefreshes = 0;
    Core::TArgCommand<CASAppScriptEngine, int> m_countHook{this, &CASAppScriptEngine::OnCountChanging};
    Core::TArgCommand<CASAppScriptEngine, const std::string&> m_changeHook{this,
                                                                           &CASAppScriptEngine::OnCollectionChanged};
    Core::TCommand<CASAppScriptEngine> m_needHook{this, &CASAppScriptEngine::OnElementNeeded};
    using EntryCommand =
        Core::TArgCommand<CASAppScriptEngine, Runtime::IConstDynamicObjectsDictionary::Entry&>;
    EntryCommand m_entryAdded{this, &CASAppScriptEngine::OnEntryAdded};
    EntryCommand m_entryRemoved{this, &CASAppScriptEngine::OnEntryRemoved};
    // The members scripts added to groups, by group object and name (a group's members are one
    // range) and by the id they follow: a script may add a million, so nothing here walks them all.
    // The group's interface is valid while its object is in the attached dictionary; member is null
    // while the followed object is gone, and only ever compared.
    using GroupMemberKey = std::pair<const Runtime::IDynamicObject*, std::string>;
    using GroupMembersById = std::multimap<std::string, GroupMemberKey>;
    struct SScriptGroupMember
    {
        DataModel::IObjectsGroup* group;
        GroupMembersById::iterator byId;
        const Runtime::IDynamicObject* member;
    };
    void EraseScriptGroupMember(std::map<GroupMemberKey, SScriptGroupMember>::iterator entry);
    std::vector<GroupMemberKey> ScriptGroupMembersFollowing(const char* id) const;
    std::map<GroupMemberKey, SScriptGroupMember> m_scriptGroupMembers;
    GroupMembersById m_scriptGroupMembersById;
};

// Makes initialised engines with "Ol::GUI" enabled. One process-wide instance is the skin
// models' default factory while this library is linked.
class CASAppScriptEngineFactory final : public AppEngine::IAppScriptEngineFactory
{
public:
    AppEngine::IAppScriptEngine* CreateEngine(const AppEngine::CScriptEngineOptions* options) override;
    // A skin's limits: its engines' memory budget (GetScriptMemoryBudget) and script threads.
    std::shared_ptr<AppEngine::IScriptSandbox> CreateSandbox() override;
    AppEngine::IAppScriptEngine*
    CreateEngineIn(const AppEngine::CScriptEngineOptions* options,
                   const std::shared_ptr<AppEngine::IScriptSandbox>& sandbox) override;
    static CASAppScriptEngineFactory& GetInstance();
};

} // namespace Orlo::AppEngineAngelScript
