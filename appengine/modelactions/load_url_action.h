#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/memory_share.h"
#include "core/object_dictionary.h"
#include "core/scope_tree.h"

struct addrinfo;

namespace Orlo::DataModel::Objects {
class IConstAction;
} // namespace Orlo::DataModel::Objects

namespace Orlo::System {
class CCancellableThreadInvoker;
} // namespace Orlo::System

namespace Orlo::AppEngine::ModelActions {

// An address split for a request: only "http" and "https", a host, a port and the path with its
// query (the fragment dropped). False for anything else (another scheme, no host, a bad port,
// user information, blanks or control characters, more than kMaxUrlLength bytes).
struct SSplitUrl
{
    std::string scheme;
    std::string host; // IPv6 literals keep their brackets
    int port = 0;
    std::string target; // path and query, "/" at least
};
inline constexpr size_t kMaxUrlLength = 8192;
bool SplitUrl(const std::string& url, SSplitUrl& split);

// The user's own networks: each interface's addresses with the length of its on-link prefix, the
// prefixes its routes put on a link (an address the machine holds alone, as a DHCPv6 /128, says
// nothing of its link), and the routers beside the machine (the gateways of its routes, the peers
// of its point-to-point links), as numeric addresses.
struct SOwnNetworks
{
    struct SInterface
    {
        std::string address;
        int prefixLength = 0;
    };
    std::vector<SInterface> interfaces;
    std::vector<SInterface> onLink;
    std::vector<std::string> routers;
};
// Fills networks; false when they cannot be read.
using NetworkReader = bool (*)(SOwnNetworks& networks);
// The machine's: getifaddrs, /proc/net/route and /proc/net/ipv6_route.
bool ReadOwnNetworks(SOwnNetworks& networks);
// The gateways of the routes of the kernel's two route tables (as /proc/net/route and
// /proc/net/ipv6_route give them), appended to networks.routers, and the prefixes of their routes
// without one (on the link), appended to networks.onLink.
void ParseRouteTables(const std::string& ipv4Table, const std::string& ipv6Table, SOwnNetworks& networks);

// True for an address a skin may not reach: any IPv4 or IPv6 address that is not globally
// reachable (loopback, unspecified, private, shared, link-local, unique- and site-local,
// benchmarking, documentation, multicast, reserved, broadcast), an IPv6 form embedding such an
// IPv4 address (mapped, compatible, NAT64, 6to4), any address of one of the machine's own
// interfaces, and any address on the user's own networks (IsOnOwnNetwork). address is a
// sockaddr_in or sockaddr_in6; anything else counts as local.
bool IsLocalAddress(const void* address);
// True when one of the machine's interfaces holds the address (an IPv6 form embedding an IPv4
// address counts as that one), or the interfaces cannot be read.
bool IsOwnAddress(const void* address);
// True for an address inside the on-link prefix of one of the machine's interfaces (one no wider
// than /16 for IPv4, /48 for IPv6: a wider one is not taken for the user's network) or of one of
// the routers beside it, however it is written; also when the networks cannot be read.
bool IsOnOwnNetwork(const void* address);

struct SURLRequest;

// "LoadURL": an HTTP or HTTPS GET of the address a string holds, published into strings,
// parameters and a file. The request runs on a thread of its own; the model's thread never waits
// for it: a new Execute, the cancel event and Disconnect stop it and return, and what it would
// still publish is dropped. The scope it was built in stopping (its item retired) stops it as
// Disconnect does, and nothing is requested until the scope runs again. Certificates and host names are verified against the system's
// certificate store. Requests run only inside a user gesture (a click or key press), one per gesture, reach only
// public addresses (checked on the address connected to, at every redirection), and write their
// file through the skin's gate, within its quota (an Execute outside a gesture publishes nothing
// and leaves the user's running request alone). One end notification per Execute, also for one
// that requests nothing. Model thread only.
class CLoadURLAction final : public CAsyncCustomAction
{
public:
    static constexpr double kDefaultTimeoutSeconds = 30; // connection; attributes clamp to 1-30
    static constexpr int kReadTimeoutSeconds = 5;
    static constexpr int kMaxRedirects = 10;
    static constexpr size_t kDefaultMaxBodySize = size_t(64) << 20;
    static constexpr uint64_t kDefaultMaxFileSize = uint64_t(1) << 30;
    static constexpr int kDefaultRequestSeconds = 600;

