#pragma once

#include "graphics/image_graphics.h"
#include "gui/light_widget.h"
#include "gui/text_drawer.h"

// Concrete light widgets: any graphics object shown without a window, a line of text and an
// image. GUI thread only.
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

// A line of text: the owner writes the text value and sets colours, font, format, case and fitting
// on the drawer. Starts with the system window colours; transparent paints no background.
class CTextLightWidget : public CLightWidget
{
public:
    CTextLightWidget(bool transparent, bool autoSize);
    ~CTextLightWidget() override;

    using CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_drawer; }
    DataModel::CCaptureText& GetText() { return m_text; }
    Graphics::CTextDrawer& GetTextDrawer() { return m_drawer; }

private:
    DataModel::CCaptureText m_text;
    Graphics::CTextDrawer m_drawer;
};

} // namespace Orlo::GUI::LightWidgets
