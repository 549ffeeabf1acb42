#include "win32/platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace Orlo::Win32::Detail {

namespace {

// A program that does not answer within this time is taken to have nothing to give.
constexpr auto kAnswerTime = std::chrono::seconds(2);

} // namespace

CX11Clipboard::CX11Clipboard(Display* display, std::function<bool()> readEvents)
    : m_display(display), m_readEvents(std::move(readEvents))
{
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, 0, InputOnly,
                             CopyFromParent, CWEventMask, &attributes);
    m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    m_targets = XInternAtom(m_display, "TARGETS", False);
    m_timestamp = XInternAtom(m_display, "TIMESTAMP", False);
    m_incr = XInternAtom(m_display, "INCR", False);
    m_atom = XA_ATOM;
    m_property = XInternAtom(m_display, "ORLO_CLIPBOARD", False);
    // Other programs' changes move the sequence number only when the server reports them.
    int errorBase = 0;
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
    XDestroyWindow(m_display, m_window);
    XFlush(m_display);
}

bool CX11Clipboard::Offer(std::vector<CClipboardTarget> targets)
{
    std::vector<std::pair<XID, std::vector<uint8_t>>> offered;
    for (auto& target : targets)
        offered.emplace_back(XInternAtom(m_display, target.name.c_str(), False), std::move(target.bytes));
    {
        std::lock_guard lock(m_lock);
        m_offered = std::move(offered);
        m_owned = true;
    }
    XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
    const bool owned = XGetSelectionOwner(m_display, m_clipboard) == m_window;
    std::lock_guard lock(m_lock);
    m_owned = owned;
    if (!owned)
        m_offered.clear();
    return owned;
}

uint32_t CX11Clipboard::GetChanges()
{
    std::lock_guard lock(m_lock);
    return m_changes;
}

bool CX11Clipboard::Handle(const XEvent& event)
{
    if (m_fixesEventBase >= 0 && event.type == m_fixesEventBase + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection != m_clipboard)
            return false;
        std::lock_guard lock(m_lock);
        if (notify.owner != m_window) {
            ++m_changes;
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
            m_replied = true;
            m_replyProperty = event.xselection.property;
        }
        return true;
    case PropertyNotify:
        if (event.xproperty.window != m_window)
            return false;
        if (event.xproperty.atom == m_property && event.xproperty.state == PropertyNewValue) {
            std::lock_guard lock(m_lock);
            ++m_propertyWrites;
        }
        return true;
    default:
        return false;
    }
}

// Gives a requesting program one target of what we offer, or the list of targets.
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
    reply.xselection.property = 0;
    // Obsolete clients name no property: the target's name is used.
    const Atom property = request.property ? request.property : request.target;
    // Larger data would need an incremental transfer, which we do not offer: the request is refused.
    const size_t limit = size_t(std::max(XExtendedMaxRequestSize(m_display), XMaxRequestSize(m_display))) * 4 - 256;
    {
        std::lock_guard lock(m_lock);
        if (m_owned && request.target == m_targets) {
            std::vector<Atom> atoms{m_targets, m_timestamp};
            for (const auto& offered : m_offered)
                atoms.push_back(offered.first);
            XChangeProperty(m_display, request.requestor, property, m_atom, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
            reply.xselection.property = property;
        } else if (m_owned && request.target == m_timestamp) {
            const long time = CurrentTime;
            XChangeProperty(m_display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&time), 1);
            reply.xselection.property = property;
        } else if (m_owned) {
            for (const auto& offered : m_offered) {
                if (offered.first != request.target || offered.second.size() > limit)
                    continue;
                XChangeProperty(m_display, request.requestor, property, request.target, 8, PropModeReplace,
                                offered.second.data(), int(offered.second.size()));
                reply.xselection.property = property;
                break;
            }
        }
    }
    XSendEvent(m_display, request.requestor, False, 0, &reply);
    XFlush(m_display);
}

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
            poll(&fd, 1, 10);
        }
    }
}

bool CX11Clipboard::ReadProperty(std::vector<uint8_t>& bytes, XID& type, int& format, bool& incremental)
{
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom actualType = 0;
    if (XGetWindowProperty(m_display, m_window, m_property, 0, LONG_MAX / 4, True, AnyPropertyType, &actualType,
                           &format, &count, &after, &data) != Success)
        return false;
    type = actualType;
    incremental = actualType == m_incr;
    // Items of format 32 come as longs in memory.
    const size_t itemSize = format == 32 ? sizeof(long) : size_t(format / 8);
    if (data && !incremental)
        bytes.insert(bytes.end(), data, data + count * itemSize);
    if (data)
        XFree(data);
    XFlush(m_display);
    return actualType != 0;
}

bool CX11Clipboard::Read(const std::string& targetName, std::vector<uint8_t>& bytes)
{
    std::lock_guard readLock(m_readLock);
    bytes.clear();
    if (XGetSelectionOwner(m_display, m_clipboard) == 0)
        return false;
    const Atom target = XInternAtom(m_display, targetName.c_str(), False);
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
        if (bytes.size() == before)
            return true;
    }
}

std::vector<std::string> CX11Clipboard::GetTargets()
{
    std::vector<uint8_t> bytes;
    if (!Read("TARGETS", bytes))
        return {};
    std::vector<Atom> atoms(bytes.size() / sizeof(long));
    for (size_t i = 0; i < atoms.size(); ++i)
        atoms[i] = Atom(reinterpret_cast<const unsigned long*>(bytes.data())[i]);
    std::vector<std::string> names;
    for (Atom atom : atoms) {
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
