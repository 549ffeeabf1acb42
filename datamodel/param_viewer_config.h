#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/object_info.h"

namespace Orlo::Math {
class IFunction;
} // namespace Orlo::Math

namespace Orlo::DataModel::Controls {

// How a parameter's value maps to a widget's position (0 at the start of the visible range, 1 at
// its end) and back: zoom and offset, discrete positions, reverse, a response curve and the value
// scale, then the snapping of the parameter's type. Setters notify only on a real change.
class IParamViewerConfig : public virtual IReverse
{
public:
    virtual const Objects::IConstParamInfo* GetParamInfo() const = 0;
    // A pair of process-wide functions that outlive the configuration; never deleted by it.
    virtual void SetResponseCurveFunctions(const Math::IFunction* forward,
                                           const Math::IFunction* inverse) = 0;
    virtual void SetResponseCurve(int type) = 0;
    virtual void SetLogScale(bool logScale) = 0;
    virtual void SetUseParameterCurve(bool use) = 0;
    virtual void SetZoom(double zoom) = 0; // below 1 stores 1; a non-finite zoom is refused
    virtual double GetZoom() const = 0;
    virtual void SetOffset(double offset) = 0; // a non-finite offset is refused
    virtual double GetOffset() const = 0;
    virtual void SetPositionsZoomEnabled(bool enabled) = 0;
    virtual bool IsPositionsZoomEnabled() const = 0;
    virtual void SetPositionsZoomBaseFactor(int factor) = 0;
    virtual void SetMaxPositionsZoom(int maximum) = 0; // -1: no limit
    virtual void SetPositionsCount(int count) = 0;     // -1: continuous; 0 stores 1
    virtual int GetPositionsCount() const = 0;
    virtual int GetZoomedPositionsCount() const = 0;
    // The positions across the visible part of the range (below 1: not stepped); one keyboard or
    // wheel step is 1 / (count - 1) of the travel.
    virtual double GetVisiblePositionsCount() const = 0;
    virtual void ResetPositionsCount() = 0;
    virtual double GetDefaultPosition(bool clamp) const = 0;
    virtual double GetStartPosition(bool clamp) const = 0;
    virtual double GetEndPosition(bool clamp) const = 0;
    virtual double ValueToPosition(double value, bool clamp) const = 0;
    virtual double PositionToValue(double position) const = 0;
    virtual Core::IEventProvider* GetChangedEvent() = 0;
    virtual Core::IEventProvider* GetZoomChangedEvent() = 0;
    virtual Core::IEventProvider* GetOffsetChangedEvent() = 0;
    // Fires when a description is taken and when SetParamInfo drops one (the binding let go:
    // what follows it, such as a dialog open on the parameter, lets go too).
    virtual Core::IEventProvider* GetParamInfoChangedEvent() = 0;
};

// The configuration every parameter viewer and control is built on. The description is borrowed:
// it must outlive the configuration or be replaced first. GUI thread.
class CParamViewerConfig : public virtual IParamViewerConfig, public virtual Core::IDisconnect
{
public:
    explicit CParamViewerConfig(const Objects::IConstParamInfo* info = nullptr);
    CParamViewerConfig(const CParamViewerConfig&) = delete;
    CParamViewerConfig& operator=(const CParamViewerConfig&) = delete;
    ~CParamViewerConfig() override;

    // Takes the description (null drops it, notifying when there was one).
    void SetParamInfo(const Objects::IConstParamInfo* info);
    // The parameter's own count: -1 continuous or none, 2 two-state, max - min + 1 discrete.
    int GetDefaultPositionsCount() const;
    // The multiplier the zoom gives the discrete positions (1 unless positions zoom is on).
    double GetEffectivePositionsZoom() const;

    // Stores a count limited to the parameter's own one, without notifying.
    virtual void ApplyPositionsCount(int count);

    // IReverse
    void SetReverse(bool reverse) override;
    bool IsReverse() const override { return m_reverse; }
    Core::IEventProvider* GetReverseChangedEvent() override { return &m_reverseChanged; }

    // IParamViewerConfig
    const Objects::IConstParamInfo* GetParamInfo() const override { return m_info; }
    void SetResponseCurveFunctions(const Math::IFunction* forward, const Math::IFunction* inverse) override;
    void SetResponseCurve(int type) override;
    void SetLogScale(bool logScale) override;
    void SetUseParameterCurve(bool use) override;
    void SetZoom(double zoom) override;
    double GetZoom() const override { return m_zoom; }
    void SetOffset(double offset) override;
    double GetOffset() const override { return m_offset; }
    void SetPositionsZoomEnabled(bool enabled) override;
    bool IsPositionsZoomEnabled() const override { return m_positionsZoomEnabled; }
    void SetPositionsZoomBaseFactor(int factor) override;
    void SetMaxPositionsZoom(int maximum) override;
    void SetPositionsCount(int count) override;
    int GetPositionsCount() const override { return m_positionsCount; }
    int GetZoomedPositionsCount() const override;
    double GetVisiblePositionsCount() const override;
    void ResetPositionsCount() override;
    double GetDefaultPosition(bool clamp) const override;
    double GetStartPosition(bool clamp) const override;
    double GetEndPosition(bool clamp) const override;
    double ValueToPosition(double value, bool clamp) const override;
    double PositionToValue(double position) const override;
    Core::IEventProvider* GetChangedEvent() override { return &m_changed; }
    Core::IEventProvider* GetZoomChangedEvent() override { return &m_zoomChanged; }
    Core::IEventProvider* GetOffsetChangedEvent() override { return &m_offsetChanged; }
    Core::IEventProvider* GetParamInfoChangedEvent() override { return &m_paramInfoChanged; }

    // IDisconnect: forgets the description; nothing is notified and the copied range stays.
    void Disconnect() override;

private:
    void UpdateFromParamInfo();
    void DetachInfo();
    bool UsesLogScale() const;
    double NormalizedToValue(double normalized) const;
    double ValueToNormalized(double value) const;

    int m_positionsCount = -1;
    bool m_reverse = false;
    bool m_logScale = false;
    const Objects::IConstParamInfo* m_info = nullptr;
    Core::CEventProvider m_reverseChanged;
    Core::CEventProvider m_zoomChanged;
    Core::CEventProvider m_offsetChanged;
    Core::CEventProvider m_changed;
    Core::CEventProvider m_paramInfoChanged;
    const Math::IFunction* m_forward = nullptr;
    const Math::IFunction* m_inverse = nullptr;
    double m_zoom = 1.0;
    double m_offset = 0.0;
    double m_positionsZoomBaseFactor = 1.0;
    double m_maxPositionsZoom = -1.0;
    double m_min = 0.0;
    double m_max = 0.0;
    double m_linearFactor = 0.0;
    double m_logFactor = 0.0;
    double m_rangeRatio = 0.0;
    double m_zoomShift = 0.0;
    double m_inverseZoom = 1.0;
    Core::TCommand<CParamViewerConfig> m_infoListener{this, &CParamViewerConfig::UpdateFromParamInfo};
    bool m_positionsZoomEnabled = false;
    bool m_useParameterCurve = true;
};

} // namespace Orlo::DataModel::Controls
