/*
 * Turns a skin markup document into a model by running one parser over it twice, each time with a
 * different handler table. The first pass gathers the ids the document refers to, and the second
 * creates objects and queues the commands that link them, with BuildModel run when MODEL ends.
 * Both passes share the wanted and exposed id sets, which belong to the target model, and the
 * defines, which are pushed into the parser after each parser reset. SetSkinModel has to run
 * before either pass, because it picks those sets. Host code sets defines and action factories
 * before ParseModel, as the configure callback of LoadModelFile can do. The two connector classes
 * at the end answer object lookups differently: one records the id as wanted, the other searches
 * the finished objects.
 */
#include "appengine/model/skin_model_factory.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "appengine/model/model_action_handlers.h"
#include "appengine/model/model_curve_handlers.h"
#include "appengine/model/model_element_readers.h"
#include "appengine/model/model_group_handlers.h"
#include "appengine/model/model_link_handlers.h"
#include "appengine/model/model_object_factories.h"
#include "appengine/model/model_param_handlers.h"
#include "appengine/model/model_root_handlers.h"
#include "appengine/model/model_selector_handlers.h"
#include "appengine/model/skin_collections.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "core/bounded_file.h"
#include "core/message_log.h"
#include "core/string_tokenizer.h"
#include "core/text_utilities.h"
#include "datamodel/action_wrapper.h"
#include "datamodel/value_to_text.h"
#include "math/formula/formula_builders.h"
#include "system/win32utf8/kernel_functions.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;

namespace {

// Treats a null pointer and a zero-length string alike, so callers need no separate null test.
bool IsEmpty(const char* text)
{
    return !text || !*text;
}

// Builds messages from pieces in order: {"PARAM_LINK", ": invalid link, missing ", "to", "
// attribute."} becomes "PARAM_LINK: invalid link, missing to attribute." Each piece goes through
// Core::TextOrEmpty, so the element name or a path may be null.
Core::CCharString Concat(std::initializer_list<const char*> parts)
{
    Core::CCharString text;
    for (const char* part : parts)
        text.Append(Core::TextOrEmpty(part));
    return text;
}

} // namespace

CSkinModelFactory::CSkinModelFactory(Core::IMessageLog* log, CSkinParser* parser, ISkinModel* owner,
                                     ISkinModel* skin)
    : m_log(log), m_parser(parser), m_owner(owner)
{
    InitActionFactoryMap(m_hostActionFactories, nullptr);
    InitActionFactoryMap(m_builtinActionFactories, nullptr);
    // Has to precede the parsing setup below, since it fills the object and id-set pointers that
    // the handlers work on.
    SetSkinModel(skin);
    // Parser variables are brought in first, and the three defines below are then set on top of
    // them.
    ImportParserVariables();
    // The document's build-time scripts run within the limits of the model's skin.
    if (m_parser && m_owner)
        m_parser->SetScriptSandboxSource([owner = m_owner] { return owner->GetScriptSandbox(); });

    // DBL_MAX printed with %f has 309 digits before the point, then the point and six decimals:
    // 316 characters plus the terminator, so 400 bytes hold it without truncation.
    char largest[400];
    std::snprintf(largest, sizeof largest, "%f", DBL_MAX);
    m_defines.SetValue("_PARAM_MAX_", largest);
    // 1 << 53 is 9007199254740992, the top of the range in which a double represents every whole
    // number exactly. The ULL suffix matches %llu.
    std::snprintf(largest, sizeof largest, "%llu", 1ULL << 53);
    m_defines.SetValue("_PARAM_MAX_INT_", largest);
    m_defines.SetValue("_OUIML_VERSION_", kMarkupVersion);

    // The log was stored in the initializer list, so each factory can be given it while it is
    // being registered.
    for (const SBuiltinActionType& type : GetBuiltinModelActionTypes())
        RegisterBuiltinActionFactory(type.typeName.c_str(), type.make(), 1);

    // Puts the second-pass handlers in place from construction on. ParseModel registers them
    // again, because it resets the parser and may have run the first pass with its own table.
    RegisterParseHandlers();
}

CSkinModelFactory::~CSkinModelFactory()
{
    // The destructor body runs before any member is destroyed, so the queues are emptied while
    // everything else in the factory still exists.
    Reset();
}

