#pragma once

#include <atomic>

#include "core/event_provider.h"
#include "datamodel/capture_object.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/function_captures.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"

namespace Orlo::DataModel::Objects {

// The thread-safe model objects: any thread may change them. Their events are CMTEventProviders
// (listeners come and go from any thread) and every change runs under the lock given at
// construction (borrowed, may be null: then the creator lets one thread write at a time).
// Listeners run on the changing thread with the lock held, so they only set flags or post work.
// Reads take no lock; text and object values are read through the lock's owner (the shared
// metadata's invoker) or on the writing thread, since a change frees the previous copy.
class CMTCaptureParam : public TCaptureObject<IConstParamInfo, CParamInfo, System::CMTEventProvider>
{
public:
    explicit CMTCaptureParam(Core::ILock* lock = nullptr);

    // TCaptureObject: the value is kept in an atomic as well, so that reading threads never
    // see a torn double.
    void ApplyValue(double value) override;
    double ReadValue() const override { return m_readable.load(std::memory_order_acquire); }
    void WriteValue(double value) override;

    // TIConstCaptureObject
    char* GetValueText() const override;

    // TICaptureObject: parsed, clipped and set; a text the converter rejects changes nothing.
    void SetValueText(const char* text) override;

private:
    void Store(double value);

    std::atomic<double> m_readable{0.0};
};

class CMTCaptureString
    : public virtual TCaptureObject<IConstStringInfo, CStringInfo, System::CMTEventProvider>
{
public:
    explicit CMTCaptureString(Core::ILock* lock = nullptr);

    // TCaptureObject
    void WriteValue(const char* text) override;

    // TIConstCaptureObject: a copy taken under the lock; null for a null value.
    char* GetValueText() const override;

    // TICaptureObject: the same as SetValue.
    void SetValueText(const char* text) override;
};

// Plain bases, as in the single-thread curve and surface.
class CMTCaptureCurve : public TCaptureObject<IConstCurveInfo, CCurveInfo, System::CMTEventProvider>
{
public:
    // Starts with a clone of the identity.
    explicit CMTCaptureCurve(Core::ILock* lock = nullptr);

    // TIConstCaptureObject: the description's name.
    char* GetValueText() const override;
    // TICaptureObject: ignored.
    void SetValueText(const char* text) override;
};

class CMTCaptureSurface : public TCaptureObject<IConstSurfaceInfo, CSurfaceInfo, System::CMTEventProvider>
{
public:
    explicit CMTCaptureSurface(Core::ILock* lock = nullptr);

    // TIConstCaptureObject: the description's name.
    char* GetValueText() const override;
    // TICaptureObject: ignored.
    void SetValueText(const char* text) override;
};

// With a loader provider (borrowed, must outlive the property) every new value is cloned and
// handed to a loader before it is stored, as in the single-thread property.
class CMTCaptureCustomProperty
    : public virtual TCaptureObject<IConstCustomPropertyInfo, CCustomPropertyInfo, System::CMTEventProvider>
{
public:
    explicit CMTCaptureCustomProperty(Core::ILock* lock = nullptr, IValueLoaderProvider* provider = nullptr);
    ~CMTCaptureCustomProperty() override;

    // TCaptureObject
    void WriteValue(const IDynamicPropertyValue& value) override;

    // TIConstCaptureObject: the description's name.
    char* GetValueText() const override;
    // TICaptureObject: ignored.
    void SetValueText(const char* text) override;

private:
    CValueLoaderSlot m_loader;
};

} // namespace Orlo::DataModel::Objects
