/*
 * Turns the text attributes of skin elements into settings on layout cells, widgets, windows and
 * 3D objects, and publishes many of those settings as model objects. A setup method usually reads
 * an attribute with a fallback, applies it, and only then describes the parameter, because the
 * parameter's default is mostly read back from the object just set. Light and native widgets take
 * different first steps and then meet in SetupWidgetInteraction, which goes on to
 * ExposeWidgetInput for an element with an id. The numeric readers at the top bring NaN and
 * out-of-range numbers to usable values before they reach a size, a position or an opacity. The
 * bool results report failed reading or registration, so the attributes already applied stay
 * applied when one is false.
 */
#include "appengine/ui/widget_attributes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "appengine/model/model_object_factories.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/input_wrappers.h"
#include "appengine/ui/skin_drag_drop.h"
#include "appengine/ui/skin_ui_handler.h"
#include "appengine/ui/widget_exposure.h"
#include "appengine/ui/window_controller.h"
#include "core/message_log.h"
#include "core/text_utilities.h"
#include "datamodel/action_wrapper.h"
#include "datamodel/guiwidgets/pushable_widgets.h"
#include "graphics/resources_proxy.h"
#include "gui/cursors.h"
#include "gui/light_widget.h"
#include "gui/opengl/objects_3d.h"
#include "gui/window_classes.h"
#include "layout/group_layout_cell.h"
#include "system/folder_access.h"

