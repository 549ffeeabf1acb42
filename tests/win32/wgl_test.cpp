#include "win32/wgl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_share.h"
#include "core/message_log.h"
#include "core/work_clock.h"
#include "win32/window.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;

// Mesa's software renderer is not instrumented: ThreadSanitizer does not see the hand-overs
// between its rendering threads and takes its fences' teardown for races. Reports inside it are
// left out.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n";
}

namespace {

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

PIXELFORMATDESCRIPTOR Descriptor()
{
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof d;
    d.nVersion = 1;
    d.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    d.cColorBits = 32;
    d.cDepthBits = 32;
    return d;
}

void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// A 200 x 100 top-level window with a 100 x 60 child at (20, 10) that OpenGL draws into.
class Wgl : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXA description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = PlainProc;
        description.lpszClassName = "WglTestTop";
        RegisterClassExA(&description);
        description.style = CS_OWNDC;
        description.lpszClassName = "WglTestView";
        RegisterClassExA(&description);
    }
    void SetUp() override
    {
        m_top = CreateWindowExA(0, "WglTestTop", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200,
                                100, nullptr, nullptr, nullptr, nullptr);
        m_view = CreateWindowExA(0, "WglTestView", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 20, 10,
                                 100, 60, m_top, nullptr, nullptr, nullptr);
        Pump();
        if (!m_view || DescribePixelFormat(GetDC(m_view), 1, 0, nullptr) == 0)
            GTEST_SKIP() << "no OpenGL through EGL on this machine";
    }
    void TearDown() override
    {
        Testing::SetOfferedSamples(4);
        if (m_context)
            wglDeleteContext(m_context);
        if (IsWindow(m_top))
            DestroyWindow(m_top);
        Pump();
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    }
    // A context of the given format on the view.
    bool MakeContext(int format)
    {
        HDC dc = GetDC(m_view);
        const PIXELFORMATDESCRIPTOR descriptor = Descriptor();
        const bool ok = SetPixelFormat(dc, format, &descriptor);
        if (ok)
            m_context = wglCreateContext(dc);
        ReleaseDC(m_view, dc);
        return ok && m_context;
    }
    // Clears the view to a colour and shows it through SwapBuffers in a paint DC.
    bool PaintClear(float r, float g, float b)
    {
        InvalidateRect(m_view, nullptr, FALSE);
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_view, &paint);
        bool ok = wglMakeCurrent(dc, m_context);
        if (ok) {
            glClearColor(r, g, b, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            ok = SwapBuffers(dc);
        }
        wglMakeCurrent(nullptr, nullptr);
        EndPaint(m_view, &paint);
        return ok;
    }

    HWND m_top = nullptr;
    HWND m_view = nullptr;
    HGLRC m_context = nullptr;
};

TEST_F(Wgl, FormatsAreTakenOncePerWindowAndContextsDrawWithMesa)
{
    HDC dc = GetDC(m_view);
    const PIXELFORMATDESCRIPTOR descriptor = Descriptor();
    const int format = ChoosePixelFormat(dc, &descriptor);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(wglCreateContext(dc), nullptr); // no format yet
    ASSERT_TRUE(SetPixelFormat(dc, format, &descriptor));
    EXPECT_TRUE(SetPixelFormat(dc, format, &descriptor));
    EXPECT_FALSE(SetPixelFormat(dc, 2, &descriptor)); // a window takes one format
    EXPECT_EQ(GetPixelFormat(dc), 1);
    PIXELFORMATDESCRIPTOR described{};
    EXPECT_EQ(DescribePixelFormat(dc, 1, sizeof described, &described), 3);
    EXPECT_TRUE(described.cDepthBits == 32 || described.cDepthBits == 24);
    m_context = wglCreateContext(dc);
    ASSERT_NE(m_context, nullptr);
    ASSERT_TRUE(wglMakeCurrent(dc, m_context));
    EXPECT_EQ(wglGetCurrentContext(), m_context);
    EXPECT_EQ(wglGetCurrentDC(), dc);
    const std::string vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_NE(vendor.find("Mesa"), std::string::npos);
    EXPECT_NE(renderer.find("llvmpipe"), std::string::npos);
    ASSERT_NE(version, nullptr);
    EXPECT_GE(version[0], '2'); // compatibility contexts keep the fixed function
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 100);
    EXPECT_EQ(viewport[3], 60);
    // A wrong DC (memory DC) fails and releases.
    HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(wglMakeCurrent(memory, m_context));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    DeleteDC(memory);
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    ReleaseDC(m_view, dc);
    EXPECT_NE(wglGetProcAddress("wglChoosePixelFormatARB"), nullptr);
    EXPECT_NE(wglGetProcAddress("glGenFramebuffers"), nullptr);
}

