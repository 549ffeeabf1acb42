/*
 * Turns the XDND client messages of a dragging program into calls on a CDropTracker and sends the
 * source its answers. HandleXdndMessage decodes a message on the calling thread, then passes the
 * rest as a step to the thread that owns the window. An enter creates the session of that X
 * window, a position moves its tracker, and a leave or drop takes the session out of the map. The
 * session's data object fetches the dragged bytes only when GetData asks, over a second connection
 * kept in Transfer(). That connection and the atoms are made on first use and dropped by
 * CloseXdnd.
 */
#include "win32/platform/xdnd_x11.h"

#include <poll.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/utf_conversion.h"
#include "win32/drag_drop_internal.h"
#include "win32/platform/x11_connections.h"
#include "win32/window_internal.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Orlo::Win32::Detail {

namespace {

// The version written to the XdndAware property of our windows, where a source reads how much of
// the protocol it can use with us.
constexpr long kXdndVersion = 5;
// How long one GetData call may block its thread waiting for the source to answer a conversion.
constexpr auto kTransferTimeout = std::chrono::seconds(3);

struct CAtoms
{
    // False as the last argument makes the server create a name it does not know yet, where True
    // would give zero back. Zero therefore stays free to mean "no atom" in the rest of the code.
    explicit CAtoms(Display* d)
        : aware(XInternAtom(d, "XdndAware", False)), enter(XInternAtom(d, "XdndEnter", False)),
          position(XInternAtom(d, "XdndPosition", False)), status(XInternAtom(d, "XdndStatus", False)),
          leave(XInternAtom(d, "XdndLeave", False)), drop(XInternAtom(d, "XdndDrop", False)),
          finished(XInternAtom(d, "XdndFinished", False)), selection(XInternAtom(d, "XdndSelection", False)),
          typeList(XInternAtom(d, "XdndTypeList", False)), actionList(XInternAtom(d, "XdndActionList", False)),
          copy(XInternAtom(d, "XdndActionCopy", False)), move(XInternAtom(d, "XdndActionMove", False)),
          link(XInternAtom(d, "XdndActionLink", False)), ask(XInternAtom(d, "XdndActionAsk", False)),
          utf8Text(XInternAtom(d, "text/plain;charset=utf-8", False)), utf8String(XInternAtom(d, "UTF8_STRING", False)),
          plainText(XInternAtom(d, "text/plain", False)), uriList(XInternAtom(d, "text/uri-list", False)),
          incr(XInternAtom(d, "INCR", False)), transfer(XInternAtom(d, "ORLO_XDND_TRANSFER", False))
    {
    }
    Atom aware, enter, position, status, leave, drop, finished, selection, typeList, actionList, copy, move, link,
        ask, utf8Text, utf8String, plainText, uriList, incr, transfer;
};

// Atom values are the server's, the same on every connection of it; asked for again after
// CloseXdnd. Never destroyed: the backend that calls CloseXdnd may itself go at exit, after
// the statics made later than it.
std::unique_ptr<const CAtoms>& AtomsSlot()
{
    static auto* atoms = new std::unique_ptr<const CAtoms>;
    return *atoms;
}

// Guards the slot itself, which Atoms fills and CloseXdnd empties.
std::mutex& AtomsLock()
{
    static std::mutex lock;
    return lock;
}

const CAtoms& Atoms(Display* display)
{
    // Held over both the test and the creation, so two threads arriving together make one set. The
    // returned reference is used after the lock is gone and is good until CloseXdnd resets the
    // slot.
    std::lock_guard lock(AtomsLock());
    auto& atoms = AtomsSlot();
    if (!atoms)
        atoms = std::make_unique<const CAtoms>(display);
    return *atoms;
}

// A connection of its own for reading the dragged data: the conversion's answer never mixes with
// the backend's events, and a drop handler may wait for it while the backend is busy.
struct CTransfer
{
    // Held for the whole of a read, so conversions run one after another on the shared property,
    // and CloseXdnd waits for one that is under way.
    std::mutex lock;
    // Null until the first read and again after CloseXdnd; ReadSelection opens it when it finds it
    // null.
    Display* display = nullptr;
    // A 1 by 1 window that is never mapped. It receives the SelectionNotify event and carries the
    // property the source writes the data to.
    Window window = 0;
};

CTransfer& Transfer()
{
    // Left alive at exit like the atoms, because CloseXdnd uses it too.
    static CTransfer* transfer = new CTransfer;
    return *transfer;
}

// The bytes of the drag selection converted to type; nothing when the source does not answer.
std::optional<std::vector<unsigned char>> ReadSelection(const CAtoms& atoms, Atom type, Time time)
{
    auto& transfer = Transfer();
    std::lock_guard lock(transfer.lock);
    if (!transfer.display) {
        // When this fails the display stays null, so the next read tries to connect again.
        transfer.display = OpenConnection(nullptr);
        if (!transfer.display)
            return std::nullopt;
        transfer.window = XCreateSimpleWindow(transfer.display, DefaultRootWindow(transfer.display), 0, 0, 1, 1,
                                              0, 0, 0);
    }
    Display* display = transfer.display;
    // Clears what an earlier conversion may have left, such as data that arrived after its read
    // had timed out.
    XDeleteProperty(display, transfer.window, atoms.transfer);
    XConvertSelection(display, atoms.selection, type, atoms.transfer, transfer.window, time);
    XFlush(display);
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const auto limit = std::chrono::steady_clock::now() + kTransferTimeout;
    XEvent event;
    // Looks only for SelectionNotify on this window. Between looks the thread sleeps in poll for
    // at most 20 ms, so the time limit is checked even if the source sends nothing at all.
    while (!XCheckTypedWindowEvent(display, transfer.window, SelectionNotify, &event)) {
        if (std::chrono::steady_clock::now() >= limit)
            return std::nullopt;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 20);
    }
    // A source that cannot deliver the type answers with no property instead of staying silent,
    // which ends the wait early.
    if (event.xselection.property == 0)
        return std::nullopt; // refused
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts units of four bytes, so LONG_MAX / 4 asks for the whole property in one
    // call. True deletes the property once it has been read to its end.
    if (XGetWindowProperty(display, transfer.window, atoms.transfer, 0, LONG_MAX / 4, True, AnyPropertyType,
                           &actualType, &format, &items, &after, &data) != Success)
        return std::nullopt;
    std::optional<std::vector<unsigned char>> bytes;
    if (actualType != atoms.incr && format == 8 && data) // large transfers in pieces are not read
        bytes.emplace(data, data + items);
    // Xlib may hand over a buffer even when its type or format was not accepted above, so it is
    // freed in either case.
    if (data)
        XFree(data);
    return bytes;
}

