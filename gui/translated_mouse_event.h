#pragma once

#include "gui/gui_objects.h"

// Mouse events handed from a window to something drawn at an offset inside it (a light widget):
// the same event, its position moved into the receiver's coordinates.
namespace Orlo::GUI::Private {

class CTranslatedMouseEvent final : public IMouseEvent
{
public:
    // The event must outlive this one (both live on the handler's stack for one call).
    explicit CTranslatedMouseEvent(const IMouseEvent& event, const Core::C2DPoint& offset = {})
        : m_event(event), m_offset(offset)
    {
    }

    void SetOffset(const Core::C2DPoint& offset) { m_offset = offset; }
    const Core::C2DPoint& GetOffset() const { return m_offset; }

    // IEvent
    INativeEvent* GetNativeEvent() const override { return m_event.GetNativeEvent(); }
    // IPositionEvent: the wrapped position plus the offset.
    Core::C2DPoint GetPosition() const override;
    // IMouseEvent
    bool IsModifierDown(int kind) const override { return m_event.IsModifierDown(kind); }
    bool IsButtonDown(int button) const override { return m_event.IsButtonDown(button); }
    bool IsAnyButtonDown() const override { return m_event.IsAnyButtonDown(); }

private:
    const IMouseEvent& m_event;
    Core::C2DPoint m_offset;
};

// The event in the widget's own coordinates: its offset is minus the widget's position in its
// window.
inline CTranslatedMouseEvent TranslateMouseEvent(const IWidgetBase& widget, const IMouseEvent& event)
{
    const Core::C2DPoint position = widget.GetPositionInWindow();
    return CTranslatedMouseEvent(event, Core::C2DPoint(-position.x, -position.y));
}

} // namespace Orlo::GUI::Private
