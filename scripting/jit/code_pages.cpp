#include "scripting/jit/code_pages.h"

#include <cstring>

namespace Orlo::ScriptJit::assembler {

CodePages::CodePages(const void* moduleHint, std::uint32_t pageRequest)
    : m_moduleHint(moduleHint), m_pageRequest(pageRequest)
{
}

CodePages::~CodePages()
{
    // Functions still alive keep their own references.
    if (m_current)
        m_current->Release();
}

ExecutablePage* CodePages::NewPage(const void* hint)
{
    return new ExecutablePage(m_pageRequest, hint);
}

CodePages::Function CodePages::Begin()
{
    if (!m_current || m_current->size - m_current->used < kMinimumFreeBytes) {
        ExecutablePage* page = NewPage(m_moduleHint);
        if (m_current)
            m_current->Release();
        m_current = page;
    }
    Function function;
    function.writer = std::make_unique<CodeWriter>(m_current, 32);
    function.entry = function.writer->cursor;
    function.segmentStart = function.entry;
    m_current->Retain();
    m_pagesByFunction.emplace(function.entry, m_current);
    return function;
}

void CodePages::EnsureCodeRoom(Function& function, std::uint32_t n)
{
    CodeWriter& w = *function.writer;
    const std::uint32_t written = static_cast<std::uint32_t>(w.cursor - function.segmentStart);
    const std::uint32_t free = m_current->size - m_current->used - written;
    if (free >= n + static_cast<std::uint32_t>(w.reservedTrampolineBytes) && free <= m_current->size)
        return;
    ExecutablePage* page = NewPage(m_current->base + m_current->size);
    // Registered first, so a failure below still releases the page with the function.
    page->Retain();
    m_pagesByFunction.emplace(function.entry, page);
    try {
        w.ContinueOnPage(m_current, page);
    } catch (...) {
        page->Release();
        throw;
    }
    m_current->Release();
    m_current = page;
    function.segmentStart = w.cursor;
}

void CodePages::CheckPageExceeded(const Function& function) const
{
    if (function.writer->cursor > m_current->base + m_current->size)
        throw AssemblerError("Page exceeded...");
}

void CodePages::Finish(const Function& function)
{
    const auto d = static_cast<std::uint32_t>(function.writer->cursor - m_current->base);
    if (d > m_current->used && d <= m_current->size)
        m_current->used = d;
}

void CodePages::AddTable(const void* entry, std::unique_ptr<void*[]> table)
{
    m_tablesByFunction.emplace(entry, std::move(table));
}

void CodePages::Release(const void* entry)
{
    auto [from, to] = m_pagesByFunction.equal_range(entry);
    for (auto it = from; it != to; ++it) {
        if (it->second == m_current) {
            m_current->Release();
            m_current = nullptr;
        }
        it->second->Release();
    }
    m_pagesByFunction.erase(from, to);
    m_tablesByFunction.erase(entry);
}

void CodePages::Patch(std::uint8_t* at, std::uint64_t value)
{
    auto holds = [at](const ExecutablePage* page) {
        return page != nullptr && at >= page->base && at + sizeof value <= page->base + page->size;
    };
    ExecutablePage* page = holds(m_current) ? m_current : nullptr;
    for (auto it = m_pagesByFunction.begin(); page == nullptr && it != m_pagesByFunction.end(); ++it)
        if (holds(it->second))
            page = it->second;
    if (page == nullptr)
        throw AssemblerError("Patch outside the code pages.");
    std::memcpy(page->WriteView() + (at - page->base), &value, sizeof value);
}

} // namespace Orlo::ScriptJit::assembler
