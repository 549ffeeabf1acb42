/*
 * Checks how a group cell measures and places its children as a row, a column or a layer stack,
 * with margins, spacing, flex, wrapping and reversed order. Most expectations sit in tables:
 * RunCase builds a group from one entry, applies the layout once and compares sizes, positions and
 * origins. The remaining tests cover state that lasts between layouts, such as the insertion
 * point, parked children and the group's copy of the options. Positions are integers relative to
 * the content box, while origins are doubles that include the margins. Cells added to a group
 * belong to it and are deleted with it unless they are detached.
 */
#include "layout/group_layout_cell.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "layout_test_cells.h"

using namespace Orlo;
using namespace Orlo::Layout;
using Layout::Testing::CBox;

namespace {

// Describes one child of a table case. The defaults give a visible child that is centred in both
// directions, does not stretch and has no explicit position.
struct CChild
{
    C2DSize natural;
    float flex = 0.0f;
    // The sentinel is needed because setting a position marks it as set whatever its value, so
    // RunCase must skip the setter altogether. A position of 0 does count as explicit.
    int hPosition = -1; // -1: not set
    int vPosition = -1;
    // 0 aligns to the near edge, 1 centres and 2 aligns to the far edge. A child 6 wide in a
    // column 20 wide lands at x = 0 with 0 and at x = 14 with 2.
    int hAlign = 1;
    int vAlign = 1;
    bool visible = true;
};

// Coordinates may be negative: an explicit position is counted from the group's outer edge, so one
// smaller than the margin lies outside the content box.
struct CPlacement
{
    int x, y, width, height;
};

struct CGroupCase
{
    const char* name;
    int layoutType;
    C2DSize declared; // (-1, -1): sized by its content
    int hMargin, vMargin, spacing;
    double spacingFlex;
    bool reflow, flip;
    std::vector<CChild> children;
    // The size of the whole group, with its margins, unlike the placements below.
    C2DSize expectedSize;
    std::vector<CPlacement> expected; // position in the content box and size of every child
};

// The group is configured completely before the single ApplyLayout call, so a case tests one pass
// and not a series of changes.
void RunCase(const CGroupCase& c)
{
    SCOPED_TRACE(c.name);
    CGroupLayoutCell group(c.declared.width, c.declared.height, c.hMargin, c.vMargin, c.spacing, c.layoutType);
    // With a declared size the group must stop fitting its content, or the size would be replaced
    // and no free space would be left to share out.
    if (c.declared.width >= 0)
        group.SetFitContent(false);
    group.SetSpacingFlex(c.spacingFlex);
    group.SetReflow(c.reflow);
    group.SetFlip(c.flip);
    std::vector<CBox*> boxes;
    for (const CChild& child : c.children) {
        // AddCell hands the box to the group, which deletes it; the pointers kept in boxes are for
        // the checks and are valid as long as the group lives.
        auto* box = new CBox(child.natural);
        // A local is enough here because AddCell makes a copy of the options for the group.
        CLayoutOptions options;
        options.SetFlex(child.flex);
        options.SetHAlign(child.hAlign);
        options.SetVAlign(child.vAlign);
        if (child.hPosition >= 0)
            options.SetHPosition(child.hPosition);
        if (child.vPosition >= 0)
            options.SetVPosition(child.vPosition);
        box->SetVisible(child.visible);
        group.AddCell(box, options, 1);
        boxes.push_back(box);
    }
    // The origin differs in x and y and is not 0, so swapped axes or a dropped offset show up in
    // the checks.
    group.ApplyLayout(C2DDoublePoint(100.0, 200.0));
    EXPECT_EQ(group.GetSize(), c.expectedSize);
    // Stops the case on a mismatch, as the loop below indexes both lists with the same i.
    ASSERT_EQ(boxes.size(), c.expected.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        const CPlacement& e = c.expected[i];
        EXPECT_EQ(boxes[i]->GetPosition(), C2DPoint(e.x, e.y));
        EXPECT_EQ(boxes[i]->GetSize(), C2DSize(e.width, e.height));
        if (c.children[i].visible) { // the origin is the pixel position, margins included
            EXPECT_EQ(boxes[i]->GetOrigin(),
                      C2DDoublePoint(100.0 + c.hMargin + e.x, 200.0 + c.vMargin + e.y));
        }
    }
}

} // namespace