// The local path of a file URI ("file:///a%20b" or "file://localhost/a"); empty for others.
std::string PathOfUri(const std::string& uri)
{
    static const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0)
        return {};
    std::string rest = uri.substr(scheme.size());
    if (rest.compare(0, 9, "localhost") == 0)
        rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/')
        return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        unsigned byte = 0;
        const char* digits = rest.data() + i + 1;
        // Both characters after the percent sign must be hexadecimal digits: from_chars has to
        // stop exactly two characters on. "%20" gives byte 32, a space, while "%2x" stops after
        // one digit and is copied as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() &&
            std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2) {
            // Bytes are appended undecoded, so a UTF-8 character written as several escapes, such
            // as "%C3%A9", comes together again in the path.
            path += char(byte);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

// Appends the text in the machine's byte order together with its closing zero unit, hence the + 1.
// "ab" adds three units, six bytes. Both the file list and the plain text rely on that terminator.
void AppendUnits(std::vector<unsigned char>& out, const std::u16string& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
    out.insert(out.end(), bytes, bytes + (text.size() + 1) * sizeof(char16_t));
}

// A DROPFILES block (wide paths) of the local files of a URI list; nothing without one.
std::optional<std::vector<unsigned char>> DropFilesOfUriList(const std::vector<unsigned char>& list)
{
    // The header takes 20 bytes and the names follow it directly, so pFiles, an offset from the
    // start of the block, is 20 too. The drop point and the fNC flag stay zero.
    std::vector<unsigned char> block(20, 0);
    block[0] = 20; // pFiles
    block[16] = 1; // fWide
    size_t files = 0;
    const std::string text(list.begin(), list.end());
    size_t start = 0;
    while (start < text.size()) {
        // The last line may lack a line break. Then end is the text's size, and start, one past
        // it, ends the loop.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Lines starting with # are comments in a URI list, not files.
        if (line.empty() || line[0] == '#')
            continue;
        const std::string path = PathOfUri(line);
        const std::u16string wide = System::ToUTF16String(path.c_str());
        // Links that are not local files, and paths that do not convert, are left out without
        // spoiling the others.
        if (path.empty() || wide.empty())
            continue;
        AppendUnits(block, wide);
        ++files;
    }
    if (files == 0)
        return std::nullopt;
    // One more zero unit, an empty name, ends the list. For the single path "/a" the block is 20
    // header bytes, 6 for the name with its zero and these 2, so 28 in all.
    block.push_back(0);
    block.push_back(0);
    return block;
}

// Gives zero-terminated UTF-16. Latin-1 needs no table, since each byte equals its code point:
// 0xE9 becomes U+00E9. Other text is taken as UTF-8 up to its first zero byte.
std::optional<std::vector<unsigned char>> UnicodeTextOf(const std::vector<unsigned char>& bytes, bool latin1)
{
    std::u16string text;
    if (latin1) {
        for (unsigned char c : bytes)
            text += char16_t(c);
    } else {
        const std::string utf8(bytes.begin(), bytes.end());
        text = System::ToUTF16String(utf8.c_str());
        // An empty result is right for an empty text or one that begins with a zero byte. From
        // anything else it means the bytes did not convert, and the read fails.
        if (text.empty() && !utf8.empty() && utf8[0] != 0)
            return std::nullopt;
    }
    std::vector<unsigned char> out;
    AppendUnits(out, text);
    return out;
}

// Walks over its own copy of the format list, so it does not depend on the data object staying
// alive.
class CFormatEnumerator final : public TComObject<IEnumFORMATETC, IID_IEnumFORMATETC>
{
public:
    explicit CFormatEnumerator(std::vector<FORMATETC> formats, size_t position = 0)
        : m_formats(std::move(formats)), m_position(position)
    {
    }
    HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) override
    {
        ULONG written = 0;
        while (formats && written < count && m_position < m_formats.size())
            formats[written++] = m_formats[m_position++];
        // The number written is reported even when the list ends early; asking for five of two
        // remaining formats writes 2 and returns S_FALSE.
        if (fetched)
            *fetched = written;
        return written == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // The position may pass the end here. Next tests for less than the size, so it then simply
        // finds nothing, and Reset brings it back.
        m_position += count;
        return m_position <= m_formats.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC** copy) override
    {
        // The copy goes on from the current position, not from the start.
        if (!copy)
            return E_POINTER;
        *copy = new CFormatEnumerator(m_formats, m_position);
        return S_OK;
    }

private:
    ~CFormatEnumerator() override = default;

    std::vector<FORMATETC> m_formats;
    size_t m_position;
};

