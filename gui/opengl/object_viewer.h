#pragma once

#include "core/command.h"
#include "gui/opengl/objects_3d.h"
#include "gui/opengl/opengl_widget.h"

// The widget of a skin's 3D view: an OpenGL widget (camera, mouse, published transform) that
// owns one tree of 3D objects, draws it on every paint and redraws whenever any object of the
// tree reports a change. Window thread only.
namespace Orlo::GUI::OpenGL {

class CGUI3DObjectViewer : public COpenGLWidget
{
public:
    // Takes ownership of root (normally a C3DCompositeObject; null shows nothing).
    explicit CGUI3DObjectViewer(I3DObject* root);
    ~CGUI3DObjectViewer() override;

    // The tree's root, for adding objects (AddChild).
    I3DObject* GetRoot() const { return m_root; }

protected:
    void DrawContent() override;

private:
    void Redraw() { InvalidateAll(); }

    I3DObject* m_root;
    Core::TCommand<CGUI3DObjectViewer> m_redraw{this, &CGUI3DObjectViewer::Redraw};
};

} // namespace Orlo::GUI::OpenGL
