#include "appengine/model/skin_collections.h"

#include "appengine/model/model_collection_items.h"
#include "appengine/model/skin_model.h"
#include "core/message_log.h"
#include "core/scope_tree.h"

#include <algorithm>
#include <limits>
#include <string>

namespace Orlo::AppEngine {

namespace {

std::string Indexed(const Core::CCharString& id, int index)
{
    std::string text(id.GetString() ? id.GetString() : "");
    text += '[';
    if (index >= 0)
        text += std::to_string(index);
    text += ']';
    return text;
}

} // namespace

CSkinCollectionBase::CSkinCollectionBase(const char* id) : m_id(id ? id : "") {}

CSkinCollectionBase::~CSkinCollectionBase()
{
    m_count = 0;
    UpdateItems();
}

void CSkinCollectionBase::SetCountRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

int CSkinCollectionBase::Clamp(int count) const
{
    // Without a minimum a negative count would still ask the factory for negative slots.
    count = std::max(count, 0);
    if (m_minimum >= 0)
        count = std::max(count, m_minimum);
    if (m_maximum >= 0)
        count = std::min(count, m_maximum); // the maximum wins when the bounds cross
    return count;
}

void CSkinCollectionBase::SetItemFactory(ISkinCollectionItemFactory* factory)
{
    m_factory.reset(factory);
    UpdateItems();
}

void CSkinCollectionBase::BeginBatch()
{
    if (m_factory && !m_updating) {
        m_updating = true;
        m_factory->BeginUpdate();
    }
}

void CSkinCollectionBase::EndBatch(bool refresh)
{
    if (m_factory)
        m_factory->EndUpdate(refresh);
    m_updating = false;
}

void CSkinCollectionBase::AddItemAttributes(Containers::CNamedAttributes&, int) {}

void CSkinCollectionBase::DeleteItem(int index)
{
    if (DataModel::ICollectionItem* item = m_factory->DetachItem(index))
        m_factory->DeleteDetached(item);
}

int CSkinCollectionBase::UpdateItems()
{
    if (!m_factory)
        return 0;
    if (m_inUpdate) {
        m_updateAgain = true;
        return 0;
    }
    m_inUpdate = true;
    int changed = 0;
    // The counts this update has stood at: one it comes back to may be flipping under its own
    // update (a link from the count to itself), which no further pass would settle. Its pass is
    // the last.
    std::vector<int> held{m_factory->GetCount()};
    bool settled = false;
    for (int pass = 0; pass < kMaxUpdatePasses && m_factory; ++pass) {
        m_updateAgain = false;
        const bool repeated = std::find(held.begin(), held.end(), m_count) != held.end();
        held.push_back(m_count);
        changed |= UpdatePass();
        if (!m_updateAgain) {
            settled = true;
            break;
        }
        if (repeated)
            break;
    }
    if (!settled && m_factory)
        HoldToItems(held.size() > size_t(kMaxUpdatePasses));
    m_inUpdate = false;
    return changed;
}

void CSkinCollectionBase::HoldToItems(bool capped)
{
    const int items = m_factory->GetCount();
    if (m_count == items)
        return;
    // What the count's readers last saw is what the items are; a write they make meanwhile
    // waits for no further pass.
    m_count = items;
    // As a pass tells it: what follows the changes under way sees each begin and end.
    m_countChangingEvent.Notify(items);
    m_countChangedEvent.Notify();
    m_count = items;
    if (capped)
        if (ISkinModel* model = m_factory->GetModel())
            if (Core::IMessageLog* log = model->GetObjects().GetMessageLog())
                log->Log(1,
                         (std::string(m_id.GetString() ? m_id.GetString() : "") +
                          ": the count kept changing while its items were updated; it is set to " +
                          std::to_string(items))
                             .c_str(),
                         0);
}

// One pass: the numbers it reads hold to its end, since nothing else changes the slots meanwhile.
int CSkinCollectionBase::UpdatePass()
{
    const int current = m_factory->GetCount();
    const int wanted = m_count;
    if (current == wanted)
        return 0;
    m_countChangingEvent.Notify(wanted);
    BeginBatch();
    m_factory->Grow(wanted - current);
    const std::string itemName(m_itemName.GetString() ? m_itemName.GetString() : "");
    for (int index = current; index < wanted; ++index) {
        Containers::CNamedAttributes parameters;
        const std::string id = Indexed(m_id, index);
        parameters.SetValue((itemName + "_id").c_str(), id.c_str());
        parameters.SetValue((itemName + "_index").c_str(), std::to_string(index).c_str());
        AddItemAttributes(parameters, index);
        m_factory->CreateItem(index, id.c_str(), parameters);
    }
    if (wanted < current && m_factory->RetiresItems()) {
        // Last first, as they were built: nothing is deleted while the skin is loaded. Each item
        // retired is a walk of its scopes: the groups they share are laid out once, after all of
        // them (800 items each holding a collection took seconds, a column pass per item). Items
        // built or revived are laid out as they come: the paint's bound counts them stretched.
        const Core::CWalkSpan span;
        for (int index = current - 1; index >= wanted; --index)
            m_factory->RetireItem(index);
    } else if (wanted < current) {
        DisconnectItems(current, wanted);
        for (int index = wanted; index < current; ++index)
            DeleteItem(index);
    }
    m_factory->Shrink(wanted - current);
    EndBatch(true);
    m_countChangedEvent.Notify();
    return 1;
}

void CSkinCollectionBase::DisconnectItems(int end, int start)
{
    if (!m_factory)
        return;
    // Items may hold one another's objects (a bare id inside an item finds the first item's):
    // every item lets go of what it listens to before any of them destroys its objects.
    for (int index = std::max(start, 0); index < end && index < m_factory->GetCount(); ++index)
        if (auto* item = dynamic_cast<CSkinModelCollectionItem*>(m_factory->GetItem(index)))
            item->GetItemModel().DisconnectAll();
    for (int index = std::max(start, 0); index < end && index < m_factory->GetCount(); ++index)
        if (auto* item = m_factory->GetItem(index))
            item->Disconnect();
}

DataModel::ICollectionItem* CSkinCollectionBase::GetItem(int index)
{
    if (!m_factory || index < 0 || index >= m_factory->GetCount())
        return nullptr;
    return m_factory->GetItem(index);
}

bool CSkinCollectionBase::Precompile()
{
    if (m_prototypeBuilt)
        return true;
    m_prototypeBuilt = true;
    const bool sources = PrecompileSources();
    if (!m_factory)
        return sources;
    const std::string itemName(m_itemName.GetString() ? m_itemName.GetString() : "");
    const std::string id = Indexed(m_id, -1);
    Containers::CNamedAttributes parameters;
    parameters.SetValue((itemName + "_id").c_str(), id.c_str());
    parameters.SetValue((itemName + "_index").c_str(), "0");
    AddItemAttributes(parameters, -1);
    m_factory->BeginUpdate();
    // The prototype goes into the slot added for it, never over an item that is already there.
    m_prototypeSlot = m_factory->GetCount();
    m_factory->Grow(1);
    const bool prototype = m_factory->CreatePrototype(m_prototypeSlot, id.c_str(), parameters);
    m_factory->EndUpdate(false);
    return sources && prototype;
}

void CSkinCollectionBase::DisconnectPrototype()
{
    if (m_prototypeBuilt && m_factory && m_prototypeSlot >= 0 && m_prototypeSlot < m_factory->GetCount())
        if (auto* item = m_factory->GetItem(m_prototypeSlot))
            item->Disconnect();
}

void CSkinCollectionBase::RemovePrototype()
{
    if (m_prototypeBuilt && m_factory && m_prototypeSlot >= 0 && m_prototypeSlot < m_factory->GetCount()) {
        m_factory->BeginUpdate();
        DeleteItem(m_prototypeSlot);
        if (m_prototypeSlot == m_factory->GetCount() - 1)
            m_factory->Shrink(-1);
        m_factory->EndUpdate(true);
    }
    m_prototypeBuilt = false;
    m_prototypeSlot = -1;
}

void CSkinCollectionBase::Disconnect()
{
    if (m_factory) {
        BeginBatch();
        DisconnectItems(m_factory->GetCount(), 0);
        m_factory->DisconnectRetired();
        EndBatch(true);
    }
    m_countObject = nullptr;
}

CSkinCollection::~CSkinCollection() = default;

void CSkinCollection::SetCount(int count)
{
    SetCountValue(Clamp(count));
    UpdateItems();
}

CForEachSkinCollection::CForEachSkinCollection(const char* id)
    : CSkinCollectionBase(id),
      m_changingListener(this, &CForEachSkinCollection::OnSourceCountChanging),
      m_changedListener(this, &CForEachSkinCollection::OnSourceCountChanged)
{
}

CForEachSkinCollection::~CForEachSkinCollection()
{
    DisconnectSources();
}

int CForEachSkinCollection::AddSourceCollection(const char* name, DataModel::IConstCollection* source)
{
    const int place = static_cast<int>(m_sources.size());
    m_sources.emplace_back(name ? name : "", nullptr);
    ReplaceSourceCollection(place, source);
    return place;
}

void CForEachSkinCollection::ReplaceSourceCollection(int place, DataModel::IConstCollection* source)
{
    if (place < 0 || size_t(place) >= m_sources.size())
        return;
    // A collection named at several places is listened to once: each count change then computes
    // once (a list repeating one id n times cost n x n at every change).
    const auto heldElsewhere = [this, place](const DataModel::IConstCollection* collection) {
        for (size_t i = 0; i < m_sources.size(); ++i)
            if (int(i) != place && m_sources[i].second == collection)
                return true;
        return false;
    };
    DataModel::IConstCollection*& current = m_sources[size_t(place)].second;
    if (current) {
        if (!heldElsewhere(current)) {
            current->GetCountChangedEvent()->Disconnect(&m_changedListener);
            current->GetCountChangingEvent()->Disconnect(&m_changingListener);
        }
        // Its items are about to go: ours, which name them, let go first.
        OnSourceCountChanging(0);
    }
    current = source;
    if (source && !heldElsewhere(source)) {
        source->GetCountChangedEvent()->AddListener(&m_changedListener);
        source->GetCountChangingEvent()->AddListener(&m_changingListener);
    }
    SetCountValue(GetMinSourceCount());
    UpdateItems();
}

int CForEachSkinCollection::GetMinSourceCount() const
{
    int smallest = std::numeric_limits<int>::max();
    bool any = false;
    for (const auto& [name, source] : m_sources) {
        // A source that is gone has no items.
        smallest = std::min(smallest, source ? source->GetCount() : 0);
        any = true;
    }
    if (!any || smallest < 1)
        smallest = 0;
    return Clamp(smallest);
}

void CForEachSkinCollection::OnSourceCountChanged()
{
    SetCountValue(GetMinSourceCount());
    UpdateItems();
}

void CForEachSkinCollection::OnSourceCountChanging(int count)
{
    // Items past the source's new count are about to lose their source items. Retired ones stay
    // alive: ours are retired with the count that follows.
    if (FactoryRetiresItems())
        return;
    BeginBatch();
    DisconnectItems(GetCount(), count);
    EndBatch(false);
}

void CForEachSkinCollection::AddItemAttributes(Containers::CNamedAttributes& parameters, int index)
{
    const std::string itemName(GetItemName().GetString() ? GetItemName().GetString() : "");
    for (const auto& [name, source] : m_sources) {
        const std::string key = std::string(name.GetString() ? name.GetString() : "") + "_" + itemName + "_id";
        parameters.SetValue(key.c_str(), Indexed(name, index).c_str());
    }
}

bool CForEachSkinCollection::PrecompileSources()
{
    bool ok = true;
    for (const auto& [name, source] : m_sources)
        if (source)
            ok = source->Precompile() && ok;
    return ok;
}

void CForEachSkinCollection::DisconnectSources()
{
    // Disconnect removes every entry of a listener: a source at several places is harmless here.
    for (const auto& [name, source] : m_sources) {
        if (!source)
            continue;
        source->GetCountChangedEvent()->Disconnect(&m_changedListener);
        source->GetCountChangingEvent()->Disconnect(&m_changingListener);
    }
    m_sources.clear();
}

void CForEachSkinCollection::Disconnect()
{
    CSkinCollectionBase::Disconnect();
    DisconnectSources();
}

} // namespace Orlo::AppEngine
