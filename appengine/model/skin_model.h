#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "appengine/model/script_engine.h"
#include "appengine/skin/app_objects_dictionary.h"
#include "appengine/skin/skin_model_exposure.h"
#include "core/data_stream.h"
#include "core/event_provider.h"
#include "core/memory_share.h"
#include "core/work_clock.h"
#include "core/value_holders.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/proxies/proxy_interfaces.h"
#include "system/folder_access.h"

namespace Orlo::System {
class IThreadInvoker;
class ITimerProvider;
} // namespace Orlo::System

namespace Orlo::DataModel {
class ICollection;
class IConstCollection;
class IConstObjectsGroup;
class IObjectsGroup;
namespace Objects {
class CCaptureParam;
class ICustomPropertyInitFactory;
class IConstActionProxy;
class IConstActionWrapper;
} // namespace Objects
} // namespace Orlo::DataModel

namespace Orlo::AppEngine {

class CModelState;
class CMetadataListeners;

// The proxy and timer-proxy forms of a value kind, by value type and description interface.
template <class T, class IInfo>
using TConstProxyOf = DataModel::TIConstCaptureObjectProxy<DataModel::TIConstCaptureObject<T, IInfo>>;
template <class T, class IInfo>
using TProxyOf = DataModel::TICaptureObjectProxy<DataModel::TIConstCaptureObject<T, IInfo>,
                                                 DataModel::TICaptureObject<T, IInfo>>;
template <class T, class IInfo>
using TConstTimerProxyOf =
    DataModel::TIConstCaptureObjectTimerProxy<DataModel::TIConstCaptureObject<T, IInfo>>;
template <class T, class IInfo>
using TTimerProxyOf = DataModel::TICaptureObjectTimerProxy<DataModel::TIConstCaptureObject<T, IInfo>,
                                                           DataModel::TICaptureObject<T, IInfo>>;

// The proxy, timer-proxy and wrapper forms that the model takes, per value kind.
using IParamWrapper = DataModel::TICaptureObjectWrapper<double, DataModel::Objects::IConstParamInfo>;
using IParamProxy = TProxyOf<double, DataModel::Objects::IConstParamInfo>;
using IParamTimerProxy = TTimerProxyOf<double, DataModel::Objects::IConstParamInfo>;
using IConstParamWrapper =
    DataModel::TIConstCaptureObjectWrapper<double, DataModel::Objects::IConstParamInfo>;
using IConstParamProxy = TConstProxyOf<double, DataModel::Objects::IConstParamInfo>;
using IConstParamTimerProxy = TConstTimerProxyOf<double, DataModel::Objects::IConstParamInfo>;
using ICurveProxy = TProxyOf<const Math::IFunction&, DataModel::Objects::IConstCurveInfo>;
using ICurveTimerProxy = TTimerProxyOf<const Math::IFunction&, DataModel::Objects::IConstCurveInfo>;
using IConstCurveWrapper =
    DataModel::TIConstCaptureObjectWrapper<const Math::IFunction&, DataModel::Objects::IConstCurveInfo>;
using IConstCurveProxy = TConstProxyOf<const Math::IFunction&, DataModel::Objects::IConstCurveInfo>;
using IConstCurveTimerProxy = TConstTimerProxyOf<const Math::IFunction&, DataModel::Objects::IConstCurveInfo>;
using IStringWrapper = DataModel::TICaptureObjectWrapper<const char*, DataModel::Objects::IConstStringInfo>;
using IStringProxy = TProxyOf<const char*, DataModel::Objects::IConstStringInfo>;
using IStringTimerProxy = TTimerProxyOf<const char*, DataModel::Objects::IConstStringInfo>;
using IConstStringWrapper =
    DataModel::TIConstCaptureObjectWrapper<const char*, DataModel::Objects::IConstStringInfo>;
using IConstStringProxy = TConstProxyOf<const char*, DataModel::Objects::IConstStringInfo>;
using IConstStringTimerProxy = TConstTimerProxyOf<const char*, DataModel::Objects::IConstStringInfo>;
using ISurfaceProxy = TProxyOf<const Math::IBinaryFunction&, DataModel::Objects::IConstSurfaceInfo>;
using ISurfaceTimerProxy = TTimerProxyOf<const Math::IBinaryFunction&, DataModel::Objects::IConstSurfaceInfo>;
using IConstSurfaceWrapper = DataModel::TIConstCaptureObjectWrapper<const Math::IBinaryFunction&,
                                                                    DataModel::Objects::IConstSurfaceInfo>;
using IConstSurfaceProxy = TConstProxyOf<const Math::IBinaryFunction&, DataModel::Objects::IConstSurfaceInfo>;
using IConstSurfaceTimerProxy =
    TConstTimerProxyOf<const Math::IBinaryFunction&, DataModel::Objects::IConstSurfaceInfo>;
using ICustomPropertyProxy =
    TProxyOf<const DataModel::Objects::IDynamicPropertyValue&, DataModel::Objects::IConstCustomPropertyInfo>;
using ICustomPropertyTimerProxy = TTimerProxyOf<const DataModel::Objects::IDynamicPropertyValue&,
                                                DataModel::Objects::IConstCustomPropertyInfo>;
using IConstCustomPropertyProxy = TConstProxyOf<const DataModel::Objects::IDynamicPropertyValue&,
                                                DataModel::Objects::IConstCustomPropertyInfo>;
using IConstCustomPropertyTimerProxy = TConstTimerProxyOf<const DataModel::Objects::IDynamicPropertyValue&,
                                                          DataModel::Objects::IConstCustomPropertyInfo>;

// What a collection item's model stops while a lower count keeps the item retired, and starts
// again when a higher count gives the item back (a worker's thread).
class IRetirable
{
public:
    virtual void SetRetired(bool retired) = 0;

protected:
    ~IRetirable() = default;
};

// The object store of a loaded skin, a model document, a worker model or a collection item:
// every object reachable by identifier, the objects it owns, pauses or disconnects, and the
// persistent objects whose values form its saved state. Add operations take a filter (null:
// everything) and register an object only when the filter wants its identifier; with
// ownership 1 the model owns the object whatever the outcome and destroys it on Clear.
// One thread: the thread of its thread invoker. No lock.
class ISkinModel : public virtual Serialization::ISerializable, public virtual Core::IEnable
{
public:
    virtual const char* GetName() const = 0;
    virtual void SetName(const char* name) = 0;
    virtual System::ITimerProvider* GetTimerProvider() const = 0;
    virtual System::IThreadInvoker* GetThreadInvoker() const = 0;
    // False only for a model whose thread has no windows (a worker model's loop).
    virtual bool ThreadOwnsWindows() const { return true; }
    // The gate of the files the skin names (system/folder_access.h); null for models without one.
    virtual System::CFileGate* GetFileGate() { return nullptr; }
    virtual DataModel::Objects::ICustomPropertyInitFactory* GetCustomPropertyInitFactory() const = 0;
    virtual DataModel::Objects::ICustomPropertyInitFactory*
    SetCustomPropertyInitFactory(DataModel::Objects::ICustomPropertyInitFactory* factory) = 0;
    // The factory is borrowed; returns the previous one.
    virtual IAppScriptEngineFactory* SetScriptEngineFactory(IAppScriptEngineFactory* factory) = 0;
    // Used when the engine is next made.
    virtual void SetScriptEngineOptions(const CScriptEngineOptions& options) = 0;
    // Made on first demand by the factory (null without one, or when it makes none: the next
    // call asks again); owned by the model until Clear.
    virtual IAppScriptEngine* GetScriptEngine() = 0;
    virtual IAppScriptEngine* GetExistingScriptEngine() const = 0;
    // The limits of the skin the model's scripts belong to: made on first demand by the factory
    // (null without one) unless a parent's were given; dropped by Clear. A nested skin, worker
    // or collection-item model is given its parent's before its engine is made.
    virtual std::shared_ptr<IScriptSandbox> GetScriptSandbox() { return nullptr; }
    virtual void SetScriptSandbox(std::shared_ptr<IScriptSandbox> /*sandbox*/) {}
    // The skin's share of memory for what its content sizes (its recorders, strings and
    // properties, its scripts' memory through the sandbox this model makes): made on first demand
    // over the model's log unless a parent's was given; dropped by Clear. Given to the same models
    // as the sandbox. Null: no limit.
    virtual std::shared_ptr<Core::CMemoryShare> GetMemoryShare() { return nullptr; }
    virtual void SetMemoryShare(std::shared_ptr<Core::CMemoryShare> /*share*/) {}
    // The work clock of the skin (core/work_clock.h): given by the top-level skin at each load and
    // to the same models as the share; dropped by Clear. Null: the model's work is not timed.
    virtual std::shared_ptr<Core::CWorkClock> GetWorkClock() { return nullptr; }
    virtual void SetWorkClock(std::shared_ptr<Core::CWorkClock> /*clock*/) {}

