#pragma once

#include "core/command.h"
#include "datamodel/action_control.h"
#include "datamodel/param_controls.h"
#include "datamodel/text_controls.h"
#include "gui/controls/check_box.h"
#include "gui/controls/drop_down_list.h"
#include "gui/controls/push_button.h"
#include "gui/controls/text_edit_box.h"

// The native controls bound to the data model: a check box and a drop-down list on a parameter,
// a push button on an action. Each owns its binding (built before the control, so the control
// goes first); the bound objects are borrowed and must outlive the binding or be disconnected.
// Every user gesture is one edit gesture on the bound object. Window thread only.
namespace Orlo::DataModel::GUIWidgets {

namespace Detail {

struct CParamDropDownBindings
{
    explicit CParamDropDownBindings(Objects::ICaptureParam* param)
        : m_paramControl(param), m_textViewer(param)
    {
    }

    Controls::CParamControl m_paramControl;
    Controls::CParamTextViewer m_textViewer;
};

} // namespace Detail

// Ticked while the parameter sits above the middle of its range (position above 0.5); a click
// sets position 1 or 0.
class CGUISysParamCheckBox final : private GUI::Widgets::TControlHolder<Controls::CParamControl>,
                                   public GUI::Widgets::CCheckBoxBase
{
public:
    explicit CGUISysParamCheckBox(Objects::ICaptureParam* param = nullptr);
    ~CGUISysParamCheckBox() override;

    Controls::CParamControl& GetControl() { return m_control; }

    GUI::IButtonEventsHandler& GetEventsHandler() override { return m_handler; }
    // Also brings the tick in line with the parameter.
    void InvalidateAll() override;

private:
    class CEventsHandler final : public GUI::IButtonEventsHandler
    {
    public:
        explicit CEventsHandler(CGUISysParamCheckBox& box) : m_box(box) {}
        void OnClicked() override;

    private:
        CGUISysParamCheckBox& m_box;
    };

    Core::TCommand<CGUISysParamCheckBox> m_redraw{this, &CGUISysParamCheckBox::InvalidateAll};
    CEventsHandler m_handler{*this};
};

// A list whose item i stands for position i / (count - 1) of the parameter: choosing an item
// sets that position inside one gesture, and the selection follows the parameter. With
// auto-fill the items are the parameter's steps as its text viewer writes them, rebuilt when the
// steps or the text format change; without it the owner adds the items and calls InvalidateAll
// once to select the current one.
class CGUISysParamDropDownList final : private Detail::CParamDropDownBindings,
                                       public GUI::Widgets::CDropDownListWidgetBase
{
public:
    // Auto-fill makes at most this many items; a parameter with more steps gets that many,
    // evenly spaced over its range, the first and last at its ends.
    static constexpr int kMaxItems = 10000;

    explicit CGUISysParamDropDownList(Objects::ICaptureParam* param = nullptr, bool autoFill = true);
    ~CGUISysParamDropDownList() override;

    Controls::CParamControl& GetControl() { return m_paramControl; }
    Controls::CParamTextViewer& GetTextViewer() { return m_textViewer; }
    void FillItems();

    IDropDownListEventsHandler& GetEventsHandler() override { return m_handler; }
    bool CreateInWidget(GUI::IWidget& parent) override;
    // Also selects the item nearest to the parameter's position.
    void InvalidateAll() override;

private:
    class CEventsHandler final : public IDropDownListEventsHandler
    {
    public:
        explicit CEventsHandler(CGUISysParamDropDownList& list) : m_list(list) {}
        void OnSelEndOk() override;
        void OnSelChange(int index) override;
        void OnSelEndCancel() override;

        bool enabled = true;

    private:
        CGUISysParamDropDownList& m_list;
    };

    // The item of the current position among count items.
    int NearestItem(int count) const;

    Core::TCommand<CGUISysParamDropDownList> m_fill{this, &CGUISysParamDropDownList::FillItems};
    Core::TCommand<CGUISysParamDropDownList> m_select{this, &CGUISysParamDropDownList::InvalidateAll};
    CEventsHandler m_handler{*this};
    bool m_autoFill;
    bool m_selecting = false;
};

// Captioned with the action's name and enabled while the action may run; a click runs it inside
// the control's gesture.
class CGUISysActionButton final : private GUI::Widgets::TControlHolder<Controls::CActionControl>,
                                  public GUI::Widgets::CButton
{
public:
    explicit CGUISysActionButton(Objects::IConstAction* action = nullptr);
    ~CGUISysActionButton() override;

    Controls::CActionControl& GetControl() { return m_control; }
    void UpdateEnabled();
    void UpdateCaption();

    void OnClicked() override;

private:
    Core::TCommand<CGUISysActionButton> m_enableCommand{this, &CGUISysActionButton::UpdateEnabled};
    Core::TCommand<CGUISysActionButton> m_captionCommand{this, &CGUISysActionButton::UpdateCaption};
};

} // namespace Orlo::DataModel::GUIWidgets
