#pragma once

#include <atomic>
#include <limits>
#include <utility>

#include "core/collections.h"
#include "core/data_stream.h"
#include "core/event_provider.h"
#include "core/thread_invoker.h"

namespace Orlo::DataModel::Objects {
class IConstParamInfo;
} // namespace Orlo::DataModel::Objects

namespace Orlo::Audio::Plugin {

// Types of a parameter's MIDI mapping ("CC", "NoteOnOff", "Note"); only control changes move
// parameters. Triggers know "CC" and "NoteOn".
constexpr int kMIDISettingTypeCC = 0;
constexpr int kMIDISettingTypeCount = 3;
constexpr int kMIDITriggerTypeCount = 2;
// Channels: 0 any channel (inputs; an output sends 0 on channel 1), 1 to 16.
constexpr int kMaxMIDIChannel = 16;
constexpr int kMaxMIDIControllerNumber = 127;
// Response curve kinds have 13 stored names, "Log3" (0) to "Exp3" (12); 6 is "Linear".
constexpr int kResponseCurveCount = 13;
constexpr int kLinearResponseCurve = 6;

// The name a list shows for a response curve code: "Fast 5" (0) to "Slow 5" (12) for inputs.
// Outputs apply the curve's inverse, so their lists read the other way round ("Slow 5" for 0);
// null for a code out of range.
const char* GetResponseCurveDisplayName(int curve, bool output);

// The MIDI and automation mapping of one parameter. Written on the main thread (settings,
// state), read by the MIDI handlers on the audio thread without a lock: relaxed atomic fields.
class IConstMIDICCSetting
{
public:
    virtual bool IsMIDIEnabled() const = 0;
    // 0 any channel, 1 to 16.
    virtual int GetChannel() const = 0;
    virtual int GetNumber() const = 0;
    virtual bool IsAutomationEnabled() const = 0;
    // Response curve kind (datamodel's response curves; 6 is linear).
    virtual int GetCurve() const = 0;
    // Ends of the mapped range in parameter units; a NaN read from a record stands for the
    // parameter's own end.
    virtual double GetMin() const = 0;
    virtual double GetMax() const = 0;
    virtual int GetType() const = 0;
    virtual Core::IEventProvider* GetChangedEvent() = 0;
    virtual ~IConstMIDICCSetting() = default;
};

class IMIDICCSetting : public virtual IConstMIDICCSetting
{
public:
    // Each setter notifies only when the value changes. A channel outside 0 to 16, a number
    // outside 0 to 127, a curve or type without a name and a minimum or maximum that is not a
    // finite number change nothing.
    virtual void SetMIDIEnabled(bool enabled) = 0;
    virtual void SetChannel(int channel) = 0;
    virtual void SetNumber(int number) = 0;
    virtual void SetAutomationEnabled(bool enabled) = 0;
    virtual void SetCurve(int curve) = 0;
    virtual void SetMin(double value) = 0;
    virtual void SetMax(double value) = 0;
    virtual void SetType(int type) = 0;
    // Every field of other; one notification when any differs.
    virtual void CopyFrom(const IConstMIDICCSetting& other) = 0;
};

// Saved as "channel", "version" 3, "number", "midiEnabled", "automationEnabled", "curve" (by
// name), "min", "max", "type" (by name); versions 0 to 2 are read too.
class CMIDICCSetting : public virtual IMIDICCSetting, public virtual Serialization::ISerializable
{
public:
    CMIDICCSetting() = default;
    CMIDICCSetting(const CMIDICCSetting& other);
    // Copies all nine values; fires no event (CopyFrom notifies).
    CMIDICCSetting& operator=(const CMIDICCSetting& other);

    // IConstMIDICCSetting
    bool IsMIDIEnabled() const override { return m_midiEnabled.load(std::memory_order_relaxed); }
    int GetChannel() const override { return m_channel.load(std::memory_order_relaxed); }
    int GetNumber() const override { return m_number.load(std::memory_order_relaxed); }
    bool IsAutomationEnabled() const override { return m_automationEnabled.load(std::memory_order_relaxed); }
    int GetCurve() const override { return m_curve.load(std::memory_order_relaxed); }
    double GetMin() const override { return m_min.load(std::memory_order_relaxed); }
    double GetMax() const override { return m_max.load(std::memory_order_relaxed); }
    int GetType() const override { return m_type.load(std::memory_order_relaxed); }
    Core::IEventProvider* GetChangedEvent() override { return &m_changed; }