    virtual bool CaptureState(CModelState& state, const Containers::IConstNamedAttributes* context,
                              bool partial) = 0;
    virtual bool ApplyState(CModelState& state) = 0;

    virtual bool AddParam(const char* id, DataModel::Objects::ICaptureParam* object,
                          const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstParam(const char* id, DataModel::Objects::IConstCaptureParam* object,
                               const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddCurve(const char* id, DataModel::Objects::ICaptureCurve* object,
                          const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstCurve(const char* id, DataModel::Objects::IConstCaptureCurve* object,
                               const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddString(const char* id, DataModel::Objects::ICaptureString* object,
                           const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstString(const char* id, DataModel::Objects::IConstCaptureString* object,
                                const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddSurface(const char* id, DataModel::Objects::ICaptureSurface* object,
                            const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstSurface(const char* id, DataModel::Objects::IConstCaptureSurface* object,
                                 const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddCustomProperty(const char* id, DataModel::Objects::ICaptureCustomProperty* object,
                                   const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstCustomProperty(const char* id, DataModel::Objects::IConstCaptureCustomProperty* object,
                                        const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddAction(const char* id, DataModel::Objects::IConstAction* object,
                           const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddCollection(const char* id, DataModel::ICollection* object, const ISkinModelExposure* filter,
                               int ownership) = 0;
    // A parameter whose description the skin may change through its sub-objects.
    virtual bool AddCaptureParam(const char* id, DataModel::Objects::CCaptureParam* object,
                                 const ISkinModelExposure* filter, int ownership) = 0;
    // Proxy adds also refresh the proxy when the model is enabled (timer proxies offer their
    // refresh time too); wrapper, collection and group adds also disconnect the object on Clear.
    virtual bool AddParamWrapper(const char* id, IParamWrapper* object, const ISkinModelExposure* filter,
                                 int ownership) = 0;
    virtual bool AddParamProxy(const char* id, IParamProxy* object, const ISkinModelExposure* filter,
                               int ownership) = 0;
    virtual bool AddParamTimerProxy(const char* id, IParamTimerProxy* object,
                                    const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstParamWrapper(const char* id, IConstParamWrapper* object,
                                      const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstParamProxy(const char* id, IConstParamProxy* object,
                                    const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstParamTimerProxy(const char* id, IConstParamTimerProxy* object,
                                         const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddCurveProxy(const char* id, ICurveProxy* object, const ISkinModelExposure* filter,
                               int ownership) = 0;
    virtual bool AddCurveTimerProxy(const char* id, ICurveTimerProxy* object,
                                    const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstCurveWrapper(const char* id, IConstCurveWrapper* object,
                                      const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstCurveProxy(const char* id, IConstCurveProxy* object,
                                    const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstCurveTimerProxy(const char* id, IConstCurveTimerProxy* object,
                                         const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddStringWrapper(const char* id, IStringWrapper* object, const ISkinModelExposure* filter,
                                  int ownership) = 0;
    virtual bool AddStringProxy(const char* id, IStringProxy* object, const ISkinModelExposure* filter,
                                int ownership) = 0;
    virtual bool AddStringTimerProxy(const char* id, IStringTimerProxy* object,
                                     const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstStringWrapper(const char* id, IConstStringWrapper* object,
                                       const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstStringProxy(const char* id, IConstStringProxy* object,
                                     const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstStringTimerProxy(const char* id, IConstStringTimerProxy* object,
                                          const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddSurfaceProxy(const char* id, ISurfaceProxy* object, const ISkinModelExposure* filter,
                                 int ownership) = 0;
    virtual bool AddSurfaceTimerProxy(const char* id, ISurfaceTimerProxy* object,
                                      const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstSurfaceWrapper(const char* id, IConstSurfaceWrapper* object,
                                        const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstSurfaceProxy(const char* id, IConstSurfaceProxy* object,
                                      const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstSurfaceTimerProxy(const char* id, IConstSurfaceTimerProxy* object,
                                           const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddCustomPropertyProxy(const char* id, ICustomPropertyProxy* object,
                                        const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddCustomPropertyTimerProxy(const char* id, ICustomPropertyTimerProxy* object,
                                             const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstCustomPropertyProxy(const char* id, IConstCustomPropertyProxy* object,
                                             const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstCustomPropertyTimerProxy(const char* id, IConstCustomPropertyTimerProxy* object,
                                                  const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddActionProxy(const char* id, DataModel::Objects::IConstActionProxy* object,
                                const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddActionWrapper(const char* id, DataModel::Objects::IConstActionWrapper* object,
                                  const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstCollection(const char* id, DataModel::IConstCollection* object,
                                    const ISkinModelExposure* filter, int ownership) = 0;
    virtual bool AddConstGroup(const char* id, DataModel::IConstObjectsGroup* object,
                               const ISkinModelExposure* filter, int ownership) = 0;
    // Events are registered whatever the filter says.
    virtual bool AddEventProvider(const char* id, Core::IEventProvider* event, const ISkinModelExposure* filter,
                                  int ownership) = 0;
    virtual bool AddGroup(const char* id, DataModel::IObjectsGroup* object, const ISkinModelExposure* filter,
                          int ownership) = 0;
    // Registers every value entry of the metadata under id + ".meta." + the entry's name.
    virtual bool AddMetadata(const char* id, const Runtime::INamedObjectsFactory* metadata,
                             const ISkinModelExposure* filter) = 0;

    // Paused while the model is disabled, disconnected when it is cleared.
    virtual void AddPausable(DataModel::IDisconnectAndPause* object, int ownership) = 0;
    virtual void AddDisconnectable(Core::IDisconnect* object, int ownership) = 0;
    virtual void RemoveDisconnectable(Core::IDisconnect* object) = 0;
    // Borrowed until the model's disconnection, which forgets it.
    virtual void AddRetirable(IRetirable* /*object*/) {}
    // Whether the collection item the model belongs to is retired: the model is out of the skin's
    // but alive until the skin goes.
    virtual bool IsRetired() const { return false; }
    virtual void Adopt(Core::IDestroy* object) = 0;
    // Adopt for the objects callers most often hand over; each may be null.
    virtual void AdoptValueChangedEventProvider(Core::IValueChangedEventProvider* object) = 0;
    virtual void AdoptCallbackHelper(CoreUtilities::CCallbackHelper* object) = 0;
    virtual void AdoptCommand(Core::ICommand* object) = 0;
    // Refreshed when the model is enabled.
    virtual void AddUpdatedProxy(DataModel::IProxyValueUpdate* proxy) = 0;
    // Holds or lets through the proxies' notifications; letting them through delivers what they
    // owe, on the calling thread (the model's).
    virtual void EnableProxyUpdates(bool enabled) = 0;

    virtual ISkinModelExposure& GetWantedIds() = 0;
    virtual ISkinModelExposure& GetExposedIds() = 0;

    // Null object: the one registered under id. Track: changes also notify the tracked event.
    virtual bool AddPersistentObject(const char* id, Runtime::IDynamicObject* object, bool track) = 0;
    virtual bool AddExposedObject(const char* id, Runtime::IDynamicObject* object) = 0;
    virtual IAppObjectsDictionary& GetExposedObjects() = 0;
    virtual IAppObjectsDictionary& GetPersistentObjects() = 0;
    virtual IAppObjectsDictionary& GetObjects() = 0;
    // Takes id out of the dictionary, and out of the persistent and exposed ones where they hold
    // the very object that leaves.
    virtual bool Remove(const char* id) = 0;
    virtual Core::IEventProvider& GetPersistentObjectChangedEvent() = 0;
    virtual Core::IEventProvider& GetTrackedObjectChangedEvent() = 0;
};

// Its exposed and persistent entries keep objects of its dictionary (LinkKey): Remove and Clear
// take them out with the object.
class CSkinModel : public virtual ISkinModel, private Runtime::CObjectLink
{
public:
    // Everything is borrowed and must outlive the model; each may be null.
    CSkinModel(System::ITimerProvider* timerProvider, System::IThreadInvoker* invoker,
               DataModel::Objects::ICustomPropertyInitFactory* initFactory, Core::IMessageLog* log);
    CSkinModel(const CSkinModel&) = delete;
    CSkinModel& operator=(const CSkinModel&) = delete;
    ~CSkinModel() override;

    // Detaches from everything the model listens to or drives; the objects stay.
    virtual void DisconnectAll();
    // Disconnects everything, forgets every object, then destroys the owned ones, the last
    // adopted first (sub-objects and links go before the parents they listen to).
    virtual void Clear();
    void SetMessageLog(Core::IMessageLog* log)
    {
        m_objects.SetMessageLog(log);
        if (m_scriptEngine)
            m_scriptEngine->SetErrorLog(log);
    }

    // ISkinModel
    const char* GetName() const override { return m_name.IsEmpty() ? "" : m_name.GetString(); }
    void SetName(const char* name) override { m_name = name ? name : ""; }
    System::ITimerProvider* GetTimerProvider() const override { return m_timerProvider; }
    System::IThreadInvoker* GetThreadInvoker() const override { return m_invoker; }
    bool ThreadOwnsWindows() const override { return m_threadOwnsWindows; }
    void SetThreadOwnsWindows(bool owns) { m_threadOwnsWindows = owns; }
    // Null until a skin's load arms the gate: models a host builds from its own documents
    // name files freely.
    System::CFileGate* GetFileGate() override { return m_fileGateArmed ? &m_fileGate : nullptr; }
    System::CFileGate& ArmFileGate()
    {
        m_fileGateArmed = true;
        return m_fileGate;
    }
    DataModel::Objects::ICustomPropertyInitFactory* GetCustomPropertyInitFactory() const override
    {
        return m_initFactory;
    }
    DataModel::Objects::ICustomPropertyInitFactory*
    SetCustomPropertyInitFactory(DataModel::Objects::ICustomPropertyInitFactory* factory) override;
    IAppScriptEngineFactory* SetScriptEngineFactory(IAppScriptEngineFactory* factory) override;
    void SetScriptEngineOptions(const CScriptEngineOptions& options) override { m_scriptOptions = options; }
    IAppScriptEngine* GetScriptEngine() override;
    IAppScriptEngine* GetExistingScriptEngine() const override { return m_scriptEngine.get(); }
    std::shared_ptr<IScriptSandbox> GetScriptSandbox() override;
    void SetScriptSandbox(std::shared_ptr<IScriptSandbox> sandbox) override { m_sandbox = std::move(sandbox); }
    std::shared_ptr<Core::CMemoryShare> GetMemoryShare() override;
    void SetMemoryShare(std::shared_ptr<Core::CMemoryShare> share) override { m_memoryShare = std::move(share); }
    std::shared_ptr<Core::CWorkClock> GetWorkClock() override { return m_workClock; }
    void SetWorkClock(std::shared_ptr<Core::CWorkClock> clock) override { m_workClock = std::move(clock); }
    bool CaptureState(CModelState& state, const Containers::IConstNamedAttributes* context, bool partial) override;
    bool ApplyState(CModelState& state) override;
    bool AddParam(const char* id, DataModel::Objects::ICaptureParam* object, const ISkinModelExposure* filter,
                  int ownership) override;
    bool AddConstParam(const char* id, DataModel::Objects::IConstCaptureParam* object,
                       const ISkinModelExposure* filter, int ownership) override;
    bool AddCurve(const char* id, DataModel::Objects::ICaptureCurve* object, const ISkinModelExposure* filter,
                  int ownership) override;
    bool AddConstCurve(const char* id, DataModel::Objects::IConstCaptureCurve* object,
                       const ISkinModelExposure* filter, int ownership) override;
    bool AddString(const char* id, DataModel::Objects::ICaptureString* object, const ISkinModelExposure* filter,
                   int ownership) override;
    bool AddConstString(const char* id, DataModel::Objects::IConstCaptureString* object,
                        const ISkinModelExposure* filter, int ownership) override;
    bool AddSurface(const char* id, DataModel::Objects::ICaptureSurface* object, const ISkinModelExposure* filter,
                    int ownership) override;
    bool AddConstSurface(const char* id, DataModel::Objects::IConstCaptureSurface* object,
                         const ISkinModelExposure* filter, int ownership) override;
    bool AddCustomProperty(const char* id, DataModel::Objects::ICaptureCustomProperty* object,
                           const ISkinModelExposure* filter, int ownership) override;
    bool AddConstCustomProperty(const char* id, DataModel::Objects::IConstCaptureCustomProperty* object,
                                const ISkinModelExposure* filter, int ownership) override;
    bool AddAction(const char* id, DataModel::Objects::IConstAction* object, const ISkinModelExposure* filter,
                   int ownership) override;
    bool AddCollection(const char* id, DataModel::ICollection* object, const ISkinModelExposure* filter,
                       int ownership) override;
    bool AddCaptureParam(const char* id, DataModel::Objects::CCaptureParam* object,
                         const ISkinModelExposure* filter, int ownership) override;
    bool AddParamWrapper(const char* id, IParamWrapper* object, const ISkinModelExposure* filter,
                         int ownership) override;
    bool AddParamProxy(const char* id, IParamProxy* object, const ISkinModelExposure* filter,
                       int ownership) override;
    bool AddParamTimerProxy(const char* id, IParamTimerProxy* object, const ISkinModelExposure* filter,
                            int ownership) override;
    bool AddConstParamWrapper(const char* id, IConstParamWrapper* object, const ISkinModelExposure* filter,
                              int ownership) override;
    bool AddConstParamProxy(const char* id, IConstParamProxy* object, const ISkinModelExposure* filter,
                            int ownership) override;
    bool AddConstParamTimerProxy(const char* id, IConstParamTimerProxy* object,
                                 const ISkinModelExposure* filter, int ownership) override;
    bool AddCurveProxy(const char* id, ICurveProxy* object, const ISkinModelExposure* filter,
                       int ownership) override;
    bool AddCurveTimerProxy(const char* id, ICurveTimerProxy* object, const ISkinModelExposure* filter,
                            int ownership) override;
    bool AddConstCurveWrapper(const char* id, IConstCurveWrapper* object, const ISkinModelExposure* filter,
                              int ownership) override;
    bool AddConstCurveProxy(const char* id, IConstCurveProxy* object, const ISkinModelExposure* filter,
                            int ownership) override;
    bool AddConstCurveTimerProxy(const char* id, IConstCurveTimerProxy* object,
                                 const ISkinModelExposure* filter, int ownership) override;
    bool AddStringWrapper(const char* id, IStringWrapper* object, const ISkinModelExposure* filter,
                          int ownership) override;
    bool AddStringProxy(const char* id, IStringProxy* object, const ISkinModelExposure* filter,
                        int ownership) override;
    bool AddStringTimerProxy(const char* id, IStringTimerProxy* object, const ISkinModelExposure* filter,
                             int ownership) override;
    bool AddConstStringWrapper(const char* id, IConstStringWrapper* object, const ISkinModelExposure* filter,
                               int ownership) override;
    bool AddConstStringProxy(const char* id, IConstStringProxy* object, const ISkinModelExposure* filter,
                             int ownership) override;
    bool AddConstStringTimerProxy(const char* id, IConstStringTimerProxy* object,
                                  const ISkinModelExposure* filter, int ownership) override;
    bool AddSurfaceProxy(const char* id, ISurfaceProxy* object, const ISkinModelExposure* filter,
                         int ownership) override;
    bool AddSurfaceTimerProxy(const char* id, ISurfaceTimerProxy* object, const ISkinModelExposure* filter,
                              int ownership) override;
    bool AddConstSurfaceWrapper(const char* id, IConstSurfaceWrapper* object,
                                const ISkinModelExposure* filter, int ownership) override;
    bool AddConstSurfaceProxy(const char* id, IConstSurfaceProxy* object, const ISkinModelExposure* filter,
                              int ownership) override;
    bool AddConstSurfaceTimerProxy(const char* id, IConstSurfaceTimerProxy* object,
                                   const ISkinModelExposure* filter, int ownership) override;
    bool AddCustomPropertyProxy(const char* id, ICustomPropertyProxy* object,
                                const ISkinModelExposure* filter, int ownership) override;
    bool AddCustomPropertyTimerProxy(const char* id, ICustomPropertyTimerProxy* object,
                                     const ISkinModelExposure* filter, int ownership) override;
    bool AddConstCustomPropertyProxy(const char* id, IConstCustomPropertyProxy* object,
                                     const ISkinModelExposure* filter, int ownership) override;
    bool AddConstCustomPropertyTimerProxy(const char* id, IConstCustomPropertyTimerProxy* object,
                                          const ISkinModelExposure* filter, int ownership) override;
    bool AddActionProxy(const char* id, DataModel::Objects::IConstActionProxy* object,
                        const ISkinModelExposure* filter, int ownership) override;
    bool AddActionWrapper(const char* id, DataModel::Objects::IConstActionWrapper* object,
                          const ISkinModelExposure* filter, int ownership) override;
    bool AddConstCollection(const char* id, DataModel::IConstCollection* object,
                            const ISkinModelExposure* filter, int ownership) override;
    bool AddConstGroup(const char* id, DataModel::IConstObjectsGroup* object,
                       const ISkinModelExposure* filter, int ownership) override;
    bool AddEventProvider(const char* id, Core::IEventProvider* event, const ISkinModelExposure* filter,
                          int ownership) override;
    bool AddGroup(const char* id, DataModel::IObjectsGroup* object, const ISkinModelExposure* filter,
                  int ownership) override;
    bool AddMetadata(const char* id, const Runtime::INamedObjectsFactory* metadata,
                     const ISkinModelExposure* filter) override;
    void AddPausable(DataModel::IDisconnectAndPause* object, int ownership) override;
    void AddDisconnectable(Core::IDisconnect* object, int ownership) override;
    void RemoveDisconnectable(Core::IDisconnect* object) override;
    void AddRetirable(IRetirable* object) override;
    // Stops (or starts again) what was added as retirable.
    void SetRetired(bool retired);
    bool IsRetired() const override { return m_retired.load(); }
    // Any thread: says retired at once, before SetRetired runs on the model's own thread (a
    // worker's retire that went on without waiting for it).
    void MarkRetired() { m_retired.store(true); }
    void Adopt(Core::IDestroy* object) override;
    void AdoptValueChangedEventProvider(Core::IValueChangedEventProvider* object) override;
    void AdoptCallbackHelper(CoreUtilities::CCallbackHelper* object) override;
    void AdoptCommand(Core::ICommand* object) override;
    void AddUpdatedProxy(DataModel::IProxyValueUpdate* proxy) override;
    void EnableProxyUpdates(bool enabled) override;
    // Delivers the notifications the proxies owe, on the calling thread (the model's); nothing
    // while the model is disabled (enabling delivers them).
    void UpdateProxies();
    ISkinModelExposure& GetWantedIds() override { return m_wantedIds; }
    ISkinModelExposure& GetExposedIds() override { return m_exposedIds; }
    bool AddPersistentObject(const char* id, Runtime::IDynamicObject* object, bool track) override;
    bool AddExposedObject(const char* id, Runtime::IDynamicObject* object) override;
    IAppObjectsDictionary& GetExposedObjects() override { return m_exposedObjects; }
    IAppObjectsDictionary& GetPersistentObjects() override { return m_persistentObjects; }
    IAppObjectsDictionary& GetObjects() override { return m_objects; }
    bool Remove(const char* id) override;
    Core::IEventProvider& GetPersistentObjectChangedEvent() override { return m_persistentChangedEvent; }
    Core::IEventProvider& GetTrackedObjectChangedEvent() override { return m_trackedChangedEvent; }

    // IConstEnable / IEnable: enabling refreshes the proxies and resumes the pausable objects
    // before notifying; disabling notifies before pausing.
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    void SetEnabled(bool enabled) override;

    // ISerialize / IDeSerialize: the persistent objects as a model state under "state".
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    // Registers the parent (when wanted), its description objects, adopts it (ownership 1,
    // whatever happened before), then its sub-objects and ".value_changed".
    // build: a builder operation, or any callable taking (builder, object, ownership, extraCount).
    // parentRegistered, when given, learns whether the parent and its descriptions were registered.
    template <class I, class Build>
    bool AddPlain(const char* id, I* object, const ISkinModelExposure* filter, int ownership, Build build,
                  bool* parentRegistered = nullptr);
    template <class I, class Proxy, class Build>
    bool AddProxy(const char* id, Proxy* object, const ISkinModelExposure* filter, int ownership,
                  Build build);
    template <class I, class Proxy, class Build>
    bool AddTimerProxy(const char* id, Proxy* object, const ISkinModelExposure* filter, int ownership,
                       Build build);
    template <class I, class Object, class Build>
    bool AddWithDisconnect(const char* id, Object* object, const ISkinModelExposure* filter, int ownership,
                           Build build);
    template <class I> bool ExposeInfoObjects(const char* id, I& object, const ISkinModelExposure* filter);
    template <class I> bool ExposeSubObjects(const char* id, I& object, const ISkinModelExposure* filter);

    // One sub-object: registered when wanted, owned by the model on success, deleted otherwise;
    // so is its auxiliary object, which the model takes first.
    template <class I, class Build>
    bool RegisterSubObject(const char* id, std::unique_ptr<I> object, const ISkinModelExposure* filter,
                           Build build, bool withValueChanged,
                           std::unique_ptr<Core::IDestroy> auxiliary = nullptr);
    bool ExposeValueChangedEvent(const char* id, Core::IValueChangedEventProvider& object,
                                 const ISkinModelExposure* filter);
    template <class T> bool ExposeResetAction(const char* id, T& object, const ISkinModelExposure* filter);
    bool ExposeCapturing(const char* id, Core::IConstCapture& capture, const ISkinModelExposure* filter);
    bool ExposeCaptureActions(const char* id, Core::ICapture& capture, const ISkinModelExposure* filter);
    bool ExposeParamSubObjects(const char* id, DataModel::Objects::IConstCaptureParam& param,
                               const ISkinModelExposure* filter);
    // Writable ".default", ".min", ".max", ".unit" and ".name" that change the description.
    bool ExposeEditableParamSubObjects(const char* id, DataModel::Objects::CCaptureParam& param,
                                       const ISkinModelExposure* filter);
    // The parameter's value as text, kept up to date by a link the model pauses while disabled.
    bool ExposeTextValue(const char* id, DataModel::Objects::IConstCaptureParam& param,
                         const ISkinModelExposure* filter);
    bool ExposeStringSubObjects(const char* id, DataModel::Objects::IConstCaptureString& text,
                                const ISkinModelExposure* filter);
    bool ExposeActionSubObjects(const char* id, DataModel::Objects::IConstAction& action,
                                const ISkinModelExposure* filter);
    bool ExposeAxisInfos(const char* id, std::initializer_list<std::pair<const char*, const DataModel::Objects::IConstParamInfo*>> axes,
                         const ISkinModelExposure* filter);
    // An owned object whose id was refused goes on the disconnect list (once), so that whatever
    // it was handed lets go before Clear destroys anything.
    void KeepRefusedDisconnected(Core::IDisconnect* object);
    void AttachChangeListeners(Runtime::IDynamicObject& object, bool track);
    void ReleasePersistentObject(Runtime::IDynamicObject& object);
    void OnPersistentChange() { m_persistentChangedEvent.Notify(); }
    void OnTrackedChange() { m_trackedChangedEvent.Notify(); }

    std::vector<DataModel::IDisconnectAndPause*> m_pausable;
    std::vector<Core::IDisconnect*> m_disconnectable;
    std::vector<IRetirable*> m_retirable;
    // Written on the model's thread, read by the workers importing it on theirs.
    std::atomic<bool> m_retired{false};
    std::vector<DataModel::IProxyValueUpdate*> m_updatedProxies;
    std::vector<std::unique_ptr<Core::IDestroy>> m_owned;
    // The listeners on the metadata entries of each persistent object that has any.
    std::unordered_map<Runtime::IDynamicObject*, std::unique_ptr<CMetadataListeners>> m_metadataListeners;
    // How many times the change listeners are on each persistent object's event. Released once:
    // after the disconnection the event may be a widget's that is already gone.
    std::unordered_map<const Runtime::IDynamicObject*, int> m_heardObjects;
    System::ITimerProvider* m_timerProvider;
    System::IThreadInvoker* m_invoker;
    CAppObjectsDictionary m_persistentObjects;
    CAppObjectsDictionary m_exposedObjects;
    CAppObjectsDictionary m_objects;
    Core::CCharString m_name;
    bool m_threadOwnsWindows = true;
    System::CFileGate m_fileGate;
    bool m_fileGateArmed = false;
    Core::CEventProvider m_trackedChangedEvent;
    Core::CEventProvider m_persistentChangedEvent;
    Core::CEventProvider m_enableChangedEvent;
    Core::TCommand<CSkinModel> m_persistentChangeCommand;
    Core::TCommand<CSkinModel> m_trackedChangeCommand;
    bool m_enabled = false;
    CSkinModelExposure m_wantedIds;
    CSkinModelExposure m_exposedIds;
    IAppScriptEngineFactory* m_scriptEngineFactory = GetDefaultScriptEngineFactory();
    std::unique_ptr<IAppScriptEngine> m_scriptEngine;
    CScriptEngineOptions m_scriptOptions;
    std::shared_ptr<IScriptSandbox> m_sandbox;
    std::shared_ptr<Core::CMemoryShare> m_memoryShare;
    std::shared_ptr<Core::CWorkClock> m_workClock;
    DataModel::Objects::ICustomPropertyInitFactory* m_initFactory;
    DataModel::CDynamicObjectBuilder m_builder;
};

} // namespace Orlo::AppEngine
