#pragma once

#include <cmath>

#include "datamodel/param_capture.h"
#include "scripting/proxies/proxy_tree.h"

namespace Orlo::AppEngineAngelScript {

// A read-only parameter as a script number. A detached proxy reads 0 and reports the dead object;
// another thread than the engine's reads 0 and gets a script exception.
class CASConstCaptureParamProxy : public CASProxyBase
{
public:
    CASConstCaptureParamProxy(CASProxyTree& tree, const DataModel::Objects::IConstCaptureParam* target);
    void Invalidate() override { m_constTarget = nullptr; }

    double GetValue() const;
    double Add(double x) const { return Reachable() ? m_constTarget->GetValue() + x : 0.0; }
    double Subtract(double x) const { return Reachable() ? m_constTarget->GetValue() - x : 0.0; }
    double Multiply(double x) const { return Reachable() ? m_constTarget->GetValue() * x : 0.0; }
    double Divide(double x) const { return Reachable() ? m_constTarget->GetValue() / x : 0.0; }

protected:
    // Whether the model object may be reached now; reports why not.
    bool Reachable() const;

    const DataModel::Objects::IConstCaptureParam* m_constTarget;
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

} // namespace Orlo::AppEngineAngelScript
