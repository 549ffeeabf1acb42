#pragma once

#include "win32/drag_drop.h"

// The target side of a drag, shared by the drag loop and the drops that come from other programs.
namespace Orlo::Win32::Detail {

// Follows one drag over the calling thread's windows: enters, moves over and leaves the
// registered drop targets under the pointer and drops on the last one. Holds a reference to the
// data object and to the current target.
class CDropTracker
{
public:
    explicit CDropTracker(IDataObject* data);
    ~CDropTracker(); // leaves the current target
    CDropTracker(const CDropTracker&) = delete;
    CDropTracker& operator=(const CDropTracker&) = delete;

    // The effect the target under the screen point (device pixels) chose, masked by allowed.
    DWORD Move(POINT screen, DWORD keyState, DWORD allowed);
    // Drops on the target under the point when its last answer was an effect; otherwise leaves.
    // The effect performed, 0 when nothing was dropped.
    DWORD Drop(POINT screen, DWORD keyState, DWORD allowed);
    void Leave();
    HWND GetTargetWindow() const { return m_window; }

private:
    IDataObject* m_data;
    IDropTarget* m_target = nullptr;
    HWND m_window = nullptr;
    DWORD m_lastEffect = 0;
};

// The window under a screen point (device pixels) on the calling thread, hit tested as input.
HWND DropWindowAt(POINT screen);

} // namespace Orlo::Win32::Detail
