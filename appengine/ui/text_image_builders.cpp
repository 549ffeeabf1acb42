// Builders of the elements that show texts and images: TEXT, TEXT_FIELD, TEXT_EDIT_BOX, IMAGE,
// IMAGE_GROUP_BOX, TOOLTIP and LOAD_FONT.
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "appengine/skin/skin_parser.h"
#include "appengine/skin/skin_parser_to_xml_string.h"
#include "appengine/skin/template_parser.h"
#include "appengine/ui/builder_support.h"
#include "appengine/ui/widget_exposure.h"
#include "core/char_string.h"
#include "core/named_attributes.h"
#include "datamodel/guiwidgets/image_group_box.h"
#include "datamodel/guiwidgets/string_viewers.h"
#include "datamodel/text_controls.h"
#include "graphics/fonts.h"
#include "graphics/svg_graphics.h"
#include "gui/controls/text_edit_box.h"
#include "gui/controls/tooltip.h"
#include "gui/light_widgets.h"
#include "gui/text_drawer.h"
#include "system/paths.h"

namespace Orlo::AppEngine {

namespace {

using Attributes = IConstNamedAttributes;
using Handler = CSkinUIElementsHandler;
namespace Widgets = DataModel::GUIWidgets;

// Builds a fixed text or a live one. A missing or empty string_id takes value as it stands, with
// null shown as an empty text; otherwise a viewer is connected to the string object that string_id
// names. Both routes end in the same AttachTextWidget call, so style and placement do not depend
// on where the text comes from.
bool StartText(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    const char* id = a.GetValue("string_id");
    if (!id || !*id) {
        auto* widget = new GUI::LightWidgets::CTextLightWidget(true, true);
        const char* value = a.GetValue("value");
        widget->GetText().SetValue(value ? value : "");
        return Builders::AttachTextWidget(handler, widget, widget->GetTextDrawer(), a, false);
    }
    auto* widget = new Widgets::CGUIStringViewer(nullptr, true, true);
    handler.ConnectByRef<DataModel::Objects::IConstCaptureString>("string_id", widget->GetViewer(), a,
                                                                  nullptr);
    return Builders::AttachTextWidget(handler, widget, widget->GetTextDrawer(), a, false);
}

// Differs from StartText in that the field connects to ICaptureString, the non-const interface,
// has no fixed-text route and passes true as the last argument of AttachTextWidget.
bool StartTextField(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* widget = new Widgets::CGUIStringEditableViewer(nullptr, true, true);
    handler.ConnectByRef<DataModel::Objects::ICaptureString>("string_id", widget->GetControl(), a, nullptr);
    const bool result = Builders::AttachTextWidget(handler, widget, widget->GetTextDrawer(), a, true);
    // Runs whether or not the attachment succeeded, which is why the result is kept first and
    // returned afterwards.
    handler.GetHost().WatchCapture(&widget->GetControl());
    return result;
}

} // namespace

namespace Builders {

namespace {

bool StartTextEditBox(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* box = new Widgets::CGUISysStringEditBox(nullptr);
    handler.ConnectByRef<DataModel::Objects::ICaptureString>("string_id", box->GetControl(), a, nullptr);
    const bool result = handler.SetupTextEditBox(*box, a);
    handler.GetHost().WatchCapture(&box->GetControl());
    return result;
}

bool StartImage(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, false);
    auto* widget = new GUI::LightWidgets::CBitmapLightWidget();
    Graphics::CImageGraphics& graphics = widget->GetImageGraphics();
    Graphics::ISharedImageResource* image = nullptr;
    // Both pointers start null because LoadImageAttributes hands its results back through them,
    // and the test below relies on null meaning that no image was found.
    Graphics::ISharedImageResource* mask = nullptr;
    handler.LoadImageAttributes(a, {"image"}, image, mask);
    if (image)
        graphics.SetImage(image, mask);
    const bool repeat = IsTrue(a, "repeat");
    if (repeat)
        graphics.SetFillMode(1);
    // Tested after repeat, so when both attributes are true the fill mode ends as 2. The repeat
    // flag still reaches AttachWidget as 1 in that case.
    if (IsTrue(a, "stretch"))
        graphics.SetFillMode(2);
    // The order matters: the graphics take the image's size, the widget copies that size, and only
    // then are the element's own size attributes read. Read earlier, they would be overwritten by
    // the image's size.
    graphics.FitSizeToImage();
    widget->SetSize(graphics.GetSize());
    ReadLightWidgetSize(handler, *widget, a);
    return handler.AttachWidget(widget, a, false, repeat ? 1 : 0, 1, 1, 1);
}

bool StartImageGroupBox(Handler& handler, const Attributes& a)
{
    // The order is the part index that SetPartImage receives, row by row from the top left: 0 is
    // _top_left, 4 is _center and 8 is _bottom_right. Moving a name here would put its image in
    // another cell.
    static const char* const kParts[] = {"_top_left", "_top",         "_top_right", "_left",        "_center",
                                         "_right",    "_bottom_left", "_bottom",    "_bottom_right"};
    handler.PushTextStyle(a, false);
    auto* widget = new Widgets::CGUIImageGroupBox();
    for (int part = 0; part < 9; ++part) {
        Graphics::ISharedImageResource* image = nullptr;
        Graphics::ISharedImageResource* mask = nullptr;
        handler.LoadImageAttributes(a, {"image", kParts[part]}, image, mask);
        // A part may be left out: its cell is simply not set and the loop goes on. A mask that
        // came without an image is handed to nobody, so it is deleted here; deleting null does
        // nothing.
        if (image)
            widget->GetBoxGraphics().SetPartImage(part, image, mask);
        else
            delete mask;
    }
    if (IsTrue(a, "stretch"))
        widget->GetBoxGraphics().SetFillMode(2);
    ReadLightWidgetSize(handler, *widget, a);
    return handler.AttachWidget(widget, a, false, 1, 1, 1, 1);
}

// Opens a tooltip over the light widget it stands in (or its native parent) when the window opens.
class COpenTooltip final : public virtual Core::TIReturnCommand<bool>
{
public:
    COpenTooltip(GUI::Widgets::CTooltipBase& tooltip, GUI::ILightWidget* lightWidget, GUI::IWidget* widget)
        : m_tooltip(tooltip), m_lightWidget(lightWidget), m_widget(widget)
    {
    }
    bool Execute() override
    {
        // The light widget takes precedence over the native one. With neither, the command returns
        // false and creates nothing.
        if (m_lightWidget)
            return m_tooltip.CreateInObject(*m_lightWidget);
        return m_widget && m_tooltip.CreateIn(*m_widget);
    }

private:
    // The command refers to the tooltip and both widgets without owning them, so they must still
    // exist when it is executed.
    GUI::Widgets::CTooltipBase& m_tooltip;
    GUI::ILightWidget* m_lightWidget;
    GUI::IWidget* m_widget;
};

} // namespace

// Adds a tooltip area to the shared tooltip if there is one, else creates a new tooltip. Joining
// needs a parent light widget and a shared attribute that is not false; the element's tip_style
// and font attributes then have no effect, since the existing tooltip is used as it is.
bool AddTooltip(CSkinUIElementsHandler& handler, const IConstNamedAttributes& a,
                Core::TIConstValue<const char*>* text)
{
    const bool balloon = HasValue(a, "tip_style", "balloon");
    GUI::ILightWidget* parentLight = handler.GetParentLightWidget();
    auto* shared = dynamic_cast<GUI::Widgets::CTooltipBase*>(handler.GetSharedTooltip());
    if (shared && parentLight && !IsFalse(a, "shared"))
        return shared->AddArea(*parentLight, text, 1);

    auto* tooltip = new GUI::Widgets::CTooltipBase(text, balloon ? 1 : 0, 1);
    handler.GetHost().RegisterSystemObject(tooltip);
    handler.SetupTooltipFont(*tooltip, a);
    // A model-only run gets the tooltip object but no open command. The command goes into the
    // window's open list because the tooltip is created in its widget when the window opens, not
    // while the skin is parsed.
    if (!handler.IsModelOnly()) {
        if (ISkinWidgetOpenList* list = handler.GetCurrentWindow())
            list->AddCommand(new COpenTooltip(*tooltip, parentLight, handler.GetParentWidget()));
    }
    // The newest tooltip becomes the shared one, even when it was created because of
    // shared="false". Later elements that allow sharing add their areas to it.
    handler.SetSharedTooltip(tooltip);
    return true;
}

namespace {

bool StartTooltip(Handler& handler, const Attributes& a)
{
    Core::TIConstValue<const char*>* text = nullptr;
    // Only presence is tested here: an empty string_id still takes the connected route, unlike in
    // StartText. Either branch makes one new text object, which AddTooltip passes on to the
    // tooltip.
    if (a.GetValue("string_id")) {
        auto* viewer = new DataModel::Controls::CStringViewer();
        handler.ConnectByRef<DataModel::Objects::IConstCaptureString>("string_id", *viewer, a, nullptr);
        text = viewer;
    } else {
        const char* fixed = a.GetValue("text");
        text = new DataModel::CCaptureText(fixed ? fixed : "");
    }
    return AddTooltip(handler, a, text);
}

// Private font files by normalised path, with the number of skins that loaded each: a skin that
// goes away takes its font with it only when no other skin (a nested or enclosing one) uses it.
class CFontRegistry
{
public:
    // Counts one more use of path and loads the font only on the first. For example, two skins
    // naming one file bring the count to 1 and then 2, with a single AddPrivateFont call. A failed
    // load leaves no entry, so a later call tries again. Each true result needs one matching
    // Release.
    bool Acquire(const std::string& path)
    {
        // Held over the lookup, the load and the insertion together; otherwise two threads could
        // both find no entry and load the same font twice.
        std::lock_guard lock(m_mutex);
        auto found = m_counts.find(path);
        if (found != m_counts.end()) {
            ++found->second;
            return true;
        }
        std::error_code error;
        // The error_code overload reports a bad path as false instead of throwing, and
        // AddPrivateFont is not called unless the path is a regular file.
        if (!std::filesystem::is_regular_file(path, error) || !Graphics::AddPrivateFont(path.c_str()))
            return false;
        m_counts.emplace(path, 1);
        return true;
    }
    void Release(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_counts.find(path);
        if (found == m_counts.end())
            return;
        // An entry never stays at zero: the last release removes both font and entry. From a count
        // of 2, the first Release leaves 1 and the font stays loaded.
        if (--found->second == 0) {
            Graphics::RemovePrivateFont(path.c_str());
            m_counts.erase(found);
        }
    }

