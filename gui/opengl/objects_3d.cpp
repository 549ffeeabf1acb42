/*
 * Keeps the tree that a 3D view draws: each object owns its children, passes their change events
 * up through its own changed command, and draws itself before them. A change below an invisible
 * object stops there, because NotifyChangedIfVisible sends nothing on. Positions add up on the way
 * down through the OpenGL matrix stack.
 */
#include "gui/opengl/objects_3d.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace Orlo::GUI::OpenGL {

C3DObjectBase::C3DObjectBase() = default;

C3DObjectBase::~C3DObjectBase()
{
    for (I3DObject* child : m_children) {
        // The child's event must let go of this object's command before the child is deleted.
        child->GetChangedEvent()->Disconnect(&m_changedCommand);
        delete child;
    }
}

void C3DObjectBase::NotifyChangedIfVisible()
{
    if (m_visible)
        m_changed.Notify();
}

void C3DObjectBase::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    // Also when hiding: the view must redraw without the object.
    m_changed.Notify();
}

void C3DObjectBase::SetOpacity(float opacity)
{
    // NaN equals nothing, so it would pass the comparison below and be stored.
    if (std::isnan(opacity))
        return;
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    if (m_visible)
        RunChangedCommand();
}

void C3DObjectBase::SetPosition(float x, float y, float z)
{
    m_position[0] = x;
    m_position[1] = y;
    m_position[2] = z;
    RunChangedCommand();
}

I3DObject* C3DObjectBase::GetChild(int index) const
{
    return index >= 0 && index < GetChildCount() ? m_children[size_t(index)] : nullptr;
}

I3DObject* C3DObjectBase::RemoveChild(I3DObject* child)
{
    auto found = std::find(m_children.begin(), m_children.end(), child);
    if (!child || found == m_children.end())
        return nullptr;
    m_children.erase(found);
    child->GetChangedEvent()->Disconnect(&m_changedCommand);
    RunChangedCommand();
    return child;
}

void C3DObjectBase::AddChild(I3DObject* child, I3DObject* before)
{
    if (!child || child == this)
        return;
    auto place = before ? std::find(m_children.begin(), m_children.end(), before) : m_children.end();
    m_children.insert(place, child);
    child->GetChangedEvent()->Connect(&m_changedCommand);
    RunChangedCommand();
}

void C3DObjectBase::Draw()
{
    // Scripted objects can nest deeper than the model-view stack: stop before a push overflows.
    GLint depth = 0, limit = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &limit);
    // Leaves out this object together with everything below it; the matrix stack stays balanced.
    if (depth >= limit)
        return;
    glPushMatrix();
    // In force until the pop, so the children move along with their parent.
    glTranslatef(m_position[0], m_position[1], m_position[2]);
    DrawObject();
    for (I3DObject* child : m_children)
        if (child->IsVisible())
            child->Draw();
    glPopMatrix();
}

} // namespace Orlo::GUI::OpenGL
