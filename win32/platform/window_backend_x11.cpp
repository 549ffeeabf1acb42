#include "win32/platform/window_backend.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrender.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "win32/platform/x11_clipboard.h"
#include "win32/platform/x11_connections.h"
#include "win32/platform/xdnd_x11.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

class CX11Backend;

XErrorHandler g_previousErrorHandler = nullptr;

// A foreign parent (the host's window) may vanish before our own windows inside it: requests on
// windows that are already gone are expected and ignored; anything else goes to the previous
// handler.
int IgnoreVanishedWindows(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;
    // A surface can be unmapped between our check and the server's focus change.
    constexpr unsigned char kSetInputFocus = 42;
    if (error->error_code == BadMatch && error->request_code == kSetInputFocus)
        return 0;
    return g_previousErrorHandler ? g_previousErrorHandler(display, error) : 0;
}

class CX11Surface final : public IWindowSurface
{
public:
    CX11Surface(CX11Backend& backend, HWND window, Window id) : m_backend(backend), m_window(window), m_id(id) {}
    ~CX11Surface() override;

    void SetGeometry(int x, int y, int width, int height) override;
    void SetTitle(const std::string& utf8) override;
    void SetVisible(bool visible) override;
    void ShowWithoutFocus() override;
    void SetOpacity(BYTE alpha) override;
    void SetHints(const CSurfaceHints& hints) override;
    void TakeFocus() override;
    void Raise() override;
    void Present(cairo_surface_t* image, POINT origin, const CRegion& damage) override;
    uint32_t GetNativeId() const override { return uint32_t(m_id); }
    RECT GetFrameExtents() override;
    bool TakesReportedPlace(const RECT& place, uint64_t serial) override;

private:
    bool ReadFrameExtents(RECT& extents);

    CX11Backend& m_backend;
    HWND m_window;
    Window m_id;
    bool m_fixedSize = false;
    // What SetGeometry asked for that the display has not reported yet, oldest first, each with
    // its request's serial; under the lock.
    struct CPlacement
    {
        RECT place;
        unsigned long serial;
    };
    std::deque<CPlacement> m_placements;
};

// Xlib behind the layer: one connection, top-level X windows for top-level surfaces, events
// turned into injected input.
class CX11Backend final : public IWindowBackend
{
public:
    // lost: set when the connection breaks (owned by the caller with the connection).
    CX11Backend(Display* display, std::unique_ptr<std::atomic<bool>> lost)
        : m_display(display), m_lostFlag(std::move(lost)), m_lost(*m_lostFlag)
    {
        m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_opacity = XInternAtom(m_display, "_NET_WM_WINDOW_OPACITY", False);
        m_netName = XInternAtom(m_display, "_NET_WM_NAME", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_motifHints = XInternAtom(m_display, "_MOTIF_WM_HINTS", False);
        m_windowType = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        m_typeNormal = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        m_typeDialog = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        m_typeUtility = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
        m_state = XInternAtom(m_display, "_NET_WM_STATE", False);
        m_stateAbove = XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False);
        m_wmState = XInternAtom(m_display, "WM_STATE", False);
        m_xembed = XInternAtom(m_display, "_XEMBED", False);
        m_xembedInfo = XInternAtom(m_display, "_XEMBED_INFO", False);
        Bool supported = False;
        XkbSetDetectableAutoRepeat(m_display, True, &supported);
        m_clipboard = std::make_unique<CX11Clipboard>(m_display, [this] { return ReadEvents(); });
    }

    ~CX11Backend() override
    {
        // What we put on the clipboard outlives us when a clipboard manager keeps it.
        if (!m_lost)
            m_clipboard->HandOver();
        m_clipboard.reset();
        CloseXdnd();
        CloseConnection(m_display);
        // The handler must not outlive the module: put back the one we chained to, unless
        // another was set over ours since (it may chain to ours: it stays).
        if (XErrorHandler current = XSetErrorHandler(g_previousErrorHandler);
            current != IgnoreVanishedWindows)
            XSetErrorHandler(current);
    }

    std::unique_ptr<IWindowSurface> CreateSurface(HWND window, uint32_t foreignParent) override
    {
        std::lock_guard lock(m_lock);
        const Window parent = foreignParent ? Window(foreignParent) : DefaultRootWindow(m_display);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                                KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
        Window id = XCreateWindow(m_display, parent, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWBackPixel | CWEventMask, &attributes);
        XSetWMProtocols(m_display, id, &m_deleteWindow, 1);
        AdvertiseXdnd(m_display, id);
        if (foreignParent) {
            m_embedded.insert(id);
            SetXEmbedMapped(id, false);
        }
        XFlush(m_display);
        m_windows[id] = window;
        return std::make_unique<CX11Surface>(*this, window, id);
    }

    void SetCursorShape(int systemCursorId) override
    {
        std::lock_guard lock(m_lock);
        Cursor cursor = CursorFor(systemCursorId);
        for (auto& [id, window] : m_windows)
            XDefineCursor(m_display, id, cursor);
        XFlush(m_display);
    }

