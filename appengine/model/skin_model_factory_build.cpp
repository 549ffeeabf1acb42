// The build that ends a MODEL element, and the collection elements whose content becomes items.
#include <string>

#include "appengine/model/dictionary_walk.h"
#include "appengine/model/model_collection_items.h"
#include "appengine/model/skin_collections.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "core/string_tokenizer.h"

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

bool CSkinModelFactory::BuildModel()
{
    bool result = true;
    ISkinModel& target = GetTargetModel();

    // Objects of an item or a sub-model become visible to the identifiers of the enclosing skin.
    if (m_skin) {
        IAppObjectsDictionary& into = m_skin->GetObjects();
        ForEachDictionaryEntry(m_owner->GetObjects(), [&](const char* name, Runtime::IDynamicObject& object) {
            result = into.Add(name, &object, 0) && result;
        });
    }

    LogMessage(2, "Pre-Linking objects (managing dynamic collections)...");
    result = RunAll(m_preLinkCommands) && result;

    if (!m_skin || m_prototypeBuild) {
        LogMessage(2, "Pre-Compiling Collections...");
        for (CSkinCollectionBase* collection : m_collections)
            result = collection->Precompile() && result;
        if (IModelBuildScripts* engine = GetExistingScriptEngine(); engine && !m_skin) {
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

    if (!m_prototypeBuild) {
        LogMessage(2, "Storing objects information...");
        ForEachDictionaryEntry(m_owner->GetObjects(), [&](const char* name, Runtime::IDynamicObject& object) {
            if (m_persistentIds.IsIdExposed(name))
                target.AddPersistentObject(name, &object, true);
            if (m_exposedIds->IsIdExposed(name))
                target.AddExposedObject(name, &object);
        });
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
    result = RunAll(m_linkCommands) && result;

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

class CCollectionCountCommand final : public Core::TIReturnCommand<bool>
{
public:
    CCollectionCountCommand(CSkinCollection* collection, int count) : m_collection(collection), m_count(count) {}
    bool Execute() override
    {
        m_collection->SetCount(m_count);
        return true;
    }

private:
    CSkinCollection* m_collection;
    int m_count;
};

// Binds a FOREACH to one of its sources once every collection exists.
class CForEachSourceCommand final : public Core::TIReturnCommand<bool>
{
public:
    CForEachSourceCommand(const IConstAppObjectsDictionary& objects, CForEachSkinCollection* collection,
                          const char* id)
        : m_objects(objects), m_collection(collection), m_id(id ? id : "")
    {
    }
    bool Execute() override
    {
        DataModel::IConstCollection* source = FindConstCollectionById(m_objects, m_id.GetString(), true);
        if (!source)
            return false;
        m_collection->AddSourceCollection(m_id.GetString(), source);
        return true;
    }

private:
    const IConstAppObjectsDictionary& m_objects;
    CForEachSkinCollection* m_collection;
    Core::CCharString m_id;
};

} // namespace

bool CSkinModelFactory::StartCollection(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetValue("id");
    if (!id || !*id) {
        LogMessage(0, "Cannot create collection, id field is empty.");
        return false;
    }
    auto collection = std::make_unique<CSkinCollection>(id);
    if (const char* item = attributes.GetValue("item_name"))
        collection->SetItemName(item);
    collection->SetCountRange(GetInt(attributes, "min_count", 0), GetInt(attributes, "max_count", -1));
    CSkinCollection* raw = collection.get();
    m_owner->AddCollection(id, collection.release(), nullptr, 1);
    RegisterPersistentAndExposed(id, attributes);
    m_pendingCollection = raw;
    m_pendingForEach = nullptr;
    m_itemContextFlags = AppEngine::GetImportFlags(attributes);
    m_parser->BeginRecording(nullptr);
    QueueCollection(raw);
    QueueCount(new CCollectionCountCommand(raw, GetInt(attributes, "count", 0)));
    return true;
}

bool CSkinModelFactory::StartForEach(const IConstNamedAttributes& attributes)
{
    const char* sources = attributes.GetValue("collection_id");
    if (!sources || !*sources) {
        LogMessage(0, "Cannot create \"foreach\" collection, collection_id field is empty.");
        return false;
    }
    const char* id = attributes.GetValue("id");
    auto collection = std::make_unique<CForEachSkinCollection>(id ? id : "");
    if (const char* item = attributes.GetValue("item_name"))
        collection->SetItemName(item);
    CForEachSkinCollection* raw = collection.get();
    m_owner->Adopt(new CoreUtilities::TDestroyAdapter<CForEachSkinCollection>(collection.release()));
    m_owner->AddDisconnectable(raw, 0);
    m_pendingForEach = raw;
    m_pendingCollection = nullptr;
    m_itemContextFlags = AppEngine::GetImportFlags(attributes);
    m_parser->BeginRecording(nullptr);
    QueueCollection(raw);
    const Core::CCharString list(sources);
    CoreUtilities::CStringTokenizer token(list, ';');
    for (token.First(); !token.IsDone(); token.Next())
        QueuePreLink(new CForEachSourceCommand(*m_objects, raw, token.GetString()));
    return true;
}

bool CSkinModelFactory::EndItemContent(CSkinCollectionBase*& pending)
{
    std::unique_ptr<IParsedTemplate> content(m_parser->EndRecording(nullptr));
    if (!content)
        return true;
    auto factory = std::make_unique<CSkinModelCollectionItemFactory>(
        &GetTargetModel(), content.release(), m_parser->CopyContext(m_itemContextFlags));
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
