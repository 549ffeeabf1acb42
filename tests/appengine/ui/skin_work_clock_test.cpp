// A skin whose timer makes a long product of work is cut at its clock's limit and stopped, with its
// log saying what ran over; another skin on the same thread runs on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "appengine/model/model_lookup.h"
#include "core/command.h"
#include "core/scope_tree.h"
#include "core/work_clock.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;

namespace {

// A parameter glided by a timer, linked to count parameters: every tick fans one change out to
// count links.
std::string FanOutSkin(int count)
{
    return "<SKIN width='20' height='20'><MODEL><PARAM id='p' min='0' max='1'/>"
           "<PARAM_ANIMATOR id='an' param_id='p' refresh_time_ms='10' duration_ms='100000'/>"
           // Named by a link, so that the load makes it.
           "<PARAM id='goal' min='0' max='1'/><PARAM_LINK from='goal' to='an'/>"
           "<REPEAT count='" +
           std::to_string(count) +
           "'><PARAM id='q$index$' min='0' max='1'/><PARAM_LINK from='p' to='q$index$'/></REPEAT>"
           "</MODEL></SKIN>";
}

// Sequences nested depth deep, each running the one below twice: 2^depth gestures on q, a product
// of work the clock must cut.
std::string DeepSequences(int depth)
{
    std::string text = "<PARAM id='q' min='0' max='1'/>"
                       "<ACTION type='Sequence' id='s0' action_ids='q.BeginCapture;q.EndCapture'/>";
    for (int i = 1; i <= depth; ++i)
        text += "<ACTION type='Sequence' id='s" + std::to_string(i) + "' action_ids='s" + std::to_string(i - 1) +
                ";s" + std::to_string(i - 1) + "'/>";
    return text;
}

// A listener of the plug-in's (added outside every turn): counts its runs, and makes steps checks
// each run, counting those that said go on.
struct SPluginListener
{
    uint64_t steps = 0;
    uint64_t runs = 0;
    uint64_t goOn = 0;
    std::unique_ptr<Core::ICommand> command = Core::MakeCommand([this] {
        ++runs;
        for (uint64_t i = 0; i < steps; ++i)
            goOn += Core::WorkCheck("the internals' listener", 16) ? 1 : 0;
    });
};

class SkinWorkClock : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void TearDown() override { GUI::TestHelpers::Pump(); }

    static double Value(CGUISkinWidget& skin, const std::string& id)
    {
        auto* param = FindParamById(skin.GetObjects(), id.c_str(), false);
        EXPECT_NE(param, nullptr) << id;
        return param ? param->GetValue() : -99;
    }
    // The animator glides p towards 1 from now on.
    static void Start(CGUISkinWidget& skin)
    {
        auto* goal = FindParamById(skin.GetObjects(), "goal", false);
        ASSERT_NE(goal, nullptr);
        goal->SetValue(1.0);
    }
    // The links that followed p's last value.
    static int Following(CGUISkinWidget& skin, int count)
    {
        const double p = Value(skin, "p");
        int following = 0;
        for (int i = 0; i < count; ++i)
            following += Value(skin, "q" + std::to_string(i)) == p;
        return following;
    }
    static void Ticks(int count)
    {
        for (int i = 0; i < count; ++i) {
            Win32::Testing::AdvanceClock(20);
            GUI::TestHelpers::Pump();
        }
    }
    static std::string LogText(const CGUISkinWidget& skin)
    {
        std::string lines;
        for (const CoreUtilities::CMessageEntry& entry : skin.GetLog().GetEntries())
            lines += std::string(entry.text.GetString()) + "\n";
        return lines;
    }
    static std::string StopLines(const CGUISkinWidget& skin)
    {
        std::string lines;
        for (const CoreUtilities::CMessageEntry& entry : skin.GetLog().GetEntries())
            if (std::string(entry.text.GetString()).find("SKIN: stopped") != std::string::npos)
                lines += std::string(entry.text.GetString()) + "\n";
        return lines;
    }
};

