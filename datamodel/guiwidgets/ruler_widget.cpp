#include "datamodel/guiwidgets/ruler_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "datamodel/guiwidgets/scale_steps.h"

namespace Orlo::DataModel::GUIWidgets {

CGUIRulerGraphics::CGUIRulerGraphics(Controls::IParamViewerConfig& config) : m_config(config)
{
    m_drawer.SetTransparent(true);
    m_labelText.SetMaxTextBytes(Objects::kMaxItemLabelBytes);
    m_config.GetChangedEvent()->AddListener(&m_redrawListener);
}

CGUIRulerGraphics::~CGUIRulerGraphics()
{
    m_config.GetChangedEvent()->Disconnect(&m_redrawListener);
}

void CGUIRulerGraphics::SetOrientation(int orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    InvalidateAll();
}

void CGUIRulerGraphics::SetTextMargin(int margin)
{
    if (margin == m_margin)
        return;
    m_margin = margin;
    InvalidateAll();
}

void CGUIRulerGraphics::SetCenteredText(bool centered)
{
    if (centered == m_centered)
        return;
    m_centered = centered;
    InvalidateAll();
}

void CGUIRulerGraphics::SetTextColor(const Core::CColor& color)
{
    if (color == m_drawer.GetTextColor())
        return;
    m_drawer.SetTextColor(color);
    InvalidateAll();
}

void CGUIRulerGraphics::SetTextFont(const Graphics::IFont& font)
{
    m_drawer.SetFont(font);
    InvalidateAll();
}

void CGUIRulerGraphics::FitHeightToText()
{
    m_drawer.SetAutoSizeBoth(true);
    m_drawer.FitSizeToText();
    const int height = m_drawer.GetSize().height;
    if (height != 0)
        SetSize({GetSize().width, height});
    m_drawer.SetAutoSizeBoth(false);
}

void CGUIRulerGraphics::Draw(Graphics::IDrawSurface& surface)
{
    const Objects::IConstParamInfo* info = m_config.GetParamInfo();
    if (!info)
        return;
    const Core::C2DSize size = GetSize();
    double count = m_config.GetVisiblePositionsCount();
    if (count == -1)
        count = size.width;
    const double p0 = m_config.GetDefaultPosition(false);
    if (!(count > 1) || !std::isfinite(p0))
        return;
    const double d = 1 / (count - 1);
    const bool vertical = m_orientation != 0;

    m_label.GetEditableInfo().CopyFrom(info);
    // A label longer than the ruler is not seen past it: its start is all that is made, measured
    // and drawn (a glyph takes a pixel at least, a character four bytes at most).
    const int extent = vertical ? size.height : size.width;
    const uint64_t labelBytes = std::max<uint64_t>(Objects::kMaxItemLabelBytes, 4 * uint64_t(std::max(extent, 0)));
    if (labelBytes != m_labelText.GetMaxTextBytes()) {
        m_labelText.SetMaxTextBytes(labelBytes);
        m_labelText.UpdateText();
    }
    m_drawer.SetAutoSize(!vertical, vertical);
    m_drawer.SetSize(size);
    m_drawer.FitSizeToText();

    const double span = extent - 2.0 * m_margin - 1;
    // Where a position's label stands along the ruler.
    auto place = [&](double p) {
        const double u = ScalePixel(p, span);
        return vertical ? size.height - u - m_margin : u + m_margin;
    };
    // Labels stick out of their place by up to their own size: draw those within a ruler's
    // length of the clip.
    const Geometry::Rectangle<double> clip = surface.GetClipping().GetClipExtents();
    const double lo = (vertical ? clip.y : clip.x) - extent;
    const double hi = (vertical ? clip.y + clip.height : clip.x + clip.width) + extent;
    int firstHeight = 0;
    auto drawLabel = [&](double p, bool first) {
        const double a = place(p);
        if (!(a >= lo && a <= hi))
            return;
        m_label.SetValue(m_config.PositionToValue(p) + 0.0); // never "-0"
        if (first)
            m_labelText.UpdateText(); // the description may have changed under the same value
        if (m_drawer.IsStale()) // changed by a paint without a text budget: placed by its size
            m_drawer.FitSizeToText();
        const Core::C2DSize label = m_drawer.GetSize();
        if (first)
            firstHeight = label.height;
        const int at = int(a);
        Core::C2DPoint origin;
        if (vertical)
            origin = {0, m_centered ? at - firstHeight / 2 : at};
        else
            origin = {m_centered ? at - label.width / 2 : at, 0};
        Graphics::DrawDrawerAt(m_drawer, surface, origin, 1.0);
    };

    drawLabel(p0, true);
    // From the clip, not by stepping: between -d/2 and 1 + d/2 only, at most one per pixel.
    const double from = vertical ? size.height - m_margin - (clip.y + clip.height) : clip.x - m_margin;
    const double to = vertical ? size.height - m_margin - clip.y : clip.x + clip.width - m_margin;
    const ScaleSteps steps = FindScaleSteps(p0, d, span, from - extent, to + extent);
    if (steps.IsEmpty())
        return;
    const double kMin = std::ceil(-0.5 - p0 / d);
    const double kMax = std::floor((1 + d / 2 - p0) / d);
    auto drawStep = [&](double k) { drawLabel(p0 + k * d, false); };
    ForEachScaleStep(WalkScaleSteps(steps, true, kMin, kMax), drawStep);
    ForEachScaleStep(WalkScaleSteps(steps, false, kMin, kMax), drawStep);
}

CGUIRuler::CGUIRuler(const Objects::IConstParamInfo* info) : m_config(info), m_graphics(m_config)
{
    ConnectGraphics();
    SetMouseSensitive(false);
}

CGUIRuler::~CGUIRuler()
{
    DisconnectGraphics();
}

} // namespace Orlo::DataModel::GUIWidgets
