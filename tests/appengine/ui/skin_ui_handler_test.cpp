// The cell every widget element takes its place in: its layout attributes, and a failed step
// failing the element while the cell stays placed.
#include "appengine/ui/skin_ui_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "appengine/ui/skin_widget.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widgets.h"
#include "layout/widget_layout_cell.h"
#include "tests/appengine/ui/skin_host_test_support.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// What a CELL_PROBE element's cell came out as.
struct SProbedCell
{
    Layout::IGroupLayoutCell* cell = nullptr; // null when a step failed
    GUI::CWidgetCellBase* placed = nullptr;   // the cell in the layout, whatever the result
    bool attached = false;
    // Where the cell stood when made, as addresses: a failed load frees the cells before the
    // test reads them.
    uintptr_t self = 0;
    uintptr_t parent = 0;
};

// CELL_PROBE: a light widget of "widget_width" x "widget_height" (10 each by default) whose cell
// is made with the fit flag and the width-from-widget flag of "fit" and "from_widget", then
// attached as the builders attach theirs, or ("cell_only") only given its cell.
void AddCellProbe(CGUISkinWidget& skin, std::vector<SProbedCell>& probes)
{
    skin.GetFactory().GetHandler().SetElementBuilder(
        "CELL_PROBE", [&probes](CSkinUIElementsHandler& h, const IConstNamedAttributes& a) {
            h.PushTextStyle(a, false);
            auto* graphics = new Graphics::CColorDrawer(Core::CColor(0, 0, 0), true);
            graphics->SetSize({GetInt(a, "widget_width", 10), GetInt(a, "widget_height", 10)});
            auto* widget = new GUI::LightWidgets::CGraphicsLightWidget(graphics, 1);
            const int fit = IsTrue(a, "fit") ? 1 : 0;
            const int fromWidget = IsTrue(a, "from_widget") ? 1 : 0;
            SProbedCell probe;
            if (IsTrue(a, "cell_only")) {
                h.GetHost().RegisterLightWidget(widget);
                probe.cell = h.CreateGroupCell(widget, a, fit, fromWidget, 0);
                probe.attached = probe.cell != nullptr;
            } else {
                probe.attached = h.AttachWidget(widget, a, false, fit, fromWidget, 0, 1);
            }
            probe.placed = dynamic_cast<GUI::CWidgetCellBase*>(h.GetCurrentGroupCell());
            probe.self = reinterpret_cast<uintptr_t>(static_cast<Layout::ILayoutCell*>(probe.placed));
            if (probe.placed)
                probe.parent = reinterpret_cast<uintptr_t>(probe.placed->GetParent());
            probes.push_back(probe);
            return probe.attached;
        });
}

// A skin host whose CELL_PROBE elements report what their cells came out as.
struct SProbedSkin
{
    SProbedSkin()
    {
        skin.SetShowMessages(false);
        AddCellProbe(skin, probes);
    }
    bool Load(const std::string& content)
    {
        return skin.LoadSkin(("<SKIN>" + content + "</SKIN>").c_str(), 1.0, false);
    }

    CGUISkinWidget skin;
    std::vector<SProbedCell> probes;
};

} // namespace

TEST(WidgetElementCells, LayoutAttributesOfTheCell)
{
    struct Case
    {
        const char* attributes;
        int layoutType;
        int hMargin, vMargin, spacing;
        int width; // the declared width taken from the widget; -1: not taken
        bool resizable;
    };
    const Case cases[] = {
        {"layout_type=\"row\"", Layout::kLayoutRow, 0, 0, 0, -1, false},
        {"layout_type=\"Row\"", Layout::kLayoutColumn, 0, 0, 0, -1, false}, // the comparison is exact
        {"layout_type=\"layer_stack\" spacing=\"3\"", Layout::kLayoutLayerStack, 0, 0, 3, -1, false},
        {"margin=\"4\" v_margin=\"0\"", Layout::kLayoutColumn, 4, 0, 0, -1, false},
        {"h_margin=\"2\"", Layout::kLayoutColumn, 2, 0, 0, -1, false},
        {"from_widget=\"1\" widget_width=\"101\" scaling=\"1.5\"", Layout::kLayoutColumn, 0, 0, 0, 67, false},
        {"from_widget=\"1\" widget_width=\"101\"", Layout::kLayoutColumn, 0, 0, 0, 101, false},
        {"enable_resize=\"1\"", Layout::kLayoutColumn, 0, 0, 0, -1, true},
        {"enable_resize=\"yes\"", Layout::kLayoutColumn, 0, 0, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        SProbedSkin host;
        ASSERT_TRUE(host.Load("<CELL_PROBE " + std::string(c.attributes) + "/>"));
        ASSERT_EQ(host.probes.size(), 1u);
        GUI::CWidgetCellBase* cell = host.probes[0].placed;
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(host.probes[0].attached);
        EXPECT_EQ(cell->GetLayoutType(), c.layoutType);
        EXPECT_EQ(cell->GetHMargin(), c.hMargin);
        EXPECT_EQ(cell->GetVMargin(), c.vMargin);
        EXPECT_EQ(cell->GetSpacing(), c.spacing);
        if (c.width >= 0) {
            EXPECT_EQ(cell->GetSize().width, c.width);
        }
        EXPECT_EQ(cell->IsResizable(), c.resizable);
    }
}

// The fit flag leaves a dimension to the content only where the element gives no size: "width"
// -1 counts as none.
TEST(WidgetElementCells, TheFitFlagFollowsTheGivenSizes)
{
    struct Case
    {
        const char* attributes;
        bool autoWidth, autoHeight;
    };
    const Case cases[] = {
        {"width=\"120\"", false, true},
        {"width=\"-1\" height=\"30\"", true, false},
        {"", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        SProbedSkin host;
        // The probe's one child, 50 x 40, is what an automatic dimension takes.
        ASSERT_TRUE(host.Load("<CELL_PROBE fit=\"1\" " + std::string(c.attributes) +
                              "><CELL_PROBE widget_width=\"50\" widget_height=\"40\"/></CELL_PROBE>"));
        ASSERT_EQ(host.probes.size(), 2u);
        const Core::C2DSize size = host.probes[0].placed->GetSize();
        EXPECT_EQ(size.width == 50, c.autoWidth) << size.width;
        EXPECT_EQ(size.height == 40, c.autoHeight) << size.height;
    }
}

// A cell whose "<id>.visible" cannot be published (the name is taken) fails its element: the
// cell is not handed back and the widget does not count as attached, yet the cell stays in the
// layout as the parent of what the element holds.
TEST(WidgetElementCells, AFailedVisibilityExposureFailsTheElement)
{
    for (const char* how : {"", "cell_only=\"1\""}) {
        SCOPED_TRACE(how);
        SProbedSkin host;
        const std::string probe = std::string("<CELL_PROBE id=\"w\" ") + how;
        host.Load("<REQUIRED_OBJECTS object_ids=\"w.visible\"/>" + probe + "/>" + probe +
                  "><CELL_PROBE/></CELL_PROBE>");
        const std::vector<SProbedCell>& probes = host.probes;
        ASSERT_EQ(probes.size(), 3u);
        EXPECT_TRUE(probes[0].attached);
        EXPECT_FALSE(probes[1].attached);
        EXPECT_EQ(probes[1].cell, nullptr);
        EXPECT_NE(probes[1].self, 0u);
        EXPECT_NE(probes[1].parent, 0u);
        EXPECT_EQ(probes[2].parent, probes[1].self);
    }
}
