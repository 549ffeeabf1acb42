#pragma once

#include <list>
#include <memory>
#include <string>

#include "appengine/model/custom_actions.h"
#include "appengine/model/model_state.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/ui/skin_data.h"
#include "appengine/ui/skin_host_parts.h"
#include "appengine/ui/skin_ui_handler.h"
#include "core/message_log.h"

namespace Orlo::AppEngine {

// A light widget that hosts a whole skin inside another (the content of a nested-skin element).
// The nested skin has its own skin data, model, parser context and report, runs on the enclosing
// skin's timers and model thread, sees the enclosing objects it names, and can be reloaded or
// replaced at run time from a file or markup. A reload asked for from a model event is posted to
// the GUI thread, never run inside the event. GUI thread only.
class CGUISubSkinLightWidget final : public GUI::CLightWidget,
                                     public CSkinInfoRecord,
                                     public virtual Core::IDisconnect
{
public:
    static constexpr int kFile = 0;
    static constexpr int kMarkup = 1;

    // parserContext: a copy of the enclosing parser's context (owned), or null.
    CGUISubSkinLightWidget(ISkinUI& enclosing, void* context,
                           const CSkinUIElementsHandler::CHandlerState& snapshot,
                           CSkinParserContext* parserContext);
    CGUISubSkinLightWidget(const CGUISubSkinLightWidget&) = delete;
    CGUISubSkinLightWidget& operator=(const CGUISubSkinLightWidget&) = delete;
    ~CGUISubSkinLightWidget() override;

    void SetDefaultFileSource(const char* path) { m_defaultFileSource = path ? path : ""; }
    const char* GetDefaultFileSource() const { return m_defaultFileSource.c_str(); }
    void SetFallback(bool fallback) { m_fallback = fallback; }
    void SetFileSource(const char* text) { SetSource(text, kFile, nullptr); }
    void SetMarkupSource(const char* text) { SetSource(text, kMarkup, nullptr); }
    // state: applied by the load (copied), or null.
    void SetSource(const char* text, int kind, const CModelState* state);
    // True when SetSource of text would keep what is shown (no reload).
    bool IsSameSource(const char* text, int kind) const;
    void SetLoadEnabled(bool enabled);
    bool IsLoadEnabled() const { return m_loadEnabled; }
    bool LoadIfNeeded() { return m_loaded || RequestLoad(); }
    bool RequestLoad();
    bool Reload(CModelState* state);
    bool LoadSubSkin(const char* source, int kind, CModelState* state, bool& fileExists);
    void UnloadSubSkin();
    // The first pass of a nested skin inside its enclosing skin's first pass: its elements are
    // taken from account, the enclosing pass's (null: no limit).
    bool PreParseSubSkin(const char* text, int kind, Core::IMessageLog* log,
                         CSkinElementAccount* account = nullptr);
    // The element budget of the skin this one is nested in: its loads take from it and give
    // back what they held when it unloads.
    void SetElementBudget(std::shared_ptr<CSkinElementBudget> budget) { m_elementBudget = std::move(budget); }
    // The worker models of the skin this one is nested in: its workers count with that skin's.
    void SetWorkerContext(std::shared_ptr<CWorkerModelContext> context)
    {
        m_workerContext = std::move(context);
    }
    void SetRootFolder(const char* folder);
    // The folder of the skin this one is nested in ("" for the host's own markup): the nested
    // skin's root folder, its document and every file it names lie inside it.
    void SetEnclosingSkinFolder(const char* folder) { m_enclosingSkinFolder = folder ? folder : ""; }
    void SetActionFactories(const ActionFactoryMap& factories)
    {
        CopyActionFactories(m_actionFactories, factories);
    }
    void CaptureNestedState(CModelState& state) { m_data.GetModel().CaptureState(state, nullptr, false); }
    bool IsLoaded() const { return m_loaded; }
    const char* GetFileSource() const { return m_kind == kFile ? m_sources[kFile].c_str() : nullptr; }
    const char* GetMarkupSource() const { return m_kind == kMarkup ? m_sources[kMarkup].c_str() : nullptr; }
    const char* GetCurrentSource() const { return m_sources[m_kind].c_str(); }
    int GetSourceKind() const { return m_kind; }
    CGUISkinData& GetSkinData() { return m_data; }
    Core::IEventProvider& GetFileSourceChangedEvent() { return m_fileSourceChanged; }
    Core::IEventProvider& GetMarkupChangedEvent() { return m_markupChanged; }
    size_t GetQueuedRequestCount() const { return m_queue.size(); }
    bool HasDeferredRequest() const { return m_deferred != nullptr; }

    // CLightWidget
    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_wrapper; }
    GUI::IMouseTarget& GetMouseTarget() override { return m_mouseTarget; }

