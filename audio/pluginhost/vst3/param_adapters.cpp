/*
 * Presents an edit controller's parameters to the host in plain units, backed by an array of
 * atomic normalized values. On the main thread the controller is asked directly and a cached pair
 * of plain and normalized value is kept up to date; other threads work from the array, that pair
 * and the cached range. A value set off the main thread, or reported as plug-in output, is marked
 * and a thread update requested, and FlushPendingValues later takes it to the controller. The
 * adapters reach the controller through their owner, so after its Detach they read 0 and refuse
 * new values.
 */
#include "audio/pluginhost/vst3/param_adapters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/utf_conversion.h"
#include "formats/vst3/string128.h"

namespace Orlo::Audio::VST3Host {

using DataModel::Objects::IConstParamInfo;
using DataModel::Objects::IParamPositionMapper;
using DataModel::Objects::IParamValueToText;

namespace {

// A NaN on either side counts as the same, because both orderings are false. Store therefore rules
// NaN out before it compares, and in the flush a NaN output is not sent to the controller.
bool SameValue(double a, double b)
{
    return !(a < b) && !(a > b);
}

// New[] copy of a text.
char* CopyText(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

// The failure argument takes no part in deducing R, so a plain constant such as 0.0 or
// kResultFalse converts to the result type instead of deciding it.
template <class F, class R>
R CVST3HostParamAdapter::Call(const char* name, std::type_identity_t<R> failure, F&& call, bool* threw) const
{
    return PluginHost::CallPlugin(m_owner.m_faults, name, failure, std::forward<F>(call), threw);
}

// A position is the normalized value, so the mapping follows the thread rules of ToNormalized and
// ToPlain. A clone refers to the same parameter adapter and must not outlive it.
class CVST3HostParamAdapter::CVST3PositionMapper final : public virtual IParamPositionMapper
{
public:
    explicit CVST3PositionMapper(const CVST3HostParamAdapter& owner) : m_owner(owner) {}

    double ValueToPosition(double value) const override { return m_owner.ToNormalized(value); }
    double PositionToValue(double position) const override { return m_owner.ToPlain(position); }
    IParamPositionMapper* Clone() const override { return new CVST3PositionMapper(m_owner); }

private:
    const CVST3HostParamAdapter& m_owner;
};

// Holds copies of the name and unit, but reads type and range from the parameter adapter at each
// call, so it is valid only as long as that adapter.
class CVST3HostParamAdapter::CVST3ParamInfoAdapter final : public virtual IConstParamInfo,
                                                           public virtual IParamValueToText
{
public:
    CVST3ParamInfoAdapter(const CVST3HostParamAdapter& owner, std::string name, std::string unit)
        : m_owner(owner), m_name(std::move(name)), m_unit(std::move(unit)), m_mapper(owner)
    {
    }

    // IConstObjectInfo
    const char* GetName() const override { return m_name.c_str(); }
    const char* GetDescription() const override { return m_name.c_str(); }
    const Runtime::IClonableNamedObjectsFactory* GetMetadata() const override { return nullptr; }
    Core::IEventProvider& GetChangedEvent() const override { return m_changed; }
    // IConstParamInfo
    int GetType() const override
    {
        // The step count is one less than the number of states: 1 is an on/off switch, 3 has four
        // states and is discrete, 0 is continuous, and a negative count is treated like 0.
        const int32_t steps = m_owner.m_info.stepCount;
        return steps == 1   ? DataModel::Objects::kParamTypeBoolean
               : steps <= 0 ? DataModel::Objects::kParamTypeContinuous
                            : DataModel::Objects::kParamTypeDiscrete;
    }
    const char* GetUnit() const override { return m_unit.c_str(); }
    // This is the object itself, owned by the parameter adapter; whoever needs one to keep or
    // delete takes a Clone.
    IParamValueToText* GetValueToText() const override { return const_cast<CVST3ParamInfoAdapter*>(this); }
    IParamPositionMapper* GetPositionMapper() const override
    {
        return const_cast<CVST3PositionMapper*>(&m_mapper);
    }
    double GetMin() const override { return m_owner.m_min.load(); }
    double GetDefault() const override { return m_owner.m_default.load(); }
    double GetMax() const override { return m_owner.m_max.load(); }

    // IParamValueToText
    void ValueToText(double value, char** text) const override
    {
        *text = nullptr;
        // After Detach the text stays null; with a controller present but out of reach, the
        // default number format below is used.
        VST3::IEditController* controller = m_owner.m_owner.GetController();
        if (!controller)
            return;
        if (m_owner.MainThreadController()) {
            const VST3::ParamID id = m_owner.m_info.id;
            VST3::String128 string{};
            const VST3::tresult result = m_owner.Call("getParamStringByValue", VST3::kResultFalse, [&] {
                return controller->getParamStringByValue(id, controller->plainParamToNormalized(id, value),
                                                         string);
            });
            // The plug-in filled the buffer, so its last element is forced to zero to give the
            // conversion a certain end.
            string[127] = 0;
            if (result == VST3::kResultOk) {
                *text = CopyText(VST3::ToUTF8(string));
                return;
            }
        }
        // A controller that does not format the value, or a caller off the main thread.
        std::unique_ptr<IParamValueToText> number(DataModel::Objects::CreateDefaultValueToText(GetType()));
        number->ValueToText(value, text);
    }
    bool TextToValue(const char* text, double* value) const override
    {
        VST3::IEditController* controller = m_owner.MainThreadController();
        if (!controller || !text)
            return false;
        const std::u16string wide = System::ToUTF16String(text);
        VST3::String128 string{};
        // Copying at most 127 units leaves the zeroed last one as terminator; longer text is cut.
        std::copy_n(wide.begin(), std::min<size_t>(wide.size(), 127), string);
        const VST3::ParamID id = m_owner.m_info.id;
        // The output is written only once both controller calls have returned, so a refusal or a
        // throw in either leaves the caller's number as it was.
        return m_owner.Call("getParamValueByString", false, [&] {
            VST3::ParamValue normalized = 0.0;
            if (controller->getParamValueByString(id, string, normalized) != VST3::kResultOk)
                return false;
            *value = controller->normalizedParamToPlain(id, normalized);
            return true;
        });
    }
    // The copy is handed out as a text converter, which uses neither name nor unit, so both stay
    // empty.
    IParamValueToText* Clone() const override { return new CVST3ParamInfoAdapter(m_owner, "", ""); }

private:
    const CVST3HostParamAdapter& m_owner;
    std::string m_name;
    std::string m_unit;
    mutable Core::CEventProvider m_changed;
    CVST3PositionMapper m_mapper;
};

CVST3HostParamAdapter::CVST3HostParamAdapter(CVST3HostParamsAdapter& owner, int32_t index)
    : m_owner(owner), m_index(index)
{
    // The flag belongs to the owner and is shared by the whole set: one throw, here or in an
    // earlier adapter, and the remaining adapters are built without asking the plug-in, with an
    // empty info.
    VST3::IEditController* controller = owner.m_threwWhileMade ? nullptr : owner.m_controller;
    bool& threw = owner.m_threwWhileMade;
    if (controller &&
        Call(
            "getParameterInfo", VST3::kResultFalse,
            [&] { return controller->getParameterInfo(index, m_info); }, &threw) != VST3::kResultOk)
        m_info = {};
    // Made even without a controller or after a failed query, because GetInfo dereferences it
    // unconditionally.
    m_infoAdapter = std::make_unique<CVST3ParamInfoAdapter>(*this, VST3::ToUTF8(m_info.title),
                                                            VST3::ToUTF8(m_info.units));
    if (controller && !threw) {
        auto plain = [&](double normalized) {
            return Call(
                "normalizedParamToPlain", 0.0,
                [&] { return threw ? 0.0 : controller->normalizedParamToPlain(m_info.id, normalized); },
                &threw);
        };
        // The plain values at normalized 0 and 1 are the ends of the straight line other threads
        // convert along. The maximum may lie below the minimum if the plug-in's scale runs
        // backwards.
        m_min = plain(0.0);
        m_max = plain(1.0);
        m_default = plain(m_info.defaultNormalizedValue);
        if (!threw)
            RefreshCache();
    }
}

CVST3HostParamAdapter::~CVST3HostParamAdapter() = default;

VST3::IEditController* CVST3HostParamAdapter::MainThreadController() const
{
    // Null means either detached or off the main thread; callers that treat the two differently
    // test m_controller first.
    return m_owner.IsMainThread() ? m_owner.m_controller : nullptr;
}

// Checks no thread itself, although it calls the controller: Store and OnParamChanged reach it
// only on the main thread, and a new caller has to keep to that.
void CVST3HostParamAdapter::RefreshCache()
{
    VST3::IEditController* controller = m_owner.m_controller;
    if (!controller)
        return;
    bool threw = false;
    double plain = 0.0;
    // One guarded call yields both halves, the plain one through the capture. Nothing is stored
    // until both are known, so a throw in the second conversion keeps the old pair whole.
    const double normalized = Call(
        "getParamNormalized", 0.0,
        [&] {
            const double answer = controller->getParamNormalized(m_info.id);
            plain = controller->normalizedParamToPlain(m_info.id, answer);
            return answer;
        },
        &threw);
    if (threw)
        return;
    m_cachedPlain = plain;
    m_cachedNormalized = normalized;
}

double CVST3HostParamAdapter::ToNormalized(double plain) const
{
    if (!m_owner.m_controller)
        return 0.0;
    if (VST3::IEditController* controller = MainThreadController()) {
        bool threw = false;
        const double normalized = Call(
            "plainParamToNormalized", 0.0,
            [&] { return controller->plainParamToNormalized(m_info.id, plain); }, &threw);
        if (!threw)
            return normalized;
    }
    // Off the main thread (or after a throw): the cached pair, else the straight line over the
    // cached range.
    if (SameValue(plain, m_cachedPlain.load()))
        return m_cachedNormalized.load();
    // With a range of -60 to 0, plain -15 gives 45 / 60 = 0.75. A backwards range works too: from
    // 10 down to 0, plain 4 gives -6 / -10 = 0.6. An empty range gives 0 instead of a division by
    // zero.
    const double range = m_max.load() - m_min.load();
    return range != 0.0 ? std::clamp((plain - m_min.load()) / range, 0.0, 1.0) : 0.0;
}

double CVST3HostParamAdapter::ToPlain(double normalized) const
{
    if (!m_owner.m_controller)
        return 0.0;
    if (VST3::IEditController* controller = MainThreadController()) {
        bool threw = false;
        const double plain = Call(
            "normalizedParamToPlain", 0.0,
            [&] { return controller->normalizedParamToPlain(m_info.id, normalized); }, &threw);
        if (!threw)
            return plain;
    }
    // The plug-in's own curve need not be straight, so the current value is answered exactly from
    // the pair and only others are estimated: over -60 to 0, 0.75 becomes -60 + 0.75 * 60 = -15.
    if (SameValue(normalized, m_cachedNormalized.load()))
        return m_cachedPlain.load();
    return m_min.load() + normalized * (m_max.load() - m_min.load());
}

const IConstParamInfo& CVST3HostParamAdapter::GetInfo() const
{
    return *m_infoAdapter;
}

double CVST3HostParamAdapter::GetValue() const
{
    if (!m_owner.m_controller)
        return 0.0;
    if (VST3::IEditController* controller = MainThreadController()) {
        bool threw = false;
        const double plain = Call(
            "getParamNormalized", 0.0,
            [&] {
                // Read and conversion share one guard, so a throw in either falls back to the
                // stored value.
                return controller->normalizedParamToPlain(m_info.id,
                                                          controller->getParamNormalized(m_info.id));
            },
            &threw);
        if (!threw)
            return plain;
    }
    // The array already holds a value set from another thread, before the flush has taken it to
    // the controller.
    return ToPlain(m_owner.GetNormalizedValue(m_index));
}

char* CVST3HostParamAdapter::GetValueText() const
{
    return DataModel::Objects::CreateParamValueText(*m_infoAdapter, GetValue());
}

// Puts a plain value into the array, then hands it to the controller on the main thread or marks
// it for the flush elsewhere. The result says whether the value was taken, which SetValue needs to
// decide on notifying; it is false when detached, for a NaN, for an equal value under compare and
// when the controller throws.
bool CVST3HostParamAdapter::Store(double plain, bool compare)
{
    if (!m_owner.m_controller)
        return false;
    VST3::IEditController* controller = MainThreadController();
    // Normalized values are 0 to 1; a NaN (a damaged state's value, or the plug-in's own
    // conversion of one) is refused.
    const double normalized = std::clamp(ToNormalized(plain), 0.0, 1.0);
    // clamp lets a NaN through, since both of its comparisons fail, so testing afterwards still
    // catches it.
    if (std::isnan(normalized))
        return false;
    const double stored = m_owner.GetNormalizedValue(m_index);
    if (compare) {
        // A value waiting for the flush is newer than the controller's: compared with the
        // controller's, a setting back to it would be dropped and the waiting one sent after it.
        const bool waiting = m_pending.load() == 1;
        // Say the controller holds 0.2 while 0.7 waits in the array. Setting 0.2 is compared with
        // 0.7, goes ahead and clears the mark; compared with the controller it would end here and
        // the flush would send 0.7.
        const double current = controller && !waiting
                                   ? Call("getParamNormalized", stored,
                                          [&] { return controller->getParamNormalized(m_info.id); })
                                   : stored;
        if (SameValue(normalized, current))
            return false;
    }
    m_owner.SetNormalizedValue(m_index, normalized);
    // A controller may report an edit from inside setParamNormalized, which leads to
    // OnParamChanged and NotifyChanged. The raised guard mutes that event: SetValue sends its own
    // after Store, and SetPlainValueSilently must send none.
    ++m_notifyGuard;
    if (controller) {
        // The new value replaces a waiting one, so the flush has nothing left to send.
        m_pending.exchange(0);
        bool threw = false;
        Call(
            "setParamNormalized", VST3::kResultFalse,
            [&] { return controller->setParamNormalized(m_info.id, normalized); }, &threw);
        if (threw) {
            // The controller did not take it: the value stays what it was.
            m_owner.SetNormalizedValue(m_index, stored);
            // The early way out must lower the guard as well; left above 0 it would mute
            // NotifyChanged for good.
            --m_notifyGuard;
            return false;
        }
        RefreshCache();
    } else {
        // The mark follows the value, so a flush that sees the mark reads this value or a newer
        // one.
        m_pending.exchange(1);
        if (m_owner.m_notifier)
            m_owner.m_notifier->RequestThreadUpdate();
    }
    --m_notifyGuard;
    return true;
}

void CVST3HostParamAdapter::NotifyChanged()
{
    // fetch_add answers the count before the increment, so 0 means no Store or notification is
    // under way. A listener that sets the value again from inside the event finds 1 and raises no
    // second event, which stops an endless loop.
    if (m_notifyGuard.fetch_add(1) == 0)
        m_valueChanged.Notify();
    --m_notifyGuard;
}

void CVST3HostParamAdapter::SetValue(double plain)
{
    if (Store(plain, true))
        NotifyChanged();
}

void CVST3HostParamAdapter::SetPlainValueSilently(double plain)
{
    // Without the comparison the controller is given the value even if it already holds it.
    Store(plain, false);
}

void CVST3HostParamAdapter::BeginCapture()
{
    // The exchange lets only the first of repeated or racing begins through: begin, begin, end
    // gives one begin event and one end event.
    if (m_captured.exchange(1) == 0)
        m_beginCapture.Notify();
}

void CVST3HostParamAdapter::EndCapture()
{
    if (m_captured.exchange(0) == 1)
        m_endCapture.Notify();
}

void CVST3HostParamAdapter::SetValueText(const char* text)
{
    double value = 0.0;
    // Goes through SetValue, so typed text is clamped, compared and notified like other edits;
    // text that does not parse changes nothing.
    if (DataModel::Objects::ParseParamValueText(*m_infoAdapter, text, &value))
        SetValue(value);
}

CVST3HostParamsAdapter::CVST3HostParamsAdapter(VST3::IEditController* controller,
                                               PluginHost::CPluginFaultLog* faults)
    : m_controller(controller), m_faults(faults)
{
    if (!controller)
        return;
    // This reference is given back in Detach.
    controller->addRef();
    // After a throw the plug-in is asked nothing more: the load fails.
    bool& threw = m_threwWhileMade;
    auto ask = [&](const char* name, auto failure, auto&& call) {
        return threw ? failure : PluginHost::CallPlugin(m_faults, name, failure, call, &threw);
    };
    // A count beyond any real plug-in is taken as nonsense.
    constexpr int32_t kMaxParameters = 1 << 14;
    // A negative count becomes 0 and 100000 becomes 16384, which bounds every array sized from it
    // below.
    const int32_t count =
        std::clamp(ask("getParameterCount", VST3::int32(0), [&] { return controller->getParameterCount(); }),
                   0, kMaxParameters);
    m_values = std::make_unique<std::atomic<double>[]>(size_t(count));
    m_outputPending = std::make_unique<std::atomic<int32_t>[]>(size_t(count));
    // A slot whose info cannot be read keeps this id and enters neither map.
    m_ids.assign(size_t(count), 0xFFFFFFFFu);
    int32_t last = -1;
    for (int32_t i = 0; i < count; ++i) {
        m_values[size_t(i)] = 0.0;
        m_outputPending[size_t(i)] = 0;
        VST3::ParameterInfo info{};
        if (ask("getParameterInfo", VST3::tresult(VST3::kResultFalse),
                [&] { return controller->getParameterInfo(i, info); }) != VST3::kResultOk)
            continue;
        // Gestures and edit events look ids up in m_automatable, values in m_index, which also has
        // the parameters without the flag. If an id repeats, the later index replaces the earlier
        // one in the map.
        if (info.flags & VST3::ParameterInfo::kCanAutomate) {
            m_automatable[info.id] = i;
            last = i;
        }
        m_index[info.id] = i;
        m_ids[size_t(i)] = info.id;
        m_values[size_t(i)] = ask("getParamNormalized", VST3::ParamValue(0.0),
                                  [&] { return controller->getParamNormalized(info.id); });
    }
    // One past the last automatable index, not the number of automatable parameters: with 0, 2 and
    // 5 automatable it is 6, and with none it is 0.
    m_visibleCount = last + 1;
    m_adapters.reserve(size_t(count));
    // Comes last because the adapters' constructors read the controller and the throw flag from
    // this object. Unreadable slots get an adapter too, so that one index fits m_adapters,
    // m_values and m_ids alike.
    for (int32_t i = 0; i < count; ++i)
        m_adapters.push_back(std::make_unique<CVST3HostParamAdapter>(*this, i));
}

CVST3HostParamsAdapter::~CVST3HostParamsAdapter()
{
    Detach();
}

void CVST3HostParamsAdapter::Detach()
{
    m_notifier = nullptr;
    if (m_controller)
        PluginHost::CallPlugin(m_faults, "release", 0u, [&] { return m_controller->release(); });
    // Null from here on, so the destructor's Detach after an explicit one does not release twice.
    m_controller = nullptr;
}

int32_t CVST3HostParamsAdapter::GetIndex(uint32_t id) const
{
    const auto found = m_index.find(id);
    return found == m_index.end() ? -1 : found->second;
}

int32_t CVST3HostParamsAdapter::GetAutomatableIndex(uint32_t id) const
{
    const auto found = m_automatable.find(id);
    return found == m_automatable.end() ? -1 : found->second;
}

void CVST3HostParamsAdapter::OnParamChanged(uint32_t id, double normalized)
{
    const int32_t index = GetIndex(id);
    // The plug-in's own edit: a NaN would go back to it with every block.
    if (index < 0 || std::isnan(normalized))
        return;
    // The edit came from the plug-in, so it goes into the array and is not sent back to the
    // controller.
    SetNormalizedValue(index, std::clamp(normalized, 0.0, 1.0));
    CVST3HostParamAdapter& adapter = *m_adapters[size_t(index)];
    // Elsewhere the old pair stays, as refreshing it would call the controller off the main
    // thread.
    if (IsMainThread())
        adapter.RefreshCache();
    // Parameters that cannot be automated take the value without an event.
    if (GetAutomatableIndex(id) >= 0)
        adapter.NotifyChanged();
}

void CVST3HostParamsAdapter::OnOutputValue(int32_t index, double normalized)
{
    // A value the plug-in reports again (a meter at rest) wakes nobody.
    if (index < 0 || index >= GetParamCount() || GetNormalizedValue(index) == normalized)
        return;
    SetNormalizedValue(index, normalized);
    // Marked after the value is stored, as in Store. Several reports before the next flush merge
    // into one, which carries the latest value.
    m_outputPending[size_t(index)].store(1);
    if (m_notifier)
        m_notifier->RequestThreadUpdate();
}

// Calls the controller without checking the thread, so it has to run on the main thread.
void CVST3HostParamsAdapter::FlushPendingValues()
{
    if (!m_controller)
        return;
    for (auto& adapter : m_adapters) {
        const int32_t index = adapter->m_index;
        const uint32_t id = m_ids[size_t(index)];
        // The mark is taken before the value is read: a Store arriving in between sets it again,
        // so the next flush sends that value rather than losing it. No event follows here, since
        // SetValue raised it when the value was stored.
        if (adapter->m_pending.exchange(0) == 1) {
            adapter->Call("setParamNormalized", VST3::kResultFalse,
                          [&] { return m_controller->setParamNormalized(id, GetNormalizedValue(index)); });
            adapter->RefreshCache();
        }
        if (m_outputPending[size_t(index)].exchange(0) == 1) {
            const double normalized = GetNormalizedValue(index);
            const bool changed = adapter->Call("setParamNormalized", false, [&] {
                // If the controller already shows the reported value, it is neither set again nor
                // announced.
                if (SameValue(normalized, m_controller->getParamNormalized(id)))
                    return false;
                m_controller->setParamNormalized(id, normalized);
                return true;
            });
            if (changed) {
                adapter->RefreshCache();
                adapter->NotifyChanged();
            }
        }
    }
}

const DataModel::Objects::ICaptureParam* CVST3HostParamsAdapter::GetAt(int index) const
{
    // The index is not checked; a -1 from the lookups must be filtered out before coming here.
    return m_adapters[size_t(index)].get();
}

DataModel::Objects::ICaptureParam* CVST3HostParamsAdapter::GetAt(int index)
{
    return m_adapters[size_t(index)].get();
}

} // namespace Orlo::Audio::VST3Host
