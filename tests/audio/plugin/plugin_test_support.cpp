/*
 * Supplies what the plugin tests run against: small filters with known parameters, a hand-driven
 * timer list, a filled connection record and real plugin internals built around a chosen filter. A
 * test gets its internals from MakeInternals, which joins the filter to the static settings of a
 * shared environment and freezes the clock those internals use. CObjectsInstance goes further: it
 * creates its filter, builds the internals, derives parameter objects from them and connects both,
 * then Block passes pending changes to the filter. The environments and the frozen counter are
 * function-local statics, so tests in one process share them.
 */
#include "tests/audio/plugin/plugin_test_support.h"

#include <cstdlib>
#include <filesystem>

#include "core/object_registry.h"
#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/string_info.h"
#include "datamodel/value_to_text.h"
#include "products/wah/product_info.h"

ORLO_REGISTER_FACTORY(ValueSerializerDoubles::CTaggedFunction, Orlo::Math::IFunction);
ORLO_REGISTER_FACTORY(ValueSerializerDoubles::CNumberValue, Orlo::DataModel::Objects::IDynamicPropertyValue);

namespace Orlo::Audio::Plugin::Testing {

using DataModel::Objects::CParamInfo;

CObjectsFilter::CObjectsFilter() : m_processInfo(DSP::CreateProcessInfo(2))
{
    m_inputParams.GetVector().SetSize(1, true);
    m_inputParams.GetVector()[0] = CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1, 0, "Mix");
    m_inputStrings.GetVector().SetSize(1, true);
    m_inputStrings.GetVector()[0] = DataModel::Objects::CStringInfo("Label", "", "none");
    m_inputCurves.GetVector().SetSize(1, true);
    m_inputCurves.GetVector()[0] = DataModel::Objects::CCurveInfo("Shape", "");
    m_inputCurves.GetVector()[0].SetDefaultValue(ValueSerializerDoubles::CTaggedFunction(1.0));
    m_inputSurfaces.GetVector().SetSize(1, true);
    m_inputSurfaces.GetVector()[0] = DataModel::Objects::CSurfaceInfo("Field", "");
    m_inputCustomProperties.GetVector().SetSize(1, true);
    m_inputCustomProperties.GetVector()[0] = DataModel::Objects::CCustomPropertyInfo("Blob", "");
    m_inputCustomProperties.GetVector()[0].SetDefaultValue(ValueSerializerDoubles::CNumberValue(0, nullptr));
    m_outputStrings.GetVector().SetSize(1, true);
    m_outputStrings.GetVector()[0] = DataModel::Objects::CStringInfo("Status", "", "");
    // Written directly rather than through SetStatus, which also marks flag 0, and that flag
    // exists only once the next line has sized the list.
    m_status.Set(0, "idle");
    m_statusChanges.GetVector().SetSize(1, false);
    m_outputCurves.GetVector().SetSize(1, true);
    m_outputCurves.GetVector()[0] = DataModel::Objects::CCurveInfo("Response", "");
    // The list holds the address of m_response, not its value, so SetResponseSlope can assign a
    // new function in place and readers of the output curves see it without the pointer being set
    // again.
    m_curves.SetPointer(0, &m_response);
    m_curveChanges.GetVector().SetSize(1, false);
}

// The delegated constructor runs first and creates element 0 of the custom properties; only then
// can its default be replaced. Everything else keeps the usual setup.
CObjectsFilter::CObjectsFilter(const DataModel::Objects::IDynamicPropertyValue& blobDefault) : CObjectsFilter()
{
    m_inputCustomProperties.GetVector()[0].SetDefaultValue(blobDefault);
}

const DSP::IConstFilterProductInfo& CObjectsFilter::GetProductInfo() const
{
    return Plugin::GetProductInfo();
}

// Takes element 0 of each kind, and only when the list is not empty and the entry is not null.
// Otherwise the earlier reference stays: after values that carry just a label, m_label is new
// while m_shape and m_blob are what they were.
void CObjectsFilter::SetInputValues(const DSP::IConstFilterProperties& values)
{
    if (values.GetStringsValues().GetCount() > 0 && values.GetStringsValues().GetAt(0))
        m_label = values.GetStringsValues().GetAt(0);
    if (values.GetCurvesValues().GetCount() > 0 && values.GetCurvesValues().GetAt(0))
        m_shape = values.GetCurvesValues().GetAt(0);
    if (values.GetCustomPropertiesValues().GetCount() > 0 && values.GetCustomPropertiesValues().GetAt(0))
        m_blob = values.GetCustomPropertiesValues().GetAt(0);
}