IAppScriptEngineFactory* CSkinModelFactory::SetScriptEngineFactory(IAppScriptEngineFactory* factory)
{
    return GetTargetModel().SetScriptEngineFactory(factory);
}

// Asks the parser for its variables alone, not its paths, definitions or templates. The context it
// gets back is owned here and freed on return; without a parser or a context the defines stay as
// they were.
void CSkinModelFactory::ImportParserVariables()
{
    if (!m_parser)
        return;
    std::unique_ptr<CSkinParserContext> context(m_parser->CopyContext(CSkinParserContext::kVariables));
    if (context)
        m_defines.CopyFrom(context->GetVariables());
}

// Takes the object dictionary and both id sets from the target model as it is at this call, and
// points the resolver at the same dictionary. The skin may be null, as LoadModelFile passes it.
void CSkinModelFactory::SetSkinModel(ISkinModel* skin)
{
    m_skin = skin;
    ISkinModel& target = GetTargetModel();
    m_objects = &target.GetObjects();
    m_wantedIds = &target.GetWantedIds();
    m_exposedIds = &target.GetExposedIds();
    m_resolver.SetDictionary(m_objects);
}

void CSkinModelFactory::SetScriptEngineLookup(std::function<IModelBuildScripts*(ISkinModel&)> lookup)
{
    m_scriptEngineLookup = std::move(lookup);
}

// A lookup set by the host decides alone: if it returns null, the target model's own engine is not
// tried. Otherwise the existing engine is wrapped in a new adapter that replaces the previous one,
// so a returned pointer must not be kept past the next call.
IModelBuildScripts* CSkinModelFactory::GetExistingScriptEngine() const
{
    if (m_scriptEngineLookup)
        return m_scriptEngineLookup(GetTargetModel());
    IAppScriptEngine* engine = GetTargetModel().GetExistingScriptEngine();
    if (!engine)
        return nullptr;
    m_engineSteps = std::make_unique<CScriptEngineBuildSteps>(*engine);
    return m_engineSteps.get();
}

void CSkinModelFactory::LogMessage(int kind, const char* text) const
{
    if (m_log)
        m_log->Log(kind, text, 0);
}

// Forgets what belongs to one document run. Defines, action factories, collections and post-build
// commands survive. With m_preParsed back to false, the next ParseModel either runs a first pass
// again or falls back to the wildcard.
void CSkinModelFactory::Reset()
{
    m_persistentIds.Clear();
    m_preParsed = false;
    m_scriptSectionCounters.clear();
    ClearCommands();
}

void CSkinModelFactory::SetOwnerModel(ISkinModel* owner)
{
    m_owner = owner;
    // The pending pointers are dropped with the list, so that a collection or loop begun for the
    // previous owner cannot be continued for the new one.
    m_collections.clear();
    m_pendingCollection = nullptr;
    m_pendingForEach = nullptr;
    Reset();
}

void CSkinModelFactory::ClearCommands()
{
    m_preLinkCommands.clear();
    m_countCommands.clear();
    m_linkCommands.clear();
    // Only the pointer is dropped here, since the relink table was handed to the owner model in
    // Relinks. The next relink then creates a fresh table.
    m_relinks = nullptr;
}

// Action types.

bool CSkinModelFactory::RegisterBuiltinActionFactory(const char* typeName, ICustomActionFactory* factory,
                                                     int owned)
{
    // The factory receives the log before it enters the table, so it can report from its first
    // use.
    if (factory)
        factory->SetContext(m_log);
    return RegisterActionFactory(m_builtinActionFactories, this, typeName, factory, owned);
}

bool CSkinModelFactory::AddActionFactory(const char* typeName, ICustomActionFactory* factory, int owned)
{
    if (factory)
        factory->SetContext(m_log);
    return RegisterActionFactory(m_hostActionFactories, this, typeName, factory, owned);
}

// Host factories are searched first, so a host type replaces a built-in one of the same name
// without having to unregister it.
const SActionFactoryEntry* CSkinModelFactory::FindActionFactory(const char* typeName) const
{
    // The namespace qualifier is needed: inside this method the plain name would find the member
    // function, which hides the free function.
    if (const SActionFactoryEntry* entry = AppEngine::FindActionFactory(m_hostActionFactories, typeName))
        return entry;
    return AppEngine::FindActionFactory(m_builtinActionFactories, typeName);
}

