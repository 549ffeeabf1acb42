/*
 * Lets a tree of light widgets live in one native window. The window's mouse input goes to the
 * light widget that holds the capture or, failing that, to one found under the pointer, usually
 * with the event translated to its coordinates; keys go to the focused one. The input manager
 * keeps the focus and the capture that the mouse and keyboard routing share, and puts one drag
 * source and one drop target on the window for the whole tree. These parts keep plain pointers to
 * widgets, so a widget that leaves the tree must be reported through OnWidgetRemoved.
 */
#include "gui/light_widget_adapter.h"

#include "core/collections.h"
#include "gui/gui_utilities.h"
#include "gui/ole_drag_drop.h"
#include "gui/translated_mouse_event.h"
#include "gui/window_layer.h"

namespace Orlo::GUI {

using Core::C2DPoint;
using Private::TranslateMouseEvent;

namespace {

// The capture ends without a button-up. A press or drag holds the host's gesture open until the
// widget ends it: a widget that never saw its button-up would hold it for good.
void LoseMouseCapture(IInputManager& manager)
{
    // The record is emptied before the widget is told, so a handler that asks for the capture
    // widget no longer finds itself there.
    if (ILightWidget* lost = manager.SetMouseCaptureWidget(nullptr))
        lost->GetMouseTarget().OnMouseCaptureLost();
}

// A shown light widget that is enabled and mouse-sensitive itself, or has such a descendant.
bool HasMouseSensitiveWidget(ILightWidget& widget)
{
    // A hidden widget rules out its whole subtree, while a disabled or insensitive one below still
    // lets its children be asked.
    if (!widget.IsShown())
        return false;
    if (widget.IsEnabled() && widget.IsMouseSensitive())
        return true;
    // The caller owns the iterator, so the unique_ptr frees it on the early return as well.
    std::unique_ptr<Containers::I2WaysIterator<ILightWidget>> children(widget.CreateChildIterator());
    for (children->First(); !children->IsDone(); children->Next()) {
        if (ILightWidget* child = children->GetValue(); child && HasMouseSensitiveWidget(*child))
            return true;
    }
    return false;
}

} // namespace

// --- Adapter ---

CLightWidgetAdapter::CLightWidgetAdapter(ILightWidget* root, int ownership)
    : CWidgetEventsTarget(*CWidgetBase::GetEventsTarget()), m_root(root, ownership)
{
    // The manager is built first because the mouse and keyboard targets refer to it, and the root
    // gets a pointer to it further down.
    m_inputManager = std::make_unique<CInputManager>(*this, *root);
    m_mouseTarget = std::make_unique<CMouseTarget>(*this, *root, *m_inputManager);
    m_keyboardTarget = std::make_unique<CKeyboardTarget>(*m_inputManager);
    SetOffscreenMode(2);
    // By now everything the tree may call back into exists: a root that already has drag sources
    // or drop types can register them with the manager.
    root->SetHost(this, m_inputManager.get());
    if (Core::IEventProvider* enableChanged = root->GetEnableChangedEvent())
        enableChanged->Connect(&m_enableCommand);
    // The window takes its first size from the root's graphics. Later changes run both ways,
    // through OnSize from the window and OnRootSizeChanged from the graphics.
    if (Graphics::I2DGraphics* graphics = root->GetGraphics()) {
        if (Core::IEventProvider* sizeChanged = graphics->GetSizeChangedEvent())
            sizeChanged->Connect(&m_sizeCommand);
        SetSize(graphics->GetSize());
    }
    SetEnabled(root->IsEnabled());
}

CLightWidgetAdapter::~CLightWidgetAdapter()
{
    // The window goes first, while the tree and the targets its last messages reach still exist.
    DestroyNativeWindow();
    // A root the adapter does not own lives on after it, so its events must not keep commands that
    // belong to this object.
    if (Core::IEventProvider* enableChanged = m_root->GetEnableChangedEvent())
        enableChanged->Disconnect(&m_enableCommand);
    if (Graphics::I2DGraphics* graphics = m_root->GetGraphics()) {
        if (Core::IEventProvider* sizeChanged = graphics->GetSizeChangedEvent())
            sizeChanged->Disconnect(&m_sizeCommand);
    }
    // The root is detached while the manager it was given in the constructor still exists.
    m_root->SetParent(nullptr, 1, nullptr);
    // The targets go before the manager they refer to, and the root goes last because the manager
    // and the mouse target hold references to it.
    m_keyboardTarget.reset();
    m_mouseTarget.reset();
    m_inputManager.reset();
    m_root.Reset();
}

IInputManager& CLightWidgetAdapter::GetInputManager()
{
    return *m_inputManager;
}

void CLightWidgetAdapter::RemoveAllLightWidgets()
{
    // Focus and hover are let go while the children still exist; after the removal these pointers
    // could dangle. The root itself stays.
    m_inputManager->SetFocusedWidget(nullptr);
    m_mouseTarget->ForgetHoverWidget();
    m_root->RemoveAllChildren();
}

bool CLightWidgetAdapter::CreateInWidget(IWidget& parent)
{
    return CreateChildWindowIn(parent, true, true, 0);
}

IMouseTarget* CLightWidgetAdapter::GetMouseTarget()
{
    return m_mouseTarget.get();
}

IKeyboardTarget* CLightWidgetAdapter::GetKeyboardTarget()
{
    return m_keyboardTarget.get();
}

bool CLightWidgetAdapter::AcceptsMouseAt(const C2DPoint& point)
{
    // Being mouse-sensitive is not enough: a point for which the search finds no light widget is
    // refused as well.
    return IsMouseSensitive() && FindMouseTargetAt(*m_root, point) != nullptr;
}

void CLightWidgetAdapter::OnCaptureLost()
{
    // The window has lost the native capture, so the light widget that held the tree's capture is
    // told to end its press or drag.
    LoseMouseCapture(*m_inputManager);
}

void CLightWidgetAdapter::SetMouseSensitive(bool sensitive)
{
    // Switching this off affects the root and the adapter's own flag. IsMouseSensitive still
    // answers true while a shown, enabled descendant is sensitive.
    m_root->SetMouseSensitive(sensitive);
    m_ownMouseSensitive = sensitive;
}

bool CLightWidgetAdapter::IsMouseSensitive() const
{
    // The adapter's own flag answers first and saves the walk through the tree.
    return m_ownMouseSensitive || (m_root && HasMouseSensitiveWidget(*m_root));
}

void CLightWidgetAdapter::SetCursor(const ICursor* cursor)
{
    // The cursor is stored on the root but read back from the hovered widget, so GetCursor need
    // not return what was set here and gives null while nothing is hovered.
    m_root->SetCursor(cursor);
}

const ICursor* CLightWidgetAdapter::GetCursor() const
{
    ILightWidget* hover = m_mouseTarget ? m_mouseTarget->GetHoverWidget() : nullptr;
    return hover ? hover->GetCursor() : nullptr;
}

void CLightWidgetAdapter::OnSize(const ISizeEvent& event)
{
    // The content is resized before the base class handles the event, so what runs from there
    // already finds the graphics at the new size.
    if (Graphics::I2DGraphics* graphics = m_root->GetGraphics())
        graphics->SetSize(event.GetSize());
    CWidgetEventsTarget::OnSize(event);
}

void CLightWidgetAdapter::OnEnable(const IEnableEvent& event)
{
    // Window to root; OnRootEnableChanged carries the state the other way, which keeps the two
    // equal whichever side changes.
    m_root->SetEnabled(event.IsEnabled());
    CWidgetEventsTarget::OnEnable(event);
}

void CLightWidgetAdapter::OnClose(const IEvent& event)
{
    // The widgets lose focus and hover before the base class goes on with closing.
    m_inputManager->SetFocusedWidget(nullptr);
    m_mouseTarget->ForgetHoverWidget();
    CWidgetEventsTarget::OnClose(event);
}

void CLightWidgetAdapter::OnRootSizeChanged()
{
    if (Graphics::I2DGraphics* graphics = m_root->GetGraphics())
        SetSize(graphics->GetSize());
}

void CLightWidgetAdapter::OnRootEnableChanged()
{
    SetEnabled(m_root->IsEnabled());
}

// --- Input manager ---

CLightWidgetAdapter::CInputManager::CInputManager(CLightWidgetAdapter& host, ILightWidget& root)
    : m_host(host), m_root(root)
{
}

CLightWidgetAdapter::CInputManager::~CInputManager()
{
    // The host must not keep pointers to the adapters deleted here.
    if (m_dropTarget)
        m_host.RemoveDropTarget(m_dropTarget.get());
    if (m_dragSource)
        m_host.RemoveDragSource(m_dragSource.get());
}

ILightWidget* CLightWidgetAdapter::CInputManager::SetFocusedWidget(ILightWidget* widget)
{
    ILightWidget* old = m_focused;
    // The new widget is recorded before the old one hears of its loss, so a handler that asks for
    // the focus sees the new state. Passing the widget that already has the focus sends it no
    // loss.
    m_focused = widget;
    if (old && old != widget)
        old->GetKeyboardTarget().OnFocusLost(Private::CDummyEvent());
    // If the window already has the focus and a widget is given, that widget is told directly;
    // with no focus and no widget nothing is left to do. Otherwise the window must first take or
    // give up the native focus.
    if (m_host.HasFocus() == (widget != nullptr)) {
        if (widget)
            widget->GetKeyboardTarget().OnFocusGained(Private::CDummyEvent());
    } else {
        // The focus notifications come back through the window's focus messages.
        m_host.SetFocus(widget != nullptr);
    }
    return old;
}

void CLightWidgetAdapter::CInputManager::UpdateAutoFocus()
{
    // Focus follows the pointer only while it is over this host, no press or drag is under way and
    // the window is active; otherwise it could be pulled away from where the user is working.
    if (!m_host.IsMouseOver() || m_host.HasMouseCapture() || !IsInActiveWindow(m_host))
        return;
    C2DPoint point = GetMousePosition();
    // Into the host window's own client area (the object mapping would use the top-level's).
    ScreenToClientPoint(m_host.GetNativeHandle(), point);
    ILightWidget* widget = FindFocusTargetAt(m_root, point);
    if (widget && widget->GetAutoFocus())
        widget->SetFocus(true);
}

ILightWidget* CLightWidgetAdapter::CInputManager::SetMouseCaptureWidget(ILightWidget* widget)
{
    ILightWidget* old = m_capture;
    // This only records the change and tells neither widget. LoseMouseCapture is the way to take
    // the capture from a widget that has to end its gesture.
    m_capture = widget;
    return old;
}


void CLightWidgetAdapter::CInputManager::RegisterDragSource(bool add)
{
    if (add) {
        // One adapter serves all sources of the tree. With two sources the count goes 1, 2 and the
        // adapter is made at 1; removing one leaves 1 and keeps it, removing the other gives 0 and
        // takes it off the host.
        if (++m_dragSourceCount == 1) {
            m_dragSource = std::make_unique<CLightWidgetAdapterDragSource>(m_root);
            m_host.AddDragSource(m_dragSource.get());
        }
        return;
    }
    if (m_dragSourceCount == 0)
        return; // never below 0: a stray removal would keep the next source from registering
    if (--m_dragSourceCount == 0 && m_dragSource) {
        // Off the host first, as the host holds a plain pointer to the adapter.
        m_host.RemoveDragSource(m_dragSource.get());
        m_dragSource.reset();
    }
}

// The adapter is taken off the host and put back around every change, so that the window's
// drop registration sees the new list of types.
void CLightWidgetAdapter::CInputManager::RegisterDropType(const char* typeName, bool add)
{
    if (add) {
        // This counts registrations over all types and decides how long the adapter lives; the
        // adapter's own counts decide which type names it offers.
        ++m_dropTypeCount;
        if (m_dropTarget)
            m_host.RemoveDropTarget(m_dropTarget.get());
        else
            m_dropTarget = std::make_shared<CLightWidgetAdapterDropTarget>(m_root);
        m_dropTarget->CountSupportedType(typeName, true);
        m_host.AddDropTarget(m_dropTarget.get());
        return;
    }
    if (m_dropTypeCount == 0)
        return;
    --m_dropTypeCount;
    if (!m_dropTarget)
        return;
    m_host.RemoveDropTarget(m_dropTarget.get());
    // The last registration is gone. If one of the adapter's drag callbacks is still running, the
    // shared pointer it took on entry keeps the object alive until it returns.
    if (m_dropTypeCount == 0) {
        m_dropTarget.reset();
        return;
    }
    m_dropTarget->CountSupportedType(typeName, false);
    m_host.AddDropTarget(m_dropTarget.get());
}

void CLightWidgetAdapter::CInputManager::OnWidgetRemoved(ILightWidget* widget)
{
    if (!widget)
        return;
    if (widget == m_focused) {
        // The field is cleared directly instead of through SetFocusedWidget(nullptr), which would
        // also make the window give up the native focus.
        m_focused = nullptr;
        widget->GetKeyboardTarget().OnFocusLost(Private::CDummyEvent());
    }
    if (widget == m_capture)
        LoseMouseCapture(*this);
    // The mouse target is tested for null because the adapter's destructor frees it before the
    // manager.
    if (m_host.m_mouseTarget && m_host.m_mouseTarget->GetHoverWidget() == widget)
        m_host.m_mouseTarget->ForgetHoverWidget();
    // Only the widget is passed, so the drag adapters drop their pointers without calling the
    // source or target, which may already be gone.
    if (m_dragSource)
        m_dragSource->Forget(nullptr, widget);
    if (m_dropTarget)
        m_dropTarget->Forget(nullptr, widget);
}

// A drag runs in a loop of its own, in which timers and posted requests may unload the skin
// parts it started in or hovers over.
void CLightWidgetAdapter::CInputManager::OnDragSourceRemoved(IDragDropSource* source)
{
    if (m_dragSource && source)
        m_dragSource->Forget(source, nullptr);
}

void CLightWidgetAdapter::CInputManager::OnDropTargetRemoved(IDragDropTarget* target)
{
    if (m_dropTarget && target)
        m_dropTarget->Forget(target, nullptr);
}

// --- Mouse routing ---

bool CLightWidgetAdapter::CMouseTarget::IsHit(ILightWidget& widget, const IMouseEvent& e) const
{
    // HitTest expects the widget's own coordinates, while the event carries the host's.
    return widget.HitTest(TranslateMouseEvent(widget, e).GetPosition());
}

void CLightWidgetAdapter::CMouseTarget::Press(const IMouseEvent& e, bool left)
{
    ILightWidget* target = FindMouseTargetAt(m_root, e.GetPosition());
    // A press elsewhere while another widget holds the capture: that one's release went missing.
    if (m_inputManager.GetMouseCaptureWidget() != target)
        LoseMouseCapture(m_inputManager);
    // The capture is set before the button-down is delivered, so the handler already sees it and
    // may change it. Pressing a second button on the same widget keeps the capture without a loss.
    m_inputManager.SetMouseCaptureWidget(target);
    if (!target)
        return;
    if (left)
        target->GetMouseTarget().OnLeftButtonDown(TranslateMouseEvent(*target, e));
    else
        target->GetMouseTarget().OnRightButtonDown(TranslateMouseEvent(*target, e));
    // A target that takes no focus itself passes it to the widget the focus search finds at the
    // same point. The search starts at the root, so it needs the untranslated position.
    if (!target->GetAcceptFocus()) {
        if (ILightWidget* focus = FindFocusTargetAt(m_root, e.GetPosition()))
            focus->SetFocus(true);
    }
}

void CLightWidgetAdapter::CMouseTarget::Release(const IMouseEvent& e, bool left)
{
    ILightWidget* capture = m_inputManager.GetMouseCaptureWidget();
    // The widget that got the press also gets the release, even when the pointer has left it.
    ILightWidget* target = capture ? capture : FindMouseTargetAt(m_root, e.GetPosition());
    if (target) {
        const auto translated = TranslateMouseEvent(*target, e);
        IMouseTarget& mouse = target->GetMouseTarget();
        if (left)
            mouse.OnLeftButtonUp(translated);
        else
            mouse.OnRightButtonUp(translated);
        // A click needs a press on the same widget. Without a capture the widget under the pointer
        // gets the button-up alone.
        if (target == capture) {
            if (left)
                mouse.OnLeftClick(translated);
            else
                mouse.OnRightClick(translated);
        }
    }
    // The capture lasts until the last button is up: with left and right held, releasing left
    // keeps it and releasing right ends it. This is the normal end of a gesture, so no loss is
    // reported.
    if (!e.IsAnyButtonDown())
        m_inputManager.SetMouseCaptureWidget(nullptr);
}

void CLightWidgetAdapter::CMouseTarget::OnLeftDoubleClick(const IMouseEvent& e)
{
    if (ILightWidget* target = FindMouseTargetAt(m_root, e.GetPosition()))
        target->GetMouseTarget().OnLeftDoubleClick(TranslateMouseEvent(*target, e));
}

void CLightWidgetAdapter::CMouseTarget::OnRightDoubleClick(const IMouseEvent& e)
{
    ILightWidget* target = m_inputManager.GetMouseCaptureWidget();
    if (!target)
        target = FindMouseTargetAt(m_root, e.GetPosition());
    if (target)
        target->GetMouseTarget().OnRightDoubleClick(TranslateMouseEvent(*target, e));
}

void CLightWidgetAdapter::CMouseTarget::OnMouseEnter(const IMouseEvent& e)
{
    m_hover = nullptr;
    ILightWidget* target = FindMouseTargetAt(m_root, e.GetPosition());
    if (!target)
        return;
    target->GetMouseTarget().OnMouseEnter(TranslateMouseEvent(*target, e));
    m_hover = target;
    IWidget* host = m_root.GetParentWidget();
    // Entering moves the focus only when the target takes none itself, no capture is held and the
    // window is active, and then only to a widget that asks for auto-focus.
    if (!target->GetAcceptFocus() && host && !host->HasMouseCapture() && IsInActiveWindow(*host)) {
        ILightWidget* focus = FindFocusTargetAt(m_root, e.GetPosition());
        if (focus && focus->GetAutoFocus())
            focus->SetFocus(true);
    }
}

void CLightWidgetAdapter::CMouseTarget::OnMouseMove(const IMouseEvent& e)
{
    ILightWidget* capture = m_inputManager.GetMouseCaptureWidget();
    // While a capture is held, the other widgets get no enter or move. Without one, going from A
    // to B sends A a leave and B an enter on the first event, and B a move on the next.
    ILightWidget* target = capture ? capture : FindMouseTargetAt(m_root, e.GetPosition());
    const bool hit = target && IsHit(*target, e);
    // The pointer has just left the capturing widget. IsMouseOver keeps the leave from being sent
    // again on each further move outside.
    if (target && target == capture && target->IsMouseOver() && !hit) {
        target->GetMouseTarget().OnMouseLeave(TranslateMouseEvent(*target, e));
        m_hover = nullptr;
    }
    // The hover pointer is cleared before the leave is sent, so a handler that removes the widget
    // does not leave it dangling.
    if (m_hover && m_hover != target) {
        ILightWidget* left = m_hover;
        m_hover = nullptr;
        left->GetMouseTarget().OnMouseLeave(TranslateMouseEvent(*left, e));
    }
    if (m_hover) {
        m_hover->GetMouseTarget().OnMouseMove(TranslateMouseEvent(*m_hover, e));
        return;
    }
    if (!target)
        return;
    if (target == capture && !hit) {
        // A capturing widget keeps receiving moves while the pointer is outside it.
        target->GetMouseTarget().OnMouseMove(TranslateMouseEvent(*target, e));
        return;
    }
    // The first event over a widget arrives as an enter, not as a move. It also gets here when the
    // pointer returns to a capturing widget.
    m_hover = target;
    target->GetMouseTarget().OnMouseEnter(TranslateMouseEvent(*target, e));
}

void CLightWidgetAdapter::CMouseTarget::OnMouseHover(const IMouseEvent& e)
{
    if (ILightWidget* target = FindMouseTargetAt(m_root, e.GetPosition()))
        target->GetMouseTarget().OnMouseHover(TranslateMouseEvent(*target, e));
}

void CLightWidgetAdapter::CMouseTarget::OnMouseLeave(const IMouseEvent& e)
{
    IWidget* host = m_root.GetParentWidget();
    // Once the window has no native capture, no button-up can be expected from outside it, so the
    // light capture ends too. While it is still held, a drag may go on beyond the window's edge.
    if (host && !host->HasMouseCapture())
        LoseMouseCapture(m_inputManager);
    if (ILightWidget* left = m_hover) {
        m_hover = nullptr;
        left->GetMouseTarget().OnMouseLeave(e);
    }
}

bool CLightWidgetAdapter::CMouseTarget::OnMouseDrag(const IMouseEvent& e)
{
    ILightWidget* capture = m_inputManager.GetMouseCaptureWidget();
    if (!capture)
        return false;
    const auto translated = TranslateMouseEvent(*capture, e);
    // A drag that comes back over the capturing widget enters it before the drag itself is
    // delivered, so the handler already sees the mouse-over state.
    if (!m_hover && capture->HitTest(translated.GetPosition())) {
        m_hover = capture;
        capture->GetMouseTarget().OnMouseEnter(translated);
    }
    const bool handled = capture->GetMouseTarget().OnMouseDrag(translated);
    // The leave follows the drag call, and both pointer and state are read again because the
    // handler may have changed them.
    if (m_hover && capture->IsMouseOver() && !capture->HitTest(translated.GetPosition())) {
        m_hover = nullptr;
        capture->GetMouseTarget().OnMouseLeave(translated);
    }
    return handled;
}

// The wheel turns the widget under the pointer (the one capturing the mouse while a button is
// held), as every Linux toolkit and Windows 10 do, not the last one clicked. An event without the
// pointer's place (not a wheel message) reaches only the capture.
void CLightWidgetAdapter::CMouseTarget::OnMouseWheel(const IMouseWheelEvent& e)
{
    ILightWidget* target = m_inputManager.GetMouseCaptureWidget();
    INativeEvent* native = e.GetNativeEvent();
    if (!target && native &&
        (native->GetMessage() == Win32::WM_MOUSEWHEEL || native->GetMessage() == Win32::WM_MOUSEHWHEEL)) {
        // The message gives the pointer on the screen.
        const HWND window = native->GetWindowHandle();
        const LPARAM l = native->GetLParam();
        // Each half is cast to short to keep its sign: on a monitor left of the primary one the
        // low word 0xFFF6 means -10, not 65526.
        Win32::POINT p{short(l & 0xFFFF), short((l >> 16) & 0xFFFF)};
        // The point goes from screen to client pixels and then to framework units, in which the
        // light widgets are laid out. If the conversion fails, there is no target and the event is
        // dropped.
        if (window && Win32::ScreenToClient(window, &p))
            target = FindMouseTargetAt(m_root, ToFrameworkUnits(window, C2DPoint(int(p.x), int(p.y))));
    }
    if (target)
        target->GetMouseTarget().OnMouseWheel(e);
}

// --- Keyboard routing ---

bool CLightWidgetAdapter::CKeyboardTarget::WantsKey(const IKeyEvent& e)
{
    ILightWidget* focused = m_inputManager.GetFocusedWidget();
    return focused && focused->GetKeyboardTarget().WantsKey(e);
}

void CLightWidgetAdapter::CKeyboardTarget::OnKeyDown(const IKeyEvent& e)
{
    if (ILightWidget* focused = m_inputManager.GetFocusedWidget())
        focused->GetKeyboardTarget().OnKeyDown(e);
}

void CLightWidgetAdapter::CKeyboardTarget::OnKeyUp(const IKeyEvent& e)
{
    if (ILightWidget* focused = m_inputManager.GetFocusedWidget())
        focused->GetKeyboardTarget().OnKeyUp(e);
}

void CLightWidgetAdapter::CKeyboardTarget::OnHotKey(const IHotKeyEvent& e)
{
    if (ILightWidget* focused = m_inputManager.GetFocusedWidget())
        focused->GetKeyboardTarget().OnHotKey(e);
}

void CLightWidgetAdapter::CKeyboardTarget::OnFocusGained(const IEvent& e)
{
    // This completes SetFocusedWidget when the window had no focus: the widget was recorded first
    // and is notified here, when the window's focus message arrives.
    if (ILightWidget* focused = m_inputManager.GetFocusedWidget())
        focused->GetKeyboardTarget().OnFocusGained(e);
}

void CLightWidgetAdapter::CKeyboardTarget::OnFocusLost(const IEvent&)
{
    // If the window loses the focus from outside, the light widget hears of it here. If
    // SetFocusedWidget(nullptr) started it, the record is already empty and nobody is told twice.
    m_inputManager.SetFocusedWidget(nullptr);
    m_inputManager.SetMouseCaptureWidget(nullptr);
}

// --- Drag source adapter ---

TypesIterator* CLightWidgetAdapterDragSource::CreateTypesIterator()
{
    return m_source ? m_source->CreateTypesIterator() : nullptr;
}

bool CLightWidgetAdapterDragSource::SaveDataForType(System::IClipboard& clipboard, const char* typeName)
{
    return m_source && m_source->SaveDataForType(clipboard, typeName);
}

bool CLightWidgetAdapterDragSource::AcceptsDragAt(const C2DPoint& point)
{
    // Only a question: the source of a running drag is left as it is, and BeginDrag searches
    // again.
    return FindDragSourceAt(m_root, point).second != nullptr;
}

Graphics::I2DGraphics* CLightWidgetAdapterDragSource::GetDragImage()
{
    return m_source ? m_source->GetDragImage() : nullptr;
}

void CLightWidgetAdapterDragSource::GetDragImageOrigin(C2DPoint& origin)
{
    const C2DPoint at = m_widget ? m_widget->GetPositionInWindow() : C2DPoint();
    C2DPoint own;
    if (m_source)
        m_source->GetDragImageOrigin(own);
    // The source gives its origin relative to its widget: a widget at (40, 30) and an origin of
    // (5, 2) give (45, 32) in the window.
    origin = {at.x + own.x, at.y + own.y};
}

bool CLightWidgetAdapterDragSource::SupportsType(const char* typeName)
{
    return m_source && m_source->SupportsType(typeName);
}

int CLightWidgetAdapterDragSource::BeginDrag(const C2DPoint& downPosition, const IMouseEvent& event)
{
    // The point where the button went down picks the source, as the pointer may be over another
    // widget by the time the drag starts. Both pointers stay set until EndDrag or Forget.
    std::tie(m_widget, m_source) = FindDragSourceAt(m_root, downPosition);
    if (!m_widget || !m_source)
        return 0;
    return m_source->BeginDrag(m_widget->GetPositionInWindow(), TranslateMouseEvent(*m_widget, event));
}

bool CLightWidgetAdapterDragSource::GiveFeedback(int operation)
{
    return m_source && m_source->GiveFeedback(operation);
}

void CLightWidgetAdapterDragSource::EndDrag(int operation)
{
    if (m_source)
        m_source->EndDrag(operation);
    m_source = nullptr;
    m_widget = nullptr;
}

void CLightWidgetAdapterDragSource::Forget(const IDragDropSource* source, const ILightWidget* widget)
{
    // Either match clears both, since the calls need the pair. From then on the other methods
    // answer with null, false or nothing while the drag runs out.
    if ((source && source == m_source) || (widget && widget == m_widget)) {
        m_source = nullptr;
        m_widget = nullptr;
    }
}

// --- Drop target adapter ---

void CLightWidgetAdapterDropTarget::CountSupportedType(const char* name, bool add)
{
    if (!name)
        return;
    auto it = m_types.find(name);
    if (it == m_types.end()) {
        if (add)
            m_types.emplace(name, 1);
        return;
    }
    // Several widgets may offer the same type. With two of them the count is 2; one leaving makes
    // it 1 and the type is still offered, and at 0 the name is erased.
    it->second += add ? 1 : -1;
    if (it->second <= 0)
        m_types.erase(it);
}

void CLightWidgetAdapterDropTarget::Forget(const IDragDropTarget* target, const ILightWidget* widget)
{
    if ((target && target == m_target) || (widget && widget == m_widget)) {
        // A target its owner takes off is still there: the drag leaves it as when moving away.
        // Of a widget that goes, nothing is reached (its targets may be gone with it).
        if (target && target == m_target)
            m_target->OnDragLeave();
        m_target = nullptr;
        m_widget = nullptr;
    }
    // The cached pair is checked on its own because a lookup may have found another widget than
    // the one the drag is in. Clearing it makes the next lookup search again.
    if ((target && target == m_cachedTarget) || (widget && widget == m_cachedWidget)) {
        m_cachedTarget = nullptr;
        m_cachedWidget = nullptr;
    }
}

void CLightWidgetAdapterDropTarget::Lookup(const C2DPoint& point)
{
    // The cached result counts only during a drag, for the same point and when it found a target.
    // A miss is searched again each time, so a target that appears under a resting pointer is
    // found.
    if (m_cacheValid && m_cachedTarget && m_cachedWidget && point == m_cachedPoint)
        return;
    m_cachedPoint = point;
    std::tie(m_cachedWidget, m_cachedTarget) = FindDropTargetAt(m_root, point);
}

bool CLightWidgetAdapterDropTarget::AcceptsDropAt(const C2DPoint& point)
{
    // This fills the cache but does not touch the target the drag is in, so a drag-over at the
    // same point can reuse the result and still notice the change.
    Lookup(point);
    return m_cachedTarget != nullptr;
}

TypesIterator* CLightWidgetAdapterDropTarget::CreateTypesIterator()
{
    // The names point into the map's keys and stay usable only until their type is erased.
    return Containers::NewRangeValueIterator<const char*>(m_types.begin(), m_types.end(),
                                                          [](const auto& entry) { return entry.first.c_str(); });
}

int CLightWidgetAdapterDropTarget::OnDragEnter(System::IClipboard& clipboard, const IMouseEvent& event, int allowed)
{
    const auto keep = weak_from_this().lock(); // what the widget does may unregister this target
    m_cacheValid = true;
    m_cachedTarget = nullptr; // forces a fresh lookup
    Lookup(event.GetPosition());
    m_widget = m_cachedWidget;
    m_target = m_cachedTarget;
    if (!m_widget || !m_target)
        return 0;
    return m_target->OnDragEnter(clipboard, TranslateMouseEvent(*m_widget, event), allowed);
}

// The drag moved onto another light widget's target: the old one is left and the new one entered.
int CLightWidgetAdapterDropTarget::SwitchToCached(System::IClipboard& clipboard, const IMouseEvent& event,
                                                  int allowed)
{
    // The old target is left before the new one is entered, so at most one is entered at a time.
    // It may be null when the drag comes from a place without a target.
    if (m_target)
        m_target->OnDragLeave();
    m_widget = m_cachedWidget;
    m_target = m_cachedTarget;
    if (!m_widget || !m_target)
        return 0;
    return m_target->OnDragEnter(clipboard, TranslateMouseEvent(*m_widget, event), allowed);
}

int CLightWidgetAdapterDropTarget::OnDragOver(System::IClipboard& clipboard, const IMouseEvent& event, int allowed)
{
    const auto keep = weak_from_this().lock(); // what the widget does may unregister this target
    Lookup(event.GetPosition());
    // Going from A over a gap to B first leaves A and returns 0, returns 0 again while over the
    // gap, and then enters B. Widgets are compared too, because a target shared by two of them
    // needs positions relative to the right one.
    if (m_cachedTarget != m_target || m_cachedWidget != m_widget)
        return SwitchToCached(clipboard, event, allowed);
    if (!m_widget || !m_target)
        return 0;
    return m_target->OnDragOver(clipboard, TranslateMouseEvent(*m_widget, event), allowed);
}

void CLightWidgetAdapterDropTarget::OnDragLeave()
{
    const auto keep = weak_from_this().lock(); // what the widget does may unregister this target
    if (m_target)
        m_target->OnDragLeave();
    m_target = nullptr;
    m_widget = nullptr;
    // Outside a drag the tree may change at any time, so from here each lookup searches afresh
    // until the next OnDragEnter.
    m_cacheValid = false;
    m_cachedTarget = nullptr;
    m_cachedWidget = nullptr;
}

int CLightWidgetAdapterDropTarget::OnDrop(System::IClipboard& clipboard, const IMouseEvent& event, int allowed)
{
    const auto keep = weak_from_this().lock(); // what the widget does may unregister this target
    Lookup(event.GetPosition());
    int result = 0;
    // The drop may land where no drag-over was reported. The target there is entered first, so
    // that it never gets a drop without an enter.
    if (m_cachedTarget != m_target || m_cachedWidget != m_widget)
        result = SwitchToCached(clipboard, event, allowed);
    if (!m_widget || !m_target)
        return result;
    return m_target->OnDrop(clipboard, TranslateMouseEvent(*m_widget, event), allowed);
}

int CLightWidgetAdapterDropTarget::UpdateOperation(System::IClipboard& clipboard, const IMouseEvent& event,
                                                   int allowed)
{
    const auto keep = weak_from_this().lock(); // what the widget does may unregister this target
    Lookup(event.GetPosition());
    int result = 0;
    if (m_widget && m_target)
        result = m_target->UpdateOperation(clipboard, TranslateMouseEvent(*m_widget, event), allowed);
    // The drag ends here without OnDragLeave. Both pairs are dropped, so nothing points at widgets
    // that may go before the next drag.
    m_target = nullptr;
    m_widget = nullptr;
    m_cacheValid = false;
    m_cachedTarget = nullptr;
    m_cachedWidget = nullptr;
    return result;
}

} // namespace Orlo::GUI
