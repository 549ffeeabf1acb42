#pragma once

#include <cstdint>

#include "core/collections.h"
#include "core/command.h"
#include "core/data_stream.h"
#include "core/event_provider.h"
#include "core/undo_history.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/custom_property_init.h"
#include "datamodel/function_captures.h"
#include "datamodel/string_capture.h"

namespace Orlo::Audio::DSP {
class IFilter;
class IConstFilterProductInfo;
class IIOConfiguration;
} // namespace Orlo::Audio::DSP

namespace Orlo::Audio::Plugin {

class IPackageInfo;
class IAudioEngineControl;
class IPluginGUIConnections;

// The input (writable) and output (read-only) strings, curves, surfaces and custom properties
// of an instance, as the connection record hands them out.
using IInputStrings = Containers::IVector<DataModel::Objects::ICaptureString>;
using IInputCurves = Containers::IVector<DataModel::Objects::ICaptureCurve>;
using IInputSurfaces = Containers::IVector<DataModel::Objects::ICaptureSurface>;
using IInputCustomProperties = Containers::IVector<DataModel::Objects::ICaptureCustomProperty>;
using IOutputStrings = Containers::IVector<DataModel::Objects::IConstCaptureString>;
using IOutputCurves = Containers::IVector<DataModel::Objects::IConstCaptureCurve>;
using IOutputSurfaces = Containers::IVector<DataModel::Objects::IConstCaptureSurface>;
using IOutputCustomProperties = Containers::IVector<DataModel::Objects::IConstCaptureCustomProperty>;

// The model-side objects of an instance that the connection record hands out (each may be null).
struct CObjectConnections
{
    IInputStrings* inputStrings = nullptr;
    IInputCurves* inputCurves = nullptr;
    IInputSurfaces* inputSurfaces = nullptr;
    IInputCustomProperties* inputCustomProperties = nullptr;
    IOutputStrings* outputStrings = nullptr;
    IOutputCurves* outputCurves = nullptr;
    IOutputSurfaces* outputSurfaces = nullptr;
    IOutputCustomProperties* outputCustomProperties = nullptr;
    // The instance's state and its undo history.
    Serialization::ISerializable* state = nullptr;
    Serialization::IHistoryManager* undoHistory = nullptr;
    DataModel::Objects::ICustomPropertyInitFactory* customPropertyInit = nullptr;
};

// The product's choices for an instance; the internals copy the record whole.
struct CAudioPluginOptions
{
    uint8_t stateSaveEnabled = 1;
    int32_t undoDepth = 128;
    uint8_t flag1 = 1;
    // 2: decide at construction whether the preset named "Default" is a factory preset.
    int32_t defaultPresetMode = 2;
    uint8_t cpuTimingEnabled = 0;
    uint8_t flags2[5] = {1, 1, 1, 0, 0};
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
    virtual Core::IEventProvider* GetChangedEvent() = 0;
    virtual ~IPluginGUI() = default;
};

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
    void (*modelCallback)() = nullptr;
};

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
struct AudioInitRecord
{
    double sampleRate = 0.0;
    int32_t maxBlockSize = 0;
    int32_t connectedInputs = -1;
    int32_t connectedOutputs = -1;
    int32_t inputBuses = 0;
    int32_t outputBuses = 0;
};

// How skins, the editor and the plug-in model reach an instance. Every getter answers null
// (or 0) when the instance lacks that source.
class IPluginGUIConnections
{
public:
    virtual const DSP::IConstFilterProductInfo* GetProductInfo() const = 0;
    virtual const IPackageInfo* GetPackageInfo() const = 0;
    virtual const DSP::IIOConfiguration* GetIODescription() const = 0;
    virtual const CAudioPluginOptions* GetOptions() const = 0;
    virtual IAudioEngineControl* GetConnectionContext() const = 0;
    // A job the editor runs now and then on its own (main) thread.
    virtual Core::ICommand* GetMainThreadJob() const = 0;
    // Never null; "" when none.
    virtual const char* GetHostFormatName() const = 0;
    virtual const CObjectConnections& GetObjects() const = 0;
    virtual ~IPluginGUIConnections() = default;
};

// The connection record of an instance. Fields other than these come with the model
// connection; a copy takes every field through the getters.
class CGUIConnections final : public IPluginGUIConnections
{
public:
    static constexpr int kHostFormatNameSize = 256;

    CGUIConnections() = default;
    // Null sets every field to none.
    void CopyFrom(const IPluginGUIConnections* other);

    void SetProductInfo(const DSP::IConstFilterProductInfo* info) { m_productInfo = info; }
    void SetPackageInfo(const IPackageInfo* info) { m_packageInfo = info; }
    void SetIODescription(const DSP::IIOConfiguration* description) { m_ioDescription = description; }
    void SetOptions(const CAudioPluginOptions* options) { m_options = options; }
    void SetConnectionContext(IAudioEngineControl* context) { m_connectionContext = context; }
    void SetMainThreadJob(Core::ICommand* job) { m_mainThreadJob = job; }
    // Null empties the name; a longer name keeps its first 255 bytes.
    void SetHostFormatName(const char* name);
    void SetObjects(const CObjectConnections& objects) { m_objects = objects; }

    // IPluginGUIConnections
    const DSP::IConstFilterProductInfo* GetProductInfo() const override { return m_productInfo; }
    const IPackageInfo* GetPackageInfo() const override { return m_packageInfo; }
    const DSP::IIOConfiguration* GetIODescription() const override { return m_ioDescription; }
    const CAudioPluginOptions* GetOptions() const override { return m_options; }
    IAudioEngineControl* GetConnectionContext() const override { return m_connectionContext; }
    Core::ICommand* GetMainThreadJob() const override { return m_mainThreadJob; }
    const char* GetHostFormatName() const override { return m_hostFormatName; }
    const CObjectConnections& GetObjects() const override { return m_objects; }

private:
    const DSP::IConstFilterProductInfo* m_productInfo = nullptr;
    const IPackageInfo* m_packageInfo = nullptr;
    const DSP::IIOConfiguration* m_ioDescription = nullptr;
    const CAudioPluginOptions* m_options = nullptr;
    IAudioEngineControl* m_connectionContext = nullptr;
    Core::ICommand* m_mainThreadJob = nullptr;
    char m_hostFormatName[kHostFormatNameSize] = {};
    CObjectConnections m_objects;
};

} // namespace Orlo::Audio::Plugin
