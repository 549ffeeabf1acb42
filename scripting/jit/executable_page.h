#pragma once
// Memory that compiled script code runs from. Each page is one shared-memory object mapped
// twice: a read-write view the compiler writes through (followed by an inaccessible guard
// page) and a read-execute view the code runs from, placed near a hint so that calls and
// jumps between the module and the pages fit in 32-bit displacements. No mapping is ever
// writable and executable, and no protection changes while other threads may run the code.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Orlo::ScriptJit {
class UnwindRegistration;
}

namespace Orlo::ScriptJit::assembler {

class ExecutablePage
{
public:
    // Throws AssemblerError when the system refuses the memory.
    ExecutablePage(std::uint32_t requestedSize, const void* nearAddress);
    ExecutablePage(const ExecutablePage&) = delete;
    ExecutablePage& operator=(const ExecutablePage&) = delete;

    std::uint8_t* base = nullptr; // read-execute view
    std::uint32_t size = 0;       // usable bytes
    std::uint32_t used = 0;       // bytes taken by compiled functions
    std::int32_t refCount = 1;

    void Retain() { ++refCount; }
    void Release();

    std::uint8_t* WriteView() const { return m_write; }
    std::size_t MappedBytes() const { return m_mapped; }

    // Test hook: makes the next page constructions fail as if the system refused them.
    static void SetRefuseForTesting(bool refuse);

private:
    ~ExecutablePage();
    std::uint8_t* m_write = nullptr;
    std::size_t m_mapped = 0;
    std::unique_ptr<UnwindRegistration> m_unwind; // how the unwinder steps through the page's frames
};

} // namespace Orlo::ScriptJit::assembler
