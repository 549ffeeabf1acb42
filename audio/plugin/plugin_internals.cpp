/*
 * Drives one plug-in instance: it holds the filter's parameters and objects as values that host,
 * editor and MIDI can set, and carries their changes to the filter. A block takes the processing
 * lock, collects what changed into the end snapshot and lets the filter move there from the start
 * snapshot. Values and events kept from listeners on the audio thread wait for
 * DispatchDeferredEvents. Timers on a shared loop sweep old values, apply program changes and run
 * idle blocks while the host processes nothing. Prepare comes before the first block; Shutdown
 * ends timers and listeners before the filter goes.
 */
#include "audio/plugin/plugin_internals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string_view>

#include "audio/midi/midi_messages.h"
#include "audio/plugin/host_context_applier.h"
#include "audio/plugin/plugin_core_wrapper.h"
#include "datamodel/object_metadata.h"
#include "datamodel/proxies/mt_capture_objects.h"
#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/value_to_text.h"

namespace Orlo::Audio::Plugin {

namespace {

using DataModel::Objects::CParamInfo;
using DataModel::Objects::IConstParamInfo;

constexpr int kMIDIChannels = 16;
constexpr int kWatchdogPeriodMs = 50;
constexpr int kProgramChangePeriodMs = 50;
// How long the host may go without a process call before the watchdog takes over the filter: at 50
// ms a tick this is 30 idle ticks in a row.
constexpr int kIdleTimeMs = 1500;
constexpr int kCaptureSyncPeriodMs = 100;

// Read at the moment the shared loop is created, so a counter set later does not reach a loop that
// already runs.
std::atomic<const System::IPerformanceCounter*> g_sharedLoopCounter{nullptr};
// Process-wide, shared by all instances. A null applier turns the host context off: the methods
// that use it test for null first.
std::atomic<IHostContextApplier*> g_hostContextApplier{&GetDefaultHostContextApplier()};

void CopyDescriptions(const Containers::IConstVector<IConstParamInfo>& from, DSP::CParamInfos& to)
{
    to.GetVector().SetSize(from.GetCount(), true);
    for (int i = 0; i < from.GetCount(); ++i)
        to.GetVector()[i].CopyFrom(*from.GetAt(i));
}

// Lets an instance without a filter take the same path through CopyDescriptions, which then copies
// zero descriptions. The static list is shared, so it must stay unchanged.
const DSP::CParamInfos& EmptyParams()
{
    static const DSP::CParamInfos none;
    return none;
}

template <class Vector> bool AnyDirty(const Vector& changes)
{
    for (int i = 0; i < changes.GetCount(); ++i) {
        if (changes.GetAt(i)->IsDirty())
            return true;
    }
    return false;
}

// A fresh three-byte message at the start of the block.
void StartMessage(MIDI::IMIDIEvent& event, int type, int channel, int data1)
{
    MIDI::ClearBytes(event);
    event.SetSize(3);
    event.SetTime(0.0);
    // The second data byte is left to the caller, because a program change has none while a
    // control change sets it afterwards with SetData2.
    MIDI::SetMessageType(event, type);
    MIDI::SetChannel(event, channel);
    MIDI::SetData1(event, data1);
}

// Marks a whole change list whether or not a value moved. The first application needs this, since
// the filter has seen none of the values yet.
void FlagAll(Containers::IVector<Core::IDirty>& flags)
{
    for (int i = 0; i < flags.GetCount(); ++i)
        flags.GetAt(i)->SetDirty();
}

// Both snapshots start with the input objects' own holders, so that the holders the audio thread
// later drops are never the last reference.
template <class Factories, class Values> void SeedValues(Factories& factories, Values& start, Values& end)
{
    // The shortest of the three lists bounds the loop, so a difference in length leaves elements
    // unseeded instead of reading past an end.
    const int count = std::min({factories.GetCount(), start.GetCount(), end.GetCount()});
    for (int i = 0; i < count; ++i) {
        start.SetAt(i, factories.GetElement(i).GetCurrentItem());
        end.SetAt(i, factories.GetElement(i).GetCurrentItem());
    }
}

template <class Factories> void NoticeChanges(Factories& factories, std::atomic<bool>* notice)
{
    // Every element of the list gets the same flag, so a block learns from one atomic whether some
    // object changed and walks the lists only then.
    for (int i = 0; i < factories.GetCount(); ++i)
        factories.GetElement(i).SetChangeNotice(notice);
}

// Under the changes lock: every input object flagged changed goes into the target snapshot.
template <class Factories, class Values>
bool CollectObjects(Factories& factories, Values& values, Containers::IVector<Core::IDirty>& flags)
{
    bool any = false;
    const int count = std::min({factories.GetCount(), values.GetCount(), flags.GetCount()});
    for (int i = 0; i < count; ++i) {
        auto& element = factories.GetElement(i);
        if (element.TakeChanged()) {
            values.SetAt(i, element.GetCurrentItem());
            flags.GetAt(i)->SetDirty();
            any = true;
        }
    }
    return any;
}

// Under the output objects lock: the outputs the filter flagged take its current objects.
template <class Factories, class Values>
bool BindFlagged(Factories& factories, const Values& values, const Containers::IConstVector<Core::IDirty>& flags)
{
    bool any = false;
    const int count = std::min({factories.GetCount(), values.GetCount(), flags.GetCount()});
    for (int i = 0; i < count; ++i) {
        // The filter hands out its change list as const, yet taking a flag has to clear it. A flag
        // left set would bind and announce the same object again on the next pass.
        auto* flag = const_cast<Core::IDirty*>(flags.GetAt(i));
        if (!flag->IsDirty())
            continue;
        flag->ClearDirty();
        factories.GetElement(i).BindValue(values.GetAt(i));
        any = true;
    }
    return any;
}

template <class Factories> void NotifyPending(Factories& factories)
{
    for (int i = 0; i < factories.GetCount(); ++i)
        factories.GetElement(i).NotifyIfPending();
}

template <class Factories> void SweepAll(Factories& factories)
{
    for (int i = 0; i < factories.GetCount(); ++i)
        factories.GetElement(i).ReleaseUnusedValues();
}

// Connecting and disconnecting share one loop, so the constructor and Shutdown reach the same
// elements with the same command and no listener is left behind by a differing walk.
template <class Factories> void ConnectEach(Factories& factories, Core::ICommand* command, bool connect)
{
    for (int i = 0; i < factories.GetCount(); ++i) {
        Core::IEventProvider* event = factories.GetElement(i).GetValueChangedEvent();
        if (connect)
            event->Connect(command);
        else
            event->Disconnect(command);
    }
}

// Outputs stop referring to the filter's objects: each keeps a copy of its default.
template <class Factories> void DetachFromFilter(Factories& factories)
{
    for (int i = 0; i < factories.GetCount(); ++i) {
        auto& element = factories.GetElement(i);
        using Traits = DataModel::TCaptureObjectTraits<std::remove_cvref_t<decltype(element.GetInfo())>>;
        element.SetValue(Traits::GetDefault(element.GetInfo()));
    }
}

} // namespace

// Takes ownership of the filter and the editor object; either may be null, and without a filter
// Bypass is the one input. The order matters: the descriptions are copied before the arrays sized
// by them, the capture factories exist before listeners connect to them, and the presets manager
// comes last because it receives the instance itself.
CAudioPluginInternalsBase::CAudioPluginInternalsBase(const CAudioPluginDescription& description,
                                                     IStaticSettings& staticSettings,
                                                     const char* hostFormatName)
    : m_filter(description.filter), m_gui(description.gui), m_inputs(m_bypassInfo, m_filterInputs),
      m_midiController(1 + (description.filter ? description.filter->GetInputParamsInfo().GetCount() : 0),
                       description.filter ? description.filter->GetOutputParamsInfo().GetCount() : 0),
      m_staticSettings(staticSettings), m_connectionContext(description.connectionContext),
      m_options(description.options)
{
    // Bypass is input 0 everywhere; it is locked when presets load.
    m_bypassInfo.GetVector().SetSize(1, true);
    // A two-state parameter from 0 to 1, off by default. IsBypassed cuts the range at 0.5, so a
    // host that sends values in between still gets a clear answer.
    CParamInfo bypass(DataModel::Objects::kParamTypeBoolean, 0.0, 1.0, 0.0, "Bypass", "", "",
                      new DataModel::Objects::CEnumToText("Off;On", 0, false));
    DataModel::Objects::CMTSharedMetadata bypassMetadata;
    bypassMetadata.AddLockedItem();
    bypass.SetMetadata(&bypassMetadata);
    m_bypassInfo.GetVector()[0] = bypass;
    CopyDescriptions(m_filter ? m_filter->GetInputParamsInfo() : EmptyParams(), m_filterInputs);
    CopyDescriptions(m_filter ? m_filter->GetOutputParamsInfo() : EmptyParams(), m_outputs);

    const int inputCount = m_inputs.GetCount();
    const int outputCount = m_outputs.GetCount();
    m_midiCountdowns.assign(std::size_t(inputCount), 0);
    // One bit per input in 64-bit words, rounded up: 1 to 64 inputs take one word, 65 take two.
    // Bypass counts as an input, so there is at least one word.
    m_paramWords = (inputCount + 63) / 64;
    m_paramWrittenBits = std::make_unique<std::atomic<uint64_t>[]>(std::size_t(std::max(m_paramWords, 1)));
    for (int w = 0; w < m_paramWords; ++w)
        m_paramWrittenBits[std::size_t(w)].store(0);
    m_paramsToRecheck.assign(std::size_t(m_paramWords), 0);
    m_blockWrittenBits.assign(std::size_t(m_paramWords), 0);
    // Each input gets a command of its own that knows its index, so a change event can mark that
    // one input instead of making the next block read all of them.
    for (int i = 0; i < inputCount; ++i)
        m_paramWrittenCommands.push_back(std::make_unique<CParamWrittenCommand>(*this, i));
    m_lastOutputMIDI = std::make_unique<std::atomic<int>[]>(std::size_t(std::max(outputCount, 1)));
    // A table of 16 channels per input, laid out input by input: the entry of input 2 on channel 5
    // is 2 * 16 + 4 = 36. It holds the controller value last sent or received there.
    m_lastInputMIDI =
        std::make_unique<std::atomic<int>[]>(std::size_t(std::max(inputCount, 1)) * kMIDIChannels);
    // -1 differs from the controller values 0 to 127, so the first value of each output counts as
    // new and is sent.
    for (int i = 0; i < outputCount; ++i)
        m_lastOutputMIDI[i].store(-1);
    for (int i = 0; i < inputCount * kMIDIChannels; ++i)
        m_lastInputMIDI[i].store(-1);
    for (int c = 0; c < kMIDIChannels; ++c) {
        m_lastProgram[c].store(-1);
        m_lastBankSent[c].store(-1);
    }

    DataModel::Objects::CMTSharedMetadata controllerMetadata;
    controllerMetadata.AddLockSwitchItem(false);
    m_midiControllerInfo.SetMetadata(&controllerMetadata);
    m_midiControllerInfo.SetName("MIDIController");

    m_mainThreadInvoker = std::make_unique<GUI::CMainThreadInvoker>();
    m_mainThreadInvoker->EnsureWindow();

    if (description.packageInfo) {
        const IPackageInfo& package = *description.packageInfo;
        m_packageInfo = std::make_unique<CPackageInfo>(package.GetVendorName(), package.GetProductName(),
                                                       package.GetSubFolderName());
        m_guiConnections.SetPackageInfo(m_packageInfo.get());
    }
    m_guiConnections.SetHostFormatName(hostFormatName);
    // The connection record borrows this and the other members set here, so it must not be used
    // after the instance is gone.
    m_guiConnections.SetOptions(&m_options);
    m_guiConnections.SetConnectionContext(m_connectionContext);
    m_guiConnections.Fields().transport =
        m_connectionContext ? m_connectionContext->GetTransportControl() : nullptr;
    m_guiConnections.SetMainThreadJob(&m_mainThreadJobCommand);
    m_deferredEvents.SetResyncCommand(&m_resyncCommand);

    if (m_filter) {
        const Containers::IConstVector<IConstParamInfo>& privates = m_filter->GetPrivateOutputParamsInfo();
        for (int i = 0; i < privates.GetCount(); ++i) {
            auto capture = std::make_unique<DataModel::Objects::CMTCaptureParam>();
            capture->GetEditableInfo().CopyFrom(*privates.GetAt(i));
            capture->SetValue(privates.GetAt(i)->GetDefault());
            m_privateOutputs.push_back(std::move(capture));
        }
        // The audio thread leaves its private output values in this array, and
        // DispatchDeferredEvents moves them into the capture objects later. It has at least one
        // element even when the filter has no private outputs.
        m_blockPrivateOutputs = std::make_unique<std::atomic<double>[]>(std::max<std::size_t>(m_privateOutputs.size(), 1));
    }

    // Global settings: the instance follows them while its "default" switches are on.
    CAudioPluginDefaultSettings& settings = m_staticSettings.GetDefaultSettings();
    // DisconnectGlobalSettings pairs these commands with its own list of events by position. A
    // subscription added, removed or moved here needs the same change there, or a command would be
    // taken off the wrong event and stay connected to its own.
    auto subscribe = [this](Core::IEventProvider* event, void (CAudioPluginInternalsBase::*handler)()) {
        auto command = std::make_unique<Core::TCommand<CAudioPluginInternalsBase>>(this, handler);
        event->Connect(command.get());
        m_globalSettingsCommands.push_back(std::move(command));
    };
    subscribe(settings.GetInputCCSettingsChangedEvent(),
              &CAudioPluginInternalsBase::OnGlobalInputCCSettingsChanged);
    subscribe(settings.GetOutputCCSettingsChangedEvent(),
              &CAudioPluginInternalsBase::OnGlobalOutputCCSettingsChanged);
    subscribe(settings.GetOutputRefreshRate().GetValueChangedEvent(),
              &CAudioPluginInternalsBase::OnGlobalRefreshRateChanged);
    subscribe(settings.GetMidiOutForInputParamsEnabled().GetValueChangedEvent(),
              &CAudioPluginInternalsBase::OnGlobalMIDIOutChanged);
    m_selectedIOConfig.GetValueChangedEvent()->Connect(&m_ioConfigCommand);
    m_programChangeChannel.GetValueChangedEvent()->Connect(&m_programChannelCommand);

    // Skins and menus read the product's name: without the product's own, the filter's.
    if (description.productInfo)
        m_productInfo = std::make_unique<DSP::CFilterProductInfo>(*description.productInfo);
    else if (m_filter)
        m_productInfo = std::make_unique<DSP::CFilterProductInfo>(m_filter->GetProductInfo());
    else
        m_productInfo = std::make_unique<DSP::CFilterProductInfo>("", "", "", "", "", 0, "");
    m_guiConnections.SetProductInfo(m_productInfo.get());
    if (m_filter) {
        // Two slots serve until Prepare reserves as many as its setup asks for. The step lists
        // below have one entry per filter input, without Bypass, and ComputeSlopeLimits fills
        // them.
        m_variations.ResetFromFilter(*m_filter, 2);
        m_maxSteps.SetCount(m_filterInputs.GetCount());
        m_minSteps.SetCount(m_filterInputs.GetCount());
        // The declared ranges stay: each block clamps against these instead of asking the
        // descriptions again.
        m_inputRanges.resize(std::size_t(m_inputs.GetCount()));
        // The ends are put in order because std::clamp requires low not above high: an input
        // declared from 10 down to 0 is kept as 0 to 10. The default is stored as well, as the
        // value to use when a NaN arrives.
        for (int i = 0; i < m_inputs.GetCount(); ++i) {
            const DataModel::Objects::IConstParamInfo& info = *m_inputs.GetAt(i);
            m_inputRanges[std::size_t(i)] = {std::min(info.GetMin(), info.GetMax()),
                                             std::max(info.GetMin(), info.GetMax()), info.GetDefault()};
        }
        // The factories must be built first, since InitCustomProperties walks the custom
        // properties they create.
        BuildCaptureFactories();
        InitCustomProperties();
    }

    m_undoHistory.SetDepth(m_options.undoDepth);
    // A step undone or redone writes back only the values it changed.
    m_undoHistory.SetDifferenceRestore(true);

    // The product's rate becomes the default before the rate is read back below. Both the
    // instance's own sync and the filter's, where it has one, then start at whatever the settings
    // now say.
    settings.SetDefaultOutputRefreshRate(description.outputRefreshRate);
    m_staticSettings.InitGlobalDefaults(m_inputs, m_outputs);
    settings.CopyInputCCSettingsTo(m_midiController.GetInputSettings());
    settings.CopyOutputCCSettingsTo(m_midiController.GetOutputSettings());
    m_outputDataSync.SetRefreshRate(settings.GetOutputRefreshRate().GetValue());
    if (m_filter && m_filter->GetOutputDataSync())
        m_filter->GetOutputDataSync()->SetRefreshRate(settings.GetOutputRefreshRate().GetValue());

    // A filter without internal DSP state skips m_filterLock in Prepare and in the virtual block,
    // as there is no state that CDSPStateProperty could be reading or writing meanwhile.
    m_filterLockNeeded = m_filter && m_filter->GetInternalDSPState() != nullptr;

    // The sweep timer is worth running only when the filter takes input objects, because
    // superseded values come from them. Shutdown removes the timer only if it was added here.
    if (HasInputObjects()) {
        if (m_options.customPropsOnMainThread) {
            const uint32_t self = System::CThread::GetCurrentThreadId();
            for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
                m_inputCustomProperties.GetElement(i).SetOwnerThread(self, true);
        }
        AcquireLoop()->AddTimer(kCaptureSyncPeriodMs, &m_syncCapturesCommand);
        m_captureSyncTimerAdded = true;
    }

    if (m_filter) {
        // Gives the editor channel counts to show before the host has called Prepare: the filter's
        // current configuration, else its main one. Prepare replaces them with what is really
        // connected.
        const DSP::IIOConfiguration* configuration = m_filter->GetCurrentIOConfiguration();
        if (!configuration)
            configuration = m_filter->GetProcessInfo();
        if (configuration) {
            m_connectedInputs.SetValue(configuration->GetInputs().GetCount());
            m_connectedOutputs.SetValue(configuration->GetOutputs().GetCount());
        }
    }

    ConnectEach(m_inputStrings, &m_fireModelChangedCommand, true);
    ConnectEach(m_inputCurves, &m_fireModelChangedCommand, true);
    ConnectEach(m_inputSurfaces, &m_fireModelChangedCommand, true);
    ConnectEach(m_inputCustomProperties, &m_fireModelChangedCommand, true);
    m_selectedIOConfig.GetValueChangedEvent()->Connect(&m_fireModelChangedCommand);
    if (m_gui)
        m_gui->GetChangedEvent()->Connect(&m_fireModelChangedCommand);
    m_pluginModel = std::make_unique<CAudioPluginModel>(description.modelCallback);
    m_pluginModel->GetModelChangeEvent()->Connect(&m_fireModelChangedCommand);

    // Renamed parameters make the format adapter report new titles.
    using DataModel::Objects::ICaptureString;
    for (const DSP::CParamInfos* list : {&m_filterInputs, &m_outputs}) {
        for (int i = 0; i < list->GetCount(); ++i) {
            // A parameter without metadata, or without a "display_name" in it, is skipped and
            // keeps its declared name. GetParamDisplayName answers false for it.
            const Runtime::IClonableNamedObjectsFactory* metadata = list->GetAt(i)->GetMetadata();
            if (!metadata)
                continue;
            auto* item = static_cast<ICaptureString*>(metadata->CreateObject(
                "display_name", Runtime::TInterfaceTraits<ICaptureString>::kInterfaceId, AcquireLoop()));
            if (!item)
                continue;
            item->GetValueChangedEvent()->Connect(&m_markTitlesCommand);
            // The index counts in the filter's own list, so the Bypass offset is not in it. The
            // metadata pointer is kept because the item has to be handed back to the object that
            // created it.
            m_displayNames.push_back({metadata, item, list == &m_outputs, i});
        }
    }

    System::CMessageLoopThread* loop = AcquireLoop();
    // The timers may fire from here on, before the constructor has ended. The watchdog runs no
    // block until Prepare has set m_prepared, and the program change timer returns while nothing
    // is pending.
    loop->AddTimer(kWatchdogPeriodMs, &m_watchdogCommand);
    m_watchdogTimerAdded = true;
    loop->AddTimer(kProgramChangePeriodMs, &m_programChangeTimerCommand);
    m_programChangeTimerAdded = true;

    // The null test must come first, since a string_view cannot be made from a null pointer. A
    // null name is treated like any host other than "SelfBuiltin": the instance starts with the
    // global program change channel.
    if (!hostFormatName || std::string_view(hostFormatName) != "SelfBuiltin")
        m_programChangeChannel.SetValue(settings.GetProgramChangeChannel().GetValue());

    const IAudioPluginDataPath* paths = m_staticSettings.GetDataPaths();
    m_presets = std::make_unique<CPresetsManager>(*this, m_presetsLock,
                                                  paths ? paths->GetFactoryPresetsFolderPath() : "",
                                                  paths ? paths->GetUserPresetsFolderPath() : "",
                                                  m_options.defaultPresetMode);
    // Mode 2 leaves the choice to the presets manager, so its decision is written back. The
    // connection record points at m_options, and its readers then see the settled mode.
    m_options.defaultPresetMode = m_presets->GetDefaultPresetMode();
    // Set once the manager exists. Until then SelectProgram records the numbers and loads nothing.
    SetProgramChangeTarget(m_presets.get());
}

// Shutdown has to come first: it uses the editor, the filter and the loop. After it the filter is
// already gone and the list of display names is empty, so those two calls change nothing. The
// shared loop is released last because Shutdown still removes timers from it.
CAudioPluginInternalsBase::~CAudioPluginInternalsBase()
{
    Shutdown();
    m_gui.reset();
    m_filter.reset();
    m_productInfo.reset();
    DisconnectGlobalSettings();
    ReleaseDisplayNames();
    m_selectedIOConfig.GetValueChangedEvent()->Disconnect(&m_ioConfigCommand);
    m_programChangeChannel.GetValueChangedEvent()->Disconnect(&m_programChannelCommand);
    m_sharedLoop.Release();
}

void CAudioPluginInternalsBase::ReleaseDisplayNames()
{
    using DataModel::Objects::ICaptureString;
    // The listener is taken off before the item is destroyed. An item that its metadata does not
    // take back is deleted here, so each one is freed exactly once.
    for (const CDisplayName& name : m_displayNames) {
        name.item->GetValueChangedEvent()->Disconnect(&m_markTitlesCommand);
        if (!name.metadata->DestroyObject(name.item, Runtime::TInterfaceTraits<ICaptureString>::kInterfaceId))
            delete name.item;
    }
    m_displayNames.clear();
}

void CAudioPluginInternalsBase::DisconnectGlobalSettings()
{
    CAudioPluginDefaultSettings& settings = m_staticSettings.GetDefaultSettings();
    Core::IEventProvider* events[] = {settings.GetInputCCSettingsChangedEvent(),
                                      settings.GetOutputCCSettingsChangedEvent(),
                                      settings.GetOutputRefreshRate().GetValueChangedEvent(),
                                      settings.GetMidiOutForInputParamsEnabled().GetValueChangedEvent()};
    // The second bound guards the event array should the two lists ever differ in length. Since
    // the commands are cleared afterwards, calling this again does nothing.
    for (std::size_t i = 0; i < m_globalSettingsCommands.size() && i < std::size(events); ++i)
        events[i]->Disconnect(m_globalSettingsCommands[i].get());
    m_globalSettingsCommands.clear();
}

void CAudioPluginInternalsBase::SetSharedLoopCounter(const System::IPerformanceCounter* counter)
{
    g_sharedLoopCounter.store(counter);
}

System::CMessageLoopThread* CAudioPluginInternalsBase::CreateSharedLoop()
{
    return new System::CMessageLoopThread(g_sharedLoopCounter.load());
}

System::CMessageLoopThread* CAudioPluginInternalsBase::PeekSharedLoop()
{
    return CSharedLoop::Peek();
}

// Needs a filter. The input lists are built first, then given their change notice, and the current
// holders go into both snapshots at the end, so start and end agree before the first change. All
// input lists share the changes lock and all output lists the output objects lock; the outputs are
// bound to the filter's own values.
void CAudioPluginInternalsBase::BuildCaptureFactories()
{
    BuildInputFactories(m_inputCurves, m_filter->GetInputCurvesInfo(), &m_changesLock);
    BuildInputFactories(m_inputStrings, m_filter->GetInputStringsInfo(), &m_changesLock);
    BuildInputFactories(m_inputSurfaces, m_filter->GetInputSurfacesInfo(), &m_changesLock);
    BuildInputFactories(m_inputCustomProperties, m_filter->GetInputCustomPropertiesInfo(), &m_changesLock);
    NoticeChanges(m_inputCurves, &m_objectsChanged);
    NoticeChanges(m_inputStrings, &m_objectsChanged);
    NoticeChanges(m_inputSurfaces, &m_objectsChanged);
    NoticeChanges(m_inputCustomProperties, &m_objectsChanged);
    BuildOutputFactories(m_outputCurves, m_filter->GetOutputCurvesInfo(), m_filter->GetOutputCurvesValues(),
                         &m_outputObjectsLock);
    BuildOutputFactories(m_outputStrings, m_filter->GetOutputStringsInfo(), m_filter->GetOutputStringsValues(),
                         &m_outputObjectsLock);
    BuildOutputFactories(m_outputSurfaces, m_filter->GetOutputSurfacesInfo(),
                         m_filter->GetOutputSurfacesValues(), &m_outputObjectsLock);
    BuildOutputFactories(m_outputCustomProperties, m_filter->GetOutputCustomPropertiesInfo(),
                         m_filter->GetOutputCustomPropertiesValues(), &m_outputObjectsLock);
    DSP::CFilterProperties& start = m_variations.GetEditableStartProperties();
    DSP::CFilterProperties& end = m_variations.GetEditableEndProperties();
    SeedValues(m_inputStrings, start.GetStringsValues(), end.GetStringsValues());
    SeedValues(m_inputCurves, start.GetCurvesValues(), end.GetCurvesValues());
    SeedValues(m_inputSurfaces, start.GetSurfacesValues(), end.GetSurfacesValues());
    SeedValues(m_inputCustomProperties, start.GetCustomPropertiesValues(), end.GetCustomPropertiesValues());
}

void CAudioPluginInternalsBase::InitCustomProperties()
{
    IHostContextApplier* applier = GetHostContextApplier();
    const PluginHost::HostSettings settings = GetHostSettings();
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
        auto& element = m_inputCustomProperties.GetElement(i);
        std::unique_ptr<DataModel::Objects::ICustomPropertyInit> init(m_customPropInitFactory.CreatePropertyInit());
        init->Connect(element.GetInfo());
        element.SetPostCreateCallback(init.get());
        // The element was handed a plain pointer to this callback, so the list keeps the object
        // alive for as long as the instance has the property.
        m_customPropInits.push_back(std::move(init));
        // The default value nobody uses yet takes the context in place; the audio facts come
        // with Prepare.
        if (applier)
            applier->ApplyHostContext(const_cast<DataModel::Objects::IDynamicPropertyValue&>(element.GetValue()),
                                      element.GetInfo(), m_settingsObjects ? &settings : nullptr, nullptr);
    }
    // One handler per property, in the same order. Shutdown detaches them before anything else of
    // the properties is taken down, as a load may still be finishing then.
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
        m_delayLoadHandlers.push_back(std::make_unique<DataModel::Objects::CCustomPropertyDelayLoadHandler>(
            &m_inputCustomProperties.GetElement(i)));
}

