/*
 * Checks how a group box built from nine images lays them out, paints them and reports its
 * opacity. FillParts gives each part its own red level, so one pixel read from the host window
 * tells which part was painted there. The layout is read straight from the graphics object once
 * the box has a size; only the pixel checks need the box placed in the host and repainted.
 */
#include "datamodel/guiwidgets/image_group_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "param_widget_host.h"

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using DataModel::GUIWidgets::CGUIImageGroupBox;
using DataModel::GUIWidgets::CImageGroupBoxGraphics;

namespace {

// Corners 10 x 10, edges 10 thick (their length 4 or 6), a 5 x 5 centre; part i coloured
// (20 i, 0, 255).
void FillParts(CImageGroupBoxGraphics& box, bool leaveCentreOut = false)
{
    const C2DSize sizes[9] = {{10, 10}, {4, 10},  {10, 10}, {10, 6}, {5, 5},
                              {10, 6},  {10, 10}, {4, 10},  {10, 10}};
    for (int part = 0; part < 9; ++part)
        if (!(leaveCentreOut && part == 4))
            box.SetPartImage(part, MakeImage(sizes[part], 0xFF0000FFu | uint32_t(20 * part) << 16), nullptr);
}

class ImageGroupBox : public ParamWidgetHost
{
};

TEST_F(ImageGroupBox, CornersKeepTheirSizeAndTheRestFills)
{
    CGUIImageGroupBox box;
    FillParts(box.GetBoxGraphics());
    box.SetSize({100, 60});
    auto& g = box.GetBoxGraphics();
    // Corners take 10 at each end, so 100 x 60 leaves 80 across and 40 down for the edges and
    // centre.
    EXPECT_EQ(g.GetPartPosition(1), C2DPoint(10, 0));
    EXPECT_EQ(g.GetPartSize(1), C2DSize(80, 10));
    EXPECT_EQ(g.GetPartPosition(3), C2DPoint(0, 10));
    EXPECT_EQ(g.GetPartSize(3), C2DSize(10, 40));
    EXPECT_EQ(g.GetPartPosition(4), C2DPoint(10, 10));
    EXPECT_EQ(g.GetPartSize(4), C2DSize(80, 40));
    EXPECT_EQ(g.GetPartPosition(8), C2DPoint(90, 50));
    EXPECT_FALSE(box.IsMouseSensitive());

    Place(box, {20, 20});
    // Probes are window coordinates: with the box at (20, 20), (70, 50) is (50, 30) inside it, in
    // the centre, part 4, whose red is 80.
    for (const auto& [x, y, part] : {std::tuple{25, 25, 0}, std::tuple{70, 25, 1}, std::tuple{115, 25, 2},
                                     std::tuple{25, 50, 3}, std::tuple{70, 50, 4}, std::tuple{115, 75, 8}}) {
        Repaint();
        EXPECT_EQ(Pixel(x, y), uint32_t(20 * part) << 16 | 0xFFu) << part;
    }
    // Stretched, the corners stay.
    g.SetFillMode(2);
    Repaint();
    EXPECT_EQ(Pixel(70, 50), uint32_t(80) << 16 | 0xFFu);
    EXPECT_EQ(Pixel(25, 25), 0x0000FFu);
    Remove(box);

    // Smaller than its corners: empty edges and centre, never negative.
    box.SetSize({15, 12});
    // The corners need 20 x 20, so plain subtraction would give 15 - 20 = -5 and 12 - 20 = -8.
    for (int part : {1, 3, 4, 5, 7}) {
        EXPECT_GE(g.GetPartSize(part).width, 0) << part;
        EXPECT_GE(g.GetPartSize(part).height, 0) << part;
    }
    EXPECT_EQ(g.GetPartSize(4), C2DSize(0, 0));
}

TEST_F(ImageGroupBox, OpaqueOnlyWhenEveryPartIsThere)
{
    CGUIImageGroupBox full;
    FillParts(full.GetBoxGraphics());
    full.SetSize({100, 60});
    CGUIImageGroupBox holed;
    FillParts(holed.GetBoxGraphics(), true);
    holed.SetSize({100, 60});
    Graphics::CDIBBitmap target({100, 60}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    // Every image has alpha 0xFF, so the absent centre is all that sets the two boxes apart.
    EXPECT_FALSE(full.GetBoxGraphics().IsTransparent(*surface, {0, 0}, {0, 0, 100, 60}));
    EXPECT_TRUE(holed.GetBoxGraphics().IsTransparent(*surface, {0, 0}, {0, 0, 100, 60}));
}

} // namespace
