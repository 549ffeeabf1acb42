#pragma once

#include <memory>

#include "core/command.h"
#include "datamodel/object_info.h"

namespace Orlo::Math {
class IFunction;
class IBinaryFunction;
class CConstantFunction;
class CConstantBinaryFunction;
} // namespace Orlo::Math

namespace Orlo::DataModel::Objects {

namespace Detail {

// The default function of a curve or surface description: an explicit one (always a clone made
// here) wins over the implicit constant, which is made on demand and dropped whenever an axis
// changes. F is the function interface, Constant the class of the implicit constant.
template <class F, class Constant> class TDefaultFunction
{
public:
    TDefaultFunction() = default;
    // Clones function when given.
    explicit TDefaultFunction(const F* function) : m_explicit(function ? function->Clone() : nullptr) {}
    TDefaultFunction(const TDefaultFunction&) = delete;
    TDefaultFunction& operator=(const TDefaultFunction&) = delete;

    bool IsExplicit() const { return m_explicit != nullptr; }
    const F* GetExplicit() const { return m_explicit.get(); }

    // The explicit default, else the implicit constant at value, made now when there is none.
    const F& Get(double value) const
    {
        if (m_explicit)
            return *m_explicit;
        if (!m_implicit)
            m_implicit = std::make_unique<Constant>(value);
        return *m_implicit;
    }

    // Makes a clone of function the explicit default and drops the implicit one. Cloned before
    // anything goes: function may be this default itself.
    void Replace(const F& function)
    {
        std::unique_ptr<F> clone(function.Clone());
        m_implicit.reset();
        m_explicit = std::move(clone);
    }

    void DropImplicit() { m_implicit.reset(); }

private:
    std::unique_ptr<F> m_explicit;
    mutable std::unique_ptr<F> m_implicit;
};

} // namespace Detail

// Description of a curve (a function of one variable): what its argument (x) and its values (y)
// mean, and the curve it starts with. The two accessors of an axis return the same object.
class IConstCurveInfo : public virtual IConstObjectInfo
{
public:
    // Never null.
    virtual const IConstParamInfo* GetXInfo() const = 0;
    virtual const IConstParamInfo* GetXParamInfo() const = 0;
    virtual const IConstParamInfo* GetYInfo() const = 0;
    virtual const IConstParamInfo* GetYParamInfo() const = 0;
    // Always present: the default curve, or else a constant at the y axis's default. Lent until
    // the description changes.
    virtual const Math::IFunction& GetDefaultValue() const = 0;
};

class ICurveInfo : public virtual IConstCurveInfo, public virtual IObjectInfo
{
public:
    using IObjectInfo::CopyFrom;

    // The axis copies info with its CopyFrom (null changes nothing) and notifies.
    virtual void SetXInfo(const IConstParamInfo* info) = 0;
    virtual void SetYInfo(const IConstParamInfo* info) = 0;
    // Stores a clone as the default curve; notifies on every call.
    virtual void SetDefaultValue(const Math::IFunction& function) = 0;
    // Texts, metadata, axes and a clone of source's GetDefaultValue; notifies once.
    virtual void CopyFrom(const IConstCurveInfo* source) = 0;
};

// Description of a surface (a function of two variables): x and y describe the arguments, z the
// values.
class IConstSurfaceInfo : public virtual IConstObjectInfo
{
public:
    // Never null.
    virtual const IConstParamInfo* GetXInfo() const = 0;
    virtual const IConstParamInfo* GetXParamInfo() const = 0;
    virtual const IConstParamInfo* GetYInfo() const = 0;
    virtual const IConstParamInfo* GetYParamInfo() const = 0;
    virtual const IConstParamInfo* GetZInfo() const = 0;
    virtual const IConstParamInfo* GetZParamInfo() const = 0;
    // Always present: the default surface, or else a constant at the z axis's default.
    virtual const Math::IBinaryFunction& GetDefaultValue() const = 0;
};

class ISurfaceInfo : public virtual IConstSurfaceInfo, public virtual IObjectInfo
{
public:
    using IObjectInfo::CopyFrom;

