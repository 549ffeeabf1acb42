/*
 * Each widget connects its graphics in its own constructor body, where the member is built and
 * virtual GetGraphics resolves to this class, and disconnects in the destructor body, before that
 * member is destroyed.
 */
#include "gui/light_widgets.h"

#include "gui/window_layer.h"

namespace Orlo::GUI::LightWidgets {

CGraphicsLightWidget::CGraphicsLightWidget(Graphics::I2DGraphics* graphics, int ownership)
    : m_graphics(graphics, ownership)
{
    ConnectGraphics();
}

CGraphicsLightWidget::~CGraphicsLightWidget()
{
    DisconnectGraphics();
}

CBitmapLightWidget::CBitmapLightWidget()
{
    ConnectGraphics();
}

CBitmapLightWidget::~CBitmapLightWidget()
{
    DisconnectGraphics();
}

namespace {
Core::CColor ToColor(const CSystemColor& color)
{
    return {color.red, color.green, color.blue};
}
} // namespace

// The drawer is constructed from m_text, so m_text must stay declared before m_drawer in the
// class.
CTextLightWidget::CTextLightWidget(bool transparent, bool autoSize) : m_drawer(m_text, autoSize)
{
    m_drawer.SetTransparent(transparent);
    m_drawer.SetBackgroundColor(ToColor(GetSystemColor(3)));
    m_drawer.SetTextColor(ToColor(GetSystemColor(0)));
    ConnectGraphics();
}

CTextLightWidget::~CTextLightWidget()
{
    DisconnectGraphics();
}

} // namespace Orlo::GUI::LightWidgets
