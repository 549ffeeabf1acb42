/*
 * Ties a model's object dictionary to script code: it exposes the objects to AngelScript as
 * proxies, compiles the model's scripts and hands out commands that run them. DeclareObjects
 * counts the proxy blocks that AttachObjects then fills, while Build compiles the module and then
 * the code queued by CreateScriptCommand. A changed collection only has its id marked stale, and
 * its proxies are rebuilt when a script next needs an element. Dictionary events keep the members
 * scripts added to groups in step with the objects they follow. Disconnect cuts the link to the
 * model and runs first in both Init and the destructor.
 */
#include "scripting/proxies/app_script_engine.h"

#include <angelscript.h>
#include <scripthandle.h>
#include <scriptstdstring.h>

#include <cstring>
#include <memory>
#include <utility>

#include "core/collections.h"
#include "core/object_dictionary.h"
#include "datamodel/object_groups.h"
#include "scripting/proxies/proxy_types.h"
#include "scripting/sandbox_handle.h"

namespace Orlo::AppEngineAngelScript {

using namespace AngelScript;
using AngelScriptEngine::CASCommand;

namespace {

// Plain ASCII ranges, independent of the locale; a byte of a non-ASCII character counts as a word
// boundary.
bool IsIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A std::string must not be built from a null pointer, so null becomes empty text.
std::string TextOf(const char* text)
{
    return text ? text : "";
}

} // namespace

// With thisId "btn", "this.x = thisWidth" becomes "btn.x = thisWidth": the second match is
// followed by 'W' and is skipped. A skipped match leaves from where it was, so its text is copied
// unchanged by the next append.
std::string ReplaceThisWord(const std::string& code, const std::string& thisId)
{
    static constexpr std::string_view word = "this";
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = code.find(word); at != std::string::npos; at = code.find(word, at + word.size())) {
        const bool before = at > 0 && IsIdentifierChar(code[at - 1]);
        const bool after = at + word.size() < code.size() && IsIdentifierChar(code[at + word.size()]);
        if (before || after)
            continue;
        result.append(code, from, at - from);
        result += thisId;
        from = at + word.size();
    }
    result.append(code, from, std::string::npos);
    return result;
}

CASAppScriptEngine::~CASAppScriptEngine()
{
    Disconnect();
    // The engine never deletes commands, so they may outlive it. Without a tracker they have no
    // pointer back to this engine to report their destruction to.
    for (CASCommand* command : m_commands)
        command->SetTracker(nullptr);
    m_commands.clear();
    ReleaseProxyTree();
    m_engine.Reset();
}

// Gives up the engine's one reference to each tree; a tree that script handles still hold lives on
// until they let go.
void CASAppScriptEngine::ReleaseProxyTree()
{
    if (m_proxyTree)
        std::exchange(m_proxyTree, nullptr)->Release();
    for (CASProxyTree* tree : m_earlierTrees)
        tree->Release();
    m_earlierTrees.clear();
}

bool CASAppScriptEngine::Init(const AppEngine::CScriptEngineOptions* options,
                              std::shared_ptr<AngelScriptEngine::CScriptSandbox> sandbox)
{
    // Init may be called again on a used engine, so the old model, trees and wrapper state go
    // first.
    Disconnect();
    ReleaseProxyTree();
    m_engine.Reset();
    m_engine.SetSandbox(std::move(sandbox));
    // A new shared value rather than a store into the old one: trees of an earlier Init that
    // handles still keep alive hold on to the old value and are not moved to this thread.
    m_ownerThread = std::make_shared<std::atomic<std::thread::id>>(std::this_thread::get_id());
    m_taken = false;
    const AppEngine::CScriptEngineOptions chosen = options ? *options : AppEngine::CScriptEngineOptions{};
    if (!m_engine.Init(nullptr, chosen.gcEnabled, chosen.jitEnabled))
        return false;
    if (!RegisterBaseProxyTypes(m_engine.GetEngine()))
        return false;
    // The context carries the engine pointer, which exists only after the wrapper's Init.
    UpdateProxyContext();
    // getObjectById is generic in every form: it needs the engine as its auxiliary object.
    m_engine.GetEngine()->RegisterGlobalFunction("ref@ getObjectById(const string &in)",
                                                 asFUNCTION(GetObjectByIdGeneric), asCALL_GENERIC, this);
    return true;
}

