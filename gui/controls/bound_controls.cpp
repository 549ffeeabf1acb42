#include "gui/controls/bound_controls.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Orlo::DataModel::GUIWidgets {

namespace {

// Item i of count items stands for position i / (count - 1); a single item for position 0.
double ItemPosition(int index, int count)
{
    return count > 1 ? double(index) / (count - 1) : 0.0;
}

} // namespace

CGUISysParamCheckBox::CGUISysParamCheckBox(Objects::ICaptureParam* param)
    : TControlHolder<Controls::CParamControl>(param)
{
    m_control.GetPositionChangedEvent()->AddListener(&m_redraw);
}

CGUISysParamCheckBox::~CGUISysParamCheckBox()
{
    m_control.GetPositionChangedEvent()->Disconnect(&m_redraw);
    DestroyNativeWindow();
}

void CGUISysParamCheckBox::InvalidateAll()
{
    // Strictly above the middle: a parameter at exactly 0.5 shows a clear box.
    const bool on = m_control.GetPosition() > 0.5;
    if (on != IsChecked())
        SetChecked(on);
    CCheckBoxBase::InvalidateAll();
}

void CGUISysParamCheckBox::CEventsHandler::OnClicked()
{
    Controls::CParamControl& control = m_box.m_control;
    control.BeginCapture();
    control.SetPosition(control.GetPosition()); // the gesture starts where the parameter is
    control.SetPosition(m_box.IsChecked() ? 1.0 : 0.0);
    control.EndCapture();
    // The system has toggled the box already; when the parameter did not follow (a disabled
    // control, a value the parameter refuses) the tick goes back to what the parameter says.
    m_box.InvalidateAll();
}

CGUISysParamDropDownList::CGUISysParamDropDownList(Objects::ICaptureParam* param, bool autoFill)
    : CParamDropDownBindings(param), m_autoFill(autoFill)
{
    m_paramControl.GetPositionChangedEvent()->AddListener(&m_select);
    if (m_autoFill) {
        m_paramControl.GetChangedEvent()->Connect(&m_fill);
        m_textViewer.GetTextBuilder().GetChangedEvent()->Connect(&m_fill);
    }
}

CGUISysParamDropDownList::~CGUISysParamDropDownList()
{
    m_paramControl.GetPositionChangedEvent()->Disconnect(&m_select);
    if (m_autoFill) {
        m_paramControl.GetChangedEvent()->Disconnect(&m_fill);
        m_textViewer.GetTextBuilder().GetChangedEvent()->Disconnect(&m_fill);
    }
    DestroyNativeWindow();
}

bool CGUISysParamDropDownList::CreateInWidget(GUI::IWidget& parent)
{
    const bool created = CDropDownListWidgetBase::CreateInWidget(parent);
    if (m_autoFill)
        FillItems();
    return created;
}

int CGUISysParamDropDownList::NearestItem(int count) const
{
    // The nearest item; an exact half goes to the higher one.
    return int(m_paramControl.GetPosition() * (count - 1) + 0.5);
}

void CGUISysParamDropDownList::FillItems()
{
    if (!m_autoFill || !GetNativeHandle())
        return;
    const bool wasEnabled = m_handler.enabled;
    m_handler.enabled = false; // the selection made here is no user's choice
    // The old items go whatever the new count: a parameter without steps leaves an empty list.
    ResetContent();
    const double steps = m_paramControl.GetVisiblePositionsCount();
    const int count = steps >= 1 ? int(std::min(steps, double(kMaxItems))) : 0;
    if (count > 0 && m_textViewer.GetParam()) {
        InitStorage(count, 128);
        Objects::CCaptureParam step;
        step.GetEditableInfo().CopyFrom(m_textViewer.GetParam()->GetInfo());
        for (int i = 0; i < count; ++i) {
            step.SetValue(m_paramControl.PositionToValue(ItemPosition(i, count)));
            // The list shows the start of a label only: the rest is neither made nor kept. Past
            // the skin's memory share the list ends there.
            Core::CCharString label;
            m_textViewer.GetTextBuilder().Fill(step, label, Objects::kMaxItemLabelBytes);
            if (AddItem(label.GetString()) < 0)
                break;
        }
        SetCurSel(NearestItem(count));
    }
    m_handler.enabled = wasEnabled;
}

void CGUISysParamDropDownList::InvalidateAll()
{
    // SetCurSel invalidates through here again; that inner call only repaints.
    const int count = m_selecting ? 0 : GetCount();
    if (count > 0) {
        m_selecting = true;
        SetCurSel(NearestItem(count));
        m_selecting = false;
        return;
    }
    CDropDownListWidgetBase::InvalidateAll();
}

void CGUISysParamDropDownList::CEventsHandler::OnSelEndOk()
{
    if (enabled && m_list.IsScopeRunning())
        m_list.m_paramControl.BeginCapture();
}

void CGUISysParamDropDownList::CEventsHandler::OnSelChange(int index)
{
    if (!enabled)
        return;
    const int count = m_list.GetCount();
    // A choice that reaches a stopped list (its item retired) writes nothing.
    if (count > 0 && index >= 0 && m_list.IsScopeRunning())
        m_list.m_paramControl.SetPosition(ItemPosition(index, count));
    m_list.m_paramControl.EndCapture();
    // A choice the parameter did not take (a disabled control) does not stay on show.
    m_list.InvalidateAll();
}

void CGUISysParamDropDownList::CEventsHandler::OnSelEndCancel()
{
    if (enabled)
        m_list.m_paramControl.EndCapture();
}

CGUISysActionButton::CGUISysActionButton(Objects::IConstAction* action)
    : TControlHolder<Controls::CActionControl>(action)
{
    m_control.GetEnableChangedEvent()->AddListener(&m_enableCommand);
    // Fired on every binding and on every change of the action's description.
    m_control.GetDescriptionChangedEvent().AddListener(&m_captionCommand);
    UpdateEnabled();
    UpdateCaption();
}

CGUISysActionButton::~CGUISysActionButton()
{
    m_control.GetEnableChangedEvent()->Disconnect(&m_enableCommand);
    m_control.GetDescriptionChangedEvent().Disconnect(&m_captionCommand);
    DestroyNativeWindow();
}

void CGUISysActionButton::UpdateEnabled()
{
    SetEnabled(m_control.IsEnabled());
}

void CGUISysActionButton::UpdateCaption()
{
    Objects::IConstAction* action = m_control.GetAction();
    if (!action)
        return;
    const Objects::IConstActionInfo* info = action->GetInfo();
    SetText(info ? info->GetName() : "");
}

void CGUISysActionButton::OnClicked()
{
    Objects::IConstAction* action = m_control.GetAction();
    if (!m_control.IsEnabled() || !action)
        return;
    m_control.BeginCapture();
    action->Execute();
    m_control.EndCapture();
}

} // namespace Orlo::DataModel::GUIWidgets
