/*
 * Turns skin markup, from a file or a string, into a populated model and a sized, painted host
 * widget. A load parses the source twice with the same parser: a first pass with its own handlers,
 * then a second pass whose SKIN start handler sets up the host and whose end handler builds the
 * model and turns layout on. A thread-local chain of running loads stops endless nesting and makes
 * nested skins share one replay budget. The base state of the element handler decides whether the
 * skin is top-level, which changes its background and the state its children start from.
 */
#include "appengine/ui/skin_ui_factory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appengine/model/model_action.h"
#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_state.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/builder_support.h"
#include "appengine/ui/widget_attributes.h"
#include "core/connect_commands.h"
#include "core/message_log.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "graphics/image_graphics.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widget_adapter.h"
#include "gui/light_widgets.h"
#include "layout/group_layout_cell.h"
#include "system/paths.h"

namespace Orlo::AppEngine {

namespace {

const Containers::CNamedAttributes kNoAttributes;

int RoundExtent(double value)
{
    // Needed before the clamp: NaN passes through std::clamp unchanged, and lround has no defined
    // result for it.
    if (!std::isfinite(value))
        return 0;
    return int(std::lround(std::clamp(value, 0.0, 1e6)));
}

// The documents being loaded on this thread, outermost first: a nested skin that names one of
// them, or nests deeper than kMaxSkinNesting, is refused instead of recursing without end.
struct SLoadChain
{
    // Parallel to parsers: an accepted entry pushes one element on each vector and its destructor
    // pops one from each.
    std::vector<std::string> files; // normalised paths; empty for markup
    std::vector<CSkinParser*> parsers;
};
// Per thread, so loads running on other threads neither count towards the depth nor look like
// self-inclusion.
thread_local SLoadChain t_chain;

// Scope guard for one parse pass. The caller must test IsAccepted before parsing, because a
// refused entry only logs. Entries have to end in reverse order of creation, since the destructor
// pops whatever is last in the chain.
class CLoadChainEntry
{
public:
    CLoadChainEntry(const char* source, bool fromFile, CSkinParser& parser, Core::IMessageLog& log)
    {
        std::string file;
        if (fromFile && source) {
            // Made absolute and normalised so that different spellings of one path compare equal
            // in the search below. Markup keeps an empty name.
            Core::CCharString path = MakeSkinPathAbsolute(source, parser.GetBaseFolder());
            System::NormalizePath(path);
            file = path.GetString();
        }
        // Tested before the push: with kMaxSkinNesting passes already in the chain, the next one
        // is refused. The message spells the limit out, so the two must change together.
        if (t_chain.files.size() >= size_t(CSkinUIFactory::kMaxSkinNesting)) {
            log.Log(0,
                    (std::string(fromFile && source ? source : "innerOUIML") +
                     ": skins nested too deeply (at most 8 levels); not loaded")
                        .c_str(),
                    0);
            return;
        }
        // Looks at the whole chain and not just the last entry, so A including B including A is
        // caught too. Markup has no name to compare and is bounded by the depth limit alone.
        if (!file.empty() &&
            std::find(t_chain.files.begin(), t_chain.files.end(), file) != t_chain.files.end()) {
            log.Log(0, (file + ": the skin includes itself; not loaded").c_str(), 0);
            return;
        }
        // A different parser gets only what the enclosing one has left: with a budget of 1000 and
        // 300 already replayed it may replay 700. The max keeps an overdrawn budget at 0 instead
        // of negative. An entry for the same parser leaves m_outer null, so its count is not added
        // to itself later.
        if (!t_chain.parsers.empty() && t_chain.parsers.back() != &parser) {
            m_outer = t_chain.parsers.back();
            parser.SetReplayBudget(
                std::max<int64_t>(0, m_outer->GetReplayBudget() - m_outer->GetReplayedCount()));
        }
        m_parser = &parser;
        t_chain.files.push_back(file);
        t_chain.parsers.push_back(&parser);
        m_accepted = true;
    }
    CLoadChainEntry(const CLoadChainEntry&) = delete;
    CLoadChainEntry& operator=(const CLoadChainEntry&) = delete;
    ~CLoadChainEntry()
    {
        // A refused entry pushed nothing, so popping here would remove the enclosing load's entry.
        if (!m_accepted)
            return;
        t_chain.files.pop_back();
        t_chain.parsers.pop_back();
        // Charges the nested replays to the enclosing parser, so the next nested skin beside this
        // one starts with a smaller remainder.
        if (m_outer)
            m_outer->AddReplayedCount(m_parser->GetReplayedCount());
    }
    bool IsAccepted() const { return m_accepted; }

private:
    CSkinParser* m_parser = nullptr;
    CSkinParser* m_outer = nullptr;
    bool m_accepted = false;
};

// Makes the host drop its right-click action when executed. It is handed to the skin's
// connections, as a linked action is only borrowed by the host.
class CClearRightClick final : public virtual Core::ICommand
{
public:
    explicit CClearRightClick(ISkinWidget& widget) : m_widget(widget) {}
    void Execute() override { m_widget.SetRightClickAction(nullptr, 0); }

private:
    ISkinWidget& m_widget;
};

} // namespace

CSkinUIFactory::CSkinUIFactory(Core::IMessageLog* log, CSkinParser* parser, ISkinWidget& skinWidget,
                               void* context, ISkinUI* outerHost)
    : m_log(log), m_parser(parser), m_skinWidget(skinWidget),
      m_handler(log, parser, skinWidget.GetSkinUI(), context, outerHost)
{
    m_handler.ResetBaseState();
    RegisterSecondPass();
    // Set before either pass runs, since each pass exports the factory's defines to the parser
    // before it parses.
    m_handler.GetModelFactory().SetDefine("_blend_mode_requires_buffering_", "false");
}

CSkinUIFactory::~CSkinUIFactory() = default;

// Installs the handlers that build the skin. Without a parser nothing is registered; the parse and
// load methods use the parser unchecked and so need one.
void CSkinUIFactory::RegisterSecondPass()
{
    if (!m_parser)
        return;
    m_parser->AddStartHandler("SKIN", this, &CSkinUIFactory::StartSkin);
    m_parser->AddEndHandler("SKIN", this, &CSkinUIFactory::OnSkinEnd);
    m_handler.RegisterElementHandlers();
}

// First pass over the source. It expects the caller to hold an accepted chain entry. SKIN goes to
// PreParseSkinElement here instead of StartSkin, so the host widget is not set up yet.
bool CSkinUIFactory::RunPreParse(const char* source, bool fromFile)
{
    m_parser->Reset();
    m_parser->SetRootElementName("SKIN");
    m_parser->SetCountedPass(CSkinElementBudget::kFirstPass);
    m_log->Log(2, fromFile ? "Pre-Parsing the model..." : "Pre-Parsing the skin...", 0);
    m_parser->AddStartHandler("SKIN", this, &CSkinUIFactory::PreParseSkinElement);
    m_handler.RegisterFirstPassHandlers();
    m_handler.GetModelFactory().ExportDefinesToParser();
    return fromFile ? m_parser->ParseFile(source) : m_parser->ParseString(source);
}

// Runs the first pass ahead of a load. On success the flag makes the next LoadFromFile skip it;
// the flag does not record the path, so that load has to name the same file.
bool CSkinUIFactory::PreParseFile(const char* path)
{
    m_preParsed = true;
    CLoadChainEntry entry(path, true, *m_parser, *m_log);
    m_preParsed = entry.IsAccepted() && RunPreParse(path, true);
    return m_preParsed;
}

bool CSkinUIFactory::PreParseString(const char* text)
{
    CLoadChainEntry entry(text, false, *m_parser, *m_log);
    return entry.IsAccepted() && RunPreParse(text, false);
}

// Does the first pass unless it was done already, then the second. Failure of either is logged as
// fatal and returned as false.
bool CSkinUIFactory::RunLoad(const char* source, bool fromFile, CModelState* savedModelState)
{
    if (!m_preParsed && !(fromFile ? PreParseFile(source) : PreParseString(source))) {
        m_log->Log(0, "Fatal error: skin loading failed", 0);
        m_preParsed = false;
        return false;
    }
    // Created only after the first pass has returned and its own entry is gone. If the two
    // overlapped, the file would find itself in the chain and be refused as including itself.
    CLoadChainEntry entry(source, fromFile, *m_parser, *m_log);
    if (!entry.IsAccepted()) {
        m_log->Log(0, "Fatal error: skin loading failed", 0);
        m_preParsed = false;
        return false;
    }
    m_log->Log(2, fromFile ? "Parsing the skin..." : "Parsing the string...", 0);
    m_parser->Reset();
    m_parser->SetRootElementName("SKIN");
    m_parser->SetCountedPass(CSkinElementBudget::kSecondPass);
    // Registered again although the constructor did it, because the first pass has since put its
    // own handlers on the same parser.
    RegisterSecondPass();
    m_handler.GetModelFactory().ExportDefinesToParser();
    // Lent to the model factory for the duration of the parse only and cleared right after, so no
    // pointer to the caller's state stays behind.
    m_handler.GetModelFactory().SetSavedState(savedModelState);
    const bool result = fromFile ? m_parser->ParseFile(source) : m_parser->ParseString(source);
    m_handler.GetModelFactory().SetSavedState(nullptr);
    if (!result)
        m_log->Log(0, "Fatal error: skin loading failed", 0);
    return result;
}

// Uses up an earlier PreParseFile: the flag is cleared whatever the outcome, so a second load of
// the file runs both passes again.
bool CSkinUIFactory::LoadFromFile(const char* path, CModelState* savedModelState)
{
    const bool result = RunLoad(path, true, savedModelState);
    m_preParsed = false;
    return result;
}

bool CSkinUIFactory::LoadFromString(const char* text, CModelState* savedModelState)
{
    // A pre-parse of markup always runs: the flag belongs to file loads.
    const bool preParsed = m_preParsed;
    m_preParsed = false;
    const bool result = RunLoad(text, false, savedModelState);
    m_preParsed = preParsed;
    return result;
}

// SKIN in the first pass: publishes the scale factor as a parser variable and names the model.
// Without an id the model keeps the name it has.
bool CSkinUIFactory::PreParseSkinElement(const IConstNamedAttributes& attributes)
{
    m_parser->SetVariable("PIXEL_SCALE_FACTOR", FormatScaleFactor(m_handler.GetScaling()).c_str());
    if (const char* id = attributes.GetValue("id"))
        m_handler.GetModelFactory().GetTargetModel().SetName(id);
    return true;
}

// Prepares the shared state that the rest of StartSkin and the child elements work with.
bool CSkinUIFactory::StartSkinRoot(const IConstNamedAttributes& attributes)
{
    ISkinUI& host = m_skinWidget.GetSkinUI();
    // Stays null when the model has no such object; FinishSkin sets it back to null.
    GUI::IWidget* scriptWidget = nullptr;
    Runtime::WithObject(host.GetModel().GetObjects(), "orloUI.widget", [&](Runtime::IDynamicObject& object) {
        scriptWidget = static_cast<GUI::IWidget*>(object.GetInterface(GUI::kWidgetInterfaceId));
    });
    m_handler.SetScriptWidgetObject(scriptWidget);
    const bool result = m_handler.GetModelFactory().StartModel(attributes, false);
    // Switched off before elements add anything to it, so that widgets are not opened while the
    // skin is still being read.
    host.GetOpenList().SetEnabled(false);
    // Paired with PopWindow in FinishSkin under the same condition; changing one without the other
    // unbalances the window stack.
    if (!m_handler.IsModelOnly())
        m_handler.PushWindow(&host.GetOpenList());
    // Inherited first, so a refresh_priority attribute read later in StartSkin comes after it.
    if (ISkinUI* outer = m_handler.GetOuterHost())
        host.SetRefreshPriorityValue(outer->GetRefreshPriority());
    m_handler.PushTextStyle(attributes, m_handler.IsTopLevelSkin());
    return result;
}

// Handles three cases: no attribute removes the host's action, an empty one installs an action
// without a command, and an id is resolved when the model is linked.
void CSkinUIFactory::ReadRightClickAction(const IConstNamedAttributes& attributes, bool& rightClickFlag)
{
    rightClickFlag = m_skinWidget.GetRightClickAction() != nullptr;
    const char* id = attributes.GetValue("right_click_action");
    if (!id) {
        m_skinWidget.SetRightClickAction(nullptr, 0);
        return;
    }
    if (!*id) {
        // Created here, so ownership 1 hands it to the host; a linked action is passed with 0
        // because it stays the model's.
        m_skinWidget.SetRightClickAction(new DataModel::Objects::CAction(nullptr, false), 1);
    } else {
        // Set now because the action itself arrives only at linking, after PlaceHost has already
        // used the flag.
        rightClickFlag = true;
        auto& factory = m_handler.GetModelFactory();
        // Follows an action of a collection item out of the model and back.
        factory.QueueRelink(
            id,
            std::make_unique<TPointerRelink<CSkinUIFactory, DataModel::Objects::IConstAction>>(
                *this, &CSkinUIFactory::LinkRightClickAction),
            true);
    }
    m_skinWidget.GetSkinUI().AddConnection(new CClearRightClick(m_skinWidget));
}

void CSkinUIFactory::LinkRightClickAction(DataModel::Objects::IConstAction* action)
{
    m_skinWidget.SetRightClickAction(action, 0);
}

// Chooses what the host paints behind the skin and whether its size is free. An image that could
// not be loaded falls through to the colour branch and does not fail the load.
bool CSkinUIFactory::ReadBackground(const IConstNamedAttributes& attributes, bool& resizable)
{
    Graphics::ISharedImageResource* image = nullptr;
    Graphics::ISharedImageResource* mouseMask = nullptr;
    if (attributes.GetValue("background_image"))
        Builders::LoadImageAttributes(m_handler, attributes, {"background_image"}, image, mouseMask);
    Graphics::I2DGraphics* graphics = nullptr;
    if (image) {
        // A picture at its natural size fixes the skin's size; repeated or stretched it covers any.
        auto* picture = new Graphics::CImageGraphics();
        picture->SetImage(image, mouseMask);
        const bool repeat = IsTrue(attributes, "repeat");
        const bool stretch = IsTrue(attributes, "stretch");
        // With both attributes true, stretch wins because its mode is set last.
        if (repeat)
            picture->SetFillMode(1);
        if (stretch)
            picture->SetFillMode(2);
        resizable = repeat || stretch;
        graphics = picture;
    } else {
        resizable = true;
        const bool nested = !m_handler.IsTopLevelSkin();
        const char* color = attributes.GetValue("background_color");
        // A given colour beats transparent. Without one, a nested skin paints nothing by default,
        // while a top-level skin does so only when transparent is true and otherwise gets the
        // default colour.
        if ((!color || !*color) && (nested || IsTrue(attributes, "transparent"))) {
            graphics = new Graphics::C2DEmptyGraphics(true, true);
        } else {
            const SRGBColor rgb = GetColorAttribute(attributes, "background_color", SRGBColor{});
            graphics = new Graphics::CColorDrawer(Core::CColor(rgb.red, rgb.green, rgb.blue), true);
        }
    }
    // The host takes the new graphics and deletes its previous one, so neither is freed here.
    m_skinWidget.SetGraphics(graphics);
    return true;
}

// Sizes the host, attaches it to the layout and, for a top-level skin, makes the result the state
// its children start from. It needs the results of ReadRightClickAction and ReadBackground, so it
// runs after them.
bool CSkinUIFactory::PlaceHost(const IConstNamedAttributes& attributes, bool rightClickFlag, bool resizable)
{
    GUI::ICreatableWidget* native = m_skinWidget.GetNativeWidget();
    GUI::ILightWidget* light = m_skinWidget.GetRootLightWidget();
    const Core::C2DSize unscaled = light ? light->GetSize() : native ? native->GetSize() : Core::C2DSize();
    const double scaling = m_handler.GetScaling();
    // -1 means not given, so an explicit width or height of -1 counts as absent.
    double width = -1.0;
    double height = -1.0;
    bool result = m_parser->ReadDoubleOrFormula(attributes, "width", width);
    // The call stands before && result so that it runs even after an earlier failure; the same
    // order is used for the other steps of the load.
    result = m_parser->ReadDoubleOrFormula(attributes, "height", height) && result;
    // Used when neither extent is given: a 400 by 300 host at scaling 1.5 becomes 600 by 450. With
    // width 200 and height 100 given, the same scaling yields 300 by 150.
    Core::C2DSize size(RoundExtent(unscaled.width * scaling), RoundExtent(unscaled.height * scaling));
    if (width != -1.0 || height != -1.0) {
        size = unscaled;
        if (width != -1.0)
            size.width = RoundExtent(width * scaling);
        if (height != -1.0)
            size.height = RoundExtent(height * scaling);
    }
    // Keeps the enclosing group from laying out while children are added; FinishSkin turns it on
    // again.
    if (Layout::IGroupLayoutCell* base = m_handler.GetBaseState().groupCell)
        base->SetAutoLayout(false, false);

    CSkinUIElementsHandler::CHandlerState prepared;
    prepared.lightModeEnabled = !IsFalse(attributes, "light_mode");
    m_extraCellLevel = false;
    m_extraParentLevel = false;
    const int a = resizable ? 1 : 0;
    // A host with both widgets is attached through its adapter, one with a single widget directly.
    // In each case the size is set before attaching.
    if (native && light) {
        native->SetSize(size);
        result = m_handler.SetupNativeWidgetAttributes(native, attributes, rightClickFlag) && result;
        auto* adapter = dynamic_cast<GUI::CLightWidgetAdapter*>(native);
        result = m_handler.AttachNativeWidget(adapter, light, attributes, a, 1, 1, false, false) && result;
    } else if (native) {
        native->SetSize(size);
        result = m_handler.SetupNativeWidgetAttributes(native, attributes, rightClickFlag) && result;
        result = m_handler.AttachHostWidget(native, attributes, a, 1, 1, false, false) && result;
    } else if (light) {
        light->SetSize(size);
        result = m_handler.AttachWidget(light, attributes, rightClickFlag, a, 1, 1, 0) && result;
    }
    Layout::IGroupLayoutCell* root = m_handler.GetCurrentGroupCell();
    // Read after attaching, so the root cell, parents, font and text colour are the ones now
    // current. For a nested skin the prepared state is dropped, and light_mode with it.
    if (m_handler.IsTopLevelSkin() && root) {
        root->SetAutoLayout(false, false);
        prepared.groupCell = root;
        prepared.parent.window = m_handler.GetParentWindow();
        prepared.parent.widget = m_handler.GetParentWidget();
        prepared.parent.lightWidget = m_handler.GetParentLightWidget();
        prepared.font = m_handler.GetCurrentFont();
        prepared.textColor = m_handler.GetCurrentTextColor();
        m_handler.ApplyState(prepared);
    }
    return result;
}

// Second-pass start of SKIN: applies the attributes to the host in an order where later steps use
// what earlier ones found.
bool CSkinUIFactory::StartSkin(const IConstNamedAttributes& attributes)
{
    // Has to come first, since the text style, background and host placement below all ask whether
    // the skin is top-level. A base state without a group cell means nothing encloses it.
    m_handler.SetTopLevelSkin(m_handler.GetBaseState().groupCell == nullptr);
    bool result = StartSkinRoot(attributes);

    // Report settings change only when their attribute is present, so the host's own values
    // survive otherwise. Information needs a true value, while warnings and messages stay on
    // unless the value is false.
    if (attributes.GetValue("show_info"))
        m_skinWidget.SetShowInfo(IsTrue(attributes, "show_info"));
    if (attributes.GetValue("show_warnings"))
        m_skinWidget.SetShowWarnings(!IsFalse(attributes, "show_warnings"));
    if (attributes.GetValue("show_messages"))
        m_skinWidget.SetShowMessages(!IsFalse(attributes, "show_messages"));
    if (const char* path = attributes.GetValue("log_file_path"))
        m_skinWidget.SetLogFilePath(path);

    // Set without a presence test on purpose of the setters: a missing attribute passes null,
    // which empties the text left by a previous load.
    m_skinWidget.SetSkinName(attributes.GetValue("name"));
    m_skinWidget.SetSkinAuthor(attributes.GetValue("author"));
    m_skinWidget.SetSkinComment(attributes.GetValue("comment"));
    m_skinWidget.SetSkinLanguageVersion(attributes.GetValue("language_version"));
    m_skinWidget.SetEngineVersion(kEngineVersion);

    if (attributes.GetValue("refresh_priority")) {
        // Normal gives 1, high gives 2 and other text gives 0.
        const int priority = HasValue(attributes, "refresh_priority", "normal") ? 1
                             : HasValue(attributes, "refresh_priority", "high") ? 2
                                                                                : 0;
        m_skinWidget.SetRefreshPriority(priority);
    }

    bool rightClickFlag = false;
    ReadRightClickAction(attributes, rightClickFlag);
    bool resizable = true;
    result = ReadBackground(attributes, resizable) && result;
    result = PlaceHost(attributes, rightClickFlag, resizable) && result;

    // Starts from the window's current opacity, which is then also the default of the exposed
    // parameter if the attribute sets nothing.
    double opacity = m_skinWidget.GetWindowOpacity();
    if (ParseOpacityText(attributes.GetValue("window.opacity"), opacity))
        m_skinWidget.SetWindowOpacity(opacity);
    return ExposeWindowObjects(attributes, opacity) && result;
}

// "window.opacity" (the window the skin shows in) and "window.loaded" (whether the skin runs),
// when the document uses them.
bool CSkinUIFactory::ExposeWindowObjects(const IConstNamedAttributes& attributes, double opacity)
{
    using namespace DataModel::Objects;
    CSkinModelFactory& factory = GetModelFactory();
    ISkinModel& model = *factory.GetOwnerModel();
    bool result = true;
    // A nested skin already sees its enclosing skin's window opacity.
    if (IsWanted(factory, "window.opacity") && !Runtime::HasObject(model.GetObjects(), "window.opacity")) {
        CParamInfo description(kParamTypeContinuous, 0, 1, opacity, "Window Opacity");
        result = ReadSubParamInfo(factory, description, attributes, "window.opacity");
        // NaN is ignored because clamping would let it through to the window; other values are
        // limited, so 1.4 becomes 1 and -0.2 becomes 0.
        auto setter = [](ISkinWidget& widget, double value) {
            if (!std::isnan(value))
                widget.SetWindowOpacity(std::clamp(value, 0.0, 1.0));
        };
        result = model.AddParam("window.opacity",
                                DataModel::CreateValueWrapper(&m_skinWidget, &description,
                                                              &ISkinWidget::GetWindowOpacity, setter),
                                &factory.GetWantedIds(), 1) &&
                 result;
    }
    // Read-only for the skin: the value comes from the host's IsAlive, and the alive-changed event
    // tells listeners when to read it again.
    if (IsWanted(factory, "window.loaded")) {
        CParamInfo description;
        result = ReadSwitchInfo(factory, description, "Window Loaded", attributes, "window.loaded",
                                "Not loaded;Loaded", false) &&
                 result;
        result = model.AddConstParam("window.loaded",
                                     DataModel::CreateConstValueWrapper(&m_skinWidget, &description,
                                                                        &ISkinWidget::IsAlive,
                                                                        &m_skinWidget.GetAliveChangedEvent()),
                                     &factory.GetWantedIds(), 1) &&
                 result;
    }
    return result;
}

// Takes the parent and cell levels off in the reverse of nesting order before FinishSkin works on
// the base state.
bool CSkinUIFactory::OnSkinEnd()
{
    m_handler.PopParentLevel();
    if (m_extraParentLevel)
        m_handler.PopParentLevel();
    if (m_extraCellLevel)
        m_handler.PopCellLevel();
    m_handler.PopCellLevel();
    return FinishSkin();
}

// Completes the load once the markup is read. A failed step is remembered in the result but does
// not stop the later ones, so layout is turned on and the window popped even then.
bool CSkinUIFactory::FinishSkin()
{
    m_handler.SetScriptWidgetObject(nullptr);
    bool result = m_handler.GetModelFactory().BuildModel();
    const bool modelOnly = m_handler.IsModelOnly();
    const CSkinUIElementsHandler::CHandlerState& base = m_handler.GetBaseState();
    // Taken before the post-open commands run, so the loops below work on the cells collected
    // while parsing.
    auto cells = m_handler.TakeTopLevelCells();
    if (!modelOnly) {
        // Visibility is settled once the model is built and before automatic layout is turned on
        // below. A model-only skin skips this and the other widget steps.
        if (base.groupCell)
            base.groupCell->SyncVisibility();
        for (Layout::ILayoutCell* cell : cells)
            cell->SyncVisibility();
    }
    m_log->Log(2, "Executing Post Open Commands", 0);
    result = m_handler.RunPostOpenCommands() && result;
    if (!modelOnly) {
        // The base cell gets its own show flag here, which is why the loop passes over it;
        // otherwise its flag would be overwritten with true.
        if (base.groupCell)
            base.groupCell->SetAutoLayout(m_handler.GetShowRootAtEnd(), true);
        for (Layout::ILayoutCell* cell : cells)
            if (cell != base.groupCell)
                cell->SetAutoLayout(true, true);
        m_handler.PopWindow();
    }
    m_log->Log(2, "Building widgets...", 0);
    // Joins the skin's open list to that of the window around it, last of all, when everything it
    // is to open has been added.
    if (!modelOnly)
        m_skinWidget.GetSkinUI().SetParentOpenList(base.window);
    return result;
}

} // namespace Orlo::AppEngine
