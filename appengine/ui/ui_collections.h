#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "appengine/model/model_collection_items.h"
#include "appengine/model/skin_collections.h"
#include "appengine/ui/skin_ui_handler.h"

namespace Orlo::AppEngine {

class CGUISkinData;
class CSkinParserContext;
class IParsedTemplate;

// One item of a UI collection: the widgets, cells and model objects built from the recorded
// content, held in a skin data of its own (the enclosing skin's data is its parent). Disconnect
// withdraws the item's names from the enclosing model, then detaches the widgets and cells and
// cuts the links; the objects go only after that. Retire takes the names out and the data out of
// the skin (CGUISkinData::Retire) without cutting anything; Revive puts it all back.
class CSkinUICollectionItem final : public CPublishingCollectionItem
{
public:
    // scope: the scope the collection was built in; the item's data's scope stands below the item's.
    CSkinUICollectionItem(ISkinUI& host, const char* itemName, Core::CScope* scope);
    ~CSkinUICollectionItem() override;
    CSkinUICollectionItem(const CSkinUICollectionItem&) = delete;
    CSkinUICollectionItem& operator=(const CSkinUICollectionItem&) = delete;

    CGUISkinData& GetData() { return *m_data; }
    // The parser the item was built with when it had to have its own: the collections inside the
    // item go on with its replay budget, so it lives as long as they do.
    void KeepParser(std::unique_ptr<CSkinParser> parser);
    // What building the item took of the skin's element budget, given back when the item goes.
    CSkinElementAccount& GetElementAccount() { return m_elementAccount; }

    // ICollectionItem: "<item name>.<id>" of the item's model.
    bool WithObject(const char* id, const std::function<void(Runtime::IDynamicObject&)>& use) override;

private:
    ISkinModel& GetPublishedModel() override;
    // The widgets and cells leave and the links are cut; what the item holds goes when it is
    // deleted.
    void DisconnectItem() override;
    // Its cells and widgets leave their places and its models stop; StartItem undoes both.
    void StopItem() override;
    void StartItem() override;

    CSkinElementAccount m_elementAccount;
    std::unique_ptr<CSkinParser> m_parser; // destroyed after the data that points at it
    std::unique_ptr<CGUISkinData> m_data;
};

// Builds the items of a COLLECTION or FOREACH of a skin one after the other, each with an element
// handler of its own starting where the previous item left the layout (the first from the state
// saved at the element's end), and replays the recorded content for it. GUI thread only.
class CSkinUICollectionItemFactory final : public TCollectionItemSlots<CSkinUICollectionItem>
{
public:
    // host and outerParser are borrowed and must outlive the factory; content and context (either
    // may be null) are taken over.
    CSkinUICollectionItemFactory(ISkinUI& host, IParsedTemplate* content, void* context,
                                 const CSkinUIElementsHandler::CHandlerState& state,
                                 CSkinParserContext* parseContext, CSkinParser* outerParser,
                                 Core::IMessageLog* log);
    ~CSkinUICollectionItemFactory() override;

    using Builder = CSkinUIElementsHandler::StartFunction;

    ActionFactoryMap& GetActionFactories() { return m_actionFactories; }
    // The element builders of the enclosing load, which every item's handler gets.
    void SetBuilders(std::vector<std::pair<std::string, Builder>> builders);
    // The element the items come from ("COLLECTION", "FOREACH"), as a refusal names it.
    void SetElementName(const char* name) { m_elementName = name ? name : ""; }
    // The worker models of the load that made this factory: its items' workers count with the
    // skin's (null: a context of their own).
    void SetWorkerContext(std::shared_ptr<CWorkerModelContext> context)
    {
        m_workerContext = std::move(context);
    }

