/*
 * Runs a probe subclass of the widget base against a real context and checks how often its window
 * is made, which pixel format it takes and which context is current afterwards. The probe counts
 * its hooks and compares the current context with its own inside them; the tests read those
 * counters after creation, painting, resizing and destruction. The offered sample count and
 * OpenGL's availability are switches outside the widget, so a test sets them before CreateIn and
 * the fixture puts them back.
 */
#include "gui/opengl/opengl_widget_base.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "tests/gui/opengl/opengl_test_helpers.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::GUI::OpenGL;
using namespace Orlo::GUI::OpenGL::TestHelpers;

namespace {

// Counts the window creations and the hooks, and clears to green.
class CProbe final : public COpenGLWidgetBase
{
public:
    using COpenGLWidgetBase::COpenGLWidgetBase;

    // Counts before the base class handles the message, so a window that is destroyed and made
    // again during CreateIn shows up as two creations.
    void WindowProc(INativeEvent& event) override
    {
        if (event.GetMessage() == Win32::WM_CREATE)
            ++creations;
        COpenGLWidgetBase::WindowProc(event);
    }

    int creations = 0, created = 0, destroying = 0, setUps = 0, scenes = 0, overlays = 0;
    // Starts at -1 so that a context that was never created differs from one with zero samples.
    GLint samples = -1;
    Core::C2DRectangle overlay;
    bool currentInHooks = true;

protected:
    void OnContextCreated() override
    {
        ++created;
        glGetIntegerv(GL_SAMPLES, &samples);
        Check();
    }
    void OnContextDestroying() override
    {
        ++destroying;
        Check();
    }
    void SetUpView() override
    {
        ++setUps;
        Check();
    }
    void DrawScene() override
    {
        ++scenes;
        Check();
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void DrawOverlay(const Core::C2DRectangle& area) override
    {
        ++overlays;
        overlay = area;
    }

private:
    // Latches to false: one hook run under a wrong context is still visible at the end of the
    // test.
    void Check()
    {
        if (Win32::wglGetCurrentContext() != GetRenderingContext())
            currentInHooks = false;
    }
};

class OpenGLWidgetBase : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveOpenGL())
            GTEST_SKIP() << "no OpenGL through EGL on this machine";
    }
    // Runs after a skipped SetUp too, and restores the defaults the other tests count on.
    void TearDown() override
    {
        Win32::Testing::SetOfferedSamples(4);
        Win32::Testing::SetOpenGLUnavailable(false);
    }
};

TEST_F(OpenGLWidgetBase, MultisampledFormatsAsOfferedWithTheWindowMadeAgainOnce)
{
    struct Case
    {
        bool wanted;
        int offered;
        int creations;
        int samples;
        int format;
    };
    // A window's pixel format can be set once, so taking a multisampled one needs a second window.
    // With 4 samples offered the probe sees two creations and format 2, with 2 offered format 3.
    // If none are offered or none are wanted, the first window stays and the chosen format remains
    // -1.
    const Case cases[] = {{true, 4, 2, 4, 2}, {true, 2, 2, 2, 3}, {true, 0, 1, 0, -1}, {false, 4, 1, 0, -1}};
    for (const Case& c : cases) {
        Win32::Testing::SetOfferedSamples(c.offered);
        // Declared before the widget, so the widget is destroyed first, while its parent window
        // still exists.
        CTopWindow top(200, 100);
        CProbe widget(c.wanted);
        widget.SetSize({120, 80});
        ASSERT_TRUE(widget.CreateIn(*top.host));
        EXPECT_EQ(widget.creations, c.creations) << c.offered << c.wanted;
        EXPECT_EQ(widget.created, 1);
        // Mesa may round a sample count up to one it supports (llvmpipe has 4 only).
        if (c.samples == 0)
            EXPECT_EQ(widget.samples, 0) << c.offered << c.wanted;
        else
            EXPECT_GE(widget.samples, c.samples) << c.offered << c.wanted;
        EXPECT_EQ(widget.GetChosenPixelFormat(), c.format);
        EXPECT_NE(widget.GetRenderingContext(), nullptr);
        EXPECT_TRUE(NothingCurrent());
    }
}

