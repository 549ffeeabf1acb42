/*
 * Checks when a tooltip appears, which text and font it carries and which areas it covers, using
 * an injected pointer and a clock the tests advance by hand. A typical test creates the tip in a
 * host, panel or light widget, moves the pointer into the area, rests there and reads a view of
 * the native tooltip window. The order matters: a move alone starts the hover, and the tip shows
 * only once the clock has passed the delay.
 */
#include "gui/controls/tooltip.h"

#include <gtest/gtest.h>

#include <string>

#include "core/value_holders.h"
#include "gui/light_widget_adapter.h"
#include "gui/light_widgets.h"
#include "tests/gui/controls/hosted_control_test.h"
#include "win32/common_controls.h"
#include "win32/standard_controls.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;

namespace {

// A bare child window, giving a tip an area smaller than the host so that the pointer can enter
// and leave it.
class CPanel : public CWidget
{
public:
    bool CreateInWidget(IWidget& parent) override { return CreateChildWindowIn(parent, true, false, 0); }
};

class Tooltip : public TestHelpers::CHostedControlTest
{
protected:
    // The pump delivers the move, so the tooltip has reacted by the time this returns.
    static void MoveTo(int x, int y)
    {
        Testing::InjectPointerMove(x, y);
        TestHelpers::Pump();
    }
    // The double-click time is the standard tooltip's default initial delay, so one rest is enough
    // for a tip to appear. No real time is spent waiting.
    static void Rest()
    {
        Testing::AdvanceClock(GetDoubleClickTime());
        TestHelpers::Pump();
    }
    // Returns a snapshot, so it has to be read again after each step.
    static Testing::CTooltipView View(const Widgets::CTooltipBase& tip)
    {
        return Testing::GetTooltipView(tip.GetNativeHandle());
    }
};

TEST_F(Tooltip, ShowsAfterTheHoverDelayHidesWhileAButtonIsDownAndWhenThePointerLeaves)
{
    CPanel panel;
    panel.SetSize({100, 100});
    ASSERT_TRUE(panel.CreateIn(Host()));
    Widgets::CTooltip tip;
    tip.GetText().SetValue("Cutoff");
    ASSERT_TRUE(tip.CreateIn(panel));
    ASSERT_TRUE(tip.IsCreated());
    EXPECT_EQ(GetWindow(tip.GetNativeHandle(), GW_OWNER), m_top); // owned by the panel's top-level window
    EXPECT_FALSE(View(tip).shown);
    EXPECT_EQ(View(tip).text, u"Cutoff");

    // 50, 50 lies inside the 100 by 100 panel; the 200, 200 used at the end lies outside it.
    MoveTo(50, 50);
    EXPECT_FALSE(View(tip).shown);
    Rest();
    EXPECT_TRUE(View(tip).shown);
    tip.GetText().SetValue("Cutoff\nfrequency"); // a native widget's area follows its text
    EXPECT_EQ(View(tip).text, u"Cutoff\nfrequency");

    Testing::InjectButton(0, true);
    TestHelpers::Pump();
    EXPECT_FALSE(View(tip).shown);
    MoveTo(52, 52);
    Rest();
    EXPECT_FALSE(View(tip).shown); // not while the button is down
    Testing::InjectButton(0, false);
    // The release alone does not bring the tip back here: a new move and a full rest start another
    // hover.
    MoveTo(54, 54);
    Rest();
    EXPECT_TRUE(View(tip).shown);

    MoveTo(200, 200);
    EXPECT_FALSE(View(tip).shown);
}

TEST_F(Tooltip, ShowOnClickKeepsTheTipAlive)
{
    Widgets::CTooltip tip;
    tip.GetText().SetValue("Mix");
    tip.SetShowOnClick(true);
    ASSERT_TRUE(tip.CreateIn(Host()));
    MoveTo(50, 50);
    // The button stays down through the whole rest, the very case in which a tip without this
    // option remains hidden.
    Testing::InjectButton(0, true);
    TestHelpers::Pump();
    Rest();
    EXPECT_TRUE(View(tip).shown);
    // Released so that the injected button does not stay down after the test.
    Testing::InjectButton(0, false);
    TestHelpers::Pump();
}

TEST_F(Tooltip, PlaceholderStyleAndOneAreaPerObject)
{
    Widgets::CTooltipBase plain(nullptr, 0, 0);
    ASSERT_TRUE(plain.CreateIn(Host()));
    // Creating the tip again in the same parent succeeds but must not register the area twice.
    ASSERT_TRUE(plain.CreateIn(Host()));
    EXPECT_EQ(plain.GetAreaCount(), 1u);
    EXPECT_EQ(View(plain).text, u"No text");
    EXPECT_FALSE(View(plain).balloon);

    // Has to come from new, since the tooltip deletes it.
    auto* owned = new DataModel::CCaptureText("owned");
    Widgets::CTooltipBase balloon(owned, 1, 1); // deleted by the tooltip (ASan checks)
    ASSERT_TRUE(balloon.CreateIn(Host()));
    EXPECT_TRUE(View(balloon).balloon);
    EXPECT_EQ(View(balloon).text, u"owned");
}

TEST_F(Tooltip, KeepsTheSystemTooltipFontUnlessOneWasSet)
{
    // A plain system tooltip supplies the reference font, read before any of the widgets is
    // created.
    HWND fresh =
        CreateWindowExW(0, u"tooltips_class32", nullptr, 0, 0, 0, 10, 10, m_top, nullptr, nullptr, nullptr);
    const LRESULT systemFont = SendMessageW(fresh, WM_GETFONT, 0, 0);
    DestroyWindow(fresh);
    // Without a real font here, the comparison below would also pass for a tip that reports none.
    ASSERT_NE(systemFont, 0);

    Widgets::CTooltip plain;
    ASSERT_TRUE(plain.CreateIn(Host()));
    EXPECT_EQ(SendMessageW(plain.GetNativeHandle(), WM_GETFONT, 0, 0), systemFont);

    Widgets::CTooltip styled;
    Widgets::CTooltip source; // any font other than the tooltip's: the system message font
    source.SetFont(Widgets::CTooltip().GetFont());
    styled.SetFont(source.GetFont());
    ASSERT_TRUE(styled.CreateIn(Host()));
    const LRESULT applied = SendMessageW(styled.GetNativeHandle(), WM_GETFONT, 0, 0);
    EXPECT_NE(applied, 0);
    EXPECT_NE(applied, systemFont);
}

TEST_F(Tooltip, AreasOfObjectsShowTheTextOfTheOneThePointerEnteredLast)
{
    // The panels span 0 to 99 and 150 to 249 across, so x = 20 is in the left one and x = 170 in
    // the right one.
    CPanel left, right;
    left.SetPosition({0, 0});
    left.SetSize({100, 100});
    right.SetPosition({150, 0});
    right.SetSize({100, 100});
    ASSERT_TRUE(left.CreateIn(Host()));
    ASSERT_TRUE(right.CreateIn(Host()));
    // Declared before the tip, which is given its address, so that it outlives the tip.
    DataModel::CCaptureText rightText("Right");
    Widgets::CTooltip tip;
    tip.GetText().SetValue("Left");
    ASSERT_TRUE(tip.CreateInObject(left));
    tip.AddArea(right, &rightText, 0);
    EXPECT_EQ(tip.GetAreaCount(), 2u);
    TestHelpers::Pump();

    MoveTo(20, 20);
    Rest();
    EXPECT_TRUE(View(tip).shown);
    EXPECT_EQ(View(tip).text, u"Left");
    MoveTo(170, 20);
    EXPECT_FALSE(View(tip).shown); // leaving an area hides its tip
    // The text switches as soon as the pointer enters, before the delay has passed and while the
    // tip is still hidden.
    EXPECT_EQ(View(tip).text, u"Right");
    rightText.SetValue("Right side");
    EXPECT_EQ(View(tip).text, u"Right side");
    MoveTo(20, 20);
    rightText.SetValue("Elsewhere"); // an area the pointer left sends nothing
    EXPECT_EQ(View(tip).text, u"Left");
}

} // namespace

namespace {

TEST_F(Tooltip, CreatedInALightWidgetCoversThatWidgetOnly)
{
    auto* root = new LightWidgets::CGraphicsLightWidget(nullptr, 0);
    auto* light = new LightWidgets::CGraphicsLightWidget(nullptr, 0);
    root->SetSize({300, 250});
    light->SetSize({100, 100});
    root->AddChild(light, 1, nullptr);
    CLightWidgetAdapter adapter(root, 1);
    ASSERT_TRUE(adapter.CreateIn(Host()));
    Widgets::CTooltip tip;
    tip.GetText().SetValue("Light");
    // The cast picks the CreateIn overload for light widgets.
    ASSERT_TRUE(tip.CreateIn(static_cast<ILightWidget&>(*light)));
    ASSERT_TRUE(tip.CreateInObject(*light)); // the same object: no second area
    EXPECT_EQ(tip.GetAreaCount(), 1u);
    // The light widget is drawn within the adapter, so the tip's owner is the top-level window
    // around that adapter.
    EXPECT_EQ(GetWindow(tip.GetNativeHandle(), GW_OWNER), m_top);
}

} // namespace
