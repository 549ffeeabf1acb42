#pragma once

#include <cstdint>

#include "core/dirty.h"
#include "core/event_provider.h"
#include "core/geometry.h"
#include "graphics/draw_surface.h"

namespace Orlo::Layout {

using Core::C2DPoint;
using Core::C2DSize;
using Core::C2DVector;
using Graphics::C2DDoublePoint;

// Halves away from zero: the rounding of the whole layout engine. Saturates at int's range;
// NaN gives 0.
int RoundToInt(double value);
// Toward zero, with the same saturation.
int TruncateToInt(double value);
// a + b held to int's range.
int AddSaturated(int a, int b);

// How a parent places one child: alignment (0 start, 1 center, 2 end), explicit position, size as
// a share of the parent's inner size (negative: none) and stretch weight (0: none).
class ILayoutOptions
{
public:
    virtual void SetVAlign(int align) = 0;
    virtual void SetHAlign(int align) = 0;
    virtual void SetHPosition(int x) = 0;
    virtual void SetVPosition(int y) = 0;
    virtual void SetRelativeWidth(float share) = 0;
    virtual void SetRelativeHeight(float share) = 0;
    virtual void SetFlex(float flex) = 0;
    virtual int GetVAlign() const = 0;
    virtual int GetHAlign() const = 0;
    virtual int GetHPosition() const = 0;
    virtual int GetVPosition() const = 0;
    virtual float GetRelativeWidth() const = 0;
    virtual float GetRelativeHeight() const = 0;
    virtual float GetFlex() const = 0;
    virtual Core::IEventProvider& GetChangedEvent() = 0;
    virtual ~ILayoutOptions() = default;
};

// A copy takes the values and the set flags, never the listeners.
class CLayoutOptions : public virtual ILayoutOptions
{
public:
    CLayoutOptions() = default;
    CLayoutOptions(const CLayoutOptions&) = default;
    CLayoutOptions& operator=(const CLayoutOptions&) = default;

    void SetVAlign(int align) override;
    void SetHAlign(int align) override;
    void SetHPosition(int x) override;
    void SetVPosition(int y) override;
    void SetRelativeWidth(float share) override;
    void SetRelativeHeight(float share) override;
    void SetFlex(float flex) override;
    int GetVAlign() const override { return m_vAlign; }
    int GetHAlign() const override { return m_hAlign; }
    int GetHPosition() const override { return m_hPosition; }
    int GetVPosition() const override { return m_vPosition; }
    float GetRelativeWidth() const override { return float(m_relativeWidth); }
    float GetRelativeHeight() const override { return float(m_relativeHeight); }
    float GetFlex() const override { return float(m_flex); }
    Core::IEventProvider& GetChangedEvent() override { return m_changed; }

    bool IsHPositionSet() const { return m_hPositionSet; }
    bool IsVPositionSet() const { return m_vPositionSet; }
    double GetRelativeWidthValue() const { return m_relativeWidth; }
    double GetRelativeHeightValue() const { return m_relativeHeight; }
    double GetFlexValue() const { return m_flex; }

private:
    template <class T> void Store(T& field, T value);

    int m_hAlign = 1;
    int m_vAlign = 1;
    int m_hPosition = 0;
    int m_vPosition = 0;
    bool m_hPositionSet = false;
    bool m_vPositionSet = false;
    double m_relativeWidth = -1.0;
    double m_relativeHeight = -1.0;
    double m_flex = 0.0;
    Core::CEventProvider m_changed;
};

class IGroupLayoutCell;

// A node of the layout tree. GetSize is the current size in the cell's own units; a parent sees
// it times the cell's zoom. SetSize (of I2DSize) fixes both dimensions; parents and UpdateSize
// change the size through SetLayoutSize, which keeps fixed dimensions.
class ILayoutCell : public virtual Graphics::I2DSize
{
public:
    virtual void Clear() = 0;
    virtual void Reapply() = 0;
    virtual void ApplyLayout(const C2DDoublePoint& origin) = 0;
    virtual void UpdateSize() = 0;
    virtual void SyncVisibility() = 0;
    // origin: top-left in pixels; position: in the parent's units, inside its margins.
    virtual void Layout(const C2DDoublePoint& origin, const C2DPoint& position) = 0;
    virtual ILayoutCell* GetParent() const = 0;
    virtual void SetParent(IGroupLayoutCell* parent, ILayoutOptions* options) = 0;
    virtual void Detach() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsVisibleInTree() const = 0;
    virtual void SetZoom(double zoom) = 0;
    virtual double GetZoom() const = 0;
    virtual double GetAbsoluteZoom() const = 0;
    virtual void SetAutoLayout(bool enable, bool apply) = 0;
    virtual bool IsAutoLayout() const = 0;
    virtual void Invalidate() = 0;
    virtual bool EnableNotifications(bool on) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual C2DPoint GetPosition() const = 0;
    virtual Core::IEventProvider& GetPositionChangedEvent() = 0;
    virtual void SetHeight(const C2DSize& size) = 0;
    virtual void SetWidth(const C2DSize& size) = 0;
    virtual void SetMaximumSize(const C2DSize& size) = 0;
    virtual C2DSize GetMaximumSize() const = 0;
    virtual void SetMinimumSize(const C2DSize& size) = 0;
    virtual C2DSize GetMinimumSize() const = 0;
    virtual C2DVector GetOffset() const = 0;
    virtual void SetOffset(const C2DVector& offset) = 0;
    // The layout-driven size change: fixed dimensions and limits apply, the size event fires,
    // nothing is laid out.
    virtual void SetLayoutSize(const C2DSize& size) = 0;
    virtual ILayoutOptions* GetOptions() const = 0;
};

// While one lives, the cells that a change would lay out (a cell's own Invalidate, or its
// parent's that a child's new size asks for) are marked and laid out when the outermost batch
// ends, each once however many of its children changed, children before the parents they ask:
// 2,000 texts that each took a new size laid their column out 2,000 times. Batches nest. Used
// on the GUI thread, the cells' thread.
class CLayoutBatch
{
public:
    CLayoutBatch();
    ~CLayoutBatch();
    CLayoutBatch(const CLayoutBatch&) = delete;
    CLayoutBatch& operator=(const CLayoutBatch&) = delete;

