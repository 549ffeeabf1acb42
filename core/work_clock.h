#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Orlo::Core {

// How long one call into a skin may keep its thread busy, on the thread's processor time (a busy
// machine does not trip it) and the time it waits on work it handed to other threads (CWorkWait).
// One per skin, shared by its nested skins and collection items. Once a turn runs over, the clock
// is stopped for good: every later check on it says stop, and its owner is told once, when the
// outermost turn that ran over ends. A skin holds its clock shared: what keeps a weak hold of it
// (a listener entry added in its turn) finds it gone once the skin is.
class CWorkClock : public std::enable_shared_from_this<CWorkClock>
{
public:
    // kMessage: a turn (same limit) for one message of a skin's window; inside another turn of the
    // same clock (a nested message loop: a dialog, a menu, a drag) it counts on its own, and the
    // outer turn does not count its time.
    enum class EKind { kTurn, kLoad, kMessage };
    // A turn: a paint, an input message, a timer tick, a posted call, a link change from another
    // thread, a state save or load. 250 ms keeps the host's window answering; a load, which also
    // parses, builds and lays out the whole skin once, gets 2 s.
    static constexpr int64_t kTurnLimitNs = 250'000'000;
    static constexpr int64_t kLoadLimitNs = 2'000'000'000;

    CWorkClock();
    CWorkClock(const CWorkClock&) = delete;
    CWorkClock& operator=(const CWorkClock&) = delete;

    // Both limits times factor: the sanitizer trees run their work several times slower.
    void SetLimitFactor(double factor) { m_factor = factor; }
    // Process-wide factor applied to clocks made from now on (the checking builds set it).
    static double GetDefaultLimitFactor();
    int64_t GetLimitNs(EKind kind) const;
    // Called once on the thread of the turn that ran over, after that turn's outermost scope ends,
    // with what ran over (the name its check gave).
    void SetStopHandler(std::function<void(const std::string& what)> handler);

    bool IsStopped() const { return m_stopped.load(std::memory_order_relaxed); }
    // What ran over (empty while running).
    std::string GetOverrun() const;
    // Stops the clock as if what ran over (tests, and an owner stopping the skin for another cause).
    void Stop(const char* what);

    // The threads the skin runs of its own (its workers) may take together one processor over
    // time, so that a skin of many busy workers leaves the machine to the host: their turns
    // charge their processor time here (CBackgroundTurn) against an allowance that grows by one
    // second a second, up to a second saved. Turns past it run into debt; nanoseconds until it is
    // paid (0: none). Any thread.
    static constexpr int64_t kBackgroundSavedNs = 1'000'000'000;
    int64_t GetBackgroundRestNs();
    void ChargeBackground(int64_t ns);

private:
    friend class CWorkTurn;
    friend bool WorkCheck(const char* what, uint64_t weight);
    friend bool WorkCheckNow(const char* what);
    void RunOver(const char* what);

    double m_factor;
    std::atomic<bool> m_stopped{false};
    mutable std::mutex m_lock;
    std::string m_overrun;
    std::function<void(const std::string&)> m_stopHandler;
    bool m_handlerDue = false;
    // The background threads' allowance (negative: debt) as it stood at its stamp.
    int64_t m_backgroundAllowanceNs = kBackgroundSavedNs;
    int64_t m_backgroundStampNs = 0;
    void GrowBackgroundAllowance();
};

// One call into a skin on this thread: checks made while it lives count against its clock. Turns
// nest: an inner turn of the same clock joins the outer one (but a message's, see kMessage); an inner turn of another clock (a
// second plug-in's skin on the same thread) counts on its own and restores the outer one after.
// A turn of null is the plug-in's work (CPluginWork). The scope's thread only.
class CWorkTurn
{
public:
    CWorkTurn(CWorkClock* clock, CWorkClock::EKind kind = CWorkClock::EKind::kTurn);
    // Keeps the clock for the turn: a turn may unload the skin that owns it.
    CWorkTurn(std::shared_ptr<CWorkClock> clock, CWorkClock::EKind kind = CWorkClock::EKind::kTurn);
    CWorkTurn(const CWorkTurn&) = delete;
    CWorkTurn& operator=(const CWorkTurn&) = delete;
    ~CWorkTurn();

