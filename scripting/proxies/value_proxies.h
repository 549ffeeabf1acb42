#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "core/dynamic_object.h"
#include "datamodel/actions.h"
#include "datamodel/function_captures.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "scripting/proxies/proxy_tree.h"

namespace Orlo::AngelScriptEngine {
class CTemporaryScriptCharge;
} // namespace Orlo::AngelScriptEngine

namespace Orlo::AppEngineAngelScript {

// The object seen as I; null for no object or one without the interface.
template <class I> I* InterfaceOf(Runtime::IDynamicObject* object)
{
    return object ? Runtime::GetInterface<I>(*object) : nullptr;
}

// Proxy kinds (the script type of each is GetKindTypeName's).
enum EProxyKind : int
{
    kObjectKind = 0,
    kParamKind = 1,
    kConstParamKind = 2,
    kStringKind = 3,
    kConstStringKind = 4,
    kCurveKind = 5,
    kConstCurveKind = 6,
    kSurfaceKind = 7,
    kConstSurfaceKind = 8,
    kPropertyKind = 9,
    kConstPropertyKind = 10,
    kGroupKind = 11,
    kConstGroupKind = 12,
    kActionKind = 13,
    kCollectionKind = 14,
    kEventKind = 15,
};

// A read-only view of a model value. Reads on a detached proxy report the dead object, on
// another thread than the engine's raise a script exception; both then give a neutral result.
template <class IConst> class TASConstValueProxy : public CASProxyBase
{
public:
    TASConstValueProxy(CASProxyTree& tree, const IConst* target, int kind)
        : CASProxyBase(tree), m_constTarget(target)
    {
        m_kind = kind;
    }
    void Invalidate() override { m_constTarget = nullptr; }

    // Whether the model object may be reached now; reports why not.
    bool Reachable() const
    {
        if (!IsAccessAllowed())
            return false;
        if (m_constTarget == nullptr) {
            ReportDeadObject();
            return false;
        }
        return true;
    }
    const IConst* GetConstTarget() const { return m_constTarget; }

protected:
    const IConst* m_constTarget;
};

// A read-only parameter as a script number.
class CASConstCaptureParamProxy : public TASConstValueProxy<DataModel::Objects::IConstCaptureParam>
{
public:
    CASConstCaptureParamProxy(CASProxyTree& tree, const DataModel::Objects::IConstCaptureParam* target,
                              int kind = kConstParamKind)
        : TASConstValueProxy(tree, target, kind)
    {
    }

    double GetValue() const { return Reachable() ? m_constTarget->GetValue() : 0.0; }
    double Add(double x) const { return GetValue() + x; }
    double Subtract(double x) const { return GetValue() - x; }
    double Multiply(double x) const { return GetValue() * x; }
    double Divide(double x) const { return GetValue() / x; }
};

// A writable parameter: assignments and in-place arithmetic return the proxy itself. A NaN
// result writes nothing: the parameter would take it as its maximum, or pass it to the host.
class CASCaptureParamProxy : public CASConstCaptureParamProxy
{
public:
    CASCaptureParamProxy(CASProxyTree& tree, DataModel::Objects::ICaptureParam* target);
    void Invalidate() override;

    CASCaptureParamProxy& Assign(double x)
    {
        return Update([x](double) { return x; });
    }
    CASCaptureParamProxy& Assign(bool x)
    {
        return Update([x](double) { return x ? 1.0 : 0.0; });
    }
    CASCaptureParamProxy& PostIncrement()
    {
        return Update([](double value) { return value + 1.0; });
    }
    CASCaptureParamProxy& PostDecrement()
    {
        return Update([](double value) { return value - 1.0; });
    }
    CASCaptureParamProxy& AddAssign(double x)
    {
        return Update([x](double value) { return value + x; });
    }
    CASCaptureParamProxy& SubtractAssign(double x)
    {
        return Update([x](double value) { return value - x; });
    }
    CASCaptureParamProxy& MultiplyAssign(double x)
    {
        return Update([x](double value) { return value * x; });
    }
    CASCaptureParamProxy& DivideAssign(double x)
    {
        return Update([x](double value) { return value / x; });
    }

private:
    // Writes next(current value) unless it is NaN.
    template <class F> CASCaptureParamProxy& Update(F next)
    {
        if (Reachable() && m_target != nullptr) {
            const double value = next(m_constTarget->GetValue());
            if (!std::isnan(value))
                m_target->SetValue(value);
        }
        return *this;
    }

