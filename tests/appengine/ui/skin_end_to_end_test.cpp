// One skin with every container and collection kind and the widget exposures, driven by input
// through the window layer; its picture against a golden one, its objects read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "appengine/actions/shell_actions.h"
#include "appengine/model/model_lookup.h"
#include "datamodel/interface_holders.h"
#include "gui/light_widgets.h"
#include "gui/window_classes.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/support/model_lookups.h"
#include "win32/color_dialog.h"
#include "win32/golden_pictures.h"
#include "win32/window.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;

namespace {

std::vector<std::string> g_opened;

bool RecordOpen(const char* document, const char*)
{
    g_opened.emplace_back(document);
    return true;
}

// Explicit DejaVu Sans, so the picture does not follow the machine's default font.
constexpr const char* kSkin =
    "<SKIN width=\"160\" height=\"110\" font_face=\"DejaVu Sans\" font_size=\"11\" text_color=\"#000000\">"
    "<PARAM id=\"over\" min=\"0\" max=\"1\"/>"
    "<PARAM id=\"x\" min=\"0\" max=\"1000\"/>"
    "<PARAM id=\"down\" min=\"0\" max=\"4\"/>"
    "<PARAM id=\"boxWidth\" min=\"0\" max=\"200\" default=\"60\"/>"
    "<PARAM id=\"blue\" min=\"0\" max=\"1\" default=\"0\"/>"
    "<PARAM id=\"items\" min=\"0\" max=\"10\" default=\"3\"/>"
    "<PARAM id=\"shown\" min=\"0\" max=\"1\" default=\"1\"/>"
    "<PARAM_LINK from=\"box.mouse_over\" to=\"over\"/>"
    "<PARAM_LINK from=\"box.mouse_position.x\" to=\"x\"/>"
    "<PARAM_LINK from=\"box.mouse_down\" to=\"down\"/>"
    "<PARAM_LINK from=\"boxWidth\" to=\"box.width\"/>"
    "<PARAM_LINK from=\"blue\" to=\"label.text_color.b\"/>"
    "<PARAM_LINK from=\"items\" to=\"col.count\"/>"
    "<PARAM_LINK from=\"shown\" to=\"stack.display\"/>"
    "<COLUMN spacing=\"3\" h_margin=\"4\" v_margin=\"4\">"
    "<ROW spacing=\"4\">"
    "<WIDGET id=\"box\" background_color=\"#3060C0\" width=\"60\" height=\"18\" mouse_sensitive=\"true\"/>"
    "<TEXT id=\"label\" value=\"Pellow\" background_color=\"#FFFFFF\"/>"
    "</ROW>"
    "<TABLE spacing=\"2\">"
    "<TABLE_ROW><WIDGET background_color=\"#C03030\" width=\"10\" height=\"10\"/>"
    "<WIDGET background_color=\"#30C030\" width=\"20\" height=\"10\"/></TABLE_ROW>"
    "<TABLE_ROW><WIDGET background_color=\"#3030C0\" width=\"14\" height=\"6\"/>"
    "<CELL><WIDGET background_color=\"#808080\" width=\"6\" height=\"6\"/></CELL></TABLE_ROW>"
    "</TABLE>"
    "<LAYER_STACK id=\"stack\"><WIDGET background_color=\"#FFE080\" width=\"60\" height=\"16\"/>"
    "<TEXT value=\"Wah\"/></LAYER_STACK>"
    "<ROW spacing=\"2\"><COLLECTION id=\"col\" count=\"3\" max_count=\"10\">"
    "<WIDGET background_color=\"#30A030\" width=\"8\" height=\"8\"/></COLLECTION></ROW>"
    "<ROW spacing=\"2\"><FOREACH id=\"each\" collection_id=\"col\">"
    "<WIDGET background_color=\"#A03080\" width=\"6\" height=\"6\"/></FOREACH></ROW>"
    "</COLUMN></SKIN>";

class SkinEndToEnd : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void TearDown() override { GUI::TestHelpers::Pump(); }

    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        auto* param = FindParamById(skin.GetObjects(), id, false);
        EXPECT_NE(param, nullptr) << id;
        return param;
    }
    double Value(const char* id)
    {
        auto* param = Param(id);
        return param ? param->GetValue() : -99;
    }
    double ReadOnlyValue(const char* id)
    {
        auto* param = FindConstParamById(skin.GetObjects(), id, false);
        EXPECT_NE(param, nullptr) << id;
        return param ? param->GetValue() : -99;
    }
    size_t Count(GUI::ILightWidget& parent) { return ChildrenOf(parent).size(); }
    // A left click at a point of the skin.
    void ClickAt(const Core::C2DPoint& point)
    {
        const Core::C2DPoint origin = skin.GetScreenPosition();
        Win32::Testing::InjectPointerMove(origin.x + point.x, origin.y + point.y);
        GUI::TestHelpers::Pump();
        Win32::Testing::InjectButton(0, true);
        GUI::TestHelpers::Pump();
        Win32::Testing::InjectButton(0, false);
        GUI::TestHelpers::Pump();
    }
    // The skin in a borderless top-level window at the screen's corner, shown.
    void ShowIn(GUI::CGenericWindow& window, const Core::C2DSize& size)
    {
        window.flags = GUI::CGenericWindow::kBorderless;
        window.SetPosition({0, 0});
        window.SetSize(size);
        ASSERT_TRUE(window.Create(nullptr));
        ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
        window.SetVisible(true);
        GUI::TestHelpers::Pump();
    }

    CGUISkinWidget skin;
};

