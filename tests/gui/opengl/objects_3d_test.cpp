/*
 * Tests 3D objects at three depths: their state and change events without any OpenGL context, the
 * geometry they emit as counted from captured drawing, and whole pictures compared with stored
 * ones. Small analytic functions supply the surface and the curves, and a probe object counts its
 * draws, notifications and destruction. The drawing fixtures give the root object to a viewer,
 * which then owns the whole tree and is created inside a top window. The viewer has to go before
 * that window, and tests that draw are skipped where OpenGL is not available.
 */
#include "gui/opengl/objects_3d.h"

#include <GL/gl.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "datamodel/function_captures.h"
#include "gui/opengl/data_objects_3d.h"
#include "gui/opengl/object_viewer.h"
#include "math/function.h"
#include "tests/gui/opengl/opengl_test_helpers.h"
#include "win32/golden_pictures.h"

using namespace Orlo;
using namespace Orlo::GUI::OpenGL;
using namespace Orlo::GUI::OpenGL::TestHelpers;
using Orlo::DataModel::GUIWidgets::C3DColorSurface;
using Orlo::DataModel::GUIWidgets::C3DGrid;
using Orlo::DataModel::GUIWidgets::C3DXYZCurves;
using Orlo::DataModel::Objects::CCaptureCurve;
using Orlo::DataModel::Objects::CCaptureSurface;
using Orlo::DataModel::Objects::CParamInfo;
using Orlo::DataModel::Objects::kParamTypeContinuous;
namespace Testing = Orlo::Win32::Testing;

namespace {

// z = 0.5 + a sin(2 pi x) cos(2 pi y).
class CWave final : public virtual Math::IBinaryFunction
{
public:
    // The default amplitude keeps the values between 0.1 and 0.9, inside the unit range; 0 gives a
    // flat surface at 0.5.
    explicit CWave(double amplitude = 0.4) : m_amplitude(amplitude) {}
    double Evaluate(double x, double y) const override
    {
        return 0.5 + m_amplitude * std::sin(2 * std::numbers::pi * x) * std::cos(2 * std::numbers::pi * y);
    }
    IBinaryFunction* Clone() const override { return new CWave(m_amplitude); }
    const char* GetTypeId() const override { return "{7D1E4A90-0000-4000-8000-0000000000D1}"; }
    // Reports success without writing anything, so reading back leaves the amplitude as it was
    // constructed.
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }

private:
    double m_amplitude;
};

// y = 0.5 + 0.4 sin(2 pi x + phase).
class CSine final : public virtual Math::IFunction
{
public:
    explicit CSine(double phase) : m_phase(phase) {}
    double Evaluate(double x) const override
    {
        return 0.5 + 0.4 * std::sin(2 * std::numbers::pi * x + m_phase);
    }
    IFunction* Clone() const override { return new CSine(m_phase); }
    const char* GetTypeId() const override { return "{7D1E4A90-0000-4000-8000-0000000000D2}"; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }

private:
    double m_phase;
};

// Counts its destructions and what reaches its changed event.
class CProbeObject final : public C3DObjectBase
{
public:
    // The pointer may be null for probes whose destruction nobody counts.
    explicit CProbeObject(int* destroyed = nullptr) : m_destroyed(destroyed)
    {
        GetChangedEvent()->Connect(&m_counter);
    }
    ~CProbeObject() override
    {
        // The counter is a member of this class and dies before the base that holds the event, so
        // it has to be disconnected here.
        GetChangedEvent()->Disconnect(&m_counter);
        if (m_destroyed)
            ++*m_destroyed;
    }
    // Returns the count and sets it back to zero, so each expectation covers just the changes
    // since the previous call.
    int Take() { return std::exchange(m_notified, 0); }
    void Change() { RunChangedCommand(); }
    int draws = 0;

protected:
    void DrawObject() override { ++draws; }

private:
    void Count() { ++m_notified; }
    int* m_destroyed;
    int m_notified = 0;
    Core::TCommand<CProbeObject> m_counter{this, &CProbeObject::Count};
};

// A unit range with its default at 0.5.
const CParamInfo kUnitInfo(kParamTypeContinuous, 0, 1, 0.5);
// The same range with its default at the lower end. The captured functions use it, while the grids
// use the one above, whose default lies in the middle.
const CParamInfo kUnitInfoBottom(kParamTypeContinuous, 0, 1, 0);

