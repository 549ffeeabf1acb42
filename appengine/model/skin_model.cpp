/*
 * Keeps the objects of a loaded skin by identifier and runs their shared life cycle. The main
 * dictionary holds every registered object; the persistent and exposed ones borrow entries from
 * it, so removal takes those out before the object itself. Side lists of raw pointers record what
 * to refresh, pause, retire or disconnect, and are emptied before the owned objects are destroyed.
 * Changes of persistent objects, and of their metadata, reach two commands that raise the model's
 * own events. Saving captures the persistent objects into a model state, and loading applies one
 * while the model is disabled.
 */
#include "appengine/model/skin_model.h"

#include <algorithm>
#include <memory>

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/metadata_listeners.h"
#include "appengine/model/model_state.h"
#include "core/collections.h"
#include "core/named_objects_factory.h"
#include "datamodel/actions.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/function_captures.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/object_info.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "datamodel/persistency_policy.h"
#include "datamodel/string_capture.h"
#include "datamodel/thread_proxies.h"

namespace Orlo::AppEngine {

namespace {

// A null filter lets every identifier through.
bool Wanted(const ISkinModelExposure* filter, const char* id)
{
    return !filter || filter->IsIdExposed(id);
}

// What a persistent object's changes are heard through: its value, or a collection's count.
Core::IEventProvider* ChangeEventOf(Runtime::IDynamicObject& object)
{
    // The value is asked for first, so an object that offers both interfaces is heard through its
    // value and not its count. Null means that the object has nothing to listen to, and callers
    // must check for it.
    if (auto* provider = Runtime::GetInterface<Core::IValueChangedEventProvider>(object))
        return provider->GetValueChangedEvent();
    if (auto* collection = Runtime::GetInterface<DataModel::ICollection>(object))
        return collection->GetCountChangedEvent();
    return nullptr;
}

} // namespace

// The two change commands hold this model's address, which is one reason the class cannot be
// copied. The two borrowing dictionaries get a null log; log goes to the main one.
CSkinModel::CSkinModel(System::ITimerProvider* timerProvider, System::IThreadInvoker* invoker,
                       DataModel::Objects::ICustomPropertyInitFactory* initFactory, Core::IMessageLog* log)
    : m_timerProvider(timerProvider),
      m_invoker(invoker),
      m_persistentObjects(nullptr, "skin model's persistent objects"),
      m_exposedObjects(nullptr, "skin model's exposed objects"),
      m_objects(log, "skin model's objects"),
      m_persistentChangeCommand(this, &CSkinModel::OnPersistentChange),
      m_trackedChangeCommand(this, &CSkinModel::OnTrackedChange),
      m_wantedIds(true),
      m_exposedIds(true),
      m_initFactory(initFactory),
      m_builder(&DataModel::CDataModelPersistencyPolicy::GetDefault())
{
}

CSkinModel::~CSkinModel()
{
    // A virtual call made in a destructor stops at this class, so an override of Clear in a
    // derived class does not run here.
    Clear();
}

DataModel::Objects::ICustomPropertyInitFactory*
CSkinModel::SetCustomPropertyInitFactory(DataModel::Objects::ICustomPropertyInitFactory* factory)
{
    // After the swap the parameter holds the previous factory, which is what the caller gets back.
    std::swap(m_initFactory, factory);
    return factory;
}

IAppScriptEngineFactory* CSkinModel::SetScriptEngineFactory(IAppScriptEngineFactory* factory)
{
    // An engine that already exists is kept; the new factory is asked the next time an engine or a
    // sandbox has to be made.
    std::swap(m_scriptEngineFactory, factory);
    return factory;
}

IAppScriptEngine* CSkinModel::GetScriptEngine()
{
    if (m_scriptEngine || !m_scriptEngineFactory)
        return m_scriptEngine.get();
    // The sandbox is fetched as an argument, so it exists, with its memory share attached, before
    // the engine is created in it.
    m_scriptEngine.reset(m_scriptEngineFactory->CreateEngineIn(&m_scriptOptions, GetScriptSandbox()));
    if (m_scriptEngine) {
        m_scriptEngine->SetThreadInvoker(m_invoker);
        m_scriptEngine->SetFileGate(GetFileGate());
        m_scriptEngine->SetErrorLog(m_objects.GetMessageLog());
        // Being on the disconnect list, the engine is disconnected with the other listeners, well
        // before Clear resets it.
        m_disconnectable.push_back(m_scriptEngine.get());
    }
    return m_scriptEngine.get();
}

std::shared_ptr<IScriptSandbox> CSkinModel::GetScriptSandbox()
{
    // A sandbox handed in by SetScriptSandbox is returned as it is: its memory source is not
    // changed here. With neither a sandbox nor a factory the result is null.
    if (!m_sandbox && m_scriptEngineFactory) {
        m_sandbox = m_scriptEngineFactory->CreateSandbox();
        // One number bounds what the skin holds: its scripts' memory and its objects'.
        if (m_sandbox)
            m_sandbox->DrawMemoryFrom(GetMemoryShare());
    }
    return m_sandbox;
}

std::shared_ptr<Core::CMemoryShare> CSkinModel::GetMemoryShare()
{
    if (!m_memoryShare)
        m_memoryShare = std::make_shared<Core::CMemoryShare>(Core::CMemoryShare::GetDefaultLimit(),
                                                             m_objects.GetMessageLog());
    return m_memoryShare;
}

bool CSkinModel::CaptureState(CModelState& state, const Containers::IConstNamedAttributes* context, bool partial)
{
    return state.Capture(m_persistentObjects, context, partial);
}

bool CSkinModel::ApplyState(CModelState& state)
{
    const bool wasEnabled = m_enabled;
    // Disabling first keeps the pausable objects paused while values are replaced; enabling again
    // refreshes the proxies before it resumes them. Listeners of the enable event hear both
    // switches. A model that was disabled stays disabled and notifies nothing here.
    if (wasEnabled)
        SetEnabled(false);
    const bool result = state.Apply(m_persistentObjects, m_objects.GetMessageLog());
    if (wasEnabled)
        SetEnabled(true);
    return result;
}

bool CSkinModel::AddEventProvider(const char* id, Core::IEventProvider* event, const ISkinModelExposure*,
                                  int ownership)
{
    auto object = std::make_unique<Runtime::CDynamicObject>(1);
    object->AddInterface(event, ownership);
    // The new holder object is handed over with ownership 1 in any case; the caller's ownership
    // concerns just the event inside it.
    return m_objects.Add(id, object.release(), 1);
}

bool CSkinModel::AddMetadata(const char* id, const Runtime::INamedObjectsFactory* metadata,
                             const ISkinModelExposure* filter)
{
    // No metadata, or no names in it, counts as success: there is nothing to register.
    if (!metadata)
        return true;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(metadata->CreateNamesIterator());
    if (!names)
        return true;
    bool ok = true;
    for (names->First(); !names->IsDone(); names->Next()) {
        const char* name = names->GetValue();
        // For id "gain" and an entry named "unit" this builds "gain.meta.unit", and the filter is
        // asked about that full name.
        Core::CCharString entryId(id);
        entryId.Append(".meta.");
        entryId.Append(name);
        const char* entry = entryId.GetString();
        if (!Wanted(filter, entry))
            continue;
        // The first kind the entry offers is registered, owned by the model.
        auto tryKind = [&](auto* typed, auto add) {
            using I = std::remove_pointer_t<decltype(typed)>;
            // The typed null argument is never read; it just tells the lambda which interface to
            // request from the factory.
            auto* object = static_cast<I*>(
                metadata->CreateObject(name, Runtime::TInterfaceTraits<I>::kInterfaceId, m_invoker));
            if (!object)
                return false;
            // The add runs before ok is tested, so an earlier failure does not skip later entries.
            // True is returned even if the add fails, because the object has been handed over and
            // no other kind may be tried.
            ok = (this->*add)(entry, object, filter, 1) && ok;
            return true;
        };
        namespace O = DataModel::Objects;
        // The || chain stops at the first kind created. Within each pair the writable form comes
        // before the const one, so an entry that offers both is registered as writable. An entry
        // that offers none is passed over and leaves ok as it was.
        tryKind(static_cast<O::ICaptureParam*>(nullptr), &CSkinModel::AddParam) ||
            tryKind(static_cast<O::IConstCaptureParam*>(nullptr), &CSkinModel::AddConstParam) ||
            tryKind(static_cast<O::ICaptureString*>(nullptr), &CSkinModel::AddString) ||
            tryKind(static_cast<O::IConstCaptureString*>(nullptr), &CSkinModel::AddConstString) ||
            tryKind(static_cast<O::ICaptureCurve*>(nullptr), &CSkinModel::AddCurve) ||
            tryKind(static_cast<O::IConstCaptureCurve*>(nullptr), &CSkinModel::AddConstCurve) ||
            tryKind(static_cast<O::ICaptureSurface*>(nullptr), &CSkinModel::AddSurface) ||
            tryKind(static_cast<O::IConstCaptureSurface*>(nullptr), &CSkinModel::AddConstSurface) ||
            tryKind(static_cast<O::ICaptureCustomProperty*>(nullptr), &CSkinModel::AddCustomProperty) ||
            tryKind(static_cast<O::IConstCaptureCustomProperty*>(nullptr), &CSkinModel::AddConstCustomProperty);
    }
    return ok;
}

void CSkinModel::AddPausable(DataModel::IDisconnectAndPause* object, int ownership)
{
    if (!object)
        return;
    // A model starts disabled, so objects added during loading are paused here and wait for
    // SetEnabled(true).
    if (!m_enabled)
        object->SetPaused(true);
    m_pausable.push_back(object);
    // The pausable list holds a plain pointer; ownership lives apart in m_owned through the
    // adapter, which destroys the object on Clear.
    if (ownership == 1)
        Adopt(new CoreUtilities::TDestroyAdapter<DataModel::IDisconnectAndPause>(object));
}

void CSkinModel::AddDisconnectable(Core::IDisconnect* object, int ownership)
{
    if (!object)
        return;
    m_disconnectable.push_back(object);
    if (ownership == 1)
        Adopt(new CoreUtilities::TDestroyAdapter<Core::IDisconnect>(object));
}

void CSkinModel::KeepRefusedDisconnected(Core::IDisconnect* object)
{
    // The search keeps an object that is already listed from being disconnected twice.
    if (object && std::find(m_disconnectable.begin(), m_disconnectable.end(), object) == m_disconnectable.end())
        m_disconnectable.push_back(object);
}

void CSkinModel::RemoveDisconnectable(Core::IDisconnect* object)
{
    // Removes every occurrence, but not ownership: an object added with ownership 1 is still
    // destroyed by Clear.
    std::erase(m_disconnectable, object);
}

void CSkinModel::AddRetirable(IRetirable* object)
{
    if (object)
        m_retirable.push_back(object);
}

void CSkinModel::SetRetired(bool retired)
{
    // The flag is set before the calls, so a retirable that asks IsRetired from inside SetRetired
    // gets the new answer.
    m_retired.store(retired);
    for (size_t i = 0; i < m_retirable.size(); ++i)
        m_retirable[i]->SetRetired(retired);
}

void CSkinModel::Adopt(Core::IDestroy* object)
{
    // The order of adoption matters, since Clear destroys from the back: adopt a parent before
    // whatever refers to it.
    if (object)
        m_owned.emplace_back(object);
}

void CSkinModel::AdoptValueChangedEventProvider(Core::IValueChangedEventProvider* object)
{
    if (object)
        Adopt(new CoreUtilities::TDestroyAdapter<Core::IValueChangedEventProvider>(object));
}

void CSkinModel::AdoptCallbackHelper(CoreUtilities::CCallbackHelper* object)
{
    // Its provider may be a widget's: it leaves at the disconnection, before the view goes.
    AddDisconnectable(object, 1);
}

void CSkinModel::AdoptCommand(Core::ICommand* object)
{
    if (object)
        Adopt(new CoreUtilities::TDestroyAdapter<Core::ICommand>(object));
}

void CSkinModel::AddUpdatedProxy(DataModel::IProxyValueUpdate* proxy)
{
    if (proxy)
        m_updatedProxies.push_back(proxy);
}

void CSkinModel::EnableProxyUpdates(bool enabled)
{
    // Two passes: every proxy is let through before the first one delivers, so a listener fired by
    // one update finds the other proxies already open. With enabled false the second loop does not
    // run.
    for (auto* proxy : m_updatedProxies)
        proxy->SetUpdateEnabled(enabled);
    // By index, size read again: the listeners these calls fire may add to the list.
    for (size_t i = 0; enabled && i < m_updatedProxies.size(); ++i)
        m_updatedProxies[i]->UpdateValue();
}

void CSkinModel::UpdateProxies()
{
    if (!m_enabled)
        return;
    for (auto* proxy : m_updatedProxies)
        proxy->UpdateValue();
}

void CSkinModel::AttachChangeListeners(Runtime::IDynamicObject& object, bool track)
{
    if (Core::IEventProvider* event = ChangeEventOf(object)) {
        event->AddListener(&m_persistentChangeCommand);
        if (track)
            event->AddListener(&m_trackedChangeCommand);
        // Counts registrations per object: one that is persistent under two identifiers has its
        // listeners added twice and reaches 2.
        ++m_heardObjects[&object];
    }
    // Metadata is listened to once per object, however many identifiers it has. These listeners do
    // not depend on the object having a change event of its own.
    auto* info = Runtime::GetInterface<DataModel::IConstObjectInfo>(object);
    if (!info || m_metadataListeners.count(&object))
        return;
    std::vector<Core::ICommand*> commands{&m_persistentChangeCommand};
    if (track)
        commands.push_back(&m_trackedChangeCommand);
    auto listeners = std::make_unique<CMetadataListeners>(*info, m_invoker, std::move(commands));
    if (!listeners->IsEmpty())
        m_metadataListeners.emplace(&object, std::move(listeners));
}

void CSkinModel::ReleasePersistentObject(Runtime::IDynamicObject& object)
{
    m_metadataListeners.erase(&object);
    auto heard = m_heardObjects.find(&object);
    // With no registration left, the function returns before it asks the object for its event, so
    // a Remove after the disconnection does not touch an event that may be gone.
    if (heard == m_heardObjects.end())
        return;
    // Each call gives back one registration: from 2 the first call leaves 1, the second erases the
    // entry, and a third would return above.
    if (--heard->second == 0)
        m_heardObjects.erase(heard);
    Core::IEventProvider* event = ChangeEventOf(object);
    if (!event)
        return;
    event->Disconnect(&m_persistentChangeCommand);
    // The count does not record whether track was asked for, so the tracked command is
    // disconnected in either case.
    event->Disconnect(&m_trackedChangeCommand);
}

bool CSkinModel::AddPersistentObject(const char* id, Runtime::IDynamicObject* object, bool track)
{
    // Kept: Remove and Clear take the entry out with the object. Only the object our dictionary
    // holds under id: one it refused (a collection item's under an identifier the skin's own
    // holds) would stay after its item and save its value under the other's name.
    if (!object)
        object = m_objects.GetObject(id, LinkKey());
    else if (!Runtime::HoldsObject(m_objects, id, object))
        return false;
    // The entry is borrowed (ownership 0). Listeners are attached only once it is stored, because
    // Remove and DisconnectAll find the objects to release through these entries.
    if (!object || !m_persistentObjects.Add(id, object, 0))
        return false;
    AttachChangeListeners(*object, track);
    return true;
}

bool CSkinModel::AddExposedObject(const char* id, Runtime::IDynamicObject* object)
{
    if (!object)
        object = m_objects.GetObject(id, LinkKey());
    else if (!Runtime::HoldsObject(m_objects, id, object))
        return false;
    if (!object)
        return false;
    // True tells the caller that the main dictionary holds the object under id; the answer of this
    // Add is not passed on.
    m_exposedObjects.Add(id, object, 0);
    return true;
}

bool CSkinModel::Remove(const char* id)
{
    // The exposed and persistent entries leave only where they are the object that leaves: an
    // entry under id that is another object is not ours to take out.
    Runtime::IDynamicObject* own = m_objects.GetObject(id, LinkKey());
    // Listeners go first, while the object is certainly alive, then the borrowed entries, and last
    // the main entry that may own it.
    if (own && Runtime::HoldsObject(m_persistentObjects, id, own)) {
        ReleasePersistentObject(*own);
        m_persistentObjects.Remove(id);
    }
    if (own && Runtime::HoldsObject(m_exposedObjects, id, own))
        m_exposedObjects.Remove(id);
    // The result speaks for the main dictionary alone; an id that was neither persistent nor
    // exposed can still be removed successfully.
    return m_objects.Remove(id);
}

void CSkinModel::SetEnabled(bool enabled)
{
    // Repeated calls do nothing, so pausing does not nest and one SetEnabled(true) undoes any
    // number of SetEnabled(false).
    if (enabled == m_enabled)
        return;
    // By index, size read again: the listeners these calls fire may add to the lists.
    if (enabled) {
        for (size_t i = 0; i < m_updatedProxies.size(); ++i)
            m_updatedProxies[i]->UpdateValue();
        for (size_t i = 0; i < m_pausable.size(); ++i)
            m_pausable[i]->SetPaused(false);
        // Set after the loops: a pausable added by a listener during them is still paused by
        // AddPausable, lands at the end of the list and is resumed when the loop reaches it.
        m_enabled = true;
        m_enableChangedEvent.Notify();
    } else {
        // Cleared before the notification, so a pausable that a listener adds is paused at once,
        // while those already listed keep running until the listeners have been told.
        m_enabled = false;
        m_enableChangedEvent.Notify();
        for (size_t i = 0; i < m_pausable.size(); ++i)
            m_pausable[i]->SetPaused(true);
    }
}

void CSkinModel::DisconnectAll()
{
    // Runs while the lists are still full, so the pausable objects are paused before anything is
    // disconnected.
    SetEnabled(false);
    std::unique_ptr<Containers::IIterator<Runtime::IDynamicObject>> objects(
        m_persistentObjects.CreateObjectsIterator());
    if (objects)
        for (objects->First(); !objects->IsDone(); objects->Next())
            if (auto* object = objects->GetValue())
                ReleasePersistentObject(*object);
    // Drops the metadata listeners that the loop did not reach, for instance when no iterator was
    // given.
    m_metadataListeners.clear();
    for (auto* object : m_disconnectable)
        object->Disconnect();
    for (auto* object : m_pausable)
        object->Disconnect();
    // Emptying the lists makes a second call harmless: Clear calls this again after an explicit
    // DisconnectAll, and must not follow pointers to objects that may have gone since.
    m_pausable.clear();
    m_disconnectable.clear();
    m_retirable.clear();
    m_updatedProxies.clear();
}

// The order is the contract: listeners are detached, the borrowing dictionaries emptied, then the
// main one, then the owned objects destroyed. They are popped one by one from the back because the
// standard leaves the destruction order of a vector's clear open.
void CSkinModel::Clear()
{
    DisconnectAll();
    m_exposedObjects.Clear();
    m_persistentObjects.Clear();
    m_objects.Clear();
    // Parents are adopted before their sub-objects and links, which may still listen to them.
    while (!m_owned.empty())
        m_owned.pop_back();
    m_wantedIds.Clear();
    m_exposedIds.Clear();
    m_scriptEngine.reset();
    // The next skin loaded into the model starts with fresh limits.
    m_sandbox.reset();
    // Drops this model's reference only; a nested model that was given the same share keeps it
    // alive.
    m_memoryShare.reset();
    m_workClock.reset();
}

bool CSkinModel::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // Captures directly because CaptureState is not const, so an override of CaptureState has no
    // part in saving.
    CModelState state(m_initFactory);
    state.Capture(m_persistentObjects, stream.GetContext(), false);
    return stream.WriteObject("state", state);
}

bool CSkinModel::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    CModelState state(m_initFactory);
    // An incremental stream is read into a state that already holds the current values, captured
    // as partial.
    if (stream.IsIncremental())
        CaptureState(state, stream.GetContext(), true);
    const bool read = stream.ReadObject("state", state);
    // A failed full read is emptied, so that half-read values are not applied. After a failed
    // incremental read the state is kept, with the values captured above.
    if (!read && !stream.IsIncremental())
        state.Clear();
    // Runs whether or not the read succeeded; the caller learns the outcome of the read, not of
    // the apply.
    ApplyState(state);
    return read;
}

} // namespace Orlo::AppEngine
