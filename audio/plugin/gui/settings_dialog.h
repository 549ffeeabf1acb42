#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/plugin/midi_controller.h"
#include "core/command.h"
#include "core/value_holders.h"
#include "datamodel/object_info.h"
#include "datamodel/param_capture.h"
#include "gui/controls/push_button.h"
#include "gui/controls/scrollable_pane.h"
#include "gui/controls/tab_widget.h"
#include "gui/target_chains.h"
#include "gui/window_classes.h"

namespace Orlo::Layout {
class IGroupLayoutCell;
class ILayoutCell;
} // namespace Orlo::Layout

namespace Orlo::GUI {
class CCursor;
class CLightWidgetAdapter;
class ILightWidget;
} // namespace Orlo::GUI

namespace Orlo::Graphics {
class IFont;
} // namespace Orlo::Graphics

namespace Orlo::Audio::Plugin {

class CAudioPluginSkinGUI;

// The settings dialog: the "General", "Control Input" and "Control Output" pages over values the
// opener owns (copies of the settings, plain switches and texts); the opener applies them after
// "Ok". Every control of a page is built when its window opens and released when it closes. GUI
// thread, inside the dialog's modal loop.

// A page: a scrolled content of native controls and texts laid out once when the page opens.
class CSettingsPaneBase : public GUI::Widgets::CScrollablePane, public GUI::CWidgetEventsTarget
{
public:
    CSettingsPaneBase();
    ~CSettingsPaneBase() override;

    GUI::IWidgetEventsTarget* GetEventsTarget() override { return this; }
    bool OnOpen(const GUI::IWindowCreateEvent& event) override;
    void OnClose(const GUI::IEvent& event) override;
    // The native controls as built, in layout order (tests, benchmarks).
    const std::vector<std::unique_ptr<GUI::CWidget>>& GetControls() const { return m_controls; }
    // The texts as shown, in layout order.
    std::vector<std::string> GetTexts() const;

protected:
    using CParamObject = DataModel::Objects::ICaptureParam;
    // Fills the column; the controls made through the helpers below.
    virtual void Build(Layout::IGroupLayoutCell& column) = 0;
    virtual void Release() {}

    // The column's spacing.
    virtual int Spacing() const = 0;
    // Hidden until the whole page is laid out, then shown in one pass; null when it could not be
    // made (an empty cell stands in). align: 0 left, 1 centre, 2 right.
    GUI::CWidget* AddControl(Layout::IGroupLayoutCell& cell, std::unique_ptr<GUI::CWidget> control,
                             const Core::C2DSize& size, int align = 1);
    // A windowless text; without a font the page's own (the system's).
    void AddText(Layout::IGroupLayoutCell& cell, const char* text, int align = 1,
                 const Graphics::IFont* font = nullptr);
    // The text of a range end, dragged to change it (see SettingColumns::RangeText).
    GUI::ILightWidget* AddRangeText(Layout::IGroupLayoutCell& cell, CParamObject* object);
    // The fonts of the open page: the system's, bold, and bold italic.
    const Graphics::IFont& NormalFont() const;
    const Graphics::IFont& BoldFont() const;
    const Graphics::IFont& BoldItalicFont() const;
    // A row (or column) owned by cell.
    Layout::IGroupLayoutCell& AddGroup(Layout::IGroupLayoutCell& cell, int spacing, bool row, int align);
    void AddEmpty(Layout::IGroupLayoutCell& cell);
    // A model object the page owns until it opens again or goes.
    CParamObject* Keep(CParamObject* object);
    // What the last opening built; the pages' destructors call it while their values live.
    void DeleteBuilt();

private:
    struct CBuilt;
    std::vector<std::unique_ptr<CParamObject>> m_objects;
    std::unique_ptr<GUI::CLightWidgetAdapter> m_content;
    std::unique_ptr<CBuilt> m_built;
    std::vector<std::unique_ptr<GUI::CWidget>> m_controls;
    std::vector<std::unique_ptr<GUI::CWidget>> m_retired;
    std::vector<std::string> m_textValues;
    std::unique_ptr<GUI::CCursor> m_dragCursor;
};

// "General": the use-global-skin switch, the skin file path with "Browse...", the output data
// refresh rate; each only when given.
class CGeneralSettingsPane final : public CSettingsPaneBase
{
public:
    CGeneralSettingsPane(DataModel::CCaptureText& skinPath, Core::TValue<bool>* useGlobalSkin,
                         Core::TValue<double>* refreshRate);
    ~CGeneralSettingsPane() override;

