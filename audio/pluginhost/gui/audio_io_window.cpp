/*
 * Shows a modal window in which the user picks how many inputs and outputs a plug-in uses and
 * which host channel feeds each of them. Edits go straight into the shared IO map as they are
 * made; Ok and Cancel only decide what ShowModal returns. The channel lists, parameters and
 * commands live as long as the window object, while labels, count lists and layout cells are built
 * in OnOpen for each showing. OnClose sets those aside, and ClearLayout deletes them once the
 * native child windows are gone.
 */
#include "audio/pluginhost/gui/audio_io_window.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/dsp/io_configuration.h"
#include "core/char_string.h"
#include "datamodel/object_info.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "gui/controls/bound_controls.h"
#include "gui/gui_utilities.h"
#include "gui/light_widget_adapter.h"
#include "gui/light_widgets.h"
#include "layout/widget_layout_cell.h"

namespace Orlo::Audio::PluginHost {

namespace {

using DataModel::GUIWidgets::CGUISysParamCheckBox;
using DataModel::GUIWidgets::CGUISysParamDropDownList;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::ICaptureParam;

// The most plug-in channels the window shows rows for; more would make thousands of controls.
constexpr int kMaxRows = 256;

// Sets how many channel lists are created. A null processor or a negative count gives 0, and 300
// channels give 256 rows.
int MaxChannels(const Plugin::IAudioProcessor* processor, bool inputs)
{
    if (!processor)
        return 0;
    const int count = DSP::CountChannels(processor->GetProcessInfo(), inputs);
    return count < 0 ? 0 : (count > kMaxRows ? kMaxRows : count);
}

int CurrentChannels(const Plugin::IAudioProcessor* processor, bool inputs)
{
    return processor ? DSP::CountChannels(processor->GetIOConfiguration(), inputs) : 0;
}

Layout::CLayoutOptions Aligned(int hAlign, int vAlign)
{
    Layout::CLayoutOptions options;
    options.SetHAlign(hAlign);
    options.SetVAlign(vAlign);
    return options;
}

// "%d Inputs" with the item for one channel losing its last letter.
Core::CCharString CountItem(int count, const char* plural)
{
    // With count 1 and "Inputs" the precision is 5, which prints "1 Input"; with 2 it is 6, which
    // prints "2 Inputs".
    Core::CCharString item;
    const int length = int(std::strlen(plural)) - (count == 1 ? 1 : 0);
    item.Format("%d %.*s", count, length, plural);
    return item;
}

} // namespace

// The content of the open window. The cells go first (they watch the widgets' sizes); the group
// cells own none of their children, so every cell is kept here.
struct CAudioPluginIOWindow::SContent
{
    // The host is built with the address of text, so text has to be declared first. It also
    // outlives the host, as members are destroyed in reverse order.
    struct SLabel
    {
        GUI::LightWidgets::CTextLightWidget text{true, true};
        GUI::CLightWidgetAdapter host{&text, 0};
    };

    // Each label is allocated on its own, so its address stays valid when the vector grows. The
    // group and row pointers below, and the hosts inside the labels, rely on that.
    std::vector<std::unique_ptr<SLabel>> labels;
    std::unique_ptr<CGUISysParamDropDownList> inputsCount;
    std::unique_ptr<CGUISysParamDropDownList> outputsCount;
    std::unique_ptr<CGUISysParamCheckBox> mute;
    SLabel* inputGroup = nullptr;
    SLabel* outputGroup = nullptr;
    std::vector<SLabel*> inputRows;
    std::vector<SLabel*> outputRows;
    // Declared last and so destroyed first, before the labels and controls that the cells point
    // to.
    std::vector<std::unique_ptr<Layout::CGroupLayoutCell>> cells;

