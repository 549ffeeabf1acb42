/*
 * Reports a wrapped mouse event's position shifted by the offset held now.
 */
#include "gui/translated_mouse_event.h"

namespace Orlo::GUI::Private {

Core::C2DPoint CTranslatedMouseEvent::GetPosition() const
{
    Core::C2DPoint position = m_event.GetPosition();
    position += m_offset;
    return position;
}

} // namespace Orlo::GUI::Private