    void SetShowSkinSettings(bool show) { m_showSkinSettings = show; }
    bool HasContent() const { return m_showSkinSettings || m_refreshRate; }
    void OnBrowse();

protected:
    int Spacing() const override { return 5; }
    void Build(Layout::IGroupLayoutCell& column) override;
    void Release() override;

private:
    void UpdateEnabled();

    DataModel::CCaptureText& m_skinPath;
    Core::TValue<bool>* m_useGlobalSkin;
    Core::TValue<double>* m_refreshRate;
    bool m_showSkinSettings = true;
    std::vector<GUI::CWidget*> m_skinControls;
    std::unique_ptr<Core::ICommand> m_browse;
    std::unique_ptr<Core::ICommand> m_switchChanged;
    GUI::Widgets::CButton* m_browseButton = nullptr;
};

// "Control Input" / "Control Output": one row per parameter (the shorter of the two lists) with
// the mapping's switches, channel, number, "Learn", response and range; a master row setting a
// column of every row; "Use global setting" greying the page; on the input page "Send MIDI
// events when parameters values change". Edits go straight into the settings through their setters.
class CMIDICCSettingsPane final : public CSettingsPaneBase
{
public:
    CMIDICCSettingsPane(IConstMIDICCMessage& message,
                        std::vector<const DataModel::Objects::IConstParamInfo*> parameters,
                        Containers::IVector<IMIDICCSetting>& settings, Core::TValue<bool>* useGlobal,
                        bool output);
    ~CMIDICCSettingsPane() override;

    enum EColumn
    {
        kAutomationColumn,
        kMIDIColumn,
        kChannelColumn,
        kNumberColumn,
        kLearnColumn,
        kCurveColumn,
        kColumnCount
    };

    void SetSendMIDIOut(Core::TValue<bool>* value) { m_sendMIDIOut = value; }
    // The controls of the open page; null for a column the row or the page lacks.
    GUI::CWidget* GetRowControl(int row, int column) const;
    // The range end text of a row (max: the maximum), or null.
    GUI::ILightWidget* GetRowRangeText(int row, bool max) const;
    GUI::CWidget* GetMasterControl(int column) const { return m_masterControls[std::size_t(column)]; }
    GUI::CWidget* GetUseGlobalBox() const { return m_useGlobalBox; }
    GUI::CWidget* GetSendMIDIOutBox() const { return m_sendMIDIOutBox; }
    int GetSettingsCount() const { return m_settings.GetCount(); }
    int GetRowCount() const;
    // The row learning now, or -1.
    int GetLearningRow() const { return m_learningRow; }

protected:
    int Spacing() const override { return 15; }
    void Build(Layout::IGroupLayoutCell& column) override;
    void Release() override;

private:
    struct CRow;
    enum EMaster
    {
        kMasterAutomation,
        kMasterMIDI,
        kMasterChannel,
        kMasterCurve,
        kMasterCount
    };
    void Listen(Core::IEventProvider* event, std::function<void()> run);
    void OnLearnSwitch(int row);
    void OnMessage();
    void OnMaster(int master);
    void UpdateEnabled();

