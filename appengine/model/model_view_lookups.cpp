/*
 * Forwards dictionary lookups to the model, answering null for a null id without asking it.
 */
#include "appengine/model/model_view_lookups.h"

namespace Orlo::AppEngine {

Runtime::IDynamicObject* CModelViewDictionary::GetObject(const char* id, const Runtime::CObjectLinkKey&) const
{
    return id ? m_model.GetObject(id) : nullptr;
}

} // namespace Orlo::AppEngine
