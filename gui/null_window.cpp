#include "gui/null_window.h"

namespace Orlo::GUI {

CNullWindow::CNullWindow() : CWidgetEventsTarget(*CWindow::GetEventsTarget())
{
    SetVisible(false); // its frame, once created, is never shown
}

bool CNullWindow::OnOpen(const IWindowCreateEvent&)
{
    MarkNullWindow(GetNativeHandle(), true);
    return true;
}

} // namespace Orlo::GUI
