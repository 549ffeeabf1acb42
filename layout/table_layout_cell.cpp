/*
 * Keeps cells in row lists and turns their sizes, shares and stretch weights into positions. Calls
 * that change the rows keep the counts and the two insertion iterators in step with the lists,
 * then call Invalidate. A visible layout pass runs in a fixed order: measuring if the stored
 * arrays don't fit the counts, shares, stretching, then placing, with Measure(false) after either
 * middle step that reports a change. The steps hand their results on through m_columnWidths,
 * m_rowHeights and m_contentSize, so none can be moved ahead of the one before it.
 */
#include "layout/table_layout_cell.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>

namespace Orlo::Layout {

// Runs while the table is still alive, since it reaches into the table for the command to
// disconnect. Cells with an owned value other than 1 are left to whoever holds them.
CTableLayoutCell::CRow::~CRow()
{
    for (CLayoutElement& element : elements) {
        element.options.GetChangedEvent().Disconnect(&table.m_changeCommand);
        if (element.owned == 1)
            delete element.cell;
    }
}

CTableLayoutCell::CTableLayoutCell(int width, int height, int hMargin, int vMargin, int columnSpacing,
                                   int rowSpacing)
    : CBaseGroupLayoutCell(hMargin, vMargin), m_columnSpacing(columnSpacing), m_rowSpacing(rowSpacing)
{
    m_declaredSize = C2DSize(width, height);
}

CTableLayoutCell::~CTableLayoutCell()
{
    // Clear ends in Invalidate, so automatic layout is switched off first. The qualified call
    // changes the table's own flag and leaves the cells alone.
    CLayoutCell::SetAutoLayout(false, false);
    Clear();
}

// --- Rows and insertion points ---

CTableLayoutCell::CRow* CTableLayoutCell::GetCurrentRow()
{
    // m_rowInsertion points just past the current row, so that AddRow inserts after it. At begin()
    // there is no current row, and m_cellInsertion must not be used.
    return m_rowInsertion == m_rows.begin() ? nullptr : std::prev(m_rowInsertion)->get();
}

void CTableLayoutCell::ResetInsertionToEnd()
{
    m_rowInsertion = m_rows.end();
    if (CRow* row = GetCurrentRow())
        m_cellInsertion = row->elements.end();
}

// m_columnCount is the largest cellCount of the rows, hidden cells included. The geometry code
// indexes columns by visible cells, of which a row has at most cellCount, so those indexes stay
// inside arrays of m_columnCount entries.
void CTableLayoutCell::RecountColumns()
{
    m_columnCount = 0;
    for (const auto& row : m_rows)
        m_columnCount = std::max(m_columnCount, row->cellCount);
}

// Visits rows top to bottom and cells left to right, hidden ones too but not parked ones. Layout
// relies on two visits giving the same order.
template <class F> void CTableLayoutCell::ForEachCell(F&& f)
{
    for (const auto& row : m_rows)
        for (CLayoutElement& element : row->elements)
            f(element);
}

ITableLayoutRow* CTableLayoutCell::AddRow(const CTableRowOptions& options)
{
    const auto inserted = m_rows.insert(m_rowInsertion, std::make_unique<CRow>(*this, options));
    m_rowInsertion = std::next(inserted);
    m_cellInsertion = (*inserted)->elements.end();
    ++m_rowCount;
    Invalidate();
    return inserted->get();
}

// Also the way a row deletes itself through CRow::Remove, so the caller must not touch the row
// afterwards. An unknown row removes nothing but still moves the insertion point to the end.
void CTableLayoutCell::RemoveRow(ITableLayoutRow* row)
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& r) { return r.get() == row; });
    if (found != m_rows.end()) {
        // Holding the row here keeps cellCount readable after the erase, and its cells are
        // destroyed only when the list and the counts no longer include it.
        std::unique_ptr<CRow> removed = std::move(*found);
        m_rows.erase(found);
        --m_rowCount;
        // Only a row as wide as the table can lower the column count when it goes.
        if (removed->cellCount == m_columnCount)
            RecountColumns();
        removed.reset();
        // m_rowInsertion or m_cellInsertion may have pointed into the removed row, so both are set
        // anew before Invalidate.
        ResetInsertionToEnd();
        Invalidate();
    }
    ResetInsertionToEnd();
}