TEST_F(SkinEndToEnd, InputAndLinksDriveTheContainersAndThePicture)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(skin.LoadSkin(kSkin, 1.0, false)) << boxes.All();
    GUI::CGenericWindow window;
    ASSERT_NO_FATAL_FAILURE(ShowIn(window, {160, 110}));

    // The pointer over the box, then a left click: hover, position and buttons reach the model.
    auto* box = ChildAs<GUI::LightWidgets::CGraphicsLightWidget>(skin, 0);
    ASSERT_NE(box, nullptr);
    const Core::C2DPoint origin = skin.GetScreenPosition();
    Core::C2DPoint at = {origin.x + box->GetPosition().x, origin.y + box->GetPosition().y};
    Win32::Testing::InjectPointerMove(at.x + 25, at.y + 9);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("over"), 1);
    EXPECT_EQ(Value("x"), 25);
    Win32::Testing::InjectButton(0, true);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("down"), 1);
    Win32::Testing::InjectButton(0, false);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("down"), 0);
    Win32::Testing::InjectPointerMove(origin.x + 150, origin.y + 100);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("over"), 0);

    // Links write widget properties, the text colour and the collection's count.
    Param("boxWidth")->SetValue(80);
    Param("blue")->SetValue(1);
    Param("items")->SetValue(5);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("box.width"), 80);
    EXPECT_EQ(Value("col.count"), 5);
    EXPECT_EQ(Value("label.text_color.b"), 1);
    // Input after the change lands on the wider box.
    EXPECT_EQ(box->GetSize().width, 80);
    at = {origin.x + box->GetPosition().x, origin.y + box->GetPosition().y};
    Win32::Testing::InjectPointerMove(at.x + 70, at.y + 9);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("over"), 1);
    EXPECT_EQ(Value("x"), 70);
    Win32::Testing::InjectPointerMove(origin.x + 150, origin.y + 100);
    GUI::TestHelpers::Pump();

    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string path = std::string(root) + "/appengine/skin_end_to_end.png";
    if (std::getenv("ORLO_WRITE_GOLDEN")) { // refreshes the picture after a deliberate change
        ASSERT_TRUE(Win32::Testing::WriteScreenshot(window.GetNativeHandle(), path));
    }
    EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(window.GetNativeHandle(), path), -1);

    // The layer stack hides through its link.
    Param("shown")->SetValue(0);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("stack.display"), 0);

    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