    // Process-wide settings, any thread: the body kept for a string, the file written, the time a
    // whole request may take, and the certificate file trusted instead of the system's store
    // (empty: the store; for tests).
    static void SetMaxBodySize(size_t bytes);
    static void SetMaxFileSize(uint64_t bytes);
    static void SetRequestSeconds(int seconds);
    static void SetCertificateFile(const std::string& path);
    // Lets requests reach local and private addresses (for tests of the request itself); the
    // user's own networks (IsOnOwnNetwork) stay refused.
    static void SetLocalAddressesAllowed(bool allowed);
    // Where the user's own networks are read from; null: the machine (ReadOwnNetworks). For tests.
    static void SetNetworkReader(NetworkReader reader);
    // The name lookup requests use, as getaddrinfo (its answers freed by freeaddrinfo); null:
    // getaddrinfo. For tests of a lookup that does not finish in time.
    using NameLookup = int (*)(const char* name, const addrinfo* hints, addrinfo** answers);
    static void SetNameLookup(NameLookup lookup);
    // Refuses to start request threads, as a process without room for another does. For tests.
    static void SetRequestThreadsRefused(bool refused);

    explicit CLoadURLAction(const Containers::IConstNamedAttributes& attributes);
    ~CLoadURLAction() override;

    // ICustomAction
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;
    // Null once connected to run inline ("threaded" false on a thread without windows). Before
    // Connect where requests run is not known, so the event is notified once for every Execute,
    // within it for one that ends there.
    Core::IEventProvider* GetEndEvent() override;

    // Called by the request's commands on the model's thread.
    void PublishStatus(SURLRequest& request);
    void PublishBody(SURLRequest& request);
    void Finish(SURLRequest& request);

private:
    // CAsyncCustomAction
    void CancelRun() override { StopCurrent(false); }

    void Cancel();
    // Stops the current request and ends its run now: with publish, it publishes status 1 and
    // runs its finish step; without, it publishes nothing (the outputs are going or stopped).
    void StopCurrent(bool publish);
    // Ends the captures the request began.
    void EndOutputs(SURLRequest& request);

    // Attributes.
    std::string m_urlStringId;
    std::string m_bodyStringId;
    std::string m_headersStringId;
    std::string m_statusParamId;
    std::string m_urlOutStringId;
    std::string m_filePathStringId;
    std::string m_cancelEventId;
    std::string m_progressParamId;
    std::string m_maxProgressParamId;
    bool m_threaded;
    bool m_trackUndo;
    bool m_followRedirects;
    int m_timeoutSeconds;
    bool m_gestureWarned = false;

    // Linked objects.
    bool m_runInline = false;
    const System::CFileGate* m_gate = nullptr;
    std::shared_ptr<Core::CMemoryShare> m_share;
    Runtime::IConstCaptureStringObject* m_urlString = nullptr;
    Runtime::ICaptureStringObject* m_bodyString = nullptr;
    Runtime::ICaptureStringObject* m_headersString = nullptr;
    Runtime::ICaptureStringObject* m_urlOutString = nullptr;
    Runtime::ICaptureParamObject* m_statusParam = nullptr;
    Runtime::IConstCaptureStringObject* m_filePathString = nullptr;
    Core::IEventProvider* m_cancelEvent = nullptr;
    Runtime::ICaptureParamObject* m_progressParam = nullptr;
    Runtime::ICaptureParamObject* m_maxProgressParam = nullptr;
    DataModel::Objects::IConstAction* m_beginCapture = nullptr;
    DataModel::Objects::IConstAction* m_endCapture = nullptr;

    std::shared_ptr<System::CCancellableThreadInvoker> m_invoker;
    std::shared_ptr<SURLRequest> m_current;
    Core::CEventProvider m_endEvent;
    Core::TCommand<CLoadURLAction> m_cancelCommand;
};

class CLoadURLActionFactory final : public CBaseCustomActionFactory
{
public:
    ICustomActionFactory* Clone() const override;
    // Nothing without "url_string_id", reported to the log held as the factory's context.
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) override;
};

} // namespace Orlo::AppEngine::ModelActions