int CObjectsFilter::GetBlobNumber() const
{
    // The cast gives null for a value of another type, so -1 stands both for "nothing handed over
    // yet" and for "not a number value". A stored -1 would look the same.
    const auto* number = m_blob ? dynamic_cast<const ValueSerializerDoubles::CNumberValue*>(&m_blob->Get()) : nullptr;
    return number ? number->GetNumber() : -1;
}

// The text is copied into a std::string, so it must not be null. A pointer read earlier from the
// status list may no longer be valid after this. The flag is marked last, once the new text is in
// place.
void CObjectsFilter::SetStatus(const char* text)
{
    m_status.Set(0, text);
    m_statusChanges.GetAt(0)->SetDirty();
}

void CObjectsFilter::SetResponseSlope(double slope)
{
    m_response = ValueSerializerDoubles::CTaggedFunction(slope);
    m_curveChanges.GetAt(0)->SetDirty();
}

CTestFilter::CTestFilter() : m_processInfo(DSP::CreateProcessInfo(2))
{
    // Both metadata objects are locals that end with this constructor, so the parameter infos rely
    // on SetMetadata keeping a copy.
    DataModel::Objects::CMTSharedMetadata metadata;
    metadata.AddMaxSlopeItem(100.0);
    // The lower limit travels as the default value of a constant parameter, here -50, at the
    // bottom of its own -50 to 0 range.
    metadata.AddConstParam("min_slope",
                           CParamInfo(DataModel::Objects::kParamTypeContinuous, -50, 0, -50, "Min"));
    CParamInfo slow(DataModel::Objects::kParamTypeContinuous, 0, 1000, 0, "Slow");
    slow.SetMetadata(&metadata);
    CParamInfo free(DataModel::Objects::kParamTypeContinuous, 0, 1, 0, "Free");
    // Carries only a display name and no slope items, which leaves this parameter without a limit,
    // in contrast to the first one.
    DataModel::Objects::CMTSharedMetadata named;
    named.AddString("display_name", DataModel::Objects::CStringInfo("Display Name", "", "Free"));
    free.SetMetadata(&named);
    m_inputParams.GetVector().SetSize(2, true);
    m_inputParams.GetVector()[0] = slow;
    m_inputParams.GetVector()[1] = free;
    m_outputParams.GetVector().SetSize(1, true);
    m_outputParams.GetVector()[0] = CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1, 0, "Level");
}

const DSP::IConstFilterProductInfo& CTestFilter::GetProductInfo() const
{
    return Plugin::GetProductInfo();
}

const DSP::IConstFilterProductInfo& CStatefulFilter::GetProductInfo() const
{
    return Plugin::GetProductInfo();
}

void CTestFilter::OnInputParamsChanged(const Containers::IConstValueVector<double>& values)
{
    // Bounded by the incoming count and by the two slots of m_inputs. With a single value only
    // slot 0 changes and slot 1 keeps its last value.
    for (int i = 0; i < values.GetCount() && i < 2; ++i)
        m_inputs[std::size_t(i)] = values.GetAt(i);
}

// A null command is not stored but still counts as a registration. Adding the same command twice
// stores two entries, so it runs twice per tick until RemoveTimer drops both.
void CManualTimers::AddTimer(int periodMs, Core::ICommand* command)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (command)
        m_timers.push_back({periodMs, command});
    ++m_adds;
}

void CManualTimers::RemoveTimer(Core::ICommand* command, bool destroy)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::erase_if(m_timers, [command](const CTimer& timer) { return timer.command == command; });
    }
    // Deleted after the lock is released, because the mutex is not recursive and a command's
    // destructor that called back into this object would deadlock. The deletion does not depend on
    // the command having been registered.
    if (destroy)
        delete command;
}

void CManualTimers::Tick()
{
    // Commands run from a copy taken under the lock, so they can add or remove timers without
    // deadlocking or upsetting the loop. A timer added during a tick first runs on the next one.
    // The copy holds plain pointers, so the commands must stay alive until the tick ends.
    std::vector<CTimer> timers;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        timers = m_timers;
    }
    for (const CTimer& timer : timers)
        timer.command->Execute();
}

int CManualTimers::GetCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_timers.size());
}

int CManualTimers::GetPeriod(const Core::ICommand* command) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // With duplicate registrations the oldest entry decides the period.
    for (const CTimer& timer : m_timers) {
        if (timer.command == command)
            return timer.periodMs;
    }
    return -1;
}

