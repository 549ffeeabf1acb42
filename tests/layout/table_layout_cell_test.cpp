/*
 * Checks the table cell's arithmetic by building small tables, laying them out and comparing the
 * results with numbers worked out by hand. A row has to be added before its cells, since AddCell
 * puts a cell into the row added last; ApplyLayout or auto layout then places them. CBox supplies
 * cells of a known natural size. A cell's position is relative to its row, while its origin also
 * counts the table's origin, its margins and the rows above.
 */
#include "layout/table_layout_cell.h"

#include <gtest/gtest.h>

#include <limits>

#include "layout_test_cells.h"

using namespace Orlo;
using namespace Orlo::Layout;
using Layout::Testing::CBox;

namespace {

// Appends a box to the row added last. The final 1 hands the box to the table, which deletes it,
// so the returned pointer must not be used after the table or the box's row is gone. A box on the
// stack is passed with 0 instead.
CBox* Add(CTableLayoutCell& table, C2DSize natural, const CLayoutOptions& options = {})
{
    auto* box = new CBox(natural);
    table.AddCell(box, options, 1);
    return box;
}

} // namespace

TEST(TableLayoutCell, ColumnsTakeTheWidestCellAndRowsTheTallest)
{
    CTableLayoutCell table(0, 0, 2, 1, 4, 3);
    CBox early;
    EXPECT_EQ(table.AddCell(&early, CLayoutOptions(), 0), nullptr); // no row yet
    table.ApplyLayout({});
    EXPECT_EQ(table.GetSize(), C2DSize(0, 0));

    ITableLayoutRow* first = table.AddRow({});
    CBox* a0 = Add(table, {10, 5});
    CBox* a1 = Add(table, {20, 8});
    CBox* a2 = Add(table, {6, 6});
    table.AddRow({});
    CBox* b0 = Add(table, {12, 4});
    CBox* b1 = Add(table, {3, 3});
    table.ApplyLayout({100.0, 100.0});
    EXPECT_EQ(table.GetColumnCount(), 3);
    EXPECT_EQ(table.GetSize(), C2DSize(2 * 4 + 2 * 2 + 12 + 20 + 6, 3 + 2 * 1 + 8 + 4));
    // A box smaller than its slot is centred, with halves rounded down: b1 is 3 wide in a 20 wide
    // column starting at 12 + 4 = 16, so its x is 16 + 17 / 2 = 24. Its origin adds the table's
    // 100 and the margin of 2, which gives 126.
    const struct
    {
        CBox* box;
        C2DPoint position; // within the row
        C2DDoublePoint origin;
    } expected[] = {
        {a0, {1, 1}, {103.0, 102.0}},  {a1, {16, 0}, {118.0, 101.0}}, {a2, {40, 1}, {142.0, 102.0}},
        {b0, {0, 0}, {102.0, 112.0}},  {b1, {24, 0}, {126.0, 112.0}},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(e.box->GetPosition(), e.position);
        EXPECT_EQ(e.box->GetOrigin(), e.origin);
    }

    // From here on a change is laid out at once, without another ApplyLayout.
    table.SetAutoLayout(true, true);
    a0->SetVisible(false); // the row's other cells move one column to the left
    EXPECT_EQ(a1->GetPosition(), C2DPoint(0, 0));
    // The columns are now max(20, 12) = 20 and max(6, 3) = 6 wide, so the second one starts at 20
    // + 4 = 24, and b1 is centred in it at 24 + 3 / 2 = 25.
    EXPECT_EQ(a2->GetPosition(), C2DPoint(24, 1));
    EXPECT_EQ(b1->GetPosition(), C2DPoint(25, 0));

    first->Remove(); // the row with the most cells
    EXPECT_EQ(table.GetColumnCount(), 2);
    EXPECT_EQ(table.GetRowCount(), 1);
    EXPECT_EQ(table.GetInsertionCell(), b1);
}

TEST(TableLayoutCell, FixedAndRelativeRowHeightsAndRelativeCellSizes)
{
    CTableLayoutCell table(50, 200, 0, 10, 0, 0);
    table.SetFitContent(false);
    table.AddRow({-1.0, 20, 0.0});
    CBox* tall = Add(table, {10, 50});
    CLayoutOptions wide;
    wide.SetRelativeWidth(1.0f);
    CBox* spanning = Add(table, {5, 5}, wide);
    // A negative value leaves that way of giving the height unset: the first row is fixed at 20,
    // this one takes half of the inner height.
    table.AddRow({0.5, -1, 0.0});
    CLayoutOptions full;
    full.SetRelativeHeight(1.0f);
    CBox* filling = Add(table, {10, 10}, full);
    table.ApplyLayout({});
    EXPECT_EQ(tall->GetSize(), C2DSize(10, 50));     // the row stays 20 high
    EXPECT_EQ(spanning->GetSize(), C2DSize(50, 5));  // the whole inner width, not the column's
    EXPECT_EQ(filling->GetSize(), C2DSize(10, 90));  // (200 - 2 * 10) * 0.5
    EXPECT_EQ(filling->GetPosition(), C2DPoint(0, 0));
}

