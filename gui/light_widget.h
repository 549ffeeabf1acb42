#pragma once

#include <memory>
#include <vector>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/item_iterator.h"
#include "core/ownership.h"
#include "core/value_holders.h"
#include "graphics/bitmap.h"
#include "gui/drag_drop.h"
#include "gui/gui_objects.h"
#include "gui/key_events_manager.h"
#include "gui/target_chains.h"

// Light widgets: windowless widgets that form trees drawn by one native host widget, which
// routes mouse and keyboard input to them through its input manager. Positions are relative to
// the parent light widget, or to the host for the top widget of a tree. GUI thread only.
namespace Orlo::GUI {

class ILightWidget;

// The host's record of focus, mouse capture and drag-and-drop registrations of its tree.
class IInputManager
{
public:
    virtual ILightWidget* SetFocusedWidget(ILightWidget* widget) = 0; // the previous one
    virtual ILightWidget* GetFocusedWidget() = 0;
    virtual void UpdateAutoFocus() = 0;
    virtual ILightWidget* SetMouseCaptureWidget(ILightWidget* widget) = 0; // the previous one
    virtual ILightWidget* GetMouseCaptureWidget() = 0;
    virtual bool IsMouseCaptureWidget(ILightWidget* widget) = 0;
    virtual void RegisterDragSource(bool add) = 0;
    virtual void RegisterDropType(const char* typeName, bool add) = 0;
    virtual void OnWidgetRemoved(ILightWidget* widget) = 0; // the widget leaves the tree
    // A widget's source or target goes: a drag that runs lets go of it without reaching it again.
    virtual void OnDragSourceRemoved(IDragDropSource* source) = 0;
    virtual void OnDropTargetRemoved(IDragDropTarget* target) = 0;
    virtual ~IInputManager() = default;
};

// Windowless widgets.
class ILightWidget : public virtual IWidgetBase
{
public:
    virtual IInputManager* GetHost() const = 0; // through the parent chain; null without host
    // Null detaches; the widget goes right after `after` among the parent's children (at the end
    // when `after` is null or no child, first when it is the parent itself).
    virtual void SetParent(ILightWidget* parent, int ownership, ILightWidget* after) = 0;
    virtual void SetHost(IWidget* host, IInputManager* inputManager) = 0; // top widgets only
    virtual Core::C2DPoint GetPositionInHost() const = 0; // on the screen; (0, 0) without host
    virtual Core::IEventProvider& GetShownChangedEvent() = 0;
    virtual void BroadcastFirstTreeEvent() = 0;
    virtual void BroadcastSecondTreeEvent() = 0;
    virtual ILightWidget* GetParent() const = 0;
    // Ownership 1 makes the parent delete the child; `after` as in SetParent.
    virtual void AddChild(ILightWidget* child, int ownership, ILightWidget* after) = 0;
    virtual int RemoveChild(ILightWidget* child) = 0; // the child's ownership; 0 for no child
    virtual void RemoveAllChildren() = 0;
    // In drawing order (the last is on top); the caller owns it.
    virtual Containers::I2WaysIterator<ILightWidget>* CreateChildIterator() = 0;
    virtual const Graphics::I2DGraphics* GetGraphics() const = 0;
    virtual Graphics::I2DGraphics* GetGraphics() = 0;
    // The widget's graphics with its children's on top.
    virtual const Graphics::I2DGraphics& GetRecursiveGraphics() const = 0;
    virtual Graphics::I2DGraphics& GetRecursiveGraphics() = 0;
    virtual IKeyboardTarget& GetKeyboardTarget() = 0;
    virtual IMouseTarget& GetMouseTarget() = 0;
    virtual IDragDropSource* FindDragSource(const Core::C2DPoint& point) = 0;
    virtual IDragDropTarget* FindDropTarget(const Core::C2DPoint& point) = 0;
    virtual const Core::TIConstValue<EWidgetState>& GetWidgetStateValue() = 0;
    virtual void SetBuffered(bool buffered) = 0;
    virtual bool IsBuffered() const = 0;
    // The compositing operator the widget is drawn with (cairo's numbering; 2 draws over).
    virtual void SetDrawMode(int mode) = 0;
    virtual int GetDrawMode() const = 0;
};

// The base of every light widget. A concrete class supplies GetGraphics, calls ConnectGraphics
// at the end of its constructor and DisconnectGraphics first in its destructor. A widget does not
// detach itself when destroyed: its owner removes it first, or its parent deletes it as an owned
// child.
class CLightWidget : public virtual ILightWidget
{
public:
    class CLightMouseTarget;
    class CLightKeyboardTarget;
    class CRecursiveGraphics;

