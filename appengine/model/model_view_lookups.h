#pragma once

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/custom_actions.h"
#include "core/object_dictionary.h"

// Typed lookups of model objects through the view an action connects with: null when the object
// is absent or lacks the interface, reported to log (when given) as
// "<id>: Unknown identifier (object does not exist)." or
// "<id>: Unknown <kind> identifier (wrong object type).". The objects stay the model's. An action
// keeps what it finds while it is connected: its wrapper follows every identifier the view hands
// out and disconnects the action while one of them is gone (CCustomActionConnect).
namespace Orlo::AppEngine {

// The view as a dictionary: only GetObject answers; it has no iterators and no events.
class CModelViewDictionary final : public Runtime::IConstDynamicObjectsDictionary,
                                   private Runtime::CObjectLink
{
public:
    explicit CModelViewDictionary(IAppModelConnect& model) : m_model(model) {}

    template <class I>
    static I* Find(IAppModelConnect& model, const char* id, Core::IMessageLog* log, const char* kind)
    {
        return Runtime::GetTypedObject<I>(CModelViewDictionary(model), id, log, kind, LinkKey());
    }
    static void* FindInterface(IAppModelConnect& model, const char* id, const char* interfaceId,
                               Core::IMessageLog* log, const char* kind)
    {
        return Runtime::GetTypedInterface(CModelViewDictionary(model), id, interfaceId, log, kind, LinkKey());
    }

    Runtime::IDynamicObject* GetObject(const char* id, const Runtime::CObjectLinkKey& key) const override;
    Containers::IIterator<Runtime::IDynamicObject>* CreateObjectsIterator() const override { return nullptr; }
    Containers::IConstIterator<Runtime::IDynamicObject>* CreateConstObjectsIterator() const override
    {
        return nullptr;
    }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override { return nullptr; }
    Core::TIArgEventProvider<Entry&>* GetObjectAddedEvent() override { return nullptr; }
    Core::TIArgEventProvider<Entry&>* GetObjectRemovedEvent() override { return nullptr; }

private:
    IAppModelConnect& m_model;
};

template <class I>
I* GetModelObject(IAppModelConnect& model, const char* id, Core::IMessageLog* log, const char* kind)
{
    return CModelViewDictionary::Find<I>(model, id, log, kind);
}

inline Runtime::IDynamicObject* GetAnyObject(IAppModelConnect& model, const char* id, Core::IMessageLog* log)
{
    return GetModelObject<Runtime::IDynamicObject>(model, id, log, nullptr);
}
inline Runtime::ICaptureParamObject* GetCaptureParam(IAppModelConnect& model, const char* id,
                                                     Core::IMessageLog* log, const char* kind)
{
    return GetModelObject<Runtime::ICaptureParamObject>(model, id, log, kind);
}
inline Runtime::IConstCaptureParamObject* GetConstCaptureParam(IAppModelConnect& model, const char* id,
                                                               Core::IMessageLog* log, const char* kind)
{
    return GetModelObject<Runtime::IConstCaptureParamObject>(model, id, log, kind);
}
inline Runtime::ICaptureStringObject* GetCaptureString(IAppModelConnect& model, const char* id,
                                                       Core::IMessageLog* log, const char* kind)
{
    return GetModelObject<Runtime::ICaptureStringObject>(model, id, log, kind);
}
inline Runtime::IConstCaptureStringObject* GetConstCaptureString(IAppModelConnect& model, const char* id,
                                                                 Core::IMessageLog* log, const char* kind)
{
    return GetModelObject<Runtime::IConstCaptureStringObject>(model, id, log, kind);
}
inline DataModel::Objects::IConstAction* GetConstAction(IAppModelConnect& model, const char* id,
                                                        Core::IMessageLog* log, const char* kind)
{
    return GetModelObject<DataModel::Objects::IConstAction>(model, id, log, kind);
}
inline DataModel::ICollection* GetCollection(IAppModelConnect& model, const char* id, Core::IMessageLog* log,
                                             const char* kind)
{
    return GetModelObject<DataModel::ICollection>(model, id, log, kind);
}
inline Core::IEventProvider* GetEventProvider(IAppModelConnect& model, const char* id, Core::IMessageLog* log,
                                              const char* kind)
{
    return GetModelObject<Core::IEventProvider>(model, id, log, kind);
}

// The log an action holds as its context while it connects (null outside Connect).
inline Core::IMessageLog* ContextLog(void* context)
{
    return static_cast<Core::IMessageLog*>(context);
}

} // namespace Orlo::AppEngine
