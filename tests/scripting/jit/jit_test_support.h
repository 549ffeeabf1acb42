#pragma once
// Shared fixtures of the JIT tests: a page reference released at scope end and a hint
// address inside this program's code.

#include "scripting/jit/executable_page.h"

namespace Orlo::ScriptJit::Testing {

struct PageRef
{
    assembler::ExecutablePage* page;
    explicit PageRef(assembler::ExecutablePage* p) : page(p) {}
    PageRef(const PageRef&) = delete;
    PageRef& operator=(const PageRef&) = delete;
    ~PageRef() { page->Release(); }
    assembler::ExecutablePage* operator->() const { return page; }
};

inline void HintTarget() {}
inline const void* Hint()
{
    return reinterpret_cast<const void*>(&HintTarget);
}

} // namespace Orlo::ScriptJit::Testing