int CManualTimers::GetAdds() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_adds;
}

CFakeInstance::CFakeInstance()
{
    using namespace DataModel::Objects;
    // Fills in the description first and then sets the value to its default, so "Gain", with a
    // range of -20 to 20, starts at 0.
    auto setInfo = [](CMTCaptureParam& param, const CParamInfo& info) {
        param.GetEditableInfo().CopyFrom(info);
        param.SetValue(info.GetDefault());
    };
    setInfo(Input(0), CParamInfo(kParamTypeBoolean, 0, 1, 0, "Bypass", nullptr, nullptr,
                                 new CEnumToText("Off;On", 0, false)));
    setInfo(Input(1), CParamInfo(kParamTypeContinuous, -20, 20, 0, "Gain", "dB"));
    setInfo(Input(2), CParamInfo(kParamTypeTwoState, 0, 1, 0, "Mode"));
    setInfo(outputs.Item(0), CParamInfo(kParamTypeContinuous, 0, 1, 0, "Level"));
    setInfo(privates.Item(0), CParamInfo(kParamTypeContinuous, 0, 1, 0, "Peak"));

    CMTSharedMetadata readOnly;
    readOnly.AddConstParam("read_only", CParamInfo(kParamTypeBoolean, 0, 1, 1, "read_only"));
    auto* property = &properties.Item(0);
    property->GetEditableInfo().SetName("Data");
    property->GetEditableInfo().SetMetadata(&readOnly);

    CMTSharedMetadata locked;
    locked.AddLockSwitchItem(true);
    midiInfo.SetName("MIDIController");
    midiInfo.SetMetadata(&locked);

    auto& configurations = io.GetEditableIOConfigurations().GetVector();
    configurations.SetSize(2, false);
    configurations[0] = DSP::CIOConfiguration(1, 1, "Mono");
    configurations[1] = DSP::CIOConfiguration(2, 2, "");

    // The transport has no field of its own in the record; it is reached through the engine, whose
    // pointer is null until set here.
    engine.transport = &transport;
    // The fields are plain pointers, nearly all to members of this object, so the record is usable
    // only while this instance lives and stays at its address.
    CGUIConnectionFields& f = record.Fields();
    f.productInfo = &Plugin::GetProductInfo();
    f.packageInfo = &Plugin::GetPackageInfo();
    f.ioDescription = &io;
    f.connectionContext = &engine;
    f.selectedIOConfig = &selectedIOConfig;
    f.connectedInputs = &connectedInputs;
    f.connectedOutputs = &connectedOutputs;
    f.inputBuses = &inputBuses;
    f.outputBuses = &outputBuses;
    f.latency = &latency;
    f.sampleRate = &sampleRate;
    f.maxBlockSize = &maxBlockSize;
    f.inputParams = &inputs;
    f.outputParams = &outputs;
    f.privateOutputParams = &privates;
    f.inputCustomProperties = &properties;
    f.cpuMeter = &cpu;
    f.midiController = &midi;
    f.midiControllerInfo = &midiInfo;
    record.SetHostFormatName("VST3");
}

// Creates one object per info in the same order, so an index means the same parameter in both
// lists. Each starts at its info's default. The objects are allocated separately, so their
// addresses hold while the vector grows.
CParamObjects::CParamObjects(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& infos)
{
    for (int i = 0; i < infos.GetCount(); ++i) {
        auto param = std::make_unique<DataModel::Objects::CMTCaptureParam>();
        param->GetEditableInfo().CopyFrom(*infos.GetAt(i));
        param->SetValue(infos.GetAt(i)->GetDefault());
        m_params.push_back(std::move(param));
    }
}

// m_folder is declared before m_settings, so the folder exists when the paths are built from it
// and outlives the settings on destruction. The path strings are temporaries that last only until
// m_settings is initialized.
CTestEnvironment::CTestEnvironment()
    : m_settings(std::make_unique<CAudioPluginStaticSettings>(std::make_unique<CAudioPluginDllFilePaths>(
          &GetPackageInfo(), (m_folder / "lib/Pellow Wah.so").c_str(), (m_folder / "config").c_str(),
          (m_folder / "docs").c_str())))
{
}

CTestEnvironment& SharedTestEnvironment()
{
    // Built on first use and kept until the process exits. Each of the three accessors has its own
    // static, hence its own temporary folder and settings, which keeps the global defaults of
    // different filters apart.
    static CTestEnvironment environment;
    return environment;
}

CTestEnvironment& WahTestEnvironment()
{
    static CTestEnvironment environment;
    return environment;
}

