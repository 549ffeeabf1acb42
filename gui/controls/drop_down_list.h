#pragma once

#include "core/event_provider.h"
#include "core/scope_tree.h"
#include "gui/controls/native_control.h"
#include "gui/widget.h"

// Told of the selection notifications of a drop-down list, in the order the control sends them.
class IDropDownListEventsHandler
{
public:
    virtual void OnSelEndOk() = 0;
    virtual void OnSelChange(int index) = 0; // the current selection, -1 for none
    virtual void OnSelEndCancel() = 0;
    virtual ~IDropDownListEventsHandler() = default;
};

namespace Orlo::GUI::Widgets {

// The system combo box in its drop-down-list form as a widget: items, selection and the selection
// notifications handed to a handler a subclass supplies. Without a window every call does nothing
// and answers 0. Window thread only.
class CDropDownListWidgetBase : public CWidget
{
public:
    CDropDownListWidgetBase();

    int AddItem(const char* utf8); // the new item's index, or the control's negative error code
    int GetCount() const;
    int GetCurSel() const;
    void SetCurSel(int index);
    void ResetContent();
    void InitStorage(int itemCount, int bytes);
    // The width that shows the widest item whole beside the arrow, measured in the control's
    // font; the current width without a window.
    int GetIdealWidth() const;
    Graphics::IFont& GetFont() { return m_font.GetFont(GetNativeHandle()); }
    void SetFont(const Graphics::IFont& font) { m_font.SetFont(font, GetNativeHandle()); }

    virtual IDropDownListEventsHandler& GetEventsHandler() = 0;

    bool CreateInWidget(IWidget& parent) override;
    void WindowProc(INativeEvent& event) override;
    void SetVisible(bool visible) override;
    bool IsTransparent() const override { return true; }

protected:
    // Whether the scope the list was built in runs: a choice that reaches a stopped list is
    // dropped.
    bool IsScopeRunning() const { return m_scopeHooks.IsScopeRunning(); }

private:
    void CloseDroppedList();
    // Whether the control would open its list for the event (F4, Alt+Down or Up, a click, a
    // CB_SHOWDROPDOWN).
    static bool WouldOpen(INativeEvent& event);

    CNativeControlFont m_font;
    // An open list closes, unanswered, when the scope it was built in stops (its item retires),
    // and does not open again until the scope runs.
    Core::CScopeHooks m_scopeHooks{[this] { CloseDroppedList(); }, {}};
};

// A drop-down list whose owner fills the items and listens to the selection-changed event (which
// carries nothing: listeners read GetCurSel).
class CDropDownList final : public CDropDownListWidgetBase
{
public:
    Core::IEventProvider& GetSelectionChangedEvent() { return m_handler.selectionChanged; }
    IDropDownListEventsHandler& GetEventsHandler() override { return m_handler; }

private:
    class CDropDownListEventsHandler final : public IDropDownListEventsHandler
    {
    public:
        void OnSelEndOk() override {}
        void OnSelChange(int) override { selectionChanged.Notify(); }
        void OnSelEndCancel() override {}

        Core::CEventProvider selectionChanged;
    };

    CDropDownListEventsHandler m_handler;
};

} // namespace Orlo::GUI::Widgets
