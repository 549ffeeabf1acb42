#pragma once

#include <string>

#include "core/command.h"
#include "core/type_info.h"

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::Runtime {
class IConstDynamicObjectsDictionary;
} // namespace Orlo::Runtime

namespace Orlo::AppEngine {

// Resolves ids for the connect commands: the skin model implements it over its objects and load
// log. The answer is the object found seen as the interface that type names (the object itself
// for IDynamicObject), or null; with report, a miss is logged as "<id>: Unknown identifier
// (object does not exist)." or "<id>: Unknown <kind word> identifier (wrong object type).".
class IObjectResolver
{
public:
    virtual void* FindObjectById(const char* id, const Runtime::IRTTypeInfo& type, bool report) = 0;
    virtual ~IObjectResolver() = default;
};

template <class I> I* FindObjectById(IObjectResolver& resolver, const char* id, bool report)
{
    return static_cast<I*>(resolver.FindObjectById(id, Runtime::TTypeInfo<I>::GetInstance(), report));
}

// The word that names a looked-up type in the wrong-type message ("parameter", "read only
// curve", "action"...); "object" for any other type.
const char* GetKindWord(const Runtime::IRTTypeInfo& type);

// The resolver over a dictionary and an optional log (both borrowed, must outlive it).
class CDictionaryObjectResolver final : public IObjectResolver
{
public:
    CDictionaryObjectResolver(const Runtime::IConstDynamicObjectsDictionary& dictionary,
                              Core::IMessageLog* log);

    // IObjectResolver
    void* FindObjectById(const char* id, const Runtime::IRTTypeInfo& type, bool report) override;

private:
    const Runtime::IConstDynamicObjectsDictionary& m_dictionary;
    Core::IMessageLog* m_log;
};

// Connect commands resolve an id recorded while a skin is parsed once every object exists, and
// hand the object found to a member function of the element's object (whose own result is
// ignored). They copy their texts at construction and borrow resolver and target. A failed
// lookup never calls the member function.

// An optional connection unless report is set: Execute is false only when report is set and the
// lookup failed.
template <class C, class I, class R = void> class TConnectCommand : public virtual Core::TIReturnCommand<bool>
{
public:
    using Function = R (C::*)(I*);

    TConnectCommand(IObjectResolver* resolver, C* target, Function function, const char* id, bool report)
        : m_resolver(resolver), m_target(target), m_function(function), m_id(id ? id : ""), m_report(report)
    {
    }

    bool Execute() override
    {
        I* object = m_resolver ? FindObjectById<I>(*m_resolver, m_id.c_str(), m_report) : nullptr;
        if (!object)
            return !m_report;
        if (m_target && m_function)
            (m_target->*m_function)(object);
        return true;
    }

private:
    IObjectResolver* m_resolver;
    C* m_target;
    Function m_function;
    std::string m_id;
    bool m_report;
};

// A required connection by reference (typically a TIConnect's Connect); misses are reported.
template <class C, class I, class R = void>
class TConnectByRefCommand : public virtual Core::TIReturnCommand<bool>
{
public:
    using Function = R (C::*)(I&);

    TConnectByRefCommand(IObjectResolver* resolver, C* target, Function function, const char* id)
        : m_resolver(resolver), m_target(target), m_function(function), m_id(id ? id : "")
    {
    }

    bool Execute() override
    {
        I* object = m_resolver ? FindObjectById<I>(*m_resolver, m_id.c_str(), true) : nullptr;
        if (!object)
            return false;
        if (m_target && m_function)
            (m_target->*m_function)(*object);
        return true;
    }

private:
    IObjectResolver* m_resolver;
    C* m_target;
    Function m_function;
    std::string m_id;
};

// As TConnectByRefCommand, also passing a name (the id when no name was given).
template <class C, class I, class R = void>
class TConnectByRefWithIdCommand : public virtual Core::TIReturnCommand<bool>
{
public:
    using Function = R (C::*)(const char*, I&);

    TConnectByRefWithIdCommand(IObjectResolver* resolver, C* target, Function function, const char* id,
                               const char* name = nullptr)
        : m_resolver(resolver), m_target(target), m_function(function), m_id(id ? id : ""),
          m_name(name ? name : ""), m_hasName(name != nullptr)
    {
    }

    bool Execute() override
    {
        I* object = m_resolver ? FindObjectById<I>(*m_resolver, m_id.c_str(), true) : nullptr;
        if (!object)
            return false;
        if (m_target && m_function)
            (m_target->*m_function)(m_hasName ? m_name.c_str() : m_id.c_str(), *object);
        return true;
    }

private:
    IObjectResolver* m_resolver;
    C* m_target;
    Function m_function;
    std::string m_id;
    std::string m_name;
    bool m_hasName;
};

} // namespace Orlo::AppEngine
