// What a retired collection item holds stops with it, wherever it was built (a nested skin whose
// data hangs from the enclosing skin, a widget's own timer), and all of it comes back with the item;
// what a skin holds waits in the same way while its window is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "appengine/ui/skin_data.h"
#include "appengine/ui/subskin_widget.h"
#include "datamodel/guiwidgets/colour_maps.h"
#include "layout/layout_cell.h"
#include "tests/appengine/ui/control_builders_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/support/worker_documents.h"
#include "tests/system/temp_folder.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::TestSupport;

namespace {

// The item's content under a collection whose count follows "n" (1 at first).
std::string InItem(const std::string& model, const std::string& content)
{
    return "<MODEL><PARAM id=\"n\" min=\"0\" max=\"1\" default=\"1\"/>" + model +
           "</MODEL><PARAM_LINK from=\"n\" to=\"list.count\"/>"
           "<COLLECTION id=\"list\" count=\"1\" max_count=\"1\">" +
           content + "</COLLECTION>";
}

class RetiredItemScopes : public ShownSkinTest
{
protected:
    void SetCount(double value)
    {
        auto* count = FindParamById(m_skin.GetObjects(), "n", false);
        ASSERT_NE(count, nullptr);
        count->SetValue(value);
        GUI::TestHelpers::Pump();
    }
    static void Run(int ms)
    {
        for (int elapsed = 0; elapsed < ms; elapsed += 10) {
            Win32::Testing::AdvanceClock(10);
            GUI::TestHelpers::Pump();
        }
    }
};

// A nested skin whose timer resets its "h" and which opens a window of its own.
constexpr const char* kTicking = "<SKIN><MODEL><PARAM id='h' max='1'/><TIMER id='t' refresh_time_ms='10'/>"
                                 "<ACTION_TRIGGER event_id='t.elapsed' action_id='h.ResetValue'/></MODEL>"
                                 "<WINDOW id='w' visible='true' width='40' height='30'/></SKIN>";

std::string Escaped(const std::string& markup)
{
    std::string text;
    for (char c : markup)
        text += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return text;
}

// A nested skin in an item: its data hangs from the enclosing skin's, its scope from the item's.
// Its timer's action, its model and its window stop with the item and come back with it.
TEST_F(RetiredItemScopes, ANestedSkinStopsAndComesBackWithItsItem)
{
    ASSERT_TRUE(Load(InItem("", "<OUIML_WIDGET id=\"$item_id$.nest\" width=\"50\" height=\"30\" innerOUIML=\"" +
                                    Escaped(kTicking) + "\"/>")));
    ASSERT_NO_FATAL_FAILURE(Show());
    auto* nested = FindIn<CGUISubSkinLightWidget>(*m_skin.GetRootLightWidget());
    ASSERT_NE(nested, nullptr);
    ASSERT_TRUE(nested->IsLoaded());
    CGUISkinData& data = nested->GetSkinData();
    auto* h = FindParamById(data.GetModel().GetObjects(), "h", false);
    ASSERT_NE(h, nullptr);
    const size_t windows = data.GetNativeWidgets().size();
    ASSERT_GT(windows, 0u);
    const auto shown = [&] {
        size_t count = 0;
        for (const auto& widget : data.GetNativeWidgets())
            count += widget->IsVisible() ? 1 : 0;
        return count;
    };
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        h->SetValue(1);
        Run(30);
        EXPECT_EQ(h->GetValue(), 0); // the timer's action ran
        EXPECT_EQ(shown(), windows);

        SetCount(0);
        EXPECT_FALSE(data.GetModel().IsEnabled());
        EXPECT_FALSE(data.GetScope().IsRunning());
        EXPECT_EQ(shown(), 0u);
        h->SetValue(1);
        Run(50);
        EXPECT_EQ(h->GetValue(), 1);

        SetCount(1);
        EXPECT_TRUE(data.GetModel().IsEnabled());
        EXPECT_TRUE(data.GetScope().IsRunning());
    }
    m_skin.UnloadSkin();
}

