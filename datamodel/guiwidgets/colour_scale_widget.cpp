/*
 * Paints a parameter's range as a strip of gradient colours, one pixel per position, and stretches
 * it over the widget. Colour and orientation setters and the configuration's changed event just
 * invalidate; Draw then recomputes the colours in use from the configuration, gradient and
 * opacity. The widget owns both the configuration and the graphics listening to it.
 */
#include "datamodel/guiwidgets/colour_scale_widget.h"

#include <algorithm>
#include <cmath>

#include "gui/drawing_routines.h"

namespace Orlo::DataModel::GUIWidgets {

// With an extent of 200, a count of 1000 gives 800. The product is a double, so a large extent
// cannot overflow int.
int LimitBitmapSide(double count, int extent)
{
    const double limit = std::min(4.0 * std::max(extent, 0), double(kMaxBitmapSide));
    // Written as a negation so that NaN also ends here, before the conversion to int.
    if (!(count > 0))
        return 0;
    return int(std::min(count, limit));
}

uint8_t OpacityToAlpha(double opacity)
{
    if (!(opacity < 1))
        return 255;
    if (!(opacity > 0))
        return 0;
    return uint8_t(opacity * 255 + 0.5);
}

CColorScaleGraphics::CColorScaleGraphics(Controls::IParamViewerConfig& config) : m_config(config)
{
    m_config.GetChangedEvent()->AddListener(&m_redrawListener);
}

CColorScaleGraphics::~CColorScaleGraphics()
{
    // The configuration outlives this object and would otherwise keep a pointer to a destroyed
    // listener.
    m_config.GetChangedEvent()->Disconnect(&m_redrawListener);
}

void CColorScaleGraphics::SetLowColor(const Core::CColor& color)
{
    m_gradient.SetStartColor(color.red, color.green, color.blue);
    InvalidateAll();
}

void CColorScaleGraphics::SetHighColor(const Core::CColor& color)
{
    m_gradient.SetEndColor(color.red, color.green, color.blue);
    InvalidateAll();
}

void CColorScaleGraphics::SetOrientation(int orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    InvalidateAll();
}

bool CColorScaleGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

void CColorScaleGraphics::Draw(Graphics::IDrawSurface& surface)
{
    const Objects::IConstParamInfo* info = m_config.GetParamInfo();
    if (!info)
        return;
    const Core::C2DSize size = GetSize();
    const bool vertical = m_orientation != 0;
    const int extent = vertical ? size.height : size.width;
    const double visible = m_config.GetVisiblePositionsCount();
    // -1 means no set number of positions: one colour per pixel of the extent.
    const double wanted = visible != -1 ? std::trunc(visible + 0.5) : extent;
    const int n = LimitBitmapSide(wanted, extent);
    // One colour is the first pixel's, computed afresh like the others: the pixel an earlier
    // drawing left would go on showing colours and ranges since changed.
    if (n >= 1) {
        // Allocating at least the extent, up to the cap, lets the count vary below it without a
        // new bitmap. A turned strip fails the test on its one-pixel side and is resized.
        const int side = std::max(n, extent > kMaxBitmapSide ? kMaxBitmapSide : extent);
        const Core::C2DSize needed = vertical ? Core::C2DSize{1, side} : Core::C2DSize{side, 1};
        if (vertical ? m_stripSize.height < side || m_stripSize.width != 1
                     : m_stripSize.width < side || m_stripSize.height != 1) {
            m_strip.Resize(needed);
            m_stripSize = needed;
        }
        auto* pixels = static_cast<uint32_t*>(m_strip.GetBits());
        if (pixels) {
            const uint8_t alpha = OpacityToAlpha(m_opacity);
            const double minimum = info->GetMin();
            const double range = info->GetMax() - minimum;
            uint8_t red = 0, green = 0, blue = 0;
            for (int i = 0; i < n; ++i) {
                // A vertical strip's row 0 is the top, hence the reversal: with n = 5, row 1 has t
                // = 0.25 and shows position 0.75.
                const double t = n > 1 ? double(i) / (n - 1) : 0.0;
                const double v = m_config.PositionToValue(vertical ? 1 - t : t);
                // An empty range skips the division by zero.
                const double x = range != 0 ? (v - minimum) / range : v - minimum;
                m_gradient.GetColor(x, red, green, blue);
                pixels[i] = PremultipliedPixel(alpha, red, green, blue);
            }
        }
    }
    if (n < 1 || m_stripSize.width == 0 || m_stripSize.height == 0)
        return;
    // Only the first n pixels were filled now; the strip may be longer and hold older colours
    // beyond them.
    const Core::C2DRectangle source =
        vertical ? Core::C2DRectangle{0, 0, 1, n} : Core::C2DRectangle{0, 0, n, 1};
    Graphics::DrawImageRect(surface, m_strip, source, {0, 0, size.width, size.height}, 4, 1.0, false);
}

CGUIColorScaleViewer::CGUIColorScaleViewer(const Objects::IConstParamInfo* info)
    : m_config(info), m_graphics(m_config)
{
    ConnectGraphics();
    SetMouseSensitive(false);
}

CGUIColorScaleViewer::~CGUIColorScaleViewer()
{
    DisconnectGraphics();
}

} // namespace Orlo::DataModel::GUIWidgets
