#include "formats/vst3/plugin/component.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "audio/dsp/io_configuration.h"
#include "audio/midi/event_sort.h"
#include "audio/midi/midi_messages.h"
#include "audio/pluginhost/hosted_load_budget.h"
#include "formats/vst3/host_interfaces.h"
#include "formats/vst3/plugin/bus_layout.h"
#include "formats/vst3/plugin/editor_view.h"
#include "formats/vst3/plugin/module_registrations.h"
#include "formats/vst3/plugin/state_blob.h"
#include "formats/vst3/plugin/transport_info.h"
#include "formats/vst3/speaker_arrangement.h"
#include "formats/vst3/string128.h"

namespace OrloExt::VST3Plugin {

using namespace Orlo;
using namespace Orlo::VST3;
namespace DSP = Orlo::Audio::DSP;
namespace MIDI = Orlo::Audio::MIDI;

using Detail::BusChannels;
using Detail::BusCount;
using Detail::TotalChannels;

namespace {

constexpr int kBlockEventsReserve = 2048;
// Beyond what any host uses: a larger rate or block would only size buffers by garbage (a block
// of 2^31 samples takes 8 GiB per channel) or push NaN through the filter.
constexpr double kMaxSampleRate = 10.0e6;
constexpr int32 kMaxBlockSize = 1 << 20;
// Below any host's rate as well: an oscillator's step per sample grows as the rate falls, and at a
// few hertz its table reads pass int's range.
constexpr double kMinSampleRate = 1000.0;

// False for NaN too.
bool IsUsableSampleRate(double rate)
{
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}
constexpr int kThreadUpdatePeriodMs = 20;
// Idle ticks before the tick stops itself.
constexpr int kIdleUpdatesBeforeStop = 5;

const char* BusName(const DSP::IIOConfiguration* configuration, BusDirection dir, int bus)
{
    const auto& buses = dir == kInput ? configuration->GetInputBuses() : configuration->GetOutputBuses();
    const char* name = bus < buses.GetCount() ? buses.GetAt(bus)->GetName() : nullptr;
    return name && *name ? name : "Main";
}

// Both zero: stereo; one zero: the other's count.
void ResolveChannelCount(int& a, int& b)
{
    if (a == 0 && b == 0)
        a = b = 2;
    else if (a == 0)
        a = b;
    else if (b == 0)
        b = a;
}

// (x, y) better than (x', y').
bool IsBetter(int x, int y, int x2, int y2)
{
    return (x < x2 && y <= y2) || (x <= x2 && y < y2);
}

// The count of the host's restore, standing in for this module's own while a state is read.
class CHostsLoadBudget final : public Audio::PluginHost::CHostedLoadBudget
{
public:
    explicit CHostsLoadBudget(TPtr<IHostedLoadCount> count)
        : m_count(std::move(count)), m_places(TPtr<IHostedPluginPlaces>::Query(m_count.Get()))
    {
    }
    bool HasRoom() const override { return m_count->hasRoom() == kResultTrue; }
    void Count() override { m_count->countLoad(); }
    // The host's bound of live plug-ins, when it keeps one (an older copy keeps none to share).
    Audio::PluginHost::CHostedPluginTicket TakePlace() override
    {
        if (!m_places)
            return CHostedLoadBudget::TakePlace();
        FUnknown* place = nullptr;
        if (m_places->takePlace(&place) != kResultTrue || !place)
            return {};
        return Audio::PluginHost::CHostedPluginTicket(std::make_unique<CHostsPlace>(TPtr<FUnknown>::Adopt(place)));
    }

private:
    struct CHostsPlace final : Audio::PluginHost::CHostedPluginTicket::IForeignPlace
    {
        explicit CHostsPlace(TPtr<FUnknown> held) : place(std::move(held)) {}
        TPtr<FUnknown> place;
    };

    TPtr<IHostedLoadCount> m_count;
    TPtr<IHostedPluginPlaces> m_places;
};

// Whatever the state's slots load counts against the restore of a host of this framework reading
// it (another copy of this module counts apart otherwise); other hosts offer none.
class CHostsRestoreScope
{
public:
    explicit CHostsRestoreScope(IHostedRestoreHost* host)
        : m_budget(Ask(host)),
          m_scope(Audio::PluginHost::CHostedRestoreScope::CHosted{m_budget ? &*m_budget : nullptr})
    {
    }

private:
    static std::optional<CHostsLoadBudget> Ask(IHostedRestoreHost* host)
    {
        IHostedLoadCount* count = nullptr;
        if (!host || host->getRestoreCount(&count) != kResultOk || !count)
            return std::nullopt;
        return std::optional<CHostsLoadBudget>(std::in_place, TPtr<IHostedLoadCount>::Adopt(count));
    }

