#include "gui/controls/fine_edit_dialog.h"

#include <memory>

namespace Orlo::DataModel::GUIWidgets {

namespace {

constexpr int kDialogWidth = 110;

// Destroys the dialog's window when run by the window's invoker, after the message that asked.
class CDestroyLater final : public Core::ICommand
{
public:
    explicit CDestroyLater(GUI::ISystemObjectDestroy& window) : m_window(window) {}
    void Execute() override { m_window.DestroyNativeWindow(); }

private:
    GUI::ISystemObjectDestroy& m_window;
};

} // namespace

CGUISysStringFineEditDialog::CGUISysStringFineEditDialog(Objects::ICaptureString* object)
    : GUI::CWidgetEventsTarget(*GUI::CWindow::GetEventsTarget()), m_editBox(object), m_object(object)
{
    SetWidth(kDialogWidth);
}

CGUISysStringFineEditDialog::~CGUISysStringFineEditDialog()
{
    Unsubscribe();
    DestroyNativeWindow();
}

void CGUISysStringFineEditDialog::SetWidth(int width)
{
    Core::C2DSize size = GetSize();
    size.width = width;
    SetSize(size);
}

void CGUISysStringFineEditDialog::CloseNow()
{
    DestroyNativeWindow();
}

void CGUISysStringFineEditDialog::CloseUnlessFocused()
{
    if (HasFocus())
        return;
    if (System::IThreadInvoker* invoker = GetThreadInvoker()) {
        auto command = std::make_unique<CDestroyLater>(*this);
        invoker->InvokeAsync(command.release(), true);
    }
}

void CGUISysStringFineEditDialog::Unsubscribe()
{
    m_editBox.GetFocusChangedEvent().Disconnect(&m_closeNow);
    GetFocusChangedEvent().Disconnect(&m_closeLater);
    m_editBox.GetEnterEvent().Disconnect(&m_closeNow);
}

bool CGUISysStringFineEditDialog::OnOpen(const GUI::IWindowCreateEvent& event)
{
    if (m_object)
        m_object->BeginCapture();
    SetCloseOnEscape(true);
    GUI::CWidgetEventsTarget::OnOpen(event);
    // A dialog opened again must not close twice per gesture.
    Unsubscribe();
    if (m_object)
        SetTitle(m_object->GetInfo().GetName());
    GUI::IWidget* content = GetContent();
    if (!content)
        return false;
    // The box takes the dialog's width; the dialog's client area takes the box's height.
    m_editBox.SetPosition({0, 0});
    m_editBox.SetSize({GetSize().width, m_editBox.GetSize().height});
    if (!m_editBox.CreateIn(*content))
        return false;
    m_editBox.SelectAll();
    content->SetSize({m_editBox.GetSize().width, m_editBox.GetSize().height});
    m_editBox.SetFocus(true);
    // Only now: giving the box the focus above changed its focus state.
    m_editBox.GetFocusChangedEvent().Connect(&m_closeNow);
    GetFocusChangedEvent().Connect(&m_closeLater);
    m_editBox.GetEnterEvent().Connect(&m_closeNow);
    return true;
}

void CGUISysStringFineEditDialog::OnClose(const GUI::IEvent&)
{
    if (m_object)
        m_object->EndCapture();
}

} // namespace Orlo::DataModel::GUIWidgets
