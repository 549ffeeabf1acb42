#pragma once

#include <atomic>
#include <set>

#include "core/command.h"
#include "core/locks.h"
#include "core/ownership.h"
#include "core/thread_invoker.h"
#include "win32/window.h"

namespace Orlo::GUI {

// The message through which commands reach a window's thread: wParam the record, lParam the magic.
inline constexpr Win32::UINT kInvokerMessage = Win32::WM_APP + 1;
inline constexpr Win32::LPARAM kInvokerMagic = 1234567;

// Runs commands on the thread of a window: any thread sends or posts a record to the window, and
// its procedure hands message 0x8001 to RunPostedCommand. Commands still pending when the window
// is destroyed run once at DetachWindow (WM_DESTROY); after that, late messages find nothing.
// Invoke calls and IsInvokerThread may come from any thread; the rest run on the window's thread.
class CWin32ThreadInvokerBase : public virtual System::IThreadInvoker
{
public:
    struct CPostedCommand
    {
        int32_t magic = int32_t(kInvokerMagic);
        Core::TOwnership<Core::ICommand> command;
    };

    explicit CWin32ThreadInvokerBase(Win32::HWND window = nullptr);
    CWin32ThreadInvokerBase(const CWin32ThreadInvokerBase&) = delete;
    CWin32ThreadInvokerBase& operator=(const CWin32ThreadInvokerBase&) = delete;
    ~CWin32ThreadInvokerBase() override; // pending commands are discarded unrun

    // IThreadInvoker
    // Without a live window both fail at once and delete an owned command.
    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override;
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override;
    bool IsInvokerThread() override;

    // For message 0x8001: true when it was an invoker request (answer it with 0), also when the
    // record was no longer pending; false leaves the message to default processing.
    bool RunPostedCommand(CPostedCommand* record, Win32::LPARAM magic);
    void AttachWindow(Win32::HWND window); // null detaches and keeps the records
    void DetachWindow();                   // forgets the window and runs every pending command now
    void DiscardPendingCommands();         // destroys every pending record unrun
    Win32::HWND GetWindow() const { return m_window.load(); }

private:
    bool Invoke(Core::ICommand* command, bool takeOwnership, bool sync);
    CPostedCommand* TakePending(CPostedCommand* record);

    std::atomic<Win32::HWND> m_window;
    std::set<CPostedCommand*> m_pending; // ordered by address
    System::CCriticalSection m_pendingLock;
    System::CCriticalSection m_executionLock; // always taken before the pending lock
};

// The invoker member of every top-level window and native widget.
class CWin32WindowThreadInvoker final : public CWin32ThreadInvokerBase
{
public:
    using CWin32ThreadInvokerBase::CWin32ThreadInvokerBase;
};

} // namespace Orlo::GUI

namespace Orlo::System {

// Coalesces bursts of Execute into at most one run of the wrapped command per timer tick.
// Execute may come from any thread; the ticks and the wrapped command run on the provider's
// thread. The provider must outlive the adapter.
class CTimerCommandAdapter : public virtual Core::ICommand, public virtual Core::IRefreshTime
{
public:
    CTimerCommandAdapter(ITimerProvider* provider, Core::ICommand* command, bool takeOwnership);
    CTimerCommandAdapter(const CTimerCommandAdapter&) = delete;
    CTimerCommandAdapter& operator=(const CTimerCommandAdapter&) = delete;
    ~CTimerCommandAdapter() override;

    virtual void OnTimer();

    // ICommand
    void Execute() override; // marks a run for the next tick

    // IRefreshTime
    void SetRefreshTime(int ms) override; // always re-creates the timer
    int GetRefreshTime() override { return m_refreshTime; }

private:
    std::atomic<bool> m_pending{false};
    ITimerProvider* m_provider;
    Core::TOwnership<Core::ICommand> m_command;
    Core::ICommand* m_timerCommand = nullptr;
    int m_refreshTime = 50;
};

} // namespace Orlo::System
