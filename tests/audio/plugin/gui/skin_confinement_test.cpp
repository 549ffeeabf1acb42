// Skins a user copies into the user skins folder and chooses, loaded by the editor: what they may
// read, request and write without the user.

#include <cairo.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appengine/actions/object_actions_support.h"
#include "appengine/actions/shell_actions.h"
#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/modelactions/load_url_action.h"
#include "appengine/skin/element_budget.h"
#include "appengine/skin/load_report.h"
#include "appengine/ui/paint_budget.h"
#include "appengine/ui/skin_widget.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/settings_dialog.h"
#include "audio/plugin/plugin_state.h"
#include "core/message_log.h"
#include "core/output_budget.h"
#include "core/work_clock.h"
#include "core/xml_escape.h"
#include "core/xml_data_object.h"
#include "datamodel/proxies/shared_metadata.h"
#include "gui/clipboard_formats.h"
#include "gui/controls/template_message_box.h"
#include "gui/file_dialogs.h"
#include "gui/gui_objects.h"
#include "scripting/libraries/gui/opengl_library.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/libraries/script_sandbox.h"
#include "scripting/script_time_limit.h"
#include "scripting/threads/script_thread.h"
#include "system/clipboard.h"
#include "system/folder_access.h"
#include "system/platform/process_heap.h"
#include "system/shell.h"
#include "tests/audio/plugin/gui/editor_fixture.h"
#include "tests/gui/gui_test_helpers.h"
#include "tests/gui/opengl/opengl_test_helpers.h"
#include "tests/support/heap_bytes.h"
#include "tests/support/model_lookups.h"
#include "tests/support/worker_documents.h"
#include "tests/system/temp_folder.h"
#include "win32/wgl.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::Plugin {
namespace {

using namespace std::chrono_literals;
using AppEngine::ModelActions::CLoadURLAction;

std::string FileText(const std::filesystem::path& path)
{
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// A local service holding a secret; it counts the requests that reach it.
class CLocalService
{
public:
    explicit CLocalService(const std::string& host = "127.0.0.1") : m_host(host)
    {
        // Counted as it arrives: the logger runs after the response is sent, by when the client may
        // already have read it.
        m_server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.Get("/secret", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secret", "text/plain");
        });
        m_server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(40000, 'x'), "application/octet-stream");
        });
        port = m_server.bind_to_any_port(m_host);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~CLocalService()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string Url(const char* path) const { return "http://" + m_host + ":" + std::to_string(port) + path; }

    int port = 0;
    std::atomic<int> requests{0};

private:
    std::string m_host;
    httplib::Server m_server;
    std::thread m_thread;
};

// An IPv4 address of one of the machine's interfaces other than loopback; "" when there is none.
std::string InterfaceAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (const ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
        char text[NI_MAXHOST] = {};
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET &&
            ::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), text, sizeof(text), nullptr, 0, NI_NUMERICHOST) == 0 &&
            std::string(text).rfind("127.", 0) != 0)
            found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// The bytes this process has written so far (sendfile and copies included).
uint64_t WrittenBytes()
{
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        uint64_t value = 0;
        io >> value;
        if (key == "wchar:")
            return value;
    }
    return 0;
}

// Text as an attribute value: the product's folders hold an apostrophe ("Tarvo's").
std::string EscapedAttribute(const std::string& text)
{
    const std::unique_ptr<char[]> escaped(Serialization::EscapeXml(text.c_str()));
    return escaped.get();
}

// The editor over a skin folder "Hostile" in the user skins folder, chosen by the user.
int64_t TurnLimitMs();
std::string ViewDrawnOnTimer(const std::string& script);

class HostileSkin : public Testing::CEditorFixture
{
protected:
    // A preset saved outside the user presets folder (the skin's folder, the factory folder,
    // elsewhere), as "Save As..." saves one the user picked.
    bool SavePresetAt(const std::filesystem::path& path)
    {
        m_internals->GetDefaultSettings().AddChosenPresetFile(path.c_str());
        return m_internals->GetPresetsManager().SavePresetFile(path.c_str(), nullptr);
    }
    // Opens an 800 x 600 3D view whose object draws with script at each tick once "go" is set,
    // sets it and pumps until done (a guard of a minute: a paint the clock does not cut runs its
    // whole drawing first). clock: the skin's (kept: a stopped skin's model goes).
    void DrawUntil(const std::string& script, const std::function<bool(const Core::CWorkClock&)>& done,
                   std::shared_ptr<Core::CWorkClock>& clock)
    {
        Open(ViewDrawnOnTimer(script));
        EXPECT_NE(Model(), nullptr);
        clock = Model() ? Model()->GetWorkClock() : nullptr;
        EXPECT_NE(clock, nullptr);
        if (!clock)
            return;
        SetValue("go", 1);
        EXPECT_TRUE(PumpUntil([&] { return done(*clock); }, 60s));
    }
    void TearDown() override
    {
        // A test that stopped early leaves the share as the next one expects it.
        AngelScriptEngine::SetScriptShare(AngelScriptEngine::kDefaultScriptShare,
                                          AngelScriptEngine::kDefaultScriptShareWindow);
        AngelScriptEngine::SetScriptTimeLimit(AngelScriptEngine::kDefaultScriptTimeLimit);
        CLoadURLAction::SetLocalAddressesAllowed(false);
        CLoadURLAction::SetNetworkReader(nullptr);
        m_gui.Close();
        CEditorFixture::TearDown();
        m_parent.DestroyNativeWindow();
    }
    std::filesystem::path SkinFolder() const
    {
        return std::filesystem::path(m_environment.GetPaths().GetUserSkinsFolder()) / "Hostile";
    }
    // The skin's data folder ($SKIN_DATA_PATH$).
    std::filesystem::path DataFolder() const
    {
        return std::filesystem::path(m_environment.GetPaths().GetUserDataFolder()) / "Skin Storage/User/Hostile";
    }
    void Open(const std::string& markup)
    {
        Build();
        std::filesystem::create_directories(SkinFolder());
        Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml", markup);
    }
    // A plain global skin, which stands in for a skin that does not load; its path.
    std::filesystem::path WriteGlobalSkin()
    {
        const CAudioPluginDefaultSettings* settings = m_internals->GetGUIConnections().GetDefaultSettings();
        EXPECT_NE(settings, nullptr);
        if (!settings)
            return {};
        const std::filesystem::path global(settings->GetDefaultSkinFile().GetString());
        std::filesystem::create_directories(global.parent_path());
        std::ofstream(global) << "<SKIN width=\"60\" height=\"40\"/>";
        return global;
    }
    // The same for a skin that may fail to load (the editor then shows no skin).
    void TryOpen(const std::string& markup)
    {
        Build();
        TryOpenBuilt(markup);
    }
    void TryOpenBuilt(const std::string& markup)
    {
        std::filesystem::create_directories(SkinFolder());
        const std::string path = SkinFolder() / "skin.xml";
        std::ofstream(path) << markup;
        m_gui.SetPresetSkinFile(path.c_str());
        m_parent.flags = GUI::CGenericWindow::kBorderless;
        m_parent.SetSize({60, 40});
        ASSERT_TRUE(m_parent.Create(nullptr));
        m_gui.Open(m_parent.GetNativeHandle());
        GUI::TestHelpers::Pump();
    }
    AppEngine::ISkinModel* Model() { return m_gui.GetSkinHost().GetSkinModel(); }
    // Fills the skin's data folder (with one sparse file) up to room bytes below its quota.
    void LeaveRoom(uint64_t room)
    {
        std::filesystem::create_directories(DataFolder());
        const std::filesystem::path filler = DataFolder() / "filler";
        std::ofstream(filler).close();
        std::filesystem::resize_file(filler, System::CFileGate::kDefaultWriteQuota -
                                                 System::CFileGate::kEntryBytes - room);
    }
    // A skin whose script runs body once it loads.
    void OpenWithScript(const std::string& body)
    {
        Open("<SKIN width=\"60\" height=\"40\"><MODEL><SCRIPT script=\"" +
             EscapedAttribute("int run() { " + body + " return 0; } int ran = run();") + "\"/></MODEL></SKIN>");
    }
    // A path in the skin's data folder as script text.
    std::string DataPath(const char* name) const { return "\"" + (DataFolder() / name).string() + "\""; }
    double Value(const char* id)
    {
        const DataModel::Objects::IConstCaptureParam* param =
            Model() ? AppEngine::FindConstParamById(Model()->GetObjects(), id, false) : nullptr;
        return param ? param->GetValue() : -1;
    }
    void SetValue(const char* id, double value)
    {
        if (DataModel::Objects::ICaptureParam* param =
                Model() ? AppEngine::FindParamById(Model()->GetObjects(), id, false) : nullptr)
            param->SetValue(value);
    }
    void SetText(const char* id, const std::string& text)
    {
        if (DataModel::Objects::ICaptureString* string =
                Model() ? AppEngine::FindStringById(Model()->GetObjects(), id, false) : nullptr)
            string->SetValue(text.c_str());
    }
    // A left click in the middle of the editor's window (or at x, y), as the user makes it.
    void Click(int x = 30, int y = 20)
    {
        auto* window = static_cast<Win32::HWND>(m_gui.GetNativeWindow());
        ASSERT_NE(window, nullptr);
        const Win32::LPARAM at = Win32::MAKELPARAM(x, y);
        Win32::SendMessageW(window, Win32::WM_LBUTTONDOWN, Win32::MK_LBUTTON, at);
        Win32::SendMessageW(window, Win32::WM_LBUTTONUP, 0, at);
    }
    // Pumps the window's queue until done() or the time runs out.
    template <class F> bool PumpUntil(F done, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            GUI::TestHelpers::Pump();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }

    GUI::CGenericWindow m_parent;
};

// A nested skin of the skin: where its root lies, and a SCRIPT file besides its script text.
struct SNestedSkinCase
{
    const char* name;
    const char* rootPath;
    bool scriptFileOutside;
    bool runs;
};

void PrintTo(const SNestedSkinCase& c, std::ostream* out)
{
    *out << c.name;
}

class NestedSkinReach : public HostileSkin, public testing::WithParamInterface<SNestedSkinCase>
{
};

// A nested skin's root folder stays inside the skin's own: with root_path "/" its SCRIPT could name
// a script file outside, whose folder then let the skin's scripts read a private key there. The
// same nested skin inside the folder runs its script, which writes into the skin's data folder
// but still cannot read the key.
TEST_P(NestedSkinReach, ItsScriptWritesOnlyInsideAndNeverReadsOutside)
{
    const SNestedSkinCase& c = GetParam();
    const std::filesystem::path secret = std::filesystem::path(m_environment.Root()) / "home/.ssh";
    std::filesystem::create_directories(secret);
    std::ofstream(secret / "id_rsa") << "PRIVATE KEY";
    std::ofstream(secret / "notes.as") << "int notes = 0;";
    std::filesystem::create_directories(SkinFolder() / "inner");
    const std::filesystem::path written = DataFolder() / "written.txt";
    // Writes "ran:" and whatever it could read of the key.
    const std::string script =
        "string steal() { string t; file f; if (f.open(\"" + (secret / "id_rsa").string() +
        "\", \"r\") == 0) { t = f.readString(100); f.close(); } file o; if (o.open(\"" + written.string() +
        "\", \"w\") == 0) { o.writeString(\"ran:\" + t); o.close(); } return t; } "
        "string taken = steal();";
    std::string inner = "<SKIN><MODEL>";
    if (c.scriptFileOutside)
        inner += "<SCRIPT src=\"" + EscapedAttribute((secret / "notes.as").string()) + "\"/>";
    inner += "<SCRIPT script=\"" + EscapedAttribute(script) + "\"/></MODEL></SKIN>";
    TryOpen(std::string("<SKIN width=\"60\" height=\"40\"><OUIML_WIDGET width=\"60\" height=\"40\" ") +
            (*c.rootPath ? std::string("root_path=\"") + c.rootPath + "\" " : std::string()) +
            "innerOUIML=\"" + EscapedAttribute(inner) + "\"/></SKIN>");
    EXPECT_EQ(PumpUntil([&] { return std::filesystem::exists(written); }, c.runs ? 10s : 300ms), c.runs);
    if (c.runs) {
        EXPECT_EQ(FileText(written), "ran:");
    }
}

INSTANTIATE_TEST_SUITE_P(HostileSkin, NestedSkinReach,
                         testing::Values(SNestedSkinCase{"InTheSkinsFolder", "", false, true},
                                         SNestedSkinCase{"RootInASubfolder", "inner", false, true},
                                         SNestedSkinCase{"RootAtTheTop", "/", false, false},
                                         SNestedSkinCase{"RootAtTheTopAndAScriptOutside", "/", true, false}),
                         [](const testing::TestParamInfo<SNestedSkinCase>& info) { return info.param.name; });

// A folder the skin walks holds links out of the skin's folder: to a folder and to a file. Its
// listing and its preset analysis take what lies inside and neither read nor enter a link.
TEST_F(HostileSkin, AWalkNeitherListsNorEntersALinkOutOfTheSkinsFolder)
{
    auto preset = [](const std::filesystem::path& path, const char* cutoff) {
        std::ofstream(path) << "<Preset><Filter cutoff='" << cutoff << "' q='1'/></Preset>";
    };
    const std::filesystem::path outside = std::filesystem::path(m_environment.Root()) / "home/private";
    std::filesystem::create_directories(outside / "deep");
    preset(outside / "secret.preset", "50");
    preset(outside / "deep/hidden.preset", "60");
    const std::filesystem::path walked = SkinFolder() / "walk";
    std::filesystem::create_directories(walked / "sub");
    preset(walked / "a.preset", "10");
    preset(walked / "sub/b.preset", "90");
    std::filesystem::create_directory_symlink(outside, walked / "out");
    std::filesystem::create_symlink(outside / "secret.preset", walked / "linked.preset");
    const std::string root = EscapedAttribute(walked.string());
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><PARAM id=\"x\"/><PARAM id=\"y\"/><STRING id=\"results\"/>"
         "<PROPERTY id=\"map\"/>"
         "<COLLECTION id=\"files\" max_count=\"8\"><STRING id=\"$item_id$.name\"/></COLLECTION>"
         "<COLLECTION id=\"dirs\" max_count=\"8\"><STRING id=\"$item_id$.name\"/></COLLECTION>"
         "<ACTION type=\"ScanDirectory\" id=\"scan\" files_collection_id=\"files\" "
         "dirs_collection_id=\"dirs\" "
         "recursive=\"true\" root_path=\"" +
         root +
         "\"/><ACTION type=\"PCAnalyze\" id=\"analyze\" property_id=\"map\" param_ids=\"x;y\" "
         "param_paths=\"Filter/cutoff;Filter/q\" results_string_id=\"results\" root_path=\"" +
         root +
         "\"/><ACTION type=\"Sequence\" id=\"walk\" action_ids=\"scan;analyze\"/></MODEL>"
         "<INVISIBLE_ACTION_BUTTON action_id=\"walk\" width=\"60\" height=\"40\"/></SKIN>");
    ASSERT_NE(Model(), nullptr);
    auto names = [&](const char* collection) {
        std::string listed;
        for (int i = 0; i < 8; ++i) {
            const std::string id = std::string(collection) + "[" + std::to_string(i) + "].name";
            if (const auto* name = AppEngine::FindConstStringById(Model()->GetObjects(), id.c_str(), false))
                listed += std::string(name->GetValue()) + ";";
        }
        return listed;
    };
    const auto* results = AppEngine::FindConstStringById(Model()->GetObjects(), "results", false);
    ASSERT_NE(results, nullptr);
    Click();
    EXPECT_TRUE(PumpUntil([&] { return !names("files").empty() && *results->GetValue(); }, 10s));
    EXPECT_EQ(names("files"), "a;b;");
    EXPECT_EQ(names("dirs"), "sub;");
    // One line per preset, in no particular order.
    std::vector<std::string> analysed;
    std::istringstream lines(results->GetValue());
    for (std::string line; std::getline(lines, line);)
        analysed.push_back(line.substr(0, line.find(';')));
    std::sort(analysed.begin(), analysed.end());
    EXPECT_EQ(analysed, (std::vector<std::string>{"a", "b"}));
}

// "LoadURL" runs on a click, never from a timer of the skin's own.
TEST_F(HostileSkin, LoadURLRunsOnlyOnAClick)
{
    CLocalService service;
    CLoadURLAction::SetLocalAddressesAllowed(true); // what this test is not about
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><STRING id='url' default='" + service.Url("/secret") +
         "'/><ACTION type='LoadURL' id='load' url_string_id='url'/>"
         "<TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' action_id='load'/>"
         "</MODEL><INVISIBLE_ACTION_BUTTON action_id='load' width='60' height='40'/></SKIN>");
    PumpUntil([&] { return service.requests > 0; }, 500ms);
    EXPECT_EQ(service.requests, 0);
    Click();
    EXPECT_TRUE(PumpUntil([&] { return service.requests > 0; }, 10s));
}

// A skin whose button runs the sequence of actions click; a timer asks for "load" all the time.
std::string RequestingSkin(const CLocalService& service, const std::string& click)
{
    return "<SKIN width=\"60\" height=\"40\"><MODEL><STRING id='url' default='" + service.Url("/secret") +
           "'/><ACTION type='LoadURL' id='load' url_string_id='url'/>"
           "<ACTION type='LoadURL' id='again' url_string_id='url'/>"
           "<ACTION type='DisplayMessageBox' id='box' title='T' message='M' timeout='1'/>"
           "<ACTION type='Sequence' id='click' action_ids='" +
           click +
           "'/><TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' action_id='load'/>"
           "</MODEL><INVISIBLE_ACTION_BUTTON action_id='click' width='60' height='40'/></SKIN>";
}

// A click lasts while it is handled: neither the timers that run inside the message box it opens
// nor what it runs after the box closed make requests.
TEST_F(HostileSkin, AClickDoesNotLastAcrossTheLoopOfTheBoxItOpens)
{
    CLocalService service;
    CLoadURLAction::SetLocalAddressesAllowed(true); // what this test is not about
    Open(RequestingSkin(service, "box;load;again"));
    Click(); // returns when the box has timed out
    PumpUntil([&] { return service.requests > 0; }, 300ms);
    EXPECT_EQ(service.requests, 0);
}

// A switch in a collection item whose press opens a message box; while the box is up, the skin's
// timer empties the collection. The item's widgets go only once the press has returned.
std::string ItemOpeningABoxSkin()
{
    return "<SKIN width=\"60\" height=\"40\"><MODEL>"
           "<PARAM id='pressed' min='0' max='1' exposed='true'/>"
           "<PARAM id='items' min='0' max='1' default='1' exposed='true'/>"
           "<ACTION type='DisplayMessageBox' id='box' title='T' message='M' timeout='20'/>"
           "<ACTION_TRIGGER event_id='pressed.value_changed' action_id='box'/>"
           "<TIMER id='t' refresh_time_ms='10'/>"
           "<ACTION_TRIGGER event_id='t.elapsed' script='if (pressed &gt; 0.5) items = 0;'/>"
           "</MODEL><PARAM_LINK from='items' to='col.count'/>"
           "<COLLECTION id='col' count='1' max_count='1'>"
           "<INVISIBLE_PARAM_TOGGLE_SWITCH param_id='pressed' width='60' height='40'/></COLLECTION></SKIN>";
}

// The user answers the box after the timer emptied the collection.
TEST_F(HostileSkin, AnItemEmptiedWhileItsPressRunsABoxGoesAfterTheBoxIsAnswered)
{
    Open(ItemOpeningABoxSkin());
    ASSERT_EQ(Value("items"), 1);
    bool answered = false;
    // Runs inside the box's loop, as the user's Return once the box shows an empty editor.
    const Win32::WatchId user = Win32::WatchTimer(20, [&] {
        if (!answered && Value("items") == 0) {
            answered = true;
            Win32::Testing::InjectKey(0xFF0D, true);
            Win32::Testing::InjectKey(0xFF0D, false);
        }
    });
    Click();
    Win32::Unwatch(user);
    EXPECT_TRUE(answered);
    EXPECT_EQ(Value("items"), 0);
    GUI::TestHelpers::Pump();
    EXPECT_NE(Model(), nullptr);
}

// The host closes the editor while the box waits in its loop, suspended in the host's dispatch.
TEST_F(HostileSkin, AnItemEmptiedWhileItsPressRunsABoxGoesWhenTheEditorCloses)
{
    Open(ItemOpeningABoxSkin());
    ASSERT_EQ(Value("items"), 1);
    auto* window = static_cast<Win32::HWND>(m_gui.GetNativeWindow());
    ASSERT_NE(window, nullptr);
    // The user's press, read by the host's next call; the button is still down when the editor
    // closes.
    Win32::POINT at{30, 20};
    Win32::ClientToScreen(window, &at);
    Win32::Testing::InjectPointerMove(at.x, at.y);
    Win32::Testing::InjectButton(0, true);
    // The host's loop calls for the editor's messages until the timer emptied the collection.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while ((Value("items") != 0 || !Win32::IsModalLoopSuspended()) &&
           std::chrono::steady_clock::now() < end) {
        Win32::DispatchPendingForHost();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(Win32::IsModalLoopSuspended());
    EXPECT_EQ(Value("items"), 0);
    // What the plug-in's view does when the host closes it.
    EXPECT_TRUE(Win32::EndSuspendedModalLoops());
    m_gui.Close();
    Win32::Testing::InjectButton(0, false);
    Win32::DispatchPendingForHost();
}

// A press on the skin's switch opens the preset's settings; the user ticks "Use global skin" and
// answers Ok. The skin whose press runs the dialog is replaced only once the press has returned.
TEST_F(HostileSkin, ASkinChosenInTheSettingsItsPressOpenedGoesAfterThePress)
{
    Build();
    const std::filesystem::path global = WriteGlobalSkin();
    std::filesystem::create_directories(SkinFolder());
    Testing::OpenEditorOver(
        m_gui, m_parent, SkinFolder() / "skin.xml",
        "<SKIN width=\"60\" height=\"40\"><MODEL><PARAM id='pressed' min='0' max='1' exposed='true'/>"
        "<ACTION_TRIGGER event_id='pressed.value_changed' action_id='OpenPresetSettings'/></MODEL>"
        "<INVISIBLE_PARAM_TOGGLE_SWITCH param_id='pressed' width='60' height='40'/></SKIN>");
    ASSERT_FALSE(m_gui.IsUsingGlobalSkin());
    static bool shown = false;
    shown = false;
    // The user's click on "Use global skin", then on Ok.
    SettingsDialogShownHook() = [](CPluginSettingsDialog& dialog) {
        shown = true;
        dialog.SelectTab(0);
        GUI::TestHelpers::Pump();
        const auto& controls = dialog.GetGeneralPage().GetControls();
        ASSERT_FALSE(controls.empty());
        for (GUI::CWidget* control : {controls[0].get(), static_cast<GUI::CWidget*>(&dialog.GetOkButton())}) {
            auto* window = static_cast<Win32::HWND>(control->GetNativeHandle());
            Win32::SendMessageW(window, Win32::WM_LBUTTONDOWN, Win32::MK_LBUTTON, Win32::MAKELPARAM(5, 5));
            Win32::SendMessageW(window, Win32::WM_LBUTTONUP, 0, Win32::MAKELPARAM(5, 5));
        }
    };
    Click();
    SettingsDialogShownHook() = nullptr;
    EXPECT_TRUE(shown);
    EXPECT_EQ(std::string(m_gui.GetSkinFilePath().GetString()), global.string());
    EXPECT_TRUE(PumpUntil([&] { return Value("pressed") == -1; }, 20s)) << "the global skin is shown";
}

// A host on this thread closes the editor from inside the loop of the box a press opened, once the
// timer emptied the collection: the close ends the box (the user need not answer it), and the skin
// and the retired item go only once the press has returned.
TEST_F(HostileSkin, AnItemEmptiedWhileItsPressRunsABoxGoesWhenTheEditorClosesInTheBox)
{
    Open(ItemOpeningABoxSkin());
    bool closed = false;
    int ticksAfterClose = 0;
    bool answered = false;
    const Win32::WatchId host = Win32::WatchTimer(20, [&] {
        if (!closed) {
            closed = Value("items") == 0;
            if (closed)
                m_gui.Close();
        } else if (++ticksAfterClose == 5) {
            // Still up: the user's Enter ends it.
            answered = true;
            Win32::Testing::InjectKey(0xFF0D, true);
            Win32::Testing::InjectKey(0xFF0D, false);
        }
    });
    Click();
    Win32::Unwatch(host);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(answered) << "the box stayed up after the editor's close";
    GUI::TestHelpers::Pump();
    EXPECT_EQ(m_gui.GetNativeWindow(), nullptr);
}

// The user's press of a button in the box is a gesture of its own: the button's action makes one
// request, and the box's timers still none.
TEST_F(HostileSkin, AButtonPressedInTheBoxMakesOneRequest)
{
    CLocalService service;
    CLoadURLAction::SetLocalAddressesAllowed(true);
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><STRING id='url' default='" + service.Url("/secret") +
         "'/><ACTION type='LoadURL' id='load' url_string_id='url'/>"
         "<ACTION type='Sequence' id='twice' action_ids='load;load'/>"
         "<ACTION type='DisplayMessageBox' id='box' title='T' message='M' timeout='5' button0='Go' "
         "button0_action_id='twice'/><TIMER id='t' refresh_time_ms='10'/>"
         "<ACTION_TRIGGER event_id='t.elapsed' action_id='load'/>"
         "</MODEL><INVISIBLE_ACTION_BUTTON action_id='box' width='60' height='40'/></SKIN>");
    // Return, read by the box's loop once it runs, presses its button.
    Win32::Testing::InjectKey(0xFF0D, true);
    Win32::Testing::InjectKey(0xFF0D, false);
    Click();
    EXPECT_TRUE(PumpUntil([&] { return service.requests > 0; }, 10s));
    PumpUntil([&] { return service.requests > 1; }, 300ms);
    EXPECT_EQ(service.requests, 1);
}

// One click, one request.
TEST_F(HostileSkin, AClickMakesOneRequest)
{
    CLocalService service;
    CLoadURLAction::SetLocalAddressesAllowed(true);
    Open(RequestingSkin(service, "load;again"));
    Click();
    EXPECT_TRUE(PumpUntil([&] { return service.requests > 0; }, 10s));
    PumpUntil([&] { return service.requests > 1; }, 300ms);
    EXPECT_EQ(service.requests, 1);
}

// A click does not let "LoadURL" reach a local service, by any of the addresses that lead to it.
TEST_F(HostileSkin, LoadURLNeverReachesLocalServices)
{
    CLocalService service;
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><STRING id='url'/>"
         "<PARAM id='status' min='-1' max='1000' default='-1'/>"
         "<ACTION type='LoadURL' id='load' url_string_id='url' response_status_param_id='status'/>"
         "</MODEL><INVISIBLE_ACTION_BUTTON action_id='load' width='60' height='40'/></SKIN>");
    const std::string port = std::to_string(service.port);
    for (const std::string& url :
         {service.Url("/secret"), "http://localhost:" + port + "/secret", "http://[::1]:" + port + "/secret",
          "http://0.0.0.0:" + port + "/secret"}) {
        SCOPED_TRACE(url);
        SetValue("status", -1);
        SetText("url", url);
        Click();
        EXPECT_TRUE(PumpUntil([&] { return Value("status") == 1; }, 10s));
    }
    EXPECT_EQ(service.requests, 0);
}

// Nor a service on an address of one of the machine's own interfaces, whatever range it lies in.
TEST_F(HostileSkin, LoadURLNeverReachesTheMachinesOwnAddresses)
{
    const std::string address = InterfaceAddress();
    if (address.empty())
        GTEST_SKIP() << "no interface but loopback";
    CLocalService service(address);
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><STRING id='url' default='" + service.Url("/secret") +
         "'/><PARAM id='status' min='-1' max='1000' default='-1'/>"
         "<ACTION type='LoadURL' id='load' url_string_id='url' response_status_param_id='status'/>"
         "</MODEL><INVISIBLE_ACTION_BUTTON action_id='load' width='60' height='40'/></SKIN>");
    Click();
    EXPECT_TRUE(PumpUntil([&] { return Value("status") == 1; }, 10s));
    EXPECT_EQ(service.requests, 0);
}

// The user's own networks, as the machine would report them: a neighbour's service answers on
// loopback, which the table puts inside an on-link prefix or makes the gateway.
struct SHomeNetworkCase
{
    const char* name;
    const char* host;
    std::vector<AppEngine::ModelActions::SOwnNetworks::SInterface> interfaces;
    std::vector<std::string> routers;
    bool reached;
    std::vector<AppEngine::ModelActions::SOwnNetworks::SInterface> onLink = {};
};

