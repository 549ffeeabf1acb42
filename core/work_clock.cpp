#include "core/work_clock.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace Orlo::Core {

namespace {

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer's tree runs the same work many times slower than the others.
constexpr double kBuildFactor = 40.0;
#elif defined(ORLO_CHECK_WALKS)
// The checking trees (sanitizers, fuzzing) run the same work several times slower.
constexpr double kBuildFactor = 8.0;
#else
constexpr double kBuildFactor = 1.0;
#endif

// Steps between two readings of the thread's processor time (a reading costs some 50 ns).
constexpr uint64_t kStepsPerReading = 256;
// A wait this long has the next check read the time: a few long waits may pass the limit.
constexpr int64_t kNotableWaitNs = 100'000;

int64_t ThreadNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t WallNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

namespace {

int64_t Spent(const CWorkTurn::SState& state)
{
    return ThreadNs() - state.startNs + state.waitedNs;
}

// Tells the owner of a clock that ran over, once, as the plug-in's work: cut by the turn around it
// (a stopped one of the same clock, outside a nested loop's), its listeners would never hear it.
void TellStop(std::function<void(const std::string&)> handler, const std::string& overrun)
{
    if (!handler)
        return;
    const CPluginWork own;
    handler(overrun);
}

} // namespace

namespace {
thread_local CWorkAccount* t_accounts = nullptr; // the thread's open accounts, latest first
thread_local CWorkTurn::SState* t_turn = nullptr;
thread_local int t_whole = 0;           // whole work of either reach
thread_local int t_wholeEverything = 0; // of everything, the skin's listeners included
} // namespace

CWorkClock::CWorkClock() : m_factor(GetDefaultLimitFactor()) {}

double CWorkClock::GetDefaultLimitFactor() { return kBuildFactor; }

int64_t CWorkClock::GetLimitNs(EKind kind) const
{
    const int64_t base = kind == EKind::kLoad ? kLoadLimitNs : kTurnLimitNs;
    return int64_t(double(base) * m_factor);
}

void CWorkClock::SetStopHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard lock(m_lock);
    m_stopHandler = std::move(handler);
}

std::string CWorkClock::GetOverrun() const
{
    std::lock_guard lock(m_lock);
    return m_overrun;
}

void CWorkClock::Stop(const char* what)
{
    RunOver(what);
    // Outside a turn of this clock nobody else will tell the owner.
    if (!t_turn || t_turn->clock != this) {
        std::function<void(const std::string&)> handler;
        std::string overrun;
        {
            std::lock_guard lock(m_lock);
            if (!m_handlerDue)
                return;
            m_handlerDue = false;
            handler = m_stopHandler;
            overrun = m_overrun;
        }
        TellStop(std::move(handler), overrun);
    }
}

void CWorkClock::RunOver(const char* what)
{
    std::lock_guard lock(m_lock);
    if (m_stopped.load())
        return;
    m_overrun = what ? what : "";
    m_stopped.store(true);
    m_handlerDue = true;
}

void CWorkClock::GrowBackgroundAllowance()
{
    const int64_t now = WallNs();
    if (m_backgroundStampNs != 0)
        m_backgroundAllowanceNs =
            std::min(kBackgroundSavedNs, m_backgroundAllowanceNs + (now - m_backgroundStampNs));
    m_backgroundStampNs = now;
}

int64_t CWorkClock::GetBackgroundRestNs()
{
    std::lock_guard lock(m_lock);
    GrowBackgroundAllowance();
    return m_backgroundAllowanceNs < 0 ? -m_backgroundAllowanceNs : 0;
}

void CWorkClock::ChargeBackground(int64_t ns)
{
    if (ns <= 0)
        return;
    std::lock_guard lock(m_lock);
    GrowBackgroundAllowance();
    m_backgroundAllowanceNs -= ns;
}

CWorkTurn::CWorkTurn(CWorkClock* clock, CWorkClock::EKind kind)
    : m_previous(t_turn),
      m_joined(t_turn && clock && t_turn->clock == clock && kind != CWorkClock::EKind::kMessage)
{
    if (m_joined) {
        // A load inside a turn (a nested skin's reload) gets the load's limit from here.
        const int64_t limit = clock->GetLimitNs(kind);
        if (const int64_t spent = Spent(*t_turn);
            kind == CWorkClock::EKind::kLoad && limit > t_turn->limitNs - spent)
            t_turn->limitNs = spent + limit;
        return;
    }
    auto* state = new SState;
    state->clock = clock;
    state->outer = t_turn;
    if (clock) {
        state->startNs = ThreadNs();
        state->limitNs = clock->GetLimitNs(kind);
        state->over = clock->IsStopped();
    } else if (t_turn && t_turn->clock) {
        state->startNs = ThreadNs();
    }
    t_turn = state;
}

CWorkTurn::CWorkTurn(std::shared_ptr<CWorkClock> clock, CWorkClock::EKind kind) : CWorkTurn(clock.get(), kind)
{
    m_held = std::move(clock);
}

