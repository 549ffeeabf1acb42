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

CFineEditDialogBase::CFineEditDialogBase() : GUI::CWidgetEventsTarget(*GUI::CWindow::GetEventsTarget())
{
    SetWidth(kDialogWidth);
}

void CFineEditDialogBase::SetWidth(int width)
{
    Core::C2DSize size = GetSize();
    size.width = width;
    SetSize(size);
}

void CFineEditDialogBase::CloseNow()
{
    DestroyNativeWindow();
}

void CFineEditDialogBase::Abandon()
{
    // Let go first: the box writes what it holds when it loses the focus on the way out.
    LetGo();
    CloseNow();
}

void CFineEditDialogBase::CloseUnlessFocused()
{
    if (HasFocus())
        return;
    if (System::IThreadInvoker* invoker = GetThreadInvoker()) {
        auto command = std::make_unique<CDestroyLater>(*this);
        invoker->InvokeAsync(command.release(), true);
    }
}

void CFineEditDialogBase::Unsubscribe()
{
    GUI::Widgets::CTextEditBoxBase& box = GetBox();
    box.GetFocusChangedEvent().Disconnect(&m_closeNow);
    GetFocusChangedEvent().Disconnect(&m_closeLater);
    box.GetEnterEvent().Disconnect(&m_closeNow);
}

bool CFineEditDialogBase::OnOpen(const GUI::IWindowCreateEvent& event)
{
    OnBeginOpen();
    SetCloseOnEscape(true);
    GUI::CWidgetEventsTarget::OnOpen(event);
    // A dialog opened again must not close twice per gesture.
    Unsubscribe();
    if (const char* title = GetTitle())
        SetTitle(title);
    GUI::IWidget* content = GetContent();
    if (!content) {
        OnNoContent();
        return false;
    }
    // The box takes the dialog's width; the dialog's client area takes the box's height.
    GUI::Widgets::CTextEditBoxBase& box = GetBox();
    box.SetPosition({0, 0});
    box.SetSize({GetSize().width, box.GetSize().height});
    if (!box.CreateIn(*content))
        return false;
    box.SelectAll();
    content->SetSize(box.GetSize());
    box.SetFocus(true);
    // Only now: giving the box the focus above changed its focus state.
    box.GetFocusChangedEvent().Connect(&m_closeNow);
    GetFocusChangedEvent().Connect(&m_closeLater);
    box.GetEnterEvent().Connect(&m_closeNow);
    OnEndOpen();
    return true;
}

void CFineEditDialogBase::OnClose(const GUI::IEvent&)
{
    OnEndClose();
}

CGUISysStringFineEditDialog::CGUISysStringFineEditDialog(Objects::ICaptureString* object)
    : m_editBox(object), m_object(object)
{
}

CGUISysStringFineEditDialog::~CGUISysStringFineEditDialog()
{
    Unsubscribe();
    DestroyNativeWindow();
}

void CGUISysStringFineEditDialog::OnBeginOpen()
{
    if (m_object)
        m_object->BeginCapture();
}

const char* CGUISysStringFineEditDialog::GetTitle()
{
    return m_object ? m_object->GetInfo().GetName() : nullptr;
}

void CGUISysStringFineEditDialog::OnEndClose()
{
    if (m_object)
        m_object->EndCapture();
}

void CGUISysStringFineEditDialog::LetGo()
{
    m_editBox.GetControl().Connect(nullptr);
}

} // namespace Orlo::DataModel::GUIWidgets
