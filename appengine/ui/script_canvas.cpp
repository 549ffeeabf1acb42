#include "appengine/ui/script_canvas.h"

#include <algorithm>

#include "gui/gui_utilities.h"

namespace Orlo::AppEngine {

CScriptCanvasGraphics::CScriptCanvasGraphics(Core::ICommand* render, bool mouseSensitive)
    : m_render(render), m_mouseSensitive(mouseSensitive)
{
}

CScriptCanvasGraphics::~CScriptCanvasGraphics() = default;

void CScriptCanvasGraphics::SetScriptHandlesOpacity(bool handles)
{
    if (handles == m_scriptHandlesOpacity)
        return;
    m_scriptHandlesOpacity = handles;
    InvalidateAll();
}

void CScriptCanvasGraphics::SetScale(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    InvalidateAll();
}

void CScriptCanvasGraphics::SetTransparent(bool transparent)
{
    if (transparent == m_transparent)
        return;
    m_transparent = transparent;
    InvalidateAll();
}

void CScriptCanvasGraphics::SetTextColor(const Core::CColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    InvalidateAll();
}

void CScriptCanvasGraphics::SetFont(const Graphics::IFont& font)
{
    m_font.reset(font.Clone());
    InvalidateAll();
}

void CScriptCanvasGraphics::InvalidateArea(const Core::C2DRectangle& area)
{
    const Core::C2DSize size = GetSize();
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    const int right = std::min(area.x + area.width, size.width);
    const int bottom = std::min(area.y + area.height, size.height);
    if (right <= left || bottom <= top)
        return;
    if (auto* redraw = dynamic_cast<Core::TIArgNotify<const Core::C2DRectangle&>*>(&GetRedrawEvent()))
        redraw->Notify(Core::C2DRectangle(left, top, right - left, bottom - top));
}

void CScriptCanvasGraphics::Draw(Graphics::IDrawSurface& surface)
{
    if (!m_render)
        return;
    surface.Save();
    if (m_font)
        surface.GetFont().SetFont(m_font.get());
    Graphics::SetSourceColor(surface, m_textColor, 1.0);
    surface.GetTransform().Scale(m_scale, m_scale);
    // The drawing library's current surface (what its scope sets): a context a script keeps past
    // the run goes stale with the slot's generation.
    Graphics::IDrawSurface* previous = GUI::SetCurrentDrawSurface(&surface);
    m_render->Execute();
    GUI::SetCurrentDrawSurface(previous);
    surface.Restore();
}

} // namespace Orlo::AppEngine
