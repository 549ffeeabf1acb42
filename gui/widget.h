#pragma once

#include <memory>

#include "graphics/bitmap.h"
#include "gui/cursors.h"
#include "gui/widget_base.h"

// The concrete native widget: creation of its child window (of the framework's class or of a
// system class), painting directly or through off-screen buffers, the background of transparent
// widgets, and the message handler that hands input to the widget's targets. Window thread only.
namespace Orlo::GUI {

// The default mouse target: every event goes back to the window's default procedure.
class CNativeMouseTarget final : public IMouseTarget
{
public:
    explicit CNativeMouseTarget(IWindowProc& windowProc) : m_windowProc(windowProc) {}

    void OnLeftButtonDown(const IMouseEvent& event) override { Forward(event); }
    void OnLeftButtonUp(const IMouseEvent& event) override { Forward(event); }
    void OnLeftClick(const IMouseEvent&) override {}
    void OnLeftDoubleClick(const IMouseEvent& event) override { Forward(event); }
    void OnRightButtonDown(const IMouseEvent& event) override { Forward(event); }
    void OnRightButtonUp(const IMouseEvent& event) override { Forward(event); }
    void OnRightClick(const IMouseEvent&) override {}
    void OnRightDoubleClick(const IMouseEvent& event) override { Forward(event); }
    void OnMouseEnter(const IMouseEvent&) override {}
    void OnMouseMove(const IMouseEvent& event) override { Forward(event); }
    void OnMouseHover(const IMouseEvent& event) override { Forward(event); }
    void OnMouseLeave(const IMouseEvent& event) override { Forward(event); }
    bool OnMouseDrag(const IMouseEvent&) override { return false; }
    void OnMouseWheel(const IMouseWheelEvent& event) override { Forward(event); }

private:
    void Forward(const IEvent& event);

    IWindowProc& m_windowProc;
};

class CWidget : public CWidgetBase, public virtual ICreatableWidget
{
public:
    CWidget();
    ~CWidget() override;

    // CWidgetBase
    void DrawToDC(Win32::HDC dc) override;
    bool DrawToSurface(Graphics::IDrawSurface& surface) override;
    bool ApplyOpacity() override;
    void WindowProc(INativeEvent& event) override;

    virtual bool CreateInLightWidget(ILightWidget& parent);
    // The window inside the native host of a light widget; positions become relative to it.
    bool CreateInLightParent(IWidgetBase& lightParent);
    virtual bool CreateInWindow(IWindow& parent);
    virtual bool CreateInWidget(IWidget& parent) = 0;
    virtual Graphics::I2DGraphics* GetGraphics() { return nullptr; }
    virtual IMouseTarget* GetMouseTarget() { return &m_nativeMouseTarget; }
    virtual IKeyboardTarget* GetKeyboardTarget() { return &m_nativeKeyboardTarget; }
    // Whether the point (framework units, client coordinates) belongs to the widget.
    virtual bool AcceptsMouseAt(const Core::C2DPoint& point);
    virtual void OnCaptureLost() {}

    // IChildCreate
    bool CreateIn(IWindow& parent) override { return CreateInWindow(parent); }
    bool CreateIn(IWidget& parent) override { return CreateInWidget(parent); }
    bool CreateIn(ILightWidget& parent) override { return CreateInLightWidget(parent); }

    // IObject / I2DSize / IWidget
    bool IsTransparent() const override;
    void SetSize(const Core::C2DSize& size) override;
    void Redraw(const Core::C2DRectangle& area, bool allChildren) override;
    void SetEraseBackground(bool erase) override { m_eraseBackground = erase; }
    void SetOffscreenMode(int mode) override;

    // Creation of a window of the framework's class (the class style of the first widget that
    // registered a class name stays in force for the name).
    bool CreateChildWindow(HWND parent, bool clipChildren, bool doubleClicks, Win32::UINT classStyle);
    bool CreateChildWindowIn(IWidget& parent, bool clipChildren, bool doubleClicks, Win32::UINT classStyle);
    bool CreateSystemWindow(Win32::DWORD exStyle, const char* className, const char* title, Win32::DWORD style,
                            IWidget* parent);

    // Paints into a DC whose origin is the widget's top-left corner; the region (device pixels,
    // widget coordinates) is the area to paint. PaintTree adds the visible child windows.
    void Paint(Win32::HDC dc, const Graphics::ISimple2DRegion& region);
    void PaintTree(Win32::HDC dc, const Graphics::ISimple2DRegion& region);
    bool HitTestGraphics(const Core::C2DPoint& point);
    void ReleaseMouseCapture();

    int GetOffscreenMode() const { return m_offscreenMode; }
    bool HasOffscreenBuffer() const { return m_dibBuffer || m_compatibleBuffer; }
    Win32::HRGN GetAccumulatedRegion() const { return m_accumulated; }

    static LRESULT ChildWindowProc(HWND window, Win32::UINT message, WPARAM wParam, LPARAM lParam);

private:
    void OnPaint(INativeEvent& event);
    void OnEraseBackground(INativeEvent& event);
    void OnMoveOrSize(INativeEvent& event);
    void OnKey(INativeEvent& event, bool down);
    void OnMouse(INativeEvent& event);
    void EnterOnPress(const IMouseEvent& event);
    // Keeps a buffer that holds area (client coordinates), or makes one for it; frees both in mode 0.
    void UpdateOffscreenBuffer(const Core::C2DRectangle& area);
    void DeleteAccumulatedRegion();
    void ReadBackGeometry();

    int m_offscreenMode = 0;
    std::unique_ptr<Graphics::CDIBBitmap> m_dibBuffer;
    std::unique_ptr<Graphics::IOffscreen> m_compatibleBuffer;
    Core::C2DRectangle m_bufferArea; // the part of the client area the buffer holds
    Win32::HRGN m_accumulated = nullptr;
    bool m_releasingCapture = false;
    CNativeMouseTarget m_nativeMouseTarget;
    CNativeKeyboardTarget m_nativeKeyboardTarget;
    Core::C2DRectangle m_lastRectangle;
    bool m_eraseBackground = false;
    bool m_rightDown = false;
    bool m_leftDown = false;
    bool m_middleDown = false;
};

// The characters a key-down produces with the thread's keyboard state, written to buffer; the
// count written (0: none).
int TranslateKeyToUnicode(WPARAM virtualKey, LPARAM keyData, char16_t* buffer, int size);

} // namespace Orlo::GUI
