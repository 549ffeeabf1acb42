/*
 * Keeps one button marked as default and listens to the focus changes of the buttons it watches,
 * with one heap-held command per watch so its address survives growth of the list.
 */
#include "gui/default_button.h"

#include <algorithm>

namespace Orlo::GUI {

void CDefaultButtonManager::WatchButton(IButton& button)
{
    auto command = std::make_unique<CButtonFocusCommand>(*this, button);
    button.GetFocusChangedEvent().Connect(command.get());
    m_watches.emplace_back(&button, std::move(command));
}

void CDefaultButtonManager::SetDefaultButton(IButton* button)
{
    if (button) {
        const bool watched = std::any_of(m_watches.begin(), m_watches.end(),
                                         [button](const auto& watch) { return watch.first == button; });
        if (!watched)
            WatchButton(*button);
        // The old mark is cleared before the new one is set, so choosing the current default again
        // leaves it marked.
        if (m_default)
            m_default->SetDefault(false);
        button->SetDefault(true);
    }
    m_default = button;
}

void CDefaultButtonManager::UnwatchButton(IButton& button)
{
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (it->first == &button) {
            // The event must let go of the command before erase destroys it.
            button.GetFocusChangedEvent().Disconnect(it->second.get());
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
    if (m_default == &button)
        m_default = nullptr;
}

void CDefaultButtonManager::ClearWatches()
{
    for (auto& [button, command] : m_watches)
        button->GetFocusChangedEvent().Disconnect(command.get());
    m_watches.clear();
}

} // namespace Orlo::GUI
