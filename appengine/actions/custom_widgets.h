#pragma once

#include <memory>

#include "appengine/model/custom_action_wrapper.h"
#include "appengine/model/custom_actions.h"
#include "core/call_guard.h"
#include "core/command.h"
#include "core/dynamic_object.h"
#include "core/named_attributes.h"
#include "graphics/graphics_base.h"
#include "gui/light_widget.h"
#include "gui/target_chains.h"

namespace Orlo::AppEngine {

class CSkinModelFactory;

// Skin elements a host draws with objects of its own: a custom widget draws with GDI on our HDC,
// answers mouse and keyboard events, and connects to model objects by identifier as a custom
// action does. CCustomWidgetWrapper makes it a light widget of the skin and owns it. GUI thread
// only.

// Asked by a custom widget: repaint part of it, or refit it to its preferred size.
class IAppGuiNotifier
{
public:
    virtual void InvalidateRect(int x, int y, int width, int height) = 0;
    virtual void NotifySizeChanged() = 0;
    virtual ~IAppGuiNotifier() = default;
};

// The model view a custom widget connects through, with the notifier of its wrapper.
class IAppGuiConnect : public virtual IAppModelConnect
{
public:
    virtual IAppGuiNotifier* GetGuiNotifier() = 0;
};

class ICustomWidgetGraphics
{
public:
    // Preferred size; -1: none.
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;
    virtual void Draw(Win32::HDC dc, double scaleX, double scaleY) = 0;
    virtual bool IsTransparent() = 0;
    virtual bool HitTest(int x, int y) = 0;
    virtual ~ICustomWidgetGraphics() = default;
};

// The mouse operations in the order of GUI::IMouseTarget; true: handled.
class ICustomWidgetMouseTarget
{
public:
    virtual bool OnLeftButtonDown(const GUI::IMouseEvent& e) = 0;
    virtual bool OnLeftButtonUp(const GUI::IMouseEvent& e) = 0;
    virtual bool OnLeftClick(const GUI::IMouseEvent& e) = 0;
    virtual bool OnLeftDoubleClick(const GUI::IMouseEvent& e) = 0;
    virtual bool OnRightButtonDown(const GUI::IMouseEvent& e) = 0;
    virtual bool OnRightButtonUp(const GUI::IMouseEvent& e) = 0;
    virtual bool OnRightClick(const GUI::IMouseEvent& e) = 0;
    virtual bool OnRightDoubleClick(const GUI::IMouseEvent& e) = 0;
    virtual bool OnMouseEnter(const GUI::IMouseEvent& e) = 0;
    virtual bool OnMouseMove(const GUI::IMouseEvent& e) = 0;
    virtual bool OnMouseHover(const GUI::IMouseEvent& e) = 0;
    virtual bool OnMouseLeave(const GUI::IMouseEvent& e) = 0;
    virtual bool OnMouseDrag(const GUI::IMouseEvent& e) = 0;
    virtual bool OnMouseWheel(const GUI::IMouseWheelEvent& e) = 0;
    virtual ~ICustomWidgetMouseTarget() = default;
};

class ICustomWidgetKeyboardTarget
{
public:
    virtual bool WantsKey(const GUI::IKeyEvent& e) = 0;
    virtual bool OnKeyDown(const GUI::IKeyEvent& e) = 0; // true: handled
    virtual bool OnKeyUp(const GUI::IKeyEvent& e) = 0;   // true: handled
    virtual void OnFocusGained(const GUI::IEvent& e) = 0;
    virtual void OnFocusLost(const GUI::IEvent& e) = 0;
    virtual ~ICustomWidgetKeyboardTarget() = default;
};

class ICustomWidget
{
public:
    // The message log lent during Connect; returns the previous context.
    virtual void* ExchangeContext(void* context) = 0;
    virtual bool Connect(IAppGuiConnect& model) = 0;
    virtual void Disconnect() = 0;
    virtual ICustomWidgetGraphics* GetGraphics() = 0;
    virtual ICustomWidgetKeyboardTarget* GetKeyboardTarget() = 0;
    virtual ICustomWidgetMouseTarget* GetMouseTarget() = 0;
    virtual ~ICustomWidget() = default;
};

class ICustomWidgetFactory
{
public:
    virtual ICustomWidgetFactory* Clone() const = 0;
    // A new widget owned by the caller, or null.
    virtual ICustomWidget* CreateWidget(const Containers::IConstNamedAttributes& attributes) const = 0;
    virtual ~ICustomWidgetFactory() = default;
};

// The drawing of a custom widget on the surface's native DC; the DC's state is restored on
// every path.
class CCustomWidgetGraphics final : public Graphics::C2DGraphicsBase
{
public:
    explicit CCustomWidgetGraphics(ICustomWidget* widget) : m_widget(widget) {}

    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double) override { return false; }
    void SetSize(const Core::C2DSize& size) override;
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override;

private:
    ICustomWidgetGraphics* Custom() const { return m_widget ? m_widget->GetGraphics() : nullptr; }
    ICustomWidget* m_widget;
};

// Each event goes to the custom target first; what it does not handle gets the light widget's
// default behaviour. Each is a call of the widget's wrapper (guard), which nothing takes apart
// meanwhile.
class CCustomWidgetMouseHandler final : public GUI::CMouseTarget
{
public:
    CCustomWidgetMouseHandler(GUI::IMouseTarget* next, ICustomWidget* widget, Core::CCallGuard& guard)
        : CMouseTarget(next), m_widget(widget), m_guard(guard)
    {
    }

