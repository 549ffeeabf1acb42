/*
 * Places a thumb picture over a field from two parameter positions and connects it to the mouse
 * and keyboard pad controls. Changes of position or field size reach OnPositionChanged, which
 * redraws the thumb's old and new boxes; a change of state redraws everything. m_thumbPosition
 * remembers where the thumb was last placed, so that the old box can be found. The widget at the
 * end listens to the size and the margins and passes the remaining travel to both pad controls as
 * their pixel ranges.
 */
#include "datamodel/guiwidgets/image_joystick.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "datamodel/guiwidgets/linear_meters.h"

namespace Orlo::DataModel::GUIWidgets {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

namespace {

// A position outside 0..1 (or none) keeps the thumb on the field.
double OnField(double position)
{
    // NaN fails the comparison, so it ends up at 0 like a negative position.
    return position >= 0 ? std::min(position, 1.0) : 0.0;
}

// Margins and the thumb box come from the skin and may be anywhere in the int range: sums of them
// are taken in 64 bits and held to the int range.
using Wide = int64_t;

} // namespace

CImageJoystickGraphics::CImageJoystickGraphics(Core::TIConstValue<PushableWidget::EStateValue>& state,
                                               Controls::IParamViewer& x, Controls::IParamViewer& y)
    : m_state(state), m_x(x), m_y(y)
{
    // The viewers and the state are held by reference and must outlive this object, since the
    // destructor disconnects from them. The widget ensures it by declaring them before its
    // graphics.
    m_x.GetPositionChangedEvent()->AddListener(&m_positionListener);
    m_y.GetPositionChangedEvent()->AddListener(&m_positionListener);
    GetSizeChangedEvent()->AddListener(&m_positionListener);
    m_state.GetValueChangedEvent()->AddListener(&m_stateListener);
    // Gives the first change an old position to compare with.
    m_thumbPosition = GetThumbPosition();
}

CImageJoystickGraphics::~CImageJoystickGraphics()
{
    m_x.GetPositionChangedEvent()->Disconnect(&m_positionListener);
    m_y.GetPositionChangedEvent()->Disconnect(&m_positionListener);
    GetSizeChangedEvent()->Disconnect(&m_positionListener);
    m_state.GetValueChangedEvent()->Disconnect(&m_stateListener);
}

void CImageJoystickGraphics::SetThumbImage(int state, Graphics::ISharedImageResource* image,
                                           Graphics::ISharedImageResource* mouseMask)
{
    if (state < 0 || state >= m_images.GetCount()) {
        delete image;
        delete mouseMask;
        return;
    }
    m_images.SetImage(state, image, mouseMask);
    InvalidateAll();
}

void CImageJoystickGraphics::SetHMargin(int margin)
{
    if (margin == m_hMargin)
        return;
    m_hMargin = margin;
    m_marginsChanged.Notify();
    // Needed even though everything is redrawn next: it also brings m_thumbPosition up to date
    // with the new margin.
    OnPositionChanged();
    InvalidateAll();
}

void CImageJoystickGraphics::SetVMargin(int margin)
{
    if (margin == m_vMargin)
        return;
    m_vMargin = margin;
    m_marginsChanged.Notify();
    OnPositionChanged();
    InvalidateAll();
}

C2DSize CImageJoystickGraphics::GetThumbBox() const
{
    // The normal image is measured whatever the state is, so pressing the thumb does not shift it.
    const C2DSize image = m_images.GetImageSize(PushableWidget::kNormal);
    return {m_thumbSize.width == -1 ? image.width : m_thumbSize.width,
            m_thumbSize.height == -1 ? image.height : m_thumbSize.height};
}

C2DPoint CImageJoystickGraphics::GetThumbPosition() const
{
    const C2DSize size = GetSize();
    const C2DSize box = GetThumbBox();
    const double px = OnField(m_x.GetPosition());
    const double py = OnField(m_y.GetPosition());
    // The travel is the field less both margins, rounded to the nearest pixel. Width 200, margin
    // 20 and position 0.5 give 160 * 0.5 + 0.5 = 80.5, cut to 80; adding the margin puts the
    // centre at 100, and a 30 pixel box starts at 85. Working in double keeps twice the margin
    // from overflowing int.
    const Wide x = Wide(std::trunc((double(size.width) - 2.0 * m_hMargin) * px + 0.5));
    // Pixel rows grow downwards while y grows upwards, hence 1 - py: y = 1 puts the centre on the
    // top margin.
    const Wide y = Wide(std::trunc((double(size.height) - 2.0 * m_vMargin) * (1 - py) + 0.5));
    return {HoldToInt(x + m_hMargin - box.width / 2), HoldToInt(y + m_vMargin - box.height / 2)};
}

void CImageJoystickGraphics::OnPositionChanged()
{
    const C2DPoint position = GetThumbPosition();
    if (position.x == m_thumbPosition.x && position.y == m_thumbPosition.y)
        return;
    const C2DSize box = GetThumbBox();
    // The first request covers the place the thumb leaves, the second the place it moves to; the
    // remembered position may change only after the first has used it.
    RequestRedraw(*this, C2DRectangle(m_thumbPosition.x, m_thumbPosition.y, box.width, box.height));
    RequestRedraw(*this, C2DRectangle(position.x, position.y, box.width, box.height));
    m_thumbPosition = position;
}

void CImageJoystickGraphics::Draw(Graphics::IDrawSurface& surface)
{
    const C2DSize image = m_images.GetImageSize(PushableWidget::kNormal);
    if (image.width <= 0 || image.height <= 0)
        return;
    const C2DSize box = GetThumbBox();
    C2DPoint at = GetThumbPosition();
    // A box larger than the picture holds it against its bottom-right corner.
    at.x = HoldToInt(Wide(at.x) + box.width - image.width);
    // A 40 pixel high box at y = 85 with a 30 pixel high picture puts the picture at 95, so both
    // end at 125.
    at.y = HoldToInt(Wide(at.y) + box.height - image.height);
    // Save and Restore confine the clip to the thumb. The path is emptied before the rectangle so
    // that earlier outlines do not join the clip, and again afterwards so that the rectangle does
    // not linger.
    surface.Save();
    surface.GetPath().NewPath();
    surface.GetPath().Rectangle(at.x, at.y, image.width, image.height);
    surface.Clip();
    surface.GetPath().NewPath();
    const int state = m_state.GetValue();
    // A state without a catalogue entry draws nothing, but still reaches Restore.
    if (state >= 0 && state < m_images.GetCount())
        m_images.DrawPart(state, surface, C2DRectangle(0, 0, image.width, image.height), at);
    surface.Restore();
}

bool CImageJoystickGraphics::HitTest(const C2DPoint& point)
{
    const C2DPoint at = GetThumbPosition();
    // The difference of two ints can leave the int range, for example -2000000000 - 1000000000, so
    // it is taken in 64 bits.
    const Wide x = Wide(point.x) - at.x;
    const Wide y = Wide(point.y) - at.y;
    // When both dimensions come from the image, the image of the current state decides the hit;
    // one fixed dimension is enough to switch to the plain rectangle below.
    if (m_thumbSize.width == -1 && m_thumbSize.height == -1) {
        // No image reaches past the int range.
        if (x != HoldToInt(x) || y != HoldToInt(y))
            return false;
        return m_images.HitTest(m_state.GetValue(), C2DPoint(int(x), int(y)), C2DPoint(0, 0));
    }
    const C2DSize box = GetThumbBox();
    // The far edges are outside: a 40 pixel wide box takes x from 0 to 39, and an empty box is
    // never hit.
    return x >= 0 && x < box.width && y >= 0 && y < box.height;
}

// --- Joystick ---

CGUIImageParamJoystick::CGUIImageParamJoystick(Objects::ICaptureParam* x, Objects::ICaptureParam* y,
                                               Objects::ICaptureParam* z, System::ITimerProvider* timers)
    : m_x(x), m_y(y), m_z(z), m_state(*this), m_graphics(m_state, m_x, m_y),
      m_mouse(CLightWidget::GetMouseHandler(), *this, m_x, m_y, m_z, &m_state, timers),
      m_keyboard(CLightWidget::GetKeyboardHandler(), *this, m_x, m_y, m_z)
{
    m_graphics.GetSizeChangedEvent()->AddListener(&m_sizeListener);
    m_graphics.GetMarginsChangedEvent()->AddListener(&m_sizeListener);
    ConnectGraphics();
    SetAutoFocus(true);
}

CGUIImageParamJoystick::~CGUIImageParamJoystick()
{
    // The members are still alive in this body, so the graphics and its events are released here.
    DisconnectGraphics();
    m_graphics.GetSizeChangedEvent()->Disconnect(&m_sizeListener);
    m_graphics.GetMarginsChangedEvent()->Disconnect(&m_sizeListener);
}

void CGUIImageParamJoystick::SetZEnabled(bool enabled)
{
    m_mouse.SetZEnabled(enabled);
    m_keyboard.SetZEnabled(enabled);
}

void CGUIImageParamJoystick::OnGraphicsSizeChanged()
{
    // The ranges match the travel GetThumbPosition uses: width 200 with margin 20 leaves 160,
    // while margin 120 would leave -40 and is held at 0.
    const C2DSize size = m_graphics.GetSize();
    // Margins longer than the field stop the drag on that axis rather than reverse it.
    const int xRange = HoldToInt(std::max<Wide>(size.width - 2 * Wide(m_graphics.GetHMargin()), 0));
    const int yRange = HoldToInt(std::max<Wide>(size.height - 2 * Wide(m_graphics.GetVMargin()), 0));
    m_mouse.SetXPixelRange(xRange);
    m_mouse.SetYPixelRange(yRange);
    m_keyboard.SetXPixelRange(xRange);
    m_keyboard.SetYPixelRange(yRange);
}

} // namespace Orlo::DataModel::GUIWidgets
