/*
 * Shows the desktop's file dialog by calling the FileChooser portal over a private D-Bus
 * connection, and blocks until the user answers, the caller cancels or the bus fails.
 * AskFileChooserPortal runs the whole exchange: it connects, reads the portal's version,
 * subscribes to the answer, sends the call and then loops over incoming signals. The call's reply
 * only names a Request object; the choice itself comes later as a Response signal from that
 * object. Failures come back as an answer with an error text, and the connection and messages are
 * freed by their owners on every return.
 */
#include "gui/platform/file_chooser_portal.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Orlo::GUI::Platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr int kCallTimeout = 30000;    // milliseconds: the first call may start the portal service
constexpr uint32_t kFolderVersion = 3; // the first version with the "directory" option

// A private connection has to be closed before its last reference is dropped; unref alone is meant
// for shared connections.
struct SConnectionCloser
{
    void operator()(DBusConnection* connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
struct SMessageUnref
{
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using TConnection = std::unique_ptr<DBusConnection, SConnectionCloser>;
using TMessage = std::unique_ptr<DBusMessage, SMessageUnref>;

// Owns a DBusError from init to free. libdbus wants an error that is not set when one is passed
// in, so an object can serve several calls only as long as the code returns once it has been set,
// as AskFileChooserPortal does.
class CError
{
public:
    CError() { dbus_error_init(&m_error); }
    ~CError() { dbus_error_free(&m_error); }
    CError(const CError&) = delete;
    CError& operator=(const CError&) = delete;

    DBusError* Get() { return &m_error; }
    // Returns a copy, so the text outlives the DBusError that owns the message.
    std::string Text() const
    {
        return dbus_error_is_set(&m_error) && m_error.message ? m_error.message : "unknown error";
    }

private:
    DBusError m_error;
};

// Sets only the error text; the status keeps the value a new answer starts with.
SFileChooserAnswer Failed(std::string why)
{
    SFileChooserAnswer answer;
    answer.error = std::move(why);
    return answer;
}

// libdbus aborts the process on a string that is not UTF-8, so every string is checked first.
bool IsUTF8(const std::string& text)
{
    // The validation stops at the first zero byte, so the second test is needed: of the five bytes
    // "ab\0cd" it would see just "ab" and pass them.
    return dbus_validate_utf8(text.c_str(), nullptr) && text.find('\0') == std::string::npos;
}

// Builds the a{sv} options of a call.
class COptions
{
public:
    // Opens the array on the parent iterator, and the destructor closes it. The parent is held by
    // reference, so it must outlive this object, and nothing else may be appended to it meanwhile.
    explicit COptions(DBusMessageIter& parent) : m_parent(parent)
    {
        dbus_message_iter_open_container(&m_parent, DBUS_TYPE_ARRAY, "{sv}", &m_dict);
    }
    ~COptions() { dbus_message_iter_close_container(&m_parent, &m_dict); }
    COptions(const COptions&) = delete;
    COptions& operator=(const COptions&) = delete;

    void AddString(const char* key, const std::string& value)
    {
        // A value that is not UTF-8 drops the whole option, before anything is opened, so the
        // message stays well formed.
        if (!IsUTF8(value))
            return;
        DBusMessageIter variant;
        Open(key, "s", variant);
        const char* text = value.c_str();
        // For strings libdbus takes the address of the pointer, not the pointer itself.
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &text);
        Close(variant);
    }
    void AddBool(const char* key, bool value)
    {
        DBusMessageIter variant;
        Open(key, "b", variant);
        // libdbus reads a 32-bit dbus_bool_t through the address, so a C++ bool cannot be passed
        // directly.
        const dbus_bool_t flag = value ? TRUE : FALSE;
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
        Close(variant);
    }
    // A path as the portal takes it: bytes ending with a zero.
    void AddPath(const char* key, const std::string& path)
    {
        DBusMessageIter variant, bytes;
        Open(key, "ay", variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes);
        const char* data = path.c_str();
        // No UTF-8 check is needed, as a byte array may hold any bytes. The added 1 takes in the
        // terminator of c_str: "/tmp" is sent as 5 bytes.
        dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, int(path.size() + 1));
        dbus_message_iter_close_container(&variant, &bytes);
        Close(variant);
    }
    void AddFilters(const std::vector<SFileChooserFilter>& filters)
    {
        // Filters that cannot be sent are left out. If none remains, neither option is added,
        // because current_filter needs a first entry to name.
        std::vector<const SFileChooserFilter*> usable;
        for (const auto& filter : filters)
            if (IsUsable(filter))
                usable.push_back(&filter);
        if (usable.empty())
            return;
        DBusMessageIter variant, list;
        Open("filters", "a(sa(us))", variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &list);
        for (const auto* filter : usable)
            AppendFilter(list, *filter);
        dbus_message_iter_close_container(&variant, &list);
        Close(variant);
        // Preselects the first usable filter by repeating its record exactly as it stands in the
        // list.
        Open("current_filter", "(sa(us))", variant);
        AppendFilter(variant, *usable.front());
        Close(variant);
    }

private:
    // One bad glob rejects the whole filter, rather than sending it with fewer patterns than its
    // name promises.
    static bool IsUsable(const SFileChooserFilter& filter)
    {
        if (!IsUTF8(filter.name) || filter.globs.empty())
            return false;
        for (const auto& glob : filter.globs)
            if (!IsUTF8(glob))
                return false;
        return true;
    }
    // Appends one (sa(us)) record: a filter "Images" with two globs becomes ("Images", [(0,
    // "*.png"), (0, "*.jpg")]). It is static and takes its parent, so it serves both the list and
    // the single current_filter.
    static void AppendFilter(DBusMessageIter& parent, const SFileChooserFilter& filter)
    {
        DBusMessageIter record, patterns;
        dbus_message_iter_open_container(&parent, DBUS_TYPE_STRUCT, nullptr, &record);
        const char* name = filter.name.c_str();
        dbus_message_iter_append_basic(&record, DBUS_TYPE_STRING, &name);
        dbus_message_iter_open_container(&record, DBUS_TYPE_ARRAY, "(us)", &patterns);
        for (const auto& glob : filter.globs) {
            DBusMessageIter pattern;
            dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
            const dbus_uint32_t kind = 0; // a glob, not a MIME type
            const char* text = glob.c_str();
            dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &kind);
            dbus_message_iter_append_basic(&pattern, DBUS_TYPE_STRING, &text);
            dbus_message_iter_close_container(&patterns, &pattern);
        }
        dbus_message_iter_close_container(&record, &patterns);
        dbus_message_iter_close_container(&parent, &record);
    }
    // Starts one key and value pair and leaves the variant open for the caller to fill. The entry
    // iterator is a member, so Close must follow before the next Open.
    void Open(const char* key, const char* signature, DBusMessageIter& variant)
    {
        dbus_message_iter_open_container(&m_dict, DBUS_TYPE_DICT_ENTRY, nullptr, &m_entry);
        dbus_message_iter_append_basic(&m_entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&m_entry, DBUS_TYPE_VARIANT, signature, &variant);
    }
    void Close(DBusMessageIter& variant)
    {
        // Containers close from the inside out: the variant first, then its entry.
        dbus_message_iter_close_container(&m_entry, &variant);
        dbus_message_iter_close_container(&m_dict, &m_entry);
    }

