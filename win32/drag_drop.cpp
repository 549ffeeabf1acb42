/*
 * Carries an OLE-style drag from its source to drop targets on one thread. RegisterDragDrop keeps
 * targets in a locked map, CDropTracker turns pointer positions into DragEnter, DragOver,
 * DragLeave and Drop calls on them, and DoDragDrop feeds the tracker from a modal message loop.
 * InjectExternalDrop drives the same tracker from a list of points. A thread has to call
 * OleInitialize before it can register a target. A drag image waits in a second map under its data
 * object until the drag takes it over. The remaining functions manage the memory of storage media.
 */
#include "win32/drag_drop.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "win32/drag_drop_internal.h"
#include "win32/window_driver.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

// Open OleInitialize calls of the calling thread; initialising one thread does not let another
// register targets.
int& OleCount()
{
    thread_local int count = 0;
    return count;
}

// Registered drop targets. The window's record is kept beside its handle so that a handle
// reused by a later window never finds the old target.
struct CRegistration
{
    // Weak, so a registration does not keep a window's record alive. Once the record is gone,
    // lock() gives null and the entry matches no window.
    std::weak_ptr<CWindow> window;
    // Counted: RegisterDragDrop adds the reference; RevokeDragDrop or a later registration on the
    // same handle gives it back.
    IDropTarget* target = nullptr;
};

struct CRegistrations
{
    std::mutex lock;
    std::map<HWND, CRegistration> targets;
};

CRegistrations& Registrations()
{
    // Allocated once and not freed, so no static destructor takes the map away from code that
    // still runs at exit.
    static CRegistrations* registrations = new CRegistrations;
    return *registrations;
}

// The registered target of the window or of its nearest ancestor, with a reference added.
IDropTarget* FindRegisteredTarget(HWND window, HWND& targetWindow)
{
    targetWindow = nullptr;
    // Climbs through the parents: with a target on a dialog only, a pointer over one of its
    // buttons still finds the dialog's target.
    for (auto w = FindOwnWindow(window); w; w = w->parent ? FindWindow(w->parent) : nullptr) {
        {
            auto& registrations = Registrations();
            std::lock_guard lock(registrations.lock);
            auto found = registrations.targets.find(w->handle);
            if (found != registrations.targets.end() && found->second.window.lock() == w) {
                targetWindow = w->handle;
                // Added under the lock, so a revocation cannot release the last reference between
                // the lookup and the return. The caller has to release it.
                found->second.target->AddRef();
                return found->second.target;
            }
        }
        if (w->underForeign)
            break;
    }
    return nullptr;
}

POINTL ToPointL(POINT p)
{
    return {p.x, p.y};
}

} // namespace

CDropTracker::CDropTracker(IDataObject* data) : m_data(data)
{
    if (m_data)
        m_data->AddRef();
}

CDropTracker::~CDropTracker()
{
    // Comes first, so the data object is still referenced while the target handles DragLeave.
    Leave();
    if (m_data)
        m_data->Release();
}

// Compares the target under the pointer with the one already entered. Going from target A to B
// gives A.DragLeave, then B.DragEnter, and the next call over B gives DragOver.
DWORD CDropTracker::Move(POINT screen, DWORD keyState, DWORD allowed)
{
    HWND window = nullptr;
    IDropTarget* target = FindRegisteredTarget(DropWindowAt(screen), window);
    if (target && target == m_target && window == m_window) {
        target->Release(); // the tracker already holds one
        DWORD effect = allowed;
        // The mask removes effects the source did not allow: with copy and move allowed (3), an
        // answer of link (4) becomes 0. A failed call also counts as 0, but the target stays
        // entered.
        m_lastEffect = SUCCEEDED(m_target->DragOver(keyState, ToPointL(screen), &effect)) ? effect & allowed : 0;
        return m_lastEffect;
    }
    Leave();
    if (!target)
        return 0;
    DWORD effect = allowed;
    // A target that fails DragEnter is not kept, so it gets no DragLeave and the next Move tries
    // to enter it again.
    if (!SUCCEEDED(target->DragEnter(m_data, keyState, ToPointL(screen), &effect))) {
        target->Release();
        return 0;
    }
    // The reference added by FindRegisteredTarget passes to m_target; Leave or Drop releases it.
    m_target = target;
    m_window = window;
    m_lastEffect = effect & allowed;
    return m_lastEffect;
}

