/*
 * Keeps a set of borrowed model objects and turns their separate events into one value-changed
 * event and one begin/end capture pair for the whole set. Changes of membership arrive through the
 * dictionary's own added and removed events, which connect or disconnect the member listeners and
 * keep the counts per source. Capture travels both ways: gestures called on the group go out to
 * the members, and the group's captured state comes back only from what the members report. The
 * content serializers at the end write and read the members' values, bounded by a depth counter
 * and an optional walk, both kept per thread.
 */
#include "datamodel/object_groups.h"

#include <memory>
#include <unordered_set>

#include "core/dynamic_object.h"
#include "core/work_clock.h"
#include "datamodel/object_metadata.h"

namespace Orlo::DataModel {

namespace {

// Groups may hold groups. The content of a group that ends up inside itself (a skin may name
// groups in a cycle) is cut at this depth rather than written or read until the stack runs out.
constexpr int kMaxContentDepth = 32;
// Shared by writing and reading on this thread, so a load nested inside a save counts towards the
// same limit.
thread_local int t_contentDepth = 0;

class CContentDepth
{
public:
    CContentDepth() { ++t_contentDepth; }
    CContentDepth(const CContentDepth&) = delete;
    CContentDepth& operator=(const CContentDepth&) = delete;
    ~CContentDepth() { --t_contentDepth; }