TEST_F(SkinWorkClock, ATimerTickPastTheLimitStopsItsSkinAndNoOther)
{
    constexpr int kWide = 4000;
    constexpr int kNarrow = 10;
    CBoxRecorder boxes;
    CGUISkinWidget wide;
    CGUISkinWidget narrow;
    wide.SetShowMessages(false);
    narrow.SetShowMessages(false);
    ASSERT_TRUE(wide.LoadSkin(FanOutSkin(kWide).c_str(), 1.0, false)) << boxes.All();
    ASSERT_TRUE(narrow.LoadSkin(FanOutSkin(kNarrow).c_str(), 1.0, false)) << boxes.All();
    CSkinInWindow wideShown(wide);
    CSkinInWindow narrowShown(narrow);
    GUI::TestHelpers::Pump();
    // A turn of half a millisecond: one tick's fan-out over thousands of links takes longer.
    ASSERT_TRUE(wide.GetWorkClock());
    ASSERT_TRUE(narrow.GetWorkClock());
    wide.GetWorkClock()->SetLimitFactor(0.002);
    narrow.GetWorkClock()->SetLimitFactor(0.002);
    int stoppedEvents = 0;
    const std::unique_ptr<Core::ICommand> countStop = Core::MakeCommand([&] { ++stoppedEvents; });
    wide.GetSkinStoppedEvent().Connect(countStop.get());

    Start(wide);
    Start(narrow);
    Ticks(5);

    EXPECT_TRUE(wide.IsSkinStopped());
    EXPECT_EQ(stoppedEvents, 1);
    const std::string lines = StopLines(wide);
    EXPECT_NE(lines.find("an event's listeners"), std::string::npos) << lines;
    EXPECT_NE(lines.find("limit of 0.5 ms"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << "one line";
    // The fan-out ended where it was: some links never saw the value.
    EXPECT_LT(Following(wide, kWide), kWide);
    // Stopped: its timer no longer moves the parameter.
    const double held = Value(wide, "p");
    Ticks(5);
    EXPECT_EQ(Value(wide, "p"), held);

    // The other skin's ticks go on, each fanned out whole.
    EXPECT_FALSE(narrow.IsSkinStopped());
    EXPECT_TRUE(StopLines(narrow).empty());
    const double before = Value(narrow, "p");
    Ticks(3);
    EXPECT_GT(Value(narrow, "p"), before);
    EXPECT_EQ(Following(narrow, kNarrow), kNarrow);
    wide.GetSkinStoppedEvent().Disconnect(countStop.get());
}

// A load past its limit (thousands of texts, each placed in its column) fails with the clock's line
// in its report; the same skin loads within the usual limit.
TEST_F(SkinWorkClock, ALoadPastTheLimitFailsWithTheLine)
{
    const std::string text(512, 'x');
    const std::string skinText = "<SKIN><MODEL><STRING id='s' default='" + text +
                                 "'/></MODEL><COLUMN><REPEAT count='2000'><TEXT string_id='s'/></REPEAT></COLUMN></SKIN>";
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orlo_work_clock_" + std::to_string(::getpid()) + ".xml");
    std::ofstream(file) << skinText;
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    // The first pass makes the clock the load goes on with: a load of 1 ms.
    ASSERT_NE(skin.PreParseSkin(file.c_str()), nullptr) << boxes.All();
    skin.GetWorkClock()->SetLimitFactor(0.0005);
    EXPECT_FALSE(skin.LoadFile(file.c_str(), 1.0));
    EXPECT_NE(boxes.All().find("SKIN: stopped: the load ran past its limit of 1 ms"), std::string::npos)
        << boxes.All();
    EXPECT_FALSE(skin.IsSkinStopped()) << "a failed load, not a running skin stopped";

    boxes.errors.clear();
    EXPECT_TRUE(skin.LoadFile(file.c_str(), 1.0)) << boxes.All();
    EXPECT_EQ(boxes.All().find("SKIN: stopped"), std::string::npos);
    std::filesystem::remove(file);
}

// A picture's SVG document is parsed and rasterised on the load's clock: a document of many shapes
// past the limit fails the load with the line naming it; a small one in the same skin loads.
TEST_F(SkinWorkClock, AnSVGPicturePastTheLimitFailsTheLoadWithTheLine)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orlo_work_clock_svg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, int shapes) {
        std::ofstream out(folder / name);
        out << "<svg width='40' height='40'>";
        for (int i = 0; i < shapes; ++i)
            out << "<rect x='" << i % 30 << "' width='10' height='10' fill='red'/>";
        out << "</svg>";
    };
    write("big.svg", 20000);
    write("small.svg", 3);
    const auto skinFile = [&](const char* picture) {
        const std::filesystem::path file = folder / (std::string(picture) + ".xml");
        std::ofstream(file) << "<SKIN width='40' height='40'><IMAGE image='" << picture
                            << "' width='40' height='40'/></SKIN>";
        return file;
    };
    const std::filesystem::path big = skinFile("big.svg");
    const std::filesystem::path small = skinFile("small.svg");
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    ASSERT_NE(skin.PreParseSkin(big.c_str()), nullptr) << boxes.All();
    skin.GetWorkClock()->SetLimitFactor(0.0005); // a load of 1 ms
    EXPECT_FALSE(skin.LoadFile(big.c_str(), 1.0));
    const std::string all = boxes.All();
    EXPECT_NE(all.find("SKIN: stopped: the load ran past its limit of 1 ms"), std::string::npos) << all;
    EXPECT_NE(all.find("an SVG"), std::string::npos) << all;

    boxes.errors.clear();
    EXPECT_TRUE(skin.LoadFile(small.c_str(), 1.0)) << boxes.All();
    EXPECT_EQ(boxes.All().find("SKIN: stopped"), std::string::npos) << boxes.All();
    std::filesystem::remove_all(folder);
}