CTestEnvironment& ObjectsTestEnvironment()
{
    static CTestEnvironment environment;
    return environment;
}

std::unique_ptr<CAudioPluginInternals> MakeInternals(DSP::IFilter* filter, const char* hostFormatName,
                                                     const CAudioPluginOptions& options)
{
    return MakeInternals(filter, SharedTestEnvironment().GetSettings(), hostFormatName, options);
}

std::unique_ptr<CAudioPluginInternals> MakeInternals(DSP::IFilter* filter, IStaticSettings& settings,
                                                     const char* hostFormatName, const CAudioPluginOptions& options,
                                                     IPluginGUI* gui)
{
    // Static because its address is handed over as the shared counter and must stay valid after
    // this function returns. Its time stands at 1000000 ticks at 1000000 per second, that is one
    // second, and no call here advances it.
    static CFrozenCounter counter;
    // Set before the internals are constructed, so they never start against a running clock.
    CAudioPluginInternalsBase::SetSharedLoopCounter(&counter);
    CAudioPluginDescription description;
    description.filter = filter;
    description.productInfo = &GetProductInfo();
    description.packageInfo = &GetPackageInfo();
    description.options = options;
    description.gui = gui;
    return std::make_unique<CAudioPluginInternals>(description, settings, hostFormatName);
}

} // namespace Orlo::Audio::Plugin::Testing

namespace Orlo::Audio::Plugin::Testing {

void LinkShippedDataFolder(const CTestEnvironment& environment)
{
    const char* root = std::getenv("ORLO_TEST_DATA");
    // Climbs two levels from the test data folder: the default "tests/data" leads to
    // "products/wah/data" under the current directory, so without the variable the tests depend on
    // where they are started.
    const std::filesystem::path data =
        std::filesystem::path(root ? root : "tests/data") / ".." / ".." / "products" / "wah" / "data";
    // The link's parent folder must exist before the link can be made. The link itself must not
    // exist yet, since creating it again throws, so call this once per environment.
    std::filesystem::create_directories(std::filesystem::path(environment.DataFolder()).parent_path());
    // The target is made absolute because a relative one would be resolved from the folder holding
    // the link, not from the current directory.
    std::filesystem::create_directory_symlink(std::filesystem::absolute(data), environment.DataFolder());
}

// The initializers depend on the member order: the internals need the filter, and the parameter
// objects are sized from the infos the internals report. Connecting comes last, when both lists
// exist. The filter is kept here only as a plain pointer and is not deleted by this struct.
CObjectsInstance::CObjectsInstance(const DataModel::Objects::IDynamicPropertyValue* blobDefault,
                                   Core::ICommand* itemDirty, Core::ICommand* outputsUpdated,
                                   const CAudioPluginOptions& options)
    : filter(blobDefault ? new CObjectsFilter(*blobDefault) : new CObjectsFilter),
      internals(MakeInternals(filter, ObjectsTestEnvironment().GetSettings(), "VST3", options)),
      inputs(std::make_unique<CParamObjects>(internals->GetInputParamsInfo())),
      outputs(std::make_unique<CParamObjects>(internals->GetOutputParamsInfo()))
{
    internals->ConnectModel(inputs.get(), outputs.get(), itemDirty, outputsUpdated);
}

// Members are destroyed in reverse order, so both parameter lists go before the internals.
// Disconnecting first keeps the internals from holding pointers to destroyed objects during their
// own teardown.
CObjectsInstance::~CObjectsInstance()
{
    // The parameter objects die first, let go as a format adapter does.
    internals->ConnectParamObjects(nullptr, nullptr);
}

void CObjectsInstance::Prepare(double sampleRate, int maxBlockSize)
{
    ProcessSetup setup;
    setup.loadInitialState = false;
    setup.maxBlockSize = maxBlockSize;
    internals->Prepare(sampleRate, setup);
}

void CObjectsInstance::Block(int samples)
{
    internals->BeginBlock();
    // Null means there is nothing to hand over, and the filter keeps its values. Otherwise the
    // changes are read before FinishBlockChanges closes them, which is called only when some were
    // taken. No audio is processed; PostBlock and EndBlock still run for every block.
    if (const auto* changes = internals->TakePendingChanges(samples, nullptr)) {
        filter->SetInputValues(changes->GetEndProperties());
        internals->FinishBlockChanges();
    }
    internals->PostBlock(samples);
    internals->EndBlock(samples);
}

} // namespace Orlo::Audio::Plugin::Testing
