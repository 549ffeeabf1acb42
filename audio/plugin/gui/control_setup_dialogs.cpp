/*
 * Builds and runs the small windows in which the user edits the MIDI mapping of one parameter or
 * action trigger. A derived dialog's constructor wraps the setting's getters and setters as
 * parameter objects and lists the columns; OnOpen later turns each column into a heading and a
 * control, lays them out once and throws the layout away. Edits go from a control through its
 * parameter object into the setting, bracketed by the opener's capture gesture, while the
 * setting's change events are moved to the window's thread by a relay. Closing detaches everything
 * but keeps the native controls until the next opening or the destructor, so the same dialog can
 * be opened repeatedly.
 */
#include "audio/plugin/gui/control_setup_dialogs.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "appengine/model/model_lookup.h"
#include "core/thread_invoker.h"
#include "datamodel/guiwidgets/param_text_widgets.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "graphics/fonts.h"
#include "graphics/simple_drawers.h"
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

// Joins the two parts with one blank, so "CC" and "(0-127)" give "CC (0-127)". A null heading
// gives an empty string even when a detail is present.
std::string Heading(const char* heading, const char* detail)
{
    if (!heading)
        return {};
    return detail ? std::string(heading) + " " + detail : std::string(heading);
}

// A converter that writes metric prefixes after a blank ("400 ", "2.20 k") takes the unit right
// after its text; any other text takes one blank before it.
const char* UnitPattern(const DataModel::Objects::IConstParamInfo& info)
{
    const char* unit = info.GetUnit();
    if (!unit || !unit[0])
        return "{text_value}";
    // Stays null when the parameter has no converter; the length is then 0 and the unit gets its
    // own blank.
    char* raw = nullptr;
    // The text of the minimum serves as the sample from which the pattern for every value is
    // chosen.
    if (const DataModel::Objects::IParamValueToText* converter = info.GetValueToText())
        converter->ValueToText(info.GetMin(), &raw);
    // Takes over the converter's buffer, so it is released with delete[] on return.
    const std::unique_ptr<char[]> text(raw);
    const std::size_t length = text ? std::strlen(text.get()) : 0;
    // "400 " matches by its last character; "2.20 k" has length 6, a blank at index 4 and the
    // letter at index 5. "0.50" matches neither test and takes the pattern with a blank. The
    // length checks keep both indexes inside the text, and the cast is needed because isalpha is
    // undefined for negative char values.
    const bool prefixed = length > 0 && (text[length - 1] == ' ' ||
                                         (length > 1 && text[length - 2] == ' ' &&
                                          std::isalpha(static_cast<unsigned char>(text[length - 1]))));
    return prefixed ? "{text_value}{unit}" : "{text_value} {unit}";
}

} // namespace

