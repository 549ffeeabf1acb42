#pragma once

#include <cstdint>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/value_holders.h"
#include "datamodel/function_captures.h"
#include "datamodel/param_viewer_config.h"

// The bindings of widgets that plot a curve (a function of one variable) or a surface (a
// function of two): each axis maps values to positions through its own viewer configuration, so
// zoom, offset, log scale and reverse work per axis, and the viewer answers positions in the
// unit square (cube). The bound object is borrowed: it must outlive the binding or be
// disconnected first. GUI thread; listeners run inside the bound object's notifications.
namespace Orlo::DataModel::Controls {

class ICurveViewer : public virtual Core::IConstCapture
{
public:
    // Only stored and announced: the widget swaps its axes when drawing.
    virtual void SetVertical(bool vertical) = 0;
    virtual bool IsVertical() const = 0;
    virtual IParamViewerConfig& GetXConfig() = 0;
    virtual const IParamViewerConfig& GetXConfig() const = 0;
    virtual IParamViewerConfig& GetYConfig() = 0;
    virtual const IParamViewerConfig& GetYConfig() const = 0;
    virtual Objects::IConstCaptureCurve* GetCurve() const = 0;
    // The y position of the curve at an x position; unbound: the y default position, clamped.
    virtual double GetCurvePosition(double xPosition, bool clamp) const = 0;
    virtual void ResetPositionsCounts() = 0;
    // A change of the curve's value, of the binding, of the orientation or of an axis.
    virtual Core::IEventProvider* GetChangedEvent() = 0;
    virtual Core::IEventProvider* GetMappingChangedEvent() = 0;
    virtual Core::IEventProvider* GetZoomChangedEvent() = 0;
};

class ISurfaceViewer : public virtual Core::IConstCapture
{
public:
    virtual IParamViewerConfig& GetXConfig() = 0;
    virtual const IParamViewerConfig& GetXConfig() const = 0;
    virtual IParamViewerConfig& GetYConfig() = 0;
    virtual const IParamViewerConfig& GetYConfig() const = 0;
    virtual IParamViewerConfig& GetZConfig() = 0;
    virtual const IParamViewerConfig& GetZConfig() const = 0;
    // The z position of the surface at (x, y) positions; 0 while unbound.
    virtual double GetSurfacePosition(double xPosition, double yPosition, bool clamp) const = 0;
    virtual void ResetPositionsCounts() = 0;
    virtual Core::IEventProvider* GetChangedEvent() = 0;
    virtual Core::IEventProvider* GetMappingChangedEvent() = 0;
    virtual Core::IEventProvider* GetZoomChangedEvent() = 0;
    virtual Objects::IConstCaptureSurface* GetSurface() const = 0;
};

// What both viewers share: the events, the relay of the bound object's gesture and the
// configuration listeners (each axis' change is a mapping change, its zoom a zoom change).
class CFunctionViewerEvents : public virtual Core::IConstCapture
{
public:
    CFunctionViewerEvents() = default;
    CFunctionViewerEvents(const CFunctionViewerEvents&) = delete;
    CFunctionViewerEvents& operator=(const CFunctionViewerEvents&) = delete;

    // Notifies the changed event.
    void Update() { m_changed.Notify(); }

    // IConstCapture: the bound object's gesture.
    Core::IEventProvider* GetBeginCaptureEvent() override { return &m_captureBegan; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &m_captureEnded; }

protected:
    void ListenToConfig(CParamViewerConfig& config);
    void LeaveConfig(CParamViewerConfig& config);
    void ListenToObject(Core::IValueChangedEventProvider& value, Core::IConstCapture& capture);
    void LeaveObject(Core::IValueChangedEventProvider& value, Core::IConstCapture& capture);

    Core::CEventProvider m_changed;
    Core::CEventProvider m_captureBegan;
    Core::CEventProvider m_captureEnded;
    Core::CEventProvider m_mappingChanged;
    Core::CEventProvider m_zoomChanged;

private:
    void OnConfigChanged()
    {
        m_mappingChanged.Notify();
        m_changed.Notify();
    }
    void OnZoomChanged() { m_zoomChanged.Notify(); }
    void OnBeginCapture() { m_captureBegan.Notify(); }
    void OnEndCapture() { m_captureEnded.Notify(); }