// A nested skin reloaded while its item is retired waits, stopped and out of sight, for the item.
TEST_F(RetiredItemScopes, ANestedSkinReloadedInARetiredItemWaitsForIt)
{
    ASSERT_TRUE(Load(InItem("", "<OUIML_WIDGET id=\"$item_id$.nest\" width=\"50\" height=\"30\" innerOUIML=\"" +
                                    Escaped("<SKIN/>") + "\"/>")));
    ASSERT_NO_FATAL_FAILURE(Show());
    auto* nested = FindIn<CGUISubSkinLightWidget>(*m_skin.GetRootLightWidget());
    ASSERT_NE(nested, nullptr);
    SetCount(0);
    nested->SetMarkupSource(kTicking);
    GUI::TestHelpers::Pump();
    CGUISkinData& data = nested->GetSkinData();
    auto* h = FindParamById(data.GetModel().GetObjects(), "h", false);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(data.GetModel().IsEnabled());
    ASSERT_GT(data.GetNativeWidgets().size(), 0u);
    for (const auto& widget : data.GetNativeWidgets())
        EXPECT_FALSE(widget->IsVisible());
    h->SetValue(1);
    Run(50);
    EXPECT_EQ(h->GetValue(), 1);

    SetCount(1);
    EXPECT_TRUE(data.GetModel().IsEnabled());
    Run(30);
    EXPECT_EQ(h->GetValue(), 0);
    m_skin.UnloadSkin();
}

// The unload ends every scope of the tree, a nested skin's in an item included, while everything
// the skin built still lives; a reload runs the skin's scope again.
TEST_F(RetiredItemScopes, TheUnloadEndsTheTreeBeforeAnythingIsFreed)
{
    ASSERT_TRUE(Load(InItem("", "<OUIML_WIDGET id=\"$item_id$.nest\" width=\"50\" height=\"30\" innerOUIML=\"" +
                                    Escaped(kTicking) + "\"/>")));
    ASSERT_NO_FATAL_FAILURE(Show());
    auto* nested = FindIn<CGUISubSkinLightWidget>(*m_skin.GetRootLightWidget());
    ASSERT_NE(nested, nullptr);
    CGUISkinData& inner = nested->GetSkinData();
    std::string seen;
    const auto look = [&](const char* who) {
        seen += who;
        seen += FindParamById(m_skin.GetObjects(), "n", false) ? " skin alive;" : " skin gone;";
        seen += FindParamById(inner.GetModel().GetObjects(), "h", false) ? " nested alive;" : " nested gone;";
    };
    Core::CScopeHooks inNested(&inner.GetScope(), {}, {}, [&] { look("nested"); });
    Core::CScopeHooks inSkin(&m_skin.GetSkinData().GetScope(), {}, {}, [&] { look(" root"); });
    m_skin.UnloadSkin();
    EXPECT_EQ(seen, "nested skin alive; nested alive; root skin alive; nested alive;");
    EXPECT_FALSE(m_skin.GetSkinData().GetScope().IsEnded());
    EXPECT_TRUE(m_skin.GetSkinData().GetScope().IsRunning());
}

// A collection in another's item parks its cells in the column they share as the outer item is
// retired, and puts them back as it comes back: the column is laid out once for all of them, not
// once per cell, nor once per outer item when a count change retires many. (Items coming back are
// laid out each as it comes: the paint's bound counts their cells stretched.)
TEST_F(RetiredItemScopes, CollectionsInRetiredItemsLayTheirColumnOutOnce)
{
    struct SShape
    {
        int outer;
        int inner;
    };
    for (const SShape shape : {SShape{1, 200}, SShape{200, 1}}) {
        SCOPED_TRACE(std::to_string(shape.outer) + " x " + std::to_string(shape.inner));
        const std::string outer = std::to_string(shape.outer);
        const std::string inner = std::to_string(shape.inner);
        ASSERT_TRUE(
            Load("<MODEL><PARAM id=\"n\" min=\"0\" max=\"" + outer + "\" default=\"" + outer +
                 "\"/></MODEL><PARAM_LINK from=\"n\" to=\"list.count\"/><COLUMN>"
                 "<COLLECTION id=\"list\" count=\"" +
                 outer + "\" max_count=\"" + outer +
                 "\">"
                 "<COLLECTION id=\"$item_id$.inner\" count=\"" +
                 inner + "\" max_count=\"" + inner +
                 "\"><TEXT text=\"a\"/><TEXT text=\"b\"/></COLLECTION></COLLECTION><TEXT text=\"end\"/>"
                 "</COLUMN>"));
        ASSERT_NO_FATAL_FAILURE(Show());
        for (double count : {0.0, double(shape.outer)}) {
            SCOPED_TRACE(count);
            if (count > 0 && shape.outer > 1)
                break;
            const uint64_t passes = Layout::CLayoutBatch::GetPassCount();
            SetCount(count);
            // 400 cells: once per cell or per item would be hundreds of passes of the column.
            EXPECT_LE(Layout::CLayoutBatch::GetPassCount() - passes, 40u);
        }
        m_skin.UnloadSkin();
    }
}