    void SetCursorImage(uintptr_t key, const CCursorImage& image) override
    {
        std::lock_guard lock(m_lock);
        auto found = m_imageCursors.find(key);
        if (found == m_imageCursors.end())
            found = m_imageCursors.emplace(key, CreateImageCursor(image)).first;
        const Cursor cursor = found->second ? found->second : CursorFor(IDC_ARROW);
        for (auto& [id, window] : m_windows)
            XDefineCursor(m_display, id, cursor);
        XFlush(m_display);
    }

    void ForgetCursorImage(uintptr_t key) override
    {
        std::lock_guard lock(m_lock);
        auto found = m_imageCursors.find(key);
        if (found == m_imageCursors.end())
            return;
        // A window showing it keeps it until it shows another: the server frees it then.
        if (found->second)
            XFreeCursor(m_display, found->second);
        m_imageCursors.erase(found);
    }

    void SetPointerGrab(uint32_t nativeId) override
    {
        std::lock_guard lock(m_lock);
        if (nativeId)
            XGrabPointer(m_display, Window(nativeId), False,
                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, 0, 0,
                         CurrentTime);
        else
            XUngrabPointer(m_display, CurrentTime);
        XFlush(m_display);
    }

    void SetKeyboardGrab(uint32_t nativeId) override
    {
        std::lock_guard lock(m_lock);
        // A window not mapped yet cannot take the grab: it is taken when the window maps.
        m_keyboardGrabWanted = 0;
        if (nativeId && m_mapped.count(Window(nativeId)))
            XGrabKeyboard(m_display, Window(nativeId), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        else if (nativeId)
            m_keyboardGrabWanted = Window(nativeId);
        else
            XUngrabKeyboard(m_display, CurrentTime);
        XFlush(m_display);
    }

    // A lost connection polls readable for ever: nobody waits on it any more.
    int GetEventDescriptor() const override { return m_lost ? -1 : ConnectionNumber(m_display); }

    bool ReadEvents() override
    {
        if (m_lost)
            return false;
        bool any = false;
        for (;;) {
            XEvent event;
            {
                std::lock_guard lock(m_lock);
                if (!XPending(m_display) || m_lost)
                    break;
                XNextEvent(m_display, &event);
            }
            any = true;
            Handle(event);
        }
        return any;
    }

    bool TakeInEvents() override
    {
        std::lock_guard lock(m_lock);
        return !m_lost && XEventsQueued(m_display, QueuedAfterReading) > 0;
    }

    // The root window's size now: Xlib's screen size stays what it was at the connection's
    // opening when RandR changes the resolution.
    void GetScreenSize(int& width, int& height) const override
    {
        std::lock_guard lock(m_lock);
        width = DisplayWidth(m_display, DefaultScreen(m_display));
        height = DisplayHeight(m_display, DefaultScreen(m_display));
        Window root = 0;
        int x = 0, y = 0;
        unsigned rootWidth = 0, rootHeight = 0, border = 0, depth = 0;
        if (!m_lost && XGetGeometry(m_display, DefaultRootWindow(m_display), &root, &x, &y, &rootWidth, &rootHeight,
                                    &border, &depth) &&
            rootWidth > 0 && rootHeight > 0) {
            width = int(rootWidth);
            height = int(rootHeight);
        }
    }

    // _NET_WORKAREA of the current desktop, held inside the screen.
    RECT GetWorkArea() const override
    {
        int width = 0, height = 0;
        GetScreenSize(width, height);
        RECT area{0, 0, width, height};
        std::lock_guard lock(m_lock);
        const Window root = DefaultRootWindow(m_display);
        long desktop = 0;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, root, XInternAtom(m_display, "_NET_CURRENT_DESKTOP", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count == 1)
            desktop = reinterpret_cast<long*>(data)[0];
        if (data)
            XFree(data);
        data = nullptr;
        if (XGetWindowProperty(m_display, root, XInternAtom(m_display, "_NET_WORKAREA", False), 0, 1024, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count >= 4) {
            const long* values = reinterpret_cast<long*>(data);
            const unsigned long first = (desktop >= 0 && (unsigned long)(desktop) * 4 + 4 <= count) ? desktop * 4 : 0;
            RECT work{LONG(values[first]), LONG(values[first + 1]), LONG(values[first] + values[first + 2]),
                      LONG(values[first + 1] + values[first + 3])};
            work.left = std::max(work.left, area.left);
            work.top = std::max(work.top, area.top);
            work.right = std::min(work.right, area.right);
            work.bottom = std::min(work.bottom, area.bottom);
            if (work.right > work.left && work.bottom > work.top)
                area = work;
        }
        if (data)
            XFree(data);
        return area;
    }

    // Xft.dpi from the resource database, 96 when absent.
    double GetDefaultScale() const override
    {
        const char* resources = XResourceManagerString(m_display);
        const char* entry = resources ? std::strstr(resources, "Xft.dpi:") : nullptr;
        const double dpi = entry ? std::atof(entry + 8) : 96.0;
        return dpi > 0 ? dpi / 96.0 : 1.0;
    }

    const char* GetName() const override { return "x11"; }

    void Sync() override
    {
        std::lock_guard lock(m_lock);
        XSync(m_display, False);
    }

    bool QueryForeignWindow(uint32_t nativeId, CForeignWindowInfo& info) override
    {
        std::lock_guard lock(m_lock);
        const Window id = Window(nativeId);
        XWindowAttributes attributes;
        Window root = 0, parent = 0, *children = nullptr, child = 0;
        unsigned count = 0;
        if (!XGetWindowAttributes(m_display, id, &attributes) ||
            !XQueryTree(m_display, id, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        int x = 0, y = 0;
        XTranslateCoordinates(m_display, id, root, 0, 0, &x, &y, &child);
        info.screenRect = {x, y, x + attributes.width, y + attributes.height};
        info.visible = attributes.map_state == IsViewable;
        // A window the window manager manages (WM_STATE) is a top-level window, whatever frame
        // it was put into.
        info.parent = parent == root || HasWmState(id) ? 0 : uint32_t(parent);
        return true;
    }

    void WatchForeignWindow(uint32_t nativeId) override
    {
        std::lock_guard lock(m_lock);
        if (m_windows.count(Window(nativeId)) || !m_watched.insert(Window(nativeId)).second)
            return;
        XSelectInput(m_display, Window(nativeId), StructureNotifyMask | PropertyChangeMask);
        XFlush(m_display);
    }

    bool SetProcessWindowOwner(int processId, uint32_t ownerId) override
    {
        std::lock_guard lock(m_lock);
        if (processId <= 0 || ownerId == 0)
            return false;
        // A client a window manager framed lies a level or two under the root.
        const Window client = FindProcessWindow(DefaultRootWindow(m_display), processId, 3);
        if (!client)
            return false;
        XSetTransientForHint(m_display, client, Window(ownerId));
        XFlush(m_display);
        return true;
    }

    bool HasDesktopClipboard() const override { return true; }
    bool OfferClipboard(std::vector<CClipboardTarget> targets) override
    {
        return m_clipboard->Offer(std::move(targets));
    }
    std::vector<std::string> GetClipboardTargets() override { return m_clipboard->GetTargets(); }
    bool ReadClipboard(const std::string& target, std::vector<uint8_t>& bytes) override
    {
        return m_clipboard->Read(target, bytes);
    }
    uint32_t GetClipboardChanges() override { return m_clipboard->GetChanges(); }

    Display* GetDisplay() { return m_display; }
    std::mutex& GetLock() { return m_lock; }
    // An EWMH window manager runs: the root names its check window, which names itself. Under
    // the lock.
    bool HasWindowManager()
    {
        const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
        const auto readCheck = [&](Window window) {
            Window named = 0;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                   &data) == Success &&
                data && format == 32 && count == 1)
                named = Window(reinterpret_cast<long*>(data)[0]);
            if (data)
                XFree(data);
            return named;
        };
        const Window child = readCheck(DefaultRootWindow(m_display));
        return child != 0 && readCheck(child) == child;
    }
    Atom OpacityAtom() const { return m_opacity; }
    Atom MotifHintsAtom() const { return m_motifHints; }
    Atom WindowTypeAtom() const { return m_windowType; }
    Atom TypeAtom(CSurfaceHints::EType type) const
    {
        return type == CSurfaceHints::EType::Dialog    ? m_typeDialog
               : type == CSurfaceHints::EType::Utility ? m_typeUtility
                                                       : m_typeNormal;
    }
    Atom StateAtom() const { return m_state; }
    Atom StateAboveAtom() const { return m_stateAbove; }

    // The keyboard focus goes to a surface once the server has mapped it.
    void FocusWhenMapped(Window id)
    {
        std::lock_guard lock(m_lock);
        // An XEmbed host keeps the display's focus itself and is asked for it.
        if (auto embedder = m_embedders.find(id); embedder != m_embedders.end()) {
            SendXEmbed(embedder->second, kXEmbedRequestFocus, 0);
            XFlush(m_display);
            return;
        }
        // The latest request wins: an earlier one still waiting for its map is dropped.
        if (m_mapped.count(id)) {
            m_focusWanted = 0;
            XSetInputFocus(m_display, id, RevertToParent, CurrentTime);
        } else {
            m_focusWanted = id;
        }
        XFlush(m_display);
    }
    // Asks the window manager to raise and activate it (_NET_ACTIVE_WINDOW); without one, raises it.
    void Raise(Window id)
    {
        std::lock_guard lock(m_lock);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // an application's request
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XRaiseWindow(m_display, id);
        XFlush(m_display);
    }
    bool IsMapped(Window id)
    {
        std::lock_guard lock(m_lock);
        return m_mapped.count(id) != 0;
    }
    Atom NameAtom() const { return m_netName; }
    Atom Utf8Atom() const { return m_utf8; }
    // _XEMBED_INFO of a surface inside a foreign window: protocol version 0, and whether it wants
    // to be shown (an XEmbed host maps it by this flag). m_lock held.
    void SetXEmbedMapped(Window id, bool mapped)
    {
        const long info[2] = {0, mapped ? kXEmbedMapped : 0};
        XChangeProperty(m_display, id, m_xembedInfo, m_xembedInfo, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
    }
    bool IsEmbeddedSurface(Window id)
    {
        std::lock_guard lock(m_lock);
        return m_embedded.count(id) != 0;
    }
    // m_lock held.
    void DropFocusRequest(Window id)
    {
        if (m_focusWanted == id)
            m_focusWanted = 0;
    }
    void Forget(Window id)
    {
        m_embedders.erase(id);
        m_embedded.erase(id);
        m_windows.erase(id);
        m_mapped.erase(id);
        if (m_focusWanted == id)
            m_focusWanted = 0;
    }

private:
    Cursor CursorFor(int id)
    {
        if (id == 0) {
            if (!m_blank) {
                static const char empty[1] = {0};
                Pixmap pixmap = XCreateBitmapFromData(m_display, DefaultRootWindow(m_display), empty, 1, 1);
                XColor black{};
                m_blank = XCreatePixmapCursor(m_display, pixmap, pixmap, &black, &black, 0, 0);
                XFreePixmap(m_display, pixmap);
            }
            return m_blank;
        }
        static const std::map<int, unsigned> shapes = {
            {IDC_ARROW, XC_left_ptr},     {IDC_HAND, XC_hand2},          {IDC_CROSS, XC_crosshair},
            {IDC_WAIT, XC_watch},         {IDC_UPARROW, XC_sb_up_arrow}, {IDC_SIZEALL, XC_fleur},
            {IDC_SIZEWE, XC_sb_h_double_arrow}, {IDC_SIZENS, XC_sb_v_double_arrow},
            {IDC_SIZENWSE, XC_bottom_right_corner}, {IDC_SIZENESW, XC_bottom_left_corner},
            {IDC_NO, XC_X_cursor},        {IDC_APPSTARTING, XC_watch},   {IDC_IBEAM, XC_xterm}};
        auto found = shapes.find(id);
        const unsigned shape = found == shapes.end() ? XC_left_ptr : found->second;
        auto& cursor = m_cursors[shape];
        if (!cursor)
            cursor = XCreateFontCursor(m_display, shape);
        return cursor;
    }

    // A mapped window at most depth levels under under whose _NET_WM_PID is processId. Under the lock.
    Window FindProcessWindow(Window under, int processId, int depth)
    {
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        if (!XQueryTree(m_display, under, &root, &parent, &children, &count))
            return 0;
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable ||
                attributes.override_redirect)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const bool ours = XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                                 &format, &items, &after, &data) == Success &&
                              data && format == 32 && items == 1 &&
                              reinterpret_cast<unsigned long*>(data)[0] == (unsigned long)(processId);
            if (data)
                XFree(data);
            if (ours)
                found = children[i];
            else if (depth > 1)
                found = FindProcessWindow(children[i], processId, depth - 1);
        }
        if (children)
            XFree(children);
        return found;
    }

