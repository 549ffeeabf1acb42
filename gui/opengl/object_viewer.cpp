/*
 * Shows one owned tree of 3D objects and turns its change events into redraws.
 */
#include "gui/opengl/object_viewer.h"

namespace Orlo::GUI::OpenGL {

CGUI3DObjectViewer::CGUI3DObjectViewer(I3DObject* root) : m_root(root)
{
    if (m_root)
        m_root->GetChangedEvent()->Connect(&m_redraw);
}

CGUI3DObjectViewer::~CGUI3DObjectViewer()
{
    if (m_root) {
        // The event must be reached before the root is deleted.
        m_root->GetChangedEvent()->Disconnect(&m_redraw);
        delete m_root;
    }
}

void CGUI3DObjectViewer::DrawContent()
{
    if (m_root && m_root->IsVisible())
        m_root->Draw();
}

} // namespace Orlo::GUI::OpenGL
