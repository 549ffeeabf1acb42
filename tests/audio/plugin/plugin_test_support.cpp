#include "tests/audio/plugin/plugin_test_support.h"

#include "core/object_registry.h"
#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/string_info.h"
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
    m_status.Set(0, "idle");
    m_statusChanges.GetVector().SetSize(1, false);
    m_outputCurves.GetVector().SetSize(1, true);
    m_outputCurves.GetVector()[0] = DataModel::Objects::CCurveInfo("Response", "");
    m_curves.SetPointer(0, &m_response);
    m_curveChanges.GetVector().SetSize(1, false);
}

CObjectsFilter::CObjectsFilter(const DataModel::Objects::IDynamicPropertyValue& blobDefault) : CObjectsFilter()
{
    m_inputCustomProperties.GetVector()[0].SetDefaultValue(blobDefault);
}

const DSP::IConstFilterProductInfo& CObjectsFilter::GetProductInfo() const
{
    return Plugin::GetProductInfo();
}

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
    const auto* number = m_blob ? dynamic_cast<const ValueSerializerDoubles::CNumberValue*>(&m_blob->Get()) : nullptr;
    return number ? number->GetNumber() : -1;
}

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
    DataModel::Objects::CMTSharedMetadata metadata;
    metadata.AddMaxSlopeItem(100.0);
    metadata.AddConstParam("min_slope",
                           CParamInfo(DataModel::Objects::kParamTypeContinuous, -50, 0, -50, "Min"));
    CParamInfo slow(DataModel::Objects::kParamTypeContinuous, 0, 1000, 0, "Slow");
    slow.SetMetadata(&metadata);
    CParamInfo free(DataModel::Objects::kParamTypeContinuous, 0, 1, 0, "Free");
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
    for (int i = 0; i < values.GetCount() && i < 2; ++i)
        m_inputs[std::size_t(i)] = values.GetAt(i);
}

CParamObjects::CParamObjects(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& infos)
{
    for (int i = 0; i < infos.GetCount(); ++i) {
        auto param = std::make_unique<DataModel::Objects::CMTCaptureParam>();
        param->GetEditableInfo().CopyFrom(*infos.GetAt(i));
        param->SetValue(infos.GetAt(i)->GetDefault());
        m_params.push_back(std::move(param));
    }
}

CTestEnvironment::CTestEnvironment()
    : m_settings(std::make_unique<CAudioPluginStaticSettings>(std::make_unique<CAudioPluginDllFilePaths>(
          &GetPackageInfo(), (m_folder / "lib/Pellow Wah.so").c_str(), (m_folder / "config").c_str(),
          (m_folder / "docs").c_str())))
{
}

CTestEnvironment& SharedTestEnvironment()
{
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
                                                     const char* hostFormatName, const CAudioPluginOptions& options)
{
    static CFrozenCounter counter;
    CAudioPluginInternalsBase::SetSharedLoopCounter(&counter);
    CAudioPluginDescription description;
    description.filter = filter;
    description.productInfo = &GetProductInfo();
    description.packageInfo = &GetPackageInfo();
    description.options = options;
    return std::make_unique<CAudioPluginInternals>(description, settings, hostFormatName);
}

} // namespace Orlo::Audio::Plugin::Testing

namespace Orlo::Audio::Plugin::Testing {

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
    if (const auto* changes = internals->TakePendingChanges(samples, nullptr)) {
        filter->SetInputValues(changes->GetEndProperties());
        internals->FinishBlockChanges();
    }
    internals->PostBlock(samples);
    internals->EndBlock(samples);
}

} // namespace Orlo::Audio::Plugin::Testing
