#include "appengine/modelactions/load_url_action.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <httplib.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "appengine/model/model_view_lookups.h"
#include "appengine/skin/attribute_readers.h"
#include "core/message_log.h"
#include "core/output_budget.h"
#include "core/replacing_file.h"
#include "datamodel/actions.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "system/folder_access.h"
#include "system/paths.h"
#include "system/shell.h"
#include "system/thread_invokers.h"

namespace Orlo::AppEngine::ModelActions {

using Clock = std::chrono::steady_clock;

// What one request shares between the model's thread and its worker.
struct SURLRequest
{
    // Set before the request starts, then only read.
    std::string url;
    SSplitUrl split;
    std::string filePath;
    // With a gate, the file is written where the gate staged it and moved in by Commit on the
    // model's thread once fileReady.
    std::unique_ptr<System::CGatedPath> stagedFile;
    std::atomic<bool> fileReady{false};
    bool maxFileIsQuota = false;
    std::string certificateFile;
    bool localAllowed = false;
    bool follow = true;
    int connectSeconds = 30;
    Clock::time_point deadline;
    CLoadURLAction::NameLookup lookup = nullptr;
    size_t maxBody = 0;
    uint64_t maxFile = 0;
    bool wantBody = false;
    bool wantHeaders = false;
    bool wantProgress = false;
    bool threaded = true;
    CLoadURLAction* action = nullptr;
    // Weak: the action owns it, and the commands it carries hold this request.
    std::weak_ptr<System::CCancellableThreadInvoker> invoker;

    std::atomic<bool> go{true};
    std::atomic<int> status{0};

    std::mutex lock; // guards what follows
    std::string headers;
    std::string body;
    Core::CMemoryCharge bodyCharge; // the body's bytes of the skin's memory share
    std::string location;
    uint64_t current = 0;
    uint64_t total = 0;
    bool publishArmed = true;
    httplib::Client* client = nullptr;

