#pragma once

#include <memory>
#include <vector>

#include "core/named_objects_factory.h"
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

// Metadata of a description: named parameter items ("locked", "max_slope"), each handed out as a
// new parameter capture object holding the item's default. Clones are independent copies.
class CWahMetadata final : public Runtime::IClonableNamedObjectsFactory
{
public:
    CWahMetadata() = default;
    CWahMetadata(const CWahMetadata& other);
    CWahMetadata& operator=(const CWahMetadata&) = delete;
    ~CWahMetadata() override;

    // Copies the description; the item's value is its default.
    void AddParamItem(const char* name, const DataModel::Objects::CParamInfo& info);
    // "locked": a boolean "Locked", on by default, shown "Off;On".
    void AddLockedItem();

    // INamedObjectsFactory: answers the read-only and the writable parameter capture interfaces.
    void* CreateObject(const char* name, const char* interfaceId,
                       System::IThreadInvoker* clientInvoker) const override;
    bool DestroyObject(void* object, const char* interfaceId) const override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;
    // IClonableNamedObjectsFactory
    IClonableNamedObjectsFactory* Clone() const override { return new CWahMetadata(*this); }

private:
    struct Item
    {
        Core::CCharString name;
        std::unique_ptr<DataModel::Objects::CParamInfo> info;
    };
    std::vector<Item> m_items;
};

} // namespace Orlo::Audio::DSP::Filters
