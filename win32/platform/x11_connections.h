#pragma once

#include <atomic>

struct _XDisplay;

// Our X connections. Xlib's default answer to a broken connection (a server that goes away, a
// user who logs out) ends the process: the host. For our connections the layer's handler marks
// the connection lost and returns; the host's own connections keep the handler they had.
namespace Orlo::Win32::Detail {

// A connection to the display DISPLAY names; null when none can be reached. lost (may be null,
// must outlive the connection) is set when the connection breaks.
_XDisplay* OpenConnection(std::atomic<bool>* lost);
// Closes it; once none of ours is left the process's handler is put back, unless another was set
// over ours meanwhile.
void CloseConnection(_XDisplay* display);

} // namespace Orlo::Win32::Detail
