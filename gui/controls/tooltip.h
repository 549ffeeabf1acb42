#pragma once

#include <memory>
#include <vector>

#include "core/command.h"
#include "core/ownership.h"
#include "core/value_holders.h"
#include "gui/controls/native_control.h"
#include "gui/target_chains.h"
#include "gui/widget.h"

namespace Orlo::GUI::Widgets {

// The system tooltip as a widget: one tooltip serves one native host window and any number of
// objects on it (areas), each with its own text source; the tip shows the text of the area
// under the pointer. The tip window is owned by the host's window, not a child of it. The
// covered objects must outlive the tooltip; text sources are borrowed unless handed over, and
// borrowed ones must outlive it too. Window thread only.
class CTooltipBase : public CWidget, public CWidgetEventsTarget
{
public:
    using CText = Core::TIConstValue<const char*>;

    // style 1: the balloon look. owned 1: the tooltip deletes the default text.
    CTooltipBase(CText* defaultText, int style, int owned);
    ~CTooltipBase() override;

    // Makes the area of a windowless object (or of a native widget standing for one) shown on
    // its parent widget's window; the area follows the object's mouse-over state.
    bool AddArea(IWidgetBase& object, CText* text, int owned);
    // Creates the tip for an object hosted by a native widget (its GetParentWidget).
    bool CreateInObject(IWidgetBase& object);
    void SetFont(const Graphics::IFont& font);
    Graphics::IFont& GetFont() { return m_font.GetFont(GetNativeHandle()); }
    void SetShowOnClick(bool showOnClick) { m_showOnClick = showOnClick; }
    void SetTipText(const char* utf8);
    size_t GetAreaCount() const { return m_areas.size(); }

    bool CreateInWidget(IWidget& parent) override;
    // Created inside a light widget, the tip covers that widget, not its whole host.
    bool CreateInLightWidget(ILightWidget& parent) override;
    IWidgetEventsTarget* GetEventsTarget() override { return this; }

    // IWidgetEventsTarget: the tip window goes; the areas stop listening until the next one.
    void OnClose(const IEvent& event) override;

private:
    struct CArea;

    CArea* FindArea(const IWidgetBase& widget) const;
    bool CreateTooltipWindow(IWidget& host);
    void Attach(CArea& area);
    void Detach(CArea& area, bool final);
    void RelayMouseEvent(const IEvent& event);
    void SendAreaText(CArea& area);
    void Send(Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam);

    Win32::HWND m_toolWindow = nullptr;
    int m_style;
    bool m_showOnClick = false;
    CNativeControlFont m_font;
    bool m_fontSet = false;
    Core::TOwnership<CText> m_defaultText;
    std::vector<std::unique_ptr<CArea>> m_areas;
};

// Built before the tooltip part, so the text outlives the tooltip's subscriptions to it.
struct CTooltipTextHolder
{
    DataModel::CCaptureText m_text;
};

// The tooltip with a text of its own, changed through GetText.
class CTooltip final : private CTooltipTextHolder, public CTooltipBase
{
public:
    explicit CTooltip(int style = 0);
    ~CTooltip() override;

    DataModel::CCaptureText& GetText() { return m_text; }
};

} // namespace Orlo::GUI::Widgets
