// The GUI object's window life over a scripted skin host: opening, moving, closing, reloads and
// the fallback from a skin that does not load.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appengine/actions/custom_widgets.h"
#include "appengine/model/custom_actions.h"
#include "appengine/model/model_state.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/plugin/data_paths.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/gui_makers.h"
#include "audio/plugin/gui/load_preset_action.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/gui/presets_menu.h"
#include "audio/plugin/midi_controller.h"
#include "audio/plugin/plugin_internals.h"
#include "audio/plugin/plugin_model.h"
#include "audio/plugin/presets_manager.h"
#include "audio/pluginhost/actions/load_plugin_action.h"
#include "core/named_attributes.h"
#include "core/replacing_file.h"
#include "core/thread_invoker.h"
#include "core/work_clock.h"
#include "core/xml_data_object.h"
#include "gui/file_dialogs.h"
#include "gui/window_layer.h"
#include "products/wah/product_info.h"
#include "system/paths.h"
#include "system/shell.h"
#include "tests/audio/plugin/gui/event_counter.h"
#include "tests/audio/plugin/plugin_test_support.h"
#include "tests/system/temp_folder.h"
#include "win32/window_driver.h"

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

// Timers recorded by period; the test runs them.
class CFakeTimers final : public System::ITimerProvider
{
public:
    void AddTimer(int periodMs, Core::ICommand* command) override { timers.emplace_back(periodMs, command); }
    void RemoveTimer(Core::ICommand* command, bool destroy) override
    {
        std::erase_if(timers, [&](const auto& timer) { return timer.second == command; });
        if (destroy)
            delete command;
    }
    bool Has(int periodMs, Core::ICommand* command) const
    {
        return std::find(timers.begin(), timers.end(), std::make_pair(periodMs, command)) != timers.end();
    }
    // The command of the only timer of periodMs; null without exactly one.
    Core::ICommand* Only(int periodMs) const
    {
        Core::ICommand* found = nullptr;
        int count = 0;
        for (const auto& [period, command] : timers)
            if (period == periodMs) {
                found = command;
                ++count;
            }
        return count == 1 ? found : nullptr;
    }

    std::vector<std::pair<int, Core::ICommand*>> timers;
};

// Nested captures counted, as the skin's data counts its edit gestures.
class CCountingCapture final : public virtual Core::ICapture
{
public:
    Core::IEventProvider* GetBeginCaptureEvent() override { return &begun; }
    Core::IEventProvider* GetEndCaptureEvent() override { return &ended; }
    bool IsCaptured() const override { return depth > 0; }
    void BeginCapture() override
    {
        if (++depth == 1)
            begun.Notify();
    }
    void EndCapture() override
    {
        if (depth > 0 && --depth == 0)
            ended.Notify();
    }

    int depth = 0;
    Core::CEventProvider begun;
    Core::CEventProvider ended;
};

struct CNoCommand final : Core::ICommand
{
    void Execute() override {}
};