bool CASAppScriptEngine::SetObjectClass(const char* objectPath, const char* className)
{
    if (objectPath == nullptr || className == nullptr)
        return false;
    // The first class set for a path wins: emplace leaves an existing entry alone, and the call
    // returns false.
    return m_objectClasses.emplace(objectPath, className).second;
}

// The pointer stays valid until AttachObjects or Disconnect clears the map, so it must not be kept
// across them.
const std::string* CASAppScriptEngine::FindObjectClass(const std::string& path) const
{
    const auto found = m_objectClasses.find(path);
    return found == m_objectClasses.end() ? nullptr : &found->second;
}

// First of two passes over the dictionary. The block count found here sizes the proxy tree in
// AttachObjects, so this must run before it.
bool CASAppScriptEngine::DeclareObjects(Runtime::IConstDynamicObjectsDictionary* dictionary,
                                        Core::IMessageLog* log)
{
    if (dictionary == nullptr)
        return true;
    const std::unique_ptr<SObjectTreeNode> root = m_classes.BuildTree(*dictionary, log);
    m_blockCount = m_classes.Declare(*root, m_engine.GetEngine(), log);
    return true;
}

bool CASAppScriptEngine::AttachObjects(Runtime::IConstDynamicObjectsDictionary* dictionary,
                                       Core::IMessageLog* log)
{
    ConnectEntries(dictionary);
    // A second document built into the model keeps the first one's tree: scripts compiled
    // against it reach its objects through global properties registered with its blocks' addresses
    // (freeing it here let them read freed memory).
    if (m_proxyTree)
        m_earlierTrees.push_back(std::exchange(m_proxyTree, nullptr));
    m_proxyTree = new CASProxyTree(m_blockCount, m_ownerThread);
    m_proxyTree->SetInitialized();
    m_rootNames.clear();
    m_changeDepth = 0;
    m_staleCollections.clear();
    if (dictionary != nullptr) {
        // The tree is built again from the dictionary, since DeclareObjects kept only the block
        // count. No log is passed here, so this walk reports nothing a second time.
        const std::unique_ptr<SObjectTreeNode> root = m_classes.BuildTree(*dictionary, nullptr);
        // RefreshProxies later matches the root block by these names, so they must be recorded in
        // the order of the members BuildProxies receives.
        for (const auto& [name, child] : root->members)
            m_rootNames.push_back(name);
        m_proxyTree->SetRootBlock(m_classes.BuildProxies(*root, *m_proxyTree, m_engine.GetEngine(), log));
    }
    m_classes.Clear();
    m_objectClasses.clear();
    return true;
}

void CASAppScriptEngine::ConnectEntries(Runtime::IConstDynamicObjectsDictionary* dictionary)
{
    // Lets go of the previous dictionary first, so that its events keep no pointer to the hooks
    // and the same dictionary is not connected twice.
    DisconnectEntries();
    m_dictionary = dictionary;
    if (dictionary == nullptr)
        return;
    if (auto* added = dictionary->GetObjectAddedEvent())
        added->Connect(&m_entryAdded);
    if (auto* removed = dictionary->GetObjectRemovedEvent())
        removed->Connect(&m_entryRemoved);
}

// The hooks are taken off through m_dictionary, so the dictionary must still be alive. Without
// one, this only drops the followed members.
void CASAppScriptEngine::DisconnectEntries()
{
    m_scriptGroupMembers.clear();
    if (m_dictionary == nullptr)
        return;
    if (auto* added = m_dictionary->GetObjectAddedEvent())
        added->Disconnect(&m_entryAdded);
    if (auto* removed = m_dictionary->GetObjectRemovedEvent())
        removed->Disconnect(&m_entryRemoved);
    m_dictionary = nullptr;
}

