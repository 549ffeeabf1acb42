/*
 * Adapts a host's custom widget to the skin's light widget. Drawing and input calls are forwarded
 * to objects the custom widget hands out, which are asked for anew at each call; input it does not
 * take falls back to the base class. Model lookups go through CAppGuiConnect, a view that adds the
 * wrapper as notifier and can answer for the parent widget itself. BuildCustomWidget creates the
 * wrapper and its size, CCustomWidgetConnect then connects it, and PreParseCustomWidget runs one
 * connect and disconnect on a temporary widget.
 */
#include "appengine/actions/custom_widgets.h"

#include <algorithm>
#include <string>

#include <cairo.h>

#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "core/dynamic_object.h"
#include "core/type_info.h"
#include "graphics/dc_bridge.h"

namespace Orlo::AppEngine {

namespace {

// CAppGuiConnect answers this identifier itself when it was given a parent; otherwise the lookup
// goes on to the model.
constexpr const char* kCurrentWidgetId = "orloUI.current_widget";

} // namespace

// --- Graphics ---

void CCustomWidgetGraphics::Draw(Graphics::IDrawSurface& surface)
{
    // Both checks come before the DC state is saved, so an early return leaves nothing to restore.
    auto* dc = static_cast<Win32::HDC>(surface.GetInterface(Graphics::kDeviceContextInterfaceId));
    ICustomWidgetGraphics* custom = Custom();
    if (!dc || !custom)
        return;
    // Cairo may still hold drawing of its own back; it has to reach the pixels before GDI draws
    // over them.
    surface.Flush();
    Graphics::SaveDCState(dc);
    double scaleX = 1, scaleY = 1;
    // Without a cairo context the DC keeps its own offset and clip, and the widget is told a scale
    // of 1.
    if (auto* cr = static_cast<cairo_t*>(surface.GetInterface(Graphics::kCairoContextInterfaceId))) {
        Graphics::ApplyCairoOffsetToDC(cr, dc);
        Graphics::CopyCairoClipToDC(cr, dc);
        const Graphics::DoublePair scale = surface.GetDeviceScale();
        scaleX = scale.first;
        scaleY = scale.second;
    }
    // The saved state comes back whatever the drawing does, an exception included.
    struct SRestore
    {
        Win32::HDC dc;
        Graphics::IDrawSurface& surface;
        ~SRestore()
        {
            Graphics::RestoreLastDC(dc);
            // The counterpart of Flush above: the pixels changed without cairo's knowledge, so it
            // must not rely on what it remembers of them.
            surface.MarkDirty();
        }
    } restore{dc, surface};
    custom->Draw(dc, scaleX, scaleY);
}

bool CCustomWidgetGraphics::HitTest(const Core::C2DPoint& point)
{
    ICustomWidgetGraphics* custom = Custom();
    return custom && custom->HitTest(point.x, point.y);
}

bool CCustomWidgetGraphics::IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&,
                                          const Core::C2DRectangle&)
{
    // A widget without graphics draws nothing, so it counts as transparent, and HitTest finds no
    // point in it.
    ICustomWidgetGraphics* custom = Custom();
    return !custom || custom->IsTransparent();
}

void CCustomWidgetGraphics::SetSize(const Core::C2DSize& size)
{
    if (ICustomWidgetGraphics* custom = Custom()) {
        // The custom graphics never gets a negative size: -5 arrives as 0. The base class below
        // gets the size as it came.
        custom->SetWidth(std::max(size.width, 0));
        custom->SetHeight(std::max(size.height, 0));
    }
    C2DGraphicsBase::SetSize(size);
}

// --- Mouse ---

#define ORLO_CUSTOM_MOUSE(Operation, Event)                                                                  \
    void CCustomWidgetMouseHandler::Operation(const GUI::Event& e)                                           \
    {                                                                                                        \
        const Core::CCallGuard::CCall call(m_guard);                                                         \
        ICustomWidgetMouseTarget* target = Target();                                                         \
        if ((!target || !target->Operation(e)) && call.IsAlive())                                            \
            CMouseTarget::Operation(e);                                                                      \
    }

// Each line makes one handler. The guard is entered before the custom code runs, and IsAlive is
// asked after it, before the base class uses this object again. The base class gets the event only
// when there is no target or the target returned false.
ORLO_CUSTOM_MOUSE(OnLeftButtonDown, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnLeftButtonUp, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnLeftClick, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnLeftDoubleClick, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnRightButtonDown, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnRightButtonUp, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnRightClick, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnRightDoubleClick, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnMouseEnter, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnMouseMove, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnMouseHover, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnMouseLeave, IMouseEvent)
ORLO_CUSTOM_MOUSE(OnMouseWheel, IMouseWheelEvent)
#undef ORLO_CUSTOM_MOUSE