    IConstMIDICCMessage& m_message;
    std::vector<const DataModel::Objects::IConstParamInfo*> m_parameters;
    Containers::IVector<IMIDICCSetting>& m_settings;
    Core::TValue<bool>* m_useGlobal;
    Core::TValue<bool>* m_sendMIDIOut = nullptr;
    bool m_output;
    std::vector<std::unique_ptr<CRow>> m_rows;
    std::vector<Core::IEnable*> m_switchedControls;
    std::vector<std::array<GUI::CWidget*, kColumnCount>> m_rowControls;
    std::vector<std::array<GUI::ILightWidget*, 2>> m_rowRanges;
    std::array<GUI::CWidget*, kColumnCount> m_masterControls{};
    GUI::CWidget* m_useGlobalBox = nullptr;
    GUI::CWidget* m_sendMIDIOutBox = nullptr;
    Core::TValue<double> m_masters[kMasterCount];
    std::vector<std::unique_ptr<Core::ICommand>> m_listeners;
    std::vector<std::pair<Core::IEventProvider*, Core::ICommand*>> m_connections;
    int m_learningRow = -1;
    bool m_updatingLearn = false;
};

class CPluginSettingsDialog final : public GUI::CWindow, public GUI::CWidgetEventsTarget
{
public:
    static inline const Core::C2DSize kPageSize{735, 510};
    static inline const Core::C2DSize kTabsSize{750, 540};

    // Null values leave their controls out (see the panes).
    CPluginSettingsDialog(IConstMIDICCMessage& message, DataModel::CCaptureText& skinPath,
                          std::vector<const DataModel::Objects::IConstParamInfo*> inputs,
                          Containers::IVector<IMIDICCSetting>& inputSettings,
                          std::vector<const DataModel::Objects::IConstParamInfo*> outputs,
                          Containers::IVector<IMIDICCSetting>& outputSettings,
                          Core::TValue<double>* refreshRate, Core::TValue<bool>* useGlobalSkin,
                          Core::TValue<bool>* useGlobalInputs, Core::TValue<bool>* useGlobalOutputs,
                          Core::TValue<bool>* sendMIDIOut);
    ~CPluginSettingsDialog() override;

    void ShowSkinSettings(bool show) { m_general.SetShowSkinSettings(show); }
    using GUI::CWindow::RunModal;
    // True after "Ok"; Cancel and the close box read as false.
    bool RunModal();
    // An index counted as if "General" were always there; negative: nothing.
    void SelectTab(int index);
    int GetSelectedTab() { return m_tabs.GetSelection(); }
    // The tab selected when the window closed (-1 before that).
    int GetLastTab() const { return m_lastTab; }
    // The tab chosen when the dialog last closed, or -1: selected unchanged when given.
    void RestoreTab(int index);
    bool IsAccepted() const { return m_accepted; }

    GUI::Widgets::CTabWidget& GetTabs() { return m_tabs; }
    CGeneralSettingsPane& GetGeneralPage() { return m_general; }
    CMIDICCSettingsPane& GetInputPage() { return m_inputs; }
    CMIDICCSettingsPane& GetOutputPage() { return m_outputs; }
    GUI::Widgets::CButton& GetOkButton() { return m_ok; }
    GUI::Widgets::CButton& GetCancelButton() { return m_cancel; }

    // ICreatableWindow
    bool Create(Win32::HWND owner) override { return CreateFrameWindow(owner, 0, 0); }
    GUI::IWidgetEventsTarget* GetEventsTarget() override { return this; }
    bool OnOpen(const GUI::IWindowCreateEvent& event) override;
    void OnClose(const GUI::IEvent& event) override;

private:
    struct CLayout;
    void OnOk();
    void OnCancel();

    GUI::Widgets::CTabWidget m_tabs;
    CGeneralSettingsPane m_general;
    CMIDICCSettingsPane m_inputs;
    CMIDICCSettingsPane m_outputs;
    GUI::Widgets::CButton m_ok;
    GUI::Widgets::CButton m_cancel;
    std::unique_ptr<Core::ICommand> m_okCommand;
    std::unique_ptr<Core::ICommand> m_cancelCommand;
    std::unique_ptr<CLayout> m_layout;
    bool m_accepted = false;
    int m_lastTab = -1;
};

// The openers behind "Preset Settings..." (tab -1: the remembered tab; 1 "Control Input", 2
// "Control Output") and "Global Settings...". Each remembers its last tab per GUI object.
void OpenPresetSettings(CAudioPluginSkinGUI& gui, int tab);
void OpenGlobalSettings(CAudioPluginSkinGUI& gui);
// Tests answer the modal dialog through real input queued here, once it is shown.
void (*&SettingsDialogShownHook())(CPluginSettingsDialog& dialog);

} // namespace Orlo::Audio::Plugin
