#pragma once

#include "core/command.h"
#include "core/event_provider.h"
#include "datamodel/guiwidgets/pushable_widgets.h"
#include "datamodel/guiwidgets/scratch_pads.h"
#include "datamodel/param_controls.h"
#include "graphics/image_catalog.h"

// A thumb picture moved over a field by two parameters, with a third one on the wheel and the
// "+"/"-" keys, edited with the pad controls. GUI thread only.
namespace Orlo::DataModel::GUIWidgets {

// The thumb of the joystick: its centre travels over [hm, W - hm] horizontally with x and over
// [vm, H - vm] vertically with y (y = 1 at the top). One image per pushable state.
class CImageJoystickGraphics final : public Graphics::C2DGraphicsBase
{
public:
    CImageJoystickGraphics(Core::TIConstValue<PushableWidget::EStateValue>& state, Controls::IParamViewer& x,
                           Controls::IParamViewer& y);
    ~CImageJoystickGraphics() override;
    CImageJoystickGraphics(const CImageJoystickGraphics&) = delete;
    CImageJoystickGraphics& operator=(const CImageJoystickGraphics&) = delete;

    // Takes the image and its mouse mask (may be null); an index past the states deletes both.
    void SetThumbImage(int state, Graphics::ISharedImageResource* image,
                       Graphics::ISharedImageResource* mouseMask = nullptr);
    void SetHMargin(int margin);
    void SetVMargin(int margin);
    int GetHMargin() const { return m_hMargin; }
    int GetVMargin() const { return m_vMargin; }
    // The box the thumb occupies, in pixels; -1 in a dimension: the normal thumb image's.
    void SetThumbSize(const Core::C2DSize& size) { m_thumbSize = size; }
    Core::C2DSize GetThumbBox() const;
    // The top-left of the thumb box for the current positions.
    Core::C2DPoint GetThumbPosition() const;
    Core::IEventProvider* GetMarginsChangedEvent() { return &m_marginsChanged; }
    void OnPositionChanged();

    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }

private:
    Core::C2DPoint m_thumbPosition;
    Graphics::CDynamicImageCatalog m_images{PushableWidget::kStateCount};
    Core::TIConstValue<PushableWidget::EStateValue>& m_state;
    Controls::IParamViewer& m_x;
    Controls::IParamViewer& m_y;
    int m_hMargin = 0;
    int m_vMargin = 0;
    Core::TCommand<CImageJoystickGraphics> m_positionListener{this,
                                                              &CImageJoystickGraphics::OnPositionChanged};
    Core::TCommand<C2DGraphicsBase> m_stateListener{this, &C2DGraphicsBase::InvalidateAll};
    Core::CEventProvider m_marginsChanged;
    Core::C2DSize m_thumbSize{0, 0};
};

// "XYZ_IMAGE_PARAM_JOYSTICK": the pad controls over the thumb graphics; the drag's pixel ranges
// follow the field less its margins (0, no drag on that axis, when the margins are longer).
class CGUIImageParamJoystick : public GUI::CLightWidget
{
public:
    // The parameters may be null (the builder connects the controls by id afterwards); timers
    // ends wheel gestures after their delay (null: each notch is one).
    CGUIImageParamJoystick(Objects::ICaptureParam* x, Objects::ICaptureParam* y, Objects::ICaptureParam* z,
                           System::ITimerProvider* timers);
    ~CGUIImageParamJoystick() override;

    Controls::CParamControl& GetXControl() { return m_x; }
    Controls::CParamControl& GetYControl() { return m_y; }
    Controls::CParamControl& GetZControl() { return m_z; }
    CPushableWidgetState& GetState() { return m_state; }
    CImageJoystickGraphics& GetJoystickGraphics() { return m_graphics; }
    CScratchPadMouseControl& GetMouseControl() { return m_mouse; }
    CScratchPadKeyboardControl& GetKeyboardControl() { return m_keyboard; }
    // The z axis in both pad controls.
    void SetZEnabled(bool enabled);

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_keyboard; }

private:
    void OnGraphicsSizeChanged();

    Controls::CParamControl m_x;
    Controls::CParamControl m_y;
    Controls::CParamControl m_z;
    CPushableWidgetState m_state;
    CImageJoystickGraphics m_graphics;
    CScratchPadMouseControl m_mouse;
    CScratchPadKeyboardControl m_keyboard;
    Core::TCommand<CGUIImageParamJoystick> m_sizeListener{this,
                                                          &CGUIImageParamJoystick::OnGraphicsSizeChanged};
};

} // namespace Orlo::DataModel::GUIWidgets
