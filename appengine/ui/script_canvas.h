#pragma once

#include <memory>
#include <set>
#include <string>

#include "core/command.h"
#include "core/message_log.h"
#include "graphics/draw_surface.h"
#include "graphics/drawing_values.h"
#include "graphics/fonts.h"
#include "graphics/graphics_base.h"
#include "gui/opengl/objects_3d.h"

namespace Orlo::Containers {
class IConstNamedAttributes;
}

namespace Orlo::AppEngine {

// The look of a CANVAS element: each draw runs the compiled render script with the surface as
// the script graphics' current surface, in the canvas font and text colour, at the canvas
// scale. The command is borrowed (the skin model keeps it); after Disconnect nothing is drawn,
// so a script engine torn down with the skin is never called. GUI thread only.
class CScriptCanvasGraphics final : public Graphics::C2DGraphicsBase,
                                    public virtual Core::IDisconnect,
                                    private Graphics::IDrawRefusalSink
{
public:
    CScriptCanvasGraphics(Core::ICommand* render, bool mouseSensitive);
    ~CScriptCanvasGraphics() override;

    void SetScriptHandlesOpacity(bool handles);
    void SetScale(double scale) override;
    double GetScale() const { return m_scale; }
    void SetTransparent(bool transparent);
    void SetTextColor(const Core::CColor& color);
    const Core::CColor& GetTextColor() const { return m_textColor; }
    void SetFont(const Graphics::IFont& font);
    Graphics::IFont* GetFont() { return m_font.get(); }
    // Where the drawing calls the script's draws were refused are told, each cause once, as
    // errors prefixed with the element's name (borrowed; null tells nobody).
    void SetRefusalLog(Core::IMessageLog* log, std::string element)
    {
        m_refusalLog = log;
        m_element = std::move(element);
    }
    // Redraws the part of the rectangle inside the canvas (nothing when none is).
    void InvalidateArea(const Core::C2DRectangle& area);

    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return m_mouseSensitive; }
    bool SetOpacity(double) override { return m_scriptHandlesOpacity; }
    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return m_transparent;
    }
    // IDisconnect
    void Disconnect() override
    {
        m_render = nullptr;
        m_refusalLog = nullptr;
    }

private:
    void OnDrawRefused(const char* cause) override;

    Core::IMessageLog* m_refusalLog = nullptr;
    std::string m_element;
    std::set<std::string> m_toldRefusals;
    bool m_scriptHandlesOpacity = false;
    double m_scale = 1.0;
    bool m_transparent = true;
    Core::ICommand* m_render;
    Core::CColor m_textColor;
    std::unique_ptr<Graphics::IFont> m_font;
    bool m_mouseSensitive;
};

// An object of a 3D view drawn by the compiled render script of a GL_OBJECT_3D: the script's
// OpenGL calls go to the view's context at each repaint. The command is borrowed as a canvas's
// is; after Disconnect only the children are drawn. The matrix stacks' depths, the attributes and
// the matrix mode the script leaves are put back, so one script cannot upset the rest of the scene
// (the current model-view matrix is its to change: the children are drawn in it).
class C3DGLScriptObject final : public GUI::OpenGL::C3DObjectBase, public virtual Core::IDisconnect
{
public:
    explicit C3DGLScriptObject(Core::ICommand* render) : m_render(render) {}

    // Runs the script, when there is one.
    void Render();
    // Asks the view to draw again (the ".Invalidate" action); nothing while hidden.
    void Invalidate() { NotifyChangedIfVisible(); }

    // IDisconnect
    void Disconnect() override { m_render = nullptr; }

protected:
    void DrawObject() override;

private:
    Core::ICommand* m_render;
};

class CSkinUIElementsHandler;
class IAppScriptEngine;

// Compiles an element's "render_script" in the given script library's namespace, under the
// element's id and at the parser's place in the document; the skin model keeps the command.
// Null when the model is built without widgets or the script does not compile.
Core::ICommand* CompileRenderScript(CSkinUIElementsHandler& handler, IAppScriptEngine& engine,
                                    const Containers::IConstNamedAttributes& attributes, const char* library);

// id + ".Invalidate" when the document uses it: an action named "Invalidate" running redraw
// (adopted). False when the model refuses it.
bool AddInvalidateAction(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes,
                         Core::ICommand* redraw);

} // namespace Orlo::AppEngine