// In a fitting row the spacing stands between children: 10 + 3 + 10 + 3 + 10 = 36. An explicit
// position replaces the running one: 30 from the outer edge less the margin of 2 is 28 in the
// content box, the next child follows at 28 + 10 + 1 = 39, and the height is 2 + 39 + 10 + 2 = 53.
TEST(GroupLayoutCell, PlacesRowsColumnsAndStacks)
{
    // A negative declared size tells RunCase to leave the group fitting its content.
    const C2DSize fit(-1, -1);
    // Flex divides what the natural sizes leave: 60 - 30 = 30 goes 1 to 2, so the widths become 20
    // and 30. Spacing flex does the same with the gaps: 5 units over two gaps are 2.5 each, placed
    // as 3 and then 2. Flipped, the last child is met first and takes the odd unit, hence 11 and
    // 10. When wrapping, 20 + 20 fits a height of 50 but a third 20 does not, so it starts a
    // column at 10 + 5 = 15.
    const CGroupCase cases[] = {
        {"empty column", kLayoutColumn, fit, 4, 3, 2, 0, false, false, {}, {0, 6}, {}},
        {"empty row", kLayoutRow, fit, 4, 3, 2, 0, false, false, {}, {8, 0}, {}},
        {"empty stack", kLayoutLayerStack, fit, 4, 3, 2, 0, false, false, {}, {0, 0}, {}},
        {"spacing between, not after",
         kLayoutRow, fit, 0, 0, 3, 0, false, false,
         {{{10, 10}}, {{10, 4}}, {{10, 10}}},
         {36, 10},
         {{0, 0, 10, 10}, {13, 3, 10, 4}, {26, 0, 10, 10}}},
        {"cross alignment and margins",
         kLayoutColumn, fit, 2, 1, 0, 0, false, false,
         {{{20, 5}}, {{6, 5}, 0, -1, -1, 0}, {{6, 5}, 0, -1, -1, 2}},
         {24, 17},
         {{0, 0, 20, 5}, {0, 5, 6, 5}, {14, 10, 6, 5}}},
        {"explicit position from the outer edge, then onward",
         kLayoutColumn, fit, 0, 2, 1, 0, false, false,
         {{{10, 10}}, {{10, 10}, 0, -1, 30}, {{10, 10}}},
         {10, 53},
         {{0, 0, 10, 10}, {0, 28, 10, 10}, {0, 39, 10, 10}}},
        {"flex shares the free width",
         kLayoutRow, {60, 10}, 0, 0, 0, 0, false, false,
         {{{10, 10}, 1}, {{10, 10}, 2}, {{10, 10}}},
         {60, 10},
         {{0, 0, 20, 10}, {20, 0, 30, 10}, {50, 0, 10, 10}}},
        {"spacing flex: fractional gaps alternate",
         kLayoutRow, {35, 10}, 0, 0, 0, 1, false, false,
         {{{10, 10}}, {{10, 10}}, {{10, 10}}},
         {35, 10},
         {{0, 0, 10, 10}, {13, 0, 10, 10}, {25, 0, 10, 10}}},
        {"content alignment centres the whole column",
         kLayoutColumn, {10, 40}, 0, 0, 0, 0, false, false,
         {{{10, 10}}},
         {10, 40},
         {{0, 0, 10, 10}}},
        {"flip reverses the order",
         kLayoutRow, fit, 0, 0, 0, 0, false, true,
         {{{10, 10}}, {{5, 10}}},
         {15, 10},
         {{5, 0, 10, 10}, {0, 0, 5, 10}}},
        {"flip: the odd unit of a stretch goes to the child met first",
         kLayoutRow, {21, 10}, 0, 0, 0, 0, false, true,
         {{{10, 10}, 1}, {{10, 10}, 1}},
         {21, 10},
         {{11, 0, 10, 10}, {0, 0, 11, 10}}},
        {"hidden child takes no place",
         kLayoutRow, fit, 0, 0, 5, 0, false, false,
         {{{10, 10}}, {{10, 10}, 0, -1, -1, 1, 1, false}, {{10, 10}}},
         {25, 10},
         {{0, 0, 10, 10}, {0, 0, 0, 0}, {15, 0, 10, 10}}}, // a hidden child is never sized
        {"stack: alignment, position and flex filling",
         kLayoutLayerStack, {40, 30}, 5, 5, 0, 0, false, false,
         {{{10, 10}, 0, -1, -1, 2, 0}, {{10, 10}, 0, 3, 4}, {{10, 10}, 1}},
         {40, 30},
         {{20, 0, 10, 10}, {-2, -1, 10, 10}, {0, 0, 30, 20}}},
        {"reflow wraps into columns separated by the margin",
         kLayoutColumn, {35, 50}, 5, 0, 0, 0, true, false,
         {{{10, 20}}, {{10, 20}}, {{10, 20}}},
         {35, 50},
         {{0, 0, 10, 20}, {0, 20, 10, 20}, {15, 0, 10, 20}}},
        {"reflow: a child taller than the inner height gets its own column",
         kLayoutColumn, {40, 30}, 0, 0, 0, 0, true, false,
         {{{10, 50}}, {{10, 10}}},
         {40, 30},
         {{0, 0, 10, 50}, {10, 0, 10, 10}}},
    };
    for (const CGroupCase& c : cases)
        RunCase(c);
}

