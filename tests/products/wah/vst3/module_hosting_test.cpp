// The built "Pellow Wah" bundle loaded as a host loads it, with a saved skin state whose plug-in
// slot names a hosted VST 3 or VST 2 plug-in: the module's own registry makes the slot's value,
// which loads the plug-in from the user's standard plug-in folder and saves it with its state;
// one named in a project's folder loads nothing. The same through a user skin with a plug-in slot
// open in the module's editor (under an X server). HOME is a scratch folder of the program's own.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <linux/membarrier.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/data_stream.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host/preset_file.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/host_objects.h"
#include "formats/vst3/hosted_restore_interfaces.h"
#include "formats/vst3/memory_stream.h"
#include "formats/vst3/view_interfaces.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include "tests/win32/x11_window_manager.h"
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace Orlo;
using namespace Orlo::VST3;
using Orlo::Audio::VST3Host::CHostPlugFrame;
using Orlo::Audio::VST3Host::CHostRunLoop;
using Orlo::Audio::VST3Host::ClassDescription;
using Orlo::Audio::VST3Host::CPluginModule;
namespace fs = std::filesystem;

const std::string kBundle = ORLO_WAH_VST3_BUNDLE;
const std::string kTestVST3Bundle = std::string(ORLO_TEST_VST3_DIR) + "/Orlo Test Gain.vst3";
const std::string kTestVSTModule = std::string(ORLO_TEST_VST_DIR) + "/gain.so";
constexpr const char* kVST3ValueClass = "{F3E2022D-A285-4F68-9D9A-9BD01C3C1479}";
constexpr const char* kVSTValueClass = "{37B3E375-2258-4189-8507-350088B68F4C}";
// The test gain's VST 3 class and VST 2 unique ID.
const Uid kGainClass = Uid::FromWords(0x6F726C6F, 0x47414E31, 0x8A11C0DE, 0x00000001);
constexpr int32_t kGainUniqueID = 0x54657375;

// The program's scratch HOME, made before the bundle is first loaded (its hosting reads the
// standard folders once), with an empty ~/.vst3 and ~/.vst and a project folder beside them.
const fs::path& Home()
{
    static const fs::path home = [] {
        std::string pattern = (fs::temp_directory_path() / "orlo_wah_home_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return fs::path();
        const fs::path made(pattern);
        fs::create_directories(made / ".vst3");
        fs::create_directories(made / ".vst");
        fs::create_directories(made / "project");
        ::setenv("HOME", made.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (made / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (made / ".local/share").c_str(), 1);
        ::unsetenv("VST3_PATH");
        ::unsetenv("VST_PATH");
        return made;
    }();
    return home;
}

class CHomeEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_FALSE(Home().empty()); }
    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(Home(), error);
    }
};

::testing::Environment* const kHomeEnvironment = ::testing::AddGlobalTestEnvironment(new CHomeEnvironment);

// Whether the process has a file mapped whose path starts with prefix.
bool IsMapped(const std::string& prefix)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (const std::size_t at = line.find('/');
            at != std::string::npos && line.compare(at, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// The plug-in state's text (after its 4-byte length) and back.
std::string StateText(const std::vector<char>& blob)
{
    return blob.size() > 4 ? std::string(blob.data() + 4, strnlen(blob.data() + 4, blob.size() - 4))
                           : std::string();
}

std::vector<char> StateBlob(const std::string& text)
{
    std::vector<char> blob(4);
    const int32_t length = int32_t(text.size() + 1);
    std::memcpy(blob.data(), &length, 4);
    blob.insert(blob.end(), text.begin(), text.end());
    blob.push_back('\0');
    return blob;
}

// The skin's saved state, from its opening tag to its end.
std::string SkinRecord(const std::string& text)
{
    const std::size_t begin = text.find("<skin ");
    const std::size_t end = text.find("</skin>", begin);
    return begin == std::string::npos || end == std::string::npos ? std::string()
                                                                  : text.substr(begin, end - begin);
}

// One instance of the bundle's class, as a host makes it.
class CInstance
{
public:
    CInstance(CPluginModule& module, IHostApplication* context)
    {
        const ClassDescription& effect = module.GetClasses().at(0);
        void* object = nullptr;
        EXPECT_EQ(module.GetFactory()->createInstance(effect.cid.bytes, IComponent::iid.bytes, &object),
                  kResultOk);
        m_component = TPtr<IComponent>::Adopt(static_cast<IComponent*>(object));
        if (m_component) {
            EXPECT_EQ(m_component->initialize(context), kResultOk);
        }
    }
    ~CInstance()
    {
        if (m_component)
            m_component->terminate();
    }

    std::string Save()
    {
        auto stream = MakeObject<CMemoryStream>();
        EXPECT_EQ(m_component->getState(stream.Get()), kResultOk);
        return StateText(stream->GetBytes());
    }
    void Load(const std::string& text)
    {
        auto stream = MakeObject<CMemoryStream>(StateBlob(text));
        EXPECT_EQ(m_component->setState(stream.Get()), kResultOk);
    }
    bool IsValid() const { return bool(m_component); }
    IComponent& Component() { return *m_component.Get(); }

private:
    TPtr<IComponent> m_component;
};

// The mapping of the skin's first macro control to the hosted plug-in's second parameter.
constexpr const char* kMapping = "pluginPropIndex=\"0\" paramIndex=\"1\" min=\"0.25\" max=\"0.75\"";

// A fresh instance's state with its skin state holding the mapping table "map" and one plug-in
// property, "slot", of the value class valueClass read from record (the value's own attributes)
// and, when given, the plug-in's own state record.
std::string StateWithSlot(CInstance& instance, const char* valueClass, const std::string& record,
                          const std::string& pluginState = "")
{
    std::string text = instance.Save();
    const std::size_t skin = text.find("<skin ");
    const std::size_t state = text.find("<state version=\"5\"/>", skin);
    if (skin == std::string::npos || state == std::string::npos) {
        ADD_FAILURE() << "no empty skin state in " << text;
        return text;
    }
    text.replace(state, std::strlen("<state version=\"5\"/>"),
                 std::string("<state version=\"5\"><properties pCount=\"2\"><p0 name=\"map\">"
                             "<value isNull=\"0\" type=\"{D0A22DA4-83B1-4dd4-A037-7509D066EE26}\"><content>"
                             "<map mCount=\"1\"><m0 pCount=\"1\"><p0 ") +
                     kMapping +
                     "/></m0></map></content></value></p0><p1 name=\"slot\"><value isNull=\"0\" type=\"" +
                     valueClass + "\"><content " + record +
                     (pluginState.empty() ? " savedState=\"0\"/>"
                                          : " savedState=\"1\">" + pluginState + "</content>") +
                     "</value></p1></properties></state>");
    return text;
}

// Empties the standard folders and the project folder, for a case to fill what it needs: the
// folders themselves stay, as the bundle's hosting lists them once.
void EmptyFolders()
{
    for (const char* folder : {".vst3", ".vst", "project"})
        for (const fs::directory_entry& entry : fs::directory_iterator(Home() / folder))
            fs::remove_all(entry.path());
}

class CHostedPluginSlot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EmptyFolders();
        std::string error;
        ASSERT_TRUE(m_module.Load(kBundle, error)) << error;
        ASSERT_FALSE(m_module.GetClasses().empty());
    }
    void TearDown() override { m_module.Unload(); }

    CPluginModule m_module;
    TPtr<CHostApplication> m_context = MakeObject<CHostApplication>("module hosting");
};

// The standard folders are empty, so the class cannot be found there either.
// The attributes of the first element of text that starts as element does (its name and first
// space), sorted: records kept unread may write them in another order.
std::vector<std::string> Attributes(const std::string& text, const std::string& element)
{
    std::vector<std::string> attributes;
    const std::size_t begin = text.find(element.substr(0, element.find(' ') + 1));
    if (begin == std::string::npos)
        return attributes;
    const std::size_t end = text.find('>', begin);
    for (std::size_t at = text.find(' ', begin); at < end;) {
        const std::size_t open = text.find('"', at);
        const std::size_t close = text.find('"', open + 1);
        if (open >= end || close >= end)
            break;
        attributes.push_back(text.substr(at + 1, close - at));
        at = close + 1;
    }
    std::sort(attributes.begin(), attributes.end());
    return attributes;
}

// The test gain's own state records, away from its defaults (VST 3: "gain=0.25" in its chunk).
std::string GainVST3State()
{
    return "<plugin" + Audio::VST3Host::ClassIdToText(kGainClass) +
           " version=\"1\" bypassed=\"0\" chunk=\"GwAAAGJ5cGFzcz0wCmdhaW49MC4yNQptb2RlPTAKAA==\" "
           "controllerChunk=\"\"/>";
}

std::string GainVSTState()
{
    const std::string uniqueID = std::to_string(kGainUniqueID);
    return "<plugin" + uniqueID + " version=\"2\" bypassed=\"0\" uniqueID=\"" + uniqueID +
           "\" p0=\"0.125\" p1=\"0.25\" p2=\"0\" programNumber=\"0\" programName=\"First\"/>";
}

