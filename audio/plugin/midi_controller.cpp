/*
 * Keeps the settings that tie MIDI messages to parameters, saves and loads them, and converts
 * between a parameter's value and a 0 to 1 position through a setting's range and response curve.
 * Fields are separate relaxed atomics, so one field is read whole, but a reader on another thread
 * may meet a mix of old and new fields. Setters notify only when the stored value really changes,
 * while a load or a CopyFrom compares the whole setting and notifies at most once. The last
 * message received has its own object, and a proxy passes that object's events on from a timer.
 */
#include "audio/plugin/midi_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

#include "audio/plugin/deferred_events.h"
#include "datamodel/object_info.h"
#include "datamodel/position_mappers.h"

namespace Orlo::Audio::Plugin {

namespace {

// NaN is unequal to itself. Without the second half, a setting with a NaN end would differ from
// its own copy, and the range cache would be rebuilt on every call.
bool SameDouble(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

double Clamp01(double value)
{
    // The negated test also catches NaN, which fails every comparison, and turns it into 0.
    if (!(value > 0.0))
        return 0.0;
    return value < 1.0 ? value : 1.0;
}

// The ends of a setting's range on the mapper's position scale. low may lie above high: the range
// then runs backwards, and the converters below work with that.
struct CRangePositions
{
    double low;
    double high;
};

// A NaN end means the parameter's own end, so it becomes position 0 or 1 without asking the
// mapper. ParamValueToPosition calls this before its own mapper test, so a null mapper has to be
// handled here too.
CRangePositions GetRangePositions(const DataModel::Objects::IConstParamInfo& info,
                                  const IConstMIDICCSetting& setting)
{
    const DataModel::Objects::IParamPositionMapper* mapper = info.GetPositionMapper();
    const double min = setting.GetMin();
    const double max = setting.GetMax();
    return {std::isnan(min) || !mapper ? 0.0 : mapper->ValueToPosition(min),
            std::isnan(max) || !mapper ? 1.0 : mapper->ValueToPosition(max)};
}

constexpr int32_t kSettingVersion = 3;
// Indexed by curve code, and this text is what gets saved. Changing a spelling would make ReadCode
// miss it in existing data, which then loads as linear.
constexpr const char* kCurveNames[kResponseCurveCount] = {"Log3", "Log2",   "Log1", "Log0",   "Square Root",
                                                          "Log",  "Linear", "Exp",  "Square", "Exp0",
                                                          "Exp1", "Exp2",   "Exp3"};
// In code order and saved as text, like the curve names. The loops and lookups run up to
// kMIDISettingTypeCount, so the array must hold that many names.
constexpr const char* kTypeNames[] = {"CC", "NoteOnOff", "Note"};
constexpr const char* kTriggerTypeNames[] = {"CC", "NoteOn"};

// In the order of kCurveNames and symmetric around "Linear" at index 6;
// GetResponseCurveDisplayName needs that symmetry to mirror a curve for output.
constexpr const char* kCurveDisplayNames[kResponseCurveCount] = {
    "Fast 5", "Fast 4", "Fast 3", "Fast 2", "Fast 1", "Fast",  "Linear",
    "Slow",   "Slow 1", "Slow 2", "Slow 3", "Slow 4", "Slow 5"};

bool ValidChannel(int channel)
{
    return channel >= 0 && channel <= kMaxMIDIChannel;
}

bool ValidNumber(int number)
{
    return number >= 0 && number <= kMaxMIDIControllerNumber;
}

bool ValidCode(int code, int count)
{
    return code >= 0 && code < count;
}

// Reads an int into field only when valid accepts it; a value out of range keeps the old one
// (a later status byte or table index must never see it). True when the key was read.
template <class Check>
bool ReadChecked(Serialization::IReadDataStream& stream, const char* key, std::atomic<int>& field,
                 Check valid)
{
    int32_t value = field.load(std::memory_order_relaxed);
    if (!stream.ReadInt(key, &value))
        return false;
    if (valid(value))
        field.store(value, std::memory_order_relaxed);
    return true;
}

bool ReadBoolField(Serialization::IReadDataStream& stream, const char* key, std::atomic<bool>& field)
{
    bool value = field.load(std::memory_order_relaxed);
    if (!stream.ReadBool(key, &value))
        return false;
    field.store(value, std::memory_order_relaxed);
    return true;
}

// NaN stands for the parameter's own end and is kept; an infinite end is refused.
bool ReadEnd(Serialization::IReadDataStream& stream, const char* key, std::atomic<double>& field)
{
    double value = field.load(std::memory_order_relaxed);
    if (!stream.ReadDouble(key, &value))
        return false;
    if (!std::isinf(value))
        field.store(value, std::memory_order_relaxed);
    return true;
}

// The text must match a name exactly, case included. An unknown name keeps the old code and
// returns false, whereas ReadChecked reports a refused number as read.
bool ReadCode(Serialization::IReadDataStream& stream, const char* key, const char* const* names, int count,
              std::atomic<int>& field)
{
    char* text = nullptr;
    if (!stream.ReadString(key, &text))
        return false;
    // The string handed out is ours to free with delete[]; holding it here covers both returns
    // below. A null text skips the loop.
    const std::unique_ptr<char[]> owned(text);
    for (int i = 0; text && i < count; ++i) {
        if (std::strcmp(text, names[i]) == 0) {
            field.store(i, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

// Covers the eight fields that are saved. The default automation flag is left out, so a difference
// there alone raises no event.
bool SameSetting(const IConstMIDICCSetting& a, const IConstMIDICCSetting& b)
{
    return a.GetChannel() == b.GetChannel() && a.GetNumber() == b.GetNumber() &&
           a.IsMIDIEnabled() == b.IsMIDIEnabled() && a.IsAutomationEnabled() == b.IsAutomationEnabled() &&
           SameDouble(a.GetMin(), b.GetMin()) && SameDouble(a.GetMax(), b.GetMax()) &&
           a.GetCurve() == b.GetCurve() && a.GetType() == b.GetType();
}

} // namespace

const char* GetResponseCurveDisplayName(int curve, bool output)
{
    if (!ValidCode(curve, kResponseCurveCount))
        return nullptr;
    // For output the table is read from the other end: of the 13 names, code 0 is "Fast 5" for
    // input and 13 - 1 - 0 = 12, "Slow 5", for output. Code 6 is "Linear" both ways.
    return kCurveDisplayNames[output ? kResponseCurveCount - 1 - curve : curve];
}

CMIDICCSetting::CMIDICCSetting(const CMIDICCSetting& other)
    : m_defaultAutomationEnabled(other.m_defaultAutomationEnabled)
{
    CopyFrom(other);
}

CMIDICCSetting& CMIDICCSetting::operator=(const CMIDICCSetting& other)
{
    // The plain copy between containers: no event (CopyFrom is the notifying one).
    if (&other == this)
        return *this;
    // The default automation flag moves only here and in the copy constructor; CopyFrom leaves it
    // alone.
    m_defaultAutomationEnabled = other.m_defaultAutomationEnabled;
    m_midiEnabled.store(other.IsMIDIEnabled(), std::memory_order_relaxed);
    m_channel.store(other.GetChannel(), std::memory_order_relaxed);
    m_number.store(other.GetNumber(), std::memory_order_relaxed);
    m_automationEnabled.store(other.IsAutomationEnabled(), std::memory_order_relaxed);
    m_curve.store(other.GetCurve(), std::memory_order_relaxed);
    m_min.store(other.GetMin(), std::memory_order_relaxed);
    m_max.store(other.GetMax(), std::memory_order_relaxed);
    m_type.store(other.GetType(), std::memory_order_relaxed);
    return *this;
}

bool CMIDICCSetting::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // In the lines that follow, each write stands before "&& ok", so a failed key does not stop
    // the later ones from being written.
    bool ok = stream.WriteInt("channel", GetChannel());
    ok = stream.WriteInt("version", kSettingVersion) && ok;
    ok = stream.WriteInt("number", GetNumber()) && ok;
    ok = stream.WriteBool("midiEnabled", IsMIDIEnabled()) && ok;
    ok = stream.WriteBool("automationEnabled", IsAutomationEnabled()) && ok;
    // Read once into a local: the code that was checked is then the one used as index, even if
    // another thread stores a new curve in between.
    const int curve = GetCurve();
    if (ValidCode(curve, kResponseCurveCount))
        ok = stream.WriteString("curve", kCurveNames[curve]) && ok;
    else
        ok = false;
    ok = stream.WriteDouble("min", GetMin()) && ok;
    ok = stream.WriteDouble("max", GetMax()) && ok;
    const int type = GetType();
    if (ValidCode(type, kMIDISettingTypeCount))
        ok = stream.WriteString("type", kTypeNames[type]) && ok;
    else
        ok = false;
    return ok;
}

bool CMIDICCSetting::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    // Fields are stored one at a time below. Comparing with this copy at the end gives listeners a
    // single event, or none when the load changed nothing.
    const CMIDICCSetting before(*this);
    int32_t version = 0;
    bool ok = stream.ReadInt("version", &version);
    ok = ReadChecked(stream, "channel", m_channel, ValidChannel) && ok;
    ok = ReadChecked(stream, "number", m_number, ValidNumber) && ok;
    // Before version 3 one "enabled" key held the MIDI switch, and automation takes this setting's
    // default. An incremental stream uses the current keys whatever its version says. Version 2
    // thus reads "enabled" and "type"; version 1 reads "enabled" and keeps the type it had.
    if (version >= 3 || stream.IsIncremental()) {
        ok = ReadBoolField(stream, "midiEnabled", m_midiEnabled) && ok;
        ok = ReadBoolField(stream, "automationEnabled", m_automationEnabled) && ok;
    } else {
        ok = ReadBoolField(stream, "enabled", m_midiEnabled) && ok;
        m_automationEnabled.store(m_defaultAutomationEnabled, std::memory_order_relaxed);
    }
    // Reset first, so a stream with a missing or unknown curve name ends up linear. Channel,
    // number and the two ends keep their former values in that case.
    m_curve.store(kLinearResponseCurve, std::memory_order_relaxed);
    ok = ReadCode(stream, "curve", kCurveNames, kResponseCurveCount, m_curve) && ok;
    ok = ReadEnd(stream, "min", m_min) && ok;
    ok = ReadEnd(stream, "max", m_max) && ok;
    if (version >= 2 || stream.IsIncremental())
        ok = ReadCode(stream, "type", kTypeNames, kMIDISettingTypeCount, m_type) && ok;
    if (!SameSetting(before, *this))
        m_changed.Notify();
    // False means that at least one key failed; whatever was read stays stored and has already
    // been announced.
    return ok;
}

// For loading, the serializer keeps a pointer to the caller's vector, which must outlive it.
CMIDICCSettingsSerializer::CMIDICCSettingsSerializer(Containers::IVector<IMIDICCSetting>& settings,
                                                     const char* prefix)
    : m_constSettings(settings), m_settings(&settings), m_prefix(prefix)
{
}

CMIDICCSettingsSerializer::CMIDICCSettingsSerializer(const Containers::IVector<IMIDICCSetting>& settings,
                                                     const char* prefix)
    : m_constSettings(settings), m_prefix(prefix)
{
}

bool CMIDICCSettingsSerializer::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const int count = m_constSettings.GetCount();
    bool ok = stream.WriteInt(Serialization::MakeListCountName(m_prefix).GetString(), count);
    for (int i = 0; i < count; ++i) {
        const auto* setting = dynamic_cast<const Serialization::ISerialize*>(m_constSettings.GetAt(i));
        // An element that cannot be serialized makes the result false, but the others are still
        // written under their own index.
        ok = setting &&
             stream.WriteObject(Serialization::MakeListItemName(m_prefix, i).GetString(), *setting) && ok;
    }
    return ok;
}

bool CMIDICCSettingsSerializer::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    // A serializer made from a const vector can only save.
    if (!m_settings)
        return false;
    bool ok = true;
    // The vector's own size decides, and the stored count is not read: with four settings only
    // items 0 to 3 are asked for, however many the stream holds.
    for (int i = 0; i < m_settings->GetCount(); ++i) {
        auto* setting = dynamic_cast<Serialization::IDeSerialize*>(m_settings->GetAt(i));
        ok = setting &&
             stream.ReadObject(Serialization::MakeListItemName(m_prefix, i).GetString(), *setting) && ok;
    }
    // An incremental stream may leave items out, so a failed item does not count as an error
    // there.
    return ok || stream.IsIncremental();
}

// Raises no event, unlike the setters and the load. Assigning an object to itself merely stores
// the same values again.
CMIDIActionTriggerSetting& CMIDIActionTriggerSetting::operator=(const CMIDIActionTriggerSetting& other)
{
    m_type.store(other.GetType(), std::memory_order_relaxed);
    m_channel.store(other.GetChannel(), std::memory_order_relaxed);
    m_number.store(other.GetNumber(), std::memory_order_relaxed);
    m_midiEnabled.store(other.IsMIDIEnabled(), std::memory_order_relaxed);
    return *this;
}

bool CMIDIActionTriggerSetting::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("channel", GetChannel());
    ok = stream.WriteInt("number", GetNumber()) && ok;
    ok = stream.WriteBool("midiEnabled", IsMIDIEnabled()) && ok;
    const int type = GetType();
    if (ValidCode(type, kMIDITriggerTypeCount))
        ok = stream.WriteString("type", kTriggerTypeNames[type]) && ok;
    else
        ok = false;
    return ok;
}

bool CMIDIActionTriggerSetting::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const CMIDIActionTriggerSetting before(*this);
    bool ok = ReadChecked(stream, "channel", m_channel, ValidChannel);
    ok = ReadChecked(stream, "number", m_number, ValidNumber) && ok;
    ok = ReadBoolField(stream, "midiEnabled", m_midiEnabled) && ok;
    ok = ReadCode(stream, "type", kTriggerTypeNames, kMIDITriggerTypeCount, m_type) && ok;
    // One event for the whole load, and only when at least one of the four fields ended up
    // different.
    if (before.GetType() != GetType() || before.GetChannel() != GetChannel() ||
        before.GetNumber() != GetNumber() || before.IsMIDIEnabled() != IsMIDIEnabled())
        m_changed.Notify();
    return ok;
}