namespace SettingColumns {

CParamInfo Switch(const char* name)
{
    return CParamInfo(kParamTypeBoolean, 0, 1, 0, name);
}

// An output must name a real channel, so its range and default start at 1, while other settings
// may also hold 0. The "(1-16)" and "(0-16)" headings in AddLearnColumns are written by hand and
// have to follow this range.
CParamInfo Channel(bool output)
{
    return CParamInfo(kParamTypeDiscrete, output ? 1 : 0, kMaxMIDIChannel, output ? 1 : 0, "Channel");
}

CParamInfo Number()
{
    return CParamInfo(kParamTypeDiscrete, 0, kMaxMIDIControllerNumber, 65, "CC");
}

// The range ends at count - 1 because a curve is stored as its index, the same index by which
// BuildControl fills the drop-down list.
CParamInfo Curve()
{
    return CParamInfo(kParamTypeDiscrete, 0, kResponseCurveCount - 1, kLinearResponseCurve, "curve");
}

// Makes the windowless text in which a range limit is shown and edited. The caller owns the
// result; the object and the cursor are passed on as plain pointers, the dialog supplying a cursor
// it holds as a member.
std::unique_ptr<DataModel::GUIWidgets::CGUIParamTextControl>
RangeText(DataModel::Objects::ICaptureParam* object, const Graphics::IFont& font,
          System::ITimerProvider* timers, const GUI::ICursor* cursor)
{
    auto text = std::make_unique<DataModel::GUIWidgets::CGUIParamTextControl>(object, timers, true, false);
    DataModel::Objects::CParamDataToText& builder = text->GetViewer().GetTextBuilder();
    // The pattern has to suit the metric prefixes switched on below: UnitPattern decides whether
    // the blank before the unit comes from the number's text or from the pattern.
    builder.SetPattern(UnitPattern(object->GetInfo()));
    builder.GetNumberFormat().SetMetricPrefixes(true);
    Graphics::CTextDrawer& drawer = text->GetTextDrawer();
    drawer.SetFont(font);
    Graphics::CTextDrawer::TextFormat format;
    format.verticalAlignment = 1;
    format.horizontalAlignment = 2;
    drawer.SetTextFormat(format);
    drawer.SetAutoSize(false, true);
    // Fixes the width at 70 so that the limits line up whatever their text, and carries the
    // current height over.
    text->SetSize({70, text->GetSize().height});
    text->SetPixelRange(100);
    text->SetCursor(cursor);
    return text;
}

} // namespace SettingColumns

// NaN in the setting means that no limit of its own is stored, and m_low is reported instead. With
// NaN stored and m_low at 20 the control reads 20, and the setting still holds NaN because reading
// writes nothing back.
double CSettingRange::GetMin() const
{
    const double value = m_setting.GetMin();
    return std::isnan(value) ? m_low : value;
}

// The upper counterpart of GetMin: a stored NaN reads as m_high, and any other value is passed
// through unchanged.
double CSettingRange::GetMax() const
{
    const double value = m_setting.GetMax();
    return std::isnan(value) ? m_high : value;
}

// Subscribes to the source for the relay's whole life. The listener's command captures this, which
// is why the destructor has to disconnect it. A null source is allowed and gives a relay that
// never fires.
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

// Passes a notification on at once when there is no invoker or the caller is already on its
// thread, and otherwise posts it. Posted notifications are merged: if three changes arrive before
// the invoker's thread gets to run, the first posts a command, the other two return early, and
// listeners are notified once.
void CGUIThreadEventRelay::OnSource()
{
    if (!m_invoker || m_invoker->IsInvokerThread()) {
        m_event.Notify();
        return;
    }
    // The exchange reads and sets the flag in one step, so two threads arriving together cannot
    // both see false and both post.
    if (m_shared->pending.exchange(true))
        return;
    // The queued command holds the state weakly. A shared pointer here would keep the state alive
    // after the relay and defeat the lock() test that protects the captured this.
    std::weak_ptr<CShared> weak = m_shared;
    auto deliver = Core::MakeCommand([this, weak] {
        const std::shared_ptr<CShared> shared = weak.lock();
        if (!shared)
            return;
        // Cleared before notifying, so a change that arrives while listeners are still running
        // posts a new command. Clearing it afterwards would swallow that change.
        shared->pending.store(false);
        m_event.Notify();
    });
    // A failed post leaves nothing in the queue to clear the flag, so it is reset here; otherwise
    // every later change from another thread would be taken for one already pending.
    if (!m_invoker->InvokeAsync(deliver.release(), true))
        m_shared->pending.store(false);
}

