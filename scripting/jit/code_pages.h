#pragma once
// Placement of compiled functions in shared executable pages: which page the next function
// starts in, moving a function that outgrows its page on to a fresh one, the pages and jump
// tables each function holds, and their release. Every page written or patched stays open for
// writing only until Seal, which the compiler calls before any code it wrote may run. Callers
// serialise every call (the compiler holds its lock); the code itself runs on any thread.

#include "scripting/jit/assembler.h"
#include "scripting/jit/executable_page.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Orlo::ScriptJit::assembler {

class CodePages
{
public:
    static constexpr std::uint32_t kPageRequest = 0x3FFFC;
    static constexpr std::uint32_t kMinimumFreeBytes = 256;

    // moduleHint: an address in the module's code, so pages land within 32-bit reach of it.
    explicit CodePages(const void* moduleHint, std::uint32_t pageRequest = kPageRequest);
    ~CodePages();
    CodePages(const CodePages&) = delete;
    CodePages& operator=(const CodePages&) = delete;

    struct Function
    {
        std::uint8_t* entry = nullptr;
        std::unique_ptr<CodeWriter> writer;
        std::uint8_t* segmentStart = nullptr; // where the function began writing in the current page
    };

    // Starts a function in the current page (a new one when too little is left).
    Function Begin();
    // Guarantees room for the next n bytes, moving the function on to a new page if needed.
    void EnsureCodeRoom(Function& function, std::uint32_t n);
    // Throws "Page exceeded..." when the function has written past its page.
    void CheckPageExceeded(const Function& function) const;
    // Marks the function's bytes as used; the next function starts after them.
    void Finish(const Function& function);
    // Keeps a block the function's code reads at run time until the function is released.
    void AddTable(const void* entry, std::unique_ptr<void*[]> table);
    // Drops everything held for the function with this entry (also for failed compilations).
    void Release(const void* entry);

    // Writes a 64-bit value at an address of generated code (a call site waiting for its callee),
    // through the write view of the page that holds it; throws when no held page does.
    void Patch(std::uint8_t* at, std::uint64_t value);

    // Seals the write view of every page opened since the last call: none stays writable.
    void Seal();

    ExecutablePage* CurrentPage() const { return m_current; }
    // Each page is charged before it is made (refused: the function's compilation fails, as when
    // the system gives no page) and given back when it goes. Set before the first page.
    using TakeBytes = std::function<bool(std::size_t bytes)>;
    using GiveBytes = std::function<void(std::size_t bytes)>;
    void SetCharge(TakeBytes take, GiveBytes give)
    {
        m_take = std::move(take);
        m_give = std::move(give);
    }
    std::size_t PagesOf(const void* entry) const { return m_pagesByFunction.count(entry); }
    // Page records visited by patches so far.
    std::size_t RecordsVisited() const { return m_recordsVisited; }

private:
    ExecutablePage* NewPage(const void* hint);
    // Makes the page's write view writable until the next Seal.
    void Open(ExecutablePage* page);

    const void* m_moduleHint;
    std::uint32_t m_pageRequest;
    ExecutablePage* m_current = nullptr;
    std::multimap<const void*, ExecutablePage*> m_pagesByFunction;
    // The held pages by their start, with the number of functions holding each: a patch finds
    // its page here (it walked every function's pages: a compile of many call sites grew with
    // the square of the functions).
    std::map<const std::uint8_t*, std::pair<ExecutablePage*, std::size_t>> m_pagesByBase;
    std::size_t m_recordsVisited = 0;
    TakeBytes m_take;
    GiveBytes m_give;
    void Hold(const void* entry, ExecutablePage* page);
    std::multimap<const void*, std::unique_ptr<void*[]>> m_tablesByFunction;
    // Releases a reference, forgetting the page when it goes.
    void Drop(ExecutablePage* page);

    std::vector<ExecutablePage*> m_open; // written since the last Seal
};

} // namespace Orlo::ScriptJit::assembler
