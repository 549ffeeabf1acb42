/*
 * Each test writes a small skin as XML text, loads it over a shared model and then looks at the
 * widgets that were built from it. The fixture's Load wraps the views in the skin and model tags
 * and lists the objects to expose. The widgets are then read through Widgets and Find, and the
 * exposed parameters through Value and Param. Some tests write a parameter and check that the
 * widget's graphics follow, which ties both sides together. The last two also put the skin in a
 * real window, and must detach it again before that window goes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/ui/skin_curve_views.h"
#include "core/collections.h"
#include "datamodel/guiwidgets/colour_maps.h"
#include "datamodel/guiwidgets/curve_scales.h"
#include "datamodel/guiwidgets/curve_viewer_widget.h"
#include "datamodel/guiwidgets/grid_widget.h"
#include "datamodel/guiwidgets/ruler_widget.h"
#include "datamodel/guiwidgets/xy_curves_widget.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::CBoxRecorder;
namespace Widgets = Orlo::DataModel::GUIWidgets;

namespace {

using Orlo::AppEngine::TestSupport::kViewsModel;

// Holds one skin at a time in m_skin. Every pointer the helpers return is borrowed from that skin,
// so it lasts no longer than the next Load, an UnloadSkin or the end of the test.
class SkinCurveViews : public testing::Test
{
protected:
    // The clock is switched by static calls for the whole suite, not per test, so
    // TearDownTestSuite has to switch it back for suites that run later in the same process.
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    // Runs before the fixture's members are destroyed, so messages still queued are handled while
    // m_skin exists.
    void TearDown() override { GUI::TestHelpers::Pump(); }

    // Returns what LoadSkin returns. "wanted" is a semicolon-separated list of further ids to
    // expose: "col.count" gives object_ids="p;c;s;col.count", and the empty default leaves just
    // the trailing semicolon.
    bool Load(const std::string& views, const std::string& wanted = "")
    {
        // A second Load in one test replaces the skin, and widgets found earlier dangle from here
        // on. The tests that loop over cases therefore call Find again after each Load.
        m_skin = std::make_unique<CGUISkinWidget>();
        // Messages and warnings are both switched on before loading, because several tests search
        // a CBoxRecorder for the texts that the load reports.
        m_skin->SetShowMessages(true);
        m_skin->SetShowWarnings(true);
        // kViewsModel has to leave its MODEL element open: the exposed objects are added inside it
        // and the closing tag follows them here. The views come after the model they refer to.
        const std::string text = std::string("<SKIN width=\"200\" height=\"100\">") + kViewsModel +
                                 "<EXPOSED_OBJECTS object_ids=\"p;c;s;" + wanted + "\"/></MODEL>" + views +
                                 "</SKIN>";
        return m_skin->LoadSkin(text.c_str(), 1.0, false);
    }

    // The skin's widgets in document order.
    std::vector<GUI::ILightWidget*> Widgets()
    {
        std::vector<GUI::ILightWidget*> widgets;
        // The caller owns the iterator, hence the unique_ptr; the widgets it yields stay the
        // skin's.
        std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> children(
            m_skin->GetRootLightWidget()->CreateChildIterator());
        for (children->First(); !children->IsDone(); children->Next())
            widgets.push_back(children->GetValue());
        return widgets;
    }
    // Gives the first widget, in document order, that casts to W, or null if there is none. When a
    // skin holds two views of the same type, as in the ruler tests, index into Widgets() instead.
    template <class W> W* Find()
    {
        for (GUI::ILightWidget* widget : Widgets())
            if (auto* found = dynamic_cast<W*>(widget))
                return found;
        return nullptr;
    }
    double Value(const char* id)
    {
        auto* param = FindConstParamById(m_skin->GetObjects(), id, false);
        EXPECT_NE(param, nullptr) << id;
        // An unknown id is recorded as a failure above, and -99 then lets the test carry on
        // without dereferencing null.
        return param ? param->GetValue() : -99;
    }
    // Unlike Value, this reports nothing for an unknown id and returns null. Most callers
    // dereference the result at once, so the id must be among those passed to Load as "wanted".
    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        return FindParamById(m_skin->GetObjects(), id, false);
    }

    std::unique_ptr<CGUISkinWidget> m_skin;
};

TEST_F(SkinCurveViews, EveryViewBuildsOnTheModelsCurvesSurfacesAndParameters)
{
    // The recorder has to exist before Load, or boxes raised while loading would be missed.
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<GRID x_param_info_id=\"p\" y_param_info_id=\"p\" width=\"20\" height=\"10\"/>"
                     "<RULER param_info_id=\"p\" width=\"20\" height=\"10\"/>"
                     "<COLOR_SCALE param_info_id=\"p\" width=\"20\" height=\"10\"/>"
                     "<CURVE_GRAPH curve_id=\"c\" width=\"20\" height=\"10\"/>"
                     "<XY_CURVES_GRAPH x_curve_id=\"c\" y_curve_id=\"c\" width=\"20\" height=\"10\"/>"
                     "<CURVE_GRID curve_id=\"c\" width=\"20\" height=\"10\"/>"
                     "<CURVE_XSCALE curve_id=\"c\" width=\"20\" height=\"10\"/>"
                     "<CURVE_YSCALE curve_id=\"c\" width=\"20\" height=\"10\"/>"
                     "<SURFACE_COLORMAP_2DPLOT surface_id=\"s\" width=\"20\" height=\"10\"/>"
                     "<CURVE_OVER_TIME_COLOR_MAP curve_id=\"c\" width=\"20\" height=\"10\"/>"))
        << boxes.All();
    EXPECT_TRUE(boxes.All().empty()) << boxes.All();
    const auto widgets = Widgets();
    ASSERT_EQ(widgets.size(), 10u);
    // All ten views ask for 20 by 10 at scale 1, so one expected size serves for each of them.
    for (GUI::ILightWidget* widget : widgets)
        EXPECT_EQ(widget->GetSize(), Core::C2DSize(20, 10));
    auto* graph = Find<Widgets::CGUICurveViewer>();
    ASSERT_NE(graph, nullptr);
    EXPECT_NE(graph->GetViewer().GetCurve(), nullptr);
    EXPECT_NE(Find<Widgets::CGUISurfaceColorMap>()->GetViewer().GetSurface(), nullptr);
    EXPECT_NE(Find<Widgets::CGUIGrid>()->GetXConfig().GetParamInfo(), nullptr);
    // Unloading unbinds every viewer before the model's objects go.
    m_skin->UnloadSkin();
}

TEST_F(SkinCurveViews, AMissingBindingFailsTheLinkButTheViewIsBuilt)
{
    // Load returns false here because curve_id names no object in the model. The text is searched
    // for, not compared whole, since the ruler without a description is loaded alongside and may
    // add to the output.
    CBoxRecorder boxes;
    EXPECT_FALSE(Load("<CURVE_GRAPH curve_id=\"nothing\"/><RULER/>"));
    EXPECT_NE(boxes.All().find("nothing: Unknown identifier (object does not exist)."), std::string::npos)
        << boxes.All();
}

// A ruler's and a grid's description named by a collection item's parameter follows the item: the
// count lowered, the views let go of it; raised again, they take the new item's; unloaded with the
// item gone, nothing is left to let go of.
TEST_F(SkinCurveViews, ADescriptionOfAnItemsParameterFollowsTheItem)
{
    // With a count of 2 the items are col[0] and col[1], and $item_id$ in the parameter's id
    // becomes the item's own id, giving col[1].p. The views are bound to the last item, which is
    // the one that goes when the count drops to 1.
    ASSERT_TRUE(Load("<COLLECTION id=\"col\" count=\"2\" max_count=\"2\">"
                     "<PARAM id=\"$item_id$.p\" min=\"0\" max=\"10\"/></COLLECTION>"
                     "<RULER param_info_id=\"col[1].p\" width=\"50\" height=\"20\"/>"
                     "<GRID x_param_info_id=\"col[1].p\" y_param_info_id=\"col[1].p\" width=\"50\" "
                     "height=\"20\"/>",
                     "col.count"));
    auto* ruler = Find<Widgets::CGUIRuler>();
    auto* grid = Find<Widgets::CGUIGrid>();
    ASSERT_NE(ruler, nullptr);
    ASSERT_NE(grid, nullptr);
    DataModel::Objects::ICaptureParam* count = Param("col.count");
    ASSERT_NE(count, nullptr);
    // The second round checks that views which were let go and bound again still follow the item.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        count->SetValue(1);
        // The checks wait for a pump, so updates that arrive as posted messages count as well.
        GUI::TestHelpers::Pump();
        EXPECT_EQ(ruler->GetConfig().GetParamInfo(), nullptr);
        EXPECT_EQ(grid->GetXConfig().GetParamInfo(), nullptr);
        EXPECT_EQ(grid->GetYConfig().GetParamInfo(), nullptr);
        count->SetValue(2);
        GUI::TestHelpers::Pump();
        // Looked up afresh in each round, because lowering the count removed the previous item.
        // Comparing addresses shows that the views hold the new item's description and not merely
        // an equal one.
        auto* item = FindConstParamById(m_skin->GetObjects(), "col[1].p", false);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ruler->GetConfig().GetParamInfo(), &item->GetInfo());
        EXPECT_EQ(grid->GetXConfig().GetParamInfo(), &item->GetInfo());
        EXPECT_EQ(grid->GetYConfig().GetParamInfo(), &item->GetInfo());
    }
    count->SetValue(1);
    GUI::TestHelpers::Pump();
    m_skin->UnloadSkin();
}

TEST_F(SkinCurveViews, GridAxesLinesAndWidths)
{
    struct Case
    {
        const char* attributes;
        bool xLines, yLines, warned;
        double width, origin, subdiv;
    };
    // The widths show how the attributes combine. A line_width of 2 at a scaling of 1.5 gives 3
    // for the lines, the origin and the subdivisions alike. An origin_line_width of 1 overrides
    // the origin alone, so the last row expects 2, 1, 2. Lines are visible just for an axis that
    // has a parameter; with neither axis bound the load still succeeds, but with a warning.
    const Case cases[] = {
        {"x_param_info_id=\"p\" y_param_info_id=\"p\"", true, true, false, 1, 1, 1},
        {"y_param_info_id=\"p\"", false, true, false, 1, 1, 1},
        {"", false, false, true, 1, 1, 1},
        {"y_param_info_id=\"p\" scaling=\"1.5\" line_width=\"2\"", false, true, false, 3, 3, 3},
        {"y_param_info_id=\"p\" line_width=\"2\" origin_line_width=\"1\"", false, true, false, 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // A new recorder per case keeps the warning of the unbound grid out of the cases after it.
        CBoxRecorder boxes;
        ASSERT_TRUE(Load(std::string("<GRID ") + c.attributes + "/>")) << boxes.All();
        auto* grid = Find<Widgets::CGUIGrid>();
        ASSERT_NE(grid, nullptr);
        const Widgets::CGridGraphics& graphics = grid->GetGridGraphics();
        EXPECT_EQ(graphics.AreXLinesVisible(), c.xLines);
        EXPECT_EQ(graphics.AreYLinesVisible(), c.yLines);
        // Compares "was the text found" with the expected flag, so an unexpected warning fails as
        // surely as a missing one.
        EXPECT_EQ(boxes.All().find("GRID, not connected to any parameter information (x or y)") !=
                      std::string::npos,
                  c.warned)
            << boxes.All();
        EXPECT_DOUBLE_EQ(graphics.GetStyle().lineWidth, c.width);
        EXPECT_DOUBLE_EQ(graphics.GetOriginStyle().lineWidth, c.origin);
        EXPECT_DOUBLE_EQ(graphics.GetSubdivStyle().lineWidth, c.subdiv);
    }
}

TEST_F(SkinCurveViews, ARulersMarginScalesACurveScalesDoesNot)
{
    // All three views have a scaling of 2. The rulers' margins become 4 * 2 = 8 and 3 * 2 = 6,
    // while the curve scale keeps its 4 as written.
    ASSERT_TRUE(Load("<RULER param_info_id=\"p\" h_margin=\"4\" scaling=\"2\" text_h_align=\"center\"/>"
                     "<RULER param_info_id=\"p\" orientation=\"vertical\" margin=\"3\" scaling=\"2\"/>"
                     "<CURVE_XSCALE curve_id=\"c\" h_margin=\"4\" scaling=\"2\"/>"));
    const auto widgets = Widgets();
    ASSERT_EQ(widgets.size(), 3u);
    // The cast is to a reference, so a widget of another type throws and fails the test instead of
    // yielding null.
    auto& horizontal = dynamic_cast<Widgets::CGUIRuler&>(*widgets[0]).GetRulerGraphics();
    EXPECT_EQ(horizontal.GetTextMargin(), 8);
    EXPECT_TRUE(horizontal.IsCenteredText());
    auto& vertical = dynamic_cast<Widgets::CGUIRuler&>(*widgets[1]).GetRulerGraphics();
    EXPECT_EQ(vertical.GetOrientation(), 1);
    EXPECT_EQ(vertical.GetTextMargin(), 6);
    EXPECT_FALSE(vertical.IsCenteredText());
    EXPECT_EQ(dynamic_cast<Widgets::CGUIXCurveRuler&>(*widgets[2]).GetRulerGraphics().GetTextMargin(), 4);
}

TEST_F(SkinCurveViews, ARulerWithoutAHeightIsOneLineOfItsLabelsHigh)
{
    ASSERT_TRUE(Load("<RULER param_info_id=\"p\" width=\"80\" font_size=\"12\"/>"
                     "<RULER param_info_id=\"p\" width=\"80\" font_size=\"30\"/>"
                     "<RULER param_info_id=\"p\" width=\"80\" height=\"7\" font_size=\"30\"/>"));
    const auto widgets = Widgets();
    ASSERT_EQ(widgets.size(), 3u);
    const Core::C2DSize small = widgets[0]->GetSize();
    const Core::C2DSize large = widgets[1]->GetSize();
    EXPECT_EQ(small.width, 80);
    // The exact line height depends on the font, so it is bounded instead: at least the font size
    // of 12, growing with the size, and under 60, which is two lines at size 30. An explicit
    // height wins even when it is smaller than the text, as with the 7 below.
    EXPECT_GE(small.height, 12);
    EXPECT_GT(large.height, small.height);
    EXPECT_LT(large.height, 60);
    EXPECT_EQ(widgets[2]->GetSize(), Core::C2DSize(80, 7));
}

TEST_F(SkinCurveViews, RulerLabelsStandAtTheTopOrRightAndShowTheirTextObjects)
{
    struct Case
    {
        const char* attributes;
        int vertical, horizontal;
    };
    // The expected numbers are the text format's alignment codes: "center" gives 1 and "bottom" 2
    // vertically, "left" gives 0 horizontally. The rows without alignment attributes show that the
    // defaults depend on the orientation: 0 and 1 for a horizontal ruler, 1 and 2 for a vertical
    // one.
    const Case cases[] = {
        {"", 0, 1},
        {"text_v_align=\"center\"", 1, 1},
        {"text_v_align=\"bottom\" text_h_align=\"left\"", 2, 0},
        {"orientation=\"vertical\"", 1, 2},
        {"orientation=\"vertical\" text_h_align=\"left\"", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        ASSERT_TRUE(Load(std::string("<RULER param_info_id=\"p\" ") + c.attributes + "/>"));
        const auto& format = Find<Widgets::CGUIRuler>()->GetRulerGraphics().GetLabelDrawer().GetTextFormat();
        EXPECT_EQ(format.verticalAlignment, c.vertical);
        EXPECT_EQ(format.horizontalAlignment, c.horizontal);
    }

    ASSERT_TRUE(Load("<RULER id=\"r\" param_info_id=\"p\" color=\"#FF0000\" font_size=\"12\" "
                     "background_color=\"#000080\"/>",
                     "r.text_color.r;r.text_color.g;r.font_size;r.background_color.b;r.background_color.r"));
    // Taken once and read again after each write, so the checks see the change in the same
    // graphics object.
    auto& ruler = Find<Widgets::CGUIRuler>()->GetRulerGraphics();
    EXPECT_EQ(Value("r.text_color.r"), 1);
    EXPECT_EQ(Value("r.font_size"), 12);
    Param("r.text_color.g")->SetValue(1);
    // Colour components are exposed from 0 to 1. Red was already 1, so setting green to 1 gives
    // (255, 255, 0); the other components keep their values.
    EXPECT_EQ(ruler.GetLabelDrawer().GetTextColor(), Core::CColor(255, 255, 0));
    Param("r.font_size")->SetValue(20);
    EXPECT_EQ(ruler.GetTextFont().GetDescription().GetHeight(), 20);
    // 0x80 is 128 of 255, about 0.502, which is why this is compared with a tolerance.
    EXPECT_NEAR(Value("r.background_color.b"), 128 / 255.0, 1e-6);
    Param("r.background_color.r")->SetValue(1);
    EXPECT_EQ(ruler.GetLabelDrawer().GetBackgroundColor(), Core::CColor(255, 0, 0x80));
}

TEST_F(SkinCurveViews, ExposedPropertiesReadAndWriteTheGraphics)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<GRID id=\"g\" x_param_info_id=\"p\" x_subdiv_count=\"3\" x_zoom=\"2\" width=\"50\"/>"
                     "<XY_CURVES_GRAPH id=\"xy\" x_curve_id=\"c\" y_curve_id=\"c\" orientation=\"vertical\"/>"
                     "<CURVE_GRAPH id=\"cg\" curve_id=\"c\" anti_alias=\"false\"/>"
                     "<CURVE_OVER_TIME_COLOR_MAP id=\"m\" curve_id=\"c\" paused=\"1\"/>",
                     "g.x_subdiv_count;g.x_extra_pixels;xy.graph_style;xy.positions_count;xy.anti_alias;"
                     "xy.x_curve.orientation;cg.anti_alias;m.paused"))
        << boxes.All();
    EXPECT_EQ(Value("g.x_subdiv_count"), 3);
    // A zoom of 2 on a width of 50 takes 100 pixels, 50 more than the view has.
    EXPECT_EQ(Value("g.x_extra_pixels"), 50);
    Param("g.x_subdiv_count")->SetValue(7);
    EXPECT_EQ(Find<Widgets::CGUIGrid>()->GetGridGraphics().GetXSubdivCount(), 7);

    // This and the next two values are defaults, as the skin text sets none of them.
    EXPECT_EQ(Value("xy.graph_style"), 0);
    EXPECT_EQ(Value("xy.positions_count"), 1024);
    EXPECT_EQ(Value("xy.anti_alias"), 1);
    Param("xy.graph_style")->SetValue(1);
    EXPECT_EQ(Find<Widgets::CXYCurvesViewer>()->GetXYGraphics().GetGraphStyle(),
              Widgets::CXYCurvesGraphics::kCurve);

    // One "orientation" for both curves of the XY graph, published per curve.
    auto& xyViewer = *Find<Widgets::CXYCurvesViewer>();
    EXPECT_TRUE(xyViewer.GetXViewer().IsVertical());
    EXPECT_TRUE(xyViewer.GetYViewer().IsVertical());
    EXPECT_EQ(Value("xy.x_curve.orientation"), 1);
    Param("xy.x_curve.orientation")->SetValue(0);
    // Writing the X curve's orientation leaves the Y curve vertical, although one attribute set
    // both.
    EXPECT_FALSE(xyViewer.GetXViewer().IsVertical());
    EXPECT_TRUE(xyViewer.GetYViewer().IsVertical());

    EXPECT_EQ(Value("cg.anti_alias"), 0);
    Param("cg.anti_alias")->SetValue(1);
    EXPECT_TRUE(Find<Widgets::CGUICurveViewer>()->GetCurveGraphics().IsAntiAlias());

    auto* map = Find<Widgets::CGUICurveOverTimeColorMap>();
    EXPECT_EQ(Value("m.paused"), 1);
    EXPECT_TRUE(map->GetDrawer().IsPaused());
    // The skin gives no duration_ms, so this is the default.
    EXPECT_EQ(map->GetDrawer().GetDuration(), 5000);
    Param("m.paused")->SetValue(0);
    EXPECT_FALSE(map->GetDrawer().IsPaused());
}

TEST_F(SkinCurveViews, HugeCountsAndBadRatesAreBoundedWithAWarning)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(
        Load("<GRID id=\"g\" x_param_info_id=\"p\" x_subdiv_count=\"2000000000\" y_subdiv_count=\"-4\"/>"
             "<XY_CURVES_GRAPH id=\"xy\" x_curve_id=\"c\" y_curve_id=\"c\" positions_count=\"99999999\"/>"
             "<CURVE_GRAPH id=\"cg\" curve_id=\"c\" sample_rate=\"0\" y_positions_count=\"100000\"/>"
             "<CURVE_OVER_TIME_COLOR_MAP curve_id=\"c\" duration_ms=\"0\" sample_rate=\"nan\"/>",
             "g.x_subdiv_count;xy.positions_count;cg.y_positions_count"))
        << boxes.All();
    // Out-of-range attributes don't fail the load; each one is named in a warning instead.
    for (const char* name : {"x_subdiv_count", "y_subdiv_count", "positions_count", "y_positions_count",
                             "sample_rate", "duration_ms"})
        EXPECT_NE(boxes.All().find(name), std::string::npos) << name << "\n" << boxes.All();
    auto& grid = Find<Widgets::CGUIGrid>()->GetGridGraphics();
    // Counts are clamped to the nearer end of their range: 2000000000 comes down to the maximum
    // and -4 goes up to 0.
    EXPECT_EQ(grid.GetXSubdivCount(), kMaxSubdivCount);
    EXPECT_EQ(grid.GetYSubdivCount(), 0);
    auto& xy = Find<Widgets::CXYCurvesViewer>()->GetXYGraphics();
    EXPECT_EQ(xy.GetPositionsCount(), kMaxPositionsCount);
    // A rate of 0 is replaced by 1, and below a duration of 0 becomes 1.
    EXPECT_FLOAT_EQ(Find<Widgets::CGUICurveViewer>()->GetCurveGraphics().GetSampleRate(), 1.0f);
    EXPECT_EQ(Find<Widgets::CGUICurveOverTimeColorMap>()->GetDrawer().GetDuration(), 1);

    // Through the exposures too: the range stops where the graphics would loop.
    Param("g.x_subdiv_count")->SetValue(1e12);
    // 1e12 is more than a 32-bit integer can hold, so a write through the parameter has to be
    // bounded as well as the attribute.
    EXPECT_EQ(grid.GetXSubdivCount(), kMaxSubdivCount);
    Param("xy.positions_count")->SetValue(1e12);
    EXPECT_EQ(xy.GetPositionsCount(), kMaxPositionsCount);
    EXPECT_EQ(FindConstParamById(m_skin->GetObjects(), "xy.positions_count", false)->GetInfo().GetMax(),
              kMaxPositionsCount);
    // An axis' count is bounded the same way.
    EXPECT_EQ(Find<Widgets::CGUICurveViewer>()->GetViewer().GetYConfig().GetPositionsCount(),
              kMaxPositionsCount);
    EXPECT_EQ(FindConstParamById(m_skin->GetObjects(), "cg.y_positions_count", false)->GetInfo().GetMax(),
              kMaxPositionsCount);

    // Drawn once in a window: bounded work.
    GUI::CGenericWindow window;
    window.SetSize({200, 100});
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(m_skin->CreateIn(static_cast<GUI::IWindow&>(window)));
    window.SetVisible(true);
    GUI::TestHelpers::Pump();
    // The window is a local and is destroyed before m_skin, so the skin gives up its native window
    // and the content is cleared first.
    m_skin->DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

// The views drawn in a window, against a golden picture: a grid over the parameter, the curve as a
// filled graph and as dots, the colour scale and the surface's colour map.
TEST_F(SkinCurveViews, TheViewsAreDrawnInTheWindow)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(Load(
        "<GRID x_param_info_id=\"p\" y_param_info_id=\"p\" color=\"#80FF80\" origin_color=\"#FFFFFF\" "
        "x_positions_count=\"6\" y_positions_count=\"3\" width=\"40\" height=\"20\"/>"
        "<CURVE_GRAPH curve_id=\"c\" color=\"#FF8000\" graph_style=\"filled\" width=\"40\" height=\"20\"/>"
        "<XY_CURVES_GRAPH x_curve_id=\"c\" y_curve_id=\"c\" color=\"#00C0FF\" positions_count=\"16\" "
        "line_width=\"2\" width=\"40\" height=\"20\"/>"
        "<COLOR_SCALE param_info_id=\"p\" low_color=\"#0000FF\" high_color=\"#FF0000\" width=\"40\" "
        "height=\"10\"/>"
        "<SURFACE_COLORMAP_2DPLOT surface_id=\"s\" width=\"40\" height=\"20\"/>"))
        << boxes.All();
    GUI::CGenericWindow window;
    // Without a border, the picture does not depend on the system's window frame.
    window.flags = GUI::CGenericWindow::kBorderless;
    window.SetSize({200, 100});
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(m_skin->CreateIn(static_cast<GUI::IWindow&>(window)));
    window.SetVisible(true);
    // Lets the window handle its paint messages before the screenshot is taken.
    GUI::TestHelpers::Pump();
    const char* root = std::getenv("ORLO_TEST_DATA");
    // Must stop the test here, since building a std::string from a null pointer is undefined.
    ASSERT_NE(root, nullptr);
    const std::string path = std::string(root) + "/appengine/skin_curve_views.png";
    if (std::getenv("ORLO_WRITE_GOLDEN")) { // refreshes the picture after a deliberate change
        ASSERT_TRUE(Win32::Testing::WriteScreenshot(window.GetNativeHandle(), path));
    }
    // The result is the row that differs, and -1 means that none does. After a refresh, this reads
    // back the picture just written.
    EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(window.GetNativeHandle(), path), -1);
    m_skin->DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

} // namespace
