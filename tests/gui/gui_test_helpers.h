#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/command.h"
#include "graphics/graphics_base.h"
#include "gui/gui_events.h"
#include "gui/widget_base.h"
#include "win32/window.h"

// Small helpers of the widget and window tests.
namespace Orlo::GUI::TestHelpers {

using CFunction = Core::TFunctorCommand<std::function<void()>>;

// Dispatches every message waiting for the calling thread; ends once a timer comes round again,
// as a timer whose tick outlasts its period (a hostile skin's, or any under a slow sanitizer) is
// always due.
inline void Pump()
{
    std::vector<std::pair<Win32::HWND, Win32::UINT_PTR>> ticked;
    Win32::MSG message;
    while (Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE)) {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageW(&message);
        if (message.message != Win32::WM_TIMER)
            continue;
        const std::pair<Win32::HWND, Win32::UINT_PTR> timer{message.hwnd, message.wParam};
        if (std::find(ticked.begin(), ticked.end(), timer) != ticked.end())
            return;
        ticked.push_back(timer);
    }
}

// Listens to an any-event provider and keeps the message numbers it saw.
class CMessageLog final : public Core::TIArgCommand<const IEvent&>
{
public:
    void Execute(const IEvent& event) override { messages.push_back(event.GetNativeEvent()->GetMessage()); }
    long Count(Win32::UINT message) const { return long(std::count(messages.begin(), messages.end(), message)); }

    std::vector<Win32::UINT> messages;
};

// An events target that refuses every window it is asked to open.
class CRefusingEventsHandler final : public CNativeWidgetEventsHandler
{
public:
    using CNativeWidgetEventsHandler::CNativeWidgetEventsHandler;
    bool OnOpen(const IWindowCreateEvent&) override { return false; }
};

// Fills its area with one colour; refuses translucency (the drawer blends it instead) unless
// acceptsAlpha is set. onDraw, when set, sees the surface before the fill.
class CFlatGraphics final : public Graphics::C2DGraphicsBase
{
public:
    CFlatGraphics(double r, double g, double b, bool transparent = false, bool hit = true)
        : m_r(r), m_g(g), m_b(b), m_transparent(transparent), m_hit(hit)
    {
    }
    void Draw(Graphics::IDrawSurface& surface) override
    {
        if (onDraw)
            onDraw(surface);
        surface.GetSource().SetRGBA(m_r, m_g, m_b, alpha);
        surface.GetPath().NewPath();
        surface.GetPath().Rectangle(0, 0, GetSize().width, GetSize().height);
        surface.Fill();
        ++draws;
        if (log)
            log->push_back(name);
    }
    bool HitTest(const Core::C2DPoint&) override { return m_hit; }
    bool SetOpacity(double opacity) override
    {
        alpha = acceptsAlpha ? opacity : 1.0;
        return acceptsAlpha;
    }
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return m_transparent;
    }
    int draws = 0;
    bool acceptsAlpha = false;
    double alpha = 1.0;
    std::function<void(Graphics::IDrawSurface&)> onDraw;
    std::vector<std::string>* log = nullptr; // shared by graphics whose drawing order is checked
    std::string name;

private:
    double m_r, m_g, m_b;
    bool m_transparent, m_hit;
};

// Two 32-bit pixels that differ by at most 1 in each channel (rounding of half opacity).
inline bool NearPixel(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 1)
            return false;
    return true;
}

} // namespace Orlo::GUI::TestHelpers
