/*
 * Checks that a grid and two rulers, each with a viewer of its own, take their axes from one
 * shared curve. The rulers are drawn on a recording surface and judged by the texts they write;
 * redraw counters then show which widgets react to a change of the x axis.
 */
#include <gtest/gtest.h>

#include "../event_counter.h"
#include "datamodel/guiwidgets/curve_scales.h"
#include "viewers_test_helpers.h"

using namespace Orlo;
using DataModel::GUIWidgets::CGUICurveGridViewer;
using DataModel::GUIWidgets::CGUIXCurveRuler;
using DataModel::GUIWidgets::CGUIYCurveRuler;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::kParamTypeContinuous;
using DataModel::Objects::kParamTypeDiscrete;
using Tests::CEventCounter;

namespace {

// The texts a ruler writes.
std::vector<std::string> Labels(GUI::CLightWidget& ruler)
{
    const Core::C2DSize size = ruler.GetSize();
    Tests::CRecordingSurface surface(size.width, size.height);
    ruler.GetGraphics()->Draw(surface);
    std::vector<std::string> texts;
    for (const Tests::DrawStep& step : surface.Take("text"))
        texts.push_back(step.text);
    return texts;
}

} // namespace

TEST(CurveScales, FollowTheAxesOfTheirCurve)
{
    const CParamInfo x(kParamTypeDiscrete, 0, 4, 0);
    const CParamInfo y(kParamTypeDiscrete, -2, 2, 0);
    // Declared before the widgets, so it is destroyed after them and outlives their connected
    // viewers.
    Tests::CountedCurve curve(x, y, [](double v) { return v; });
    CGUICurveGridViewer grid;
    CGUIXCurveRuler xScale;
    CGUIYCurveRuler yScale;
    grid.SetSize({101, 41});
    xScale.SetSize({101, 14});
    yScale.SetSize({30, 101});
    EXPECT_FALSE(grid.IsMouseSensitive() || xScale.IsMouseSensitive() || yScale.IsMouseSensitive());
    EXPECT_EQ(yScale.GetRulerGraphics().GetOrientation(), 1);
    EXPECT_TRUE(Labels(xScale).empty()); // unbound: no description, no labels

    for (DataModel::Controls::CCurveViewer* viewer :
         {&grid.GetViewer(), &xScale.GetViewer(), &yScale.GetViewer()}) {
        viewer->Connect(curve.curve);
        viewer->ResetPositionsCounts();
    }
    EXPECT_EQ(Labels(xScale), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    // The comparison includes drawing order: from 0 up to 2, then down from -1 to -2.
    EXPECT_EQ(Labels(yScale), (std::vector<std::string>{"0", "1", "2", "-1", "-2"}));

    // A zoom of the x axis redraws the grid and the x scale, not the y scale.
    CEventCounter gridRedraws(&grid.GetRedrawEvent());
    // Counting starts after the binding, so only redraws from the zoom below are included.
    CEventCounter xRedraws(&xScale.GetRedrawEvent());
    CEventCounter yRedraws(&yScale.GetRedrawEvent());
    // The y scale's own viewer is zoomed too, so its count of 0 means it ignores x changes, not
    // that it received none.
    for (DataModel::Controls::CCurveViewer* viewer :
         {&grid.GetViewer(), &xScale.GetViewer(), &yScale.GetViewer()})
        viewer->GetXConfig().SetZoom(2);
    EXPECT_GE(gridRedraws.Take(), 1);
    EXPECT_GE(xRedraws.Take(), 1);
    EXPECT_EQ(yRedraws.Take(), 0);
}
