/*
 * Implements a widget without a window of its own, living in a tree whose root is tied to a host
 * window and its input manager; the other widgets reach both through their parents. Invalidated
 * areas climb from widget to parent, clipped at each step, until the root hands them to the host.
 * Painting comes down the other way through the recursive graphics, which draws a widget and then
 * its children, straight onto the surface or through an off-screen bitmap. Input reaches the mouse
 * and keyboard targets, which update the widget's state, call its handler and notify listeners.
 * The tree calls are mutually recursive and rely on m_treeGuard and on the order in which links
 * are changed. The functions at the end search a tree from the top child down.
 */
#include "gui/light_widget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "gui/cursors.h"
#include "gui/drawing_routines.h"
#include "gui/gui_utilities.h"
#include "gui/window_layer.h"

namespace Orlo::GUI {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

namespace {

// A widget without graphics counts as empty: no point lies inside it, and an area passed up
// through it is intersected with an empty rectangle.
C2DSize GraphicsSize(const ILightWidget& widget)
{
    const Graphics::I2DGraphics* graphics = widget.GetGraphics();
    return graphics ? graphics->GetSize() : C2DSize();
}

bool IsWhole(double value)
{
    // Scales of 1.0 or 2.0 are whole, 1.25 is not; NaN compares unequal to itself and is not whole
    // either.
    return value == std::floor(value);
}

// Positions and sizes come from skins up to int's range: sums of them saturate.
int SumClamped(int64_t a, int64_t b)
{
    // Callers pass int values, so the 64-bit sum itself cannot overflow before it is clamped:
    // 2147483647 + 10 stays 2147483647 instead of wrapping to a negative position.
    return int(std::clamp<int64_t>(a + b, INT_MIN, INT_MAX));
}

C2DPoint OffsetClamped(const C2DPoint& point, const C2DPoint& by)
{
    return {SumClamped(point.x, by.x), SumClamped(point.y, by.y)};
}

// Whether the point lies strictly inside a widget at `at` of `size` (the edges belong to the parent).
bool IsStrictlyInside(const C2DPoint& point, const C2DPoint& at, const C2DSize& size)
{
    // With the widget at x 10 and width 5, x from 11 to 14 is inside while 10 and 15 are not. The
    // far edge is summed in 64 bits because position plus size may pass int's range.
    return point.x > at.x && int64_t(point.x) < int64_t(at.x) + size.width && point.y > at.y &&
           int64_t(point.y) < int64_t(at.y) + size.height;
}

// A tree must not contain itself: a widget never goes under one of its own descendants.
bool IsAncestorOrSelf(const ILightWidget* ancestor, const ILightWidget* widget)
{
    // Climbs from the widget to its root. A null widget never enters the loop and gives false,
    // which is what lets SetParent detach with a null parent.
    for (const ILightWidget* at = widget; at; at = at->GetParent()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

} // namespace

// --- Child iterator: an index into the live child list, so removals never leave it dangling ---

class CLightWidget::CChildIterator final : public Containers::I2WaysIterator<ILightWidget>
{
public:
    // The iterator keeps a reference to the widget's own list, so it must not outlive the widget.
    // When the current child is removed, the index already names the sibling that moved into its
    // place.
    explicit CChildIterator(const std::vector<std::unique_ptr<CChildRecord>>& children) : m_children(children) {}

    // Index -1, before the first child, counts as done too, so a fresh or reset iterator needs
    // First or Last before it gives a value.
    bool IsDone() const override { return m_index < 0 || size_t(m_index) >= m_children.size(); }
    void Reset() override { m_index = -1; }
    void First() override { m_index = 0; }
    void Next() override
    {
        if (!IsDone())
            ++m_index;
    }
    // An empty list gives -1, which is done at once; Previous from index 0 ends a backward walk in
    // the same way.
    void Last() override { m_index = long(m_children.size()) - 1; }
    void Previous() override
    {
        if (!IsDone())
            --m_index;
    }
    const ILightWidget* GetValue() const override { return IsDone() ? nullptr : m_children[size_t(m_index)]->Get(); }
    ILightWidget* GetValue() override { return IsDone() ? nullptr : m_children[size_t(m_index)]->Get(); }

private:
    const std::vector<std::unique_ptr<CChildRecord>>& m_children;
    long m_index = -1;
};

// --- Construction ---

CLightWidget::CLightWidget()
    : m_cursor(CreateStandardCursor(0)), m_lightMouseTarget(std::make_unique<CLightMouseTarget>(*this)),
      m_lightKeyboardTarget(std::make_unique<CLightKeyboardTarget>(*this)),
      m_recursiveGraphics(std::make_unique<CRecursiveGraphics>(*this))
{
}

CLightWidget::~CLightWidget()
{
    // The children go while the widget is still whole, because detaching them calls back into its
    // invalidation and tree methods. The recursive graphics follows explicitly, as its destructor
    // disconnects from the widget's redraw-area event, which must still exist then.
    RemoveAllChildren();
    m_recursiveGraphics.reset();
}

void CLightWidget::ConnectGraphics()
{
    // GetGraphics must already return the object: without one nothing is connected and the call
    // has to be repeated later. The flag keeps a second call from connecting the commands twice.
    Graphics::I2DGraphics* graphics = GetGraphics();
    if (!graphics || m_graphicsConnected)
        return;
    graphics->GetRedrawEvent().Connect(&m_invalidateCommand);
    if (Core::IEventProvider* sizeChanged = graphics->GetSizeChangedEvent())
        sizeChanged->Connect(&m_sizeCommand);
    // OnGraphicsSizeChanged needs the size from before a change, and by the time it runs the
    // graphics reports the new one.
    m_lastSize = graphics->GetSize();
    m_graphicsConnected = true;
}

void CLightWidget::DisconnectGraphics()
{
    // The commands are taken off whatever GetGraphics returns now, so it must still be the object
    // ConnectGraphics saw. Graphics are therefore exchanged between a disconnect and a new
    // connect.
    Graphics::I2DGraphics* graphics = GetGraphics();
    if (!graphics || !m_graphicsConnected)
        return;
    graphics->GetRedrawEvent().Disconnect(&m_invalidateCommand);
    if (Core::IEventProvider* sizeChanged = graphics->GetSizeChangedEvent())
        sizeChanged->Disconnect(&m_sizeCommand);
    m_graphicsConnected = false;
}

void CLightWidget::OnGraphicsSizeChanged()
{
    // The old area is invalidated as well as the new one: when a widget shrinks from 100 to 60
    // wide, the freed strip of 40 must be repainted by what lies beneath. m_lastSize moves on only
    // after that.
    Invalidate({0, 0, m_lastSize.width, m_lastSize.height});
    InvalidateAll();
    m_lastSize = GetSize();
    m_sizeChanged.Notify();
}

void CLightWidget::UpdateWidgetState()
{
    // The first match wins: a disabled widget under the mouse is kDisabled, and a focused one
    // under the mouse is kMouseOver until the mouse leaves.
    EWidgetState state = kNormal;
    if (!m_enabled)
        state = kDisabled;
    else if (m_lightMouseTarget->IsMouseOver())
        state = kMouseOver;
    else if (HasFocus())
        state = kFocused;
    m_state.SetValue(state);
}

// --- Invalidation ---

void CLightWidget::InvalidateArea(const C2DRectangle& area, bool notify)
{
    if (area.width == 0 || area.height == 0)
        return;
    // A hidden widget sends nothing up, since nothing of it is on screen, but its listeners below
    // are still told. One of them is the recursive graphics, whose bitmap must go stale even while
    // the widget is hidden.
    if (m_visible) {
        if (m_parent) {
            // The area is moved into the parent's coordinates and cut to the parent's size. An
            // area of 20 x 10 at the origin of a child at (90, 5), in a parent of 100 x 100, goes
            // up as (90, 5, 10, 10).
            const C2DPoint at = OffsetClamped({area.x, area.y}, m_position);
            const C2DRectangle moved(at.x, at.y, area.width, area.height);
            const C2DSize parentSize = GraphicsSize(*m_parent);
            m_parent->Invalidate(Core::Intersect(moved, {0, 0, parentSize.width, parentSize.height}));
        } else if (m_host) {
            m_host->Invalidate(area);
        }
    }
    if (notify) {
        m_redrawArea.Notify(area);
        m_redraw.Notify();
    }
}

void CLightWidget::InvalidateSilently()
{
    // Used where the widget's place or blending changes but not its content: the parent or host
    // repaints, while the widget's own redraw events stay quiet and a buffered bitmap remains
    // usable.
    const C2DSize size = GetSize();
    InvalidateArea({0, 0, size.width, size.height}, false);
}

void CLightWidget::InvalidateAll()
{
    const C2DSize size = GetSize();
    Invalidate({0, 0, size.width, size.height});
}

// --- IEnable / I2DSize ---

void CLightWidget::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // The state is recomputed before the event, so listeners already see it, and the manager is
    // asked to review automatic focus after they have run.
    UpdateWidgetState();
    m_enableChanged.Notify();
    if (IInputManager* manager = GetHost())
        manager->UpdateAutoFocus();
}

C2DSize CLightWidget::GetSize() const
{
    return GraphicsSize(*this);
}

void CLightWidget::SetSize(const C2DSize& size)
{
    // Only the graphics stores the size. The repaint and the widget's own size event follow from
    // the graphics' size-changed event through OnGraphicsSizeChanged, which needs ConnectGraphics
    // to have run.
    if (Graphics::I2DGraphics* graphics = GetGraphics())
        graphics->SetSize(size);
}

// --- IObject ---

HWND CLightWidget::GetParentWindow() const
{
    IWidget* widget = GetParentWidget();
    return widget ? widget->GetParentWindow() : nullptr;
}

void CLightWidget::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    // InvalidateArea passes nothing up for a hidden widget, so hiding must invalidate before the
    // flag changes and showing after it. The flag is known to differ here, so just one of the two
    // calls runs.
    if (m_visible)
        InvalidateSilently();
    m_visible = visible;
    if (visible)
        InvalidateSilently();
    m_visibleChanged.Notify();
    // Whether a descendant is shown depends on its ancestors, so the event goes down the whole
    // subtree, to children that are hidden themselves too.
    BroadcastFirstTreeEvent();
    if (IInputManager* manager = GetHost())
        manager->UpdateAutoFocus();
}

bool CLightWidget::IsShown() const
{
    // The widget's own flag is not enough: each ancestor and the host window must be shown as
    // well. A tree without a host is not shown, so the searches at the end of the file find
    // nothing in it.
    if (!m_visible)
        return false;
    if (m_parent)
        return m_parent->IsShown();
    IWidget* widget = GetParentWidget();
    return widget && widget->IsShown();
}

void CLightWidget::SetPosition(const C2DPoint& position)
{
    if (position == m_position)
        return;
    const bool visible = IsVisible();
    // Both places need a repaint, the one left and the one reached, so the area is invalidated
    // before and after the position changes. A hidden widget has nothing on screen to repaint.
    if (visible) {
        InvalidateSilently();
        m_position = position;
        InvalidateSilently();
    } else {
        m_position = position;
    }
    m_positionChanged.Notify();
    // The descendants keep their positions relative to their parents, but their place in the
    // window has moved, so they are told as well.
    BroadcastSecondTreeEvent();
    if (visible) {
        if (IInputManager* manager = GetHost())
            manager->UpdateAutoFocus();
    }
}

void CLightWidget::Move(const C2DPoint& delta)
{
    if (delta.x == 0 && delta.y == 0)
        return;
    // The sum saturates, so a widget already at the end of int's range that is moved further gets
    // an equal position, and SetPosition returns without an event.
    SetPosition(OffsetClamped(m_position, delta));
}

void CLightWidget::BringToFront()
{
    // The last child is drawn on top and searched first, so removing the widget and adding it
    // again at the end raises it. RemoveChild clears m_parent, hence the local copy, and returns
    // the ownership that AddChild must get back. For the manager the widget leaves and joins
    // again.
    if (ILightWidget* parent = m_parent) {
        const int ownership = parent->RemoveChild(this);
        parent->AddChild(this, ownership, nullptr);
    }
}

bool CLightWidget::IsTransparent() const
{
    // Below full opacity, or in a draw mode other than 2, what lies beneath can show through
    // whatever the graphics paints. Otherwise the graphics is asked about its whole area; a widget
    // without graphics gives false here, unlike CRecursiveGraphics::IsTransparent.
    if (m_opacity < 1.0 || m_drawMode != 2)
        return true;
    auto* graphics = const_cast<CLightWidget*>(this)->GetGraphics();
    return graphics &&
           graphics->IsTransparent(Graphics::GetScratchDrawSurface(), {}, {C2DPoint(), graphics->GetSize()});
}

void CLightWidget::SetFocus(bool take)
{
    // Giving up focus is limited to the widget that holds it, so a late SetFocus(false) does not
    // take the focus from another. A widget that does not accept focus returns before either case.
    IInputManager* manager = GetHost();
    if (!m_acceptFocus || !manager)
        return;
    if (take)
        manager->SetFocusedWidget(this);
    else if (manager->GetFocusedWidget() == this)
        manager->SetFocusedWidget(nullptr);
}

bool CLightWidget::HasFocus() const
{
    IInputManager* manager = GetHost();
    return manager && manager->GetFocusedWidget() == this;
}

void CLightWidget::SetOpacity(float opacity)
{
    if (std::isnan(opacity))
        return; // no opacity: kept, it would draw as opaque
    // Out-of-range values are stored at the nearest end, 1.5 as 1.0, and the comparison uses the
    // clamped value: setting 1.5 on an opaque widget changes nothing and raises no event.
    const double clamped = std::clamp(double(opacity), 0.0, 1.0);
    if (clamped == m_opacity)
        return;
    m_opacity = clamped;
    InvalidateSilently();
    m_opacityChanged.Notify();
}

// --- IWidgetBase ---

void CLightWidget::SetAutoFocus(bool autoFocus)
{
    if (autoFocus == m_lightMouseTarget->GetAutoFocus())
        return;
    // Automatic focus is normally taken in OnMouseEnter. When it is switched on with the mouse
    // already over the widget, that moment has passed, so the focus is taken here.
    m_lightMouseTarget->SetAutoFocusFlag(autoFocus);
    if (autoFocus && m_lightMouseTarget->IsMouseOver())
        SetFocus(true);
}

bool CLightWidget::GetAutoFocus() const
{
    return m_lightMouseTarget->GetAutoFocus();
}

bool CLightWidget::IsMouseOver() const
{
    return m_lightMouseTarget->IsMouseOver();
}

bool CLightWidget::HasMouseCapture() const
{
    IInputManager* manager = GetHost();
    return manager && manager->IsMouseCaptureWidget(const_cast<CLightWidget*>(this));
}

bool CLightWidget::HitTest(const C2DPoint& point) const
{
    auto* graphics = const_cast<CLightWidget*>(this)->GetGraphics();
    if (!graphics)
        return false;
    // The point is in the widget's own coordinates and the bounds are half-open: a width of 10
    // accepts x from 0 to 9. The graphics is only asked about points within them and can still
    // refuse, for instance in a hole of its shape.
    const C2DSize size = graphics->GetSize();
    return point.x >= 0 && point.x < size.width && point.y >= 0 && point.y < size.height &&
           graphics->HitTest(point);
}

Core::TIArgEventProvider<const IKeyEvent&>* CLightWidget::GetKeyDownEvent(const IKeyEventFilter* filter)
{
    return m_keyDown.GetKeyEvent(filter);
}

Core::TIArgEventProvider<const IKeyEvent&>* CLightWidget::GetKeyUpEvent(const IKeyEventFilter* filter)
{
    return m_keyUp.GetKeyEvent(filter);
}

bool CLightWidget::AddDragSource(IDragDropSource* source)
{
    // The manager holds one registration per widget, not per source. It is added when the count
    // leaves zero and dropped when it returns to zero, so a second source changes nothing there;
    // RegisterDragDrop follows the same rule.
    const size_t before = m_dragDrop.GetSourceCount();
    const bool added = m_dragDrop.AppendSource(source);
    IInputManager* manager = GetHost();
    if (added && manager && before == 0 && m_dragDrop.GetSourceCount() != 0)
        manager->RegisterDragSource(true);
    return added;
}

bool CLightWidget::RemoveDragSource(IDragDropSource* source)
{
    const size_t before = m_dragDrop.GetSourceCount();
    const bool erased = m_dragDrop.EraseSource(source);
    IInputManager* manager = GetHost();
    // The manager forgets the source itself on each removal, and this comes before the widget's
    // registration is withdrawn with its last source.
    if (erased && manager)
        manager->OnDragSourceRemoved(source);
    if (erased && manager && before != 0 && m_dragDrop.GetSourceCount() == 0)
        manager->RegisterDragSource(false);
    return erased;
}

bool CLightWidget::AddDropTarget(IDragDropTarget* target)
{
    const bool added = m_dragDrop.AppendTarget(target);
    // Drop types are registered once for each type of each target, so adding and removing must
    // balance. A target therefore has to list the same types when it is removed as when it was
    // added.
    if (IInputManager* manager = GetHost(); added && manager)
        ForEachType(target->CreateTypesIterator(), [manager](const char* type) { manager->RegisterDropType(type, true); });
    return added;
}

bool CLightWidget::RemoveDropTarget(IDragDropTarget* target)
{
    const bool erased = m_dragDrop.EraseTarget(target);
    if (IInputManager* manager = GetHost(); erased && manager) {
        manager->OnDropTargetRemoved(target);
        ForEachType(target->CreateTypesIterator(), [manager](const char* type) { manager->RegisterDropType(type, false); });
    }
    return erased;
}

void CLightWidget::SetCursor(const ICursor* cursor)
{
    // The widget keeps a clone of its own, so the caller's cursor need not outlive the call; null
    // leaves the widget without a cursor.
    m_cursor.reset(cursor ? cursor->Clone() : nullptr);
}

IWidget* CLightWidget::GetParentWidget() const
{
    return m_parent ? m_parent->GetParentWidget() : m_host;
}

C2DPoint CLightWidget::GetPositionInWindow() const
{
    // Adds up the positions from the widget to the root, the root's own included: x 10 in a parent
    // at 20 in a root at 5 gives 35. Each step saturates.
    C2DPoint position = m_position;
    for (ILightWidget* parent = m_parent; parent; parent = parent->GetParent()) {
        const C2DPoint at = parent->GetPosition();
        position = OffsetClamped(position, at);
    }
    return position;
}

// --- ILightWidget: the tree ---

IInputManager* CLightWidget::GetHost() const
{
    // Only a root uses its stored manager. Descendants ask upwards, so the answer changes for a
    // whole subtree as soon as its top link does, which is why SetParent and SetHost read the old
    // manager first.
    return m_parent ? m_parent->GetHost() : m_inputManager;
}

void CLightWidget::RegisterDragDrop(IInputManager& manager, bool add)
{
    // One call for the widget however many sources it has, matching AddDragSource and
    // RemoveDragSource.
    if (m_dragDrop.GetSourceCount() != 0)
        manager.RegisterDragSource(add);
    // The targets are copied first, so the loop does not walk the widget's own list while it calls
    // out to the manager.
    std::vector<IDragDropTarget*> targets;
    for (IDragDropTarget* target : m_dragDrop.GetTargets())
        targets.push_back(target);
    for (IDragDropTarget* target : targets) {
        if (target)
            ForEachType(target->CreateTypesIterator(), [&manager, add](const char* type) { manager.RegisterDropType(type, add); });
    }
}

// A subtree that leaves a manager takes its registrations with it, and the manager forgets every
// widget of it (a focused or capturing descendant that is deleted later must not stay behind).
void CLightWidget::LeaveManager(IInputManager& manager)
{
    manager.OnWidgetRemoved(this);
    RegisterDragDrop(manager, false);
    // Over a copy, each still a child: the manager's listeners may remove children.
    std::vector<ILightWidget*> children;
    for (const auto& record : m_children)
        children.push_back(record->Get());
    for (ILightWidget* widget : children) {
        // Looks the child up again by its pointer value, without touching it, because an earlier
        // step may have removed or deleted it.
        const bool still = widget && std::any_of(m_children.begin(), m_children.end(),
                                                 [widget](const auto& record) { return record->Get() == widget; });
        if (!still)
            continue;
        // Only a CLightWidget can be followed further down; for another kind of ILightWidget the
        // manager is told about the widget alone.
        if (auto* child = dynamic_cast<CLightWidget*>(widget))
            child->LeaveManager(manager);
        else
            manager.OnWidgetRemoved(widget);
    }
}

void CLightWidget::JoinManager(IInputManager& manager)
{
    // Counterpart of LeaveManager, parent before children. It runs once for a subtree under a new
    // manager: a second run without a leave between would double the registrations.
    RegisterDragDrop(manager, true);
    for (const auto& record : m_children) {
        if (auto* child = dynamic_cast<CLightWidget*>(record->Get()))
            child->JoinManager(manager);
    }
}

void CLightWidget::ApplyHostScale(IWidget* oldHostWidget)
{
    // Called after the links have changed, with the host from before. A move within one window
    // keeps the scale, and a host without a native handle is passed over; otherwise the new scale
    // goes to the whole subtree.
    IWidget* hostWidget = GetParentWidget();
    if (hostWidget && hostWidget != oldHostWidget && hostWidget->GetNativeHandle())
        m_recursiveGraphics->SetScale(hostWidget->GetScaleFactor());
}

void CLightWidget::SetParent(ILightWidget* parent, int ownership, ILightWidget* after)
{
    // An unchanged parent ends the call, which also stops the recursion with AddChild and
    // RemoveChild. The exception is a root with a host: its parent is already null, yet
    // SetParent(nullptr) must still detach it from the host.
    if (parent == m_parent && !(parent == nullptr && m_host))
        return;
    if (IsAncestorOrSelf(this, parent))
        return;
    IWidget* oldHostWidget = GetParentWidget();
    // The old manager is read and left while the old links stand, since GetHost answers through
    // them.
    IInputManager* oldManager = GetHost();
    if (oldManager)
        LeaveManager(*oldManager);
    if (ILightWidget* oldParent = m_parent) {
        m_parent = nullptr; // the parent's RemoveChild calls back here, which then does nothing
        oldParent->RemoveChild(this);
    }
    // The link is set before AddChild so that its call back to SetParent finds an unchanged parent
    // and returns. When AddChild started the chain, its guard makes the call below return at once,
    // and the outer AddChild inserts the record itself.
    m_parent = parent;
    if (parent)
        parent->AddChild(this, ownership, after);
    // A widget has either a parent or a host. From here GetHost answers through the new parent, or
    // gives null for a detached widget.
    m_host = nullptr;
    m_inputManager = nullptr;
    if (IInputManager* manager = GetHost()) {
        JoinManager(*manager);
        manager->UpdateAutoFocus();
    }
    ApplyHostScale(oldHostWidget);
}

void CLightWidget::SetHost(IWidget* host, IInputManager* inputManager)
{
    IWidget* oldHostWidget = GetParentWidget();
    IInputManager* oldManager = GetHost();
    // With the same manager the subtree keeps its registrations, and only this widget is reported
    // as removed. JoinManager below is skipped for the same reason, as it would register
    // everything twice.
    if (oldManager && oldManager != inputManager)
        LeaveManager(*oldManager);
    else if (oldManager)
        oldManager->OnWidgetRemoved(this);
    if (ILightWidget* parent = m_parent) {
        m_parent = nullptr;
        parent->RemoveChild(this);
    }
    // The host is stored only after the old parent has let go. RemoveChild calls
    // SetParent(nullptr) back, and with m_host already set that call would no longer return early
    // but detach the widget again.
    m_host = host;
    m_inputManager = inputManager;
    if (inputManager && inputManager != oldManager)
        JoinManager(*inputManager);
    ApplyHostScale(oldHostWidget);
}

C2DPoint CLightWidget::GetPositionInHost() const
{
    // The result is in screen coordinates, reached through the host's client area; without a host
    // it is the default point.
    C2DPoint point;
    if (IWidget* host = GetParentWidget()) {
        // From the host window's own client area (the object mapping would use the top-level's).
        point = GetPositionInWindow();
        ClientToScreenPoint(host->GetNativeHandle(), point);
    }
    return point;
}

void CLightWidget::BroadcastFirstTreeEvent()
{
    m_shownChanged.Notify();
    // The size and the child are read afresh at each step, because listeners may add or remove
    // children while the event goes down.
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (ILightWidget* child = m_children[i]->Get())
            child->BroadcastFirstTreeEvent();
    }
}

