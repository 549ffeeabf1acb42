/*
 * Gives scripts their view of model objects: it finds an object's kind, tells how large a proxy of
 * that kind is, builds the proxy in a tree's block and declares the matching script type on the
 * engine. Detection, size, construction and registration are separate tables or switches over the
 * same kind numbers, so a kind must mean the same thing in each. Small adapters sit between a
 * registered script method and the proxy method it calls. The base types in the Ol namespace have
 * to be registered before named classes, whose conversions and operators refer to them.
 */
#include "scripting/proxies/proxy_types.h"

#include <angelscript.h>
#include <scriptarray.h>
#include <scriptdictionary.h>
#include <scripthandle.h>

#include <new>
#include <string>

#include "appengine/model/collection_interfaces.h"
#include "core/dynamic_object.h"
#include "core/event_provider.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/object_groups.h"
#include "scripting/libraries/script_library.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/proxies/collection_proxies.h"
#include "scripting/proxies/group_proxies.h"
#include "scripting/proxies/value_proxies.h"

namespace Orlo::AppEngineAngelScript {

using namespace AngelScript;
using namespace DataModel::Objects;
using AngelScriptEngine::RegisterBehaviour;
using AngelScriptEngine::RegisterMethod;
using AngelScriptEngine::ReserveScriptText;

namespace {

template <class I> bool Answers(Runtime::IDynamicObject& object)
{
    return object.GetInterface(Runtime::TInterfaceTraits<I>::kInterfaceId) != nullptr;
}

// Script adapters: the proxy comes first. Operators that return the proxy return its address,
// which both call forms hand back as the reference.
void ProxyAddRef(CASProxyBase* proxy)
{
    proxy->AddRef();
}
void ProxyRelease(CASProxyBase* proxy)
{
    proxy->Release();
}
// Every implicit handle conversion: the same object, one more handle.
CASProxyBase* CastHandle(CASProxyBase* proxy)
{
    // The returned handle is a reference of its own that the script releases later. Without this
    // count, that release would take one belonging to another handle, and the tree could be
    // destroyed while handles to it remain.
    proxy->AddRef();
    return proxy;
}

// Takes the const class although it is registered on the writable types too: RegisterChain repeats
// the const operations there, and the script's pointer arrives unadjusted. That works only while
// the writable proxy class begins with its const class in memory; another base placed in front of
// it would break these calls.
double ParamValue(CASConstCaptureParamProxy* p)
{
    return p->GetValue();
}
// The arithmetic adapters return a double and not a proxy, so p * 2 + 1 continues as plain number
// arithmetic after the first step.
double ParamAdd(CASConstCaptureParamProxy* p, double x)
{
    return p->Add(x);
}
double ParamSub(CASConstCaptureParamProxy* p, double x)
{
    return p->Subtract(x);
}
double ParamMul(CASConstCaptureParamProxy* p, double x)
{
    return p->Multiply(x);
}
double ParamDiv(CASConstCaptureParamProxy* p, double x)
{
    return p->Divide(x);
}
CASCaptureParamProxy* ParamAssign(CASCaptureParamProxy* p, double x)
{
    return &p->Assign(x);
}
// Scripts do not convert a bool to double implicitly, so assigning true or false needs this
// overload beside the one for numbers.
CASCaptureParamProxy* ParamAssignBool(CASCaptureParamProxy* p, bool x)
{
    return &p->Assign(x);
}
CASCaptureParamProxy* ParamPostInc(CASCaptureParamProxy* p)
{
    return &p->PostIncrement();
}
CASCaptureParamProxy* ParamPostDec(CASCaptureParamProxy* p)
{
    return &p->PostDecrement();
}
CASCaptureParamProxy* ParamAddAssign(CASCaptureParamProxy* p, double x)
{
    return &p->AddAssign(x);
}
CASCaptureParamProxy* ParamSubAssign(CASCaptureParamProxy* p, double x)
{
    return &p->SubtractAssign(x);
}
CASCaptureParamProxy* ParamMulAssign(CASCaptureParamProxy* p, double x)
{
    return &p->MultiplyAssign(x);
}
CASCaptureParamProxy* ParamDivAssign(CASCaptureParamProxy* p, double x)
{
    return &p->DivideAssign(x);
}

// A model's text made a script string: charged to the run like any string's growth (refused:
// empty, and the run is aborted).
std::string ScriptString(const std::string& head, const std::string& tail)
{
    std::string text;
    // The limit is tested by subtraction because the sum of both sizes could wrap around;
    // head.size() cannot exceed max_size(), so the difference cannot. With sizes 5 and 3, room for
    // 8 is reserved before any character is copied. Reserving first also means that a refusal
    // gives an empty string and not part of the text.
    if (tail.size() > text.max_size() - head.size() || !ReserveScriptText(text, head.size() + tail.size()))
        return text;
    text.append(head).append(tail);
    return text;
}

std::string StringText(CASConstCaptureStringProxy* s)
{
    return ScriptString(s->GetText(), {});
}
std::string StringAddProxy(CASConstCaptureStringProxy* s, CASConstCaptureStringProxy* other)
{
    return ScriptString(s->GetText(), other->GetText());
}
std::string StringAddText(CASConstCaptureStringProxy* s, const std::string& text)
{
    return ScriptString(s->GetText(), text);
}
CASCaptureStringProxy* StringAssignText(CASCaptureStringProxy* s, const std::string& text)
{
    return &s->Assign(text);
}
CASCaptureStringProxy* StringAssignProxy(CASCaptureStringProxy* s, CASConstCaptureStringProxy* other)
{
    return &s->Assign(*other);
}
CASCaptureStringProxy* StringAddAssignProxy(CASCaptureStringProxy* s, CASConstCaptureStringProxy* other)
{
    return &s->AddAssign(*other);
}
CASCaptureStringProxy* StringAddAssignText(CASCaptureStringProxy* s, const std::string& text)
{
    return &s->AddAssign(text);
}

double CurveCall(CASConstCaptureCurveProxy* c, double x)
{
    return c->Call(x);
}
CASCaptureCurveProxy* CurveAssign(CASCaptureCurveProxy* c, CASConstCaptureCurveProxy* other)
{
    return &c->Assign(*other);
}
double SurfaceCall(CASConstCaptureSurfaceProxy* s, double x, double y)
{
    return s->Call(x, y);
}
CASCaptureSurfaceProxy* SurfaceAssign(CASCaptureSurfaceProxy* s, CASConstCaptureSurfaceProxy* other)
{
    return &s->Assign(*other);
}
void ActionCall(CASConstActionProxy* a)
{
    a->Call();
}
CASEventProviderProxy* EventAttach(CASEventProviderProxy* e, asIScriptFunction* callback)
{
    return &e->Attach(callback);
}
CASEventProviderProxy* EventDetach(CASEventProviderProxy* e, asIScriptFunction* callback)
{
    return &e->Detach(callback);
}
CASCaptureCustomPropertyProxy* PropertyAssign(CASCaptureCustomPropertyProxy* p,
                                              CASConstCaptureCustomPropertyProxy* other)
{
    return &p->Assign(*other);
}
CASCaptureCustomPropertyProxy* PropertyAssignCurve(CASCaptureCustomPropertyProxy* p,
                                                   CASConstCaptureCurveProxy* curve)
{
    return &p->Assign(*curve);
}
// The script's own dictionary arrives here, not a copy, so the caller sees what SaveTo writes into
// it.
bool PropertySaveTo(CASConstCaptureCustomPropertyProxy* p, CScriptDictionary* dictionary)
{
    return p->SaveTo(dictionary);
}
bool PropertyLoadFrom(CASCaptureCustomPropertyProxy* p, CScriptDictionary* dictionary)
{
    return p->LoadFrom(dictionary);
}
// The type of the object behind an alias is not known when the script is compiled, so the result
// is the generic ref. It is returned by value because ref is a value type that acts as a handle.
CScriptHandle GroupAt(CASConstObjectsGroupProxy* g, const std::string& alias)
{
    return g->At(alias);
}
// Adds no reference of its own: the one that the script later gives back has to come with the
// array from GetKeys.
CScriptArray* GroupKeys(CASConstObjectsGroupProxy* g)
{
    return g->GetKeys();
}
bool GroupAdd(CASObjectsGroupProxy* g, const std::string& id, const std::string& alias)
{
    return g->Add(id, alias);
}
void GroupRemove(CASObjectsGroupProxy* g, const std::string& alias)
{
    g->Remove(alias);
}
bool GroupSaveTo(CASConstObjectsGroupProxy* g, CScriptDictionary* dictionary)
{
    return g->SaveTo(dictionary);
}
bool GroupLoadFrom(CASObjectsGroupProxy* g, CScriptDictionary* dictionary)
{
    return g->LoadFrom(dictionary);
}
CASObjectsGroupProxy* GroupAssign(CASObjectsGroupProxy* g, CASConstObjectsGroupProxy* other)
{
    return &g->Assign(*other);
}
// The result is untyped because one adapter serves all collection classes; the declaration of
// opIndex gives it the element type. The index is unsigned, so a script's -1 arrives as 4294967295
// and not as a negative number.
void* CollectionAt(CASCollectionProxy* c, asUINT index)
{
    return c->ElementAt(index);
}

// One kind's registration: its base kind's first, then its own operations, then (for a named
// class) the conversion to the kind's base type.
template <class Own>
bool RegisterChain(asIScriptEngine* engine, const char* typeName, const char* nameSpace, int kind,
                   bool (*registerBase)(asIScriptEngine*, const char*, const char*), Own registerOwn)
{
    // Tested before the scope is made, because the scope calls the engine at once. False means
    // only that there was no engine.
    if (engine == nullptr)
        return false;
    CASNamespaceScope scope(engine, nameSpace);
    const std::string name = typeName ? typeName : GetKindTypeName(kind);
    // The base level is always given a name, even when a base type is being declared, so it works
    // on this type and not on one named after its own kind. The recursion first reaches
    // RegisterObjectProxyType, which creates the type, and each level adds its methods on the way
    // back. Adding the own operations earlier would address a type that the engine does not know
    // yet.
    if (registerBase)
        registerBase(engine, name.c_str(), nameSpace);
    registerOwn(engine, name.c_str());
    // Each level entered with a name adds one conversion, since the script types do not inherit
    // from each other. A class Gain of kind Param gets Ol::Object@, then Ol::ConstParam@, then
    // Ol::Param@. The base type Ol::Param enters its own level without a name but the levels below
    // as "Param", so it gets the first two and no conversion to itself.
    if (typeName != nullptr) {
        const std::string declaration = std::string("Ol::") + GetKindTypeName(kind) + "@ opImplCast()";
        RegisterMethod(engine, name.c_str(), declaration.c_str(), ORLO_SCRIPT_OBJ_FIRST(CastHandle));
    }
    return true;
}

} // namespace

// The engine is used at once, so callers check it for null first. The current namespace is stored
// before it is replaced, and a null nameSpace selects the global one. Scopes nest: each level of
// RegisterChain opens its own and puts back what it found.
CASNamespaceScope::CASNamespaceScope(asIScriptEngine* engine, const char* nameSpace)
    : m_engine(engine), m_previous(engine->GetDefaultNamespace())
{
    m_engine->SetDefaultNamespace(nameSpace ? nameSpace : "");
}

CASNamespaceScope::~CASNamespaceScope()
{
    m_engine->SetDefaultNamespace(m_previous.c_str());
}

// The first interface that answers decides, in the order of the kind numbers. An object with both
// ICaptureParam and IConstCaptureParam is therefore writable, and one with both IConstAction and
// IEventProvider is an action. A null object, or one with none of these interfaces, counts as a
// plain object.
int GetObjectKind(Runtime::IDynamicObject* object)
{
    if (object == nullptr)
        return kObjectKind;
    using Probe = bool (*)(Runtime::IDynamicObject&);
    // The index is the kind: 1 is Param, 2 is ConstParam and so on up to 15 for Event, the same
    // order as the names in GetKindTypeName. Slot 0 stays null because a plain object needs no
    // test; the loop starts at 1, so the null is never called. A kind inserted in the middle would
    // shift the numbers of those after it.
    static constexpr Probe probes[] = {
        nullptr,
        &Answers<ICaptureParam>,
        &Answers<IConstCaptureParam>,
        &Answers<ICaptureString>,
        &Answers<IConstCaptureString>,
        &Answers<ICaptureCurve>,
        &Answers<IConstCaptureCurve>,
        &Answers<ICaptureSurface>,
        &Answers<IConstCaptureSurface>,
        &Answers<ICaptureCustomProperty>,
        &Answers<IConstCaptureCustomProperty>,
        &Answers<DataModel::IObjectsGroup>,
        &Answers<DataModel::IConstObjectsGroup>,
        &Answers<IConstAction>,
        &Answers<DataModel::IConstCollection>,
        &Answers<Core::IEventProvider>,
    };
    for (int kind = 1; kind < static_cast<int>(std::size(probes)); ++kind)
        if (probes[kind](*object))
            return kind;
    return kObjectKind;
}

// Gives the space that ConstructProxy needs for the same kind, so both switches must name the same
// class; a smaller length here would let the constructor write past the block. Kinds not listed
// get the plain base, as they do there.
std::size_t GetKindProxyLength(int kind)
{
    switch (kind) {
    case kParamKind:
        return sizeof(CASCaptureParamProxy);
    case kConstParamKind:
        return sizeof(CASConstCaptureParamProxy);
    case kStringKind:
        return sizeof(CASCaptureStringProxy);
    case kConstStringKind:
        return sizeof(CASConstCaptureStringProxy);
    case kCurveKind:
        return sizeof(CASCaptureCurveProxy);
    case kConstCurveKind:
        return sizeof(CASConstCaptureCurveProxy);
    case kSurfaceKind:
        return sizeof(CASCaptureSurfaceProxy);
    case kConstSurfaceKind:
        return sizeof(CASConstCaptureSurfaceProxy);
    case kActionKind:
        return sizeof(CASConstActionProxy);
    case kPropertyKind:
        return sizeof(CASCaptureCustomPropertyProxy);
    case kConstPropertyKind:
        return sizeof(CASConstCaptureCustomPropertyProxy);
    case kGroupKind:
        return sizeof(CASObjectsGroupProxy);
    case kConstGroupKind:
        return sizeof(CASConstObjectsGroupProxy);
    case kCollectionKind:
        return sizeof(CASCollectionProxy);
    case kEventKind:
        return sizeof(CASEventProviderProxy);
    default:
        return sizeof(CASProxyBase);
    }
}

// block must be aligned for the proxy class and hold at least GetKindProxyLength(kind) bytes, and
// kind should be the one found for object, because it selects the interface that is looked up. The
// proxy's constructor enters it in the tree's list, so the tree destroys it and the caller must
// not delete it. The memory is a separate matter: the tree frees block only if it was given to
// AddBlock.
CASProxyBase* ConstructProxy(int kind, CASProxyTree& tree, void* block, Runtime::IDynamicObject* object,
                             const SProxyContext& context)
{
    switch (kind) {
    case kParamKind:
        return new (block) CASCaptureParamProxy(tree, InterfaceOf<ICaptureParam>(object));
    case kConstParamKind:
        return new (block) CASConstCaptureParamProxy(tree, InterfaceOf<IConstCaptureParam>(object));
    case kStringKind:
        return new (block) CASCaptureStringProxy(tree, InterfaceOf<ICaptureString>(object));
    case kConstStringKind:
        return new (block) CASConstCaptureStringProxy(tree, InterfaceOf<IConstCaptureString>(object));
    case kCurveKind:
        return new (block) CASCaptureCurveProxy(tree, InterfaceOf<ICaptureCurve>(object));
    case kConstCurveKind:
        return new (block) CASConstCaptureCurveProxy(tree, InterfaceOf<IConstCaptureCurve>(object));
    case kSurfaceKind:
        return new (block) CASCaptureSurfaceProxy(tree, InterfaceOf<ICaptureSurface>(object));
    case kConstSurfaceKind:
        return new (block) CASConstCaptureSurfaceProxy(tree, InterfaceOf<IConstCaptureSurface>(object));
    case kActionKind:
        return new (block) CASConstActionProxy(tree, InterfaceOf<IConstAction>(object));
    case kPropertyKind:
        return new (block) CASCaptureCustomPropertyProxy(tree, object);
    case kConstPropertyKind:
        return new (block) CASConstCaptureCustomPropertyProxy(tree, object);
    case kGroupKind:
        return new (block) CASObjectsGroupProxy(tree, object, context.appEngine);
    case kConstGroupKind:
        return new (block) CASConstObjectsGroupProxy(tree, object, context.appEngine);
    case kCollectionKind:
        // A null id is passed on as empty text, so the proxy gets no null pointer for it.
        return new (block)
            CASCollectionProxy(tree, InterfaceOf<DataModel::IConstCollection>(object),
                               context.elementBlockCapacity,
                               {context.id ? context.id : "", context.countHook, context.changeHook, context.needHook});
    case kEventKind:
        return new (block) CASEventProviderProxy(tree, context.scriptEngine,
                                                 InterfaceOf<Core::IEventProvider>(object), context.invoker);
    // The base would leave the kind at 0, so the number is stored here for GetKind to return.
    default: {
        auto* proxy = new (block) CASProxyBase(tree);
        proxy->SetKind(kind);
        return proxy;
    }
    }
}

bool RegisterObjectProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(
        engine, typeName, nameSpace, kObjectKind, nullptr, [](asIScriptEngine* e, const char* name) {
            // A reference type of size 0 without a factory: scripts can hold handles to proxies
            // but cannot create one. The engine requires the two counting behaviours for such a
            // type, and both lead to the count of the whole tree.
            e->RegisterObjectType(name, 0, asOBJ_REF);
            RegisterBehaviour(e, name, asBEHAVE_ADDREF, "void f()", ORLO_SCRIPT_OBJ_FIRST(ProxyAddRef));
            RegisterBehaviour(e, name, asBEHAVE_RELEASE, "void f()", ORLO_SCRIPT_OBJ_FIRST(ProxyRelease));
        });
}

