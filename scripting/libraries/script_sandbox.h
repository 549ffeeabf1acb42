#pragma once

#include "core/work_clock.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/libraries/script_wait.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace Orlo::AngelScriptEngine {

// The serial of the calling thread's turn: it changes whenever the thread goes back to its loop
// for the next message. Installed by the GUI libraries; null: every run is a turn of its own.
using ScriptTurnSource = uint64_t (*)();
void SetScriptTurnSource(ScriptTurnSource source);

// A skin's share of the GUI thread over time: its scripts may spend at most seconds of it (their
// runs' processor time and their waits) in any window of seconds, every engine of the skin
// together; past it their runs outside the user's input wait until the share falls back. For
// every sandbox of the process; 0 or less: none. Any thread.
inline constexpr double kDefaultScriptShare = 3.0;
inline constexpr double kDefaultScriptShareWindow = 10.0;
void SetScriptShare(double seconds, double window);

// The limits every engine of one installed skin shares (its own, its nested skins', its worker
// and item models'): one memory budget, one count of running script threads, one allowance of
// processor time per turn of the thread that made it (the GUI thread), and the time one run of a
// script thread may take. Engines hold it by shared ownership, so a child never starts limits of
// its own. Any thread, but the turn's account is kept on the GUI thread only.
class CScriptSandbox
{
public:
    // memoryLimit 0: none. The time limits follow the process's settings until set.
    explicit CScriptSandbox(size_t memoryLimit);
    ~CScriptSandbox() { m_budget->Release(); }
    CScriptSandbox(const CScriptSandbox&) = delete;
    CScriptSandbox& operator=(const CScriptSandbox&) = delete;

    // Blocks charged to it keep their own references, so it may outlive the sandbox.
    CScriptMemoryBudget& GetMemoryBudget() const { return *m_budget; }

    // Counts a starting script thread unless max run already; ThreadEnded gives the place back.
    bool TryStartThread(int max);
    void ThreadEnded() { m_threads.fetch_sub(1); }
    int GetRunningThreads() const { return m_threads.load(); }

    // Seconds of processor time the scripts may spend on the GUI thread in one turn, and one run
    // of a script thread may take (0 or less: none); NaN: the process's setting.
    void SetTimeLimits(double turn, double thread);
    double GetTurnTimeLimit() const { return m_turnTimeLimit.load(); }
    double GetThreadTimeLimit() const { return m_threadTimeLimit.load(); }

    // An engine's outermost run on its owner's thread starts and ends; allowance: the turn's
    // (seconds, 0 or less: none). Returns the processor time the run may take: on the GUI thread
    // what is left of the turn's allowance (all engines draw from it, a run nested in another
    // engine's included), elsewhere the whole allowance; duration::max() without a limit. The
    // plug-in's work inside a run (a box's modal loop) pauses the turn's account
    // (Core::CWorkAccount): the runs it serves meanwhile (a timer's inside the loop) draw from an
    // account of their own turns, and the run goes on afterwards as if the loop had not been.
    ScriptClock::duration EnterOwnerRun(double allowance);
    void LeaveOwnerRun();
    // Waits on the GUI thread count in wall-clock time against the same allowance, all engines'
    // together: what is left of it in the turn (duration::max() without a limit, outside a run
    // or on another thread), and a wait that took waited.
    ScriptClock::duration GetTurnWaitLeft(double allowance) const;
    void AddTurnWait(ScriptClock::duration waited);
    // True on the GUI thread while the skin's scripts (with its paints and layouts) spent their
    // share there (SetScriptShare).
    bool IsShareSpent();
    // True once each time the share is spent: the one warning until it falls back.
    bool TakeShareWarning() { return !std::exchange(m_shareWarned, true); }
    // The GUI thread's work for the skin outside its scripts (painting, layout) begins and ends:
    // its processor time counts in the share as the runs' does. A run inside it counts once (its
    // waits only); work inside a run is the run's. Nests; GUI thread only.
    void EnterGUIWork();
    void LeaveGUIWork();
    // The GUI thread ran a request of the skin (a preset load its action asked for) for spent
    // wall-clock time: the host's loop waited all of it, whatever other thread did the work.
    // Inside a run or work of the skin their own account holds it. GUI thread only.
    void ChargeGUIRequest(ScriptClock::duration spent);

private:
    CScriptMemoryBudget* m_budget; // one reference
    std::atomic<int> m_threads{0};
    std::atomic<double> m_turnTimeLimit;
    std::atomic<double> m_threadTimeLimit;
    // The turn's account; GUI thread only. One more for each pause with runs inside it.
    struct STurnAccount final : Core::CWorkAccount
    {
        int depth = 0;
        uint64_t serial = 0;
        ScriptClock::duration spent{};
        ScriptClock::duration waited{};
        ScriptClock::duration runStart{}; // the thread's processor time when the outermost run began
        ScriptClock::duration runWaited{};
        ScriptClock::duration pausedAt{};
        CScriptSandbox* sandbox = nullptr;
        void OnWorkPaused() override;
        void OnWorkResumed() override;
    };
    const std::thread::id m_turnThread;
    STurnAccount m_turn;
    std::vector<std::unique_ptr<STurnAccount>> m_pausedTurns; // above m_turn, innermost last
    STurnAccount& Turn() { return m_pausedTurns.empty() ? m_turn : *m_pausedTurns.back(); }
    const STurnAccount& Turn() const { return m_pausedTurns.empty() ? m_turn : *m_pausedTurns.back(); }
    void DropTurnsAbove(const STurnAccount& account);
    // What the runs spent, by the slice of the share's window in which they ended; GUI thread only.
    static constexpr int kShareSlices = 20;
    ScriptClock::duration m_shareSpent[kShareSlices] = {};
    int64_t m_shareSlice[kShareSlices] = {};
    bool m_shareWarned = false;
    int m_workDepth = 0;
    bool m_workInRun = false;
    ScriptClock::duration m_workStart{};

    void ChargeShare(ScriptClock::duration spent);
};

} // namespace Orlo::AngelScriptEngine
