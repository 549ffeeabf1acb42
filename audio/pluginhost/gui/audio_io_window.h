#pragma once

#include <memory>
#include <vector>

#include "audio/pluginhost/hosted_plugin.h"
#include "audio/pluginhost/processor_io_map.h"
#include "core/command.h"
#include "datamodel/param_capture.h"
#include "gui/controls/drop_down_list.h"
#include "gui/controls/push_button.h"
#include "gui/target_chains.h"
#include "gui/window_classes.h"
#include "system/async_command.h"

namespace Orlo::DataModel::GUIWidgets {
class CGUISysParamCheckBox;
class CGUISysParamDropDownList;
} // namespace Orlo::DataModel::GUIWidgets

// The modal window in which the user wires a hosted plug-in into the host's audio: the plug-in's
// input and output counts ("Automatic" or fixed), the host channel of each plug-in channel and
// whether unused host channels are muted. It edits the map it is given and never applies it: the
// caller compares and applies its copy when ShowModal answers true. Window thread only.
namespace Orlo::Audio::PluginHost {

class CAudioPluginIOWindow : public GUI::CWindow, public GUI::CWidgetEventsTarget
{
public:
    // ioMap and processor are borrowed and must outlive the window; hostInputs and hostOutputs
    // are the host channels the plug-in may be wired to.
    CAudioPluginIOWindow(DSP::CProcessorIOMap* ioMap, Plugin::IAudioProcessor* processor, int hostInputs,
                         int hostOutputs);
    CAudioPluginIOWindow(const CAudioPluginIOWindow&) = delete;
    CAudioPluginIOWindow& operator=(const CAudioPluginIOWindow&) = delete;
    ~CAudioPluginIOWindow() override;

    // Creates the window in owner (null: top-level), centres it, runs it modally and answers
    // true only when "Ok" closed it.
    bool ShowModal(GUI::IWidget* owner);

    // Each plug-in channel row is enabled while it lies within the chosen count.
    void UpdateEnabledStates();
    // Refills every channel list from the map ("None", then the host's channels).
    void FillChannelMenus();
    // Releases the content made when the window opened (a closing window keeps its widgets
    // until its child windows are gone: ShowModal, the next opening or the destructor).
    void ClearLayout();

    // The window's parts, for its callers and tests; the count lists and the check box exist only
    // while the window is open.
    int GetMaxInputs() const { return int(m_inputLists.size()); }
    int GetMaxOutputs() const { return int(m_outputLists.size()); }
    GUI::Widgets::CDropDownList& GetInputChannelList(int index) { return *m_inputLists[size_t(index)]; }
    GUI::Widgets::CDropDownList& GetOutputChannelList(int index) { return *m_outputLists[size_t(index)]; }
    DataModel::GUIWidgets::CGUISysParamDropDownList* GetInputsCountList();
    DataModel::GUIWidgets::CGUISysParamDropDownList* GetOutputsCountList();
    DataModel::GUIWidgets::CGUISysParamCheckBox* GetMuteCheckBox();
    GUI::Widgets::CButton& GetOkButton() { return m_ok; }
    GUI::Widgets::CButton& GetCancelButton() { return m_cancel; }
    // The native widgets of a row (its number label and its list) and of the group labels.
    bool IsInputRowEnabled(int index) const;
    bool IsOutputRowEnabled(int index) const;
    bool IsInputGroupEnabled() const;
    bool IsOutputGroupEnabled() const;

    // ICreatableWindow
    bool Create(Win32::HWND owner) override { return CreateDialogWindow(owner, 0); }
    GUI::IWidgetEventsTarget* GetEventsTarget() override { return this; }

    // IWidgetEventsTarget
    bool OnOpen(const GUI::IWindowCreateEvent& event) override;
    void OnClose(const GUI::IEvent& event) override;

private:
    struct SContent;

    void OnCountChanged();
    void OnInputChannelChanged(int row);
    void OnOutputChannelChanged(int row);
    void OnOk();
    void OnCancel();
    void Finish(bool result);
    void BuildContent(GUI::IWidget& content);

    DSP::CProcessorIOMap* m_ioMap;
    Plugin::IAudioProcessor* m_processor;
    int m_hostInputs;
    int m_hostOutputs;
    int m_currentInputs = 0;
    int m_currentOutputs = 0;

    std::unique_ptr<DataModel::Objects::ICaptureParam> m_inputsCount;
    std::unique_ptr<DataModel::Objects::ICaptureParam> m_outputsCount;
    std::unique_ptr<DataModel::Objects::ICaptureParam> m_muteUnused;
    Core::TCommand<CAudioPluginIOWindow> m_inputsCountChanged{this, &CAudioPluginIOWindow::OnCountChanged};
    Core::TCommand<CAudioPluginIOWindow> m_outputsCountChanged{this, &CAudioPluginIOWindow::OnCountChanged};
    // A channel list's selection carries its row to the handler.
    using ChannelCommand = Core::TArgCommandWrapper<Core::TArgCommand<CAudioPluginIOWindow, int>>;
    std::vector<std::unique_ptr<ChannelCommand>> m_inputCommands;
    std::vector<std::unique_ptr<ChannelCommand>> m_outputCommands;
    std::unique_ptr<System::TAsyncCommand<CAudioPluginIOWindow>> m_okCommand;
    std::unique_ptr<System::TAsyncCommand<CAudioPluginIOWindow>> m_cancelCommand;
    GUI::Widgets::CButton m_ok;
    GUI::Widgets::CButton m_cancel;
    std::vector<std::unique_ptr<GUI::Widgets::CDropDownList>> m_inputLists;
    std::vector<std::unique_ptr<GUI::Widgets::CDropDownList>> m_outputLists;
    bool m_result = false;
    bool m_updating = false;
    bool m_finished = false; // a button has closed the open window
    // The cells, labels and bound controls of the open window.
    std::unique_ptr<SContent> m_content;
    // The content of a closing window, kept until its child windows are gone.
    std::unique_ptr<SContent> m_closed;
};

} // namespace Orlo::Audio::PluginHost