    // IMIDICCSetting
    void SetMIDIEnabled(bool enabled) override;
    void SetChannel(int channel) override;
    void SetNumber(int number) override;
    void SetAutomationEnabled(bool enabled) override;
    void SetCurve(int curve) override;
    void SetMin(double value) override;
    void SetMax(double value) override;
    void SetType(int type) override;
    void CopyFrom(const IConstMIDICCSetting& other) override;

    // ISerializable. Reading stores every value it finds and notifies once when any changed;
    // a value out of range (channel, number, an infinite end) keeps the old one. A stored NaN
    // end is the parameter's own end and is kept.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

protected:
    // What a record older than version 3 gives automation.
    bool m_defaultAutomationEnabled = false;
    std::atomic<bool> m_midiEnabled{false};
    std::atomic<int> m_channel{0};
    std::atomic<int> m_number{0};
    std::atomic<bool> m_automationEnabled{false};
    std::atomic<int> m_curve{kLinearResponseCurve};
    // 0 and 0 until the container sets the parameter's range.
    std::atomic<double> m_min{0.0};
    std::atomic<double> m_max{0.0};
    std::atomic<int> m_type{kMIDISettingTypeCC};
    System::CMTEventProvider m_changed;

private:
    template <class T> void Store(std::atomic<T>& field, T value);
};

// The setting of an input parameter: automation on, MIDI off.
class CInputMIDICCSetting final : public CMIDICCSetting
{
public:
    CInputMIDICCSetting()
    {
        m_defaultAutomationEnabled = true;
        m_automationEnabled.store(true, std::memory_order_relaxed);
    }
};

// A MIDI message that runs an action (next or previous preset or bank). Setters compare first
// and notify only a real change; out-of-range values change nothing.
class IMIDIActionTriggerSetting
{
public:
    virtual bool IsMIDIEnabled() const = 0;
    virtual void SetMIDIEnabled(bool enabled) = 0;
    virtual int GetChannel() const = 0;
    virtual void SetChannel(int channel) = 0;
    virtual int GetNumber() const = 0;
    virtual void SetNumber(int number) = 0;
    virtual int GetType() const = 0;
    virtual void SetType(int type) = 0;
    // Notified after any change, on the changing thread.
    virtual Core::IEventProvider* GetChangedEvent() = 0;
    virtual ~IMIDIActionTriggerSetting() = default;
};

// Saved as "channel", "number", "midiEnabled", "type" ("CC" or "NoteOn"). Fields are relaxed
// atomics: the audio thread matches incoming messages against them.
class CMIDIActionTriggerSetting final : public virtual IMIDIActionTriggerSetting,
                                        public virtual Serialization::ISerializable
{
public:
    CMIDIActionTriggerSetting() = default;
    CMIDIActionTriggerSetting(const CMIDIActionTriggerSetting& other) { *this = other; }
    // Copies the four values; fires no event.
    CMIDIActionTriggerSetting& operator=(const CMIDIActionTriggerSetting& other);

    // ISerializable. Reading notifies once when any value changed.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    bool IsMIDIEnabled() const override { return m_midiEnabled.load(std::memory_order_relaxed); }
    void SetMIDIEnabled(bool enabled) override;
    int GetChannel() const override { return m_channel.load(std::memory_order_relaxed); }
    void SetChannel(int channel) override;
    int GetNumber() const override { return m_number.load(std::memory_order_relaxed); }
    void SetNumber(int number) override;
    int GetType() const override { return m_type.load(std::memory_order_relaxed); }
    void SetType(int type) override;
    Core::IEventProvider* GetChangedEvent() override { return &m_changed; }

private:
    template <class T> void Store(std::atomic<T>& field, T value);

    std::atomic<int> m_type{kMIDISettingTypeCC};
    std::atomic<int> m_channel{0};
    std::atomic<int> m_number{0};
    std::atomic<bool> m_midiEnabled{false};
    System::CMTEventProvider m_changed;
};

// The last control change received; skins and MIDI learn watch it.
class IConstMIDICCMessage
{
public:
    virtual int GetChannel() const = 0;
    virtual int GetController() const = 0;
    virtual int GetValue() const = 0;
    // Fires when a field changes.
    virtual Core::IEventProvider* GetChangedEvent() = 0;
    // Fires on every set, changed or not.
    virtual Core::IEventProvider* GetReceivedEvent() = 0;
    virtual ~IConstMIDICCMessage() = default;
};

class IMIDICCMessage : public virtual IConstMIDICCMessage
{
public:
    virtual void SetChannel(int channel) = 0;
    virtual void SetController(int controller) = 0;
    virtual void SetValue(int value) = 0;
    virtual void Set(const IConstMIDICCMessage& other, bool force) = 0;
};

struct CMIDICCMessageRecord
{
    int channel = 0;
    int controller = 0;
    int value = 0;
};

// Fields are atomic: the audio thread writes them, skins read them from their own thread.
class CMIDICCMessage final : public virtual IMIDICCMessage
{
public:
    // IConstMIDICCMessage
    int GetChannel() const override { return m_channel.load(std::memory_order_relaxed); }
    int GetController() const override { return m_controller.load(std::memory_order_relaxed); }
    int GetValue() const override { return m_value.load(std::memory_order_relaxed); }
    Core::IEventProvider* GetChangedEvent() override { return &m_changed; }
    Core::IEventProvider* GetReceivedEvent() override { return &m_received; }

