#pragma once

// Per-monitor DPI support of the desktop. This platform has no per-monitor DPI contexts, so the
// record of DPI functions is never given out and every caller takes its fallback: a scale of 1.0
// at 96 DPI. Any thread.
namespace Orlo::System {

inline constexpr int kDefaultDpi = 96;
inline constexpr double kDefaultDpiScale = 1.0;

// The looked-up per-monitor DPI entry points of the desktop; this platform has none.
struct CDpiFunctions
{
};

// The record when the desktop has the functions, else null (always null here).
const CDpiFunctions* GetDpiFunctions();
const CDpiFunctions* LoadDpiFunctions();

// Makes the calling thread use the window's DPI awareness and returns the previous awareness
// context for the caller to restore; null (nothing changed) when there is none.
void* UseWindowDpiAwareness(void* window);

} // namespace Orlo::System
