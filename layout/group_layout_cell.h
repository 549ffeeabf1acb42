#pragma once

#include <algorithm>
#include <list>
#include <vector>

#include "core/command.h"
#include "layout/layout_cell.h"

namespace Orlo::Layout {

enum ELayoutType
{
    kLayoutRow = 0,        // side by side, left to right
    kLayoutColumn = 1,     // top to bottom
    kLayoutLayerStack = 2, // on top of each other
};

// A cell with children, each kept with the group's own copy of its options.
class IGroupLayoutCell : public virtual ILayoutCell
{
public:
    // The stored copy of the options (null for a null cell); owned: the group deletes the cell.
    virtual ILayoutOptions* AddCell(ILayoutCell* cell, const CLayoutOptions& options, int owned) = 0;
    virtual void RemoveCell(ILayoutCell* cell, bool destroy) = 0;
    // Takes a child out of the layout and keeps it, parent and options included (what holds the
    // options keeps working), until UnparkCell puts it back after the child that stood before it
    // (at the end when that one is not there): several go out last first and back first first.
    // RemoveCell and Detach let go of a parked child too.
    virtual void ParkCell(ILayoutCell* cell) = 0;
    virtual void UnparkCell(ILayoutCell* cell) = 0;
    // Later AddCell calls insert after this cell; null: at the beginning.
    virtual void SetInsertionCell(ILayoutCell* cell) = 0;
    virtual ILayoutCell* GetInsertionCell() = 0;
    virtual void SetAutoWidth(bool automatic) = 0;
    virtual void SetAutoHeight(bool automatic) = 0;
    // The declared size, used where the width or height is not automatic.
    virtual void SetGroupSize(const C2DSize& size) = 0;
    virtual void SetGroupWidth(int width) = 0;
    virtual void SetGroupHeight(int height) = 0;
    virtual void SetContentAlignment(const C2DPoint& alignment) = 0;
    virtual void SetHContentAlign(int align) = 0;
    virtual int GetHContentAlign() const = 0;
    virtual void SetVContentAlign(int align) = 0;
    virtual int GetVContentAlign() const = 0;
    virtual void SetHMargin(int margin) = 0;
    virtual int GetHMargin() const = 0;
    virtual void SetVMargin(int margin) = 0;
    virtual int GetVMargin() const = 0;
};

// One child of a group: the cell, the group's copy of its options, and whether it is owned.
struct CLayoutElement
{
    ILayoutCell* cell = nullptr;
    CLayoutOptions options;
    int owned = 0;
};

// Where a parked element goes back among elements: right after the cell it followed (null: first),
// or at the end when that cell is gone.
std::list<CLayoutElement>::iterator UnparkPlace(std::list<CLayoutElement>& elements, const ILayoutCell* before);

// The parked entry of cell among a group's or a table's (each entry holds its element whole).
template <class Parked>
typename std::vector<Parked>::iterator FindParked(std::vector<Parked>& parked, const ILayoutCell* cell)
{
    return std::find_if(parked.begin(), parked.end(), [&](const Parked& p) { return p.element.front().cell == cell; });
}

// Forgets cell's parked entry, deleting the cell when the entry owns it and destroy is set; false
// when cell is not parked.
template <class Parked> bool RemoveParked(std::vector<Parked>& parked, ILayoutCell* cell, bool destroy)
{
    const auto found = FindParked(parked, cell);
    if (found == parked.end())
        return false;
    if (found->element.front().owned == 1 && destroy)
        delete cell;
    parked.erase(found);
    return true;
}

// What groups and tables share: margins, declared size, content alignment, automatic size, the
// content size, and the command that lays the group out again when a child's options change.
class CBaseGroupLayoutCell : public CLayoutCell, public virtual IGroupLayoutCell
{
public:
    CBaseGroupLayoutCell(int hMargin, int vMargin);
    // The children groups measured on this thread so far: tests count a layout's work by it.
    static uint64_t GetMeasureCount();

    void SetAutoWidth(bool automatic) override;
    void SetAutoHeight(bool automatic) override;
    void SetGroupSize(const C2DSize& size) override;
    void SetGroupWidth(int width) override;
    void SetGroupHeight(int height) override;
    void SetContentAlignment(const C2DPoint& alignment) override;
    void SetHContentAlign(int align) override;
    int GetHContentAlign() const override { return m_hContentAlign; }
    void SetVContentAlign(int align) override;
    int GetVContentAlign() const override { return m_vContentAlign; }
    void SetHMargin(int margin) override;
    int GetHMargin() const override { return m_hMargin; }
    void SetVMargin(int margin) override;
    int GetVMargin() const override { return m_vMargin; }
    void UpdateSize() override;