    bool HasWmState(Window id)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool has = XGetWindowProperty(m_display, id, m_wmState, 0, 0, False, AnyPropertyType, &type, &format,
                                            &count, &after, &data) == Success &&
                         type != 0;
        if (data)
            XFree(data);
        return has;
    }

    // Structure changes of a watched foreign window; true when the event was one.
    bool HandleForeign(const XEvent& event)
    {
        Window id = 0;
        bool destroyed = false, ownerChanged = false;
        switch (event.type) {
        case ConfigureNotify: id = event.xconfigure.window; break;
        case MapNotify: id = event.xmap.window; break;
        case UnmapNotify: id = event.xunmap.window; break;
        case ReparentNotify: id = event.xreparent.window; break;
        case DestroyNotify:
            id = event.xdestroywindow.window;
            destroyed = true;
            break;
        case PropertyNotify:
            if (event.xproperty.atom != XA_WM_TRANSIENT_FOR)
                return false;
            id = event.xproperty.window;
            ownerChanged = true;
            break;
        default: return false;
        }
        {
            std::lock_guard lock(m_lock);
            if (!m_watched.count(id) || event.xany.window != id)
                return false;
            if (destroyed)
                m_watched.erase(id);
        }
        NotifyForeignChange(uint32_t(id), destroyed, ownerChanged);
        return true;
    }

    // An ARGB cursor through RENDER; 0 when the server cannot make one.
    Cursor CreateImageCursor(const CCursorImage& image)
    {
        int eventBase = 0, errorBase = 0;
        XRenderPictFormat* format = XRenderQueryExtension(m_display, &eventBase, &errorBase)
                                        ? XRenderFindStandardFormat(m_display, PictStandardARGB32)
                                        : nullptr;
        if (!format || image.width <= 0 || image.height <= 0)
            return 0;
        const unsigned width = unsigned(image.width), height = unsigned(image.height);
        Pixmap pixmap = XCreatePixmap(m_display, DefaultRootWindow(m_display), width, height, 32);
        std::vector<uint32_t> pixels = image.argb;
        XImage* ximage = XCreateImage(m_display, DefaultVisual(m_display, DefaultScreen(m_display)), 32, ZPixmap, 0,
                                      reinterpret_cast<char*>(pixels.data()), width, height, 32, int(width * 4));
        if (!ximage) {
            XFreePixmap(m_display, pixmap);
            return 0;
        }
        const uint32_t probe = 1;
        ximage->byte_order = *reinterpret_cast<const uint8_t*>(&probe) ? LSBFirst : MSBFirst; // host order
        GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
        XPutImage(m_display, pixmap, gc, ximage, 0, 0, 0, 0, width, height);
        ximage->data = nullptr; // the pixels belong to the vector
        XDestroyImage(ximage);
        XFreeGC(m_display, gc);
        Picture picture = XRenderCreatePicture(m_display, pixmap, format, 0, nullptr);
        const Cursor cursor = XRenderCreateCursor(m_display, picture, unsigned(image.hotX), unsigned(image.hotY));
        XRenderFreePicture(m_display, picture);
        XFreePixmap(m_display, pixmap);
        return cursor;
    }

    // Positions become screen positions of the layer: the surface's origin plus the event's
    // offset inside it, whatever frame the window manager added.
    HWND WindowOf(Window id)
    {
        std::lock_guard lock(m_lock);
        auto found = m_windows.find(id);
        return found == m_windows.end() ? nullptr : found->second;
    }

    POINT ToScreen(Window id, int x, int y)
    {
        auto window = FindWindow(WindowOf(id));
        if (!window)
            return {x, y};
        const RECT outer = ScreenRectOfTop(*window);
        return {outer.left + x, outer.top + y};
    }

    static int ModifiersOf(unsigned state)
    {
        return ((state & ShiftMask) ? kModifierShift : 0) | ((state & ControlMask) ? kModifierControl : 0) |
               ((state & Mod1Mask) ? kModifierAlt : 0);
    }

    void Handle(const XEvent& event)
    {
        if (m_clipboard->Handle(event) || HandleForeign(event))
            return;
        switch (event.type) {
        case MotionNotify: {
            const POINT p = ToScreen(event.xmotion.window, event.xmotion.x, event.xmotion.y);
            CRawInput move{ERawInput::Move, p.x, p.y};
            move.modifiers = ModifiersOf(event.xmotion.state);
            move.hoverWindow = WindowOf(event.xmotion.window);
            QueueRawInput(move);
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            const bool down = event.type == ButtonPress;
            const POINT p = ToScreen(event.xbutton.window, event.xbutton.x, event.xbutton.y);
            CRawInput move{ERawInput::Move, p.x, p.y};
            move.modifiers = ModifiersOf(event.xbutton.state);
            move.hoverWindow = WindowOf(event.xbutton.window);
            QueueRawInput(move);
            const unsigned b = event.xbutton.button;
            if (b >= 4 && b <= 7) {
                if (down) {
                    CRawInput wheel{ERawInput::Wheel};
                    wheel.hoverWindow = move.hoverWindow;
                    wheel.steps = (b == 4 || b == 7) ? 1 : -1;
                    wheel.horizontal = b >= 6;
                    QueueRawInput(wheel);
                }
                break;
            }
            static const int buttons[] = {0, 0, 2, 1, 0, 0, 0, 0, 3, 4};
            if (b < 10) {
                CRawInput raw{ERawInput::Button};
                raw.hoverWindow = move.hoverWindow;
                raw.button = buttons[b];
                raw.down = down;
                QueueRawInput(raw);
            }
            break;
        }
        case KeyPress:
        case KeyRelease: {
            XKeyEvent key = event.xkey;
            char text[8];
            KeySym symbol = 0;
            XLookupString(&key, text, sizeof text, &symbol, nullptr);
            const bool down = event.type == KeyPress;
            CRawInput raw{ERawInput::Key};
            raw.keySymbol = uint32_t(symbol);
            raw.down = down;
            raw.repeat = down && m_keysDown[key.keycode & 0xFF];
            raw.modifiers = ModifiersOf(key.state); // as they were before this key
            m_keysDown[key.keycode & 0xFF] = down;
            QueueRawInput(raw);
            break;
        }
        case Expose: {
            // Served on the window's thread, after the structure changes read before it.
            if (HWND window = WindowOf(event.xexpose.window)) {
                const auto& e = event.xexpose;
                CRawInput raw{ERawInput::Exposed};
                raw.hoverWindow = window;
                raw.area = {e.x, e.y, e.x + e.width, e.y + e.height};
                QueueRawInput(raw);
            }
            break;
        }
        case MapNotify: {
            std::lock_guard lock(m_lock);
            const Window id = event.xmap.window;
            if (!m_windows.count(id))
                break;
            m_mapped.insert(id);
            if (m_keyboardGrabWanted == id) {
                m_keyboardGrabWanted = 0;
                XGrabKeyboard(m_display, id, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            }
            if (m_focusWanted == id) {
                m_focusWanted = 0;
                XSetInputFocus(m_display, id, RevertToParent, CurrentTime);
            }
            break;
        }
        case UnmapNotify: {
            std::lock_guard lock(m_lock);
            m_mapped.erase(event.xunmap.window);
            break;
        }
        case ConfigureNotify:
            HandleConfigure(event.xconfigure);
            break;
        case FocusIn:
        case FocusOut:
            HandleFocus(event.xfocus);
            break;
        case ClientMessage:
            if (HandleXdndMessage(m_display, event, WindowOf(event.xclient.window)))
                break;
            if (event.xclient.message_type == m_xembed) {
                HandleXEmbed(event.xclient);
                break;
            }
            if (Atom(event.xclient.data.l[0]) == m_deleteWindow)
                if (HWND window = WindowOf(event.xclient.window))
                    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        default:
            break;
        }
    }

    // Where a top-level surface of ours is now: the window manager moved or resized it (the user
    // dragged its title bar) or placed it as we asked. A report the window manager sends itself
    // (ICCCM's synthetic ConfigureNotify) gives the client's place on the screen; the server's
    // own is relative to the parent, which a reparenting window manager's frame is, and the place
    // is asked of the display. Our pop-ups and surfaces inside another program's window are
    // placed by us alone.
    void HandleConfigure(const XConfigureEvent& configure)
    {
        if (configure.event != configure.window || configure.override_redirect)
            return;
        HWND window = nullptr;
        int x = configure.x, y = configure.y;
        {
            std::lock_guard lock(m_lock);
            auto found = m_windows.find(configure.window);
            if (found == m_windows.end() || m_embedded.count(configure.window))
                return;
            window = found->second;
            Window child = 0;
            if (!configure.send_event &&
                !XTranslateCoordinates(m_display, configure.window, DefaultRootWindow(m_display), 0, 0, &x,
                                       &y, &child))
                return;
        }
        CRawInput raw{ERawInput::Configured};
        raw.hoverWindow = window;
        raw.area = {x, y, x + configure.width, y + configure.height};
        raw.serial = configure.serial;
        QueueRawInput(raw);
    }

    // The window manager (or the user) moved the keyboard focus: a surface of ours that got it
    // becomes the active window; one that lost it to another program is no longer active.
    // Stale events are skipped by asking where the focus is now.
    void HandleFocus(const XFocusChangeEvent& focus)
    {
        if (focus.mode == NotifyGrab || focus.mode == NotifyUngrab || focus.detail == NotifyInferior ||
            focus.detail == NotifyPointer || focus.detail == NotifyPointerRoot || focus.detail == NotifyDetailNone)
            return;
        HWND window = WindowOf(focus.window);
        if (!window)
            return;
        Window now = 0;
        int revert = 0;
        const bool gained = focus.type == FocusIn;
        {
            std::lock_guard lock(m_lock);
            // We asked for the focus to go to a surface still waiting for its map: what the
            // display reports meanwhile of another of ours is already overtaken.
            if (gained && m_focusWanted && m_focusWanted != focus.window)
                return;
            XGetInputFocus(m_display, &now, &revert);
        }
        if (gained ? now != focus.window : WindowOf(now) != nullptr)
            return;
        CRawInput raw{ERawInput::Activate};
        raw.down = gained;
        raw.hoverWindow = window;
        QueueRawInput(raw);
    }

    // XEmbed messages of the host a surface of ours is embedded in.
    void HandleXEmbed(const XClientMessageEvent& message)
    {
        const Window id = message.window;
        HWND window = WindowOf(id);
        if (!window)
            return;
        switch (message.data.l[1]) {
        case kXEmbedEmbeddedNotify: {
            std::lock_guard lock(m_lock);
            m_embedders[id] = Window(message.data.l[3]);
            break;
        }
        case kXEmbedFocusIn:
        case kXEmbedFocusOut: {
            CRawInput raw{ERawInput::EmbedFocus};
            raw.down = message.data.l[1] == kXEmbedFocusIn;
            raw.hoverWindow = window;
            QueueRawInput(raw);
            break;
        }
        default: // activation and modality of the host's window change nothing here
            break;
        }
    }

    // m_lock held.
    void SendXEmbed(Window to, long message, long detail)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = to;
        event.xclient.message_type = m_xembed;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = message;
        event.xclient.data.l[2] = detail;
        XSendEvent(m_display, to, False, NoEventMask, &event);
    }

    static constexpr long kXEmbedMapped = 1;
    static constexpr long kXEmbedEmbeddedNotify = 0;
    static constexpr long kXEmbedRequestFocus = 3;
    static constexpr long kXEmbedFocusIn = 4;
    static constexpr long kXEmbedFocusOut = 5;

    Display* m_display;
    std::unique_ptr<std::atomic<bool>> m_lostFlag;
    std::atomic<bool>& m_lost; // the server went away: nothing is read or waited for any more
    std::unique_ptr<CX11Clipboard> m_clipboard;
    mutable std::mutex m_lock;
    std::map<Window, HWND> m_windows;
    std::map<unsigned, Cursor> m_cursors;
    std::map<uintptr_t, Cursor> m_imageCursors;
    Cursor m_blank = 0;
    bool m_keysDown[256]{};
    Atom m_deleteWindow;
    Atom m_protocols;
    Atom m_opacity;
    Atom m_netName;
    Atom m_utf8;
    Atom m_motifHints;
    Atom m_windowType;
    Atom m_typeNormal;
    Atom m_typeDialog;
    Atom m_typeUtility;
    Atom m_state;
    Atom m_stateAbove;
    Atom m_wmState;
    Atom m_xembed;
    Atom m_xembedInfo;
    std::set<Window> m_embedded;          // our surfaces inside foreign windows
    std::map<Window, Window> m_embedders; // those whose host speaks XEmbed, to the host's window
    std::set<Window> m_watched; // foreign windows whose structure changes we follow
    std::set<Window> m_mapped;
    Window m_focusWanted = 0; // a surface to focus once it is mapped
    Window m_keyboardGrabWanted = 0; // a surface to take the keyboard once it is mapped
};

