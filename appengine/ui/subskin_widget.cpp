/*
 * Hosts one skin inside another: a light widget with its own model data, log and parser, loading a
 * nested document from a file or markup. SetSource and RequestLoad lead to Reload, which runs at
 * once, is posted to the GUI thread's invoker, or waits while loading is disabled. Reload captures
 * the live state, unloads, has LoadSubSkin run both passes, may fall back to the default file, and
 * reports. Between the passes the enclosing skin's objects enter the nested model under prefixed
 * names. Script sandbox, memory share, work clock and file rules come from the enclosing skin.
 */
#include "appengine/ui/subskin_widget.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "appengine/model/model_relinks.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/load_report.h"
#include "appengine/ui/paint_budget.h"
#include "appengine/ui/skin_ui_factory.h"
#include "core/work_clock.h"
#include "graphics/graphics_base.h"
#include "layout/group_layout_cell.h"
#include "system/folder_access.h"
#include "system/paths.h"
#include "system/unwound_command.h"

namespace Orlo::AppEngine {

namespace {

// An object of the enclosing skin that the nested skin sees under its prefixed name: it leaves the
// nested skin's model with the enclosing one's object and comes back with it.
class CSharedObjectRelink final : public IRelink
{
public:
    // The target is borrowed: it owns the relinks.
    CSharedObjectRelink(ISkinModel& target, std::string name) : m_target(target), m_name(std::move(name)) {}
    bool Link(IObjectResolver& resolver, const char* id, bool report) override
    {
        Runtime::IDynamicObject* object =
            FindObjectById<Runtime::IDynamicObject>(resolver, id, report, LinkKey());
        if (!object || !m_target.GetObjects().Add(m_name.c_str(), object, 0))
            return false;
        // Set only once the add succeeded, so that Unlink after a failed first link removes
        // nothing.
        m_object = object;
        return true;
    }
    void Unlink() override
    {
        // The name may belong to another object by now; the entry goes only while it still holds
        // the one Link added.
        if (m_object && Runtime::HoldsObject(m_target.GetObjects(), m_name.c_str(), m_object))
            m_target.Remove(m_name.c_str());
        m_object = nullptr;
    }

private:
    ISkinModel& m_target;
    std::string m_name;
    const Runtime::IDynamicObject* m_object = nullptr;
};

// Names the nested skin defines for itself.
bool IsOwnName(const std::string& name)
{
    for (const char* own : {"window.loaded", "alive"}) {
        const size_t length = std::strlen(own);
        // Matches the name itself or its dotted members: "alive" and "alive.x" are own names,
        // "aliveness" is not.
        if (name.compare(0, length, own) == 0 && (name.size() == length || name[length] == '.'))
            return true;
    }
    return false;
}

// A relative path is resolved against base. IsSameSource relies on the normalising to see two
// spellings of one file as equal.
std::string Normalised(const char* path, const char* base)
{
    Core::CCharString text = MakeSkinPathAbsolute(path, base);
    System::NormalizePath(text);
    return text.GetString();
}

// The plain file name a skin's report may have in its data folder.
std::string ReportFileName(const std::string& requested)
{
    // A name that could lead out of the data folder is replaced, not refused: "logs/a.txt" gives
    // "skin-load.log", "a.txt" stays.
    if (requested.find_first_of("/\\") != std::string::npos || requested == "." || requested == "..")
        return "skin-load.log";
    return requested;
}

// A nested skin's report goes into the skin's data folder through the skin's gate, so it counts
// against the skin's quota: the lines that would pass it are left out. False, with nothing
// written, when the gate has no data folder.
bool WriteReportThroughGate(CoreUtilities::CMemMessageLog& log, const System::CFileGate& gate,
                            const std::string& requested, bool showWarnings, bool showInfos, const char* name)
{
    const std::string data = gate.GetDataFolder();
    if (data.empty())
        return false;
    // True means handled: with no file asked for, or a refusal by the gate below, the caller must
    // not go on to write a report past the gate.
    if (requested.empty())
        return true;
    // Only a plain file name, as for a skin's own report.
    const std::string file = ReportFileName(requested);
    System::CGatedPath staged;
    if (!gate.Reach((std::filesystem::path(data) / file).c_str(), System::EFileAccess::kWrite, staged))
        return true;
    WriteLoadReport(log, staged.GetPath(), showWarnings, showInfos, name);
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(staged.GetPath(), error);
    const uint64_t room = staged.GetRoom();
    if (!error && size > room) {
        std::string text;
        {
            // The inner block closes the stream before the file is resized.
            std::ifstream in(staged.GetPath(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Cuts after the last whole line that fits. With room 10 and the 12 bytes
        // "abcde\nfghij\n", the search from index 9 finds the break at 5 and 6 bytes stay. Room 0
        // is handled apart, since 0 - 1 would wrap round and search the whole text.
        const size_t end = room == 0 ? std::string::npos : text.rfind('\n', room - 1);
        std::filesystem::resize_file(staged.GetPath(), end == std::string::npos ? 0 : end + 1, error);
        if (error)
            return true;
    }
    staged.Commit();
    return true;
}

} // namespace

// Shared between the widget and its posted commands. The destructor nulls the pointer, so a
// command that runs later finds no widget and does nothing.
struct CGUISubSkinLightWidget::SLife
{
    CGUISubSkinLightWidget* widget = nullptr;
};

// A reload deletes the nested skin's widgets: never from a loop that runs inside an event of
// them (a box their press opened).
class CGUISubSkinLightWidget::CReloadCommand final : public System::IRunWhenUnwound
{
public:
    // The request is borrowed from the widget's queue. The destructor nulls the life's widget
    // before it clears the queue, so the pointer is not used after that.
    CReloadCommand(std::shared_ptr<SLife> life, ReloadRequest* request)
        : m_life(std::move(life)), m_request(request)
    {
    }
    void Execute() override
    {
        if (m_life->widget)
            m_life->widget->OnReloadRequest(m_request);
    }

private:
    std::shared_ptr<SLife> m_life;
    ReloadRequest* m_request;
};

// The nested data runs on the enclosing model's timer provider and thread invoker, so the
// enclosing skin must outlive this widget; the destructor still reaches into its model.
CGUISubSkinLightWidget::CGUISubSkinLightWidget(ISkinUI& enclosing, void* context,
                                               const CSkinUIElementsHandler::CHandlerState& snapshot,
                                               CSkinParserContext* parserContext)
    : m_mouseTarget(&GUI::CLightWidget::GetMouseTarget()), m_enclosing(enclosing), m_context(context),
      m_snapshot(snapshot), m_parserContext(parserContext),
      m_data(enclosing.GetModel().GetTimerProvider(), enclosing.GetModel().GetThreadInvoker(), &enclosing,
             enclosing.GetModel().GetCustomPropertyInitFactory(), &m_log),
      m_life(std::make_shared<SLife>())
{
    m_life->widget = this;
    // The wrapper returns the graphics it held, and this widget deletes it. An empty graphics
    // stands in until a real one is set.
    delete m_wrapper.SetGraphics(new Graphics::C2DEmptyGraphics(true, true));
    ConnectGraphics();
    m_data.SetZoom(enclosing.GetZoom());
    m_data.SetDPIScale(enclosing.GetDPIScale());
    if (Core::IEventProvider* enabled = enclosing.GetModel().GetEnableChangedEvent())
        enabled->Connect(&m_enabledFollower);
}

CGUISubSkinLightWidget::~CGUISubSkinLightWidget()
{
    // First, so that a posted command can no longer reach the widget while its members go.
    m_life->widget = nullptr;
    m_queue.clear();
    m_deferred.reset();
    if (Core::IEventProvider* enabled = m_enclosing.GetModel().GetEnableChangedEvent())
        enabled->Disconnect(&m_enabledFollower);
    // The unload puts a fresh empty graphics into the wrapper, so the wrapper is emptied only
    // after it; the other way round that graphics would stay behind.
    UnloadSubSkin();
    DisconnectGraphics();
    delete m_wrapper.SetGraphics(nullptr);
}

void CGUISubSkinLightWidget::OnEnclosingEnabledChanged()
{
    m_data.SetModelEnabled(m_enclosing.GetModel().IsEnabled());
}

// Takes ownership of the graphics, which is deleted when the next one replaces it. Null becomes an
// empty graphics, so the wrapper always has one to size and draw to.
void CGUISubSkinLightWidget::SetGraphics(Graphics::I2DGraphics* graphics)
{
    if (!graphics)
        graphics = new Graphics::C2DEmptyGraphics(true, true);
    delete m_wrapper.SetGraphics(graphics);
    graphics->SetSize(GetSize());
    InvalidateAll();
}

// Only stores the folder, with forward slashes; it counts from the next load or first pass. Null
// or empty means the parser's own base folder.
void CGUISubSkinLightWidget::SetRootFolder(const char* folder)
{
    m_rootFolder = folder ? folder : "";
    for (char& c : m_rootFolder)
        if (c == '\\')
            c = '/';
}

// A relative root folder is resolved against the parser's base folder, so the parser must have its
// context before this call.
std::string CGUISubSkinLightWidget::BaseFolderFor(const CSkinParser& parser) const
{
    std::string base = parser.GetBaseFolder() ? parser.GetBaseFolder() : "";
    if (!m_rootFolder.empty())
        base = Normalised(m_rootFolder.c_str(), base.c_str());
    return base;
}

bool CGUISubSkinLightWidget::ConfineParser(CSkinParser& parser, const std::string& base,
                                           const std::string& path, Core::IMessageLog& log) const
{
    // Without an enclosing skin folder nothing is confined, and the parser gets neither folder nor
    // gate.
    if (m_enclosingSkinFolder.empty())
        return true;
    const System::CFileGate* gate = m_enclosing.GetModel().GetFileGate();
    parser.SetEnclosingSkinFolder(m_enclosingSkinFolder.c_str());
    parser.SetFileGate(gate);
    // A place is accepted when any file is allowed, when it lies in the enclosing skin's folder,
    // or when the gate lets it be read.
    auto inside = [&](const std::string& folder) {
        return System::IsAnyFileAllowed() ||
               System::IsPathInFolder(folder.c_str(), m_enclosingSkinFolder.c_str()) ||
               (gate && gate->IsAllowed(folder.c_str(), System::EFileAccess::kRead));
    };
    if (!inside(base)) {
        log.Log(0,
                ("OUIML_WIDGET: root_path '" + m_rootFolder + "' lies outside the skin's folder; not loaded")
                    .c_str(),
                0);
        return false;
    }
    // Checked apart from the base, since a source can lead out of a base that lies inside. The
    // path is empty for markup.
    if (!path.empty() && !inside(path)) {
        log.Log(0, ("OUIML_WIDGET: '" + path + "' lies outside the skin's folder; not loaded").c_str(), 0);
        return false;
    }
    return true;
}

bool CGUISubSkinLightWidget::ExposeEnclosingObjects()
{
    IAppObjectsDictionary& source = m_enclosing.GetModel().GetObjects();
    IAppObjectsDictionary& target = m_data.GetModel().GetObjects();
    ISkinModelExposure& wanted = m_data.GetModel().GetWantedIds();
    // An enclosing model named "main" shows its object "gain" as "main.gain"; one without a name
    // shows it as "gain".
    const std::string prefix = *m_enclosing.GetModel().GetName()
                                   ? std::string(m_enclosing.GetModel().GetName()) + "."
                                   : std::string();
    // The entries follow the enclosing skin's objects out of its model and back (a collection
    // item's, which a lower count deletes).
    auto relinks = std::make_unique<CModelRelinks>(source);
    // The model takes the relinks over on the next line; this reference still reaches them for the
    // Watch calls below.
    CModelRelinks& follow = *relinks;
    m_data.GetModel().AddDisconnectable(relinks.release(), 1);
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(source.CreateNamesIterator());
    bool result = true;
    for (names->First(); !names->IsDone(); names->Next()) {
        const std::string name = prefix + names->GetValue();
        // Passes over the nested skin's own names, names its first pass did not meet, and names
        // its model already holds. The first pass must therefore have run.
        if (IsOwnName(name) || !wanted.IsIdExposed(name.c_str()) || Runtime::HasObject(target, name.c_str()))
            continue;
        const std::unique_ptr<Core::TIReturnCommand<bool>> first(follow.Watch(
            names->GetValue(), std::make_unique<CSharedObjectRelink>(m_data.GetModel(), name), true));
        // The earlier result stands last, so that one failed link does not keep the later names
        // from being linked.
        result = first && first->Execute() && result;
    }
    return result;
}

bool CGUISubSkinLightWidget::LoadSubSkin(const char* source, int kind, CModelState* state, bool& fileExists)
{
    // Stays true unless the first pass of a file fails and the file is not there; Reload reports
    // the two cases differently.
    fileExists = true;
    // Its scripts run within the enclosing skin's limits, its build-time scripts from the first pass.
    m_data.GetModel().SetScriptSandbox(m_enclosing.GetModel().GetScriptSandbox());
    m_data.GetModel().SetMemoryShare(m_enclosing.GetModel().GetMemoryShare());
    m_data.GetModel().SetWorkClock(m_enclosing.GetModel().GetWorkClock());
    // A reload at run time gets a load's time from here, on the enclosing skin's clock.
    const Core::CWorkTurn turn(m_data.GetModel().GetWorkClock(), Core::CWorkClock::EKind::kLoad);
    // Kept until the unload: the skin's UI collections build their items with it later.
    m_loadParser = std::make_unique<CSkinParser>(&m_log);
    CSkinParser& parser = *m_loadParser;
    if (m_parserContext)
        parser.SetContext(*m_parserContext);
    // What both passes take is held until the nested skin unloads.
    m_elementAccount.Open(m_elementBudget);
    parser.SetElementAccount(&m_elementAccount);
    CSkinUIFactory factory(&m_log, &parser, *this, m_context, nullptr);
    auto& handler = factory.GetHandler();
    if (m_workerContext)
        handler.GetModelFactory().SetWorkerContext(m_workerContext);
    RegisterAppObjects(m_actionFactories, handler.GetModelFactory());
    handler.ApplyState(m_snapshot);
    // The nested skin runs on the enclosing skin's timers: its widgets redraw at that priority.
    m_data.SetRefreshPriorityValue(m_enclosing.GetRefreshPriority());
    handler.GetModelFactory().SetEnableWhenBuilt(m_enclosing.GetModel().IsEnabled());
    // Without a group cell the root is shown at the end. Reload puts the cell's auto layout back
    // before the load because it is read here.
    handler.SetShowRootAtEnd(m_snapshot.groupCell ? m_snapshot.groupCell->IsAutoLayout() : true);
    const std::string base = BaseFolderFor(parser);
    parser.SetBaseFolder(base.c_str());

    const std::string path = kind == kFile ? Normalised(source, base.c_str()) : std::string();
    if (!ConfineParser(parser, base, path, m_log))
        return false;
    const bool preParsed =
        kind == kMarkup ? factory.PreParseString(source) : factory.PreParseFile(path.c_str());
    if (!preParsed) {
        // Asked only after a failure, to tell a missing file from one that could not be parsed.
        if (kind == kFile)
            fileExists = System::FileExists(path.c_str());
        return false;
    }
    // Must stand between the passes: it needs the identifiers the first one gathered, and the
    // second one builds against the objects it adds.
    if (!ExposeEnclosingObjects())
        return false;
    // Context and base folder are set again so that the second pass starts where the first did,
    // whatever the first left in the parser.
    if (m_parserContext)
        parser.SetContext(*m_parserContext);
    parser.SetBaseFolder(base.c_str());
    // Markup is read a first time again by its load.
    if (kind == kMarkup)
        m_elementAccount.Release(CSkinElementBudget::kFirstPass);
    // A nested skin names files under the enclosing skin's rule.
    if (System::CFileGate* outer = m_enclosing.GetModel().GetFileGate()) {
        System::CFileGate& gate = m_data.GetModel().ArmFileGate();
        // Cleared first, so that folders from an earlier load do not add up with the enclosing
        // gate's.
        gate.Clear();
        gate.CopyFolders(*outer);
    }
    bool result = false;
    {
        // What the load makes joins the nested skin's scope.
        const Core::CBuildingScope building(&m_data.GetScope());
        result = kind == kMarkup ? factory.LoadFromString(source, state)
                                 : factory.LoadFromFile(path.c_str(), state);
    }
    // Loaded into a retired item: it waits, stopped, for the item to come back.
    m_data.FollowScope();
    // Only a finished load becomes alive, and Reload captures state only from a live skin, so a
    // half-built one never overwrites the user's values.
    if (result)
        m_data.SetAlive(true);
    return result;
}

void CGUISubSkinLightWidget::ReportNested(const char* name, const char* boxName)
{
    if (m_showMessages)
        ShowLoadReport(m_log, nullptr, m_showWarnings, m_showInfo, boxName);
    const System::CFileGate* gate = m_enclosing.GetModel().GetFileGate();
    // The direct write below is for an enclosing skin without a gate or a gate without a data
    // folder; in the other cases the gated call has dealt with the report, even if it wrote
    // nothing.
    if (!gate || !WriteReportThroughGate(m_log, *gate, m_logFilePath, m_showWarnings, m_showInfo, name)) {
        const std::string reportPath = m_data.GetReportPath(m_logFilePath);
        if (!reportPath.empty())
            WriteLoadReport(m_log, reportPath.c_str(), m_showWarnings, m_showInfo, name);
    }
    m_log.Clear();
}

void CGUISubSkinLightWidget::StartRunTimeLog()
{
    // Where its load's report went: its own file, else the log of the skin it is nested in.
    if (m_logFilePath.empty()) {
        m_log.SetRunTimeForward(m_enclosing.GetModel().GetObjects().GetMessageLog());
        return;
    }
    // Makes the same choice as ReportNested, so that run-time messages follow the load's report.
    const System::CFileGate* gate = m_enclosing.GetModel().GetFileGate();
    if (gate && !gate->GetDataFolder().empty()) {
        m_log.SetRunTimeGatedFile(gate, (std::filesystem::path(gate->GetDataFolder()) / ReportFileName(m_logFilePath)).string());
        return;
    }
    m_log.SetRunTimeFile(m_data.GetReportPath(m_logFilePath));
}

// Replaces the nested skin by the current source and returns whether one was loaded, or true when
// the source is empty. A null state means the live skin's own state is carried over.
bool CGUISubSkinLightWidget::Reload(CModelState* state)
{
    m_log.StopRunTime();
    std::unique_ptr<CModelState> kept;
    if (!state && m_data.IsAlive()) {
        // Lives to the end of the method because state points into it, for the fallback load too.
        kept = std::make_unique<CModelState>();
        CaptureNestedState(*kept);
        state = kept.get();
    }
    Layout::IGroupLayoutCell* cell = m_snapshot.groupCell;
    const bool wasAuto = cell && cell->IsAutoLayout();
    // The cell's auto layout is off while the old widgets go. It is put back before the early
    // return and the load, and set once more, with the second argument true, when the new widgets
    // stand.
    if (cell)
        cell->SetAutoLayout(false, false);
    UnloadSubSkin();
    if (cell)
        cell->SetAutoLayout(wasAuto, false);
    // An empty source is a valid request to show nothing.
    if (m_sources[m_kind].empty())
        return true;

    const std::string reportName =
        m_kind == kMarkup ? std::string("innerOUIML") : Normalised(m_sources[kFile].c_str(), "");
    m_enclosing.WatchCapture(&m_data);
    bool fileExists = true;
    bool result =
        LoadSubSkin(m_sources[m_kind].c_str(), m_kind, state, fileExists) && DrawsWithinPaintBudget();
    // Errors logged by a load that succeeded are reported too, but do not undo it.
    const bool failed = !result || m_log.GetCount(0) > 0;
    // A missing file is not reported yet, since the default may stand in for it. If that loads
    // without errors, nothing is reported and the result is true.
    if (fileExists && failed && !IsLeftToWholeSkin())
        ReportNested(reportName.c_str(), m_kind == kMarkup ? nullptr : reportName.c_str());
    m_log.Clear();
    // A file source falls back to the default file whenever it fails, markup only when m_fallback
    // is set.
    if (!result && (m_kind == kFile || m_fallback)) {
        if (!m_defaultFileSource.empty()) {
            UnloadSubSkin();
            // The unload just before ended the watch, so it is taken up again for the second
            // attempt.
            m_enclosing.WatchCapture(&m_data);
            const std::string fallback = Normalised(m_defaultFileSource.c_str(), "");
            bool unused = true;
            result = LoadSubSkin(fallback.c_str(), kFile, state, unused) && DrawsWithinPaintBudget();
            if (!fileExists && (!result || m_log.GetCount(0) > 0) && !IsLeftToWholeSkin())
                ReportNested(reportName.c_str(), fallback.c_str());
            m_log.Clear();
        } else {
            result = false;
        }
    }
    // Removes what a failed load left half built and ends its capture watch.
    if (!result)
        UnloadSubSkin();
    if (cell)
        cell->SetAutoLayout(wasAuto, true);
    m_loaded = result;
    if (result)
        StartRunTimeLog();
    return result;
}

// Records the new source at once and loads it now, later, or when loading is enabled. The change
// events fire in all three cases, so a listener may hear of a source that is not loaded yet.
void CGUISubSkinLightWidget::SetSource(const char* text, int kind, const CModelState* state)
{
    if (kind != kFile && kind != kMarkup)
        return;
    const std::string wanted = text ? text : "";
    if (IsSameSource(text, kind)) {
        // The same source needs no reload: the state is applied to the running model, from a copy
        // because ApplyState takes it non-const.
        if (state && m_loaded) {
            CModelState copy(*state);
            m_data.GetModel().ApplyState(copy);
        }
        return;
    }
    const bool kindChanged = kind != m_kind;
    m_kind = kind;
    m_sources[kind] = wanted;
    m_loaded = false;
    auto request = std::make_unique<ReloadRequest>();
    // Copied, since a posted or deferred request can outlive the caller's state.
    if (state)
        request->state = std::make_unique<CModelState>(*state);
    // With the nested skin neither alive nor enabled the reload runs here. Otherwise it is posted,
    // because it deletes widgets whose event may be what called this.
    if (!m_data.IsAlive() && !m_data.GetModel().IsEnabled() && m_loadEnabled) {
        Reload(request->state.get());
    } else if (m_loadEnabled) {
        PostRequest(std::move(request));
    } else {
        // Replaces an earlier deferred request, so the last state set wins.
        m_deferred = std::move(request);
    }
    // A change of kind alters both what the file source and what the markup stand for, so both
    // events fire.
    if (kindChanged) {
        m_fileSourceChanged.Notify();
        m_markupChanged.Notify();
    } else if (kind == kFile) {
        m_fileSourceChanged.Notify();
    } else {
        m_markupChanged.Notify();
    }
}

bool CGUISubSkinLightWidget::IsSameSource(const char* text, int kind) const
{
    const std::string wanted = text ? text : "";
    const bool same = kind == m_kind && (kind == kFile ? Normalised(wanted.c_str(), "") ==
                                                             Normalised(m_sources[kFile].c_str(), "")
                                                       : wanted == m_sources[kMarkup]);
    // A non-empty text never equals a stored empty source, even if the two normalise to the same
    // path.
    return same && (!m_sources[kind].empty() || wanted.empty());
}

// Returns true when the reload was posted, false when it ran here. A request carries only a state:
// Reload reads the source when it runs, so an older request loads the newest source.
bool CGUISubSkinLightWidget::PostRequest(std::unique_ptr<ReloadRequest> request)
{
    // Kept for the command, as the queue takes the ownership on the next line.
    ReloadRequest* raw = request.get();
    m_queue.push_back(std::move(request));
    System::IThreadInvoker* invoker = m_data.GetGUIThreadInvoker();
    // The window's invoker deletes a command it refuses.
    if (invoker && invoker->InvokeAsync(new CReloadCommand(m_life, raw), true))
        return true;
    // Refused: reload now.
    std::unique_ptr<ReloadRequest> taken = std::move(m_queue.back());
    m_queue.pop_back();
    Reload(taken->state.get());
    return false;
}

void CGUISubSkinLightWidget::OnReloadRequest(ReloadRequest* request)
{
    // After Disconnect a request still in flight is only removed from the queue.
    if (m_accepting)
        Reload(request->state.get());
    // Erased after the reload, which uses its state, and looked up by pointer because the queue
    // may have changed meanwhile.
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->get() == request) {
            m_queue.erase(it);
            break;
        }
    }
}

// Loads now, without posting. While loading is disabled it leaves a request for SetLoadEnabled to
// run; one already waiting stays, with its state.
bool CGUISubSkinLightWidget::RequestLoad()
{
    if (m_loadEnabled) {
        if (!m_deferred)
            return Reload(nullptr);
        std::unique_ptr<ReloadRequest> deferred = std::move(m_deferred);
        Reload(deferred->state.get());
        return true;
    }
    if (!m_deferred)
        m_deferred = std::make_unique<ReloadRequest>();
    return true;
}

void CGUISubSkinLightWidget::SetLoadEnabled(bool enabled)
{
    if (enabled == m_loadEnabled)
        return;
    m_loadEnabled = enabled;
    if (enabled)
        RunDeferredReload();
}

void CGUISubSkinLightWidget::RunDeferredReload()
{
    if (!m_deferred)
        return;
    // Taken out before it runs, so that a request deferred during the reload is not lost with it.
    std::unique_ptr<ReloadRequest> deferred = std::move(m_deferred);
    if (!m_data.IsAlive() && !m_data.GetModel().IsEnabled())
        Reload(deferred->state.get());
    else
        PostRequest(std::move(deferred));
}

bool CGUISubSkinLightWidget::IsLeftToWholeSkin() const
{
    // While the whole skin loads, a budget refusal belongs to that load, and Reload leaves the
    // report to it.
    return m_elementBudget && m_elementBudget->IsWholeSkinLoading() && m_elementBudget->WasRefused();
}

bool CGUISubSkinLightWidget::DrawsWithinPaintBudget()
{
    // Within the whole skin's load, that load counts what every nested skin draws.
    if (m_elementBudget && m_elementBudget->IsWholeSkinLoading())
        return true;
    // Climbs to the topmost light widget, so that the count covers the whole tree this skin is
    // drawn in and not its own part alone.
    GUI::ILightWidget* top = this;
    while (top->GetParent())
        top = top->GetParent();
    const int64_t limit = PaintBudget::GetLimit(top->GetSize());
    // Exactly the limit still passes.
    if (PaintBudget::CountPixels(*top, limit) <= limit)
        return true;
    m_log.Log(0, PaintBudget::RefusalText("OUIML_WIDGET", limit).c_str(), 0);
    return false;
}

void CGUISubSkinLightWidget::UnloadSubSkin()
{
    m_log.StopRunTime();
    m_enclosing.UnwatchCapture(&m_data);
    // The widgets go before the parser, with which their UI collections build items, and before
    // the element budget they took is given back.
    m_data.Clear();
    m_loadParser.reset();
    m_elementAccount.Release();
    SetGraphics(new Graphics::C2DEmptyGraphics(true, true));
    m_loaded = false;
}

// Runs the first pass alone: any loaded skin is dropped, the source is recorded, and nothing is
// built. Parser and factory end with the call, and the elements count in the caller's account, not
// in this widget's.
bool CGUISubSkinLightWidget::PreParseSubSkin(const char* text, int kind, Core::IMessageLog* log,
                                             CSkinElementAccount* account)
{
    UnloadSubSkin();
    if (kind != kFile && kind != kMarkup)
        return false;
    m_kind = kind;
    m_sources[kind] = text ? text : "";
    if (m_sources[kind].empty())
        return true;
    m_data.GetModel().SetScriptSandbox(m_enclosing.GetModel().GetScriptSandbox());
    m_data.GetModel().SetMemoryShare(m_enclosing.GetModel().GetMemoryShare());
    m_data.GetModel().SetWorkClock(m_enclosing.GetModel().GetWorkClock());
    CSkinParser parser(log);
    if (m_parserContext)
        parser.SetContext(*m_parserContext);
    parser.SetElementAccount(account);
    const std::string base = BaseFolderFor(parser);
    parser.SetBaseFolder(base.c_str());
    const std::string path = kind == kFile ? Normalised(m_sources[kFile].c_str(), base.c_str()) : std::string();
    // ConfineParser needs a log to write to; without one from the caller its message is dropped
    // here.
    CoreUtilities::CMemMessageLog unreported;
    if (!ConfineParser(parser, base, path, log ? *log : unreported))
        return false;
    CSkinUIFactory factory(log, &parser, *this, m_context, nullptr);
    RegisterAppObjects(m_actionFactories, factory.GetModelFactory());
    factory.GetHandler().ApplyState(m_snapshot);
    return kind == kFile ? factory.PreParseFile(path.c_str())
                         : factory.PreParseString(m_sources[kMarkup].c_str());
}

void CGUISubSkinLightWidget::Disconnect()
{
    // Set first, so that requests already posted no longer load. Unlike UnloadSubSkin, this leaves
    // the parser and the graphics in place.
    m_accepting = false;
    m_enclosing.UnwatchCapture(&m_data);
    m_data.Clear();
    m_elementAccount.Release();
}

} // namespace Orlo::AppEngine
