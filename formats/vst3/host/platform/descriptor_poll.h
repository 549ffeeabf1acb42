#pragma once

#include <vector>

// Waiting for file descriptors to become readable. Main thread of the caller.
namespace Orlo::Audio::VST3Host::Platform {

// Waits up to timeoutMs (0: just looks) for any of fds to be readable; ready[i] tells which.
// Returns false when the wait itself failed; an interrupted wait counts as nothing ready.
bool PollReadable(const std::vector<int>& fds, int timeoutMs, std::vector<bool>& ready);

} // namespace Orlo::Audio::VST3Host::Platform
