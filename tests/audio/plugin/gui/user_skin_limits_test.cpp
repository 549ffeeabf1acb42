// A skin the user copies into the user skins folder, loaded by the skin host of a real instance's
// editor: what its images may take, how long its scripts may hold the host.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/audio/plugin/gui/editor_fixture.h"

namespace Orlo::Audio::Plugin {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A skin folder "Hostile" in the user skins folder of a real instance.
class UserSkinLimits : public Testing::CEditorFixture
{
protected:
    void SetUp() override
    {
        Build();
        m_skinFolder = fs::path(m_internals->GetGUIConnections().GetDataPaths()->GetUserSkinsFolder()) / "Hostile";
        fs::create_directories(m_skinFolder);
    }
    void TearDown() override
    {
        m_gui.GetSkinHost().UnloadSkin();
        CEditorFixture::TearDown();
    }
    // Loads the skin into the editor's skin host as the editor does (pre-parse, then the load).
    bool Load(const std::string& markup)
    {
        const std::string path = (m_skinFolder / "skin.xml").string();
        WriteFile(path, markup);
        const AppEngine::ISkinModelExposure* referenced = nullptr;
        return m_gui.GetSkinHost().PreParseSkin(path.c_str(), referenced) &&
               m_gui.GetSkinHost().LoadFile(path.c_str(), 1.0);
    }
    fs::path m_skinFolder;
};

// Small PNG files that decode into large bitmaps: one past the bound of an image is refused (told
// once) before its bitmap is made, and the skin loads without it; together past the skin's memory
// share, the skin does not load, its report naming the picture refused.
TEST_F(UserSkinLimits, ImagesAreHeldToABoundEachAndToTheSkinsMemoryShare)
{
    const struct
    {
        const char* name;
        const char* file;
        int copies;
        const char* told;    // on the standard error
        const char* refused; // in the report; null: the skin loads
    } cases[] = {
        {"an image of 8192 x 8192 pixels (256 MiB)", "huge_gray.png", 1,
         "warning: an image of 8192 x 8192 pixels is larger than allowed; refused\n", nullptr},
        {"three of 5792 x 5792 pixels (128 MiB each)", "large_gray.png", 3, "",
         "large_gray.png2.png: refused, the skin's objects would take more than 256 MiB of memory"},
        {"two of them", "large_gray.png", 2, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string markup = "<SKIN width='40' height='30' log_file_path='limits.log'><COLUMN>";
        for (int i = 0; i < c.copies; ++i) {
            const std::string name = std::string(c.file) + std::to_string(i) + ".png";
            fs::copy_file(Testing::TestDataPath(c.file), m_skinFolder / name, fs::copy_options::overwrite_existing);
            markup += "<IMAGE image='" + name + "'/>";
        }
        // The skin's report goes to the file it names in the user data folder, as in the editor.
        m_gui.GetSkinHost().SetUserDataFolder(m_environment.GetPaths().GetUserDataFolder());
        const fs::path report = fs::path(m_environment.GetPaths().GetUserDataFolder()) / "Logs/limits.log";
        fs::remove(report);
        testing::internal::CaptureStderr();
        const bool loaded = Load(markup + "</COLUMN></SKIN>");
        const std::string told = testing::internal::GetCapturedStderr();
        m_gui.GetSkinHost().UnloadSkin();
        EXPECT_EQ(loaded, c.refused == nullptr);
        // libpng adds a line of its own to a refusal.
        EXPECT_EQ(told.substr(0, told.find("libpng")), c.told);
        if (c.refused) {
            std::stringstream written;
            written << std::ifstream(report).rdbuf();
            EXPECT_NE(written.str().find(c.refused), std::string::npos) << written.str();
        }
    }
}

// A script that waits for its own thread while the thread waits for it spends no processor time:
// its waits are held to the time limit in wall-clock time, so the load comes back (with the
// skin's scripts stopped) and the editor goes on.
TEST_F(UserSkinLimits, AScriptWaitingForItsOwnThreadDoesNotHoldTheHost)
{
    m_gui.GetSkinHost().SetUserDataFolder(m_environment.GetPaths().GetUserDataFolder());
    const fs::path report = fs::path(m_environment.GetPaths().GetUserDataFolder()) / "Logs/waits.log";
    fs::remove(report);
    Load("<SKIN width='40' height='30' log_file_path='waits.log'><MODEL><SCRIPT script='void listen() { "
         "Thread::Receive(); }\nThread@ t = Thread::CreateThread(listen); bool started = t.run(); "
         "int waited = t.wait();'/></MODEL></SKIN>");
    // Ended by the limit (a wait it did not hold would not end at all).
    std::stringstream written;
    written << std::ifstream(report).rdbuf();
    EXPECT_NE(written.str().find("waited longer"), std::string::npos) << written.str();
    m_gui.GetSkinHost().UnloadSkin();
    EXPECT_TRUE(Load("<SKIN width='40' height='30'/>"));
}

} // namespace
} // namespace Orlo::Audio::Plugin