TEST(GroupLayoutCell, ContentAlignmentAndTheInsertionPoint)
{
    CGroupLayoutCell column(10, 40, 0, 0, 0, kLayoutColumn);
    column.SetFitContent(false);
    // Centres the children as a block: three of 10 leave 10 of the height of 40, so the first
    // starts at 5.
    column.SetVContentAlign(1);
    auto* a = new CBox({10, 10});
    auto* c = new CBox({10, 10});
    column.AddCell(a, CLayoutOptions(), 1);
    column.AddCell(c, CLayoutOptions(), 1);
    // New cells go in after the insertion cell, and the new cell then takes over that role. This
    // puts b between a and c although it is added last.
    column.SetInsertionCell(a);
    auto* b = new CBox({10, 10});
    column.AddCell(b, CLayoutOptions(), 1);
    EXPECT_EQ(column.GetInsertionCell(), b);
    column.ApplyLayout({});
    EXPECT_EQ(a->GetPosition(), C2DPoint(0, 5));
    EXPECT_EQ(b->GetPosition(), C2DPoint(0, 15));
    EXPECT_EQ(c->GetPosition(), C2DPoint(0, 25));

    // Lives on the stack and was never added, so the column must not take ownership of it.
    CBox stranger;
    column.RemoveCell(&stranger, true); // not a child: only the insertion point moves to the end
    EXPECT_EQ(column.GetInsertionCell(), c);
    // Null is a valid insertion point and is read back as such, not turned into the last child.
    column.SetInsertionCell(nullptr);
    EXPECT_EQ(column.GetInsertionCell(), nullptr);
}

// A parked child leaves the layout with its options where they were (what holds them may still
// write them) and comes back after the child it followed, or first.
TEST(GroupLayoutCell, AParkedChildComesBackWhereItStood)
{
    CGroupLayoutCell row(0, 0, 0, 0, 0, kLayoutRow);
    auto* a = new CBox({10, 10});
    auto* b = new CBox({20, 10});
    auto* c = new CBox({30, 10});
    row.AddCell(a, CLayoutOptions(), 1);
    // The returned pointer is the group's own copy. It must stay valid while b is parked, since a
    // holder may write to it at that time.
    ILayoutOptions* bOptions = row.AddCell(b, CLayoutOptions(), 1);
    row.AddCell(c, CLayoutOptions(), 1);
    // Parking from the last to the first lets each child remember a neighbour that is still in the
    // row: c follows b, b follows a, and a is first. Unparking in the opposite order then finds
    // that neighbour back in place.
    row.ParkCell(c);
    row.ParkCell(b);
    row.ParkCell(a);
    row.ApplyLayout({});
    EXPECT_EQ(row.GetSize(), C2DSize(0, 0));
    bOptions->SetFlex(2); // the parked child's own options, alive
    // A parked child takes no space but keeps its parent.
    EXPECT_EQ(b->GetParent(), &row);
    row.UnparkCell(a);
    row.UnparkCell(b);
    row.UnparkCell(c);
    row.ApplyLayout({});
    // 10 + 20 + 30 = 60. The flex of 2 written while b was parked changes no width, because a row
    // that fits its content has no free space to share.
    EXPECT_EQ(row.GetSize(), C2DSize(60, 10));
    EXPECT_EQ(a->GetPosition(), C2DPoint(0, 0));
    EXPECT_EQ(b->GetPosition(), C2DPoint(10, 0));
    EXPECT_EQ(c->GetPosition(), C2DPoint(30, 0));
    EXPECT_EQ(b->GetOptions(), bOptions);
    EXPECT_EQ(bOptions->GetFlex(), 2);
    // Parked, a child still goes with its group or when taken out.
    row.ParkCell(b);
    // Detaching has to clear the parked state too, or the UnparkCell call below would put b back
    // into the row.
    b->Detach();
    EXPECT_EQ(b->GetParent(), nullptr);
    row.UnparkCell(b); // no longer parked: nothing
    row.ApplyLayout({});
    // Without b the row is 10 + 30 wide, and c moves up to 10.
    EXPECT_EQ(row.GetSize(), C2DSize(40, 10));
    EXPECT_EQ(c->GetPosition(), C2DPoint(10, 0));
    // Once detached, b belongs to the test and no longer to the row.
    delete b;
    row.ParkCell(c); // deleted with the row
}