// Brings sample rate and audio facts to the custom properties that ask for them through one of two
// interfaces; others are left as they are. Prepare must have stored the channel and bus counts
// before, because FillAudioInitRecord reads them.
void CAudioPluginInternalsBase::UpdateCustomPropertiesForPrepare(double sampleRate)
{
    Core::CScopedLock changes(m_changesLock);
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
        auto& element = m_inputCustomProperties.GetElement(i);
        const DataModel::Objects::IDynamicPropertyValue& value = element.GetValue();
        if (!value.GetInterface(ISampleRateValue::kInterfaceId) && !value.GetInterface(IAudioInit::kInterfaceId))
            continue;
        // The change is made on a clone that then replaces the value. The value in use may be held
        // by the filter or a snapshot, and must not alter under them. When no clone can be made,
        // the old value stays.
        std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> clone(value.Clone());
        if (!clone)
            continue;
        bool changed = false;
        if (auto* rate = static_cast<ISampleRateValue*>(clone->GetInterface(ISampleRateValue::kInterfaceId));
            rate && rate->GetSampleRate() != sampleRate) {
            rate->SetSampleRate(sampleRate);
            changed = true;
        }
        // Such a value is replaced on every Prepare, even at an unchanged rate, because channel
        // counts or the block size may differ. A value that takes only the rate is replaced only
        // when the rate is new.
        if (auto* audio = static_cast<IAudioInit*>(clone->GetInterface(IAudioInit::kInterfaceId))) {
            AudioInitRecord record;
            FillAudioInitRecord(record);
            audio->Init(record);
            changed = true;
        }
        if (changed)
            element.SetOwnedValue(clone.release());
    }
}

