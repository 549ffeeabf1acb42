/*
 * Synthetic input is injected into the window backend and the messages it causes are dispatched,
 * so a single thread plays both the host's loop and the person at the skin. Clicks, drags and
 * drops end in Settle, which pumps and, when a modal loop is left suspended, answers it with key
 * presses. Work that must run inside the dispatch is posted to a hidden message window as a raw
 * pointer and run by its window procedure. m_jobs owns that work, so the pointer stays valid while
 * its message is queued or the work is suspended in a loop.
 */
#include "fuzz/skin_user.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "gui/light_widget.h"
#include "win32/drag_drop.h"
#include "win32/window_driver.h"

namespace Orlo::Fuzz {

namespace {

using namespace Win32;

constexpr UINT kRunJob = WM_APP + 1;
// X11 key symbols. Latin-1 characters are their own codes there, so Press also takes '1' or a
// typed byte directly.
constexpr uint32_t kReturn = 0xFF0D, kEscape = 0xFF1B, kDown = 0xFF54;
// Past the drag threshold of the widgets (a few pixels) in two moves.
constexpr int kDragStep = 6;
// One dispatch of queued work never takes longer: a skin that keeps posting is cut off here.
constexpr std::chrono::milliseconds kPumpBound{250};

// One file, as another program's drag offers it: CF_HDROP with wide paths, each request a copy of
// one block.
class CDroppedFile final : public TComObject<IDataObject, IID_IDataObject>
{
public:
    // Builds the header and the path list in one block. If the allocation fails, m_block stays
    // null and QueryGetData refuses every request.
    explicit CDroppedFile(const std::string& path)
    {
        DROPFILES header{};
        header.pFiles = sizeof header;
        header.fWide = TRUE;
        std::u16string list(path.begin(), path.end()); // the sandbox's paths are ASCII
        // One zero ends the path, the second ends the list: "/a" becomes 4 units, 8 bytes after
        // the header.
        list.append(2, u'\0');
        const std::size_t listBytes = list.size() * sizeof(char16_t);
        m_block = GlobalAlloc(GMEM_MOVEABLE, sizeof header + listBytes);
        if (auto* bytes = m_block ? static_cast<unsigned char*>(GlobalLock(m_block)) : nullptr) {
            std::memcpy(bytes, &header, sizeof header);
            std::memcpy(bytes + sizeof header, list.data(), listBytes);
            GlobalUnlock(m_block);
        }
    }
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!medium || QueryGetData(format) != S_OK)
            return DV_E_FORMATETC;
        // The receiver gets its own copy and, with pUnkForRelease null, frees it itself; m_block
        // stays here for further requests.
        medium->hGlobal = OleDuplicateData(m_block, CF_HDROP, 0);
        medium->tymed = TYMED_HGLOBAL;
        medium->pUnkForRelease = nullptr;
        return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT QueryGetData(FORMATETC* format) override
    {
        // tymed is a bit mask: a request naming several media passes if global memory is among
        // them.
        return format && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) && m_block
                   ? S_OK
                   : DV_E_FORMATETC;
    }
    // Targets ask for the one format they take; nothing else is offered or kept.
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    ~CDroppedFile()
    {
        if (m_block)
            GlobalFree(m_block);
    }
    HGLOBAL m_block = nullptr;
};

void Move(const Core::C2DPoint& at)
{
    Testing::InjectPointerMove(at.x, at.y);
}

} // namespace

struct CSkinUser::SJob
{
    std::function<void()> work;
    // Set only after work has returned, so a job suspended in a modal loop still counts as
    // running.
    bool done = false;
};

CSkinUser::CSkinUser()
{
    // The class is registered once per process, while each user gets a window of its own. Without
    // a window, Run drops its job.
    static const ATOM jobClass = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = &CSkinUser::JobWindowProc;
        description.lpszClassName = u"OrloFuzzSkinUserJobs";
        return RegisterClassExW(&description);
    }();
    if (jobClass)
        m_jobWindow = CreateWindowExW(0, u"OrloFuzzSkinUserJobs", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, nullptr, nullptr);
}