    std::optional<CHostsLoadBudget> m_budget;
    Audio::PluginHost::CHostedRestoreScope m_scope;
};

} // namespace

CVST3Plug::CVST3Plug(const Audio::Plugin::CAudioPluginDescription& description)
    : m_internals(description, "VST3")
{
    const DSP::IFilter* filter = m_internals.GetFilter();
    int inputBuses = 1;
    int outputBuses = 1;
    if (filter) {
        const DSP::IProcessInfo& info = *filter->GetProcessInfo();
        inputBuses = std::max(DSP::GetMaxInputBusCount(info), 1);
        outputBuses = std::max(DSP::GetMaxOutputBusCount(info), 1);
    }
    m_inputBuses.resize(std::size_t(inputBuses));
    m_outputBuses.resize(std::size_t(outputBuses));
    FillBuses(GetCurrentConfiguration());

    m_controller = new CVST3Controller(m_internals, this, &m_refreshLatencyCommand);
    m_controller->SetComponent(this);
    m_controller->SetMainThreadPump(&m_pumpCommand);
    LoadInitialHostState(m_internals);
    m_controller->RememberStartingValues();
    m_blockEvents.Reallocate(kBlockEventsReserve);
    m_previousSetup = m_setup;
    if (System::ITimerProvider* timers = m_internals.GetTimerProvider()) {
        timers->AddTimer(kThreadUpdatePeriodMs, &m_threadUpdateCommand);
        m_timerAdded = true;
        m_updateTimerRunning = true;
        m_internals.SetWatchdogTickCommand(&m_watchdogTickCommand);
    }
    m_internals.GetIOChangedEvent()->Connect(&m_resizeStreamsCommand);
    if (GUI::CMainThreadInvoker* invoker = m_internals.GetMainThreadInvoker()) {
        m_pump = std::make_unique<CRunLoopPump>(*invoker);
        m_pump->SetAfterPumpJob(&m_afterPumpCommand);
    }
}

CVST3Plug::~CVST3Plug()
{
    // The pump lets go of the host's loop before the invoker it drives goes with the internals.
    m_pump.reset();
    CEditorRunLoop::Get().Leave(this); // a host that never called terminate
    m_internals.GetIOChangedEvent()->Disconnect(&m_resizeStreamsCommand);
    if (m_timerAdded) {
        m_internals.SetWatchdogTickCommand(nullptr);
        {
            // A watchdog tick running now starts nothing after this.
            Core::CScopedLock lock(m_updateTimerLock);
            m_updateTimerClosed = true;
        }
        if (System::ITimerProvider* timers = m_internals.GetTimerProvider())
            timers->RemoveTimer(&m_threadUpdateCommand, false);
    }
    m_controller->DetachAdapters();
    m_internals.Shutdown();
    m_controller->release();
}

bool CVST3Plug::QueryMore(const char* iid, void** obj)
{
    if (IEditController::iid.Equals(iid)) {
        m_controller->addRef();
        *obj = static_cast<IEditController*>(m_controller);
        return true;
    }
    // The project's check of a built module asks what its start-up registered.
    if (IModuleRegistrations* registrations = GetModuleRegistrations();
        registrations && IModuleRegistrations::iid.Equals(iid)) {
        *obj = registrations;
        return true;
    }
    return false;
}

void CVST3Plug::PumpMainThread()
{
    if (m_pump && !m_pump->IsAttached())
        m_pump->PumpNow();
}

void CVST3Plug::ServeMainThread()
{
    if (m_pump)
        m_pump->PumpNow();
}

void CVST3Plug::AttachViewRunLoop(const void* view, Linux::IRunLoop* runLoop)
{
    if (m_pump && runLoop && !m_pump->IsAttached() && m_pump->AttachToLoop(runLoop))
        m_pumpView = view;
}

void CVST3Plug::DetachViewRunLoop(const void* view)
{
    if (!m_pump || !view || view != m_pumpView)
        return;
    m_pump->Detach();
    m_pumpView = nullptr;
    // What came meanwhile runs now, and later at the host's calls again.
    m_pump->PumpNow();
}

// Buses.

const DSP::IIOConfiguration* CVST3Plug::GetCurrentConfiguration() const
{
    const DSP::IFilter* filter = const_cast<Audio::Plugin::CAudioPluginInternals&>(m_internals).GetFilter();
    return filter ? filter->GetCurrentIOConfiguration() : nullptr;
}

void CVST3Plug::FillBuses(const DSP::IIOConfiguration* configuration)
{
    for (BusDirection dir : {kInput, kOutput}) {
        std::vector<CBus>& buses = dir == kInput ? m_inputBuses : m_outputBuses;
        const int count = BusCount(configuration, dir == kInput);
        for (std::size_t i = 0; i < buses.size(); ++i) {
            CBus& bus = buses[i];
            std::memset(&bus.info, 0, sizeof(bus.info));
            bus.info.mediaType = kAudio;
            bus.info.direction = dir;
            bus.info.busType = i == 0 ? kMain : kAux;
            if (int(i) < count) {
                bus.info.channelCount = BusChannels(configuration, dir == kInput, int(i));
                bus.info.flags = BusInfo::kDefaultActive;
                CopyToString128(BusName(configuration, dir, int(i)), bus.info.name);
            } else {
                bus.info.channelCount = 2;
                if (dir == kOutput && i == 0 && !m_inputBuses.empty())
                    bus.info.channelCount = m_inputBuses[0].info.channelCount;
                CopyToString128("Unused", bus.info.name);
            }
            bus.arrangement = GetDefaultSpeakerArrangement(bus.info.channelCount);
            bus.active = (bus.info.flags & BusInfo::kDefaultActive) != 0;
        }
    }
}

int32 CVST3Plug::getBusCount(MediaType type, BusDirection dir)
{
    if (type == kAudio)
        return int32(dir == kInput ? m_inputBuses.size() : dir == kOutput ? m_outputBuses.size() : 0);
    if (type == kEvent)
        return dir == kInput || dir == kOutput ? 1 : 0;
    return 0;
}

tresult CVST3Plug::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    std::memset(&bus, 0, sizeof(bus));
    if (type == kAudio) {
        if (dir != kInput && dir != kOutput)
            return kResultFalse;
        const std::vector<CBus>& buses = dir == kInput ? m_inputBuses : m_outputBuses;
        if (index < 0 || std::size_t(index) >= buses.size())
            return kResultFalse;
        bus = buses[std::size_t(index)].info;
        return kResultOk;
    }
    if (type == kEvent) {
        bus.mediaType = kEvent;
        bus.direction = dir;
        bus.channelCount = 16;
        CopyToString128(dir == kInput ? "MIDI In" : "MIDI Out", bus.name);
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
    }
    return kResultOk;
}

