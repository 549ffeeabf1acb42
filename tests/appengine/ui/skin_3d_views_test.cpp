#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/ui/script_canvas.h"
#include "appengine/ui/skin_3d_views.h"
#include "appengine/ui/skin_curve_views.h"
#include "core/memory_share.h"
#include "core/message_log.h"
#include "gui/opengl/data_objects_3d.h"
#include "gui/opengl/object_viewer.h"
#include "gui/widget_adapter.h"
#include "tests/appengine/model/script_engine_doubles.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "win32/golden_pictures.h"
#include "win32/wgl.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::CBoxRecorder;
using Orlo::GUI::OpenGL::C3DObjectBase;
using Orlo::GUI::OpenGL::CGUI3DObjectViewer;
namespace Widgets = Orlo::DataModel::GUIWidgets;

namespace {

using Orlo::AppEngine::TestSupport::kViewsModel;

bool HaveOpenGL()
{
    Win32::HDC screen = Win32::GetDC(nullptr);
    const bool have = Win32::DescribePixelFormat(screen, 1, 0, nullptr) > 0;
    Win32::ReleaseDC(nullptr, screen);
    return have;
}

// The 3D views among the windows under window, depth first.
void FindViewers(Win32::HWND window, std::vector<CGUI3DObjectViewer*>& viewers)
{
    for (Win32::HWND child = Win32::GetWindow(window, Win32::GW_CHILD); child;
         child = Win32::GetWindow(child, Win32::GW_HWNDNEXT)) {
        if (auto* viewer = dynamic_cast<CGUI3DObjectViewer*>(GUI::GetWidgetForWindow(child)))
            viewers.push_back(viewer);
        FindViewers(child, viewers);
    }
}

GLint GLInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// An engine whose scripts draw with OpenGL: "quad" a unit square in the colour of the first
// object's "color" (red), "careless" the same square left with a matrix and attributes pushed and
// the projection matrix current, "depth" records the model-view stack depth it starts at.
class CGLEngine final : public IAppScriptEngine
{
public:
    explicit CGLEngine(std::vector<std::string>& journal) : m_journal(journal) {}
    bool SetObjectClass(const char*, const char*) override { return true; }
    bool DeclareObjects(Runtime::IConstDynamicObjectsDictionary*, Core::IMessageLog*) override
    {
        return true;
    }
    bool AttachObjects(Runtime::IConstDynamicObjectsDictionary*, Core::IMessageLog*) override { return true; }
    bool AddScriptFile(const char*, Core::IMessageLog*) override { return true; }
    bool AddScriptCode(const char*, const char*, Core::IMessageLog*, int) override { return true; }
    bool EnableLibrary(const char* name) override
    {
        m_journal.push_back(std::string("library ") + name);
        return true;
    }
    Core::ICommand* CreateScriptCommand(const char* code, const char* thisId, const char*, int line) override
    {
        m_journal.push_back(std::string("compile ") + code + " as " + (thisId ? thisId : "(none)") +
                            " line " + std::to_string(line));
        return Core::MakeCommand([this, text = std::string(code)] {
                   if (text == "depth") {
                       m_journal.push_back("depth " + std::to_string(GLInteger(GL_MODELVIEW_STACK_DEPTH)));
                       return;
                   }
                   m_journal.push_back("run " + text);
                   if (text == "careless") {
                       glPushAttrib(GL_CURRENT_BIT);
                       glPushMatrix();
                       glPushMatrix();
                   }
                   glColor3f(1.0f, 0.0f, 0.0f);
                   glBegin(GL_QUADS);
                   glVertex3f(-0.25f, -0.25f, 0.0f);
                   glVertex3f(0.25f, -0.25f, 0.0f);
                   glVertex3f(0.25f, 0.25f, 0.0f);
                   glVertex3f(-0.25f, 0.25f, 0.0f);
                   glEnd();
                   if (text == "careless") {
                       glColor3f(0.0f, 0.0f, 1.0f);
                       glMatrixMode(GL_PROJECTION);
                       glPushMatrix();
                       glLoadIdentity();
                   }
               })
            .release();
    }
    bool Build(Core::IMessageLog*) override { return true; }
    void Disconnect() override {}

private:
    std::vector<std::string>& m_journal;
};

class CGLEngines final : public IAppScriptEngineFactory
{
public:
    IAppScriptEngine* CreateEngine(const CScriptEngineOptions*) override { return new CGLEngine(journal); }
    std::vector<std::string> journal;
};

C3DObjectBase* Child(C3DObjectBase* object, int index)
{
    return object ? dynamic_cast<C3DObjectBase*>(object->GetChild(index)) : nullptr;
}

class Skin3DViews : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void TearDown() override
    {
        if (m_window.GetNativeHandle()) {
            m_skin->DestroyNativeWindow();
            m_window.SetContent(nullptr, 0);
            m_window.DestroyNativeWindow();
        }
        GUI::TestHelpers::Pump();
    }

