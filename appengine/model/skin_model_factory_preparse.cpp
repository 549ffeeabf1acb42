// The pre-parse pass: the handlers only learn which identifiers a document wants and exposes.
#include <cstring>
#include <string>

#include "appengine/model/skin_collections.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "core/string_tokenizer.h"
#include "core/text_utilities.h"
#include "datamodel/multiple_links.h"
#include "math/formula/formula_builders.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;

// An absent attribute adds nothing, while a present but empty one is still handed on. The parse
// pass consults the wanted set before it builds optional objects: StartCollection makes a count
// parameter only if its name is in there.
void CSkinModelFactory::AddWanted(const IConstNamedAttributes& attributes, const char* name)
{
    if (const char* value = attributes.GetValue(name))
        m_wantedIds->AddExposedIdWithPrefixes(value);
}

// The two sets answer different questions. Wanted decides whether an optional object gets built,
// and exposed decides whether BuildModel passes it to the target as an exposed object. Names that
// must be built and also be reachable there have to enter both.
void CSkinModelFactory::RequireIdsBoth(const char* ids)
{
    RequireIds(ids, m_wantedIds);
    RequireIds(ids, m_exposedIds);
}

bool CSkinModelFactory::PreStartModel(const IConstNamedAttributes& attributes)
{
    m_owner->SetName(attributes.GetValue("id"));
    return true;
}

// Exposed implies wanted, but persistent alone does not imply exposed. With id "gain",
// exposed="true" puts "gain" in both sets, and persistent="true" puts it in the wanted set alone.
// An element with neither flag leaves no trace of its own id here.
bool CSkinModelFactory::PreStartObject(const IConstNamedAttributes& attributes)
{
    const bool exposed = IsTrue(attributes, "exposed");
    if (!IsTrue(attributes, "persistent") && !exposed)
        return true;
    const char* id = Core::TextOrEmpty(attributes.GetValue("id"));
    m_wantedIds->AddExposedIdWithPrefixes(id);
    if (exposed)
        m_exposedIds->AddExposedIdWithPrefixes(id);
    return true;
}

// The referenced parameter is wanted whether or not this element is itself persistent or exposed,
// so it is recorded apart from PreStartObject, which returns early for an element with neither
// flag.
bool CSkinModelFactory::PreStartParamIdObject(const IConstNamedAttributes& attributes)
{
    AddWanted(attributes, "param_id");
    return PreStartObject(attributes);
}

bool CSkinModelFactory::PreStartCurveIdObject(const IConstNamedAttributes& attributes)
{
    AddWanted(attributes, "curve_id");
    return PreStartObject(attributes);
}

bool CSkinModelFactory::PreStartCurveValueParam(const IConstNamedAttributes& attributes)
{
    AddWanted(attributes, "curve_id");
    AddWanted(attributes, "x_param_id");
    return PreStartObject(attributes);
}

bool CSkinModelFactory::PreStartSurfaceValueParam(const IConstNamedAttributes& attributes)
{
    for (const char* name : {"surface_id", "x_param_id", "y_param_id"})
        AddWanted(attributes, name);
    return PreStartObject(attributes);
}

// The members are required even when the group itself is neither exposed nor persistent.
bool CSkinModelFactory::PreStartGroup(const IConstNamedAttributes& attributes)
{
    RequireIds(attributes.GetValue("object_ids"));
    return PreStartObject(attributes);
}

namespace {

// Takes ownership of the raw pointer a formula builder returns. The formulas of this pass serve to
// collect identifiers and are destroyed when the handler is done with them.
template <class T> using FormulaPtr = std::unique_ptr<Math::TIParametrizedFunction<T>>;

} // namespace

// Builds the formula just to learn which identifiers it names, then drops it. T is the function
// type and build turns the text into a formula of that type. Without an id the formula is not
// built, so its identifiers are not asked for.
template <class T, class Build>
bool CSkinModelFactory::PreStartFormula(const IConstNamedAttributes& attributes, Build build)
{
    const char* id = attributes.GetValue("id");
    bool ok = true;
    if (id && *id) {
        FormulaPtr<T> formula(build(attributes.GetValue("formula")));
        ok = RequireFormulaIds(id, formula.get());
    }
    // Runs after a failed formula too, so the element's own id is still recorded while the failure
    // is returned. PreStartObject's result can be dropped because it returns true on both of its
    // paths.
    PreStartObject(attributes);
    return ok;
}

bool CSkinModelFactory::PreStartFormulaParam(const IConstNamedAttributes& attributes)
{
    return PreStartFormula<Math::IConstant>(
        attributes, [](const char* text) { return Math::BuildParametrizedConstantFormula(text); });
}

bool CSkinModelFactory::PreStartFormulaCurve(const IConstNamedAttributes& attributes)
{
    return PreStartFormula<Math::IFunction>(
        attributes, [](const char* text) { return Math::BuildParametrizedFunctionFormula(text, "x"); });
}

