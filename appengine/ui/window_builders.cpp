// Builders of the elements that open windows and nest skins: WINDOW, OUIML_WINDOW and OUIML_WIDGET.
#include <algorithm>
#include <filesystem>
#include <string>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/builder_support.h"
#include "appengine/ui/subskin_persistent.h"
#include "appengine/ui/subskin_widget.h"
#include "core/named_attributes.h"
#include "datamodel/string_capture.h"
#include "gui/window_classes.h"

namespace Orlo::AppEngine::Builders {

namespace {

using Attributes = IConstNamedAttributes;
using Handler = CSkinUIElementsHandler;

bool StartOUIMLWidget(Handler& handler, const Attributes& a);

// The option word of a skin window: boxes, menu and title bar unless switched off; borderless,
// floating and resizable only when asked for.
uint32_t ReadWindowOptions(const Attributes& a)
{
    using W = GUI::CGenericWindow;
    uint32_t flags = 0;
    const struct
    {
        const char* name;
        uint32_t bit;
        bool on;
    } kOptions[] = {
        {"enable_close", W::kEnableClose, true},
        {"enable_minimize", W::kEnableMinimize, true},
        {"enable_maximize", W::kEnableMaximize, true},
        {"borderless", W::kBorderless, false},
        {"enable_sys_menu", W::kEnableSysMenu, true},
        {"enable_titlebar", W::kEnableTitlebar, true},
        {"floating", W::kFloating, false},
        {"enable_resize", W::kEnableResize, false},
    };
    for (const auto& option : kOptions)
        if (option.on ? !IsFalse(a, option.name) : IsTrue(a, option.name))
            flags |= option.bit;
    return flags;
}

// The content's attributes: its own id under the window's, without what belongs to the window.
Containers::CNamedAttributes ContentAttributes(const Attributes& a)
{
    Containers::CNamedAttributes content(a);
    const char* id = a.GetValue("id");
    if (id && *id)
        content.SetValue("id", (std::string(id) + ".content").c_str());
    for (const char* name : {"display", "visible", "opacity", "h_position", "v_position"})
        content.Remove(name);
    content.SetValue("mouse_sensitive", "true");
    return content;
}

GUI::CGenericWindow* OpenWindowLevel(Handler& handler, const Attributes& a)
{
    handler.PushTextStyle(a, true);
    auto* window = new GUI::CGenericWindow();
    window->SetHideOnClose(true);
    // Shown beside the host's windows, it leaves the host its keyboard (its shortcuts) until the
    // user clicks in it.
    window->SetShowActivates(false);
    window->flags = ReadWindowOptions(a);
    handler.PushWindowLevel(window, a);
    return window;
}

bool StartWindow(Handler& handler, const Attributes& a)
{
    OpenWindowLevel(handler, a);
    return StartWidgetElement(handler, ContentAttributes(a));
}

bool StartOUIMLWindow(Handler& handler, const Attributes& a)
{
    OpenWindowLevel(handler, a);
    return StartOUIMLWidget(handler, ContentAttributes(a));
}

// The nested skin's file or markup source as a model string: reads the source of its kind,
// setting it loads it. It lets go of the widget when the skin disconnects, before the widget goes;
// afterwards it reads empty and ignores writes.
class CSourceString final : public DataModel::Objects::CCaptureString, public virtual Core::IDisconnect
{
public:
    CSourceString(CGUISubSkinLightWidget& widget, int kind) : m_widget(&widget), m_kind(kind)
    {
        ChangedEventOf(widget).AddListener(&m_changed);
    }
    ~CSourceString() override { CSourceString::Disconnect(); }
    CSourceString(const CSourceString&) = delete;
    CSourceString& operator=(const CSourceString&) = delete;

    void Disconnect() override
    {
        if (m_widget)
            ChangedEventOf(*m_widget).Disconnect(&m_changed);
        m_widget = nullptr;
    }