    // IMIDICCMessage
    void SetChannel(int channel) override;
    void SetController(int controller) override;
    void SetValue(int value) override;
    void Set(const IConstMIDICCMessage& other, bool force) override;

    void SetMessage(const CMIDICCMessageRecord& record, bool force);

private:
    void SetField(std::atomic<int>& field, int value);

    std::atomic<int> m_channel{0};
    std::atomic<int> m_controller{0};
    std::atomic<int> m_value{0};
    System::CMTEventProvider m_changed;
    System::CMTEventProvider m_received;
};

// The last control change seen from the timer provider's thread: the source's two events only
// set flags (on whatever thread the source is set, the audio thread for the instance's last
// message); each tick relays at most one received and then one changed notification. The
// getters read the source directly. Source and provider are borrowed and must outlive the
// proxy.
class CConstMIDICCMessageTimerProxy final : public virtual IConstMIDICCMessage,
                                            public virtual Core::IRefreshTime
{
public:
    static constexpr int kDefaultRefreshTime = 50;

    CConstMIDICCMessageTimerProxy(IConstMIDICCMessage* source, System::ITimerProvider* timers);
    CConstMIDICCMessageTimerProxy(const CConstMIDICCMessageTimerProxy&) = delete;
    CConstMIDICCMessageTimerProxy& operator=(const CConstMIDICCMessageTimerProxy&) = delete;
    ~CConstMIDICCMessageTimerProxy() override;

    // The tick.
    void OnTimer();

    // IConstMIDICCMessage
    int GetChannel() const override { return m_source->GetChannel(); }
    int GetController() const override { return m_source->GetController(); }
    int GetValue() const override { return m_source->GetValue(); }
    Core::IEventProvider* GetChangedEvent() override { return &m_changedEvent; }
    Core::IEventProvider* GetReceivedEvent() override { return &m_receivedEvent; }

    // IRefreshTime: re-registers the tick even for the same period.
    void SetRefreshTime(int ms) override;
    int GetRefreshTime() override { return m_refreshTime; }

private:
    void OnSourceReceived() { m_receivedPending.store(true); }
    void OnSourceChanged() { m_changedPending.store(true); }

    Core::CEventProvider m_changedEvent;
    Core::CEventProvider m_receivedEvent;
    // Set by the source's thread, taken by the timer's.
    std::atomic<bool> m_receivedPending{false};
    std::atomic<bool> m_changedPending{false};
    IConstMIDICCMessage* m_source;
    System::ITimerProvider* m_timers;
    Core::TCommand<CConstMIDICCMessageTimerProxy> m_receivedListener{
        this, &CConstMIDICCMessageTimerProxy::OnSourceReceived};
    Core::TCommand<CConstMIDICCMessageTimerProxy> m_changedListener{
        this, &CConstMIDICCMessageTimerProxy::OnSourceChanged};
    Core::TCommand<CConstMIDICCMessageTimerProxy> m_tick{this, &CConstMIDICCMessageTimerProxy::OnTimer};
    int m_refreshTime = kDefaultRefreshTime;
};

using CInputMIDICCSettings = CoreUtilities::TDynamicCollection<CInputMIDICCSetting, IMIDICCSetting>;
using CMIDICCSettings = CoreUtilities::TDynamicCollection<CMIDICCSetting, IMIDICCSetting>;

// The MIDI mappings of one instance: one setting per input parameter (index 0 Bypass) and per
// output parameter, four preset and bank triggers, the MIDI output switches and the last
// control change. Data only; it holds no lock (see the settings).
class IMIDIController
{
public:
    virtual bool IsMidiOutForInputParamsEnabled() const = 0;
    virtual void SetMidiOutForInputParamsEnabled(bool enabled) = 0;
    virtual bool IsMidiOutForProgramChangeEnabled() const = 0;
    virtual void SetMidiOutForProgramChangeEnabled(bool enabled) = 0;
    virtual bool IsMidiOutForBankSelectEnabled() const = 0;
    virtual void SetMidiOutForBankSelectEnabled(bool enabled) = 0;
    virtual const Containers::IVector<IMIDICCSetting>& GetInputSettings() const = 0;
    virtual Containers::IVector<IMIDICCSetting>& GetInputSettings() = 0;
    virtual const Containers::IVector<IMIDICCSetting>& GetOutputSettings() const = 0;
    virtual Containers::IVector<IMIDICCSetting>& GetOutputSettings() = 0;
    virtual IMIDIActionTriggerSetting& GetNextPresetTrigger() = 0;
    virtual IMIDIActionTriggerSetting& GetPreviousPresetTrigger() = 0;
    virtual IMIDIActionTriggerSetting& GetNextBankTrigger() = 0;
    virtual IMIDIActionTriggerSetting& GetPreviousBankTrigger() = 0;
    virtual IConstMIDICCMessage& GetLastMessage() = 0;
    virtual ~IMIDIController() = default;
};

class CMIDIController : public virtual IMIDIController
{
public:
    CMIDIController(int inputCount, int outputCount);
    CMIDIController(const CMIDIController&) = delete;
    CMIDIController& operator=(const CMIDIController&) = delete;

