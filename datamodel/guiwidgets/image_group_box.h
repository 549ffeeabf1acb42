#pragma once

#include <array>

#include "graphics/graphics_base.h"
#include "graphics/image_graphics.h"
#include "gui/light_widget.h"

// The nine-part framed box a skin draws behind a group of controls. GUI thread only.
namespace Orlo::DataModel::GUIWidgets {

// Four corners that keep their size, four edges that repeat (or stretch) along their length and
// a centre that fills the middle; parts in reading order, 0 top-left to 8 bottom-right.
class CImageGroupBoxGraphics final : public Graphics::C2DGraphicsBase
{
public:
    static constexpr int kPartCount = 9;

    CImageGroupBoxGraphics();

    // Takes the image (and mouse mask, may be null); a part out of range deletes both.
    void SetPartImage(int part, Graphics::ISharedImageResource* image,
                      Graphics::ISharedImageResource* mouseMask);
    // 1 repeats the edges and the centre, 2 stretches them.
    void SetFillMode(int mode);
    int GetFillMode() const { return m_fillMode; }
    Core::C2DPoint GetPartPosition(int part) const { return m_positions.at(part); }
    Core::C2DSize GetPartSize(int part) const { return m_sizes.at(part); }

    // I2DSize: lays the parts out.
    void SetSize(const Core::C2DSize& size) override;
    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const Core::C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                       const Core::C2DRectangle& update) override;

private:
    void Layout();

    std::array<Graphics::CImageGraphics, kPartCount> m_parts;
    std::array<Core::C2DPoint, kPartCount> m_positions{};
    std::array<Core::C2DSize, kPartCount> m_sizes{};
    int m_fillMode = 1;
};

// A frame behind other widgets: bound to nothing and not mouse sensitive.
class CGUIImageGroupBox : public GUI::CLightWidget
{
public:
    CGUIImageGroupBox();
    ~CGUIImageGroupBox() override;

    CImageGroupBoxGraphics& GetBoxGraphics() { return m_graphics; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    CImageGroupBoxGraphics m_graphics;
};

} // namespace Orlo::DataModel::GUIWidgets
