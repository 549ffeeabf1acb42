#pragma once

#include <memory>
#include <string>

#include "scripting/proxies/proxy_tree.h"

namespace AngelScript {
class CScriptArray;
class CScriptDictionary;
class CScriptHandle;
class asITypeInfo;
} // namespace AngelScript

namespace Orlo::Runtime {
class IDynamicObject;
} // namespace Orlo::Runtime

namespace Orlo::AngelScriptEngine {
class CTemporaryScriptCharge;
} // namespace Orlo::AngelScriptEngine

namespace Orlo::AppEngineAngelScript {

class CASAppScriptEngine;
class CASConstCaptureCurveProxy;

// A custom property, asked for its capture interfaces at every call.
class CASConstCaptureCustomPropertyProxy : public CASProxyBase
{
public:
    CASConstCaptureCustomPropertyProxy(CASProxyTree& tree, Runtime::IDynamicObject* object, int kind = 10);
    void Invalidate() override { m_constTarget = nullptr; }
    Runtime::IDynamicObject* GetConstTarget() const { return m_constTarget; }
    // The value, typed, into the dictionary (a script must be running: its engine makes the
    // entries).
    bool SaveTo(AngelScript::CScriptDictionary* dictionary) const;

protected:
    Runtime::IDynamicObject* m_constTarget;
};

// What a script loads from a dictionary into the model (texts, data) or copies from another
// property is charged to the run's memory budget while the proxy lives, until its next load or
// copy (refused: the run is aborted, and what was not read yet stays as it was; a copy is charged
// whole first).
class CASCaptureCustomPropertyProxy : public CASConstCaptureCustomPropertyProxy
{
public:
    CASCaptureCustomPropertyProxy(CASProxyTree& tree, Runtime::IDynamicObject* object);
    ~CASCaptureCustomPropertyProxy() override;
    void Invalidate() override;
    // Copies the other property's value; either side detached reports and changes nothing.
    CASCaptureCustomPropertyProxy& Assign(const CASConstCaptureCustomPropertyProxy& other);
    bool LoadFrom(AngelScript::CScriptDictionary* dictionary);
    // Takes a copy of the curve's current function as the value.
    CASCaptureCustomPropertyProxy& Assign(const CASConstCaptureCurveProxy& curve);

private:
    Runtime::IDynamicObject* m_target;
    std::unique_ptr<AngelScriptEngine::CTemporaryScriptCharge> m_loaded;
};

// An objects group: aliases looked up as script handles and listed.
class CASConstObjectsGroupProxy : public CASProxyBase
{
public:
    CASConstObjectsGroupProxy(CASProxyTree& tree, Runtime::IDynamicObject* object,
                              const CASAppScriptEngine* appEngine, int kind = 12);
    void Invalidate() override { m_constTarget = nullptr; }

    // The handle of the alias's object under its model id; a null handle when there is none.
    AngelScript::CScriptHandle At(const std::string& alias) const;
    // The aliases in the group's order; null when detached.
    AngelScript::CScriptArray* GetKeys() const;
    // The members' values into the dictionary (a script must be running: its engine makes the
    // entries).
    bool SaveTo(AngelScript::CScriptDictionary* dictionary) const;

    Runtime::IDynamicObject* GetConstTarget() const { return m_constTarget; }

protected:
    Runtime::IDynamicObject* m_constTarget;
    const CASAppScriptEngine* m_appEngine;
    AngelScript::asITypeInfo* m_stringArrayType;
};

// Loads from a dictionary and copies from another group are charged as a custom property's are.
class CASObjectsGroupProxy : public CASConstObjectsGroupProxy
{
public:
    CASObjectsGroupProxy(CASProxyTree& tree, Runtime::IDynamicObject* object,
                         const CASAppScriptEngine* appEngine);
    ~CASObjectsGroupProxy() override;
    void Invalidate() override;

    // Adds the model object of id under alias (the id when empty). False for an unknown id, and
    // for a group that is this one or holds it: saving would then never end. A new member is
    // charged to the run's memory budget (its name, and kMemberBytes for the group's bookkeeping)
    // until it is removed (refused: false, and the run is aborted).
    static constexpr size_t kMemberBytes = 256;
    bool Add(const std::string& id, const std::string& alias);
    bool LoadFrom(AngelScript::CScriptDictionary* dictionary);
    // Takes the other group's member values; either side detached reports and changes nothing.
    CASObjectsGroupProxy& Assign(const CASConstObjectsGroupProxy& other);
    void Remove(const std::string& alias);

private:
    Runtime::IDynamicObject* m_target;
    std::unique_ptr<AngelScriptEngine::CTemporaryScriptCharge> m_loaded;
    std::unique_ptr<AngelScriptEngine::CTemporaryScriptCharge> m_added;
};

// Whether group is within (or is) the group object container, through nested groups.
bool GroupContains(const Runtime::IDynamicObject& container, const Runtime::IDynamicObject& group);

} // namespace Orlo::AppEngineAngelScript
