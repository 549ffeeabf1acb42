#pragma once

#include <vector>

#include "datamodel/curve_surface_info.h"
#include "datamodel/object_info.h"

// What the wah declares about itself: its 22 input parameters in host order, its private output
// and its three response curves. Hosts, presets, skins and MIDI maps depend on every name, range,
// default, unit, text and position mapper here. The shared descriptions are built once per
// process on first use; every filter keeps its own copies.
namespace Orlo::Audio::DSP::Filters {

enum EWahParam : int
{
    kWahInGain = 0,
    kWahOutGain,
    kWahPosition,
    kWahAutoMode,
    kWahDepth,
    kWahSensitivity,
    kWahAttack,
    kWahRelease,
    kWahLoFreq,
    kWahLoBW,
    kWahLoPeak,
    kWahLoGain,
    kWahHiFreq,
    kWahHiBW,
    kWahHiPeak,
    kWahHiGain,
    kWahAutoType,
    kWahRate,
    kWahSyncRate,
    kWahSwing,
    kWahSync,
    kWahPhase,
    kWahParamCount
};

constexpr int kWahCurveCount = 3;
constexpr int kWahSyncRateCount = 24;

const std::vector<DataModel::Objects::CParamInfo>& GetWahInputParamsInfo();
const std::vector<DataModel::Objects::CParamInfo>& GetWahPrivateOutputParamsInfo();
const std::vector<DataModel::Objects::CCurveInfo>& GetWahOutputCurvesInfo();

} // namespace Orlo::Audio::DSP::Filters
