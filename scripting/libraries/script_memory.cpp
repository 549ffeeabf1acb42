#include "scripting/libraries/script_memory.h"

#include <scriptarray.h>
#include <scriptdictionary.h>
#include <scriptstdstring.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/memory_share.h"

namespace Orlo::AngelScriptEngine {

namespace {

std::atomic<size_t> g_memoryBudget{kDefaultScriptMemoryBudget};
// What the skin's memory share names a refusal of the scripts' memory after.
constexpr const char* kShareUser = "scripts";

thread_local CScriptMemoryBudget* t_chargedBudget = nullptr;
// Set while an over-budget allocation aborts its run: finding the run may allocate itself.
thread_local bool t_abortingRun = false;
// Engine memory charged ahead on this thread (the objects an array is about to make for its
// elements) and the budget it was charged to: the engine's allocations take from it first.
thread_local size_t t_prepaid = 0;
thread_local CScriptMemoryBudget* t_prepaidBudget = nullptr;

// Keeps the block behind it aligned as malloc's own.
struct alignas(std::max_align_t) SScriptBlock
{
    CScriptMemoryBudget* budget;
    size_t size;
};

void AbortOverBudgetRun()
{
    if (t_abortingRun)
        return;
    t_abortingRun = true;
    if (asIScriptContext* context = asGetActiveContext())
        context->Abort();
    t_abortingRun = false;
}

enum class ECharge
{
    kGiven,     // past the budget, charged all the same and the run aborted
    kRefusable, // past the budget, refused and the run aborted
    kSpare,     // past the budget, refused quietly (room to grow that the caller can do without)
};

void* AllocateScriptBlock(size_t size, ECharge charge)
{
    if (size > SIZE_MAX - sizeof(SScriptBlock))
        return nullptr;
    CScriptMemoryBudget* budget = t_chargedBudget;
    if (budget != nullptr && budget == t_prepaidBudget && t_prepaid >= size) {
        t_prepaid -= size;
    } else if (budget != nullptr) {
        switch (charge) {
        case ECharge::kGiven:
            if (!budget->Charge(size))
                AbortOverBudgetRun();
            break;
        case ECharge::kRefusable:
            if (!budget->TryCharge(size)) {
                AbortOverBudgetRun();
                return nullptr;
            }
            break;
        case ECharge::kSpare:
            if (!budget->TryChargeSpare(size))
                return nullptr;
            break;
        }
    }
    auto* block = static_cast<SScriptBlock*>(std::malloc(sizeof(SScriptBlock) + size));
    if (block == nullptr) {
        if (budget != nullptr)
            budget->Refund(size);
        return nullptr;
    }
    block->budget = budget;
    block->size = size;
    if (budget != nullptr)
        budget->AddRef();
    return block + 1;
}

// The engine's own memory: AngelScript does not check every allocation, so an engine over its
// budget still gets it, and its run is aborted.
void* AllocateEngineMemory(size_t size)
{
    return AllocateScriptBlock(size, ECharge::kGiven);
}

// Arrays check what they get, and raise a script exception when refused.
void* AllocateArrayMemory(size_t size)
{
    return AllocateScriptBlock(size, ECharge::kRefusable);
}

// An array's buffer with room to grow into, while the budget has it: refused, the array takes
// the exact size (charged as any buffer).
void* AllocateSpareArrayMemory(size_t size)
{
    return AllocateScriptBlock(size, ECharge::kSpare);
}

void FreeScriptBlock(void* memory)
{
    if (memory == nullptr)
        return;
    SScriptBlock* block = static_cast<SScriptBlock*>(memory) - 1;
    if (CScriptMemoryBudget* budget = block->budget) {
        budget->Refund(block->size);
        budget->Release();
    }
    std::free(block);
}

// The buffers of script strings and the dictionaries' entries live in the C++ library's memory:
// each one charged is known by its address (a buffer moves with its string; an entry by its
// key) until the engine destroys the string that holds it, or the dictionary the entry.
struct SChargedString
{
    CScriptMemoryBudget* budget;
    size_t bytes;
};

struct SChargedStrings
{
    std::mutex lock;
    std::unordered_map<const void*, SChargedString> buffers;
};

// Never destroyed: strings may be destroyed until the process ends.
SChargedStrings& ChargedStrings()
{
    static auto* strings = new SChargedStrings;
    return *strings;
}

const size_t kLocalStringCapacity = std::string().capacity();

// The charge of the heap buffer at data, if any, goes back to its budget. Holds the lock.
void RefundStringBuffer(SChargedStrings& strings, const void* data)
{
    const auto found = strings.buffers.find(data);
    if (found == strings.buffers.end())
        return;
    found->second.budget->Refund(found->second.bytes);
    found->second.budget->Release();
    strings.buffers.erase(found);
}

// The run is aborted, not ended by an exception: a script cannot catch it, and a string the
// refused operation returns by value still counts as made (the engine destroys it once).
bool RefuseStringGrowth()
{
    AbortOverBudgetRun();
    return false;
}

// Before a script string grows to length characters: its new buffer is charged to the budget of
// the run, or the operation is refused when the budget cannot take it.
bool ReserveScriptString(std::string& text, size_t length)
{
    CScriptMemoryBudget* budget = t_chargedBudget;
    if (budget == nullptr || length <= text.capacity())
        return true;
    if (length >= text.max_size())
        return RefuseStringGrowth();
    // Room to grow by doubling, as the library would, while the budget has it.
    size_t capacity = length;
    const size_t doubled = text.capacity() < text.max_size() / 2 ? text.capacity() * 2 : 0;
    if (doubled > length &&
        (budget->GetLimit() == 0 || budget->GetChargedBytes() + doubled + 1 <= budget->GetLimit()))
        capacity = doubled;
    if (!budget->TryCharge(capacity + 1))
        return RefuseStringGrowth();
    const void* before = text.capacity() > kLocalStringCapacity ? text.data() : nullptr;
    try {
        text.reserve(capacity);
    } catch (const std::exception&) {
        budget->Refund(capacity + 1);
        return RefuseStringGrowth();
    }
    SChargedStrings& strings = ChargedStrings();
    const std::lock_guard<std::mutex> guard(strings.lock);
    if (before != nullptr)
        RefundStringBuffer(strings, before);
    budget->AddRef();
    strings.buffers[text.data()] = {budget, capacity + 1};
    return true;
}

// Entries are never refused (the dictionary cannot fail to add one): the run that goes past the
// budget is aborted.
void ChargeDictionaryEntry(const void* key, size_t bytes)
{
    CScriptMemoryBudget* budget = t_chargedBudget;
    if (budget == nullptr)
        return;
    if (!budget->Charge(bytes))
        AbortOverBudgetRun();
    SChargedStrings& strings = ChargedStrings();
    const std::lock_guard<std::mutex> guard(strings.lock);
    RefundStringBuffer(strings, key);
    budget->AddRef();
    strings.buffers[key] = {budget, bytes};
}

void RefundDictionaryEntry(const void* key)
{
    SChargedStrings& strings = ChargedStrings();
    const std::lock_guard<std::mutex> guard(strings.lock);
    RefundStringBuffer(strings, key);
}

// Before an array makes its element objects: their bytes are charged at once, or the run is
// aborted and the array makes none (the engine's own allocation of each would be charged past
// the budget). A nested array keeps the outer one's charge for afterwards.
bool PrepayArrayElements(size_t bytes, size_t* saved)
{
    CScriptMemoryBudget* budget = t_chargedBudget;
    if (t_prepaid > 0 && t_prepaidBudget != budget) {
        // Another budget's charge (never within one run): given back rather than carried.
        t_prepaidBudget->Refund(t_prepaid);
        t_prepaid = 0;
    }
    *saved = t_prepaid;
    if (budget == nullptr || bytes == 0) {
        t_prepaid = 0;
        return true;
    }
    if (!budget->TryCharge(bytes)) {
        AbortOverBudgetRun();
        return false;
    }
    t_prepaidBudget = budget;
    t_prepaid = bytes;
    return true;
}

// What the element objects did not take goes back.
void SettleArrayElements(size_t saved)
{
    if (t_prepaid > 0 && t_prepaidBudget != nullptr)
        t_prepaidBudget->Refund(t_prepaid);
    t_prepaid = saved;
}

// Before any engine exists: a block must be freed by the functions that allocated it.
struct SScriptMemoryFunctions
{
    SScriptMemoryFunctions()
    {
        asSetGlobalMemoryFunctions(&AllocateEngineMemory, &FreeScriptBlock);
        CScriptArray::SetMemoryFunctions(&AllocateArrayMemory, &FreeScriptBlock);
        CScriptArray::SetElementMemoryFunctions(&PrepayArrayElements, &SettleArrayElements);
        CScriptArray::SetSpareMemoryFunction(&AllocateSpareArrayMemory);
        SetStdStringMemoryFunctions(&ReserveScriptString, &ReleaseScriptString);
        SetDictionaryMemoryFunctions(&ChargeDictionaryEntry, &RefundDictionaryEntry);
    }
} g_scriptMemoryFunctions;

} // namespace

void SetScriptMemoryBudget(size_t bytes)
{
    g_memoryBudget.store(bytes);
}

size_t GetScriptMemoryBudget()
{
    return g_memoryBudget.load();
}

CScriptMemoryBudget::CScriptMemoryBudget(size_t limit) : m_limit(limit) {}

void CScriptMemoryBudget::AddRef()
{
    m_references.fetch_add(1, std::memory_order_relaxed);
}

void CScriptMemoryBudget::Release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void CScriptMemoryBudget::DrawFrom(std::shared_ptr<Core::CMemoryShare> share)
{
    m_share = std::move(share);
}

size_t CScriptMemoryBudget::GetRefusingShareLimit() const
{
    return m_shareRefused.load() ? size_t(m_share->GetLimit()) : 0;
}

bool CScriptMemoryBudget::Charge(size_t bytes)
{
    const size_t total = m_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    const bool shared = !m_share || m_share->Force(bytes, kShareUser);
    if (shared && (m_limit == 0 || total <= m_limit))
        return true;
    if (!shared)
        m_shareRefused.store(true);
    m_spent.store(true);
    return false;
}

bool CScriptMemoryBudget::TryCharge(size_t bytes)
{
    if (TryChargeSpare(bytes))
        return true;
    m_spent.store(true);
    return false;
}

bool CScriptMemoryBudget::TryChargeSpare(size_t bytes)
{
    size_t current = m_bytes.load(std::memory_order_relaxed);
    do {
        if (m_limit != 0 && (bytes > m_limit || current > m_limit - bytes))
            return false;
    } while (!m_bytes.compare_exchange_weak(current, current + bytes, std::memory_order_relaxed));
    if (!m_share || m_share->Take(bytes, kShareUser))
        return true;
    m_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    m_shareRefused.store(true);
    return false;
}

void CScriptMemoryBudget::Refund(size_t bytes)
{
    m_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    if (m_share)
        m_share->Give(bytes);
}

CScriptMemoryBudget* GetEngineMemoryBudget(asIScriptEngine* engine)
{
    return engine != nullptr ? static_cast<CScriptMemoryBudget*>(engine->GetUserData(kMemoryBudgetData))
                             : nullptr;
}

void ReleaseScriptString(std::string& text)
{
    if (text.capacity() <= kLocalStringCapacity)
        return;
    SChargedStrings& strings = ChargedStrings();
    const std::lock_guard<std::mutex> guard(strings.lock);
    RefundStringBuffer(strings, text.data());
}

bool ReserveScriptText(std::string& text, size_t length)
{
    return ReserveScriptString(text, length);
}

void* AllocateScriptMemory(size_t bytes)
{
    return AllocateScriptBlock(bytes, ECharge::kRefusable);
}

void FreeScriptMemory(void* memory)
{
    FreeScriptBlock(memory);
}

bool IsScriptMemoryRefused()
{
    return t_chargedBudget != nullptr && t_chargedBudget->IsSpent();
}

CTemporaryScriptCharge::~CTemporaryScriptCharge()
{
    if (m_budget != nullptr) {
        m_budget->Refund(m_bytes);
        m_budget->Release();
    }
}

bool CTemporaryScriptCharge::Take(size_t bytes)
{
    CScriptMemoryBudget* budget = t_chargedBudget;
    if (budget == nullptr)
        return true;
    if (!budget->TryCharge(bytes)) {
        AbortOverBudgetRun();
        return false;
    }
    // One scope lives within one run: its budget stays the same.
    if (m_budget == nullptr) {
        m_budget = budget;
        budget->AddRef();
    }
    m_bytes += bytes;
    return true;
}

void CTemporaryScriptCharge::Give(size_t bytes)
{
    bytes = std::min(bytes, m_bytes);
    if (m_budget != nullptr)
        m_budget->Refund(bytes);
    m_bytes -= bytes;
}

CScriptMemoryBudget* ChargeScriptMemoryTo(CScriptMemoryBudget* budget)
{
    CScriptMemoryBudget* previous = t_chargedBudget;
    t_chargedBudget = budget;
    return previous;
}

} // namespace Orlo::AngelScriptEngine
