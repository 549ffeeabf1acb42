#pragma once

#include <memory>

#include "core/mutex_invoker.h"
#include "core/named_objects_factory.h"
#include "core/object_dictionary.h"
#include "datamodel/named_objects_aggregate.h"
#include "datamodel/proxies/mt_capture_objects.h"

namespace Orlo::DataModel::Objects {

// The metadata of model object descriptions: named items ("locked", "max_slope",
// "persistence_context", ...) held as thread-safe model objects under one lock of the
// metadata's own, plus further factories that answer first. Readers ask CreateObject for an
// item under an interface id and get a new proxy of it whose calls run at once on the calling
// thread under that lock, so any thread may read and change items. A producer fills the
// metadata, then hands it to a description, which keeps a clone: items and factories are only
// added before that.
class CMTSharedMetadata : public virtual Runtime::IClonableNamedObjectsFactory
{
public:
    CMTSharedMetadata();
    // The current values of source's items, under a lock of its own; taken under source's lock.
    CMTSharedMetadata(const CMTSharedMetadata& source);
    CMTSharedMetadata& operator=(const CMTSharedMetadata&) = delete;
    ~CMTSharedMetadata() override;

    // Each adds an item that starts at the description's default and returns it (owned by the
    // metadata), or null when the name is taken. The Const forms answer only the read-only id.
    CMTCaptureParam* AddParam(const char* name, const IConstParamInfo& info);
    CMTCaptureParam* AddConstParam(const char* name, const IConstParamInfo& info);
    CMTCaptureString* AddString(const char* name, const IConstStringInfo& info);
    CMTCaptureString* AddConstString(const char* name, const IConstStringInfo& info);
    CMTCaptureCurve* AddCurve(const char* name, const IConstCurveInfo& info);
    CMTCaptureCurve* AddConstCurve(const char* name, const IConstCurveInfo& info);
    CMTCaptureSurface* AddSurface(const char* name, const IConstSurfaceInfo& info);
    CMTCaptureSurface* AddConstSurface(const char* name, const IConstSurfaceInfo& info);
    CMTCaptureCustomProperty* AddCustomProperty(const char* name, const IConstCustomPropertyInfo& info);
    CMTCaptureCustomProperty* AddConstCustomProperty(const char* name, const IConstCustomPropertyInfo& info);

    // The standard items.
    // "locked", read-only, on: preset loads leave the object alone.
    CMTCaptureParam* AddLockedItem();
    // "locked", writable, starting at locked.
    CMTCaptureParam* AddLockSwitchItem(bool locked);
    // "max_slope", read-only, at maxSlope within [0, maxSlope].
    CMTCaptureParam* AddMaxSlopeItem(double maxSlope);
    // "persistence_context", read-only.
    CMTCaptureString* AddPersistenceContextItem(const char* context);
    // "lock_context", writable.
    CMTCaptureString* AddLockContextItem(const char* context);

    // Appends a clone of factory to the factories asked before the items.
    void AddFactory(const Runtime::IClonableNamedObjectsFactory& factory);

    // INamedObjectsFactory
    void* CreateObject(const char* name, const char* interfaceId,
                       System::IThreadInvoker* clientInvoker) const override;
    bool DestroyObject(void* object, const char* interfaceId) const override;
    // The item names in the dictionary's order, then the factories' names.
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;

    // IClonableNamedObjectsFactory
    IClonableNamedObjectsFactory* Clone() const override;

private:
    template <class Item, class Info, class Build>
    Item* AddItem(const char* name, const Info& info, Build build);
    void CopyItem(const char* name, const Runtime::IDynamicObject& object);
    template <class IWritable, class IReadOnly, class Add>
    bool CopyKind(const char* name, const Runtime::IDynamicObject& object, Add addWritable, Add addReadOnly);

    // Mutable: const readers run their calls through it.
    mutable System::CMutexThreadInvoker m_invoker;
    Runtime::CDynamicObjectsDictionary m_items{"metadata items"};
    std::unique_ptr<CNamedObjectsFactoryAggregate> m_aggregate;
};

} // namespace Orlo::DataModel::Objects