    DBusMessageIter& m_parent;
    DBusMessageIter m_dict;
    DBusMessageIter m_entry;
};

// Sends a call and waits for its reply; null with the reason in why on an error reply.
TMessage Call(DBusConnection* connection, DBusMessage* call, std::string& why)
{
    CError error;
    // Blocks for at most kCallTimeout and turns an error reply into null. Other messages that
    // arrive meanwhile stay queued on the connection, where the loop in AskFileChooserPortal later
    // finds them.
    TMessage reply(dbus_connection_send_with_reply_and_block(connection, call, kCallTimeout, error.Get()));
    if (!reply)
        why = error.Text();
    return reply;
}

// The portal's FileChooser version; 0 with why set when the portal does not answer.
uint32_t GetVersion(DBusConnection* connection, std::string& why)
{
    TMessage call(dbus_message_new_method_call(kPortalName, kPortalPath, DBUS_INTERFACE_PROPERTIES, "Get"));
    // The variables exist because dbus_message_append_args takes the address of each string
    // pointer.
    const char* interface = kFileChooser;
    const char* property = "version";
    dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
    TMessage reply = Call(connection, call.get(), why);
    if (!reply)
        return 0;
    DBusMessageIter iter, variant;
    // Properties.Get wraps its result in a variant, so the number has to be unpacked from one
    // level down.
    if (!dbus_message_iter_init(reply.get(), &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) {
        why = "the portal's version is not readable";
        return 0;
    }
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_UINT32) {
        why = "the portal's version is not readable";
        return 0;
    }
    dbus_uint32_t version = 0;
    dbus_message_iter_get_basic(&variant, &version);
    // Zero is also the failure value, so a portal that reports 0 gets a reason too and the caller
    // can test for 0 alone.
    if (version == 0)
        why = "the portal's version is not readable";
    return version;
}