// The cells of the open window; they watch the widgets' sizes, so they go with the window.
struct CControlSetupDialogBase::CLayout
{
    CLayout(GUI::IWidget& window, GUI::IWidget& content)
        : root(&window, 0, 0, 0, Layout::kLayoutColumn), inner(&content, 10, 10, 0, Layout::kLayoutColumn)
    {
        // Headings in the dialog's font, their main words bold.
        normal = std::make_unique<Graphics::CSharedFont>(Graphics::GetFontManager(),
                                                         Graphics::GetDefaultSystemFont()->GetDescription());
        // A copy of the normal font, so that changing the weight below leaves the original as it
        // is.
        bold = std::make_unique<Graphics::CSharedFont>(*normal);
        bold->GetDescription().SetWeight(700);
    }
    GUI::CWidgetLayoutCell root;
    GUI::CWidgetLayoutCell inner;
    Layout::CTableLayoutCell table{0, 0, 0, 0, 10, 5};
    // Owns the cells, which AddCell receives as plain pointers. Being declared after the root,
    // inner and table cells, it is destroyed before them.
    std::vector<std::unique_ptr<Layout::ILayoutCell>> cells;
    std::unique_ptr<Graphics::CSharedFont> normal;
    std::unique_ptr<Graphics::CSharedFont> bold;
};

// Sets up the shared state without creating a window. The derived constructor must then fill
// m_params and m_columns, since OnOpen builds from what it finds there. The capture may be null,
// in which case edits simply run without an outer gesture.
CControlSetupDialogBase::CControlSetupDialogBase(const char* title, std::unique_ptr<Core::IEnable> learner,
                                                 Core::IEventProvider* changed, Core::ICapture* capture)
    : CWidgetEventsTarget(*CWindow::GetEventsTarget()), m_title(title), m_capture(capture),
      m_learner(std::move(learner)), m_relay(changed, CWindow::GetThreadInvoker()),
      m_model(nullptr, CWindow::GetThreadInvoker(), nullptr, nullptr),
      m_dragCursor(GUI::CreateStandardCursor(7))
{
    SetCloseOnEscape(true);
}

// The order matters: the native windows go first, while their widget objects still exist, then
// Release detaches whatever a close has not already detached, and finally the retired widgets are
// deleted. After an ordinary close Release finds its lists empty and has little left to do.
CControlSetupDialogBase::~CControlSetupDialogBase()
{
    DestroyNativeWindow();
    Release();
    DeleteRetired();
}

// Adds the four columns both dialogs share: MIDI switch, channel, controller number and "Learn".
// Each column finds its parameter object by the id given to Keep, so the two strings must match,
// and the push order is the order on screen from left to right.
template <class Setting> void CControlSetupDialogBase::AddLearnColumns(Setting& setting, bool output)
{
    Core::IEventProvider* changed = GetChangedEvent();
    const CParamInfo midi = Switch("midiEnabled");
    Keep("midiEnabled", DataModel::CreateValueWrapper(&setting, &midi, &Setting::IsMIDIEnabled,
                                                      &Setting::SetMIDIEnabled, changed));
    m_columns.push_back({"Enable", "MIDI", true, EControl::kCheckBox, "midiEnabled"});
    const CParamInfo channel = Channel(output);
    Keep("channel", DataModel::CreateValueWrapper(&setting, &channel, &Setting::GetChannel,
                                                  &Setting::SetChannel, changed));
    m_columns.push_back({"Channel", output ? "(1-16)" : "(0-16)", false, EControl::kEditBox, "channel"});
    const CParamInfo number = Number();
    Keep("number",
         DataModel::CreateValueWrapper(&setting, &number, &Setting::GetNumber, &Setting::SetNumber, changed));
    m_columns.push_back({"CC", "(0-127)", false, EControl::kEditBox, "number"});
    Core::IEnable& learner = *m_learner;
    const CParamInfo learn = Switch("learn");
    // Bound to the learner and its own event, not to the setting, so the button pops out whenever
    // the learner is switched off, as Release does.
    Keep("learn", DataModel::CreateValueWrapper(&learner, &learn, &Core::IConstEnable::IsEnabled,
                                                &Core::IEnable::SetEnabled, learner.GetEnableChangedEvent()));
    m_columns.push_back({nullptr, nullptr, false, EControl::kLearnButton, "learn"});
}

// Records the object for lookup only if the model accepted it. A refused one stays unknown to
// FindParam, and its column then shows an empty cell.
void CControlSetupDialogBase::Keep(const char* id, CParamObject* object)
{
    if (m_model.AddParam(id, object, nullptr, 1))
        m_params.emplace_back(id, object);
}

