/*
 * Connects markup element names to the code that handles them, in two passes over a skin document.
 * The first pass announces the ids that elements refer to, from a table plus a few dedicated
 * methods, and a nested skin passes its exposed ids on to the enclosing factory. In the second
 * pass a start command notes the depth of the handler's stacks before its builder runs, and the
 * end command unwinds the stacks to that depth. Both share m_levelRecords, so starts and ends must
 * pair up in nesting order. Builders and end work must be set before RegisterElementHandlers,
 * which copies them into the commands.
 */
#include <algorithm>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "appengine/skin/skin_parser.h"
#include "appengine/ui/skin_ui_handler.h"
#include "appengine/ui/subskin_widget.h"
#include "core/text_utilities.h"

namespace Orlo::AppEngine {

namespace {

using Attributes = IConstNamedAttributes;

// What an element's first pass announces besides its drag-and-drop identifiers, in order.
struct SFirstPassRow
{
    const char* element;
    // Unused slots are null and PreParseElement skips them. The longest row, XY_ZOOM_SELECT_PAD,
    // fills six of the seven; a row with more than seven names would not compile.
    const char* ids[7];
    // Rows that leave this out get true and announce the drag-and-drop ids after their own;
    // FILE_SELECT_MENU turns it off.
    bool dragDrop = true;
};

#define ORLO_PARAM_ID_ROW(name)                                                                              \
    {                                                                                                        \
        name,                                                                                                \
        {                                                                                                    \
            "param_id"                                                                                       \
        }                                                                                                    \
    }
// RegisterFirstPassHandlers adds one command per row, and that command finds its row again by
// name. The search stops at the first match, so the ids of a second row with the same name would
// not be read.
const SFirstPassRow kFirstPassRows[] = {
    {"IMAGE_GROUP_BOX", {}},
    {"WINDOW", {}},
    {"WIDGET", {}},
    {"svg", {}},
    {"IMAGE", {}},
    {"TEXT", {"string_id"}},
    {"TEXT_FIELD", {"string_id"}},
    {"TEXT_EDIT_BOX", {"string_id"}},
    {"TOOLTIP", {"string_id"}},
    ORLO_PARAM_ID_ROW("IMAGE_PARAM_BUTTON"),
    ORLO_PARAM_ID_ROW("IMAGE_PARAM_TOGGLE_SWITCH"),
    ORLO_PARAM_ID_ROW("INVISIBLE_PARAM_TOGGLE_SWITCH"),
    ORLO_PARAM_ID_ROW("IMAGE_PARAM_SLIDER"),
    ORLO_PARAM_ID_ROW("INVISIBLE_PARAM_SLIDER"),
    ORLO_PARAM_ID_ROW("IMAGE_PARAM_METER"),
    ORLO_PARAM_ID_ROW("IMAGE_PARAM_LINEAR_METER"),
    ORLO_PARAM_ID_ROW("IMAGE_PARAM_KNOB"),
    ORLO_PARAM_ID_ROW("INVISIBLE_PARAM_KNOB"),
    ORLO_PARAM_ID_ROW("PARAM_TEXT"),
    ORLO_PARAM_ID_ROW("PARAM_TEXT_EDIT_BOX"),
    ORLO_PARAM_ID_ROW("INVISIBLE_PARAM_BUTTON"),
    ORLO_PARAM_ID_ROW("PARAM_TEXT_CONTROL"),
    ORLO_PARAM_ID_ROW("PARAM_TOOLTIP"),
    ORLO_PARAM_ID_ROW("SYSTEM_PARAM_CHECKBOX"),
    ORLO_PARAM_ID_ROW("SYSTEM_PARAM_DROPDOWN_LIST"),
    {"IMAGE_PARAM_MENU_BUTTON", {"param_id", "display_param_info_id"}},
    {"INVISIBLE_PARAM_MENU_BUTTON", {"param_id", "display_param_info_id"}},
    {"XYZ_PARAM_SCRATCH_PAD", {"x_param_id", "y_param_id", "z_param_id"}},
    {"XYZ_IMAGE_PARAM_JOYSTICK", {"x_param_id", "y_param_id", "z_param_id"}},
    {"XYZ_PARAM_CLICK_PAD", {"x_param_id", "y_param_id", "z_param_id"}},
    {"XY_PARAM_PAD", {"x_param_id", "y_param_id", "z_param_id"}},
    {"XY_ZOOM_SELECT_PAD",
     {"x_param_id", "y_param_id", "x_zoom_param_id", "y_zoom_param_id", "x_offset_param_id",
      "y_offset_param_id"}},
    {"COLOR_SCALE", {"param_info_id"}},
    {"RULER", {"param_info_id"}},
    {"GRID", {"x_param_info_id", "y_param_info_id", "z_param_info_id"}},
    {"GRID_3D", {"x_param_info_id", "y_param_info_id", "z_param_info_id"}},
    {"CURVE_GRAPH", {"curve_id"}},
    {"CURVE_GRID", {"curve_id"}},
    {"CURVE_XSCALE", {"curve_id"}},
    {"CURVE_YSCALE", {"curve_id"}},
    {"CURVE_OVER_TIME_COLOR_MAP", {"curve_id"}},
    {"XY_CURVES_GRAPH", {"x_curve_id", "y_curve_id"}},
    {"XY_CURVES_3D", {"x_curve_id", "y_curve_id"}},
    {"SURFACE_COLORMAP_2DPLOT", {"surface_id"}},
    {"COLOR_SURFACE_3D", {"surface_id"}},
    {"IMAGE_ACTION_BUTTON", {"action_id", "action", "right_click_action_id"}},
    {"INVISIBLE_ACTION_BUTTON", {"action_id", "action", "right_click_action_id"}},
    {"SYSTEM_ACTION_BUTTON", {"action_id", "action", "right_click_action_id"}},
    {"FILE_SELECT_MENU",
     {"file_path_string_id", "file_name_string_id", "root_path_index_param_id", "checked_param_id"},
     false},
};
#undef ORLO_PARAM_ID_ROW

// The GUI elements of the second pass, in registration order, with the level their end closes.
struct SElementRow
{
    const char* element;
    // None marks an element that closes no level; RegisterElementHandlers turns it into Nothing,
    // so an end command is still registered.
    CSkinUIElementsHandler::EEnd end;
};

using EEnd = CSkinUIElementsHandler::EEnd;
// An element needs a row here if its end is not a plain widget end or if it has work set with
// SetElementEnd, because builders of unlisted names get neither.
const SElementRow kElementRows[] = {
    {"LOAD_FONT", EEnd::None},
    {"COLUMN", EEnd::Layout},
    {"ROW", EEnd::Layout},
    {"CELL", EEnd::Layout},
    {"LAYER_STACK", EEnd::Layout},
    {"TABLE", EEnd::Table},
    {"TABLE_ROW", EEnd::TableRow},
    {"IMAGE_GROUP_BOX", EEnd::Widget},
    {"WINDOW", EEnd::Window},
    {"WIDGET", EEnd::Widget},
    {"CANVAS", EEnd::Widget},
    {"OUIML_WINDOW", EEnd::Window},
    {"OUIML_WIDGET", EEnd::Widget},
    {"svg", EEnd::Svg},
    {"TEXT", EEnd::Widget},
    {"TEXT_FIELD", EEnd::Widget},
    {"TEXT_EDIT_BOX", EEnd::Widget},
    {"IMAGE", EEnd::Widget},
    {"IMAGE_PARAM_BUTTON", EEnd::Widget},
    {"IMAGE_PARAM_TOGGLE_SWITCH", EEnd::Widget},
    {"INVISIBLE_PARAM_TOGGLE_SWITCH", EEnd::Widget},
    {"IMAGE_PARAM_SLIDER", EEnd::Widget},
    {"INVISIBLE_PARAM_SLIDER", EEnd::Widget},
    {"IMAGE_PARAM_METER", EEnd::Widget},
    {"IMAGE_PARAM_LINEAR_METER", EEnd::Widget},
    {"IMAGE_PARAM_KNOB", EEnd::Widget},
    {"INVISIBLE_PARAM_KNOB", EEnd::Widget},
    {"IMAGE_PARAM_MENU_BUTTON", EEnd::Widget},
    {"INVISIBLE_PARAM_MENU_BUTTON", EEnd::Widget},
    {"XYZ_PARAM_SCRATCH_PAD", EEnd::Widget},
    {"XYZ_IMAGE_PARAM_JOYSTICK", EEnd::Widget},
    {"XYZ_PARAM_CLICK_PAD", EEnd::Widget},
    {"XY_PARAM_PAD", EEnd::Widget},
    {"XY_ZOOM_SELECT_PAD", EEnd::Widget},
    {"PARAM_TEXT", EEnd::Widget},
    {"PARAM_TEXT_EDIT_BOX", EEnd::Widget},
    {"INVISIBLE_PARAM_BUTTON", EEnd::Widget},
    {"PARAM_TEXT_CONTROL", EEnd::Widget},
    {"PARAM_TOOLTIP", EEnd::Nothing},
    {"TOOLTIP", EEnd::Nothing},
    {"RULER", EEnd::Widget},
    {"COLOR_SCALE", EEnd::Widget},
    {"GRID", EEnd::Widget},
    {"CURVE_GRAPH", EEnd::Widget},
    {"XY_CURVES_GRAPH", EEnd::Widget},
    {"CURVE_GRID", EEnd::Widget},
    {"CURVE_XSCALE", EEnd::Widget},
    {"CURVE_YSCALE", EEnd::Widget},
    {"CURVE_OVER_TIME_COLOR_MAP", EEnd::Widget},
    {"SURFACE_COLORMAP_2DPLOT", EEnd::Widget},
    {"IMAGE_ACTION_BUTTON", EEnd::Widget},
    {"INVISIBLE_ACTION_BUTTON", EEnd::Widget},
    {"POPUP_MENU", EEnd::PopupMenu},
    {"MENU_ITEM", EEnd::MenuItem},
    {"MENU_SEPARATOR", EEnd::Nothing},
    {"FILE_SELECT_MENU", EEnd::MenuItem},
    {"VIEW_3D", EEnd::View3D},
    {"XY_CURVES_3D", EEnd::Object3D},
    {"COLOR_SURFACE_3D", EEnd::Object3D},
    {"GRID_3D", EEnd::Object3D},
    {"GL_OBJECT_3D", EEnd::Object3D},
    {"COLLECTION", EEnd::Collection},
    {"FOREACH", EEnd::ForEach},
    {"SYSTEM_PARAM_CHECKBOX", EEnd::Widget},
    {"SYSTEM_PARAM_DROPDOWN_LIST", EEnd::Widget},
    {"SYSTEM_ACTION_BUTTON", EEnd::Widget},
};

} // namespace

// Runs an element's builder and leaves the record that CElementEnd consumes. The handler is held
// by reference and must outlive the command, while the builder is a copy of its own.
class CSkinUIElementsHandler::CElementStart final : public virtual CSkinParser::StartCommand
{
public:
    CElementStart(CSkinUIElementsHandler& handler, StartFunction start)
        : m_handler(handler), m_start(std::move(start))
    {
    }
    bool Execute(const Attributes& attributes) override
    {
        // Taken before the builder runs, so that it leaves out what the builder pushes. With 2
        // parents before and 3 after, the record says 2 and the end closes one.
        const SLevelPushes before = m_handler.RecordLevels();
        const bool result = m_start(m_handler, attributes);
        // Pushed even when the builder returned false, so that this element's end removes its own
        // record and not that of the enclosing element.
        m_handler.m_levelRecords.push_back(before);
        return result;
    }

private:
    CSkinUIElementsHandler& m_handler;
    StartFunction m_start;
};

class CSkinUIElementsHandler::CElementEnd final : public virtual CSkinParser::EndCommand
{
public:
    CElementEnd(CSkinUIElementsHandler& handler, EEnd end, EndFunction work = nullptr)
        : m_handler(handler), m_end(end), m_work(std::move(work))
    {
    }
    bool Execute() override
    {
        // The work comes first, while the levels the element opened are still on the stacks. An
        // empty function counts as success.
        const bool worked = !m_work || m_work(m_handler);
        // RunEnd stands on the left of && so that the levels are closed even after the work has
        // failed; the failure still reaches the caller.
        return m_handler.RunEnd(m_end) && worked;
    }

private:
    CSkinUIElementsHandler& m_handler;
    EEnd m_end;
    EndFunction m_work;
};

CSkinUIElementsHandler::SLevelPushes CSkinUIElementsHandler::RecordLevels() const
{
    // The values fill SLevelPushes by position, so they must follow the order of its fields. A
    // stack added here also needs a loop in RunEnd, or entries pushed within an element would
    // outlive it.
    return SLevelPushes{m_groupCells.size(), m_tables.size(),    m_3DObjects.size(),
                        m_parents.size(),    m_fonts.size(),     m_escapements.size(),
                        m_textColors.size(), m_menuItems.size(), m_windows.size()};
}

// Takes one of three routes: a collection goes to EndUICollection, an end without a record goes to
// the method for its kind, and otherwise the stacks are cut back to the recorded depths, where the
// kind has no further say.
bool CSkinUIElementsHandler::RunEnd(EEnd end)
{
    // The current popup is a single pointer and not a stack, so the records do not cover it. The
    // normal unwinding below still follows.
    if (end == EEnd::PopupMenu)
        m_currentPopupMenu = nullptr;
    if (end == EEnd::Collection || end == EEnd::ForEach) {
        // The start pushed nothing: the recorded content becomes the collection's items.
        if (!m_levelRecords.empty())
            m_levelRecords.pop_back();
        return EndUICollection(end == EEnd::ForEach);
    }
    // With no record there is no depth to return to, so the kind of end decides what is closed.
    if (m_levelRecords.empty()) {
        switch (end) {
        case EEnd::Widget:
            return EndWidget();
        case EEnd::Layout:
            return EndLayout();
        case EEnd::Table:
            return EndTable();
        case EEnd::TableRow:
            return EndTableRow();
        case EEnd::Window:
            return EndWindow();
        case EEnd::MenuItem:
            return EndMenuItem();
        case EEnd::View3D:
            return End3DView();
        case EEnd::Object3D:
            return End3DObject();
        // Kinds without a closing method of their own, such as Svg, PopupMenu and Nothing, have
        // nothing to close here and succeed.
        default:
            return true;
        }
    }
    // Copied, because pop_back destroys the entry while its depths are still needed.
    const SLevelPushes before = m_levelRecords.back();
    m_levelRecords.pop_back();
    // The window entry first, then parent and cell levels innermost first, carrying the last
    // children up as each parent level closes.
    while (m_windows.size() > before.windows)
        m_windows.pop_back();
    // This loop and the next rely on each call shortening its stack, or they would not end. If the
    // record says 2 parents and the stack holds 4, PopParentLevel runs twice.
    while (m_3DObjects.size() > before.objects3D)
        Pop3DObject();
    while (m_parents.size() > before.parents)
        PopParentLevel();
    while (m_groupCells.size() > before.groupCells)
        m_groupCells.pop_back();
    while (m_tables.size() > before.tables)
        m_tables.pop_back();
    // From here on entries are simply dropped, so a font, escapement or text colour pushed inside
    // an element ends with it. A stack already at its recorded depth is left alone.
    while (m_fonts.size() > before.fonts)
        m_fonts.pop_back();
    while (m_escapements.size() > before.escapements)
        m_escapements.pop_back();
    while (m_textColors.size() > before.colors)
        m_textColors.pop_back();
    while (m_menuItems.size() > before.menuItems)
        m_menuItems.pop_back();
    return true;
}

void CSkinUIElementsHandler::SetElementBuilder(const char* element, StartFunction start)
{
    // Called about a hundred times per handler (one per UI collection item too): the name's
    // length is compared first.
    const std::string_view name(element);
    for (auto& builder : m_builders) {
        if (builder.first == name) {
            // Replacing in place keeps one entry per name. RegisterElementHandlers depends on
            // that: its map would keep the first of two duplicates and ignore the later one.
            builder.second = std::move(start);
            return;
        }
    }
    m_builders.emplace_back(element, std::move(start));
}

// Sets the work CElementEnd runs before it closes the levels. A later call for the same name
// replaces the earlier one, and an empty function amounts to having no work.
void CSkinUIElementsHandler::SetElementEnd(const char* element, EndFunction end)
{
    for (auto& entry : m_ends) {
        if (entry.first == element) {
            entry.second = std::move(end);
            return;
        }
    }
    m_ends.emplace_back(element, std::move(end));
}

// Sets a handler that RegisterFirstPassHandlers adds after the table rows and the dedicated
// methods. A repeated name replaces the stored handler.
void CSkinUIElementsHandler::SetFirstPassHandler(const char* element, StartFunction start)
{
    for (auto& handler : m_firstPassExtra) {
        if (handler.first == element) {
            handler.second = std::move(start);
            return;
        }
    }
    m_firstPassExtra.emplace_back(element, std::move(start));
}

// Reads the builders and end work as they are at this moment; a change made afterwards does not
// reach commands already registered.
void CSkinUIElementsHandler::RegisterElementHandlers()
{
    // The factory registers its handlers even when there is no parser; only the element commands
    // depend on m_parser.
    m_factory.RegisterParseHandlers();
    if (!m_parser)
        return;
    // Every handler (one per UI collection item too) registers about a hundred builders: found
    // by name, not by a scan of the list per element.
    std::unordered_map<std::string_view, const StartFunction*> builders;
    // The keys and pointers refer into m_builders, so that list must not grow or be reordered
    // while the map is in use.
    for (const auto& builder : m_builders)
        builders.emplace(builder.first, &builder.second);
    // Elements whose builder has not joined yet are skipped by the parser as unknown tags.
    std::unordered_set<std::string_view> listed;
    for (const SElementRow& row : kElementRows) {
        // Keeps the later loop over unlisted builders from registering this element a second time
        // as a widget.
        listed.insert(row.element);
        const auto found = builders.find(row.element);
        if (found == builders.end())
            continue;
        m_parser->AddStartHandler(row.element, new CElementStart(*this, *found->second));
        // Every start records the levels it found, so every element needs an end that drops that
        // record, even one that closes nothing.
        EndFunction work;
        // No match leaves the work empty, and CElementEnd then goes straight to closing the
        // levels.
        for (auto& end : m_ends)
            if (end.first == row.element)
                work = end.second;
        // Without this end a LOAD_FONT inside a WIDGET would leave its record on top, and the
        // WIDGET's end would unwind to the depths LOAD_FONT found instead of its own.
        m_parser->AddEndHandler(
            row.element,
            new CElementEnd(*this, row.end == EEnd::None ? EEnd::Nothing : row.end, std::move(work)));
    }
    // Builders of other names (test elements and extensions) end as widgets.
    for (auto& builder : m_builders) {
        if (!listed.count(builder.first)) {
            m_parser->AddStartHandler(builder.first.c_str(), new CElementStart(*this, builder.second));
            m_parser->AddEndHandler(builder.first.c_str(), new CElementEnd(*this, EEnd::Widget));
        }
    }
    for (auto& parser : m_customParsers) {
        // The command keeps the address of the object and not of the list entry, so it survives
        // growth of m_customParsers, but the object itself must live as long as the command.
        SCustomWidgetParser* custom = parser.get();
        m_parser->AddStartHandler(
            custom->name.c_str(),
            new CElementStart(
                *this, [custom](CSkinUIElementsHandler&, const Attributes& a) { return custom->Parse(a); }));
        m_parser->AddEndHandler(custom->name.c_str(), new CElementEnd(*this, EEnd::Widget));
    }
}

// Announces the ids of one table element. It returns true even for a name without a row, so this
// step does not stop the first pass.
bool CSkinUIElementsHandler::PreParseElement(const char* element, const Attributes& attributes)
{
    for (const SFirstPassRow& row : kFirstPassRows) {
        if (!CoreUtilities::StringsEqual(row.element, element))
            continue;
        for (const char* id : row.ids)
            if (id)
                AnnounceAttribute(attributes, id);
        if (row.dragDrop)
            AnnounceDragDropIds(attributes);
        return true;
    }
    return true;
}

// Kept out of the table because a canvas also announces its script requirements, which a row
// cannot express.
bool CSkinUIElementsHandler::PreParseCanvas(const Attributes& attributes)
{
    AnnounceScriptRequires(attributes);
    AnnounceDragDropIds(attributes);
    return true;
}

// Not a table row, because checked_param_id is announced after the drag-and-drop ids, while a row
// puts those last.
bool CSkinUIElementsHandler::PreParseMenuItem(const Attributes& attributes)
{
    AnnounceAttribute(attributes, "action_id");
    AnnounceAttribute(attributes, "action");
    AnnounceAttribute(attributes, "right_click_action_id");
    AnnounceDragDropIds(attributes);
    AnnounceAttribute(attributes, "checked_param_id");
    return true;
}

bool CSkinUIElementsHandler::PreParseView3D(const Attributes& attributes)
{
    const char* id = attributes.GetValue("id");
    // The viewpoint needs an id to build its names from. With the id "view" and
    // persistent_viewpoint true, six names are required, from "view.transform.tx" to
    // "view.transform.rz".
    if (id && *id && IsTrue(attributes, "persistent_viewpoint")) {
        for (const char* suffix : {".transform.tx", ".transform.ty", ".transform.tz", ".transform.rx",
                                   ".transform.ry", ".transform.rz"}) {
            const std::string name = std::string(id) + suffix;
            m_factory.RequireIds(name.c_str());
        }
    }
    AnnounceDragDropIds(attributes);
    return true;
}

namespace {

// Adapter that lets the id enumeration of a nested skin feed RequireIds of the enclosing factory.
class CAnnounce final : public virtual Core::TIArgCommand<const char*>
{
public:
    explicit CAnnounce(CSkinModelFactory& factory) : m_factory(factory) {}
    void Execute(const char* id) override { m_factory.RequireIds(id); }

private:
    CSkinModelFactory& m_factory;
};

} // namespace

int CSkinUIElementsHandler::ReadImportFlags(const Attributes& attributes)
{
    // Each part is imported unless the attribute says "false" or "0", in both passes.
    int flags = CSkinParserContext::kPaths;
    if (!IsFalse(attributes, "import_variables"))
        flags |= CSkinParserContext::kVariables;
    if (!IsFalse(attributes, "import_templates"))
        flags |= CSkinParserContext::kTemplates;
    if (!IsFalse(attributes, "import_defines"))
        flags |= CSkinParserContext::kDefinitions;
    return flags;
}

// Runs the first pass of a nested skin in a temporary widget, so that the ids it exposes are known
// to the enclosing document before the second pass builds anything.
bool CSkinUIElementsHandler::PreParseNestedSkin(const Attributes& attributes)
{
    AnnounceDragDropIds(attributes);
    const char* src = attributes.GetValue("src");
    const char* markup = attributes.GetValue("innerOUIML");
    // A non-empty src wins over innerOUIML. With neither, there is nothing to read and the element
    // still succeeds.
    const bool fromFile = src && *src;
    if (!fromFile && !(markup && *markup))
        return true;
    // An outer host takes precedence; without one, m_host must be set, as it is dereferenced here.
    ISkinUI& host = m_outerHost ? *m_outerHost : *m_host;
    // Declared before the nested widget, which is given this snapshot, so that it is destroyed
    // after it.
    CHandlerState snapshot;
    SaveState(snapshot);
    CGUISubSkinLightWidget nested(host, m_context, snapshot,
                                  m_parser ? m_parser->CopyContext(ReadImportFlags(attributes)) : nullptr);
    // The factories and folders are set before PreParseSubSkin, since that call does the reading.
    nested.SetActionFactories(m_factory.GetHostActionFactories());
    nested.SetRootFolder(attributes.GetValue("root_path"));
    if (m_parser)
        nested.SetEnclosingSkinFolder(m_parser->GetSkinFolder());
    const bool result = nested.PreParseSubSkin(
        fromFile ? src : markup, fromFile ? CGUISubSkinLightWidget::kFile : CGUISubSkinLightWidget::kMarkup,
        m_log, m_parser ? m_parser->GetElementAccount() : nullptr);
    // A failed nested pass announces nothing and returns its failure. The ids are read here
    // because the nested model goes away with this method.
    if (result) {
        CAnnounce announce(m_factory);
        nested.GetSkinData().GetModel().GetWantedIds().ForEachExposedId(announce, nullptr, nullptr);
    }
    return result;
}

void CSkinUIElementsHandler::RegisterFirstPassHandlers()
{
    m_factory.RegisterPreParseHandlers();
    if (!m_parser)
        return;
    for (const SFirstPassRow& row : kFirstPassRows) {
        const char* element = row.element;
        // Capturing the pointer by value is enough, since the name is a string literal in the
        // static table.
        m_parser->AddStartHandler(element, new CFirstPassStart([this, element](const Attributes& a) {
                                      return PreParseElement(element, a);
                                  }));
    }
    m_parser->AddStartHandler("CANVAS", this, &CSkinUIElementsHandler::PreParseCanvas);
    m_parser->AddStartHandler("MENU_ITEM", this, &CSkinUIElementsHandler::PreParseMenuItem);
    m_parser->AddStartHandler("VIEW_3D", this, &CSkinUIElementsHandler::PreParseView3D);
    m_parser->AddStartHandler("OUIML_WIDGET", this, &CSkinUIElementsHandler::PreParseNestedSkin);
    m_parser->AddStartHandler("OUIML_WINDOW", this, &CSkinUIElementsHandler::PreParseNestedSkin);
    for (auto& handler : m_firstPassExtra) {
        // Copied into the command, so replacing the entry later through SetFirstPassHandler does
        // not change a command already registered.
        auto start = handler.second;
        m_parser->AddStartHandler(
            handler.first.c_str(),
            new CFirstPassStart([this, start](const Attributes& a) { return start(*this, a); }));
    }
    // Announces script requirements only, unlike CANVAS, which adds the drag-and-drop ids.
    m_parser->AddStartHandler("GL_OBJECT_3D", new CFirstPassStart([this](const Attributes& a) {
                                  AnnounceScriptRequires(a);
                                  return true;
                              }));
    for (auto& parser : m_customParsers) {
        SCustomWidgetParser* custom = parser.get();
        m_parser->AddStartHandler(custom->name.c_str(), new CFirstPassStart([custom](const Attributes& a) {
                                      return custom->PreParse(a);
                                  }));
    }
}

} // namespace Orlo::AppEngine
