/*
 * Puts data on the X11 CLIPBOARD selection and fetches what other programs put there, through one
 * small window that is never mapped. Offer stores the bytes and takes the selection; requests then
 * reach Handle, which passes them to Answer and Convert, and large data continues chunk by chunk
 * as HandleTransfer sees the requestor delete its property. Read works the other way: it asks the
 * owner to convert, then WaitFor pumps events until Handle has recorded the reply that
 * ReadProperty collects. Handle and the waiting code share their state under m_lock, which is not
 * recursive, so events must be pumped with it released.
 */
#include "win32/platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>

namespace Orlo::Win32::Detail {

namespace {

// A program that does not answer within this time is taken to have nothing to give.
constexpr auto kAnswerTime = std::chrono::seconds(2);
// An incremental transfer whose requestor asks for nothing more for this long is dropped.
constexpr auto kTransferTime = std::chrono::seconds(10);

} // namespace

CX11Clipboard::CX11Clipboard(Display* display, std::function<bool()> readEvents)
    : m_display(display), m_readEvents(std::move(readEvents))
{
    XSetWindowAttributes attributes{};
    // Property changes on our own window arrive only with this mask. Handle counts them in
    // m_propertyWrites, and without that count Read would time out on every incremental transfer.
    attributes.event_mask = PropertyChangeMask;
    // An InputOnly window must have depth 0 and border width 0, otherwise the server refuses to
    // create it.
    m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, 0, InputOnly,
                             CopyFromParent, CWEventMask, &attributes);
    m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    m_targets = XInternAtom(m_display, "TARGETS", False);
    m_timestamp = XInternAtom(m_display, "TIMESTAMP", False);
    m_incr = XInternAtom(m_display, "INCR", False);
    m_atom = XA_ATOM;
    // One property on our window serves both directions: Read receives replies in it, and HandOver
    // lists in it the targets to save.
    m_property = XInternAtom(m_display, "ORLO_CLIPBOARD", False);
    m_multiple = XInternAtom(m_display, "MULTIPLE", False);
    m_atomPair = XInternAtom(m_display, "ATOM_PAIR", False);
    m_manager = XInternAtom(m_display, "CLIPBOARD_MANAGER", False);
    m_saveTargets = XInternAtom(m_display, "SAVE_TARGETS", False);
    // Other programs' changes move the sequence number only when the server reports them.
    int errorBase = 0;
    // Extension event numbers are assigned at run time, so the base is kept for Handle to compare
    // against. At -1 Handle skips that branch, and only a SelectionClear while we own the
    // selection moves the change counter.
    if (XFixesQueryExtension(m_display, &m_fixesEventBase, &errorBase))
        XFixesSelectSelectionInput(m_display, m_window, m_clipboard,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    else
        m_fixesEventBase = -1;
    XFlush(m_display);
}

CX11Clipboard::~CX11Clipboard()
{
    // The server drops the ownership together with the window, so what we offered is gone for
    // other programs unless HandOver succeeded before.
    XDestroyWindow(m_display, m_window);
    XFlush(m_display);
}

// Replaces whatever was offered before and returns whether the server confirms us as owner. If it
// does not, the stored data is dropped again.
bool CX11Clipboard::Offer(std::vector<CClipboardTarget> targets)
{
    std::vector<std::pair<XID, Bytes>> offered;
    // The bytes are shared, not copied, with incremental transfers: one that is still running
    // keeps its old data alive after m_offered is replaced here.
    for (auto& target : targets)
        offered.emplace_back(XInternAtom(m_display, target.name.c_str(), False),
                             std::make_shared<const std::vector<uint8_t>>(std::move(target.bytes)));
    {
        // The data is in place before the selection is taken, so a request handled on another
        // thread right after the change of owner already finds it. The lock is released before the
        // round trip to the server.
        std::lock_guard lock(m_lock);
        m_offered = std::move(offered);
        m_owned = true;
    }
    XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
    // Setting the owner has no reply of its own; asking for it back is how success is learned.
    const bool owned = XGetSelectionOwner(m_display, m_clipboard) == m_window;
    std::lock_guard lock(m_lock);
    m_owned = owned;
    if (!owned)
        m_offered.clear();
    return owned;
}

// Compare results for inequality only: one loss of the selection can move the counter more than
// once, and our own Offer does not count as a change.
uint32_t CX11Clipboard::GetChanges()
{
    std::lock_guard lock(m_lock);
    return m_changes;
}

// Takes m_lock itself in most branches, so the caller must not hold it. False leaves the event to
// the rest of the backend.
bool CX11Clipboard::Handle(const XEvent& event)
{
    if (m_fixesEventBase >= 0 && event.type == m_fixesEventBase + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection != m_clipboard)
            return false;
        // This is the echo of our own Offer, which has already set the state.
        if (notify.owner == m_window)
            return true;
        // The report can come after we took the selection back (another program's owner closing
        // before our own offer): what we own now stays.
        const bool stillOurs = XGetSelectionOwner(m_display, m_clipboard) == m_window;
        std::lock_guard lock(m_lock);
        ++m_changes;
        if (!stillOurs) {
            m_owned = false;
            m_offered.clear();
        }
        return true;
    }
    switch (event.type) {
    case SelectionClear:
        if (event.xselectionclear.window != m_window)
            return false;
        {
            std::lock_guard lock(m_lock);
            // If the XFixes report came first, m_owned is already false and the same loss is not
            // counted again here.
            if (m_owned)
                ++m_changes;
            m_owned = false;
            m_offered.clear();
        }
        return true;
    case SelectionRequest:
        if (event.xselectionrequest.owner != m_window)
            return false;
        Answer(event);
        return true;
    case SelectionNotify:
        if (event.xselection.requestor != m_window)
            return false;
        {
            std::lock_guard lock(m_lock);
            // Ends the wait in Read or HandOver. A property of 0 is kept as it came and means the
            // owner refused.
            m_replied = true;
            m_replyProperty = event.xselection.property;
        }
        return true;
    case PropertyNotify:
        // Transfers go first because the deleted property usually sits on another program's
        // window. It can also be on ours, when Read fetches our own large offer, and then too the
        // deletion must send the next chunk.
        if (HandleTransfer(event))
            return true;
        if (event.xproperty.window != m_window)
            return false;
        // A counter rather than a flag: Read compares it with a value noted earlier, so a write
        // that lands between two of its checks is not lost.
        if (event.xproperty.atom == m_property && event.xproperty.state == PropertyNewValue) {
            std::lock_guard lock(m_lock);
            ++m_propertyWrites;
        }
        return true;
    default:
        return false;
    }
}