CSkinUser::~CSkinUser()
{
    // Loops end while the job window still exists, because the pumping this takes may deliver job
    // messages to it.
    EndModalLoops();
    if (m_jobWindow)
        DestroyWindow(m_jobWindow);
}

LRESULT CSkinUser::JobWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kRunJob)
        return DefWindowProcW(window, message, wParam, lParam);
    auto* job = reinterpret_cast<SJob*>(lParam);
    // May stay unfinished while a modal loop inside it is suspended; the dispatch has by then
    // already gone back to Pump.
    job->work();
    job->done = true;
    return 0;
}

bool CSkinUser::Pump()
{
    // Real time, since the manual clock stands still during a pump and could never reach the
    // bound.
    const auto end = std::chrono::steady_clock::now() + kPumpBound;
    for (;;) {
        DispatchPendingForHost();
        if (IsModalLoopSuspended())
            return true;
        MSG message;
        // The peek only asks whether anything is left; DispatchPendingForHost does the removing.
        // False can therefore also mean that time ran out with messages still queued.
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) || std::chrono::steady_clock::now() >= end)
            return false;
    }
}

void CSkinUser::Tick(int periods, int milliseconds)
{
    for (int i = 0; i < periods; ++i) {
        // The clock moves one period at a time: Tick(3, 20) gives a 20 ms timer three chances to
        // fire, where one jump of 60 ms could merge them. Loops opened on the way are left
        // unanswered.
        Testing::AdvanceClock(uint32_t(milliseconds));
        Pump();
    }
}

void CSkinUser::Press(uint32_t keySymbol)
{
    Testing::InjectKey(keySymbol, true);
    Testing::InjectKey(keySymbol, false);
}

void CSkinUser::Answer(EAnswer answer)
{
    // Each pass answers the loop waiting at that moment; closing it may uncover an outer one or
    // open another, which the next pass takes.
    for (int answered = 0; answered < kMaxAnswers && IsModalLoopSuspended(); ++answered) {
        // Something typed and a move down: an edit box takes the digit, a menu or list moves to an item.
        Press('1');
        Press(kDown);
        if (answer == EAnswer::kLeaveOpen) {
            Pump();
            return;
        }
        Press(answer == EAnswer::kAccept ? kReturn : kEscape);
        Pump();
    }
}

void CSkinUser::Settle(EAnswer answer)
{
    if (Pump())
        Answer(answer);
}

void CSkinUser::Run(std::function<void()> job, EAnswer answer, bool unwound)
{
    // Jobs still running inside a loop left open stay until the loop ends.
    std::erase_if(m_jobs, [](const std::shared_ptr<SJob>& held) { return held->done; });
    if (!m_jobWindow)
        return;
    auto held = std::make_shared<SJob>();
    held->work = std::move(job);
    // Held before it is posted, as the message carries only the raw pointer.
    m_jobs.push_back(held);
    const auto lParam = reinterpret_cast<LPARAM>(held.get());
    if (unwound) {
        EndModalLoops();
        PostMessageWhenUnwound(m_jobWindow, kRunJob, 0, lParam);
    } else {
        PostMessageW(m_jobWindow, kRunJob, 0, lParam);
    }
    Settle(answer);
}

void CSkinUser::EndModalLoops()
{
    // Ending one may open another (a cancel that asks again): a few rounds.
    for (int round = 0; round < kMaxAnswers; ++round) {
        EndSuspendedModalLoops();
        // Stops at the first pump that leaves no loop waiting. After the last round one may still
        // be open, which is why Finish calls this repeatedly.
        if (!Pump())
            return;
    }
}

void CSkinUser::Finish()
{
    for (int round = 0; round < 64; ++round) {
        EndModalLoops();
        Pump();
        // True at once when there are no jobs. The list is cleared only here, when no queued
        // message or suspended call can still refer to an entry.
        if (std::all_of(m_jobs.begin(), m_jobs.end(),
                        [](const std::shared_ptr<SJob>& job) { return job->done; })) {
            m_jobs.clear();
            return;
        }
    }
    std::fprintf(stderr, "skin user: a job never finished\n");
    std::abort();
}

