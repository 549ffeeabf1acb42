#include "appengine/modelactions/load_url_action.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/custom_action_wrapper.h"
#include "appengine/model/model_action.h"
#include "core/scope_tree.h"
#include "core/value_holders.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "system/folder_access.h"
#include "system/shell.h"
#include "tests/appengine/modelactions/model_actions_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;
using ModelActions::CLoadURLAction;
using namespace std::chrono_literals;

namespace {

std::string FileText(const std::string& path)
{
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// A server on 127.0.0.1 with the answers the tests ask for, on a thread of its own.
class CTestServer
{
public:
    explicit CTestServer(std::unique_ptr<httplib::Server> server) : m_server(std::move(server))
    {
        auto& s = *m_server;
        // Counted as it arrives: the logger runs after the response is sent, by when the client may
        // already have read it.
        s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Test", "yes");
            response.set_content("hello world", "text/plain");
        });
        s.Get("/bad", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string("a\xff"
                                             "b"),
                                 "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("not here", "text/plain");
        });
        s.Get("/agent", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("User-Agent"), "text/plain");
        });
        s.Get("/redirect",
              [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/hello"); });
        s.Get("/loop",
              [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
        s.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(100000, 'x'), "text/plain");
        });
        // Trickles until the client goes (or 20 s).
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                ++chunks;
                std::this_thread::sleep_for(10ms);
                if (chunks > 2000) {
                    sink.done();
                    return true;
                }
                return sink.write("partial ", 8);
            });
        });
        port = s.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~CTestServer()
    {
        m_server->stop();
        m_thread.join();
    }
    std::string Url(const std::string& path, const char* scheme = "http",
                    const char* host = "127.0.0.1") const
    {
        return std::string(scheme) + "://" + host + ":" + std::to_string(port) + path;
    }

    int port = 0;
    std::atomic<int> chunks{0};
    std::atomic<int> requests{0};

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};

// A url string, the outputs, a cancel event and "fetch" parsed with the attributes given.
struct LoadURL : testing::Test, ModelActionsTest::SModelHarness
{
    LoadURL()
    {
        for (const char* id : {"url", "body", "headers", "final", "file"})
            model.AddString(id, new CCaptureString(""), nullptr, 1);
        for (const char* id : {"status", "progress", "max"}) {
            auto* param = new CCaptureParam;
            param->GetEditableInfo().SetMin(-1);
            param->GetEditableInfo().SetMax(1e12);
            param->SetValue(-1);
            model.AddParam(id, param, nullptr, 1);
        }
        model.AddEventProvider("cancel", &cancel, nullptr, 0);
        // The test's server is local.
        CLoadURLAction::SetLocalAddressesAllowed(true);
    }
    ~LoadURL() override
    {
        model.Clear();
        CLoadURLAction::SetLocalAddressesAllowed(false);
    }

    void Make(const std::string& attributes = "", const std::string& id = "fetch")
    {
        ASSERT_TRUE(
            Parse("<ACTION type='LoadURL' id='" + id + "' url_string_id='url' response_body_string_id='body' "
                  "response_headers_string_id='headers' response_status_param_id='status' "
                  "response_url_string_id='final' response_file_path_id='file' cancel_event_id='cancel' "
                  "progress_param_id='progress' max_progress_param_id='max' track_undo='false' " +
                  attributes + "/>"))
            << testing::PrintToString(Messages(0));
        fetch = Action(id.c_str());
        fetch->GetExecutingChangedEvent()->Connect(&m_counter);
    }
    void SetText(const char* id, const std::string& text)
    {
        FindStringById(model.GetObjects(), id, false)->SetValue(text.c_str());
    }
    std::string Text(const char* id) const
    {
        return FindConstStringById(model.GetObjects(), id, false)->GetValue();
    }
    double Value(const char* id) const
    {
        return FindConstParamById(model.GetObjects(), id, false)->GetValue();
    }
    // Pumps the model's queue until the action stops executing (at most 20 s).
    bool WaitForEnd()
    {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (fetch->IsExecuting() && std::chrono::steady_clock::now() < limit) {
            invoker.WaitForPost(50ms);
            invoker.Pump();
        }
        return !fetch->IsExecuting();
    }
    // Runs one request for url to its end.
    void Fetch(const std::string& url)
    {
        SetText("url", url);
        Click(*fetch);
        ASSERT_TRUE(WaitForEnd());
    }