struct CSurfaceData
{
    CSurfaceData() : surface(new CWave, true)
    {
        // The infos are passed by address; being constants at namespace scope, they outlive the
        // surfaces that the tests make.
        surface.GetEditableInfo().SetXInfo(&kUnitInfoBottom);
        surface.GetEditableInfo().SetYInfo(&kUnitInfoBottom);
        surface.GetEditableInfo().SetZInfo(&kUnitInfoBottom);
    }
    CCaptureSurface surface;
};

struct CCurvesData
{
    // A phase of pi / 2 turns the second sine into a cosine, so the two curves together trace a
    // circle of radius 0.4 around (0.5, 0.5).
    CCurvesData() : x(new CSine(0), true), y(new CSine(std::numbers::pi / 2), true)
    {
        for (CCaptureCurve* curve : {&x, &y}) {
            curve->GetEditableInfo().SetXInfo(&kUnitInfoBottom);
            curve->GetEditableInfo().SetYInfo(&kUnitInfoBottom);
        }
    }
    CCaptureCurve x;
    CCaptureCurve y;
};

TEST(Objects3D, OpacityIsLimitedAndChangesOfHiddenObjectsStayQuiet)
{
    CProbeObject object;
    struct Case
    {
        float value, stored;
    };
    // The cases run in order on one object that starts at opacity 1, so NaN is expected to leave
    // the 0.25 of the case before it. Only the steps to 0 and to 0.25 change the value, which
    // makes the two notifications below.
    for (const Case& c : {Case{1.5f, 1.0f}, Case{-1.0f, 0.0f}, Case{0.25f, 0.25f}, Case{NAN, 0.25f}}) {
        object.SetOpacity(c.value);
        EXPECT_EQ(object.GetOpacity(), c.stored) << c.value;
    }
    EXPECT_EQ(object.Take(), 2); // 1.5 leaves 1 as it was
    object.SetOpacity(0.25f);
    EXPECT_EQ(object.Take(), 0);

    object.SetVisible(false);
    EXPECT_EQ(object.Take(), 1); // hiding is shown too
    // Changes made while hidden are stored, as the position shows, but not reported, since they
    // could not alter the picture.
    object.SetOpacity(0.5f);
    object.SetPosition(1, 2, 3);
    object.Change();
    EXPECT_EQ(object.Take(), 0);
    EXPECT_EQ(object.GetPositionY(), 2);
    // Hiding what is already hidden is no change.
    object.SetVisible(false);
    EXPECT_EQ(object.Take(), 0);
    object.SetVisible(true);
    EXPECT_EQ(object.Take(), 1);
}

TEST(Objects3D, ChildrenAreInsertedOwnedAndReportTheirChangesUpwards)
{
    int destroyed = 0;
    // The nodes are created with plain new because each parent takes ownership of its children,
    // and the viewer at the end takes the root.
    auto* root = new CProbeObject(&destroyed);
    auto* a = new CProbeObject(&destroyed);
    auto* b = new CProbeObject(&destroyed);
    auto* c = new CProbeObject(&destroyed);
    // Stays outside the tree and has no destruction counter, so it is not part of the total at the
    // end.
    CProbeObject stranger;
    root->AddChild(a, nullptr);
    root->AddChild(b, &stranger); // not a child: at the end
    root->AddChild(c, a);         // before a
    EXPECT_EQ(root->Take(), 3);
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_EQ(root->GetChild(0), c);
    EXPECT_EQ(root->GetChild(1), a);
    EXPECT_EQ(root->GetChild(2), b);
    // An index beyond the last child gives null.
    EXPECT_EQ(root->GetChild(3), nullptr);

    b->Change();
    EXPECT_EQ(root->Take(), 1);
    b->SetVisible(false); // the hidden child must leave the picture
    EXPECT_EQ(root->Take(), 1);
    b->Change();
    EXPECT_EQ(root->Take(), 0);
    root->SetVisible(false);
    // Throws away the notification of the hiding itself, so that the next check sees only what the
    // child causes.
    root->Take();
    a->Change();
    // The child still tells its own listeners, but the hidden root does not pass the change on.
    EXPECT_EQ(root->Take(), 0);
    EXPECT_EQ(a->Take(), 1);

    // The viewer owns the tree and redraws on the root's changes.
    {
        CGUI3DObjectViewer viewer(root);
        EXPECT_EQ(viewer.GetRoot(), root);
    }
    // Deleting the viewer deletes the root, which takes a, b and c with it.
    EXPECT_EQ(destroyed, 4);
}