template <class T> void CMIDIActionTriggerSetting::Store(std::atomic<T>& field, T value)
{
    // The exchange stores and returns the old value in one step, so when two threads set the same
    // new value only one of them notifies.
    if (field.exchange(value, std::memory_order_relaxed) != value)
        m_changed.Notify();
}

void CMIDIActionTriggerSetting::SetMIDIEnabled(bool enabled)
{
    Store(m_midiEnabled, enabled);
}

void CMIDIActionTriggerSetting::SetChannel(int channel)
{
    // A value out of range is dropped silently: nothing is stored and no event is raised. The
    // other range-checked setters do the same.
    if (ValidChannel(channel))
        Store(m_channel, channel);
}

void CMIDIActionTriggerSetting::SetNumber(int number)
{
    if (ValidNumber(number))
        Store(m_number, number);
}

void CMIDIActionTriggerSetting::SetType(int type)
{
    if (ValidCode(type, kMIDITriggerTypeCount))
        Store(m_type, type);
}

template <class T> void CMIDICCSetting::Store(std::atomic<T>& field, T value)
{
    // The old value must be known before deciding, because a NaN must not be stored at all; hence
    // load, test and store instead of the trigger setting's exchange.
    const T old = field.load(std::memory_order_relaxed);
    if constexpr (std::is_floating_point_v<T>) {
        // A NaN changes nothing; from a stored NaN (the parameter's own end) any number sets.
        if (std::isnan(value) || (!std::isnan(old) && !(value < old) && !(value > old)))
            return;
    } else {
        if (old == value)
            return;
    }
    field.store(value, std::memory_order_relaxed);
    m_changed.Notify();
}

