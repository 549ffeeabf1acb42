/*
 * Ties a grid or ruler to the axes of a curve viewer that each widget owns; graphics are connected
 * on construction and disconnected before the members go.
 */
#include "datamodel/guiwidgets/curve_scales.h"

namespace Orlo::DataModel::GUIWidgets {

CGUICurveGridViewer::CGUICurveGridViewer(Objects::IConstCaptureCurve* curve)
    : m_viewer(curve), m_graphics(m_viewer.GetXConfig(), m_viewer.GetYConfig())
{
    ConnectGraphics();
    SetMouseSensitive(false);
}

CGUICurveGridViewer::~CGUICurveGridViewer()
{
    DisconnectGraphics();
}

CGUICurveRuler::CGUICurveRuler(Objects::IConstCaptureCurve* curve, bool yAxis)
    : m_viewer(curve), m_graphics(yAxis ? m_viewer.GetYConfig() : m_viewer.GetXConfig())
{
    // The direction has to agree with the axis configuration picked above.
    m_graphics.SetOrientation(yAxis ? 1 : 0);
    ConnectGraphics();
    SetMouseSensitive(false);
}

CGUICurveRuler::~CGUICurveRuler()
{
    DisconnectGraphics();
}

} // namespace Orlo::DataModel::GUIWidgets
