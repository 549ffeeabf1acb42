#include "appengine/model/model_root_handlers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_exposure.h"
#include "appengine/model/model_object_factories.h"
#include "appengine/model/model_triggers.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/model/worker_skin_model.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "core/scope_tree.h"
#include "system/folder_access.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;

namespace {

constexpr int kError = 0;
constexpr int kWarning = 1;

void Log(const CSkinModelFactory& factory, int kind, const std::string& text)
{
    LogModelMessage(factory, kind, text.c_str());
}

bool IsEmpty(const char* text)
{
    return !text || !*text;
}

// The attribute as a path through the skin documents' file lookup: relative to the document's
// folder, a drive path left as written, a file found in another letter case named as on disk.
std::string GetFilePath(CSkinModelFactory& factory, const IConstNamedAttributes& attributes, const char* name)
{
    CSkinParser* parser = factory.GetParser();
    std::unique_ptr<char[]> path(parser ? parser->GetFileAttribute(attributes, name, "", nullptr)
                                        : GetAbsolutePath(attributes, name, ""));
    return path ? path.get() : "";
}

std::string GetCurrentFile(const CSkinModelFactory& factory)
{
    const char* file = factory.GetParser() ? factory.GetParser()->GetCurrentFile() : nullptr;
    return file ? file : "";
}

// The engine of the enclosing model when the factory builds a collection item, else the model's.
IAppScriptEngine* GetScriptEngine(CSkinModelFactory& factory)
{
    return factory.GetTargetModel().GetScriptEngine();
}

bool StartScript(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    const char* src = attributes.GetValue("src");
    const char* script = attributes.GetValue("script");
    if (!src && !script) {
        Log(factory, kError, "SCRIPT: missing mandatory src attribute.");
        return false;
    }
    IAppScriptEngine* engine = GetScriptEngine(factory);
    if (!engine) {
        Log(factory, kWarning, "SCRIPT: current engine does not supports scripts.");
        return false;
    }
    if (factory.GetSkinModel()) {
        Log(factory, kError, "cannot use SCRIPT tag inside of a collection - tag is ignored.");
        return false;
    }
    if (!factory.IsPreParsed())
        factory.RequireIds(attributes.GetValue("requires"));

    CSkinParser* parser = factory.GetParser();
    if (!IsEmpty(script)) {
        const Core::CCharString name = factory.MakeScriptSectionName(GetCurrentFile(factory).c_str());
        const int line = parser ? parser->GetCurrentLine() - 1 : 0;
        return engine->AddScriptCode(name.GetString(), script, factory.GetMessageLog(), line);
    }
    if (IsEmpty(src))
        return true;
    const std::string path = GetFilePath(factory, attributes, "src");
    // A script file lies where the skin may read; adding it lets its code read nothing more.
    if (parser && !parser->CheckSkinFile(path.c_str(), "SCRIPT"))
        return false;
    // Its text counts as an included document's: a hundred elements naming one large file held
    // a copy each until the scripts were compiled.
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && parser && !parser->TakeText("SCRIPT", int64_t(std::min<uintmax_t>(size, INT64_MAX))))
        return false;
    if (!IsTrue(attributes, "preprocess"))
        return engine->AddScriptFile(path.c_str(), factory.GetMessageLog());

    char* raw = nullptr;
    // The loader has logged why; the element adds nothing and the document goes on.
    if (!LoadFileToBuffer(path.c_str(), &raw, factory.GetMessageLog()))
        return true;
    std::unique_ptr<char[]> text(raw);
    std::unique_ptr<char[]> expanded;
    if (parser) {
        // Variables such as _FILE_ and _DIR_ name the script while its text is expanded.
        const std::string document = GetCurrentFile(factory);
        parser->SetCurrentFile(path.c_str());
        char* result = nullptr;
        parser->ExpandText(text ? text.get() : "", &result);
        expanded.reset(result);
        parser->SetCurrentFile(document.c_str());
    }
    const char* code = expanded ? expanded.get() : (text ? text.get() : "");
    const Core::CCharString name = factory.MakeScriptSectionName(path.c_str());
    return engine->AddScriptCode(name.GetString(), code, factory.GetMessageLog(), 0);
}