DataModel::Objects::ICaptureParam* CControlSetupDialogBase::FindParam(const char* id) const
{
    // The null test comes first because comparing a std::string with a null pointer is undefined;
    // spacer columns do pass a null id and get null back.
    for (const auto& [name, param] : m_params)
        if (id && name == id)
            return param;
    return nullptr;
}

// Finds native controls of the open window; the range texts are looked up with FindValueControl.
// Returns null once the window has closed, because Release clears the list.
GUI::CWidget* CControlSetupDialogBase::FindControl(const char* id) const
{
    for (const auto& [name, control] : m_controlIds)
        if (name == id)
            return control;
    return nullptr;
}

// Range texts are stored without their ids, so the match is made on the parameter object each one
// shows.
DataModel::GUIWidgets::CGUIParamTextControl* CControlSetupDialogBase::FindValueControl(const char* id) const
{
    for (std::size_t i = 0; i < m_valueControls.size(); ++i)
        if (m_valueControls[i]->GetViewer().GetParam() == FindParam(id))
            return m_valueControls[i].get();
    return nullptr;
}

// Builds the window's content anew at each opening from the columns set by the constructor.
// Returns false if the base class refuses, there is no content widget or the content window cannot
// be created.
bool CControlSetupDialogBase::OnOpen(const GUI::IWindowCreateEvent& event)
{
    if (!CWidgetEventsTarget::OnOpen(event))
        return false;
    SetTitle(m_title.GetString());
    GUI::IWidget* window = GetContent();
    if (!window)
        return false;
    // By now the native windows of the previous opening are gone, so the widget objects kept back
    // by Release can be deleted.
    DeleteRetired();
    // The content: windowless texts and range controls over the window colour, native
    // controls as its children.
    m_content = std::make_unique<GUI::CLightWidgetAdapter>(
        new GUI::LightWidgets::CGraphicsLightWidget(
            new Graphics::CColorDrawer(DataModel::GUIWidgets::SystemColor(3), true), 1),
        1);
    if (!m_content->CreateIn(*window))
        return false;
    m_layout = std::make_unique<CLayout>(*window, *m_content);
    m_layout->root.AddCell(&m_layout->inner, Layout::CLayoutOptions(), 0);
    m_layout->inner.AddCell(&m_layout->table, Layout::CLayoutOptions(), 0);
    m_headings.clear();
    // The headings' row, then the controls' row.
    m_layout->table.AddRow({});
    for (const CColumn& column : m_columns)
        BuildHeading(column);
    m_layout->table.AddRow({});
    for (const CColumn& column : m_columns)
        BuildControl(column);
    // These cells extend the controls' row beyond the last heading. The null id makes BuildControl
    // take its empty branch.
    for (int i = 0; i < m_trailingCells; ++i)
        BuildControl({nullptr, nullptr, false, EControl::kNone, nullptr});
    for (GUI::CWidgetLayoutCell* cell : {&m_layout->root, &m_layout->inner}) {
        cell->SetAutoWidth(true);
        cell->SetAutoHeight(true);
    }
    m_layout->root.UpdateSize();
    m_layout->root.Layout({0.0, 0.0}, {0, 0});
    // The cells and fonts go; the widgets keep their places.
    m_layout.reset();
    return true;
}

// The label is shared by three holders: the content shows it, the cell places it, and m_labels
// owns it. Release must therefore take it out of the content before clearing m_labels.
void CControlSetupDialogBase::AddLabel(Layout::IGroupLayoutCell& cell, const char* text,
                                       const Graphics::IFont& font)
{
    auto label = std::make_unique<GUI::LightWidgets::CTextLightWidget>(true, true);
    label->GetTextDrawer().SetFont(font);
    label->GetText().SetValue(text);
    m_content->GetRootLightWidget()->AddChild(label.get(), 0, nullptr);
    auto labelCell =
        std::make_unique<GUI::CLightWidgetLayoutCell>(label.get(), 0, 0, 0, Layout::kLayoutColumn);
    cell.AddCell(labelCell.get(), Layout::CLayoutOptions(), 0);
    m_layout->cells.push_back(std::move(labelCell));
    m_labels.push_back(std::move(label));
}

