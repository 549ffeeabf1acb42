#pragma once

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/model_lookup.h"
#include "core/connect_commands.h"
#include "tests/support/object_lookups.h"

// The model lookups by identifier and kind for tests, which may keep what they find (see
// object_lookups.h): the test owns the model. Product code keeps an object found by identifier
// only through a link (model_relinks.h) and uses one at once through WithObjectById.
namespace Orlo::TestLookups {

// The object of id in a collection item (by its own name), or null.
inline Runtime::IDynamicObject* GetItemObject(DataModel::ICollectionItem* item, const char* id)
{
    Runtime::IDynamicObject* found = nullptr;
    if (item)
        item->WithObject(id, [&](Runtime::IDynamicObject& object) { found = &object; });
    return found;
}

} // namespace Orlo::TestLookups

namespace Orlo::AppEngine {

template <class I> I* FindObjectById(IObjectResolver& resolver, const char* id, bool report)
{
    return FindObjectById<I>(resolver, id, report, TestLookups::STestLink::LinkKey());
}

template <class I>
I* FindObjectOfKind(const IConstAppObjectsDictionary& dictionary, const char* id, bool report)
{
    return FindObjectOfKind<I>(dictionary, id, report, TestLookups::STestLink::LinkKey());
}

inline const DataModel::Objects::IConstParamInfo* FindParamInfoById(const IConstAppObjectsDictionary& d,
                                                                    const char* id, bool report)
{
    return FindParamInfoById(d, id, report, TestLookups::STestLink::LinkKey());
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

} // namespace Orlo::AppEngine