    virtual void SetXInfo(const IConstParamInfo* info) = 0;
    virtual void SetYInfo(const IConstParamInfo* info) = 0;
    virtual void SetZInfo(const IConstParamInfo* info) = 0;
    virtual void SetDefaultValue(const Math::IBinaryFunction& function) = 0;
    virtual void CopyFrom(const IConstSurfaceInfo* source) = 0;
};

// The standard curve description. The axes are parameter descriptions held by value; any change
// of an axis drops the implicit default and notifies this description's listeners. The default
// curves are owned: an explicit one (always a clone made here) wins over the implicit constant,
// which is made on demand from the y axis. Not thread-safe, like every description.
class CCurveInfo : public CObjectInfo, public virtual ICurveInfo
{
public:
    // A default axis is continuous, 0 to 0 with default 0.
    explicit CCurveInfo(const char* name = nullptr, const char* description = nullptr);
    // The axes copy xInfo and yInfo; defaultCurve (may be null) is cloned.
    CCurveInfo(const char* name, const char* description, const IConstParamInfo& xInfo,
               const IConstParamInfo& yInfo, const Math::IFunction* defaultCurve);
    // Clones only other's explicit default: without one the copy's default follows its own y axis.
    CCurveInfo(const CCurveInfo& other);
    CCurveInfo& operator=(const CCurveInfo& other);
    ~CCurveInfo() override;

    using CObjectInfo::CopyFrom;
    void CopyFrom(const IConstCurveInfo& source);

    // The axes, for the owner to configure; changes reach this description's listeners.
    CParamInfo& GetEditableXInfo() { return m_xInfo; }
    CParamInfo& GetEditableYInfo() { return m_yInfo; }
    bool HasExplicitDefault() const { return m_default.IsExplicit(); }

    // IConstCurveInfo
    const IConstParamInfo* GetXInfo() const override { return &m_xInfo; }
    const IConstParamInfo* GetXParamInfo() const override { return &m_xInfo; }
    const IConstParamInfo* GetYInfo() const override { return &m_yInfo; }
    const IConstParamInfo* GetYParamInfo() const override { return &m_yInfo; }
    const Math::IFunction& GetDefaultValue() const override;

    // ICurveInfo
    void SetXInfo(const IConstParamInfo* info) override;
    void SetYInfo(const IConstParamInfo* info) override;
    void SetDefaultValue(const Math::IFunction& function) override;
    void CopyFrom(const IConstCurveInfo* source) override;

private:
    void ConnectAxes();
    void DisconnectAxes();
    void OnAxisInfoChanged();

    CParamInfo m_xInfo;
    CParamInfo m_yInfo;
    Core::TCommand<CCurveInfo> m_axisListener;
    Detail::TDefaultFunction<Math::IFunction, Math::CConstantFunction> m_default;
};

// The standard surface description, built like CCurveInfo with a third (z) axis that describes
// the values; its implicit default is a constant at the z axis's default.
class CSurfaceInfo : public CObjectInfo, public virtual ISurfaceInfo
{
public:
    explicit CSurfaceInfo(const char* name = nullptr, const char* description = nullptr);
    // Texts, metadata and axes of source, and a clone of its GetDefaultValue: the copy always
    // holds an explicit default.
    explicit CSurfaceInfo(const IConstSurfaceInfo& source);
    CSurfaceInfo(const CSurfaceInfo& other);
    CSurfaceInfo& operator=(const CSurfaceInfo& other);
    ~CSurfaceInfo() override;

    using CObjectInfo::CopyFrom;
    void CopyFrom(const IConstSurfaceInfo& source);

    CParamInfo& GetEditableXInfo() { return m_xInfo; }
    CParamInfo& GetEditableYInfo() { return m_yInfo; }
    CParamInfo& GetEditableZInfo() { return m_zInfo; }
    bool HasExplicitDefault() const { return m_default.IsExplicit(); }

    // IConstSurfaceInfo
    const IConstParamInfo* GetXInfo() const override { return &m_xInfo; }
    const IConstParamInfo* GetXParamInfo() const override { return &m_xInfo; }
    const IConstParamInfo* GetYInfo() const override { return &m_yInfo; }
    const IConstParamInfo* GetYParamInfo() const override { return &m_yInfo; }
    const IConstParamInfo* GetZInfo() const override { return &m_zInfo; }
    const IConstParamInfo* GetZParamInfo() const override { return &m_zInfo; }
    const Math::IBinaryFunction& GetDefaultValue() const override;

    // ISurfaceInfo
    void SetXInfo(const IConstParamInfo* info) override;
    void SetYInfo(const IConstParamInfo* info) override;
    void SetZInfo(const IConstParamInfo* info) override;
    void SetDefaultValue(const Math::IBinaryFunction& function) override;
    void CopyFrom(const IConstSurfaceInfo* source) override;

private:
    void ConnectAxes();
    void DisconnectAxes();
    void OnAxisInfoChanged();

    CParamInfo m_xInfo;
    CParamInfo m_yInfo;
    CParamInfo m_zInfo;
    Core::TCommand<CSurfaceInfo> m_axisListener;
    Detail::TDefaultFunction<Math::IBinaryFunction, Math::CConstantBinaryFunction> m_default;
};

} // namespace Orlo::DataModel::Objects
