#pragma once

#include "core/char_string.h"
#include "core/event_provider.h"
#include "gui/controls/native_control.h"
#include "gui/default_button.h"
#include "gui/widget.h"

namespace Orlo::GUI::Widgets {

// The system push button as a widget: a caption, the default-button look while it has the focus
// (or when its window's default-button manager says so), clicks reported through OnClicked and
// the clicked event. Caption, default flag and font wait in the object until the window exists.
class CButton : public CWidget, public virtual IButton
{
public:
    CButton();

    void SetText(const char* utf8);
    const char* GetText() const { return m_caption.GetString(); }
    Core::IEventProvider& GetClickedEvent() { return m_clicked; }
    Graphics::IFont& GetFont() { return m_font.GetFont(GetNativeHandle()); }
    void SetFont(const Graphics::IFont& font) { m_font.SetFont(font, GetNativeHandle()); }
    bool IsDefault() const { return m_default; }

    // IButton
    void SetDefault(bool isDefault) override;
    void Click() override;

    bool CreateInWidget(IWidget& parent) override;
    void WindowProc(INativeEvent& event) override;
    bool IsTransparent() const override { return true; }

    // Called on every click, before the clicked event.
    virtual void OnClicked() {}

private:
    Core::CEventProvider m_clicked;
    Core::CCharString m_caption;
    bool m_default = false;
    CNativeControlFont m_font;
};

} // namespace Orlo::GUI::Widgets