tresult CVST3Plug::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    if (type != kAudio)
        return kResultOk;
    std::vector<CBus>* buses = dir == kInput ? &m_inputBuses : dir == kOutput ? &m_outputBuses : nullptr;
    if (!buses || index < 0 || std::size_t(index) >= buses->size())
        return kResultFalse;
    // Under the processing lock: the streams' plan follows the buses.
    m_internals.BeginBlock();
    (*buses)[std::size_t(index)].active = state != 0;
    PlanStreams(GetCurrentConfiguration());
    m_internals.EndBlock(0);
    return kResultOk;
}

int CVST3Plug::MatchIOConfiguration(const std::vector<CHostBus>& inputs, const std::vector<CHostBus>& outputs,
                                    bool& exact) const
{
    exact = false;
    const DSP::IFilter* filter = const_cast<Audio::Plugin::CAudioPluginInternals&>(m_internals).GetFilter();
    if (!filter)
        return -1;
    const DSP::IProcessInfo& info = *filter->GetProcessInfo();
    auto lastUsed = [](const std::vector<CHostBus>& buses) {
        int last = 0;
        for (std::size_t i = 0; i < buses.size(); ++i)
            if (buses[i].channels != 0)
                last = int(i) + 1;
        return last;
    };
    const int m = lastUsed(inputs);
    const int n = lastUsed(outputs);
    struct Measures
    {
        int dIn, dOut, extraIn, extraOut, sumIn, sumOut;
    };
    int bestIndex = -1;
    Measures best{};
    const int count = DSP::GetIOConfigurationCount(info);
    for (int index = 0; index < count; ++index) {
        const DSP::IIOConfiguration& configuration = DSP::GetIOConfigurationOrMain(info, index);
        int a = BusChannels(&configuration, true, 0);
        int b = BusChannels(&configuration, false, 0);
        ResolveChannelCount(a, b);
        Measures measures{};
        measures.dIn = m == 0 ? 0 : a - inputs[0].channels;
        measures.dOut = n == 0 ? 0 : b - outputs[0].channels;
        const int inBuses = BusCount(&configuration, true);
        const int outBuses = BusCount(&configuration, false);
        measures.extraIn = inBuses - m;
        measures.extraOut = outBuses - n;
        for (int k = 1; k < std::min(m, inBuses); ++k)
            measures.sumIn += std::abs(BusChannels(&configuration, true, k) - inputs[std::size_t(k)].channels);
        for (int k = 1; k < std::min(n, outBuses); ++k)
            measures.sumOut += std::abs(BusChannels(&configuration, false, k) - outputs[std::size_t(k)].channels);
        if (measures.dIn < 0 || measures.dOut < 0 || measures.extraIn < 0 || measures.extraOut < 0)
            continue;
        bool better = bestIndex < 0;
        if (!better) {
            if (measures.dIn != best.dIn || measures.dOut != best.dOut)
                better = IsBetter(measures.dIn, measures.dOut, best.dIn, best.dOut);
            else if (measures.extraIn != best.extraIn || measures.extraOut != best.extraOut)
                better = IsBetter(measures.extraIn, measures.extraOut, best.extraIn, best.extraOut);
            else
                better = IsBetter(measures.sumIn, measures.sumOut, best.sumIn, best.sumOut);
        }
        if (better) {
            bestIndex = index;
            best = measures;
        }
    }
    if (bestIndex < 0)
        return -1;
    if (m != int(m_inputBuses.size()) && best.extraIn > 0)
        best.extraIn = 0;
    if (n != int(m_outputBuses.size()) && best.extraOut > 0)
        best.extraOut = 0;
    exact = best.dIn == 0 && best.dOut == 0 && best.extraIn == 0 && best.extraOut == 0 && best.sumIn == 0 &&
            best.sumOut == 0;
    return bestIndex;
}

