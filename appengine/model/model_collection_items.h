#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "appengine/model/skin_collections.h"
#include "appengine/skin/element_budget.h"
#include "core/scope_tree.h"

namespace Orlo::AppEngine {

class CSkinModel;
class CSkinParserContext;
struct CWorkerModelContext;
class IParsedTemplate;

// An item whose objects are published under their names into the collection's model. Its
// disconnection withdraws those names first, while what they name is still alive (links and
// groups of the collection's model let go of it through them), and only then lets the item take
// itself apart (DisconnectItem: a view may free what the names point to).
class CPublishingCollectionItem : public DataModel::ICollectionItem
{
public:
    void Disconnect() final;
    // Stops the item's scope. A stopped item (retired, or within a scope that stopped: a nested
    // collection's item in a retired item) has its published names taken out of every registry of
    // the collection's model (the objects, persistent and exposed ones, by identity) and is stopped
    // (StopItem, first); nothing is deleted. Revive starts the scope: a started item publishes the
    // same names again and starts (StartItem). Neither does anything once the item is disconnected.
    void Retire();
    void Revive();
    // The scope of what the item builds.
    Core::CScope& GetItemScope() { return m_scope; }
    // Once, after the item is built: built while its scope is stopped (its enclosing item retired),
    // it is stopped and its names taken out as the scope's start expects.
    void FollowScope();

protected:
    // model is the collection's model, borrowed; it must outlive the item. scope: the scope the
    // collection was built in (null: a root).
    CPublishingCollectionItem(ISkinModel& model, Core::CScope* scope);
    ISkinModel& GetCollectionModel() const { return m_model; }
    // The model whose objects are published (alive until the item is deleted).
    virtual ISkinModel& GetPublishedModel() = 0;
    // Called once, after the names are gone.
    virtual void DisconnectItem() = 0;
    // Called by Retire before the names go, and by Revive before they come back.
    virtual void StopItem() {}
    virtual void StartItem() {}

private:
    struct SPublished
    {
        std::string id;
        bool persistent;
        bool exposed;
    };

    void Unpublish();
    void Republish();

    ISkinModel& m_model;
    bool m_disconnected = false;
    bool m_retired = false;
    std::vector<SPublished> m_published; // what Retire took out, in the order it was published
    Core::CScope m_scope;
    Core::CScopeHooks m_scopeHooks{&m_scope, [this] { Unpublish(); }, [this] { Republish(); }, [] {}};
};

// One item of a model collection: a skin model of its own, named after the item, whose objects
// are also published into the collection's model.
class CSkinModelCollectionItem final : public CPublishingCollectionItem
{
public:
    // model is the collection's model, borrowed; it must outlive the item. scope: the scope the
    // collection was built in.
    CSkinModelCollectionItem(ISkinModel& model, const char* itemName, Core::CScope* scope);
    ~CSkinModelCollectionItem() override;

    CSkinModel& GetItemModel() { return *m_itemModel; }
    // What building the item took of the skin's element budget, given back when the item goes.
    CSkinElementAccount& GetElementAccount() { return m_elementAccount; }

    // ICollectionItem: the item model's object "<item name>.<id>" (the bare id without a name).
    bool WithObject(const char* id, const std::function<void(Runtime::IDynamicObject&)>& use) override;

private:
    ISkinModel& GetPublishedModel() override;
    // Cuts the item model's links; the item model is cleared when the item is deleted.
    void DisconnectItem() override;
    // Disables the item model (its links and triggers pause) and its workers; what the item holds
    // still counts in the skin's share and element budget.
    void StopItem() override;
    void StartItem() override;