// The Request object the portal makes for our token: the sender's unique name without ':'
// and with '.' as '_'.
std::string RequestPath(const char* uniqueName, const std::string& token)
{
    // Traced: ":1.42" loses its colon and becomes "1_42", so with the token "orlo812_1" the path
    // is /org/freedesktop/portal/desktop/request/1_42/orlo812_1. A null name gives an empty sender
    // part.
    std::string sender = uniqueName && *uniqueName == ':' ? uniqueName + 1 : (uniqueName ? uniqueName : "");
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Asks the bus to deliver the Response signals of one request path. Passing an error makes libdbus
// wait for the bus to reply, so the match is in force when this returns true.
bool AddResponseMatch(DBusConnection* connection, const std::string& path, std::string& why)
{
    const std::string rule = std::string("type='signal',sender='") + kPortalName + "',interface='" +
                             kRequest + "',member='Response',path='" + path + "'";
    CError error;
    dbus_bus_add_match(connection, rule.c_str(), error.Get());
    if (dbus_error_is_set(error.Get())) {
        why = error.Text();
        return false;
    }
    return true;
}

// The "uris" of a Response's results.
std::vector<std::string> ReadUris(DBusMessageIter& results)
{
    std::vector<std::string> uris;
    // Results of another type, or none at all, give an empty list rather than an error.
    if (dbus_message_iter_get_arg_type(&results) != DBUS_TYPE_ARRAY)
        return uris;
    DBusMessageIter dict;
    dbus_message_iter_recurse(&results, &dict);
    // The type becomes invalid past the last entry, which ends the loop. Entries with other keys
    // or unexpected types are skipped.
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant, list;
        dbus_message_iter_recurse(&dict, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        if (std::string(key) != "uris" || !dbus_message_iter_next(&entry) ||
            dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        dbus_message_iter_recurse(&entry, &variant);
        // The element type is checked before going in, so an array of something else is not read
        // as strings.
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY ||
            dbus_message_iter_get_element_type(&variant) != DBUS_TYPE_STRING)
            continue;
        dbus_message_iter_recurse(&variant, &list);
        for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list)) {
            const char* uri = nullptr;
            dbus_message_iter_get_basic(&list, &uri);
            // Copied, because the characters belong to the message and go with it.
            uris.emplace_back(uri);
        }
    }
    return uris;
}