tresult CVST3Plug::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts)
{
    PumpMainThread();
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    m_setup.ioConfigIndex = -1;
    std::vector<CHostBus> hostIns;
    std::vector<CHostBus> hostOuts;
    for (int32 i = 0; i < numIns; ++i)
        hostIns.push_back({SpeakerArr::GetChannelCount(inputs[i]), inputs[i]});
    for (int32 i = 0; i < numOuts; ++i)
        hostOuts.push_back({SpeakerArr::GetChannelCount(outputs[i]), outputs[i]});
    bool exact = false;
    const int index = MatchIOConfiguration(hostIns, hostOuts, exact);
    if (index < 0)
        return kResultFalse;
    const DSP::IProcessInfo& info = *m_internals.GetFilter()->GetProcessInfo();
    m_setup.ioConfigIndex = DSP::NormalizeIOConfigurationIndex(info, index);
    FillBuses(&DSP::GetIOConfigurationOrMain(info, index));
    auto apply = [exact](std::vector<CBus>& buses, const std::vector<CHostBus>& host) {
        const std::size_t count = std::min(buses.size(), host.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (exact) {
                buses[i].info.channelCount = host[i].channels;
                buses[i].arrangement = host[i].arrangement;
            } else if (buses[i].info.channelCount == host[i].channels) {
                buses[i].arrangement = host[i].arrangement;
            }
        }
    };
    apply(m_inputBuses, hostIns);
    apply(m_outputBuses, hostOuts);
    UpdateActiveChannelCounts();
    if (m_active)
        Prepare();
    return exact ? kResultOk : kResultFalse;
}

void CVST3Plug::UpdateActiveChannelCounts()
{
    const DSP::IFilter* filter = m_internals.GetFilter();
    if (!filter)
        return;
    const DSP::IIOConfiguration& configuration =
        DSP::GetIOConfigurationOrMain(*filter->GetProcessInfo(), m_setup.ioConfigIndex);
    auto count = [&](const std::vector<CBus>& buses, BusDirection dir) {
        const int k = std::min(int(buses.size()), BusCount(&configuration, dir == kInput));
        int last = 0;
        for (int i = 0; i < k; ++i)
            if (buses[std::size_t(i)].info.channelCount != 0)
                last = i;
        int channels = 0;
        for (int i = 0; i < last; ++i)
            channels += BusChannels(&configuration, dir == kInput, i);
        if (k > 0)
            channels += std::min(BusChannels(&configuration, dir == kInput, last), buses[std::size_t(last)].info.channelCount);
        return channels;
    };
    m_setup.inputChannels = count(m_inputBuses, kInput);
    m_setup.outputChannels = count(m_outputBuses, kOutput);
}