    // The guard has already counted itself, so 32 nested levels pass and the 33rd is refused.
    bool IsTooDeep() const { return t_contentDepth > kMaxContentDepth; }
};

} // namespace

CObjectsGroup::CObjectsGroup()
    : m_members("objects group"),
      m_entryAddedListener(this, &CObjectsGroup::OnEntryAdded),
      m_entryRemovedListener(this, &CObjectsGroup::OnEntryRemoved),
      m_memberValueListener(this, &CObjectsGroup::OnMemberValueChanged),
      m_memberBeginCaptureListener(this, &CObjectsGroup::OnMemberBeginCapture),
      m_memberEndCaptureListener(this, &CObjectsGroup::OnMemberEndCapture)
{
    // Both Add and the dictionary handed out by GetObjects change m_members, so listening to it
    // here covers members that join or leave by either way.
    m_members.GetObjectAddedEvent()->AddListener(&m_entryAddedListener);
    m_members.GetObjectRemovedEvent()->AddListener(&m_entryRemovedListener);
}

CObjectsGroup::~CObjectsGroup()
{
    // Must come before the two disconnects: OnEntryRemoved has to run for the members, or their
    // events would keep pointing at listeners of a destroyed group.
    m_members.Clear();
    m_members.GetObjectAddedEvent()->Disconnect(&m_entryAddedListener);
    m_members.GetObjectRemovedEvent()->Disconnect(&m_entryRemovedListener);
}

void CObjectsGroup::Disconnect()
{
    // The dictionary's listeners stay connected, so the group can be filled again afterwards.
    m_members.Clear();
}

Core::IEventProvider* CObjectsGroup::GetValueChangedEvent()
{
    return &m_valueChangedEvent;
}

Core::IEventProvider* CObjectsGroup::GetBeginCaptureEvent()
{
    return &m_beginCaptureEvent;
}

Core::IEventProvider* CObjectsGroup::GetEndCaptureEvent()
{
    return &m_endCaptureEvent;
}

bool CObjectsGroup::IsCaptured() const
{
    return m_capturedCount > 0;
}

void CObjectsGroup::BeginCapture()
{
    // Leaves m_capturedCount alone. The group counts as captured only once a member's begin event
    // comes back, so an empty group stays uncaptured.
    ForwardCapture(true);
}

void CObjectsGroup::EndCapture()
{
    ForwardCapture(false);
}

const IConstObjectInfo& CObjectsGroup::GetInfo() const
{
    return m_info;
}

const Runtime::IConstDynamicObjectsDictionary& CObjectsGroup::GetObjects() const
{
    return m_members;
}

bool CObjectsGroup::Add(const char* id, Runtime::IDynamicObject* object)
{
    return m_members.Add(id, object, 0);
}

void CObjectsGroup::Remove(const char* id)
{
    m_members.Remove(id);
}

Runtime::IDynamicObjectsDictionary& CObjectsGroup::GetObjects()
{
    return m_members;
}

void CObjectsGroup::OnEntryAdded(Entry& entry)
{
    if (!entry.object)
        return;
    // A member held under two names is listened to once: groups that hold a group twice would
    // otherwise hear each change twice at every level.
    if (auto* values = Runtime::GetInterface<Core::IValueChangedEventProvider>(*entry.object)) {
        Core::IEventProvider* event = values->GetValueChangedEvent();
        // A new key starts at 0. An object added as "a" and "b" takes the count from 0 to 1 and
        // connects, then from 1 to 2 without connecting again.
        if (event && m_valueSources[event]++ == 0)
            event->Connect(&m_memberValueListener);
    }
    auto* capture = Runtime::GetInterface<Core::IConstCapture>(*entry.object);
    if (!capture || m_captureSources[capture]++ > 0)
        return;
    capture->GetBeginCaptureEvent()->Connect(&m_memberBeginCaptureListener);
    capture->GetEndCaptureEvent()->Connect(&m_memberEndCaptureListener);
    // This member's begin event fired before the group was listening, so it is counted by hand.
    if (capture->IsCaptured())
        OnMemberBeginCapture();
}

void CObjectsGroup::OnEntryRemoved(Entry& entry)
{
    if (!entry.object)
        return;
    // Drops one entry's hold on a source and returns true only when that was the last one. With
    // two entries the first removal gives 2 to 1 and false, the second 1 to 0, erased and true.
    const auto release = [](auto& sources, auto* source) {
        const auto found = sources.find(source);
        if (found == sources.end() || --found->second > 0)
            return false;
        sources.erase(found);
        return true;
    };
    // The object is asked for its interfaces again here, so it must still be alive when its entry
    // is removed.
    if (auto* values = Runtime::GetInterface<Core::IValueChangedEventProvider>(*entry.object)) {
        Core::IEventProvider* event = values->GetValueChangedEvent();
        if (event && release(m_valueSources, event))
            event->Disconnect(&m_memberValueListener);
    }
    auto* capture = Runtime::GetInterface<Core::IConstCapture>(*entry.object);
    if (!capture || !release(m_captureSources, capture))
        return;
    capture->GetBeginCaptureEvent()->Disconnect(&m_memberBeginCaptureListener);
    capture->GetEndCaptureEvent()->Disconnect(&m_memberEndCaptureListener);
    // Its end event can no longer be heard after the disconnect, so a member that leaves while
    // captured is counted down by hand; otherwise the group would stay captured for good.
    if (capture->IsCaptured())
        OnMemberEndCapture();
}

void CObjectsGroup::OnMemberValueChanged()
{
    m_valueChangedEvent.Notify();
}

void CObjectsGroup::OnMemberBeginCapture()
{
    // Counted before notifying, so listeners already see IsCaptured as true. Two overlapping
    // gestures run the count 1, 2, 1, 0: the begin event fires at the first 1 and the end event at
    // 0.
    if (++m_capturedCount == 1)
        Core::NotifyWhole(m_beginCaptureEvent);
}

void CObjectsGroup::OnMemberEndCapture()
{
    // An end without a begin the group saw (a member that reports gestures oddly) must not
    // drive the count below zero and swallow a later begin.
    if (m_capturedCount == 0)
        return;
    if (--m_capturedCount == 0)
        Core::NotifyWhole(m_endCaptureEvent);
}

// Works on a snapshot of the ids, so a member added by a listener during the walk is not told of
// this gesture.
void CObjectsGroup::ForwardCapture(bool begin)
{
    // The same gesture reaching the group again while it walks is already on its way.
    bool& forwarding = begin ? m_forwardingBegin : m_forwardingEnd;
    // Begin and end have separate flags, so a listener that ends the capture while the begin is
    // still going round is not ignored.
    if (forwarding)
        return;
    forwarding = true;
    // Clears the flag on every way out, an exception included; a flag left set would block all
    // later gestures of that kind.
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{forwarding};

    // Each member looked up again by id: the group's listeners run inside every member's
    // gesture and may change the membership. A member held twice hears the gesture once.
    std::unordered_set<Core::ICapture*> told;
    for (const std::string& id : GetObjectIds(m_members)) {
        Runtime::WithTypedObject<Core::ICapture>(m_members, id.c_str(), nullptr, nullptr,
                                                 [&](Core::ICapture& capture) {
                                                     if (!told.insert(&capture).second)
                                                         return;
                                                     if (begin)
                                                         capture.BeginCapture();
                                                     else
                                                         capture.EndCapture();
                                                 });
    }
}

std::vector<std::string> GetObjectIds(const Runtime::IConstDynamicObjectsDictionary& objects)
{
    std::vector<std::string> ids;
    // The iterator belongs to the caller and is deleted here. The ids are copied into strings, so
    // they outlast the entries they came from.
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(objects.CreateNamesIterator());
    if (!names)
        return ids;
    for (names->First(); !names->IsDone(); names->Next()) {
        if (const char* id = names->GetValue())
            ids.emplace_back(id);
    }
    return ids;
}

CObjectsGroupContentSerializer::CObjectsGroupContentSerializer(const IConstObjectsGroup* group,
                                                               const IDataModelPersistencyPolicy* policy)
    : m_group(group), m_policy(policy)
{
}

// False means that content is missing: no group, too deep, or a walk that was cut.
bool CObjectsGroupContentSerializer::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const CContentDepth depth;
    if (!m_group || depth.IsTooDeep())
        return false;
    // Enter refuses for two reasons. A group already walked counts as success with nothing
    // written, while a cut walk is reported as failure.
    if (CGroupWalk* walk = CGroupWalk::Current(); walk && !walk->Enter(m_group))
        return !walk->IsCut();
    return SerializeObjects(stream, m_group->GetObjects(), m_policy);
}

