/*
 * Gives a test a real popup window to parent a view in, a way to deliver its queued messages, and
 * a count of the primitives a drawing emits. A CTopWindow comes first and its host is handed to
 * the view; Pump then delivers what is queued, paints included. Capture needs a current context
 * with the projection already set, since feedback mode reports vertices after transformation and
 * clipping.
 */
#pragma once

#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/widget_adapter.h"
#include "win32/wgl.h"
#include "win32/window.h"
#include "win32/window_driver.h"

// A top-level window to put views in, and OpenGL's feedback mode to see what an object draws.
namespace Orlo::GUI::OpenGL::TestHelpers {

// Returns once the queue is empty and does not wait for more. A window that left its update region
// invalid after a paint would be sent another one, and this loop would not end.
inline void Pump()
{
    Win32::MSG message;
    while (Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE)) {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageW(&message);
    }
}

// Whether EGL with Mesa starts on this machine.
inline bool HaveOpenGL()
{
    Win32::HDC screen = Win32::GetDC(nullptr);
    // With a null descriptor the call returns the highest format index, so zero means there is no
    // format to use.
    const bool have = Win32::DescribePixelFormat(screen, 1, 0, nullptr) > 0;
    Win32::ReleaseDC(nullptr, screen);
    return have;
}

// Nothing of ours nor anyone's is current on the thread.
inline bool NothingCurrent()
{
    return Win32::wglGetCurrentContext() == nullptr && eglGetCurrentContext() == EGL_NO_CONTEXT;
}

class CTopWindow
{
public:
    CTopWindow(int width, int height)
    {
        // A class name can be registered once per process, so the flag is shared by all instances.
        static bool registered = false;
        if (!registered) {
            Win32::WNDCLASSEXA description{};
            description.cbSize = sizeof description;
            description.lpfnWndProc = Win32::DefWindowProcW;
            description.lpszClassName = "OpenGLTestTop";
            Win32::RegisterClassExA(&description);
            registered = true;
        }
        handle = Win32::CreateWindowExA(0, "OpenGLTestTop", "top",
                                        Win32::WS_POPUP | Win32::WS_VISIBLE | Win32::WS_CLIPCHILDREN, 0, 0,
                                        width, height, nullptr, nullptr, nullptr, nullptr);
        host = GetWidgetForWindow(handle);
    }
    ~CTopWindow()
    {
        // A test may already have destroyed the window itself.
        if (Win32::IsWindow(handle))
            Win32::DestroyWindow(handle);
        Pump();
    }
    CTopWindow(const CTopWindow&) = delete;
    CTopWindow& operator=(const CTopWindow&) = delete;

    Win32::HWND handle = nullptr;
    IWidget* host = nullptr;
};

// What a drawing sends through feedback mode (window coordinates of the current projection).
struct CFeedback
{
    int points = 0;
    int lines = 0;
    int polygons = 0;
    std::vector<float> xs; // every vertex's window x
    bool overflow = false;
};

inline CFeedback Capture(const std::function<void()>& draw)
{
    std::vector<GLfloat> buffer(size_t(1) << 23);
    // GL refuses to enter feedback mode before it has been given a buffer.
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative number if they did
    // not fit.
    const GLint count = glRenderMode(GL_RENDER);
    CFeedback result;
    if (count < 0) {
        result.overflow = true;
        return result;
    }
    // GL_3D writes x, y and z per vertex, hence the step of 3. A line at index 0 takes its token
    // and six floats, so the next token is at 7.
    auto vertices = [&](GLint& i, int n) {
        for (int k = 0; k < n; ++k, i += 3)
            result.xs.push_back(buffer[size_t(i)]);
    };
    for (GLint i = 0; i < count;) {
        const auto token = GLint(buffer[size_t(i++)]);
        switch (token) {
        case GL_POINT_TOKEN:
            ++result.points;
            vertices(i, 1);
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            ++result.lines;
            vertices(i, 2);
            break;
        case GL_POLYGON_TOKEN: {
            // A polygon's token is followed by its vertex count: a triangle takes 1 + 1 + 9 = 11
            // floats.
            const auto n = GLint(buffer[size_t(i++)]);
            ++result.polygons;
            vertices(i, n);
            break;
        }
        case GL_PASS_THROUGH_TOKEN:
            ++i;
            break;
        default:
            vertices(i, 1); // bitmap and pixel tokens
            break;
        }
    }
    return result;
}

// The unit cube's x and y from -0.5 to 1.5 across a 200 x 200 viewport: window x = (x + 0.5) * 100.
inline void UseUnitCubeProjection()
{
    glViewport(0, 0, 200, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.5, 1.5, -0.5, 1.5, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Culled polygons do not reach the feedback buffer, so faces turned away would be missing from
    // the counts.
    glDisable(GL_CULL_FACE);
}

inline std::string GoldenPath(const std::string& name)
{
    const char* root = std::getenv("ORLO_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/gui/opengl/" + name;
}

} // namespace Orlo::GUI::OpenGL::TestHelpers
