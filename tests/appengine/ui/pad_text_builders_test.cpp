/*
 * Loads small skins from markup strings and checks the pad, joystick, parameter text and tooltip
 * widgets that come out of them, along with the warnings and errors raised on the way. A typical
 * test wraps its elements with SkinOf, passes them to LoadSkin with a scale factor, picks widgets
 * by child index or through a probe, and compares their state with the markup. Several then change
 * a parameter, through SetValue, a key step or an injected click, and check that widget and
 * parameter agree. The tests share no skin: the state common to them is the manual clock and the
 * message queue, which the fixture looks after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/guiwidgets/image_joystick.h"
#include "datamodel/guiwidgets/pads.h"
#include "datamodel/guiwidgets/param_text_widgets.h"
#include "datamodel/guiwidgets/scratch_pads.h"
#include "gui/controls/text_edit_box.h"
#include "gui/controls/tooltip.h"
#include "gui/light_widget_adapter.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;
namespace Widgets = Orlo::DataModel::GUIWidgets;

namespace {

// Fixture that keeps timing and queued messages from leaking between tests. The clock is switched
// once for the whole suite, while the queue is pumped after each test.
class PadTextBuilders : public testing::Test
{
protected:
    // The manual clock is a process-wide switch, so it has to be turned off again in
    // TearDownTestSuite, or suites run later in the same process would inherit it.
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    // GoogleTest calls this after the test body has returned, so the body's local skins and
    // windows are already destroyed. Pumping here handles what they left queued before the next
    // test starts.
    void TearDown() override { GUI::TestHelpers::Pump(); }
};

TEST_F(PadTextBuilders, PadsWarnOnlyWhenTheyBindNothing)
{
    // One element and the number of warnings its loading must raise. A single bound axis is enough
    // to silence the warning, as the y-only row shows, and the zoom select pad may bind nothing
    // without one.
    struct Case
    {
        std::string element;
        size_t warnings;
    };
    const Case cases[] = {
        {"<XY_PARAM_PAD width=\"20\" height=\"20\"/>", 1},
        {"<XY_PARAM_PAD y_param_id=\"p\" width=\"20\" height=\"20\"/>", 0},
        {"<XY_ZOOM_SELECT_PAD width=\"20\" height=\"20\"/>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // The recorder is declared before the skin, so it is in place during the load and outlives
        // the skin. A fresh one per case keeps the counts from adding up.
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        ASSERT_TRUE(
            skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"1\"/>" + c.element).c_str(), 1.0, false));
        // This has to be an ASSERT: it ends the test on a wrong count, so that warnings[0] below
        // is read only when it exists.
        ASSERT_EQ(boxes.warnings.size(), c.warnings) << boxes.All();
        if (c.warnings) {
            EXPECT_NE(boxes.warnings[0].find("XY_PARAM_PAD, not connected to any parameter (x or y)"),
                      std::string::npos)
                << boxes.warnings[0];
        }
        // The PARAM element yields no child widget, which is why the pad is at index 0 although it
        // comes second in the markup. The size check runs for the warned case too: a warning does
        // not stop the pad from being built.
        auto* pad = ChildrenOf(*skin.GetRootLightWidget()).at(0);
        EXPECT_EQ(pad->GetSize(), Core::C2DSize(20, 20));
    }
}

// Drives a real window with injected pointer input, so the click takes the path from screen
// position through the pad to the parameter bound to its x axis.
TEST_F(PadTextBuilders, APadClickWritesItsBoundAxis)
{
    CGUISkinWidget skin;
    GUI::CGenericWindow window;
    window.flags = GUI::CGenericWindow::kBorderless;
    window.SetPosition({0, 0});
    window.SetSize({200, 150});
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(
        skin.LoadSkin(SkinOf("<PARAM id=\"x\" min=\"0\" max=\"1\"/><PARAM id=\"y\" min=\"0\" max=\"1\"/>"
                             "<XY_PARAM_PAD x_param_id=\"x\" y_param_id=\"y\" width=\"101\" height=\"101\"/>")
                          .c_str(),
                      1.0, false));
    // The parent window must already have been created at this point, and both are shown and
    // pumped before any position is read or any input injected.
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    window.SetVisible(true);
    GUI::TestHelpers::Pump();
    auto* pad = ChildAs<Widgets::CGUIParamMouseCoordinates>(skin, 0);
    ASSERT_NE(pad, nullptr);
    auto* x = FindParamById(skin.GetObjects(), "x", false);
    ASSERT_NE(x, nullptr);
    // Injected positions are in screen coordinates, so the skin's screen origin and the pad's
    // position inside the skin are added to the offset within the pad.
    const Core::C2DPoint origin = skin.GetScreenPosition();
    const Core::C2DPoint at = pad->GetPosition();
    // The pointer has to be over the pad before the button goes down. Each step is pumped
    // separately so that the move, the press and the release are handled in that order.
    Win32::Testing::InjectPointerMove(origin.x + at.x + 25, origin.y + at.y + 50);
    GUI::TestHelpers::Pump();
    Win32::Testing::InjectButton(0, true);
    GUI::TestHelpers::Pump();
    Win32::Testing::InjectButton(0, false);
    GUI::TestHelpers::Pump();
    // A pad 101 pixels wide has 100 steps between its first and last pixel, so offset 25 gives 25
    // / 100 = 0.25 on a range of 0 to 1.
    EXPECT_NEAR(x->GetValue(), 0.25, 1e-9);
    // Teardown runs from the inside out: the skin's native window goes first, then the host drops
    // its content, then the host window itself is destroyed. Both objects are locals, and the
    // window, declared last, is destructed before the skin.
    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

TEST_F(PadTextBuilders, ParamTextsShowTheValueThroughTheirContent)
{
    CGUISkinWidget skin;
    ASSERT_TRUE(
        skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"10\" default=\"5\"/>"
                             "<PARAM_TEXT param_id=\"p\" content=\"v={value}\" value_format=\".0\"/>"
                             "<PARAM_TEXT_CONTROL param_id=\"p\" content=\"{value}\" value_format=\".0\"/>")
                          .c_str(),
                      1.0, false));
    auto* text = ChildAs<Widgets::CGUIParamTextWidget>(skin, 0);
    auto* control = ChildAs<Widgets::CGUIParamTextControl>(skin, 1);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(text->GetViewer().GetValue(), "v=5");
    EXPECT_STREQ(control->GetViewer().GetValue(), "5");
    // Nothing is pumped between this call and the check below, so the new value has to reach the
    // viewer within SetValue itself.
    FindParamById(skin.GetObjects(), "p", false)->SetValue(7);
    EXPECT_STREQ(text->GetViewer().GetValue(), "v=7");
    // Compares pointers: the control must work on the very parameter object held by the skin, not
    // on one with equal values.
    EXPECT_EQ(control->GetParamControl().GetParam(), FindParamById(skin.GetObjects(), "p", false));
}

// A pattern naming a comment of 1 MiB 300 times fills past the skin's memory share: it is
// measured first and refused, told in one line of the log, and nothing of it is made.
TEST_F(PadTextBuilders, AParamTextPastTheSkinsShareIsRefusedWithOneLine)
{
    // The pattern itself is short, 300 times 9 characters or 2700 in all. Only its expansion is
    // large: 300 copies of a 1 MiB comment come to about 300 MiB.
    std::string pattern;
    for (int i = 0; i < 300; ++i)
        pattern += "{comment}";
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    EXPECT_FALSE(skin.LoadSkin(SkinOf("<PARAM id=\"p\" comment=\"" + std::string(size_t(1) << 20, 'c') +
                                      "\"/><PARAM_TEXT id=\"t\" param_id=\"p\" content=\"" + pattern + "\"/>")
                                   .c_str(),
                               1.0, false));
    // The exact count matters: a refusal repeated for each placeholder would give more than one
    // entry. The message must also name the element by its id, t.
    ASSERT_EQ(boxes.errors.size(), 1u) << boxes.All();
    EXPECT_NE(boxes.errors[0].find("the text of PARAM_TEXT 't'"), std::string::npos) << boxes.errors[0];
}

// The edit box reads the same text format as the other parameter texts.
TEST_F(PadTextBuilders, AParamTextEditBoxShowsTheValueThroughItsContent)
{
    // Probes are declared before the skin that is given them, so the vector outlives the skin. The
    // PROBE element has to follow the edit box in the markup, because its lastWidget is then
    // expected to be that box.
    std::vector<SProbe> probes;
    CGUISkinWidget skin;
    AddProbe(skin, probes);
    ASSERT_TRUE(skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"10\" default=\"5\"/>"
                                     "<PARAM_TEXT_EDIT_BOX param_id=\"p\" content=\"v={value}\" "
                                     "value_format=\".2\" width=\"60\" height=\"20\"/><PROBE/>")
                                  .c_str(),
                              1.0, false));
    ASSERT_EQ(probes.size(), 1u);
    auto* box = dynamic_cast<Widgets::CGUISysParamTextEditBox*>(probes[0].lastWidget);
    ASSERT_NE(box, nullptr);
    // The format ".2" asks for two decimals, so 5 is shown as 5.00 inside the pattern "v={value}".
    EXPECT_STREQ(box->GetControl().GetValue(), "v=5.00");
    FindParamById(skin.GetObjects(), "p", false)->SetValue(7);
    EXPECT_STREQ(box->GetControl().GetValue(), "v=7.00");
}

// A parameter text draws a background only when the element gives one (a drawer answers
// SetOpacity with whether it is transparent).
TEST_F(PadTextBuilders, AParamTextIsTransparentUnlessItHasABackgroundColour)
{
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"10\" default=\"5\"/>"
                                     "<PARAM_TEXT param_id=\"p\"/>"
                                     "<PARAM_TEXT param_id=\"p\" background_color=\"\"/>"
                                     "<PARAM_TEXT param_id=\"p\" background_color=\"#102030\"/>")
                                  .c_str(),
                              1.0, false));
    for (int i = 0; i < 2; ++i) {
        auto* text = ChildAs<Widgets::CGUIParamTextWidget>(skin, i);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->GetTextDrawer().SetOpacity(1.0)) << i;
    }
    auto* opaque = ChildAs<Widgets::CGUIParamTextWidget>(skin, 2);
    ASSERT_NE(opaque, nullptr);
    EXPECT_FALSE(opaque->GetTextDrawer().SetOpacity(1.0));
    // The colour text is read as red, green, blue in pairs of hex digits: #102030 becomes 0x10,
    // 0x20, 0x30.
    EXPECT_TRUE(opaque->GetTextDrawer().GetBackgroundColor() == Core::CColor(0x10, 0x20, 0x30));
}

TEST_F(PadTextBuilders, TextControlStateColoursDefaultToTheStateBefore)
{
    using namespace Widgets::PushableWidget;
    // Expected colours per state. Hover falls back to normal, focus to hover and pushed to focus,
    // so a hover colour of #202020 alone also colours focus and pushed. Disabled stands outside
    // that chain: it falls back to normal and passes nothing on, as the #404040 row shows.
    struct Case
    {
        const char* attributes;
        uint32_t disabled, hover, focus, pushed;
    };
    // Normal is the element's "text_color" (#101010).
    const Case cases[] = {
        {"", 0x101010, 0x101010, 0x101010, 0x101010},
        {"text_color_hover=\"#202020\"", 0x101010, 0x202020, 0x202020, 0x202020},
        {"text_color_focus=\"#303030\"", 0x101010, 0x101010, 0x303030, 0x303030},
        {"text_color_disabled=\"#404040\" text_color_pushed=\"#505050\"", 0x404040, 0x101010, 0x101010,
         0x505050},
        {"text_color_hover=\"202020\"", 0x101010, 0x101010, 0x101010, 0x101010}, // no "#": the default
    };
    // Packs the channels into one number that can be compared with the table, for example 0x10,
    // 0x20, 0x30 into 0x102030. Alpha is left out of the comparison.
    const auto rgb = [](const Core::CColor& c) {
        return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        CGUISkinWidget skin;
        ASSERT_TRUE(
            skin.LoadSkin(SkinOf(std::string("<PARAM id=\"p\" min=\"0\" max=\"1\"/>"
                                             "<PARAM_TEXT_CONTROL param_id=\"p\" text_color=\"#101010\" ") +
                                 c.attributes + "/>")
                              .c_str(),
                          1.0, false));
        auto* control = ChildAs<Widgets::CGUIParamTextControl>(skin, 0);
        ASSERT_NE(control, nullptr);
        auto& graphics = control->GetTextGraphics();
        EXPECT_EQ(rgb(graphics.GetStateTextColor(kNormal)), 0x101010u);
        EXPECT_EQ(rgb(graphics.GetStateTextColor(kDisabled)), c.disabled);
        EXPECT_EQ(rgb(graphics.GetStateTextColor(kMouseOver)), c.hover);
        EXPECT_EQ(rgb(graphics.GetStateTextColor(kFocused)), c.focus);
        EXPECT_EQ(rgb(graphics.GetStateTextColor(kPushed)), c.pushed);
    }
}

TEST_F(PadTextBuilders, ZeroSizedTextControlsAndPadsWriteNoNaN)
{
    // Both elements bind the same parameter, so a NaN written by either one through a division by
    // a zero size or range would show up in this single value.
    CGUISkinWidget skin;
    ASSERT_TRUE(
        skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"1\" default=\"0.5\"/>"
                             "<PARAM_TEXT_CONTROL param_id=\"p\" width=\"0\" height=\"0\" pixel_range=\"0\"/>"
                             "<XY_PARAM_PAD x_param_id=\"p\" width=\"0\" height=\"0\"/>")
                          .c_str(),
                      1.0, false));
    auto* control = ChildAs<Widgets::CGUIParamTextControl>(skin, 0);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetSize(), Core::C2DSize(0, 0));
    // A key step over a pixel range of 0 moves nothing.
    control->GetKeyboardControl().StepUnits(3);
    auto* param = FindParamById(skin.GetObjects(), "p", false);
    EXPECT_FALSE(std::isnan(param->GetValue()));
    EXPECT_DOUBLE_EQ(param->GetValue(), 0.5);
    auto* pad = ChildAs<Widgets::CGUIParamMouseCoordinates>(skin, 1);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->GetSize(), Core::C2DSize(0, 0));
    EXPECT_FALSE(std::isnan(param->GetValue()));
}

TEST_F(PadTextBuilders, ParamTooltipsShareTheLevelsControl)
{
    // Each PROBE records the tooltip control shared at its place in the markup, so the three
    // entries show the state after the first, second and third PARAM_TOOLTIP.
    std::vector<SProbe> probes;
    CGUISkinWidget skin;
    AddProbe(skin, probes);
    ASSERT_TRUE(skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"1\"/>"
                                     "<XY_PARAM_PAD x_param_id=\"p\" width=\"9\" height=\"9\">"
                                     "<PARAM_TOOLTIP param_id=\"p\" tip_style=\"Balloon\"/><PROBE/>"
                                     "<PARAM_TOOLTIP param_id=\"p\"/><PROBE/>"
                                     "<PARAM_TOOLTIP param_id=\"p\" shared=\"0\"/><PROBE/></XY_PARAM_PAD>")
                                  .c_str(),
                              1.0, false));
    ASSERT_EQ(probes.size(), 3u);
    auto* first = dynamic_cast<GUI::Widgets::CTooltipBase*>(probes[0].sharedTooltip);
    ASSERT_NE(first, nullptr);
    // The second tooltip names no style and still reuses the control made for the Balloon one.
    // Both sit in the same pad, and the control ends up with one area rather than two.
    EXPECT_EQ(probes[1].sharedTooltip, probes[0].sharedTooltip);
    EXPECT_EQ(first->GetAreaCount(), 1u);
    // With shared="0" the third tooltip must not join the first control, so the last probe no
    // longer sees that one.
    EXPECT_NE(probes[2].sharedTooltip, probes[0].sharedTooltip);
}

TEST_F(PadTextBuilders, ThreeAxisPadsBindTheirAxesAndWarnWhenNoneIsBound)
{
    // The element text carries no angle brackets, because the loop adds them together with the
    // size. Z is enabled only in rows that give z_param_id; binding x or y alone leaves it off.
    struct Case
    {
        std::string element;
        bool warns;
        bool zEnabled;
    };
    const Case cases[] = {
        {"XYZ_PARAM_SCRATCH_PAD", true, false},
        {"XYZ_PARAM_SCRATCH_PAD x_param_id=\"p\" z_param_id=\"p\"", false, true},
        {"XYZ_PARAM_CLICK_PAD", true, false},
        {"XYZ_PARAM_CLICK_PAD y_param_id=\"p\"", false, false},
        {"XYZ_IMAGE_PARAM_JOYSTICK", true, false},
        {"XYZ_IMAGE_PARAM_JOYSTICK z_param_id=\"p\"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        ASSERT_TRUE(skin.LoadSkin(
            SkinOf("<PARAM id=\"p\" min=\"0\" max=\"1\"/><" + c.element + " width=\"20\" height=\"10\"/>")
                .c_str(),
            1.0, false));
        // Cuts the element name off at the first space. For a row without attributes find returns
        // npos, and substr then keeps the whole string.
        const std::string name = c.element.substr(0, c.element.find(' '));
        ASSERT_EQ(boxes.warnings.size(), c.warns ? 1u : 0u) << boxes.All();
        if (c.warns) {
            EXPECT_NE(boxes.warnings[0].find(name + ", not connected to any parameter (x, y or z)"),
                      std::string::npos)
                << boxes.warnings[0];
        }
        auto* widget = ChildrenOf(*skin.GetRootLightWidget()).at(0);
        EXPECT_EQ(widget->GetSize(), Core::C2DSize(20, 10));
        // One table covers three widget classes, so the cast that succeeds selects the checks. The
        // joystick comes last and is asserted, which makes an unexpected class fail instead of
        // passing unchecked.
        if (auto* pad = dynamic_cast<Widgets::CParamScratchPad*>(widget)) {
            EXPECT_EQ(pad->GetMouseControl().IsZEnabled(), c.zEnabled);
        } else if (auto* click = dynamic_cast<Widgets::CGUIInvisibleParamPad*>(widget)) {
            EXPECT_EQ(click->GetMouseControl().IsZEnabled(), c.zEnabled);
            // An unbound axis of the click pad is switched off; a bound one stays on.
            EXPECT_EQ(click->GetYControl().IsEnabled(), !c.warns);
            // No click pad row binds x, so this holds for both of them. The y check above can use
            // the warns flag because the one click row without a warning is the one that binds y.
            EXPECT_FALSE(click->GetXControl().IsEnabled());
        } else {
            auto* joystick = dynamic_cast<Widgets::CGUIImageParamJoystick*>(widget);
            ASSERT_NE(joystick, nullptr);
            EXPECT_EQ(joystick->GetMouseControl().IsZEnabled(), c.zEnabled);
        }
    }
}

TEST_F(PadTextBuilders, PadLengthsAreScaledAndTheirWordsExact)
{
    CGUISkinWidget skin;
    // The skin is loaded at scale 2.0, so lengths in the markup must come out doubled, while key
    // words such as those for the modifier are matched exactly.
    ASSERT_TRUE(skin.LoadSkin(
        SkinOf("<PARAM id=\"p\" min=\"0\" max=\"1\"/>"
               "<XYZ_PARAM_SCRATCH_PAD x_param_id=\"p\" x_pixel_range=\"45\" z_pixel_range=\"-45\""
               " reset_modifier_key=\"ctrl\" width=\"10\" height=\"10\"/>"
               "<XYZ_IMAGE_PARAM_JOYSTICK x_param_id=\"p\" margin=\"3\" v_margin=\"5\" thumb_width=\"7\""
               " thumb_height=\"4\" reset_modifier_key=\"Ctrl\" width=\"40\" height=\"40\"/>"
               "<XYZ_IMAGE_PARAM_JOYSTICK x_param_id=\"p\" width=\"40\" height=\"40\"/>")
            .c_str(),
        2.0, false));
    auto* pad = ChildAs<Widgets::CParamScratchPad>(skin, 0);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->GetXPixelRange(), 90);
    // Scaling keeps the sign: -45 becomes -90.
    EXPECT_EQ(pad->GetZPixelRange(), -90);
    EXPECT_EQ(pad->GetMouseControl().GetResetModifierKey(), Widgets::kModifierControl);
    EXPECT_EQ(pad->GetSize(), Core::C2DSize(20, 20));

    auto* joystick = ChildAs<Widgets::CGUIImageParamJoystick>(skin, 1);
    ASSERT_NE(joystick, nullptr);
    // The margin attribute gives the horizontal margin, 3 * 2 = 6, and v_margin sets the vertical
    // one separately, 5 * 2 = 10.
    EXPECT_EQ(joystick->GetJoystickGraphics().GetHMargin(), 6);
    EXPECT_EQ(joystick->GetJoystickGraphics().GetVMargin(), 10);
    EXPECT_EQ(joystick->GetJoystickGraphics().GetThumbBox(), Core::C2DSize(14, 8));
    // The word is case-sensitive: "Ctrl" is not recognised and leaves the Alt modifier, whereas
    // "ctrl" on the pad above selects Control.
    EXPECT_EQ(joystick->GetMouseControl().GetResetModifierKey(), Widgets::kModifierAlt);

    auto* plain = ChildAs<Widgets::CGUIImageParamJoystick>(skin, 2);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetJoystickGraphics().GetHMargin(), 0);
    EXPECT_EQ(plain->GetJoystickGraphics().GetThumbBox(), Core::C2DSize(0, 0)); // no thumb image
}

// The scratch pad's pixel ranges as model objects: the current range in whole pixels, 0 to
// 2147483647 unless the element narrows it, setting one drives the pad.
TEST_F(PadTextBuilders, ScratchPadPixelRangesAreModelObjects)
{
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(
        SkinOf("<PARAM id=\"p\" min=\"0\" max=\"1\"/>"
               "<XYZ_PARAM_SCRATCH_PAD id=\"sp\" x_param_id=\"p\" x_pixel_range=\"0\" y_pixel_range=\"-1\" "
               "z_pixel_range=\"30\" z_pixel_range.max=\"500\" width=\"10\" height=\"10\"/>"
               "<PARAM_TEXT param_id=\"sp.x_pixel_range\"/><PARAM_TEXT param_id=\"sp.y_pixel_range\"/>"
               "<PARAM_TEXT param_id=\"sp.z_pixel_range\"/>")
            .c_str(),
        2.0, false));
    auto* pad = ChildAs<Widgets::CParamScratchPad>(skin, 0);
    ASSERT_NE(pad, nullptr);
    // The ranges are looked up under the element's id followed by the attribute name, which is
    // also how the PARAM_TEXT elements in this skin refer to them.
    auto* x = FindParamById(skin.GetObjects(), "sp.x_pixel_range", false);
    auto* y = FindParamById(skin.GetObjects(), "sp.y_pixel_range", false);
    auto* z = FindParamById(skin.GetObjects(), "sp.z_pixel_range", false);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(x->GetValue(), 0.0);
    EXPECT_EQ(y->GetValue(), double(pad->GetYPixelRange())); // -1: the pad's own range
    // The range given in the markup is scaled, 30 * 2 = 60, but its limit is not: the maximum
    // checked below stays at 500.
    EXPECT_EQ(z->GetValue(), 60.0);
    EXPECT_EQ(x->GetInfo().GetMin(), 0.0);
    EXPECT_EQ(x->GetInfo().GetMax(), 2147483647.0);
    EXPECT_EQ(z->GetInfo().GetMax(), 500.0);
    // A value set through the model object is already in final pixels, so 120 reaches the pad as
    // 120 and is not doubled by the skin's scale.
    x->SetValue(120);
    EXPECT_EQ(pad->GetXPixelRange(), 120);
    // A value below the minimum is clamped, so -5 arrives at the pad as 0. The -1 that the markup
    // accepts for the pad's own range therefore cannot be set this way.
    x->SetValue(-5);
    EXPECT_EQ(pad->GetXPixelRange(), 0);
}

} // namespace
