/*
 * Checks the clipboard layer against a real X server, with further X connections in the same
 * process in the role of other programs. COtherClient either asks for what our layer offers,
 * dispatching the layer while it waits, or owns the selection itself and answers from a thread.
 * CFakeClipboardManager has a thread too and copies what it is asked to save. Data put on through
 * one side is compared with the bytes that arrive on the other. The tests skip when no display can
 * be opened.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win32/clipboard.h"
#include "win32/platform/x11_clipboard.h"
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
    // A failed open leaves the other members at zero. Tests ask IsConnected first and skip, so the
    // methods that talk to the server assume a connection.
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
        // The serving thread uses m_display, so it has to be joined before the connection closes.
        StopServing();
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool IsConnected() const { return m_display != nullptr; }

    // Asks the clipboard's owner for one target while our layer keeps dispatching; the bytes
    // of the answer (put together when it comes in chunks), or nothing when refused.
    bool Request(const char* target, std::vector<unsigned char>& bytes, Atom* type = nullptr)
    {
        // Without PropertyChangeMask the server would not report new property values, and the
        // chunk loop below would run into its timeout.
        XSelectInput(m_display, m_window, PropertyChangeMask);
        // An answer left from an earlier request must not be taken for this one.
        XDeleteProperty(m_display, m_window, m_property);
        XConvertSelection(m_display, m_clipboard, XInternAtom(m_display, target, False), m_property, m_window,
                          CurrentTime);
        XFlush(m_display);
        XEvent event;
        // Property 0 is how an owner refuses a target; a timeout gives the caller the same result.
        if (!WaitForEvent(SelectionNotify, event) || event.xselection.property == 0)
            return false;
        // The owner's writes so far came before its answer.
        while (XCheckTypedWindowEvent(m_display, m_window, PropertyNotify, &event)) {
        }
        Atom actual = 0;
        bytes.clear();
        // This read also deletes the property. If the type is INCR, the bytes are no data yet, and
        // the deletion is the signal for the owner to send the first chunk.
        if (!TakeProperty(bytes, actual))
            return false;
        if (type)
            *type = actual;
        if (actual != XInternAtom(m_display, "INCR", False))
            return true;
        // Incremental: each deletion (done by the read) asks for the next chunk; an empty one ends.
        bytes.clear();
        for (;;) {
            // Our own deletions raise PropertyNotify as well, with state PropertyDelete; they are
            // passed over until a new value is there.
            do {
                if (!WaitForEvent(PropertyNotify, event))
                    return false;
            } while (event.xproperty.atom != m_property || event.xproperty.state != PropertyNewValue);
            // TakeProperty appends, so an unchanged size means an empty chunk. For chunks of 4, 4
            // and 2 bytes the size goes 4, 8, 10, 10: the fourth read ends the loop and m_chunks
            // has grown by 4.
            const size_t before = bytes.size();
            if (!TakeProperty(bytes, actual))
                return false;
            ++m_chunks;
            if (type)
                *type = actual;
            if (bytes.size() == before)
                return true;
        }
    }

    // A running total over all requests, closing empty chunks included; answers that come whole
    // add nothing.
    int GetChunks() const { return m_chunks; }

    // Several targets in one request: the answer's pairs, refused ones with property 0.
    std::vector<Atom> RequestMultiple(const std::vector<std::pair<const char*, const char*>>& wanted)
    {
        // Xlib wants format 32 data as an array of long, even where a long has 64 bits.
        std::vector<long> pairs;
        for (auto& [target, property] : wanted) {
            pairs.push_back(long(XInternAtom(m_display, target, False)));
            pairs.push_back(long(XInternAtom(m_display, property, False)));
        }
        const Atom atomPair = XInternAtom(m_display, "ATOM_PAIR", False);
        // The pairs must be on our window before the request goes out: the owner reads them from
        // this property and marks the refused ones in it.
        XChangeProperty(m_display, m_window, m_property, atomPair, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(pairs.data()), int(pairs.size()));
        XConvertSelection(m_display, m_clipboard, XInternAtom(m_display, "MULTIPLE", False), m_property, m_window,
                          CurrentTime);
        XFlush(m_display);
        XEvent event;
        std::vector<Atom> answer;
        if (!WaitForEvent(SelectionNotify, event) || event.xselection.property != m_property)
            return answer;
        std::vector<unsigned char> bytes;
        Atom type = 0;
        TakeProperty(bytes, type);
        // Three pairs come back as six values, target then property, so the property of pair n
        // (from 0) is at index 2n + 1.
        for (size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long)) {
            long value = 0;
            std::memcpy(&value, bytes.data() + i, sizeof value);
            answer.push_back(Atom(value));
        }
        return answer;
    }

    // The text of a property of our window, taken (deleted) as it is read.
    std::string TakeText(const char* property)
    {
        std::vector<unsigned char> bytes;
        Atom type = 0;
        // TakeProperty reads whatever m_property names, so the member is switched for this one
        // read and put back for the next Request.
        const Atom saved = m_property;
        m_property = XInternAtom(m_display, property, False);
        TakeProperty(bytes, type);
        m_property = saved;
        return std::string(bytes.begin(), bytes.end());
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
        // The list and m_serving are set before the thread starts: Serve reads the list without a
        // lock and would return at once if it saw m_serving false. Until StopServing, the test's
        // thread leaves this connection alone. Having a thread lets the layer be answered while
        // the test is inside a clipboard call.
        m_offered = std::move(offered);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XFlush(m_display);
        m_serving = true;
        m_server = std::thread([this] { Serve(); });
    }

    // May be called again, as the destructor does after a test: joinable is false after the first
    // join and when Own was never called.
    void StopServing()
    {
        m_serving = false;
        if (m_server.joinable())
            m_server.join();
    }

private:
    // Polls instead of blocking, because the layer that has to answer runs in this same thread:
    // DispatchPending lets it handle our request in each round. Gives up after 5 seconds and
    // returns false.
    bool WaitForEvent(int type, XEvent& event)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!XCheckTypedWindowEvent(m_display, m_window, type, &event)) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            DispatchPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Appends the value of m_property to bytes, without clearing them first, and deletes the
    // property. The length limit counts 4-byte units, so 1 << 24 allows 64 MiB in one read.
    bool TakeProperty(std::vector<unsigned char>& bytes, Atom& type)
    {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_window, m_property, 0, 1 << 24, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success)
            return false;
        // Xlib hands format 32 items back as longs: 3 atoms take 24 bytes where a long has 8. A
        // property that does not exist has format 0 and adds nothing.
        const size_t itemSize = format == 32 ? sizeof(long) : size_t(format / 8);
        if (data)
            bytes.insert(bytes.end(), data, data + count * itemSize);
        XFree(data);
        XFlush(m_display);
        return true;
    }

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
            // Zeroed, so the answer's property stays 0, a refusal, unless a branch below writes
            // data and fills it in.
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
            // Sent after the XChangeProperty, so the data is in place when the requestor hears of
            // it. With an event mask of 0 the event goes to the client that created the
            // requestor's window.
            XSendEvent(m_display, request.requestor, False, 0, &reply);
            XFlush(m_display);
        }
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_property = 0;
    std::vector<std::pair<std::string, std::string>> m_offered;
    int m_chunks = 0;
    std::atomic<bool> m_serving{false};
    std::thread m_server;
};

// Copies the bytes into a movable global block and returns its handle, unlocked. The size is in
// bytes and taken literally, so callers count a text's terminator themselves. The tests pass each
// block to SetClipboardData and do not free it.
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
    // Unit 10 is byte 20, where pFiles points. The path has 12 units, so the vector's last unit
    // stays zero and ends it.
    std::memcpy(drop.data() + 10, u"/tmp/a b.wav", 12 * sizeof(char16_t));

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // 7 units and the terminator make 16 bytes; the answers below must come without the
    // terminator.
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
    // The literal is split before the e because a hex escape takes every hex digit that follows:
    // 9Fe would be read as one character.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93");
    ASSERT_TRUE(other.Request("STRING", bytes));
    // STRING is Latin-1: FC and DF are single bytes there, while the check mark has no code in it
    // and becomes a question mark.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Gr\xFC\xDF" "e ?");
    ASSERT_TRUE(other.Request("_Tarvo_-[Preset]-{42}type", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<preset/>");
    ASSERT_TRUE(other.Request("text/uri-list", bytes));
    // The space is escaped as %20 and the entry ends with CR LF, as a URI list requires.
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
    // Events from our own taking of the selection are dispatched before the number is noted, so
    // they are not mistaken for the other program's change.
    PumpFor(std::chrono::milliseconds(50));
    const DWORD before = GetClipboardSequenceNumber();
    EXPECT_TRUE(IsClipboardOurs());

    // The list has a comment line, which must be skipped, and an escaped %23, which must come back
    // as #. Neither value carries a terminator, but the checks below read both as terminated
    // strings, so the layer has to add one.
    other.Own({{"UTF8_STRING", "caf\xC3\xA9"}, {"text/uri-list", "# comment\r\nfile:///home/u/x%23y.txt\r\n"}});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loss of the selection reaches the layer as an X event, so it is kept dispatching until
    // the number moves or 5 seconds pass.
    while (GetClipboardSequenceNumber() == before && std::chrono::steady_clock::now() < limit)
        PumpFor(std::chrono::milliseconds(5));
    EXPECT_NE(GetClipboardSequenceNumber(), before);
    EXPECT_FALSE(IsClipboardOurs()); // what it holds is the other program's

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

// Another program's data is read up to a bound (lowered here), its size asked before its bytes:
// at the bound it is read, a byte past it reads as absent.
TEST(X11ClipboardTest, AnotherProgramsDataPastTheBoundIsNotRead)
{
    COtherClient other;
    if (!other.IsConnected())
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    other.Own({{"UTF8_STRING", "caf\xC3\xA9"}}); // 5 bytes
    PumpFor(std::chrono::milliseconds(50));
    // The bound is static and so shared with the other tests; it is put back at the end.
    const size_t saved = Detail::CX11Clipboard::GetMaxReadBytes();
    // The bound that refuses comes first, so the second round also shows that a refusal is not
    // remembered for the same owner.
    for (const size_t bound : {size_t(4), size_t(5)}) {
        SCOPED_TRACE(bound);
        Detail::CX11Clipboard::SetMaxReadBytes(bound);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE text = GetClipboardData(CF_UNICODETEXT);
        if (bound == 5) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(text))), u"caf\u00E9");
            GlobalUnlock(text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        ASSERT_TRUE(CloseClipboard());
    }
    Detail::CX11Clipboard::SetMaxReadBytes(saved);
    other.StopServing();
}

TEST(X11ClipboardTest, LargeDataGoesInChunksAndSeveralTargetsInOneRequest)
{
    COtherClient other;
    if (!other.IsConnected())
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    const UINT preset = RegisterClipboardFormatA("_Tarvo_-[Big]-type");
    std::string big(3 * Detail::CX11Clipboard::kIncrementalLimit + 12345, '\0');
    // 7919 is 15 more than a multiple of 26, so the letters run a, p, e, t and use all 26 before
    // they repeat. Data shifted by fewer than 26 bytes would therefore not compare equal.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + (i * 7919) % 26);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(preset, Block(big.data(), big.size()));
    SetClipboardData(CF_UNICODETEXT, Block(u"small", 12));
    ASSERT_TRUE(CloseClipboard());

    std::vector<unsigned char> bytes;
    Atom type = 0;
    ASSERT_TRUE(other.Request("_Tarvo_-[Big]-type", bytes, &type));
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == big) << bytes.size() << " bytes came";
    // Rounds up: 10 bytes in chunks of 4 would give (10 + 3) / 4 = 3.
    const size_t chunks = (big.size() + Detail::CX11Clipboard::kIncrementalChunk - 1) /
                          Detail::CX11Clipboard::kIncrementalChunk;
    EXPECT_EQ(other.GetChunks(), int(chunks) + 1); // and the empty one that ends it
    // Small data still comes at once.
    ASSERT_TRUE(other.Request("UTF8_STRING", bytes, &type));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "small");
    // The total has not moved since the large request, so this answer came without INCR.
    EXPECT_EQ(other.GetChunks(), int(chunks) + 1);

    // P1 to P3 name properties on the other client's window, one for the data of each target.
    const auto answer = other.RequestMultiple({{"UTF8_STRING", "P1"}, {"image/png", "P2"}, {"MULTIPLE", "P3"}});
    ASSERT_EQ(answer.size(), 6u);
    EXPECT_NE(answer[1], 0u);
    EXPECT_EQ(answer[3], 0u); // not offered
    EXPECT_EQ(answer[5], 0u); // never nested
    EXPECT_EQ(other.TakeText("P1"), "small");
}

// A clipboard manager on the display: owns CLIPBOARD_MANAGER and, asked to SAVE_TARGETS, copies
// the listed targets from the clipboard's owner and takes the clipboard itself.
class CFakeClipboardManager
{
public:
    // Needs a display that can be opened, which the test makes sure of with a probe. The thread
    // starts last because Serve uses the window created here.
    CFakeClipboardManager()
    {
        m_display = XOpenDisplay(nullptr);
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD_MANAGER", False), m_window, CurrentTime);
        XFlush(m_display);
        m_thread = std::thread([this] { Serve(); });
    }
    // m_stop ends both Serve and a running Wait, so the join is short; only then may the
    // connection that the thread uses be closed.
    ~CFakeClipboardManager()
    {
        m_stop = true;
        m_thread.join();
        XCloseDisplay(m_display);
    }
    std::vector<std::pair<std::string, std::string>> Saved()
    {
        std::lock_guard lock(m_lock);
        return m_saved;
    }

private:
    // False means a timeout of 2 seconds or a stop. Nothing is dispatched here, unlike in
    // COtherClient: this runs in the manager's thread, while our layer belongs to the test's.
    bool Wait(int type, XEvent& event)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!m_stop && std::chrono::steady_clock::now() < limit) {
            if (XCheckTypedWindowEvent(m_display, m_window, type, &event))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Our own property is deleted as it is read, ready for the next target; the requestor's list
    // stays on its window.
    std::vector<unsigned char> Take(Window window, Atom property, Atom& type)
    {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned char> bytes;
        XGetWindowProperty(m_display, window, property, 0, 1 << 20, window == m_window, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        if (data) {
            bytes.assign(data, data + count * (format == 32 ? sizeof(long) : size_t(format / 8)));
            XFree(data);
        }
        return bytes;
    }

    // Reads the list of atoms from the requestor, converts them one after the other into the same
    // property, then takes the clipboard and reports back. Each copy has to be finished before the
    // next starts, because they share that property.
    void Serve()
    {
        const Atom saveTargets = XInternAtom(m_display, "SAVE_TARGETS", False);
        const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        const Atom mine = XInternAtom(m_display, "MANAGER_COPY", False);
        XEvent event;
        while (!m_stop) {
            if (!Wait(SelectionRequest, event))
                continue;
            // Copied because Wait below fills the same event variable with the SelectionNotify,
            // while the reply at the end still needs the request.
            const XSelectionRequestEvent request = event.xselectionrequest;
            if (request.target != saveTargets)
                continue;
            Atom type = 0;
            const auto list = Take(request.requestor, request.property, type);
            for (size_t i = 0; i + sizeof(long) <= list.size(); i += sizeof(long)) {
                long target = 0;
                std::memcpy(&target, list.data() + i, sizeof target);
                XConvertSelection(m_display, clipboard, Atom(target), mine, m_window, CurrentTime);
                XFlush(m_display);
                // A target that is refused or not answered in time is left out; the others are
                // still saved.
                if (!Wait(SelectionNotify, event) || event.xselection.property == 0)
                    continue;
                const auto bytes = Take(m_window, mine, type);
                char* name = XGetAtomName(m_display, Atom(target));
                std::lock_guard lock(m_lock);
                m_saved.emplace_back(name, std::string(bytes.begin(), bytes.end()));
                XFree(name);
            }
            // Only after the last copy: once the manager owns the clipboard, further conversions
            // would be sent to itself.
            XSetSelectionOwner(m_display, clipboard, m_window, CurrentTime);
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.property = request.property;
            // Tells the requestor that the copying is over; a property other than 0 marks success.
            XSendEvent(m_display, request.requestor, False, 0, &reply);
            XFlush(m_display);
        }
    }

    Display* m_display;
    Window m_window;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::pair<std::string, std::string>> m_saved;
    std::thread m_thread;
};

TEST(X11ClipboardTest, AClipboardManagerKeepsOurDataWhenTheConnectionCloses)
{
    COtherClient probe;
    if (!probe.IsConnected())
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    Display* display = XOpenDisplay(nullptr);
    std::unique_ptr<Detail::CX11Clipboard> clipboard;
    // The callback hands pending events to the clipboard object and tells whether there were any.
    // It reaches the object through the variable outside, which is null until make_unique returns,
    // so no event may be handled before then.
    clipboard = std::make_unique<Detail::CX11Clipboard>(display, [&] {
        bool any = false;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            clipboard->Handle(event);
            any = true;
        }
        return any;
    });
    // Without a manager there is nobody to hand over to.
    ASSERT_TRUE(clipboard->Offer({{"UTF8_STRING", {'h', 'i'}}}));
    EXPECT_FALSE(clipboard->HandOver());
    {
        CFakeClipboardManager manager;
        ASSERT_TRUE(clipboard->Offer({{"UTF8_STRING", {'k', 'e', 'p', 't'}}, {"text/uri-list", {'f'}}}));
        // The manager asks for the data while this call occupies the test's thread, so the
        // requests have to be answered from within it. Once it returns true, both copies are
        // expected in Saved.
        EXPECT_TRUE(clipboard->HandOver());
        const auto saved = manager.Saved();
        ASSERT_EQ(saved.size(), 2u);
        EXPECT_EQ(saved[0], (std::pair<std::string, std::string>{"UTF8_STRING", "kept"}));
        EXPECT_EQ(saved[1], (std::pair<std::string, std::string>{"text/uri-list", "f"}));
        // The object uses the display, so it goes before the display is closed.
        clipboard.reset();
    }
    XCloseDisplay(display);
}

} // namespace