void CSkinModelFactory::SetDefine(const char* name, const char* value)
{
    m_defines.SetValue(name, value);
}

// Each pass calls this after resetting the parser, so defines changed between the passes reach the
// second one.
void CSkinModelFactory::ExportDefinesToParser()
{
    if (!m_parser)
        return;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(m_defines.CreateNamesIterator());
    for (names->First(); !names->IsDone(); names->Next())
        m_parser->SetVariable(names->GetValue(), m_defines.GetValue(names->GetValue()));
}

// Handler tables.

void CSkinModelFactory::RegisterPreParseHandlers()
{
    if (!m_parser)
        return;
    CSkinParser& p = *m_parser;
    // The first pass handles chosen elements and passes over the others, so a tag without a
    // handler is no error here. RegisterParseHandlers turns the reports back on.
    p.reportUnknownTags = false;
    p.AddStartHandler("MODEL", this, &CSkinModelFactory::PreStartModel);
    for (const char* name : {"PARAM", "CURVE", "SURFACE", "STRING", "PROPERTY"})
        p.AddStartHandler(name, this, &CSkinModelFactory::PreStartObject);
    for (const char* name : {"PARAM_ANIMATOR", "CURVE_FROM_PARAM_OVER_TIME"})
        p.AddStartHandler(name, this, &CSkinModelFactory::PreStartParamIdObject);
    p.AddStartHandler("SURFACE_FROM_CURVE_OVER_TIME", this, &CSkinModelFactory::PreStartCurveIdObject);
    p.AddStartHandler("CURVE_VALUE_PARAM", this, &CSkinModelFactory::PreStartCurveValueParam);
    p.AddStartHandler("SURFACE_VALUE_PARAM", this, &CSkinModelFactory::PreStartSurfaceValueParam);
    p.AddStartHandler("GROUP", this, &CSkinModelFactory::PreStartGroup);
    p.AddStartHandler("FORMULA_PARAM", this, &CSkinModelFactory::PreStartFormulaParam);
    p.AddStartHandler("FORMULA_CURVE", this, &CSkinModelFactory::PreStartFormulaCurve);
    p.AddStartHandler("FORMULA_SURFACE", this, &CSkinModelFactory::PreStartFormulaSurface);
    for (const char* name : {"PARAM_LINK", "PARAM_TO_STRING_LINK", "PARAM_ANIMATED_LINK", "CURVE_LINK",
                             "STRING_LINK", "SURFACE_LINK", "PROPERTY_LINK"})
        p.AddStartHandler(name, this, &CSkinModelFactory::PreStartLink);
    for (const char* name : {"PARAM_MULTI_LINK", "CURVE_MULTI_LINK", "STRING_MULTI_LINK"})
        p.AddStartHandler(name, this, &CSkinModelFactory::PreStartMultiLink);
    p.AddStartHandler("PARAM_CONNECTION", this, &CSkinModelFactory::PreStartConnection);
    for (const char* name : {"CONST_PROPERTY_SELECTOR", "CONST_PARAM_SELECTOR", "PROPERTY_SELECTOR",
                             "PARAM_SELECTOR", "PERSISTENT_OBJECTS", "PERSISTENT_PARAMS", "REQUIRED_OBJECTS"})
        p.AddStartHandler(name, this, &CSkinModelFactory::PreStartObjectList);
    for (const char* name : {"CONST_STRING_SELECTOR", "STRING_SELECTOR"})
        p.AddStartHandler(name, this, &CSkinModelFactory::PreStartStringSelector);
    p.AddStartHandler("EXPOSED_OBJECTS", this, &CSkinModelFactory::PreStartExposedObjects);
    p.AddStartHandler("SCRIPT", this, &CSkinModelFactory::PreStartScript);
    p.AddStartHandler("ACTION", this, &CSkinModelFactory::PreStartAction);
    p.AddStartHandler("ACTION_TRIGGER", this, &CSkinModelFactory::PreStartActionTrigger);
    p.AddStartHandler("FUNCTION_INVOKE_ACTION", this, &CSkinModelFactory::PreStartFunctionInvokeAction);
    p.AddStartHandler("COLLECTION", this, &CSkinModelFactory::PreStartCollection);
    p.AddEndHandler("COLLECTION", this, &CSkinModelFactory::PreEndCollection);
    // FOREACH shares its start handler with COLLECTION but has an end handler of its own, so a
    // change to PreStartCollection affects both elements.
    p.AddStartHandler("FOREACH", this, &CSkinModelFactory::PreStartCollection);
    p.AddEndHandler("FOREACH", this, &CSkinModelFactory::PreEndForEach);
}