    // Model thread only.
    bool active = true;
    bool began[6] = {};
};

namespace {

const bool g_loadUrlRegistered = AddBuiltinModelActionType(
    "LoadURL", [] { return static_cast<ICustomActionFactory*>(new CLoadURLActionFactory); });

struct SSettings
{
    std::mutex lock;
    size_t maxBody = CLoadURLAction::kDefaultMaxBodySize;
    uint64_t maxFile = CLoadURLAction::kDefaultMaxFileSize;
    int requestSeconds = CLoadURLAction::kDefaultRequestSeconds;
    std::string certificateFile;
    bool localAllowed = false;
    CLoadURLAction::NameLookup lookup = nullptr;
    NetworkReader networks = nullptr;
};

SSettings& Settings()
{
    static SSettings settings;
    return settings;
}

// The request and name lookup threads still running; the process joins them when it unloads
// (a request ends within its timeouts and deadline, a lookup within the resolver's own).
class CRequestThreads
{
public:
    ~CRequestThreads()
    {
        // Joined without the lock: a request still running starts its lookup thread here.
        for (;;) {
            std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
            {
                std::lock_guard guard(m_lock);
                threads.swap(m_threads);
            }
            if (threads.empty())
                break;
            for (auto& [thread, done] : threads)
                thread.join();
        }
    }
    // False when no thread could be started (the process's limit reached, say).
    bool Start(std::function<void()> work)
    {
        if (refused.load())
            return false;
        std::lock_guard guard(m_lock);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (it->second->load()) {
                it->first.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            m_threads.emplace_back(std::thread([work = std::move(work), done] {
                                       work();
                                       OPENSSL_thread_stop();
                                       done->store(true);
                                   }),
                                   done);
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    std::atomic<bool> refused{false};

private:
    std::mutex m_lock;
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> m_threads;
};

CRequestThreads& RequestThreads()
{
    static CRequestThreads threads;
    return threads;
}

bool IsBlankOrControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool Continues(SURLRequest& request)
{
    return request.go.load() && Clock::now() < request.deadline;
}

// The address a redirection names, made absolute against the address that answered.
std::string ResolveLocation(const SSplitUrl& from, const std::string& location)
{
    if (location.find("://") != std::string::npos)
        return location;
    if (location.rfind("//", 0) == 0)
        return from.scheme + ":" + location;
    const std::string origin = from.scheme + "://" + from.host + ":" + std::to_string(from.port);
    if (!location.empty() && location[0] == '/')
        return origin + location;
    std::string folder = from.target.substr(0, from.target.find('?'));
    folder = folder.substr(0, folder.rfind('/') + 1);
    return origin + (folder.empty() ? "/" : folder) + location;
}

// The body file: written beside the target and moved over it only once a whole 2xx response
// arrived, so a failed or stopped download leaves the file that was there.
class CBodyFile
{
public:
    // direct: path is a staged file of the gate's, written in place and moved in by the gate.
    CBodyFile(const std::string& path, bool direct)
    {
        if (path.empty())
            return;
        if (direct) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
            m_file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
            if (!m_file && fd >= 0)
                ::close(fd);
            return;
        }
        // A model without a file gate (no skin's: a program's own model) names the file itself.
        m_replacing = std::make_unique<CoreUtilities::CReplacingFile>(
            path.c_str(), CoreUtilities::CWritePlaces::Anywhere());
        m_file = m_replacing->Open();
    }
    ~CBodyFile() { Close(false); }
    bool IsOpen() const { return m_file != nullptr; }
    bool Write(const char* data, size_t size)
    {
        return !m_file || std::fwrite(data, 1, size, m_file) == size;
    }
    void Restart()
    {
        if (m_file) {
            std::fflush(m_file);
            [[maybe_unused]] const int ignored = ::ftruncate(::fileno(m_file), 0);
            std::rewind(m_file);
        }
    }
    // True when the whole file is kept (direct: ready for the gate's Commit).
    bool Close(bool keep)
    {
        if (!m_file)
            return false;
        std::FILE* file = m_file;
        m_file = nullptr;
        if (m_replacing) {
            // Not committed, the replacing file removes what it wrote.
            const bool kept = keep && m_replacing->Commit();
            m_replacing.reset();
            return kept;
        }
        bool ok = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
        ok = std::fclose(file) == 0 && ok;
        return keep && ok;
    }

private:
    // Not direct: the file replaces its target only when whole, keeping its rights and links.
    std::unique_ptr<CoreUtilities::CReplacingFile> m_replacing;
    std::FILE* m_file = nullptr;
};

void Post(SURLRequest& request, std::shared_ptr<SURLRequest> shared,
          void (CLoadURLAction::*step)(SURLRequest&))
{
    auto command = Core::MakeCommand([shared = std::move(shared), step] {
        if (shared->active)
            (shared->action->*step)(*shared);
    });
    // The invoker owns the command, also when it refuses it.
    if (const std::shared_ptr<System::CCancellableThreadInvoker> invoker = request.invoker.lock())
        invoker->InvokeAsync(command.release(), true);
}

void RequestPublishBody(const std::shared_ptr<SURLRequest>& shared)
{
    SURLRequest& request = *shared;
    if (!request.threaded) {
        request.action->PublishBody(request);
        return;
    }
    {
        std::lock_guard guard(request.lock);
        if (!request.publishArmed)
            return;
        request.publishArmed = false;
    }
    Post(request, shared, &CLoadURLAction::PublishBody);
}

// Within the output budget of the skin whose gate it is, when one is given.
void WarnLoadURL(const std::string& text, const System::CFileGate* gate = nullptr)
{
    CoreUtilities::WarnOutput(gate ? gate->GetOutput().get() : nullptr, "LoadURL: " + text);
}

// Not globally reachable: this network, private, shared, loopback, link-local, the IETF's own,
// documentation, benchmarking, multicast, reserved and broadcast.
bool IsLocalIPv4(const uint8_t* b)
{
    return b[0] == 0 || b[0] == 10 || (b[0] == 100 && (b[1] & 0xC0) == 64) || b[0] == 127 ||
           (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xF0) == 16) ||
           (b[0] == 192 && b[1] == 0 && (b[2] == 0 || b[2] == 2)) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 198 && (b[1] & 0xFE) == 18) || (b[0] == 198 && b[1] == 51 && b[2] == 100) ||
           (b[0] == 203 && b[1] == 0 && b[2] == 113) || b[0] >= 224;
}

// The IPv4 address an IPv6 address leads to: mapped, compatible (and ::/96 as a whole), NAT64
// (64:ff9b::/96) and 6to4 (2002::/16). Null when it embeds none.
const uint8_t* EmbeddedIPv4(const in6_addr& v6)
{
    const uint8_t* b = v6.s6_addr;
    auto zeros = [b](int from, int to) {
        for (int i = from; i < to; ++i)
            if (b[i] != 0)
                return false;
        return true;
    };
    if (IN6_IS_ADDR_V4MAPPED(&v6) || zeros(0, 12))
        return b + 12;
    if (b[0] == 0 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B && zeros(4, 12))
        return b + 12;
    if (b[0] == 0x20 && b[1] == 0x02)
        return b + 2;
    return nullptr;
}

bool IsLocalIPv6(const in6_addr& v6)
{
    const uint8_t* b = v6.s6_addr;
    auto starts = [b](std::initializer_list<uint8_t> prefix) {
        return std::equal(prefix.begin(), prefix.end(), b);
    };
    // Unique-local, site- and link-local, multicast; local-use NAT64 (64:ff9b:1::/48), discard
    // (100::/64), benchmarking (2001:2::/48) and documentation (2001:db8::/32).
    return (b[0] & 0xFE) == 0xFC || IN6_IS_ADDR_SITELOCAL(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) ||
           IN6_IS_ADDR_MULTICAST(&v6) || starts({0, 0x64, 0xFF, 0x9B, 0, 1}) ||
           starts({1, 0, 0, 0, 0, 0, 0, 0}) || starts({0x20, 0x01, 0, 2, 0, 0}) ||
           starts({0x20, 0x01, 0x0D, 0xB8});
}

std::string NumericAddress(const sockaddr* address, socklen_t length)
{
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(address, length, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) != 0)
        return std::string();
    return text;
}

// One name lookup, on a thread of its own: the resolver has no deadline we can give it (a name
// server that never answers holds getaddrinfo as long as the system's configuration says, a
// name service module longer), so the request waits for it only until its own deadline.
struct SNameLookup
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false; // the request went on without it: its answers are freed here
    int result = EAI_AGAIN;
    addrinfo* answers = nullptr;
};

