#pragma once
// Memory that compiled script code runs from. Each page is one shared-memory object mapped
// twice: a read-write view the compiler writes through (followed by an inaccessible guard
// page) and a read-execute view the code runs from, placed near a hint so that calls and
// jumps between the module and the pages fit in 32-bit displacements. No mapping is ever
// writable and executable; the write view takes writes only while the page is open (it is born
// open, and the code pages seal it before its code runs), and the read-execute view's protection
// never changes while other threads may run the code.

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
    bool IsWritable() const { return m_writable; }
    // Opens or seals the write view (no access at all while sealed). Throws AssemblerError when
    // the system refuses.
    void SetWritable(bool writable);
    std::size_t MappedBytes() const { return m_mapped; }

    // Test hook: makes the next page constructions fail as if the system refused them.
    static void SetRefuseForTesting(bool refuse);

private:
    ~ExecutablePage();
    std::uint8_t* m_write = nullptr;
    std::size_t m_mapped = 0;
    bool m_writable = true;
    std::unique_ptr<UnwindRegistration> m_unwind; // how the unwinder steps through the page's frames
};

} // namespace Orlo::ScriptJit::assembler