    CLightWidget();
    CLightWidget(const CLightWidget&) = delete;
    CLightWidget& operator=(const CLightWidget&) = delete;
    ~CLightWidget() override;

    virtual Core::IEventProvider& GetRedrawEvent() { return m_redraw; }
    virtual Core::TIArgEventProvider<const Core::C2DRectangle&>& GetRedrawAreaEvent() { return m_redrawArea; }
    // The handlers the light targets hand every event to first; derived widgets return their own.
    virtual IKeyboardTarget* GetKeyboardHandler() { return &m_keyboardHandler; }
    virtual IMouseTarget* GetMouseHandler() { return &m_mouseHandler; }

    // IConstEnable / IEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChanged; }
    void SetEnabled(bool enabled) override;

    // IConst2DSize / I2DSize: the graphics' size.
    Core::C2DSize GetSize() const override;
    Core::IEventProvider* GetSizeChangedEvent() override { return &m_sizeChanged; }
    void SetSize(const Core::C2DSize& size) override;

    // IObject
    HWND GetParentWindow() const override;
    void SetVisible(bool visible) override;
    bool IsVisible() const override { return m_visible; }
    bool IsShown() const override;
    Core::IEventProvider& GetVisibleChangedEvent() override { return m_visibleChanged; }
    void SetPosition(const Core::C2DPoint& position) override;
    void Move(const Core::C2DPoint& delta) override;
    Core::C2DPoint GetPosition() const override { return m_position; }
    void BringToFront() override;
    bool IsTransparent() const override;
    void SetFocus(bool take) override;
    bool HasFocus() const override;
    Core::IEventProvider& GetFocusChangedEvent() override { return m_focusChanged; }
    void SetOpacity(float opacity) override;
    float GetOpacity() const override { return float(m_opacity); }
    Core::IEventProvider& GetOpacityChangedEvent() override { return m_opacityChanged; }
    Core::TIArgEventProvider<const IEvent&>& GetAnyEvent() override { return m_anyEvent; }

    // IWidgetBase
    void SetAcceptFocus(bool accept) override { m_acceptFocus = accept; }
    bool GetAcceptFocus() const override { return m_acceptFocus; }
    void SetAutoFocus(bool autoFocus) override;
    bool GetAutoFocus() const override;
    bool IsMouseOver() const override;
    bool HasMouseCapture() const override;
    bool HitTest(const Core::C2DPoint& point) const override;
    Core::TIArgEventProvider<const Core::C2DPoint&>& GetMouseHoverEvent() override { return m_hover; }
    Core::IEventProvider& GetMouseOverChangedEvent() override { return m_mouseOverChanged; }
    Core::TIArgEventProvider<const Core::C2DPoint&>& GetMouseMoveEvent() override { return m_mouseMove; }
    Core::TIArgEventProvider<const IMouseEvent&>& GetMouseButtonEvent() override { return m_button; }
    Core::TIArgEventProvider<const IMouseEvent&>& GetMouseDoubleClickEvent() override { return m_doubleClick; }
    Core::TIArgEventProvider<const IMouseWheelEvent&>& GetMouseWheelEvent() override { return m_wheel; }
    void SetMouseSensitive(bool sensitive) override { m_mouseSensitive = sensitive; }
    bool IsMouseSensitive() const override { return m_mouseSensitive; }
    Core::TIArgEventProvider<const IKeyEvent&>* GetKeyDownEvent(const IKeyEventFilter* filter) override;
    Core::TIArgEventProvider<const IKeyEvent&>* GetKeyUpEvent(const IKeyEventFilter* filter) override;
    bool AddDragSource(IDragDropSource* source) override;
    bool RemoveDragSource(IDragDropSource* source) override;
    bool AddDropTarget(IDragDropTarget* target) override;
    bool RemoveDropTarget(IDragDropTarget* target) override;
    void Invalidate(const Core::C2DRectangle& area) override { InvalidateArea(area, true); }
    void InvalidateAll() override;
    void SetCursor(const ICursor* cursor) override;
    const ICursor* GetCursor() const override { return m_cursor.get(); }
    IWidget* GetParentWidget() const override;
    Core::C2DPoint GetPositionInWindow() const override;
    Core::IEventProvider& GetSecondTreeEvent() override { return m_secondTree; }

