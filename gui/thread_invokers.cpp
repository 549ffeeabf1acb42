#include "gui/thread_invokers.h"

#include <memory>
#include <vector>

#include "system/unwound_command.h"
#include "win32/window_driver.h"

namespace Orlo::GUI {

using namespace Win32;

CWin32ThreadInvokerBase::CWin32ThreadInvokerBase(HWND window) : m_window(window) {}

CWin32ThreadInvokerBase::~CWin32ThreadInvokerBase()
{
    DiscardPendingCommands();
}

bool CWin32ThreadInvokerBase::Invoke(Core::ICommand* command, bool takeOwnership, bool sync)
{
    std::unique_ptr<CPostedCommand> record(new CPostedCommand{int32_t(kInvokerMagic), {command, takeOwnership ? 1 : 0}});
    HWND window = m_window.load();
    if (!window || IsWindow(window) != 1)
        return false; // the record deletes an owned command
    {
        Core::CScopedLock lock(m_pendingLock);
        m_pending.insert(record.get());
    }
    CPostedCommand* sent = record.release(); // travels with the message from here
    WPARAM wParam = reinterpret_cast<WPARAM>(sent);
    bool delivered = false;
    if (sync)
        delivered = SendMessageW(window, kInvokerMessage, wParam, kInvokerMagic) == 0;
    else if (dynamic_cast<System::IRunWhenUnwound*>(command))
        // A deletion: no modal loop that an event's handling runs (here or suspended in the
        // dispatch fiber) may run it under that event's frames.
        delivered = PostMessageWhenUnwound(window, kInvokerMessage, wParam, kInvokerMagic) != 0;
    else
        delivered = PostMessageW(window, kInvokerMessage, wParam, kInvokerMagic) != 0;
    if (delivered)
        return true;
    // Withdrawn unrun; whoever removed it from the pending set frees it, exactly once.
    delete TakePending(sent);
    return false;
}

CWin32ThreadInvokerBase::CPostedCommand* CWin32ThreadInvokerBase::TakePending(CPostedCommand* record)
{
    Core::CScopedLock lock(m_pendingLock);
    auto it = m_pending.find(record);
    if (it == m_pending.end())
        return nullptr;
    m_pending.erase(it);
    return record;
}

bool CWin32ThreadInvokerBase::InvokeSync(Core::ICommand* command, bool takeOwnership)
{
    return Invoke(command, takeOwnership, true);
}

bool CWin32ThreadInvokerBase::InvokeAsync(Core::ICommand* command, bool takeOwnership)
{
    return Invoke(command, takeOwnership, false);
}

bool CWin32ThreadInvokerBase::IsInvokerThread()
{
    return GetWindowThreadProcessId(m_window.load(), nullptr) == GetCurrentThreadId();
}

bool CWin32ThreadInvokerBase::RunPostedCommand(CPostedCommand* record, LPARAM magic)
{
    if (magic != kInvokerMagic || !record)
        return false;
    Core::CScopedLock execution(m_executionLock);
    // A record no longer pending is never dereferenced: its memory may be gone.
    std::unique_ptr<CPostedCommand> found(TakePending(record));
    if (found && found->magic == int32_t(kInvokerMagic) && found->command)
        found->command->Execute();
    return true;
}

void CWin32ThreadInvokerBase::AttachWindow(HWND window)
{
    Core::CScopedLock lock(m_pendingLock);
    m_window.store(window);
}

void CWin32ThreadInvokerBase::DetachWindow()
{
    {
        Core::CScopedLock lock(m_pendingLock);
        m_window.store(nullptr);
    }
    Core::CScopedLock execution(m_executionLock);
    // A command may invoke again (it fails at once now) or run a nested loop that delivers a late
    // message; each record is taken out of the set before its command runs, and runs outside the
    // set's lock, which every thread's Invoke takes: a command taking its own locks would
    // otherwise nest them inside it.
    for (;;) {
        std::unique_ptr<CPostedCommand> record;
        {
            Core::CScopedLock lock(m_pendingLock);
            if (m_pending.empty())
                break;
            record.reset(*m_pending.begin());
            m_pending.erase(m_pending.begin());
        }
        if (record->command)
            record->command->Execute();
    }
}

void CWin32ThreadInvokerBase::DiscardPendingCommands()
{
    std::vector<std::unique_ptr<CPostedCommand>> dropped;
    {
        Core::CScopedLock execution(m_executionLock);
        Core::CScopedLock lock(m_pendingLock);
        for (CPostedCommand* record : m_pending)
            dropped.emplace_back(record);
        m_pending.clear();
    }
}

} // namespace Orlo::GUI

namespace Orlo::System {

CTimerCommandAdapter::CTimerCommandAdapter(ITimerProvider* provider, Core::ICommand* command, bool takeOwnership)
    : m_provider(provider), m_command(command, takeOwnership ? 1 : 0)
{
    if (m_provider) {
        m_timerCommand = new Core::TCommand<CTimerCommandAdapter>(this, &CTimerCommandAdapter::OnTimer);
        m_provider->AddTimer(m_refreshTime, m_timerCommand);
    }
}

CTimerCommandAdapter::~CTimerCommandAdapter()
{
    if (m_provider && m_timerCommand)
        m_provider->RemoveTimer(m_timerCommand, true);
}

void CTimerCommandAdapter::OnTimer()
{
    if (!m_pending.exchange(false))
        return;
    if (m_command)
        m_command->Execute();
}

void CTimerCommandAdapter::Execute()
{
    m_pending = true;
}

void CTimerCommandAdapter::SetRefreshTime(int ms)
{
    m_refreshTime = ms;
    if (!m_provider)
        return;
    if (m_timerCommand)
        m_provider->RemoveTimer(m_timerCommand, true);
    m_timerCommand = new Core::TCommand<CTimerCommandAdapter>(this, &CTimerCommandAdapter::OnTimer);
    m_provider->AddTimer(ms, m_timerCommand);
}

} // namespace Orlo::System
