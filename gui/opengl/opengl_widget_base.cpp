/*
 * Ties a WGL context to the life of a child window through the window's messages. CreateInWidget
 * states the format and makes the window, whose WM_CREATE sets that format and creates the context
 * before the creating call returns. OnContextCreated runs after a possible second window, so it
 * sees the context that stays. Sizing and destroying borrow the context through MakeCurrent and
 * ReleaseCurrent, which share m_currentDC, while painting binds the DC of BeginPaint instead.
 */
#include "gui/opengl/opengl_widget_base.h"

#include <GL/gl.h>

#include <cstring>

#include "core/work_clock.h"
#include "win32/window.h"

namespace Orlo::GUI::OpenGL {

using namespace Win32;

COpenGLWidgetBase::COpenGLWidgetBase(bool multisamplingWanted) : m_multisamplingWanted(multisamplingWanted)
{
    SetOffscreenMode(0); // OpenGL paints the window alone
}

COpenGLWidgetBase::~COpenGLWidgetBase()
{
    // A widget destroyed before its window: the window's WM_DESTROY no longer reaches this class.
    if (m_context) {
        // OnDestroy sets m_context to null, so a context found here has not been deleted yet. The
        // hook is not run: in a base destructor the derived part is already gone.
        ReleaseCurrent();
        wglDeleteContext(m_context);
    }
}

bool COpenGLWidgetBase::CreateWindowOnce(IWidget& parent)
{
    // CS_OWNDC gives the window one private DC, which keeps its settings between GetDC calls.
    return CreateChildWindowIn(parent, true, false, CS_OWNDC);
}

bool COpenGLWidgetBase::CreateInWidget(IWidget& parent)
{
    // Set before the window is made, because OnCreate reads the format and the descriptor during
    // CreateWindowOnce; -1 lets ChoosePixelFormat pick from the descriptor.
    m_pixelFormat = -1;
    m_descriptor = PIXELFORMATDESCRIPTOR{};
    m_descriptor.nSize = sizeof m_descriptor;
    m_descriptor.nVersion = 1;
    m_descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    m_descriptor.iPixelType = PFD_TYPE_RGBA;
    m_descriptor.cColorBits = 32;
    m_descriptor.cDepthBits = 32;
    bool created = CreateWindowOnce(parent);
    if (!created)
        return false;
    if (MakeCurrent()) {
        auto read = [](Core::CCharString& text, GLenum name) {
            const auto* answer = reinterpret_cast<const char*>(glGetString(name));
            if (answer)
                text = answer;
        };
        read(m_vendor, GL_VENDOR);
        read(m_renderer, GL_RENDERER);
        read(m_version, GL_VERSION);
        TryMultisampling(parent, created);
    }
    if (m_context && m_currentDC)
        OnContextCreated();
    ReleaseCurrent();
    return created;
}

// Called with the first context current; on success the window and context are new and current.
void COpenGLWidgetBase::TryMultisampling(IWidget& parent, bool& created)
{
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!m_multisamplingWanted || !extensions || !std::strstr(extensions, "GL_ARB_multisample"))
        return;
    // wglGetProcAddress works only with a context current, which is why a plain window comes
    // first.
    auto choose =
        reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(wglGetProcAddress("wglChoosePixelFormatARB"));
    if (!choose)
        return;
    for (int samples : {4, 2}) {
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
        const FLOAT noFloats[] = {0};
        UINT found = 0;
        // The call can succeed without a match, so found is tested too; a miss with 4 samples goes
        // on to 2.
        if (!choose(m_currentDC, attributes, noFloats, 1, &m_pixelFormat, &found) || found < 1)
            continue;
        // A window takes one format: make it again with this one.
        ReleaseCurrent();
        if (m_context)
            wglDeleteContext(m_context);
        // Null before the window goes: OnDestroy then skips OnContextDestroying, whose
        // OnContextCreated has not run yet, and does not delete the context twice.
        m_context = nullptr;
        DestroyNativeWindow();
        // OnCreate now takes the number in m_pixelFormat instead of choosing one.
        created = CreateWindowOnce(parent);
        if (created)
            MakeCurrent();
        return;
    }
    // Nothing matched: the first window stays, and -1 undoes whatever a choose call left in the
    // field.
    m_pixelFormat = -1;
}