    Core::TCommand<CFunctionViewerEvents> m_valueListener{this, &CFunctionViewerEvents::Update};
    Core::TCommand<CFunctionViewerEvents> m_beginListener{this, &CFunctionViewerEvents::OnBeginCapture};
    Core::TCommand<CFunctionViewerEvents> m_endListener{this, &CFunctionViewerEvents::OnEndCapture};
    Core::TCommand<CFunctionViewerEvents> m_configListener{this, &CFunctionViewerEvents::OnConfigChanged};
    Core::TCommand<CFunctionViewerEvents> m_zoomListener{this, &CFunctionViewerEvents::OnZoomChanged};
};

class CCurveViewer final : public CFunctionViewerEvents,
                           public virtual ICurveViewer,
                           public virtual Core::TIConnect<Objects::IConstCaptureCurve>,
                           public virtual Core::IDisconnect
{
public:
    explicit CCurveViewer(Objects::IConstCaptureCurve* curve = nullptr);
    ~CCurveViewer() override;

    // Binds curve (null unbinds); the axes take the curve description's x and y descriptions.
    void SetCurve(Objects::IConstCaptureCurve* curve);

    // ICurveViewer
    void SetVertical(bool vertical) override;
    bool IsVertical() const override { return m_vertical; }
    IParamViewerConfig& GetXConfig() override { return m_x; }
    const IParamViewerConfig& GetXConfig() const override { return m_x; }
    IParamViewerConfig& GetYConfig() override { return m_y; }
    const IParamViewerConfig& GetYConfig() const override { return m_y; }
    Objects::IConstCaptureCurve* GetCurve() const override { return m_curve; }
    double GetCurvePosition(double xPosition, bool clamp) const override;
    void ResetPositionsCounts() override;
    Core::IEventProvider* GetChangedEvent() override { return &m_changed; }
    Core::IEventProvider* GetMappingChangedEvent() override { return &m_mappingChanged; }
    Core::IEventProvider* GetZoomChangedEvent() override { return &m_zoomChanged; }

    // IConstCapture
    bool IsCaptured() const override { return m_curve && m_curve->IsCaptured(); }

    // TIConnect / IDisconnect
    bool Connect(Objects::IConstCaptureCurve& curve) override
    {
        SetCurve(&curve);
        return true;
    }
    void Disconnect() override { SetCurve(nullptr); }

private:
    Objects::IConstCaptureCurve* m_curve = nullptr;
    CParamViewerConfig m_x;
    CParamViewerConfig m_y;
    bool m_vertical = false;
};

class CSurfaceViewer : public CFunctionViewerEvents,
                       public virtual ISurfaceViewer,
                       public virtual Core::TIConnect<Objects::IConstCaptureSurface>,
                       public virtual Core::IDisconnect
{
public:
    explicit CSurfaceViewer(Objects::IConstCaptureSurface* surface = nullptr);
    ~CSurfaceViewer() override;

    // Binds surface (null unbinds); the axes take the surface description's x, y and z ones.
    virtual void SetSurface(Objects::IConstCaptureSurface* surface);

    // ISurfaceViewer
    IParamViewerConfig& GetXConfig() override { return m_x; }
    const IParamViewerConfig& GetXConfig() const override { return m_x; }
    IParamViewerConfig& GetYConfig() override { return m_y; }
    const IParamViewerConfig& GetYConfig() const override { return m_y; }
    IParamViewerConfig& GetZConfig() override { return m_z; }
    const IParamViewerConfig& GetZConfig() const override { return m_z; }
    double GetSurfacePosition(double xPosition, double yPosition, bool clamp) const override;
    void ResetPositionsCounts() override;
    Core::IEventProvider* GetChangedEvent() override { return &m_changed; }
    Core::IEventProvider* GetMappingChangedEvent() override { return &m_mappingChanged; }
    Core::IEventProvider* GetZoomChangedEvent() override { return &m_zoomChanged; }
    Objects::IConstCaptureSurface* GetSurface() const override { return m_surface; }

    // IConstCapture
    bool IsCaptured() const override { return m_surface && m_surface->IsCaptured(); }

    // TIConnect / IDisconnect
    bool Connect(Objects::IConstCaptureSurface& surface) override
    {
        SetSurface(&surface);
        return true;
    }
    void Disconnect() override { SetSurface(nullptr); }

private:
    Objects::IConstCaptureSurface* m_surface = nullptr;
    CParamViewerConfig m_x;
    CParamViewerConfig m_y;
    CParamViewerConfig m_z;
};

// Two colours in HSV (hue 0 to 6 in sixths of the circle, saturation 0 to 1, value 0 to 255)
// and the colour between them for a position. Starts black to white.
class CHSVColorScale
{
public:
    struct HSV
    {
        double hue = 0;
        double saturation = 0;
        double value = 0;
    };

    void SetStartColor(uint8_t red, uint8_t green, uint8_t blue) { m_start = ToHSV(red, green, blue); }
    void SetEndColor(uint8_t red, uint8_t green, uint8_t blue) { m_end = ToHSV(red, green, blue); }
    const HSV& GetStart() const { return m_start; }
    const HSV& GetEnd() const { return m_end; }

    // The colour at x (not clamped) as bytes. A hue outside 0 to 6 (a position far outside or
    // NaN) writes nothing: the caller's bytes stay.
    void GetColor(double x, uint8_t& red, uint8_t& green, uint8_t& blue) const;
    // The same as fractions of 1, not truncated.
    void GetColorF(double x, double& red, double& green, double& blue) const;

    // A grey (and black) has hue 0.
    static HSV ToHSV(uint8_t red, uint8_t green, uint8_t blue);

private:
    HSV Interpolate(double x) const;

    HSV m_start;
    HSV m_end{0, 0, 255};
};

// The steps one sample of the bound function takes (its CountEvaluationSteps); 1 unbound.
uint64_t CountSampleSteps(const ICurveViewer& viewer);
uint64_t CountSampleSteps(const ISurfaceViewer& viewer);

} // namespace Orlo::DataModel::Controls