// A 200 x 200 viewer whose context the tests make current, with the unit cube filling it.
class Objects3DDrawing : public testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp() with m_viewer still null, which is why TearDown() tests it.
        if (!HaveOpenGL())
            GTEST_SKIP() << "no OpenGL through EGL on this machine";
        m_top = std::make_unique<CTopWindow>(200, 200);
        m_root = new C3DCompositeObject;
        m_viewer = std::make_unique<CGUI3DObjectViewer>(m_root);
        m_viewer->SetSize({200, 200});
        ASSERT_TRUE(m_viewer->CreateIn(*m_top->host));
        ASSERT_TRUE(m_viewer->MakeCurrent());
        // Sets OpenGL state, so it must come after the context has been made current.
        UseUnitCubeProjection();
    }
    void TearDown() override
    {
        // The context is released first, then the viewer goes, and last the window that hosts it.
        // The check that follows makes sure the next test does not inherit a current context.
        if (m_viewer)
            m_viewer->ReleaseCurrent();
        m_viewer.reset();
        m_top.reset();
        EXPECT_TRUE(NothingCurrent());
    }
    static CFeedback Draw(I3DObject& object)
    {
        // Draws the object straight into the fixture's context, without adding it to the viewer's
        // tree, so a test can use objects on its own stack.
        return Capture([&] { object.Draw(); });
    }

    std::unique_ptr<CTopWindow> m_top;
    C3DCompositeObject* m_root = nullptr; // owned by the viewer
    std::unique_ptr<CGUI3DObjectViewer> m_viewer;
};

TEST_F(Objects3DDrawing, TheSurfaceMeshFollowsTheXPositionsAndKeepsThePolygonMode)
{
    C3DColorSurface surface;
    const int unquantised = Draw(surface).polygons;
    // Five positions along X leave four columns, while Y keeps its 127 rows.
    surface.GetViewer().GetXConfig().SetPositionsCount(5);
    const int quantised = Draw(surface).polygons;
    // 127 rows of quads in 127 or 4 columns (Mesa may split each quad in two).
    ASSERT_GT(quantised, 0);
    EXPECT_EQ(unquantised % (127 * 127), 0);
    // The ratio holds however many polygons a quad becomes. With one each, 4 * 127 = 508 quads
    // against 127 * 127 = 16,129, and 508 * 127 equals 16,129 * 4.
    EXPECT_EQ(quantised * 127, unquantised * 4);
    EXPECT_EQ(unquantised / (127 * 127), quantised / (4 * 127));

    // Drawn as points, the mode comes back for whatever is drawn next.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    surface.SetDrawStyle(0);
    const CFeedback points = Draw(surface);
    EXPECT_EQ(points.polygons, 0);
    EXPECT_GT(points.points, 0);
    GLint mode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_LINE);
    EXPECT_EQ(mode[1], GL_LINE);
    // The polygon mode is state of the context, so it is set back before the counts that follow.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    // A huge count is bounded per axis: 1,023 columns or rows of quads.
    surface.SetDrawStyle(2);
    for (int axis = 0; axis < 2; ++axis) {
        // One axis gets the huge count and the other three positions, which makes 1,023 * 2 =
        // 2,046 quads. They are multiplied by the polygons per quad that the unquantised mesh
        // showed.
        surface.GetViewer().GetXConfig().SetPositionsCount(axis == 0 ? INT_MAX : 3);
        surface.GetViewer().GetYConfig().SetPositionsCount(axis == 1 ? INT_MAX : 3);
        const CFeedback bounded = Draw(surface);
        // The count means something only if the capture buffer held everything that was drawn.
        EXPECT_FALSE(bounded.overflow);
        EXPECT_EQ(bounded.polygons * 4, unquantised / (127 * 127) * 1023 * 2 * 4) << axis;
    }
}