CWorkTurn::~CWorkTurn()
{
    if (m_joined)
        return;
    SState* state = t_turn;
    CWorkClock* clock = state->clock;
    // Work that made no check on its way (a long native call, thousands of texts fitted at one
    // paint) stops the skin after the fact: no turn passes its limit unseen.
    if (clock && !state->over && t_whole == 0 && !clock->IsStopped() && Spent(*state) > state->limitNs)
        clock->RunOver("work between two checks of the clock");
    t_turn = m_previous;
    // A nested message of the same clock counted on its own, the plug-in's work on none: the turn
    // around it goes on as if that time had not passed.
    if (m_previous && m_previous->clock && (!clock || m_previous->clock == clock))
        m_previous->startNs += ThreadNs() - state->startNs;
    delete state;
    if (!clock)
        return;
    std::function<void(const std::string&)> handler;
    std::string overrun;
    {
        std::lock_guard lock(clock->m_lock);
        if (!clock->m_handlerDue)
            return;
        clock->m_handlerDue = false;
        handler = clock->m_stopHandler;
        overrun = clock->m_overrun;
    }
    TellStop(std::move(handler), overrun);
}

CWorkClock* CWorkTurn::Current() { return t_turn ? t_turn->clock : nullptr; }

std::weak_ptr<CWorkClock> CWorkTurn::CurrentHold()
{
    return t_turn && t_turn->clock ? t_turn->clock->weak_from_this() : std::weak_ptr<CWorkClock>();
}

void CWorkAccount::Open()
{
    if (m_open)
        return;
    m_open = true;
    m_pausedBy = nullptr;
    m_next = t_accounts;
    t_accounts = this;
}

void CWorkAccount::Close()
{
    if (!std::exchange(m_open, false))
        return;
    m_pausedBy = nullptr;
    for (CWorkAccount** at = &t_accounts; *at; at = &(*at)->m_next)
        if (*at == this) {
            *at = m_next;
            break;
        }
    m_next = nullptr;
}

void CWorkAccount::PauseAll(const void* by)
{
    for (CWorkAccount* account = t_accounts; account; account = account->m_next)
        if (!account->m_pausedBy) {
            account->m_pausedBy = by;
            account->OnWorkPaused();
        }
}

void CWorkAccount::ResumeAll(const void* by)
{
    // A resumed account may close others meanwhile: the next is read first.
    for (CWorkAccount* account = t_accounts; account;) {
        CWorkAccount* const next = account->m_next;
        if (account->m_pausedBy == by) {
            account->m_pausedBy = nullptr;
            account->OnWorkResumed();
        }
        account = next;
    }
}

CPluginWork::CPluginWork()
{
    CWorkAccount::PauseAll(this);
    m_state.outer = t_turn;
    if (t_turn && t_turn->clock)
        m_state.startNs = ThreadNs();
    t_turn = &m_state;
}

CPluginWork::~CPluginWork()
{
    CWorkAccount::ResumeAll(this);
    // One held apart from the stack (a modal loop's, its editor gone meanwhile) leaves the thread's
    // turns as they are, but for its own place among them: the turn above it no longer leads to it.
    if (t_turn != &m_state) {
        for (CWorkTurn::SState* state = t_turn; state; state = state->outer)
            if (state->outer == &m_state) {
                state->outer = m_state.outer;
                break;
            }
        return;
    }
    t_turn = m_state.outer;
    if (t_turn && t_turn->clock)
        t_turn->startNs += ThreadNs() - m_state.startNs;
}

namespace {

struct SContextParts
{
    CWorkContext::SPart parts[8];
    int count = 0;
};

SContextParts& ContextParts()
{
    static SContextParts parts;
    return parts;
}

} // namespace

bool CWorkContext::AddPart(const SPart& part)
{
    SContextParts& parts = ContextParts();
    if (parts.count == int(std::size(parts.parts)))
        return false;
    parts.parts[parts.count++] = part;
    return true;
}

CWorkContext::CWorkContext()
{
    const SContextParts& parts = ContextParts();
    for (int i = 0; i < parts.count; ++i)
        m_parts[i] = parts.parts[i].make();
}

CWorkContext::~CWorkContext()
{
    const SContextParts& parts = ContextParts();
    for (int i = 0; i < parts.count; ++i)
        parts.parts[i].drop(m_parts[i]);
}