    bool Load(const std::string& views, bool withEngine = false, const std::string& wanted = "")
    {
        m_skin = std::make_unique<CGUISkinWidget>();
        m_skin->SetShowMessages(true);
        m_skin->SetShowWarnings(true);
        if (withEngine)
            m_skin->GetModel().SetScriptEngineFactory(
                m_glEngine ? static_cast<IAppScriptEngineFactory*>(&m_glEngines) : &m_engines);
        const std::string text = std::string("<SKIN width=\"160\" height=\"120\">") + kViewsModel +
                                 "<EXPOSED_OBJECTS object_ids=\"p;c;s;" + wanted + "\"/></MODEL>" + views +
                                 "</SKIN>";
        return m_skin->LoadSkin(text.c_str(), 1.0, false);
    }

    // Opens the skin in a window and finds the view of the given x ratio.
    CGUI3DObjectViewer* Open(float xRatio = 1.0f)
    {
        m_window.flags = GUI::CGenericWindow::kBorderless;
        m_window.SetSize({160, 120});
        EXPECT_TRUE(m_window.Create(nullptr));
        EXPECT_TRUE(m_skin->CreateIn(static_cast<GUI::IWindow&>(m_window)));
        m_window.SetVisible(true);
        GUI::TestHelpers::Pump();
        std::vector<CGUI3DObjectViewer*> viewers;
        FindViewers(m_window.GetNativeHandle(), viewers);
        for (CGUI3DObjectViewer* viewer : viewers)
            if (viewer->GetScaleX() == xRatio)
                return viewer;
        return nullptr;
    }

    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        auto* param = FindParamById(m_skin->GetObjects(), id, false);
        EXPECT_NE(param, nullptr) << id;
        return param;
    }

    ScriptEngineDoubles::Journal m_journal;
    ScriptEngineDoubles::CFakeScriptEngineFactory m_engines{m_journal};
    CGLEngines m_glEngines;
    bool m_glEngine = false;
    std::unique_ptr<CGUISkinWidget> m_skin;
    GUI::CGenericWindow m_window;
};

constexpr const char* kFourItems =
    "<VIEW_3D id=\"v\" width=\"160\" height=\"120\" transform.rx=\"-60\" transform.rz=\"30\">"
    "<COLOR_SURFACE_3D id=\"cs\" surface_id=\"s\" x_positions_count=\"16\" y_positions_count=\"16\" "
    "low_color=\"#0000FF\" high_color=\"#FFFF00\" x_position=\"-0.5\" y_position=\"-0.5\" "
    "z_position=\"-0.5\"/>"
    "<GRID_3D x_param_info_id=\"p\" y_param_info_id=\"p\" z_param_info_id=\"p\" x_positions_count=\"4\" "
    "y_positions_count=\"4\" z_positions_count=\"4\" x_position=\"-0.5\" y_position=\"-0.5\" "
    "z_position=\"-0.5\"/>"
    "<XY_CURVES_3D id=\"xy\" x_curve_id=\"c\" y_curve_id=\"c\" color=\"#FF0000\" positions_count=\"32\" "
    "x_position=\"-0.5\" y_position=\"-0.5\" z_position=\"-0.5\"/>"
    "</VIEW_3D>";