    // ILightWidget
    IInputManager* GetHost() const override;
    void SetParent(ILightWidget* parent, int ownership, ILightWidget* after) override;
    void SetHost(IWidget* host, IInputManager* inputManager) override;
    Core::C2DPoint GetPositionInHost() const override;
    Core::IEventProvider& GetShownChangedEvent() override { return m_shownChanged; }
    void BroadcastFirstTreeEvent() override;
    void BroadcastSecondTreeEvent() override;
    ILightWidget* GetParent() const override { return m_parent; }
    void AddChild(ILightWidget* child, int ownership, ILightWidget* after) override;
    int RemoveChild(ILightWidget* child) override;
    void RemoveAllChildren() override;
    Containers::I2WaysIterator<ILightWidget>* CreateChildIterator() override;
    const Graphics::I2DGraphics* GetGraphics() const override;
    Graphics::I2DGraphics* GetGraphics() override = 0;
    const Graphics::I2DGraphics& GetRecursiveGraphics() const override;
    Graphics::I2DGraphics& GetRecursiveGraphics() override;
    IKeyboardTarget& GetKeyboardTarget() override;
    IMouseTarget& GetMouseTarget() override;
    IDragDropSource* FindDragSource(const Core::C2DPoint& point) override;
    IDragDropTarget* FindDropTarget(const Core::C2DPoint& point) override;
    const Core::TIConstValue<EWidgetState>& GetWidgetStateValue() override { return m_state; }
    void SetBuffered(bool buffered) override;
    bool IsBuffered() const override;
    void SetDrawMode(int mode) override;
    int GetDrawMode() const override { return m_drawMode; }

    size_t GetChildCount() const { return m_children.size(); }
    // The off-screen bitmap of the recursive graphics; null while none is needed.
    const Graphics::IBitmap* GetBufferBitmap() const;

protected:
    void ConnectGraphics();
    void DisconnectGraphics();
    void UpdateWidgetState();
    // Passes the area up to the host (clipped by every parent); notify also tells the widget's
    // own redraw events, even while it is hidden.
    void InvalidateArea(const Core::C2DRectangle& area, bool notify);
    void InvalidateSilently();

private:
    class CChildIterator;
    using CChildRecord = Core::TOwnership<ILightWidget>;

    void OnGraphicsSizeChanged();
    void OnGraphicsRedraw(const Core::C2DRectangle& area) { Invalidate(area); }
    void ApplyHostScale(IWidget* oldHostWidget);
    // The widget and its light descendants leave a manager or join one: focus, capture and hover
    // are cleared on leaving, drag sources and drop types move their registrations.
    void LeaveManager(IInputManager& manager);
    void JoinManager(IInputManager& manager);
    void RegisterDragDrop(IInputManager& manager, bool add);
    Core::C2DRectangle ChildRectangle(ILightWidget& child) const;