    Core::CEventProvider cancel;
    DataModel::Objects::IConstAction* fetch = nullptr;
    int executingChanges = 0;
    // As a click runs it: requests run inside a click or key press, one request per click.
    static void Click(DataModel::Objects::IConstAction& action)
    {
        const System::CUserGestureScope click;
        action.Execute();
    }

private:
    Core::TFunctorCommand<std::function<void()>> m_counter{[this] { ++executingChanges; }};
};

} // namespace

TEST(LoadURLSplit, AcceptsOnlyHttpAddressesItCanSendSafely)
{
    ModelActions::SSplitUrl split;
    ASSERT_TRUE(ModelActions::SplitUrl("HTTPS://Example.org:8443/a/b?c=1#frag", split));
    EXPECT_EQ(split.scheme, "https");
    EXPECT_EQ(split.host, "Example.org");
    EXPECT_EQ(split.port, 8443);
    EXPECT_EQ(split.target, "/a/b?c=1");
    ASSERT_TRUE(ModelActions::SplitUrl("http://[::1]?q", split));
    EXPECT_EQ(split.host, "[::1]");
    EXPECT_EQ(split.port, 80);
    EXPECT_EQ(split.target, "/?q");
    for (const std::string& bad : std::vector<std::string>{
             "file:///etc/passwd", "ftp://host/x", "http://", "http://:80/", "http://h:0/", "http://h:65536/",
             "http://h:8a/", "http://user@h/", "http://h/a b", "http://h/a\r\nX-Injected: 1", "http://[::1/",
             "http://h/" + std::string(ModelActions::kMaxUrlLength, 'a')})
        EXPECT_FALSE(ModelActions::SplitUrl(bad, split)) << bad;
}

TEST_F(LoadURL, FetchesIntoStringsParametersAndAFile)
{
    CTestServer server(std::make_unique<httplib::Server>());
    Make();
    SetText("file", folder / "out.txt");
    // No scheme: "http://" is put in front, and the response URL is that address.
    Fetch("127.0.0.1:" + std::to_string(server.port) + "/hello");
    EXPECT_EQ(Value("status"), 200);
    EXPECT_EQ(Text("body"), "hello world");
    EXPECT_EQ(Text("final"), server.Url("/hello"));
    EXPECT_NE(Text("headers").find("X-Test=yes\r\n"), std::string::npos);
    EXPECT_EQ(FileText(folder / "out.txt"), "hello world");
    EXPECT_EQ(Value("progress"), 11);
    EXPECT_EQ(Value("max"), 11);
    EXPECT_EQ(executingChanges, 2);

    Fetch(server.Url("/agent"));
    EXPECT_EQ(Text("body"), "Orlo-HttpClient");
    // Invalid UTF-8: replaced in the string, kept in the file.
    Fetch(server.Url("/bad"));
    EXPECT_EQ(Text("body"), "a\xEF\xBF\xBD"
                            "b");
    EXPECT_EQ(FileText(folder / "out.txt"), std::string("a\xff"
                                                        "b"));
    // An error status is an answer; the file keeps the last complete 2xx body.
    Fetch(server.Url("/missing"));
    EXPECT_EQ(Value("status"), 404);
    EXPECT_EQ(Text("body"), "not here");
    EXPECT_EQ(FileText(folder / "out.txt"), std::string("a\xff"
                                                        "b"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.txt") &&
                 (std::filesystem::status(folder / "out.txt").permissions() &
                  std::filesystem::perms::owner_exec) != std::filesystem::perms::none);
}

// Addresses that cannot be requested fail at once with status 1 and one end.
TEST_F(LoadURL, RefusedAddressesEndWithStatusOne)
{
    Make();
    for (const std::string& url : std::vector<std::string>{"file:///etc/passwd", "ftp://127.0.0.1/x",
                                                           "http://127.0.0.1/" + std::string(100000, 'a')}) {
        SCOPED_TRACE(url.substr(0, 40));
        executingChanges = 0;
        FindParamById(model.GetObjects(), "status", false)->SetValue(-1);
        SetText("url", url);
        Click(*fetch);
        EXPECT_FALSE(fetch->IsExecuting());
        EXPECT_EQ(executingChanges, 2);
        EXPECT_EQ(Value("status"), 1);
    }
}

// An address as text as a socket address (family 0 when it is none).
sockaddr_storage SocketAddress(const char* text)
{
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, text, &v4->sin_addr) == 1)
        v4->sin_family = AF_INET;
    else if (::inet_pton(AF_INET6, text, &v6->sin6_addr) == 1)
        v6->sin6_family = AF_INET6;
    return storage;
}

