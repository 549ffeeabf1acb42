#include "tests/audio/plugin/plugin_test_support.h"

#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/string_info.h"
#include "products/wah/product_info.h"

namespace Orlo::Audio::Plugin::Testing {

using DataModel::Objects::CParamInfo;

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
