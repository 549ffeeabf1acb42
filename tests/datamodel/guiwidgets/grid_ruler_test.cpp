#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "../event_counter.h"
#include "datamodel/guiwidgets/grid_widget.h"
#include "datamodel/guiwidgets/ruler_widget.h"
#include "datamodel/guiwidgets/scale_steps.h"
#include "viewers_test_helpers.h"

using namespace Orlo;
using DataModel::GUIWidgets::CGUIGrid;
using DataModel::GUIWidgets::CGUIRuler;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::kParamTypeContinuous;
using DataModel::Objects::kParamTypeDiscrete;
using Tests::CRecordingSurface;
using Tests::DrawStep;

namespace {

// A line as drawn: its pixel (column of a vertical line, row of a horizontal one) and the width
// of its style (grid 1, subdivision 2, origin 3 in these tests).
struct Line
{
    bool vertical;
    int pixel;
    double width;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line)
{
    return out << (line.vertical ? "v" : "h") << line.pixel << "/" << line.width;
}

std::vector<Line> DrawGrid(CGUIGrid& grid, double clipX = 0, double clipWidth = 1e6)
{
    const Core::C2DSize size = grid.GetSize();
    CRecordingSurface surface(size.width, size.height);
    surface.ClipTo(clipX, 0, clipWidth, 1e6);
    grid.GetGridGraphics().Draw(surface);
    std::vector<Line> lines;
    double width = 0;
    const std::vector<DrawStep> steps = surface.Take();
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].op == "width")
            width = steps[i].x;
        if (steps[i].op == "move" && i + 1 < steps.size()) {
            const bool vertical = steps[i].x == steps[i + 1].x;
            lines.push_back({vertical, int(vertical ? steps[i].x : steps[i].y), width});
        }
    }
    return lines;
}

void SetStyles(CGUIGrid& grid)
{
    grid.GetGridGraphics().SetLineWidth(1);
    grid.GetGridGraphics().SetSubdivLineWidth(2);
    grid.GetGridGraphics().SetOriginLineWidth(3);
}

} // namespace

TEST(Grid, LinesFromTheOriginBothWaysWithSubdivisionsAndTheOriginLast)
{
    struct Case
    {
        double defaultValue;
        int subdivs;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {0, 0, {{true, 25, 1}, {true, 50, 1}, {true, 75, 1}, {true, 100, 1}, {true, 0, 3}}},
        {0,
         1,
         {{true, 12, 2},
          {true, 25, 1},
          {true, 37, 2},
          {true, 50, 1},
          {true, 62, 2},
          {true, 75, 1},
          {true, 87, 2},
          {true, 100, 1},
          {true, 0, 3}}},
        {2, 0, {{true, 75, 1}, {true, 100, 1}, {true, 25, 1}, {true, 0, 1}, {true, 50, 3}}},
    };
    for (const Case& c : cases) {
        const CParamInfo five(kParamTypeDiscrete, 0, 4, c.defaultValue);
        CGUIGrid grid(&five, nullptr);
        grid.GetXConfig().ResetPositionsCount();
        grid.GetGridGraphics().SetYLinesVisible(false);
        grid.GetGridGraphics().SetXSubdivCount(c.subdivs);
        SetStyles(grid);
        grid.SetSize({101, 20});
        EXPECT_EQ(DrawGrid(grid), c.lines) << c.defaultValue << " " << c.subdivs;
    }
}

TEST(Grid, HorizontalLinesRunFromTheBottomAndOnlyTheGivenAxisDraws)
{
    const CParamInfo five(kParamTypeDiscrete, 0, 4, 0);
    CGUIGrid grid(nullptr, &five);
    grid.GetYConfig().ResetPositionsCount();
    grid.GetGridGraphics().SetXLinesVisible(false);
    SetStyles(grid);
    grid.SetSize({30, 101});
    // Rows are line centres: row r is drawn at r + 0.5.
    const std::vector<Line> expected = {
        {false, 100, 3}, {false, 75, 1}, {false, 50, 1}, {false, 25, 1}, {false, 0, 1}};
    std::vector<Line> drawn = DrawGrid(grid);
    for (Line& line : drawn)
        line.pixel = int(line.pixel); // y + 0.5 truncated
    EXPECT_EQ(drawn, expected);
}