// Two argument names go to the builder here, "x" and "y", where the curve passes "x" and the
// constant formula none.
bool CSkinModelFactory::PreStartFormulaSurface(const IConstNamedAttributes& attributes)
{
    return PreStartFormula<Math::IBinaryFunction>(attributes, [](const char* text) {
        return Math::BuildParametrizedBinaryFunctionFormula(text, "x", "y");
    });
}

// Missing ends are reported, but the pre-parse goes on.
bool CSkinModelFactory::PreStartLink(const IConstNamedAttributes& attributes)
{
    Core::CCharString from;
    Core::CCharString to;
    // Both ends are recorded or neither: when reading the pair fails, an end that was present is
    // not wanted on account of this link.
    if (ReadLinkIds(attributes, from, to)) {
        m_wantedIds->AddExposedIdWithPrefixes(from.GetString());
        m_wantedIds->AddExposedIdWithPrefixes(to.GetString());
    }
    return true;
}

bool CSkinModelFactory::PreStartMultiLink(const IConstNamedAttributes& attributes)
{
    Core::CCharString from;
    Core::CCharString to;
    // Here each end may be a list of identifiers, so it goes through RequireIds instead of being
    // added as one name.
    if (ReadLinkIds(attributes, from, to)) {
        RequireIds(from.GetString());
        RequireIds(to.GetString());
    }
    return true;
}

bool CSkinModelFactory::PreStartConnection(const IConstNamedAttributes& attributes)
{
    Core::CCharString id1;
    Core::CCharString id2;
    if (ReadConnectionIds(attributes, id1, id2)) {
        m_wantedIds->AddExposedIdWithPrefixes(id1.GetString());
        m_wantedIds->AddExposedIdWithPrefixes(id2.GetString());
    }
    return true;
}

bool CSkinModelFactory::PreStartObjectList(const IConstNamedAttributes& attributes)
{
    RequireIds(attributes.GetValue("object_ids"));
    RequireIds(attributes.GetValue("param_ids"));
    return true;
}

bool CSkinModelFactory::PreStartStringSelector(const IConstNamedAttributes& attributes)
{
    RequireIds(attributes.GetValue("string_ids"));
    RequireIds(attributes.GetValue("param_ids"));
    return true;
}

// Exposes objects from outside their own elements: a listed name becomes wanted and exposed even
// if the element that declares it carries no exposed attribute.
bool CSkinModelFactory::PreStartExposedObjects(const IConstNamedAttributes& attributes)
{
    RequireIdsBoth(attributes.GetValue("object_ids"));
    return true;
}

// Being wanted is not enough for a script: BuildModel builds the script model from the target's
// exposed objects, so a required name must be in the exposed set as well.
bool CSkinModelFactory::PreStartScript(const IConstNamedAttributes& attributes)
{
    RequireIdsBoth(attributes.GetValue("requires"));
    return true;
}

// Makes a throwaway action and connects it to a recording model, which is how the identifiers a
// custom action asks for become known without a description of them. An entry without context or
// factory, or a factory that returns no action, counts as failure.
bool CSkinModelFactory::PreParseCustomAction(const SActionFactoryEntry& entry,
                                             const IConstNamedAttributes& attributes)
{
    if (!entry.context || !entry.factory.Get())
        return false;
    std::unique_ptr<ICustomAction> action(entry.factory.Get()->CreateAction(attributes));
    if (!action)
        return false;
    // Creating and connecting here does no I/O and starts nothing: the connector finds no
    // object, it only records the identifiers asked for.
    void* previous = action->ExchangeContext(nullptr);
    CPreProAppModel connector(*this);
    action->Connect(connector);
    // The connector is declared after the action and is therefore destroyed first, so the action
    // must be disconnected while the connector still exists.
    action->Disconnect();
    // The action gets its own context back before it is destroyed; it was without one just for the
    // trial connection.
    action->ExchangeContext(previous);
    return true;
}

// "Script" is tested before the factories are searched, and needs its "requires" list alone. An
// unknown type is logged and fails, yet the action's id is still recorded, so triggers and exposed
// lists naming it are treated as usual.
bool CSkinModelFactory::PreStartAction(const IConstNamedAttributes& attributes)
{
    const char* type = attributes.GetValue("type");
    bool ok = true;
    if (type && std::strcmp(type, "Script") == 0) {
        RequireIdsBoth(attributes.GetValue("requires"));
    } else if (const SActionFactoryEntry* entry = FindActionFactory(type)) {
        ok = PreParseCustomAction(*entry, attributes);
    } else {
        Core::CCharString text(Core::TextOrEmpty(type));
        text.Append(": unkown action type");
        LogMessage(0, text.GetString());
        ok = false;
    }
    PreStartObject(attributes);
    return ok;
}