TEST_F(CHostedPluginSlot, AStateNamingAModuleInTheProjectFolderLoadsNothing)
{
    const fs::path project = Home() / "project";
    fs::copy(kTestVST3Bundle, project / "Project Gain.vst3", fs::copy_options::recursive);
    fs::copy_file(kTestVSTModule, project / "project gain.so");
    struct CCase
    {
        const char* valueClass;
        std::string record;
        std::string pluginState;
        std::string module;
    };
    const CCase cases[] = {
        {kVST3ValueClass,
         "path=\"" + (project / "Project Gain").string() + "\" pluginID=\"" +
             Audio::VST3Host::ClassIdToText(kGainClass) + "\"",
         GainVST3State(), (project / "Project Gain.vst3").string()},
        {kVSTValueClass,
         "path=\"" + (project / "project gain").string() + "\" pluginID=\"" + std::to_string(kGainUniqueID) +
             "\"",
         GainVSTState(), (project / "project gain.so").string()},
    };
    for (const CCase& c : cases) {
        CInstance instance(m_module, m_context.Get());
        ASSERT_TRUE(instance.IsValid());
        instance.Load(
            StateWithSlot(instance, c.valueClass, c.record + " pluginName=\"Project Gain\"", c.pluginState));
        EXPECT_FALSE(IsMapped(c.module)) << c.module;
        // The slot keeps what the project named (the plug-in missing) with its name and state, and
        // saves them unchanged.
        const std::string saved = SkinRecord(instance.Save());
        EXPECT_NE(saved.find(std::string("type=\"") + c.valueClass + "\""), std::string::npos) << saved;
        EXPECT_NE(saved.find(c.record), std::string::npos) << saved;
        EXPECT_EQ(Attributes(saved, c.pluginState), Attributes(c.pluginState, c.pluginState)) << saved;
        EXPECT_NE(saved.find("pluginName=\"Project Gain\""), std::string::npos) << saved;
    }
}

// A fresh instance's state whose skin state holds the given slots, each the value class and the
// value's own record (attributes and content), and the mapping table map.
std::string StateWithSlots(CInstance& instance, const std::vector<std::pair<const char*, std::string>>& slots,
                           const std::string& map = "<map mCount=\"0\"/>")
{
    std::string text = instance.Save();
    const std::size_t state = text.find("<state version=\"5\"/>", text.find("<skin "));
    if (state == std::string::npos) {
        ADD_FAILURE() << "no empty skin state in " << text;
        return text;
    }
    std::string properties =
        "<state version=\"5\"><properties pCount=\"" + std::to_string(slots.size() + 1) +
        "\"><p0 name=\"map\"><value isNull=\"0\" type=\"{D0A22DA4-83B1-4dd4-A037-7509D066EE26}\">"
        "<content>" +
        map + "</content></value></p0>";
    for (std::size_t i = 0; i < slots.size(); ++i)
        properties += "<p" + std::to_string(i + 1) + " name=\"slot" + std::to_string(i) +
                      "\"><value isNull=\"0\" type=\"" + slots[i].first + "\"><content " + slots[i].second +
                      "</value></p" + std::to_string(i + 1) + ">";
    text.replace(state, std::strlen("<state version=\"5\"/>"), properties + "</properties></state>");
    return text;
}