tresult CVST3Plug::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    const std::vector<CBus>* buses = dir == kInput ? &m_inputBuses : dir == kOutput ? &m_outputBuses : nullptr;
    if (!buses || index < 0 || std::size_t(index) >= buses->size())
        return kResultFalse;
    arr = (*buses)[std::size_t(index)].arrangement;
    return kResultOk;
}

// Set-up and activation.

tresult CVST3Plug::initialize(FUnknown* context)
{
    if (GUI::CMainThreadInvoker* invoker = m_internals.GetMainThreadInvoker())
        invoker->EnsureWindow();
    // The host's run loop drives the main-thread calls where it offers one.
    if (m_pump && context)
        m_pump->Attach(context);
    m_hostRunLoop = TPtr<Linux::IRunLoop>::Query(context);
    m_hostRestores = TPtr<IHostedRestoreHost>::Query(context);
    // The window layer's watches (a hosted plug-in's queue and views, timers) run from that loop
    // also while no editor shows.
    if (m_hostRunLoop)
        CEditorRunLoop::Get().Join(this, m_hostRunLoop.Get());
    PumpMainThread();
    return kResultOk;
}

tresult CVST3Plug::terminate()
{
    PumpMainThread();
    if (m_pump)
        m_pump->Detach();
    m_pumpView = nullptr;
    CEditorRunLoop::Get().Leave(this);
    m_hostRunLoop.Reset();
    m_hostRestores.Reset();
    return kResultOk;
}

tresult CVST3Plug::getControllerClassId(TUID)
{
    return kNotImplemented;
}

tresult CVST3Plug::setIoMode(IoMode)
{
    return kNotImplemented;
}

tresult CVST3Plug::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult CVST3Plug::setActive(TBool state)
{
    PumpMainThread();
    m_active = state != 0;
    if (m_active)
        Prepare();
    return kResultOk;
}

tresult CVST3Plug::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

uint32 CVST3Plug::getLatencySamples()
{
    return uint32(std::max(0, m_latencySamples.load()));
}

uint32 CVST3Plug::getTailSamples()
{
    const int tail = m_tailSamples.load();
    return tail < 0 ? kInfiniteTail : uint32(tail);
}

tresult CVST3Plug::setupProcessing(VST3::ProcessSetup& setup)
{
    PumpMainThread();
    m_setup.maxBlockSize = setup.maxSamplesPerBlock;
    m_setup.offline = setup.processMode == kOffline;
    m_sampleRate = setup.sampleRate;
    Prepare();
    // A rate that is not a number, or a rate or block size out of bounds, prepares
    // nothing (the instance keeps its last preparation) and is refused; 0 means not known yet.
    const bool refused = (m_sampleRate != 0.0 && !IsUsableSampleRate(m_sampleRate)) ||
                         m_setup.maxBlockSize > kMaxBlockSize;
    return setup.symbolicSampleSize == kSample32 && !refused ? kResultOk : kResultFalse;
}

tresult CVST3Plug::setProcessing(TBool state)
{
    PumpMainThread();
    if (state) {
        // Under the processing lock, like a block: the watchdog's virtual blocks use the filter
        // too.
        m_internals.BeginBlock();
        if (DSP::IFilter* filter = m_internals.GetFilter())
            filter->Reset();
        m_internals.EndBlock(0);
    }
    return kResultOk;
}

uint32 CVST3Plug::getProcessContextRequirements()
{
    return 0x7FF;
}

tresult CVST3Plug::setChannelContextInfos(IAttributeList* list)
{
    if (list) {
        TChar name[128] = {};
        if (list->getString(ChannelContext::kChannelNameKey, name, sizeof(name)) == kResultOk)
            (void)ToUTF8(name, 128); // read and dropped: nothing shows the channel's name yet
    }
    return kResultOk;
}

void CVST3Plug::Prepare()
{
    if (!IsUsableSampleRate(m_sampleRate) || m_setup.maxBlockSize <= 0 || m_setup.maxBlockSize > kMaxBlockSize)
        return;
    const auto& a = m_setup;
    const auto& b = m_previousSetup;
    const bool same = m_sampleRate == m_previousSampleRate && a.loadInitialState == b.loadInitialState &&
                      a.maxBlockSize == b.maxBlockSize && a.variationSlots == b.variationSlots &&
                      a.ioConfigIndex == b.ioConfigIndex && a.inputChannels == b.inputChannels &&
                      a.outputChannels == b.outputChannels && a.offline == b.offline;
    if (same)
        return;
    m_previousSampleRate = m_sampleRate;
    m_previousSetup = m_setup;
    m_setup.loadInitialState = false;
    m_internals.Prepare(m_sampleRate, m_setup);
    RefreshLatencyAndTail();
    ResizeStreams();
}