// The answers for name, or null once the request's deadline, its connection timeout or a stop
// comes first.
addrinfo* LookUpName(SURLRequest& request, const std::string& name)
{
    auto lookup = std::make_shared<SNameLookup>();
    const CLoadURLAction::NameLookup resolve = request.lookup;
    const bool started = RequestThreads().Start([lookup, resolve, name] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* answers = nullptr;
        const int result = resolve ? resolve(name.c_str(), &hints, &answers)
                                   : ::getaddrinfo(name.c_str(), nullptr, &hints, &answers);
        std::lock_guard guard(lookup->lock);
        if (lookup->abandoned) {
            if (result == 0 && answers)
                ::freeaddrinfo(answers);
        } else {
            lookup->result = result;
            lookup->answers = answers;
        }
        lookup->done = true;
        lookup->finished.notify_all();
    });
    if (!started) {
        WarnLoadURL("no thread to look up the name '" + CoreUtilities::ShortenQuoted(name) + "'; not requested");
        return nullptr;
    }
    const Clock::time_point limit =
        std::min(request.deadline, Clock::now() + std::chrono::seconds(request.connectSeconds));
    std::unique_lock guard(lookup->lock);
    // In short steps, so that a stop from the model's thread is seen soon.
    while (!lookup->done && request.go.load() && Clock::now() < limit)
        lookup->finished.wait_until(guard, std::min(limit, Clock::now() + std::chrono::milliseconds(50)));
    if (!lookup->done) {
        lookup->abandoned = true;
        guard.unlock();
        if (request.go.load())
            WarnLoadURL("the name '" + CoreUtilities::ShortenQuoted(name) + "' was not found in time; not requested");
        return nullptr;
    }
    if (lookup->result != 0)
        return nullptr;
    return std::exchange(lookup->answers, nullptr);
}

// The address to connect to for host, when none of those it resolves to is local
// (several answers could alternate). False when it does not resolve in time or, with one
// message, when an answer is local.
bool ResolvePublicAddress(SURLRequest& request, const std::string& host, std::string& address)
{
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    addrinfo* found = LookUpName(request, name);
    if (!found)
        return false;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> answers(found, &::freeaddrinfo);
    for (const addrinfo* answer = found; answer; answer = answer->ai_next) {
        if (request.localAllowed ? IsOnOwnNetwork(answer->ai_addr) : IsLocalAddress(answer->ai_addr)) {
            WarnLoadURL("'" + CoreUtilities::ShortenQuoted(host) + "' is a local or private address (" +
                        NumericAddress(answer->ai_addr, answer->ai_addrlen) + "); not requested");
            return false;
        }
    }
    // An IPv4 answer first: a host that answers on both often listens on IPv4 alone.
    const addrinfo* chosen = found;
    for (const addrinfo* answer = found; answer; answer = answer->ai_next)
        if (answer->ai_family == AF_INET) {
            chosen = answer;
            break;
        }
    address = NumericAddress(chosen->ai_addr, chosen->ai_addrlen);
    return !address.empty();
}

bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request itself, on the worker (or inline on a model thread without windows).
void RunRequest(const std::shared_ptr<SURLRequest>& shared)
{
    SURLRequest& request = *shared;
    const bool staged = request.stagedFile != nullptr;
    CBodyFile file(staged ? request.stagedFile->GetPath() : request.filePath, staged);
    SSplitUrl target = request.split;
    bool failed = false;
    bool complete = false;
    uint64_t written = 0;
    for (int hop = 0;; ++hop) {
        // Checked here and connected to as checked, so no answer of the name server in between
        // leads to a local service; again at every redirection.
        std::string address;
        if (!ResolvePublicAddress(request, target.host, address)) {
            failed = true;
            break;
        }
        httplib::Client client(target.scheme + "://" + target.host + ":" + std::to_string(target.port));
        if (!client.is_valid()) {
            failed = true;
            break;
        }
        std::string name = target.host;
        if (name.size() > 2 && name.front() == '[')
            name = name.substr(1, name.size() - 2);
        client.set_hostname_addr_map({{name, address}, {target.host, address}});
        client.set_follow_location(false);
        // Checked, never left open: without it anyone on the way could answer for the server.
        client.enable_server_certificate_verification(true);
        if (!request.certificateFile.empty())
            client.set_ca_cert_path(request.certificateFile);
        client.set_connection_timeout(request.connectSeconds, 0);
        client.set_read_timeout(CLoadURLAction::kReadTimeoutSeconds, 0);
        client.set_write_timeout(CLoadURLAction::kReadTimeoutSeconds, 0);
        {
            std::lock_guard guard(request.lock);
            request.client = &client;
        }
        std::string redirect;
        const httplib::Headers headers{{"User-Agent", "Orlo-HttpClient"}};
        httplib::Result result = client.Get(
            target.target, headers,
            [&](const httplib::Response& response) {
                if (!Continues(request))
                    return false;
                if (request.follow && IsRedirect(response.status) && response.has_header("Location")) {
                    redirect = response.get_header_value("Location");
                    return false;
                }
                request.status = response.status;
                if (request.wantHeaders) {
                    std::string text;
                    for (const auto& [name, value] : response.headers)
                        text += name + "=" + value + "\r\n";
                    std::lock_guard guard(request.lock);
                    request.headers = std::move(text);
                }
                if (request.threaded)
                    Post(request, shared, &CLoadURLAction::PublishStatus);
                else
                    request.action->PublishStatus(request);
                return Continues(request);
            },
            [&](const char* data, size_t size) {
                if (!Continues(request))
                    return false;
                if (request.wantBody) {
                    std::lock_guard guard(request.lock);
                    if (request.body.size() + size > request.maxBody) {
                        failed = true;
                        return false;
                    }
                    if (!request.bodyCharge.Take(size)) {
                        WarnLoadURL("the response would take the skin past its memory share; not kept");
                        failed = true;
                        return false;
                    }
                    request.body.append(data, size);
                }
                if (file.IsOpen()) {
                    written += size;
                    if (written > request.maxFile) {
                        if (request.maxFileIsQuota)
                            WarnLoadURL("the response would take the skin's data folders past their quota; "
                                        "not written");
                        failed = true;
                        return false;
                    }
                    if (!file.Write(data, size)) {
                        failed = true;
                        return false;
                    }
                }
                if (request.wantBody)
                    RequestPublishBody(shared);
                return true;
            },
            [&](uint64_t current, uint64_t total) {
                if (!Continues(request))
                    return false;
                {
                    std::lock_guard guard(request.lock);
                    request.current = current;
                    request.total = total;
                }
                if (request.wantProgress)
                    RequestPublishBody(shared);
                return true;
            });
        {
            std::lock_guard guard(request.lock);
            request.client = nullptr;
        }
        if (!redirect.empty() && Continues(request)) {
            const std::string next = ResolveLocation(target, redirect);
            if (hop >= CLoadURLAction::kMaxRedirects || !SplitUrl(next, target)) {
                failed = true;
                break;
            }
            std::lock_guard guard(request.lock);
            request.location = next;
            request.body.clear();
            file.Restart();
            written = 0;
            continue;
        }
        complete = result && !failed && Continues(request);
        break;
    }
    if (!complete)
        request.status = 1;
    const int status = request.status;
    const bool kept = file.Close(complete && status >= 200 && status < 300);
    request.fileReady = staged && kept;
    if (request.threaded)
        Post(request, shared, &CLoadURLAction::Finish);
}

