#include "appengine/ui/skin_3d_views.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/script_engine.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/ui/paint_budget.h"
#include "appengine/ui/script_canvas.h"
#include "appengine/ui/skin_curve_views.h"
#include "appengine/ui/skin_ui.h"
#include "appengine/ui/skin_ui_handler.h"
#include "appengine/ui/skin_view_bindings.h"
#include "appengine/ui/widget_attributes.h"
#include "appengine/ui/widget_connections.h"
#include "core/memory_share.h"
#include "core/work_clock.h"
#include "datamodel/string_capture.h"
#include "gui/opengl/data_objects_3d.h"
#include "gui/opengl/object_viewer.h"

namespace Orlo::AppEngine {

using Attributes = Containers::IConstNamedAttributes;

namespace ViewBindings {
namespace {

namespace GL = GUI::OpenGL;
namespace Widgets3D = DataModel::GUIWidgets;

// The view of a skin: its root is a composite, and it publishes the texts of its context once
// the context exists.
class CSkin3DViewer final : public GL::CGUI3DObjectViewer
{
public:
    // The skin must outlive the viewer (its data owns it).
    explicit CSkin3DViewer(ISkinUI& skin) : GL::CGUI3DObjectViewer(new GL::C3DCompositeObject), m_skin(skin)
    {
    }

    // Its framebuffer, made and sized in its paints and sizes, counts in the skin's memory share
    // (while the skin opens, in the share the opening runs in); its paints sample its objects'
    // functions within a paint's budget, as the skin's own paints do.
    void WindowProc(GUI::INativeEvent& event) override
    {
        const Core::CMemoryShareScope share(m_skin.IsAlive() ? m_skin.GetModel().GetMemoryShare()
                                                             : Core::GetThreadMemoryShare());
        std::optional<PaintBudget::CTextScope> paint;
        if (event.GetMessage() == Win32::WM_PAINT)
            paint.emplace(m_skin.IsAlive() ? m_skin.GetModel().GetObjects().GetMessageLog() : nullptr, m_told);
        GL::CGUI3DObjectViewer::WindowProc(event);
    }
    // Each message, its timers' too, is a turn of the skin's clock.
    void ProcessNativeEvent(GUI::INativeEvent& event) override
    {
        const Core::CWorkTurn turn(m_skin.GetModel().GetWorkClock(), Core::CWorkClock::EKind::kMessage);
        GL::CGUI3DObjectViewer::ProcessNativeEvent(event);
    }