bool CASAppScriptEngine::WithObject(const std::string& id,
                                    const std::function<void(Runtime::IDynamicObject&)>& use) const
{
    return m_dictionary && Runtime::WithObject(*m_dictionary, id.c_str(), use);
}

void CASAppScriptEngine::AddScriptGroupMember(Runtime::IDynamicObject& groupObject, const std::string& name,
                                              const std::string& id, Runtime::IDynamicObject& member)
{
    auto* group = Runtime::GetInterface<DataModel::IObjectsGroup>(groupObject);
    if (!group || !m_dictionary)
        return;
    // An entry already under this key would make the emplace below do nothing and leave the new id
    // record without an owner, so the old one goes first.
    ForgetScriptGroupMember(groupObject, name);
    group->Add(name.c_str(), &member);
    GroupMemberKey key{&groupObject, name};
    auto byId = m_scriptGroupMembersById.emplace(id, key);
    m_scriptGroupMembers.emplace(std::move(key), SScriptGroupMember{group, byId, &member});
}

void CASAppScriptEngine::EraseScriptGroupMember(std::map<GroupMemberKey, SScriptGroupMember>::iterator entry)
{
    // The iterator is stored in the entry itself, so the id record must go before the entry is
    // erased.
    m_scriptGroupMembersById.erase(entry->second.byId);
    m_scriptGroupMembers.erase(entry);
}

void CASAppScriptEngine::ForgetScriptGroupMember(const Runtime::IDynamicObject& groupObject,
                                                 const std::string& name)
{
    auto entry = m_scriptGroupMembers.find(GroupMemberKey{&groupObject, name});
    if (entry != m_scriptGroupMembers.end())
        EraseScriptGroupMember(entry);
}

// Returns copies of the keys, because the callers change groups while they go through them and
// iterators could become invalid. One id can have several followers, such as the same object added
// to two groups.
std::vector<CASAppScriptEngine::GroupMemberKey> CASAppScriptEngine::ScriptGroupMembersFollowing(const char* id) const
{
    std::vector<GroupMemberKey> keys;
    auto [first, last] = m_scriptGroupMembersById.equal_range(id);
    for (; first != last; ++first)
        keys.push_back(first->second);
    return keys;
}

void CASAppScriptEngine::OnEntryAdded(Runtime::IConstDynamicObjectsDictionary::Entry& entry)
{
    if (!entry.id || !entry.object)
        return;
    // Looked up again for each: adding a member runs the group's listeners, which may change them.
    for (const GroupMemberKey& key : ScriptGroupMembersFollowing(entry.id)) {
        auto follow = m_scriptGroupMembers.find(key);
        if (follow == m_scriptGroupMembers.end() || follow->second.member ||
            Runtime::HasObject(follow->second.group->GetObjects(), key.second.c_str()))
            continue;
        // Marked as present before Add, so that a listener that leads back here finds the member
        // set and does not add it again.
        follow->second.member = entry.object;
        follow->second.group->Add(key.second.c_str(), entry.object);
    }
}

// Keys sort by group, then name, and the empty name sorts first. With keys (G, "a"), (G, "b") and
// (H, "a"), the search for (G, "") lands on (G, "a") and the loop stops at H. The iterator moves
// on before its entry is erased.
void CASAppScriptEngine::OnEntryRemoved(Runtime::IConstDynamicObjectsDictionary::Entry& entry)
{
    if (!entry.id)
        return;
    // A group that leaves takes its followers with it: it may be deleted next.
    for (auto member = m_scriptGroupMembers.lower_bound(GroupMemberKey{entry.object, std::string()});
         member != m_scriptGroupMembers.end() && member->first.first == entry.object;)
        EraseScriptGroupMember(member++);
    for (const GroupMemberKey& key : ScriptGroupMembersFollowing(entry.id)) {
        auto follow = m_scriptGroupMembers.find(key);
        if (follow == m_scriptGroupMembers.end() || !follow->second.member)
            continue;
        // The entry stays with a null member, which is what lets OnEntryAdded put the object back
        // when its id returns.
        const Runtime::IDynamicObject* member = std::exchange(follow->second.member, nullptr);
        // The name may hold another object by now; only the one this entry added is taken out.
        if (Runtime::HoldsObject(follow->second.group->GetObjects(), key.second.c_str(), member))
            follow->second.group->Remove(key.second.c_str());
    }
}