template <class I> void BeginOutput(I* output, bool& began)
{
    if (output && !output->IsCaptured()) {
        output->BeginCapture();
        began = true;
    }
}

template <class I> void EndOutput(I* output, bool& began)
{
    if (output && began)
        output->EndCapture();
    began = false;
}

} // namespace

bool SplitUrl(const std::string& url, SSplitUrl& split)
{
    if (url.size() > kMaxUrlLength)
        return false;
    for (char c : url)
        if (IsBlankOrControl(c))
            return false;
    const size_t colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    SSplitUrl parts;
    parts.scheme = Lower(url.substr(0, colon));
    if (parts.scheme != "http" && parts.scheme != "https")
        return false;
    const size_t start = colon + 3;
    const size_t end = url.find_first_of("/?#", start);
    const std::string authority =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.find('@') != std::string::npos)
        return false;
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos || close == 1)
            return false;
        parts.host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            port = authority.substr(close + 2);
        }
    } else {
        const size_t portColon = authority.find(':');
        parts.host = authority.substr(0, portColon);
        if (portColon != std::string::npos)
            port = authority.substr(portColon + 1);
    }
    if (parts.host.empty())
        return false;
    if (port.empty()) {
        parts.port = parts.scheme == "https" ? 443 : 80;
    } else {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        parts.port = std::atoi(port.c_str());
        if (parts.port < 1 || parts.port > 65535)
            return false;
    }
    std::string rest = end == std::string::npos ? std::string() : url.substr(end);
    rest = rest.substr(0, rest.find('#'));
    if (rest.empty() || rest[0] != '/')
        rest = "/" + rest;
    parts.target = rest;
    split = std::move(parts);
    return true;
}

void CLoadURLAction::SetMaxBodySize(size_t bytes)
{
    std::lock_guard guard(Settings().lock);
    Settings().maxBody = bytes;
}

void CLoadURLAction::SetMaxFileSize(uint64_t bytes)
{
    std::lock_guard guard(Settings().lock);
    Settings().maxFile = bytes;
}

void CLoadURLAction::SetRequestSeconds(int seconds)
{
    std::lock_guard guard(Settings().lock);
    Settings().requestSeconds = seconds;
}

void CLoadURLAction::SetCertificateFile(const std::string& path)
{
    std::lock_guard guard(Settings().lock);
    Settings().certificateFile = path;
}

void CLoadURLAction::SetLocalAddressesAllowed(bool allowed)
{
    std::lock_guard guard(Settings().lock);
    Settings().localAllowed = allowed;
}

void CLoadURLAction::SetNetworkReader(NetworkReader reader)
{
    std::lock_guard guard(Settings().lock);
    Settings().networks = reader;
}

void CLoadURLAction::SetRequestThreadsRefused(bool refused)
{
    RequestThreads().refused = refused;
}

void CLoadURLAction::SetNameLookup(NameLookup lookup)
{
    std::lock_guard guard(Settings().lock);
    Settings().lookup = lookup;
}

namespace {

// An address as its family and bytes, as written and, for an IPv6 form embedding an IPv4
// address, as that one.
struct SRawAddress
{
    int family = 0;
    uint8_t bytes[16] = {};
    int Bits() const { return family == AF_INET ? 32 : 128; }
};
struct SAddressForms
{
    SRawAddress written;
    SRawAddress embedded; // family 0: none
};

bool FormsFromSocket(const void* address, SAddressForms& forms)
{
    const auto* any = static_cast<const sockaddr*>(address);
    if (any->sa_family == AF_INET) {
        forms.written.family = AF_INET;
        std::memcpy(forms.written.bytes, &static_cast<const sockaddr_in*>(address)->sin_addr, 4);
        return true;
    }
    if (any->sa_family != AF_INET6)
        return false;
    const in6_addr& v6 = static_cast<const sockaddr_in6*>(address)->sin6_addr;
    forms.written.family = AF_INET6;
    std::memcpy(forms.written.bytes, v6.s6_addr, 16);
    if (const uint8_t* embedded = EmbeddedIPv4(v6)) {
        forms.embedded.family = AF_INET;
        std::memcpy(forms.embedded.bytes, embedded, 4);
    }
    return true;
}

bool FormsFromText(const std::string& text, SAddressForms& forms)
{
    sockaddr_storage storage{};
    // A scope ("fe80::1%eth0") is not part of the address.
    const std::string address = text.substr(0, text.find('%'));
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1)
        v4->sin_family = AF_INET;
    else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1)
        v6->sin6_family = AF_INET6;
    else
        return false;
    return FormsFromSocket(&storage, forms);
}

