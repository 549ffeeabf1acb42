/*
 * Builds and runs a modal list picker. Entries and prompt are stored first; opening the window
 * creates the controls, fills the list, lays everything out and connects the two buttons. A button
 * handler records the answer and destroys the window, after which RunModal hands the answer to the
 * caller. The layout cells live only as long as the open window, while the entries and button
 * commands stay with the dialog.
 */
#include "gui/dialogs/drop_down_dialog.h"

#include <algorithm>
#include <cstring>

#include "gui/gui_utilities.h"
#include "layout/widget_layout_cell.h"

namespace Orlo::GUI::Dialogs {

namespace {

Layout::CLayoutOptions Centred()
{
    Layout::CLayoutOptions options;
    options.SetHAlign(1);
    options.SetVAlign(1);
    return options;
}

} // namespace

// Root cell around the content, one leaf per widget, the spacer and the button row; the groups
// own none of them, so the record keeps them all (a cell never reaches its parent when it goes).
struct CDropDownDialog::SLayout
{
    SLayout(IWidget& content, CDropDownDialog& dialog)
        : root(&content, 20, 10, 5, Layout::kLayoutColumn),
          prompt(&dialog.m_promptHost, 0, 0, 0, Layout::kLayoutColumn),
          list(&dialog.m_list, 0, 0, 0, Layout::kLayoutColumn),
          ok(&dialog.m_ok, 0, 0, 0, Layout::kLayoutColumn),
          cancel(&dialog.m_cancel, 0, 0, 0, Layout::kLayoutColumn),
          spacer(0, 0, 0, 0, 0, Layout::kLayoutColumn),
          buttons(0, 0, 0, 0, 10, Layout::kLayoutRow)
    {
    }
    CWidgetLayoutCell root;
    CWidgetLayoutCell prompt;
    CWidgetLayoutCell list;
    CWidgetLayoutCell ok;
    CWidgetLayoutCell cancel;
    Layout::CGroupLayoutCell spacer;
    Layout::CGroupLayoutCell buttons;
};

// The qualified call asks for the base window's own target. The override in this class returns the
// very object that is being constructed here.
CDropDownDialog::CDropDownDialog(bool) : CWidgetEventsTarget(*CWindow::GetEventsTarget())
{
    m_prompt.GetText().SetValue("");
    CDefaultButtonManager& buttons = GetDefaultButtonManager();
    buttons.WatchButton(m_ok);
    buttons.WatchButton(m_cancel);
    SetCloseOnEscape(true);
}

// The order matters: the window goes first, then the cells that watch the widgets, then the button
// watches, which need both buttons alive. The commands are disconnected before their owners delete
// them.
CDropDownDialog::~CDropDownDialog()
{
    DestroyNativeWindow();
    m_layout.reset();
    GetDefaultButtonManager().ClearWatches();
    if (m_okCommand)
        m_ok.GetClickedEvent().Disconnect(m_okCommand.get());
    if (m_cancelCommand)
        m_cancel.GetClickedEvent().Disconnect(m_cancelCommand.get());
}

void CDropDownDialog::SetPrompt(const char* utf8)
{
    m_prompt.GetText().SetValue(utf8 ? utf8 : "");
}

void CDropDownDialog::AddEntry(const char* utf8)
{
    m_entries.emplace_back(utf8 ? utf8 : "");
    // Counted in UTF-8 bytes without the terminator, so "né" counts as 3. Null is stored as an
    // empty entry and leaves the maximum alone.
    if (utf8)
        m_longestEntry = std::max(m_longestEntry, int(std::strlen(utf8)));
    ++m_entryCount;
}

bool CDropDownDialog::RunModal(int* selection)
{
    // A dialog run again starts from "not accepted": only a button decides the answer.
    m_accepted = false;
    // Stays -1 when the window closes without a button, for example by Escape.
    m_selection = -1;
    CWindow::RunModal(true);
    // Cancel also records the list's selection, so the caller must go by the return value and not
    // by this number.
    if (selection)
        *selection = m_selection;
    return m_accepted;
}

bool CDropDownDialog::OnOpen(const IWindowCreateEvent&)
{
    IWidget* content = GetContent();
    if (!content)
        return false;
    if (!m_list.CreateIn(*content))
        return false;
    // Passes the totals gathered by AddEntry before the items are added.
    m_list.InitStorage(m_entryCount, m_longestEntry);
    for (const Core::CCharString& entry : m_entries)
        m_list.AddItem(entry.GetString());
    m_list.SetCurSel(0);
    if (!m_ok.CreateIn(*content) || !m_cancel.CreateIn(*content) || !m_promptHost.CreateIn(*content))
        return false;
    // Makes Ok the answer to Enter from the start. The list focused below is not a watched button,
    // so it does not take this over.
    GetDefaultButtonManager().SetDefaultButton(&m_ok);
    m_ok.SetText("Ok");
    m_cancel.SetText("Cancel");
    BuildLayout(*content);
    CenterWindow(*this);
    // Created and connected once only; a dialog opened again would otherwise run its handler twice
    // for one click.
    if (!m_okCommand) {
        m_okCommand = std::make_unique<Core::TCommand<CDropDownDialog>>(this, &CDropDownDialog::OnOk);
        m_ok.GetClickedEvent().AddListener(m_okCommand.get());
    }
    if (!m_cancelCommand) {
        m_cancelCommand = std::make_unique<Core::TCommand<CDropDownDialog>>(this, &CDropDownDialog::OnCancel);
        m_cancel.GetClickedEvent().AddListener(m_cancelCommand.get());
    }
    m_list.SetFocus(true);
    return true;
}

void CDropDownDialog::OnClose(const IEvent& event)
{
    // The cells watch the sizes of widgets that are about to go, so they are dropped before the
    // event is passed on.
    m_layout.reset();
    CWidgetEventsTarget::OnClose(event);
}

// Stacks the prompt, the list, the spacer and the button row from top to bottom; the row holds Ok,
// then Cancel. The list spans the full width and the row is aligned to the right.
bool CDropDownDialog::BuildLayout(IWidget& content)
{
    m_layout = std::make_unique<SLayout>(content, *this);
    SLayout& l = *m_layout;
    l.root.AddCell(&l.prompt, Centred(), 0);
    Layout::CLayoutOptions spanning = Centred();
    spanning.SetRelativeWidth(1.0f);
    l.root.AddCell(&l.list, spanning, 0);
    l.root.AddCell(&l.spacer, Layout::CLayoutOptions(), 0);
    Layout::CLayoutOptions right = Centred();
    right.SetHAlign(2);
    l.root.AddCell(&l.buttons, right, 0);
    l.buttons.AddCell(&l.ok, Centred(), 0);
    l.buttons.AddCell(&l.cancel, Centred(), 0);
    l.root.SetAutoWidth(true);
    l.root.SetAutoHeight(true);
    // The size has to follow from the added cells, so this comes after all of them and before the
    // cells are placed.
    l.root.UpdateSize();
    l.root.Layout({0.0, 0.0}, {0, 0});
    return true;
}

void CDropDownDialog::OnOk()
{
    m_accepted = true;
    // Read before the window is destroyed, while the list still has its native control.
    m_selection = m_list.GetCurSel();
    DestroyNativeWindow();
}

void CDropDownDialog::OnCancel()
{
    m_accepted = false;
    m_selection = m_list.GetCurSel();
    DestroyNativeWindow();
}

} // namespace Orlo::GUI::Dialogs