void CLightWidget::BroadcastSecondTreeEvent()
{
    m_secondTree.Notify();
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (ILightWidget* child = m_children[i]->Get())
            child->BroadcastSecondTreeEvent();
    }
}

C2DRectangle CLightWidget::ChildRectangle(ILightWidget& child) const
{
    const C2DPoint at = child.GetPosition();
    const C2DSize size = GraphicsSize(child);
    return {at.x, at.y, size.width, size.height};
}

void CLightWidget::AddChild(ILightWidget* child, int ownership, ILightWidget* after)
{
    // The guard stops calls that come back to this widget while its list is changing, and also
    // turns away other additions and removals made in that time. A child that is this widget or
    // one of its ancestors is refused, as it would close a cycle.
    if (m_treeGuard || !child || IsAncestorOrSelf(child, this))
        return;
    m_treeGuard = true;
    // Only a child whose parent is this one already can be listed: a new child is not looked for
    // (a skin's stack of thousands of layers was built in quadratic time).
    const bool mayBeListed = child->GetParent() == this;
    // For a new child this sets its link and joins it to the manager before it is listed. When
    // SetParent started the chain, the link is already set and the call returns at once.
    child->SetParent(this, ownership, after);
    auto found = mayBeListed ? std::find_if(m_children.rbegin(), m_children.rend(),
                                            [child](const auto& record) { return record->Get() == child; })
                             : m_children.rend();
    // A child that is already listed keeps its place in the order, even when another `after` is
    // given.
    if (found != m_children.rend()) {
        (*found)->Set(child, ownership); // the same child: only the flag changes
    } else {
        auto at = m_children.end();
        // The parent itself as `after`: first, under every sibling (a widget put back where it stood).
        if (after == this) {
            at = m_children.begin();
        } else if (after && after != child) {
            // From the end: a skin places each widget after the one placed before it.
            auto afterRecord = std::find_if(m_children.rbegin(), m_children.rend(),
                                            [after](const auto& record) { return record->Get() == after; });
            // A reverse iterator's base is the position after its element: in A, B, C with `after`
            // B it points to C, so the new child goes between them. When `after` is not in the
            // list, the child goes to the end.
            if (afterRecord != m_children.rend())
                at = afterRecord.base();
        }
        m_children.insert(at, std::make_unique<CChildRecord>(child, ownership));
        child->InvalidateAll();
    }
    m_treeGuard = false;
}

