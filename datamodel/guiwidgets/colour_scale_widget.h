#pragma once

#include <cstdint>

#include "core/command.h"
#include "datamodel/curve_viewers.h"
#include "datamodel/param_viewer_config.h"
#include "graphics/bitmap.h"
#include "graphics/graphics_base.h"
#include "gui/light_widget.h"

// The colour scale: the legend of a parameter, a strip through its range coloured as the colour
// maps colour its values, and the pixel helpers the colour maps share. GUI thread.
namespace Orlo::DataModel::GUIWidgets {

// Bitmaps a colour map fills stop at 4 times the widget's extent and at what an image surface
// can hold, whatever count a skin or link asks for.
constexpr int kMaxBitmapSide = 32767;
int LimitBitmapSide(double count, int extent);

// A premultiplied 32-bit pixel: the colour bytes scaled by the alpha, the alpha byte as given.
inline uint32_t PremultipliedPixel(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue)
{
    auto scale = [alpha](uint8_t c) { return uint32_t((c * alpha + 127) / 255); };
    return uint32_t(alpha) << 24 | scale(red) << 16 | scale(green) << 8 | scale(blue);
}

// The alpha byte of an opacity (0 to 1; outside it clamps, NaN is opaque).
uint8_t OpacityToAlpha(double opacity);

class CColorScaleGraphics : public Graphics::C2DGraphicsBase
{
public:
    // The configuration is borrowed and must outlive the graphics.
    explicit CColorScaleGraphics(Controls::IParamViewerConfig& config);
    ~CColorScaleGraphics() override;

    void SetLowColor(const Core::CColor& color);
    void SetHighColor(const Core::CColor& color);
    const Controls::CHSVColorScale& GetGradient() const { return m_gradient; }
    // 0 horizontal (the start of the range at the left), anything else vertical (at the bottom).
    void SetOrientation(int orientation);
    int GetOrientation() const { return m_orientation; }
    // The strip as last filled (it never shrinks).
    const Graphics::CDIBBitmap& GetStrip() const { return m_strip; }

    // I2DDrawer: one colour per position, stretched over the widget.
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override;

    // I2DGraphics: the strip covers the widget.
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return false;
    }

private:
    void OnConfigChanged() { InvalidateAll(); }

    Core::TCommand<CColorScaleGraphics> m_redrawListener{this, &CColorScaleGraphics::OnConfigChanged};
    int m_orientation = 0;
    Controls::IParamViewerConfig& m_config;
    Controls::CHSVColorScale m_gradient;
    Graphics::CDIBBitmap m_strip{{0, 0}, 32};
    Core::C2DSize m_stripSize;
    double m_opacity = 1.0;
};

class CGUIColorScaleViewer : public GUI::CLightWidget
{
public:
    explicit CGUIColorScaleViewer(const Objects::IConstParamInfo* info = nullptr);
    ~CGUIColorScaleViewer() override;

    Controls::CParamViewerConfig& GetConfig() { return m_config; }
    CColorScaleGraphics& GetColorScaleGraphics() { return m_graphics; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    Controls::CParamViewerConfig m_config;
    CColorScaleGraphics m_graphics;
};

} // namespace Orlo::DataModel::GUIWidgets
