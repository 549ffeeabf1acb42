#pragma once

#include "datamodel/curve_viewers.h"
#include "datamodel/guiwidgets/grid_widget.h"
#include "datamodel/guiwidgets/ruler_widget.h"
#include "gui/light_widget.h"

// A grid or a graduated scale beside a curve drawn elsewhere: each follows the axes of its own
// binding to the curve, so the lines and labels move with the curve's descriptions and with the
// widget's zoom, offset and positions count. Not mouse-sensitive. GUI thread.
namespace Orlo::DataModel::GUIWidgets {

class CGUICurveGridViewer : public GUI::CLightWidget
{
public:
    explicit CGUICurveGridViewer(Objects::IConstCaptureCurve* curve = nullptr);
    ~CGUICurveGridViewer() override;

    Controls::CCurveViewer& GetViewer() { return m_viewer; }
    CGridGraphics& GetGridGraphics() { return m_graphics; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    Controls::CCurveViewer m_viewer;
    CGridGraphics m_graphics;
};

// The scale of one of the curve's axes: the x scale runs horizontally, the y scale vertically.
class CGUICurveRuler : public GUI::CLightWidget
{
public:
    CGUICurveRuler(Objects::IConstCaptureCurve* curve, bool yAxis);
    ~CGUICurveRuler() override;

    Controls::CCurveViewer& GetViewer() { return m_viewer; }
    CGUIRulerGraphics& GetRulerGraphics() { return m_graphics; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    Controls::CCurveViewer m_viewer;
    CGUIRulerGraphics m_graphics;
};

class CGUIXCurveRuler : public CGUICurveRuler
{
public:
    explicit CGUIXCurveRuler(Objects::IConstCaptureCurve* curve = nullptr) : CGUICurveRuler(curve, false) {}
};

class CGUIYCurveRuler : public CGUICurveRuler
{
public:
    explicit CGUIYCurveRuler(Objects::IConstCaptureCurve* curve = nullptr) : CGUICurveRuler(curve, true) {}
};

} // namespace Orlo::DataModel::GUIWidgets