TEST_F(Wgl, SwapBuffersCopiesThePictureIntoTheWindowClippedLikePainting)
{
    ASSERT_TRUE(MakeContext(1));
    // A sibling above the view covers its right part.
    HWND cover = CreateWindowExA(0, "WglTestTop", nullptr, WS_CHILD | WS_VISIBLE, 100, 10, 50, 60, m_top,
                                 nullptr, nullptr, nullptr);
    SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Pump();
    const uint32_t before = Testing::GetBackingPixel(m_top, 110, 30);
    ASSERT_TRUE(PaintClear(1, 0, 0));
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 20, 10), 0xFFFF0000u);
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 99, 69), 0xFFFF0000u);
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 110, 30), before); // under the sibling
    EXPECT_NE(Testing::GetBackingPixel(m_top, 19, 10), 0xFFFF0000u);
    EXPECT_NE(Testing::GetBackingPixel(m_top, 30, 9), 0xFFFF0000u);
    // Rows are not flipped: a scissored clear of GL's bottom rows shows at the bottom.
    InvalidateRect(m_view, nullptr, FALSE);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_view, &paint);
    ASSERT_TRUE(wglMakeCurrent(dc, m_context));
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 100, 10);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(SwapBuffers(dc));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST)); // the caller's state stays
    wglMakeCurrent(nullptr, nullptr);
    EndPaint(m_view, &paint);
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 30, 69), 0xFF00FF00u);
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 30, 10), 0xFF0000FFu);
    // SwapBuffers without the view's context current fails.
    dc = GetDC(m_view);
    EXPECT_FALSE(SwapBuffers(dc));
    ReleaseDC(m_view, dc);
}

TEST_F(Wgl, TheFramebufferFollowsTheWindowSize)
{
    ASSERT_TRUE(MakeContext(1));
    ASSERT_TRUE(PaintClear(0, 1, 0));
    SetWindowPos(m_view, nullptr, 0, 0, 150, 80, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    ASSERT_TRUE(PaintClear(1, 1, 0));
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 169, 89), 0xFFFFFF00u);
}

// Past the memory share of the work that sizes it the framebuffer is 1 x 1: the share's log says
// so once, and the view shows black where the framebuffer does not reach, as a cleared one would,
// not what was under it.
TEST_F(Wgl, PastTheMemoryShareTheViewShowsWhatAClearedFramebufferWould)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(kOpenGLContextBytes + 1000, &log);
    const Orlo::Core::CMemoryShareScope scope(share);
    ASSERT_TRUE(MakeContext(1));
    ASSERT_TRUE(PaintClear(1, 0, 0));
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 20, 10), 0xFFFF0000u);
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 21, 10), 0xFF000000u);
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 119, 69), 0xFF000000u);
    EXPECT_LT(share->GetUsed(), kOpenGLContextBytes + 100);
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_EQ(
        std::string(log.GetEntries()[0].text.GetString()).find("an OpenGL view of 100 x 60 pixels: refused"),
        0u);
}

// Each context holds its own bytes of the share, however small its window: past the share no
// context is made, the log tells it once, and deleting one gives its bytes back.
TEST_F(Wgl, ContextsCountInTheMemoryShareAndArePastItRefused)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(3 * kOpenGLContextBytes, &log);
    const Orlo::Core::CMemoryShareScope scope(share);
    HDC dc = GetDC(m_view);
    const PIXELFORMATDESCRIPTOR descriptor = Descriptor();
    ASSERT_TRUE(SetPixelFormat(dc, 1, &descriptor));
    std::vector<HGLRC> made;
    for (int i = 0; i < 1000; ++i) {
        if (HGLRC context = wglCreateContext(dc))
            made.push_back(context);
    }
    ReleaseDC(m_view, dc);
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(share->GetUsed(), 3 * kOpenGLContextBytes);
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_NE(std::string(log.GetEntries()[0].text.GetString()).find("an OpenGL context"), std::string::npos);
    for (HGLRC context : made)
        EXPECT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(share->GetUsed(), 0u);
}