// At scaling 2 positions reach the model in the element's units; keys reach it through the
// focus, filtered by "handled_keys".
TEST_F(SkinEndToEnd, ScaledPointerAndKeysReachTheModel)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(skin.LoadSkin(
        "<SKIN width=\"120\" height=\"60\">"
        "<REQUIRED_OBJECTS object_ids=\"big.mouse_position.x;big.mouse_position.y;big.mouse_down;"
        "big.key_pressed.key;big.focus\"/>"
        "<PARAM id=\"focused\" min=\"0\" max=\"1\"/>"
        "<PARAM_LINK from=\"focused\" to=\"big.focus\"/>"
        "<ROW scaling=\"2\"><WIDGET id=\"big\" background_color=\"#3060C0\" width=\"40\" height=\"20\" "
        "mouse_sensitive=\"true\" handled_keys=\"Enter;Esc\"/></ROW></SKIN>",
        1.0, false))
        << boxes.All();
    GUI::CGenericWindow window;
    ASSERT_NO_FATAL_FAILURE(ShowIn(window, {120, 60}));

    auto* big = ChildAs<GUI::LightWidgets::CGraphicsLightWidget>(skin, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetSize(), Core::C2DSize(80, 40));
    const Core::C2DPoint origin = skin.GetScreenPosition();
    const Core::C2DPoint at = {origin.x + big->GetPosition().x, origin.y + big->GetPosition().y};
    Win32::Testing::InjectPointerMove(at.x + 30, at.y + 16);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(ReadOnlyValue("big.mouse_position.x"), 15);
    EXPECT_EQ(ReadOnlyValue("big.mouse_position.y"), 8);
    Win32::Testing::InjectButton(0, true);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(ReadOnlyValue("big.mouse_down"), 1);
    Win32::Testing::InjectButton(1, true); // the right one too
    GUI::TestHelpers::Pump();
    EXPECT_EQ(ReadOnlyValue("big.mouse_down"), 3);
    Win32::Testing::InjectButton(1, false);
    Win32::Testing::InjectButton(0, false);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(ReadOnlyValue("big.mouse_down"), 0);

    Param("focused")->SetValue(1);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("big.focus"), 1);
    auto press = [](uint32_t symbol) {
        Win32::Testing::InjectKey(symbol, true);
        Win32::Testing::InjectKey(symbol, false);
        GUI::TestHelpers::Pump();
    };
    press(0xff0d);                                      // Return
    EXPECT_EQ(ReadOnlyValue("big.key_pressed.key"), 1); // "Enter"
    press('a');                                         // not handled: the objects keep the last key
    EXPECT_EQ(ReadOnlyValue("big.key_pressed.key"), 1);
    press(0xff1b);                                      // Escape
    EXPECT_EQ(ReadOnlyValue("big.key_pressed.key"), 4); // "Esc"

    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

// A host's element type drawn by a custom widget of its own, through a skin: the first pass
// probes it, the link step connects it to the skin's objects with its parent widget visible, it
// draws on the window's DC, takes the pointer's clicks, and goes with the skin.
class CScopeWidget final : public ICustomWidget, public ICustomWidgetGraphics, public ICustomWidgetMouseTarget
{
public:
    CScopeWidget(std::vector<std::string>& log, const char* paramId) : m_log(log), m_paramId(paramId) {}
    ~CScopeWidget() override { m_log.push_back("destroyed"); }

    void* ExchangeContext(void* context) override { return std::exchange(m_context, context); }
    bool Connect(IAppGuiConnect& model) override
    {
        Runtime::IDynamicObject* object = model.GetObject(m_paramId.c_str());
        m_param = object ? Runtime::GetInterface<Runtime::ICaptureParamObject>(*object) : nullptr;
        const bool parent = model.GetObject("orloUI.current_widget") != nullptr;
        m_log.push_back(std::string("connect") + (m_param ? " param" : "") + (parent ? " parent" : "") +
                        (m_context ? " log" : ""));
        return true;
    }
    void Disconnect() override
    {
        m_param = nullptr;
        m_log.push_back("disconnect");
    }
    ICustomWidgetGraphics* GetGraphics() override { return this; }
    ICustomWidgetKeyboardTarget* GetKeyboardTarget() override { return nullptr; }
    ICustomWidgetMouseTarget* GetMouseTarget() override { return this; }