// Called from the constructor and again for each ParseModel. A new element kind needs a handler in
// one of the groups below, since unknown tags are reported in this pass. If its attributes name
// other objects, it needs one in the first-pass table too.
void CSkinModelFactory::RegisterParseHandlers()
{
    if (!m_parser)
        return;
    CSkinParser& p = *m_parser;
    p.reportUnknownTags = true;
    p.AddStartHandler("MODEL", this, &CSkinModelFactory::StartModelElement);
    p.AddEndHandler("MODEL", this, &CSkinModelFactory::BuildModel);
    p.AddStartHandler("COLLECTION", this, &CSkinModelFactory::StartCollection);
    p.AddEndHandler("COLLECTION", this, &CSkinModelFactory::EndCollection);
    p.AddStartHandler("FOREACH", this, &CSkinModelFactory::StartForEach);
    p.AddEndHandler("FOREACH", this, &CSkinModelFactory::EndForEach);
    RegisterParamHandlers(*this, p);
    RegisterCurveHandlers(*this, p);
    RegisterModelRootHandlers(*this, p);
    RegisterModelLinkHandlers(*this, p);
    RegisterModelActionHandlers(*this, p);
    RegisterModelSelectorHandlers(*this, p);
    RegisterModelGroupHandlers(*this, p);
}

// Passes.

bool CSkinModelFactory::PreParseModel(const char* path)
{
    if (!m_parser)
        return false;
    // The reset comes before the root name, handlers and defines, which are all set up anew for
    // this pass.
    m_parser->Reset();
    m_parser->SetRootElementName("MODEL");
    m_parser->SetCountedPass(CSkinElementBudget::kFirstPass);
    LogMessage(2, "Pre-Parsing the model...");
    RegisterPreParseHandlers();
    ExportDefinesToParser();
    // Assigned after ParseFile returns, so handlers running in the first pass of a fresh factory
    // still see false. RegisterPersistentAndExposed depends on that.
    m_preParsed = m_parser->ParseFile(path);
    // The pass has ended every recording, finished or not.
    m_recordingAttributes.clear();
    return m_preParsed;
}

bool CSkinModelFactory::ParseModel(const char* path, bool preParse)
{
    if (!m_parser)
        return false;
    // A first pass done earlier through PreParseModel is reused, and preParse is then ignored. The
    // flag stays set after parsing until Reset clears it.
    if (!m_preParsed) {
        if (preParse) {
            if (!PreParseModel(path)) {
                LogMessage(0, "Fatal error: model parsing failed");
                return false;
            }
        } else {
            // Without a first pass nobody has gathered ids, so the wildcard takes the place of the
            // gathered list in the checks that ask whether an id is wanted.
            m_wantedIds->AddExposedIdWithPrefixes("*");
        }
    }
    LogMessage(2, "Parsing the model...");
    // The first pass left the parser with its own handlers and position, so the parser is set up
    // from the beginning even though the path is the same.
    m_parser->Reset();
    m_parser->SetRootElementName("MODEL");
    m_parser->SetCountedPass(CSkinElementBudget::kSecondPass);
    RegisterParseHandlers();
    ExportDefinesToParser();
    // BuildModel is the end handler of MODEL, so it runs inside this call and not after it.
    if (!m_parser->ParseFile(path)) {
        LogMessage(0, "Fatal error: model parsing failed");
        return false;
    }
    return true;
}

// Identifiers.