int CLightWidget::RemoveChild(ILightWidget* child)
{
    // Returns the ownership the child was held with, so that the caller can hand it on to
    // AddChild; 0 also stands for a child not found and for a call made while the list is
    // changing.
    if (m_treeGuard)
        return 0;
    m_treeGuard = true;
    // From the end: a skin takes its widgets out last first, each then found and erased at once
    // (from the front, a column of thousands went in quadratic time).
    auto found = std::find_if(m_children.rbegin(), m_children.rend(),
                              [child](const auto& record) { return record->Get() == child; });
    if (found == m_children.rend()) {
        m_treeGuard = false;
        return 0;
    }
    const int ownership = (*found)->GetOwnership();
    std::unique_ptr<CChildRecord> record = std::move(*found);
    // Ownership is cleared in the record, so letting the record go below does not delete the
    // child. From here an owned child is the caller's to keep or delete.
    record->Set(child, 0);
    // Turns the reverse iterator into a forward one to the same element: in A, B, C with B found,
    // the next in reverse is A, and its base is B again.
    m_children.erase(std::next(found).base());
    // Detaches the child from the manager and from this parent; its call back to RemoveChild ends
    // at the guard. When SetParent started the removal, the child's link is already null and this
    // does nothing.
    child->SetParent(nullptr, 1, nullptr);
    // The child is still alive and keeps its position and size, so the place it leaves can be
    // worked out after it is gone from the list.
    Invalidate(ChildRectangle(*child));
    record.reset();
    m_treeGuard = false;
    return ownership;
}

