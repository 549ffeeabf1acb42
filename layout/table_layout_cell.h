#pragma once

#include <list>
#include <memory>
#include <vector>

#include "layout/group_layout_cell.h"

namespace Orlo::Layout {

// How a table sizes one row: a share of the table's inner height, a fixed height (negative:
// none) and a stretch weight. Without either height the row is as tall as its tallest cell.
struct CTableRowOptions
{
    double relativeHeight = -1.0;
    int height = -1;
    double flex = 0.0;
};

class ITableLayoutRow
{
public:
    // Removes and deletes the row through its table.
    virtual void Remove() = 0;
    virtual ~ITableLayoutRow() = default;
};

// Rows of cells: the k-th visible cell of every row falls into column k, a column is as wide as
// its widest cell, a row as tall as its tallest cell or its own height. No spans.
class CTableLayoutCell : public CBaseGroupLayoutCell
{
public:
    class CRow : public virtual ITableLayoutRow
    {
    public:
        CRow(CTableLayoutCell& table, const CTableRowOptions& options) : options(options), table(table) {}
        ~CRow() override;
        CRow(const CRow&) = delete;
        CRow& operator=(const CRow&) = delete;

        void Remove() override { table.RemoveRow(this); }

        std::list<CLayoutElement> elements;
        CTableRowOptions options;
        int cellCount = 0;
        CTableLayoutCell& table;
    };

    CTableLayoutCell(int width, int height, int hMargin, int vMargin, int columnSpacing, int rowSpacing);
    ~CTableLayoutCell() override;

    // The new row becomes the current row: later cells go into it.
    ITableLayoutRow* AddRow(const CTableRowOptions& options);
    virtual void RemoveRow(ITableLayoutRow* row);
    virtual void SetInsertionRow(ITableLayoutRow* row);
    virtual ITableLayoutRow* GetInsertionRow();

    // IGroupLayoutCell
    ILayoutOptions* AddCell(ILayoutCell* cell, const CLayoutOptions& options, int owned) override;
    void RemoveCell(ILayoutCell* cell, bool destroy) override;
    // A parked cell goes back into its row, which must still be there (else it stays parked).
    void ParkCell(ILayoutCell* cell) override;
    void UnparkCell(ILayoutCell* cell) override;
    void SetInsertionCell(ILayoutCell* cell) override;
    ILayoutCell* GetInsertionCell() override;

    // ILayoutCell
    void Clear() override;
    void SetAutoLayout(bool enable, bool apply) override;
    bool EnableNotifications(bool on) override;
    void SyncVisibility() override;
    void Layout(const C2DDoublePoint& origin, const C2DPoint& position) override;

    void Measure(bool full) override;

    int GetColumnCount() const { return m_columnCount; }
    int GetRowCount() const { return m_rowCount; }

private:
    using CRows = std::list<std::unique_ptr<CRow>>;
    using CCells = std::list<CLayoutElement>;
    CRow* GetCurrentRow();
    void ResetInsertionToEnd();
    void RecountColumns();
    template <class F> void ForEachCell(F&& f);
    // Takes cell's element out of the row that holds it (take erases or moves it), then counts the
    // row and the columns again; nothing when no row holds it.
    template <class Take> void TakeOutOfRow(ILayoutCell* cell, Take take);
    bool ApplyShares(std::vector<double>& columnFlex);
    bool StretchRowsAndColumns(const std::vector<double>& columnFlex);
    void Place(const C2DDoublePoint& origin);

    int m_columnSpacing;
    int m_rowSpacing;
    int m_columnCount = 0;
    int m_rowCount = 0;
    std::vector<int> m_columnWidths;
    std::vector<int> m_rowHeights;
    // A parked cell: its element, moved whole (the options keep their address), its row and the
    // cell it followed there.
    struct CParked
    {
        CCells element;
        CRow* row = nullptr;
        ILayoutCell* before = nullptr;
    };

    CRows m_rows;
    CCells::iterator m_cellInsertion;
    CRows::iterator m_rowInsertion = m_rows.end();
    std::vector<CParked> m_parked;
};

} // namespace Orlo::Layout