// What a layer above keeps per context is told when the context is gone, once, on the deleting
// thread; the count of contexts alive follows makes and deletes (a failed delete tells nothing).
std::vector<std::pair<HGLRC, size_t>> g_deleted;

TEST_F(Wgl, ADeletedContextIsToldOnceItIsGone)
{
    SetContextDeletedHook(
        [](HGLRC context) { g_deleted.emplace_back(context, Testing::CountOpenGLContexts()); });
    const size_t before = Testing::CountOpenGLContexts();
    ASSERT_TRUE(MakeContext(1));
    EXPECT_EQ(Testing::CountOpenGLContexts(), before + 1);
    HDC dc = GetDC(m_view);
    HGLRC second = wglCreateContext(dc);
    ReleaseDC(m_view, dc);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Testing::CountOpenGLContexts(), before + 2);
    EXPECT_TRUE(wglDeleteContext(second));
    EXPECT_FALSE(wglDeleteContext(second));
    EXPECT_TRUE(wglDeleteContext(m_context));
    SetContextDeletedHook(nullptr);
    const HGLRC first = m_context;
    m_context = nullptr;
    EXPECT_EQ(Testing::CountOpenGLContexts(), before);
    const std::vector<std::pair<HGLRC, size_t>> expected{{second, before + 1}, {first, before}};
    EXPECT_EQ(g_deleted, expected);
}

// Each context takes the driver tens of milliseconds: the time is read before each, and past the
// turn's limit none is made and the skin is stopped for it.
TEST_F(Wgl, NoContextIsMadeOnceTheTurnRanOver)
{
    HDC dc = GetDC(m_view);
    const PIXELFORMATDESCRIPTOR descriptor = Descriptor();
    ASSERT_TRUE(SetPixelFormat(dc, 1, &descriptor));
    {
        Orlo::Core::CWorkClock roomy; // the control: a turn with time left makes one
        const Orlo::Core::CWorkTurn turn(&roomy, Orlo::Core::CWorkClock::EKind::kLoad);
        m_context = wglCreateContext(dc);
        EXPECT_NE(m_context, nullptr);
    }
    Orlo::Core::CWorkClock clock;
    clock.SetLimitFactor(1e-12); // any time read is past the limit
    std::string stopped;
    clock.SetStopHandler([&](const std::string& what) { stopped = what; });
    int made = 0;
    {
        const Orlo::Core::CWorkTurn turn(&clock, Orlo::Core::CWorkClock::EKind::kLoad);
        for (int i = 0; i < 100; ++i) {
            if (HGLRC context = wglCreateContext(dc)) {
                ++made;
                wglDeleteContext(context);
            }
        }
    }
    ReleaseDC(m_view, dc);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(stopped, "an OpenGL context");
}

// Pixel-store state a script may set must not make the read-back write past its buffer.
TEST_F(Wgl, ReadBackIgnoresThePackStateAScriptLeft)
{
    ASSERT_TRUE(MakeContext(1));
    InvalidateRect(m_view, nullptr, FALSE);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_view, &paint);
    ASSERT_TRUE(wglMakeCurrent(dc, m_context));
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 4000);
    glPixelStorei(GL_PACK_SKIP_ROWS, 50);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 70);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(SwapBuffers(dc));
    GLint rowLength = 0;
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 4000);
    wglMakeCurrent(nullptr, nullptr);
    EndPaint(m_view, &paint);
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 119, 69), 0xFF0000FFu);
}