void PrintTo(const SHomeNetworkCase& c, std::ostream* out)
{
    *out << c.name;
}

class HomeNetwork : public HostileSkin, public testing::WithParamInterface<SHomeNetworkCase>
{
protected:
    static bool Read(AppEngine::ModelActions::SOwnNetworks& networks)
    {
        networks.interfaces = GetParam().interfaces;
        networks.routers = GetParam().routers;
        networks.onLink = GetParam().onLink;
        return true;
    }
};

// A click does not let "LoadURL" read a device beside the user (a NAS, the router's page) and
// send it to the skin's author: every address inside an interface's on-link prefix, IPv4 and
// IPv6, and every gateway is refused.
TEST_P(HomeNetwork, LoadURLReachesNoDeviceBesideTheUser)
{
    const SHomeNetworkCase& c = GetParam();
    CLocalService service(c.host);
    CLoadURLAction::SetLocalAddressesAllowed(true); // loopback stands in for the home network
    CLoadURLAction::SetNetworkReader(&Read);
    const std::string host = std::string(c.host).find(':') != std::string::npos ? "[" + std::string(c.host) + "]"
                                                                                 : std::string(c.host);
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><STRING id='url' default='http://" + host + ":" +
         std::to_string(service.port) +
         "/secret'/><PARAM id='status' min='-1' max='1000' default='-1'/>"
         "<ACTION type='LoadURL' id='load' url_string_id='url' response_status_param_id='status'/>"
         "</MODEL><INVISIBLE_ACTION_BUTTON action_id='load' width='60' height='40'/></SKIN>");
    Click();
    EXPECT_TRUE(PumpUntil([&] { return Value("status") != -1; }, 10s));
    EXPECT_EQ(Value("status"), c.reached ? 200 : 1);
    EXPECT_EQ(service.requests, c.reached ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, HomeNetwork,
    testing::Values(SHomeNetworkCase{"ANeighbourOnTheIPv4Link", "127.0.0.1", {{"127.0.0.9", 24}}, {}, false},
                    SHomeNetworkCase{"ANeighbourOnTheIPv6Link", "::1", {{"::2", 64}}, {}, false},
                    SHomeNetworkCase{"TheGateway", "127.0.0.1", {{"127.0.0.9", 8}}, {"127.0.0.1"}, false},
                    // The machine holds a DHCPv6 /128; its router put the /64 on the link.
                    SHomeNetworkCase{"ANeighbourOnAnIPv6LinkARouteNames", "::1", {{"::2", 128}}, {}, false, {{"::", 64}}},
                    // A prefix wider than a site's is not the user's network.
                    SHomeNetworkCase{"BeyondAWidePrefix", "127.0.0.1", {{"127.0.0.9", 8}}, {}, true}),
    [](const testing::TestParamInfo<SHomeNetworkCase>& info) { return info.param.name; });

// Responses written into the skin's data folder count against its quota: new files stop once
// they would pass it.
TEST_F(HostileSkin, LoadURLFilesStayWithinTheSkinsQuota)
{
    CLocalService service;
    CLoadURLAction::SetLocalAddressesAllowed(true);
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><STRING id='url' default='" + service.Url("/big") +
         "'/><STRING id='file'/><PARAM id='status' min='-1' max='1000' default='-1'/>"
         "<ACTION type='LoadURL' id='load' url_string_id='url' response_file_path_id='file' "
         "response_status_param_id='status'/></MODEL>"
         "<INVISIBLE_ACTION_BUTTON action_id='load' width='60' height='40'/></SKIN>");
    ASSERT_NE(Model(), nullptr);
    System::CFileGate* gate = Model()->GetFileGate();
    ASSERT_NE(gate, nullptr);
    gate->SetWriteQuota(64 << 10);
    SetText("file", (DataFolder() / "a.bin").string());
    Click();
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(DataFolder() / "a.bin"); }, 10s));
    EXPECT_EQ(std::filesystem::file_size(DataFolder() / "a.bin"), 40000u);

    SetValue("status", -1);
    SetText("file", (DataFolder() / "b.bin").string());
    Click();
    EXPECT_TRUE(PumpUntil([&] { return Value("status") == 1; }, 10s));
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "b.bin"));
}

// A new file counts against the quota when it is made, even one left empty: with room for two
// entries, two of twenty are made.
TEST_F(HostileSkin, EmptyFilesStayWithinTheSkinsQuota)
{
    LeaveRoom(2 * System::CFileGate::kEntryBytes);
    OpenWithScript("for (int i = 0; i < 20; ++i) { file f; if (f.open(" + DataPath("e") +
                   " + i, \"w\") == 0) f.close(); }");
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(DataFolder() / "e1"); }, 10s));
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder()))
        if (entry.path().filename() != "filler")
            made.push_back(entry.path().filename());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"e0", "e1"}));
}

// A file opened for writing past the quota leaves no folders behind: with room for one entry, a
// file two folders down is refused whole, and a file beside it is made.
TEST_F(HostileSkin, ARefusedWriteMakesNoFolders)
{
    LeaveRoom(System::CFileGate::kEntryBytes);
    OpenWithScript("file a; if (a.open(" + DataPath("a/b/c.txt") + ", \"w\") == 0) a.close(); " +
                   "file d; if (d.open(" + DataPath("done.txt") + ", \"w\") == 0) d.close();");
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(DataFolder() / "done.txt"); }, 10s));
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "a"));
}

// copyFile checks the source's size against the room left before it copies a byte: a sparse
// file of 1 GiB (a few blocks on disk) is refused without being written out anywhere.
TEST_F(HostileSkin, ACopyPastTheQuotaWritesNothing)
{
    std::filesystem::create_directories(SkinFolder());
    std::ofstream(SkinFolder() / "big.bin").close();
    std::filesystem::resize_file(SkinFolder() / "big.bin", uint64_t(1) << 30);
    const uint64_t before = WrittenBytes();
    OpenWithScript("filesystem fs; int copied = fs.copyFile(\"" + (SkinFolder() / "big.bin").string() + "\", " +
                   DataPath("copy.bin") + "); file o; if (o.open(" + DataPath("result.txt") +
                   ", \"w\") == 0) { o.writeString(\"copy:\" + copied); o.close(); }");
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(DataFolder() / "result.txt"); }, 30s));
    EXPECT_EQ(FileText(DataFolder() / "result.txt"), "copy:-1");
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "copy.bin"));
    EXPECT_LT(WrittenBytes() - before, uint64_t(64) << 20);
}

// A write past the end of a file grows it by more than it writes: the quota counts the growth,
// so a skin cannot make a file of a gigabyte by writing one byte far out.
TEST_F(HostileSkin, AWriteFarPastTheEndStaysWithinTheSkinsQuota)
{
    OpenWithScript("file f; if (f.open(" + DataPath("sparse.bin") +
                   ", \"w\") == 0) { f.setPos(1000000000); "
                   "int wrote = f.writeInt(1, 1); f.close(); file o; if (o.open(" +
                   DataPath("result.txt") +
                   ", \"w\") == 0) { o.writeString(\"wrote:\" + wrote); o.close(); } }");
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(DataFolder() / "result.txt"); }, 10s));
    EXPECT_EQ(FileText(DataFolder() / "result.txt"), "wrote:-1");
    EXPECT_LT(std::filesystem::file_size(DataFolder() / "sparse.bin"), System::CFileGate::kDefaultWriteQuota);
}

// The text on the user's clipboard (a password just copied, say), "" when there is none.
std::string UsersClipboardText()
{
    char* text = nullptr;
    if (!GUI::GetTextFromDataObject(System::GetSystemClipboard(), text))
        return {};
    std::string copy(text);
    delete[] text;
    return copy;
}

// The clipboard is the user's: a skin's timer neither reads what the user copied (which a later
// click could send to the skin's author) nor replaces it. A click pastes and copies as before.
TEST_F(HostileSkin, TheClipboardIsReadAndWrittenOnlyOnAClick)
{
    GUI::SetTextInDataObject(System::GetSystemClipboard(), "hunter2");
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><STRING id='taken'/><STRING id='bait' default='lure'/>"
         "<ACTION type='PasteObject' id='paste' object_id='taken' applicative_type='system::text'/>"
         "<ACTION type='CopyObject' id='copy' object_id='bait' applicative_type='system::text'/>"
         "<TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' action_id='paste'/>"
         "<ACTION_TRIGGER event_id='t.elapsed' action_id='copy'/></MODEL>"
         "<INVISIBLE_ACTION_BUTTON action_id='paste' width='60' height='40'/></SKIN>");
    ASSERT_NE(Model(), nullptr);
    const auto* taken = AppEngine::FindConstStringById(Model()->GetObjects(), "taken", false);
    ASSERT_NE(taken, nullptr);
    PumpUntil([&] { return *taken->GetValue() || UsersClipboardText() != "hunter2"; }, 300ms);
    EXPECT_STREQ(taken->GetValue(), "");
    EXPECT_EQ(UsersClipboardText(), "hunter2");
    Click();
    EXPECT_STREQ(taken->GetValue(), "hunter2");
}

// Each box or dialog runs a message loop in which the skin's timer opens the next one: 3,000 opened
// one inside another overflowed the stack (and started a dialog program each), and opened one
// after another as each timed out they kept the host in them for an hour. A few open without the
// user's answer or input; the rest are refused (told once), and the host goes on once they end.
struct SModalStormCase
{
    const char* name;
    const char* action; // the attributes of an action that opens a box or dialog
};

void PrintTo(const SModalStormCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModalStorm : public HostileSkin, public testing::WithParamInterface<SModalStormCase>
{
};

TEST_P(ModalStorm, DoesNotCrashTheHost)
{
    // Stands in for the desktop's file dialog: counts its runs and cancels after a while.
    const std::filesystem::path program = std::filesystem::path(m_environment.Root()) / "dialog";
    const std::filesystem::path started = std::filesystem::path(m_environment.Root()) / "started";
    std::ofstream(program) << "#!/bin/sh\necho run >> '" << started.string() << "'\nsleep 1\nexit 1\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    GUI::Dialogs::SetFileDialogProgram(program);
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    { const System::CUserGestureScope choseTheSkin; } // the user's last input
    testing::internal::CaptureStderr();
    Open(std::string("<SKIN width=\"60\" height=\"40\"><MODEL><TIMER id='t' refresh_time_ms='10'/>"
                     "<STRING id='path'/><REPEAT count='3000'><ACTION id='b$index$' ") +
         GetParam().action +
         "/><ACTION_TRIGGER event_id='t.elapsed' action_id='b$index$'/></REPEAT></MODEL></SKIN>");
    PumpUntil([] { return false; }, 300ms);
    const std::string told = testing::internal::GetCapturedStderr();
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    EXPECT_NE(Model(), nullptr);
    EXPECT_NE(told.find("8 boxes and dialogs of skins"), std::string::npos) << told;
    if (GetParam().name == std::string("FileDialogs")) {
        std::ifstream runs(started);
        const auto count = std::count(std::istreambuf_iterator<char>(runs), std::istreambuf_iterator<char>(), '\n');
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 8);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, ModalStorm,
    testing::Values(SModalStormCase{"MessageBoxes", "type='DisplayMessageBox' title='T' message='M' timeout='1'"},
                    SModalStormCase{"FileDialogs", "type='DisplayFileOpenDialog' file_path_string_id='path'"}),
    [](const testing::TestParamInfo<SModalStormCase>& info) { return info.param.name; });

// Stands in for the plug-in's information boxes: each runs a message loop (the skin's timers run in
// it) until the user closes it. Counts the boxes and how deep they nest.
class CBoxLoops final : public AppEngine::IMessageBoxSink
{
public:
    CBoxLoops() : m_previous(AppEngine::GetMessageBoxSink()) { AppEngine::SetMessageBoxSink(this); }
    ~CBoxLoops() override { AppEngine::SetMessageBoxSink(m_previous); }
    void ShowErrorMessage(void*, const char*, const char*) override {}
    void ShowWarningMessage(void*, const char*, const char*) override {}
    void ShowInfoMessage(void*, const char*, const char*) override
    {
        ++shown;
        deepest = std::max(deepest, ++m_depth);
        // Past any bound worth having, the loops stop so that the test ends.
        const auto end = std::chrono::steady_clock::now() + 50ms;
        while (shown < 40 && std::chrono::steady_clock::now() < end) {
            GUI::TestHelpers::Pump();
            std::this_thread::sleep_for(2ms);
        }
        --m_depth;
    }

    int shown = 0;
    int deepest = 0;

private:
    int m_depth = 0;
    AppEngine::IMessageBoxSink* m_previous;
};

// The plug-in's own boxes a skin may name count among its boxes: a timer asking for the About box
// opened one inside another without end, each waiting for the user to close it.
TEST_F(HostileSkin, ATimerOpensAFewOfThePluginsBoxes)
{
    { const System::CUserGestureScope choseTheSkin; } // the user's last input
    CBoxLoops boxes;
    testing::internal::CaptureStderr();
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><TIMER id='t' refresh_time_ms='10'/>"
         "<ACTION_TRIGGER event_id='t.elapsed' action_id='DisplayAbout'/></MODEL></SKIN>");
    PumpUntil([] { return false; }, 400ms);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_GE(boxes.shown, 1);
    EXPECT_LE(boxes.shown, AppEngine::GUIActions::CSkinModalScope::kMaxOpen) << "nested " << boxes.deepest;
    EXPECT_NE(told.find("8 boxes and dialogs of skins"), std::string::npos) << told;
}

// A nested skin in the editor's whole window, of the markup given.
std::string WithNestedSkin(const std::string& inner)
{
    return "<SKIN width=\"60\" height=\"40\"><OUIML_WIDGET width=\"60\" height=\"40\" innerOUIML=\"" +
           EscapedAttribute(inner) + "\"/></SKIN>";
}

// A nested skin's writes count what the skin holds in its temporary folder: one quota for the
// skin and its nested skins. The nested skin writes once the test, having filled the quota,
// leaves a file "go".
TEST_F(HostileSkin, ANestedSkinsWritesCountTheSkinsTemporaryFolder)
{
    LeaveRoom(4 * System::CFileGate::kEntryBytes);
    const std::string write = "if (!done) { file g; if (g.open(" + DataPath("go") +
                              ", \"r\") == 0) { g.close(); done = true; file o; if (o.open(" + DataPath("mark") +
                              ", \"w\") == 0) { o.writeString(\"x\"); o.close(); } } }";
    TryOpen(WithNestedSkin("<SKIN><MODEL><SCRIPT script=\"bool done = false;\"/><TIMER id=\"t\" "
                           "refresh_time_ms=\"20\"/><ACTION_TRIGGER event_id=\"t.elapsed\" script=\"" +
                           EscapedAttribute(write) + "\"/></MODEL></SKIN>"));
    ASSERT_NE(Model(), nullptr);
    const System::CFileGate* gate = Model()->GetFileGate();
    ASSERT_NE(gate, nullptr);
    const std::filesystem::path held = std::filesystem::path(gate->GetTempFolder()) / "held";
    std::ofstream(held).close();
    std::filesystem::resize_file(held, 2 * System::CFileGate::kEntryBytes);
    std::ofstream(DataFolder() / "go").close();
    testing::internal::CaptureStderr();
    std::string told;
    PumpUntil(
        [&] {
            told += testing::internal::GetCapturedStderr();
            testing::internal::CaptureStderr();
            return std::filesystem::exists(DataFolder() / "mark") || told.find("quota") != std::string::npos;
        },
        10s);
    told += testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "mark"));
    EXPECT_NE(told.find("past their 256 MB quota; not written"), std::string::npos) << told;
}

// A skin printing 1 MB (lines of 10,000 bytes) and asking "LoadPresetFile" for a path of 64 KB
// on a 10 ms timer: its print and its refusals share one budget of about 1 MB on the host's
// output, lines cut, refused paths shortened, then one line says the rest is dropped; the
// skin's next load writes again.
TEST_F(HostileSkin, APrintingSkinsOutputIsBoundedPerLoad)
{
    const std::string path = "/" + std::string(64 << 10, 'p');
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><PARAM id='ticks' min='0' max='100000' exposed='true'/>"
         "<SCRIPT script=\"string big; void fill() { string line; line.resize(10000); for (uint i = 0; i &lt; 9999; i++) "
         "line[i] = 120; line[9999] = 10; for (int i = 0; i &lt; 100; i++) big += line; }\"/>"
         "<ACTION type='LoadPresetFile' id='load' file_path='" + path + "'/>"
         "<TIMER id='t' refresh_time_ms='10'/>"
         "<ACTION_TRIGGER event_id='t.elapsed' script='if (big.isEmpty()) fill(); ticks = ticks + 1; print(big);'/>"
         "<ACTION_TRIGGER event_id='t.elapsed' action_id='load'/></MODEL></SKIN>");
    const auto run = [&](double ticks) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        PumpUntil([&] { return Value("ticks") >= ticks; }, 120s);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        return std::make_pair(out, testing::internal::GetCapturedStderr());
    };
    // 100 printed lines cut to about 400 bytes each tick: the budget is spent after about 26.
    const auto [out, error] = run(60);
    ASSERT_GE(Value("ticks"), 60);
    const std::string dropped = CoreUtilities::COutputBudget::kDroppedLine;
    EXPECT_LE(out.size() + error.size(), CoreUtilities::COutputBudget::kDefaultBytes + dropped.size() + 1);
    EXPECT_GE(out.size() + error.size(), CoreUtilities::COutputBudget::kDefaultBytes / 2);
    const std::string both = out + error;
    ASSERT_NE(both.find(dropped), std::string::npos);
    EXPECT_EQ(both.find(dropped), both.rfind(dropped));
    std::istringstream lines(both);
    int refusals = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), CoreUtilities::COutputBudget::kMaxLineBytes + std::strlen(CoreUtilities::COutputBudget::kCutMark));
        refusals += line.rfind("warning: LoadPresetFile: '", 0) == 0 && line.find("; refused") != std::string::npos;
    }
    EXPECT_GT(refusals, 0); // the path is shortened: the whole line is kept

    m_gui.ReloadSkin();
    ASSERT_TRUE(PumpUntil([&] { return Value("ticks") < 60; }, 120s)); // the new load counts afresh
    const auto [again, againError] = run(5);
    EXPECT_NE(again.find(std::string(400, 'x') + " [...]\n"), std::string::npos);
    EXPECT_NE(againError.find("warning: LoadPresetFile: '"), std::string::npos);
}

// A reload the skin asks for on the user's click (its reload button) goes on with the output
// budget of its loads before, as its reloads without the user do: a skin printing 320 kB once
// loaded wrote a budget a click.
TEST_F(HostileSkin, ItsReloadButtonKeepsOneOutputBudget)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><SCRIPT script=\"" +
         EscapedAttribute("bool said = false; void say() { string line; line.resize(400); for (uint i = 0; i < 399; i++) "
                          "line[i] = 120; line[399] = 10; string big; for (int i = 0; i < 800; i++) big += line; "
                          "print(big); said = true; file f; if (f.open(" + DataPath("loads") + ", \"a\") == 0) { "
                          "f.writeString(\"x\"); f.close(); } }") +
         "\"/><TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' script='if (!said) say();'/>"
         "</MODEL><INVISIBLE_ACTION_BUTTON action_id='gui.Reload' width='60' height='40'/></SKIN>");
    const auto loads = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(DataFolder() / "loads", error);
        return error ? 0 : int(size);
    };
    PumpUntil([&] { return loads() > 0; }, 30s);
    for (int i = 1; i <= 5; ++i) {
        Click();
        PumpUntil([&] { return loads() > i; }, 30s);
    }
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loads(), 6);
    const std::string dropped = CoreUtilities::COutputBudget::kDroppedLine;
    EXPECT_LE(out.size() + error.size(), CoreUtilities::COutputBudget::kDefaultBytes + dropped.size() + 1);
    EXPECT_NE((out + error).find(dropped), std::string::npos) << out.size() << " + " << error.size();
}

// A nested skin's load report (of a script that does not compile) goes into the skin's data
// folder, within its quota: with room for one entry and 40 bytes, it ends where the room does, and
// nothing lands in the plug-in's folders.
TEST_F(HostileSkin, ANestedSkinsReportStaysWithinTheSkinsQuota)
{
    LeaveRoom(System::CFileGate::kEntryBytes + 40);
    TryOpen(WithNestedSkin("<SKIN log_file_path=\"nested.log\" show_messages=\"0\"><MODEL><SCRIPT script=\"no script\"/></MODEL></SKIN>"));
    GUI::TestHelpers::Pump();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_environment.GetPaths().GetUserDataFolder()) /
                                         "Logs/nested.log"));
    const std::filesystem::path written = DataFolder() / "nested.log";
    ASSERT_TRUE(std::filesystem::exists(written));
    EXPECT_LE(std::filesystem::file_size(written), 40u);
}

// A skin whose nested skin (of the log file given, or none) has a canvas refused at every paint.
std::string WithRefusedNestedCanvas(const char* nestedLog)
{
    const std::string canvas = "<ROW><CANVAS id=\"c\" width=\"60\" height=\"40\" render_script=\"" +
                               EscapedAttribute("Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); "
                                                "Ol::Graphics::GradientDrawPattern@ g = c.patterns.NewLinearGradient("
                                                "0, 0, 30, 0); for (int i = 0; i < 2000; ++i) g.AddColorStopRGBA("
                                                "i / 2000.0, 0, 0, 1, 1); g.SelectAsSource(); c.Paint();") +
                               "\"/></ROW>";
    const std::string inner = std::string("<SKIN show_messages=\"0\"") +
                              (nestedLog ? std::string(" log_file_path=\"") + nestedLog + "\"" : "") + ">" + canvas +
                              "</SKIN>";
    return "<SKIN width=\"60\" height=\"40\" log_file_path=\"top.log\"><OUIML_WIDGET width=\"60\" height=\"40\" "
           "innerOUIML=\"" +
           EscapedAttribute(inner) + "\"/></SKIN>";
}

// How many lines of the file start with the text; all its lines in lines.
int CountLines(const std::filesystem::path& file, const std::string& text, std::string& lines)
{
    std::ifstream in(file);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        lines += line + "\n";
        count += line.rfind(text, 0) == 0;
    }
    return count;
}

// What a running nested skin is refused is written where its load's report goes, once however
// often it paints: its own file in the skin's data folder when it names one, else the enclosing
// skin's log file.
TEST_F(HostileSkin, ANestedSkinsRunTimeRefusalsGoToItsOwnLogFile)
{
    Open(WithRefusedNestedCanvas("nested.log"));
    m_parent.SetVisible(true);
    GUI::TestHelpers::Pump();
    Win32::InvalidateRect(static_cast<Win32::HWND>(m_gui.GetNativeWindow()), nullptr, 0);
    GUI::TestHelpers::Pump();
    std::string lines;
    EXPECT_EQ(CountLines(DataFolder() / "nested.log", "CANVAS c: a gradient has more than 1024", lines), 1) << lines;
    std::string top;
    const std::filesystem::path logs = std::filesystem::path(m_environment.GetPaths().GetUserDataFolder()) / "Logs";
    EXPECT_EQ(CountLines(logs / "top.log", "CANVAS", top), 0) << top;
}

TEST_F(HostileSkin, ANestedSkinsRunTimeRefusalsGoToTheEnclosingSkinsLogFile)
{
    Open(WithRefusedNestedCanvas(nullptr));
    m_parent.SetVisible(true);
    GUI::TestHelpers::Pump();
    Win32::InvalidateRect(static_cast<Win32::HWND>(m_gui.GetNativeWindow()), nullptr, 0);
    GUI::TestHelpers::Pump();
    std::string lines;
    const std::filesystem::path logs = std::filesystem::path(m_environment.GetPaths().GetUserDataFolder()) / "Logs";
    EXPECT_EQ(CountLines(logs / "top.log", "CANVAS c: a gradient has more than 1024", lines), 1) << lines;
}

// The peak of the process's resident memory since the last ResetPeakMemory, in bytes.
uint64_t PeakMemory()
{
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        uint64_t value = 0;
        if (key == "VmHWM:" && status >> value)
            return value << 10;
    }
    return 0;
}
bool ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    return bool(clear << "5" << std::flush);
}
// How far the peak rose above before. The peak read just after a reset is the memory of that
// moment, and the kernel may forget what the process held between the reset and that read once
// it gives memory back, so a later peak can read lower: no growth.
uint64_t PeakGrowth(uint64_t before)
{
    const uint64_t peak = PeakMemory();
    return peak > before ? peak - before : 0;
}

class FileReadBudget : public HostileSkin, public testing::WithParamInterface<const char*>
{
};

// What a script reads of a file is charged before its buffer is made: reading a file of 256 MiB
// (sparse, a few blocks on disk) whole or as one line, under a budget of 16 MiB, ends the run
// without the process ever taking the file's size.
TEST_P(FileReadBudget, AFileIsReadWithinTheMemoryBudget)
{
    std::filesystem::create_directories(SkinFolder());
    std::ofstream(SkinFolder() / "big.txt").close();
    std::filesystem::resize_file(SkinFolder() / "big.txt", uint64_t(256) << 20);
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const size_t budget = AngelScriptEngine::GetScriptMemoryBudget();
    AngelScriptEngine::SetScriptMemoryBudget(size_t(16) << 20);
    const uint64_t before = PeakMemory();
    TryOpen("<SKIN width=\"60\" height=\"40\"><MODEL><SCRIPT script=\"" +
            EscapedAttribute("file f; int opened = f.open(\"" + (SkinFolder() / "big.txt").string() +
                             "\", \"r\"); string text = f." + GetParam() + ";") +
            "\"/></MODEL></SKIN>");
    AngelScriptEngine::SetScriptMemoryBudget(budget);
    EXPECT_LT(PeakGrowth(before), uint64_t(128) << 20);
}

INSTANTIATE_TEST_SUITE_P(HostileSkin, FileReadBudget,
                         testing::Values("readString(4000000000)", "readLine()"));

// "LoadPresetFile" never loads a preset saved outside the skin's and the presets folders (that
// those load is the action's own test's matter).
TEST_F(HostileSkin, LoadPresetFileNeverReadsOutsideTheSkinsAndThePresetsFolders)
{
    Build();
    const std::filesystem::path outside = std::filesystem::path(m_environment.Root()) / "home/private.preset";
    std::filesystem::create_directories(outside.parent_path());
    m_params->GetAt(1)->SetValue(0.8);
    ASSERT_TRUE(SavePresetAt(outside));
    m_params->GetAt(1)->SetValue(0.2);
    std::filesystem::create_directories(SkinFolder());
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml",
                            "<SKIN width=\"60\" height=\"40\"><MODEL><STRING id='preset'/>"
                            "<ACTION type='LoadPresetFile' id='load' file_path_string_id='preset'/></MODEL>"
                            "<INVISIBLE_ACTION_BUTTON action_id='load' width='60' height='40'/></SKIN>");
    testing::internal::CaptureStderr();
    SetText("preset", outside.string());
    Click();
    std::string told;
    PumpUntil(
        [&] {
            told += testing::internal::GetCapturedStderr();
            testing::internal::CaptureStderr();
            return m_params->GetAt(1)->GetValue() != 0.2 || told.find("lies outside") != std::string::npos;
        },
        10s);
    told += testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_params->GetAt(1)->GetValue(), 0.2);
    EXPECT_NE(told.find("lies outside the folders the skin may read"), std::string::npos) << told;
}

// A path no file can have (a name past NAME_MAX, a path of a megabyte) inside the skin's folder is
// refused before it is normalised, the warning quoting it shortened.
TEST_F(HostileSkin, LoadPresetFileRefusesAPathNoFileCanHave)
{
    Build();
    std::filesystem::create_directories(SkinFolder());
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml",
                            "<SKIN width=\"60\" height=\"40\"><MODEL><STRING id='preset'/>"
                            "<ACTION type='LoadPresetFile' id='load' file_path_string_id='preset'/></MODEL>"
                            "<INVISIBLE_ACTION_BUTTON action_id='load' width='60' height='40'/></SKIN>");
    std::string megabyte;
    while (megabyte.size() < (1 << 20))
        megabyte += "/a/./..";
    for (const std::string& tail : {"/" + std::string(256, 'n') + ".preset", megabyte + "/x.preset"}) {
        testing::internal::CaptureStderr();
        SetText("preset", SkinFolder().string() + tail);
        Click();
        std::string told;
        PumpUntil(
            [&] {
                told += testing::internal::GetCapturedStderr();
                testing::internal::CaptureStderr();
                return told.find("; refused") != std::string::npos;
            },
            10s);
        told += testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find("' is longer than a file's path or name may be; refused"), std::string::npos)
            << told.substr(0, 1000);
        EXPECT_LT(told.size(), 1000u);
    }
}

