/*
 * Answers each link lookup through a temporary resolver built over the current dictionary and its
 * log; with no dictionary set it returns null and logs nothing.
 */
#include "appengine/model/model_lookup.h"

namespace Orlo::AppEngine {

void* CAppObjectsResolver::FindObjectById(const char* id, const Runtime::IRTTypeInfo& type, bool report,
                                          const Runtime::CObjectLinkKey& key)
{
    if (!m_dictionary)
        return nullptr;
    CDictionaryObjectResolver resolver(*m_dictionary, m_dictionary->GetMessageLog());
    return resolver.FindObjectById(id, type, report, key);
}

} // namespace Orlo::AppEngine
