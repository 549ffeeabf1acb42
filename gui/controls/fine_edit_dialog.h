#pragma once

#include "core/char_string.h"
#include "core/command.h"
#include "datamodel/object_metadata.h"
#include "datamodel/param_controls.h"
#include "gui/controls/text_edit_box.h"
#include "gui/target_chains.h"
#include "gui/window_classes.h"

namespace Orlo::DataModel::GUIWidgets {

// A small top-level window holding one edit box, opened over a control for typing a value.
// Enter, or the focus leaving the box or the dialog, closes it; what was typed has been written
// by then (there is no cancel). The whole time it is open is one capture of the edited object.
// The opener owns the dialog and deletes it before opening the next; the edited object must
// outlive it. Window thread only.
class CFineEditDialogBase : public GUI::CWindow, protected GUI::CWidgetEventsTarget
{
public:
    // Replaces the width of the window and keeps its height.
    void SetWidth(int width);
    void CloseNow();
    // Closes after the current message unless the dialog window holds the focus.
    void CloseUnlessFocused();
    // Closes without writing what is still typed: the widget that opened it stopped (its skin
    // item retired). The capture of the open dialog ends; nothing is edited after.
    void Abandon();

    bool Create(Win32::HWND owner) override { return CreateDialogWindow(owner, 0); }
    GUI::IWidgetEventsTarget* GetEventsTarget() override { return this; }

protected:
    CFineEditDialogBase();
    // Derived dialogs call it first in their destructor, while their box still lives.
    void Unsubscribe();

    virtual GUI::Widgets::CTextEditBoxBase& GetBox() = 0;
    // Opening: before anything else, the title (null keeps it), without a content widget, and
    // at the end; closing.
    virtual void OnBeginOpen() = 0;
    virtual const char* GetTitle() = 0;
    virtual void OnNoContent() {}
    virtual void OnEndOpen() {}
    virtual void OnEndClose() = 0;
    // The box lets go of what it edits.
    virtual void LetGo() = 0;

private:
    // IWidgetEventsTarget
    bool OnOpen(const GUI::IWindowCreateEvent& event) override;
    void OnClose(const GUI::IEvent& event) override;

    Core::TCommand<CFineEditDialogBase> m_closeLater{this, &CFineEditDialogBase::CloseUnlessFocused};
    Core::TCommand<CFineEditDialogBase> m_closeNow{this, &CFineEditDialogBase::CloseNow};
};

// The dialog on a string object (opened from a string viewer); the box commits on type.
class CGUISysStringFineEditDialog final : public CFineEditDialogBase
{
public:
    explicit CGUISysStringFineEditDialog(Objects::ICaptureString* object);
    ~CGUISysStringFineEditDialog() override;

    CGUISysStringEditBox& GetEditBox() { return m_editBox; }

private:
    GUI::Widgets::CTextEditBoxBase& GetBox() override { return m_editBox; }
    void OnBeginOpen() override;
    const char* GetTitle() override;
    void OnEndClose() override;
    void LetGo() override;

    CGUISysStringEditBox m_editBox;
    Objects::ICaptureString* m_object;
};

// The dialog on the parameter of a widget's parameter control (opened from a knob); the box
// writes the parameter on confirm, and follows the control when it is bound to another
// parameter. TParamControl offers GetParam() (null when unbound), GetParamInfo() (the
// description or null), GetParamInfoChangedEvent() (fired when the control is bound or let go) and
// BeginCapture() / EndCapture() on the bound parameter: the data model's parameter control.
template <class TParamControl> class TGUISysParamFineEditDialog final : public CFineEditDialogBase
{
public:
    explicit TGUISysParamFineEditDialog(TParamControl& control) : m_control(control)
    {
        m_control.GetParamInfoChangedEvent()->AddListener(&m_rebind);
    }
    ~TGUISysParamFineEditDialog() override
    {
        Unsubscribe();
        m_control.GetParamInfoChangedEvent()->Disconnect(&m_rebind);
        DestroyNativeWindow();
    }

    CGUISysParamTextEditBox& GetEditBox() { return m_editBox; }
    void OnParamRebound()
    {
        // Null when the control let go: the parameter is about to go, so the box lets go too and
        // its gesture ends on it while it lives.
        m_editBox.GetControl().Connect(m_control.GetParam());
    }

private:
    GUI::Widgets::CTextEditBoxBase& GetBox() override { return m_editBox; }
    void OnBeginOpen() override
    {
        if (Objects::ICaptureParam* param = m_control.GetParam())
            m_editBox.GetControl().Connect(param);
    }
    // The parameter's name, or the "display_name" of its metadata when it has one.
    const char* GetTitle() override
    {
        const Objects::IConstParamInfo* info = m_control.GetParamInfo();
        if (!info)
            return nullptr;
        m_title.Assign(info->GetName());
        Core::CCharString displayName;
        if (ReadTextAttribute(info->GetMetadata(), "display_name", &displayName))
            m_title.Assign(displayName);
        return m_title.GetString();
    }
    void OnNoContent() override
    {
        m_control.BeginCapture();
        m_editBox.GetControl().Connect(nullptr);
    }
    void OnEndOpen() override { m_control.BeginCapture(); }
    void OnEndClose() override
    {
        m_editBox.GetControl().Connect(nullptr);
        m_control.EndCapture();
    }
    void LetGo() override { m_editBox.GetControl().Connect(nullptr); }

    CGUISysParamTextEditBox m_editBox;
    Core::TCommand<TGUISysParamFineEditDialog> m_rebind{this, &TGUISysParamFineEditDialog::OnParamRebound};
    TParamControl& m_control;
    Core::CCharString m_title;
};

// The dialog that knobs, sliders and pads open on their parameter control.
using CGUISysParamFineEditDialog = TGUISysParamFineEditDialog<Controls::IParamControl>;

} // namespace Orlo::DataModel::GUIWidgets
