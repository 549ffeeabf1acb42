#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "appengine/model/model_lookup.h"
#include "appengine/model/model_relinks.h"
#include "appengine/model/script_engine.h"
#include "appengine/skin/skin_model_exposure.h"
#include "appengine/skin/template_parser.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/message_log.h"
#include "core/named_attributes.h"
#include "core/string_tokenizer.h"
#include "datamodel/multiple_links.h"
#include "math/parametrized_function.h"

namespace Orlo::Core {
class ICapture;
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::AppEngine {

class CModelState;
class CSkinCollectionBase;
struct CWorkerModelContext;
class CSkinParser;
class ISkinCollectionItemFactory;
class ISkinModel;

// What the build asks of the target model's script engine, when it has one. Without a lookup of
// its own (SetScriptEngineLookup), the build asks the target model's existing script engine.
class IModelBuildScripts
{
public:
    // Declares the objects to the engine before the script model is built.
    virtual bool PreCompile(IAppObjectsDictionary& objects, Core::IMessageLog* log) = 0;
    virtual bool BuildScriptModel(IAppObjectsDictionary& objects, Core::IMessageLog* log) = 0;
    virtual bool Compile(Core::IMessageLog* log) = 0;
    virtual ~IModelBuildScripts() = default;
};

// The build's steps as calls of a skin model's script engine.
class CScriptEngineBuildSteps final : public IModelBuildScripts
{
public:
    explicit CScriptEngineBuildSteps(IAppScriptEngine& engine) : m_engine(engine) {}
    bool PreCompile(IAppObjectsDictionary& objects, Core::IMessageLog* log) override
    {
        return m_engine.DeclareObjects(&objects, log);
    }
    bool BuildScriptModel(IAppObjectsDictionary& objects, Core::IMessageLog* log) override
    {
        return m_engine.AttachObjects(&objects, log);
    }
    bool Compile(Core::IMessageLog* log) override { return m_engine.Build(log); }

private:
    IAppScriptEngine& m_engine;
};

// Builds the non-visual part of a skin or of a model document: registers the model elements'
// handlers in a parser for the pre-parse (which only learns the identifiers a document uses) and
// for the parse (which creates the objects in the owner model), queues the references between
// objects as commands, and runs them when MODEL ends (BuildModel). One document at a time; the
// parser, the models and the log are borrowed and must outlive the factory. One thread.
class CSkinModelFactory : public virtual ICustomAppModel
{
public:
    static constexpr const char* kMarkupVersion = "2.7.4";
    // Pre-parse replays of a COLLECTION's content with item variables; a larger "max_count"
    // replays this many items and warns.
    static constexpr int kDefaultMaxPreParsedItems = 4096;

    // owner must not be null; skin is the enclosing model or null.
    CSkinModelFactory(Core::IMessageLog* log, CSkinParser* parser, ISkinModel* owner, ISkinModel* skin);
    CSkinModelFactory(const CSkinModelFactory&) = delete;
    CSkinModelFactory& operator=(const CSkinModelFactory&) = delete;
    virtual ~CSkinModelFactory();

    // Passes.
    bool PreParseModel(const char* path);
    bool ParseModel(const char* path, bool preParse);
    // The MODEL end handler: links, compiles, restores the saved state and enables the model.
    // Every step runs even after a failure; false when one failed.
    bool BuildModel();
    // Fill the parser's handler tables for one pass (the skin loader calls them before
    // registering its own handlers).
    virtual void RegisterPreParseHandlers();
    virtual void RegisterParseHandlers();
    void ExportDefinesToParser();
    void Reset();

    // Action types.
    bool RegisterBuiltinActionFactory(const char* typeName, ICustomActionFactory* factory, int owned);
    // Host types first, then built-in ones; null when neither has the name.
    const SActionFactoryEntry* FindActionFactory(const char* typeName) const;
    const ActionFactoryMap& GetHostActionFactories() const { return m_hostActionFactories; }

    // ICustomAppModel
    bool AddActionFactory(const char* typeName, ICustomActionFactory* factory, int owned) override;
    // Withdraws a host action type (an owned factory is deleted); false when none has the name.
    bool RemoveActionFactory(const char* typeName);
    void SetDefine(const char* name, const char* value) override;
    const Containers::CNamedAttributes& GetDefines() const { return m_defines; }

    // Models and helpers.
    void SetSkinModel(ISkinModel* skin);
    ISkinModel* GetOwnerModel() const { return m_owner; }
    ISkinModel* GetSkinModel() const { return m_skin; }
    ISkinModel& GetTargetModel() const { return m_skin ? *m_skin : *m_owner; }
    // The script engine factory of the target model; the one it replaces comes back.
    virtual IAppScriptEngineFactory* SetScriptEngineFactory(IAppScriptEngineFactory* factory);
    IAppObjectsDictionary& GetObjects() const { return *m_objects; }
    IObjectResolver& GetResolver() { return m_resolver; }
    ISkinModelExposure& GetWantedIds() const { return *m_wantedIds; }
    ISkinModelExposure& GetExposedIds() const { return *m_exposedIds; }
    CSkinModelExposure& GetPersistentIds() { return m_persistentIds; }
    Core::IMessageLog* GetMessageLog() const { return m_log; }
    CSkinParser* GetParser() const { return m_parser; }
    void SetCaptureObject(Core::ICapture* capture) { m_capture = capture; }
    // The model the next build fills: a UI collection builds item after item with one factory.
    // What the previous build left is dropped.
    void SetOwnerModel(ISkinModel* owner);
    Core::ICapture* GetCaptureObject() const { return m_capture; }
    void SetSavedState(CModelState* state) { m_savedState = state; }
    void SetEnableWhenBuilt(bool enable) { m_enableWhenBuilt = enable; }
    bool IsPreParsed() const { return m_preParsed; }
    bool IsPrototypeBuild() const { return m_prototypeBuild; }
    // The next document's MODEL builds a prototype: its objects for their names only (a worker
    // declared by a collection's prototype, which starts no thread).
    void SetPrototypeDocument(bool prototype) { m_prototypeDocument = prototype; }
    int GetImportFlags() const { return m_itemContextFlags; }
    void SetMaxPreParsedItems(int count) { m_maxPreParsedItems = count; }
    // Where the build finds the target model's script engine (null: no engine).
    void SetScriptEngineLookup(std::function<IModelBuildScripts*(ISkinModel&)> lookup);
    IModelBuildScripts* GetExistingScriptEngine() const;

    // Identifiers.
    // Adds every ';'-separated identifier (empty ones included) to set, or to the wanted ones.
    void RequireIds(const char* ids, ISkinModelExposure* set = nullptr);
    // Adds one identifier to the persistent identifiers.
    void RequireId(const char* id);
    // Adds the attribute's text, unsplit, to the wanted identifiers.
    void RequireIdAttribute(const Containers::IConstNamedAttributes& attributes, const char* name);
    void RegisterPersistentAndExposed(const char* id, const Containers::IConstNamedAttributes& attributes);
    // Marks every parameter, curve and surface variable of the formula as wanted; null (a
    // formula that did not build) logs "<name>: cannot create object (invalid formula)".
    template <class T>
    bool RequireFormulaIds(const char* name, const Math::TIParametrizedFunction<T>* formula);
    bool ReadLinkIds(const Containers::IConstNamedAttributes& attributes, Core::CCharString& from,
                     Core::CCharString& to);
    bool ReadConnectionIds(const Containers::IConstNamedAttributes& attributes, Core::CCharString& id1,
                           Core::CCharString& id2);
    // False, with an error naming the element, when the ';'-separated list has more than max
    // entries.
    bool CheckListLength(const char* ids, int max);
    // False, with an error naming the element, when "item_name" is longer than a collection takes.
    bool CheckItemName(const Containers::IConstNamedAttributes& attributes);

    // Command queues; the factory owns what it is given.
    void QueuePreLink(Core::TIReturnCommand<bool>* command);
    void QueueLink(Core::TIReturnCommand<bool>* command);
    void QueueCount(Core::TIReturnCommand<bool>* command);
    void QueuePostBuild(Core::TIReturnCommand<bool>* command);
    void QueueCollection(CSkinCollectionBase* collection);
    int GetLinkCommandCount() const { return static_cast<int>(m_linkCommands.size()); }
    // Queues a link that follows its identifier in and out of the model (an object of a
    // collection item): the owner model keeps it, undoes it when the object leaves and makes it
    // again when the identifier comes back.
    void QueueRelink(const char* id, std::unique_ptr<IRelink> link, bool report);
    // The same at the pre-link step (a FOREACH's sources, which the collections' precompile reads).
    void QueuePreRelink(const char* id, std::unique_ptr<IRelink> link, bool report);
    // The same made now, for an identifier that was just found or is about to come.
    void LinkNow(const char* id, std::unique_ptr<IRelink> link);

    // Enables object unless "<prefix>enabled" is false; with an "id" whose
    // "<id>.<prefix>enabled" is wanted, registers a boolean parameter over its enabled state.
    bool ExposeEnabled(Core::IEnable& object, const Containers::IConstNamedAttributes& attributes,
                       const char* prefix);
    // Configures a multi-link from its attributes and queues the connections of its "from"
    // (sources) and "to" (targets) identifiers; false (nothing queued) without both.
    template <class ISource, class ITarget>
    bool BuildMultiLink(const Containers::IConstNamedAttributes& attributes,
                        DataModel::TMultipleCaptureObjectLink<ISource, ITarget>& link);
    // Queues one connection per identifier of the ';'-separated list. Without report a missing
    // identifier adds an empty entry silently, so the objects after it keep their indices.
    template <class Selector, class I>
    void QueueSelectorObjects(Selector& selector, const char* ids, bool report);

    // Worker models this factory builds (nesting, the documents open above it, the per-skin cap);
    // made on first use. A factory that builds a worker hands the worker's factory a nested one;
    // the factories of its collection items and nested skins are given this one.
    CWorkerModelContext& GetWorkerContext();
    const std::shared_ptr<CWorkerModelContext>& ShareWorkerContext();
    void SetWorkerContext(std::shared_ptr<CWorkerModelContext> context);
    // The next section name of a script file: path, '#' and how many sections it named so far.
    Core::CCharString MakeScriptSectionName(const char* path);

    // MODEL start with the caller's prototype flag (collection items call it directly).
    bool StartModel(const Containers::IConstNamedAttributes& attributes, bool prototypeBuild);
    // Collection item factories made by the skin loader's own end handlers.
    bool AttachCollectionItemFactory(ISkinCollectionItemFactory* factory);
    bool AttachForEachItemFactory(ISkinCollectionItemFactory* factory);
    // The COLLECTION and FOREACH handlers (the skin loader runs them under its own ends), and
    // the collection the last start made, until its end (null when it made none).
    bool StartCollection(const Containers::IConstNamedAttributes& attributes);
    bool StartForEach(const Containers::IConstNamedAttributes& attributes);
    bool EndCollection();
    bool EndForEach();
    CSkinCollectionBase* GetPendingCollection(bool forEach) const
    {
        return forEach ? m_pendingForEach : m_pendingCollection;
    }

protected:
    void LogMessage(int kind, const char* text) const;

    // Pre-parse handlers.
    bool PreStartModel(const Containers::IConstNamedAttributes& attributes);
    bool PreStartObject(const Containers::IConstNamedAttributes& attributes);
    bool PreStartParamIdObject(const Containers::IConstNamedAttributes& attributes);
    bool PreStartCurveIdObject(const Containers::IConstNamedAttributes& attributes);
    bool PreStartCurveValueParam(const Containers::IConstNamedAttributes& attributes);
    bool PreStartSurfaceValueParam(const Containers::IConstNamedAttributes& attributes);
    bool PreStartGroup(const Containers::IConstNamedAttributes& attributes);
    bool PreStartFormulaParam(const Containers::IConstNamedAttributes& attributes);
    bool PreStartFormulaCurve(const Containers::IConstNamedAttributes& attributes);
    bool PreStartFormulaSurface(const Containers::IConstNamedAttributes& attributes);
    bool PreStartLink(const Containers::IConstNamedAttributes& attributes);
    bool PreStartMultiLink(const Containers::IConstNamedAttributes& attributes);
    bool PreStartConnection(const Containers::IConstNamedAttributes& attributes);
    bool PreStartObjectList(const Containers::IConstNamedAttributes& attributes);
    bool PreStartStringSelector(const Containers::IConstNamedAttributes& attributes);
    bool PreStartExposedObjects(const Containers::IConstNamedAttributes& attributes);
    bool PreStartScript(const Containers::IConstNamedAttributes& attributes);
    bool PreStartAction(const Containers::IConstNamedAttributes& attributes);
    bool PreStartActionTrigger(const Containers::IConstNamedAttributes& attributes);
    bool PreStartFunctionInvokeAction(const Containers::IConstNamedAttributes& attributes);
    bool PreStartCollection(const Containers::IConstNamedAttributes& attributes);
    bool PreEndCollection();
    bool PreEndForEach();

    // Parse handlers of this part of the factory.
    bool StartModelElement(const Containers::IConstNamedAttributes& attributes);

private:
    template <class T, class Build>
    bool PreStartFormula(const Containers::IConstNamedAttributes& attributes, Build build);
    void AddWanted(const Containers::IConstNamedAttributes& attributes, const char* name);
    void RequireIdsBoth(const char* ids);
    bool PreParseCustomAction(const SActionFactoryEntry& entry,
                              const Containers::IConstNamedAttributes& attributes);
    // Ends a pre-parse recording and replays it with the item variables.
    std::unique_ptr<IParsedTemplate>
    EndPreRecording(std::unique_ptr<Containers::CNamedAttributes>& attributes);
    void Replay(IParsedTemplate& content, const Containers::IConstNamedAttributes& variables);
    bool EndItemContent(CSkinCollectionBase*& pending);
    bool AttachItemFactory(CSkinCollectionBase*& pending, ISkinCollectionItemFactory* factory);
    template <class List> static bool RunAll(List& commands);
    void ClearCommands();
    void ImportParserVariables();
    // "alive" and, over the GUI capture, "gui.BeginCapture", "gui.EndCapture", "gui.capturing"
    // when they are wanted and not there yet.
    void AddModelBuiltins();

    using CommandList = std::vector<std::unique_ptr<Core::TIReturnCommand<bool>>>;

    CModelState* m_savedState = nullptr;
    CommandList m_preLinkCommands;
    std::vector<CSkinCollectionBase*> m_collections;
    CommandList m_countCommands;
    CommandList m_linkCommands;
    CommandList m_postBuildCommands;
    CSkinModelExposure m_persistentIds{false};
    Core::IMessageLog* m_log;
    CSkinParser* m_parser;
    ISkinModel* m_owner;
    ISkinModel* m_skin = nullptr;
    IAppObjectsDictionary* m_objects = nullptr;
    ISkinModelExposure* m_wantedIds = nullptr;
    ISkinModelExposure* m_exposedIds = nullptr;
    CAppObjectsResolver m_resolver{nullptr};
    // The owner model's, made by the first relink of a build.
    CModelRelinks* Relinks();
    CModelRelinks* m_relinks = nullptr;
    bool m_preParsed = false;
    CSkinCollectionBase* m_pendingForEach = nullptr;
    CSkinCollectionBase* m_pendingCollection = nullptr;
    int32_t m_itemContextFlags = 0;
    Containers::CNamedAttributes m_defines;
    std::map<Core::CCharString, int32_t> m_scriptSectionCounters;
    ActionFactoryMap m_hostActionFactories;
    ActionFactoryMap m_builtinActionFactories;
    bool m_enableWhenBuilt = true;
    Core::ICapture* m_capture = nullptr;
    bool m_prototypeBuild = false;
    bool m_prototypeDocument = false;
    std::function<IModelBuildScripts*(ISkinModel&)> m_scriptEngineLookup;
    mutable std::unique_ptr<CScriptEngineBuildSteps> m_engineSteps;
    int m_maxPreParsedItems = kDefaultMaxPreParsedItems;
    // Attribute copies handed to the parser's recordings; a broken document may never give one
    // back, so the factory keeps them.
    std::vector<std::unique_ptr<Containers::CNamedAttributes>> m_recordingAttributes;
    std::shared_ptr<CWorkerModelContext> m_workerContext;
};

// Parses a model document (pre-parse, then parse) into model with a parser and a factory of its
// own; configure (may be empty) adds action types and defines first. The result of the parse.
bool LoadModelFile(const char* path, ISkinModel& model, Core::IMessageLog* log,
                   const std::function<void(ICustomAppModel&, const char*)>& configure);

// The import flags of a collection element: 1 paths always, 2 variables unless
// "import_variables" is false, 4 templates and 8 defines on request.
int32_t GetImportFlags(const Containers::IConstNamedAttributes& attributes);

// Reads a whole file into a new[] buffer with a NUL after the last byte; an empty file gives true
// and a null buffer. Failures are logged.
bool LoadFileToBuffer(const char* path, char** buffer, Core::IMessageLog* log);

// The connector actions name their identifiers through while a document is pre-parsed: every
// object asked for is marked as wanted and none is found.
class CPreProAppModel final : public IAppModelConnect
{
public:
    explicit CPreProAppModel(CSkinModelFactory& factory) : m_factory(factory) {}

    // IAppModelConnect
    Runtime::IDynamicObject* GetObject(const char* id) override;
    System::IThreadInvoker* GetThreadInvoker() override;
    System::ITimerProvider* GetTimerProvider() override;
    bool ThreadOwnsWindows() override;
    const System::CFileGate* GetFileGate() override;

private:
    CSkinModelFactory& m_factory;
};

// The connector of the linking step: objects by identifier in the target model. What an action or
// widget finds through it, it keeps: only a link that follows those identifiers makes one (key),
// CFollowedConnect.
class CLinkAppModel final : public IAppModelConnect, private Runtime::CObjectLink
{
public:
    CLinkAppModel(CSkinModelFactory& factory, const Runtime::CObjectLinkKey&) : m_factory(factory) {}

    // IAppModelConnect
    Runtime::IDynamicObject* GetObject(const char* id) override;
    System::IThreadInvoker* GetThreadInvoker() override;
    System::ITimerProvider* GetTimerProvider() override;
    bool ThreadOwnsWindows() override;
    const System::CFileGate* GetFileGate() override;
    std::shared_ptr<Core::CMemoryShare> GetMemoryShare() override;
    std::shared_ptr<CSkinElementBudget> GetElementBudget() override;
    uint64_t GetObjectsStamp() override;

private:
    CSkinModelFactory& m_factory;
};

template <class T>
bool CSkinModelFactory::RequireFormulaIds(const char* name, const Math::TIParametrizedFunction<T>* formula)
{
    if (!formula) {
        Core::CCharString text(name ? name : "");
        text.Append(": cannot create object (invalid formula)");
        LogMessage(0, text.GetString());
        return false;
    }
    using Iterator = Containers::IConstValueIterator<const char*>;
    std::unique_ptr<Iterator> iterators[] = {
        std::unique_ptr<Iterator>(formula->CreateParametersIterator()),
        std::unique_ptr<Iterator>(formula->CreateFunctionParametersIterator()),
        std::unique_ptr<Iterator>(formula->CreateBinaryFunctionParametersIterator())};
    for (auto& iterator : iterators) {
        if (!iterator)
            continue;
        for (iterator->First(); !iterator->IsDone(); iterator->Next())
            m_wantedIds->AddExposedIdWithPrefixes(iterator->GetValue());
    }
    return true;
}

namespace Detail {

// Adds the object found, or an empty entry in its place when it is missing and must be there (a
// weak list skips it).
// One place of a selector's list: it follows its object out of the model and back (an item's,
// when a count changes), keeping its place as nothing while the object is gone.
template <class Selector, class I> class TSelectorRelink final : public IRelink
{
public:
    // The log is the build's: used by the first link only.
    TSelectorRelink(Selector& selector, Core::IMessageLog* log) : m_selector(selector), m_log(log) {}
    bool Link(IObjectResolver& resolver, const char* id, bool report) override
    {
        Core::IMessageLog* log = std::exchange(m_log, nullptr);
        const bool first = std::exchange(m_first, false);
        I* object = FindObjectById<I>(resolver, id, report, LinkKey());
        const bool loops = object && m_selector.WouldLoop(object);
        if (loops) {
            // Kept in its place as nothing, so that the indices of the others stay.
            if (log) {
                const std::string text = std::string(id) +
                                         ": a selector cannot select itself, nor a chain of selectors "
                                         "that leads back to it or is too long.";
                log->Log(0, text.c_str(), 0);
            }
            object = nullptr;
        }
        if (m_place < 0) {
            // A weak list skips a missing object, so the later ones move up by one.
            if (!first || (!object && !report && !loops))
                return false;
            m_place = m_selector.GetObjectCount();
            m_selector.AddObject(object);
        } else if (object) {
            m_selector.ReplaceObject(m_place, object);
        }
        return object != nullptr;
    }
    void Unlink() override { m_selector.ReplaceObject(m_place, nullptr); }

private:
    Selector& m_selector;
    Core::IMessageLog* m_log;
    bool m_first = true;
    int m_place = -1;
};

// Calls visit with every ';'-separated item of list, empty ones included.
template <class F> void ForEachListItem(const char* list, F visit)
{
    if (!list || !*list)
        return;
    const Core::CCharString source(list);
    CoreUtilities::CStringTokenizer token(source, ';');
    for (token.First(); !token.IsDone(); token.Next())
        visit(token.GetString() ? token.GetString() : "");
}

} // namespace Detail

template <class ISource, class ITarget>
bool CSkinModelFactory::BuildMultiLink(const Containers::IConstNamedAttributes& attributes,
                                       DataModel::TMultipleCaptureObjectLink<ISource, ITarget>& link)
{
    using Link = DataModel::TMultipleCaptureObjectLink<ISource, ITarget>;
    const char* trigger = attributes.GetValue("trigger_condition");
    link.SetTriggerOnModify(trigger && std::strcmp(trigger, "modify") == 0);
    const char* capture = attributes.GetValue("capture_enabled");
    link.SetCaptureForwarding(
        !(capture && (std::strcmp(capture, "false") == 0 || std::strcmp(capture, "0") == 0)));
    Core::CCharString from;
    Core::CCharString to;
    if (!ReadLinkIds(attributes, from, to) || !CheckListLength(from.GetString(), Link::kMaxListedObjects) ||
        !CheckListLength(to.GetString(), Link::kMaxListedObjects))
        return false;
    // Each end follows its object out of the model and back (an item's, when a count changes).
    int rank = 0;
    Detail::ForEachListItem(from.GetString(), [&](const char* id) {
        QueueRelink(id, std::make_unique<TMultiLinkRelink<Link, ISource, true>>(link, rank++), true);
    });
    Detail::ForEachListItem(to.GetString(), [&](const char* id) {
        QueueRelink(id, std::make_unique<TMultiLinkRelink<Link, ITarget, false>>(link, 0), true);
    });
    return ExposeEnabled(link, attributes, nullptr);
}

template <class Selector, class I>
void CSkinModelFactory::QueueSelectorObjects(Selector& selector, const char* ids, bool report)
{
    Detail::ForEachListItem(ids, [&](const char* id) {
        QueueRelink(id, std::make_unique<Detail::TSelectorRelink<Selector, I>>(selector, m_log), report);
    });
}

} // namespace Orlo::AppEngine
