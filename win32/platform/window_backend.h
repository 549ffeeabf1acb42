#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"

typedef struct _cairo_surface cairo_surface_t;

// What the window layer needs of a display: top-level surfaces, presenting damaged pixels, a
// pointer shape and an event source. Input arrives through the layer's injection calls.
namespace Orlo::Win32::Detail {

class CRegion;

// What the window manager is told of a top-level surface, derived from the window's styles.
struct CSurfaceHints
{
    enum class EType { Normal, Dialog, Utility };

    bool caption = true;
    bool border = true;
    bool closeBox = true;
    bool minimizeBox = true;
    bool maximizeBox = true;
    bool resizable = true; // a fixed size otherwise
    bool topmost = false;
    EType type = EType::Normal;
    bool popup = false; // placed and stacked by us, never managed: menus and drop-down lists
    uint32_t transientFor = 0; // the owner's native window, 0 without one
};

class IWindowSurface
{
public:
    // Screen position and size of the client area in device pixels: the window manager's frame,
    // where there is one, lies around it.
    virtual void SetGeometry(int x, int y, int width, int height) = 0;
    virtual void SetTitle(const std::string& utf8) = 0;
    virtual void SetVisible(bool visible) = 0;
    // Shows the surface asking the window manager to leave the focus where it is.
    virtual void ShowWithoutFocus() { SetVisible(true); }
    virtual void SetOpacity(BYTE alpha) = 0;
    virtual void SetHints(const CSurfaceHints& hints) = 0;
    // Gives the surface the keyboard focus of the display, once it is shown if it is not yet.
    virtual void TakeFocus() = 0;
    // Brings the surface above the other windows (the window manager decides, where there is one).
    virtual void Raise() {}
    // Shows the damaged part (client coordinates) of the backing image (premultiplied ARGB32),
    // whose top left pixel stands at origin of the client area.
    virtual void Present(cairo_surface_t* image, POINT origin, const CRegion& damage) = 0;
    virtual uint32_t GetNativeId() const = 0; // 0 without a native window
    // The frame the window manager puts around the surface, as margins (left, top, right,
    // bottom); asked before the surface is first shown. None without a window manager.
    virtual RECT GetFrameExtents() { return {0, 0, 0, 0}; }
    // Whether a place the display reports for the surface (its client area on the screen; serial:
    // the report's order among our requests) is to be taken as where the window is: not a report
    // of a placement of ours that a later one overtakes, nor one made before our last placement.
    virtual bool TakesReportedPlace(const RECT& place, uint64_t serial)
    {
        (void)place;
        (void)serial;
        return true;
    }
    virtual ~IWindowSurface() = default;
};

// One representation of clipboard data, by its target name on the display (UTF8_STRING,
// text/uri-list, a private format's own name).
struct CClipboardTarget
{
    std::string name;
    std::vector<uint8_t> bytes;
};

// A cursor's picture: premultiplied ARGB pixels, rows top down, and its hot spot.
struct CCursorImage
{
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint32_t> argb;
};

// A window of another program (the host's), as the display reports it.
struct CForeignWindowInfo
{
    RECT screenRect{};
    uint32_t parent = 0; // 0 for a top-level window (the root's child, or one the window manager manages)
    bool visible = false;
};

class IWindowBackend
{
public:
    // A top-level surface; foreignParent is a native window id to live in (0: the desktop).
    virtual std::unique_ptr<IWindowSurface> CreateSurface(HWND window, uint32_t foreignParent) = 0;
    virtual void SetCursorShape(int systemCursorId) = 0; // 0 hides the pointer
    // A cursor from a picture; the key names the picture, which never changes for a key.
    virtual void SetCursorImage(uintptr_t key, const CCursorImage& image) = 0;
    // The picture of key has gone: what was made of it goes too (its key may name another).
    virtual void ForgetCursorImage(uintptr_t key) = 0;
    // Sends every pointer event to one surface (the capture); 0 lets go.
    virtual void SetPointerGrab(uint32_t nativeId) = 0;
    // Sends the keyboard to one surface whatever holds the display's focus (an open menu over a
    // host's window, which keeps the focus); 0 lets go.
    virtual void SetKeyboardGrab(uint32_t nativeId) = 0;
    virtual int GetEventDescriptor() const = 0;          // -1 when there is none
    // Turns what the display reported into injected input; true when something was read.
    virtual bool ReadEvents() = 0;
    // Takes in what the display sent, to be turned into input by a later ReadEvents, so that the
    // descriptor stops polling readable; nothing of ours runs. True when events wait.
    virtual bool TakeInEvents() { return false; }
    virtual void GetScreenSize(int& width, int& height) const = 0;
    // The part of the screen windows may cover (without the desktop's panels); the screen without
    // a window manager that says.
    virtual RECT GetWorkArea() const
    {
        int width = 0, height = 0;
        GetScreenSize(width, height);
        return {0, 0, width, height};
    }
    virtual double GetDefaultScale() const = 0; // the display's DPI / 96
    // Another program's window; false when the display does not know it (or has none).
    virtual bool QueryForeignWindow(uint32_t nativeId, CForeignWindowInfo& info) = 0;
    // Reports moves, resizes, mapping and destruction of that window from now on.
    virtual void WatchForeignWindow(uint32_t nativeId) = 0;
    // Makes the shown top-level window of another process (its _NET_WM_PID) transient for the
    // window ownerId; false while that process shows none, or where the display has no such hint.
    virtual bool SetProcessWindowOwner(int processId, uint32_t ownerId)
    {
        (void)processId;
        (void)ownerId;
        return false;
    }
    virtual const char* GetName() const = 0;
    // Returns once the display has handled every request sent so far.
    virtual void Sync() = 0;

    // The desktop clipboard (X11: the CLIPBOARD selection); false when the display has none and
    // the layer's own clipboard is all there is.
    virtual bool HasDesktopClipboard() const = 0;
    // Takes the desktop clipboard and serves these targets until another program takes it.
    virtual bool OfferClipboard(std::vector<CClipboardTarget> targets) = 0;
    // The target names the current owner offers; empty when nobody owns the clipboard.
    virtual std::vector<std::string> GetClipboardTargets() = 0;
    virtual bool ReadClipboard(const std::string& target, std::vector<uint8_t>& bytes) = 0;
    // Moves whenever another program takes the clipboard from us or from anyone else.
    virtual uint32_t GetClipboardChanges() = 0;
    virtual ~IWindowBackend() = default;
};

std::unique_ptr<IWindowBackend> CreateOffscreenBackend();
// The off-screen display's screen size (its work area is all of it); 0: the default 1920x1080.
void SetOffscreenScreenSize(int width, int height);
// Null when no X server can be reached.
std::unique_ptr<IWindowBackend> CreateX11Backend();

} // namespace Orlo::Win32::Detail