void CSkinModelFactory::RequireIds(const char* ids, ISkinModelExposure* set)
{
    // A null set means the wanted ids of the target model. The default is chosen before the empty
    // check, but an empty list leaves the set untouched.
    if (!set)
        set = m_wantedIds;
    if (IsEmpty(ids))
        return;
    const Core::CCharString source(ids);
    CoreUtilities::CStringTokenizer token(source, ';');
    // Every entry is added on its own, so "a;b;c" makes three calls. A null token is turned into
    // an empty string first.
    for (token.First(); !token.IsDone(); token.Next())
        set->AddExposedIdWithPrefixes(token.GetString() ? token.GetString() : "");
}

// Adds to the persistent ids, unlike RequireIds and RequireIdAttribute, which by default or always
// add to the wanted ids.
void CSkinModelFactory::RequireId(const char* id)
{
    m_persistentIds.AddExposedIdWithPrefixes(Core::TextOrEmpty(id));
}

// The attribute is taken as one id and is not split at semicolons; a missing attribute adds
// nothing.
void CSkinModelFactory::RequireIdAttribute(const IConstNamedAttributes& attributes, const char* name)
{
    if (const char* value = attributes.GetValue(name))
        m_wantedIds->AddExposedIdWithPrefixes(value);
}

void CSkinModelFactory::RegisterPersistentAndExposed(const char* id, const IConstNamedAttributes& attributes)
{
    if (IsTrue(attributes, "persistent"))
        m_persistentIds.AddExposedIdWithPrefixes(Core::TextOrEmpty(id));
    // A call made during the first pass, or in a run without one, adds the id to the exposed set.
    // In a second pass that follows a first, m_preParsed is true and the set is left alone. The
    // persistent flag has no such condition.
    if (IsTrue(attributes, "exposed") && !m_preParsed)
        m_exposedIds->AddExposedIdWithPrefixes(Core::TextOrEmpty(id));
}

// Both outputs are written even when the result is false, so callers must go by the return value.
// If both attributes are missing, the message names "to", because that one is tested first.
bool CSkinModelFactory::ReadLinkIds(const IConstNamedAttributes& attributes, Core::CCharString& from,
                                    Core::CCharString& to)
{
    from = Core::TextOrEmpty(attributes.GetValue("from"));
    to = Core::TextOrEmpty(attributes.GetValue("to"));
    if (!from.IsEmpty() && !to.IsEmpty())
        return true;
    const char* element = m_parser ? m_parser->GetCurrentElementName() : "";
    LogMessage(0, Concat({element, ": invalid link, missing ", to.IsEmpty() ? "to" : "from", " attribute."})
                      .GetString());
    return false;
}

// Counts separators, which are one fewer than the names. With max 3, "a;b;c" has two and passes,
// while "a;b;c;d" has three and is refused. A trailing semicolon counts as well, so "a;b;c;" is
// refused too. A null list passes.
bool CSkinModelFactory::CheckListLength(const char* ids, int max)
{
    if (!ids || std::count(ids, ids + std::strlen(ids), ';') < max)
        return true;
    const char* element = m_parser ? m_parser->GetCurrentElementName() : "";
    // The temporary made by std::to_string lives until the end of this whole statement, so its
    // c_str() stays valid while Concat reads it.
    LogMessage(0, Concat({element, ": a list names more than ", std::to_string(max).c_str(),
                          " objects; the element is ignored."})
                      .GetString());
    return false;
}

bool CSkinModelFactory::CheckItemName(const IConstNamedAttributes& attributes)
{
    // The limit is in bytes, so a name in UTF-8 may reach it with fewer characters. A name of
    // exactly the limit is accepted, and so is a missing one.
    const char* name = attributes.GetValue("item_name");
    if (!name || std::strlen(name) <= CSkinCollectionBase::kMaxItemNameBytes)
        return true;
    const char* element = m_parser ? m_parser->GetCurrentElementName() : "";
    LogMessage(0, Concat({element, ": item_name is longer than ",
                          std::to_string(CSkinCollectionBase::kMaxItemNameBytes).c_str(),
                          " bytes; the element is ignored."})
                      .GetString());
    return false;
}