bool SamePrefix(const SRawAddress& a, const SRawAddress& b, int bits)
{
    if (a.family != b.family)
        return false;
    const int whole = bits / 8;
    if (std::memcmp(a.bytes, b.bytes, size_t(whole)) != 0)
        return false;
    const int rest = bits % 8;
    if (rest == 0)
        return true;
    const auto mask = uint8_t(0xFF << (8 - rest));
    return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

// The length of a mask's prefix (its leading ones).
int LeadingOnes(const uint8_t* bytes, int size)
{
    int bits = 0;
    for (int i = 0; i < size && bytes[i] == 0xFF; ++i)
        bits += 8;
    if (bits < size * 8)
        for (uint8_t byte = bytes[bits / 8]; byte & 0x80; byte = uint8_t(byte << 1))
            ++bits;
    return bits;
}

int PrefixLength(const sockaddr* mask)
{
    if (!mask || (mask->sa_family != AF_INET && mask->sa_family != AF_INET6))
        return -1;
    const uint8_t* bytes = mask->sa_family == AF_INET
                               ? reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
                               : reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr;
    return LeadingOnes(bytes, mask->sa_family == AF_INET ? 4 : 16);
}

std::string FileText(const char* path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path, "re")) {
        char buffer[4096];
        for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            text.append(buffer, read);
        std::fclose(file);
    }
    return text;
}

constexpr unsigned long kRouteGateway = 0x2;       // RTF_GATEWAY
constexpr unsigned long kRouteReject = 0x200;       // RTF_REJECT
constexpr unsigned long kRouteLocal = 0x80000000UL; // RTF_LOCAL: an address the machine holds

// A route's 32-bit field as /proc/net/route writes it: the address's bytes as the machine holds them.
in_addr RouteIPv4(const std::string& hex)
{
    const auto value = uint32_t(std::strtoul(hex.c_str(), nullptr, 16));
    in_addr address{};
    std::memcpy(&address, &value, 4);
    return address;
}

// 32 hexadecimal digits in network order; false for anything else.
bool RouteIPv6(const std::string& hex, in6_addr& address)
{
    if (hex.size() != 32)
        return false;
    for (int i = 0; i < 16; ++i)
        address.s6_addr[i] = uint8_t(std::strtoul(hex.substr(size_t(i) * 2, 2).c_str(), nullptr, 16));
    return true;
}

} // namespace

void ParseRouteTables(const std::string& ipv4Table, const std::string& ipv6Table, SOwnNetworks& networks)
{
    char text[INET6_ADDRSTRLEN] = {};
    // A route without a gateway puts its destination on the link; one on loopback, refused or to
    // an address the machine holds says nothing of the user's network.
    auto onLink = [&](int family, const void* destination, int length, const std::string& device,
                      unsigned long flags) {
        if (device != "lo" && !(flags & (kRouteReject | kRouteLocal)) &&
            ::inet_ntop(family, destination, text, sizeof(text)))
            networks.onLink.push_back({text, length});
    };
    // "Iface Destination Gateway Flags RefCnt Use Metric Mask ...": the addresses in hexadecimal
    // of their bytes as the machine holds them.
    std::istringstream v4Lines(ipv4Table);
    std::string line;
    std::getline(v4Lines, line); // the header
    while (std::getline(v4Lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flagsText, references, uses, metric, maskText;
        if (!(fields >> name >> destination >> gateway >> flagsText >> references >> uses >> metric >> maskText))
            continue;
        const unsigned long flags = std::strtoul(flagsText.c_str(), nullptr, 16);
        const in_addr next = RouteIPv4(gateway);
        if (!(flags & kRouteGateway)) {
            const in_addr mask = RouteIPv4(maskText);
            const in_addr to = RouteIPv4(destination);
            onLink(AF_INET, &to, LeadingOnes(reinterpret_cast<const uint8_t*>(&mask), 4), name, flags);
        } else if (next.s_addr != 0 && ::inet_ntop(AF_INET, &next, text, sizeof(text))) {
            networks.routers.emplace_back(text);
        }
    }
    // "destination length source length next-hop metric references uses flags device": the
    // addresses as 32 hexadecimal digits in network order.
    std::istringstream v6Lines(ipv6Table);
    while (std::getline(v6Lines, line)) {
        std::istringstream fields(line);
        std::string destination, length, source, sourceLength, next, metric, references, uses, flagsText, device;
        in6_addr to{};
        in6_addr hop{};
        if (!(fields >> destination >> length >> source >> sourceLength >> next >> metric >> references >> uses >>
              flagsText) ||
            !RouteIPv6(destination, to) || !RouteIPv6(next, hop))
            continue;
        fields >> device;
        const unsigned long flags = std::strtoul(flagsText.c_str(), nullptr, 16);
        if (!(flags & kRouteGateway))
            onLink(AF_INET6, &to, int(std::strtoul(length.c_str(), nullptr, 16)), device, flags);
        else if (!IN6_IS_ADDR_UNSPECIFIED(&hop) && ::inet_ntop(AF_INET6, &hop, text, sizeof(text)))
            networks.routers.emplace_back(text);
    }
}

bool ReadOwnNetworks(SOwnNetworks& networks)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const sockaddr* own = entry->ifa_addr;
        if (!own || (own->sa_family != AF_INET && own->sa_family != AF_INET6))
            continue;
        const socklen_t size = own->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        networks.interfaces.push_back({NumericAddress(own, size), PrefixLength(entry->ifa_netmask)});
        // The other end of a point-to-point link is a device beside the user as well.
        if ((entry->ifa_flags & IFF_POINTOPOINT) && entry->ifa_dstaddr &&
            entry->ifa_dstaddr->sa_family == own->sa_family)
            networks.routers.push_back(NumericAddress(entry->ifa_dstaddr, size));
    }
    ParseRouteTables(FileText("/proc/net/route"), FileText("/proc/net/ipv6_route"), networks);
    return true;
}

