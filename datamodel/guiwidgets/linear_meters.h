#pragma once

#include <cstdint>

#include "core/command.h"
#include "core/value_holders.h"
#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/guiwidgets/pushable_widgets.h"
#include "datamodel/param_controls.h"
#include "graphics/graphics_base.h"
#include "graphics/image_catalog.h"
#include "graphics/simple_drawers.h"
#include "gui/gui_objects.h"
#include "gui/light_widget.h"
#include "gui/target_chains.h"

// Bars that fill from one end to show a parameter: the two-set track drawer and the graphics of
// a track with a thumb riding on the fill boundary, shared by the linear meter and the slider.
// GUI thread only.
namespace Orlo::DataModel::GUIWidgets {

// The value held to the int range (for sums of lengths a skin sets).
int HoldToInt(int64_t value);

// Asks the graphics' redraw listeners to repaint one area of it.
void RequestRedraw(Graphics::I2DGraphics& graphics, const Core::C2DRectangle& area);

// A bar whose filled part shows the selected set's image and whose rest the unselected set's,
// both drawn in place; the origin end is the bottom (vertical) or the left (horizontal). The
// margin band at the origin lights as soon as the fill is above 0, the far one only at 1.
class CMultiBitmapLinearDrawer final : public Graphics::C2DGraphicsBase
{
public:
    // The bands along the bar, in drawer coordinates, and whether each shows the selected set.
    struct SBand
    {
        Core::C2DRectangle area;
        bool selected = false;
    };
    struct SLayout
    {
        SBand farMargin, rest, fill, originMargin;
    };

    Graphics::CDynamicImageCatalog& GetUnselectedImages() { return m_unselected; }
    Graphics::CDynamicImageCatalog& GetSelectedImages() { return m_selected; }

    void SetHorizontal(bool horizontal);
    bool IsHorizontal() const { return m_horizontal; }
    void SetStateIndex(int index);
    int GetStateIndex() const { return m_stateIndex; }
    void SetMarginBefore(int margin);
    int GetMarginBefore() const { return m_marginBefore; }
    void SetMarginAfter(int margin);
    int GetMarginAfter() const { return m_marginAfter; }
    void SetFillFraction(float fraction);
    float GetFillFraction() const { return m_fill; }
    void SetReverse(bool reverse);
    bool IsReverse() const { return m_reverse; }

    // The largest width and height over both sets.
    void UpdateSize();
    SLayout GetLayout() const;
    // The smallest rectangle holding the bands that show the selected set (empty when none).
    Core::C2DRectangle GetFillRect() const;

    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                       const Core::C2DRectangle& update) override;

private:
    Graphics::CDynamicImageCatalog m_unselected{0};
    Graphics::CDynamicImageCatalog m_selected{0};
    float m_fill = 0;
    int m_stateIndex = 0;
    bool m_reverse = false;
    bool m_horizontal = false;
    int m_marginBefore = 0;
    int m_marginAfter = 0;
};

// A track and a thumb drawn over it at the fill boundary; the thumb may stick out beyond the
// track's ends. Follows a viewer's position and reverse flag and a state value, and asks to
// repaint only the thumb's old and new places and the part of the fill that changed.
class CLinearMeterGraphicsBase : public Graphics::C2DGraphicsBase
{
public:
    CLinearMeterGraphicsBase(int imagesPerSet, Controls::IParamViewer& viewer,
                             const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& state);
    ~CLinearMeterGraphicsBase() override;
    CLinearMeterGraphicsBase(const CLinearMeterGraphicsBase&) = delete;
    CLinearMeterGraphicsBase& operator=(const CLinearMeterGraphicsBase&) = delete;

    CMultiBitmapLinearDrawer& GetTrack() { return m_track; }
    Graphics::CMultiImageDrawer& GetThumb() { return m_thumb; }
    // -1 in a coordinate: the middle of the track (or thumb) in that dimension.
    void SetTrackCenter(const Core::C2DPoint& centre) { m_trackCenter = centre; }
    void SetThumbCenter(const Core::C2DPoint& centre) { m_thumbCenter = centre; }
    Core::C2DPoint GetTrackCenter() const;
    Core::C2DPoint GetThumbCenter() const;

    Core::C2DPoint GetTrackOffset() const;
    Core::C2DPoint GetThumbPosition() const;
    Core::C2DSize GetNaturalSize() const;

    // I2DSize: the track takes the length along the bar less the thumb's overhangs.
    void SetSize(const Core::C2DSize& size) override;
    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                       const Core::C2DRectangle& update) override;

    void OnPositionChanged();
    void OnStateChanged();

protected:
    // The image index of a widget state.
    virtual int MapState(GUI::IWidgetBase::EWidgetState state) const = 0;
    // Called by the derived constructor, once MapState works.
    void Start();

