/*
 * Runs a throwaway session bus in a child process and plays the desktop portal's file chooser on
 * it from a thread of the test process. The constructor spawns the daemon and reads its address,
 * and Start puts the service thread on the bus. That thread takes each chooser call, records it,
 * pops the next scripted reply and sends a request handle followed by a Response signal. Recorded
 * calls and pending replies are shared with the test thread under one mutex. A test should script
 * its replies before it triggers the dialog, since a call with no reply left is answered as
 * failed.
 */
#pragma once

#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../system/temp_folder.h"

// POSIX leaves this declaration to the program; posix_spawn needs it to hand the environment on to
// the daemon.
extern char** environ;

// A private message bus (a dbus-daemon of its own, stopped by its pid at the end) and, once
// started, a stand-in for the desktop portal's file chooser on it that answers each OpenFile or
// SaveFile with the next scripted reply and keeps what it was asked.
class CFakeFileChooserPortal
{
public:
    struct SReply
    {
        uint32_t response = 0; // 0 chosen, 1 cancelled, 2 failed
        std::vector<std::string> uris;
        bool hold = false; // no Response: the dialog stays up until its request is closed
    };
    // A request's Close is kept as a call "Close" with the request's path as its parent.
    struct SCall
    {
        std::string method, parent, title;
        // Values are kept with Dump's quoting, so a string option compares equal to 'text'
        // including the quotes.
        std::map<std::string, std::string> options; // each value as text: 'text', b'bytes\0', [..], (..)
    };

