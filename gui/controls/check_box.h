#pragma once

#include "core/char_string.h"
#include "core/event_provider.h"
#include "gui/controls/native_control.h"
#include "gui/widget.h"

namespace Orlo::GUI {

// Told when the user toggles a check box (the box is already toggled).
class IButtonEventsHandler
{
public:
    virtual void OnClicked() = 0;
    virtual ~IButtonEventsHandler() = default;
};

namespace Widgets {

// The system auto check box as a widget; a subclass supplies the handler of user toggles. The
// push-like option and the font wait in the object until the window exists; the caption does
// not (set it after creation).
class CCheckBoxBase : public CWidget
{
public:
    CCheckBoxBase();

    bool IsChecked() const;
    void SetChecked(bool checked);
    void SetPushLike(bool pushLike);
    bool IsPushLike() const { return m_pushLike; }
    void SetText(const char* utf8);
    const char* GetText() const { return m_caption.GetString(); }
    Core::IEventProvider& GetClickedEvent() { return m_clicked; }
    Graphics::IFont& GetFont() { return m_font.GetFont(GetNativeHandle()); }
    void SetFont(const Graphics::IFont& font) { m_font.SetFont(font, GetNativeHandle()); }

    virtual IButtonEventsHandler& GetEventsHandler() = 0;

    bool CreateInWidget(IWidget& parent) override;
    void WindowProc(INativeEvent& event) override;

private:
    Core::CEventProvider m_clicked;
    Core::CCharString m_caption;
    bool m_pushLike = false;
    CNativeControlFont m_font;
};

} // namespace Widgets
} // namespace Orlo::GUI
