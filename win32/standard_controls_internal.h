#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "win32/standard_controls.h"

typedef struct _cairo cairo_t;

// Pieces shared by the layer's standard controls.
namespace Orlo::Win32::Controls {

// Per-window state of one control class, made at WM_NCCREATE and dropped at WM_NCDESTROY.
template <typename TState> class CStates
{
public:
    TState* Find(HWND window)
    {
        std::lock_guard lock(m_lock);
        auto found = m_states.find(window);
        return found == m_states.end() ? nullptr : found->second.get();
    }
    TState& Make(HWND window)
    {
        std::lock_guard lock(m_lock);
        auto& state = m_states[window];
        state = std::make_unique<TState>();
        return *state;
    }
    void Drop(HWND window)
    {
        std::unique_ptr<TState> dropped;
        std::lock_guard lock(m_lock);
        auto found = m_states.find(window);
        if (found != m_states.end()) {
            dropped = std::move(found->second);
            m_states.erase(found);
        }
    }

private:
    std::mutex m_lock;
    std::unordered_map<HWND, std::unique_ptr<TState>> m_states;
};

// Sends WM_COMMAND with the control's id and the code to its parent.
void NotifyParent(HWND control, WORD code);
// Asks the parent to paint its background into the control's DC (WM_ERASEBKGND, then
// WM_PRINTCLIENT, with the viewport moved to the parent's origin and the clip on the control).
void PaintParentBackground(HWND control, HDC dc);
// The font and painting messages every control answers alike: WM_SETFONT, WM_GETFONT,
// WM_ERASEBKGND (the paint covers everything), WM_PAINT and WM_PRINTCLIENT through `paint(dc)`.
// False when `message` is none of them.
template <typename TPaint>
bool HandleFontAndPaint(HWND window, HFONT& font, UINT message, WPARAM wParam, LPARAM lParam, TPaint paint,
                        LRESULT& result)
{
    result = 0;
    switch (message) {
    case WM_SETFONT:
        font = HFONT(wParam);
        if (lParam)
            InvalidateRect(window, nullptr, FALSE);
        return true;
    case WM_GETFONT:
        result = LRESULT(font);
        return true;
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        paint(dc);
        EndPaint(window, &ps);
        return true;
    }
    case WM_PRINTCLIENT:
        paint(HDC(wParam));
        return true;
    default:
        return false;
    }
}

// A cairo context on the DC's target with the DC's viewport origin and clip applied. Destroy it
// with EndCairo.
cairo_t* BeginCairo(HDC dc);
void EndCairo(cairo_t* cr);
void SetSourceColour(cairo_t* cr, COLORREF colour);
// A dashed focus rectangle just inside the given one.
void DrawFocusFrame(HDC dc, const RECT& rect);
// Paints a system icon (MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING or MB_ICONINFORMATION bits)
// filling the rectangle.
void PaintSystemIcon(HDC dc, const RECT& r, UINT icon);
// Registers the common controls (tab control, tooltip).
void RegisterCommonControls();
// The control's client rectangle.
RECT ClientRect(HWND window);

} // namespace Orlo::Win32::Controls
