#include "datamodel/param_controls.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Orlo::DataModel::Controls {

CBaseParamViewer::CBaseParamViewer(Objects::IConstCaptureParam* param) : CParamViewerConfig(nullptr)
{
    GetChangedEvent()->AddListener(&m_configListener);
    SetParam(param);
}

CBaseParamViewer::~CBaseParamViewer()
{
    // Silent: nothing that follows the binding is told while this is half destroyed.
    DetachParam();
    GetChangedEvent()->Disconnect(&m_configListener);
}

void CBaseParamViewer::DetachParam()
{
    if (m_param) {
        m_param->GetValueChangedEvent()->Disconnect(&m_valueListener);
        m_param->GetBeginCaptureEvent()->Disconnect(&m_beginListener);
        m_param->GetEndCaptureEvent()->Disconnect(&m_endListener);
    }
    m_param = nullptr;
}

void CBaseParamViewer::SetParam(Objects::IConstCaptureParam* param)
{
    DetachParam();
    m_param = param;
    if (!param) {
        SetParamInfo(nullptr);
        return;
    }
    param->GetValueChangedEvent()->AddListener(&m_valueListener);
    param->GetBeginCaptureEvent()->AddListener(&m_beginListener);
    param->GetEndCaptureEvent()->AddListener(&m_endListener);
    SetParamInfo(&param->GetInfo());
    Update();
}

void CBaseParamViewer::Update()
{
    if (!m_param)
        return;
    const double position = ValueToPosition(m_param->GetValue(), true);
    if (std::isnan(position) || position == m_position)
        return;
    m_position = position;
    m_positionChanged.Notify();
}

bool CBaseParamViewer::IsOutOfRange() const
{
    if (!m_param)
        return false;
    const double value = m_param->GetValue();
    const Objects::IConstParamInfo& info = m_param->GetInfo();
    return value < info.GetMin() || value > info.GetMax();
}

bool CBaseParamViewer::IsInVisibleRange() const
{
    if (!m_param)
        return false;
    const double position = ValueToPosition(m_param->GetValue(), false);
    return position >= 0 && position <= 1;
}

CParamControl::CParamControl(Objects::ICaptureParam* param) : CBaseParamViewer(param), m_writable(param) {}

// A widget destroyed in the middle of a gesture leaves no edit open at the parameter.
CParamControl::~CParamControl()
{
    EndCapture();
}

void CParamControl::SetPosition(double position)
{
    // A NaN position would reach the parameter as NaN, which clipping turns into its maximum.
    if (!IsEnabled() || !m_writable || std::isnan(position))
        return;
    position = std::max(std::min(position, 1.0), 0.0);
    m_writable->SetValue(PositionToValue(position));
}

void CParamControl::ResetToDefault()
{
    if (IsEnabled() && m_writable)
        m_writable->SetValue(m_writable->GetInfo().GetDefault());
}

void CParamControl::BeginCapture()
{
    if (m_captured)
        return;
    m_captured = true;
    m_beginCapture.Notify();
    if (m_writable)
        m_writable->BeginCapture();
}

void CParamControl::EndCapture()
{
    if (!m_captured)
        return;
    m_captured = false;
    if (m_writable)
        m_writable->EndCapture();
    m_endCapture.Notify();
}

void CParamControl::SetFineMode(bool on)
{
    if (on == m_fineMode)
        return;
    m_fineMode = on;
    if (m_fineRatio == 0)
        return;
    const int count = GetPositionsCount();
    if (count == -1)
        return;
    if (on) {
        const long long finer = (long long)(count - 1) * m_fineRatio + 1;
        if (finer > INT_MAX) {
            m_fineMode = false;
            return;
        }
        SetPositionsCount(int(finer));
        // A parameter without finer steps keeps its count and gets no fine mode.
        if (GetPositionsCount() != finer) {
            SetPositionsCount(count);
            m_fineMode = false;
        }
    } else {
        ApplyPositionsCount((count - 1) / m_fineRatio + 1);
    }
}

void CParamControl::SetFineRatio(int ratio)
{
    ratio = ratio < 1 ? 1 : ratio;
    if (ratio == m_fineRatio)
        return;
    if (!m_fineMode) {
        m_fineRatio = ratio;
        return;
    }
    SetFineMode(false);
    m_fineRatio = ratio;
    SetFineMode(true);
}

void CParamControl::Rebind(Objects::ICaptureParam* param)
{
    // A gesture open across a rebinding ends at the old parameter and goes on at the new one,
    // so that neither is left with a begun edit that never ends.
    if (m_captured && m_writable != param) {
        if (m_writable)
            m_writable->EndCapture();
        if (param)
            param->BeginCapture();
    }
    m_writable = param;
    SetParam(param);
}

bool CParamControl::Connect(Objects::ICaptureParam& param)
{
    Rebind(&param);
    return true;
}

void CParamControl::Disconnect()
{
    Rebind(nullptr);
}

} // namespace Orlo::DataModel::Controls
