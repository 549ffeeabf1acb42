/*
 * Turns skin elements for curves, surfaces and parameter descriptions into widgets.
 * RegisterCurveViewBuilders ties each element name to a builder, which the handler can then run
 * with the element's attributes. A builder pushes the text style, makes its widget, connects it to
 * model objects by reference, sets up its axes, copies the look into the widget's graphics and
 * ends in Place, which sizes and attaches the widget. The text style has to come first, because
 * fallback colours and fonts are read from the handler's current one. Failures are gathered in a
 * bool rather than returned early, so a widget with a bad attribute is still attached and the
 * caller gets false.
 */
#include "appengine/ui/skin_curve_views.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/ui/skin_3d_views.h"
#include "appengine/ui/skin_ui_handler.h"
#include "appengine/ui/skin_view_bindings.h"
#include "appengine/ui/widget_connections.h"
#include "core/connect_commands.h"
#include "datamodel/guiwidgets/colour_maps.h"
#include "datamodel/guiwidgets/colour_scale_widget.h"
#include "datamodel/guiwidgets/curve_scales.h"
#include "datamodel/guiwidgets/curve_viewer_widget.h"
#include "datamodel/guiwidgets/grid_widget.h"
#include "datamodel/guiwidgets/ruler_widget.h"
#include "datamodel/guiwidgets/xy_curves_widget.h"
#include "datamodel/position_mappers.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "datamodel/value_to_text.h"