// Null, or a row the table doesn't hold, puts the insertion point before the first row: AddCell
// then returns null until a row is added or chosen. Choosing the row that is already current keeps
// the insertion point inside it.
void CTableLayoutCell::SetInsertionRow(ITableLayoutRow* row)
{
    if (row == GetInsertionRow())
        return;
    m_rowInsertion = m_rows.begin();
    if (row) {
        const auto found =
            std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& r) { return r.get() == row; });
        if (found != m_rows.end())
            m_rowInsertion = std::next(found);
    }
    if (CRow* current = GetCurrentRow())
        m_cellInsertion = current->elements.end();
}

ITableLayoutRow* CTableLayoutCell::GetInsertionRow()
{
    return GetCurrentRow();
}

// --- Cells ---

ILayoutOptions* CTableLayoutCell::AddCell(ILayoutCell* cell, const CLayoutOptions& options, int owned)
{
    CRow* row = GetCurrentRow();
    if (!cell || !row)
        return nullptr;
    // Inserting before m_cellInsertion leaves that iterator valid, so successive calls add cells
    // in calling order.
    CLayoutElement& element = *row->elements.insert(m_cellInsertion, CLayoutElement{cell, options, owned});
    cell->SetParent(this, &element.options);
    m_columnCount = std::max(m_columnCount, ++row->cellCount);
    Invalidate();
    element.options.GetChangedEvent().Connect(&m_changeCommand);
    return &element.options;
}

template <class Take> void CTableLayoutCell::TakeOutOfRow(ILayoutCell* cell, Take take)
{
    for (const auto& row : m_rows) {
        const auto found = std::find_if(row->elements.begin(), row->elements.end(),
                                        [&](const CLayoutElement& e) { return e.cell == cell; });
        if (found == row->elements.end())
            continue;
        // Disconnected before take runs, because take may destroy the element together with its
        // options. It also means a parked element is no longer connected.
        found->options.GetChangedEvent().Disconnect(&m_changeCommand);
        take(*row, found);
        --row->cellCount;
        RecountColumns();
        // The insertion point may have been the element just taken out, so in the current row it
        // moves to the row's end.
        if (row.get() == GetCurrentRow())
            m_cellInsertion = row->elements.end();
        Invalidate();
        return;
    }
}

// Parked cells are looked up first, as they are in no row. A cell is deleted only if destroy is
// set and owned is 1; otherwise just its element goes.
void CTableLayoutCell::RemoveCell(ILayoutCell* cell, bool destroy)
{
    if (RemoveParked(m_parked, cell, destroy))
        return;
    TakeOutOfRow(cell, [&](CRow& row, CCells::iterator found) {
        if (found->owned == 1 && destroy)
            delete found->cell;
        row.elements.erase(found);
    });
}

void CTableLayoutCell::ParkCell(ILayoutCell* cell)
{
    TakeOutOfRow(cell, [&](CRow& row, CCells::iterator found) {
        CParked parked;
        parked.row = &row;
        // Remembers the left neighbour rather than an index; null means the cell was first in its
        // row.
        parked.before = found == row.elements.begin() ? nullptr : std::prev(found)->cell;
        // splice moves the list node itself, so the options keep the address that the cell was
        // given in AddCell.
        parked.element.splice(parked.element.end(), row.elements, found);
        m_parked.push_back(std::move(parked));
    });
}

void CTableLayoutCell::UnparkCell(ILayoutCell* cell)
{
    const auto parked = FindParked(m_parked, cell);
    if (parked == m_parked.end())
        return;
    // The remembered row pointer is only compared with the rows present, and the elements are
    // reached through the row found.
    const auto row =
        std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& r) { return r.get() == parked->row; });
    if (row == m_rows.end())
        return;
    CCells& elements = (*row)->elements;
    parked->element.front().options.GetChangedEvent().Connect(&m_changeCommand);
    elements.splice(UnparkPlace(elements, parked->before), parked->element);
    m_parked.erase(parked);
    m_columnCount = std::max(m_columnCount, ++(*row)->cellCount);
    if (row->get() == GetCurrentRow())
        m_cellInsertion = elements.end();
    Invalidate();
}

// Makes the cell's row current and the place right after the cell the insertion point. Null means
// the start of the current row; a cell that is in no row means the end of the last row.
void CTableLayoutCell::SetInsertionCell(ILayoutCell* cell)
{
    if (cell == GetInsertionCell())
        return;
    if (!cell) {
        if (CRow* row = GetCurrentRow())
            m_cellInsertion = row->elements.begin();
        return;
    }
    for (auto r = m_rows.begin(); r != m_rows.end(); ++r) {
        const auto found = std::find_if((*r)->elements.begin(), (*r)->elements.end(),
                                        [&](const CLayoutElement& e) { return e.cell == cell; });
        if (found != (*r)->elements.end()) {
            m_rowInsertion = std::next(r);
            m_cellInsertion = std::next(found);
            return;
        }
    }
    ResetInsertionToEnd();
}