// Adds one entry to m_headings and one cell to the table for each column, even an empty one, so
// that headings and columns keep the same index.
void CControlSetupDialogBase::BuildHeading(const CColumn& column)
{
    // Two words side by side ("Enable" "MIDI"); an empty heading is an empty cell.
    m_headings.push_back(Heading(column.heading, column.detail));
    auto cell = std::make_unique<Layout::CGroupLayoutCell>(0, 0, 0, 0, 4, Layout::kLayoutRow);
    if (column.heading) {
        AddLabel(*cell, column.heading, *m_layout->bold);
        if (column.detail)
            AddLabel(*cell, column.detail, column.boldDetail ? *m_layout->bold : *m_layout->normal);
    }
    m_layout->table.AddCell(cell.get(), Layout::CLayoutOptions(), 0);
    m_layout->cells.push_back(std::move(cell));
}

// Each path through this method adds exactly one cell to the table. A path that added none would
// shift all later controls under the wrong headings.
void CControlSetupDialogBase::BuildControl(const CColumn& column)
{
    CParamObject* object = FindParam(column.id);
    auto addEmpty = [this] {
        auto empty = std::make_unique<Layout::CGroupLayoutCell>(0, 0, 0, 0, 0, Layout::kLayoutColumn);
        m_layout->table.AddCell(empty.get(), Layout::CLayoutOptions(), 0);
        m_layout->cells.push_back(std::move(empty));
    };
    if (!object) {
        addEmpty();
        return;
    }
    // Range texts are windowless: they join the content's light widgets and need no CreateIn, so
    // they are handled apart from the native controls below.
    if (column.kind == EControl::kValueText) {
        auto text = SettingColumns::RangeText(object, *m_layout->normal, m_model.GetTimerProvider(),
                                              m_dragCursor.get());
        m_content->GetRootLightWidget()->AddChild(text.get(), 0, nullptr);
        auto cell = std::make_unique<GUI::CLightWidgetLayoutCell>(text.get(), 0, 0, 0, Layout::kLayoutColumn);
        m_layout->table.AddCell(cell.get(), Layout::CLayoutOptions(), 0);
        m_layout->cells.push_back(std::move(cell));
        object->GetBeginCaptureEvent()->Connect(&m_beginEdit);
        object->GetEndCaptureEvent()->Connect(&m_endEdit);
        // Remembered so that Release can disconnect the two edit listeners; the parameter object
        // outlives this window.
        m_listened.push_back(object);
        m_valueControls.push_back(std::move(text));
        return;
    }
    std::unique_ptr<GUI::CWidget> control;
    Core::C2DSize size{0, 0};
    switch (column.kind) {
    case EControl::kCheckBox:
        control = std::make_unique<DataModel::GUIWidgets::CGUISysParamCheckBox>(object);
        size = {20, 20};
        break;
    case EControl::kLearnButton: {
        auto box = std::make_unique<DataModel::GUIWidgets::CGUISysParamCheckBox>(object);
        box->SetPushLike(true);
        control = std::move(box);
        size = {60, 25};
        break;
    }
    case EControl::kEditBox:
        control = std::make_unique<DataModel::GUIWidgets::CGUISysParamTextEditBox>(object);
        size = {30, 20};
        break;
    case EControl::kCurveList:
        control = std::make_unique<DataModel::GUIWidgets::CGUISysParamDropDownList>(object, false);
        size = {72, 22};
        break;
    default:
        break;
    }
    // Also catches a kind for which the switch made no control. The column then stays blank and
    // the rest of the dialog still opens.
    if (!control || !control->CreateIn(*m_content)) {
        addEmpty();
        return;
    }
    // A caption given before the window exists is not shown.
    if (column.kind == EControl::kLearnButton)
        static_cast<DataModel::GUIWidgets::CGUISysParamCheckBox&>(*control).SetText("Learn");
    // The cast relies on the switch above having made this class for the same kind.
    if (column.kind == EControl::kCurveList) {
        auto& list = static_cast<DataModel::GUIWidgets::CGUISysParamDropDownList&>(*control);
        // Items are added in index order, so an item's position equals the curve number stored in
        // the setting.
        for (int curve = 0; curve < kResponseCurveCount; ++curve)
            list.AddItem(GetResponseCurveDisplayName(curve, m_outputCurves));
    }
    control->SetSize(size);
    control->InvalidateAll();
    object->GetBeginCaptureEvent()->Connect(&m_beginEdit);
    object->GetEndCaptureEvent()->Connect(&m_endEdit);
    m_listened.push_back(object);
    auto cell = std::make_unique<GUI::CWidgetLayoutCell>(control.get(), 0, 0, 0, Layout::kLayoutColumn);
    m_layout->table.AddCell(cell.get(), Layout::CLayoutOptions(), 0);
    m_layout->cells.push_back(std::move(cell));
    m_controlIds.emplace_back(column.id, control.get());
    m_controls.push_back(std::move(control));
}