struct CCountingCommand final : Core::ICommand
{
    void Execute() override { ++runs; }
    int runs = 0;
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
    bool PreParseSkin(const char* path, const AppEngine::ISkinModelExposure*& referenced) override
    {
        referenced = nullptr;
        return System::FileExists(path);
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
    void SetUserDataFolder(const char*) override {}
    void SetProductDataFolder(const char*) override {}
    void SetSkinsFolders(const char*, const char*) override {}
    bool SetHostScale(double) override
    {
        hostScaled = true;
        return false;
    }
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
    void SetSize(int w, int h) override
    {
        if (refuseResize)
            sizeChanged.Notify(); // the skin keeps its size and says so again
        else
            ResizeTo(w, h);
    }
    void SetVisible(bool v) override { visible = v; }
    bool IsVisible() const override { return visible; }
    void BringToFront() override {}
    Core::IEventProvider* GetSizeChangedEvent() override { return &sizeChanged; }
    System::IThreadInvoker* GetThreadInvoker() override { return &invoker; }
    System::ITimerProvider* GetTimerProvider() override { return &timers; }
    bool IsSkinThread() override { return onSkinThread && std::this_thread::get_id() == m_skinThread; }
    AppEngine::ISkinModel* GetSkinModel() override { return nullptr; }
    bool CaptureSkinState(AppEngine::CModelState&) override { return false; }
    void ApplySkinState(AppEngine::CModelState& state) override
    {
        appliedStates.push_back(state.params.size());
    }
    bool AddCustomWidgetFactory(const char*, AppEngine::ICustomWidgetFactory* factory, bool owned) override
    {
        if (owned)
            delete factory;
        return false;
    }
    bool AddCustomActionFactory(const char* typeName, AppEngine::ICustomActionFactory* factory,
                                bool owned) override
    {
        std::unique_ptr<AppEngine::ICustomActionFactory> holder(owned ? factory : nullptr);
        if (factories.count(typeName))
            return false;
        factories[typeName] = std::move(holder);
        return true;
    }
    void RemoveCustomActionFactory(const char* typeName) override { factories.erase(typeName); }
    bool HasCustomActionFactory(const char* typeName) const override
    {
        return factories.count(typeName) != 0;
    }
    void ShowMessage(const char* text, bool error) override
    {
        messages.emplace_back(text, error);
        if (duringMessage)
            duringMessage();
    }
    void ShowInformation(const char* text, const char* caption) override
    {
        messages.emplace_back(std::string(caption) + ": " + text, false);
        if (duringMessage)
            duringMessage();
    }
    // Answers from the script, a cancel once it is used up.
    bool ChooseSkinFile(const char* title, const char* start, Core::CCharString& chosen) override
    {
        chooserTitles.emplace_back(title);
        chooserStarts.emplace_back(start ? start : "");
        if (choices.empty())
            return false;
        chosen = choices.front().c_str();
        choices.pop_front();
        return true;
    }
    bool ShowAboutPage(const char* path, double, const DataModel::Objects::IConstProductInfo*,
                       const char* const* variables) override
    {
        aboutPages.emplace_back(path);
        for (const char* const* pair = variables; pair && pair[0]; pair += 2)
            aboutVariables[pair[0]] = pair[1];
        return aboutShows;
    }
    void GetSkinIdentity(Core::CCharString& name, Core::CCharString& author,
                         Core::CCharString& comment) const override
    {
        name = skinName.c_str();
        author = "";
        comment = "";
    }
    const char* GetEngineVersion() const override { return "2.7.4"; }
    Core::IEventProvider* GetModelChangedEvent() override { return &modelChanged; }
    int GetChangeCount() const override { return changeCount; }
    Core::ICapture* GetSkinCapture() override { return &capture; }
    void* GetParentWindow() const override { return window ? parent : nullptr; }
    void SetSkinModelEnabled(bool enabled) override { modelEnabled.push_back(enabled); }
    Core::ICommand* GetProxyUpdateCommand() override { return &proxyUpdates; }
    Core::ICommand* GetModelChangeCommand() override { return &modelChanges; }
    Core::IEventProvider* GetSkinStoppedEvent() override { return &skinStopped; }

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
    bool refuseResize = false;
    bool hostScaled = false;
    bool onSkinThread = true;
    std::vector<bool> modelEnabled;
    std::vector<size_t> appliedStates;
    std::map<std::string, std::unique_ptr<AppEngine::ICustomActionFactory>> factories;
    std::vector<std::pair<std::string, bool>> messages;
    std::function<void()> duringMessage;
    std::deque<std::string> choices;
    std::vector<std::string> chooserTitles;
    std::vector<std::string> chooserStarts;
    std::vector<std::string> aboutPages;
    std::map<std::string, std::string> aboutVariables;
    bool aboutShows = true;
    std::string skinName;
    Core::CEventProvider modelChanged;
    Core::CEventProvider skinStopped;
    int changeCount = 0;
    CCountingCapture capture;
    CFakeTimers timers;
    bool visible = true;
    void* window = nullptr;
    void* parent = nullptr;
    int width = 0;
    int height = 0;
    Core::CEventProvider sizeChanged;
    CManualInvoker invoker;
    CCountingCommand proxyUpdates;
    CCountingCommand modelChanges;

private:
    int m_windowToken = 0;
    std::thread::id m_skinThread = std::this_thread::get_id();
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

// A skin (or the size a state brings with it) asks for a window far larger than any screen: the
// editor's window is kept to the screen's size times the largest zoom, and the host hears that.
// Sizes are device pixels, on a screen of 144 DPI too.
TEST_F(CWindowFixture, TheWindowIsCappedAtTheScreenTimesTheLargestZoom)
{
    Win32::Testing::SetScale(1.5);
    const int capWidth = Win32::GetSystemMetrics(Win32::SM_CXSCREEN) * 2;
    const int capHeight = Win32::GetSystemMetrics(Win32::SM_CYSCREEN) * 2;
    ASSERT_GT(capWidth, 320);
    ASSERT_TRUE(gui->Open(&parentA));
    CCounter resized(gui->GetResizeEvent());
    host->ResizeTo(100000, 50);
    EXPECT_EQ(host->width, capWidth);
    EXPECT_EQ(host->height, 50);
    int width = 0, height = 0;
    gui->GetSize(width, height);
    EXPECT_EQ(width, capWidth);
    EXPECT_GE(resized.count, 1);

    gui->SetRect(0, 0, 400, 1000000);
    EXPECT_EQ(host->width, 400);
    EXPECT_EQ(host->height, capHeight);

    // A skin that holds on to its size is not chased for ever; the host still hears the cap.
    host->refuseResize = true;
    host->ResizeTo(200000, 200000);
    gui->GetSize(width, height);
    EXPECT_EQ(width, capWidth);
    EXPECT_EQ(height, capHeight);
    Win32::Testing::SetScale(1.0);
}

// A screen that gets smaller under an open editor (a resolution change): once the work area no
// longer holds the editor, the zoom steps down to the largest 10 % step that fits; a smaller
// screen that still holds it changes nothing; a larger one again brings the user's zoom back as
// far as it fits, until the user chooses another. The check runs on the editor's 1 s timer.
TEST_F(CWindowFixture, AScreenThatShrinksUnderTheEditorStepsTheZoomDownAndBack)
{
    ASSERT_TRUE(gui->Open(&parentA));
    gui->SetZoomPercent(180);
    host->invoker.RunPending();
    ASSERT_EQ(host->width, 576); // 320 x 200 at 100 %
    const auto tick = [&] {
        const auto timers = host->timers.timers;
        for (const auto& [period, command] : timers)
            if (period == 1000)
                command->Execute();
        host->invoker.RunPending();
    };
    const struct
    {
        int width, height;
        double chosen; // the user's zoom set before the screen changes; 0: none
        double zoom;
        bool reload;
    } steps[] = {
        {1024, 768, 0, 180, false},   // still holds it
        {500, 300, 0, 150, true},     // 576 x 360 fits at 150 %: 480 x 300
        {500, 300, 0, 150, false},    // the same area again
        {1024, 768, 0, 180, true},    // back to the user's zoom
        {500, 300, 0, 150, true},     // down again
        {550, 330, 0, 160, true},     // a little larger: as far back as fits
        {100, 100, 0, 70, true},      // never below the smallest zoom
        {1024, 768, 0, 180, true},    // from there too
        {500, 300, 0, 150, true},     // down again
        {1024, 768, 120, 120, false}, // the user's new choice is kept
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.width << " x " << step.height);
        if (step.chosen > 0) {
            gui->SetZoomPercent(step.chosen);
            host->invoker.RunPending();
        }
        const size_t loads = host->loads.size();
        Win32::Testing::SetScreenSize(step.width, step.height);
        tick();
        EXPECT_DOUBLE_EQ(gui->GetZoomPercent(), step.zoom);
        ASSERT_EQ(host->loads.size(), loads + (step.reload ? 1 : 0));
        if (step.reload) {
            EXPECT_DOUBLE_EQ(host->loads.back().scale, step.zoom / 100);
        }
    }

    gui->Close();
    EXPECT_TRUE(std::none_of(host->timers.timers.begin(), host->timers.timers.end(),
                             [](const auto& timer) { return timer.first == 1000; }));
    Win32::Testing::SetScreenSize(0, 0);
}

TEST_F(CWindowFixture, ASkinThatDoesNotLoadFallsBackToTheGlobalThenTheFactorySkin)
{
    const std::string global = MakeSkin(std::string(paths->GetUserSkinsFolder()) + "Global.xml");
    const std::string chosen = MakeSkin(std::string(paths->GetUserSkinsFolder()) + "Chosen.xml");
    settings->SetSkinFile(global.c_str());
    gui->SetPresetSkinFile(chosen.c_str());
    host->failing = {chosen, global};
    ASSERT_TRUE(gui->Open(&parentA));
    ASSERT_EQ(host->loads.size(), 3u);
    EXPECT_EQ(host->loads[0].path, chosen);
    EXPECT_EQ(host->loads[1].path, global);
    EXPECT_EQ(host->loads[2].path, factorySkin);
    EXPECT_TRUE(gui->IsUsingGlobalSkin());
    EXPECT_EQ(gui->GetSkinFilePath(), factorySkin.c_str());

    // After the host's call: the message, then the chooser for the preset's skin; a bad pick is
    // told and the chooser comes again; the cancel keeps the factory skin, now the global one.
    EXPECT_TRUE(host->messages.empty());
    const std::string broken = MakeSkin(std::string(paths->GetUserSkinsFolder()) + "Broken.xml");
    host->failing.insert(broken);
    host->choices = {broken};
    host->invoker.RunPending();
    ASSERT_EQ(host->messages.size(), 2u);
    EXPECT_EQ(host->messages[0].first,
              "Could not load skin. Please choose a valid skin file or cancel to load default.");
    EXPECT_TRUE(host->messages[0].second);
    EXPECT_EQ(host->messages[1].first, "Could not load skin. Please choose a valid skin file or cancel.");
    ASSERT_EQ(host->chooserTitles.size(), 2u);
    EXPECT_EQ(host->chooserTitles[0], "Choose skin for current preset");
    EXPECT_EQ(host->chooserStarts[0], chosen);
    EXPECT_EQ(host->chooserStarts[1], broken);
    EXPECT_STREQ(settings->GetSkinFile().GetString(), factorySkin.c_str());
    EXPECT_TRUE(gui->IsUsingGlobalSkin());
    EXPECT_TRUE(host->IsSkinLoaded(factorySkin.c_str(), 1.0));
    EXPECT_FALSE(gui->IsInModalLoop());
}

// A skin its work clock stopped is told as stopped, then handled as one that fails to load: after
// the call that stopped it, the message and the chooser; the cancel shows the global skin in its place.
TEST_F(CWindowFixture, AStoppedSkinIsToldAndTheGlobalSkinTakesItsPlace)
{
    const std::string global = MakeSkin(std::string(paths->GetUserSkinsFolder()) + "Global.xml");
    const std::string chosen = MakeSkin(std::string(paths->GetUserSkinsFolder()) + "Chosen.xml");
    settings->SetSkinFile(global.c_str());
    gui->SetPresetSkinFile(chosen.c_str());
    ASSERT_TRUE(gui->Open(&parentA));
    host->invoker.RunPending();
    ASSERT_EQ(host->loads.size(), 1u);
    EXPECT_TRUE(host->messages.empty());

    host->skinStopped.Notify();
    EXPECT_TRUE(host->messages.empty()) << "told from the window's queue";
    host->invoker.RunPending();
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_EQ(host->messages[0].first,
              "The skin was stopped: one call into it ran past its limit. Please choose a skin file or cancel "
              "to load default.");
    ASSERT_EQ(host->chooserTitles.size(), 1u);
    EXPECT_EQ(host->chooserTitles[0], "Choose skin for current preset");
    EXPECT_EQ(host->chooserStarts[0], chosen);
    EXPECT_TRUE(gui->IsUsingGlobalSkin());
    EXPECT_TRUE(host->IsSkinLoaded(global.c_str(), 1.0));
}

TEST_F(CWindowFixture, AGoodPickAfterAFailedSkinBecomesThePresetsSkin)
{
    const std::string chosen = MakeSkin(std::string(paths->GetUserSkinsFolder()) + "Chosen.xml");
    const std::string good = MakeSkin(folder / "elsewhere/Good.xml");
    gui->SetPresetSkinFile(chosen.c_str());
    host->failing = {chosen};
    ASSERT_TRUE(gui->Open(&parentA));
    host->choices = {good};
    host->invoker.RunPending();
    EXPECT_EQ(host->messages.size(), 1u);
    EXPECT_FALSE(gui->IsUsingGlobalSkin());
    EXPECT_EQ(gui->GetSkinFilePath(), good.c_str());
    EXPECT_TRUE(host->IsSkinLoaded(good.c_str(), 1.0));
    // The global skin setting is left alone.
    EXPECT_STRNE(settings->GetSkinFile().GetString(), good.c_str());
}

TEST_F(CWindowFixture, AClosingEditorEndsTheChooserLoop)
{
    const std::string chosen = MakeSkin(std::string(paths->GetUserSkinsFolder()) + "Chosen.xml");
    gui->SetPresetSkinFile(chosen.c_str());
    host->failing = {chosen};
    ASSERT_TRUE(gui->Open(&parentA));
    host->duringMessage = [&] { gui->Close(); };
    host->choices = {chosen};
    host->invoker.RunPending();
    EXPECT_TRUE(host->chooserTitles.empty());
    EXPECT_EQ(gui->GetNativeWindow(), nullptr);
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

void ReadRecordInto(CAudioPluginSkinGUI& gui, const std::string& text)
{
    Serialization::CXmlDataObject document("GUI");
    ASSERT_TRUE(document.Parse(text.c_str()));
    EXPECT_TRUE(gui.DeSerializeFrom(document));
}

TEST_F(CWindowFixture, AStateReadOffTheSkinThreadIsAppliedThere)
{
    ASSERT_TRUE(gui->Open(&parentA));
    host->onSkinThread = false;
    const std::string record =
        "<GUI version=\"1\" useDefault=\"1\" skinZoom=\"2\" changedSincePresetLoaded=\"1\">"
        "<skin version=\"2\"><state version=\"5\"><params pCount=\"1\"><p0 name=\"knob\" "
        "value=\"0.5\"/></params></state></skin></GUI>";
    ReadRecordInto(*gui, record);
    // Nothing live changed yet: the choice and the skin state wait in the posted command.
    EXPECT_EQ(gui->GetZoomPercent(), 100.0);
    EXPECT_FALSE(gui->IsModified());
    EXPECT_TRUE(gui->GetSkinState().params.empty());
    EXPECT_EQ(host->invoker.GetPendingCount(), 1u);
    host->onSkinThread = true;
    host->invoker.RunPending();
    EXPECT_EQ(gui->GetZoomPercent(), 200.0);
    EXPECT_TRUE(gui->IsModified());
    ASSERT_EQ(host->loads.size(), 2u);
    EXPECT_EQ(host->loads[1].scale, 2.0);
    ASSERT_EQ(gui->GetSkinState().params.size(), 1u);
    ASSERT_FALSE(host->appliedStates.empty());
    EXPECT_EQ(host->appliedStates.back(), 1u);

    // A read whose post is dropped with the window leaves nothing behind.
    host->onSkinThread = false;
    ReadRecordInto(*gui, record);
    gui->Close();
    EXPECT_EQ(host->invoker.GetPendingCount(), 0u);
}

TEST_F(CWindowFixture, NoSkinGoesUnderTheEditorsModalLoop)
{
    ASSERT_TRUE(gui->Open(&parentA));
    CCounter closing(gui->GetClosingEvent());
    // A reload asked for during a loop waits for its end.
    gui->BeginModalLoop();
    gui->BeginModalLoop();
    gui->SetZoomPercent(150);
    host->invoker.RunPending();
    EXPECT_EQ(host->loads.size(), 1u);
    gui->EndModalLoop();
    host->invoker.RunPending();
    EXPECT_EQ(host->loads.size(), 1u);
    gui->EndModalLoop();
    host->invoker.RunPending();
    ASSERT_EQ(host->loads.size(), 2u);
    EXPECT_EQ(host->loads[1].scale, 1.5);

    // Close ends the menus and dialogs at once, the window after the loop.
    gui->BeginModalLoop();
    gui->Close();
    EXPECT_EQ(closing.count, 1);
    EXPECT_NE(gui->GetNativeWindow(), nullptr);
    gui->EndModalLoop();
    EXPECT_EQ(gui->GetNativeWindow(), nullptr);

    // Opened again before the loop ends, the window stays.
    ASSERT_TRUE(gui->Open(&parentA));
    gui->BeginModalLoop();
    gui->Close();
    EXPECT_TRUE(gui->Open(&parentB));
    gui->EndModalLoop();
    EXPECT_EQ(host->parent, &parentB);
}

TEST_F(CWindowFixture, AStateLoadSwitchesTheSkinModelOffOnTheSkinThread)
{
    ASSERT_TRUE(gui->Open(&parentA));
    gui->BeginStateLoad();
    gui->EndStateLoad();
    EXPECT_EQ(host->modelEnabled, (std::vector<bool>{false, true}));
    host->modelEnabled.clear();
    host->onSkinThread = false;
    gui->BeginStateLoad();
    gui->EndStateLoad();
    EXPECT_TRUE(host->modelEnabled.empty());
    host->invoker.RunPending();
    EXPECT_EQ(host->modelEnabled, (std::vector<bool>{false, true}));
}

TEST_F(CWindowFixture, AStateReadOnAnotherThreadTouchesNothingLive)
{
    ASSERT_TRUE(gui->Open(&parentA));
    const std::string record = "<GUI version=\"1\" useDefault=\"1\" skinZoom=\"1.25\"/>";
    std::thread reader([&] {
        ReadRecordInto(*gui, record);
        Serialization::CXmlDataObject document("GUI");
        gui->SerializeTo(document);
    });
    // The skin thread goes on meanwhile.
    gui->SetVisible(false);
    int width = 0, height = 0;
    gui->GetSize(width, height);
    reader.join();
    EXPECT_EQ(gui->GetZoomPercent(), 100.0);
    host->invoker.RunPending();
    EXPECT_EQ(gui->GetZoomPercent(), 125.0);
    EXPECT_EQ(host->loads.back().scale, 1.25);
}

TEST_F(CWindowFixture, AMissingRestoredSkinIsToldOnceTheWindowIsThere)
{
    ReadRecordInto(*gui, "<GUI version=\"1\" useDefault=\"0\" skinFile=\"/nowhere/gone.xml\"/>");
    EXPECT_TRUE(gui->IsUsingGlobalSkin());
    ASSERT_TRUE(gui->Open(&parentA));
    EXPECT_TRUE(host->messages.empty()); // never inside the host's call
    host->invoker.RunPending();
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_NE(host->messages[0].first.find("/nowhere/gone.xml"), std::string::npos);
    EXPECT_FALSE(host->messages[0].second);
}

TEST_F(CWindowFixture, NamedActionsRunLaterOrAtOnceAndNeedTheirObjects)
{
    // Without a presets manager the preset actions are not offered to skins.
    EXPECT_EQ(gui->FindActionByIdentifier("NextPreset"), nullptr);
    EXPECT_NE(gui->FindActionByIdentifier("OpenMenu"), nullptr);
    EXPECT_EQ(gui->FindActionByIdentifier("gui.Reload"), gui->FindAction("Reload Skin"));
    // The wah's description has no web pages: nothing to check, nothing to open.
    connections.SetProductInfo(&GetProductInfo());
    gui->Connect(&connections);
    EXPECT_FALSE(gui->FindAction("Check for Updates")->IsEnabled());
    EXPECT_STREQ(gui->GetSkinsAddress(), "");
    DSP::CFilterProductInfo product(GetProductInfo());
    product.SetUpdatesAddress("https://example.invalid/updates");
    connections.SetProductInfo(&product);
    gui->Connect(&connections);
    EXPECT_TRUE(gui->FindAction("Check for Updates")->IsEnabled());
    EXPECT_STREQ(gui->GetUpdatesAddress(), "https://example.invalid/updates");
    connections.SetProductInfo(nullptr);
    gui->Connect(&connections);

    ASSERT_TRUE(gui->Open(&parentA));
    // A deferred action counts its posted runs and reports the start and the end once each.
    DataModel::Objects::IAction* about = gui->FindAction("About");
    CCounter executing(about->GetExecutingChangedEvent());
    about->Execute();
    about->Execute();
    EXPECT_TRUE(about->IsExecuting());
    EXPECT_EQ(executing.count, 1);
    host->invoker.RunPending();
    EXPECT_FALSE(about->IsExecuting());
    EXPECT_EQ(executing.count, 2);

    // Run inside an edit gesture, the posted call keeps the gesture open until it has run.
    CCounter ended(host->capture.GetEndCaptureEvent());
    host->capture.BeginCapture();
    about->Execute();
    host->capture.EndCapture();
    EXPECT_TRUE(host->capture.IsCaptured());
    host->invoker.RunPending();
    EXPECT_FALSE(host->capture.IsCaptured());
    EXPECT_EQ(ended.count, 1);
    about->Execute(); // outside a gesture: none is opened
    EXPECT_FALSE(host->capture.IsCaptured());
    host->invoker.RunPending();

    // "Reload Skin" reads the same file again.
    gui->FindAction("Reload Skin")->Execute();
    host->invoker.RunPending();
    EXPECT_EQ(host->loads.size(), 2u);
    EXPECT_EQ(host->loads[1].path, factorySkin);
}

TEST_F(CWindowFixture, ConnectRegistersTheHostingActionTypesOnceAndNoneWhenDisconnected)
{
    gui->Connect(&connections);
    gui->Connect(&connections);
    // Every type whose factory exists, in the table's order; no presets manager: no "LoadPresetFile".
    std::vector<std::string> registered;
    for (std::size_t i = 0; i < kHostingActionTypeCount; ++i)
        if (host->HasCustomActionFactory(GetHostingActionTypes()[i].typeName))
            registered.push_back(GetHostingActionTypes()[i].typeName);
    EXPECT_EQ(registered, (std::vector<std::string>{"load_plugin_action", "PluginHost::ShowPluginMenu",
                                                    "PluginHost::LoadPluginPreset",
                                                    "PluginHost::ListPluginParameters",
                                                    "PluginHost::PluginParameterPositionToString",
                                                    "PluginHost::PluginParameterStringToPosition",
                                                    "PluginHost::TogglePluginParamLearn",
                                                    "PluginHost::TogglePluginParamsAssign"}));
    // Beside them the skin's heavy actions, whose work the editor runs as the skin's.
    for (const char* type : {"LoadObject", "SaveObject", "DisplayObjectLoadDialog", "ScanDirectory", "PCAnalyze"})
        EXPECT_TRUE(host->HasCustomActionFactory(type)) << type;
    EXPECT_EQ(host->factories.size(), registered.size() + 5);
    // The two names of the load-plug-in action make actions of the same kind, each from its own factory.
    EXPECT_NE(host->factories["load_plugin_action"].get(),
              host->factories["PluginHost::ShowPluginMenu"].get());
    Containers::CNamedAttributes attributes;
    for (const char* name : {"load_plugin_action", "PluginHost::ShowPluginMenu"}) {
        std::unique_ptr<AppEngine::ICustomAction> action(host->factories[name]->CreateAction(attributes));
        EXPECT_NE(dynamic_cast<Audio::PluginHost::CLoadAudioPluginAction*>(action.get()), nullptr) << name;
    }
    gui->Connect(nullptr);
    EXPECT_TRUE(host->factories.empty());
}

// Presets as the GUI sees them: a current file and name, loads recorded.
class CFakePresets final : public IPresetsManager
{
public:
    CPresetCatalogueRef GetFactoryPresets() const override { return nullptr; }
    CPresetCatalogueRef GetUserPresets() const override { return nullptr; }
    void RescanUserPresets() override {}
    Core::CCharString GetCurrentPresetName() const override { return name.c_str(); }
    Core::CCharString GetCurrentPresetFilePath() const override { return path.c_str(); }
    int GetCurrentProgram() const override { return -1; }
    void SelectPreviousPreset() override {}
    void SelectNextPreset() override {}
    Core::IEventProvider* GetProgramChangedEvent() override { return &changed; }
    bool SetCurrentPresetFilePath(const char* text) override
    {
        path = text;
        return true;
    }
    bool SavePresetFile(const char*, const char*) override { return true; }
    bool LoadPresetFile(const char* file, const char* context) override
    {
        loads.emplace_back(file, context ? context : "(null)");
        if (loadHook)
            loadHook();
        return true;
    }
    bool SaveUserDefault() override { return true; }
    bool MaySavePresetFile(const char*) const override { return true; }
    bool LoadInitialState() override { return true; }
    void RemoveUserDefault() override {}

    std::string name = "Clean";
    std::string path;
    std::vector<std::pair<std::string, std::string>> loads;
    std::function<void()> loadHook;
    Core::CEventProvider changed;
};

// The skin model as an action connects to it: no objects, the test's invoker.
class CModelConnect final : public AppEngine::IAppModelConnect
{
public:
    explicit CModelConnect(System::IThreadInvoker& invoker) : m_invoker(invoker) {}
    Runtime::IDynamicObject* GetObject(const char*) override { return nullptr; }
    System::IThreadInvoker* GetThreadInvoker() override { return &m_invoker; }
    System::ITimerProvider* GetTimerProvider() override { return nullptr; }

private:
    System::IThreadInvoker& m_invoker;
};

struct CPresetsFixture : CWindowFixture
{
    CPresetsFixture()
    {
        connections.Fields().presetsManager = &presets;
        gui->Connect(&connections);
    }
    ~CPresetsFixture() override { gui->Connect(nullptr); }

    CFakePresets presets;
};

TEST_F(CPresetsFixture, PresetTextsFollowTheCurrentFileAndOnlyUserPresetsCanBeSavedOver)
{
    EXPECT_NE(gui->FindActionByIdentifier("NextPreset"), nullptr);
    EXPECT_TRUE(host->HasCustomActionFactory("LoadPresetFile"));
    const std::string factoryFolder = paths->GetFactoryPresetsFolderPath();
    const std::string userFolder = paths->GetUserPresetsFolderPath();
    const struct
    {
        std::string path;
        std::string relative;
        bool saveable;
    } cases[] = {
        {factoryFolder + "/Bank/Wide.preset", "Bank/Wide.preset", false},
        {userFolder + "/Mine.preset", "Mine.preset", true},
        {"/elsewhere/Other.preset", "/elsewhere/Other.preset", false},
        {"", "", false},
    };
    CCounter names(gui->GetPresetNameEvent());
    CCounter refreshes(gui->GetPresetPathEvent());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        presets.path = c.path;
        gui->RefreshPresetInfo();
        EXPECT_EQ(std::string(gui->GetPresetRelativePath()), c.relative);
        EXPECT_EQ(gui->FindAction("Save")->IsEnabled(), c.saveable);
        EXPECT_EQ(std::string(gui->GetSaveablePresetFile()), c.saveable ? c.path : "");
    }
    // The name event fires on a change of the name only, the path event on every refresh.
    EXPECT_EQ(names.count, 0);
    EXPECT_EQ(refreshes.count, 4);
    presets.name = "Dirty";
    gui->RefreshPresetInfo();
    EXPECT_EQ(names.count, 1);
    EXPECT_STREQ(gui->GetPresetName(), "Dirty");
}

TEST_F(CPresetsFixture, ProgramChangesOnAnyThreadRefreshThePresetTextsOnceAtTheNextTick)
{
    CCounter names(gui->GetPresetNameEvent());
    CCounter refreshes(gui->GetPresetPathEvent());
    auto tick = [&] {
        for (auto [period, command] : std::vector(host->timers.timers))
            if (period == 50)
                command->Execute();
    };
    presets.name = "Wide";
    std::thread audio([&] {
        presets.changed.Notify();
        presets.changed.Notify();
    });
    audio.join();
    EXPECT_EQ(refreshes.count, 0); // nothing on the notifying thread
    tick();
    EXPECT_EQ(refreshes.count, 1);
    EXPECT_EQ(names.count, 1);
    EXPECT_STREQ(gui->GetPresetName(), "Wide");
    tick();
    EXPECT_EQ(refreshes.count, 1);

    // Disconnected, the GUI neither listens nor keeps its timer.
    gui->Connect(nullptr);
    presets.changed.Notify();
    tick();
    EXPECT_EQ(refreshes.count, 1);
    gui->Connect(&connections);
}

TEST_F(CPresetsFixture, TheLoadPresetFileActionResolvesAgainstItsRootsOnTheModelsThread)
{
    const std::string first = folder / "first";
    const std::string second = folder / "second";
    MakeSkin(second + "/Warm.preset");
    MakeSkin(first + "/Both.preset");
    MakeSkin(second + "/Both.preset");
    CManualInvoker modelThread;
    modelThread.live = true;
    CModelConnect model(modelThread);
    const struct
    {
        const char* file;
        const char* context;
        std::string loaded;
        std::string context_loaded;
    } cases[] = {
        {"Warm.preset", nullptr, second + "/Warm.preset", "Preset"},
        {"Both.preset", "Init", first + "/Both.preset", "Init"},
        {"/abs/Warm.preset", nullptr, "/abs/Warm.preset", "Preset"},
    };
    CLoadPresetActionFactory factory(*gui);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Containers::CNamedAttributes attributes;
        attributes.SetValue("file_path", c.file);
        attributes.SetValue("root_path", (first + ";" + second).c_str());
        if (c.context)
            attributes.SetValue("load_context", c.context);
        std::unique_ptr<AppEngine::ICustomAction> action(factory.CreateAction(attributes));
        action->Execute(); // not connected: nothing
        ASSERT_TRUE(action->Connect(model));
        presets.loads.clear();
        action->Execute();
        EXPECT_TRUE(presets.loads.empty()); // later, on the model's thread
        modelThread.RunPending();
        ASSERT_EQ(presets.loads.size(), 1u);
        EXPECT_EQ(presets.loads[0].first, c.loaded);
        EXPECT_EQ(presets.loads[0].second, c.context_loaded);
        action->Disconnect();
    }
}

