/*
 * Joins a model object's capture interface with the refresh calls of a proxy, and gives the joined
 * types the names and ids that TInterfaceTraits reports. The inheritance is virtual throughout, so
 * a class that reaches C along several paths still holds one C. The traits at the end cover five
 * kinds of value, each with a writable and a read-only id; the timer forms get no traits here.
 */
#pragma once

#include "core/thread_invoker.h"
#include "core/type_info.h"
#include "datamodel/capture_object.h"
#include "datamodel/thread_proxies.h"

namespace Orlo::DataModel {

// A model object seen through a proxy: the object's own interface plus the refresh of the
// proxy's copies. C is the read-only capture interface, W the writable one.
template <class C> class TIConstCaptureObjectProxy : public virtual C, public virtual IProxyValueUpdate
{
};

// W itself derives from C for the model interfaces, so C arrives here both through the read-only
// proxy and through W.
template <class C, class W>
class TICaptureObjectProxy : public virtual TIConstCaptureObjectProxy<C>, public virtual W
{
};

// The proxies that refresh on a timer add their period.
template <class C>
class TIConstCaptureObjectTimerProxy : public virtual TIConstCaptureObjectProxy<C>,
                                       public virtual Core::IRefreshTime
{
};

// Both bases lead to TIConstCaptureObjectProxy<C>; being virtual it exists once, and one override
// of UpdateValue serves both paths.
template <class C, class W>
class TICaptureObjectTimerProxy : public virtual TIConstCaptureObjectTimerProxy<C>,
                                  public virtual TICaptureObjectProxy<C, W>
{
};

} // namespace Orlo::DataModel

namespace Orlo::Runtime {

// The type comes last, as variadic arguments: the comma inside TICaptureObjectProxy<A, B> splits
// it into several macro arguments, and __VA_ARGS__ puts them together again.
#define ORLO_PROXY_INTERFACE_TRAITS(name, id, ...)                                                           \
    template <> struct TInterfaceTraits<__VA_ARGS__>                                                         \
    {                                                                                                        \
        static constexpr const char* kTypeName = name;                                                       \
        static constexpr const char* kInterfaceId = id;                                                      \
    }

// Adjacent literals join, so kind "param" gives the type name "TICaptureObjectProxy<param>". The
// last specialisation has no semicolon; the line that uses the macro supplies it.
#define ORLO_PROXY_KIND_TRAITS(kind, T, IInfo, writableId, constId)                                          \
    ORLO_PROXY_INTERFACE_TRAITS("TICaptureObjectProxy<" kind ">", writableId,                                \
                                DataModel::TICaptureObjectProxy<DataModel::TIConstCaptureObject<T, IInfo>,   \
                                                                DataModel::TICaptureObject<T, IInfo>>);      \
    ORLO_PROXY_INTERFACE_TRAITS(                                                                             \
        "TIConstCaptureObjectProxy<" kind ">", constId,                                                      \
        DataModel::TIConstCaptureObjectProxy<DataModel::TIConstCaptureObject<T, IInfo>>)

// The writable id stands before the read-only one. Both are plain strings, so swapped ids would
// still compile and name the wrong interface.
ORLO_PROXY_KIND_TRAITS("param", double, DataModel::Objects::IConstParamInfo,
                       "{A8AA2B66-EB69-4C72-9AC9-37369F16311C}", "{BAC12AE3-7DDA-424B-A108-5576161281A6}");
ORLO_PROXY_KIND_TRAITS("string", const char*, DataModel::Objects::IConstStringInfo,
                       "{F1B8BEA2-6A67-4A55-8861-D6F8FC80CB85}", "{38FB6757-9CDB-44F1-AAF0-873477AE0819}");
ORLO_PROXY_KIND_TRAITS("curve", const Math::IFunction&, DataModel::Objects::IConstCurveInfo,
                       "{7DA8231B-9D60-4743-AF67-5D5DF1D40180}", "{C4A61C8A-65F0-4933-8949-A12FDCE557FD}");
ORLO_PROXY_KIND_TRAITS("surface", const Math::IBinaryFunction&, DataModel::Objects::IConstSurfaceInfo,
                       "{2492DF0E-0252-4F8E-9EBA-88F489CF775E}", "{91338A77-B291-40CF-8C1F-05E09722D0B5}");
ORLO_PROXY_KIND_TRAITS("custom property", const DataModel::Objects::IDynamicPropertyValue&,
                       DataModel::Objects::IConstCustomPropertyInfo, "{2224A92F-9E26-465A-910E-FEF1186B5FF1}",
                       "{EF6F657A-84DA-4B14-B207-16850C0956A4}");

#undef ORLO_PROXY_KIND_TRAITS
#undef ORLO_PROXY_INTERFACE_TRAITS

} // namespace Orlo::Runtime