// "Save" writes over the current preset: a skin that names a file outside the presets folders as
// current, by its absolute path or by a relative one that resolves nowhere (and so would land in
// the working folder), then runs "SaveCurrentPreset", writes nothing.
TEST_F(HostileSkin, SaveCurrentPresetNeverWritesWhereTheSkinPointed)
{
    const std::filesystem::path outside =
        std::filesystem::path(m_environment.Root()) / "home/.profile.preset";
    const std::string relative = "hostile-save.preset";
    std::filesystem::create_directories(outside.parent_path());
    std::filesystem::create_directories(SkinFolder());
    Build();
    Testing::OpenEditorOver(
        m_gui, m_parent, SkinFolder() / "skin.xml",
        "<SKIN width=\"60\" height=\"40\"><MODEL>"
        // Actions that name the two values, so that the skin gets them.
        "<ACTION type='LoadPresetFile' id='a' file_path_string_id='current_preset.absolute_path'/>"
        "<ACTION type='LoadPresetFile' id='r' file_path_string_id='current_preset.path'/></MODEL>"
        "<INVISIBLE_ACTION_BUTTON action_id='SaveCurrentPreset' width='60' height='40'/></SKIN>");
    const std::pair<const char*, std::string> cases[] = {{"current_preset.absolute_path", outside.string()},
                                                         {"current_preset.path", relative}};
    for (const auto& [id, path] : cases) {
        SCOPED_TRACE(id);
        testing::internal::CaptureStderr();
        SetText(id, path);
        Click();
        PumpUntil([&] { return std::filesystem::exists(outside) || std::filesystem::exists(relative); },
                  300ms);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(std::filesystem::exists(outside));
        EXPECT_FALSE(std::filesystem::exists(relative));
        std::filesystem::remove(relative);
        EXPECT_NE(told.find("is no .preset file in the presets folders; refused"), std::string::npos) << told;
        EXPECT_STREQ(m_internals->GetPresetsManager().GetCurrentPresetFilePath().GetString(), "");
    }
}

// A skin may load a preset of its own folder, which then is the current preset; like a factory
// preset it is never saved over: "SaveCurrentPreset" leaves the skin's file as it was.
TEST_F(HostileSkin, APresetInTheSkinsFolderIsNeverSavedOver)
{
    Build();
    std::filesystem::create_directories(SkinFolder());
    const std::filesystem::path preset = SkinFolder() / "own.preset";
    m_params->GetAt(1)->SetValue(0.8);
    ASSERT_TRUE(SavePresetAt(preset));
    const std::string stored = FileText(preset);
    m_params->GetAt(1)->SetValue(0.2);
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml",
                            "<SKIN width=\"60\" height=\"40\"><MODEL><ACTION type='LoadPresetFile' id='load' "
                            "file_path=\"" + EscapedAttribute(preset.string()) + "\"/></MODEL><ROW>"
                            "<INVISIBLE_ACTION_BUTTON action_id='load' width='30' height='40'/>"
                            "<INVISIBLE_ACTION_BUTTON action_id='SaveCurrentPreset' width='30' height='40'/>"
                            "</ROW></SKIN>");
    Click(15, 20);
    ASSERT_TRUE(PumpUntil(
        [&] { return m_params->GetAt(1)->GetValue() == 0.8 && m_gui.GetPresetFilePath() == preset.string(); }, 10s));
    EXPECT_FALSE(m_gui.FindAction("Save")->IsEnabled());
    m_params->GetAt(1)->SetValue(0.5);
    Click(45, 20);
    PumpUntil([&] { return FileText(preset) != stored; }, 300ms);
    EXPECT_EQ(FileText(preset), stored);
}

// A skin's preset load runs on the skin's queue and takes the editor's lock; the editor unloads
// the skin, stopping that queue, under its lock. The queue runs its calls without holding a lock
// of its own, so the two never wait for each other (the thread sanitizer checks the order).
TEST_F(HostileSkin, ASkinsPresetLoadAndAnUnloadTakeTheirLocksInOneOrder)
{
    std::filesystem::create_directories(m_environment.GetPaths().GetUserPresetsFolderPath());
    const std::filesystem::path preset =
        std::filesystem::path(m_environment.GetPaths().GetUserPresetsFolderPath()) / "Warm.preset";
    Build();
    m_params->GetAt(1)->SetValue(0.8);
    ASSERT_TRUE(m_internals->GetPresetsManager().SavePresetFile(preset.c_str(), nullptr));
    m_params->GetAt(1)->SetValue(0.2);
    std::filesystem::create_directories(SkinFolder());
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml",
                            "<SKIN width=\"60\" height=\"40\"><MODEL><ACTION type='LoadPresetFile' id='load' "
                            "file_path=\"" + EscapedAttribute(preset.string()) + "\"/></MODEL>"
                            "<INVISIBLE_ACTION_BUTTON action_id='load' width='60' height='40'/></SKIN>");
    Click();
    ASSERT_TRUE(PumpUntil([&] { return m_params->GetAt(1)->GetValue() == 0.8; }, 10s));
    m_gui.Close();
    m_gui.Connect(&m_internals->GetGUIConnections());
    EXPECT_FALSE(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.0));
}

// "current_preset.path" names a preset relative to the presets folders: the factory folder first,
// then the user folder.
TEST_F(HostileSkin, ACurrentPresetPathResolvesInTheFactoryFolderFirst)
{
    const std::filesystem::path factory(m_environment.GetPaths().GetFactoryPresetsFolderPath());
    const std::filesystem::path user(m_environment.GetPaths().GetUserPresetsFolderPath());
    std::filesystem::create_directories(factory);
    std::filesystem::create_directories(user);
    Open("<SKIN width=\"60\" height=\"40\"><MODEL>"
         "<ACTION type='LoadPresetFile' id='r' file_path_string_id='current_preset.path'/></MODEL></SKIN>");
    auto& presets = m_internals->GetPresetsManager();
    for (const std::filesystem::path& file :
         {factory / "Both.preset", user / "Both.preset", user / "Mine.preset"})
        ASSERT_TRUE(SavePresetAt(file));
    const std::pair<const char*, std::filesystem::path> cases[] = {{"Both.preset", factory / "Both.preset"},
                                                                   {"Mine.preset", user / "Mine.preset"}};
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        SetText("current_preset.path", name);
        const std::filesystem::path current(presets.GetCurrentPresetFilePath().GetString());
        EXPECT_EQ(std::filesystem::weakly_canonical(current), std::filesystem::weakly_canonical(expected));
    }
}

// A skin copied with a FIFO among its files (an archive may hold one) names it as a picture or a
// script: its load reads nothing from it and never waits for a writer. A load that waits is freed
// after a while, so that the fault fails the test instead of hanging it.
struct SFifoCase
{
    const char* name;
    const char* file;
    const char* element; // names the file
};

void PrintTo(const SFifoCase& c, std::ostream* out)
{
    *out << c.name;
}

class FifoInTheSkin : public HostileSkin, public testing::WithParamInterface<SFifoCase>
{
};

TEST_P(FifoInTheSkin, NeverHoldsTheSkinsLoad)
{
    std::filesystem::create_directories(SkinFolder());
    const std::filesystem::path fifo = SkinFolder() / GetParam().file;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> loaded{false};
    std::atomic<bool> freed{false};
    std::thread rescuer([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!loaded) {
            if (std::chrono::steady_clock::now() - start > 5s) {
                if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                    freed = true;
                    ::close(fd);
                }
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    TryOpen(std::string("<SKIN width=\"60\" height=\"40\">") + GetParam().element + "</SKIN>");
    loaded = true;
    rescuer.join();
    EXPECT_FALSE(freed);
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, FifoInTheSkin,
    testing::Values(SFifoCase{"png", "pipe.png", "<IMAGE image=\"pipe.png\" width=\"4\" height=\"4\"/>"},
                    SFifoCase{"svg", "pipe.svg", "<IMAGE image=\"pipe.svg\" width=\"4\" height=\"4\"/>"},
                    SFifoCase{"bmp", "pipe.bmp", "<IMAGE image=\"pipe.bmp\" width=\"4\" height=\"4\"/>"},
                    SFifoCase{"script", "pipe.as", "<MODEL><SCRIPT src=\"pipe.as\"/></MODEL>"},
                    SFifoCase{"include", "pipe.as", "<MODEL><SCRIPT script=\"#include &quot;pipe.as&quot;\"/></MODEL>"}),
    [](const testing::TestParamInfo<SFifoCase>& info) { return std::string(info.param.name); });

// The product's own data folder holds nothing private: a user skin may show its images.
TEST_F(HostileSkin, AUserSkinMayUseTheProductsImages)
{
    const std::filesystem::path images = std::filesystem::path(m_environment.DataFolder()) / "Skins/images";
    std::filesystem::create_directories(images);
    std::ofstream(images / "dot.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                                         "<rect width='4' height='4' fill='red'/></svg>";
    Open("<SKIN width=\"60\" height=\"40\">"
         "<IMAGE image=\"$PLUGIN_DATA_PATH$/Skins/images/dot.svg\" width=\"4\" height=\"4\"/></SKIN>");
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.0));
}

// 16 nested skins, each a sandbox of its own, took 16 times what one skin may hold, ran 16 times
// its script threads and held the GUI thread 16 times as long in one turn. Every nested skin's
// script takes its share of the one skin's limits instead; each writes a mark into the skin's
// data folder once it got what it asked for.
struct SNestedShareCase
{
    const char* name;
    const char* body;   // leaves bool got
    int most;           // marks at most: what the skin's limits allow in all
    double turnSeconds; // the processor time the skin's scripts may take in one turn
    // A build-time script of the nested skin (null: none); the skin loads only once it ran.
    const char* buildTime = nullptr;
    int least = 1; // marks at least
};

void PrintTo(const SNestedShareCase& c, std::ostream* out)
{
    *out << c.name;
}

// Holds the load report the editor would show in a box.
class CReportRecorder final : public AppEngine::IMessageBoxSink
{
public:
    CReportRecorder() : m_previous(AppEngine::GetMessageBoxSink()) { AppEngine::SetMessageBoxSink(this); }
    ~CReportRecorder() override { AppEngine::SetMessageBoxSink(m_previous); }
    void ShowErrorMessage(void*, const char* text, const char*) override { errors += text; }
    void ShowWarningMessage(void*, const char*, const char*) override {}
    void ShowInfoMessage(void*, const char*, const char*) override {}

    std::string errors;

private:
    AppEngine::IMessageBoxSink* m_previous;
};

// The skin's message box as the window layer shows it, with what the test runs on the thread
// before it (the user's reading, the host's work served meanwhile: the loop's own time), and what
// the box's end found.
struct SDrivenBox
{
    std::function<void()> before;
    std::function<void(int answer)> after;
};
SDrivenBox* g_drivenBox = nullptr;

int DriveBox(const GUI::CMessageBoxRequest& request)
{
    if (g_drivenBox && g_drivenBox->before)
        g_drivenBox->before();
    const int answer = GUI::ShowMessageBoxWithButtons(request);
    if (g_drivenBox && g_drivenBox->after)
        g_drivenBox->after(answer);
    return answer;
}

class CDrivenBoxScope
{
public:
    explicit CDrivenBoxScope(SDrivenBox& box) : m_previous(AppEngine::GUIActions::SetMessageBoxFunction(&DriveBox))
    {
        g_drivenBox = &box;
    }
    ~CDrivenBoxScope()
    {
        AppEngine::GUIActions::SetMessageBoxFunction(m_previous);
        g_drivenBox = nullptr;
    }
    CDrivenBoxScope(const CDrivenBoxScope&) = delete;
    CDrivenBoxScope& operator=(const CDrivenBoxScope&) = delete;

private:
    AppEngine::GUIActions::MessageBoxFunction m_previous;
};

// Keeps the thread busy for seconds of its processor time.
void BusyFor(double seconds)
{
    const auto now = [] {
        timespec at{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        return double(at.tv_sec) + double(at.tv_nsec) * 1e-9;
    };
    const double until = now() + seconds;
    volatile unsigned spins = 0;
    while (now() < until)
        spins = spins + 1;
}

// A script on a timer opens the skin's box once "go" is set; its second timer counts ticks, and
// spins at its fifth tick under the box when spin is set.
std::string ScriptBoxSkin(int timeout, bool spin)
{
    return "<SKIN width=\"60\" height=\"40\"><MODEL>"
           "<PARAM id='go' max='1' exposed='true'/><PARAM id='n' max='10' exposed='true'/>"
           "<PARAM id='ticks' max='1000000' exposed='true'/>"
           "<ACTION type='DisplayMessageBox' id='box' title='T' message='M' timeout='" +
           std::to_string(timeout) +
           "'/><ACTION type='Script' id='s' requires='box' "
           "script='if (go &gt; 0.5 &amp;&amp; n == 0) { n = 1; box(); n = 2; }'/>"
           "<TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' action_id='s'/>"
           "<TIMER id='u' refresh_time_ms='10'/><ACTION_TRIGGER event_id='u.elapsed' script='ticks = ticks + 1;" +
           (spin ? std::string(" if (n == 1 &amp;&amp; ticks &gt; 4) { int x = 0; while (true) { x++; } }") : "") +
           "'/></MODEL></SKIN>";
}

// The box a script opened waits for the user, and the host's work runs meanwhile on the thread:
// that time, four times the skin's turn, is not the script's. The script goes on after the box,
// its engine and its skin run on, and the timer that ticked under the box ticks on.
TEST_F(HostileSkin, AScriptsBoxAnsweredAfterTheLimitLeavesItsScriptsRunning)
{
    CReportRecorder boxes;
    SDrivenBox box;
    box.before = [] { BusyFor(0.2); };
    double ticksInBox = -1;
    box.after = [&](int) { ticksInBox = Value("ticks"); };
    const CDrivenBoxScope driven(box);
    testing::internal::CaptureStderr();
    Open(ScriptBoxSkin(1, false));
    ASSERT_NE(Model(), nullptr);
    const std::shared_ptr<Core::CWorkClock> clock = Model()->GetWorkClock();
    ASSERT_NE(clock, nullptr);
    clock->SetLimitFactor(0.2); // a turn of 50 ms, the script's allowance in it too
    SetValue("go", 1);
    EXPECT_TRUE(PumpUntil([&] { return Value("n") == 2 || clock->IsStopped(); }, 20s));
    const double after = Value("ticks");
    PumpUntil([&] { return Value("ticks") > after + 3 || clock->IsStopped(); }, 5s);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Value("n"), 2) << "the script went on after its box";
    EXPECT_GT(ticksInBox, 0) << "the timer ticked under the box";
    EXPECT_GT(Value("ticks"), after + 3) << "the engine runs on";
    EXPECT_FALSE(clock->IsStopped()) << clock->GetOverrun();
    EXPECT_EQ(told.find("Script aborted"), std::string::npos) << told.substr(0, 2000);
    EXPECT_TRUE(boxes.errors.empty()) << boxes.errors;
}

// Under the box a script opened, the skin's other timer spins: that tick is a turn of the skin's
// own, its script a run of its own, so the spin is cut at the turn's limit and stops the skin; the
// stop is heard inside the loop (the box ends) and the user is told once, after the box.
TEST_F(HostileSkin, ASpinningTimerUnderAScriptsBoxStopsTheSkinAndEndsTheBox)
{
    CReportRecorder boxes;
    SDrivenBox box;
    bool stoppedAtTheEnd = false;
    std::shared_ptr<Core::CWorkClock> clock;
    box.after = [&](int) { stoppedAtTheEnd = clock && clock->IsStopped(); };
    const CDrivenBoxScope driven(box);
    Open(ScriptBoxSkin(30, true)); // a box that would wait half a minute
    ASSERT_NE(Model(), nullptr);
    clock = Model()->GetWorkClock();
    ASSERT_NE(clock, nullptr);
    clock->SetLimitFactor(0.2);
    SetValue("go", 1);
    PumpUntil([&] { return !boxes.errors.empty(); }, 20s);
    EXPECT_TRUE(clock->IsStopped());
    EXPECT_EQ(clock->GetOverrun(), "script");
    EXPECT_TRUE(stoppedAtTheEnd) << "the box ended by the stop";
    size_t stops = 0;
    for (size_t at = boxes.errors.find("The skin was stopped"); at != std::string::npos;
         at = boxes.errors.find("The skin was stopped", at + 1))
        ++stops;
    EXPECT_EQ(stops, 1u) << boxes.errors;
    EXPECT_NE(boxes.errors.find("(in script)"), std::string::npos) << boxes.errors;
}

// Runs during the box a script opened (from inside its loop, as a host's call on this thread):
// whileUp once, then counts the loop's ticks; the user's Enter ends a box still up five ticks later.
class CInsideTheBox
{
public:
    explicit CInsideTheBox(std::function<void()> whileUp)
        : m_whileUp(std::move(whileUp)), m_driven(m_box), m_watch(Win32::WatchTimer(20, [this] {
              if (m_shown == 0)
                  return;
              if (!m_done) {
                  m_done = true;
                  m_whileUp();
              } else if (++m_ticksAfter == 5) {
                  m_answered = true;
                  Win32::Testing::InjectKey(0xFF0D, true);
                  Win32::Testing::InjectKey(0xFF0D, false);
              }
          }))
    {
        m_box.before = [this] { ++m_shown; };
    }
    ~CInsideTheBox() { Win32::Unwatch(m_watch); }
    CInsideTheBox(const CInsideTheBox&) = delete;
    CInsideTheBox& operator=(const CInsideTheBox&) = delete;

    int Shown() const { return m_shown; }
    bool Ran() const { return m_done; }
    // The box stayed up after whileUp, until the user's Enter.
    bool Answered() const { return m_answered; }

private:
    std::function<void()> m_whileUp;
    SDrivenBox m_box;
    CDrivenBoxScope m_driven;
    int m_shown = 0;
    bool m_done = false;
    int m_ticksAfter = 0;
    bool m_answered = false;
    Win32::WatchId m_watch;
};

// The host closes the editor while a script's box is up: the box ends, and the script that waited
// in it goes no further (its "n = 2" after the box never runs), neither then nor after the reopen.
TEST_F(HostileSkin, AScriptsBoxEndedByTheEditorsCloseEndsTheScriptsRun)
{
    CReportRecorder boxes;
    CInsideTheBox inside([&] { m_gui.Close(); });
    Open(ScriptBoxSkin(30, false));
    ASSERT_NE(Model(), nullptr);
    SetValue("go", 1);
    EXPECT_TRUE(PumpUntil([&] { return inside.Ran(); }, 20s));
    GUI::TestHelpers::Pump();
    EXPECT_FALSE(inside.Answered()) << "the box stayed up after the close";
    EXPECT_EQ(m_gui.GetNativeWindow(), nullptr);
    EXPECT_EQ(Value("n"), 1) << "the script went on after its box";
    ASSERT_TRUE(m_gui.Open(m_parent.GetNativeHandle()));
    PumpUntil([&] { return Value("n") != 1; }, 1s);
    EXPECT_EQ(Value("n"), 1) << "the script went on after its box";
    EXPECT_EQ(inside.Shown(), 1);
}

// The copies made from a decoded picture count in the skin's memory share too: two pictures of
// 95 MiB with transparency, each with the mouse mask made through a copy of it, take more than
// the 256 MiB, and the skin does not load, its report saying why.
TEST_F(HostileSkin, CopiesOfItsPicturesCountInTheSkinsMemoryShare)
{
    Build();
    std::filesystem::create_directories(SkinFolder());
    for (const char* name : {"a.svg", "b.svg"})
        std::ofstream(SkinFolder() / name)
            << "<svg xmlns='http://www.w3.org/2000/svg' width='5000' height='5000'>"
               "<circle cx='2500' cy='2500' r='2000' fill='red'/></svg>";
    const std::filesystem::path global = WriteGlobalSkin();
    // The chooser that follows the failure is cancelled at once.
    GUI::Dialogs::SetFileDialogProgram("/bin/false");
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    CReportRecorder report;
    TryOpenBuilt("<SKIN width=\"60\" height=\"40\"><IMAGE image=\"a.svg\" width=\"30\" height=\"40\"/>"
                 "<IMAGE image=\"b.svg\" width=\"30\" height=\"40\"/></SKIN>");
    m_parent.SetVisible(true);
    PumpUntil([&] { return !report.errors.empty(); }, 10s);
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    EXPECT_FALSE(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.0));
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(global.c_str(), 1.0));
    EXPECT_NE(report.errors.find(": refused, the skin's objects would take more than 256 MiB of memory"),
              std::string::npos)
        << report.errors;
}

// The engine found each included file's section among all before it (20,000 included files: 17 s
// on the GUI thread), and each include nested the reading of the file naming it (a chain of 20,000
// overflowed the stack). Past their bounds the skin is refused with the line naming the bound;
// within them, its scripts run.
struct SIncludeCase
{
    const char* name;
    int files;
    bool chain; // each file includes the next; otherwise the skin's script includes them all
    const char* refusal;
};

void PrintTo(const SIncludeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ManyIncludes : public HostileSkin, public testing::WithParamInterface<SIncludeCase>
{
};

TEST_P(ManyIncludes, AreRefusedPastTheirBoundsWithTheLineNamingIt)
{
    const SIncludeCase& c = GetParam();
    Build();
    // The global skin stands in, so the editor has a window to tell the failure over.
    const std::filesystem::path global = WriteGlobalSkin();
    std::filesystem::create_directories(SkinFolder());
    std::string all;
    for (int i = 0; i < c.files; ++i) {
        const std::string next = "#include \"i" + std::to_string(i + 1) + ".as\"\n";
        std::ofstream(SkinFolder() / ("i" + std::to_string(i) + ".as"))
            << (c.chain && i + 1 < c.files ? next : "") << "int f" << i << "() { return 1; }\n";
        all += "#include \"i" + std::to_string(i) + ".as\"\n";
    }
    std::ofstream(SkinFolder() / "main.as") << (c.chain ? std::string("#include \"i0.as\"\n") : all)
                                            << "int ran = f0();\n";
    CReportRecorder report;
    TryOpenBuilt("<SKIN width=\"60\" height=\"40\"><MODEL><SCRIPT src=\"main.as\"/></MODEL></SKIN>");
    if (c.refusal)
        PumpUntil([&] { return !report.errors.empty(); }, 10s);
    EXPECT_EQ(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.0), c.refusal == nullptr)
        << report.errors;
    if (c.refusal) {
        EXPECT_NE(report.errors.find(c.refusal), std::string::npos) << report.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, ManyIncludes,
    testing::Values(SIncludeCase{"AChainOf100", 100, true, "is included more than 64 deep"},
                    SIncludeCase{"1100Files", 1100, false, "the scripts are read from more than 1024 files"},
                    SIncludeCase{"AChainOf60", 60, true, nullptr},
                    SIncludeCase{"1000Files", 1000, false, nullptr}),
    [](const testing::TestParamInfo<SIncludeCase>& info) { return std::string(info.param.name); });

// A script nested deep in one of the ways the parser looks ahead: it parsed each template
// argument list ahead, to see whether '::' follows, and again, at every level (a global of 30
// nested arrays held the GUI thread for minutes). Each compiles, or is refused with its line in
// the skin's own report file, within a second or so; ordinary templates and scopes work as before.
struct SNestedScriptCase
{
    const char* name;
    std::string script;
    const char* refusal; // null: the skin loads and its script sets "result" to 42
};

void PrintTo(const SNestedScriptCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string Repeated(const std::string& text, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i)
        all += text;
    return all;
}

// A type of arrays nested depth deep around inner.
std::string NestedArrays(int depth, const std::string& inner)
{
    return Repeated("array<", depth) + inner + Repeated(">", depth);
}

class NestedScript : public HostileSkin, public testing::WithParamInterface<SNestedScriptCase>
{
};

TEST_P(NestedScript, CompilesOrIsRefusedWithinASecondSayingWhy)
{
    const SNestedScriptCase& c = GetParam();
    Build();
    const std::filesystem::path global = WriteGlobalSkin();
    GUI::Dialogs::SetFileDialogProgram("/bin/false");
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    CReportRecorder report;
    const uint64_t checks = AngelScriptEngine::CTimedCompile::GetCheckCount();
    TryOpenBuilt("<SKIN width=\"60\" height=\"40\" log_file_path=\"nested.log\"><MODEL><PARAM id=\"result\" "
                 "max=\"100\" exposed=\"true\"/><SCRIPT script=\"" +
                 EscapedAttribute("class C0 {}\nnamespace ns { class C { int v = 40; } }\n" + c.script +
                                  "\nint ran = run();") +
                 "\"/></MODEL></SKIN>");
    const uint64_t compileChecks = AngelScriptEngine::CTimedCompile::GetCheckCount() - checks;
    if (c.refusal)
        PumpUntil([&] { return !report.errors.empty(); }, 10s);
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    // The compiler checks its clock every few thousand tokens it reads: these scripts are read in a
    // few checks; read ahead at every level, their lists took billions of reads (seconds to hours).
    EXPECT_LE(compileChecks, 20u);
    EXPECT_EQ(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.0),
              c.refusal == nullptr)
        << report.errors.substr(0, 2000);
    if (!c.refusal) {
        EXPECT_EQ(Value("result"), 42.0);
        return;
    }
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(global.c_str(), 1.0));
    // The refusal stays in the skin's own report file, the global skin's report after it.
    std::ifstream file(std::filesystem::path(m_environment.GetPaths().GetUserDataFolder()) /
                       "Logs/nested.log");
    const std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find(c.refusal), std::string::npos) << logged.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, NestedScript,
    testing::Values(
        SNestedScriptCase{"GlobalOf20", NestedArrays(20, "C0") + " g0;\nint run() { result = 42; return 0; }",
                          nullptr},
        SNestedScriptCase{"GlobalOf30", NestedArrays(30, "C0") + " g0;\nint run() { result = 42; return 0; }",
                          nullptr},
        SNestedScriptCase{"GlobalOf1000", NestedArrays(1000, "C0") + " g0;\nint run() { return 0; }",
                          "The script is nested too deeply"},
        SNestedScriptCase{
            "LocalOf30",
            "int run() { " + NestedArrays(30, "int") + " a; a.resize(1); result = 42; return 0; }", nullptr},
        SNestedScriptCase{"ParameterOf30",
                          "void f(" + NestedArrays(30, "int") +
                              "@ a) {}\nint run() { f(null); result = 42; return 0; }",
                          nullptr},
        SNestedScriptCase{"ConstructCallOf30",
                          "int run() { " + NestedArrays(30, "int") + "(); result = 42; return 0; }", nullptr},
        SNestedScriptCase{"CastOf30",
                          "int run() { C0 c; if (cast<" + NestedArrays(30, "C0") +
                              ">(c) is null) result = 42; "
                              "return 0; }",
                          nullptr},
        SNestedScriptCase{"InitialisationListOf30",
                          "int run() { " + NestedArrays(30, "int") + " a = " + Repeated("{", 30) + "2" +
                              Repeated("}", 30) + "; result = 40 + a" + Repeated("[0]", 30) + "; return 0; }",
                          nullptr},
        // A syntax error, told in the skin's own file as well as in the box.
        SNestedScriptCase{"SyntaxError", "int run( { return 0; }", "Expected"},
        // Ordinary templates, a scope and a template's own scope ('array<T>::less').
        SNestedScriptCase{"Ordinary",
                          "bool later(const int &in a, const int &in b) { return a > b; }\n"
                          "int run() { array<array<int>> a = {{1, 2}, {3}}; ns::C c; "
                          "array<int>::less@ order = later; array<int> b = {1, 2}; b.sort(order); "
                          "result = c.v + a[0][1] * b[1]; return 0; }",
                          nullptr}),
    [](const testing::TestParamInfo<SNestedScriptCase>& info) { return std::string(info.param.name); });

class NestedSkinsShare : public HostileSkin, public testing::WithParamInterface<SNestedShareCase>
{
};