bool RegisterConstParamProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(
        engine, typeName, nameSpace, kConstParamKind, &RegisterObjectProxyType,
        [](asIScriptEngine* e, const char* name) {
            RegisterMethod(e, name, "double opImplConv() const", ORLO_SCRIPT_OBJ_FIRST(ParamValue));
            RegisterMethod(e, name, "double opAdd(double) const", ORLO_SCRIPT_OBJ_FIRST(ParamAdd));
            RegisterMethod(e, name, "double opSub(double) const", ORLO_SCRIPT_OBJ_FIRST(ParamSub));
            RegisterMethod(e, name, "double opMul(double) const", ORLO_SCRIPT_OBJ_FIRST(ParamMul));
            RegisterMethod(e, name, "double opDiv(double) const", ORLO_SCRIPT_OBJ_FIRST(ParamDiv));
        });
}

bool RegisterParamProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(
        engine, typeName, nameSpace, kParamKind, &RegisterConstParamProxyType,
        [](asIScriptEngine* e, const char* name) {
            // The return type makes Ol::Param a precondition of each named parameter class: it has
            // to be registered first, or these declarations fail. It also means that an assignment
            // to a named class yields an Ol::Param and not the class itself.
            RegisterMethod(e, name, "Ol::Param &opAssign(double)", ORLO_SCRIPT_OBJ_FIRST(ParamAssign));
            RegisterMethod(e, name, "Ol::Param &opAssign(bool)", ORLO_SCRIPT_OBJ_FIRST(ParamAssignBool));
            RegisterMethod(e, name, "Ol::Param &opPostInc()", ORLO_SCRIPT_OBJ_FIRST(ParamPostInc));
            RegisterMethod(e, name, "Ol::Param &opPostDec()", ORLO_SCRIPT_OBJ_FIRST(ParamPostDec));
            RegisterMethod(e, name, "Ol::Param &opAddAssign(double)", ORLO_SCRIPT_OBJ_FIRST(ParamAddAssign));
            RegisterMethod(e, name, "Ol::Param &opSubAssign(double)", ORLO_SCRIPT_OBJ_FIRST(ParamSubAssign));
            RegisterMethod(e, name, "Ol::Param &opMulAssign(double)", ORLO_SCRIPT_OBJ_FIRST(ParamMulAssign));
            RegisterMethod(e, name, "Ol::Param &opDivAssign(double)", ORLO_SCRIPT_OBJ_FIRST(ParamDivAssign));
        });
}