bool StartScriptObjectClass(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    IAppScriptEngine* engine = GetScriptEngine(factory);
    if (!engine) {
        Log(factory, kWarning, "SCRIPT_OBJECT_CLASS: current engine does not supports scripts.");
        return false;
    }
    return engine->SetObjectClass(attributes.GetValue("object_id"), attributes.GetValue("class_name"));
}

bool StartPersistentObjects(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    const char* ids = attributes.GetValue("param_ids");
    if (!ids)
        ids = attributes.GetValue("object_ids");
    factory.RequireIds(ids, &factory.GetPersistentIds());
    return true;
}

bool StartExposedObjects(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    // The pre-parse has put them in the exposure filter already.
    if (!factory.IsPreParsed())
        factory.RequireIds(attributes.GetValue("object_ids"), &factory.GetExposedIds());
    return true;
}

// A worker refused: the document's log says why, and so does the skin's once when the document
// is a collection item's, whose log is not passed on.
bool RefuseWorker(CSkinModelFactory& factory, const std::string& text)
{
    Log(factory, kError, text);
    CWorkerModelContext::CBudget& budget = *factory.GetWorkerContext().budget;
    if (budget.log && budget.log != factory.GetMessageLog() && !std::exchange(budget.told, true))
        budget.log->Log(kError, text.c_str(), 0);
    return false;
}

// Refuses a worker the skin may not have: nested too deep, its document already open above it,
// or one worker more than the skin's cap.
bool MayCreateWorker(CSkinModelFactory& factory, const std::string& path)
{
    const CWorkerModelContext& context = factory.GetWorkerContext();
    if (context.depth >= CWorkerModelContext::kMaxNesting)
        return RefuseWorker(factory, "cannot create worker model, worker models are nested deeper than " +
                                         std::to_string(CWorkerModelContext::kMaxNesting) + " levels: '" +
                                         path + "'");
    const auto& open = context.openDocuments;
    if (path == GetCurrentFile(factory) || std::find(open.begin(), open.end(), path) != open.end())
        return RefuseWorker(factory, "cannot create worker model, '" + path + "' includes itself");
    const int workers = context.budget->workers.load();
    if (workers >= context.budget->maxWorkers)
        return RefuseWorker(factory, "cannot create worker model, the skin already runs " +
                                         std::to_string(workers) + " worker models (the limit)");
    const int leaving = context.budget->leaving.load();
    if (workers + leaving >= 2 * context.budget->maxWorkers)
        return RefuseWorker(factory, "cannot create worker model, the workers of " + std::to_string(leaving) +
                                         " removed collection items are still stopping");
    return true;
}

// A worker's place in its skin's count, from before its document is read (the workers that
// document declares count after it) until the worker is disconnected: a list emptied and filled
// again in one turn starts its new workers while the removed items wait for deletion.
class CWorkerPlace final : public Core::IDisconnect
{
public:
    explicit CWorkerPlace(std::shared_ptr<CWorkerModelContext::CBudget> budget) : m_budget(std::move(budget))
    {
        ++m_budget->workers;
    }
    ~CWorkerPlace() override { --(m_leaving ? m_budget->leaving : m_budget->workers); }
    CWorkerPlace(const CWorkerPlace&) = delete;
    CWorkerPlace& operator=(const CWorkerPlace&) = delete;

    // IDisconnect: the worker has been disconnected before it (disabled, its thread idle).
    void Disconnect() override
    {
        if (std::exchange(m_leaving, true))
            return;
        --m_budget->workers;
        ++m_budget->leaving;
    }

private:
    std::shared_ptr<CWorkerModelContext::CBudget> m_budget;
    bool m_leaving = false;
};

