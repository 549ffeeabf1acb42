#pragma once

#include <memory>

#include "core/command.h"
#include "gui/gui_objects.h"
#include "gui/light_widget.h"
#include "layout/group_layout_cell.h"

// Cells that tie a widget to the layout tree: a group cell (its children are laid out inside the
// widget) that moves, sizes, shows and hides its widget whenever it is laid out, and follows the
// widget's own size changes while auto layout is on. Widget units are layout units times the
// cell's absolute zoom. The widget is borrowed and must outlive the cell. GUI thread only.
namespace Orlo::GUI {

class CWidgetCellBase : public Layout::CGroupLayoutCell
{
public:
    ~CWidgetCellBase() override;

    virtual void SetWidgetVisible(bool visible);
    virtual bool IsWidgetVisible() const { return m_widgetVisible; }
    // The widget's own size changes decide the cell's size.
    void SetResizable(bool resizable) { m_resizable = resizable; }
    bool IsResizable() const { return m_resizable; }

    // IGroupLayoutCell: a declared dimension no longer follows the widget.
    void SetGroupSize(const Layout::C2DSize& size) override;
    void SetGroupWidth(int width) override;
    void SetGroupHeight(int height) override;

    // ILayoutCell
    void UpdateSize() override;
    void SyncVisibility() override;
    void SetAutoLayout(bool enable, bool apply) override;
    void Layout(const Layout::C2DDoublePoint& origin, const Layout::C2DPoint& position) override;

protected:
    CWidgetCellBase(IWidgetBase& widget, Layout::C2DSize size, int hMargin, int vMargin, int spacing,
                    int layoutType, bool native);
    virtual Core::C2DSize GetWidgetSize() const = 0;
    // What automatic dimensions add to the cell's size in the widget (a native window's border).
    virtual Core::C2DSize GetWidgetBorder() const { return {}; }
    virtual bool MovesWidget() const { return true; }

private:
    void OnWidgetSizeChanged();
    Core::C2DSize ToLayoutUnits(const Core::C2DSize& size) const;
    Core::C2DSize ToWidgetUnits(const Core::C2DSize& size) const;
    void ResizeWidget(const Core::C2DSize& size);

    IWidgetBase& m_widget;
    bool m_native;
    bool m_resizable = false;
    std::unique_ptr<Core::TCommand<CWidgetCellBase>> m_sizeListener;
    bool m_widthDeclared = false;
    bool m_heightDeclared = false;
    bool m_widgetVisible;
    bool m_sizing = false;
};

// The cell of a native child-window widget.
class CWidgetLayoutCell : public CWidgetCellBase
{
public:
    CWidgetLayoutCell(IWidget* widget, int hMargin, int vMargin, int spacing, int layoutType);

    IWidget* GetWidget() const { return &m_widget; }
    // Off: layout sizes the widget but leaves its position alone.
    void SetMoveWidget(bool move) { m_moveWidget = move; }
    // The builder's current container; the layout does not use it.
    void SetContainer(void* container) { m_container = container; }
    void* GetContainer() const { return m_container; }

protected:
    Core::C2DSize GetWidgetSize() const override { return m_widget.GetSize(); }
    Core::C2DSize GetWidgetBorder() const override;
    bool MovesWidget() const override { return m_moveWidget; }

private:
    IWidget& m_widget;
    bool m_moveWidget = true;
    void* m_container = nullptr;
};

// The cell of a light widget: its size is the light widget's graphics' size.
class CLightWidgetLayoutCell : public CWidgetCellBase
{
public:
    CLightWidgetLayoutCell(ILightWidget* widget, int hMargin, int vMargin, int spacing, int layoutType);

    ILightWidget* GetWidget() const { return &m_widget; }

protected:
    Core::C2DSize GetWidgetSize() const override;

private:
    ILightWidget& m_widget;
};

} // namespace Orlo::GUI