TEST(LoadURLAddresses, OnlyGloballyReachableAddressesArePublic)
{
    const struct
    {
        const char* address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.8.9.10", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.168.1.1", true},
        {"192.169.0.1", false},
        {"169.254.169.254", true},
        {"0.0.0.0", true},
        {"0.1.2.3", true},
        {"100.64.0.1", true},
        {"100.127.255.254", true},
        {"100.63.255.255", false},
        {"100.128.0.1", false},
        {"192.0.0.8", true},
        {"192.0.2.2", true},
        {"198.51.100.7", true},
        {"203.0.113.9", true},
        {"198.18.0.1", true},
        {"198.19.255.255", true},
        {"198.20.0.1", false},
        {"224.0.0.251", true},
        {"239.255.255.250", true},
        {"240.0.0.1", true},
        {"255.255.255.255", true},
        {"223.255.255.254", false},
        {"93.184.216.34", false},
        {"::1", true},
        {"::", true},
        {"fe80::1", true},
        {"fc00::1", true},
        {"fd12:3456::1", true},
        {"fec0::1", true},
        {"ff02::1", true},
        {"ff0e::1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", true},
        {"::ffff:100.64.1.2", true},
        {"::ffff:93.184.216.34", false},
        {"::127.0.0.1", true},
        {"::93.184.216.34", false},
        {"64:ff9b::7f00:1", true},
        {"64:ff9b::a9fe:a9fe", true},
        {"64:ff9b::5db8:d822", false},
        {"64:ff9b:1::5db8:d822", true},
        {"2002:7f00:1::1", true},
        {"2002:c0a8:101::1", true},
        {"2002:5db8:d822::1", false},
        {"100::1", true},
        {"2001:2::1", true},
        {"2001:db8::1", true},
        {"2606:2800:220:1::1", false},
    };
    for (const auto& c : cases) {
        const sockaddr_storage storage = SocketAddress(c.address);
        ASSERT_NE(storage.ss_family, 0) << c.address;
        EXPECT_EQ(ModelActions::IsLocalAddress(&storage), c.local) << c.address;
    }
}

// Every address the machine's interfaces hold is its own, however it is written (an IPv4 one
// also in its IPv6 forms); a public address that no interface holds is not.
TEST(LoadURLAddresses, TheMachinesOwnAddressesAreLocal)
{
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    int checked = 0;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6))
            continue;
        sockaddr_storage storage{};
        std::memcpy(&storage, entry->ifa_addr,
                    entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        EXPECT_TRUE(ModelActions::IsOwnAddress(&storage)) << entry->ifa_name;
        EXPECT_TRUE(ModelActions::IsLocalAddress(&storage)) << entry->ifa_name;
        ++checked;
        if (entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto& v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        for (const char* prefix : {"::ffff:0.0.0.0", "64:ff9b::"}) {
            sockaddr_in6 v6{};
            v6.sin6_family = AF_INET6;
            ASSERT_EQ(::inet_pton(AF_INET6, prefix, &v6.sin6_addr), 1);
            std::memcpy(v6.sin6_addr.s6_addr + 12, &v4, 4);
            EXPECT_TRUE(ModelActions::IsOwnAddress(&v6)) << entry->ifa_name << " " << prefix;
        }
    }
    EXPECT_GT(checked, 0);
    sockaddr_in publicAddress{};
    publicAddress.sin_family = AF_INET;
    ASSERT_EQ(::inet_pton(AF_INET, "93.184.216.34", &publicAddress.sin_addr), 1);
    EXPECT_FALSE(ModelActions::IsOwnAddress(&publicAddress));
}

// A home network on public addresses: a /24 and an IPv6 /64 on the link, another /64 a route puts
// there, a router, and prefixes too wide to be anyone's home.
bool HomeNetworks(ModelActions::SOwnNetworks& networks)
{
    networks.interfaces = {{"93.184.216.10", 24}, {"2a01:4f8:1:2::10", 64}, {"8.0.0.1", 8}, {"2600::1", 32}};
    networks.onLink = {{"2a01:4f8:1:5::", 64}, {"9.0.0.0", 8}};
    networks.routers = {"203.0.114.1", "2a01:4f8:ffff::1"};
    return true;
}

bool UnreadableNetworks(ModelActions::SOwnNetworks&)
{
    return false;
}