    // ISkinWidget
    GUI::ICreatableWidget* GetNativeWidget() override { return nullptr; }
    GUI::ILightWidget* GetRootLightWidget() override { return this; }
    ISkinUI& GetSkinUI() override { return m_data; }
    void SetRefreshPriority(int) override {}
    bool IsAlive() const override { return m_data.IsAlive(); }
    Core::IEventProvider& GetAliveChangedEvent() override { return m_data.GetAliveChangedEvent(); }
    void SetGraphics(Graphics::I2DGraphics* graphics) override;
    void SetWindowOpacity(double) override {}
    double GetWindowOpacity() const override { return 1.0; }
    using ISkinWidget::SetRightClickAction;
    void SetRightClickAction(Core::ICommand* action, int ownership) override
    {
        m_mouseTarget.SetRightClickAction(action, ownership);
    }
    Core::ICommand* GetRightClickAction() const override { return m_mouseTarget.GetRightClickAction(); }

    // IDisconnect: stops reloads and clears the nested skin.
    void Disconnect() override;

private:
    struct SLife;
    struct ReloadRequest
    {
        std::unique_ptr<CModelState> state;
    };
    class CReloadCommand;

    void OnEnclosingEnabledChanged();
    void OnReloadRequest(ReloadRequest* request);
    bool PostRequest(std::unique_ptr<ReloadRequest> request);
    void RunDeferredReload();
    void ReportNested(const char* name, const char* boxName);
    // From the load's report on, the running skin's errors go where the report went.
    void StartRunTimeLog();
    std::string BaseFolderFor(const CSkinParser& parser) const;
    // Confines parser to the enclosing skin's folder; false, with an error in log, when the root
    // folder or the document (a file's path, else empty) lies outside it.
    bool ConfineParser(CSkinParser& parser, const std::string& base, const std::string& path,
                       Core::IMessageLog& log) const;
    bool ExposeEnclosingObjects();
    // True when the load of the whole skin tells this one's failure: the budget refused elements.
    bool IsLeftToWholeSkin() const;
    // A nested skin loaded after its enclosing skin draws within that skin's paint budget; false
    // (logged) past it.
    bool DrawsWithinPaintBudget();

    std::string m_defaultFileSource;
    std::string m_sources[2];
    int m_kind = kFile;
    bool m_loadEnabled = true;
    bool m_fallback = false;
    GraphicsWrapper m_wrapper;
    CSkinWidgetMouseTarget m_mouseTarget;
    ISkinUI& m_enclosing;
    void* m_context;
    CSkinUIElementsHandler::CHandlerState m_snapshot;
    std::unique_ptr<CSkinParserContext> m_parserContext;
    CSkinRunTimeLog m_log;
    // The parser of the last load, until the unload.
    std::unique_ptr<CSkinParser> m_loadParser;
    CGUISkinData m_data;
    Core::TCommand<CGUISubSkinLightWidget> m_enabledFollower{
        this, &CGUISubSkinLightWidget::OnEnclosingEnabledChanged};
    Core::CEventProvider m_fileSourceChanged;
    Core::CEventProvider m_markupChanged;
    bool m_loaded = false;
    bool m_accepting = true;
    std::string m_rootFolder;
    std::string m_enclosingSkinFolder;
    std::list<std::unique_ptr<ReloadRequest>> m_queue;
    std::unique_ptr<ReloadRequest> m_deferred;
    ActionFactoryMap m_actionFactories{kActionFactoryBuckets};
    std::shared_ptr<CSkinElementBudget> m_elementBudget;
    std::shared_ptr<CWorkerModelContext> m_workerContext;
    CSkinElementAccount m_elementAccount;
    std::shared_ptr<SLife> m_life;
};

} // namespace Orlo::AppEngine