    // The clock of this thread's innermost turn (null: none, or the plug-in's work).
    static CWorkClock* Current();
    // A weak hold of it (empty: none, the plug-in's work, or a clock no shared pointer holds).
    static std::weak_ptr<CWorkClock> CurrentHold();
    // The thread's turn.
    struct SState
    {
        CWorkClock* clock = nullptr; // null: the plug-in's work, counted by no skin
        SState* outer = nullptr;     // the turn this one interrupts
        int64_t startNs = 0;
        int64_t limitNs = 0;
        int64_t waitedNs = 0; // waits on other threads, counted as the thread's own time
        uint64_t steps = 0;
        bool over = false;
        bool waiting = false; // inside a wait already (its outermost counts)
    };

private:
    std::shared_ptr<CWorkClock> m_held;
    SState* m_previous;
    bool m_joined;
};

// An account of a skin's time kept beside its turn on this thread (a script run's allowance, which
// a watchdog thread times on the thread's processor time): what pauses the turn pauses it too. The
// plug-in's work that interrupts it (a box's or dialog's modal loop, CPluginWork) and the thread's
// time away in a host's loop (CWorkContext) pause every account open on the thread, and each goes
// on afterwards as if that time had not passed; an account opened meanwhile (a timer's run inside
// the loop) counts on its own. Open while its work runs; the thread's only; allocates nothing.
class CWorkAccount
{
public:
    CWorkAccount() = default;
    CWorkAccount(const CWorkAccount&) = delete;
    CWorkAccount& operator=(const CWorkAccount&) = delete;

    // Joins or leaves the calling thread's open accounts.
    void Open();
    void Close();
    bool IsOpen() const { return m_open; }
    bool IsPaused() const { return m_pausedBy != nullptr; }

    // The accounts of the calling thread that by has not paused yet are paused by it, or resumed.
    static void PauseAll(const void* by);
    static void ResumeAll(const void* by);

protected:
    ~CWorkAccount() { Close(); }
    virtual void OnWorkPaused() = 0;
    virtual void OnWorkResumed() = 0;

private:
    friend class CWorkContext;
    CWorkAccount* m_next = nullptr;
    const void* m_pausedBy = nullptr;
    bool m_open = false;
};

// The plug-in's own work on this thread: its internals and their listeners, the editor's handling,
// its dialogs, menus and boxes, preset and state loads and saves, undo and redo, hosted plug-ins'
// loads. While one lives no skin's clock counts or cuts what runs (every check says go on, unless a
// skin's turn opens inside, which counts on its own: a skin's listener a walk reaches inside runs
// in one, see CSkinListenerTurns), and the skin's turn it interrupts, with the accounts open on the
// thread (CWorkAccount), goes on afterwards as if that time had not passed. Nests; allocates nothing.
class CPluginWork
{
public:
    CPluginWork();
    CPluginWork(const CPluginWork&) = delete;
    CPluginWork& operator=(const CPluginWork&) = delete;
    ~CPluginWork();

    // Whether this thread runs a skin's turn now (not the plug-in's work, nor outside every turn).
    static bool InSkinTurn() { return CWorkTurn::Current() != nullptr; }

private:
    CWorkTurn::SState m_state;
};