bool CCustomWidgetMouseHandler::OnMouseDrag(const GUI::IMouseEvent& e)
{
    // Written out since it returns a result: true from the target ends the drag event there, and a
    // wrapper gone meanwhile gives false without a base call.
    const Core::CCallGuard::CCall call(m_guard);
    ICustomWidgetMouseTarget* target = Target();
    if (target && target->OnMouseDrag(e))
        return true;
    return call.IsAlive() && CMouseTarget::OnMouseDrag(e);
}

// --- Keyboard ---

void CCustomWidgetKeyboardHandler::OnKeyDown(const GUI::IKeyEvent& e)
{
    const Core::CCallGuard::CCall call(m_guard);
    ICustomWidgetKeyboardTarget* target = Target();
    if ((!target || !target->OnKeyDown(e)) && call.IsAlive())
        CKeyboardTarget::OnKeyDown(e);
}

void CCustomWidgetKeyboardHandler::OnKeyUp(const GUI::IKeyEvent& e)
{
    const Core::CCallGuard::CCall call(m_guard);
    ICustomWidgetKeyboardTarget* target = Target();
    if ((!target || !target->OnKeyUp(e)) && call.IsAlive())
        CKeyboardTarget::OnKeyUp(e);
}

// The target's answer is final here: its false is not passed on to the base class, unlike an
// unhandled key in OnKeyDown.
bool CCustomWidgetKeyboardHandler::WantsKey(const GUI::IKeyEvent& e)
{
    ICustomWidgetKeyboardTarget* target = Target();
    return target ? target->WantsKey(e) : CKeyboardTarget::WantsKey(e);
}

// A focus change is no event to be used up: the target hears it first, then the base class as
// well, as long as the wrapper is alive.
void CCustomWidgetKeyboardHandler::OnFocusGained(const GUI::IEvent& e)
{
    const Core::CCallGuard::CCall call(m_guard);
    if (ICustomWidgetKeyboardTarget* target = Target())
        target->OnFocusGained(e);
    if (call.IsAlive())
        CKeyboardTarget::OnFocusGained(e);
}

void CCustomWidgetKeyboardHandler::OnFocusLost(const GUI::IEvent& e)
{
    const Core::CCallGuard::CCall call(m_guard);
    if (ICustomWidgetKeyboardTarget* target = Target())
        target->OnFocusLost(e);
    if (call.IsAlive())
        CKeyboardTarget::OnFocusLost(e);
}

// --- Wrapper ---

CCustomWidgetWrapper::CCustomWidgetWrapper(ICustomWidget* widget)
    : m_widget(widget), m_graphics(widget), m_mouse(CLightWidget::GetMouseHandler(), widget, GetCallGuard()),
      m_keyboard(CLightWidget::GetKeyboardHandler(), widget, GetCallGuard())
{
    // Done in the body, when m_graphics has been built, since GetGraphics hands out its address.
    ConnectGraphics();
}

CCustomWidgetWrapper::~CCustomWidgetWrapper()
{
    // Both calls run while the members are still whole. m_widget is declared before the graphics
    // and the handlers, so it is destroyed after these, which keep its raw pointer.
    MarkGone();
    DisconnectGraphics();
}

void CCustomWidgetWrapper::DisconnectPart()
{
    if (m_widget)
        m_widget->Disconnect();
}

void CCustomWidgetWrapper::ConnectPart(IAppModelConnect& model)
{
    if (!m_widget)
        return;
    // The view lives on the stack, so the widget may use it only during Connect; the notifier is
    // the wrapper and lasts longer.
    CAppGuiConnect connect(model, this, GetParentWidget());
    // No message log is lent on a reconnection: the context is null during Connect, and the
    // earlier one is put back afterwards.
    void* previous = m_widget->ExchangeContext(nullptr);
    m_widget->Connect(connect);
    m_widget->ExchangeContext(previous);
}

void CCustomWidgetWrapper::InvalidateRect(int x, int y, int width, int height)
{
    Invalidate(Core::C2DRectangle(x, y, width, height));
}

void CCustomWidgetWrapper::NotifySizeChanged()
{
    ICustomWidgetGraphics* custom = m_widget ? m_widget->GetGraphics() : nullptr;
    if (!custom)
        return;
    // A negative preference keeps that side as it is: a preferred 120 by -1 in a widget of 200 by
    // 40 gives 120 by 40.
    const Core::C2DSize current = GetSize();
    int width = custom->GetWidth();
    int height = custom->GetHeight();
    SetSize({width < 0 ? current.width : width, height < 0 ? current.height : height});
}

