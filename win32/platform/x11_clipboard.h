#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/platform/window_backend.h"

struct _XDisplay;
union _XEvent;

// The CLIPBOARD selection of one X connection, for the X11 backend: an unmapped window of its own
// owns it and answers other programs' requests; reads wait for the owner's answer while the
// connection's events go on being handled. Any thread.
namespace Orlo::Win32::Detail {

class CX11Clipboard final
{
public:
    // readEvents handles what the connection has pending (and passes clipboard events back to
    // Handle); true when something was read.
    CX11Clipboard(_XDisplay* display, std::function<bool()> readEvents);
    ~CX11Clipboard();
    CX11Clipboard(const CX11Clipboard&) = delete;
    CX11Clipboard& operator=(const CX11Clipboard&) = delete;

    bool Offer(std::vector<CClipboardTarget> targets);
    std::vector<std::string> GetTargets();
    bool Read(const std::string& target, std::vector<uint8_t>& bytes);
    uint32_t GetChanges();
    // True when the event belonged to the clipboard.
    bool Handle(const _XEvent& event);
    // Before the connection closes: asks the clipboard manager, when one runs, to keep a copy of
    // what we own (SAVE_TARGETS), serving its requests until it answers or the time is up. Only
    // clipboard events are read meanwhile. True when the manager took the data.
    bool HandOver();

    // Data larger than this goes to other programs in an incremental transfer (INCR), in chunks
    // of kIncrementalChunk bytes.
    static constexpr size_t kIncrementalLimit = 1 << 20;
    static constexpr size_t kIncrementalChunk = 1 << 18;
    // What Read takes from another program at most: past it the read fails before the rest is
    // fetched (a property's size is asked before its bytes, an incremental transfer stops at the
    // chunk that passes it). No paste here parses more than 16 MiB (an XML text); text for an edit
    // control is far smaller. Process-wide; tests lower it.
    static constexpr size_t kDefaultMaxReadBytes = size_t(64) << 20;
    static void SetMaxReadBytes(size_t bytes);
    static size_t GetMaxReadBytes();

private:
    using XID = unsigned long;

    using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

    // An incremental transfer to a requestor: the next chunk goes when it deletes the property.
    struct CTransfer
    {
        XID requestor = 0;
        XID property = 0;
        XID type = 0;
        Bytes data;
        size_t sent = 0;
        long previousMask = 0;
        std::chrono::steady_clock::time_point lastProgress;
    };

    void Answer(const _XEvent& event);
    // Writes one target into the requestor's property; false when it is refused. m_lock held.
    bool Convert(XID requestor, XID property, XID target);
    // MULTIPLE: the requestor's property lists (target, property) pairs; refused ones become 0.
    bool ConvertMultiple(XID requestor, XID property);
    bool HandleTransfer(const _XEvent& event);
    void EndTransfer(std::vector<CTransfer>::iterator transfer);
    void DropStaleTransfers();
    // Waits until check() holds, handling the connection's events meanwhile; false on time-out.
    bool WaitFor(const std::function<bool()>& check);
    bool ReadProperty(std::vector<uint8_t>& bytes, XID& type, int& format, bool& incremental);

    _XDisplay* m_display;
    std::function<bool()> m_readEvents;
    XID m_window = 0;
    XID m_clipboard = 0, m_targets = 0, m_timestamp = 0, m_incr = 0, m_atom = 0, m_property = 0;
    int m_fixesEventBase = -1;
    std::mutex m_lock;
    XID m_multiple = 0, m_atomPair = 0, m_manager = 0, m_saveTargets = 0;
    std::vector<std::pair<XID, Bytes>> m_offered; // while we own the selection
    std::vector<CTransfer> m_transfers;           // guarded by m_lock
    bool m_owned = false;
    uint32_t m_changes = 0;
    // The answer to our own request: set by Handle, read by the waiting reader.
    bool m_replied = false;
    XID m_replyProperty = 0;
    uint32_t m_propertyWrites = 0; // new values of our property (incremental transfers)
    std::mutex m_readLock;        // one read at a time
};

} // namespace Orlo::Win32::Detail