TEST(Grid, PartialCellsAtTheEdgesGetTheirSubdivisions)
{
    const CParamInfo range(kParamTypeContinuous, 0, 1, 0.5);
    CGUIGrid grid(&range, nullptr);
    grid.GetXConfig().SetPositionsCount(5);
    grid.GetXConfig().SetZoom(1.6);
    grid.GetGridGraphics().SetYLinesVisible(false);
    grid.GetGridGraphics().SetXSubdivCount(1);
    SetStyles(grid);
    grid.SetSize({101, 10});
    // 3.5 visible positions: lines 0.4 apart from the origin at 0.8 (column 80). Right of it the
    // next line (120) is outside but the subdivision of its cell (100) is inside; left, lines at
    // 40 and 0 with subdivisions 20 to their right, and the cell beyond 0 has none inside.
    const std::vector<Line> expected = {{true, 100, 2}, {true, 60, 2}, {true, 40, 1},
                                        {true, 20, 2},  {true, 0, 1},  {true, 80, 3}};
    EXPECT_EQ(DrawGrid(grid), expected);
}

TEST(Grid, HugeCountsAndZoomsStayWithinAPixelPerLineAndTheClip)
{
    const CParamInfo unit(kParamTypeContinuous, 0, 1, 0.5);
    CGUIGrid grid(&unit, &unit);
    grid.GetXConfig().SetPositionsCount(INT_MAX);
    grid.GetYConfig().SetPositionsCount(INT_MAX);
    Tests::CEventCounter subdivs(grid.GetGridGraphics().GetSubdivCountChangedEvent());
    grid.GetGridGraphics().SetXSubdivCount(INT_MAX);
    grid.GetGridGraphics().SetXSubdivCount(INT_MAX);
    EXPECT_EQ(subdivs.Take(), 1);
    grid.SetSize({200, 100});
    EXPECT_LE(DrawGrid(grid).size(), 200u + 100u + 10u);

    // Zoomed far in with the origin far outside: 11 positions over a visible millionth.
    CGUIGrid zoomed(&unit, nullptr);
    zoomed.GetGridGraphics().SetYLinesVisible(false);
    zoomed.GetXConfig().SetPositionsCount(1001);
    zoomed.GetXConfig().SetPositionsZoomEnabled(true);
    zoomed.GetXConfig().SetZoom(1e6);
    zoomed.GetXConfig().SetOffset(0.9);
    zoomed.SetSize({200, 10});
    const std::vector<Line> lines = DrawGrid(zoomed);
    EXPECT_LE(lines.size(), 210u);
    for (const Line& l : lines)
        EXPECT_TRUE(l.pixel >= 0 && l.pixel < 200) << l;

    // A partial repaint draws only the lines near it.
    const CParamInfo hundred(kParamTypeDiscrete, 0, 100, 0);
    CGUIGrid dense(&hundred, nullptr);
    dense.GetXConfig().ResetPositionsCount();
    dense.GetGridGraphics().SetYLinesVisible(false);
    dense.SetSize({201, 10});
    EXPECT_EQ(DrawGrid(dense).size(), 101u); // 100 lines and the origin
    const std::vector<Line> part = DrawGrid(dense, 100, 20);
    EXPECT_LE(part.size(), 20u);
    EXPECT_GE(part.size(), 10u);
}

namespace {

std::vector<DrawStep> DrawRuler(CGUIRuler& ruler)
{
    const Core::C2DSize size = ruler.GetSize();
    CRecordingSurface surface(size.width + 40, size.height + 40);
    ruler.GetRulerGraphics().Draw(surface);
    return surface.Take("text");
}

} // namespace