// Collects from four places: the action, the events, the condition's identifiers and the script
// requirements. A bad condition makes the result false but does not stop "requires" from being
// recorded. The trigger's own id is not recorded.
bool CSkinModelFactory::PreStartActionTrigger(const IConstNamedAttributes& attributes)
{
    AddWanted(attributes, "action_id");
    RequireIds(attributes.GetValue("event_id"));
    RequireIds(attributes.GetValue("event_ids"));
    bool ok = true;
    if (const char* condition = attributes.GetValue("condition_formula")) {
        FormulaPtr<Math::IConstant> formula(Math::BuildParametrizedConstantFormula(condition));
        // The fixed text stands where the formula elements pass their id, as this handler reads no
        // id for the trigger.
        ok = RequireFormulaIds("ACTION_TRIGGER", formula.get());
    }
    RequireIdsBoth(attributes.GetValue("requires"));
    return ok;
}

bool CSkinModelFactory::PreStartFunctionInvokeAction(const IConstNamedAttributes& attributes)
{
    const char* function = attributes.GetValue("function");
    if (!function || std::strcmp(function, "OpenUrl") != 0)
        return true;
    const char* url = attributes.GetValue("arg_url");
    // Without "arg_url" there is nothing to want (the parse pass refuses the element).
    if (!url)
        return true;
    const size_t length = std::strlen(url);
    // A value in single quotes is literal text, and one without them names an object. 'abc' with
    // its quotes is skipped, while abc is wanted. The length test comes first so that an empty
    // value is not indexed at length - 1 and a lone quote does not serve as both ends.
    const bool quoted = length >= 2 && url[0] == '\'' && url[length - 1] == '\'';
    if (!quoted)
        m_wantedIds->AddExposedIdWithPrefixes(url);
    return true;
}

// Collections: the content is recorded and replayed with placeholder item variables so that the
// identifiers used inside items become known.

bool CSkinModelFactory::PreStartCollection(const IConstNamedAttributes& attributes)
{
    // The attributes are needed again at the end element, so a copy is kept. Its address doubles
    // as the key given to the parser, and holding it by unique_ptr keeps that address fixed when
    // the container grows.
    m_recordingAttributes.push_back(std::make_unique<Containers::CNamedAttributes>(attributes));
    m_parser->BeginRecording(m_recordingAttributes.back().get());
    const char* id = attributes.GetValue("id");
    const bool exposed = IsTrue(attributes, "exposed");
    // For id "voices" this records "voices.count", the name StartCollection looks up before it
    // makes the count parameter. Without it the collection would have no such parameter unless
    // something else asks for the name.
    if (id && *id && (exposed || IsTrue(attributes, "persistent"))) {
        const std::string count = std::string(id) + ".count";
        m_wantedIds->AddExposedIdWithPrefixes(count.c_str());
        if (exposed)
            m_exposedIds->AddExposedIdWithPrefixes(count.c_str());
    }
    return true;
}

// Ends the recording and gives the caller the content together with the attributes saved at its
// start. The saved copy is removed even when no content comes back; the attributes stay null if no
// saved copy matches.
std::unique_ptr<IParsedTemplate>
CSkinModelFactory::EndPreRecording(std::unique_ptr<Containers::CNamedAttributes>& attributes)
{
    void* opaque = nullptr;
    std::unique_ptr<IParsedTemplate> content(m_parser->EndRecording(&opaque));
    for (auto it = m_recordingAttributes.begin(); it != m_recordingAttributes.end(); ++it) {
        // Matched by address, so the right entry is found wherever it stands in the container.
        if (it->get() == opaque) {
            attributes = std::move(*it);
            m_recordingAttributes.erase(it);
            // Erasing invalidates the iterator, so the loop must end here.
            break;
        }
    }
    return content;
}

// The handlers' results reach the pass through the parser's own dispatch.
void CSkinModelFactory::Replay(IParsedTemplate& content, const IConstNamedAttributes& variables)
{
    // The instance is tied to this factory's parser, so the replayed elements reach the handlers
    // like those of the document. If none can be made, nothing is replayed and the caller is not
    // told.
    std::unique_ptr<IParsedTemplateInstance> instance(content.Instantiate(variables, m_parser));
    if (instance)
        instance->Run();
}

namespace {

// Names of the variables an item's content may use. Without item_name they are item_id and
// item_index; item_name "voice" gives voice_id and voice_index.
struct SItemVariables
{
    std::string idName = "item_id";
    std::string indexName = "item_index";

    // Refused by the build (an item name that long): nothing to pre-parse.
    bool refused = false;

