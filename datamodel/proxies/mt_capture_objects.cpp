/*
 * Model objects whose values may be changed from several threads. A parameter holds its value
 * twice, in the base's holder, which notifies listeners, and in an atomic that reads use without
 * the lock. Numbers are clipped and equal texts dropped before they are stored, while curves,
 * surfaces and custom properties give their description's name as text and ignore text written to
 * them.
 */
#include "datamodel/proxies/mt_capture_objects.h"

#include <cmath>

#include "core/text_utilities.h"
#include "math/library_functions.h"

namespace Orlo::DataModel::Objects {

CMTCaptureParam::CMTCaptureParam(Core::ILock* lock)
    : TCaptureObject<IConstParamInfo, CParamInfo, System::CMTEventProvider>(lock)
{
    Store(0.0);
}

void CMTCaptureParam::Store(double value)
{
    // The atomic copy changes only when the holder takes the value (its rules for NaN
    // included), before the holder notifies, so that listeners read the new value.
    const auto& holder = GetHolder();
    const double held = holder.GetValue();
    // True for the first value, for one that differs under ParamFloatEquals, and for a number
    // replacing NaN. With NaN held and 0.5 written, the last test alone settles it, whatever the
    // comparison makes of NaN.
    const bool takes =
        !holder.HasValue() || !ParamFloatEquals()(held, value) || (std::isnan(held) && !std::isnan(value));
    // The release store pairs with the acquire load in ReadValue.
    if (takes)
        m_readable.store(value, std::memory_order_release);
    GetHolder().SetValue(value);
}

void CMTCaptureParam::ApplyValue(double value)
{
    // Stores the value as given, without clipping, and takes the lock itself; WriteValue clips but
    // takes no lock of its own.
    Core::CScopedLock guard(GetLock());
    Store(value);
}

void CMTCaptureParam::WriteValue(double value)
{
    Store(ClipParamValue(GetInfo(), value));
}

char* CMTCaptureParam::GetValueText() const
{
    return CreateParamValueText(GetInfo(), GetValue());
}

void CMTCaptureParam::SetValueText(const char* text)
{
    double value = 0;
    if (ParseParamValueText(GetInfo(), text, &value, true))
        SetValue(value);
}

CMTCaptureString::CMTCaptureString(Core::ILock* lock)
    : TCaptureObject<IConstStringInfo, CStringInfo, System::CMTEventProvider>(lock)
{
}

void CMTCaptureString::WriteValue(const char* text)
{
    // Returning early keeps the held copy alive, so pointers readers got from GetValue stay valid
    // when the same text is written again.
    if (CoreUtilities::StringsEqual(GetHolder().GetValue(), text))
        return;
    ApplyValue(text);
}

char* CMTCaptureString::GetValueText() const
{
    // Held until the duplicate is made: a change on another thread would free the text being
    // copied.
    Core::CScopedLock guard(GetLock());
    return CoreUtilities::DuplicateString(GetValue());
}

void CMTCaptureString::SetValueText(const char* text)
{
    SetValue(text);
}

CMTCaptureCurve::CMTCaptureCurve(Core::ILock* lock)
    : TCaptureObject<IConstCurveInfo, CCurveInfo, System::CMTEventProvider>(lock)
{
    // If the clone fails, the holder is left as the base set it up.
    if (const Math::IFunction* identity = Math::GetIdentityFunction().Clone())
        GetHolder().SetValue(identity, 1);
}

char* CMTCaptureCurve::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetInfo().GetName());
}

void CMTCaptureCurve::SetValueText(const char*) {}

CMTCaptureSurface::CMTCaptureSurface(Core::ILock* lock)
    : TCaptureObject<IConstSurfaceInfo, CSurfaceInfo, System::CMTEventProvider>(lock)
{
}

char* CMTCaptureSurface::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetInfo().GetName());
}

void CMTCaptureSurface::SetValueText(const char*) {}

CMTCaptureCustomProperty::CMTCaptureCustomProperty(Core::ILock* lock, IValueLoaderProvider* provider)
    : TCaptureObject<IConstCustomPropertyInfo, CCustomPropertyInfo, System::CMTEventProvider>(lock),
      m_loader(provider)
{
}

CMTCaptureCustomProperty::~CMTCaptureCustomProperty() = default;

void CMTCaptureCustomProperty::WriteValue(const IDynamicPropertyValue& value)
{
    // The slot is given the holder itself, so storing the value is left to it.
    m_loader.Write(GetHolder(), GetInfo(), value);
}

char* CMTCaptureCustomProperty::GetValueText() const
{
    return CoreUtilities::DuplicateString(GetInfo().GetName());
}

void CMTCaptureCustomProperty::SetValueText(const char*) {}

} // namespace Orlo::DataModel::Objects