    void OnLeftButtonDown(const GUI::IMouseEvent& e) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& e) override;
    void OnLeftClick(const GUI::IMouseEvent& e) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& e) override;
    void OnRightButtonDown(const GUI::IMouseEvent& e) override;
    void OnRightButtonUp(const GUI::IMouseEvent& e) override;
    void OnRightClick(const GUI::IMouseEvent& e) override;
    void OnRightDoubleClick(const GUI::IMouseEvent& e) override;
    void OnMouseEnter(const GUI::IMouseEvent& e) override;
    void OnMouseMove(const GUI::IMouseEvent& e) override;
    void OnMouseHover(const GUI::IMouseEvent& e) override;
    void OnMouseLeave(const GUI::IMouseEvent& e) override;
    bool OnMouseDrag(const GUI::IMouseEvent& e) override;
    void OnMouseWheel(const GUI::IMouseWheelEvent& e) override;

private:
    ICustomWidgetMouseTarget* Target() const { return m_widget ? m_widget->GetMouseTarget() : nullptr; }
    ICustomWidget* m_widget;
    Core::CCallGuard& m_guard;
};

class CCustomWidgetKeyboardHandler final : public GUI::CKeyboardTarget
{
public:
    CCustomWidgetKeyboardHandler(GUI::IKeyboardTarget* next, ICustomWidget* widget, Core::CCallGuard& guard)
        : CKeyboardTarget(next), m_widget(widget), m_guard(guard)
    {
    }

    void OnKeyDown(const GUI::IKeyEvent& e) override;
    void OnKeyUp(const GUI::IKeyEvent& e) override;
    bool WantsKey(const GUI::IKeyEvent& e) override;
    void OnFocusGained(const GUI::IEvent& e) override;
    void OnFocusLost(const GUI::IEvent& e) override;

private:
    ICustomWidgetKeyboardTarget* Target() const { return m_widget ? m_widget->GetKeyboardTarget() : nullptr; }
    ICustomWidget* m_widget;
    Core::CCallGuard& m_guard;
};

// The light widget of a custom widget; owns it.
class CCustomWidgetWrapper : public GUI::CLightWidget, public IAppGuiNotifier, public CGuardedFollower
{
public:
    explicit CCustomWidgetWrapper(ICustomWidget* widget);
    ~CCustomWidgetWrapper() override;

    ICustomWidget* GetCustomWidget() const { return m_widget.get(); }
    // Disconnects the custom widget for good (once its input calls have returned).
    void Disconnect() { DisconnectFollower(); }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_keyboard; }

    // IAppGuiNotifier
    void InvalidateRect(int x, int y, int width, int height) override;
    void NotifySizeChanged() override;

private:
    // CGuardedFollower: while an object the widget looked up is gone, the widget is disconnected;
    // once every one is back, it connects through the model again.
    void ConnectPart(IAppModelConnect& model) override;
    void DisconnectPart() override;

    std::unique_ptr<ICustomWidget> m_widget;
    CCustomWidgetGraphics m_graphics;
    CCustomWidgetMouseHandler m_mouse;
    CCustomWidgetKeyboardHandler m_keyboard;
};

// A model view with the wrapper's notifier: the objects come from the inner view (the link
// step's, a reconnection's or the pre-parse step's), except the widget's parent, when given, as
// "orloUI.current_widget".
class CAppGuiConnect final : public IAppGuiConnect
{
public:
    CAppGuiConnect(IAppModelConnect& model, IAppGuiNotifier* notifier, GUI::IWidget* parent = nullptr);

    Runtime::IDynamicObject* GetObject(const char* id) override;
    System::IThreadInvoker* GetThreadInvoker() override { return m_model.GetThreadInvoker(); }
    System::ITimerProvider* GetTimerProvider() override { return m_model.GetTimerProvider(); }
    bool ThreadOwnsWindows() override { return m_model.ThreadOwnsWindows(); }
    // The skin's limits reach the widget as they reach actions.
    const System::CFileGate* GetFileGate() override { return m_model.GetFileGate(); }
    std::shared_ptr<Core::CMemoryShare> GetMemoryShare() override { return m_model.GetMemoryShare(); }
    std::shared_ptr<CSkinElementBudget> GetElementBudget() override { return m_model.GetElementBudget(); }
    IAppGuiNotifier* GetGuiNotifier() override { return m_notifier; }

private:
    IAppModelConnect& m_model;
    IAppGuiNotifier* m_notifier;
    std::unique_ptr<Runtime::CDynamicObject> m_parent;
};

// The link command: connects the custom widget with its parent widget visible as
// "orloUI.current_widget", and follows the objects it looked up out of the model and back.
class CCustomWidgetConnect final : public Core::TIReturnCommand<bool>
{
public:
    CCustomWidgetConnect(CSkinModelFactory& factory, CCustomWidgetWrapper* wrapper)
        : m_factory(factory), m_wrapper(wrapper)
    {
    }
    bool Execute() override;

private:
    CSkinModelFactory& m_factory;
    CCustomWidgetWrapper* m_wrapper;
};

// What the element builders do with a custom widget element, given their common steps.
struct CCustomWidgetBuild
{
    std::unique_ptr<CCustomWidgetWrapper> wrapper;
    Containers::CNamedAttributes attributes; // passed on to the layout
    bool autoWidth = false;
    bool autoHeight = false;
    bool hasMouseTarget = false;
};
// Creates the widget and its wrapper and works out its size and layout attributes; false when the
// factory creates nothing.
bool BuildCustomWidget(const ICustomWidgetFactory& factory,
                       const Containers::IConstNamedAttributes& attributes, CCustomWidgetBuild& build);
// The pre-parse step: a temporary widget connected and disconnected through the pre-parse view.
bool PreParseCustomWidget(const ICustomWidgetFactory& factory,
                          const Containers::IConstNamedAttributes& attributes,
                          CSkinModelFactory& skinFactory);

} // namespace Orlo::AppEngine
