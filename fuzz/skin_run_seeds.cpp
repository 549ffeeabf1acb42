#include "fuzz/skin_run_seeds.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/custom_actions.h"
#include "appengine/model/dictionary_walk.h"
#include "appengine/model/model_lookup.h"
#include "appengine/skin/load_report.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/gui_action_factories.h"
#include "appengine/ui/skin_widget.h"
#include "datamodel/actions.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/skin_sandbox.h"
#include "win32/window.h"

namespace Orlo::Fuzz {

namespace {

using namespace AppEngine;

// ---- The registries

struct SRegistries
{
    std::vector<std::string> modelKinds;
    std::vector<std::string> uiKinds;
    std::vector<std::string> actionTypes;
};

// The element names a skin's second pass handles, split into the model's and the UI's (the parser's
// own directives and the two roots every seed holds left out), and every action type.
SRegistries ReadRegistries()
{
    SRegistries registries;
    CGUISkinWidget skin;
    CSkinParser& parser = *skin.GetFactory().GetHandler().GetParser();
    const std::vector<std::string> all = parser.GetStartHandlerNames();
    parser.Reset();
    const std::vector<std::string> directives = parser.GetStartHandlerNames();
    skin.GetFactory().GetModelFactory().RegisterParseHandlers();
    const std::vector<std::string> model = parser.GetStartHandlerNames();
    parser.Reset();
    auto in = [](const std::vector<std::string>& names, const std::string& name) {
        return std::binary_search(names.begin(), names.end(), name);
    };
    for (const std::string& name : all) {
        if (in(directives, name) || name == "SKIN" || name == "MODEL")
            continue;
        (in(model, name) ? registries.modelKinds : registries.uiKinds).push_back(name);
    }
    for (const SBuiltinActionType& type : GetBuiltinModelActionTypes())
        registries.actionTypes.push_back(type.typeName);
    std::size_t count = 0;
    const SGUIActionType* types = GetGUIActionTypes(count);
    for (std::size_t i = 0; i < count; ++i)
        registries.actionTypes.emplace_back(types[i].typeName);
    std::sort(registries.actionTypes.begin(), registries.actionTypes.end());
    return registries;
}

std::string KindSeedName(const std::string& kind)
{
    return "kind_" + kind + ".xml";
}

std::string ActionSeedName(const std::string& type)
{
    return "action_" + type + ".xml";
}

// ---- How each kind is written

// Texts with placeholders: {id} the element's own id, {p} and {q} parameters, {s} and {s2}
// strings, {c} a formula curve and {cw} a plain one, {sf} a formula surface and {sw} a plain one,
// {pr} and {pr2} custom properties, {a} an action, {t} a timer, {clr} the base of three
// colour parameters; each names the objects of the place the element stands in.
struct SKindHint
{
    const char* kind;
    const char* attributes;
    const char* content = "";
    // Around the element ("{body}" is where it goes), for kinds that live only inside another.
    const char* wrapper = "{body}";
    // Before it in the same place: what it needs of its own.
    const char* before = "";
};

// Elements the user sees are given a size; the rest of a kind's attributes are what it needs.
constexpr SKindHint kKindHints[] = {
    // Model elements.
    {"ACTION", "type='Script' script='int z = 1;'"},
    {"ACTION_TRIGGER", "event_id='{t}.elapsed' action_id='{a}'"},
    {"COLLECTION", "count='2' max_count='3'", "<PARAM id='$item_id$.n' max='4'/><STRING id='$item_id$.m'/>"},
    {"CONST_PARAM_SELECTOR", "param_ids='{p};{q}'"},
    {"CONST_PROPERTY_SELECTOR", "object_ids='{pr};{pr2}'"},
    {"CONST_STRING_SELECTOR", "string_ids='{s};{s2}'"},
    {"CURVE", "y_default='0.5'"},
    {"CURVE_FROM_PARAM_OVER_TIME", "param_id='{p}' duration_ms='100' refresh_time_ms='10'"},
    {"CURVE_LINK", "from='{c}' to='{cw}'"},
    {"CURVE_MULTI_LINK", "from='{c};{c}' to='{cw}' mux_function='*'"},
    {"CURVE_VALUE_PARAM", "curve_id='{c}' x_param_id='{p}'"},
    {"EXPOSED_OBJECTS", "object_ids='{p};{s}'"},
    {"FOREACH", "collection_id='col'", "<PARAM id='$item_id$.f' max='2'/>"},
    {"FORMULA_CURVE", "formula='x*x'"},
    {"FORMULA_PARAM", "formula='1+2' max='10'"},
    {"FORMULA_SURFACE", "formula='x*y'"},
    {"FUNCTION_INVOKE_ACTION", "function='OpenUrl' arg_url=\"'https://example.org/'\""},
    {"GROUP", "object_ids='{p};{q};{s}' persistent='true'"},
    {"PARAM", "max='10' default='2'"},
    {"PARAM_ANIMATED_LINK", "from='{p}' to='{q}' duration_ms='20' refresh_time_ms='10'"},
    {"PARAM_ANIMATOR", "param_id='{q}' duration_ms='50' refresh_time_ms='10'"},
    {"PARAM_CONNECTION", "id1='{p}' id2='{q}'"},
    {"PARAM_LINK", "from='{p}' to='{q}'"},
    {"PARAM_MULTI_LINK", "from='{p}' to='{q};{q}'"},
    {"PARAM_SELECTOR", "param_ids='{p};{q}'"},
    {"PARAM_TO_STRING_LINK", "from='{p}' to='{s2}' content='[{value}]'"},
    {"PERSISTENT_OBJECTS", "object_ids='{s}' param_ids='{p}'"},
    {"PERSISTENT_PARAMS", "param_ids='{p};{q}'"},
    {"PROPERTY", ""},
    {"PROPERTY_LINK", "from='{pr}' to='{pr2}'"},
    {"PROPERTY_SELECTOR", "object_ids='{pr};{pr2}'"},
    {"SCRIPT", "script='int k = 0; void bump() { k++; }'"},
    {"SCRIPT_OBJECT_CLASS", "object_id='{p}' class_name='Knob'", "", "{body}",
     "<SCRIPT script='class Knob { Ol::Param@ p; }'/>"},
    {"STRING", "default='text'"},
    {"STRING_LINK", "from='{s}' to='{s2}'"},
    {"STRING_MULTI_LINK", "from='{s};{s}' to='{s2}' separator=', '"},
    {"STRING_SELECTOR", "string_ids='{s};{s2}'"},
    {"SURFACE", ""},
    {"SURFACE_FROM_CURVE_OVER_TIME", "curve_id='{c}' duration_ms='100' refresh_time_ms='10'"},
    {"SURFACE_LINK", "from='{sf}' to='{sw}'"},
    {"SURFACE_VALUE_PARAM", "surface_id='{sf}' x_param_id='{p}' y_param_id='{q}'"},
    {"TIMER", "refresh_time_ms='10'"},
    {"WORKER_MODEL", "src='worker.xml'"},
    // UI elements.
    {"CANVAS", "width='30' height='20' render_script='Ol::Graphics::GetCurrentContext().Paint();'"},
    {"CELL", "width='10' height='10'", "<TEXT value='c'/>"},
    {"COLOR_SCALE", "param_info_id='{p}' width='20' height='20'"},
    {"COLOR_SURFACE_3D", "surface_id='{sf}'", "",
     "<VIEW_3D id='{id}_view' width='40' height='30'>{body}</VIEW_3D>"},
    {"COLUMN", "", "<TEXT value='a'/><PARAM_TEXT param_id='{p}' width='20'/>"},
    {"CURVE_GRAPH", "curve_id='{c}' width='40' height='20'"},
    {"CURVE_GRID", "curve_id='{c}' width='40' height='20'"},
    {"CURVE_OVER_TIME_COLOR_MAP", "curve_id='{c}' width='40' height='20'"},
    {"CURVE_XSCALE", "curve_id='{c}' width='40' height='20'"},
    {"CURVE_YSCALE", "curve_id='{c}' width='40' height='20'"},
    {"FILE_SELECT_MENU", "file_path_string_id='{s}' directories='{sandbox}/files' file_types='*.txt,*.xml'",
     "<MENU_ITEM name='fixed' action_id='{a}'/>", "<POPUP_MENU id='{id}_menu'>{body}</POPUP_MENU>"},
    {"GL_OBJECT_3D", "render_script='int z = 0;'", "",
     "<VIEW_3D id='{id}_view' width='40' height='30'>{body}</VIEW_3D>"},
    {"GRID", "x_param_info_id='{p}' y_param_info_id='{q}' width='40' height='20'"},
    {"GRID_3D", "x_param_info_id='{p}'", "",
     "<VIEW_3D id='{id}_view' width='40' height='30'>{body}</VIEW_3D>"},
    {"IMAGE", "image='image.svg'"},
    {"IMAGE_ACTION_BUTTON", "image='image.svg' action_id='{a}' images_count='2'"},
    {"IMAGE_GROUP_BOX", "image='image.svg' width='30' height='20'", "<TEXT value='in'/>"},
    {"IMAGE_PARAM_BUTTON", "image='image.svg' param_id='{p}' images_count='2'"},
    {"IMAGE_PARAM_KNOB", "image='image.svg' param_id='{p}' positions_count='2'"},
    {"IMAGE_PARAM_LINEAR_METER", "image='image.svg' param_id='{p}'"},
    {"IMAGE_PARAM_MENU_BUTTON", "image='image.svg' param_id='{p}' images_count='2'"},
    {"IMAGE_PARAM_METER", "image='image.svg' param_id='{p}' images_count='2'"},
    {"IMAGE_PARAM_SLIDER", "image='image.svg' param_id='{p}'"},
    {"IMAGE_PARAM_TOGGLE_SWITCH", "image='image.svg' param_id='{p}' images_count='2'"},
    {"INVISIBLE_ACTION_BUTTON", "action_id='{a}' width='30' height='20'"},
    {"INVISIBLE_PARAM_BUTTON", "param_id='{p}' width='30' height='20'"},
    {"INVISIBLE_PARAM_KNOB", "param_id='{p}' width='30' height='20'"},
    {"INVISIBLE_PARAM_MENU_BUTTON", "param_id='{p}' width='30' height='20'"},
    {"INVISIBLE_PARAM_SLIDER", "param_id='{p}' width='30' height='20'"},
    {"INVISIBLE_PARAM_TOGGLE_SWITCH", "param_id='{p}' width='30' height='20'"},
    {"LAYER_STACK", "", "<TEXT value='a'/><PARAM_TEXT param_id='{p}' width='20'/>"},
    {"LOAD_FONT", "file='missing.ttf' ignore_missing='true'"},
    {"MENU_ITEM", "name='item' action_id='{a}' checked_param_id='{p}'", "",
     "<POPUP_MENU id='{id}_menu'>{body}<MENU_ITEM name='other'/></POPUP_MENU>"},
    {"MENU_SEPARATOR", "", "",
     "<POPUP_MENU id='{id}_menu'><MENU_ITEM name='a'/>{body}<MENU_ITEM name='b'/></POPUP_MENU>"},
    {"OUIML_WIDGET", "src='nested.xml' width='40' height='20'"},
    {"OUIML_WINDOW", "src='nested.xml' width='40' height='20' visible='true'"},
    {"PARAM_TEXT", "param_id='{p}' width='40' height='16'"},
    {"PARAM_TEXT_CONTROL", "param_id='{p}' width='40' height='16'"},
    {"PARAM_TEXT_EDIT_BOX", "param_id='{p}' width='40' height='16'"},
    {"PARAM_TOOLTIP", "param_id='{p}'", "", "{body}", "<PARAM_TEXT param_id='{p}' width='30'/>"},
    {"POPUP_MENU", "",
     "<MENU_ITEM name='one' action_id='{a}'/><MENU_SEPARATOR/><MENU_ITEM name='two' "
     "checked_param_id='{p}'/>"},
    {"ROW", "", "<TEXT value='a'/><PARAM_TEXT param_id='{p}' width='20'/>"},
    {"RULER", "param_info_id='{p}' width='40' height='20'"},
    {"SURFACE_COLORMAP_2DPLOT", "surface_id='{sf}' width='20' height='20'"},
    {"SYSTEM_ACTION_BUTTON", "action_id='{a}' text='go'"},
    {"SYSTEM_PARAM_CHECKBOX", "param_id='{p}'"},
    {"SYSTEM_PARAM_DROPDOWN_LIST", "param_id='{p}'"},
    {"TABLE", "", "<TABLE_ROW><TEXT value='a'/><PARAM_TEXT param_id='{p}' width='20'/></TABLE_ROW>"},
    {"TABLE_ROW", "", "<TEXT value='a'/><TEXT value='b'/>", "<TABLE>{body}</TABLE>"},
    {"TEXT", "value='text'"},
    {"TEXT_EDIT_BOX", "string_id='{s}' width='40' height='16'"},
    {"TEXT_FIELD", "string_id='{s}' width='40' height='16'"},
    {"TOOLTIP", "text='tip'", "", "{body}", "<TEXT value='under'/>"},
    {"VIEW_3D", "width='40' height='30'", "<GRID_3D x_param_info_id='{p}'/>"},
    {"WIDGET", "width='30' height='20'"},
    {"WINDOW", "width='40' height='30' visible='true'", "<PARAM_TEXT param_id='{p}' width='30'/>"},
    {"XYZ_IMAGE_PARAM_JOYSTICK",
     "x_param_id='{p}' y_param_id='{q}' image='image.svg' width='40' height='40'"},
    {"XYZ_PARAM_CLICK_PAD", "x_param_id='{p}' y_param_id='{q}' width='40' height='40'"},
    {"XYZ_PARAM_SCRATCH_PAD", "x_param_id='{p}' y_param_id='{q}' width='40' height='40'"},
    {"XY_CURVES_3D", "x_curve_id='{c}' y_curve_id='{c}'", "",
     "<VIEW_3D id='{id}_view' width='40' height='30'>{body}</VIEW_3D>"},
    {"XY_CURVES_GRAPH", "x_curve_id='{c}' y_curve_id='{c}' width='40' height='20'"},
    {"XY_PARAM_PAD", "x_param_id='{p}' y_param_id='{q}' width='40' height='40'"},
    {"XY_ZOOM_SELECT_PAD", "x_param_id='{p}' y_param_id='{q}' width='40' height='40'"},
    {"svg", "xmlns='http://www.w3.org/2000/svg' width='20' height='20'",
     "<rect width='10' height='10' fill='red'/>"},
};

// The attributes of an ACTION of each type besides its type and id.
constexpr SKindHint kActionHints[] = {
    {"DisplayColorDialog", "color_id='{clr}'"},
    {"DisplayFileOpenDialog",
     "file_path_string_id='{s}' file_types='*.txt' root_path='{sandbox}/files' result_param_id='{q}'"},
    {"DisplayFileSaveDialog", "file_path_string_id='{s}' file_types='*.txt' root_path='{sandbox}/files'"},
    {"DisplayFolderSelectDialog", "file_path_string_id='{s}'"},
    {"DisplayMessageBox",
     "title='Title' message='Message' button0='Yes' button0_action_id='{a}' button1='No' "
     "close_button='button1' result_param_id='{q}'"},
    {"DisplayObjectLoadDialog", "object_id='{p}' file_types='*.xml' result_param_id='{q}'"},
    {"DisplayObjectSaveDialog", "object_id='{p}' file_types='*.xml'"},
    {"CopyObject", "object_id='{p}'"},
    {"PasteObject", "object_id='{p}'"},
    {"LoadObject", "object_id='{p}' file_path='files/preset.xml'"},
    {"SaveObject", "object_id='{p}' file_path='saved.xml' root_path='$SKIN_DATA_PATH$'"},
    {"OpenUrl", "url='https://example.org/'"},
    {"OpenDirectory", "url='files'"},
    {"ScanDirectory", "files_collection_id='{id}_files' root_path='{sandbox}/files'", "", "{body}",
     "<COLLECTION id='{id}_files' max_count='8'><STRING id='$item_id$.name'/></COLLECTION>"},
    {"LoadURL", "url_string_id='{s}'"},
    {"PCAnalyze", "property_id='{pr}' param_ids='{p};{q}' root_path='{sandbox}/files'"},
    {"PCProject", "property_id='{pr}' x_param_id='{p}' y_param_id='{q}' param_ids='{p};{q}'"},
    {"PCSynthesize", "property_id='{pr}' x_param_id='{p}' y_param_id='{q}' param_ids='{p};{q}'"},
    {"Sequence", "action_ids='{a};{a}'"},
};

const SKindHint* FindHint(const SKindHint* begin, const SKindHint* end, const std::string& kind)
{
    const SKindHint* found =
        std::find_if(begin, end, [&](const SKindHint& hint) { return std::string_view(hint.kind) == kind; });
    return found == end ? nullptr : found;
}

// ---- Places: the objects each placeholder names there

using Names = std::map<std::string, std::string>;

const char* const kPlaceholders[] = {"p",  "q",  "s",   "s2", "c", "cw", "sf",
                                     "sw", "pr", "pr2", "a",  "t", "clr"};

// {a} is an action every parameter has, so that no script engine is needed for it: an engine
// publishes every named object to its scripts, which costs most of a load.
std::string ObjectOf(const char* placeholder)
{
    return std::string_view(placeholder) == "a" ? "p.EndCapture" : placeholder;
}

// Outside every collection.
Names OutsideNames(const std::string& id)
{
    Names names{{"id", id}};
    for (const char* name : kPlaceholders)
        names[name] = ObjectOf(name);
    return names;
}

// In an item of the model's collection "col": the item's own objects.
Names ModelItemNames(const std::string& id)
{
    Names names{{"id", "$item_id$." + id}};
    for (const char* name : kPlaceholders)
        names[name] = "$item_id$." + ObjectOf(name);
    return names;
}

// In an item of the UI collection "ucol": the objects of the model's item of the same index.
Names UIItemNames(const std::string& id)
{
    Names names{{"id", "$item_id$." + id}};
    for (const char* name : kPlaceholders)
        names[name] = "col[$item_index$]." + ObjectOf(name);
    return names;
}

std::string Replace(std::string text, const std::string& key, const std::string& value)
{
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

std::string Expand(std::string text, const Names& names)
{
    for (const auto& [name, value] : names)
        text = Replace(std::move(text), "{" + name + "}", value);
    return text;
}

// The element of a kind as it stands in a place, with its wrapper and what it needs before it.
std::string Element(const std::string& kind, const SKindHint* hint, const Names& names, bool isAction)
{
    std::string attributes = hint ? hint->attributes : "";
    std::string open = isAction ? "<ACTION type='" + kind + "' id='{id}' " + attributes
                                : "<" + kind + " id='{id}' " + attributes;
    const std::string content = hint ? hint->content : "";
    std::string body =
        content.empty() ? open + "/>" : open + ">" + content + "</" + (isAction ? "ACTION" : kind) + ">";
    std::string wrapper = hint ? hint->wrapper : "{body}";
    const std::size_t at = wrapper.find("{body}");
    wrapper.replace(at, 6, body);
    return Expand(std::string(hint ? hint->before : "") + wrapper, names);
}

// A kind without a hint (a new one) gets what most elements of its side read.
constexpr SKindHint kDefaultModelHint{"", "param_id='{p}' string_id='{s}' curve_id='{c}' action_id='{a}'"};
constexpr SKindHint kDefaultUIHint{"", "width='40' height='20' param_id='{p}' string_id='{s}' curve_id='{c}' "
                                       "surface_id='{sf}' action_id='{a}'"};

// ---- The skin around a kind

constexpr const char* kBaseModel =
    "<PARAM id='p' max='10' default='3'/><PARAM id='q' max='10'/><STRING id='s' default='text'/><STRING "
    "id='s2'/>"
    "<FORMULA_CURVE id='c' formula='x*x'/><CURVE id='cw'/><FORMULA_SURFACE id='sf' formula='x*y'/><SURFACE "
    "id='sw'/>"
    "<PROPERTY id='pr'/><PROPERTY id='pr2'/>"
    "<PARAM id='clr.r' max='1'/><PARAM id='clr.g' max='1'/><PARAM id='clr.b' max='1'/>"
    "<TIMER id='t' refresh_time_ms='20'/>";

constexpr const char* kItemModel =
    "<PARAM id='$item_id$.p' max='10' default='1'/><PARAM id='$item_id$.q' max='10'/>"
    "<STRING id='$item_id$.s' default='item'/><STRING id='$item_id$.s2'/>"
    "<FORMULA_CURVE id='$item_id$.c' formula='x'/><CURVE id='$item_id$.cw'/>"
    "<FORMULA_SURFACE id='$item_id$.sf' formula='x+y'/><SURFACE id='$item_id$.sw'/>"
    "<PROPERTY id='$item_id$.pr'/><PROPERTY id='$item_id$.pr2'/>"
    "<PARAM id='$item_id$.clr.r' max='1'/><PARAM id='$item_id$.clr.g' max='1'/><PARAM id='$item_id$.clr.b' "
    "max='1'/>"
    "<TIMER id='$item_id$.t' refresh_time_ms='20'/>";

struct SSkinParts
{
    std::string rightClick;  // an action id for the SKIN's right_click_action
    std::string kindModel;   // in the MODEL, around the collection
    std::string kindItem;    // in the model collection's items
    std::string kindUI;      // in the editor
    std::string kindUIItem;  // in the UI collection's items
    std::string modelNamers; // in a second MODEL
    std::string uiNamers;    // in the editor
    bool exposeAll = false;  // the probe: every object published
};

std::string Skin(const SSkinParts& parts)
{
    std::string skin = "<SKIN width='240' height='200'";
    if (!parts.rightClick.empty())
        skin += " right_click_action='" + parts.rightClick + "'";
    skin += "><MODEL>";
    skin += kBaseModel;
    if (parts.exposeAll)
        skin += "<EXPOSED_OBJECTS object_ids='*'/>";
    // What the kind's element outside the items makes is published, so that the run reaches its
    // actions and collections (a skin publishes only what it names; the items' are named below).
    skin += "<EXPOSED_OBJECTS object_ids='k*'/>";
    skin += "<COLLECTION id='col' count='2' max_count='4'>" + std::string(kItemModel) + parts.kindItem +
            "</COLLECTION>" + parts.kindModel + "</MODEL><COLUMN>" + parts.kindUI;
    if (!parts.kindUIItem.empty())
        skin +=
            "<ROW><COLLECTION id='ucol' count='2' max_count='4'>" + parts.kindUIItem + "</COLLECTION></ROW>";
    skin += parts.uiNamers + "</COLUMN>";
    if (!parts.modelNamers.empty())
        skin += "<MODEL>" + parts.modelNamers + "</MODEL>";
    return skin + "</SKIN>";
}

// ---- Loading in the sandbox

enum class EObjectKind
{
    kParam,
    kString,
    kCurve,
    kSurface,
    kAction,
    kEvent,
    kCollection,
    kModel,
    kProperty,
    kOther,
};

template <class I> bool HasObjectOfKind(const IConstAppObjectsDictionary& objects, const char* id)
{
    return WithObjectById<I>(objects, id, false, [](I&) {});
}

EObjectKind KindOf(const IConstAppObjectsDictionary& objects, const char* id)
{
    if (HasObjectOfKind<DataModel::IConstCollection>(objects, id))
        return EObjectKind::kCollection;
    if (HasObjectOfKind<ISkinModel>(objects, id))
        return EObjectKind::kModel;
    if (HasObjectOfKind<DataModel::Objects::IConstCaptureParam>(objects, id))
        return EObjectKind::kParam;
    if (HasObjectOfKind<DataModel::Objects::IConstCaptureString>(objects, id))
        return EObjectKind::kString;
    if (HasObjectOfKind<DataModel::Objects::IConstCaptureCurve>(objects, id))
        return EObjectKind::kCurve;
    if (HasObjectOfKind<DataModel::Objects::IConstCaptureSurface>(objects, id))
        return EObjectKind::kSurface;
    if (HasObjectOfKind<DataModel::Objects::IConstAction>(objects, id))
        return EObjectKind::kAction;
    if (HasObjectOfKind<Core::IEventProvider>(objects, id))
        return EObjectKind::kEvent;
    if (HasObjectOfKind<Runtime::IConstCaptureCustomPropertyObject>(objects, id))
        return EObjectKind::kProperty;
    return EObjectKind::kOther;
}

using ObjectList = std::vector<std::pair<std::string, EObjectKind>>;

void DrainMessages()
{
    Win32::MSG message;
    for (int i = 0; i < 10000 && Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE); ++i) {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageW(&message);
    }
}

// The load of a skin in a child process, so that a skin the target fails on (a fault of today)
// ends the child, not the corpus: "L", or "F" and the first errors and warnings, then one line per object of
// the dictionary, its kind's number and its id.
std::string LoadInChild(const std::string& path, bool listObjects)
{
    // The load's report box carries its errors.
    class CReport final : public IMessageBoxSink
    {
    public:
        void ShowErrorMessage(void*, const char* message, const char*) override { text = message; }
        void ShowWarningMessage(void*, const char*, const char*) override {}
        void ShowInfoMessage(void*, const char*, const char*) override {}
        std::string text;
    } report;
    IMessageBoxSink* const previous = GetMessageBoxSink();
    SetMessageBoxSink(&report);
    CGUISkinWidget skin;
    skin.SetShowMessages(true);
    skin.SetUserDataFolder(CSkinSandbox::Get().GetUserFolder().c_str());
    std::string answer = skin.LoadFile(path.c_str(), 1.0) ? "L" : "F" + report.text.substr(0, 600);
    SetMessageBoxSink(previous);
    std::replace(answer.begin(), answer.end(), '\n', ' ');
    answer += '\n';
    if (answer[0] == 'L' && listObjects) {
        const IConstAppObjectsDictionary& dictionary = skin.GetObjects();
        std::vector<std::string> ids;
        ForEachDictionaryEntryInAddOrder(
            dictionary, [&](const char* id, Runtime::IDynamicObject&) { ids.emplace_back(id); });
        for (const std::string& id : ids)
            answer += std::to_string(int(KindOf(dictionary, id.c_str()))) + " " + id + "\n";
    }
    skin.UnloadSkin();
    DrainMessages();
    return answer;
}

enum class EProbe
{
    kLoads,
    kRefused,
    kFails, // the target failed on its load or unload (a sanitizer report, a crash)
};

// objects (when given) receives what the dictionary holds once loaded, why the errors of a refused
// load. With ORLO_FUZZ_SEED_CRASHES=<folder>, a skin that the target fails on is kept there with
// the report.
// The target's run of one input, for the probes that run a seed.
const RunInput* g_run = nullptr;

// Whether the skin loads and unloads and, with flags (0 to 255), whether the target's run of it as
// a seed with those flags finishes.
EProbe Probe(const std::string& text, ObjectList* objects = nullptr, std::string* why = nullptr,
             int flags = -1)
{
    static int probes = 0;
    const std::string path = CSkinSandbox::Get().PrepareSkin(text);
    const char* crashes = std::getenv("ORLO_FUZZ_SEED_CRASHES");
    const std::string report = crashes ? std::string(crashes) + "/probe-" + std::to_string(++probes) : "";
    int ends[2];
    if (::pipe(ends) != 0)
        std::abort();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (!report.empty()) {
            const int log = ::open((report + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0)
                ::dup2(log, 2);
        }
        const std::string answer = LoadInChild(path, objects != nullptr);
        if (flags >= 0 && answer[0] == 'L' && g_run)
            (*g_run)(Seed(uint8_t(flags), text));
        for (std::size_t done = 0; done < answer.size();) {
            const ssize_t written = ::write(ends[1], answer.data() + done, answer.size() - done);
            if (written <= 0)
                break;
            done += std::size_t(written);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    // A child that does not finish within a minute hangs: it counts as failed.
    std::string answer;
    char buffer[4096];
    pollfd reading{ends[0], POLLIN, 0};
    bool hung = false;
    for (;;) {
        if (::poll(&reading, 1, 60000) <= 0) {
            hung = true;
            ::kill(child, SIGKILL);
            break;
        }
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, std::size_t(got));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (hung)
        answer.clear();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) {
        std::fprintf(stderr, "skin_run seeds: the target failed on a skin%s%s\n",
                     report.empty() ? "" : ", kept in ", report.c_str());
        if (!report.empty())
            std::ofstream(report + ".xml", std::ios::binary) << text;
        if (why)
            *why = "the target failed on it";
        return EProbe::kFails;
    }
    if (!report.empty())
        std::filesystem::remove(report + ".log");
    const std::size_t end = answer.find('\n');
    if (answer[0] != 'L') {
        if (why)
            *why = answer.substr(1, end - 1);
        return EProbe::kRefused;
    }
    if (objects) {
        std::istringstream lines(answer.substr(end + 1));
        int kind = 0;
        for (std::string id; lines >> kind >> id;)
            objects->emplace_back(id, EObjectKind(kind));
    }
    return EProbe::kLoads;
}

// ---- Naming an item's objects from outside the collection

struct SNamer
{
    EObjectKind kind;
    bool inModel;
    const char* text; // {x} the object, {n} a number of the seed's own
};

constexpr SNamer kNamers[] = {
    {EObjectKind::kParam, true, "<PARAM_LINK from='{x}' to='q'/>"},
    {EObjectKind::kParam, true, "<GROUP id='g{n}' object_ids='{x};p'/>"},
    {EObjectKind::kParam, false,
     "<PARAM_TEXT id='w{n}' param_id='{x}' width='40' height='12' drag_source_ids='{x}' "
     "drop_target_ids='{x}'/>"},
    {EObjectKind::kString, true, "<STRING_LINK from='{x}' to='s2'/>"},
    {EObjectKind::kString, false,
     "<TEXT_FIELD id='w{n}' string_id='{x}' width='40' height='12' drag_source_ids='{x}' "
     "drop_target_ids='{x}' "
     "dropped_file_path_string_ids='{x}' drop_file_types='*.xml,*.txt,*.svg'/>"},
    {EObjectKind::kString, false,
     "<POPUP_MENU id='m{n}'><FILE_SELECT_MENU id='f{n}' file_path_string_id='{x}' directories='{sandbox}/files' "
     "file_types='*.txt,*.xml'/></POPUP_MENU>"},
    {EObjectKind::kCurve, true, "<CURVE_LINK from='{x}' to='cw'/>"},
    {EObjectKind::kCurve, false, "<CURVE_GRAPH curve_id='{x}' width='40' height='16'/>"},
    {EObjectKind::kSurface, true, "<SURFACE_LINK from='{x}' to='sw'/>"},
    {EObjectKind::kSurface, false, "<SURFACE_COLORMAP_2DPLOT surface_id='{x}' width='16' height='16'/>"},
    {EObjectKind::kAction, true, "<ACTION_TRIGGER event_id='t.elapsed' action_id='{x}'/>"},
    {EObjectKind::kAction, false, "<INVISIBLE_ACTION_BUTTON action_id='{x}' width='16' height='12'/>"},
    {EObjectKind::kAction, false,
     "<POPUP_MENU id='m{n}'><MENU_ITEM name='go' action_id='{x}'/></POPUP_MENU>"},
    {EObjectKind::kEvent, true, "<ACTION_TRIGGER event_id='{x}' action_id='p.EndCapture'/>"},
    {EObjectKind::kCollection, true,
     "<FOREACH id='fe{n}' collection_id='{x}'><PARAM id='$item_id$.f' max='2'/></FOREACH>"},
    {EObjectKind::kCollection, false,
     "<ROW><FOREACH id='ufe{n}' collection_id='{x}'><TEXT value='$item_index$'/></FOREACH></ROW>"},
    {EObjectKind::kModel, true, "<WORKER_MODEL id='wi{n}' src='worker.xml' imported_models='{x}'/>"},
    {EObjectKind::kProperty, true, "<PROPERTY_LINK from='{x}' to='pr2'/>"},
};

// The most objects of one element named from outside, and how many names of each are tried.
constexpr std::size_t kMostNamed = 6;

// What the element made in item 1 (the item a lowered count removes): the objects whose ids
// begin with prefix, found by loading the skin with every object published.
ObjectList MadeInItem(SSkinParts parts, const std::string& prefix)
{
    parts.exposeAll = true;
    ObjectList objects;
    if (Probe(Skin(parts), &objects) != EProbe::kLoads)
        return {};
    ObjectList made;
    for (const auto& [id, kind] : objects) {
        if (id.compare(0, prefix.size(), prefix) == 0 && kind != EObjectKind::kOther)
            made.emplace_back(id, kind);
    }
    // The element's own object first, then the shortest: sub-objects of the same kind add little.
    std::stable_sort(made.begin(), made.end(),
                     [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
    std::set<EObjectKind> kindsSeen;
    ObjectList chosen;
    for (const auto& object : made) {
        if (chosen.size() >= kMostNamed)
            break;
        // Every kind once, then more of any kind.
        if (kindsSeen.insert(object.second).second)
            chosen.push_back(object);
    }
    for (const auto& object : made) {
        if (chosen.size() >= kMostNamed)
            break;
        if (std::find(chosen.begin(), chosen.end(), object) == chosen.end())
            chosen.push_back(object);
    }
    return chosen;
}

// Adds every name of the objects that loads with the skin, and the skin's right-click action;
// failing receives every name that loads or that the target fails on today.
void NameFromOutside(SSkinParts& parts, const ObjectList& objects, SSkinParts& failing, uint8_t flags)
{
    int number = 0;
    for (const auto& [id, kind] : objects) {
        for (const SNamer& namer : kNamers) {
            if (namer.kind != kind)
                continue;
            const std::string text = Replace(Replace(namer.text, "{x}", id), "{n}", std::to_string(number));
            SSkinParts tried = parts;
            (namer.inModel ? tried.modelNamers : tried.uiNamers) += text;
            const EProbe probe = Probe(Skin(tried), nullptr, nullptr, flags);
            if (probe == EProbe::kRefused)
                continue;
            (namer.inModel ? failing.modelNamers : failing.uiNamers) += text;
            if (probe == EProbe::kLoads)
                parts = tried;
            ++number;
        }
        if (kind == EObjectKind::kAction && parts.rightClick.empty() && failing.rightClick.empty()) {
            SSkinParts tried = parts;
            tried.rightClick = id;
            const EProbe probe = Probe(Skin(tried), nullptr, nullptr, flags);
            if (probe != EProbe::kRefused)
                failing.rightClick = id;
            if (probe == EProbe::kLoads)
                parts.rightClick = id;
        }
    }
}

// The choice byte of a generated seed: a few ticks, the user's input, every way of answering in
// turn, and a reload for every fourth seed (a load is most of a seed's time).
uint8_t KindSeedFlags(std::size_t index)
{
    return uint8_t(1 | 8 | 0x60 | (index % 4 == 1 ? 16 : 0));
}

// A kind's seed; held receives the same skin with the names the target fails on today (empty
// when there are none).
std::string KindSeed(const std::string& kind, bool model, bool isAction, std::size_t index, std::string& held)
{
    const SKindHint* hint = isAction ? FindHint(std::begin(kActionHints), std::end(kActionHints), kind)
                                     : FindHint(std::begin(kKindHints), std::end(kKindHints), kind);
    if (!hint && !isAction)
        hint = model ? &kDefaultModelHint : &kDefaultUIHint;
    SSkinParts parts;
    const std::string id = "k";
    if (model) {
        parts.kindModel = Element(kind, hint, OutsideNames(id), isAction);
        parts.kindItem = Element(kind, hint, ModelItemNames(id), isAction);
    } else {
        parts.kindUI = Element(kind, hint, OutsideNames(id), isAction);
        parts.kindUIItem = Element(kind, hint, UIItemNames(id), isAction);
    }
    std::string why;
    held.clear();
    if (Probe(Skin(parts), nullptr, &why) != EProbe::kLoads) {
        // A kind that cannot stand in a collection item (SCRIPT) stands outside alone.
        SSkinParts outside = parts;
        outside.kindItem.clear();
        outside.kindUIItem.clear();
        if (Probe(Skin(outside)) != EProbe::kLoads) {
            std::fprintf(stderr, "skin_run seeds: %s does not load: %s\n", kind.c_str(), why.c_str());
            return Seed(KindSeedFlags(index), Skin(parts));
        }
        return Seed(KindSeedFlags(index), Skin(outside));
    }
    SSkinParts failing = parts;
    NameFromOutside(parts, MadeInItem(parts, (model ? "col[1]." : "ucol[1].") + id), failing,
                    KindSeedFlags(index));
    if (Skin(failing) != Skin(parts))
        held = Seed(KindSeedFlags(index), Skin(failing));
    return Seed(KindSeedFlags(index), Skin(parts));
}

// ---- Hand-written seeds

// A skin of the given size around the content.
std::string SizedSkin(const std::string& content, int width = 120, int height = 80)
{
    return "<SKIN width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" +
           content + "</SKIN>";
}

// A model collection of two items holding what the trigger outside it links to; lowering the
// count takes item 1 away.
std::string ItemLink(const std::string& trigger)
{
    return SizedSkin("<MODEL><SCRIPT script=\"int runs = 0;\"/><TIMER id=\"t\" refresh_time_ms=\"10\"/>"
                     "<COLLECTION id=\"col\" count=\"2\" max_count=\"4\">"
                     "<PARAM id=\"$item_id$.p\" max=\"1\" default=\"1\"/>"
                     "<TIMER id=\"$item_id$.t\" refresh_time_ms=\"10\"/>"
                     "<ACTION type=\"Script\" id=\"$item_id$.a\" script=\"runs++;\"/></COLLECTION>" +
                     trigger + "</MODEL>");
}

// A canvas script that draws a bitmap of size x size through the source or the mask after
// letting go of its last handle to it, and makes another bitmap of that size first.
std::string ReleasedBitmap(int size, bool mask)
{
    const std::string n = std::to_string(size);
    return SizedSkin(
        "<CANVAS width=\"100\" height=\"60\" render_script=\""
        "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); "
        "Ol::Graphics::Bitmap@ b = Ol::Graphics::CreateBitmap(" +
        n + ", " + n +
        "); "
        "Ol::Graphics::Context@ i = b.BuildContext(); i.patterns.NewRGB(0, 0, 1).SelectAsSource(); "
        "i.Paint(); @i = null; " +
        (mask ? "c.source.SetRGB(0, 1, 0); c.mask.SetBitmap(b, 0, 0); @b = null; "
              : "c.source.SetBitmap(b, 0, 0); @b = null; ") +
        "Ol::Graphics::Bitmap@ d = Ol::Graphics::CreateBitmap(" + n + ", " + n + "); " +
        (mask ? "c.PaintWithMask();" : "c.Paint();") + "\"/>");
}

SeedList RunSeeds()
{
    return {
        {"actions.xml",
         Seed(27,
              SizedSkin("<MODEL><PARAM id=\"p\" max=\"10\"/><TIMER id=\"t\" refresh_time_ms=\"20\"/>"
                        "<SCRIPT script=\"int runs = 0;\"/>"
                        "<ACTION type=\"Script\" id=\"up\" script=\"runs++; p = runs % 10;\" requires=\"p\"/>"
                        "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"up\"/></MODEL>"
                        "<PARAM_TEXT param_id=\"p\" width=\"60\"/>"))},
        // What a trigger links to goes with its collection item.
        {"item_action.xml",
         Seed(1, ItemLink("<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"col[1].a\"/>"))},
        {"item_event.xml",
         Seed(1, ItemLink("<ACTION_TRIGGER event_id=\"col[1].t.elapsed\" action_id=\"col[0].a\"/>"))},
        {"item_condition.xml",
         Seed(1, ItemLink("<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"col[0].a\" "
                          "condition_formula=\"col[1].p\"/>"))},
        // What a UI collection item builds is filed in the enclosing model: its canvas's
        // "col[2].c.Invalidate" runs after the count went down, and again after it went up.
        {"item_canvas.xml",
         Seed(1, SizedSkin("<MODEL><SCRIPT script=\"int z;\" requires=\"col[2].c.Invalidate\"/></MODEL>"
                           "<ROW><COLLECTION id=\"col\" count=\"3\" max_count=\"4\">"
                           "<CANVAS id=\"$item_id$.c\" width=\"20\" height=\"20\" render_script=\""
                           "Ol::Graphics::GetCurrentContext().patterns.NewRGB(0, 0, 1).SelectAsSource(); "
                           "Ol::Graphics::GetCurrentContext().Paint();\"/></COLLECTION></ROW>"))},
        {"item_ouiml_widget.xml",
         Seed(1, SizedSkin("<ROW><COLLECTION id=\"col\" count=\"3\" max_count=\"4\">"
                           "<OUIML_WIDGET id=\"$item_id$.w\" width=\"20\" height=\"20\" "
                           "innerOUIML=\"&lt;SKIN&gt;&lt;TEXT value='in'/&gt;&lt;/SKIN&gt;\"/>"
                           "</COLLECTION></ROW>"))},
        // An address an item's action refuses on a timer, with no click: logged, never opened.
        {"item_open_url.xml",
         Seed(1, SizedSkin("<MODEL><TIMER id=\"t\" refresh_time_ms=\"10\"/>"
                           "<COLLECTION id=\"col\" count=\"2\" max_count=\"2\">"
                           "<FUNCTION_INVOKE_ACTION id=\"$item_id$.go\" function=\"OpenUrl\" "
                           "arg_url=\"'ftp://127.0.0.1/x'\"/></COLLECTION>"
                           "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"col[0].go\"/></MODEL>"))},
        // A listener that empties the collection whose items a link is writing in turn.
        {"listener_shrinks_links.xml",
         Seed(1, SizedSkin("<MODEL><PARAM id=\"p\" max=\"1\"/><TIMER id=\"t\" refresh_time_ms=\"10\"/>"
                           "<ACTION type=\"Script\" id=\"flip\" script=\"p = 1 - p;\" requires=\"p\"/>"
                           "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"flip\"/>"
                           "<SCRIPT script=\"void shrink() { col.count = 1; }\" requires=\"col.count\"/>"
                           "<COLLECTION id=\"col\" count=\"3\" max_count=\"4\">"
                           "<PARAM id=\"$item_id$.n\" max=\"1\" on_value_changed_script=\"shrink();\"/>"
                           "</COLLECTION>"
                           "<PARAM_MULTI_LINK from=\"p\" to=\"col[0].n;col[1].n;col[2].n\"/></MODEL>"))},
        // A bitmap a drawing context draws after the script let go of it.
        {"released_bitmap_source.xml", Seed(0, ReleasedBitmap(512, false))},
        {"released_bitmap_mask.xml", Seed(0, ReleasedBitmap(32, true))},
        // Two recorders whose sizes the skin's attributes decide, recording from the load.
        {"recorders.xml",
         Seed(7, SizedSkin("<MODEL><PARAM id=\"p\" max=\"1\"/>"
                           "<CURVE_FROM_PARAM_OVER_TIME id=\"c\" param_id=\"p\" duration_ms=\"2147483647\" "
                           "refresh_time_ms=\"1\"/>"
                           "<SURFACE_FROM_CURVE_OVER_TIME id=\"s\" curve_id=\"c\" duration_ms=\"2147483647\" "
                           "refresh_time_ms=\"10\"/></MODEL>"
                           "<SURFACE_COLORMAP_2DPLOT surface_id=\"s\" width=\"20\" height=\"20\"/>"))},
    };
}

// Skins of faults users met, each run as they met it: the choice byte's answers rotate (a dialog
// confirmed, cancelled, left open), the user's input is on, and the skin is reloaded or unloaded
// with what is still open.
// A variable of 32 MiB, made by a build-time script: the skin's text stays small.
constexpr const char* kBigVariable = "<VARIABLE id='big' script='string s = &quot;AAAAAAAAAAAAAAAA&quot;; "
                                     "for (int i = 0; i &lt; 21; i++) s += s; return s;'/>";

std::string Repeated(const std::string& text, int times, const std::string& separator)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += (i ? separator : "") + text;
    return result;
}

SeedList FaultSeeds()
{
    constexpr uint8_t kRotate = 1 | 8 | 0x60, kCancel = 1 | 8 | 0x20, kLeaveOpen = 1 | 8 | 0x40;
    const std::string textFields =
        "<SKIN width='200' height='40'><MODEL><STRING id='s' default='text'/>"
        "<COLLECTION id='col' count='2' max_count='4'><STRING id='$item_id$.s' default='item'/></COLLECTION>"
        "</MODEL><ROW><TEXT_FIELD string_id='s' width='90' height='16'/>"
        "<TEXT_FIELD string_id='col[1].s' width='90' height='16'/></ROW></SKIN>";
    return {
        // A text field's fine-edit dialog: clicked, typed into, left open or closed with Escape;
        // then the item under the second field goes, and the skin unloads.
        {"text_field_dialog.xml", Seed(kRotate, textFields)},
        {"text_field_dialog_closed.xml", Seed(kCancel, textFields)},
        {"text_field_dialog_open.xml", Seed(kLeaveOpen | 16, textFields)},
        // The skin's right-click action is an item's (published by name: the SKIN element names
        // nothing in the first pass); a script fills memory with its strings.
        {"right_click_item_action.xml",
         Seed(kRotate,
              "<SKIN width='200' height='40' right_click_action='col[1].a'><MODEL>"
              "<SCRIPT script='int runs = 0; string fill;'/><EXPOSED_OBJECTS object_ids='col[*].a'/>"
              "<COLLECTION id='col' count='2' max_count='4'>"
              "<ACTION type='Script' id='$item_id$.a' script='runs++;'/></COLLECTION>"
              "<TIMER id='t' refresh_time_ms='10'/>"
              "<ACTION type='Script' id='spray' script='fill = \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\";'/>"
              "<ACTION_TRIGGER event_id='t.elapsed' action_id='spray'/></MODEL>"
              "<TEXT value='here' width='40' height='20'/></SKIN>")},
        // A file menu whose path string is an item's, refreshed on a timer.
        {"file_menu_item_string.xml",
         Seed(kRotate,
              "<SKIN width='200' height='40'><MODEL>"
              "<COLLECTION id='col' count='2' max_count='4'>"
              "<STRING id='$item_id$.s' default='files/notes.txt'/></COLLECTION></MODEL>"
              "<POPUP_MENU id='m'><FILE_SELECT_MENU id='f' name='Files' file_path_string_id='col[1].s' "
              "directories='{sandbox}/files' file_types='*.txt,*.xml'/></POPUP_MENU>"
              "<INVISIBLE_ACTION_BUTTON action_id='m.Popup' width='200' height='40'/>"
              "<MODEL><TIMER id='t' refresh_time_ms='10'/>"
              "<ACTION_TRIGGER event_id='t.elapsed' action_id='f.Refresh'/></MODEL></SKIN>")},
        // A UI FOREACH over a collection inside an item and another collection.
        {"foreach_item_collection.xml",
         Seed(kRotate,
              "<SKIN width='200' height='60'><MODEL>"
              "<COLLECTION id='col' count='2' max_count='4'>"
              "<COLLECTION id='$item_id$.in' count='2' max_count='4'><PARAM id='$item_id$.v' max='4'/>"
              "</COLLECTION></COLLECTION>"
              "<COLLECTION id='other' count='2' max_count='4'><PARAM id='$item_id$.w' max='4'/></COLLECTION>"
              "</MODEL><ROW><FOREACH id='each' collection_id='col[1].in;other'>"
              "<TEXT value='$item_index$' width='20'/></FOREACH></ROW></SKIN>")},
        // Workers in items importing the worker of another collection's item, and one outside.
        {"worker_imports_item_worker.xml",
         Seed(kRotate | 16, "<SKIN width='200' height='40'><MODEL>"
                            "<COLLECTION id='ex' count='2' max_count='4'>"
                            "<WORKER_MODEL id='$item_id$.w' src='worker.xml'/></COLLECTION>"
                            "<COLLECTION id='im' count='1' max_count='2'>"
                            "<WORKER_MODEL id='$item_id$.w' src='importer.xml' imported_models='ex[1].w'/>"
                            "</COLLECTION>"
                            "<WORKER_MODEL id='wi' src='importer.xml' imported_models='ex[1].w'/></MODEL>"
                            "<TEXT value='workers'/></SKIN>")},
        // A threaded scan fills a collection whose items' own trigger lowers its count, run in the
        // flush of the editor's opening: the items go under their own trigger (a UI collection,
        // and one of the model section).
        {"ui_item_trigger_lowers_count_in_flush.xml",
         Seed(0x40, "<SKIN width='200' height='100'><COLUMN><COLLECTION id='u' count='0' max_count='8'>"
                    "<STRING id='$item_id$.name'/>"
                    "<ACTION_TRIGGER event_id='$item_id$.name.value_changed' action_id='u.count.ResetValue'/>"
                    "<TEXT value='$item_index$' width='20' height='8'/></COLLECTION></COLUMN><MODEL>"
                    "<PARAM id='go' max='1'/><PARAM id='one' max='1' default='1'/>"
                    "<ACTION type='ScanDirectory' id='scan' files_collection_id='u' root_path='{sandbox}/files' "
                    "threaded='true'/><ACTION_TRIGGER event_id='go.value_changed' action_id='scan'/>"
                    "<PARAM_LINK from='one' to='go'/></MODEL></SKIN>")},
        {"model_item_trigger_lowers_count_in_flush.xml",
         Seed(0x40, "<SKIN width='200' height='100'><MODEL><COLLECTION id='u' count='0' max_count='8'>"
                    "<STRING id='$item_id$.name'/>"
                    "<ACTION_TRIGGER event_id='$item_id$.name.value_changed' action_id='u.count.ResetValue'/>"
                    "</COLLECTION><PARAM id='go' max='1'/><PARAM id='one' max='1' default='1'/>"
                    "<ACTION type='ScanDirectory' id='scan' files_collection_id='u' root_path='{sandbox}/files' "
                    "threaded='true'/><ACTION_TRIGGER event_id='go.value_changed' action_id='scan'/>"
                    "<PARAM_LINK from='one' to='go'/></MODEL><TEXT value='x'/></SKIN>")},
        // A drop onto an item's widget lowers the count: the editor's last drop target leaves
        // inside its own drop.
        {"drop_retires_last_target.xml",
         Seed(0x58, "<SKIN width='200' height='60'><ROW><COLLECTION id='ucol' count='2' max_count='4'>"
                    "<PARAM id='$item_id$.p' max='10'/><PARAM_TEXT param_id='$item_id$.p' width='40' height='12' "
                    "drag_source_ids='$item_id$.p' drop_target_ids='ucol.count'/></COLLECTION></ROW></SKIN>")},
        // Retiring an item moves a multi-link whose trigger raises the count back, inside the
        // lowering; a UI collection follows the link.
        {"count_raised_inside_its_lowering.xml",
         Seed(kRotate,
              "<SKIN width='200' height='60'><MODEL><PARAM id='m' max='10'/>"
              "<COLLECTION id='c' count='4' max_count='4'><PARAM id='$item_id$.p' max='10' default='$item_index$'/>"
              "</COLLECTION><PARAM_MULTI_LINK from='c[0].p;c[1].p;c[2].p' to='m' mux_function='max'/>"
              "<ACTION_TRIGGER event_id='m.value_changed' action_id='c.count.ResetValue'/></MODEL>"
              "<ROW><COLLECTION id='u' count='2' max_count='4'><PARAM_TEXT param_id='c[$item_index$].p' "
              "width='40' height='12'/></COLLECTION></ROW><MODEL><PARAM_LINK from='m' to='u.count'/></MODEL>"
              "</SKIN>")},
        // A script adds an item's parameter to a persistent group; the host saves.
        {"script_adds_item_to_group.xml",
         Seed(kRotate,
              "<SKIN width='200' height='40'><MODEL><PARAM id='p' max='10'/>"
              "<GROUP id='g' object_ids='p' persistent='true'/>"
              "<COLLECTION id='col' count='2' max_count='4'><PARAM id='$item_id$.p' max='10'/></COLLECTION>"
              "<ACTION type='Script' id='add' script='g.add(&quot;col[1].p&quot;, &quot;m&quot;);' "
              "requires='g;col[*].p'/></MODEL><ROW><PARAM_TEXT param_id='p' width='60'/>"
              "<INVISIBLE_ACTION_BUTTON action_id='add' width='60' height='20'/></ROW></SKIN>")},
        // Drag sources and drop targets outside the collection naming an item's objects; a file is
        // dropped on them too.
        {"drag_drop_item_objects.xml",
         Seed(kRotate,
              "<SKIN width='200' height='40'><MODEL><PARAM id='p' max='10'/><STRING id='s'/>"
              "<COLLECTION id='col' count='2' max_count='4'><PARAM id='$item_id$.p' max='10' default='3'/>"
              "<STRING id='$item_id$.s' default='x'/></COLLECTION></MODEL><ROW>"
              "<PARAM_TEXT param_id='p' width='90' height='20' drag_source_ids='col[1].p' "
              "drop_target_ids='col[1].p'/>"
              "<TEXT_FIELD string_id='s' width='90' height='20' drag_source_ids='col[1].s' "
              "drop_target_ids='col[1].s' dropped_file_path_string_ids='col[1].s' "
              "drop_file_types='*.xml,*.txt,*.svg'/></ROW></SKIN>")},
        // A group reset whose member's listener changes the collection the group walks.
        {"group_reset_listener.xml",
         Seed(kRotate,
              "<SKIN width='200' height='40'><MODEL><PARAM id='set' max='8'/>"
              "<ACTION type='Script' id='bump' script='set = 3;' requires='set'/>"
              "<COLLECTION id='list' count='2' max_count='8'><PARAM id='$item_id$.n' max='8'/>"
              "<PARAM_LINK from='$item_id$.n' to='list.count' mode='diff'/></COLLECTION>"
              "<GROUP id='g' object_ids='list[*].n'/><PARAM_LINK from='set' to='list[1].n'/></MODEL>"
              "<ROW><PARAM_TEXT param_id='list[1].n' width='60' height='20'/>"
              "<INVISIBLE_ACTION_BUTTON action_id='bump' width='40' height='20'/>"
              "<INVISIBLE_ACTION_BUTTON action_id='g.ResetValue' width='40' height='20'/></ROW></SKIN>")},
        // Pictures wider than a row size in int allows, through a negative margin.
        {"svg_margin_wide_bitmap.xml",
         Seed(kRotate,
              "<SKIN width='200' height='40'><svg xmlns='http://www.w3.org/2000/svg' width='101' "
              "height='10' h_margin='-536870862'><rect width='10' height='10' fill='red'/></svg></SKIN>")},
        {"svg_margin_near_int_max.xml",
         Seed(kRotate,
              "<SKIN width='200' height='40'><svg xmlns='http://www.w3.org/2000/svg' width='101' "
              "height='10' h_margin='-1073741500'><rect width='10' height='10' fill='red'/></svg></SKIN>")},
        // A script compiled while the collection was empty reads elements laid out otherwise.
        {"script_collection_element_shapes.xml",
         Seed(kRotate, "<SKIN width='200' height='40'><MODEL><PARAM id='n' max='4'/>"
                       "<COLLECTION id='list' count='0' max_count='4' exposed='true'>"
                       "<STRING id='$item_id$.a' default='item' exposed='true'/></COLLECTION>"
                       "<PARAM id='list[0].b' max='10' exposed='true'/><PARAM_LINK from='n' to='list.count'/>"
                       "<SCRIPT script='double readB() { try { double v = list[1].b; list[1].b = v + 1; "
                       "return v; } catch { return -1; } return 0; }' requires='list;list[*].a;list[*].b;n'/>"
                       "<ACTION type='Script' id='go' script='n = 3; readB();' requires='n'/></MODEL>"
                       "<ROW><PARAM_TEXT param_id='n' width='60'/>"
                       "<INVISIBLE_ACTION_BUTTON action_id='go' width='60' height='20'/></ROW></SKIN>")},
        // Joined texts past 2 GiB while the skin loads: 64 sources of 32 MiB, and 70 comments of
        // 32 MiB in one pattern.
        {"string_join_past_int_max.xml",
         Seed(1, "<SKIN width='200' height='40'>" + std::string(kBigVariable) +
                     "<MODEL><STRING id='big' default='$big$'/><STRING id='out'/>"
                     "<STRING_MULTI_LINK from='" +
                     Repeated("big", 64, ";") + "' to='out'/></MODEL></SKIN>")},
        {"param_text_pattern_past_int_max.xml",
         Seed(1, "<SKIN width='200' height='40'>" + std::string(kBigVariable) +
                     "<MODEL><PARAM id='p' comment='$big$'/><STRING id='out'/>"
                     "<PARAM_TO_STRING_LINK from='p' to='out' content='" +
                     Repeated("{comment}", 70, "") + "'/></MODEL></SKIN>")},
    };
}

} // namespace

std::vector<std::string> GetSkinRunKindSeedNames()
{
    const SRegistries registries = ReadRegistries();
    std::vector<std::string> names;
    for (const auto* kinds : {&registries.modelKinds, &registries.uiKinds})
        for (const std::string& kind : *kinds)
            names.push_back(KindSeedName(kind));
    for (const std::string& type : registries.actionTypes)
        names.push_back(ActionSeedName(type));
    return names;
}

SeedList MakeSkinRunSeeds(const RunInput& run)
{
    g_run = &run;
    const SRegistries registries = ReadRegistries();
    // One kind or type alone (or "written": the hand-written seeds), while a hint is written.
    const char* only = std::getenv("ORLO_FUZZ_SEED_ONLY");
    const char* heldFolder = std::getenv("ORLO_FUZZ_SEED_CRASHES");
    SeedList seeds;
    std::size_t index = 0;
    auto add = [&](const std::string& name, const std::string& kind, bool model, bool isAction) {
        const std::size_t number = index++;
        if (only && kind != only)
            return;
        std::string held;
        seeds.emplace_back(name, KindSeed(kind, model, isAction, number, held));
        if (!held.empty() && heldFolder)
            std::ofstream(std::filesystem::path(heldFolder) / name, std::ios::binary) << held;
    };
    for (const std::string& kind : registries.modelKinds)
        add(KindSeedName(kind), kind, true, false);
    for (const std::string& kind : registries.uiKinds)
        add(KindSeedName(kind), kind, false, false);
    for (const std::string& type : registries.actionTypes)
        add(ActionSeedName(type), type, true, true);
    if (!only || std::string_view(only) == "written") {
        for (auto& seed : RunSeeds())
            seeds.push_back(std::move(seed));
        for (auto& seed : FaultSeeds())
            seeds.push_back(std::move(seed));
    }
    return seeds;
}

} // namespace Orlo::Fuzz
