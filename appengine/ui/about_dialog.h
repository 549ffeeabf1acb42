#pragma once

#include "appengine/ui/skin_widget.h"
#include "core/char_string.h"
#include "core/command.h"
#include "datamodel/product_description.h"
#include "gui/target_chains.h"
#include "gui/window_classes.h"

namespace Orlo::AppEngine {

// The product's About box: a top-level window whose whole content is the about skin, loaded
// when the window opens. The skin reads the product's name, version, legal notice and comment as
// the variables SOFTWARE_NAME, SOFTWARE_VERSION, SOFTWARE_COPYRIGHT and SOFTWARE_COMMENT (and
// whatever the caller adds with SetSkinVariable), and may run the action "CloseWindow", which
// closes the window once the handler that ran it has returned. The window is titled "About "
// and the product name and always takes the skin's size. The caller creates it on the stack,
// fills it, creates the window, centres it and runs it modally. GUI thread only.
class CGUISkinAboutDialog : public GUI::CWindow, public GUI::CWidgetEventsTarget
{
public:
    CGUISkinAboutDialog(const char* skinPath, double zoom);
    CGUISkinAboutDialog(const CGUISkinAboutDialog&) = delete;
    CGUISkinAboutDialog& operator=(const CGUISkinAboutDialog&) = delete;
    ~CGUISkinAboutDialog() override;

    void SetProductInfo(const DataModel::Objects::IConstProductInfo& info);
    void SetSkinVariable(const char* name, const char* value);
    CGUISkinWidget& GetSkinWidget() { return m_skin; }

    // ICreatableWindow
    bool Create(Win32::HWND owner) override { return CreateDialogWindow(owner, 0); }
    GUI::IWidgetEventsTarget* GetEventsTarget() override { return this; }

    // IWidgetEventsTarget
    bool OnOpen(const GUI::IWindowCreateEvent& event) override;

private:
    void OnSkinSizeChanged();

    Core::CCharString m_skinPath;
    double m_zoom;
    DataModel::Objects::CProductInfo m_productInfo;
    Core::TCommand<CGUISkinAboutDialog> m_sizeListener{this, &CGUISkinAboutDialog::OnSkinSizeChanged};
    CGUISkinWidget m_skin;
};

} // namespace Orlo::AppEngine
