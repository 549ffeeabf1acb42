#include "datamodel/curve_surface_info.h"

#include "math/function.h"

namespace Orlo::DataModel::Objects {

namespace {

template <class F> std::unique_ptr<F> CloneOf(const F* function)
{
    return std::unique_ptr<F>(function ? function->Clone() : nullptr);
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
      m_axisListener(this, &CCurveInfo::OnAxisInfoChanged), m_default(CloneOf(defaultCurve))
{
    ConnectAxes();
}

CCurveInfo::CCurveInfo(const CCurveInfo& other)
    : IConstObjectInfo(), IObjectInfo(), IConstCurveInfo(), ICurveInfo(), CObjectInfo(other),
      m_xInfo(*other.GetXParamInfo()), m_yInfo(*other.GetYParamInfo()),
      m_axisListener(this, &CCurveInfo::OnAxisInfoChanged), m_default(CloneOf(other.m_default.get()))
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
    m_default.reset();
    m_implicitDefault.reset();
    DisconnectAxes();
}

void CCurveInfo::CopyFrom(const IConstCurveInfo& source)
{
    static_cast<ICurveInfo*>(this)->CopyFrom(&source);
}

const Math::IFunction& CCurveInfo::GetDefaultValue() const
{
    if (m_default)
        return *m_default;
    if (!m_implicitDefault)
        m_implicitDefault = std::make_unique<Math::CConstantFunction>(m_yInfo.GetDefault());
    return *m_implicitDefault;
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
    ReplaceDefault(function);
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
        ReplaceDefault(source->GetDefaultValue());
        ConnectAxes();
    }
    NotifyChanged();
}

void CCurveInfo::ReplaceDefault(const Math::IFunction& function)
{
    // Cloned before anything goes: function may be this description's own default.
    auto clone = CloneOf(&function);
    m_implicitDefault.reset();
    m_default = std::move(clone);
}

void CCurveInfo::ConnectAxes()
{
    // Removed first so that the listener is never registered twice with one axis.
    DisconnectAxes();
    m_xInfo.GetChangedEvent().AddListener(&m_axisListener);
    m_yInfo.GetChangedEvent().AddListener(&m_axisListener);
}

void CCurveInfo::DisconnectAxes()
{
    m_xInfo.GetChangedEvent().Disconnect(&m_axisListener);
    m_yInfo.GetChangedEvent().Disconnect(&m_axisListener);
}

void CCurveInfo::OnAxisInfoChanged()
{
    m_implicitDefault.reset();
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
      m_axisListener(this, &CSurfaceInfo::OnAxisInfoChanged), m_default(CloneOf(&source.GetDefaultValue()))
{
    ConnectAxes();
}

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
    m_default.reset();
    m_implicitDefault.reset();
    DisconnectAxes();
}

void CSurfaceInfo::CopyFrom(const IConstSurfaceInfo& source)
{
    static_cast<ISurfaceInfo*>(this)->CopyFrom(&source);
}

const Math::IBinaryFunction& CSurfaceInfo::GetDefaultValue() const
{
    if (m_default)
        return *m_default;
    // The z axis describes the surface's values.
    if (!m_implicitDefault)
        m_implicitDefault = std::make_unique<Math::CConstantBinaryFunction>(m_zInfo.GetDefault());
    return *m_implicitDefault;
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
    ReplaceDefault(function);
    NotifyChanged();
}

void CSurfaceInfo::CopyFrom(const IConstSurfaceInfo* source)
{
    if (source) {
        DisconnectAxes();
        CopyFromSilently(source);
        SetXInfo(source->GetXParamInfo());
        SetYInfo(source->GetYParamInfo());
        SetZInfo(source->GetZParamInfo());
        ReplaceDefault(source->GetDefaultValue());
        ConnectAxes();
    }
    NotifyChanged();
}

void CSurfaceInfo::ReplaceDefault(const Math::IBinaryFunction& function)
{
    auto clone = CloneOf(&function);
    m_implicitDefault.reset();
    m_default = std::move(clone);
}

void CSurfaceInfo::ConnectAxes()
{
    DisconnectAxes();
    m_xInfo.GetChangedEvent().AddListener(&m_axisListener);
    m_yInfo.GetChangedEvent().AddListener(&m_axisListener);
    m_zInfo.GetChangedEvent().AddListener(&m_axisListener);
}

void CSurfaceInfo::DisconnectAxes()
{
    m_xInfo.GetChangedEvent().Disconnect(&m_axisListener);
    m_yInfo.GetChangedEvent().Disconnect(&m_axisListener);
    m_zInfo.GetChangedEvent().Disconnect(&m_axisListener);
}

void CSurfaceInfo::OnAxisInfoChanged()
{
    m_implicitDefault.reset();
    NotifyChanged();
}

} // namespace Orlo::DataModel::Objects
