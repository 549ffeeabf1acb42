#include <gtest/gtest.h>

#include <string>

#include "appengine/ui/skin_widget.h"
#include "gui/gui_utilities.h"
#include "gui/window_classes.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/wgl.h"
#include "win32/window_driver.h"

// Skins whose elements draw through the real script engine: a GL_OBJECT_3D through the "OpenGL"
// library in its view's context, a CANVAS through "Ol::Graphics" on its surface.
using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

bool HaveOpenGL()
{
    Win32::HDC screen = Win32::GetDC(nullptr);
    const bool have = Win32::DescribePixelFormat(screen, 1, 0, nullptr) > 0;
    Win32::ReleaseDC(nullptr, screen);
    return have;
}

class SkinScriptDrawing : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void TearDown() override
    {
        if (m_window.GetNativeHandle()) {
            m_skin.DestroyNativeWindow();
            m_window.SetContent(nullptr, 0);
            m_window.DestroyNativeWindow();
        }
        GUI::TestHelpers::Pump();
    }

    void Show()
    {
        m_window.flags = GUI::CGenericWindow::kBorderless;
        m_window.SetPosition({0, 0});
        m_window.SetSize({80, 60});
        ASSERT_TRUE(m_window.Create(nullptr));
        ASSERT_TRUE(m_skin.CreateIn(static_cast<GUI::IWindow&>(m_window)));
        m_window.SetVisible(true);
        GUI::TestHelpers::Pump();
    }

    uint32_t Pixel(int x, int y) { return Win32::Testing::GetBackingPixel(m_window.GetNativeHandle(), x, y); }

    CGUISkinWidget m_skin; // outlives the window
    GUI::CGenericWindow m_window;
};

TEST_F(SkinScriptDrawing, AScriptedObjectDrawsWithOpenGLInItsView)
{
    if (!HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    m_skin.SetShowMessages(false);
    ASSERT_TRUE(m_skin.LoadSkin(
        "<SKIN width=\"80\" height=\"60\"><VIEW_3D width=\"80\" height=\"60\">"
        "<GL_OBJECT_3D render_script=\"glColor3f(1, 0, 0); glBegin(GL_QUADS); glVertex3f(-0.5, -0.5, 0); "
        "glVertex3f(0.5, -0.5, 0); glVertex3f(0.5, 0.5, 0); glVertex3f(-0.5, 0.5, 0); glEnd(); "
        "glPushMatrix();\"/></VIEW_3D></SKIN>",
        1.0, false));
    Show();
    EXPECT_EQ(Pixel(40, 30) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_NE(Pixel(2, 2) & 0xFFFFFFu, 0xFF0000u);
}

// The script leaves a save open and keeps nothing: the scope closes it and the surface is no
// longer current.
TEST_F(SkinScriptDrawing, ACanvasScriptDrawsOnItsSurface)
{
    m_skin.SetShowMessages(false);
    ASSERT_TRUE(m_skin.LoadSkin(
        "<SKIN width=\"80\" height=\"60\"><CANVAS width=\"80\" height=\"60\" render_script=\""
        "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); c.SaveState(); "
        "c.path.Rectangle(0, 0, 20, 20); c.patterns.NewRGB(0, 0, 1).SelectAsSource(); c.FillPath();\"/>"
        "</SKIN>",
        1.0, false));
    Show();
    EXPECT_EQ(Pixel(10, 10) & 0xFFFFFFu, 0x0000FFu);
    // Only the script's square: no path of what was drawn before the canvas is filled with it.
    EXPECT_NE(Pixel(50, 40) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(GUI::GetCurrentDrawSurface(), nullptr);
}

// A canvas drawing straight on the window (system_widget, no off-screen buffer) paints a gradient
// under a scale below 1/32768: cairo ran the window's image out of memory for good, and nothing
// was drawn in the window after it. The gradient is drawn as the step it is, and the canvas
// beside it shows, at this paint and the next.
TEST_F(SkinScriptDrawing, AGradientShrunkToAStepLeavesTheWindowDrawing)
{
    m_skin.SetShowMessages(false);
    ASSERT_TRUE(m_skin.LoadSkin(
        "<SKIN width=\"80\" height=\"60\"><ROW>"
        "<CANVAS width=\"40\" height=\"60\" system_widget=\"true\" offscreen_type=\"none\" render_script=\""
        "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); c.transform.Scale(1.0 / 40000, 1.0 / 40000); "
        "Ol::Graphics::GradientDrawPattern@ g = c.patterns.NewLinearGradient(0, 0, 100, 0); "
        "g.AddColorStopRGB(0, 1, 0, 0); g.AddColorStopRGB(1, 0, 1, 0); g.SelectAsSource(); c.Paint();\"/>"
        "<CANVAS width=\"40\" height=\"60\" system_widget=\"true\" offscreen_type=\"none\" render_script=\""
        "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); c.source.SetRGB(0, 0, 1); c.Paint();\"/>"
        "</ROW></SKIN>",
        1.0, false));
    Show();
    for (int paint = 0; paint < 2; ++paint) {
        EXPECT_EQ(Pixel(20, 30) & 0xFFFFFFu, 0x00FF00u) << paint; // past the step: its last colour
        EXPECT_EQ(Pixel(60, 30) & 0xFFFFFFu, 0x0000FFu) << paint;
        Win32::InvalidateRect(m_window.GetNativeHandle(), nullptr, 0);
        GUI::TestHelpers::Pump();
    }
}

// A model object named only in the canvas's "requires" is the script's to read: the load would
// fail to compile the script if the object were only made and not handed to scripts.
TEST_F(SkinScriptDrawing, ACanvasScriptReadsTheObjectsItRequires)
{
    m_skin.SetShowMessages(false);
    ASSERT_TRUE(m_skin.LoadSkin(
        "<SKIN width=\"80\" height=\"60\"><MODEL><PARAM id=\"bar.width\" max=\"80\" default=\"40\"/></MODEL>"
        "<CANVAS width=\"80\" height=\"60\" requires=\"bar.width\" render_script=\""
        "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); c.SaveState(); "
        "if (bar.width == 40) { c.path.Rectangle(0, 0, 20, 20); c.patterns.NewRGB(0, 0, 1).SelectAsSource(); "
        "c.FillPath(); }\"/>"
        "</SKIN>",
        1.0, false));
    Show();
    EXPECT_EQ(Pixel(10, 10) & 0xFFFFFFu, 0x0000FFu);
}

} // namespace