ILayoutCell* CTableLayoutCell::GetInsertionCell()
{
    CRow* row = GetCurrentRow();
    if (!row || m_cellInsertion == row->elements.begin())
        return nullptr;
    return std::prev(m_cellInsertion)->cell;
}

void CTableLayoutCell::Clear()
{
    // Destroying the rows disconnects their options and deletes their owned cells. Parked elements
    // were disconnected when parked, so below only their owned cells remain to be deleted.
    m_rows.clear();
    for (CParked& parked : m_parked)
        for (CLayoutElement& element : parked.element)
            if (element.owned == 1)
                delete element.cell;
    m_parked.clear();
    m_columnCount = 0;
    m_rowCount = 0;
    m_columnWidths.clear();
    m_rowHeights.clear();
    // The old iterator may have pointed to a row that is now gone.
    m_rowInsertion = m_rows.end();
    Invalidate();
}

void CTableLayoutCell::SetAutoLayout(bool enable, bool apply)
{
    // The cells are switched with apply off, so only the table's own call below carries the
    // caller's wish to apply.
    ForEachCell([&](CLayoutElement& e) { e.cell->SetAutoLayout(enable, false); });
    CLayoutCell::SetAutoLayout(enable, apply);
}

bool CTableLayoutCell::EnableNotifications(bool on)
{
    const bool previous = CLayoutCell::EnableNotifications(on);
    ForEachCell([&](CLayoutElement& e) { e.cell->EnableNotifications(on); });
    return previous;
}

void CTableLayoutCell::SyncVisibility()
{
    ForEachCell([&](CLayoutElement& e) { e.cell->SyncVisibility(); });
}

// --- Geometry ---