TEST_F(Wgl, MultisampleFormatsAreChosenAsOffered)
{
    auto choose =
        reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(wglGetProcAddress("wglChoosePixelFormatARB"));
    ASSERT_NE(choose, nullptr);
    HDC dc = GetDC(m_view);
    auto chosen = [&](int samples) {
        const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB,
                                  1,
                                  WGL_SUPPORT_OPENGL_ARB,
                                  1,
                                  WGL_ACCELERATION_ARB,
                                  WGL_FULL_ACCELERATION_ARB,
                                  WGL_COLOR_BITS_ARB,
                                  24,
                                  WGL_ALPHA_BITS_ARB,
                                  8,
                                  WGL_DEPTH_BITS_ARB,
                                  16,
                                  WGL_STENCIL_BITS_ARB,
                                  0,
                                  WGL_DOUBLE_BUFFER_ARB,
                                  1,
                                  WGL_SAMPLE_BUFFERS_ARB,
                                  1,
                                  WGL_SAMPLES_ARB,
                                  samples,
                                  0};
        const FLOAT none[] = {0};
        int format = -1;
        UINT count = 99;
        EXPECT_TRUE(choose(dc, attributes, none, 1, &format, &count));
        return count == 1 ? format : 0;
    };
    struct Case
    {
        int offered;
        int format4, format2;
    };
    for (const Case& c : {Case{4, 2, 3}, Case{2, 0, 3}, Case{0, 0, 0}}) {
        Testing::SetOfferedSamples(c.offered);
        EXPECT_EQ(chosen(4), c.format4) << c.offered;
        EXPECT_EQ(chosen(2), c.format2) << c.offered;
    }
    const int unknown[] = {0x7777, 1, 0};
    int format = 0;
    UINT count = 0;
    EXPECT_FALSE(choose(dc, unknown, nullptr, 1, &format, &count));
    ReleaseDC(m_view, dc);

    // A 4-sample context renders with 4 samples and resolves into the window.
    Testing::SetOfferedSamples(4);
    ASSERT_TRUE(MakeContext(2));
    dc = GetDC(m_view);
    ASSERT_TRUE(wglMakeCurrent(dc, m_context));
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr);
    EXPECT_NE(std::strstr(extensions, "GL_ARB_multisample"), nullptr);
    wglMakeCurrent(nullptr, nullptr);
    ReleaseDC(m_view, dc);
    ASSERT_TRUE(PaintClear(0, 1, 1));
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 60, 40), 0xFF00FFFFu);
}

// A context the host keeps current on its thread is current again after each of our steps.
TEST_F(Wgl, TheHostsContextIsPutBackAfterEachStep)
{
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    ASSERT_TRUE(eglChooseConfig(display, configAttributes, &config, 1, &count));
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext host = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    ASSERT_NE(host, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, host));
    const std::string hostVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));

    ASSERT_TRUE(MakeContext(1));
    ASSERT_TRUE(PaintClear(1, 0, 1));
    EXPECT_EQ(Testing::GetBackingPixel(m_top, 60, 40), 0xFFFF00FFu);
    EXPECT_EQ(eglGetCurrentContext(), host);
    EXPECT_EQ(eglQueryAPI(), EGLenum(EGL_OPENGL_ES_API));
    EXPECT_EQ(reinterpret_cast<const char*>(glGetString(GL_VERSION)), hostVersion);
    wglDeleteContext(m_context);
    m_context = nullptr;
    EXPECT_EQ(eglGetCurrentContext(), host);

    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, host);
    eglBindAPI(EGL_OPENGL_ES_API);
}

TEST_F(Wgl, WithoutEglThereAreNoFormatsAndNoContexts)
{
    Testing::SetOpenGLUnavailable(true);
    HDC dc = GetDC(m_view);
    const PIXELFORMATDESCRIPTOR descriptor = Descriptor();
    EXPECT_EQ(ChoosePixelFormat(dc, &descriptor), 0);
    EXPECT_FALSE(SetPixelFormat(dc, 1, &descriptor));
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    EXPECT_FALSE(wglMakeCurrent(dc, reinterpret_cast<HGLRC>(uintptr_t(12345))));
    EXPECT_FALSE(SwapBuffers(dc));
    ReleaseDC(m_view, dc);
    Testing::SetOpenGLUnavailable(false);
}

} // namespace