TEST(GroupLayoutCell, RelativeSizesZoomAndOptionChangesThroughTheCopy)
{
    CGroupLayoutCell row(0, 0, 2, 0, 0, kLayoutRow);
    auto* share = new CBox({5, 10});
    CLayoutOptions half;
    half.SetRelativeWidth(0.5f);
    ILayoutOptions* copy = row.AddCell(share, half, 1);
    auto* zoomed = new CBox({10, 10});
    // Zoom counts in the parent's terms: the 10 by 10 cell takes 20 by 20 in the row while its own
    // size stays as it is.
    zoomed->SetZoom(2.0);
    row.AddCell(zoomed, CLayoutOptions(), 1);
    row.SetGroupWidth(64);
    // Just the width is held at 64; the height still follows the content, which is why it ends at
    // 20.
    row.SetAutoWidth(false);
    // Switches automatic layout on and applies it at once, so no ApplyLayout call is needed from
    // here on.
    row.SetAutoLayout(true, true);
    EXPECT_EQ(share->GetSize(), C2DSize(30, 10)); // (64 - 2 * 2) * 0.5
    EXPECT_EQ(zoomed->GetPosition(), C2DPoint(30, 0));
    // The origin adds the margin of 2 to the position of 30.
    EXPECT_EQ(zoomed->GetOrigin(), C2DDoublePoint(32.0, 0.0));
    EXPECT_EQ(row.GetSize(), C2DSize(64, 20)); // the zoomed child is 20 high in the row

    // Must be written through the returned copy; the local half is no longer connected to the row.
    // The new width is 60 * 0.25 = 15, and the neighbour moves with it.
    copy->SetRelativeWidth(0.25f); // the group's copy: the row lays out again
    EXPECT_EQ(share->GetSize(), C2DSize(15, 10));
    EXPECT_EQ(zoomed->GetPosition(), C2DPoint(15, 0));
    EXPECT_EQ(row.AddCell(nullptr, CLayoutOptions(), 1), nullptr);
}

TEST(GroupLayoutCell, AHiddenGroupPutsItsChildrenAtTheOrigin)
{
    CGroupLayoutCell row(0, 0, 3, 3, 0, kLayoutRow);
    auto* box = new CBox({10, 10});
    row.AddCell(box, CLayoutOptions(), 1);
    row.ApplyLayout({50.0, 50.0});
    EXPECT_EQ(box->GetPosition(), C2DPoint(0, 0));
    // 50 plus the margin of 3 in both directions.
    EXPECT_EQ(box->GetOrigin(), C2DDoublePoint(53.0, 53.0));
    row.SetVisible(false);
    // For a hidden group the origin passed in is ignored and the children go to (0, 0), without
    // the margin.
    row.ApplyLayout({50.0, 50.0});
    EXPECT_EQ(box->GetOrigin(), C2DDoublePoint(0.0, 0.0));
}