// The text types name each other with the namespace: a class registered in the global
// namespace would not find "ConstString" or "String" alone.
bool RegisterConstStringProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(engine, typeName, nameSpace, kConstStringKind, &RegisterObjectProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             RegisterMethod(e, name, "string opImplConv() const",
                                            ORLO_SCRIPT_OBJ_FIRST(StringText));
                             // Takes the other text as a proxy, so a join is charged once. With
                             // lengths 5 and 3 that is 8; converting the right side to a string
                             // first would charge its 3 in addition.
                             RegisterMethod(e, name, "string opAdd(const Ol::ConstString &in) const",
                                            ORLO_SCRIPT_OBJ_FIRST(StringAddProxy));
                             RegisterMethod(e, name, "string opAdd(const string &in) const",
                                            ORLO_SCRIPT_OBJ_FIRST(StringAddText));
                         });
}

bool RegisterStringProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(engine, typeName, nameSpace, kStringKind, &RegisterConstStringProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             RegisterMethod(e, name, "Ol::String &opAssign(const string&in)",
                                            ORLO_SCRIPT_OBJ_FIRST(StringAssignText));
                             RegisterMethod(e, name, "Ol::String &opAssign(const Ol::ConstString&in)",
                                            ORLO_SCRIPT_OBJ_FIRST(StringAssignProxy));
                             RegisterMethod(e, name, "Ol::String &opAddAssign(const Ol::ConstString&in)",
                                            ORLO_SCRIPT_OBJ_FIRST(StringAddAssignProxy));
                             RegisterMethod(e, name, "Ol::String &opAddAssign(const string&in)",
                                            ORLO_SCRIPT_OBJ_FIRST(StringAddAssignText));
                         });
}

