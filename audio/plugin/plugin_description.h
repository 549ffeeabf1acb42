#pragma once

#include <functional>

#include <cstdint>

#include "audio/dsp/audio_init.h"
#include "core/collections.h"
#include "core/command.h"
#include "core/collections.h"
#include "core/data_stream.h"
#include "core/event_provider.h"
#include "core/undo_history.h"
#include "core/value_holders.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/custom_property_init.h"
#include "datamodel/function_captures.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"

namespace Orlo::Audio::DSP {
class IFilter;
class IConstFilterProductInfo;
class IProcessInfo;
} // namespace Orlo::Audio::DSP

namespace Orlo::DataModel {
class IConstObjectInfo;
} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {
class ICustomPropertyInitFactory;
} // namespace Orlo::DataModel::Objects

namespace Orlo::AppEngine {
class ICustomAppModel;
} // namespace Orlo::AppEngine

namespace Orlo::Audio::Plugin {

class IPackageInfo;
class IPresetsManager;
class IAudioEngineControl;
class IPluginGUIConnections;

// The product's choices for an instance; the internals copy the record whole.
struct CAudioPluginOptions
{
    uint8_t stateSaveEnabled = 1;
    int32_t undoDepth = 128;
    uint8_t flag1 = 1;
    // 2: decide at construction whether the preset named "Default" is a factory preset.
    int32_t defaultPresetMode = 2;
    uint8_t cpuTimingEnabled = 0;
    uint8_t flags2[5] = {1, 0, 0, 1, 0};
    // Superseded custom-property values are released on the constructing (main) thread only.
    uint8_t customPropsOnMainThread = 0;
    // Pending program changes run on the main thread through the main-thread invoker.
    uint8_t programChangesOnMainThread = 0;
    uint8_t ioConfigChoiceEnabled = 0;
    void* pointer = nullptr;
};

// The plug-in's editor object. Owned by the internals, created with the instance before any
// editor window exists; main thread.
class IPluginGUI
{
public:
    // Null disconnects.
    virtual void Connect(IPluginGUIConnections* connections) = 0;
    // False when no window could be made.
    virtual bool Open(void* nativeParent) = 0;
    virtual void Close() = 0;
    virtual void SetScaleFactor(double factor) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void GetSize(int& width, int& height) const = 0;
    // Null before a window exists.
    virtual void* GetNativeWindow() const = 0;
    virtual Core::IEventProvider* GetResizeEvent() = 0;
    // Told before and after the internals read a state.
    virtual void BeginStateLoad() = 0;
    virtual void EndStateLoad() = 0;
    // Told before and after a preset loads, whoever asked for it (the editor, the host's program,
    // a MIDI program change): its values are no edit of the user's.
    virtual void BeginPresetLoad() {}
    virtual void EndPresetLoad() {}
    virtual Core::IEventProvider* GetChangedEvent() = 0;
    // False when no skin file is there to show; the host then keeps its own generic editor.
    virtual bool HasSkinToShow() const { return true; }
    // Places and sizes the editor's window in its parent.
    virtual void SetRect(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}
    virtual void Idle() {}
    virtual const char* GetText() const { return ""; }
    // The scale the editor's skin is drawn at (the host's, else the display's).
    virtual double GetScaleFactor() const { return 1.0; }
    // Run every 10 ms while the editor's own modal loops (menus, dialogs, message boxes) keep
    // the host's loop waiting, so that queued main-thread work (edits for the host) goes on;
    // borrowed, null for none.
    virtual void SetModalLoopJob(Core::ICommand* /*job*/) {}
    // The host closes the editor: what an editor's loop ended for the close goes on to opens no
    // loop of its own (it would be left suspended on the frames of a freed editor). Close follows.
    virtual void BeginClose() {}
    // A warning for the author of the skin shown, in its log (nothing without a skin). Any
    // thread: from another than the skin's it is logged there later.
    virtual void LogForSkin(const char* /*text*/) {}
    virtual ~IPluginGUI() = default;
};

// The key of the editor's record (a state's "GUI") that keeps the preset file the user picked:
// a host's state may then name that file as the current preset outside the presets folders.
constexpr const char* kUserPresetFileKey = "userPresetFile";

// A context attribute of the stream the editor's record is written to: "true" leaves out the
// skin's persistent data (its record's "skin" holds an empty state, which a load takes as the
// skin's defaults) and keeps the rest. A save that would pass a state's bound with it is written
// so: what the skin keeps must not decide whether the plug-in's own state is kept.
constexpr const char* kLeaveOutSkinDataKey = "leave_out_skin_data";

// What the create function hands to the internals' constructor.
struct CAudioPluginDescription
{
    // Ownership passes to the internals.
    DSP::IFilter* filter = nullptr;
    // Ownership passes to the internals; may be null (no editor object).
    IPluginGUI* gui = nullptr;
    IAudioEngineControl* connectionContext = nullptr;
    double outputRefreshRate = 50.0;
    const DSP::IConstFilterProductInfo* productInfo = nullptr;
    const IPackageInfo* packageInfo = nullptr;
    CAudioPluginOptions options;
    // Adds the product's definitions to a model factory before a model file is read.
    void (*modelCallback)(AppEngine::ICustomAppModel& factory, const char* path) = nullptr;
};

// Sets every field of a fresh record to its default. The record's owning pointers must not hold
// anything yet: they are overwritten, not released.
inline void InitPluginDescription(CAudioPluginDescription& description)
{
    description = CAudioPluginDescription{};
}

// What a format adapter hands to Prepare.
struct ProcessSetup
{
    bool loadInitialState = true;
    // -1: the host does not tell.
    int32_t maxBlockSize = -1;
    int32_t variationSlots = 2;
    // -1 or out of range: the filter's default configuration.
    int32_t ioConfigIndex = -1;
    // -1: as many as the configuration has.
    int32_t inputChannels = -1;
    int32_t outputChannels = -1;
    bool offline = false;
};

// The audio facts a custom-property value that wants them receives.
using AudioInitRecord = DSP::AudioInitInfo;

class IMIDICCSetting;
class IMIDIActionTriggerSetting;

// The host's transport, when the host lets a plug-in drive it. Any thread; events fire on the
// thread that made the change.
class ITransportControl
{
public:
    virtual bool IsPlaying() const = 0;
    virtual void SetPlaying(bool playing) = 0;
    virtual Core::IEventProvider* GetPlayingChangedEvent() = 0;
    virtual bool IsRecording() const = 0;
    virtual void SetRecording(bool recording) = 0;
    virtual Core::IEventProvider* GetRecordingChangedEvent() = 0;
    virtual bool IsRecordOnPlay() const = 0;
    virtual void SetRecordOnPlay(bool enabled) = 0;
    virtual Core::IEventProvider* GetRecordOnPlayChangedEvent() = 0;
    // Samples; reports no changes.
    virtual int64_t GetPosition() const = 0;
    virtual void SetPosition(int64_t position) = 0;
    virtual double GetTempo() const = 0;
    virtual void SetTempo(double bpm) = 0;
    virtual Core::IEventProvider* GetTempoChangedEvent() = 0;
    virtual int GetTimeSigNumerator() const = 0;
    virtual void SetTimeSigNumerator(int numerator) = 0;
    virtual int GetTimeSigDenominator() const = 0;
    virtual void SetTimeSigDenominator(int denominator) = 0;
    virtual Core::IEventProvider* GetTimeSigChangedEvent() = 0;
    // The MIDI mappings of the transport's own controls, edited by the editor's setup menus; each
    // null when the host offers none. They live as long as the transport.
    virtual IMIDICCSetting* GetPlayingControlSetting() = 0;
    virtual IMIDICCSetting* GetRecordingControlSetting() = 0;
    virtual IMIDIActionTriggerSetting* GetRewindTrigger() = 0;
    virtual IMIDIActionTriggerSetting* GetTapTempoTrigger() = 0;
    virtual ~ITransportControl() = default;
};

// The host's audio engine, when the host exposes it (none for VST 3 hosts).
class IAudioEngineControl
{
public:
    virtual bool IsRunning() const = 0;
    virtual Core::IEventProvider* GetRunningChangedEvent() = 0;
    virtual bool IsMTCSyncEnabled() const = 0;
    virtual void SetMTCSyncEnabled(bool enabled) = 0;
    virtual bool IsMIDIClockSyncEnabled() const = 0;
    virtual void SetMIDIClockSyncEnabled(bool enabled) = 0;
    virtual bool IsMTCOutputEnabled() const = 0;
    virtual void SetMTCOutputEnabled(bool enabled) = 0;
    virtual bool IsMIDIClockOutputEnabled() const = 0;
    virtual void SetMIDIClockOutputEnabled(bool enabled) = 0;
    // The four switches above.
    virtual Core::IEventProvider* GetSyncSettingsChangedEvent() = 0;
    // Null when the transport cannot be driven.
    virtual ITransportControl* GetTransportControl() = 0;
    virtual ~IAudioEngineControl() = default;
};

// Makes custom properties over the instance's filter.
class ICustomPropertyFactory
{
public:
    // A new property over the filter's internal state; the caller owns it and must destroy it
    // before the instance shuts down.
    virtual DataModel::Objects::ICaptureCustomProperty* CreateDSPStatePropertyValue() = 0;
    virtual ~ICustomPropertyFactory() = default;
};

class ICpuMeter;
class IConnectNotify;
class IMIDIController;
class IAudioPluginDataPath;
class IAudioPluginModel;
class CAudioPluginDefaultSettings;

using IParamObjects = Containers::IVector<DataModel::Objects::ICaptureParam>;
using IConstParamObjects = Containers::IVector<DataModel::Objects::IConstCaptureParam>;
using IStringObjects = Containers::IVector<DataModel::Objects::ICaptureString>;
using IConstStringObjects = Containers::IVector<DataModel::Objects::IConstCaptureString>;
using ICurveObjects = Containers::IVector<DataModel::Objects::ICaptureCurve>;
using IConstCurveObjects = Containers::IVector<DataModel::Objects::IConstCaptureCurve>;
using ISurfaceObjects = Containers::IVector<DataModel::Objects::ICaptureSurface>;
using IConstSurfaceObjects = Containers::IVector<DataModel::Objects::IConstCaptureSurface>;
using ICustomPropertyObjects = Containers::IVector<DataModel::Objects::ICaptureCustomProperty>;
using IConstCustomPropertyObjects = Containers::IVector<DataModel::Objects::IConstCaptureCustomProperty>;

// Every source a skin or the plug-in model reaches an instance through; views of the
// instance's members (the record owns none of them). Null (0, "") where the instance lacks
// the source.
// What the instance's undo steps hold of its input parameters: the values the user's gestures
// in the editor set. A value the host sets (automation, its own controls, its reset) stays out
// of every step, so that an undo takes back the user's gesture and nothing the host did
// meanwhile. Main thread, as the undo history.
class IUndoParamRecord
{
public:
    // A gesture of the user's in the editor begins to edit the input parameter at index, which
    // holds value: an undo of the gesture brings that value back.
    virtual void NoteEditStart(int index, double value) = 0;
    // A gesture of the user's in the editor edits the input parameter at index: the next step
    // takes its present value.
    virtual void NoteParamEdited(int index) = 0;
    // Before the step of a gesture: the values its edits began from, where the host had set
    // another since the current step, go into the current step by rewrite (which runs then).
    virtual void RebaseEditStarts(const std::function<void()>& rewrite) = 0;
    // The next step, or rewrite of the current one, takes every parameter's present value (a
    // preset loaded or saved).
    virtual void TakePresentValues() = 0;
    // Some input parameter a preset sets has a value other than the one the current step holds
    // (the host's bypass, which preset loads leave, is none: it edits no preset).
    virtual bool DiffersFromStep() const = 0;
    virtual ~IUndoParamRecord() = default;
};

// Marks the values set on the calling thread while it lives as the host's (its automation, its
// controls, a value it sends back, what its blocks announce): the editor counts none of them as
// the user's edit, also when they come inside a gesture of the user's (Ardour runs its loop while
// our menu is open).
class CHostValueScope
{
public:
    CHostValueScope() { ++s_depth; }
    ~CHostValueScope() { --s_depth; }
    CHostValueScope(const CHostValueScope&) = delete;
    CHostValueScope& operator=(const CHostValueScope&) = delete;
    static bool IsActive() { return s_depth > 0; }

private:
    static inline constinit thread_local int s_depth = 0;
};

struct CGUIConnectionFields
{
    const DSP::IConstFilterProductInfo* productInfo = nullptr;
    const IPackageInfo* packageInfo = nullptr;
    const DSP::IProcessInfo* ioDescription = nullptr;
    const CAudioPluginOptions* options = nullptr;
    IAudioEngineControl* connectionContext = nullptr;
    Core::ICommand* mainThreadJob = nullptr;
    Core::TIValue<int>* selectedIOConfig = nullptr;
    Core::TIConstValue<int>* connectedInputs = nullptr;
    Core::TIConstValue<int>* connectedOutputs = nullptr;
    Core::TIConstValue<int>* inputBuses = nullptr;
    Core::TIConstValue<int>* outputBuses = nullptr;
    Core::TIConstValue<int>* latency = nullptr;
    Core::TIConstValue<double>* sampleRate = nullptr;
    Core::TIConstValue<double>* maxBlockSize = nullptr;
    IParamObjects* inputParams = nullptr;
    IConstParamObjects* outputParams = nullptr;
    IConstParamObjects* privateOutputParams = nullptr;
    IStringObjects* inputStrings = nullptr;
    ICurveObjects* inputCurves = nullptr;
    ISurfaceObjects* inputSurfaces = nullptr;
    ICustomPropertyObjects* inputCustomProperties = nullptr;
    IConstStringObjects* outputStrings = nullptr;
    IConstCurveObjects* outputCurves = nullptr;
    IConstSurfaceObjects* outputSurfaces = nullptr;
    IConstCustomPropertyObjects* outputCustomProperties = nullptr;
    ICustomPropertyFactory* customPropertyFactory = nullptr;
    DataModel::Objects::ICustomPropertyInitFactory* customPropertyInitFactory = nullptr;
    ICpuMeter* cpuMeter = nullptr;
    IConnectNotify* connectNotify = nullptr;
    IMIDIController* midiController = nullptr;
    const DataModel::IConstObjectInfo* midiControllerInfo = nullptr;
    const IAudioPluginDataPath* dataPaths = nullptr;
    IAudioPluginModel* pluginModel = nullptr;
    // The process-wide defaults (global skin, default MIDI CC mappings).
    CAudioPluginDefaultSettings* defaultSettings = nullptr;
    // The instance's state and its undo history.
    Serialization::ISerializable* state = nullptr;
    Serialization::IHistoryManager* undoHistory = nullptr;
    IUndoParamRecord* undoParams = nullptr;
    // The instance's presets (the editor's preset commands and texts).
    IPresetsManager* presetsManager = nullptr;
    // The host's transport, when the host lets the plug-in drive it.
    ITransportControl* transport = nullptr;
    // The preset's MIDI control settings follow the global ones (true at start).
    Core::TIValue<bool>* inputControlsUseGlobal = nullptr;
    Core::TIValue<bool>* outputControlsUseGlobal = nullptr;
    // The MIDI channel of program changes (-1: any).
    Core::TIValue<int>* programChangeChannel = nullptr;
    // Next and previous preset stay within the current bank.
    Core::TIValue<bool>* cycleInCurrentBank = nullptr;
};

// Writable parameter objects seen read-only; the list is borrowed (null: empty).
class CConstParamObjectsView final : public IConstParamObjects
{
public:
    explicit CConstParamObjectsView(IParamObjects* params = nullptr) : m_params(params) {}
    void SetParams(IParamObjects* params) { m_params = params; }
    int GetCount() const override { return m_params ? m_params->GetCount() : 0; }
    const DataModel::Objects::IConstCaptureParam* GetAt(int index) const override { return m_params->GetAt(index); }
    DataModel::Objects::IConstCaptureParam* GetAt(int index) override { return m_params->GetAt(index); }

private:
    IParamObjects* m_params;
};

// How skins, the editor and the plug-in model reach an instance. Every getter answers null
// (or 0) when the instance lacks that source.
class IPluginGUIConnections
{
public:
    virtual const DSP::IConstFilterProductInfo* GetProductInfo() const = 0;
    virtual const IPackageInfo* GetPackageInfo() const = 0;
    // The main configuration with its alternatives.
    virtual const DSP::IProcessInfo* GetIODescription() const = 0;
    virtual const CAudioPluginOptions* GetOptions() const = 0;
    virtual IAudioEngineControl* GetConnectionContext() const = 0;
    IAudioEngineControl* GetEngineControl() const { return GetConnectionContext(); }
    // A job the editor runs now and then on its own (main) thread.
    virtual Core::ICommand* GetMainThreadJob() const = 0;
    // Never null; "" when none.
    virtual const char* GetHostFormatName() const = 0;
    // The rest, in one record.
    virtual const CGUIConnectionFields& GetFields() const = 0;