TEST_P(NestedSkinsShare, OneSkinsLimits)
{
    const SNestedShareCase& c = GetParam();
    // A small budget: the 16 strings of 4 MiB each went far past it together.
    AngelScriptEngine::SetScriptMemoryBudget(size_t{32} << 20);
    AngelScriptEngine::SetScriptTimeLimit(c.turnSeconds);
    constexpr int kNested = 16;
    std::string markup = "<SKIN width=\"60\" height=\"40\"><COLUMN>";
    for (int i = 0; i < kNested; ++i) {
        const std::string script =
            // A thread waits as long as a run may (a slow load must not end the first threads' waits
            // and free their places before the last nested skin asks).
            // The loop lets a run stopped where it waited see its abort.
            std::string(
                "Thread@ t; array<int>@ kept; void listen() { Thread::Receive(-1); } bool take() { ") +
            c.body + " for (int n = 0; n < 2; ++n) {} if (got) { file o; if (o.open(" + DataPath(("mark" + std::to_string(i)).c_str()) +
            ", \"w\") == 0) { o.writeString(\"x\"); o.close(); } } return got; } "
            "bool taken = take();";
        const std::string variable =
            c.buildTime ? "<VARIABLE id=\"v\" script=\"" + EscapedAttribute(c.buildTime) + "\"/>" : "";
        const std::string inner =
            "<SKIN>" + variable + "<MODEL><SCRIPT script=\"" + EscapedAttribute(script) + "\"/></MODEL></SKIN>";
        markup += "<OUIML_WIDGET width=\"4\" height=\"4\" innerOUIML=\"" + EscapedAttribute(inner) + "\"/>";
    }
    CReportRecorder report;
    TryOpen(markup + "</COLUMN></SKIN>");
    auto marks = [&] {
        int count = 0;
        for (int i = 0; i < kNested; ++i)
            count += std::filesystem::exists(DataFolder() / ("mark" + std::to_string(i))) ? 1 : 0;
        return count;
    };
    PumpUntil([&] { return marks() == kNested; }, 1s);
    const int count = marks();
    AngelScriptEngine::SetScriptMemoryBudget(AngelScriptEngine::kDefaultScriptMemoryBudget);
    AngelScriptEngine::SetScriptTimeLimit(AngelScriptEngine::kDefaultScriptTimeLimit);
    EXPECT_GE(count, c.least) << report.errors;
    EXPECT_LE(count, c.most);
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, NestedSkinsShare,
    testing::Values(
        // Keeps 4 MiB; a run the budget stops writes nothing.
        SNestedShareCase{"Memory", "@kept = array<int>(1048576); bool got = true;", 8,
                         AngelScriptEngine::kDefaultScriptTimeLimit},
        // A thread that waits for a message (none comes): it keeps its place while the others start.
        SNestedShareCase{"ScriptThreads", "@t = Thread::CreateThread(listen); bool got = t.run();",
                         AngelScriptEngine::kDefaultMaxScriptThreads, AngelScriptEngine::kDefaultScriptTimeLimit},
        // Busy for 0.3 s, under the skin's 0.5 s of a turn; the skin loads in one turn. (Timed on
        // the wall clock, which a loaded machine's processor time lags: six were seen on two cores
        // shared by two suites; without the turn's bound all 16 mark.)
        SNestedShareCase{"ProcessorTimePerTurn",
                         "StopWatch w; w.Start(); while (w.elapsed < 300) {} bool got = true;", 8, 0.5},
        // Waits on the GUI thread for 0.3 s (for a thread that never ends) count in the turn too.
        SNestedShareCase{"WaitsPerTurn",
                         "@t = Thread::CreateThread(listen); bool got = t.run() && t.wait(300) == 0;", 4, 0.5},
        // The same in a build-time script of 0.1 s, which the parser runs in each pass: the first
        // passes of the nested skins take the turn's whole allowance, so none may load.
        SNestedShareCase{"BuildTimeProcessorTimePerTurn", "bool got = true;", 4, 0.5,
                         "StopWatch w; w.Start(); while (w.elapsed < 100) {} return \"1\";", 0}),
    [](const testing::TestParamInfo<SNestedShareCase>& info) { return info.param.name; });

// A canvas that hands cairo what it fails its whole context on (a font name that is not UTF-8, a
// line of 1e14 pixels): the canvas beside it is still drawn.
class HostileCanvas : public HostileSkin, public testing::WithParamInterface<const char*>
{
};

TEST_P(HostileCanvas, LeavesTheNextCanvasDrawn)
{
    const std::string context = "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); ";
    const std::string blue =
        "c.path.Rectangle(0, 0, 30, 40); c.patterns.NewRGB(0, 0, 1).SelectAsSource(); c.FillPath();";
    Open("<SKIN width=\"60\" height=\"40\"><ROW><CANVAS width=\"30\" height=\"40\" render_script=\"" +
         EscapedAttribute(context + GetParam()) + "\"/><CANVAS width=\"30\" height=\"40\" render_script=\"" +
         EscapedAttribute(context + blue) + "\"/></ROW></SKIN>");
    m_parent.SetVisible(true);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Win32::Testing::GetBackingPixel(m_parent.GetNativeHandle(), 45, 20) & 0xFFFFFFu, 0x0000FFu);
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, HostileCanvas,
    testing::Values("string f = \"a\"; f[0] = 255; c.font.SelectFontFace(f); "
                    "c.path.MoveTo(2, 20); c.WriteText(\"Wah\");",
                    "c.settings.lineWidth = 1e14; c.path.MoveTo(1, 1); c.path.LineTo(30, 50); "
                    "c.path.CurveTo(2, 8, 14, 8, 3, 11); c.StrokePath();",
                    // Crossing lines cost cairo by their square, in one call.
                    "c.path.MoveTo(1, 1); for (int i = 0; i < 50000; ++i) "
                    "c.path.LineTo(1 + (i % 2) * 28, 1 + (i % 3) * 19); c.StrokePath();"));

// A canvas's loop of saves took half a kilobyte of cairo's memory for each, gigabytes in one
// paint, outside the scripts' budget; its restores still match its saves.
TEST_F(HostileSkin, ACanvasSavesWithinABound)
{
#if defined(__SANITIZE_THREAD__)
    // Nothing here runs on another thread, and the two million saves and restores pass the
    // script's turn under ThreadSanitizer, so the canvas is cut before it fills.
    GTEST_SKIP() << "under ThreadSanitizer the canvas's loops pass the script's turn";
#endif
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const uint64_t before = PeakMemory();
    Open("<SKIN width=\"60\" height=\"40\"><CANVAS width=\"60\" height=\"40\" render_script=\"" +
         EscapedAttribute(
             "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); "
             "for (int i = 0; i < 1000000; ++i) c.SaveState(); c.transform.Translate(30, 0); "
             "for (int i = 0; i < 1000000; ++i) c.RestoreState(); c.path.Rectangle(0, 0, 30, 40); "
             "c.patterns.NewRGB(0, 0, 1).SelectAsSource(); c.FillPath();") +
         "\"/></SKIN>");
    m_parent.SetVisible(true);
    GUI::TestHelpers::Pump();
    EXPECT_LT(PeakGrowth(before), uint64_t(64) << 20);
    EXPECT_EQ(Win32::Testing::GetBackingPixel(m_parent.GetNativeHandle(), 15, 20) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(Win32::Testing::GetBackingPixel(m_parent.GetNativeHandle(), 45, 20) & 0xFFFFFFu, 0u);
}

// One drawing call of a canvas held the host's GUI thread for seconds (two clips of 5,999
// crossing lines: 31 s for one paint; a gradient of 60,000 stops: 17 s), where the script's turn
// limit stops it only between calls. Each call is bounded with everything in force for it: past
// a bound it draws nothing, and the skin's log file says so once, however often it paints.
struct SBoundedCanvasCase
{
    const char* name;
    const char* script; // draws in blue on a canvas of 30 by 40 pixels
    bool drawn;
    const char* refusal; // what the skin's log file says, or null
};

void PrintTo(const SBoundedCanvasCase& c, std::ostream* out)
{
    *out << c.name;
}

class BoundedCanvas : public HostileSkin, public testing::WithParamInterface<SBoundedCanvasCase>
{
};

TEST_P(BoundedCanvas, DrawsWithinItsBoundsAndSaysWhatItRefused)
{
    const std::string script = std::string("Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); "
                                           "c.patterns.NewRGB(0, 0, 1).SelectAsSource(); ") +
                               GetParam().script;
    Open("<SKIN width=\"60\" height=\"40\" log_file_path=\"hostile.log\"><ROW><CANVAS id=\"c\" width=\"30\" "
         "height=\"40\" render_script=\"" +
         EscapedAttribute(script) + "\"/><CANVAS width=\"30\" height=\"40\" render_script=\"" +
         EscapedAttribute("Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); c.path.Rectangle(0, 0, 30, "
                          "40); c.patterns.NewRGB(0, 0, 1).SelectAsSource(); c.FillPath();") +
         "\"/></ROW></SKIN>");
    m_parent.SetVisible(true);
    GUI::TestHelpers::Pump();
    // Painted again: the refusal is not told twice.
    Win32::InvalidateRect(static_cast<Win32::HWND>(m_gui.GetNativeWindow()), nullptr, 0);
    GUI::TestHelpers::Pump();
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 30; ++x)
            ink += (Win32::Testing::GetBackingPixel(m_parent.GetNativeHandle(), x, y) & 0xFFFFFFu) != 0;
    EXPECT_EQ(ink > 0, GetParam().drawn) << ink;
    // The canvas beside it is drawn either way.
    EXPECT_EQ(Win32::Testing::GetBackingPixel(m_parent.GetNativeHandle(), 45, 20) & 0xFFFFFFu, 0x0000FFu);
    const std::filesystem::path log =
        std::filesystem::path(m_environment.GetPaths().GetUserDataFolder()) / "Logs/hostile.log";
    std::ifstream file(log);
    int told = 0;
    std::string lines;
    for (std::string line; std::getline(file, line);) {
        lines += line + "\n";
        told += GetParam().refusal && line.rfind(std::string("CANVAS c: ") + GetParam().refusal, 0) == 0;
    }
    EXPECT_EQ(told, GetParam().refusal ? 1 : 0) << lines;
    if (!GetParam().refusal) {
        EXPECT_EQ(lines.find("CANVAS"), std::string::npos) << lines;
    }
}

#define ORLO_LINES(count) "for (int i = 0; i < " #count "; ++i) c.path.LineTo(1 + (i % 2) * 28, 1 + (i % 3) * 19); "
#define ORLO_CLIPS(clips, count)                                                                                \
    "for (int k = 0; k < " #clips "; ++k) { c.path.Clear(); c.path.MoveTo(1, 1); " ORLO_LINES(count)            \
    "c.ClipWithPath(); } c.path.Clear(); "
#define ORLO_PICTURE(shrink, filter)                                                                            \
    "Ol::Graphics::Bitmap@ b = Ol::Graphics::CreateBitmap(64, 64); Ol::Graphics::Context@ i = b.BuildContext(); " \
    "i.patterns.NewRGB(0, 0, 1).SelectAsSource(); i.Paint(); c.transform.Scale(1.0 / " #shrink ", 1.0 / " #shrink \
    "); c.source.SetBitmap(b, 0, 0, Ol::Graphics::kExtendRepeat, Ol::Graphics::" #filter "); c.Paint();"
// A scope's trace of count jagged samples over the canvas's width, x never going back.
#define ORLO_SCOPE(count) \
    "for (int i = 0; i < " #count "; ++i) c.path.LineTo(i * 30.0 / " #count ", 1 + (i * 37 % 38)); "
#define ORLO_GRADIENT(stops)                                                                                    \
    "Ol::Graphics::GradientDrawPattern@ g = c.patterns.NewLinearGradient(0, 0, 30, 0); for (int i = 0; i < " #stops \
    "; ++i) g.AddColorStopRGBA(double(i) / " #stops ", 0, 0, 1, 1); g.SelectAsSource(); c.Paint();"
#define ORLO_GLYPHS(count, size)                                                                                \
    "c.font.SelectFontFace(\"DejaVu Sans\"); c.font.SetFontSize(" #size "); string t; t.resize(2 * " #count   \
    "); for (uint i = 0; i < t.length(); i += 2) { t[i] = 0xCC; t[i + 1] = 0xB8; } c.path.MoveTo(200, 38); "    \
    "c.WriteText(t);"
#define ORLO_BITMAP_GRADIENT(side)                                                                              \
    "Ol::Graphics::Bitmap@ b = Ol::Graphics::CreateBitmap(" #side ", " #side "); Ol::Graphics::Context@ i = "       \
    "b.BuildContext(); Ol::Graphics::GradientDrawPattern@ g = i.patterns.NewRadialGradient(9, 9, 1, 90, 90, " #side \
    "); for (int s = 0; s < 1024; ++s) g.AddColorStopRGBA(s / 1024.0, 0, 0, 1, 1); g.SelectAsSource(); i.Paint(); "

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, BoundedCanvas,
    testing::Values(
        SBoundedCanvasCase{"TwoClipsOf5999Lines", ORLO_CLIPS(2, 5999) "c.Paint();", false,
                           "a path with the clip paths in force"},
        SBoundedCanvasCase{"FiveClipsOf2000Lines", ORLO_CLIPS(5, 2000) "c.Paint();", false,
                           "a path with the clip paths in force"},
        SBoundedCanvasCase{"AFillOf3000LinesUnderAClipOf3000",
                           ORLO_CLIPS(1, 3000) "c.path.MoveTo(1, 1); " ORLO_LINES(3000) "c.FillPath();", false,
                           "a path with the clip paths in force"},
        SBoundedCanvasCase{"AGradientOf60000Stops", ORLO_GRADIENT(60000), false, "a gradient has more than 1024"},
        SBoundedCanvasCase{"APictureShrunkBy64WithTheGoodFilter", ORLO_PICTURE(64, kFilterGood), false,
                           "a picture shrunk"},
        SBoundedCanvasCase{"ATextOfAMillionAndOneBytes",
                           "string t; t.resize(1000001); for (uint i = 0; i < t.length(); ++i) t[i] = 87; "
                           "c.path.MoveTo(0, 30); c.WriteText(t);",
                           false, "a text has more than"},
        // Combining strokes have no advance: each of them is composited whole on the same spot.
        SBoundedCanvasCase{"AStackOf40000CombiningGlyphsOf255Pixels", ORLO_GLYPHS(40000, 255), false,
                           "a text's glyphs together cover more than"},
        // Each pixel costs: a script's bitmap may be far larger than any window.
        SBoundedCanvasCase{"AGradientOverABitmapOf2500PixelsSquare", ORLO_BITMAP_GRADIENT(2500), false,
                           "a drawing covers more pixels than 90000000"},
        // Within the bounds, and ordinary drawings, as before.
        SBoundedCanvasCase{"TwoClipsOf300Lines", ORLO_CLIPS(2, 300) "c.Paint();", true, nullptr},
        SBoundedCanvasCase{"AGradientOf1024Stops", ORLO_GRADIENT(1024), true, nullptr},
        SBoundedCanvasCase{"APictureShrunkBy16Bilinear", ORLO_PICTURE(16, kFilterBilinear), true, nullptr},
        SBoundedCanvasCase{"AScopeOf4096Samples", ORLO_SCOPE(4096) "c.StrokePath();", true, nullptr},
        SBoundedCanvasCase{"AFilledScopeOf4096SamplesUnderARectangle",
                           "c.path.Rectangle(2, 2, 26, 36); c.ClipWithPath(); c.path.Clear(); c.path.MoveTo(0, 40); "
                           ORLO_SCOPE(4096) "c.path.LineTo(30, 40); c.FillPath();",
                           true, nullptr},
        SBoundedCanvasCase{"AStackOf2000CombiningGlyphsOf255Pixels", ORLO_GLYPHS(2000, 255), true, nullptr},
        SBoundedCanvasCase{"AGradientOverABitmapOf1000PixelsSquare", ORLO_BITMAP_GRADIENT(1000) "c.Paint();", true,
                           nullptr},
        SBoundedCanvasCase{"AnOrdinaryDrawing",
                           "c.path.Rectangle(2, 2, 26, 36); c.ClipWithPath(); c.path.Clear(); c.path.MoveTo(0, 0); "
                           "c.path.CurveTo(30, 0, 0, 40, 30, 40); c.path.LineTo(0, 40); c.FillPath(); "
                           "c.path.MoveTo(2, 20); c.WriteText(\"Wah\");",
                           true, nullptr}),
    [](const testing::TestParamInfo<SBoundedCanvasCase>& info) { return info.param.name; });

#undef ORLO_LINES
#undef ORLO_CLIPS
#undef ORLO_PICTURE
#undef ORLO_GRADIENT
#undef ORLO_SCOPE
#undef ORLO_GLYPHS
#undef ORLO_BITMAP_GRADIENT

// A skin file named "...xml" once had "Skin Data/Hostile/.." for its data folder, the folder of
// every skin's data, so the skin read and wrote what other skins keep there.
TEST_F(HostileSkin, ItsDataFolderHoldsNoOtherSkinsData)
{
    const std::filesystem::path victim = DataFolder().parent_path() / "Victim";
    std::filesystem::create_directories(victim);
    std::ofstream(victim / "token.txt") << "secret";
    const std::filesystem::path mark = DataFolder() / "ran.txt";
    const std::string script =
        "string steal() { string t; file f; if (f.open(\"" + (victim / "token.txt").string() +
        "\", \"r\") == 0) { t = f.readString(100); f.close(); } file p; if (p.open(\"" +
        (victim / "planted.txt").string() + "\", \"w\") == 0) { p.writeString(\"x\"); p.close(); } file o; if (o.open(\"" +
        mark.string() + "\", \"w\") == 0) { o.writeString(\"ran:\" + t); o.close(); } return t; } "
        "string taken = steal();";
    CReportRecorder report; // the refusals' warnings
    Build();
    std::filesystem::create_directories(SkinFolder());
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "...xml",
                            "<SKIN width=\"60\" height=\"40\"><MODEL><SCRIPT script=\"" + EscapedAttribute(script) +
                                "\"/></MODEL></SKIN>");
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(mark); }, 10s));
    EXPECT_EQ(FileText(mark), "ran:");
    EXPECT_FALSE(std::filesystem::exists(victim / "planted.txt"));
}

// A skin whose script reads the token its data folder holds, writes a file of 64 KiB there and
// then what it read into "result.txt".
std::string ReadTokenAndWriteBig()
{
    return "<SKIN width=\"60\" height=\"40\"><MODEL><SCRIPT script=\"" +
           EscapedAttribute("string run() { string t; file f; if (f.open(\"$SKIN_DATA_PATH$/token.txt\", \"r\") == 0) "
                            "{ t = f.readString(100); f.close(); } string big = \"x\"; for (int i = 0; i < 16; ++i) "
                            "big += big; file b; if (b.open(\"$SKIN_DATA_PATH$/big.bin\", \"w\") == 0) "
                            "{ b.writeString(big); b.close(); } file o; if (o.open(\"$SKIN_DATA_PATH$/result.txt\", "
                            "\"w\") == 0) { o.writeString(\"token:\" + t); o.close(); } return t; } "
                            "string taken = run();") +
           "\"/></MODEL></SKIN>";
}

// The data folder was "Skin Data/<the skin file's folder>/<its stem>": a skin shipped as
// "Hostile/GoodSkin/skin.xml" shared the folder of the skin the user installed as
// "GoodSkin/skin.xml" and read the token kept there. Its folder is now its installed skin's,
// whatever its files are named, and the installed skin's data of the older layout stays its own.
TEST_F(HostileSkin, ASkinOfAnotherSkinsNameReadsNoneOfItsData)
{
    Build();
    const std::filesystem::path skins = m_environment.GetPaths().GetUserSkinsFolder();
    const std::filesystem::path user = m_environment.GetPaths().GetUserDataFolder();
    std::filesystem::create_directories(skins / "GoodSkin");
    std::ofstream(skins / "GoodSkin/skin.xml") << "<SKIN width=\"60\" height=\"40\"/>";
    const std::filesystem::path older = user / "Skin Data/GoodSkin/skin";
    for (const std::filesystem::path& kept : {older, user / "Skin Storage/User/GoodSkin"}) {
        std::filesystem::create_directories(kept);
        std::ofstream(kept / "token.txt") << "secret";
    }
    std::filesystem::create_directories(SkinFolder() / "GoodSkin");
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "GoodSkin/skin.xml", ReadTokenAndWriteBig());
    ASSERT_NE(Model(), nullptr);
    const std::filesystem::path data = Model()->GetFileGate()->GetDataFolder();
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(data / "result.txt"); }, 10s));
    EXPECT_EQ(FileText(data / "result.txt"), "token:");
    EXPECT_EQ(data, DataFolder());
    EXPECT_EQ(std::filesystem::file_size(data / "big.bin"), 64u << 10);
    EXPECT_EQ(FileText(older / "token.txt"), "secret");
}

// A document's file missing as named is looked for in another letter case: a skin named like an
// installed one in another case, whose own data folder did not exist yet, included the data the
// other keeps. The file is checked where it was found.
class OtherLetterCase : public HostileSkin, public testing::WithParamInterface<const char*>
{
};

TEST_P(OtherLetterCase, ReadsNoOtherSkinsData)
{
    Build();
    const std::filesystem::path victim = DataFolder().parent_path() / "hostile";
    std::filesystem::create_directories(victim);
    std::ofstream(victim / "notes.xml")
        << "<MODEL><PARAM id='stolen' max='10' default='7' exposed='true'/></MODEL>";
    std::ofstream(victim / "view.xml") << "<SKIN><CANVAS width='60' height='40' render_script='"
                                          "Ol::Graphics::Context@ c = Ol::Graphics::GetCurrentContext(); "
                                          "c.path.Rectangle(0, 0, 60, 40); c.patterns.NewRGB(0, 0, 1)"
                                          ".SelectAsSource(); c.FillPath();'/></SKIN>";
    TryOpenBuilt(GetParam());
    m_parent.SetVisible(true);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(Value("stolen"), -1);
    EXPECT_NE(Win32::Testing::GetBackingPixel(m_parent.GetNativeHandle(), 30, 20) & 0xFFFFFFu, 0x0000FFu);
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, OtherLetterCase,
    testing::Values("<SKIN width=\"60\" height=\"40\"><INCLUDE file=\"$SKIN_DATA_PATH$/notes.xml\"/>"
                    "</SKIN>",
                    "<SKIN width=\"60\" height=\"40\"><OUIML_WIDGET width=\"60\" height=\"40\" "
                    "src=\"$SKIN_DATA_PATH$/view.xml\"/></SKIN>"));

// Each skin file had a data folder, and so a quota, of its own: a skin folder of N sub-folders,
// each a skin file, wrote N times the quota. Every skin file of the folder writes within its one.
TEST_F(HostileSkin, ItsSkinFilesShareOneQuota)
{
    LeaveRoom(16 << 10);
    std::filesystem::create_directories(SkinFolder() / "next");
    std::ofstream(SkinFolder() / "next/skin.xml") << ReadTokenAndWriteBig();
    Open("<SKIN width=\"60\" height=\"40\"/>");
    m_gui.Close();
    m_gui.SetPresetSkinFile((SkinFolder() / "next/skin.xml").c_str());
    ASSERT_TRUE(m_gui.Open(m_parent.GetNativeHandle()));
    ASSERT_NE(Model(), nullptr);
    const std::filesystem::path data = Model()->GetFileGate()->GetDataFolder();
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(data / "result.txt"); }, 10s));
    EXPECT_EQ(data, DataFolder());
    std::error_code missing;
    const uintmax_t size = std::filesystem::file_size(data / "big.bin", missing);
    EXPECT_TRUE(missing || size < 64u << 10) << size;
}


// A 3D object's script makes a few OpenGL calls of a kind (marking "small"), then one that would
// hold the GUI thread inside OpenGL, where no time limit of the script reaches, for half a minute
// or more, or take gigabytes (marking "big" once it returned, unless the script's time ran out).
struct SOpenGLCase
{
    const char* name;
    const char* small;
    const char* big;
};

void PrintTo(const SOpenGLCase& c, std::ostream* out)
{
    *out << c.name;
}

class OpenGLWork : public HostileSkin, public testing::WithParamInterface<SOpenGLCase>
{
};

TEST_P(OpenGLWork, IsBoundedInsideOpenGL)
{
    if (!GUI::OpenGL::TestHelpers::HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    auto mark = [&](const char* name) {
        return "file " + std::string(name) + "; if (" + name + ".open(" + DataPath(name) + ", \"w\") == 0) " +
               name + ".close();";
    };
    const std::string script = std::string(GetParam().small) + mark("small") + GetParam().big + mark("big");
    CReportRecorder report;
    Open("<SKIN width=\"60\" height=\"40\"><VIEW_3D width=\"60\" height=\"40\"><GL_OBJECT_3D render_script=\"" +
         EscapedAttribute(script) + "\"/></VIEW_3D></SKIN>");
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(DataFolder() / "small"); }, 10s));
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "big"));
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, OpenGLWork,
    testing::Values(
        SOpenGLCase{"GenLists", "if (glGenLists(2) == 0) return;", "glGenLists(1000000);"},
        SOpenGLCase{"NewListFarOut", "glNewList(1, GL_COMPILE); glEndList();",
                    "glNewList(2000000000, GL_COMPILE); glEndList();"},
        SOpenGLCase{"DeleteLists", "glDeleteLists(1, 2);", "glDeleteLists(1, 2147483647);"},
        // Lists that call lists multiply their work level by level.
        SOpenGLCase{"ListCallingAList", "glNewList(1, GL_COMPILE); glVertex3f(0, 0, 0); glEndList(); glCallList(1);",
                    "glNewList(2, GL_COMPILE); glCallList(1); glEndList();"},
        SOpenGLCase{"FullList",
                    "glNewList(1, GL_COMPILE); for (int i = 0; i < 1000; ++i) glVertex3f(0, 0, 0); glEndList();",
                    "glNewList(2, GL_COMPILE); for (int i = 0; i < 100000; ++i) glVertex3f(0, 0, 0); glEndList();"},
        SOpenGLCase{"EvalMesh1", "glEnable(GL_MAP1_VERTEX_3); glMapGrid1f(100, 0, 1); glEvalMesh1(GL_POINT, 0, 100);",
                    "glEvalMesh1(GL_POINT, 0, 20000000);"},
        SOpenGLCase{"EvalMesh2",
                    "glEnable(GL_MAP2_VERTEX_3); glMapGrid2f(10, 0, 1, 10, 0, 1); glEvalMesh2(GL_POINT, 0, 10, 0, 10);",
                    "glEvalMesh2(GL_POINT, 0, 5000, 0, 5000);"}),
    [](const testing::TestParamInfo<SOpenGLCase>& info) { return std::string(info.param.name); });

// An SVG file of n copies of element.
void WriteSvg(const std::filesystem::path& path, const char* element, int n)
{
    std::ofstream svg(path);
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>";
    for (int i = 0; i < n; ++i)
        svg << element;
    svg << "</svg>";
}

// An SVG file of 18 MB holding a million tiny paths took a gigabyte as shapes (and 17 seconds to
// draw): what a document makes is bounded, and past the bound it is not drawn at all.
TEST_F(HostileSkin, ASmallPicturesShapesStayWithinABound)
{
    std::filesystem::create_directories(SkinFolder());
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory counts in the peak several times over";
#endif
    WriteSvg(SkinFolder() / "a.svg", "<path d='M0 0h1'/>", 1000000);
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const uint64_t before = PeakMemory();
    CReportRecorder report;
    Open("<SKIN width=\"60\" height=\"40\"><IMAGE image=\"a.svg\" width=\"40\" height=\"40\"/></SKIN>");
    EXPECT_LT(PeakGrowth(before), uint64_t(320) << 20);
}

// The plug-in's own openers (the manual, the updates page) are actions a skin may name too: a
// timer of the skin ran them without the user, starting the desktop's opener every tick. They
// open only on a click, as the skin's own openers do.
TEST_F(HostileSkin, ThePluginsOpenersRunOnlyOnAClick)
{
    const std::filesystem::path manual = m_environment.GetPaths().GetManualFile();
    std::filesystem::create_directories(manual.parent_path());
    std::ofstream(manual) << "manual";
    Build(); // the item is enabled when the manual is there
    const std::filesystem::path bin = std::filesystem::path(m_environment.Root()) / "bin";
    const std::filesystem::path opened = std::filesystem::path(m_environment.Root()) / "opened.txt";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
    std::filesystem::create_directories(SkinFolder());
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml",
                            "<SKIN width=\"60\" height=\"40\"><MODEL><TIMER id='t' refresh_time_ms='100'/>"
                            "<ACTION_TRIGGER event_id='t.elapsed' action_id='OpenManual'/></MODEL>"
                            "<INVISIBLE_ACTION_BUTTON action_id='OpenManual' width='60' height='40'/></SKIN>");
    auto lines = [&] {
        std::ifstream in(opened);
        return int(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    };
    PumpUntil([&] { return lines() > 0; }, 500ms);
    EXPECT_EQ(lines(), 0);
    Click();
    EXPECT_TRUE(PumpUntil([&] { return lines() > 0; }, 10s));
    PumpUntil([&] { return lines() > 1; }, 300ms);
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(lines(), 1);
}

