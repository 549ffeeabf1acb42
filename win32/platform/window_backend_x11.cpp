#include "win32/platform/window_backend.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "win32/platform/x11_clipboard.h"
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
    void SetOpacity(BYTE alpha) override;
    void Present(cairo_surface_t* image, const CRegion& damage) override;
    uint32_t GetNativeId() const override { return uint32_t(m_id); }

private:
    CX11Backend& m_backend;
    HWND m_window;
    Window m_id;
};

// Xlib behind the layer: one connection, top-level X windows for top-level surfaces, events
// turned into injected input.
class CX11Backend final : public IWindowBackend
{
public:
    explicit CX11Backend(Display* display) : m_display(display)
    {
        m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_opacity = XInternAtom(m_display, "_NET_WM_WINDOW_OPACITY", False);
        m_netName = XInternAtom(m_display, "_NET_WM_NAME", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        Bool supported = False;
        XkbSetDetectableAutoRepeat(m_display, True, &supported);
        m_clipboard = std::make_unique<CX11Clipboard>(m_display, [this] { return ReadEvents(); });
    }

    ~CX11Backend() override
    {
        m_clipboard.reset();
        XCloseDisplay(m_display);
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

    int GetEventDescriptor() const override { return ConnectionNumber(m_display); }

    bool ReadEvents() override
    {
        bool any = false;
        for (;;) {
            XEvent event;
            {
                std::lock_guard lock(m_lock);
                if (!XPending(m_display))
                    break;
                XNextEvent(m_display, &event);
            }
            any = true;
            Handle(event);
        }
        return any;
    }

    void GetScreenSize(int& width, int& height) const override
    {
        width = DisplayWidth(m_display, DefaultScreen(m_display));
        height = DisplayHeight(m_display, DefaultScreen(m_display));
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
    Atom OpacityAtom() const { return m_opacity; }
    Atom NameAtom() const { return m_netName; }
    Atom Utf8Atom() const { return m_utf8; }
    void Forget(Window id) { m_windows.erase(id); }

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
        return {window->rect.left + x, window->rect.top + y};
    }

    void Handle(const XEvent& event)
    {
        if (m_clipboard->Handle(event))
            return;
        switch (event.type) {
        case MotionNotify: {
            const POINT p = ToScreen(event.xmotion.window, event.xmotion.x, event.xmotion.y);
            QueueRawInput({ERawInput::Move, p.x, p.y});
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            const bool down = event.type == ButtonPress;
            const POINT p = ToScreen(event.xbutton.window, event.xbutton.x, event.xbutton.y);
            QueueRawInput({ERawInput::Move, p.x, p.y});
            const unsigned b = event.xbutton.button;
            if (b >= 4 && b <= 7) {
                if (down) {
                    CRawInput wheel{ERawInput::Wheel};
                    wheel.steps = (b == 4 || b == 7) ? 1 : -1;
                    wheel.horizontal = b >= 6;
                    QueueRawInput(wheel);
                }
                break;
            }
            static const int buttons[] = {0, 0, 2, 1, 0, 0, 0, 0, 3, 4};
            if (b < 10) {
                CRawInput raw{ERawInput::Button};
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
            m_keysDown[key.keycode & 0xFF] = down;
            QueueRawInput(raw);
            break;
        }
        case Expose: {
            if (auto window = FindWindow(WindowOf(event.xexpose.window)); window && window->backing) {
                    const auto& e = event.xexpose;
                    CRegion area(e.x, e.y, e.x + e.width, e.y + e.height);
                    pixman_region32_union(window->damage.Get(), window->damage.Get(), area.Get());
                    PresentDamage(window);
            }
            break;
        }
        case ClientMessage:
            if (HandleXdndMessage(m_display, event, WindowOf(event.xclient.window)))
                break;
            if (Atom(event.xclient.data.l[0]) == m_deleteWindow)
                if (HWND window = WindowOf(event.xclient.window))
                    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        default:
            break;
        }
    }

    Display* m_display;
    std::unique_ptr<CX11Clipboard> m_clipboard;
    std::mutex m_lock;
    std::map<Window, HWND> m_windows;
    std::map<unsigned, Cursor> m_cursors;
    Cursor m_blank = 0;
    bool m_keysDown[256]{};
    Atom m_deleteWindow;
    Atom m_protocols;
    Atom m_opacity;
    Atom m_netName;
    Atom m_utf8;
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
    XMoveResizeWindow(m_backend.GetDisplay(), m_id, x, y, unsigned(std::max(1, width)), unsigned(std::max(1, height)));
    XFlush(m_backend.GetDisplay());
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
    std::lock_guard lock(m_backend.GetLock());
    if (visible)
        XMapWindow(m_backend.GetDisplay(), m_id);
    else
        XUnmapWindow(m_backend.GetDisplay(), m_id);
    XFlush(m_backend.GetDisplay());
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

void CX11Surface::Present(cairo_surface_t* image, const CRegion& damage)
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
        const int x = std::max(0, boxes[i].x1), y = std::max(0, boxes[i].y1);
        const int w = std::min(width, int(boxes[i].x2)) - x, h = std::min(height, int(boxes[i].y2)) - y;
        if (w > 0 && h > 0)
            XPutImage(display, m_id, gc, ximage, x, y, x, y, unsigned(w), unsigned(h));
    }
    ximage->data = nullptr; // the pixels belong to cairo
    XDestroyImage(ximage);
    XFlush(display);
}

} // namespace

std::unique_ptr<IWindowBackend> CreateX11Backend()
{
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    g_previousErrorHandler = XSetErrorHandler(IgnoreVanishedWindows);
    return std::make_unique<CX11Backend>(display);
}

} // namespace Orlo::Win32::Detail