    // The returned pointer stays owned by cells and is valid until cells is cleared, however many
    // more are added.
    Layout::CGroupLayoutCell* Group(int width, int height, int hMargin, int vMargin, int spacing, int type)
    {
        cells.push_back(
            std::make_unique<Layout::CGroupLayoutCell>(width, height, hMargin, vMargin, spacing, type));
        return cells.back().get();
    }
    GUI::CWidgetLayoutCell* Leaf(GUI::IWidget& widget)
    {
        auto cell = std::make_unique<GUI::CWidgetLayoutCell>(&widget, 0, 0, 0, Layout::kLayoutColumn);
        // Taken before the move, which leaves cell empty, and with its own type, since callers
        // need the widget cell and not just the group cell that the vector stores.
        GUI::CWidgetLayoutCell* leaf = cell.get();
        cells.push_back(std::move(cell));
        return leaf;
    }
    SLabel* Label(GUI::IWidget& parent, const char* text)
    {
        labels.push_back(std::make_unique<SLabel>());
        SLabel* label = labels.back().get();
        label->text.GetText().SetValue(text);
        label->host.CreateIn(parent);
        return label;
    }
};

CAudioPluginIOWindow::CAudioPluginIOWindow(DSP::CProcessorIOMap* ioMap, Plugin::IAudioProcessor* processor,
                                           int hostInputs, int hostOutputs)
    : CWidgetEventsTarget(*CWindow::GetEventsTarget()), m_ioMap(ioMap), m_processor(processor),
      m_hostInputs(hostInputs < 0 ? 0 : hostInputs), m_hostOutputs(hostOutputs < 0 ? 0 : hostOutputs)
{
    const int maxInputs = MaxChannels(processor, true), maxOutputs = MaxChannels(processor, false);
    // The range starts at -1, which stands for an automatic count and is also the default; 0 is a
    // real choice meaning no channels.
    CParamInfo inputsInfo(DataModel::Objects::kParamTypeDiscrete, -1, maxInputs, -1, "Audio Inputs");
    CParamInfo outputsInfo(DataModel::Objects::kParamTypeDiscrete, -1, maxOutputs, -1, "Audio Outputs");
    CParamInfo muteInfo(DataModel::Objects::kParamTypeBoolean, 0, 1, 0, "Mute unused channels");
    // The wrappers read and write the map through its own getters and setters, so a change in a
    // count list reaches the map at once and no copying is needed on Ok.
    m_inputsCount.reset(DataModel::CreateValueWrapper(
        ioMap, &inputsInfo, &DSP::CProcessorIOMap::GetInputsCount, &DSP::CProcessorIOMap::SetInputsCount));
    m_outputsCount.reset(DataModel::CreateValueWrapper(
        ioMap, &outputsInfo, &DSP::CProcessorIOMap::GetOutputsCount, &DSP::CProcessorIOMap::SetOutputsCount));
    m_muteUnused.reset(DataModel::CreateValueWrapper(ioMap, &muteInfo,
                                                     &DSP::CProcessorIOMap::GetMuteUnusedChannels,
                                                     &DSP::CProcessorIOMap::SetMuteUnusedChannels));
    // The commands go through the thread invoker instead of running inside the click, because
    // their handlers destroy the window that contains the clicked button.
    m_okCommand = std::make_unique<System::TAsyncCommand<CAudioPluginIOWindow>>(GetThreadInvoker(), this,
                                                                                &CAudioPluginIOWindow::OnOk);
    m_cancelCommand = std::make_unique<System::TAsyncCommand<CAudioPluginIOWindow>>(
        GetThreadInvoker(), this, &CAudioPluginIOWindow::OnCancel);

    // Each list gets a command that carries its row number, so one handler serves a whole column.
    // Lists and commands share their index, which the destructor uses to disconnect the right
    // pair.
    const auto makeLists = [this](int count, auto& lists, auto& commands,
                                  void (CAudioPluginIOWindow::*handler)(int)) {
        for (int row = 0; row < count; ++row) {
            lists.push_back(std::make_unique<GUI::Widgets::CDropDownList>());
            commands.push_back(std::make_unique<ChannelCommand>(
                Core::TArgCommand<CAudioPluginIOWindow, int>(this, handler), row));
            lists.back()->GetSelectionChangedEvent().AddListener(commands.back().get());
        }
    };
    makeLists(maxInputs, m_inputLists, m_inputCommands, &CAudioPluginIOWindow::OnInputChannelChanged);
    makeLists(maxOutputs, m_outputLists, m_outputCommands, &CAudioPluginIOWindow::OnOutputChannelChanged);

    m_inputsCount->GetValueChangedEvent()->AddListener(&m_inputsCountChanged);
    m_outputsCount->GetValueChangedEvent()->AddListener(&m_outputsCountChanged);
    m_ok.GetClickedEvent().AddListener(m_okCommand.get());
    m_cancel.GetClickedEvent().AddListener(m_cancelCommand.get());
    GUI::CDefaultButtonManager& buttons = GetDefaultButtonManager();
    buttons.WatchButton(m_ok);
    buttons.WatchButton(m_cancel);
    SetCloseOnEscape(true);
}

CAudioPluginIOWindow::~CAudioPluginIOWindow()
{
    // The native window goes first, while this object can still handle the close; ClearLayout then
    // deletes what OnClose set aside. The listeners are disconnected last, before the commands
    // they point to are destroyed with the members.
    DestroyNativeWindow();
    ClearLayout();
    GetDefaultButtonManager().ClearWatches();
    m_ok.GetClickedEvent().Disconnect(m_okCommand.get());
    m_cancel.GetClickedEvent().Disconnect(m_cancelCommand.get());
    m_inputsCount->GetValueChangedEvent()->Disconnect(&m_inputsCountChanged);
    m_outputsCount->GetValueChangedEvent()->Disconnect(&m_outputsCountChanged);
    for (size_t row = 0; row < m_inputLists.size(); ++row)
        m_inputLists[row]->GetSelectionChangedEvent().Disconnect(m_inputCommands[row].get());
    for (size_t row = 0; row < m_outputLists.size(); ++row)
        m_outputLists[row]->GetSelectionChangedEvent().Disconnect(m_outputCommands[row].get());
}

bool CAudioPluginIOWindow::ShowModal(GUI::IWidget* owner)
{
    // Reset for each showing, so a failed creation or a close that doesn't go through Finish
    // returns false.
    m_result = false;
    if (!IsCreated()) {
        // Shown once placed: showing fits the window manager's frame into the work area, a move
        // afterwards would not.
        SetVisible(false);
        if (!(owner ? CreateIn(*owner) : Create(nullptr)))
            return false;
    }
    GUI::CenterWindow(*this);
    SetVisible(true);
    Win32::SetForegroundWindow(GetNativeHandle());
    RunModal(true);
    // The modal loop has ended, so the content that OnClose parked can be deleted now.
    ClearLayout();
    return m_result;
}

bool CAudioPluginIOWindow::OnOpen(const GUI::IWindowCreateEvent& event)
{
    CWidgetEventsTarget::OnOpen(event);
    // Allows Finish to take an answer again when the same object is shown another time.
    m_finished = false;
    GUI::IWidget* content = GetContent();
    if (GetNativeHandle() && content)
        BuildContent(*content);
    return true;
}

void CAudioPluginIOWindow::OnClose(const GUI::IEvent& event)
{
    CWidgetEventsTarget::OnClose(event);
    // The layer destroys the child windows after this: their widgets are deleted once it has.
    if (m_content)
        m_content->cells.clear();
    // Moving the content leaves m_content null, so the list getters return null and
    // UpdateEnabledStates does nothing from here on, while the widgets stay alive in m_closed.
    m_closed = std::move(m_content);
}

void CAudioPluginIOWindow::BuildContent(GUI::IWidget& widget)
{
    // Removes what an earlier showing may have left, so the new cells and widgets start from an
    // empty state.
    ClearLayout();
    // Read once per opening; the numbers appear in the "Automatic" items and do not follow later
    // changes.
    m_currentInputs = CurrentChannels(m_processor, true);
    m_currentOutputs = CurrentChannels(m_processor, false);
    m_content = std::make_unique<SContent>();
    SContent& c = *m_content;
    auto rootCell = std::make_unique<GUI::CWidgetLayoutCell>(&widget, 15, 10, 4, Layout::kLayoutColumn);
    GUI::CWidgetLayoutCell* root = rootCell.get();
    c.cells.push_back(std::move(rootCell));
    const Layout::CLayoutOptions left = Aligned(0, 1);

    // The two count rows: a label 120 wide and a list over the count's parameter, 140 wide.
    const auto countRow = [&](const char* caption, ICaptureParam* param, int current, int maximum,
                              const char* plural, std::unique_ptr<CGUISysParamDropDownList>& list) {
        Layout::CGroupLayoutCell* row = c.Group(0, 0, 0, 0, 0, Layout::kLayoutRow);
        row->SetAutoWidth(true);
        row->SetAutoHeight(true);
        root->AddCell(row, left, 0);
        GUI::CWidgetLayoutCell* label = c.Leaf(c.Label(widget, caption)->host);
        label->SetGroupWidth(120);
        row->AddCell(label, left, 0);
        list = std::make_unique<CGUISysParamDropDownList>(param, false);
        list->CreateIn(widget);
        // The current count is added only while the parameter is automatic: with -1 set and 2
        // channels in use the item reads "Automatic (2)", otherwise just "Automatic".
        Core::CCharString automatic("Automatic");
        if (param->GetValue() < 0)
            automatic.Format("Automatic (%d)", current);
        list->AddItem(automatic.GetString());
        // Item order has to follow the parameter's range from -1 upwards: item 0 is automatic and
        // item n is n - 1 channels. A maximum of 2 gives four items, ending with "2 Inputs".
        for (int count = 0; count <= maximum; ++count)
            list->AddItem(CountItem(count, plural).GetString());
        list->InvalidateAll();
        GUI::CWidgetLayoutCell* listCell = c.Leaf(*list);
        // Measured after the items have been added, so a long text widens the list beyond 140.
        listCell->SetGroupWidth(std::max(140, list->GetIdealWidth()));
        row->AddCell(listCell, left, 0);
    };
    countRow("Audio Inputs:", m_inputsCount.get(), m_currentInputs, GetMaxInputs(), "Inputs", c.inputsCount);
    countRow("Audio Outputs:", m_outputsCount.get(), m_currentOutputs, GetMaxOutputs(), "Outputs",
             c.outputsCount);
    root->AddCell(c.Group(0, 8, 0, 0, 0, Layout::kLayoutColumn), left, 0);

    // The channel columns side by side; rows past 420 of height flow on into further columns.
    std::vector<std::pair<GUI::CWidgetLayoutCell*, GUI::Widgets::CDropDownListWidgetBase*>> channelCells;
    Layout::CGroupLayoutCell* channels = c.Group(0, 0, 0, 0, 4, Layout::kLayoutRow);
    channels->SetAutoWidth(true);
    channels->SetAutoHeight(true);
    root->AddCell(channels, left, 0);
    const auto channelColumn = [&](const char* caption, auto& lists, SContent::SLabel*& group,
                                   std::vector<SContent::SLabel*>& rowLabels) {
        Layout::CGroupLayoutCell* column = c.Group(0, 0, 0, 0, 0, Layout::kLayoutColumn);
        column->SetAutoWidth(true);
        column->SetAutoHeight(true);
        channels->AddCell(column, Aligned(0, 0), 0);
        group = c.Label(widget, caption);
        column->AddCell(c.Leaf(group->host), left, 0);
        Layout::CGroupLayoutCell* rows = c.Group(0, 0, 4, 4, 0, Layout::kLayoutColumn);
        rows->SetReflow(true);
        rows->SetAutoWidth(true);
        rows->SetAutoHeight(true);
        rows->SetMaximumSize({-1, 420});
        column->AddCell(rows, left, 0);
        for (size_t i = 0; i < lists.size(); ++i) {
            Layout::CGroupLayoutCell* row = c.Group(0, 0, 0, 0, 1, Layout::kLayoutRow);
            row->SetAutoWidth(true);
            row->SetAutoHeight(true);
            rows->AddCell(row, left, 0);
            Core::CCharString number;
            // Rows count from 1 for the user while the handlers and the map count from 0: row 0 is
            // shown as "01.".
            number.Format("%02d.", int(i + 1));
            SContent::SLabel* label = c.Label(widget, number.GetString());
            rowLabels.push_back(label);
            row->AddCell(c.Leaf(label->host), left, 0);
            // The list itself is a member made in the constructor; here it only gets its native
            // control, so its listener is still attached from the first showing.
            lists[i]->CreateIn(widget);
            channelCells.emplace_back(c.Leaf(*lists[i]), lists[i].get());
            row->AddCell(channelCells.back().first, left, 0);
        }
    };
    channelColumn("Input Channels", m_inputLists, c.inputGroup, c.inputRows);
    channelColumn("Output Channels", m_outputLists, c.outputGroup, c.outputRows);
    // Both calls need the rows of both columns to exist. The menus also have to be filled before
    // the widths are measured below, since the ideal width depends on the items.
    UpdateEnabledStates();
    FillChannelMenus();
    // Every channel list as wide as the widest item of any ("Channel 24"); no narrower than before.
    int channelWidth = 117;
    for (const auto& [cell, list] : channelCells)
        channelWidth = std::max(channelWidth, list->GetIdealWidth());
    for (const auto& [cell, list] : channelCells)
        cell->SetGroupWidth(channelWidth);

    Layout::CGroupLayoutCell* muteRow = c.Group(0, 0, 0, 0, 5, Layout::kLayoutRow);
    muteRow->SetAutoWidth(true);
    muteRow->SetAutoHeight(true);
    root->AddCell(muteRow, left, 0);
    // The check box is bound to a parameter owned by the window object, which therefore has to
    // outlive it; the destructor's ClearLayout sees to that.
    c.mute = std::make_unique<CGUISysParamCheckBox>(m_muteUnused.get());
    c.mute->CreateIn(widget);
    c.mute->InvalidateAll();
    muteRow->AddCell(c.Leaf(*c.mute), left, 0);
    muteRow->AddCell(c.Leaf(c.Label(widget, "Mute unused channels")->host), left, 0);
    root->AddCell(c.Group(0, 4, 0, 0, 0, Layout::kLayoutColumn), left, 0);

    Layout::CGroupLayoutCell* buttons = c.Group(0, 0, 0, 0, 10, Layout::kLayoutRow);
    buttons->SetAutoWidth(true);
    buttons->SetAutoHeight(true);
    Layout::CLayoutOptions right = Aligned(2, 1);
    right.SetRelativeWidth(1.0f);
    buttons->SetHContentAlign(2);
    root->AddCell(buttons, right, 0);
    m_ok.CreateIn(widget);
    m_cancel.CreateIn(widget);
    m_ok.SetText("Ok");
    m_cancel.SetText("Cancel");
    GetDefaultButtonManager().SetDefaultButton(&m_ok);
    buttons->AddCell(c.Leaf(m_ok), Aligned(0, 1), 0);
    buttons->AddCell(c.Leaf(m_cancel), Aligned(0, 1), 0);

    // Comes last, when all cells have been added and the list widths are settled, so this single
    // pass takes everything into account.
    root->SetAutoWidth(true);
    root->SetAutoHeight(true);
    root->UpdateSize();
    root->Layout({0.0, 0.0}, {0, 0});
}

void CAudioPluginIOWindow::ClearLayout()
{
    // Cells before the widgets they watch, then the widgets.
    if (m_content)
        m_content->cells.clear();
    m_content.reset();
    m_closed.reset();
}

void CAudioPluginIOWindow::UpdateEnabledStates()
{
    if (!m_content)
        return;
    // Rows below the count are enabled: with 2 of 4 channels, rows 0 and 1 are on and 2 and 3 are
    // off. An automatic count of -1, or no map, disables the group label and every row, so single
    // channels can be mapped only under a fixed count.
    const auto update = [](int count, SContent::SLabel* group, const std::vector<SContent::SLabel*>& labels,
                           auto& lists) {
        if (group)
            group->host.SetEnabled(count > 0);
        for (size_t i = 0; i < lists.size(); ++i) {
            const bool enabled = int(i) < count;
            if (i < labels.size())
                labels[i]->host.SetEnabled(enabled);
            lists[i]->SetEnabled(enabled);
        }
    };
    update(m_ioMap ? m_ioMap->GetInputsCount() : -1, m_content->inputGroup, m_content->inputRows,
           m_inputLists);
    update(m_ioMap ? m_ioMap->GetOutputsCount() : -1, m_content->outputGroup, m_content->outputRows,
           m_outputLists);
}

void CAudioPluginIOWindow::FillChannelMenus()
{
    // Resetting and selecting can raise the same event as a user's choice. The flag makes the
    // channel handlers ignore it, so refilling the menus does not overwrite the map.
    m_updating = true;
    const auto fill = [](auto& lists, int hostChannels, auto mapOf) {
        for (size_t i = 0; i < lists.size(); ++i) {
            GUI::Widgets::CDropDownList& list = *lists[i];
            list.ResetContent();
            list.AddItem("None");
            for (int channel = 1; channel <= hostChannels; ++channel) {
                Core::CCharString item;
                item.Format("Channel %d", channel);
                list.AddItem(item.GetString());
            }
            // The map counts host channels from 0 and uses -1 for none, so adding 1 gives the
            // item: -1 selects "None" and 3 selects "Channel 4". The sum is made in 64 bits so
            // that the largest int cannot overflow.
            const int64_t item = int64_t(mapOf(int(i))) + 1;
            // A mapping beyond the host's channels is shown as "None" without changing the map:
            // with 2 host channels there are 3 items, so a mapped 5 becomes item 6 and falls back
            // to 0.
            list.SetCurSel(item >= 0 && item < list.GetCount() ? int(item) : 0);
        }
    };
    fill(m_inputLists, m_hostInputs, [this](int i) { return m_ioMap ? m_ioMap->GetInputMap(i) : -1; });
    fill(m_outputLists, m_hostOutputs, [this](int i) { return m_ioMap ? m_ioMap->GetOutputMap(i) : -1; });
    m_updating = false;
}

void CAudioPluginIOWindow::OnCountChanged()
{
    // A new count changes which rows are usable and may change the mappings too, so both are read
    // again from the map.
    UpdateEnabledStates();
    FillChannelMenus();
}

void CAudioPluginIOWindow::OnInputChannelChanged(int row)
{
    // Reverses the offset used in FillChannelMenus: item 0 stores -1 and "Channel 1" stores 0. A
    // negative selection means nothing is chosen and leaves the map alone.
    const int selected = m_inputLists[size_t(row)]->GetCurSel();
    if (!m_updating && m_ioMap && selected >= 0)
        m_ioMap->SetInputMap(row, selected - 1);
}

void CAudioPluginIOWindow::OnOutputChannelChanged(int row)
{
    const int selected = m_outputLists[size_t(row)]->GetCurSel();
    // The guard and offset match the input handler's; here row is the plug-in's output, and the
    // stored value is the host channel it goes to.
    if (!m_updating && m_ioMap && selected >= 0)
        m_ioMap->SetOutputMap(row, selected - 1);
}

void CAudioPluginIOWindow::OnOk()
{
    Finish(true);
}

void CAudioPluginIOWindow::OnCancel()
{
    Finish(false);
}

void CAudioPluginIOWindow::Finish(bool result)
{
    // A second click posted before the first one closed the window runs as it goes: the first
    // answer stands.
    if (!IsCreated() || m_finished)
        return;
    m_finished = true;
    // Stored before the window is destroyed, since ShowModal reads it once the modal loop has
    // ended.
    m_result = result;
    DestroyNativeWindow();
}

CGUISysParamDropDownList* CAudioPluginIOWindow::GetInputsCountList()
{
    // The list exists only while the window is open, so the pointer must not be held beyond
    // closing.
    return m_content ? m_content->inputsCount.get() : nullptr;
}

CGUISysParamDropDownList* CAudioPluginIOWindow::GetOutputsCountList()
{
    return m_content ? m_content->outputsCount.get() : nullptr;
}

CGUISysParamCheckBox* CAudioPluginIOWindow::GetMuteCheckBox()
{
    return m_content ? m_content->mute.get() : nullptr;
}

bool CAudioPluginIOWindow::IsInputRowEnabled(int index) const
{
    // A negative index becomes a huge size_t and fails the bounds check. The row counts as enabled
    // only if both its label and its list are.
    return m_content && size_t(index) < m_content->inputRows.size() &&
           m_content->inputRows[size_t(index)]->host.IsEnabled() && m_inputLists[size_t(index)]->IsEnabled();
}

bool CAudioPluginIOWindow::IsOutputRowEnabled(int index) const
{
    return m_content && size_t(index) < m_content->outputRows.size() &&
           m_content->outputRows[size_t(index)]->host.IsEnabled() &&
           m_outputLists[size_t(index)]->IsEnabled();
}

bool CAudioPluginIOWindow::IsInputGroupEnabled() const
{
    // False while the window is closed, so it can't be told apart from a disabled group then.
    return m_content && m_content->inputGroup && m_content->inputGroup->host.IsEnabled();
}

bool CAudioPluginIOWindow::IsOutputGroupEnabled() const
{
    return m_content && m_content->outputGroup && m_content->outputGroup->host.IsEnabled();
}

} // namespace Orlo::Audio::PluginHost
