#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "win32/window.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;

namespace {

LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER)
        return LRESULT(wParam + 1);
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

const char16_t* BenchClass()
{
    static bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = CountingProc;
        windowClass.lpszClassName = u"BenchWindow";
        RegisterClassExW(&windowClass);
        return true;
    }();
    (void)registered;
    return u"BenchWindow";
}

HWND MakeTop(int width, int height)
{
    return CreateWindowExW(0, BenchClass(), nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                           nullptr, nullptr, nullptr, nullptr);
}

void BM_SendMessage(benchmark::State& state)
{
    HWND window = MakeTop(10, 10);
    DispatchPending();
    WPARAM value = 0;
    for (auto _ : state)
        value = WPARAM(SendMessageW(window, WM_USER, value, 0));
    benchmark::DoNotOptimize(value);
    DestroyWindow(window);
}
BENCHMARK(BM_SendMessage);

void BM_PostAndDispatch(benchmark::State& state)
{
    HWND window = MakeTop(10, 10);
    DispatchPending();
    MSG message;
    for (auto _ : state) {
        PostMessageW(window, WM_USER, 1, 0);
        PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
        DispatchMessageW(&message);
    }
    DestroyWindow(window);
}
BENCHMARK(BM_PostAndDispatch);

// What a host's run-loop call costs us with nothing to dispatch: plainly, and through the dispatch
// fiber that lets our menus and dialogs hand the host its loop back (a switch in and out).
void BM_HostCallPlain(benchmark::State& state)
{
    HWND window = MakeTop(10, 10);
    DispatchPending();
    for (auto _ : state)
        benchmark::DoNotOptimize(DispatchPending());
    DestroyWindow(window);
}
BENCHMARK(BM_HostCallPlain);

void BM_HostCallThroughFiber(benchmark::State& state)
{
    HWND window = MakeTop(10, 10);
    DispatchPendingForHost();
    for (auto _ : state)
        benchmark::DoNotOptimize(DispatchPendingForHost());
    DestroyWindow(window);
}
BENCHMARK(BM_HostCallThroughFiber);

// The other way to keep the host's loop free: our windows on a GUI thread of our own, each host
// call into the view crossing to it and back (a cross-thread SendMessage).
void BM_HostCallToAGUIThread(benchmark::State& state)
{
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> stop{false};
    std::thread gui([&] {
        window = MakeTop(10, 10);
        MSG message;
        while (!stop) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            WaitMessage();
        }
        DestroyWindow(window);
    });
    while (!window)
        std::this_thread::yield();
    WPARAM value = 0;
    for (auto _ : state)
        value = WPARAM(SendMessageW(window, WM_USER, value, 0));
    benchmark::DoNotOptimize(value);
    stop = true;
    PostMessageW(window, WM_NULL, 0, 0);
    gui.join();
}
BENCHMARK(BM_HostCallToAGUIThread);

// A full repaint of a 1000 x 700 top-level window with 200 child windows in a 20 x 10 grid.
void BM_FullRepaint(benchmark::State& state)
{
    HWND top = MakeTop(1000, 700);
    for (int i = 0; i < 200; ++i)
        CreateWindowExW(0, BenchClass(), nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, (i % 20) * 50,
                        (i / 20) * 70, 45, 65, top, nullptr, nullptr, nullptr);
    DispatchPending();
    for (auto _ : state) {
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        DispatchPending();
    }
    DestroyWindow(top);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// The copy of a widget's 24-bit off-screen buffer to its window at each paint (BitBlt from a
// DIB section into the paint DC): the whole 800 x 600 buffer, and a 100 x 100 part of it.
void BM_CopyBufferToWindow(benchmark::State& state)
{
    const int width = 800;
    const int height = 600;
    const int part = int(state.range(0));
    HWND top = MakeTop(width, height);
    DispatchPending();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP buffer = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memory, buffer);
    HDC window = GetDC(top);
    for (auto _ : state)
        BitBlt(window, 0, 0, part, part * height / width, memory, 0, 0, SRCCOPY);
    ReleaseDC(top, window);
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(buffer);
    DestroyWindow(top);
}
BENCHMARK(BM_CopyBufferToWindow)->Arg(800)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace
