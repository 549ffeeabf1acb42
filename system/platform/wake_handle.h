#pragma once

// A readiness flag that other threads raise and an event loop can watch as a file descriptor
// (poll, epoll, a host's run loop). Any thread may raise or clear it.
namespace Orlo::System::Platform {

class CWakeHandle final
{
public:
    CWakeHandle();
    ~CWakeHandle();
    CWakeHandle(const CWakeHandle&) = delete;
    CWakeHandle& operator=(const CWakeHandle&) = delete;

    // The descriptor that polls readable while the flag is raised; -1 when the system refused
    // one (too many open files), in which case the owner must be pumped without being watched.
    int GetDescriptor() const { return m_descriptor; }

    void Raise();
    void Clear();

private:
    int m_descriptor;
};

} // namespace Orlo::System::Platform