// The view's defaults, the items in document order with their attributes, and the exposures.
TEST_F(Skin3DViews, AViewWithItsItemsInDocumentOrder)
{
    if (!HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<VIEW_3D id=\"plain\" width=\"10\" height=\"10\"/>"
                     "<VIEW_3D id=\"v\" x_ratio=\"0.5\" width=\"20\" height=\"20\">"
                     "<COLOR_SURFACE_3D id=\"cs\" surface_id=\"s\" draw_style=\"points\" opacity=\"0.5\" "
                     "x_zoom=\"2\" y_positions_count=\"70000\"/>"
                     "<GRID_3D x_param_info_id=\"p\" y_param_info_id=\"p\" z_param_info_id=\"p\" "
                     "visible=\"false\"><XY_CURVES_3D id=\"xy\" x_curve_id=\"c\" y_curve_id=\"c\" "
                     "positions_count=\"99999\" z_position=\"0.25\"/></GRID_3D>"
                     "<XY_CURVES_3D x_curve_id=\"c\" y_curve_id=\"c\"/>"
                     "<COLOR_SURFACE_3D surface_id=\"s\" draw_style=\"wireframe\"/>"
                     "</VIEW_3D>",
                     false,
                     "plain.transform.tz;plain.transform.rx;plain.x_ratio;v.x_ratio;v.transform.rx;"
                     "cs.draw_style;cs.opacity;cs.x_zoom;cs.y_positions_count;xy.positions_count;v.vendor"))
        << boxes.All();
    EXPECT_NE(boxes.All().find("positions_count: 99999 is out of range, 65536 is used instead."),
              std::string::npos)
        << boxes.All();
    // The items' axes are those of the flat views, published under the item's id.
    EXPECT_NE(boxes.All().find("y_positions_count: 70000 is out of range, 65536 is used instead."),
              std::string::npos)
        << boxes.All();
    EXPECT_DOUBLE_EQ(Param("cs.x_zoom")->GetValue(), 2.0);
    EXPECT_DOUBLE_EQ(Param("cs.y_positions_count")->GetValue(), 65536.0);

    // A view without attributes looks from z = -2, unturned, at unit ratios.
    EXPECT_DOUBLE_EQ(Param("plain.transform.tz")->GetValue(), -2.0);
    EXPECT_DOUBLE_EQ(Param("plain.transform.rx")->GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(Param("plain.x_ratio")->GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(Param("v.x_ratio")->GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(Param("plain.transform.rx")->GetInfo().GetMin(), -180.0);
    EXPECT_DOUBLE_EQ(Param("plain.transform.tz")->GetInfo().GetMax(), 0.0);

    CGUI3DObjectViewer* viewer = Open(0.5f);
    ASSERT_NE(viewer, nullptr);
    auto* root = dynamic_cast<C3DObjectBase*>(viewer->GetRoot());
    ASSERT_EQ(root->GetChildCount(), 4);
    auto* surface = dynamic_cast<Widgets::C3DColorSurface*>(root->GetChild(0));
    auto* grid = dynamic_cast<Widgets::C3DGrid*>(root->GetChild(1));
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(grid, nullptr);
    EXPECT_NE(dynamic_cast<Widgets::C3DXYZCurves*>(root->GetChild(2)), nullptr);
    EXPECT_EQ(dynamic_cast<Widgets::C3DColorSurface*>(root->GetChild(3))->GetDrawStyle(), 1);
    // "points" draws points although the exposure offers only wireframe and solid.
    EXPECT_EQ(surface->GetDrawStyle(), 0);
    EXPECT_EQ(Param("cs.draw_style")->GetInfo().GetMin(), 1.0);
    EXPECT_FLOAT_EQ(surface->GetOpacity(), 0.5f);
    EXPECT_NE(surface->GetViewer().GetSurface(), nullptr);
    EXPECT_FALSE(grid->IsVisible());
    EXPECT_NE(grid->GetZConfig().GetParamInfo(), nullptr);
    // The nested item is the grid's child, at its own position.
    auto* nested = dynamic_cast<Widgets::C3DXYZCurves*>(grid->GetChild(0));
    ASSERT_NE(nested, nullptr);
    EXPECT_FLOAT_EQ(nested->GetPositionZ(), 0.25f);
    EXPECT_EQ(nested->GetPositionsCount(), kMaxPositionsCount);

    // Exposures drive the view and the items.
    Param("v.transform.rx")->SetValue(45);
    EXPECT_NEAR(viewer->GetRotationX(), 45.0f, 1e-3);
    Param("cs.draw_style")->SetValue(1);
    EXPECT_EQ(surface->GetDrawStyle(), 1);
    Param("cs.opacity")->SetValue(0.25);
    EXPECT_FLOAT_EQ(surface->GetOpacity(), 0.25f);
    Param("cs.x_zoom")->SetValue(3);
    EXPECT_FLOAT_EQ(surface->GetViewer().GetXConfig().GetZoom(), 3.0f);
    Param("xy.positions_count")->SetValue(1e12);
    EXPECT_EQ(nested->GetPositionsCount(), kMaxPositionsCount);
    // The context's texts, once it exists.
    auto* vendor = FindConstStringById(m_skin->GetObjects(), "v.vendor", false);
    ASSERT_NE(vendor, nullptr);
    EXPECT_STRNE(vendor->GetValue(), "");
}

// Misplaced items and the script object's errors.
TEST_F(Skin3DViews, ErrorsOfMisplacedItemsAndScriptObjects)
{
    struct Case
    {
        const char* skin;
        bool engine;
        bool loads;
        const char* message;
    };
    const Case cases[] = {
        {"<VIEW_3D><VIEW_3D/></VIEW_3D>", false, false, "Cannot instantiate a 3D viewer within another"},
        {"<GRID_3D/>", false, false, "Cannot create 3D Object outside of a 3D Viewer"},
        {"<ROW><COLOR_SURFACE_3D/></ROW>", false, false, "Cannot create 3D Object outside of a 3D Viewer"},
        {"<GL_OBJECT_3D render_script=\"x\"/>", true, false,
         "Cannot create 3D Object outside of a 3D Viewer"},
        {"<VIEW_3D><GL_OBJECT_3D render_script=\"x\"/></VIEW_3D>", false, true,
         "no script engine available, cannot use script."},
        {"<VIEW_3D><GL_OBJECT_3D render_script=\"\"/></VIEW_3D>", true, false,
         "render_script attribute is empty"},
        {"<VIEW_3D><GL_OBJECT_3D/></VIEW_3D>", true, false, "render_script attribute is empty"},
    };
    for (const Case& c : cases) {
        CBoxRecorder boxes;
        EXPECT_EQ(Load(c.skin, c.engine), c.loads) << c.skin;
        EXPECT_NE(boxes.All().find(c.message), std::string::npos) << c.skin << "\n" << boxes.All();
        m_skin.reset();
    }
}

// A persistent viewpoint's transform exists without the document naming it elsewhere.
TEST_F(Skin3DViews, APersistentViewpointExposesItsTransform)
{
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<VIEW_3D id=\"v\" persistent_viewpoint=\"true\" transform.ry=\"20\"/>")) << boxes.All();
    EXPECT_DOUBLE_EQ(Param("v.transform.ry")->GetValue(), 20.0);
    EXPECT_DOUBLE_EQ(Param("v.transform.tz")->GetValue(), -2.0);
    ASSERT_TRUE(Load("<VIEW_3D id=\"v\" transform.ry=\"20\"/>")) << boxes.All();
    EXPECT_EQ(FindParamById(m_skin->GetObjects(), "v.transform.ry", false), nullptr);
}