// A reload gives the skin a fresh clock: the stop belongs to the load that ran over.
TEST_F(SkinWorkClock, AReloadRunsAgainOnAFreshClock)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    ASSERT_TRUE(skin.LoadSkin(FanOutSkin(10).c_str(), 1.0, false)) << boxes.All();
    CSkinInWindow shown(skin);
    GUI::TestHelpers::Pump();
    EXPECT_TRUE(skin.IsSkinLoaded(FanOutSkin(10).c_str(), 1.0));
    skin.GetWorkClock()->Stop("a test");
    GUI::TestHelpers::Pump();
    EXPECT_TRUE(skin.IsSkinStopped());
    EXPECT_NE(StopLines(skin).find("a test"), std::string::npos);
    // The owner asking whether the same skin is up must load it again, not keep the stopped one.
    EXPECT_FALSE(skin.IsSkinLoaded(FanOutSkin(10).c_str(), 1.0));

    ASSERT_TRUE(skin.LoadSkin(FanOutSkin(10).c_str(), 1.0, false)) << boxes.All();
    EXPECT_FALSE(skin.IsSkinStopped());
    EXPECT_FALSE(skin.GetWorkClock()->IsStopped());
    Start(skin);
    const double before = Value(skin, "p");
    Ticks(3);
    EXPECT_GT(Value(skin, "p"), before);
    EXPECT_EQ(Following(skin, 10), 10);
}

