#pragma once

#include <cstdlib>

#include "appengine/skin/load_report.h"
#include "win32/window.h"
#include "win32/window_driver.h"

// What the targets that show a skin in a window share: the off-screen window backend on a manual
// clock, report boxes that show nothing, and the message pump. One program per target includes it.

// fontconfig keeps its configuration for the life of the process (text elements match fonts).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace Orlo::Fuzz {

// Report boxes are kept, never shown.
class CQuietBoxes final : public AppEngine::IMessageBoxSink
{
public:
    void ShowErrorMessage(void*, const char*, const char*) override {}
    void ShowWarningMessage(void*, const char*, const char*) override {}
    void ShowInfoMessage(void*, const char*, const char*) override {}
};

// Windows off-screen, time only through Win32::Testing::AdvanceClock, and no report box; once.
inline void UseOffscreenSkinWindows()
{
    static const bool ready = [] {
        ::setenv("ORLO_WINDOW_BACKEND", "offscreen", 1);
        Win32::Testing::UseManualClock(true);
        static CQuietBoxes boxes;
        AppEngine::SetMessageBoxSink(&boxes);
        return true;
    }();
    (void)ready;
}

inline void Pump()
{
    Win32::MSG message;
    for (int i = 0; i < 10000 && Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE); ++i) {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageW(&message);
    }
}

} // namespace Orlo::Fuzz