namespace Orlo::AppEngine {

using Attributes = Containers::IConstNamedAttributes;
namespace Controls = DataModel::Controls;
namespace Widgets = DataModel::GUIWidgets;
using DataModel::Objects::CParamInfo;

namespace ViewBindings {
namespace {

// Views draw one step per position: their counts stay within what a paint can do.
constexpr int kViewPositions = CSkinUIElementsHandler::kMaxViewPositions;

// Look attributes ----------------------------------------------------------------------------------

Core::CColor ToColor(const SRGBColor& color)
{
    return Core::CColor(color.red, color.green, color.blue);
}

// The fallback stays an SRGBColor, the type GetColorAttribute works in, and only the result is
// converted. Builders that reuse one colour as the fallback of another therefore keep it in that
// type.
Core::CColor ReadColor(const Attributes& attributes, const char* name, const SRGBColor& fallback)
{
    return ToColor(GetColorAttribute(attributes, name, fallback));
}

// Follows the handler's current style, so it must be called after PushTextStyle, as the builders
// here do; before that it would give the colour of the enclosing element.
SRGBColor TextColor(CSkinUIElementsHandler& handler)
{
    return handler.GetCurrentTextColor();
}

// "dash" 1, "dot" 2, "dash_dot" 3, "dash_dot_dot" 4, anything else solid.
int ReadPenStyle(const Attributes& attributes, const char* name)
{
    const char* words[] = {"dash", "dot", "dash_dot", "dash_dot_dot"};
    // The position in the table is the code: "dot" is at index 1 and gives 2. Reordering the words
    // would change the pen styles that skins get.
    for (int i = 0; i < 4; ++i)
        if (HasValue(attributes, name, words[i]))
            return i + 1;
    return 0;
}

// Gives 1 for "vertical" and 0 for anything else, a missing attribute included, so horizontal is
// the default.
int ReadOrientation(const Attributes& attributes)
{
    return HasValue(attributes, "orientation", "vertical") ? 1 : 0;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and infinities give 0, since
// std::lround has no defined value for them.
int RoundToPixels(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The clamp comes before the rounding because a double beyond the range of long or int could
    // not be converted; 1e9 fits a 32-bit int, so 5e12 becomes 1000000000.
    return int(std::lround(std::clamp(value, -1e9, 1e9)));
}

// "sample_rate": samples per pixel, finite in (0, 16]; anything else warns and keeps 1.
float ReadSampleRate(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    const float rate = GetFloat(attributes, "sample_rate", 1.0f);
    // The finite test also turns NaN away. 16 itself passes, while 0, -1 and 16.5 fall through to
    // the warning, whose text spells out the limit and must change along with kMaxSampleRate.
    if (std::isfinite(rate) && rate > 0 && rate <= kMaxSampleRate)
        return rate;
    Warn(handler, "sample_rate: the rate must be above 0 and at most 16, 1 is used instead.");
    return 1.0f;
}

// Only "fast" selects mode 4; a missing or unknown word gives 6.
int ReadAntiAliasMode(const Attributes& attributes)
{
    return HasValue(attributes, "anti_alias_mode", "fast") ? 4 : 6;
}

// Exposures -----------------------------------------------------------------------------------------

template <class Graphics>
bool ExposeExtraPixels(CSkinUIElementsHandler& handler, const Attributes& attributes, Graphics& graphics)
{
    // Both margins report through the same event, so a listener is told of a change without
    // learning which of the two moved. Graphics can be any class with these two getters and that
    // event.
    bool result = ExposeReadOnly(handler, attributes, "x_extra_pixels", graphics, &Graphics::GetXExtraPixels,
                                 graphics.GetExtraPixelsChangedEvent());
    // The call stands to the left of && on purpose: with result first, a failure on x would
    // short-circuit and y would never be exposed. The builders below chain their exposures in the
    // same way.
    result = ExposeReadOnly(handler, attributes, "y_extra_pixels", graphics, &Graphics::GetYExtraPixels,
                            graphics.GetExtraPixelsChangedEvent()) &&
             result;
    return result;
}

// The caller passes the event because the graphics classes differ: the curve graph has one for
// anti-aliasing alone, while the XY graph reports all its settings through a single event.
template <class Graphics>
bool ExposeAntiAlias(CSkinUIElementsHandler& handler, const Attributes& attributes, Graphics& graphics,
                     Core::IEventProvider* event)
{
    return ExposeWritable(handler, attributes, "anti_alias", graphics, &Graphics::IsAntiAlias,
                          &Graphics::SetAntiAlias, event, 0, 1, "Off;On");
}

// Placement -----------------------------------------------------------------------------------------

// The size the element gives at scale 1 ("width", "height"), scaled; the widget's own otherwise.
void ReadSize(CSkinUIElementsHandler& handler, GUI::CLightWidget& widget, const Attributes& attributes)
{
    // The default of -1 marks a missing size, so any negative value also keeps the widget's
    // current one, while 0 is taken as given. At scaling 1.5, a width of 100 with no height gives
    // 150 pixels wide and the height unchanged.
    const double scaling = handler.GetScaling();
    const Core::C2DSize current = widget.GetSize();
    const double width = GetDouble(attributes, "width", -1);
    const double height = GetDouble(attributes, "height", -1);
    widget.SetSize(Core::C2DSize(width >= 0 ? RoundToPixels(width * scaling) : current.width,
                                 height >= 0 ? RoundToPixels(height * scaling) : current.height));
}

// The last step of the builders. The size is set before the widget is attached, and a false
// autoSize, which only the ruler passes, asks the handler not to size the widget by itself. The
// builders create their widget with new and never delete it, so a return added before this call
// would leave the widget without an owner.
bool Place(CSkinUIElementsHandler& handler, GUI::CLightWidget* widget, const Attributes& attributes,
           bool autoSize = true)
{
    ReadSize(handler, *widget, attributes);
    return handler.AttachWidget(widget, attributes, false, autoSize ? 1 : 0, 1, 1, 1);
}

// Label texts of the scales: the text colour, the current font and the value format.
bool ReadLabels(CSkinUIElementsHandler& handler, Widgets::CGUIRulerGraphics& graphics,
                const Attributes& attributes)
{
    graphics.SetTextColor(ReadColor(attributes, "color", TextColor(handler)));
    // Without a current font, the graphics keep the font they were made with.
    if (const auto& font = handler.GetCurrentFont().font)
        graphics.SetTextFont(*font);
    return ReadParamTextFormat(handler.GetModelFactory(), graphics.GetLabelText().GetTextBuilder(),
                               attributes, nullptr);
}

// Shared by the two curve scales. The class of the ruler passed in decides which axis it shows;
// vertical only selects the attribute names, v_margin and text_v_align or h_margin and
// text_h_align, so the two arguments must agree.
bool StartCurveScale(CSkinUIElementsHandler& handler, const Attributes& attributes,
                     Widgets::CGUICurveRuler* ruler, bool vertical)
{
    handler.PushTextStyle(attributes, false);
    handler.ConnectByRef<DataModel::Objects::IConstCaptureCurve>("curve_id", ruler->GetViewer(), attributes,
                                                                 nullptr);
    const bool axes = handler.SetupCurveViewerAxes(ruler->GetViewer(), attributes, "");
    Widgets::CGUIRulerGraphics& graphics = ruler->GetRulerGraphics();
    // ReadLabels comes first so that the labels are set up even when the axes failed; the failure
    // still reaches the returned value.
    bool result = ReadLabels(handler, graphics, attributes) && axes;
    // Not scaled: the margin of these scales is in pixels of the screen.
    graphics.SetTextMargin(GetInt(attributes, vertical ? "v_margin" : "h_margin", 0));
    graphics.SetCenteredText(HasValue(attributes, vertical ? "text_v_align" : "text_h_align", "center"));
    return Place(handler, ruler, attributes) && result;
}

} // namespace
} // namespace ViewBindings

// Element builders ------------------------------------------------------------------------------------

bool StartGrid(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    handler.PushTextStyle(attributes, false);
    auto* grid = new Widgets::CGUIGrid;
    Widgets::CGridGraphics& graphics = grid->GetGridGraphics();
    // Presence alone counts here, whatever the value: an axis that is named but cannot be resolved
    // still shows its lines and goes through the axis setup.
    const bool hasX = attributes.GetValue("x_param_info_id") != nullptr;
    const bool hasY = attributes.GetValue("y_param_info_id") != nullptr;
    // Starts true so that an axis the skin leaves out does not count as a failure.
    bool axes = true;
    if (hasX) {
        handler.ConnectParamInfo(grid->GetXConfig(), attributes, "x_");
        axes = handler.SetupViewerConfig(grid->GetXConfig(), attributes, "x_", 0, kViewPositions);
    }
    // Lines are drawn only for an axis with a parameter description: a grid with just
    // y_param_info_id has its x lines hidden.
    graphics.SetXLinesVisible(hasX);
    if (hasY) {
        handler.ConnectParamInfo(grid->GetYConfig(), attributes, "y_");
        axes = handler.SetupViewerConfig(grid->GetYConfig(), attributes, "y_", 0, kViewPositions) && axes;
    }
    graphics.SetYLinesVisible(hasY);
    // Only a warning: the grid is still made and placed with both sets of lines hidden, and the
    // result is not made false by this.
    if (!hasX && !hasY)
        Warn(handler, std::string(GetElementName(handler.GetModelFactory())) +
                          ", not connected to any parameter information (x or y)");

    const double scaling = handler.GetScaling();
    const Core::CColor color = ReadColor(attributes, "color", TextColor(handler));
    // The same colour as above in the type the fallbacks need: origin and subdivision lines
    // without a colour of their own take the grid's.
    const SRGBColor rgb = GetColorAttribute(attributes, "color", TextColor(handler));
    // Kept unscaled, because it is also the fallback for the origin and subdivision widths, which
    // are scaled where they are set. With line_width 2 at scaling 1.5 all three become 3; scaling
    // it here as well would give 4.5.
    const double lineWidth = GetDouble(attributes, "line_width", 1.0);
    graphics.SetColor(color);
    graphics.SetGraphicsPenStyle(ReadPenStyle(attributes, "pen_style"));
    graphics.SetLineWidth(lineWidth * scaling);
    graphics.SetOriginColor(ReadColor(attributes, "origin_color", rgb));
    graphics.SetOriginPenStyle(ReadPenStyle(attributes, "origin_pen_style"));
    graphics.SetOriginLineWidth(GetDouble(attributes, "origin_line_width", lineWidth) * scaling);
    graphics.SetSubdivColor(ReadColor(attributes, "subdiv_color", rgb));
    graphics.SetSubdivPenStyle(ReadPenStyle(attributes, "subdiv_pen_style"));
    graphics.SetSubdivLineWidth(GetDouble(attributes, "subdiv_line_width", lineWidth) * scaling);
    graphics.SetXSubdivCount(ReadBoundedInt(handler, attributes, "x_subdiv_count", 0, 0, kMaxSubdivCount));
    graphics.SetYSubdivCount(ReadBoundedInt(handler, attributes, "y_subdiv_count", 0, 0, kMaxSubdivCount));

    bool result = ExposeExtraPixels(handler, attributes, graphics) && axes;
    // ReadBoundedInt checked only the value in the skin. The exposed property can be written
    // later, so its setter clamps again: 5000 becomes 1000 and -3 becomes 0.
    auto setX = [](Widgets::CGridGraphics& g, int count) {
        g.SetXSubdivCount(std::clamp(count, 0, kMaxSubdivCount));
    };
    auto setY = [](Widgets::CGridGraphics& g, int count) {
        g.SetYSubdivCount(std::clamp(count, 0, kMaxSubdivCount));
    };
    result = ExposeWritable(handler, attributes, "x_subdiv_count", graphics,
                            &Widgets::CGridGraphics::GetXSubdivCount, setX,
                            graphics.GetSubdivCountChangedEvent(), 1, kMaxSubdivCount, nullptr) &&
             result;
    result = ExposeWritable(handler, attributes, "y_subdiv_count", graphics,
                            &Widgets::CGridGraphics::GetYSubdivCount, setY,
                            graphics.GetSubdivCountChangedEvent(), 1, kMaxSubdivCount, nullptr) &&
             result;
    // Place is called before result is looked at, so the grid is attached even when an exposure or
    // an axis failed.
    return Place(handler, grid, attributes) && result;
}

// Shows the scale of one parameter. It differs from the curve scales in that its margin is scaled,
// its height is fitted to its label text and its font and colours are exposed.
bool StartRuler(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    handler.PushTextStyle(attributes, false);
    auto* ruler = new Widgets::CGUIRuler;
    handler.ConnectParamInfo(ruler->GetConfig(), attributes, nullptr);
    const bool axis = handler.SetupViewerConfig(ruler->GetConfig(), attributes, "", 0, kViewPositions);
    Widgets::CGUIRulerGraphics& graphics = ruler->GetRulerGraphics();
    const bool vertical = HasValue(attributes, "orientation", "vertical");
    graphics.SetOrientation(vertical ? 1 : 0);
    // The margin for both orientations, used when the one for the ruler's own orientation is
    // missing. A horizontal ruler with margin 4 and no h_margin gets 6 pixels at scaling 1.5.
    const int margin = GetInt(attributes, "margin", 0);
    graphics.SetTextMargin(
        RoundToPixels(GetInt(attributes, vertical ? "v_margin" : "h_margin", margin) * handler.GetScaling()));
    graphics.SetCenteredText(HasValue(attributes, vertical ? "text_v_align" : "text_h_align", "center"));
    Graphics::CTextDrawer& labels = graphics.GetLabelDrawer();
    // The answer says whether the labels have a background, and so whether background_color is
    // exposed further down.
    const bool opaque = handler.ApplyTextAttributes(labels, attributes);
    // This sets the label font, so it has to run before the height is fitted to the text.
    bool result = ReadLabels(handler, graphics, attributes) && axis;
    // One line of its labels high unless the skin gives a height.
    graphics.FitHeightToText();
    // Labels stand at the top of a horizontal ruler and at the right of a vertical one.
    Graphics::CTextDrawer::TextFormat format = labels.GetTextFormat();
    // The defaults apply only when the skin says nothing, so an alignment it gives is left alone.
    if (!vertical && !attributes.GetValue("text_v_align"))
        format.verticalAlignment = 0;
    if (vertical && !attributes.GetValue("text_h_align"))
        format.horizontalAlignment = 2;
    // format is a local copy, so the changes have no effect until it is handed back.
    labels.SetTextFormat(format);
    // Through the ruler, which repaints when its text changes.
    result = handler.ExposeFont(
                 handler.GetScaling(), attributes,
                 [&graphics]() -> const Graphics::IFont& { return graphics.GetTextFont(); },
                 [&graphics](const Graphics::IFont& font) { graphics.SetTextFont(font); }) &&
             result;
    // The getter reads the drawer while the setter goes through the graphics. Both lambdas refer
    // to parts of the ruler, not to values local to this function, so they stay usable after it
    // returns for as long as the ruler lives.
    result = handler.ExposeColor(
                 "text_color", attributes, [&labels]() { return labels.GetTextColor(); },
                 [&graphics](const Core::CColor& color) { graphics.SetTextColor(color); }) &&
             result;
    if (opaque)
        result = handler.ExposeColor(
                     "background_color", attributes, [&labels]() { return labels.GetBackgroundColor(); },
                     [&graphics, &labels](const Core::CColor& color) {
                         // This goes straight to the drawer, past the ruler's own setters, so the
                         // repaint has to be asked for explicitly.
                         labels.SetBackgroundColor(color);
                         graphics.InvalidateAll();
                     }) &&
                 result;
    // Automatic sizing is off so that the fitted height stands; Place replaces it only when the
    // element has a height of its own.
    return Place(handler, ruler, attributes, false) && result;
}

// Without colours in the skin the scale runs from black at the low end to white at the high end.
// It exposes no properties, so the result depends only on the axis and the placement.
bool StartColorScale(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    handler.PushTextStyle(attributes, false);
    auto* scale = new Widgets::CGUIColorScaleViewer;
    handler.ConnectParamInfo(scale->GetConfig(), attributes, nullptr);
    const bool axis = handler.SetupViewerConfig(scale->GetConfig(), attributes, "", 0, kViewPositions);
    Widgets::CColorScaleGraphics& graphics = scale->GetColorScaleGraphics();
    graphics.SetLowColor(ReadColor(attributes, "low_color", SRGBColor{0, 0, 0}));
    graphics.SetHighColor(ReadColor(attributes, "high_color", SRGBColor{255, 255, 255}));
    graphics.SetOrientation(ReadOrientation(attributes));
    return Place(handler, scale, attributes) && axis;
}

bool StartCurveGraph(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    handler.PushTextStyle(attributes, false);
    auto* viewer = new Widgets::CGUICurveViewer;
    handler.ConnectByRef<DataModel::Objects::IConstCaptureCurve>("curve_id", viewer->GetViewer(), attributes,
                                                                 nullptr);
    const bool axes = handler.SetupCurveViewerAxes(viewer->GetViewer(), attributes, "");
    Widgets::CCurveGraphics& graphics = viewer->GetCurveGraphics();
    graphics.SetColor(ReadColor(attributes, "color", TextColor(handler)));
    graphics.SetPenStyle(ReadPenStyle(attributes, "pen_style"));
    // An unknown or missing word gives style 0.
    graphics.SetGraphStyle(HasValue(attributes, "graph_style", "bargraph") ? 1
                           : HasValue(attributes, "graph_style", "filled") ? 2
                                                                           : 0);
    // On unless the skin says false, so a missing attribute leaves it on.
    graphics.SetAntiAlias(!IsFalse(attributes, "anti_alias"));
    graphics.SetAntiAliasMode(ReadAntiAliasMode(attributes));
    graphics.SetSampleRate(ReadSampleRate(handler, attributes));
    graphics.SetLineWidth(GetDouble(attributes, "line_width", 1.0) * handler.GetScaling());
    bool result = ExposeExtraPixels(handler, attributes, graphics) && axes;
    result = ExposeAntiAlias(handler, attributes, graphics, graphics.GetAntiAliasChangedEvent()) && result;
    return Place(handler, viewer, attributes) && result;
}

// Plots one curve against another. Each curve has its own viewer, with its reference read under
// the prefix x_ or y_ and its axes under "x_curve." or "y_curve.", so the two can be scaled
// independently.
bool StartXYCurvesGraph(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    handler.PushTextStyle(attributes, false);
    auto* viewer = new Widgets::CXYCurvesViewer;
    handler.ConnectByRef<DataModel::Objects::IConstCaptureCurve>("curve_id", viewer->GetXViewer(), attributes,
                                                                 "x_");
    handler.ConnectByRef<DataModel::Objects::IConstCaptureCurve>("curve_id", viewer->GetYViewer(), attributes,
                                                                 "y_");
    bool axes = handler.SetupCurveViewerAxes(viewer->GetXViewer(), attributes, "x_curve.");
    axes = handler.SetupCurveViewerAxes(viewer->GetYViewer(), attributes, "y_curve.") && axes;
    Widgets::CXYCurvesGraphics& graphics = viewer->GetXYGraphics();
    graphics.SetColor(ReadColor(attributes, "color", TextColor(handler)));
    graphics.SetPenStyle(ReadPenStyle(attributes, "pen_style"));
    // Dots are the default here: only the word "curve" joins the positions.
    graphics.SetGraphStyle(HasValue(attributes, "graph_style", "curve") ? Widgets::CXYCurvesGraphics::kCurve
                                                                        : Widgets::CXYCurvesGraphics::kDots);
    graphics.SetAntiAlias(!IsFalse(attributes, "anti_alias"));
    graphics.SetAntiAliasMode(ReadAntiAliasMode(attributes));
    graphics.SetLineWidth(GetDouble(attributes, "line_width", 1.0) * handler.GetScaling());
    // 1024 positions when the skin gives none, with 0 to 65536 allowed.
    graphics.SetPositionsCount(
        ReadBoundedInt(handler, attributes, "positions_count", 1024, 0, kMaxPositionsCount));

    Core::IEventProvider* settings = graphics.GetSettingsChangedEvent();
    bool result = ExposeExtraPixels(handler, attributes, graphics) && axes;
    result = ExposeAntiAlias(handler, attributes, graphics, settings) && result;
    result = ExposeWritable(handler, attributes, "graph_style", graphics,
                            &Widgets::CXYCurvesGraphics::GetGraphStyle,
                            &Widgets::CXYCurvesGraphics::SetGraphStyle, settings, 1, 1, "Dots;Curve") &&
             result;
    // Later writes skip the check made on the skin's value, so the count is clamped again; it sets
    // how many positions a paint has to go through.
    auto setCount = [](Widgets::CXYCurvesGraphics& g, int count) {
        g.SetPositionsCount(std::clamp(count, 0, kMaxPositionsCount));
    };
    result = ExposeWritable(handler, attributes, "positions_count", graphics,
                            &Widgets::CXYCurvesGraphics::GetPositionsCount, setCount, settings, 1,
                            kMaxPositionsCount, nullptr) &&
             result;
    return Place(handler, viewer, attributes) && result;
}

bool StartCurveGrid(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    handler.PushTextStyle(attributes, false);
    auto* grid = new Widgets::CGUICurveGridViewer;
    handler.ConnectByRef<DataModel::Objects::IConstCaptureCurve>("curve_id", grid->GetViewer(), attributes,
                                                                 nullptr);
    const bool axes = handler.SetupCurveViewerAxes(grid->GetViewer(), attributes, "");
    Widgets::CGridGraphics& graphics = grid->GetGridGraphics();
    // The origin lines fall back to the text colour here, not to the grid's own colour as in
    // StartGrid. With only color given, the grid and its subdivisions take it and the origin keeps
    // the text colour.
    const SRGBColor text = TextColor(handler);
    const SRGBColor rgb = GetColorAttribute(attributes, "color", text);
    graphics.SetOriginColor(ReadColor(attributes, "origin_color", text));
    graphics.SetOriginPenStyle(ReadPenStyle(attributes, "origin_pen_style"));
    graphics.SetColor(ToColor(rgb));
    graphics.SetGraphicsPenStyle(ReadPenStyle(attributes, "pen_style"));
    graphics.SetSubdivColor(ReadColor(attributes, "subdiv_color", rgb));
    graphics.SetSubdivPenStyle(ReadPenStyle(attributes, "subdiv_pen_style"));
    graphics.SetXSubdivCount(ReadBoundedInt(handler, attributes, "x_subdiv_count", 0, 0, kMaxSubdivCount));
    graphics.SetYSubdivCount(ReadBoundedInt(handler, attributes, "y_subdiv_count", 0, 0, kMaxSubdivCount));
    const bool result = ExposeExtraPixels(handler, attributes, graphics) && axes;
    return Place(handler, grid, attributes) && result;
}

bool StartCurveXScale(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    return StartCurveScale(handler, attributes, new Widgets::CGUIXCurveRuler, false);
}

bool StartCurveYScale(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    return StartCurveScale(handler, attributes, new Widgets::CGUIYCurveRuler, true);
}

// Draws a surface as colours, its three axes being set up together from unprefixed attributes. As
// in the colour scale, the default range is black to white, so a scale placed beside the map
// matches it when neither names its colours.
bool StartSurfaceColormap2DPlot(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    handler.PushTextStyle(attributes, false);
    auto* map = new Widgets::CGUISurfaceColorMap;
    Controls::CSurfaceViewer& viewer = map->GetViewer();
    handler.ConnectByRef<DataModel::Objects::IConstCaptureSurface>("surface_id", viewer, attributes, nullptr);
    const bool axes = handler.SetupXYZViewerConfigs(viewer, attributes, "");
    Widgets::CGUISurfaceColorMapDrawer& drawer = map->GetDrawer();
    drawer.SetLowColor(ReadColor(attributes, "low_color", SRGBColor{0, 0, 0}));
    drawer.SetHighColor(ReadColor(attributes, "high_color", SRGBColor{255, 255, 255}));
    drawer.SetAntiAlias(!IsFalse(attributes, "anti_alias"));
    drawer.SetOrientation(ReadOrientation(attributes));
    drawer.SetSampleRate(ReadSampleRate(handler, attributes));
    const bool result = ExposeExtraPixels(handler, attributes, drawer) && axes;
    return Place(handler, map, attributes) && result;
}

bool StartCurveOverTimeColorMap(CSkinUIElementsHandler& handler, const Attributes& attributes)
{
    using namespace ViewBindings;
    handler.PushTextStyle(attributes, false);
    // The map follows the curve as time passes, so it takes the timer provider of the model that
    // owns the element.
    auto* map = new Widgets::CGUICurveOverTimeColorMap(OwnerModel(handler).GetTimerProvider());
    Controls::CCurveViewer& viewer = map->GetViewer();
    handler.ConnectByRef<DataModel::Objects::IConstCaptureCurve>("curve_id", viewer, attributes, nullptr);
    // The curve's input runs along the time's other axis, its output is the colour.
    bool axes = handler.SetupViewerConfig(viewer.GetXConfig(), attributes, "y_", 0, kViewPositions);
    // The prefixes are shifted by one: the curve's x axis reads y_ and its y axis reads z_, which
    // leaves x for time. Attributes written with x_ are not used for either axis.
    axes = handler.SetupViewerConfig(viewer.GetYConfig(), attributes, "z_", 0, kViewPositions) && axes;
    Widgets::CGUICurveOverTimeColorMapDrawer& drawer = map->GetDrawer();
    drawer.SetLowColor(ReadColor(attributes, "low_color", SRGBColor{0, 0, 0}));
    drawer.SetHighColor(ReadColor(attributes, "high_color", SRGBColor{255, 255, 255}));
    drawer.SetAntiAlias(!IsFalse(attributes, "anti_alias"));
    drawer.SetOrientation(ReadOrientation(attributes));
    // Five seconds by default. The lower bound of 1 keeps a zero or negative duration out, and the
    // upper one is the largest 32-bit int.
    drawer.SetDuration(ReadBoundedInt(handler, attributes, "duration_ms", 5000, 1, 2147483647));
    // Runs unless the skin says true, the opposite default to anti_alias above. The property
    // exposed below can change it afterwards.
    drawer.SetPaused(IsTrue(attributes, "paused"));
    drawer.SetSampleRate(ReadSampleRate(handler, attributes));
    bool result = ExposeExtraPixels(handler, attributes, drawer) && axes;
    result = ExposeWritable(handler, attributes, "paused", drawer,
                            &Widgets::CGUICurveOverTimeColorMapDrawer::IsPaused,
                            &Widgets::CGUICurveOverTimeColorMapDrawer::SetPaused,
                            drawer.GetPausedChangedEvent(), 0, 1, "running;paused") &&
             result;
    return Place(handler, map, attributes) && result;
}

// A view element is known to the handler only through its entry here, so a new builder needs a
// line of its own. The names must match the element names used in skins exactly.
void RegisterCurveViewBuilders(CSkinUIElementsHandler& handler)
{
    Register3DViewBuilders(handler);
    handler.SetElementBuilder("GRID", &StartGrid);
    handler.SetElementBuilder("RULER", &StartRuler);
    handler.SetElementBuilder("COLOR_SCALE", &StartColorScale);
    handler.SetElementBuilder("CURVE_GRAPH", &StartCurveGraph);
    handler.SetElementBuilder("XY_CURVES_GRAPH", &StartXYCurvesGraph);
    handler.SetElementBuilder("CURVE_GRID", &StartCurveGrid);
    handler.SetElementBuilder("CURVE_XSCALE", &StartCurveXScale);
    handler.SetElementBuilder("CURVE_YSCALE", &StartCurveYScale);
    handler.SetElementBuilder("SURFACE_COLORMAP_2DPLOT", &StartSurfaceColormap2DPlot);
    handler.SetElementBuilder("CURVE_OVER_TIME_COLOR_MAP", &StartCurveOverTimeColorMap);
}

} // namespace Orlo::AppEngine
