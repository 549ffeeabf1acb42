#pragma once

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

// Lookups of model objects by identifier and kind, for element handlers, connect commands and
// GUI builders. A miss is logged to the dictionary's own log when report is set:
// "<id>: Unknown identifier (object does not exist)." or
// "<id>: Unknown <kind> identifier (wrong object type).". A dictionary without a log is silent.
// The object found stays the model's.
namespace Orlo::AppEngine {

template <class I>
I* FindObjectOfKind(const IConstAppObjectsDictionary& dictionary, const char* id, bool report)
{
    return Runtime::GetTypedObject<I>(dictionary, id, report ? dictionary.GetMessageLog() : nullptr,
                                      GetKindWord(Runtime::TTypeInfo<I>::GetInstance()));
}

inline DataModel::Objects::ICaptureParam* FindParamById(const IConstAppObjectsDictionary& d, const char* id,
                                                        bool report)
{
    return FindObjectOfKind<DataModel::Objects::ICaptureParam>(d, id, report);
}
inline DataModel::Objects::IConstCaptureParam* FindConstParamById(const IConstAppObjectsDictionary& d,
                                                                  const char* id, bool report)
{
    return FindObjectOfKind<DataModel::Objects::IConstCaptureParam>(d, id, report);
}
inline DataModel::Objects::ICaptureCurve* FindCurveById(const IConstAppObjectsDictionary& d, const char* id,
                                                        bool report)
{
    return FindObjectOfKind<DataModel::Objects::ICaptureCurve>(d, id, report);
}
inline DataModel::Objects::IConstCaptureCurve* FindConstCurveById(const IConstAppObjectsDictionary& d,
                                                                  const char* id, bool report)
{
    return FindObjectOfKind<DataModel::Objects::IConstCaptureCurve>(d, id, report);
}
inline DataModel::Objects::ICaptureSurface* FindSurfaceById(const IConstAppObjectsDictionary& d,
                                                            const char* id, bool report)
{
    return FindObjectOfKind<DataModel::Objects::ICaptureSurface>(d, id, report);
}
inline DataModel::Objects::IConstCaptureSurface* FindConstSurfaceById(const IConstAppObjectsDictionary& d,
                                                                      const char* id, bool report)
{
    return FindObjectOfKind<DataModel::Objects::IConstCaptureSurface>(d, id, report);
}
inline DataModel::Objects::ICaptureString* FindStringById(const IConstAppObjectsDictionary& d, const char* id,
                                                          bool report)
{
    return FindObjectOfKind<DataModel::Objects::ICaptureString>(d, id, report);
}
inline DataModel::Objects::IConstCaptureString* FindConstStringById(const IConstAppObjectsDictionary& d,
                                                                    const char* id, bool report)
{
    return FindObjectOfKind<DataModel::Objects::IConstCaptureString>(d, id, report);
}
inline Runtime::ICaptureCustomPropertyObject* FindCustomPropertyById(const IConstAppObjectsDictionary& d,
                                                                     const char* id, bool report)
{
    return FindObjectOfKind<Runtime::ICaptureCustomPropertyObject>(d, id, report);
}
inline Runtime::IConstCaptureCustomPropertyObject*
FindConstCustomPropertyById(const IConstAppObjectsDictionary& d, const char* id, bool report)
{
    return FindObjectOfKind<Runtime::IConstCaptureCustomPropertyObject>(d, id, report);
}
inline DataModel::Objects::IConstAction* FindActionById(const IConstAppObjectsDictionary& d, const char* id,
                                                        bool report)
{
    return FindObjectOfKind<DataModel::Objects::IConstAction>(d, id, report);
}
inline DataModel::IConstCollection* FindConstCollectionById(const IConstAppObjectsDictionary& d,
                                                            const char* id, bool report)
{
    return FindObjectOfKind<DataModel::IConstCollection>(d, id, report);
}
inline Core::IEventProvider* FindEventById(const IConstAppObjectsDictionary& d, const char* id, bool report)
{
    return FindObjectOfKind<Core::IEventProvider>(d, id, report);
}
inline ISkinModel* FindModelById(const IConstAppObjectsDictionary& d, const char* id, bool report)
{
    return FindObjectOfKind<ISkinModel>(d, id, report);
}
inline Runtime::IDynamicObject* FindAnyObjectById(const IConstAppObjectsDictionary& d, const char* id,
                                                  bool report)
{
    return FindObjectOfKind<Runtime::IDynamicObject>(d, id, report);
}

// The description of the parameter registered under id (writable or read-only); with report a
// miss is logged, an object that is no parameter as "<id>: Unknown parameter info identifier
// (wrong object type).".
inline const DataModel::Objects::IConstParamInfo* FindParamInfoById(const IConstAppObjectsDictionary& d,
                                                                    const char* id, bool report)
{
    auto* param = Runtime::GetTypedObject<DataModel::Objects::IConstCaptureParam>(
        d, id, report ? d.GetMessageLog() : nullptr, "parameter info");
    return param ? &param->GetInfo() : nullptr;
}

// The resolver the connect commands of a model use: the dictionary and the log it holds at the
// time of each lookup. The dictionary is borrowed and must outlive the resolver.
class CAppObjectsResolver final : public IObjectResolver
{
public:
    explicit CAppObjectsResolver(const IConstAppObjectsDictionary* dictionary) : m_dictionary(dictionary) {}
    void SetDictionary(const IConstAppObjectsDictionary* dictionary) { m_dictionary = dictionary; }

    // IObjectResolver
    void* FindObjectById(const char* id, const Runtime::IRTTypeInfo& type, bool report) override;

private:
    const IConstAppObjectsDictionary* m_dictionary;
};

} // namespace Orlo::AppEngine
