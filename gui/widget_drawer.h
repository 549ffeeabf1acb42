#pragma once

#include <memory>

#include "core/command.h"
#include "graphics/bitmap.h"
#include "graphics/draw_surface.h"
#include "win32/types.h"

// Painting a native widget outside its own WM_PAINT: into a device context, through a cached
// 32-bit bitmap blended with the widget's opacity when it is translucent, and whole window
// trees onto a drawing surface. Both drawers live as long as their widget; window thread only.
namespace Orlo::GUI {

class CWidgetBase;

class CWidgetDrawer
{
public:
    explicit CWidgetDrawer(CWidgetBase& widget);
    CWidgetDrawer(const CWidgetDrawer&) = delete;
    CWidgetDrawer& operator=(const CWidgetDrawer&) = delete;
    virtual ~CWidgetDrawer();

    // Nothing for a hidden widget; the DC's state is restored afterwards.
    virtual void Draw(Win32::HDC dc);
    // Whether the window takes the mouse at the point (framework units, widget coordinates).
    virtual bool HitTest(const Core::C2DPoint& point) const;

    // The bitmap of the translucent path; null while none is cached.
    const Graphics::IBitmap* GetCachedBitmap() const { return m_cached.get(); }

private:
    void OnOpacityChanged();

    CWidgetBase& m_widget;
    std::unique_ptr<Graphics::IBitmap> m_cached;
    std::unique_ptr<Core::TCommand<CWidgetDrawer>> m_opacityListener;
};

// Draws a widget's window and its visible child windows, bottom first, onto a surface; windows
// of nobody's are printed with WM_PRINT.
class CRecursiveWidgetDrawer final : public virtual Graphics::I2DDrawer
{
public:
    explicit CRecursiveWidgetDrawer(CWidgetBase& widget) : m_widget(widget) {}

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double) override { return false; }

private:
    CWidgetBase& m_widget;
};

void DrawWindowTree(Win32::HWND window, Graphics::IDrawSurface& surface);
void PrintForeignWindow(Win32::HWND window, Graphics::IDrawSurface& surface);

} // namespace Orlo::GUI