    // The cells laid out on this thread, at once or at a batch's end (tests count passes with it).
    static uint64_t GetPassCount();
};

// The common cell: size with limits and fixed dimensions, zoom, visibility, offset, events and
// the rules by which a change lays the cell out or asks its parent to.
class CLayoutCell : public virtual ILayoutCell
{
public:
    CLayoutCell() = default;
    ~CLayoutCell() override;
    CLayoutCell(const CLayoutCell&) = delete;
    CLayoutCell& operator=(const CLayoutCell&) = delete;

    // IConst2DSize / I2DSize
    C2DSize GetSize() const override { return m_size; }
    Core::IEventProvider* GetSizeChangedEvent() override { return &m_sizeChanged; }
    void SetSize(const C2DSize& size) override;

    // ILayoutCell
    void Reapply() override;
    void ApplyLayout(const C2DDoublePoint& origin) override;
    void SyncVisibility() override {}
    ILayoutCell* GetParent() const override;
    void SetParent(IGroupLayoutCell* parent, ILayoutOptions* options) override;
    void Detach() override;
    void SetVisible(bool visible) override;
    bool IsVisible() const override { return m_visible; }
    bool IsVisibleInTree() const override;
    void SetZoom(double zoom) override;
    double GetZoom() const override { return m_zoom; }
    double GetAbsoluteZoom() const override;
    void SetAutoLayout(bool enable, bool apply) override;
    bool IsAutoLayout() const override { return m_autoLayout; }
    void Invalidate() override;
    bool EnableNotifications(bool on) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    C2DPoint GetPosition() const override { return m_position; }
    Core::IEventProvider& GetPositionChangedEvent() override { return m_positionChanged; }
    void SetHeight(const C2DSize& size) override;
    void SetWidth(const C2DSize& size) override;
    void SetMaximumSize(const C2DSize& size) override;
    C2DSize GetMaximumSize() const override { return m_maximumSize; }
    void SetMinimumSize(const C2DSize& size) override;
    C2DSize GetMinimumSize() const override { return m_minimumSize; }
    C2DVector GetOffset() const override { return m_offset; }
    void SetOffset(const C2DVector& offset) override;
    void SetLayoutSize(const C2DSize& size) override;
    ILayoutOptions* GetOptions() const override { return m_options; }

    C2DDoublePoint GetOrigin() const { return m_origin; }

protected:
    virtual void OnSizeChanged();
    virtual void OnOffsetChanged();
    // The common part of every Layout: keeps the origin and announces a new position.
    void PlaceAt(const C2DDoublePoint& origin, const C2DPoint& position);
    // Lays out again at the stored origin and position.
    void LayoutInPlace();
    int ClampWidth(int width) const;
    int ClampHeight(int height) const;
    IGroupLayoutCell* GetParentGroup() const { return m_parent; }
    bool IsWidthFixed() const { return m_widthFixed; }
    bool IsHeightFixed() const { return m_heightFixed; }

    Core::CDirty m_sizeDirty{true};
    Core::CDirty m_placementDirty{false};

private:
    friend class CLayoutBatch;
    void ApplyPendingLayout();
    // True when an open batch takes the cell's layout over (marking it once).
    bool DeferToBatch();

    C2DVector m_offset;
    C2DDoublePoint m_origin;
    C2DPoint m_position;
    C2DSize m_size;
    C2DPoint m_savedPosition;
    C2DSize m_savedSize;
    Core::CEventProvider m_sizeChanged;
    Core::CEventProvider m_positionChanged;
    bool m_notifications = true;
    bool m_autoLayout = false;
    bool m_savedAutoLayout = false;
    int m_updateDepth = 0;
    bool m_visible = true;
    bool m_visibilityChanged = false;
    bool m_zoomChanged = false;
    double m_zoom = 1.0;
    IGroupLayoutCell* m_parent = nullptr;
    ILayoutOptions* m_options = nullptr;
    bool m_widthFixed = false;
    bool m_heightFixed = false;
    bool m_sizeChangePending = false;
    bool m_batched = false; // some batch of the thread holds the cell's layout
    C2DSize m_sizeAtMark; // the size when a batch took the cell's layout over
    C2DSize m_maximumSize{-1, -1};
    C2DSize m_minimumSize{-1, -1};
};

} // namespace Orlo::Layout