    Core::TIValue<int>* GetSelectedIOConfig() const { return GetFields().selectedIOConfig; }
    Core::TIConstValue<int>* GetConnectedInputsCount() const { return GetFields().connectedInputs; }
    Core::TIConstValue<int>* GetConnectedOutputsCount() const { return GetFields().connectedOutputs; }
    Core::TIConstValue<int>* GetInputBusesCount() const { return GetFields().inputBuses; }
    Core::TIConstValue<int>* GetOutputBusesCount() const { return GetFields().outputBuses; }
    Core::TIConstValue<int>* GetLatency() const { return GetFields().latency; }
    Core::TIConstValue<double>* GetSampleRate() const { return GetFields().sampleRate; }
    Core::TIConstValue<double>* GetMaxBlockSize() const { return GetFields().maxBlockSize; }
    IParamObjects* GetInputParams() const { return GetFields().inputParams; }
    IConstParamObjects* GetOutputParams() const { return GetFields().outputParams; }
    IConstParamObjects* GetPrivateOutputParams() const { return GetFields().privateOutputParams; }
    IStringObjects* GetInputStrings() const { return GetFields().inputStrings; }
    ICurveObjects* GetInputCurves() const { return GetFields().inputCurves; }
    ISurfaceObjects* GetInputSurfaces() const { return GetFields().inputSurfaces; }
    ICustomPropertyObjects* GetInputCustomProperties() const { return GetFields().inputCustomProperties; }
    IConstStringObjects* GetOutputStrings() const { return GetFields().outputStrings; }
    IConstCurveObjects* GetOutputCurves() const { return GetFields().outputCurves; }
    IConstSurfaceObjects* GetOutputSurfaces() const { return GetFields().outputSurfaces; }
    IConstCustomPropertyObjects* GetOutputCustomProperties() const { return GetFields().outputCustomProperties; }
    ICustomPropertyFactory* GetCustomPropertyFactory() const { return GetFields().customPropertyFactory; }
    DataModel::Objects::ICustomPropertyInitFactory* GetCustomPropertyInitFactory() const
    {
        return GetFields().customPropertyInitFactory;
    }
    ICpuMeter* GetCpuMeter() const { return GetFields().cpuMeter; }
    IConnectNotify* GetConnectNotify() const { return GetFields().connectNotify; }
    IMIDIController* GetMIDIController() const { return GetFields().midiController; }
    const DataModel::IConstObjectInfo* GetMIDIControllerInfo() const { return GetFields().midiControllerInfo; }
    const IAudioPluginDataPath* GetDataPaths() const { return GetFields().dataPaths; }
    IAudioPluginModel* GetPluginModel() const { return GetFields().pluginModel; }
    CAudioPluginDefaultSettings* GetDefaultSettings() const { return GetFields().defaultSettings; }
    Serialization::ISerializable* GetState() const { return GetFields().state; }
    Serialization::IHistoryManager* GetUndoHistory() const { return GetFields().undoHistory; }
    IUndoParamRecord* GetUndoParams() const { return GetFields().undoParams; }
    IPresetsManager* GetPresetsManager() const { return GetFields().presetsManager; }
    ITransportControl* GetTransport() const { return GetFields().transport; }
    Core::TIValue<bool>* GetInputControlsUseGlobal() const { return GetFields().inputControlsUseGlobal; }
    Core::TIValue<bool>* GetOutputControlsUseGlobal() const { return GetFields().outputControlsUseGlobal; }
    Core::TIValue<int>* GetProgramChangeChannel() const { return GetFields().programChangeChannel; }
    Core::TIValue<bool>* GetCycleInCurrentBank() const { return GetFields().cycleInCurrentBank; }