bool COpenGLWidgetBase::MakeCurrent()
{
    HWND window = GetNativeHandle();
    if (!window)
        return false;
    // The DC is taken before the context is tested, so even a false result can leave one held;
    // ReleaseCurrent has to follow either way.
    if (!m_currentDC)
        m_currentDC = GetDC(window);
    return m_context && wglMakeCurrent(m_currentDC, m_context);
}

void COpenGLWidgetBase::ReleaseCurrent()
{
    // Unbound first, so that the DC is not given back while the context still draws to it.
    wglMakeCurrent(nullptr, nullptr);
    if (m_currentDC)
        ReleaseDC(GetNativeHandle(), m_currentDC);
    m_currentDC = nullptr;
}

void COpenGLWidgetBase::WindowProc(INativeEvent& event)
{
    switch (event.GetMessage()) {
    case WM_CREATE:
        OnCreate(event);
        return;
    case WM_DESTROY:
        OnDestroy(event);
        return;
    case WM_SIZE:
        OnSize(event);
        return;
    case WM_PAINT:
        OnPaint(event);
        return;
    default:
        CWidget::WindowProc(event);
        return;
    }
}

void COpenGLWidgetBase::OnCreate(INativeEvent& event)
{
    CWidget::WindowProc(event);
    // A result of -1 refuses the window, so no context is made for it.
    if (event.GetResult() == -1)
        return;
    HWND window = event.GetWindowHandle();
    HDC dc = GetDC(window);
    const int format = m_pixelFormat == -1 ? ChoosePixelFormat(dc, &m_descriptor) : m_pixelFormat;
    // A context needs a DC whose format is set. If a step fails, m_context stays null and the
    // window is still created, because the result is 0.
    if (format > 0 && SetPixelFormat(dc, format, &m_descriptor))
        m_context = wglCreateContext(dc);
    ReleaseDC(window, dc);
    event.SetResult(0);
}

void COpenGLWidgetBase::OnDestroy(INativeEvent& event)
{
    if (m_context) {
        // The hook runs while the context exists, so it can free its GL objects; the null
        // afterwards keeps the destructor from deleting the context again.
        if (MakeCurrent())
            OnContextDestroying();
        ReleaseCurrent();
        wglDeleteContext(m_context);
        m_context = nullptr;
    }
    CWidget::WindowProc(event);
}

void COpenGLWidgetBase::OnSize(INativeEvent& event)
{
    CWidget::WindowProc(event);
    const LRESULT result = event.GetResult();
    if (MakeCurrent())
        SetUpView();
    ReleaseCurrent();
    event.SetResult(result);
}

void COpenGLWidgetBase::OnPaint(INativeEvent& event)
{
    HWND window = GetNativeHandle();
    PAINTSTRUCT paint;
    // BeginPaint is called even without a context, since an area left invalid would bring WM_PAINT
    // again and again.
    HDC dc = BeginPaint(window, &paint);
    if (m_context && wglMakeCurrent(dc, m_context)) {
        DrawScene();
        const Core::C2DSize size = GetSize();
        // Drawn after the scene, so on top of it, and before the swap, which shows both at once.
        DrawOverlay(Core::C2DRectangle(0, 0, size.width, size.height));
        SwapBuffers(dc);
    }
    // The driver drew on its own threads, which the turn counts as its waits: a paint that took
    // the turn past its limit stops the skin as it ends, not at a later script's check.
    Core::WorkCheckNow("a 3D view's paint");
    // Unbound before EndPaint gives back the DC; m_currentDC plays no part in a paint.
    wglMakeCurrent(nullptr, nullptr);
    EndPaint(window, &paint);
    event.SetResult(0);
}

} // namespace Orlo::GUI::OpenGL
