/*
 * Draws and operates linear meters and sliders made of a two-part track and a thumb. A change of
 * position or state arrives through listeners, updates the track and thumb, and requests a repaint
 * of the areas affected. The track splits its length into margin, filled and unfilled bands, and
 * the thumb is placed from the same margins and fill fraction. Slider presses run the other way:
 * pixels become a position for the parameter control, whose change then comes back through the
 * listeners. Natural size, layout and drawing share the centre and overhang calculations, so
 * changes to one must be matched in the others.
 */
#include "datamodel/guiwidgets/linear_meters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Orlo::DataModel::GUIWidgets {

namespace {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

// A single side of zero or less is enough to make the rectangle empty.
bool IsEmpty(const C2DRectangle& r)
{
    return r.width <= 0 || r.height <= 0;
}

// Bounding box of both. An empty rectangle is skipped so that its origin cannot stretch the
// result: {0, 0, 10, 5} and {20, 0, 5, 5} give {0, 0, 25, 5}, while an empty second one leaves the
// first unchanged.
C2DRectangle Union(const C2DRectangle& a, const C2DRectangle& b)
{
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    const int64_t left = std::min(a.x, b.x);
    const int64_t top = std::min(a.y, b.y);
    // Right and bottom edges can pass the int range even when x and width fit, hence the 64-bit
    // sums.
    const int64_t right = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    return {int(left), int(top), HoldToInt(right - left), HoldToInt(bottom - top)};
}

// Margins and centres come from the skin and may be anywhere in the int range: sums of them are
// taken in 64 bits and held to the int range.
using Wide = int64_t;

// For distances where a negative result means there is no gap: -3 becomes 0.
int MaxZero(Wide value)
{
    return HoldToInt(std::max<Wide>(0, value));
}

C2DRectangle Moved(C2DRectangle r, const C2DPoint& by)
{
    r.x = HoldToInt(Wide(r.x) + by.x);
    r.y = HoldToInt(Wide(r.y) + by.y);
    return r;
}

} // namespace

