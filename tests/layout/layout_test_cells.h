#pragma once

#include "layout/layout_cell.h"

namespace Orlo::Layout::Testing {

// A leaf with a natural size it returns to whenever it recomputes, as a widget cell does.
class CBox final : public CLayoutCell
{
public:
    explicit CBox(C2DSize natural = {}) : m_natural(natural) {}

    void SetNatural(C2DSize natural)
    {
        m_natural = natural;
        Invalidate();
    }
    void Clear() override {}
    void UpdateSize() override
    {
        if (!m_sizeDirty.IsDirty())
            return;
        SetLayoutSize(m_natural);
        m_sizeDirty.ClearDirty();
    }
    void Layout(const C2DDoublePoint& origin, const C2DPoint& position) override
    {
        PlaceAt(origin, position);
        ++layouts;
    }

    int layouts = 0;

private:
    C2DSize m_natural;
};

} // namespace Orlo::Layout::Testing
