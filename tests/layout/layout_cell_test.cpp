/*
 * Checks what cells share whatever their group: rounding, size limits, fixed dimensions, change
 * events, and above all when a layout pass runs. The layouts counter of CBox and the CCounter
 * listener show how often something happened, not just the final sizes. Changes cause no layout
 * until automatic layout is switched on; after that a change reaches the parents at once, unless
 * an update bracket or a batch holds it back.
 */
#include "layout/layout_cell.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/command.h"
#include "layout/group_layout_cell.h"
#include "layout_test_cells.h"

using namespace Orlo;
using namespace Orlo::Layout;
using Layout::Testing::CBox;

namespace {

// Target for a TCommand: connected to an event, it counts the notifications.
struct CCounter
{
    int count = 0;
    void Count() { ++count; }
};

} // namespace

TEST(LayoutCell, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(RoundToInt(2.5), 3);
    EXPECT_EQ(RoundToInt(-2.5), -3);
    EXPECT_EQ(RoundToInt(2.49), 2);
    // -0.4 is nearer to 0 than half a unit, so it does not move away from zero.
    EXPECT_EQ(RoundToInt(-0.4), 0);
}

TEST(LayoutCell, LimitsClampWithTheMinimumWinningAndFixedDimensionsStay)
{
    CBox box;
    // -1 leaves that dimension without a limit.
    box.SetMaximumSize({100, -1});
    box.SetMinimumSize({150, -1});
    // The limits contradict each other on purpose: 120 is cut to 100 by the maximum and then
    // raised to 150 by the minimum.
    box.SetWidth({120, 0});
    EXPECT_EQ(box.GetSize(), C2DSize(150, 0));

    CBox fixed;
    // Setting one dimension fixes it against the parent, so SetLayoutSize changes just the width.
    // SetSize further down fixes both.
    fixed.SetHeight({0, 30});
    fixed.SetLayoutSize({70, 80}); // what a parent does: the fixed height stays
    EXPECT_EQ(fixed.GetSize(), C2DSize(70, 30));
    fixed.SetSize({5, 6});
    fixed.SetLayoutSize({70, 80});
    EXPECT_EQ(fixed.GetSize(), C2DSize(5, 6));
}

TEST(LayoutOptions, SettingAPositionMarksItSetEvenAtItsCurrentValue)
{
    CLayoutOptions options;
    CCounter counter;
    Core::TCommand<CCounter> command(&counter, &CCounter::Count);
    options.GetChangedEvent().Connect(&command);
    // The value may stay the same, but the position goes from unset to set, and that counts as a
    // change. The second call changes neither, so the count stays at 1.
    options.SetHPosition(0);
    EXPECT_TRUE(options.IsHPositionSet());
    EXPECT_EQ(counter.count, 1);
    options.SetHPosition(0);
    options.SetHAlign(1); // the default: no change
    EXPECT_EQ(counter.count, 1);
    options.SetFlex(2.0f);
    EXPECT_EQ(counter.count, 2);
    const CLayoutOptions copy = options; // values and flags, not listeners
    EXPECT_TRUE(copy.IsHPositionSet());
    EXPECT_EQ(copy.GetFlex(), 2.0f);
    // The command is destroyed before options, so it has to be disconnected while both exist.
    options.GetChangedEvent().Disconnect(&command);
}

TEST(LayoutCell, NothingIsLaidOutUntilAutoLayoutIsSwitchedOnWithApply)
{
    CGroupLayoutCell column(0, 0, 0, 0, 0, kLayoutColumn);
    auto* box = new CBox({10, 10});
    column.AddCell(box, CLayoutOptions(), 1);
    CCounter sizes;
    Core::TCommand<CCounter> command(&sizes, &CCounter::Count);
    box->GetSizeChangedEvent()->Connect(&command);
    // The size event fires immediately even though no layout runs.
    box->SetSize({20, 20});
    EXPECT_EQ(sizes.count, 1);
    EXPECT_EQ(box->layouts, 0);
    column.SetAutoLayout(true, true);
    EXPECT_EQ(box->layouts, 1);
    EXPECT_EQ(column.GetSize(), C2DSize(20, 20));
    // The box lives until the column goes, which is after the command is destroyed, hence the
    // explicit disconnect.
    box->GetSizeChangedEvent()->Disconnect(&command);
}

TEST(LayoutCell, OnlyTheOutermostEndUpdateLaysOut)
{
    CGroupLayoutCell row(0, 0, 0, 0, 0, kLayoutRow);
    auto* box = new CBox({10, 10});
    row.AddCell(box, CLayoutOptions(), 1);
    row.SetAutoLayout(true, true);
    // Counts from here, as switching automatic layout on has already laid the box out.
    const int before = box->layouts;
    row.BeginUpdate();
    row.BeginUpdate();
    box->SetNatural({30, 10});
    row.SetHMargin(2);
    row.EndUpdate();
    EXPECT_EQ(box->layouts, before);
    // Two changes, one pass: the width is 30 + 2 * 2 = 34.
    row.EndUpdate();
    EXPECT_EQ(box->layouts, before + 1);
    EXPECT_EQ(row.GetSize(), C2DSize(34, 10));
    // An extra call must not push the nesting below zero or switch automatic layout off.
    row.EndUpdate(); // unmatched: ignored
    EXPECT_TRUE(row.IsAutoLayout());
}

