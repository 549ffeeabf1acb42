/*
 * Builds the parameter and curve descriptions that the wah publishes. Small factories make the
 * text converters and position mappers, Param joins them to a range, default and unit, and
 * BuildInputParams lines the results up in EWahParam order. The three getters at the end each hold
 * their list in a function-local static, so the first call builds it, calls racing with it wait,
 * and later ones return the same vector. Converters and mappers are created with new and handed on
 * as raw pointers; nothing here deletes them.
 */
#include "products/wah/wah_parameters.h"

#include "datamodel/object_metadata.h"
#include "datamodel/position_mappers.h"
#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/value_to_text.h"
#include "math/library_functions.h"

namespace Orlo::Audio::DSP::Filters {

using DataModel::Objects::CCurveInfo;
using DataModel::Objects::CEnumToText;
using DataModel::Objects::CFunctionPositionMapper;
using DataModel::Objects::CLinearPositionMapper;
using DataModel::Objects::CLogPositionMapper;
using DataModel::Objects::CMTSharedMetadata;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::CParamValueToText;
using DataModel::Objects::IParamPositionMapper;
using DataModel::Objects::IParamValueToText;
using DataModel::Objects::kParamTypeBoolean;
using DataModel::Objects::kParamTypeContinuous;
using DataModel::Objects::kParamTypeDiscrete;

namespace {

// Shortest note first, one text for each value 0 to 23, so the count must stay equal to
// kWahSyncRateCount. The two literals join into one string, which is why the first ends in a
// semicolon.
constexpr const char* kSyncRateTexts = "1/64T;1/64;1/32T;1/64 dot;1/32;1/16T;1/32 dot;1/16;1/8T;1/16 dot;1/8;"
                                       "1/4T;1/8 dot;1/4;1/2T;1/4 dot;1/2;1/1T;1/2 Dot;1/1;1/1 Dot;2x;3x;4x";

IParamValueToText* Number(const char* format)
{
    return new CParamValueToText(format, false, "{value}");
}

// Serves the bandwidths in octaves as well as the frequencies in Hz. The unique_ptr owns the
// converter while it is being configured and gives it up only on return.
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

// Takes a function and its inverse, each cloned for this mapper. A range may start at 0, as Rate's
// does, where a logarithm has no finite value.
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

// The position in the vector is the parameter's index, so each push_back must stand in the place
// its EWahParam entry has. A new parameter needs both changed together.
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
    // Signed because the position formulas in wah_math.h move up from the base position for a
    // positive depth and down from it otherwise.
    params.push_back(Param(kCont, -100, 100, 0, "Depth", "%", Number("%.0f")));
    params.push_back(Param(kCont, 0, 100, 50, "Sensitivity", "%", Number("%.0f")));
    // The mapper spans 0.1 to 2000 ms while the range ends at 1000 ms: hosts see 0.1 to 1000.
    params.push_back(Param(kCont, 0.1, 1000, 10, "Attack", "ms", Number("%.1f"), Exp(0.1, 2000)));
    params.push_back(Param(kCont, 30, 2000, 500, "Release", "ms", Number("%.1f"), Exp(30, 2000)));
    // The range is written twice, for the parameter and for its mapper, and the two should change
    // together. A minimum above zero keeps the sweep's ln(hi / lo) finite.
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
    // Zero leaves the first LFO wave alone; a mix of 0.5 gives 0.5 v1 - 0.5 v2, and a negative one
    // adds the second wave instead.
    params.push_back(Param(kCont, -100, 100, 0, "Swing", "%", Number("%.0f")));
    params.push_back(Param(kBool, 0, 1, 0, "Sync", "", List("Off;On")));
    params.push_back(Param(kCont, 0, 100, 0, "Phase", "%", Number("%.0f")));

    // Metadata is attached by enum index, so this has to follow the pushes above.
    CMTSharedMetadata locked;
    locked.AddLockedItem();
    params[kWahInGain].SetMetadata(&locked);
    params[kWahOutGain].SetMetadata(&locked);
    CMTSharedMetadata slope;
    slope.AddMaxSlopeItem(1000);
    params[kWahPosition].SetMetadata(&slope);
    return params;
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
    // The lambda runs once, as the static's initializer. The list of names must keep
    // kWahCurveCount entries, and all three curves share the same two axes, the frequency axis
    // spanning the range of Lo Freq and Hi Freq.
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

} // namespace Orlo::Audio::DSP::Filters