// Every child is detached before its record goes (the parent link and the manager's view of it
// would otherwise outlive the child), then deleted when owned.
void CLightWidget::RemoveAllChildren()
{
    // The earlier value is restored at the end rather than false, so a call made while the guard
    // is already up does not lift it too soon.
    const bool guard = m_treeGuard;
    m_treeGuard = true;
    // The records move to a local list first, so whatever is called during the removal finds this
    // widget without children and cannot disturb the loop.
    std::vector<std::unique_ptr<CChildRecord>> children = std::move(m_children);
    m_children.clear();
    for (auto& record : children) {
        if (ILightWidget* child = record->Get()) {
            // The rectangle is read before the child is detached and its record destroyed, since
            // an owned child no longer exists after that.
            Invalidate(ChildRectangle(*child));
            child->SetParent(nullptr, 1, nullptr);
        }
        record.reset();
    }
    m_treeGuard = guard;
}

Containers::I2WaysIterator<ILightWidget>* CLightWidget::CreateChildIterator()
{
    // The caller owns the iterator and must delete it.
    return new CChildIterator(m_children);
}

const Graphics::I2DGraphics* CLightWidget::GetGraphics() const
{
    return const_cast<CLightWidget*>(this)->GetGraphics();
}

const Graphics::I2DGraphics& CLightWidget::GetRecursiveGraphics() const
{
    return *m_recursiveGraphics;
}

