#pragma once

#include <sys/resource.h>

#include <csignal>

namespace Orlo::Audio::PluginHost::Testing {

// A full disk, as the process's file size limit: writes past bytes fail (EFBIG) while the scope
// lasts, without the signal that would end the program.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~CFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, SIG_DFL);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit m_saved{};
};

} // namespace Orlo::Audio::PluginHost::Testing