// The devices beside the user (inside an on-link prefix, or a router), however the address is
// written, are on the user's network; a prefix wider than a site's is not taken for one.
TEST(LoadURLAddresses, TheUsersOwnNetworksAreLocal)
{
    CLoadURLAction::SetNetworkReader(&HomeNetworks);
    const struct
    {
        const char* address;
        bool onNetwork;
    } cases[] = {
        {"93.184.216.34", true},
        {"93.184.216.255", true},
        {"93.184.217.34", false},
        {"::ffff:93.184.216.34", true},
        {"::93.184.216.34", true},
        {"64:ff9b::5db8:d822", true},
        {"2002:5db8:d822::1", true},
        {"2a01:4f8:1:2::99", true},
        {"2a01:4f8:1:2:ffff:ffff:ffff:ffff", true},
        {"2a01:4f8:1:3::1", false},
        {"2a01:4f8:1:5::7", true},
        {"9.1.2.3", false},
        {"203.0.114.1", true},
        {"203.0.114.2", false},
        {"2a01:4f8:ffff::1", true},
        {"8.8.8.8", false},
        {"2600:1::1", false},
    };
    for (const auto& c : cases) {
        const sockaddr_storage address = SocketAddress(c.address);
        EXPECT_EQ(ModelActions::IsOnOwnNetwork(&address), c.onNetwork) << c.address;
        EXPECT_EQ(ModelActions::IsLocalAddress(&address), c.onNetwork) << c.address;
    }
    CLoadURLAction::SetNetworkReader(&UnreadableNetworks);
    const sockaddr_storage address = SocketAddress("8.8.8.8");
    EXPECT_TRUE(ModelActions::IsOnOwnNetwork(&address));
    EXPECT_TRUE(ModelActions::IsOwnAddress(&address));
    CLoadURLAction::SetNetworkReader(nullptr);
}

// The gateways of the kernel's route tables, default or not, in both families; routes without one
// put their prefix on the link, but not those on loopback, refused ones or the machine's own.
TEST(LoadURLAddresses, GatewaysAndLinksAreReadFromTheRouteTables)
{
    const std::string v4 =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "wg0\t0000000A\tFE01A8C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n";
    // A DHCPv6 /128 beside the /64 its router announces on the link.
    const std::string v6 =
        "2a0104f8000100020000000000000000 40 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000100 00000001 00000000 00000001 eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000400 00000002 00000000 00450003 eth0\n"
        "2a0104f8000100020000000000000010 80 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000000 00000003 00000000 80200001 eth0\n"
        "00000000000000000000000000000001 80 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000000 00000003 00000000 80200001 lo\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n";
    ModelActions::SOwnNetworks networks;
    ModelActions::ParseRouteTables(v4, v6, networks);
    EXPECT_EQ(networks.routers, (std::vector<std::string>{"192.168.1.1", "192.168.1.254", "fe80::1"}));
    std::vector<std::string> links;
    for (const auto& route : networks.onLink)
        links.push_back(route.address + "/" + std::to_string(route.prefixLength));
    EXPECT_EQ(links, (std::vector<std::string>{"192.168.1.0/24", "2a01:4f8:1:2::/64"}));
}

// Outside a click or key press nothing is requested nor published, with one warning however often
// it is tried; a request the user started goes on.
TEST_F(LoadURL, RequestsRunOnlyInsideAUserGesture)
{
    CTestServer server(std::make_unique<httplib::Server>());
    Make();
    SetText("url", server.Url("/hello"));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        executingChanges = 0;
        fetch->Execute();
        EXPECT_FALSE(fetch->IsExecuting());
        EXPECT_EQ(executingChanges, 2);
        EXPECT_EQ(Value("status"), -1); // nothing published
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings, "warning: LoadURL: '" + server.Url("/hello") +
                            "' is requested only on a click or key press; not requested\n");
    EXPECT_EQ(server.requests, 0);
    Fetch(server.Url("/hello"));
    EXPECT_EQ(Value("status"), 200);

    SetText("url", server.Url("/slow"));
    Click(*fetch);
    while (server.chunks < 3)
        std::this_thread::sleep_for(5ms);
    fetch->Execute(); // a timer's
    EXPECT_TRUE(fetch->IsExecuting());
    cancel.Notify();
    EXPECT_FALSE(fetch->IsExecuting());
}

