#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/command.h"
#include "gui/gui_objects.h"

// The default push button of a window: the watched button whose focus changed last. Enter on
// the window clicks it. Window thread only.
namespace Orlo::GUI {

// What a push button offers the default-button logic; its focus changes are watched.
class IButton : public virtual IWidgetBase
{
public:
    virtual void SetDefault(bool isDefault) = 0; // the default-push-button look
    virtual void Click() = 0;
};

class CDefaultButtonManager
{
public:
    class CButtonFocusCommand final : public Core::ICommand
    {
    public:
        CButtonFocusCommand(CDefaultButtonManager& manager, IButton& button) : m_manager(manager), m_button(button) {}
        void Execute() override { m_manager.SetDefaultButton(&m_button); }

    private:
        CDefaultButtonManager& m_manager;
        IButton& m_button;
    };

    CDefaultButtonManager() = default;
    CDefaultButtonManager(const CDefaultButtonManager&) = delete;
    CDefaultButtonManager& operator=(const CDefaultButtonManager&) = delete;
    virtual ~CDefaultButtonManager() { ClearWatches(); }

    // Watched buttons must stay alive until UnwatchButton, ClearWatches or the manager's end.
    void WatchButton(IButton& button);
    // Forgets the button, also as the default (a button that goes before its window).
    void UnwatchButton(IButton& button);
    // Null forgets the default without touching the previous button's look.
    void SetDefaultButton(IButton* button);
    IButton* GetDefaultButton() const { return m_default; }
    void ClearWatches();
    size_t GetWatchCount() const { return m_watches.size(); }

private:
    IButton* m_default = nullptr;
    std::vector<std::pair<IButton*, std::unique_ptr<CButtonFocusCommand>>> m_watches;
};

} // namespace Orlo::GUI
