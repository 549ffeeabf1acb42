#include "appengine/ui/script_canvas.h"

#include <GL/gl.h>

#include <algorithm>

#include "appengine/model/model_action.h"
#include "appengine/model/model_element_readers.h"
#include "appengine/model/script_engine.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/skin_ui_handler.h"
#include "gui/draw_surface_scope.h"

namespace Orlo::AppEngine {

CScriptCanvasGraphics::CScriptCanvasGraphics(Core::ICommand* render, bool mouseSensitive)
    : m_render(render), m_mouseSensitive(mouseSensitive)
{
}

CScriptCanvasGraphics::~CScriptCanvasGraphics() = default;

void CScriptCanvasGraphics::SetScriptHandlesOpacity(bool handles)
{
    if (handles == m_scriptHandlesOpacity)
        return;
    m_scriptHandlesOpacity = handles;
    InvalidateAll();
}

void CScriptCanvasGraphics::SetScale(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    InvalidateAll();
}

void CScriptCanvasGraphics::SetTransparent(bool transparent)
{
    if (transparent == m_transparent)
        return;
    m_transparent = transparent;
    InvalidateAll();
}

void CScriptCanvasGraphics::SetTextColor(const Core::CColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    InvalidateAll();
}

void CScriptCanvasGraphics::SetFont(const Graphics::IFont& font)
{
    m_font.reset(font.Clone());
    InvalidateAll();
}

void CScriptCanvasGraphics::InvalidateArea(const Core::C2DRectangle& area)
{
    const Core::C2DSize size = GetSize();
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    const int right = std::min(area.x + area.width, size.width);
    const int bottom = std::min(area.y + area.height, size.height);
    if (right <= left || bottom <= top)
        return;
    if (auto* redraw = dynamic_cast<Core::TIArgNotify<const Core::C2DRectangle&>*>(&GetRedrawEvent()))
        redraw->Notify(Core::C2DRectangle(left, top, right - left, bottom - top));
}

namespace {

// The canvas's own save of the surface state, restored also when the script throws.
class CSurfaceStateScope
{
public:
    explicit CSurfaceStateScope(Graphics::IDrawSurface& surface) : m_surface(surface) { m_surface.Save(); }
    ~CSurfaceStateScope() { m_surface.Restore(); }
    CSurfaceStateScope(const CSurfaceStateScope&) = delete;
    CSurfaceStateScope& operator=(const CSurfaceStateScope&) = delete;

private:
    Graphics::IDrawSurface& m_surface;
};

} // namespace

void CScriptCanvasGraphics::Draw(Graphics::IDrawSurface& surface)
{
    if (!m_render)
        return;
    CSurfaceStateScope state(surface);
    if (m_font)
        surface.GetFont().SetFont(m_font.get());
    Graphics::SetSourceColor(surface, m_textColor, 1.0);
    surface.GetTransform().Scale(m_scale, m_scale);
    // The path is not part of the saved state, and fills keep it: without this the script's
    // first fill would also fill whatever path the widgets drawn before it left behind.
    surface.GetPath().NewPath();
    {
        // The script draws on the surface only inside the scope: the drawing library closes what
        // the script left open there before the canvas's own restore, and the previous surface
        // comes back.
        GUI::CScriptDrawSurfaceScope current(&surface);
        Graphics::CDrawRefusalScope refusals(this);
        m_render->Execute();
    }
    surface.GetPath().NewPath();
}

void CScriptCanvasGraphics::OnDrawRefused(const char* cause)
{
    if (m_refusalLog && m_toldRefusals.insert(cause).second)
        m_refusalLog->Log(0, (m_element + ": " + cause).c_str(), 0);
}

namespace {

GLint GetGLInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Puts back the view's matrix stacks, attributes and matrix mode around a script's run, also
// when the run ends by an exception. The current model-view matrix is the script's to change:
// the children are drawn in it, and the object's own push keeps it from the siblings.
class CGLStateGuard
{
public:
    CGLStateGuard()
        : m_mode(GetGLInteger(GL_MATRIX_MODE)), m_modelView(GetGLInteger(GL_MODELVIEW_STACK_DEPTH)),
          m_projection(GetGLInteger(GL_PROJECTION_STACK_DEPTH)),
          m_texture(GetGLInteger(GL_TEXTURE_STACK_DEPTH))
    {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        m_attributes = GetGLInteger(GL_ATTRIB_STACK_DEPTH);
    }
    ~CGLStateGuard()
    {
        GUI::EndGLScriptRun();
        // A list the script left open would take the restores below instead of running them,
        // and go on recording into the next run.
        if (GetGLInteger(GL_LIST_INDEX) != 0)
            glEndList();
        Balance(GL_TEXTURE, GL_TEXTURE_STACK_DEPTH, m_texture);
        Balance(GL_PROJECTION, GL_PROJECTION_STACK_DEPTH, m_projection);
        Balance(GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH, m_modelView);
        // A script that popped what it never pushed took the saved attributes with it.
        if (GetGLInteger(GL_ATTRIB_STACK_DEPTH) >= m_attributes) {
            while (GetGLInteger(GL_ATTRIB_STACK_DEPTH) > m_attributes)
                glPopAttrib();
            glPopAttrib();
        }
        glMatrixMode(GLenum(m_mode));
    }
    CGLStateGuard(const CGLStateGuard&) = delete;
    CGLStateGuard& operator=(const CGLStateGuard&) = delete;

private:
    // Back to the depth the run began at: a script that popped too far gets the levels back (the
    // matrices it took are lost, but the stacks stay balanced for the objects around it).
    static void Balance(GLenum mode, GLenum depthName, GLint depth)
    {
        glMatrixMode(mode);
        while (GetGLInteger(depthName) > depth)
            glPopMatrix();
        for (GLint d = GetGLInteger(depthName); d < depth; ++d)
            glPushMatrix();
    }

