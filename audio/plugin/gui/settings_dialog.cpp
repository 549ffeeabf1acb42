/*
 * Builds a modal, tabbed settings dialog and runs it over working copies of the settings, writing
 * them back after "Ok". The two openers at the end copy the current state into plain values, bind
 * the dialog to them and store the result; a cancelled run changes nothing outside the copies.
 * Each scrollable page makes its controls when its window opens, through its own Build, and parks
 * them when it closes, because native windows outlast the close notification. The bound objects
 * sit between controls and values, so teardown runs controls first, then objects, then values.
 */
#include "audio/plugin/gui/settings_dialog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "audio/dsp/filter_product_info.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/control_setup_dialogs.h"
#include "audio/plugin/gui/param_menus.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/gui/presets_menu.h"
#include "core/work_clock.h"
#include "datamodel/guiwidgets/param_text_widgets.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "graphics/fonts.h"
#include "graphics/simple_drawers.h"
#include "gui/controls/bound_controls.h"
#include "gui/controls/text_edit_box.h"
#include "gui/cursors.h"
#include "gui/file_dialogs.h"
#include "gui/gui_utilities.h"
#include "gui/light_widget_adapter.h"
#include "gui/light_widgets.h"
#include "layout/table_layout_cell.h"
#include "layout/widget_layout_cell.h"
#include "system/paths.h"

