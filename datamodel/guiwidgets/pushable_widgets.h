#pragma once

#include <cstdint>
#include <memory>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/value_holders.h"
#include "datamodel/action_control.h"
#include "graphics/graphics_base.h"
#include "graphics/simple_drawers.h"
#include "gui/light_widget.h"
#include "gui/target_chains.h"

// The state image widgets choose their look by, the look itself, and the image action button
// built on both. GUI thread only.
namespace Orlo::DataModel::GUIWidgets {

namespace PushableWidget {
// Also the index of the image shown in each state.
enum EStateValue : int32_t
{
    kDisabled = 0,
    kNormal = 1,
    kFocused = 2,
    kMouseOver = 3,
    kPushed = 4,
};
constexpr int kStateCount = 5;
} // namespace PushableWidget

// Passes a drawer's redraw areas on to the graphics that holds it.
class CRedrawForwarder final : public Core::TIArgCommand<const Core::C2DRectangle&>
{
public:
    CRedrawForwarder(Graphics::I2DGraphics& from, Graphics::I2DGraphics& to);
    ~CRedrawForwarder() override;
    CRedrawForwarder(const CRedrawForwarder&) = delete;
    CRedrawForwarder& operator=(const CRedrawForwarder&) = delete;

    void Execute(const Core::C2DRectangle& area) override;

private:
    Graphics::I2DGraphics& m_from;
    Core::TIArgNotify<const Core::C2DRectangle&>* m_to;
};

// The widget's condition as one number: disabled, else pushed, else under the pointer, else
// focused, else normal. Follows the light widget it watches (which owns it and outlives it); the
// pushed flag is set by the widget's controls.
class CPushableWidgetState final : public Core::TValue<PushableWidget::EStateValue>
{
public:
    explicit CPushableWidgetState(GUI::ILightWidget& widget);
    ~CPushableWidgetState() override;
    CPushableWidgetState(const CPushableWidgetState&) = delete;
    CPushableWidgetState& operator=(const CPushableWidgetState&) = delete;

    void UpdatePushableState();
    void SetPushed(bool pushed);
    bool IsPushed() const { return m_pushed; }
    Core::IEventProvider& GetPushedChangedEvent() { return m_pushedChanged; }

private:
    Core::IEventProvider* WidgetStateEvent();

    Core::TCommand<CPushableWidgetState> m_update{this, &CPushableWidgetState::UpdatePushableState};
    GUI::ILightWidget& m_widget;
    bool m_pushed = false;
    Core::CEventProvider m_pushedChanged;
};

// One image per state (empty slots draw nothing and hit nothing), switched with the state.
class CPushableImageWidgetGraphics final : public Graphics::C2DGraphicsBase
{
public:
    explicit CPushableImageWidgetGraphics(Core::TIConstValue<PushableWidget::EStateValue>& state);
    ~CPushableImageWidgetGraphics() override;

    // Takes the image (and the mouse mask, may be null); an index past the states deletes both.
    void SetImage(int state, Graphics::ISharedImageResource* image,
                  Graphics::ISharedImageResource* mouseMask);
    // The largest width and height over the images.
    void UpdateSize();
    int GetImageIndex() const { return m_drawer.GetImageIndex(); }

    // I2DDrawer
    void Draw(Graphics::IDrawSurface& surface) override { m_drawer.Draw(surface); }
    bool HitTest(const Core::C2DPoint& point) override { return m_drawer.HitTest(point); }
    bool SetOpacity(double opacity) override { return m_drawer.SetOpacity(opacity); }
    // I2DGraphics
    bool IsTransparent(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                       const Core::C2DRectangle& update) override
    {
        return m_drawer.IsTransparent(surface, origin, update);
    }

private:
    void OnStateChanged();