// One import of a worker: it follows the model it imports out of the enclosing model and back (a
// collection item's worker, which a lower count retires).
class CWorkerImportRelink final : public IRelink
{
public:
    CWorkerImportRelink(CWorkerSkinModel& worker, int slot)
        : m_worker(worker), m_alive(worker.GetAliveToken()), m_slot(slot)
    {
    }
    bool Link(IObjectResolver& resolver, const char* id, bool report) override
    {
        if (!*m_alive || m_worker.IsImported(m_slot))
            return *m_alive;
        ISkinModel* model = FindObjectById<ISkinModel>(resolver, id, report, LinkKey());
        return model && m_worker.Import(m_slot, *model);
    }
    void Unlink() override
    {
        if (*m_alive)
            m_worker.Unimport(m_slot);
    }

private:
    CWorkerSkinModel& m_worker;
    std::shared_ptr<const bool> m_alive;
    int m_slot;
};

// Imports the models named by "imported_models" into the worker; the first that fails stops. The
// identifiers imported, to follow once the worker is taken.
bool ImportModels(CSkinModelFactory& factory, const IConstNamedAttributes& attributes,
                  CWorkerSkinModel& worker, std::vector<std::pair<std::string, int>>& imports)
{
    bool result = true;
    Detail::ForEachListItem(attributes.GetValue("imported_models"), [&](const char* id) {
        if (!result)
            return;
        const int slot = worker.AddImport();
        // A miss is told in the factory's log, the load's: the model's own log is not the load's
        // while a skin's elements are parsed, and the skin failed to load with no reason given.
        const bool found = Runtime::WithTypedObject<ISkinModel>(
            factory.GetObjects(), id, factory.GetMessageLog(),
            GetKindWord(Runtime::TTypeInfo<ISkinModel>::GetInstance()),
            [&](ISkinModel& model) { result = worker.Import(slot, model); });
        if (!found && !Runtime::HasObject(factory.GetObjects(), id))
            Log(factory, kError,
                std::string("cannot create worker model, the model '") + id +
                    "' it imports does not exist when it is built (a collection item's worker is built after "
                    "the document's elements: a worker in an item of a later collection may import it)");
        result = found && result;
        imports.emplace_back(id, slot);
    });
    return result;
}

// Sets up the parser and the factory of a worker's document declared in factory's.
void PrepareWorkerBuild(CSkinModelFactory& factory, CSkinParser& parser, CSkinModelFactory& builder)
{
    // The worker's document names files under the skin's rule, as the skin's own do, and its
    // elements count with the skin's: the worker lives as long as the enclosing model.
    if (const CSkinParser* outer = factory.GetParser()) {
        parser.SetEnclosingSkinFolder(outer->GetSkinFolder());
        parser.SetFileGate(outer->GetFileGate());
        parser.SetElementAccount(outer->GetElementAccount());
    }
    const CWorkerModelContext& context = factory.GetWorkerContext();
    auto nested = std::make_shared<CWorkerModelContext>();
    nested->budget = context.budget;
    nested->depth = context.depth + 1;
    nested->openDocuments = context.openDocuments;
    nested->openDocuments.push_back(GetCurrentFile(factory));
    builder.SetWorkerContext(nested);
    // The main model's build enables the worker, on the worker's own thread.
    builder.SetEnableWhenBuilt(false);
}

