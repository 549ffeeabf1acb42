/*
 * Assembles a table of interfaces around a model object, so that code knowing just an interface id
 * can reach the object, its description and its serializers. Each build first adds the read-only
 * parts, then the value serializer, and for writable objects the writable interfaces and a
 * deserializer on top. The model object is entered several times but carries the caller's
 * ownership flag in its first entry alone. Capacity is worked out before the first child is added,
 * so the counts have to match what the helpers add.
 */
#include "datamodel/dynamic_object_builder.h"

#include <new>

#include "datamodel/custom_property_files.h"
#include "datamodel/object_groups.h"
#include "datamodel/object_info.h"

namespace Orlo::DataModel {

namespace {

using Runtime::CDynamicObject;
using Runtime::TInterfaceTraits;

// Children of every read-only model object besides itself and its value serializer.
constexpr int kConstPartCount = 4; // object, value-changed event, capture, description
// The serializer is the fifth child. A writable parameter with no extras therefore gets a table
// for 5 + 4 = 9 children.
constexpr int kConstChildCount = kConstPartCount + 1;
// Writable children: the writable interface, ICapture, IValueSerializable, IValueDeSerialize.
constexpr int kWritableChildCount = 4;

// Adds an owned child made here; a child that could not be allocated is left out.
template <class I> void AddOwned(CDynamicObject& object, I* child)
{
    // Ownership 1 hands the child to the dynamic object, which deletes it. Since the allocations
    // do not throw, a failed one leaves the object usable but without that interface.
    if (child)
        object.AddInterface<I>(child, 1);
}

// The description is only ever read through the dynamic object.
void AddDescription(CDynamicObject& object, const IConstObjectInfo& description)
{
    // The table takes over the holder, while the 0 leaves the description with the model object,
    // which must outlive the table.
    auto holder = std::make_unique<Core::TOwnership<const IConstObjectInfo>>(&description, 0);
    object.AddChild(holder.release(), TInterfaceTraits<IConstObjectInfo>::kInterfaceId);
}

// The read-only part of a model object of any kind: the object (ownership applies), its value
// event, its capture and its description.
template <class IConst>
std::unique_ptr<CDynamicObject> BuildConstParts(IConst* object, int ownership, int count)
{
    // The count is the full capacity of the finished object, not the four children added here;
    // callers include their serializers and extras.
    auto dynamic = std::make_unique<CDynamicObject>(count);
    // The one entry that may own the model object. The later entries point to the same object and
    // pass 0, because a second owning entry would delete it twice. With ownership 0 the caller has
    // to keep the object alive for as long as the table.
    dynamic->AddInterface<IConst>(object, ownership);
    dynamic->AddInterface<Core::IValueChangedEventProvider>(object, 0);
    dynamic->AddInterface<Core::IConstCapture>(object, 0);
    AddDescription(*dynamic, object->GetInfo());
    return dynamic;
}

// The writable part that follows: the object under its writable interface, its capture and its
// deserializer under both of its ids (owned once).
template <class I>
void AddWritableParts(CDynamicObject& dynamic, I* object, Serialization::IValueSerializable* deserializer)
{
    // Ownership stays 0 whatever the caller asked for, since the read-only entry already carries
    // it.
    dynamic.AddInterface<I>(object, 0);
    dynamic.AddInterface<Core::ICapture>(object, 0);
    // Without a deserializer the object can still be written through its interface and ICapture,
    // but stored data cannot be read into it.
    if (!deserializer)
        return;
    dynamic.AddInterface<Serialization::IValueSerializable>(deserializer, 1);
    // The same deserializer under a second id; the entry above already deletes it.
    dynamic.AddInterface<Serialization::IValueDeSerialize>(deserializer, 0);
}

// For values handed around by value, such as parameters and strings. Curves, surfaces and custom
// properties, whose captures pass a const reference, take the typed variant further down.
template <class T, class IInfo>
CDynamicObject* BuildConstValue(TIConstCaptureObject<T, IInfo>* object, int ownership, int extraCount)
{
    if (!object)
        return nullptr;
    auto dynamic = BuildConstParts(object, ownership, kConstChildCount + extraCount);
    AddOwned<Serialization::IValueSerialize>(*dynamic,
                                             new (std::nothrow) ModelValueSerializer<T, IInfo>(object));
    return dynamic.release();
}

// Builds on the read-only object by declaring its own four children as extras: with extraCount 2
// the inner call receives 6 and sizes the table for 5 + 6 = 11.
template <class T, class IInfo>
CDynamicObject* BuildValue(TICaptureObject<T, IInfo>* object, int ownership, int extraCount)
{
    if (!object)
        return nullptr;
    std::unique_ptr<CDynamicObject> dynamic(
        BuildConstValue<T, IInfo>(object, ownership, kWritableChildCount + extraCount));
    AddWritableParts(*dynamic, object, new (std::nothrow) ModelValueDeSerializer<T, IInfo>(object));
    return dynamic.release();
}

// Expects a non-null object and a complete count, and returns a smart pointer, so that callers can
// go on adding children before they release the result.
template <class V, class IInfo>
std::unique_ptr<CDynamicObject> BuildConstTypedParts(TIConstCaptureObject<const V&, IInfo>* object,
                                                     int ownership, int count)
{
    auto dynamic = BuildConstParts(object, ownership, count);
    AddOwned<Serialization::IValueSerialize>(*dynamic,
                                             new (std::nothrow) ModelTypedValueSerializer<V, IInfo>(object));
    return dynamic;
}

// Adds the null check and the read-only count to the shared typed part; nothing else is added
// after the serializer.
template <class V, class IInfo>
CDynamicObject* BuildConstTypedValue(TIConstCaptureObject<const V&, IInfo>* object, int ownership,
                                     int extraCount)
{
    if (!object)
        return nullptr;
    return BuildConstTypedParts(object, ownership, kConstChildCount + extraCount).release();
}

template <class V, class IInfo>
CDynamicObject* BuildTypedValue(TICaptureObject<const V&, IInfo>* object, int ownership, int extraCount)
{
    if (!object)
        return nullptr;
    // Unlike BuildValue, this passes the whole sum at once, because the typed helper adds no count
    // of its own.
    auto dynamic = BuildConstTypedParts<V, IInfo>(object, ownership,
                                                  kConstChildCount + kWritableChildCount + extraCount);
    AddWritableParts(*dynamic, object, new (std::nothrow) ModelTypedValueDeSerializer<V, IInfo>(object));
    return dynamic.release();
}

} // namespace

CDynamicObjectBuilder::CDynamicObjectBuilder(const IDataModelPersistencyPolicy* policy,
                                             ICustomPropertyCallBackFactory* callbackFactory,
                                             int delayLoadOption)
    : m_policy(policy), m_callbackFactory(callbackFactory), m_delayLoadOption(delayLoadOption)
{
}

CDynamicObject* CDynamicObjectBuilder::BuildConstCaptureParam(Objects::IConstCaptureParam* object,
                                                              int ownership, int extraCount) const
{
    // The value type and description type are deduced from the argument, so the capture interface
    // alone decides which serializer is made.
    return BuildConstValue(object, ownership, extraCount);
}

CDynamicObject* CDynamicObjectBuilder::BuildCaptureParam(Objects::ICaptureParam* object, int ownership,
                                                         int extraCount) const
{
    return BuildValue(object, ownership, extraCount);
}

CDynamicObject* CDynamicObjectBuilder::BuildConstCaptureString(Objects::IConstCaptureString* object,
                                                               int ownership, int extraCount) const
{
    return BuildConstValue(object, ownership, extraCount);
}

CDynamicObject* CDynamicObjectBuilder::BuildCaptureString(Objects::ICaptureString* object, int ownership,
                                                          int extraCount) const
{
    return BuildValue(object, ownership, extraCount);
}

CDynamicObject* CDynamicObjectBuilder::BuildConstCaptureCurve(Objects::IConstCaptureCurve* object,
                                                              int ownership, int extraCount) const
{
    // Goes the typed way because the capture hands out its curve by const reference.
    return BuildConstTypedValue(object, ownership, extraCount);
}

CDynamicObject* CDynamicObjectBuilder::BuildCaptureCurve(Objects::ICaptureCurve* object, int ownership,
                                                         int extraCount) const
{
    return BuildTypedValue(object, ownership, extraCount);
}

CDynamicObject* CDynamicObjectBuilder::BuildConstCaptureSurface(Objects::IConstCaptureSurface* object,
                                                                int ownership, int extraCount) const
{
    return BuildConstTypedValue(object, ownership, extraCount);
}

CDynamicObject* CDynamicObjectBuilder::BuildCaptureSurface(Objects::ICaptureSurface* object, int ownership,
                                                           int extraCount) const
{
    return BuildTypedValue(object, ownership, extraCount);
}

CDynamicObject*
CDynamicObjectBuilder::BuildConstCaptureCustomProperty(Objects::IConstCaptureCustomProperty* object,
                                                       int ownership, int extraCount) const
{
    if (!object)
        return nullptr;
    // The extra 1 is the file saver: 5 + 1 = 6 children when the caller adds none.
    auto dynamic = BuildConstTypedParts(object, ownership, kConstChildCount + 1 + extraCount);
    AddOwned<IFileSaver>(*dynamic, new (std::nothrow) CCustomPropertyFileSaver(object));
    return dynamic.release();
}

CDynamicObject* CDynamicObjectBuilder::BuildCaptureCustomProperty(Objects::ICaptureCustomProperty* object,
                                                                  int ownership, int extraCount) const
{
    if (!object)
        return nullptr;
    // The loader and the reader each get a callback of their own.
    auto makeCallBack = [this]() -> ICustomPropertyPostCreateCallBack* {
        // Runs the factory anew on each call. Without a factory both the loader and the reader are
        // made with a null callback.
        return m_callbackFactory ? m_callbackFactory->Execute() : nullptr;
    };
    // Five read-only children, four writable ones and the file loader make 10 before the caller's
    // extras.
    auto dynamic =
        BuildConstTypedParts(object, ownership, kConstChildCount + kWritableChildCount + 1 + extraCount);
    // Held in a smart pointer until it is added at the end, so it is not lost if a step in between
    // throws. It may be null, which AddOwned accepts.
    std::unique_ptr<IFileLoader> loader(
        new (std::nothrow) CCustomPropertyFileLoader(object, m_delayLoadOption, makeCallBack()));
    // Custom properties use a reader of their own instead of the generic typed one, as it also
    // needs the delay-load option and a callback.
    AddWritableParts(*dynamic, object,
                     new (std::nothrow)
                         CCustomPropertyDeSerializer(object, m_delayLoadOption, makeCallBack()));
    AddOwned<IFileLoader>(*dynamic, loader.release());
    return dynamic.release();
}

CDynamicObject* CDynamicObjectBuilder::BuildConstObjectsGroup(IConstObjectsGroup* group, int ownership,
                                                              int extraCount) const
{
    if (!group)
        return nullptr;
    // Groups skip the generic value helpers because their content serializer also takes the
    // persistency policy; the parts and the count stay the same as for a single value.
    auto dynamic = BuildConstParts(group, ownership, kConstChildCount + extraCount);
    AddOwned<Serialization::IValueSerialize>(
        *dynamic, new (std::nothrow) CObjectsGroupContentValueSerializer(group, m_policy));
    return dynamic.release();
}

CDynamicObject* CDynamicObjectBuilder::BuildObjectsGroup(IObjectsGroup* group, int ownership,
                                                         int extraCount) const
{
    if (!group)
        return nullptr;
    // Reuses the read-only build, passing the writable children as extras, so a group without
    // further extras gets room for 9. The null check above is needed because the result is
    // dereferenced right after.
    std::unique_ptr<CDynamicObject> dynamic(
        BuildConstObjectsGroup(group, ownership, kWritableChildCount + extraCount));
    AddWritableParts(*dynamic, group,
                     new (std::nothrow) CObjectsGroupContentValueDeSerializer(group, m_policy));
    return dynamic.release();
}

} // namespace Orlo::DataModel
