/*
 * Maps one anonymous memory file twice, so bytes stored through the write view appear at once in
 * the executable view at another address. The constructor sizes the file, maps the write view,
 * then the executable view, and registers unwind data for the latter last; the destructor undoes
 * this in reverse. SetWritable changes only the write view, and Release destroys the page with its
 * last reference.
 */
#include "scripting/jit/executable_page.h"

#include "scripting/jit/assembler.h"
#include "scripting/jit/unwind.h"

#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Orlo::ScriptJit::assembler {

namespace {

std::atomic<bool> g_refuse{false};

// Closes the descriptor once both views exist; the mappings keep the memory.
struct FileHandle
{
    int fd = -1;
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void ExecutablePage::SetRefuseForTesting(bool refuse)
{
    g_refuse = refuse;
}

ExecutablePage::ExecutablePage(std::uint32_t requestedSize, const void* nearAddress)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::size_t systemPage = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
    const std::size_t pages = (static_cast<std::size_t>(requestedSize) + systemPage - 1) / systemPage;
    m_mapped = (pages == 0 ? 1 : pages) * systemPage;
    // With 4096-byte pages, a request for 5000 bytes maps 8192 and offers 8190.
    size = static_cast<std::uint32_t>(m_mapped - 2);

    if (g_refuse)
        throw AssemblerError("Could not allocate executable memory.");
    FileHandle file;
    file.fd = ::memfd_create("orlo-script-code", MFD_CLOEXEC);
    // The new file is empty; without ftruncate, touching the mappings would raise SIGBUS.
    if (file.fd < 0 || ::ftruncate(file.fd, static_cast<off_t>(m_mapped)) != 0)
        throw AssemblerError("Could not allocate executable memory.");

    // Write view with a guard page behind it: an overrun faults instead of spilling.
    void* reserved = ::mmap(nullptr, m_mapped + systemPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED)
        throw AssemblerError("Could not allocate executable memory.");
    // MAP_FIXED replaces only the first m_mapped bytes of the reservation, so its last page stays
    // inaccessible.
    void* write = ::mmap(reserved, m_mapped, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file.fd, 0);
    if (write == MAP_FAILED) {
        ::munmap(reserved, m_mapped + systemPage);
        throw AssemblerError("Could not allocate executable memory.");
    }
    m_write = static_cast<std::uint8_t*>(write);

    // Try addresses after the hint first, then anywhere.
    const std::size_t step = m_mapped > 2 * systemPage ? m_mapped : 2 * systemPage;
    // Fixed mappings need page-aligned addresses: with 4096-byte pages and a one-page mapping,
    // hint 0x401234 becomes 0x401000 and the first try is 0x403000.
    const auto hint = reinterpret_cast<std::uintptr_t>(nearAddress) & ~(systemPage - 1);
    void* exec = MAP_FAILED;
    for (std::size_t i = 1; hint != 0 && i <= 255 && exec == MAP_FAILED; ++i) {
        const std::uintptr_t at = hint + i * step;
        // The sum wrapped past the top of the address space.
        if (at < hint)
            break;
        void* got = ::mmap(reinterpret_cast<void*>(at), m_mapped, PROT_READ | PROT_EXEC,
                           MAP_SHARED | MAP_FIXED_NOREPLACE, file.fd, 0);
        if (got == MAP_FAILED)
            continue;
        if (got != reinterpret_cast<void*>(at)) { // kernels without the flag treat it as a hint
            ::munmap(got, m_mapped);
            continue;
        }
        exec = got;
    }
    // Also the path for a null hint; the page may then lie beyond 32-bit reach of the hint.
    if (exec == MAP_FAILED)
        exec = ::mmap(nullptr, m_mapped, PROT_READ | PROT_EXEC, MAP_SHARED, file.fd, 0);
    if (exec == MAP_FAILED) {
        ::munmap(m_write, m_mapped + systemPage);
        throw AssemblerError("Could not allocate executable memory.");
    }
    base = static_cast<std::uint8_t*>(exec);
    // A throwing constructor never runs the destructor, so both views are unmapped here by hand.
    try {
        m_unwind = std::make_unique<UnwindRegistration>(base, m_mapped);
    } catch (...) {
        ::munmap(base, m_mapped);
        ::munmap(m_write, m_mapped + systemPage);
        throw;
    }
}

ExecutablePage::~ExecutablePage()
{
    m_unwind.reset(); // before the code goes
    // Must match the constructor's page size, or the guard page would not be unmapped correctly.
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    ::munmap(base, m_mapped);
    ::munmap(m_write, m_mapped + static_cast<std::size_t>(pageSize > 0 ? pageSize : 4096));
}

void ExecutablePage::SetWritable(bool writable)
{
    if (writable == m_writable)
        return;
    if (::mprotect(m_write, m_mapped, writable ? PROT_READ | PROT_WRITE : PROT_NONE) != 0)
        throw AssemblerError("Could not change the protection of executable memory.");
    // Set only after success, so a throw leaves the flag matching the old protection.
    m_writable = writable;
}

void ExecutablePage::Release()
{
    // The creator holds the first reference, and the page must come from new.
    if (--refCount == 0)
        delete this;
}

} // namespace Orlo::ScriptJit::assembler