namespace Orlo::AppEngine {

using DataModel::Objects::kParamTypeContinuous;
using DataModel::Objects::kParamTypeDiscrete;
using Exposure::ESubInfo;
using Exposure::SParamSpec;

// Saturating readers ------------------------------------------------------------------------------

int SaturateToInt(double value, int nanValue)
{
    // NaN has to go first: every comparison with it is false, so it would pass both range tests
    // and reach the cast, which is undefined for it.
    if (std::isnan(value))
        return nanValue;
    const double truncated = std::trunc(value);
    // The range is tested while the value is still a double, because casting a double outside the
    // int range is undefined. 3e9 gives 2147483647 and -3e9 gives -2147483648, and the infinities
    // end at the same two bounds.
    if (truncated >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (truncated <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(truncated);
}

// Rounds halves away from zero: 2.5 becomes 3.0 and then 3, -2.5 becomes -3.0 and then -3. Adding
// 0.5 on both sides of zero would turn -2.5 into -2, since SaturateToInt cuts towards zero. NaN
// gives 0 here, whatever SaturateToInt would put in its place.
int RoundToIntSaturated(double value)
{
    if (std::isnan(value))
        return 0;
    return SaturateToInt(value >= 0 ? value + 0.5 : value - 0.5);
}

// Brings a double into the finite float range, so 1e300 and infinity both become the largest
// float. The lower bound is lowest(), the most negative float; min() would be the smallest
// positive one and would turn every negative number into a tiny positive one.
float SaturateToFloat(double value, float nanValue)
{
    if (std::isnan(value))
        return nanValue;
    return float(std::clamp(value, double(std::numeric_limits<float>::lowest()),
                            double(std::numeric_limits<float>::max())));
}

// The default serves twice, for the reader and for a number that is NaN. Callers pass -1 and take
// -1 to mean that no extent was given, so a written -1, or a -1.5 cut to -1, counts as not given
// too.
int ReadStrictExtent(const IConstNamedAttributes& attributes, const char* name, int defaultValue)
{
    return SaturateToInt(GetStrictDouble(attributes, name, defaultValue), defaultValue);
}

// As with the extents, the default also replaces NaN, so what comes back is finite as long as the
// default is.
float ReadSaturatedFloat(const IConstNamedAttributes& attributes, const char* name, float defaultValue)
{
    return SaturateToFloat(GetDouble(attributes, name, defaultValue), defaultValue);
}

// Returns false and leaves opacity untouched for null, empty or NaN text, so callers can keep the
// object's own opacity. Otherwise the result lies within 0 and 1: 50 read from "50%" gives 0.5,
// and 150 from "150%" gives 1.5, cut to 1.
bool ParseOpacityText(const char* text, double& opacity)
{
    if (!text || !*text)
        return false;
    const bool percent = std::strchr(text, '%') != nullptr;
    double value = 0;
    // "C" numbers whatever the thread's locale says.
    if (CoreUtilities::ParseDouble(text, &value) == 0)
        value = percent ? 100.0 : 1.0;
    if (percent)
        value *= 0.01;
    if (std::isnan(value))
        return false;
    opacity = std::clamp(value, 0.0, 1.0);
    return true;
}

// The position of a word in the table is the number returned, so the order must not change and a
// new word must not be put in the middle. Null, unknown or differently cased words give 2, the
// place of "src_over".
int ParseBlendMode(const char* text)
{
    // The null entry holds place 13, which has no word, and so keeps "multiply" at 14 and the
    // words after it at their numbers.
    static const char* const kModes[] = {
        "clear",     "src",         "src_over",   "src_in",     "src_out",    "src_atop",
        "dst",       "dst_over",    "dst_in",     "dst_out",    "dst_atop",   "xor",
        "plus",      nullptr,       "multiply",   "screen",     "overlay",    "darken",
        "lighten",   "color_dodge", "color_burn", "hard_light", "soft_light", "difference",
        "exclusion", "hue",         "saturation", "color",      "value"};
    if (!text)
        return 2;
    // The null entry must be skipped before the comparison, since strcmp may not be given a null
    // pointer.
    for (int i = 0; i < int(std::size(kModes)); ++i)
        if (kModes[i] && std::strcmp(kModes[i], text) == 0)
            return i;
    return 2;
}

// Collects a list separated by semicolons into bits: "copy;Link" gives 1 | 4 = 5. Case does not
// matter and repeated words change nothing. Unknown words are ignored, and because blanks are not
// trimmed, " move" with a leading space is one of them.
int ParseDragOperations(const char* text)
{
    int operations = 0;
    if (!text)
        return 0;
    std::string list(text);
    size_t start = 0;
    // start may equal the length, for an empty list or after a trailing semicolon; substr accepts
    // that and gives an empty word that matches nothing. The last word sets end to the length, so
    // start becomes length + 1 and the loop stops.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string word = list.substr(start, end - start);
        // The characters are taken as unsigned char because tolower is undefined for negative
        // values, which a plain char can hold for bytes above 127.
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (word == "copy")
            operations |= 1;
        else if (word == "move")
            operations |= 2;
        else if (word == "link")
            operations |= 4;
        start = end + 1;
    }
    return operations;
}

// The prefix lets one element carry several draw styles: with the prefix "x_" the attribute read
// is "x_draw_style", and null reads plain "draw_style". Whatever is neither "points" nor
// "wireframe", a missing attribute included, gives 2.
int ReadDrawStyle(const IConstNamedAttributes& attributes, const char* prefix)
{
    const std::string name = std::string(prefix ? prefix : "") + "draw_style";
    if (HasValue(attributes, name.c_str(), "points"))
        return 0;
    if (HasValue(attributes, name.c_str(), "wireframe"))
        return 1;
    return 2;
}

// Returns the word's place in the table, which ReadCursorAttribute passes to CreateStandardCursor
// as the kind, so the order is fixed: "hand" is 1 and "open_hand" is 13. Matching is
// case-sensitive ("Ibeam" needs its capital), and null or unknown words give -1.
int GetSystemCursorKind(const char* word)
{
    static const char* const kCursors[] = {"normal", "hand",    "cross",  "wait",         "up",
                                           "size",   "size_h",  "size_v", "size_up_left", "size_up_right",
                                           "no",     "working", "Ibeam",  "open_hand"};
    if (!word)
        return -1;
    for (int i = 0; i < int(std::size(kCursors)); ++i)
        if (std::strcmp(kCursors[i], word) == 0)
            return i;
    return -1;
}

// Handler operations -------------------------------------------------------------------------------

void CSkinUIElementsHandler::LogMessage(int level, const std::string& text) const
{
    // Without a log the message is dropped, so callers need not test for one before reporting.
    if (m_log)
        m_log->Log(level, text.c_str(), 0);
}

// Asks the target model's file gate whether the skin may read path, and logs the refusal itself,
// so callers return without a message of their own. A null or empty path passes: callers must test
// for that themselves, as LoadImageAttributes does before it asks. The word in what only names the
// kind of file in the message.
bool CSkinUIElementsHandler::IsSkinFileAllowed(const char* path, const char* what)
{
    // A skin loaded from text has no folder: the files it names are its owner's, who wrote it.
    const System::CFileGate* gate = m_factory.GetTargetModel().GetFileGate();
    if (!path || !*path || !gate || gate->GetSkinFolder().empty() ||
        gate->IsAllowed(path, System::EFileAccess::kRead))
        return true;
    LogMessage(0, std::string("Could not load ") + what + " '" + path +
                      "': it lies outside the folders the skin may read");
    return false;
}

// False means only that the parser could not read the value. A number that was read but cannot be
// used is logged, replaced by 1 and reported as success. As scaling is set to 1 before anything
// else, the caller can use it whatever comes back.
bool CSkinUIElementsHandler::ReadElementScaling(const IConstNamedAttributes& attributes, double& scaling)
{
    scaling = 1.0;
    if (!attributes.GetValue("scaling"))
        return true;
    double value = 1.0;
    // Formulas need the parser. Without one the attribute is read as a plain number, and the comma
    // expression stores it and yields true, so this path cannot fail.
    const bool result = m_parser ? m_parser->ReadDoubleOrFormula(attributes, "scaling", value)
                                 : (value = GetDouble(attributes, "scaling", 1.0), true);
    if (!result)
        return false;
    // 0, negative or not finite would divide positions by 0 and mirror or zero sizes. Large ones
    // cost nothing more than large sizes: lengths saturate, images and paints have their bounds.
    if (!(std::isfinite(value) && value > 0)) {
        LogMessage(1, std::string(m_parser ? m_parser->GetCurrentElementName() : "") +
                          ": scaling must be a number above 0; 1 is used");
        return true;
    }
    scaling = value;
    return true;
}

bool CSkinUIElementsHandler::SetupCellAttributes(void* options, const IConstNamedAttributes& attributes)
{
    // A cast from void* neither checks nor adjusts the pointer. The caller must have turned it
    // into exactly an ILayoutOptions* before passing it as void*, or the calls made through it are
    // undefined.
    return ReadLayoutOptions(static_cast<Layout::ILayoutOptions*>(options), attributes);
}

// Applies the attributes to the cell first and, for an element with an id, publishes them
// afterwards with the cell's values as defaults. The first failed registration ends the method,
// leaving the later objects unpublished. A null cell is a success with nothing to do, which lets
// SetupGroupAttributes pass on the result of a failed cast.
bool CSkinUIElementsHandler::SetupCellAttributes(Layout::IGroupLayoutCell* cell,
                                                 const IConstNamedAttributes& attributes)
{
    if (!cell)
        return true;
    // 0, 1 and 2 stand for left, centre and right, here in the same order as the enum texts
    // published below; vertically they are top, centre and bottom. A missing or unknown word
    // centres the content.
    const int hAlign = HasValue(attributes, "internal_h_align", "left")    ? 0
                       : HasValue(attributes, "internal_h_align", "right") ? 2
                                                                           : 1;
    const int vAlign = HasValue(attributes, "internal_v_align", "top")      ? 0
                       : HasValue(attributes, "internal_v_align", "bottom") ? 2
                                                                            : 1;
    cell->SetContentAlignment(Core::C2DPoint(hAlign, vAlign));
    cell->SetVisible(!IsFalse(attributes, "display"));
    cell->SetOffset(Core::C2DVector(GetInt(attributes, "h_offset", 0), GetInt(attributes, "v_offset", 0)));
    double scaling = 1.0;
    // A failure is only remembered here, so the zoom and the size limits are still set before the
    // method returns it further down.
    const bool result = ReadElementScaling(attributes, scaling);
    cell->SetZoom(scaling);
    // -1 stands for no limit: the width and height ranges below treat a negative maximum as
    // unbounded.
    cell->SetMinimumSize(
        Core::C2DSize(GetInt(attributes, "min_width", -1), GetInt(attributes, "min_height", -1)));
    cell->SetMaximumSize(
        Core::C2DSize(GetInt(attributes, "max_width", -1), GetInt(attributes, "max_height", -1)));
    const char* id = attributes.GetValue("id");
    if (!id || !*id || !result)
        return result;

    CSkinModelFactory& f = m_factory;
    using Cell = Layout::IGroupLayoutCell;
    constexpr double kMaxInt = 2147483647.0;
    // This one description is reused for the margins, the width and the height, and is then copied
    // for the limits and positions. A field set here or in between carries over to the later ones
    // unless it is set again, so a change affects more than the next call.
    SParamSpec spec;
    spec.type = kParamTypeDiscrete;
    spec.format = "%.0f";
    spec.subInfo = ESubInfo::After;

    spec.caption = "H Margin";
    // min_h_margin and max_h_margin only set the range of the published parameter; they do not
    // touch the margin the cell has at this point.
    spec.minimum = GetInt(attributes, "min_h_margin", -100);
    spec.maximum = GetInt(attributes, "max_h_margin", 100);
    spec.defaultValue = cell->GetHMargin();
    if (!Exposure::ExposeParam(f, attributes, "h_margin", spec, cell, &Cell::GetHMargin, &Cell::SetHMargin))
        return false;
    spec.caption = "V Margin";
    spec.minimum = GetInt(attributes, "min_v_margin", -100);
    spec.maximum = GetInt(attributes, "max_v_margin", 100);
    spec.defaultValue = cell->GetVMargin();
    if (!Exposure::ExposeParam(f, attributes, "v_margin", spec, cell, &Cell::GetVMargin, &Cell::SetVMargin))
        return false;

    SParamSpec align;
    align.type = kParamTypeDiscrete;
    align.maximum = 2;
    align.subInfo = ESubInfo::First;
    align.caption = "Internal H-Align";
    align.enumTexts = "left;center;right";
    align.defaultValue = cell->GetHContentAlign();
    if (!Exposure::ExposeParam(f, attributes, "internal_h_align", align, cell, &Cell::GetHContentAlign,
                               &Cell::SetHContentAlign))
        return false;
    align.caption = "Internal V-Align";
    align.enumTexts = "top;center;bottom";
    align.defaultValue = cell->GetVContentAlign();
    if (!Exposure::ExposeParam(f, attributes, "internal_v_align", align, cell, &Cell::GetVContentAlign,
                               &Cell::SetVContentAlign))
        return false;

    const SParamSpec display = Exposure::SwitchSpec("Display", "false;true", cell->IsVisible());
    if (!Exposure::ExposeParam(f, attributes, "display", display, cell, &Cell::IsVisible, &Cell::SetVisible))
        return false;

    SParamSpec zoom;
    zoom.caption = "Scaling";
    zoom.type = kParamTypeContinuous;
    // The range grows with the element's own scaling so that the default lies inside it: a cell
    // zoomed to 250 gets a maximum of 250, one at 1 gets 100.
    zoom.maximum = std::max(100.0, cell->GetZoom());
    zoom.defaultValue = cell->GetZoom();
    zoom.subInfo = ESubInfo::After;
    // Written scalings keep the element's rule: 0, negative or not finite is refused.
    auto setZoom = [](Cell& c, double value) {
        if (std::isfinite(value) && value > 0)
            c.SetZoom(value);
    };
    if (!Exposure::ExposeParam(f, attributes, "scaling", zoom, cell, &Cell::GetZoom, setZoom))
        return false;

    const Core::C2DSize minimum = cell->GetMinimumSize();
    const Core::C2DSize maximum = cell->GetMaximumSize();
    const Core::C2DSize size = cell->GetSize();
    spec.caption = "Width";
    // The range follows the cell's limits as they stand now. With min_width 50 and no max_width it
    // runs from 50 to 2147483647; without a min_width it starts at 0. Limits written later through
    // the objects below do not change this description.
    spec.minimum = minimum.width > 0 ? minimum.width : 0;
    spec.maximum = maximum.width < 0 ? kMaxInt : maximum.width;
    spec.defaultValue = size.width;
    // The cell's setter takes a whole size, so the current height goes along with the new width.
    // The height parameter below does the same the other way round.
    if (!Exposure::ExposeParam(
            f, attributes, "width", spec, cell, [](Cell& c) { return c.GetSize().width; },
            [](Cell& c, int width) { c.SetWidth(Core::C2DSize(width, c.GetSize().height)); },
            cell->GetSizeChangedEvent()))
        return false;
    spec.caption = "Height";
    spec.minimum = minimum.height > 0 ? minimum.height : 0;
    spec.maximum = maximum.height < 0 ? kMaxInt : maximum.height;
    spec.defaultValue = size.height;
    if (!Exposure::ExposeParam(
            f, attributes, "height", spec, cell, [](Cell& c) { return c.GetSize().height; },
            [](Cell& c, int height) { c.SetHeight(Core::C2DSize(c.GetSize().width, height)); },
            cell->GetSizeChangedEvent()))
        return false;

    SParamSpec limit = spec;
    // -1 has to lie within the range so that a limit can also be taken away again through its
    // object.
    limit.minimum = -1;
    limit.maximum = kMaxInt;
    struct SLimit
    {
        const char* word;
        const char* caption;
        bool maximum;
        bool height;
    };
    // The four limits differ only in which size of the cell they change and which side of it, so
    // one table drives them all. The lambdas capture the two flags by value, since entry is gone
    // once the loop moves on and they are called later.
    for (const SLimit& entry :
         {SLimit{"min_width", "Min Width", false, false}, SLimit{"min_height", "Min Height", false, true},
          SLimit{"max_width", "Max Width", true, false}, SLimit{"max_height", "Max Height", true, true}}) {
        const bool isMax = entry.maximum;
        const bool isHeight = entry.height;
        auto get = [isMax, isHeight](Cell& c) {
            const Core::C2DSize s = isMax ? c.GetMaximumSize() : c.GetMinimumSize();
            return isHeight ? s.height : s.width;
        };
        // Minimum and maximum are stored as pairs. The setter reads the current pair, replaces one
        // side and writes it back, so a new min_width leaves min_height as it is.
        auto set = [isMax, isHeight](Cell& c, int value) {
            Core::C2DSize s = isMax ? c.GetMaximumSize() : c.GetMinimumSize();
            (isHeight ? s.height : s.width) = value;
            if (isMax)
                c.SetMaximumSize(s);
            else
                c.SetMinimumSize(s);
        };
        limit.caption = entry.caption;
        limit.defaultValue = get(*cell);
        if (!Exposure::ExposeParam(f, attributes, entry.word, limit, cell, get, set))
            return false;
    }

    // The positions are published without a setter: a skin can read where the cell stands but
    // moves it through the offsets below. The copy keeps the discrete type and the whole-number
    // format; the range is set anew.
    SParamSpec position = spec;
    position.minimum = 0;
    position.maximum = kMaxInt;
    position.caption = "H Position";
    position.defaultValue = cell->GetPosition().x;
    if (!Exposure::ExposeConstParam(
            f, attributes, "h_position", position, cell, [](Cell& c) { return c.GetPosition().x; },
            &cell->GetPositionChangedEvent()))
        return false;
    position.caption = "V Position";
    position.defaultValue = cell->GetPosition().y;
    if (!Exposure::ExposeConstParam(
            f, attributes, "v_position", position, cell, [](Cell& c) { return c.GetPosition().y; },
            &cell->GetPositionChangedEvent()))
        return false;

    SParamSpec offset = position;
    offset.defaultValue = 0;
    offset.caption = "Horizontal Offset";
    // The offset is one vector in the cell, so each setter takes the other coordinate from the
    // cell as it is at that moment.
    if (!Exposure::ExposeParam(
            f, attributes, "h_offset", offset, cell, [](Cell& c) { return c.GetOffset().x; },
            [](Cell& c, int x) { c.SetOffset(Core::C2DVector(x, c.GetOffset().y)); }))
        return false;
    offset.caption = "Vertical Offset";
    if (!Exposure::ExposeParam(
            f, attributes, "v_offset", offset, cell, [](Cell& c) { return c.GetOffset().y; },
            [](Cell& c, int y) { c.SetOffset(Core::C2DVector(c.GetOffset().x, y)); }))
        return false;

    // Publishes the cell's BeginUpdate and EndUpdate as two actions, with which a skin can put
    // several changes between a start and an end. No wrapper is made for an action whose wanted
    // name comes back empty.
    for (const bool begin : {true, false}) {
        const std::string name =
            Exposure::WantedName(f, attributes, begin ? "BeginLayoutChange" : "EndLayoutChange");
        if (name.empty())
            continue;
        auto* action = new DataModel::Objects::TActionWrapper<Layout::ILayoutCell>(
            cell, begin ? &Layout::ILayoutCell::BeginUpdate : &Layout::ILayoutCell::EndUpdate);
        if (!f.GetOwnerModel()->AddAction(name.c_str(), action, &f.GetWantedIds(), 1))
            return false;
    }
    return true;
}

// Reads how a cell is placed in its parent, where SetupCellAttributes deals with what is inside
// it. It does not test for an id itself but leaves it to the exposing calls whether an object is
// wanted. Null options are a success.
bool CSkinUIElementsHandler::ReadLayoutOptions(Layout::ILayoutOptions* options,
                                               const IConstNamedAttributes& attributes)
{
    if (!options)
        return true;
    // Only the two outer words set anything. A missing attribute or another word, "center"
    // included, leaves the alignment the options already have, unlike the internal alignments of a
    // cell, which are always set.
    if (HasValue(attributes, "h_align", "left"))
        options->SetHAlign(0);
    else if (HasValue(attributes, "h_align", "right"))
        options->SetHAlign(2);
    if (HasValue(attributes, "v_align", "top"))
        options->SetVAlign(0);
    else if (HasValue(attributes, "v_align", "bottom"))
        options->SetVAlign(2);
    // The positions are set only when written, so options without the attribute are not given a
    // position of 0.
    if (attributes.GetValue("h_position"))
        options->SetHPosition(GetInt(attributes, "h_position", 0));
    if (attributes.GetValue("v_position"))
        options->SetVPosition(GetInt(attributes, "v_position", 0));
    // Only "<number>%" is a share of the parent; absolute sizes belong to the cell itself.
    const auto relative = [&](const char* name, void (Layout::ILayoutOptions::*set)(float)) {
        // The test for empty text must come before the look at the last character, which would
        // otherwise be read from in front of the string. "50%" passes on 0.5, while "50" returns
        // here and leaves the relative size unset.
        const char* text = attributes.GetValue(name);
        if (!text || !*text || text[std::strlen(text) - 1] != '%')
            return;
        double value = 0;
        if (CoreUtilities::ParseDouble(text, &value) == 0 || !std::isfinite(value))
            return;
        (options->*set)(SaturateToFloat(value * 0.01));
    };
    relative("width", &Layout::ILayoutOptions::SetRelativeWidth);
    relative("height", &Layout::ILayoutOptions::SetRelativeHeight);
    // The flex is set even without the attribute, to 0. Negative numbers also become 0, and NaN is
    // already gone because ReadSaturatedFloat puts the default in its place.
    options->SetFlex(std::max(0.0f, ReadSaturatedFloat(attributes, "flex", 0.0f)));

    using Options = Layout::ILayoutOptions;
    SParamSpec align;
    align.type = kParamTypeDiscrete;
    align.maximum = 2;
    align.subInfo = ESubInfo::First;
    align.caption = "H Align";
    align.enumTexts = "left;center;right";
    align.defaultValue = options->GetHAlign();
    // The three parameters share the one changed event of the options.
    if (!Exposure::ExposeParam(m_factory, attributes, "h_align", align, options, &Options::GetHAlign,
                               &Options::SetHAlign, &options->GetChangedEvent()))
        return false;
    align.caption = "V Align";
    align.enumTexts = "top;center;bottom";
    align.defaultValue = options->GetVAlign();
    if (!Exposure::ExposeParam(m_factory, attributes, "v_align", align, options, &Options::GetVAlign,
                               &Options::SetVAlign, &options->GetChangedEvent()))
        return false;
    SParamSpec flex;
    flex.caption = "Flex";
    flex.maximum = 100;
    flex.format = "%.0f";
    flex.defaultValue = options->GetFlex();
    flex.subInfo = ESubInfo::After;
    return Exposure::ExposeParam(m_factory, attributes, "flex", flex, options, &Options::GetFlex,
                                 &Options::SetFlex, &options->GetChangedEvent());
}

// The cell is cast twice: to the interface for the attributes common to group cells, and to the
// concrete class for reflow, flip and spacing. A cell that is only the former stops after the
// common part, and a null cell or one of another kind returns true with nothing set.
bool CSkinUIElementsHandler::SetupGroupAttributes(Layout::ILayoutCell* cell,
                                                  const IConstNamedAttributes& attributes)
{
    auto* groupCell = dynamic_cast<Layout::IGroupLayoutCell*>(cell);
    bool result = SetupCellAttributes(groupCell, attributes);
    auto* group = dynamic_cast<Layout::CGroupLayoutCell*>(cell);
    if (!group)
        return result;
    group->SetReflow(IsTrue(attributes, "reflow"));
    group->SetFlip(IsTrue(attributes, "flip"));
    // Infinity and NaN become 0 here, before the number can enter the group's spacing.
    const double spacingFlex = GetDouble(attributes, "spacing_flex", 0.0);
    group->SetSpacingFlex(std::isfinite(spacingFlex) ? spacingFlex : 0.0);
    const char* id = attributes.GetValue("id");
    if (!id || !*id || !result)
        return result;

    using Group = Layout::CGroupLayoutCell;
    SParamSpec type;
    type.caption = "Layout";
    type.type = kParamTypeDiscrete;
    type.maximum = 2;
    type.enumTexts = "horizontal;vertical;stack";
    type.defaultValue = group->GetLayoutType();
    type.subInfo = ESubInfo::First;
    // Written values can be any whole number but there are only three layouts, so they are brought
    // into the range first: 5 becomes 2 and -1 becomes 0.
    auto setType = [](Group& g, int value) { g.SetLayoutType(std::clamp(value, 0, 2)); };
    if (!Exposure::ExposeParam(m_factory, attributes, "layout_type", type, group, &Group::GetLayoutType,
                               setType))
        return false;
    SParamSpec spacing;
    spacing.caption = "Spacing";
    spacing.type = kParamTypeDiscrete;
    // As with the margins, these two attributes only bound the published parameter; the spacing
    // the group already has becomes the default and is not changed.
    spacing.minimum = GetInt(attributes, "min_spacing", -100);
    spacing.maximum = GetInt(attributes, "max_spacing", 100);
    spacing.defaultValue = group->GetSpacing();
    spacing.format = "%.0f";
    spacing.subInfo = ESubInfo::After;
    if (!Exposure::ExposeParam(m_factory, attributes, "spacing", spacing, group, &Group::GetSpacing,
                               &Group::SetSpacing))
        return false;
    const SParamSpec reflow = Exposure::SwitchSpec("Reflow", "Off;On", group->IsReflow());
    return Exposure::ExposeParam(m_factory, attributes, "reflow", reflow, group, &Group::IsReflow,
                                 &Group::SetReflow);
}

// Publishes the cell's visibility under "visible" for any layout cell, where SetupCellAttributes
// publishes the same state as "display" and for group cells only. A null cell is a success.
bool CSkinUIElementsHandler::ExposeCellVisible(Layout::ILayoutCell* cell,
                                               const IConstNamedAttributes& attributes)
{
    if (!cell)
        return true;
    const SParamSpec visible = Exposure::SwitchSpec(nullptr, "Hide;Show", cell->IsVisible());
    using Cell = Layout::ILayoutCell;
    return Exposure::ExposeParam(m_factory, attributes, "visible", visible, cell, &Cell::IsVisible,
                                 &Cell::SetVisible);
}

// Does what only light widgets need and then hands over to SetupWidgetInteraction, with the
// widget's own graphics as the drag image. A null widget is a failure here, unlike a null cell in
// the cell methods.
bool CSkinUIElementsHandler::SetupLightWidgetAttributes(GUI::ILightWidget* widget,
                                                        const IConstNamedAttributes& attributes,
                                                        bool defaultMouseSensitive)
{
    if (!widget)
        return false;
    // When both attributes are written, "buffered" decides and "anti_flicker" is not looked at.
    // Buffering is only ever switched on here: buffered="false" leaves the widget as it was made.
    if (attributes.GetValue("buffered") ? IsTrue(attributes, "buffered") : IsTrue(attributes, "anti_flicker"))
        widget->SetBuffered(true);
    if (const char* mode = attributes.GetValue("blend_mode"))
        widget->SetDrawMode(ParseBlendMode(mode));
    return SetupWidgetInteraction(widget, attributes, defaultMouseSensitive, widget->GetGraphics());
}

bool CSkinUIElementsHandler::SetupNativeWidgetAttributes(GUI::IWidget* widget,
                                                         const IConstNamedAttributes& attributes,
                                                         bool defaultMouseSensitive)
{
    if (!widget)
        return false;
    // Starts from mode 2, with "card" choosing 1 and "none" choosing 0. The two older-style
    // switches below come later and win: either one written as false forces 0, even with "card".
    int offscreen = HasValue(attributes, "offscreen_type", "card")   ? 1
                    : HasValue(attributes, "offscreen_type", "none") ? 0
                                                                     : 2;
    if (attributes.GetValue("anti_flicker") && !IsTrue(attributes, "anti_flicker"))
        offscreen = 0;
    if (attributes.GetValue("buffered") && !IsTrue(attributes, "buffered"))
        offscreen = 0;
    widget->SetOffscreenMode(offscreen);
    // A written redraw_priority decides alone, and every word but "high" makes the redraw
    // asynchronous. The host's refresh priority counts only when the attribute is missing, and
    // then it can only switch asynchronous redraw off.
    if (attributes.GetValue("redraw_priority"))
        widget->SetAsyncRedraw(!HasValue(attributes, "redraw_priority", "high"));
    else if (m_host->GetRefreshPriority() > 1)
        widget->SetAsyncRedraw(false);
    // A native widget gets a graphics object for its drag image only when it is a drag source. The
    // owner model adopts it before the raw pointer is passed on, so an early return from the setup
    // below does not lose it.
    Graphics::I2DGraphics* dragImage = nullptr;
    if (attributes.GetValue("drag_source_ids")) {
        auto* graphics = new CRecursiveWidgetGraphics(*widget);
        AdoptObject(*m_factory.GetOwnerModel(), graphics);
        dragImage = graphics;
    }
    return SetupWidgetInteraction(widget, attributes, defaultMouseSensitive, dragImage);
}

// The caller takes over the returned cursor, as SetupWidgetInteraction does with its unique_ptr.
// Null means that there was no attribute, that the file was refused or that loading failed; the
// widget then keeps the cursor it has.
GUI::ICursor* CSkinUIElementsHandler::ReadCursorAttribute(const IConstNamedAttributes& attributes)
{
    const char* text = attributes.GetValue("cursor");
    if (!text || !*text)
        return nullptr;
    // What follows "system::" is the word looked up: "system::hand" leaves "hand", which is kind
    // 1. An unknown word does not fall back to being read as a file name.
    if (const char* system = std::strstr(text, "system::")) {
        const char* word = system + std::strlen("system::");
        const int kind = GetSystemCursorKind(word);
        GUI::CCursor* cursor = kind >= 0 ? GUI::CreateStandardCursor(kind) : nullptr;
        if (!cursor)
            LogMessage(1,
                       std::string("'") + word + "': unknown system cursor. Using default cursor instead.");
        return cursor;
    }
    // Both branches give a character array for the unique_ptr to free: the parser's looked-up
    // path, or a copy of the text itself when there is no parser.
    std::unique_ptr<char[]> path(m_parser ? m_parser->GetFileAttribute(attributes, "cursor", nullptr, nullptr)
                                          : CoreUtilities::DuplicateString(text));
    if (path && !IsSkinFileAllowed(path.get(), "cursor"))
        return nullptr;
    // Through the skin's resources: a file named by many widgets is read and decoded once per load
    // (each widget loaded it again, and 1,024 frames of 256 x 256 pixels took 256 MiB a widget).
    GUI::CCursor* cursor = path ? GetResources().GetCursor(path.get()) : nullptr;
    if (!cursor)
        LogMessage(1, std::string("'") + (path ? path.get() : text) +
                          "': could not load cursor. Using default cursor instead.");
    return cursor;
}

GUI::IResourcesManager& CSkinUIElementsHandler::GetResources() const
{
    // As with the layout options, the cast from void* is unchecked, so a context that is not null
    // must have been stored as exactly an IResourcesManager*. Without one, the manager from
    // GUI::GetResourcesManager is used.
    return m_context ? *static_cast<GUI::IResourcesManager*>(m_context) : *GUI::GetResourcesManager();
}

bool CSkinUIElementsHandler::SetupWidgetInteraction(GUI::IWidgetBase* widget,
                                                    const IConstNamedAttributes& attributes,
                                                    bool defaultMouseSensitive,
                                                    Graphics::I2DGraphics* dragImage)
{
    if (!widget)
        return false;
    // The cursor is deleted at the end of this statement, so ReadCursorAttribute must return an
    // object that belongs to its caller and is not shared.
    if (std::unique_ptr<GUI::ICursor> cursor{ReadCursorAttribute(attributes)})
        widget->SetCursor(cursor.get());
    widget->SetVisible(!IsFalse(attributes, "visible"));
    // The two focus attributes are applied only when written, as kinds of widgets may differ in
    // what they start with; visibility, just above, is always set and defaults to shown.
    if (attributes.GetValue("auto_focus"))
        widget->SetAutoFocus(!IsFalse(attributes, "auto_focus"));
    if (attributes.GetValue("accept_focus"))
        widget->SetAcceptFocus(!IsFalse(attributes, "accept_focus"));
    // A widget that is sensitive by default or is a drag source stays sensitive unless the
    // attribute says false, since a drag cannot start without the mouse. Any other widget needs an
    // explicit true.
    const char* dragIds = attributes.GetValue("drag_source_ids");
    if (defaultMouseSensitive || dragIds)
        widget->SetMouseSensitive(!IsFalse(attributes, "mouse_sensitive"));
    else
        widget->SetMouseSensitive(IsTrue(attributes, "mouse_sensitive"));
    ExposeEnabled(m_factory, *widget, attributes, nullptr);
    double opacity = 1.0;
    // The opacity must be applied before ExposeWidgetInput runs, which takes the widget's current
    // opacity as the default of its parameter.
    if (ParseOpacityText(attributes.GetValue("opacity"), opacity))
        widget->SetOpacity(float(opacity));
    // Drag and drop is set up with or without an id. The input objects follow only for an element
    // with an id, and only when this step succeeded.
    const bool dragDrop = SetupDragDrop(*this, *widget, attributes, dragImage);
    const char* id = attributes.GetValue("id");
    if (!id || !*id || !dragDrop)
        return dragDrop;
    return ExposeWidgetInput(*widget, attributes);
}

// Replaces only the sides that were written and scales those: with a scaling of 1.5, width="100"
// gives 150, while a missing height keeps the widget's present one unscaled.
void CSkinUIElementsHandler::ReadLightWidgetSize(GUI::ILightWidget* widget,
                                                 const IConstNamedAttributes& attributes)
{
    if (!widget)
        return;
    const int width = ReadStrictExtent(attributes, "width", -1);
    const int height = ReadStrictExtent(attributes, "height", -1);
    const double scaling = GetScaling();
    Core::C2DSize size = widget->GetSize();
    if (width != -1)
        size.width = RoundToIntSaturated(width * scaling);
    if (height != -1)
        size.height = RoundToIntSaturated(height * scaling);
    widget->SetSize(size);
}

// Differs from the light version in that a side not written is scaled too: a widget 80 high
// becomes 120 at a scaling of 1.5. A second call would therefore scale that side again.
void CSkinUIElementsHandler::ReadNativeWidgetSize(GUI::IWidget* widget,
                                                  const IConstNamedAttributes& attributes)
{
    if (!widget)
        return;
    const int width = ReadStrictExtent(attributes, "width", -1);
    const int height = ReadStrictExtent(attributes, "height", -1);
    const double scaling = GetScaling();
    const Core::C2DSize current = widget->GetSize();
    widget->SetSize(Core::C2DSize(RoundToIntSaturated((width != -1 ? width : current.width) * scaling),
                                  RoundToIntSaturated((height != -1 ? height : current.height) * scaling)));
}

bool CSkinUIElementsHandler::ReadWindowOptions(GUI::CGenericWindow& window,
                                               const IConstNamedAttributes& attributes)
{
    using W = GUI::CGenericWindow;
    struct SOption
    {
        const char* name;
        uint32_t bit;
        bool onUnlessFalse;
    };
    // The last field chooses the default. Without any attributes a window gets the close,
    // minimize, maximize, system menu and title bar bits, while borderless, floating and resizing
    // each need an explicit true.
    static const SOption kOptions[] = {
        {"enable_close", W::kEnableClose, true},
        {"enable_minimize", W::kEnableMinimize, true},
        {"enable_maximize", W::kEnableMaximize, true},
        {"borderless", W::kBorderless, false},
        {"enable_sys_menu", W::kEnableSysMenu, true},
        {"enable_titlebar", W::kEnableTitlebar, true},
        {"floating", W::kFloating, false},
        {"enable_resize", W::kEnableResize, false},
    };
    // The flags are built from nothing, so bits set on the window before this call are lost.
    window.flags = 0;
    for (const SOption& option : kOptions)
        if (option.onUnlessFalse ? !IsFalse(attributes, option.name) : IsTrue(attributes, option.name))
            window.flags |= option.bit;
    return true;
}

// Makes the controller that stands between the window and the model, and returns it even for a
// null window or when some objects could not be registered. The controller joins the model before
// the null test, so each return path leaves it there.
CWindowController* CSkinUIElementsHandler::SetupWindowAttributes(GUI::IWindow* window,
                                                                 const IConstNamedAttributes& attributes)
{
    auto* controller = new CWindowController(window);
    // The window's own model: a window of a collection item goes with the item.
    m_factory.GetOwnerModel()->AddDisconnectable(controller, 1);
    if (!window)
        return controller;
    // Visibility is applied before the modal state, so with both written as true the window is
    // shown, hidden again by the block below and then made modal. Exchanging the two blocks would
    // leave it showing.
    if (attributes.GetValue("visible"))
        controller->SetVisible(!IsFalse(attributes, "visible"));
    if (attributes.GetValue("modal")) {
        const bool modal = IsTrue(attributes, "modal");
        // A window turning modal is hidden first (leaving its modal state, its positions cleared
        // with reset-on-close); it is modal from the next time it is shown.
        if (modal && controller->IsVisible())
            controller->SetVisible(false);
        controller->SetModal(modal);
    }
    ExposeEnabled(m_factory, *window, attributes, nullptr);
    double opacity = 1.0;
    if (ParseOpacityText(attributes.GetValue("opacity"), opacity))
        window->SetOpacity(float(opacity));
    window->SetTitle(attributes.GetValue("title"));
    // A missing or non-finite position becomes kNotSet. The setters below run only when the value
    // differs from what the controller holds, so an unwritten position does not count as a change.
    const auto position = [&](const char* name) {
        const double value = GetDouble(attributes, name, CWindowController::kNotSet);
        return std::isfinite(value) ? value : CWindowController::kNotSet;
    };
    if (const double x = position("h_position"); x != controller->GetHorizontalPosition())
        controller->SetHorizontalPosition(x);
    if (const double y = position("v_position"); y != controller->GetVerticalPosition())
        controller->SetVerticalPosition(y);
    controller->SetResetPositionOnClose(IsTrue(attributes, "reset_position_on_close"));
    // The stored pointer leads to the list the controller returns and does not own it, so it may
    // be used only while that list exists. A load that only builds the model adds none.
    if (!IsModelOnly())
        m_windows.push_back(&controller->GetOpenList());
    const char* id = attributes.GetValue("id");
    if (!id || !*id)
        return controller;

    using Window = GUI::IWindow;
    const SParamSpec focus = Exposure::SwitchSpec(nullptr, nullptr, false);
    SParamSpec windowOpacity;
    windowOpacity.defaultValue = window->GetOpacity();
    windowOpacity.subInfo = ESubInfo::First;
    const SParamSpec visible = Exposure::SwitchSpec(nullptr, nullptr, controller->IsVisible());
    const SParamSpec modal = Exposure::SwitchSpec(nullptr, nullptr, controller->GetModal());
    // Used for both positions: only the caption and the default change in between, and the rest is
    // shared.
    SParamSpec place;
    place.type = kParamTypeDiscrete;
    place.maximum = 2147483647.0;
    place.format = "%.0f";
    place.subInfo = ESubInfo::After;
    using Controller = CWindowController;
    // The chain stops at the first failure, and the objects after it are not registered. That is
    // only logged, because the method returns the controller and has no result to report it with.
    bool ok =
        Exposure::ExposeParam(m_factory, attributes, "focus", focus, window, &Window::HasFocus,
                              &Window::SetFocus, &window->GetFocusChangedEvent()) &&
        Exposure::ExposeParam(m_factory, attributes, "opacity", windowOpacity, window, &Window::GetOpacity,
                              &Window::SetOpacity, &window->GetOpacityChangedEvent()) &&
        Exposure::ExposeParam(m_factory, attributes, "visible", visible, controller, &Controller::IsVisible,
                              &Controller::SetVisible, &controller->GetVisibilityChangedEvent()) &&
        Exposure::ExposeParam(m_factory, attributes, "modal", modal, controller, &Controller::GetModal,
                              &Controller::SetModal) &&
        Exposure::ExposeString(m_factory, attributes, "title", window, &Window::GetTitle, &Window::SetTitle);
    place.caption = "H Position";
    place.defaultValue = controller->GetHorizontalPosition();
    ok = ok && Exposure::ExposeParam(m_factory, attributes, "h_position", place, controller,
                                     &Controller::GetHorizontalPosition, &Controller::SetHorizontalPosition,
                                     &controller->GetHorizontalPositionChangedEvent());
    place.caption = "V Position";
    place.defaultValue = controller->GetVerticalPosition();
    ok = ok && Exposure::ExposeParam(m_factory, attributes, "v_position", place, controller,
                                     &Controller::GetVerticalPosition, &Controller::SetVerticalPosition,
                                     &controller->GetVerticalPositionChangedEvent());
    if (!ok)
        LogMessage(0, std::string(id) + ": the window's objects could not all be registered");
    return controller;
}

// Publishes what the mouse and the keyboard do to a widget, along with its focus and opacity. Most
// of it needs a wrapper around the widget, made only when WantedName gives a name for the object.
// Each wrapper joins the model before it is exposed, so a failed registration can return at once
// without losing it.
bool CSkinUIElementsHandler::ExposeWidgetInput(GUI::IWidgetBase& widget,
                                               const IConstNamedAttributes& attributes)
{
    CSkinModelFactory& f = m_factory;
    ISkinModel& model = *f.GetOwnerModel();
    using Widget = GUI::IWidgetBase;
    constexpr double kHuge = std::numeric_limits<double>::max();

    const SParamSpec over = Exposure::SwitchSpec(nullptr, nullptr, false, ESubInfo::None);
    if (!Exposure::ExposeConstParam(f, attributes, "mouse_over", over, &widget, &Widget::IsMouseOver,
                                    &widget.GetMouseOverChangedEvent()))
        return false;

    // One position wrapper for the four position objects, made with the first one used.
    bool result = true;
    CWidgetMousePositionWrapper* position = nullptr;
    struct SPosition
    {
        const char* word;
        double (CWidgetMousePositionWrapper::*getter)() const;
        bool y;
    };
    for (const SPosition& entry :
         {SPosition{"mouse_position.x", &CWidgetMousePositionWrapper::GetMouseX, false},
          SPosition{"mouse_position.y", &CWidgetMousePositionWrapper::GetMouseY, true},
          SPosition{"mouse_screen_position.x", &CWidgetMousePositionWrapper::GetMouseScreenX, false},
          SPosition{"mouse_screen_position.y", &CWidgetMousePositionWrapper::GetMouseScreenY, true}}) {
        // The test comes before the wrapper is made, so a widget whose position objects are not
        // wanted gets none.
        if (Exposure::WantedName(f, attributes, entry.word).empty())
            continue;
        if (!position) {
            position = new CWidgetMousePositionWrapper(widget, GetScaling());
            model.AddDisconnectable(position, 1);
        }
        SParamSpec spec;
        spec.minimum = -kHuge;
        spec.maximum = kHuge;
        spec.subInfo = ESubInfo::After;
        // The earlier result stands on the right of && so that the call is made in each round:
        // after one failure the remaining positions are still tried. On the left, a false result
        // would skip them. The screen positions report through the same X and Y events as the
        // widget positions.
        result = Exposure::ExposeConstParam(f, attributes, entry.word, spec, position, entry.getter,
                                            entry.y ? &position->GetYChangedEvent()
                                                    : &position->GetXChangedEvent()) &&
                 result;
    }
    if (!result)
        return false;

    if (!Exposure::WantedName(f, attributes, "mouse_down").empty()) {
        auto* buttons = new CWidgetMouseButtonsState(widget);
        model.AddDisconnectable(buttons, 1);
        SParamSpec spec;
        spec.maximum = 4;
        spec.subInfo = ESubInfo::After;
        if (!Exposure::ExposeConstParam(f, attributes, "mouse_down", spec, buttons,
                                        &CWidgetMouseButtonsState::GetState, &buttons->GetChangedEvent()))
            return false;
    }

    const std::string wheelUp = Exposure::WantedName(f, attributes, "mouse_wheel_up");
    const std::string wheelDown = Exposure::WantedName(f, attributes, "mouse_wheel_down");
    // One wrapper serves both directions and is made when at least one of them is wanted. The
    // result is still true on entry here because a false one has returned above.
    if (!wheelUp.empty() || !wheelDown.empty()) {
        auto* wheel = new CWidgetMouseWheelEventsWrapper(widget);
        model.AddDisconnectable(wheel, 1);
        if (!wheelUp.empty())
            result = model.AddEventProvider(wheelUp.c_str(), &wheel->GetWheelUpEvent(), &f.GetWantedIds(), 0);
        // Again the call stands before the earlier result, so a failure for the upward event does
        // not keep the downward one from being added.
        if (!wheelDown.empty())
            result = model.AddEventProvider(wheelDown.c_str(), &wheel->GetWheelDownEvent(), &f.GetWantedIds(),
                                            0) &&
                     result;
        if (!result)
            return false;
    }

    if (const std::string name = Exposure::WantedName(f, attributes, "mouse_double_clicked"); !name.empty()) {
        auto* clicks = new CWidgetMouseDoubleClickEventWrapper(widget);
        model.AddDisconnectable(clicks, 1);
        if (!model.AddEventProvider(name.c_str(), &clicks->GetDoubleClickedEvent(), &f.GetWantedIds(), 0))
            return false;
    }

    // Two rounds publish the same set of objects, first for pressed and then for released keys,
    // each with a wrapper of its own. The characters and the key belong to the event: when it has
    // no wanted name, the round ends before they are looked at.
    for (const bool up : {false, true}) {
        const char* word = up ? "key_released" : "key_pressed";
        const std::string name = Exposure::WantedName(f, attributes, word);
        if (name.empty())
            continue;
        const char* keys = attributes.GetValue("handled_keys");
        // The cast gives both branches of the conditional a common type, which two pointers to
        // different derived classes do not have by themselves. The handled_keys text may be null
        // and is passed on as it is.
        CWidgetKeyEventsWrapper* wrapper =
            up ? static_cast<CWidgetKeyEventsWrapper*>(new CWidgetKeyUpEventsWrapper(widget, keys))
               : new CWidgetKeyDownEventsWrapper(widget, keys);
        model.AddDisconnectable(wrapper, 1);
        if (!model.AddEventProvider(name.c_str(), &wrapper->GetPressedEvent(), &f.GetWantedIds(), 0))
            return false;
        const std::string characters =
            Exposure::WantedName(f, attributes, (std::string(word) + ".characters").c_str());
        if (!Exposure::ExposeConstString(f, characters, wrapper, &CWidgetKeyEventsWrapper::GetCharacters,
                                         &wrapper->GetCharactersChangedEvent()))
            return false;
        SParamSpec key;
        key.type = kParamTypeDiscrete;
        key.maximum = 38;
        key.enumTexts = kSkinKeyNames;
        key.subInfo = ESubInfo::After;
        const std::string keyWord = std::string(word) + ".key";
        if (!Exposure::ExposeConstParam(f, attributes, keyWord.c_str(), key, wrapper,
                                        &CWidgetKeyEventsWrapper::GetKey, &wrapper->GetKeyChangedEvent()))
            return false;
    }

    const SParamSpec focus = Exposure::SwitchSpec(nullptr, nullptr, false, ESubInfo::After);
    if (!Exposure::ExposeParam(f, attributes, "focus", focus, &widget, &Widget::HasFocus, &Widget::SetFocus,
                               &widget.GetFocusChangedEvent()))
        return false;
    // The default is the opacity set from the attribute in SetupWidgetInteraction, while focus is
    // described as off whatever the widget's state.
    SParamSpec opacity;
    opacity.defaultValue = widget.GetOpacity();
    opacity.subInfo = ESubInfo::After;
    return Exposure::ExposeParam(f, attributes, "opacity", opacity, &widget, &Widget::GetOpacity,
                                 &Widget::SetOpacity, &widget.GetOpacityChangedEvent());
}

namespace {

// A new[] path from the parser, freed on scope exit.
struct SPath
{
    explicit SPath(char* path) : text(path) {}
    // Copying is ruled out because two objects holding the same pointer would both delete it.
    SPath(const SPath&) = delete;
    SPath& operator=(const SPath&) = delete;
    ~SPath() { delete[] text; }
    // Covers both ways a search can come back with nothing, a null pointer and an empty string.
    bool Empty() const { return !text || !*text; }
    char* text;
};

bool EndsWith(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    // The length is compared first, or a short text would move the pointer in front of its start.
    // For "a.png" and ".png" the comparison starts at 5 - 4 = 1. Case counts, so ".PNG" does not
    // match.
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

} // namespace

// Looks up the picture named by the joined pieces, then its mask, then a mask for the mouse. Both
// results are cleared first, so the caller can rely on null after any early return. The image may
// come back without a mouse mask, but a mouse mask comes only with an image.
void CSkinUIElementsHandler::LoadImageAttributes(const IConstNamedAttributes& attributes,
                                                 std::initializer_list<const char*> pieces,
                                                 Graphics::ISharedImageResource*& image,
                                                 Graphics::ISharedImageResource*& mouseMask)
{
    image = nullptr;
    mouseMask = nullptr;
    if (!m_parser)
        return;
    // Null and empty pieces are dropped here, which lets ReadStateImages pass an empty suffix for
    // the normal state and a caller pass no extra piece.
    std::vector<const char*> parts;
    for (const char* piece : pieces)
        if (piece && *piece)
            parts.push_back(piece);

    // ignore_mask_files switches off both kinds of mask file, while the two narrower attributes
    // switch off one each. None of them stops a mouse mask from being made out of the picture's
    // own transparency at the end.
    const bool ignoreAll = IsTrue(attributes, "ignore_mask_files");
    bool lookUpMask = !ignoreAll && !IsTrue(attributes, "ignore_mask_file");
    const bool skipMouseMaskFile = ignoreAll || IsTrue(attributes, "ignore_mouse_mask_file");
    const bool opaqueMouseMask = IsTrue(attributes, "opaque_mouse_mask");
    double imageScaling = GetDouble(attributes, "image_scaling", 1.0);
    if (!std::isfinite(imageScaling) || imageScaling <= 0)
        imageScaling = 1.0;

    SPath path(m_parser->FindFileAttribute(attributes, parts));
    if (path.Empty() || !IsSkinFileAllowed(path.text, "image"))
        return;
    // Pictures that carry their own transparency need no mask unless the element asks for one.
    if (lookUpMask && !IsFalse(attributes, "ignore_mask_file") &&
        (EndsWith(path.text, ".png") || EndsWith(path.text, ".svg")))
        lookUpMask = false;
    SPath mask(lookUpMask ? m_parser->FindFileAttributeWithSuffixes(attributes, parts, {"_mask"}) : nullptr);
    // A refused mask gives up the whole picture instead of showing it without its mask.
    if (!mask.Empty() && !IsSkinFileAllowed(mask.text, "image mask"))
        return;

    Graphics::IGraphicResourcesManager* resources = GetResources().GetGraphicResources();
    // The element's scaling and the picture's own multiply: 1.5 and image_scaling="2" give 3. The
    // mouse masks below are made with the same factor, so they match the picture in size.
    const double scale = GetScaling() * imageScaling;
    image = mask.Empty() ? resources->CreateImageResource(path.text, scale)
                         : resources->CreateMaskedImageResource(path.text, mask.text, scale);
    if (!image || opaqueMouseMask)
        return;
    SPath mouseFile(skipMouseMaskFile
                        ? nullptr
                        : m_parser->FindFileAttributeWithSuffixes(attributes, parts, {"_mouse", "_mask"}));
    if (!mouseFile.Empty() && !IsSkinFileAllowed(mouseFile.text, "mouse mask"))
        return;
    // A mask file comes first; failing that, a picture with transparency supplies the mask from
    // its own alpha. An opaque picture without a file leaves mouseMask null.
    if (!mouseFile.Empty())
        mouseMask = resources->CreateMonochromeBitmapResource(mouseFile.text, scale);
    else if (image->HasTransparency())
        mouseMask = resources->CreateAlphaMaskResource(path.text, scale);
}

// Loads the picture of each state and hands those found to set, together with their mouse masks.
// States without a picture are passed over, so set is not called for them.
void CSkinUIElementsHandler::ReadStateImages(const IConstNamedAttributes& attributes, const char* base,
                                             const char* extra, int count, const SetStateImage& set)
{
    // The order here decides what count takes in, not the state numbers: a count of 3 loads
    // normal, disabled and hover, which are states 1, 0 and 3. New states belong at the end, or
    // callers with a smaller count get other pictures.
    static const struct
    {
        const char* suffix;
        int state;
    } kStates[] = {{"", 1}, {"_disabled", 0}, {"_hover", 3}, {"_focus", 2}, {"_pushed", 4}};
    for (int i = 0; i < count && i < 5; ++i) {
        Graphics::ISharedImageResource* image = nullptr;
        Graphics::ISharedImageResource* mask = nullptr;
        LoadImageAttributes(attributes, {base, extra, kStates[i].suffix}, image, mask);
        // set receives the mask along with the image. Without an image nobody would take the mask,
        // so it is deleted here; it is normally null then, which delete accepts.
        if (image)
            set(kStates[i].state, image, mask);
        else
            delete mask;
    }
}

// Published without a setter, so a skin can follow the pushed state but not change it through this
// object.
bool CSkinUIElementsHandler::ExposePushed(DataModel::GUIWidgets::CPushableWidgetState& state,
                                          const IConstNamedAttributes& attributes)
{
    using State = DataModel::GUIWidgets::CPushableWidgetState;
    return Exposure::ExposeConstParam(m_factory, attributes, "pushed",
                                      Exposure::SwitchSpec("Pushed", "up;down", state.IsPushed()), &state,
                                      &State::IsPushed, &state.GetPushedChangedEvent());
}

// Sets opacity, visibility and position, and then publishes the first two only; the position is
// applied once and cannot be followed through the model from here.
bool CSkinUIElementsHandler::Setup3DObjectAttributes(GUI::OpenGL::I3DObject& object,
                                                     const IConstNamedAttributes& attributes)
{
    using Object = GUI::OpenGL::I3DObject;
    object.SetOpacity(ReadSaturatedFloat(attributes, "opacity", 1.0f));
    object.SetVisible(!IsFalse(attributes, "visible"));
    object.SetPosition(ReadSaturatedFloat(attributes, "x_position", 0.0f),
                       ReadSaturatedFloat(attributes, "y_position", 0.0f),
                       ReadSaturatedFloat(attributes, "z_position", 0.0f));
    SParamSpec opacity;
    opacity.defaultValue = object.GetOpacity();
    opacity.subInfo = ESubInfo::First;
    bool result = Exposure::ExposeParam(m_factory, attributes, "opacity", opacity, &object,
                                        &Object::GetOpacity, &Object::SetOpacity, object.GetChangedEvent());
    // The earlier result stands last so that the visibility is published even when the opacity
    // could not be; the return value still reports either failure.
    return Exposure::ExposeParam(m_factory, attributes, "visible",
                                 Exposure::SwitchSpec(nullptr, "false;true", object.IsVisible()), &object,
                                 &Object::IsVisible, &Object::SetVisible, object.GetChangedEvent()) &&
           result;
}

} // namespace Orlo::AppEngine

#include "appengine/ui/widget_connections.h"

namespace Orlo::AppEngine {

// Returns the name of the attribute to read, not its value. "action_id" may also be written as
// "action", and that shorter form wins when present: with the prefix "x_", the result is
// "x_action" if it has a value and "x_action_id" otherwise. Other names just get the prefix, and a
// null name or prefix counts as empty.
std::string GetConnectionAttribute(const IConstNamedAttributes& attributes, const char* name,
                                   const char* prefix)
{
    const std::string start = prefix ? prefix : "";
    if (name && std::strcmp(name, "action_id") == 0) {
        const std::string action = start + "action";
        if (attributes.GetValue(action.c_str()))
            return action;
    }
    return start + (name ? name : "");
}

} // namespace Orlo::AppEngine