namespace {

// Zero counts as a set height: a row with height 0 is fixed and does not grow with its cells.
bool IsAutoRow(const CTableRowOptions& options)
{
    return options.height < 0 && options.relativeHeight < 0.0;
}

// Spacing, margins and heights come from skins: sums are taken wide and held to int's range.
int ClampToInt(int64_t value)
{
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

// Computes column widths, row heights and the content size, margins and spacing included. With
// full set, rows that have a share of the height count as 0; without it they keep the height
// ApplyShares gave them. Three columns of 40, 30 and 0 with spacing 5 and margin 10 give 70 + 10 +
// 20 = 100: an empty column still costs its spacing.
void CTableLayoutCell::Measure(bool full)
{
    if (m_columnCount == 0)
        return; // no cells: the content size keeps its last value
    m_columnWidths.assign(std::size_t(m_columnCount), 0);
    // Resized only on a mismatch and not zeroed, because a pass with full off must find the
    // heights of share rows from ApplyShares.
    if (m_rowHeights.size() != std::size_t(m_rowCount))
        m_rowHeights.resize(std::size_t(m_rowCount));
    std::size_t i = 0;
    int64_t contentHeight = int64_t(m_rowCount - 1) * m_rowSpacing + 2 * int64_t(m_vMargin);
    for (const auto& row : m_rows) {
        const bool autoRow = IsAutoRow(row->options);
        if (autoRow)
            m_rowHeights[i] = 0;
        std::size_t j = 0;
        for (const CLayoutElement& element : row->elements) {
            if (!element.cell->IsVisible())
                continue; // the following cells move one column to the left
            const C2DSize s = GetCellSize(element, full);
            m_columnWidths[j] = std::max(m_columnWidths[j], s.width);
            if (autoRow)
                m_rowHeights[i] = std::max(m_rowHeights[i], s.height);
            ++j;
        }
        if (row->options.height >= 0)
            m_rowHeights[i] = row->options.height;
        else if (row->options.relativeHeight >= 0.0 && full)
            m_rowHeights[i] = 0;
        if (row->options.height >= 0 || autoRow || (row->options.relativeHeight > 0.0 && !full))
            contentHeight += m_rowHeights[i];
        ++i;
    }
    const int64_t contentWidth = int64_t(m_columnCount - 1) * m_columnSpacing + 2 * int64_t(m_hMargin) +
                                 std::accumulate(m_columnWidths.begin(), m_columnWidths.end(), int64_t(0));
    m_contentSize = C2DSize(ClampToInt(contentWidth), ClampToInt(contentHeight));
}

void CTableLayoutCell::Layout(const C2DDoublePoint& origin, const C2DPoint& position)
{
    // In a hidden table the cells are still called, at zero, while the table's own origin and
    // position keep their last values.
    if (!IsVisibleInTree()) {
        ForEachCell([](CLayoutElement& e) { e.cell->Layout(C2DDoublePoint(0.0, 0.0), C2DPoint(0, 0)); });
        return;
    }
    PlaceAt(origin, position);
    std::vector<bool> notifying;
    // The steps below resize cells, so their notifications are off meanwhile. Each former state is
    // kept in visiting order, so a cell that was already silent stays silent at the end.
    ForEachCell([&](CLayoutElement& e) { notifying.push_back(e.cell->EnableNotifications(false)); });
    if (m_columnWidths.size() != std::size_t(m_columnCount) || m_rowHeights.size() != std::size_t(m_rowCount))
        Measure(true);
    // Fails only when the rows hold no cells, as Measure then returns before sizing the arrays.
    // There is nothing to place in that case.
    if (m_columnWidths.size() == std::size_t(m_columnCount) && m_rowHeights.size() == std::size_t(m_rowCount)) {
        std::vector<double> columnFlex(std::size_t(m_columnCount), 0.0);
        if (ApplyShares(columnFlex))
            Measure(false);
        if (StretchRowsAndColumns(columnFlex))
            Measure(false);
        Place(origin);
    }
    auto on = notifying.begin();
    ForEachCell([&](CLayoutElement& e) {
        if (*on++)
            e.cell->EnableNotifications(true);
    });
}

// Gives rows and cells the sizes set as shares and collects in columnFlex the largest weight among
// each column's visible cells. The result tells Layout to measure again. In a table 220 high with
// margin 10, a row share of 0.5 gives (220 - 20) * 0.5 = 100; spacing is not deducted.
bool CTableLayoutCell::ApplyShares(std::vector<double>& columnFlex)
{
    const C2DSize table = GetSize();
    bool changed = false;
    std::size_t i = 0;
    for (const auto& row : m_rows) {
        if (row->options.relativeHeight >= 0.0 && row->options.height < 0) {
            m_rowHeights[i] =
                TruncateToInt((double(table.height) - 2.0 * m_vMargin) * row->options.relativeHeight);
            changed = true;
        }
        std::size_t j = 0;
        for (const CLayoutElement& element : row->elements) {
            const C2DSize old = GetCellSize(element, false);
            C2DSize size = old;
            if (element.options.GetRelativeWidthValue() >= 0.0) // a share of the whole inner width
                size.width = TruncateToInt((double(table.width) - 2.0 * m_hMargin) *
                                           element.options.GetRelativeWidthValue());
            if (element.options.GetRelativeHeightValue() >= 0.0) // a share of the row
                size.height = TruncateToInt(m_rowHeights[i] * element.options.GetRelativeHeightValue());
            const bool visible = element.cell->IsVisible();
            if (size != old) {
                SetCellSize(element, size);
                // A hidden cell is resized too, but Measure skips it, so its change calls for no
                // new measuring.
                changed |= visible;
            }
            if (visible) {
                columnFlex[j] = std::max(columnFlex[j], element.options.GetFlexValue());
                ++j;
            }
        }
        ++i;
    }
    return changed;
}

// Shares the difference between the table's size and the content size by weight; it is negative
// when the content is larger, and then takes size away. It needs m_contentSize measured after the
// shares were applied.
bool CTableLayoutCell::StretchRowsAndColumns(const std::vector<double>& columnFlex)
{
    const C2DSize table = GetSize();
    bool changed = false;
    if (table.height != m_contentSize.height) {
        double totalRowFlex = 0.0;
        for (const auto& row : m_rows)
            totalRowFlex += row->options.flex;
        const double per =
            totalRowFlex == 0.0 ? 0.0 : (double(table.height) - m_contentSize.height) / totalRowFlex;
        double acc = 0.0;
        std::size_t i = 0;
        for (const auto& row : m_rows) {
            if (row->options.flex != 0.0) {
                acc += per * row->options.flex;
                const int k = RoundToInt(acc);
                // Carries the rounding error to the next row, so the parts add up to the whole: 10
                // over three rows of weight 1 is dealt out as 3, 4, 3.
                acc -= k;
                m_rowHeights[i] = AddSaturated(m_rowHeights[i], k);
                changed = true;
            }
            ++i;
        }
    }
    const double totalColumnFlex = std::accumulate(columnFlex.begin(), columnFlex.end(), 0.0);
    const double per =
        totalColumnFlex == 0.0 ? 0.0 : (double(table.width) - m_contentSize.width) / totalColumnFlex;
    std::size_t i = 0;
    for (const auto& row : m_rows) {
        // Starts again in each row, so rows with the same weights round the same way and their
        // columns agree.
        double acc = 0.0;
        std::size_t j = 0;
        for (const CLayoutElement& element : row->elements) {
            if (!element.cell->IsVisible())
                continue;
            const double flex = element.options.GetFlexValue();
            const C2DSize s = GetCellSize(element, false);
            C2DSize size = s;
            if (flex != 0.0 && columnFlex[j] != 0.0) {
                acc += flex * per;
                const int k = RoundToInt(acc);
                acc -= k;
                // A cell takes its weight's part of the measured column plus its part of the
                // difference. In a column 60 wide with weight 2 and 15 per unit of weight, a cell
                // of weight 2 gets 60 + 30 = 90 and one of weight 1 gets 30 + 15 = 45.
                size.width = AddSaturated(RoundToInt(m_columnWidths[j] * flex / columnFlex[j]), k);
            }
            // Row heights may have changed since ApplyShares, so the cell's share of its row is
            // taken again.
            if (element.options.GetRelativeHeightValue() >= 0.0)
                size.height = TruncateToInt(m_rowHeights[i] * element.options.GetRelativeHeightValue());
            if (size != s) {
                SetCellSize(element, size);
                changed = true;
            }
            ++j;
        }
        ++i;
    }
    return changed;
}

// Places the cells from the final arrays and sizes nothing. Coordinates leave out the margins,
// although m_contentSize includes them.
void CTableLayoutCell::Place(const C2DDoublePoint& origin)
{
    const C2DSize table = GetSize();
    int y = 0;
    int x0 = 0;
    if (table.height != m_contentSize.height) {
        const int64_t free = int64_t(table.height) - m_contentSize.height;
        y = ClampToInt(m_vContentAlign == 1 ? free / 2 : m_vContentAlign == 2 ? free : 0);
    }
    if (table.width != m_contentSize.width) {
        // Negative when the content is wider than the table: 340 in 300 gives -40, and centred
        // content starts at -20, overlapping both sides equally.
        const int64_t free = int64_t(table.width) - m_contentSize.width;
        x0 = ClampToInt(m_hContentAlign == 1 ? free / 2 : m_hContentAlign == 2 ? free : 0);
    }
    std::size_t i = 0;
    for (const auto& row : m_rows) {
        int x = x0;
        std::size_t j = 0;
        for (const CLayoutElement& element : row->elements) {
            if (!element.cell->IsVisible()) {
                // A hidden cell takes no column, just as in Measure; x and j must skip it in both
                // places or the widths would belong to the wrong cells.
                element.cell->Layout(C2DDoublePoint(0.0, 0.0), C2DPoint(0, 0));
                continue;
            }
            const C2DSize s = GetCellSize(element, false);
            const int64_t width = m_columnWidths[j], height = m_rowHeights[i];
            const int hAlign = element.options.GetHAlign(), vAlign = element.options.GetVAlign();
            // A cell 50 wide in a column 80 wide at x = 100 lands at 100, 115 or 130 for start,
            // center or end. An unknown alignment gives 0, not the column's start.
            const int px = ClampToInt(hAlign == 0   ? x
                                    : hAlign == 1 ? x + (width - s.width) / 2
                                    : hAlign == 2 ? x + width - s.width
                                                  : 0);
            const int py = ClampToInt(vAlign == 0   ? y
                                    : vAlign == 1 ? y + (height - s.height) / 2
                                    : vAlign == 2 ? y + height - s.height
                                                  : 0);
            // The position reported to the cell is relative to the top of its row.
            element.cell->Layout(ChildOrigin(origin, C2DPoint(px, py)), C2DPoint(px, ClampToInt(int64_t(py) - y)));
            x = ClampToInt(x + width + m_columnSpacing);
            ++j;
        }
        y = ClampToInt(int64_t(y) + m_rowHeights[i] + m_rowSpacing);
        ++i;
    }
}

} // namespace Orlo::Layout