void CMIDICCSetting::SetMIDIEnabled(bool enabled)
{
    Store(m_midiEnabled, enabled);
}

void CMIDICCSetting::SetChannel(int channel)
{
    if (ValidChannel(channel))
        Store(m_channel, channel);
}

void CMIDICCSetting::SetNumber(int number)
{
    if (ValidNumber(number))
        Store(m_number, number);
}

void CMIDICCSetting::SetAutomationEnabled(bool enabled)
{
    Store(m_automationEnabled, enabled);
}

void CMIDICCSetting::SetCurve(int curve)
{
    if (ValidCode(curve, kResponseCurveCount))
        Store(m_curve, curve);
}

void CMIDICCSetting::SetMin(double value)
{
    // Refuses NaN as well as infinity, so once a number is set only a load or a copy can bring
    // back the parameter's own end. The value is not compared with the other end, since a reversed
    // range is allowed.
    if (std::isfinite(value))
        Store(m_min, value);
}

void CMIDICCSetting::SetMax(double value)
{
    if (std::isfinite(value))
        Store(m_max, value);
}

void CMIDICCSetting::SetType(int type)
{
    if (ValidCode(type, kMIDISettingTypeCount))
        Store(m_type, type);
}

void CMIDICCSetting::CopyFrom(const IConstMIDICCSetting& other)
{
    if (&other == this)
        return;
    // Must be worked out before the stores below, which make the two settings alike.
    const bool differs = !SameSetting(*this, other);
    // Another setting's values were checked when they were stored there; NaN ends copy too.
    m_midiEnabled.store(other.IsMIDIEnabled(), std::memory_order_relaxed);
    // other is known only through its interface, so codes and ends are tested again; a refused one
    // leaves this setting's own value.
    if (ValidChannel(other.GetChannel()))
        m_channel.store(other.GetChannel(), std::memory_order_relaxed);
    if (ValidNumber(other.GetNumber()))
        m_number.store(other.GetNumber(), std::memory_order_relaxed);
    m_automationEnabled.store(other.IsAutomationEnabled(), std::memory_order_relaxed);
    if (ValidCode(other.GetCurve(), kResponseCurveCount))
        m_curve.store(other.GetCurve(), std::memory_order_relaxed);
    if (!std::isinf(other.GetMin()))
        m_min.store(other.GetMin(), std::memory_order_relaxed);
    if (!std::isinf(other.GetMax()))
        m_max.store(other.GetMax(), std::memory_order_relaxed);
    if (ValidCode(other.GetType(), kMIDISettingTypeCount))
        m_type.store(other.GetType(), std::memory_order_relaxed);
    if (differs)
        m_changed.Notify();
}