TEST(Ruler, LabelsStandOnTheirPositionsFromTheDefaultOutwards)
{
    struct Case
    {
        double defaultValue;
        int margin;
        std::vector<std::string> texts;
        std::vector<double> centres;
    };
    const Case cases[] = {
        {0, 0, {"0", "1", "2", "3", "4"}, {0, 25, 50, 75, 100}},
        {0, 10, {"0", "1", "2", "3", "4"}, {10, 30, 50, 70, 90}},
        {2, 0, {"2", "3", "4", "1", "0"}, {50, 75, 100, 25, 0}},
    };
    for (const Case& c : cases) {
        const CParamInfo five(kParamTypeDiscrete, 0, 4, c.defaultValue);
        CGUIRuler ruler(&five);
        ruler.GetConfig().ResetPositionsCount();
        ruler.GetRulerGraphics().SetTextMargin(c.margin);
        ruler.SetSize({101, 16});
        const std::vector<DrawStep> texts = DrawRuler(ruler);
        ASSERT_EQ(texts.size(), c.texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].text, c.texts[i]);
            EXPECT_NEAR(texts[i].x, c.centres[i], 1.5) << texts[i].text;
        }
    }
}

TEST(Ruler, VerticalRunsBottomToTopAndPatternsFormatValues)
{
    CParamInfo range(kParamTypeContinuous, 0, 4, 0, "Freq", "Hz");
    CGUIRuler ruler(&range);
    ruler.GetConfig().SetPositionsCount(5);
    ruler.GetRulerGraphics().SetOrientation(1);
    ruler.GetRulerGraphics().GetLabelText().GetTextBuilder().SetPattern("{value} {unit}");
    ruler.GetRulerGraphics().GetLabelText().GetTextBuilder().GetNumberFormat().SetValueFormat(".2");
    ruler.SetSize({60, 101});
    const std::vector<DrawStep> texts = DrawRuler(ruler);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0].text, "0.00 Hz");
    EXPECT_EQ(texts[4].text, "4.00 Hz");
    EXPECT_NEAR(texts[0].y, 101, 1.5); // position 0 stands on y = height
    EXPECT_NEAR(texts[4].y, 1, 1.5);   // position 1 on y = 1
}

TEST(Ruler, DrawsNothingUnboundAndBoundedForHugeCounts)
{
    CGUIRuler unbound;
    unbound.SetSize({100, 16});
    EXPECT_TRUE(DrawRuler(unbound).empty());

    const CParamInfo unit(kParamTypeContinuous, 0, 1, 0.5);
    CGUIRuler ruler(&unit);
    ruler.SetSize({100, 16});
    // A continuous count falls back to one per pixel (give or take the rounding at the ends).
    EXPECT_NEAR(double(DrawRuler(ruler).size()), 100, 1);
    ruler.GetConfig().SetPositionsCount(INT_MAX);
    EXPECT_LE(DrawRuler(ruler).size(), 102u);
    ruler.GetConfig().SetPositionsCount(1);
    EXPECT_TRUE(DrawRuler(ruler).empty());
}

