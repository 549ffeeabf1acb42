/*
 * Tests the OpenGL library for scripts: its constants, its functions and the records it keeps for
 * display lists. Constants and registration need only an engine, while the drawing tests need a
 * live context. For those, a 3D object placed in a real window calls a script function when the
 * view paints, and the function's outcome is carried back to the test as text. Drawing tests are
 * skipped where OpenGL is unavailable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gui/opengl/object_viewer.h"
#include "gui/opengl/objects_3d.h"
#include "scripting/libraries/gui/opengl_library.h"
#include "tests/gui/opengl/opengl_test_helpers.h"
#include "tests/scripting/gui_libraries/gui_library_test_support.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

namespace {

using namespace Orlo::GUI::OpenGL::TestHelpers;
using Orlo::GUI::OpenGL::C3DObjectBase;
using Orlo::GUI::OpenGL::CGUI3DObjectViewer;
using ScriptTest::CLibraryFixture;
namespace Testing = Orlo::Win32::Testing;

struct COpenGLFixture : CLibraryFixture
{
    COpenGLFixture() : CLibraryFixture({"OpenGL"}) {}
};

TEST(ScriptOpenGL, ConstantsCarryOpenGLValuesAndTypes)
{
    COpenGLFixture f;
    // GL_CLIENT_ALL_ATTRIB_BITS has all 32 bits set, so 4294967295 also proves the constant is
    // unsigned; a signed int would print -1.
    EXPECT_EQ(f.Eval("return \"\" + GL_COLOR_BUFFER_BIT + \",\" + GL_ALL_ATTRIB_BITS + \",\" + "
                     "GL_CLIENT_ALL_ATTRIB_BITS + "
                     "\",\" + GL_VERSION_1_1 + \",\" + GL_POINTS + \",\" + GL_BGRA_EXT + \",\" + GL_LOGIC_OP "
                     "+ \",\" + "
                     "GL_TEXTURE_COMPONENTS + \",\" + GL_EXT_bgra + \",\" + GL_VERTEX_ARRAY_EXT;"),
              "16384,1048575,4294967295,1,0,32993,3057,4099,1,32884");
    // GLbitfield and GLenum are both names of uint.
    EXPECT_EQ(
        f.Eval("GLbitfield b = GL_COLOR_BUFFER_BIT; GLenum e = GL_ALL_ATTRIB_BITS; return \"\" + (b | e);"),
        "1048575");
    // Counts every global property in the engine, so adding or removing one constant changes this
    // number.
    EXPECT_EQ(f.engine.GetEngine()->GetGlobalPropertyCount(), 572u);
}

TEST(ScriptOpenGL, FunctionsOnlyAfterTheLibraryAndOnlyInTheNativeForm)
{
    {
        // The same source fails, then builds once the library is enabled, which also shows that a
        // failed build leaves the engine usable.
        ScriptTest::CEngineFixture plain;
        EXPECT_FALSE(plain.Build("void f() { glClear(GL_COLOR_BUFFER_BIT); }"));
        EXPECT_TRUE(plain.engine.EnableLibrary("OpenGL"));
        EXPECT_TRUE(plain.Build("void f() { glClear(GL_COLOR_BUFFER_BIT); }"));
    }
    // Stays in force for both fixtures below: constants still compile in the generic form, but
    // calls such as glBegin do not.
    ScriptTest::CGenericCalls generic(true);
    COpenGLFixture f;
    EXPECT_TRUE(f.Build("uint f() { return GL_TRIANGLES; }"));
    COpenGLFixture g;
    EXPECT_FALSE(g.Build("void f() { glBegin(GL_TRIANGLES); }"));
}

// An object of a 3D view that runs a script function while the view's context is current.
class CScriptObject final : public C3DObjectBase
{
public:
    // The fixture is kept by reference and must outlive this object, as its module is run at paint
    // time.
    CScriptObject(CLibraryFixture& fixture, std::string function)
        : m_fixture(fixture), m_function(std::move(function))
    {
    }
    // Keeps this text if the view never paints, so a missing paint can't pass for a script that
    // ran.
    std::string result = "<not drawn>";

protected:
    void DrawObject() override { result = m_fixture.Run(m_function.c_str()); }

private:
    CLibraryFixture& m_fixture;
    std::string m_function;
};

class ScriptOpenGLView : public testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body doesn't run, but TearDown still does,
        // with both pointers empty.
        if (!HaveOpenGL())
            GTEST_SKIP() << "no OpenGL through EGL on this machine";
        // All script functions share one module, so an error in any of them fails every test of
        // this class. triangle() leaves large pack values set on purpose, to show that reading the
        // picture back isn't affected by them. lists() opens a second list while the first is
        // recording and asks for another name meanwhile.
        ASSERT_TRUE(m_fixture.Build(
            "void triangle() { glPixelStorei(GL_PACK_ROW_LENGTH, 4096); glPixelStorei(GL_PACK_SKIP_ROWS, "
            "4096);"
            "  glPixelStorei(GL_PACK_SKIP_PIXELS, 4096);"
            "  glMatrixMode(GL_PROJECTION); glPushMatrix(); glLoadIdentity(); glOrtho(0, 64, 0, 64, -1, 1);"
            "  glMatrixMode(GL_MODELVIEW); glPushMatrix(); glLoadIdentity(); glDisable(GL_LIGHTING);"
            "  glDisable(GL_DEPTH_TEST); glClearColor(0, 0, 0, 1); glClear(GL_COLOR_BUFFER_BIT);"
            "  glColor3f(1, 0, 0); glBegin(GL_TRIANGLES); glVertex2i(0, 0); glVertex2i(64, 0); glVertex2i(0, "
            "64);"
            "  glEnd(); glPopMatrix(); glMatrixMode(GL_PROJECTION); glPopMatrix(); "
            "glMatrixMode(GL_MODELVIEW); }"
            "void material() { array<GLfloat> c = {0.25, 0.5, 0.75, 1}; glMaterialfv(GL_FRONT, GL_DIFFUSE, "
            "c); }"
            "void shortMaterial() { array<GLfloat> c = {0.25, 0.5, 0.75}; glMaterialfv(GL_FRONT, GL_DIFFUSE, "
            "c); }"
            "void shortLight() { array<GLint> c = {1, 2}; glLightiv(GL_LIGHT0, GL_SPOT_DIRECTION, c); }"
            "void scalarLight() { array<GLfloat> c = {2}; glLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, c); }"
            "void emptyLight() { array<GLfloat> c; glLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, c); }"
            "void clientArrays() { glEnableClientState(GL_VERTEX_ARRAY); }"
            "void drawArrays() { glDrawArrays(GL_TRIANGLES, 0, 3); }"
            "void lists() { uint name = glGenLists(2); glNewList(name, GL_COMPILE); glVertex3f(0, 0, 0); "
            "  glNewList(name + 1, GL_COMPILE); uint pending = glGenLists(1); glEndList(); glEndList(); "
            "  glCallList(name); }"));
    }
    void TearDown() override
    {
        // The viewer was created inside the window's host, so it goes first, while its parent
        // still exists.
        m_viewer.reset();
        m_top.reset();
    }

    // Draws the view once with the script function; the function's outcome.
    std::string Draw(const char* function)
    {
        // Drops the view of an earlier Draw before its window is replaced, as one test may draw
        // several times.
        m_viewer.reset();
        m_top = std::make_unique<CTopWindow>(64, 64);
        // The viewer gets this pointer too; here it is only read while that viewer is alive.
        m_object = new CScriptObject(m_fixture, function);
        m_viewer = std::make_unique<CGUI3DObjectViewer>(m_object);
        m_viewer->SetSize({64, 64});
        m_viewer->SetVisible(true);
        EXPECT_TRUE(m_viewer->CreateIn(*m_top->host));
        // Painting happens while messages are pumped, so the result is known only after this.
        Pump();
        return m_object->result;
    }

    // Members are destroyed in reverse order, so the fixture, declared first, outlives the viewer
    // and the script object that refers to it.
    CLibraryFixture m_fixture{{"OpenGL"}};
    std::unique_ptr<CTopWindow> m_top;
    CScriptObject* m_object = nullptr;
    std::unique_ptr<CGUI3DObjectViewer> m_viewer;
};

TEST_F(ScriptOpenGLView, ScriptTriangleSurvivesScriptPackState)
{
    EXPECT_EQ(Draw("void triangle()"), "ok");
    // OpenGL counts y from the bottom, the picture from the top. Row 50 of 64 is y 13, and 5 + 13
    // is below 64, so the pixel is inside the triangle; row 10 is y 53, and 58 + 53 is outside.
    EXPECT_EQ(Testing::GetBackingPixel(m_top->handle, 5, 50), 0xFFFF0000u);  // lower left half
    EXPECT_EQ(Testing::GetBackingPixel(m_top->handle, 58, 10), 0xFF000000u); // upper right
    const char* root = std::getenv("ORLO_TEST_DATA");
    const std::string golden =
        std::string(root ? root : "tests/data") + "/scripting/gui_libraries/triangle.png";
    // When the variable is set, the comparison below runs against the picture just written.
    if (std::getenv("ORLO_WRITE_GOLDEN"))
        Testing::WriteScreenshot(m_top->handle, golden);
    // Pinned to Debian 12's Mesa (llvmpipe); a little room for rounding.
    EXPECT_EQ(Testing::FindRowDifferingFromGolden(m_top->handle, golden, 6), -1);
}

TEST_F(ScriptOpenGLView, ArrayFormsCheckTheirLengthByParameter)
{
    // The length needed depends on the parameter: GL_DIFFUSE takes four values, GL_SPOT_DIRECTION
    // three and GL_SPOT_EXPONENT one. A single value therefore passes for the exponent, while two
    // are too few for the direction.
    EXPECT_EQ(Draw("void material()"), "ok");
    EXPECT_EQ(Draw("void shortMaterial()"), "Index out of bounds");
    EXPECT_EQ(Draw("void shortLight()"), "Index out of bounds");
    EXPECT_EQ(Draw("void scalarLight()"), "ok");
    EXPECT_EQ(Draw("void emptyLight()"), "Index out of bounds");
}

TEST_F(ScriptOpenGLView, ClientArraysStayOff)
{
    EXPECT_EQ(Draw("void clientArrays()"), "Client arrays are not available to scripts");
    EXPECT_EQ(Draw("void drawArrays()"), "ok"); // nothing enabled: draws nothing
}

// What the library keeps of a view's lists (their records, parts and names handed out while one
// recorded) goes with the view's context: each view left its records on the thread until the
// process ended.
TEST_F(ScriptOpenGLView, AViewsListRecordsGoWithItsContext)
{
    namespace Library = Orlo::AngelScriptEngine::Testing;
    // Later counts are compared with this baseline, not with zero, so records already present
    // don't matter.
    const size_t before = Library::CountOpenGLListRecords();
    for (int view = 0; view < 3; ++view) {
        EXPECT_EQ(Draw("void lists()"), "ok");
        // Proves that records were made; otherwise the equality after the reset would hold even if
        // nothing had been recorded.
        EXPECT_GT(Library::CountOpenGLListRecords(), before);
        // Only the view is destroyed here; its window stays until the next Draw or TearDown.
        m_viewer.reset();
        EXPECT_EQ(Library::CountOpenGLListRecords(), before);
    }
}

} // namespace