// Works like ReadLinkIds: both outputs are set in any case, and "id2" is the one named when both
// are missing.
bool CSkinModelFactory::ReadConnectionIds(const IConstNamedAttributes& attributes, Core::CCharString& id1,
                                          Core::CCharString& id2)
{
    id1 = Core::TextOrEmpty(attributes.GetValue("id1"));
    id2 = Core::TextOrEmpty(attributes.GetValue("id2"));
    if (!id1.IsEmpty() && !id2.IsEmpty())
        return true;
    const char* element = m_parser ? m_parser->GetCurrentElementName() : "";
    LogMessage(
        0, Concat({element, ": invalid connection, missing ", id2.IsEmpty() ? "id2" : "id1", " attribute."})
               .GetString());
    return false;
}

// Queues.

void CSkinModelFactory::QueuePreLink(Core::TIReturnCommand<bool>* command)
{
    // A null command is skipped, which lets QueuePreRelink pass on the result of Watch without
    // checking it.
    if (command)
        m_preLinkCommands.emplace_back(command);
}

void CSkinModelFactory::QueueLink(Core::TIReturnCommand<bool>* command)
{
    if (command)
        m_linkCommands.emplace_back(command);
}

// Creates the table on first use and gives it to the owner model, keeping a plain pointer for
// later calls. Without a dictionary or an owner there is no place for it, and the result is null.
CModelRelinks* CSkinModelFactory::Relinks()
{
    if (!m_objects || !m_owner)
        return nullptr;
    if (!m_relinks) {
        auto relinks = std::make_unique<CModelRelinks>(*m_objects);
        // The pointer is saved before release() gives up ownership in the next statement.
        m_relinks = relinks.get();
        m_owner->AddDisconnectable(relinks.release(), 1);
    }
    return m_relinks;
}

// Watch gets the link and returns the command that goes into the link queue. If there is no link
// or no table, nothing is queued and the link is freed on return.
void CSkinModelFactory::QueueRelink(const char* id, std::unique_ptr<IRelink> link, bool report)
{
    CModelRelinks* relinks = link ? Relinks() : nullptr;
    if (relinks)
        QueueLink(relinks->Watch(id, std::move(link), report));
}

// The same as QueueRelink, but the command goes into the queue that is separate from the ordinary
// links.
void CSkinModelFactory::QueuePreRelink(const char* id, std::unique_ptr<IRelink> link, bool report)
{
    CModelRelinks* relinks = link ? Relinks() : nullptr;
    if (relinks)
        QueuePreLink(relinks->Watch(id, std::move(link), report));
}

void CSkinModelFactory::LinkNow(const char* id, std::unique_ptr<IRelink> link)
{
    CModelRelinks* relinks = link ? Relinks() : nullptr;
    // Here the first linking is executed at once and its command freed afterwards, instead of
    // waiting in a queue. The result is ignored and reporting is off, so a target that is missing
    // now causes no failure in the caller.
    const std::unique_ptr<Core::TIReturnCommand<bool>> first(relinks ? relinks->Watch(id, std::move(link), false)
                                                                     : nullptr);
    if (first)
        first->Execute();
}

void CSkinModelFactory::QueueCount(Core::TIReturnCommand<bool>* command)
{
    if (command)
        m_countCommands.emplace_back(command);
}

void CSkinModelFactory::QueuePostBuild(Core::TIReturnCommand<bool>* command)
{
    // This queue is not emptied by ClearCommands, so its commands outlast a Reset.
    if (command)
        m_postBuildCommands.emplace_back(command);
}

void CSkinModelFactory::QueueCollection(CSkinCollectionBase* collection)
{
    if (collection)
        m_collections.push_back(collection);
}

bool CSkinModelFactory::ExposeEnabled(Core::IEnable& object, const IConstNamedAttributes& attributes,
                                      const char* prefix)
{
    // Qualified for the same reason as in FindActionFactory: the member would otherwise call
    // itself.
    return AppEngine::ExposeEnabled(*this, object, attributes, prefix);
}

// MODEL start.

bool CSkinModelFactory::StartModelElement(const IConstNamedAttributes& attributes)
{
    return StartModel(attributes, m_prototypeDocument);
}

bool CSkinModelFactory::StartModel(const IConstNamedAttributes& attributes, bool prototypeBuild)
{
    m_prototypeBuild = prototypeBuild;
    // The owner is disabled before any object is added, so the model is not active while it is
    // half built.
    m_owner->SetEnabled(false);
    ReadModelOptions(*this, attributes);
    if (const char* id = attributes.GetValue("id"))
        m_owner->SetName(id);
    // A model built into a separate skin gets no built-ins of its own.
    if (!m_skin)
        AddModelBuiltins();
    return true;
}

