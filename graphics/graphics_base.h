#pragma once

#include "graphics/draw_surface.h"

namespace Orlo::Graphics {

// The common base of graphics objects: the size, its change event and the redraw event.
// Used on the painting thread.
class C2DGraphicsBase : public virtual I2DGraphics
{
public:
    C2DGraphicsBase() = default;
    C2DGraphicsBase(const C2DGraphicsBase&) = delete;
    C2DGraphicsBase& operator=(const C2DGraphicsBase&) = delete;

    // Notifies the redraw event with the whole area.
    void InvalidateAll();

    // IConst2DSize
    Core::C2DSize GetSize() const override;
    Core::IEventProvider* GetSizeChangedEvent() override;

    // I2DSize: a negative extent is stored as 0; the comparison uses the value before clamping.
    void SetSize(const Core::C2DSize& size) override;

    // I2DDrawer
    bool SetOpacity(double opacity) override;

    // I2DGraphics
    Core::TIArgEventProvider<const Core::C2DRectangle&>& GetRedrawEvent() override;
    void ClipOutOpaqueArea(IDrawSurface& surface, const Core::C2DPoint& origin,
                           const Core::C2DRectangle& update) override;
    void SetScale(double factor) override;

private:
    Core::C2DSize m_size;
    Core::CEventProvider m_sizeChanged;
    Core::TArgEventProvider<const Core::C2DRectangle&> m_redraw;
};

// Draws nothing; a placeholder look.
class C2DEmptyGraphics final : public C2DGraphicsBase
{
public:
    C2DEmptyGraphics(bool transparent, bool hitTestable);

    void Draw(IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent(IDrawSurface& surface, const Core::C2DPoint& origin, const Core::C2DRectangle& update) override;

private:
    bool m_transparent;
    bool m_hitTestable;
};

} // namespace Orlo::Graphics