// A colour map's refresh runs on the model's timer provider, which the items share: a retired
// item's map leaves it.
TEST_F(RetiredItemScopes, AColourMapsRefreshStopsWithItsItem)
{
    ASSERT_TRUE(Load(InItem("<FORMULA_CURVE id=\"c\" formula=\"x\" x_min=\"0\" x_max=\"1\" y_min=\"0\" y_max=\"1\"/>",
                            "<CURVE_OVER_TIME_COLOR_MAP curve_id=\"c\" width=\"20\" height=\"10\"/>")));
    ASSERT_NO_FATAL_FAILURE(Show());
    auto* map = FindIn<DataModel::GUIWidgets::CGUICurveOverTimeColorMap>(*m_skin.GetRootLightWidget());
    ASSERT_NE(map, nullptr);
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        EXPECT_TRUE(map->IsTimerRunning());
        SetCount(0);
        EXPECT_FALSE(map->IsTimerRunning());
        SetCount(1);
    }
    EXPECT_TRUE(map->IsTimerRunning());
    m_skin.UnloadSkin();
}

// A parameter p that a timer of every refresh ms glides from 0 to 1 over 500 s once goal is 1.
std::string Glide(const std::string& p, int refresh)
{
    return "<PARAM id='" + p + "' max='1' exposed='true'/><PARAM id='" + p + "goal' max='1' exposed='true'/>" +
           "<PARAM_ANIMATOR id='" + p + "glide' param_id='" + p + "' refresh_time_ms='" + std::to_string(refresh) +
           "' duration_ms='500000'/><PARAM_LINK from='" + p + "goal' to='" + p + "glide'/>";
}