// A skin its clock stops stops whole: every member of its scope is told (its boxes and dialogs end,
// its hosted editors hide, its actions refuse, each by its base), while its view stays as it was
// drawn; a reload runs them again.
TEST_F(SkinWorkClock, AStopSuspendsTheSkinsWholeScopeAndLeavesItsView)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    ASSERT_TRUE(skin.LoadSkin(FanOutSkin(10).c_str(), 1.0, false)) << boxes.All();
    CSkinInWindow shown(skin);
    GUI::TestHelpers::Pump();
    int suspends = 0, resumes = 0;
    const Core::CScopeHooks member(&skin.GetSkinData().GetScope(), [&] { ++suspends; }, [&] { ++resumes; });
    ASSERT_TRUE(skin.GetSkinData().GetScope().IsRunning());
    const size_t cells = skin.GetSkinData().GetScope().GetMemberCount();
    skin.GetWorkClock()->Stop("a test");
    GUI::TestHelpers::Pump();
    EXPECT_TRUE(skin.IsSkinStopped());
    EXPECT_FALSE(skin.GetSkinData().GetScope().IsRunning());
    EXPECT_EQ(suspends, 1);
    EXPECT_EQ(skin.GetSkinData().GetScope().GetMemberCount(), cells) << "nothing taken apart";
    EXPECT_TRUE(skin.IsVisible()) << "the view stays";

    ASSERT_TRUE(skin.LoadSkin(FanOutSkin(10).c_str(), 1.0, false)) << boxes.All();
    EXPECT_TRUE(skin.GetSkinData().GetScope().IsRunning()) << "the reload runs again";
    Start(skin);
    const double before = Value(skin, "p");
    Ticks(3);
    EXPECT_GT(Value(skin, "p"), before);
}

// The stop's line stays in the skin's own report file: the load that stands in for the skin writes
// after it rather than over it.
TEST_F(SkinWorkClock, TheStopsLineStaysInTheSkinsOwnLogThroughTheLoadInItsPlace)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orlo_stop_log_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto logText = [&] {
        std::ifstream file(folder / "Logs" / "mine.log");
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    CBoxRecorder boxes;
    {
        CGUISkinWidget skin;
        skin.SetShowMessages(false);
        skin.SetUserDataFolder(folder.c_str());
        ASSERT_TRUE(skin.LoadSkin("<SKIN width='20' height='20' log_file_path='mine.log'/>", 1.0, false))
            << boxes.All();
        CSkinInWindow shown(skin);
        GUI::TestHelpers::Pump();
        skin.GetWorkClock()->Stop("a test's loop");
        GUI::TestHelpers::Pump();
        ASSERT_TRUE(skin.IsSkinStopped());
        EXPECT_NE(logText().find("SKIN: stopped"), std::string::npos) << logText();
        ASSERT_TRUE(skin.LoadSkin("<SKIN width='20' height='20'/>", 1.0, false)) << boxes.All();
        const std::string text = logText();
        EXPECT_NE(text.find("SKIN: stopped"), std::string::npos) << text;
        EXPECT_NE(text.find("(in a test's loop)"), std::string::npos) << text;
        // A skin chosen next, naming a file of its own, writes its own and leaves that one, also
        // through its first pass; one naming none writes none.
        const std::string other = "<SKIN width='20' height='20' log_file_path='other.log'/>";
        const std::filesystem::path otherFile = std::filesystem::temp_directory_path() / ("orlo_other_" + std::to_string(::getpid()) + ".xml");
        std::ofstream(otherFile) << other;
        skin.PreParseSkin(otherFile.c_str());
        ASSERT_TRUE(skin.LoadSkin(otherFile.c_str(), 1.0, true)) << boxes.All();
        EXPECT_EQ(logText(), text) << "the stopped skin's log as it was";
        EXPECT_TRUE(std::filesystem::exists(folder / "Logs" / "other.log"));
        ASSERT_TRUE(skin.LoadSkin("<SKIN width='20' height='20'/>", 1.0, false)) << boxes.All();
        EXPECT_EQ(logText(), text);
        std::filesystem::remove(otherFile);
    }
    std::filesystem::remove_all(folder);
}


