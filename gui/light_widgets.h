#pragma once

#include "graphics/image_graphics.h"
#include "gui/light_widget.h"

// Concrete light widgets: any graphics object shown without a window, and an image. GUI thread
// only.
namespace Orlo::GUI::LightWidgets {

// Shows the graphics given at construction (ownership 1: deleted with the widget). The widget's
// size is the graphics' size.
class CGraphicsLightWidget : public CLightWidget
{
public:
    CGraphicsLightWidget(Graphics::I2DGraphics* graphics, int ownership);
    ~CGraphicsLightWidget() override;

    using CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return m_graphics.Get(); }

private:
    Core::TOwnership<Graphics::I2DGraphics> m_graphics;
};

// An image widget: its look is an image graphics, which the skin's image element gives its
// picture, mouse mask, fill mode and size.
class CBitmapLightWidget : public CLightWidget
{
public:
    CBitmapLightWidget();
    ~CBitmapLightWidget() override;

    using CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_image; }
    Graphics::CImageGraphics& GetImageGraphics() { return m_image; }

private:
    Graphics::CImageGraphics m_image;
};

} // namespace Orlo::GUI::LightWidgets
