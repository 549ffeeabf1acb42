#pragma once

#include "core/char_string.h"
#include "core/geometry.h"
#include "gui/widget.h"
#include "win32/wgl.h"

// A native child-window widget with an OpenGL rendering context of its own (WGL), created and
// destroyed with its window. It chooses a double-buffered format, multisampled with 4 or 2
// samples when wanted and offered (the window is then made again, a window taking one format
// only), and runs its hooks with the context current: OnContextCreated at creation,
// OnContextDestroying at WM_DESTROY, SetUpView at WM_SIZE, DrawScene and DrawOverlay at WM_PAINT.
// The context is current only during one such step and never afterwards; without a context
// (no OpenGL on the machine) nothing is drawn and a paint only validates. Window thread only.
namespace Orlo::GUI::OpenGL {

class COpenGLWidgetBase : public CWidget
{
public:
    explicit COpenGLWidgetBase(bool multisamplingWanted);
    ~COpenGLWidgetBase() override;

    // CWidget: the creation every CreateIn overload reaches, and the message handler.
    bool CreateInWidget(IWidget& parent) override;
    void WindowProc(INativeEvent& event) override;

    // Makes the context current on the window's DC (false without a context or window) and
    // releases both; always used as a pair on the window's thread.
    bool MakeCurrent();
    void ReleaseCurrent();

    // GL_VENDOR, GL_RENDERER and GL_VERSION of the context (empty before creation).
    const char* GetVendor() const { return m_vendor.GetString(); }
    const char* GetRenderer() const { return m_renderer.GetString(); }
    const char* GetVersion() const { return m_version.GetString(); }

    Win32::HGLRC GetRenderingContext() const { return m_context; }
    int GetChosenPixelFormat() const { return m_pixelFormat; }

protected:
    // The hooks; the context is current during each.
    virtual void OnContextCreated() {}
    virtual void OnContextDestroying() {}
    virtual void SetUpView() {}
    virtual void DrawScene() {}
    // clientRectangle: origin (0, 0) and the widget's size.
    virtual void DrawOverlay(const Core::C2DRectangle& clientRectangle) { (void)clientRectangle; }

private:
    bool CreateWindowOnce(IWidget& parent);
    void OnCreate(INativeEvent& event);
    void OnDestroy(INativeEvent& event);
    void OnSize(INativeEvent& event);
    void OnPaint(INativeEvent& event);
    void TryMultisampling(IWidget& parent, bool& created);

    Win32::HGLRC m_context = nullptr;
    Win32::HDC m_currentDC = nullptr;
    int m_pixelFormat = -1;
    Win32::PIXELFORMATDESCRIPTOR m_descriptor{};
    Core::CCharString m_vendor;
    Core::CCharString m_version;
    Core::CCharString m_renderer;
    bool m_multisamplingWanted;
};

} // namespace Orlo::GUI::OpenGL