DWORD CDropTracker::Drop(POINT screen, DWORD keyState, DWORD allowed)
{
    HWND window = nullptr;
    IDropTarget* target = FindRegisteredTarget(DropWindowAt(screen), window);
    const bool moved = target != m_target || window != m_window;
    if (target)
        target->Release();
    // The pointer may have reached another target since the last Move, and that one has to see
    // DragEnter before Drop. MK_LBUTTON makes the entry look like part of a running drag, though
    // keyState may lack the button by now.
    if (moved)
        Move(screen, keyState | MK_LBUTTON, allowed);
    if (!m_target || m_lastEffect == 0) {
        Leave();
        return 0;
    }
    // The members are cleared before the call, so a Leave from inside the target's Drop, or later
    // from the destructor, finds no target and sends no DragLeave after the drop.
    IDropTarget* dropOn = m_target;
    m_target = nullptr;
    m_window = nullptr;
    DWORD effect = allowed;
    const HRESULT result = dropOn->Drop(m_data, keyState, ToPointL(screen), &effect);
    dropOn->Release();
    m_lastEffect = 0;
    return SUCCEEDED(result) ? effect & allowed : 0;
}

void CDropTracker::Leave()
{
    if (!m_target)
        return;
    // Cleared first as in Drop: DragLeave runs the target's code, and a nested Leave must not
    // release the reference a second time.
    IDropTarget* target = m_target;
    m_target = nullptr;
    m_window = nullptr;
    m_lastEffect = 0;
    target->DragLeave();
    target->Release();
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

namespace {

constexpr char16_t kTrackerClass[] = u"OleDragDropTracker";

struct CDragLoopState
{
    bool captureLost = false;
};

// The hidden window that holds the capture while a drag runs.
LRESULT TrackerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pointer is null before DoDragDrop stores it and after it clears it, so capture changes
    // outside the loop are ignored.
    if (message == WM_CAPTURECHANGED)
        if (auto* state = reinterpret_cast<CDragLoopState*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            state->captureLost = true;
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateTracker()
{
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = TrackerProc;
    description.lpszClassName = kTrackerClass;
    RegisterClassExW(&description); // the first registration stays
    return CreateWindowExW(0, kTrackerClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

bool IsMouseMessage(UINT message)
{
    // Covers moves and the left, right and middle buttons. Wheel messages lie above the range, so
    // the drag loop dispatches them.
    return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK;
}

bool IsKeyMessage(UINT message)
{
    return message >= WM_KEYDOWN && message <= WM_SYSCHAR;
}

// GetKeyState is negative while a key is down. Mouse buttons are left to the caller.
DWORD ModifierKeys()
{
    DWORD keys = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        keys |= DWORD(MK_SHIFT);
    if (GetKeyState(VK_CONTROL) < 0)
        keys |= DWORD(MK_CONTROL);
    if (GetKeyState(VK_MENU) < 0)
        keys |= MK_ALT;
    return keys;
}

// Reads the cursor in physical pixels, the unit the tracker works in. The thread's DPI awareness
// is switched for the read only and then put back.
POINT PhysicalCursor()
{
    auto previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    POINT p{0, 0};
    GetCursorPos(&p);
    SetThreadDpiAwarenessContext(previous);
    return p;
}

// The system cursors stand in for the drag cursors: the arrow while a drop is possible.
void Feedback(IDropSource* source, DWORD effect)
{
    // Any other answer means the source looks after the cursor itself, so it is left alone.
    if (source->GiveFeedback(effect) == DRAGDROP_S_USEDEFAULTCURSORS)
        SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(effect ? IDC_ARROW : IDC_NO)));
}

// Images handed over for data objects, waiting for their drag.
struct CDragImage
{
    HBITMAP bitmap = nullptr;
    POINT offset{0, 0};
    SIZE size{0, 0};
};

struct CDragImages
{
    std::mutex lock;
    std::map<IDataObject*, CDragImage> images;
};

CDragImages& DragImages()
{
    static CDragImages* images = new CDragImages;
    return *images;
}

void StoreDragImage(IDataObject* data, const CDragImage& image)
{
    auto& store = DragImages();
    std::lock_guard lock(store.lock);
    auto& entry = store.images[data];
    // The store owns its bitmaps, so a second image for the same data object has to delete the
    // first.
    if (entry.bitmap)
        DeleteObject(entry.bitmap);
    entry = image;
}

// Removes the entry, which makes the caller the bitmap's owner. Without an entry the bitmap is
// null, and CImageWindow then shows nothing.
CDragImage TakeDragImage(IDataObject* data)
{
    auto& store = DragImages();
    std::lock_guard lock(store.lock);
    CDragImage image;
    if (auto found = store.images.find(data); found != store.images.end()) {
        image = found->second;
        store.images.erase(found);
    }
    return image;
}

// The drag-and-drop helper class: both the source's image helper and the target's.
class CDragDropHelperObject final : public TComObject<IDragSourceHelper2, IID_IDragSourceHelper2>,
                                    public IDropTargetHelper
{
    using Base = TComObject<IDragSourceHelper2, IID_IDragSourceHelper2>;

public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // The target helper is the second base and has its own address within the object, so the
        // pointer is cast to that base before it is handed out.
        if (object && iid == IID_IDropTargetHelper) {
            *object = static_cast<IDropTargetHelper*>(this);
            AddRef();
            return S_OK;
        }
        // IDragSourceHelper2 derives from IDragSourceHelper, so one pointer serves both ids.
        return Base::QueryInterface(iid == IID_IDragSourceHelper ? IID_IDragSourceHelper2 : iid, object);
    }
    // Both bases declare the counting methods; these overrides lead to one count, whichever
    // interface the caller holds.
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    HRESULT InitializeFromBitmap(SHDRAGIMAGE* image, IDataObject* data) override
    {
        // A refused image stays the caller's; the store owns the bitmap only after S_OK.
        if (!image || !data || !image->hbmpDragImage || image->sizeDragImage.cx <= 0 || image->sizeDragImage.cy <= 0)
            return E_INVALIDARG;
        StoreDragImage(data, {image->hbmpDragImage, image->ptOffset, image->sizeDragImage});
        return S_OK;
    }
    HRESULT InitializeFromWindow(HWND, POINT*, IDataObject*) override { return E_FAIL; }
    HRESULT SetFlags(DWORD) override { return S_OK; }

    HRESULT DragEnter(HWND, IDataObject*, POINT*, DWORD) override { return S_OK; }
    HRESULT DragLeave() override { return S_OK; }
    HRESULT DragOver(POINT*, DWORD) override { return S_OK; }
    HRESULT Drop(IDataObject*, POINT*, DWORD) override { return S_OK; }
    HRESULT Show(BOOL) override { return S_OK; }

private:
    ~CDragDropHelperObject() override = default;
};

constexpr char16_t kImageClass[] = u"OleDragImage";
// 192 of 255, about 75% opaque.
constexpr BYTE kImageOpacity = 0xC0;

HWND& ThreadImageWindow()
{
    thread_local HWND window = nullptr;
    return window;
}

LRESULT ImageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        auto bitmap = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(window, GWLP_USERDATA));
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ previous = SelectObject(source, bitmap);
        RECT client;
        GetClientRect(window, &client);
        BitBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY);
        // The bitmap is taken out of the DC before the DC is deleted, as it has to serve later
        // paints.
        SelectObject(source, previous);
        DeleteDC(source);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The image beside the pointer for the length of one drag.
