/*
 * Makes one poll() call for all descriptors and copies the outcome back by index.
 */
#include "formats/vst3/host/platform/descriptor_poll.h"

#include <cerrno>
#include <cstddef>
#include <poll.h>

namespace Orlo::Audio::VST3Host::Platform {

bool PollReadable(const std::vector<int>& fds, int timeoutMs, std::vector<bool>& ready)
{
    std::vector<pollfd> entries;
    entries.reserve(fds.size());
    for (int fd : fds)
        entries.push_back({fd, POLLIN, 0});
    ready.assign(fds.size(), false);
    const int result = poll(entries.data(), entries.size(), timeoutMs);
    // After an interruption, ready is already all false, so true means nothing ready.
    if (result < 0)
        return errno == EINTR;
    // Hang-up and error count too, since a read then returns without blocking.
    for (std::size_t i = 0; i < entries.size(); ++i)
        ready[i] = (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return true;
}

} // namespace Orlo::Audio::VST3Host::Platform