// The data another program drags: text and files, read from the drag selection on request and
// then kept. Lives on the thread of the window the drag is over.
class CXdndDataObject final : public TComObject<IDataObject, IID_IDataObject>
{
public:
    CXdndDataObject(const CAtoms& atoms, const std::vector<Atom>& types) : m_atoms(atoms)
    {
        // Takes the first text type the source offers, from best to least, and stops, so
        // CF_UNICODETEXT is listed once. A source with both UTF8_STRING and STRING is read as
        // UTF8_STRING, which can hold characters Latin-1 cannot.
        for (Atom preferred : {atoms.utf8Text, atoms.utf8String, atoms.plainText, Atom(XA_STRING)})
            if (Offers(types, preferred)) {
                m_formats.push_back({CF_UNICODETEXT, preferred});
                break;
            }
        if (Offers(types, atoms.uriList))
            m_formats.push_back({CF_HDROP, atoms.uriList});
    }

    // Position and drop messages bring a newer timestamp. The conversion request carries the
    // latest one, by which the source can tell which ownership of the selection is meant.
    void SetTime(Time time) { m_time = time; }
    bool IsEmpty() const { return m_formats.empty(); }


    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium)
            return E_INVALIDARG;
        const HRESULT available = QueryGetData(format);
        if (available != S_OK)
            return available;
        // Only a successful read is kept. After a failure the entry stays empty, and the next call
        // asks the source again.
        auto& cached = m_cache[format->cfFormat];
        if (!cached)
            cached = Read(format->cfFormat);
        if (!cached)
            return E_FAIL;
        // The caller gets a copy of the kept bytes, so changing or freeing it leaves the cache as
        // it was.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, cached->size());
        if (void* to = GlobalLock(memory)) {
            std::memcpy(to, cached->data(), cached->size());
            GlobalUnlock(memory);
        }
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // With no object to release, the memory belongs to the caller, and ReleaseStgMedium frees
        // it.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override
    {
        if (!format)
            return E_INVALIDARG;
        // Aspect and medium are tested as bits, because a caller may name several acceptable ones
        // at once.
        if (!(format->dwAspect & DVASPECT_CONTENT))
            return DV_E_DVASPECT;
        if (!(format->tymed & TYMED_HGLOBAL))
            return DV_E_TYMED;
        return TypeOf(format->cfFormat) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override
    {
        if (!in || !out)
            return E_INVALIDARG;
        *out = *in;
        out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override
    {
        if (!enumerator)
            return E_INVALIDARG;
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        std::vector<FORMATETC> formats;
        // An index of -1 stands for the whole content, and global memory is the one medium GetData
        // hands out.
        for (auto& [format, type] : m_formats)
            formats.push_back({format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        *enumerator = new CFormatEnumerator(std::move(formats));
        return S_OK;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    ~CXdndDataObject() override = default;

    static bool Offers(const std::vector<Atom>& types, Atom type)
    {
        return std::find(types.begin(), types.end(), type) != types.end();
    }

    // The selection type to ask the source for, or zero when the format is not offered;
    // QueryGetData rests on that zero.
    Atom TypeOf(CLIPFORMAT format) const
    {
        for (auto& [f, type] : m_formats)
            if (f == format)
                return type;
        return 0;
    }

    // Fetches and converts in one go, blocking for as long as ReadSelection waits. Only the STRING
    // type counts as Latin-1.
    std::optional<std::vector<unsigned char>> Read(CLIPFORMAT format)
    {
        const Atom type = TypeOf(format);
        auto bytes = ReadSelection(m_atoms, type, m_time);
        if (!bytes)
            return std::nullopt;
        if (format == CF_HDROP)
            return DropFilesOfUriList(*bytes);
        return UnicodeTextOf(*bytes, type == XA_STRING);
    }

    const CAtoms& m_atoms;
    std::vector<std::pair<CLIPFORMAT, Atom>> m_formats;
    std::map<CLIPFORMAT, std::optional<std::vector<unsigned char>>> m_cache;
    // Holds until the first position or drop message brings the source's own time.
    Time m_time = CurrentTime;
};

// One drag from another program over one of our top-level windows.
struct CXdndSession
{
    Window source = 0;
    CXdndDataObject* data = nullptr;
    std::unique_ptr<CDropTracker> tracker;
    // The last reported point and effects are kept because the drop message carries neither.
    POINT position{0, 0};
    DWORD allowed = DROPEFFECT_COPY;

    ~CXdndSession()
    {
        // The tracker goes first: it was built on the data object, and the Release below may
        // destroy that object.
        tracker.reset();
        if (data)
            data->Release();
    }
};

// Sessions by our X window; touched only on the threads that own those windows.
std::mutex g_sessionsLock;
std::map<Window, std::shared_ptr<CXdndSession>> g_sessions;

// Returns a shared pointer, so the session outlives the lock even if a handler running meanwhile
// causes it to be taken out of the map.
std::shared_ptr<CXdndSession> SessionOf(Window window)
{
    std::lock_guard lock(g_sessionsLock);
    auto found = g_sessions.find(window);
    return found == g_sessions.end() ? nullptr : found->second;
}

// Reads at most 1024 atoms from a property of the source's window and leaves the property in
// place. A missing property or one of another type gives an empty list.
std::vector<Atom> ReadAtomList(Display* display, Window window, Atom property)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_ATOM, &actualType, &format, &items, &after,
                           &data) == Success &&
        data && actualType == XA_ATOM && format == 32) {
        // On 64-bit systems a long is eight bytes, so reading these items as 32-bit integers would
        // give a zero after each atom.
        const auto* list = reinterpret_cast<const unsigned long*>(data); // Xlib hands 32-bit items as longs
        atoms.assign(list, list + items);
    }
    if (data)
        XFree(data);
    return atoms;
}

// Any action other than move and link counts as copy, private actions of the source included.
DWORD EffectOfAction(const CAtoms& atoms, Atom action)
{
    if (action == atoms.move)
        return DROPEFFECT_MOVE;
    if (action == atoms.link)
        return DROPEFFECT_LINK;
    return DROPEFFECT_COPY;
}

// Picks one action when several bits are set, copy before move before link. No bit gives zero,
// which tells the source that nothing was accepted.
Atom ActionOfEffect(const CAtoms& atoms, DWORD effect)
{
    if (effect & DROPEFFECT_COPY)
        return atoms.copy;
    if (effect & DROPEFFECT_MOVE)
        return atoms.move;
    if (effect & DROPEFFECT_LINK)
        return atoms.link;
    return 0;
}

void SendToSource(Display* display, Window source, Atom type, const long (&values)[5])
{
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = display;
    reply.xclient.window = source;
    reply.xclient.message_type = type;
    reply.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        reply.xclient.data.l[i] = values[i];
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the dragging program.
    XSendEvent(display, source, False, NoEventMask, &reply);
    XFlush(display);
}

// Runs the step on the thread that owns the window: at once when that is this thread.
void RunOnOwnerThread(HWND window, std::function<void()> step)
{
    // A window that is gone, or has no queue, drops the step without running it.
    auto target = FindWindow(window);
    if (!target || !target->queue)
        return;
    if (target->threadId == CurrentThreadId()) {
        step();
        return;
    }
    // Nobody waits for the step: it is queued and this function returns. It must therefore own
    // what it uses, which is why the callers capture their locals by value.
    auto sent = std::make_shared<CSentMessage>();
    sent->window = window;
    sent->task = [step = std::move(step)] {
        step();
        return LRESULT(0);
    };
    std::lock_guard lock(target->queue->mutex);
    target->queue->sent.push_back(sent);
    target->queue->Wake();
}

// The position of a root point in the layer's screen coordinates (what input uses).
POINT ToLayerScreen(Display* display, Window ours, HWND window, int rootX, int rootY)
{
    // First the point relative to our X window, then shifted by where the layer believes that
    // window is. If the point lies 20 right of the window's corner and rect.left is 10, the result
    // is 30, wherever the X server has really placed the window.
    int x = rootX, y = rootY;
    Window child = 0;
    XTranslateCoordinates(display, DefaultRootWindow(display), ours, rootX, rootY, &x, &y, &child);
    auto w = FindWindow(window);
    return w ? POINT{w->rect.left + x, w->rect.top + y} : POINT{x, y};
}

} // namespace