void CControlSetupDialogBase::OnBeginEdit()
{
    // The opener's gesture first, so that what the edit changes lands in it.
    if (m_capture)
        m_capture->BeginCapture();
    m_settingsEdited.Notify();
}

// Closes the gesture opened by OnBeginEdit. The same null test guards both, so begin and end stay
// paired.
void CControlSetupDialogBase::OnEndEdit()
{
    if (m_capture)
        m_capture->EndCapture();
}

void CControlSetupDialogBase::OnClose(const GUI::IEvent& event)
{
    CWidgetEventsTarget::OnClose(event);
    Release();
}

// Runs on close and again from the destructor, so each step has to tolerate having been done
// already. It undoes OnOpen: listeners first, then windowless widgets, then native controls.
void CControlSetupDialogBase::Release()
{
    // Learning stops with the window; the "Learn" switch follows the learner's event.
    if (m_learner)
        m_learner->SetEnabled(false);
    // The parameter objects stay for the next opening, which connects again. Connections left
    // behind could make one edit begin the opener's capture twice.
    for (Core::IConstCapture* capture : m_listened) {
        capture->GetBeginCaptureEvent()->Disconnect(&m_beginEdit);
        capture->GetEndCaptureEvent()->Disconnect(&m_endEdit);
    }
    m_listened.clear();
    m_layout.reset();
    // The windowless texts and range controls leave the content at once.
    if (m_content)
        m_content->RemoveAllLightWidgets();
    // Comes after RemoveAllLightWidgets because the content refers to these widgets by plain
    // pointers.
    m_valueControls.clear();
    m_labels.clear();
    m_controlIds.clear();
    // The native windows go after their parent's close notification, so their objects wait
    // for the next opening or the dialog's end.
    for (auto& control : m_controls)
        m_retired.push_back(std::move(control));
    m_controls.clear();
    // Moving leaves m_content null, so a second call skips both steps that use it.
    if (m_content)
        m_retired.push_back(std::move(m_content));
}

// To be called when the retired widgets' native windows no longer exist: at the start of an
// opening, or after DestroyNativeWindow in the destructor.
void CControlSetupDialogBase::DeleteRetired()
{
    m_retired.clear();
}