// The skin's own gesture (p.BeginCapture on a tick) runs the plug-in's side whole, but the skin's
// Sequences 2^18 gestures long on a trigger of p.capturing run on its clock: cut at the limit, the
// skin stopped with its line; the plug-in's listener on the same gesture, after them, runs whole.
TEST_F(SkinWorkClock, TheSkinsActionsOnItsOwnGesturesBeginAreCutAndTheSkinStopped)
{
    constexpr int kDepth = 18;
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    ASSERT_TRUE(skin.LoadSkin(("<SKIN width='20' height='20'><MODEL><PARAM id='p' min='0' max='1'/>" +
                               DeepSequences(kDepth) +
                               "<ACTION_TRIGGER event_id='p.capturing.value_changed' action_id='s" +
                               std::to_string(kDepth) +
                               "'/><TIMER id='t' refresh_time_ms='10'/>"
                               "<ACTION_TRIGGER event_id='t.elapsed' action_id='p.BeginCapture'/></MODEL></SKIN>")
                                  .c_str(),
                              1.0, false))
        << boxes.All() << LogText(skin);
    CSkinInWindow shown(skin);
    GUI::TestHelpers::Pump();
    auto* p = FindParamById(skin.GetObjects(), "p", false);
    auto* q = FindParamById(skin.GetObjects(), "q", false);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    ASSERT_FALSE(p->IsCaptured());
    SPluginListener host;
    host.steps = 20'000;
    p->GetBeginCaptureEvent()->AddListener(host.command.get());
    SPluginListener gestures;
    q->GetBeginCaptureEvent()->AddListener(gestures.command.get());
    skin.GetWorkClock()->SetLimitFactor(0.02); // 5 ms a turn

    Ticks(3);

    EXPECT_TRUE(p->IsCaptured());
    EXPECT_GT(gestures.runs, 0u);
    EXPECT_LT(gestures.runs, uint64_t(1) << kDepth) << "the Sequences cut";
    EXPECT_TRUE(skin.IsSkinStopped());
    const std::string lines = StopLines(skin);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_EQ(host.runs, 1u);
    EXPECT_EQ(host.goOn, host.steps) << "the plug-in's side whole";
    p->GetBeginCaptureEvent()->Disconnect(host.command.get());
    q->GetBeginCaptureEvent()->Disconnect(gestures.command.get());
}

