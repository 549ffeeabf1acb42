#pragma once

#include "win32/window.h"

// Small pieces the window layer's tests share.
namespace Orlo::Win32::TestHelpers {

// Registers a window class with the procedure once per process (later calls do nothing).
inline void RegisterTestClass(const char16_t* name, WNDPROC procedure)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = procedure;
    c.lpszClassName = name;
    RegisterClassExW(&c); // fails quietly when the name is taken
}

// Dispatches everything waiting for the calling thread.
inline void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace Orlo::Win32::TestHelpers