// Lends the engine to another thread and back. If thread A owns it and B calls with true, A is
// remembered and B becomes the owner; when B calls with false, A owns it again. Taking it twice,
// taking it as the owner, or giving it back from a thread that does not own it does nothing.
void CASAppScriptEngine::TakeThread(bool take)
{
    const std::thread::id self = std::this_thread::get_id();
    if (take) {
        if (m_taken || IsOwnerThread())
            return;
        m_givenBy = m_ownerThread->load();
        m_taken = true;
        m_ownerThread->store(self);
        m_engine.SetOwnerThread(self);
        return;
    }
    if (!m_taken || !IsOwnerThread())
        return;
    m_taken = false;
    m_ownerThread->store(m_givenBy);
    m_engine.SetOwnerThread(m_givenBy);
    // AngelScript keeps data for every thread that ran a script; the thread may end before the
    // engine does.
    asThreadCleanup();
}

void CASAppScriptEngine::SetThreadInvoker(System::IThreadInvoker* invoker)
{
    m_invoker = invoker;
    // The context holds its own copy of the invoker pointer, so it has to be set anew.
    UpdateProxyContext();
}

void CASAppScriptEngine::UpdateProxyContext()
{
    m_classes.SetProxyContext({m_engine.GetEngine(), m_invoker, &m_countHook, &m_changeHook, 0, this, &m_needHook});
}

// Changes can nest: if one collection's change sets off another's, the depth goes 1, 2, 1, 0, and
// the proxies are not refreshed before it is back at 0.
void CASAppScriptEngine::OnCountChanging(int)
{
    ++m_changeDepth;
}

void CASAppScriptEngine::OnCollectionChanged(const std::string& id)
{
    // AttachObjects and Disconnect reset the depth, possibly in the middle of a change, so an end
    // may arrive with nothing left to count down.
    if (m_changeDepth > 0)
        --m_changeDepth;
    m_staleCollections.insert(id);
}

void CASAppScriptEngine::OnElementNeeded()
{
    if (m_changeDepth > 0 || m_refreshHeld || m_staleCollections.empty() || m_dictionary == nullptr ||
        m_proxyTree == nullptr)
        return;
    m_refreshHeld = true;
    // Emptied before the walk, so that an id marked during the refresh is kept for the next one.
    const std::set<std::string> stale = std::exchange(m_staleCollections, {});
    ++m_treeRefreshes;
    const std::unique_ptr<SObjectTreeNode> root = m_classes.BuildTree(*m_dictionary, nullptr, &stale);
    m_classes.RefreshProxies(*root, m_proxyTree->GetRootBlock(), m_rootNames);
    m_refreshHeld = false;
}

bool CASAppScriptEngine::AddScriptFile(const char* path, Core::IMessageLog* log)
{
    return m_engine.AddScriptFile(path, log);
}

bool CASAppScriptEngine::AddScriptCode(const char* sectionName, const char* code, Core::IMessageLog* log,
                                       int lineOffset)
{
    return m_engine.AddScriptCode(sectionName, code, log, lineOffset);
}

bool CASAppScriptEngine::EnableLibrary(const char* name)
{
    return m_engine.EnableLibrary(name);
}

// The command comes back without a script; Build compiles the queued code and sets it. The caller
// owns the command, while the engine keeps a plain pointer that OnCommandDestroyed removes.
Core::ICommand* CASAppScriptEngine::CreateScriptCommand(const char* code, const char* thisId,
                                                        const char* sectionName, int line)
{
    auto* command = new CASCommand(nullptr, 0, nullptr, this);
    m_commands.insert(command);
    std::string text = TextOf(code);
    if (thisId != nullptr)
        text = ReplaceThisWord(text, thisId);
    m_pending.push_back({TextOf(thisId), std::move(text), TextOf(sectionName), line, command});
    return command;
}