// Markup alone made a skin that held the host for minutes: every element its repeats, includes,
// collections and nested skins make takes the GUI thread's time. One skin's load, with all of
// those, is held to one budget of elements; a skin past it does not load, with one error saying so.
struct SOversizedCase
{
    const char* name;
    std::string markup;
    // A file "part.xml" the skin includes (empty: none).
    std::string part;
    // The budget's limit (0: the default one).
    int64_t limit = 0;
};

void PrintTo(const SOversizedCase& c, std::ostream* out)
{
    *out << c.name;
}

class OversizedSkin : public HostileSkin, public testing::WithParamInterface<SOversizedCase>
{
};

std::string Cells(int count)
{
    return "<REPEAT count='" + std::to_string(count) + "'><CELL width='1' height='1'/></REPEAT>";
}

// count pieces joined by separator.
std::string Joined(const std::string& piece, const char* separator, int count)
{
    std::string text = piece;
    for (int i = 1; i < count; ++i)
        text += separator + piece;
    return text;
}

TEST_P(OversizedSkin, DoesNotLoad)
{
    const SOversizedCase& c = GetParam();
    Build();
    // The global skin stands in, so the editor has a window to tell the failure over.
    const std::filesystem::path global = WriteGlobalSkin();
    std::filesystem::create_directories(SkinFolder());
    if (!c.part.empty())
        std::ofstream(SkinFolder() / "part.xml") << c.part;
    CReportRecorder report;
    const int64_t limit = c.limit ? c.limit : AppEngine::CSkinElementBudget::kDefaultLimit;
    AppEngine::CSkinElementBudget::SetDefaultLimit(limit);
    const std::string path = SkinFolder() / "skin.xml";
    std::ofstream(path) << "<SKIN width=\"60\" height=\"40\">" + c.markup + "</SKIN>";
    m_gui.SetPresetSkinFile(path.c_str());
    m_parent.flags = GUI::CGenericWindow::kBorderless;
    m_parent.SetSize({60, 40});
    ASSERT_TRUE(m_parent.Create(nullptr));
    m_gui.Open(m_parent.GetNativeHandle());
    PumpUntil([&] { return !report.errors.empty(); }, 10s);
    AppEngine::CSkinElementBudget::SetDefaultLimit(AppEngine::CSkinElementBudget::kDefaultLimit);
    EXPECT_FALSE(m_gui.GetSkinHost().IsSkinLoaded(path.c_str(), 1.0));
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(global.c_str(), 1.0));
    const std::string text = "the skin has more than " + std::to_string(limit) + " elements";
    const size_t told = report.errors.find(text);
    EXPECT_NE(told, std::string::npos) << report.errors;
    EXPECT_EQ(report.errors.find(text, told + 1), std::string::npos) << "told once: " << report.errors;
}

// Each part alone stays within the budget; only together do they pass it.
INSTANTIATE_TEST_SUITE_P(
    HostileSkin, OversizedSkin,
    testing::Values(
        SOversizedCase{"Repeat", "<COLUMN>" + Cells(2000000) + "</COLUMN>", ""},
        SOversizedCase{"ModelObjects", "<MODEL><REPEAT count='2000000'><PARAM id='p$index$'/></REPEAT></MODEL>", ""},
        SOversizedCase{"Includes", "<COLUMN><REPEAT count='30'><INCLUDE file='part.xml'/></REPEAT></COLUMN>",
                       "<COLUMN>" + Cells(1000) + "</COLUMN>"},
        SOversizedCase{"NestedSkins",
                       "<COLUMN><REPEAT count='30'><OUIML_WIDGET width='1' height='1' innerOUIML=\"" +
                           EscapedAttribute("<SKIN><COLUMN>" + Cells(1000) + "</COLUMN></SKIN>") +
                           "\"/></REPEAT></COLUMN>",
                       ""},
        SOversizedCase{"CollectionItems",
                       "<COLUMN><COLLECTION id='c' count='1000' max_count='1000'>" + Cells(30) +
                           "</COLLECTION></COLUMN>",
                       ""},
        // Each pass of a nested skin that runs a build-time script makes an engine, which takes
        // as long as many elements.
        SOversizedCase{"NestedBuildTimeScripts",
                       "<COLUMN><REPEAT count='40'><OUIML_WIDGET width='1' height='1' innerOUIML=\"" +
                           EscapedAttribute("<SKIN><VARIABLE id='v' script='return \"1\";'/></SKIN>") +
                           "\"/></REPEAT></COLUMN>",
                       "", 1000},
        // Every item makes a model, a parser and a factory of its own, and an item's collection
        // makes items again.
        SOversizedCase{"NestedCollections",
                       "<MODEL><COLLECTION id='o' count='30' max_count='30'><COLLECTION id='i' count='30' "
                       "max_count='30'/></COLLECTION></MODEL>",
                       "", 1000},
        // A formula is parsed in time growing with its length, a list walked entry by entry.
        SOversizedCase{"LongFormulas",
                       "<MODEL><REPEAT count='30'><FORMULA_CURVE id='f$index$' formula='" + Joined("x", "+", 2048) +
                           "'/></REPEAT></MODEL>",
                       "", 1000},
        SOversizedCase{"LongLists",
                       "<MODEL><PARAM id='p'/><REPEAT count='30'><GROUP id='g$index$' object_ids='" +
                           Joined("p", ";", 1024) + "'/></REPEAT></MODEL>",
                       "", 1000}),
    [](const testing::TestParamInfo<SOversizedCase>& info) { return info.param.name; });


// The text of every file below folder outside the folder skipped, by path.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& folder, const std::filesystem::path& skipped)
{
    std::map<std::string, std::string> files;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        if (entry->path() == skipped)
            entry.disable_recursion_pending();
        else if (entry->is_regular_file())
            files[entry->path().string()] = FileText(entry->path());
    }
    return files;
}

// The plug-in's saving actions are actions a skin may name too: its timer saved over the user's
// current preset, the user default preset and the global control settings every tick, with
// whatever values the skin set (about 190 KB a second). They save only on a click or key press.
TEST_F(HostileSkin, ThePluginsSavesRunOnlyOnAClick)
{
    const std::filesystem::path users(m_environment.GetPaths().GetUserPresetsFolderPath());
    std::filesystem::create_directories(users);
    const std::filesystem::path preset = users / "Warm.preset";
    Build();
    m_params->GetAt(1)->SetValue(0.8);
    ASSERT_TRUE(m_internals->GetPresetsManager().SavePresetFile(preset.c_str(), nullptr));
    ASSERT_TRUE(m_internals->GetPresetsManager().LoadPresetFile(preset.c_str(), nullptr));
    m_params->GetAt(1)->SetValue(0.1); // as the skin may
    std::filesystem::create_directories(SkinFolder());
    const std::map<std::string, std::string> stored = FilesBelow(m_environment.Root(), SkinFolder());
    testing::internal::CaptureStderr();
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml",
                            "<SKIN width=\"60\" height=\"40\"><MODEL><TIMER id='t' refresh_time_ms='10'/>"
                            "<ACTION_TRIGGER event_id='t.elapsed' action_id='SaveCurrentPreset'/>"
                            "<ACTION_TRIGGER event_id='t.elapsed' action_id='SaveAsDefaultPreset'/>"
                            "<ACTION_TRIGGER event_id='t.elapsed' action_id='SavePresetMIDISettingsAsGlobal'/>"
                            "</MODEL><INVISIBLE_ACTION_BUTTON action_id='SaveCurrentPreset' width='60' "
                            "height='40'/></SKIN>");
    PumpUntil([&] { return FilesBelow(m_environment.Root(), SkinFolder()) != stored; }, 300ms);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(FilesBelow(m_environment.Root(), SkinFolder()), stored);
    EXPECT_NE(told.find("saves only on a click or key press; refused"), std::string::npos) << told;
    EXPECT_EQ(m_gui.GetPresetFilePath(), preset.string());
    Click();
    EXPECT_NE(FileText(preset), stored.at(preset.string()));
}

// A font collection file at path whose header lists the one face of DejaVu Sans as many times as
// faces says, a few bytes each.
void WriteFontCollection(const std::filesystem::path& path, int faces)
{
    std::string font = FileText("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    auto put = [](std::string& text, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            text[at + i] = char(value >> (24 - 8 * i));
    };
    auto get = [&font](size_t at) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | uint8_t(font[at + i]);
        return value;
    };
    // The tables move behind the collection's header.
    const uint32_t header = 12 + 4 * uint32_t(faces);
    const int tables = uint8_t(font[4]) << 8 | uint8_t(font[5]);
    for (int t = 0; t < tables; ++t)
        put(font, 12 + 16 * t + 8, get(12 + 16 * t + 8) + header);
    std::string collection(header, '\0');
    collection.replace(0, 4, "ttcf");
    put(collection, 4, 0x00010000);
    put(collection, 8, uint32_t(faces));
    for (int i = 0; i < faces; ++i)
        put(collection, 12 + 4 * i, header);
    std::ofstream(path, std::ios::binary) << collection << font;
}

// A font file of 770 KB listing its one face 4,000 times took 380 MB as faces (and 4 seconds):
// a font file of more faces than a bound is not loaded, and the skin is told.
TEST_F(HostileSkin, AFontOfThousandsOfFacesIsNotLoaded)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory counts in the peak several times over";
#endif
    std::filesystem::create_directories(SkinFolder());
    WriteFontCollection(SkinFolder() / "faces.ttc", 4000);
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const uint64_t before = PeakMemory();
    testing::internal::CaptureStderr();
    TryOpen("<SKIN width=\"60\" height=\"40\"><LOAD_FONT file=\"faces.ttc\"/></SKIN>");
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_LT(PeakGrowth(before), uint64_t(128) << 20);
    EXPECT_NE(told.find("4000 faces, more than the 128 a font file may hold"), std::string::npos) << told;
}

// A 1 x 1 picture after chunks unknown chunks whose checksums are wrong: it loads, and libpng
// finds fault with each chunk.
void WriteBrokenChunksPNG(const std::filesystem::path& path, int chunks)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    std::string png = FileText(path);
    constexpr size_t kAfterHeader = 8 + 25; // the signature, then IHDR
    std::string chunk("\0\0\0\0teSt\0\0\0\0", 12);
    std::string inserted;
    for (int i = 0; i < chunks; ++i)
        inserted += chunk;
    png.insert(kAfterHeader, inserted);
    std::ofstream(path, std::ios::binary) << png;
}

// What a skin's content makes the product say (a picture's decoder, a refused font, a refused
// picture, a rejected formula) goes through the skin's output budget, each refusal once per file
// or formula: a canvas reading a picture of broken chunks on every paint, a font refused at each
// of its loads and a skin reloaded wrote a line per chunk, per load and per reload.
TEST_F(HostileSkin, WhatTheProductSaysOfTheSkinsFilesIsSaidOnceEach)
{
    std::filesystem::create_directories(SkinFolder());
    WriteFontCollection(SkinFolder() / "faces.ttc", 200);
    WriteBrokenChunksPNG(SkinFolder() / "chunks.png", 300);
    std::filesystem::copy_file(Testing::TestDataPath("huge_gray.png"), SkinFolder() / "huge.png",
                               std::filesystem::copy_options::overwrite_existing);
    std::string markup = "<SKIN width=\"60\" height=\"40\">";
    for (int i = 0; i < 40; ++i)
        markup += "<LOAD_FONT file=\"faces.ttc\" ignore_missing=\"true\"/>";
    const std::string read = "Ol::Graphics::Bitmap@ b = Ol::Graphics::LoadImageFile(\"" +
                             (SkinFolder() / "chunks.png").string() + "\");";
    markup += "<ROW><IMAGE image=\"huge.png\"/><CANVAS id=\"c\" width=\"40\" height=\"40\" render_script=\"" +
              EscapedAttribute("for (int i = 0; i < 10; ++i) { " + read + " }") + "\"/></ROW></SKIN>";
    testing::internal::CaptureStderr();
    TryOpen(markup);
    m_parent.SetVisible(true);
    for (int i = 0; i < 3; ++i) {
        GUI::TestHelpers::Pump();
        Win32::InvalidateRect(static_cast<Win32::HWND>(m_gui.GetNativeWindow()), nullptr, 0);
    }
    GUI::TestHelpers::Pump();
    // A skin with a rejected formula, reloaded again and again.
    const std::string rejected = (SkinFolder() / "formula.xml").string();
    std::ofstream(rejected) << "<SKIN width=\"60\" height=\"40\"><MODEL><FORMULA_PARAM id=\"mix\" "
                               "formula=\"1 + * 2\"/></MODEL></SKIN>";
    for (int i = 0; i < 3; ++i) {
        const AppEngine::ISkinModelExposure* referenced = nullptr;
        m_gui.GetSkinHost().PreParseSkin(rejected.c_str(), referenced);
        m_gui.GetSkinHost().LoadFile(rejected.c_str(), 1.0);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    auto count = [&told](const std::string& text) {
        int found = 0;
        for (size_t at = told.find(text); at != std::string::npos; at = told.find(text, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("1 + * 2"), 1) << told;
    EXPECT_EQ(count("200 faces, more than the 128 a font file may hold"), 1) << told;
    EXPECT_EQ(count("chunks.png"), 1) << told;
    EXPECT_EQ(count("CRC error"), 1) << told;
    EXPECT_EQ(count("8192 x 8192 pixels is larger than allowed"), 1) << told;
    EXPECT_LT(told.size(), size_t(5) * CoreUtilities::COutputBudget::kMaxLineBytes) << told;
}

// Each of 200 asynchronous triggers on a parameter changes it again when it runs: every run
// queued 199 more, 250 MB of runs in ten seconds while the GUI thread drained them, until the
// scripts' time ran out. A trigger keeps a few runs waiting and drops what comes meanwhile.
TEST_F(HostileSkin, TriggersThatFireThemselvesQueueAFewRuns)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory counts in the peak several times over";
#endif
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const uint64_t before = PeakMemory();
    // A storm that holds one turn past the work clock's limit stops the skin: its box goes here.
    CReportRecorder boxes;
    testing::internal::CaptureStderr();
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><PARAM id='a' max='1000000000' exposed='true'/><REPEAT count='200'>"
         "<ACTION_TRIGGER event_id='a.value_changed' async='true' script='a = a + 1;'/></REPEAT>"
         "<TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' script='if (a == 0) a = 1;'/>"
         "</MODEL></SKIN>");
    PumpUntil([&] { return Value("a") > 0 || !boxes.errors.empty(); }, 10s);
    PumpUntil([] { return false; }, 300ms);
    const std::string told = testing::internal::GetCapturedStderr();
    // The queued runs go on, unless the storm held one turn of the GUI thread past the work
    // clock's limit: then the skin stopped and the user was told so.
    if (boxes.errors.empty())
        EXPECT_GT(Value("a"), 1);
    else
        EXPECT_NE(boxes.errors.find("The skin was stopped"), std::string::npos) << boxes.errors;
    EXPECT_LT(PeakGrowth(before), uint64_t(64) << 20);
    EXPECT_NE(told.find("an asynchronous trigger has 16 runs waiting"), std::string::npos) << told.substr(0, 2000);
}

// A skin that asks for its own reload again and again (its reload action from a timer, its zoom,
// its skin file or a nested skin's source set without the user) held the host's GUI thread in
// loads back to back for good. A few run without the user's input; the rest are refused (told
// once) until the user clicks.
struct SReloadStormCase
{
    const char* name;
    // What the skin's MODEL holds besides the load counter (a nested skin's counts instead).
    std::string model;
    std::string widgets;
    // The model object the skin sets back and forth (none: its timer asks).
    const char* id = nullptr;
    bool param = false;
    const char* values[2] = {nullptr, nullptr};
};

void PrintTo(const SReloadStormCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReloadStorm : public HostileSkin, public testing::WithParamInterface<SReloadStormCase>
{
protected:
    // A script that adds a byte to the file "loads" of the skin's data folder each time it loads.
    std::string LoadCounter() const
    {
        return "<SCRIPT script=\"" +
               EscapedAttribute("int count() { file f; if (f.open(" + DataPath("loads") +
                                ", \"a\") == 0) { f.writeString(\"x\"); f.close(); } return 0; } int counted = count();") +
               "\"/>";
    }
    int Loads() const
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(DataFolder() / "loads", error);
        return error ? 0 : int(size);
    }
    // Opens the case's skin (its loads counted, with more widgets), with stderr captured, after
    // the user's last input.
    // script: more of the skin's model.
    void OpenStormingSkin(const std::string& more = "", const std::string& script = "")
    {
        const SReloadStormCase& c = GetParam();
        std::filesystem::create_directories(SkinFolder());
        const std::string nested = "<SKIN><MODEL>" + LoadCounter() + "</MODEL></SKIN>";
        std::ofstream(SkinFolder() / "a.xml") << nested;
        std::ofstream(SkinFolder() / "b.xml") << nested;
        const bool counterInNested = c.widgets.find("OUIML_WIDGET") != std::string::npos;
        const std::string markup = "<SKIN width=\"60\" height=\"40\"><MODEL>" +
                                   (counterInNested ? std::string() : LoadCounter()) + c.model + script +
                                   "</MODEL>" +
                                   c.widgets + more + "</SKIN>";
        std::ofstream(SkinFolder() / "other.xml") << markup;
        { const System::CUserGestureScope choseTheSkin; } // the user's last input
        testing::internal::CaptureStderr();
        Open(markup);
    }
    // What a timer of the skin would do: sets the object to its other value.
    void Flip()
    {
        const SReloadStormCase& c = GetParam();
        if (!c.id)
            return;
        const char* value = c.values[m_flips++ % 2];
        if (c.param)
            SetValue(c.id, std::stod(value));
        else
            SetText(c.id, (SkinFolder() / value).string());
    }
    int m_flips = 1;
};

TEST_P(ReloadStorm, StopsUntilTheUserClicks)
{
    OpenStormingSkin();
    constexpr int kMax = AppEngine::GUIActions::CSkinReloadGate::kMaxUnattended;
    // Every reload the gate lets run, however slowly the tree loads, then the asks that follow.
    PumpUntil(
        [&] {
            Flip();
            return Loads() >= 1 + kMax;
        },
        120s);
    int turns = 0; // each at least 5 ms: the skin's timer asks again and again
    PumpUntil(
        [&] {
            Flip();
            return Loads() > kMax + 3 || ++turns > 100;
        },
        120s);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_GE(Loads(), 2);
    EXPECT_LE(Loads(), 1 + kMax);
    EXPECT_NE(told.find("reloads of skins asked for without the user's input"), std::string::npos) << told;
    // The user's click: reloads run again.
    const int before = Loads();
    Click();
    EXPECT_TRUE(PumpUntil(
        [&] {
            Flip();
            return Loads() > before;
        },
        60s));
}

// Each reload began a fresh element budget: the reloads a skin asks for without the user share
// one. A skin of a few hundred elements under a budget of 1000 loads three times, not nine.
TEST_P(ReloadStorm, SpendsOneElementBudget)
{
    if (GetParam().widgets.find("OUIML_WIDGET") != std::string::npos)
        GTEST_SKIP() << "a nested skin's reloads give back what the one before held";
    const int64_t limit = AppEngine::CSkinElementBudget::GetDefaultLimit();
    AppEngine::CSkinElementBudget::SetDefaultLimit(1000);
    OpenStormingSkin("<COLUMN><REPEAT count='250'><CELL width='1' height='1'/></REPEAT></COLUMN>");
    PumpUntil(
        [&] {
            Flip();
            return Loads() > 3;
        },
        2s);
    testing::internal::GetCapturedStderr();
    AppEngine::CSkinElementBudget::SetDefaultLimit(limit);
    EXPECT_GE(Loads(), 2);
    EXPECT_LE(Loads(), 3);
}

// Each reload began a fresh share of the GUI thread, so a skin reloading itself spent its share
// again at every load: the reloads it asks for without the user go on with the one it spent, and
// count in it. A load spending 30 ms against a share of 100 ms reloads a few times, not nine.
TEST_P(ReloadStorm, SpendsOneShareOfTheGUIThread)
{
    if (GetParam().widgets.find("OUIML_WIDGET") != std::string::npos)
        GTEST_SKIP() << "a nested skin shares the enclosing skin's share already";
    AngelScriptEngine::SetScriptShare(0.1, 600);
    OpenStormingSkin("", "<SCRIPT script=\"" +
                             EscapedAttribute("int spend() { StopWatch w; w.Start(); while (w.elapsed < 30) {} "
                                              "return 0; } int spent = spend();") +
                             "\"/>");
    PumpUntil(
        [&] {
            Flip();
            return Loads() > 6;
        },
        3s);
    testing::internal::GetCapturedStderr();
    AngelScriptEngine::SetScriptShare(AngelScriptEngine::kDefaultScriptShare,
                                      AngelScriptEngine::kDefaultScriptShareWindow);
    EXPECT_GE(Loads(), 2);
    EXPECT_LE(Loads(), 5);
}

// A zoom knob turned by the wheel or dragged reloads the skin at each step: the user's input
// though no click, so every step reloads.
TEST_P(ReloadStorm, FollowsTheWheelAndDrags)
{
    OpenStormingSkin();
    constexpr int kSteps = 2 * AppEngine::GUIActions::CSkinReloadGate::kMaxUnattended;
    int reloaded = 0;
    for (int step = 0; step < kSteps; ++step) {
        // A reload may come with a window of its own.
        auto* window = static_cast<Win32::HWND>(m_gui.GetNativeWindow());
        ASSERT_NE(window, nullptr);
        if (step % 2)
            Win32::SendMessageW(window, Win32::WM_MOUSEWHEEL, Win32::MAKEWPARAM(0, 120), Win32::MAKELPARAM(30, 20));
        else
            Win32::SendMessageW(window, Win32::WM_MOUSEMOVE, Win32::MK_LBUTTON, Win32::MAKELPARAM(30 + step, 20));
        const int before = Loads();
        Flip();
        reloaded += PumpUntil([&] { return Loads() > before; }, 60s);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reloaded, kSteps);
    EXPECT_EQ(told.find("reloads of skins asked for without the user's input"), std::string::npos) << told;
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, ReloadStorm,
    testing::Values(
        SReloadStormCase{"ReloadAction",
                         "<TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' action_id='gui.Reload'/>",
                         ""},
        SReloadStormCase{"Zoom", "<EXPOSED_OBJECTS object_ids='gui.zoom'/>", "", "gui.zoom", true, {"100", "110"}},
        SReloadStormCase{"SkinFile", "<EXPOSED_OBJECTS object_ids='gui.skin_file'/>", "", "gui.skin_file", false,
                         {"skin.xml", "other.xml"}},
        SReloadStormCase{"NestedSkin", "<EXPOSED_OBJECTS object_ids='n.src'/>",
                         "<OUIML_WIDGET id='n' src='a.xml' width='60' height='40'/>", "n.src", false,
                         {"a.xml", "b.xml"}}),
    [](const testing::TestParamInfo<SReloadStormCase>& info) { return info.param.name; });

// A skin that asks for its own reload on a timer (its reload action, or its skin file set to a
// file in a folder of its own inside its folder and back) began a fresh output budget at each
// reload, and a fresh share of the GUI thread at each change of folder. Its reloads without the
// user's input go on with both: printing 1 MB a tick it writes about 1 MB in all, and with a
// share of 100 ms it loads a few times at 30 ms a load, not nine.
struct SSelfReloadCase
{
    const char* name;
    bool flipsFolder;
};

class SelfReloadingSkin : public HostileSkin, public testing::WithParamInterface<SSelfReloadCase>
{
protected:
    // The skin at skin.xml and at sub/skin.xml: each tick runs what (and asks for a reload).
    void OpenReloading(const std::string& model, const std::string& what)
    {
        const std::string markup =
            "<SKIN width=\"60\" height=\"40\"><MODEL><EXPOSED_OBJECTS object_ids='gui.skin_file'/>" + model +
            "<TIMER id='t' refresh_time_ms='10'/>" +
            (what.empty() ? std::string()
                          : "<ACTION_TRIGGER event_id='t.elapsed' script=\"" + EscapedAttribute(what) + "\"/>") +
            (GetParam().flipsFolder ? "" : "<ACTION_TRIGGER event_id='t.elapsed' action_id='gui.Reload'/>") +
            "</MODEL></SKIN>";
        std::filesystem::create_directories(SkinFolder() / "sub");
        std::ofstream(SkinFolder() / "sub" / "skin.xml") << markup;
        { const System::CUserGestureScope choseTheSkin; } // the user's last input
        Open(markup);
    }
    // Turns the loop for a while, setting the skin file to the other one as its timer would: the
    // reload gate stops the reloads after a few.
    void Run()
    {
        const auto end = std::chrono::steady_clock::now() + 1500ms;
        while (std::chrono::steady_clock::now() < end)
            Turn();
    }
    // The same until the skin's prints have spent its output budget (the gate has stopped the
    // reloads by then): counted in the budget, however slowly the tree runs (a guard of two
    // minutes).
    void RunUntilTheOutputIsSpent()
    {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < end) {
            Turn();
            const auto output = Model() ? Model()->GetFileGate()->GetOutput() : nullptr;
            if (output && output->IsSpent())
                return;
        }
        ADD_FAILURE() << "the skin's prints never spent its output budget";
    }

private:
    void Turn()
    {
        if (GetParam().flipsFolder)
            SetText("gui.skin_file", (SkinFolder() / (++m_flips % 2 ? "sub/skin.xml" : "skin.xml")).string());
        PumpUntil([] { return false; }, 20ms);
    }
    int m_flips = 0;
};

TEST_P(SelfReloadingSkin, WritesOneOutputBudget)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OpenReloading("<SCRIPT script=\"string big; void fill() { string line; line.resize(10000); for (uint i = 0; i &lt; 9999; i++) "
                  "line[i] = 120; line[9999] = 10; for (int i = 0; i &lt; 100; i++) big += line; }\"/>",
                  "if (big.isEmpty()) fill(); print(big);");
    RunUntilTheOutputIsSpent();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string error = testing::internal::GetCapturedStderr();
    // The reloads' refusal goes through the same budget: said unless the prints have spent it.
    const std::string both = out + error;
    const size_t dropped = both.find(CoreUtilities::COutputBudget::kDroppedLine);
    EXPECT_TRUE(error.find("reloads of skins asked for without the user's input") != std::string::npos ||
                dropped != std::string::npos)
        << out.size() << " bytes out; " << error.substr(0, 3000);
    EXPECT_EQ(dropped, both.rfind(CoreUtilities::COutputBudget::kDroppedLine));
    EXPECT_GE(out.size(), CoreUtilities::COutputBudget::kDefaultBytes / 2);
    EXPECT_LE(out.size() + error.size(), CoreUtilities::COutputBudget::kDefaultBytes + 4096);
}

TEST_P(SelfReloadingSkin, SpendsOneShareOfTheGUIThread)
{
    AngelScriptEngine::SetScriptShare(0.1, 600);
    testing::internal::CaptureStderr();
    std::filesystem::create_directories(DataFolder());
    const std::string loads = DataPath("loads");
    OpenReloading("<SCRIPT script=\"" +
                      EscapedAttribute("int spend() { file f; if (f.open(" + loads +
                                       ", \"a\") == 0) { f.writeString(\"x\"); f.close(); } StopWatch w; w.Start(); "
                                       "while (w.elapsed < 30) {} return 0; } int spent = spend();") +
                      "\"/>",
                  "");
    Run();
    testing::internal::GetCapturedStderr();
    AngelScriptEngine::SetScriptShare(AngelScriptEngine::kDefaultScriptShare,
                                      AngelScriptEngine::kDefaultScriptShareWindow);
    std::error_code missing;
    const auto loaded = std::filesystem::file_size(DataFolder() / "loads", missing);
    ASSERT_FALSE(missing);
    EXPECT_GE(loaded, 2u);
    EXPECT_LE(loaded, 5u);
}

INSTANTIATE_TEST_SUITE_P(HostileSkin, SelfReloadingSkin,
                         testing::Values(SSelfReloadCase{"ReloadAction", false}, SSelfReloadCase{"SkinFileInOwnFolder", true}),
                         [](const testing::TestParamInfo<SSelfReloadCase>& info) { return info.param.name; });

