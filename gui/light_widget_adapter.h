#pragma once

#include <map>
#include <memory>
#include <string>

#include "gui/light_widget.h"
#include "gui/widget.h"

// The native host of a tree of light widgets: a child-window widget that draws the tree through
// its root's recursive graphics, keeps window and root the same size and enabled state, routes
// mouse and keyboard input to the light widget under the pointer, holding the capture or the
// focus, and passes drags and drops to the light widgets' sources and targets. GUI thread only.
namespace Orlo::GUI {

class CLightWidgetAdapterDragSource;
class CLightWidgetAdapterDropTarget;

class CLightWidgetAdapter : public CWidget, public CWidgetEventsTarget
{
public:
    class CInputManager;
    class CMouseTarget;
    class CKeyboardTarget;

    // Ownership 1: the root is deleted with the adapter. The root must not be null.
    CLightWidgetAdapter(ILightWidget* root, int ownership);
    ~CLightWidgetAdapter() override;

    virtual ILightWidget* GetRootLightWidget() { return m_root.Get(); }
    // Clears focus and hover, then removes (and deletes the owned) children of the root.
    void RemoveAllLightWidgets();
    IInputManager& GetInputManager();

    // CWidgetBase / CWidget
    IWidgetEventsTarget* GetEventsTarget() override { return this; }
    bool CreateInWidget(IWidget& parent) override;
    Graphics::I2DGraphics* GetGraphics() override { return &m_root->GetRecursiveGraphics(); }
    IMouseTarget* GetMouseTarget() override;
    IKeyboardTarget* GetKeyboardTarget() override;
    bool AcceptsMouseAt(const Core::C2DPoint& point) override;
    void OnCaptureLost() override;

    // IWidgetBase: sensitivity and cursors follow the light widgets.
    void SetMouseSensitive(bool sensitive) override;
    bool IsMouseSensitive() const override;
    void SetCursor(const ICursor* cursor) override;
    const ICursor* GetCursor() const override;

    // CWidgetEventsTarget
    void OnSize(const ISizeEvent& event) override;
    void OnEnable(const IEnableEvent& event) override;
    void OnClose(const IEvent& event) override;

private:
    void OnRootSizeChanged();
    void OnRootEnableChanged();

    Core::TOwnership<ILightWidget> m_root;
    std::unique_ptr<CInputManager> m_inputManager;
    std::unique_ptr<CMouseTarget> m_mouseTarget;
    std::unique_ptr<CKeyboardTarget> m_keyboardTarget;
    Core::TCommand<CLightWidgetAdapter> m_sizeCommand{this, &CLightWidgetAdapter::OnRootSizeChanged};
    Core::TCommand<CLightWidgetAdapter> m_enableCommand{this, &CLightWidgetAdapter::OnRootEnableChanged};
    bool m_ownMouseSensitive = true;
};

// Focus, capture and drag-and-drop registrations of the adapter's tree.
class CLightWidgetAdapter::CInputManager final : public IInputManager
{
public:
    CInputManager(CLightWidgetAdapter& host, ILightWidget& root);
    ~CInputManager() override;

    ILightWidget* SetFocusedWidget(ILightWidget* widget) override;
    ILightWidget* GetFocusedWidget() override { return m_focused; }
    void UpdateAutoFocus() override;
    ILightWidget* SetMouseCaptureWidget(ILightWidget* widget) override;
    ILightWidget* GetMouseCaptureWidget() override { return m_capture; }
    bool IsMouseCaptureWidget(ILightWidget* widget) override { return m_capture == widget; }
    void RegisterDragSource(bool add) override;
    void RegisterDropType(const char* typeName, bool add) override;
    void OnWidgetRemoved(ILightWidget* widget) override;
    void OnDragSourceRemoved(IDragDropSource* source) override;
    void OnDropTargetRemoved(IDragDropTarget* target) override;

    bool HasDragSourceAdapter() const { return m_dragSource != nullptr; }
    CLightWidgetAdapterDropTarget* GetDropTargetAdapter() const { return m_dropTarget.get(); }

private:
    ILightWidget* m_focused = nullptr;
    ILightWidget* m_capture = nullptr;
    CLightWidgetAdapter& m_host;
    ILightWidget& m_root;
    int m_dragSourceCount = 0;
    int m_dropTypeCount = 0;
    std::unique_ptr<CLightWidgetAdapterDragSource> m_dragSource;
    // Shared: a drop may lower what registered it, and the target lives through its own call.
    std::shared_ptr<CLightWidgetAdapterDropTarget> m_dropTarget;
};

// Finds the light widget of each mouse event, keeps the hover widget, makes enter and leave,
// and hands events on in the widget's own coordinates.
class CLightWidgetAdapter::CMouseTarget final : public IMouseTarget
{
public:
    CMouseTarget(CLightWidgetAdapter& host, ILightWidget& root, IInputManager& inputManager)
        : m_host(host), m_root(root), m_inputManager(inputManager)
    {
    }