class CImageWindow
{
public:
    // The image is taken even if no window can be made, so the destructor deletes the bitmap in
    // either case. The window's corner is the pointer less the offset: pointer (300, 200) and
    // offset (10, 15) give (290, 185).
    CImageWindow(IDataObject* data, POINT pointer) : m_image(TakeDragImage(data))
    {
        if (!m_image.bitmap)
            return;
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = ImageProc;
        description.lpszClassName = kImageClass;
        RegisterClassExW(&description);
        m_window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kImageClass,
                                   u"", WS_POPUP | WS_DISABLED, pointer.x - m_image.offset.x,
                                   pointer.y - m_image.offset.y, m_image.size.cx, m_image.size.cy, nullptr, nullptr,
                                   nullptr, nullptr);
        if (!m_window)
            return;
        // Stored before the window is shown, so the first WM_PAINT finds the bitmap. The window
        // only borrows it.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, LONG_PTR(m_image.bitmap));
        SetLayeredWindowAttributes(m_window, 0, kImageOpacity, LWA_ALPHA);
        ShowWindow(m_window, SW_SHOWNA);
        ThreadImageWindow() = m_window;
    }
    ~CImageWindow()
    {
        if (m_window) {
            ThreadImageWindow() = nullptr;
            // The window goes before the bitmap, because ImageProc paints from it.
            DestroyWindow(m_window);
        }
        if (m_image.bitmap)
            DeleteObject(m_image.bitmap);
    }
    CImageWindow(const CImageWindow&) = delete;
    CImageWindow& operator=(const CImageWindow&) = delete;

    void Follow(POINT pointer)
    {
        if (m_window)
            SetWindowPos(m_window, HWND_TOPMOST, pointer.x - m_image.offset.x, pointer.y - m_image.offset.y, 0, 0,
                         SWP_NOSIZE | SWP_NOACTIVATE);
    }

