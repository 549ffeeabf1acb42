/*
 * Builds the items of a collection as separate skin models and moves their names in and out of the
 * collection's model. Build replays the recorded content into a new item inside that item's scope,
 * then stores it in its slot. Retire and Revive only suspend and resume the scope; its hooks call
 * Unpublish and Republish, so a stop of an enclosing scope takes the same path. Retired items wait
 * by index for the next CreateItem, and Disconnect ends this cycle for good.
 */
#include "appengine/model/model_collection_items.h"

#include <iterator>
#include <string>

#include "appengine/model/dictionary_walk.h"
#include "appengine/model/model_exposure.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/skin_parser.h"
#include "core/memory_share.h"
#include "core/message_log.h"
#include "datamodel/multiple_links.h"

namespace Orlo::AppEngine {

// The flag is set before the names go, so a call that comes back in while they are withdrawn
// returns at once, and a later stop or start of the scope does nothing.
void CPublishingCollectionItem::Disconnect()
{
    if (m_disconnected)
        return;
    m_disconnected = true;
    RemoveModelObjects(m_model, GetPublishedModel());
    DisconnectItem();
}

CPublishingCollectionItem::CPublishingCollectionItem(ISkinModel& model, Core::CScope* scope)
    : m_model(model), m_scope(scope)
{
}

// The flag keeps suspensions paired: however often Retire is called in a row, the scope is
// suspended once, and Revive resumes it once.
void CPublishingCollectionItem::Retire()
{
    if (m_disconnected || m_retired)
        return;
    m_retired = true;
    m_scope.Suspend();
}

void CPublishingCollectionItem::Revive()
{
    if (m_disconnected || !m_retired)
        return;
    m_retired = false;
    m_scope.Resume();
}

void CPublishingCollectionItem::FollowScope()
{
    if (!m_retired && !m_scope.IsRunning())
        Unpublish();
}

// Told by the scope, after the scopes below stopped and before they start again.
void CPublishingCollectionItem::Unpublish()
{
    if (m_disconnected)
        return;
    ISkinModel& published = GetPublishedModel();
    m_published.clear();
    ForEachDictionaryEntryInAddOrder(
        published.GetObjects(), [&](const char* id, Runtime::IDynamicObject& own) {
            // Only names that still lead to this item's own object are recorded; a name held by
            // another object must not be claimed on return.
            if (Runtime::HoldsObject(m_model.GetObjects(), id, &own))
                m_published.push_back({id, Runtime::HoldsObject(m_model.GetPersistentObjects(), id, &own),
                                       Runtime::HoldsObject(m_model.GetExposedObjects(), id, &own)});
        });
    // Stopped first: what follows the names out (a worker's import) sees the item retired.
    StopItem();
    RemoveModelObjects(m_model, published);
}

void CPublishingCollectionItem::Republish()
{
    if (m_disconnected)
        return;
    StartItem();
    ISkinModel& published = GetPublishedModel();
    // Moved into a local list because a returning name may lead to Unpublish, which rewrites
    // m_published while this loop runs.
    std::vector<SPublished> entries = std::move(m_published);
    m_published.clear();
    // The names come back one by one: each multi-link naming them refreshes once, at the end.
    const DataModel::CLinkRefreshHold hold;
    for (size_t i = 0; i < entries.size(); ++i) {
        // A link that a returning name makes may lower the count again: the names not yet back
        // stay recorded for the next return.
        if (!m_scope.IsRunning() || m_disconnected) {
            // Appended rather than assigned, since Unpublish may have just recorded the names
            // already back. With A, B and C and a stop after A, it records A, then B and C are
            // added, and the order is kept.
            m_published.insert(m_published.end(),
                               std::make_move_iterator(entries.begin() + std::ptrdiff_t(i)),
                               std::make_move_iterator(entries.end()));
            return;
        }
        const SPublished& entry = entries[i];
        Runtime::WithObject(published.GetObjects(), entry.id.c_str(), [&](Runtime::IDynamicObject& own) {
            // A name another object took meanwhile stays that object's.
            if (!m_model.GetObjects().Add(entry.id.c_str(), &own, 0))
                return;
            if (entry.persistent)
                m_model.AddPersistentObject(entry.id.c_str(), &own, true);
            if (entry.exposed)
                m_model.AddExposedObject(entry.id.c_str(), &own);
        });
    }
}

CSkinModelCollectionItem::CSkinModelCollectionItem(ISkinModel& model, const char* itemName, Core::CScope* scope)
    : CPublishingCollectionItem(model, scope),
      m_itemModel(std::make_unique<CSkinModel>(model.GetTimerProvider(), model.GetThreadInvoker(),
                                               model.GetCustomPropertyInitFactory(), nullptr))
{
    m_itemModel->SetName(itemName);
    m_itemModel->SetScriptSandbox(model.GetScriptSandbox());
    // A part of the skin's share, retired when the item is removed: its objects are deleted only
    // at the model's next turn, and a list emptied and filled in one turn needs the share meanwhile.
    m_itemModel->SetMemoryShare(std::make_shared<Core::CMemoryShare>(model.GetMemoryShare()));
    m_itemModel->SetWorkClock(model.GetWorkClock());
}

// Disconnect must run here and not in the base destructor: it calls GetPublishedModel and
// DisconnectItem, and this class's overrides are out of reach once its own part is destroyed.
CSkinModelCollectionItem::~CSkinModelCollectionItem()
{
    Disconnect();
    m_itemModel->Clear();
}

bool CSkinModelCollectionItem::WithObject(const char* id,
                                          const std::function<void(Runtime::IDynamicObject&)>& use)
{
    // For item row0 and id title this asks for row0.title; for an unnamed item, for title alone. A
    // null id counts as empty text.
    std::string name = m_itemModel->GetName();
    if (!name.empty())
        name += ".";
    name += id ? id : "";
    return Runtime::WithTypedObject<Runtime::IDynamicObject>(m_itemModel->GetObjects(), name.c_str(), nullptr,
                                                             nullptr, use);
}

ISkinModel& CSkinModelCollectionItem::GetPublishedModel()
{
    return *m_itemModel;
}

void CSkinModelCollectionItem::DisconnectItem()
{
    m_itemModel->DisconnectAll();
    m_itemModel->GetMemoryShare()->Retire();
    m_elementAccount.Retire();
}

void CSkinModelCollectionItem::StopItem()
{
    // Remembered so that an item disabled before it was retired is still disabled when it comes
    // back.
    m_wasEnabled = m_itemModel->IsEnabled();
    m_itemModel->SetEnabled(false);
    m_itemModel->SetRetired(true);
}

void CSkinModelCollectionItem::StartItem()
{
    m_itemModel->SetRetired(false);
    if (m_wasEnabled)
        m_itemModel->SetEnabled(true);
}

// The building scope is taken now because items are built later, when another scope or none may be
// current.
CSkinModelCollectionItemFactory::CSkinModelCollectionItemFactory(ISkinModel* model, IParsedTemplate* content,
                                                                 CSkinParserContext* context)
    : m_model(model), m_content(content), m_context(context), m_scope(Core::CBuildingScope::Current())
{
}

// The items go before the content they were built from, each letting go of the others' objects
// before any of them is deleted.
CSkinModelCollectionItemFactory::~CSkinModelCollectionItemFactory()
{
    DisconnectRetired();
    ClearItems();
    // Popped from the back by hand, as a vector does not promise the order in which it destroys
    // its elements.
    while (!m_retired.empty())
        m_retired.pop_back();
    while (!m_kept.empty())
        m_kept.pop_back();
}

void CSkinModelCollectionItemFactory::DeleteDetached(DataModel::ICollectionItem* item)
{
    if (!item)
        return;
    item->Disconnect();
    m_kept.emplace_back(item);
}

// With one entry and index 3 the list grows to four, with null at 1 and 2, and the item goes to 3.
// A negative index, or one already taken, sends the item to m_kept.
void CSkinModelCollectionItemFactory::KeepRetired(int index, std::unique_ptr<CSkinModelCollectionItem> item)
{
    item->Retire();
    if (index >= 0 && m_retired.size() <= size_t(index))
        m_retired.resize(size_t(index) + 1);
    if (index >= 0 && !m_retired[size_t(index)])
        m_retired[size_t(index)] = std::move(item);
    else
        m_kept.emplace_back(std::move(item));
}

void CSkinModelCollectionItemFactory::RetireItem(int index)
{
    std::unique_ptr<CSkinModelCollectionItem> item(static_cast<CSkinModelCollectionItem*>(DetachItem(index)));
    if (item)
        KeepRetired(index, std::move(item));
}

// The links of all items in m_retired are cut before the first of them withdraws its names, so
// none still follows another through its links while it goes. Nothing is deleted here.
void CSkinModelCollectionItemFactory::DisconnectRetired()
{
    for (auto& item : m_retired)
        if (item)
            item->GetItemModel().DisconnectAll();
    for (auto& item : m_retired)
        if (item)
            item->Disconnect();
    for (auto& item : m_kept)
        item->Disconnect();
}

bool CSkinModelCollectionItemFactory::CreateItem(int index, const char* itemName,
                                                 const Containers::IConstNamedAttributes& parameters)
{
    return Build(index, itemName, parameters, false);
}

bool CSkinModelCollectionItemFactory::CreatePrototype(int index, const char* itemName,
                                                      const Containers::IConstNamedAttributes& parameters)
{
    return Build(index, itemName, parameters, true);
}

bool CSkinModelCollectionItemFactory::Build(int index, const char* itemName,
                                            const Containers::IConstNamedAttributes& parameters,
                                            bool prototype)
{
    if (!m_model || !IsSlot(index))
        return false;
    // A revived item ignores itemName and parameters. A prototype skips this branch and is built
    // anew.
    if (!prototype && index >= 0 && size_t(index) < m_retired.size() && m_retired[size_t(index)]) {
        // The item this index had comes back as it was left.
        CSkinModelCollectionItem& revived = *m_retired[size_t(index)];
        if (!Store(index, std::move(m_retired[size_t(index)])))
            return false;
        revived.Revive();
        return true;
    }
    auto item = std::make_unique<CSkinModelCollectionItem>(*m_model, itemName, m_scope);
    CoreUtilities::CMemMessageLog log;
    // The log is a local and the item can outlive it, so each way out below sets this back to
    // null.
    item->GetItemModel().SetMessageLog(&log);
    bool ok = true;
    {
        // What the item makes (its timers, nested collections, workers) joins its scope.
        const Core::CBuildingScope building(&item->GetItemScope());
        CSkinParser parser(&log);
        if (m_context)
            parser.SetContext(*m_context);
        item->GetElementAccount().Open(m_elementBudget);
        parser.SetElementAccount(&item->GetElementAccount());
        if (!parser.TakeCollectionItem(itemName)) {
            item->GetItemModel().SetMessageLog(nullptr);
            return false;
        }
        CSkinModelFactory factory(&log, &parser, &item->GetItemModel(), m_model);
        if (m_workerContext)
            factory.SetWorkerContext(m_workerContext);
        RegisterAppObjects(m_actionFactories, factory);
        ok = factory.StartModel(Containers::CNamedAttributes(), prototype);
        if (m_content) {
            std::unique_ptr<IParsedTemplateInstance> instance(m_content->Instantiate(parameters, &parser));
            if (instance)
                instance->Run();
        }
        // BuildModel stands first so that it runs even when StartModel failed.
        ok = factory.BuildModel() && ok;
    }
    item->GetItemModel().SetMessageLog(nullptr);
    item->FollowScope();
    // An item whose slot went, or was filled, while it was built is retired.
    if (!Store(index, std::move(item))) {
        // Store moves from item only when it succeeds, so the pointer is still good here.
        KeepRetired(index, std::move(item));
        return false;
    }
    // False here does not mean an empty slot: the item has been stored, but a build step failed or
    // the log holds a message at level 0.
    return ok && log.GetCount(0) == 0;
}

} // namespace Orlo::AppEngine