    // ISkinCollectionItemFactory
    // The cell the items stand in lays itself out once, at the end of a change of count.
    void BeginUpdate() override;
    bool CreateItem(int index, const char* itemName,
                    const Containers::IConstNamedAttributes& parameters) override;
    bool CreatePrototype(int index, const char* itemName,
                         const Containers::IConstNamedAttributes& parameters) override;
    void Shrink(int delta) override;
    // Disconnected and kept until the factory goes.
    void DeleteDetached(DataModel::ICollectionItem* item) override;
    void EndUpdate(bool) override;
    ISkinModel* GetModel() override;
    // Nothing a skin built is freed while it is loaded: a pointer still held to an item's object
    // (a script, a press running in the item) reaches it alive, out of the skin.
    bool RetiresItems() const override { return true; }
    void RetireItem(int index) override;
    void DisconnectRetired() override;

private:
    bool Build(int index, const char* itemName, const Containers::IConstNamedAttributes& parameters);
    // True when one paint of the tree item's widgets stand in still draws within its bound with
    // them; else says so in the log, once per update.
    bool DrawsWithinPaintBudget(CSkinUICollectionItem& item);
    // Laid out, the items an update added may draw more than they seemed to (a picture stretched to
    // its cell): those past the bound then go, from the last.
    void RetireItemsPastPaintBudget();
    void LogPaintRefusal();
    std::unique_ptr<CSkinParser> MakeParser() const;
    std::unique_ptr<CSkinUIElementsHandler> MakeHandler(CSkinParser& parser, ISkinUI& itemData);
    // Replays the content for item index with parser and handler (both pointed at the item).
    bool BuildWith(CSkinParser& parser, CSkinUIElementsHandler& handler, int index,
                   const CSkinUIElementsHandler::CHandlerState& state,
                   const Containers::IConstNamedAttributes& parameters);
    // Items leave their cell one after the other: it lays itself out once, after the last.
    template <class Remove> void RemoveItems(Remove remove);
    // The cell the first item stands in, or a retired item stood in (null without items).
    Layout::ILayoutCell* FindParentCell();
    // Retires item and keeps it for index (the next item built there), or among the others kept.
    void KeepRetired(int index, std::unique_ptr<CSkinUICollectionItem> item);

    ISkinUI& m_host;
    std::unique_ptr<IParsedTemplate> m_content;
    void* m_context;
    CSkinUIElementsHandler::CHandlerState m_firstState;
    std::vector<CSkinUIElementsHandler::CHandlerState> m_nextStates; // where each item left the layout
    std::unique_ptr<CSkinParserContext> m_parseContext;
    CSkinParser* m_outerParser;
    // The budget of the enclosing load: every item takes its elements from it.
    std::shared_ptr<CSkinElementBudget> m_elementBudget;
    std::shared_ptr<CWorkerModelContext> m_workerContext;
    Core::IMessageLog* m_log;
    // The scope the collection was built in: its items' scopes stand below it.
    Core::CScope* m_scope;
    ActionFactoryMap m_actionFactories{kActionFactoryBuckets};
    std::vector<std::pair<std::string, Builder>> m_builders;
    // The parser and handler every item is built with, made with the first item and pointed at
    // each next one (registering a hundred element handlers per item cost more than the item). An
    // item asked for while another is being built (a link setting the count) gets its own.
    std::unique_ptr<CSkinParser> m_parser;
    std::unique_ptr<CSkinUIElementsHandler> m_handler;
    bool m_building = false;
    int m_updateDepth = 0;
    Layout::ILayoutCell* m_suspendedCell = nullptr; // switched off by BeginUpdate
    // The items a lower count retired, by index: a higher count gives each its own back, so a
    // count cycled between its bounds builds each item once.
    std::vector<std::unique_ptr<CSkinUICollectionItem>> m_retiredItems;
    // Items kept for no index until the factory goes: refused at the paint bound, or whose slot
    // went while they were built.
    std::vector<std::unique_ptr<DataModel::ICollectionItem>> m_kept;
    std::string m_elementName = "COLLECTION";
    // Items built after the skin's load are bound in what one paint of their tree draws: the whole
    // tree is counted at an update's first item, then each item adds what it may draw. A smaller
    // count leaves the total stale; it is counted again at the next update.
    GUI::ILightWidget* m_paintTop = nullptr;
    int64_t m_paintLimit = 0;
    int64_t m_paintPixels = -1; // -1: not counted in this update
    bool m_paintRefusalLogged = false;
    int m_grownFrom = -1; // the first item this update built after the load (-1: none)
    // The first slot left empty by a refusal (-1: none): the items after it are not built either,
    // until the count comes back down to it.
    int m_refusedFrom = -1;
};

} // namespace Orlo::AppEngine