    GLint m_mode;
    GLint m_modelView;
    GLint m_projection;
    GLint m_texture;
    GLint m_attributes = 0;
};

} // namespace

void C3DGLScriptObject::Render()
{
    if (m_render)
        m_render->Execute();
}

void C3DGLScriptObject::DrawObject()
{
    if (!m_render)
        return;
    CGLStateGuard guard;
    Render();
}

Core::ICommand* CompileRenderScript(CSkinUIElementsHandler& handler, IAppScriptEngine& engine,
                                    const Containers::IConstNamedAttributes& attributes, const char* library)
{
    engine.EnableLibrary(library);
    if (handler.IsModelOnly())
        return nullptr;
    CSkinParser* parser = handler.GetParser();
    const char* id = attributes.GetValue("id");
    Core::ICommand* render = engine.CreateScriptCommand(
        attributes.GetValue("render_script"), id && *id ? id : nullptr,
        parser ? parser->GetCurrentFile() : nullptr, parser ? parser->GetCurrentLine() - 1 : 0);
    // Kept by the element's own model: a collection item's script goes with the item.
    if (render)
        handler.GetModelFactory().GetOwnerModel()->AdoptCommand(render);
    return render;
}

bool AddInvalidateAction(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes,
                         Core::ICommand* redraw)
{
    CSkinModelFactory& factory = handler.GetModelFactory();
    const std::string name = MakeExposedName(attributes, nullptr, "Invalidate");
    if (name.empty() || !IsWanted(factory, name.c_str())) {
        delete redraw;
        return true;
    }
    auto* action = new DataModel::Objects::CAction(redraw, true);
    action->GetEditableInfo().SetName("Invalidate");
    // In the element's own model: the redraw reaches a widget that goes with it.
    return factory.GetOwnerModel()->AddAction(name.c_str(), action, &factory.GetWantedIds(), 1);
}

} // namespace Orlo::AppEngine