CObjectsGroupContentDeSerializer::CObjectsGroupContentDeSerializer(IObjectsGroup* group,
                                                                   const IDataModelPersistencyPolicy* policy)
    : m_group(group), m_policy(policy)
{
}

bool CObjectsGroupContentDeSerializer::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    // Set ahead of every check, so WasRead is true even when the group is null, too deep or
    // skipped by the walk.
    m_read = true;
    const CContentDepth depth;
    // A null group is kept away from Enter, so that it neither uses up a step of the clock nor
    // lands in the set.
    if (CGroupWalk* walk = CGroupWalk::Current(); walk && m_group && !walk->Enter(m_group))
        return true;
    if (m_group && !depth.IsTooDeep())
        DeSerializeObjects(stream, m_group->GetObjects(), m_policy);
    return true;
}

namespace {
thread_local CGroupWalk* t_groupWalk = nullptr;
} // namespace

// Remembers the walk that was current, which forms a chain through the nested walks.
CGroupWalk::CGroupWalk() : m_outer(t_groupWalk)
{
    t_groupWalk = this;
}

CGroupWalk::~CGroupWalk()
{
    // Correct only if walks end in the reverse order of their start and on the same thread, as
    // local variables do.
    t_groupWalk = m_outer;
}

CGroupWalk* CGroupWalk::Current()
{
    return t_groupWalk;
}

// The pointer serves as an identity only and is never followed.
bool CGroupWalk::Enter(const void* group)
{
    if (m_cut)
        return false;
    // Asked before the lookup, so meeting a known group again also costs a step. Once cut, the
    // walk stays cut and the clock is not asked again.
    if (!Core::WorkCheck("a script's walk of groups")) {
        m_cut = true;
        return false;
    }
    return m_groups.insert(group).second;
}

} // namespace Orlo::DataModel