    DataModel::Objects::CCaptureString& GetVendorString() { return m_texts[0]; }
    DataModel::Objects::CCaptureString& GetRendererString() { return m_texts[1]; }
    DataModel::Objects::CCaptureString& GetVersionString() { return m_texts[2]; }

protected:
    void OnContextCreated() override
    {
        GL::CGUI3DObjectViewer::OnContextCreated();
        m_texts[0].SetValue(GetVendor());
        m_texts[1].SetValue(GetRenderer());
        m_texts[2].SetValue(GetVersion());
    }

private:
    ISkinUI& m_skin;
    PaintBudget::CTold m_told;
    DataModel::Objects::CCaptureString m_texts[3];
};

bool Fail3D(CSkinUIElementsHandler& handler, const char* text)
{
    LogModelMessage(handler.GetModelFactory(), 0, text);
    return false;
}

// The handler's 3D stack holds untyped entries; these are always I3DObject pointers.
void* As3DEntry(GL::I3DObject* object)
{
    return object;
}

GL::I3DObject* From3DEntry(void* entry)
{
    return static_cast<GL::I3DObject*>(entry);
}

// Where the next 3D item goes: the current 3D object, or null (with the error) outside a view.
GL::I3DObject* Current3DParent(CSkinUIElementsHandler& handler)
{
    GL::I3DObject* parent = From3DEntry(handler.GetCurrent3DObject());
    if (!parent)
        Fail3D(handler, "Cannot create 3D Object outside of a 3D Viewer");
    return parent;
}

// Whether one more level of items fits under the view; a deeper item is skipped with a warning.
bool Has3DRoom(CSkinUIElementsHandler& handler)
{
    // The stack holds the view's root and one entry per enclosing item.
    if (handler.Get3DDepth() <= kMax3DItemDepth)
        return true;
    Warn(handler, std::string(GetElementName(handler.GetModelFactory())) + ": 3D items nest at most " +
                      std::to_string(kMax3DItemDepth) + " levels deep, this one is skipped.");
    return false;
}

// A 3D object that a collection item placed in a parent outliving the item (the view's root, or an
// object of the enclosing skin): it leaves the parent when the item disconnects, and goes with the
// item's system objects, once the item's model has let go of it. Left there, every rise of the
// count added objects that stayed drawn (12,002 after 6,000 cycles of 0 -> 2) and outlived their
// item. A parent gone first took the object with it. A retired item's object leaves the parent too
// and comes back where it stood when the item does.
class CItem3DObject final : public IRetirable
{
public:
    CItem3DObject(GL::C3DObjectBase& parent, GL::I3DObject* object)
        : m_parent(parent), m_parentLife(parent.GetLifetime()), m_object(object)
    {
    }
    CItem3DObject(const CItem3DObject&) = delete;
    CItem3DObject& operator=(const CItem3DObject&) = delete;
    ~CItem3DObject()
    {
        TakeOut();
        delete m_taken;
    }
    void TakeOut()
    {
        if (m_object && !m_taken && !m_parentLife.expired())
            m_taken = m_parent.RemoveChild(m_object);
        m_object = nullptr;
    }
    void SetRetired(bool retired) override
    {
        if (!m_object || m_parentLife.expired())
            return;
        if (retired && !m_taken) {
            const int at = IndexOf(m_object);
            m_previous = m_parent.GetChild(at - 1);
            m_next = m_parent.GetChild(at + 1);
            m_taken = m_parent.RemoveChild(m_object);
        } else if (!retired && m_taken) {
            // Before the sibling that followed it, else after the one before it (the item's own
            // objects come back in order, each finding the one before it back).
            GL::I3DObject* before = m_next;
            if (IndexOf(m_next) >= 0)
                before = m_next;
            else if (!m_previous)
                before = m_parent.GetChild(0);
            else if (const int previous = IndexOf(m_previous); previous >= 0)
                before = m_parent.GetChild(previous + 1);
            else
                before = nullptr;
            m_parent.AddChild(std::exchange(m_taken, nullptr), before);
        }
    }

private:
    int IndexOf(const GL::I3DObject* object) const
    {
        for (int i = 0; object && i < m_parent.GetChildCount(); ++i)
            if (m_parent.GetChild(i) == object)
                return i;
        return -1;
    }

