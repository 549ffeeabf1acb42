#pragma once

#include "scripting/libraries/script_library.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace Orlo::Core {
class CMemoryShare;
} // namespace Orlo::Core

// The memory budget of script engines. AngelScript's memory functions are process-wide, so the
// library installs its own before any engine exists: every block remembers the budget that was
// current on the allocating thread (the one of the engine whose script ran there) and gives its
// bytes back to it when freed, whenever and wherever that happens.
namespace Orlo::AngelScriptEngine {

// The bytes of one engine's script memory (256 MB unless changed; 0: no limit). Engines
// initialised afterwards take it. Any thread.
inline constexpr size_t kDefaultScriptMemoryBudget = size_t{256} << 20;
void SetScriptMemoryBudget(size_t bytes);
size_t GetScriptMemoryBudget();

// What the scripts of one engine hold. Reference counted: every block charged to it holds one,
// so it outlives the engine when the engine's memory goes later.
class CScriptMemoryBudget
{
public:
    // Starts with one reference, the caller's. limit 0: none.
    explicit CScriptMemoryBudget(size_t limit);
    CScriptMemoryBudget(const CScriptMemoryBudget&) = delete;
    CScriptMemoryBudget& operator=(const CScriptMemoryBudget&) = delete;
    void AddRef();
    void Release();

    size_t GetLimit() const { return m_limit; }
    // What it charges is taken from share too (the skin's memory share, whose other holders
    // are its model's objects), so that one number bounds all a skin holds. Set before anything
    // is charged; null: none.
    void DrawFrom(std::shared_ptr<Core::CMemoryShare> share);
    // The share's limit, when the share refused what this charged (0 otherwise).
    size_t GetRefusingShareLimit() const;
    size_t GetChargedBytes() const { return m_bytes.load(std::memory_order_relaxed); }
    // True once an allocation went, or would have gone, past the limit; the allocating run was
    // aborted then.
    bool IsSpent() const { return m_spent.load(); }

    // Internal to the memory functions. Charge counts bytes that must be given (engine memory
    // AngelScript cannot do without); TryCharge refuses bytes past the limit.
    bool Charge(size_t bytes);
    bool TryCharge(size_t bytes);
    // As TryCharge, but a refusal leaves the budget unspent (room to grow that is not needed).
    bool TryChargeSpare(size_t bytes);
    void Refund(size_t bytes);

private:
    ~CScriptMemoryBudget() = default;

    const size_t m_limit;
    std::shared_ptr<Core::CMemoryShare> m_share;
    std::atomic<bool> m_shareRefused{false};
    std::atomic<size_t> m_bytes{0};
    std::atomic<bool> m_spent{false};
    std::atomic<long> m_references{1};
};

// The budget set on engine (kMemoryBudgetData), or null.
CScriptMemoryBudget* GetEngineMemoryBudget(asIScriptEngine* engine);

// From now on, what AngelScript allocates on the calling thread is charged to budget (null: to
// nothing). Answers the budget charged until now, to be set back when the run ends.
CScriptMemoryBudget* ChargeScriptMemoryTo(CScriptMemoryBudget* budget);

// Script strings: a registered operation that grows one charges its new buffer to the budget of
// the run, or is refused with a script exception past the budget; the engine's destructor gives
// it back. A string the scripts reach that C++ code destroys (a registered object's property)
// gives its charge back through this first.
void ReleaseScriptString(std::string& text);

// For the libraries that make what scripts hold out of what C++ code reads (XML nodes, their
// names and attributes), on the thread of a run. Each refusal aborts the run, which ends with
// the budget's one message; the caller gives up what it made so far.
// Room for length characters in text, charged to the run like a script string's growth.
bool ReserveScriptText(std::string& text, size_t length);
// Memory charged to the run's budget (null: refused); FreeScriptMemory gives it back.
void* AllocateScriptMemory(size_t bytes);
void FreeScriptMemory(void* memory);
// True once the budget of the run on this thread refused anything.
bool IsScriptMemoryRefused();

// Memory C++ code holds for the scripts (a parser's document while a call lasts, a bitmap's
// pixels while the bitmap lives), charged to the budget of the run that took it until this ends,
// on whichever thread.
class CTemporaryScriptCharge
{
public:
    CTemporaryScriptCharge() = default;
    CTemporaryScriptCharge(const CTemporaryScriptCharge&) = delete;
    CTemporaryScriptCharge& operator=(const CTemporaryScriptCharge&) = delete;
    ~CTemporaryScriptCharge();
    // False (the run aborted) when the budget cannot take bytes more.
    bool Take(size_t bytes);
    // Gives back up to bytes of what it holds (memory the scripts let go before this ends).
    void Give(size_t bytes);

private:
    CScriptMemoryBudget* m_budget = nullptr;
    size_t m_bytes = 0;
};

} // namespace Orlo::AngelScriptEngine