// Thirty nested items: the tree stops at 24 levels with a warning, and the view still draws.
TEST_F(Skin3DViews, DeepNestingStopsAt24Levels)
{
    if (!HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    std::string items;
    for (int i = 0; i < 30; ++i)
        items += "<GRID_3D x_param_info_id=\"p\">";
    for (int i = 0; i < 30; ++i)
        items += "</GRID_3D>";
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<VIEW_3D width=\"40\" height=\"40\">" + items + "</VIEW_3D>")) << boxes.All();
    EXPECT_NE(boxes.All().find("3D items nest at most 24 levels deep"), std::string::npos) << boxes.All();
    CGUI3DObjectViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    auto* level = dynamic_cast<C3DObjectBase*>(viewer->GetRoot());
    int depth = 0;
    while ((level = Child(level, 0)) != nullptr)
        ++depth;
    EXPECT_EQ(depth, int(kMax3DItemDepth));
    viewer->InvalidateAll();
    GUI::TestHelpers::Pump();
}

// A collection inside a view adds its items' objects to the view's tree: they leave it with their
// item, retired or gone, and a retired item brings them back. Every rise of the count added
// objects that stayed drawn (12,002 after 6,000 cycles) and outlived their items. An item's own
// nested objects go with it; the view draws what is left.
TEST_F(Skin3DViews, ACollectionsItemsTakeTheirObjectsOutOfTheViewWithThem)
{
    if (!HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<VIEW_3D width=\"40\" height=\"40\"><GRID_3D x_param_info_id=\"p\"/>"
                     "<COLLECTION id=\"col\" count=\"0\" max_count=\"10\"><GRID_3D x_param_info_id=\"p\">"
                     "<GRID_3D x_param_info_id=\"p\"/></GRID_3D></COLLECTION></VIEW_3D>",
                     false, "col.count"))
        << boxes.All();
    CGUI3DObjectViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    auto* root = dynamic_cast<C3DObjectBase*>(viewer->GetRoot());
    ASSERT_NE(root, nullptr);
    std::vector<C3DObjectBase*> items;
    for (int cycle = 0; cycle < 50; ++cycle) {
        Param("col.count")->SetValue(2);
        ASSERT_EQ(root->GetChildCount(), 3) << cycle;
        EXPECT_EQ(Child(root, 2)->GetChildCount(), 1);
        // Retired items come back with their own objects, in their places.
        if (cycle == 0)
            items = {Child(root, 1), Child(root, 2)};
        EXPECT_EQ((std::vector<C3DObjectBase*>{Child(root, 1), Child(root, 2)}), items) << cycle;
        viewer->InvalidateAll();
        GUI::TestHelpers::Pump();
        Param("col.count")->SetValue(0);
        ASSERT_EQ(root->GetChildCount(), 1) << cycle;
    }
    viewer->InvalidateAll();
    GUI::TestHelpers::Pump();
    Param("col.count")->SetValue(1); // the skin unloads with an item standing
    EXPECT_EQ(root->GetChildCount(), 2);
}