TEST_F(Objects3DDrawing, TheGridDrawsWholeStepsFromTheDefaultPoint)
{
    C3DGrid grid(&kUnitInfo, &kUnitInfo, &kUnitInfo);
    for (auto* config : {&grid.GetXConfig(), &grid.GetYConfig(), &grid.GetZConfig()})
        config->SetPositionsCount(11);
    const CFeedback lines = Draw(grid);
    // Three planes, each with 11 lines in both of its directions, make 66.
    EXPECT_EQ(lines.lines, 3 * 11 * 2);
    std::set<long> xs;
    // The captured coordinates are floats, so they are rounded to whole pixels before the set
    // removes duplicates.
    for (float x : lines.xs)
        xs.insert(std::lround(x));
    // 0.0, 0.1 ... 1.0 at window x 50 ... 150.
    EXPECT_EQ(xs, (std::set<long>{50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150}));

    // A single position leaves no step between lines, and the whole grid then stays empty, not
    // just its Y lines.
    grid.GetYConfig().SetPositionsCount(1);
    EXPECT_EQ(Draw(grid).lines, 0);
}

TEST_F(Objects3DDrawing, CurvesDrawNMinusOneSegmentsAndRibbonQuadsWithinABound)
{
    CCurvesData data;
    C3DXYZCurves curves(&data.x, &data.y);
    struct Case
    {
        int count;
        int segments;
    };
    // Fewer than two points make no segment. INT_MAX is cut to 65,536 points, which gives the
    // 65,535 segments expected.
    for (const Case& c : {Case{1, 0}, Case{0, 0}, Case{2, 1}, Case{100, 99}, Case{INT_MAX, 65535}}) {
        curves.SetPositionsCount(c.count);
        const CFeedback drawn = Draw(curves);
        EXPECT_FALSE(drawn.overflow);
        EXPECT_EQ(drawn.lines, c.segments) << c.count;
        EXPECT_GE(drawn.polygons, c.segments) << c.count; // one quad each, or two triangles
        EXPECT_LE(drawn.polygons, 2 * c.segments) << c.count;
    }
}

TEST_F(Objects3DDrawing, ADeepTreeStopsBeforeTheMatrixStackOverflows)
{
    // The depth of the stack depends on the OpenGL implementation, so it is asked for and the
    // chain is made eight levels longer.
    GLint limit = 0;
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &limit);
    C3DCompositeObject root;
    C3DObjectBase* parent = &root;
    std::vector<CProbeObject*> chain;
    for (int depth = 0; depth < limit + 8; ++depth) {
        auto* child = new CProbeObject;
        parent->AddChild(child, nullptr);
        chain.push_back(child);
        parent = child;
    }
    // Clears errors left from earlier calls, so the check after the drawing speaks for this
    // drawing alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint before = 0, after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
    root.Draw();
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    // Equal depths show that each push was matched by a pop, also on the level where the descent
    // stopped.
    EXPECT_EQ(before, after);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(chain.front()->draws, 1);
    // The deepest probe lies beyond the stack's limit, so it is left out, while the first one is
    // drawn once.
    EXPECT_EQ(chain.back()->draws, 0);
}

