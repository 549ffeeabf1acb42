/*
 * Implements the objects a host lends to plug-ins: typed attribute storage, messages, the
 * application context and a log of component handler calls. The attribute setters and getters
 * funnel into shared templates over one map of variants, so an id holds one value of one kind at a
 * time. The context creates messages and lists on request and forwards queries for offered
 * interfaces to the objects behind them. Handler calls meet in Record, which appends under a
 * mutex. Running out of memory while storing, creating or recording is answered as kOutOfMemory,
 * since these calls come from plug-in code.
 */
#include "formats/vst3/host_objects.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "formats/vst3/component_interfaces.h"
#include "formats/vst3/string128.h"
#include "formats/vst3/view_interfaces.h"

namespace Orlo::VST3 {

namespace {

// The stored value of id when it is of kind T; null otherwise. Nothing is copied.
template <class T> const T* FindValue(const auto& values, const char* id)
{
    // The map's std::less<> compares the C string directly with the keys, so a lookup builds no
    // std::string and allocates nothing.
    const auto found = id ? values.find(id) : values.end();
    return found != values.end() ? std::get_if<T>(&found->second) : nullptr;
}

// On kInvalidArgument or kResultFalse the caller's value is left untouched, so a default put there
// beforehand survives. Kinds are not converted: an id stored with setInt answers kResultFalse to
// getFloat.
template <class T> tresult GetValue(const auto& values, const char* id, T& value)
{
    if (!id)
        return kInvalidArgument;
    const T* found = FindValue<T>(values, id);
    if (!found)
        return kResultFalse;
    value = *found;
    return kResultOk;
}

// makeValue builds the stored value; memory running out is answered, not thrown into the plug-in.
tresult SetValue(auto& values, const char* id, auto makeValue)
{
    if (!id)
        return kInvalidArgument;
    try {
        // The key and the value are both built inside the try, so a failed copy of a long string
        // or binary is caught too. An existing id is overwritten even when its old value was of
        // another kind.
        values.insert_or_assign(id, makeValue());
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kResultOk;
}

} // namespace

tresult CAttributeList::setInt(AttrID id, int64 value)
{
    return SetValue(m_values, id, [value] { return value; });
}

tresult CAttributeList::getInt(AttrID id, int64& value)
{
    return GetValue(m_values, id, value);
}

tresult CAttributeList::setFloat(AttrID id, double value)
{
    return SetValue(m_values, id, [value] { return value; });
}

tresult CAttributeList::getFloat(AttrID id, double& value)
{
    return GetValue(m_values, id, value);
}

tresult CAttributeList::setString(AttrID id, const TChar* string)
{
    if (!string)
        return kInvalidArgument;
    return SetValue(m_values, id, [string] { return std::u16string(string); });
}

tresult CAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    if (!id)
        return kInvalidArgument;
    const std::u16string* text = FindValue<std::u16string>(m_values, id);
    if (!text)
        return kResultFalse;
    // Rounds down to whole characters, with one kept for the NUL. For "hello" and 8 bytes, units
    // is 4 and count is 3, so the caller gets "hel" and the NUL. With 1 byte units is 0, which is
    // refused because units - 1 would wrap around.
    const size_t units = sizeInBytes / sizeof(TChar);
    if (!string || units == 0)
        return kInvalidArgument;
    const size_t count = std::min(text->size(), units - 1);
    std::memcpy(string, text->data(), count * sizeof(TChar));
    string[count] = 0;
    return kResultOk;
}

tresult CAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    if (!data && sizeInBytes > 0)
        return kInvalidArgument;
    const char* bytes = static_cast<const char*>(data);
    // The lambda captures only the pointer and size, which is enough because SetValue runs it
    // before returning. Null data with size 0 stores an empty value, which getBinary later reports
    // as kResultOk with size 0.
    return SetValue(m_values, id, [=] { return std::vector<char>(bytes, bytes + sizeInBytes); });
}

tresult CAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    if (!id)
        return kInvalidArgument;
    const std::vector<char>* bytes = FindValue<std::vector<char>>(m_values, id);
    if (!bytes)
        return kResultFalse;
    // Map nodes do not move, so setting other ids leaves this pointer valid.
    data = bytes->data();
    sizeInBytes = static_cast<uint32>(bytes->size());
    return kResultOk;
}

