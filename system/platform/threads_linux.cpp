#include "system/platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace Orlo::System::Platform {

namespace {

// Nice steps of the levels from the process's own nice value, as Windows levels are relative
// to the process's priority class; level 0 also switches to SCHED_IDLE.
constexpr int kNiceStepOfLevel[] = {19, 10, 5, 0, -5, -10, -20};

// A low real-time priority: enough to run before every ordinary thread, without competing with
// the system's own real-time work.
constexpr int kTimeCriticalRealTimePriority = 5;

bool SetNice(int nice)
{
    // On Linux the nice value belongs to the thread, not the process.
    errno = 0;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(GetCurrentThreadId()), nice) == 0;
}

// The nice value of a level: the step from the main thread's (what "nice" started the process
// with), within the range the kernel allows.
int NiceOfLevel(int level)
{
    errno = 0;
    int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0)
        base = 0;
    const int nice = base + kNiceStepOfLevel[level];
    return nice < -20 ? -20 : nice > 19 ? 19 : nice;
}

bool SetPolicy(int policy, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

} // namespace

int64_t ReadMonotonicTicks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kMonotonicTicksPerSecond + now.tv_nsec;
}

uint32_t GetCurrentThreadId()
{
    return static_cast<uint32_t>(gettid());
}

bool SetCurrentThreadPriorityLevel(int level)
{
    if (level < 0)
        level = 0;
    if (level > 6)
        level = 6;
    if (level == 0)
        return SetPolicy(SCHED_IDLE, 0) || SetNice(NiceOfLevel(0));
    if (level == 6) {
        const int lowest = sched_get_priority_min(SCHED_RR);
        const int highest = sched_get_priority_max(SCHED_RR);
        int priority = lowest + kTimeCriticalRealTimePriority;
        if (priority > highest)
            priority = highest;
        if (SetPolicy(SCHED_RR, priority))
            return true;
        // No real-time rights: the strongest nice value, which RLIMIT_NICE may allow.
        return SetNice(NiceOfLevel(6));
    }
    // Leave SCHED_IDLE or a real-time policy a previous level may have set.
    int policy = SCHED_OTHER;
    sched_param current{};
    if (pthread_getschedparam(pthread_self(), &policy, &current) == 0 && policy != SCHED_OTHER &&
        !SetPolicy(SCHED_OTHER, 0))
        return false;
    return SetNice(NiceOfLevel(level));
}

int GetProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

} // namespace Orlo::System::Platform