// Gives a requesting program one target of what we offer, the list of targets, or several
// targets at once (MULTIPLE).
void CX11Clipboard::Answer(const XEvent& event)
{
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // 0 tells the requestor that the conversion was refused; it is replaced below only once the
    // data has been written.
    reply.xselection.property = 0;
    // Obsolete clients name no property: the target's name is used.
    const Atom property = request.property ? request.property : request.target;
    {
        std::lock_guard lock(m_lock);
        // Stale transfers are cleared only here, so an abandoned one holds its data until the next
        // request arrives.
        DropStaleTransfers();
        bool converted = false;
        if (m_owned && request.target == m_multiple)
            converted = request.property != 0 && ConvertMultiple(request.requestor, request.property);
        else if (m_owned)
            converted = Convert(request.requestor, property, request.target);
        if (converted)
            reply.xselection.property = property;
    }
    // Sent after the property is written, since the requestor reads the property as soon as it
    // gets this event. With an event mask of 0 it goes to the client that created the window.
    XSendEvent(m_display, request.requestor, False, 0, &reply);
    XFlush(m_display);
}

bool CX11Clipboard::Convert(XID requestor, XID property, XID target)
{
    if (target == m_targets) {
        // These three are answered by this class itself and come before the offered ones, so an
        // offer of two targets lists five atoms.
        std::vector<Atom> atoms{m_targets, m_timestamp, m_multiple};
        for (const auto& offered : m_offered)
            atoms.push_back(offered.first);
        XChangeProperty(m_display, requestor, property, m_atom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
        return true;
    }
    if (target == m_timestamp) {
        const long time = CurrentTime;
        XChangeProperty(m_display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        return true;
    }
    auto offered = std::find_if(m_offered.begin(), m_offered.end(), [&](const auto& o) { return o.first == target; });
    if (offered == m_offered.end())
        return false;
    const std::vector<uint8_t>& bytes = *offered->second;
    // The server refuses larger requests; the incremental transfer's chunks stay well below.
    const size_t limit =
        std::min(kIncrementalLimit, size_t(std::max(XExtendedMaxRequestSize(m_display), XMaxRequestSize(m_display))) * 4 - 256);
    // Request sizes are counted in units of 4 bytes, and the 256 bytes taken off leave room for
    // the request's header. With a maximum of 4194303 units that gives 16776956 bytes, so
    // kIncrementalLimit (1048576) decides; a server with a small maximum lowers the limit.
    if (bytes.size() <= limit) {
        XChangeProperty(m_display, requestor, property, target, 8, PropModeReplace, bytes.data(), int(bytes.size()));
        return true;
    }
    // A new request for the same property replaces a transfer still running there.
    auto running = std::find_if(m_transfers.begin(), m_transfers.end(),
                                [&](const CTransfer& t) { return t.requestor == requestor && t.property == property; });
    if (running != m_transfers.end())
        EndTransfer(running);
    CTransfer transfer;
    transfer.requestor = requestor;
    transfer.property = property;
    transfer.type = target;
    transfer.data = offered->second;
    transfer.lastProgress = std::chrono::steady_clock::now();
    // Deletions of the property ask for the chunks: we watch the requestor's properties, keeping
    // whatever else we already watch there.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, requestor, &attributes))
        return false;
    transfer.previousMask = attributes.your_event_mask;
    // Must come before the INCR property is written: a requestor that deletes it at once would
    // otherwise go unnoticed and the transfer would never start.
    XSelectInput(m_display, requestor, attributes.your_event_mask | PropertyChangeMask);
    // The INCR property carries the total size instead of data. ReadProperty checks the same
    // number when we are the reader.
    const long size = long(bytes.size());
    XChangeProperty(m_display, requestor, property, m_incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    m_transfers.push_back(std::move(transfer));
    return true;
}

// Succeeds as long as the pair list can be read, even if single targets are refused; the requestor
// learns of those from the list written back. m_lock is held by Answer.
bool CX11Clipboard::ConvertMultiple(XID requestor, XID property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, requestor, property, 0, LONG_MAX / 4, False, m_atomPair, &type, &format, &count,
                           &after, &data) != Success ||
        type != m_atomPair || format != 32) {
        if (data)
            XFree(data);
        return false;
    }
    // Items of format 32 come as longs in memory.
    std::vector<long> pairs(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
    XFree(data);
    // A trailing item without a partner is left alone. For the pairs (A, P1), (B, P2) with only A
    // offered, A's data goes to P1 and the list returns as (A, P1), (B, 0).
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const XID target = XID(pairs[i]), targetProperty = XID(pairs[i + 1]);
        // A MULTIPLE inside a MULTIPLE is refused.
        if (target == m_multiple || targetProperty == 0 || !Convert(requestor, targetProperty, target))
            pairs[i + 1] = 0;
    }
    XChangeProperty(m_display, requestor, property, m_atomPair, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()), int(pairs.size()));
    return true;
}