void CAudioPluginInternalsBase::DetachCustomPropertyValues()
{
    IHostContextApplier* applier = GetHostContextApplier();
    const DataModel::Objects::CEmptyDynamicPropertyValue empty;
    // The listener goes first, so that emptying a property is not reported as a change of the
    // model. Inputs are emptied and then have their released values detached from the host
    // context, since the filter may still have been holding some of them.
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
        auto& element = m_inputCustomProperties.GetElement(i);
        element.GetValueChangedEvent()->Disconnect(&m_fireModelChangedCommand);
        element.SetValue(empty);
        if (applier)
            element.ForEachReleasedValue([applier](const DataModel::Objects::IDynamicPropertyValue& value) {
                applier->DetachHostContext(const_cast<DataModel::Objects::IDynamicPropertyValue&>(value));
            });
    }
    for (int i = 0; i < m_outputCustomProperties.GetCount(); ++i) {
        auto& element = m_outputCustomProperties.GetElement(i);
        // An output is detached while its value is still the current one, and emptied afterwards.
        // In the other order the applier would be given the empty value.
        if (applier)
            applier->DetachHostContext(const_cast<DataModel::Objects::IDynamicPropertyValue&>(element.GetValue()));
        element.SetValue(empty);
    }
}

void CAudioPluginInternalsBase::SetHostContextApplier(IHostContextApplier* applier)
{
    g_hostContextApplier.store(applier);
}

PluginHost::HostSettings CAudioPluginInternalsBase::GetHostSettings()
{
    return {m_settingsObjects, m_mainThreadInvoker.get()};
}

IHostContextApplier* CAudioPluginInternalsBase::GetHostContextApplier()
{
    return g_hostContextApplier.load();
}

// Looks at the filter's declarations and not at the factories, so it answers the same before and
// after they are built. Without a filter it is false.
bool CAudioPluginInternalsBase::HasInputObjects() const
{
    return m_filter &&
           (m_filter->GetInputStringsInfo().GetCount() > 0 || m_filter->GetInputCurvesInfo().GetCount() > 0 ||
            m_filter->GetInputSurfacesInfo().GetCount() > 0 ||
            m_filter->GetInputCustomPropertiesInfo().GetCount() > 0);
}

System::ITimerProvider* CAudioPluginInternalsBase::GetTimerProvider()
{
    return AcquireLoop();
}

// Takes the instance down in an order where nothing still running can reach what is freed: display
// names, load handlers, parameter objects, timers, editor, model, and then the filter. The flag
// set at the end makes a second call, such as the destructor's, return at once.
void CAudioPluginInternalsBase::Shutdown()
{
    if (m_shutDown)
        return;
    ReleaseDisplayNames();
    // A value that finishes loading from now on finds no listener.
    for (auto& handler : m_delayLoadHandlers) {
        handler->Attach(nullptr);
        handler->Bind(nullptr);
    }
    // The adapter's parameter objects may outlive the instance.
    ConnectParamObjects(nullptr, nullptr);
    System::CMessageLoopThread* loop = AcquireLoop();
    // RemoveTimer waits for a run in progress, so no timer touches what follows.
    if (m_captureSyncTimerAdded)
        loop->RemoveTimer(&m_syncCapturesCommand, false);
    if (m_watchdogTimerAdded)
        loop->RemoveTimer(&m_watchdogCommand, false);
    if (m_programChangeTimerAdded)
        loop->RemoveTimer(&m_programChangeTimerCommand, false);
    m_captureSyncTimerAdded = m_watchdogTimerAdded = m_programChangeTimerAdded = false;

    // With the option on, SyncCaptures would pass the last sweep to the main-thread invoker, which
    // is destroyed two lines below. Clearing the option makes that sweep run right here; the
    // product's setting is put back at the end.
    const uint8_t customPropsOnMainThread = m_options.customPropsOnMainThread;
    m_options.customPropsOnMainThread = 0;
    m_mainThreadInvoker.reset();
    m_outputsUpdated.store(nullptr);
    if (m_gui) {
        m_gui->GetChangedEvent()->Disconnect(&m_fireModelChangedCommand);
        m_gui->Connect(nullptr);
    }
    m_pluginModel->UnloadModelAndSharedModel();
    m_variations.ReleaseValues();
    // Lifts the thread restriction, so that the thread calling Shutdown may release the values,
    // whichever thread it is.
    SetCustomPropertyOwner(0, false);
    m_dirtyCallbacks.clear();
    m_itemDirty = nullptr;
    ConnectEach(m_inputStrings, &m_fireModelChangedCommand, false);
    ConnectEach(m_inputCurves, &m_fireModelChangedCommand, false);
    ConnectEach(m_inputSurfaces, &m_fireModelChangedCommand, false);
    DetachCustomPropertyValues();
    // The filter's output objects die with it.
    DetachFromFilter(m_outputCurves);
    DetachFromFilter(m_outputStrings);
    DetachFromFilter(m_outputSurfaces);
    m_selectedIOConfig.GetValueChangedEvent()->Disconnect(&m_fireModelChangedCommand);
    m_pluginModel->GetModelChangeEvent()->Disconnect(&m_fireModelChangedCommand);
    m_pluginModel->Connect(nullptr);
    {
        // No block may run on a filter that is going away.
        Core::CScopedLock processing(m_processingLock);
        m_filter.reset();
    }
    SetCustomPropertyOwner(0, false);
    // The final sweep comes after the filter is destroyed, because the filter may have been the
    // last user of superseded values. An earlier sweep would have to leave those in place.
    SyncCaptures();
    m_options.customPropsOnMainThread = customPropsOnMainThread;
    m_shutDown = true;
}