// What a thread holds of the work it runs (whose turn, whose memory share and output, the layout
// batches, walks and scopes open), kept apart for a stack of its own: a fiber that hands the
// thread back to a host's loop in the middle of a skin's turn (a modal loop waiting) takes that
// turn with it, so the host's calls meanwhile run in no skin's turn, and the host's time counts in
// no turn. Swap exchanges the thread's context with the one held (empty at first): once at each
// switch, by the side that switches. The thread's turns and accounts coming back go on as if the
// time away had not passed. The libraries above add their own parts (AddPart, at static initialisation).
class CWorkContext
{
public:
    CWorkContext();
    CWorkContext(const CWorkContext&) = delete;
    CWorkContext& operator=(const CWorkContext&) = delete;
    ~CWorkContext();

    void Swap();

    // One library's thread state: make returns an empty saved state, swap exchanges the thread's
    // state with a saved one, drop frees a saved one.
    struct SPart
    {
        void* (*make)();
        void (*swap)(void* saved);
        void (*drop)(void* saved);
    };
    static bool AddPart(const SPart& part);

private:
    CWorkTurn::SState* m_turn = nullptr;
    int m_whole = 0;
    int m_wholeEverything = 0;
    int64_t m_leftNs = 0; // when the turns held left the thread
    CWorkAccount* m_accounts = nullptr; // paused while away
    void* m_parts[8] = {};
};

// The part of CWorkContext for a library's thread_local value, reached through Slot.
template <class T, T& (*Slot)()> struct TWorkContextPart
{
    static void* Make() { return new T(); }
    static void Swap(void* saved) { std::swap(Slot(), *static_cast<T*>(saved)); }
    static void Drop(void* saved) { delete static_cast<T*>(saved); }
    static bool Add() { return CWorkContext::AddPart({&Make, &Swap, &Drop}); }
};

// A turn of a thread the skin runs of its own (a worker's loop): a turn of the clock whose
// processor time also counts in the clock's background share.
class CBackgroundTurn
{
public:
    explicit CBackgroundTurn(std::shared_ptr<CWorkClock> clock);
    CBackgroundTurn(const CBackgroundTurn&) = delete;
    CBackgroundTurn& operator=(const CBackgroundTurn&) = delete;
    ~CBackgroundTurn();

private:
    CWorkTurn m_turn;
    CWorkClock* m_clock;
    int64_t m_startNs = 0;
};

// This thread waits on work it handed to another thread (a synchronous call, the GL driver's
// threads): while one lives, the wall time that passes less this thread's own processor time
// counts against the innermost turn as the thread's own, so work moved off the thread is cut as
// if it ran here, and nothing is counted twice. The checks that follow the wait cut the turn
// (after a wait of some length the next one reads the time). Costs four clock readings in a turn.
// Nests: only the outermost wait of a turn counts. Outside a turn nothing is counted. An
// uncharged wait counts nothing, nor any wait inside it: for a wait the skin cannot make long
// and its owner must sit out (a worker ending its run as the skin unloads).
class CWorkWait
{
public:
    enum ECharge { kCharged, kUncharged };
    explicit CWorkWait(ECharge charge = kCharged);
    CWorkWait(const CWorkWait&) = delete;
    CWorkWait& operator=(const CWorkWait&) = delete;
    ~CWorkWait();

    // The work handed over ran ns on the other thread: the wait counts no more than that. The
    // time before it began, the other thread busy with its own turns or a host's work, is not
    // this turn's.
    void ChargeAtMost(int64_t ns) { m_atMostNs = ns; }

private:
    CWorkTurn::SState* m_turn = nullptr; // null: counts nothing
    int64_t m_wallNs = 0;
    int64_t m_threadNs = 0;
    int64_t m_atMostNs = INT64_MAX;
    bool m_charged = false;
};

// The weight of one evaluation of a skin's curve, surface or formula (any size the skin built):
// the time is read every few dozen of them.
inline constexpr uint64_t kEvaluationWeight = 8;

