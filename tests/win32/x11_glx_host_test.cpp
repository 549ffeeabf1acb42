/*
 * Runs a host program's GLX context and the layer's WGL context on the same thread and checks
 * which one is current after each step. CHostGlx fetches the GLX entry points at run time, and the
 * test uses them to make a context current on a plain X window of its own. It then creates, binds,
 * swaps, releases and deletes a WGL context on a window of the layer, asking GLX in between what
 * is current. Without an X server, a GLX library or a usable context the test is skipped.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "win32/wgl.h"
#include "win32/window.h"
#include "win32/window_driver.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Orlo::Win32;

// Mesa's software renderer is not instrumented: ThreadSanitizer does not see the hand-overs
// between its rendering threads and takes its fences' teardown for races. Reports inside it are
// left out.
extern "C" const char* __tsan_default_suppressions()
{
    // The ThreadSanitizer runtime looks this hook up by its unmangled name, hence the C linkage. A
    // "race:" entry drops a report when the pattern matches a function, source file or module in
    // its stacks.
    return "race:swrast_dri.so\n";
}

namespace {

LRESULT GlxPlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// GLX as a host loads it, through the process's own copy of libGLX.
struct CHostGlx
{
    using ChooseVisual = XVisualInfo* (*)(Display*, int, int*);
    using CreateContext = void* (*)(Display*, XVisualInfo*, void*, int);
    using MakeCurrent = int (*)(Display*, unsigned long, void*);
    using GetCurrentContext = void* (*)();
    using DestroyContext = void (*)(Display*, void*);

    // Succeeds only when all five entry points resolve, so callers need no null checks afterwards.
    // The library is never closed, which keeps the pointers valid.
    bool Load()
    {
        library = dlopen("libGLX.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!library)
            return false;
        chooseVisual = reinterpret_cast<ChooseVisual>(dlsym(library, "glXChooseVisual"));
        createContext = reinterpret_cast<CreateContext>(dlsym(library, "glXCreateContext"));
        makeCurrent = reinterpret_cast<MakeCurrent>(dlsym(library, "glXMakeCurrent"));
        getCurrentContext = reinterpret_cast<GetCurrentContext>(dlsym(library, "glXGetCurrentContext"));
        destroyContext = reinterpret_cast<DestroyContext>(dlsym(library, "glXDestroyContext"));
        return chooseVisual && createContext && makeCurrent && getCurrentContext && destroyContext;
    }

    void* library = nullptr;
    ChooseVisual chooseVisual = nullptr;
    CreateContext createContext = nullptr;
    MakeCurrent makeCurrent = nullptr;
    GetCurrentContext getCurrentContext = nullptr;
    DestroyContext destroyContext = nullptr;
};

// A host keeping its GLX context current on the GUI thread gets it back after our steps.
TEST(X11GlxHost, TheHostsGlxContextIsCurrentAgainAfterOurSteps)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    CHostGlx glx;
    if (!glx.Load()) {
        XCloseDisplay(display);
        GTEST_SKIP() << "no GLX library";
    }
    // The two entries are flags that count as true by being present, with no value after them; the
    // 0 ends the list.
    int attributes[] = {4 /* GLX_RGBA */, 5 /* GLX_DOUBLEBUFFER */, 0};
    XVisualInfo* visual = glx.chooseVisual(display, DefaultScreen(display), attributes);
    void* hostContext = visual ? glx.createContext(display, visual, nullptr, 1) : nullptr;
    // Covers both failures: no matching visual, or a visual but no context. Only the second has a
    // visual to free.
    if (!hostContext) {
        if (visual)
            XFree(visual);
        XCloseDisplay(display);
        GTEST_SKIP() << "the X server offers no GLX context";
    }
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes windowAttributes{};
    // The chosen visual may differ from the root's, and X refuses a window whose colormap belongs
    // to another visual.
    windowAttributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    const Window hostWindow = XCreateWindow(display, root, 0, 0, 32, 32, 0, visual->depth, InputOutput,
                                            visual->visual, CWColormap, &windowAttributes);
    ASSERT_TRUE(glx.makeCurrent(display, hostWindow, hostContext));

    WNDCLASSEXA description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = GlxPlainProc;
    description.lpszClassName = "GlxHostTop";
    RegisterClassExA(&description);
    HWND top = CreateWindowExA(0, "GlxHostTop", "top", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                               nullptr, nullptr);
    HDC dc = GetDC(top);
    PIXELFORMATDESCRIPTOR format{};
    if (SetPixelFormat(dc, 1, &format)) {
        HGLRC context = wglCreateContext(dc);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(wglMakeCurrent(dc, context));
        EXPECT_NE(glx.getCurrentContext(), hostContext); // put aside while ours draws
        EXPECT_TRUE(SwapBuffers(dc));
        // Releasing our context, not deleting it, is the step that must bring the host's back; the
        // deletion below must then leave it alone.
        wglMakeCurrent(nullptr, nullptr);
        EXPECT_EQ(glx.getCurrentContext(), hostContext);
        wglDeleteContext(context);
        EXPECT_EQ(glx.getCurrentContext(), hostContext);
    }
    ReleaseDC(top, dc);
    DestroyWindow(top);

    // Released first, because GLX puts off destroying a context while it is current.
    glx.makeCurrent(display, 0, nullptr);
    glx.destroyContext(display, hostContext);
    XDestroyWindow(display, hostWindow);
    XFreeColormap(display, windowAttributes.colormap);
    XFree(visual);
    XCloseDisplay(display);
}

} // namespace
