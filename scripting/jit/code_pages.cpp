/*
 * Places machine code in shared executable pages and keeps each page alive by reference count: one
 * reference for being the current page and one for each function that holds it. A function goes
 * through Begin, EnsureCodeRoom as it grows, and Finish; Release undoes it, finished or not. Held
 * pages are recorded by function entry for Release and by page start for Patch. m_open lists the
 * pages that are writable until the next Seal.
 */
#include "scripting/jit/code_pages.h"

#include <algorithm>
#include <cstring>

namespace Orlo::ScriptJit::assembler {

CodePages::CodePages(const void* moduleHint, std::uint32_t pageRequest)
    : m_moduleHint(moduleHint), m_pageRequest(pageRequest)
{
}

CodePages::~CodePages()
{
    // Pages that functions still hold outlive this object, and no later Seal would reach them.
    Seal();
    // Functions still alive keep their own references.
    if (m_current)
        Drop(m_current);
}

ExecutablePage* CodePages::NewPage(const void* hint)
{
    if (m_take && !m_take(m_pageRequest))
        throw AssemblerError("The skin's memory share has no room for the script's code.");
    ExecutablePage* page = nullptr;
    try {
        page = new ExecutablePage(m_pageRequest, hint); // born open
    } catch (...) {
        // The charge was taken before the page existed, so a failed creation has to hand it back.
        if (m_give)
            m_give(m_pageRequest);
        throw;
    }
    m_open.push_back(page);
    return page;
}

void CodePages::Open(ExecutablePage* page)
{
    // An open page is already in m_open; returning here keeps it listed once.
    if (page->IsWritable())
        return;
    page->SetWritable(true);
    m_open.push_back(page);
}

void CodePages::Drop(ExecutablePage* page)
{
    // A page that goes unmaps both views: nothing is left to seal.
    const bool goes = page->refCount == 1;
    if (goes)
        m_open.erase(std::remove(m_open.begin(), m_open.end(), page), m_open.end());
    // goes is worked out before this call because the page may no longer exist after it.
    page->Release();
    if (goes && m_give)
        m_give(m_pageRequest);
}

void CodePages::Seal()
{
    std::vector<ExecutablePage*> open;
    open.swap(m_open);
    for (ExecutablePage* page : open) {
        try {
            page->SetWritable(false);
        } catch (const AssemblerError&) {
            // mprotect refuses only on a bad range; the page's code is still not executable
            // through this view.
        }
    }
}

CodePages::Function CodePages::Begin()
{
    // With size 4096 and used 3900, 196 bytes remain, fewer than 256, so a new page starts. It is
    // made before the old one is dropped: if NewPage throws, m_current still stands.
    if (!m_current || m_current->size - m_current->used < kMinimumFreeBytes) {
        ExecutablePage* page = NewPage(m_moduleHint);
        if (m_current)
            Drop(m_current);
        m_current = page;
    }
    Open(m_current);
    Function function;
    function.writer = std::make_unique<CodeWriter>(m_current, 32);
    function.entry = function.writer->cursor;
    function.segmentStart = function.entry;
    m_current->Retain();
    Hold(function.entry, m_current);
    return function;
}

void CodePages::EnsureCodeRoom(Function& function, std::uint32_t n)
{
    CodeWriter& w = *function.writer;
    const std::uint32_t written = static_cast<std::uint32_t>(w.cursor - function.segmentStart);
    const std::uint32_t free = m_current->size - m_current->used - written;
    // When written exceeds the room left, the unsigned subtraction wraps: size 4096, used 1000 and
    // written 3200 give 4294967192, which passes the first test and fails the second.
    if (free >= n + static_cast<std::uint32_t>(w.reservedTrampolineBytes) && free <= m_current->size)
        return;
    ExecutablePage* page = NewPage(m_current->base + m_current->size);
    // Registered first, so a failure below still releases the page with the function.
    page->Retain();
    Hold(function.entry, page);
    try {
        w.ContinueOnPage(m_current, page);
    } catch (...) {
        // Gives up the creation reference; the function's own one lasts until Release.
        Drop(page);
        throw;
    }
    Drop(m_current);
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

void CodePages::Hold(const void* entry, ExecutablePage* page)
{
    m_pagesByFunction.emplace(entry, page);
    auto& held = m_pagesByBase[page->base];
    held.first = page;
    ++held.second;
}

void CodePages::Release(const void* entry)
{
    auto [from, to] = m_pagesByFunction.equal_range(entry);
    for (auto it = from; it != to; ++it) {
        auto held = m_pagesByBase.find(it->second->base);
        if (held != m_pagesByBase.end() && --held->second.second == 0)
            m_pagesByBase.erase(held);
        // The current page's own reference goes too, or it would keep the page alive. The next
        // Begin then takes a fresh page, so unfinished code is not built upon.
        if (it->second == m_current) {
            Drop(m_current);
            m_current = nullptr;
        }
        Drop(it->second);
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
    if (page == nullptr) {
        // The held page that starts last at or before at.
        auto it = m_pagesByBase.upper_bound(at);
        // With pages held at 0x1000 and 0x9000, address 0x5000 finds 0x9000 and steps back to
        // 0x1000; holds then checks that all eight bytes lie inside.
        if (it != m_pagesByBase.begin()) {
            --it;
            ++m_recordsVisited;
            if (holds(it->second.first))
                page = it->second.first;
        }
    }
    if (page == nullptr)
        throw AssemblerError("Patch outside the code pages.");
    Open(page);
    std::memcpy(page->WriteView() + (at - page->base), &value, sizeof value);
}

} // namespace Orlo::ScriptJit::assembler