namespace {

// What the user's own networks say of an address: whether the machine holds it, and whether it
// lies on one of those networks. Both true when they cannot be read.
void CheckOwnNetworks(const void* address, bool& own, bool& onNetwork)
{
    own = onNetwork = false;
    SAddressForms target;
    if (!FormsFromSocket(address, target))
        return;
    NetworkReader reader = nullptr;
    {
        std::lock_guard guard(Settings().lock);
        reader = Settings().networks;
    }
    // Read at each check: the networks change as the machine moves between them.
    SOwnNetworks networks;
    if (!(reader ? reader : &ReadOwnNetworks)(networks)) {
        own = onNetwork = true; // unknown: refused
        return;
    }
    // Within bits of held, as written or as the IPv4 address either embeds.
    auto within = [&target](const SAddressForms& held, int bits) {
        for (const SRawAddress* mine : {&held.written, &held.embedded})
            for (const SRawAddress* theirs : {&target.written, &target.embedded})
                if (mine->family != 0 && SamePrefix(*mine, *theirs, std::min(bits, mine->Bits())))
                    return true;
        return false;
    };
    // A prefix wider than a site's (a /8 on loopback, say) is not the user's network; it applies
    // to the address as it is held.
    auto inPrefix = [&target](const SAddressForms& held, int length) {
        const int narrowest = held.written.family == AF_INET ? 16 : 48;
        return length >= narrowest && length <= held.written.Bits() &&
               (SamePrefix(held.written, target.written, length) || SamePrefix(held.written, target.embedded, length));
    };
    for (const SOwnNetworks::SInterface& entry : networks.interfaces) {
        SAddressForms held;
        if (!FormsFromText(entry.address, held))
            continue;
        if (within(held, 128))
            own = true;
        if (inPrefix(held, entry.prefixLength))
            onNetwork = true;
    }
    for (const SOwnNetworks::SInterface& route : networks.onLink) {
        SAddressForms held;
        if (FormsFromText(route.address, held) && inPrefix(held, route.prefixLength))
            onNetwork = true;
    }
    for (const std::string& router : networks.routers) {
        SAddressForms held;
        if (FormsFromText(router, held) && within(held, 128))
            onNetwork = true;
    }
}

} // namespace

bool IsOwnAddress(const void* address)
{
    bool own = false;
    bool onNetwork = false;
    CheckOwnNetworks(address, own, onNetwork);
    return own;
}

bool IsOnOwnNetwork(const void* address)
{
    bool own = false;
    bool onNetwork = false;
    CheckOwnNetworks(address, own, onNetwork);
    return onNetwork;
}

bool IsLocalAddress(const void* address)
{
    const auto* any = static_cast<const sockaddr*>(address);
    if (any->sa_family == AF_INET) {
        const auto* v4 = static_cast<const sockaddr_in*>(address);
        if (IsLocalIPv4(reinterpret_cast<const uint8_t*>(&v4->sin_addr.s_addr)))
            return true;
    } else if (any->sa_family == AF_INET6) {
        const in6_addr& v6 = static_cast<const sockaddr_in6*>(address)->sin6_addr;
        const uint8_t* embedded = EmbeddedIPv4(v6);
        if (embedded ? IsLocalIPv4(embedded) : IsLocalIPv6(v6))
            return true;
    } else {
        return true;
    }
    bool own = false;
    bool onNetwork = false;
    CheckOwnNetworks(address, own, onNetwork);
    return own || onNetwork;
}

CLoadURLAction::CLoadURLAction(const Containers::IConstNamedAttributes& attributes)
    : m_threaded(!IsFalse(attributes, "threaded")), m_trackUndo(!IsFalse(attributes, "track_undo")),
      m_followRedirects(!IsFalse(attributes, "follow_redirects")),
      m_cancelCommand(this, &CLoadURLAction::Cancel)
{
    (void)g_loadUrlRegistered;
    auto text = [&](const char* name) {
        const char* value = attributes.GetValue(name);
        return std::string(value ? value : "");
    };
    m_urlStringId = text("url_string_id");
    m_bodyStringId = text("response_body_string_id");
    m_headersStringId = text("response_headers_string_id");
    m_statusParamId = text("response_status_param_id");
    m_urlOutStringId = text("response_url_string_id");
    m_filePathStringId = text("response_file_path_id");
    m_cancelEventId = text("cancel_event_id");
    m_progressParamId = text("progress_param_id");
    m_maxProgressParamId = text("max_progress_param_id");
    // Not a number, infinite or negative: the default; otherwise whole seconds from 1 to 30.
    double timeout = kDefaultTimeoutSeconds;
    const std::string given = text("timeout_seconds");
    if (!given.empty()) {
        char* end = nullptr;
        const double value = std::strtod(given.c_str(), &end);
        if (end != given.c_str() && std::isfinite(value) && value >= 0)
            timeout = std::min(std::max(value, 1.0), kDefaultTimeoutSeconds);
    }
    m_timeoutSeconds = int(timeout);
}