// The requestor deleted the property: the next chunk, or an empty one that ends the transfer.
bool CX11Clipboard::HandleTransfer(const XEvent& event)
{
    if (event.type != PropertyNotify || event.xproperty.state != PropertyDelete)
        return false;
    std::lock_guard lock(m_lock);
    auto transfer = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const CTransfer& t) {
        return t.requestor == event.xproperty.window && t.property == event.xproperty.atom;
    });
    if (transfer == m_transfers.end())
        return false;
    const std::vector<uint8_t>& bytes = *transfer->data;
    // For 1048577 bytes the deletions bring four chunks of 262144, one of 1 byte, and then an
    // empty one. That last write tells the requestor the data is complete, and only after it is
    // the transfer ended.
    const size_t chunk = std::min(kIncrementalChunk, bytes.size() - transfer->sent);
    XChangeProperty(m_display, transfer->requestor, transfer->property, transfer->type, 8, PropModeReplace,
                    bytes.data() + transfer->sent, int(chunk));
    transfer->sent += chunk;
    transfer->lastProgress = std::chrono::steady_clock::now();
    if (chunk == 0)
        EndTransfer(transfer);
    XFlush(m_display);
    return true;
}

void CX11Clipboard::EndTransfer(std::vector<CTransfer>::iterator transfer)
{
    // Copied first, because erasing invalidates the iterator. Callers must not use theirs
    // afterwards either.
    const XID requestor = transfer->requestor;
    const long mask = transfer->previousMask;
    m_transfers.erase(transfer);
    const bool stillUsed = std::any_of(m_transfers.begin(), m_transfers.end(),
                                       [&](const CTransfer& t) { return t.requestor == requestor; });
    // The event mask belongs to the window, not to the transfer: resetting it while another
    // transfer to the same window runs would stop that one's deletions from reaching us.
    if (!stillUsed)
        XSelectInput(m_display, requestor, mask);
}