void CMIDICCMessage::SetField(std::atomic<int>& field, int value)
{
    if (field.exchange(value, std::memory_order_relaxed) != value)
        m_changed.Notify();
    // Raised on every call, changed or not. Setting the three fields one by one therefore raises
    // it three times, where SetMessage raises it once.
    m_received.Notify();
}

void CMIDICCMessage::SetChannel(int channel)
{
    SetField(m_channel, channel);
}

void CMIDICCMessage::SetController(int controller)
{
    SetField(m_controller, controller);
}

void CMIDICCMessage::SetValue(int value)
{
    SetField(m_value, value);
}

void CMIDICCMessage::Set(const IConstMIDICCMessage& other, bool force)
{
    SetMessage({other.GetChannel(), other.GetController(), other.GetValue()}, force);
}

void CMIDICCMessage::SetMessage(const CMIDICCMessageRecord& record, bool force)
{
    // Each exchange stands before "|| changed", so all three fields are stored even when an
    // earlier one already differed.
    bool changed = m_channel.exchange(record.channel, std::memory_order_relaxed) != record.channel;
    changed =
        (m_controller.exchange(record.controller, std::memory_order_relaxed) != record.controller) || changed;
    changed = (m_value.exchange(record.value, std::memory_order_relaxed) != record.value) || changed;
    // From the audio thread's block, the listeners hear of it after the block.
    if (changed || force)
        NotifyAfterBlock(m_changed);
    // Goes out for repeats too: the same message sent again without force raises this event but
    // not the changed one.
    NotifyAfterBlock(m_received);
}

