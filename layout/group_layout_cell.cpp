/*
 * Measures and places the children of a layout group as a row, a column, a stack of layers or
 * wrapped lanes. UpdateSize works from the bottom up: Measure has the visible children update
 * themselves and adds up their extents, which become the group's size on its automatic axes.
 * Layout and PlaceContent work from the top down: LayoutAt hands out relative sizes and flex
 * space, measures again without updating the children, then gives them their origins. Both halves
 * share m_contentSize and m_effectiveSpacing, so sizes must be measured before children are
 * placed. Parked children keep their options and owner but take no part in either half.
 */
#include "layout/group_layout_cell.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/work_clock.h"

namespace Orlo::Layout {

namespace {

// The main axis is the one children follow (y in a column, x in a row), the cross axis the other.
int& Main(C2DSize& size, bool column)
{
    // A reference is returned so that callers can also assign through it; this is why they copy
    // GetSize() and m_contentSize into local variables first.
    return column ? size.height : size.width;
}

int& Cross(C2DSize& size, bool column)
{
    return column ? size.width : size.height;
}

// The main coordinate comes first whatever the direction: main 30 and cross 5 give the point (5,
// 30) in a column and (30, 5) in a row.
C2DPoint MakePoint(int main, int cross, bool column)
{
    return column ? C2DPoint(cross, main) : C2DPoint(main, cross);
}

// A child's options seen along the group's axes, so that one routine serves rows and columns.
// There is no main alignment: along the main axis the group's content alignment moves the whole
// run of children.
struct CAxisOptions
{
    bool mainSet, crossSet;
    int mainPosition, crossPosition, crossAlign;
};

CAxisOptions AxisOptions(const CLayoutOptions& options, bool column)
{
    // The values are matched to the fields by order alone, so a change to CAxisOptions must be
    // repeated in both returns.
    if (column)
        return {options.IsVPositionSet(), options.IsHPositionSet(), options.GetVPosition(), options.GetHPosition(),
                options.GetHAlign()};
    return {options.IsHPositionSet(), options.IsVPositionSet(), options.GetHPosition(), options.GetVPosition(),
            options.GetVAlign()};
}

// Sums are made in 64 bits and narrowed here, so an extreme margin or position sticks at the limit
// of int instead of wrapping to the other sign.
int Saturate(int64_t value)
{
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Start of a child of extent `size` aligned in `outer` (0 start, 1 center, 2 end), relative to the
// content box inside `margin`.
int AlignIn(int align, int outer, int size, int margin)
{
    // With outer 100, size 40 and margin 10, free is 60: center gives 60 / 2 - 10 = 20 and end
    // gives 60 - 20 = 40. ChildOrigin adds the margin back, so the child starts at 30 or at 50.
    // Free is negative when the child is larger than the group.
    const int64_t free = int64_t(outer) - size;
    switch (align) {
    case 0:
        return 0;
    case 1:
        return Saturate(free / 2 - margin);
    case 2:
        return Saturate(free - 2 * int64_t(margin));
    default:
        return 0;
    }
}

// A hidden child is laid out at the origin; true when it was.
bool ParkIfHidden(CLayoutElement& element)
{
    if (element.cell->IsVisible())
        return false;
    element.cell->Layout(C2DDoublePoint(0.0, 0.0), C2DPoint(0, 0));
    // The caller skips the element on true, so a hidden child takes neither room nor a gap.
    return true;
}

} // namespace

// --- Shared group part ---

CBaseGroupLayoutCell::CBaseGroupLayoutCell(int hMargin, int vMargin) : m_hMargin(hMargin), m_vMargin(vMargin) {}

// T is deduced from both arguments, so the value must have exactly the field's type. Storing an
// equal value does not invalidate, which keeps repeated sets of the same value cheap.
template <class T> void CBaseGroupLayoutCell::StoreAndInvalidate(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    Invalidate();
}

void CBaseGroupLayoutCell::SetAutoWidth(bool automatic)
{
    StoreAndInvalidate(m_autoWidth, automatic);
}

void CBaseGroupLayoutCell::SetAutoHeight(bool automatic)
{
    StoreAndInvalidate(m_autoHeight, automatic);
}

// The declared size counts on an axis only while that axis is not automatic; UpdateSize picks
// between it and the measured content for width and height separately.
void CBaseGroupLayoutCell::SetGroupSize(const C2DSize& size)
{
    StoreAndInvalidate(m_declaredSize, size);
}

void CBaseGroupLayoutCell::SetGroupWidth(int width)
{
    StoreAndInvalidate(m_declaredSize.width, width);
}

void CBaseGroupLayoutCell::SetGroupHeight(int height)
{
    StoreAndInvalidate(m_declaredSize.height, height);
}

void CBaseGroupLayoutCell::SetContentAlignment(const C2DPoint& alignment)
{
    // Both fields are compared and written together, so a change of both invalidates once and not
    // twice.
    if (alignment == C2DPoint(m_hContentAlign, m_vContentAlign))
        return;
    m_hContentAlign = alignment.x;
    m_vContentAlign = alignment.y;
    Invalidate();
}

void CBaseGroupLayoutCell::SetHContentAlign(int align)
{
    StoreAndInvalidate(m_hContentAlign, align);
}

void CBaseGroupLayoutCell::SetVContentAlign(int align)
{
    StoreAndInvalidate(m_vContentAlign, align);
}

void CBaseGroupLayoutCell::SetHMargin(int margin)
{
    StoreAndInvalidate(m_hMargin, margin);
}

void CBaseGroupLayoutCell::SetVMargin(int margin)
{
    StoreAndInvalidate(m_vMargin, margin);
}

void CBaseGroupLayoutCell::SetFitContent(bool fit)
{
    if (fit == m_autoWidth && fit == m_autoHeight)
        return;
    m_autoWidth = fit;
    m_autoHeight = fit;
    Invalidate();
}

// A full measuring pass, recursive because GetCellSize calls UpdateSize on the children. It must
// come before SetLayoutSize, which takes the fresh m_contentSize on automatic axes. The dirty flag
// is cleared last, so a group that is already measured returns at once on the next call.
void CBaseGroupLayoutCell::UpdateSize()
{
    if (!m_sizeDirty.IsDirty())
        return;
    Measure(true);
    SetLayoutSize(C2DSize(m_autoWidth ? m_contentSize.width : m_declaredSize.width,
                          m_autoHeight ? m_contentSize.height : m_declaredSize.height));
    m_sizeDirty.ClearDirty();
}

namespace {
thread_local uint64_t t_measures = 0;
} // namespace

// Counts the GetCellSize calls of all groups on the calling thread and is not reset here; the
// difference between two readings gives the cost of a pass.
uint64_t CBaseGroupLayoutCell::GetMeasureCount()
{
    return t_measures;
}

// The child's size in the group's units, that is, multiplied by the child's zoom: 10 wide at zoom
// 1.5 counts as 15. With update the child is measured first; without it the size is read as it
// stands, which the passes after flex need.
C2DSize CBaseGroupLayoutCell::GetCellSize(const CLayoutElement& element, bool update)
{
    ++t_measures;
    ILayoutCell& cell = *element.cell;
    if (update)
        cell.UpdateSize();
    C2DSize size = cell.GetSize();
    if (update) {
        // A relative child gets its size from the group, so while the group is being measured it
        // counts only with its minimum. Its present size would feed the group's last result back
        // into the new one.
        if (element.options.GetRelativeWidthValue() >= 0.0)
            size.width = std::max(0, cell.GetMinimumSize().width);
        if (element.options.GetRelativeHeightValue() >= 0.0)
            size.height = std::max(0, cell.GetMinimumSize().height);
    }
    const double zoom = cell.GetZoom();
    return C2DSize(RoundToInt(size.width * zoom), RoundToInt(size.height * zoom));
}

// The inverse of GetCellSize: a size in the group's units is divided by the child's zoom before it
// is stored.
void CBaseGroupLayoutCell::SetCellSize(const CLayoutElement& element, const C2DSize& size)
{
    const double zoom = element.cell->GetZoom();
    // A zoom of zero or less has no inverse, so the child gets an empty size instead of a division
    // by zero.
    if (zoom <= 0.0) {
        element.cell->SetLayoutSize(C2DSize(0, 0));
        return;
    }
    element.cell->SetLayoutSize(C2DSize(RoundToInt(size.width / zoom), RoundToInt(size.height / zoom)));
}

// --- Group cell ---

CGroupLayoutCell::CGroupLayoutCell(int width, int height, int hMargin, int vMargin, int spacing, int layoutType)
    : CGroupLayoutCell(C2DSize(width, height), hMargin, vMargin, spacing, layoutType)
{
}

CGroupLayoutCell::CGroupLayoutCell(const C2DSize& size, int hMargin, int vMargin, int spacing, int layoutType)
    : CBaseGroupLayoutCell(hMargin, vMargin),
      m_spacing(spacing),
      m_effectiveSpacing(spacing),
      m_layoutType(layoutType)
{
    m_declaredSize = size;
}

// Cells with owned equal to 1 belong to the group and are deleted with it, parked ones included;
// others are left to their owner. Parked elements need no Disconnect because ParkCell has already
// done it.
CGroupLayoutCell::~CGroupLayoutCell()
{
    for (CLayoutElement& element : m_elements) {
        element.options.GetChangedEvent().Disconnect(&m_changeCommand);
        if (element.owned == 1)
            delete element.cell;
    }
    for (CParked& parked : m_parked)
        for (CLayoutElement& element : parked.element)
            if (element.owned == 1)
                delete element.cell;
}

// Visits the children in visual order, backwards when flipped. std::for_each takes a copy of f, so
// a lambda passed here must keep its running totals in captured references, not in its own
// members.
template <class F> void CGroupLayoutCell::ForEach(F&& f)
{
    if (m_flip)
        std::for_each(m_elements.rbegin(), m_elements.rend(), f);
    else
        std::for_each(m_elements.begin(), m_elements.end(), f);
}

// The options are copied into the list element, and the returned pointer refers to that copy. The
// list keeps elements at fixed addresses, so the pointer stays good until the element is removed,
// even while it is parked. A null cell adds nothing and returns null.
ILayoutOptions* CGroupLayoutCell::AddCell(ILayoutCell* cell, const CLayoutOptions& options, int owned)
{
    if (!cell)
        return nullptr;
    // Inserting before m_insertion leaves the iterator on the same successor, so cells added one
    // after another keep their order.
    CLayoutElement& element = *m_elements.insert(m_insertion, CLayoutElement{cell, options, owned});
    cell->SetParent(this, &element.options);
    Invalidate();
    element.options.GetChangedEvent().Connect(&m_changeCommand);
    return &element.options;
}

void CGroupLayoutCell::RemoveCell(ILayoutCell* cell, bool destroy)
{
    // Searched from the end: a skin's unload takes its cells out last first, and a search from the
    // front made a column of thousands go in quadratic time.
    const auto last =
        std::find_if(m_elements.rbegin(), m_elements.rend(), [&](const CLayoutElement& e) { return e.cell == cell; });
    // The base of a reverse iterator lies one past the element it denotes, so one step back gives
    // the same element as a forward iterator, which erase requires.
    const auto found = last == m_elements.rend() ? m_elements.end() : std::prev(last.base());
    if (found != m_elements.end()) {
        found->options.GetChangedEvent().Disconnect(&m_changeCommand);
        // With destroy false even an owned cell survives, and the caller must take care of it.
        if (found->owned == 1 && destroy)
            delete found->cell;
        m_elements.erase(found);
        Invalidate();
    }
    RemoveParked(m_parked, cell, destroy);
    // The old insertion point may have been the erased element, so it is reset and later cells are
    // appended.
    m_insertion = m_elements.end();
}

// Takes a child out of the layout without destroying it. The list node itself moves, so pointers
// to its options stay valid, and the group still deletes an owned cell in Clear or in the
// destructor.
void CGroupLayoutCell::ParkCell(ILayoutCell* cell)
{
    const auto found = std::find_if(m_elements.begin(), m_elements.end(),
                                    [&](const CLayoutElement& e) { return e.cell == cell; });
    if (found == m_elements.end())
        return;
    found->options.GetChangedEvent().Disconnect(&m_changeCommand);
    CParked parked;
    // The place is remembered by the preceding cell, with null for the first child. It has to be
    // read before the splice, while the node is still among its neighbours.
    parked.before = found == m_elements.begin() ? nullptr : std::prev(found)->cell;
    parked.element.splice(parked.element.end(), m_elements, found);
    m_parked.push_back(std::move(parked));
    m_insertion = m_elements.end();
    Invalidate();
}

// Finds where a parked child returns. With A, B, C and B parked, B goes back after A; if A has
// since been removed or parked too, the search fails and B goes to the end.
std::list<CLayoutElement>::iterator UnparkPlace(std::list<CLayoutElement>& elements, const ILayoutCell* before)
{
    if (!before)
        return elements.begin();
    const auto found =
        std::find_if(elements.begin(), elements.end(), [&](const CLayoutElement& e) { return e.cell == before; });
    return found == elements.end() ? found : std::next(found);
}

void CGroupLayoutCell::UnparkCell(ILayoutCell* cell)
{
    const auto parked = FindParked(m_parked, cell);
    if (parked == m_parked.end())
        return;
    parked->element.front().options.GetChangedEvent().Connect(&m_changeCommand);
    // The node must leave the parked entry before that entry is erased, or the element would be
    // destroyed with it.
    m_elements.splice(UnparkPlace(m_elements, parked->before), parked->element);
    m_parked.erase(parked);
    m_insertion = m_elements.end();
    Invalidate();
}

// Later cells go after the given one: null means the front, and a cell that is not in the list
// means the end.
void CGroupLayoutCell::SetInsertionCell(ILayoutCell* cell)
{
    if (cell == GetInsertionCell())
        return;
    m_insertion = m_elements.begin();
    if (cell) {
        m_insertion = std::find_if(m_elements.begin(), m_elements.end(),
                                   [&](const CLayoutElement& e) { return e.cell == cell; });
        if (m_insertion != m_elements.end())
            ++m_insertion;
    }
}

// Returns the cell after which the next one would be inserted. Null stands for the front, which is
// also the answer for an empty list.
ILayoutCell* CGroupLayoutCell::GetInsertionCell()
{
    if (m_elements.empty() || m_insertion == m_elements.begin())
        return nullptr;
    return std::prev(m_insertion)->cell;
}

// Unlike the destructor, this also calls Clear on cells the group does not own, before it lets go
// of them. The options handler is disconnected first, so changes made while clearing do not reach
// the group.
void CGroupLayoutCell::Clear()
{
    for (CLayoutElement& element : m_elements) {
        element.options.GetChangedEvent().Disconnect(&m_changeCommand);
        element.cell->Clear();
        if (element.owned == 1)
            delete element.cell;
    }
    m_elements.clear();
    for (CParked& parked : m_parked)
        for (CLayoutElement& element : parked.element) {
            element.cell->Clear();
            if (element.owned == 1)
                delete element.cell;
        }
    m_parked.clear();
    m_insertion = m_elements.end();
    Invalidate();
}

void CGroupLayoutCell::SetAutoLayout(bool enable, bool apply)
{
    // The children are switched with apply false; only the group's own call below passes the
    // caller's wish on, so the children do not each apply a layout.
    for (CLayoutElement& element : m_elements)
        element.cell->SetAutoLayout(enable, false);
    CLayoutCell::SetAutoLayout(enable, apply);
}

bool CGroupLayoutCell::EnableNotifications(bool on)
{
    for (CLayoutElement& element : m_elements)
        element.cell->EnableNotifications(on);
    return CLayoutCell::EnableNotifications(on);
}

void CGroupLayoutCell::SyncVisibility()
{
    for (CLayoutElement& element : m_elements)
        element.cell->SyncVisibility();
}

void CGroupLayoutCell::SetLayoutType(int type)
{
    StoreAndInvalidate(m_layoutType, type);
}

void CGroupLayoutCell::SetReflow(bool reflow)
{
    StoreAndInvalidate(m_reflow, reflow);
}

void CGroupLayoutCell::SetFlip(bool flip)
{
    StoreAndInvalidate(m_flip, flip);
}

void CGroupLayoutCell::SetSpacing(int spacing)
{
    StoreAndInvalidate(m_spacing, spacing);
}

// The gaps compete with the children's flex weights. With 1 here, one child of weight 1 and 30
// units free, the child gets 15 and all the gaps together 15.
void CGroupLayoutCell::SetSpacingFlex(double flex)
{
    StoreAndInvalidate(m_spacingFlex, flex);
}

// --- Content size ---

namespace {

// Halves away from zero, saturating far beyond any pixel extent.
int64_t RoundGap(double value)
{
    constexpr double kLimit = 1e15;
    // Converting a double outside the range of int64_t is undefined, so it is clamped first. The
    // clamp lets a NaN through, which is why GapSpacing replaces values that are not finite.
    value = std::clamp(value, -kLimit, kLimit);
    return int64_t(value < 0 ? value - 0.5 : value + 0.5);
}

// Spreads fractional spacing over the gaps: 2.5 gives 3, 2, 3, 2, ...
class CGapCarry
{
public:
    explicit CGapCarry(double spacing) : m_spacing(spacing) {}
    // For 2.5 the first sum rounds to 3 and carries -0.5, the next sum is 2.0 and gives 2 with no
    // carry, and then it repeats. The total therefore never drifts from the exact spacing by more
    // than half a unit.
    int64_t Next()
    {
        const double s = m_carry + m_spacing;
        m_last = RoundGap(s);
        m_carry = s - double(m_last);
        return m_last;
    }
    // Lets a measuring routine take back the gap it added after the final child.
    int64_t Last() const { return m_last; }

private:
    double m_spacing;
    double m_carry = 0.0;
    int64_t m_last = 0;
};

} // namespace

double CGroupLayoutCell::GapSpacing() const
{
    // "spacing_flex" can leave a working spacing that is no number.
    return std::isfinite(m_effectiveSpacing) ? m_effectiveSpacing : double(m_spacing);
}

// A full pass updates the children and drops any spacing that flex computed earlier. The later
// passes use false, which keeps both the assigned child sizes and the stretched spacing. If the
// work check refuses, the previous content size stays.
void CGroupLayoutCell::Measure(bool fullPass)
{
    if (!Core::WorkCheck("a layout pass", m_elements.size() + 1))
        return;
    if (fullPass)
        m_effectiveSpacing = m_spacing;
    switch (m_layoutType) {
    case kLayoutRow:
        MeasureHorizontal(fullPass);
        break;
    case kLayoutColumn:
        MeasureVertical(fullPass);
        break;
    case kLayoutLayerStack:
        MeasureStack(fullPass);
        break;
    default:
        break;
    }
}

void CGroupLayoutCell::MeasureHorizontal(bool fullPass)
{
    if (m_reflow)
        MeasureWrapped(fullPass, false);
    else
        MeasureLine(fullPass, false);
}

void CGroupLayoutCell::MeasureVertical(bool fullPass)
{
    if (m_reflow)
        MeasureWrapped(fullPass, true);
    else
        MeasureLine(fullPass, true);
}

// Adds up a single row or column. In a column with margin 10, spacing 5 and children of 20 and 30,
// main runs 10, 35, 70; the last gap comes off for 65 and the far margin makes 75.
void CGroupLayoutCell::MeasureLine(bool fullPass, bool column)
{
    const int mainMargin = column ? m_vMargin : m_hMargin;
    const int crossMargin = column ? m_hMargin : m_vMargin;
    int64_t main = mainMargin;
    int64_t widest = 0;
    int count = 0;
    CGapCarry gaps(GapSpacing());
    ForEach([&](const CLayoutElement& element) {
        if (!element.cell || !element.cell->IsVisible())
            return;
        ++count;
        C2DSize size = GetCellSize(element, fullPass);
        const CAxisOptions axis = AxisOptions(element.options, column);
        // A set position counts from the group's edge and replaces the running sum, so it already
        // covers the near margin and the following children continue from there.
        main = axis.mainSet ? int64_t(axis.mainPosition) + Main(size, column) : main + Main(size, column);
        main += gaps.Next();
        const int64_t cross = axis.crossSet ? int64_t(axis.crossPosition) + Cross(size, column) + crossMargin
                                            : int64_t(Cross(size, column)) + 2 * int64_t(crossMargin);
        widest = std::max(widest, cross);
    });
    if (count > 0)
        main -= gaps.Last(); // no spacing after the last child
    main += mainMargin;
    Main(m_contentSize, column) = Saturate(main);
    Cross(m_contentSize, column) = Saturate(widest);
}

// Measures wrapped content by breaking lines as it goes. It first needs a length to wrap at: the
// declared size on an axis that is neither automatic nor fixed, otherwise the maximum size when
// there is one, otherwise the present size. A relative axis keeps the size it was given.
void CGroupLayoutCell::MeasureWrapped(bool fullPass, bool column)
{
    C2DSize size = GetSize();
    const ILayoutOptions* options = GetOptions();
    if (!m_autoWidth && !IsWidthFixed()) {
        if (!(options && options->GetRelativeWidth() >= 0.0f))
            size.width = m_declaredSize.width;
    } else if (GetMaximumSize().width >= 0) {
        size.width = GetMaximumSize().width;
    }
    if (!m_autoHeight && !IsHeightFixed()) {
        if (!(options && options->GetRelativeHeight() >= 0.0f))
            size.height = m_declaredSize.height;
    } else if (GetMaximumSize().height >= 0) {
        size.height = GetMaximumSize().height;
    }
    const int mainMargin = column ? m_vMargin : m_hMargin;
    const int crossMargin = column ? m_hMargin : m_vMargin;
    const int64_t available = int64_t(Main(size, column)) - 2 * int64_t(mainMargin);
    int64_t contentMain = 0, contentCross = 0, y = 0, lineWidth = 0;
    int items = 0;
    CGapCarry gaps(GapSpacing());
    ForEach([&](const CLayoutElement& element) {
        if (!element.cell || !element.cell->IsVisible())
            return;
        C2DSize s = GetCellSize(element, fullPass);
        const CAxisOptions axis = AxisOptions(element.options, column);
        int64_t end;
        // With 100 available, spacing 10 and children of 40, y is 50 after the first and 100 after
        // the second, so the third would end at 140 and wraps. The items test opens the first line
        // without a margin before it, and a child longer than the line gets one to itself.
        if (y + Main(s, column) > available || items == 0) {
            contentMain = std::max(contentMain, y);
            // Lines lie one cross margin apart, the same distance PlaceWrapped gives its lanes as
            // spacing.
            contentCross += lineWidth + (items > 0 ? crossMargin : 0);
            lineWidth = 0;
            items = 0;
            end = int64_t(Main(s, column)) + (axis.mainSet ? axis.mainPosition : 0);
        } else {
            end = axis.mainSet ? int64_t(Main(s, column)) + axis.mainPosition : y + Main(s, column);
        }
        y = end + gaps.Next();
        const int64_t w = axis.crossSet ? int64_t(crossMargin) + Cross(s, column) + axis.crossPosition
                                        : int64_t(Cross(s, column));
        lineWidth = std::max(lineWidth, w);
        ++items;
    });
    if (items > 0)
        y -= gaps.Last();
    Main(m_contentSize, column) = Saturate(std::max(contentMain, y) + 2 * int64_t(mainMargin));
    Cross(m_contentSize, column) = Saturate(contentCross + lineWidth + 2 * int64_t(crossMargin));
}

// Layers overlap, so the content is as large as the largest extent on each axis, not the sum. A
// child without a set position needs its size and both margins.
void CGroupLayoutCell::MeasureStack(bool fullPass)
{
    int64_t width = 0, height = 0;
    ForEach([&](const CLayoutElement& element) {
        if (!element.cell || !element.cell->IsVisible())
            return;
        const C2DSize s = GetCellSize(element, fullPass);
        const CLayoutOptions& o = element.options;
        const int64_t w = o.IsHPositionSet() ? int64_t(m_hMargin) + o.GetHPosition() + s.width
                                             : int64_t(s.width) + 2 * int64_t(m_hMargin);
        const int64_t h = o.IsVPositionSet() ? int64_t(m_vMargin) + o.GetVPosition() + s.height
                                             : int64_t(s.height) + 2 * int64_t(m_vMargin);
        width = std::max(width, w);
        height = std::max(height, h);
    });
    m_contentSize = C2DSize(Saturate(width), Saturate(height));
}

// --- Placement ---

void CGroupLayoutCell::Layout(const C2DDoublePoint& origin, const C2DPoint& position)
{
    LayoutAt(origin, &position);
}

// Places the children again without calling PlaceAt, so the group's own position is left as it is.
void CGroupLayoutCell::PlaceContent(const C2DDoublePoint& origin)
{
    LayoutAt(origin, nullptr);
}

void CGroupLayoutCell::LayoutAt(const C2DDoublePoint& origin, const C2DPoint* position)
{
    // Each group's pass is a step of the skin's turn worth its children: past the turn's limit
    // the cells stay where they were.
    if (!Core::WorkCheck("a layout pass", m_elements.size() + 1))
        return;
    // Children of a group hidden anywhere up the tree are parked at the origin, and the group's
    // shares and flex are not worked out.
    if (!IsVisibleInTree()) {
        for (CLayoutElement& element : m_elements)
            element.cell->Layout(C2DDoublePoint(0.0, 0.0), C2DPoint(0, 0));
        return;
    }
    if (position)
        PlaceAt(origin, *position);
    // The previous notification state of each child is kept by index and restored after placing.
    // The children must not be added, removed or reordered in between, or the states would go to
    // the wrong cells.
    std::vector<bool> notifying;
    notifying.reserve(m_elements.size());
    for (CLayoutElement& element : m_elements)
        notifying.push_back(element.cell->EnableNotifications(false));
    // This has to precede placing, because it settles the child sizes, the content size and the
    // spacing that the Place methods read.
    ApplySharesAndFlex();
    if (m_layoutType == kLayoutLayerStack)
        PlaceStack(origin);
    else if (m_reflow)
        PlaceWrapped(origin);
    else
        PlaceLine(origin);
    auto on = notifying.begin();
    for (CLayoutElement& element : m_elements)
        if (*on++)
            element.cell->EnableNotifications(true);
}

// Sizes relative children first and then shares out what is left by flex weight. The order
// matters: free space is known only once the relative sizes are counted in m_contentSize.
void CGroupLayoutCell::ApplySharesAndFlex()
{
    const C2DSize group = GetSize();
    const bool stack = m_layoutType == kLayoutLayerStack;
    double total = m_spacingFlex;
    bool changed = false;
    for (CLayoutElement& element : m_elements) {
        const C2DSize old = GetCellSize(element, false);
        C2DSize size = old;
        const bool visible = element.cell->IsVisible();
        const double flex = element.options.GetFlexValue();
        // In a stack each layer has the whole area to itself, so weights are measured against the
        // largest one; in a line they divide one length, so they are summed.
        if (visible)
            total = stack ? std::max(total, flex) : total + flex;
        if (element.options.GetRelativeWidthValue() >= 0.0) {
            // The share is taken of the space inside the margins and cut down: 200 wide with
            // margins of 10 and a share of 0.5 gives 90. Cutting keeps rounding from pushing
            // shares past the space available.
            size.width = TruncateToInt((double(group.width) - 2.0 * m_hMargin) *
                                       element.options.GetRelativeWidthValue());
            // The full pass counted this child with its minimum only, so the content has to be
            // measured again even if the size itself turns out unchanged. In a column the width is
            // the cross axis and does not affect the free length.
            changed |= m_layoutType != kLayoutColumn;
        }
        if (element.options.GetRelativeHeightValue() >= 0.0) {
            size.height = TruncateToInt((double(group.height) - 2.0 * m_vMargin) *
                                        element.options.GetRelativeHeightValue());
            changed |= m_layoutType != kLayoutRow;
        }
        if (size != old) {
            SetCellSize(element, size);
            changed |= visible;
        }
    }
    if (changed)
        Measure(false);
    // Nothing wants the free space, and dividing by a zero total is avoided. Wrapped groups
    // stretch inside the lanes of PlaceWrapped instead.
    if (total == 0.0 || m_reflow)
        return;
    changed = false;
    if (stack) {
        const C2DSize inner(Saturate(group.width - 2 * int64_t(m_hMargin)),
                            Saturate(group.height - 2 * int64_t(m_vMargin)));
        for (CLayoutElement& element : m_elements) {
            const double flex = element.options.GetFlexValue();
            if (!element.cell->IsVisible() || flex == 0.0)
                continue;
            const C2DSize s = GetCellSize(element, false);
            const double share = flex / total;
            // Each layer closes its part of the distance to the inner area: 40 wide in 100 with
            // weight 1 against a largest weight of 2 grows by 60 / 2 to 70. The part is negative
            // for a child larger than the area, which then shrinks.
            const C2DSize grown(
                AddSaturated(s.width, RoundToInt((double(inner.width) - s.width) * share)),
                AddSaturated(s.height, RoundToInt((double(inner.height) - s.height) * share)));
            if (grown != s) {
                SetCellSize(element, grown);
                changed = true;
            }
        }
    } else {
        const bool column = IsColumn();
        C2DSize groupSize = group;
        C2DSize content = m_contentSize;
        if (Main(groupSize, column) != Main(content, column)) {
            // A skin's "spacing_flex" close to minus the children's weights makes this enormous:
            // every step below saturates.
            const double per = (double(Main(groupSize, column)) - Main(content, column)) / total;
            double acc = 0.0;
            int count = 0;
            // In visual order: the carried remainder gives odd units to the children met first.
            ForEach([&](CLayoutElement& element) {
                if (!element.cell->IsVisible())
                    return;
                ++count;
                const double flex = element.options.GetFlexValue();
                if (flex == 0.0)
                    return;
                acc += per * flex;
                // The rounding error is carried to the next child so that the parts add up: 10
                // units over three equal weights become 3, 4 and 3.
                const int k = RoundToInt(acc);
                acc -= k;
                const C2DSize s = GetCellSize(element, false);
                C2DSize grown = s;
                Main(grown, column) = AddSaturated(Main(grown, column), k);
                if (grown != s)
                    SetCellSize(element, grown);
                changed = true;
            });
            // There are gaps only between children, so a lone child leaves the spacing alone. In a
            // column of four with spacing 5 and 30 units falling to the gaps, each gap becomes 30
            // / 3 + 5 = 15.
            if (count > 1 && m_spacingFlex != 0.0)
                m_effectiveSpacing = (m_spacingFlex * per + acc) / (count - 1) +
                                     (column ? double(m_spacing) : m_effectiveSpacing);
            // Needed even when no child has grown: wider gaps alone change the content size, which
            // PlaceLine compares with the group to align the run.
            Measure(false);
        }
    }
    if (changed)
        Measure(false);
}

// Turns a position inside the margins into absolute coordinates. Margin and position scale with
// the group's full zoom z, the offset with p, which is z without the group's own zoom. With z 3
// and own zoom 2, a margin of 10 plus position 5 shifts by 45 and an offset of 4 by 6. An own zoom
// of zero cannot be divided out, so p is then 1.
C2DDoublePoint CBaseGroupLayoutCell::ChildOrigin(const C2DDoublePoint& origin, const C2DPoint& position) const
{
    const double z = GetAbsoluteZoom();
    const double p = GetZoom() == 0.0 ? 1.0 : z / GetZoom();
    const C2DVector offset = GetOffset();
    // Summed in double: a skin's margin and a saturated position may pass int's range together.
    return C2DDoublePoint(origin.x + z * (double(m_hMargin) + position.x) + p * offset.x,
                          origin.y + z * (double(m_vMargin) + position.y) + p * offset.y);
}

void CGroupLayoutCell::PlaceLine(const C2DDoublePoint& origin)
{
    const bool column = IsColumn();
    const int mainMargin = column ? m_vMargin : m_hMargin;
    const int crossMargin = column ? m_hMargin : m_vMargin;
    C2DSize group = GetSize();
    C2DSize content = m_contentSize;
    int y = 0;
    if (Main(group, column) != Main(content, column)) {
        const int align = column ? m_vContentAlign : m_hContentAlign;
        const int free = Saturate(int64_t(Main(group, column)) - Main(content, column));
        // Content alignment moves the whole run, by half the free length for 1 and all of it for
        // 2. Free is negative when the content is too long, and the run then starts before the
        // margin.
        y += align == 1 ? free / 2 : align == 2 ? free : 0;
    }
    double acc = 0.0;
    ForEach([&](CLayoutElement& element) {
        if (ParkIfHidden(element))
            return;
        C2DSize s = GetCellSize(element, false);
        const CAxisOptions axis = AxisOptions(element.options, column);
        // Set positions count from the group's edge, while y counts from inside the margin that
        // ChildOrigin adds, so the margin is subtracted here.
        if (axis.mainSet)
            y = Saturate(int64_t(axis.mainPosition) - mainMargin);
        const int x = axis.crossSet ? Saturate(int64_t(axis.crossPosition) - crossMargin)
                                    : AlignIn(axis.crossAlign, Cross(group, column), Cross(s, column), crossMargin);
        const C2DPoint position = MakePoint(y, x, column);
        element.cell->Layout(ChildOrigin(origin, position), position);
        // The remainder of a fractional gap moves on to the next one: with spacing 3.4 and
        // children of 20 the starts are 0, 23 and 47.
        acc += m_effectiveSpacing;
        const int k = RoundToInt(acc);
        acc -= k;
        y = AddSaturated(y, AddSaturated(Main(s, column), k));
    });
}

void CGroupLayoutCell::PlaceStack(const C2DDoublePoint& origin)
{
    const C2DSize group = GetSize();
    // Plain list order is enough, as no layer's place depends on another's. Hidden layers are not
    // parked but placed like the rest.
    for (CLayoutElement& element : m_elements) {
        const C2DSize s = GetCellSize(element, false);
        const CLayoutOptions& o = element.options;
        const int x = o.IsHPositionSet() ? Saturate(int64_t(o.GetHPosition()) - m_hMargin)
                                         : AlignIn(o.GetHAlign(), group.width, s.width, m_hMargin);
        const int y = o.IsVPositionSet() ? Saturate(int64_t(o.GetVPosition()) - m_vMargin)
                                         : AlignIn(o.GetVAlign(), group.height, s.height, m_vMargin);
        element.cell->Layout(ChildOrigin(origin, C2DPoint(x, y)), C2DPoint(x, y));
    }
}

// Wrapping is laid out by a temporary tree: a line of columns (or rows), each holding one
// stand-in per child, so that stretching inside every column works as in a plain group.
void CGroupLayoutCell::PlaceWrapped(const C2DDoublePoint& origin)
{
    const bool column = IsColumn();
    const int mainMargin = column ? m_vMargin : m_hMargin;
    C2DSize size = GetSize();
    CGroupLayoutCell line(size, m_hMargin, m_vMargin, column ? m_hMargin : m_vMargin,
                          column ? kLayoutRow : kLayoutColumn);
    line.SetFitContent(false);
    line.SetContentAlignment(C2DPoint(m_hContentAlign, m_vContentAlign));
    const int available = Saturate(Main(size, column) - 2 * int64_t(mainMargin));

    struct CPlaced
    {
        CLayoutElement* element;
        CGroupLayoutCell* standIn;
        CGroupLayoutCell* lane;
    };
    std::vector<CPlaced> placed;
    CGroupLayoutCell* lane = nullptr;
    int y = 0;
    double acc = 0.0;
    ForEach([&](CLayoutElement& element) {
        if (ParkIfHidden(element))
            return;
        C2DSize s = GetCellSize(element, false);
        auto* standIn = new CGroupLayoutCell(s, 0, 0, 0, kLayoutColumn);
        standIn->SetFitContent(false);
        // A new lane starts for the first visible child and whenever the next one would pass the
        // available length, so a child that is too long still gets a lane.
        if (!lane || int64_t(y) + Main(s, column) > available) {
            C2DSize laneSize(0, 0);
            Main(laneSize, column) = available;
            lane = new CGroupLayoutCell(laneSize, 0, 0, m_spacing, m_layoutType);
            // The lane's length is fixed to the available space; sized by its content it would
            // have no free length for flex to share out.
            if (column)
                lane->SetAutoHeight(false);
            else
                lane->SetAutoWidth(false);
            lane->SetSpacingFlex(m_spacingFlex);
            lane->SetContentAlignment(C2DPoint(m_hContentAlign, m_vContentAlign));
            line.AddCell(lane, CLayoutOptions(), 1);
            y = 0;
        }
        lane->AddCell(standIn, element.options, 1);
        const CAxisOptions axis = AxisOptions(element.options, column);
        const int end = AddSaturated(Main(s, column), axis.mainSet ? axis.mainPosition : y);
        const double d = acc + m_effectiveSpacing;
        const int k = RoundToInt(d);
        y = AddSaturated(end, k);
        acc = d - k;
        placed.push_back({&element, standIn, lane});
    });
    line.Reapply();
    for (const CPlaced& p : placed) {
        SetCellSize(*p.element, p.standIn->GetSize());
        const C2DPoint a = p.standIn->GetPosition(), b = p.lane->GetPosition();
        const C2DPoint position(AddSaturated(a.x, b.x), AddSaturated(a.y, b.y));
        p.element->cell->Layout(ChildOrigin(origin, position), position);
    }
}

} // namespace Orlo::Layout
