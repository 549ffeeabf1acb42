/*
 * Turns pointer events over a rectangle into parameter values. Moves go through WritePosition,
 * which maps a pixel to a 0..1 position per axis. The zoom selector adds a drag: the press opens a
 * capture on the zoom and offset controls and starts a selection frame, dragging resizes the
 * frame, and the release runs ApplyZoom, which writes the new zooms, then the offsets computed
 * from them, and closes the capture. The mouse handlers borrow their widget's graphics and
 * controls, so they are declared after them.
 */
#include "datamodel/guiwidgets/pads.h"

#include <algorithm>
#include <cmath>

#include "datamodel/guiwidgets/curve_plotting.h"

namespace Orlo::DataModel::GUIWidgets {

namespace {

// A view's offset comes from the skin unbounded; outside 0..1 it would put the release point
// past int's range. NaN takes the default, 0.
double OffsetFraction(double offset)
{
    // NaN is the one value unequal to itself; std::clamp would hand it back unchanged.
    return offset == offset ? std::clamp(offset, 0.0, 1.0) : 0.0;
}

} // namespace

CMouseCoordinatesMouseControl::CMouseCoordinatesMouseControl(GUI::IMouseTarget* next,
                                                             Graphics::IConst2DSize& size,
                                                             Controls::IParamControl& x,
                                                             Controls::IParamControl& y)
    : GUI::CMouseTarget(next), m_size(size), m_x(x), m_y(y)
{
}

void CMouseCoordinatesMouseControl::OnMouseMove(const GUI::IMouseEvent& e)
{
    GUI::CMouseTarget::OnMouseMove(e);
    WritePosition(e.GetPosition());
}

// The divisor is size - 1 so that the last pixel gives exactly 1: in a 101 by 101 area the point
// (25, 0) writes x 0.25 and y 1. A dimension of one pixel would divide by zero, so that axis is
// left unwritten.
void CMouseCoordinatesMouseControl::WritePosition(const Core::C2DPoint& point)
{
    const Core::C2DSize size = m_size.GetSize();
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return;
    if (size.width >= 2)
        m_x.SetPosition(double(point.x) / (size.width - 1));
    if (size.height >= 2)
        m_y.SetPosition(double(size.height - 1 - point.y) / (size.height - 1));
}

// The base's handler is named explicitly as the next in the chain; an unqualified call would
// return m_mouse itself, which is not built yet.
CGUIParamMouseCoordinates::CGUIParamMouseCoordinates(Objects::ICaptureParam* x, Objects::ICaptureParam* y)
    : m_x(x), m_y(y), m_mouse(CLightWidget::GetMouseHandler(), m_graphics, m_x, m_y)
{
}

CGUIParamMouseCoordinates::~CGUIParamMouseCoordinates() = default;

CGUIXYZoomSelectorGraphics::CGUIXYZoomSelectorGraphics()
{
    m_frame.GetRedrawEvent().Connect(&m_frameListener);
}

CGUIXYZoomSelectorGraphics::~CGUIXYZoomSelectorGraphics()
{
    // Members die in reverse order, the listener before the frame, so the link is cut while both
    // are alive.
    m_frame.GetRedrawEvent().Disconnect(&m_frameListener);
}

void CGUIXYZoomSelectorGraphics::NotifyRedraw(const Core::C2DRectangle& area)
{
    // The base keeps its redraw event; areas smaller than the whole go out through its notifier.
    if (auto* notify = dynamic_cast<Core::TIArgNotify<const Core::C2DRectangle&>*>(&GetRedrawEvent()))
        notify->Notify(area);
}

// The frame reports areas in its own coordinates; they are shifted to where Draw places it.
void CGUIXYZoomSelectorGraphics::OnFrameRedraw(const Core::C2DRectangle& area)
{
    Core::C2DRectangle moved = area;
    moved.x += m_position.x;
    moved.y += m_position.y;
    NotifyRedraw(moved);
}

void CGUIXYZoomSelectorGraphics::SetSelection(const Core::C2DRectangle& selection)
{
    const Core::C2DRectangle old = GetSelection();
    if (old == selection)
        return;
    m_position = {selection.x, selection.y};
    m_frame.SetSize({selection.width, selection.height});
    // The position is kept outside m_frame, so a pure move changes nothing in the frame itself.
    // Both areas are announced here, the old one to erase and the new one to show.
    NotifyRedraw(old);
    NotifyRedraw(selection);
}

void CGUIXYZoomSelectorGraphics::Draw(Graphics::IDrawSurface& surface)
{
    surface.Save();
    surface.GetTransform().Translate(m_position.x, m_position.y);
    m_frame.Draw(surface);
    surface.Restore();
}

CGUIXYZoomSelectorMouseControl::CGUIXYZoomSelectorMouseControl(GUI::IMouseTarget* next,
                                                               CGUIXYZoomSelector& owner)
    : CMouseCoordinatesMouseControl(next, owner.GetSelectorGraphics(), owner.GetXControl(),
                                    owner.GetYControl()),
      m_owner(owner)
{
}

// Callers make one full pass per step, so that all four captures are open before the first value
// changes and close only after the last.
template <class F> void CGUIXYZoomSelectorMouseControl::ForEachZoomControl(F&& f)
{
    f(m_owner.GetXZoomControl());
    f(m_owner.GetYZoomControl());
    f(m_owner.GetXOffsetControl());
    f(m_owner.GetYOffsetControl());
}

Core::C2DRectangle CGUIXYZoomSelectorMouseControl::SelectionBetween(const Core::C2DPoint& a,
                                                                    const Core::C2DPoint& b)
{
    // The + 1 counts the end pixel: a drag from x 10 to 14 gives x 10 and width 5.
    Core::C2DRectangle r(a.x, a.y, b.x - a.x + 1, b.y - a.y + 1);
    if (r.width < 0) {
        r.x += r.width;
        r.width = -r.width;
    }
    if (r.height < 0) {
        r.y += r.height;
        r.height = -r.height;
    }
    return r;
}

void CGUIXYZoomSelectorMouseControl::OnLeftButtonDown(const GUI::IMouseEvent& e)
{
    // A reset is complete within the press: it does not set m_dragging and leaves no capture open
    // for the release to close.
    if (e.IsModifierDown(m_resetModifier)) {
        ForEachZoomControl([](Controls::CParamControl& c) { c.BeginCapture(); });
        ForEachZoomControl([](Controls::CParamControl& c) { c.ResetToDefault(); });
        ForEachZoomControl([](Controls::CParamControl& c) { c.EndCapture(); });
    } else {
        m_dragging = true;
        m_dragStart = e.GetPosition();
        m_owner.GetSelectorGraphics().SetSelection({m_dragStart.x, m_dragStart.y, 1, 1});
        // These captures stay open across the drag; ApplyZoom ends them.
        ForEachZoomControl([](Controls::CParamControl& c) { c.BeginCapture(); });
    }
    GUI::CMouseTarget::OnLeftButtonDown(e);
}

bool CGUIXYZoomSelectorMouseControl::OnMouseDrag(const GUI::IMouseEvent& e)
{
    if (m_dragging)
        m_owner.GetSelectorGraphics().SetSelection(SelectionBetween(m_dragStart, e.GetPosition()));
    // The x and y positions keep following the pointer during a drag while it is inside the area.
    OnMouseMove(e);
    return true;
}

void CGUIXYZoomSelectorMouseControl::OnLeftButtonUp(const GUI::IMouseEvent& e)
{
    if (m_dragging)
        ApplyZoom(e.GetPosition());
    GUI::CMouseTarget::OnLeftButtonUp(e);
}

// A point p of the whole range appears at zoom * p - (zoom - 1) * offset of the width. The code
// inverts this to find the selection's centre, multiplies the zoom by size over selection, and
// picks the offset that puts the centre at 0.5. Pixels run downwards and y positions upwards,
// hence the 1 - terms.
void CGUIXYZoomSelectorMouseControl::ApplyZoom(const Core::C2DPoint& pointer)
{
    m_dragging = false;
    CGUIXYZoomSelectorGraphics& graphics = m_owner.GetSelectorGraphics();
    const Core::C2DSize size = graphics.GetSize();
    if (size.width >= 2 && size.height >= 2) {
        const double w = size.width - 1, h = size.height - 1;
        const double zx = m_owner.GetXControl().GetZoom();
        const double zy = m_owner.GetYControl().GetZoom();
        const double ox = OffsetFraction(m_owner.GetXControl().GetOffset());
        const double oy = OffsetFraction(m_owner.GetYControl().GetOffset());
        // The release point, kept within the area the whole range covers (in double, then
        // saturated: a far zoom never overflows an int).
        const double xLow = std::trunc(0.5 - w * (zx - 1) * ox);
        // With w 100, zoom 2 and offset 0.25 the limits are -24 and 175, so a release outside the
        // pad still counts up to there.
        const double xHigh = std::trunc(w * (zx - (zx - 1) * ox) + 0.5);
        const double yLow = std::trunc(0.5 - h * (zy - 1) * (1 - oy));
        const double yHigh = std::trunc(h * (zy - (zy - 1) * (1 - oy)) + 0.5);
        const Core::C2DPoint b(SaturatedInt(std::min(std::max(double(pointer.x), xLow), xHigh)),
                               SaturatedInt(std::min(std::max(double(pointer.y), yLow), yHigh)));
        const Core::C2DRectangle r = SelectionBetween(m_dragStart, b);
        graphics.SetSelection(r);
        // At zoom 1 and width 101, a drag from 0 to 49 gives width 50 and cx 0.25; fx is 2.02 and
        // the offset (2.02 * 0.25 - 0.5) / 1.02, about 0.005, almost the left end.
        const double cx = ((2.0 * r.x + r.width) / 2 / w + (zx - 1) * ox) / zx;
        const double cy = ((1 - (2.0 * r.y + r.height) / 2 / h) + (zy - 1) * oy) / zy;
        // A selection at most one pixel wide keeps this axis's zoom, which also keeps a zero width
        // out of the division. A plain click in a zoomed view therefore just centres the clicked
        // point.
        const double fx = r.width > 1 ? double(size.width) / r.width : 1;
        const double fy = r.height > 1 ? double(size.height) / r.height : 1;
        double nzx = zx * fx;
        double nzy = zy * fy;
        if (Objects::ICaptureParam* param = m_owner.GetXZoomControl().GetParam()) {
            // Read back because the parameter may hold a value other than the one given, and the
            // offset must match the zoom in force.
            param->SetValue(nzx);
            nzx = param->GetValue();
        }
        if (Objects::ICaptureParam* param = m_owner.GetYZoomControl().GetParam()) {
            param->SetValue(nzy);
            nzy = param->GetValue();
        }
        // At zoom 1 the offset has no effect and the division would be by zero, so the old offset
        // stays.
        if (nzx != 1)
            if (Objects::ICaptureParam* param = m_owner.GetXOffsetControl().GetParam())
                param->SetValue((nzx * cx - 0.5) / (nzx - 1));
        if (nzy != 1)
            if (Objects::ICaptureParam* param = m_owner.GetYOffsetControl().GetParam())
                param->SetValue((nzy * cy - 0.5) / (nzy - 1));
    }
    // Outside the size test, so that the captures opened by the press are closed even when the
    // area is too small to zoom.
    ForEachZoomControl([](Controls::CParamControl& c) { c.EndCapture(); });
    graphics.SetSelection({pointer.x, pointer.y, 0, 0});
}

void CGUIXYZoomSelectorMouseControl::OnRightButtonDown(const GUI::IMouseEvent&)
{
    ForEachZoomControl([](Controls::CParamControl& c) { c.BeginCapture(); });
}

// Relies on the right press having opened the captures that it ends.
void CGUIXYZoomSelectorMouseControl::OnRightButtonUp(const GUI::IMouseEvent&)
{
    ForEachZoomControl([](Controls::CParamControl& c) { c.ResetToDefault(); });
    ForEachZoomControl([](Controls::CParamControl& c) { c.EndCapture(); });
}

CGUIXYZoomSelector::CGUIXYZoomSelector(Objects::ICaptureParam* x, Objects::ICaptureParam* y,
                                       Objects::ICaptureParam* xZoom, Objects::ICaptureParam* xOffset,
                                       Objects::ICaptureParam* yZoom, Objects::ICaptureParam* yOffset)
    : m_x(x), m_y(y), m_xZoom(xZoom), m_yZoom(yZoom), m_xOffset(xOffset), m_yOffset(yOffset),
      m_mouse(CLightWidget::GetMouseHandler(), *this)
{
    ConnectGraphics();
}

CGUIXYZoomSelector::~CGUIXYZoomSelector()
{
    // Done here because the graphics are already gone when the base destructor runs.
    DisconnectGraphics();
}

} // namespace Orlo::DataModel::GUIWidgets
