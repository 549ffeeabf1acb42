#pragma once

#include "gui/cursors.h"
#include "gui/window_base.h"

// The concrete top-level windows: CWindow with its class stage, Tab navigation and creation in
// a parent, the frame window and the generic window of skins. Window thread only.
namespace Orlo::GUI {

class CWindow : public CWindowBase, public virtual ICreatableWindow
{
public:
    CWindow();

    void HandleNativeEvent(INativeEvent& event) override;
    virtual bool CreateIn(ILightWidget& parent) override;
    virtual bool CreateIn(IWindow& parent) override;
    virtual bool CreateIn(IWidget& parent) override;
    bool Create(HWND owner) override = 0;
    virtual IWidgetEventsTarget* GetEventsTarget() { return &m_eventsHandler; }
    virtual IKeyboardTarget* GetKeyboardTarget() { return &m_keyboardTarget; }

    // Moves the focus to the next enabled tab stop among the focused window's siblings
    // (backwards with Shift), wrapping around.
    void MoveFocusToNextTabStop();

    // The procedure of every framework top-level class.
    static LRESULT ClassWindowProc(HWND window, Win32::UINT message, WPARAM wParam, LPARAM lParam);

protected:
    bool CreateDialogWindow(HWND owner, Win32::DWORD extraStyle);
    bool CreateFrameWindow(HWND owner, Win32::DWORD extraStyle, Win32::DWORD exStyle);
    bool CreateToolFrameWindow(HWND owner);
    bool CreateGenericWindow(HWND owner, uint32_t flags);

private:
    bool CreateWithClass(HWND owner, const char* suffix, Win32::UINT classStyle, int brushColor,
                         Win32::DWORD style, Win32::DWORD exStyle);

    CNativeWidgetEventsHandler m_eventsHandler;
    CNativeKeyboardTarget m_keyboardTarget;
};

class CFrameWindow : public CWindow
{
public:
    bool Create(HWND owner) override { return CreateFrameWindow(owner, 0, 0); }
};

// A window of a skin; its flags choose the styles.
class CGenericWindow : public CWindow
{
public:
    static constexpr uint32_t kEnableClose = 0x01, kEnableMinimize = 0x02, kEnableMaximize = 0x04,
                              kBorderless = 0x08, kEnableSysMenu = 0x10, kEnableTitlebar = 0x20, kFloating = 0x40,
                              kEnableResize = 0x80;

    bool Create(HWND owner) override { return CreateGenericWindow(owner, flags); }

    uint32_t flags = 0;
};

} // namespace Orlo::GUI
