#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/constant_param_adapter.h"
#include "datamodel/function_captures.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/param_capture.h"
#include "math/parametrized_function.h"

namespace Orlo::DataModel::Objects {

// A parameter, curve or surface defined by a formula whose variables are other model objects:
// the value is the live formula, each connected object pushes its value into the variable of
// its name, and every push announces a value change. The gestures of the inputs merge into one
// begin and one end of this object; an input replaced or disconnected mid-gesture takes its
// count along unheard (Disconnect resets it silently). Inputs are borrowed: they must outlive
// the object or be disconnected first. One thread: its skin model's.
template <class F, class TBase, class TWrapper>
class TParametrizedCaptureObject : public TBase, public virtual TWrapper
{
public:
    // Takes the formula over; the value is its function itself, not a copy.
    explicit TParametrizedCaptureObject(Math::TIParametrizedFunction<F>* source)
        : TBase(source ? source->GetFunction() : nullptr, false), m_source(source)
    {
    }
    TParametrizedCaptureObject(const TParametrizedCaptureObject&) = delete;
    TParametrizedCaptureObject& operator=(const TParametrizedCaptureObject&) = delete;
    ~TParametrizedCaptureObject() override { Disconnect(); }

    const Math::TIParametrizedFunction<F>* GetSource() const { return m_source.get(); }
    int GetCaptureCount() const { return m_captureCount; }

    // Bind a variable to an object (replacing the object bound before) and push its value.
    void ConnectParam(const char* name, IConstCaptureParam& object) { Connect(m_params, name, object); }
    void ConnectCurve(const char* name, IConstCaptureCurve& object) { Connect(m_curves, name, object); }
    void ConnectSurface(const char* name, IConstCaptureSurface& object) { Connect(m_surfaces, name, object); }

    // Lets the input of that name go (its object is about to be deleted); its variable keeps the
    // last value, and a gesture it held open ends.
    void DisconnectInput(const char* name)
    {
        const std::string key(name ? name : "");
        DisconnectFrom(m_params, key);
        DisconnectFrom(m_curves, key);
        DisconnectFrom(m_surfaces, key);
    }

    // IDisconnect: lets every input go and forgets the gestures; nothing is notified.
    void Disconnect() override
    {
        m_captureCount = 0;
        m_params.clear();
        m_curves.clear();
        m_surfaces.clear();
    }

private:
    static void Notify(Core::IEventProvider* event)
    {
        if (auto* notify = dynamic_cast<Core::INotify*>(event))
            notify->Notify();
    }

    // One input: its three listeners and whether its gesture counts in this object's.
    template <class I> class THandler
    {
    public:
        THandler(TParametrizedCaptureObject& owner, const char* name, I& object)
            : m_owner(owner), m_name(name ? name : ""), m_object(object),
              m_beginListener(this, &THandler::OnBegin), m_endListener(this, &THandler::OnEnd),
              m_valueListener(this, &THandler::OnValue)
        {
            m_object.GetBeginCaptureEvent()->Connect(&m_beginListener);
            m_object.GetEndCaptureEvent()->Connect(&m_endListener);
            m_object.GetValueChangedEvent()->Connect(&m_valueListener);
        }
        THandler(const THandler&) = delete;
        THandler& operator=(const THandler&) = delete;
        // Leaves the capture count as it is.
        ~THandler()
        {
            m_object.GetBeginCaptureEvent()->Disconnect(&m_beginListener);
            m_object.GetEndCaptureEvent()->Disconnect(&m_endListener);
            m_object.GetValueChangedEvent()->Disconnect(&m_valueListener);
        }

        void OnBegin()
        {
            if (m_counted)
                return;
            m_counted = true;
            if (m_owner.m_captureCount++ == 0)
                Notify(m_owner.GetBeginCaptureEvent());
        }
        void OnEnd()
        {
            if (!m_counted)
                return;
            m_counted = false;
            if (m_owner.m_captureCount > 0 && --m_owner.m_captureCount == 0)
                Notify(m_owner.GetEndCaptureEvent());
        }
        void OnValue()
        {
            if (m_owner.m_source && m_owner.Push(m_name.c_str(), m_object.GetValue()))
                Notify(m_owner.GetValueChangedEvent());
        }

    private:
        TParametrizedCaptureObject& m_owner;
        std::string m_name;
        I& m_object;
        Core::TCommand<THandler> m_beginListener;
        Core::TCommand<THandler> m_endListener;
        Core::TCommand<THandler> m_valueListener;
        bool m_counted = false;
    };

    template <class I> using THandlers = std::map<std::string, std::unique_ptr<THandler<I>>>;

    template <class I> void Connect(THandlers<I>& handlers, const char* name, I& object)
    {
        const std::string key(name ? name : "");
        handlers.erase(key);
        auto handler = std::make_unique<THandler<I>>(*this, name, object);
        if (object.IsCaptured())
            handler->OnBegin();
        handler->OnValue();
        handlers[key] = std::move(handler);
    }

    template <class I> void DisconnectFrom(THandlers<I>& handlers, const std::string& key)
    {
        auto it = handlers.find(key);
        if (it == handlers.end())
            return;
        std::unique_ptr<THandler<I>> handler = std::move(it->second);
        handlers.erase(it);
        handler->OnEnd();
    }

    bool Push(const char* name, double value) { return m_source->SetParameter(name, value); }
    bool Push(const char* name, const Math::IFunction& value) { return m_source->SetFunctionParameter(name, value); }
    bool Push(const char* name, const Math::IBinaryFunction& value)
    {
        return m_source->SetBinaryFunctionParameter(name, value);
    }

    std::unique_ptr<Math::TIParametrizedFunction<F>> m_source;
    THandlers<IConstCaptureParam> m_params;
    THandlers<IConstCaptureCurve> m_curves;
    THandlers<IConstCaptureSurface> m_surfaces;
    int m_captureCount = 0;
};

using CParametrizedCurve =
    TParametrizedCaptureObject<Math::IFunction, CCaptureCurve,
                               TIConstCaptureObjectWrapper<const Math::IFunction&, IConstCurveInfo>>;
using CParametrizedSurface =
    TParametrizedCaptureObject<Math::IBinaryFunction, CCaptureSurface,
                               TIConstCaptureObjectWrapper<const Math::IBinaryFunction&, IConstSurfaceInfo>>;
using CParametrizedParam = TParametrizedCaptureObject<Math::IConstant, CConstantToCaptureParamAdapter,
                                                      TIConstCaptureObjectWrapper<double, IConstParamInfo>>;

} // namespace Orlo::DataModel::Objects