namespace Orlo::Audio::Plugin {

namespace {

using DataModel::Objects::CParamInfo;
using DataModel::Objects::IConstParamInfo;
using DataModel::Objects::kParamTypeBoolean;
using DataModel::Objects::kParamTypeContinuous;
using DataModel::Objects::kParamTypeDiscrete;

using SettingColumns::Channel;
using SettingColumns::Curve;
using SettingColumns::Number;
using SettingColumns::Switch;

// A model parameter over a plain value the opener owns.
template <class T>
DataModel::Objects::ICaptureParam* WrapValue(Core::TValue<T>& value, const CParamInfo& info)
{
    // The casts pick the interface whose getter and setter are passed as member pointers. The
    // wrapper works on value itself, so value has to outlive the wrapper and the controls bound to
    // it.
    return DataModel::CreateValueWrapper(static_cast<Core::TIValue<T>*>(&value), &info,
                                         &Core::TIConstValue<T>::GetValue, &Core::TIValue<T>::SetValue,
                                         value.GetValueChangedEvent());
}

Layout::CLayoutOptions Aligned(int horizontal)
{
    Layout::CLayoutOptions options;
    options.SetHAlign(horizontal);
    return options;
}

} // namespace

// The cells and fonts exist while the page is built: the cells watch the widgets they place.
struct CSettingsPaneBase::CBuilt
{
    CBuilt(GUI::IWidget& content, int spacing) : root(&content, 15, 5, spacing, Layout::kLayoutColumn)
    {
        normal = std::make_unique<Graphics::CSharedFont>(Graphics::GetFontManager(),
                                                         Graphics::GetDefaultSystemFont()->GetDescription());
        // Each font starts as a copy of the one before it, so boldItalic takes its weight of 700
        // from bold. Swapping these steps would lose the weight.
        bold = std::make_unique<Graphics::CSharedFont>(*normal);
        bold->GetDescription().SetWeight(700);
        boldItalic = std::make_unique<Graphics::CSharedFont>(*bold);
        boldItalic->GetDescription().SetItalic(true);
    }
    GUI::CWidgetLayoutCell root;
    std::unique_ptr<Graphics::CSharedFont> normal;
    std::unique_ptr<Graphics::CSharedFont> bold;
    std::unique_ptr<Graphics::CSharedFont> boldItalic;
};

CSettingsPaneBase::CSettingsPaneBase()
    : CWidgetEventsTarget(*CScrollablePane::GetEventsTarget()), m_dragCursor(GUI::CreateStandardCursor(7))
{
}

// By the time this runs the derived part is gone, and a close from here would reach the base's
// Release instead of the page's. The derived destructors therefore destroy the window and call
// DeleteBuilt themselves; the repeat here then finds nothing left to do.
CSettingsPaneBase::~CSettingsPaneBase()
{
    DestroyNativeWindow();
    DeleteBuilt();
}

// Can be called with nothing built and more than once. The light widgets go along with the native
// controls, since the range texts are bound to entries of m_objects too.
void CSettingsPaneBase::DeleteBuilt()
{
    // Controls before the objects they are bound to, objects before the values they wrap.
    m_built.reset();
    if (m_content)
        m_content->RemoveAllLightWidgets();
    m_controls.clear();
    m_retired.clear();
    m_content.reset();
    m_objects.clear();
}

// Holds what AddText added, in order of building. The list is emptied at the next opening rather
// than at closing, so it can still be read after the page has closed. Range texts are not in it.
std::vector<std::string> CSettingsPaneBase::GetTexts() const
{
    return m_textValues;
}

// The three font getters dereference m_built, which exists from just before Build until the layout
// is done. Calling them outside Build is a null dereference.
const Graphics::IFont& CSettingsPaneBase::NormalFont() const
{
    return *m_built->normal;
}

const Graphics::IFont& CSettingsPaneBase::BoldFont() const
{
    return *m_built->bold;
}

const Graphics::IFont& CSettingsPaneBase::BoldItalicFont() const
{
    return *m_built->boldItalic;
}

// Clears the leftovers, makes a hidden content widget, lets the page fill it through Build, lays
// it out once and then shows it. The order matters: AddControl needs a created content widget as
// parent, and the layout needs the finished cells.
bool CSettingsPaneBase::OnOpen(const GUI::IWindowCreateEvent& event)
{
    if (!CWidgetEventsTarget::OnOpen(event))
        return false;
    // What the last opening left: its windows are gone by now.
    m_retired.clear();
    // m_objects is emptied last of these, after m_retired, because the retired controls are still
    // bound to those objects.
    m_content.reset();
    m_textValues.clear();
    m_objects.clear();
    // Texts and range ends are windowless over the window colour; the native controls are the
    // content's children.
    m_content = std::make_unique<GUI::CLightWidgetAdapter>(
        new GUI::LightWidgets::CGraphicsLightWidget(
            new Graphics::CColorDrawer(DataModel::GUIWidgets::SystemColor(3), true), 1),
        1);
    // Hidden until every control is in place and shown.
    m_content->SetVisible(false);
    // A content widget that cannot be created leaves an empty page but does not fail the opening.
    // Build has not run in that case, so no control pointers or listeners exist.
    if (!m_content->CreateIn(*this))
        return true;
    m_built = std::make_unique<CBuilt>(*m_content, Spacing());
    Build(m_built->root);
    m_built->root.SetAutoWidth(true);
    m_built->root.SetAutoHeight(true);
    m_built->root.UpdateSize();
    m_built->root.Layout({0.0, 0.0}, {0, 0});
    // The layout is a single pass. Once the cells are gone, nothing here moves the widgets again,
    // and references returned by AddGroup are dead.
    m_built.reset();
    SetContent(m_content.get(), 0);
    SetVerticalScrollBar(true);
    SetHorizontalScrollBar(true);
    // One pass at the end: a page of many rows is not redrawn control by control.
    for (auto& control : m_controls)
        control->SetVisible(true);
    m_content->SetVisible(true);
    return true;
}

// Release comes before the widgets are hidden, removed or parked, so that the page can still
// disconnect from living controls and drop its raw pointers to them. m_objects is left alone, as
// the parked controls still use it.
void CSettingsPaneBase::OnClose(const GUI::IEvent& event)
{
    CWidgetEventsTarget::OnClose(event);
    Release();
    m_built.reset();
    SetContent(nullptr, 0);
    // Hidden first: the texts leave without a redraw each.
    if (m_content) {
        m_content->SetVisible(false);
        m_content->RemoveAllLightWidgets();
    }
    // The native windows go after this notification: their objects wait for the next opening
    // or the page's end.
    for (auto& control : m_controls)
        m_retired.push_back(std::move(control));
    m_controls.clear();
    if (m_content)
        m_retired.push_back(std::move(m_content));
}

// Returns a pointer that the page goes on owning, or null when the native window could not be
// made. Callers have to allow for null. A size with width 0, as the "Browse..." button passes,
// leaves the control at its own size.
GUI::CWidget* CSettingsPaneBase::AddControl(Layout::IGroupLayoutCell& cell,
                                            std::unique_ptr<GUI::CWidget> control, const Core::C2DSize& size,
                                            int align)
{
    control->SetVisible(false);
    if (!control->CreateIn(*m_content)) {
        // The empty cell takes the place of the failed control; without it the remaining cells of
        // a table row would slip one column to the left.
        AddEmpty(cell);
        return nullptr;
    }
    if (size.width > 0)
        control->SetSize(size);
    control->InvalidateAll();
    cell.AddCell(new GUI::CWidgetLayoutCell(control.get(), 0, 0, 0, Layout::kLayoutColumn), Aligned(align),
                 1);
    m_controls.push_back(std::move(control));
    return m_controls.back().get();
}

// The same light widget goes to two places: the content's widget tree, which draws it, and a
// layout cell, which positions it. Without a font the drawer keeps its own.
void CSettingsPaneBase::AddText(Layout::IGroupLayoutCell& cell, const char* text, int align,
                                const Graphics::IFont* font)
{
    auto* light = new GUI::LightWidgets::CTextLightWidget(true, true);
    if (font)
        light->GetTextDrawer().SetFont(*font);
    light->GetText().SetValue(text);
    m_content->GetRootLightWidget()->AddChild(light, 1, nullptr);
    m_textValues.emplace_back(text);
    cell.AddCell(new GUI::CLightWidgetLayoutCell(light, 0, 0, 0, Layout::kLayoutColumn), Aligned(align), 1);
}

// The returned pointer is good until the page closes, when OnClose removes the light widgets.
// Release must have dropped its copies by then, and it runs first.
GUI::ILightWidget* CSettingsPaneBase::AddRangeText(Layout::IGroupLayoutCell& cell, CParamObject* object)
{
    GUI::ILightWidget* text =
        SettingColumns::RangeText(object, NormalFont(), nullptr, m_dragCursor.get()).release();
    m_content->GetRootLightWidget()->AddChild(text, 1, nullptr);
    cell.AddCell(new GUI::CLightWidgetLayoutCell(text, 0, 0, 0, Layout::kLayoutColumn),
                 Layout::CLayoutOptions(), 1);
    return text;
}

// Adds a nested group and returns it for filling; row true sets its children side by side, false
// stacks them. The reference is valid during Build.
Layout::IGroupLayoutCell& CSettingsPaneBase::AddGroup(Layout::IGroupLayoutCell& cell, int spacing, bool row,
                                                      int align)
{
    auto* group =
        new Layout::CGroupLayoutCell(0, 0, 0, 0, spacing, row ? Layout::kLayoutRow : Layout::kLayoutColumn);
    cell.AddCell(group, Aligned(align), 1);
    return *group;
}

// A group without children. In a table it uses up one column, in a column it leaves a gap made of
// the spacing around it.
void CSettingsPaneBase::AddEmpty(Layout::IGroupLayoutCell& cell)
{
    cell.AddCell(new Layout::CGroupLayoutCell(0, 0, 0, 0, 0, Layout::kLayoutColumn), Layout::CLayoutOptions(),
                 1);
}

// Takes ownership of a bound object and hands the pointer back, so a call can sit inside a
// control's constructor arguments. The object then lives until DeleteBuilt or the next opening, in
// both cases longer than its control.
CSettingsPaneBase::CParamObject* CSettingsPaneBase::Keep(CParamObject* object)
{
    m_objects.emplace_back(object);
    return object;
}

// The General page.

CGeneralSettingsPane::CGeneralSettingsPane(DataModel::CCaptureText& skinPath,
                                           Core::TValue<bool>* useGlobalSkin,
                                           Core::TValue<double>* refreshRate)
    : m_skinPath(skinPath), m_useGlobalSkin(useGlobalSkin), m_refreshRate(refreshRate),
      m_browse(Core::MakeCommand([this] { OnBrowse(); })),
      m_switchChanged(Core::MakeCommand([this] { UpdateEnabled(); }))
{
}

// The window is destroyed here, while this class's Release is still the one OnClose reaches; it
// disconnects m_switchChanged and m_browse before those members die.
CGeneralSettingsPane::~CGeneralSettingsPane()
{
    DestroyNativeWindow();
    DeleteBuilt();
}

// Each part depends on what the opener supplied: a null m_useGlobalSkin or m_refreshRate leaves
// its row out, and m_showSkinSettings decides on the path row. The pointers are the opener's
// values and must outlive the page.
void CGeneralSettingsPane::Build(Layout::IGroupLayoutCell& column)
{
    constexpr int kLeft = 0;
    if (m_useGlobalSkin) {
        Layout::IGroupLayoutCell& row = AddGroup(column, 5, true, kLeft);
        const CParamInfo info = Switch("useGlobalSkin");
        AddControl(row,
                   std::make_unique<DataModel::GUIWidgets::CGUISysParamCheckBox>(
                       Keep(WrapValue(*m_useGlobalSkin, info))),
                   {20, 20});
        AddText(row, "Use global skin");
        m_useGlobalSkin->GetValueChangedEvent()->Connect(m_switchChanged.get());
    }
    if (m_showSkinSettings) {
        AddEmpty(column);
        AddText(column, "Skin file path:", kLeft);
        Layout::IGroupLayoutCell& row = AddGroup(column, 10, true, kLeft);
        auto path = std::make_unique<GUI::Widgets::CTextEditBoxBase>(m_skinPath);
        // A long path keeps its start and its file name in view.
        path->SetPathEllipsis(true);
        // AddControl may return null, and that null is stored as well; UpdateEnabled tests for it.
        m_skinControls.push_back(AddControl(row, std::move(path), {500, 20}));
        auto button = std::make_unique<GUI::Widgets::CButton>();
        button->SetText("Browse...");
        button->GetClickedEvent().Connect(m_browse.get());
        m_browseButton = button.get();
        m_skinControls.push_back(AddControl(row, std::move(button), {}));
    }
    if (m_refreshRate) {
        Layout::IGroupLayoutCell& row = AddGroup(column, 5, true, kLeft);
        AddText(row, "Output data refresh rate:");
        // A whole number of hertz.
        const CParamInfo info(kParamTypeContinuous, 1, 500, 20, "refreshRate", nullptr, nullptr,
                              new DataModel::Objects::CParamValueToText("%.0f", false, "{value}"));
        AddControl(row,
                   std::make_unique<DataModel::GUIWidgets::CGUISysParamTextEditBox>(
                       Keep(WrapValue(*m_refreshRate, info))),
                   {35, 20});
        AddText(row, "Hz");
    }
    // Sets the starting state, since the change event does not report the value the switch already
    // has.
    UpdateEnabled();
}

// Undoes the connections made in Build and forgets the controls, which are parked next. The switch
// value belongs to the opener and lives on, so a connection left behind would call into a closed
// page.
void CGeneralSettingsPane::Release()
{
    if (m_useGlobalSkin)
        m_useGlobalSkin->GetValueChangedEvent()->Disconnect(m_switchChanged.get());
    if (m_browseButton)
        m_browseButton->GetClickedEvent().Disconnect(m_browse.get());
    m_browseButton = nullptr;
    m_skinControls.clear();
}

// Runs once at the end of Build and again at each change of the switch. Without a switch, as in
// the global settings, the path stays editable.
void CGeneralSettingsPane::UpdateEnabled()
{
    // While the global skin is used there is no path of the preset's own to edit.
    const bool enabled = !m_useGlobalSkin || !m_useGlobalSkin->GetValue();
    for (GUI::CWidget* control : m_skinControls)
        if (control)
            control->SetEnabled(enabled);
}

// Offers the current path as the starting file if it is not empty, exists and is not a folder.
// Cancelling leaves the path as it was.
void CGeneralSettingsPane::OnBrowse()
{
    GUI::Dialogs::CFileOpenDialog dialog;
    dialog.AddFileType("Skin Files (*.xml)", "*.xml");
    const char* current = m_skinPath.GetValue();
    if (current[0] && System::FileExists(current) && !System::IsFolder(current))
        dialog.SetFileName(current);
    char* chosen = nullptr;
    const bool ok = dialog.Run(this, chosen);
    // The dialog returns the name in an array the caller must free. Taking it over before testing
    // ok frees it on the cancelled path too; a null pointer is harmless here.
    const std::unique_ptr<char[]> owned(chosen);
    if (ok && chosen)
        m_skinPath.SetValue(chosen);
}

// The MIDI CC pages.

struct CMIDICCSettingsPane::CRow
{
    CRow(IMIDICCSetting& setting, const IConstParamInfo& parameter) : range(setting, parameter) {}
    CSettingRange range;
    Core::TValue<bool> learn{false};
};

// The page keeps references to message and settings and the parameter pointers, so the opener must
// keep these alive longer than the page. Parameter i and setting i form row i. output chooses the
// automation column, the channel range and the curve names.
CMIDICCSettingsPane::CMIDICCSettingsPane(IConstMIDICCMessage& message,
                                         std::vector<const DataModel::Objects::IConstParamInfo*> parameters,
                                         Containers::IVector<IMIDICCSetting>& settings,
                                         Core::TValue<bool>* useGlobal, bool output)
    : m_message(message), m_parameters(std::move(parameters)), m_settings(settings), m_useGlobal(useGlobal),
      m_output(output)
{
    // A line of the scroll bars: 5 pixels across, a row down.
    SetHorizontalStep(5);
    SetVerticalStep(20);
}

// Release has normally run already through OnClose; the second call finds empty lists. DeleteBuilt
// has to happen here rather than in the base, because the bound objects wrap m_masters and the
// rows, which are members of this class.
CMIDICCSettingsPane::~CMIDICCSettingsPane()
{
    DestroyNativeWindow();
    Release();
    DeleteBuilt();
}

// The shorter list decides, so that neither is indexed past its end: 10 settings and 8 parameters
// give 8 rows.
int CMIDICCSettingsPane::GetRowCount() const
{
    return std::min(m_settings.GetCount(), int(m_parameters.size()));
}

// Index 0 of a row's pair is the minimum, 1 the maximum. After Release the list is empty and the
// answer is null for any row.
GUI::ILightWidget* CMIDICCSettingsPane::GetRowRangeText(int row, bool max) const
{
    if (row < 0 || row >= int(m_rowRanges.size()))
        return nullptr;
    return m_rowRanges[std::size_t(row)][max ? 1 : 0];
}

// Null also stands for a column that the page does not show, such as automation on the input page,
// and for a control that could not be created.
GUI::CWidget* CMIDICCSettingsPane::GetRowControl(int row, int column) const
{
    if (row < 0 || row >= int(m_rowControls.size()) || column < 0 || column >= kColumnCount)
        return nullptr;
    return m_rowControls[std::size_t(row)][std::size_t(column)];
}

// Connects a function to an event for as long as the page is open. m_listeners owns the command,
// m_connections remembers the pair for Release to disconnect. A null event is ignored.
void CMIDICCSettingsPane::Listen(Core::IEventProvider* event, std::function<void()> run)
{
    if (!event)
        return;
    m_listeners.push_back(Core::MakeCommand(std::move(run)));
    event->Connect(m_listeners.back().get());
    m_connections.emplace_back(event, m_listeners.back().get());
}

// Fills one table with a heading row, a master row and a row per setting. The rows must add the
// same cells in the same order: name, gap, automation on the output page, MIDI, channel, CC,
// Learn, two gaps, curve, min, max. That makes 11 columns for inputs and 12 for outputs.
void CMIDICCSettingsPane::Build(Layout::IGroupLayoutCell& column)
{
    using S = IMIDICCSetting;
    using CS = IConstMIDICCSetting;
    constexpr int kLeft = 0;
    // Registers a control to be greyed along with the "Use global setting" switch and passes it
    // through. Without that switch the list stays empty and nothing is ever greyed. The parameter
    // is generic because native controls and range texts both pass through here.
    auto followSwitch = [this](auto* control) {
        if (control && m_useGlobal)
            m_switchedControls.push_back(control);
        return control;
    };
    auto checkBox = [this](CParamObject* object) {
        return std::make_unique<DataModel::GUIWidgets::CGUISysParamCheckBox>(object);
    };
    auto editBox = [this](CParamObject* object) {
        return std::make_unique<DataModel::GUIWidgets::CGUISysParamTextEditBox>(object);
    };
    auto curveList = [this](CParamObject* object) {
        auto list = std::make_unique<DataModel::GUIWidgets::CGUISysParamDropDownList>(object, false);
        return list;
    };
    auto fillCurves = [this](GUI::CWidget* control) {
        if (!control)
            return;
        // The cast relies on fillCurves being called just with controls made by curveList.
        auto& list = static_cast<DataModel::GUIWidgets::CGUISysParamDropDownList&>(*control);
        // Items are added in curve order, so an item's position in the list equals its curve
        // number.
        for (int curve = 0; curve < kResponseCurveCount; ++curve)
            list.AddItem(GetResponseCurveDisplayName(curve, m_output));
    };

    // The rows of the last opening are freed here, not in Release. By now OnOpen has destroyed the
    // parked controls and the objects that wrapped the rows' learn values and ranges.
    m_rows.clear();
    if (m_useGlobal) {
        Layout::IGroupLayoutCell& row = AddGroup(column, 5, true, kLeft);
        const CParamInfo info = Switch("useGlobal");
        // Not passed through followSwitch: if the box greyed itself, the global setting could not
        // be switched off again.
        m_useGlobalBox = AddControl(row, checkBox(Keep(WrapValue(*m_useGlobal, info))), {20, 20});
        AddText(row, "Use global setting");
        Listen(m_useGlobal->GetValueChangedEvent(), [this] { UpdateEnabled(); });
    }
    if (m_sendMIDIOut && !m_output) {
        Layout::IGroupLayoutCell& row = AddGroup(column, 5, true, kLeft);
        const CParamInfo info = Switch("sendMIDIOut");
        m_sendMIDIOutBox =
            followSwitch(AddControl(row, checkBox(Keep(WrapValue(*m_sendMIDIOut, info))), {20, 20}));
        AddText(row, "Send MIDI events when parameters values change");
    }

    auto* table = new Layout::CTableLayoutCell(0, 0, 0, 0, 10, 5);
    column.AddCell(table, Aligned(kLeft), 1);
    // Headings are bold but for the ranges under "Channel" and "CC".
    auto heading = [&](const char* top, const char* bottom, bool boldBottom = true) {
        Layout::IGroupLayoutCell& cell = AddGroup(*table, 0, false, 1);
        AddText(cell, top, 1, &BoldFont());
        AddText(cell, bottom, 1, boldBottom ? &BoldFont() : &NormalFont());
    };
    table->AddRow({});
    AddText(*table, "Parameter Name", 1, &BoldFont());
    AddEmpty(*table);
    if (m_output)
        heading("Enable", "Autom.");
    heading("Enable", "MIDI");
    heading("Channel", m_output ? "(1-16)" : "(0-16)", false);
    heading("CC", "(0-127)", false);
    // The first of these three gaps stands above the Learn buttons, the other two above the gaps
    // each row adds before its curve list.
    for (int i = 0; i < 3; ++i)
        AddEmpty(*table);
    heading("Control", "Response");
    heading("Control", "Min");
    heading("Control", "Max");
    table->AddRow({});

    // The masters start unticked, at the lowest channel and at "Linear"; building the rows
    // writes nothing into the settings.
    table->AddRow({});
    AddText(*table, "All Parameters ", kLeft, &BoldItalicFont());
    AddEmpty(*table);
    const CParamInfo automationInfo = Switch("automation");
    const CParamInfo midiInfo = Switch("midi");
    const CParamInfo channelInfo = Channel(m_output);
    const CParamInfo numberInfo = Number();
    const CParamInfo curveInfo = Curve();
    // The starting values are set before the masters' listeners are connected further down. With
    // the order reversed, each one that changed a master would run OnMaster and overwrite the
    // settings of all rows. At a reopening the old listeners are already gone through Release.
    m_masters[kMasterAutomation].SetValue(0);
    m_masters[kMasterMIDI].SetValue(0);
    m_masters[kMasterChannel].SetValue(channelInfo.GetDefault());
    m_masters[kMasterCurve].SetValue(kLinearResponseCurve);
    m_masterControls.fill(nullptr);
    if (m_output)
        m_masterControls[kAutomationColumn] = followSwitch(AddControl(
            *table, checkBox(Keep(WrapValue(m_masters[kMasterAutomation], automationInfo))), {20, 20}));
    m_masterControls[kMIDIColumn] = followSwitch(
        AddControl(*table, checkBox(Keep(WrapValue(m_masters[kMasterMIDI], midiInfo))), {20, 20}));
    m_masterControls[kChannelColumn] = followSwitch(
        AddControl(*table, editBox(Keep(WrapValue(m_masters[kMasterChannel], channelInfo))), {30, 20}));
    // Covers CC, Learn and the two gaps, none of which has a master. Min and max have none either,
    // so the row simply ends after the curve list.
    for (int i = 0; i < 4; ++i)
        AddEmpty(*table);
    GUI::CWidget* masterCurves = followSwitch(
        AddControl(*table, curveList(Keep(WrapValue(m_masters[kMasterCurve], curveInfo))), {72, 22}));
    fillCurves(masterCurves);
    m_masterControls[kCurveColumn] = masterCurves;
    // master is captured by value, since the loop variable is gone when the event fires.
    for (int master = 0; master < kMasterCount; ++master)
        Listen(m_masters[master].GetValueChangedEvent(), [this, master] { OnMaster(master); });
    table->AddRow({-1.0, 5, 0.0});

    const int rows = GetRowCount();
    for (int i = 0; i < rows; ++i) {
        IMIDICCSetting& setting = *m_settings.GetAt(i);
        const IConstParamInfo& parameter = *m_parameters[std::size_t(i)];
        // The wrappers of the row share this event as their change event, which is how a write by
        // a master or by Learn can show up in the row's controls.
        Core::IEventProvider* changed = setting.GetChangedEvent();
        table->AddRow({});
        AddText(*table, parameter.GetName(), kLeft, &NormalFont());
        AddEmpty(*table);
        // The reference is used within this pass alone, because a later emplace_back may move the
        // arrays.
        std::array<GUI::CWidget*, kColumnCount>& controls = m_rowControls.emplace_back();
        controls.fill(nullptr);
        if (m_output)
            controls[kAutomationColumn] = followSwitch(AddControl(
                *table,
                checkBox(Keep(DataModel::CreateValueWrapper(
                    &setting, &automationInfo, &CS::IsAutomationEnabled, &S::SetAutomationEnabled, changed))),
                {20, 20}));
        controls[kMIDIColumn] = followSwitch(
            AddControl(*table,
                       checkBox(Keep(DataModel::CreateValueWrapper(&setting, &midiInfo, &CS::IsMIDIEnabled,
                                                                   &S::SetMIDIEnabled, changed))),
                       {20, 20}));
        controls[kChannelColumn] =
            followSwitch(AddControl(*table,
                                    editBox(Keep(DataModel::CreateValueWrapper(
                                        &setting, &channelInfo, &CS::GetChannel, &S::SetChannel, changed))),
                                    {30, 20}));
        controls[kNumberColumn] =
            followSwitch(AddControl(*table,
                                    editBox(Keep(DataModel::CreateValueWrapper(
                                        &setting, &numberInfo, &CS::GetNumber, &S::SetNumber, changed))),
                                    {30, 20}));
        // Allocated on its own so that range and learn keep their addresses while m_rows grows;
        // the wrappers made below point into the row.
        auto row = std::make_unique<CRow>(setting, parameter);
        CSettingRange& ends = row->range;
        Core::TValue<bool>& learn = row->learn;
        const CParamInfo learnInfo = Switch("learn");
        auto button = checkBox(Keep(WrapValue(learn, learnInfo)));
        // Drawn as a button that stays pressed while its value is true, which shows the row that
        // is learning.
        button->SetPushLike(true);
        auto* learnButton = button.get();
        controls[kLearnColumn] = followSwitch(AddControl(*table, std::move(button), {60, 25}));
        // The caption goes to the made window.
        learnButton->SetText("Learn");
        // i is also the row's index in m_rows, as each pass pushes exactly one row. OnLearnSwitch
        // depends on that.
        Listen(learn.GetValueChangedEvent(), [this, i] { OnLearnSwitch(i); });
        m_rows.push_back(std::move(row));
        AddEmpty(*table);
        AddEmpty(*table);
        GUI::CWidget* curves =
            followSwitch(AddControl(*table,
                                    curveList(Keep(DataModel::CreateValueWrapper(
                                        &setting, &curveInfo, &CS::GetCurve, &S::SetCurve, changed))),
                                    {72, 22}));
        fillCurves(curves);
        controls[kCurveColumn] = curves;
        // The two ends are described by copies of the parameter's own info with another name and
        // default. A parameter "Cutoff" gives "Min Cutoff", defaulting to its lowest value, and
        // "Max Cutoff", defaulting to its highest, so the defaults together span the full range.
        CParamInfo min(parameter);
        min.SetName(("Min " + std::string(parameter.GetName())).c_str());
        min.SetDefault(parameter.GetMin());
        std::array<GUI::ILightWidget*, 2>& ranges = m_rowRanges.emplace_back();
        ranges[0] = followSwitch(
            AddRangeText(*table, Keep(DataModel::CreateValueWrapper(&ends, &min, &CSettingRange::GetMin,
                                                                    &CSettingRange::SetMin, changed))));
        CParamInfo max(parameter);
        max.SetName(("Max " + std::string(parameter.GetName())).c_str());
        max.SetDefault(parameter.GetMax());
        ranges[1] = followSwitch(
            AddRangeText(*table, Keep(DataModel::CreateValueWrapper(&ends, &max, &CSettingRange::GetMax,
                                                                    &CSettingRange::SetMax, changed))));
    }
    Listen(m_message.GetChangedEvent(), [this] { OnMessage(); });
    UpdateEnabled();
}

// Disconnects first, since the events would otherwise keep pointers to commands that m_listeners
// is about to free. The raw pointers go next, before OnClose deletes the texts and parks the
// controls. Safe to repeat.
void CMIDICCSettingsPane::Release()
{
    for (auto& [event, command] : m_connections)
        event->Disconnect(command);
    m_connections.clear();
    m_listeners.clear();
    // The rows' learn switches stay until the retired controls bound to them are gone.
    m_switchedControls.clear();
    m_rowControls.clear();
    m_rowRanges.clear();
    m_masterControls.fill(nullptr);
    m_useGlobalBox = nullptr;
    m_sendMIDIOutBox = nullptr;
    m_learningRow = -1;
}

// Reaches the controls that followSwitch collected: masters, rows and the MIDI out box.
void CMIDICCSettingsPane::UpdateEnabled()
{
    // The values under a greyed page keep what they hold: the opener decides on "Ok".
    const bool enabled = !m_useGlobal || !m_useGlobal->GetValue();
    for (Core::IEnable* control : m_switchedControls)
        control->SetEnabled(enabled);
}

// Called for each change of a row's Learn value, by the user or by the loop below. For example,
// with row 2 learning and row 5 pressed, the loop clears row 2, the nested call for row 2 returns
// at the guard, and m_learningRow becomes 5.
void CMIDICCSettingsPane::OnLearnSwitch(int row)
{
    if (m_updatingLearn)
        return;
    if (!m_rows[std::size_t(row)]->learn.GetValue()) {
        // A row switched off ends learning if it is the one that learns; otherwise the learning
        // row is left alone.
        if (m_learningRow == row)
            m_learningRow = -1;
        return;
    }
    // One row learns at a time.
    m_updatingLearn = true;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (int(i) != row)
            m_rows[i]->learn.SetValue(false);
    m_updatingLearn = false;
    m_learningRow = row;
    // The last control change counts, even one that came before the button was pressed.
    OnMessage();
}

// Copies channel and controller number of the last control change into the learning row. Learning
// does not end here: further control changes overwrite the row until its button is released or
// another row takes over. With no learning row the index is -1 and nothing happens.
void CMIDICCSettingsPane::OnMessage()
{
    if (m_learningRow < 0 || m_learningRow >= m_settings.GetCount())
        return;
    IMIDICCSetting& setting = *m_settings.GetAt(m_learningRow);
    setting.SetChannel(m_message.GetChannel());
    setting.SetNumber(m_message.GetController());
}

// Writes one master's value into the setting of each row shown. This happens at a change of the
// master and is no lasting link, so a row can be edited separately afterwards and keeps its value
// until that master changes again.
void CMIDICCSettingsPane::OnMaster(int master)
{
    // The masters hold doubles whatever they stand for: switches are read as on from 0.5 upwards,
    // while channel and curve are cut to an int, so 3.0 becomes 3.
    const double value = m_masters[master].GetValue();
    const int rows = GetRowCount();
    for (int i = 0; i < rows; ++i) {
        IMIDICCSetting& setting = *m_settings.GetAt(i);
        switch (master) {
        case kMasterAutomation:
            setting.SetAutomationEnabled(value >= 0.5);
            break;
        case kMasterMIDI:
            setting.SetMIDIEnabled(value >= 0.5);
            break;
        case kMasterChannel:
            setting.SetChannel(int(value));
            break;
        case kMasterCurve:
            setting.SetCurve(int(value));
            break;
        default:
            break;
        }
    }
}

// The dialog.

struct CPluginSettingsDialog::CLayout
{
    explicit CLayout(GUI::IWidget& content) : root(&content, 4, 4, 4, Layout::kLayoutColumn) {}
    GUI::CWidgetLayoutCell root;
};

// Both openers use this one dialog, and a null pointer drops the matching row. The preset settings
// pass no refresh rate; the global settings pass none of the three "use global" switches.
// Everything handed in by reference or pointer stays the opener's and must outlive the dialog.
CPluginSettingsDialog::CPluginSettingsDialog(
    IConstMIDICCMessage& message, DataModel::CCaptureText& skinPath,
    std::vector<const IConstParamInfo*> inputs, Containers::IVector<IMIDICCSetting>& inputSettings,
    std::vector<const IConstParamInfo*> outputs, Containers::IVector<IMIDICCSetting>& outputSettings,
    Core::TValue<double>* refreshRate, Core::TValue<bool>* useGlobalSkin, Core::TValue<bool>* useGlobalInputs,
    Core::TValue<bool>* useGlobalOutputs, Core::TValue<bool>* sendMIDIOut)
    : CWidgetEventsTarget(*CWindow::GetEventsTarget()), m_general(skinPath, useGlobalSkin, refreshRate),
      m_inputs(message, std::move(inputs), inputSettings, useGlobalInputs, false),
      m_outputs(message, std::move(outputs), outputSettings, useGlobalOutputs, true)
{
    m_inputs.SetSendMIDIOut(sendMIDIOut);
    // Enter presses the focused button, Ok when none has the focus; Escape cancels.
    GUI::CDefaultButtonManager& buttons = GetDefaultButtonManager();
    buttons.WatchButton(m_ok);
    buttons.WatchButton(m_cancel);
    buttons.SetDefaultButton(&m_ok);
    SetCloseOnEscape(true);
}

// The window goes first, while pages and buttons still exist to be closed. Then the watches and
// click connections are removed, because they point at members about to be destroyed. The commands
// are null if OnOpen never got as far as creating them.
CPluginSettingsDialog::~CPluginSettingsDialog()
{
    DestroyNativeWindow();
    GetDefaultButtonManager().ClearWatches();
    if (m_okCommand)
        m_ok.GetClickedEvent().Disconnect(m_okCommand.get());
    if (m_cancelCommand)
        m_cancel.GetClickedEvent().Disconnect(m_cancelCommand.get());
}

bool CPluginSettingsDialog::OnOpen(const GUI::IWindowCreateEvent& event)
{
    if (!CWidgetEventsTarget::OnOpen(event))
        return false;
    // The busy cursor while the pages are made, the one before it again after.
    struct CBusyCursor
    {
        // SetCursor returns the cursor it replaces. Restoring it in the destructor covers the
        // early returns below as well.
        Win32::HCURSOR before = Win32::SetCursor(GUI::GetSystemCursor(11));
        ~CBusyCursor() { Win32::SetCursor(before); }
    } busy;
    GUI::IWidget* content = GetContent();
    if (!content)
        return false;
    m_layout = std::make_unique<CLayout>(*content);
    if (!m_tabs.CreateIn(*content))
        return false;
    m_layout->root.AddCell(new GUI::CWidgetLayoutCell(&m_tabs, 0, 0, 0, Layout::kLayoutColumn),
                           Layout::CLayoutOptions(), 1);
    // Pages are added just when they have something to show, so a tab's position depends on the
    // pages before it: without "General", "Control Input" is tab 0.
    auto addPage = [this](GUI::Widgets::CScrollablePane& page, const char* label) {
        page.SetSize(kPageSize);
        page.SetPosition(Core::C2DPoint(5, 24));
        m_tabs.AddTab(&page, label, 0);
    };
    if (m_general.HasContent())
        addPage(m_general, "General");
    if (m_inputs.GetSettingsCount() > 0)
        addPage(m_inputs, "Control Input");
    if (m_outputs.GetSettingsCount() > 0)
        addPage(m_outputs, "Control Output");
    m_tabs.SetSize(kTabsSize);
    m_ok.SetText("Ok");
    m_cancel.SetText("Cancel");
    if (!m_ok.CreateIn(*content) || !m_cancel.CreateIn(*content))
        return false;
    auto* buttons = new Layout::CGroupLayoutCell(0, 0, 2, 2, 5, Layout::kLayoutRow);
    buttons->AddCell(new GUI::CWidgetLayoutCell(&m_ok, 0, 0, 0, Layout::kLayoutColumn),
                     Layout::CLayoutOptions(), 1);
    buttons->AddCell(new GUI::CWidgetLayoutCell(&m_cancel, 0, 0, 0, Layout::kLayoutColumn),
                     Layout::CLayoutOptions(), 1);
    m_layout->root.AddCell(buttons, Aligned(2), 1);
    m_layout->root.SetAutoWidth(true);
    m_layout->root.SetAutoHeight(true);
    m_layout->root.UpdateSize();
    m_layout->root.Layout({0.0, 0.0}, {0, 0});
    // The buttons are members and keep their connections when the window closes. The test prevents
    // a second connection at a reopening, which would run OnOk or OnCancel twice per click.
    if (!m_okCommand) {
        m_okCommand = Core::MakeCommand([this] { OnOk(); });
        m_ok.GetClickedEvent().Connect(m_okCommand.get());
        m_cancelCommand = Core::MakeCommand([this] { OnCancel(); });
        m_cancel.GetClickedEvent().Connect(m_cancelCommand.get());
    }
    return true;
}

void CPluginSettingsDialog::OnClose(const GUI::IEvent& event)
{
    // Read before RemoveAllTabs, after which there is no selection to remember. RunSettingsDialog
    // fetches it through GetLastTab once the window is gone.
    m_lastTab = m_tabs.GetSelection();
    CWidgetEventsTarget::OnClose(event);
    m_tabs.RemoveAllTabs();
    m_layout.reset();
}

void CPluginSettingsDialog::OnOk()
{
    // Set before the window is destroyed, because that ends the modal loop and RunModal then
    // returns this flag.
    m_accepted = true;
    DestroyNativeWindow();
}

void CPluginSettingsDialog::OnCancel()
{
    m_accepted = false;
    DestroyNativeWindow();
}

// Skips the loop when there is no window, for instance if the dialog was closed between being
// shown and being run; the result is then whatever m_accepted holds.
bool CPluginSettingsDialog::RunModal()
{
    if (GetNativeHandle())
        GUI::CWindow::RunModal(true);
    return m_accepted;
}

// index counts the pages as if "General" were present: 0 General, 1 Control Input, 2 Control
// Output. When it is missing, 1 becomes 0 and 2 becomes 1, while 0 selects the first page there
// is. A negative index means no request and keeps the current tab.
void CPluginSettingsDialog::SelectTab(int index)
{
    if (index < 0)
        return;
    if (!m_general.HasContent() && index > 0)
        --index;
    RestoreTab(index);
}

// Takes a real tab position, as stored by OnClose, so unlike SelectTab it makes no correction for
// a missing "General" page.
void CPluginSettingsDialog::RestoreTab(int index)
{
    // An index past the last tab leaves the selection where it is.
    if (index >= 0 && index < m_tabs.GetTabCount())
        m_tabs.SetSelection(index);
}

// The openers.

namespace {

// Collects pointers to the infos of a parameter list in its order, which is what pairs them with
// the settings. The parameters must outlive the result. A null list gives an empty vector.
template <class Params> std::vector<const IConstParamInfo*> ParameterInfos(const Params* params)
{
    std::vector<const IConstParamInfo*> infos;
    if (params)
        for (int i = 0; i < params->GetCount(); ++i)
            infos.push_back(&params->GetAt(i)->GetInfo());
    return infos;
}

// Puts the product name and a space in front of what; without product information the title is
// what alone.
void SetTitle(CAudioPluginSkinGUI& gui, CPluginSettingsDialog& dialog, const char* what)
{
    std::string title;
    if (const DSP::IConstFilterProductInfo* product = gui.GetConnections().GetProductInfo())
        title = std::string(product->GetName()) + " ";
    dialog.SetTitle((title + what).c_str());
}

// Creates, places and runs the dialog in the editor's modal section; true after "Ok". The tab
// shown when it closed is remembered in tab.
bool RunSettingsDialog(CAudioPluginSkinGUI& gui, CPluginSettingsDialog& dialog, const char* title, int& tab,
                       int requested)
{
    // Has to be decided before Create, since the General page reads it while it is being built.
    // Without options the skin settings are shown.
    const CAudioPluginOptions* options = gui.GetConnections().GetOptions();
    dialog.ShowSkinSettings(!options || options->flag1 != 0);
    // Closing the editor ends the dialog as cancelled.
    auto end = Core::MakeCommand([&dialog] { dialog.DestroyNativeWindow(); });
    // The command refers to the dialog by reference and is disconnected at the end of this
    // function, on the path of a failed Create too.
    gui.GetClosingEvent()->Connect(end.get());
    dialog.GetTabs().SetVisible(false);
    // Shown once placed: showing fits the window manager's frame into the work area, a move
    // afterwards would not.
    dialog.SetVisible(false);
    bool accepted = false;
    if (dialog.Create(static_cast<Win32::HWND>(gui.GetNativeWindow()))) {
        SetTitle(gui, dialog, title);
        GUI::CenterWindow(dialog);
        // The remembered tab comes first and the requested one second, so a request wins and -1
        // keeps the remembered tab. The tabs are still hidden here, so the switching is not seen.
        dialog.RestoreTab(tab);
        dialog.SelectTab(requested);
        dialog.GetTabs().SetVisible(true);
        dialog.SetVisible(true);
        // Runs with the dialog visible but before the modal loop blocks, which is the last point
        // where a hook can act on it from this call.
        if (SettingsDialogShownHook())
            SettingsDialogShownHook()(dialog);
        gui.BeginModalLoop();
        accepted = dialog.RunModal();
        gui.EndModalLoop();
    }
    // Stored after a cancelled run as well as an accepted one.
    tab = dialog.GetLastTab();
    gui.GetClosingEvent()->Disconnect(end.get());
    return accepted;
}

} // namespace

// Returns a reference to the stored function pointer, so callers set the hook by assigning to the
// result. It starts as null, which means no hook.
void (*&SettingsDialogShownHook())(CPluginSettingsDialog& dialog)
{
    static void (*hook)(CPluginSettingsDialog&) = nullptr;
    return hook;
}

// Edits copies of the controller's settings and the preset's switches, then applies them after
// "Ok". The use of global settings is resolved at that moment: the global values are copied into
// the controller instead of the edited ones.
void OpenPresetSettings(CAudioPluginSkinGUI& gui, int tab)
{
    // The editor's own: its session and its write-back, never the skin's whose click opened it.
    const Core::CPluginWork own;
    const IPluginGUIConnections& connections = gui.GetConnections();
    IMIDIController* controller = connections.GetMIDIController();
    System::ITimerProvider* timers = gui.GetSkinHost().GetTimerProvider();
    if (!controller || !timers)
        return;
    CInputMIDICCSettings inputs;
    // Sized to the controller's own count, so that entry i of the copy stands for entry i of the
    // original.
    inputs.GetVector().SetSize(controller->GetInputSettings().GetCount(), true);
    CMIDIController::CopySettings(controller->GetInputSettings(), inputs);
    CMIDICCSettings outputs;
    outputs.GetVector().SetSize(controller->GetOutputSettings().GetCount(), true);
    CMIDIController::CopySettings(controller->GetOutputSettings(), outputs);
    Core::TIValue<bool>* inputsGlobal = connections.GetInputControlsUseGlobal();
    Core::TIValue<bool>* outputsGlobal = connections.GetOutputControlsUseGlobal();
    // The connections may lack these switches; a missing one counts as off here and is skipped
    // when writing back.
    Core::TValue<bool> useGlobalInputs(inputsGlobal && inputsGlobal->GetValue());
    Core::TValue<bool> useGlobalOutputs(outputsGlobal && outputsGlobal->GetValue());
    Core::TValue<bool> sendMIDIOut(controller->IsMidiOutForInputParamsEnabled());
    Core::TValue<bool> useGlobalSkin(gui.IsUsingGlobalSkin());
    DataModel::CCaptureText skinPath(gui.GetSkinFilePath().GetString());
    CConstMIDICCMessageTimerProxy message(&controller->GetLastMessage(), timers);
    bool accepted = false;
    {
        // The dialog lives in its own block so that it is gone before the values are applied. The
        // copies and message are declared outside, as the dialog refers to them until its
        // destructor has finished.
        CPluginSettingsDialog dialog(message, skinPath, ParameterInfos(connections.GetInputParams()), inputs,
                                     ParameterInfos(connections.GetOutputParams()), outputs, nullptr,
                                     &useGlobalSkin, &useGlobalInputs, &useGlobalOutputs, &sendMIDIOut);
        accepted =
            RunSettingsDialog(gui, dialog, "Current Preset Settings", gui.SettingsDialogTab(false), tab);
    }
    if (!accepted)
        return;
    CAudioPluginDefaultSettings* defaults = connections.GetDefaultSettings();
    // With the global switch on, edits made in the dialog's input table are dropped in favour of
    // the global settings and their MIDI out flag. If there are no default settings to copy from,
    // the dialog's own values are applied although the switch is on.
    if (useGlobalInputs.GetValue() && defaults) {
        defaults->CopyInputCCSettingsTo(controller->GetInputSettings());
        controller->SetMidiOutForInputParamsEnabled(defaults->GetMidiOutForInputParamsEnabled().GetValue());
    } else {
        CMIDIController::CopySettings(inputs, controller->GetInputSettings());
        controller->SetMidiOutForInputParamsEnabled(sendMIDIOut.GetValue());
    }
    // The same choice for the outputs, made independently: a preset can use global inputs with its
    // own outputs.
    if (useGlobalOutputs.GetValue() && defaults)
        defaults->CopyOutputCCSettingsTo(controller->GetOutputSettings());
    else
        CMIDIController::CopySettings(outputs, controller->GetOutputSettings());
    if (inputsGlobal)
        inputsGlobal->SetValue(useGlobalInputs.GetValue());
    if (outputsGlobal)
        outputsGlobal->SetValue(useGlobalOutputs.GetValue());
    Core::CCharString path(skinPath.GetValue());
    if (useGlobalSkin.GetValue())
        gui.GetDefaultSkinPath(path);
    // Compares the path that would now apply, the default skin's or the preset's own, with the
    // loaded one, so an unchanged path does not cause a reload.
    const bool reload = !(path == gui.GetSkinFilePath()) && gui.GetNativeWindow();
    // The global choice is stored in either case, but a new path is stored just together with a
    // reload. It has to be set first, as LoadSkinWithFallback follows from the stored choice.
    gui.SetSkinChoice(useGlobalSkin.GetValue(),
                      reload ? path.GetString() : gui.GetSkinFilePath().GetString());
    if (reload)
        gui.LoadSkinWithFallback();
    // Every accepted run counts as an edit of the preset.
    gui.SetPresetModified(true);
    // Comes after the settings, the skin choice and the modified flag are in place, so the step
    // records the state that results from the dialog.
    RecordUndoStep(gui);
    // The internals hear of the new settings through the GUI's state-changed event.
    if (auto* changed = dynamic_cast<Core::CEventProvider*>(gui.GetChangedEvent()))
        changed->Notify();
}

// Edits the settings shared through the defaults object. Unlike the preset settings this needs no
// controller, only the defaults and a timer. The dialog gets no "use global" switches, so none of
// its controls are greyed.
void OpenGlobalSettings(CAudioPluginSkinGUI& gui)
{
    // The editor's own: 600 tab switches charged to the skin's click stopped the skin, and the
    // check after them cut the write-back to the instances.
    const Core::CPluginWork own;
    const IPluginGUIConnections& connections = gui.GetConnections();
    CAudioPluginDefaultSettings* defaults = connections.GetDefaultSettings();
    System::ITimerProvider* timers = gui.GetSkinHost().GetTimerProvider();
    IMIDIController* controller = connections.GetMIDIController();
    if (!defaults || !timers)
        return;
    const std::vector<const IConstParamInfo*> inputInfos = ParameterInfos(connections.GetInputParams());
    const std::vector<const IConstParamInfo*> outputInfos = ParameterInfos(connections.GetOutputParams());
    CInputMIDICCSettings inputs;
    // Sized by this plug-in's parameters, as there may be no controller to give a count.
    inputs.GetVector().SetSize(int(inputInfos.size()), true);
    defaults->CopyInputCCSettingsTo(inputs);
    CMIDICCSettings outputs;
    outputs.GetVector().SetSize(int(outputInfos.size()), true);
    defaults->CopyOutputCCSettingsTo(outputs);
    Core::TValue<bool> sendMIDIOut(defaults->GetMidiOutForInputParamsEnabled().GetValue());
    Core::TValue<double> refreshRate(defaults->GetOutputRefreshRate().GetValue());
    Core::CCharString global = defaults->GetSkinFile();
    // A stored skin file that no longer exists is replaced by the factory skin's path in the
    // dialog. If the user accepts without changing it, that path is what gets stored.
    if (!System::FileExists(global.GetString()))
        gui.GetFactorySkinPath(global);
    DataModel::CCaptureText skinPath(global.GetString());
    // Without a controller there is no last message to learn from.
    CMIDICCMessage none;
    // none is declared before the proxy that may point to it and so outlives it. Learn then has no
    // incoming message to follow.
    CConstMIDICCMessageTimerProxy message(controller ? &controller->GetLastMessage() : &none, timers);
    bool accepted = false;
    {
        CPluginSettingsDialog dialog(message, skinPath, inputInfos, inputs, outputInfos, outputs,
                                     &refreshRate, nullptr, nullptr, nullptr, &sendMIDIOut);
        // Uses a remembered tab separate from that of the preset settings, and -1 requests no
        // particular one.
        accepted = RunSettingsDialog(gui, dialog, "Global Settings", gui.SettingsDialogTab(true), -1);
    }
    if (!accepted)
        return;
    defaults->SetInputCCSettings(inputs);
    defaults->SetOutputCCSettings(outputs);
    defaults->SetSkinFile(skinPath.GetValue());
    defaults->GetOutputRefreshRate().SetValue(refreshRate.GetValue());
    defaults->GetMidiOutForInputParamsEnabled().SetValue(sendMIDIOut.GetValue());
    // Saved after the last of the values is set, so the stored settings contain the whole result
    // of the dialog.
    defaults->Save();
    // The open editor is affected if it follows the global skin and the path really changed. Its
    // preset then counts as modified and gets an undo step; otherwise an accepted run leaves the
    // preset's state untouched here.
    if (gui.IsUsingGlobalSkin() && !(gui.GetSkinFilePath() == Core::CCharString(skinPath.GetValue())) &&
        gui.GetNativeWindow()) {
        gui.SetSkinChoice(true, skinPath.GetValue());
        gui.LoadSkinWithFallback();
        gui.SetPresetModified(true);
        RecordUndoStep(gui);
    }
}

} // namespace Orlo::Audio::Plugin
