#pragma once

#include <cstddef>
#include <memory>

#include "core/scope_tree.h"
#include "datamodel/actions.h"
#include "datamodel/guiwidgets/image_knob.h"
#include "datamodel/param_capture.h"
#include "datamodel/text_controls.h"

// An image button that pops up the positions of its parameter as a menu, labelled with the text
// of each position's value and checked at the current one. GUI thread only.
namespace Orlo::DataModel::GUIWidgets {

// The action behind the button: shows the menu and sets the chosen position, all inside one
// capture of the parameter control. Counts over this many items open no menu. It belongs to the
// scope it was built in: stopped (its item retired), an open menu closes unanswered and none
// opens, whatever asks (a click, a key, a skin's action).
class CDropDownListButtonAction final : public virtual Objects::IConstAction, public Core::CEnable
{
public:
    static constexpr int kMaxItems = 1000;
    // Of an item's label the menu gets this many bytes at most (more than it shows): a thousand
    // labels of 256 KB were copied and converted whole, for seconds of the GUI thread.
    static constexpr size_t kMaxLabelBytes = Objects::kMaxItemLabelBytes;

    explicit CDropDownListButtonAction(Objects::ICaptureParam* param);
    ~CDropDownListButtonAction() override;
    CDropDownListButtonAction(const CDropDownListButtonAction&) = delete;
    CDropDownListButtonAction& operator=(const CDropDownListButtonAction&) = delete;

    // The widget that places the menu (borrowed; null: no menu).
    void SetWidget(GUI::ILightWidget* widget) { m_widget = widget; }
    Controls::CParamControl& GetParamControl() { return m_control; }
    Controls::CParamTextViewer& GetItemTextViewer() { return m_itemText; }
    // Used for the labels when it has a description: another parameter's texts on the bound
    // parameter's positions.
    Controls::CParamViewerConfig& GetDisplayConfig() { return m_displayConfig; }

    // ICommand
    void Execute() override;
    // IConstAction
    bool IsExecuting() const override { return m_executing != 0; }
    Core::IEventProvider* GetExecutingChangedEvent() override { return &m_executingChanged; }
    const Objects::IConstActionInfo* GetInfo() const override { return &m_info; }

private:
    // False when the menu's choice destroyed this action.
    bool ShowMenu();
    // Ends the menu open now, unanswered.
    void CloseMenu();

    Objects::CActionInfo m_info;
    Objects::CCaptureParam m_menuParam;
    int m_executing = 0;
    Core::CEventProvider m_executingChanged;
    GUI::ILightWidget* m_widget = nullptr;
    Controls::CParamControl m_control;
    Controls::CParamTextViewer m_itemText{&m_menuParam};
    Controls::CParamViewerConfig m_displayConfig;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_showing = false;
    Core::CScopeHooks m_scopeHooks{[this] { CloseMenu(); }, {}};
};

// Right click resets, the wheel and the keys step through the positions; the rest goes to the
// button, whose left click opens the menu.
class CSkinParamDropDownUserControl final : public GUI::CMouseTarget, public GUI::CKeyboardTarget
{
public:
    CSkinParamDropDownUserControl(GUI::IMouseTarget* nextMouse, GUI::IKeyboardTarget* nextKeyboard,
                                  Controls::CParamControl& control, System::ITimerProvider* timers);
    ~CSkinParamDropDownUserControl() override;
    CSkinParamDropDownUserControl(const CSkinParamDropDownUserControl&) = delete;
    CSkinParamDropDownUserControl& operator=(const CSkinParamDropDownUserControl&) = delete;

    void SetReverseMouseWheel(bool reverse) { m_reverseWheel = reverse; }
    void SetWheelEndCaptureDelay(int milliseconds) { m_wheel.SetDelay(milliseconds); }
    Core::CEnable& GetDefaultKeys() { return m_defaultKeys; }
    // Moves by n positions of the stored count (nothing with fewer than two).
    void StepPositions(int n);

    // IMouseTarget
    void OnRightClick(const GUI::IMouseEvent& e) override;
    void OnMouseWheel(const GUI::IMouseWheelEvent& e) override;
    // IKeyboardTarget
    void OnKeyDown(const GUI::IKeyEvent& e) override;
    void OnKeyUp(const GUI::IKeyEvent& e) override;
    bool WantsKey(const GUI::IKeyEvent& e) override;
    void OnFocusLost(const GUI::IEvent& e) override;

private:
    bool Accepts(const GUI::IKeyEvent& e) const;

    Core::CEnable m_defaultKeys{true};
    Controls::CParamControl& m_control;
    bool m_reverseWheel = false;
    CWheelGesture m_wheel;
    CKeyHold m_keyHold;
};

namespace Detail {
// Builds the action before the button that runs it.
struct CDropDownActionHolder
{
    explicit CDropDownActionHolder(Objects::ICaptureParam* param) : m_action(param) {}
    CDropDownListButtonAction& MenuAction() { return m_action; }
    CDropDownListButtonAction m_action;
};
} // namespace Detail

// The image parameter drop-down list.
class CGUIImageParamDropDownList : private Detail::CDropDownActionHolder, public CGUIImageActionButton
{
public:
    CGUIImageParamDropDownList(Objects::ICaptureParam* param, System::ITimerProvider* timers);
    ~CGUIImageParamDropDownList() override;

    CDropDownListButtonAction& GetAction() { return m_action; }
    Controls::CParamControl& GetParamControl() { return m_action.GetParamControl(); }
    CSkinParamDropDownUserControl& GetDropDownControl() { return m_dropDown; }

    GUI::IMouseTarget* GetMouseHandler() override { return &m_dropDown; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_dropDown; }

private:
    CSkinParamDropDownUserControl m_dropDown;
};

} // namespace Orlo::DataModel::GUIWidgets
