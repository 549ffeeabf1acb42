/*
 * Turns the layout elements of a skin into layout cells: the builders registered here read an
 * element's attributes, create a cell and push it on the handler. The group elements differ only
 * in the layout type they pass to one shared method. A table is pushed twice, as the current table
 * and as a group cell, because a later row finds it through the current table to add its options.
 * A row makes no cell of its own. The Start methods defined here push a text style before anything
 * else, so even a refused row has pushed one.
 */
#include <cstring>
#include <string>

#include "appengine/skin/skin_parser.h"
#include "appengine/ui/skin_ui_handler.h"
#include "appengine/ui/widget_attributes.h"
#include "core/text_utilities.h"
#include "layout/group_layout_cell.h"
#include "layout/table_layout_cell.h"

namespace Orlo::AppEngine {

void CSkinUIElementsHandler::RegisterLayoutElementBuilders()
{
    using H = CSkinUIElementsHandler;
    using A = IConstNamedAttributes;
    SetElementBuilder("COLUMN",
                      [](H& h, const A& a) { return h.StartLayoutGroup(a, Layout::kLayoutColumn); });
    SetElementBuilder("ROW", [](H& h, const A& a) { return h.StartLayoutGroup(a, Layout::kLayoutRow); });
    SetElementBuilder("LAYER_STACK",
                      [](H& h, const A& a) { return h.StartLayoutGroup(a, Layout::kLayoutLayerStack); });
    SetElementBuilder("CELL", [](H& h, const A& a) {
        // Any "layout_type" other than "row" and "layer_stack" gives a column.
        const int type = HasValue(a, "layout_type", "row")           ? Layout::kLayoutRow
                         : HasValue(a, "layout_type", "layer_stack") ? Layout::kLayoutLayerStack
                                                                     : Layout::kLayoutColumn;
        return h.StartLayoutGroup(a, type);
    });
    SetElementBuilder("TABLE", [](H& h, const A& a) { return h.StartTable(a); });
    SetElementBuilder("TABLE_ROW", [](H& h, const A& a) { return h.StartTableRow(a); });
    SetElementBuilder("COLLECTION", [](H& h, const A& a) { return h.StartCollection(a); });
    SetElementBuilder("FOREACH", [](H& h, const A& a) { return h.StartForEach(a); });
}

bool CSkinUIElementsHandler::StartLayoutGroup(const IConstNamedAttributes& attributes, int layoutType)
{
    PushTextStyle(attributes, false);
    const int width = ReadStrictExtent(attributes, "width", 0);
    const int height = ReadStrictExtent(attributes, "height", 0);
    const int margin = GetInt(attributes, "margin", 0);
    // The general margin is only the fallback for the two directions: margin 4 with h_margin 10
    // gives 10 across and 4 down.
    auto* cell = new Layout::CGroupLayoutCell(width, height, GetInt(attributes, "h_margin", margin),
                                              GetInt(attributes, "v_margin", margin),
                                              GetInt(attributes, "spacing", 0), layoutType);
    bool result = SetupGroupAttributes(cell, attributes);
    // Automatic size depends on the attribute's text being empty, not on the number read: a
    // written "0" is a fixed width, though a missing width reads as 0 too.
    cell->SetAutoWidth(CoreUtilities::IsEmptyString(attributes.GetValue("width")));
    cell->SetAutoHeight(CoreUtilities::IsEmptyString(attributes.GetValue("height")));
    // The push stands left of && so that the cell is pushed even when its attributes failed.
    result = PushGroupCell(cell, attributes) && result;
    return result;
}

bool CSkinUIElementsHandler::StartTable(const IConstNamedAttributes& attributes)
{
    PushTextStyle(attributes, false);
    const int margin = GetInt(attributes, "margin", 0);
    const int spacing = GetInt(attributes, "spacing", 0);
    int hSpacing = GetInt(attributes, "h_spacing", -1);
    int vSpacing = GetInt(attributes, "v_spacing", -1);
    // -1 marks a spacing that was not given, so an explicit 0 survives: spacing 4 with h_spacing 0
    // gives 0 horizontally and 4 vertically.
    if (hSpacing == -1)
        hSpacing = spacing;
    if (vSpacing == -1)
        vSpacing = spacing;
    auto* table = new Layout::CTableLayoutCell(0, 0, GetInt(attributes, "h_margin", margin),
                                               GetInt(attributes, "v_margin", margin), hSpacing, vSpacing);
    PushTable(table);
    SetupCellAttributes(static_cast<Layout::IGroupLayoutCell*>(table), attributes);
    const int width = GetInt(attributes, "width", -1);
    const int height = GetInt(attributes, "height", -1);
    // Unlike in a group, -1 means automatic here, whether written or missing; the size passed on
    // is then 0, not -1.
    table->SetAutoWidth(width == -1);
    table->SetAutoHeight(height == -1);
    table->SetGroupSize(Core::C2DSize(width == -1 ? 0 : width, height == -1 ? 0 : height));
    return PushGroupCell(table, attributes);
}

bool CSkinUIElementsHandler::StartTableRow(const IConstNamedAttributes& attributes)
{
    PushTextStyle(attributes, false);
    auto* table = dynamic_cast<Layout::CTableLayoutCell*>(GetCurrentTable());
    if (!table) {
        LogMessage(0, "Cannot TABLE_ROW element outside a TABLE element.");
        return false;
    }
    Layout::CTableRowOptions row;
    if (const char* text = attributes.GetValue("height")) {
        const size_t length = std::strlen(text);
        // A trailing % selects a share instead of a fixed height: "25%" is stored as
        // relativeHeight 0.25, "25" as height 25. Text that does not parse leaves the row's
        // defaults.
        if (length > 0 && text[length - 1] == '%') {
            double value = 0;
            if (CoreUtilities::ParseDouble(text, &value) > 0 && std::isfinite(value))
                row.relativeHeight = double(SaturateToFloat(value * 0.01));
        } else {
            int value = 0;
            if (CoreUtilities::ParseInt(text, &value, 10) > 0)
                row.height = value;
        }
    }
    row.flex = double(ReadSaturatedFloat(attributes, "flex", 0.0f));
    table->AddRow(row);
    return true;
}

} // namespace Orlo::AppEngine
