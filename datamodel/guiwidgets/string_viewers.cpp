/*
 * Shows a string through a text drawer and, in the editable widget, lets the mouse change it. The
 * drawer is built on the widget's own control, and the graphics are connected only while both
 * exist. Clicks go to a mouse target that edits through that same control and owns the dialog.
 */
#include "datamodel/guiwidgets/string_viewers.h"

#include "datamodel/guiwidgets/image_knob.h"

namespace Orlo::DataModel::GUIWidgets {

CGUIStringViewer::CGUIStringViewer(Objects::IConstCaptureString* object, bool transparent, bool autoSize)
    : m_viewer(object), m_drawer(m_viewer, autoSize)
{
    m_drawer.SetTransparent(transparent);
    ConnectGraphics();
}

CGUIStringViewer::~CGUIStringViewer()
{
    DisconnectGraphics();
}

CGUIStringEditableViewer::CGUIStringEditableViewer(Objects::ICaptureString* object, bool transparent,
                                                   bool autoSize)
    : m_control(object), m_drawer(m_control, autoSize),
      m_mouse(std::make_unique<CMouseEvents>(CLightWidget::GetMouseHandler(), *this))
{
    m_drawer.SetTransparent(transparent);
    SetMouseSensitive(true);
    ConnectGraphics();
}

CGUIStringEditableViewer::~CGUIStringEditableViewer()
{
    DisconnectGraphics();
    // Members still exist while the destructor body runs, so the dialog goes while m_control, on
    // which it is built, is alive.
    m_mouse.reset();
}

GUI::IMouseTarget* CGUIStringEditableViewer::GetMouseHandler()
{
    // m_mouse is null until the constructor has built it and again once the destructor has reset
    // it.
    return m_mouse ? static_cast<GUI::IMouseTarget*>(m_mouse.get()) : CLightWidget::GetMouseHandler();
}

CFineEditDialogBase* CGUIStringEditableViewer::GetDialog() const
{
    return m_mouse ? m_mouse->GetDialog() : nullptr;
}

void CGUIStringEditableViewer::CMouseEvents::OnLeftClick(const GUI::IMouseEvent& e)
{
    m_dialog.reset();
    const Win32::HWND owner = m_widget.GetParentWindow();
    // On the widget's own binding, not the string behind it: the string may leave (a collection
    // item going, the skin unloading) while the dialog stays, and the binding lets go of it.
    m_dialog = std::make_unique<CGUISysStringFineEditDialog>(&m_widget.GetControl());
    Core::C2DPoint point = e.GetPosition();
    GUI::WidgetPointToScreen(m_widget, point);
    OpenFineEditDialog(*m_dialog, owner, point);
    CMouseTarget::OnLeftClick(e);
}

void CGUIStringEditableViewer::CMouseEvents::OnRightButtonDown(const GUI::IMouseEvent&)
{
    Controls::CStringControl& control = m_widget.GetControl();
    // With no string behind the control the press does nothing, and no capture opens.
    if (!control.GetObject())
        return;
    control.BeginCapture();
    control.SetValue(control.GetInfo().GetDefault());
    control.EndCapture();
}

} // namespace Orlo::DataModel::GUIWidgets