// Each built-in is added on two conditions: its id is wanted, and no object of that name exists.
// An object supplied earlier by the host is therefore kept, and a repeated call adds no
// duplicates.
void CSkinModelFactory::AddModelBuiltins()
{
    using DataModel::Objects::CParamInfo;
    IAppObjectsDictionary& objects = m_owner->GetObjects();
    if (m_wantedIds->IsIdExposed("alive") && !Runtime::HasObject(objects, "alive")) {
        CParamInfo description(DataModel::Objects::kParamTypeBoolean, 0, 1, 1, "alive");
        description.SetValueToText(new DataModel::Objects::CEnumToText("asleep;alive", 0, false), true);
        m_owner->AddParam("alive", CreateEnableWrapper(m_owner, &description), nullptr, 1);
    }
    // "alive" is handled above this return because it needs no capture object; the gui entries
    // below do.
    if (!m_capture)
        return;
    // Pairing each name with its member function lets both actions share one check and one
    // construction.
    for (auto [name, member] : {std::pair{"gui.BeginCapture", &Core::ICapture::BeginCapture},
                                std::pair{"gui.EndCapture", &Core::ICapture::EndCapture}}) {
        if (m_wantedIds->IsIdExposed(name) && !Runtime::HasObject(objects, name))
            m_owner->AddAction(
                name, new DataModel::Objects::TActionWrapper<Core::ICapture>(m_capture, member), nullptr, 1);
    }
    if (m_wantedIds->IsIdExposed("gui.capturing") && !Runtime::HasObject(objects, "gui.capturing")) {
        // The value changes both when a capture begins and when it ends, so the two events are
        // merged into one provider. The owner model receives it before the wrapper is created on
        // top of it.
        auto* changes = new CoreUtilities::CEventProviderMux(m_capture->GetBeginCaptureEvent(),
                                                             m_capture->GetEndCaptureEvent());
        m_owner->AddDisconnectable(changes, 1);
        CParamInfo description(DataModel::Objects::kParamTypeBoolean, 0, 1, 0, "User Capture", nullptr,
                               "Reflects the state of GUI user capture");
        m_owner->AddConstParam("gui.capturing", CreateCaptureWrapper(m_capture, &description, changes),
                               nullptr, 1);
    }
}

// Files.

bool LoadModelFile(const char* path, ISkinModel& model, Core::IMessageLog* log,
                   const std::function<void(ICustomAppModel&, const char*)>& configure)
{
    // The parser is declared first and so destroyed last; the factory keeps a pointer to it and
    // must not outlive it.
    CSkinParser parser(log);
    CSkinModelFactory factory(log, &parser, &model, nullptr);
    // Runs after construction and before parsing, so defines and action factories added here are
    // in place for both passes.
    if (configure)
        configure(factory, path);
    return factory.ParseModel(path, true);
}

// Paths are imported in every case. Variables come along unless refused, while definitions and
// templates have to be requested: refusing variables and requesting defines yields kPaths |
// kDefinitions.
int32_t GetImportFlags(const IConstNamedAttributes& attributes)
{
    int32_t flags = CSkinParserContext::kPaths;
    if (!IsFalse(attributes, "import_variables"))
        flags |= CSkinParserContext::kVariables;
    if (IsTrue(attributes, "import_defines"))
        flags |= CSkinParserContext::kDefinitions;
    if (IsTrue(attributes, "import_templates"))
        flags |= CSkinParserContext::kTemplates;
    return flags;
}

