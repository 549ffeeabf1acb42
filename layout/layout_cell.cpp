#include "layout/layout_cell.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/work_clock.h"
#include "layout/group_layout_cell.h"

namespace Orlo::Layout {

namespace {

uint64_t NextBatchId()
{
    static thread_local uint64_t last = 0;
    return ++last;
}

struct CBatchState
{
    uint64_t id = NextBatchId(); // goes with the state when a work context swaps it
    int depth = 0;
    std::vector<CLayoutCell*> marked; // an entry counts while t_marks names this batch for it
    const CLayoutCell* running = nullptr;
    uint64_t passes = 0;
};

thread_local CBatchState t_batch;

// A host's call made while a modal loop of ours waits on its own stack, inside a batch there
// (a walk's), lays its cells out at once: deferred into the batch of a stack that waits, a
// text's new size reached its cell only when that loop ended.
CBatchState& BatchSlot()
{
    return t_batch;
}
[[maybe_unused]] const bool kBatchInContext = Core::TWorkContextPart<CBatchState, &BatchSlot>::Add();

// Which batch holds each marked cell, for all the thread's batches, the swapped-out ones too: a
// cell marked in a waiting loop's batch and changed again in a host's call meanwhile moves to the
// call's batch, and one destroyed meanwhile leaves here, so that the waiting batch's end, reading
// only what this names for it, never reaches it (it ran on the freed cell).
thread_local std::unordered_map<const CLayoutCell*, uint64_t> t_marks;

} // namespace

CLayoutBatch::CLayoutBatch()
{
    ++t_batch.depth;
}

CLayoutBatch::~CLayoutBatch()
{
    if (t_batch.depth > 1) {
        --t_batch.depth;
        return;
    }
    // Still open while the marked cells run: the parents they ask for are marked in turn, after
    // them, and run once.
    for (size_t i = 0; i < t_batch.marked.size(); ++i) {
        CLayoutCell* cell = t_batch.marked[i];
        const auto mark = t_marks.find(cell);
        if (mark == t_marks.end() || mark->second != t_batch.id)
            continue;
        t_marks.erase(mark);
        cell->m_batched = false;
        // A size taken meanwhile (a widget's cell follows its widget at once) is still a change
        // for the parent to lay out.
        if (cell->m_size != cell->m_sizeAtMark)
            cell->m_sizeChangePending = true;
        const CLayoutCell* outer = t_batch.running;
        t_batch.running = cell;
        cell->Invalidate();
        t_batch.running = outer;
    }
    t_batch.marked.clear();
    --t_batch.depth;
}

uint64_t CLayoutBatch::GetPassCount()
{
    return t_batch.passes;
}

bool CLayoutCell::DeferToBatch()
{
    if (t_batch.depth == 0 || t_batch.running == this)
        return false;
    const auto [mark, added] = t_marks.try_emplace(this, t_batch.id);
    if (!added && mark->second == t_batch.id)
        return true;
    if (added) {
        m_batched = true;
        m_sizeAtMark = m_size;
    }
    mark->second = t_batch.id;
    t_batch.marked.push_back(this);
    return true;
}

CLayoutCell::~CLayoutCell()
{
    if (m_batched)
        t_marks.erase(this);
}

int RoundToInt(double value)
{
    // Skins set stretch weights and sizes: beyond int's range saturates, NaN is 0.
    if (std::isnan(value))
        return 0;
    const double rounded = value >= 0.0 ? value + 0.5 : value - 0.5;
    if (rounded >= 2147483647.0)
        return INT_MAX;
    if (rounded <= -2147483648.0)
        return INT_MIN;
    return int(rounded);
}

int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT_MAX;
    if (value <= -2147483648.0)
        return INT_MIN;
    return int(value);
}

int AddSaturated(int a, int b)
{
    return int(std::clamp<int64_t>(int64_t(a) + b, INT_MIN, INT_MAX));
}

// --- Options ---

template <class T> void CLayoutOptions::Store(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    m_changed.Notify();
}

void CLayoutOptions::SetVAlign(int align)
{
    Store(m_vAlign, align);
}

void CLayoutOptions::SetHAlign(int align)
{
    Store(m_hAlign, align);
}