private:
    CDragImage m_image;
    HWND m_window = nullptr;
};

} // namespace

HRESULT CoCreateInstance(const GUID& classId, IUnknown* outer, DWORD, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!(classId == CLSID_DragDropHelper))
        return REGDB_E_CLASSNOTREG;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // The object starts with one reference and QueryInterface adds one for the caller. Releasing
    // the first leaves the caller as owner, or deletes the object when the interface is unknown.
    auto* helper = new CDragDropHelperObject;
    const HRESULT result = helper->QueryInterface(iid, object);
    helper->Release();
    return result;
}

HRESULT OleInitialize(void*)
{
    return OleCount()++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize()
{
    // A surplus call stops at 0; a negative count would pass the check in RegisterDragDrop.
    if (OleCount() > 0)
        --OleCount();
}

HRESULT RegisterDragDrop(HWND handle, IDropTarget* target)
{
    if (!target)
        return E_INVALIDARG;
    auto window = FindOwnWindow(handle);
    if (!window)
        return DRAGDROP_E_INVALIDHWND;
    if (OleCount() == 0)
        return E_OUTOFMEMORY; // what OLE answers on a thread that did not initialise it
    auto& registrations = Registrations();
    std::lock_guard lock(registrations.lock);
    // Creates an empty entry when there is none; its null target tells it from a real
    // registration.
    auto& entry = registrations.targets[handle];
    if (entry.target && entry.window.lock() == window)
        return DRAGDROP_E_ALREADYREGISTERED;
    if (entry.target)
        entry.target->Release(); // left behind by an earlier window with this handle
    target->AddRef();
    entry = {window, target};
    return S_OK;
}

HRESULT RevokeDragDrop(HWND handle)
{
    IDropTarget* target = nullptr;
    {
        auto& registrations = Registrations();
        std::lock_guard lock(registrations.lock);
        auto found = registrations.targets.find(handle);
        if (found == registrations.targets.end())
            return IsWindow(handle) ? DRAGDROP_E_NOTREGISTERED : DRAGDROP_E_INVALIDHWND;
        target = found->second.target;
        registrations.targets.erase(found);
    }
    // Released outside the lock: the last Release can run the target's destructor, and a
    // registration call from there would otherwise block on the same mutex.
    target->Release();
    return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowedEffects, DWORD* effect)
{
    if (!data || !source || !effect)
        return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    HWND tracker = CreateTracker();
    if (!tracker)
        return E_OUTOFMEMORY;
    CDragLoopState state;
    SetWindowLongPtrW(tracker, GWLP_USERDATA, LONG_PTR(&state));
    SetCapture(tracker);

    HRESULT result = DRAGDROP_S_CANCEL;
    {
        CDropTracker drop(data);
        // The drag is taken to start with the left button down; later mouse messages bring the
        // actual buttons.
        DWORD keys = DWORD(MK_LBUTTON) | ModifierKeys();
        POINT position = PhysicalCursor();
        CImageWindow image(data, position);
        Feedback(source, drop.Move(position, keys, allowedEffects));
        for (;;) {
            // Tested at the start of each pass, because TrackerProc sets the flag while messages
            // are being fetched or dispatched.
            if (state.captureLost) {
                drop.Leave();
                break;
            }
            MSG message;
            if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                WaitMessage();
                continue;
            }
            if (message.message == WM_QUIT) {
                PostQuitMessage(int(message.wParam)); // for the loop outside the drag
                drop.Leave();
                break;
            }
            bool escape = false;
            if (IsMouseMessage(message.message)) {
                keys = DWORD(message.wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) | ModifierKeys();
                position = message.pt;
            } else if (IsKeyMessage(message.message)) {
                escape = message.message == WM_KEYDOWN && message.wParam == WPARAM(VK_ESCAPE);
                // A key message does not carry the buttons, so their last known bits stay.
                // Pressing Ctrl with the left button held gives MK_LBUTTON | MK_CONTROL, and the
                // Move below lets the target change its effect though the pointer rests.
                keys = (keys & DWORD(MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) | ModifierKeys();
            } else {
                TranslateMessage(&message);
                DispatchMessageW(&message);
                continue;
            }
            const HRESULT verdict = source->QueryContinueDrag(escape ? TRUE : FALSE, keys);
            if (verdict == DRAGDROP_S_DROP) {
                *effect = drop.Drop(position, keys, allowedEffects);
                // A drop that ends without an effect is reported as a cancel, so DRAGDROP_S_DROP
                // comes with a nonzero effect.
                result = *effect ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
                break;
            }
            if (verdict != S_OK) {
                drop.Leave();
                break;
            }
            image.Follow(position);
            Feedback(source, drop.Move(position, keys, allowedEffects));
        }
    }

    // The window holds a pointer to a local of this call, so it is cleared before ReleaseCapture
    // and DestroyWindow cause further messages.
    SetWindowLongPtrW(tracker, GWLP_USERDATA, 0);
    // Another window may have taken the capture during the drag and has to keep it.
    if (GetCapture() == tracker)
        ReleaseCapture();
    DestroyWindow(tracker);
    return result;
}

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium)
        return;
    // With an owner set, the content is the owner's to free; freeing the handle here too would
    // free it twice.
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else {
        switch (medium->tymed) {
        case TYMED_HGLOBAL: GlobalFree(medium->hGlobal); break;
        case TYMED_FILE: CoTaskMemFree(medium->lpszFileName); break;
        case TYMED_ISTREAM:
            if (medium->pstm)
                medium->pstm->Release();
            break;
        case TYMED_ISTORAGE:
            if (medium->pstg)
                medium->pstg->Release();
            break;
        case TYMED_GDI: DeleteObject(medium->hBitmap); break;
        default: break;
        }
    }
    // Cleared so that a second call on the same medium finds no content and no owner and frees
    // nothing.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT, UINT flags)
{
    const size_t size = GlobalSize(source);
    const void* from = GlobalLock(source);
    if (!from)
        return nullptr;
    // Flags of 0 ask for a movable block. The copy has the source's full GlobalSize, not just the
    // part in use.
    HGLOBAL copy = GlobalAlloc(flags ? flags : GMEM_MOVEABLE, size);
    if (void* to = GlobalLock(copy)) {
        std::memcpy(to, from, size);
        GlobalUnlock(copy);
    }
    GlobalUnlock(source);
    return copy;
}

// This and the next two functions share the C heap, so a block from one may be resized or freed by
// the others. ReleaseStgMedium frees TYMED_FILE names this way.
void* CoTaskMemAlloc(size_t bytes)
{
    return std::malloc(bytes);
}

void* CoTaskMemRealloc(void* block, size_t bytes)
{
    return std::realloc(block, bytes);
}

void CoTaskMemFree(void* block)
{
    std::free(block);
}

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

// Three points over one target with drop set give DragEnter, DragOver, DragOver and Drop, provided
// the last DragOver left an allowed effect.
DWORD InjectExternalDrop(IDataObject* data, DWORD allowedEffects, const POINT* points, size_t count, bool drop)
{
    if (!data || !points || count == 0)
        return 0;
    Detail::CDropTracker tracker(data);
    for (size_t i = 0; i < count; ++i)
        tracker.Move(points[i], DWORD(MK_LBUTTON), allowedEffects);
    if (!drop) {
        tracker.Leave();
        return 0;
    }
    return tracker.Drop(points[count - 1], 0, allowedEffects);
}

HWND GetDragImageWindow()
{
    return ThreadImageWindow();
}

} // namespace Orlo::Win32::Testing
