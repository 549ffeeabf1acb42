#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appengine/model/collection_interfaces.h"
#include "core/char_string.h"
#include "core/event_provider.h"
#include "core/named_attributes.h"

namespace Orlo::AppEngine {

class ISkinModel;

// Builds, holds and deletes the items of one collection, in numbered slots.
class ISkinCollectionItemFactory : public virtual Containers::IConstCount
{
public:
    virtual void BeginUpdate() = 0;
    // Adds delta empty slots at the end when delta is above 0.
    virtual void Grow(int delta) = 0;
    virtual bool CreateItem(int index, const char* itemName, const Containers::IConstNamedAttributes& parameters) = 0;
    virtual bool CreatePrototype(int index, const char* itemName,
                                 const Containers::IConstNamedAttributes& parameters) = 0;
    // Takes the item out of its slot (the slot stays, empty); null past the last slot. The
    // caller deletes it.
    virtual DataModel::ICollectionItem* DetachItem(int index) = 0;
    // Deletes an item taken out of its slot; a factory whose items may still be running (the
    // count changed inside one of their own events) deletes it later.
    virtual void DeleteDetached(DataModel::ICollectionItem* item) { delete item; }
    // Whether a lower count retires items (RetireItem) rather than deleting them.
    virtual bool RetiresItems() const { return false; }
    // Takes the item out of its slot (the slot stays, empty) and out of the model, stopped but
    // alive until the factory goes; the next item built for index is that one again.
    virtual void RetireItem(int /*index*/) {}
    // Disconnects the retired items (the model's teardown).
    virtual void DisconnectRetired() {}
    virtual DataModel::ICollectionItem* GetItem(int index) = 0;
    // Removes -delta slots at the end when delta is below 0.
    virtual void Shrink(int delta) = 0;
    virtual void EndUpdate(bool refresh) = 0;
    virtual ISkinModel* GetModel() = 0;
};

// What COLLECTION and FOREACH share: the count, the item factory and the prototype that lets a
// build check the content once before any real item exists. One thread.
class CSkinCollectionBase : public virtual DataModel::IConstCollection
{
public:
    explicit CSkinCollectionBase(const char* id);
    CSkinCollectionBase(const CSkinCollectionBase&) = delete;
    CSkinCollectionBase& operator=(const CSkinCollectionBase&) = delete;
    // Deletes every item, then the factory.
    ~CSkinCollectionBase() override;

    // Every item variable's name holds the item name, and a FOREACH makes one per source: a
    // longer name is refused rather than copied into each.
    static constexpr std::size_t kMaxItemNameBytes = 256;
    void SetItemName(const char* name) { m_itemName = name ? name : ""; }
    // A negative bound is no bound.
    void SetCountRange(int minimum, int maximum);
    // Takes the factory over and builds the items the count asks for.
    void SetItemFactory(ISkinCollectionItemFactory* factory);
    // Builds the missing items at the end, or retires the surplus from the end. A count changed
    // again by what the update runs (an item's build or retirement fires a link, a trigger, a
    // script) is taken up once that update is done: one update at a time changes the slots.
    int UpdateItems();
    // Passes of one update before a count that keeps changing under it is left as it stands.
    static constexpr int kMaxUpdatePasses = 64;
    void DisconnectItems(int end, int start);
    void DisconnectPrototype();
    void RemovePrototype();
    void SetCountObject(Runtime::IDynamicObject* object) { m_countObject = object; }

    // IConstCount
    int GetCount() const override { return m_count; }
    // IConstCollection
    Core::TIArgEventProvider<int>* GetCountChangingEvent() override { return &m_countChangingEvent; }
    Core::IEventProvider* GetCountChangedEvent() override { return &m_countChangedEvent; }
    DataModel::ICollectionItem* GetItem(int index) override;
    bool Precompile() override;
    // IDisconnect: detaches every item (they stay in their slots) and forgets the count object.
    void Disconnect() override;

protected:
    virtual void AddItemAttributes(Containers::CNamedAttributes& parameters, int index);
    virtual bool PrecompileSources() { return true; }
    int Clamp(int count) const;
    void SetCountValue(int count) { m_count = count; }
    void BeginBatch();
    void EndBatch(bool refresh);
    const Core::CCharString& GetId() const { return m_id; }
    const Core::CCharString& GetItemName() const { return m_itemName; }
    bool FactoryRetiresItems() const { return m_factory && m_factory->RetiresItems(); }

    Runtime::IDynamicObject* m_countObject = nullptr;

private:
    void DeleteItem(int index);
    int UpdatePass();
    // An update that did not settle: the count is set to the items there are, which its readers
    // are told (capped: the pass limit stopped it, said in the model's log).
    void HoldToItems(bool capped);

    int m_count = 0;
    Core::CCharString m_id;
    Core::CCharString m_itemName{"item"};
    std::unique_ptr<ISkinCollectionItemFactory> m_factory;
    bool m_prototypeBuilt = false;
    int m_prototypeSlot = -1; // the slot added for the prototype
    Core::TArgEventProvider<int> m_countChangingEvent;
    Core::CEventProvider m_countChangedEvent;
    bool m_updating = false;
    bool m_inUpdate = false;
    bool m_updateAgain = false;
    int m_minimum = 0;
    int m_maximum = -1;
};

// The collection of a COLLECTION element: its count is set from outside, within its range.
class CSkinCollection final : public CSkinCollectionBase, public virtual DataModel::ICollection
{
public:
    explicit CSkinCollection(const char* id) : CSkinCollectionBase(id) {}
    ~CSkinCollection() override;

    // ICount
    void SetCount(int count) override;
    // ICollection
    Runtime::IDynamicObject* GetCountObject() override { return m_countObject; }
};

// The collection of a FOREACH element: one item per index that every source has.
class CForEachSkinCollection final : public CSkinCollectionBase
{
public:
    explicit CForEachSkinCollection(const char* id);
    ~CForEachSkinCollection() override;

    // The source is borrowed; it must outlive this collection, be replaced or be disconnected
    // first. Returns its place among the sources.
    int AddSourceCollection(const char* name, DataModel::IConstCollection* source);
    // Puts another source (null: none, which has no items) in the place of one.
    void ReplaceSourceCollection(int place, DataModel::IConstCollection* source);
    int GetMinSourceCount() const;

    void Disconnect() override;

protected:
    void AddItemAttributes(Containers::CNamedAttributes& parameters, int index) override;
    bool PrecompileSources() override;

private:
    void OnSourceCountChanging(int count);
    void OnSourceCountChanged();
    void DisconnectSources();

    std::vector<std::pair<Core::CCharString, DataModel::IConstCollection*>> m_sources;
    Core::TArgCommand<CForEachSkinCollection, int> m_changingListener;
    Core::TCommand<CForEachSkinCollection> m_changedListener;
};

} // namespace Orlo::AppEngine