private:
    // The overhangs of the thumb before (top or left) and after the track along the bar.
    void Overhangs(int& before, int& after) const;
    Core::C2DRectangle ThumbRect() const;

    Core::C2DPoint m_trackCenter{-1, -1};
    Core::C2DPoint m_thumbCenter{-1, -1};
    CMultiBitmapLinearDrawer m_track;
    Graphics::CMultiImageDrawer m_thumb;
    Controls::IParamViewer& m_viewer;
    Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& m_state;
    Core::TCommand<CLinearMeterGraphicsBase> m_positionListener{this,
                                                                &CLinearMeterGraphicsBase::OnPositionChanged};
    Core::TCommand<CLinearMeterGraphicsBase> m_stateListener{this, &CLinearMeterGraphicsBase::OnStateChanged};
};

// The linear meter's look: two images per set, 0 disabled and 1 otherwise.
class CGUIImageParamLinearMeterGraphics final : public CLinearMeterGraphicsBase
{
public:
    CGUIImageParamLinearMeterGraphics(Controls::IParamViewer& viewer,
                                      const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& state);

protected:
    int MapState(GUI::IWidgetBase::EWidgetState state) const override
    {
        return state == GUI::IWidgetBase::kDisabled ? 0 : 1;
    }
};

// The slider's look: four images per set, one per widget state.
class CSkinParamLinearSliderGraphics final : public CLinearMeterGraphicsBase
{
public:
    CSkinParamLinearSliderGraphics(Controls::IParamViewer& viewer,
                                   const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& state);

protected:
    int MapState(GUI::IWidgetBase::EWidgetState state) const override { return int(state); }
};

// A bar graph of a parameter: a track and a thumb that follow it. Displays only (not mouse
// sensitive).
class CGUIImageParamLinearMeter : public GUI::CLightWidget
{
public:
    explicit CGUIImageParamLinearMeter(Objects::IConstCaptureParam* param);
    ~CGUIImageParamLinearMeter() override;

    Controls::CParamViewer& GetViewer() { return m_viewer; }
    CGUIImageParamLinearMeterGraphics& GetMeterGraphics() { return m_graphics; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    Controls::CParamViewer m_viewer;
    CGUIImageParamLinearMeterGraphics m_graphics;
};

// The knob's mouse control with a jump: a left press on the track away from the thumb first
// moves the position to the pressed point, then the drag goes on from there. Without graphics
// (the invisible slider) the whole widget is the track.
class CParamSliderMouseTarget final : public GUI::CMouseTarget
{
public:
    CParamSliderMouseTarget(CParamKnobMouseControl& knobControl, GUI::ILightWidget& widget,
                            Controls::IParamControl& control, CLinearMeterGraphicsBase* graphics);

    void SetResetModifierKey(int kind)
    {
        m_resetModifier = kind;
        m_knob.SetResetModifierKey(kind);
    }
    void SetHorizontal(bool horizontal)
    {
        m_horizontal = horizontal;
        m_knob.SetHorizontal(horizontal);
    }
    bool IsHorizontal() const { return m_horizontal; }

    // IMouseTarget
    void OnLeftButtonDown(const GUI::IMouseEvent& e) override;

private:
    CParamKnobMouseControl& m_knob;
    GUI::ILightWidget& m_widget;
    Controls::IParamControl& m_control;
    CLinearMeterGraphicsBase* m_graphics;
    int m_resetModifier = kModifierAlt;
    bool m_horizontal = false;
};

// The linear slider: a thumb on a track, edited with the knob controls plus the track jump. The
// pixel range follows the track's length less its margins.
class CSkinLinearParamSlider : public GUI::CLightWidget
{
public:
    CSkinLinearParamSlider(Objects::ICaptureParam* param, System::ITimerProvider* timers);
    ~CSkinLinearParamSlider() override;

    Controls::CParamControl& GetParamControl() { return m_control; }
    CPushableWidgetState& GetState() { return m_state; }
    CSkinParamLinearSliderGraphics& GetSliderGraphics() { return m_graphics; }
    CParamKnobMouseControl& GetKnobMouseControl() { return m_knobMouse; }
    CParamSliderMouseTarget& GetSliderMouseTarget() { return m_mouse; }
    CParamKnobKeyboardControl& GetKeyboardControl() { return m_keyboard; }
    void SetHorizontal(bool horizontal);
    void SetPixelRange(int pixels);
    double GetPixelRange() const { return m_knobMouse.GetPixelRange(); }
    void OnTrackSizeChanged();

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget* GetMouseHandler() override { return &m_mouse; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_keyboard; }

private:
    Controls::CParamControl m_control;
    CPushableWidgetState m_state;
    CSkinParamLinearSliderGraphics m_graphics;
    CParamKnobMouseControl m_knobMouse;
    CParamSliderMouseTarget m_mouse;
    CParamKnobKeyboardControl m_keyboard;
    Core::TCommand<CSkinLinearParamSlider> m_trackSizeListener{this,
                                                               &CSkinLinearParamSlider::OnTrackSizeChanged};
};

} // namespace Orlo::DataModel::GUIWidgets
