/*
 * Keeps a tree of byte budgets: a part forwards what it takes and gives to its parent, and the top
 * share at the root compares the sum with the limit. The top share has two counters, one for live
 * bytes and one for bytes of retired parts, and a part's retired flag decides which one its
 * traffic reaches. Objects reach a share through a charge that remembers what they hold, or
 * through the share that a scope has put in a thread-local slot. The same scopes mark the turns by
 * which copying work is budgeted.
 */
#include "core/memory_share.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "core/data_stream.h"
#include "core/message_log.h"
#include "core/work_clock.h"

namespace Orlo::Core {

namespace {

std::atomic<uint64_t> g_defaultLimit{CMemoryShare::kDefaultLimit};

// Points at the share member of the innermost scope. Null means no scope is open, which differs
// from pointing at an empty share: that is an open scope that charges nothing.
thread_local const std::shared_ptr<CMemoryShare>* t_threadShare = nullptr;

// A host's call made while a modal loop of ours waits on its own stack is no skin's.
const std::shared_ptr<CMemoryShare>*& ThreadShareSlot()
{
    return t_threadShare;
}
[[maybe_unused]] const bool kShareInContext =
    TWorkContextPart<const std::shared_ptr<CMemoryShare>*, &ThreadShareSlot>::Add();

// The thread's turns, counted from 1: a new one at each outermost share scope, and a second
// after the last began.
thread_local uint64_t t_turn = 1;
thread_local std::chrono::steady_clock::time_point t_turnStart = std::chrono::steady_clock::now();

void StartTurn()
{
    ++t_turn;
    t_turnStart = std::chrono::steady_clock::now();
}

uint64_t CurrentTurn()
{
    // Time is measured from the start of the turn, not from the last call, so steady work still
    // gets a new turn after a second.
    if (std::chrono::steady_clock::now() - t_turnStart > std::chrono::seconds(1))
        StartTurn();
    return t_turn;
}

// What a nested object costs besides its values: its allocation and bookkeeping.
constexpr uint64_t kObjectBytes = 64;

// A write stream that stores nothing and adds up sizes. Names are ignored, and a nested object is
// walked with this same counter, so its values land in the one total.
class CByteCounter final : public virtual Serialization::IWriteDataStream
{
public:
    uint64_t GetBytes() const { return m_bytes; }

    bool WriteObject(const char*, const Serialization::ISerialize& object) override
    {
        m_bytes += kObjectBytes;
        return object.SerializeTo(*this);
    }
    bool WriteData(const char*, const void*, size_t size) override { return Add(size); }
    // The terminating zero counts too: "abc" adds 4, an empty text 1 and a null text 0.
    bool WriteString(const char*, const char* text) override { return Add(text ? std::strlen(text) + 1 : 0); }
    bool WriteDouble(const char*, const double&) override { return Add(sizeof(double)); }
    bool WriteFloat(const char*, const float&) override { return Add(sizeof(float)); }
    bool WriteInt64(const char*, const int64_t&) override { return Add(sizeof(int64_t)); }
    bool WriteInt(const char*, const int32_t&) override { return Add(sizeof(int32_t)); }
    bool WriteBool(const char*, const bool&) override { return Add(sizeof(bool)); }
    const Containers::IConstNamedAttributes* GetContext() const override { return nullptr; }

private:
    bool Add(uint64_t bytes)
    {
        m_bytes += bytes;
        return true;
    }