// A view with its three data items, drawn by Mesa's software renderer.
TEST_F(Skin3DViews, TheViewIsDrawnInTheWindow)
{
    if (!HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    CBoxRecorder boxes;
    ASSERT_TRUE(Load(kFourItems)) << boxes.All();
    ASSERT_NE(Open(), nullptr);
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string path = std::string(root) + "/appengine/skin_view_3d.png";
    if (std::getenv("ORLO_WRITE_GOLDEN")) { // refreshes the picture after a deliberate change
        ASSERT_TRUE(Win32::Testing::WriteScreenshot(m_window.GetNativeHandle(), path));
    }
    // Pinned to Debian 12's Mesa (llvmpipe); a little room for rounding.
    EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(m_window.GetNativeHandle(), path, 6), -1);
}

// Scripted objects: compiled in the "OpenGL" library under their ids, placed in document order
// and nested like the other items, redrawn by ".Invalidate", silent once the skin is gone.
TEST_F(Skin3DViews, ScriptedObjectsDrawThroughTheirScripts)
{
    if (!HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    m_glEngine = true;
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<VIEW_3D width=\"40\" height=\"40\">\n"
                     "<GL_OBJECT_3D id=\"g\" render_script=\"careless\" requires=\"p\" x_position=\"0.5\">"
                     "<GL_OBJECT_3D render_script=\"depth\"/></GL_OBJECT_3D>"
                     "<GL_OBJECT_3D render_script=\"depth\" opacity=\"1.5\"/>"
                     "</VIEW_3D>",
                     true, "g.Invalidate;g.opacity"))
        << boxes.All();
    // Lines count from 0 in the script's origin: the elements stand on the document's second line.
    const std::vector<std::string> compiled = {"library OpenGL", "compile careless as g line 1",
                                               "library OpenGL", "compile depth as (none) line 1",
                                               "library OpenGL", "compile depth as (none) line 1"};
    EXPECT_EQ(m_glEngines.journal, compiled);
    CGUI3DObjectViewer* viewer = Open();
    ASSERT_NE(viewer, nullptr);
    auto* root = dynamic_cast<C3DObjectBase*>(viewer->GetRoot());
    ASSERT_EQ(root->GetChildCount(), 2);
    auto* careless = dynamic_cast<C3DGLScriptObject*>(root->GetChild(0));
    auto* sibling = dynamic_cast<C3DGLScriptObject*>(root->GetChild(1));
    ASSERT_NE(careless, nullptr);
    ASSERT_NE(sibling, nullptr);
    EXPECT_NE(dynamic_cast<C3DGLScriptObject*>(careless->GetChild(0)), nullptr);
    EXPECT_FLOAT_EQ(careless->GetPositionX(), 0.5f);
    EXPECT_FLOAT_EQ(sibling->GetOpacity(), 1.0f);

    // The nested object draws one level deeper than its sibling, whatever its parent's script
    // left pushed: the careless script's matrices are taken back before the sibling draws.
    m_glEngines.journal.clear();
    auto* invalidate = FindActionById(m_skin->GetObjects(), "g.Invalidate", false);
    ASSERT_NE(invalidate, nullptr);
    invalidate->Execute();
    GUI::TestHelpers::Pump();
    std::vector<std::string> depths;
    for (const std::string& line : m_glEngines.journal)
        if (line.rfind("depth ", 0) == 0)
            depths.push_back(line);
    ASSERT_EQ(depths.size(), 2u) << testing::PrintToString(m_glEngines.journal);
    EXPECT_EQ(std::stoi(depths[0].substr(6)), std::stoi(depths[1].substr(6)) + 1);

    // Hidden, the object asks for no redraw; unloaded, no script runs again.
    careless->SetVisible(false);
    int changes = 0;
    auto counter = Core::MakeCommand([&changes] { ++changes; });
    careless->GetChangedEvent()->Connect(counter.get());
    careless->Invalidate();
    EXPECT_EQ(changes, 0);
    careless->GetChangedEvent()->Disconnect(counter.get());
    careless->SetVisible(true);
    m_glEngines.journal.clear();
    m_skin->UnloadSkin();
    GUI::TestHelpers::Pump();
    EXPECT_TRUE(m_glEngines.journal.empty()) << testing::PrintToString(m_glEngines.journal);
}