TEST_F(CPresetsFixture, ALoadPresetFileActionDeletedBeforeItsPostedLoadRanLoadsNothing)
{
    // A skin unloaded (a reload asked for first) between the execution and the post's turn.
    CManualInvoker modelThread;
    modelThread.live = true;
    CModelConnect model(modelThread);
    CLoadPresetActionFactory factory(*gui);
    Containers::CNamedAttributes attributes;
    attributes.SetValue("file_path", "/abs/Warm.preset");
    std::unique_ptr<AppEngine::ICustomAction> action(factory.CreateAction(attributes));
    ASSERT_TRUE(action->Connect(model));
    action->Execute();
    action->Execute();
    action.reset();
    EXPECT_EQ(modelThread.RunPending(), 2);
    EXPECT_TRUE(presets.loads.empty());
}

// A skin's script or triggers executing the action in a loop queued a load for each without end:
// a few wait, the rest are dropped, and once they ran the action loads again.
TEST_F(CPresetsFixture, ALoadPresetFileActionKeepsAFewLoadsWaiting)
{
    CManualInvoker modelThread;
    modelThread.live = true;
    CModelConnect model(modelThread);
    CLoadPresetActionFactory factory(*gui);
    Containers::CNamedAttributes attributes;
    attributes.SetValue("file_path", "/abs/Warm.preset");
    std::unique_ptr<AppEngine::ICustomAction> action(factory.CreateAction(attributes));
    ASSERT_TRUE(action->Connect(model));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i)
        action->Execute();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("loads waiting"), std::string::npos) << told;
    EXPECT_EQ(modelThread.RunPending(), CLoadPresetAction::kMaxWaitingLoads);
    EXPECT_EQ(presets.loads.size(), size_t(CLoadPresetAction::kMaxWaitingLoads));
    action->Execute();
    EXPECT_EQ(modelThread.RunPending(), 1);
    action->Disconnect();
}

