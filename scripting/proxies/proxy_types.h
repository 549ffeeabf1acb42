#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace AngelScript {
class asIScriptEngine;
} // namespace AngelScript

namespace Orlo::Runtime {
class IDynamicObject;
} // namespace Orlo::Runtime

namespace Orlo::System {
class IThreadInvoker;
} // namespace Orlo::System

namespace Orlo::Core {
class ICommand;
template <class A> class TIArgCommand;
} // namespace Orlo::Core

// The kinds of model objects that scripts see, the proxy each kind gets and the script types
// ("Ol::Param", ...) through which scripts use them.
namespace Orlo::AppEngineAngelScript {

class CASAppScriptEngine;
class CASProxyBase;
class CASProxyTree;

// Sets the engine's default namespace for one registration and restores the previous one.
class CASNamespaceScope
{
public:
    CASNamespaceScope(AngelScript::asIScriptEngine* engine, const char* nameSpace);
    ~CASNamespaceScope();
    CASNamespaceScope(const CASNamespaceScope&) = delete;
    CASNamespaceScope& operator=(const CASNamespaceScope&) = delete;

private:
    AngelScript::asIScriptEngine* m_engine;
    std::string m_previous;
};

// The proxy kind of a model object: the first interface it answers, writable views before
// read-only ones; 0 for null or none.
int GetObjectKind(Runtime::IDynamicObject* object);
// This platform's size of the kind's proxy class (the proxy base's for unknown kinds): the offset
// of the first child handle in the kind's blocks.
std::size_t GetKindProxyLength(int kind);
// Constructs the kind's proxy of object at the start of block, which belongs to tree and holds
// at least GetKindProxyLength(kind) zeroed bytes. Kinds without a proxy of their own get the
// proxy base.
// What proxies of some kinds need of their engine (all borrowed).
struct SProxyContext
{
    AngelScript::asIScriptEngine* scriptEngine = nullptr;
    System::IThreadInvoker* invoker = nullptr;
    Core::TIArgCommand<int>* countHook = nullptr;
    Core::TIArgCommand<const std::string&>* changeHook = nullptr;
    std::int64_t elementBlockCapacity = 0;
    const CASAppScriptEngine* appEngine = nullptr;
    Core::ICommand* needHook = nullptr;
    const char* id = nullptr; // the object's identifier
};
CASProxyBase* ConstructProxy(int kind, CASProxyTree& tree, void* block, Runtime::IDynamicObject* object,
                             const SProxyContext& context = {});

// Registration of the script types, one per kind. A null typeName registers the kind's base
// type ("Object", "Param", ...); a name registers a class with every operation of the kind and
// an implicit handle conversion to the kind's base type. Each returns false only for a null
// engine; individual registration failures leave that operation missing.
bool RegisterObjectProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                             const char* nameSpace);
bool RegisterConstParamProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                                 const char* nameSpace);
bool RegisterParamProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                            const char* nameSpace);
bool RegisterConstStringProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                                  const char* nameSpace);
bool RegisterStringProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                             const char* nameSpace);
bool RegisterConstCurveProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                                 const char* nameSpace);
bool RegisterCurveProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                            const char* nameSpace);
bool RegisterConstSurfaceProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                                   const char* nameSpace);
bool RegisterSurfaceProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                              const char* nameSpace);
bool RegisterActionProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                             const char* nameSpace);
bool RegisterEventProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                            const char* nameSpace);
// A collection class indexed by elementType (no index operator when it is empty).
bool RegisterCollectionProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                                 const char* elementType, const char* nameSpace);
bool RegisterConstPropertyProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                                    const char* nameSpace);
bool RegisterPropertyProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                               const char* nameSpace);
bool RegisterConstGroupProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                                 const char* nameSpace);
bool RegisterGroupProxyType(AngelScript::asIScriptEngine* engine, const char* typeName,
                            const char* nameSpace);

// The kind's registration (elementType only for collections, which have no base type); false
// for a null engine or an unknown kind.
bool RegisterKindProxyType(AngelScript::asIScriptEngine* engine, int kind, const char* typeName,
                           const char* nameSpace, const char* elementType = "");
// Every base type in namespace "Ol", read-only types before their writable ones.
bool RegisterBaseProxyTypes(AngelScript::asIScriptEngine* engine);

} // namespace Orlo::AppEngineAngelScript