// --- Connection ---

CAppGuiConnect::CAppGuiConnect(IAppModelConnect& model, IAppGuiNotifier* notifier, GUI::IWidget* parent)
    : m_model(model), m_notifier(notifier)
{
    if (parent) {
        m_parent = std::make_unique<Runtime::CDynamicObject>();
        m_parent->AddChild(new Core::TOwnership<GUI::IWidget>(parent, 0), GUI::kWidgetInterfaceId);
    }
}

Runtime::IDynamicObject* CAppGuiConnect::GetObject(const char* id)
{
    // The null test must precede the std::string, which cannot be built from a null pointer.
    if (m_parent && id && std::string(id) == kCurrentWidgetId)
        return m_parent.get();
    return m_model.GetObject(id);
}

bool CCustomWidgetConnect::Execute()
{
    ICustomWidget* widget = m_wrapper ? m_wrapper->GetCustomWidget() : nullptr;
    if (!widget)
        return false;
    CCustomWidgetWrapper& wrapper = *m_wrapper;
    // The widget looks its objects up through the view handed to the lambda, not through m_factory
    // directly, so that they can be followed.
    return CFollowedConnect::Connect(m_factory, wrapper, [&](IAppModelConnect& model) {
        CAppGuiConnect connect(model, &wrapper, wrapper.GetParentWidget());
        // The factory's message log is lent for the length of Connect only.
        void* previous = widget->ExchangeContext(m_factory.GetMessageLog());
        const bool connected = widget->Connect(connect);
        widget->ExchangeContext(previous);
        return connected;
    });
}

bool BuildCustomWidget(const ICustomWidgetFactory& factory,
                       const Containers::IConstNamedAttributes& attributes, CCustomWidgetBuild& build)
{
    ICustomWidget* widget = factory.CreateWidget(attributes);
    if (!widget)
        return false;
    // From here the wrapper owns the widget; the raw pointer below stays valid as long as
    // build.wrapper does.
    build.wrapper = std::make_unique<CCustomWidgetWrapper>(widget);
    // -1 marks a size the skin did not give; the widget's preferred size then replaces it.
    double width = GetStrictDouble(attributes, "width", -1);
    double height = GetStrictDouble(attributes, "height", -1);
    int defaultWidth = 0, defaultHeight = 0;
    if (ICustomWidgetGraphics* graphics = widget->GetGraphics()) {
        defaultWidth = graphics->GetWidth();
        defaultHeight = graphics->GetHeight();
    }
    if (width == -1)
        width = defaultWidth;
    if (height == -1)
        height = defaultHeight;
    build.attributes = Containers::CNamedAttributes(attributes);
    // With no "width" and a preferred 120, the layout gets "120". With a preferred -1 nothing is
    // added, and an attribute the skin wrote goes on unchanged.
    if (!attributes.GetValue("width") && defaultWidth != -1)
        build.attributes.SetValue("width", std::to_string(defaultWidth).c_str());
    if (!attributes.GetValue("height") && defaultHeight != -1)
        build.attributes.SetValue("height", std::to_string(defaultHeight).c_str());
    // Sizes come from skins: clamped before they become pixels.
    auto pixels = [](double value) { return value > 0 ? int(std::min(value, 32767.0)) : 0; };
    // The fraction is cut off: 12.9 gives 12, 40000 gives 32767, and a -1 left over gives 0.
    build.wrapper->SetSize({pixels(width), pixels(height)});
    // Follows the widget's preference alone, even where the skin gives a width. A widget without
    // graphics has the default 0, so it is not automatic.
    build.autoWidth = defaultWidth == -1;
    build.autoHeight = defaultHeight == -1;
    build.hasMouseTarget = widget->GetMouseTarget() != nullptr;
    return true;
}

bool PreParseCustomWidget(const ICustomWidgetFactory& factory,
                          const Containers::IConstNamedAttributes& attributes, CSkinModelFactory& skinFactory)
{
    ICustomWidget* widget = factory.CreateWidget(attributes);
    if (!widget)
        return false;
    CCustomWidgetWrapper wrapper(widget);
    CPreProAppModel prePro(skinFactory);
    // No parent is passed, so a lookup of the current widget goes to the pre-parse view too.
    CAppGuiConnect connect(prePro, &wrapper);
    void* previous = widget->ExchangeContext(nullptr);
    widget->Connect(connect);
    // Disconnected while both views still exist; the wrapper, declared before them, deletes the
    // widget after they are gone.
    widget->Disconnect();
    widget->ExchangeContext(previous);
    return true;
}

} // namespace Orlo::AppEngine
