// The GUI object's window life over a scripted skin host: opening, moving, closing, reloads and
// the fallback from a skin that does not load.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/plugin/data_paths.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "core/thread_invoker.h"
#include "products/wah/product_info.h"
#include "system/paths.h"
#include "tests/audio/plugin/gui/event_counter.h"
#include "tests/system/temp_folder.h"

namespace Orlo::Audio::Plugin {
namespace {

// Posted commands wait until the test runs them; owned ones are deleted after running, or unrun
// when the window goes (as the window layer's invoker does).
class CManualInvoker final : public System::IThreadInvoker
{
public:
    ~CManualInvoker() override { Discard(); }

    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override
    {
        command->Execute();
        if (takeOwnership)
            delete command;
        return true;
    }
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override
    {
        if (!live) {
            if (takeOwnership)
                delete command;
            return false;
        }
        m_pending.emplace_back(command, takeOwnership);
        return true;
    }
    bool IsInvokerThread() override { return true; }

    int RunPending()
    {
        int count = 0;
        while (!m_pending.empty()) {
            auto [command, owned] = m_pending.front();
            m_pending.pop_front();
            command->Execute();
            if (owned)
                delete command;
            ++count;
        }
        return count;
    }
    void Discard()
    {
        for (auto& [command, owned] : m_pending)
            if (owned)
                delete command;
        m_pending.clear();
    }
    size_t GetPendingCount() const { return m_pending.size(); }

    bool live = false;

private:
    std::deque<std::pair<Core::ICommand*, bool>> m_pending;
};

// A skin host whose skins are files that exist; each loaded skin gets the size the test gives
// for its path (320 x 200 otherwise), times the scale.
class CFakeSkinHost final : public IPluginSkinHost
{
public:
    struct Load
    {
        std::string path;
        double scale;
    };

    bool LoadFile(const char* path, double scale) override
    {
        loads.push_back({path, scale});
        if (failing.count(path) || !System::FileExists(path))
            return false;
        m_path = path;
        m_scale = scale;
        // The widget gives up the old size before it takes the new one.
        ResizeTo(1, 1);
        ResizeTo(int(320 * scale), int(200 * scale));
        return true;
    }
    bool IsSkinLoaded(const char* path, double scale) const override
    {
        return !m_path.empty() && m_path == path && m_scale == scale;
    }
    void UnloadSkin() override
    {
        m_path.clear();
        m_scale = 0.0;
    }
    void SetSkinVariable(const char*, const char*) override {}
    void SetHostScaled(bool scaled) override { hostScaled = scaled; }
    bool CreateNativeWindow(void* parentWindow) override
    {
        if (!parentWindow || refuseWindow)
            return false;
        parent = parentWindow;
        window = &m_windowToken;
        invoker.live = true;
        return true;
    }
    void DestroyNativeWindow() override
    {
        window = nullptr;
        parent = nullptr;
        invoker.live = false;
        invoker.Discard();
    }
    void* GetNativeWindow() const override { return window; }
    void SetParentWindow(void* parentWindow) override { parent = parentWindow; }
    void GetWindowSize(int& w, int& h) const override
    {
        w = window ? width : 0;
        h = window ? height : 0;
    }
    void SetPosition(int, int) override {}
    void SetSize(int w, int h) override { ResizeTo(w, h); }
    void SetVisible(bool v) override { visible = v; }
    bool IsVisible() const override { return visible; }
    void BringToFront() override {}
    Core::IEventProvider* GetSizeChangedEvent() override { return &sizeChanged; }
    System::IThreadInvoker* GetThreadInvoker() override { return &invoker; }
    System::ITimerProvider* GetTimerProvider() override { return nullptr; }

    void ResizeTo(int w, int h)
    {
        if (w == width && h == height)
            return;
        width = w;
        height = h;
        sizeChanged.Notify();
    }

    std::vector<Load> loads;
    std::set<std::string> failing;
    bool refuseWindow = false;
    bool hostScaled = false;
    bool visible = true;
    void* window = nullptr;
    void* parent = nullptr;
    int width = 0;
    int height = 0;
    Core::CEventProvider sizeChanged;
    CManualInvoker invoker;

private:
    int m_windowToken = 0;
    std::string m_path;
    double m_scale = 0.0;
};

using Testing::CCounter;

// An installation whose factory skin exists, with a GUI over a fake host.
struct CWindowFixture : ::testing::Test
{
    CWindowFixture()
    {
        paths = std::make_unique<CAudioPluginDllFilePaths>(
            &GetPackageInfo(), (folder / "lib/Pellow Wah.so").c_str(), (folder / "config").c_str(),
            (folder / "docs").c_str());
        settings = std::make_unique<CAudioPluginDefaultSettings>(paths.get());
        factorySkin = MakeSkin(std::string(paths->GetFactorySkinsFolder()) + "default.xml");
        auto owned = std::make_unique<CFakeSkinHost>();
        host = owned.get();
        gui = std::make_unique<CAudioPluginSkinGUI>(std::move(owned));
        connections.Fields().dataPaths = paths.get();
        connections.Fields().defaultSettings = settings.get();
        gui->Connect(&connections);
    }

    std::string MakeSkin(const std::string& path)
    {
        const std::string relative = path.substr(folder.Path().size() + 1);
        folder.MakeFolder(relative.substr(0, relative.rfind('/')));
        folder.MakeFile(relative);
        return path;
    }