CMessage::CMessage() : m_attributes(MakeObject<CAttributeList>()) {}

CHostApplication::CHostApplication(std::string name) : m_name(std::move(name)) {}

void CHostApplication::Offer(const Uid& iid, FUnknown* object)
{
    // Keeps a bare pointer and takes no reference. Offering the same iid twice does not replace
    // the first entry: QueryMore stops at the first match that is not null.
    m_offered.emplace_back(iid, object);
}

bool CHostApplication::QueryMore(const char8* iid, void** obj)
{
    // The offered object answers the query itself, so the caller's reference is counted on that
    // object and not on the host application.
    for (const auto& [offeredIid, object] : m_offered)
        if (object && offeredIid.Equals(iid))
            return object->queryInterface(iid, obj) == kResultOk;
    return false;
}

tresult CHostApplication::getName(String128 name)
{
    if (!name)
        return kInvalidArgument;
    CopyTitle(m_name.c_str(), name);
    return kResultOk;
}

tresult CHostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    // The query adds the caller's reference; the creation reference goes with the TPtr.
    try {
        // Both ids are checked, so asking for the IMessage class through the IAttributeList iid
        // passes neither test and ends at kNoInterface.
        if (IMessage::iid.Equals(cid) && IMessage::iid.Equals(iid))
            return MakeObject<CMessage>()->queryInterface(iid, obj);
        if (IAttributeList::iid.Equals(cid) && IAttributeList::iid.Equals(iid))
            return MakeObject<CAttributeList>()->queryInterface(iid, obj);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kNoInterface;
}

tresult CHostApplication::isPlugInterfaceSupported(const TUID iid)
{
    // Interfaces the host implements itself, such as IMessage, are not listed, so asking about
    // them gives kResultFalse.
    static constexpr const Uid* kSupported[] = {
        &IComponent::iid,      &IAudioProcessor::iid, &IEditController::iid,
        &IConnectionPoint::iid, &IMidiMapping::iid,    &IUnitInfo::iid,
        &IProcessContextRequirements::iid, &IPlugView::iid,
    };
    for (const Uid* supported : kSupported)
        if (supported->Equals(iid))
            return kResultTrue;
    return kResultFalse;
}

std::vector<CRecordingComponentHandler::Call> CRecordingComponentHandler::GetCalls() const
{
    // The copy is made under the lock, so the caller can walk it while plug-in threads go on
    // recording.
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

void CRecordingComponentHandler::Clear()
{
    const std::lock_guard lock(m_mutex);
    m_calls.clear();
}

tresult CRecordingComponentHandler::Record(CallKind kind, ParamID id, ParamValue value, int32 flags)
{
    // The order of m_calls is the order in which callers got the lock, so the begin, perform and
    // end of an edit made on one thread stay in sequence. A failed push_back leaves the earlier
    // entries as they were.
    const std::lock_guard lock(m_mutex);
    try {
        m_calls.push_back({kind, id, value, flags, std::this_thread::get_id()});
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult CRecordingComponentHandler::beginEdit(ParamID id)
{
    return Record(CallKind::BeginEdit, id, 0.0, 0);
}

tresult CRecordingComponentHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    return Record(CallKind::PerformEdit, id, valueNormalized, 0);
}

tresult CRecordingComponentHandler::endEdit(ParamID id)
{
    return Record(CallKind::EndEdit, id, 0.0, 0);
}

tresult CRecordingComponentHandler::restartComponent(int32 flags)
{
    return Record(CallKind::RestartComponent, 0, 0.0, flags);
}

tresult CRecordingComponentHandler::setDirty(TBool state)
{
    // The state travels in the flags field: setDirty(1) is recorded with flags 1.
    return Record(CallKind::SetDirty, 0, 0.0, state);
}

tresult CRecordingComponentHandler::requestOpenEditor(FIDString /*name*/)
{
    // Only the fact of the request is recorded; the name is dropped.
    return Record(CallKind::RequestOpenEditor, 0, 0.0, 0);
}

tresult CRecordingComponentHandler::startGroupEdit()
{
    return Record(CallKind::StartGroupEdit, 0, 0.0, 0);
}

tresult CRecordingComponentHandler::finishGroupEdit()
{
    return Record(CallKind::FinishGroupEdit, 0, 0.0, 0);
}

} // namespace Orlo::VST3
