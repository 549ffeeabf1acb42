/*
 * Turns the model's dotted object identifiers into a tree, gives the tree's shapes script types,
 * and lays proxies out in memory so that scripts reach members as properties. BuildTree comes
 * first; Declare then works from the leaves up and records types and their shapes; BuildProxies
 * reads those records to allocate and register the proxies, so it has nothing to build from before
 * Declare has run. RefreshProxies later matches a new tree against the blocks already built.
 * Types, slot order and property offsets have to agree throughout, because scripts reach members
 * through raw offsets.
 */
#include "scripting/proxies/object_classes.h"

#include <angelscript.h>

#include <algorithm>

#include "appengine/model/collection_interfaces.h"
#include "core/collections.h"
#include "core/dynamic_object.h"
#include "core/message_log.h"
#include "core/object_dictionary.h"
#include "core/work_clock.h"
#include "scripting/proxies/collection_proxies.h"
#include "scripting/proxies/proxy_tree.h"
#include "scripting/proxies/proxy_types.h"
#include "scripting/proxies/value_proxies.h"

namespace Orlo::AppEngineAngelScript {

using namespace AngelScript;

namespace {

// Keeps empty pieces and returns at least one: "a..b" split at dots gives "a", "" and "b", and an
// empty text gives one empty piece. Insert relies on this when it takes parts[0] without a check
// and stops at an empty key.
std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return pieces;
        start = at + 1;
    }
}

void Warn(Core::IMessageLog* log, const std::string& text)
{
    if (log)
        log->Log(1, text.c_str(), 0);
}

// Registrations are checked before they are made: a failed one leaves the engine refusing
// every later build.
bool IsIdentifier(asIScriptEngine* engine, const std::string& name)
{
    // ParseToken classifies the first token alone, so its length is compared with the whole name.
    // "a.b" starts with the identifier "a" of length 1, not 3, and is rejected; a keyword has
    // another token class.
    asUINT length = 0;
    return !name.empty() && engine->ParseToken(name.c_str(), name.size(), &length) == asTC_IDENTIFIER &&
           length == name.size();
}

bool IsType(asIScriptEngine* engine, const std::string& declaration)
{
    return engine->GetTypeIdByDecl(declaration.c_str()) >= 0;
}

// Whether name can become a new type: one identifier (no keyword) that names no type yet.
bool IsFreeClassName(asIScriptEngine* engine, const std::string& name)
{
    return IsIdentifier(engine, name) && !IsType(engine, name);
}

} // namespace

// Returns -1 for what is no numbered element, "[]" included, and 12 for "[12]". The limit of 11
// characters leaves nine digits, at most 999999999, which fits a 32-bit int, so stoi cannot
// overflow.
int ElementIndexOf(const std::string& key)
{
    if (key.size() < 3 || key.size() > 11 || key.front() != '[' || key.back() != ']')
        return -1;
    const std::string digits = key.substr(1, key.size() - 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

int ElementCountOf(Runtime::IDynamicObject* object)
{
    const auto* collection = object ? Runtime::GetInterface<DataModel::IConstCollection>(*object) : nullptr;
    return collection ? std::max(collection->GetCount(), 0) : 0;
}

std::vector<std::string> SplitAtDots(const std::string& id)
{
    return SplitAt(id, '.');
}

namespace {

// Whether id is one of roots or lies under one ("a" holds "a.b" and "a[1]", not "ab").
bool IsUnder(const std::string& id, const std::set<std::string>& roots)
{
    // Tests the prefixes that end at a dot, an opening bracket or the end of id. For "a.b[1]"
    // these are "a", "a.b" and "a.b[1]".
    for (std::size_t end = 1; end <= id.size(); ++end) {
        if ((end == id.size() || id[end] == '.' || id[end] == '[') && roots.count(id.substr(0, end)) != 0)
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<SObjectTreeNode>
CASObjectClasses::BuildTree(const Runtime::IConstDynamicObjectsDictionary& dictionary,
                            Core::IMessageLog* log, const std::set<std::string>* only) const
{
    auto root = std::make_unique<SObjectTreeNode>();
    root->group = true;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(dictionary.CreateNamesIterator());
    if (!names)
        return root;
    for (names->First(); !names->IsDone(); names->Next()) {
        // A skin's clock that ran over ends the tree where it is: the build then fails and no
        // script of it compiles.
        if (!Core::WorkCheck("the scripts' objects"))
            break;
        const char* id = names->GetValue();
        if (id != nullptr && (only == nullptr || IsUnder(id, *only)))
            Insert(*root, id, dictionary.GetObject(id, LinkKey()), log);
    }
    return root;
}

// Walks the identifier from the root, creating missing nodes, so identifiers may arrive in any
// order. "a.b[1]" becomes the steps "a", "b" and "[1]". The final node has the id "a.b[1]" but the
// path "a.b[]", which it shares with the collection's other elements and by which its class name
// is looked up. Nodes made before a malformed step stay in the tree.
void CASObjectClasses::Insert(SObjectTreeNode& root, const std::string& id, Runtime::IDynamicObject* object,
                              Core::IMessageLog* log) const
{
    // The steps first: member names and element keys, in order.
    std::vector<std::pair<std::string, bool>> steps; // key, whether an element step
    for (const std::string& piece : SplitAtDots(id)) {
        const std::vector<std::string> parts = SplitAt(piece, '[');
        steps.emplace_back(parts[0], false);
        for (std::size_t i = 1; i < parts.size(); ++i)
            steps.emplace_back("[" + parts[i], true);
    }
    if (static_cast<int>(steps.size()) > kMaxObjectIdDepth) {
        Warn(log, id + ": identifier too deep for scripts;");
        return;
    }
    SObjectTreeNode* node = &root;
    std::string path;
    std::string reached; // the identifier up to this step
    for (auto& [key, element] : steps) {
        if (element)
            path += "[]";
        else
            path += (path.empty() ? "" : ".") + key;
        reached += (element || reached.empty() ? "" : ".") + key;
        if (key.empty())
            return;
        std::map<std::string, std::unique_ptr<SObjectTreeNode>>* children = &node->members;
        // default is a keyword of the script language and could not be a property name. The tree's
        // key alone changes: path and id keep the original word.
        std::string name = key == "default" ? "defaultValue" : key;
        if (key[0] == '[') {
            if (key.find(']') != key.size() - 1)
                return;
            // Element indexes size the collection proxies: digits only, within an int.
            const std::string digits = key.substr(1, key.size() - 2);
            // "[]" is a collection's template: it declares the element class, never an element.
            const bool numeric =
                digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos;
            if (!numeric) {
                Warn(log, id + ": invalid element index " + key + ";");
                return;
            }
            children = &node->elements;
        }
        std::unique_ptr<SObjectTreeNode>& child = (*children)[name];
        if (!child) {
            child = std::make_unique<SObjectTreeNode>();
            child->path = path;
            child->id = reached;
            if (m_objectClasses) {
                const auto found = m_objectClasses->find(path);
                if (found != m_objectClasses->end())
                    child->className = found->second;
            }
        }
        node = child.get();
    }
    node->object = object;
}

int CASObjectClasses::Declare(const SObjectTreeNode& root, asIScriptEngine* engine, Core::IMessageLog* log)
{
    return DeclareNode(root, engine, log).blockCount;
}

// Works bottom up, because a node's signature and its registration name the types of its children.
// The count returned is the blocks the node needs, its own plus those of its members, so a node
// with two plain members gives 3. The blocks of elements are left out and kept per path in
// m_elementBlockCounts, since elements live in trees of their own.
CASObjectClasses::SDeclared CASObjectClasses::DeclareNode(const SObjectTreeNode& node,
                                                          asIScriptEngine* engine, Core::IMessageLog* log)
{
    std::vector<SMemberEntry> members;
    int memberBlocks = 0;
    for (const auto& [name, child] : node.members) {
        SDeclared declared = DeclareNode(*child, engine, log);
        memberBlocks += declared.blockCount;
        if (declared.blockCount != 0 && !declared.typeName.empty() && !name.empty())
            members.push_back({declared.blockCount, std::move(declared.typeName), name});
    }
    std::string elementClass;
    int elementBlocks = 0;
    if (!node.elements.empty()) {
        // One element stands for the whole collection. The keys are sorted as text, so "[0]" comes
        // before "[1]", "[10]" before "[2]", and digits before "[]"; the template decides the type
        // when there is no numbered element.
        SDeclared element = DeclareNode(*node.elements.begin()->second, engine, log);
        elementClass = std::move(element.typeName);
        elementBlocks = element.blockCount;
    }

    if (node.group) {
        for (const SMemberEntry& member : members)
            m_topLevelClasses.emplace(member.name, member.className);
        return {memberBlocks, {}};
    }

    const int kind = GetObjectKind(node.object);
    std::string className = GetKindTypeName(kind);
    std::string nameSpace = "Ol";
    SDeclared result{1, {}};
    // Without an engine a node with members keeps its kind's plain type, which has none.
    bool laidOut = members.empty() && elementClass.empty();
    if (kind == kCollectionKind) {
        if (!elementClass.empty() && !node.path.empty())
            m_elementBlockCounts[node.path] = elementBlocks;
        const int count = ElementCountOf(node.object);
        for (const auto& [key, element] : node.elements)
            if (const int index = ElementIndexOf(key); index >= count)
                Warn(log, node.path + key + ": element index beyond the collection's count " +
                              std::to_string(count) + ";");
    }
    if (!members.empty() || !elementClass.empty()) {
        // The signature is the identity of a shape. Members a and b of type Ol::T on a kind named
        // K give "K{Ol::T a;Ol::T b;}". The members come from a map sorted by name, so nodes with
        // the same members produce the same text whatever the order of their identifiers.
        std::string signature = className + "{";
        if (!elementClass.empty())
            signature += elementClass + "[];";
        for (const SMemberEntry& member : members)
            signature += member.className + " " + member.name + ";";
        signature += "}";
        if (engine != nullptr) {
            const auto generated = m_generatedClasses.find(signature);
            if (generated != m_generatedClasses.end()) {
                className = generated->second;
            } else {
                className = "_" + className + "Class" + std::to_string(++m_classCounter);
                m_generatedClasses.emplace(signature, className);
                DeclareType(engine, kind, className, nameSpace, members, elementClass);
            }
            laidOut = true;
        }
        result.blockCount = 1 + memberBlocks;
        if (!node.className.empty()) {
            // A configured class name belongs to the first signature that registers it. A later
            // node may use it if its signature is the same; otherwise it keeps the generated type,
            // because one name over different members would put properties at the wrong offsets.
            const auto named = m_namedClasses.find(node.className);
            if (named == m_namedClasses.end()) {
                // A name that is no identifier or already a type ("string", "Thread") cannot be
                // registered: the proxy then keeps its generated type, never one of another shape.
                if (engine != nullptr && IsFreeClassName(engine, node.className) &&
                    DeclareType(engine, kind, node.className, {}, members, elementClass)) {
                    className = node.className;
                    nameSpace.clear();
                    m_namedClasses.emplace(node.className, signature);
                } else {
                    Warn(log, node.path + ": " + node.className + " cannot be used as a script class name;");
                }
            } else if (named->second == signature) {
                className = node.className;
                nameSpace.clear();
            } else {
                Warn(log, node.path + " is incompatible with previous definition of " + node.className +
                              ":\n" + signature + "\nvs\n" + named->second);
            }
        }
    }
    result.typeName = nameSpace.empty() ? className : nameSpace + "::" + className;
    // The recorded members are the slot list that BuildNode and RefreshNode follow, so their order
    // has to stay that of the properties in DeclareType. A type without a shape gets no proxy.
    if (laidOut) {
        SShape& shape = m_shapes[result.typeName];
        shape.kind = kind;
        shape.members.clear();
        for (const SMemberEntry& member : members)
            shape.members.emplace_back(member.name, member.className);
        shape.elementType = elementClass;
    }
    return result;
}

bool CASObjectClasses::DeclareType(asIScriptEngine* engine, int kind, const std::string& name,
                                   const std::string& nameSpace, const std::vector<SMemberEntry>& members,
                                   const std::string& elementClass)
{
    if (kind == kCollectionKind && !elementClass.empty() && !IsType(engine, elementClass))
        return false;
    RegisterKindProxyType(engine, kind, name.c_str(), nameSpace.c_str(), elementClass.c_str());
    // The lookup and the property registrations below pass the bare name, which the engine
    // resolves in its current namespace. An empty nameSpace is the global one, used for configured
    // class names.
    CASNamespaceScope scope(engine, nameSpace.c_str());
    asITypeInfo* type = engine->GetTypeInfoByName(name.c_str());
    if (type == nullptr || (type->GetFlags() & asOBJ_REF) == 0)
        return false;
    int offset = static_cast<int>(GetKindProxyLength(kind));
    for (const SMemberEntry& member : members) {
        // Read-only handles: a script may change the object, never which object a member is.
        const std::string declaration = member.className + "@ const " + member.name;
        if (IsIdentifier(engine, member.name) && IsType(engine, member.className))
            engine->RegisterObjectProperty(name.c_str(), declaration.c_str(), offset);
        // The offset moves on even when a member was not registered, so it goes on matching the
        // slots BuildNode fills. With a proxy of 40 bytes and 8-byte pointers, three members lie
        // at 40, 48 and 56; if the second is skipped, the third stays at 56.
        offset += static_cast<int>(sizeof(void*));
    }
    return true;
}

void* CASObjectClasses::BuildProxies(const SObjectTreeNode& root, CASProxyTree& tree, asIScriptEngine* engine,
                                     Core::IMessageLog* log)
{
    if (engine == nullptr || root.members.empty())
        return nullptr;
    void* block = CASProxyTree::AllocateBlock(root.members.size() * sizeof(void*));
    tree.AddBlock(block);
    auto** slots = static_cast<void**>(block);
    std::size_t i = 0;
    m_rootTypes.clear();
    for (const auto& [name, child] : root.members) {
        const std::string* type = FindTopLevelClass(name);
        void* childBlock = type ? BuildNode(*child, tree, FindShape(*type), 0) : nullptr;
        // The index moves on for null children too, because RefreshProxies pairs slot i with
        // rootNames[i].
        slots[i++] = childBlock;
        if (childBlock == nullptr)
            continue;
        m_rootTypes[name] = *type;
        const std::string declaration = *type + " " + name;
        // A type that was never registered (a collection without elements) or a name already
        // taken would fail, and a failed registration makes the engine refuse every script.
        const bool free = IsIdentifier(engine, name) && IsType(engine, *type) &&
                          engine->GetGlobalPropertyIndexByName(name.c_str()) < 0;
        // The engine keeps the address rather than a copy, so childBlock has to stay valid while
        // scripts can use the global. A name or type that fails the check is reported without a
        // call to the engine.
        if ((!free || engine->RegisterGlobalProperty(declaration.c_str(), childBlock) < 0) && log)
            log->Log(0, (declaration + ": cannot create script object;").c_str(), 0);
    }
    return block;
}

const CASObjectClasses::SShape* CASObjectClasses::FindShape(const std::string& typeName) const
{
    const auto found = m_shapes.find(typeName);
    return found == m_shapes.end() ? nullptr : &found->second;
}

// A block is the proxy object followed by one pointer per declared member. The result is null when
// the shape is unknown, the object is of another kind or the nesting is too deep, and the caller's
// slot then holds null.
void* CASObjectClasses::BuildNode(const SObjectTreeNode& node, CASProxyTree& tree, const SShape* shape, int depth)
{
    const int kind = GetObjectKind(node.object);
    // A proxy of another kind, or members where another node's declared ones lie, would be
    // called through the declared type's functions.
    if (shape == nullptr || shape->kind != kind || depth > kMaxObjectIdDepth)
        return nullptr;
    const std::size_t length = GetKindProxyLength(kind);
    void* block = CASProxyTree::AllocateBlock(length + shape->members.size() * sizeof(void*));
    tree.AddBlock(block);
    SProxyContext context = m_context;
    if (kind == kCollectionKind) {
        const auto found = m_elementBlockCounts.find(node.path);
        context.elementBlockCapacity = found == m_elementBlockCounts.end() ? 0 : found->second;
        context.id = node.id.c_str();
    }
    CASProxyBase* proxy = ConstructProxy(kind, tree, block, node.object, context);
    if (kind == kCollectionKind)
        BuildElements(node, *static_cast<CASCollectionProxy*>(proxy), FindShape(shape->elementType), 0, depth);
    // Slot i is the declared member i; a member the node lacks stays null (a null handle to
    // scripts) and one it has beyond them is not reachable.
    auto** slots = reinterpret_cast<void**>(static_cast<char*>(block) + length);
    for (std::size_t i = 0; i < shape->members.size(); ++i) {
        const auto& [name, type] = shape->members[i];
        const auto child = node.members.find(name);
        if (child != node.members.end())
            slots[i] = BuildNode(*child->second, tree, FindShape(type), depth + 1);
    }
    return block;
}

// keep is the number of elements that existed before this call: 0 for a new proxy, the old count
// on a refresh. With keep 2 and a count of 4, "[0]" and "[1]" are refreshed if they are
// initialized, and "[2]" and "[3]" are built if they are not.
void CASObjectClasses::BuildElements(const SObjectTreeNode& node, CASCollectionProxy& proxy, const SShape* shape,
                                     int keep, int depth)
{
    // Only indexes below the collection's count get a tree: an id's index never sizes the proxy.
    const int count = ElementCountOf(node.object);
    proxy.SetElementCount(count);
    for (const auto& [key, element] : node.elements) {
        const int index = ElementIndexOf(key);
        if (index < 0 || index >= count)
            continue;
        CASProxyTree* elementTree = proxy.GetElementTree(index);
        if (index < keep && elementTree->IsInitialized())
            RefreshNode(*element, elementTree->GetRootBlock(), shape, depth + 1);
        else if (!elementTree->IsInitialized()) {
            if (void* rootBlock = BuildNode(*element, *elementTree, shape, depth + 1)) {
                elementTree->SetInitialized();
                elementTree->SetRootBlock(rootBlock);
            }
        }
    }
}

// rootNames has to list the names in the slot order of BuildProxies. The types come from
// m_rootTypes, which holds what was built then, so a later Declare or Clear does not change which
// type a slot is read as.
void CASObjectClasses::RefreshProxies(const SObjectTreeNode& root, void* rootBlock,
                                      const std::vector<std::string>& rootNames)
{
    if (rootBlock == nullptr)
        return;
    auto** slots = static_cast<void**>(rootBlock);
    for (std::size_t i = 0; i < rootNames.size(); ++i) {
        const auto found = root.members.find(rootNames[i]);
        const auto type = m_rootTypes.find(rootNames[i]);
        if (found != root.members.end() && type != m_rootTypes.end())
            RefreshNode(*found->second, slots[i], FindShape(type->second), 0);
    }
}

// Goes down the new tree and the old blocks together. It writes no slot, so a member without a
// proxy stays null; new proxies arise in collections alone, through BuildElements. Members missing
// from the new tree are passed over.
void CASObjectClasses::RefreshNode(const SObjectTreeNode& node, void* block, const SShape* shape, int depth)
{
    if (block == nullptr || shape == nullptr || depth > kMaxObjectIdDepth)
        return;
    auto* proxy = static_cast<CASProxyBase*>(block);
    const int kind = GetObjectKind(node.object);
    // A node whose object changed kind since the proxies were built is left alone.
    if (proxy->GetKind() != kind || shape->kind != kind)
        return;
    if (kind == kCollectionKind) {
        auto* collection = static_cast<CASCollectionProxy*>(proxy);
        // GetElementCount is read as an argument, before BuildElements sets the new count; it is
        // what tells old elements from new ones.
        if (collection->GetCollection() != nullptr)
            BuildElements(node, *collection, FindShape(shape->elementType), collection->GetElementCount(), depth);
    }
    // The slots follow the declared members, whichever members the node holds now.
    auto** slots = reinterpret_cast<void**>(static_cast<char*>(block) + GetKindProxyLength(kind));
    for (std::size_t i = 0; i < shape->members.size(); ++i) {
        const auto& [name, type] = shape->members[i];
        const auto child = node.members.find(name);
        if (child != node.members.end())
            RefreshNode(*child->second, slots[i], FindShape(type), depth + 1);
    }
}

const std::string* CASObjectClasses::FindTopLevelClass(const std::string& name) const
{
    const auto found = m_topLevelClasses.find(name);
    return found == m_topLevelClasses.end() ? nullptr : &found->second;
}

// Forgets names and signatures, so the next Declare registers its types anew. m_shapes and
// m_rootTypes stay, and RefreshProxies can go on reading blocks built earlier.
void CASObjectClasses::Clear()
{
    m_topLevelClasses.clear();
    m_generatedClasses.clear();
    m_namedClasses.clear();
}

} // namespace Orlo::AppEngineAngelScript