    std::vector<std::unique_ptr<CChildRecord>> m_children;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_mouseSensitive = true;
    Core::C2DPoint m_position;
    double m_opacity = 1.0;
    int m_drawMode = 2;
    Core::TValue<EWidgetState> m_state{kNormal};
    std::unique_ptr<ICursor> m_cursor;
    ILightWidget* m_parent = nullptr;
    IWidget* m_host = nullptr;
    IInputManager* m_inputManager = nullptr;
    Core::CEventProvider m_visibleChanged;
    Core::CEventProvider m_enableChanged;
    Core::CEventProvider m_positionChanged;
    Core::CEventProvider m_redraw;
    Core::TArgEventProvider<const Core::C2DRectangle&> m_redrawArea;
    Core::CEventProvider m_sizeChanged;
    Core::CEventProvider m_mouseOverChanged;
    Core::CEventProvider m_focusChanged;
    Core::CEventProvider m_opacityChanged;
    Core::CEventProvider m_secondTree;
    Core::CEventProvider m_shownChanged;
    Core::TArgEventProvider<const Core::C2DPoint&> m_hover;
    Core::TArgEventProvider<const Core::C2DPoint&> m_mouseMove;
    Core::TArgEventProvider<const IMouseEvent&> m_button;
    Core::TArgEventProvider<const IMouseEvent&> m_doubleClick;
    Core::TArgEventProvider<const IMouseWheelEvent&> m_wheel;
    Core::TArgEventProvider<const IEvent&> m_anyEvent;
    CKeyEventsManager m_keyDown;
    CKeyEventsManager m_keyUp;
    CKeyboardTarget m_keyboardHandler;
    CMouseTarget m_mouseHandler;
    std::unique_ptr<CLightMouseTarget> m_lightMouseTarget;
    std::unique_ptr<CLightKeyboardTarget> m_lightKeyboardTarget;
    std::unique_ptr<CRecursiveGraphics> m_recursiveGraphics;
    bool m_acceptFocus = true;
    Core::TArgCommand<CLightWidget, const Core::C2DRectangle&> m_invalidateCommand{this,
                                                                                  &CLightWidget::OnGraphicsRedraw};
    Core::TCommand<CLightWidget> m_sizeCommand{this, &CLightWidget::OnGraphicsSizeChanged};
    Core::C2DSize m_lastSize;
    CDragDropLists m_dragDrop;
    bool m_treeGuard = false;
    bool m_graphicsConnected = false;
};

// The targets the host's input routing calls for a light widget: they keep the widget's
// mouse-over and auto-focus state, hand each call to the widget's handler, then notify the
// widget's events.
class CLightWidget::CLightMouseTarget final : public virtual IMouseTarget
{
public:
    explicit CLightMouseTarget(CLightWidget& widget) : m_widget(widget) {}

    void OnLeftButtonDown(const IMouseEvent& e) override;
    void OnLeftButtonUp(const IMouseEvent& e) override;
    void OnLeftClick(const IMouseEvent& e) override;
    void OnLeftDoubleClick(const IMouseEvent& e) override;
    void OnRightButtonDown(const IMouseEvent& e) override;
    void OnRightButtonUp(const IMouseEvent& e) override;
    void OnRightClick(const IMouseEvent& e) override;
    void OnRightDoubleClick(const IMouseEvent& e) override;
    void OnMouseEnter(const IMouseEvent& e) override;
    void OnMouseMove(const IMouseEvent& e) override;
    void OnMouseHover(const IMouseEvent& e) override;
    void OnMouseLeave(const IMouseEvent& e) override;
    bool OnMouseDrag(const IMouseEvent& e) override;
    void OnMouseWheel(const IMouseWheelEvent& e) override;
    void OnMouseCaptureLost() override;

    bool IsMouseOver() const { return m_mouseOver; }
    bool GetAutoFocus() const { return m_autoFocus; }
    void SetAutoFocusFlag(bool autoFocus) { m_autoFocus = autoFocus; }

private:
    void Press(const IMouseEvent& e, bool left);
    void SetMouseOver(bool over);

    CLightWidget& m_widget;
    bool m_mouseOver = false;
    bool m_autoFocus = false;
};

class CLightWidget::CLightKeyboardTarget final : public virtual IKeyboardTarget
{
public:
    explicit CLightKeyboardTarget(CLightWidget& widget) : m_widget(widget) {}