// Every Execute ends once, whatever it requests and wherever its request runs: the action reads
// executing exactly while a request of its runs, and later requests end as well.
TEST_F(LoadURL, EveryExecuteEndsOnceWhereverItsRequestRuns)
{
    CTestServer server(std::make_unique<httplib::Server>());
    auto waitForChunks = [&](int count) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (server.chunks < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(5ms);
        return server.chunks >= count;
    };
    const struct
    {
        const char* name;
        const char* attributes;
        std::function<void()> run;
    } cases[] = {
        {"an empty address", "",
         [&] {
             SetText("url", "");
             Click(*fetch);
             EXPECT_FALSE(fetch->IsExecuting());
         }},
        {"a timer's empty address while the user's request runs", "",
         [&] {
             SetText("url", server.Url("/slow"));
             Click(*fetch);
             ASSERT_TRUE(waitForChunks(server.chunks + 3));
             SetText("url", "");
             fetch->Execute(); // a timer's: the user's request goes on
             EXPECT_TRUE(fetch->IsExecuting());
             EXPECT_TRUE(waitForChunks(server.chunks + 5));
             invoker.Pump();
             EXPECT_EQ(Value("status"), 200);
             cancel.Notify();
             EXPECT_FALSE(fetch->IsExecuting());
             EXPECT_EQ(Value("status"), 1);
         }},
        {"\"threaded\" false where the thread has windows", "threaded='false'",
         [&] {
             SetText("url", server.Url("/slow"));
             Click(*fetch); // runs on a thread of its own here
             EXPECT_TRUE(fetch->IsExecuting());
             ASSERT_TRUE(waitForChunks(server.chunks + 3));
             EXPECT_TRUE(fetch->IsExecuting());
             cancel.Notify();
             EXPECT_FALSE(fetch->IsExecuting());
         }},
        {"no thread for the request", "",
         [&] {
             CLoadURLAction::SetRequestThreadsRefused(true);
             SetText("url", server.Url("/hello"));
             testing::internal::CaptureStderr();
             Click(*fetch);
             const std::string warnings = testing::internal::GetCapturedStderr();
             CLoadURLAction::SetRequestThreadsRefused(false);
             EXPECT_NE(warnings.find("no thread for the request"), std::string::npos) << warnings;
             EXPECT_FALSE(fetch->IsExecuting());
             EXPECT_EQ(Value("status"), 1);
             for (const char* id : {"body", "headers", "final"})
                 EXPECT_FALSE(FindConstStringById(model.GetObjects(), id, false)->IsCaptured()) << id;
         }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        FindParamById(model.GetObjects(), "status", false)->SetValue(-1);
        const std::string id = "fetch" + std::to_string(i);
        Make(c.attributes, id);
        executingChanges = 0;
        c.run();
        EXPECT_EQ(executingChanges, 2);
        Fetch(server.Url("/hello"));
        EXPECT_EQ(Value("status"), 200);
        EXPECT_EQ(Text("body"), "hello world");
        EXPECT_FALSE(fetch->IsExecuting());
        invoker.Pump();
        model.Remove(id.c_str());
    }
}

// Local and private addresses are refused on what the name resolves to, by name or literal, and
// on every redirection; nothing reaches the service.
TEST_F(LoadURL, LocalAddressesAreRefusedOnTheResolvedAddress)
{
    CTestServer server(std::make_unique<httplib::Server>());
    Make();
    CLoadURLAction::SetLocalAddressesAllowed(false);
    const std::string port = std::to_string(server.port);
    for (const std::string& url :
         {server.Url("/hello"), server.Url("/hello", "http", "localhost"), "http://[::1]:" + port + "/hello",
          "http://[::ffff:127.0.0.1]:" + port + "/hello", "http://0.0.0.0:" + port + "/hello",
          "http://2130706433:" + port + "/hello"}) {
        SCOPED_TRACE(url);
        testing::internal::CaptureStderr();
        Fetch(url);
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Value("status"), 1);
        EXPECT_NE(warnings.find("is a local or private address"), std::string::npos) << warnings;
        EXPECT_EQ(warnings.find('\n'), warnings.size() - 1) << warnings; // one message
    }
    EXPECT_EQ(server.requests, 0);
}

// A response file goes through the skin's gate: staged, moved in once complete, and refused once
// it would take the skin's data folders past their quota.
TEST_F(LoadURL, ResponseFilesGoThroughTheGateWithinTheQuota)
{
    CTestServer server(std::make_unique<httplib::Server>());
    System::CFileGate& gate = model.ArmFileGate();
    gate.SetDataFolder((folder / "data").c_str());
    gate.SetWriteQuota(64 << 10);
    Make();
    SetText("file", folder / "data/out.txt");
    Fetch(server.Url("/hello"));
    EXPECT_EQ(Value("status"), 200);
    EXPECT_EQ(FileText(folder / "data/out.txt"), "hello world");

    testing::internal::CaptureStderr();
    Fetch(server.Url("/big")); // 100,000 bytes
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Value("status"), 1);
    EXPECT_EQ(FileText(folder / "data/out.txt"), "hello world");
    EXPECT_NE(warnings.find("quota"), std::string::npos) << warnings;

    SetText("file", folder / "elsewhere.txt");
    Fetch(server.Url("/hello"));
    EXPECT_EQ(Value("status"), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere.txt"));
}

