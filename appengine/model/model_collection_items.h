#pragma once

#include <memory>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "appengine/model/skin_collections.h"

namespace Orlo::AppEngine {

class CSkinModel;
class CSkinParserContext;
class IParsedTemplate;

// One item of a model collection: a skin model of its own, named after the item, whose objects
// are also published into the collection's model.
class CSkinModelCollectionItem final : public DataModel::ICollectionItem
{
public:
    // model is the collection's model, borrowed; it must outlive the item.
    CSkinModelCollectionItem(ISkinModel& model, const char* itemName);
    ~CSkinModelCollectionItem() override;

    CSkinModel& GetItemModel() { return *m_itemModel; }

    // ICollectionItem: the item model's object "<item name>.<id>" (the bare id without a name).
    Runtime::IDynamicObject* GetObject(const char* id) override;
    // IDisconnect: withdraws the item's objects from the collection's model and clears the item
    // model.
    void Disconnect() override;

private:
    ISkinModel& m_model;
    std::unique_ptr<CSkinModel> m_itemModel;
};

// Builds the items of a COLLECTION or FOREACH of a model document: each item replays the
// recorded content in a fresh parser with a fresh model factory. One thread.
class CSkinModelCollectionItemFactory final : public ISkinCollectionItemFactory
{
public:
    // model is borrowed; content and context (either may be null) are taken over.
    CSkinModelCollectionItemFactory(ISkinModel* model, IParsedTemplate* content, CSkinParserContext* context);
    ~CSkinModelCollectionItemFactory() override;

    ActionFactoryMap& GetActionFactories() { return m_actionFactories; }

    // IConstCount: the number of slots.
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    // ISkinCollectionItemFactory
    void BeginUpdate() override {}
    void Grow(int delta) override;
    bool CreateItem(int index, const char* itemName, const Containers::IConstNamedAttributes& parameters) override;
    bool CreatePrototype(int index, const char* itemName,
                         const Containers::IConstNamedAttributes& parameters) override;
    DataModel::ICollectionItem* DetachItem(int index) override;
    DataModel::ICollectionItem* GetItem(int index) override;
    void Shrink(int delta) override;
    void EndUpdate(bool) override {}
    ISkinModel* GetModel() override { return m_model; }

private:
    bool Build(int index, const char* itemName, const Containers::IConstNamedAttributes& parameters,
               bool prototype);

    std::vector<std::unique_ptr<CSkinModelCollectionItem>> m_items;
    ISkinModel* m_model;
    std::unique_ptr<IParsedTemplate> m_content;
    std::unique_ptr<CSkinParserContext> m_context;
    ActionFactoryMap m_actionFactories{kActionFactoryBuckets};
};

} // namespace Orlo::AppEngine