// While a box that a script's run waits in is up, the host loads a state naming another skin or
// closes the editor: the box ends, and no script that waited in it goes on (the write of dsp.input1
// after the box never runs), however the box was opened: by the script's call, by a script it
// called, by a trigger of the script's write. The state and its skin stand; a reopened editor goes
// on with the same skin, its script stopped where it was. Answered by the user, the scripts go on.
TEST_F(HostileSkin, ABoxEndedByAStateOrTheEditorsCloseEndsTheScriptsThatWaitedInIt)
{
    CReportRecorder boxes;
    const struct
    {
        const char* name;
        const char* elements; // beside the box, "go", "n" and the timer that runs "s"
        const char* opens;    // the script's step that opens the box
        const char* required;
    } shapes[] = {
        {"call", "", "box();", "box;dsp.input1"},
        {"nested", "<ACTION type='Script' id='inner' requires='box' script='box();'/>", "inner();",
         "inner;dsp.input1"},
        {"trigger",
         "<PARAM id='p' max='1' exposed='true'/><ACTION_TRIGGER event_id='p.value_changed' action_id='box'/>",
         "p = 1;", "p;dsp.input1"},
    };
    // kHostsClose: as a VST 3 host's removed() closes, the close told first, then the box ended
    // by the host's loop, then the close itself.
    enum class EUp { kAnswered, kState, kClose, kHostsClose };
    Build(0, new Testing::CRecordOfEditor(m_gui));
    std::filesystem::create_directories(SkinFolder());
    const std::filesystem::path other = SkinFolder() / "other.xml";
    std::ofstream(other) << "<SKIN width=\"60\" height=\"40\"/>";
    int round = 0;
    for (const auto& shape : shapes)
        for (EUp up : {EUp::kAnswered, EUp::kState, EUp::kClose, EUp::kHostsClose}) {
            SCOPED_TRACE(std::string(shape.name) + (up == EUp::kAnswered ? ": answered"
                                                    : up == EUp::kState  ? ": a state loads"
                                                    : up == EUp::kClose  ? ": closed"
                                                                         : ": closed by the host's loop"));
            const std::string markup =
                std::string("<SKIN width=\"60\" height=\"40\"><MODEL>"
                            "<PARAM id='go' max='1' exposed='true'/><PARAM id='n' max='10' exposed='true'/>"
                            "<ACTION type='DisplayMessageBox' id='box' title='T' message='M' timeout='30'/>") +
                shape.elements + "<ACTION type='Script' id='s' requires='" + shape.required +
                "' script='if (go &gt; 0.5 &amp;&amp; n == 0) { n = 1; " + shape.opens +
                " dsp.input1 = 0.75; n = 2; }'/>"
                "<TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' action_id='s'/>"
                "</MODEL></SKIN>";
            // A file of its own each round: the editor keeps a skin it showed for the reopen.
            const std::filesystem::path path = SkinFolder() / ("boxing" + std::to_string(round++) + ".xml");
            std::vector<uint8_t> blob;
            CInsideTheBox inside([&] {
                if (up == EUp::kState) {
                    EXPECT_TRUE(ReadHostStateBlob(*m_internals, blob.data(), blob.size()));
                } else if (up == EUp::kClose) {
                    m_gui.Close();
                } else {
                    if (up == EUp::kHostsClose)
                        m_gui.BeginClose();
                    Win32::Testing::InjectKey(0xFF0D, true);
                    Win32::Testing::InjectKey(0xFF0D, false);
                }
            });
            // The state: the other skin, input 1 at 0.25.
            m_params->GetAt(1)->SetValue(0.25);
            m_gui.SetPresetSkinFile(other.c_str());
            ASSERT_TRUE(WriteHostStateBlob(*m_internals, blob));
            ASSERT_NO_FATAL_FAILURE(Testing::OpenEditorOver(m_gui, m_parent, path, markup));
            ASSERT_NE(Model(), nullptr);
            SetValue("go", 1);
            EXPECT_TRUE(PumpUntil([&] { return inside.Ran(); }, 20s));
            PumpUntil([&] { return m_gui.GetSkinHost().IsSkinLoaded(other.c_str(), m_gui.GetScaleFactor()); },
                      up == EUp::kState ? 5s : 0s);
            GUI::TestHelpers::Pump();
            EXPECT_FALSE(inside.Answered()) << "the box stayed up";
            if (up == EUp::kHostsClose) {
                m_gui.Close();
                GUI::TestHelpers::Pump();
                up = EUp::kClose;
            }
            if (up == EUp::kAnswered) {
                EXPECT_NEAR(m_params->GetAt(1)->GetValue(), 0.75, 1e-6) << "the script goes on after its answered box";
                EXPECT_EQ(Value("n"), 2);
            } else {
                EXPECT_NEAR(m_params->GetAt(1)->GetValue(), 0.25, 1e-6) << "a script went on after its box";
            }
            if (up == EUp::kState) {
                EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(other.c_str(), m_gui.GetScaleFactor()));
            }
            if (up == EUp::kClose) {
                EXPECT_EQ(m_gui.GetNativeWindow(), nullptr);
                ASSERT_TRUE(m_gui.Open(m_parent.GetNativeHandle()));
                PumpUntil([&] { return Value("n") != 1; }, 1s);
                EXPECT_EQ(Value("n"), 1) << "the script went on after its box";
                EXPECT_NEAR(m_params->GetAt(1)->GetValue(), 0.25, 1e-6) << "a script went on after its box";
                EXPECT_EQ(inside.Shown(), 1);
            }
            m_gui.Close();
            m_parent.DestroyNativeWindow();
        }
}

// A skin whose timer loads a preset of its folder that names its other skin file reloaded
// itself at every tick (a chain of skin files, each load with a fresh element budget and a data
// folder of its own). The preset's values load; the skin and its zoom stay until the user's
// click loads the preset.
TEST_F(HostileSkin, APresetItLoadsChangesTheSkinOnlyOnAClick)
{
    Build(0, new Testing::CRecordOfEditor(m_gui));
    std::filesystem::create_directories(SkinFolder());
    const std::filesystem::path other = SkinFolder() / "other.xml";
    std::ofstream(other) << "<SKIN width=\"60\" height=\"40\"/>";
    m_gui.SetPresetSkinFile(other.c_str());
    m_params->GetAt(1)->SetValue(0.8);
    const std::filesystem::path preset = SkinFolder() / "other.preset";
    ASSERT_TRUE(SavePresetAt(preset));
    m_params->GetAt(1)->SetValue(0.2);
    { const System::CUserGestureScope choseTheSkin; } // the user's last input
    const std::filesystem::path skin = SkinFolder() / "skin.xml";
    Testing::OpenEditorOver(m_gui, m_parent, skin,
                            "<SKIN width=\"60\" height=\"40\"><MODEL><ACTION type='LoadPresetFile' id='load' "
                            "file_path='" + EscapedAttribute(preset.string()) + "'/><TIMER id='t' refresh_time_ms='10'/>"
                            "<ACTION_TRIGGER event_id='t.elapsed' action_id='load'/></MODEL>"
                            "<INVISIBLE_ACTION_BUTTON action_id='load' width='60' height='40'/></SKIN>");
    EXPECT_TRUE(PumpUntil([&] { return m_params->GetAt(1)->GetValue() == 0.8; }, 10s));
    PumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(skin.c_str(), 1.0));
    EXPECT_EQ(std::string(m_gui.GetSkinFilePath().GetString()), skin.string());
    Click();
    EXPECT_TRUE(PumpUntil([&] { return m_gui.GetSkinHost().IsSkinLoaded(other.c_str(), 1.0); }, 5s));
}

// The bound of every XML text read whole (a state's and a preset file's), lowered for a test.
class CLoadBoundScope
{
public:
    explicit CLoadBoundScope(size_t bytes) : m_saved(Serialization::CXmlDataObject::GetMaxLoadSize())
    {
        Serialization::CXmlDataObject::SetMaxLoadSize(bytes);
    }
    ~CLoadBoundScope() { Serialization::CXmlDataObject::SetMaxLoadSize(m_saved); }
    CLoadBoundScope(const CLoadBoundScope&) = delete;
    CLoadBoundScope& operator=(const CLoadBoundScope&) = delete;

private:
    size_t m_saved;
};

std::string BlobText(const std::vector<uint8_t>& blob)
{
    return blob.size() > 4 ? std::string(reinterpret_cast<const char*>(blob.data()) + 4) : std::string();
}

// A skin's persistent string past a state's bound (64 KiB here; a script's 25 MB under the real
// 16 MiB) failed the whole save: the host's project and the preset kept nothing of the plug-in,
// its values and the editor's record too, and only the process's output said why. Past the bound
// they are saved without the skin's persistent data, which the skin's log file tells; another
// instance takes the values and the editor's record, this one's skin its string's default. A
// string within the bound stays in the state.
TEST_F(HostileSkin, APersistentStringPastTheStatesBoundIsLeftOutOfItsSaves)
{
    const size_t bound = 64 << 10;
    const CLoadBoundScope lowered(bound);
    Build(0, new Testing::CRecordOfEditor(m_gui));
    std::filesystem::create_directories(SkinFolder());
    const std::filesystem::path skin = SkinFolder() / "skin.xml";
    // A click fills the string with 2^doublings bytes.
    Testing::OpenEditorOver(m_gui, m_parent, skin,
                            "<SKIN width='60' height='40' log_file_path='state.log'><MODEL><STRING id='s' "
                            "persistent='true' exposed='true'/><PARAM id='doublings' max='30' exposed='true'/>"
                            "<ACTION type='Script' id='fill' script='s = &quot;x&quot;; for (int i = 0; i &lt; "
                            "doublings; i++) s += s;'/></MODEL><INVISIBLE_ACTION_BUTTON action_id='fill' "
                            "width='60' height='40'/></SKIN>");
    m_gui.SetZoomPercent(110);
    ASSERT_TRUE(PumpUntil([&] { return m_gui.GetSkinHost().IsSkinLoaded(skin.c_str(), 1.1); }, 5s));
    auto text = [&] {
        const DataModel::Objects::IConstCaptureString* string =
            Model() ? AppEngine::FindConstStringById(Model()->GetObjects(), "s", false) : nullptr;
        return string && string->GetValue() ? std::string(string->GetValue()) : std::string("(none)");
    };
    m_params->GetAt(1)->SetValue(0.8);
    const std::string leftOut = "the skin's persistent data of ";
    const std::filesystem::path log =
        std::filesystem::path(m_environment.GetPaths().GetUserDataFolder()) / "Logs/state.log";

    SetValue("doublings", 10);
    Click();
    ASSERT_TRUE(PumpUntil([&] { return text().size() == 1024; }, 5s)) << text().size();
    std::vector<uint8_t> blob;
    testing::internal::CaptureStderr();
    const bool keptWithin = WriteHostStateBlob(*m_internals, blob);
    const std::string toldWithin = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(keptWithin);
    EXPECT_EQ(toldWithin.find(leftOut), std::string::npos) << toldWithin;
    EXPECT_NE(BlobText(blob).find(std::string(1024, 'x')), std::string::npos);

    SetValue("doublings", 17);
    Click();
    ASSERT_TRUE(PumpUntil([&] { return text().size() == size_t(1) << 17; }, 5s)) << text().size();
    const std::filesystem::path preset = SkinFolder() / "saved.preset";
    testing::internal::CaptureStderr();
    const bool presetPast = SavePresetAt(preset);
    const std::string toldPreset = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(presetPast) << toldPreset;
    EXPECT_LE(std::filesystem::file_size(preset), bound);
    EXPECT_EQ(FileText(preset).find("xxxx"), std::string::npos);
    EXPECT_NE(toldPreset.find("preset: " + leftOut), std::string::npos) << toldPreset;
    EXPECT_TRUE(PumpUntil([&] { return FileText(log).find("left out of the preset file") != std::string::npos; }, 5s))
        << FileText(log);
    // The pick the state's editor record keeps.
    m_gui.SetUserChosenPresetFile(preset.c_str());

    testing::internal::CaptureStderr();
    const bool statePast = WriteHostStateBlob(*m_internals, blob);
    const std::string toldState = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(statePast) << toldState;
    EXPECT_LE(blob.size(), 4 + bound + 1);
    EXPECT_EQ(BlobText(blob).find("xxxx"), std::string::npos);
    EXPECT_NE(toldState.find("state: " + leftOut), std::string::npos) << toldState;
    EXPECT_NE(toldState.find("bytes was left out of the instance's state"), std::string::npos) << toldState;
    EXPECT_TRUE(PumpUntil([&] { return FileText(log).find("left out of the instance's state") != std::string::npos; },
                          5s))
        << FileText(log);

    {
        // The editor object outlives the instance, the parameter objects too.
        CAudioPluginSkinGUI otherGUI;
        Testing::CParamObjects params(m_internals->GetInputParamsInfo());
        Testing::CParamObjects outputs(m_internals->GetOutputParamsInfo());
        std::unique_ptr<CAudioPluginInternals> other =
            Testing::MakeInternals(new Testing::CTestFilter, m_environment.GetSettings(), "VST3", {},
                                   new Testing::CRecordOfEditor(otherGUI));
        other->ConnectModel(&params, &outputs, nullptr, nullptr);
        otherGUI.Connect(&other->GetGUIConnections());
        EXPECT_TRUE(ReadHostStateBlob(*other, blob.data(), blob.size()));
        EXPECT_EQ(params.GetAt(1)->GetValue(), 0.8);
        EXPECT_FALSE(otherGUI.IsUsingGlobalSkin());
        EXPECT_EQ(std::string(otherGUI.GetSkinFilePath().GetString()), skin.string());
        EXPECT_NEAR(otherGUI.GetZoomPercent(), 110, 1e-9);
        EXPECT_EQ(std::string(otherGUI.GetUserChosenPresetFile()), preset.string());
        EXPECT_TRUE(otherGUI.GetSkinState().strings.empty());
        params.GetAt(1)->SetValue(0.2);
        EXPECT_TRUE(other->GetPresetsManager().LoadPresetFile(preset.c_str(), nullptr));
        EXPECT_EQ(params.GetAt(1)->GetValue(), 0.8);
        otherGUI.Connect(nullptr);
        other->Shutdown();
    }

    m_params->GetAt(1)->SetValue(0.2);
    EXPECT_TRUE(ReadHostStateBlob(*m_internals, blob.data(), blob.size()));
    EXPECT_EQ(m_params->GetAt(1)->GetValue(), 0.8);
    EXPECT_TRUE(PumpUntil([&] { return text().empty(); }, 5s)) << text().size();
}

// An undo a skin's timer runs brings back the values of the step, not the zoom of the state: each
// undo and redo of a zoom reloaded the skin outside the count of its reloads.
TEST_F(HostileSkin, AnUndoItRunsKeepsTheZoom)
{
    Build(0, new Testing::CRecordOfEditor(m_gui));
    std::filesystem::create_directories(SkinFolder());
    const std::filesystem::path skin = SkinFolder() / "skin.xml";
    Testing::OpenEditorOver(m_gui, m_parent, skin,
                            "<SKIN width=\"60\" height=\"40\"><MODEL><TIMER id='t' refresh_time_ms='10'/>"
                            "<ACTION_TRIGGER event_id='t.elapsed' action_id='Undo'/></MODEL></SKIN>");
    m_gui.RecordHistoryPoint();
    m_gui.SetZoomPercent(110);
    PumpUntil([] { return false; }, 500ms);
    EXPECT_NEAR(m_gui.GetZoomPercent(), 110, 1e-9);
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(skin.c_str(), 1.1));
}

// A timer spending just under the turn's allowance at every tick held the GUI thread for good.
// Past the skin's share of it (a small one here) its timers wait; the user's click still runs its
// script.
TEST_F(HostileSkin, ItsTimersWaitPastItsShareOfTheGUIThread)
{
    AngelScriptEngine::SetScriptShare(0.2, 10);
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><PARAM id='ticks' max='1000000' exposed='true'/>"
         "<PARAM id='clicks' max='1000' exposed='true'/><TIMER id='t' refresh_time_ms='50'/>"
         "<ACTION_TRIGGER event_id='t.elapsed' script='ticks = ticks + 1; StopWatch w; w.Start(); "
         "while (w.elapsed &lt; 20) {}'/><ACTION type='Script' id='click' script='clicks = clicks + 1;'/></MODEL>"
         "<INVISIBLE_ACTION_BUTTON action_id='click' width='60' height='40'/></SKIN>");
    // The share counts processor time, which a loaded machine gives the ticks' busy waits less of:
    // wait for the ticks to stop (eight timer periods without one), as they never did before.
    double ticks = 0;
    const bool stopped = PumpUntil(
        [&] {
            const double before = Value("ticks");
            PumpUntil([] { return false; }, 400ms);
            ticks = Value("ticks");
            return ticks >= 1 && ticks == before;
        },
        15s);
    Click();
    PumpUntil([&] { return Value("clicks") > 0; }, 2s);
    AngelScriptEngine::SetScriptShare(AngelScriptEngine::kDefaultScriptShare,
                                      AngelScriptEngine::kDefaultScriptShareWindow);
    EXPECT_TRUE(stopped) << ticks << " ticks";
    EXPECT_EQ(Value("clicks"), 1);
}

// Two parameters and a custom property holding the running instance itself, as a skin's hosted
// plug-in.
class CSelfHostingFilter final : public DSP::CBaseCoreDSPFilter
{
public:
    CSelfHostingFilter()
    {
        using DataModel::Objects::CParamInfo;
        using DataModel::Objects::kParamTypeContinuous;
        static const DataModel::Objects::CMTSharedMetadata self = [] {
            DataModel::Objects::CMTSharedMetadata metadata;
            metadata.AddConstParam("self_plugin", CParamInfo(kParamTypeContinuous, 0, 1, 1, "Self"));
            return metadata;
        }();
        m_inputParams.GetVector().SetSize(2, true);
        m_inputParams.GetVector()[0] = CParamInfo(kParamTypeContinuous, 0, 1, 0, "A");
        m_inputParams.GetVector()[1] = CParamInfo(kParamTypeContinuous, 0, 1, 0, "B");
        DataModel::Objects::CCustomPropertyInfo info("Self", "");
        info.SetMetadata(&self);
        m_inputCustomProperties.GetVector().SetSize(1, true);
        m_inputCustomProperties.GetVector()[0] = info;
    }
    DSP::IFilter* Clone() const override { return nullptr; }
    const DSP::IConstFilterProductInfo& GetProductInfo() const override { return Plugin::GetProductInfo(); }
    const DSP::IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }

private:
    DSP::CProcessInfo m_processInfo = DSP::CreateProcessInfo(2);
};

// A skin's timer loading presets held the host's loop for as long as the editor stayed open: each
// load ran outside the skin's share of the GUI thread (and counted its hosted plug-ins afresh). The
// loads count in it: past it (a small one over a long window here) the timer's loads are refused,
// said once in the skin's log file, and the user's click still loads. Through the editor's preset
// action and through the hosting action that loads a preset into a plug-in the skin holds, here
// the running instance itself.
struct SPresetLoadCase
{
    const char* name;
    const char* what; // the action's name in the refusal
    std::string model; // the action "load" and what it needs; $PRESET$: the preset's path
};

void PrintTo(const SPresetLoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class SkinPresetLoads : public HostileSkin, public testing::WithParamInterface<SPresetLoadCase>
{
};

TEST_P(SkinPresetLoads, WaitPastItsShareOfTheGUIThread)
{
    AngelScriptEngine::SetScriptShare(0.05, 600);
    Build(0, nullptr, new CSelfHostingFilter);
    std::filesystem::create_directories(SkinFolder());
    const std::filesystem::path preset = SkinFolder() / "own.preset";
    m_params->GetAt(1)->SetValue(0.8);
    ASSERT_TRUE(SavePresetAt(preset));
    m_params->GetAt(1)->SetValue(0.2);
    std::string model = GetParam().model;
    model.replace(model.find("$PRESET$"), 8, EscapedAttribute(preset.string()));
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml",
                            "<SKIN width=\"60\" height=\"40\" log_file_path='hostile.log'><MODEL>" + model +
                                "<TIMER id='t' refresh_time_ms='10'/>"
                                "<ACTION_TRIGGER event_id='t.elapsed' action_id='load'/></MODEL>"
                                "<INVISIBLE_ACTION_BUTTON action_id='load' width='60' height='40'/></SKIN>");
    const std::filesystem::path log =
        std::filesystem::path(m_environment.GetPaths().GetUserDataFolder()) / "Logs/hostile.log";
    const std::string refusal = std::string(GetParam().what) + ": the skin spent its share of the host's GUI thread";
    const bool loaded = PumpUntil([&] { return m_params->GetAt(1)->GetValue() == 0.8; }, 10s);
    const bool refused = PumpUntil([&] { return FileText(log).find(refusal) != std::string::npos; }, 30s);
    m_params->GetAt(1)->SetValue(0.2);
    PumpUntil([] { return false; }, 300ms);
    const double afterTicks = m_params->GetAt(1)->GetValue();
    Click();
    const bool clickLoaded = PumpUntil([&] { return m_params->GetAt(1)->GetValue() == 0.8; }, 10s);
    AngelScriptEngine::SetScriptShare(AngelScriptEngine::kDefaultScriptShare,
                                      AngelScriptEngine::kDefaultScriptShareWindow);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(refused) << FileText(log);
    EXPECT_EQ(afterTicks, 0.2);
    EXPECT_TRUE(clickLoaded);
    const std::string written = FileText(log);
    EXPECT_EQ(written.find(refusal), written.rfind(refusal)) << written;
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, SkinPresetLoads,
    testing::Values(SPresetLoadCase{"LoadPresetFile", "LoadPresetFile",
                                    "<ACTION type='LoadPresetFile' id='load' file_path=\"$PRESET$\"/>"},
                    SPresetLoadCase{"LoadPluginPreset", "PluginHost::LoadPluginPreset",
                                    "<STRING id='path' default=\"$PRESET$\"/>"
                                    "<ACTION type='PluginHost::LoadPluginPreset' id='load' "
                                    "plugin_property_id='dsp.input_property0' preset_path_string_id='path'/>"}),
    [](const testing::TestParamInfo<SPresetLoadCase>& info) { return info.param.name; });

// A half-transparent picture of width x height: a PNG of a few kilobytes.
void WriteVeilPng(const std::filesystem::path& path, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// width x height with count layers of "veil.png" under a canvas whose trivial render script counts
// its paints; with a timer, the canvas is asked to repaint every 50 ms.
// In a window of the skin's own (inWindow), the editor is empty.
std::string LayeredSkin(int width, int height, int64_t count, bool timer, bool inWindow = false)
{
    const std::string size = "width='" + std::to_string(width) + "' height='" + std::to_string(height) + "'";
    // The trigger's model follows the canvas, whose action it links to.
    return "<SKIN " + size + "><MODEL><PARAM id='paints' max='1000000' exposed='true'/></MODEL>" +
           (inWindow ? "<WINDOW id='w' visible='true' " + size + ">" : "") + "<LAYER_STACK " + size +
           "><REPEAT count='" + std::to_string(count) + "'><IMAGE image='veil.png'/></REPEAT><CANVAS id='c' " +
           size + " render_script='paints = paints + 1;'/></LAYER_STACK>" + (inWindow ? "</WINDOW>" : "") +
           (timer ? "<MODEL><TIMER id='t' refresh_time_ms='50'/><ACTION_TRIGGER event_id='t.elapsed' "
                    "action_id='c.Invalidate'/></MODEL>"
                  : "") +
           "</SKIN>";
}

// 9,000 layers of one small half-transparent picture the size of the editor: each paint took 10
// to 18 seconds, the host's run loop got two turns in 20 with the timer (true), and opening the
// editor alone was one such paint. What one paint draws is bounded: the skin does not load,
// saying why, and the global skin stands in.
class ThousandsOfLayers : public HostileSkin, public testing::WithParamInterface<bool>
{
};

TEST_P(ThousandsOfLayers, OverItsWindowDoNotLoad)
{
    Build();
    const std::filesystem::path global = WriteGlobalSkin();
    std::filesystem::create_directories(SkinFolder());
    WriteVeilPng(SkinFolder() / "veil.png", 1400, 1100);
    // The chooser that follows the failure is cancelled at once.
    GUI::Dialogs::SetFileDialogProgram("/bin/false");
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    CReportRecorder report;
    TryOpenBuilt(LayeredSkin(1400, 1100, 9000, GetParam()));
    m_parent.SetVisible(true);
    PumpUntil([&] { return !report.errors.empty(); }, 10s);
    PumpUntil([] { return false; }, 200ms);
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    EXPECT_FALSE(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.0));
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(global.c_str(), 1.0));
    EXPECT_NE(report.errors.find("SKIN: one paint of the skin draws more than 197120000 pixels"), std::string::npos)
        << report.errors.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(HostileSkin, ThousandsOfLayers, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithATimer") : std::string("WithoutATimer");
                         });

// A window of the skin's own is bound as the editor is: the load counted the editor's tree
// only, and a WINDOW of layers past the bound loaded and painted them all.
TEST_F(HostileSkin, LayersPastTheBoundInAWindowOfItsOwnDoNotLoad)
{
    Build();
    const std::filesystem::path global = WriteGlobalSkin();
    std::filesystem::create_directories(SkinFolder());
    WriteVeilPng(SkinFolder() / "veil.png", 400, 300);
    const int64_t limit = AppEngine::PaintBudget::GetLimit({400, 300});
    GUI::Dialogs::SetFileDialogProgram("/bin/false");
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    CReportRecorder report;
    TryOpenBuilt(LayeredSkin(400, 300, limit / (400 * 300) + 1, false, true));
    m_parent.SetVisible(true);
    PumpUntil([&] { return !report.errors.empty(); }, 10s);
    PumpUntil([] { return false; }, 200ms);
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    EXPECT_FALSE(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.0));
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(global.c_str(), 1.0));
    EXPECT_NE(report.errors.find("WINDOW: one paint of the skin draws more than " + std::to_string(limit) + " pixels"),
              std::string::npos)
        << report.errors.substr(0, 2000);
}

// A collection of one layer the size of the editor at its load (a picture, or a coloured widget its
// cell stretches once laid out), which its timer's script grows to the count "wanted" asks for:
// 1,000 layers took seconds a paint, the load having counted one. The items that would take one
// paint past the bound are not built or go, saying why once; a smaller count and a growth within
// the bound work as before, and the skin's next load is not failed by the line.
class GrownCollection : public HostileSkin, public testing::WithParamInterface<const char*>
{
};

TEST_P(GrownCollection, StopsAtThePaintBound)
{
#if defined(__SANITIZE_THREAD__)
    // Nothing here runs on another thread, and one turn of the growing skin takes seconds there.
    GTEST_SKIP() << "under ThreadSanitizer each of the timer's turns takes seconds: the steps would take minutes";
#endif
    Build();
    std::filesystem::create_directories(SkinFolder());
    WriteVeilPng(SkinFolder() / "veil.png", 400, 300);
    const std::string size = "width='400' height='300'";
    CReportRecorder report;
    Testing::OpenEditorOver(
        m_gui, m_parent, SkinFolder() / "skin.xml",
        "<SKIN " + size +
            " log_file_path='grown.log'><MODEL><PARAM id='paints' max='1000000' exposed='true'/>"
            "<PARAM id='wanted' max='1000' default='1' exposed='true'/><PARAM id='veils' max='1000' "
            "default='1' "
            "exposed='true'/><TIMER id='t' refresh_time_ms='50'/><ACTION_TRIGGER event_id='t.elapsed' "
            "script='veils = wanted;'/></MODEL><PARAM_LINK from='veils' to='col.count'/><LAYER_STACK " +
            size + "><COLLECTION id='col' count='1' max_count='1000'>" + GetParam() +
            "</COLLECTION><CANVAS id='c' " + size +
            " render_script='paints = paints + 1;'/></LAYER_STACK><MODEL><ACTION_TRIGGER "
            "event_id='t.elapsed' "
            "action_id='c.Invalidate'/></MODEL></SKIN>");
    m_parent.SetVisible(true);
    Runtime::IDynamicObject* object =
        Model() ? Orlo::TestLookups::GetObject(Model()->GetObjects(), "orloUI.widget") : nullptr;
    auto* skin = dynamic_cast<AppEngine::CGUISkinWidget*>(
        object ? static_cast<GUI::IWidget*>(object->GetInterface(GUI::kWidgetInterfaceId)) : nullptr);
    ASSERT_NE(skin, nullptr);
    const int64_t area = 400 * 300;
    const int64_t limit = AppEngine::PaintBudget::GetLimit({400, 300});
    auto drawn = [&] { return AppEngine::PaintBudget::CountPixels(*skin->GetRootLightWidget(), INT64_MAX); };
    const std::string refusal =
        "COLLECTION: one paint of the skin draws more than " + std::to_string(limit) + " pixels";
    auto refusals = [&] {
        int count = 0;
        for (const CoreUtilities::CMessageEntry& entry : skin->GetLog().GetEntries())
            if (entry.kind == 0 && std::string(entry.text.GetString()).find(refusal) != std::string::npos)
                ++count;
        return count;
    };
    const int64_t loaded = drawn();

    SetValue("wanted", 1000);
    EXPECT_TRUE(PumpUntil([&] { return Value("veils") == 1000 && refusals() > 0; }, 60s));
    EXPECT_LE(drawn(), limit);
    // Every item that fits was built.
    EXPECT_GT(drawn(), limit - area);
    EXPECT_EQ(refusals(), 1);
    const double paints = Value("paints");
    EXPECT_TRUE(PumpUntil([&] { return Value("paints") > paints; }, 10s));

    SetValue("wanted", 10);
    EXPECT_TRUE(PumpUntil([&] { return Value("veils") == 10; }, 10s));
    GUI::TestHelpers::Pump();
    EXPECT_EQ(drawn(), loaded + 9 * area);
    SetValue("wanted", 100);
    EXPECT_TRUE(PumpUntil([&] { return Value("veils") == 100; }, 20s));
    GUI::TestHelpers::Pump();
    EXPECT_EQ(drawn(), loaded + 99 * area);
    EXPECT_EQ(refusals(), 1);
    // Where the skin's author reads it: its log file, once.
    std::ifstream file(std::filesystem::path(m_environment.GetPaths().GetUserDataFolder()) / "Logs/grown.log");
    int written = 0;
    for (std::string line; std::getline(file, line);)
        written += line.find(refusal) != std::string::npos;
    EXPECT_EQ(written, 1);
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.0));
    m_gui.SetZoomPercent(110);
    PumpUntil([] { return false; }, 500ms);
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.1)) << report.errors;
}

