#pragma once

#include "core/char_string.h"
#include "core/named_attributes.h"
#include "core/ownership.h"
#include "graphics/bitmap.h"
#include "graphics/graphics_base.h"
#include "graphics/svg_image.h"

namespace Orlo::Graphics {

// Shows one parsed SVG image scaled to its size; a raster copy answers hit tests and the
// transparency question.
class CSVGGraphics final : public C2DGraphicsBase
{
public:
    // Takes the image over (ownership 1) or borrows it.
    void SetImage(IConstSVGImage* image, int ownership);
    const IConstSVGImage* GetImage() const { return m_image.Get(); }
    void UpdateSize(); // the image's size, rounded

    void Draw(IDrawSurface& surface) override; // the caller saves and restores around it
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent(IDrawSurface& surface, const Core::C2DPoint& origin, const Core::C2DRectangle& update) override;

private:
    void RenderCache();

    Core::TOwnership<IConstSVGImage> m_image;
    CDIBBitmap m_cache{Core::C2DSize(0, 0), 32};
    bool m_cacheDirty = false;
    bool m_hasTransparency = true;
};

// SVG given as source: a body, attributes of the root element, a current colour, a scale and
// margins. The document is written and parsed again lazily after each change.
class CSVGSourceGraphics final : public C2DGraphicsBase
{
public:
    void SetSource(const char* body, const Containers::IConstNamedAttributes* attributes);
    void SetBody(const char* body);
    const char* GetBody() const { return m_body.GetString(); }
    void SetCurrentColor(const Core::CColor& color);
    Core::CColor GetCurrentColor() const { return m_currentColor; }
    void SetScale(double scale);
    void SetMarginX(double margin);
    void SetMarginY(double margin);
    void UpdateSize(); // the natural size of the document with the margins

    // The document text, with width, height and (unless given) viewBox from the size when asked.
    Core::CCharString WriteDocument(bool withSize) const;
    CSVGGraphics& GetInner() { return m_inner; }

    void SetSize(const Core::C2DSize& size) override;
    void Draw(IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent(IDrawSurface& surface, const Core::C2DPoint& origin, const Core::C2DRectangle& update) override;

private:
    void BuildDocument(bool withSize);
    void Changed();

    Containers::CNamedAttributes m_attributes;
    Core::CCharString m_body;
    CSVGGraphics m_inner;
    double m_scale = 1.0;
    double m_marginX = 0;
    double m_marginY = 0;
    Core::CColor m_currentColor;
    bool m_dirty = false;
};

} // namespace Orlo::Graphics