void CWorkContext::Swap()
{
    // The accounts leaving are paused by this context until they come back.
    CWorkAccount::PauseAll(this);
    std::swap(t_accounts, m_accounts);
    CWorkAccount::ResumeAll(this);
    const int64_t now = ThreadNs();
    CWorkTurn::SState* const away = t_turn;
    const int whole = t_whole;
    const int wholeEverything = t_wholeEverything;
    t_turn = m_turn;
    t_whole = m_whole;
    t_wholeEverything = m_wholeEverything;
    // The turns coming back did not run while they were away.
    if (m_leftNs != 0)
        for (CWorkTurn::SState* state = t_turn; state; state = state->outer)
            state->startNs += now - m_leftNs;
    m_turn = away;
    m_whole = whole;
    m_wholeEverything = wholeEverything;
    m_leftNs = now;
    const SContextParts& parts = ContextParts();
    for (int i = 0; i < parts.count; ++i)
        parts.parts[i].swap(m_parts[i]);
}

CBackgroundTurn::CBackgroundTurn(std::shared_ptr<CWorkClock> clock)
    : m_turn(clock), m_clock(clock.get()), m_startNs(m_clock ? ThreadNs() : 0)
{
}

CBackgroundTurn::~CBackgroundTurn()
{
    if (m_clock)
        m_clock->ChargeBackground(ThreadNs() - m_startNs);
}

CWorkWait::CWorkWait(ECharge charge)
{
    CWorkTurn::SState* state = t_turn;
    if (!state || !state->clock || state->waiting)
        return;
    state->waiting = true;
    m_turn = state;
    m_charged = charge == kCharged;
    if (m_charged) {
        m_wallNs = WallNs();
        m_threadNs = ThreadNs();
    }
}

CWorkWait::~CWorkWait()
{
    if (!m_turn)
        return;
    m_turn->waiting = false;
    if (!m_charged)
        return;
    // What the thread did itself meanwhile (the calls it served) is on its processor time.
    const int64_t waited = std::min((WallNs() - m_wallNs) - (ThreadNs() - m_threadNs), m_atMostNs);
    if (waited > 0)
        m_turn->waitedNs += waited;
    if (waited >= kNotableWaitNs)
        m_turn->steps = kStepsPerReading;
}

CWholeWork::CWholeWork(EReach reach) : m_reach(reach)
{
    ++t_whole;
    if (m_reach == kEverything)
        ++t_wholeEverything;
}

CWholeWork::~CWholeWork()
{
    --t_whole;
    if (m_reach == kEverything)
        --t_wholeEverything;
}

CSkinListenerTurns::ERun CSkinListenerTurns::Admit(const std::weak_ptr<CWorkClock>& clock)
{
    if (m_mode == EMode::kUnknown) {
        // Decided once, before a turn of the walk's own opens: the thread stands so for the walk.
        m_whole = t_whole > 0;
        const bool pluginsWork = t_turn && (!t_turn->clock || m_whole);
        m_mode = pluginsWork && t_wholeEverything == 0 ? EMode::kOwnTurn : EMode::kAsThreadStands;
    }
    if (m_mode == EMode::kAsThreadStands) {
        if (m_cut || !WorkCheck("an event's listeners")) {
            m_cut = true;
            return ERun::kLeftOut;
        }
        return ERun::kAsThreadStands;
    }
    std::shared_ptr<CWorkClock> held = clock.lock();
    if (!held)
        return ERun::kAsPlugins;
    if (m_turnClock != held.get()) {
        if (m_turn)
            EndTurn();
        m_turnClock = held.get();
        m_turn.emplace(std::move(held));
    }
    const CRun run;
    // Counted a step each: a fan-out runs the clock over. Inside whole work none is left out.
    return WorkCheck("an event's listeners") || m_whole ? ERun::kOwnTurn : ERun::kLeftOut;
}

void CSkinListenerTurns::EndTurn()
{
    // Ended with the whole work lifted: a turn that ran over without a check stops its skin.
    const CRun run;
    m_turn.reset();
    m_turnClock = nullptr;
}

CSkinListenerTurns::CRun::CRun() : m_whole(std::exchange(t_whole, 0)) {}

CSkinListenerTurns::CRun::~CRun() { t_whole = m_whole; }

bool WorkCheck(const char* what, uint64_t weight)
{
    CWorkTurn::SState* state = t_turn;
    if (!state || !state->clock || t_whole > 0)
        return true;
    if (state->over)
        return false;
    state->steps += weight;
    if (state->steps < kStepsPerReading)
        return true;
    state->steps = 0;
    if (state->clock->IsStopped() || Spent(*state) > state->limitNs) {
        state->over = true;
        state->clock->RunOver(what);
        return false;
    }
    return true;
}

bool WorkCheck(const char* what) { return WorkCheck(what, 1); }

bool WorkCheckNow(const char* what)
{
    CWorkTurn::SState* state = t_turn;
    if (!state || !state->clock)
        return true;
    state->steps = kStepsPerReading;
    return WorkCheck(what, 0);
}

int64_t WorkTurnLeftNs()
{
    const CWorkTurn::SState* state = t_turn;
    if (!state || !state->clock)
        return INT64_MAX;
    if (state->over || state->clock->IsStopped())
        return 0;
    const int64_t left = state->limitNs - Spent(*state);
    return left > 0 ? left : 0;
}

} // namespace Orlo::Core
