/*
 * Declares four drawers on one base: two paint a plain colour and keep their own opacity, two pick
 * a picture by index and leave opacity, hit tests and transparency to an image catalogue. The
 * picture drawers do not follow their catalogue's sizes by themselves: fill the catalogue, for a
 * strip set the frame count and direction too, and then call UpdateSize.
 */
#pragma once

#include "graphics/graphics_base.h"
#include "graphics/image_catalog.h"

namespace Orlo::Graphics {

// A one-pixel outline in one colour.
class C2DRectangleGraphics final : public C2DGraphicsBase
{
public:
    void SetColor(const Core::CColor& color);
    Core::CColor GetColor() const { return m_color; }

    void Draw(IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent(IDrawSurface& surface, const Core::C2DPoint& origin, const Core::C2DRectangle& update) override;

private:
    Core::CColor m_color{255, 255, 255};
    double m_opacity = 1.0;
};

// A rectangle filled with one colour.
class CColorDrawer final : public C2DGraphicsBase
{
public:
    CColorDrawer(const Core::CColor& color, bool hitTestable);

    void SetColor(const Core::CColor& color);
    Core::CColor GetColor() const { return m_color; }

    void Draw(IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent(IDrawSurface& surface, const Core::C2DPoint& origin, const Core::C2DRectangle& update) override;

private:
    Core::CColor m_color;
    // The answer to every hit test, whatever the point, colour or opacity.
    bool m_hitTestable;
    double m_opacity = 1.0;
};

// One image out of a list, chosen by index.
class CMultiImageDrawer final : public C2DGraphicsBase
{
public:
    // Callers change the catalogue directly through this reference; the drawer's size does not
    // follow until UpdateSize.
    CDynamicImageCatalog& GetImages() { return m_images; }
    void SetImageIndex(int index);
    int GetImageIndex() const { return m_index; }
    void UpdateSize();
    Core::C2DSize GetMaxImageSize() const;

    void Draw(IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent(IDrawSurface& surface, const Core::C2DPoint& origin, const Core::C2DRectangle& update) override;

private:
    CDynamicImageCatalog m_images{0};
    int m_index = 0;
};

// One frame of one film strip (frames stacked vertically or side by side) out of a list.
class CMultiFilmStripDrawer final : public C2DGraphicsBase
{
public:
    CDynamicImageCatalog& GetImages() { return m_images; }
    // A count below 1 becomes 1, because UpdateSize, Draw and HitTest divide by it. Nothing is
    // resized or repainted here.
    void SetFrameCount(int count) { m_frameCount = count > 0 ? count : 1; }
    void SetVertical(bool vertical) { m_vertical = vertical; }
    void SetImageIndex(int index);
    void SetFrameIndex(int index);
    void UpdateSize();

    void Draw(IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent(IDrawSurface& surface, const Core::C2DPoint& origin, const Core::C2DRectangle& update) override;

private:
    CDynamicImageCatalog m_images{0};
    int m_frameCount = 1;
    bool m_vertical = true;
    // Chooses the strip, while m_frameIndex counts frames inside it from the top or left edge,
    // starting at 0.
    int m_imageIndex = 0;
    int m_frameIndex = 0;
};

} // namespace Orlo::Graphics
