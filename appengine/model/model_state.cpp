/*
 * Reads and writes a model state as a keyed, versioned record, and keeps the init commands of its
 * properties in step with the item callback. A state writes its eight lists under fixed keys; an
 * entry writes a name and a value, and group and meta entries hold whole states, so both
 * directions recurse. A list that is asked for but missing is emptied by a complete stream and
 * left as it was by an incremental one. Entries made during a read are prepared by small command
 * objects handed to the list reader.
 */
#include "appengine/model/model_state.h"

#include <algorithm>
#include <cstring>

#include "core/list_serializer.h"
#include "core/typed_value.h"
#include "datamodel/custom_property_info.h"
#include "math/function.h"

namespace Orlo::Serialization {

namespace {

// The name adopts the buffer that ReadString hands out, so it is not freed here. A key that holds
// a null text counts as read and leaves the name as it was.
bool ReadNameKey(IReadDataStream& stream, Core::CCharString& name)
{
    char* text = nullptr;
    if (!stream.ReadString("name", &text))
        return false;
    if (text)
        name.Adopt(text);
    return true;
}

} // namespace

template <class T> bool TSerializableNamedValue<T>::SerializeTo(IWriteDataStream& stream) const
{
    // A failed name does not keep the value from being written; the two results are joined at the
    // end.
    const bool nameWritten = stream.WriteString("name", name.GetString());
    bool valueWritten;
    if constexpr (std::is_same_v<T, double>)
        valueWritten = stream.WriteDouble("value", value);
    else if constexpr (std::is_same_v<T, int32_t>)
        valueWritten = stream.WriteInt("value", value);
    else if constexpr (std::is_same_v<T, char*>)
        valueWritten = stream.WriteString("value", value.GetString());
    else
        valueWritten = stream.WriteObject("value", value);
    return nameWritten && valueWritten;
}

template <class T> bool TSerializableNamedValue<T>::DeSerializeFrom(IReadDataStream& stream)
{
    const bool nameRead = ReadNameKey(stream, name);
    bool valueRead;
    if constexpr (std::is_same_v<T, double>) {
        valueRead = stream.ReadDouble("value", &value);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        valueRead = stream.ReadInt("value", &value);
    } else if constexpr (std::is_same_v<T, char*>) {
        char* text = nullptr;
        valueRead = stream.ReadString("value", &text);
        // The buffer has one owner on each path: the value after a good read, else this function,
        // where delete[] of a null does nothing.
        if (valueRead && text)
            value.Adopt(text);
        else
            delete[] text;
        // In an incremental stream a text entry may lack either key and still count as read.
        return (nameRead && valueRead) || stream.IsIncremental();
    } else {
        valueRead = stream.ReadObject("value", value);
    }
    return nameRead && valueRead;
}

template <class T> bool TSerializableNamedTypedPointer<T>::SerializeTo(IWriteDataStream& stream) const
{
    const bool nameWritten = stream.WriteString("name", name.GetString());
    const bool valueWritten = stream.WriteObject("value", CTypeSerializer(m_value.get()));
    return nameWritten && valueWritten;
}

template <class T> bool TSerializableNamedTypedPointer<T>::DeSerializeFrom(IReadDataStream& stream)
{
    const bool nameRead = ReadNameKey(stream, name);
    // Starts as the object held now, so that the reader can fill it in place; m_init is passed
    // along to prepare an object that the reader makes new.
    T* slot = m_value.get();
    TRuntimeDeSerializer<T> reader(&slot, m_init.get());
    const bool valueRead = stream.ReadObject("value", reader);
    // SetValue ignores the pointer it already holds, so an object read in place is not released. A
    // value missing from a complete stream drops the old one; an incremental stream keeps it.
    if (valueRead)
        SetValue(slot); // the reader made a new object, found a null, or read into the old one
    else if (!stream.IsIncremental())
        SetValue(nullptr);
    return (nameRead && valueRead) || stream.IsIncremental();
}

// The serializing members are defined in this file, so other files can link them just for the
// types listed here; a new entry type needs a line of its own.
template class TSerializableNamedValue<double>;
template class TSerializableNamedValue<int32_t>;
template class TSerializableNamedValue<char*>;
template class TSerializableNamedValue<AppEngine::CModelState>;
template class TSerializableNamedTypedPointer<Math::IFunction>;
template class TSerializableNamedTypedPointer<Math::IBinaryFunction>;
template class TSerializableNamedTypedPointer<DataModel::Objects::IDynamicPropertyValue>;

} // namespace Orlo::Serialization

