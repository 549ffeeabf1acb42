/*
 * Hosts one VST 3 plug-in: the constructor probes its bus arrangements into a list of
 * configurations, Init applies one and activates the plug-in, and Process feeds it audio, events
 * and parameter changes. Parameter values are kept in a table; those that differ from m_lastSent
 * go out with the next block, or with a zero-sample flush from a timer when the host sends no
 * blocks. m_lock keeps blocks, set-up, release and flushes apart. Processing needs a successful
 * Init first; a throw out of a block clears m_prepared, and output is silent until the next one.
 */
#include "audio/pluginhost/vst3/audio_processor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "audio/dsp/audio_stream.h"
#include "audio/dsp/transport_info.h"
#include "audio/midi/midi_messages.h"
#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/speaker_arrangement.h"
#include "formats/vst3/string128.h"

namespace Orlo::Audio::VST3Host {

using namespace Orlo::VST3;
using OrloExt::VST3Plugin::GetDefaultSpeakerArrangement;

namespace {

// A call into the plug-in while the processor is made or released: an escaping exception goes to
// faults and answers failure; after one, nothing more is asked.
template <class R, class F>
R Ask(PluginHost::CPluginFaultLog* faults, bool& threw, const char* name, std::type_identity_t<R> failure,
      F&& call)
{
    // The flag is shared by the calls of a whole probe. If the first getBusCount throws, that
    // count and the three after it become 0, so construction still finishes, with a single
    // configuration that has no buses.
    if (threw)
        return failure;
    return PluginHost::CallPlugin(faults, name, failure, std::forward<F>(call), &threw);
}

// An interface asked of the plug-in: its release, too, goes through the guard.
template <class I> class CAsked
{
public:
    // Takes over the reference that queryInterface handed out, without adding one. Copying is
    // deleted because two holders would release the same reference twice.
    CAsked(I* object, PluginHost::CPluginFaultLog* faults) : m_object(object), m_faults(faults) {}
    ~CAsked()
    {
        // The release does not look at the shared throw flag: a reference already held is given
        // back even after another call has thrown.
        if (m_object)
            PluginHost::CallPlugin(m_faults, "release", 0u, [&] { return m_object->release(); });
    }
    CAsked(const CAsked&) = delete;
    CAsked& operator=(const CAsked&) = delete;
    explicit operator bool() const { return m_object != nullptr; }
    I* operator->() const { return m_object; }

private:
    I* m_object;
    PluginHost::CPluginFaultLog* m_faults;
};

// Null comes back for a null object, a refusal, a throw, or a success that left the pointer null.
// Otherwise the result carries a reference that the caller has to release, which is why the
// callers wrap it in CAsked straight away.
template <class I> I* AskQuery(PluginHost::CPluginFaultLog* faults, bool& threw, FUnknown* object)
{
    void* found = nullptr;
    if (!object || Ask<tresult>(faults, threw, "queryInterface", kNoInterface,
                                [&] { return object->queryInterface(I::iid.bytes, &found); }) != kResultOk)
        return nullptr;
    return static_cast<I*>(found);
}

constexpr int kWatchdogPeriodMs = 150;
constexpr int kUpdatePeriodMs = 20;
// Ten ticks of 150 ms: about 1.5 s after the last tick that saw a block, the host counts as having
// stopped.
constexpr int32_t kWatchdogTicks = 10;
constexpr int32_t kDefaultBlockSize = 1024;
// Limit on the host events looked at in one call of Process; those past it are not delivered to
// the plug-in.
constexpr int32_t kMaxInputEvents = 4096;
constexpr int32_t kMidiMappingSlots = 130; // controllers 0-127, channel pressure, pitch bend

// An arrangement has one bit per speaker, so the number of set bits is the channel count: stereo,
// with two bits set, gives 2, and the empty arrangement gives 0.
int32_t SpeakerCount(SpeakerArrangement arrangement)
{
    return int32_t(std::popcount(uint64_t(arrangement)));
}

// The steady clock does not jump when the wall clock is set, so the plug-in sees a time that does
// not run backwards.
int64_t SystemNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What makes two configurations the same: bus counts and each bus's channel count (names are
// not compared; first channels and totals follow from the counts).
bool Finite(double value)
{
    return std::isfinite(value);
}

// Registers the process for membarrier's expedited barriers; false where the kernel (or a
// sandbox) refuses them.
bool RegisterMembarrier()
{
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void HeavyBarrier()
{
    // Makes the running threads of this process pass a full memory barrier. The rare locker pays
    // for the system call, so that the block side can do without a costly fence of its own. It
    // needs the registration above to have succeeded.
    syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

} // namespace

// CProcessLock

CProcessLock::CProcessLock() : m_asymmetric([] {
    // A function-local static: the process registers once, at the first lock built, and later
    // locks reuse the answer.
    static const bool registered = RegisterMembarrier();
    return registered;
}())
{
}

// True when no block is running. The order matters: the wish is stored first and the block flag
// read second, since the other way round a block could start between the two unnoticed.
// m_otherWants stays set whatever the answer, so the caller must clear it when it gives up or
// unlocks.
bool CProcessLock::Announce()
{
    m_otherWants.store(true, std::memory_order_seq_cst);
    // Either the block's store is now visible here or the block sees the announcement. The
    // process registered, so the barrier cannot fail.
    if (m_asymmetric)
        HeavyBarrier();
    return !m_blockRunning.load(std::memory_order_acquire);
}

void CProcessLock::lock()
{
    // Lockers queue here first, so m_otherWants has one owner at a time and a plain true or false
    // is enough for it.
    m_others.lock();
    // Announced, no new block starts: the running one is waited for.
    if (!Announce())
        while (m_blockRunning.load(std::memory_order_acquire))
            std::this_thread::yield();
}

bool CProcessLock::try_lock()
{
    if (!m_others.try_lock())
        return false;
    if (Announce())
        return true;
    // Withdrawn before the mutex is given up. In the reverse order another thread could lock and
    // announce in between, and this store would wipe out its announcement.
    m_otherWants.store(false, std::memory_order_release);
    m_others.unlock();
    return false;
}

void CProcessLock::unlock()
{
    // The same order as in a failed try_lock: the flag goes down while the mutex is still held, so
    // it cannot cancel the next holder's announcement.
    m_otherWants.store(false, std::memory_order_release);
    m_others.unlock();
}

void CProcessLock::WaitAndEnterBlock()
{
    // The relaxed inner loop only saves useless attempts; EnterBlock decides. If a new
    // announcement arrives between the two, the entry fails and the waiting starts again.
    do {
        while (m_otherWants.load(std::memory_order_relaxed))
            std::this_thread::yield();
    } while (!EnterBlock());
}

// The change lists take their size from m_params, so m_params has to be initialised before them. A
// plug-in without parameters still gets room for one.
CVST3AudioProcessor::CVST3AudioProcessor(VST3::IAudioProcessor* processor, IComponent* component,
                                         IEditController* controller, PluginHost::CPluginFaultLog* faults)
    : m_params(controller, faults), m_processor(processor), m_controller(controller), m_component(component),
      m_inputChanges(std::max(1, m_params.GetParamCount()), 16),
      m_outputChanges(std::max(1, m_params.GetParamCount()), 16)
{
    m_mainThread.EnsureWindow();
    m_params.SetThreadUpdateNotifier(this);
    // One reference is taken on each interface that is not null; Release gives back exactly these.
    for (FUnknown* object : {static_cast<FUnknown*>(processor), static_cast<FUnknown*>(component),
                             static_cast<FUnknown*>(controller)})
        if (object)
            object->addRef();
    m_sysExTarget.SetEventList(&m_inputEvents);
    std::fill(std::begin(m_programChangeIndex), std::end(m_programChangeIndex), -1);
    std::fill(std::begin(m_programChangeSteps), std::end(m_programChangeSteps), 0);
    // Probe comes first because ReadControllerFacts depends on its event bus count to decide
    // whether to ask for MIDI mappings. The bypass set-up further down needs the index that
    // ReadControllerFacts finds.
    Probe();
    ReadControllerFacts();
    const int32_t count = m_params.GetParamCount();
    m_lastSent = std::make_unique<double[]>(size_t(std::max(count, 1)));
    m_outputIndexCache.assign(size_t(std::max(count, 1)), -1);
    // Starts from the values the table has now. Left at zero, the array would make the first block
    // send each parameter whose value is not 0.
    for (int32_t i = 0; i < count; ++i)
        m_lastSent[size_t(i)] = m_params.GetNormalizedValue(i);
    if (m_bypassIndex >= 0) {
        // Read from the controller before the change event is connected, so the starting state is
        // taken over without a notification.
        m_bypassed = Ask<ParamValue>(m_params.GetFaultLog(), m_threw, "getParamNormalized", 0.0, [&] {
                         return m_controller->getParamNormalized(m_params.GetParamId(m_bypassIndex));
                     }) > 0.5;
        m_params.GetAdapter(m_bypassIndex).GetValueChangedEvent()->Connect(&m_bypassCommand);
    }
    System::CMessageLoopThread* loop = m_sharedLoop.Get();
    // The timers start last, because their callbacks use the members set up above and may run as
    // soon as they are added. Until Init succeeds the watchdog returns at once.
    loop->AddTimer(kWatchdogPeriodMs, &m_watchdogCommand);
    loop->AddTimer(kUpdatePeriodMs, &m_updateCommand);
}

CVST3AudioProcessor::~CVST3AudioProcessor()
{
    Release();
    // Release clears the controller pointer but not m_bypassIndex, so the adapter can still be
    // found here and its event disconnected.
    if (m_bypassIndex >= 0)
        m_params.GetAdapter(m_bypassIndex).GetValueChangedEvent()->Disconnect(&m_bypassCommand);
    m_sharedLoop.Release();
}

void CVST3AudioProcessor::Release()
{
    // Release may be called before the destructor, which calls it again; the second call does
    // nothing.
    if (m_released)
        return;
    m_released = true;
    // RemoveTimer waits for a run in progress, so no timer touches the plug-in after this.
    if (System::CMessageLoopThread* loop = m_sharedLoop.IsHeld() ? m_sharedLoop.Get() : nullptr) {
        loop->RemoveTimer(&m_watchdogCommand, false);
        loop->RemoveTimer(&m_updateCommand, false);
    }
    {
        // Waits for a running block to end. Blocks that come later find m_prepared false and only
        // write silence.
        std::lock_guard<CProcessLock> guard(m_lock);
        if (m_processor && m_component && m_active)
            PluginHost::CallPlugin(m_params.GetFaultLog(), "setActive", 0, [&] {
                // Processing stops before the component is deactivated, the reverse of the
                // start-up order in Init. StopProcessing has its own guard, so a throw from
                // setProcessing is logged there and setActive(0) is still called.
                StopProcessing();
                m_component->setActive(0);
                return 0;
            });
        m_prepared = false;
        m_active = false;
    }
    // Table, pump and queued main-thread calls are shut down before the references go, since a
    // queued flush would still work on the parameter table that was built with this controller.
    m_params.Detach();
    m_mainThreadPump.Stop();
    m_mainThread.ClearPendingCalls();
    for (FUnknown* object : {static_cast<FUnknown*>(m_processor), static_cast<FUnknown*>(m_component),
                             static_cast<FUnknown*>(m_controller)})
        if (object)
            PluginHost::CallPlugin(m_params.GetFaultLog(), "release", 0u, [&] { return object->release(); });
    // GetTailSize and LatencySamples test the pointer and answer 0 from here on; Process, Init and
    // the flushes test it too.
    m_processor = nullptr;
    m_component = nullptr;
    m_controller = nullptr;
}

// Configurations

CVST3AudioProcessor::BusInfos CVST3AudioProcessor::ReadBusInfos(BusDirection direction, int32_t count) const
{
    // A bus whose query fails keeps an empty entry instead of being left out, so that an index in
    // the result is still the plug-in's bus index.
    BusInfos buses(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        BusInfo info{};
        if (Ask<tresult>(m_params.GetFaultLog(), m_threw, "getBusInfo", kResultFalse,
                         [&] { return m_component->getBusInfo(kAudio, direction, i, info); }) == kResultOk)
            buses[size_t(i)] = info;
    }
    return buses;
}

namespace {

// A bus's channels as the configurations count them: a bus the plug-in did not describe has none.
int32_t ChannelsOf(const std::optional<BusInfo>& bus)
{
    // The range bounds what a plug-in can claim: a bus reporting 100 channels counts as 64, one
    // reporting -1 as 0.
    return bus ? std::clamp(bus->channelCount, 0, 64) : 0;
}

} // namespace

// Two configurations are the same when their buses have the same channel counts (the first
// channels follow); names are not compared.
std::vector<int> CVST3AudioProcessor::ConfigurationKey(const BusInfos& inputs, const BusInfos& outputs)
{
    std::vector<int> key;
    for (const BusInfos* buses : {&inputs, &outputs}) {
        // The number of buses goes in front of each direction, so that equal channel lists split
        // differently do not collide. One stereo input with a stereo and a mono output gives
        // 1,2,2,2,1; two stereo inputs with a mono output give 2,2,2,1,1.
        key.push_back(int(buses->size()));
        for (const auto& bus : *buses)
            key.push_back(ChannelsOf(bus));
    }
    return key;
}

DSP::CIOConfiguration CVST3AudioProcessor::Describe(const BusInfos& inputs, const BusInfos& outputs)
{
    DSP::CIOConfiguration configuration;
    auto describe = [](const BusInfos& from, DSP::CBusInfos& buses) {
        // Sized for all buses before filling, so a bus without a description keeps its default
        // entry and its place, adding nothing to the total.
        buses.GetVector().SetSize(int(from.size()), true);
        int32_t total = 0;
        for (size_t i = 0; i < from.size(); ++i) {
            if (!from[i])
                continue;
            buses.GetVector()[int(i)] = DSP::CBusInfo(ChannelsOf(from[i]), ToUTF8(from[i]->name).c_str());
            total += ChannelsOf(from[i]);
        }
        return total;
    };
    const int32_t inChannels = describe(inputs, configuration.GetEditableInputBuses());
    const int32_t outChannels = describe(outputs, configuration.GetEditableOutputBuses());
    // A second configuration made from the totals alone supplies the per-channel entries copied
    // below. A stereo and a mono input bus give a total of 3, so three input entries are taken
    // from it.
    DSP::CIOConfiguration counts(inChannels, outChannels);
    configuration.GetEditableInputs().GetVector().SetSize(inChannels, true);
    configuration.GetEditableOutputs().GetVector().SetSize(outChannels, true);
    for (int32_t i = 0; i < inChannels; ++i)
        configuration.GetEditableInputs().GetVector()[i] =
            *dynamic_cast<const DSP::CInputInfo*>(counts.GetInputs().GetAt(i));
    for (int32_t i = 0; i < outChannels; ++i)
        configuration.GetEditableOutputs().GetVector()[i] =
            *dynamic_cast<const DSP::COutputInfo*>(counts.GetOutputs().GetAt(i));
    return configuration;
}

// Records what the plug-in reports after accepting a proposal, for each shorter run of leading
// buses as well. With 2 active inputs and 1 active output it describes the pairs (1,1) and (2,1),
// which costs 2 + 3 = 5 calls. A direction without buses goes through its loop once, with 0.
void CVST3AudioProcessor::AddConfigurations(const std::vector<SpeakerArrangement>& inputs,
                                            const std::vector<SpeakerArrangement>& outputs, int32_t activeIn,
                                            int32_t activeOut, int32_t& calls)
{
    for (int32_t i = activeIn ? 1 : 0; i <= activeIn; ++i)
        for (int32_t j = activeOut ? 1 : 0; j <= activeOut; ++j) {
            // Describing asks getBusInfo of each bus it takes.
            if (calls + i + j > VST3ProbeLimits::kMaxCalls) {
                // Set to the limit, not just left near it, so that the loops in Probe stop too.
                calls = VST3ProbeLimits::kMaxCalls;
                return;
            }
            calls += i + j;
            const BusInfos in = ReadBusInfos(kInput, i);
            const BusInfos out = ReadBusInfos(kOutput, j);
            // Only a new one is built: most of what an accepted proposal describes was found before.
            if (!m_probeKeys.insert(ConfigurationKey(in, out)).second)
                continue;
            // m_probeFound and m_busSetups grow by one entry each in the same pass. Their equal
            // order lets Init use a single index for both the published configuration and its bus
            // setup.
            m_probeFound.push_back(Describe(in, out));
            // Inputs come first, then outputs, over all buses of the plug-in. Init relies on this
            // when it finds output i at m_audioInputBuses + i. Buses past i or j are kept as
            // inactive, with the arrangement that was proposed for them.
            VST3BusSetup setup;
            for (int32_t n = 0; n < m_audioInputBuses; ++n)
                setup.push_back({n < i, n < activeIn ? inputs[size_t(n)] : 0});
            for (int32_t n = 0; n < m_audioOutputBuses; ++n)
                setup.push_back({n < j, n < activeOut ? outputs[size_t(n)] : 0});
            m_busSetups.push_back(std::move(setup));
        }
}

void CVST3AudioProcessor::Probe()
{
    if (!m_component || !m_processor)
        return;
    // Counts beyond any real plug-in are capped: the probe's work grows with their product.
    auto count = [&](MediaType type, BusDirection direction, int32_t limit) {
        // A negative count becomes 0, and so does the answer after a throw.
        return std::clamp(Ask<int32>(m_params.GetFaultLog(), m_threw, "getBusCount", 0,
                                     [&] { return m_component->getBusCount(type, direction); }),
                          0, limit);
    };
    m_audioInputBuses = count(kAudio, kInput, VST3ProbeLimits::kMaxBuses);
    m_audioOutputBuses = count(kAudio, kOutput, VST3ProbeLimits::kMaxBuses);
    m_eventInputBuses = count(kEvent, kInput, VST3ProbeLimits::kMaxBuses);
    m_eventOutputBuses = count(kEvent, kOutput, VST3ProbeLimits::kMaxBuses);
    m_inputBuses.assign(size_t(m_audioInputBuses), AudioBusBuffers{});
    m_outputBuses.assign(size_t(m_audioOutputBuses), AudioBusBuffers{});
    m_flushInputBuses.assign(size_t(m_audioInputBuses), AudioBusBuffers{});
    m_flushOutputBuses.assign(size_t(m_audioOutputBuses), AudioBusBuffers{});

    PluginHost::CPluginFaultLog* faults = m_params.GetFaultLog();
    // The default configuration: every bus as the plug-in starts.
    VST3BusSetup defaults;
    // One past the last bus that is active by default. With active, inactive, active this ends as
    // 3, so the inactive bus in the middle is described along with the others.
    int32_t lastIn = 0;
    int32_t lastOut = 0;
    auto readDefaults = [&](BusDirection direction, int32_t buses, int32_t& last) {
        for (int32_t i = 0; i < buses; ++i) {
            BusInfo info{};
            VST3BusSetting setting;
            if (Ask<tresult>(faults, m_threw, "getBusInfo", kResultFalse, [&] {
                    return m_component->getBusInfo(kAudio, direction, i, info);
                }) == kResultOk) {
                // Without an arrangement from the processor, the usual one for the bus's channel
                // count is assumed.
                if (Ask<tresult>(faults, m_threw, "getBusArrangement", kResultFalse, [&] {
                        return m_processor->getBusArrangement(direction, i, setting.arrangement);
                    }) != kResultOk)
                    setting.arrangement = GetDefaultSpeakerArrangement(std::clamp(info.channelCount, 0, 64));
                setting.active = (info.flags & BusInfo::kDefaultActive) != 0;
                if (setting.active)
                    last = i + 1;
            }
            // Added even when getBusInfo failed, as an untouched setting: the list needs one entry
            // per bus to stay in step with the bus numbers.
            defaults.push_back(setting);
        }
    };
    readDefaults(kInput, m_audioInputBuses, lastIn);
    readDefaults(kOutput, m_audioOutputBuses, lastOut);
    const BusInfos defaultIn = ReadBusInfos(kInput, lastIn);
    const BusInfos defaultOut = ReadBusInfos(kOutput, lastOut);
    // The default has to be entry 0: it is copied into m_processInfo below, set as the default
    // index, and is Init's fallback when no better configuration is found. Its key is inserted so
    // that a proposal describing the same buses is not listed again.
    m_probeFound.push_back(Describe(defaultIn, defaultOut));
    m_probeKeys.insert(ConfigurationKey(defaultIn, defaultOut));
    m_busSetups.push_back(defaults);

    // A direction adds one dimension for its main bus and a second for the further buses, which
    // share one channel count. Each dimension has 8 values, so one bus each way makes 64
    // combinations, and several buses each way make 4096.
    const int dimensions = (m_audioInputBuses > 0) + (m_audioInputBuses > 1) + (m_audioOutputBuses > 0) +
                           (m_audioOutputBuses > 1);
    int combinations = 1;
    for (int d = 0; d < dimensions; ++d)
        combinations *= 8;
    int32_t calls = 0;
    std::vector<SpeakerArrangement> inputs(static_cast<size_t>(m_audioInputBuses));
    std::vector<SpeakerArrangement> outputs(static_cast<size_t>(m_audioOutputBuses));
    for (int k = 0; k < combinations && calls < VST3ProbeLimits::kMaxCalls && !m_threw; ++k) {
        // Each dimension's count minus one: main input, further inputs, main output, further
        // outputs, the main input's running fastest.
        int digits[4] = {};
        // Reads k as a number in base 8. With one input and one output bus, k = 10 gives the
        // digits 2 and 1, and as a digit is the channel count minus one, that proposes 3 channels
        // in and 2 out.
        int rest = k;
        for (int d = 0; d < dimensions; ++d, rest /= 8)
            digits[d] = rest % 8;
        int d = 0;
        // -1 marks a direction without buses and turns into the empty arrangement. The digits are
        // taken in the order in which the dimensions were counted, so a dimension that is absent
        // does not shift the rest.
        const int mainIn = m_audioInputBuses > 0 ? digits[d++] : -1;
        const int moreIn = m_audioInputBuses > 1 ? digits[d++] : 0;
        const int mainOut = m_audioOutputBuses > 0 ? digits[d++] : -1;
        const int moreOut = m_audioOutputBuses > 1 ? digits[d++] : 0;
        auto arrangement = [](int digit) { return digit < 0 ? 0 : GetDefaultSpeakerArrangement(digit + 1); };
        for (int32_t a = m_audioInputBuses ? 1 : 0; a <= m_audioInputBuses; ++a)
            for (int32_t b = m_audioOutputBuses ? 1 : 0;
                 b <= m_audioOutputBuses && calls < VST3ProbeLimits::kMaxCalls; ++b) {
                // With one active bus the further buses' count goes unused: the proposal is the one
                // made at its first count, and the answer would add nothing. Skipping the repeats
                // keeps the order and the list it finds, in a third of the calls for two buses.
                if ((a == 1 && moreIn != 0) || (b == 1 && moreOut != 0))
                    continue;
                // Only the first a inputs get channels; the rest are proposed as empty. The
                // outputs follow the same rule with b.
                for (int32_t n = 0; n < m_audioInputBuses; ++n)
                    inputs[size_t(n)] = n >= a ? 0 : arrangement(n == 0 ? mainIn : moreIn);
                for (int32_t n = 0; n < m_audioOutputBuses; ++n)
                    outputs[size_t(n)] = n >= b ? 0 : arrangement(n == 0 ? mainOut : moreOut);
                // A refused proposal costs one call as well; AddConfigurations adds its own
                // queries to the same counter.
                ++calls;
                if (Ask<tresult>(faults, m_threw, "setBusArrangements", kResultFalse, [&] {
                        return m_processor->setBusArrangements(inputs.data(), m_audioInputBuses,
                                                               outputs.data(), m_audioOutputBuses);
                    }) == kResultOk)
                    AddConfigurations(inputs, outputs, a, b, calls);
            }
    }
    m_probeKeys.clear();
    // The list is filled once: growing it by one configuration at a time copied it every time.
    DSP::CIOConfigurations& list = m_processInfo.GetEditableIOConfigurations();
    list.GetVector().SetSize(int(m_probeFound.size()), true);
    for (size_t i = 0; i < m_probeFound.size(); ++i)
        list.GetVector()[int(i)] = m_probeFound[i];
    m_probeFound.clear();
    // Entry 0 is there even if the plug-in threw early, as the default configuration was added
    // before any proposal.
    m_processInfo.CopyFrom(list.GetVector()[0]);
    m_processInfo.AdoptAlternativeChannelCounts();
    m_processInfo.AdoptAlternativeBuses();
    m_processInfo.SetDefaultIOConfigurationIndex(0);
}

void CVST3AudioProcessor::ReadControllerFacts()
{
    // A flat table of 16 x 130 = 2080 entries, found by channel * 130 + slot: controller 7 on the
    // second channel is entry 137. -1 means not mapped. It is filled before the early return
    // because QueueInputEvent indexes it without checking its size.
    m_midiMapping.assign(size_t(16 * kMidiMappingSlots), -1);
    if (!m_controller)
        return;
    PluginHost::CPluginFaultLog* faults = m_params.GetFaultLog();
    if (m_eventInputBuses > 0) {
        // All assignments are asked for once, here, so that a block only has to read the table.
        if (CAsked<IMidiMapping> mapping{AskQuery<IMidiMapping>(faults, m_threw, m_controller), faults}) {
            for (int16 channel = 0; channel < 16; ++channel)
                for (int32_t slot = 0; slot < kMidiMappingSlots; ++slot) {
                    ParamID id = 0;
                    if (Ask<tresult>(faults, m_threw, "getMidiControllerAssignment", kResultFalse, [&] {
                            return mapping->getMidiControllerAssignment(0, channel, CtrlNumber(slot), id);
                        }) == kResultOk)
                        m_midiMapping[size_t(channel * kMidiMappingSlots + slot)] = m_params.GetIndex(id);
                }
        }
    }
    UnitID units[16];
    // Tells which entries of units were really answered; the others are uninitialised and must not
    // be compared.
    bool known[16] = {};
    if (CAsked<IUnitInfo> unitInfo{AskQuery<IUnitInfo>(faults, m_threw, m_controller), faults})
        for (int32 channel = 0; channel < 16; ++channel)
            known[channel] = Ask<tresult>(faults, m_threw, "getUnitByBus", kResultFalse, [&] {
                                 return unitInfo->getUnitByBus(kEvent, kInput, 0, channel, units[channel]);
                             }) == kResultOk;
    for (int32_t i = 0; i < m_params.GetParamCount(); ++i) {
        if (m_params.GetParamId(i) == 0xFFFFFFFFu)
            continue;
        // A plug-in with several bypass parameters ends up with the last one in m_bypassIndex.
        const ParameterInfo& info = m_params.GetAdapter(i).GetParameterInfo();
        if (info.flags & ParameterInfo::kIsBypass)
            m_bypassIndex = i;
        if (info.flags & ParameterInfo::kIsProgramChange)
            for (int channel = 0; channel < 16; ++channel)
                if (m_programChangeIndex[channel] < 0 && known[channel] && units[channel] == info.unitId) {
                    // One program parameter serves one channel, the first of its unit that has
                    // none yet. If channels 0 and 1 share a unit with a single such parameter,
                    // channel 0 takes it and channel 1 is left to the mapping below.
                    m_programChangeIndex[channel] = i;
                    m_programChangeSteps[channel] = info.stepCount;
                    break;
                }
    }
    // Without a program change parameter of the channel's unit, the one the MIDI mapping names.
    CAsked<IMidiMapping> mapping{
        m_eventInputBuses > 0 ? AskQuery<IMidiMapping>(faults, m_threw, m_controller) : nullptr, faults};
    for (int16 channel = 0; mapping && channel < 16; ++channel) {
        ParamID id = 0;
        if (m_programChangeIndex[channel] >= 0 ||
            Ask<tresult>(faults, m_threw, "getMidiControllerAssignment", kResultFalse, [&] {
                return mapping->getMidiControllerAssignment(0, channel, kCtrlProgramChange, id);
            }) != kResultOk)
            continue;
        // A negative index means the id the plug-in named is not in the parameter table; the
        // channel then stays without a program parameter and its program changes are dropped.
        const int32_t index = m_params.GetIndex(id);
        if (index < 0)
            continue;
        m_programChangeIndex[channel] = index;
        m_programChangeSteps[channel] = m_params.GetAdapter(index).GetParameterInfo().stepCount;
    }
}

// IAudioProcessor

const DSP::IIOConfiguration* CVST3AudioProcessor::GetIOConfiguration() const
{
    const auto& list = m_processInfo.GetIOConfigurations();
    // m_selected is set only when Init was given a valid index. Otherwise the process info itself
    // answers, which holds a copy of the first configuration.
    if (m_selected >= 0 && m_selected < list.GetCount())
        return list.GetAt(m_selected);
    return &m_processInfo;
}

int CVST3AudioProcessor::GetTailSize() const
{
    if (!m_processor)
        return 0;
    const uint32 tail = PluginHost::CallPlugin(m_params.GetFaultLog(), "getTailSamples", uint32(0),
                                               [&] { return m_processor->getTailSamples(); });
    // Values that do not fit an int become -1, among them the all-ones value with which VST 3
    // reports an endless tail.
    return tail > uint32(INT32_MAX) ? -1 : int(tail);
}

// The host's question goes through the guard (0 after a throw); set-up and blocks ask LatencySamples.
int CVST3AudioProcessor::GetLatency() const
{
    return PluginHost::CallPlugin(m_params.GetFaultLog(), "getLatencySamples", 0,
                                  [&] { return LatencySamples(); });
}

int CVST3AudioProcessor::LatencySamples() const
{
    // This call has no guard of its own: a throw reaches GetLatency's guard, Init's handler or
    // UpdateDelayLines. The cap is 4,194,304 samples, about 87 s at 48 kHz.
    if (!m_processor)
        return 0;
    // A latency beyond what the delay lines take is nonsense; they cap it too.
    return int(std::min<uint32>(m_processor->getLatencySamples(), uint32(1) << 22));
}

void CVST3AudioProcessor::Init(double sampleRate, const Plugin::AudioProcessorSetup& setup)
{
    // Set-up counts as activity, so the watchdog does not take the time spent here for a host that
    // has stopped.
    m_blockSeen = true;
    std::lock_guard<CProcessLock> guard(m_lock);
    m_processing = true;
    m_processMode = setup.offline ? kOffline : kRealtime;
    // Stays false until the last step of the set-up has succeeded, so each early return or throw
    // below leaves a processor that only gives silence.
    m_prepared = false;
    if (!m_processor || !m_component || !(sampleRate > 0.0) || !Finite(sampleRate))
        return;
    // A throw from the plug-in while it is set up leaves the processor unprepared (blocks are
    // silent) with the fault in the log; it is not asked to process.
    PluginHost::CPluginFaultLog* faults = m_params.GetFaultLog();
    // Updated before the plug-in calls below, so that a throw is logged under the name of the step
    // that caused it.
    const char* call = "setProcessing";
    bool activated = false;
    auto fail = [&](const char* what) {
        if (faults)
            faults->Note(call, what);
        // Cleared without calling setProcessing(0), because a plug-in that has just thrown is
        // asked for as little as possible: only for setActive(0), and only if its activation had
        // been attempted.
        m_started = false;
        if (activated)
            PluginHost::CallPlugin(faults, "setActive", kResultFalse,
                                   [&] { return m_component->setActive(0); });
        m_active = false;
    };
    try {
        // VST 3 wants setup and bus arrangements changed only while the component is inactive. So
        // processing stops first, then the component is deactivated, and both are turned on again
        // in reverse order at the end.
        SetProcessing(false);
        call = "setActive";
        m_active = false;
        m_component->setActive(0);
        m_sampleRate = sampleRate;
        // 0 stands for a size the host did not give, in which case 1024 is used. A host block
        // larger than the resulting size is not refused; Process cuts it into pieces.
        m_maxBlockSize = setup.maxBlockSize < 1 ? 0 : std::min(setup.maxBlockSize, int32_t(1) << 20);
        const int32_t blockSize = m_maxBlockSize > 0 ? m_maxBlockSize : kDefaultBlockSize;
        ProcessSetup processSetup{m_processMode, kSample32, blockSize, sampleRate};
        call = "setupProcessing";
        m_processor->setupProcessing(processSetup);

        const auto& list = m_processInfo.GetIOConfigurations();
        const VST3BusSetup* busSetup = nullptr;
        // Only an index given by the host is stored. A setup found by search is applied but leaves
        // -1, and GetIOConfiguration then answers with the general info.
        m_selected = -1;
        if (setup.configurationIndex >= 0 && setup.configurationIndex < int32_t(m_busSetups.size())) {
            m_selected = setup.configurationIndex;
            busSetup = &m_busSetups[size_t(m_selected)];
        } else if (!m_busSetups.empty()) {
            const int best =
                DSP::FindIOConfiguration(m_processInfo, -1, -1, m_audioInputBuses, m_audioOutputBuses);
            busSetup = &m_busSetups[best >= 0 && best < list.GetCount() ? size_t(best) : 0];
        }
        std::vector<SpeakerArrangement> inputs(static_cast<size_t>(m_audioInputBuses));
        std::vector<SpeakerArrangement> outputs(static_cast<size_t>(m_audioOutputBuses));
        if (busSetup) {
            for (int32_t i = 0; i < m_audioInputBuses; ++i)
                inputs[size_t(i)] = (*busSetup)[size_t(i)].arrangement;
            for (int32_t i = 0; i < m_audioOutputBuses; ++i)
                outputs[size_t(i)] = (*busSetup)[size_t(m_audioInputBuses + i)].arrangement;
            call = "setBusArrangements";
            // The answer is not needed here: prepare asks for each arrangement afterwards and
            // works with what the plug-in really took.
            m_processor->setBusArrangements(inputs.data(), m_audioInputBuses, outputs.data(),
                                            m_audioOutputBuses);
        }
        auto prepare = [&](BusDirection direction, std::vector<AudioBusBuffers>& buses,
                           std::vector<AudioBusBuffers>& flushBuses, int32_t wanted, int32_t offset) {
            int32_t total = 0;
            for (int32_t i = 0; i < int32_t(buses.size()); ++i) {
                SpeakerArrangement arrangement = 0;
                call = "getBusArrangement";
                if (m_processor->getBusArrangement(direction, i, arrangement) != kResultOk)
                    arrangement = busSetup ? (*busSetup)[size_t(offset + i)].arrangement : 0;
                // Without a recorded setup only the first bus of a direction is switched on.
                bool active = busSetup ? (*busSetup)[size_t(offset + i)].active : i == 0;
                // Buses are switched off once the earlier ones cover the wanted channels: with 2
                // wanted and two stereo buses, the second goes off. A negative number sets no
                // limit.
                if (wanted >= 0 && total >= wanted)
                    active = false;
                call = "activateBus";
                m_component->activateBus(kAudio, direction, i, active ? 1 : 0);
                // Inactive buses are counted too. The plug-in still receives their buffer entries,
                // so they need pointers and scratch space like the others.
                const int32_t channels = std::min(SpeakerCount(arrangement), 64);
                buses[size_t(i)] = AudioBusBuffers{channels, 0, {nullptr}};
                flushBuses[size_t(i)] = AudioBusBuffers{channels, 0, {nullptr}};
                total += channels;
            }
            return total;
        };
        m_inputChannels = prepare(kInput, m_inputBuses, m_flushInputBuses, setup.inputsCount, 0);
        m_outputChannels =
            prepare(kOutput, m_outputBuses, m_flushOutputBuses, setup.outputsCount, m_audioInputBuses);
        // Pointer arrays: inputs, then outputs; the flush buses share a block of null pointers.
        m_inputPointers.assign(size_t(m_inputChannels + m_outputChannels) * 2, nullptr);
        m_outputPointers.assign(size_t(m_inputChannels + m_outputChannels), nullptr);
        // Each bus gets its own run of slots in one block: with stereo in and out, the input uses
        // slots 0 and 1, the output 2 and 3. BindWholeBlock relies on this layout, and the vector
        // must not be resized while the buses point into it.
        float** next = m_inputPointers.data();
        for (auto& bus : m_inputBuses) {
            bus.channelBuffers32 = next;
            next += bus.numChannels;
        }
        for (auto& bus : m_outputBuses) {
            bus.channelBuffers32 = next;
            next += bus.numChannels;
        }
        // These slots stay null, since the flush they serve carries zero samples and so has no
        // audio to point at.
        float** nulls = m_outputPointers.data();
        for (auto* buses : {&m_flushInputBuses, &m_flushOutputBuses})
            for (auto& bus : *buses) {
                bus.channelBuffers32 = nulls;
                nulls += bus.numChannels;
            }
        // Input channel n and output channel n share scratch buffer n, hence the larger of the two
        // counts. A piece never exceeds blockSize, so that length is enough.
        m_scratch.resize(size_t(std::max(m_inputChannels, m_outputChannels)));
        for (auto& buffer : m_scratch)
            buffer.assign(size_t(blockSize), 0.0f);
        m_delayLines.Configure(0, std::min(m_inputChannels, m_outputChannels));
        // The system time costs a clock read per block: only for a plug-in that asks for it (one
        // that does not say what it needs gets everything).
        m_wantsSystemTime = true;
        call = "queryInterface";
        void* found = nullptr;
        if (m_processor->queryInterface(IProcessContextRequirements::iid.bytes, &found) == kResultOk &&
            found) {
            // The holder releases the interface even if the next call throws on its way to the
            // handler below.
            CAsked<IProcessContextRequirements> requirements{static_cast<IProcessContextRequirements*>(found),
                                                             faults};
            call = "getProcessContextRequirements";
            m_wantsSystemTime = (requirements->getProcessContextRequirements() &
                                 IProcessContextRequirements::kNeedSystemTime) != 0;
        }
        call = "setActive";
        // Both flags go up before the call, so that a plug-in throwing inside setActive(1) is
        // still deactivated by fail.
        activated = m_active = true;
        m_component->setActive(1);
        call = "setProcessing";
        SetProcessing(true);
        call = "getLatencySamples";
        // Asked only now, since a plug-in can settle its latency while it is set up and activated.
        m_delayLines.Configure(LatencySamples(), -1);
        // -1 cannot equal a real latency, so the next UpdateDelayLines clears the lines and sets
        // their delay.
        m_delayLatency = -1;
        m_prepared = true;
        m_blockSeen = true;

    } catch (const std::exception& exception) {
        fail(exception.what());
    } catch (...) {
        fail(nullptr);
    }
}

void CVST3AudioProcessor::ProcessFaulted(const char* call) noexcept
{
    // Called while the lock is held or from within the block itself. The queued events and changes
    // are dropped as well, so the first block after the next Init does not begin with leftovers.
    m_prepared.store(false, std::memory_order_relaxed);
    m_inputEvents.Clear();
    m_inputChanges.Clear();
    m_sysExTarget.RecycleBuffers();
    if (PluginHost::CPluginFaultLog* faults = m_params.GetFaultLog())
        faults->Note(call, nullptr);
}

// A throw goes to the caller (Init's own handler).
void CVST3AudioProcessor::SetProcessing(bool start)
{
    // Repeated starts or stops do not reach the plug-in; m_started remembers the last request
    // passed on.
    if (m_started == start || !m_processor)
        return;
    m_started = start;
    m_processor->setProcessing(start ? 1 : 0);
}

void CVST3AudioProcessor::GuardedSetProcessing(bool start)
{
    bool threw = false;
    PluginHost::CallPlugin(
        m_params.GetFaultLog(), "setProcessing", 0,
        [&] {
            SetProcessing(start);
            return 0;
        },
        &threw);
    // A plug-in that threw here is in no known state: silent until the next Init.
    if (threw)
        m_prepared.store(false, std::memory_order_relaxed);
}

void CVST3AudioProcessor::StartProcessing()
{
    // Only a plug-in that Init set up and activated is started.
    if (m_prepared.load(std::memory_order_relaxed))
        GuardedSetProcessing(true);
}

void CVST3AudioProcessor::StopProcessing()
{
    GuardedSetProcessing(false);
}

void CVST3AudioProcessor::SetInputParamValue(int index, double value)
{
    // An index outside the table is ignored.
    if (index >= 0 && index < m_params.GetCount())
        m_params.GetAdapter(index).SetPlainValueSilently(value);
}

// Processing

bool CVST3AudioProcessor::CollectChanges()
{
    // Starts from an empty list, so changes left from earlier would be lost; each user therefore
    // sends the list before collecting again.
    m_inputChanges.Clear();
    bool any = false;
    for (int32_t i = 0; i < m_params.GetParamCount(); ++i) {
        const double value = m_params.GetNormalizedValue(i);
        if (value == m_lastSent[size_t(i)] || m_params.GetParamId(i) == 0xFFFFFFFFu)
            continue;
        // Marked as sent already here, before anything is delivered. Whoever calls this must pass
        // m_inputChanges on when it returns true, or the plug-in misses those values; Process does
        // so even when bypassed.
        m_lastSent[size_t(i)] = value;
        int32 queueIndex = 0;
        int32 pointIndex = 0;
        // Table values carry no time of their own, so they take effect at sample 0 of the block.
        if (IParamValueQueue* queue = m_inputChanges.addParameterData(m_params.GetParamId(i), queueIndex))
            queue->addPoint(0, value, pointIndex);
        any = true;
    }
    return any;
}

void CVST3AudioProcessor::Flush(ProcessContext* context)
{
    ProcessData data{};
    data.processMode = m_processMode;
    data.symbolicSampleSize = kSample32;
    // A block without samples only delivers parameter changes and events. No output lists are set,
    // so nothing the plug-in reports here is picked up. The caller must hold the lock.
    data.numSamples = 0;
    data.numInputs = int32(m_flushInputBuses.size());
    data.numOutputs = int32(m_flushOutputBuses.size());
    data.inputs = m_flushInputBuses.empty() ? nullptr : m_flushInputBuses.data();
    data.outputs = m_flushOutputBuses.empty() ? nullptr : m_flushOutputBuses.data();
    data.inputParameterChanges = &m_inputChanges;
    data.inputEvents = &m_inputEvents;
    data.processContext = context;
    try {
        m_processor->process(data);
    } catch (...) {
        ProcessFaulted();
    }
    // Emptied after a successful call as well, so that the next block does not send the same
    // changes twice.
    m_inputEvents.Clear();
    m_inputChanges.Clear();
}

void CVST3AudioProcessor::FillContext(const DSP::ITransportInfo* transport)
{
    // Without transport or system time the context stays as the last such block left it (the
    // sample rate alone): nothing to write again.
    const bool bare = !transport && !m_wantsSystemTime;
    if (bare && m_contextBare && m_context.sampleRate == m_sampleRate)
        return;
    m_contextBare = bare;
    // Starting from zero clears the validity flags of the last block; each value below sets its
    // flag only if it passes its check, and the plug-in should ignore the rest.
    m_context = ProcessContext{};
    m_context.sampleRate = m_sampleRate;
    if (m_wantsSystemTime) {
        m_context.systemTime = SystemNanoseconds();
        m_context.state = ProcessContext::kSystemTimeValid;
    }
    if (!transport)
        return;
    // Values a host cannot mean (not finite, a zero or negative signature) are not reported.
    const double tempo = transport->GetTempo();
    const int32 numerator = transport->GetTimeSigNumerator();
    const int32 denominator = transport->GetTimeSigDenominator();
    const double position = transport->GetPositionInQuarterNotes();
    const double bar = transport->GetBarStartInQuarterNotes();
    m_context.projectTimeSamples = transport->GetPositionInSamples();
    if (Finite(tempo) && tempo > 0.0) {
        m_context.tempo = tempo;
        m_context.state |= ProcessContext::kTempoValid;
    }
    if (numerator > 0 && denominator > 0) {
        m_context.timeSigNumerator = numerator;
        m_context.timeSigDenominator = denominator;
        m_context.state |= ProcessContext::kTimeSigValid;
    }
    if (Finite(position)) {
        m_context.projectTimeMusic = position;
        m_context.state |= ProcessContext::kProjectTimeMusicValid;
    }
    if (Finite(bar)) {
        m_context.barPositionMusic = bar;
        m_context.state |= ProcessContext::kBarPositionValid;
    }
    if (transport->IsPlaying())
        m_context.state |= ProcessContext::kPlaying;
    if (transport->IsRecording())
        m_context.state |= ProcessContext::kRecording;
    const double cycleStart = transport->GetCycleStartInQuarterNotes();
    const double cycleEnd = transport->GetCycleEndInQuarterNotes();
    // The cycle counts only when it is switched on and both ends are finite, and then both flags
    // are set together.
    if (transport->IsCycleActive() && Finite(cycleStart) && Finite(cycleEnd)) {
        m_context.cycleStartMusic = cycleStart;
        m_context.cycleEndMusic = cycleEnd;
        m_context.state |= ProcessContext::kCycleActive | ProcessContext::kCycleValid;
    }
}

// Moves the context on to the next piece of a block that was cut up, since FillContext runs once
// per block. A bare context has no state flags and is left unchanged here, which is what allows
// FillContext to skip refilling it.
void CVST3AudioProcessor::AdvanceContext(int32_t samples)
{
    if (samples < 1)
        return;
    if (m_context.state & (ProcessContext::kPlaying | ProcessContext::kRecording)) {
        m_context.projectTimeSamples += samples;
        if (m_sampleRate > 1.0 && (m_context.state & ProcessContext::kTempoValid)) {
            // At 48 kHz and tempo 120, 48000 samples last 1 s, which is 2 quarter notes in 4/4.
            double quarters = samples / m_sampleRate * m_context.tempo / 60.0;
            const int32 denominator = m_context.timeSigDenominator;
            if (denominator != 0)
                quarters *= 4.0 / denominator;
            m_context.projectTimeMusic += quarters;
            // The bar length in quarter notes: 4/4 gives 4, 6/8 gives 3 and 7/8 gives 3.5.
            const double barLength = denominator != 0 ? m_context.timeSigNumerator * 4.0 / denominator
                                                      : double(m_context.timeSigNumerator);
            // One floor division: a position far ahead of the bar start does not loop.
            const double ahead = m_context.projectTimeMusic - m_context.barPositionMusic;
            // With the bar start at 0, a bar length of 4 and a position of 9.5, the floor of 9.5 /
            // 4 is 2, so the bar start moves to 8.
            if (barLength > 0.0 && Finite(ahead) && ahead >= barLength)
                m_context.barPositionMusic += std::floor(ahead / barLength) * barLength;
        }
    }
    // The clock is not read again for later pieces but moved on by their length: 512 samples at 48
    // kHz add 10,666,666 ns.
    if (m_sampleRate > 1.0 && (m_context.state & ProcessContext::kSystemTimeValid))
        m_context.systemTime += int64_t(samples / m_sampleRate * 1e9);
}

void CVST3AudioProcessor::QueueInputEvent(const MIDI::IConstMIDIEvent& event, int32_t offset)
{
    MIDI::CMIDIEvent local(event);
    // The offset counts from the start of the current piece, not of the host's block.
    local.SetTime(offset);
    if (MIDI::IsSysEx(local)) {
        // The target was given m_inputEvents in the constructor, so SysEx ends up in the same
        // event list as the notes.
        m_sysExTarget.ProcessEvent(local);
        return;
    }
    const int type = MIDI::GetMessageType(local);
    // The event's channels start at 1, while the tables start at 0; the clamp keeps any other
    // value inside them.
    const int channel = std::clamp(MIDI::GetChannel(local) - 1, 0, 15);
    const uint8_t* bytes = local.GetBytes();
    // VST 3 has no controller events on input, so controllers become points in the queue of the
    // parameter assigned to them. A controller the plug-in has not assigned is dropped.
    auto mapped = [&](int slot, double value) {
        const int32_t index = m_midiMapping[size_t(channel * kMidiMappingSlots + slot)];
        if (index < 0)
            return;
        int32 queueIndex = 0;
        int32 pointIndex = 0;
        if (IParamValueQueue* queue = m_inputChanges.addParameterData(m_params.GetParamId(index), queueIndex))
            queue->addPoint(offset, value, pointIndex);
    };
    switch (type) {
    case MIDI::kNoteOn:
    case MIDI::kNoteOff:
    case MIDI::kPolyAftertouch: {
        Event converted{};
        if (OrloExt::VST3Plugin::VST3Utils::MIDIEventToVST3Event(local, converted))
            m_inputEvents.addEvent(converted);
        break;
    }
    case MIDI::kControlChange:
        mapped(bytes[1] & 0x7F, (bytes[2] & 0x7F) / 127.0);
        break;
    case MIDI::kChannelAftertouch:
        mapped(kAfterTouch, (bytes[1] & 0x7F) / 127.0);
        break;
    case MIDI::kPitchBend: {
        // The two 7-bit halves make 0 to 16383, the low one first. The centre, bytes 0 and 64, is
        // 8192 and maps to about 0.50003; bytes 127 and 127 map to 1.0.
        const int bend = ((bytes[2] & 0x7F) << 7 | (bytes[1] & 0x7F)) - 8192;
        mapped(kPitchBend, (bend + 8192) / 16383.0);
        break;
    }
    case MIDI::kProgramChange: {
        const int32_t index = m_programChangeIndex[channel];
        const int32_t steps = m_programChangeSteps[channel];
        const int program = bytes[1] & 0x7F;
        // Programs past the last step are ignored, and a step count below 1 would make the
        // division meaningless. With 127 steps, program 5 becomes 5 / 127, about 0.039.
        if (index < 0 || steps < 1 || steps < program)
            break;
        int32 queueIndex = 0;
        int32 pointIndex = 0;
        if (IParamValueQueue* queue = m_inputChanges.addParameterData(m_params.GetParamId(index), queueIndex))
            queue->addPoint(offset, double(program) / steps, pointIndex);
        break;
    }
    default:
        break;
    }
}

void CVST3AudioProcessor::DeliverOutputs(MIDI::IMIDITarget* target, int32_t start)
{
    if (target) {
        const int32 count = m_outputEvents.getEventCount();
        for (int32 i = 0; i < count; ++i) {
            Event event{};
            if (m_outputEvents.getEvent(i, event) != kResultOk)
                continue;
            // Turns an offset within the piece into a time within the host's block: offset 10 in
            // the piece starting at 1024 becomes 1034. Negative offsets count as 0.
            const double time = double(start) + std::max(event.sampleOffset, 0);
            if (event.type == Event::kDataEvent) {
                // Null or absurd sizes are the plug-in's nonsense: dropped.
                if (!event.data.bytes || event.data.size == 0 ||
                    event.data.size > OrloExt::VST3Plugin::VST3Utils::CVST3MIDITarget::kMaxSysExSize)
                    continue;
                // A SysEx message leaves in pieces of 4 bytes with the same time, the last one
                // filled up with zeros: 6 bytes make two pieces, the second ending in two zeros.
                for (uint32 offset = 0; offset < event.data.size; offset += 4) {
                    MIDI::CMIDIEvent piece;
                    piece.SetSize(4);
                    uint8_t* bytes = piece.GetBytes();
                    for (uint32 b = 0; b < 4; ++b)
                        bytes[b] = offset + b < event.data.size ? event.data.bytes[offset + b] : 0;
                    piece.SetTime(time);
                    target->ProcessEvent(piece);
                }
                continue;
            }
            MIDI::CMIDIEvent converted;
            if (OrloExt::VST3Plugin::VST3Utils::VST3EventToMIDIEvent(event, converted)) {
                converted.SetTime(time);
                target->ProcessEvent(converted);
            }
        }
    }
    // Emptied without a target too, or events would pile up from block to block.
    m_outputEvents.Clear();
    const int32 queues = m_outputChanges.getParameterCount();
    for (int32 i = 0; i < queues; ++i) {
        // Our own list holds only our own queues: read without virtual calls.
        auto* queue = static_cast<CParamValueQueue*>(m_outputChanges.getParameterData(i));
        int32 offset = 0;
        double value = 0.0;
        // Only the last point of a queue counts: the table keeps one value per parameter, the one
        // at the end of the block.
        if (!queue || queue->getPointCount() < 1 ||
            queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk)
            continue;
        // A plug-in reports the same parameters in the same order block after block: the index
        // found for this place last time is tried before the look-up.
        const ParamID id = queue->getParameterId();
        // The cached index is a guess and is used only if its id still matches; otherwise the
        // look-up replaces it for the next block.
        int32_t index = i < int32(m_outputIndexCache.size()) ? m_outputIndexCache[size_t(i)] : -1;
        if (index < 0 || m_params.GetParamId(index) != id) {
            index = m_params.GetIndex(id);
            if (i < int32(m_outputIndexCache.size()))
                m_outputIndexCache[size_t(i)] = index;
        }
        // Written as a negated range check so that a value that is not a number is dropped too.
        if (index < 0 || !(value >= 0.0 && value <= 1.0))
            continue;
        // The value the plug-in reports is its own: not sent back to it.
        m_lastSent[size_t(index)] = value;
        m_params.OnOutputValue(index, value);
    }
    m_outputChanges.Clear();
}

template <class Inputs, class Outputs>
void CVST3AudioProcessor::BindBuses(const Inputs& inputs, const Outputs& outputs, int32_t samples,
                                    int32_t start, int32_t length)
{
    const int hostInputs = inputs.GetCount();
    const int hostOutputs = outputs.GetCount();
    auto input = [&](int index) {
        auto* stream = inputs.At(index);
        // A stream that is missing, has no buffer or is shorter than the block is treated as
        // absent.
        return stream && stream->GetReadBuffer() && stream->GetSize() >= samples ? stream : nullptr;
    };
    auto output = [&](int index) {
        auto* stream = outputs.At(index);
        return stream && stream->GetWriteBuffer() && stream->GetSize() >= samples ? stream : nullptr;
    };
    // Host streams in place where they are plain, else the scratch buffers.
    int channel = 0;
    for (auto& bus : m_inputBuses)
        for (int32 c = 0; c < bus.numChannels; ++c, ++channel) {
            // A host with a single input feeds it to all the plug-in's input channels; in other
            // cases a channel the host does not have reads zeros.
            const DSP::IAudioStream* stream = channel < hostInputs ? input(channel)
                                              : hostInputs == 1    ? input(0)
                                                                   : nullptr;
            float* scratch = m_scratch[size_t(channel)].data();
            // Only a channel's own stream is used in place. A mono input spread over further
            // channels is copied for each of them, so no two input channels share one buffer.
            if (stream && stream->GetStride() == 1 && channel < hostInputs) {
                bus.channelBuffers32[c] = const_cast<float*>(stream->GetReadBuffer()) + start;
            } else {
                for (int32_t i = 0; i < length; ++i)
                    scratch[i] =
                        stream ? stream->GetReadBuffer()[std::ptrdiff_t(start + i) * stream->GetStride()]
                               : 0.0f;
                bus.channelBuffers32[c] = scratch;
            }
        }
    channel = 0;
    m_allOutputsInPlace = true;
    for (auto& bus : m_outputBuses)
        for (int32 c = 0; c < bus.numChannels; ++c, ++channel) {
            auto* stream = channel < hostOutputs ? output(channel) : nullptr;
            if (stream && stream->GetStride() == 1) {
                bus.channelBuffers32[c] = stream->GetWriteBuffer() + start;
            } else {
                // Also taken for a channel the host does not have: the plug-in still needs
                // somewhere to write, and Process later discards that audio.
                bus.channelBuffers32[c] = m_scratch[size_t(channel)].data();
                m_allOutputsInPlace = false;
            }
        }
}

void CVST3AudioProcessor::Process(const Plugin::AudioProcessContext& context)
{
    // The watchdog's flags change only when the host stopped or resumed sending blocks: a block
    // reads them and writes nothing otherwise.
    if (!m_blockSeen.load(std::memory_order_relaxed))
        m_blockSeen.store(true, std::memory_order_relaxed);
    // Held until the method returns, so set-up, release and timer flushes wait or give way. The
    // members written below it are therefore not touched by two threads at once.
    CProcessLock::CBlock block(m_lock);
    if (!m_processing.load(std::memory_order_relaxed))
        m_processing.store(true, std::memory_order_relaxed);
    m_processMode = context.offline ? kOffline : kRealtime;
    const int32_t samples = std::max(context.samplesCount, 0);
    auto output = [&](int index) -> DSP::IAudioStream* {
        auto* stream = const_cast<DSP::IAudioStream*>(context.outputs->GetAt(index));
        return stream && stream->GetWriteBuffer() && stream->GetSize() >= samples ? stream : nullptr;
    };
    auto silence = [&](DSP::IAudioStream* stream, int from, int count) {
        float* buffer = stream->GetWriteBuffer();
        const int stride = stream->GetStride();
        for (int i = from; i < from + count; ++i)
            buffer[std::ptrdiff_t(i) * stride] = 0.0f;
    };
    auto silenceAll = [&] {
        const int count = context.outputs ? context.outputs->GetCount() : 0;
        for (int j = 0; j < count; ++j)
            if (DSP::IAudioStream* stream = output(j))
                silence(stream, 0, samples);
    };
    // Before a successful Init the plug-in is not ready: the outputs stay silent.
    if (!m_processor || !m_prepared.load(std::memory_order_relaxed)) {
        silenceAll();
        return;
    }
    // Collected ahead of the branches below, since both the normal and the bypassed path have to
    // deliver the changes.
    const bool changes = CollectChanges();
    const bool bypassed = m_bypassed.load(std::memory_order_relaxed);
    // A plug-in that threw out of its latency is not called again in this block either.
    const int latency = m_bypassIndex < 0 ? UpdateDelayLines() : 0;
    // Only a plug-in without a bypass parameter is asked for its latency here, because only then
    // does the host do the bypassing and need the delay lines.
    if (latency < 0) {
        silenceAll();
        return;
    }
    if (bypassed && m_bypassIndex < 0) {
        // The input goes out delayed by the plug-in's latency, so switching bypass does not shift
        // the audio in time. MIDI is passed through, and parameter changes still reach the plug-in
        // by a flush so that it is up to date when bypass ends.
        m_delayLines.ProcessBypassed(context);
        if (context.midiInput && context.midiOutput)
            for (int i = 0; i < context.midiInput->GetCount(); ++i)
                context.midiOutput->ProcessEvent(*context.midiInput->GetAt(i));
        if (changes) {
            FillContext(context.transport);
            Flush(&m_context);
        }
        return;
    }
    // The lines are fed while the plug-in is working too, so that they already hold the recent
    // input when bypass is switched on.
    if (latency > 0)
        m_delayLines.Feed(context);
    FillContext(context.transport);
    const int32_t blockSize = m_maxBlockSize > 0 ? m_maxBlockSize : kDefaultBlockSize;
    const int midiCount = context.midiInput ? std::min(context.midiInput->GetCount(), kMaxInputEvents) : 0;
    int midiIndex = 0;
    // Containers of the framework's own streams are read inline; any other through its virtual calls.
    const DSP::CAudioStreams* boundInputs = m_boundInputs.Bind(context.inputs);
    const DSP::CAudioStreams* boundOutputs = m_boundOutputs.Bind(context.outputs);
    const bool bound = (boundInputs || !context.inputs) && (boundOutputs || !context.outputs);
    const int hostOutputs =
        bound ? DSP::BoundStreams{boundOutputs}.GetCount() : DSP::VirtualStreams{context.outputs}.GetCount();
    // With pieces of 1024, a block of 2500 samples runs as 1024, 1024 and 452. An empty block
    // still goes round once, which lets parameter changes through.
    for (int32_t start = 0; start < samples || (samples == 0 && start == 0); start += blockSize) {
        const int32_t length = std::min(blockSize, samples - start);
        // Channel pointers for this sub-block; the usual block has every channel in place.
        if (!bound) {
            BindBuses(DSP::VirtualStreams{context.inputs}, DSP::VirtualStreams{context.outputs}, samples,
                      start, length);
        } else if (start > 0 || length < samples || !BindWholeBlock(boundInputs, boundOutputs, samples)) {
            BindBuses(DSP::BoundStreams{boundInputs}, DSP::BoundStreams{boundOutputs}, samples, start,
                      length);
        }
        // Input MIDI of this sub-block; times that are not numbers or lie before it are dropped.
        while (midiIndex < midiCount) {
            const MIDI::IConstMIDIEvent& event = *context.midiInput->GetAt(midiIndex);
            const double time = event.GetTime() - start;
            if (!(time >= 0.0)) {
                ++midiIndex;
                continue;
            }
            // Left for a later piece, which expects events in order of time. With pieces of 1024,
            // an event at 1500 stops the first pass and is queued in the second at offset 476.
            if (time >= length)
                break;
            QueueInputEvent(event, int32_t(time));
            ++midiIndex;
        }
        ProcessData data{};
        data.processMode = m_processMode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = length;
        data.numInputs = int32(m_inputBuses.size());
        data.numOutputs = int32(m_outputBuses.size());
        data.inputs = m_inputBuses.empty() ? nullptr : m_inputBuses.data();
        data.outputs = m_outputBuses.empty() ? nullptr : m_outputBuses.data();
        data.inputParameterChanges = &m_inputChanges;
        data.outputParameterChanges = &m_outputChanges;
        data.inputEvents = &m_inputEvents;
        data.outputEvents = &m_outputEvents;
        data.processContext = &m_context;
        // A throw out of the block leaves it silent and the plug-in unprepared: it is asked for no
        // more blocks until the next Init. The guard costs nothing while nothing is thrown.
        try {
            m_processor->process(data);
        } catch (...) {
            ProcessFaulted();
            // The whole host block is silenced, including pieces the plug-in had already finished.
            silenceAll();
            return;
        }
        // Sent lists are emptied before the next piece, so table changes go out with the first
        // piece only and no event is played twice.
        m_inputEvents.Clear();
        m_inputChanges.Clear();
        m_sysExTarget.RecycleBuffers();
        DeliverOutputs(context.midiOutput, start);
        // Outputs written through scratch buffers go to their streams.
        if (!m_allOutputsInPlace) {
            int channel = 0;
            for (auto& bus : m_outputBuses)
                for (int32 c = 0; c < bus.numChannels; ++c, ++channel) {
                    DSP::IAudioStream* stream = channel < hostOutputs ? output(channel) : nullptr;
                    // Streams with stride 1 were written in place, and missing ones have nowhere
                    // to go. The copy has to happen in this pass, as the next piece uses the same
                    // scratch buffers.
                    if (stream && stream->GetStride() != 1) {
                        float* buffer = stream->GetWriteBuffer();
                        for (int32_t i = 0; i < length; ++i)
                            buffer[std::ptrdiff_t(start + i) * stream->GetStride()] =
                                m_scratch[size_t(channel)][size_t(i)];
                    }
                }
        }
        AdvanceContext(length);
        if (samples == 0)
            break;
    }
    // Host outputs beyond the plug-in's: a copy of a single output channel, else silence.
    for (int j = m_outputChannels; j < hostOutputs; ++j) {
        DSP::IAudioStream* stream = output(j);
        if (!stream)
            continue;
        // A mono plug-in in a stereo host has its channel 0 copied to channel 1. With no outputs,
        // or two and more, the extra host channels are filled with zeros.
        DSP::IAudioStream* first = m_outputChannels == 1 ? output(0) : nullptr;
        for (int32_t i = 0; i < samples; ++i)
            stream->GetWriteBuffer()[std::ptrdiff_t(i) * stream->GetStride()] =
                first ? first->GetReadBuffer()[std::ptrdiff_t(i) * first->GetStride()] : 0.0f;
    }
}

// The quick way for a block that is not cut up: the buses already point into the pointer block, so
// filling its slots binds them without walking the buses. When it answers false, the caller runs
// BindBuses, which sets each channel anew.
bool CVST3AudioProcessor::BindWholeBlock(const DSP::CAudioStreams* inputs, const DSP::CAudioStreams* outputs,
                                         int32_t samples)
{
    // The channels of all buses lie one after another in the pointer block, inputs first.
    float** pointers = m_inputPointers.data();
    if (!DSP::BindInPlace(inputs, m_inputChannels, pointers, outputs, m_outputChannels,
                          pointers + m_inputChannels, samples))
        return false;
    DSP::StoreIfChanged(m_allOutputsInPlace, true);
    return true;
}

// Returns the latency, or -1 after a throw. It runs for each block of a plug-in without a bypass
// parameter, so a latency that changes during playback is followed. Going from 64 to 128 samples
// keeps the lines' contents; coming from 0 clears them first.
int CVST3AudioProcessor::UpdateDelayLines()
{
    int latency;
    // A throw here is one out of the block: no later block reaches the plug-in until the next Init.
    try {
        latency = LatencySamples();
    } catch (...) {
        ProcessFaulted("getLatencySamples");
        return -1;
    }
    if (latency != m_delayLatency) {
        // Lines that were not fed (no latency) hold nothing of the recent input.
        if (m_delayLatency < 1)
            m_delayLines.ClearAll();
        m_delayLines.SetDelay(latency);
        m_delayLatency = latency;
    }
    return latency;
}

// Bypass

void CVST3AudioProcessor::SetBypass(bool bypassed)
{
    // Setting the parameter can raise its change event, and OnBypassParameterChanged would then
    // react to this very call; the flag makes it return.
    m_settingBypass = true;
    const bool changed = m_bypassed.exchange(bypassed) != bypassed;
    if (m_bypassIndex >= 0 && m_controller) {
        CVST3HostParamAdapter& parameter = m_params.GetAdapter(m_bypassIndex);
        const auto& info = parameter.GetInfo();
        parameter.SetValue(bypassed ? info.GetMax() : info.GetMin());
    }
    m_settingBypass = false;
    // Sent once for a real change, after the parameter has its new value and the flag is down
    // again.
    if (changed)
        m_bypassChanged.Notify();
}

void CVST3AudioProcessor::OnBypassParameterChanged()
{
    if (m_settingBypass || m_bypassIndex < 0)
        return;
    // The table holds the value on every thread; the controller is not asked here.
    const bool bypassed = m_params.GetNormalizedValue(m_bypassIndex) > 0.5;
    if (m_bypassed.exchange(bypassed) != bypassed)
        m_bypassChanged.Notify();
}

void CVST3AudioProcessor::ReloadValues()
{
    if (!m_controller)
        return;
    {
        // Under the lock no block can collect changes between the two writes below. Setting
        // m_lastSent along with the table keeps the values just read from being sent back to the
        // plug-in as changes.
        std::lock_guard<CProcessLock> guard(m_lock);
        for (int32_t i = 0; i < m_params.GetParamCount(); ++i) {
            if (m_params.GetParamId(i) == 0xFFFFFFFFu)
                continue;
            // If the controller throws, the table's present value stands in and the parameter
            // stays as it was.
            const double value = PluginHost::CallPlugin(
                m_params.GetFaultLog(), "getParamNormalized", m_params.GetNormalizedValue(i),
                [&] { return m_controller->getParamNormalized(m_params.GetParamId(i)); });
            m_params.SetNormalizedValue(i, value);
            m_lastSent[size_t(i)] = value;
        }
    }
    // Announced in a second pass, after the lock is gone: listeners see a complete table and do
    // not hold up the audio block.
    for (int32_t i = 0; i < m_params.GetParamCount(); ++i)
        if (m_params.GetParamId(i) != 0xFFFFFFFFu)
            m_params.OnParamChanged(m_params.GetParamId(i), m_params.GetNormalizedValue(i));
}

void CVST3AudioProcessor::DeliverPendingValues()
{
    // Waits for a running block instead of giving up as the watchdog does. CollectChanges comes
    // last in the condition because it marks values as sent; on an unprepared plug-in they would
    // be lost.
    std::lock_guard<CProcessLock> guard(m_lock);
    if (m_processor && m_prepared && CollectChanges())
        FlushWithoutTransport();
}

void CVST3AudioProcessor::FlushWithoutTransport()
{
    // A context of its own leaves m_context as the last block filled it, which FillContext counts
    // on when it skips the refill.
    ProcessContext context{};
    context.sampleRate = m_sampleRate;
    context.systemTime = SystemNanoseconds();
    context.state = ProcessContext::kSystemTimeValid;
    Flush(&context);
}

// Timers

void CVST3AudioProcessor::OnWatchdog()
{
    if (!m_prepared)
        return;
    // Clears the flag and learns whether a block came since the last tick; if so, the count starts
    // again.
    if (m_blockSeen.exchange(false)) {
        m_watchdogTicks = 0;
        return;
    }
    if (m_processing && ++m_watchdogTicks >= kWatchdogTicks) {
        // Only tries the lock, so the timer does not wait for a block. If it fails, the tick count
        // stays at the limit and the next tick tries again.
        std::unique_lock<CProcessLock> lock(m_lock, std::try_to_lock);
        if (lock.owns_lock()) {
            m_watchdogTicks = 0;
            m_processing = false;
        }
    }
    if (m_processing)
        return;
    // The host has stopped, so edits made meanwhile are flushed from here. The state is tested
    // again under the lock, as Init or Release may have run since the first check.
    std::unique_lock<CProcessLock> lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || !m_processor || !m_prepared)
        return;
    if (CollectChanges())
        FlushWithoutTransport();
}

void CVST3AudioProcessor::OnUpdateTick()
{
    // Takes the request first, and posts a flush only if none is waiting; one already queued will
    // cover this request too. When posting fails the mark is taken back, or no later request could
    // post again.
    if (m_updateRequested.exchange(0) == 1 && m_flushPosted.exchange(1) == 0)
        if (!m_mainThread.InvokeAsync(&m_flushCommand, false))
            m_flushPosted = 0;
}

void CVST3AudioProcessor::OnFlush()
{
    // Cleared before the flush, not after it, so that a request arriving during the work can post
    // another one.
    m_flushPosted = 0;
    m_params.FlushPendingValues();
}

} // namespace Orlo::Audio::VST3Host
