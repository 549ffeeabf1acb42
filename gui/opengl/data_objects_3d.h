#pragma once

#include <cstdint>
#include <vector>

#include "datamodel/curve_viewers.h"
#include "datamodel/param_viewer_config.h"
#include "gui/opengl/objects_3d.h"

// The data-bound 3D objects of the skin: a surface as a coloured mesh, a grid in three planes
// and a space curve with a ribbon. Each draws in position space (each axis mapped by a viewer
// configuration, so the object fills about the unit cube) and redraws when what it shows
// changes. Counts are bounded so that no paint runs away: the mesh takes at most 1,024 points
// per axis, a curve 65,536 points and the grid 1,024 lines each way from the default point.
namespace Orlo::DataModel::GUIWidgets {

struct CRGB
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const CRGB&) const = default;
};

class C3DColorSurface : public GUI::OpenGL::C3DObjectBase
{
public:
    static constexpr int kMaxMeshPoints = 1024;

    explicit C3DColorSurface(Objects::IConstCaptureSurface* surface = nullptr);
    ~C3DColorSurface() override;

    Controls::CSurfaceViewer& GetViewer() { return m_viewer; }
    void SetLowColor(uint8_t red, uint8_t green, uint8_t blue);
    void SetHighColor(uint8_t red, uint8_t green, uint8_t blue);
    const CRGB& GetLowColor() const { return m_low; }
    const CRGB& GetHighColor() const { return m_high; }
    // 0 points, 1 wireframe, anything else solid.
    void SetDrawStyle(int style);
    int GetDrawStyle() const { return m_drawStyle; }

protected:
    void DrawObject() override;

private:
    struct CColor
    {
        double red = 0, green = 0, blue = 0;
    };
    void Sample(double x, double y, double& height, CColor& color) const;

    Controls::CSurfaceViewer m_viewer;
    CRGB m_low{0, 0, 0};
    CRGB m_high{255, 255, 255};
    int m_drawStyle = 2;
    Controls::CHSVColorScale m_scale;
    std::vector<double> m_heights;
    std::vector<CColor> m_colors;
};

class C3DGrid : public GUI::OpenGL::C3DObjectBase
{
public:
    static constexpr int kMaxLinesEachWay = 1024;

    // The descriptions of the three axes (may be null; the element configures them later).
    C3DGrid(const Objects::IConstParamInfo* x = nullptr, const Objects::IConstParamInfo* y = nullptr,
            const Objects::IConstParamInfo* z = nullptr);
    ~C3DGrid() override;

    Controls::CParamViewerConfig& GetXConfig() { return m_x; }
    Controls::CParamViewerConfig& GetYConfig() { return m_y; }
    Controls::CParamViewerConfig& GetZConfig() { return m_z; }
    const CRGB& GetLineColor() const { return m_lineColor; }

protected:
    void DrawObject() override;

private:
    Controls::CParamViewerConfig m_x;
    Controls::CParamViewerConfig m_y;
    Controls::CParamViewerConfig m_z;
    CRGB m_lineColor{225, 225, 225};
};

class C3DXYZCurves : public GUI::OpenGL::C3DObjectBase
{
public:
    static constexpr int kMaxPoints = 65536;

    C3DXYZCurves(Objects::IConstCaptureCurve* xCurve = nullptr,
                 Objects::IConstCaptureCurve* yCurve = nullptr);
    ~C3DXYZCurves() override;

    Controls::CCurveViewer& GetXViewer() { return m_xViewer; }
    Controls::CCurveViewer& GetYViewer() { return m_yViewer; }
    void SetColor(uint8_t red, uint8_t green, uint8_t blue);
    const CRGB& GetColor() const { return m_color; }
    void SetPositionsCount(int count);
    int GetPositionsCount() const { return m_positionsCount; }

protected:
    void DrawObject() override;

private:
    Controls::CCurveViewer m_xViewer;
    Controls::CCurveViewer m_yViewer;
    CRGB m_color{0, 0, 0};
    int m_positionsCount = 1024;
};

} // namespace Orlo::DataModel::GUIWidgets