// A view with a scripted square beside a grid, drawn by Mesa's software renderer: the square's
// script leaves a colour, matrices and the projection current, and the grid is drawn as ever.
TEST_F(Skin3DViews, AScriptedObjectIsDrawnInTheView)
{
    if (!HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    m_glEngine = true;
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<VIEW_3D width=\"160\" height=\"120\" transform.rx=\"-30\">"
                     "<GL_OBJECT_3D render_script=\"careless\" x_position=\"-0.4\"/>"
                     "<GRID_3D x_param_info_id=\"p\" y_param_info_id=\"p\" z_param_info_id=\"p\" "
                     "x_positions_count=\"4\" y_positions_count=\"4\" z_positions_count=\"4\" "
                     "x_position=\"-0.5\" y_position=\"-0.5\" z_position=\"-0.5\"/>"
                     "<GL_OBJECT_3D render_script=\"quad\" x_position=\"0.4\"/>"
                     "</VIEW_3D>",
                     true))
        << boxes.All();
    ASSERT_NE(Open(), nullptr);
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string path = std::string(root) + "/appengine/skin_view_3d_script.png";
    if (std::getenv("ORLO_WRITE_GOLDEN")) { // refreshes the picture after a deliberate change
        ASSERT_TRUE(Win32::Testing::WriteScreenshot(m_window.GetNativeHandle(), path));
    }
    EXPECT_EQ(Win32::Testing::FindRowDifferingFromGolden(m_window.GetNativeHandle(), path, 6), -1);
}

