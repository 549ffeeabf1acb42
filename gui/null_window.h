#pragma once

#include "gui/target_chains.h"
#include "gui/window_classes.h"

// A top-level window object that shows nothing: the plug-in editor gives it to the GUI object so
// that it has a window object, and creates its hidden frame window only when asked. The window
// carries the null-window mark, so no framework window can be owned by it. Window thread only.
namespace Orlo::GUI {

class CNullWindow : public CWindow, private CWidgetEventsTarget
{
public:
    CNullWindow();

    bool Create(HWND owner) override { return CreateFrameWindow(owner, 0, 0); }
    IWidgetEventsTarget* GetEventsTarget() override { return this; }

private:
    bool OnOpen(const IWindowCreateEvent& event) override;
};

} // namespace Orlo::GUI