CX11Surface::~CX11Surface()
{
    std::lock_guard lock(m_backend.GetLock());
    m_backend.Forget(m_id);
    XDestroyWindow(m_backend.GetDisplay(), m_id);
    XFlush(m_backend.GetDisplay());
}

void CX11Surface::SetGeometry(int x, int y, int width, int height)
{
    std::lock_guard lock(m_backend.GetLock());
    width = std::max(1, width);
    height = std::max(1, height);
    // The position is ours to choose (Windows programs place their windows themselves); a
    // window without a sizing frame keeps its size. It is the client area's (static gravity):
    // the window manager puts its frame around it, so a place read back from the display and
    // asked for again keeps the window where it was instead of moving it by the frame.
    XSizeHints* size = XAllocSizeHints();
    size->flags = PPosition | USPosition | PSize | PWinGravity;
    size->x = x;
    size->y = y;
    size->width = width;
    size->height = height;
    size->win_gravity = StaticGravity;
    if (m_fixedSize) {
        size->flags |= PMinSize | PMaxSize;
        size->min_width = size->max_width = width;
        size->min_height = size->max_height = height;
    }
    XSetWMNormalHints(m_backend.GetDisplay(), m_id, size);
    XFree(size);
    constexpr std::size_t kMostPlacementsAwaited = 64; // a window manager may never answer some
    if (m_placements.size() == kMostPlacementsAwaited)
        m_placements.pop_front();
    m_placements.push_back({{x, y, x + width, y + height}, NextRequest(m_backend.GetDisplay())});
    XMoveResizeWindow(m_backend.GetDisplay(), m_id, x, y, unsigned(width), unsigned(height));
    XFlush(m_backend.GetDisplay());
}