bool RegisterConstCurveProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(engine, typeName, nameSpace, kConstCurveKind, &RegisterObjectProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             RegisterMethod(e, name, "double opCall(double) const",
                                            ORLO_SCRIPT_OBJ_FIRST(CurveCall));
                         });
}

bool RegisterCurveProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(engine, typeName, nameSpace, kCurveKind, &RegisterConstCurveProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             RegisterMethod(e, name, "Ol::Curve &opAssign(const Ol::ConstCurve &in)",
                                            ORLO_SCRIPT_OBJ_FIRST(CurveAssign));
                         });
}

bool RegisterConstSurfaceProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(engine, typeName, nameSpace, kConstSurfaceKind, &RegisterObjectProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             RegisterMethod(e, name, "double opCall(double, double) const",
                                            ORLO_SCRIPT_OBJ_FIRST(SurfaceCall));
                         });
}

bool RegisterSurfaceProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(engine, typeName, nameSpace, kSurfaceKind, &RegisterConstSurfaceProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             RegisterMethod(e, name, "Ol::Surface &opAssign(const Ol::ConstSurface &in)",
                                            ORLO_SCRIPT_OBJ_FIRST(SurfaceAssign));
                         });
}

bool RegisterActionProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(engine, typeName, nameSpace, kActionKind, &RegisterObjectProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             // Not const, unlike the calls of curves and surfaces, so a script
                             // cannot run an action through a const reference.
                             RegisterMethod(e, name, "void opCall()", ORLO_SCRIPT_OBJ_FIRST(ActionCall));
                         });
}