// On success the caller owns a zero-terminated array and frees it with delete[]. An empty file
// also succeeds but leaves the buffer null, so callers must test the buffer as well as the result.
// The length is not returned.
bool LoadFileToBuffer(const char* path, char** buffer, Core::IMessageLog* log)
{
    *buffer = nullptr;
    // The texts passed in end with an opening quote, and the path and the closing quote are added
    // here.
    auto report = [&](const char* what) {
        if (log)
            log->Log(0, Concat({what, Core::TextOrEmpty(path), "'"}).GetString(), 0);
    };
    // Only a regular file within the skin documents' bound is read: a FIFO or device would block
    // or never end.
    constexpr size_t kMaxFileSize = size_t(64) << 20;
    std::string content;
    CoreUtilities::EReadFailure failure = CoreUtilities::EReadFailure::kNone;
    // Reading grows a string, which can throw when memory runs out. Catching it turns that into a
    // logged failure like the others.
    try {
        if (!CoreUtilities::ReadBoundedFile(path, kMaxFileSize, content, nullptr, &failure)) {
            report(failure == CoreUtilities::EReadFailure::kOpen ? "Failed to open file '" : "Failed to load file '");
            return false;
        }
    } catch (const std::bad_alloc&) {
        report("Failed to load file '");
        return false;
    }
    if (content.empty())
        return true;
    // The nothrow form gives null instead of an exception, and the extra byte is for the
    // terminator: 5 bytes of content need 6.
    std::unique_ptr<char[]> data(new (std::nothrow) char[content.size() + 1]);
    if (!data) {
        report("Failed to load file '");
        return false;
    }
    std::memcpy(data.get(), content.data(), content.size());
    data[content.size()] = '\0';
    *buffer = data.release();
    return true;
}

// Connectors.

Runtime::IDynamicObject* CPreProAppModel::GetObject(const char* id)
{
    // A lookup in the first pass serves to learn which ids are needed. It records the id and
    // returns null in every case, so code using this connector must cope with a missing object.
    m_factory.GetWantedIds().AddExposedIdWithPrefixes(Core::TextOrEmpty(id));
    return nullptr;
}

System::IThreadInvoker* CPreProAppModel::GetThreadInvoker()
{
    return m_factory.GetTargetModel().GetThreadInvoker();
}

System::ITimerProvider* CPreProAppModel::GetTimerProvider()
{
    return m_factory.GetTargetModel().GetTimerProvider();
}

Runtime::IDynamicObject* CLinkAppModel::GetObject(const char* id)
{
    // Searches the real dictionary with the link key, in contrast to the first-pass connector, and
    // does not add the id to the wanted set.
    return m_factory.GetObjects().GetObject(id, LinkKey());
}

System::IThreadInvoker* CLinkAppModel::GetThreadInvoker()
{
    return m_factory.GetTargetModel().GetThreadInvoker();
}

System::ITimerProvider* CLinkAppModel::GetTimerProvider()
{
    return m_factory.GetTargetModel().GetTimerProvider();
}

bool CLinkAppModel::ThreadOwnsWindows()
{
    return m_factory.GetTargetModel().ThreadOwnsWindows();
}

namespace {

// A worker model's objects name files for the skin that holds it.
const System::CFileGate* SkinFileGate(CSkinModelFactory& factory)
{
    // The skin's gate takes precedence; the target model's gate is used when there is no skin or
    // the skin has none.
    ISkinModel* skin = factory.GetSkinModel();
    System::CFileGate* gate = skin ? skin->GetFileGate() : nullptr;
    return gate ? gate : factory.GetTargetModel().GetFileGate();
}

} // namespace

const System::CFileGate* CLinkAppModel::GetFileGate()
{
    return SkinFileGate(m_factory);
}

std::shared_ptr<Core::CMemoryShare> CLinkAppModel::GetMemoryShare()
{
    return m_factory.GetTargetModel().GetMemoryShare();
}

std::shared_ptr<CSkinElementBudget> CLinkAppModel::GetElementBudget()
{
    // The budget is reached through the parser's element account, so objects made while linking
    // share the one the document is counted against. Without a parser or an account the result is
    // null.
    CSkinElementAccount* account =
        m_factory.GetParser() ? m_factory.GetParser()->GetElementAccount() : nullptr;
    return account ? account->GetBudget() : nullptr;
}

uint64_t CLinkAppModel::GetObjectsStamp()
{
    return m_factory.GetObjects().GetChangeStamp();
}

const System::CFileGate* CPreProAppModel::GetFileGate()
{
    // Uses the same choice of gate as the link connector, so both passes judge file names by one
    // rule.
    return SkinFileGate(m_factory);
}

bool CPreProAppModel::ThreadOwnsWindows()
{
    return m_factory.GetTargetModel().ThreadOwnsWindows();
}

} // namespace Orlo::AppEngine