void CSkinUser::Click(const Core::C2DPoint& at, int button, EAnswer answer)
{
    // Move, press and release are settled separately, since each may open a loop. With kLeaveOpen
    // the release goes into the loop that the press opened.
    Move(at);
    Settle(answer);
    Testing::InjectButton(button, true);
    Settle(answer);
    Testing::InjectButton(button, false);
    Settle(answer);
}

void CSkinUser::DoubleClick(const Core::C2DPoint& at, EAnswer answer)
{
    Move(at);
    // No pump or clock step comes between the clicks, so no manual time passes between them.
    for (int i = 0; i < 2; ++i) {
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
    }
    Settle(answer);
}

void CSkinUser::Type(const std::string& text)
{
    for (const char c : text)
        Press(uint32_t(static_cast<unsigned char>(c)));
    Pump();
}

void CSkinUser::Drag(const Core::C2DPoint& from, const Core::C2DPoint& to, EAnswer answer)
{
    Move(from);
    // Only pumped until the release: answering here would send Return or Escape into the drag's
    // own loop.
    Pump();
    Testing::InjectButton(0, true);
    Pump();
    // Widgets may stand anywhere in int's range: the steps are taken in 64 bits.
    const auto at = [](int64_t start, int64_t by) { return int(std::clamp<int64_t>(start + by, INT_MIN, INT_MAX)); };
    for (int step = 1; step <= 2; ++step) {
        Move({at(from.x, step * kDragStep), at(from.y, step * kDragStep)});
        Pump();
    }
    for (int step = 1; step <= 3; ++step) {
        // Multiplied before dividing, so the third step lands exactly on the target. From x 0 to
        // 100 the pointer visits 6, 12, 33, 66 and 100.
        Move({at(from.x, (int64_t(to.x) - from.x) * step / 3), at(from.y, (int64_t(to.y) - from.y) * step / 3)});
        Pump();
    }
    Testing::InjectButton(0, false);
    Settle(answer);
}

void CSkinUser::DropFile(const Core::C2DPoint& at, const std::string& path, EAnswer answer)
{
    Run(
        [at, path] {
            auto* data = new CDroppedFile(path);
            const POINT points[] = {{at.x - kDragStep, at.y - kDragStep}, {at.x, at.y}};
            Testing::InjectExternalDrop(data, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, points,
                                        std::size(points), true);
            data->Release();
        },
        answer);
}

// Walks breadth first, with pending as the queue. Spots already in the list are kept and count
// toward most. A hidden widget is skipped with its whole subtree, while one of zero size gives no
// spot but its children are still visited.
void CSkinUser::FindSpots(GUI::ILightWidget& root, std::size_t most, std::vector<SWidgetSpot>& spots)
{
    std::vector<GUI::ILightWidget*> pending{&root};
    while (!pending.empty() && spots.size() < most) {
        GUI::ILightWidget& widget = *pending.front();
        pending.erase(pending.begin());
        if (!widget.IsShown())
            continue;
        const Core::C2DSize size = widget.GetSize();
        if (size.width > 0 && size.height > 0) {
            const Core::C2DPoint local{size.width / 2, size.height / 2};
            const Core::C2DPoint origin = widget.GetPositionInHost();
            const int64_t x = int64_t(origin.x) + local.x, y = int64_t(origin.y) + local.y;
            // A widget laid out past the coordinates' range (and what it holds) is where no
            // pointer goes.
            if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
                continue;
            const Core::C2DPoint center{int(x), int(y)};
            const bool source = widget.FindDragSource(local) != nullptr;
            const bool target = widget.FindDropTarget(local) != nullptr;
            auto same = std::find_if(spots.begin(), spots.end(),
                                     [&](const SWidgetSpot& spot) { return spot.center == center; });
            if (same == spots.end()) {
                spots.push_back({center, source, target});
            } else {
                // A container and a child filling it share a centre; the one spot kept takes the
                // abilities of both.
                same->dragSource = same->dragSource || source;
                same->dropTarget = same->dropTarget || target;
            }
        }
        std::unique_ptr<Containers::I2WaysIterator<GUI::ILightWidget>> children(widget.CreateChildIterator());
        for (children->First(); !children->IsDone(); children->Next())
            if (GUI::ILightWidget* child = children->GetValue())
                pending.push_back(child);
    }
}

} // namespace Orlo::Fuzz