    int Count(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_counts.find(path);
        return found == m_counts.end() ? 0 : found->second;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, int> m_counts;
};

// One registry for the whole process, created on first use, so the counts cover every skin that
// loads fonts.
CFontRegistry& Fonts()
{
    static CFontRegistry registry;
    return registry;
}

// Gives back one Acquire. The path is cleared after the first run, so executing the command again
// cannot take away a use that belongs to another skin.
class CReleaseFont final : public virtual Core::ICommand
{
public:
    explicit CReleaseFont(std::string path) : m_path(std::move(path)) {}
    void Execute() override
    {
        if (!m_path.empty())
            Fonts().Release(m_path);
        m_path.clear();
    }

private:
    std::string m_path;
};

// Loads a font file and ties its use to the host through a CReleaseFont connection. A missing file
// attribute, a refused path or a failed load makes the element fail, except that
// ignore_missing="true" lets a failed load pass silently.
bool StartLoadFont(Handler& handler, const Attributes& a)
{
    CSkinParser* parser = handler.GetParser();
    char* file = parser ? parser->GetFileAttribute(a, "file", nullptr, nullptr) : nullptr;
    if (!file) {
        LogError(handler, "Cannot load font. \"file\" attribute missing.");
        return false;
    }
    // The returned array belongs to this method, so it is copied and then freed. Normalising
    // matters because the registry compares paths as plain strings: two spellings of one file must
    // become one key to share a count.
    Core::CCharString normalised(file);
    delete[] file;
    System::NormalizePath(normalised);
    const std::string path = normalised.GetString();
    // Checked before Acquire, so a refused file is neither loaded nor counted.
    if (!handler.IsSkinFileAllowed(path.c_str(), "font"))
        return false;
    const bool added = Fonts().Acquire(path);
    handler.GetHost().RegisterFontFile(path.c_str());
    if (added)
        handler.GetHost().AddConnection(new CReleaseFont(path));
    else if (!HasValue(a, "ignore_missing", "true")) {
        LogError(handler, "Could not load font " + path);
        return false;
    }
    return true;
}

} // namespace

namespace {

// The svg end: the recorded content written back as XML becomes the source of SVG graphics,
// placed as a widget with the start's attributes.
bool EndSvg(Handler& handler, const Containers::CNamedAttributes& kept)
{
    // EndRecording comes before the other checks, so a recording is closed even when there is no
    // message log and the element fails.
    CSkinParser* parser = handler.GetParser();
    std::unique_ptr<IParsedTemplate> recorded(parser ? parser->EndRecording(nullptr) : nullptr);
    if (!recorded || !handler.GetMessageLog())
        return false;
    CSkinParserToXmlString writer(handler.GetMessageLog());
    const Containers::CNamedAttributes none;
    std::unique_ptr<IParsedTemplateInstance> instance(recorded->Instantiate(none, &writer));
    if (!instance)
        return false;
    // Running the instance replays the recorded content into writer, which builds the XML text
    // read below. The writer must outlive the instance, which was given a pointer to it.
    instance->Run();
    instance.reset();

    // The copy without width and height serves the style, the SVG source and the attachment; the
    // size itself is read from kept further down.
    Containers::CNamedAttributes attributes(kept);
    attributes.Remove("width");
    attributes.Remove("height");
    handler.PushTextStyle(attributes, false);
    const double scaling = handler.GetScaling();
    auto* graphics = new Graphics::CSVGSourceGraphics();
    graphics->SetSource(writer.GetXmlText().GetString(), &attributes);
    graphics->SetScale(scaling);
    // Falls back to the current text colour, which is why the text style is pushed earlier.
    const SRGBColor color = GetColorAttribute(kept, "currentcolor", handler.GetCurrentTextColor());
    graphics->SetCurrentColor(Core::CColor(color.red, color.green, color.blue));
    // margin is the default for both directions, and each can be overridden. With margin 4,
    // v_margin 10 and a scaling of 1.5, the horizontal margin is 6 and the vertical one 15.
    const int margin = GetInt(kept, "margin", 0);
    graphics->SetMarginX(RoundScaled(GetInt(kept, "h_margin", margin) * scaling));
    graphics->SetMarginY(RoundScaled(GetInt(kept, "v_margin", margin) * scaling));
    graphics->UpdateSize();
    auto* widget = new GUI::LightWidgets::CGraphicsLightWidget(graphics, 1);
    ReadLightWidgetSize(handler, *widget, kept);
    using Svg = Graphics::CSVGSourceGraphics;
    bool result = Exposure::ExposeString(handler.GetModelFactory(), kept, "innerSVG", graphics, &Svg::GetBody,
                                         [](Svg& svg, const char* body) { svg.SetBody(body ? body : ""); });
    // The call stands left of && so that it runs even when exposing innerSVG failed; AttachWidget
    // below is placed the same way. One failure makes the result false without skipping the later
    // steps.
    result = handler.ExposeColor(
                 "currentcolor", kept, [graphics]() { return graphics->GetCurrentColor(); },
                 [graphics](const Core::CColor& value) { graphics->SetCurrentColor(value); }) &&
             result;
    // The end closes the levels the attachment opens.
    return handler.AttachWidget(widget, attributes, false, 0, 1, 1, 1) && result;
}

} // namespace

// The path is looked up exactly as given, so it must already be normalised as in StartLoadFont.
// Null or an unknown path gives 0.
int GetLoadedFontUseCount(const char* path)
{
    return path ? Fonts().Count(path) : 0;
}

void RegisterTextImageBuilders(CSkinUIElementsHandler& handler)
{
    handler.SetElementBuilder("TEXT", StartText);
    handler.SetElementBuilder("TEXT_FIELD", StartTextField);
    handler.SetElementBuilder("TEXT_EDIT_BOX", StartTextEditBox);
    handler.SetElementBuilder("IMAGE", StartImage);
    handler.SetElementBuilder("IMAGE_GROUP_BOX", StartImageGroupBox);
    handler.SetElementBuilder("TOOLTIP", StartTooltip);
    handler.SetElementBuilder("LOAD_FONT", StartLoadFont);
    // The svg start keeps its attributes for the end, which builds the widget.
    auto kept = std::make_shared<Containers::CNamedAttributes>();
    // Both svg handlers hold the same attribute set through the shared pointer, which keeps it
    // alive as long as either is registered. Without a parser nothing is recorded and the start
    // still succeeds; EndSvg then returns false.
    handler.SetElementBuilder("svg", [kept](Handler& h, const Attributes& a) {
        if (h.GetParser())
            h.GetParser()->BeginRecording(nullptr);
        *kept = a;
        return true;
    });
    handler.SetElementEnd("svg", [kept](Handler& h) {
        const bool result = EndSvg(h, *kept);
        // Cleared after EndSvg has used them, whether it succeeded or not, so one svg's attributes
        // do not remain after its end.
        kept->Clear();
        return result;
    });
}

} // namespace Builders

} // namespace Orlo::AppEngine
