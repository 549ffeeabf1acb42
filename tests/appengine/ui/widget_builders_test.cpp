/*
 * Builds controls from skin markup and drives them with injected pointer and keyboard input to see
 * that they reach the parameters, strings and actions they name. A PROBE element in the markup
 * records the last native widget built before it among its siblings, and the tests cast that
 * pointer to the expected control. Probes and actions have to be added before the skin is loaded,
 * and the skin has to be shown before a test uses native handles or screen positions. Input takes
 * effect when the queue is pumped, so the helpers pump as they go.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_action.h"
#include "graphics/graphics_base.h"
#include "graphics/simple_drawers.h"
#include "gui/controls/bound_controls.h"
#include "gui/light_widgets.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/support/model_lookups.h"
#include "win32/standard_controls.h"
#include "win32/window.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;
namespace Widgets = Orlo::DataModel::GUIWidgets;

namespace {

class WidgetBuilders : public ShownSkinTest
{
protected:
    // Takes screen coordinates. The pointer moves first so that the press finds the widget under
    // it, and the pump after each step lets that event be handled before the next one is injected.
    static void ClickAt(const Core::C2DPoint& point)
    {
        Win32::Testing::InjectPointerMove(point.x, point.y);
        GUI::TestHelpers::Pump();
        Win32::Testing::InjectButton(0, true);
        GUI::TestHelpers::Pump();
        Win32::Testing::InjectButton(0, false);
        GUI::TestHelpers::Pump();
    }

    // Each character is used directly as its key code, with no Shift or other modifier, so the
    // text should stay with plain characters such as digits, the point and lower-case letters.
    static void TypeKeys(const char* text)
    {
        for (; *text; ++text) {
            Win32::Testing::InjectKey(uint32_t(*text), true);
            Win32::Testing::InjectKey(uint32_t(*text), false);
            GUI::TestHelpers::Pump();
        }
    }

    // Clicks into a shown edit box, selects its text, types keys over it and validates with Return.
    static void EnterText(GUI::IWidget& box, const char* keys)
    {
        // The click lands 5 pixels inside the box, which must therefore be shown and larger than
        // that.
        const Core::C2DPoint at = box.GetScreenPosition();
        ClickAt({at.x + 5, at.y + 5});
        // Has to follow the click, which sets the caret and would undo a selection. With
        // everything selected, the first key replaces the old text instead of adding to it.
        Win32::SendMessageW(box.GetNativeHandle(), Win32::EM_SETSEL, 0, -1);
        TypeKeys(keys);
        Win32::Testing::InjectKey(0xff0d, true); // Return
        Win32::Testing::InjectKey(0xff0d, false);
        GUI::TestHelpers::Pump();
    }
};

TEST_F(WidgetBuilders, WidgetsAreEmptyOrFilledAndHoldTheirContent)
{
    struct Case
    {
        const char* attributes;
        bool filled;
        Core::CColor color;
    };
    // An empty color counts as none. A word such as "orange" still fills the widget, but with
    // black, since the name is not read as a color. The color column matters for filled widgets
    // alone.
    const Case cases[] = {
        {"", false, {}},
        {"background_color=\"\"", false, {}},
        {"background_color=\"#FF8000\"", true, {255, 128, 0}},
        {"background_color=\"orange\"", true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        std::vector<SPlacedBox> boxes;
        CGUISkinWidget skin;
        AddTestElements(skin, &boxes);
        ASSERT_TRUE(skin.LoadSkin(
            SkinOf(std::string("<WIDGET width=\"30\" height=\"20\" ") + c.attributes + "><BOX/></WIDGET>")
                .c_str(),
            1.5, false));
        auto* widget = ChildAs<GUI::LightWidgets::CGraphicsLightWidget>(skin, 0);
        ASSERT_NE(widget, nullptr);
        // 30 x 20 at the load's scaling of 1.5.
        EXPECT_EQ(widget->GetSize(), Core::C2DSize(45, 30));
        auto* drawer = dynamic_cast<Graphics::CColorDrawer*>(widget->GetGraphics());
        EXPECT_EQ(drawer != nullptr, c.filled);
        if (drawer) {
            EXPECT_EQ(drawer->GetColor(), c.color);
        } else {
            // An unfilled widget still has graphics, of the empty kind, and not a null pointer.
            EXPECT_NE(dynamic_cast<Graphics::C2DEmptyGraphics*>(widget->GetGraphics()), nullptr);
        }
        ASSERT_EQ(boxes.size(), 1u);
        // The box inside the element must have been built into this very widget, filled or not.
        EXPECT_EQ(boxes[0].parent, widget);
    }
}

TEST_F(WidgetBuilders, TheCheckBoxTogglesItsParameterThroughItsNativeControl)
{
    std::vector<SProbe> probes;
    AddProbe(m_skin, probes);
    ASSERT_TRUE(m_skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"1\" type=\"boolean\"/>"
                                       "<SYSTEM_PARAM_CHECKBOX param_id=\"p\" width=\"60\" height=\"20\" "
                                       "visible=\"false\" button_style=\"true\"/><PROBE/>")
                                    .c_str(),
                                1.0, false));
    ASSERT_EQ(probes.size(), 1u);
    auto* box = dynamic_cast<Widgets::CGUISysParamCheckBox*>(probes[0].lastWidget);
    ASSERT_NE(box, nullptr);
    auto* param = FindParamById(m_skin.GetObjects(), "p", false);
    ASSERT_NE(param, nullptr);
    // Bound to the very parameter the skin exposes, not to a copy, so the clicks below can be
    // checked on it.
    EXPECT_EQ(box->GetControl().GetParam(), param);
    Show();
    ASSERT_NE(box->GetNativeHandle(), nullptr);
    EXPECT_EQ(box->GetSize(), Core::C2DSize(60, 20));
    const Core::C2DPoint at = box->GetScreenPosition();
    // The parameter starts at 0, so the first click gives 1 and the second brings back 0.
    ClickAt({at.x + 10, at.y + 10});
    EXPECT_EQ(param->GetValue(), 1.0);
    ClickAt({at.x + 10, at.y + 10});
    EXPECT_EQ(param->GetValue(), 0.0);
}

TEST_F(WidgetBuilders, AnActionButtonWithoutAWindowMarksItselfDefault)
{
    // The command refers to this local while the fixture's skin lives on after the test body, so
    // the action must not run once the body has returned.
    int runs = 0;
    auto* command = new GUI::TestHelpers::CFunction([&runs] { ++runs; });
    // Added before the load, in which the buttons look the action up by name.
    m_skin.GetModel().AddAction("go", new DataModel::Objects::CAction(command, true), nullptr, 1);
    std::vector<SProbe> probes;
    AddProbe(m_skin, probes);
    ASSERT_TRUE(
        m_skin.LoadSkin(SkinOf("<SYSTEM_ACTION_BUTTON action=\"go\" default_button=\"true\" width=\"50\" "
                               "height=\"20\"/><PROBE/><SYSTEM_ACTION_BUTTON action_id=\"go\"/><PROBE/>")
                            .c_str(),
                        2.0, false));
    ASSERT_EQ(probes.size(), 2u);
    auto* first = dynamic_cast<Widgets::CGUISysActionButton*>(probes[0].lastWidget);
    auto* second = dynamic_cast<Widgets::CGUISysActionButton*>(probes[1].lastWidget);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Checked before Show(): the mark comes from the attribute and needs no enclosing WINDOW
    // element.
    EXPECT_TRUE(first->IsDefault());
    EXPECT_FALSE(second->IsDefault());
    EXPECT_TRUE(first->IsEnabled());
    Show();
    // 50 x 20 at the load's scaling of 2.
    EXPECT_EQ(first->GetSize(), Core::C2DSize(100, 40));
    const Core::C2DPoint at = first->GetScreenPosition();
    ClickAt({at.x + 10, at.y + 10});
    EXPECT_EQ(runs, 1);
}

// A native child made inside a native host widget opens at the bottom of that widget's children:
// the sibling it is placed after is none, not the host's own earlier sibling.
TEST_F(WidgetBuilders, TheFirstNativeChildOfAHostWidgetGoesToTheBottom)
{
    m_skin.GetModel().AddAction(
        "go", new DataModel::Objects::CAction(new GUI::TestHelpers::CFunction([] {}), true), nullptr, 1);
    std::vector<SProbe> probes;
    AddProbe(m_skin, probes);
    ASSERT_TRUE(
        m_skin.LoadSkin(SkinOf("<SYSTEM_ACTION_BUTTON action=\"go\"/><PROBE/>"
                               "<SYSTEM_ACTION_BUTTON action=\"go\" width=\"80\" height=\"40\"><PROBE/>"
                               "<SYSTEM_ACTION_BUTTON action=\"go\"/><PROBE/></SYSTEM_ACTION_BUTTON>")
                            .c_str(),
                        1.0, false));
    ASSERT_EQ(probes.size(), 3u);
    // The probes are numbered in document order: 0 stands after the first button, 1 opens the
    // host's content, 2 follows the button inside the host.
    GUI::IWidget* sibling = probes[0].lastWidget;
    ASSERT_NE(sibling, nullptr);
    // Nothing has been built inside the host yet. The first button here would mean that the outer
    // sibling leaked into the host's content.
    EXPECT_EQ(probes[1].lastWidget, nullptr);
    // Now it is the inner button, neither null nor the outer one.
    EXPECT_NE(probes[2].lastWidget, sibling);
    EXPECT_NE(probes[2].lastWidget, nullptr);
}

// A window outlives the items of a collection inside it: a removed item's button leaves its
// default-button watch behind it.
TEST_F(WidgetBuilders, ARemovedActionButtonLeavesItsWindow)
{
    m_skin.GetModel().AddAction(
        "go", new DataModel::Objects::CAction(new GUI::TestHelpers::CFunction([] {}), true), nullptr, 1);
    // "col.count" is listed as required so that it is exposed and the test can change it. Both
    // items hold a default button in the same window.
    ASSERT_TRUE(m_skin.LoadSkin(
        SkinOf(
            "<REQUIRED_OBJECTS object_ids=\"col.count\"/><WINDOW width=\"60\" height=\"40\">"
            "<COLLECTION id=\"col\" count=\"2\"><SYSTEM_ACTION_BUTTON action=\"go\" default_button=\"true\"/>"
            "</COLLECTION></WINDOW>")
            .c_str(),
        1.0, false));
    Show();
    auto* count = FindParamById(m_skin.GetObjects(), "col.count", false);
    ASSERT_NE(count, nullptr);
    // Deletes both buttons while their window stays open.
    count->SetValue(0);
    // There is nothing to compare at the end: pumping the window and then unloading it must simply
    // work with the buttons gone, which a watch still pointing at one of them would break.
    GUI::TestHelpers::Pump();
    m_skin.UnloadSkin();
}

TEST_F(WidgetBuilders, TheDropDownListShowsTheParameterTextsInItsFormat)
{
    std::vector<SProbe> probes;
    AddProbe(m_skin, probes);
    ASSERT_TRUE(m_skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"2\" type=\"discrete\" default=\"1\"/>"
                                       "<SYSTEM_PARAM_DROPDOWN_LIST param_id=\"p\" content=\"#{value}\" "
                                       "value_format=\".0\"/><PROBE/>")
                                    .c_str(),
                                1.0, false));
    ASSERT_EQ(probes.size(), 1u);
    auto* list = dynamic_cast<Widgets::CGUISysParamDropDownList*>(probes[0].lastWidget);
    ASSERT_NE(list, nullptr);
    // The default of 1 is written by ".0" without decimals and put in place of {value}, giving
    // "#1".
    EXPECT_STREQ(list->GetTextViewer().GetValue(), "#1");
    EXPECT_EQ(list->GetControl().GetParam(), FindParamById(m_skin.GetObjects(), "p", false));
}

TEST_F(WidgetBuilders, ADropDownListOverAParameterWithTooManyStepsIsBoundedAndSaysSo)
{
    std::vector<SProbe> probes;
    AddProbe(m_skin, probes);
    // In place before the load, since the message is raised while the list is built.
    TestSupport::CBoxRecorder boxes;
    ASSERT_TRUE(m_skin.LoadSkin(SkinOf("<PARAM id=\"big\" min=\"0\" max=\"2000000000\" type=\"integer\"/>"
                                       "<SYSTEM_PARAM_DROPDOWN_LIST param_id=\"big\"/><PROBE/>")
                                    .c_str(),
                                1.0, false));
    // Both ends of the range count: 0 to 2000000000 in steps of 1 makes 2000000001.
    EXPECT_NE(boxes.All().find("SYSTEM_PARAM_DROPDOWN_LIST: parameter \"big\" has 2000000001 steps; the list "
                               "shows 10000 of them, evenly spaced."),
              std::string::npos)
        << boxes.All();
    ASSERT_EQ(probes.size(), 1u);
    auto* list = dynamic_cast<Widgets::CGUISysParamDropDownList*>(probes[0].lastWidget);
    ASSERT_NE(list, nullptr);
    Show();
    // Read after Show(), with the native list in place; the count is the bound itself, not one
    // entry per step.
    EXPECT_EQ(list->GetCount(), Widgets::CGUISysParamDropDownList::kMaxItems);
}

TEST_F(WidgetBuilders, TypingIntoEditBoxesWritesTheParameterAndTheString)
{
    std::vector<SProbe> probes;
    AddProbe(m_skin, probes);
    // A probe follows each box, so probes 0, 1 and 2 are the parameter box, the string box and the
    // box with "change_on_type".
    ASSERT_TRUE(
        m_skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"1\"/><STRING id=\"s\" default=\"\"/>"
                               "<PARAM_TEXT_EDIT_BOX param_id=\"p\" width=\"60\" height=\"20\"/><PROBE/>"
                               "<TEXT_EDIT_BOX string_id=\"s\" width=\"60\" height=\"20\"/><PROBE/>"
                               "<STRING id=\"t\" default=\"\"/>"
                               "<TEXT_EDIT_BOX string_id=\"t\" change_on_type=\"true\" width=\"60\" "
                               "height=\"20\"/><PROBE/>")
                            .c_str(),
                        1.0, false));
    ASSERT_EQ(probes.size(), 3u);
    GUI::IWidget* paramBox = probes[0].lastWidget;
    GUI::IWidget* stringBox = probes[1].lastWidget;
    ASSERT_NE(paramBox, nullptr);
    ASSERT_NE(stringBox, nullptr);
    Show();
    ASSERT_NE(paramBox->GetNativeHandle(), nullptr);
    EXPECT_EQ(paramBox->GetSize(), Core::C2DSize(60, 20));

    // EnterText ends with Return, so the parameter is validated and written in one go.
    EnterText(*paramBox, "0.5");
    EXPECT_DOUBLE_EQ(FindParamById(m_skin.GetObjects(), "p", false)->GetValue(), 0.5);

    Core::C2DPoint at = stringBox->GetScreenPosition();
    // Done by hand instead of with EnterText, because the string has to be looked at between the
    // typing and the Return. It starts out empty, so there is no old text to select.
    ClickAt({at.x + 5, at.y + 5});
    TypeKeys("xy");
    // Without "change_on_type" the text goes to the string when it is validated.
    EXPECT_STREQ(FindStringById(m_skin.GetObjects(), "s", false)->GetValue(), "");
    Win32::Testing::InjectKey(0xff0d, true);
    Win32::Testing::InjectKey(0xff0d, false);
    GUI::TestHelpers::Pump();
    EXPECT_STREQ(FindStringById(m_skin.GetObjects(), "s", false)->GetValue(), "xy");

    // With it, each key reaches the string.
    at = probes[2].lastWidget->GetScreenPosition();
    ClickAt({at.x + 5, at.y + 5});
    // No Return follows, so the string can have the letter from the key alone.
    TypeKeys("z");
    EXPECT_STREQ(FindStringById(m_skin.GetObjects(), "t", false)->GetValue(), "z");
}

// A box whose parameter a lower count took away lets go of it whole: text typed after that goes
// nowhere, and the parameter found again when the count comes back gets what is typed then.
TEST_F(WidgetBuilders, AnEditBoxLetsGoOfAParameterItsItemTookAway)
{
    std::vector<SProbe> probes;
    AddProbe(m_skin, probes);
    // A count of 2 makes the items 0 and 1, and "$item_id$" turns into the item's own name, so the
    // box is bound to "col[1].p", the parameter of the last item. The maximum of 10 leaves room
    // for both numbers typed below.
    ASSERT_TRUE(
        m_skin.LoadSkin(SkinOf("<REQUIRED_OBJECTS object_ids=\"col.count\"/><COLLECTION id=\"col\" "
                               "count=\"2\"><PARAM id=\"$item_id$.p\" max=\"10\"/></COLLECTION>"
                               "<PARAM_TEXT_EDIT_BOX param_id=\"col[1].p\" width=\"60\" height=\"20\"/>"
                               "<PROBE/>")
                            .c_str(),
                        1.0, false));
    ASSERT_EQ(probes.size(), 1u);
    GUI::IWidget* box = probes[0].lastWidget;
    ASSERT_NE(box, nullptr);
    Show();
    auto* count = FindParamById(m_skin.GetObjects(), "col.count", false);
    ASSERT_NE(count, nullptr);
    // Takes away item 1, the one the box is bound to, and keeps item 0.
    count->SetValue(1);
    GUI::TestHelpers::Pump(); // the item is deleted
    // The box still accepts clicks and keys; validating the text must not write to the deleted
    // parameter.
    EnterText(*box, "3");
    // Creates a new parameter under the old id, which the box has to find again by name.
    count->SetValue(2);
    GUI::TestHelpers::Pump();
    EnterText(*box, "4");
    // Looked up afresh, since the earlier parameter is gone. The 4 can be here only if the box is
    // bound to the new one.
    EXPECT_DOUBLE_EQ(FindParamById(m_skin.GetObjects(), "col[1].p", false)->GetValue(), 4);
}

} // namespace
