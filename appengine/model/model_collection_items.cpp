#include "appengine/model/model_collection_items.h"

#include <string>

#include "appengine/model/model_exposure.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/skin_parser.h"
#include "core/memory_share.h"
#include "core/message_log.h"

namespace Orlo::AppEngine {

void CPublishingCollectionItem::Disconnect()
{
    if (m_disconnected)
        return;
    m_disconnected = true;
    RemoveModelObjects(m_model, GetPublishedModel());
    DisconnectItem();
}

CSkinModelCollectionItem::CSkinModelCollectionItem(ISkinModel& model, const char* itemName)
    : CPublishingCollectionItem(model),
      m_itemModel(std::make_unique<CSkinModel>(model.GetTimerProvider(), model.GetThreadInvoker(),
                                               model.GetCustomPropertyInitFactory(), nullptr))
{
    m_itemModel->SetName(itemName);
    m_itemModel->SetScriptSandbox(model.GetScriptSandbox());
    // A part of the skin's share, retired when the item is removed: its objects are deleted only
    // at the model's next turn, and a list emptied and filled in one turn needs the share meanwhile.
    m_itemModel->SetMemoryShare(std::make_shared<Core::CMemoryShare>(model.GetMemoryShare()));
}

CSkinModelCollectionItem::~CSkinModelCollectionItem()
{
    Disconnect();
    m_itemModel->Clear();
}

bool CSkinModelCollectionItem::WithObject(const char* id,
                                          const std::function<void(Runtime::IDynamicObject&)>& use)
{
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

CSkinModelCollectionItemFactory::CSkinModelCollectionItemFactory(ISkinModel* model, IParsedTemplate* content,
                                                                 CSkinParserContext* context)
    : m_model(model), m_content(content), m_context(context)
{
}

// The items go before the content they were built from.
CSkinModelCollectionItemFactory::~CSkinModelCollectionItemFactory()
{
    m_retired.DeleteAll();
    ClearItems();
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
    auto item = std::make_unique<CSkinModelCollectionItem>(*m_model, itemName);
    CoreUtilities::CMemMessageLog log;
    item->GetItemModel().SetMessageLog(&log);
    bool ok = true;
    {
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
        ok = factory.BuildModel() && ok;
    }
    item->GetItemModel().SetMessageLog(nullptr);
    // The slot's previous content goes; the collection disconnected it before asking.
    const bool stored = Store(index, std::move(item));
    return stored && ok && log.GetCount(0) == 0;
}

} // namespace Orlo::AppEngine
