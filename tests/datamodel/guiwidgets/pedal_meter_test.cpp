// The wah's pedal position shown by a linear meter: the private output of a wah whose LFO sweeps
// the pedal, passed to the parameter the meter is bound to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/guiwidgets/linear_meters.h"
#include "param_widget_host.h"
#include "products/wah/wah_parameters.h"
#include "tests/products/wah/wah_test_support.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using DataModel::GUIWidgets::CGUIImageParamLinearMeter;
using DataModel::Objects::CCaptureParam;

namespace {

class PedalMeter : public ParamWidgetHost
{
};

TEST_F(PedalMeter, FollowsTheWahsLfoSweptPedal)
{
    using namespace WahTest;
    CCaptureParam pedal;
    pedal.GetEditableInfo().CopyFrom(&GetWahPrivateOutputParamsInfo()[0]);
    CGUIImageParamLinearMeter meter(&pedal);
    auto& graphics = meter.GetMeterGraphics();
    for (int i = 0; i < 2; ++i) {
        graphics.GetTrack().GetUnselectedImages().SetImage(i, MakeImage({20, 100}, 0xFF202060u), nullptr);
        graphics.GetTrack().GetSelectedImages().SetImage(i, MakeStrip(1, {20, 100}), nullptr);
        graphics.GetThumb().GetImages().SetImage(i, MakeImage({24, 6}, 0xFFFFFFFFu), nullptr);
    }
    graphics.GetTrack().UpdateSize();
    graphics.GetThumb().UpdateSize();
    graphics.SetSize(graphics.GetNaturalSize());
    Place(meter, {40, 20});

    // A 1 Hz LFO from Position 0 with depth 100 starts at the top of its cycle, is half-way down
    // a quarter of a second later and at the bottom after half a second.
    Values v = Defaults();
    v[kWahAutoMode] = 1, v[kWahAutoType] = 1, v[kWahRate] = 1, v[kWahPosition] = 0, v[kWahDepth] = 100;
    CRig rig(48000);
    rig.SetParams(v);
    const struct
    {
        int samples;
        double percent;
        const char* golden;
    } steps[] = {
        {0, 100, "pedal_meter_top"}, {12000, 50, "pedal_meter_middle"}, {12000, 0, "pedal_meter_bottom"}};
    for (const auto& step : steps) {
        if (step.samples > 0)
            rig.Process({std::vector<float>(step.samples, 0.0f), std::vector<float>(step.samples, 0.0f)});
        rig.filter->UpdateOutputParams();
        pedal.SetValue(rig.filter->GetPrivateOutputParamsValues().GetAt(0));
        EXPECT_NEAR(pedal.GetValue(), step.percent, 0.1) << step.golden;
        ExpectGolden(step.golden);
    }
    Remove(meter);
}

} // namespace