TEST_F(LoadURL, RedirectsAreFollowedUpToALimitOrNotAtAll)
{
    CTestServer server(std::make_unique<httplib::Server>());
    Make();
    Fetch(server.Url("/redirect"));
    EXPECT_EQ(Value("status"), 200);
    EXPECT_EQ(Text("body"), "hello world");
    EXPECT_EQ(Text("final"), server.Url("/hello"));
    Fetch(server.Url("/loop"));
    EXPECT_EQ(Value("status"), 1);

    model.Remove("fetch");
    LoadURL::Parse("<ACTION type='LoadURL' id='plain' url_string_id='url' response_status_param_id='status' "
                   "follow_redirects='false' track_undo='false'/>");
    fetch = Action("plain");
    Fetch(server.Url("/redirect"));
    EXPECT_EQ(Value("status"), 302);
}

TEST_F(LoadURL, AnOversizedBodyFails)
{
    CTestServer server(std::make_unique<httplib::Server>());
    Make();
    SetText("file", folder / "out.txt");
    folder.MakeFile("out.txt", "old");
    CLoadURLAction::SetMaxBodySize(1000);
    Fetch(server.Url("/big"));
    CLoadURLAction::SetMaxBodySize(CLoadURLAction::kDefaultMaxBodySize);
    EXPECT_EQ(Value("status"), 1);
    EXPECT_EQ(FileText(folder / "out.txt"), "old");
}

// What a response holds while it is read counts in the skin's memory share: past it the request
// fails with a warning and gives the share back.
TEST_F(LoadURL, ABodyPastTheSkinsMemoryShareFails)
{
    CTestServer server(std::make_unique<httplib::Server>());
    auto share = std::make_shared<Core::CMemoryShare>(50000);
    model.SetMemoryShare(share);
    Make();
    testing::internal::CaptureStderr();
    Fetch(server.Url("/big")); // 100,000 bytes
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Value("status"), 1);
    EXPECT_NE(warnings.find("memory share"), std::string::npos) << warnings;
    Fetch(server.Url("/hello"));
    EXPECT_EQ(Value("status"), 200);
    EXPECT_EQ(Text("body"), "hello world");
    model.Clear();
    EXPECT_EQ(share->GetUsed(), 0u);
}

// Cancelling, or executing again, stops the running download at once: one end per execution,
// the file that was there stays, and the stopped request publishes nothing more.
TEST_F(LoadURL, StoppedDownloadsKeepTheOldFile)
{
    CTestServer server(std::make_unique<httplib::Server>());
    Make();
    SetText("file", folder / "out.txt");
    folder.MakeFile("out.txt", "old");
    // A private file stays private when a download replaces it.
    std::filesystem::permissions(folder / "out.txt", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);
    SetText("url", server.Url("/slow"));
    Click(*fetch);
    while (server.chunks < 5)
        std::this_thread::sleep_for(5ms);
    cancel.Notify();
    EXPECT_FALSE(fetch->IsExecuting());
    EXPECT_EQ(Value("status"), 1);
    EXPECT_EQ(executingChanges, 2);

    Click(*fetch);
    Click(*fetch); // stops the first
    EXPECT_TRUE(fetch->IsExecuting());
    SetText("url", server.Url("/hello"));
    Click(*fetch); // stops the second
    ASSERT_TRUE(WaitForEnd());
    invoker.Pump();
    EXPECT_EQ(Value("status"), 200);
    EXPECT_EQ(FileText(folder / "out.txt"), "hello world");
    EXPECT_EQ(std::filesystem::status(folder / "out.txt").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(executingChanges, 4);
    // The stopped requests' workers remove their partial files as they end.
    auto partial = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.path().filename().string().starts_with("out.txt."))
                return true;
        return false;
    };
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (partial() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(partial());
}

// A name lookup that answers (127.0.0.1) only once the test lets it, or after 10 s: a name server
// that never answers.
struct SHeldLookup
{
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int running = 0;
};
SHeldLookup g_heldLookup;

int HeldLookup(const char*, const addrinfo* hints, addrinfo** answers)
{
    {
        std::unique_lock guard(g_heldLookup.lock);
        ++g_heldLookup.running;
        g_heldLookup.changed.wait_for(guard, 10s, [] { return g_heldLookup.released; });
    }
    const int result = ::getaddrinfo("127.0.0.1", nullptr, hints, answers);
    std::lock_guard guard(g_heldLookup.lock);
    --g_heldLookup.running;
    g_heldLookup.changed.notify_all();
    return result;
}