// An undo history that counts its calls.
class CFakeHistory final : public Serialization::IHistoryManager
{
public:
    bool CanRedo() const override { return canRedo; }
    bool CanUndo() const override { return canUndo; }
    void Redo() override { ++redos; }
    void Undo() override { ++undos; }
    void AddState() override { ++steps; }
    void UpdateCurrentState() override {}
    void Clear() override {}
    bool IsRestoring() const override { return restoring; }
    Core::IEventProvider& GetCanRedoChangedEvent() override { return redoChanged; }
    Core::IEventProvider& GetCanUndoChangedEvent() override { return undoChanged; }

    bool canUndo = false;
    bool canRedo = false;
    bool restoring = false;
    int undos = 0;
    int redos = 0;
    int steps = 0;
    Core::CEventProvider undoChanged;
    Core::CEventProvider redoChanged;
};

TEST_F(CPresetsFixture, UserEditsMarkThePresetModifiedButLoadsAndUndoDoNot)
{
    CFakeHistory history;
    connections.Fields().undoHistory = &history;
    gui->Connect(&connections);
    ASSERT_TRUE(gui->Open(&parentA));
    CCounter modified(gui->GetModifiedEvent());
    CCounter changed(gui->GetChangedEvent());

    // Changes outside a gesture, in one while an undo applies, and during a preset load.
    host->modelChanged.Notify();
    history.restoring = true;
    host->capture.BeginCapture();
    host->modelChanged.Notify();
    host->capture.EndCapture();
    history.restoring = false;
    presets.loadHook = [&] {
        host->changeCount = 3;
        host->modelChanged.Notify();
    };
    ASSERT_TRUE(gui->LoadPresetFile("/p/Warm.preset", nullptr));
    presets.loadHook = nullptr;
    EXPECT_FALSE(gui->IsModified());
    EXPECT_EQ(modified.count, 0);
    EXPECT_EQ(changed.count, 3); // the plug-in hears of every change

    // An edit gesture marks it once; so does a change counted since the load.
    host->capture.BeginCapture();
    host->modelChanged.Notify();
    host->modelChanged.Notify();
    host->capture.EndCapture();
    EXPECT_TRUE(gui->IsModified());
    EXPECT_EQ(modified.count, 1);
    ASSERT_TRUE(gui->LoadPresetFile("/p/Warm.preset", nullptr));
    EXPECT_FALSE(gui->IsModified());
    host->changeCount = 4;
    host->modelChanged.Notify();
    EXPECT_TRUE(gui->IsModified());
    gui->Connect(nullptr);
}

// The plug-in state an undo history keeps: one value.
class COneValueState final : public Serialization::ISerializable
{
public:
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteDouble("v", value);
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        return stream.ReadDouble("v", &value);
    }

    double value = 0;
};

