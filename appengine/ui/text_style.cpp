/*
 * Keeps the text style of nested skin elements while markup is read and hands it to text drawers,
 * edit boxes and tooltips. PushTextStyle derives a font, a colour and an escapement from the
 * enclosing level and pushes one of each on parallel stacks; the setup methods then read the
 * current values, so an element's push has to come before its setup. The Expose methods publish
 * those properties as parameters. Their getters and setters go through small access objects
 * adopted by the owner model, so a later change reads and rewrites the live widget instead of the
 * stacks.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "appengine/model/model_object_factories.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/skin_ui_handler.h"
#include "appengine/ui/widget_attributes.h"
#include "appengine/ui/widget_exposure.h"
#include "core/text_utilities.h"
#include "gui/controls/text_edit_box.h"
#include "gui/controls/tooltip.h"
#include "gui/light_widgets.h"
#include "gui/text_drawer.h"
#include "gui/window_layer.h"
#include "win32/gdi.h"

namespace Orlo::AppEngine {

using Exposure::ESubInfo;
using Exposure::SParamSpec;

namespace {

// Font heights of the markup stay within what a font can be asked for.
constexpr int kMaxMarkupFontHeight = 16384;

// Rounds first and clamps after, so a negative height gives 0 and 20000 gives 16384.
int ClampFontHeight(double height)
{
    return std::clamp(RoundToIntSaturated(height), 0, kMaxMarkupFontHeight);
}

// The leading base-10 integer of text, when it has one.
bool LeadingInt(const char* text, int& value)
{
    // The null test comes first, so the value of an absent attribute is not handed to the parser.
    return text && CoreUtilities::ParseInt(text, &value, 10) > 0;
}

// What the exposed colour and font objects read and write: a getter and a setter of the widget,
// kept by the skin model.
struct SColorAccess
{
    std::function<Core::CColor()> get;
    std::function<void(const Core::CColor&)> set;

    // Channel 0 is red, 1 is green and any other number reads as blue.
    double GetChannel(int channel) const
    {
        const Core::CColor color = get();
        const uint8_t byte = channel == 0 ? color.red : channel == 1 ? color.green : color.blue;
        return double(float(byte) * Graphics::kColorByteScale);
    }
    // Fetches the whole colour, replaces one byte and writes it back, so the other two channels
    // keep whatever the widget has at that moment. 0.5 becomes 127.5 and is stored as 128; 2.0 is
    // stored as 255 and -1 as 0.
    void SetChannel(int channel, double value) const
    {
        Core::CColor color = get();
        // Clamped before it is narrowed (a double past float's range has no float value), then in
        // single precision as the read; fmin makes a NaN the top of the range.
        const double bounded = std::fmax(std::fmin(value, 1.0), 0.0);
        const float scaled = std::fmax(std::fmin(float(bounded) * 255.0f, 255.0f), 0.0f);
        // Adding a half before the cast rounds to nearest. The value is at most 255 here, so the
        // largest sum, 255.5, still truncates to 255 and fits the byte.
        const auto byte = uint8_t(scaled + 0.5f);
        (channel == 0 ? color.red : channel == 1 ? color.green : color.blue) = byte;
        set(color);
    }
};

// Reads and changes single properties of a widget's font. Sizes are divided by scaling when read
// and multiplied by it when written, so the published number does not depend on the display scale.
struct SFontAccess
{
    std::function<const Graphics::IFont&()> get;
    std::function<void(const Graphics::IFont&)> set;
    double scaling = 1.0;

    // The getter gives a const font, so the change is made to a copy of its description and the
    // copy goes to the setter. The other setters here all pass through this, which keeps the
    // properties they don't touch.
    void Change(const std::function<void(Graphics::IFontDescription&)>& change) const
    {
        Graphics::CSharedFont copy(Graphics::GetFontManager(), get().GetDescription());
        change(copy.GetDescription());
        set(copy);
    }
    // A height of 18 at scaling 1.5 reads as 12.
    double GetSize() const
    {
        const int height = get().GetDescription().GetHeight();
        // A scaling of 0 cannot be divided by, so the height is given as it stands.
        if (scaling == 0)
            return height;
        return RoundToIntSaturated(height / scaling);
    }
    // The inverse of GetSize: 12 at scaling 1.5 sets a height of 18. At that scaling the result is
    // held between 1 and 2457 (1638 * 1.5), so 0 gives a height of 1. A NaN leaves the font as it
    // was.
    void SetSize(double value) const
    {
        if (std::isnan(value))
            return;
        // Links and scripts write any number: heights stay within what fonts can be.
        const double scale = scaling > 0 ? scaling : 1.0;
        const int height =
            std::clamp(RoundToIntSaturated(value * scale), 1, RoundToIntSaturated(1638 * scale));
        // The height kind is passed back unchanged, since SetHeight takes both and a new size must
        // not switch between cell and character height.
        Change([height](Graphics::IFontDescription& d) { d.SetHeight(height, d.GetHeightKind()); });
    }
    // Style and weight take the value as an integer: any whole number but 0 switches them on.
    static bool IsOn(double value) { return !std::isnan(value) && std::trunc(value) != 0; }
    double GetStyle() const { return get().GetDescription().IsItalic() ? 1 : 0; }
    void SetStyle(double value) const
    {
        const bool italic = IsOn(value);
        Change([italic](Graphics::IFontDescription& d) { d.SetItalic(italic); });
    }
    // The weight is published as a switch: 700 and above reads as 1. SetWeight writes only 700 or
    // 400, so a font of weight 600 reads as 0, and writing that 0 back makes it 400.
    double GetWeight() const { return get().GetDescription().GetWeight() > 699 ? 1 : 0; }
    void SetWeight(double value) const
    {
        const int weight = IsOn(value) ? 700 : 400;
        Change([weight](Graphics::IFontDescription& d) { d.SetWeight(weight); });
    }
    const char* GetFace() const { return get().GetDescription().GetFamilyName(); }
    void SetFace(const char* face) const
    {
        // A std::string cannot be built from a null pointer, so null stands for an empty family
        // name.
        const std::string name = face ? face : "";
        Change([&name](Graphics::IFontDescription& d) { d.SetFamilyName(name.c_str()); });
    }
};

} // namespace

// Adds exactly one entry to each of the font, colour and escapement stacks, also when no attribute
// is given, so the three stay equally deep. With window set, the font and the colour start from
// the system defaults instead of the enclosing level.
void CSkinUIElementsHandler::PushTextStyle(const IConstNamedAttributes& attributes, bool window)
{
    double elementScaling = 1.0;
    ReadElementScaling(attributes, elementScaling);
    m_elementScaling = elementScaling;
    const double scaling = GetScaling();
    // The parser variable is rewritten on each push, so that markup reading it sees the scaling of
    // the current element.
    if (m_parser)
        m_parser->SetVariable("PIXEL_SCALE_FACTOR", FormatScaleFactor(scaling).c_str());

    SFontEntry entry;
    entry.sizeMode = GetCurrentFont().sizeMode;
    // The new level edits its own copy, which leaves the enclosing level's font as it is. The
    // current entry must hold a font here.
    auto font = std::make_shared<Graphics::CSharedFont>(*GetCurrentFont().font);
    if (window) {
        font->SetDescription(Graphics::GetDefaultFontDescription());
        auto& description = font->GetDescription();
        description.SetHeight(ClampFontHeight(description.GetHeight() * scaling),
                              description.GetHeightKind());
    }
    // An inherited height already carries the scaling of the levels around it, so only this
    // element's own factor is applied: 20 with a factor of 1.5 becomes 30.
    if (m_elementScaling != 1.0) {
        auto& description = font->GetDescription();
        description.SetHeight(ClampFontHeight(description.GetHeight() * m_elementScaling),
                              description.GetHeightKind());
    }
    entry.font = font;
    ReadFontAttributes(entry, attributes);
    m_fonts.push_back(std::move(entry));

    // This is only the fallback for text_color: the enclosing colour, or a system colour for a
    // window.
    SRGBColor colorDefault = GetCurrentTextColor();
    if (window) {
        const GUI::CSystemColor text = GUI::GetSystemColor(0);
        colorDefault = SRGBColor{text.red, text.green, text.blue};
    }
    m_textColors.push_back(GetColorAttribute(attributes, "text_color", colorDefault));
    const double escapement = GetDouble(attributes, "font_escapement", GetCurrentFontEscapement());
    // A NaN or infinite angle is replaced by the inherited one, so that it does not pass on to
    // nested elements.
    m_escapements.push_back(std::isfinite(escapement) ? escapement : GetCurrentFontEscapement());
}

// Applies the font attributes to a copy of the entry's font and puts the copy in the entry at the
// end. An absent or unknown value keeps what the entry came with. An entry without a font is left
// untouched.
void CSkinUIElementsHandler::ReadFontAttributes(SFontEntry& entry, const IConstNamedAttributes& attributes)
{
    if (!entry.font)
        return;
    // The entry's font may be shared with the enclosing level: change a copy.
    auto font = std::make_shared<Graphics::CSharedFont>(*entry.font);
    Graphics::IFontDescription& description = font->GetDescription();
    if (const char* face = attributes.GetValue("font_face"); face && *face)
        description.SetFamilyName(face);
    // The mode is also the height kind given to SetHeight: 1 for character height, 0 for cell
    // height. Without an attribute the inherited mode goes on.
    int mode = entry.sizeMode;
    if (HasValue(attributes, "font_size_mode", "character"))
        mode = 1;
    else if (HasValue(attributes, "font_size_mode", "cell"))
        mode = 0;

    // font_size wins; font_height is read only when font_size is absent or has no leading number.
    // With neither, sizeText ends up null and the height stays.
    const char* sizeText = attributes.GetValue("font_size");
    int value = 0;
    if (!LeadingInt(sizeText, value)) {
        sizeText = attributes.GetValue("font_height");
        if (!LeadingInt(sizeText, value))
            sizeText = nullptr;
    }
    // With a current height of 20 and a scaling of 2, "+3" gives 26 (6 + 20), "150%" gives 30 and
    // "12" gives 24. A percentage isn't scaled again, because the current height already is.
    if (sizeText) {
        const int current = description.GetHeight();
        // A sign anywhere in the text makes the size relative, and this is tested before the
        // percent sign, so a text with both is taken as a step.
        const bool relative = std::strpbrk(sizeText, "+-") != nullptr;
        const bool percent = std::strchr(sizeText, '%') != nullptr;
        int height = 0;
        // The step is rounded by itself and added as a double, so a saturated step plus the
        // current height cannot overflow an int before the clamp.
        if (relative)
            height =
                std::max(0, ClampFontHeight(RoundToIntSaturated(value * GetScaling()) + double(current)));
        else if (percent)
            height = ClampFontHeight(double((long long)current * value / 100));
        else
            height = ClampFontHeight(value * GetScaling());
        // The current height was measured in the old mode and the result is set in the new one, so
        // the two numbers don't compare. This is only logged; the height is still set.
        if ((relative || percent) && mode != entry.sizeMode)
            LogMessage(1, std::string(m_parser ? m_parser->GetCurrentElementName() : "") + " font_size=" +
                              sizeText + ": mixing font size modes may result in unexpected font size");
        description.SetHeight(height, mode);
    }
    // The mode is kept even when no size was given. The description then keeps its old height
    // kind, and the new mode applies from the next size read at this level or a nested one.
    entry.sizeMode = mode;

    if (HasValue(attributes, "font_weight", "bold"))
        description.SetWeight(700);
    else if (HasValue(attributes, "font_weight", "normal"))
        description.SetWeight(400);
    if (HasValue(attributes, "text_decoration", "underline"))
        description.SetUnderline(true);
    else if (HasValue(attributes, "text_decoration", "none"))
        description.SetUnderline(false);
    if (HasValue(attributes, "font_style", "italic"))
        description.SetItalic(true);
    else if (HasValue(attributes, "font_style", "normal"))
        description.SetItalic(false);
    // The position in this array is the number passed to SetQuality, so the order matters.
    static const char* const kQualities[] = {"default", "anti_alias", "cleartype", "no_anti_alias"};
    for (int quality = 0; quality < 4; ++quality)
        if (HasValue(attributes, "font_quality", kQualities[quality]))
            description.SetQuality(quality);
    // Only this entry's pointer is replaced. A level sharing the old font still holds it.
    entry.font = std::move(font);
}

// Publishes the red, green and blue of a colour under words such as "text_color.r", each only when
// the attributes ask for it. Returns true when nothing is asked for, and false when at least one
// wanted channel failed.
bool CSkinUIElementsHandler::ExposeColor(const char* word, const IConstNamedAttributes& attributes,
                                         std::function<Core::CColor()> getter,
                                         std::function<void(const Core::CColor&)> setter)
{
    const std::string base = std::string(word ? word : "") + ".";
    // Created at the first wanted channel and shared by the others, so a colour nobody asks for
    // leaves no object in the model.
    SColorAccess* access = nullptr;
    bool result = true;
    const char* channels[] = {"r", "g", "b"};
    for (int channel = 0; channel < 3; ++channel) {
        const std::string channelWord = base + channels[channel];
        if (Exposure::WantedName(m_factory, attributes, channelWord.c_str()).empty())
            continue;
        if (!access) {
            access = new SColorAccess{getter, setter};
            AdoptObject(*m_factory.GetOwnerModel(), access);
        }
        SParamSpec spec;
        spec.caption = channels[channel];
        spec.format = "%.2f";
        // The default is the colour the widget has now, so its own colour must be set before it is
        // exposed.
        spec.defaultValue = access->GetChannel(channel);
        spec.subInfo = ESubInfo::After;
        // An element's "r.max" ranges every red channel it publishes.
        spec.subPrefix = channels[channel];
        // The call stands left of the &&, so a channel is still published after an earlier one
        // failed.
        result = Exposure::ExposeParam(
                     m_factory, attributes, channelWord.c_str(), spec, access,
                     [channel](SColorAccess& a) { return a.GetChannel(channel); },
                     [channel](SColorAccess& a, double value) { a.SetChannel(channel, value); }) &&
                 result;
    }
    return result;
}

// Publishes size, style, weight and face, going through the same access object for all four. When
// none of the words is wanted it returns true before making that object.
bool CSkinUIElementsHandler::ExposeFont(double scaling, const IConstNamedAttributes& attributes,
                                        std::function<const Graphics::IFont&()> getter,
                                        std::function<void(const Graphics::IFont&)> setter)
{
    const char* words[] = {"font_size", "font_style", "font_weight", "font_face"};
    if (std::none_of(std::begin(words), std::end(words),
                     [&](const char* w) { return !Exposure::WantedName(m_factory, attributes, w).empty(); }))
        return true;
    // A scaling that is NaN or infinite is taken as 1, since GetSize and SetSize calculate with
    // it.
    auto* access =
        new SFontAccess{std::move(getter), std::move(setter), std::isfinite(scaling) ? scaling : 1.0};
    AdoptObject(*m_factory.GetOwnerModel(), access);
    SParamSpec size;
    size.caption = "Font Size";
    // The same bound SetSize applies before scaling, so the top of the published range can be
    // reached.
    size.maximum = 1638;
    size.format = "%.0f";
    size.defaultValue = access->GetSize();
    size.subInfo = ESubInfo::After;
    bool result = Exposure::ExposeParam(m_factory, attributes, "font_size", size, access,
                                        &SFontAccess::GetSize, &SFontAccess::SetSize);
    SParamSpec style;
    style.caption = "Font Style";
    style.type = DataModel::Objects::kParamTypeDiscrete;
    style.enumTexts = "Normal;Italic";
    style.defaultValue = access->GetStyle();
    style.subInfo = ESubInfo::After;
    result = Exposure::ExposeParam(m_factory, attributes, "font_style", style, access, &SFontAccess::GetStyle,
                                   &SFontAccess::SetStyle) &&
             result;
    // Copied from style to keep its discrete type and sub-info; the caption, texts and default
    // must then be replaced.
    SParamSpec weight = style;
    weight.caption = "Font Weight";
    weight.enumTexts = "Normal;Bold";
    weight.defaultValue = access->GetWeight();
    result = Exposure::ExposeParam(m_factory, attributes, "font_weight", weight, access,
                                   &SFontAccess::GetWeight, &SFontAccess::SetWeight) &&
             result;
    return Exposure::ExposeString(m_factory, attributes, "font_face", access, &SFontAccess::GetFace,
                                  &SFontAccess::SetFace, nullptr, "Font Name") &&
           result;
}

// The functions hold the drawer by reference and are kept in adopted objects, so the drawer must
// live for as long as those can be called.
bool CSkinUIElementsHandler::ExposeTextFont(double scaling, const IConstNamedAttributes& attributes,
                                            Graphics::CTextDrawer& drawer)
{
    bool result = ExposeFont(
        scaling, attributes, [&drawer]() -> const Graphics::IFont& { return drawer.GetFont(); },
        [&drawer](const Graphics::IFont& font) { drawer.SetFont(font); });
    result = ExposeColor(
                 "text_color", attributes, [&drawer]() { return drawer.GetTextColor(); },
                 [&drawer](const Core::CColor& color) { drawer.SetTextColor(color); }) &&
             result;
    return result;
}

namespace {

Core::CColor ToColor(const SRGBColor& color)
{
    return Core::CColor(color.red, color.green, color.blue);
}

// "left"/"top" 0, "right"/"bottom" 2, anything else 1.
int32_t ReadAlignment(const IConstNamedAttributes& attributes, const char* name, const char* low,
                      const char* high)
{
    if (HasValue(attributes, name, low))
        return 0;
    return HasValue(attributes, name, high) ? 2 : 1;
}

} // namespace

// Returns whether a background colour was given. SetupTextLightWidget publishes background_color
// only in that case, since the drawer is otherwise transparent.
bool CSkinUIElementsHandler::ApplyTextAttributes(Graphics::CTextDrawer& drawer,
                                                 const IConstNamedAttributes& attributes)
{
    // Sizing stays off here; ReadTextWidgetSize turns it on for each side that has no attribute.
    drawer.SetAutoSize(false, false);
    // The text is measured at the display scale of the window it will be shown in.
    drawer.SetScale(ForwardToNearestParent());
    if (const auto& font = GetCurrentFont().font)
        drawer.SetFont(*font);
    drawer.SetTextColor(ToColor(GetCurrentTextColor()));
    const char* background = attributes.GetValue("background_color");
    const bool opaque = background && *background;
    if (opaque)
        drawer.SetBackgroundColor(ToColor(GetColorAttribute(attributes, "background_color", SRGBColor{})));
    drawer.SetTransparent(!opaque);
    if (HasValue(attributes, "text_transform", "lowercase"))
        drawer.SetTextCase(Graphics::CTextDrawer::kCaseLower);
    else if (HasValue(attributes, "text_transform", "uppercase"))
        drawer.SetTextCase(Graphics::CTextDrawer::kCaseUpper);
    static const char* const kFits[] = {"truncate", "ellipsis", "abbreviate"};
    // The fit mode is the array position plus one: truncate 1, ellipsis 2, abbreviate 3. Without a
    // match the drawer keeps its mode.
    for (int fit = 0; fit < 3; ++fit)
        if (HasValue(attributes, "fit_text", kFits[fit]))
            drawer.SetFitMode(fit + 1);

    Graphics::CTextDrawer::TextFormat format;
    // Bit 1 means a single line and is set unless multiline is true; bit 2 means word break. No
    // attributes give 1, and multiline with word_break gives 2.
    format.flags =
        uint8_t((IsTrue(attributes, "multiline") ? 0 : 1) | (IsTrue(attributes, "word_break") ? 2 : 0));
    format.horizontalAlignment = ReadAlignment(attributes, "text_h_align", "left", "right");
    format.verticalAlignment = ReadAlignment(attributes, "text_v_align", "top", "bottom");
    format.angle = GetCurrentFontEscapement();
    drawer.SetTextFormat(format);
    return opaque;
}

// The attributes are applied before anything is exposed, because the published defaults are read
// back from the drawer.
bool CSkinUIElementsHandler::SetupTextLightWidget(GUI::ILightWidget&, Graphics::CTextDrawer& drawer,
                                                  const IConstNamedAttributes& attributes)
{
    const bool opaque = ApplyTextAttributes(drawer, attributes);
    bool result = ExposeTextFont(GetScaling(), attributes, drawer);
    if (opaque)
        result = ExposeColor(
                     "background_color", attributes, [&drawer]() { return drawer.GetBackgroundColor(); },
                     [&drawer](const Core::CColor& color) { drawer.SetBackgroundColor(color); }) &&
                 result;
    return result;
}

// Sizes the widget to its text, then lets a given width or height replace the fitted one. The two
// flags tell the caller which sides came from the markup; -1 marks a side without a value.
void CSkinUIElementsHandler::ReadTextWidgetSize(GUI::ILightWidget& widget, Graphics::CTextDrawer& drawer,
                                                const IConstNamedAttributes& attributes, bool& widthGiven,
                                                bool& heightGiven)
{
    const int width = ReadStrictExtent(attributes, "width", -1);
    const int height = ReadStrictExtent(attributes, "height", -1);
    const char* widthText = attributes.GetValue("width");
    const char* heightText = attributes.GetValue("height");
    const bool autoWidth = !widthText || !*widthText;
    if (autoWidth) {
        Graphics::CTextDrawer::TextFormat format = drawer.GetTextFormat();
        // A width that follows the text offers no edge to break lines at, so the word break bit is
        // cleared: 3 becomes 1 and 2 becomes 0.
        format.flags = uint8_t(format.flags & ~2u);
        drawer.SetTextFormat(format);
    }
    drawer.SetAutoSize(autoWidth, !heightText || !*heightText);
    widthGiven = width != -1;
    heightGiven = height != -1;
    // Measured after the format and the auto size are set, as both affect the fit.
    Core::C2DSize size = drawer.ComputeFittingSize();
    const double scaling = GetScaling();
    // Given sizes are in unscaled units: 100 at scaling 1.5 becomes 150. The fitted size is used
    // as it comes.
    if (widthGiven)
        size.width = RoundToIntSaturated(width * scaling);
    if (heightGiven)
        size.height = RoundToIntSaturated(height * scaling);
    widget.SetSize(size);
}

bool CSkinUIElementsHandler::SetupTextEditBox(GUI::Widgets::CTextEditBoxBase& box,
                                              const IConstNamedAttributes& attributes)
{
    box.SetTextColor(ToColor(GetCurrentTextColor()));
    const SRGBColor background = GetColorAttribute(attributes, "background_color", SRGBColor{255, 255, 255});
    box.SetBackgroundColor(ToColor(background));
    // The text area falls back to the box's own background, which is itself white by default.
    box.SetTextBackgroundColor(ToColor(GetColorAttribute(attributes, "background_edit_color", background)));
    // Edges show unless they are explicitly turned off, while change_on_type has to be explicitly
    // turned on.
    box.SetBorder(!IsFalse(attributes, "show_edges"));
    if (const auto& font = GetCurrentFont().font)
        box.SetFont(*font);
    box.SetCommitOnType(IsTrue(attributes, "change_on_type"));
    // The three results are kept apart and joined at the end, so a failing step does not keep the
    // later ones from running.
    const bool setup = SetupNativeWidgetAttributes(&box, attributes, true);
    ReadNativeWidgetSize(&box, attributes);
    const bool attached = AttachHostWidget(&box, attributes, 0, 1, 1, true, true);
    const bool exposed = ExposeFont(
        GetScaling(), attributes, [&box]() -> const Graphics::IFont& { return box.GetFont(); },
        [&box](const Graphics::IFont& font) { box.SetFont(font); });
    return setup && attached && exposed;
}

// Starts from the default tooltip font, not from the font of the enclosing element; only the size
// mode is inherited. The entry is local and is not pushed on the stack.
void CSkinUIElementsHandler::SetupTooltipFont(GUI::Widgets::CTooltipBase& tooltip,
                                              const IConstNamedAttributes& attributes)
{
    tooltip.SetShowOnClick(IsTrue(attributes, "show_on_click"));
    SFontEntry entry;
    entry.sizeMode = GetCurrentFont().sizeMode;
    entry.font = std::make_shared<Graphics::CSharedFont>(Graphics::GetFontManager(), GetDefaultTooltipFont());
    ReadFontAttributes(entry, attributes);
    tooltip.SetFont(*entry.font);
}

// Builds the font at the first call and returns the kept one afterwards, so a later change of the
// system metrics is not picked up. The reference points into m_defaultTooltipFont and is valid
// only while that font exists.
const Graphics::IFontDescription& CSkinUIElementsHandler::GetDefaultTooltipFont()
{
    if (!m_defaultTooltipFont) {
        // The window layer's tooltip font: the status font of the system metrics.
        Win32::NONCLIENTMETRICSW metrics{};
        // Windows reads the structure's version from cbSize, so it must be set before the call.
        metrics.cbSize = sizeof metrics;
        if (Win32::SystemParametersInfoW(Win32::SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            if (Win32::HFONT handle = Win32::CreateFontIndirectW(&metrics.lfStatusFont))
                m_defaultTooltipFont = std::make_unique<Graphics::CFont>(handle);
        // Reached without a font when either the metrics query or the font creation failed; the
        // default description then stands in, so the return below has a font to read.
        if (!m_defaultTooltipFont)
            m_defaultTooltipFont = std::make_unique<Graphics::CFont>(Graphics::GetDefaultFontDescription());
    }
    return m_defaultTooltipFont->GetDescription();
}

} // namespace Orlo::AppEngine