    int GetWidth() override { return 30; }
    int GetHeight() override { return 30; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void Draw(Win32::HDC dc, double, double) override
    {
        Win32::RECT r{0, 0, 40, 20};
        Win32::HBRUSH brush = Win32::CreateSolidBrush(Win32::RGB(255, 0, 0));
        Win32::FillRect(dc, &r, brush);
        Win32::DeleteObject(brush);
        ++draws;
    }
    bool IsTransparent() override { return false; }
    bool HitTest(int, int) override { return true; }

    bool OnLeftButtonDown(const GUI::IMouseEvent&) override
    {
        if (m_param)
            m_param->SetValue(1);
        return true;
    }
    bool OnLeftButtonUp(const GUI::IMouseEvent&) override { return true; }
    bool OnLeftClick(const GUI::IMouseEvent&) override { return true; }
    bool OnLeftDoubleClick(const GUI::IMouseEvent&) override { return false; }
    bool OnRightButtonDown(const GUI::IMouseEvent&) override { return false; }
    bool OnRightButtonUp(const GUI::IMouseEvent&) override { return false; }
    bool OnRightClick(const GUI::IMouseEvent&) override { return false; }
    bool OnRightDoubleClick(const GUI::IMouseEvent&) override { return false; }
    bool OnMouseEnter(const GUI::IMouseEvent&) override { return false; }
    bool OnMouseMove(const GUI::IMouseEvent&) override { return false; }
    bool OnMouseHover(const GUI::IMouseEvent&) override { return false; }
    bool OnMouseLeave(const GUI::IMouseEvent&) override { return false; }
    bool OnMouseDrag(const GUI::IMouseEvent&) override { return false; }
    bool OnMouseWheel(const GUI::IMouseWheelEvent&) override { return false; }

    int draws = 0;

private:
    std::vector<std::string>& m_log;
    std::string m_paramId;
    Runtime::ICaptureParamObject* m_param = nullptr;
    void* m_context = nullptr;
};

class CScopeFactory final : public ICustomWidgetFactory
{
public:
    CScopeFactory(std::vector<std::string>& log, CScopeWidget*& last) : m_log(log), m_last(last) {}
    ICustomWidgetFactory* Clone() const override { return new CScopeFactory(m_log, m_last); }
    ICustomWidget* CreateWidget(const IConstNamedAttributes& attributes) const override
    {
        const char* id = attributes.GetValue("param_id");
        return m_last = new CScopeWidget(m_log, id ? id : "");
    }

private:
    std::vector<std::string>& m_log;
    CScopeWidget*& m_last;
};

TEST_F(SkinEndToEnd, AHostsCustomWidgetElementIsProbedLinkedDrawnAndClicked)
{
    std::vector<std::string> log;
    CScopeWidget* scope = nullptr;
    skin.GetFactory().GetHandler().AddCustomWidgetParser("SCOPE", new CScopeFactory(log, scope), 1);
    CBoxRecorder boxes;
    ASSERT_TRUE(skin.LoadSkin("<SKIN width=\"80\" height=\"50\"><PARAM id=\"p\" min=\"0\" max=\"1\"/>"
                              "<ROW h_margin=\"10\" v_margin=\"10\">"
                              "<SCOPE param_id=\"p\" width=\"40\" height=\"20\"/></ROW></SKIN>",
                              1.0, false))
        << boxes.All();
    // The probe of the first pass sees no objects and no log; the link step sees both, and the
    // parent widget only while it connects.
    EXPECT_EQ(log,
              (std::vector<std::string>{"connect", "disconnect", "destroyed", "connect param parent log"}));
    EXPECT_EQ(Orlo::TestLookups::GetObject(skin.GetObjects(), "orloUI.current_widget"), nullptr);

    GUI::CGenericWindow window;
    ASSERT_NO_FATAL_FAILURE(ShowIn(window, {80, 50}));

    auto* wrapper = ChildAs<CCustomWidgetWrapper>(skin, 0);
    ASSERT_NE(wrapper, nullptr);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(wrapper->GetSize(), Core::C2DSize(40, 20)) << "the element's size wins over the preferred one";
    EXPECT_GT(scope->draws, 0);

    const Core::C2DPoint origin = skin.GetScreenPosition();
    Win32::Testing::InjectPointerMove(origin.x + wrapper->GetPosition().x + 5,
                                      origin.y + wrapper->GetPosition().y + 5);
    Win32::Testing::InjectButton(0, true);
    Win32::Testing::InjectButton(0, false);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("p"), 1);

    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
    skin.UnloadSkin();
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"disconnect", "destroyed"}));
}

} // namespace

// A web page opens on the user's click on the skin; the same action run by the skin's timer opens
// nothing (a skin must not send data out on its own).
TEST_F(SkinEndToEnd, OpenersRunOnAClickAndNeverFromATimer)
{
    CBoxRecorder boxes;
    g_opened.clear();
    GUIActions::SetShellOpener(&RecordOpen);
    ASSERT_TRUE(
        skin.LoadSkin("<SKIN width=\"60\" height=\"30\"><MODEL><TIMER id=\"t\" refresh_time_ms=\"10\"/>"
                      "<ACTION type=\"OpenUrl\" id=\"open\" url=\"https://example.org/x\"/>"
                      "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"open\"/></MODEL>"
                      "<INVISIBLE_ACTION_BUTTON action_id=\"open\" width=\"60\" height=\"30\"/></SKIN>",
                      1.0, false))
        << boxes.All();
    GUI::CGenericWindow window;
    ASSERT_NO_FATAL_FAILURE(ShowIn(window, {60, 30}));
    for (int i = 0; i < 5; ++i) {
        Win32::Testing::AdvanceClock(20);
        GUI::TestHelpers::Pump();
    }
    EXPECT_TRUE(g_opened.empty());

    ClickAt({20, 10});
    EXPECT_EQ(g_opened, std::vector<std::string>{"https://example.org/x"});
    GUIActions::SetShellOpener(nullptr);
}

