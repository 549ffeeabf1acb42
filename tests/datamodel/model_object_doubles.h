/*
 * Models data objects whose value and description sit in a shared TState, while any number of
 * TView instances present that state through the capture, description and serializer interfaces.
 * ParamKind and StringKind supply the types and conversions, so the same templates serve numbers
 * and text. CTestMetadata finds an item by name and hands out views through TView::Create, which
 * DestroyView takes back by the same interface id. MakeObject instead puts one view on a dynamic
 * object under several ids. Tests can keep the state pointer to read the value and counters
 * afterwards.
 */
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/collections.h"
#include "core/data_stream.h"
#include "core/dynamic_object.h"
#include "core/event_provider.h"
#include "core/named_objects_factory.h"
#include "core/type_info.h"
#include "datamodel/capture_object.h"
#include "datamodel/object_info.h"
#include "datamodel/string_info.h"

// Test doubles of model objects and their metadata, standing in for the capture objects and the
// shared metadata of the data model: just enough to be saved, loaded and asked for attributes.
namespace ModelObjectDoubles {

using Orlo::DataModel::IConstObjectInfo;
using Orlo::DataModel::TICaptureObject;
using Orlo::DataModel::TIConstCaptureObject;
using Orlo::DataModel::Objects::CParamInfo;
using Orlo::DataModel::Objects::CStringInfo;
using Orlo::DataModel::Objects::IConstParamInfo;
using Orlo::DataModel::Objects::IConstStringInfo;
using Orlo::Runtime::TInterfaceTraits;
using Orlo::Serialization::IReadDataHolder;
using Orlo::Serialization::IValueDeSerialize;
using Orlo::Serialization::IValueSerializable;
using Orlo::Serialization::IValueSerialize;
using Orlo::Serialization::IWriteDataHolder;

using IConstCaptureParam = TIConstCaptureObject<double, IConstParamInfo>;
using ICaptureParam = TICaptureObject<double, IConstParamInfo>;
using IConstCaptureString = TIConstCaptureObject<const char*, IConstStringInfo>;
using ICaptureString = TICaptureObject<const char*, IConstStringInfo>;

template <class I> bool IsId(const char* id)
{
    return id && std::strcmp(id, TInterfaceTraits<I>::kInterfaceId) == 0;
}

// The caller frees the copy with delete[]; text must not be null.
inline char* Duplicate(const char* text)
{
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

struct ParamKind
{
    using T = double;
    using IInfo = IConstParamInfo;
    using Info = CParamInfo;
    using Stored = double;
    using IConstCapture = IConstCaptureParam;
    using ICapture = ICaptureParam;
    static T Get(const Stored& stored) { return stored; }
    static void Put(Stored& stored, T value) { stored = value; }
    static T Default(const Info& info) { return info.GetDefault(); }
    static bool Write(IWriteDataHolder& holder, const Stored& stored) { return holder.WriteDouble(stored); }
    static bool Read(IReadDataHolder& holder, Stored& stored) { return holder.ReadDouble(&stored); }
};

struct StringKind
{
    using T = const char*;
    using IInfo = IConstStringInfo;
    using Info = CStringInfo;
    using Stored = std::string;
    using IConstCapture = IConstCaptureString;
    using ICapture = ICaptureString;
    // The pointer lasts until the stored string is next changed or destroyed.
    static T Get(const Stored& stored) { return stored.c_str(); }
    // Null is stored as an empty string, since std::string cannot be assigned from a null pointer.
    static void Put(Stored& stored, T value) { stored = value ? value : ""; }
    static T Default(const Info& info) { return info.GetDefault(); }
    static bool Write(IWriteDataHolder& holder, const Stored& stored)
    {
        return holder.WriteString(stored.c_str());
    }
    static bool Read(IReadDataHolder& holder, Stored& stored)
    {
        // ReadString hands over an array that is freed here with delete[]. On failure the stored
        // string is left as it was, which lets DeSerializeFrom choose between keeping it and
        // applying the default.
        char* text = nullptr;
        if (!holder.ReadString(&text))
            return false;
        stored = text ? text : "";
        delete[] text;
        return true;
    }
};

// The value and description every view of one model object shares. Reads and writes of the
// value through the value serializer are counted; reads are also logged by description name.
template <class Kind> struct TState
{
    typename Kind::Info info;
    typename Kind::Stored value{};
    // When false, TView::Create refuses the interfaces that can change the value; the read-only
    // ones still work.
    bool writable = true;
    int reads = 0;
    int writes = 0;
    std::vector<std::string>* readLog = nullptr;
};

using ParamState = TState<ParamKind>;
using StringState = TState<StringKind>;

// One view of a model object: the capture interfaces, its description and its value serializer.
// The read rule is that of the streams: a value missing from a complete stream returns to the
// description's default.
template <class Kind>
class TView final : public virtual Kind::ICapture,
                    public virtual IValueSerializable,
                    public virtual IConstObjectInfo
{
public:
    using T = typename Kind::T;

    explicit TView(std::shared_ptr<TState<Kind>> state) : m_state(std::move(state)) {}

    // Capture object
    T GetValue() const override { return Kind::Get(m_state->value); }
    void SetValue(T value) override
    {
        // The value goes to the shared state, but the event belongs to this view, so listeners on
        // other views of the same state hear nothing. It is raised even when the value is
        // unchanged.
        Kind::Put(m_state->value, value);
        m_changed.Notify();
    }
    Orlo::Core::IEventProvider* GetValueChangedEvent() override { return &m_changed; }
    Orlo::Core::IEventProvider* GetBeginCaptureEvent() override { return &m_begin; }
    Orlo::Core::IEventProvider* GetEndCaptureEvent() override { return &m_end; }
    bool IsCaptured() const override { return m_captured; }
    // Just the flag changes; the begin and end events can be listened to, but this class does not
    // raise them.
    void BeginCapture() override { m_captured = true; }
    void EndCapture() override { m_captured = false; }
    const typename Kind::IInfo& GetInfo() const override { return m_state->info; }
    // A fixed text, unrelated to the value, allocated anew for the caller to free with delete[].
    char* GetValueText() const override { return Duplicate("value"); }
    void SetValueText(const char*) override {}

    // IConstObjectInfo
    const char* GetName() const override { return m_state->info.GetName(); }
    const char* GetDescription() const override { return m_state->info.GetDescription(); }
    const Orlo::Runtime::IClonableNamedObjectsFactory* GetMetadata() const override
    {
        return m_state->info.GetMetadata();
    }
    Orlo::Core::IEventProvider& GetChangedEvent() const override { return m_state->info.GetChangedEvent(); }

    // IValueSerializable
    bool SerializeTo(IWriteDataHolder& holder) const override
    {
        ++m_state->writes;
        return Kind::Write(holder, m_state->value);
    }
    bool DeSerializeFrom(IReadDataHolder& holder) override
    {
        // There are three outcomes: a value read is counted and gives true; a value missing from
        // an incremental stream is kept and gives true; one missing from a complete stream becomes
        // the default and gives false. With value 5 and default 0, a missing value thus leaves 5
        // or 0. None of these paths raises the changed event.
        if (Kind::Read(holder, m_state->value)) {
            ++m_state->reads;
            if (m_state->readLog)
                m_state->readLog->push_back(m_state->info.GetName());
            return true;
        }
        if (holder.IsIncremental())
            return true;
        Kind::Put(m_state->value, Kind::Default(m_state->info));
        return false;
    }

    // A new view seen as the interface of id, or null when this object does not answer it.
    static void* Create(const std::shared_ptr<TState<Kind>>& state, const char* id)
    {
        // Held by a unique_ptr so that an id without a match frees the view on return.
        auto view = std::make_unique<TView>(state);
        void* result = nullptr;
        // The pointer is cast to the exact interface before it becomes void*, because with virtual
        // bases the interfaces may sit at different addresses. DestroyView has to cast back to the
        // same one.
        if (IsId<typename Kind::IConstCapture>(id))
            result = static_cast<typename Kind::IConstCapture*>(view.get());
        else if (IsId<IConstObjectInfo>(id))
            result = static_cast<IConstObjectInfo*>(view.get());
        else if (IsId<IValueSerialize>(id))
            result = static_cast<IValueSerialize*>(view.get());
        else if (state->writable && IsId<typename Kind::ICapture>(id))
            result = static_cast<typename Kind::ICapture*>(view.get());
        else if (state->writable && IsId<IValueSerializable>(id))
            result = static_cast<IValueSerializable*>(view.get());
        else if (state->writable && IsId<IValueDeSerialize>(id))
            result = static_cast<IValueDeSerialize*>(view.get());
        if (result)
            view.release(); // now owned through the interface handed out
        return result;
    }

private:
    std::shared_ptr<TState<Kind>> m_state;
    Orlo::Core::CEventProvider m_changed;
    Orlo::Core::CEventProvider m_begin;
    Orlo::Core::CEventProvider m_end;
    bool m_captured = false;
};

// Deletes an object made by TView::Create for id; false for an id no view answers.
inline bool DestroyView(void* object, const char* id)
{
    // Deleting through an interface needs its destructor to be virtual. Null is accepted, so a
    // call with a null object simply tells whether the id is known.
    auto destroy = [&](auto* typed) {
        delete typed;
        return true;
    };
    // The object must have been made for this same id, as the cast cannot check it. Parameter and
    // string views share the description and serializer ids, so those branches serve both.
    if (IsId<IConstCaptureParam>(id))
        return destroy(static_cast<IConstCaptureParam*>(object));
    if (IsId<ICaptureParam>(id))
        return destroy(static_cast<ICaptureParam*>(object));
    if (IsId<IConstCaptureString>(id))
        return destroy(static_cast<IConstCaptureString*>(object));
    if (IsId<ICaptureString>(id))
        return destroy(static_cast<ICaptureString*>(object));
    if (IsId<IConstObjectInfo>(id))
        return destroy(static_cast<IConstObjectInfo*>(object));
    if (IsId<IValueSerialize>(id))
        return destroy(static_cast<IValueSerialize*>(object));
    if (IsId<IValueSerializable>(id))
        return destroy(static_cast<IValueSerializable*>(object));
    if (IsId<IValueDeSerialize>(id))
        return destroy(static_cast<IValueDeSerialize*>(object));
    return false;
}

// Walks its own copy of the names, so later additions to the metadata do not affect it. It starts
// out finished: First must be called before GetValue, which does no range check.
class CNamesIterator final : public Orlo::Containers::IConstValueIterator<const char*>
{
public:
    explicit CNamesIterator(std::vector<std::string> names) : m_names(std::move(names)) {}
    bool IsDone() const override { return m_index >= m_names.size(); }
    void Reset() override { m_index = m_names.size(); }
    void First() override { m_index = 0; }
    void Next() override
    {
        if (!IsDone())
            ++m_index;
    }
    const char* GetValue() const override { return m_names[m_index].c_str(); }

private:
    std::vector<std::string> m_names;
    size_t m_index = SIZE_MAX;
};

// Metadata whose items are parameters and strings, in the order they were added. Every object
// it hands out is new; Outstanding counts those not yet given back. Clones share the items.
class CTestMetadata final : public Orlo::Runtime::IClonableNamedObjectsFactory
{
public:
    CTestMetadata() : m_items(std::make_shared<std::vector<Entry>>()), m_outstanding(std::make_shared<int>(0))
    {
    }

    // The returned state is the one the views use, so a test can change or inspect it while views
    // exist. Of two items with the same name, CreateObject finds the first.
    std::shared_ptr<ParamState> AddParam(const char* name, double value, bool writable = true,
                                         double defaultValue = 0)
    {
        auto state = std::make_shared<ParamState>();
        state->info.SetName(name);
        state->info.SetMin(-1e9);
        state->info.SetMax(1e9);
        state->info.SetDefault(defaultValue);
        state->value = value;
        state->writable = writable;
        // The lambda holds the state by shared pointer, so the item stays usable if the caller
        // drops the returned pointer.
        m_items->push_back({name, [state](const char* id) { return TView<ParamKind>::Create(state, id); }});
        return state;
    }

    std::shared_ptr<StringState> AddString(const char* name, const char* value, bool writable = true,
                                           const char* defaultValue = "")
    {
        auto state = std::make_shared<StringState>();
        state->info.SetName(name);
        state->info.SetDefault(defaultValue);
        // Assigned directly to a std::string, so value must not be null here, unlike in
        // StringKind::Put.
        state->value = value;
        state->writable = writable;
        m_items->push_back({name, [state](const char* id) { return TView<StringKind>::Create(state, id); }});
        return state;
    }

    // Zero after a test's work means that what CreateObject handed out, from this object or a
    // clone, was given back.
    int Outstanding() const { return *m_outstanding; }

    // INamedObjectsFactory
    void* CreateObject(const char* name, const char* interfaceId,
                       Orlo::System::IThreadInvoker*) const override
    {
        for (const Entry& entry : *m_items) {
            if (name && entry.name == name) {
                void* object = entry.create(interfaceId);
                // An interface the item refuses yields null and is not counted; the search ends at
                // the first name match either way.
                if (object)
                    ++*m_outstanding;
                return object;
            }
        }
        return nullptr;
    }
    bool DestroyObject(void* object, const char* interfaceId) const override
    {
        // Null skips the count, as nothing was handed out; the answer then tells whether the id is
        // a known one.
        if (!object)
            return DestroyView(nullptr, interfaceId);
        --*m_outstanding;
        return DestroyView(object, interfaceId);
    }
    Orlo::Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        std::vector<std::string> names;
        for (const Entry& entry : *m_items)
            names.push_back(entry.name);
        return new CNamesIterator(std::move(names));
    }

    // IClonableNamedObjectsFactory
    IClonableNamedObjectsFactory* Clone() const override { return new CTestMetadata(*this); }

private:
    struct Entry
    {
        std::string name;
        std::function<void*(const char*)> create;
    };

    // Copies the two shared pointers, not what they point to: an item added to a clone shows up in
    // the original, and both adjust one count. It is private, so outside code copies through
    // Clone.
    CTestMetadata(const CTestMetadata& other)
        : INamedObjectsFactory(), IClonableNamedObjectsFactory(), m_items(other.m_items),
          m_outstanding(other.m_outstanding)
    {
    }

    std::shared_ptr<std::vector<Entry>> m_items;
    std::shared_ptr<int> m_outstanding;
};

// Gives the description of state metadata of its own, owned by the description; returns it.
template <class State> CTestMetadata& AttachMetadata(State& state)
{
    // Ownership passes with true, so the returned reference is good only while the description
    // keeps this metadata.
    auto* metadata = new CTestMetadata();
    state.info.AttachMetadata(metadata, true);
    return *metadata;
}

// The dynamic object of a model object, as the data model exposes it: the capture interfaces,
// the description and the value serializers, all one view owned by the dynamic object.
template <class Kind>
std::unique_ptr<Orlo::Runtime::CDynamicObject> MakeObject(const std::shared_ptr<TState<Kind>>& state,
                                                          bool withSerializers = true)
{
    auto object = std::make_unique<Orlo::Runtime::CDynamicObject>();
    auto* view = new TView<Kind>(state);
    // This registration is the one that owns the view; a second owner would delete it twice.
    object->AddInterface<typename Kind::ICapture>(view, 1);
    object->AddInterface<typename Kind::IConstCapture>(view, 0);
    object->AddInterface<IConstObjectInfo>(view, 0);
    if (withSerializers) {
        object->AddInterface<IValueSerialize>(view, 0);
        object->AddInterface<IValueDeSerialize>(view, 0);
    }
    return object;
}

// Builds the same state as CTestMetadata::AddParam but registers it nowhere. It is writable by
// default and can be passed to MakeObject.
inline std::shared_ptr<ParamState> MakeParamState(const char* name, double value, double defaultValue = 0)
{
    auto state = std::make_shared<ParamState>();
    state->info.SetName(name);
    state->info.SetMin(-1e9);
    state->info.SetMax(1e9);
    state->info.SetDefault(defaultValue);
    state->value = value;
    return state;
}

} // namespace ModelObjectDoubles