// The source and the timer provider are used again in the destructor, so both must outlive the
// proxy.
CConstMIDICCMessageTimerProxy::CConstMIDICCMessageTimerProxy(IConstMIDICCMessage* source,
                                                             System::ITimerProvider* timers)
    : m_source(source), m_timers(timers)
{
    m_source->GetReceivedEvent()->AddListener(&m_receivedListener);
    m_source->GetChangedEvent()->AddListener(&m_changedListener);
    m_timers->AddTimer(m_refreshTime, &m_tick);
}

CConstMIDICCMessageTimerProxy::~CConstMIDICCMessageTimerProxy()
{
    // The listeners and the tick are members, so they have to be unhooked before they are
    // destroyed.
    m_source->GetReceivedEvent()->Disconnect(&m_receivedListener);
    m_source->GetChangedEvent()->Disconnect(&m_changedListener);
    m_timers->RemoveTimer(&m_tick, false);
}

void CConstMIDICCMessageTimerProxy::OnTimer()
{
    // The flag is cleared before notifying, so one set again while the handlers run is kept for
    // the next tick. However often it was set between two ticks, one event results.
    if (m_receivedPending.exchange(false))
        m_receivedEvent.Notify();
    if (m_changedPending.exchange(false))
        m_changedEvent.Notify();
}

