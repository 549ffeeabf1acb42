#pragma once

#include "core/event_provider.h"
#include "core/value_holders.h"
#include "gui/opengl/opengl_widget_base.h"
#include "gui/target_chains.h"

// The OpenGL widget with a camera: a 45-degree perspective, a model transform of a translation,
// three rotation angles and a per-axis scale, drawn around DrawContent on every paint. The user
// turns the content with an arcball (left drag), pans it (Ctrl or both buttons), moves it in
// depth with the wheel (Shift for fine steps) and resets it with a right click; each gesture is
// one begin and one end of the view capture, and each translation and rotation change notifies
// its event, so that a skin can bind parameters to the camera. Window thread only.
namespace Orlo::GUI::OpenGL {

class COpenGLWidget : public COpenGLWidgetBase, public virtual Core::ICapture
{
public:
    class CMouseTarget final : public GUI::CMouseTarget
    {
    public:
        CMouseTarget(COpenGLWidget& widget, IMouseTarget* next);

        void OnLeftButtonDown(const IMouseEvent& event) override;
        void OnLeftButtonUp(const IMouseEvent& event) override;
        void OnRightButtonDown(const IMouseEvent& event) override;
        bool OnMouseDrag(const IMouseEvent& event) override;
        void OnMouseWheel(const IMouseWheelEvent& event) override;

    private:
        Core::C2DPoint DevicePosition(const IMouseEvent& event) const;
        void Pan(const Core::C2DPoint& from, const Core::C2DPoint& to, const int viewport[4],
                 const double projection[16]);
        void Rotate(const Core::C2DPoint& from, const Core::C2DPoint& to, const int viewport[4],
                    const double projection[16], int windowHeight);

        bool m_dragging = false;
        Core::C2DPoint m_last;
        COpenGLWidget& m_widget;
    };

    COpenGLWidget();
    ~COpenGLWidget() override;

    // Setters ignore values that are not finite; a change redraws and notifies its event.
    void SetTranslationX(float x);
    void SetTranslationY(float y);
    void SetTranslationZ(float z);
    float GetTranslationX() const { return m_translation[0]; }
    float GetTranslationY() const { return m_translation[1]; }
    float GetTranslationZ() const { return m_translation[2]; }
    // Rotations in degrees (stored in radians).
    void SetRotationX(float degrees);
    void SetRotationY(float degrees);
    void SetRotationZ(float degrees);
    float GetRotationX() const;
    float GetRotationY() const;
    float GetRotationZ() const;
    // Scale: redraws, no events.
    void SetScaleX(float x);
    void SetScaleY(float y);
    void SetScaleZ(float z);
    float GetScaleX() const { return m_scale[0]; }
    float GetScaleY() const { return m_scale[1]; }
    float GetScaleZ() const { return m_scale[2]; }
    // What ResetView goes back to; stored only.
    void SetDefaultTranslationX(float x);
    void SetDefaultTranslationY(float y);
    void SetDefaultTranslationZ(float z);
    void SetDefaultRotationX(float degrees);
    void SetDefaultRotationY(float degrees);
    void SetDefaultRotationZ(float degrees);
    // The defaults back, then all six events (translation x, y, z, rotation x, y, z).
    void ResetView();

    Core::IEventProvider* GetTranslationXChangedEvent() { return &m_events[0]; }
    Core::IEventProvider* GetTranslationYChangedEvent() { return &m_events[1]; }
    Core::IEventProvider* GetTranslationZChangedEvent() { return &m_events[2]; }
    Core::IEventProvider* GetRotationXChangedEvent() { return &m_events[3]; }
    Core::IEventProvider* GetRotationYChangedEvent() { return &m_events[4]; }
    Core::IEventProvider* GetRotationZChangedEvent() { return &m_events[5]; }

    // ICapture: the view capture, one begin and one end per mouse gesture.
    Core::IEventProvider* GetBeginCaptureEvent() override { return m_capture.GetBeginCaptureEvent(); }
    Core::IEventProvider* GetEndCaptureEvent() override { return m_capture.GetEndCaptureEvent(); }
    bool IsCaptured() const override { return m_capture.IsCaptured(); }
    void BeginCapture() override { m_capture.BeginCapture(); }
    void EndCapture() override { m_capture.EndCapture(); }

    // CWidget
    IMouseTarget* GetMouseTarget() override { return &m_mouseTarget; }

protected:
    // COpenGLWidgetBase
    void SetUpView() override;
    void DrawScene() override;
    // The content in model coordinates; here a test scene (a pyramid and a cube).
    virtual void DrawContent();

private:
    void SetTranslation(int axis, float value);
    void SetRotation(int axis, float radians);
    void SetScale(int axis, float value);
    void Redraw();

    float m_translation[3] = {0, 0, 0};
    float m_defaultTranslation[3] = {0, 0, 0};
    float m_scale[3] = {1, 1, 1};
    float m_rotation[3] = {0, 0, 0};
    float m_defaultRotation[3] = {0, 0, 0};
    CMouseTarget m_mouseTarget;
    Core::CEventProvider m_events[6];
    Core::CCapture m_capture;
};

} // namespace Orlo::GUI::OpenGL