// Reports come after the requests they answer: one of a place we asked for before our latest is
// on its way (two moves in a row must not bounce the window back to the first). A report older
// than our latest request (serials grow with our requests, also on a window manager's reports,
// which the server numbers as it delivers them) is overtaken. Any other is the window manager's
// own placement or the user's move; what we asked for before it is then overtaken by it.
bool CX11Surface::TakesReportedPlace(const RECT& place, uint64_t serial)
{
    std::lock_guard lock(m_backend.GetLock());
    const auto same =
        std::find_if(m_placements.begin(), m_placements.end(), [&](const CPlacement& placement) {
            return std::memcmp(&placement.place, &place, sizeof place) == 0;
        });
    if (same != m_placements.end()) {
        const bool latest = same + 1 == m_placements.end();
        m_placements.erase(m_placements.begin(), same + 1);
        return latest;
    }
    if (!m_placements.empty() && serial < m_placements.back().serial)
        return false;
    m_placements.clear();
    return true;
}

// _NET_FRAME_EXTENTS as margins; false while the window manager has not set it.
bool CX11Surface::ReadFrameExtents(RECT& extents)
{
    Display* display = m_backend.GetDisplay();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, m_id, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 4) {
        const long* values = reinterpret_cast<long*>(data);
        // Bounded: a broken window manager must not push the window off the screen.
        const auto margin = [](long value) { return LONG(std::clamp(value, 0L, 200L)); };
        extents = {margin(values[0]), margin(values[2]), margin(values[1]), margin(values[3])};
        found = true;
    }
    if (data)
        XFree(data);
    return found;
}

