/*
 * Implements the descriptions of curves and surfaces, each a set of axis descriptions plus a
 * default function. One listener per description is registered with all its axes, so an axis
 * change drops the implicit default constant and is passed on to the description's own listeners.
 * The copy operations take that listener off while they work and end with a single notification.
 * The surface code mirrors the curve code, with z in the role that y has for a curve.
 */
#include "datamodel/curve_surface_info.h"

#include <initializer_list>

#include "math/function.h"

namespace Orlo::DataModel::Objects {

namespace {

// Removed first so that the listener is never registered twice with one axis.
void ConnectAxes(std::initializer_list<CParamInfo*> axes, Core::ICommand& listener)
{
    for (CParamInfo* axis : axes)
        axis->GetChangedEvent().Disconnect(&listener);
    for (CParamInfo* axis : axes)
        axis->GetChangedEvent().AddListener(&listener);
}

void DisconnectAxes(std::initializer_list<CParamInfo*> axes, Core::ICommand& listener)
{
    for (CParamInfo* axis : axes)
        axis->GetChangedEvent().Disconnect(&listener);
}

} // namespace

// CCurveInfo

CCurveInfo::CCurveInfo(const char* name, const char* description)
    : CObjectInfo(name, description), m_axisListener(this, &CCurveInfo::OnAxisInfoChanged)
{
    ConnectAxes();
}

CCurveInfo::CCurveInfo(const char* name, const char* description, const IConstParamInfo& xInfo,
                       const IConstParamInfo& yInfo, const Math::IFunction* defaultCurve)
    : CObjectInfo(name, description), m_xInfo(xInfo), m_yInfo(yInfo),
      m_axisListener(this, &CCurveInfo::OnAxisInfoChanged), m_default(defaultCurve)
{
    ConnectAxes();
}

// GetExplicit gives null when other only has an implicit constant, so this copy then builds its
// own on demand. Assignment differs: it goes through CopyFrom, which always leaves an explicit
// default.
CCurveInfo::CCurveInfo(const CCurveInfo& other)
    : IConstObjectInfo(), IObjectInfo(), IConstCurveInfo(), ICurveInfo(), CObjectInfo(other),
      m_xInfo(*other.GetXParamInfo()), m_yInfo(*other.GetYParamInfo()),
      m_axisListener(this, &CCurveInfo::OnAxisInfoChanged), m_default(other.m_default.GetExplicit())
{
    ConnectAxes();
}

CCurveInfo& CCurveInfo::operator=(const CCurveInfo& other)
{
    static_cast<ICurveInfo*>(this)->CopyFrom(static_cast<const IConstCurveInfo*>(&other));
    return *this;
}

CCurveInfo::~CCurveInfo()
{
    // Must come before the members go: the listener is declared after the axes and so is destroyed
    // first, which would leave them holding a dead pointer.
    DisconnectAxes();
}

void CCurveInfo::CopyFrom(const IConstCurveInfo& source)
{
    static_cast<ICurveInfo*>(this)->CopyFrom(&source);
}

const Math::IFunction& CCurveInfo::GetDefaultValue() const
{
    // With no explicit default and a y default of 0.5, the first call builds a constant 0.5 and
    // later calls return that same object until it is dropped.
    return m_default.Get(m_yInfo.GetDefault());
}

void CCurveInfo::SetXInfo(const IConstParamInfo* info)
{
    m_xInfo.CopyFrom(info);
}

void CCurveInfo::SetYInfo(const IConstParamInfo* info)
{
    m_yInfo.CopyFrom(info);
}

void CCurveInfo::SetDefaultValue(const Math::IFunction& function)
{
    // From here on a change of the y default no longer alters GetDefaultValue.
    m_default.Replace(function);
    NotifyChanged();
}

void CCurveInfo::CopyFrom(const IConstCurveInfo* source)
{
    if (source) {
        DisconnectAxes();
        CopyFromSilently(source);
        // The axes notify nobody here: the listener is off until ConnectAxes.
        SetXInfo(source->GetXParamInfo());
        SetYInfo(source->GetYParamInfo());
        // Replace also drops the old implicit constant, which the disconnected listener could not
        // do. If source has only an implicit 0.5, a clone of it becomes explicit here and stays
        // 0.5 even when the y default later moves to 0.8.
        m_default.Replace(source->GetDefaultValue());
        ConnectAxes();
    }
    // Also reached for a null source: nothing was copied, but the listeners are still notified.
    NotifyChanged();
}

void CCurveInfo::ConnectAxes()
{
    // Qualified because the member function of the same name hides the free one.
    Objects::ConnectAxes({&m_xInfo, &m_yInfo}, m_axisListener);
}

void CCurveInfo::DisconnectAxes()
{
    Objects::DisconnectAxes({&m_xInfo, &m_yInfo}, m_axisListener);
}

void CCurveInfo::OnAxisInfoChanged()
{
    // Dropped before notifying, so that a listener asking for the default gets a constant built
    // from the new y default. An explicit default is untouched.
    m_default.DropImplicit();
    NotifyChanged();
}

// CSurfaceInfo

CSurfaceInfo::CSurfaceInfo(const char* name, const char* description)
    : CObjectInfo(name, description), m_axisListener(this, &CSurfaceInfo::OnAxisInfoChanged)
{
    ConnectAxes();
}

CSurfaceInfo::CSurfaceInfo(const IConstSurfaceInfo& source)
    : CObjectInfo(static_cast<const IConstObjectInfo&>(source)), m_xInfo(*source.GetXParamInfo()),
      m_yInfo(*source.GetYParamInfo()), m_zInfo(*source.GetZParamInfo()),
      m_axisListener(this, &CSurfaceInfo::OnAxisInfoChanged), m_default(&source.GetDefaultValue())
{
    ConnectAxes();
}

// Delegating means that even an implicit default of other is cloned as explicit, unlike in the
// copy constructor of CCurveInfo.
CSurfaceInfo::CSurfaceInfo(const CSurfaceInfo& other)
    : CSurfaceInfo(static_cast<const IConstSurfaceInfo&>(other))
{
}

CSurfaceInfo& CSurfaceInfo::operator=(const CSurfaceInfo& other)
{
    static_cast<ISurfaceInfo*>(this)->CopyFrom(static_cast<const IConstSurfaceInfo*>(&other));
    return *this;
}

CSurfaceInfo::~CSurfaceInfo()
{
    DisconnectAxes();
}

void CSurfaceInfo::CopyFrom(const IConstSurfaceInfo& source)
{
    static_cast<ISurfaceInfo*>(this)->CopyFrom(&source);
}

const Math::IBinaryFunction& CSurfaceInfo::GetDefaultValue() const
{
    // The z axis describes the surface's values.
    return m_default.Get(m_zInfo.GetDefault());
}

void CSurfaceInfo::SetXInfo(const IConstParamInfo* info)
{
    m_xInfo.CopyFrom(info);
}

void CSurfaceInfo::SetYInfo(const IConstParamInfo* info)
{
    m_yInfo.CopyFrom(info);
}

void CSurfaceInfo::SetZInfo(const IConstParamInfo* info)
{
    m_zInfo.CopyFrom(info);
}

void CSurfaceInfo::SetDefaultValue(const Math::IBinaryFunction& function)
{
    m_default.Replace(function);
    NotifyChanged();
}

void CSurfaceInfo::CopyFrom(const IConstSurfaceInfo* source)
{
    if (source) {
        // Without this, each axis that notifies during the copy would reach the listeners while
        // the description is still half old and half new.
        DisconnectAxes();
        CopyFromSilently(source);
        SetXInfo(source->GetXParamInfo());
        SetYInfo(source->GetYParamInfo());
        SetZInfo(source->GetZParamInfo());
        m_default.Replace(source->GetDefaultValue());
        ConnectAxes();
    }
    NotifyChanged();
}

void CSurfaceInfo::ConnectAxes()
{
    Objects::ConnectAxes({&m_xInfo, &m_yInfo, &m_zInfo}, m_axisListener);
}

void CSurfaceInfo::DisconnectAxes()
{
    Objects::DisconnectAxes({&m_xInfo, &m_yInfo, &m_zInfo}, m_axisListener);
}

void CSurfaceInfo::OnAxisInfoChanged()
{
    // Any of the three axes leads here, so a change of x or y also discards the constant, although
    // only z determines its value.
    m_default.DropImplicit();
    NotifyChanged();
}

} // namespace Orlo::DataModel::Objects