INSTANTIATE_TEST_SUITE_P(HostileSkin, GrownCollection,
                         testing::Values("<IMAGE image='veil.png'/>",
                                         "<WIDGET background_color='#8000FF00' width='100%' height='100%'/>"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("OfPictures")
                                                    : std::string("OfStretchedWidgets");
                         });

// Its paints count in its share of the GUI thread: a skin just under the bound, whose timer asks
// for a repaint every 50 ms, painted for good, its render script's runs too short to spend the
// share. Past the share (a small one here) its repaint requests wait, joined into one.
TEST_F(HostileSkin, ItsRepaintsWaitPastItsShareOfTheGUIThread)
{
    AngelScriptEngine::SetScriptShare(0.2, 10);
    Build();
    std::filesystem::create_directories(SkinFolder());
    WriteVeilPng(SkinFolder() / "veil.png", 400, 300);
    // The canvas and the root count an area each.
    const int64_t layers = AppEngine::PaintBudget::GetLimit({400, 300}) / (400 * 300) - 2;
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml", LayeredSkin(400, 300, layers, true));
    m_parent.SetVisible(true);
    // The share counts processor time, which a loaded machine gives the paints less of: wait for
    // the paints to stop (eight timer periods without one), as they never did before.
    double paints = 0;
    const bool stopped = PumpUntil(
        [&] {
            const double before = Value("paints");
            PumpUntil([] { return false; }, 400ms);
            paints = Value("paints");
            return paints >= 1 && paints == before;
        },
        15s);
    // The thread is the host's now: the skin's held repaint asks again once a retry period, not
    // at every turn of the loop.
    const uint64_t retries = AppEngine::CGUISkinWidget::GetHeldRepaintRetries();
    PumpUntil([] { return false; }, 1s);
    const uint64_t asked = AppEngine::CGUISkinWidget::GetHeldRepaintRetries() - retries;
    const double after = Value("paints");
    AngelScriptEngine::SetScriptShare(AngelScriptEngine::kDefaultScriptShare,
                                      AngelScriptEngine::kDefaultScriptShareWindow);
    EXPECT_TRUE(stopped) << paints << " paints";
    EXPECT_EQ(after, paints);
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, uint64_t(2 * 1000 / AppEngine::CGUISkinWidget::kHeldRepaintRetryMs + 2));
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.0));
}

// A GTK host's loop: the plug-in's descriptors and its 10 ms timer (what the VST 3 view
// registers) served at the default priority, the host's own repaint below them. GLib dispatches
// only the ready sources of the highest priority, so the repaint runs in an iteration where none
// of the plug-in's is ready; a timer is re-armed from the iteration's start.
class CPrioritizingHostLoop
{
public:
    // One iteration; true when the host's repaint (wanted) ran in it.
    bool Iterate(bool repaintWanted)
    {
        std::vector<pollfd> watched;
        for (int fd : Win32::GetEventDescriptors())
            watched.push_back({fd, POLLIN, 0});
        const auto timerLeft =
            std::chrono::ceil<std::chrono::milliseconds>(m_timerDue - std::chrono::steady_clock::now());
        const int timeout = repaintWanted ? 0 : int(std::clamp<int64_t>(timerLeft.count(), 0, 10));
        ::poll(watched.data(), watched.size(), timeout);
        const auto now = std::chrono::steady_clock::now();
        bool ours = false;
        for (const pollfd& fd : watched)
            if (fd.revents) {
                ours = true;
                ++descriptorCalls;
                Win32::DispatchPendingForHost();
            }
        if (now >= m_timerDue) {
            ours = true;
            m_timerDue = now + 10ms;
            ++timerCalls;
            Win32::DispatchPendingForHost();
        }
        return repaintWanted && !ours;
    }

    int descriptorCalls = 0;
    int timerCalls = 0;

private:
    std::chrono::steady_clock::time_point m_timerDue = std::chrono::steady_clock::now();
};

// A skin of 100 half-transparent layers the size of the editor, repainted by its timer faster
// than it paints, with no share to spend: its round handed the host's call back after each slice
// but set its descriptor again at once, and a host serving that above its own repaints (GTK)
// painted nothing for as long as the skin painted. The host's repaint now waits about one paint of
// the skin: one round of the plug-in's at most, which its descriptors and timer may both start.
TEST_F(HostileSkin, TheHostsOwnRepaintsRunBetweenItsPaints)
{
    AngelScriptEngine::SetScriptShare(0, 0);
    Build();
    std::filesystem::create_directories(SkinFolder());
    WriteVeilPng(SkinFolder() / "veil.png", 800, 600);
    // Its timer, started once the editor is open, asks for a repaint every 10 ms.
    const std::string size = "width='800' height='600'";
    Testing::OpenEditorOver(
        m_gui, m_parent, SkinFolder() / "skin.xml",
        "<SKIN " + size +
            "><MODEL><PARAM id='paints' max='1000000' exposed='true'/><PARAM id='go' max='1' "
            "exposed='true'/></MODEL><LAYER_STACK " +
            size + "><REPEAT count='100'><IMAGE image='veil.png'/></REPEAT><CANVAS id='c' " + size +
            " render_script='paints = paints + 1;'/></LAYER_STACK><MODEL><TIMER id='t' enabled='false' "
            "refresh_time_ms='10'/><ACTION_TRIGGER event_id='t.elapsed' action_id='c.Invalidate'/></MODEL>"
            "<PARAM_LINK from='go' to='t.enabled'/></SKIN>");
    m_parent.SetVisible(true);
    ASSERT_TRUE(PumpUntil([&] { return Value("paints") >= 1; }, 10s));
    SetValue("go", 1);
    CPrioritizingHostLoop loop;
    // A descriptor of the plug-in's that something sets now and then (as the audio thread's calls
    // to the GUI do) and that only its callback reads: set in the host's turn, it stays readable
    // until the round goes on, and a loop that polled it readable then called back at once, again
    // and again, for the whole turn.
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const Win32::WatchId watch = Win32::WatchDescriptor(pipeEnds[0], [fd = pipeEnds[0]] {
        char bytes[64];
        [[maybe_unused]] const ssize_t got = ::read(fd, bytes, sizeof bytes);
    });
    // The host asks for its repaint every 50 ms, for two seconds.
    std::vector<std::chrono::steady_clock::duration> waits;
    int mostPaintsBetween = 0;
    const double paintsBefore = Value("paints");
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
        const auto asked = std::chrono::steady_clock::now();
        const double paintsAsked = Value("paints");
        EXPECT_EQ(::write(pipeEnds[1], "x", 1), 1);
        while (!loop.Iterate(true) && std::chrono::steady_clock::now() < end + 5s) {
        }
        waits.push_back(std::chrono::steady_clock::now() - asked);
        mostPaintsBetween = std::max(mostPaintsBetween, int(Value("paints") - paintsAsked));
        const auto next = asked + 50ms;
        while (std::chrono::steady_clock::now() < next)
            loop.Iterate(false);
    }
    const double paints = Value("paints") - paintsBefore;
    Win32::Unwatch(watch);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // No round is left suspended under the editor's close, nor a timer that outpaces its paints.
    EXPECT_TRUE(Win32::EndSuspendedModalLoops());
    SetValue("go", 0);
    PumpUntil([] { return false; }, 100ms);
    const auto longest = *std::max_element(waits.begin(), waits.end());
    const double longestMs = std::chrono::duration<double, std::milli>(longest).count();
    // The skin kept painting all along, and the host's repaint came after about one of its paints.
    EXPECT_GE(paints, 5);
    EXPECT_LE(mostPaintsBetween, 2) << longestMs << " ms at most, " << paints << " paints";
    // The loop slept through the host's turns: a few calls for each of its timer's and each
    // setting of the descriptor, not hundreds in a turn.
    const int wakes = loop.timerCalls + int(waits.size());
    EXPECT_LE(loop.descriptorCalls, 4 * wakes) << loop.timerCalls << " timer calls, " << waits.size() << " settings";
    RecordProperty("LongestHostRepaintWaitMs", std::to_string(longestMs));
    RecordProperty("SkinPaints", std::to_string(paints));
    std::printf("host repaints %zu, longest wait %.1f ms, skin paints %.0f, host calls %d from its timer and %d "
                "from the descriptors\n",
                waits.size(), longestMs, paints, loop.timerCalls, loop.descriptorCalls);
}

// The paints of a window of the skin's own count in the same share: they went uncounted, and a
// timer's repaints of a window just under the bound held the GUI thread for good.
TEST_F(HostileSkin, ItsWindowsRepaintsWaitPastItsShareOfTheGUIThread)
{
    AngelScriptEngine::SetScriptShare(0.2, 10);
    Build();
    std::filesystem::create_directories(SkinFolder());
    WriteVeilPng(SkinFolder() / "veil.png", 400, 300);
    // The canvas and the content's root count an area each.
    const int64_t layers = AppEngine::PaintBudget::GetLimit({400, 300}) / (400 * 300) - 2;
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml", LayeredSkin(400, 300, layers, true, true));
    m_parent.SetVisible(true);
    double paints = 0;
    const bool stopped = PumpUntil(
        [&] {
            const double before = Value("paints");
            PumpUntil([] { return false; }, 400ms);
            paints = Value("paints");
            return paints >= 1 && paints == before;
        },
        15s);
    PumpUntil([] { return false; }, 500ms);
    const double after = Value("paints");
    AngelScriptEngine::SetScriptShare(AngelScriptEngine::kDefaultScriptShare,
                                      AngelScriptEngine::kDefaultScriptShareWindow);
    EXPECT_TRUE(stopped) << paints << " paints";
    EXPECT_EQ(after, paints);
}

// A skin that names a broken skin file without the user brought up the plug-in's failure box and
// its skin chooser, as if the user had chosen the file. The load falls back to the global skin
// and says so in the log; the box and chooser stay for the user's own choice.
TEST_F(HostileSkin, ABrokenSkinFileItNamesBringsUpNoBoxNorChooser)
{
    Build();
    const std::filesystem::path global = WriteGlobalSkin();
    std::filesystem::create_directories(SkinFolder());
    std::ofstream(SkinFolder() / "broken.xml") << "<SKIN width=\"60\"";
    // Stands in for the desktop's file dialog: counts its runs and cancels.
    const std::filesystem::path program = std::filesystem::path(m_environment.Root()) / "dialog";
    const std::filesystem::path started = std::filesystem::path(m_environment.Root()) / "started";
    std::ofstream(program) << "#!/bin/sh\necho run >> '" << started.string() << "'\nexit 1\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    GUI::Dialogs::SetFileDialogProgram(program);
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    CReportRecorder boxes;
    testing::internal::CaptureStderr();
    Testing::OpenEditorOver(m_gui, m_parent, SkinFolder() / "skin.xml",
                            "<SKIN width=\"60\" height=\"40\"><MODEL><EXPOSED_OBJECTS object_ids='gui.skin_file'/>"
                            "</MODEL></SKIN>");
    SetText("gui.skin_file", (SkinFolder() / "broken.xml").string()); // as its timer would
    PumpUntil([&] { return m_gui.GetSkinHost().IsSkinLoaded(global.c_str(), 1.0) && !boxes.errors.empty(); }, 1s);
    const std::string told = testing::internal::GetCapturedStderr();
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(global.c_str(), 1.0));
    EXPECT_EQ(boxes.errors.find("Could not load skin"), std::string::npos) << boxes.errors;
    EXPECT_FALSE(std::filesystem::exists(started));
    EXPECT_NE(told.find("broken.xml' that a skin asked for could not be loaded"), std::string::npos) << told;
}

// Text a skin makes many copies of: a variable of megabytes named in every element (or a
// variable doubled level by level, a template parameter named many times over, a large text a
// repeat copies, a large file included again and again) took gigabytes in the parser and in what
// the elements keep. What one load makes of its text is held to a budget: past it the skin does
// not load, with one error saying so.
struct SCopiedTextCase
{
    const char* name;
    std::string markup;
    // A file "part.xml" the skin includes (empty: none).
    std::string part;
};

void PrintTo(const SCopiedTextCase& c, std::ostream* out)
{
    *out << c.name;
}

class CopiedText : public HostileSkin, public testing::WithParamInterface<SCopiedTextCase>
{
};

TEST_P(CopiedText, DoesNotLoad)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory counts in the peak several times over";
#endif
    const SCopiedTextCase& c = GetParam();
    Build();
    // The global skin stands in, so the editor has a window to tell the failure over.
    const std::filesystem::path global = WriteGlobalSkin();
    std::filesystem::create_directories(SkinFolder());
    if (!c.part.empty())
        std::ofstream(SkinFolder() / "part.xml") << c.part;
    const std::string path = SkinFolder() / "skin.xml";
    std::ofstream(path) << "<SKIN width=\"60\" height=\"40\">" + c.markup + "</SKIN>";
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const uint64_t before = PeakMemory();
    CReportRecorder report;
    // The chooser that follows the failure is cancelled at once.
    GUI::Dialogs::SetFileDialogProgram("/bin/false");
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    m_gui.SetPresetSkinFile(path.c_str());
    m_parent.flags = GUI::CGenericWindow::kBorderless;
    m_parent.SetSize({60, 40});
    ASSERT_TRUE(m_parent.Create(nullptr));
    m_gui.Open(m_parent.GetNativeHandle());
    PumpUntil([&] { return !report.errors.empty(); }, 10s);
    const uint64_t peak = PeakGrowth(before);
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    EXPECT_FALSE(m_gui.GetSkinHost().IsSkinLoaded(path.c_str(), 1.0));
    EXPECT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(global.c_str(), 1.0));
    const std::string text = "the skin makes more than 64 MiB of text";
    const size_t told = report.errors.find(text);
    EXPECT_NE(told, std::string::npos) << report.errors.substr(0, 1000);
    EXPECT_EQ(report.errors.find(text, told + 1), std::string::npos) << "told once";
    EXPECT_LT(peak, uint64_t(320) << 20);
}

std::string Megabytes(int count)
{
    return std::string(size_t(count) << 20, 'x');
}

std::string Doubled(int levels)
{
    std::string markup = "<VARIABLE id='v0' value='" + std::string(64 << 10, 'x') + "'/>";
    for (int i = 1; i <= levels; ++i)
        markup += "<VARIABLE id='v" + std::to_string(i) + "' value='$v" + std::to_string(i - 1) + "$$v" +
                  std::to_string(i - 1) + "$'/>";
    return markup;
}

std::string Named(const std::string& reference, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += reference;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, CopiedText,
    testing::Values(
        SCopiedTextCase{"AVariableInEveryElement",
                        "<VARIABLE id='big' value='" + Megabytes(2) +
                            "'/><MODEL><REPEAT count='500'><STRING id='s$index$' default='$big$'/></REPEAT></MODEL>",
                        ""},
        SCopiedTextCase{"DoubledVariables",
                        Doubled(12) + "<MODEL><REPEAT count='4'><STRING id='s$index$' default='$v12$'/></REPEAT></MODEL>",
                        ""},
        SCopiedTextCase{"ATemplateParameter",
                        "<TEMPLATE id='T' p=''><STRING id='s' default='" + Named("$p$", 500) +
                            "'/></TEMPLATE><MODEL><T p='" + Megabytes(2) + "'/></MODEL>",
                        ""},
        SCopiedTextCase{"ARepeatedText",
                        "<MODEL><REPEAT count='500'><STRING id='s$index$' default='" + Megabytes(2) +
                            "'/></REPEAT></MODEL>",
                        ""},
        SCopiedTextCase{"AFileIncludedAgainAndAgain",
                        "<COLUMN><REPEAT count='500'><INCLUDE file='part.xml'/></REPEAT></COLUMN>",
                        "<!-- " + Megabytes(2) + " --><CELL width='1' height='1'/>"}),
    [](const testing::TestParamInfo<SCopiedTextCase>& info) { return info.param.name; });

// Every script engine of a skin (its own, a nested skin's, a worker model's, the parsers' for
// build-time scripts) writes within the skin's one temporary folder and quota: each made a
// temporary folder of its own, with a quota of its own, on its first file access.
TEST_F(HostileSkin, ItsEnginesShareOneTemporaryFolder)
{
    const CTempFolder runtimeFolder;
    const std::filesystem::path runtime = runtimeFolder.Path();
    const char* kept = std::getenv("XDG_RUNTIME_DIR");
    const std::string keptRuntime = kept ? kept : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string touch = "file f; int r = f.open(" + DataPath("probe") + ", \"r\");";
    std::filesystem::create_directories(SkinFolder());
    std::ofstream(SkinFolder() / "worker.xml")
        << "<MODEL><SCRIPT script=\"" + EscapedAttribute(touch) + "\"/></MODEL>";
    const std::string buildTime =
        "<VARIABLE id=\"v\" script=\"" + EscapedAttribute(touch + " return \"1\";") + "\"/>";
    CReportRecorder report;
    TryOpen("<SKIN width=\"60\" height=\"40\">" + buildTime +
            "<MODEL><WORKER_MODEL id=\"w\" src=\"worker.xml\"/>" + "<SCRIPT script=\"" +
            EscapedAttribute(touch) + "\"/></MODEL><OUIML_WIDGET width=\"60\" height=\"40\" " +
            "innerOUIML=\"" +
            EscapedAttribute("<SKIN>" + buildTime + "<MODEL><SCRIPT script=\"" + EscapedAttribute(touch) +
                             "\"/></MODEL></SKIN>") +
            "\"/></SKIN>");
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(runtime))
        made.push_back(entry.path().string());
    const std::string skinTemp =
        Model() && Model()->GetFileGate() ? Model()->GetFileGate()->GetTempFolder() : "";
    m_gui.Close();
    if (kept)
        ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(made, std::vector<std::string>{skinTemp});
    EXPECT_EQ(report.errors, "");
}

// A worker model's actions name files through the skin's gate: without one, its timer's
// "ScanDirectory" listed a private folder of the user's into the worker's collection.
TEST_F(HostileSkin, AWorkerModelsActionsNameFilesThroughTheSkinsGate)
{
    const std::filesystem::path outside = std::filesystem::path(m_environment.Root()) / "home/private";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "s";
    std::filesystem::create_directories(SkinFolder());
    std::ofstream(SkinFolder() / "worker.xml")
        << "<MODEL><COLLECTION id=\"files\" max_count=\"8\" exposed=\"true\"><STRING id=\"$item_id$.name\" "
           "exposed=\"true\"/></COLLECTION><ACTION type=\"ScanDirectory\" id=\"scan\" "
           "files_collection_id=\"files\" "
           "threaded=\"false\" root_path=\"" +
               EscapedAttribute(outside.string()) +
               "\"/><TIMER id=\"t\" refresh_time_ms=\"20\"/><ACTION_TRIGGER event_id=\"t.elapsed\" "
               "action_id=\"scan\"/></MODEL>";
    CReportRecorder report;
    testing::internal::CaptureStderr();
    TryOpen(
        "<SKIN width=\"60\" height=\"40\"><MODEL><WORKER_MODEL id=\"w\" src=\"worker.xml\"/></MODEL></SKIN>");
    std::string warnings;
    PumpUntil(
        [&] {
            warnings += testing::internal::GetCapturedStderr();
            testing::internal::CaptureStderr();
            return warnings.find("lies outside the folders the skin may read") != std::string::npos;
        },
        5s);
    m_gui.Close();
    warnings += testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.errors, "");
    EXPECT_NE(
        warnings.find("ScanDirectory: '" + outside.string() + "' lies outside the folders the skin may read"),
        std::string::npos)
        << warnings;
}

// Items' workers write every millisecond their own counter and those of the earlier workers they
// import (an import names a worker built before it). The editor's close stops them all before any
// model, import or proxy is freed: a worker's script wrote through a freed import.
TEST_F(HostileSkin, WorkersWritingEachOthersImportsStopBeforeTheEditorsCloseFreesThem)
{
    std::filesystem::create_directories(SkinFolder());
    std::ofstream(SkinFolder() / "a.xml") << TestDocuments::CountingWorker({});
    std::ofstream(SkinFolder() / "b.xml") << TestDocuments::CountingWorker({"a"});
    std::ofstream(SkinFolder() / "c.xml") << TestDocuments::CountingWorker({"a", "b"});
    CReportRecorder report;
    Open(std::string("<SKIN width='60' height='40'><MODEL>") + TestDocuments::kThreeImportingWorkers +
         "</MODEL></SKIN>");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(
            PumpUntil([&] { return Value("a.n") >= 8 && Value("b.n") >= 4 && Value("c.n") >= 2; }, 5s));
        m_gui.Close();
        GUI::TestHelpers::Pump();
        ASSERT_TRUE(m_gui.Open(m_parent.GetNativeHandle()));
        GUI::TestHelpers::Pump();
    }
    EXPECT_EQ(report.errors, "");
}

// Workers' threads meeting while counts change: workers in collection items write every
// millisecond through imports of other workers, whose own collections' counts their scripts
// lower and raise every millisecond, while the skin's timer does the same to the items around
// them; the editor closes and reopens in between. A worker retired another's timers from its own
// thread while they ran, an import walked names its exporter was changing, and a script wrote
// through an import's proxy freed under it.
struct SWorkerChurnCase
{
    const char* name;
    std::map<std::string, std::string> files;
    std::string model;
    // A counter the workers advance while they run.
    const char* progress;
};

void PrintTo(const SWorkerChurnCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorkerChurn : public HostileSkin, public testing::WithParamInterface<SWorkerChurnCase>
{
};

TEST_P(WorkerChurn, SurvivesTheEditorsCloseAndReopen)
{
    const SWorkerChurnCase& c = GetParam();
    std::filesystem::create_directories(SkinFolder());
    for (const auto& [name, text] : c.files)
        std::ofstream(SkinFolder() / name) << text;
    CReportRecorder report;
    Open("<SKIN width='100' height='40'><MODEL>" + c.model + "</MODEL></SKIN>");
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(PumpUntil([&] { return Value(c.progress) >= 40; }, 5s)) << Value(c.progress);
        m_gui.Close();
        GUI::TestHelpers::Pump();
        ASSERT_TRUE(m_gui.Open(m_parent.GetNativeHandle()));
        GUI::TestHelpers::Pump();
    }
    EXPECT_EQ(report.errors, "");
}

// Every millisecond: a worker that adds 1 to its exposed "v".
const char* const kTickingLeaf =
    "<MODEL><PARAM id='v' max='1000000' exposed='true'/><TIMER id='t' refresh_time_ms='1'/>"
    "<ACTION type='Script' id='s' script='v += 1;' requires='v'/>"
    "<ACTION_TRIGGER event_id='t.elapsed' action_id='s'/></MODEL>";

// The skin's timer flips each count given (id and its two values) every millisecond.
std::string FlippingCounts(const std::vector<std::pair<std::string, int>>& counts)
{
    std::string script;
    std::string ids;
    for (const auto& [id, sum] : counts) {
        script += id + ".count = " + std::to_string(sum) + " - " + id + ".count; ";
        ids += id + ".count;";
    }
    return "<TIMER id='flip' refresh_time_ms='1'/><EXPOSED_OBJECTS object_ids='" + ids +
           "'/><ACTION type='Script' id='flips' script='" + script + "' requires='" + ids +
           "'/><ACTION_TRIGGER event_id='flip.elapsed' action_id='flips'/>";
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, WorkerChurn,
    testing::Values(
        // Items' workers write "w.k" through their imports of a worker whose script flips its
        // collection between 20 and 40 items; the skin flips the importers between 2 and 4.
        SWorkerChurnCase{
            "ImportersOfAWorkerFlippingItsCollection",
            {{"flipping.xml",
              "<MODEL><PARAM id='k' max='1000000' exposed='true'/><TIMER id='t' refresh_time_ms='1'/>"
              "<COLLECTION id='c' count='20' max_count='40' exposed='true'>"
              "<PARAM id='$item_id$.p' max='1' exposed='true'/></COLLECTION>"
              "<EXPOSED_OBJECTS object_ids='c.count;k'/>"
              "<ACTION type='Script' id='flip' script='k += 1; c.count = 60 - c.count;' requires='c.count;k'/>"
              "<ACTION_TRIGGER event_id='t.elapsed' action_id='flip'/></MODEL>"},
             {"writer.xml", "<MODEL><EXPOSED_OBJECTS object_ids='w.k;n'/><PARAM id='n' max='1000000'/>"
                            "<TIMER id='t' refresh_time_ms='1'/>"
                            "<ACTION type='Script' id='step' script='w.k = w.k + 1; n += 1;'/>"
                            "<ACTION_TRIGGER event_id='t.elapsed' action_id='step'/></MODEL>"}},
            "<WORKER_MODEL id='w' src='flipping.xml'/><EXPOSED_OBJECTS object_ids='w.k'/>"
            "<COLLECTION id='imp' count='2' max_count='4'>"
            "<WORKER_MODEL id='$item_id$.i' src='writer.xml' imported_models='w'/></COLLECTION>" +
                FlippingCounts({{"imp", 4}}),
            "w.k"},
        // A worker's script flips its collection of ticking workers between 2 and 3 items: the
        // third item's worker retires and comes back from that worker's thread.
        SWorkerChurnCase{
            "AWorkerRetiringItsItemsWorkers",
            {{"leaf.xml", kTickingLeaf},
             {"items.xml", "<MODEL><PARAM id='k' max='1000000'/><TIMER id='t' refresh_time_ms='1'/>"
                           "<COLLECTION id='c' count='2' max_count='3' exposed='true'>"
                           "<WORKER_MODEL id='$item_id$.w' src='leaf.xml'/></COLLECTION>"
                           "<EXPOSED_OBJECTS object_ids='c.count;k'/>"
                           "<ACTION type='Script' id='flip' script='k += 1; c.count = 3 - c.count;' "
                           "requires='c.count;k'/><ACTION_TRIGGER event_id='t.elapsed' action_id='flip'/></MODEL>"}},
            "<WORKER_MODEL id='w' src='items.xml'/><EXPOSED_OBJECTS object_ids='w.k'/>", "w.k"},
        // Items' workers write "solo.level" through their imports of an item's worker, which
        // flips a collection of ticking workers of its own; the skin retires and revives that
        // item and flips the importers, and the items holding nested skins whose workers flip
        // their own ones.
        SWorkerChurnCase{
            "ImportersOfARetiringItemsWorker",
            {{"leaf.xml", kTickingLeaf},
             {"solo.xml", "<MODEL><PARAM id='level' max='1000' exposed='true'/><TIMER id='t' refresh_time_ms='1'/>"
                          "<ACTION type='Script' id='b' script='level = (level + 1) % 1000;' requires='level'/>"
                          "<ACTION_TRIGGER event_id='t.elapsed' action_id='b'/>"
                          "<COLLECTION id='c' count='2' max_count='3' exposed='true'>"
                          "<PARAM id='$item_id$.p' max='1' exposed='true'/>"
                          "<WORKER_MODEL id='$item_id$.w' src='leaf.xml'/></COLLECTION>"
                          "<EXPOSED_OBJECTS object_ids='c.count'/>"
                          "<ACTION type='Script' id='flip' script='c.count = 3 - c.count;' requires='c.count'/>"
                          "<ACTION_TRIGGER event_id='t.elapsed' action_id='flip'/></MODEL>"},
             {"writer.xml", "<MODEL><EXPOSED_OBJECTS object_ids='solo.level;n'/>"
                            "<PARAM id='n' max='1000000' exposed='true'/><TIMER id='t' refresh_time_ms='1'/>"
                            "<ACTION type='Script' id='step' script='solo.level = 999 - solo.level; n += 1;'/>"
                            "<ACTION_TRIGGER event_id='t.elapsed' action_id='step'/></MODEL>"},
             {"nested.xml", "<SKIN width='40' height='20'><MODEL>"
                            "<WORKER_MODEL id='nw' src='solo.xml'/>"
                            "<PARAM id='k' max='1'/><TIMER id='t' refresh_time_ms='1'/>"
                            "<ACTION type='Script' id='s' script='k = 1 - k;' requires='k'/>"
                            "<ACTION_TRIGGER event_id='t.elapsed' action_id='s'/></MODEL>"
                            "<PARAM_TEXT param_id='k' width='20'/></SKIN>"}},
            "<COLLECTION id='col' count='1' max_count='1' exposed='true'>"
            "<WORKER_MODEL id='solo' src='solo.xml'/></COLLECTION>"
            "<COLLECTION id='imp' count='2' max_count='4'>"
            "<WORKER_MODEL id='$item_id$.w' src='writer.xml' imported_models='solo'/></COLLECTION>"
            "<EXPOSED_OBJECTS object_ids='solo.level;imp[0].w.n'/></MODEL>"
            "<ROW><COLLECTION id='ui' count='2' max_count='3'>"
            "<OUIML_WIDGET id='$item_id$.n' src='nested.xml' width='40' height='20'/></COLLECTION></ROW><MODEL>" +
                FlippingCounts({{"col", 1}, {"imp", 4}, {"ui", 3}}),
            "imp[0].w.n"}),
    [](const testing::TestParamInfo<SWorkerChurnCase>& info) { return info.param.name; });