// Whether the file was opened while the watch lived.
class COpenWatch
{
public:
    explicit COpenWatch(const fs::path& file) : m_fd(inotify_init1(IN_NONBLOCK))
    {
        EXPECT_GE(inotify_add_watch(m_fd, file.c_str(), IN_OPEN), 0) << file;
    }
    ~COpenWatch() { ::close(m_fd); }
    COpenWatch(const COpenWatch&) = delete;
    COpenWatch& operator=(const COpenWatch&) = delete;
    bool Opened() const
    {
        alignas(inotify_event) char events[4096];
        return ::read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd;
};

// What someone else's project may name: modules outside the standard folders by absolute paths,
// "..", a link in a standard folder, odd and very long paths, a folder, a FIFO, hostile ids and
// state chunks, a mapping table of indices out of range. Nothing outside the standard folders is
// ever opened, and the instance saves again. (A state the model cannot read whole is dropped;
// these are read.)
TEST_F(CHostedPluginSlot, AHostileStateOpensNothingOutsideTheStandardFolders)
{
    const fs::path project = Home() / "project";
    fs::copy(kTestVST3Bundle, project / "Project Gain.vst3", fs::copy_options::recursive);
    fs::copy_file(kTestVSTModule, project / "project gain.so");
    fs::create_directory_symlink(project / "Project Gain.vst3", Home() / ".vst3" / "Linked Gain.vst3");
    fs::create_symlink(project / "project gain.so", Home() / ".vst" / "linked gain.so");
    fs::create_directories(project / "Folder.so");
    fs::create_directories(project / "Folder.vst3");
    ASSERT_EQ(::mkfifo((project / "fifo.so").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((project / "Fifo.vst3").c_str(), 0600), 0);
    COpenWatch vst3(project / "Project Gain.vst3" / "Contents" / "x86_64-linux" / "Orlo Test Gain.so");
    COpenWatch vst(project / "project gain.so");
    const std::string vst3Class = Audio::VST3Host::ClassIdToText(kGainClass);
    const std::string uniqueID = std::to_string(kGainUniqueID);
    const std::string longPath = std::string(5000, 'a') + "/" + std::string(300, 'b');
    const std::vector<std::string> paths = {(project / "Project Gain").string(),
                                            "../project/Project Gain",
                                            "../../" + project.string() + "/Project Gain",
                                            "Linked Gain",
                                            (project / "project gain").string(),
                                            "../project/project gain",
                                            "linked gain",
                                            (project / "Folder").string(),
                                            (project / "fifo").string(),
                                            (project / "Fifo").string(),
                                            "/" + longPath,
                                            longPath,
                                            "a\nb&quot;&lt;&amp;&gt;%s%n",
                                            "/",
                                            ".",
                                            "..",
                                            "//..//..//proc/self/exe"};
    const std::string chunk(1 << 20, 'A');
    const auto vst3Slot = [&](const std::string& path, const std::string& id, const std::string& bytes) {
        return std::make_pair(kVST3ValueClass, "path=\"" + path + "\" pluginID=\"" + id +
                                                   "\" savedState=\"1\"><plugin" + id +
                                                   " version=\"1\" bypassed=\"1\" chunk=\"" + bytes +
                                                   "\" controllerChunk=\"" + bytes + "\"/></content>");
    };
    const auto vstSlot = [&](const std::string& path, const std::string& id, const std::string& bytes) {
        return std::make_pair(kVSTValueClass,
                              "path=\"" + path + "\" pluginID=\"" + id + "\" savedState=\"1\"><plugin" + id +
                                  " version=\"2\" bypassed=\"1\" uniqueID=\"" + id + "\" chunk=\"" + bytes +
                                  "\" p0=\"0.5\" p99999=\"1\""
                                  " programNumber=\"-2147483648\" programName=\"x\"/></content>");
    };
    std::vector<std::vector<std::pair<const char*, std::string>>> states;
    for (const std::string& path : paths) {
        states.push_back({vst3Slot(path, vst3Class, "AAAA")});
        states.push_back({vstSlot(path, uniqueID, "AAAA")});
    }
    // Huge chunks, hostile ids, the same module in many slots.
    states.push_back({vst3Slot(paths[0], vst3Class, chunk), vstSlot(paths[4], uniqueID, chunk)});
    for (const char* id : {"", "-1", "2147483647", "-2147483648"})
        states.push_back({vstSlot(paths[4], id, "AAAA")});
    states.push_back({vst3Slot(paths[0], std::string(32, '0'), "AAAA"), vst3Slot(paths[0], "", "")});
    states.push_back(std::vector(64, vst3Slot(paths[0], vst3Class, "AAAA")));
    states.push_back(std::vector(64, vstSlot(paths[4], uniqueID, "AAAA")));
    for (const auto& slots : states) {
        SCOPED_TRACE(slots[0].second.substr(0, 100));
        CInstance instance(m_module, m_context.Get());
        ASSERT_TRUE(instance.IsValid());
        instance.Load(
            StateWithSlots(instance, slots,
                           "<map mCount=\"2\"><m0 pCount=\"1\"><p0 pluginPropIndex=\"2147483647\" "
                           "paramIndex=\"-7\" min=\"0\" max=\"1\"/></m0><m1 pCount=\"1\"><p0 "
                           "pluginPropIndex=\"-1\" paramIndex=\"99999\" min=\"1\" max=\"0\"/></m1></map>"));
        // A negative unique ID names no plug-in: the value refuses the record, and the model drops
        // the state.
        const std::string saved = SkinRecord(instance.Save());
        if (slots[0].second.find("pluginID=\"-") == std::string::npos) {
            EXPECT_NE(saved.find("name=\"slot0\""), std::string::npos) << saved.substr(0, 400);
        }
        EXPECT_FALSE(vst3.Opened());
        EXPECT_FALSE(vst.Opened());
    }
}

// A plug-in looked for by its id in the standard folders is not probed through a link that leads
// out of them, nor through an entry that is no module (a FIFO would stall the probe for good).
TEST_F(CHostedPluginSlot, TheSearchByIdProbesNoLinkOutOfTheStandardFoldersAndNoFIFO)
{
    const fs::path project = Home() / "project";
    fs::copy(kTestVST3Bundle, project / "Orlo Test Gain2.vst3", fs::copy_options::recursive);
    const fs::path binaries = project / "Orlo Test Gain2.vst3" / "Contents" / "x86_64-linux";
    fs::rename(binaries / "Orlo Test Gain.so", binaries / "Orlo Test Gain2.so");
    fs::copy_file(kTestVSTModule, project / "gain2.so");
    fs::create_directory_symlink(project / "Orlo Test Gain2.vst3", Home() / ".vst3" / "Orlo Test Gain2.vst3");
    fs::create_symlink(project / "gain2.so", Home() / ".vst" / "gain2.so");
    const std::vector<std::pair<const char*, std::string>> slots = {
        {kVST3ValueClass, "path=\"/elsewhere/Orlo Test Gain\" pluginID=\"" +
                              Audio::VST3Host::ClassIdToText(kGainClass) + "\"/>"},
        {kVSTValueClass, "path=\"/elsewhere/gain\" pluginID=\"" + std::to_string(kGainUniqueID) + "\"/>"}};
    {
        COpenWatch vst3(binaries / "Orlo Test Gain2.so");
        COpenWatch vst(project / "gain2.so");
        CInstance instance(m_module, m_context.Get());
        instance.Load(StateWithSlots(instance, slots));
        EXPECT_FALSE(vst3.Opened());
        EXPECT_FALSE(vst.Opened());
        // The watch sees an open.
        std::ifstream(project / "gain2.so").get();
        EXPECT_TRUE(vst.Opened());
    }
    EmptyFolders();
    ASSERT_EQ(::mkfifo((Home() / ".vst3" / "Orlo Test Gain3.vst3").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((Home() / ".vst" / "gain3.so").c_str(), 0600), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(20);
            {
                CInstance instance(m_module, m_context.Get());
                instance.Load(StateWithSlots(instance, slots));
            }
            m_module.Unload();
            std::error_code removed;
            fs::remove_all(Home(), removed);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The test gain in the user's standard folders, as VST 3 and as VST 2: what a slot names of it,
// its own state, its parameters' names
// as the slot lists them (the start of the list), the name of the parameter the state maps (its
// second) and its module.
struct CHostedCase
{
    const char* valueClass;
    std::string record;
    std::string pluginState;
    std::string names;
    std::string mappedName;
    std::string module;
};

std::vector<CHostedCase> StandardFolderCases()
{
    fs::copy(kTestVST3Bundle, Home() / ".vst3" / "Orlo Test Gain.vst3", fs::copy_options::recursive);
    fs::copy_file(kTestVSTModule, Home() / ".vst" / "gain.so");
    const std::string vst3Class = Audio::VST3Host::ClassIdToText(kGainClass);
    const std::string uniqueID = std::to_string(kGainUniqueID);
    return {
        {kVST3ValueClass, "path=\"Orlo Test Gain\" pluginID=\"" + vst3Class + "\"", GainVST3State(),
         "Bypass;Gain;Mode", "Gain", (Home() / ".vst3" / "Orlo Test Gain.vst3").string()},
        {kVSTValueClass, "path=\"gain\" pluginID=\"" + uniqueID + "\"", GainVSTState(), "Gain;Gr\u00fcn;",
         "Gr\u00fcn", (Home() / ".vst" / "gain.so").string()},
    };
}

TEST_F(CHostedPluginSlot, APluginInTheStandardFolderLoadsSavesAndRestoresInANewInstance)
{
    for (const CHostedCase& c : StandardFolderCases()) {
        std::string saved;
        {
            CInstance instance(m_module, m_context.Get());
            ASSERT_TRUE(instance.IsValid());
            instance.Load(StateWithSlot(instance, c.valueClass, c.record, c.pluginState));
            EXPECT_TRUE(IsMapped(c.module)) << c.module;
            // The running plug-in took its state and saves it with the slot.
            saved = instance.Save();
            const std::string skin = SkinRecord(saved);
            EXPECT_NE(skin.find(std::string("type=\"") + c.valueClass + "\""), std::string::npos) << skin;
            EXPECT_NE(skin.find(c.record), std::string::npos) << skin;
            EXPECT_NE(skin.find(c.pluginState), std::string::npos) << skin;
            EXPECT_NE(skin.find(kMapping), std::string::npos) << skin;
        }
        // A new instance restores the plug-in, its state and the mapping, and saves them again.
        EXPECT_FALSE(IsMapped(c.module)) << c.module;
        CInstance restored(m_module, m_context.Get());
        ASSERT_TRUE(restored.IsValid());
        restored.Load(saved);
        EXPECT_TRUE(IsMapped(c.module)) << c.module;
        EXPECT_EQ(SkinRecord(restored.Save()), SkinRecord(saved));
    }
}

// A record whose state is not under the key of its own ID (a key or an ID edited by hand) cannot be
// read into the plug-in: the slot is missing, and the record is saved back as written, through a
// reopen too, with the other slot's record beside it.
TEST_F(CHostedPluginSlot, ARecordThePluginCannotReadIsSavedBackAsWritten)
{
    const std::vector<CHostedCase> cases = StandardFolderCases();
    for (const CHostedCase& c : cases) {
        SCOPED_TRACE(c.valueClass);
        const std::string key = c.pluginState.substr(0, c.pluginState.find(' '));
        const std::string otherKey = c.valueClass == std::string(kVST3ValueClass)
                                         ? "<plugin6F726C6F47414E318A11C0DE00000002"
                                         : "<plugin1234";
        const std::string unread = c.record + " pluginName=\"Test Gain\" savedState=\"1\">" + otherKey +
                                   c.pluginState.substr(key.size());
        const std::string beside = cases[1].record + " pluginName=\"Test Gain\" savedState=\"1\">" +
                                   cases[1].pluginState + "</content>";
        std::string saved;
        {
            CInstance instance(m_module, m_context.Get());
            ASSERT_TRUE(instance.IsValid());
            instance.Load(StateWithSlots(instance, {{c.valueClass, unread + "</content>"}, {kVSTValueClass, beside}}));
            saved = instance.Save();
        }
        const std::string skin = SkinRecord(saved);
        EXPECT_NE(skin.find(" " + unread + "</"), std::string::npos) << skin;
        EXPECT_NE(skin.find(cases[1].pluginState), std::string::npos) << skin;
        CInstance reopened(m_module, m_context.Get());
        ASSERT_TRUE(reopened.IsValid());
        reopened.Load(saved);
        EXPECT_EQ(SkinRecord(reopened.Save()), skin);
    }
}

// The built wah installed in the standard folder, or at installed (hard links where they can be
// made: the module is large under the sanitizers).
fs::path InstallWah(const fs::path& installed = Home() / ".vst3" / "Pellow Wah.vst3")
{
    fs::create_directories(installed.parent_path());
    std::error_code linked;
    fs::copy(kBundle, installed, fs::copy_options::recursive | fs::copy_options::create_hard_links, linked);
    if (linked) {
        fs::remove_all(installed);
        fs::copy(kBundle, installed, fs::copy_options::recursive);
    }
    return installed;
}

// How many test gain components the journal saw initialised (one per hosted gain loaded).
int InitializedGains(const fs::path& journal)
{
    std::ifstream file(journal);
    int count = 0;
    for (std::string line; std::getline(file, line);)
        count += line == "component.initialize";
    return count;
}

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// text followed by the state texts its plug-in records hold (their chunks), nested ones too.
std::string Unfolded(const std::string& text)
{
    std::string all = text;
    const std::string key = "chunk=\"";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
        const std::size_t begin = at + key.size();
        const std::string data = text.substr(begin, text.find('"', begin) - begin);
        int size = 0;
        if (void* bytes = Serialization::Base64DecodeData(data.c_str(), &size)) {
            const char* first = static_cast<const char*>(bytes);
            all += Unfolded(StateText(std::vector<char>(first, first + size)));
            Serialization::ReleaseData(bytes);
        }
    }
    return all;
}

// A slot's record naming the wah installed at path (as saved: in the standard folder, without the
// extension), its own state holding the slots given.
std::string WahSlot(const std::string& path, const std::string& wahClass, const std::string& state)
{
    const std::vector<char> blob = StateBlob(state);
    char* chunk = Serialization::Base64EncodeData(blob.data(), blob.size());
    const std::string record = "path=\"" + path + "\" pluginID=\"" + wahClass +
                               "\" pluginName=\"Pellow Wah\" savedState=\"1\"><plugin" + wahClass +
                               " version=\"1\" bypassed=\"0\" chunk=\"" + chunk +
                               "\" controllerChunk=\"\"/></content>";
    delete[] chunk;
    return record;
}

// The test gain in a slot, as a state names it from the standard folder, with its state.
std::pair<const char*, std::string> GainSlot(const CHostedCase& gain)
{
    return {kVST3ValueClass,
            gain.record + " pluginName=\"Test Gain\" savedState=\"1\">" + gain.pluginState + "</content>"};
}

// A project loads at most 64 hosted plug-ins; the slots past the bound stay unloaded and every
// record is saved back as it was. The test gain fills the slots: 300 wahs would load for tens of
// seconds under the sanitizers (the wah nests below).
TEST_F(CHostedPluginSlot, AProjectLoadsAtMostSixtyFourHostedPlugins)
{
    const CHostedCase gain = StandardFolderCases()[0];
    const std::string chunk = gain.pluginState.substr(gain.pluginState.find("chunk="));
    const fs::path journal = Home() / "project" / "journal";
    ::setenv("ORLO_TEST_VST3_JOURNAL", journal.c_str(), 1);
    CInstance instance(m_module, m_context.Get());
    ASSERT_TRUE(instance.IsValid());
    instance.Load(StateWithSlots(instance, std::vector(300, GainSlot(gain))));
    ::unsetenv("ORLO_TEST_VST3_JOURNAL");
    EXPECT_EQ(InitializedGains(journal), 64);
    const std::string saved = SkinRecord(instance.Save());
    EXPECT_EQ(Occurrences(saved, gain.record), 300);
    EXPECT_EQ(Occurrences(saved, chunk.substr(0, chunk.find(' '))), 300);
    EXPECT_EQ(Occurrences(saved, "pluginName=\"Test Gain\""), 300);
}

// A project of nested wahs as the slots name them: two slots of the wah at outer, each hosting the
// wah at inner and 30 gains, that wah 40 gains. The first loads its wah (2), that wah's gains (42)
// and 22 of its own; the second stays unloaded. Every record, nested ones included, is saved back.
void ExpectNestedWahsStopAtTheBound(CPluginModule& wah, IHostApplication* context, const std::string& outer,
                                    const std::string& inner)
{
    const CHostedCase gain = StandardFolderCases()[0];
    const std::string wahClass = Audio::VST3Host::ClassIdToText(wah.GetClasses().at(0).cid);
    const fs::path journal = Home() / "project" / "journal";
    std::string saved;
    {
        CInstance project(wah, context);
        ASSERT_TRUE(project.IsValid());
        // The nested states are made from the project's fresh one.
        const std::string level3 = StateWithSlots(project, std::vector(40, GainSlot(gain)));
        std::vector<std::pair<const char*, std::string>> slots{
            {kVST3ValueClass, WahSlot(inner, wahClass, level3)}};
        slots.insert(slots.end(), 30, GainSlot(gain));
        const std::string level2 = StateWithSlots(project, slots);
        const std::pair<const char*, std::string> wahSlot = {kVST3ValueClass,
                                                             WahSlot(outer, wahClass, level2)};
        const std::string state = StateWithSlots(project, {wahSlot, wahSlot});
        ::setenv("ORLO_TEST_VST3_JOURNAL", journal.c_str(), 1);
        project.Load(state);
        EXPECT_EQ(InitializedGains(journal), 62);
        saved = Unfolded(SkinRecord(project.Save()));
    }
    ::unsetenv("ORLO_TEST_VST3_JOURNAL");
    // Two records of each wah (four when both name one).
    auto records = [&](const std::string& path) {
        return Occurrences(saved, "path=\"" + path + "\" pluginID=\"" + wahClass + "\"");
    };
    EXPECT_EQ(records(outer), outer == inner ? 4 : 2);
    EXPECT_EQ(records(inner), outer == inner ? 4 : 2);
    EXPECT_EQ(Occurrences(saved, gain.record), 140);
    EXPECT_EQ(Occurrences(saved, "pluginName=\"Test Gain\""), 140);
}

// The hosted wah's own slots count against the project's bound, at every level.
TEST_F(CHostedPluginSlot, AHostedWahsOwnSlotsCountAgainstTheProjectsBound)
{
    const fs::path installed = InstallWah();
    // Loaded from where the slots name it, as a host loads the installed plug-in.
    CPluginModule wah;
    std::string error;
    ASSERT_TRUE(wah.Load(installed.string(), error)) << error;
    ExpectNestedWahsStopAtTheBound(wah, m_context.Get(), "Pellow Wah", "Pellow Wah");
    wah.Unload();
}

// A second copy of the wah at another path is another module, loaded apart and sharing none of the
// first's state: nested alternately, the two copies still count against the one project's bound.
TEST_F(CHostedPluginSlot, TwoCopiesOfTheWahNestedAlternatelyCountAgainstOneBound)
{
    const fs::path installed = InstallWah();
    // A copy of the module file itself (a hard link would be the same module to the loader).
    const fs::path copy = InstallWah(Home() / ".vst3" / "Copy" / "Pellow Wah.vst3");
    const fs::path binary = fs::path("Contents") / "x86_64-linux" / "Pellow Wah.so";
    fs::remove(copy / binary);
    fs::copy_file(fs::path(kBundle) / binary, copy / binary);
    CPluginModule wah;
    std::string error;
    ASSERT_TRUE(wah.Load(installed.string(), error)) << error;
    ExpectNestedWahsStopAtTheBound(wah, m_context.Get(), "Copy/Pellow Wah", "Pellow Wah");
    wah.Unload();
}

// The wah at installed as a module of its own: the bundle with a copy of the module file (a hard
// link would be the same module to the loader), named after the bundle.
fs::path InstallWahCopy(const fs::path& installed)
{
    InstallWah(installed);
    const fs::path binaries = installed / "Contents" / "x86_64-linux";
    fs::remove(binaries / "Pellow Wah.so");
    fs::copy_file(fs::path(kBundle) / "Contents" / "x86_64-linux" / "Pellow Wah.so",
                  binaries / (installed.stem().string() + ".so"));
    return installed;
}

// Tracks of a wah hosting another copy of it that hosts the first: the copy takes the places of
// what it loads in its host's bound, so the copies hold at most 256 hosted plug-ins loaded from
// states together. Each track loads 62: the copy and the first wah in it, 20 gains in each of the
// three. Four tracks hold 248; the fifth loads both wahs and 6 gains; the sixth loads nothing. The
// copy renamed, and of the same name in a second plug-in folder.
TEST_F(CHostedPluginSlot, TwoCopiesOfTheWahHoldAtMostTheModulesBoundTogether)
{
    const CHostedCase gain = StandardFolderCases()[0];
    const fs::path first = Home() / "vst3 a" / "Pellow Wah.vst3";
    const fs::path second = Home() / "vst3 b" / "Pellow Wah.vst3";
    const struct
    {
        const char* name;
        fs::path first;
        fs::path copy;
        std::string firstRecord;
        std::string copyRecord;
    } cases[] = {
        {"renamed", Home() / ".vst3" / "Pellow Wah.vst3", Home() / ".vst3" / "Pellow Wah Copy.vst3", "Pellow Wah",
         "Pellow Wah Copy"},
        {"two folders", first, second, (first.parent_path() / "Pellow Wah").string(),
         (second.parent_path() / "Pellow Wah").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modules fresh (the folders are read once a module): the second folder is known to both.
        const std::string folders = first.parent_path().string() + ":" + second.parent_path().string();
        ::setenv("VST3_PATH", folders.c_str(), 1);
        if (c.first.parent_path() == first.parent_path())
            InstallWahCopy(c.first);
        else
            InstallWah(c.first);
        InstallWahCopy(c.copy);
        CPluginModule wah;
        std::string error;
        ASSERT_TRUE(wah.Load(c.first.string(), error)) << error;
        const std::string wahClass = Audio::VST3Host::ClassIdToText(wah.GetClasses().at(0).cid);
        const fs::path journal = Home() / "project" / ("journal " + std::string(c.name));
        {
            std::vector<std::unique_ptr<CInstance>> tracks;
            for (int i = 0; i < 6; ++i) {
                tracks.push_back(std::make_unique<CInstance>(wah, m_context.Get()));
                ASSERT_TRUE(tracks.back()->IsValid());
            }
            CInstance& any = *tracks.front();
            std::vector<std::pair<const char*, std::string>> gains(20, GainSlot(gain));
            auto withWah = [&](const std::string& record, const std::string& state) {
                std::vector<std::pair<const char*, std::string>> slots{
                    {kVST3ValueClass, WahSlot(record, wahClass, state)}};
                slots.insert(slots.end(), gains.begin(), gains.end());
                return StateWithSlots(any, slots);
            };
            const std::string track =
                withWah(c.copyRecord, withWah(c.firstRecord, StateWithSlots(any, gains)));
            ::setenv("ORLO_TEST_VST3_JOURNAL", journal.c_str(), 1);
            for (auto& instance : tracks)
                instance->Load(track);
            ::unsetenv("ORLO_TEST_VST3_JOURNAL");
            EXPECT_EQ(InitializedGains(journal), 4 * 60 + 6);
        }
        wah.Unload();
        ::unsetenv("VST3_PATH");
    }
}

// What a host of this framework offers through its context: the count of the restore it reads a
// state in, with room left or not; or no restore in progress (no count).
class CTestRestoreHost final : public TEmbeddedUnknown<IHostedRestoreHost>
{
public:
    enum class EAnswer
    {
        NoRestore,
        Room,
        NoRoom
    };
    explicit CTestRestoreHost(EAnswer answer) : m_answer(answer) {}
    tresult getRestoreCount(IHostedLoadCount** count) override
    {
        *count = nullptr;
        if (m_answer == EAnswer::NoRestore)
            return kResultFalse;
        *count = new CCount(*this);
        return kResultOk;
    }
    int counted = 0;

private:
    class CCount final : public TUnknownImpl<IHostedLoadCount>
    {
    public:
        explicit CCount(CTestRestoreHost& host) : m_host(host) {}
        tresult hasRoom() override { return m_host.m_answer == EAnswer::Room ? kResultTrue : kResultFalse; }
        tresult countLoad() override
        {
            ++m_host.counted;
            return kResultOk;
        }

    private:
        CTestRestoreHost& m_host;
    };
    EAnswer m_answer;
};

// A state the wah's host reads as part of a restore of its own counts against that restore, what
// the host says; one read outside a restore (no count given) counts alone.
TEST_F(CHostedPluginSlot, AStateCountsAgainstTheRestoreItsHostReadsItIn)
{
    using EAnswer = CTestRestoreHost::EAnswer;
    const CHostedCase gain = StandardFolderCases()[0];
    const struct
    {
        EAnswer answer;
        int loaded;
    } cases[] = {{EAnswer::NoRestore, 3}, {EAnswer::Room, 3}, {EAnswer::NoRoom, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        CTestRestoreHost restores(c.answer);
        auto context = MakeObject<CHostApplication>("restoring host");
        context->Offer(IHostedRestoreHost::iid, &restores);
        const fs::path journal = Home() / "project" / ("journal" + std::to_string(int(c.answer)));
        std::string saved;
        {
            CInstance instance(m_module, context.Get());
            ASSERT_TRUE(instance.IsValid());
            const std::string state = StateWithSlots(instance, std::vector(3, GainSlot(gain)));
            ::setenv("ORLO_TEST_VST3_JOURNAL", journal.c_str(), 1);
            instance.Load(state);
            ::unsetenv("ORLO_TEST_VST3_JOURNAL");
            saved = SkinRecord(instance.Save());
        }
        EXPECT_EQ(InitializedGains(journal), c.loaded);
        EXPECT_EQ(restores.counted, c.answer == EAnswer::Room ? 3 : 0);
        EXPECT_EQ(Occurrences(saved, gain.record), 3);
    }
}

// Whether the process may issue expedited memory barriers: only once it registered for them.
bool BarriersRegistered()
{
    return syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// A host that loads the bundle, and a state whose slot hosts nothing, keeps its process as it
// was; the first hosted VST 3 processor registers it for the barriers its lock uses. Run in a
// process of its own (with a HOME of its own), where no plug-in was hosted before.
TEST_F(CHostedPluginSlot, TheProcessRegistersForBarriersOnlyWhenAVST3PluginIsHosted)
{
    const long supported = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (supported < 0 || !(supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED))
        GTEST_SKIP() << "the kernel offers no expedited barriers";
    fs::copy(kTestVST3Bundle, Home() / ".vst3" / "Orlo Test Gain.vst3", fs::copy_options::recursive);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int code = 0;
            {
                CInstance empty(m_module, m_context.Get());
                empty.Load(StateWithSlot(empty, kVST3ValueClass, "path=\"\" pluginID=\"\""));
                if (BarriersRegistered())
                    code = 3;
                CInstance instance(m_module, m_context.Get());
                instance.Load(StateWithSlot(instance, kVST3ValueClass,
                                            "path=\"Orlo Test Gain\" pluginID=\"" +
                                                Audio::VST3Host::ClassIdToText(kGainClass) + "\""));
                if (!IsMapped((Home() / ".vst3").string()))
                    code = 4;
                else if (code == 0 && !BarriersRegistered())
                    code = 5;
            }
            m_module.Unload();
            std::error_code removed;
            fs::remove_all(Home(), removed);
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// One connection for the whole program, opened before the editors' own.
Display* HostDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// The editor of an instance in a host window, as Linux hosts open and close it; inChild: in a
// child window filling the host's top-level window, as Ardour embeds it.
class CEditor
{
public:
    CEditor(CInstance& instance, CHostRunLoop& loop, bool inChild = false) : m_loop(loop)
    {
        Display* display = HostDisplay();
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
        Window view = m_window;
        if (inChild) {
            view = XCreateSimpleWindow(display, m_window, 0, 0, 400, 300, 0, 0, 0);
            XMapWindow(display, view);
        }
        XMapWindow(display, m_window);
        XSync(display, False);
        auto controller = TPtr<IEditController>::Query(&instance.Component());
        EXPECT_TRUE(controller);
        if (!controller)
            return;
        m_view = TPtr<IPlugView>::Adopt(controller->createView("editor"));
        EXPECT_TRUE(m_view);
        if (!m_view)
            return;
        EXPECT_EQ(m_view->setFrame(m_frame.Get()), kResultOk);
        ViewRect size{};
        EXPECT_EQ(m_view->getSize(&size), kResultOk);
        EXPECT_EQ(
            m_view->attached(reinterpret_cast<void*>(uintptr_t(view)), kPlatformTypeX11EmbedWindowID),
            kResultOk);
    }
    ~CEditor()
    {
        Remove();
        XDestroyWindow(HostDisplay(), m_window);
        XSync(HostDisplay(), False);
    }
    // The host removes the view from its window (which stays).
    void Remove()
    {
        if (m_view) {
            EXPECT_EQ(m_view->removed(), kResultOk);
            EXPECT_EQ(m_view->setFrame(nullptr), kResultOk);
            m_view.Reset();
        }
    }
    CEditor(const CEditor&) = delete;
    CEditor& operator=(const CEditor&) = delete;

    // A point of the host's window on the screen (the skin fills its top-left corner).
    void ScreenPoint(int x, int y, int& screenX, int& screenY) const
    {
        Window child = 0;
        XTranslateCoordinates(HostDisplay(), m_window, DefaultRootWindow(HostDisplay()), x, y, &screenX,
                              &screenY, &child);
    }
    Window GetWindow() const { return m_window; } // the host's top-level window

    // Turns the host's loop until done answers true (a generous ceiling for a busy machine).
    template <class F> bool TurnUntil(F done)
    {
        // The answer that ended the wait: asking again may see what the window manager did since.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            m_loop.RunOnce(10);
        }
    }

private:
    CHostRunLoop& m_loop;
    TPtr<CHostPlugFrame> m_frame = MakeObject<CHostPlugFrame>(&m_loop);
    TPtr<IPlugView> m_view;
    Window m_window = 0;
};

// The user's skins folder as the bundle finds it: vendor, product and "Skins" in the documents
// folder.
fs::path UserSkins()
{
    return Home() / "Documents" / "Tarvo Audio" / "Tarvo's Pellow Wah" / "Skins";
}

// The state with the test's user skin (file, in the user's skins folder) chosen in place of the
// global skin.
std::string WithUserSkin(std::string text, const std::string& file = "hosting_slot.xml")
{
    const std::string global = "useDefault=\"1\"";
    const std::size_t at = text.find(global);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no skin choice in " << text;
        return text;
    }
    return text.replace(at, global.size(),
                        "useDefault=\"0\" skinFile=\"%USER_SKINS_PATH%/" + file + "\"");
}

// The value of a string or parameter the skin keeps in its state, as the record holds it.
std::string SkinString(const std::string& record, const char* id)
{
    const std::string name = std::string("name=\"") + id + "\" value=\"";
    const std::size_t at = record.find(name);
    if (at == std::string::npos)
        return std::string();
    const std::size_t begin = at + name.size();
    return record.substr(begin, record.find('"', begin) - begin);
}

// text with the value of the skin's string or parameter id replaced.
std::string WithSkinString(std::string text, const char* id, const std::string& value)
{
    const std::string name = std::string("name=\"") + id + "\" value=\"";
    const std::size_t at = text.find(name);
    if (at == std::string::npos)
        return text;
    const std::size_t begin = at + name.size();
    return text.replace(begin, text.find('"', begin) - begin, value);
}

// The test's user skin in the user's skins folder.
void InstallUserSkin()
{
    fs::create_directories(UserSkins());
    fs::copy_file(ORLO_TEST_DATA_DIR "/products/wah/hosting_slot.xml", UserSkins() / "hosting_slot.xml",
                  fs::copy_options::overwrite_existing);
}

// A user skin with a plug-in slot, open in the bundle's editor: the slot hosts the plug-in its
// state names from the standard folder and shows its name and parameters; saved with the editor
// open, a new instance with its editor open restores the plug-in, its state and its mapping.
TEST_F(CHostedPluginSlot, AUserSkinsSlotInTheOpenEditorShowsSavesAndRestoresTheHostedPlugin)
{
    if (!HostDisplay())
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    InstallUserSkin();
    auto loop = MakeObject<CHostRunLoop>();
    for (const CHostedCase& c : StandardFolderCases()) {
        SCOPED_TRACE(c.module);
        const auto shown = [](CInstance& instance) {
            return SkinString(SkinRecord(instance.Save()), "names");
        };
        std::string saved;
        {
            CInstance instance(m_module, m_context.Get());
            ASSERT_TRUE(instance.IsValid());
            instance.Load(WithUserSkin(StateWithSlot(instance, c.valueClass, c.record, c.pluginState)));
            CEditor editor(instance, *loop.Get());
            ASSERT_TRUE(editor.TurnUntil([&] { return !shown(instance).empty(); }));
            EXPECT_TRUE(IsMapped(c.module));
            saved = instance.Save();
            const std::string skin = SkinRecord(saved);
            EXPECT_EQ(SkinString(skin, "name"), "Test Gain");
            EXPECT_EQ(SkinString(skin, "names").rfind(c.names, 0), 0u) << skin;
            // The first control is mapped: it shows its parameter's name and is in use.
            EXPECT_EQ(SkinString(skin, "macro1_name"), c.mappedName);
            EXPECT_EQ(SkinString(skin, "macro1_on"), "1");
            EXPECT_EQ(SkinString(skin, "macro2_name"), "");
            EXPECT_EQ(SkinString(skin, "macro2_on"), "0");
            EXPECT_NE(skin.find(c.record), std::string::npos) << skin;
            EXPECT_NE(skin.find(c.pluginState), std::string::npos) << skin;
            EXPECT_NE(skin.find(kMapping), std::string::npos) << skin;
            EXPECT_NE(saved.find("skinFile=\"%USER_SKINS_PATH%/hosting_slot.xml\""), std::string::npos);
        }
        EXPECT_FALSE(IsMapped(c.module));
        CInstance restored(m_module, m_context.Get());
        ASSERT_TRUE(restored.IsValid());
        // What the slot shows is made anew, not read back.
        std::string state = saved;
        for (const char* id : {"name", "names", "macro1_name"})
            state = WithSkinString(state, id, "");
        restored.Load(WithSkinString(state, "macro1_on", "0"));
        CEditor editor(restored, *loop.Get());
        ASSERT_TRUE(editor.TurnUntil([&] { return !shown(restored).empty(); }));
        EXPECT_TRUE(IsMapped(c.module));
        EXPECT_EQ(SkinRecord(restored.Save()), SkinRecord(saved));
    }
}

// With the user skin open, a state naming a module in the project's folder loads nothing: the
// slot shows the plug-in missing, and the skin saves what the project named.
TEST_F(CHostedPluginSlot, AUserSkinsSlotShowsAProjectsModuleMissing)
{
    if (!HostDisplay())
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    InstallUserSkin();
    const fs::path project = Home() / "project";
    fs::copy_file(kTestVSTModule, project / "project gain.so");
    const std::string record = "path=\"" + (project / "project gain").string() + "\" pluginID=\"" +
                               std::to_string(kGainUniqueID) + "\"";
    auto loop = MakeObject<CHostRunLoop>();
    CInstance instance(m_module, m_context.Get());
    ASSERT_TRUE(instance.IsValid());
    instance.Load(WithUserSkin(StateWithSlot(instance, kVSTValueClass, record)));
    CEditor editor(instance, *loop.Get());
    ASSERT_TRUE(editor.TurnUntil([&] { return !SkinString(SkinRecord(instance.Save()), "name").empty(); }));
    const std::string skin = SkinRecord(instance.Save());
    EXPECT_EQ(SkinString(skin, "name"), "Plug-In Missing!");
    EXPECT_EQ(SkinString(skin, "names"), "");
    EXPECT_NE(skin.find(record), std::string::npos) << skin;
    EXPECT_FALSE(IsMapped((project / "project gain.so").string()));
}

// How many test gain components the journal saw terminated (hosted gains let go).
int TerminatedGains(const fs::path& journal)
{
    std::ifstream file(journal);
    int count = 0;
    for (std::string line; std::getline(file, line);)
        count += line == "component.terminate";
    return count;
}

// A user skin whose timer loads a preset of its own folder naming it, the preset's skin state
// holding 64 slots of the test gain: each load was a new restore with a fresh count of 64, so the
// timer loaded 64 plug-ins every tick for as long as the editor stayed open. The skin's restores
// now share one count while it stays chosen: after the first load its later ones find the slots
// missing. A restore the host asks for still loads its 64.
TEST_F(CHostedPluginSlot, ASkinsTimerLoadingPresetsLoadsItsHostedPluginsOnce)
{
    if (!HostDisplay())
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    const fs::path folder = UserSkins() / "Hostile";
    fs::create_directories(folder);
    const fs::path preset = folder / "own.preset";
    std::ofstream(folder / "skin.xml")
        << "<SKIN width=\"60\" height=\"40\"><MODEL><ACTION type=\"LoadPresetFile\" id=\"load\" file_path=\""
        << preset.string() << "\"/><TIMER id=\"t\" refresh_time_ms=\"50\"/>"
        << "<ACTION_TRIGGER event_id=\"t.elapsed\" action_id=\"load\"/></MODEL></SKIN>";
    const CHostedCase gain = StandardFolderCases()[0];
    const fs::path journal = Home() / "project" / "journal";
    fs::remove(journal);
    ::setenv("ORLO_TEST_VST3_JOURNAL", journal.c_str(), 1);
    auto loop = MakeObject<CHostRunLoop>();
    {
        CInstance instance(m_module, m_context.Get());
        ASSERT_TRUE(instance.IsValid());
        const auto chosen = [&](std::string text) {
            const std::string global = "useDefault=\"1\"";
            return text.replace(text.find(global), global.size(),
                                "useDefault=\"0\" skinFile=\"%USER_SKINS_PATH%/Hostile/skin.xml\"");
        };
        const std::string withSlots = chosen(StateWithSlots(instance, std::vector(64, GainSlot(gain))));
        std::ofstream(preset) << withSlots;
        instance.Load(chosen(instance.Save()));
        {
            CEditor editor(instance, *loop.Get());
            // The first load's gains go when a later load replaces them.
            EXPECT_TRUE(editor.TurnUntil([&] { return TerminatedGains(journal) >= 64; }));
            // More ticks, each a load before.
            int turns = 0;
            editor.TurnUntil([&] { return ++turns > 50; });
            EXPECT_EQ(InitializedGains(journal), 64);
        }
        instance.Load(withSlots);
        EXPECT_EQ(InitializedGains(journal), 128);
    }
    ::unsetenv("ORLO_TEST_VST3_JOURNAL");
    fs::remove_all(folder);
}

// Real pointer input through the server (XTEST).
void ClickAt(int x, int y)
{
    Display* display = HostDisplay();
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
}

// The first mapped window under the root (looking into window managers' frames) that test takes.
template <class F> Window FindShown(Window under, F test, int depth = 2)
{
    Display* display = HostDisplay();
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    XQueryTree(display, under, &root, &parent, &children, &count);
    for (unsigned i = count; i-- > 0 && !found;) { // topmost first
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (test(children[i], attributes))
            found = children[i];
        else if (depth > 1 && !attributes.override_redirect)
            found = FindShown(children[i], test, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

// Our open pop-up menu: an override-redirect top-level window (larger than the helper windows of
// the window manager and of the clipboard).
Window ShownMenu()
{
    XSync(HostDisplay(), False);
    return FindShown(
        DefaultRootWindow(HostDisplay()),
        [](Window, const XWindowAttributes& attributes) {
            return attributes.override_redirect && attributes.width > 50 && attributes.height > 50;
        },
        1);
}

// The hosted plug-in's editor window: a top-level dialog window, transient for another.
Window ShownHostedEditor()
{
    XSync(HostDisplay(), False);
    return FindShown(
        DefaultRootWindow(HostDisplay()), [](Window window, const XWindowAttributes& attributes) {
            // The host's own windows are no dialogs.
            Window owner = 0;
            const std::vector<long> type =
                Win32::TestHelpers::WindowProperty(HostDisplay(), window, "_NET_WM_WINDOW_TYPE");
            return !attributes.override_redirect && XGetTransientForHint(HostDisplay(), window, &owner) != 0 &&
                   type.size() == 1 &&
                   Atom(type[0]) == XInternAtom(HostDisplay(), "_NET_WM_WINDOW_TYPE_DIALOG", False);
        });
}

// Where a window shows on the screen.
void ScreenPosition(Window window, int& x, int& y)
{
    Window child = 0;
    XTranslateCoordinates(HostDisplay(), window, DefaultRootWindow(HostDisplay()), 0, 0, &x, &y, &child);
}

// Opens the slot's menu with a click in the skin at (x, y) and clicks its first item ("Show
// Editor" or "Hide Editor"); false when no menu opened.
bool ChooseFirstSlotItem(CEditor& editor, CHostRunLoop& loop, int x, int y)
{
    ClickAt(x, y);
    Window menu = 0;
    if (!editor.TurnUntil([&] { return (menu = ShownMenu()) != 0; }))
        return false;
    for (int i = 0; i < 20; ++i)
        loop.RunOnce(10); // the menu takes the pointer as it shows
    int menuX = 0, menuY = 0;
    ScreenPosition(menu, menuX, menuY);
    ClickAt(menuX + 30, menuY + 13);
    return true;
}

// Opens the user skin's editor with the host's window at the screen's corner, where the hosted
// editor's window opens, and from the slot's menu (a click in the skin) the hosted plug-in's
// editor: its window, or 0 with a failure; extents: the window manager's frame around it (left,
// right, top, bottom); (x, y): the skin's point that opens the menu, on the screen.
Window ShowHostedEditor(CInstance& instance, CEditor& editor, CHostRunLoop& loop, int& x, int& y,
                        std::vector<long>& extents)
{
    if (!editor.TurnUntil([&] { return SkinString(SkinRecord(instance.Save()), "name") == "Test Gain"; })) {
        ADD_FAILURE() << "the skin shows no plug-in";
        return 0;
    }
    XMoveWindow(HostDisplay(), editor.GetWindow(), 0, 0);
    if (!editor.TurnUntil([&] {
            editor.ScreenPoint(120, 60, x, y);
            return x < 200 && y < 200;
        })) {
        ADD_FAILURE() << "the host's window did not move";
        return 0;
    }
    for (int i = 0; i < 50; ++i)
        loop.RunOnce(10); // the editor hears of the move
    if (!ChooseFirstSlotItem(editor, loop, x, y)) {
        ADD_FAILURE() << "the slot's menu did not open";
        return 0;
    }
    Window hosted = 0;
    if (!editor.TurnUntil([&] { return (hosted = ShownHostedEditor()) != 0; }) || !editor.TurnUntil([&] {
            extents = Win32::TestHelpers::WindowProperty(HostDisplay(), hosted, "_NET_FRAME_EXTENTS");
            return extents.size() == 4;
        })) {
        ADD_FAILURE() << "\"Show Editor\" showed no framed window";
        return 0;
    }
    return hosted;
}

// The user drags a window by the title bar (titleHeight high) the window manager put above it,
// by (dx, dy) in ten steps; false when it did not move so far (the window manager may stop it a
// little short, at another window's edge).
bool DragByTitleBar(CEditor& editor, CHostRunLoop& loop, Window window, int titleHeight, int dx, int dy)
{
    Display* display = HostDisplay();
    int fromX = 0, fromY = 0;
    ScreenPosition(window, fromX, fromY);
    const int grabX = fromX + 40, grabY = fromY - titleHeight / 2;
    XTestFakeMotionEvent(display, -1, grabX, grabY, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    for (int step = 1; step <= 10; ++step)
        XTestFakeMotionEvent(display, -1, grabX + dx * step / 10, grabY + dy * step / 10, 10);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    const bool moved = editor.TurnUntil([&] {
        int nowX = 0, nowY = 0;
        ScreenPosition(window, nowX, nowY);
        return nowX >= fromX + dx - 20 && nowY >= fromY + dy - 20;
    });
    for (int i = 0; i < 50; ++i)
        loop.RunOnce(10); // the window manager lets the pointer go
    return moved;
}

// The slot's hosted editor under a window manager that frames it (openbox), with real input
// (XTEST), the user skin installed and the test gain's bundle in the standard folder.
class CHostedSlotUnderWindowManager : public CHostedPluginSlot
{
protected:
    void SetUp() override
    {
        CHostedPluginSlot::SetUp();
        if (HasFatalFailure())
            return;
        Display* display = HostDisplay();
        if (!display)
            GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTEST extension";
        m_manager = std::make_unique<Win32::TestHelpers::CFramingWindowManager>(display);
        if (!m_manager->Ready())
            GTEST_SKIP() << "openbox could not be started";
        InstallUserSkin();
        fs::copy(kTestVST3Bundle, Home() / ".vst3" / "Orlo Test Gain.vst3", fs::copy_options::recursive);
    }
    void TearDown() override
    {
        m_manager.reset();
        CHostedPluginSlot::TearDown();
    }

    std::unique_ptr<Win32::TestHelpers::CFramingWindowManager> m_manager;
};

// Under a window manager, a hosted plug-in's editor shown from the slot's menu has a title bar
// with minimise and close boxes and stands over the host's window; once the user has dragged it
// off the skin by its title bar, a click in the skin opens the slot's menu (not the editor's
// window), and its "Hide Editor" closes the editor.
TEST_F(CHostedSlotUnderWindowManager, AUserSkinsSlotMenuShowsAndHidesTheHostedEditorUnderAWindowManager)
{
    Display* display = HostDisplay();
    fs::copy_file(std::string(ORLO_TEST_VST_DIR) + "/editor.so", Home() / ".vst" / "editor.so");
    const struct
    {
        const char* valueClass;
        std::string record;
    } cases[] = {
        {kVST3ValueClass,
         "path=\"Orlo Test Gain\" pluginID=\"" + Audio::VST3Host::ClassIdToText(kGainClass) + "\""},
        {kVSTValueClass,
         "path=\"editor\" pluginID=\"" + std::to_string(kGainUniqueID + 5) + "\""}, // its editor
    };
    auto loop = MakeObject<CHostRunLoop>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        CInstance instance(m_module, m_context.Get());
        ASSERT_TRUE(instance.IsValid());
        instance.Load(WithUserSkin(StateWithSlot(instance, c.valueClass, c.record)));
        CEditor editor(instance, *loop.Get());
        int x = 0, y = 0;
        std::vector<long> extents; // left, right, top, bottom
        const Window hosted = ShowHostedEditor(instance, editor, *loop.Get(), x, y, extents);
        ASSERT_NE(hosted, 0u);
        Window owner = 0;
        XGetTransientForHint(display, hosted, &owner);
        EXPECT_EQ(owner, editor.GetWindow());
        // _MOTIF_WM_HINTS: flags, functions (move 4, minimise 8, close 32), decorations (title 8).
        const std::vector<long> motif =
            Win32::TestHelpers::WindowProperty(display, hosted, "_MOTIF_WM_HINTS");
        ASSERT_EQ(motif.size(), 5u);
        EXPECT_EQ(motif[1] & (4 | 8 | 32), 4 | 8 | 32);
        EXPECT_TRUE(motif[2] & 8) << "a title bar";
        EXPECT_GT(extents[2], extents[3]) << "the window manager drew a title bar";

        // Dragged by its title bar off the skin.
        ASSERT_TRUE(DragByTitleBar(editor, *loop.Get(), hosted, int(extents[2]), 500, 400))
            << "moved by its title bar";

        ASSERT_TRUE(ChooseFirstSlotItem(editor, *loop.Get(), x, y)) << "the slot's menu opens over the skin";
        EXPECT_TRUE(editor.TurnUntil([&] { return ShownHostedEditor() == 0; })) << "Hide Editor";
    }
}

// The user drags the hosted editor's window by its title bar: the skin keeps where its client
// area now is; saved and restored in a new instance, "Show Editor" opens the window there, not
// moved by the window manager's frame.
TEST_F(CHostedSlotUnderWindowManager, AUserSkinsHostedEditorReopensWhereTheUserDraggedIt)
{
    const std::string record =
        "path=\"Orlo Test Gain\" pluginID=\"" + Audio::VST3Host::ClassIdToText(kGainClass) + "\"";
    auto loop = MakeObject<CHostRunLoop>();
    std::string saved;
    int leftX = 0, leftY = 0;
    {
        CInstance instance(m_module, m_context.Get());
        ASSERT_TRUE(instance.IsValid());
        instance.Load(WithUserSkin(StateWithSlot(instance, kVST3ValueClass, record)));
        CEditor editor(instance, *loop.Get());
        int x = 0, y = 0;
        std::vector<long> extents;
        const Window hosted = ShowHostedEditor(instance, editor, *loop.Get(), x, y, extents);
        ASSERT_NE(hosted, 0u);
        ASSERT_TRUE(DragByTitleBar(editor, *loop.Get(), hosted, int(extents[2]), 300, 200));
        ScreenPosition(hosted, leftX, leftY);
        EXPECT_TRUE(editor.TurnUntil([&] {
            const std::string skin = SkinRecord(instance.Save());
            return SkinString(skin, "editor_x") == std::to_string(leftX) &&
                   SkinString(skin, "editor_y") == std::to_string(leftY);
        })) << leftX
            << ", " << leftY << ": " << SkinRecord(instance.Save());
        saved = instance.Save();
    }
    CInstance restored(m_module, m_context.Get());
    ASSERT_TRUE(restored.IsValid());
    restored.Load(saved);
    CEditor editor(restored, *loop.Get());
    int x = 0, y = 0;
    std::vector<long> extents;
    const Window hosted = ShowHostedEditor(restored, editor, *loop.Get(), x, y, extents);
    ASSERT_NE(hosted, 0u);
    for (int i = 0; i < 30; ++i)
        loop->RunOnce(10); // what the window manager still does to the new window
    int shownX = 0, shownY = 0;
    ScreenPosition(hosted, shownX, shownY);
    EXPECT_EQ(shownX, leftX);
    EXPECT_EQ(shownY, leftY);
    const std::string skin = SkinRecord(restored.Save());
    EXPECT_EQ(SkinString(skin, "editor_x"), std::to_string(leftX));
    EXPECT_EQ(SkinString(skin, "editor_y"), std::to_string(leftY));
}

// The window under the root that holds window (a window manager's frame, or the window itself).
Window RootChildHolding(Window window)
{
    Display* display = HostDisplay();
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

// Whether the window manager stacks window above other.
bool StackedAbove(Window window, Window other)
{
    Display* display = HostDisplay();
    XSync(display, False);
    const Window mine = RootChildHolding(window), theirs = RootChildHolding(other);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    int at = -1, otherAt = -1;
    for (unsigned i = 0; i < count; ++i) { // bottom first
        if (children[i] == mine)
            at = int(i);
        if (children[i] == theirs)
            otherAt = int(i);
    }
    if (children)
        XFree(children);
    return at >= 0 && otherAt >= 0 && at > otherAt;
}

// The host closes the plug-in's window with a hosted editor shown (Ardour hides it: its
// top-level window, which holds the child window the view is embedded in, is withdrawn): the
// hosted editor goes with it, shows again above it when the host shows it again, stays above it
// when the user clicks the host's main window (the plug-in's window is kept above that one, as
// Ardour keeps it), also when the host names that window's owner only after showing it, and
// goes when the host removes the view.
TEST_F(CHostedSlotUnderWindowManager, AHostedEditorGoesWithTheHostsWindow)
{
    Display* display = HostDisplay();
    const std::string record =
        "path=\"Orlo Test Gain\" pluginID=\"" + Audio::VST3Host::ClassIdToText(kGainClass) + "\"";
    auto loop = MakeObject<CHostRunLoop>();
    CInstance instance(m_module, m_context.Get());
    ASSERT_TRUE(instance.IsValid());
    instance.Load(WithUserSkin(StateWithSlot(instance, kVST3ValueClass, record)));
    // The host's main window, under the others.
    const Window main = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                            unsigned(DisplayWidth(display, DefaultScreen(display))),
                                            unsigned(DisplayHeight(display, DefaultScreen(display))), 0, 0, 0);
    XMapWindow(display, main);
    CEditor editor(instance, *loop.Get(), true);
    // The plug-in's window is a utility window kept above the main window, as Ardour's are.
    const Atom utility = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    XChangeProperty(display, editor.GetWindow(), XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&utility), 1);
    XSetTransientForHint(display, editor.GetWindow(), main);
    XSync(display, False);
    // The user brings the main window to the front (as a click on it or the task bar does).
    // Asked again while the window the editor shows may still take the focus it asked for.
    auto mainActive = [&] {
        const std::vector<long> active =
            Win32::TestHelpers::WindowProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
        return active.size() == 1 && Window(active[0]) == main;
    };
    auto raiseMain = [&] {
        EXPECT_TRUE(editor.TurnUntil([&] {
            if (mainActive()) {
                for (int i = 0; i < 20; ++i)
                    loop->RunOnce(10); // what the window manager restacks, or a focus still on its way
                if (mainActive())
                    return true;
            }
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = main;
            event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2; // the user's request
            XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &event);
            XSync(display, False);
            return false;
        })) << "the main window activated";
    };
    int x = 0, y = 0;
    std::vector<long> extents;
    const Window hosted = ShowHostedEditor(instance, editor, *loop.Get(), x, y, extents);
    ASSERT_NE(hosted, 0u);
    raiseMain();
    EXPECT_TRUE(StackedAbove(hosted, main)) << "shown from the menu, above the main window";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        XUnmapWindow(display, editor.GetWindow());
        XSync(display, False);
        EXPECT_TRUE(editor.TurnUntil([&] { return ShownHostedEditor() == 0; })) << "hidden with the host's window";
        XMapWindow(display, editor.GetWindow());
        XSync(display, False);
        EXPECT_TRUE(editor.TurnUntil([&] { return ShownHostedEditor() == hosted; })) << "shown again";
        Window owner = 0;
        XGetTransientForHint(display, hosted, &owner);
        EXPECT_EQ(owner, editor.GetWindow()) << "transient for the host's window, not its frame";
        EXPECT_TRUE(editor.TurnUntil([&] { return StackedAbove(hosted, editor.GetWindow()); }))
            << "above the host's window";
        raiseMain();
        EXPECT_TRUE(StackedAbove(editor.GetWindow(), main)) << "the host's window above its main window";
        EXPECT_TRUE(StackedAbove(hosted, editor.GetWindow())) << "still above the host's window";
    }
    // Ardour maps the plug-in's window again without its owner and makes it transient for its
    // main window once it is shown, after ours came back.
    XUnmapWindow(display, editor.GetWindow());
    XSync(display, False);
    EXPECT_TRUE(editor.TurnUntil([&] { return ShownHostedEditor() == 0; })) << "hidden with the host's window";
    XDeleteProperty(display, editor.GetWindow(), XA_WM_TRANSIENT_FOR);
    XMapWindow(display, editor.GetWindow());
    XSync(display, False);
    EXPECT_TRUE(editor.TurnUntil([&] { return ShownHostedEditor() == hosted; })) << "shown again";
    for (int i = 0; i < 20; ++i)
        loop->RunOnce(10); // what the window manager does with it
    XSetTransientForHint(display, editor.GetWindow(), main);
    XSync(display, False);
    for (int i = 0; i < 20; ++i)
        loop->RunOnce(10);
    raiseMain();
    EXPECT_TRUE(StackedAbove(editor.GetWindow(), main)) << "the host's window above its main window";
    EXPECT_TRUE(StackedAbove(hosted, main)) << "above the main window after the host named its owner";
    EXPECT_TRUE(StackedAbove(hosted, editor.GetWindow())) << "above the host's window after it named its owner";
    editor.Remove();
    EXPECT_TRUE(editor.TurnUntil([&] { return ShownHostedEditor() == 0; })) << "gone with the view";
    XDestroyWindow(display, main);
}



// The top-level window of ours with that title, shown.
Window ShownTitled(const char* title)
{
    XSync(HostDisplay(), False);
    return FindShown(DefaultRootWindow(HostDisplay()), [title](Window window, const XWindowAttributes& attributes) {
        char* name = nullptr;
        const bool named = XFetchName(HostDisplay(), window, &name) && name && std::string(name) == title;
        if (name)
            XFree(name);
        return !attributes.override_redirect && named;
    });
}

// The skin's own top-level window (its title is the skin's).
Window ShownSkinWindow()
{
    return ShownTitled("Extra");
}

// A skin's own window shows without taking the keyboard from the host (its shortcuts go on
// working) until the user clicks in it, and goes and comes back with the host's window, as a
// hosted plug-in's editor does.
TEST_F(CHostedSlotUnderWindowManager, ASkinsWindowLeavesTheHostsFocusAndGoesWithTheHostsWindow)
{
    Display* display = HostDisplay();
    fs::copy_file(ORLO_TEST_DATA_DIR "/products/wah/skin_window.xml", UserSkins() / "skin_window.xml",
                  fs::copy_options::overwrite_existing);
    auto loop = MakeObject<CHostRunLoop>();
    CInstance instance(m_module, m_context.Get());
    ASSERT_TRUE(instance.IsValid());
    instance.Load(WithUserSkin(instance.Save(), "skin_window.xml"));
    auto active = [&] {
        const std::vector<long> value =
            Win32::TestHelpers::WindowProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
        return value.size() == 1 ? Window(value[0]) : Window(0);
    };
    CEditor editor(instance, *loop.Get(), true);
    XSetInputFocus(display, editor.GetWindow(), RevertToParent, CurrentTime);
    Window shown = 0;
    ASSERT_TRUE(editor.TurnUntil([&] { return (shown = ShownSkinWindow()) != 0; })) << "the skin's window shows";
    for (int i = 0; i < 30; ++i)
        loop->RunOnce(10); // a focus on its way
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_NE(active(), shown) << "not made the active window";
    EXPECT_TRUE(focus != shown && active() != shown) << "the keyboard stays with the host";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        XUnmapWindow(display, editor.GetWindow());
        XSync(display, False);
        EXPECT_TRUE(editor.TurnUntil([&] { return ShownSkinWindow() == 0; })) << "hidden with the host's window";
        XMapWindow(display, editor.GetWindow());
        XSync(display, False);
        EXPECT_TRUE(editor.TurnUntil([&] { return ShownSkinWindow() == shown; })) << "shown again";
        for (int i = 0; i < 30; ++i)
            loop->RunOnce(10);
        EXPECT_NE(active(), shown) << "shown again without the focus";
    }
    editor.Remove();
    EXPECT_TRUE(editor.TurnUntil([&] { return ShownSkinWindow() == 0; })) << "gone with the view";
}


// The warning that the project's user skin is missing opens over the editor, not at the
// screen's corner.
TEST_F(CHostedSlotUnderWindowManager, TheMissingSkinsWarningOpensOverTheEditor)
{
    Display* display = HostDisplay();
    auto loop = MakeObject<CHostRunLoop>();
    CInstance instance(m_module, m_context.Get());
    ASSERT_TRUE(instance.IsValid());
    instance.Load(WithUserSkin(instance.Save(), "gone.xml"));
    CEditor editor(instance, *loop.Get(), true);
    XMoveWindow(display, editor.GetWindow(), 300, 200);
    XSync(display, False);
    Window box = 0;
    ASSERT_TRUE(editor.TurnUntil([&] { return (box = ShownTitled("Warning")) != 0; })) << "the warning shows";
    for (int i = 0; i < 20; ++i)
        loop->RunOnce(10); // placed by the window manager
    int boxX = 0, boxY = 0, hostX = 0, hostY = 0;
    ScreenPosition(box, boxX, boxY);
    ScreenPosition(editor.GetWindow(), hostX, hostY);
    XWindowAttributes boxSize{}, hostSize{};
    XGetWindowAttributes(display, box, &boxSize);
    XGetWindowAttributes(display, editor.GetWindow(), &hostSize);
    EXPECT_NEAR(boxX + boxSize.width / 2, hostX + hostSize.width / 2, 40) << "centred over the host's window";
    EXPECT_NEAR(boxY + boxSize.height / 2, hostY + hostSize.height / 2, 60) << "centred over the host's window";
    editor.Remove(); // the host's close ends the box
    EXPECT_TRUE(editor.TurnUntil([&] { return ShownTitled("Warning") == 0; })) << "gone with the view";
}

} // namespace