// A view 16384 pixels a side in a small editor would draw into framebuffers of gigabytes (its
// colour, depth and samples, their resolved and read-back copies), made while the skin opens: they
// are refused past the skin's memory share, said once in its log, and the view shows what a
// cleared one would.
TEST_F(Skin3DViews, AHugeViewsFramebufferIsRefusedPastTheSkinsShare)
{
    if (!HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    CBoxRecorder boxes;
    ASSERT_TRUE(Load("<VIEW_3D width=\"16384\" height=\"16384\"><GRID_3D x_param_info_id=\"p\" "
                     "y_param_info_id=\"p\" z_param_info_id=\"p\"/></VIEW_3D>"))
        << boxes.All();
    ASSERT_NE(Open(), nullptr);
    Win32::InvalidateRect(m_window.GetNativeHandle(), nullptr, Win32::TRUE);
    GUI::TestHelpers::Pump();
    EXPECT_LT(m_skin->GetModel().GetMemoryShare()->GetUsed(), Win32::kOpenGLContextBytes + (uint64_t(1) << 20));
    int told = 0;
    for (const CoreUtilities::CMessageEntry& entry : m_skin->GetLog().GetEntries())
        told += std::string(entry.text.GetString()).find("an OpenGL view of ") == 0;
    EXPECT_EQ(told, 1);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{80, 60}, std::pair{159, 119}})
        EXPECT_EQ(Win32::Testing::GetBackingPixel(m_window.GetNativeHandle(), x, y), 0xFF000000u)
            << x << ", " << y;
}

// Each view's context holds its bytes of the skin's share, however small the view: a thousand
// views of one pixel are refused past the share, with one line in the log, instead of passing
// gigabytes.
TEST_F(Skin3DViews, AThousandViewsAreRefusedAtTheSkinsShare)
{
    if (!HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    const uint64_t defaultLimit = Core::CMemoryShare::GetDefaultLimit();
    Core::CMemoryShare::SetDefaultLimit(8 * Win32::kOpenGLContextBytes);
    CBoxRecorder boxes;
    const bool loaded = Load("<ROW><REPEAT count=\"1000\"><VIEW_3D width=\"1\" height=\"1\"/></REPEAT></ROW>");
    Core::CMemoryShare::SetDefaultLimit(defaultLimit);
    ASSERT_TRUE(loaded) << boxes.All();
    Open();
    std::vector<CGUI3DObjectViewer*> viewers;
    FindViewers(m_window.GetNativeHandle(), viewers);
    EXPECT_EQ(viewers.size(), 1000u);
    int withContext = 0;
    for (CGUI3DObjectViewer* viewer : viewers)
        withContext += viewer->GetRenderingContext() != nullptr;
    EXPECT_GT(withContext, 0);
    EXPECT_LT(withContext, 8);
    EXPECT_LE(m_skin->GetModel().GetMemoryShare()->GetUsed(), 8 * Win32::kOpenGLContextBytes);
    int told = 0;
    for (const CoreUtilities::CMessageEntry& entry : m_skin->GetLog().GetEntries())
        told += std::string(entry.text.GetString()).find("an OpenGL context") != std::string::npos;
    EXPECT_EQ(told, 1);
}

} // namespace