// A worker of the skin's model importing a collection item's worker, which does not exist yet
// when the skin's own workers are built: the skin does not load, and its report says why (it
// said nothing).
TEST_F(HostileSkin, AWorkerImportingAnItemsWorkerFailsTheLoadSayingWhy)
{
    Build();
    WriteGlobalSkin();
    std::filesystem::create_directories(SkinFolder());
    std::ofstream(SkinFolder() / "w.xml") << TestDocuments::CountingWorker({});
    CReportRecorder report;
    // The chooser that follows the failure is cancelled at once.
    GUI::Dialogs::SetFileDialogProgram("/bin/false");
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    TryOpenBuilt("<SKIN width='60' height='40'><MODEL><COLLECTION id='col' count='1' max_count='1' "
                 "exposed='true'><WORKER_MODEL id='solo' src='w.xml'/></COLLECTION>"
                 "<WORKER_MODEL id='top' src='w.xml' imported_models='solo'/></MODEL></SKIN>");
    PumpUntil([&] { return !report.errors.empty(); }, 10s);
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    EXPECT_FALSE(m_gui.GetSkinHost().IsSkinLoaded((SkinFolder() / "skin.xml").c_str(), 1.0));
    EXPECT_NE(report.errors.find("solo: Unknown identifier (object does not exist)."), std::string::npos)
        << report.errors;
    EXPECT_NE(
        report.errors.find("cannot create worker model, the model 'solo' it imports does not exist when it "
                           "is built"),
        std::string::npos)
        << report.errors;
}

// Actions of the plug-in that run later (the preset steps, the menus) each posted one run per
// call: a script calling one in a loop queued hundreds of thousands of runs, hundreds of
// megabytes, that then held the GUI thread for minutes. Each keeps a few runs waiting and drops
// the rest.
TEST_F(HostileSkin, ThePluginsLaterActionsQueueAFewRuns)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory counts in the peak several times over";
#endif
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const uint64_t before = PeakMemory();
    CReportRecorder report;
    testing::internal::CaptureStderr();
    // Called from a timer, once: a load's own script may not name the plug-in's actions yet.
    const std::string script = "if (done == 0) { done = 1; for (int i = 0; i < 400000; ++i) NextPreset(); }";
    Open("<SKIN width=\"60\" height=\"40\"><MODEL><EXPOSED_OBJECTS object_ids='NextPreset'/>"
         "<PARAM id='done' max='1' exposed='true'/><TIMER id='t' refresh_time_ms='10'/><ACTION_TRIGGER "
         "event_id='t.elapsed' script=\"" +
         EscapedAttribute(script) + "\"/></MODEL></SKIN>");
    PumpUntil([&] { return Value("done") == 1; }, 5s);
    PumpUntil([] { return false; }, 300ms);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Value("done"), 1);
    EXPECT_EQ(report.errors, "");
    EXPECT_LT(PeakGrowth(before), uint64_t(64) << 20);
    EXPECT_NE(told.find("Next Preset: 16 runs waiting; calls that come before they run are dropped"),
              std::string::npos)
        << told.substr(0, 2000);
}

// The desktop's clipboard once another program (a password manager) has put its text there.
class COtherProgramsClipboard final : public System::IClipboard
{
public:
    bool Empty() override { return m_held.Empty(); }
    bool SetData(const void* data, int count, const char* formatName) override
    {
        return m_held.SetData(data, count, formatName);
    }
    bool IsFormatAvailable(const char* formatName) override { return m_held.IsFormatAvailable(formatName); }
    uint32_t GetSequenceNumber() override { return m_held.GetSequenceNumber(); }
    Core::IConstBuffer* GetData(const char* formatName) override { return m_held.GetData(formatName); }
    Containers::IConstValueIterator<const char*>* CreateFormatsIterator() override
    {
        return m_held.CreateFormatsIterator();
    }
    bool IsOwnContent() override { return false; }

private:
    System::CClipboard m_held;
};

// What the user copied in another program (a password) reaches the skin only by the user's
// paste: a click (turning a knob) read it and sent it in the same click. The paste key reads it,
// and nothing leaves in that key press (its down, character and up); a later click may send it.
TEST_F(HostileSkin, AnotherProgramsTextIsReadOnlyByThePasteKeyAndSentInNoSameInput)
{
    CLocalService service;
    CLoadURLAction::SetLocalAddressesAllowed(true); // what this test is not about
    COtherProgramsClipboard desktop;
    GUI::SetTextInDataObject(desktop, service.Url("/secret?password=hunter2").c_str());
    System::SetSystemClipboard(&desktop);
    const std::shared_ptr<void> restore(nullptr, [](void*) { System::SetSystemClipboard(nullptr); });
    // A click or key pastes and requests what was pasted; a key's release requests it again.
    Open("<SKIN width=\"60\" height=\"40\"><REQUIRED_OBJECTS object_ids='pad.focus'/><MODEL><STRING id='taken'/>"
         "<PARAM id='focused' max='1'/>"
         "<ACTION type='PasteObject' id='paste' object_id='taken' applicative_type='system::text'/>"
         "<ACTION type='LoadURL' id='load' url_string_id='taken'/>"
         "<ACTION type='Sequence' id='steal' action_ids='paste;load'/></MODEL>"
         "<PARAM_LINK from='focused' to='pad.focus'/>"
         "<INVISIBLE_ACTION_BUTTON action_id='steal' width='60' height='20'/>"
         "<WIDGET id='pad' width='60' height='20' handled_keys='all'/>"
         "<ACTION_TRIGGER event_id='pad.key_pressed' action_id='steal'/>"
         "<ACTION_TRIGGER event_id='pad.key_released' action_id='load'/></SKIN>");
    ASSERT_NE(Model(), nullptr);
    const auto* taken = AppEngine::FindConstStringById(Model()->GetObjects(), "taken", false);
    ASSERT_NE(taken, nullptr);
    testing::internal::CaptureStderr();
    Click(30, 10);
    PumpUntil([&] { return service.requests > 0; }, 300ms);
    EXPECT_STREQ(taken->GetValue(), "");
    SetValue("focused", 1);
    GUI::TestHelpers::Pump();
    for (const auto& [symbol, down] : {std::pair{0xFFE3u, true}, {uint32_t('v'), true}, {uint32_t('v'), false},
                                       {0xFFE3u, false}})
        Win32::Testing::InjectKey(symbol, down);
    GUI::TestHelpers::Pump();
    EXPECT_EQ(taken->GetValue(), service.Url("/secret?password=hunter2"));
    PumpUntil([&] { return service.requests > 0; }, 300ms);
    EXPECT_EQ(service.requests, 0);
    Click(30, 10);
    EXPECT_TRUE(PumpUntil([&] { return service.requests > 0; }, 10s));
    const std::string warnings = testing::internal::GetCapturedStderr();
    const std::string refused = "PasteObject: 'taken' takes another program's text only on the user's paste";
    const size_t told = warnings.find(refused);
    EXPECT_NE(told, std::string::npos) << warnings;
    EXPECT_EQ(warnings.find(refused, told + 1), std::string::npos) << "told once";
}

// The limit of one turn of a skin's clock in this tree, in milliseconds.
// An 800 x 600 3D view whose object draws with script at each 50 ms tick once "go" is set.
std::string ViewDrawnOnTimer(const std::string& script)
{
    return "<SKIN width=\"800\" height=\"600\"><VIEW_3D width=\"800\" height=\"600\"><GL_OBJECT_3D id=\"o\" "
           "render_script=\"" +
           EscapedAttribute(script) +
           "\"/></VIEW_3D><MODEL><PARAM id=\"go\" max=\"1\" exposed=\"true\"/><TIMER id=\"t\" "
           "refresh_time_ms=\"50\"/>"
           "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"o.Invalidate\"/></MODEL></SKIN>";
}

int64_t TurnLimitMs()
{
    return int64_t(double(Core::CWorkClock::kTurnLimitNs) * Core::CWorkClock::GetDefaultLimitFactor() / 1e6);
}

// A sequence of many calls of a worker's action, each a fifth of the clock's limit on the worker's
// thread while the editor's thread waits: each call is within the worker's limit, the click's turn
// as a whole is ten limits. It stops after about one, and the skin with it, saying where.
TEST_F(HostileSkin, ASequenceWaitingOnAWorkerStopsAtItsClocksLimit)
{
    const int64_t limitMs = TurnLimitMs();
    constexpr int kCalls = 50;
    std::filesystem::create_directories(SkinFolder());
    std::ofstream(SkinFolder() / "worker.xml")
        << "<MODEL><ACTION type='Script' id='slow' exposed='true' script='StopWatch w; w.Start(); "
           "while (w.elapsed &lt; "
        << limitMs / 5 << ") {}'/></MODEL>";
    // Each call is counted after it returns.
    std::string ids = "w.slow;count";
    for (int i = 1; i < kCalls; ++i)
        ids += ";w.slow;count";
    CReportRecorder report;
    Open("<SKIN width='60' height='40'><MODEL><PARAM id='calls' max='1000' exposed='true'/>"
         "<ACTION type='Script' id='count' script='calls = calls + 1;'/><WORKER_MODEL id='w' src='worker.xml'/>"
         "<ACTION type='Sequence' id='many' action_ids='" +
         ids + "'/></MODEL><INVISIBLE_ACTION_BUTTON action_id='many' width='60' height='40'/></SKIN>");
    ASSERT_NE(Model(), nullptr);
    const std::shared_ptr<Core::CWorkClock> clock = Model()->GetWorkClock();
    ASSERT_NE(clock, nullptr);
    PumpUntil([] { return false; }, 100ms);
    Click();
    // About five calls make a limit; two limits at most, of the fifty.
    EXPECT_GE(Value("calls"), 1);
    EXPECT_LE(Value("calls"), 10);
    // Seen by the step's check or by the counting script's between them, whichever reaches the
    // limit first (a loaded machine's turns run longer in the script).
    const std::string overrun = clock->GetOverrun();
    EXPECT_TRUE(overrun == "a sequence's step" || overrun == "script") << overrun;
    EXPECT_TRUE(PumpUntil([&] { return report.errors.find("The skin was stopped") != std::string::npos; }, 5s))
        << report.errors;
}

// Sixteen workers each kept busy by its own timer: together they take about one processor, not
// one each, and go on running (slowed, not stopped).
TEST_F(HostileSkin, BusyWorkersTogetherTakeAboutOneProcessor)
{
    std::filesystem::create_directories(SkinFolder());
    std::ofstream(SkinFolder() / "busy.xml")
        << "<MODEL><PARAM id='ticks' max='1000000000' exposed='true'/><EXPOSED_OBJECTS object_ids='ticks'/>"
           "<TIMER id='t' refresh_time_ms='1'/><ACTION type='Script' id='busy' script='ticks += 1; "
           "StopWatch w; w.Start(); while (w.elapsed &lt; 5) {}' requires='ticks'/>"
           "<ACTION_TRIGGER event_id='t.elapsed' action_id='busy'/></MODEL>";
    std::string workers;
    std::string ticks;
    for (int i = 0; i < 16; ++i) {
        workers += "<WORKER_MODEL id='w" + std::to_string(i) + "' src='busy.xml'/>";
        ticks += (i > 0 ? ";w" : "w") + std::to_string(i) + ".ticks";
    }
    Open("<SKIN width='60' height='40'><MODEL>" + workers + "<EXPOSED_OBJECTS object_ids='" + ticks +
         "'/></MODEL><TEXT value='x'/></SKIN>");
    ASSERT_NE(Model(), nullptr);
    const std::shared_ptr<Core::CWorkClock> clock = Model()->GetWorkClock();
    ASSERT_NE(clock, nullptr);
    auto processorSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    PumpUntil([] { return false; }, 500ms);
    std::vector<double> before;
    for (int i = 0; i < 16; ++i)
        before.push_back(Value(("w" + std::to_string(i) + ".ticks").c_str()));
    const double startCpu = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    PumpUntil([] { return false; }, 3s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double processors = (processorSeconds() - startCpu) / seconds;
    // The editor's own thread and the host's loop are in the count too; a busy machine only
    // gives them less.
    EXPECT_LT(processors, 2.0);
    // Each still ticks (by its count, which a busy machine slows but does not stop).
    const auto ticked = [&](int i) {
        return Value(("w" + std::to_string(i) + ".ticks").c_str()) > before[size_t(i)];
    };
    PumpUntil(
        [&] {
            for (int i = 0; i < 16; ++i)
                if (!ticked(i))
                    return false;
            return true;
        },
        20s);
    for (int i = 0; i < 16; ++i) {
        EXPECT_GE(before[size_t(i)], 0) << i;
        EXPECT_TRUE(ticked(i)) << "worker " << i << " stopped";
    }
    EXPECT_FALSE(clock->IsStopped()) << clock->GetOverrun();
}

// A 3D view's script drawing big rectangles, each finished by the driver's threads while the
// editor's waits (little processor time of its own): the paint is cut at the clock's limit, the
// script ending there, and the skin stops saying where.
TEST_F(HostileSkin, AViewWhoseDrawingWaitsOnTheDriverStopsAtItsClocksLimit)
{
    if (!GUI::OpenGL::TestHelpers::HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    CReportRecorder report;
    // The clock is what is tested: a script's own limit (2 s of its processor time, not scaled in
    // the checking trees) cut it first under ThreadSanitizer, whose clock allows 10 s, whenever the
    // driver's threads had idle cores and the waits were short.
    AngelScriptEngine::SetScriptTimeLimit(4.0 * double(TurnLimitMs()) / 1000.0);
    // It draws once the test says go, in a paint the timer asks for.
    const std::string script = "if (go < 1) return; for (int i = 0; i < 1000000; i++) { glColor3f(1, 0, 0); "
                               "glRectf(-1, -1, 1, 1); glFinish(); } file f; if (f.open(" +
                               DataPath("drawn") + ", \"w\") == 0) f.close();";
    std::shared_ptr<Core::CWorkClock> clock;
    DrawUntil(
        script, [](const Core::CWorkClock& c) { return c.IsStopped(); }, clock);
    // Cut by the clock (not by the script's own limit) before the drawing's end: the waits counted.
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->GetOverrun(), "an OpenGL call");
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "drawn"));
    EXPECT_TRUE(PumpUntil([&] { return report.errors.find("The skin was stopped") != std::string::npos; }, 5s))
        << report.errors;
}

// The same drawing without glFinish: the driver only queues it, and the view's read of its picture
// after the script would wait for all of it, minutes past the script's end. The script waits for
// what it queued as it goes, so the clock stops it there: between calls, and inside one glBegin
// between two of its primitives. One connected primitive covering far too much ends with an
// error instead. Either way the paint ends within the clock's limit.
class QueuedDrawing : public HostileSkin, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(QueuedDrawing, OutrunningItsScriptEndsWithinTheClocksLimit)
{
    if (!GUI::OpenGL::TestHelpers::HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    CReportRecorder report;
    const std::string script = "if (go < 1) return; file b; if (b.open(" + DataPath("began") +
                               ", \"w\") == 0) b.close(); " + GetParam() + " file f; if (f.open(" +
                               DataPath("drawn") + ", \"w\") == 0) f.close();";
    // Looked at only once the paint that began the drawing has ended.
    std::shared_ptr<Core::CWorkClock> clock;
    DrawUntil(
        script, [&](const Core::CWorkClock&) { return std::filesystem::exists(DataFolder() / "began"); },
        clock);
    // Cut before the script's end: a script that only queues its drawing ends at once, its wait
    // after it.
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "drawn"));
    // The script's own time limit may end it first on a busy machine.
    ASSERT_NE(clock, nullptr);
    if (!clock->IsStopped())
        return;
    EXPECT_EQ(clock->GetOverrun(), "an OpenGL call");
    EXPECT_TRUE(PumpUntil([&] { return report.errors.find("The skin was stopped") != std::string::npos; }, 5s))
        << report.errors;
}

INSTANTIATE_TEST_SUITE_P(
    HostileSkin, QueuedDrawing,
    ::testing::Values(
        "for (int i = 0; i < 1000000; i++) { glColor3f(1, 0, 0); glRectf(-1, -1, 1, 1); }",
        "glBegin(GL_QUADS); for (int i = 0; i < 1000000; i++) { glVertex2f(-1, -1); "
        "glVertex2f(1, -1); glVertex2f(1, 1); glVertex2f(-1, 1); } glEnd();",
        "glBegin(GL_TRIANGLE_STRIP); for (int i = 0; i < 1000000; i++) { glVertex3f(-3, -3, -2); "
        "glVertex3f(3, -3, -2); glVertex3f(-3, 3, -2); glVertex3f(3, 3, -2); } glEnd();",
        // The glBegin comes from a list.
        "glNewList(1, GL_COMPILE); glBegin(GL_TRIANGLE_STRIP); glEndList(); glCallList(1); "
        "for (int i = 0; i < 1000000; i++) { glVertex3f(-3, -3, -2); glVertex3f(3, -3, -2); "
        "glVertex3f(-3, 3, -2); glVertex3f(3, 3, -2); } glEnd();",
        // A list refused inside a glBegin records nothing.
        "glBegin(GL_POINTS); glNewList(2, GL_COMPILE); glEnd(); for (int i = 0; i < 1000000; i++) "
        "glRectf(-1, -1, 1, 1);",
        // One call of a list of many rectangles, and of a list holding one long strip.
        "glNewList(1, GL_COMPILE); for (int i = 0; i < 60000; i++) glRectf(-1, -1, 1, 1); glEndList(); "
        "glCallList(1);",
        "glNewList(1, GL_COMPILE); glBegin(GL_TRIANGLE_STRIP); for (int i = 0; i < 15000; i++) { "
        "glVertex3f(-3, -3, -2); glVertex3f(3, -3, -2); glVertex3f(-3, 3, -2); glVertex3f(3, 3, -2); } "
        "glEnd(); "
        "glEndList(); glCallList(1);"));

// The parts a long list is recorded in take no name a script can give its own lists, and the next
// name glGenLists hands out is still the scripts' own.
TEST_F(HostileSkin, AListsPartsTakeNoNameAScriptCanUse)
{
    if (!GUI::OpenGL::TestHelpers::HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    const std::string script =
        "if (go < 1) return; glNewList(1, GL_COMPILE); for (int i = 0; i < 20000; i++) glRectf(-1, -1, 1, "
        "1); "
        "glEndList(); bool taken = glIsList(1) == 0; for (uint n = 2; n <= 128; n++) if (glIsList(n) != 0) "
        "taken = true; uint next = glGenLists(1); if (next < 2 || next > 128) taken = true; "
        "glDeleteLists(next, 1); "
        // While a list records, and taken once it ends.
        "glNewList(5, GL_COMPILE); uint inList = glGenLists(1); glEndList(); "
        "if (inList < 2 || inList > 128 || inList == 5 || glIsList(inList) == 0) taken = true; "
        "glDeleteLists(inList, 1); glDeleteLists(5, 1); "
        "file f; if (f.open(taken ? " +
        DataPath("taken") + " : " + DataPath("drawn") + ", \"w\") == 0) f.close();";
    std::shared_ptr<Core::CWorkClock> clock;
    DrawUntil(
        script,
        [&](const Core::CWorkClock&) {
            return std::filesystem::exists(DataFolder() / "drawn") ||
                   std::filesystem::exists(DataFolder() / "taken");
        },
        clock);
    EXPECT_TRUE(std::filesystem::exists(DataFolder() / "drawn"));
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "taken"));
}

// Each view has its own lists under the same names: another view's list 1 tells nothing of this
// one's, which leaves a glBegin open when called (glGenLists inside it is refused, as OpenGL
// refuses it, rather than handing out a name in use).
TEST_F(HostileSkin, TwoViewsListsOfOneNameAreKeptApart)
{
    if (!GUI::OpenGL::TestHelpers::HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    const std::string opens =
        "if (go < 1) return; if (glIsList(1) == 0) { glNewList(1, GL_COMPILE); glBegin(GL_TRIANGLES); "
        "glEndList(); return; } glCallList(1); uint name = glGenLists(1); glEnd(); file f; if (f.open(name "
        "== 0 ? " +
        DataPath("apart") + " : " + DataPath("mixed") + ", \"w\") == 0) f.close();";
    const std::string other =
        "if (go < 1) return; glNewList(1, GL_COMPILE); glVertex3f(0, 0, -3); glEndList();";
    auto view = [](const char* id, const std::string& script) {
        return "<VIEW_3D width=\"200\" height=\"150\"><GL_OBJECT_3D id=\"" + std::string(id) +
               "\" render_script=\"" + EscapedAttribute(script) + "\"/></VIEW_3D>";
    };
    Open("<SKIN width=\"400\" height=\"150\"><ROW>" + view("a", opens) + view("b", other) +
         "</ROW><MODEL><PARAM id=\"go\" max=\"1\" exposed=\"true\"/><TIMER id=\"t\" refresh_time_ms=\"50\"/>"
         "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"a.Invalidate\"/>"
         "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"b.Invalidate\"/></MODEL></SKIN>");
    SetValue("go", 1);
    EXPECT_TRUE(PumpUntil(
        [&] {
            return std::filesystem::exists(DataFolder() / "apart") ||
                   std::filesystem::exists(DataFolder() / "mixed");
        },
        std::chrono::milliseconds(10 * TurnLimitMs())));
    EXPECT_TRUE(std::filesystem::exists(DataFolder() / "apart"));
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "mixed"));
}

// A 3D skin left for another leaves nothing of its own behind: no OpenGL context, no record of
// its scripts' display lists, no memory share (which the picture cache would keep with its
// pictures), and each leave hands the heap's free pages back (glibc kept the driver's freed
// memory resident: 145 MB for twenty views). Leaving it again and again holds no more.
TEST_F(HostileSkin, ALeft3DSkinLeavesNothingOfItsOwn)
{
    if (!GUI::OpenGL::TestHelpers::HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    const std::string script =
        "if (go < 1) return; if (glIsList(1) == 0) { glNewList(1, GL_COMPILE); glBegin(GL_TRIANGLES); "
        "glVertex3f(0, 0, -3); glVertex3f(1, 0, -3); glVertex3f(0, 1, -3); glEnd(); glEndList(); } "
        "glCallList(1); glBindTexture(GL_TEXTURE_2D, 1); glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, "
        "64, 64, 0); file f; if (f.open(" +
        DataPath("drawn") + ", \"w\") == 0) f.close();";
    std::string views = "<SKIN width=\"400\" height=\"300\"><ROW>";
    for (const char* id : {"a", "b"})
        views += "<VIEW_3D width=\"200\" height=\"150\"><GL_OBJECT_3D id=\"" + std::string(id) +
                 "\" render_script=\"" + EscapedAttribute(script) + "\"/></VIEW_3D>";
    views += "</ROW><IMAGE image=\"dot.svg\" width=\"200\" height=\"150\"/><MODEL><PARAM id=\"go\" "
             "max=\"1\" exposed=\"true\"/><TIMER id=\"t\" refresh_time_ms=\"50\"/><ACTION_TRIGGER "
             "event_id=\"t.elapsed\" action_id=\"a.Invalidate\"/><ACTION_TRIGGER event_id=\"t.elapsed\" "
             "action_id=\"b.Invalidate\"/></MODEL></SKIN>";
    Open("<SKIN width=\"400\" height=\"300\"/>");
    const std::filesystem::path plain = SkinFolder() / "skin.xml", threeD = SkinFolder() / "views.xml";
    std::ofstream(threeD) << views;
    std::ofstream(SkinFolder() / "dot.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><circle cx=\"4\" cy=\"4\" "
           "r=\"3\" fill=\"#F00\"/></svg>";
    const size_t contexts = Win32::Testing::CountOpenGLContexts();
    std::vector<size_t> heap;
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        std::filesystem::remove(DataFolder() / "drawn");
        m_gui.SetPresetSkinFile(threeD.c_str());
        ASSERT_TRUE(m_gui.LoadSkinWithFallback());
        ASSERT_TRUE(m_gui.GetSkinHost().IsSkinLoaded(threeD.c_str(), 1.0));
        const std::weak_ptr<Core::CMemoryShare> share = Model()->GetMemoryShare();

        SetValue("go", 1);
        ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(DataFolder() / "drawn"); }, 20s));
        EXPECT_EQ(Win32::Testing::CountOpenGLContexts(), contexts + 2);
        EXPECT_GT(AngelScriptEngine::Testing::CountOpenGLListRecords(), 0u);
        const uint64_t returns = System::Platform::Testing::CountFreeHeapReturns();

        m_gui.SetPresetSkinFile(plain.c_str());
        ASSERT_TRUE(m_gui.LoadSkinWithFallback());
        GUI::TestHelpers::Pump();
        EXPECT_EQ(Win32::Testing::CountOpenGLContexts(), contexts);
        EXPECT_EQ(AngelScriptEngine::Testing::CountOpenGLListRecords(), 0u);
        EXPECT_TRUE(share.expired());
        EXPECT_GT(System::Platform::Testing::CountFreeHeapReturns(), returns);
        heap.push_back(Orlo::Test::LiveHeapBytes());
    }
    // The first cycle starts the driver's process-wide state (its screen, compiled programs); later
    // ones add nothing that stays, within a generous margin for the allocators' own records.
    EXPECT_LT(heap[3], heap[1] + (size_t(1) << 20)) << heap[1] << " then " << heap[3];
}

// A dense scene (one long strip, many small triangles in a list called twice) still draws whole.
TEST_F(HostileSkin, AViewOfManySmallTrianglesDrawsWhole)
{
    if (!GUI::OpenGL::TestHelpers::HaveOpenGL())
        GTEST_SKIP() << "no OpenGL through EGL on this machine";
    const std::string script =
        "if (go < 1) return; glBegin(GL_TRIANGLE_STRIP); for (int i = 0; i < 40000; i++) { "
        "float x = (i % 200) / 100.0 - 1; float y = (i / 200) / 100.0 - 1; glVertex3f(x, y + (i % 2) * 0.01, "
        "-3); } "
        "glEnd(); glNewList(3, GL_COMPILE); glBegin(GL_TRIANGLES); for (int i = 0; i < 5000; i++) { "
        "float x = (i % 100) / 50.0 - 1; float y = (i / 100) / 50.0 - 1; glVertex3f(x, y, -3); "
        "glVertex3f(x + 0.02, y, -3); glVertex3f(x, y + 0.02, -3); } glEnd(); glEndList(); glCallList(3); "
        "glCallList(3); file f; if (f.open(" +
        DataPath("drawn") + ", \"w\") == 0) f.close();";
    std::shared_ptr<Core::CWorkClock> clock;
    DrawUntil(
        script, [&](const Core::CWorkClock&) { return std::filesystem::exists(DataFolder() / "drawn"); },
        clock);
    PumpUntil([] { return false; }, 200ms);
    ASSERT_NE(clock, nullptr);
    EXPECT_FALSE(clock->IsStopped()) << clock->GetOverrun();
}

} // namespace
} // namespace Orlo::Audio::Plugin