// A collection item's revive resumes a multi-link to its name: the scope's walk and the names'
// return run whole, but the skin's Sequences 2^18 gestures long on the link's change run on its
// clock: cut at the limit, the skin stopped with its line; the plug-in's listener on the same
// change, after them, runs whole.
TEST_F(SkinWorkClock, TheSkinsActionsOnALinkARevivedItemResumesAreCutAndTheSkinStopped)
{
    constexpr int kDepth = 18;
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    ASSERT_TRUE(skin.LoadSkin(("<SKIN width='20' height='20'><MODEL><STRING id='t'/><PARAM id='armed' max='1'/>"
                               "<COLLECTION id='list' count='1' max_count='1'>"
                               "<STRING id='$item_id$.s' default='x'/></COLLECTION>"
                               "<STRING_MULTI_LINK from='list[0].s' to='t'/>"
                               "<PARAM id='items' max='1' default='1'/><PARAM_LINK from='items' to='list.count'/>" +
                               DeepSequences(kDepth) +
                               "<ACTION_TRIGGER event_id='t.value_changed' condition_formula='armed' action_id='s" +
                               std::to_string(kDepth) + "'/></MODEL></SKIN>")
                                  .c_str(),
                              1.0, false))
        << boxes.All() << LogText(skin);
    CSkinInWindow shown(skin);
    GUI::TestHelpers::Pump();
    auto* count = FindParamById(skin.GetObjects(), "items", false);
    auto* armed = FindParamById(skin.GetObjects(), "armed", false);
    auto* target = FindStringById(skin.GetObjects(), "t", false);
    auto* q = FindParamById(skin.GetObjects(), "q", false);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(armed, nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(std::string(target->GetValue()), "x");
    const auto inSkinsTurn = [&](const std::function<void()>& change) {
        {
            const Core::CWorkTurn turn(skin.GetWorkClock());
            change();
        }
        GUI::TestHelpers::Pump();
    };
    // Retired, the item's name out: the target holds another text until the link joins again.
    inSkinsTurn([&] {
        count->SetValue(0);
        target->SetValue("y");
    });
    ASSERT_FALSE(skin.IsSkinStopped());
    ASSERT_EQ(std::string(target->GetValue()), "y");
    SPluginListener host;
    host.steps = 20'000;
    target->GetValueChangedEvent()->AddListener(host.command.get());
    SPluginListener gestures;
    q->GetBeginCaptureEvent()->AddListener(gestures.command.get());
    skin.GetWorkClock()->SetLimitFactor(0.02); // 5 ms a turn

    inSkinsTurn([&] {
        armed->SetValue(1);
        count->SetValue(1);
    });

    EXPECT_EQ(std::string(target->GetValue()), "x") << "the link resumed";
    EXPECT_GT(gestures.runs, 0u);
    EXPECT_LT(gestures.runs, uint64_t(1) << kDepth) << "the Sequences cut";
    EXPECT_TRUE(skin.IsSkinStopped());
    const std::string lines = StopLines(skin);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_GE(host.runs, 1u);
    EXPECT_EQ(host.goOn, host.steps * host.runs) << "the plug-in's listener whole";
    target->GetValueChangedEvent()->Disconnect(host.command.get());
    q->GetBeginCaptureEvent()->Disconnect(gestures.command.get());
}

// A collection item's trigger that its link fired while the item was being revived runs its put-off
// run from the resume, inside the scope tree's whole walk: the skin's Sequences 2^18 gestures long
// run on its clock there too, cut at the limit, the skin stopped with its line.
TEST_F(SkinWorkClock, AnItemsTriggerRunFromItsReviveIsCutAndTheSkinStopped)
{
    constexpr int kDepth = 18;
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    ASSERT_TRUE(skin.LoadSkin(("<SKIN width='20' height='20'><MODEL><PARAM id='src' max='100'/>" +
                               DeepSequences(kDepth) +
                               "<COLLECTION id='list' count='1' max_count='1'>"
                               "<PARAM id='$item_id$.b' max='100'/><PARAM_LINK from='src' to='$item_id$.b'/>"
                               "<ACTION_TRIGGER event_id='$item_id$.b.value_changed' action_id='s" +
                               std::to_string(kDepth) +
                               "'/></COLLECTION>"
                               "<PARAM id='items' max='1' default='1'/><PARAM_LINK from='items' to='list.count'/>"
                               "</MODEL></SKIN>")
                                  .c_str(),
                              1.0, false))
        << boxes.All() << LogText(skin);
    CSkinInWindow shown(skin);
    GUI::TestHelpers::Pump();
    auto* count = FindParamById(skin.GetObjects(), "items", false);
    auto* source = FindParamById(skin.GetObjects(), "src", false);
    auto* q = FindParamById(skin.GetObjects(), "q", false);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(q, nullptr);
    const auto inSkinsTurn = [&](const std::function<void()>& change) {
        {
            const Core::CWorkTurn turn(skin.GetWorkClock());
            change();
        }
        GUI::TestHelpers::Pump();
    };
    inSkinsTurn([&] { count->SetValue(0); });
    inSkinsTurn([&] { source->SetValue(50); });
    ASSERT_FALSE(skin.IsSkinStopped());
    SPluginListener gestures;
    q->GetBeginCaptureEvent()->AddListener(gestures.command.get());
    skin.GetWorkClock()->SetLimitFactor(0.02); // 5 ms a turn

    inSkinsTurn([&] { count->SetValue(1); });

    EXPECT_GT(gestures.runs, 0u);
    EXPECT_LT(gestures.runs, uint64_t(1) << kDepth) << "the Sequences cut";
    EXPECT_TRUE(skin.IsSkinStopped());
    const std::string lines = StopLines(skin);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    q->GetBeginCaptureEvent()->Disconnect(gestures.command.get());
}

} // namespace
