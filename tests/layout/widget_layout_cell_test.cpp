#include "layout/widget_layout_cell.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/work_clock.h"
#include "graphics/graphics_base.h"
#include "gui/light_widgets.h"
#include "gui/widget.h"

using namespace Orlo;
using namespace Orlo::GUI;
using Core::C2DPoint;
using Core::C2DSize;
using Layout::CLayoutOptions;
using Layout::kLayoutRow;

namespace {

// A light widget of a given size with an empty look.
std::unique_ptr<LightWidgets::CGraphicsLightWidget> MakeLight(C2DSize size)
{
    auto widget = std::make_unique<LightWidgets::CGraphicsLightWidget>(new Graphics::C2DEmptyGraphics(true, true), 1);
    widget->SetSize(size);
    return widget;
}

class CWindowlessWidget final : public CWidget
{
public:
    bool CreateInWidget(IWidget&) override { return false; }
};

} // namespace

TEST(WidgetLayoutCell, ZoomSizesTheWidgetAndAnOutsideResizeBecomesTheDeclaredSize)
{
    auto widget = MakeLight({150, 60}); // in widget units
    CLightWidgetLayoutCell cell(widget.get(), 0, 0, 0, kLayoutRow);
    cell.SetZoom(1.5);
    cell.SetAutoLayout(true, true);
    EXPECT_EQ(cell.GetSize(), C2DSize(100, 40));
    EXPECT_EQ(widget->GetSize(), C2DSize(150, 60));

    widget->SetSize({151, 61});
    EXPECT_EQ(cell.GetSize(), C2DSize(101, 41));
    EXPECT_EQ(widget->GetSize(), C2DSize(152, 62)); // the cell's size pushed back in widget units

    // A declared size no longer follows the widget.
    cell.SetGroupSize({80, 20});
    EXPECT_EQ(widget->GetSize(), C2DSize(120, 30));
    widget->SetSize({30, 30});
    EXPECT_EQ(cell.GetSize(), C2DSize(80, 20));
}

// At once or at a layout batch's end (a text fitted at a paint): the cell's size taken from the
// widget before the batch ended was laid out in place, its parent not asked, and the widgets after
// it stayed where they were.
TEST(WidgetLayoutCell, AWidgetGrowingOnItsOwnMovesTheWidgetsAfterIt)
{
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched);
    auto first = MakeLight({10, 10}); // widgets outlive their cells
    auto second = MakeLight({20, 10});
    Layout::CGroupLayoutCell row(0, 0, 2, 3, 4, kLayoutRow);
    auto* firstCell = new CLightWidgetLayoutCell(first.get(), 0, 0, 0, kLayoutRow);
    auto* secondCell = new CLightWidgetLayoutCell(second.get(), 0, 0, 0, kLayoutRow);
    CLayoutOptions top;
    top.SetVAlign(0);
    row.AddCell(firstCell, top, 1);
    row.AddCell(secondCell, top, 1);
    row.SetAutoLayout(true, true);
    EXPECT_EQ(first->GetPosition(), C2DPoint(2, 3));
    EXPECT_EQ(second->GetPosition(), C2DPoint(16, 3));
    EXPECT_EQ(row.GetSize(), C2DSize(2 + 10 + 4 + 20 + 2, 16));

    {
        std::optional<Layout::CLayoutBatch> batch;
        if (batched)
            batch.emplace();
        first->SetSize({30, 12});
    }
    EXPECT_EQ(second->GetPosition(), C2DPoint(36, 3));
    EXPECT_EQ(row.GetSize(), C2DSize(2 + 30 + 4 + 20 + 2, 18));
  }
}

// A host's call served while a modal loop of ours waits inside a batch runs in a work context of
// its own: a cell marked in the waiting batch and changed again there is laid out at the end of the
// batch it is in, and one that goes away meanwhile is not reached when the waiting batch ends.
TEST(WidgetLayoutCell, ACellMarkedInAWaitingBatchIsLaidOutInTheBatchOfTheCallMadeMeanwhile)
{
    auto first = MakeLight({10, 10});
    auto second = MakeLight({20, 10});
    auto gone = MakeLight({5, 5});
    Layout::CGroupLayoutCell row(0, 0, 2, 3, 4, kLayoutRow);
    CLayoutOptions top;
    top.SetVAlign(0);
    row.AddCell(new CLightWidgetLayoutCell(first.get(), 0, 0, 0, kLayoutRow), top, 1);
    row.AddCell(new CLightWidgetLayoutCell(second.get(), 0, 0, 0, kLayoutRow), top, 1);
    auto* goneCell = new CLightWidgetLayoutCell(gone.get(), 0, 0, 0, kLayoutRow);
    row.AddCell(goneCell, top, 1);
    row.SetAutoLayout(true, true);
    {
        const Layout::CLayoutBatch waiting;
        first->SetSize({30, 10});
        gone->SetSize({6, 6});
        EXPECT_EQ(second->GetPosition(), C2DPoint(16, 3));
        Core::CWorkContext away;
        away.Swap(); // the host's call
        {
            const Layout::CLayoutBatch meanwhile;
            first->SetSize({40, 10});
            row.RemoveCell(goneCell, true);
        }
        EXPECT_EQ(second->GetPosition(), C2DPoint(2 + 40 + 4, 3));
        away.Swap(); // back in the loop
    }
    EXPECT_EQ(second->GetPosition(), C2DPoint(2 + 40 + 4, 3));
}