// Positions past 2^53 steps from where the axis shows them: adding a step no longer changes a
// double there, so stepping from the origin never reached the widget and never ended. Each
// draws at most about a line or a label per pixel.
TEST(GridAndRuler, OriginsFarOutsideDrawWithinThePixels)
{
    struct Case
    {
        double zoom;
        double offset;
        int positions; // 0: continuous, one per pixel
    };
    const Case cases[] = {
        {2, 1e15, 0},  {2, 1e20, 0},    {1e20, 0, 0}, {2, -1e15, 0},        {1e20, 1e20, 0},  {2, 1e15, 11},
        {1e20, 0, 11}, {1e300, 0.5, 0}, {1e10, 0, 2}, {2, std::nan(""), 0}, {HUGE_VAL, 0, 0},
    };
    const CParamInfo unit(kParamTypeContinuous, 0, 1, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " " << c.offset << " " << c.positions);
        CGUIGrid grid(&unit, &unit);
        CGUIRuler ruler(&unit);
        for (DataModel::Controls::CParamViewerConfig* config :
             {&grid.GetXConfig(), &grid.GetYConfig(), &ruler.GetConfig()}) {
            if (c.positions > 0)
                config->SetPositionsCount(c.positions);
            config->SetZoom(c.zoom);
            config->SetOffset(c.offset);
        }
        // A step far wider than the widget with more subdivisions than it has pixels.
        grid.GetGridGraphics().SetXSubdivCount(INT_MAX);
        grid.GetGridGraphics().SetYSubdivCount(INT_MAX);
        SetStyles(grid);
        grid.SetSize({200, 100});
        EXPECT_LE(DrawGrid(grid).size(), 2 * (200u + 100u) + 10u);
        ruler.SetSize({200, 16});
        EXPECT_LE(DrawRuler(ruler).size(), 210u);
    }
}

// The steps walked from an origin far outside the axis (an offset of 1e15 or 1e20, a zoom of
// 1e20) are counted, at most about one per pixel asked for, each k once.
TEST(ScaleSteps, WalksFromFarOriginsStayWithinThePixels)
{
    const double span = 199;
    const double d = 1 / span;
    for (const double p0 : {1e15, -1e15, 1e20, -1e20, 0.5e20, 1e300, 0.5}) {
        SCOPED_TRACE(p0);
        const DataModel::GUIWidgets::ScaleSteps steps =
            DataModel::GUIWidgets::FindScaleSteps(p0, d, span, -10, 210);
        for (const bool above : {true, false}) {
            const DataModel::GUIWidgets::ScaleWalk walk =
                DataModel::GUIWidgets::WalkScaleSteps(steps, above, steps.first, steps.last);
            EXPECT_LE(walk.count, 240);
            std::vector<double> ks;
            DataModel::GUIWidgets::ForEachScaleStep(walk, [&](double k) { ks.push_back(k); });
            EXPECT_TRUE(std::adjacent_find(ks.begin(), ks.end()) == ks.end());
        }
    }
}

// Each label was the whole "content" pattern: a 256 KiB comment laid out for each of 200 labels
// took seconds a paint. A label is cut to what the ruler can show, and within a paint's text
// budget the labels past it are not laid out.
TEST(Ruler, LongContentLaysOutWithinThePaintsTextBudget)
{
    const CParamInfo unit(kParamTypeContinuous, 0, 1, 0.5);
    CGUIRuler ruler(&unit);
    const size_t content = 64 * 1024;
    ruler.GetRulerGraphics().GetLabelText().GetTextBuilder().SetPattern(
        ("{value}" + std::string(content, 'i')).c_str());
    ruler.SetSize({200, 16});
    {
        const Graphics::CTextLayoutBudget budget(4 * content);
        const std::vector<DrawStep> labels = DrawRuler(ruler);
        EXPECT_GE(labels.size(), 4u);
        for (const DrawStep& label : labels)
            ASSERT_LE(label.text.size(), DataModel::Objects::kMaxItemLabelBytes);
    }
    {
        const Graphics::CTextLayoutBudget budget(16 * 1024);
        const std::vector<DrawStep> labels = DrawRuler(ruler);
        EXPECT_TRUE(budget.IsSpent());
        EXPECT_GE(labels.size(), 1u);
        EXPECT_LE(labels.size(), 8u);
    }
    // A wider ruler shows more of each label.
    ruler.SetSize({1000, 16});
    const std::vector<DrawStep> wide = DrawRuler(ruler);
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide.front().text.size(), 4000u);
}