void CAudioPluginInternalsBase::SetCustomPropertyOwner(uint32_t threadId, bool restricted)
{
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
        m_inputCustomProperties.GetElement(i).SetOwnerThread(threadId, restricted);
}

void CAudioPluginInternalsBase::OnCaptureSyncTimer()
{
    m_timerRuns.fetch_add(1, std::memory_order_relaxed);
    SyncCaptures();
}

// Frees superseded input values that nobody uses any more. Custom properties bound to the main
// thread are not touched here but sent there through the invoker. When the invoker has no window
// they wait for MainThreadJob, which does the release itself.
void CAudioPluginInternalsBase::SyncCaptures()
{
    SweepAll(m_inputStrings);
    SweepAll(m_inputCurves);
    SweepAll(m_inputSurfaces);
    if (!m_options.customPropsOnMainThread)
        SweepAll(m_inputCustomProperties);
    else if (m_mainThreadInvoker && m_mainThreadInvoker->HasWindow())
        m_mainThreadInvoker->InvokeAsync(&m_releaseCustomPropertiesCommand, false);
}

void CAudioPluginInternalsBase::ReleaseCustomPropertyValues()
{
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
        auto& element = m_inputCustomProperties.GetElement(i);
        // The thread that runs this becomes the owner before the sweep. The instance may have been
        // constructed on a different thread from the one the invoker or the editor's job uses now.
        element.SetOwnerThread(System::CThread::GetCurrentThreadId(), true);
        element.ReleaseUnusedValues();
    }
}

// The editor's fallback for work that normally arrives through the invoker. The first run asks for
// the invoker's window once more; while there is none, custom-property releases and program
// changes bound to the main thread are done directly here.
void CAudioPluginInternalsBase::MainThreadJob()
{
    if (!m_invokerRebound && m_mainThreadInvoker) {
        m_mainThreadInvoker->EnsureWindow();
        m_invokerRebound = true;
    }
    const bool invokerUsable = m_mainThreadInvoker && m_mainThreadInvoker->HasWindow();
    if (m_options.customPropsOnMainThread && !invokerUsable)
        ReleaseCustomPropertyValues();
    if (m_options.programChangesOnMainThread && !invokerUsable)
        ApplyPendingProgramChanges();
}

void CAudioPluginInternalsBase::OnProgramChangeTimer()
{
    m_timerRuns.fetch_add(1, std::memory_order_relaxed);
    // The step counters hold net counts, so one step forward and one back within the same 50 ms
    // leave zero and nothing happens.
    if (m_programChangePending.load() == 0 && m_bankSteps.load() == 0 && m_presetSteps.load() == 0)
        return;
    if (!m_options.programChangesOnMainThread) {
        ApplyPendingProgramChanges();
        return;
    }
    // Without a window the request stays pending, and MainThreadJob picks it up on its next run.
    if (m_mainThreadInvoker && m_mainThreadInvoker->HasWindow())
        m_mainThreadInvoker->InvokeAsync(&m_applyProgramChangesCommand, false);
}

void CAudioPluginInternalsBase::OnGlobalInputCCSettingsChanged()
{
    // An instance whose preset brings its own mappings has this switch off and ignores global
    // changes. The output mappings have a switch of their own in the next method.
    if (m_midiInputDefault.GetValue())
        m_staticSettings.GetDefaultSettings().CopyInputCCSettingsTo(m_midiController.GetInputSettings());
}

void CAudioPluginInternalsBase::OnGlobalOutputCCSettingsChanged()
{
    if (m_midiOutputDefault.GetValue())
        m_staticSettings.GetDefaultSettings().CopyOutputCCSettingsTo(m_midiController.GetOutputSettings());
}

void CAudioPluginInternalsBase::OnGlobalRefreshRateChanged()
{
    // The refresh rate has no per-instance switch: every change of the global rate applies, to
    // whichever sync is in use.
    GetOutputDataSyncInUse().SetRefreshRate(
        m_staticSettings.GetDefaultSettings().GetOutputRefreshRate().GetValue());
}

void CAudioPluginInternalsBase::OnGlobalMIDIOutChanged()
{
    if (m_midiInputDefault.GetValue()) {
        m_midiController.SetMidiOutForInputParamsEnabled(
            m_staticSettings.GetDefaultSettings().GetMidiOutForInputParamsEnabled().GetValue());
    }
}

// Setting the rate and asking whether an update is due go through this one choice, so both concern
// the same object. The filter's own sync wins; the instance's serves when the filter has none or
// is gone.
DSP::IOutputDataSync& CAudioPluginInternalsBase::GetOutputDataSyncInUse()
{
    DSP::IOutputDataSync* own = m_filter ? m_filter->GetOutputDataSync() : nullptr;
    return own ? *own : m_outputDataSync;
}

std::unique_ptr<CDSPStateProperty> CAudioPluginInternalsBase::CreateDSPStateProperty()
{
    // The property works on a plain pointer to the filter, so it has to be destroyed before
    // Shutdown frees the filter. It gets the lock that Prepare and the virtual block hold around
    // the same state.
    return std::make_unique<CDSPStateProperty>(m_filter.get(), &m_filterLock);
}

const DataModel::Objects::IConstCaptureParam* CAudioPluginInternalsBase::CPrivateOutputsView::GetAt(int index) const
{
    return m_outputs[std::size_t(index)].get();
}

DataModel::Objects::IConstCaptureParam* CAudioPluginInternalsBase::CPrivateOutputsView::GetAt(int index)
{
    return m_outputs[std::size_t(index)].get();
}

DataModel::Objects::CMTCaptureParam* CAudioPluginInternalsBase::GetPrivateOutput(int index)
{
    // An index outside the list gives null here, while the view's GetAt above expects a valid one.
    return index >= 0 && index < int(m_privateOutputs.size()) ? m_privateOutputs[std::size_t(index)].get()
                                                              : nullptr;
}

// Swaps the adapter's parameter objects under the processing lock, so a block sees either the old
// set or the new one. Null takes the objects away, as Shutdown does.
void CAudioPluginInternalsBase::ConnectParamObjects(CInputParamObjects* inputs, CInputParamObjects* outputs)
{
    Core::CScopedLock processing(m_processingLock);
    // A list shorter than the parameter list is refused as a whole, because blocks and MIDI index
    // it by parameter number without asking its count. The instance then runs as if none were
    // connected.
    if (inputs && inputs->GetCount() < m_inputs.GetCount())
        inputs = nullptr;
    if (outputs && outputs->GetCount() < m_outputs.GetCount())
        outputs = nullptr;
    if (CInputParamObjects* previous = m_inputParams.load()) {
        // ParamListener gives the same command for the same index each time, so what was connected
        // to the previous objects is exactly what is taken off.
        for (int i = 0; i < previous->GetCount(); ++i)
            previous->GetAt(i)->GetValueChangedEvent()->Disconnect(ParamListener(i));
    }
    // The running plug-in's wrappers work on the previous objects, which may be going away (and
    // Shutdown ends here too).
    if (m_coreWrappers)
        m_coreWrappers->DetachAll();
    m_inputParams.store(inputs);
    m_outputParams.store(outputs);
    if (inputs) {
        for (int i = 0; i < inputs->GetCount(); ++i)
            inputs->GetAt(i)->GetValueChangedEvent()->Connect(ParamListener(i));
    }
    MarkParamsChanged();
    // Announcements of the previous objects must not reach them later: they may be going.
    m_deferredEvents.Clear();
}

// Picks the listener of the object at index. The commands number as many as the inputs, so with 10
// inputs index 9 still gets its own.
Core::ICommand* CAudioPluginInternalsBase::ParamListener(int index)
{
    // Objects past the inputs only tell the model.
    return index < int(m_paramWrittenCommands.size())
               ? static_cast<Core::ICommand*>(m_paramWrittenCommands[std::size_t(index)].get())
               : &m_fireModelChangedCommand;
}

// The current program and the bank table share the presets lock. MakeProgramMIDIEvent reads both
// under it, so it cannot combine a new program with an old table while the lock is held.
void CAudioPluginInternalsBase::SetCurrentProgram(int program)
{
    Core::CScopedLock presets(m_presetsLock);
    m_currentProgram = program;
}

int CAudioPluginInternalsBase::GetCurrentProgram() const
{
    Core::CScopedLock presets(m_presetsLock);
    return m_currentProgram;
}

void CAudioPluginInternalsBase::SetBankTable(const std::vector<int>& firstPrograms)
{
    // Entry b holds the number of the first program in bank b, which turns the running program
    // number into one counted from the bank's start.
    Core::CScopedLock presets(m_presetsLock);
    m_bankTable = firstPrograms;
}

void CAudioPluginInternalsBase::SetPerformanceCounter(const System::IPerformanceCounter* counter)
{
    // A block starts and stops this watch, so it may be replaced only while no block runs.
    Core::CScopedLock processing(m_processingLock);
    m_counter = counter;
    m_cpuWatch = System::CPreciseCPUWatch(counter);
}

// Prepare.

void CAudioPluginInternalsBase::FillAudioInitRecord(AudioInitRecord& record) const
{
    record = AudioInitRecord{};
    record.sampleRate = m_sampleRate.GetValue();
    record.maxBlockSize = int32_t(m_maxBlockSize.GetValue() + 0.5);
    // Rounded as the block size is: half added, toward zero, so a stored -1 arrives as 0.
    const auto rounded = [](int value) { return int32_t(double(value) + 0.5); };
    record.connectedInputsCount = rounded(m_connectedInputs.GetValue());
    record.connectedOutputsCount = rounded(m_connectedOutputs.GetValue());
    record.inputBussesCount = rounded(m_inputBuses.GetValue());
    record.outputBussesCount = rounded(m_outputBuses.GetValue());
}