// A skin whose worker's timer moves "w.n" every millisecond, whose own timer moves "g" every 10 ms,
// with a persistent "kept" and a window of its own, loaded from its file.
class ClosedWindowScopes : public RetiredItemScopes
{
protected:
    void LoadGliding()
    {
        m_folder.MakeFile("w.xml", "<MODEL>" + Glide("n", 1) + "</MODEL>");
        m_folder.MakeFile("skin.xml", "<SKIN width='200' height='150'><MODEL>"
                                      "<WORKER_MODEL id='w' src='w.xml'/><EXPOSED_OBJECTS object_ids='w.n;w.ngoal'/>" +
                                          Glide("g", 10) + "<PARAM id='kept' max='1' persistent='true'/></MODEL>"
                                      "<WINDOW id='own' visible='true' width='40' height='30'/></SKIN>");
        CBoxRecorder boxes;
        ASSERT_TRUE(m_skin.LoadFile((m_folder / "skin.xml").c_str(), 1.0)) << boxes.All();
        for (const char* goal : {"w.ngoal", "ggoal"}) {
            DataModel::Objects::ICaptureParam* param = Param(goal);
            ASSERT_NE(param, nullptr) << goal;
            param->SetValue(1);
        }
    }
    DataModel::Objects::ICaptureParam* Param(const char* id)
    {
        return FindParamById(m_skin.GetObjects(), id, false);
    }
    double Value(const char* id)
    {
        DataModel::Objects::ICaptureParam* param = Param(id);
        EXPECT_NE(param, nullptr) << id;
        return param ? param->GetValue() : -1;
    }
    // Whether the worker's timer moves "w.n" past where it is, pumping for a few seconds.
    bool WorkerMoves()
    {
        const double from = Value("w.n");
        for (int i = 0; i < 2500 && Value("w.n") == from; ++i) {
            GUI::TestHelpers::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Value("w.n") > from;
    }
    // Whether "w.n" stays put while the worker's timer would have ticked tens of times.
    bool WorkerStays()
    {
        GUI::TestHelpers::Pump();
        const double before = Value("w.n");
        for (int i = 0; i < 25; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            GUI::TestHelpers::Pump();
        }
        return Value("w.n") == before;
    }
    // Whether the skin's own timer moves "g" in 50 ms of the window layer's clock.
    bool TimerMoves()
    {
        const double before = Value("g");
        Run(50);
        return Value("g") != before;
    }
    // The skin's own windows that are on the screen.
    size_t ShownWindows()
    {
        size_t shown = 0;
        for (const auto& widget : m_skin.GetSkinData().GetNativeWidgets())
            shown += widget->GetNativeHandle() && widget->IsVisible() ? 1 : 0;
        return shown;
    }
    void Reopen()
    {
        ASSERT_TRUE(m_skin.CreateIn(static_cast<GUI::IWindow&>(*m_window)));
        GUI::TestHelpers::Pump();
    }

    CTempFolder m_folder;
};

// The closed window's skin stays loaded and waits whole: its worker and its timer stop ticking, its
// own window goes. The reopen goes on with the same model where it was, the worker and the timer
// ticking again, its window made again.
TEST_F(ClosedWindowScopes, AClosedWindowsSkinWaitsWholeAndGoesOnWhereItWasAtTheReopen)
{
    ASSERT_NO_FATAL_FAILURE(LoadGliding());
    ASSERT_NO_FATAL_FAILURE(Show());
    ASSERT_TRUE(WorkerMoves());
    EXPECT_TRUE(TimerMoves());
    ASSERT_EQ(ShownWindows(), 1u);
    DataModel::Objects::ICaptureParam* kept = Param("kept");
    ASSERT_NE(kept, nullptr);
    kept->SetValue(0.5);

    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        m_skin.DestroyNativeWindow();
        GUI::TestHelpers::Pump();
        EXPECT_FALSE(m_skin.IsAlive());
        EXPECT_FALSE(m_skin.GetSkinData().GetScope().IsRunning());
        EXPECT_TRUE(WorkerStays());
        EXPECT_FALSE(TimerMoves());
        EXPECT_EQ(ShownWindows(), 0u);

        ASSERT_NO_FATAL_FAILURE(Reopen());
        EXPECT_TRUE(m_skin.IsAlive());
        EXPECT_TRUE(m_skin.GetSkinData().GetScope().IsRunning());
        EXPECT_EQ(Param("kept"), kept) << "the skin was not built again";
        EXPECT_EQ(kept->GetValue(), 0.5);
        EXPECT_TRUE(WorkerMoves());
        EXPECT_TRUE(TimerMoves());
        EXPECT_EQ(ShownWindows(), 1u) << "its own window is made again";
    }
    m_skin.UnloadSkin();
}

// A skin its clock stopped stays stopped through its window's close and reopen: the reopen resumes
// only what the close suspended. A reload runs it again.
TEST_F(ClosedWindowScopes, ASkinItsClockStoppedStaysStoppedThroughACloseAndReopen)
{
    ASSERT_NO_FATAL_FAILURE(LoadGliding());
    ASSERT_NO_FATAL_FAILURE(Show());
    ASSERT_TRUE(WorkerMoves());
    m_skin.GetWorkClock()->Stop("a test");
    GUI::TestHelpers::Pump();
    ASSERT_TRUE(m_skin.IsSkinStopped());
    EXPECT_TRUE(WorkerStays());

    m_skin.DestroyNativeWindow();
    GUI::TestHelpers::Pump();
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_TRUE(m_skin.IsSkinStopped());
    EXPECT_FALSE(m_skin.GetSkinData().GetScope().IsRunning());
    EXPECT_TRUE(WorkerStays());
    EXPECT_FALSE(TimerMoves());

    ASSERT_NO_FATAL_FAILURE(LoadGliding());
    EXPECT_TRUE(m_skin.GetSkinData().GetScope().IsRunning());
    EXPECT_TRUE(WorkerMoves());
    EXPECT_TRUE(TimerMoves());
    m_skin.UnloadSkin();
}

} // namespace
