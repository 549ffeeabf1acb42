#include "appengine/ui/skin_ui_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "appengine/model/skin_model.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/builder_support.h"
#include "appengine/ui/gui_action_factories.h"
#include "appengine/ui/skin_curve_views.h"
#include "appengine/ui/skin_light_widget_adapter.h"
#include "appengine/ui/skin_menus.h"
#include "appengine/ui/skin_open_commands.h"
#include "appengine/ui/widget_attributes.h"
#include "appengine/ui/window_controller.h"
#include "core/text_utilities.h"
#include "gui/light_widget_adapter.h"
#include "gui/window_layer.h"
#include "layout/widget_layout_cell.h"

namespace Orlo::AppEngine {

namespace {

long RoundHalfAway(double value)
{
    if (!std::isfinite(value))
        return 0;
    return std::lround(std::clamp(value, -1e9, 1e9));
}

Layout::ILayoutCell* PositionOf(Layout::IGroupLayoutCell* cell)
{
    return cell ? cell->GetInsertionCell() : nullptr;
}

} // namespace

std::string FormatScaleFactor(double value)
{
    // %g follows LC_NUMERIC: write the digits in "C" whatever the process locale says.
    char text[64];
    std::snprintf(text, sizeof text, "%.20g", value);
    std::string result(text);
    for (char& c : result)
        if (c == ',')
            c = '.';
    return result;
}

bool CSkinUIElementsHandler::SCustomWidgetParser::PreParse(const IConstNamedAttributes& attributes)
{
    handler->AnnounceDragDropIds(attributes);
    ICustomWidgetFactory* f = factory.Get();
    return f && PreParseCustomWidget(*f, attributes, handler->GetModelFactory());
}

bool CSkinUIElementsHandler::SCustomWidgetParser::Parse(const IConstNamedAttributes& attributes)
{
    handler->PushTextStyle(attributes, false);
    ICustomWidgetFactory* f = factory.Get();
    CCustomWidgetBuild build;
    if (!f || !BuildCustomWidget(*f, attributes, build)) {
        handler->LogMessage(0, name + ": the custom widget could not be created");
        return false;
    }
    CCustomWidgetWrapper* wrapper = build.wrapper.get();
    // Sizes are given at scale 1, as every element's; the cell takes them back unscaled.
    const double scaling = handler->GetScaling();
    const Core::C2DSize size = wrapper->GetSize();
    wrapper->SetSize({RoundToIntSaturated(size.width * scaling), RoundToIntSaturated(size.height * scaling)});
    CSkinModelFactory& model = handler->GetModelFactory();
    model.QueueLink(new CCustomWidgetConnect(model, wrapper));
    handler->GetHost().AddConnection(Core::MakeCommand([wrapper] { wrapper->Disconnect(); }).release());
    // The host's registration owns the wrapper from here on.
    if (!handler->AttachWidget(build.wrapper.release(), build.attributes, build.hasMouseTarget, 0, 1, 1, 1))
        return false;
    if (Layout::IGroupLayoutCell* cell = handler->GetCurrentGroupCell()) {
        cell->SetAutoWidth(build.autoWidth);
        cell->SetAutoHeight(build.autoHeight);
    }
    return true;
}

CSkinUIElementsHandler::CHandlerState::CHandlerState()
{
    auto font = std::make_shared<Graphics::CSharedFont>(Graphics::GetFontManager(),
                                                        Graphics::GetDefaultFontDescription());
    font->GetDescription().SetWeight(400);
    font->GetDescription().SetItalic(false);
    this->font.font = std::move(font);
    const GUI::CSystemColor text = GUI::GetSystemColor(0);
    textColor = SRGBColor{text.red, text.green, text.blue};
}

CSkinUIElementsHandler::CSkinUIElementsHandler(Core::IMessageLog* log, CSkinParser* parser, ISkinUI& host,
                                               void* context, ISkinUI* outerHost)
    : m_parser(parser), m_log(log), m_context(context),
      m_factory(log, parser, &host.GetModel(), outerHost ? &outerHost->GetModel() : nullptr), m_host(&host),
      m_outerHost(outerHost)
{
    m_factory.SetCaptureObject(&host);
    RegisterGUIActionFactories(m_factory);
    RegisterLayoutElementBuilders();
    RegisterMenuBuilders(*this);
    RegisterCurveViewBuilders(*this);
    Builders::RegisterControlElementBuilders(*this);
    ResetStates();
}

CSkinUIElementsHandler::~CSkinUIElementsHandler()
{
    ResetStates();
}

// Element state ------------------------------------------------------------------------------

double CSkinUIElementsHandler::GetScaling() const
{
    if (Layout::IGroupLayoutCell* cell = GetCurrentGroupCell())
        return m_elementScaling * cell->GetAbsoluteZoom();
    return m_elementScaling * m_host->GetZoom();
}

Layout::IGroupLayoutCell* CSkinUIElementsHandler::GetCurrentGroupCell() const
{
    return m_groupCells.empty() ? m_base.groupCell : m_groupCells.back();
}

Layout::IGroupLayoutCell* CSkinUIElementsHandler::GetCurrentTable() const
{
    return m_tables.empty() ? m_base.table : m_tables.back();
}

CSkinUIElementsHandler::I3DObject* CSkinUIElementsHandler::GetCurrent3DObject() const
{
    return m_3DObjects.empty() ? m_base.current3DObject : m_3DObjects.back();
}

const CSkinUIElementsHandler::SParentRecord& CSkinUIElementsHandler::CurrentParent() const
{
    return m_parents.empty() ? m_base.parent : m_parents.back();
}

CSkinUIElementsHandler::SLastChildren CSkinUIElementsHandler::GetLastChildren() const
{
    return m_lastChildren.empty() ? m_base.lastChildren : m_lastChildren.back();
}

const CSkinUIElementsHandler::SFontEntry& CSkinUIElementsHandler::GetCurrentFont() const
{
    return m_fonts.empty() ? m_base.font : m_fonts.back();
}

double CSkinUIElementsHandler::GetCurrentFontEscapement() const
{
    return m_escapements.empty() ? m_base.fontEscapement : m_escapements.back();
}

SRGBColor CSkinUIElementsHandler::GetCurrentTextColor() const
{
    return m_textColors.empty() ? m_base.textColor : m_textColors.back();
}

ISkinWidgetOpenList* CSkinUIElementsHandler::GetCurrentWindow() const
{
    ISkinWidgetOpenList* window = m_windows.empty() ? m_base.window : m_windows.back();
    return window ? window : &m_host->GetOpenList();
}

double CSkinUIElementsHandler::ForwardToNearestParent() const
{
    const SParentRecord& parent = CurrentParent();
    if (parent.window && parent.window->GetNativeHandle())
        return GUI::GetWindowScaleFactor(parent.window->GetNativeHandle());
    if (m_base.parent.widget && m_base.parent.widget->GetNativeHandle())
        return GUI::GetWindowScaleFactor(m_base.parent.widget->GetNativeHandle());
    if (m_scriptWidgetObject && m_scriptWidgetObject->GetNativeHandle())
        return GUI::GetWindowScaleFactor(m_scriptWidgetObject->GetNativeHandle());
    return m_host->GetDPIScale();
}

// Placement ----------------------------------------------------------------------------------

bool CSkinUIElementsHandler::PushGroupCell(Layout::IGroupLayoutCell* cell,
                                           const IConstNamedAttributes& attributes)
{
    bool result = true;
    bool registered = false;
    Layout::IGroupLayoutCell* current = GetCurrentGroupCell();
    if (current && cell) {
        Layout::ILayoutOptions* options = current->AddCell(cell, Layout::CLayoutOptions(), 1);
        if (!options) {
            // Refused (a table before its first row): the skin keeps the cell, which is freed with it.
            m_host->RegisterTopLevelCell(cell);
            registered = true;
            LogMessage(1, std::string(m_parser ? m_parser->GetCurrentElementName() : "") +
                              ": the cells of a TABLE go inside a TABLE_ROW; not placed");
        }
        result = SetupCellAttributes(options, attributes);
    }
    if (cell && (!current || current == m_base.groupCell)) {
        // Once only: the registration owns the cell.
        if (!registered)
            m_host->RegisterTopLevelCell(cell);
        if (!current) {
            cell->SetZoom(cell->GetZoom() * m_host->GetZoom());
            m_topLevelCells.push_back(cell);
        }
    }
    m_groupCells.push_back(cell);
    return result;
}

bool CSkinUIElementsHandler::AttachWidget(GUI::ILightWidget* lightWidget,
                                          const IConstNamedAttributes& attributes, bool flag, int a, int b,
                                          int c, int registerWithHost)
{
    if (!lightWidget)
        return false;
    GUI::ILightWidget* parentLight = GetParentLightWidget();
    if (!parentLight || !m_base.lightModeEnabled || IsTrue(attributes, "system_widget")) {
        // Its own window's paints count in the skin's share and are bounded as the editor's.
        auto* adapter = new CSkinLightWidgetAdapter(lightWidget, registerWithHost == 1 ? 1 : 0, *m_host);
        m_host->RegisterNativeWidget(adapter);
        const bool setup = SetupNativeWidgetAttributes(adapter, attributes, true);
        const bool attached = AttachNativeWidget(adapter, lightWidget, attributes, a, b, c, true, true);
        return setup && attached;
    }
    const bool setup = SetupLightWidgetAttributes(lightWidget, attributes, flag);
    bool placed = false;
    MakeWidgetCell<GUI::CLightWidgetLayoutCell>(lightWidget, attributes, a, b, c, placed);
    // The registration owns the widget; the parent only shows it.
    parentLight->AddChild(lightWidget, 0, GetLastChildren().lightWidget);
    if (registerWithHost == 1)
        m_host->RegisterLightWidget(lightWidget);
    SParentRecord parent = CurrentParent();
    parent.lightWidget = lightWidget;
    SLastChildren last = GetLastChildren();
    last.lightWidget = nullptr;
    PushParent(parent, last);
    return setup && placed;
}

bool CSkinUIElementsHandler::AttachNativeWidget(GUI::CLightWidgetAdapter* adapter,
                                                GUI::ILightWidget* lightWidget,
                                                const IConstNamedAttributes& attributes, int a, int b, int c,
                                                bool openNow, bool flag)
{
    if (!adapter)
        return false;
    bool placed = false;
    Layout::IGroupLayoutCell* cell =
        MakeWidgetCell<GUI::CWidgetLayoutCell>(adapter, attributes, a, b, c, placed);
    if (auto* widgetCell = dynamic_cast<GUI::CWidgetLayoutCell*>(cell)) {
        widgetCell->SetContainer(GetParentLightWidget());
        widgetCell->SetMoveWidget(flag);
    }
    if (openNow && !adapter->GetNativeHandle())
        QueueOpenWidget(adapter);
    SParentRecord parent;
    parent.window = CurrentParent().window;
    parent.widget = adapter;
    parent.lightWidget = lightWidget;
    SLastChildren last = GetLastChildren();
    last.widget = nullptr;
    last.lightWidget = nullptr;
    PushParent(parent, last);
    return placed;
}

bool CSkinUIElementsHandler::AttachHostWidget(GUI::ICreatableWidget* adapter,
                                              const IConstNamedAttributes& attributes, int a, int b, int c,
                                              bool openNow, bool flag)
{
    if (!adapter)
        return false;
    bool placed = false;
    Layout::IGroupLayoutCell* cell =
        MakeWidgetCell<GUI::CWidgetLayoutCell>(adapter, attributes, a, b, c, placed);
    if (auto* widgetCell = dynamic_cast<GUI::CWidgetLayoutCell*>(cell)) {
        widgetCell->SetContainer(GetParentLightWidget());
        widgetCell->SetMoveWidget(flag);
    }
    if (openNow && !adapter->GetNativeHandle()) {
        QueueOpenWidget(adapter);
        m_host->RegisterNativeWidget(adapter);
    }
    SParentRecord parent;
    parent.window = CurrentParent().window;
    parent.widget = adapter;
    // Its first child goes to the bottom: the siblings of this level are not its children.
    SLastChildren last = GetLastChildren();
    last.widget = nullptr;
    last.lightWidget = nullptr;
    PushParent(parent, last);
    return placed;
}

namespace {

class CJoinWindowCommand final : public virtual Core::TIReturnCommand<bool>
{
public:
    CJoinWindowCommand(ISkinWidgetOpenList& list, CWindowController& window) : m_list(list), m_window(window)
    {
    }
    bool Execute() override
    {
        m_list.AddWindow(&m_window);
        return true;
    }

private:
    ISkinWidgetOpenList& m_list;
    CWindowController& m_window;
};

} // namespace

bool CSkinUIElementsHandler::PushWindowLevel(GUI::IWindow* window, const IConstNamedAttributes& attributes)
{
    if (!window)
        return false;
    ISkinWidgetOpenList* enclosing = IsModelOnly() ? nullptr : GetCurrentWindow();
    CWindowController* controller = SetupWindowAttributes(window, attributes);
    PushGroupCell(nullptr, attributes);
    if (!window->GetNativeHandle()) {
        QueueOpenWindow(window);
        if (auto* destroy = dynamic_cast<GUI::ISystemObjectDestroy*>(window))
            m_host->RegisterSystemObject(destroy);
    }
    // The window opens (as its visibility says) when the enclosing window does, and closes with
    // it. It joins once the document is read: an open list that is already running opens a joining
    // window at once, and by then the window's content has queued its own open commands.
    if (enclosing && controller)
        QueuePostOpenCommand(new CJoinWindowCommand(*enclosing, *controller));
    SParentRecord parent;
    parent.window = window;
    PushParent(parent, SLastChildren());
    return true;
}

void CSkinUIElementsHandler::PushParent(const SParentRecord& parent, const SLastChildren& last)
{
    m_parents.push_back(parent);
    m_lastChildren.push_back(last);
}

void CSkinUIElementsHandler::PopTextStyle()
{
    if (!m_fonts.empty())
        m_fonts.pop_back();
    if (!m_escapements.empty())
        m_escapements.pop_back();
    if (!m_textColors.empty())
        m_textColors.pop_back();
}

void CSkinUIElementsHandler::PopCellLevel()
{
    PopTextStyle();
    if (!m_groupCells.empty())
        m_groupCells.pop_back();
}

void CSkinUIElementsHandler::Pop3DObject()
{
    if (m_3DObjects.empty())
        return;
    m_base.last3DObject = m_3DObjects.back();
    m_3DObjects.pop_back();
}

void CSkinUIElementsHandler::PopTable()
{
    if (!m_tables.empty())
        m_tables.pop_back();
}

void CSkinUIElementsHandler::PopMenuItem()
{
    if (!m_menuItems.empty())
        m_menuItems.pop_back();
}

void CSkinUIElementsHandler::PopWindow()
{
    if (!m_windows.empty())
        m_windows.pop_back();
}

void CSkinUIElementsHandler::PopParentLevel()
{
    if (m_parents.empty())
        return;
    const SParentRecord closed = m_parents.back();
    m_parents.pop_back();
    if (m_lastChildren.empty())
        return;
    const SLastChildren closedLast = m_lastChildren.back();
    m_lastChildren.pop_back();
    if (m_lastChildren.empty())
        return;
    const SParentRecord& enclosing = CurrentParent();
    SLastChildren& last = m_lastChildren.back();
    if (closed.window && closed.window != enclosing.window)
        last.window = closed.window;
    else if (closed.window == enclosing.window && closedLast.window)
        last.window = closedLast.window;
    if (closed.widget) {
        if (closed.widget != enclosing.widget)
            last.widget = closed.widget;
        else if (closedLast.widget)
            last.widget = closedLast.widget;
        if (closed.lightWidget) {
            if (closed.lightWidget != enclosing.lightWidget)
                last.lightWidget = closed.lightWidget;
            if (!m_parents.empty() && closed.sharedTooltip && closed.widget == enclosing.widget)
                m_parents.back().sharedTooltip = closed.sharedTooltip;
        }
    }
}

void CSkinUIElementsHandler::QueueOpenWidget(GUI::ICreatableWidget* adapter)
{
    if (IsModelOnly() || !adapter)
        return;
    ISkinWidgetOpenList* window = GetCurrentWindow();
    const SParentRecord& parent = CurrentParent();
    GUI::IWidget* after = GetLastChildren().widget;
    Core::TIReturnCommand<bool>* command = nullptr;
    if (parent.lightWidget)
        command = new TOpenWidgetCommand<GUI::ILightWidget>(adapter, parent.lightWidget, after);
    else if (parent.widget)
        command = new TOpenWidgetCommand<GUI::IWidget>(adapter, parent.widget, after);
    else if (parent.window)
        command = new TOpenWidgetCommand<GUI::IWindow>(adapter, parent.window, after);
    if (command && window)
        window->AddCommand(command);
    else
        delete command;
}

void CSkinUIElementsHandler::QueueOpenWindow(GUI::IWindow* window)
{
    auto* creatable = dynamic_cast<GUI::IChildCreate*>(window);
    if (IsModelOnly() || !creatable)
        return;
    ISkinWidgetOpenList* list = GetCurrentWindow();
    const SParentRecord& parent = CurrentParent();
    Core::TIReturnCommand<bool>* command = nullptr;
    if (parent.lightWidget)
        command = new TOpenWindowCommand<GUI::ILightWidget>(creatable, parent.lightWidget);
    else if (parent.widget)
        command = new TOpenWindowCommand<GUI::IWidget>(creatable, parent.widget);
    else if (parent.window)
        command = new TOpenWindowCommand<GUI::IWindow>(creatable, parent.window);
    if (command && list)
        list->AddCommand(command);
    else
        delete command;
}

void CSkinUIElementsHandler::QueuePostOpenCommand(Core::TIReturnCommand<bool>* command)
{
    if (command)
        m_postOpenCommands.emplace_back(command);
}

bool CSkinUIElementsHandler::RunPostOpenCommands()
{
    bool result = true;
    // By index: a command (a nested skin's load) may queue more.
    for (size_t i = 0; i < m_postOpenCommands.size(); ++i)
        result = m_postOpenCommands[i]->Execute() && result;
    m_postOpenCommands.clear();
    return result;
}

std::vector<Layout::ILayoutCell*> CSkinUIElementsHandler::TakeTopLevelCells()
{
    auto cells = std::move(m_topLevelCells);
    m_topLevelCells.clear();
    return cells;
}

// Snapshots ------------------------------------------------------------------------------------

void CSkinUIElementsHandler::SaveState(CHandlerState& out) const
{
    out.groupCell = GetCurrentGroupCell();
    out.groupCellPosition = PositionOf(out.groupCell);
    out.table = GetCurrentTable();
    out.tablePosition = PositionOf(out.table);
    out.parent = CurrentParent();
    out.parent.sharedTooltip = nullptr;
    out.lastChildren = GetLastChildren();
    out.current3DObject = GetCurrent3DObject();
    out.last3DObject = m_base.last3DObject;
    out.window = IsModelOnly() ? nullptr : (m_windows.empty() ? m_base.window : m_windows.back());
    out.font = GetCurrentFont();
    out.textColor = GetCurrentTextColor();
    out.fontEscapement = 0.0;
    out.lightModeEnabled = m_base.lightModeEnabled;
}

void CSkinUIElementsHandler::ApplyState(const CHandlerState& state)
{
    m_base = state;
    if (state.groupCell)
        state.groupCell->SetInsertionCell(state.groupCellPosition);
    if (state.table)
        state.table->SetInsertionCell(state.tablePosition);
    m_lastChildren.push_back(state.lastChildren);
}

void CSkinUIElementsHandler::ResetStates()
{
    m_groupCells.clear();
    m_tables.clear();
    m_parents.clear();
    m_lastChildren.clear();
    m_textColors.clear();
    m_fonts.clear();
    m_menuItems.clear();
    m_escapements.clear();
    m_postOpenCommands.clear();
    m_topLevelCells.clear();
    m_levelRecords.clear();
    m_currentPopupMenu = nullptr;
    m_factory.Reset();
}

void CSkinUIElementsHandler::ResetBaseState()
{
    m_base = CHandlerState();
    // A load that died inside a 3D view or a window leaves entries that point at freed objects.
    m_3DObjects.clear();
    m_windows.clear();
    ResetStates();
}

// Cells of widget elements -------------------------------------------------------------------------

// The cell of an element's widget: layout type, margins and spacing from the element, automatic
// or widget-given dimensions by the flags, then pushed as the current group cell.
template <class Cell, class Widget>
Layout::IGroupLayoutCell* CSkinUIElementsHandler::MakeWidgetCell(Widget* widget,
                                                                 const IConstNamedAttributes& attributes,
                                                                 int a, int b, int c, bool& ok)
{
    ok = false;
    if (!widget)
        return nullptr;
    const int type = HasValue(attributes, "layout_type", "row")           ? Layout::kLayoutRow
                     : HasValue(attributes, "layout_type", "layer_stack") ? Layout::kLayoutLayerStack
                                                                          : Layout::kLayoutColumn;
    const int margin = GetInt(attributes, "margin", 0);
    auto* cell = new Cell(widget, GetInt(attributes, "h_margin", margin),
                          GetInt(attributes, "v_margin", margin), GetInt(attributes, "spacing", 0), type);
    const double scaling = GetScaling();
    const auto fromWidget = [scaling](int extent) {
        return scaling > 0 ? int(RoundHalfAway(extent / scaling)) : 0;
    };
    if (a) {
        cell->SetAutoWidth(GetDouble(attributes, "width", -1) == -1);
        cell->SetAutoHeight(GetDouble(attributes, "height", -1) == -1);
    }
    const Core::C2DSize size = widget->GetSize();
    if (b)
        cell->SetGroupWidth(fromWidget(size.width));
    if (c)
        cell->SetGroupHeight(fromWidget(size.height));
    if (IsTrue(attributes, "enable_resize"))
        cell->SetResizable(true);
    // Both steps run; the cell stays in the layout and the current parent whatever they give,
    // and ok says whether the element's cell was made as written.
    const bool setup = SetupGroupAttributes(cell, attributes);
    ok = PushGroupCell(cell, attributes) && setup && ExposeCellVisible(cell, attributes);
    return cell;
}

Layout::IGroupLayoutCell* CSkinUIElementsHandler::CreateGroupCell(GUI::ILightWidget* widget,
                                                                  const IConstNamedAttributes& attributes,
                                                                  int a, int b, int c)
{
    bool ok = false;
    Layout::IGroupLayoutCell* cell =
        MakeWidgetCell<GUI::CLightWidgetLayoutCell>(widget, attributes, a, b, c, ok);
    return ok ? cell : nullptr;
}

Layout::IGroupLayoutCell*
CSkinUIElementsHandler::CreateWidgetGroupCell(GUI::IWidget* widget, const IConstNamedAttributes& attributes,
                                              int a, int b, int c)
{
    bool ok = false;
    Layout::IGroupLayoutCell* cell = MakeWidgetCell<GUI::CWidgetLayoutCell>(widget, attributes, a, b, c, ok);
    return ok ? cell : nullptr;
}

// End handlers ------------------------------------------------------------------------------------

bool CSkinUIElementsHandler::EndWidget()
{
    PopParentLevel();
    PopCellLevel();
    return true;
}

bool CSkinUIElementsHandler::EndLayout()
{
    PopCellLevel();
    return true;
}

bool CSkinUIElementsHandler::EndTable()
{
    PopTable();
    PopCellLevel();
    return true;
}

bool CSkinUIElementsHandler::EndTableRow()
{
    PopTextStyle();
    return true;
}

bool CSkinUIElementsHandler::EndWindow()
{
    if (!IsModelOnly())
        PopWindow();
    PopParentLevel();
    PopCellLevel();
    PopParentLevel();
    PopCellLevel();
    return true;
}

bool CSkinUIElementsHandler::EndMenuItem()
{
    PopMenuItem();
    return true;
}

bool CSkinUIElementsHandler::End3DView()
{
    Pop3DObject();
    PopParentLevel();
    PopCellLevel();
    return true;
}

bool CSkinUIElementsHandler::End3DObject()
{
    Pop3DObject();
    return true;
}

// First pass ------------------------------------------------------------------------------------

void CSkinUIElementsHandler::AnnounceAttribute(const IConstNamedAttributes& attributes, const char* name)
{
    if (const char* id = attributes.GetValue(name))
        m_factory.RequireIds(id);
}

void CSkinUIElementsHandler::AnnounceList(const IConstNamedAttributes& attributes, const char* name)
{
    if (const char* ids = attributes.GetValue(name))
        m_factory.RequireIds(ids);
}

void CSkinUIElementsHandler::AnnounceScriptRequires(const IConstNamedAttributes& attributes)
{
    // Scripts see only the exposed objects: a required one the skin does not expose otherwise
    // would leave the script's name unknown.
    const char* ids = attributes.GetValue("requires");
    m_factory.RequireIds(ids);
    m_factory.RequireIds(ids, &m_factory.GetExposedIds());
}

void CSkinUIElementsHandler::AnnounceDragDropIds(const IConstNamedAttributes& attributes)
{
    AnnounceList(attributes, "drag_source_ids");
    AnnounceList(attributes, "drop_target_ids");
    if (attributes.GetValue("drop_target_ids")) {
        m_factory.RequireIds("alive");
        AnnounceList(attributes, "dropped_file_name_string_ids");
        AnnounceList(attributes, "dropped_file_path_string_ids");
    }
}

bool CSkinUIElementsHandler::AddCustomWidgetParser(const char* name, ICustomWidgetFactory* factory, int owned)
{
    Core::TOwnership<ICustomWidgetFactory> held(factory, owned);
    if (!name || !*name || !factory)
        return false;
    auto parser = std::make_unique<SCustomWidgetParser>();
    parser->name = name;
    parser->factory = std::move(held);
    parser->handler = this;
    m_customParsers.push_back(std::move(parser));
    return true;
}

} // namespace Orlo::AppEngine
