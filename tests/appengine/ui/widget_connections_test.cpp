/*
 * Loads short skin documents from strings and checks how elements get tied to the model objects
 * their attributes name. Builders run during the load hand controls to a connect or setup call,
 * and the connections are made once the model exists, so an element may stand before the object it
 * names. The tests then read both ends: the control or window, and the objects found by id in the
 * loaded skin, such as "k.value" for an element with id "k". Failed connections are read from
 * error boxes, so a recorder has to be in place before LoadSkin. Probe controls must still exist
 * when their skin is unloaded. The last test needs no skin and reads window flags straight from
 * attributes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/ui/widget_connections.h"
#include "appengine/ui/window_controller.h"
#include "datamodel/action_control.h"
#include "datamodel/guiwidgets/string_viewers.h"
#include "datamodel/param_controls.h"
#include "datamodel/param_viewer_config.h"
#include "datamodel/text_controls.h"
#include "gui/window_classes.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::CBoxRecorder;

namespace {

class WidgetConnections : public testing::Test
{
protected:
    // Set once for the suite and turned back at its end, so that the setting does not reach other
    // suites of the same program.
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    // Runs after the test body's locals are destroyed, so messages left over from closing a skin
    // are handled before the next test starts.
    void TearDown() override { GUI::TestHelpers::Pump(); }
};

// The controls a PROBE element binds, as the control builders do.
struct SProbe
{
    // Shares "param_id" with the text viewer below: one id feeds a writable control and a
    // read-only view of the same parameter.
    DataModel::Controls::CParamControl control;
    DataModel::Controls::CParamTextViewer text;
    DataModel::Controls::CActionControl action;
    DataModel::Controls::CStringViewer string;
    // Bound through ConnectParamInfo, since it reads the parameter's description (its range) and
    // not its value.
    DataModel::Controls::CParamViewerConfig configuration;
};

// Registers both steps for PROBE. The builder keeps a reference to the vector, so the vector must
// exist for as long as a load can run. Each probe is allocated on its own because the connections
// refer to its controls by address, which must not move when the vector grows.
void AddProbe(CGUISkinWidget& skin, std::vector<std::unique_ptr<SProbe>>& probes)
{
    skin.GetFactory().GetHandler().SetFirstPassHandler(
        "PROBE", [](CSkinUIElementsHandler& h, const IConstNamedAttributes& a) {
            // Names the attributes that can hold an id, whether or not the element has them; no
            // control is made in this pass.
            for (const char* name : {"param_id", "action", "action_id", "string_id", "param_info_id"})
                h.AnnounceAttribute(a, name);
            return true;
        });
    skin.GetFactory().GetHandler().SetElementBuilder("PROBE", [&probes](CSkinUIElementsHandler& h,
                                                                        const IConstNamedAttributes& a) {
        auto& probe = *probes.emplace_back(std::make_unique<SProbe>());
        // Tests for presence, not content: param_id="" still asks for a connection, which then
        // fails with an "Unknown identifier" report, while a missing attribute asks for none.
        if (a.GetValue("param_id")) {
            h.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", probe.control, a, nullptr);
            h.ConnectByRef<DataModel::Objects::IConstCaptureParam>("param_id", probe.text, a, nullptr);
        }
        // Either attribute leads here, and the connection is asked for under "action_id" in both
        // cases; choosing between the two is left to ConnectByRef.
        if (a.GetValue("action_id") || a.GetValue("action"))
            h.ConnectByRef<DataModel::Objects::IConstAction>("action_id", probe.action, a, nullptr);
        if (a.GetValue("string_id"))
            h.ConnectByRef<DataModel::Objects::IConstCaptureString>("string_id", probe.string, a, nullptr);
        if (a.GetValue("param_info_id"))
            h.ConnectParamInfo(probe.configuration, a, nullptr);
        return true;
    });
}

// PROBE stands before MODEL in the markup, so none of the objects has been declared when the
// element is reached. A case that loads therefore shows that the binding waited for the model.
TEST_F(WidgetConnections, ControlsAreConnectedAtTheLinkStep)
{
    struct Case
    {
        const char* probe;
        bool loads;
        // Matched as a part of the report. The id comes before the colon, so an empty id leaves a
        // text that begins with ": ".
        const char* message; // in the load report, or null
    };
    // Three outcomes are covered: the object exists with the right type, no object has that id, or
    // the object exists but is of another kind, such as the STRING "title" named as a parameter.
    const Case cases[] = {
        {"param_id=\"gain\"", true, nullptr},
        {"param_id=\"later\"", true, nullptr}, // declared after the element
        {"param_id=\"\"", false, ": Unknown identifier (object does not exist)."},
        {"param_id=\"title\"", false, "title: Unknown parameter identifier (wrong object type)."},
        {"action=\"go\" action_id=\"stop\"", true, nullptr}, // "action" wins
        {"action_id=\"gain\"", false, "gain: Unknown action identifier (wrong object type)."},
        {"string_id=\"title\"", true, nullptr},
        {"param_info_id=\"gain\"", true, nullptr},
        {"param_info_id=\"title\"", false, "title: Unknown parameter info identifier (wrong object type)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        // A new recorder for each case, so a message from an earlier case cannot satisfy the
        // search below.
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        // Declared after the skin and so destroyed before it. Without the UnloadSkin that ends the
        // loop body, the skin would still be connected to controls that are gone.
        std::vector<std::unique_ptr<SProbe>> probes;
        AddProbe(skin, probes);
        const std::string markup =
            std::string("<SKIN><PROBE ") + c.probe +
            "/><MODEL><PARAM id=\"gain\" min=\"0\" max=\"10\" default=\"2.5\"/>"
            "<STRING id=\"title\" default=\"Wah\"/><ACTION id=\"go\" type=\"CopyObject\" object_id=\"gain\"/>"
            "<ACTION id=\"stop\" type=\"CopyObject\" object_id=\"gain\"/><PARAM "
            "id=\"later\"/></MODEL></SKIN>";
        EXPECT_EQ(skin.LoadSkin(markup.c_str(), 1.0, false), c.loads) << boxes.All();
        if (c.message) {
            EXPECT_NE(boxes.All().find(c.message), std::string::npos) << boxes.All();
        }
        // Holds for the failing cases too: the builder has already run and returned true by the
        // time the connection fails.
        ASSERT_EQ(probes.size(), 1u);
        if (std::string(c.probe) == "param_id=\"gain\"") {
            // The control's position is the share of the range: the default 2.5 in 0 to 10 gives
            // 0.25, while the text viewer shows the plain value.
            EXPECT_NEAR(probes[0]->control.GetPosition(), 0.25, 1e-9);
            EXPECT_STREQ(probes[0]->text.GetValue(), "2.5");
        }
        if (std::string(c.probe) == "string_id=\"title\"") {
            EXPECT_STREQ(probes[0]->string.GetValue(), "Wah");
        }
        if (std::string(c.probe) == "param_info_id=\"gain\"") {
            ASSERT_NE(probes[0]->configuration.GetParamInfo(), nullptr);
            EXPECT_EQ(probes[0]->configuration.GetParamInfo()->GetMax(), 10);
        }
        skin.UnloadSkin(); // the controls let go of the objects before they are deleted
    }
}

// The viewers of real elements name the kind they read in the wrong-type report.
TEST_F(WidgetConnections, ViewersOfTheWrongKindNameTheirKind)
{
    // "gain" is a PARAM and "title" a STRING, so the ids do exist and only the type is wrong; an
    // unknown id would give the "object does not exist" report instead.
    const std::pair<const char*, const char*> cases[] = {
        {"<TEXT string_id=\"gain\"/>", "gain: Unknown read only string identifier (wrong object type)."},
        {"<CURVE_GRAPH curve_id=\"title\"/>", "title: Unknown read only curve identifier (wrong object type)."},
        {"<SURFACE_COLORMAP_2DPLOT surface_id=\"title\"/>",
         "title: Unknown read only surface identifier (wrong object type)."},
    };
    for (const auto& [element, message] : cases) {
        SCOPED_TRACE(element);
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        const std::string markup = std::string("<SKIN>") + element +
                                   "<MODEL><PARAM id=\"gain\"/><STRING id=\"title\"/></MODEL></SKIN>";
        EXPECT_FALSE(skin.LoadSkin(markup.c_str(), 1.0, false));
        EXPECT_NE(boxes.All().find(message), std::string::npos) << boxes.All();
        skin.UnloadSkin();
    }
}

// Uses a KNOB builder of its own, so that only ConnectByRef and SetupParamControlAttributes are at
// work. REQUIRED_OBJECTS lists the "k." ids the test looks up, because no other element in the
// markup refers to them.
TEST_F(WidgetConnections, AParameterControlPublishesItsMapping)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    std::vector<std::unique_ptr<SProbe>> probes;
    skin.GetFactory().GetHandler().SetElementBuilder(
        "KNOB", [&probes](CSkinUIElementsHandler& h, const IConstNamedAttributes& a) {
            auto& probe = *probes.emplace_back(std::make_unique<SProbe>());
            h.ConnectByRef<DataModel::Objects::ICaptureParam>("param_id", probe.control, a, nullptr);
            // The setup call's result becomes the builder's, so attributes it refuses would fail
            // the element.
            return h.SetupParamControlAttributes(probe.control, a, nullptr, 0);
        });
    ASSERT_TRUE(skin.LoadSkin(
        "<SKIN><REQUIRED_OBJECTS object_ids=\"gain;k.value;k.capturing;k.zoom;k.positions_count\"/>"
        "<KNOB id=\"k\" param_id=\"gain\" zoom=\"2\" max_zoom=\"4\" positions_count=\"5\" "
        "fine_ratio=\"1e300\"/><MODEL><PARAM id=\"gain\" min=\"0\" max=\"10\"/></MODEL></SKIN>",
        1.0, false))
        << boxes.All();
    ASSERT_EQ(probes.size(), 1u);
    auto& control = probes[0]->control;
    auto* value = FindParamById(skin.GetObjects(), "k.value", false);
    // Looked up as read-only: the test changes it only through the control's capture calls below.
    auto* capturing = FindConstParamById(skin.GetObjects(), "k.capturing", false);
    auto* zoom = FindParamById(skin.GetObjects(), "k.zoom", false);
    auto* positions = FindParamById(skin.GetObjects(), "k.positions_count", false);
    ASSERT_TRUE(value && capturing && zoom && positions);
    EXPECT_EQ(zoom->GetValue(), 2);
    // The range of "k.zoom" comes from max_zoom, while its value comes from zoom.
    EXPECT_EQ(zoom->GetInfo().GetMax(), 4);
    EXPECT_EQ(positions->GetValue(), 5);
    // The published value runs to 1 whatever the parameter's own range is; "gain" goes to 10.
    EXPECT_EQ(value->GetInfo().GetMax(), 1);
    EXPECT_EQ(capturing->GetValue(), 0);
    // The capturing object follows the control at once, with no message pump between the call and
    // the check.
    control.BeginCapture();
    EXPECT_EQ(capturing->GetValue(), 1);
    control.EndCapture();
    EXPECT_EQ(capturing->GetValue(), 0);
    // The markup asks for a ratio of 1e300. Only the lower bound of 1 is checked, not the number
    // the control settles on.
    EXPECT_GE(control.GetFineRatio(), 1);
    skin.UnloadSkin();
}

// The skin's own control and viewer elements publish the same objects: a knob's value drives its
// parameter, a meter's value follows it, a pad publishes each axis under its prefix.
TEST_F(WidgetConnections, ControlElementsPublishTheirValueAndMapping)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(
        "<SKIN><REQUIRED_OBJECTS object_ids=\"k.value;k.capturing;k.zoom;k.offset;k.positions_count;"
        "m.value;pad.x_value;pad.y_positions_count\"/>"
        "<IMAGE_PARAM_KNOB id=\"k\" param_id=\"gain\" positions_count=\"11\" zoom=\"2\" offset=\"0.5\"/>"
        "<IMAGE_PARAM_METER id=\"m\" param_id=\"gain\" images_count=\"11\"/>"
        "<XY_PARAM_PAD id=\"pad\" x_param_id=\"gain\" y_param_id=\"gain\" y_positions_count=\"3\"/>"
        "<MODEL><PARAM id=\"gain\" min=\"0\" max=\"10\" default=\"2\"/></MODEL></SKIN>",
        1.0, false))
        << boxes.All();
    const auto& objects = skin.GetObjects();
    auto* gain = FindParamById(objects, "gain", false);
    auto* knob = FindParamById(objects, "k.value", false);
    auto* meter = FindConstParamById(objects, "m.value", false);
    ASSERT_TRUE(gain && knob && meter);
    for (const char* id :
         {"k.capturing", "k.zoom", "k.offset", "k.positions_count", "pad.x_value", "pad.y_positions_count"})
        EXPECT_NE(FindConstParamById(objects, id, false), nullptr) << id;
    EXPECT_EQ(FindConstParamById(objects, "k.zoom", false)->GetValue(), 2);
    EXPECT_EQ(FindConstParamById(objects, "k.positions_count", false)->GetValue(), 11);
    EXPECT_EQ(FindConstParamById(objects, "pad.y_positions_count", false)->GetValue(), 3);

    // Zoom goes back to 1 first, so the numbers below are the plain mapping of 0 to 1 onto 0 to
    // 10. Both 0.7 and 0.4 lie on tenths, the spacing of 11 positions.
    FindParamById(objects, "k.zoom", false)->SetValue(1);
    // From the knob outwards: 0.7 of the range 0 to 10 sets the parameter to 7, and the meter on
    // the same parameter reads 0.7 again.
    knob->SetValue(0.7);
    EXPECT_NEAR(gain->GetValue(), 7, 1e-9);
    EXPECT_NEAR(meter->GetValue(), 0.7, 1e-9);
    // The other way round: a change of the parameter, 4 of 10, reaches both the knob and the pad's
    // x axis as 0.4.
    gain->SetValue(4);
    EXPECT_NEAR(knob->GetValue(), 0.4, 1e-9);
    EXPECT_NEAR(FindConstParamById(objects, "pad.x_value", false)->GetValue(), 0.4, 1e-9);
    EXPECT_TRUE(boxes.errors.empty()) << boxes.All();
    skin.UnloadSkin();
}

// Runs look when the load report shows an error: a failed load clears the skin right after.
class CReportWatcher final : public IMessageBoxSink
{
public:
    // Registers itself as the message box sink, and the destructor sets the sink to null without
    // bringing back an earlier one. Two watchers must therefore not overlap, and the watcher must
    // live through the whole load.
    explicit CReportWatcher(std::function<void()> look) : m_look(std::move(look)) { SetMessageBoxSink(this); }
    ~CReportWatcher() override { SetMessageBoxSink(nullptr); }
    void ShowErrorMessage(void*, const char* text, const char*) override
    {
        // The text is copied before the look runs, so the message is on record even if the look
        // reports a failure.
        errors.push_back(text);
        m_look();
    }
    void ShowWarningMessage(void*, const char* text, const char*) override { warnings.push_back(text); }
    void ShowInfoMessage(void*, const char*, const char*) override {}

    std::vector<std::string> errors;
    std::vector<std::string> warnings;

private:
    // Called from inside LoadSkin, while the skin's objects can still be found; what it refers to
    // must outlive the watcher.
    std::function<void()> m_look;
};

// The skin's own elements queue their connections whether or not the element names an object:
// one without its attribute fails the build with the empty id in the load report, and every other
// connection of the skin is made all the same. The pads' axes and the image action buttons'
// actions are optional.
TEST_F(WidgetConnections, ElementsConnectAlwaysAndReportAMissingId)
{
    struct Case
    {
        // Pasted between "<" and "/>", so it may carry attributes after the element's name.
        const char* element;
        const char* message; // in the load report; null: the skin loads
    };
    // Nothing stands before the colon because the id is empty. TOOLTIP reaches the same text with
    // an attribute that is present but empty.
    const char* const missing = ": Unknown identifier (object does not exist).";
    const Case cases[] = {
        {"IMAGE_PARAM_KNOB", missing},
        {"IMAGE_PARAM_SLIDER", missing},
        {"IMAGE_PARAM_BUTTON", missing},
        {"IMAGE_PARAM_TOGGLE_SWITCH", missing},
        {"IMAGE_PARAM_MENU_BUTTON", missing},
        {"INVISIBLE_PARAM_KNOB", missing},
        {"INVISIBLE_PARAM_SLIDER", missing},
        {"INVISIBLE_PARAM_BUTTON", missing},
        {"INVISIBLE_PARAM_TOGGLE_SWITCH", missing},
        {"INVISIBLE_PARAM_MENU_BUTTON", missing},
        {"SYSTEM_PARAM_CHECKBOX", missing},
        {"IMAGE_PARAM_METER", missing},
        {"IMAGE_PARAM_LINEAR_METER", missing},
        {"PARAM_TEXT", missing},
        {"PARAM_TOOLTIP", missing},
        {"PARAM_TEXT_CONTROL", missing},
        {"SYSTEM_PARAM_DROPDOWN_LIST", missing},
        {"PARAM_TEXT_EDIT_BOX", missing},
        {"TEXT_FIELD", missing},
        {"TEXT_EDIT_BOX", missing},
        {"TOOLTIP string_id=\"\"", missing},
        {"SYSTEM_ACTION_BUTTON", missing},
        {"CURVE_GRAPH", missing},
        {"SURFACE_COLORMAP_2DPLOT", missing},
        {"TEXT string_id=\"nothing\"", "nothing: Unknown identifier (object does not exist)."},
        {"TEXT value=\"static\"", nullptr}, // no string: a static text, nothing to connect
        {"XY_PARAM_PAD y_param_id=\"gain\"", nullptr},
        {"IMAGE_ACTION_BUTTON", nullptr},
        {"INVISIBLE_ACTION_BUTTON", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        CGUISkinWidget skin;
        // The knob and the text beside the element are connected.
        int looks = 0;
        // Checks the neighbours of the tested element. The error sink calls it when the load
        // fails, and the test calls it directly when the load succeeds.
        auto look = [&] {
            ++looks;
            auto* knob = FindParamById(skin.GetObjects(), "k.value", false);
            auto* gain = FindParamById(skin.GetObjects(), "gain", false);
            // An ASSERT here leaves only the lambda, not the test body; the look has already been
            // counted by then.
            ASSERT_TRUE(knob && gain);
            // 10 is the top of gain's range, so a connected knob must read 1.
            gain->SetValue(10);
            EXPECT_EQ(knob->GetValue(), 1);
            // The loop keeps the last match. Where the tested element is itself a TEXT, the
            // title's text follows it in the markup and is the one that gets checked.
            DataModel::GUIWidgets::CGUIStringViewer* text = nullptr;
            for (GUI::ILightWidget* child : TestSupport::ChildrenOf(*skin.GetRootLightWidget()))
                if (auto* viewer = dynamic_cast<DataModel::GUIWidgets::CGUIStringViewer*>(child))
                    text = viewer;
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text->GetViewer().GetValue(), "Wah");
        };
        // Created before the load and declared after the skin, so it is destroyed first and the
        // sink is cleared while the skin that the look refers to still exists.
        CReportWatcher report(look);
        // The tested element sits between the knob and the text, so there is a good connection on
        // either side of the failing one.
        const std::string markup =
            std::string("<SKIN><REQUIRED_OBJECTS object_ids=\"k.value\"/>") +
            "<IMAGE_PARAM_KNOB id=\"k\" param_id=\"gain\"/><" + c.element +
            "/><TEXT string_id=\"title\"/><MODEL><PARAM id=\"gain\" min=\"0\" max=\"10\"/>"
            "<STRING id=\"title\" default=\"Wah\"/></MODEL></SKIN>";
        const bool loaded = skin.LoadSkin(markup.c_str(), 1.0, false);
        EXPECT_EQ(loaded, c.message == nullptr);
        if (c.message) {
            EXPECT_EQ(report.errors.size(), 1u);
            // Keeps the reads of errors[0] below valid when no error came: the list is then filled
            // with one empty string, and the searches fail without reading past the end.
            report.errors.resize(1);
            EXPECT_NE(report.errors[0].find(c.message), std::string::npos) << report.errors[0];
            // A report entry starts with the id and a colon, so these two searches show that the
            // neighbours were not reported as well.
            EXPECT_EQ(report.errors[0].find("gain:"), std::string::npos) << report.errors[0];
            EXPECT_EQ(report.errors[0].find("title:"), std::string::npos) << report.errors[0];
        } else {
            // The streamed errors[0] is evaluated only when the check fails, which means there is
            // an error to read.
            EXPECT_TRUE(report.errors.empty()) << report.errors[0];
            // No error box has called the look in this case, so it is done by hand while the skin
            // is still loaded.
            look();
        }
        // One look in either case: a failed load must put all it has to say into a single error
        // box.
        EXPECT_EQ(looks, 1);
        skin.UnloadSkin();
    }
}

TEST_F(WidgetConnections, WindowAttributesAndTheirObjects)
{
    GUI::CGenericWindow window; // outlives the skin that controls it
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    CWindowController* controller = nullptr;
    // The builder passes in the test's own window instead of making one, so the effect of the
    // attributes can be read from that window directly.
    skin.GetFactory().GetHandler().SetElementBuilder(
        "WIN", [&](CSkinUIElementsHandler& h, const IConstNamedAttributes& a) {
            controller = h.SetupWindowAttributes(&window, a);
            return true;
        });
    ASSERT_TRUE(
        skin.LoadSkin("<SKIN><REQUIRED_OBJECTS object_ids=\"w.h_position;w.v_position;w.title\"/>"
                      "<WIN id=\"w\" title=\"Settings\" h_position=\"40\" opacity=\"50%\" visible=\"1\" "
                      "modal=\"1\"/>"
                      "</SKIN>",
                      1.0, false))
        << boxes.All();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetHorizontalPosition(), 40);
    // The markup gives no v_position, and the controller keeps that apart from a real coordinate
    // by a special value.
    EXPECT_EQ(controller->GetVerticalPosition(), CWindowController::kNotSet);
    EXPECT_TRUE(controller->GetModal());
    EXPECT_FALSE(window.IsVisible()); // turning modal hid the window shown by "visible"
    EXPECT_FLOAT_EQ(window.GetOpacity(), 0.5f);
    auto* x = FindParamById(skin.GetObjects(), "w.h_position", false);
    auto* y = FindParamById(skin.GetObjects(), "w.v_position", false);
    auto* title = FindStringById(skin.GetObjects(), "w.title", false);
    ASSERT_TRUE(x && y && title);
    EXPECT_EQ(x->GetValue(), 40);
    EXPECT_EQ(y->GetInfo().GetDefault(), CWindowController::kNotSet); // above its maximum: not set
    // The fraction has to survive: the position is passed on as 12.7 and not rounded to a whole
    // pixel.
    x->SetValue(12.7);
    EXPECT_EQ(controller->GetHorizontalPosition(), 12.7);
    title->SetValue("Other");
    EXPECT_STREQ(window.GetTitle(), "Other");
    skin.UnloadSkin();
}

TEST_F(WidgetConnections, TheSkinPublishesItsWindowOpacityAndLoadedState)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin("<SKIN window.opacity=\"50%\" window.opacity.name=\"See-through\">"
                              "<REQUIRED_OBJECTS object_ids=\"window.opacity;window.loaded\"/></SKIN>",
                              1.0, false))
        << boxes.All();
    auto* opacity = FindParamById(skin.GetObjects(), "window.opacity", false);
    auto* loaded = FindConstParamById(skin.GetObjects(), "window.loaded", false);
    ASSERT_TRUE(opacity && loaded);
    EXPECT_EQ(opacity->GetValue(), 0.5);
    EXPECT_STREQ(opacity->GetInfo().GetName(), "See-through");
    // Values above the range are held at the limit, so 2 becomes 1.0.
    opacity->SetValue(2);
    EXPECT_EQ(skin.GetWindowOpacity(), 1.0);
    // NaN compares false with every number, so limiting by comparison alone could let it through;
    // the opacity must still read 1.0.
    opacity->SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(skin.GetWindowOpacity(), 1.0);
    // The expected value is taken from IsAlive, since this test creates no native window and does
    // not depend on which state that gives.
    EXPECT_EQ(loaded->GetValue(), skin.IsAlive() ? 1.0 : 0.0);
    EXPECT_STREQ(loaded->GetInfo().GetName(), "Window Loaded");
    EXPECT_EQ(loaded->GetInfo().GetDefault(), 0.0);
    // Unloading ends the use of the object pointers found above, so the opacity is looked up again
    // after the second load. Loading into the same skin also shows that the name "See-through"
    // does not carry over.
    skin.UnloadSkin();

    // Without a name of the skin's own, each is described by what it is, not by its id.
    ASSERT_TRUE(skin.LoadSkin("<SKIN><REQUIRED_OBJECTS object_ids=\"window.opacity\"/></SKIN>", 1.0, false))
        << boxes.All();
    opacity = FindParamById(skin.GetObjects(), "window.opacity", false);
    ASSERT_NE(opacity, nullptr);
    EXPECT_STREQ(opacity->GetInfo().GetName(), "Window Opacity");
}

} // namespace

namespace {

// ReadWindowOptions is static and needs only a window and attributes, so the bits are checked here
// without a skin, a load or the fixture.
TEST(SkinWindowOptions, BitsFromTheirAttributes)
{
    using W = GUI::CGenericWindow;
    struct Case
    {
        const char* name;
        const char* value;
        uint32_t flags;
    };
    // The bits a window gets when no attribute says otherwise; resize, floating and borderless are
    // not among them.
    const uint32_t standard =
        W::kEnableClose | W::kEnableMinimize | W::kEnableMaximize | W::kEnableSysMenu | W::kEnableTitlebar;
    // The first case names no option at all. "no" and "yes" are not read as switch words, so the
    // option keeps its default: close stays on and resize stays off. "0" turns a bit off, and "1"
    // or "true" turns one on.
    const Case cases[] = {
        {"x", "1", standard},
        {"enable_close", "0", standard & ~W::kEnableClose},
        {"enable_close", "no", standard},
        {"floating", "1", standard | W::kFloating},
        {"borderless", "true", standard | W::kBorderless},
        {"enable_resize", "yes", standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        W window;
        // Starts from a pattern with many bits set, so the exact comparison below shows that the
        // flags are replaced and not merely added to.
        window.flags = 0xFFFF;
        Containers::CNamedAttributes attributes;
        attributes.SetValue(c.name, c.value);
        // The call succeeds for unknown names and unread words too; they just leave the defaults
        // in place.
        EXPECT_TRUE(CSkinUIElementsHandler::ReadWindowOptions(window, attributes));
        EXPECT_EQ(window.flags, c.flags);
    }
}

} // namespace