    // Each early return leaves the address empty, which is how a test learns that it must skip.
    CFakeFileChooserPortal()
    {
        std::string daemon;
        for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
            if (::access((std::string(folder) + "dbus-daemon").c_str(), X_OK) == 0) {
                daemon = std::string(folder) + "dbus-daemon";
                break;
            }
        if (daemon.empty() || m_temp.Path().empty())
            return;
        // With unix:dir the daemon picks its own socket name inside the temporary folder, so buses
        // running at the same time do not collide. The policy lets any client own any name, which
        // the portal's well-known name needs.
        m_temp.MakeFile("bus.conf",
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig><type>session</type><listen>unix:dir=" +
                            m_temp.Path() +
                            "</listen><auth>EXTERNAL</auth>"
                            "<policy context=\"default\"><allow send_destination=\"*\"/>"
                            "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon's standard output becomes the pipe's write end, because --print-address
        // writes there.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string config = "--config-file=" + (m_temp / "bus.conf");
        // --nofork keeps the daemon in the spawned process, so the stored pid is the one to stop
        // and reap later.
        char* argv[] = {daemon.data(), const_cast<char*>(config.c_str()),
                        const_cast<char*>("--print-address"), const_cast<char*>("--nofork"), nullptr};
        const bool spawned = ::posix_spawn(&m_daemon, daemon.c_str(), &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (!spawned) {
            // The pid is unspecified after a failed spawn; zero keeps the destructor from
            // signalling some other process.
            m_daemon = 0;
            ::close(pipeFds[0]);
            return;
        }
        // Reads one byte at a time up to the newline that ends the address. The parent's write end
        // is already closed, so a daemon that exits without printing gives end of file here
        // instead of blocking for good.
        char c;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            m_address += c;
        ::close(pipeFds[0]);
    }
    // The thread is joined before the daemon is stopped, so it closes its connection while the bus
    // still runs. Serve polls the flag about every 20 ms, which bounds the wait when it is idle.
    ~CFakeFileChooserPortal()
    {
        m_stop = true;
        if (m_service.joinable())
            m_service.join();
        if (m_daemon > 0) {
            ::kill(m_daemon, SIGTERM);
            ::waitpid(m_daemon, nullptr, 0);
        }
    }
    // One object owns the pid and the thread, and that thread holds a pointer to it.
    CFakeFileChooserPortal(const CFakeFileChooserPortal&) = delete;
    CFakeFileChooserPortal& operator=(const CFakeFileChooserPortal&) = delete;

    // Empty when no bus could be started.
    const std::string& Address() const { return m_address; }

    // Puts the portal on the bus; false when it could not take its name.
    bool Start(uint32_t version = 4)
    {
        // Set before the thread exists, so Answer can read it without the lock.
        m_version = version;
        // 0 is pending, 1 means the name is owned, 2 means failure. Serve holds a reference to
        // this local and writes it once, so Start must not return before that. Call Start once per
        // object: assigning over a joinable thread terminates the program.
        std::atomic<int> started{0};
        m_service = std::thread([this, &started] { Serve(started); });
        while (started == 0)
            std::this_thread::yield();
        return started == 1;
    }
    void Script(std::vector<SReply> replies)
    {
        // Replaces replies left over from an earlier script; the recorded calls stay and keep
        // accumulating.
        std::lock_guard lock(m_mutex);
        m_replies.assign(replies.begin(), replies.end());
    }
    std::vector<SCall> Calls() const
    {
        // The result is a copy, so a test can inspect it while the service thread appends more.
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // A path as a file URI with everything outside the unreserved set escaped.
    static std::string FileUri(const std::string& path)
    {
        std::string uri = "file://";
        // The unsigned type keeps bytes above 127 valid for isalnum and the shift below. Byte 0xC3
        // gives digits 12 and 3, so "%C3"; a space gives "%20".
        for (unsigned char c : path) {
            if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
                uri += char(c);
            } else {
                static const char kHex[] = "0123456789ABCDEF";
                uri += '%';
                uri += kHex[c >> 4];
                uri += kHex[c & 15];
            }
        }
        return uri;
    }

private:
    // Turns the value under the iterator into text, recursing into containers, and leaves it to
    // the caller to advance. A filter list becomes [('Presets', [(0, '*.preset')])]; a type not
    // handled here becomes "?".
    static std::string Dump(DBusMessageIter& iter)
    {
        const int type = dbus_message_iter_get_arg_type(&iter);
        if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&iter, &text);
            return "'" + std::string(text) + "'";
        }
        if (type == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t flag = FALSE;
            dbus_message_iter_get_basic(&iter, &flag);
            return flag ? "true" : "false";
        }
        if (type == DBUS_TYPE_UINT32) {
            dbus_uint32_t value = 0;
            dbus_message_iter_get_basic(&iter, &value);
            return std::to_string(value);
        }
        DBusMessageIter inner;
        // Must come before the general array branch, which would print each byte as "?".
        if (type == DBUS_TYPE_ARRAY && dbus_message_iter_get_element_type(&iter) == DBUS_TYPE_BYTE) {
            dbus_message_iter_recurse(&iter, &inner);
            const char* bytes = nullptr;
            int count = 0;
            dbus_message_iter_get_fixed_array(&inner, &bytes, &count);
            std::string text = "b'";
            // A zero byte is made visible, so a test can check that a path was sent with its
            // terminator: /tmp plus zero becomes b'/tmp\0'.
            for (int i = 0; i < count; ++i)
                text += bytes[i] == '\0' ? std::string("\\0") : std::string(1, bytes[i]);
            return text + "'";
        }
        if (type == DBUS_TYPE_VARIANT) {
            // A variant leaves no mark of its own in the text.
            dbus_message_iter_recurse(&iter, &inner);
            return Dump(inner);
        }
        if (type == DBUS_TYPE_ARRAY || type == DBUS_TYPE_STRUCT) {
            dbus_message_iter_recurse(&iter, &inner);
            std::string text = type == DBUS_TYPE_ARRAY ? "[" : "(";
            for (bool first = true; dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID;
                 dbus_message_iter_next(&inner), first = false)
                text += (first ? "" : ", ") + Dump(inner);
            return text + (type == DBUS_TYPE_ARRAY ? "]" : ")");
        }
        return "?";
    }