    CTempFolder folder;
    std::unique_ptr<CAudioPluginDllFilePaths> paths;
    std::unique_ptr<CAudioPluginDefaultSettings> settings;
    CGUIConnections connections;
    std::string factorySkin;
    CFakeSkinHost* host = nullptr;
    std::unique_ptr<CAudioPluginSkinGUI> gui;
    int parentA = 0;
    int parentB = 0;
};

TEST_F(CWindowFixture, OpenLoadsOnceMovesTheWindowAndCloseKeepsTheSkin)
{
    EXPECT_FALSE(gui->Open(nullptr));
    EXPECT_EQ(gui->GetNativeWindow(), nullptr);
    int width = -1, height = -1;
    gui->GetSize(width, height);
    EXPECT_EQ(width, 0);

    ASSERT_TRUE(gui->Open(&parentA));
    ASSERT_EQ(host->loads.size(), 1u);
    EXPECT_EQ(host->loads[0].path, factorySkin);
    EXPECT_EQ(host->parent, &parentA);
    gui->GetSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);

    // A second parent takes the existing window; nothing loads again.
    EXPECT_TRUE(gui->Open(&parentB));
    EXPECT_EQ(host->parent, &parentB);
    EXPECT_EQ(host->loads.size(), 1u);

    // Closed and opened again: the same skin at the same scale is not read again.
    gui->Close();
    EXPECT_EQ(gui->GetNativeWindow(), nullptr);
    EXPECT_TRUE(gui->Open(&parentA));
    EXPECT_EQ(host->loads.size(), 1u);

    // A null parent forgets the window's place without touching it.
    EXPECT_FALSE(gui->Open(nullptr));
}

TEST_F(CWindowFixture, ScaleChangesCoalesceIntoOneReloadAndCloseDropsAPostedOne)
{
    ASSERT_TRUE(gui->Open(&parentA));
    CCounter resized(gui->GetResizeEvent());
    gui->SetScaleFactor(1.0); // the stored value: no reload, but the host's scale now counts
    EXPECT_TRUE(host->hostScaled);
    EXPECT_EQ(host->invoker.GetPendingCount(), 0u);
    for (double scale : {1.25, 2.0, 1.5})
        gui->SetScaleFactor(scale);
    EXPECT_EQ(host->invoker.GetPendingCount(), 1u);
    host->invoker.RunPending();
    ASSERT_EQ(host->loads.size(), 2u);
    EXPECT_EQ(host->loads[1].scale, 1.5);
    EXPECT_EQ(resized.count, 1);
    int width = 0, height = 0;
    gui->GetSize(width, height);
    EXPECT_EQ(width, 480);

    // The zoom multiplies the host's scale.
    gui->SetZoomPercent(200);
    host->invoker.RunPending();
    EXPECT_EQ(host->loads.back().scale, 3.0);

    // A reload posted before Close has nothing to do; the next Open loads the new scale once.
    gui->SetScaleFactor(1.0);
    gui->Close();
    EXPECT_EQ(host->invoker.RunPending(), 0);
    const size_t loads = host->loads.size();
    EXPECT_TRUE(gui->Open(&parentA));
    EXPECT_EQ(host->loads.size(), loads + 1);
    EXPECT_EQ(host->loads.back().scale, 2.0);
}

TEST_F(CWindowFixture, ASizeChangeDuringALoadIsToldOnceAfterIt)
{
    ASSERT_TRUE(gui->Open(&parentA));
    CCounter resized(gui->GetResizeEvent());
    // The load resizes the skin twice; the host hears of it once, when the load is over.
    gui->SetZoomPercent(150);
    host->invoker.RunPending();
    EXPECT_EQ(resized.count, 1);
    host->ResizeTo(10, 10);
    EXPECT_EQ(resized.count, 2);
}

TEST_F(CWindowFixture, ASkinThatDoesNotLoadFallsBackToTheGlobalThenTheFactorySkin)
{
    const std::string global = MakeSkin(std::string(paths->GetUserSkinsFolder()) + "Global.xml");
    const std::string chosen = MakeSkin(std::string(paths->GetUserSkinsFolder()) + "Chosen.xml");
    settings->SetSkinFile(global.c_str());
    gui->SetSkinFilePath(chosen.c_str());
    host->failing = {chosen, global};
    ASSERT_TRUE(gui->Open(&parentA));
    ASSERT_EQ(host->loads.size(), 3u);
    EXPECT_EQ(host->loads[0].path, chosen);
    EXPECT_EQ(host->loads[1].path, global);
    EXPECT_EQ(host->loads[2].path, factorySkin);
    EXPECT_TRUE(gui->IsUsingGlobalSkin());
    EXPECT_EQ(gui->GetSkinFilePath(), factorySkin.c_str());
}

TEST_F(CWindowFixture, NothingToShowLeavesNoWindowAndTheNextOpenTriesAgain)
{
    host->failing = {factorySkin};
    EXPECT_FALSE(gui->Open(&parentA));
    EXPECT_EQ(gui->GetNativeWindow(), nullptr);
    host->failing.clear();
    host->refuseWindow = true;
    EXPECT_FALSE(gui->Open(&parentA));
    host->refuseWindow = false;
    EXPECT_TRUE(gui->Open(&parentA));
    EXPECT_NE(gui->GetNativeWindow(), nullptr);
}

TEST_F(CWindowFixture, ConnectTearsDownTheWindowAndTheSkin)
{
    ASSERT_TRUE(gui->Open(&parentA));
    gui->Connect(nullptr);
    EXPECT_EQ(gui->GetNativeWindow(), nullptr);
    EXPECT_FALSE(host->IsSkinLoaded(factorySkin.c_str(), 1.0));
    gui->Connect(&connections);
    EXPECT_TRUE(gui->Open(&parentA));
    EXPECT_EQ(host->loads.size(), 2u);
}

} // namespace
} // namespace Orlo::Audio::Plugin