    explicit SItemVariables(const Containers::CNamedAttributes* attributes)
    {
        if (const char* item = attributes ? attributes->GetValue("item_name") : nullptr) {
            // The length is counted in bytes, and a name of exactly the limit is still accepted.
            refused = std::strlen(item) > CSkinCollectionBase::kMaxItemNameBytes;
            idName = refused ? "" : std::string(item) + "_id";
            indexName = refused ? "" : std::string(item) + "_index";
        }
    }
};

} // namespace

// Replays the content once with a generic item, then possibly once for each index. For id "voices"
// and max_count 3 the item id is "voices[]" throughout, and the index is 0 in the generic run,
// then 0, 1 and 2: four runs.
bool CSkinModelFactory::PreEndCollection()
{
    std::unique_ptr<Containers::CNamedAttributes> attributes;
    std::unique_ptr<IParsedTemplate> content = EndPreRecording(attributes);
    if (!content)
        return true;
    const SItemVariables names(attributes.get());
    if (names.refused)
        return true;
    std::string id;
    int maxCount = 0;
    bool preprocessAll = false;
    if (attributes) {
        id = Core::TextOrEmpty(attributes->GetValue("id"));
        // The default of -1 marks a missing max_count. Zero is valid: it gives no warning and no
        // run beyond the generic one.
        maxCount = GetInt(*attributes, "max_count", -1);
        // An absent preprocess_all counts as true, so a collection must state another value to
        // avoid the run per index.
        preprocessAll =
            !attributes->GetValue("preprocess_all") || HasValue(*attributes, "preprocess_all", "true");
        if (maxCount < 0 && preprocessAll) {
            Core::CCharString text(Core::TextOrEmpty(m_parser->GetCurrentElementName()));
            text.Append(": static requires valid finite max_count value. directive ignored");
            LogMessage(1, text.GetString());
        }
        // The id and the variable names are already held in strings of their own, so the saved
        // attributes can go before the replays start.
        attributes.reset();
    }
    const std::string generic = id + "[]";
    Containers::CNamedAttributes variables;
    variables.SetValue(names.idName.c_str(), generic.c_str());
    variables.SetValue(names.indexName.c_str(), "0");
    Replay(*content, variables);
    if (preprocessAll && maxCount > 0) {
        // Every item replays the same identifiers; a huge count would only stall the load.
        if (maxCount > m_maxPreParsedItems) {
            Core::CCharString text(Core::TextOrEmpty(m_parser->GetCurrentElementName()));
            text.Append(": max_count too large to pre-parse every item; only the first ");
            text.Append(std::to_string(m_maxPreParsedItems).c_str());
            text.Append(" are");
            LogMessage(1, text.GetString());
            // Lowers the number of replays alone. StartCollection reads max_count from the
            // attributes again, so the collection's real range is unaffected.
            maxCount = m_maxPreParsedItems;
        }
        for (int index = 0; index < maxCount; ++index) {
            variables.SetValue(names.idName.c_str(), generic.c_str());
            variables.SetValue(names.indexName.c_str(), std::to_string(index).c_str());
            Replay(*content, variables);
        }
    }
    return true;
}

// One replay is enough here, with index 0 and one extra variable per source. With collection_id
// "osc;lfo" and item_name "v", the content sees osc_v_id as "osc[]" and lfo_v_id as "lfo[]", next
// to the element's own v_id.
bool CSkinModelFactory::PreEndForEach()
{
    std::unique_ptr<Containers::CNamedAttributes> attributes;
    std::unique_ptr<IParsedTemplate> content = EndPreRecording(attributes);
    if (!content)
        return true;
    const SItemVariables names(attributes.get());
    if (names.refused)
        return true;
    const std::string id = attributes ? Core::TextOrEmpty(attributes->GetValue("id")) : "";
    const Core::CCharString sources(attributes ? Core::TextOrEmpty(attributes->GetValue("collection_id"))
                                               : "");
    attributes.reset();
    Containers::CNamedAttributes variables;
    variables.SetValue(names.idName.c_str(), (id + "[]").c_str());
    variables.SetValue(names.indexName.c_str(), "0");
    // A list the parse refuses names no variables: each costs a few hundred bytes.
    const int maxSources = DataModel::Objects::CMultipleCaptureParamLink::kMaxListedObjects;
    // A list has one separator fewer than entries: "a;b;c" has two for three names. The strict
    // comparison thus admits exactly maxSources entries. A longer list skips the source variables,
    // but the content is still replayed.
    if (!sources.IsEmpty() && sources.CountOccurrences(";") < maxSources) {
        CoreUtilities::CStringTokenizer token(sources, ';');
        for (token.First(); !token.IsDone(); token.Next()) {
            const std::string source = Core::TextOrEmpty(token.GetString());
            variables.SetValue((source + "_" + names.idName).c_str(), (source + "[]").c_str());
        }
    }
    Replay(*content, variables);
    return true;
}

} // namespace Orlo::AppEngine