    const char* ReadValue() const override
    {
        if (!m_widget)
            return "";
        const char* text =
            m_kind == CGUISubSkinLightWidget::kFile ? m_widget->GetFileSource() : m_widget->GetMarkupSource();
        return text ? text : "";
    }
    void WriteValue(const char* text) override
    {
        // A change reloads the nested skin once it may load: one the skin makes from a timer or
        // a script counts among the skin's reloads.
        if (!m_widget || (m_widget->IsLoadEnabled() && !m_widget->IsSameSource(text, m_kind) &&
                          !GUIActions::CSkinReloadGate::Take("OUIML_WIDGET")))
            return;
        m_widget->SetSource(text, m_kind, nullptr);
    }

private:
    Core::IEventProvider& ChangedEventOf(CGUISubSkinLightWidget& widget) const
    {
        return m_kind == CGUISubSkinLightWidget::kFile ? widget.GetFileSourceChangedEvent()
                                                       : widget.GetMarkupChangedEvent();
    }
    void Changed()
    {
        if (auto* event = dynamic_cast<Core::CEventProvider*>(GetValueChangedEvent()))
            event->Notify();
    }

    CGUISubSkinLightWidget* m_widget;
    int m_kind;
    Core::TCommand<CSourceString> m_changed{this, &CSourceString::Changed};
};

bool ExposeSource(Handler& handler, CGUISubSkinLightWidget& widget, const Attributes& a, const char* word,
                  int kind)
{
    const std::string name = MakeExposedName(a, nullptr, word);
    CSkinModelFactory& factory = handler.GetModelFactory();
    if (name.empty() || !IsWanted(factory, name.c_str()))
        return true;
    auto* source = new CSourceString(widget, kind);
    source->GetEditableInfo().SetName(name.c_str());
    // Its default is the element's own text of that kind, so a reset never reads a path as markup.
    const char* initial = a.GetValue(kind == CGUISubSkinLightWidget::kFile ? "src" : "innerOUIML");
    source->GetEditableInfo().SetDefault(initial ? initial : "");
    ISkinModel& model = *factory.GetOwnerModel();
    const bool added = model.AddString(name.c_str(), source, &factory.GetWantedIds(), 1);
    model.AddDisconnectable(source, 0); // the model owns it whatever the answer
    return added;
}

// Loads the nested skin once the enclosing model is built: the load waits until then with the
// load switch off, and starts when the switch goes on.
class CLoadNested final : public virtual Core::TIReturnCommand<bool>
{
public:
    CLoadNested(CGUISubSkinLightWidget& widget, bool enabled) : m_widget(widget), m_enabled(enabled) {}
    bool Execute() override
    {
        m_widget.SetLoadEnabled(m_enabled);
        return true;
    }

private:
    CGUISubSkinLightWidget& m_widget;
    bool m_enabled;
};

// The nested skin's objects under the element's id, each when the skin names it.
bool ExposeOUIMLWidget(Handler& handler, CGUISubSkinLightWidget* nested, const Attributes& a)
{
    const char* src = a.GetValue("src");
    CSkinParser* parser = handler.GetParser();
    bool result = true;
    const char* id = a.GetValue("id");
    if (!id || !*id)
        return result;
    result = ExposeSource(handler, *nested, a, "src", CGUISubSkinLightWidget::kFile) && result;
    result = ExposeSource(handler, *nested, a, "innerOUIML", CGUISubSkinLightWidget::kMarkup) && result;
    result = ExposeSwitch(handler, *nested, &CGUISubSkinLightWidget::IsLoadEnabled,
                          &CGUISubSkinLightWidget::SetLoadEnabled, a, "load_enabled", "Disabled;Enabled",
                          "Load Enabled", nullptr) &&
             result;
    const std::string loaded = std::string(id) + ".loaded";
    CSkinModelFactory& factory = handler.GetModelFactory();
    if (IsWanted(factory, loaded.c_str())) {
        DataModel::Objects::CParamInfo description;
        ReadSwitchInfo(factory, description, "Loaded", a, "loaded", "Not loaded;Loaded", nested->IsLoaded());
        auto* wrapper = DataModel::CreateConstValueWrapper(
            nested, &description, &CGUISubSkinLightWidget::IsLoaded, &nested->GetAliveChangedEvent());
        result =
            factory.GetOwnerModel()->AddConstParam(loaded.c_str(), wrapper, &factory.GetWantedIds(), 1) &&
            result;
    }
    if (IsTrue(a, "persistent")) {
        const std::string name = std::string(id) + ".persistent_data";
        auto* wrapper = new CSubSkinPersistentWrapper(*nested, handler.GetMessageLog());
        // A restored file source is loaded only from the skin's own folders.
        if (parser && parser->GetBaseFolder() && *parser->GetBaseFolder())
            wrapper->AddAllowedFolder(parser->GetBaseFolder());
        if (src && *src && std::filesystem::path(src).is_absolute())
            wrapper->AddAllowedFolder(std::filesystem::path(src).parent_path().string().c_str());
        result = ReadObjectInfo(factory, wrapper->GetEditableInfo(), a, nullptr) && result;
        ISkinModel& model = *factory.GetOwnerModel();
        const bool added = model.AddCustomProperty(name.c_str(), wrapper, nullptr, 1);
        if (added)
            model.AddDisconnectable(wrapper, 0);
        factory.RequireId(name.c_str());
        result = added && result;
    }
    return result;
}

bool StartOUIMLWidget(Handler& handler, const Attributes& a)
{
    if (!StartWidgetElement(handler, a))
        return false;
    ISkinUI& host = handler.GetOuterHost() ? *handler.GetOuterHost() : handler.GetHost();
    CSkinUIElementsHandler::CHandlerState snapshot;
    handler.SaveState(snapshot);
    CSkinParser* parser = handler.GetParser();
    auto* nested = new CGUISubSkinLightWidget(
        host, handler.GetContext(), snapshot,
        parser ? parser->CopyContext(CSkinUIElementsHandler::ReadImportFlags(a)) : nullptr);
    handler.GetHost().RegisterLightWidget(nested);
    nested->SetShowInfo(IsTrue(a, "show_info"));
    nested->SetShowWarnings(!IsFalse(a, "show_warnings"));
    nested->SetShowMessages(!IsFalse(a, "show_messages"));
    nested->SetLogFilePath(a.GetValue("log_file_path"));
    nested->SetFallback(IsTrue(a, "fallback_to_default"));
    nested->SetActionFactories(handler.GetModelFactory().GetHostActionFactories());
    nested->SetRootFolder(a.GetValue("root_path"));
    if (parser)
        nested->SetEnclosingSkinFolder(parser->GetSkinFolder());
    if (CSkinElementAccount* account = parser ? parser->GetElementAccount() : nullptr)
        nested->SetElementBudget(account->GetBudget());
    nested->SetWorkerContext(handler.GetModelFactory().ShareWorkerContext());
    const char* src = a.GetValue("src");
    const char* markup = a.GetValue("innerOUIML");
    const bool loadEnabled = !IsFalse(a, "load_enabled");
    // Held off until the enclosing model exists (the post-open step).
    nested->SetLoadEnabled(false);
    if (src && *src) {
        nested->SetDefaultFileSource(src);
        nested->SetFileSource(src);
        handler.QueuePostOpenCommand(new CLoadNested(*nested, loadEnabled));
    } else if (markup && *markup) {
        nested->SetMarkupSource(markup);
        handler.QueuePostOpenCommand(new CLoadNested(*nested, loadEnabled));
    }
    // The widget's own model: in a collection item the widget goes with the item.
    handler.GetModelFactory().GetOwnerModel()->AddDisconnectable(nested, 0);
    const bool result = ExposeOUIMLWidget(handler, nested, a);
    // Without a source nothing waits for the model: the switch takes the element's setting now,
    // after ".load_enabled" took the switch as it stood, off, for its default.
    if (!(src && *src) && !(markup && *markup))
        nested->SetLoadEnabled(loadEnabled);
    return result;
}

} // namespace

void RegisterWindowBuilders(CSkinUIElementsHandler& handler)
{
    handler.SetElementBuilder("WINDOW", StartWindow);
    handler.SetElementBuilder("OUIML_WINDOW", StartOUIMLWindow);
    handler.SetElementBuilder("OUIML_WIDGET", StartOUIMLWidget);
}

} // namespace Orlo::AppEngine::Builders