// The view of a skin: a colour surface, a grid and XYZ curves at the element's default camera
// (z -2), centred by the root's position.
class View3DPictures : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveOpenGL())
            GTEST_SKIP() << "no OpenGL through EGL on this machine";
        m_top = std::make_unique<CTopWindow>(160, 120);
        auto* root = new C3DCompositeObject;
        root->SetPosition(-0.5f, -0.5f, -0.5f);
        // The tree owns the surface, the grid and the curves once they are added. The fixture's
        // pointers to them are for the tests' use and end with the viewer.
        m_surface = new DataModel::GUIWidgets::C3DColorSurface(&m_surfaceData.surface);
        m_surface->SetLowColor(0, 0, 255);
        m_surface->SetHighColor(255, 255, 0);
        m_surface->GetViewer().GetXConfig().SetPositionsCount(24);
        m_surface->GetViewer().GetYConfig().SetPositionsCount(24);
        m_grid = new C3DGrid(&kUnitInfo, &kUnitInfo, &kUnitInfo);
        m_curves = new C3DXYZCurves(&m_curvesData.x, &m_curvesData.y);
        m_curves->SetColor(255, 0, 0);
        m_curves->SetPositionsCount(64);
        root->AddChild(m_surface, nullptr);
        root->AddChild(m_grid, nullptr);
        root->AddChild(m_curves, nullptr);
        m_viewer = std::make_unique<CGUI3DObjectViewer>(root);
        m_viewer->SetSize({160, 120});
        m_viewer->SetVisible(true);
        ASSERT_TRUE(m_viewer->CreateIn(*m_top->host));
        m_viewer->SetDefaultTranslationZ(-2);
        // Comes after the new default has been set, so that the view starts from it.
        m_viewer->ResetView();
        Pump();
    }
    void TearDown() override
    {
        m_viewer.reset();
        m_top.reset();
    }
    // With the environment variable set, the picture is written first and then compared with
    // itself, so such a run renews the stored file and cannot detect a difference. A result of -1
    // means that no row differs.
    void ExpectPicture(const std::string& name)
    {
        const std::string golden = GoldenPath(name);
        if (std::getenv("ORLO_WRITE_GOLDEN"))
            Testing::WriteScreenshot(m_top->handle, golden);
        // Pinned to Debian 12's Mesa (llvmpipe); a little room for rounding.
        EXPECT_EQ(Testing::FindRowDifferingFromGolden(m_top->handle, golden, 6), -1) << name;
    }

    // The data is declared before the viewer and so outlives the objects bound to it, even if
    // TearDown() did not reset the viewer first.
    CSurfaceData m_surfaceData;
    CCurvesData m_curvesData;
    std::unique_ptr<CTopWindow> m_top;
    DataModel::GUIWidgets::C3DColorSurface* m_surface = nullptr;
    C3DGrid* m_grid = nullptr;
    C3DXYZCurves* m_curves = nullptr;
    std::unique_ptr<CGUI3DObjectViewer> m_viewer;
};

TEST_F(View3DPictures, SurfaceGridAndCurvesInTheirStyles)
{
    ExpectPicture("view_3d.png");
    // The rotation stays for the pictures that follow. Each change needs a Pump() before the
    // window shows it.
    m_viewer->SetRotationX(-30);
    m_viewer->SetRotationY(20);
    Pump();
    ExpectPicture("view_3d_turned.png");
    m_surface->SetDrawStyle(1);
    Pump();
    ExpectPicture("view_3d_wireframe.png");
    m_surface->SetDrawStyle(0);
    Pump();
    ExpectPicture("view_3d_points.png");
    // Goes back to the filled style, so that the translucent picture blends whole faces and not
    // points.
    m_surface->SetDrawStyle(2);
    m_surface->SetOpacity(0.4f);
    m_curves->SetOpacity(0.5f);
    Pump();
    ExpectPicture("view_3d_translucent.png");
}

TEST_F(View3DPictures, AHiddenObjectIsGoneAfterTheNextPaintAndDataChangesRepaint)
{
    m_grid->SetVisible(false);
    m_curves->SetVisible(false);
    Pump();
    // The middle of the 160 by 120 window. With the grid and the curves hidden, its colour comes
    // from the surface, and it serves as the reference for the checks below.
    const uint32_t shown = Testing::GetBackingPixel(m_top->handle, 80, 60);
    EXPECT_NE(shown, 0xFF000000u);
    m_surface->SetVisible(false);
    Pump();
    // Looks at a point every eight pixels, 20 * 15 = 300 in all, and expects opaque black, the
    // background, at each.
    for (int x = 0; x < 160; x += 8)
        for (int y = 0; y < 120; y += 8)
            EXPECT_EQ(Testing::GetBackingPixel(m_top->handle, x, y), 0xFF000000u) << x << "," << y;
    // A change of the bound surface repaints the view.
    m_surface->SetVisible(true);
    Pump();
    EXPECT_EQ(Testing::GetBackingPixel(m_top->handle, 80, 60), shown);
    // Nothing is called on the viewer here, so a new colour at this pixel can come only from the
    // data's own change reaching the view.
    m_surfaceData.surface.SetValue(CWave(0)); // flat at 0.5
    Pump();
    EXPECT_NE(Testing::GetBackingPixel(m_top->handle, 80, 60), shown);
}

} // namespace