void CLayoutOptions::SetHPosition(int x)
{
    if (x == m_hPosition && m_hPositionSet)
        return;
    m_hPosition = x;
    m_hPositionSet = true;
    m_changed.Notify();
}

void CLayoutOptions::SetVPosition(int y)
{
    if (y == m_vPosition && m_vPositionSet)
        return;
    m_vPosition = y;
    m_vPositionSet = true;
    m_changed.Notify();
}

void CLayoutOptions::SetRelativeWidth(float share)
{
    Store(m_relativeWidth, double(share));
}

void CLayoutOptions::SetRelativeHeight(float share)
{
    Store(m_relativeHeight, double(share));
}

void CLayoutOptions::SetFlex(float flex)
{
    Store(m_flex, double(flex));
}

// --- Size ---

int CLayoutCell::ClampWidth(int width) const
{
    if (m_maximumSize.width >= 0)
        width = std::min(width, m_maximumSize.width);
    if (m_minimumSize.width >= 0)
        width = std::max(width, m_minimumSize.width); // the minimum wins over the maximum
    return width;
}

int CLayoutCell::ClampHeight(int height) const
{
    if (m_maximumSize.height >= 0)
        height = std::min(height, m_maximumSize.height);
    if (m_minimumSize.height >= 0)
        height = std::max(height, m_minimumSize.height);
    return height;
}

void CLayoutCell::SetSize(const C2DSize& size)
{
    m_widthFixed = true;
    m_heightFixed = true;
    if (size == m_size)
        return;
    const C2DSize clamped(ClampWidth(size.width), ClampHeight(size.height));
    if (clamped == m_size)
        return;
    m_size = clamped;
    OnSizeChanged();
}

void CLayoutCell::SetWidth(const C2DSize& size)
{
    m_widthFixed = true;
    if (size.width == m_size.width)
        return;
    const int width = ClampWidth(size.width);
    if (width == m_size.width)
        return;
    m_size.width = width;
    OnSizeChanged();
}

void CLayoutCell::SetHeight(const C2DSize& size)
{
    m_heightFixed = true;
    if (size.height == m_size.height)
        return;
    const int height = ClampHeight(size.height);
    if (height == m_size.height)
        return;
    m_size.height = height;
    OnSizeChanged();
}

void CLayoutCell::SetLayoutSize(const C2DSize& size)
{
    const C2DSize clamped(ClampWidth(m_widthFixed ? m_size.width : size.width),
                          ClampHeight(m_heightFixed ? m_size.height : size.height));
    if (clamped == m_size)
        return;
    m_size = clamped;
    m_sizeDirty.SetDirty();
    m_sizeChanged.Notify();
}

void CLayoutCell::SetMaximumSize(const C2DSize& size)
{
    if (size == m_maximumSize)
        return;
    m_maximumSize = size;
    Invalidate();
}

void CLayoutCell::SetMinimumSize(const C2DSize& size)
{
    if (size == m_minimumSize)
        return;
    m_minimumSize = size;
    Invalidate();
}

void CLayoutCell::OnSizeChanged()
{
    m_sizeDirty.SetDirty();
    m_sizeChangePending = true;
    m_sizeChanged.Notify();
    if (!m_autoLayout)
        return;
    m_sizeChangePending = false;
    if (m_parent) {
        m_parent->Invalidate();
    } else if (!DeferToBatch()) {
        UpdateSize();
        LayoutInPlace();
    }
}

// --- Placement ---

void CLayoutCell::SetOffset(const C2DVector& offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    OnOffsetChanged();
}

void CLayoutCell::OnOffsetChanged()
{
    m_placementDirty.SetDirty();
    if (m_autoLayout)
        LayoutInPlace();
}

void CLayoutCell::PlaceAt(const C2DDoublePoint& origin, const C2DPoint& position)
{
    m_origin = origin;
    m_placementDirty.ClearDirty();
    if (position == m_position)
        return;
    m_position = position;
    m_positionChanged.Notify();
}

// Copies, not the members: a layout stores the origin it is given, and a widget's cell lays its
// own group part out at the widget's inner origin first (handed the member, the cell kept that
// one, and its next layout in place moved the widget to its parent's top-left).
void CLayoutCell::LayoutInPlace()
{
    const C2DDoublePoint origin = m_origin;
    const C2DPoint position = m_position;
    Layout(origin, position);
}

