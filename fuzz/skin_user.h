#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "win32/window.h"

namespace Orlo::GUI {
class ILightWidget;
} // namespace Orlo::GUI

// A user at skins shown on the off-screen window backend, driving them as a host's run loop
// drives the editor: every message goes through the host's dispatch (Win32::DispatchPendingForHost),
// so a menu, dialog, message box or drag that waits for the user hands the thread back here at once
// instead of waiting for ever on the manual clock. The user then types into it, picks, drags on,
// cancels it with Escape or leaves it open. Work that the skin or the host does (actions, count
// changes, loads) runs as a job inside that dispatch, where a modal loop it opens is answered the
// same way. Window thread only; one at a time.
namespace Orlo::Fuzz {

// What the user does with a menu, dialog or box that waits: types and confirms (Return), types and
// cancels (Escape), or types and leaves it open (the next steps then run inside its loop).
enum class EAnswer
{
    kAccept,
    kCancel,
    kLeaveOpen,
};

// A widget where the user can point at it: its centre on the screen, and whether a drag starts
// there or a drop lands there.
struct SWidgetSpot
{
    Core::C2DPoint center;
    bool dragSource = false;
    bool dropTarget = false;
};

class CSkinUser
{
public:
    // How many modal loops one step answers, one inside the other, before it leaves the rest open.
    static constexpr int kMaxAnswers = 8;

    CSkinUser();
    ~CSkinUser();
    CSkinUser(const CSkinUser&) = delete;
    CSkinUser& operator=(const CSkinUser&) = delete;

    // Dispatches until the queue is empty (or a bound of time): true when a modal loop now waits
    // for the user.
    bool Pump();
    // The manual clock moves on by periods of milliseconds, the messages of each dispatched.
    void Tick(int periods, int milliseconds);
    // Runs job inside the dispatch, as a timer's or a click's handling would, and answers what it
    // opens. unwound: only once no modal loop runs (a deletion or load put off until the event's
    // handling has returned), so the loops left open are ended first. The job may still be
    // running inside a loop left open when this returns.
    void Run(std::function<void()> job, EAnswer answer, bool unwound = false);
    // Answers the modal loops waiting now, innermost first.
    void Answer(EAnswer answer);
    // Ends the modal loops left open (each as a cancel), as a host's editor does when it closes.
    void EndModalLoops();
    // Ends the loops left open and dispatches until every job has run: what the jobs use may go
    // after it. A job that never finishes is a hang: the process aborts.
    void Finish();

    // Input at screen points; each step answers what it opens.
    void Click(const Core::C2DPoint& at, int button, EAnswer answer);
    void DoubleClick(const Core::C2DPoint& at, EAnswer answer);
    void Type(const std::string& text);
    // Pressed on from, moved past the drag threshold and over to to, released there.
    void Drag(const Core::C2DPoint& from, const Core::C2DPoint& to, EAnswer answer);
    // A file dragged in from another program and dropped at the point.
    void DropFile(const Core::C2DPoint& at, const std::string& path, EAnswer answer);

    // The shown widgets of the tree, parents first, at most most of them (equal centres once).
    static void FindSpots(GUI::ILightWidget& root, std::size_t most, std::vector<SWidgetSpot>& spots);

private:
    struct SJob;
    static Win32::LRESULT JobWindowProc(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam,
                                        Win32::LPARAM lParam);
    void Press(uint32_t keySymbol);
    // Pumps, then answers what waits.
    void Settle(EAnswer answer);

    Win32::HWND m_jobWindow = nullptr;
    std::vector<std::shared_ptr<SJob>> m_jobs;
};

} // namespace Orlo::Fuzz