    uint64_t m_bytes = 0;
};

} // namespace

void CMemoryShare::SetDefaultLimit(uint64_t bytes)
{
    // Shares that already exist keep their limit, since each copies it when constructed.
    g_defaultLimit.store(bytes);
}

uint64_t CMemoryShare::GetDefaultLimit()
{
    return g_defaultLimit.load();
}

void CMemoryShare::Refuse(const char* what)
{
    m_refused.store(true);
    if (m_log && !m_told && std::this_thread::get_id() == m_thread) {
        m_told = true;
        const std::string text = std::string(what ? what : "") +
                                 ": refused, the skin's objects would take more than " +
                                 std::to_string(m_limit >> 20) + " MiB of memory";
        m_log->Log(0, text.c_str(), 0);
    }
}

bool CMemoryShare::TakeTurnWork(uint64_t bytes, const char* what)
{
    // Passed up before the thread is compared, so the thread, the turn and the counters used are
    // the top share's.
    if (m_parent)
        return m_parent->TakeTurnWork(bytes, what);
    if (std::this_thread::get_id() != m_thread)
        return true;
    const uint64_t turn = CurrentTurn();
    if (turn != m_workTurn) {
        m_workTurn = turn;
        m_turnWork = 0;
    }
    // Testing bytes against the limit first keeps the subtraction from wrapping. With a limit of
    // 100 and 70 done, 30 more passes and 31 is refused. A refusal adds nothing, so a smaller
    // piece may still fit in the same turn.
    if (bytes <= m_limit && m_turnWork <= m_limit - bytes) {
        m_turnWork += bytes;
        return true;
    }
    if (m_log && !m_workTold) {
        m_workTold = true;
        const std::string text = std::string(what ? what : "") +
                                 ": refused, the skin's links would copy more than " +
                                 std::to_string(m_limit >> 20) + " MiB in one turn";
        m_log->Log(0, text.c_str(), 0);
    }
    return false;
}

// The limit is read through m_parent, not the parameter, which has been moved from by then; this
// relies on m_parent being declared before m_limit.
CMemoryShare::CMemoryShare(std::shared_ptr<CMemoryShare> parent)
    : m_parent(std::move(parent)), m_limit(m_parent ? m_parent->GetLimit() : GetDefaultLimit()),
      m_log(nullptr)
{
}

bool CMemoryShare::Take(uint64_t bytes, const char* what)
{
    if (m_parent) {
        const std::lock_guard lock(m_partLock);
        // The parent is asked first, so a refusal leaves this part's own count untouched.
        if (!(m_retired.load() ? m_parent->TakeRetired(bytes, what) : m_parent->Take(bytes, what)))
            return false;
        m_used.fetch_add(bytes);
        return true;
    }
    uint64_t used = m_used.load();
    // When another thread changes m_used in between, the exchange fails and reloads used, and both
    // limits are tested again. With a limit of 100, 60 used and 120 retired, 20 more fits (80 of
    // 100, 200 of 200) but 21 does not.
    do {
        if (bytes > m_limit || used > m_limit - bytes ||
            !FitsWithRetired(used, m_retiredUsed.load(), bytes)) {
            Refuse(what);
            return false;
        }
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

bool CMemoryShare::Force(uint64_t bytes, const char* what)
{
    if (m_parent) {
        const std::lock_guard lock(m_partLock);
        m_used.fetch_add(bytes);
        if (!m_retired.load())
            return m_parent->Force(bytes, what);
        m_parent->ForceRetired(bytes);
        return true;
    }
    // The bytes stay counted even when the result is false, so the holder has to give them back in
    // either case.
    if (m_used.fetch_add(bytes) + bytes <= m_limit)
        return true;
    Refuse(what);
    return false;
}

// The caller must not give more than was taken: the counters are unsigned and would wrap.
// CMemoryCharge::Give clamps for its users.
void CMemoryShare::Give(uint64_t bytes)
{
    if (!m_parent) {
        m_used.fetch_sub(bytes);
        return;
    }
    const std::lock_guard lock(m_partLock);
    m_used.fetch_sub(bytes);
    if (m_retired.load())
        m_parent->GiveRetired(bytes);
    else
        m_parent->Give(bytes);
}

void CMemoryShare::Retire()
{
    if (!m_parent)
        return;
    const std::lock_guard lock(m_partLock);
    // The exchange lets only the first call move the bytes; a second one would subtract them from
    // the parent twice.
    if (m_retired.exchange(true))
        return;
    m_parent->MoveToRetired(m_used.load());
}

// Both sums stop at the largest 64-bit value instead of wrapping, so a huge limit or count cannot
// come out as a small number and pass.
bool CMemoryShare::FitsWithRetired(uint64_t used, uint64_t retired, uint64_t bytes) const
{
    const uint64_t bound = m_limit > UINT64_MAX / 2 ? UINT64_MAX : 2 * m_limit;
    const uint64_t held = used > UINT64_MAX - retired ? UINT64_MAX : used + retired;
    return bytes <= bound && held <= bound - bytes;
}

// Climbs straight to the top share without touching the counts of the parts between, because
// MoveToRetired has already taken the retired part's bytes out of them. Only the doubled limit
// applies here.
bool CMemoryShare::TakeRetired(uint64_t bytes, const char* what)
{
    if (m_parent)
        return m_parent->TakeRetired(bytes, what);
    uint64_t retired = m_retiredUsed.load();
    do {
        if (!FitsWithRetired(m_used.load(), retired, bytes)) {
            Refuse(what);
            return false;
        }
    } while (!m_retiredUsed.compare_exchange_weak(retired, retired + bytes));
    return true;
}

void CMemoryShare::ForceRetired(uint64_t bytes)
{
    if (m_parent)
        m_parent->ForceRetired(bytes);
    else
        m_retiredUsed.fetch_add(bytes);
}

void CMemoryShare::GiveRetired(uint64_t bytes)
{
    if (m_parent)
        m_parent->GiveRetired(bytes);
    else
        m_retiredUsed.fetch_sub(bytes);
}

void CMemoryShare::MoveToRetired(uint64_t bytes)
{
    if (!m_parent) {
        // Counted retired first, so a take meanwhile sees the bytes once or twice, never not at all.
        m_retiredUsed.fetch_add(bytes);
        m_used.fetch_sub(bytes);
        return;
    }
    // A part retired earlier than this one's own retirement already counts what it holds there.
    const std::lock_guard lock(m_partLock);
    m_used.fetch_sub(bytes);
    // If this part is still live, its parent counts the bytes as live too, so the move continues
    // upwards until it meets a retired part or the top share.
    if (!m_retired.load())
        m_parent->MoveToRetired(bytes);
}

void CMemoryCharge::Open(std::shared_ptr<CMemoryShare> share, const char* what)
{
    // The old share gets its bytes back before m_share is replaced, as the amount held belongs to
    // that share. The destructor relies on this by opening null.
    if (m_share)
        m_share->Give(m_held);
    m_held = 0;
    m_share = std::move(share);
    m_what = what ? what : "";
}

bool CMemoryCharge::Take(uint64_t bytes)
{
    // Without a share the bytes are still added to m_held, so GetHeld and the HoldAtLeast and
    // HoldAtMost arithmetic work the same.
    if (m_share && !m_share->Take(bytes, m_what.c_str()))
        return false;
    m_held += bytes;
    return true;
}

void CMemoryCharge::Give(uint64_t bytes)
{
    // Holding 10 and asked to give 15, it gives 10, so the share never gets back more than this
    // charge took.
    bytes = bytes < m_held ? bytes : m_held;
    if (m_share)
        m_share->Give(bytes);
    m_held -= bytes;
}

CMemoryShareScope::CMemoryShareScope(std::shared_ptr<CMemoryShare> share)
    : m_share(std::move(share)), m_previous(t_threadShare)
{
    // Tests the slot, not the share in it, so a scope opened inside a scope of null does not start
    // a turn.
    if (!m_previous)
        StartTurn();
    // The slot keeps the address of this scope's member, so scopes must end in the reverse order
    // of their opening, as locals do.
    t_threadShare = &m_share;
}

CMemoryShareScope::~CMemoryShareScope()
{
    t_threadShare = m_previous;
}

std::shared_ptr<CMemoryShare> GetThreadMemoryShare()
{
    return t_threadShare ? *t_threadShare : nullptr;
}

// The outer object's own fixed cost is not included. An object with one 32-bit number and a nested
// object holding "abc" counts 4 + 64 + 4 = 72.
uint64_t CountStoredBytes(const Serialization::ISerialize& object)
{
    CByteCounter counter;
    object.SerializeTo(counter);
    return counter.GetBytes();
}

} // namespace Orlo::Core