bool CASAppScriptEngine::Build(Core::IMessageLog* log)
{
    // The module is built once per connection; a later call only compiles the commands created
    // since, until Disconnect clears the flag.
    if (!m_built) {
        m_built = true;
        if (!m_engine.Build(log))
            return false;
    }
    bool result = true;
    for (PendingCommand& entry : m_pending) {
        if (entry.command->GetScript() != nullptr)
            continue;
        AngelScriptEngine::IASScript* script =
            m_engine.CreateScript(entry.code.c_str(), log, entry.section.c_str(), entry.line);
        // One command that fails to compile does not stop the others; it is left with a null
        // script and the whole call returns false.
        if (script == nullptr)
            result = false;
        entry.command->SetScript(script, 1);
        entry.thisId.clear();
        entry.code.clear();
    }
    m_pending.clear();
    return result;
}

void CASAppScriptEngine::DetachCommands()
{
    // Scripts belong to the wrapper's engine: none may outlive its connection to the model.
    for (CASCommand* command : m_commands)
        command->SetScript(nullptr, 0);
    // Commands still waiting lose their queued code, so a later Build gives them no script.
    m_pending.clear();
}

// Trees are invalidated but not released: handles and global properties may still point into their
// blocks. Init or the destructor releases them.
void CASAppScriptEngine::Disconnect()
{
    m_built = false;
    DetachCommands();
    const bool held = std::exchange(m_refreshHeld, true);
    if (m_proxyTree)
        m_proxyTree->InvalidateAll();
    for (CASProxyTree* tree : m_earlierTrees)
        tree->InvalidateAll();
    // Restores the earlier value instead of false, because a refresh may be under way further up
    // the call stack.
    m_refreshHeld = held;
    m_changeDepth = 0;
    // Must be read before DisconnectEntries sets it to null. A count declared for a model that is
    // not attached yet is kept.
    if (m_dictionary != nullptr)
        m_blockCount = 0;
    DisconnectEntries();
    m_objectClasses.clear();
    m_classes.Clear();
    m_rootNames.clear();
}

// Both containers hold plain pointers; one left behind would have Build or DetachCommands call
// into a deleted command.
void CASAppScriptEngine::OnCommandDestroyed(CASCommand& command)
{
    m_commands.erase(&command);
    std::erase_if(m_pending, [&command](const PendingCommand& entry) { return entry.command == &command; });
}

// For "panel.title", finds the global property "panel", then the property "title" in its type, and
// wraps the object reached there. An unknown name or a null pointer on the way gives a null
// handle.
std::unique_ptr<CScriptHandle> CASAppScriptEngine::GetObjectById(const std::string& id) const
{
    auto handle = std::make_unique<CScriptHandle>();
    asIScriptEngine* engine = m_engine.GetEngine();
    // Elements are not looked up by index: an id naming one names no object here (dropping the
    // index would answer the whole collection instead).
    if (engine == nullptr || m_engine.GetModule() == nullptr || id.find('[') != std::string::npos)
        return handle;
    const std::vector<std::string> pieces = SplitAtDots(id);
    const int index = engine->GetGlobalPropertyIndexByName(pieces.front().c_str());
    if (index < 0)
        return handle;
    int typeId = 0;
    void* address = nullptr;
    if (engine->GetGlobalPropertyByIndex(index, nullptr, nullptr, &typeId, nullptr, nullptr, &address) < 0)
        return handle;
    // A handle variable holds the object's address; an object variable is the object.
    if (typeId & asTYPEID_OBJHANDLE)
        address = address ? *static_cast<void**>(address) : nullptr;
    for (std::size_t i = 1; i < pieces.size() && address != nullptr; ++i) {
        asITypeInfo* type = engine->GetTypeInfoById(typeId);
        const std::string& name = pieces[i];
        int memberType = 0;
        int offset = -1;
        const asUINT count = type ? type->GetPropertyCount() : 0;
        // Stops at the first match, so memberType still describes the matching property after the
        // loop.
        for (asUINT p = 0; p < count && offset < 0; ++p) {
            const char* memberName = nullptr;
            int memberOffset = 0;
            if (type->GetProperty(p, &memberName, &memberType, nullptr, nullptr, &memberOffset) >= 0 &&
                memberName != nullptr && name == memberName)
                offset = memberOffset;
        }
        if (offset < 0)
            return handle;
        typeId = memberType;
        // The slot at that offset is read as a pointer, which becomes the object the next piece is
        // looked up in.
        address = *reinterpret_cast<void**>(static_cast<char*>(address) + offset);
    }
    // Only reference types can be held by a handle.
    asITypeInfo* type = engine->GetTypeInfoById(typeId & ~asTYPEID_OBJHANDLE);
    if (address == nullptr || type == nullptr || (type->GetFlags() & asOBJ_REF) == 0)
        return handle;
    // Set takes a reference of its own; until here the address is only borrowed from the property
    // that holds it.
    handle->Set(address, type);
    return handle;
}