    virtual void SetFitContent(bool fit);
    // Computes and stores the content size: what the visible children, margins and spacing need.
    // fullPass has the children measure themselves first and resets the working spacing.
    virtual void Measure(bool fullPass) = 0;
    // The child's size in the group's units (times its zoom). update: the child recomputes first
    // and a child that takes a share of the group counts with its minimum only.
    virtual C2DSize GetCellSize(const CLayoutElement& element, bool update);

    C2DSize GetContentSize() const { return m_contentSize; }

protected:
    // Sets a child's size given in the group's units.
    static void SetCellSize(const CLayoutElement& element, const C2DSize& size);
    // A child's pixel origin for its position in the content box, with this group's offset.
    C2DDoublePoint ChildOrigin(const C2DDoublePoint& origin, const C2DPoint& position) const;
    void OnOptionsChanged() { Invalidate(); }
    template <class T> void StoreAndInvalidate(T& field, T value);

    Core::TCommand<CBaseGroupLayoutCell> m_changeCommand{this, &CBaseGroupLayoutCell::OnOptionsChanged};
    int m_hMargin;
    int m_vMargin;
    C2DSize m_declaredSize;
    int m_hContentAlign = 0;
    int m_vContentAlign = 0;
    bool m_autoWidth = true;
    bool m_autoHeight = true;
    C2DSize m_contentSize;
};

// Rows, columns and layer stacks, with reflow (wrapping into several columns or rows), flex and
// flip (every pass in reverse order).
class CGroupLayoutCell : public CBaseGroupLayoutCell
{
public:
    CGroupLayoutCell(int width, int height, int hMargin, int vMargin, int spacing, int layoutType);
    CGroupLayoutCell(const C2DSize& size, int hMargin, int vMargin, int spacing, int layoutType);
    ~CGroupLayoutCell() override;

    // IGroupLayoutCell
    ILayoutOptions* AddCell(ILayoutCell* cell, const CLayoutOptions& options, int owned) override;
    void RemoveCell(ILayoutCell* cell, bool destroy) override;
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

    // Rows (type 0) and columns (1) in one line or wrapped into several; layer stacks (2); other
    // types keep the content size. Extents add in 64 bits and saturate to int.
    void Measure(bool fullPass) override;
    void MeasureHorizontal(bool fullPass);
    void MeasureVertical(bool fullPass);

    int GetLayoutType() const { return m_layoutType; }
    void SetLayoutType(int type);
    bool IsReflow() const { return m_reflow; }
    void SetReflow(bool reflow);
    void SetFlip(bool flip);
    void SetSpacing(int spacing);
    int GetSpacing() const { return m_spacing; }
    void SetSpacingFlex(double flex);
    double GetEffectiveSpacing() const { return m_effectiveSpacing; }

protected:
    // The group's pass over its children at origin, without taking origin as the cell's own (a
    // widget's cell places its children in the widget's coordinates, its own origin being the
    // widget's place in its parent).
    void PlaceContent(const C2DDoublePoint& origin);

private:
    using CElements = std::list<CLayoutElement>;
    template <class F> void ForEach(F&& f);
    bool IsColumn() const { return m_layoutType != kLayoutRow; }
    void MeasureLine(bool fullPass, bool column);
    void MeasureWrapped(bool fullPass, bool column);
    void MeasureStack(bool fullPass);
    // The working spacing, or the spacing while that is not finite.
    double GapSpacing() const;
    void ApplySharesAndFlex();
    // The pass, taking origin and *position as the cell's own unless position is null.
    void LayoutAt(const C2DDoublePoint& origin, const C2DPoint* position);
    void PlaceLine(const C2DDoublePoint& origin);
    void PlaceWrapped(const C2DDoublePoint& origin);
    void PlaceStack(const C2DDoublePoint& origin);

    // A parked child: its element, moved whole (the options keep their address), and the child
    // it followed.
    struct CParked
    {
        CElements element;
        ILayoutCell* before = nullptr;
    };

    CElements m_elements;
    CElements::iterator m_insertion = m_elements.end();
    std::vector<CParked> m_parked;
    int m_spacing;
    double m_spacingFlex = 0.0;
    double m_effectiveSpacing;
    int m_layoutType;
    bool m_reflow = false;
    bool m_flip = false;
};

} // namespace Orlo::Layout