// Readies the filter for a rate and setup, and leaves the instance as if no block had run yet. The
// whole call holds the processing lock that BeginBlock takes. A failed initial state does not stop
// the preparation; it only makes the result false.
bool CAudioPluginInternalsBase::Prepare(double sampleRate, const ProcessSetup& setup)
{
    bool initialStateLoaded = true;
    BeginBlock();
    m_sampleRate.SetValue(sampleRate);
    // A host that does not tell its block size (-1) is shown as 0 here, while the filter's setup
    // further down still receives the -1.
    m_maxBlockSize.SetValue(double(std::max(0, setup.maxBlockSize)));
    // How long a parameter counts as being edited after its last MIDI controller message: half a
    // second plus one block. A 512-sample block at 48000 Hz gives 512 + 24000 = 24512 samples.
    m_midiGestureLength = int(m_maxBlockSize.GetValue() + sampleRate * 0.5);
    if (m_filter)
        m_variations.Reserve(*m_filter, setup.variationSlots);
    m_outputDataSync.SetSampleRate(sampleRate);
    // Adapters load the initial state themselves and clear the flag; others have it done here.
    if (setup.loadInitialState)
        initialStateLoaded = LoadInitialState();

    if (m_filter) {
        ProcessSetup working = setup;
        working.loadInitialState = false;
        // Kept with the initial-state flag cleared and before the user's configuration is put in.
        // A later change of configuration can then start again from the host's wishes without
        // loading the state a second time.
        m_lastSetup = working;
        const DSP::IProcessInfo& process = *m_filter->GetProcessInfo();
        const int selected = m_selectedIOConfig.GetValue();
        // The user's choice replaces the host's configuration and channel counts only when the
        // product allows it and the index exists; otherwise the host's setup stands.
        if (m_options.ioConfigChoiceEnabled && selected >= 0 &&
            selected < DSP::GetIOConfigurationCount(process)) {
            const DSP::IIOConfiguration& chosen = DSP::GetIOConfigurationOrMain(process, selected);
            working.ioConfigIndex = selected;
            working.inputChannels = chosen.GetInputs().GetCount();
            working.outputChannels = chosen.GetOutputs().GetCount();
        }
        const DSP::IIOConfiguration& configuration =
            DSP::GetIOConfigurationOrMain(process, working.ioConfigIndex);
        const int inputs =
            working.inputChannels != -1 ? working.inputChannels : configuration.GetInputs().GetCount();
        const int outputs =
            working.outputChannels != -1 ? working.outputChannels : configuration.GetOutputs().GetCount();
        // These are published before the custom properties are updated, because their audio record
        // is filled from these very values.
        m_connectedInputs.SetValue(inputs);
        m_connectedOutputs.SetValue(outputs);
        // No connected channel needs no bus (the bus-count query gives the first bus for 0).
        m_inputBuses.SetValue(inputs == 0 ? 0 : DSP::GetInputBusCountForChannels(configuration, inputs));
        m_outputBuses.SetValue(outputs == 0 ? 0 : DSP::GetOutputBusCountForChannels(configuration, outputs));
        UpdateCustomPropertiesForPrepare(sampleRate);

        DSP::CFilterSetup filterSetup;
        filterSetup.maxBlockSize = working.maxBlockSize;
        filterSetup.variationsReserve = working.variationSlots;
        filterSetup.ioConfigurationIndex = working.ioConfigIndex;
        // The filter gets the numbers as asked for, including -1 for "as many as the configuration
        // has". The resolved counts above are for the published values.
        filterSetup.connectedInputs = working.inputChannels;
        filterSetup.connectedOutputs = working.outputChannels;
        filterSetup.frameworkFlag = working.offline;
        {
            // The output objects lock is taken outside and the filter lock inside. Code that needs
            // both must keep this order, or two threads could wait for each other.
            Core::CScopedLock outputsLock(m_outputObjectsLock);
            if (m_filterLockNeeded) {
                Core::CScopedLock filterLock(m_filterLock);
                m_filter->Prepare(sampleRate, filterSetup);
            } else {
                m_filter->Prepare(sampleRate, filterSetup);
            }
        }
        ComputeSlopeLimits(sampleRate);
        m_bypassManager.Prepare(m_filter.get(), sampleRate, setup.maxBlockSize);
        m_bypassManager.SetRampTime(10.0);
    }

    // Clearing both flags starts over: the next collection hands every value to the filter,
    // changed or not, and the first block begins at the new values instead of moving to them from
    // old ones.
    m_changesApplied = false;
    m_firstBlockDone = false;
    MarkParamsChanged();
    ApplyPendingChangesNow();
    if (m_filter) {
        // The outputs are read after the inputs were applied, so they match them. Waiting for the
        // objects' lock is acceptable here, as this is not a block.
        m_filter->UpdateOutputParams();
        SyncOutputCaptures(true);
    }
    // Forgets what was sent, so each mapped parameter goes out over MIDI again after a restart.
    for (int i = 0; i < m_outputs.GetCount(); ++i)
        m_lastOutputMIDI[i].store(-1);
    for (int i = 0; i < m_inputs.GetCount() * kMIDIChannels; ++i)
        m_lastInputMIDI[i].store(-1);

    // BeginBlock may have started the watch, and the time spent preparing is no block's load.
    if (m_cpuWatch.IsRunning())
        m_cpuWatch.Stop();
    m_prepared.store(true);
    if (m_filter)
        m_latency.SetValue(m_filter->GetLatency());
    // Releases the lock taken by BeginBlock at the top; EndBlock is not used here. Marking a
    // process call afterwards makes the watchdog count its idle time from now.
    m_processingLock.Unlock();
    m_processCalled.store(true);
    return initialStateLoaded;
}

// Turns slopes per second into the largest step per sample. A "max_slope" of 4800 at 48000 Hz
// gives 0.1 in both directions; a "min_slope" of -2400 then sets the falling step alone to 0.05. A
// step of 0 means no limit.
void CAudioPluginInternalsBase::ComputeSlopeLimits(double sampleRate)
{
    // Written this way so that a NaN rate is turned away too, and not only zero or a negative one.
    // The previous limits then stay.
    if (!(sampleRate > 0.0))
        return;
    for (int i = 0; i < m_filterInputs.GetCount(); ++i) {
        double maxStep = 0.0;
        double minStep = 0.0;
        const auto* metadata = m_filterInputs.GetAt(i)->GetMetadata();
        double slope = 0.0;
        // A "max_slope" not above 0 limits nothing: negative, it drove a rising value down.
        if (metadata && DataModel::ReadNumberAttribute(metadata, "max_slope", &slope) && slope > 0.0) {
            maxStep = slope / sampleRate;
            minStep = slope / sampleRate;
        }
        // "min_slope" is the most negative slope allowed, so its step comes out positive. A
        // positive value would give a negative step, which limits nothing: it is ignored.
        if (metadata && DataModel::ReadNumberAttribute(metadata, "min_slope", &slope) && slope <= 0.0)
            minStep = -slope / sampleRate;
        m_maxSteps.SetAt(i, maxStep);
        m_minSteps.SetAt(i, minStep);
    }
}

// Before the first Prepare there is nothing to redo, since Prepare reads the choice itself.
// Afterwards the processing lock is held from before the new preparation until the listeners have
// heard of it, so no block runs in between. Prepare takes the same lock again inside.
void CAudioPluginInternalsBase::OnSelectedIOConfigChanged()
{
    if (!m_prepared.load())
        return;
    BeginBlock();
    Prepare(m_sampleRate.GetValue(), m_lastSetup);
    m_ioChangedEvent.Notify();
    EndBlock(0);
}

// Block framing.

void CAudioPluginInternalsBase::BeginBlock()
{
    MarkProcessCalled();
    m_processingLock.Lock();
    // Cleared only under the processing lock: a plain read serves while it stands.
    if (!m_processingActive.load(std::memory_order_relaxed))
        m_processingActive.store(true);
    // Started after the lock is held, so that time spent waiting for another thread does not count
    // as the plug-in's load.
    if (m_options.cpuTimingEnabled && m_cpuMeterInUse.load())
        m_cpuWatch.Start();
}

// For a block that did not take the processing lock: there is nothing to unlock. It still counts
// as a process call, so the watchdog does not mistake a busy host for an idle one.
void CAudioPluginInternalsBase::EndSkippedBlock()
{
    m_deferredEvents.Leave();
    MarkProcessCalled();
}

namespace {

// Takes a flag that writers set; a plain read when it is clear, which is the usual block.
bool TakeFlag(std::atomic<bool>& flag)
{
    return flag.load(std::memory_order_acquire) && flag.exchange(false, std::memory_order_acq_rel);
}

} // namespace

bool CAudioPluginInternalsBase::CollectChanges(const double* const* overrideValues)
{
    // The parameters are collected into a variable first, and the objects stand left of the ||.
    // Written the other way round, a changed parameter would keep the objects from being
    // collected.
    const bool params = CollectParamChanges(overrideValues);
    return CollectObjectChanges() || params;
}

// Brings the inputs that were written into the end snapshot and flags those whose value really
// differs. The candidates come from other threads' writes, from this block's own MIDI, and from
// inputs that moved last time. The caller holds the processing lock, which guards the plain
// members used here.
bool CAudioPluginInternalsBase::CollectParamChanges(const double* const* overrideValues)
{
    bool pending = TakeFlag(m_changesPending);
    DSP::CFilterProperties& target = m_variations.GetEditableEndProperties();
    // Taken before the values are read: a write after this point marks the next block. Writers
    // set their bit before the flag, so every bit of a write seen here is set.
    const bool written = TakeFlag(m_paramsChanged);
    // Every input is read when a writer asked for it, when overrides are given, at the first
    // application, and in the block after overrides. In other blocks only the marked bits cost
    // time.
    const bool all = (written && TakeFlag(m_allParamsChanged)) || overrideValues || !m_changesApplied ||
                     m_recheckAllParams;
    const bool blockWritten = m_blockParamsWritten;
    CInputParamObjects* params =
        written || blockWritten || all || m_recheckParams ? m_inputParams.load() : nullptr;
    bool paramsMoved = false;
    if (params) {
        DSP::CDynamicParamsValues::Vector& values = target.GetEditableParamsValues().GetVector();
        double* const valueData = values.GetData();
        const int valueCount = values.GetCount();
        const CInputRange* const ranges = m_inputRanges.data();
        const int rangeCount = int(m_inputRanges.size());
        const bool recheck = m_recheckParams;
        m_recheckParams = false;
        m_blockParamsWritten = false;
        for (int w = 0; w < m_paramWords; ++w) {
            // The bits are taken in every case, so that a write already read is not read again.
            std::atomic<uint64_t>& word = m_paramWrittenBits[std::size_t(w)];
            uint64_t bits = written && word.load(std::memory_order_acquire) != 0
                                ? word.exchange(0, std::memory_order_acq_rel)
                                : 0;
            if (blockWritten) {
                bits |= m_blockWrittenBits[std::size_t(w)];
                m_blockWrittenBits[std::size_t(w)] = 0;
            }
            uint64_t& again = m_paramsToRecheck[std::size_t(w)];
            if (recheck)
                bits |= again;
            if (all)
                bits = ~uint64_t(0); // bits past the inputs read nothing
            uint64_t moved = 0;
            while (bits != 0) {
                // Visits the set bits from the lowest up, clearing each one: 0b10100 gives bit 2,
                // then bit 4. Bit 3 of word 1 is input 67, which is the filter's value 66.
                const int bit = std::countr_zero(bits);
                bits &= bits - 1;
                // Input 0 is the bypass, which the filter does not see; bits past the inputs read nothing.
                const int input = w * 64 + bit;
                const int k = input - 1;
                if (k < 0 || k >= valueCount || input >= rangeCount)
                    continue;
                // Whatever set it (a host, MIDI with ends of the user's, a preset, a state), the
                // filter only ever sees a value inside the parameter's range.
                const double raw = overrideValues && overrideValues[input] ? *overrideValues[input]
                                                                           : params->GetAt(input)->GetValue();
                const CInputRange& range = ranges[input];
                // A NaN would pass through std::clamp and would also differ from the stored value
                // in every block, so the declared default takes its place.
                const double value = std::isnan(raw) ? range.fallback : std::clamp(raw, range.low, range.high);
                // A write that brings the value already held flags nothing, so a host that repeats
                // its automation causes no work in the filter.
                if (value == valueData[k])
                    continue;
                valueData[k] = value;
                target.Flag(DSP::kKindParams, k);
                moved |= uint64_t(1) << bit;
            }
            // A slope-limited ramp may stop short of its value: the next block reads the inputs
            // that moved again, until they stand still.
            again = moved;
            m_recheckParams = m_recheckParams || moved != 0;
            paramsMoved = paramsMoved || moved != 0;
        }
        // An override lasts one block: the next reads every input again.
        m_recheckAllParams = overrideValues != nullptr;
    }
    return pending || paramsMoved;
}