bool RegisterEventProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    // One callback type for every event class.
    if (engine != nullptr && typeName == nullptr) {
        // The callback type is declared along with the base type only, and ahead of it, because
        // both operators name Ol::CallbackFunc. For the same reason nameSpace has to be "Ol" in
        // that call. Named event classes reuse the type; declaring it again under the same name
        // would be refused by the engine.
        CASNamespaceScope scope(engine, nameSpace);
        engine->RegisterFuncdef("void CallbackFunc()");
    }
    return RegisterChain(engine, typeName, nameSpace, kEventKind, &RegisterObjectProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             RegisterMethod(e, name, "Ol::Event& opAddAssign(Ol::CallbackFunc@ cb)",
                                            ORLO_SCRIPT_OBJ_FIRST(EventAttach));
                             RegisterMethod(e, name, "Ol::Event& opSubAssign(Ol::CallbackFunc@ cb)",
                                            ORLO_SCRIPT_OBJ_FIRST(EventDetach));
                         });
}

// Does not go through RegisterChain, because the index operators depend on the element type. No
// conversion to Ol::Collection is added either: a collection class converts only to Ol::Object,
// which comes from registering the object level with a name.
bool RegisterCollectionProxyType(asIScriptEngine* engine, const char* typeName, const char* elementType,
                                 const char* nameSpace)
{
    if (engine == nullptr)
        return false;
    CASNamespaceScope scope(engine, nameSpace);
    const std::string name = typeName ? typeName : GetKindTypeName(kCollectionKind);
    RegisterObjectProxyType(engine, name.c_str(), nameSpace);
    const std::string element = elementType ? elementType : "";
    // Without an element type the collection has no opIndex. With the element type Preset the
    // declarations become "Preset& opIndex(uint)" and "const Preset& opIndex(uint) const"; the
    // second keeps the elements of a const collection read-only. Preset must already be registered
    // where it can be found from nameSpace.
    if (!element.empty()) {
        RegisterMethod(engine, name.c_str(), (element + "& opIndex(uint)").c_str(),
                       ORLO_SCRIPT_OBJ_FIRST(CollectionAt));
        RegisterMethod(engine, name.c_str(), ("const " + element + "& opIndex(uint) const").c_str(),
                       ORLO_SCRIPT_OBJ_FIRST(CollectionAt));
    }
    return true;
}

