#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/command.h"
#include "core/data_stream.h"
#include "core/event_provider.h"
#include "core/object_dictionary.h"
#include "core/value_holders.h"
#include "datamodel/object_info.h"

namespace Orlo::DataModel {

class IDataModelPersistencyPolicy;

// The ids of a dictionary's entries, in its order: taken before a walk whose steps run
// listeners (gestures, value changes), which may change the dictionary under a live iterator.
std::vector<std::string> GetObjectIds(const Runtime::IConstDynamicObjectsDictionary& objects);

// Model objects of any kind under one handle, watched, captured and saved together. The group's
// value-changed event fires on any member's change; its capture is on while at least one member
// is captured. Members are borrowed: they must stay alive while they belong to the group.
class IConstObjectsGroup : public virtual Core::IDisconnect,
                           public virtual Core::IValueChangedEventProvider,
                           public virtual Core::IConstCapture
{
public:
    virtual const IConstObjectInfo& GetInfo() const = 0;
    virtual const Runtime::IConstDynamicObjectsDictionary& GetObjects() const = 0;
};

class IObjectsGroup : public virtual IConstObjectsGroup, public virtual Core::ICapture
{
public:
    using IConstObjectsGroup::GetObjects;

    // Adds the object under id without taking it over; false when the id is taken (or null).
    virtual bool Add(const char* id, Runtime::IDynamicObject* object) = 0;
    virtual void Remove(const char* id) = 0;
    virtual Runtime::IDynamicObjectsDictionary& GetObjects() = 0;
};

// The group. Members are seen through the interfaces they answer: a value-changed event
// provider contributes changes, a capture its gestures, and anything else is only listed.
// BeginCapture and EndCapture go to every member that can be captured. One thread at a time;
// members of other threads join as thread-safe proxies.
class CObjectsGroup final : public virtual IObjectsGroup
{
public:
    CObjectsGroup();
    CObjectsGroup(const CObjectsGroup&) = delete;
    CObjectsGroup& operator=(const CObjectsGroup&) = delete;
    // Lets every member go first, so a pending capture ends with the end-capture event.
    ~CObjectsGroup() override;

    // The description, for the owner to name.
    CObjectInfo& GetEditableInfo() { return m_info; }

    // IDisconnect: removes every member.
    void Disconnect() override;

    // IValueChangedEventProvider
    Core::IEventProvider* GetValueChangedEvent() override;

    // IConstCapture
    Core::IEventProvider* GetBeginCaptureEvent() override;
    Core::IEventProvider* GetEndCaptureEvent() override;
    bool IsCaptured() const override;

    // ICapture
    void BeginCapture() override;
    void EndCapture() override;

    // IConstObjectsGroup
    const IConstObjectInfo& GetInfo() const override;
    const Runtime::IConstDynamicObjectsDictionary& GetObjects() const override;

    // IObjectsGroup
    bool Add(const char* id, Runtime::IDynamicObject* object) override;
    void Remove(const char* id) override;
    Runtime::IDynamicObjectsDictionary& GetObjects() override;

private:
    using Entry = Runtime::IConstDynamicObjectsDictionary::Entry;

    void OnEntryAdded(Entry& entry);
    void OnEntryRemoved(Entry& entry);
    void OnMemberValueChanged();
    void OnMemberBeginCapture();
    void OnMemberEndCapture();
    // Begins or ends the capture of every member that can be captured.
    void ForwardCapture(bool begin);

    CObjectInfo m_info;
    Runtime::CDynamicObjectsDictionary m_members;
    Core::CEventProvider m_valueChangedEvent;
    Core::CEventProvider m_beginCaptureEvent;
    Core::CEventProvider m_endCaptureEvent;
    Core::TArgCommand<CObjectsGroup, Entry&> m_entryAddedListener;
    Core::TArgCommand<CObjectsGroup, Entry&> m_entryRemovedListener;
    Core::TCommand<CObjectsGroup> m_memberValueListener;
    Core::TCommand<CObjectsGroup> m_memberBeginCaptureListener;
    Core::TCommand<CObjectsGroup> m_memberEndCaptureListener;
    // The distinct members' events listened to, with the number of entries that hold each.
    std::unordered_map<Core::IEventProvider*, int> m_valueSources;
    std::unordered_map<Core::IConstCapture*, int> m_captureSources;
    int m_capturedCount = 0; // members captured, as their events tell
    // Set while BeginCapture or EndCapture walks the members: a group that holds itself, or a
    // cycle of groups, would otherwise forward the same gesture to itself without end.
    bool m_forwardingBegin = false;
    bool m_forwardingEnd = false;
};

// One walk of groups a skin's script asked for (a copy between groups, a save into or a load
// from a script's dictionary), while one lives on this thread: the content serializers write,
// and the content deserializers read into, each group once (one met again through another
// alias is written as empty and not read into again: a group of nested aliases was walked once
// for every path to it, 2^depth), and each group is a step of the skin's work clock (once it
// says stop the rest is not written or read, and the walk is cut). Walks nest; the innermost
// counts. The plug-in's own saves and loads run without one: whole, as before.
class CGroupWalk
{
public:
    CGroupWalk();
    CGroupWalk(const CGroupWalk&) = delete;
    CGroupWalk& operator=(const CGroupWalk&) = delete;
    ~CGroupWalk();

    // True once the clock cut the walk: what it wrote or read is partial.
    bool IsCut() const { return m_cut; }
    // Groups walked (each once).
    size_t GetGroups() const { return m_groups.size(); }

    // The thread's innermost walk (null: none).
    static CGroupWalk* Current();
    // Whether group is walked now: false when it was already, or the walk is cut.
    bool Enter(const void* group);

private:
    std::unordered_set<const void*> m_groups;
    CGroupWalk* m_outer;
    bool m_cut = false;
};

// Writes the values of a group's members under the policy (borrowed, may be null: everything).
class CObjectsGroupContentSerializer final : public virtual Serialization::ISerialize
{
public:
    CObjectsGroupContentSerializer(const IConstObjectsGroup* group,
                                   const IDataModelPersistencyPolicy* policy);

    // ISerialize
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;

private:
    const IConstObjectsGroup* m_group;
    const IDataModelPersistencyPolicy* m_policy;
};

// Reads the values of a group's members back. Never fails: WasRead tells whether the stream
// called it at all, so that its user can reset an absent group with an empty stream.
class CObjectsGroupContentDeSerializer final : public virtual Serialization::IDeSerialize
{
public:
    CObjectsGroupContentDeSerializer(IObjectsGroup* group, const IDataModelPersistencyPolicy* policy);

    bool WasRead() const { return m_read; }

    // IDeSerialize
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    bool m_read = false;
    IObjectsGroup* m_group;
    const IDataModelPersistencyPolicy* m_policy;
};

} // namespace Orlo::DataModel