// A prototype's worker: its document built for its objects' names only, on this thread and with
// no thread of its own, whose objects the prototype exposes as an item's worker's. What fails is
// the items' to report: they build the worker for real.
void DeclareWorkerNames(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    const CWorkerModelContext& context = factory.GetWorkerContext();
    const std::string path = GetFilePath(factory, attributes, "src");
    const auto& open = context.openDocuments;
    CSkinParser* outer = factory.GetParser();
    // The names are exposed as a worker's are, through proxies on the model's thread.
    if (!factory.GetOwnerModel()->GetThreadInvoker() || context.depth >= CWorkerModelContext::kMaxNesting ||
        path == GetCurrentFile(factory) || std::find(open.begin(), open.end(), path) != open.end() ||
        (outer && !outer->IsSkinFile(path.c_str())))
        return;
    ISkinModel& owner = *factory.GetOwnerModel();
    CoreUtilities::CMemMessageLog quiet;
    auto names = std::make_unique<CSkinModel>(nullptr, owner.GetThreadInvoker(), nullptr, &quiet);
    names->SetScriptSandbox(factory.GetTargetModel().GetScriptSandbox());
    names->SetMemoryShare(owner.GetMemoryShare());
    names->SetWorkClock(owner.GetWorkClock());
    {
        CSkinParser parser(&quiet);
        CSkinModelFactory builder(&quiet, &parser, names.get(), nullptr);
        PrepareWorkerBuild(factory, parser, builder);
        builder.SetPrototypeDocument(true);
        if (!builder.PreParseModel(path.c_str()) || !builder.ParseModel(path.c_str(), false))
            return;
    }
    names->SetMessageLog(nullptr);
    if (const char* id = attributes.GetValue("id"))
        names->SetName(id);
    CSkinModel& model = *names;
    AdoptObject(owner, names.release());
    ExposeModel(owner, model, &factory.GetWantedIds());
}

bool StartWorkerModel(CSkinModelFactory& factory, const IConstNamedAttributes& attributes)
{
    if (IsEmpty(attributes.GetValue("src"))) {
        Log(factory, kError, "cannot create worker model, src field is empty");
        return false;
    }
    // A collection's prototype is built for its objects' names only: it starts no thread (each
    // level of a chain of items declaring workers built its next level twice) but has the
    // worker's names, which the skin's scripts declare the items' class from.
    if (factory.IsPrototypeBuild()) {
        DeclareWorkerNames(factory, attributes);
        return true;
    }
    const std::string path = GetFilePath(factory, attributes, "src");
    CSkinParser* outer = factory.GetParser();
    if ((outer && !outer->CheckSkinFile(path.c_str(), "WORKER_MODEL")) || !MayCreateWorker(factory, path))
        return false;
    CWorkerModelContext& context = factory.GetWorkerContext();

    auto place = std::make_unique<CWorkerPlace>(context.budget);
    std::unique_ptr<CWorkerSkinModel> worker;
    {
        // A worker declared by a worker's document joins the enclosing worker's own scope, on the
        // thread that made that worker, so the stops and the end of the scopes above reach it;
        // one in an item joins the item's.
        Core::CScope* scope = Core::CBuildingScope::Current();
        if (!scope || scope == context.documentScope)
            scope = context.workerScope;
        const Core::CBuildingScope building(scope);
        worker = std::make_unique<CWorkerSkinModel>(context.budget->counter);
    }
    if (!worker->StartLoop(-1.0f)) {
        Log(factory, kError, "cannot create worker model, no thread could be started for '" + path + "'");
        return false;
    }
    ISkinModel& model = worker->GetModel();
    Core::IMessageLog* log = factory.GetMessageLog();
    worker->GetSkinModel().SetMessageLog(log);
    // The worker's scripts and recorders run within the skin's limits, and its objects and scripts name files
    // through the skin's gate, within its quota (without a gate a worker's actions wrote anywhere).
    model.SetScriptSandbox(factory.GetTargetModel().GetScriptSandbox());
    model.SetMemoryShare(factory.GetTargetModel().GetMemoryShare());
    model.SetWorkClock(factory.GetTargetModel().GetWorkClock());
    worker->GetLoop().SetWorkClock(factory.GetTargetModel().GetWorkClock());
    if (System::CFileGate* gate = factory.GetTargetModel().GetFileGate())
        worker->GetSkinModel().ArmFileGate().CopyFolders(*gate);

    bool result = false;
    std::vector<std::pair<std::string, int>> imports;
    {
        // The worker's objects run on its thread: they join its document's scope, which the
        // worker stops and starts there, never a scope of the GUI thread's. Its collections'
        // items stand below it, and their workers with them.
        const Core::CBuildingScope document(&worker->GetDocumentScope());
        CSkinParser parser(log);
        CSkinModelFactory builder(log, &parser, &model, nullptr);
        PrepareWorkerBuild(factory, parser, builder);
        builder.GetWorkerContext().workerScope = &worker->GetOwnScope();
        builder.GetWorkerContext().documentScope = &worker->GetDocumentScope();

        if (!builder.PreParseModel(path.c_str()))
            Log(factory, kError, "Fatal error: model parsing failed");
        else if (ImportModels(factory, attributes, *worker, imports))
            result = builder.ParseModel(path.c_str(), false);
    }

    CWorkerSkinModel* raw = worker.get();
    if (result) {
        if (const char* id = attributes.GetValue("id"))
            model.SetName(id);
        raw->KeepImportsUnexposed();
        factory.GetOwnerModel()->AddDisconnectable(worker.release(), 1);
        // Outside any scope (a model built outside the skin's) it retires with its model.
        if (!raw->GetScope())
            factory.GetOwnerModel()->AddRetirable(raw);
        for (const auto& [id, slot] : imports)
            factory.LinkNow(id.c_str(), std::make_unique<CWorkerImportRelink>(*raw, slot));
        factory.GetOwnerModel()->AddDisconnectable(place.release(), 1);
        result = ExposeModel(*factory.GetOwnerModel(), model, &factory.GetWantedIds());
        factory.QueuePostBuild(new CWorkerModelPostBuildCommand(raw));
    }
    raw->GetSkinModel().SetMessageLog(nullptr);
    // A worker the model did not take stops its thread here.
    worker.reset();
    return result;
}

} // namespace