bool RegisterConstPropertyProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(engine, typeName, nameSpace, kConstPropertyKind, &RegisterObjectProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             RegisterMethod(e, name, "bool SaveTo(dictionary&) const",
                                            ORLO_SCRIPT_OBJ_FIRST(PropertySaveTo));
                         });
}

bool RegisterPropertyProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(engine, typeName, nameSpace, kPropertyKind, &RegisterConstPropertyProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             RegisterMethod(e, name, "bool LoadFrom(const dictionary&)",
                                            ORLO_SCRIPT_OBJ_FIRST(PropertyLoadFrom));
                             RegisterMethod(e, name, "Ol::Property &opAssign(const Ol::ConstProperty &in)",
                                            ORLO_SCRIPT_OBJ_FIRST(PropertyAssign));
                             // Names Ol::ConstCurve, so the curve types have to be registered
                             // before the property types.
                             RegisterMethod(e, name, "Ol::Property &opAssign(const Ol::ConstCurve &in)",
                                            ORLO_SCRIPT_OBJ_FIRST(PropertyAssignCurve));
                         });
}

bool RegisterConstGroupProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(
        engine, typeName, nameSpace, kConstGroupKind, &RegisterObjectProxyType,
        [](asIScriptEngine* e, const char* name) {
            // These declarations name dictionary, ref, array and string, so the add-ons that
            // provide them must be registered on the engine before a group type is.
            RegisterMethod(e, name, "bool SaveTo(dictionary&) const", ORLO_SCRIPT_OBJ_FIRST(GroupSaveTo));
            RegisterMethod(e, name, "ref@ opIndex(const string &in) const", ORLO_SCRIPT_OBJ_FIRST(GroupAt));
            RegisterMethod(e, name, "array<string>@ getKeys() const", ORLO_SCRIPT_OBJ_FIRST(GroupKeys));
        });
}