    void OnKeyDown(const IKeyEvent& e) override;
    void OnKeyUp(const IKeyEvent& e) override;
    void OnHotKey(const IHotKeyEvent& e) override;
    // The handler wants the key, or a key-down or key-up listener's filter accepts it.
    bool WantsKey(const IKeyEvent& e) override;
    void OnFocusGained(const IEvent& e) override;
    void OnFocusLost(const IEvent& e) override;

private:
    CLightWidget& m_widget;
};

// Draws the widget's graphics, then its visible children on top, with the widget's opacity and
// draw mode; composes through an off-screen bitmap when it must (translucency the graphics cannot
// apply, a draw mode over children) or always when buffered. Areas that opaque children cover
// are taken out of the clip before the widget's own graphics draw.
class CLightWidget::CRecursiveGraphics final : public virtual Graphics::I2DGraphics
{
public:
    explicit CRecursiveGraphics(CLightWidget& owner);
    ~CRecursiveGraphics() override;
    CRecursiveGraphics(const CRecursiveGraphics&) = delete;
    CRecursiveGraphics& operator=(const CRecursiveGraphics&) = delete;

    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;

    // IConst2DSize / I2DSize: the owner graphics'.
    Core::C2DSize GetSize() const override;
    Core::IEventProvider* GetSizeChangedEvent() override;
    void SetSize(const Core::C2DSize& size) override;

    // I2DGraphics
    Core::TIArgEventProvider<const Core::C2DRectangle&>& GetRedrawEvent() override { return m_redrawArea; }
    bool IsTransparent(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                       const Core::C2DRectangle& update) override;
    void ClipOutOpaqueArea(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                           const Core::C2DRectangle& update) override;
    void SetScale(double factor) override;

    void SetBuffered(bool buffered);
    bool IsBuffered() const { return m_buffered; }
    const Graphics::IBitmap* GetBuffer() const { return m_buffer.get(); }

private:
    void OnRedrawArea(const Core::C2DRectangle& area);
    void DrawContent(Graphics::IDrawSurface& surface);
    void DrawThroughBuffer(Graphics::IDrawSurface& surface, const Core::C2DSize& size, double alpha);
    void ExcludeChildrenOpaqueAreas(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                                    const Core::C2DRectangle& clip);
    bool HasChildren() const { return m_owner.GetChildCount() > 0; }

    CLightWidget& m_owner;
    Core::TArgEventProvider<const Core::C2DRectangle&> m_redrawArea;
    Core::TArgCommand<CRecursiveGraphics, const Core::C2DRectangle&> m_redrawCommand{
        this, &CRecursiveGraphics::OnRedrawArea};
    bool m_buffered = false;
    std::unique_ptr<Graphics::CDIBBitmap> m_buffer;
    Core::C2DRectangle m_bufferArea; // the device pixels of the widget the buffer holds
    Core::C2DSize m_bufferPixels;    // the widget's whole size in device pixels when it was drawn
    bool m_bufferDirty = true;
};

// Finds the light widget of a tree under a point given in w's coordinates: the topmost shown
// child whose rectangle holds the point strictly inside (points on the left or top edge belong
// to the parent) is searched first; w itself answers when no child does.
ILightWidget* FindMouseTargetAt(ILightWidget& widget, const Core::C2DPoint& point);
ILightWidget* FindFocusTargetAt(ILightWidget& widget, const Core::C2DPoint& point);
std::pair<ILightWidget*, IDragDropSource*> FindDragSourceAt(ILightWidget& widget, const Core::C2DPoint& point);
std::pair<ILightWidget*, IDragDropTarget*> FindDropTargetAt(ILightWidget& widget, const Core::C2DPoint& point);

// A point in the widget's coordinates to the screen, through the native window that hosts the
// widget's tree; left unchanged while the tree has no host.
void WidgetPointToScreen(const ILightWidget& widget, Core::C2DPoint& point);
// The widget's top-left corner on the screen ((0, 0) without host).
Core::C2DPoint GetWidgetScreenOrigin(const ILightWidget& widget);

} // namespace Orlo::GUI
