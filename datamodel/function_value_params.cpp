/*
 * Computes a parameter's value on demand from a bound curve or surface and its input parameters,
 * and passes on the inputs' change and gesture events. Each setter puts its object through
 * BindInput, which swaps the listeners of one slot, and then keeps the typed pointer that GetValue
 * reads. Loops are stopped twice: LeadsBack refuses a parameter that would close one, and
 * ReadInputs cuts a read that still comes round. Inputs are borrowed, so they must outlive their
 * binding.
 */
#include "datamodel/function_value_params.h"

namespace Orlo::DataModel::Objects {

namespace {

constexpr int kCurveSlot = 0;
constexpr int kParamSlot = 1;
constexpr int kSurfaceSlot = 0;
constexpr int kXSlot = 1;
constexpr int kYSlot = 2;

} // namespace

CComputedParam::CComputedParam(int inputCount) : m_inputs(inputCount) {}

CComputedParam::~CComputedParam()
{
    // The derived destructors have already unbound their slots through Disconnect, so for them
    // this finds nothing left to release.
    for (int slot = 0; slot < int(m_inputs.size()); ++slot)
        BindInput(slot, nullptr, nullptr);
}

bool CComputedParam::IsCaptured() const
{
    for (const auto& input : m_inputs) {
        if (input.captured)
            return true;
    }
    return false;
}

char* CComputedParam::GetValueText() const
{
    return CreateParamValueText(m_info, GetValue());
}

void CComputedParam::BindInput(int slot, Core::IValueChangedEventProvider* values,
                               Core::IConstCapture* gestures)
{
    CInput& input = m_inputs[slot];
    // The old commands are disconnected before they are reset, because the events were given their
    // raw pointers.
    if (input.values) {
        input.values->GetValueChangedEvent()->Disconnect(&m_valueListener);
        input.gestures->GetBeginCaptureEvent()->Disconnect(input.beginListener.get());
        input.gestures->GetEndCaptureEvent()->Disconnect(input.endListener.get());
        input.beginListener.reset();
        input.endListener.reset();
        // The old input's end event can no longer arrive, so its share of the gesture is closed
        // here; otherwise IsCaptured would stay true after the unbinding.
        if (input.captured)
            OnInputEndCapture(slot);
    }
    input.values = values;
    input.gestures = gestures;
    if (!values)
        return;
    input.beginListener = Core::MakeCommand([this, slot] { OnInputBeginCapture(slot); });
    input.endListener = Core::MakeCommand([this, slot] { OnInputEndCapture(slot); });
    values->GetValueChangedEvent()->AddListener(&m_valueListener);
    gestures->GetBeginCaptureEvent()->AddListener(input.beginListener.get());
    gestures->GetEndCaptureEvent()->AddListener(input.endListener.get());
}

bool CComputedParam::LeadsBack(const IConstCaptureParam* input) const
{
    // A null input casts to null and gives false, so unbinding is never refused.
    const auto* computed = dynamic_cast<const CComputedParam*>(input);
    return computed && (computed == this || computed->Reaches(*this));
}

bool CComputedParam::Reaches(const CComputedParam& target) const
{
    // Bound inputs never form a loop (LeadsBack refuses the one that would close it), so the
    // walk ends.
    for (const auto& input : m_inputs) {
        // An input that is not a computed parameter casts to null and ends the walk on that
        // branch.
        const auto* computed = dynamic_cast<const CComputedParam*>(input.values);
        if (computed && (computed == &target || computed->Reaches(target)))
            return true;
    }
    return false;
}

void CComputedParam::OnInputBeginCapture(int slot)
{
    // The state is taken before the flag is set, so overlapping gestures merge: with inputs A and
    // B, A begins (notify), B begins (silent), A ends (silent, B still holds), B ends (notify).
    const bool was = IsCaptured();
    m_inputs[slot].captured = true;
    if (!was)
        m_beginCaptureEvent.Notify();
}

void CComputedParam::OnInputEndCapture(int slot)
{
    const bool was = IsCaptured();
    m_inputs[slot].captured = false;
    if (was && !IsCaptured())
        m_endCaptureEvent.Notify();
}

CCaptureCurveValueParam::CCaptureCurveValueParam(IConstCaptureCurve* curve, IConstCaptureParam* param)
    : CComputedParam(2)
{
    SetCurve(curve);
    SetParam(param);
}

CCaptureCurveValueParam::~CCaptureCurveValueParam()
{
    CCaptureCurveValueParam::Disconnect();
}

void CCaptureCurveValueParam::SetCurve(IConstCaptureCurve* curve)
{
    // The info listener follows m_curve, so it is taken off the old curve before the pointer is
    // replaced.
    if (m_curve)
        m_curve->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
    BindInput(kCurveSlot, curve, curve);
    m_curve = curve;
    // Removing the curve does not reset the description, which keeps what was last copied from a y
    // axis.
    if (!curve)
        return;
    // The y axis is copied at once, since the listener only reports later changes.
    OnCurveInfoChanged();
    curve->GetInfo().GetChangedEvent().AddListener(&m_infoListener);
}

void CCaptureCurveValueParam::SetParam(IConstCaptureParam* param)
{
    // A refused parameter is treated as null: the old one is still unbound, and GetValue falls
    // back to the default.
    if (LeadsBack(param))
        param = nullptr;
    BindInput(kParamSlot, param, param);
    m_param = param;
}

void CCaptureCurveValueParam::Disconnect()
{
    SetCurve(nullptr);
    SetParam(nullptr);
}

double CCaptureCurveValueParam::GetValue() const
{
    if (!m_curve || !m_param)
        return GetInfo().GetDefault();
    return ReadInputs([this] { return m_curve->GetValue().Evaluate(m_param->GetValue()); });
}

void CCaptureCurveValueParam::OnCurveInfoChanged()
{
    if (m_curve)
        GetEditableInfo().CopyFrom(*m_curve->GetInfo().GetYInfo());
}

CCaptureSurfaceValueParam::CCaptureSurfaceValueParam(IConstCaptureSurface* surface, IConstCaptureParam* x,
                                                     IConstCaptureParam* y)
    : CComputedParam(3)
{
    SetSurface(surface);
    SetXParam(x);
    SetYParam(y);
}

CCaptureSurfaceValueParam::~CCaptureSurfaceValueParam()
{
    CCaptureSurfaceValueParam::Disconnect();
}

void CCaptureSurfaceValueParam::SetSurface(IConstCaptureSurface* surface)
{
    if (m_surface)
        m_surface->GetInfo().GetChangedEvent().Disconnect(&m_infoListener);
    BindInput(kSurfaceSlot, surface, surface);
    m_surface = surface;
    if (!surface)
        return;
    OnSurfaceInfoChanged();
    surface->GetInfo().GetChangedEvent().AddListener(&m_infoListener);
}

void CCaptureSurfaceValueParam::SetXParam(IConstCaptureParam* param)
{
    if (LeadsBack(param))
        param = nullptr;
    BindInput(kXSlot, param, param);
    m_x = param;
}

void CCaptureSurfaceValueParam::SetYParam(IConstCaptureParam* param)
{
    if (LeadsBack(param))
        param = nullptr;
    BindInput(kYSlot, param, param);
    m_y = param;
}

void CCaptureSurfaceValueParam::Disconnect()
{
    SetSurface(nullptr);
    SetXParam(nullptr);
    SetYParam(nullptr);
}

double CCaptureSurfaceValueParam::GetValue() const
{
    if (!m_surface || !m_x || !m_y)
        return GetInfo().GetDefault();
    return ReadInputs([this] { return m_surface->GetValue().Evaluate(m_x->GetValue(), m_y->GetValue()); });
}

void CCaptureSurfaceValueParam::OnSurfaceInfoChanged()
{
    if (m_surface)
        GetEditableInfo().CopyFrom(*m_surface->GetInfo().GetZInfo());
}

} // namespace Orlo::DataModel::Objects