void CConstMIDICCMessageTimerProxy::SetRefreshTime(int ms)
{
    // The interval is given when a timer is added, so a new one means removing the tick and adding
    // it again. Pending flags are untouched and go out with the new timer.
    m_timers->RemoveTimer(&m_tick, false);
    m_timers->AddTimer(ms, &m_tick);
    m_refreshTime = ms;
}

CMIDIController::CMIDIController(int inputCount, int outputCount)
{
    // A negative count gives an empty vector.
    m_inputSettings.GetVector().SetSize(inputCount > 0 ? inputCount : 0, true);
    m_outputSettings.GetVector().SetSize(outputCount > 0 ? outputCount : 0, true);
}

void CMIDIController::CopySettings(const Containers::IVector<IMIDICCSetting>& from,
                                   Containers::IVector<IMIDICCSetting>& to)
{
    // Stops at the shorter vector: copying eight settings into four takes the first four, and
    // copying four into eight leaves the last four as they were. Each target that differs raises
    // its own event.
    const int count = from.GetCount() < to.GetCount() ? from.GetCount() : to.GetCount();
    for (int i = 0; i < count; ++i)
        to.GetAt(i)->CopyFrom(*from.GetAt(i));
}

// The inverse of ParamPositionToValue: the mapper gives the value's position, the setting's range
// is stretched to 0 to 1, and the backward shape undoes the curve. Without a mapper the result is
// 0.
double ParamValueToPosition(const DataModel::Objects::IConstParamInfo& info,
                            const IConstMIDICCSetting& setting, double value)
{
    const DataModel::Objects::IParamPositionMapper* mapper = info.GetPositionMapper();
    const CRangePositions range = GetRangePositions(info, setting);
    if (!mapper)
        return 0.0;
    // Ends that meet (or are not numbers) span nothing to divide by: the offset from the low end
    // stands as it is.
    double linear = mapper->ValueToPosition(value) - range.low;
    if (range.high < range.low || range.high > range.low)
        linear /= range.high - range.low;
    // With low 0.25 and high 0.75, a value at 0.5 gives 0.25 / 0.5 = 0.5, and one at 0.9 gives
    // 1.3, cut to 1. With the ends swapped, a value at 0.25 gives -0.5 / -0.5 = 1.
    linear = Clamp01(linear);
    DataModel::Objects::ShapeFunction forward = nullptr;
    DataModel::Objects::ShapeFunction backward = nullptr;
    DataModel::Objects::GetResponseCurveShapes(setting.GetCurve(), &forward, &backward);
    // No backward shape means a straight line. The second clamp keeps a shape's rounding from
    // leaving 0 to 1.
    return Clamp01(backward ? backward(linear) : linear);
}