    virtual ~IPluginGUIConnections() = default;
};

// The connection record of an instance; a copy takes every field through the getters.
class CGUIConnections final : public IPluginGUIConnections
{
public:
    static constexpr int kHostFormatNameSize = 256;

    CGUIConnections() = default;
    CGUIConnections(const CGUIConnections&) = delete;
    CGUIConnections& operator=(const CGUIConnections&) = delete;
    // Null sets every field to none.
    void CopyFrom(const IPluginGUIConnections* other);

    void SetProductInfo(const DSP::IConstFilterProductInfo* info) { m_fields.productInfo = info; }
    void SetPackageInfo(const IPackageInfo* info) { m_fields.packageInfo = info; }
    void SetIODescription(const DSP::IProcessInfo* description) { m_fields.ioDescription = description; }
    void SetOptions(const CAudioPluginOptions* options) { m_fields.options = options; }
    void SetConnectionContext(IAudioEngineControl* context) { m_fields.connectionContext = context; }
    void SetMainThreadJob(Core::ICommand* job) { m_fields.mainThreadJob = job; }
    // Null empties the name; a longer name keeps its first 255 bytes.
    void SetHostFormatName(const char* name);
    CGUIConnectionFields& Fields() { return m_fields; }

    // IPluginGUIConnections
    const DSP::IConstFilterProductInfo* GetProductInfo() const override { return m_fields.productInfo; }
    const IPackageInfo* GetPackageInfo() const override { return m_fields.packageInfo; }
    const DSP::IProcessInfo* GetIODescription() const override { return m_fields.ioDescription; }
    const CAudioPluginOptions* GetOptions() const override { return m_fields.options; }
    IAudioEngineControl* GetConnectionContext() const override { return m_fields.connectionContext; }
    Core::ICommand* GetMainThreadJob() const override { return m_fields.mainThreadJob; }
    const char* GetHostFormatName() const override { return m_hostFormatName; }
    const CGUIConnectionFields& GetFields() const override { return m_fields; }

private:
    CGUIConnectionFields m_fields;
    char m_hostFormatName[kHostFormatNameSize] = {};
};

} // namespace Orlo::Audio::Plugin
