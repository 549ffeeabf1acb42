#include "system/platform/wake_handle.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace Orlo::System::Platform {

CWakeHandle::CWakeHandle() : m_descriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CWakeHandle::~CWakeHandle()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

void CWakeHandle::Raise()
{
    if (m_descriptor < 0)
        return;
    const uint64_t one = 1;
    // A full counter (EAGAIN) is raised already.
    [[maybe_unused]] const ssize_t written = write(m_descriptor, &one, sizeof(one));
}

void CWakeHandle::Clear()
{
    if (m_descriptor < 0)
        return;
    uint64_t count = 0;
    // Non-blocking: nothing to read (EAGAIN) means the flag was down already.
    [[maybe_unused]] const ssize_t read = ::read(m_descriptor, &count, sizeof(count));
}

} // namespace Orlo::System::Platform