// An EWMH window manager tells the frame it would add when asked before mapping
// (_NET_REQUEST_FRAME_EXTENTS); one that never answers gets a margin that holds common title
// bars and borders. Without a window manager there is no frame.
RECT CX11Surface::GetFrameExtents()
{
    constexpr RECT kUnansweredFrame{8, 32, 8, 8};
    Display* display = m_backend.GetDisplay();
    {
        std::lock_guard lock(m_backend.GetLock());
        RECT extents{};
        if (ReadFrameExtents(extents))
            return extents;
        if (!m_backend.HasWindowManager())
            return {0, 0, 0, 0};
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = m_id;
        request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
        request.xclient.format = 32;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &request);
        XFlush(display);
    }
    // The answer is a property change on our window: a short, bounded wait for it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(m_backend.GetLock());
        XSync(display, False);
        RECT extents{};
        if (ReadFrameExtents(extents))
            return extents;
    }
    return kUnansweredFrame;
}

void CX11Surface::SetTitle(const std::string& utf8)
{
    std::lock_guard lock(m_backend.GetLock());
    XChangeProperty(m_backend.GetDisplay(), m_id, m_backend.NameAtom(), m_backend.Utf8Atom(), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    XStoreName(m_backend.GetDisplay(), m_id, utf8.c_str());
}

void CX11Surface::SetVisible(bool visible)
{
    const bool embedded = m_backend.IsEmbeddedSurface(m_id);
    std::lock_guard lock(m_backend.GetLock());
    if (embedded)
        m_backend.SetXEmbedMapped(m_id, visible);
    // A map that may take the focus again (the window manager's own rules decide).
    if (visible)
        XDeleteProperty(m_backend.GetDisplay(), m_id, XInternAtom(m_backend.GetDisplay(), "_NET_WM_USER_TIME", False));
    if (visible)
        XMapWindow(m_backend.GetDisplay(), m_id);
    else {
        m_backend.DropFocusRequest(m_id);
        XUnmapWindow(m_backend.GetDisplay(), m_id);
    }
    XFlush(m_backend.GetDisplay());
}

void CX11Surface::ShowWithoutFocus()
{
    if (m_backend.IsEmbeddedSurface(m_id)) {
        SetVisible(true);
        return;
    }
    std::lock_guard lock(m_backend.GetLock());
    Display* display = m_backend.GetDisplay();
    // A user time of 0 asks the window manager not to focus the window as it maps it.
    const long never = 0;
    XChangeProperty(display, m_id, XInternAtom(display, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&never), 1);
    XMapWindow(display, m_id);
    XFlush(display);
}

void CX11Surface::SetOpacity(BYTE alpha)
{
    std::lock_guard lock(m_backend.GetLock());
    if (alpha == 255) {
        XDeleteProperty(m_backend.GetDisplay(), m_id, m_backend.OpacityAtom());
    } else {
        const unsigned long value = (unsigned long)(alpha) * 0x01010101ul;
        XChangeProperty(m_backend.GetDisplay(), m_id, m_backend.OpacityAtom(), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
}

void CX11Surface::SetHints(const CSurfaceHints& hints)
{
    std::lock_guard lock(m_backend.GetLock());
    Display* display = m_backend.GetDisplay();
    m_fixedSize = !hints.resizable;
    // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
    constexpr long kFunctions = 1, kDecorations = 2;
    constexpr long kFunctionResize = 2, kFunctionMove = 4, kFunctionMinimize = 8, kFunctionMaximize = 16,
                   kFunctionClose = 32;
    constexpr long kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32,
                   kDecorMaximize = 64;
    long motif[5] = {kFunctions | kDecorations, kFunctionMove, 0, 0, 0};
    if (hints.resizable)
        motif[1] |= kFunctionResize;
    if (hints.minimizeBox)
        motif[1] |= kFunctionMinimize;
    if (hints.maximizeBox)
        motif[1] |= kFunctionMaximize;
    if (hints.closeBox)
        motif[1] |= kFunctionClose;
    if (hints.border)
        motif[2] |= kDecorBorder;
    if (hints.resizable && hints.border)
        motif[2] |= kDecorResize;
    if (hints.caption)
        motif[2] |= kDecorTitle | (hints.closeBox ? kDecorMenu : 0);
    if (hints.minimizeBox)
        motif[2] |= kDecorMinimize;
    if (hints.maximizeBox)
        motif[2] |= kDecorMaximize;
    XChangeProperty(display, m_id, m_backend.MotifHintsAtom(), m_backend.MotifHintsAtom(), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = hints.popup ? True : False; // takes effect at the next mapping
    XChangeWindowAttributes(display, m_id, CWOverrideRedirect, &attributes);
    const long type = long(m_backend.TypeAtom(hints.type));
    XChangeProperty(display, m_id, m_backend.WindowTypeAtom(), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    if (hints.transientFor)
        XSetTransientForHint(display, m_id, Window(hints.transientFor));
    else
        XDeleteProperty(display, m_id, XA_WM_TRANSIENT_FOR);
    // Before mapping the state property says it; once mapped, the window manager is asked.
    const long above = long(m_backend.StateAboveAtom());
    XChangeProperty(display, m_id, m_backend.StateAtom(), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), hints.topmost ? 1 : 0);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = m_id;
    request.xclient.message_type = m_backend.StateAtom();
    request.xclient.format = 32;
    request.xclient.data.l[0] = hints.topmost ? 1 : 0; // add or remove
    request.xclient.data.l[1] = above;
    request.xclient.data.l[3] = 1; // from a normal application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XWMHints* wmHints = XAllocWMHints();
    wmHints->flags = InputHint;
    wmHints->input = True;
    XSetWMHints(display, m_id, wmHints);
    XFree(wmHints);
    XFlush(display);
}

void CX11Surface::TakeFocus()
{
    m_backend.FocusWhenMapped(m_id);
}

void CX11Surface::Raise()
{
    m_backend.Raise(m_id);
}

void CX11Surface::Present(cairo_surface_t* image, POINT origin, const CRegion& damage)
{
    Display* display = m_backend.GetDisplay();
    const int screen = DefaultScreen(display);
    if (DefaultDepth(display, screen) < 24)
        return;
    std::lock_guard lock(m_backend.GetLock());
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    XImage* ximage = XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                  ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(image)),
                                  unsigned(width), unsigned(height), 32, cairo_image_surface_get_stride(image));
    if (!ximage)
        return;
    GC gc = DefaultGC(display, screen);
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(damage.Get()), &count);
    for (int i = 0; i < count; ++i) {
        // In the image's coordinates, clipped to it.
        const int x = std::max(0, boxes[i].x1 - origin.x), y = std::max(0, boxes[i].y1 - origin.y);
        const int w = std::min(width, boxes[i].x2 - origin.x) - x,
                  h = std::min(height, boxes[i].y2 - origin.y) - y;
        if (w > 0 && h > 0)
            XPutImage(display, m_id, gc, ximage, x, y, x + origin.x, y + origin.y, unsigned(w), unsigned(h));
    }
    ximage->data = nullptr; // the pixels belong to cairo
    XDestroyImage(ximage);
    XFlush(display);
}

} // namespace

std::unique_ptr<IWindowBackend> CreateX11Backend()
{
    XInitThreads();
    auto lost = std::make_unique<std::atomic<bool>>(false);
    Display* display = OpenConnection(lost.get());
    if (!display)
        return nullptr;
    if (XErrorHandler previous = XSetErrorHandler(IgnoreVanishedWindows); previous != IgnoreVanishedWindows)
        g_previousErrorHandler = previous;
    return std::make_unique<CX11Backend>(display, std::move(lost));
}

} // namespace Orlo::Win32::Detail
