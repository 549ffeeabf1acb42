// The skin engine's host as the GUI object drives it: a preset load delivers the new values to
// the skin's proxies at once, without waiting for their timers.

#include <gtest/gtest.h>

#include <thread>

#include "appengine/model/skin_model.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "core/thread_invoker.h"
#include "datamodel/param_capture.h"
#include "datamodel/proxies/timer_proxies.h"
#include "tests/audio/plugin/gui/event_counter.h"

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