TEST(GroupLayoutCell, MeasureGivesTheContentSize)
{
    struct Case
    {
        const char* name;
        int layoutType;
        bool reflow;
        std::vector<C2DSize> children;
        C2DSize expected;
        bool flip = false;
        // Applies to the second child alone, so a case can show how a position affects the extent
        // reached before it.
        int secondHPosition = -1; // -1: not set
    };
    const int kLimit = std::numeric_limits<int>::max();
    // Results include the margins. For 40/40/40 the first line is 40 + 10 + 40 + 10 = 100, plus 2
    // * 4 gives 108, and the height is 3 + 5 + 3 + 5 + 3 = 19.
    const Case cases[] = {
        {"empty row", kLayoutRow, false, {}, {8, 0}},
        {"empty wrapped row", kLayoutRow, true, {}, {8, 6}},
        {"empty stack", kLayoutLayerStack, false, {}, {0, 0}},
        // 40 + 10 + 40 = 90 fits the inner 100; the third starts a line; the first line keeps
        // its trailing spacing; the lines are one vertical margin apart.
        {"reflow 40/40/40 in 100", kLayoutRow, true, {{40, 5}, {40, 5}, {40, 5}}, {108, 19}},
        {"extents saturate", kLayoutRow, false, {{kLimit, 5}, {kLimit, 5}}, {kLimit, 11}},
        {"unknown layout type keeps the size", 7, false, {{40, 5}}, {0, 0}},
        // 60 + 10 then 40 + 10 + 40: the widest line is 90.
        {"reflow 60/40/40 in 100", kLayoutRow, true, {{60, 5}, {40, 5}, {40, 5}}, {98, 19}},
        // Reversed, 40 + 10 + 40 + 10 fills the first line and 60 starts the second.
        {"flip: lines break from the last", kLayoutRow, true, {{60, 5}, {40, 5}, {40, 5}}, {108, 19}, true},
        // The position replaces the running 4 + 40 + 10 with 5 + 10, margin and spacing aside.
        {"a smaller position sets the extent", kLayoutRow, false, {{40, 5}, {10, 5}}, {19, 11}, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A width of 108 less two margins of 4 leaves the inner 100 that the cases wrap against.
        CGroupLayoutCell group(108, 50, 4, 3, 10, c.layoutType);
        // The declared width has to stay for wrapping to have a limit.
        group.SetFitContent(false);
        group.SetReflow(c.reflow);
        group.SetFlip(c.flip);
        for (std::size_t i = 0; i < c.children.size(); ++i) {
            CLayoutOptions options;
            if (i == 1 && c.secondHPosition >= 0)
                options.SetHPosition(c.secondHPosition);
            group.AddCell(new CBox(c.children[i]), options, 1);
        }
        // Measuring alone fills in the content size; no layout is applied here.
        group.Measure(true);
        EXPECT_EQ(group.GetContentSize(), c.expected);
    }
}

// A skin's margin and a child's position may pass int's range together; the origin is a double.
TEST(GroupLayoutCell, AHugeMarginStillGivesTheChildOrigin)
{
    const int kLimit = std::numeric_limits<int>::max();
    CGroupLayoutCell group(0, 0, kLimit, 0, 0, kLayoutRow);
    group.AddCell(new CBox({10, 5}), CLayoutOptions(), 1);
    auto* second = new CBox({10, 5});
    group.AddCell(second, CLayoutOptions(), 1);
    group.ApplyLayout({0.0, 0.0});
    // The sum is one that an int cannot hold but a double holds exactly, so the offset of 10 must
    // survive.
    EXPECT_EQ(second->GetOrigin().x, double(kLimit) + 10.0);

    // Margins against explicit positions, stretching in a stack and wrapping.
    for (const int layoutType : {kLayoutRow, kLayoutLayerStack}) {
        for (const bool reflow : {false, true}) {
            SCOPED_TRACE(testing::Message() << layoutType << (reflow ? " reflow" : ""));
            // One margin at each end of the int range, so that both adding and subtracting them
            // would leave it.
            CGroupLayoutCell edge(100, 100, kLimit, std::numeric_limits<int>::min(), 0, layoutType);
            edge.SetFitContent(false);
            edge.SetReflow(reflow);
            CLayoutOptions placed;
            // Less the margin this is -2 * kLimit, which would wrap to 2 in 32 bits. The check
            // below for an x not above 0 catches that.
            placed.SetHPosition(-kLimit);
            placed.SetVPosition(kLimit);
            // Flex brings the stretching code into play together with the extreme margins.
            placed.SetFlex(1.0f);
            auto* box = new CBox({10, 5});
            edge.AddCell(box, placed, 1);
            edge.ApplyLayout({0.0, 0.0});
            EXPECT_LE(box->GetPosition().x, 0);
        }
    }
}