// The skin host publishes its own widget as "orloUI.widget": an action that opens a dialog over
// the skin finds the widget there and owns the dialog by the skin's window.
TEST_F(SkinEndToEnd, ActionsFindTheWidgetTheSkinPublishes)
{
    // A skin loaded into a host widget whose window exists (a skin switched in an open editor).
    GUI::CGenericWindow window;
    ASSERT_NO_FATAL_FAILURE(ShowIn(window, {60, 30}));
    CBoxRecorder boxes;
    ASSERT_TRUE(skin.LoadSkin("<SKIN width=\"60\" height=\"30\"><MODEL>"
                              "<PARAM id=\"bg.r\" min=\"0\" max=\"1\"/><PARAM id=\"bg.g\" min=\"0\" max=\"1\"/>"
                              "<PARAM id=\"bg.b\" min=\"0\" max=\"1\"/>"
                              "<ACTION type=\"DisplayColorDialog\" id=\"pick\" color_id=\"bg\"/></MODEL>"
                              "<INVISIBLE_ACTION_BUTTON action_id=\"pick\" width=\"60\" height=\"30\"/></SKIN>",
                              1.0, false))
        << boxes.All();
    GUI::TestHelpers::Pump();
    Runtime::IDynamicObject* published = Orlo::TestLookups::GetObject(skin.GetObjects(), "orloUI.widget");
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->GetInterface(GUI::kWidgetInterfaceId), static_cast<GUI::IWidget*>(&skin));
    // "orloUI.model_thread" holds the model thread's refresh time under the refresh-time id that a
    // MODEL's "..._refresh_time" attributes and scripts ask for.
    Runtime::IDynamicObject* thread = Orlo::TestLookups::GetObject(skin.GetObjects(), "orloUI.model_thread");
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread->GetInterface(DataModel::kRefreshTimeInterfaceId), nullptr);

    Win32::Testing::ScriptColorDialog({0x00FF00}, true);
    ClickAt({20, 10});
    EXPECT_EQ(Value("bg.r"), 0);
    EXPECT_EQ(Value("bg.g"), 1);
    EXPECT_EQ(Value("bg.b"), 0);
}

namespace {

// A press on a widget of a collection item that empties the collection: the item's link and
// widget are still running in that press when the count changes.
// Margins of -536,870,862 around 101 pixels leave an inline picture 2^30 + 1 pixels wide: its
// raster copy is refused (it had 80 bytes for 85 GB of pixels), and the editor paints and takes
// a click over it.
TEST_F(SkinEndToEnd, APictureWiderThanAnyBitmapIsRefusedAndTheEditorStillPaints)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(skin.LoadSkin("<SKIN width=\"101\" height=\"20\">"
                              "<svg width=\"101\" height=\"20\" h_margin=\"-536870862\">"
                              "<rect width=\"10\" height=\"10\" fill=\"#FF0000\"/></svg></SKIN>",
                              1.0, false))
        << boxes.All();
    GUI::CGenericWindow window;
    ASSERT_NO_FATAL_FAILURE(ShowIn(window, {101, 20}));
    ClickAt({50, 10});
    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

TEST_F(SkinEndToEnd, APressThatRemovesItsOwnItemIsSafe)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(skin.LoadSkin("<SKIN width=\"40\" height=\"20\">"
                              "<PARAM id=\"items\" min=\"0\" max=\"1\" default=\"1\"/>"
                              "<PARAM_LINK from=\"items\" to=\"col.count\"/>"
                              "<ROW><COLLECTION id=\"col\" count=\"1\" max_count=\"1\">"
                              "<PARAM_LINK from=\"w.mouse_down\" to=\"items\" formula=\"1-100*x\"/>"
                              "<WIDGET id=\"w\" background_color=\"#30A030\" width=\"40\" height=\"20\" "
                              "mouse_sensitive=\"true\"/></COLLECTION></ROW></SKIN>",
                              1.0, false))
        << boxes.All();
    GUI::CGenericWindow window;
    ASSERT_NO_FATAL_FAILURE(ShowIn(window, {40, 20}));
    ASSERT_EQ(Value("col.count"), 1);
    GUI::ILightWidget& root = *skin.GetRootLightWidget();
    ASSERT_EQ(Count(root), 1u);
    const Core::C2DPoint origin = skin.GetScreenPosition();
    Win32::Testing::InjectPointerMove(origin.x + 10, origin.y + 10);
    GUI::TestHelpers::Pump();
    Win32::Testing::InjectButton(0, true);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("col.count"), 0);
    EXPECT_EQ(Count(root), 0u);
    Win32::Testing::InjectButton(0, false);
    GUI::TestHelpers::Pump();
    skin.DestroyNativeWindow();
    window.SetContent(nullptr, 0);
    window.DestroyNativeWindow();
}

} // namespace