Graphics::I2DGraphics& CLightWidget::GetRecursiveGraphics()
{
    return *m_recursiveGraphics;
}

IKeyboardTarget& CLightWidget::GetKeyboardTarget()
{
    return *m_lightKeyboardTarget;
}

IMouseTarget& CLightWidget::GetMouseTarget()
{
    return *m_lightMouseTarget;
}

IDragDropSource* CLightWidget::FindDragSource(const C2DPoint& point)
{
    return HitTest(point) ? m_dragDrop.FindSourceAt(point) : nullptr;
}

IDragDropTarget* CLightWidget::FindDropTarget(const C2DPoint& point)
{
    return HitTest(point) ? m_dragDrop.FindTargetAt(point) : nullptr;
}

void CLightWidget::SetBuffered(bool buffered)
{
    m_recursiveGraphics->SetBuffered(buffered);
}

bool CLightWidget::IsBuffered() const
{
    return m_recursiveGraphics->IsBuffered();
}

void CLightWidget::SetDrawMode(int mode)
{
    if (mode == m_drawMode)
        return;
    m_drawMode = mode;
    InvalidateAll();
}

const Graphics::IBitmap* CLightWidget::GetBufferBitmap() const
{
    return m_recursiveGraphics->GetBuffer();
}

// --- Light mouse target ---

void CLightWidget::CLightMouseTarget::SetMouseOver(bool over)
{
    // Sets only the flag and the state. The mouse-over event is sent by enter and leave, so a
    // press or hover that corrects the flag does not raise it.
    m_mouseOver = over;
    m_widget.UpdateWidgetState();
}

void CLightWidget::CLightMouseTarget::Press(const IMouseEvent& e, bool left)
{
    // On a press the general listeners come first, then the focus, then the handler, so the
    // handler already runs with the focus if the widget accepts it. The other button events call
    // the handler before any listener.
    SetMouseOver(true);
    m_widget.m_anyEvent.Notify(e);
    m_widget.SetFocus(true);
    if (left)
        m_widget.GetMouseHandler()->OnLeftButtonDown(e);
    else
        m_widget.GetMouseHandler()->OnRightButtonDown(e);
    m_widget.m_button.Notify(e);
}

void CLightWidget::CLightMouseTarget::OnLeftButtonDown(const IMouseEvent& e)
{
    Press(e, true);
}

