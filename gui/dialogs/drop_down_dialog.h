#pragma once

#include <memory>
#include <vector>

#include "core/char_string.h"
#include "core/command.h"
#include "gui/controls/drop_down_list.h"
#include "gui/controls/push_button.h"
#include "gui/light_widget_adapter.h"
#include "gui/light_widgets.h"
#include "gui/target_chains.h"
#include "gui/window_classes.h"

// A small modal dialog asking the user to pick one entry of a list: a prompt line, a drop-down
// list of the entries and the buttons "Ok" and "Cancel". The caller fills it, creates its window
// (inside its own widget, which then owns the dialog, or unowned), runs it and reads the result.
// Window thread only.
namespace Orlo::GUI::Dialogs {

class CDropDownDialog : public CWindow, public CWidgetEventsTarget
{
public:
    explicit CDropDownDialog(bool virtualBase = false);
    CDropDownDialog(const CDropDownDialog&) = delete;
    CDropDownDialog& operator=(const CDropDownDialog&) = delete;
    ~CDropDownDialog() override;

    void SetPrompt(const char* utf8);
    // Entries are added before the window opens; the list is filled from them when it does.
    void AddEntry(const char* utf8);
    // Runs the window's modal loop with the owner disabled. True when "Ok" closed the dialog;
    // selection (may be null) receives the list's selection when a button closed it, else -1.
    bool RunModal(int* selection);
    using CWindow::RunModal;

    int GetEntryCount() const { return m_entryCount; }
    Widgets::CDropDownList& GetList() { return m_list; }
    Widgets::CButton& GetOkButton() { return m_ok; }
    Widgets::CButton& GetCancelButton() { return m_cancel; }
    CLightWidgetAdapter& GetPromptHost() { return m_promptHost; }

    // ICreatableWindow
    bool Create(HWND owner) override { return CreateDialogWindow(owner, 0); }
    IWidgetEventsTarget* GetEventsTarget() override { return this; }

    // IWidgetEventsTarget
    bool OnOpen(const IWindowCreateEvent& event) override;
    void OnClose(const IEvent& event) override;

private:
    struct SLayout;

    void OnOk();
    void OnCancel();
    bool BuildLayout(IWidget& content);

    std::unique_ptr<Core::TCommand<CDropDownDialog>> m_okCommand;
    std::unique_ptr<Core::TCommand<CDropDownDialog>> m_cancelCommand;
    LightWidgets::CTextLightWidget m_prompt{true, true};
    CLightWidgetAdapter m_promptHost{&m_prompt, 0};
    Widgets::CDropDownList m_list;
    Widgets::CButton m_ok;
    Widgets::CButton m_cancel;
    bool m_accepted = false;
    std::vector<Core::CCharString> m_entries;
    int m_entryCount = 0;
    int m_longestEntry = 0;
    int m_selection = -1;
    // The cells of the open window; they watch the widgets' sizes, so they go with the window.
    std::unique_ptr<SLayout> m_layout;
};

} // namespace Orlo::GUI::Dialogs