// A parked cell leaves its row and its column count, and comes back into its row where it stood.
TEST(TableLayoutCell, AParkedCellComesBackIntoItsRow)
{
    CTableLayoutCell table(0, 0, 0, 0, 0, 0);
    table.AddRow({});
    CBox* a0 = Add(table, {10, 5});
    CBox* a1 = Add(table, {20, 5});
    table.AddRow({});
    CBox* b0 = Add(table, {5, 5});
    table.ParkCell(a1);
    table.ParkCell(a0);
    EXPECT_EQ(table.GetColumnCount(), 1);
    // The row is empty at this point, so a1 must find its place behind a0 when it follows.
    table.UnparkCell(a0);
    table.UnparkCell(a1);
    EXPECT_EQ(table.GetColumnCount(), 2);
    table.ApplyLayout({});
    EXPECT_EQ(a0->GetOrigin(), C2DDoublePoint(0.0, 0.0));
    EXPECT_EQ(a1->GetOrigin(), C2DDoublePoint(10.0, 0.0));
    EXPECT_EQ(b0->GetOrigin().y, 5.0);
    table.ParkCell(b0); // deleted with the table
}

TEST(TableLayoutCell, FlexColumnsShareTheFreeWidth)
{
    CTableLayoutCell table(40, 10, 0, 0, 0, 0);
    table.SetFitContent(false);
    table.AddRow({});
    CLayoutOptions one, three;
    one.SetFlex(1.0f);
    three.SetFlex(3.0f);
    CBox* left = Add(table, {5, 10}, one);
    CBox* right = Add(table, {15, 10}, three);
    // The natural widths use 5 + 15 of the 40, and the remaining 20 is split 1 to 3.
    table.ApplyLayout({});
    EXPECT_EQ(left->GetSize(), C2DSize(10, 10));  // 5 + 20 / 4
    EXPECT_EQ(right->GetSize(), C2DSize(30, 10)); // 15 + 20 * 3 / 4
    EXPECT_EQ(right->GetPosition(), C2DPoint(10, 0));
}

// A skin sets spacing, margins and row heights as it likes: extents and positions saturate
// rather than wrap.
TEST(TableLayoutCell, HugeSpacingAndHeightsSaturate)
{
    const int kLimit = std::numeric_limits<int>::max();
    CTableLayoutCell table(0, 0, kLimit, kLimit, kLimit, kLimit);
    // Aligned to the top left, because the default centring would put a 5 high box halfway down a
    // row of the largest height.
    CLayoutOptions topLeft;
    topLeft.SetHAlign(0);
    topLeft.SetVAlign(0);
    table.AddRow({-1.0, kLimit, 1.0});
    CBox* first = Add(table, {kLimit, 5}, topLeft);
    CBox* second = Add(table, {kLimit, 5}, topLeft);
    table.AddRow({-1.0, kLimit, 1.0});
    CBox* below = Add(table, {10, 5}, topLeft);
    table.ApplyLayout({});
    EXPECT_EQ(table.GetContentSize(), C2DSize(kLimit, kLimit));
    EXPECT_EQ(table.GetSize(), C2DSize(kLimit, kLimit));
    EXPECT_EQ(first->GetPosition(), C2DPoint(0, 0));
    EXPECT_EQ(second->GetPosition(), C2DPoint(kLimit, 0));
    EXPECT_EQ(below->GetPosition(), C2DPoint(0, 0)); // relative to its row

    // Shrinking a table far below its content leaves no room to wrap either.
    CTableLayoutCell small(10, 10, 0, 0, 0, 0);
    small.SetFitContent(false);
    small.AddRow({-1.0, -1, 1.0});
    CLayoutOptions flex;
    flex.SetFlex(1.0f);
    // The free width to share is 10 minus the largest int, far below zero, and must not push the
    // cell to a negative position.
    CBox* wide = Add(small, {kLimit, kLimit}, flex);
    small.ApplyLayout({});
    EXPECT_EQ(wide->GetPosition(), C2DPoint(0, 0));
}
