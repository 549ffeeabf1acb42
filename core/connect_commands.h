#pragma once

#include "core/type_info.h"

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::Runtime {
class CObjectLinkKey;
class IConstDynamicObjectsDictionary;
} // namespace Orlo::Runtime

namespace Orlo::AppEngine {

// Resolves ids for the link types: the skin model implements it over its objects and load log.
// The answer is the object found seen as the interface that type names (the object itself for
// IDynamicObject), or null; with report, a miss is logged as "<id>: Unknown identifier (object does
// not exist)." or "<id>: Unknown <kind word> identifier (wrong object type).". Only a link may ask
// (see Runtime::CObjectLinkKey): it lets go of the object when it leaves the dictionary.
class IObjectResolver
{
public:
    virtual void* FindObjectById(const char* id, const Runtime::IRTTypeInfo& type, bool report,
                                 const Runtime::CObjectLinkKey& key) = 0;
    virtual ~IObjectResolver() = default;
};

template <class I>
I* FindObjectById(IObjectResolver& resolver, const char* id, bool report, const Runtime::CObjectLinkKey& key)
{
    return static_cast<I*>(resolver.FindObjectById(id, Runtime::TTypeInfo<I>::GetInstance(), report, key));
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
    void* FindObjectById(const char* id, const Runtime::IRTTypeInfo& type, bool report,
                         const Runtime::CObjectLinkKey& key) override;

private:
    const Runtime::IConstDynamicObjectsDictionary& m_dictionary;
    Core::IMessageLog* m_log;
};

} // namespace Orlo::AppEngine
