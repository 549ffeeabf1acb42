/*
 * Loads small skins built from text and checks the widgets that come out of them: their sizes,
 * frames and settings, and how they edit the parameter they are bound to. Tests of plain loading
 * keep a local skin and set values on its model objects. Tests of input go through the fixture,
 * which puts the skin in a real window, injects pointer, wheel and key events at screen points and
 * pumps the messages, so a value can be read straight afterwards. A recorder listening on the
 * parameter counts gestures meanwhile. It refers to the parameter, so it has to be gone before the
 * skin is released, which is why table rows enclose it in a block before tearing down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/model_action.h"
#include "datamodel/guiwidgets/image_drop_down_list.h"
#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/guiwidgets/image_meter.h"
#include "datamodel/guiwidgets/image_param_buttons.h"
#include "datamodel/guiwidgets/invisible_widgets.h"
#include "datamodel/guiwidgets/linear_meters.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;
namespace Widgets = Orlo::DataModel::GUIWidgets;

namespace {

// The default lies away from both ends, so a move in either direction and a reset can be told
// apart. With 61 frames it is exactly position 15 of 60, so no rounding enters those tests; with 4
// frames it falls between two positions.
constexpr const char* kParam = "<PARAM id=\"p\" min=\"0\" max=\"1\" default=\"0.25\"/>";

// Counts the gestures and the value changes of a model parameter.
struct SRecorder
{
    // Registers the addresses of its own members with the parameter's events, so a recorder must
    // stay where it was built for as long as it listens. Gestures before its construction are not
    // counted.
    explicit SRecorder(DataModel::Objects::ICaptureParam& param) : param(param)
    {
        param.GetBeginCaptureEvent()->AddListener(&begin);
        param.GetEndCaptureEvent()->AddListener(&end);
        param.GetValueChangedEvent()->AddListener(&changed);
    }
    // Takes the listeners off again, through the parameter itself: the parameter must still be
    // alive here, or this would touch a freed object.
    ~SRecorder()
    {
        param.GetBeginCaptureEvent()->Disconnect(&begin);
        param.GetEndCaptureEvent()->Disconnect(&end);
        param.GetValueChangedEvent()->Disconnect(&changed);
    }
    DataModel::Objects::ICaptureParam& param;
    GUI::TestHelpers::CFunction begin{[this] { ++begins; }};
    GUI::TestHelpers::CFunction end{[this] { ++ends; }};
    // Reads the value at the moment of the event, so values holds the steps on the way as well as
    // the final one. A jump that is undone before the test looks still shows up here.
    GUI::TestHelpers::CFunction changed{[this] { values.push_back(param.GetValue()); }};
    // Begins and ends are counted apart, so a gesture left open or closed twice shows as a
    // difference between the two.
    int begins = 0;
    int ends = 0;
    std::vector<double> values;
};

// Holds what an input test needs to keep alive together: the folder of image files, the skin and
// the window showing it. The folder is declared first and so destroyed last. Tests that inject
// nothing may leave the window null and use a skin of their own.
class ParamControlBuilders : public testing::Test
{
protected:
    // The clock is switched for the whole suite and given back at its end, so the other suites of
    // the same program run on the usual one. A test that needs time to pass has to advance it
    // itself.
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    // Runs after each test and is also called by hand at the end of a table row. A second call is
    // harmless: the window pointer is null by then, so the first block is skipped, and resetting
    // null pointers does nothing.
    void TearDown() override
    {
        if (m_window) {
            // From the inside out: the skin's native window goes first, then the window lets go of
            // its content, then its own native window goes. The window object is freed before the
            // skin, which it therefore no longer refers to as content.
            m_skin->DestroyNativeWindow();
            m_window->SetContent(nullptr, 0);
            m_window->DestroyNativeWindow();
        }
        m_window.reset();
        m_skin.reset();
        // Handles messages still queued by the destruction, so they do not reach the next row or
        // test.
        GUI::TestHelpers::Pump();
    }

    // The file name holds only the number of frames, so a second call with the same count and
    // another frame size writes to the same name. Frames are stacked downwards: 4 of the default
    // size make an image of 10 x 40.
    std::string Strip(int frames, Core::C2DSize frame = {10, 10})
    {
        return WriteStrip(m_folder, "strip" + std::to_string(frames) + ".png", frames, frame);
    }

    // Loads the skin and shows it in a borderless window at the screen's origin.
    CGUISkinWidget& Show(const std::string& content, double zoom = 1.0)
    {
        // Replaces the fixture's skin and window, so whatever an earlier call showed must have
        // been taken down first. Table rows do this by calling TearDown before they loop.
        m_skin = std::make_unique<CGUISkinWidget>();
        m_window = std::make_unique<GUI::CGenericWindow>();
        m_window->flags = GUI::CGenericWindow::kBorderless;
        m_window->SetPosition({0, 0});
        m_window->SetSize({200, 150});
        EXPECT_TRUE(m_window->Create(nullptr));
        EXPECT_TRUE(m_skin->LoadSkin(SkinOf(content).c_str(), zoom, false));
        // The skin is loaded before it is put in the window, so its widgets exist by the time the
        // window becomes visible.
        EXPECT_TRUE(m_skin->CreateIn(static_cast<GUI::IWindow&>(*m_window)));
        m_window->SetVisible(true);
        // Lets the messages of creating and showing the window be handled before a test injects
        // input into it.
        GUI::TestHelpers::Pump();
        return *m_skin;
    }
    // The screen point inside a root child.
    Core::C2DPoint At(GUI::ILightWidget& widget, int dx, int dy)
    {
        // Adds the skin's place on the screen, the widget's place in the skin and the offset. The
        // positions of widgets in between are not added, so this holds for direct children of the
        // root only.
        const Core::C2DPoint origin = m_skin->GetScreenPosition();
        const Core::C2DPoint position = widget.GetPosition();
        return {origin.x + position.x + dx, origin.y + position.y + dy};
    }
    // Takes screen coordinates, as At returns them. Pumping here means the widgets have handled
    // the move on return, so two calls in a row are two separate steps of a drag.
    static void Move(const Core::C2DPoint& point)
    {
        Win32::Testing::InjectPointerMove(point.x, point.y);
        GUI::TestHelpers::Pump();
    }
    // Carries no position: the press or release happens where the pointer was last moved to, so
    // Move comes first.
    static void Button(int button, bool down)
    {
        Win32::Testing::InjectButton(button, down);
        GUI::TestHelpers::Pump();
    }

    CTempFolder m_folder;
    std::unique_ptr<CGUISkinWidget> m_skin;
    std::unique_ptr<GUI::CGenericWindow> m_window;
};

// Each state image attribute fills its own state of the table: normal 1, disabled 0, hover 3,
// focus 2, pushed 4; a state without an attribute or a file of its own takes the normal image.
TEST_F(ParamControlBuilders, StateImagesFillTheirStates)
{
    // File number i is 11 + i pixels wide, so the width alone tells which attribute an image came
    // from: 11 normal, 12 disabled, 13 hover, 14 focus.
    const char* const suffixes[] = {"", "_disabled", "_hover", "_focus"}; // no "_pushed"
    std::string attributes;
    for (int i = 0; i < 4; ++i)
        attributes += std::string(" image") + suffixes[i] + "=\"" +
                      WriteStrip(m_folder, "state" + std::to_string(i) + ".png", 1, {11 + i, 10}) + "\"";
    std::map<int, int> widths; // state -> width of its image
    m_skin = std::make_unique<CGUISkinWidget>();
    // The builder is registered before the load because the element is met while the skin is being
    // read. It stands in for a real control and only notes which image each state receives.
    m_skin->GetFactory().GetHandler().SetElementBuilder(
        "STATES", [&widths](CSkinUIElementsHandler& h, const Containers::IConstNamedAttributes& a) {
            h.ReadStateImages(a, "image", nullptr, 5,
                              [&widths](int state, Graphics::ISharedImageResource* image,
                                        Graphics::ISharedImageResource* mask) {
                                  widths[state] = image->GetSize().width;
                                  // Both images belong to the callback, so it deletes them after
                                  // taking the width. Deleting a null mask does nothing.
                                  delete image;
                                  delete mask;
                              });
            return true;
        });
    ASSERT_TRUE(m_skin->LoadSkin(SkinOf("<STATES" + attributes + "/>").c_str(), 1.0, false));
    // Comparing whole maps also shows that no further state was filled. State 4 has the normal
    // image's 11, as nothing was given for it.
    EXPECT_EQ(widths, (std::map<int, int>{{1, 11}, {0, 12}, {3, 13}, {2, 14}, {4, 11}}));
}

// At zoom 1.5, 45 becomes 67.5 and is held as 68, and -45 becomes -68. A missing range and -1 both
// give 60, not 90: that default is not scaled. 0 is a range of its own and stays 0.
TEST_F(ParamControlBuilders, KnobPixelRangesAreScaledAndHalvesGoAwayFromZero)
{
    const std::string strip = Strip(4);
    struct Case
    {
        const char* attributes;
        double zoom;
        double range;
    };
    const Case cases[] = {
        {"", 1.5, 60},
        {"pixel_range=\"-1\"", 1.5, 60},
        {"pixel_range=\"45\"", 1.5, 68},
        {"pixel_range=\"-45\"", 1.5, -68},
        {"pixel_range=\"0\"", 2.0, 0},
        {"pixel_range=\"30\"", 1.0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        CGUISkinWidget skin;
        ASSERT_TRUE(skin.LoadSkin(SkinOf(std::string(kParam) + "<IMAGE_PARAM_KNOB param_id=\"p\" image=\"" +
                                         strip + "\" images_count=\"4\" " + c.attributes + "/>")
                                      .c_str(),
                                  c.zoom, false));
        // Indices count widgets in the order of their elements. The PARAM before the knob makes no
        // widget and takes no index.
        auto* knob = ChildAs<Widgets::CGUIImageParamKnob>(skin, 0);
        ASSERT_NE(knob, nullptr);
        EXPECT_DOUBLE_EQ(knob->GetMouseControl().GetPixelRange(), c.range);
    }
}

// The same 10 x 40 image is read once as 4 frames and once as a single one. This gives knobs of 10
// x 10 and 10 x 40, both bound to one parameter.
TEST_F(ParamControlBuilders, KnobsTakeOneFrameOfTheirStripAndFollowTheParameter)
{
    const std::string strip = Strip(4);
    CGUISkinWidget skin;
    ASSERT_TRUE(
        skin.LoadSkin(SkinOf(std::string(kParam) + "<IMAGE_PARAM_KNOB param_id=\"p\" width=\"99\" image=\"" +
                             strip + "\" images_count=\"4\"/><IMAGE_PARAM_KNOB param_id=\"p\" image=\"" +
                             strip + "\" images_count=\"1\"/>")
                          .c_str(),
                      1.0, false));
    auto* four = ChildAs<Widgets::CGUIImageParamKnob>(skin, 0);
    auto* one = ChildAs<Widgets::CGUIImageParamKnob>(skin, 1);
    ASSERT_NE(four, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(four->GetSize(), Core::C2DSize(10, 10)); // "width" does not apply
    EXPECT_EQ(one->GetSize(), Core::C2DSize(10, 40));
    auto* param = FindParamById(skin.GetObjects(), "p", false);
    ASSERT_NE(param, nullptr);
    // With 4 frames the value is spread over indices 0 to 3 and rounded: 0.4 gives 1.2 and so
    // frame 1, and 1.0 gives frame 3. The knob with one frame has nothing to turn to and stays at
    // 0. No window is needed for this, as the graphics follow the parameter directly.
    for (const double value : {0.0, 0.4, 1.0}) {
        param->SetValue(value);
        EXPECT_EQ(four->GetKnobGraphics().GetFrameIndex(), int(value * 3 + 0.5)) << value;
        EXPECT_EQ(one->GetKnobGraphics().GetFrameIndex(), 0) << value;
    }
}

// A count below 1 is held at 1, and one beyond the strip at its height: 4 frames of 10 pixels give
// at most 40 frames of one pixel row. The skin still loads in these cases, with a warning.
TEST_F(ParamControlBuilders, ImageCountsOutsideTheStripAreHeldAndWarned)
{
    const std::string strip = Strip(4);
    struct Case
    {
        const char* count;
        int frames;
    };
    for (const Case c : {Case{"0", 1}, Case{"-3", 1}, Case{"1000", 40}}) {
        SCOPED_TRACE(c.count);
        // Stands before the load, so that the message raised during it is recorded.
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        ASSERT_TRUE(skin.LoadSkin(SkinOf(std::string(kParam) + "<IMAGE_PARAM_KNOB param_id=\"p\" image=\"" +
                                         strip + "\" images_count=\"" + c.count + "\"/>")
                                      .c_str(),
                                  1.0, false));
        auto* knob = ChildAs<Widgets::CGUIImageParamKnob>(skin, 0);
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->GetKnobGraphics().GetImagesCount(), c.frames);
        // Exactly one: the count is reported, and not a second time for the same element. The
        // recorded texts are printed if this fails.
        EXPECT_EQ(boxes.warnings.size(), 1u) << boxes.All();
        auto* param = FindParamById(skin.GetObjects(), "p", false);
        // The highest value asks for the last frame, the one that would lie outside the image if
        // the index were worked out from the count as written.
        param->SetValue(1.0);
        EXPECT_LT(knob->GetKnobGraphics().GetFrameIndex(), c.frames);
    }
}

TEST_F(ParamControlBuilders, AKnobDragOfThirtyPixelsIsOneGesture)
{
    // The knob has as many positions as frames: 61 frames make steps of 1/60.
    const std::string strip = Strip(61);
    CGUISkinWidget& skin = Show(std::string(kParam) + "<IMAGE_PARAM_KNOB param_id=\"p\" image=\"" + strip +
                                "\" images_count=\"61\"/>");
    auto* knob = ChildAs<Widgets::CGUIImageParamKnob>(skin, 0);
    ASSERT_NE(knob, nullptr);
    auto* param = FindParamById(skin.GetObjects(), "p", false);
    ASSERT_NE(param, nullptr);
    // A local of the test body, so it is destroyed before the framework calls TearDown and the
    // skin with its parameter goes.
    SRecorder recorder(*param);
    const Core::C2DPoint start = At(*knob, 5, 5);
    Move(start);
    Button(0, true);
    // The press was 5 pixels below the knob's top, so this point is already outside the knob. The
    // held button keeps the drag going, and the two moves add up within one gesture.
    Move({start.x, start.y - 15});
    Move({start.x, start.y - 30});
    Button(0, false);
    EXPECT_EQ(recorder.begins, 1);
    EXPECT_EQ(recorder.ends, 1);
    EXPECT_NEAR(param->GetValue(), 0.75, 1e-9); // 0.25 + 30 / 60
    // The last change told to listeners must carry the final value too, not just the parameter
    // when asked.
    ASSERT_FALSE(recorder.values.empty());
    EXPECT_NEAR(recorder.values.back(), 0.75, 1e-9);
}

// A wheel notch and a reset click each open and close a gesture, so the counts go to 1 and then to
// 2. The words are matched exactly: "true" reverses the wheel where "1" does not, and "Ctrl"
// leaves the reset on the default key.
TEST_F(ParamControlBuilders, WheelNotchesAndResetClicksAreGesturesOfTheirOwn)
{
    // 61 frames: one notch is 1/60. "ctrl" makes Control the reset modifier, "Ctrl" leaves Alt.
    const std::string strip = Strip(61);
    struct Case
    {
        const char* attributes;
        uint32_t resetKey;
        double afterWheel;
    };
    // A delay of 0 lets the wheel's gesture end at once. The suite's clock stands still unless
    // advanced, so a gesture waiting for a delay would still be open when the ends are counted.
    const Case cases[] = {
        {"mouse_wheel_end_capture_delay_ms=\"0\"", 0xffe9, 0.25 + 1.0 / 60},
        {"mouse_wheel_end_capture_delay_ms=\"0\" reset_modifier_key=\"ctrl\"", 0xffe3, 0.25 + 1.0 / 60},
        {"mouse_wheel_end_capture_delay_ms=\"0\" reset_modifier_key=\"Ctrl\"", 0xffe9, 0.25 + 1.0 / 60},
        {"mouse_wheel_end_capture_delay_ms=\"0\" reverse_mouse_wheel=\"true\"", 0xffe9, 0.25 - 1.0 / 60},
        {"mouse_wheel_end_capture_delay_ms=\"0\" reverse_mouse_wheel=\"1\"", 0xffe9, 0.25 + 1.0 / 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        CGUISkinWidget& skin =
            Show(std::string(kParam) + "<IMAGE_PARAM_KNOB param_id=\"p\" images_count=\"61\" image=\"" +
                 strip + "\" " + c.attributes + "/>");
        auto* knob = ChildAs<Widgets::CGUIImageParamKnob>(skin, 0);
        ASSERT_NE(knob, nullptr);
        {
            // Scoped with the recorder, which has to disconnect before TearDown below destroys the
            // skin that owns the parameter.
            auto* param = FindParamById(skin.GetObjects(), "p", false);
            SRecorder recorder(*param);
            Move(At(*knob, 5, 5));
            Win32::Testing::InjectWheel(1);
            GUI::TestHelpers::Pump();
            EXPECT_NEAR(param->GetValue(), c.afterWheel, 1e-9);
            EXPECT_EQ(recorder.begins, 1);
            EXPECT_EQ(recorder.ends, 1);
            // The key goes down before the press and up only after the release, so it is held for
            // the whole click. The wheel has moved the value off 0.25 by now, so finding 0.25
            // again proves that the reset happened.
            Win32::Testing::InjectKey(c.resetKey, true);
            Button(0, true);
            Button(0, false);
            Win32::Testing::InjectKey(c.resetKey, false);
            GUI::TestHelpers::Pump();
            EXPECT_NEAR(param->GetValue(), 0.25, 1e-9); // the default
            EXPECT_EQ(recorder.begins, 2);
            EXPECT_EQ(recorder.ends, 2);
        }
        TearDown();
    }
}

// The invisible slider jumps to a press unless the reset key is held; "reset_modifier_key"
// moves both the jump and the reset to that key.
TEST_F(ParamControlBuilders, AnInvisibleSlidersResetKeyAlsoStopsTheJump)
{
    struct Case
    {
        const char* attributes;
        uint32_t key;
        double value;
    };
    const Case cases[] = {
        {"", 0xffe9, 0.25},                            // Alt resets
        {"reset_modifier_key=\"ctrl\"", 0xffe3, 0.25}, // Ctrl resets
        {"reset_modifier_key=\"ctrl\"", 0xffe9, 0.5},  // Alt is a plain press
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        CGUISkinWidget& skin = Show(std::string(kParam) +
                                    "<INVISIBLE_PARAM_SLIDER param_id=\"p\" width=\"20\" "
                                    "height=\"100\" " +
                                    c.attributes + "/>");
        auto* slider = ChildAs<GUI::ILightWidget>(skin, 0);
        ASSERT_NE(slider, nullptr);
        auto* param = FindParamById(skin.GetObjects(), "p", false);
        ASSERT_NE(param, nullptr);
        {
            SRecorder recorder(*param);
            // The middle of a slider 100 pixels high, so a press that jumps there gives 0.5, well
            // away from the default of 0.25.
            Move(At(*slider, 10, 50));
            Win32::Testing::InjectKey(c.key, true);
            Button(0, true);
            Button(0, false);
            Win32::Testing::InjectKey(c.key, false);
            GUI::TestHelpers::Pump();
            EXPECT_NEAR(param->GetValue(), c.value, 1e-9);
            // The parameter starts at its default, so the end value alone could not tell a press
            // without a jump from a jump to 0.5 followed by a reset. The recorded changes can.
            if (c.value == 0.25) { // no jump on the way
                for (double v : recorder.values)
                    EXPECT_NEAR(v, 0.25, 1e-9);
            }
            // Only the balance matters here: however many gestures the press opens, none may be
            // left open.
            EXPECT_EQ(recorder.begins, recorder.ends);
        }
        TearDown();
    }
}

// Three positions over 0 to 1 are 0, 0.5 and 1, so the first two clicks give 0.5 and 1. The third
// goes back to 0, or stays at 1 when looping is off. Just the word "false" turns it off: with "no"
// the button still loops.
TEST_F(ParamControlBuilders, ButtonsStepThroughPositionsAndLoopUnlessTold)
{
    const std::string strip = Strip(3);
    struct Case
    {
        const char* loop;
        double afterLast;
    };
    for (const Case c : {Case{"", 0.0}, Case{"loop=\"false\"", 1.0}, Case{"loop=\"no\"", 0.0}}) {
        SCOPED_TRACE(c.loop);
        CGUISkinWidget& skin =
            Show("<PARAM id=\"p\" min=\"0\" max=\"1\" default=\"0\"/>"
                 "<IMAGE_PARAM_BUTTON id=\"b\" param_id=\"p\" positions_count=\"3\" image=\"" +
                 strip + "\" images_count=\"3\" " + c.loop + "/>");
        auto* button = ChildAs<Widgets::CGUIImageParamButton>(skin, 0);
        ASSERT_NE(button, nullptr);
        auto* param = FindParamById(skin.GetObjects(), "p", false);
        ASSERT_NE(param, nullptr);
        const Core::C2DPoint at = At(*button, 3, 3);
        Move(at);
        std::vector<double> values;
        for (int i = 0; i < 3; ++i) {
            Button(0, true);
            Button(0, false);
            values.push_back(param->GetValue());
        }
        EXPECT_NEAR(values[0], 0.5, 1e-9);
        EXPECT_NEAR(values[1], 1.0, 1e-9);
        EXPECT_NEAR(values[2], c.afterLast, 1e-9);
        TearDown();
    }
}

// The switches and the invisible controls, pressed (and the knob dragged 30 pixels up) and
// released with the mouse: each hold is one gesture on the parameter.
TEST_F(ParamControlBuilders, SwitchesAndInvisibleControlsEditTheirParameterInOneGesture)
{
    const std::string strip = Strip(2);
    struct Case
    {
        std::string element;
        int dragUp;
        double whileHeld;
        double afterRelease;
    };
    // The two toggle switches are at 1 only while held and fall back to 0, while the invisible
    // button changes its value on release. The knob is dragged 30 of its default 60 pixels, and
    // keeps the 0.5 when let go.
    const Case cases[] = {
        {"<IMAGE_PARAM_TOGGLE_SWITCH param_id=\"p\" image=\"" + strip + "\"/>", 0, 1.0, 0.0},
        {"<INVISIBLE_PARAM_TOGGLE_SWITCH param_id=\"p\" width=\"20\" height=\"20\"/>", 0, 1.0, 0.0},
        {"<INVISIBLE_PARAM_BUTTON param_id=\"p\" width=\"20\" height=\"20\"/>", 0, 0.0, 1.0},
        {"<INVISIBLE_PARAM_KNOB param_id=\"p\" width=\"20\" height=\"20\"/>", 30, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        CGUISkinWidget& skin = Show("<PARAM id=\"p\" min=\"0\" max=\"1\" default=\"0\"/>" + c.element);
        auto* widget = ChildAs<GUI::ILightWidget>(skin, 0);
        ASSERT_NE(widget, nullptr);
        auto* param = FindParamById(skin.GetObjects(), "p", false);
        ASSERT_NE(param, nullptr);
        {
            SRecorder recorder(*param);
            const Core::C2DPoint at = At(*widget, 5, 5);
            Move(at);
            Button(0, true);
            if (c.dragUp)
                Move({at.x, at.y - c.dragUp});
            EXPECT_NEAR(param->GetValue(), c.whileHeld, 1e-9);
            Button(0, false);
            EXPECT_NEAR(param->GetValue(), c.afterRelease, 1e-9);
            // Counted after the release, with both edits in: a switch that goes up to 1 and back
            // to 0 makes two changes but a single gesture.
            EXPECT_EQ(recorder.begins, 1);
            EXPECT_EQ(recorder.ends, 1);
        }
        TearDown();
    }
}

// A collection item retired (its count lowered) in the middle of a press: the switch lets go as a
// button-up would and the knob's drag ends, so the skin's gesture with the host closes; the item
// back, both answer the mouse again.
TEST_F(ParamControlBuilders, AnItemRetiredMidPressEndsItsWidgetsGestures)
{
    const char* elements[] = {
        "<INVISIBLE_PARAM_TOGGLE_SWITCH param_id=\"p\" width=\"20\" height=\"20\"/>",
        "<INVISIBLE_PARAM_KNOB param_id=\"p\" width=\"20\" height=\"20\"/>",
    };
    for (const char* element : elements) {
        SCOPED_TRACE(element);
        // The count is named as a required object because the test looks it up below and changes
        // it to retire the item and bring it back.
        CGUISkinWidget& skin = Show("<REQUIRED_OBJECTS object_ids=\"col.count\"/><PARAM id=\"p\" min=\"0\" "
                                    "max=\"1\" default=\"0\"/><COLLECTION id=\"col\" count=\"1\">" +
                                    std::string(element) + "</COLLECTION>");
        auto* widget = ChildAs<GUI::ILightWidget>(skin, 0);
        ASSERT_NE(widget, nullptr);
        auto* param = FindParamById(skin.GetObjects(), "p", false);
        auto* count = FindParamById(skin.GetObjects(), "col.count", false);
        ASSERT_NE(param, nullptr);
        ASSERT_NE(count, nullptr);
        // Round 0 lowers the count during the press, round 1 is an ordinary press after the item
        // has returned. Both use the same widget pointer, so a retired item has to keep its widget
        // rather than destroy it.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // New in each round, so both rounds expect counts of 1. The knob's value is not put
            // back in between, which is why round 1 checks gestures and no value.
            SRecorder recorder(*param);
            const Core::C2DPoint at = At(*widget, 5, 15);
            Win32::Testing::AdvanceClock(1000); // no double click
            Move(at);
            Button(0, true);
            // From 15 down to 5 pixels below the top, so the pointer stays inside the widget. The
            // knob moves by 10 / 60, about 0.17, which keeps it under the 0.5 checked below; a
            // switch still held would be at 1.
            Move({at.x, at.y - 10});
            EXPECT_TRUE(param->IsCaptured());
            const bool lower = round == 0;
            if (lower) {
                count->SetValue(0);
                GUI::TestHelpers::Pump();
                // Checked while the button is still down: lowering the count must close the
                // gesture by itself, without waiting for the release.
                EXPECT_EQ(recorder.ends, recorder.begins);
                EXPECT_FALSE(param->IsCaptured());
                EXPECT_LT(param->GetValue(), 0.5); // a switch latched at 1 is let go
            }
            // In round 0 the gesture is already closed, and this late release must neither end it
            // again nor begin another. In round 1 it is what ends it.
            Button(0, false);
            EXPECT_EQ(recorder.begins, 1);
            EXPECT_EQ(recorder.ends, 1);
            EXPECT_FALSE(param->IsCaptured());
            if (lower) {
                // Brings the item back and lets the messages be handled before round 1 asks for
                // its position and presses it.
                count->SetValue(1);
                GUI::TestHelpers::Pump();
            }
        }
        TearDown();
    }
}

TEST_F(ParamControlBuilders, TheLoopAndPushedStatesArePublishedUnderTheId)
{
    const std::string strip = Strip(2);
    CGUISkinWidget skin;
    // The links stand before the button in the skin and name objects that exist only through the
    // button's id, so the load must not depend on the order of the elements.
    ASSERT_TRUE(skin.LoadSkin(
        SkinOf(std::string(kParam) +
               "<PARAM_LINK from=\"b.loop\" to=\"copy\"/><PARAM id=\"copy\" min=\"0\" max=\"1\"/>"
               "<PARAM_LINK from=\"b.pushed\" to=\"pushed\"/><PARAM id=\"pushed\" min=\"0\" "
               "max=\"1\" default=\"0.5\"/>"
               "<IMAGE_PARAM_BUTTON id=\"b\" param_id=\"p\" loop=\"false\" image=\"" +
               strip + "\"/>")
            .c_str(),
        1.0, false))
        << "links";
    auto* loop = FindParamById(skin.GetObjects(), "b.loop", false);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetValue(), 0.0);
    auto* button = ChildAs<Widgets::CGUIImageParamButton>(skin, 0);
    ASSERT_NE(button, nullptr);
    // Works in the other direction as well: the attribute set the published value to 0, and
    // writing to the published object changes the button.
    loop->SetValue(1.0);
    EXPECT_TRUE(button->IsLoop());
    // Looked up as a constant parameter, as this state is only read here. It is 0 because nothing
    // is pressed, whatever default the linked parameter has.
    auto* pushed = FindConstParamById(skin.GetObjects(), "b.pushed", false);
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->GetValue(), 0.0);
}

TEST_F(ParamControlBuilders, MenuButtonsWithADisplayDescriptionLoad)
{
    // The display configuration reads the mapping a second time: "b.reverse" stays the control's
    // and the load does not fail on a second registration.
    const std::string strip = Strip(1);
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    ASSERT_TRUE(
        skin.LoadSkin(SkinOf("<PARAM id=\"p\" min=\"0\" max=\"2\" type=\"discrete\"/>"
                             "<PARAM id=\"names\" min=\"0\" max=\"2\" type=\"discrete\" "
                             "enum_values=\"a;b;c\"/>"
                             "<PARAM_LINK from=\"m.reverse\" to=\"r\"/><PARAM id=\"r\" min=\"0\" max=\"1\"/>"
                             "<IMAGE_PARAM_MENU_BUTTON id=\"m\" param_id=\"p\" reverse=\"true\" "
                             "display_param_info_id=\"names\" image=\"" +
                             strip +
                             "\"/><INVISIBLE_PARAM_MENU_BUTTON id=\"i\" param_id=\"p\" reverse=\"true\" "
                             "display_param_info_id=\"names\" width=\"12\" height=\"7\"/>")
                          .c_str(),
                      1.0, false))
        << boxes.All();
    auto* menu = ChildAs<Widgets::CGUIImageParamDropDownList>(skin, 0);
    ASSERT_NE(menu, nullptr);
    // Read in two places: the control that edits the parameter and the configuration that supplies
    // the displayed names. If only one were reversed, the names would run against the values.
    EXPECT_TRUE(menu->GetParamControl().IsReverse());
    EXPECT_TRUE(menu->GetAction().GetDisplayConfig().IsReverse());
    EXPECT_EQ(menu->GetSize(), Core::C2DSize(10, 10));
    auto* invisible = ChildAs<Widgets::CGUIInvisibleParamDropDownList>(skin, 1);
    ASSERT_NE(invisible, nullptr);
    EXPECT_TRUE(invisible->GetParamControl().IsReverse());
    EXPECT_TRUE(invisible->GetAction().GetDisplayConfig().IsReverse());
    EXPECT_EQ(invisible->GetSize(), Core::C2DSize(12, 7));
}

// "default_keys_enabled" "false" on a menu button turns off its button's Enter, which opens the
// menu; the drop-down's arrows, "+", "-" and "d" stay. The invisible menu button has no Enter of
// its own: there the attribute turns off the drop-down's keys. The model object follows.
TEST_F(ParamControlBuilders, AMenuButtonsDefaultKeysAreItsEnterKey)
{
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(
        SkinOf("<REQUIRED_OBJECTS object_ids=\"m.default_keys_enabled\"/>"
               "<PARAM id=\"p\" min=\"0\" max=\"3\" type=\"discrete\"/>"
               "<IMAGE_PARAM_MENU_BUTTON id=\"m\" param_id=\"p\" default_keys_enabled=\"false\" image=\"" +
               Strip(1) +
               "\"/><INVISIBLE_PARAM_MENU_BUTTON param_id=\"p\" default_keys_enabled=\"0\" width=\"9\" "
               "height=\"9\"/>")
            .c_str(),
        1.0, false));
    auto* menu = ChildAs<Widgets::CGUIImageParamDropDownList>(skin, 0);
    auto* invisible = ChildAs<Widgets::CGUIInvisibleParamDropDownList>(skin, 1);
    auto* keys = FindParamById(skin.GetObjects(), "m.default_keys_enabled", false);
    // One check for the three pointers, since the lines below use them all. Unlike some other
    // attributes in these tests, this one takes "0" as well as "false" for off.
    ASSERT_TRUE(menu && invisible && keys);
    EXPECT_FALSE(menu->GetUserControl().GetDefaultKeys().IsEnabled());
    EXPECT_TRUE(menu->GetDropDownControl().GetDefaultKeys().IsEnabled());
    EXPECT_FALSE(invisible->GetDropDownControl().GetDefaultKeys().IsEnabled());
    keys->SetValue(1);
    EXPECT_TRUE(menu->GetUserControl().GetDefaultKeys().IsEnabled());
}

TEST_F(ParamControlBuilders, SlidersAndMetersTakeTheirNaturalSize)
{
    const std::string track = WriteStrip(m_folder, "track.png", 1, {10, 50});
    const std::string thumb = WriteStrip(m_folder, "thumb.png", 1, {20, 8});
    CGUISkinWidget skin;
    ASSERT_TRUE(
        skin.LoadSkin(SkinOf(std::string(kParam) + "<IMAGE_PARAM_SLIDER param_id=\"p\" image=\"" + track +
                             "\" thumb_image=\"" + thumb +
                             "\"/>"
                             "<IMAGE_PARAM_SLIDER param_id=\"p\" width=\"30\" image=\"" +
                             track + "\" thumb_image=\"" + thumb +
                             "\"/>"
                             "<IMAGE_PARAM_LINEAR_METER param_id=\"p\" orientation=\"horizontal\" image=\"" +
                             thumb + "\"/><IMAGE_PARAM_METER param_id=\"p\" image=\"" + track + "\"/>")
                          .c_str(),
                      1.0, false));
    auto* slider = ChildAs<Widgets::CSkinLinearParamSlider>(skin, 0);
    auto* wide = ChildAs<Widgets::CSkinLinearParamSlider>(skin, 1);
    auto* linear = ChildAs<Widgets::CGUIImageParamLinearMeter>(skin, 2);
    auto* meter = ChildAs<Widgets::CGUIImageParamMeter>(skin, 3);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(linear, nullptr);
    ASSERT_NE(meter, nullptr);
    // Vertical: width max(4, 9) + max(10 - 4, 20 - 9); height 50 + overhangs of the thumb.
    EXPECT_EQ(slider->GetSize().width, 20);
    // The thumb is 8 pixels high and one of its rows stays on the track at either end, so the
    // other 7 hang over, 3 at one end and 4 at the other: 57 in total.
    EXPECT_EQ(slider->GetSize().height, 50 + 3 + 4);
    // The written width replaces the natural one here, while a knob ignores the same attribute.
    EXPECT_EQ(wide->GetSize().width, 30);
    EXPECT_EQ(linear->GetSize(), Core::C2DSize(20, 8));
    EXPECT_EQ(meter->GetSize(), Core::C2DSize(10, 25)); // two frames by default
}

// The window is set up by hand instead of through Show, because the action has to be in the model
// before the skin is loaded. The first button names an unknown action_id and still runs the action
// given by its "action" attribute.
TEST_F(ParamControlBuilders, ActionButtonsRunTheirActionAndInvisibleOnesTakeTheirSize)
{
    int runs = 0;
    m_skin = std::make_unique<CGUISkinWidget>();
    auto* command = new GUI::TestHelpers::CFunction([&runs] { ++runs; });
    m_skin->GetModel().AddAction("go", new DataModel::Objects::CAction(command, true), nullptr, 1);
    const std::string image = Strip(1);
    m_window = std::make_unique<GUI::CGenericWindow>();
    m_window->flags = GUI::CGenericWindow::kBorderless;
    m_window->SetPosition({0, 0});
    m_window->SetSize({200, 150});
    ASSERT_TRUE(m_window->Create(nullptr));
    ASSERT_TRUE(
        m_skin->LoadSkin(SkinOf("<IMAGE_ACTION_BUTTON action_id=\"missing\" action=\"go\" image=\"" + image +
                                "\"/><INVISIBLE_ACTION_BUTTON action_id=\"go\" width=\"12\" height=\"7\" "
                                "execute_on_mouse_down=\"true\"/>")
                             .c_str(),
                         2.0, false));
    ASSERT_TRUE(m_skin->CreateIn(static_cast<GUI::IWindow&>(*m_window)));
    m_window->SetVisible(true);
    GUI::TestHelpers::Pump();
    auto* image_button = ChildAs<Widgets::CGUIImageActionButton>(*m_skin, 0);
    auto* invisible = ChildAs<Widgets::CGUIInvisibleActionButton>(*m_skin, 1);
    ASSERT_NE(image_button, nullptr);
    ASSERT_NE(invisible, nullptr);
    // At zoom 2 both kinds of size are doubled: the 10 x 10 image to 20 x 20, and the written 12 x
    // 7 to 24 x 14.
    EXPECT_EQ(image_button->GetSize(), Core::C2DSize(20, 20));
    EXPECT_EQ(invisible->GetSize(), Core::C2DSize(24, 14));
    Move(At(*image_button, 4, 4));
    Button(0, true);
    EXPECT_EQ(runs, 0); // on release
    Button(0, false);
    EXPECT_EQ(runs, 1);
    Move(At(*invisible, 4, 4));
    Button(0, true);
    EXPECT_EQ(runs, 2); // on press
    Button(0, false);
    // Still 2: a button that has run its action on the press must not run it again on the release.
    EXPECT_EQ(runs, 2);
}

TEST_F(ParamControlBuilders, ExactWordsSelectTheKnobSettings)
{
    // "Horizontal" is not the word: the knob drags vertically.
    const std::string strip = Strip(61);
    struct Case
    {
        const char* attributes;
        int dx, dy;
        double value;
    };
    const Case cases[] = {
        {"orientation=\"horizontal\"", 30, 0, 0.75},
        {"orientation=\"Horizontal\"", 30, 0, 0.25},
        {"orientation=\"Horizontal\"", 0, -30, 0.75},
        {"pixel_range=\"0\"", 0, -30, 0.25},
        // The frames give the positions, "positions_count" overrides them: 0.25 + 0.25 lands on
        // thirds with 4 frames, on tenths (from 0.3, the start's nearest) with 11 positions.
        {"images_count=\"4\"", 0, -15, 2.0 / 3},
        {"images_count=\"4\" positions_count=\"11\"", 0, -15, 0.6},
    };
    // The last row shows that the drag starts from a position and not from the raw value: 0.3 +
    // 0.25 is 0.55 and rounds to 0.6, whereas 0.25 + 0.25 would land on 0.5 exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The count of 61 is added only when the row brings none of its own, as an XML element may
        // not hold the same attribute twice.
        CGUISkinWidget& skin =
            Show(std::string(kParam) + "<IMAGE_PARAM_KNOB param_id=\"p\" image=\"" + strip + "\" " +
                 (std::string(c.attributes).find("images_count") == std::string::npos ? "images_count=\"61\" "
                                                                                      : "") +
                 c.attributes + "/>");
        auto* knob = ChildAs<Widgets::CGUIImageParamKnob>(skin, 0);
        ASSERT_NE(knob, nullptr);
        auto* param = FindParamById(skin.GetObjects(), "p", false);
        const Core::C2DPoint start = At(*knob, 5, 5);
        Move(start);
        Button(0, true);
        // The sideways drag of 30 pixels leaves the 10 pixel wide knob, which is fine while the
        // button is held. In the "Horizontal" row it must change nothing, since only vertical
        // movement counts there.
        Move({start.x + c.dx, start.y + c.dy});
        Button(0, false);
        EXPECT_NEAR(param->GetValue(), c.value, 1e-9);
        // Matters for the range of 0, where dividing the movement by the range would give no
        // usable number.
        EXPECT_FALSE(std::isnan(param->GetValue()));
        TearDown();
    }
}

} // namespace