void CVST3Plug::ResizeStreams()
{
    // The processing lock (re-entrant: the I/O change event comes with it held) keeps process out.
    m_internals.BeginBlock();
    const DSP::IIOConfiguration* configuration = GetCurrentConfiguration();
    const int inputs = TotalChannels(configuration, true);
    const int outputs = TotalChannels(configuration, false);
    const int size = std::max(m_setup.maxBlockSize, 0);
    m_inputStreams.assign(std::size_t(inputs), DSP::CAudioStream());
    m_outputStreams.assign(std::size_t(outputs), DSP::CAudioStream());
    m_scratchOutputs.resize(std::size_t(outputs));
    for (auto& scratch : m_scratchOutputs)
        scratch.assign(std::size_t(size), 0.0f);
    m_inputSet = std::make_unique<DSP::CAudioStreams>(inputs, m_inputStreams.data(), false);
    m_outputSet = std::make_unique<DSP::CAudioStreams>(outputs, m_outputStreams.data(), false);
    m_preparedBlockSize = m_internals.IsPrepared() ? size : 0;
    m_outputSync = &m_internals.GetOutputDataSyncInUse();
    PlanStreams(configuration);
    m_internals.EndBlock(0);
}

void CVST3Plug::PlanStreams(const DSP::IIOConfiguration* configuration)
{
    const auto plan = [configuration](bool input, const std::vector<CBus>& buses,
                                      std::vector<CStreamSource>& sources) {
        const std::size_t count = sources.size();
        std::size_t d = 0;
        const int busCount = BusCount(configuration, input);
        for (int b = 0; b < busCount && d < count; ++b) {
            const bool active = std::size_t(b) >= buses.size() || buses[std::size_t(b)].active;
            const int channels = BusChannels(configuration, input, b);
            for (int c = 0; c < channels && d < count; ++c, ++d)
                sources[d] = active ? CStreamSource{b, c} : CStreamSource{-1, 0};
        }
        for (; d < count; ++d)
            sources[d] = {-1, 0};
    };
    m_inputSources.resize(m_inputStreams.size());
    m_outputSources.resize(m_outputStreams.size());
    plan(true, m_inputBuses, m_inputSources);
    plan(false, m_outputBuses, m_outputSources);

    const int outBuses = BusCount(configuration, false);
    m_outputBusChannels.assign(std::size_t(outBuses), 0);
    m_outputBusFirst.assign(std::size_t(outBuses), 0);
    std::size_t first = 0;
    for (int b = 0; b < outBuses; ++b) {
        m_outputBusChannels[std::size_t(b)] = BusChannels(configuration, false, b);
        m_outputBusFirst[std::size_t(b)] = first;
        first += std::size_t(m_outputBusChannels[std::size_t(b)]);
    }
    m_passInputs = configuration && configuration->GetOutputs().GetCount() == 0;
    m_boundInputs.assign(m_inputStreams.size(), nullptr);
    m_boundOutputs.assign(m_outputStreams.size(), nullptr);
    m_boundSamples = -1;
    m_frameValid = false;
    m_frameBuses.clear();
    m_frameBuses.reserve(std::size_t(BusCount(configuration, true) + outBuses));
}

void CVST3Plug::RefreshLatencyAndTail()
{
    DSP::IFilter* filter = m_internals.GetFilter();
    if (!filter)
        return;
    m_tailSamples.store(filter->GetTailSize());
    const int latency = filter->GetLatency();
    if (m_latencySamples.exchange(latency) != latency)
        m_latencyChanged.exchange(1);
}

// The hand-over to the main thread.

bool CVST3Plug::IsMainThread()
{
    GUI::CMainThreadInvoker* invoker = m_internals.GetMainThreadInvoker();
    return !invoker || invoker->IsInvokerThread();
}

void CVST3Plug::RequestThreadUpdate()
{
    m_pendingEdits.exchange(1);
}

bool CVST3Plug::PostToMainThread(Core::ICommand& command)
{
    // Never run here instead: the host hears from its main thread only. A refused call waits for
    // a later tick.
    GUI::CMainThreadInvoker* invoker = m_internals.GetMainThreadInvoker();
    return invoker && invoker->InvokeAsync(&command, false);
}

