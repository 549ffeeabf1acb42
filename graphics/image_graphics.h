#pragma once

#include "graphics/bitmap.h"
#include "graphics/graphics_base.h"
#include "graphics/image_catalog.h"

namespace Orlo::Graphics {

// Moves the chosen edges of area (1 top, 2 left, 4 bottom, 8 right) onto device pixels, but only
// when both device scale factors are fractional.
void SnapRectToDevicePixels(IDrawSurface& surface, Geometry::Rectangle<double>& area, int edges);

// Shows one picture in its area: at natural size (0), repeated (1) or stretched (2). The two
// covering modes draw from a cache bitmap at device resolution. Painting thread only.
class CImageGraphics final : public C2DGraphicsBase
{
public:
    CImageGraphics();

    // Takes both; the previous picture and mask are deleted. Does not ask for a redraw.
    void SetImage(ISharedImageResource* image, ISharedImageResource* mouseMask);
    Core::C2DSize GetImageSize() const;
    void FitSizeToImage();
    void SetFillMode(int mode);
    void SetFitWidth(bool fit);
    void SetFitHeight(bool fit);
    void SetSnapEdges(int edges);

    // I2DSize: a new size remakes the cache at the next draw.
    void SetSize(const Core::C2DSize& size) override;

    // I2DDrawer
    void Draw(IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;

    // I2DGraphics
    bool IsTransparent(IDrawSurface& surface, const Core::C2DPoint& origin, const Core::C2DRectangle& update) override;

private:
    CDIBBitmap& UpdateRepeatCache(double sx, double sy);
    CDIBBitmap& UpdateStretchCache(double sx, double sy);

    CImageCatalog m_images{1};
    int m_fillMode = 0;
    CDIBBitmap m_cache{Core::C2DSize(0, 0), 32};
    bool m_cacheDirty = false;
    double m_lastRepeatScale = 0;
    double m_opacity = 1.0;
    int m_snapEdges = 0;
    bool m_fitWidth = false;
    bool m_fitHeight = false;
};

} // namespace Orlo::Graphics
