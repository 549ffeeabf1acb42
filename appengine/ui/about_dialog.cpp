#include "appengine/ui/about_dialog.h"

#include <memory>
#include <string>

#include "appengine/model/model_action.h"
#include "core/text_utilities.h"
#include "system/async_command.h"

namespace Orlo::AppEngine {

CGUISkinAboutDialog::CGUISkinAboutDialog(const char* skinPath, double zoom)
    : GUI::CWidgetEventsTarget(*GUI::CWindow::GetEventsTarget()), m_skinPath(Core::TextOrEmpty(skinPath)),
      m_zoom(zoom), m_productInfo("", "", "", "", "")
{
    m_skin.GetSizeChangedEvent()->Connect(&m_sizeListener);
}

CGUISkinAboutDialog::~CGUISkinAboutDialog()
{
    m_skin.GetSizeChangedEvent()->Disconnect(&m_sizeListener);
    // The skin's close action may be waiting in the window's invoker: the window goes first.
    DestroyNativeWindow();
}

void CGUISkinAboutDialog::SetProductInfo(const DataModel::Objects::IConstProductInfo& info)
{
    m_productInfo.CopyFrom(info);
}

void CGUISkinAboutDialog::SetSkinVariable(const char* name, const char* value)
{
    m_skin.SetSkinVariable(name, value);
}

bool CGUISkinAboutDialog::OnOpen(const GUI::IWindowCreateEvent& event)
{
    SetCloseOnEscape(true);
    GUI::CWidgetEventsTarget::OnOpen(event);
    SetTitle((std::string("About ") + Core::TextOrEmpty(m_productInfo.GetName())).c_str());
    GUI::IWidget* content = GetContent();
    if (!content)
        return false;

    m_skin.UnloadSkin();
    m_skin.SetSkinVariable("SOFTWARE_NAME", m_productInfo.GetName());
    m_skin.SetSkinVariable("SOFTWARE_VERSION", m_productInfo.GetVersion());
    m_skin.SetSkinVariable("SOFTWARE_COPYRIGHT", m_productInfo.GetCopyright());
    m_skin.SetSkinVariable("SOFTWARE_COMMENT", m_productInfo.GetDescription());

    // Run from a skin element's handler, the action only asks for the window's end: the handler
    // returns before the window (and the skin with the action) goes.
    auto close = std::make_unique<System::TAsyncCommand<GUI::ISystemObjectDestroy>>(
        GetThreadInvoker(), static_cast<GUI::ISystemObjectDestroy*>(this),
        &GUI::ISystemObjectDestroy::DestroyNativeWindow);
    auto action = std::make_unique<DataModel::Objects::CAction>(close.release(), true);
    m_skin.GetModel().AddAction("CloseWindow", action.release(), nullptr, 1);

    if (!m_skin.LoadFile(m_skinPath.GetString(), m_zoom))
        return false;
    if (!m_skin.CreateIn(*content))
        return false;
    // A skin of the size it had at the last opening sends no size change: fit it now.
    content->SetSize(m_skin.GetSize());
    return true;
}

void CGUISkinAboutDialog::OnSkinSizeChanged()
{
    if (GUI::IWidget* content = GetContent())
        content->SetSize(m_skin.GetSize());
}

} // namespace Orlo::AppEngine