void CVST3Plug::OnThreadUpdate()
{
    m_threadUpdateRuns.fetch_add(1, std::memory_order_relaxed);
    // What the blocks announced (parameter values, gestures, outputs) reaches the listeners here.
    m_internals.DispatchDeferredEvents();
    int expected = 1;
    if (m_latencyChanged.compare_exchange_strong(expected, 0) && !PostToMainThread(m_restartLatencyCommand))
        m_latencyChanged.store(1);
    if (m_internals.TestAndClearParamTitlesChanged() && !PostToMainThread(m_restartTitlesCommand))
        m_internals.MarkParamTitlesChanged();
    if (m_controller->TestAndClearParamValuesRestart() && !PostToMainThread(m_restartValuesCommand))
        m_controller->RequestParamValuesRestartAgain();
    expected = 1;
    if (m_pendingEdits.compare_exchange_strong(expected, 0) && !PostToMainThread(m_flushEditsCommand))
        m_pendingEdits.store(1);
    // Presets load on the main thread, as the presets menu loads them (after the main thread's
    // pump, see the constructor); the latest request wins.
    if (const int preset = m_requestedFactoryPreset.exchange(-1); preset >= 0) {
        m_factoryPresetToLoad.store(preset);
        expected = -1;
        if (!PostToMainThread(m_wakeCommand))
            m_requestedFactoryPreset.compare_exchange_strong(expected, preset);
    }
    if (HasThreadUpdateWork(m_updateSeenCalls)) {
        m_idleUpdates = 0;
        return;
    }
    if (++m_idleUpdates < kIdleUpdatesBeforeStop)
        return;
    m_idleUpdates = 0;
    Core::CScopedLock lock(m_updateTimerLock);
    if (!m_updateTimerRunning || m_updateTimerClosed)
        return;
    // Removing itself: the loop does not wait for the run in progress on its own thread.
    if (System::ITimerProvider* timers = m_internals.GetTimerProvider())
        timers->RemoveTimer(&m_threadUpdateCommand, false);
    m_updateTimerRunning = false;
}

bool CVST3Plug::HasThreadUpdateWork(uint32_t& seen)
{
    const uint32_t calls = m_processCalls.load(std::memory_order_relaxed);
    const bool processed = calls != seen;
    seen = calls;
    return processed || m_pendingEdits.load() != 0 || m_latencyChanged.load() != 0 ||
           m_requestedFactoryPreset.load() >= 0 || m_internals.HasParamTitlesChanged() ||
           m_controller->HasParamValuesRestart() || m_internals.HasDeferredEvents();
}

void CVST3Plug::OnWatchdogTick()
{
    if (!HasThreadUpdateWork(m_watchdogSeenCalls))
        return;
    Core::CScopedLock lock(m_updateTimerLock);
    if (m_updateTimerRunning || m_updateTimerClosed)
        return;
    if (System::ITimerProvider* timers = m_internals.GetTimerProvider()) {
        m_idleUpdates = 0;
        timers->AddTimer(kThreadUpdatePeriodMs, &m_threadUpdateCommand);
        m_updateTimerRunning = true;
    }
}

bool CVST3Plug::IsRestoringState()
{
    if (m_restoringState.load() && m_processCalls.load(std::memory_order_relaxed) != m_restoreProcessCalls.load())
        m_restoringState.store(false);
    return m_restoringState.load();
}

void CVST3Plug::DropWaitingFactoryPresets()
{
    m_requestedFactoryPreset.store(-1);
    m_factoryPresetToLoad.store(-1);
    m_chosenFactoryPreset.store(-1);
}

void CVST3Plug::RequestFactoryPreset(int preset)
{
    // A program value the host sends while it restores a state is part of that state.
    if (IsRestoringState())
        return;
    // Loaded now, inside the host's call, so that it is heard whether the host's loop turns or not
    // (Ardour offers one only with the editor open); it comes after what blocks asked for.
    DropWaitingFactoryPresets();
    m_controller->PickFactoryPreset(preset);
    // The restart goes out at the main thread's next turn outside the host's value calls.
    (void)PostToMainThread(m_wakeCommand);
}