namespace {

// Inline in both callers: the automation path runs it for every changed parameter of a block.
[[gnu::always_inline]] inline double PositionToValueIn(const DataModel::Objects::IParamPositionMapper* mapper,
                                                      DataModel::Objects::ShapeFunction forward, double min,
                                                      double max, const CRangePositions& range, double position)
{
    // Clamped before the shape, so it is only given 0 to 1, and after it, so the result cannot
    // step outside the setting's range.
    const double shaped = Clamp01(forward ? forward(Clamp01(position)) : Clamp01(position));
    // With low 0.25 and high 0.75, shaped 0.5 asks the mapper for 0.25 + 0.5 * 0.5 = 0.5. In a
    // reversed range the difference is negative and the position runs downwards.
    const double value = mapper->PositionToValue(range.low + shaped * (range.high - range.low));
    // At an end the value is that end itself, not the mapper's rounding of it on the way back
    // (1000 ms rather than 999.9999999999998).
    const double end = shaped <= 0.0 ? min : shaped >= 1.0 ? max : value;
    // The tolerance grows with the end: 1e-6 at 1000, and 1e-9 for ends up to 1. A NaN end fails
    // the comparison, so the mapper's value stands, as it does when the mapper comes back with
    // something clearly different from the end.
    return std::fabs(value - end) <= 1e-9 * std::max(1.0, std::fabs(end)) ? end : value;
}

DataModel::Objects::ShapeFunction ForwardShape(int curve)
{
    // Starts as null, which PositionToValueIn takes as a straight line.
    DataModel::Objects::ShapeFunction forward = nullptr;
    DataModel::Objects::GetResponseCurveShapes(curve, &forward, nullptr);
    return forward;
}

} // namespace

double ParamPositionToValue(const DataModel::Objects::IConstParamInfo& info,
                            const IConstMIDICCSetting& setting, double position)
{
    const DataModel::Objects::IParamPositionMapper* mapper = info.GetPositionMapper();
    if (!mapper)
        return info.GetDefault();
    // Maps both ends and looks up the curve on every call; the overload with a cache avoids that
    // for repeated conversions.
    return PositionToValueIn(mapper, ForwardShape(setting.GetCurve()), setting.GetMin(), setting.GetMax(),
                             GetRangePositions(info, setting), position);
}

// Gives the value the plain overload would, but keeps the mapped ends and the curve's shape from
// call to call. The cache is the caller's and is updated without a lock, so threads calling at the
// same time need one each.
double ParamPositionToValue(const DataModel::Objects::IConstParamInfo& info,
                            const IConstMIDICCSetting& setting, double position, CRangePositionsCache& cache)
{
    const DataModel::Objects::IParamPositionMapper* mapper = info.GetPositionMapper();
    if (!mapper)
        return info.GetDefault();
    const double min = setting.GetMin();
    const double max = setting.GetMax();
    // The mapper is part of the key, so a cache used with a parameter that has another mapper is
    // rebuilt. SameDouble lets NaN ends match themselves.
    if (!cache.valid || cache.mapper != mapper || !SameDouble(cache.min, min) ||
        !SameDouble(cache.max, max)) {
        const CRangePositions range = GetRangePositions(info, setting);
        cache.mapper = mapper;
        cache.min = min;
        cache.max = max;
        cache.low = range.low;
        cache.high = range.high;
        cache.valid = true;
    }
    const int curve = setting.GetCurve();
    // The curve has its own valid flag: a new curve leaves the mapped ends in place, and a new
    // range leaves the shape.
    if (!cache.curveValid || cache.curve != curve) {
        cache.curve = curve;
        cache.forward = ForwardShape(curve);
        cache.curveValid = true;
    }
    return PositionToValueIn(mapper, cache.forward, min, max, {cache.low, cache.high}, position);
}

} // namespace Orlo::Audio::Plugin