CWorkerModelContext& CSkinModelFactory::GetWorkerContext()
{
    return *ShareWorkerContext();
}

const std::shared_ptr<CWorkerModelContext>& CSkinModelFactory::ShareWorkerContext()
{
    if (!m_workerContext) {
        m_workerContext = std::make_shared<CWorkerModelContext>();
        m_workerContext->budget->log = GetTargetModel().GetObjects().GetMessageLog();
    }
    return m_workerContext;
}

void CSkinModelFactory::SetWorkerContext(std::shared_ptr<CWorkerModelContext> context)
{
    m_workerContext = std::move(context);
}

bool CSkinModelFactory::RemoveActionFactory(const char* typeName)
{
    return typeName && m_hostActionFactories.Erase(typeName);
}

Core::CCharString CSkinModelFactory::MakeScriptSectionName(const char* path)
{
    const Core::CCharString key(path ? path : "");
    const int32_t count = ++m_scriptSectionCounters[key];
    Core::CCharString name(key);
    name.Append("#");
    name.Append(std::to_string(count).c_str());
    return name;
}

void RegisterModelRootHandlers(CSkinModelFactory& factory, CSkinParser& parser)
{
    AddModelStartHandler(parser, "SCRIPT", factory, &StartScript);
    AddModelStartHandler(parser, "SCRIPT_OBJECT_CLASS", factory, &StartScriptObjectClass);
    AddModelStartHandler(parser, "WORKER_MODEL", factory, &StartWorkerModel);
    AddModelStartHandler(parser, "PERSISTENT_PARAMS", factory, &StartPersistentObjects);
    AddModelStartHandler(parser, "PERSISTENT_OBJECTS", factory, &StartPersistentObjects);
    AddModelStartHandler(parser, "EXPOSED_OBJECTS", factory, &StartExposedObjects);
}

} // namespace Orlo::AppEngine
