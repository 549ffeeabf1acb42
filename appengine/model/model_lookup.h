#pragma once

#include <utility>

#include "appengine/skin/app_objects_dictionary.h"
#include "core/connect_commands.h"
#include "core/object_dictionary.h"
#include "datamodel/function_captures.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"

namespace Orlo::DataModel {
class IConstCollection;
namespace Objects {
class IConstAction;
} // namespace Objects
} // namespace Orlo::DataModel

// Lookups of model objects by identifier and kind. A miss is logged to the dictionary's own log
// when report is set: "<id>: Unknown identifier (object does not exist)." or
// "<id>: Unknown <kind> identifier (wrong object type).". A dictionary without a log is silent.
// The object found stays the model's, and a lower count of a collection deletes an item's objects:
// element handlers, builders and widgets keep one only through a link (model_relinks.h), and use
// one at once through WithObjectById.
namespace Orlo::AppEngine {

// Calls use(I&) with the object of id, which it must not keep; false when there is none.
template <class I, class F>
bool WithObjectById(const IConstAppObjectsDictionary& dictionary, const char* id, bool report, F&& use)
{
    return Runtime::WithTypedObject<I>(dictionary, id, report ? dictionary.GetMessageLog() : nullptr,
                                       GetKindWord(Runtime::TTypeInfo<I>::GetInstance()),
                                       std::forward<F>(use));
}

// The lookup of a link (see Runtime::CObjectLinkKey).
template <class I>
I* FindObjectOfKind(const IConstAppObjectsDictionary& dictionary, const char* id, bool report,
                    const Runtime::CObjectLinkKey& key)
{
    return Runtime::GetTypedObject<I>(dictionary, id, report ? dictionary.GetMessageLog() : nullptr,
                                      GetKindWord(Runtime::TTypeInfo<I>::GetInstance()), key);
}

// The description of the parameter registered under id (writable or read-only) for a link; with
// report a miss is logged, an object that is no parameter as "<id>: Unknown parameter info
// identifier (wrong object type).".
inline const DataModel::Objects::IConstParamInfo* FindParamInfoById(const IConstAppObjectsDictionary& d,
                                                                    const char* id, bool report,
                                                                    const Runtime::CObjectLinkKey& key)
{
    auto* param = Runtime::GetTypedObject<DataModel::Objects::IConstCaptureParam>(
        d, id, report ? d.GetMessageLog() : nullptr, "parameter info", key);
    return param ? &param->GetInfo() : nullptr;
}

// The resolver the links of a model use: the dictionary and the log it holds at the time of each
// lookup. The dictionary is borrowed and must outlive the resolver.
class CAppObjectsResolver final : public IObjectResolver
{
public:
    explicit CAppObjectsResolver(const IConstAppObjectsDictionary* dictionary) : m_dictionary(dictionary) {}
    void SetDictionary(const IConstAppObjectsDictionary* dictionary) { m_dictionary = dictionary; }

    // IObjectResolver
    void* FindObjectById(const char* id, const Runtime::IRTTypeInfo& type, bool report,
                         const Runtime::CObjectLinkKey& key) override;

private:
    const IConstAppObjectsDictionary* m_dictionary;
};

} // namespace Orlo::AppEngine
