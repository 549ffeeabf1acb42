/*
 * Keeps a widget and its layout cell the same size in both directions. Going down, UpdateSize
 * measures the cell, taking undeclared dimensions from the widget, and Layout then shows, moves
 * and resizes the widget before placing the children inside it. Going up, the widget's size event
 * reaches OnWidgetSizeChanged while auto layout is on, which turns the new size into a cell size.
 * The m_sizing flag separates the two paths, so a resize made by the cell is not taken for a
 * change from outside. The two derived cells supply the widget's size and, for native widgets, its
 * border.
 */
#include "layout/widget_layout_cell.h"

#include <algorithm>

namespace Orlo::GUI {

using Layout::C2DDoublePoint;
using Layout::RoundToInt;
using Core::C2DPoint;
using Core::C2DSize;

// --- Common part ---

CWidgetCellBase::CWidgetCellBase(IWidgetBase& widget, C2DSize size, int hMargin, int vMargin, int spacing,
                                 int layoutType, bool native)
    : CGroupLayoutCell(size, hMargin, vMargin, spacing, layoutType),
      m_widget(widget),
      m_native(native),
      m_widgetVisible(widget.IsVisible())
{
    // The cell keeps the widget's size unless the builder asks for automatic dimensions.
    m_autoWidth = false;
    m_autoHeight = false;
}

// The event holds a raw pointer to the listener and the widget outlives the cell, so the
// connection must go before the listener is destroyed.
CWidgetCellBase::~CWidgetCellBase()
{
    if (m_sizeListener) {
        if (Core::IEventProvider* sizeChanged = m_widget.GetSizeChangedEvent())
            sizeChanged->Disconnect(m_sizeListener.get());
    }
}

// Divides by the absolute zoom: a 150 x 90 widget at zoom 1.5 is 100 x 60 in layout units. A zero
// or negative zoom gives an empty size instead of a division by zero.
C2DSize CWidgetCellBase::ToLayoutUnits(const C2DSize& size) const
{
    const double z = GetAbsoluteZoom();
    if (z <= 0)
        return {};
    return {RoundToInt(size.width / z), RoundToInt(size.height / z)};
}

// Negative cell dimensions become 0, so the widget is not given a negative size from them.
C2DSize CWidgetCellBase::ToWidgetUnits(const C2DSize& size) const
{
    const double z = GetAbsoluteZoom();
    return {RoundToInt(std::max(0, size.width) * z), RoundToInt(std::max(0, size.height) * z)};
}

// The cell's own resize: the size event that comes back is not an outside change.
void CWidgetCellBase::ResizeWidget(const C2DSize& size)
{
    // The old value is put back rather than false: a resize nested in another one must not end the
    // outer one's protection.
    const bool sizing = m_sizing;
    m_sizing = true;
    m_widget.SetSize(size);
    m_sizing = sizing;
}

// Remembers the wish even while an ancestor hides the cell; SyncVisibility and Layout combine the
// two again later.
void CWidgetCellBase::SetWidgetVisible(bool visible)
{
    m_widgetVisible = visible;
    m_widget.SetVisible(visible && IsVisibleInTree());
}

void CWidgetCellBase::SetGroupSize(const C2DSize& size)
{
    m_widthDeclared = true; // before the relayout the change may start
    m_heightDeclared = true;
    CGroupLayoutCell::SetGroupSize(size);
}

void CWidgetCellBase::SetGroupWidth(int width)
{
    m_widthDeclared = true;
    CGroupLayoutCell::SetGroupWidth(width);
}

void CWidgetCellBase::SetGroupHeight(int height)
{
    m_heightDeclared = true;
    CGroupLayoutCell::SetGroupHeight(height);
}

void CWidgetCellBase::SyncVisibility()
{
    m_widget.SetVisible(IsVisibleInTree() && m_widgetVisible);
    CGroupLayoutCell::SyncVisibility();
}

void CWidgetCellBase::SetAutoLayout(bool enable, bool apply)
{
    Core::IEventProvider* sizeChanged = m_widget.GetSizeChangedEvent();
    // Testing the listener makes a repeated enable harmless: the widget is never connected twice.
    if (enable && !m_sizeListener) {
        m_sizeListener = std::make_unique<Core::TCommand<CWidgetCellBase>>(this, &CWidgetCellBase::OnWidgetSizeChanged);
        if (sizeChanged)
            sizeChanged->Connect(m_sizeListener.get());
    } else if (!enable && m_sizeListener) {
        if (sizeChanged)
            sizeChanged->Disconnect(m_sizeListener.get());
        m_sizeListener.reset();
    }
    CGroupLayoutCell::SetAutoLayout(enable, apply);
}

void CWidgetCellBase::UpdateSize()
{
    const double z = GetAbsoluteZoom();
    // A dimension nobody declared follows the widget. With only the width declared as 80 and a
    // widget of 200 x 100 at zoom 2, the declared size becomes 80 x 50.
    if (!m_widthDeclared || !m_heightDeclared) {
        const C2DSize own = ToLayoutUnits(GetWidgetSize());
        C2DSize declared = m_declaredSize;
        if (!m_widthDeclared)
            declared.width = own.width;
        if (!m_heightDeclared)
            declared.height = own.height;
        // Marks the cell dirty only on a real difference, so an unchanged widget causes no new
        // measuring.
        if (declared != m_declaredSize) {
            m_declaredSize = declared;
            m_sizeDirty.SetDirty();
        }
    }
    CGroupLayoutCell::UpdateSize();
    if (!m_native || (!m_autoWidth && !m_autoHeight))
        return;
    // Automatic dimensions are the content's: the widget adds its border around it.
    const C2DSize cell = GetSize();
    const C2DSize s(RoundToInt(cell.width * z), RoundToInt(cell.height * z));
    const C2DSize border = GetWidgetBorder();
    const C2DSize wanted(m_autoWidth ? s.width + border.width : s.width,
                         m_autoHeight ? s.height + border.height : s.height);
    // Works in widget units because the border does not scale with zoom: an automatic width of 100
    // at zoom 2 with a border of 6 wants 206, which is 103 in layout units.
    if (wanted != s && z > 0) {
        SetLayoutSize({RoundToInt(wanted.width / z), RoundToInt(wanted.height / z)});
        // OnWidgetSizeChanged reads this flag to decide whether to measure again; the size just
        // set is already final.
        m_sizeDirty.ClearDirty();
    }
}

void CWidgetCellBase::Layout(const C2DDoublePoint& origin, const C2DPoint& position)
{
    const bool shown = IsVisibleInTree();
    m_widget.SetVisible(shown && m_widgetVisible);
    if (!shown) {
        CGroupLayoutCell::Layout(C2DDoublePoint(0.0, 0.0), C2DPoint(0, 0));
        return;
    }
    PlaceAt(origin, position);
    const double z = GetAbsoluteZoom();
    // The absolute zoom with the cell's own zoom divided out, since the offset is not scaled by
    // the latter. Absolute 3 and own 1.5 give 2, so an offset of 10 moves the widget by 20. An own
    // zoom of 0 falls back to 1.
    const double p = GetZoom() == 0.0 ? 1.0 : z / GetZoom();
    const Layout::C2DVector offset = GetOffset();
    if (MovesWidget())
        m_widget.SetPosition({RoundToInt(origin.x + offset.x * p), RoundToInt(origin.y + offset.y * p)});
    ResizeWidget(ToWidgetUnits(GetSize()));
    // The children are placed in the widget's own coordinates; the cell keeps its own origin.
    PlaceContent(C2DDoublePoint(-offset.x * p, -offset.y * p));
}

void CWidgetCellBase::OnWidgetSizeChanged()
{
    if (m_widthDeclared && m_heightDeclared && !m_resizable)
        return;
    const C2DSize widgetSize = GetWidgetSize();
    if (m_resizable) {
        if (m_sizing)
            return;
        // Rounding can also make the fitted size differ: a width of 101 at zoom 2 comes back as an
        // even number.
        CLayoutCell::SetSize(ToLayoutUnits(widgetSize));
        const C2DSize fitted = ToWidgetUnits(GetSize());
        if (fitted != widgetSize) // the limits clamped the size
            ResizeWidget(fitted);
        return;
    }
    if (m_sizing) {
        // Only a record of the size the cell gave the widget; nothing is laid out again.
        m_declaredSize = ToLayoutUnits(widgetSize);
        return;
    }
    C2DSize v = ToLayoutUnits(widgetSize);
    if (m_widthDeclared)
        v.width = m_declaredSize.width;
    if (m_heightDeclared)
        v.height = m_declaredSize.height;
    // Calls the base directly: this class's own override would mark both dimensions as declared,
    // and the cell would stop following the widget.
    CGroupLayoutCell::SetGroupSize(v);
    Layout::ILayoutOptions* options = GetOptions();
    // A cell with a nonzero flex is not measured here and stays dirty.
    if (m_sizeDirty.IsDirty() && (!options || options->GetFlex() == 0.0f))
        UpdateSize();
    if (!m_native) {
        const C2DSize cell = ToWidgetUnits(GetSize());
        if (cell != GetWidgetSize())
            ResizeWidget(cell);
    }
}

// --- Native and light cells ---

CWidgetLayoutCell::CWidgetLayoutCell(IWidget* widget, int hMargin, int vMargin, int spacing, int layoutType)
    : CWidgetCellBase(*widget, widget->GetSize(), hMargin, vMargin, spacing, layoutType, true), m_widget(*widget)
{
}

// Counts what lies beyond the client area's far edges: an outer width of 210 with a client area at
// x 4 and 200 wide gives 6.
C2DSize CWidgetLayoutCell::GetWidgetBorder() const
{
    // A widget without a window has no border yet.
    if (!m_widget.IsCreated())
        return {};
    const C2DSize outer = m_widget.GetSize();
    const Core::C2DRectangle client = m_widget.GetSystemBounds();
    return {outer.width - client.x - client.width, outer.height - client.y - client.height};
}

// The base constructor cannot call GetWidgetSize, which is still pure virtual there, so the
// starting size is passed in. The widget must not be null, but its graphics may be.
CLightWidgetLayoutCell::CLightWidgetLayoutCell(ILightWidget* widget, int hMargin, int vMargin, int spacing,
                                               int layoutType)
    : CWidgetCellBase(*widget, widget->GetGraphics() ? widget->GetGraphics()->GetSize() : C2DSize(), hMargin,
                      vMargin, spacing, layoutType, false),
      m_widget(*widget)
{
}

C2DSize CLightWidgetLayoutCell::GetWidgetSize() const
{
    const Graphics::I2DGraphics* graphics = m_widget.GetGraphics();
    return graphics ? graphics->GetSize() : C2DSize();
}

} // namespace Orlo::GUI