bool RegisterGroupProxyType(asIScriptEngine* engine, const char* typeName, const char* nameSpace)
{
    return RegisterChain(engine, typeName, nameSpace, kGroupKind, &RegisterConstGroupProxyType,
                         [](asIScriptEngine* e, const char* name) {
                             RegisterMethod(e, name, "bool LoadFrom(const dictionary&)",
                                            ORLO_SCRIPT_OBJ_FIRST(GroupLoadFrom));
                             RegisterMethod(e, name, "Ol::Group &opAssign(const Ol::ConstGroup &in)",
                                            ORLO_SCRIPT_OBJ_FIRST(GroupAssign));
                             RegisterMethod(e, name, "bool add(const string &in id, const string &in alias)",
                                            ORLO_SCRIPT_OBJ_FIRST(GroupAdd));
                             RegisterMethod(e, name, "void remove(const string &in alias)",
                                            ORLO_SCRIPT_OBJ_FIRST(GroupRemove));
                         });
}

// Sends a kind to its registration function; elementType matters for collections alone. False
// means no engine or an unknown kind, which registers nothing here, whereas GetKindProxyLength and
// ConstructProxy fall back to the plain base.
bool RegisterKindProxyType(asIScriptEngine* engine, int kind, const char* typeName, const char* nameSpace,
                           const char* elementType)
{
    switch (kind) {
    case kObjectKind:
        return RegisterObjectProxyType(engine, typeName, nameSpace);
    case kParamKind:
        return RegisterParamProxyType(engine, typeName, nameSpace);
    case kConstParamKind:
        return RegisterConstParamProxyType(engine, typeName, nameSpace);
    case kStringKind:
        return RegisterStringProxyType(engine, typeName, nameSpace);
    case kConstStringKind:
        return RegisterConstStringProxyType(engine, typeName, nameSpace);
    case kCurveKind:
        return RegisterCurveProxyType(engine, typeName, nameSpace);
    case kConstCurveKind:
        return RegisterConstCurveProxyType(engine, typeName, nameSpace);
    case kSurfaceKind:
        return RegisterSurfaceProxyType(engine, typeName, nameSpace);
    case kConstSurfaceKind:
        return RegisterConstSurfaceProxyType(engine, typeName, nameSpace);
    case kActionKind:
        return RegisterActionProxyType(engine, typeName, nameSpace);
    case kEventKind:
        return RegisterEventProxyType(engine, typeName, nameSpace);
    case kCollectionKind:
        return RegisterCollectionProxyType(engine, typeName, elementType, nameSpace);
    case kPropertyKind:
        return RegisterPropertyProxyType(engine, typeName, nameSpace);
    case kConstPropertyKind:
        return RegisterConstPropertyProxyType(engine, typeName, nameSpace);
    case kGroupKind:
        return RegisterGroupProxyType(engine, typeName, nameSpace);
    case kConstGroupKind:
        return RegisterConstGroupProxyType(engine, typeName, nameSpace);
    default:
        return false;
    }
}

bool RegisterBaseProxyTypes(asIScriptEngine* engine)
{
    if (engine == nullptr)
        return false;
    // Each type comes after the ones its declarations name: Object first, because the other types
    // convert to it, each const kind before its writable one, and ConstCurve before Property,
    // which accepts a curve in opAssign. kCollectionKind is left out: its index operators need an
    // element type, and no declaration here names Ol::Collection.
    static constexpr int order[] = {kObjectKind,        kEventKind,    kConstParamKind,   kParamKind,
                                    kConstCurveKind,    kCurveKind,    kConstSurfaceKind, kSurfaceKind,
                                    kConstPropertyKind, kPropertyKind, kConstGroupKind,   kGroupKind,
                                    kConstStringKind,   kStringKind,   kActionKind};
    // The null type name selects the kind's own name and leaves out a conversion of the type to
    // itself.
    for (int kind : order)
        RegisterKindProxyType(engine, kind, nullptr, "Ol");
    return true;
}

} // namespace Orlo::AppEngineAngelScript
