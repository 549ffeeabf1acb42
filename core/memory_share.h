#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Orlo::Serialization {
class ISerialize;
} // namespace Orlo::Serialization

namespace Orlo::Core {

class IMessageLog;

// What the structures of one installed skin whose size its content decides (a recorder's ring
// and the copies it keeps, its strings, pictures and scripts' memory) may hold in all, its
// nested skins', worker and item models' together. One recorder set to a long span at a short
// refresh filled the host's memory at a gigabyte and more a second. The first refusal on the
// thread that made the share is told in the log given, once (the log belongs to that thread; a
// worker model's refusals on its own thread are silent, as its other run-time messages are).
// Shared ownership; any thread.
class CMemoryShare
{
public:
    static constexpr uint64_t kDefaultLimit = uint64_t(256) << 20;

    // log is borrowed (null: refusals are not told) and must outlive the share's last refusal.
    explicit CMemoryShare(uint64_t limit = GetDefaultLimit(), IMessageLog* log = nullptr)
        : m_limit(limit), m_log(log)
    {
    }
    // A part of parent (a collection item's objects): what it holds counts in parent too, and
    // parent refuses and tells.
    explicit CMemoryShare(std::shared_ptr<CMemoryShare> parent);
    CMemoryShare(const CMemoryShare&) = delete;
    CMemoryShare& operator=(const CMemoryShare&) = delete;

    // The limit of shares made from now on (process-wide; tests lower it).
    static void SetDefaultLimit(uint64_t bytes);
    static uint64_t GetDefaultLimit();

    // bytes more; false, with nothing taken, past the limit. The first refusal on the share's
    // thread logs what (the object's id) with the limit, as an error.
    bool Take(uint64_t bytes, const char* what);
    // bytes more whatever the limit (memory its holder cannot do without, a script engine's own);
    // false when that went past the limit, told as Take tells a refusal.
    bool Force(uint64_t bytes, const char* what);
    void Give(uint64_t bytes);
    // For a part whose objects wait to be deleted (a removed item's): what it holds leaves its
    // parents' limit at once, so a list emptied and filled in one turn gets its share back. Until
    // its objects go, it and what it takes still count, with the rest, against twice the limit
    // of the top share, so parts retired without end in one turn are refused.
    void Retire();
    // Work whose cost grows with what a skin's content sizes, in bytes copied (what its links
    // join): each turn of the share's thread may copy as much as the limit. A turn starts with the
    // thread's outermost share scope, or a second after the last one started when work runs
    // outside any. false past it, told once in the log. Of a part, its top share's; work on
    // another thread than the top share's is not counted.
    bool TakeTurnWork(uint64_t bytes, const char* what);
    uint64_t GetUsed() const { return m_used.load(); }
    // Of a top share: what its retired parts still hold.
    uint64_t GetRetired() const { return m_retiredUsed.load(); }
    uint64_t GetLimit() const { return m_limit; }
    bool WasRefused() const { return m_refused.load(); }

private:
    void Refuse(const char* what);
    // What a retired part below takes, gives and hands over, counted apart from the limit.
    bool TakeRetired(uint64_t bytes, const char* what);
    void ForceRetired(uint64_t bytes);
    void GiveRetired(uint64_t bytes);
    // Of a top share: whether bytes more stay within twice the limit with the retired parts'.
    bool FitsWithRetired(uint64_t used, uint64_t retired, uint64_t bytes) const;
    void MoveToRetired(uint64_t bytes);

    const std::shared_ptr<CMemoryShare> m_parent;
    const uint64_t m_limit;
    IMessageLog* const m_log;
    std::atomic<uint64_t> m_used{0};
    std::atomic<uint64_t> m_retiredUsed{0};
    std::atomic<bool> m_retired{false};
    // Of a part: whether it is retired and what it holds change together with its parent's counts,
    // since a removed item's worker may still take and give while the item retires. Taken child
    // before parent. The top share's refusal logs under its parts' locks: a log must take from no
    // share's part (recursive only so that a take from the same part cannot hang).
    std::recursive_mutex m_partLock;
    std::atomic<bool> m_refused{false};
    bool m_told = false; // the share's thread only
    // The share's thread only: the turn the work counted belongs to, the work and its refusal told.
    uint64_t m_workTurn = 0;
    uint64_t m_turnWork = 0;
    bool m_workTold = false;
    const std::thread::id m_thread = std::this_thread::get_id();
};

// What one object holds of a share; it gives that back when it goes or opens another. Its
// owner's thread.
class CMemoryCharge
{
public:
    CMemoryCharge() = default;
    CMemoryCharge(const CMemoryCharge&) = delete;
    CMemoryCharge& operator=(const CMemoryCharge&) = delete;
    ~CMemoryCharge() { Open(nullptr, nullptr); }

    // Gives back what it held and takes from share from now on (null: no limit), under the name
    // what (copied).
    void Open(std::shared_ptr<CMemoryShare> share, const char* what);
    // True when the share takes bytes more (then held here), or there is none.
    bool Take(uint64_t bytes);
    // Gives back up to bytes of what it holds.
    void Give(uint64_t bytes);
    // For a value replaced in place: takes what it lacks of bytes before the new value is made
    // (false, holding what it held, when the share refuses), and gives back what it holds beyond
    // what the value kept takes.
    bool HoldAtLeast(uint64_t bytes) { return bytes <= m_held || Take(bytes - m_held); }
    void HoldAtMost(uint64_t bytes) { Give(m_held > bytes ? m_held - bytes : 0); }
    uint64_t GetHeld() const { return m_held; }
    const std::shared_ptr<CMemoryShare>& GetShare() const { return m_share; }

private:
    std::shared_ptr<CMemoryShare> m_share;
    std::string m_what;
    uint64_t m_held = 0;
};

// The share of the skin whose work runs on this thread while the scope lives (its loads, paints,
// input and timers, the decoding of its pictures): what the layers below make for it without a
// share of their own to hand (pixel buffers, decoded cursors) is charged there. Scopes nest; a
// scope of null charges nothing (memory another budget already counts). The scope's thread.
class CMemoryShareScope
{
public:
    explicit CMemoryShareScope(std::shared_ptr<CMemoryShare> share);
    ~CMemoryShareScope();
    CMemoryShareScope(const CMemoryShareScope&) = delete;
    CMemoryShareScope& operator=(const CMemoryShareScope&) = delete;

private:
    std::shared_ptr<CMemoryShare> m_share;
    const std::shared_ptr<CMemoryShare>* m_previous;
};

// The innermost scope's share on this thread (null: none open, or a scope of null).
std::shared_ptr<CMemoryShare> GetThreadMemoryShare();

// The bytes an object holds as its stored form tells them: every number, text and data block it
// writes, and a fixed cost for each nested object. Walks the whole object: as long as copying it.
uint64_t CountStoredBytes(const Serialization::ISerialize& object);

} // namespace Orlo::Core
