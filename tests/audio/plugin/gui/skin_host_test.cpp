// The skin engine's host as the GUI object drives it: a preset load delivers the new values to
// the skin's proxies at once, without waiting for their timers.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "appengine/actions/custom_widgets.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/load_report.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "core/thread_invoker.h"
#include "datamodel/param_capture.h"
#include "datamodel/proxies/timer_proxies.h"
#include "tests/audio/plugin/gui/event_counter.h"
#include "tests/system/temp_folder.h"

namespace Orlo::Audio::Plugin {
namespace {

// Timers that never tick: only the refresh commands can bring the proxies up to date.
class CStoppedTimers final : public System::ITimerProvider
{
public:
    void AddTimer(int, Core::ICommand*) override {}
    void RemoveTimer(Core::ICommand*, bool) override {}
};

struct CSkinHostRefresh : ::testing::Test
{
    CSkinHostRefresh()
    {
        source.GetEditableInfo().SetMax(1.0);
        model = gui.GetSkinHost().GetSkinModel();
        proxy = new DataModel::Objects::CConstCaptureParamTimerProxy(&source, &timers);
        registered = model->AddConstParamTimerProxy("dsp.input1", proxy, nullptr, 1);
    }

    DataModel::Objects::CCaptureParam source;
    CStoppedTimers timers;
    CAudioPluginSkinGUI gui;
    AppEngine::ISkinModel* model = nullptr;
    bool registered = false;
    DataModel::Objects::CConstCaptureParamTimerProxy* proxy = nullptr;
};

TEST_F(CSkinHostRefresh, APresetLoadShowsTheLoadedValueAtOnce)
{
    ASSERT_TRUE(registered);
    model->SetEnabled(true);
    Testing::CCounter changes(proxy->GetValueChangedEvent());
    source.SetValue(0.75);
    EXPECT_NE(proxy->GetValue(), 0.75);

    gui.NotifyPresetLoaded();
    EXPECT_EQ(proxy->GetValue(), 0.75);
    EXPECT_EQ(changes.count, 1);
    // Nothing owed: nothing told.
    gui.NotifyPresetLoaded();
    EXPECT_EQ(changes.count, 1);
}

TEST_F(CSkinHostRefresh, AStoppedSkinGetsTheValuesWhenItStartsAndOtherThreadsTouchNothing)
{
    Core::ICommand* update = gui.GetSkinHost().GetProxyUpdateCommand();
    ASSERT_NE(update, nullptr);
    source.SetValue(0.25);
    update->Execute();
    EXPECT_NE(proxy->GetValue(), 0.25);
    // Without a window nothing is posted for the skin thread, twice in a row (a refused post
    // does not block the next one), and the proxy is left alone.
    for (int round = 0; round < 2; ++round)
        std::thread([update] { update->Execute(); }).join();
    EXPECT_NE(proxy->GetValue(), 0.25);
    model->SetEnabled(true);
    EXPECT_EQ(proxy->GetValue(), 0.25);
}

} // namespace
} // namespace Orlo::Audio::Plugin

namespace Orlo::Audio::Plugin {
namespace {

// A custom widget that only counts itself.
class CCountedWidget final : public AppEngine::ICustomWidget
{
public:
    explicit CCountedWidget(int& alive) : m_alive(alive) { ++m_alive; }
    ~CCountedWidget() override { --m_alive; }
    void* ExchangeContext(void* context) override { return context; }
    bool Connect(AppEngine::IAppGuiConnect&) override { return true; }
    void Disconnect() override {}
    AppEngine::ICustomWidgetGraphics* GetGraphics() override { return nullptr; }
    AppEngine::ICustomWidgetKeyboardTarget* GetKeyboardTarget() override { return nullptr; }
    AppEngine::ICustomWidgetMouseTarget* GetMouseTarget() override { return nullptr; }

private:
    int& m_alive;
};

class CCountedFactory final : public AppEngine::ICustomWidgetFactory
{
public:
    CCountedFactory(int& made, int& alive) : m_made(made), m_alive(alive) {}
    ICustomWidgetFactory* Clone() const override { return new CCountedFactory(m_made, m_alive); }
    AppEngine::ICustomWidget* CreateWidget(const Containers::IConstNamedAttributes&) const override
    {
        ++m_made;
        return new CCountedWidget(m_alive);
    }

private:
    int& m_made;
    int& m_alive;
};

// The editor's own element types reach the skin its host loads.
TEST(PluginSkinHost, ACustomWidgetFactoryOfTheEditorBuildsItsElements)
{
    CTempFolder folder;
    const std::string skin = folder / "scope.xml";
    std::ofstream(skin) << "<SKIN width=\"40\" height=\"30\"><SCOPE width=\"20\" height=\"10\"/></SKIN>";
    int made = 0, alive = 0;
    CAudioPluginSkinGUI gui;
    EXPECT_FALSE(gui.AddCustomWidgetFactory("", new CCountedFactory(made, alive), 1));
    ASSERT_TRUE(gui.AddCustomWidgetFactory("SCOPE", new CCountedFactory(made, alive), 1));
    const AppEngine::ISkinModelExposure* referenced = nullptr;
    ASSERT_TRUE(gui.GetSkinHost().PreParseSkin(skin.c_str(), referenced));
    ASSERT_TRUE(gui.GetSkinHost().LoadFile(skin.c_str(), 1.0));
    EXPECT_EQ(made, 2) << "a probe in the first pass, the widget in the second";
    EXPECT_EQ(alive, 1);
    gui.GetSkinHost().UnloadSkin();
    EXPECT_EQ(alive, 0);
}

// Counts the boxes that reach the process-wide sink.
class CCountingBoxes final : public AppEngine::IMessageBoxSink
{
public:
    void ShowErrorMessage(void*, const char*, const char*) override { ++boxes; }
    void ShowWarningMessage(void*, const char*, const char*) override { ++boxes; }
    void ShowInfoMessage(void*, const char*, const char*) override { ++boxes; }
    std::atomic<int> boxes{0};
};

// Two editors loading broken skins on two threads at once: each holds its own loads' reports,
// none reaches the process-wide sink, and that sink is left as it was found.
TEST(PluginSkinHost, EditorsLoadingOnTwoThreadsHoldTheirOwnReports)
{
    CTempFolder folder;
    const std::string skin = folder / "broken.xml";
    std::ofstream(skin) << "<SKIN><unclosed></SKIN>";
    CCountingBoxes process;
    AppEngine::IMessageBoxSink* before = AppEngine::GetMessageBoxSink();
    AppEngine::SetMessageBoxSink(&process);
    std::unique_ptr<IPluginSkinHost> hosts[] = {CreateSkinWidgetHost(), CreateSkinWidgetHost()};
    std::atomic<int> ready{0};
    auto load = [&](IPluginSkinHost& host) {
        // Both threads start their loads together.
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int round = 0; round < 20; ++round) {
            EXPECT_FALSE(host.LoadFile(skin.c_str(), 1.0));
            EXPECT_TRUE(host.HasHeldLoadReport());
            host.DropHeldLoadReport();
        }
    };
    std::thread first(load, std::ref(*hosts[0]));
    std::thread second(load, std::ref(*hosts[1]));
    first.join();
    second.join();
    EXPECT_EQ(process.boxes.load(), 0);
    EXPECT_EQ(AppEngine::GetMessageBoxSink(), &process);
    AppEngine::SetMessageBoxSink(before);
}

} // namespace
} // namespace Orlo::Audio::Plugin