// Lists the columns for one parameter: nine for an input, ten for an output, which has the
// automation switch in front. A parameter named Cutoff gives the title "Cutoff" - MIDI &
// Automation Output Settings, with the name in quotes.
CGUIControlSetupDialog::CGUIControlSetupDialog(IMIDICCSetting& setting, IConstMIDICCMessage& message,
                                               const DataModel::Objects::IConstParamInfo& parameter,
                                               Core::ICapture* capture, bool output)
    : CControlSetupDialogBase(
          ("\"" + std::string(parameter.GetName()) + "\"" +
           (output ? " - MIDI & Automation Output Settings" : " - MIDI & Automation Input Settings"))
              .c_str(),
          std::make_unique<CMIDILearner>(&message, &setting, false), setting.GetChangedEvent(), capture),
      m_range(setting, parameter)
{
    using S = IMIDICCSetting;
    using CS = IConstMIDICCSetting;
    Core::IEventProvider* changed = GetChangedEvent();
    // Selects which set of curve names BuildControl asks for, so it must be set before the window
    // opens.
    m_outputCurves = output;
    if (output) {
        const CParamInfo info = Switch("automationEnabled");
        Keep("automationEnabled", DataModel::CreateValueWrapper(&setting, &info, &CS::IsAutomationEnabled,
                                                                &S::SetAutomationEnabled, changed));
        m_columns.push_back({"Enable", "Autom.", true, EControl::kCheckBox, "automationEnabled"});
    }
    AddLearnColumns(setting, output);
    // Two empty columns set the learning controls apart from the response curve and range.
    m_columns.push_back({nullptr, nullptr, false, EControl::kNone, nullptr});
    m_columns.push_back({nullptr, nullptr, false, EControl::kNone, nullptr});
    const CParamInfo curve = SettingColumns::Curve();
    Keep("curve", DataModel::CreateValueWrapper(&setting, &curve, &CS::GetCurve, &S::SetCurve, changed));
    m_columns.push_back({"Control", "Response", true, EControl::kCurveList, "curve"});
    // Copying the parameter's description keeps its range, unit and text conversion, so the limit
    // is shown and entered like the parameter itself. Just the default differs: for a parameter
    // from 20 to 20000 it becomes 20 here and 20000 for the maximum below.
    CParamInfo min(parameter);
    min.SetDefault(parameter.GetMin());
    // Goes through m_range and not straight to the setting, so that an unset limit appears as a
    // number instead of NaN.
    Keep("min", DataModel::CreateValueWrapper(&m_range, &min, &CSettingRange::GetMin, &CSettingRange::SetMin,
                                              changed));
    m_columns.push_back({"Control", "Min", true, EControl::kValueText, "min"});
    CParamInfo max(parameter);
    max.SetDefault(parameter.GetMax());
    Keep("max", DataModel::CreateValueWrapper(&m_range, &max, &CSettingRange::GetMax, &CSettingRange::SetMax,
                                              changed));
    m_columns.push_back({"Control", "Max", true, EControl::kValueText, "max"});
}

// The window must go here, while m_range still exists. The base destructor runs after m_range is
// destroyed, and the range controls of an open window would then be bound to a dead object.
CGUIControlSetupDialog::~CGUIControlSetupDialog()
{
    DestroyNativeWindow();
}

// A null name is accepted and shown as an empty pair of quotes. There is no automation, curve or
// range here, just the shared learning columns.
CGUIActionTriggerSetupDialog::CGUIActionTriggerSetupDialog(IMIDIActionTriggerSetting& trigger,
                                                           IConstMIDICCMessage& message, const char* name,
                                                           Core::ICapture* capture)
    : CControlSetupDialogBase(("\"" + std::string(name ? name : "") + "\" - MIDI Control Settings").c_str(),
                              std::make_unique<CMIDITriggerLearner>(&message, &trigger, false),
                              trigger.GetChangedEvent(), capture)
{
    // Passing false gives the channel the range that includes 0, with 0 as its default.
    AddLearnColumns(trigger, false);
    // Adds two blank cells after "Learn" in the controls' row; they have no entry in m_columns and
    // so no heading.
    m_trailingCells = 2;
}

// Closes the window while the object is still a complete trigger dialog, before the base
// destructor begins.
CGUIActionTriggerSetupDialog::~CGUIActionTriggerSetupDialog()
{
    DestroyNativeWindow();
}

} // namespace Orlo::Audio::Plugin