TEST(WidgetLayoutCell, AHiddenCellHidesItsWidgetAndLeavesItWhereItWas)
{
    auto widget = MakeLight({10, 10});
    Layout::CGroupLayoutCell row(0, 0, 0, 0, 0, kLayoutRow);
    auto* cell = new CLightWidgetLayoutCell(widget.get(), 0, 0, 0, kLayoutRow);
    row.AddCell(cell, CLayoutOptions(), 1);
    row.SetAutoLayout(true, true);
    widget->SetPosition({7, 7});
    cell->SetVisible(false);
    row.Layout({}, {});
    EXPECT_FALSE(widget->IsVisible());
    EXPECT_EQ(widget->GetPosition(), C2DPoint(7, 7));
    cell->SetVisible(true);
    row.Layout({}, {});
    EXPECT_TRUE(widget->IsVisible());
    cell->SetWidgetVisible(false); // the widget's own flag stays off while the cell is shown
    row.Layout({}, {});
    EXPECT_FALSE(widget->IsVisible());
}

TEST(WidgetLayoutCell, AnOffsetMovesTheWidgetButNotItsChildren)
{
    for (int offset : {0, 5}) {
        SCOPED_TRACE(offset);
        auto outer = MakeLight({40, 20});
        auto inner = MakeLight({10, 10});
        Layout::CGroupLayoutCell root(0, 0, 0, 0, 0, kLayoutRow);
        root.SetZoom(2.0);
        auto* outerCell = new CLightWidgetLayoutCell(outer.get(), 3, 0, 0, kLayoutRow);
        auto* innerCell = new CLightWidgetLayoutCell(inner.get(), 0, 0, 0, kLayoutRow);
        outerCell->AddCell(innerCell, CLayoutOptions(), 1);
        root.AddCell(outerCell, CLayoutOptions(), 1);
        outerCell->SetOffset({offset, 0});
        root.SetAutoLayout(true, true);
        EXPECT_EQ(outer->GetPosition().x, 2 * offset);
        EXPECT_EQ(inner->GetPosition().x, 2 * 3); // the margin inside the outer widget, zoomed
    }
}

// Laid out again in place (its offset or content changed, its size not), a widget's cell keeps the
// widget where its parent put it, time after time: it took its widget's inner origin as its own at
// the first, and the next moved the widget to the parent's top-left.
TEST(WidgetLayoutCell, LaidOutInPlaceAgainAndAgainTheWidgetStaysWhereItsParentPutIt)
{
    enum EWay { kOffset, kInvalidate, kReapply };
    for (const EWay way : {kOffset, kInvalidate, kReapply}) {
        SCOPED_TRACE(int(way));
        auto before = MakeLight({40, 10});
        auto widget = MakeLight({30, 10});
        auto inner = MakeLight({5, 5});
        Layout::CGroupLayoutCell row(0, 0, 6, 3, 4, kLayoutRow);
        auto* beforeCell = new CLightWidgetLayoutCell(before.get(), 0, 0, 0, kLayoutRow);
        auto* cell = new CLightWidgetLayoutCell(widget.get(), 2, 2, 0, kLayoutRow);
        cell->SetGroupSize({30, 10});
        cell->AddCell(new CLightWidgetLayoutCell(inner.get(), 0, 0, 0, kLayoutRow), CLayoutOptions(), 1);
        CLayoutOptions top;
        top.SetVAlign(0);
        row.AddCell(beforeCell, top, 1);
        row.AddCell(cell, top, 1);
        row.SetAutoLayout(true, true);
        const C2DPoint placed(6 + 40 + 4, 3);
        ASSERT_EQ(widget->GetPosition(), placed);
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(i);
            if (way == kOffset) {
                cell->SetOffset({i % 2, 0});
                EXPECT_EQ(widget->GetPosition(), C2DPoint(placed.x + i % 2, placed.y));
            } else {
                if (way == kInvalidate)
                    cell->Invalidate();
                else
                    cell->Reapply();
                EXPECT_EQ(widget->GetPosition(), placed);
            }
            EXPECT_EQ(cell->GetOrigin().x, placed.x);
            EXPECT_EQ(cell->GetOrigin().y, placed.y);
            EXPECT_EQ(inner->GetPosition(), C2DPoint(2, 2));
        }
    }
}

TEST(WidgetLayoutCell, ANativeCellCanLeaveItsWidgetsPositionAlone)
{
    CWindowlessWidget widget;
    widget.SetSize({30, 20});
    widget.SetPosition({9, 9});
    CWidgetLayoutCell cell(&widget, 0, 0, 0, kLayoutRow);
    cell.SetMoveWidget(false);
    cell.SetGroupSize({50, 25});
    cell.ApplyLayout({1.0, 1.0});
    EXPECT_EQ(widget.GetPosition(), C2DPoint(9, 9));
    EXPECT_EQ(widget.GetSize(), C2DSize(50, 25));
    cell.SetMoveWidget(true);
    cell.ApplyLayout({1.0, 1.0});
    EXPECT_EQ(widget.GetPosition(), C2DPoint(1, 1));
}

TEST(WidgetLayoutCell, AResizableCellTakesTheWidgetsSizeWithinItsLimits)
{
    auto widget = MakeLight({40, 40});
    CLightWidgetLayoutCell cell(widget.get(), 0, 0, 0, kLayoutRow);
    cell.SetResizable(true);
    cell.SetMaximumSize({50, 50});
    cell.SetAutoLayout(true, true);
    widget->SetSize({45, 30});
    EXPECT_EQ(cell.GetSize(), C2DSize(45, 30));
    widget->SetSize({80, 30});
    EXPECT_EQ(cell.GetSize(), C2DSize(50, 30));
    EXPECT_EQ(widget->GetSize(), C2DSize(50, 30)); // clamped by the limits and pushed back
}
