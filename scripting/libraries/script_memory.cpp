#include "scripting/libraries/script_memory.h"

#include <scriptarray.h>

#include <cstdint>
#include <cstdlib>

namespace Orlo::AngelScriptEngine {

namespace {

std::atomic<size_t> g_memoryBudget{kDefaultScriptMemoryBudget};

thread_local CScriptMemoryBudget* t_chargedBudget = nullptr;
// Set while an over-budget allocation aborts its run: finding the run may allocate itself.
thread_local bool t_abortingRun = false;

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

void* AllocateScriptBlock(size_t size, bool refusable)
{
    if (size > SIZE_MAX - sizeof(SScriptBlock))
        return nullptr;
    CScriptMemoryBudget* budget = t_chargedBudget;
    if (budget != nullptr && !(refusable ? budget->TryCharge(size) : budget->Charge(size))) {
        AbortOverBudgetRun();
        if (refusable)
            return nullptr;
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
    return AllocateScriptBlock(size, false);
}

// Arrays check what they get, and raise a script exception when refused.
void* AllocateArrayMemory(size_t size)
{
    return AllocateScriptBlock(size, true);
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

// Before any engine exists: a block must be freed by the functions that allocated it.
struct SScriptMemoryFunctions
{
    SScriptMemoryFunctions()
    {
        asSetGlobalMemoryFunctions(&AllocateEngineMemory, &FreeScriptBlock);
        CScriptArray::SetMemoryFunctions(&AllocateArrayMemory, &FreeScriptBlock);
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

bool CScriptMemoryBudget::Charge(size_t bytes)
{
    const size_t total = m_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (m_limit == 0 || total <= m_limit)
        return true;
    m_spent.store(true);
    return false;
}

bool CScriptMemoryBudget::TryCharge(size_t bytes)
{
    size_t current = m_bytes.load(std::memory_order_relaxed);
    do {
        if (m_limit != 0 && (bytes > m_limit || current > m_limit - bytes)) {
            m_spent.store(true);
            return false;
        }
    } while (!m_bytes.compare_exchange_weak(current, current + bytes, std::memory_order_relaxed));
    return true;
}

void CScriptMemoryBudget::Refund(size_t bytes)
{
    m_bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

CScriptMemoryBudget* GetEngineMemoryBudget(asIScriptEngine* engine)
{
    return engine != nullptr ? static_cast<CScriptMemoryBudget*>(engine->GetUserData(kMemoryBudgetData))
                             : nullptr;
}

CScriptMemoryBudget* ChargeScriptMemoryTo(CScriptMemoryBudget* budget)
{
    CScriptMemoryBudget* previous = t_chargedBudget;
    t_chargedBudget = budget;
    return previous;
}

} // namespace Orlo::AngelScriptEngine