void CVST3Plug::ChooseFactoryPreset(int preset)
{
    // A program value the host sends while it restores a state is part of that state.
    if (IsRestoringState())
        return;
    // What the host sets after a block chose it stays over the preset, what it set before does not.
    if (m_chosenFactoryPreset.exchange(preset) < 0)
        m_controller->RememberChosenValues();
    // Loaded after the main thread's next pump: from the host's loop when one drives it, else at
    // the host's next call that is not a value call.
    (void)PostToMainThread(m_wakeCommand);
}

void CVST3Plug::AfterMainThreadPump()
{
    // A block's value that names the preset the plug-in already reads is the host sending back
    // what it read (a session it restored, a program it picked, which Ardour sends both ways).
    if (const int preset = m_factoryPresetToLoad.exchange(-1); preset >= 0 && !m_controller->ReadsFactoryPreset(preset))
        ChooseFactoryPreset(preset);
    // The next pump outside the value calls loads it.
    if (CVST3Controller::IsInsideValueCall())
        return;
    m_controller->EndPickEcho();
    if (m_stateCallDepth.load() == 0)
        m_restoringState.store(false);
    if (const int preset = m_chosenFactoryPreset.exchange(-1); preset >= 0)
        m_controller->SelectFactoryPreset(preset);
    // A restart that waits goes out now rather than at the tick's next hand-over: without a loop
    // of the host's this is its only chance until the host's next call.
    RestartParamValuesChanged();
}

bool CVST3Plug::IsThreadUpdateRunning()
{
    Core::CScopedLock lock(m_updateTimerLock);
    return m_updateTimerRunning;
}

int64_t CVST3Plug::GetTimerRunCount() const
{
    return m_internals.GetTimerRunCount() + m_threadUpdateRuns.load(std::memory_order_relaxed);
}

// State.

namespace {

// Counts a state call for as long as it runs.
class CStateCallScope
{
public:
    explicit CStateCallScope(std::atomic<int>& depth) : m_depth(depth) { ++m_depth; }
    ~CStateCallScope() { --m_depth; }
    CStateCallScope(const CStateCallScope&) = delete;
    CStateCallScope& operator=(const CStateCallScope&) = delete;

private:
    std::atomic<int>& m_depth;
};

} // namespace

void CVST3Plug::RestartParamValuesChanged()
{
    if (m_stateCallDepth > 0) {
        m_controller->RequestParamValuesRestartAgain();
        return;
    }
    m_controller->RestartParamValuesChangedOutsideValueCalls();
}

tresult CVST3Plug::getState(IBStream* state)
{
    const CStateCallScope scope(m_stateCallDepth);
    m_controller->EndRestartEcho();
    // A host that takes a state has done restoring one: a program value it sends now is a choice.
    m_restoringState.store(false);
    PumpMainThread();
    // A program a block chose before the host asks for the state is in that state, also where
    // the host's loop would load it later.
    if (IsMainThread())
        AfterMainThreadPump();
    if (!state)
        return kInvalidArgument;
    std::vector<uint8_t> blob;
    if (!WriteHostState(m_internals, blob))
        return kResultFalse;
    // A short write is a failure: a host must not keep a truncated state as good.
    int32 written = 0;
    if (state->write(blob.data(), int32(blob.size()), &written) != kResultOk || written != int32(blob.size()))
        return kResultFalse;
    return kResultOk;
}

tresult CVST3Plug::setState(IBStream* state)
{
    const CStateCallScope scope(m_stateCallDepth);
    // The state restores over a program the host picked before it (Ardour sets the program value
    // it kept, then gives the state), one a block chose does not load, nor one the host sends
    // until the restore is over; the values it sends next are the state's.
    DropWaitingFactoryPresets();
    m_controller->EndPickEcho();
    m_controller->EndRestartEcho();
    m_restoreProcessCalls.store(m_processCalls.load(std::memory_order_relaxed));
    m_restoringState.store(true);
    PumpMainThread();
    if (!state)
        return kInvalidArgument;
    std::vector<uint8_t> blob;
    if (!ReadStateBlob(*state, blob))
        return kInvalidArgument;
    // The host gave these values: they are not sent back to it as edits.
    m_controller->MuteHostEdits(true);
    const CHostsRestoreScope hostsRestore(m_hostRestores.Get());
    const bool loaded = ReadHostState(m_internals, blob.data(), blob.size());
    m_controller->MuteHostEdits(false);
    if (!loaded)
        return kInvalidArgument;
    m_controller->RememberStateValues();
    // The host reads the values again once told, from its main thread outside the state calls,
    // unless it hands the state to the controller first.
    m_controller->RequestStateValuesRestart();
    return kResultOk;
}

} // namespace OrloExt::VST3Plugin
