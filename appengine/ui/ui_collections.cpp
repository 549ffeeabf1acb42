#include "appengine/ui/ui_collections.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "appengine/model/model_exposure.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/attribute_readers.h"
#include "appengine/skin/skin_parser.h"
#include "appengine/skin/template_parser.h"
#include "appengine/ui/paint_budget.h"
#include "appengine/ui/skin_data.h"
#include "appengine/ui/widget_attributes.h"
#include "core/message_log.h"
#include "layout/group_layout_cell.h"

namespace Orlo::AppEngine {

CSkinUICollectionItem::CSkinUICollectionItem(ISkinUI& host, const char* itemName, Core::CScope* scope)
    : CPublishingCollectionItem(host.GetModel(), scope),
      m_data(std::make_unique<CGUISkinData>(host.GetModel().GetTimerProvider(),
                                            host.GetModel().GetThreadInvoker(), &host,
                                            host.GetModel().GetCustomPropertyInitFactory(), nullptr))
{
    m_data->GetScope().SetParent(&GetItemScope());
    m_data->GetModel().SetName(itemName);
    m_data->SetPublishedInto(&host.GetModel());
    // Its objects and scripts run within the skin's limits, as a model item's do.
    m_data->GetModel().SetScriptSandbox(host.GetModel().GetScriptSandbox());
    m_data->GetModel().SetMemoryShare(host.GetModel().GetMemoryShare());
    m_data->GetModel().SetWorkClock(host.GetModel().GetWorkClock());
    m_data->SetZoom(host.GetZoom());
}

CSkinUICollectionItem::~CSkinUICollectionItem()
{
    Disconnect();
    m_data->Clear();
}

void CSkinUICollectionItem::KeepParser(std::unique_ptr<CSkinParser> parser)
{
    m_parser = std::move(parser);
}

bool CSkinUICollectionItem::WithObject(const char* id,
                                       const std::function<void(Runtime::IDynamicObject&)>& use)
{
    std::string name = m_data->GetModel().GetName();
    if (!name.empty())
        name += ".";
    name += id ? id : "";
    return Runtime::WithTypedObject<Runtime::IDynamicObject>(m_data->GetModel().GetObjects(), name.c_str(),
                                                             nullptr, nullptr, use);
}

ISkinModel& CSkinUICollectionItem::GetPublishedModel()
{
    return m_data->GetModel();
}

void CSkinUICollectionItem::DisconnectItem()
{
    // Widgets, cells and links let go of the item's objects before any object is deleted.
    m_data->Disconnect();
}

void CSkinUICollectionItem::StopItem()
{
    m_data->Retire();
}

void CSkinUICollectionItem::StartItem()
{
    m_data->Revive();
}

CSkinUICollectionItemFactory::CSkinUICollectionItemFactory(ISkinUI& host, IParsedTemplate* content,
                                                           void* context,
                                                           const CSkinUIElementsHandler::CHandlerState& state,
                                                           CSkinParserContext* parseContext,
                                                           CSkinParser* outerParser, Core::IMessageLog* log)
    : m_host(host), m_content(content), m_context(context), m_firstState(state), m_parseContext(parseContext),
      m_outerParser(outerParser), m_log(log), m_scope(Core::CBuildingScope::Current())
{
    if (!m_scope)
        if (auto* data = dynamic_cast<CGUISkinData*>(&host))
            m_scope = &data->GetScope();
    if (outerParser && outerParser->GetElementAccount())
        m_elementBudget = outerParser->GetElementAccount()->GetBudget();
}

// The items go before the content they were built from, each letting go of the others' objects
// before any of them is deleted.
CSkinUICollectionItemFactory::~CSkinUICollectionItemFactory()
{
    DisconnectRetired();
    RemoveItems([this] { ClearItems(); });
    while (!m_retiredItems.empty())
        m_retiredItems.pop_back();
    while (!m_kept.empty())
        m_kept.pop_back();
}

Layout::ILayoutCell* CSkinUICollectionItemFactory::FindParentCell()
{
    for (int i = 0; i < GetCount(); ++i)
        if (auto* item = static_cast<CSkinUICollectionItem*>(GetItem(i)))
            if (Layout::ILayoutCell* parent = item->GetData().GetParentCell())
                return parent;
    // A parked cell keeps its group: items coming back lay it out once too.
    for (const auto& item : m_retiredItems)
        if (item)
            if (Layout::ILayoutCell* parent = item->GetData().GetParentCell())
                return parent;
    return nullptr;
}

void CSkinUICollectionItemFactory::KeepRetired(int index, std::unique_ptr<CSkinUICollectionItem> item)
{
    item->Retire();
    if (index >= 0 && m_retiredItems.size() <= size_t(index))
        m_retiredItems.resize(size_t(index) + 1);
    if (index >= 0 && !m_retiredItems[size_t(index)])
        m_retiredItems[size_t(index)] = std::move(item);
    else
        m_kept.emplace_back(std::move(item));
}

void CSkinUICollectionItemFactory::RetireItem(int index)
{
    std::unique_ptr<CSkinUICollectionItem> item(static_cast<CSkinUICollectionItem*>(DetachItem(index)));
    if (item)
        RemoveItems([&] { KeepRetired(index, std::move(item)); });
}

void CSkinUICollectionItemFactory::DisconnectRetired()
{
    for (auto& item : m_retiredItems)
        if (item)
            item->GetData().GetModel().DisconnectAll();
    for (auto& item : m_retiredItems)
        if (item)
            item->Disconnect();
    for (auto& item : m_kept)
        item->Disconnect();
}

template <class Remove> void CSkinUICollectionItemFactory::RemoveItems(Remove remove)
{
    Layout::ILayoutCell* parent = FindParentCell();
    const bool wasAuto = parent && parent->IsAutoLayout();
    if (wasAuto)
        parent->SetAutoLayout(false, false);
    remove();
    if (wasAuto)
        parent->SetAutoLayout(true, true);
}

namespace {

// The widgets of item that stand in a widget not its own.
std::vector<GUI::ILightWidget*> RootWidgets(CSkinUICollectionItem& item)
{
    const auto& widgets = item.GetData().GetLightWidgets();
    std::unordered_set<const GUI::ILightWidget*> own;
    for (const auto& widget : widgets)
        own.insert(widget.get());
    std::vector<GUI::ILightWidget*> roots;
    for (const auto& widget : widgets)
        if (!own.contains(widget->GetParent()))
            roots.push_back(widget.get());
    return roots;
}

} // namespace

void CSkinUICollectionItemFactory::BeginUpdate()
{
    if (m_updateDepth++ > 0)
        return;
    // Anything may have changed in the tree since the last update.
    m_paintPixels = -1;
    m_paintRefusalLogged = false;
    Layout::ILayoutCell* parent = FindParentCell();
    if (parent && parent->IsAutoLayout()) {
        parent->SetAutoLayout(false, false);
        m_suspendedCell = parent;
    }
}

void CSkinUICollectionItemFactory::EndUpdate(bool)
{
    if (m_updateDepth > 0 && --m_updateDepth > 0)
        return;
    if (Layout::ILayoutCell* parent = std::exchange(m_suspendedCell, nullptr))
        parent->SetAutoLayout(true, true);
    // A change of count inside an item's build ends its update early: the check waits for the item.
    if (!m_building)
        RetireItemsPastPaintBudget();
}

void CSkinUICollectionItemFactory::RetireItemsPastPaintBudget()
{
    const int from = std::exchange(m_grownFrom, -1);
    if (from < 0)
        return;
    GUI::ILightWidget* top = nullptr;
    for (int i = from; i < GetCount() && !top; ++i)
        if (auto* item = static_cast<CSkinUICollectionItem*>(GetItem(i)))
            for (const auto& widget : item->GetData().GetLightWidgets())
                if (!top) {
                    top = widget.get();
                    while (top->GetParent())
                        top = top->GetParent();
                }
    if (!top)
        return;
    const int64_t limit = PaintBudget::GetLimit(top->GetSize());
    if (PaintBudget::CountPixels(*top, limit) <= limit)
        return;
    // Counted whole, so that what each item draws can be taken off.
    int64_t total = PaintBudget::CountPixels(*top, INT64_MAX);
    m_paintLimit = limit;
    RemoveItems([&] {
        for (int index = GetCount() - 1; index >= from && total > limit; --index) {
            auto* item = static_cast<CSkinUICollectionItem*>(GetItem(index));
            if (!item)
                continue;
            for (GUI::ILightWidget* widget : RootWidgets(*item))
                total -= PaintBudget::CountPlacedPixels(*widget, INT64_MAX);
            // Its index keeps it: a later rise gives it back rather than building another.
            KeepRetired(index, std::unique_ptr<CSkinUICollectionItem>(
                                   static_cast<CSkinUICollectionItem*>(DetachItem(index))));
            m_refusedFrom = m_refusedFrom < 0 ? index : std::min(m_refusedFrom, index);
        }
    });
    LogPaintRefusal();
}

void CSkinUICollectionItemFactory::LogPaintRefusal()
{
    if (!std::exchange(m_paintRefusalLogged, true) && m_log)
        m_log->Log(0, PaintBudget::RefusalText(m_elementName.c_str(), m_paintLimit).c_str(), 0);
}

void CSkinUICollectionItemFactory::SetBuilders(std::vector<std::pair<std::string, Builder>> builders)
{
    m_builders = std::move(builders);
}

void CSkinUICollectionItemFactory::Shrink(int delta)
{
    // Where each item left the layout stays known: a retired item comes back where it stood.
    RemoveItems([this, delta] { TCollectionItemSlots::Shrink(delta); });
    if (delta < 0)
        m_paintPixels = -1;
    if (m_refusedFrom >= GetCount())
        m_refusedFrom = -1;
}

void CSkinUICollectionItemFactory::DeleteDetached(DataModel::ICollectionItem* item)
{
    if (!item)
        return;
    item->Disconnect();
    m_kept.emplace_back(item);
}

bool CSkinUICollectionItemFactory::CreateItem(int index, const char* itemName,
                                              const Containers::IConstNamedAttributes& parameters)
{
    return Build(index, itemName, parameters);
}

bool CSkinUICollectionItemFactory::CreatePrototype(int, const char*, const Containers::IConstNamedAttributes&)
{
    // The content builds widgets: it is checked by building real items only.
    return true;
}

ISkinModel* CSkinUICollectionItemFactory::GetModel()
{
    return &m_host.GetModel();
}

bool CSkinUICollectionItemFactory::Build(int index, const char* itemName,
                                         const Containers::IConstNamedAttributes& parameters)
{
    if (!IsSlot(index))
        return false;
    // The whole skin's load counts what all its items draw; later items count here.
    const bool grown = !m_elementBudget || !m_elementBudget->IsWholeSkinLoading();
    if (grown && m_refusedFrom >= 0 && index > m_refusedFrom) {
        LogPaintRefusal();
        return false;
    }
    if (size_t(index) < m_retiredItems.size() && m_retiredItems[size_t(index)]) {
        // The item this index had comes back as it was left, where it stood.
        std::unique_ptr<CSkinUICollectionItem> revived = std::move(m_retiredItems[size_t(index)]);
        revived->Revive();
        // A link its names brought back may have lowered the count again.
        if (!IsSlot(index)) {
            KeepRetired(index, std::move(revived));
            return false;
        }
        if (grown && !DrawsWithinPaintBudget(*revived)) {
            if (m_refusedFrom < 0 || index < m_refusedFrom)
                m_refusedFrom = index;
            KeepRetired(index, std::move(revived));
            return false;
        }
        if (!Store(index, std::move(revived))) {
            KeepRetired(index, std::move(revived));
            return false;
        }
        if (grown && (m_grownFrom < 0 || index < m_grownFrom))
            m_grownFrom = index;
        return true;
    }
    auto item = std::make_unique<CSkinUICollectionItem>(m_host, itemName, m_scope);
    // What the item makes (its timers, nested skins and collections) joins its scope.
    const Core::CBuildingScope building(&item->GetData().GetScope());
    // Items are built in order, and removed from the end: item index - 1 exists, and the state it
    // left is where this one starts.
    const size_t previous = size_t(index) - 1;
    CSkinUIElementsHandler::CHandlerState state =
        index > 0 && previous < m_nextStates.size() ? m_nextStates[previous] : m_firstState;
    // What the item opens (its windows, its widgets' open commands) joins the item's own list,
    // which joins the enclosing window's: it all leaves with the item.
    state.window = nullptr;
    bool ok = true;
    item->GetElementAccount().Open(m_elementBudget);
    if (!m_building) {
        m_building = true;
        if (!m_handler) {
            m_parser = MakeParser();
            m_handler = MakeHandler(*m_parser, item->GetData());
        } else {
            // Each item starts from the collection's own variables and definitions.
            if (m_parseContext)
                m_parser->SetContext(*m_parseContext);
            m_handler->Retarget(item->GetData());
        }
        m_parser->SetElementAccount(&item->GetElementAccount());
        ok = m_parser->TakeCollectionItem(itemName) && BuildWith(*m_parser, *m_handler, index, state, parameters);
        m_parser->SetElementAccount(nullptr);
        m_handler->ResetBaseState();
        m_building = false;
    } else {
        std::unique_ptr<CSkinParser> parser = MakeParser();
        parser->SetElementAccount(&item->GetElementAccount());
        ok = parser->TakeCollectionItem(itemName) &&
             BuildWith(*parser, *MakeHandler(*parser, item->GetData()), index, state, parameters);
        item->KeepParser(std::move(parser));
    }
    item->GetData().SetParentOpenList(m_firstState.window ? m_firstState.window : &m_host.GetOpenList());
    item->GetData().FollowScope();
    item->FollowScope();
    // Its slot stays empty; it may be running a press or a script, so it is kept, retired, until
    // the skin goes, and is the one a later rise to this index tries again.
    if (grown && IsSlot(index) && !DrawsWithinPaintBudget(*item)) {
        if (m_refusedFrom < 0 || index < m_refusedFrom)
            m_refusedFrom = index;
        KeepRetired(index, std::move(item));
        return false;
    }
    // Its slot went, or was filled, while it was built: kept the same way.
    if (!Store(index, std::move(item))) {
        item->Retire();
        m_kept.push_back(std::move(item));
        return false;
    }
    if (grown && (m_grownFrom < 0 || index < m_grownFrom))
        m_grownFrom = index;
    return ok;
}

bool CSkinUICollectionItemFactory::DrawsWithinPaintBudget(CSkinUICollectionItem& item)
{
    for (GUI::ILightWidget* widget : RootWidgets(item)) {
        GUI::ILightWidget* top = widget;
        while (top->GetParent())
            top = top->GetParent();
        if (m_paintPixels < 0 || top != m_paintTop) {
            // Counted as it stands, this item included.
            m_paintTop = top;
            m_paintLimit = PaintBudget::GetLimit(top->GetSize());
            m_paintPixels = PaintBudget::CountPixels(*top, m_paintLimit);
        } else {
            // Not laid out yet: counted wherever it may stand.
            m_paintPixels +=
                PaintBudget::CountPixelsWithin(*widget, top->GetSize(), m_paintLimit - m_paintPixels);
        }
        if (m_paintPixels > m_paintLimit) {
            m_paintPixels = -1;
            LogPaintRefusal();
            return false;
        }
    }
    return true;
}

std::unique_ptr<CSkinParser> CSkinUICollectionItemFactory::MakeParser() const
{
    auto parser = std::make_unique<CSkinParser>(m_log);
    if (m_parseContext)
        parser->SetContext(*m_parseContext);
    return parser;
}

std::unique_ptr<CSkinUIElementsHandler> CSkinUICollectionItemFactory::MakeHandler(CSkinParser& parser,
                                                                                  ISkinUI& itemData)
{
    auto handler = std::make_unique<CSkinUIElementsHandler>(m_log, &parser, itemData, m_context, &m_host);
    if (m_workerContext)
        handler->GetModelFactory().SetWorkerContext(m_workerContext);
    for (const auto& [name, builder] : m_builders)
        handler->SetElementBuilder(name.c_str(), builder);
    handler->RegisterElementHandlers();
    RegisterAppObjects(m_actionFactories, handler->GetModelFactory());
    handler->SetShowRootAtEnd(false);
    handler->SetItemScope(itemData.GetModel().GetName());
    return handler;
}

bool CSkinUICollectionItemFactory::BuildWith(CSkinParser& parser, CSkinUIElementsHandler& handler, int index,
                                             const CSkinUIElementsHandler::CHandlerState& state,
                                             const Containers::IConstNamedAttributes& parameters)
{
    // An item goes on with the enclosing load's replay budget: items cannot multiply it.
    if (m_outerParser)
        parser.SetReplayBudget(m_outerParser->GetReplayBudget());
    handler.ApplyState(state);
    bool ok = handler.GetModelFactory().StartModel(Containers::CNamedAttributes(), false);
    if (m_content) {
        std::unique_ptr<IParsedTemplateInstance> instance(m_content->Instantiate(parameters, &parser));
        if (instance)
            ok = instance->Run() && ok;
    }
    ok = handler.GetModelFactory().BuildModel() && ok;
    auto cells = handler.TakeTopLevelCells();
    for (Layout::ILayoutCell* cell : cells)
        cell->SyncVisibility();
    ok = handler.RunPostOpenCommands() && ok;
    for (Layout::ILayoutCell* cell : cells)
        cell->SetAutoLayout(true, true);
    if (m_nextStates.size() <= size_t(index))
        m_nextStates.resize(size_t(index) + 1);
    handler.SaveNextItemState(m_nextStates[size_t(index)]);
    if (m_outerParser)
        m_outerParser->SetReplayBudget(parser.GetReplayBudget());
    return ok;
}

// The handler's part -----------------------------------------------------------------------------

void CSkinUIElementsHandler::Retarget(ISkinUI& host)
{
    m_host = &host;
    m_factory.SetOwnerModel(&host.GetModel());
    m_factory.SetCaptureObject(&host);
    SetItemScope(host.GetModel().GetName());
    ResetBaseState();
}

void CSkinUIElementsHandler::SaveNextItemState(CHandlerState& out) const
{
    out = m_base;
    out.lastChildren = GetLastChildren();
    out.last3DObject = m_base.last3DObject;
    if (out.groupCell)
        out.groupCellPosition = out.groupCell->GetInsertionCell();
    if (out.table)
        out.tablePosition = out.table->GetInsertionCell();
}

namespace {

// A collection inside a UI collection item is the item's own: under a bare id, the second item's
// would clash with the first one's. An id already written under the item ("$item_id$.in") stays.
class CScopedCollectionId
{
public:
    CScopedCollectionId(const Containers::IConstNamedAttributes& attributes, const std::string& scope,
                        CSkinModelFactory& factory)
        : m_attributes(&attributes)
    {
        const char* id = attributes.GetValue("id");
        if (scope.empty() || !id || !*id)
            return;
        const std::string prefix = scope + ".";
        if (std::string_view(id).starts_with(prefix))
            return;
        m_scoped.CopyFrom(attributes);
        m_scoped.SetValue("id", (prefix + id).c_str());
        m_attributes = &m_scoped;
        // The load's first pass asked for the bare id's count.
        if (IsTrue(attributes, "exposed") || IsTrue(attributes, "persistent"))
            factory.GetWantedIds().AddExposedIdWithPrefixes((prefix + id + ".count").c_str());
    }
    const Containers::IConstNamedAttributes& Get() const { return *m_attributes; }

private:
    Containers::CNamedAttributes m_scoped;
    const Containers::IConstNamedAttributes* m_attributes;
};

} // namespace

bool CSkinUIElementsHandler::StartCollection(const IConstNamedAttributes& givenAttributes)
{
    const CScopedCollectionId scoped(givenAttributes, m_itemScope, m_factory);
    const IConstNamedAttributes& attributes = scoped.Get();
    const bool result = m_factory.StartCollection(attributes);
    if (CSkinCollectionBase* collection = m_factory.GetPendingCollection(false)) {
        // Each item is a set of widgets built on the GUI thread: a count from a document, link
        // or script is held to the limit.
        const int limit = m_maxUICollectionItems;
        const int minimum = std::clamp(GetInt(attributes, "min_count", 0), 0, limit);
        const int maximum = std::clamp(GetInt(attributes, "max_count", limit), 0, limit);
        collection->SetCountRange(std::min(minimum, maximum), maximum);
        if (GetInt(attributes, "count", 0) > limit || GetInt(attributes, "min_count", 0) > limit)
            LogMessage(1, std::string(attributes.GetValue("id")) + ": a UI collection has at most " +
                              std::to_string(limit) + " items; the count is cut");
    }
    return result;
}

bool CSkinUIElementsHandler::StartForEach(const IConstNamedAttributes& attributes)
{
    const CScopedCollectionId scoped(attributes, m_itemScope, m_factory);
    const bool result = m_factory.StartForEach(scoped.Get());
    if (CSkinCollectionBase* collection = m_factory.GetPendingCollection(true))
        collection->SetCountRange(0, m_maxUICollectionItems);
    return result;
}

bool CSkinUIElementsHandler::EndUICollection(bool forEach)
{
    if (!m_parser)
        return true;
    std::unique_ptr<IParsedTemplate> content(m_parser->EndRecording(nullptr));
    if (!content)
        return true;
    CHandlerState state;
    SaveState(state);
    auto factory = std::make_unique<CSkinUICollectionItemFactory>(
        *m_host, content.release(), m_context, state, m_parser->CopyContext(m_factory.GetImportFlags()),
        m_parser, m_log);
    factory->SetBuilders(m_builders);
    factory->SetElementName(forEach ? "FOREACH" : "COLLECTION");
    factory->SetWorkerContext(m_factory.ShareWorkerContext());
    CopyActionFactories(factory->GetActionFactories(), m_factory.GetHostActionFactories());
    return forEach ? m_factory.AttachForEachItemFactory(factory.release())
                   : m_factory.AttachCollectionItemFactory(factory.release());
}

} // namespace Orlo::AppEngine