    void OnLeftButtonDown(const IMouseEvent& e) override { Press(e, true); }
    void OnLeftButtonUp(const IMouseEvent& e) override { Release(e, true); }
    void OnLeftClick(const IMouseEvent&) override {}
    void OnLeftDoubleClick(const IMouseEvent& e) override;
    void OnRightButtonDown(const IMouseEvent& e) override { Press(e, false); }
    void OnRightButtonUp(const IMouseEvent& e) override { Release(e, false); }
    void OnRightClick(const IMouseEvent&) override {}
    void OnRightDoubleClick(const IMouseEvent& e) override;
    void OnMouseEnter(const IMouseEvent& e) override;
    void OnMouseMove(const IMouseEvent& e) override;
    void OnMouseHover(const IMouseEvent& e) override;
    void OnMouseLeave(const IMouseEvent& e) override;
    bool OnMouseDrag(const IMouseEvent& e) override;
    void OnMouseWheel(const IMouseWheelEvent& e) override;

    ILightWidget* GetHoverWidget() const { return m_hover; }
    void ForgetHoverWidget() { m_hover = nullptr; }

private:
    void Press(const IMouseEvent& e, bool left);
    void Release(const IMouseEvent& e, bool left);
    bool IsHit(ILightWidget& widget, const IMouseEvent& e) const;

    CLightWidgetAdapter& m_host;
    ILightWidget& m_root;
    ILightWidget* m_hover = nullptr;
    IInputManager& m_inputManager;
};

// Keys and focus changes go to the focused light widget.
class CLightWidgetAdapter::CKeyboardTarget final : public IKeyboardTarget
{
public:
    explicit CKeyboardTarget(IInputManager& inputManager) : m_inputManager(inputManager) {}

    void OnKeyDown(const IKeyEvent& e) override;
    void OnKeyUp(const IKeyEvent& e) override;
    void OnHotKey(const IHotKeyEvent& e) override;
    bool WantsKey(const IKeyEvent& e) override;
    void OnFocusGained(const IEvent& e) override;
    void OnFocusLost(const IEvent& e) override;

private:
    IInputManager& m_inputManager;
};

// The drag source the adapter registers on its window while a light widget has one: it finds
// the light widget's source under the press and speaks for it.
class CLightWidgetAdapterDragSource final : public IDragDropSource
{
public:
    explicit CLightWidgetAdapterDragSource(ILightWidget& root) : m_root(root) {}

    // IClipboardDataProvider
    TypesIterator* CreateTypesIterator() override;
    bool SaveDataForType(System::IClipboard& clipboard, const char* typeName) override;

    // IDragDropSource
    bool AcceptsDragAt(const Core::C2DPoint& point) override;
    Graphics::I2DGraphics* GetDragImage() override;
    void GetDragImageOrigin(Core::C2DPoint& origin) override; // in the host window's coordinates
    bool SupportsType(const char* typeName) override;
    int BeginDrag(const Core::C2DPoint& downPosition, const IMouseEvent& event) override;
    bool GiveFeedback(int operation) override;
    void EndDrag(int operation) override;

    // The source, or any source of the widget, leaves: the drag that runs no longer reaches it.
    void Forget(const IDragDropSource* source, const ILightWidget* widget);

private:
    IDragDropSource* m_source = nullptr;
    ILightWidget* m_widget = nullptr;
    ILightWidget& m_root;
};

// The drop target the adapter registers while light widgets have drop types: it moves a drag
// between the light widgets' targets under the pointer.
class CLightWidgetAdapterDropTarget final : public IDragDropTarget,
                                            public std::enable_shared_from_this<CLightWidgetAdapterDropTarget>
{
public:
    explicit CLightWidgetAdapterDropTarget(ILightWidget& root) : m_root(root) {}

    // IDragDropTarget
    bool AcceptsDropAt(const Core::C2DPoint& point) override;
    TypesIterator* CreateTypesIterator() override;
    int OnDragEnter(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) override;
    int OnDragOver(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) override;
    void OnDragLeave() override;
    int OnDrop(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) override;
    int UpdateOperation(System::IClipboard& clipboard, const IMouseEvent& event, int allowed) override;

    // A null name does nothing; a name is listed while its count is positive.
    void CountSupportedType(const char* name, bool add);
    bool IsTypeSupported(const char* name) const { return name && m_types.count(name) != 0; }
    // The target, or any target of the widget, leaves: the drag over it no longer reaches it.
    void Forget(const IDragDropTarget* target, const ILightWidget* widget);

private:
    void Lookup(const Core::C2DPoint& point);
    int SwitchToCached(System::IClipboard& clipboard, const IMouseEvent& event, int allowed);

    std::map<std::string, int> m_types;
    ILightWidget& m_root;
    IDragDropTarget* m_target = nullptr;
    ILightWidget* m_widget = nullptr;
    bool m_cacheValid = false;
    IDragDropTarget* m_cachedTarget = nullptr;
    ILightWidget* m_cachedWidget = nullptr;
    Core::C2DPoint m_cachedPoint;
};

} // namespace Orlo::GUI