bool CAudioPluginInternalsBase::CollectObjectChanges()
{
    bool pending = false;
    DSP::CFilterProperties& target = m_variations.GetEditableEndProperties();
    // The objects' writers set their notice under this same lock: no write goes unseen.
    if (TakeFlag(m_objectsChanged) || !m_changesApplied) {
        // Each collection stands left of the ||, so all the lists are walked even after one of
        // them has reported a change.
        pending =
            CollectObjects(m_inputStrings, target.GetStringsValues(), target.GetChanges(DSP::kKindStrings)) ||
            pending;
        pending =
            CollectObjects(m_inputCurves, target.GetCurvesValues(), target.GetChanges(DSP::kKindCurves)) ||
            pending;
        pending = CollectObjects(m_inputSurfaces, target.GetSurfacesValues(),
                                 target.GetChanges(DSP::kKindSurfaces)) ||
                  pending;
        pending = CollectObjects(m_inputCustomProperties, target.GetCustomPropertiesValues(),
                                 target.GetChanges(DSP::kKindCustomProperties)) ||
                  pending;
    }
    // Until the first application the filter knows none of the values, so everything is flagged
    // and the result is true even if nothing was set.
    if (!m_changesApplied) {
        for (int kind = 0; kind < DSP::kKindCount; ++kind)
            FlagAll(target.GetChanges(kind));
        pending = true;
    }
    return pending;
}

// Gives the changes the filter has to follow in this block, or null when there are none. If the
// first application cannot get the changes lock, null comes back as well, and since
// m_changesApplied stays false a later block tries again.
const DSP::IConstFilterPropertiesVariations*
CAudioPluginInternalsBase::CollectPendingChanges(int numSamples, const double* const* overrideValues)
{
    const DSP::IConstFilterPropertiesVariations* result = nullptr;
    bool pending = false;
    if (m_filter) {
        if (m_changesApplied) {
            // The parameters need no lock but the processing lock, which the caller holds: their
            // values are atomic and their bookkeeping is the block's. Only the input objects'
            // values swap under the changes lock, which is tried: while another thread holds it,
            // the objects wait for a later block and their notice stays set.
            pending = CollectParamChanges(overrideValues);
            if (m_objectsChanged.load(std::memory_order_acquire) && m_changesLock.TryLock()) {
                pending = CollectObjectChanges() || pending;
                m_changesLock.Unlock();
            }
        } else if (m_changesLock.TryLock()) {
            // The first application hands every item over at once.
            pending = CollectChanges(overrideValues);
            m_changesLock.Unlock();
        }
        if (pending) {
            if (!m_firstBlockDone) {
                // The first block after Prepare starts at the new values: the start takes them
                // with their change flags, for the filter to apply before its first sample.
                m_variations.ApplyChanges(false);
            } else {
                // The first block left its change flags in the start snapshot. Without this the
                // filter would apply those items once more at the start of a later block.
                m_variations.GetEditableStartProperties().ClearChanges();
                m_variations.ComputeVariations(
                    numSamples, {m_maxSteps.GetData(), std::size_t(m_maxSteps.GetVector().GetCount())},
                    {m_minSteps.GetData(), std::size_t(m_minSteps.GetVector().GetCount())});
            }
            result = &m_variations;
        }
    }
    return result;
}

// Belongs after the filter has worked through the block: the end values become the start of the
// next one. Done earlier, the filter would find no way left to go.
void CAudioPluginInternalsBase::FinishBlockChanges()
{
    m_variations.ApplyChanges(true);
}

bool CAudioPluginInternalsBase::IsBypassed() const
{
    CInputParamObjects* params = m_inputParams.load();
    return params && params->GetCount() > 0 && params->GetAt(0)->GetValue() >= 0.5;
}

// Ends the edits that MIDI controllers began once no message has come for long enough; each new
// message restarts the count. With a length of 24512 samples and blocks of 512, the edit ends in
// the 48th block.
void CAudioPluginInternalsBase::RunParamCountdowns(int numSamples)
{
    CInputParamObjects* params = m_inputParams.load();
    bool running = false;
    for (std::size_t i = 0; i < m_midiCountdowns.size(); ++i) {
        int& countdown = m_midiCountdowns[i];
        if (countdown <= 0)
            continue;
        countdown -= numSamples;
        if (countdown <= 0 && params)
            params->GetAt(int(i))->EndCapture();
        running = running || countdown > 0;
    }
    m_countdownsRunning = running;
}

// Needs a filter. A busy lock is not waited for, since whoever holds it may be saving a state; the
// refresh is left to a later call.
void CAudioPluginInternalsBase::RunFilterIdle()
{
    if (m_filterLock.TryLock()) {
        m_filter->UpdateInternalDSPState();
        m_filterLock.Unlock();
    }
}

void CAudioPluginInternalsBase::StopCpuWatch(int numSamples)
{
    if (m_cpuWatch.IsRunning())
        m_cpuWatch.Stop();
    // UpdateCpuMeter divides by the block length and works from the sample rate, so neither may be
    // zero there. A frame without samples is not measured.
    if (numSamples > 0 && m_cpuMeterInUse.load() && m_sampleRate.GetValue() != 0.0)
        UpdateCpuMeter(numSamples);
}

void CAudioPluginInternalsBase::UpdateCpuMeter(int numSamples)
{
    const double frequency = double(m_cpuWatch.GetFrequency());
    if (!(frequency > 0.0))
        return;
    const double elapsed = double(m_cpuWatch.GetElapsedTicks()) * 1000.0 / frequency * 0.001;
    const double blocksPerSecond = m_sampleRate.GetValue() / double(numSamples);
    // The share of real time the block took. 480 samples at 48000 Hz make 100 blocks a second; a
    // block that took 2.5 ms gives 0.0025 * 100 = 0.25, and above 1 the block was late.
    const double x = elapsed * blocksPerSecond;
    // Smoothing that reduces a difference to a tenth in 1.5 seconds, whatever the block size. At
    // 100 blocks a second the factor is about 0.985, and 150 blocks bring it down to 0.1.
    const double a = std::exp(-std::log(10.0) / (1.5 * blocksPerSecond));
    m_cpuLoad.store(a * (m_cpuLoad.load() - x) + x);
    double maximum = m_cpuMaxLoad.load();
    // A new peak is held for two seconds, 200 blocks in the same example, and each higher load
    // starts the hold again.
    const int hold = int(2.0 * blocksPerSecond);
    if (x > maximum) {
        maximum = x;
        m_cpuHoldCount = 0;
    } else if (m_cpuHoldCount >= hold) {
        maximum = x + (maximum - x) * std::pow(10.0, -double(int(6.0 * blocksPerSecond)));
    } else {
        ++m_cpuHoldCount;
    }
    m_cpuOverload = m_cpuOverload || x > 1.0;
    // Just above the smallest normal double. Smaller values become zero, so that no denormal
    // numbers, which many processors handle slowly, stay in the meter.
    if (std::fabs(maximum) < std::ldexp(1.0, -1021))
        maximum = 0.0;
    m_cpuMaxLoad.store(maximum);
}

// Off the audio thread the value is set at once. On it, the number is stored before the flag is
// released, so a dispatcher that takes the flag reads this latency or a newer one.
void CAudioPluginInternalsBase::PublishBlockLatency(int latency)
{
    if (!OnAudioThread()) {
        m_latency.SetValue(latency);
    } else if (m_blockLatency.load(std::memory_order_relaxed) != latency) {
        // The value's listeners hear of it after the block.
        m_blockLatency.store(latency, std::memory_order_relaxed);
        m_blockLatencyPending.store(true, std::memory_order_release);
    }
}

int CAudioPluginInternalsBase::DispatchDeferredEvents()
{
    // What the blocks announce is the host's (its automation points, its MIDI), whichever thread
    // hears it.
    const CHostValueScope fromHost;
    const int count = m_deferredEvents.Dispatch();
    // The flag is taken before the value is read. A block that stores another latency in between
    // sets the flag again, so the newest value arrives at the latest with the next dispatch. The
    // private outputs below work the same way, and neither counts in the result.
    if (m_blockLatencyPending.exchange(false, std::memory_order_acq_rel))
        m_latency.SetValue(m_blockLatency.load(std::memory_order_relaxed));
    if (m_blockPrivateOutputsPending.exchange(false, std::memory_order_acq_rel)) {
        for (std::size_t i = 0; i < m_privateOutputs.size(); ++i)
            m_privateOutputs[i]->SetValue(m_blockPrivateOutputs[i].load(std::memory_order_relaxed));
    }
    return count;
}

bool CAudioPluginInternalsBase::HasDeferredEvents() const
{
    return m_deferredEvents.HasPending() || m_blockLatencyPending.load(std::memory_order_acquire) ||
           m_blockPrivateOutputsPending.load(std::memory_order_acquire);
}

void CAudioPluginInternalsBase::ResyncAfterOverflow()
{
    // Some announcements were dropped: every parameter announces its value once more, and every
    // output object that the filter marked since.
    for (CInputParamObjects* params : {m_inputParams.load(), m_outputParams.load()}) {
        // A list that is not connected is passed over. So is an event that cannot be triggered
        // from outside, which the cast to INotify finds out.
        for (int i = 0; params && i < params->GetCount(); ++i)
            if (auto* event = dynamic_cast<Core::INotify*>(params->GetAt(i)->GetValueChangedEvent()))
                event->Notify();
    }
    m_outputObjectsChangedEvent.Notify();
}

// The way to the filter outside a block: it waits for the changes lock instead of trying it, and
// sets the end values directly, without a ramp. Its callers, Prepare and the virtual block, hold
// the processing lock.
void CAudioPluginInternalsBase::ApplyPendingChangesNow()
{
    if (!m_filter)
        return;
    {
        Core::CScopedLock changes(m_changesLock);
        if (CollectChanges(nullptr)) {
            m_changesApplied = true;
            m_filter->SetInputValues(m_variations.GetEndProperties());
        }
    }
    m_variations.ApplyChanges(true);
}

// Copies the filter's output parameters to the adapter's objects, then goes on to the private
// outputs and objects. False means only that the objects' lock was busy and wait was false; the
// parameters have been delivered by then, and the caller tries again later.
bool CAudioPluginInternalsBase::SyncOutputCaptures(bool wait)
{
    if (!m_filter)
        return true;
    const Containers::IConstValueVector<double>& values = m_filter->GetOutputParamsValues();
    if (CInputParamObjects* outputs = m_outputParams.load()) {
        const int count = std::min(values.GetCount(), outputs->GetCount());
        for (int i = 0; i < count; ++i)
            outputs->GetAt(i)->SetValue(values.GetAt(i));
    }
    return SyncOutputObjects(wait);
}