TEST_F(OpenGLWidgetBase, HooksRunWithTheContextCurrentAndNothingStaysCurrent)
{
    CTopWindow top(200, 100);
    CProbe widget(true);
    widget.SetSize({120, 80});
    widget.SetVisible(true);
    ASSERT_TRUE(widget.CreateIn(*top.host));
    EXPECT_NE(std::string(widget.GetVendor()).find("Mesa"), std::string::npos);
    EXPECT_NE(std::string(widget.GetRenderer()).find("llvmpipe"), std::string::npos);
    EXPECT_FALSE(std::string(widget.GetVersion()).empty());
    // Nothing has been pumped yet, so this call to SetUpView came from CreateIn itself.
    EXPECT_GE(widget.setUps, 1);
    Pump();
    EXPECT_GE(widget.scenes, 1);
    EXPECT_EQ(widget.overlays, widget.scenes);
    EXPECT_EQ(widget.overlay.width, 120);
    EXPECT_EQ(widget.overlay.height, 80);
    // Opaque green at the middle of the 120 x 80 view, read from the top window's pixels: the
    // child's picture has reached its parent.
    EXPECT_EQ(Win32::Testing::GetBackingPixel(top.handle, 60, 40), 0xFF00FF00u);
    EXPECT_TRUE(NothingCurrent());

    const int setUps = widget.setUps;
    widget.SetSize({150, 90});
    Pump();
    EXPECT_GT(widget.setUps, setUps);
    // (140, 85) lies outside the old 120 x 80 and inside the new 150 x 90, so green here proves
    // that the added area was painted.
    EXPECT_EQ(Win32::Testing::GetBackingPixel(top.handle, 140, 85), 0xFF00FF00u);
    EXPECT_TRUE(NothingCurrent());

    widget.DestroyNativeWindow();
    EXPECT_EQ(widget.destroying, 1);
    EXPECT_EQ(widget.GetRenderingContext(), nullptr);
    EXPECT_TRUE(widget.currentInHooks);
    EXPECT_TRUE(NothingCurrent());
    // A new window starts again from no format.
    ASSERT_TRUE(widget.CreateIn(*top.host));
    EXPECT_EQ(widget.GetChosenPixelFormat(), 2);
    EXPECT_NE(widget.GetRenderingContext(), nullptr);
}

TEST_F(OpenGLWidgetBase, WithoutOpenGLAPaintOnlyValidates)
{
    Win32::Testing::SetOpenGLUnavailable(true);
    CTopWindow top(200, 100);
    CProbe widget(true);
    widget.SetSize({120, 80});
    widget.SetVisible(true);
    ASSERT_TRUE(widget.CreateIn(*top.host));
    EXPECT_EQ(widget.creations, 1);
    EXPECT_EQ(widget.created, 0);
    EXPECT_EQ(widget.GetRenderingContext(), nullptr);
    EXPECT_STREQ(widget.GetVendor(), "");
    widget.InvalidateAll();
    Pump();
    Win32::RECT update{};
    // No update region is left although nothing was drawn. Without that validation the paint
    // message would come back for ever and Pump would hang.
    EXPECT_FALSE(Win32::GetUpdateRect(widget.GetNativeHandle(), &update, false));
    EXPECT_EQ(widget.scenes, 0);
    EXPECT_TRUE(NothingCurrent());
}

// A host keeps its own context current on its GUI thread: every step of ours gives it back.
TEST_F(OpenGLWidgetBase, TheHostsContextStaysCurrentAcrossEveryStep)
{
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
    // EGL starts out bound to OpenGL ES, so without this call the context below would be an ES
    // one.
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
    // The surface type must be named because it defaults to window surfaces, which a surfaceless
    // display does not have.
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    ASSERT_TRUE(eglChooseConfig(display, attributes, &config, 1, &count));
    EGLContext host = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    ASSERT_NE(host, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, host));
    glClearColor(0.25f, 0.5f, 0.75f, 1); // the host's state, seen again afterwards
    {
        // The block ends the widget and its window before the host's state is read back.
        CTopWindow top(200, 100);
        CProbe widget(true);
        widget.SetSize({120, 80});
        widget.SetVisible(true);
        ASSERT_TRUE(widget.CreateIn(*top.host));
        EXPECT_EQ(eglGetCurrentContext(), host);
        Pump();
        EXPECT_GE(widget.scenes, 1);
        EXPECT_EQ(eglGetCurrentContext(), host);
        widget.SetSize({100, 70});
        Pump();
        EXPECT_EQ(eglGetCurrentContext(), host);
        widget.DestroyNativeWindow();
        EXPECT_EQ(eglGetCurrentContext(), host);
        EXPECT_TRUE(widget.currentInHooks);
    }
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // The probe clears with a green of 1, so a value other than 0.5 would mean that it had drawn
    // in the host's context.
    EXPECT_FLOAT_EQ(clear[1], 0.5f);
    // Released first, because destroying a context that is still current only marks it for
    // deletion.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, host);
    EXPECT_TRUE(NothingCurrent());
}

} // namespace