// A requestor that stopped asking (or went away) does not keep its data alive for ever.
void CX11Clipboard::DropStaleTransfers()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto transfer = m_transfers.begin(); transfer != m_transfers.end();) {
        if (now - transfer->lastProgress > kTransferTime) {
            EndTransfer(transfer);
            // EndTransfer invalidated the iterator, so the scan starts over. It ends because each
            // restart leaves one transfer fewer.
            transfer = m_transfers.begin();
        } else {
            ++transfer;
        }
    }
}

// The manager fetches the data through ordinary requests, so the loop below has to keep answering
// them through Handle while it waits for the final reply.
bool CX11Clipboard::HandOver()
{
    std::vector<Atom> targets;
    {
        std::lock_guard lock(m_lock);
        if (!m_owned || m_offered.empty())
            return false;
        for (const auto& offered : m_offered)
            targets.push_back(offered.first);
    }
    if (XGetSelectionOwner(m_display, m_manager) == 0)
        return false;
    // The property names the targets to keep.
    XChangeProperty(m_display, m_window, m_property, m_atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()), int(targets.size()));
    {
        std::lock_guard lock(m_lock);
        // Reset before asking, or the reply to an earlier Read would pass for the manager's
        // answer.
        m_replied = false;
        m_replyProperty = 0;
    }
    XConvertSelection(m_display, m_manager, m_saveTargets, m_property, m_window, CurrentTime);
    XFlush(m_display);
    const auto limit = std::chrono::steady_clock::now() + kAnswerTime;
    for (;;) {
        {
            std::lock_guard lock(m_lock);
            if (m_replied)
                return m_replyProperty != 0;
        }
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        XEvent event;
        const auto isClipboardEvent = [](Display*, XEvent* e, XPointer) -> Bool {
            return e->type == SelectionRequest || e->type == SelectionNotify || e->type == SelectionClear ||
                   e->type == PropertyNotify;
        };
        // Takes only matching events out of the queue; the others stay there in their order.
        if (XCheckIfEvent(m_display, &event, isClipboardEvent, nullptr)) {
            Handle(event);
            continue;
        }
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        poll(&fd, 1, 10);
    }
}

// check runs with m_lock held and must not take it, while m_readEvents runs without it because
// Handle locks. The time limit is per call, so an incremental Read allows it anew for every chunk.
bool CX11Clipboard::WaitFor(const std::function<bool()>& check)
{
    const auto limit = std::chrono::steady_clock::now() + kAnswerTime;
    for (;;) {
        {
            std::lock_guard lock(m_lock);
            if (check())
                return true;
        }
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        if (!m_readEvents()) {
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            // The short time-out also notices an answer that another thread has read and handled,
            // for which this poll would not wake.
            poll(&fd, 1, 10);
        }
    }
}

namespace {

std::atomic<size_t> g_maxReadBytes{CX11Clipboard::kDefaultMaxReadBytes};

} // namespace

void CX11Clipboard::SetMaxReadBytes(size_t bytes)
{
    // Relaxed order is enough: the number stands alone and no other data is published through it.
    g_maxReadBytes.store(bytes, std::memory_order_relaxed);
}

size_t CX11Clipboard::GetMaxReadBytes()
{
    return g_maxReadBytes.load(std::memory_order_relaxed);
}

