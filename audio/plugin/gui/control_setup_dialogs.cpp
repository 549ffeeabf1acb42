#include "audio/plugin/gui/control_setup_dialogs.h"

#include "core/thread_invoker.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "gui/controls/bound_controls.h"
#include "gui/controls/text_edit_box.h"
#include "gui/light_widget_adapter.h"
#include "gui/light_widgets.h"
#include "layout/table_layout_cell.h"
#include "layout/widget_layout_cell.h"

namespace Orlo::Audio::Plugin {

namespace {

using DataModel::Objects::CParamInfo;
using DataModel::Objects::kParamTypeBoolean;
using DataModel::Objects::kParamTypeDiscrete;

using SettingColumns::Channel;
using SettingColumns::Number;
using SettingColumns::Switch;

std::string Heading(const char* heading, const char* detail)
{
    if (!heading)
        return {};
    return detail ? std::string(heading) + " " + detail : std::string(heading);
}

} // namespace

namespace SettingColumns {

CParamInfo Switch(const char* name)
{
    return CParamInfo(kParamTypeBoolean, 0, 1, 0, name);
}

CParamInfo Channel(bool output)
{
    return CParamInfo(kParamTypeDiscrete, output ? 1 : 0, kMaxMIDIChannel, output ? 1 : 0, "Channel");
}

CParamInfo Number()
{
    return CParamInfo(kParamTypeDiscrete, 0, kMaxMIDIControllerNumber, 65, "CC");
}

CParamInfo Curve()
{
    return CParamInfo(kParamTypeDiscrete, 0, kResponseCurveCount - 1, kLinearResponseCurve, "curve");
}

} // namespace SettingColumns

CGUIThreadEventRelay::CGUIThreadEventRelay(Core::IEventProvider* source, System::IThreadInvoker* invoker)
    : m_source(source), m_invoker(invoker), m_listener(Core::MakeCommand([this] { OnSource(); }))
{
    if (m_source)
        m_source->Connect(m_listener.get());
}

CGUIThreadEventRelay::~CGUIThreadEventRelay()
{
    // After this no notification reaches the relay; a posted one finds its state gone.
    if (m_source)
        m_source->Disconnect(m_listener.get());
}

void CGUIThreadEventRelay::OnSource()
{
    if (!m_invoker || m_invoker->IsInvokerThread()) {
        m_event.Notify();
        return;
    }
    if (m_shared->pending.exchange(true))
        return;
    std::weak_ptr<CShared> weak = m_shared;
    auto deliver = Core::MakeCommand([this, weak] {
        const std::shared_ptr<CShared> shared = weak.lock();
        if (!shared)
            return;
        shared->pending.store(false);
        m_event.Notify();
    });
    if (!m_invoker->InvokeAsync(deliver.release(), true))
        m_shared->pending.store(false);
}

// The cells of the open window; they watch the widgets' sizes, so they go with the window.
struct CControlSetupDialogBase::CLayout
{
    explicit CLayout(GUI::IWidget& content) : root(&content, 10, 10, 5, Layout::kLayoutColumn) {}
    GUI::CWidgetLayoutCell root;
    Layout::CTableLayoutCell table{0, 0, 0, 0, 10, 5};
    std::vector<std::unique_ptr<Layout::ILayoutCell>> cells;
};

CControlSetupDialogBase::CControlSetupDialogBase(const char* title, std::unique_ptr<Core::IEnable> learner,
                                                 Core::IEventProvider* changed,
                                                 System::IThreadInvoker* invoker)
    : CWidgetEventsTarget(*CWindow::GetEventsTarget()), m_title(title), m_learner(std::move(learner)),
      m_relay(changed, invoker)
{
}

CControlSetupDialogBase::~CControlSetupDialogBase()
{
    DestroyNativeWindow();
    Release();
    DeleteRetired();
}

template <class Setting> void CControlSetupDialogBase::AddLearnColumns(Setting& setting, bool output)
{
    Core::IEventProvider* changed = GetChangedEvent();
    const CParamInfo midi = Switch("midiEnabled");
    m_columns.push_back({"Enable", "MIDI", EControl::kCheckBox,
                         Keep(DataModel::CreateValueWrapper(&setting, &midi, &Setting::IsMIDIEnabled,
                                                            &Setting::SetMIDIEnabled, changed))});
    const CParamInfo channel = Channel(output);
    m_columns.push_back({"Channel", output ? "(1-16)" : "(0-16)", EControl::kEditBox,
                         Keep(DataModel::CreateValueWrapper(&setting, &channel, &Setting::GetChannel,
                                                            &Setting::SetChannel, changed))});
    const CParamInfo number = Number();
    m_columns.push_back({"CC", "(0-127)", EControl::kEditBox,
                         Keep(DataModel::CreateValueWrapper(&setting, &number, &Setting::GetNumber,
                                                            &Setting::SetNumber, changed))});
    Core::IEnable& learner = *m_learner;
    const CParamInfo learn = Switch("learn");
    m_columns.push_back(
        {nullptr, nullptr, EControl::kLearnButton,
         Keep(DataModel::CreateValueWrapper(&learner, &learn, &Core::IConstEnable::IsEnabled,
                                            &Core::IEnable::SetEnabled, learner.GetEnableChangedEvent()))});
}

CControlSetupDialogBase::CParamObject* CControlSetupDialogBase::Keep(CParamObject* object)
{
    m_objects.emplace_back(object);
    return object;
}

bool CControlSetupDialogBase::OnOpen(const GUI::IWindowCreateEvent& event)
{
    if (!CWidgetEventsTarget::OnOpen(event))
        return false;
    GUI::IWidget* content = GetContent();
    if (!content)
        return false;
    SetTitle(m_title.GetString());
    DeleteRetired();
    m_layout = std::make_unique<CLayout>(*content);
    m_layout->root.AddCell(&m_layout->table, Layout::CLayoutOptions(), 0);
    m_headings.clear();
    // The headings' row, then the controls' row.
    m_layout->table.AddRow({});
    for (const CColumn& column : m_columns) {
        m_headings.push_back(Heading(column.heading, column.detail));
        auto text = std::make_unique<GUI::LightWidgets::CTextLightWidget>(true, true);
        text->GetText().SetValue(m_headings.back().c_str());
        auto host = std::make_unique<GUI::CLightWidgetAdapter>(text.get(), 0);
        if (host->CreateIn(*content)) {
            auto cell = std::make_unique<GUI::CWidgetLayoutCell>(host.get(), 0, 0, 0, Layout::kLayoutColumn);
            m_layout->table.AddCell(cell.get(), Layout::CLayoutOptions(), 0);
            m_layout->cells.push_back(std::move(cell));
            m_controls.push_back(std::move(host));
            m_texts.push_back(std::move(text));
        }
    }
    m_layout->table.AddRow({});
    for (const CColumn& column : m_columns)
        BuildControl(*content, column);
    m_layout->root.SetAutoWidth(true);
    m_layout->root.SetAutoHeight(true);
    m_layout->root.UpdateSize();
    m_layout->root.Layout({0.0, 0.0}, {0, 0});
    return true;
}

void CControlSetupDialogBase::BuildControl(GUI::IWidget& content, const CColumn& column)
{
    std::unique_ptr<GUI::CWidget> control;
    Core::C2DSize size{0, 0};
    switch (column.kind) {
    case EControl::kCheckBox:
        control = std::make_unique<DataModel::GUIWidgets::CGUISysParamCheckBox>(column.object);
        size = {20, 20};
        break;
    case EControl::kLearnButton: {
        auto box = std::make_unique<DataModel::GUIWidgets::CGUISysParamCheckBox>(column.object);
        box->SetPushLike(true);
        control = std::move(box);
        size = {60, 25};
        break;
    }
    case EControl::kEditBox:
        control = std::make_unique<DataModel::GUIWidgets::CGUISysParamTextEditBox>(column.object);
        size = {30, 20};
        break;
    case EControl::kValueBox:
        control = std::make_unique<DataModel::GUIWidgets::CGUISysParamTextEditBox>(column.object);
        size = {70, 20};
        break;
    case EControl::kCurveList: {
        auto list = std::make_unique<DataModel::GUIWidgets::CGUISysParamDropDownList>(column.object, false);
        control = std::move(list);
        size = {72, 22};
        break;
    }
    }
    if (!column.object || !control->CreateIn(content)) {
        auto empty = std::make_unique<Layout::CGroupLayoutCell>(0, 0, 0, 0, 0, Layout::kLayoutColumn);
        m_layout->table.AddCell(empty.get(), Layout::CLayoutOptions(), 0);
        m_layout->cells.push_back(std::move(empty));
        return;
    }
    // A caption given before the window exists is not shown.
    if (column.kind == EControl::kLearnButton)
        static_cast<DataModel::GUIWidgets::CGUISysParamCheckBox&>(*control).SetText("Learn");
    if (column.kind == EControl::kCurveList) {
        auto& list = static_cast<DataModel::GUIWidgets::CGUISysParamDropDownList&>(*control);
        for (int curve = 0; curve < kResponseCurveCount; ++curve)
            list.AddItem(GetResponseCurveDisplayName(curve, m_outputCurves));
    }
    control->SetSize(size);
    control->InvalidateAll();
    column.object->GetBeginCaptureEvent()->Connect(&m_beginEdit);
    m_listened.push_back(column.object);
    auto cell = std::make_unique<GUI::CWidgetLayoutCell>(control.get(), 0, 0, 0, Layout::kLayoutColumn);
    m_layout->table.AddCell(cell.get(), Layout::CLayoutOptions(), 0);
    m_layout->cells.push_back(std::move(cell));
    m_controls.push_back(std::move(control));
}

void CControlSetupDialogBase::OnClose(const GUI::IEvent& event)
{
    CWidgetEventsTarget::OnClose(event);
    Release();
}

void CControlSetupDialogBase::Release()
{
    // Learning stops with the window; the "Learn" switch follows the learner's event.
    if (m_learner)
        m_learner->SetEnabled(false);
    for (Core::IConstCapture* capture : m_listened)
        capture->GetBeginCaptureEvent()->Disconnect(&m_beginEdit);
    m_listened.clear();
    // Cells watch the widgets. The controls' windows go after their parent's close
    // notification, so their objects wait for the next opening or the dialog's end.
    m_layout.reset();
    for (auto& control : m_controls)
        m_retired.push_back(std::move(control));
    m_controls.clear();
}

void CControlSetupDialogBase::DeleteRetired()
{
    // The hosts go before their texts.
    m_retired.clear();
    m_texts.clear();
}

CGUIControlSetupDialog::CGUIControlSetupDialog(IMIDICCSetting& setting, IConstMIDICCMessage& message,
                                               const DataModel::Objects::IConstParamInfo& parameter,
                                               bool output, System::IThreadInvoker* invoker)
    : CControlSetupDialogBase(
          ("\"" + std::string(parameter.GetName()) + "\"" +
           (output ? " - MIDI & Automation Output Settings" : " - MIDI & Automation Input Settings"))
              .c_str(),
          std::make_unique<CMIDILearner>(&message, &setting, false), setting.GetChangedEvent(), invoker)
{
    using S = IMIDICCSetting;
    using CS = IConstMIDICCSetting;
    Core::IEventProvider* changed = GetChangedEvent();
    m_outputCurves = output;
    if (output) {
        const CParamInfo info = Switch("automationEnabled");
        m_columns.push_back({"Enable", "Autom.", EControl::kCheckBox,
                             Keep(DataModel::CreateValueWrapper(&setting, &info, &CS::IsAutomationEnabled,
                                                                &S::SetAutomationEnabled, changed))});
    }
    AddLearnColumns(setting, output);
    m_columns.push_back({nullptr, nullptr, EControl::kCheckBox, nullptr});
    m_columns.push_back({nullptr, nullptr, EControl::kCheckBox, nullptr});
    const CParamInfo curve = SettingColumns::Curve();
    m_columns.push_back(
        {"Control", "Response", EControl::kCurveList,
         Keep(DataModel::CreateValueWrapper(&setting, &curve, &CS::GetCurve, &S::SetCurve, changed))});
    CParamInfo min(parameter);
    min.SetDefault(parameter.GetMin());
    m_columns.push_back(
        {"Control", "Min", EControl::kValueBox,
         Keep(DataModel::CreateValueWrapper(&setting, &min, &CS::GetMin, &S::SetMin, changed))});
    CParamInfo max(parameter);
    max.SetDefault(parameter.GetMax());
    m_columns.push_back(
        {"Control", "Max", EControl::kValueBox,
         Keep(DataModel::CreateValueWrapper(&setting, &max, &CS::GetMax, &S::SetMax, changed))});
}

CGUIControlSetupDialog::~CGUIControlSetupDialog()
{
    DestroyNativeWindow();
}

CGUIActionTriggerSetupDialog::CGUIActionTriggerSetupDialog(IMIDIActionTriggerSetting& trigger,
                                                           IConstMIDICCMessage& message, const char* name,
                                                           System::IThreadInvoker* invoker)
    : CControlSetupDialogBase(("\"" + std::string(name ? name : "") + "\" - MIDI Control Settings").c_str(),
                              std::make_unique<CMIDITriggerLearner>(&message, &trigger, false),
                              trigger.GetChangedEvent(), invoker)
{
    AddLearnColumns(trigger, false);
}

CGUIActionTriggerSetupDialog::~CGUIActionTriggerSetupDialog()
{
    DestroyNativeWindow();
}

} // namespace Orlo::Audio::Plugin