    Core::TIConstValue<PushableWidget::EStateValue>& m_state;
    Graphics::CMultiImageDrawer m_drawer;
    Core::TCommand<CPushableImageWidgetGraphics> m_stateListener{
        this, &CPushableImageWidgetGraphics::OnStateChanged};
    CRedrawForwarder m_redraw{m_drawer, *this};
};

// The mouse and Enter handling of action buttons: a press pushes the button and opens a gesture
// on both action controls, a release over the button runs the action of that button (or the
// press does, with execute-on-mouse-down). Leaving with the button held pops it up; coming back
// pushes it again. Events go on to the next targets afterwards.
class CActionButtonUserControl : public GUI::CMouseTarget, public GUI::CKeyboardTarget
{
public:
    CActionButtonUserControl(GUI::IMouseTarget* nextMouse, GUI::IKeyboardTarget* nextKeyboard,
                             GUI::IWidgetBase& widget, Controls::CActionControl& mainAction,
                             Controls::CActionControl& rightAction, CPushableWidgetState& state);
    ~CActionButtonUserControl() override;
    CActionButtonUserControl(const CActionButtonUserControl&) = delete;
    CActionButtonUserControl& operator=(const CActionButtonUserControl&) = delete;

    void SetExecuteOnMouseDown(bool on) { m_executeOnMouseDown = on; }
    bool GetExecuteOnMouseDown() const { return m_executeOnMouseDown; }
    // Whether Enter works.
    Core::CEnable& GetDefaultKeys() { return m_defaultKeys; }
    // Pushes or releases as a user would, executing (when asked) as the release or press would;
    // index 0 is the main action, 1 the right-click one. False when an action destroyed the
    // button.
    bool PressOrRelease(bool pushed, bool execute, int index);

    // IMouseTarget
    void OnLeftButtonDown(const GUI::IMouseEvent& e) override;
    void OnLeftButtonUp(const GUI::IMouseEvent& e) override;
    void OnLeftDoubleClick(const GUI::IMouseEvent& e) override;
    void OnRightButtonDown(const GUI::IMouseEvent& e) override;
    void OnRightButtonUp(const GUI::IMouseEvent& e) override;
    void OnRightDoubleClick(const GUI::IMouseEvent& e) override;
    void OnMouseEnter(const GUI::IMouseEvent& e) override;
    void OnMouseLeave(const GUI::IMouseEvent& e) override;
    // Pops up without running, as leaving with the button held does.
    void OnMouseCaptureLost() override;

    // IKeyboardTarget
    void OnKeyDown(const GUI::IKeyEvent& e) override;
    void OnKeyUp(const GUI::IKeyEvent& e) override;
    bool WantsKey(const GUI::IKeyEvent& e) override;
    void OnFocusLost(const GUI::IEvent& e) override;

private:
    bool IsPushed() const { return m_state.GetValue() == PushableWidget::kPushed; }
    void BeginCaptures();
    void EndCaptures();
    // Runs the action of the index; false when it destroyed this control.
    bool Execute(int index);
    bool Press(int index);
    bool Release(int index, bool overWidget);

    Core::CEnable m_defaultKeys{true};
    GUI::IWidgetBase& m_widget;
    bool m_leftWhilePushed = false;
    bool m_executeOnMouseDown = false;
    bool m_enterHeld = false;
    Controls::CActionControl& m_mainAction;
    Controls::CActionControl& m_rightAction;
    CPushableWidgetState& m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A windowless button drawn with one image per state that runs a model action on a left click
// and a second one on a right click. Enabled while its main action is.
class CGUIImageActionButton : public GUI::CLightWidget
{
public:
    CGUIImageActionButton(Objects::IConstAction* mainAction, Objects::IConstAction* rightAction);
    ~CGUIImageActionButton() override;

    Controls::CActionControl& GetMainActionControl() { return m_mainAction; }
    Controls::CActionControl& GetRightActionControl() { return m_rightAction; }
    CPushableWidgetState& GetState() { return m_state; }
    CPushableImageWidgetGraphics& GetImageGraphics() { return m_graphics; }
    CActionButtonUserControl& GetUserControl() { return m_userControl; }

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }
    GUI::IMouseTarget* GetMouseHandler() override { return &m_userControl; }
    GUI::IKeyboardTarget* GetKeyboardHandler() override { return &m_userControl; }

private:
    void FollowAction() { SetEnabled(m_mainAction.IsEnabled()); }

    Controls::CActionControl m_mainAction;
    Controls::CActionControl m_rightAction;
    CPushableWidgetState m_state;
    CPushableImageWidgetGraphics m_graphics;
    CActionButtonUserControl m_userControl;
    Core::TCommand<CGUIImageActionButton> m_enableListener{this, &CGUIImageActionButton::FollowAction};
};

} // namespace Orlo::DataModel::GUIWidgets