// Work that runs whole whatever the clock says, while one lives on this thread: every check says
// go on. Of everything: the listeners of every walk inside run whole too, the skin's included (a
// dictionary's removal of an entry: its followers let go of what is removed; a skin's unload: cut,
// something would outlive what it names); it holds for whatever nests inside it. Of the plug-in's
// side: the plug-in's own code and listeners run whole (a gesture's begin or end: cut, a host would
// keep an edit open for good; the scope tree's walks: cut, a member would stay half stopped), and a
// skin's listener a walk reaches inside runs on its skin's clock (CSkinListenerTurns): what the
// skin hangs on it is checked, never whole. Nests; allocates nothing (the audio thread begins and
// ends gestures too).
class CWholeWork
{
public:
    enum EReach { kEverything, kPluginsSide };
    explicit CWholeWork(EReach reach = kEverything);
    CWholeWork(const CWholeWork&) = delete;
    CWholeWork& operator=(const CWholeWork&) = delete;
    ~CWholeWork();

private:
    EReach m_reach;
};

// Tells event every listener whatever the skin's clock says (a gesture's begin or end); a skin's
// listener runs on its own clock.
template <class Event> void NotifyWhole(Event& event)
{
    const CWholeWork whole(CWholeWork::kPluginsSide);
    event.Notify();
}

// What one listener walk keeps for the skin's listeners it reaches (the entries added in a skin's
// turn, each holding that skin's clock weakly). In a skin's turn they run in it, and are left out
// once it ran over. Inside the plug-in's work, or whole work of the plug-in's side, each runs in a
// turn of its own skin's clock with that whole work lifted for its run: its checks count and cut,
// and a turn that ran over stops the skin as it ends. One turn a walk and clock: a fan-out the
// skin made wide is bounded as a whole. Inside whole work none is left out (a link forwarding a
// gesture's end to the host still forwards it), only what it runs is cut. Inside whole work of
// everything, outside every turn (the audio thread, a host's call), or with its clock gone, a
// skin's listener runs as the thread stands. The walk's thread only; allocates only for a turn.
class CSkinListenerTurns
{
public:
    enum class ERun { kLeftOut, kAsThreadStands, kOwnTurn, kAsPlugins };
    CSkinListenerTurns() = default;
    CSkinListenerTurns(const CSkinListenerTurns&) = delete;
    CSkinListenerTurns& operator=(const CSkinListenerTurns&) = delete;
    ~CSkinListenerTurns()
    {
        if (m_turn)
            EndTurn();
    }

    // How the skin's listener added in a turn of clock, about to run, runs (kAsPlugins: as the
    // plug-in's listener).
    ERun Admit(const std::weak_ptr<CWorkClock>& clock);

    // Around the run of a listener admitted to its own turn: the whole work lifted.
    class CRun
    {
    public:
        CRun();
        CRun(const CRun&) = delete;
        CRun& operator=(const CRun&) = delete;
        ~CRun();

    private:
        int m_whole;
    };

private:
    void EndTurn();

    enum class EMode : uint8_t { kUnknown, kAsThreadStands, kOwnTurn };
    EMode m_mode = EMode::kUnknown;
    bool m_whole = false; // inside whole work: no listener is left out
    bool m_cut = false;   // the thread's turn ran over: the rest are left out
    CWorkClock* m_turnClock = nullptr;
    std::optional<CWorkTurn> m_turn;
};

// One step of work a skin can make repeat. True: go on. False: the turn's clock ran over (now or
// earlier): end the loop where it is, with what it has. Cheap: the thread's processor time is read
// every few hundred steps. Without a turn on this thread it always says go on.
bool WorkCheck(const char* what);
// The same for a step worth n (a row of n pixels, a text of n bytes): reads the time sooner.
bool WorkCheck(const char* what, uint64_t weight);
// The same, reading the time at once: after a long step that made no checks of its own (a
// script's run, which its watchdog timed).
bool WorkCheckNow(const char* what);
// What is left of this thread's turn in nanoseconds of its processor time and waits: INT64_MAX
// without a turn, 0 once its clock ran over.
int64_t WorkTurnLeftNs();

} // namespace Orlo::Core