CLoadURLAction::~CLoadURLAction()
{
    Disconnect();
}

bool CLoadURLAction::Connect(IAppModelConnect& model)
{
    m_gate = model.GetFileGate();
    m_share = model.GetMemoryShare();
    Core::IMessageLog* log = ContextLog(GetContext());
    if (m_trackUndo) {
        m_beginCapture = GetConstAction(model, "gui.BeginCapture", nullptr, nullptr);
        m_endCapture = GetConstAction(model, "gui.EndCapture", nullptr, nullptr);
    }
    m_runInline = !m_threaded && !model.ThreadOwnsWindows();
    if (!m_threaded && !m_runInline && log) {
        const std::string warning =
            m_urlStringId +
            ": \"threaded\" false is ignored where the thread has windows; the request runs on a "
            "thread of its own.";
        log->Log(1, warning.c_str(), 0);
    }
    if (!m_runInline)
        m_invoker = std::make_shared<System::CCancellableThreadInvoker>(model.GetThreadInvoker());
    auto id = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    if (id(m_urlStringId))
        m_urlString = GetConstCaptureString(model, id(m_urlStringId), log, "string");
    if (id(m_bodyStringId))
        m_bodyString = GetCaptureString(model, id(m_bodyStringId), log, "string");
    if (id(m_headersStringId))
        m_headersString = GetCaptureString(model, id(m_headersStringId), log, "string");
    if (id(m_urlOutStringId))
        m_urlOutString = GetCaptureString(model, id(m_urlOutStringId), log, "string");
    if (id(m_statusParamId))
        m_statusParam = GetCaptureParam(model, id(m_statusParamId), log, "param");
    if (id(m_cancelEventId))
        m_cancelEvent = GetEventProvider(model, id(m_cancelEventId), log, "event");
    if (id(m_filePathStringId))
        m_filePathString = GetConstCaptureString(model, id(m_filePathStringId), log, "string");
    if (id(m_progressParamId))
        m_progressParam = GetCaptureParam(model, id(m_progressParamId), log, "param");
    if (id(m_maxProgressParamId))
        m_maxProgressParam = GetCaptureParam(model, id(m_maxProgressParamId), log, "param");
    if (m_cancelEvent)
        m_cancelEvent->Connect(&m_cancelCommand);
    return m_urlString != nullptr;
}

void CLoadURLAction::Disconnect()
{
    StopCurrent(false);
    if (m_invoker) {
        m_invoker->SetEnabled(false);
        m_invoker.reset();
    }
    if (m_cancelEvent)
        m_cancelEvent->Disconnect(&m_cancelCommand);
    m_cancelEvent = nullptr;
    m_urlString = nullptr;
    m_bodyString = nullptr;
    m_headersString = nullptr;
    m_urlOutString = nullptr;
    m_statusParam = nullptr;
    m_filePathString = nullptr;
    m_gate = nullptr;
    m_share.reset();
    m_progressParam = nullptr;
    m_maxProgressParam = nullptr;
    m_beginCapture = nullptr;
    m_endCapture = nullptr;
}

Core::IEventProvider* CLoadURLAction::GetEndEvent()
{
    // Asked before Connect, when where the request runs is not known yet: every Execute notifies
    // it once, inline ones within Execute.
    if (m_runInline)
        return nullptr;
    return &m_endEvent;
}

void CLoadURLAction::Cancel()
{
    StopCurrent(true);
}

void CLoadURLAction::StopCurrent(bool publish)
{
    std::shared_ptr<SURLRequest> request = std::move(m_current);
    if (!request || !request->active)
        return;
    request->go = false;
    request->status = 1;
    {
        std::lock_guard guard(request->lock);
        if (request->client)
            request->client->stop();
    }
    if (!publish) {
        // Going away or stopped: end what was begun, publish nothing. The run ends all the same,
        // or whoever waits for its end would wait for good.
        request->active = false;
        EndOutputs(*request);
        m_endEvent.Notify();
        if (m_trackUndo && m_endCapture)
            m_endCapture->Execute();
        return;
    }
    Finish(*request);
}