// A name whose lookup does not finish ends the request (status 1, one warning) at its connection
// timeout, threaded or inline on a thread without windows: the thread that waits is never held by
// the resolver.
TEST_F(LoadURL, ANameLookupEndsWithinTheTimeout)
{
    CLoadURLAction::SetNameLookup(&HeldLookup);
    Make("timeout_seconds='1'");
    model.SetThreadOwnsWindows(false);
    ASSERT_TRUE(
        Parse("<ACTION type='LoadURL' id='inline' url_string_id='url' response_status_param_id='status' "
              "timeout_seconds='1' threaded='false' track_undo='false'/>"));
    for (const char* id : {"fetch", "inline"}) {
        SCOPED_TRACE(id);
        {
            std::lock_guard guard(g_heldLookup.lock);
            g_heldLookup.released = false;
        }
        fetch = Action(id);
        SetText("url", "http://unanswered.example/");
        FindParamById(model.GetObjects(), "status", false)->SetValue(-1);
        testing::internal::CaptureStderr();
        Click(*fetch);
        // Ended while the lookup is still held: by the request's own timeout.
        EXPECT_TRUE(WaitForEnd());
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Value("status"), 1);
        EXPECT_NE(warnings.find("'unanswered.example' was not found in time"), std::string::npos) << warnings;
        // The lookup ends later, and its answers go with it (LSan).
        std::unique_lock guard(g_heldLookup.lock);
        g_heldLookup.released = true;
        g_heldLookup.changed.notify_all();
        EXPECT_TRUE(g_heldLookup.changed.wait_for(guard, 10s, [] { return g_heldLookup.running == 0; }));
    }
    CLoadURLAction::SetNameLookup(nullptr);
}

// The item that holds the action retires, or an object the action follows leaves with its item,
// while a request is on its way: the run ends (the action never stays executing) and what the
// request still brings is dropped; a retired item requests nothing and its action tells its
// executing listeners nothing; back, runs count right.
TEST_F(LoadURL, ARequestWhoseItemRetiresEndsItsRun)
{
    CTestServer server(std::make_unique<httplib::Server>());
    Core::CScope item;
    {
        const Core::CBuildingScope building(&item);
        Make();
    }
    auto startSlow = [&] {
        const int before = server.chunks;
        SetText("url", server.Url("/slow"));
        Click(*fetch);
        while (server.chunks < before + 3)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(fetch->IsExecuting());
    };
    startSlow();
    item.Suspend();
    EXPECT_FALSE(fetch->IsExecuting());
    EXPECT_EQ(executingChanges, 2);
    const std::string body = Text("body");
    std::this_thread::sleep_for(50ms);
    invoker.Pump();
    EXPECT_EQ(Text("body"), body);
    SetText("url", server.Url("/hello"));
    Click(*fetch);
    EXPECT_FALSE(fetch->IsExecuting());
    EXPECT_EQ(executingChanges, 2);
    item.Resume();
    Fetch(server.Url("/hello"));
    EXPECT_EQ(Value("status"), 200);

    auto* wrapper = dynamic_cast<CCustomActionWrapper*>(fetch);
    ASSERT_NE(wrapper, nullptr);
    startSlow();
    wrapper->ObjectGone();
    EXPECT_FALSE(fetch->IsExecuting());
    wrapper->ObjectBack(std::make_shared<CLinkAppModel>(factory, TestLookups::STestLink::LinkKey()));
    Fetch(server.Url("/hello"));
    EXPECT_EQ(Value("status"), 200);
    EXPECT_EQ(Text("body"), "hello world");
}

// A server that answers a byte every 100 ms of a status line that never ends: Disconnect does not
// wait for the request. The server gives up after a minute (a guard: a Disconnect that waited
// would wait that long), and says so.
TEST_F(LoadURL, DisconnectReturnsWhileARequestHangs)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::mutex lock;
    std::condition_variable changed;
    bool answering = false;
    bool disconnected = false;
    bool gaveUp = false;
    std::thread server([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            return;
        char request[4096];
        (void)::recv(connection, request, sizeof request, 0);
        const char head[] = "HTTP/1.1 200 ";
        (void)::send(connection, head, sizeof head - 1, MSG_NOSIGNAL);
        std::unique_lock guard(lock);
        answering = true;
        changed.notify_all();
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!changed.wait_for(guard, 100ms, [&] { return disconnected; })) {
            if (std::chrono::steady_clock::now() > end) {
                gaveUp = true;
                break;
            }
            (void)::send(connection, "x", 1, MSG_NOSIGNAL);
        }
        guard.unlock();
        ::close(connection);
    });
    Make("timeout_seconds='1'");
    SetText("url", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    Click(*fetch);
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, 20s, [&] { return answering; }));
    }
    model.DisconnectAll();
    {
        std::lock_guard guard(lock);
        EXPECT_FALSE(gaveUp) << "Disconnect waited for the request";
        disconnected = true;
        changed.notify_all();
    }
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    invoker.Pump();
    ::close(listener);
}