namespace Orlo::AppEngine {

namespace {

using DataModel::Objects::ICustomPropertyInitFactory;

// Properties entries made while reading get an unbound init command from the item callback.
class CPropNameValueInit final : public Core::TIArgCommand<CModelState::PropertyEntry&>
{
public:
    explicit CPropNameValueInit(ICustomPropertyInitFactory* itemCallback) : m_itemCallback(itemCallback) {}
    void Execute(CModelState::PropertyEntry& entry) override
    {
        // The command has to be in place before the entry reads its value, because DeSerializeFrom
        // passes it to the reader.
        entry.SetInitCommand(m_itemCallback ? m_itemCallback->CreatePropertyInit() : nullptr);
    }

private:
    ICustomPropertyInitFactory* m_itemCallback;
};

// Nested states made while reading inherit the item callback.
class CModelStateNameValueInit final : public Core::TIArgCommand<CModelState::StateEntry&>
{
public:
    explicit CModelStateNameValueInit(ICustomPropertyInitFactory* itemCallback) : m_itemCallback(itemCallback) {}
    void Execute(CModelState::StateEntry& entry) override
    {
        // A nested state prepares its properties with its own callback, so this hands the callback
        // down one level at a time.
        if (m_itemCallback)
            entry.value.SetItemCallback(m_itemCallback);
    }

private:
    ICustomPropertyInitFactory* m_itemCallback;
};

// Names are compared byte by byte, so "Zoom" comes before "attack"; entries of the same name keep
// their order.
template <class List> void SortByName(List& list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::strcmp(a.name.GetString(), b.name.GetString()) < 0;
    });
}

template <class List>
bool WriteList(Serialization::IWriteDataStream& stream, const char* key, const List& list, const char* prefix)
{
    // An empty list leaves no key in the record; ReadList turns the missing key back into an empty
    // list when the stream is complete.
    if (list.empty())
        return true;
    return stream.WriteObject(key, Serialization::TStdContainerSerializer<List>(list, prefix));
}

// A list absent from a complete stream is emptied; one absent from an incremental stream stays.
template <class List, class Init = Core::TIArgCommand<typename List::value_type&>>
bool ReadList(Serialization::IReadDataStream& stream, const char* key, List& list, const char* prefix,
              Init* init = nullptr)
{
    Serialization::TStdContainerDeSerializer<List> reader(list, prefix, init);
    const bool read = stream.ReadObject(key, reader);
    // Tells a list that is absent, which is no error, from one that was found and failed, whose
    // result is passed on.
    if (!reader.IsCalled()) {
        if (!stream.IsIncremental())
            list.clear();
        return true;
    }
    return read;
}

} // namespace

CModelState::CModelState(ICustomPropertyInitFactory* itemCallback) : m_itemCallback(itemCallback) {}

// Memberwise: the copy borrows the same item callback and, through the entries' shared pointers,
// holds the same value objects.
CModelState::CModelState(const CModelState& other) = default;

// The callback is assigned too, so a state assigned from one without a callback loses its own.
CModelState& CModelState::operator=(const CModelState& other) = default;

CModelState::~CModelState() = default;

// The item callback stays, which CaptureInto relies on: it clears the state first and then
// prepares properties with that callback.
void CModelState::Clear()
{
    params.clear();
    curves.clear();
    surfaces.clear();
    strings.clear();
    properties.clear();
    collectionCounts.clear();
    groups.clear();
    meta.clear();
    m_context.Clear();
    m_partial = false;
    m_itemCallbackApplied = false;
}

