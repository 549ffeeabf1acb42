#include "products/wah/wah_parameters.h"

#include <cstring>

#include "core/type_info.h"
#include "datamodel/object_metadata.h"
#include "datamodel/param_capture.h"
#include "datamodel/position_mappers.h"
#include "datamodel/value_to_text.h"
#include "math/library_functions.h"

namespace Orlo::Audio::DSP::Filters {

using DataModel::Objects::CCurveInfo;
using DataModel::Objects::CEnumToText;
using DataModel::Objects::CFunctionPositionMapper;
using DataModel::Objects::CLinearPositionMapper;
using DataModel::Objects::CLogPositionMapper;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::CParamValueToText;
using DataModel::Objects::IParamPositionMapper;
using DataModel::Objects::IParamValueToText;
using DataModel::Objects::kParamTypeBoolean;
using DataModel::Objects::kParamTypeContinuous;
using DataModel::Objects::kParamTypeDiscrete;

namespace {

constexpr const char* kSyncRateTexts = "1/64T;1/64;1/32T;1/64 dot;1/32;1/16T;1/32 dot;1/16;1/8T;1/16 dot;1/8;"
                                       "1/4T;1/8 dot;1/4;1/2T;1/4 dot;1/2;1/1T;1/2 Dot;1/1;1/1 Dot;2x;3x;4x";

IParamValueToText* Number(const char* format)
{
    return new CParamValueToText(format, false, "{value}");
}

IParamValueToText* Frequency()
{
    auto converter = std::make_unique<CParamValueToText>("%.2f", true, "{value}");
    converter->SetRoundingDigits(3);
    converter->SetRemoveTrailingZeros(true);
    converter->SetSpaceBeforePrefix(true);
    return converter.release();
}

IParamValueToText* List(const char* items)
{
    return new CEnumToText(items, 0, false);
}

IParamPositionMapper* Log(double minimum, double maximum)
{
    return new CLogPositionMapper(kParamTypeContinuous, minimum, maximum);
}

IParamPositionMapper* Exp(double minimum, double maximum)
{
    return new CFunctionPositionMapper(kParamTypeContinuous, minimum, maximum,
                                       Math::GetNormExp2Function().Clone(),
                                       Math::GetNormLog2Function().Clone());
}

CParamInfo Param(int type, double minimum, double maximum, double defaultValue, const char* name,
                 const char* unit, IParamValueToText* converter, IParamPositionMapper* mapper = nullptr)
{
    return CParamInfo(type, minimum, maximum, defaultValue, name, unit, "", converter, mapper);
}

std::vector<CParamInfo> BuildInputParams()
{
    constexpr int kCont = kParamTypeContinuous;
    constexpr int kBool = kParamTypeBoolean;
    constexpr int kDisc = kParamTypeDiscrete;
    std::vector<CParamInfo> params;
    params.reserve(kWahParamCount);
    params.push_back(Param(kCont, -20, 20, 0, "In Gain", "dB", Number("%+.1f")));
    params.push_back(Param(kCont, -20, 20, 0, "Out Gain", "dB", Number("%+.1f")));
    params.push_back(Param(kCont, 0, 100, 0, "Position", "%", Number("%.0f")));
    params.push_back(Param(kBool, 0, 1, 0, "Auto Mode", "", List("Off;On")));
    params.push_back(Param(kCont, -100, 100, 0, "Depth", "%", Number("%.0f")));
    params.push_back(Param(kCont, 0, 100, 50, "Sensitivity", "%", Number("%.0f")));
    // The mapper spans 0.1 to 2000 ms while the range ends at 1000 ms: hosts see 0.1 to 1000.
    params.push_back(Param(kCont, 0.1, 1000, 10, "Attack", "ms", Number("%.1f"), Exp(0.1, 2000)));
    params.push_back(Param(kCont, 30, 2000, 500, "Release", "ms", Number("%.1f"), Exp(30, 2000)));
    params.push_back(Param(kCont, 20, 22000, 400, "Lo Freq", "Hz", Frequency(), Log(20, 22000)));
    params.push_back(Param(kCont, 0.01, 5, 1, "Lo BW", "Oct", Frequency(), Log(0.01, 5)));
    params.push_back(Param(kCont, -40, 40, 0, "Lo Peak", "dB", Number("%+.1f")));
    params.push_back(Param(kCont, -40, 40, 0, "Lo Gain", "dB", Number("%+.1f")));
    params.push_back(Param(kCont, 20, 22000, 2200, "Hi Freq", "Hz", Frequency(), Log(20, 22000)));
    params.push_back(Param(kCont, 0.01, 5, 1, "Hi BW", "Oct", Frequency(), Log(0.01, 5)));
    params.push_back(Param(kCont, -40, 40, 0, "Hi Peak", "dB", Number("%+.1f")));
    params.push_back(Param(kCont, -40, 40, 0, "Hi Gain", "dB", Number("%+.1f")));
    params.push_back(Param(kDisc, 0, 1, 0, "Auto Type", "", List("Auto Wah;LFO Wah")));
    params.push_back(Param(kCont, 0, 10, 0.5, "Rate", "Hz", Number("%.2f"), Exp(0, 10)));
    // Reversed, so the bottom of a knob's travel is "4x" and the top "1/64T".
    params.push_back(Param(kDisc, 0, 23, 13, "Sync Rate", "", List(kSyncRateTexts),
                           new CLinearPositionMapper(kParamTypeDiscrete, 23, 0)));
    params.push_back(Param(kCont, -100, 100, 0, "Swing", "%", Number("%.0f")));
    params.push_back(Param(kBool, 0, 1, 0, "Sync", "", List("Off;On")));
    params.push_back(Param(kCont, 0, 100, 0, "Phase", "%", Number("%.0f")));

    CWahMetadata locked;
    locked.AddLockedItem();
    params[kWahInGain].SetMetadata(&locked);
    params[kWahOutGain].SetMetadata(&locked);
    CWahMetadata slope;
    slope.AddParamItem("max_slope", CParamInfo(kCont, 0, 1000, 1000, "Max Parameter Slope"));
    params[kWahPosition].SetMetadata(&slope);
    return params;
}

// Iterates a copy of the item names.
class CNamesIterator final : public Containers::IConstValueIterator<const char*>
{
public:
    explicit CNamesIterator(std::vector<Core::CCharString> names) : m_names(std::move(names)) {}