TEST(LayoutCell, HidingACellLaysItsParentOutAgain)
{
    CGroupLayoutCell row(0, 0, 0, 0, 0, kLayoutRow);
    auto* first = new CBox({10, 10});
    auto* second = new CBox({10, 10});
    row.AddCell(first, CLayoutOptions(), 1);
    row.AddCell(second, CLayoutOptions(), 1);
    row.SetAutoLayout(true, true);
    EXPECT_EQ(second->GetPosition(), C2DPoint(10, 0));
    first->SetVisible(false);
    // The second cell moves into the freed place with no explicit ApplyLayout.
    EXPECT_EQ(second->GetPosition(), C2DPoint(0, 0));
    EXPECT_EQ(row.GetSize(), C2DSize(10, 10));
    first->SetVisible(true);
    EXPECT_EQ(second->GetPosition(), C2DPoint(10, 0));
}

TEST(LayoutCell, AChildSizeChangeGrowsTheAutoLaidOutTree)
{
    CGroupLayoutCell column(0, 0, 1, 1, 2, kLayoutColumn);
    auto* inner = new CGroupLayoutCell(0, 0, 0, 0, 0, kLayoutRow);
    auto* box = new CBox({10, 5});
    inner->AddCell(box, CLayoutOptions(), 1);
    column.AddCell(inner, CLayoutOptions(), 1);
    auto* below = new CBox({4, 4});
    column.AddCell(below, CLayoutOptions(), 1);
    column.SetAutoLayout(true, true);
    // Width 1 + 10 + 1 = 12, height 1 + 5 + 2 + 4 + 1 = 13.
    EXPECT_EQ(column.GetSize(), C2DSize(12, 13));
    // The change travels from the box through the inner row to the column. The lower cell ends at
    // 9 + 2 = 11 and is centred at (10 - 4) / 2 = 3.
    box->SetNatural({10, 9});
    EXPECT_EQ(column.GetSize(), C2DSize(12, 17));
    EXPECT_EQ(below->GetPosition(), C2DPoint(3, 11));
    box->Detach();
    delete box;
    // The emptied row has size 0 but still counts for spacing: 1 + 0 + 2 + 4 + 1 = 8.
    EXPECT_EQ(column.GetSize(), C2DSize(6, 8));
}

// Within a batch every change only marks its cell: the column is laid out once when the batch ends,
// however many children changed (each new size laid the whole column out again: n children n
// times), children before their parent, and a marked cell that goes before the end is left out.
TEST(LayoutCell, ABatchLaysTheColumnOutOnceForAllItsChildren)
{
    constexpr int kCount = 200;
    CGroupLayoutCell column(0, 0, 0, 0, 0, kLayoutColumn);
    std::vector<CBox*> boxes;
    for (int i = 0; i < kCount; ++i) {
        boxes.push_back(new CBox({10, 5}));
        column.AddCell(boxes.back(), CLayoutOptions(), 1);
    }
    column.SetAutoLayout(true, true);
    // Reading the counters also resets them, so each call gives the layouts since the previous
    // one.
    auto layouts = [&] {
        int total = 0;
        for (CBox* box : boxes)
            total += std::exchange(box->layouts, 0);
        return total;
    };
    // Discards the passes caused by the setup.
    layouts();
    boxes[0]->SetNatural({10, 6}); // alone: the column once
    EXPECT_EQ(layouts(), kCount);

    // Kept out of boxes, because the pointer must not be used after the removal below.
    auto* gone = new CBox({10, 5});
    column.AddCell(gone, CLayoutOptions(), 1);
    layouts();
    {
        // The layout runs when this object goes out of scope, so the checks inside the braces see
        // the old state.
        const CLayoutBatch batch;
        for (CBox* box : boxes)
            box->SetNatural({20, 7});
        gone->SetNatural({30, 30});
        column.RemoveCell(gone, true);
        EXPECT_EQ(layouts(), 0);
        // 6 for the first box, 5 for each of the other 199 and 5 for the removed cell make 1006.
        EXPECT_EQ(column.GetSize(), C2DSize(10, 6 + 5 * kCount)); // as before the batch
    }
    // The bound grows with the number of children: at most 400 here, against 200 * 200 = 40000
    // with one pass for each change.
    EXPECT_LE(layouts(), 2 * kCount);
    EXPECT_EQ(column.GetSize(), C2DSize(20, 7 * kCount));
    EXPECT_EQ(boxes.back()->GetPosition(), C2DPoint(0, 7 * (kCount - 1)));
}
