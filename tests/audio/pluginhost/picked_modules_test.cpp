#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "audio/pluginhost/module_loading.h"
#include "tests/audio/pluginhost/scratch_picked_modules.h"

namespace {

namespace fs = std::filesystem;
using namespace Orlo::Audio::PluginHost;

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The user's config home and the picks file of the program, for the length of a test.
class CPickedModulesPlace final
{
public:
    explicit CPickedModulesPlace(const fs::path& config)
    {
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            m_old = old, m_hadOld = true;
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        SetUserPickedModulesFile("");
    }
    ~CPickedModulesPlace()
    {
        if (m_hadOld)
            setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        SetUserSettingsFolder("");
        SetUserPickedModulesFile(Testing::ProgramPicksFile().c_str());
    }

private:
    std::string m_old;
    bool m_hadOld = false;
};

// The picks live in the product's settings folder; a list left in the earlier folder of no
// product is taken over once, so no module the user picked is lost, and left as it was.
TEST(UserPickedModules, AreKeptInTheProductsSettingsFolderAndTakeOverTheEarlierList)
{
    const fs::path root = fs::path(Testing::ScratchPicksFolder()) / "settings place";
    fs::create_directories(root / "config/Orlo");
    const fs::path earlierModule = root / "earlier.so";
    const fs::path newModule = root / "new.so";
    std::ofstream(earlierModule) << "x";
    std::ofstream(newModule) << "x";
    const fs::path earlierList = root / "config/Orlo/picked plug-in modules";
    std::ofstream(earlierList) << earlierModule.string() << '\n';
    const fs::path settings = root / "config/Tarvo Audio/Pellow Wah";
    const fs::path list = settings / "picked plug-in modules";
    {
        const CPickedModulesPlace place(root / "config");
        // Without the product's folder nothing is read or written.
        EXPECT_FALSE(IsModulePathTrusted(earlierModule.c_str(), {}));
        SetUserSettingsFolder((settings.string() + "/").c_str());
        EXPECT_TRUE(IsModulePathTrusted(earlierModule.c_str(), {}));
        EXPECT_FALSE(IsModulePathTrusted(newModule.c_str(), {}));
        AddUserPickedModule(newModule.c_str());
        EXPECT_EQ(ReadText(list), earlierModule.string() + "\n" + newModule.string() + "\n");
        EXPECT_EQ(ReadText(earlierList), earlierModule.string() + "\n");
        // Read again (a later run): both, and the earlier list is not taken over a second time.
        SetUserSettingsFolder(settings.c_str());
        EXPECT_TRUE(IsModulePathTrusted(newModule.c_str(), {}));
        std::ofstream(earlierList, std::ios::app) << (root / "later.so").string() << '\n';
        std::ofstream(root / "later.so") << "x";
        SetUserSettingsFolder(settings.c_str());
        EXPECT_FALSE(IsModulePathTrusted((root / "later.so").c_str(), {}));
        EXPECT_EQ(ReadText(list), earlierModule.string() + "\n" + newModule.string() + "\n");
    }
    fs::remove_all(root);
}

} // namespace
