#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "win32/clipboard.h"
#include "win32/window_driver.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace Orlo::Win32;

namespace {

// Another program on the display, with a connection of its own.
class COtherClient
{
public:
    COtherClient()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_property = XInternAtom(m_display, "OTHER_CLIENT", False);
    }

    ~COtherClient()
    {
        StopServing();
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool IsConnected() const { return m_display != nullptr; }

    // Asks the clipboard's owner for one target while our layer keeps dispatching; the bytes
    // of the answer, or nothing when refused.
    bool Request(const char* target, std::vector<unsigned char>& bytes, Atom* type = nullptr)
    {
        XConvertSelection(m_display, m_clipboard, XInternAtom(m_display, target, False), m_property, m_window,
                          CurrentTime);
        XFlush(m_display);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        XEvent event;
        while (!XCheckTypedWindowEvent(m_display, m_window, SelectionNotify, &event)) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            DispatchPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (event.xselection.property == 0)
            return false;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_display, m_window, m_property, 0, 1 << 20, True, AnyPropertyType, &actual, &format,
                           &count, &after, &data);
        const size_t itemSize = format == 32 ? sizeof(long) : size_t(format / 8);
        bytes.assign(data, data + count * itemSize);
        if (type)
            *type = actual;
        XFree(data);
        return true;
    }

    std::vector<std::string> RequestTargets()
    {
        std::vector<unsigned char> bytes;
        std::vector<std::string> names;
        if (!Request("TARGETS", bytes))
            return names;
        for (size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long)) {
            Atom atom = 0;
            std::memcpy(&atom, bytes.data() + i, sizeof atom);
            char* name = XGetAtomName(m_display, atom);
            names.emplace_back(name);
            XFree(name);
        }
        return names;
    }

    // Takes the clipboard and answers requests on a thread of its own.
    void Own(std::vector<std::pair<std::string, std::string>> offered)
    {
        m_offered = std::move(offered);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XFlush(m_display);
        m_serving = true;
        m_server = std::thread([this] { Serve(); });
    }

    void StopServing()
    {
        m_serving = false;
        if (m_server.joinable())
            m_server.join();
    }

private:
    void Serve()
    {
        const Atom targets = XInternAtom(m_display, "TARGETS", False);
        while (m_serving) {
            XEvent event;
            if (!XCheckTypedWindowEvent(m_display, m_window, SelectionRequest, &event)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const auto& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            if (request.target == targets) {
                std::vector<Atom> atoms{targets};
                for (auto& [name, value] : m_offered)
                    atoms.push_back(XInternAtom(m_display, name.c_str(), False));
                XChangeProperty(m_display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
                reply.xselection.property = request.property;
            }
            for (auto& [name, value] : m_offered) {
                if (XInternAtom(m_display, name.c_str(), False) != request.target)
                    continue;
                XChangeProperty(m_display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(m_display, request.requestor, False, 0, &reply);
            XFlush(m_display);
        }
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_property = 0;
    std::vector<std::pair<std::string, std::string>> m_offered;
    std::atomic<bool> m_serving{false};
    std::thread m_server;
};

HGLOBAL Block(const void* data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    return block;
}

void PumpFor(std::chrono::milliseconds time)
{
    const auto limit = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < limit) {
        DispatchPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(X11ClipboardTest, OtherProgramsReadOurTextPrivateFormatsAndFiles)
{
    COtherClient other;
    if (!other.IsConnected())
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    ASSERT_TRUE(HasDesktopClipboard());
    const UINT preset = RegisterClipboardFormatA("_Tarvo_-[Preset]-{42}type");
    const std::u16string text = u"Gr\u00FC\u00DFe \u2713";
    std::vector<char16_t> drop(10 + 13, u'\0'); // DROPFILES header (20 bytes), then the path
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    std::memcpy(drop.data(), &header, sizeof header);
    std::memcpy(drop.data() + 10, u"/tmp/a b.wav", 12 * sizeof(char16_t));

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, Block(text.c_str(), (text.size() + 1) * 2));
    SetClipboardData(preset, Block("<preset/>", 9));
    SetClipboardData(CF_HDROP, Block(drop.data(), drop.size() * 2));
    const DWORD sequence = GetClipboardSequenceNumber();
    ASSERT_TRUE(CloseClipboard());

    const auto targets = other.RequestTargets();
    for (const char* expected : {"UTF8_STRING", "STRING", "text/uri-list", "_Tarvo_-[Preset]-{42}type"})
        EXPECT_NE(std::find(targets.begin(), targets.end(), expected), targets.end()) << expected;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(other.Request("UTF8_STRING", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93");
    ASSERT_TRUE(other.Request("STRING", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Gr\xFC\xDF" "e ?");
    ASSERT_TRUE(other.Request("_Tarvo_-[Preset]-{42}type", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<preset/>");
    ASSERT_TRUE(other.Request("text/uri-list", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "file:///tmp/a%20b.wav\r\n");
    EXPECT_FALSE(other.Request("image/png", bytes));
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence); // reading changes nothing
}

TEST(X11ClipboardTest, ASelectionTakenByAnotherProgramMovesTheSequenceAndIsReadInWindowsFormats)
{
    COtherClient other;
    if (!other.IsConnected())
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    const UINT preset = RegisterClipboardFormatA("_Tarvo_-[Preset]-{42}type");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(preset, Block("mine", 4));
    ASSERT_TRUE(CloseClipboard());
    PumpFor(std::chrono::milliseconds(50));
    const DWORD before = GetClipboardSequenceNumber();

    other.Own({{"UTF8_STRING", "caf\xC3\xA9"}, {"text/uri-list", "# comment\r\nfile:///home/u/x%23y.txt\r\n"}});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (GetClipboardSequenceNumber() == before && std::chrono::steady_clock::now() < limit)
        PumpFor(std::chrono::milliseconds(5));
    EXPECT_NE(GetClipboardSequenceNumber(), before);

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    EXPECT_FALSE(IsClipboardFormatAvailable(preset)); // ours is gone
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE text = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(text))), u"caf\u00E9");
    GlobalUnlock(text);
    HANDLE files = GetClipboardData(CF_HDROP);
    ASSERT_NE(files, nullptr);
    const auto* block = static_cast<const unsigned char*>(GlobalLock(files));
    DROPFILES header;
    std::memcpy(&header, block, sizeof header);
    EXPECT_TRUE(header.fWide);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block + header.pFiles)), u"/home/u/x#y.txt");
    GlobalUnlock(files);
    EXPECT_EQ(GetClipboardData(preset), nullptr);
    ASSERT_TRUE(CloseClipboard());
    other.StopServing();
}

} // namespace
