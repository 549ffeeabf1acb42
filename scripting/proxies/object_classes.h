#pragma once

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "core/object_dictionary.h"
#include "scripting/proxies/proxy_types.h"

namespace AngelScript {
class asIScriptEngine;
} // namespace AngelScript

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::Runtime {
class IDynamicObject;
class IConstDynamicObjectsDictionary;
} // namespace Orlo::Runtime

namespace Orlo::AppEngineAngelScript {

class CASCollectionProxy;
class CASProxyTree;

// Ids with more dotted or bracketed steps than this are skipped: the tree, its classes and its
// proxies are built recursively.
inline constexpr int kMaxObjectIdDepth = 64;

// The index of an element key "[n]" (at most 9 digits), or -1.
int ElementIndexOf(const std::string& key);
// A collection object's count, 0 for a negative count or another object.
int ElementCountOf(Runtime::IDynamicObject* object);

// The pieces of a dotted id, empty ones kept ("a..b" gives "a", "", "b").
std::vector<std::string> SplitAtDots(const std::string& id);

// One node of the tree that a model's flat dictionary of dotted ids makes.
struct SObjectTreeNode
{
    std::map<std::string, std::unique_ptr<SObjectTreeNode>> members;
    // Keys "[n]"; ordered by the key text.
    std::map<std::string, std::unique_ptr<SObjectTreeNode>> elements;
    Runtime::IDynamicObject* object = nullptr;
    // Names joined by "." with "[]" for an element step ("presets[].name").
    std::string path;
    // The identifier the node stands for ("presets[2].name").
    std::string id;
    std::string className;
    bool group = false;
};

// Builds the object tree of a model, declares one script class per shape of subtree and builds
// the proxies that the top-level objects' global variables point to. The proxies keep the objects
// they are built on (LinkKey): the engine refreshes them from the dictionary once every change of
// a collection's count has ended (RefreshProxies).
class CASObjectClasses : private Runtime::CObjectLink
{
public:
    // The SCRIPT_OBJECT_CLASS names by object path (borrowed, must outlive the calls).
    explicit CASObjectClasses(const std::map<std::string, std::string>* objectClasses = nullptr)
        : m_objectClasses(objectClasses)
    {
    }

    // The tree of the dictionary's entries; malformed and too deep ids are skipped (the deep ones
    // with a warning).
    // With only, just the entries under one of its identifiers (the identifier itself, or one that
    // goes on with "." or "[" after it) and the nodes above them.
    std::unique_ptr<SObjectTreeNode> BuildTree(const Runtime::IConstDynamicObjectsDictionary& dictionary,
                                               Core::IMessageLog* log,
                                               const std::set<std::string>* only = nullptr) const;

    // Declares the classes of the tree on engine (null only counts); the number of proxy blocks
    // the tree needs.
    int Declare(const SObjectTreeNode& root, AngelScript::asIScriptEngine* engine, Core::IMessageLog* log);

    // Builds the proxies of the root's members into tree and registers each top-level object as
    // a global of engine; the root block (null without members).
    void* BuildProxies(const SObjectTreeNode& root, CASProxyTree& tree, AngelScript::asIScriptEngine* engine,
                       Core::IMessageLog* log);

    // Brings the proxies built from an earlier tree in step with root (collections grown or
    // shrunk); rootNames are the root's members when the proxies were built. A tree of part of
    // the dictionary refreshes that part: it must hold every collection whose count changed.
    void RefreshProxies(const SObjectTreeNode& root, void* rootBlock,
                        const std::vector<std::string>& rootNames);

    // What the proxies of collections and events need (kept until changed).
    void SetProxyContext(const SProxyContext& context) { m_context = context; }

    // The script type of a top-level object, or null.
    const std::string* FindTopLevelClass(const std::string& name) const;

    // Forgets everything declared (after the proxies are built, and when the model goes).
    void Clear();

private:
    struct SDeclared
    {
        int blockCount = 0;
        std::string typeName;
    };
    struct SMemberEntry
    {
        int blockCount;
        std::string className;
        std::string name;
    };
    // What a declared type lays out: its kind, its members (name, type) in slot order and its
    // element type. Every block is built in the shape of the type scripts see it as, whatever
    // the node it is built from holds.
    struct SShape
    {
        int kind = 0;
        std::vector<std::pair<std::string, std::string>> members;
        std::string elementType;
    };

    SDeclared DeclareNode(const SObjectTreeNode& node, AngelScript::asIScriptEngine* engine,
                          Core::IMessageLog* log);
    bool DeclareType(AngelScript::asIScriptEngine* engine, int kind, const std::string& name,
                     const std::string& nameSpace, const std::vector<SMemberEntry>& members,
                     const std::string& elementClass);
    const SShape* FindShape(const std::string& typeName) const;
    // The block of node laid out as shape; null without a shape or when node's kind is not the
    // shape's (its slot stays empty).
    void* BuildNode(const SObjectTreeNode& node, CASProxyTree& tree, const SShape* shape, int depth);
    // Sizes the proxy to the collection's count, refreshes the initialised elements below keep
    // and builds the others that node has entries for, each in the element type's shape; an
    // element of another kind stays uninitialised.
    void BuildElements(const SObjectTreeNode& node, CASCollectionProxy& proxy, const SShape* shape, int keep,
                       int depth);
    void RefreshNode(const SObjectTreeNode& node, void* block, const SShape* shape, int depth);
    void Insert(SObjectTreeNode& root, const std::string& id, Runtime::IDynamicObject* object,
                Core::IMessageLog* log) const;

    const std::map<std::string, std::string>* m_objectClasses;
    std::map<std::string, std::string> m_topLevelClasses;
    std::map<std::string, std::string> m_generatedClasses;
    std::map<std::string, std::string> m_namedClasses;
    // Blocks of one element by collection path; kept for the rebuilds after the first.
    std::map<std::string, int> m_elementBlockCounts;
    // The shapes of the declared types and the types of the last built root's members; kept for
    // the rebuilds after the first.
    std::map<std::string, SShape> m_shapes;
    std::map<std::string, std::string> m_rootTypes;
    SProxyContext m_context;
    int m_classCounter = 0;
};

} // namespace Orlo::AppEngineAngelScript