void CLayoutCell::Reapply()
{
    const C2DDoublePoint origin = m_origin;
    ApplyLayout(origin);
}

void CLayoutCell::ApplyLayout(const C2DDoublePoint& origin)
{
    UpdateSize();
    Layout(origin, C2DPoint(0, 0));
}

// --- Tree ---

ILayoutCell* CLayoutCell::GetParent() const
{
    return m_parent;
}

void CLayoutCell::SetParent(IGroupLayoutCell* parent, ILayoutOptions* options)
{
    m_parent = parent;
    m_options = options;
}

void CLayoutCell::Detach()
{
    if (!m_parent)
        return;
    m_options = nullptr;
    IGroupLayoutCell* parent = m_parent;
    parent->RemoveCell(this, false);
    m_parent = nullptr;
}

void CLayoutCell::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    m_visibilityChanged = true;
    Invalidate();
}

bool CLayoutCell::IsVisibleInTree() const
{
    return m_visible && (!m_parent || m_parent->IsVisibleInTree());
}

void CLayoutCell::SetZoom(double zoom)
{
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    m_zoomChanged = true;
    Invalidate();
}

double CLayoutCell::GetAbsoluteZoom() const
{
    return m_parent ? m_zoom * m_parent->GetAbsoluteZoom() : m_zoom;
}

// --- Recomputation ---

void CLayoutCell::Invalidate()
{
    m_sizeDirty.SetDirty();
    if (!m_autoLayout || DeferToBatch())
        return;
    ++t_batch.passes;
    const bool wasEnabled = EnableNotifications(false);
    const C2DSize oldSize = GetSize();
    UpdateSize();
    if (m_options && m_options->GetFlex() == 0.0f) {
        // A share of the parent is the parent's to decide, not the content's.
        C2DSize size = GetSize();
        const bool relativeWidth = m_options->GetRelativeWidth() >= 0.0f;
        const bool relativeHeight = m_options->GetRelativeHeight() >= 0.0f;
        if (relativeWidth)
            size.width = oldSize.width;
        if (relativeHeight)
            size.height = oldSize.height;
        SetLayoutSize(size);
        if (relativeWidth && relativeHeight)
            m_zoomChanged = false;
    }
    bool byParent = false;
    if (m_parent) {
        if (m_sizeChangePending)
            byParent = true;
        else if (m_visible && (GetSize() != oldSize || m_zoomChanged))
            byParent = true;
        else
            byParent = m_visibilityChanged;
    }
    // Cleared before laying out, so that the parent's pass sees this change as handled.
    m_visibilityChanged = false;
    m_zoomChanged = false;
    m_sizeChangePending = false;
    if (byParent)
        m_parent->Invalidate();
    else
        LayoutInPlace();
    if (wasEnabled)
        EnableNotifications(true);
}

bool CLayoutCell::EnableNotifications(bool on)
{
    const bool previous = m_notifications;
    if (on == previous)
        return previous;
    m_notifications = on;
    m_sizeChanged.SetEnabled(on);
    m_positionChanged.SetEnabled(on);
    if (!on) {
        m_savedPosition = GetPosition();
        m_savedSize = GetSize();
    } else {
        if (GetSize() != m_savedSize)
            m_sizeChanged.Notify();
        if (GetPosition() != m_savedPosition)
            m_positionChanged.Notify();
    }
    return previous;
}

void CLayoutCell::ApplyPendingLayout()
{
    if (m_sizeDirty.IsDirty())
        Invalidate();
    else if (m_placementDirty.IsDirty())
        OnOffsetChanged();
}

void CLayoutCell::SetAutoLayout(bool enable, bool apply)
{
    m_autoLayout = enable;
    if (enable && apply)
        ApplyPendingLayout();
}

void CLayoutCell::BeginUpdate()
{
    if (++m_updateDepth == 1) {
        m_savedAutoLayout = IsAutoLayout();
        m_autoLayout = false;
    }
}

void CLayoutCell::EndUpdate()
{
    if (m_updateDepth == 0)
        return; // no matching BeginUpdate
    if (--m_updateDepth == 0 && m_savedAutoLayout) {
        m_autoLayout = true;
        ApplyPendingLayout();
    }
}

} // namespace Orlo::Layout