// The clamp comes before the cast, so an oversized value ends at the nearest int limit and does
// not wrap.
int HoldToInt(int64_t value)
{
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void RequestRedraw(Graphics::I2DGraphics& graphics, const C2DRectangle& area)
{
    if (IsEmpty(area))
        return;
    // Not every redraw event need carry an area; if this one lacks that interface, the cast gives
    // null and the request is dropped.
    if (auto* notify = dynamic_cast<Core::TIArgNotify<const C2DRectangle&>*>(&graphics.GetRedrawEvent()))
        notify->Notify(area);
}

// --- Track drawer ---

template <class T> static bool Store(T& member, T value)
{
    // Reports whether the value changed, so that setting the same value again causes no repaint.
    if (member == value)
        return false;
    member = value;
    return true;
}

void CMultiBitmapLinearDrawer::SetHorizontal(bool horizontal)
{
    if (Store(m_horizontal, horizontal))
        InvalidateAll();
}

void CMultiBitmapLinearDrawer::SetStateIndex(int index)
{
    if (Store(m_stateIndex, index))
        InvalidateAll();
}

void CMultiBitmapLinearDrawer::SetMarginBefore(int margin)
{
    if (Store(m_marginBefore, margin))
        InvalidateAll();
}

void CMultiBitmapLinearDrawer::SetMarginAfter(int margin)
{
    if (Store(m_marginAfter, margin))
        InvalidateAll();
}

// The fraction is stored as given. GetLayout limits the resulting pixel count, not the fraction
// itself.
void CMultiBitmapLinearDrawer::SetFillFraction(float fraction)
{
    if (Store(m_fill, fraction))
        InvalidateAll();
}

void CMultiBitmapLinearDrawer::SetReverse(bool reverse)
{
    if (Store(m_reverse, reverse))
        InvalidateAll();
}

void CMultiBitmapLinearDrawer::UpdateSize()
{
    const C2DSize a = m_unselected.GetMaxImageSize();
    const C2DSize b = m_selected.GetMaxImageSize();
    // Takes the larger side per axis, so both sets fit: 100 x 10 and 80 x 12 give 100 x 12.
    SetSize({std::max(a.width, b.width), std::max(a.height, b.height)});
}

// Cuts the bar into four adjoining bands. With length 100, margins 10 and 5 and fill 0.5, 85
// pixels are available and 43 are filled, giving [0, 10), [10, 53), [53, 95) and [95, 100).
CMultiBitmapLinearDrawer::SLayout CMultiBitmapLinearDrawer::GetLayout() const
{
    const C2DSize size = GetSize();
    const int length = m_horizontal ? size.width : size.height;
    const int across = m_horizontal ? size.height : size.width;
    // Margins longer than the bar leave empty bands, never negative ones.
    const int before = std::clamp(m_marginBefore, 0, length);
    // The first margin has priority: with length 20 and margins 15 and 10, the second shrinks to 5
    // and nothing is left to fill.
    const int after = std::clamp(m_marginAfter, 0, length - before);
    const int avail = length - before - after;
    const int filled = std::clamp(static_cast<int>(static_cast<float>(avail) * m_fill + 0.5f), 0, avail);

    // Bands as [start, end) along the bar measured from the origin end.
    struct SSpan
    {
        int from, to;
    };
    const SSpan originSpan{0, before}, fillSpan{before, before + filled},
        restSpan{before + filled, before + avail}, farSpan{before + avail, length};
    // A vertical bar has its origin at the bottom while y grows downwards, so spans are flipped:
    // [10, 53) in a length of 100 starts at y = 47.
    auto area = [&](SSpan s) -> C2DRectangle {
        if (m_horizontal)
            return {s.from, 0, s.to - s.from, across};
        return {0, length - s.to, across, s.to - s.from};
    };
    // The margins do not fill gradually. The far one switches at exactly 1 and the origin one as
    // soon as the fraction leaves 0.
    const bool full = m_fill == 1.0f;
    const bool empty = m_fill == 0.0f;
    SLayout layout;
    // Comparing with m_reverse inverts the choice. At half fill, reversed, the far margin and the
    // rest are selected, and the fill and origin margin are not.
    layout.farMargin = {area(farSpan), full != m_reverse};
    layout.rest = {area(restSpan), m_reverse};
    layout.fill = {area(fillSpan), !m_reverse};
    layout.originMargin = {area(originSpan), !empty != m_reverse};
    return layout;
}

C2DRectangle CMultiBitmapLinearDrawer::GetFillRect() const
{
    const SLayout layout = GetLayout();
    C2DRectangle rect;
    for (const SBand* band : {&layout.farMargin, &layout.rest, &layout.fill, &layout.originMargin})
        if (band->selected)
            rect = Union(rect, band->area);
    // Empty results are reduced to one value, so OnPositionChanged sees two of them as equal even
    // if their origins differed.
    return IsEmpty(rect) ? C2DRectangle() : rect;
}

void CMultiBitmapLinearDrawer::Draw(Graphics::IDrawSurface& surface)
{
    const SLayout layout = GetLayout();
    for (const SBand* band : {&layout.farMargin, &layout.rest, &layout.fill, &layout.originMargin}) {
        if (IsEmpty(band->area))
            continue;
        Graphics::CDynamicImageCatalog& set = band->selected ? m_selected : m_unselected;
        // A state without an image leaves its band undrawn.
        if (m_stateIndex < 0 || m_stateIndex >= set.GetCount())
            continue;
        C2DRectangle source = band->area;
        // If the image is wider than the bar, the fill is read from further right but drawn in its
        // usual place. With an image of 120, a bar of 100 and a fill band at 10, reading starts at
        // 30. A narrower image is not shifted.
        if (m_horizontal && band == &layout.fill)
            source.x += std::max(0, set.GetImageSize(m_stateIndex).width - GetSize().width);
        set.DrawPart(m_stateIndex, surface, source, band->area.GetOrigin());
    }
}

// Chooses the image set by the side of the fill edge the point lies on. With an image length of
// 100 and fill 0.25, horizontal x = 24 tests the selected set and x = 25 the other; vertically the
// selected part starts at y = 75.
bool CMultiBitmapLinearDrawer::HitTest(const C2DPoint& point)
{
    const C2DSize image = m_unselected.GetImageSize(m_stateIndex);
    bool selected = false;
    if (m_horizontal) {
        selected = point.x < static_cast<int>(static_cast<float>(image.width) * m_fill + 0.5f);
    } else {
        const int d = static_cast<int>(static_cast<float>(image.height) * m_fill + 0.5f);
        selected = point.y >= image.height - d;
    }
    return (selected ? m_selected : m_unselected).HitTest(m_stateIndex, point, {0, 0});
}

bool CMultiBitmapLinearDrawer::IsTransparent(Graphics::IDrawSurface&, const C2DPoint&, const C2DRectangle&)
{
    // Bands of both sets can be on show together, so one transparent set is enough.
    return m_unselected.IsTransparent(m_stateIndex) || m_selected.IsTransparent(m_stateIndex);
}

// --- Track and thumb ---

CLinearMeterGraphicsBase::CLinearMeterGraphicsBase(
    int imagesPerSet, Controls::IParamViewer& viewer,
    const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& state)
    : m_viewer(viewer), m_state(const_cast<Core::TIConstValue<GUI::IWidgetBase::EWidgetState>&>(state))
{
    m_track.GetUnselectedImages().SetCount(imagesPerSet);
    m_track.GetSelectedImages().SetCount(imagesPerSet);
    m_thumb.GetImages().SetCount(imagesPerSet);
    m_viewer.GetPositionChangedEvent()->AddListener(&m_positionListener);
    // Position and reverse share one listener because OnPositionChanged reads both from the
    // viewer.
    m_viewer.GetReverseChangedEvent()->AddListener(&m_positionListener);
    m_state.GetValueChangedEvent()->AddListener(&m_stateListener);
}

CLinearMeterGraphicsBase::~CLinearMeterGraphicsBase()
{
    // The events belong to objects passed in from outside, so the listeners must be removed before
    // they are destroyed.
    m_viewer.GetPositionChangedEvent()->Disconnect(&m_positionListener);
    m_viewer.GetReverseChangedEvent()->Disconnect(&m_positionListener);
    m_state.GetValueChangedEvent()->Disconnect(&m_stateListener);
}

// Called from the derived constructors to load the current state and position, since listeners
// report only later changes.
void CLinearMeterGraphicsBase::Start()
{
    OnStateChanged();
    OnPositionChanged();
}

// A coordinate of -1 means no centre was set, and the middle pixel is used for that axis: width 21
// gives 10, width 20 gives 9.
C2DPoint CLinearMeterGraphicsBase::GetTrackCenter() const
{
    const C2DSize t = m_track.GetSize();
    return {m_trackCenter.x == -1 ? (t.width - 1) / 2 : m_trackCenter.x,
            m_trackCenter.y == -1 ? (t.height - 1) / 2 : m_trackCenter.y};
}

C2DPoint CLinearMeterGraphicsBase::GetThumbCenter() const
{
    const C2DSize u = m_thumb.GetSize();
    return {m_thumbCenter.x == -1 ? (u.width - 1) / 2 : m_thumbCenter.x,
            m_thumbCenter.y == -1 ? (u.height - 1) / 2 : m_thumbCenter.y};
}

// Room the track must leave for a thumb that reaches beyond its left or top edge. With a thumb
// centre at x = 15 and a leading margin of 10, the track moves right by 5. Vertically the top is
// the far end, so the margin after is used.
C2DPoint CLinearMeterGraphicsBase::GetTrackOffset() const
{
    const C2DPoint c = GetTrackCenter();
    const C2DPoint t = GetThumbCenter();
    if (m_track.IsHorizontal())
        return {MaxZero(Wide(t.x) - m_track.GetMarginBefore()), MaxZero(Wide(t.y) - c.y)};
    return {MaxZero(Wide(t.x) - c.x), MaxZero(Wide(t.y) - m_track.GetMarginAfter())};
}

// Top left corner that puts the thumb's centre on the value. For width 100, margins 10 and 5, fill
// 0.5 and thumb centre 6, the travel is 84 * 0.5 = 42, so x = 10 + 42 - 6 = 46. The extra -1 in
// the span makes a full fill land on the last pixel before the margin.
C2DPoint CLinearMeterGraphicsBase::GetThumbPosition() const
{
    const C2DPoint c = GetTrackCenter();
    const C2DPoint t = GetThumbCenter();
    const C2DPoint offset = GetTrackOffset();
    const C2DSize size = m_track.GetSize();
    const Wide mb = m_track.GetMarginBefore();
    const Wide ma = m_track.GetMarginAfter();
    const float f = m_track.GetFillFraction();
    // The travel in pixels (truncated after adding a half); a float past the int range is held to it.
    auto travel = [](Wide span, float fraction) -> Wide {
        const double pixels = std::trunc(static_cast<double>(static_cast<float>(span) * fraction + 0.5f));
        // Converting infinity or NaN to an integer is undefined, so these give 0; the 4e18 limit
        // keeps the cast within 64 bits.
        return std::isfinite(pixels) ? HoldToInt(static_cast<Wide>(std::clamp(pixels, -4e18, 4e18))) : 0;
    };
    if (m_track.IsHorizontal())
        return {HoldToInt(mb + travel(size.width - mb - ma - 1, f) - t.x + offset.x),
                MaxZero(Wide(c.y) - t.y)};
    // Vertical travel is counted from the top, so it uses 1 - f: a full value has no travel and
    // sits highest.
    return {MaxZero(Wide(c.x) - t.x),
            HoldToInt(ma + travel(size.height - mb - ma - 1, 1.0f - f) - t.y + offset.y)};
}

// Computes how far the thumb sticks out past the track at its two extreme positions; before means
// left or top. A thumb 21 wide with centre 10 and margins of 4 needs 6 pixels on both sides.
// Without a thumb image both stay 0.
void CLinearMeterGraphicsBase::Overhangs(int& before, int& after) const
{
    const C2DSize u = m_thumb.GetSize();
    const C2DPoint t = GetThumbCenter();
    const Wide mb = m_track.GetMarginBefore();
    const Wide ma = m_track.GetMarginAfter();
    before = after = 0;
    if (m_track.IsHorizontal() && u.width != 0) {
        before = MaxZero(t.x - mb);
        after = MaxZero((Wide(u.width) - 1 - t.x) - ma);
    } else if (!m_track.IsHorizontal() && u.height != 0) {
        before = MaxZero(t.y - ma);
        after = MaxZero((Wide(u.height) - 1 - t.y) - mb);
    }
}

// Along the bar the overhangs are added to the track. Across it the two centres are lined up: a
// track height of 10 with centre 4 and a thumb height of 20 with centre 9 need max(6, 11) + max(4,
// 9) = 20.
C2DSize CLinearMeterGraphicsBase::GetNaturalSize() const
{
    const C2DSize track = m_track.GetSize();
    const C2DSize u = m_thumb.GetSize();
    const C2DPoint c = GetTrackCenter();
    const C2DPoint t = GetThumbCenter();
    int before = 0, after = 0;
    Overhangs(before, after);
    if (m_track.IsHorizontal())
        return {HoldToInt(Wide(track.width) + before + after),
                HoldToInt(std::max(Wide(track.height) - c.y, Wide(u.height) - t.y) + std::max(c.y, t.y))};
    return {HoldToInt(std::max(Wide(track.width) - c.x, Wide(u.width) - t.x) + std::max(c.x, t.x)),
            HoldToInt(Wide(track.height) + before + after)};
}

// Reverses the sum in GetNaturalSize along the bar: width 112 with overhangs of 6 and 6 leaves a
// track of 100. The track's thickness is kept.
void CLinearMeterGraphicsBase::SetSize(const C2DSize& size)
{
    C2DGraphicsBase::SetSize(size);
    int before = 0, after = 0;
    Overhangs(before, after);
    C2DSize track = m_track.GetSize();
    if (m_track.IsHorizontal())
        track.width = MaxZero(Wide(size.width) - before - after);
    else
        track.height = MaxZero(Wide(size.height) - before - after);
    m_track.SetSize(track);
}

void CLinearMeterGraphicsBase::Draw(Graphics::IDrawSurface& surface)
{
    // The track is drawn first so that the thumb lies on top. Both translations are undone,
    // leaving the caller's transform as it was.
    const C2DPoint offset = GetTrackOffset();
    surface.GetTransform().Translate(offset.x, offset.y);
    m_track.Draw(surface);
    surface.GetTransform().Translate(-offset.x, -offset.y);
    const C2DPoint thumb = GetThumbPosition();
    surface.GetTransform().Translate(thumb.x, thumb.y);
    m_thumb.Draw(surface);
    surface.GetTransform().Translate(-thumb.x, -thumb.y);
}

// Converts the point with the same offsets Draw uses; change them together, or clicks and picture
// will disagree.
bool CLinearMeterGraphicsBase::HitTest(const C2DPoint& point)
{
    const C2DPoint offset = GetTrackOffset();
    if (m_track.HitTest({point.x - offset.x, point.y - offset.y}))
        return true;
    const C2DPoint thumb = GetThumbPosition();
    return m_thumb.HitTest({point.x - thumb.x, point.y - thumb.y});
}

bool CLinearMeterGraphicsBase::IsTransparent(Graphics::IDrawSurface& surface, const C2DPoint& origin,
                                             const C2DRectangle& update)
{
    if (m_track.IsTransparent(surface, origin, update))
        return true;
    const C2DSize natural = GetNaturalSize();
    const C2DSize track = m_track.GetSize();
    // When the thumb needs more room than the track, there are areas the track does not cover, and
    // the background must show there.
    return natural.width > track.width || natural.height > track.height;
}

C2DRectangle CLinearMeterGraphicsBase::ThumbRect() const
{
    return {GetThumbPosition(), m_thumb.GetSize()};
}

void CLinearMeterGraphicsBase::OnPositionChanged()
{
    // The old thumb area must be requested before the fraction changes, because ThumbRect is
    // computed from it.
    RequestRedraw(*this, ThumbRect());
    const C2DRectangle oldFill = m_track.GetFillRect();
    const bool oldReverse = m_track.IsReverse();
    // The track's own redraw requests reach no one: this repaints only what changed.
    m_track.SetFillFraction(static_cast<float>(m_viewer.GetPosition()));
    m_track.SetReverse(m_viewer.IsReverse());
    RequestRedraw(*this, ThumbRect());
    const C2DPoint offset = GetTrackOffset();
    // Reversing swaps the selected and unselected bands over the whole length, so a strip would
    // not be enough.
    if (oldReverse != m_track.IsReverse()) {
        RequestRedraw(*this, {offset, m_track.GetSize()});
        return;
    }
    const C2DRectangle newFill = m_track.GetFillRect();
    // Small changes can round to the same pixel count and need no track repaint.
    if (oldFill == newFill)
        return;
    // Both rectangles share the end they grow from: the difference is one strip.
    const bool oldLarger = oldFill.width > newFill.width || oldFill.height > newFill.height;
    const C2DRectangle& large = oldLarger ? oldFill : newFill;
    const C2DRectangle& small = oldLarger ? newFill : oldFill;
    // Starts as the whole larger rectangle, which is also the answer if the smaller is empty or
    // lines up on neither axis. Growing from {0, 0, 30, 8} to {0, 0, 50, 8} leaves the strip {30,
    // 0, 20, 8}.
    C2DRectangle rest = large;
    if (!IsEmpty(small)) {
        if (small.height == large.height && small.y == large.y) {
            if (small.x == large.x) {
                rest.x = small.x + small.width;
                rest.width = large.x + large.width - rest.x;
            } else {
                // Here the right end is shared, as with a reversed track, so the strip lies at the
                // left of the larger rectangle.
                rest.width = small.x - large.x;
            }
        } else if (small.width == large.width && small.x == large.x) {
            if (small.y == large.y) {
                rest.y = small.y + small.height;
                rest.height = large.y + large.height - rest.y;
            } else {
                rest.height = small.y - large.y;
            }
        }
    }
    // The fill rectangles are relative to the track and must be shifted to where Draw puts it.
    RequestRedraw(*this, Moved(rest, offset));
}

void CLinearMeterGraphicsBase::OnStateChanged()
{
    // Track and thumb get the same index, so their image sets must list the states in the same
    // order.
    const int index = MapState(m_state.GetValue());
    m_track.SetStateIndex(index);
    m_thumb.SetImageIndex(index);
    RequestRedraw(*this, ThumbRect());
    RequestRedraw(*this, {GetTrackOffset(), m_track.GetSize()});
}

CGUIImageParamLinearMeterGraphics::CGUIImageParamLinearMeterGraphics(
    Controls::IParamViewer& viewer, const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& state)
    : CLinearMeterGraphicsBase(2, viewer, state)
{
    Start();
}

CSkinParamLinearSliderGraphics::CSkinParamLinearSliderGraphics(
    Controls::IParamViewer& viewer, const Core::TIConstValue<GUI::IWidgetBase::EWidgetState>& state)
    : CLinearMeterGraphicsBase(4, viewer, state)
{
    Start();
}

// --- Linear meter ---

CGUIImageParamLinearMeter::CGUIImageParamLinearMeter(Objects::IConstCaptureParam* param)
    : m_viewer(param), m_graphics(m_viewer, GetWidgetStateValue())
{
    // A meter shows a value and offers no editing, so it does not take the mouse.
    SetMouseSensitive(false);
    ConnectGraphics();
}

CGUIImageParamLinearMeter::~CGUIImageParamLinearMeter()
{
    DisconnectGraphics();
}

// --- Linear slider ---

CParamSliderMouseTarget::CParamSliderMouseTarget(CParamKnobMouseControl& knobControl,
                                                 GUI::ILightWidget& widget, Controls::IParamControl& control,
                                                 CLinearMeterGraphicsBase* graphics)
    : GUI::CMouseTarget(&knobControl), m_knob(knobControl), m_widget(widget), m_control(control),
      m_graphics(graphics)
{
}

// Moves the value to the pointer first, then hands the press to the base class, which was built
// with the knob control as its next target. A drag therefore starts from the new position.
void CParamSliderMouseTarget::OnLeftButtonDown(const GUI::IMouseEvent& e)
{
    const C2DPoint p = e.GetPosition();
    if (!e.IsModifierDown(m_resetModifier)) {
        if (m_graphics) {
            const C2DPoint thumb = m_graphics->GetThumbPosition();
            // A press on the thumb itself must not jump, or the value would shift whenever the
            // thumb is gripped off centre.
            if (!m_graphics->GetThumb().HitTest({p.x - thumb.x, p.y - thumb.y})) {
                CMultiBitmapLinearDrawer& track = m_graphics->GetTrack();
                const C2DSize size = track.GetSize();
                const C2DPoint offset = m_graphics->GetTrackOffset();
                const double mb = track.GetMarginBefore();
                const double ma = track.GetMarginAfter();
                // Usable length between the margins. With width 115, margins 10 and 5 and no
                // offset, a press at x = 35 gives (35 - 10) / 100 = 0.25. A press inside a margin
                // gives a value outside 0 to 1, passed on as it is; a length of zero or less gives
                // 0.
                const double length = (m_horizontal ? size.width : size.height) - mb - ma;
                double position = 0;
                if (length > 0)
                    position =
                        m_horizontal ? (p.x - mb - offset.x) / length : 1.0 - (p.y - ma - offset.y) / length;
                m_control.BeginCapture();
                m_control.SetPosition(position);
            }
        } else {
            // Without graphics the whole widget is the track: x = 50 in a width of 200 gives 0.25.
            // A vertical one counts from the bottom, and a zero size gives 0.
            const C2DSize size = m_widget.GetSize();
            double position = 0;
            if (m_horizontal && size.width > 0)
                position = double(p.x) / size.width;
            else if (!m_horizontal && size.height > 0)
                position = 1.0 - double(p.y) / size.height;
            m_control.BeginCapture();
            m_control.SetPosition(position);
        }
    }
    CMouseTarget::OnLeftButtonDown(e);
}

CSkinLinearParamSlider::CSkinLinearParamSlider(Objects::ICaptureParam* param, System::ITimerProvider* timers)
    : m_control(param), m_state(*this), m_graphics(m_control, GetWidgetStateValue()),
      m_knobMouse(CLightWidget::GetMouseHandler(), *this, m_state, m_control, timers),
      m_mouse(m_knobMouse, *this, m_control, &m_graphics),
      m_keyboard(CLightWidget::GetKeyboardHandler(), *this, m_control)
{
    // Attached before the graphics are connected, so a track size set from then on updates the
    // pixel range.
    m_graphics.GetTrack().GetSizeChangedEvent()->AddListener(&m_trackSizeListener);
    ConnectGraphics();
    SetAutoFocus(true);
}

CSkinLinearParamSlider::~CSkinLinearParamSlider()
{
    DisconnectGraphics();
    m_graphics.GetTrack().GetSizeChangedEvent()->Disconnect(&m_trackSizeListener);
}

// The track uses the direction for layout and the mouse target for turning pixels into a position,
// so the two must agree.
void CSkinLinearParamSlider::SetHorizontal(bool horizontal)
{
    m_graphics.GetTrack().SetHorizontal(horizontal);
    m_mouse.SetHorizontal(horizontal);
}

void CSkinLinearParamSlider::SetPixelRange(int pixels)
{
    m_knobMouse.SetPixelRange(pixels);
    m_keyboard.SetPixelRange(pixels);
}

// Keeps the drag range equal to the track's usable length: 115 with margins 10 and 5 gives 100.
// Margins are read when the size changes.
void CSkinLinearParamSlider::OnTrackSizeChanged()
{
    CMultiBitmapLinearDrawer& track = m_graphics.GetTrack();
    const C2DSize size = track.GetSize();
    const int length = track.IsHorizontal() ? size.width : size.height;
    // A track shorter than its margins gives no range (no drag), never a reversed one.
    SetPixelRange(MaxZero(Wide(length) - track.GetMarginBefore() - track.GetMarginAfter()));
}

} // namespace Orlo::DataModel::GUIWidgets