// Turns the signal's number and results into an answer: 0 is a choice, 1 is the user's cancel, and
// another number becomes an error that quotes it.
SFileChooserAnswer ReadResponse(DBusMessage* signal)
{
    DBusMessageIter iter;
    if (!dbus_message_iter_init(signal, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_UINT32)
        return Failed("the portal's answer is not readable");
    dbus_uint32_t response = 2;
    dbus_message_iter_get_basic(&iter, &response);
    SFileChooserAnswer answer;
    if (response == 1) {
        answer.status = EFileChooserStatus::kCancelled;
        return answer;
    }
    if (response != 0)
        return Failed("the portal answered with the error " + std::to_string(response));
    // Moves from the number to the results. If they hold no uris, the answer is still kChosen,
    // with an empty list.
    dbus_message_iter_next(&iter);
    answer.uris = ReadUris(iter);
    answer.status = EFileChooserStatus::kChosen;
    return answer;
}

// True when the signal says that the portal left the bus.
bool PortalLeft(DBusMessage* signal)
{
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    CError error;
    // The signal carries a name, its old owner and its new owner. An empty new owner means the
    // name is free, as in (kPortalName, ":1.42", ""); a portal replaced by another process has a
    // new owner and gives false.
    return dbus_message_get_args(signal, error.Get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                 DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
           std::string(name) == kPortalName && *newOwner == '\0';
}

// Builds the method's three arguments in their fixed order: parent window, title and options.
TMessage BuildCall(const SFileChooserRequest& request, const std::string& token)
{
    TMessage call(dbus_message_new_method_call(kPortalName, kPortalPath, kFileChooser,
                                               request.save ? "SaveFile" : "OpenFile"));
    DBusMessageIter args;
    dbus_message_iter_init_append(call.get(), &args);
    // These two arguments are positional and cannot be left out, so text that is not UTF-8 is
    // replaced by an empty string.
    const char* parent = IsUTF8(request.parentWindow) ? request.parentWindow.c_str() : "";
    const char* title = IsUTF8(request.title) ? request.title.c_str() : "";
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
    COptions options(args);
    // The token lets the request's path be worked out before the call is sent; it must be the one
    // given to RequestPath.
    options.AddString("handle_token", token);
    options.AddBool("modal", true);
    if (!request.save) {
        // Several files or a folder can be asked for only when opening; the name and file
        // suggestions below go only with saving.
        options.AddBool("multiple", request.multiple);
        if (request.directory)
            options.AddBool("directory", true);
    }
    options.AddFilters(request.filters);
    if (!request.currentFolder.empty())
        options.AddPath("current_folder", request.currentFolder);
    if (request.save && !request.currentName.empty())
        options.AddString("current_name", request.currentName);
    if (request.save && !request.currentFile.empty())
        options.AddPath("current_file", request.currentFile);
    // The options array is closed by its destructor as this function returns, so the message is
    // complete only in the caller's hands.
    return call;
}

SFileChooserAnswer Cancelled()
{
    SFileChooserAnswer answer;
    answer.status = EFileChooserStatus::kCancelled;
    return answer;
}

// Asks the portal to close the dialog of our request; no answer is awaited (the user's answer
// no longer matters).
void CloseRequest(DBusConnection* connection, const std::string& portal, const std::string& handle)
{
    // The unique name from the reply addresses the very process that owns the dialog; the
    // well-known name stands in when the reply had no sender.
    TMessage close(dbus_message_new_method_call(portal.empty() ? kPortalName : portal.c_str(), handle.c_str(),
                                                kRequest, "Close"));
    if (!close)
        return;
    dbus_message_set_no_reply(close.get(), TRUE);
    dbus_connection_send(connection, close.get(), nullptr);
    // Sending only queues the message. The caller closes the connection right afterwards, so it
    // has to be written out here.
    dbus_connection_flush(connection);
}

// Waits until the connection has something to read or cancel is raised; false when the
// connection can no longer be watched.
bool WaitForInput(DBusConnection* connection, System::Platform::CProcessCancel* cancel)
{
    int descriptor = -1;
    if (!dbus_connection_get_unix_fd(connection, &descriptor))
        return false;
    // The second entry is counted only when there is a wake descriptor, so its -1 does no harm.
    pollfd watched[2] = {{descriptor, POLLIN, 0}, {-1, POLLIN, 0}};
    const int wake = cancel ? cancel->GetWakeDescriptor() : -1;
    watched[1].fd = wake;
    // Without a wake descriptor the cancel flag is looked at every 50 ms.
    const int timeout = cancel && wake < 0 ? 50 : -1;
    // An interrupted wait starts again. A timeout also ends the loop and gives true, so the caller
    // must check for cancel and for input itself.
    while (::poll(watched, wake >= 0 ? 2 : 1, timeout) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

// The process id and a counter make a token unique on the connection's path: process 812 gets
// "orlo812_1", then "orlo812_2". The counter is atomic, so threads may ask at the same time, and
// the characters used are all allowed in an object path.
std::string NextToken()
{
    static std::atomic<unsigned> counter{0};
    return "orlo" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

} // namespace

// Takes the address from the environment, or else builds one from the bus socket in the user's
// runtime directory. Empty means that no bus was found, which AskFileChooserPortal reports as a
// failure.
std::string GetSessionBusAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative directory is ignored, since it would depend on the working directory.
    if (!runtime || *runtime != '/')
        return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info
    {
    };
    // The socket must exist already; a plain file of that name does not count.
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    std::string address = "unix:path=";
    for (char c : socket) { // D-Bus addresses escape every byte outside a small set
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '/' || c == '.' || c == '\\';
        if (plain) {
            address += c;
        } else {
            static const char kHex[] = "0123456789abcdef";
            address += '%';
            // The cast matters for bytes above 127, which could be negative as char and index
            // before the table. A space, 0x20, gives "%20", and 0xC3 gives "%c3".
            address += kHex[(unsigned char)c >> 4];
            address += kHex[(unsigned char)c & 15];
        }
    }
    return address;
}

// Blocks the calling thread for as long as the dialog is open. A null cancel means that the wait
// cannot be cancelled.
SFileChooserAnswer AskFileChooserPortal(const std::string& busAddress, const SFileChooserRequest& request,
                                        System::Platform::CProcessCancel* cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->IsCancelled(); };
    if (cancelled())
        return Cancelled();
    if (busAddress.empty())
        return Failed("the session has no message bus");
    CError error;
    TConnection connection(dbus_connection_open_private(busAddress.c_str(), error.Get()));
    if (!connection)
        return Failed("no connection to the message bus: " + error.Text());
    // With this on, libdbus would end the process when the bus goes away; here the loss becomes a
    // failed answer.
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    // A private connection has to register itself; this also gives it the unique name that
    // RequestPath needs.
    if (!dbus_bus_register(connection.get(), error.Get()))
        return Failed("no connection to the message bus: " + error.Text());

    std::string why;
    const uint32_t version = GetVersion(connection.get(), why);
    if (version == 0)
        return Failed("no file chooser portal: " + why);
    // Refused before a dialog opens: at version 2 a folder request ends here, while a file request
    // goes on.
    if (request.directory && version < kFolderVersion)
        return Failed("the file chooser portal cannot choose folders");

    // Listen before calling: the answer may come before the call's reply is read.
    const std::string token = NextToken();
    std::string handle = RequestPath(dbus_bus_get_unique_name(connection.get()), token);
    if (!AddResponseMatch(connection.get(), handle, why))
        return Failed(why);
    // Without this signal, a portal that exits with the dialog open would leave the loop waiting
    // for a Response that never comes.
    const std::string ownerRule = std::string("type='signal',sender='") + DBUS_SERVICE_DBUS +
                                  "',interface='" + DBUS_INTERFACE_DBUS +
                                  "',member='NameOwnerChanged',arg0='" + kPortalName + "'";
    dbus_bus_add_match(connection.get(), ownerRule.c_str(), error.Get());
    if (dbus_error_is_set(error.Get()))
        return Failed(error.Text());

    TMessage call = BuildCall(request, token);
    TMessage reply = Call(connection.get(), call.get(), why);
    if (!reply)
        return Failed("the file chooser portal refused the call: " + why);
    const char* returned = nullptr;
    if (!dbus_message_get_args(reply.get(), error.Get(), DBUS_TYPE_OBJECT_PATH, &returned, DBUS_TYPE_INVALID))
        return Failed("the file chooser portal's reply is not readable");
    // Signals carry the sender's unique name, so the loop compares with this one and not with
    // kPortalName.
    const std::string portal =
        dbus_message_get_sender(reply.get()) ? dbus_message_get_sender(reply.get()) : "";
    if (handle != returned) { // portals before the token was known make a path of their own
        // The loop compares with this handle, so from here on a signal at the predicted path no
        // longer counts.
        handle = returned;
        if (!AddResponseMatch(connection.get(), handle, why))
            return Failed(why);
    }

    // Only the portal's own answer counts: any client of the bus could send us a Response.
    for (;;) {
        // Checked at the top of each pass, so a cancel raised during the blocking calls above also
        // closes the dialog before returning.
        if (cancelled()) {
            CloseRequest(connection.get(), portal, handle);
            return Cancelled();
        }
        // The queue is emptied before waiting. A Response read from the socket during the call is
        // already in this queue, and poll would not report it, so waiting first could last
        // forever.
        while (TMessage message{dbus_connection_pop_message(connection.get())}) {
            DBusMessage* m = message.get();
            const char* sender = dbus_message_get_sender(m);
            const char* path = dbus_message_get_path(m);
            if (dbus_message_is_signal(m, kRequest, "Response") && sender && portal == sender && path &&
                handle == path)
                return ReadResponse(m);
            if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged") && PortalLeft(m))
                return Failed("the file chooser portal left the bus");
            // libdbus puts this message in the queue itself when the connection is lost; it does
            // not come from the bus.
            if (dbus_message_is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected"))
                return Failed("the message bus closed the connection");
        }
        if (!WaitForInput(connection.get(), cancel))
            return Failed("the message bus connection cannot be watched");
        if (cancelled())
            continue; // closes the request above
        // A timeout of 0 reads what is there without blocking. After a disconnect there may still
        // be queued messages, perhaps the answer itself, so it fails only once the queue is empty
        // and otherwise lets the next pass read them.
        if (!dbus_connection_read_write(connection.get(), 0) &&
            dbus_connection_get_dispatch_status(connection.get()) == DBUS_DISPATCH_COMPLETE)
            return Failed("the message bus closed the connection");
    }
}

} // namespace Orlo::GUI::Platform