// Covers this level alone; the callers go on into groups and meta themselves.
void CModelState::RenewPropertyInits()
{
    for (auto& entry : properties)
        entry.SetInitCommand(m_itemCallback ? m_itemCallback->CreatePropertyInit() : nullptr);
}

ICustomPropertyInitFactory* CModelState::SetItemCallback(ICustomPropertyInitFactory* itemCallback)
{
    ICustomPropertyInitFactory* previous = m_itemCallback;
    // The same callback leaves the commands as they are; ResetItemCallback renews them without a
    // change of callback.
    if (itemCallback == previous)
        return previous;
    // Stored before the renewal, which reads the member.
    m_itemCallback = itemCallback;
    RenewPropertyInits();
    for (auto* list : {&groups, &meta})
        for (auto& entry : *list)
            entry.value.SetItemCallback(itemCallback);
    return previous;
}

void CModelState::ResetItemCallback()
{
    RenewPropertyInits();
    for (auto* list : {&groups, &meta})
        for (auto& entry : *list)
            entry.value.ResetItemCallback();
    m_itemCallbackApplied = false;
}

// Nested states are not entered: each sorts itself, where needed, at the end of its own
// CaptureInto.
void CModelState::SortLists()
{
    SortByName(params);
    SortByName(curves);
    SortByName(surfaces);
    SortByName(strings);
    SortByName(properties);
    SortByName(collectionCounts);
    SortByName(groups);
    SortByName(meta);
}

bool CModelState::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // Each later write stands left of && ok, so one failed list does not keep the following ones
    // out. The context and the partial flag are not part of the record.
    bool ok = stream.WriteInt("version", kVersion);
    ok = WriteList(stream, "params", params, "p") && ok;
    ok = WriteList(stream, "curves", curves, "c") && ok;
    ok = WriteList(stream, "surfaces", surfaces, "s") && ok;
    ok = WriteList(stream, "strings", strings, "s") && ok;
    ok = WriteList(stream, "collectionCounts", collectionCounts, "c") && ok;
    ok = WriteList(stream, "properties", properties, "p") && ok;
    ok = WriteList(stream, "groups", groups, "g") && ok;
    ok = WriteList(stream, "meta", meta, "m") && ok;
    return ok;
}

bool CModelState::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    // The context comes with the stream, not from the record. Without one the old context must go,
    // since Apply asks the policy with it.
    if (const auto* context = stream.GetContext())
        m_context = *context;
    else
        m_context.Clear();
    const bool incremental = stream.IsIncremental();
    m_partial = incremental;
    int32_t version = 0;
    if (!stream.ReadInt("version", &version))
        version = 0;

    // Both commands are lent to the list readers by pointer and have to live until the last list
    // is read.
    CPropNameValueInit propertyInit(m_itemCallback);
    CModelStateNameValueInit stateInit(m_itemCallback);
    bool ok = ReadList(stream, "params", params, "p");
    ok = ReadList(stream, "curves", curves, "c") && ok;
    ok = ReadList(stream, "surfaces", surfaces, "s") && ok;
    ok = ReadList(stream, "strings", strings, "s") && ok;
    // A complete record is asked just for the lists its version knows: version 3 gives
    // collectionCounts and properties, but not groups or meta. An incremental stream may bring
    // these lists without naming a version.
    if (version >= 2 || incremental)
        ok = ReadList(stream, "collectionCounts", collectionCounts, "c") && ok;
    if (version >= 3 || incremental)
        ok = ReadList(stream, "properties", properties, "p", &propertyInit) && ok;
    if (version >= 4 || incremental)
        ok = ReadList(stream, "groups", groups, "g", &stateInit) && ok;
    if (version >= 5 || incremental)
        ok = ReadList(stream, "meta", meta, "m", &stateInit) && ok;
    // The record's order stays: it is the order of the skin the state was captured from.
    return ok || incremental;
}

} // namespace Orlo::AppEngine
