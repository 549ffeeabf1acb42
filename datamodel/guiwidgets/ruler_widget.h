#pragma once

#include "core/command.h"
#include "datamodel/param_capture.h"
#include "datamodel/param_viewer_config.h"
#include "datamodel/text_controls.h"
#include "graphics/graphics_base.h"
#include "gui/light_widget.h"
#include "gui/text_drawer.h"

// The ruler: the values of a parameter written as labels along a scale, one per position of its
// configuration, each the parameter's own text for that value. Labels only; a grid draws the
// ticks. GUI thread.
namespace Orlo::DataModel::GUIWidgets {

class CGUIRulerGraphics : public Graphics::C2DGraphicsBase
{
public:
    // The configuration is borrowed and must outlive the graphics.
    explicit CGUIRulerGraphics(Controls::IParamViewerConfig& config);
    ~CGUIRulerGraphics() override;

    // 0 horizontal (labels left to right), anything else vertical (bottom to top).
    void SetOrientation(int orientation);
    int GetOrientation() const { return m_orientation; }
    // Pixels kept free at both ends of the scale.
    void SetTextMargin(int margin);
    int GetTextMargin() const { return m_margin; }
    void SetCenteredText(bool centered);
    bool IsCenteredText() const { return m_centered; }
    void SetTextColor(const Core::CColor& color);
    void SetTextFont(const Graphics::IFont& font);
    Graphics::IFont& GetTextFont() { return m_drawer.GetFont(); }
    // Makes the ruler one label high.
    void FitHeightToText();

    // The label's pattern and number format, and its drawer's alignment, case and fitting.
    Controls::CParamTextViewer& GetLabelText() { return m_labelText; }
    Graphics::CTextDrawer& GetLabelDrawer() { return m_drawer; }

    // I2DDrawer: labels from the default value outwards, those near the clip only, never two on
    // one pixel.
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint&) override { return true; }
    bool SetOpacity(double opacity) override { return m_drawer.SetOpacity(opacity); }

    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&) override
    {
        return true;
    }
    void SetScale(double factor) override { m_drawer.SetScale(factor); }

private:
    void OnConfigChanged() { InvalidateAll(); }

    int m_orientation = 0;
    Controls::IParamViewerConfig& m_config;
    Objects::CCaptureParam m_label;
    int m_margin = 0;
    bool m_centered = true;
    Controls::CParamTextViewer m_labelText{&m_label};
    Graphics::CTextDrawer m_drawer{m_labelText, true};
    Core::TCommand<CGUIRulerGraphics> m_redrawListener{this, &CGUIRulerGraphics::OnConfigChanged};
};

class CGUIRuler : public GUI::CLightWidget
{
public:
    explicit CGUIRuler(const Objects::IConstParamInfo* info = nullptr);
    ~CGUIRuler() override;

    Controls::CParamViewerConfig& GetConfig() { return m_config; }
    CGUIRulerGraphics& GetRulerGraphics() { return m_graphics; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    Controls::CParamViewerConfig m_config;
    CGUIRulerGraphics m_graphics;
};

} // namespace Orlo::DataModel::GUIWidgets
