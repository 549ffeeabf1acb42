#include "datamodel/guiwidgets/image_drop_down_list.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/output_budget.h"
#include "gui/menus.h"
#include "win32/menu.h"

namespace Orlo::DataModel::GUIWidgets {

// --- Action ---

CDropDownListButtonAction::CDropDownListButtonAction(Objects::ICaptureParam* param) : m_control(param) {}

CDropDownListButtonAction::~CDropDownListButtonAction()
{
    *m_alive = false;
}

void CDropDownListButtonAction::Execute()
{
    if (++m_executing == 1)
        m_executingChanged.Notify();
    if (!ShowMenu())
        return; // the choice tore the skin down, and this action with it
    if (--m_executing == 0)
        m_executingChanged.Notify();
}

void CDropDownListButtonAction::CloseMenu()
{
    if (m_showing)
        Win32::EndMenu();
}

bool CDropDownListButtonAction::ShowMenu()
{
    GUI::IWidget* host = m_widget ? m_widget->GetParentWidget() : nullptr;
    if (!host || !m_scopeHooks.IsScopeRunning())
        return true;
    const double visible = m_control.GetVisiblePositionsCount();
    const double truncated = std::trunc(visible);
    // A count this large is as good as continuous: no menu.
    if (!(truncated > 0) || truncated > kMaxItems)
        return true;
    const int count = int(truncated);
    // One position alone sits at 0.
    const double step = visible > 1 ? 1 / (visible - 1) : 0.0;

    Controls::IParamViewerConfig* mapping = &m_control;
    if (const Objects::IConstParamInfo* display = m_displayConfig.GetParamInfo()) {
        m_menuParam.GetEditableInfo().CopyFrom(display);
        m_displayConfig.SetOffset(m_control.GetOffset());
        m_displayConfig.SetReverse(m_control.IsReverse());
        m_displayConfig.SetPositionsCount(m_control.GetPositionsCount());
        m_displayConfig.SetZoom(m_control.GetZoom());
        m_displayConfig.SetPositionsZoomEnabled(m_control.IsPositionsZoomEnabled());
        mapping = &m_displayConfig;
    } else if (const Objects::IConstParamInfo* own = m_control.GetParamInfo()) {
        m_menuParam.GetEditableInfo().CopyFrom(own);
    }

    auto menu = std::make_unique<GUI::CPopupMenu>();
    for (int i = 0; i < count; ++i) {
        m_menuParam.SetValue(mapping->PositionToValue(i * step));
        // A menu shows the start of a label only: the rest is neither made nor kept. Past the
        // skin's memory share an item is refused (told in the skin's log): no menu.
        Core::CCharString start;
        m_itemText.GetTextBuilder().Fill(m_menuParam, start, kMaxLabelBytes);
        if (menu->AddTextItem(start.GetString(), nullptr) < 0)
            return true;
    }
    const double current = std::trunc(m_control.GetPosition() * (visible > 1 ? visible - 1 : 0) + 0.5);
    if (m_control.GetParam() && !m_control.IsOutOfRange() && m_control.IsInVisibleRange() && current >= 0 &&
        current < count)
        menu->SetItemChecked(int(current), true);

    Core::C2DPoint point(m_widget->GetSize().width / 2, m_widget->GetSize().height / 2);
    GUI::WidgetPointToScreen(*m_widget, point);
    const Win32::HWND owner = host->GetNativeHandle();
    // From here on a listener may tear the skin down, and this action with it.
    const std::shared_ptr<bool> alive = m_alive;
    m_control.BeginCapture();
    if (!*alive)
        return false;
    m_showing = true;
    const int chosen = menu->TrackAt(owner, point);
    if (!*alive)
        return false;
    m_showing = false;
    // A choice that reaches a stopped list (its item retired under the menu) writes nothing.
    if (chosen >= 0 && m_scopeHooks.IsScopeRunning()) {
        m_control.SetPosition(chosen * step); // a skin may reload on the new value
        if (!*alive)
            return false;
    }
    m_control.EndCapture();
    return *alive;
}

// --- User control ---

CSkinParamDropDownUserControl::CSkinParamDropDownUserControl(GUI::IMouseTarget* nextMouse,
                                                             GUI::IKeyboardTarget* nextKeyboard,
                                                             Controls::CParamControl& control,
                                                             System::ITimerProvider* timers)
    : GUI::CMouseTarget(nextMouse), GUI::CKeyboardTarget(nextKeyboard), m_control(control),
      m_wheel(control, timers)
{
}

CSkinParamDropDownUserControl::~CSkinParamDropDownUserControl() = default;

void CSkinParamDropDownUserControl::OnRightClick(const GUI::IMouseEvent& e)
{
    CMouseTarget::OnRightClick(e);
    m_control.BeginCapture();
    m_control.ResetToDefault();
    m_control.EndCapture();
}

void CSkinParamDropDownUserControl::OnMouseWheel(const GUI::IMouseWheelEvent& e)
{
    CMouseTarget::OnMouseWheel(e);
    m_control.SetFineMode(e.IsModifierDown(kModifierShift));
    const int notches = WheelNotches(e, m_reverseWheel);
    const double visible = m_control.GetVisiblePositionsCount();
    const double delta = visible > 1 ? notches / (visible - 1) : 0.0;
    m_wheel.Step(delta);
}

void CSkinParamDropDownUserControl::StepPositions(int n)
{
    m_keyHold.Begin();
    m_control.BeginCapture();
    const int count = m_control.GetPositionsCount();
    if (count > 1)
        m_control.SetPosition(m_control.GetPosition() + double(n) / (count - 1));
}

bool CSkinParamDropDownUserControl::Accepts(const GUI::IKeyEvent& e) const
{
    if (!m_defaultKeys.IsEnabled())
        return false;
    switch (e.GetKeyCode()) {
    case GUI::Keys::kArrowUp:
    case GUI::Keys::kArrowDown:
    case GUI::Keys::kArrowLeft:
    case GUI::Keys::kArrowRight:
        return true;
    case GUI::Keys::kCharacter:
        switch (e.GetCharacter()) {
        case '+':
        case '-':
        case 'd':
        case 'D':
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

bool CSkinParamDropDownUserControl::WantsKey(const GUI::IKeyEvent& e)
{
    // While a key holds a gesture open, its release must reach us even without its character.
    return Accepts(e) || m_keyHold.IsEndedBy(e) || CKeyboardTarget::WantsKey(e);
}

void CSkinParamDropDownUserControl::OnKeyDown(const GUI::IKeyEvent& e)
{
    if (Accepts(e)) {
        const int count = int(std::max(e.GetRepeatCount(), 1u));
        const int up = m_control.IsReverse() ? -count : count;
        switch (e.GetKeyCode()) {
        case GUI::Keys::kArrowUp:
        case GUI::Keys::kArrowLeft:
            StepPositions(-count);
            break;
        case GUI::Keys::kArrowDown:
        case GUI::Keys::kArrowRight:
            StepPositions(count);
            break;
        default:
            switch (e.GetCharacter()) {
            case '+':
                StepPositions(up);
                break;
            case '-':
                StepPositions(-up);
                break;
            default: // "d"
                m_control.BeginCapture();
                m_control.ResetToDefault();
                m_control.EndCapture();
                break;
            }
            break;
        }
    }
    CKeyboardTarget::OnKeyDown(e);
}

void CSkinParamDropDownUserControl::OnKeyUp(const GUI::IKeyEvent& e)
{
    // The release of "+" or "-" may carry no character: any key but a modifier ends what a key
    // opened.
    if (Accepts(e) || m_keyHold.IsEndedBy(e)) {
        m_keyHold.End();
        m_control.EndCapture();
    }
    CKeyboardTarget::OnKeyUp(e);
}

void CSkinParamDropDownUserControl::OnFocusLost(const GUI::IEvent& e)
{
    // A held key's release goes elsewhere now: its gesture ends here. A drag or an open menu
    // holds its own gesture and ends it itself.
    if (m_keyHold.End())
        m_control.EndCapture();
    CKeyboardTarget::OnFocusLost(e);
}

// --- Widget ---

CGUIImageParamDropDownList::CGUIImageParamDropDownList(Objects::ICaptureParam* param,
                                                       System::ITimerProvider* timers)
    : Detail::CDropDownActionHolder(param), CGUIImageActionButton(&m_action, nullptr),
      m_dropDown(&GetUserControl(), &GetUserControl(), m_action.GetParamControl(), timers)
{
    m_action.SetWidget(this);
}

CGUIImageParamDropDownList::~CGUIImageParamDropDownList()
{
    m_action.SetWidget(nullptr);
}

} // namespace Orlo::DataModel::GUIWidgets
