#pragma once
// Shared fixtures of the JIT tests: a page reference released at scope end and a hint
// address inside this program's code.

#include "scripting/jit/executable_page.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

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

// The line of /proc/self/maps holding the address, empty when nothing is mapped there.
inline std::string Mapping(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream in(line);
        in >> std::hex >> from >> dash >> to;
        if (at >= from && at < to)
            return line;
    }
    return {};
}

inline bool Mapped(const void* address)
{
    return !Mapping(address).empty();
}

} // namespace Orlo::ScriptJit::Testing
