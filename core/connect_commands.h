#pragma once

#include <string>
#include <utility>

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

namespace Detail {

// What the connect commands share: the borrowed resolver, target and member function of the
// target, and a copy of the id, looked up as an I.
template <class C, class I, class Function>
class TConnectCommandBase : public virtual Core::TIReturnCommand<bool>
{
protected:
    TConnectCommandBase(IObjectResolver* resolver, C* target, Function function, const char* id)
        : m_resolver(resolver), m_target(target), m_function(function), m_id(id ? id : "")
    {
    }

    I* Find(bool report) const
    {
        return m_resolver ? FindObjectById<I>(*m_resolver, m_id.c_str(), report) : nullptr;
    }

    // Calls the member function with arguments, unless target or function is missing.
    template <class... Args> void Call(Args&&... arguments) const
    {
        if (m_target && m_function)
            (m_target->*m_function)(std::forward<Args>(arguments)...);
    }

    const char* GetId() const { return m_id.c_str(); }

private:
    IObjectResolver* m_resolver;
    C* m_target;
    Function m_function;
    std::string m_id;
};

} // namespace Detail

// An optional connection unless report is set: Execute is false only when report is set and the
// lookup failed.
template <class C, class I, class R = void>
class TConnectCommand : public Detail::TConnectCommandBase<C, I, R (C::*)(I*)>
{
public:
    using Function = R (C::*)(I*);

    TConnectCommand(IObjectResolver* resolver, C* target, Function function, const char* id, bool report)
        : Detail::TConnectCommandBase<C, I, Function>(resolver, target, function, id), m_report(report)
    {
    }

    bool Execute() override
    {
        I* object = this->Find(m_report);
        if (!object)
            return !m_report;
        this->Call(object);
        return true;
    }

private:
    bool m_report;
};

// A required connection by reference (typically a TIConnect's Connect); misses are reported.
template <class C, class I, class R = void>
class TConnectByRefCommand : public Detail::TConnectCommandBase<C, I, R (C::*)(I&)>
{
public:
    using Function = R (C::*)(I&);

    TConnectByRefCommand(IObjectResolver* resolver, C* target, Function function, const char* id)
        : Detail::TConnectCommandBase<C, I, Function>(resolver, target, function, id)
    {
    }

    bool Execute() override
    {
        I* object = this->Find(true);
        if (!object)
            return false;
        this->Call(*object);
        return true;
    }
};

// As TConnectByRefCommand, also passing a name (the id when no name was given).
template <class C, class I, class R = void>
class TConnectByRefWithIdCommand : public Detail::TConnectCommandBase<C, I, R (C::*)(const char*, I&)>
{
public:
    using Function = R (C::*)(const char*, I&);

    TConnectByRefWithIdCommand(IObjectResolver* resolver, C* target, Function function, const char* id,
                               const char* name = nullptr)
        : Detail::TConnectCommandBase<C, I, Function>(resolver, target, function, id),
          m_name(name ? name : ""), m_hasName(name != nullptr)
    {
    }

    bool Execute() override
    {
        I* object = this->Find(true);
        if (!object)
            return false;
        this->Call(m_hasName ? m_name.c_str() : this->GetId(), *object);
        return true;
    }

private:
    std::string m_name;
    bool m_hasName;
};

} // namespace Orlo::AppEngine