    virtual Core::IEventProvider* GetChangedEvent() { return &m_changed; }
    CMIDICCMessage& GetEditableLastMessage() { return m_lastMessage; }
    // The four triggers in the state's order: next preset, previous preset, next bank, previous
    // bank.
    static constexpr int kTriggerCount = 4;
    const CMIDIActionTriggerSetting& GetTriggerSetting(int index) const
    {
        const CMIDIActionTriggerSetting* triggers[kTriggerCount] = {&m_nextPreset, &m_previousPreset,
                                                                    &m_nextBank, &m_previousBank};
        return *triggers[index];
    }
    CMIDIActionTriggerSetting& GetTriggerSetting(int index)
    {
        return const_cast<CMIDIActionTriggerSetting&>(std::as_const(*this).GetTriggerSetting(index));
    }
    // Copies every setting of settings that exists on both sides.
    static void CopySettings(const Containers::IVector<IMIDICCSetting>& from,
                             Containers::IVector<IMIDICCSetting>& to);

    // IMIDIController
    bool IsMidiOutForInputParamsEnabled() const override { return m_midiOutForInputParams.load(); }
    void SetMidiOutForInputParamsEnabled(bool enabled) override { m_midiOutForInputParams.store(enabled); }
    bool IsMidiOutForProgramChangeEnabled() const override { return m_midiOutForProgramChange.load(); }
    void SetMidiOutForProgramChangeEnabled(bool enabled) override
    {
        m_midiOutForProgramChange.store(enabled);
    }
    bool IsMidiOutForBankSelectEnabled() const override { return m_midiOutForBankSelect.load(); }
    void SetMidiOutForBankSelectEnabled(bool enabled) override { m_midiOutForBankSelect.store(enabled); }
    const Containers::IVector<IMIDICCSetting>& GetInputSettings() const override { return m_inputSettings; }
    Containers::IVector<IMIDICCSetting>& GetInputSettings() override { return m_inputSettings; }
    const Containers::IVector<IMIDICCSetting>& GetOutputSettings() const override { return m_outputSettings; }
    Containers::IVector<IMIDICCSetting>& GetOutputSettings() override { return m_outputSettings; }
    IMIDIActionTriggerSetting& GetNextPresetTrigger() override { return m_nextPreset; }
    IMIDIActionTriggerSetting& GetPreviousPresetTrigger() override { return m_previousPreset; }
    IMIDIActionTriggerSetting& GetNextBankTrigger() override { return m_nextBank; }
    IMIDIActionTriggerSetting& GetPreviousBankTrigger() override { return m_previousBank; }
    IConstMIDICCMessage& GetLastMessage() override { return m_lastMessage; }

private:
    CInputMIDICCSettings m_inputSettings;
    CMIDICCSettings m_outputSettings;
    CMIDIActionTriggerSetting m_nextPreset;
    CMIDIActionTriggerSetting m_previousPreset;
    CMIDIActionTriggerSetting m_nextBank;
    CMIDIActionTriggerSetting m_previousBank;
    CMIDICCMessage m_lastMessage;
    Core::CEventProvider m_changed;
    std::atomic<bool> m_midiOutForInputParams{false};
    std::atomic<bool> m_midiOutForProgramChange{false};
    std::atomic<bool> m_midiOutForBankSelect{false};
};

// A list of settings stored as prefix + "Count" and one object per item under prefix + index.
// Reading does not trust the stored count: it reads the items the list holds now (one per
// parameter), so extra entries are ignored and missing ones keep their settings; it succeeds
// when every item was read or the stream is incremental. Borrows the list for one call.
class CMIDICCSettingsSerializer final : public virtual Serialization::ISerializable
{
public:
    CMIDICCSettingsSerializer(Containers::IVector<IMIDICCSetting>& settings, const char* prefix);
    // Writes only.
    CMIDICCSettingsSerializer(const Containers::IVector<IMIDICCSetting>& settings, const char* prefix);

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    const Containers::IVector<IMIDICCSetting>& m_constSettings;
    Containers::IVector<IMIDICCSetting>* m_settings = nullptr;
    const char* m_prefix;
};

// Normalised position 0 to 1 of a parameter value through the parameter's position mapper,
// the setting's range and the inverse of its response curve. Audio thread: no allocation.
double ParamValueToPosition(const DataModel::Objects::IConstParamInfo& info,
                            const IConstMIDICCSetting& setting, double value);
// The inverse: the value at a normalised position (clamped to 0 to 1).
double ParamPositionToValue(const DataModel::Objects::IConstParamInfo& info,
                            const IConstMIDICCSetting& setting, double position);
// The mapper's positions of a setting's ends, kept while the ends and the mapper stay, and the
// response curve's shape while the curve stays. One thread's owner: point after point of one
// parameter then skips the mapper for the ends and the curve's look-up.
struct CRangePositionsCache
{
    const void* mapper = nullptr;
    double min = 0.0, max = 0.0;
    double low = 0.0, high = 1.0;
    int curve = 0;
    double (*forward)(double) = nullptr;
    bool valid = false;
    bool curveValid = false;
};
// As above (the same result), with the ends' positions from the cache.
double ParamPositionToValue(const DataModel::Objects::IConstParamInfo& info,
                            const IConstMIDICCSetting& setting, double position, CRangePositionsCache& cache);

} // namespace Orlo::Audio::Plugin