bool CAudioPluginInternalsBase::SyncOutputObjects(bool wait)
{
    if (!m_filter)
        return true;
    const Containers::IConstValueVector<double>& privates = m_filter->GetPrivateOutputParamsValues();
    const int privateCount = std::min(privates.GetCount(), int(m_privateOutputs.size()));
    if (OnAudioThread()) {
        // Their objects notify under locks of their own: they take the values after the block.
        for (int i = 0; i < privateCount; ++i)
            m_blockPrivateOutputs[std::size_t(i)].store(privates.GetAt(i), std::memory_order_relaxed);
        // Released after all the values are stored, so that whoever takes the flag sees the
        // complete set.
        if (privateCount > 0)
            m_blockPrivateOutputsPending.store(true, std::memory_order_release);
    } else {
        for (int i = 0; i < privateCount; ++i)
            m_privateOutputs[std::size_t(i)]->SetValue(privates.GetAt(i));
    }

    const bool hasObjects = m_outputStrings.GetCount() > 0 || m_outputCurves.GetCount() > 0 ||
                            m_outputSurfaces.GetCount() > 0 || m_outputCustomProperties.GetCount() > 0;
    // A filter with parameters alone returns here and never touches the output objects lock.
    if (!hasObjects)
        return true;

    if (wait)
        m_outputObjectsLock.Lock();
    else if (!m_outputObjectsLock.TryLock())
        return false;
    // The update and the binding share one hold of the lock, so no reader finds an output that
    // still refers to an object the filter has just replaced.
    m_filter->UpdateOutputObjects();
    const bool marked = BindChangedOutputObjects();
    m_outputObjectsLock.Unlock();
    // Outside the lock, so that listeners may read other outputs.
    if (marked)
        NotifyChangedOutputObjects();
    return true;
}

bool CAudioPluginInternalsBase::BindChangedOutputObjects()
{
    bool marked = BindFlagged(m_outputStrings, m_filter->GetOutputStringsValues(), m_filter->GetOutputStringsChanges());
    marked = BindFlagged(m_outputCurves, m_filter->GetOutputCurvesValues(), m_filter->GetOutputCurvesChanges()) ||
             marked;
    marked =
        BindFlagged(m_outputSurfaces, m_filter->GetOutputSurfacesValues(), m_filter->GetOutputSurfacesChanges()) ||
        marked;
    marked = BindFlagged(m_outputCustomProperties, m_filter->GetOutputCustomPropertiesValues(),
                         m_filter->GetOutputCustomPropertiesChanges()) ||
             marked;
    return marked;
}

void CAudioPluginInternalsBase::NotifyChangedOutputObjects()
{
    NotifyPending(m_outputStrings);
    NotifyPending(m_outputCurves);
    NotifyPending(m_outputSurfaces);
    NotifyPending(m_outputCustomProperties);
    // The general event follows the objects' own events, so a listener that reads the outputs on
    // hearing it finds all of them bound.
    NotifyAfterBlock(m_outputObjectsChangedEvent);
}

bool CAudioPluginInternalsBase::GetParamDisplayName(bool output, int index, Core::CCharString& name) const
{
    // Inputs count Bypass first; the filter's input k is the system's k + 1.
    const int listIndex = output ? index : index - 1;
    for (const CDisplayName& displayName : m_displayNames) {
        if (displayName.output != output || displayName.index != listIndex)
            continue;
        // The text arrives as an array the caller has to free. A null text gives an empty name but
        // still counts as found.
        const std::unique_ptr<char[]> text(displayName.item->GetValueText());
        name = text ? text.get() : "";
        return true;
    }
    return false;
}

// Set when a display name changes. Test and reset are one atomic step, so of two callers one gets
// true, and a change that comes afterwards is not lost.
bool CAudioPluginInternalsBase::TestAndClearParamTitlesChanged()
{
    int expected = 1;
    return m_paramTitlesChanged.compare_exchange_strong(expected, 0);
}

void CAudioPluginInternalsBase::OnWatchdogTimer()
{
    m_timerRuns.fetch_add(1, std::memory_order_relaxed);
    RunWatchdog();
    // Executed on every tick, also when RunWatchdog returned early.
    if (Core::ICommand* command = m_watchdogTicked.load())
        command->Execute();
}

// Keeps values flowing between editor and filter while the host sends no blocks. After 30 ticks
// without a process call the filter is taken from the host, and from then on each tick runs a
// virtual block. BeginBlock gives it back by setting m_processingActive again.
void CAudioPluginInternalsBase::RunWatchdog()
{
    // Before the idle block: what the last real blocks announced comes first.
    DispatchDeferredEvents();
    if (!m_outputsUpdated.load() || !m_prepared.load() || m_stateLoadInProgress.load())
        return;
    if (m_processCalled.exchange(false)) {
        m_idleTicks = 0;
    } else if (m_processingActive.load()) {
        ++m_idleTicks;
        // The lock is only tried: if a block holds it, the host is not idle after all. The tick
        // count then stays, and the next tick decides anew.
        if (m_idleTicks * kWatchdogPeriodMs >= kIdleTimeMs && m_processingLock.TryLock()) {
            m_idleTicks = 0;
            m_processingActive.store(false);
            m_processingLock.Unlock();
        }
    } else {
        m_idleTicks = 0;
    }
    if (!m_processingActive.load() && m_processingLock.TryLock()) {
        // A block that began meanwhile owns the filter again.
        if (!m_processingActive.load()) {
            // 50 ms worth of samples, as long as the timer's period: 2400 at 48000 Hz.
            PostBlock(int(m_sampleRate.GetValue() * 0.05));
            RunVirtualBlock();
        }
        m_processingLock.Unlock();
    }
}

// Does a block's work without audio: it applies changes, refreshes the internal state and
// publishes outputs and latency. The caller holds the processing lock, so the filter cannot be in
// use by the host.
void CAudioPluginInternalsBase::RunVirtualBlock()
{
    if (!m_filter)
        return;
    ApplyPendingChangesNow();
    if (m_filterLockNeeded) {
        Core::CScopedLock filterLock(m_filterLock);
        m_filter->UpdateInternalDSPState();
    }
    DSP::IOutputDataSync& sync = GetOutputDataSyncInUse();
    if (sync.IsDue()) {
        sync.Reset();
        m_filter->UpdateOutputParams();
        if (Core::ICommand* command = m_outputsUpdated.load())
            command->Execute();
        m_captureRetry = !SyncOutputCaptures(false);
    }
    // A sync that found the objects' lock busy is tried again here, and in each later virtual
    // block until it succeeds, even when no refresh is due.
    if (m_captureRetry)
        m_captureRetry = !SyncOutputCaptures(false);
    m_latency.SetValue(m_filter->GetLatency());
}

// MIDI.

bool CAudioPluginInternalsBase::PullDueMIDI(MIDI::CMIDIEvents& events, int numSamples)
{
    m_midiInputBuffer.GetNextEventTime(double(numSamples));
    const MIDI::IConstMIDIEvents& due = m_midiInputBuffer.GetEvents();
    const int count = due.GetCount();
    // The events are copied out before RemoveUntil drops them from the buffer, because the list
    // returned above belongs to the buffer.
    for (int i = 0; i < count; ++i)
        events.Append(MIDI::CMIDIEvent(*due.GetAt(i)));
    m_midiInputBuffer.GetNextEventTime(-1.0);
    m_midiInputBuffer.RemoveUntil(double(numSamples));
    return count > 0;
}

// Works in two parts: bank and program messages on the chosen channel are noted for the timer,
// then a controller message moves the parameters and triggers mapped to it. True means a
// controller message, mapped or not; a program change returns false although it was noted.
bool CAudioPluginInternalsBase::HandleMIDIEvent(const MIDI::IConstMIDIEvent& event,
                                                CMIDICCMessageRecord& lastMessage)
{
    const int type = MIDI::GetMessageType(event);
    const int channel = MIDI::GetChannel(event);
    const int programChannel = m_programChangeChannelSeen.load();
    // Here -1 ignores program changes altogether, 0 takes them from each channel, and 1 to 16 from
    // that channel alone.
    if (programChannel != -1 && (programChannel == 0 || channel == programChannel)) {
        if (type == MIDI::kControlChange) {
            // A bank select, or any other controller, cancels a program change not yet applied.
            m_programChangePending.store(0);
            const int controller = MIDI::GetData1(event);
            if (controller == 0) {
                m_bankMSB.store(MIDI::GetSecondDataByte(event));
                m_bankSelectReceived.store(1);
            } else if (controller == 32) {
                m_bankLSB.store(MIDI::GetSecondDataByte(event));
                m_bankSelectReceived.store(1);
            }
        } else if (type == MIDI::kProgramChange) {
            m_program.store(MIDI::GetData1(event));
            m_programChannel.store(channel);
            // Both halves of a bank select make msb * 128 + lsb, so 1 and 3 give bank 131; a
            // single half is the bank number itself. The halves are reset, so they cannot mix with
            // a later select. Without a select the previous bank stays.
            if (m_bankSelectReceived.exchange(0)) {
                const int msb = m_bankMSB.exchange(-1);
                const int lsb = m_bankLSB.exchange(-1);
                if (msb >= 0 && lsb >= 0)
                    m_bank.store(msb * 128 + lsb);
                else if (msb >= 0)
                    m_bank.store(msb);
                else if (lsb >= 0)
                    m_bank.store(lsb);
            }
            // Cleared before the request is posted, so MakeProgramMIDIEvent sends nothing until
            // the program has really been selected.
            m_programChangeApplied.store(0);
            m_programChangePending.store(1);
        }
    }

    CInputParamObjects* params = m_inputParams.load();
    if (!params || type != MIDI::kControlChange)
        return false;
    const int number = MIDI::GetData1(event);
    const int value = MIDI::GetSecondDataByte(event);
    lastMessage = {channel, number, value};

    const Containers::IVector<IMIDICCSetting>& settings = m_midiController.GetInputSettings();
    const int count = std::min(settings.GetCount(), m_inputs.GetCount());
    // There is no break: one controller may be mapped to several inputs and moves all of them. A
    // setting with channel 0 listens to every channel.
    for (int i = 0; i < count; ++i) {
        const IConstMIDICCSetting& setting = *settings.GetAt(i);
        if (!setting.IsMIDIEnabled() || setting.GetType() != kMIDISettingTypeCC ||
            setting.GetNumber() != number || (setting.GetChannel() != 0 && setting.GetChannel() != channel))
            continue;
        const double v = CCValueToParamValue(i, value);
        DataModel::Objects::ICaptureParam& param = *params->GetAt(i);
        param.BeginCapture();
        param.SetValue(v);
        // Its listeners hear of it after the block; this block reads it now.
        MarkParamWritten(i);
        // Remembered so that the value is not sent straight back on the channel it came from. It
        // is stored after a round trip through the parameter, because that is the form
        // MakeInputParamMIDIEvent compares.
        if (channel >= 1 && channel <= kMIDIChannels)
            m_lastInputMIDI[i * kMIDIChannels + channel - 1].store(ParamValueToCCValue(i, v));
        m_midiCountdowns[std::size_t(i)] = m_midiGestureLength;
        m_countdownsRunning = m_countdownsRunning || m_midiGestureLength > 0;
    }

    // The steps are only counted here, on the audio thread. Loading a preset is left to
    // ApplyPendingProgramChanges, which takes the counts away.
    auto matches = [&](IMIDIActionTriggerSetting& trigger) {
        return trigger.IsMIDIEnabled() && trigger.GetType() == kMIDISettingTypeCC &&
               trigger.GetNumber() == number &&
               (trigger.GetChannel() == 0 || trigger.GetChannel() == channel);
    };
    if (matches(m_midiController.GetNextBankTrigger()))
        m_bankSteps.fetch_add(1);
    if (matches(m_midiController.GetPreviousBankTrigger()))
        m_bankSteps.fetch_sub(1);
    if (matches(m_midiController.GetNextPresetTrigger()))
        m_presetSteps.fetch_add(1);
    if (matches(m_midiController.GetPreviousPresetTrigger()))
        m_presetSteps.fetch_sub(1);
    return true;
}

