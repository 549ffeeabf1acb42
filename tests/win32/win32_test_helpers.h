#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "win32/golden_pictures.h"
#include "win32/window.h"
#include "win32/window_driver.h"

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

// Compares a top-level window's picture with tests/data/win32/<name>; ORLO_WRITE_GOLDEN=1 writes
// the file instead (on purpose only, and the change is reviewed).
inline void ExpectMatchesGolden(HWND window, const std::string& name)
{
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    const std::string golden = std::string(root) + "/win32/" + name;
    if (std::getenv("ORLO_WRITE_GOLDEN"))
        Testing::WriteScreenshot(window, golden);
    EXPECT_EQ(Testing::FindRowDifferingFromGolden(window, golden), -1) << name;
}

} // namespace Orlo::Win32::TestHelpers