    CSkinElementAccount m_elementAccount;
    std::unique_ptr<CSkinModel> m_itemModel;
    bool m_wasEnabled = false;
};

// The numbered slots of an item factory: slots grow and shrink at the end, an empty slot holds
// no item, and a detached item is the caller's.
template <class Item> class TCollectionItemSlots : public ISkinCollectionItemFactory
{
public:
    // IConstCount: the number of slots.
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    void Grow(int delta) override
    {
        if (delta > 0)
            m_items.resize(m_items.size() + static_cast<size_t>(delta));
    }
    // Last first: a later item may stand after an earlier one.
    void Shrink(int delta) override
    {
        if (delta >= 0)
            return;
        const size_t remove = std::min(m_items.size(), static_cast<size_t>(-static_cast<int64_t>(delta)));
        for (size_t i = 0; i < remove; ++i)
            m_items.pop_back();
    }
    DataModel::ICollectionItem* DetachItem(int index) override
    {
        return IsSlot(index) ? m_items[static_cast<size_t>(index)].release() : nullptr;
    }
    DataModel::ICollectionItem* GetItem(int index) override
    {
        return IsSlot(index) ? m_items[static_cast<size_t>(index)].get() : nullptr;
    }

protected:
    bool IsSlot(int index) const { return index >= 0 && index < GetCount(); }
    // False, leaving item with the caller, when the slot went or holds an item already: what
    // stands in a slot is never replaced (and so deleted) under whoever still holds it.
    bool Store(int index, std::unique_ptr<Item>&& item)
    {
        if (!IsSlot(index) || m_items[static_cast<size_t>(index)])
            return false;
        m_items[static_cast<size_t>(index)] = std::move(item);
        return true;
    }
    // The items go first, last first.
    void ClearItems()
    {
        while (!m_items.empty())
            m_items.pop_back();
    }

private:
    std::vector<std::unique_ptr<Item>> m_items;
};

// Builds the items of a COLLECTION or FOREACH of a model document: each item replays the
// recorded content in a fresh parser with a fresh model factory. One thread.
class CSkinModelCollectionItemFactory final : public TCollectionItemSlots<CSkinModelCollectionItem>
{
public:
    // model is borrowed; content and context (either may be null) are taken over.
    CSkinModelCollectionItemFactory(ISkinModel* model, IParsedTemplate* content, CSkinParserContext* context);
    ~CSkinModelCollectionItemFactory() override;

    ActionFactoryMap& GetActionFactories() { return m_actionFactories; }
    // The element budget every item takes its elements from (null: no limit).
    void SetElementBudget(std::shared_ptr<CSkinElementBudget> budget) { m_elementBudget = std::move(budget); }
    // The worker models of the factory that made this one: its items' workers count with the
    // skin's and nest below that factory's document (null: a context of its own).
    void SetWorkerContext(std::shared_ptr<CWorkerModelContext> context)
    {
        m_workerContext = std::move(context);
    }

    // ISkinCollectionItemFactory
    void BeginUpdate() override {}
    bool CreateItem(int index, const char* itemName,
                    const Containers::IConstNamedAttributes& parameters) override;
    bool CreatePrototype(int index, const char* itemName,
                         const Containers::IConstNamedAttributes& parameters) override;
    void EndUpdate(bool) override {}
    ISkinModel* GetModel() override { return m_model; }
    // Disconnected and kept until the factory goes (the prototype).
    void DeleteDetached(DataModel::ICollectionItem* item) override;
    bool RetiresItems() const override { return true; }
    void RetireItem(int index) override;
    void DisconnectRetired() override;

private:
    bool Build(int index, const char* itemName, const Containers::IConstNamedAttributes& parameters,
               bool prototype);
    // Keeps item retired for index (the next item built there), or among the others kept.
    void KeepRetired(int index, std::unique_ptr<CSkinModelCollectionItem> item);

    ISkinModel* m_model;
    std::unique_ptr<IParsedTemplate> m_content;
    std::unique_ptr<CSkinParserContext> m_context;
    std::shared_ptr<CSkinElementBudget> m_elementBudget;
    std::shared_ptr<CWorkerModelContext> m_workerContext;
    ActionFactoryMap m_actionFactories{kActionFactoryBuckets};
    // The scope the collection was built in: its items' scopes stand below it.
    Core::CScope* m_scope;
    // The items a lower count retired, by index: a higher count gives each its own back, so a
    // count cycled between its bounds builds each item once.
    std::vector<std::unique_ptr<CSkinModelCollectionItem>> m_retired;
    // Items kept for no index (the prototype, an item whose slot went or was filled while it was built).
    std::vector<std::unique_ptr<DataModel::ICollectionItem>> m_kept;
};

} // namespace Orlo::AppEngine
