/*
 * Builds, copies and serves a set of named model objects. The typed Add methods all go through
 * AddItem, which makes an object on the shared lock, wraps it with the given CDynamicObjectBuilder
 * method and stores it in m_items. The copy constructor takes the same path, finding each source
 * item's kind by its interface ids and calling the matching Add method. CreateObject asks the
 * added factories first and then makes a proxy of an item; DestroyObject tries the two in the same
 * order.
 */
#include "datamodel/proxies/shared_metadata.h"

#include "core/item_iterator.h"
#include "datamodel/dynamic_object_builder.h"
#include "datamodel/proxies/mt_proxy_factory.h"
#include "datamodel/value_to_text.h"

namespace Orlo::DataModel::Objects {

namespace {

constexpr const char* kLockedName = "Locked";
constexpr const char* kLockedTexts = "Off;On";

// The one description behind both "locked" items. AddItem starts an item at its description's
// default, so defaultValue is also the starting value: AddLockSwitchItem(false) starts at 0,
// AddLockedItem at 1.
CParamInfo MakeLockedInfo(double defaultValue, const char* description)
{
    return CParamInfo(kParamTypeBoolean, 0, 1, defaultValue, kLockedName, "", description,
                      new CEnumToText(kLockedTexts, 0, false));
}

} // namespace

CMTSharedMetadata::CMTSharedMetadata() = default;

CMTSharedMetadata::CMTSharedMetadata(const CMTSharedMetadata& source)
    : INamedObjectsFactory(), IClonableNamedObjectsFactory()
{
    // Held until the constructor ends, so the items, which share this lock, are copied as they
    // stand at one moment.
    Core::CScopedLock guard(source.m_invoker.GetLock());
    // Without factories in the source the pointer stays null, a state the factory methods test
    // for.
    if (source.m_aggregate)
        m_aggregate = std::make_unique<CNamedObjectsFactoryAggregate>(*source.m_aggregate);
    // Objects and names come from two iterators over one dictionary and are paired by position, so
    // both must visit the entries in the same order.
    std::unique_ptr<Containers::IConstIterator<Runtime::IDynamicObject>> objects(
        source.m_items.CreateConstObjectsIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(source.m_items.CreateNamesIterator());
    // Leaves a copy without items that still has the factories copied above.
    if (!objects || !names)
        return;
    objects->First();
    names->First();
    // Both iterators advance together even past a null object, which keeps the later pairs
    // matched.
    for (; !objects->IsDone() && !names->IsDone(); objects->Next(), names->Next()) {
        if (const Runtime::IDynamicObject* object = objects->GetValue())
            CopyItem(names->GetValue(), *object);
    }
}

CMTSharedMetadata::~CMTSharedMetadata()
{
    // The factories first, then the items; the lock goes last.
    m_aggregate.reset();
    // The items were made on m_invoker's lock. That member is declared first and so destroyed
    // last, which keeps the lock alive while they go.
    m_items.Clear();
}

// The || chain stops at the first kind that matches, so an object is added once at most.
void CMTSharedMetadata::CopyItem(const char* name, const Runtime::IDynamicObject& object)
{
    // Kind by kind, writable before read-only (a writable item answers both ids); an object of
    // no item kind is not copied.
    CopyKind<ICaptureParam, IConstCaptureParam>(name, object, &CMTSharedMetadata::AddParam,
                                                &CMTSharedMetadata::AddConstParam) ||
        CopyKind<ICaptureString, IConstCaptureString>(name, object, &CMTSharedMetadata::AddString,
                                                      &CMTSharedMetadata::AddConstString) ||
        CopyKind<ICaptureCurve, IConstCaptureCurve>(name, object, &CMTSharedMetadata::AddCurve,
                                                    &CMTSharedMetadata::AddConstCurve) ||
        CopyKind<ICaptureSurface, IConstCaptureSurface>(name, object, &CMTSharedMetadata::AddSurface,
                                                        &CMTSharedMetadata::AddConstSurface) ||
        CopyKind<ICaptureCustomProperty, IConstCaptureCustomProperty>(
            name, object, &CMTSharedMetadata::AddCustomProperty, &CMTSharedMetadata::AddConstCustomProperty);
}

// The writable and read-only Add methods of a kind have the same signature, so one type, Add, fits
// both and a single variable can hold the choice.
template <class IWritable, class IReadOnly, class Add>
bool CMTSharedMetadata::CopyKind(const char* name, const Runtime::IDynamicObject& object, Add addWritable,
                                 Add addReadOnly)
{
    const IReadOnly* item = nullptr;
    Add add = addWritable;
    // The untyped pointer must first be cast to exactly the interface that was asked for. The step
    // from IWritable to IReadOnly is then an ordinary base conversion, which adjusts the address
    // where needed.
    if (const void* writable = object.GetInterface(Runtime::TInterfaceTraits<IWritable>::kInterfaceId)) {
        item = static_cast<const IWritable*>(writable);
    } else if (const void* readOnly =
                   object.GetInterface(Runtime::TInterfaceTraits<IReadOnly>::kInterfaceId)) {
        item = static_cast<const IReadOnly*>(readOnly);
        add = addReadOnly;
    }
    if (!item)
        return false;
    // The add method leaves the copy at its default, so the present value is set on top: a lock
    // switch made with default 1 and since turned to 0 is copied with default 1 and value 0.
    if (auto* copy = (this->*add)(name, item->GetInfo()))
        copy->SetValue(item->GetValue());
    // True also when nothing was added: the kind was recognised, and CopyItem must not try the
    // others.
    return true;
}

// Returns null for a null or taken name and for a failed build; in the last case the unique_ptr
// still owns the item and deletes it.
template <class Item, class Info, class Build>
Item* CMTSharedMetadata::AddItem(const char* name, const Info& info, Build build)
{
    // A taken name would make the dictionary delete the new item while we return it.
    if (!name || Runtime::HasObject(m_items, name))
        return nullptr;
    auto item = std::make_unique<Item>(m_invoker.GetLock());
    item->GetEditableInfo().CopyFrom(info);
    // Must follow CopyFrom, because the default is read from the item's own description.
    item->SetValue(Item::Traits::GetDefault(item->GetInfo()));
    CDynamicObjectBuilder builder;
    Runtime::CDynamicObject* object = (builder.*build)(item.get(), 1, 0);
    if (!object)
        return nullptr;
    Item* added = item.release(); // the dynamic object owns it from here
    m_items.Add(name, object, 1);
    return added;
}

CMTCaptureParam* CMTSharedMetadata::AddParam(const char* name, const IConstParamInfo& info)
{
    return AddItem<CMTCaptureParam>(name, info, &CDynamicObjectBuilder::BuildCaptureParam);
}

// Makes the same item type as AddParam; only the builder method differs. The returned pointer can
// therefore still set the value, which CopyKind relies on for read-only items.
CMTCaptureParam* CMTSharedMetadata::AddConstParam(const char* name, const IConstParamInfo& info)
{
    return AddItem<CMTCaptureParam>(name, info, &CDynamicObjectBuilder::BuildConstCaptureParam);
}

CMTCaptureString* CMTSharedMetadata::AddString(const char* name, const IConstStringInfo& info)
{
    return AddItem<CMTCaptureString>(name, info, &CDynamicObjectBuilder::BuildCaptureString);
}

CMTCaptureString* CMTSharedMetadata::AddConstString(const char* name, const IConstStringInfo& info)
{
    return AddItem<CMTCaptureString>(name, info, &CDynamicObjectBuilder::BuildConstCaptureString);
}

CMTCaptureCurve* CMTSharedMetadata::AddCurve(const char* name, const IConstCurveInfo& info)
{
    return AddItem<CMTCaptureCurve>(name, info, &CDynamicObjectBuilder::BuildCaptureCurve);
}

CMTCaptureCurve* CMTSharedMetadata::AddConstCurve(const char* name, const IConstCurveInfo& info)
{
    return AddItem<CMTCaptureCurve>(name, info, &CDynamicObjectBuilder::BuildConstCaptureCurve);
}

CMTCaptureSurface* CMTSharedMetadata::AddSurface(const char* name, const IConstSurfaceInfo& info)
{
    return AddItem<CMTCaptureSurface>(name, info, &CDynamicObjectBuilder::BuildCaptureSurface);
}

CMTCaptureSurface* CMTSharedMetadata::AddConstSurface(const char* name, const IConstSurfaceInfo& info)
{
    return AddItem<CMTCaptureSurface>(name, info, &CDynamicObjectBuilder::BuildConstCaptureSurface);
}

CMTCaptureCustomProperty* CMTSharedMetadata::AddCustomProperty(const char* name,
                                                               const IConstCustomPropertyInfo& info)
{
    return AddItem<CMTCaptureCustomProperty>(name, info, &CDynamicObjectBuilder::BuildCaptureCustomProperty);
}

CMTCaptureCustomProperty* CMTSharedMetadata::AddConstCustomProperty(const char* name,
                                                                    const IConstCustomPropertyInfo& info)
{
    return AddItem<CMTCaptureCustomProperty>(name, info,
                                             &CDynamicObjectBuilder::BuildConstCaptureCustomProperty);
}

// Uses the same name as AddLockSwitchItem, so whichever of the two is called second returns null
// and leaves the first item in place.
CMTCaptureParam* CMTSharedMetadata::AddLockedItem()
{
    return AddConstParam("locked", MakeLockedInfo(1, "Item is Locked when loading presets"));
}

CMTCaptureParam* CMTSharedMetadata::AddLockSwitchItem(bool locked)
{
    return AddParam("locked", MakeLockedInfo(locked ? 1 : 0, "If true, item is Locked when loading presets"));
}

// The limit is also the default: AddMaxSlopeItem(4) gives an item with the range 0 to 4 that
// starts at 4.
CMTCaptureParam* CMTSharedMetadata::AddMaxSlopeItem(double maxSlope)
{
    return AddConstParam(
        "max_slope", CParamInfo(kParamTypeContinuous, 0, maxSlope, maxSlope, "Max Parameter Slope", "", ""));
}

// The context reaches the item only through the description, from which AddItem takes the starting
// value.
CMTCaptureString* CMTSharedMetadata::AddPersistenceContextItem(const char* context)
{
    return AddConstString("persistence_context", CStringInfo("Persistence Context", "", context));
}

CMTCaptureString* CMTSharedMetadata::AddLockContextItem(const char* context)
{
    return AddString("lock_context", CStringInfo("Lock Context", "", context));
}

void CMTSharedMetadata::AddFactory(const Runtime::IClonableNamedObjectsFactory& factory)
{
    // Made when the first factory arrives; until then the factory methods go straight to the
    // items.
    if (!m_aggregate)
        m_aggregate = std::make_unique<CNamedObjectsFactoryAggregate>();
    m_aggregate->Add(factory.Clone());
}

void* CMTSharedMetadata::CreateObject(const char* name, const char* interfaceId,
                                      System::IThreadInvoker* clientInvoker) const
{
    // A factory's object hides an item of the same name. When the factories return null for this
    // name and id, the item still gets its turn.
    if (m_aggregate) {
        if (void* object = m_aggregate->CreateObject(name, interfaceId, clientInvoker))
            return object;
    }
    // Items answer through proxies whose calls run at once in the caller's thread under the
    // metadata's lock.
    return CNamedObjectsMTProxyFactory(&m_items, &m_invoker).CreateObject(name, interfaceId, clientInvoker);
}

bool CMTSharedMetadata::DestroyObject(void* object, const char* interfaceId) const
{
    // A true answer has to end the call: the object is gone by then, and DestroyProxy must not see
    // it again.
    if (m_aggregate && m_aggregate->DestroyObject(object, interfaceId))
        return true;
    // The id alone tells DestroyProxy how to delete the object, so callers must pass the id the
    // object was created with.
    return CNamedObjectsMTProxyFactory::DestroyProxy(object, interfaceId);
}

Containers::IConstValueIterator<const char*>* CMTSharedMetadata::CreateNamesIterator() const
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> items(m_items.CreateNamesIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> factories(
        m_aggregate ? m_aggregate->CreateNamesIterator() : nullptr);
    // With one iterator missing the other is returned alone; with both missing the result is null.
    if (!items || !factories)
        return items ? items.release() : factories.release();
    return new Containers::TConstValueIteratorMux<const char*>(items.release(), factories.release());
}

// The clone has its own lock and its own items, so a later change to an item on one side does not
// show on the other. The caller owns it.
Runtime::IClonableNamedObjectsFactory* CMTSharedMetadata::Clone() const
{
    return new CMTSharedMetadata(*this);
}

} // namespace Orlo::DataModel::Objects