    DataModel::Objects::ICaptureParam* m_target;
};

// A read-only string as a script string; a null text reads as empty.
class CASConstCaptureStringProxy : public TASConstValueProxy<DataModel::Objects::IConstCaptureString>
{
public:
    CASConstCaptureStringProxy(CASProxyTree& tree, const DataModel::Objects::IConstCaptureString* target,
                               int kind = kConstStringKind)
        : TASConstValueProxy(tree, target, kind)
    {
    }

    std::string GetText() const;
    std::string Concat(const CASConstCaptureStringProxy& other) const
    {
        const std::string tail = other.GetText();
        return GetText() + tail;
    }
    std::string Concat(const std::string& text) const { return GetText() + text; }
};

// A writable string. The model keeps its own copy of what a script writes: that copy is charged
// to the writing run's memory budget while this proxy lives, until it writes the next (refused:
// the string stays as it was and the run is aborted).
class CASCaptureStringProxy : public CASConstCaptureStringProxy
{
public:
    CASCaptureStringProxy(CASProxyTree& tree, DataModel::Objects::ICaptureString* target);
    ~CASCaptureStringProxy() override;
    void Invalidate() override;

    CASCaptureStringProxy& Assign(const std::string& text);
    CASCaptureStringProxy& Assign(const CASConstCaptureStringProxy& other) { return Assign(other.GetText()); }
    CASCaptureStringProxy& AddAssign(const std::string& text);
    CASCaptureStringProxy& AddAssign(const CASConstCaptureStringProxy& other)
    {
        return AddAssign(other.GetText());
    }

private:
    void Write(const std::string& text);

    DataModel::Objects::ICaptureString* m_target;
    std::unique_ptr<AngelScriptEngine::CTemporaryScriptCharge> m_written;
};

// A read-only curve, called like a function of one variable.
class CASConstCaptureCurveProxy : public TASConstValueProxy<DataModel::Objects::IConstCaptureCurve>
{
public:
    CASConstCaptureCurveProxy(CASProxyTree& tree, const DataModel::Objects::IConstCaptureCurve* target,
                              int kind = kConstCurveKind)
        : TASConstValueProxy(tree, target, kind)
    {
    }
    double Call(double x) const { return Reachable() ? m_constTarget->GetValue().Evaluate(x) : 0.0; }
};

// A writable curve: assignment copies the other curve's function as it is now.
class CASCaptureCurveProxy : public CASConstCaptureCurveProxy
{
public:
    CASCaptureCurveProxy(CASProxyTree& tree, DataModel::Objects::ICaptureCurve* target);
    void Invalidate() override;
    CASCaptureCurveProxy& Assign(const CASConstCaptureCurveProxy& other);

private:
    DataModel::Objects::ICaptureCurve* m_target;
};

class CASConstCaptureSurfaceProxy : public TASConstValueProxy<DataModel::Objects::IConstCaptureSurface>
{
public:
    CASConstCaptureSurfaceProxy(CASProxyTree& tree, const DataModel::Objects::IConstCaptureSurface* target,
                                int kind = kConstSurfaceKind)
        : TASConstValueProxy(tree, target, kind)
    {
    }
    double Call(double x, double y) const
    {
        return Reachable() ? m_constTarget->GetValue().Evaluate(x, y) : 0.0;
    }
};

class CASCaptureSurfaceProxy : public CASConstCaptureSurfaceProxy
{
public:
    CASCaptureSurfaceProxy(CASProxyTree& tree, DataModel::Objects::ICaptureSurface* target);
    void Invalidate() override;
    CASCaptureSurfaceProxy& Assign(const CASConstCaptureSurfaceProxy& other);

private:
    DataModel::Objects::ICaptureSurface* m_target;
};

// An action, run by calling it.
class CASConstActionProxy : public TASConstValueProxy<DataModel::Objects::IConstAction>
{
public:
    CASConstActionProxy(CASProxyTree& tree, DataModel::Objects::IConstAction* action)
        : TASConstValueProxy(tree, action, kActionKind), m_action(action)
    {
    }
    void Invalidate() override;
    void Call();

private:
    DataModel::Objects::IConstAction* m_action;
};

} // namespace Orlo::AppEngineAngelScript
