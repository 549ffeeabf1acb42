#pragma once

#include <memory>

#include "core/scope_tree.h"
#include "datamodel/text_controls.h"
#include "gui/controls/fine_edit_dialog.h"
#include "gui/light_widget.h"
#include "gui/target_chains.h"
#include "gui/text_drawer.h"

// The text of a string object, shown; and shown and edited through a small dialog. GUI thread
// only.
namespace Orlo::DataModel::GUIWidgets {

class CGUIStringViewer : public GUI::CLightWidget
{
public:
    CGUIStringViewer(Objects::IConstCaptureString* object, bool transparent, bool autoSize);
    ~CGUIStringViewer() override;

    Controls::CStringViewer& GetViewer() { return m_viewer; }
    Graphics::CTextDrawer& GetTextDrawer() { return m_drawer; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_drawer; }

private:
    Controls::CStringViewer m_viewer;
    Graphics::CTextDrawer m_drawer;
};

// A click opens the edit dialog where it was made; a right press resets the string to its
// default inside one capture. The scope the widget was built in stopping (its item retired)
// closes the dialog without writing what it holds.
class CGUIStringEditableViewer : public GUI::CLightWidget
{
public:
    class CMouseEvents;

    CGUIStringEditableViewer(Objects::ICaptureString* object, bool transparent, bool autoSize);
    ~CGUIStringEditableViewer() override;

    Controls::CStringControl& GetControl() { return m_control; }
    Graphics::CTextDrawer& GetTextDrawer() { return m_drawer; }
    CFineEditDialogBase* GetDialog() const;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_drawer; }
    GUI::IMouseTarget* GetMouseHandler() override;

private:
    Controls::CStringControl m_control;
    Graphics::CTextDrawer m_drawer;
    std::unique_ptr<CMouseEvents> m_mouse;
};

class CGUIStringEditableViewer::CMouseEvents final : public GUI::CMouseTarget, private Core::CScopeMember
{
public:
    CMouseEvents(GUI::IMouseTarget* next, CGUIStringEditableViewer& widget)
        : CMouseTarget(next), m_widget(widget)
    {
    }

    void OnLeftClick(const GUI::IMouseEvent& e) override;
    void OnRightButtonDown(const GUI::IMouseEvent& e) override;
    CFineEditDialogBase* GetDialog() const { return m_dialog.get(); }

private:
    // CScopeMember
    void OnScopeSuspend() override
    {
        if (m_dialog)
            m_dialog->Abandon();
    }
    void OnScopeResume() override {}

    CGUIStringEditableViewer& m_widget;
    std::unique_ptr<CGUISysStringFineEditDialog> m_dialog;
};

} // namespace Orlo::DataModel::GUIWidgets
