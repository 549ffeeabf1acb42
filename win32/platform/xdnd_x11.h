#pragma once

#include "win32/types.h"

// Xlib types, declared without Xlib's headers (their macros break other code).
struct _XDisplay;
union _XEvent;

// Drops from other programs over XDND: the X11 backend marks its top-level windows as XDND aware
// and hands the protocol's client messages over; the drags reach the drop targets registered on
// our windows, on the thread that owns the window.
namespace Orlo::Win32::Detail {

// Marks a new top-level X window as a drop site.
void AdvertiseXdnd(_XDisplay* display, unsigned long nativeWindow);
// True when the event was an XDND message for one of our windows (window: its HWND, may be null).
bool HandleXdndMessage(_XDisplay* display, const _XEvent& event, HWND window);
// The backend closes its connection: the reading connection closes too, and the atoms are asked
// for again on the next one (a server that lost its last client forgets them).
void CloseXdnd();

} // namespace Orlo::Win32::Detail
