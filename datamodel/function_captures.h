#pragma once

#include "core/event_provider.h"
#include "datamodel/capture_object.h"
#include "datamodel/curve_surface_info.h"
#include "math/function.h"

namespace Orlo::DataModel::Objects {

// Function values are equal only when they are the same object (none equals none): a different
// object is always a change, even one that computes the same values.
struct MathFunctionEquals
{
    bool operator()(const Math::IFunction* a, const Math::IFunction* b) const { return a == b; }
};

struct MathBinaryFunctionEquals
{
    bool operator()(const Math::IBinaryFunction* a, const Math::IBinaryFunction* b) const { return a == b; }
};

} // namespace Orlo::DataModel::Objects

namespace Orlo::DataModel {

template <> struct TCaptureObjectTraits<Objects::IConstCurveInfo>
{
    using ValueType = const Math::IFunction&;
    using Equals = Objects::MathFunctionEquals;
    static const Math::IFunction& GetDefault(const Objects::IConstCurveInfo& info)
    {
        return info.GetDefaultValue();
    }
};

template <> struct TCaptureObjectTraits<Objects::IConstSurfaceInfo>
{
    using ValueType = const Math::IBinaryFunction&;
    using Equals = Objects::MathBinaryFunctionEquals;
    static const Math::IBinaryFunction& GetDefault(const Objects::IConstSurfaceInfo& info)
    {
        return info.GetDefaultValue();
    }
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

using ICaptureCurve = TICaptureObject<const Math::IFunction&, IConstCurveInfo>;
using IConstCaptureCurve = TIConstCaptureObject<const Math::IFunction&, IConstCurveInfo>;
using ICaptureSurface = TICaptureObject<const Math::IBinaryFunction&, IConstSurfaceInfo>;
using IConstCaptureSurface = TIConstCaptureObject<const Math::IBinaryFunction&, IConstSurfaceInfo>;

// The single-thread curve: a function of one variable as a model object. SetValue stores a
// clone of the function it is given, so the caller's object is never shared. Belongs to the
// thread that created it.
// The implementation is a plain base, like the parameter's: GCC 12 at -O2 turns a virtual call made
// through a virtual base of a member object, in the constructor that built it, into unreachable
// code (the owner's constructor then runs off its end).
class CCaptureCurve : public TCaptureObject<IConstCurveInfo, CCurveInfo, Core::CEventProvider>
{
public:
    // Starts with function itself (owned: the curve deletes it when it is replaced or dies;
    // borrowed: it must live while it is the value), or with the identity when null.
    explicit CCaptureCurve(const Math::IFunction* function = nullptr, bool owned = true);

    // TIConstCaptureObject: the description's name; the function is not shown as text.
    char* GetValueText() const override;

    // TICaptureObject: ignored.
    void SetValueText(const char* text) override;
};

// The single-thread surface, like CCaptureCurve for functions of two variables. Without a
// function it starts with a clone of the description's default (0 everywhere at first).
class CCaptureSurface : public TCaptureObject<IConstSurfaceInfo, CSurfaceInfo, Core::CEventProvider>
{
public:
    explicit CCaptureSurface(const Math::IBinaryFunction* function = nullptr, bool owned = true);

    // TIConstCaptureObject: the description's name.
    char* GetValueText() const override;

    // TICaptureObject: ignored.
    void SetValueText(const char* text) override;
};

} // namespace Orlo::DataModel::Objects