void CLoadURLAction::Execute()
{
    if (!m_urlString)
        return;
    if (!IsScopeRunning()) {
        m_endEvent.Notify();
        return;
    }
    const char* value = m_urlString->GetValue();
    const std::string text = value ? value : "";
    if (text.empty()) {
        // Stopping sends nothing out, but only the user stops the user's request.
        if (System::IsInUserGesture())
            StopCurrent(true);
        m_endEvent.Notify();
        return;
    }
    // A skin's timer or load must not send data out or reach services without the user; a
    // request the user started goes on.
    if (!System::TakeUserGesture()) {
        // One warning per action: a timer would repeat it at its rate. Nothing is published, so
        // what the user's request brought stays; this execution ends at once.
        if (!std::exchange(m_gestureWarned, true))
            WarnLoadURL("'" + CoreUtilities::ShortenQuoted(text) + "' is requested only on a click or key press; not requested",
                        m_gate);
        m_endEvent.Notify();
        return;
    }
    StopCurrent(true);
    if (m_trackUndo && m_beginCapture)
        m_beginCapture->Execute();

    auto request = std::make_shared<SURLRequest>();
    request->action = this;
    request->threaded = !m_runInline;
    request->invoker = m_invoker;
    BeginOutput(m_bodyString, request->began[0]);
    BeginOutput(m_urlOutString, request->began[1]);
    BeginOutput(m_headersString, request->began[2]);
    BeginOutput(m_statusParam, request->began[3]);
    BeginOutput(m_progressParam, request->began[4]);
    BeginOutput(m_maxProgressParam, request->began[5]);
    request->url = text.find("://") == std::string::npos ? "http://" + text : text;
    request->location = request->url;
    m_current = request;
    if (!SplitUrl(request->url, request->split)) {
        request->status = 1;
        Finish(*request);
        return;
    }
    {
        SSettings& settings = Settings();
        std::lock_guard guard(settings.lock);
        request->maxBody = settings.maxBody;
        request->maxFile = settings.maxFile;
        request->certificateFile = settings.certificateFile;
        request->localAllowed = settings.localAllowed;
        request->lookup = settings.lookup;
        request->deadline = Clock::now() + std::chrono::seconds(settings.requestSeconds);
    }
    if (m_filePathString) {
        Core::CCharString path(m_filePathString->GetValue());
        if (!path.IsEmpty() && !System::IsPathTooLong(path.GetString()))
            System::NormalizePath(path);
        // The response is written only where the skin may write, through its gate.
        if (!path.IsEmpty() && m_gate) {
            auto staged = std::make_unique<System::CGatedPath>();
            if (!m_gate->Reach(path.GetString(), System::EFileAccess::kWrite, *staged)) {
                WarnLoadURL("'" + CoreUtilities::ShortenQuoted(path.GetString()) +
                                "' lies outside the folders the skin may write; refused",
                            m_gate);
                request->status = 1;
                Finish(*request);
                return;
            }
            request->stagedFile = std::move(staged);
            const uint64_t room = m_gate->GetWriteRoom();
            if (room < request->maxFile) {
                request->maxFile = room;
                request->maxFileIsQuota = true;
            }
        }
        request->filePath = path.GetString();
    }
    request->follow = m_followRedirects;
    request->connectSeconds = m_timeoutSeconds;
    request->wantBody = m_bodyString != nullptr;
    request->bodyCharge.Open(m_share, "LoadURL");
    request->wantHeaders = m_headersString != nullptr;
    request->wantProgress = m_progressParam || m_maxProgressParam;
    if (m_runInline) {
        RunRequest(request);
        Finish(*request);
        return;
    }
    if (!RequestThreads().Start([request] { RunRequest(request); })) {
        WarnLoadURL("no thread for the request; not requested");
        request->status = 1;
        Finish(*request);
    }
}

void CLoadURLAction::PublishStatus(SURLRequest& request)
{
    if (m_statusParam)
        m_statusParam->SetValue(double(request.status.load()));
    if (m_headersString) {
        std::string headers;
        {
            std::lock_guard guard(request.lock);
            headers = request.headers;
        }
        m_headersString->SetValue(headers.c_str());
    }
}

void CLoadURLAction::PublishBody(SURLRequest& request)
{
    std::string body;
    uint64_t current = 0;
    uint64_t total = 0;
    {
        std::lock_guard guard(request.lock);
        request.publishArmed = true;
        if (m_bodyString)
            body.assign(request.body.c_str()); // up to its first NUL
        current = request.current;
        total = request.total;
    }
    if (m_bodyString) {
        std::string text;
        if (utf8::is_valid(body.begin(), body.end()))
            text = std::move(body);
        else
            utf8::replace_invalid(body.begin(), body.end(), std::back_inserter(text));
        m_bodyString->SetValue(text.c_str());
    }
    if (m_maxProgressParam)
        m_maxProgressParam->SetValue(double(std::max(total, current)));
    if (m_progressParam)
        m_progressParam->SetValue(double(current));
}

void CLoadURLAction::Finish(SURLRequest& request)
{
    if (!request.active)
        return;
    request.active = false;
    request.go = false;
    if (m_current.get() == &request)
        m_current.reset();
    const int status = request.status;
    // Within the quota, or refused (with its message) as a failed request.
    if (request.fileReady && status >= 200 && status < 300 && request.stagedFile &&
        !request.stagedFile->Commit())
        request.status = 1;
    if (request.status == 1) {
        PublishStatus(request);
        PublishBody(request);
    }
    if (m_urlOutString) {
        std::string location;
        {
            std::lock_guard guard(request.lock);
            location = request.location.empty() ? request.url : request.location;
        }
        m_urlOutString->SetValue(location.c_str());
    }
    EndOutputs(request);
    {
        // Published: its bytes go back to the skin's share now, not whenever the request's
        // thread lets go of the request.
        std::lock_guard guard(request.lock);
        std::string().swap(request.body);
        request.bodyCharge.Open(nullptr, nullptr);
    }
    m_endEvent.Notify();
    if (m_trackUndo && m_endCapture)
        m_endCapture->Execute();
}

void CLoadURLAction::EndOutputs(SURLRequest& request)
{
    EndOutput(m_bodyString, request.began[0]);
    EndOutput(m_urlOutString, request.began[1]);
    EndOutput(m_headersString, request.began[2]);
    EndOutput(m_statusParam, request.began[3]);
    EndOutput(m_progressParam, request.began[4]);
    EndOutput(m_maxProgressParam, request.began[5]);
}

ICustomActionFactory* CLoadURLActionFactory::Clone() const
{
    auto* copy = new CLoadURLActionFactory;
    copy->SetContext(GetContext());
    return copy;
}

ICustomAction* CLoadURLActionFactory::CreateAction(const Containers::IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetValue("url_string_id");
    if (!id || !*id) {
        if (auto* log = ContextLog(GetContext()))
            log->Log(0, "cannot create LoadURL action: url_string_id attribute is empty.", 0);
        return nullptr;
    }
    return new CLoadURLAction(attributes);
}

} // namespace Orlo::AppEngine::ModelActions