    bool IsDone() const override { return m_index >= m_names.size(); }
    void Reset() override { m_index = SIZE_MAX; }
    void First() override { m_index = 0; }
    void Next() override
    {
        if (!IsDone())
            ++m_index;
    }
    const char* GetValue() const override { return m_names[m_index].GetString(); }

private:
    std::vector<Core::CCharString> m_names;
    size_t m_index = SIZE_MAX;
};

bool IsParamInterface(const char* interfaceId, bool* writable)
{
    if (!interfaceId)
        return false;
    *writable = std::strcmp(interfaceId,
                            Runtime::TInterfaceTraits<DataModel::Objects::ICaptureParam>::kInterfaceId) == 0;
    return *writable ||
           std::strcmp(interfaceId,
                       Runtime::TInterfaceTraits<DataModel::Objects::IConstCaptureParam>::kInterfaceId) == 0;
}

} // namespace

const std::vector<CParamInfo>& GetWahInputParamsInfo()
{
    static const std::vector<CParamInfo> params = BuildInputParams();
    return params;
}

const std::vector<CParamInfo>& GetWahPrivateOutputParamsInfo()
{
    static const std::vector<CParamInfo> params{
        Param(kParamTypeContinuous, 0, 100, 0, "Pedal Position", "%", Number("%.0f"))};
    return params;
}

const std::vector<CCurveInfo>& GetWahOutputCurvesInfo()
{
    static const std::vector<CCurveInfo> curves = [] {
        const CParamInfo x(kParamTypeContinuous, 20, 22000, 20, "Frequency", "Hz");
        const CParamInfo y(kParamTypeContinuous, -40, 40, 0, "Gain", "dB");
        std::vector<CCurveInfo> list;
        for (const char* name : {"Min Pos Response", "Current Pos Response", "Max Pos Response"})
            list.emplace_back(name, "", x, y, nullptr);
        return list;
    }();
    return curves;
}

CWahMetadata::CWahMetadata(const CWahMetadata& other) : INamedObjectsFactory(), IClonableNamedObjectsFactory()
{
    for (const Item& item : other.m_items)
        m_items.push_back({item.name, std::make_unique<CParamInfo>(*item.info)});
}

CWahMetadata::~CWahMetadata() = default;

void CWahMetadata::AddParamItem(const char* name, const CParamInfo& info)
{
    m_items.push_back({Core::CCharString(name), std::make_unique<CParamInfo>(info)});
}

void CWahMetadata::AddLockedItem()
{
    AddParamItem(DataModel::kLockedAttribute,
                 CParamInfo(kParamTypeBoolean, 0, 1, 1, "Locked", "", "Item is Locked when loading presets",
                            List("Off;On")));
}

void* CWahMetadata::CreateObject(const char* name, const char* interfaceId, System::IThreadInvoker*) const
{
    bool writable = false;
    if (!name || !IsParamInterface(interfaceId, &writable))
        return nullptr;
    for (const Item& item : m_items) {
        if (std::strcmp(item.name.GetString(), name) != 0)
            continue;
        auto param = std::make_unique<DataModel::Objects::CCaptureParam>();
        param->GetEditableInfo().CopyFrom(*item.info);
        param->SetValue(item.info->GetDefault());
        if (writable)
            return static_cast<DataModel::Objects::ICaptureParam*>(param.release());
        return static_cast<DataModel::Objects::IConstCaptureParam*>(param.release());
    }
    return nullptr;
}

bool CWahMetadata::DestroyObject(void* object, const char* interfaceId) const
{
    bool writable = false;
    if (!IsParamInterface(interfaceId, &writable))
        return false;
    if (writable)
        delete static_cast<DataModel::Objects::ICaptureParam*>(object);
    else
        delete static_cast<DataModel::Objects::IConstCaptureParam*>(object);
    return true;
}

Containers::IConstValueIterator<const char*>* CWahMetadata::CreateNamesIterator() const
{
    std::vector<Core::CCharString> names;
    for (const Item& item : m_items)
        names.push_back(item.name);
    return new CNamesIterator(std::move(names));
}

} // namespace Orlo::Audio::DSP::Filters