    // Thread body: connects, reports the outcome through started, then serves until told to stop
    // or disconnected.
    void Serve(std::atomic<int>& started)
    {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is not shared with other libdbus users in this process, and it must
        // be closed explicitly before its last unref.
        DBusConnection* connection = dbus_connection_open_private(m_address.c_str(), &error);
        const bool ok =
            connection && dbus_bus_register(connection, &error) &&
            dbus_bus_request_name(connection, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        dbus_error_free(&error);
        started = ok ? 1 : 2;
        while (ok && !m_stop && dbus_connection_read_write(connection, 20)) {
            // One read can bring in several messages, so the queue is drained before waiting
            // again.
            while (DBusMessage* message = dbus_connection_pop_message(connection)) {
                Answer(connection, message);
                dbus_message_unref(message);
            }
        }
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }

    void Answer(DBusConnection* connection, DBusMessage* message)
    {
        // Signals from the bus itself, such as NameAcquired, also arrive here and need no answer.
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return;
        DBusMessage* reply = nullptr;
        // The requested property is not looked at: each Get returns the version given to Start.
        if (dbus_message_is_method_call(message, DBUS_INTERFACE_PROPERTIES, "Get")) {
            reply = dbus_message_new_method_return(message);
            DBusMessageIter args, variant;
            dbus_message_iter_init_append(reply, &args);
            dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "u", &variant);
            const dbus_uint32_t version = m_version;
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &version);
            dbus_message_iter_close_container(&args, &variant);
        } else if (dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "OpenFile") ||
                   dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "SaveFile")) {
            AnswerChooser(connection, message);
            return;
        } else if (dbus_message_is_method_call(message, "org.freedesktop.portal.Request", "Close")) {
            SCall call;
            call.method = "Close";
            // This is the handle AnswerChooser returned, stored without the quotes that a chooser
            // call's parent has.
            call.parent = dbus_message_get_path(message);
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
            return; // the portal sends no Response for a closed request
        } else {
            // An error reply lets the caller fail right away rather than wait for its timeout.
            reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "not here");
        }
        dbus_connection_send(connection, reply, nullptr);
        dbus_message_unref(reply);
    }

    // Expects a parent window, a title and a dictionary of options, in that order. The handle goes
    // out before the Response, as two messages.
    void AnswerChooser(DBusConnection* connection, DBusMessage* message)
    {
        SCall call;
        call.method = dbus_message_get_member(message);
        DBusMessageIter args;
        dbus_message_iter_init(message, &args);
        call.parent = Dump(args);
        dbus_message_iter_next(&args);
        call.title = Dump(args);
        dbus_message_iter_next(&args);
        DBusMessageIter dict;
        dbus_message_iter_recurse(&args, &dict);
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&dict, &entry);
            const char* key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            call.options[key] = Dump(entry);
        }
        // The handle path is built from the caller's unique name without its colon and with dots
        // replaced: ":1.42" becomes "1_42".
        std::string sender = dbus_message_get_sender(message) + 1;
        for (char& c : sender)
            if (c == '.')
                c = '_';
        // Strips the quotes Dump added: 'abc' has size 5, so three characters from index 1 remain.
        // The caller must send handle_token, since substr throws on an empty string.
        std::string token = call.options["handle_token"];
        token = token.substr(1, token.size() - 2);
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        // Stands when the script has run out: response 2 with no files.
        SReply scripted{2, {}};
        {
            // The call is recorded before anything is sent, so a test whose dialog has returned
            // finds it in Calls.
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
            if (!m_replies.empty()) {
                scripted = m_replies.front();
                m_replies.pop_front();
            }
        }
        DBusMessage* reply = dbus_message_new_method_return(message);
        const char* path = handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        dbus_connection_send(connection, reply, nullptr);
        dbus_message_unref(reply);
        if (scripted.hold) {
            // The handle must reach the caller now; the request then stays open until a Close
            // arrives in Answer.
            dbus_connection_flush(connection);
            return;
        }

        DBusMessage* signal = dbus_message_new_signal(path, "org.freedesktop.portal.Request", "Response");
        // Addressed to the caller alone instead of being broadcast.
        dbus_message_set_destination(signal, dbus_message_get_sender(message));
        DBusMessageIter out, results, entry, variant, list;
        dbus_message_iter_init_append(signal, &out);
        const dbus_uint32_t response = scripted.response;
        dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &response);
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
        dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        // The key is written for cancelled and failed replies too, with an empty list unless the
        // script gave files.
        const char* key = "uris";
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
        for (const auto& uri : scripted.uris) {
            const char* text = uri.c_str();
            dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
        }
        // Containers close from the innermost outwards, since a parent cannot be used while its
        // child is open.
        dbus_message_iter_close_container(&variant, &list);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&results, &entry);
        dbus_message_iter_close_container(&out, &results);
        dbus_connection_send(connection, signal, nullptr);
        dbus_connection_flush(connection);
        dbus_message_unref(signal);
    }

    // Holds the bus configuration and socket; the destructor's body reaps the daemon before this
    // member goes.
    CTempFolder m_temp;
    std::string m_address;
    // Zero means no daemon; kill with pid 0 would signal the test's whole process group.
    pid_t m_daemon = 0;
    uint32_t m_version = 4;
    std::atomic<bool> m_stop{false};
    std::thread m_service;
    // Guards the replies and calls below; mutable so that the const Calls can lock it.
    mutable std::mutex m_mutex;
    std::deque<SReply> m_replies;
    std::vector<SCall> m_calls;
};