void CLightWidget::CLightMouseTarget::OnLeftButtonUp(const IMouseEvent& e)
{
    m_widget.GetMouseHandler()->OnLeftButtonUp(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_button.Notify(e);
}

void CLightWidget::CLightMouseTarget::OnLeftClick(const IMouseEvent& e)
{
    m_widget.GetMouseHandler()->OnLeftClick(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_button.Notify(e);
}

void CLightWidget::CLightMouseTarget::OnLeftDoubleClick(const IMouseEvent& e)
{
    m_widget.GetMouseHandler()->OnLeftDoubleClick(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_button.Notify(e);
    m_widget.m_doubleClick.Notify(e);
}

void CLightWidget::CLightMouseTarget::OnRightButtonDown(const IMouseEvent& e)
{
    Press(e, false);
}

void CLightWidget::CLightMouseTarget::OnMouseCaptureLost()
{
    m_widget.GetMouseHandler()->OnMouseCaptureLost();
}

void CLightWidget::CLightMouseTarget::OnRightButtonUp(const IMouseEvent& e)
{
    m_widget.GetMouseHandler()->OnRightButtonUp(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_button.Notify(e);
}

void CLightWidget::CLightMouseTarget::OnRightClick(const IMouseEvent& e)
{
    m_widget.GetMouseHandler()->OnRightClick(e);
    m_widget.m_anyEvent.Notify(e);
}

void CLightWidget::CLightMouseTarget::OnRightDoubleClick(const IMouseEvent& e)
{
    m_widget.GetMouseHandler()->OnRightDoubleClick(e);
    m_widget.m_anyEvent.Notify(e);
}

void CLightWidget::CLightMouseTarget::OnMouseEnter(const IMouseEvent& e)
{
    SetMouseOver(true);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_mouseOverChanged.Notify();
    // Automatic focus is held back while the host has captured the mouse, so a drag across widgets
    // does not move the focus, and while the host is not in the active window.
    IWidget* host = m_widget.GetParentWidget();
    if (m_autoFocus && host && !host->HasMouseCapture() && IsInActiveWindow(*host))
        m_widget.SetFocus(true);
    m_widget.GetMouseHandler()->OnMouseEnter(e);
}

void CLightWidget::CLightMouseTarget::OnMouseMove(const IMouseEvent& e)
{
    m_widget.GetMouseHandler()->OnMouseMove(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_mouseMove.Notify(e.GetPosition());
}

void CLightWidget::CLightMouseTarget::OnMouseHover(const IMouseEvent& e)
{
    SetMouseOver(true);
    m_widget.GetMouseHandler()->OnMouseHover(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_hover.Notify(e.GetPosition());
}

void CLightWidget::CLightMouseTarget::OnMouseLeave(const IMouseEvent& e)
{
    SetMouseOver(false);
    m_widget.GetMouseHandler()->OnMouseLeave(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_mouseOverChanged.Notify();
}

bool CLightWidget::CLightMouseTarget::OnMouseDrag(const IMouseEvent& e)
{
    // Only the handler decides whether the drag was handled; listeners are told afterwards and
    // cannot change the result.
    const bool handled = m_widget.GetMouseHandler()->OnMouseDrag(e);
    m_widget.m_anyEvent.Notify(e);
    return handled;
}

void CLightWidget::CLightMouseTarget::OnMouseWheel(const IMouseWheelEvent& e)
{
    m_widget.GetMouseHandler()->OnMouseWheel(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_wheel.Notify(e);
}

// --- Light keyboard target ---

void CLightWidget::CLightKeyboardTarget::OnKeyDown(const IKeyEvent& e)
{
    m_widget.GetKeyboardHandler()->OnKeyDown(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_keyDown.Notify(e);
}

void CLightWidget::CLightKeyboardTarget::OnKeyUp(const IKeyEvent& e)
{
    m_widget.GetKeyboardHandler()->OnKeyUp(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_keyUp.Notify(e);
}

void CLightWidget::CLightKeyboardTarget::OnHotKey(const IHotKeyEvent& e)
{
    m_widget.GetKeyboardHandler()->OnHotKey(e);
    m_widget.m_anyEvent.Notify(e);
}

bool CLightWidget::CLightKeyboardTarget::WantsKey(const IKeyEvent& e)
{
    // A key is wanted if the handler asks for it or if a key-down or key-up subscription accepts
    // it. The general event is raised for this question as well, so its listeners may see a key
    // before OnKeyDown does.
    const bool wanted = m_widget.GetKeyboardHandler()->WantsKey(e) || m_widget.m_keyDown.AcceptsKeyEvent(e) ||
                        m_widget.m_keyUp.AcceptsKeyEvent(e);
    m_widget.m_anyEvent.Notify(e);
    return wanted;
}

void CLightWidget::CLightKeyboardTarget::OnFocusGained(const IEvent& e)
{
    // The state is computed by asking the manager who has the focus, so the manager must have
    // recorded the change before it calls this or OnFocusLost.
    m_widget.UpdateWidgetState();
    m_widget.GetKeyboardHandler()->OnFocusGained(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_focusChanged.Notify();
}

void CLightWidget::CLightKeyboardTarget::OnFocusLost(const IEvent& e)
{
    m_widget.UpdateWidgetState();
    m_widget.GetKeyboardHandler()->OnFocusLost(e);
    m_widget.m_anyEvent.Notify(e);
    m_widget.m_focusChanged.Notify();
}

// --- Recursive graphics ---

CLightWidget::CRecursiveGraphics::CRecursiveGraphics(CLightWidget& owner) : m_owner(owner)
{
    m_owner.GetRedrawAreaEvent().Connect(&m_redrawCommand);
}

CLightWidget::CRecursiveGraphics::~CRecursiveGraphics()
{
    m_owner.m_redrawArea.Disconnect(&m_redrawCommand);
}

void CLightWidget::CRecursiveGraphics::OnRedrawArea(const C2DRectangle& area)
{
    // The bitmap is not repaired in parts: any invalidated area makes all of it stale, and the
    // next paint through it draws its content again.
    m_bufferDirty = true;
    m_redrawArea.Notify(area);
}

void CLightWidget::CRecursiveGraphics::SetBuffered(bool buffered)
{
    if (buffered == m_buffered)
        return;
    // Switching buffering on creates nothing yet; the bitmap is made at the next paint. Switching
    // it off frees the bitmap at once.
    m_buffered = buffered;
    if (!buffered)
        m_buffer.reset();
}

C2DSize CLightWidget::CRecursiveGraphics::GetSize() const
{
    return m_owner.GetSize();
}

Core::IEventProvider* CLightWidget::CRecursiveGraphics::GetSizeChangedEvent()
{
    Graphics::I2DGraphics* graphics = m_owner.GetGraphics();
    return graphics ? graphics->GetSizeChangedEvent() : nullptr;
}

void CLightWidget::CRecursiveGraphics::SetSize(const C2DSize& size)
{
    m_owner.SetSize(size);
}

bool CLightWidget::CRecursiveGraphics::IsTransparent(Graphics::IDrawSurface& surface, const C2DPoint& origin,
                                                     const C2DRectangle& update)
{
    Graphics::I2DGraphics* graphics = m_owner.GetGraphics();
    return !graphics || graphics->IsTransparent(surface, origin, update);
}

void CLightWidget::CRecursiveGraphics::ClipOutOpaqueArea(Graphics::IDrawSurface& surface, const C2DPoint& origin,
                                                         const C2DRectangle& update)
{
    Graphics::I2DGraphics* graphics = m_owner.GetGraphics();
    // Cuts out of the clip what this widget will cover completely, so that its parent does not
    // paint there. A hidden or translucent widget, or one in another draw mode, needs the parent's
    // pixels beneath it and cuts out nothing.
    if (!graphics || !m_owner.m_visible || m_owner.m_opacity != 1.0 || m_owner.m_drawMode != 2)
        return;
    graphics->ClipOutOpaqueArea(surface, origin, update);
    // An opaque graphics has already removed the whole area, and children do not draw outside
    // their parent, so they add nothing. Only under a transparent one can opaque children remove
    // more.
    if (!graphics->IsTransparent(surface, origin, update))
        return;
    const C2DSize size = graphics->GetSize();
    // Children are cut to their parent when drawn, so their opaque areas may only count within it;
    // otherwise a child that reaches beyond the parent would leave an unpainted hole there.
    const C2DRectangle area = Core::Intersect({origin.x, origin.y, size.width, size.height}, update);
    if (area.width > 0 && area.height > 0)
        ExcludeChildrenOpaqueAreas(surface, origin, area);
}

void CLightWidget::CRecursiveGraphics::ExcludeChildrenOpaqueAreas(Graphics::IDrawSurface& surface,
                                                                  const C2DPoint& origin, const C2DRectangle& clip)
{
    for (size_t i = 0; i < m_owner.m_children.size(); ++i) {
        // Once nothing is left of the clip, further children cannot remove more.
        if (Graphics::IsClipEmpty(surface))
            break;
        ILightWidget* child = m_owner.m_children[i]->Get();
        if (!child || !child->IsVisible())
            continue;
        const C2DPoint at = child->GetPosition();
        child->GetRecursiveGraphics().ClipOutOpaqueArea(surface, OffsetClamped(origin, at), clip);
    }
}

namespace {
void PropagateScale(ILightWidget& widget, double factor)
{
    std::unique_ptr<Containers::I2WaysIterator<ILightWidget>> children(widget.CreateChildIterator());
    for (children->First(); !children->IsDone(); children->Next()) {
        ILightWidget* child = children->GetValue();
        if (Graphics::I2DGraphics* graphics = child->GetGraphics())
            graphics->SetScale(factor);
        PropagateScale(*child, factor);
    }
}
} // namespace

void CLightWidget::CRecursiveGraphics::SetScale(double factor)
{
    if (Graphics::I2DGraphics* graphics = m_owner.GetGraphics())
        graphics->SetScale(factor);
    PropagateScale(m_owner, factor);
}

bool CLightWidget::CRecursiveGraphics::HitTest(const C2DPoint& point)
{
    Graphics::I2DGraphics* graphics = m_owner.GetGraphics();
    if (graphics && graphics->HitTest(point))
        return true;
    for (size_t i = 0; i < m_owner.m_children.size(); ++i) {
        ILightWidget* child = m_owner.m_children[i]->Get();
        if (!child)
            continue;
        const C2DPoint at = child->GetPosition();
        // Only whether something is hit matters here, not which child, so the list order is
        // enough. The point moves into the child's coordinates: (30, 20) for a child at (25, 5)
        // becomes (5, 15).
        if (child->GetRecursiveGraphics().HitTest({point.x - at.x, point.y - at.y}))
            return true;
    }
    return false;
}

// The store bypasses SetOpacity: the host hands its own opacity down without events.
bool CLightWidget::CRecursiveGraphics::SetOpacity(double opacity)
{
    // Tells whether the widget can carry the opacity itself. A buffered one can, as its finished
    // bitmap is blended once. An unbuffered one with children cannot, because overlapping layers
    // would each blend separately; a single one depends on its graphics. On false the stored
    // opacity is unchanged.
    if (!m_buffered) {
        if (HasChildren())
            return false;
        Graphics::I2DGraphics* graphics = m_owner.GetGraphics();
        if (!graphics || !graphics->SetOpacity(opacity))
            return false;
    }
    m_owner.m_opacity = opacity;
    return true;
}

void CLightWidget::CRecursiveGraphics::Draw(Graphics::IDrawSurface& surface)
{
    Graphics::I2DGraphics* graphics = m_owner.GetGraphics();
    if (!m_owner.m_visible || !graphics)
        return;
    const C2DSize size = graphics->GetSize();
    surface.Save();
    Graphics::ClipToRect(surface, {0, 0, size.width, size.height});
    const double alpha = m_owner.m_opacity;
    bool selfAlpha = false;
    // An unbuffered widget without children lets its graphics apply the opacity, if the graphics
    // can. Otherwise the graphics draws at full opacity, so that the opacity is not applied a
    // second time when the bitmap is blended.
    if (!HasChildren() && !m_buffered)
        selfAlpha = graphics->SetOpacity(alpha);
    else
        graphics->SetOpacity(1.0);
    // With children and a draw mode other than 2, the parts must first be composed into one
    // picture, so that the mode applies once to the whole and not between parent and child.
    const bool simple = m_owner.m_drawMode == 2 || !HasChildren();
    surface.GetSettings().SetOperator(m_owner.m_drawMode);
    // For example, an unbuffered panel with children at opacity 1 in mode 2 draws directly, and at
    // 0.5 it goes through the bitmap. At 0 nothing is drawn.
    if (!m_buffered && simple && (alpha >= 1 || selfAlpha))
        DrawContent(surface);
    else if (alpha > 0 && size.width > 0 && size.height > 0 && !Graphics::IsClipEmpty(surface))
        DrawThroughBuffer(surface, size, alpha);
    surface.Restore();
}

namespace {

// The device pixels of a widget of pixels (its size at the device scale sx, sy) that the clip
// extents (in the widget's coordinates) reach. The clip comes from whole device pixels: the small
// margins keep rounding from adding a row.
C2DRectangle PixelsInClip(const Geometry::Rectangle<double>& clip, double sx, double sy,
                          const C2DSize& pixels)
{
    // The start rounds down and the end up, each with a margin of a millionth: an end of
    // 10.0000001 gives 10 and not 11. Both are held between 0 and the widget's size in pixels.
    auto low = [](double value, int limit) {
        return int(std::clamp(std::floor(value + 1e-6), 0.0, double(limit)));
    };
    auto high = [](double value, int limit) {
        return int(std::clamp(std::ceil(value - 1e-6), 0.0, double(limit)));
    };
    // Written as a negation so that NaN extents end here too, before any conversion to int.
    if (!(clip.width > 0 && clip.height > 0))
        return {};
    // A clip from x 10.5 with width 20 at scale 1.5 covers 15.75 to 45.75, so columns 15 up to 46
    // are taken, a width of 31.
    const int left = low(clip.x * sx, pixels.width);
    const int top = low(clip.y * sy, pixels.height);
    const int right = high((clip.x + clip.width) * sx, pixels.width);
    const int bottom = high((clip.y + clip.height) * sy, pixels.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

bool BufferCovers(const C2DRectangle& outer, const C2DRectangle& inner)
{
    // Shared edges count as covered; the far edges are summed in 64 bits.
    return inner.x >= outer.x && inner.y >= outer.y &&
           int64_t(inner.x) + inner.width <= int64_t(outer.x) + outer.width &&
           int64_t(inner.y) + inner.height <= int64_t(outer.y) + outer.height;
}

} // namespace

// The off-screen bitmap holds only the part of the widget the clip lets through: a skin may give a
// widget 16384 x 16384 pixels in a small window, and a bitmap of its whole size took a gigabyte
// and seconds at each paint. Its pixels count in the memory share of the skin that paints (the
// window layer charges them); past the share the widget draws straight onto the surface, without
// its translucency or draw mode over its children. A buffered widget keeps its bitmap for the
// paints whose clip it covers until an invalidation; otherwise the bitmap goes after the paint, as
// it only served to compose this one.
void CLightWidget::CRecursiveGraphics::DrawThroughBuffer(Graphics::IDrawSurface& surface, const C2DSize& size,
                                                         double alpha)
{
    auto [sx, sy] = surface.GetDeviceScale();
    C2DSize pixels = size;
    // Bitmap and clip are measured in device pixels: a width of 200 at scale 1.5 makes 300. A zero
    // scale is replaced by 1, which keeps the widget's own size.
    if (sx != 0 && sy != 0)
        pixels = {Graphics::RoundToInt(size.width * sx), Graphics::RoundToInt(size.height * sy)};
    else
        sx = sy = 1;
    const C2DRectangle drawn = PixelsInClip(surface.GetClipping().GetClipExtents(), sx, sy, pixels);
    if (drawn.width <= 0 || drawn.height <= 0 || pixels.width <= 0 || pixels.height <= 0)
        return;
    // The old pixels serve again only if they are clean, were made for the same full pixel size
    // and cover what is asked for. A bitmap holding (0, 0, 100, 100) covers (20, 20, 50, 50) but
    // not (80, 0, 40, 40), which reaches to 120.
    const bool kept = m_buffer && m_buffered && !m_bufferDirty && m_bufferPixels == pixels &&
                      BufferCovers(m_bufferArea, drawn);
    if (!kept) {
        if (m_buffer &&
            (m_bufferPixels != pixels || m_buffer->GetSize() != C2DSize(drawn.width, drawn.height)))
            m_buffer.reset();
        // A bitmap of exactly the right size is drawn over instead of allocated again. It still
        // holds the last picture, which would show through a transparent widget, so it is cleared
        // for such a widget.
        const bool reused = m_buffer != nullptr;
        if (!m_buffer) {
            m_bufferDirty = true;
            m_buffer = std::make_unique<Graphics::CDIBBitmap>(C2DSize(drawn.width, drawn.height), 32);
            if (!m_buffer->GetHandle()) {
                m_buffer.reset();
                DrawContent(surface);
                return;
            }
        }
        m_bufferPixels = pixels;
        m_bufferArea = drawn;
        // A new bitmap starts transparent.
        if (reused && m_owner.IsTransparent())
            m_buffer->Clear();
        std::unique_ptr<Graphics::IDrawSurface> offscreen(m_buffer->CreateDrawSurface());
        if (offscreen) {
            // The shift comes before the scale because drawn counts device pixels: with drawn.x at
            // 15 and a scale of 1.5, the widget's x 10 lands in column 0.
            offscreen->GetTransform().Translate(-drawn.x, -drawn.y);
            offscreen->GetTransform().Scale(sx, sy);
            DrawContent(*offscreen);
            offscreen->Flush();
            offscreen.reset();
            // Marked clean only once the content is really in the bitmap; without an off-screen
            // surface the flag is left as it was.
            m_bufferDirty = false;
        }
    }
    // Cancels the device scale, so that one bitmap pixel meets one device pixel: 200 / 300 under a
    // scale of 1.5 gives 1. The shift that follows is then in bitmap pixels and puts the held part
    // back in its place within the widget.
    surface.GetTransform().Scale(double(size.width) / pixels.width, double(size.height) / pixels.height);
    surface.GetTransform().Translate(m_bufferArea.x, m_bufferArea.y);
    surface.GetSource().SetBitmap(*m_buffer, 0, 0, 0, 1);
    Graphics::ClipToRect(surface, {0, 0, m_bufferArea.width, m_bufferArea.height});
    if (alpha == 1.0)
        surface.Paint();
    else
        surface.PaintWithAlpha(alpha);
    // The source holds the pixels until the caller's restore.
    if (!m_buffered)
        m_buffer.reset();
}

void CLightWidget::CRecursiveGraphics::DrawContent(Graphics::IDrawSurface& surface)
{
    // The graphics is used without a check: Draw, through which both ways lead here, has already
    // returned if there is none.
    Graphics::I2DGraphics* graphics = m_owner.GetGraphics();
    const C2DSize size = graphics->GetSize();
    // Only what the clip lets through is drawn: children outside it are neither cut out nor drawn
    // (a repaint of one child of a large panel would otherwise visit every other child).
    const Geometry::Rectangle<double> extents = surface.GetClipping().GetClipExtents();
    // Rounds the clip outwards to whole units and cuts it to the widget: from 3.2 with width 4.5
    // it runs from 3 to 8.
    const int left = std::max(0, int(std::floor(extents.x)));
    const int top = std::max(0, int(std::floor(extents.y)));
    const int right = std::min(size.width, int(std::ceil(extents.x + extents.width)));
    const int bottom = std::min(size.height, int(std::ceil(extents.y + extents.height)));
    const C2DRectangle visible(left, top, std::max(0, right - left), std::max(0, bottom - top));
    auto outside = [&visible](const C2DRectangle& r) {
        // A child that only touches the visible area's edge is outside, since it shares no pixel
        // with it.
        return int64_t(r.x) >= int64_t(visible.x) + visible.width ||
               int64_t(r.y) >= int64_t(visible.y) + visible.height || int64_t(r.x) + r.width <= visible.x ||
               int64_t(r.y) + r.height <= visible.y;
    };
    surface.Save();
    // The cut-outs serve only the widget's own graphics, hence the save before and the restore
    // after: with them still in force the opaque children could not draw into their own areas. An
    // empty clip means children cover everything visible, and the graphics is skipped.
    ExcludeChildrenOpaqueAreas(surface, {}, visible);
    if (!Graphics::IsClipEmpty(surface)) {
        auto [sx, sy] = surface.GetDeviceScale();
        if (!IsWhole(sx) || !IsWhole(sy)) {
            // Exclusions at fractional scales would leave seams between the widget and its children.
            surface.Restore();
            surface.Save();
        }
        graphics->Draw(surface);
    }
    surface.Restore();
    // List order is stacking order: later children paint over earlier ones, and FindAt walks
    // backwards to match.
    for (size_t i = 0; i < m_owner.m_children.size(); ++i) {
        ILightWidget* child = m_owner.m_children[i]->Get();
        if (!child || !child->IsVisible())
            continue;
        const C2DRectangle rect = m_owner.ChildRectangle(*child);
        if (outside(rect))
            continue;
        // Each child gets its own saved state, so its clip and shift do not reach the next
        // sibling. The clip is set before the shift because the rectangle is in this widget's
        // coordinates.
        surface.Save();
        Graphics::ClipToRect(surface, rect);
        if (!Graphics::IsClipEmpty(surface)) {
            surface.GetTransform().Translate(rect.x, rect.y);
            child->GetRecursiveGraphics().Draw(surface);
        }
        surface.Restore();
    }
}

// --- Searches down a tree ---

namespace {

template <class Result, class Qualifies>
Result FindAt(ILightWidget& widget, const C2DPoint& point, Qualifies&& qualifies)
{
    // Depth first and from the top: the first child whose subtree gives a result wins. A child
    // that contains the point but yields nothing does not block it; the search goes on to the
    // siblings beneath and at last to the widget itself. A default Result means nothing was found.
    if (!widget.IsShown())
        return Result{};
    std::unique_ptr<Containers::I2WaysIterator<ILightWidget>> children(widget.CreateChildIterator());
    for (children->Last(); !children->IsDone(); children->Previous()) {
        ILightWidget* child = children->GetValue();
        if (!child || !child->IsShown())
            continue;
        const C2DPoint at = child->GetPosition();
        const C2DSize size = GraphicsSize(*child);
        if (!IsStrictlyInside(point, at, size))
            continue;
        Result found = FindAt<Result>(*child, {point.x - at.x, point.y - at.y}, qualifies);
        if (found != Result{})
            return found;
    }
    // The widget comes after its children, as they lie above it. The point has not been checked
    // against the outermost widget's bounds, so that is left to the condition.
    return qualifies(widget, point);
}

bool TakesMouse(ILightWidget& widget, const C2DPoint& point)
{
    return widget.IsEnabled() && widget.IsMouseSensitive() && widget.HitTest(point);
}

} // namespace

ILightWidget* FindMouseTargetAt(ILightWidget& widget, const C2DPoint& point)
{
    return FindAt<ILightWidget*>(widget, point, [](ILightWidget& w, const C2DPoint& p) {
        return TakesMouse(w, p) ? &w : nullptr;
    });
}

ILightWidget* FindFocusTargetAt(ILightWidget& widget, const C2DPoint& point)
{
    // A child that takes the mouse but not the focus is passed over, so a press on it can still
    // give the focus to a widget beneath it or to its parent.
    return FindAt<ILightWidget*>(widget, point, [](ILightWidget& w, const C2DPoint& p) {
        return TakesMouse(w, p) && w.GetAcceptFocus() ? &w : nullptr;
    });
}

std::pair<ILightWidget*, IDragDropSource*> FindDragSourceAt(ILightWidget& widget, const C2DPoint& point)
{
    using Result = std::pair<ILightWidget*, IDragDropSource*>;
    return FindAt<Result>(widget, point, [](ILightWidget& w, const C2DPoint& p) {
        // A disabled widget offers no source of its own, but its children were already searched
        // and are judged by their own flags. The widget is returned with the source, so the caller
        // knows which one it was found on.
        IDragDropSource* source = w.IsEnabled() ? w.FindDragSource(p) : nullptr;
        return source ? Result(&w, source) : Result();
    });
}

std::pair<ILightWidget*, IDragDropTarget*> FindDropTargetAt(ILightWidget& widget, const C2DPoint& point)
{
    using Result = std::pair<ILightWidget*, IDragDropTarget*>;
    return FindAt<Result>(widget, point, [](ILightWidget& w, const C2DPoint& p) {
        IDragDropTarget* target = w.IsEnabled() ? w.FindDropTarget(p) : nullptr;
        return target ? Result(&w, target) : Result();
    });
}

void WidgetPointToScreen(const ILightWidget& widget, Core::C2DPoint& point)
{
    IWidget* host = widget.GetParentWidget();
    if (!host)
        return;
    // The point goes from the widget's coordinates to the host's client area and then to the
    // screen: (5, 5) in a widget at (100, 40) in the window becomes (105, 45) before the last
    // step. Without a host it is left unchanged.
    const C2DPoint origin = widget.GetPositionInWindow();
    point = OffsetClamped(point, origin);
    ClientToScreenPoint(host->GetNativeHandle(), point);
}

Core::C2DPoint GetWidgetScreenOrigin(const ILightWidget& widget)
{
    C2DPoint point;
    WidgetPointToScreen(widget, point);
    return point;
}

} // namespace Orlo::GUI
