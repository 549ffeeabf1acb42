#pragma once

#include <cstdint>
#include <functional>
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

private:
    using XID = unsigned long;

    void Answer(const _XEvent& event);
    // Waits until check() holds, handling the connection's events meanwhile; false on time-out.
    bool WaitFor(const std::function<bool()>& check);
    bool ReadProperty(std::vector<uint8_t>& bytes, XID& type, int& format, bool& incremental);

    _XDisplay* m_display;
    std::function<bool()> m_readEvents;
    XID m_window = 0;
    XID m_clipboard = 0, m_targets = 0, m_timestamp = 0, m_incr = 0, m_atom = 0, m_property = 0;
    int m_fixesEventBase = -1;
    std::mutex m_lock;
    std::vector<std::pair<XID, std::vector<uint8_t>>> m_offered; // while we own the selection
    bool m_owned = false;
    uint32_t m_changes = 0;
    // The answer to our own request: set by Handle, read by the waiting reader.
    bool m_replied = false;
    XID m_replyProperty = 0;
    uint32_t m_propertyWrites = 0; // new values of our property (incremental transfers)
    std::mutex m_readLock;        // one read at a time
};

} // namespace Orlo::Win32::Detail
