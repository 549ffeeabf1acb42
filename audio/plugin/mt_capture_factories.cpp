#include "audio/plugin/mt_capture_factories.h"

namespace Orlo::Audio::Plugin {

CItemDirtyCallback::CItemDirtyCallback(Core::ICommand* dirty, Core::IValueChangedEventProvider& object,
                                       const DataModel::IConstObjectInfo& info)
    : m_dirty(dirty), m_object(object), m_info(info)
{
    m_object.GetValueChangedEvent()->Connect(this);
}

CItemDirtyCallback::~CItemDirtyCallback()
{
    m_object.GetValueChangedEvent()->Disconnect(this);
}

void CItemDirtyCallback::Execute()
{
    // Objects that are never saved do not make the host's state dirty.
    if (m_dirty && DataModel::CDataModelPersistencyPolicy::GetDefault().ShouldSave(nullptr, &m_info))
        m_dirty->Execute();
}

} // namespace Orlo::Audio::Plugin
