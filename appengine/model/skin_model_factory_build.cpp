// The build that ends a MODEL element, and the collection elements whose content becomes items.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <unordered_set>

#include "appengine/model/dictionary_walk.h"
#include "appengine/model/model_collection_items.h"
#include "appengine/model/model_object_factories.h"
#include "appengine/model/model_state.h"
#include "appengine/model/model_element_readers.h"
#include "appengine/model/skin_collections.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "core/string_tokenizer.h"
#include "core/work_clock.h"
#include "datamodel/multiple_links.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "datamodel/proxies/shared_metadata.h"
#include "datamodel/value_to_text.h"

namespace Orlo::AppEngine {

using Containers::IConstNamedAttributes;

template <class List> bool CSkinModelFactory::RunAll(List& commands)
{
    bool result = true;
    // A command may queue others while it runs: walk by index.
    for (size_t i = 0; i < commands.size(); ++i)
        result = commands[i]->Execute() && result;
    commands.clear();
    return result;
}

namespace {

// One object of a build's walks: false once the skin's clock cut the load (thousands of elements
// built each take their turn here too), and the build fails.
bool StillBuilding(bool& result)
{
    if (Core::WorkCheck("a model's build"))
        return true;
    result = false;
    return false;
}

} // namespace

bool CSkinModelFactory::BuildModel()
{
    bool result = true;
    ISkinModel& target = GetTargetModel();

    // Objects of an item or a sub-model become visible to the identifiers of the enclosing skin,
    // one by one: each multi-link naming them refreshes once, at the end. A build may end twice
    // (a MODEL element in an item's content, then the item): what is already there stays.
    if (m_skin && StillBuilding(result)) {
        const DataModel::CLinkRefreshHold hold;
        IAppObjectsDictionary& into = m_skin->GetObjects();
        ForEachDictionaryEntryInAddOrder(m_owner->GetObjects(),
                                         [&](const char* name, Runtime::IDynamicObject& object) {
                                             if (!StillBuilding(result))
                                                 return;
                                             if (!Runtime::HoldsObject(into, name, &object))
                                                 result = into.Add(name, &object, 0) && result;
                                         });
    }

    LogMessage(2, "Pre-Linking objects (managing dynamic collections)...");
    result = RunAll(m_preLinkCommands) && result;

    if (!m_skin || m_prototypeBuild) {
        LogMessage(2, "Pre-Compiling Collections...");
        for (CSkinCollectionBase* collection : m_collections)
            result = collection->Precompile() && result;
        if (IModelBuildScripts* engine = GetExistingScriptEngine(); engine && !m_skin && StillBuilding(result)) {
            LogMessage(2, "Pre-Compiling Script Model...");
            CAppObjectsDictionary objects;
            ForEachDictionaryEntry(target.GetObjects(), [&](const char* name, Runtime::IDynamicObject& object) {
                if (m_exposedIds->IsIdExposed(name))
                    objects.Add(name, &object, 0);
            });
            ForEachDictionaryEntry(target.GetExposedObjects(),
                                   [&](const char* name, Runtime::IDynamicObject& object) {
                                       objects.Add(name, &object, 0);
                                   });
            result = engine->PreCompile(objects, m_log) && result;
        }
        if (!m_prototypeBuild) {
            // The real items then start from slot 0 when the counts are set.
            for (CSkinCollectionBase* collection : m_collections)
                collection->DisconnectPrototype();
            for (CSkinCollectionBase* collection : m_collections)
                collection->RemovePrototype();
        }
        m_collections.clear();
    }

    if ((!m_prototypeBuild || m_prototypeDocument) && StillBuilding(result)) {
        LogMessage(2, "Storing objects information...");
        // In the document's order, which the saved state follows. A prototype document's model
        // is only exposed (a prototype's worker's names). The target takes only the objects its
        // dictionary holds: an item's object refused under the skin's identifier stays the item's.
        ForEachDictionaryEntryInAddOrder(m_owner->GetObjects(),
                                         [&](const char* name, Runtime::IDynamicObject& object) {
                                             if (!StillBuilding(result))
                                                 return;
                                             if (m_persistentIds.IsIdExposed(name) && !m_prototypeBuild)
                                                 target.AddPersistentObject(name, &object, true);
                                             if (m_exposedIds->IsIdExposed(name))
                                                 target.AddExposedObject(name, &object);
                                         });
    }
    // A load the clock cut compiles no script: what it declared may lack what the scripts name.
    if (!m_prototypeBuild && StillBuilding(result)) {
        if (IModelBuildScripts* engine = GetExistingScriptEngine()) {
            if (!m_skin) {
                LogMessage(2, "Building Script Model...");
                result = engine->BuildScriptModel(target.GetExposedObjects(), nullptr) && result;
            }
            LogMessage(2, "Compiling Scripts...");
            result = engine->Compile(m_log) && result;
        }
    }

    LogMessage(2, "Setting up collections count...");
    // A build that has already failed leaves the collections at their initial counts.
    if (!m_prototypeBuild && result)
        RunAll(m_countCommands);
    m_countCommands.clear();

    LogMessage(2, "Linking objects...");
    {
        // Each multi-link refreshes once, with both its lists in.
        DataModel::CLinkRefreshHold hold;
        result = RunAll(m_linkCommands) && result;
    }

    LogMessage(2, "Executing Post Build Commands");
    result = RunAll(m_postBuildCommands) && result;

    LogMessage(2, "Cleaning...");
    m_persistentIds.Clear();
    m_preParsed = false;
    m_scriptSectionCounters.clear();
    ClearCommands();

    if (!m_prototypeBuild) {
        if (m_savedState)
            m_owner->ApplyState(*m_savedState);
        if (m_enableWhenBuilt)
            m_owner->SetEnabled(true);
    }
    return result;
}

// Collections of the parse pass.

namespace {

// Sets a COLLECTION's initial count.
class CCollectionCountCommand final : public Core::TIReturnCommand<bool>
{
public:
    CCollectionCountCommand(CSkinCollection* collection, int count)
        : m_command(MakeCollectionCommand(collection, &CSkinCollection::SetCount, count))
    {
    }
    bool Execute() override
    {
        m_command->Execute();
        return true;
    }

private:
    std::unique_ptr<Core::ICommand> m_command;
};

// One source of a FOREACH, bound once every collection exists. It follows the collection out of
// the model and back (one inside a collection item): while it is gone the FOREACH has no items.
class CForEachSourceRelink final : public IRelink
{
public:
    // The collection is borrowed: the model that owns it owns the relinks too.
    explicit CForEachSourceRelink(CForEachSkinCollection& collection) : m_collection(collection) {}
    bool Link(IObjectResolver& resolver, const char* id, bool report) override
    {
        auto* source = FindObjectById<DataModel::IConstCollection>(resolver, id, report, LinkKey());
        if (!source)
            return false;
        if (m_place < 0)
            m_place = m_collection.AddSourceCollection(id, source);
        else
            m_collection.ReplaceSourceCollection(m_place, source);
        return true;
    }
    void Unlink() override
    {
        if (m_place >= 0)
            m_collection.ReplaceSourceCollection(m_place, nullptr);
    }

private:
    CForEachSkinCollection& m_collection;
    int m_place = -1;
};

} // namespace

namespace {

// The collection's "persistence_priority" item joins whatever metadata the description has.
void AddPersistencePriority(DataModel::Objects::CParamInfo& description)
{
    using namespace DataModel::Objects;
    const Runtime::IClonableNamedObjectsFactory* current = description.GetMetadata();
    const auto* shared = dynamic_cast<const CMTSharedMetadata*>(current);
    auto metadata = shared ? std::make_unique<CMTSharedMetadata>(*shared) : std::make_unique<CMTSharedMetadata>();
    if (current && !shared)
        metadata->AddFactory(*current);
    CParamInfo priority(kParamTypeBoolean, 0, 1, 1, "Priority", nullptr, nullptr, new CEnumToText("Off;On", 0, false));
    metadata->AddConstParam("persistence_priority", priority);
    description.SetMetadata(metadata.get());
}

} // namespace

bool CSkinModelFactory::StartCollection(const IConstNamedAttributes& attributes)
{
    // The content belongs to the items, also when the collection cannot be made.
    m_parser->BeginRecording(nullptr);
    m_pendingCollection = nullptr;
    m_pendingForEach = nullptr;
    const char* id = attributes.GetValue("id");
    if (!id || !*id) {
        LogMessage(0, "Cannot create collection, id field is empty.");
        return false;
    }
    if (!CheckItemName(attributes))
        return false;
    m_itemContextFlags = AppEngine::GetImportFlags(attributes);
    auto collection = std::make_unique<CSkinCollection>(id);
    if (const char* item = attributes.GetValue("item_name"))
        collection->SetItemName(item);
    CSkinCollection* raw = collection.get();
    // A refused collection (the model reports it and keeps it until cleared) makes no items.
    if (!m_owner->AddCollection(id, collection.release(), nullptr, 1))
        return false;
    RegisterPersistentAndExposed(id, attributes);
    const std::string countName = std::string(id) + ".count";
    if (!m_preParsed && IsTrue(attributes, "exposed"))
        m_exposedIds->AddExposedIdWithPrefixes(countName.c_str());

    // Counts are never negative; crossed bounds keep the maximum. Each item is a set of model
    // objects, so a count from a document, a link or a script is held to the limit stored counts
    // have: a skin must not make millions of items.
    const int limit = GetStateCollectionCountLimit();
    const int count = std::max(GetInt(attributes, "count", 0), 0);
    int minimum = std::clamp(GetInt(attributes, "min_count", 0), 0, limit);
    const int maximum = std::clamp(GetInt(attributes, "max_count", limit), 0, limit);
    if (count > limit || GetInt(attributes, "min_count", 0) > limit)
        LogMessage(1, (std::string(id) + ": a collection has at most " + std::to_string(limit) +
                       " items; the count is cut")
                          .c_str());
    if (minimum > maximum) {
        LogMessage(1, (std::string(id) + ": min_count " + std::to_string(minimum) + " is above max_count " +
                       std::to_string(maximum) + "; the maximum is used.")
                          .c_str());
        minimum = maximum;
    }
    raw->SetCountRange(minimum, maximum);
    const int initial = std::min(std::max(count, minimum), maximum);

    bool result = true;
    if (m_wantedIds->IsIdExposed(countName.c_str())) {
        using namespace DataModel::Objects;
        CParamInfo description(kParamTypeDiscrete, minimum, maximum, initial, countName.c_str());
        result = ReadSubParamInfo(*this, description, attributes, "count");
        AddPersistencePriority(description);
        description.SetType(kParamTypeDiscrete);
        description.SetValueToText(new CParamValueToText("%.0f", false, "{value}"), true);
        ICaptureParam* wrapper =
            DataModel::CreateValueWrapper(raw, &description, &CSkinCollection::GetCount, &CSkinCollection::SetCount,
                                          raw->GetCountChangedEvent());
        if (m_owner->AddParam(countName.c_str(), wrapper, nullptr, 1))
            LinkNow(countName.c_str(),
                    std::make_unique<TPointerRelink<CSkinCollectionBase, Runtime::IDynamicObject>>(
                        *raw, &CSkinCollectionBase::SetCountObject));
        else
            result = false;
    }
    m_pendingCollection = raw;
    QueueCollection(raw);
    QueueCount(new CCollectionCountCommand(raw, initial));
    return result;
}

bool CSkinModelFactory::StartForEach(const IConstNamedAttributes& attributes)
{
    m_parser->BeginRecording(nullptr);
    m_pendingCollection = nullptr;
    m_pendingForEach = nullptr;
    const char* sources = attributes.GetValue("collection_id");
    if (!sources) {
        LogMessage(0, "Cannot create \"foreach\" collection, collection_id field is empty.");
        return false;
    }
    // Every count change of a source walks the list: bounded as a multi-link's.
    if (!CheckListLength(sources, DataModel::Objects::CMultipleCaptureParamLink::kMaxListedObjects) ||
        !CheckItemName(attributes))
        return false;
    m_itemContextFlags = AppEngine::GetImportFlags(attributes);
    const char* id = attributes.GetValue("id");
    auto collection = std::make_unique<CForEachSkinCollection>(id ? id : "");
    if (const char* item = attributes.GetValue("item_name"))
        collection->SetItemName(item);
    CForEachSkinCollection* raw = collection.get();
    bool result = true;
    if (!id || !*id) {
        m_owner->Adopt(new CoreUtilities::TDestroyAdapter<CForEachSkinCollection>(collection.release()));
        m_owner->AddDisconnectable(raw, 0);
    } else {
        if (!m_owner->AddConstCollection(id, collection.release(), nullptr, 1))
            return false;
        const std::string countName = std::string(id) + ".count";
        if (IsTrue(attributes, "exposed"))
            m_exposedIds->AddExposedIdWithPrefixes(countName.c_str());
        if (m_wantedIds->IsIdExposed(countName.c_str())) {
            using namespace DataModel::Objects;
            CParamInfo description(kParamTypeDiscrete, 0, INT_MAX, raw->GetCount(), countName.c_str());
            result = m_owner->AddConstParam(countName.c_str(),
                                            CreateCountWrapper(raw, &description, raw->GetCountChangedEvent()),
                                            nullptr, 1);
        }
    }
    m_pendingForEach = raw;
    QueueCollection(raw);
    // A repeated id adds nothing: its items' names are the same.
    std::unordered_set<std::string> named;
    Detail::ForEachListItem(sources, [&](const char* source) {
        if (named.insert(source).second)
            QueuePreRelink(source, std::make_unique<CForEachSourceRelink>(*raw), true);
    });
    return result;
}

bool CSkinModelFactory::EndItemContent(CSkinCollectionBase*& pending)
{
    std::unique_ptr<IParsedTemplate> content(m_parser->EndRecording(nullptr));
    if (!content)
        return true;
    auto factory = std::make_unique<CSkinModelCollectionItemFactory>(
        &GetTargetModel(), content.release(), m_parser->CopyContext(m_itemContextFlags));
    if (CSkinElementAccount* account = m_parser->GetElementAccount())
        factory->SetElementBudget(account->GetBudget());
    factory->SetWorkerContext(ShareWorkerContext());
    CopyActionFactories(factory->GetActionFactories(), m_hostActionFactories);
    return AttachItemFactory(pending, factory.release());
}

bool CSkinModelFactory::AttachItemFactory(CSkinCollectionBase*& pending, ISkinCollectionItemFactory* factory)
{
    std::unique_ptr<ISkinCollectionItemFactory> owned(factory);
    if (pending) {
        CSkinCollectionBase* collection = pending;
        pending = nullptr;
        collection->SetItemFactory(owned.release());
    }
    return true;
}

bool CSkinModelFactory::EndCollection()
{
    return EndItemContent(m_pendingCollection);
}

bool CSkinModelFactory::EndForEach()
{
    return EndItemContent(m_pendingForEach);
}

bool CSkinModelFactory::AttachCollectionItemFactory(ISkinCollectionItemFactory* factory)
{
    return AttachItemFactory(m_pendingCollection, factory);
}

bool CSkinModelFactory::AttachForEachItemFactory(ISkinCollectionItemFactory* factory)
{
    return AttachItemFactory(m_pendingForEach, factory);
}

} // namespace Orlo::AppEngine