// Appends to bytes rather than replacing them, so that Read can call it once per chunk. False
// means an error, a missing property or data past the bound.
bool CX11Clipboard::ReadProperty(std::vector<uint8_t>& bytes, XID& type, int& format, bool& incremental)
{
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom actualType = 0;
    // The size first: a property that would take what was read past the bound is not fetched.
    if (XGetWindowProperty(m_display, m_window, m_property, 0, 0, False, AnyPropertyType, &actualType,
                           &format, &count, &after, &data) != Success)
        return false;
    if (data)
        XFree(data);
    data = nullptr;
    // Asking for length 0 leaves the whole size in after. With a bound of 64 MiB and 63 MiB
    // already read, a property of 2 MiB fails. The inner min keeps the subtraction from wrapping
    // when bytes already exceeds the bound.
    if (actualType != m_incr && after > GetMaxReadBytes() - std::min(bytes.size(), GetMaxReadBytes())) {
        XDeleteProperty(m_display, m_window, m_property);
        XFlush(m_display);
        return false;
    }
    // Deleting while reading is what drives an incremental transfer: it tells the owner to write
    // the next chunk.
    if (XGetWindowProperty(m_display, m_window, m_property, 0, LONG_MAX / 4, True, AnyPropertyType, &actualType,
                           &format, &count, &after, &data) != Success)
        return false;
    type = actualType;
    incremental = actualType == m_incr;
    // Items of format 32 come as longs in memory.
    const size_t itemSize = format == 32 ? sizeof(long) : size_t(format / 8);
    if (data && !incremental)
        bytes.insert(bytes.end(), data, data + count * itemSize);
    // An incremental transfer announces at least its size: one past the bound is not started.
    const bool tooLarge =
        data && incremental && format == 32 && count >= 1 &&
        static_cast<unsigned long>(*reinterpret_cast<const long*>(data)) > GetMaxReadBytes();
    if (data)
        XFree(data);
    if (tooLarge) {
        XFlush(m_display);
        return false;
    }
    XFlush(m_display);
    return actualType != 0;
}

// Reads share one property and one reply state, hence m_readLock for the whole call. On false,
// bytes can hold part of an incremental transfer and should not be used.
bool CX11Clipboard::Read(const std::string& targetName, std::vector<uint8_t>& bytes)
{
    std::lock_guard readLock(m_readLock);
    bytes.clear();
    if (XGetSelectionOwner(m_display, m_clipboard) == 0)
        return false;
    const Atom target = XInternAtom(m_display, targetName.c_str(), False);
    // Removes anything left from an earlier read, so it cannot be taken for this answer.
    XDeleteProperty(m_display, m_window, m_property);
    uint32_t writes = 0;
    {
        std::lock_guard lock(m_lock);
        m_replied = false;
        m_replyProperty = 0;
        writes = m_propertyWrites;
    }
    XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
    XFlush(m_display);
    if (!WaitFor([this] { return m_replied; }) || m_replyProperty == 0)
        return false;
    XID type = 0;
    int format = 0;
    bool incremental = false;
    {
        std::lock_guard lock(m_lock);
        // Noted before ReadProperty deletes the property. The first chunk can follow that deletion
        // at once, and a count taken later might already include it, leaving the loop to wait in
        // vain.
        writes = m_propertyWrites; // the reply's own write is not a chunk
    }
    if (!ReadProperty(bytes, type, format, incremental))
        return false;
    if (!incremental)
        return true;
    // Incremental transfer: deleting the property asks for the next chunk; an empty one ends it.
    for (;;) {
        if (!WaitFor([this, writes] { return m_propertyWrites != writes; }))
            return false;
        {
            std::lock_guard lock(m_lock);
            writes = m_propertyWrites;
        }
        const size_t before = bytes.size();
        if (!ReadProperty(bytes, type, format, incremental))
            return false;
        // An empty chunk adds nothing, and that marks the end: chunks of 262144, 1 and 0 bytes
        // return after the third.
        if (bytes.size() == before)
            return true;
    }
}

// Returns an empty list both when nobody owns the clipboard and when the owner refuses or does not
// answer in time.
std::vector<std::string> CX11Clipboard::GetTargets()
{
    std::vector<uint8_t> bytes;
    if (!Read("TARGETS", bytes))
        return {};
    // ReadProperty stored the atoms as longs, so 24 bytes make three atoms where long has 8.
    std::vector<Atom> atoms(bytes.size() / sizeof(long));
    for (size_t i = 0; i < atoms.size(); ++i)
        atoms[i] = Atom(reinterpret_cast<const unsigned long*>(bytes.data())[i]);
    std::vector<std::string> names;
    for (Atom atom : atoms) {
        // 0 is no atom and has no name to ask for.
        if (atom == 0)
            continue;
        if (char* name = XGetAtomName(m_display, atom)) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

} // namespace Orlo::Win32::Detail