    GL::C3DObjectBase& m_parent;
    const std::weak_ptr<const void> m_parentLife;
    GL::I3DObject* m_object;          // in the parent, not owned
    GL::I3DObject* m_taken = nullptr; // taken out, owned
    // Its siblings when it was retired (compared only: either may be gone since).
    GL::I3DObject* m_previous = nullptr;
    GL::I3DObject* m_next = nullptr;
};

// The item's system object that deletes it.
class CItem3DObjectRecord final : public GUI::ISystemObjectDestroy
{
public:
    explicit CItem3DObjectRecord(std::shared_ptr<CItem3DObject> object) : m_object(std::move(object)) {}
    void DestroyNativeWindow() override {}

private:
    const std::shared_ptr<CItem3DObject> m_object;
};

// Adds object to parent after the last 3D object when that is one of parent's children (so that
// siblings keep document order), at the end otherwise; it becomes the current 3D object.
void Insert3DObject(CSkinUIElementsHandler& handler, GL::I3DObject* parent, GL::I3DObject* object)
{
    GL::I3DObject* before = nullptr;
    GL::I3DObject* last = From3DEntry(handler.GetBaseState().last3DObject);
    if (auto* composite = dynamic_cast<GL::C3DObjectBase*>(parent); composite && last) {
        for (int i = 0; i < composite->GetChildCount(); ++i) {
            if (composite->GetChild(i) == last) {
                before = composite->GetChild(i + 1);
                break;
            }
        }
    }
    parent->AddChild(object, before);
    // With nothing of its own on the stack, the document part being built stands in a parent it
    // does not own: a collection item's.
    auto* base = dynamic_cast<GL::C3DObjectBase*>(parent);
    if (handler.Get3DDepth() == 0 && base) {
        auto placed = std::make_shared<CItem3DObject>(*base, object);
        handler.GetHost().RegisterSystemObject(new CItem3DObjectRecord(placed));
        handler.GetHost().AddConnection(Core::MakeCommand([placed] { placed->TakeOut(); }).release());
        handler.GetHost().GetModel().AddRetirable(placed.get());
    }
    handler.Push3DObject(As3DEntry(object));
}

// Adds the new item under parent and reads the attributes every item has (result).
template <class T>
T* Place3DItem(CSkinUIElementsHandler& handler, const Attributes& attributes, GL::I3DObject* parent,
               T* object, bool& result)
{
    Insert3DObject(handler, parent, object);
    result = handler.Setup3DObjectAttributes(*object, attributes);
    return object;
}

// The common start of a 3D item: the new object, placed and set up, or null when the item is
// refused (result false) or skipped for its depth (result true).
template <class T> T* Begin3DItem(CSkinUIElementsHandler& handler, const Attributes& attributes, bool& result)
{
    GL::I3DObject* parent = Current3DParent(handler);
    result = parent != nullptr;
    if (!parent || !Has3DRoom(handler))
        return nullptr;
    return Place3DItem(handler, attributes, parent, new T, result);
}

void ReadViewDefaults(CSkin3DViewer& viewer, const Attributes& attributes)
{
    viewer.SetScaleX(GetFloat(attributes, "x_ratio", 1.0f));
    viewer.SetScaleY(GetFloat(attributes, "y_ratio", 1.0f));
    viewer.SetScaleZ(GetFloat(attributes, "z_ratio", 1.0f));
    viewer.SetDefaultTranslationX(GetFloat(attributes, "transform.tx", 0.0f));
    viewer.SetDefaultTranslationY(GetFloat(attributes, "transform.ty", 0.0f));
    viewer.SetDefaultTranslationZ(GetFloat(attributes, "transform.tz", -2.0f));
    viewer.SetDefaultRotationX(GetFloat(attributes, "transform.rx", 0.0f));
    viewer.SetDefaultRotationY(GetFloat(attributes, "transform.ry", 0.0f));
    viewer.SetDefaultRotationZ(GetFloat(attributes, "transform.rz", 0.0f));
    // The initial viewpoint is the default one; the reset redraws and tells the six events.
    viewer.ResetView();
}

bool ExposeViewer(CSkinUIElementsHandler& handler, const Attributes& attributes, CSkin3DViewer& viewer,
                  bool persistent)
{
    using Viewer = CSkin3DViewer;
    constexpr int kContinuous = DataModel::Objects::kParamTypeContinuous;
    bool result = true;
    auto ratio = [&](const char* word, float (Viewer::*get)() const, void (Viewer::*set)(float)) {
        result = ExposeRange(handler, attributes, word, viewer, get, set, nullptr, kContinuous, 0.0, 1.0, 0.0,
                             1.0, nullptr) &&
                 result;
    };
    ratio("x_ratio", &Viewer::GetScaleX, &Viewer::SetScaleX);
    ratio("y_ratio", &Viewer::GetScaleY, &Viewer::SetScaleY);
    ratio("z_ratio", &Viewer::GetScaleZ, &Viewer::SetScaleZ);
    handler.GetHost().WatchCapture(&viewer);

    CSkinModelFactory& factory = handler.GetModelFactory();
    auto transform = [&](const char* word, float (Viewer::*get)() const, void (Viewer::*set)(float),
                         Core::IEventProvider* event, double min, double max, double lowLimit,
                         double highLimit) {
        if (persistent) {
            const std::string name = MakeExposedName(attributes, nullptr, word);
            if (!name.empty())
                factory.RequireId(name.c_str());
        }
        result = ExposeRange(handler, attributes, word, viewer, get, set, event, kContinuous, min, max,
                             lowLimit, highLimit, nullptr) &&
                 result;
    };
    transform("transform.rx", &Viewer::GetRotationX, &Viewer::SetRotationX, viewer.GetRotationXChangedEvent(),
              -180, 180, -180, 180);
    transform("transform.ry", &Viewer::GetRotationY, &Viewer::SetRotationY, viewer.GetRotationYChangedEvent(),
              -180, 180, -180, 180);
    transform("transform.rz", &Viewer::GetRotationZ, &Viewer::SetRotationZ, viewer.GetRotationZChangedEvent(),
              -180, 180, -180, 180);
    // The translations take the range the element gives, within what keeps the view finite.
    constexpr double kFar = 1e6;
    transform("transform.tx", &Viewer::GetTranslationX, &Viewer::SetTranslationX,
              viewer.GetTranslationXChangedEvent(), -10, 10, -kFar, kFar);
    transform("transform.ty", &Viewer::GetTranslationY, &Viewer::SetTranslationY,
              viewer.GetTranslationYChangedEvent(), -10, 10, -kFar, kFar);
    transform("transform.tz", &Viewer::GetTranslationZ, &Viewer::SetTranslationZ,
              viewer.GetTranslationZChangedEvent(), -20, 0, -kFar, kFar);

    auto text = [&](const char* word, DataModel::Objects::CCaptureString& string) {
        const std::string name = WantedName(handler, attributes, word);
        if (!name.empty())
            result = OwnerModel(handler).AddConstString(name.c_str(), &string, nullptr, 0) && result;
    };
    text("vendor", viewer.GetVendorString());
    text("renderer", viewer.GetRendererString());
    text("version", viewer.GetVersionString());
    return result;
}

void SetColor3D(Widgets3D::C3DColorSurface& surface, bool high, const SRGBColor& color)
{
    if (high)
        surface.SetHighColor(color.red, color.green, color.blue);
    else
        surface.SetLowColor(color.red, color.green, color.blue);
}

} // namespace
} // namespace ViewBindings

bool StartView3D(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    handler.PushTextStyle(attributes, false);
    if (handler.GetCurrent3DObject())
        return Fail3D(handler, "Cannot instantiate a 3D viewer within another");
    auto* viewer = new CSkin3DViewer(handler.GetHost());
    handler.Push3DObject(As3DEntry(viewer->GetRoot()));
    ReadViewDefaults(*viewer, attributes);

    const double scaling = handler.GetScaling();
    const double width = GetDouble(attributes, "width", -1);
    const double height = GetDouble(attributes, "height", -1);
    const Core::C2DSize current = viewer->GetSize();
    auto pixels = [scaling](double value, int fallback) {
        const double scaled = value * scaling;
        return value >= 0 && std::isfinite(scaled) && scaled < 1e6 ? int(std::lround(scaled)) : fallback;
    };
    viewer->SetSize(Core::C2DSize(pixels(width, current.width), pixels(height, current.height)));
    const bool persistent = IsTrue(attributes, "persistent_viewpoint");

    bool result = true;
    const char* id = attributes.GetValue("id");
    if (id && *id)
        result = ExposeViewer(handler, attributes, *viewer, persistent);
    result = handler.SetupNativeWidgetAttributes(viewer, attributes, true) && result;
    return handler.AttachHostWidget(viewer, attributes, 1, 1, 1, true, true) && result;
}

bool StartColorSurface3D(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    bool result = false;
    auto* surface = Begin3DItem<Widgets3D::C3DColorSurface>(handler, attributes, result);
    if (!surface)
        return result;
    DataModel::Controls::CSurfaceViewer& viewer = surface->GetViewer();
    handler.ConnectByRef<DataModel::Objects::IConstCaptureSurface>("surface_id", viewer, attributes, nullptr);
    result = handler.SetupXYZViewerConfigs(viewer, attributes, "") && result;
    SetColor3D(*surface, false, GetColorAttribute(attributes, "low_color", SRGBColor{0, 0, 0}));
    SetColor3D(*surface, true, GetColorAttribute(attributes, "high_color", SRGBColor{255, 255, 255}));
    surface->SetDrawStyle(AppEngine::ReadDrawStyle(attributes, nullptr));
    // The exposure offers wireframe and solid; points stay reachable from the attribute only.
    auto setStyle = [](Widgets3D::C3DColorSurface& s, int style) { s.SetDrawStyle(style == 1 ? 1 : 2); };
    result = ExposeRange(handler, attributes, "draw_style", *surface,
                         &Widgets3D::C3DColorSurface::GetDrawStyle, setStyle, surface->GetChangedEvent(),
                         DataModel::Objects::kParamTypeDiscrete, 1, 2, 1, 2, "wireframe;solid") &&
             result;
    return result;
}

bool StartGrid3D(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    bool result = false;
    auto* grid = Begin3DItem<Widgets3D::C3DGrid>(handler, attributes, result);
    if (!grid)
        return result;
    // An axis without a description is left unbound rather than failing the link.
    const char* prefixes[] = {"x_", "y_", "z_"};
    DataModel::Controls::CParamViewerConfig* configs[] = {&grid->GetXConfig(), &grid->GetYConfig(),
                                                          &grid->GetZConfig()};
    for (int axis = 0; axis < 3; ++axis) {
        result = handler.SetupViewerConfig(*configs[axis], attributes, prefixes[axis], 0,
                                           CSkinUIElementsHandler::kMaxViewPositions) &&
                 result;
        if (attributes.GetValue((std::string(prefixes[axis]) + "param_info_id").c_str()))
            handler.ConnectParamInfo(*configs[axis], attributes, prefixes[axis]);
    }
    return result;
}

bool StartXYCurves3D(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    bool result = false;
    auto* curves = Begin3DItem<Widgets3D::C3DXYZCurves>(handler, attributes, result);
    if (!curves)
        return result;
    handler.ConnectByRef<DataModel::Objects::IConstCaptureCurve>("curve_id", curves->GetXViewer(), attributes,
                                                                 "x_");
    handler.ConnectByRef<DataModel::Objects::IConstCaptureCurve>("curve_id", curves->GetYViewer(), attributes,
                                                                 "y_");
    result = handler.SetupCurveViewerAxes(curves->GetXViewer(), attributes, "x_curve.") && result;
    result = handler.SetupCurveViewerAxes(curves->GetYViewer(), attributes, "y_curve.") && result;
    const SRGBColor color = GetColorAttribute(attributes, "color", handler.GetCurrentTextColor());
    curves->SetColor(color.red, color.green, color.blue);
    curves->SetPositionsCount(
        ReadBoundedInt(handler, attributes, "positions_count", 1024, 0, kMaxPositionsCount));
    auto setCount = [](Widgets3D::C3DXYZCurves& c, int count) {
        c.SetPositionsCount(std::clamp(count, 0, kMaxPositionsCount));
    };
    result = ExposeWritable(handler, attributes, "positions_count", *curves,
                            &Widgets3D::C3DXYZCurves::GetPositionsCount, setCount, curves->GetChangedEvent(),
                            DataModel::Objects::kParamTypeDiscrete, kMaxPositionsCount, nullptr) &&
             result;
    return result;
}

bool StartGLObject3D(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    GL::I3DObject* parent = Current3DParent(handler);
    if (!parent)
        return false;
    CSkinModelFactory& factory = handler.GetModelFactory();
    IAppScriptEngine* engine = factory.GetTargetModel().GetScriptEngine();
    if (!engine) {
        // A warning, as for a canvas: the skin still loads without its scripted objects.
        Warn(handler, "no script engine available, cannot use script.");
        return true;
    }
    const char* script = attributes.GetValue("render_script");
    if (!script || !*script)
        return Fail3D(handler, "render_script attribute is empty");
    if (!factory.IsPreParsed())
        handler.AnnounceScriptRequires(attributes);
    if (!Has3DRoom(handler))
        return true;
    auto* object = new C3DGLScriptObject(CompileRenderScript(handler, *engine, attributes, "OpenGL"));
    bool result = false;
    Place3DItem(handler, attributes, parent, object, result);
    // The model lets go of the script before its engine goes; the view owns the object, which
    // goes with a collection item, so its own model keeps it.
    OwnerModel(handler).AddDisconnectable(object, 0);
    auto redraw = Core::MakeCommand([object] { object->Invalidate(); });
    return AddInvalidateAction(handler, attributes, redraw.release()) && result;
}

void Register3DViewBuilders(CSkinUIElementsHandler& handler)
{
    handler.SetElementBuilder("VIEW_3D", &StartView3D);
    handler.SetElementBuilder("COLOR_SURFACE_3D", &StartColorSurface3D);
    handler.SetElementBuilder("GRID_3D", &StartGrid3D);
    handler.SetElementBuilder("XY_CURVES_3D", &StartXYCurves3D);
    handler.SetElementBuilder("GL_OBJECT_3D", &StartGLObject3D);
}

} // namespace Orlo::AppEngine