// Walks the dictionary's names until one holds the object, so the cost grows with the size of the
// model. The name then goes through GetObjectById, and one that scripts cannot reach gives a null
// handle.
std::unique_ptr<CScriptHandle>
CASAppScriptEngine::FindScriptObject(const Runtime::IDynamicObject* object) const
{
    if (!IsOwnerThread()) {
        ReportWrongThread();
        return std::make_unique<CScriptHandle>();
    }
    std::string id;
    if (m_dictionary != nullptr && object != nullptr) {
        std::unique_ptr<Containers::IConstValueIterator<const char*>> names(
            m_dictionary->CreateNamesIterator());
        for (names ? names->First() : void(); names && !names->IsDone() && id.empty(); names->Next())
            if (const char* name = names->GetValue();
                name && Runtime::HoldsObject(*m_dictionary, name, object))
                id = name;
    }
    return id.empty() ? std::make_unique<CScriptHandle>() : GetObjectById(id);
}

void CASAppScriptEngine::GetObjectByIdGeneric(asIScriptGeneric* generic)
{
    // The auxiliary object is the engine that Init passed when it registered the function.
    auto* self = static_cast<CASAppScriptEngine*>(generic->GetAuxiliary());
    if (!self->IsOwnerThread()) {
        ReportWrongThread();
        return;
    }
    const auto* id = static_cast<const std::string*>(generic->GetArgAddress(0));
    // The temporary handle lives until the end of this statement; the return value is a copy with
    // its own reference.
    generic->SetReturnObject(self->GetObjectById(id ? *id : std::string()).get());
}

AppEngine::IAppScriptEngine*
CASAppScriptEngineFactory::CreateEngine(const AppEngine::CScriptEngineOptions* options)
{
    return CreateEngineIn(options, nullptr);
}

std::shared_ptr<AppEngine::IScriptSandbox> CASAppScriptEngineFactory::CreateSandbox()
{
    return std::make_shared<AngelScriptEngine::CScriptSandboxHandle>();
}

AppEngine::IAppScriptEngine*
CASAppScriptEngineFactory::CreateEngineIn(const AppEngine::CScriptEngineOptions* options,
                                          const std::shared_ptr<AppEngine::IScriptSandbox>& sandbox)
{
    // Held by a unique_ptr until Init succeeds, so a failed engine is destroyed here. On success
    // the caller takes ownership.
    auto engine = std::make_unique<CASAppScriptEngine>();
    if (!engine->Init(options, AngelScriptEngine::CScriptSandboxHandle::LimitsOf(sandbox.get())))
        return nullptr;
    engine->EnableLibrary("Ol::GUI");
    return engine.release();
}

CASAppScriptEngineFactory& CASAppScriptEngineFactory::GetInstance()
{
    // Built on first use, so it is ready even when the initializer below asks for it during static
    // initialization.
    static CASAppScriptEngineFactory factory;
    return factory;
}

namespace {
// Linking this library gives every skin model made afterwards its script engine.
const bool appScriptEngineFactoryInstalled = [] {
    AppEngine::SetDefaultScriptEngineFactory(&CASAppScriptEngineFactory::GetInstance());
    return true;
}();
} // namespace

} // namespace Orlo::AppEngineAngelScript