// A preset load that changed many of the skin's values, then a gesture whose change the skin
// tells only after it ended (its proxies deliver later): the edit still marks the preset and
// becomes the undo step that enables Undo.
TEST_F(CPresetsFixture, AnEditAfterAPresetLoadMarksThePresetAndEnablesUndo)
{
    COneValueState state;
    Serialization::CIncrementalHistoryManager history(&state);
    connections.Fields().undoHistory = &history;
    gui->Connect(&connections);
    ASSERT_TRUE(gui->Open(&parentA));
    host->invoker.RunPending();
    DataModel::Objects::IAction* undo = gui->FindAction("Undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->IsEnabled());

    presets.loadHook = [&] {
        state.value = 1;
        host->changeCount = 12;
        host->modelChanged.Notify();
    };
    ASSERT_TRUE(gui->LoadPresetFile("/p/Factory/Warm.preset", nullptr));
    presets.loadHook = nullptr;
    host->invoker.RunPending();
    EXPECT_FALSE(gui->IsModified());

    // The plug-in's value is not one of the skin's own: the skin's count stays at 0 (it starts again
    // with every gesture), and the news comes from the models' thread once the gesture is over.
    host->capture.BeginCapture();
    host->changeCount = 0;
    state.value = 2;
    host->capture.EndCapture();
    host->modelChanged.Notify();
    host->invoker.RunPending();
    EXPECT_TRUE(gui->IsModified());
    EXPECT_TRUE(undo->IsEnabled());

    // The undo's own gesture adds no step: Redo stays possible.
    host->capture.BeginCapture();
    undo->Execute();
    host->capture.EndCapture();
    host->invoker.RunPending();
    EXPECT_TRUE(gui->FindAction("Redo")->IsEnabled());
    gui->Connect(nullptr);
}

// The plug-in's models container as far as the editor listens to it.
class CFakePluginModels final : public IAudioPluginModel
{
public:
    AppEngine::ISkinModel* GetModel() override { return nullptr; }
    const AppEngine::ISkinModel* GetModel() const override { return nullptr; }
    AppEngine::ISkinModel* GetSharedModel() override { return nullptr; }
    const AppEngine::ISkinModel* GetSharedModel() const override { return nullptr; }
    AppEngine::ISkinModel* GetGlobalModel() override { return nullptr; }
    const AppEngine::ISkinModel* GetGlobalModel() const override { return nullptr; }
    Core::IEventProvider* GetModelChangeEvent() override { return &changed; }
    Core::IEventProvider* GetModelSecondChangeEvent() override { return &secondChanged; }

    Core::CEventProvider changed;
    Core::CEventProvider secondChanged;
};

TEST_F(CPresetsFixture, ModelChangesAndPresetLoadsRunTheSkinHostsRefreshCommandsWhileConnected)
{
    CFakePluginModels models;
    connections.Fields().pluginModel = &models;
    gui->Connect(&connections);
    gui->Connect(&connections); // a second Connect listens once
    models.changed.Notify();
    models.secondChanged.Notify();
    models.secondChanged.Notify();
    EXPECT_EQ(host->proxyUpdates.runs, 1);
    EXPECT_EQ(host->modelChanges.runs, 2);

    ASSERT_TRUE(gui->LoadPresetFile("/p/Warm.preset", nullptr));
    EXPECT_EQ(host->proxyUpdates.runs, 2);
    EXPECT_EQ(host->modelChanges.runs, 3);
    EXPECT_FALSE(gui->IsModified());

    gui->Connect(nullptr);
    models.changed.Notify();
    models.secondChanged.Notify();
    EXPECT_EQ(host->proxyUpdates.runs, 2);
    EXPECT_EQ(host->modelChanges.runs, 3);
}

TEST_F(CWindowFixture, TheMIDIMessageProxyRelaysTheAudioThreadsLastMessageOnTheSkinTimer)
{
    EXPECT_EQ(gui->GetMIDIMessageProxy(), nullptr);
    const std::size_t timersBefore = host->timers.timers.size();
    CMIDIController controller(2, 1);
    connections.Fields().midiController = &controller;
    gui->Connect(&connections);
    IConstMIDICCMessage* proxy = gui->GetMIDIMessageProxy();
    ASSERT_NE(proxy, nullptr);
    {
        CCounter received(proxy->GetReceivedEvent());
        CCounter changed(proxy->GetChangedEvent());
        auto tick = [&] {
            for (auto [period, command] : std::vector(host->timers.timers))
                if (period == 50)
                    command->Execute();
        };

        // Two messages on the audio thread, the second one repeated: nothing reaches the skin
        // thread until the tick, which tells each kind once.
        std::thread audio([&] {
            controller.GetEditableLastMessage().SetMessage({3, 11, 64}, false);
            controller.GetEditableLastMessage().SetMessage({3, 11, 64}, false);
        });
        audio.join();
        EXPECT_EQ(received.count, 0);
        tick();
        EXPECT_EQ(received.count, 1);
        EXPECT_EQ(changed.count, 1);
        EXPECT_EQ(proxy->GetChannel(), 3);
        EXPECT_EQ(proxy->GetController(), 11);
        EXPECT_EQ(proxy->GetValue(), 64);
        tick();
        EXPECT_EQ(received.count, 1);
    }

    // Another Connect makes a new proxy; disconnecting leaves none and no timer of its own.
    gui->Connect(&connections);
    EXPECT_NE(gui->GetMIDIMessageProxy(), nullptr);
    gui->Connect(nullptr);
    EXPECT_EQ(gui->GetMIDIMessageProxy(), nullptr);
    EXPECT_EQ(host->timers.timers.size(), timersBefore);
}

TEST_F(CWindowFixture, UndoAndRedoFollowTheHistoryAndRunLater)
{
    EXPECT_EQ(gui->FindAction("Undo"), nullptr);
    EXPECT_EQ(gui->FindActionByIdentifier("Undo"), nullptr);
    CFakeHistory history;
    connections.Fields().undoHistory = &history;
    gui->Connect(&connections);
    DataModel::Objects::IAction* undo = gui->FindAction("Undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(gui->FindActionByIdentifier("Redo"), gui->FindAction("Redo"));
    EXPECT_FALSE(undo->IsEnabled());
    history.canUndo = true;
    history.undoChanged.Notify();
    EXPECT_TRUE(undo->IsEnabled());

    ASSERT_TRUE(gui->Open(&parentA));
    undo->Execute();
    EXPECT_EQ(history.undos, 0);
    host->invoker.RunPending();
    EXPECT_EQ(history.undos, 1);
    gui->FindAction("Redo")->Execute(); // nothing to redo
    host->invoker.RunPending();
    EXPECT_EQ(history.redos, 0);

    gui->Connect(nullptr);
    EXPECT_EQ(gui->FindAction("Undo"), nullptr);
    history.undoChanged.Notify(); // no longer heard
}

TEST_F(CWindowFixture, ModalLoopsServeTheMainThreadAndTheInternalsJobRunsEvery100ms)
{
    CNoCommand job;
    int served = 0;
    bool whole = false;
    const std::unique_ptr<Core::ICommand> modalJob = Core::MakeCommand([&] {
        ++served;
        whole = Core::WorkCheckNow("the host's call");
    });
    connections.SetMainThreadJob(&job);
    gui->Connect(&connections);
    EXPECT_TRUE(host->timers.Has(100, &job));
    gui->SetModalLoopJob(modalJob.get());
    EXPECT_EQ(host->timers.Only(10), nullptr);
    gui->BeginModalLoop();
    gui->BeginModalLoop();
    Core::ICommand* serve = host->timers.Only(10);
    ASSERT_NE(serve, nullptr);
    {
        // The host's calls it serves are the plug-in's work, whatever the skin's turn it runs in.
        Core::CWorkClock stopped;
        stopped.Stop("earlier");
        const Core::CWorkTurn tick(&stopped, Core::CWorkClock::EKind::kMessage);
        serve->Execute();
    }
    EXPECT_EQ(served, 1);
    EXPECT_TRUE(whole);
    gui->EndModalLoop();
    EXPECT_EQ(host->timers.Only(10), serve);
    gui->EndModalLoop();
    EXPECT_EQ(host->timers.Only(10), nullptr);
    gui->SetModalLoopJob(nullptr);
    gui->Connect(nullptr);
    EXPECT_FALSE(host->timers.Has(100, &job));
    connections.SetMainThreadJob(nullptr);
}

// The internals' window notifications.
class CConnectNotify final : public IConnectNotify
{
public:
    void SetConnected(bool connected) override { calls.push_back(connected); }
    std::vector<bool> calls;
};

TEST_F(CWindowFixture, TheInternalsHearOfTheSkinWindowAndTheParentIsTracked)
{
    CConnectNotify notify;
    connections.Fields().connectNotify = &notify;
    gui->Connect(&connections);
    ASSERT_TRUE(gui->Open(&parentA));
    EXPECT_EQ(gui->GetParentWindow(), &parentA);
    ASSERT_TRUE(gui->Open(&parentB));
    EXPECT_EQ(gui->GetParentWindow(), &parentB);
    gui->Close();
    EXPECT_EQ(notify.calls, (std::vector<bool>{true, false}));
    gui->Connect(nullptr);
    EXPECT_EQ(notify.calls.size(), 2u);
}

TEST_F(CWindowFixture, AboutShowsTheDataFoldersPageElseTheProductsText)
{
    connections.SetProductInfo(&GetProductInfo());
    gui->Connect(&connections);
    gui->DisplayAbout(); // no window: nothing
    EXPECT_TRUE(host->aboutPages.empty());
    ASSERT_TRUE(gui->Open(&parentA));
    host->skinName = "Pedal";

    // No About page in the data folder: the message box.
    gui->DisplayAbout();
    EXPECT_TRUE(host->aboutPages.empty());
    ASSERT_EQ(host->messages.size(), 1u);
    const std::string& text = host->messages[0].first;
    const std::string name = GetProductInfo().GetName();
    EXPECT_EQ(text.rfind("About " + name + ": " + name + " (v", 0), 0u) << text;
    EXPECT_NE(text.find(", by Tarvo Audio"), std::string::npos) << text;
    EXPECT_NE(text.find("\nSkin: Pedal"), std::string::npos) << text;
    EXPECT_NE(text.find("\nOUIML engine version: 2.7.4"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\nCopyright "), std::string::npos) << text;
    EXPECT_EQ(text.find("Skin design"), std::string::npos) << text;

    MakeSkin(paths->GetAboutFile());
    gui->DisplayAbout();
    ASSERT_EQ(host->aboutPages.size(), 1u);
    EXPECT_EQ(host->aboutPages[0], paths->GetAboutFile());
    EXPECT_EQ(host->aboutVariables["SKIN_NAME"], "Pedal");
    EXPECT_EQ(host->aboutVariables["SKIN_AUTHOR"], "Unknown");
    EXPECT_EQ(host->messages.size(), 1u);
    EXPECT_FALSE(gui->IsInModalLoop());
    connections.SetProductInfo(nullptr);
}

TEST_F(CWindowFixture, AboutLeavesTheSkinOutWhenTheProductOffersNoSkinChoice)
{
    CAudioPluginOptions options;
    options.flag1 = 0;
    connections.SetOptions(&options);
    connections.SetProductInfo(&GetProductInfo());
    gui->Connect(&connections);
    ASSERT_TRUE(gui->Open(&parentA));
    host->skinName = "Pedal";

    gui->FindAction("About")->Execute();
    host->invoker.RunPending();
    ASSERT_EQ(host->messages.size(), 1u);
    const std::string& text = host->messages[0].first;
    EXPECT_NE(text.find(", by Tarvo Audio\n\nCopyright "), std::string::npos) << text;
    for (const char* line : {"\nSkin: ", "\nSkin design: ", "\nOUIML engine version: "})
        EXPECT_EQ(text.find(line), std::string::npos) << line;
    connections.SetProductInfo(nullptr);
    connections.SetOptions(nullptr);
}

// Without a program that opens documents (no xdg-open on PATH) the help items say what they
// would open and where it is, instead of nothing at all.
TEST_F(CWindowFixture, WithoutAnOpenerTheHelpItemsSayWhereTheirFilesAre)
{
    MakeSkin(paths->GetManualFile());
    folder.MakeFolder(std::string(paths->GetLegalFolder()).substr(folder.Path().size() + 1));
    ASSERT_TRUE(gui->Open(&parentA));
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (folder / "no-programs").c_str(), 1);
    for (void (CAudioPluginSkinGUI::*open)() : {&CAudioPluginSkinGUI::OpenManual, &CAudioPluginSkinGUI::OpenLegalInformation}) {
        const System::CUserGestureScope click; // as the user's choice of the item
        (gui.get()->*open)();
    }
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_EQ(host->messages.size(), 2u);
    EXPECT_EQ(host->messages[0].first, "User Manual: The manual could not be opened: no program that opens it "
                                       "(xdg-open) was found.\nIt is here:\n" +
                                           std::string(paths->GetManualFile()));
    EXPECT_EQ(host->messages[1].first.rfind("Legal Information: The legal information folder could not be opened", 0),
              0u);
    EXPECT_NE(host->messages[1].first.find(std::string("\nIt is here:\n") + paths->GetLegalFolder()),
              std::string::npos);
    EXPECT_FALSE(gui->IsInModalLoop());
}

// A real instance of the small test filter (Bypass, "Slow", "Free") whose states hold an editor
// object over the fake skin host, shown, with a preset that sets "Slow" to 0.5. The user's
// gestures and the host's changes reach it as they do in a host: the skin's gesture around the
// parameter's own edit, the host's values set on the same thread with no gesture.
struct CInstanceFixture : ::testing::Test
{
    static constexpr int kSlow = 1;
    static constexpr int kFree = 2;

    CInstanceFixture()
    {
        auto owned = std::make_unique<CFakeSkinHost>();
        host = owned.get();
        gui = new CAudioPluginSkinGUI(std::move(owned));
        internals = Testing::MakeInternals(new Testing::CTestFilter, environment.GetSettings(), "VST3", {}, gui);
        params = std::make_unique<Testing::CParamObjects>(internals->GetInputParamsInfo());
        outputs = std::make_unique<Testing::CParamObjects>(internals->GetOutputParamsInfo());
        internals->ConnectModel(params.get(), outputs.get(), nullptr, nullptr);
        const std::string skin = environment.GetSettings().GetDataPaths()->GetDefaultSkinFile();
        std::filesystem::create_directories(std::filesystem::path(skin).parent_path());
        std::ofstream(skin) << "<skin/>";
        std::ofstream(preset) << R"(<?xml version="1.0"?><Preset version="4"><inputParams count="3" p1="0.5"/></Preset>)";
        gui->Connect(&internals->GetGUIConnections());
        EXPECT_TRUE(gui->Open(&parent));
        host->invoker.RunPending();
    }
    ~CInstanceFixture() override
    {
        gui->Connect(nullptr);
        internals->Shutdown();
        if (answering) {
            GUI::Dialogs::SetFileDialogProgram("");
            GUI::Dialogs::SetFileDialogPortalBus("");
        }
    }

    void Load()
    {
        ASSERT_TRUE(gui->LoadPresetFile(preset.c_str(), nullptr));
        host->invoker.RunPending();
    }
    // The user drags a knob of input index to value; during the drag the host may set others.
    void Drag(int index, double value, const std::function<void()>& meanwhile = nullptr)
    {
        host->capture.BeginCapture();
        Param(index).BeginCapture();
        Param(index).SetValue(value);
        if (meanwhile)
            meanwhile();
        Param(index).EndCapture();
        host->capture.EndCapture();
        host->invoker.RunPending();
    }
    // A click that edits nothing (the menu opened and closed with Escape).
    void Click()
    {
        host->capture.BeginCapture();
        host->capture.EndCapture();
        host->invoker.RunPending();
    }
    void Run(const char* action)
    {
        gui->FindAction(action)->Execute();
        host->invoker.RunPending();
    }
    // A click on the editor's menu button: the menu is open while the host's loop runs (meanwhile),
    // then item (none: closed with Escape) is chosen; its deferred action runs after the click,
    // or inside it when the editor's queue turns first (itemInsideClick).
    void MenuClick(const std::function<void()>& meanwhile, const char* item = nullptr, bool itemInsideClick = false)
    {
        host->capture.BeginCapture();
        meanwhile();
        if (item)
            gui->FindAction(item)->Execute();
        if (itemInsideClick)
            host->invoker.RunPending();
        meanwhile();
        host->capture.EndCapture();
        host->invoker.RunPending();
        Tick();
    }
    // The host's automation or its own controls; the editor looks on its timer.
    void HostSets(int index, double value)
    {
        Param(index).SetValue(value);
        Tick();
    }
    void Tick()
    {
        for (auto [period, command] : std::vector(host->timers.timers))
            if (period == 100)
                command->Execute();
    }
    DataModel::Objects::ICaptureParam& Param(int index) { return *params->GetAt(index); }
    double Value(int index) { return params->GetAt(index)->GetValue(); }
    int Steps() { return internals->GetUndoHistory().GetCount(); }
    // The file dialogs answer with the path Answer gave last (a program of the test's in place of
    // the desktop's chooser), until the fixture goes.
    void UseAnsweringDialogs()
    {
        const std::string script = environment.Root() + "/dialog";
        std::ofstream(script) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        GUI::Dialogs::SetFileDialogProgram(script);
        GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
        answering = true;
    }
    void Answer(const std::string& path) { std::ofstream(environment.Root() + "/answer") << path << "\n"; }

    Testing::CTestEnvironment environment;
    std::string preset = environment.Root() + "/Half.preset";
    CFakeSkinHost* host = nullptr;
    CAudioPluginSkinGUI* gui = nullptr; // the instance's
    std::unique_ptr<CAudioPluginInternals> internals;
    std::unique_ptr<Testing::CParamObjects> params;
    std::unique_ptr<Testing::CParamObjects> outputs;
    int parent = 0;
    bool answering = false;
};

TEST_F(CInstanceFixture, OneUndoTakesBackTheUsersGestureAndNothingTheHostSet)
{
    Load();
    ASSERT_DOUBLE_EQ(Value(kSlow), 0.5);

    // A drag, then automation of another parameter.
    Drag(kSlow, 0.8);
    HostSets(kFree, 0.3);
    Run("Undo");
    EXPECT_DOUBLE_EQ(Value(kSlow), 0.5);
    EXPECT_DOUBLE_EQ(Value(kFree), 0.3);
    Run("Redo");
    EXPECT_DOUBLE_EQ(Value(kSlow), 0.8);
    EXPECT_DOUBLE_EQ(Value(kFree), 0.3);

    // A drag while the other's lane plays (its values come on the audio thread): one undo takes
    // the drag back, the lane's value stays.
    Drag(kSlow, 0.9, [&] { std::thread([&] { Param(kFree).SetValue(0.6); }).join(); });
    HostSets(kFree, 0.7);
    Run("Undo");
    EXPECT_DOUBLE_EQ(Value(kSlow), 0.8);
    EXPECT_DOUBLE_EQ(Value(kFree), 0.7);
}

TEST_F(CInstanceFixture, AGestureThatEditedNothingRecordsNoStepWhateverTheHostSets)
{
    Load();
    const int steps = Steps();
    Click();
    HostSets(kFree, 0.25);
    host->modelChanged.Notify(); // the plug-in's news of it, late
    host->invoker.RunPending();
    Click();
    HostSets(kSlow, 0.75);
    EXPECT_EQ(Steps(), steps);

    // The user's next gesture is one step; its undo brings back the value the drag began from
    // and leaves the host's other values.
    Drag(kFree, 0.5);
    EXPECT_EQ(Steps(), steps + 1);
    Run("Undo");
    EXPECT_DOUBLE_EQ(Value(kFree), 0.25);
    EXPECT_DOUBLE_EQ(Value(kSlow), 0.75);
    Run("Redo");
    EXPECT_DOUBLE_EQ(Value(kFree), 0.5);
}

TEST_F(CInstanceFixture, TheMarkSaysWhetherTheValuesDifferFromThePresetAsLoaded)
{
    Load();
    EXPECT_FALSE(gui->IsModified());
    for (double value : {0.6, 0.7, 0.8}) {
        SCOPED_TRACE(value);
        Drag(kSlow, value);
        EXPECT_TRUE(gui->IsModified());
        Run("Undo");
        EXPECT_DOUBLE_EQ(Value(kSlow), 0.5);
        EXPECT_FALSE(gui->IsModified());
    }
    Run("Redo");
    EXPECT_TRUE(gui->IsModified());
    Run("Undo");
    EXPECT_FALSE(gui->IsModified());

    // A value the host's own controls set lights it, and an undo of the user's edit after it
    // leaves it lit: the host's value still differs from the preset's.
    HostSets(kFree, 0.4);
    EXPECT_TRUE(gui->IsModified());
    Drag(kSlow, 0.9);
    Run("Undo");
    EXPECT_TRUE(gui->IsModified());

    // The host's reset: every value at its default.
    Load();
    EXPECT_FALSE(gui->IsModified());
    for (int i = 0; i < params->GetCount(); ++i)
        Param(i).SetValue(internals->GetInputParamsInfo().GetAt(i)->GetDefault());
    Tick();
    EXPECT_TRUE(gui->IsModified());
}

// While a lane plays, Ardour sets its values on the editor's thread (setParamNormalized) and in
// its blocks, also while our menu is open, and the plug-in's news of them reaches the skin inside
// the click. Only the user's gesture adds a step: Undo chosen from the menu, and the menu opened
// again and closed with Escape, leave the drag to be redone.
TEST_F(CInstanceFixture, TheHostsValuesInsideAMenuClickAddNoStepAndRedoStays)
{
    double lane = 0.0;
    const auto lanePlays = [&] {
        lane += 0.05;
        {
            const CHostValueScope fromHost;
            Param(kFree).SetValue(lane);
        }
        std::thread([&] { Param(kFree).SetValue(lane + 0.01); }).join();
        host->modelChanged.Notify();
    };
    DataModel::Objects::IAction* redo = gui->FindAction("Redo");
    for (const bool undoInsideClick : {false, true}) {
        SCOPED_TRACE(undoInsideClick);
        Load();
        Drag(kSlow, 0.8);
        const int steps = Steps();
        MenuClick(lanePlays, "Undo", undoInsideClick);
        ASSERT_DOUBLE_EQ(Value(kSlow), 0.5);
        ASSERT_TRUE(redo->IsEnabled());
        for (int i = 0; i < 2; ++i)
            MenuClick(lanePlays);
        EXPECT_EQ(Steps(), steps);
        EXPECT_TRUE(redo->IsEnabled());
        Run("Redo");
        EXPECT_DOUBLE_EQ(Value(kSlow), 0.8);
        EXPECT_DOUBLE_EQ(Value(kFree), lane + 0.01);
        // The mark the host's news showed inside the clicks says what is true after them.
        EXPECT_TRUE(gui->IsModified());
        Run("Undo");
        HostSets(kFree, lane + 0.01);
        MenuClick([] {});
        EXPECT_TRUE(gui->IsModified()) << "the lane's value differs from the preset's";
    }
}

// A preset picked in the host's list while a box of the editor is open (Legal Information with no
// opener) shows unmodified, in the box and after it, as the same pick with no box open.
TEST_F(CInstanceFixture, APresetTheHostPicksWhileABoxIsOpenShowsUnmodified)
{
    const std::string slow = environment.Root() + "/Slow.preset";
    std::ofstream(slow) << R"(<?xml version="1.0"?><Preset version="4"><inputParams count="3" p1="0.2"/></Preset>)";
    std::filesystem::create_directories(environment.GetSettings().GetDataPaths()->GetLegalFolder());
    CPresetsManager& presets = internals->GetPresetsManager();
    Load();
    Drag(kSlow, 0.8);
    ASSERT_TRUE(gui->IsModified());

    bool markedInBox = true;
    host->duringMessage = [&] {
        ASSERT_TRUE(presets.LoadPresetFile(slow.c_str(), nullptr));
        // The values Ardour sends back after the pick, and the plug-in's news of them.
        for (int i = 0; i < params->GetCount(); ++i) {
            const CHostValueScope fromHost;
            Param(i).SetValue(Value(i));
        }
        host->modelChanged.Notify();
        host->invoker.RunPending();
        Tick();
        markedInBox = gui->IsModified();
    };
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (environment.Root() + "/no-programs").c_str(), 1);
    host->capture.BeginCapture(); // the click that chose the item
    {
        const System::CUserGestureScope click;
        gui->OpenLegalInformation();
    }
    host->capture.EndCapture();
    setenv("PATH", savedPath.c_str(), 1);
    host->duringMessage = nullptr;
    host->invoker.RunPending();
    Tick();
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_DOUBLE_EQ(Value(kSlow), 0.2);
    EXPECT_FALSE(markedInBox);
    EXPECT_FALSE(gui->IsModified());
}

// The host loads a preset naming another skin while the stopped skin's box is up, or after the stop
// before its box shows: that skin is the choice, kept through the cancelled chooser (or with no
// chooser), and the next state names it; no box tells of a skin that no longer shows.
TEST_F(CInstanceFixture, APresetTheHostLoadsUnderAStoppedSkinsBoxIsTheSkinShownAfterIt)
{
    const std::string skins = environment.GetSettings().GetDataPaths()->GetUserSkinsFolder();
    std::filesystem::create_directories(skins);
    const std::string stopping = skins + "Stopping.xml";
    const std::string next = skins + "Next.xml";
    std::ofstream(stopping) << "<skin/>";
    std::ofstream(next) << "<skin/>";
    CPresetsManager& presets = internals->GetPresetsManager();
    const std::string named = environment.Root() + "/Named.preset";
    internals->GetDefaultSettings().AddChosenPresetFile(named.c_str());
    gui->SetPresetSkinFile(next.c_str());
    ASSERT_TRUE(presets.SavePresetFile(named.c_str(), nullptr));
    gui->SetPresetSkinFile(stopping.c_str());
    gui->ReloadSkin();
    host->invoker.RunPending();
    ASSERT_TRUE(host->IsSkinLoaded(stopping.c_str(), 1.0));

    bool loaded = false;
    host->duringMessage = [&] {
        if (std::exchange(loaded, true))
            return;
        ASSERT_TRUE(presets.LoadPresetFile(named.c_str(), nullptr));
        host->invoker.RunPending();
    };
    host->skinStopped.Notify();
    host->invoker.RunPending();
    host->invoker.RunPending();
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_EQ(host->messages[0].first.rfind("The skin was stopped", 0), 0u) << host->messages[0].first;
    EXPECT_FALSE(gui->IsUsingGlobalSkin());
    EXPECT_EQ(std::string(gui->GetSkinFilePath().GetString()), next);
    EXPECT_TRUE(host->IsSkinLoaded(next.c_str(), 1.0));
    EXPECT_FALSE(gui->IsInModalLoop());
    host->duringMessage = nullptr;

    gui->SetPresetSkinFile(stopping.c_str());
    gui->ReloadSkin();
    host->invoker.RunPending();
    ASSERT_TRUE(host->IsSkinLoaded(stopping.c_str(), 1.0));
    host->messages.clear();
    host->skinStopped.Notify();
    ASSERT_TRUE(presets.LoadPresetFile(named.c_str(), nullptr));
    host->invoker.RunPending();
    host->invoker.RunPending();
    EXPECT_TRUE(host->messages.empty()) << host->messages.front().first;
    EXPECT_TRUE(host->chooserTitles.empty());
    EXPECT_FALSE(gui->IsUsingGlobalSkin());
    EXPECT_EQ(std::string(gui->GetSkinFilePath().GetString()), next);
    EXPECT_TRUE(host->IsSkinLoaded(next.c_str(), 1.0));
}

// "Save As..." to a file outside the presets folders, "Load..." of another such file, Undo back to
// the first: "Save" writes the first again, as the user picked it.
TEST_F(CInstanceFixture, AnUndoAcrossALoadKeepsTheEarlierPickedFileSaveable)
{
    const std::string folder = environment.Root() + "/Desktop";
    std::filesystem::create_directories(folder);
    UseAnsweringDialogs();
    const std::string mine = folder + "/mine.preset";
    const std::string other = folder + "/other.preset";
    std::ofstream(other) << R"(<?xml version="1.0"?><Preset version="4"><inputParams count="3" p1="0.2"/></Preset>)";

    Load();
    Drag(kSlow, 0.6);
    Answer(mine);
    SavePresetWithDialog(*gui);
    host->invoker.RunPending();
    Answer(other);
    LoadPresetWithDialog(*gui);
    host->invoker.RunPending();
    ASSERT_DOUBLE_EQ(Value(kSlow), 0.2);
    Run("Undo");
    EXPECT_EQ(std::string(gui->GetPresetFilePath()), mine);
    EXPECT_EQ(std::string(gui->GetSaveablePresetFile()), mine);
    // Redo to the other file's load: the pick that made it saveable comes back with it.
    Run("Redo");
    EXPECT_EQ(std::string(gui->GetSaveablePresetFile()), other);
    Run("Undo");
    Drag(kSlow, 0.7);
    EXPECT_TRUE(gui->IsModified());
    EXPECT_TRUE(gui->FindAction("Revert")->IsEnabled());
    EXPECT_TRUE(gui->FindAction("Save")->IsEnabled());
    SaveCurrentPreset(*gui);
    std::ifstream saved(mine);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find("p1=\"");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NEAR(std::stod(text.substr(at + 4)), 0.7, 1e-9) << text;
}

// A preset the host loads (its program, through the presets manager) or a state it gives ends
// the undo and redo history, as a reopened session starts with none: no undo goes back across it
// to the preset before, and the preset shows unmodified. The editor's own load stays one step.
TEST_F(CInstanceFixture, WhatTheHostLoadsEndsTheHistoryAndTheEditorsOwnLoadStaysAStep)
{
    const std::string slow = environment.Root() + "/Slow.preset";
    std::ofstream(slow) << R"(<?xml version="1.0"?><Preset version="4"><inputParams count="3" p1="0.2"/></Preset>)";
    CPresetsManager& presets = internals->GetPresetsManager();
    ASSERT_TRUE(presets.LoadPresetFile(slow.c_str(), nullptr));
    Serialization::CXmlDataObject state("Root");
    ASSERT_TRUE(internals->SerializeForHost(state));
    DataModel::Objects::IAction* undo = gui->FindAction("Undo");
    DataModel::Objects::IAction* redo = gui->FindAction("Redo");
    const struct
    {
        const char* name;
        bool editorClosed;
        std::function<bool()> load;
    } cases[] = {
        {"program", false, [&] { return presets.LoadPresetFile(slow.c_str(), nullptr); }},
        {"program, editor closed", true, [&] { return presets.LoadPresetFile(slow.c_str(), nullptr); }},
        {"state", false, [&] { return internals->DeSerializeForHost(state); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load();
        Drag(kSlow, 0.8);
        Drag(kSlow, 0.9);
        Run("Undo");
        ASSERT_TRUE(undo->IsEnabled());
        ASSERT_TRUE(redo->IsEnabled());

        if (c.editorClosed)
            gui->Close();
        ASSERT_TRUE(c.load());
        if (c.editorClosed) {
            ASSERT_TRUE(gui->Open(&parent));
        }
        host->invoker.RunPending();
        Tick();
        EXPECT_DOUBLE_EQ(Value(kSlow), 0.2);
        EXPECT_FALSE(undo->IsEnabled());
        EXPECT_FALSE(redo->IsEnabled());
        EXPECT_FALSE(gui->IsModified());
        Run("Undo");
        EXPECT_DOUBLE_EQ(Value(kSlow), 0.2);

        // The editor's own load over it: one step, undone back to what the host loaded.
        Load();
        EXPECT_TRUE(undo->IsEnabled());
        Run("Undo");
        EXPECT_DOUBLE_EQ(Value(kSlow), 0.2);
        EXPECT_FALSE(undo->IsEnabled());
        EXPECT_FALSE(gui->IsModified());
    }
}

// The host's bypass (its processor switch turned off and on) edits no preset, which never sets the
// bypass: the mark stays off, and so does the flag a save keeps.
TEST_F(CInstanceFixture, TheHostsBypassLeavesThePresetUnmodified)
{
    Load();
    ASSERT_FALSE(gui->IsModified());
    for (double bypass : {1.0, 0.0, 1.0}) {
        SCOPED_TRACE(bypass);
        HostSets(0, bypass);
        EXPECT_FALSE(gui->IsModified());
        Serialization::CXmlDataObject state("Root");
        ASSERT_TRUE(internals->SerializeForHost(state));
        struct CSavedFlag final : Serialization::IDeSerialize
        {
            bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
            {
                return stream.ReadBool("changedSincePresetLoaded", &modified);
            }
            bool modified = true;
        } saved;
        ASSERT_TRUE(state.ReadObject("GUI", saved));
        EXPECT_FALSE(saved.modified);
    }
    Click();
    EXPECT_FALSE(gui->IsModified());
}

// An instance of a reopened session: the state given to a new instance (with this machine's
// settings, or another's), its editor shown.
struct CReopenedInstance
{
    explicit CReopenedInstance(IStaticSettings& settings)
    {
        auto owned = std::make_unique<CFakeSkinHost>();
        host = owned.get();
        gui = new CAudioPluginSkinGUI(std::move(owned));
        internals = Testing::MakeInternals(new Testing::CTestFilter, settings, "VST3", {}, gui);
        params = std::make_unique<Testing::CParamObjects>(internals->GetInputParamsInfo());
        outputs = std::make_unique<Testing::CParamObjects>(internals->GetOutputParamsInfo());
        internals->ConnectModel(params.get(), outputs.get(), nullptr, nullptr);
        gui->Connect(&internals->GetGUIConnections());
    }
    ~CReopenedInstance()
    {
        gui->Connect(nullptr);
        internals->Shutdown();
    }

    CFakeSkinHost* host = nullptr;
    CAudioPluginSkinGUI* gui = nullptr;
    std::unique_ptr<CAudioPluginInternals> internals;
    std::unique_ptr<Testing::CParamObjects> params;
    std::unique_ptr<Testing::CParamObjects> outputs;
};

// The preset file the user saved as, outside the presets folders, is kept with the session's
// state: a new instance given that state saves over it, and shows it, as the instance that saved
// it. A state whose file is gone, one that names a file never picked on this machine (a session
// from elsewhere), and an older state without the pick leave "Save" greyed.
TEST_F(CInstanceFixture, AReopenedSessionSavesOverThePresetFileTheUserPicked)
{
    const std::string folder = environment.Root() + "/Desktop";
    std::filesystem::create_directories(folder);
    UseAnsweringDialogs();
    const std::string mine = folder + "/mine.preset";
    Answer(mine);

    Load();
    Drag(kSlow, 0.6);
    SavePresetWithDialog(*gui);
    host->invoker.RunPending();
    // The editor's preset texts follow the presets on its 50 ms timer.
    const auto refresh = [](CFakeSkinHost& editor) {
        for (auto [period, command] : std::vector(editor.timers.timers))
            if (period == 50)
                command->Execute();
        editor.invoker.RunPending();
    };
    refresh(*host);
    ASSERT_EQ(std::string(gui->GetSaveablePresetFile()), mine);
    Serialization::CXmlDataObject state("Root");
    ASSERT_TRUE(internals->SerializeForHost(state));

    {
        CReopenedInstance reopened(environment.GetSettings());
        ASSERT_TRUE(reopened.internals->DeSerializeForHost(state));
        refresh(*reopened.host);
        EXPECT_EQ(std::string(reopened.gui->GetPresetFilePath()), mine);
        EXPECT_EQ(std::string(reopened.gui->GetSaveablePresetFile()), mine);
        EXPECT_TRUE(reopened.gui->FindAction("Save")->IsEnabled());
        reopened.params->GetAt(kSlow)->SetValue(0.7);
        SaveCurrentPreset(*reopened.gui);
        std::ifstream saved(mine);
        const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("p1=\"");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_NEAR(std::stod(text.substr(at + 4)), 0.7, 1e-9) << text;
    }

    Testing::CTestEnvironment elsewhere;
    char* printed = nullptr;
    ASSERT_TRUE(state.ToString(&printed));
    std::string text(printed);
    delete[] printed;
    const std::size_t pick = text.find(" userPresetFile=\"");
    ASSERT_NE(pick, std::string::npos) << text;
    text.erase(pick, text.find('"', pick + 17) + 1 - pick);
    Serialization::CXmlDataObject older("Root");
    ASSERT_TRUE(older.Parse(text.c_str()));
    const struct
    {
        const char* name;
        IStaticSettings& settings;
        Serialization::CXmlDataObject& state;
        bool removed;
    } cases[] = {
        {"another machine's", elsewhere.GetSettings(), state, false},
        {"older, without the pick", environment.GetSettings(), older, false},
        {"file gone", environment.GetSettings(), state, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removed)
            std::filesystem::remove(mine);
        CReopenedInstance reopened(c.settings);
        ASSERT_TRUE(reopened.internals->DeSerializeForHost(c.state));
        refresh(*reopened.host);
        EXPECT_STREQ(reopened.gui->GetSaveablePresetFile(), "");
        EXPECT_FALSE(reopened.gui->FindAction("Save")->IsEnabled());
    }
}

// A project (or a paste) whose editor record names a pick the user never made here: the pick is
// dropped, so a preset the skin loads from its own folder under that name is not saved over; and
// a path the project names outside the presets folders is compared with this computer's list
// before anything asks the file system about it (an unreachable network path would hold the
// host's thread).
TEST_F(CInstanceFixture, AProjectsPickIsNoPickAndItsPathsAreNotLookedUp)
{
    const std::string folder = environment.Root() + "/Desktop";
    std::filesystem::create_directories(folder + "/skin");
    UseAnsweringDialogs();
    const std::string mine = folder + "/mine.preset";
    Answer(mine);
    Load();
    SavePresetWithDialog(*gui);
    host->invoker.RunPending();
    const std::string theirs = folder + "/skin/theirs.preset";
    std::filesystem::copy_file(mine, theirs);
    Serialization::CXmlDataObject state("Root");
    ASSERT_TRUE(internals->SerializeForHost(state));
    char* printed = nullptr;
    ASSERT_TRUE(state.ToString(&printed));
    const std::string text(printed);
    delete[] printed;
    const auto forged = [&](const std::string& pick, const std::string& current) {
        std::string changed = text;
        for (const char* key : {" userPresetFile=\"", " currentPresetFilePath=\""}) {
            const std::size_t at = changed.find(key);
            EXPECT_NE(at, std::string::npos) << changed;
            const std::size_t start = at + std::strlen(key);
            changed.replace(start, changed.find('"', start) - start, key[1] == 'u' ? pick : current);
        }
        return changed;
    };
    const auto refresh = [](CFakeSkinHost& editor) {
        for (auto [period, command] : std::vector(editor.timers.timers))
            if (period == 50)
                command->Execute();
        editor.invoker.RunPending();
    };

    {
        Serialization::CXmlDataObject project("Root");
        ASSERT_TRUE(project.Parse(forged(theirs, mine).c_str()));
        CReopenedInstance reopened(environment.GetSettings());
        ASSERT_TRUE(reopened.internals->DeSerializeForHost(project));
        // The skin's own LoadPresetFile of the preset in its folder.
        ASSERT_TRUE(reopened.gui->LoadPresetFile(theirs.c_str(), nullptr));
        refresh(*reopened.host);
        EXPECT_EQ(std::string(reopened.gui->GetPresetFilePath()), theirs);
        EXPECT_STREQ(reopened.gui->GetSaveablePresetFile(), "");
        EXPECT_FALSE(reopened.gui->FindAction("Save")->IsEnabled());
    }
    {
        const std::string unreachable = "/net/unreachable-host/share/x.preset";
        // Its skin too lies there.
        std::string named = forged(unreachable, unreachable);
        const std::size_t skin = named.find(" useDefault=\"1\"");
        ASSERT_NE(skin, std::string::npos) << named;
        named.replace(skin, 15, " useDefault=\"0\" skinFile=\"/net/unreachable-host/share/skin.xml\"");
        Serialization::CXmlDataObject project("Root");
        ASSERT_TRUE(project.Parse(named.c_str()));
        CReopenedInstance reopened(environment.GetSettings());
        testing::internal::CaptureStderr();
        CoreUtilities::WatchPathCalls("/net/unreachable-host");
        ASSERT_TRUE(reopened.internals->DeSerializeForHost(project));
        refresh(*reopened.host);
        EXPECT_EQ(CoreUtilities::GetWatchedPathCalls(), 0u);
        CoreUtilities::WatchPathCalls("");
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(reopened.gui->GetPresetFilePath(), "");
        EXPECT_STREQ(reopened.gui->GetSaveablePresetFile(), "");
    }
}

} // namespace
} // namespace Orlo::Audio::Plugin