TEST_F(LoadURL, InlineOnlyWhereTheThreadHasNoWindows)
{
    CTestServer server(std::make_unique<httplib::Server>());
    Make("threaded='false'");
    EXPECT_EQ(Messages(1).size(), 1u); // runs threaded here, with a warning
    SetText("url", server.Url("/hello"));
    Click(*fetch);
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (Text("final").empty() && std::chrono::steady_clock::now() < limit) { // set by the finish step
        invoker.WaitForPost(50ms);
        invoker.Pump();
    }
    EXPECT_EQ(Text("body"), "hello world");
    model.Remove("fetch");

    model.SetThreadOwnsWindows(false);
    ASSERT_TRUE(Parse("<ACTION type='LoadURL' id='inline' url_string_id='url' response_body_string_id='body' "
                      "threaded='false' track_undo='false'/>"));
    SetText("body", "");
    SetText("url", server.Url("/agent"));
    Click(*Action("inline"));
    EXPECT_EQ(Text("body"), "Orlo-HttpClient");
    EXPECT_EQ(invoker.GetQueued(), 0u);
}

TEST_F(LoadURL, CreationNeedsTheUrlString)
{
    EXPECT_FALSE(Parse("<ACTION type='LoadURL' id='x'/>"));
    EXPECT_EQ(Messages(0).front(), "cannot create LoadURL action: url_string_id attribute is empty.");
}

namespace {

// Self-signed certificates made with the openssl program: one for localhost and 127.0.0.1, one
// for another name.
struct LoadURLTls : LoadURL
{
    static bool MakeCertificate(const std::string& folder, const char* name, const char* names)
    {
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + std::string(name) +
            " -addext subjectAltName=" + names + " -keyout '" + folder + "/" + name + ".key' -out '" +
            folder + "/" + name + ".pem' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    ~LoadURLTls() override { CLoadURLAction::SetCertificateFile(""); }
};

} // namespace

TEST_F(LoadURLTls, CertificatesAndHostNamesAreVerified)
{
    if (!MakeCertificate(folder.Path(), "localhost", "DNS:localhost,IP:127.0.0.1") ||
        !MakeCertificate(folder.Path(), "other.example", "DNS:other.example"))
        GTEST_SKIP() << "no openssl program";
    Make();
    {
        CTestServer server(std::make_unique<httplib::SSLServer>((folder / "localhost.pem").c_str(),
                                                                (folder / "localhost.key").c_str()));
        Fetch(server.Url("/hello", "https")); // not trusted by the system's store
        EXPECT_EQ(Value("status"), 1);
        CLoadURLAction::SetCertificateFile(folder / "localhost.pem");
        Fetch(server.Url("/hello", "https", "localhost"));
        EXPECT_EQ(Value("status"), 200);
        EXPECT_EQ(Text("body"), "hello world");
    }
    CTestServer other(std::make_unique<httplib::SSLServer>((folder / "other.example.pem").c_str(),
                                                           (folder / "other.example.key").c_str()));
    CLoadURLAction::SetCertificateFile(folder / "other.example.pem");
    Fetch(other.Url("/hello", "https")); // trusted, but for another name
    EXPECT_EQ(Value("status"), 1);
}

// With "track_undo" (the default) a request is one GUI capture, from Execute to its finish.
TEST_F(LoadURL, ARequestIsOneGuiCapture)
{
    CTestServer server(std::make_unique<httplib::Server>());
    Core::CCapture gui;
    factory.SetCaptureObject(&gui);
    ASSERT_TRUE(
        Parse("<ACTION type='LoadURL' id='fetch' url_string_id='url' response_body_string_id='body'/>"))
        << testing::PrintToString(Messages(0));
    fetch = Action("fetch");
    SetText("url", server.Url("/hello"));
    Click(*fetch);
    EXPECT_TRUE(gui.IsCaptured());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(gui.IsCaptured());
    EXPECT_EQ(Text("body"), "hello world");
    model.Clear();
}