void AdvertiseXdnd(Display* display, unsigned long nativeWindow)
{
    // Xlib expects items of format 32 as longs, so the version has to be a long rather than a
    // 32-bit integer.
    const unsigned long version = kXdndVersion;
    XChangeProperty(display, Window(nativeWindow), Atoms(display).aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
}

bool HandleXdndMessage(Display* display, const XEvent& event, HWND window)
{
    if (event.type != ClientMessage)
        return false;
    const CAtoms& atoms = Atoms(display);
    const XClientMessageEvent& message = event.xclient;
    const Window ours = message.window;
    const Window source = Window(message.data.l[0]);
    const Atom type = message.message_type;
    // Status and finished messages are not taken here; they are addressed to a drag source.
    if (type != atoms.enter && type != atoms.position && type != atoms.leave && type != atoms.drop)
        return false;
    // Still reported as handled, so the caller does not treat the message as something else.
    if (!window)
        return true;

    if (type == atoms.enter) {
        // The top byte holds the protocol version and the lowest bit says that there are more than
        // three types. A value of 0x05000001 means version 5 with the types in a property; without
        // the bit they are in the message, unused places being zero.
        const long version = (message.data.l[1] >> 24) & 0xFF;
        std::vector<Atom> types;
        if (message.data.l[1] & 1)
            types = ReadAtomList(display, source, atoms.typeList);
        else
            for (int i = 2; i < 5; ++i)
                if (message.data.l[i])
                    types.push_back(Atom(message.data.l[i]));
        RunOnOwnerThread(window, [=, &atoms] {
            // No session is made, so later positions from such a source are answered with a
            // refusal.
            if (version < 3)
                return; // older sources send no timestamps nor actions
            auto session = std::make_shared<CXdndSession>();
            session->source = source;
            session->data = new CXdndDataObject(atoms, types);
            session->tracker = std::make_unique<CDropTracker>(session->data);
            std::lock_guard lock(g_sessionsLock);
            // Replaces a session still listed for this window, for instance when its source never
            // sent a leave.
            g_sessions[ours] = session;
        });
        return true;
    }
    if (type == atoms.position) {
        // The root coordinates are packed as x in the upper and y in the lower 16 bits: 0x00640032
        // is the point 100, 50.
        const POINT screen = ToLayerScreen(display, ours, window, int((message.data.l[2] >> 16) & 0xFFFF),
                                           int(message.data.l[2] & 0xFFFF));
        const Time time = Time(message.data.l[3]);
        DWORD allowed = EffectOfAction(atoms, Atom(message.data.l[4]));
        // The ask action leaves the choice open, so the allowed effects are gathered from the
        // source's action list. Copy and move together give both bits.
        if (Atom(message.data.l[4]) == atoms.ask) {
            allowed = 0;
            for (Atom action : ReadAtomList(display, source, atoms.actionList))
                allowed |= EffectOfAction(atoms, action);
        }
        // A status is sent even without a matching session, since the source waits for an answer
        // to its position.
        RunOnOwnerThread(window, [=, &atoms] {
            auto session = SessionOf(ours);
            DWORD effect = 0;
            // A message from another source than the one that entered must not move this drag.
            if (session && session->source == source) {
                session->position = screen;
                session->allowed = allowed;
                session->data->SetTime(time);
                // With neither text nor files on offer the tracker is not called and the drag is
                // refused.
                effect = session->data->IsEmpty() ? 0 : session->tracker->Move(screen, DWORD(MK_LBUTTON), allowed);
            }
            // An empty rectangle: every move is reported.
            SendToSource(display, source, atoms.status,
                         {long(ours), effect ? 1L : 0L, 0, 0, long(ActionOfEffect(atoms, effect))});
        });
        return true;
    }
    if (type == atoms.leave) {
        RunOnOwnerThread(window, [=] {
            std::shared_ptr<CXdndSession> session;
            {
                std::lock_guard lock(g_sessionsLock);
                auto found = g_sessions.find(ours);
                if (found == g_sessions.end() || found->second->source != source)
                    return;
                // Taken out of the map before the tracker runs, so no lock is held while a drop
                // target's code executes.
                session = found->second;
                g_sessions.erase(found);
            }
            session->tracker->Leave();
        });
        return true;
    }
    // A drop has its timestamp in the third value, a position message in the fourth.
    const Time time = Time(message.data.l[2]);
    RunOnOwnerThread(window, [=, &atoms] {
        std::shared_ptr<CXdndSession> session;
        {
            std::lock_guard lock(g_sessionsLock);
            auto found = g_sessions.find(ours);
            if (found != g_sessions.end() && found->second->source == source) {
                session = found->second;
                g_sessions.erase(found);
            }
        }
        DWORD effect = 0;
        if (session) {
            // The drop's time has to be set before the tracker runs, as the target is likely to
            // read the data during that call.
            session->data->SetTime(time);
            effect = session->tracker->Drop(session->position, 0, session->allowed);
        }
        // Sent after the target is done, because the source may give up its data once it is told.
        // Without a session it says that nothing was taken.
        SendToSource(display, source, atoms.finished, {long(ours), effect ? 1L : 0L, long(ActionOfEffect(atoms, effect)), 0, 0});
    });
    return true;
}

void CloseXdnd()
{
    {
        auto& transfer = Transfer();
        std::lock_guard lock(transfer.lock);
        // Closing the connection also destroys the window made on it, so both fields are cleared
        // and the next read makes new ones. A null display is accepted.
        CloseConnection(transfer.display);
        transfer.display = nullptr;
        transfer.window = 0;
    }
    // The transfer lock is already released here, so the two locks are never held together.
    std::lock_guard lock(AtomsLock());
    AtomsSlot().reset();
}

} // namespace Orlo::Win32::Detail
