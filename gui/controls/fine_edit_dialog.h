#pragma once

#include "core/command.h"
#include "gui/controls/text_edit_box.h"
#include "gui/target_chains.h"
#include "gui/window_classes.h"

namespace Orlo::DataModel::GUIWidgets {

// A small top-level window holding one edit box on a string object, opened over a control for
// typing a value. Enter, or the focus leaving the box or the dialog, closes it; what was typed
// has been written by then (there is no cancel). The whole time it is open is one capture of the
// string. The opener owns the object and deletes it before opening the next; the string must
// outlive it. Window thread only.
class CGUISysStringFineEditDialog final : public GUI::CWindow, private GUI::CWidgetEventsTarget
{
public:
    explicit CGUISysStringFineEditDialog(Objects::ICaptureString* object);
    ~CGUISysStringFineEditDialog() override;

    // Replaces the width of the window and keeps its height.
    void SetWidth(int width);
    void CloseNow();
    // Closes after the current message unless the dialog window holds the focus.
    void CloseUnlessFocused();
    CGUISysStringEditBox& GetEditBox() { return m_editBox; }

    bool Create(Win32::HWND owner) override { return CreateDialogWindow(owner, 0); }
    GUI::IWidgetEventsTarget* GetEventsTarget() override { return this; }

private:
    // IWidgetEventsTarget
    bool OnOpen(const GUI::IWindowCreateEvent& event) override;
    void OnClose(const GUI::IEvent& event) override;

    void Unsubscribe();

    CGUISysStringEditBox m_editBox;
    Core::TCommand<CGUISysStringFineEditDialog> m_closeLater{this, &CGUISysStringFineEditDialog::CloseUnlessFocused};
    Core::TCommand<CGUISysStringFineEditDialog> m_closeNow{this, &CGUISysStringFineEditDialog::CloseNow};
    Objects::ICaptureString* m_object;
};

} // namespace Orlo::DataModel::GUIWidgets
