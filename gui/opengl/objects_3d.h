#pragma once

#include <memory>
#include <vector>

#include "core/command.h"
#include "core/event_provider.h"

// The objects a 3D view draws: a tree in which each object has visibility, an opacity, a
// position relative to its parent, owned children drawn after it in the order they were added,
// and a changed event that tells the view to redraw. A change travels up the tree through each
// parent's changed command; objects that are not visible stay quiet, except that hiding an
// object notifies once so that the view takes it away. Drawing is OpenGL 1.1 immediate mode in
// the view's context and matrices. Window thread only.
//
// Deriving: override DrawObject (the object's own content in object coordinates; opacity is the
// alpha of its colours) and run RunChangedCommand whenever the picture changes.
namespace Orlo::GUI::OpenGL {

class I3DObject
{
public:
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetOpacity(float opacity) = 0;
    virtual float GetOpacity() const = 0;
    virtual void SetPosition(float x, float y, float z) = 0;
    // The object and its visible children; called only for a visible object.
    virtual void Draw() = 0;
    // Takes ownership of child, inserted before the child before (at the end when before is
    // null or not a child).
    virtual void AddChild(I3DObject* child, I3DObject* before) = 0;
    virtual Core::IEventProvider* GetChangedEvent() = 0;
    virtual ~I3DObject() = default;
};

class C3DObjectBase : public virtual I3DObject
{
public:
    C3DObjectBase();
    C3DObjectBase(const C3DObjectBase&) = delete;
    C3DObjectBase& operator=(const C3DObjectBase&) = delete;
    ~C3DObjectBase() override;

    // I3DObject
    void SetVisible(bool visible) override;
    bool IsVisible() const override { return m_visible; }
    void SetOpacity(float opacity) override; // limited to [0, 1]; NaN is ignored
    float GetOpacity() const override { return m_opacity; }
    void SetPosition(float x, float y, float z) override;
    void Draw() override;
    void AddChild(I3DObject* child, I3DObject* before) override;
    Core::IEventProvider* GetChangedEvent() override { return &m_changed; }

    float GetPositionX() const { return m_position[0]; }
    float GetPositionY() const { return m_position[1]; }
    float GetPositionZ() const { return m_position[2]; }
    int GetChildCount() const { return int(m_children.size()); }
    I3DObject* GetChild(int index) const;
    // Takes child out and hands it back to the caller, who owns it then; null when it is not a child.
    I3DObject* RemoveChild(I3DObject* child);
    // Expires when the object goes, and its children with it.
    std::weak_ptr<const void> GetLifetime() const { return m_lifetime; }

    // The changed event, when the object is visible.
    void NotifyChangedIfVisible();

protected:
    virtual void DrawObject() = 0;
    // What a change of the picture runs (NotifyChangedIfVisible); connect it to the events of
    // whatever the object shows.
    Core::ICommand* GetChangedCommand() { return &m_changedCommand; }
    void RunChangedCommand() { m_changedCommand.Execute(); }

private:
    Core::TCommand<C3DObjectBase> m_changedCommand{this, &C3DObjectBase::NotifyChangedIfVisible};
    float m_opacity = 1.0f;
    bool m_visible = true;
    float m_position[3] = {0, 0, 0};
    Core::CEventProvider m_changed;
    std::vector<I3DObject*> m_children; // owned
    const std::shared_ptr<const void> m_lifetime = std::make_shared<int>(0);
};

// A group of objects with no content of its own; every view's root is one.
class C3DCompositeObject : public C3DObjectBase
{
protected:
    void DrawObject() override {}
};

} // namespace Orlo::GUI::OpenGL