void CAudioPluginInternalsBase::SelectProgram(int bank, int program, int channel)
{
    // Noting program and bank for the channel keeps MakeProgramMIDIEvent from echoing them to the
    // sender. A channel outside 1 to 16 is not noted, but the program is still selected.
    if (channel >= 1 && channel <= kMIDIChannels) {
        m_lastProgram[std::size_t(channel - 1)].store(program);
        m_lastBankSent[std::size_t(channel - 1)].store(bank);
    }
    m_bankNumber.store(bank);
    if (IProgramChangeTarget* target = m_programChangeTarget.load())
        target->SelectProgram(bank, program, channel);
}

void CAudioPluginInternalsBase::ApplyPendingProgramChanges()
{
    int expected = 1;
    // Whoever changes 1 to 0 owns the request, so the timer and the main thread cannot both load
    // the same program.
    if (m_programChangePending.compare_exchange_strong(expected, 0)) {
        SelectProgram(m_bank.load(), m_program.load(), m_programChannel.load());
        // Another program change may have arrived while this one was loading. It has cleared the
        // flag, which then has to stay clear until that program is selected too.
        if (m_programChangePending.load() == 0)
            m_programChangeApplied.store(1);
    }
    IProgramChangeTarget* target = m_programChangeTarget.load();
    // The counts are taken even without a target, so old steps do not run later against a target
    // set in the meantime. They come after the program, and so count from the newly selected
    // preset.
    if (const int banks = m_bankSteps.exchange(0); banks != 0 && target)
        target->StepBank(banks);
    if (const int presets = m_presetSteps.exchange(0); presets != 0 && target)
        target->StepPreset(presets);
}

int CAudioPluginInternalsBase::GetLastProgram(int channel) const
{
    // -1 stands for a bad channel or for nothing noted. It also appears after a bank select has
    // gone out on the channel, which forgets the program.
    return channel >= 1 && channel <= kMIDIChannels ? m_lastProgram[std::size_t(channel - 1)].load() : -1;
}

int CAudioPluginInternalsBase::GetLastBank(int channel) const
{
    return channel >= 1 && channel <= kMIDIChannels ? m_lastBankSent[std::size_t(channel - 1)].load() : -1;
}

double CAudioPluginInternalsBase::CCValueToParamValue(int index, int cc) const
{
    const IConstParamInfo* info = m_inputs.GetAt(index);
    const Containers::IVector<IMIDICCSetting>& settings = m_midiController.GetInputSettings();
    if (!info || index >= settings.GetCount())
        return 0.0;
    // Controller 127 is position 1.0 and 64 is about 0.504. The setting then places the position
    // between the ends chosen for this parameter.
    return ParamPositionToValue(*info, *settings.GetAt(index), double(cc) * (1.0 / 127.0));
}

int CAudioPluginInternalsBase::ParamValueToCCValue(int index, double value) const
{
    const IConstParamInfo* info = m_inputs.GetAt(index);
    const Containers::IVector<IMIDICCSetting>& settings = m_midiController.GetInputSettings();
    if (!info || index >= settings.GetCount())
        return 0;
    // The reverse of CCValueToParamValue, rounded to the nearest step: position 0.5 gives 63.5 +
    // 0.5 = 64. The upper bound keeps the result within a data byte.
    return int(std::min(ParamValueToPosition(*info, *settings.GetAt(index), value) * 127.0 + 0.5, 127.0));
}

int CAudioPluginInternalsBase::OutputParamValueToCCValue(int index, double value) const
{
    const IConstParamInfo* info =
        index >= 0 && index < m_outputs.GetCount() ? m_outputs.GetAt(index) : nullptr;
    const Containers::IVector<IMIDICCSetting>& settings = m_midiController.GetOutputSettings();
    if (!info || index >= settings.GetCount())
        return 0;
    // The same rounding as for inputs, with the output list and the output mappings.
    return int(std::min(ParamValueToPosition(*info, *settings.GetAt(index), value) * 127.0 + 0.5, 127.0));
}

// Finds the channel the value still has to go to, or 0 when none is left. A fixed channel
// qualifies when its last value differs. Otherwise repeat counts up from 0, in calls not mixed
// with those for another parameter, since the cursor is shared. If channel 1 already has the
// value, repeat 0 gives 2 and repeat 1 gives 1 + 1 + 1 = 3.
int CAudioPluginInternalsBase::PickChannel(int settingChannel, int repeat, int value,
                                           const std::atomic<int>* memory)
{
    if (settingChannel >= 1 && settingChannel <= kMIDIChannels)
        return memory[settingChannel - 1].load() != value ? settingChannel : 0;
    if (repeat == 0)
        m_midiScanCursor = 0;
    // repeat counts the channels sent on, the cursor those skipped since the first call.
    for (int channel = repeat + m_midiScanCursor + 1; channel <= kMIDIChannels; ++channel) {
        if (memory[channel - 1].load() != value)
            return channel;
        ++m_midiScanCursor;
    }
    return 0;
}

// Builds the next controller message for an input, or returns false when all is sent. The caller
// raises repeat until then. Only a setting for all channels has more than one message, so a fixed
// channel ends after repeat 0.
bool CAudioPluginInternalsBase::MakeInputParamMIDIEvent(int index, MIDI::IMIDIEvent& event, int repeat)
{
    CInputParamObjects* params = m_inputParams.load();
    const Containers::IVector<IMIDICCSetting>& settings = m_midiController.GetInputSettings();
    if (!params || index < 0 || index >= settings.GetCount() || index >= m_inputs.GetCount())
        return false;
    const IConstMIDICCSetting& setting = *settings.GetAt(index);
    if (!setting.IsMIDIEnabled() || !m_midiController.IsMidiOutForInputParamsEnabled() ||
        repeat >= kMIDIChannels || (repeat != 0 && setting.GetChannel() != 0))
        return false;
    const int value = ParamValueToCCValue(index, params->GetAt(index)->GetValue());
    std::atomic<int>* memory = &m_lastInputMIDI[index * kMIDIChannels];
    const int channel = PickChannel(setting.GetChannel(), repeat, value, memory);
    if (channel == 0)
        return false;
    // Noted before the message is built: the next call has to see this channel as served, or it
    // would not move on.
    memory[channel - 1].store(value);
    StartMessage(event, MIDI::kControlChange, channel, setting.GetNumber());
    MIDI::SetData2(event, value);
    return true;
}

// Makes one of the three messages of a program selection: kind 0 the upper half of the bank, 1 the
// lower half, 2 the program. They are meant to be asked for in this order, because a receiver
// needs the bank before the program.
bool CAudioPluginInternalsBase::MakeProgramMIDIEvent(int kind, MIDI::IMIDIEvent& event, int repeat)
{
    const int programChannel = m_programChangeChannelSeen.load();
    if (!m_programChangeApplied.load() || kind < 0 || kind >= 3 || programChannel < 0 ||
        repeat >= kMIDIChannels || (repeat != 0 && programChannel != 0))
        return false;
    const bool enabled = kind == 2 ? m_midiController.IsMidiOutForProgramChangeEnabled()
                                   : m_midiController.IsMidiOutForBankSelectEnabled();
    if (!enabled)
        return false;
    int value = m_bankNumber.load();
    if (kind == 2) {
        // The presets manager and a state's reads hold this lock (a stored path is looked up in
        // the file system under it): the audio thread never waits for it; the program goes out
        // on a later block instead.
        if (!m_presetsLock.TryLock())
            return false;
        const int bank = m_bankNumber.load();
        // The program is counted within its bank: with bank 2 starting at 40, current program 45
        // is sent as 5. Bank 0 and banks missing from the table count from 0.
        const int first = bank > 0 && bank < int(m_bankTable.size()) ? m_bankTable[std::size_t(bank)] : 0;
        value = m_currentProgram - first;
        m_presetsLock.Unlock();
    }
    // A negative number cannot travel in a MIDI data byte, so nothing is sent for it.
    if (value < 0)
        return false;
    std::atomic<int>* memory = kind == 2 ? m_lastProgram.data() : m_lastBankSent.data();
    const int channel = PickChannel(programChannel, repeat, value, memory);
    if (channel == 0)
        return false;
    if (kind == 2 && value < 128) {
        memory[channel - 1].store(value);
        StartMessage(event, MIDI::kProgramChange, channel, value);
        return true;
    }
    if (kind == 0) {
        StartMessage(event, MIDI::kControlChange, channel, 0);
        // Bank 131 is sent as 131 >> 7 = 1 here and 131 & 0x7F = 3 with controller 32, which
        // HandleMIDIEvent would put together again. The channel's bank is noted only with the
        // lower half; noted here, the lower half would look already sent.
        MIDI::SetData2(event, (value >> 7) & 0x7F);
    } else {
        StartMessage(event, MIDI::kControlChange, channel, 32);
        MIDI::SetData2(event, value & 0x7F);
        if (kind == 1)
            memory[channel - 1].store(value);
    }
    // A program change always follows a bank select.
    m_lastProgram[std::size_t(channel - 1)].store(-1);
    return true;
}

// Reads the filter's value directly, not the adapter's object. Outputs go to one channel, with 1
// used when the setting names none, so one remembered value per output is enough.
bool CAudioPluginInternalsBase::MakeOutputParamMIDIEvent(int index, MIDI::IMIDIEvent& event)
{
    const Containers::IVector<IMIDICCSetting>& settings = m_midiController.GetOutputSettings();
    if (!m_filter || index < 0 || index >= settings.GetCount() || index >= m_outputs.GetCount())
        return false;
    const IConstMIDICCSetting& setting = *settings.GetAt(index);
    if (!setting.IsMIDIEnabled())
        return false;
    const Containers::IConstValueVector<double>& values = m_filter->GetOutputParamsValues();
    if (index >= values.GetCount())
        return false;
    const int value = OutputParamValueToCCValue(index, values.GetAt(index));
    if (m_lastOutputMIDI[index].load() == value)
        return false;
    m_lastOutputMIDI[index].store(value);
    StartMessage(event, MIDI::kControlChange, setting.GetChannel() > 0 ? setting.GetChannel() : 1,
                 setting.GetNumber());
    MIDI::SetData2(event, value);
    return true;
}

// Takes the settings that GetStaticSettings finds for the product's package information.
CAudioPluginInternals::CAudioPluginInternals(const CAudioPluginDescription& description,
                                             const char* hostFormatName)
    : CAudioPluginInternalsBase(description, GetStaticSettings(description.packageInfo), hostFormatName)
{
}

// Uses the caller's settings instead. They are held by reference and the destructor still
// disconnects from them, so they must outlive the instance.
CAudioPluginInternals::CAudioPluginInternals(const CAudioPluginDescription& description,
                                             IStaticSettings& staticSettings, const char* hostFormatName)
    : CAudioPluginInternalsBase(description, staticSettings, hostFormatName)
{
}

} // namespace Orlo::Audio::Plugin
