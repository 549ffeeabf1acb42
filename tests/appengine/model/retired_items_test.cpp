// Items a lower count takes out of the model: they leave every registry that names them, by
// identity, and stay alive until the skin goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "appengine/model/model_state.h"
#include "appengine/model/skin_model.h"
#include "datamodel/param_capture.h"
#include "tests/appengine/model/model_handlers_test_support.h"
#include "tests/support/heap_bytes.h"
#include "tests/support/model_lookups.h"

using namespace Orlo::AppEngine;

namespace {

std::vector<std::pair<std::string, double>> SavedParams(CSkinModel& model)
{
    CModelState state;
    model.CaptureState(state, nullptr, false);
    std::vector<std::pair<std::string, double>> params;
    for (const auto& entry : state.params)
        params.emplace_back(entry.name.GetString(), entry.value);
    return params;
}

// An item's PARAM "foo" that the skin's own "foo" refused, named persistent by the item: it is
// never saved under the skin's name, neither while the item is there nor after a lower count.
TEST(RetiredItems, AnItemsRefusedPersistentNameIsNeverSaved)
{
    HandlerTest::SHandlerHarness h;
    // The item's "foo" is refused (an error of the load, which then leaves the count at 0).
    h.Parse("<PARAM id='foo' max='1' default='0.25'/><PARAM id='kept' max='1' default='0.5'/>"
            "<PERSISTENT_OBJECTS param_ids='kept'/>"
            "<COLLECTION id='list' max_count='2'>"
            "<PARAM id='foo' max='1' default='0.75'/><PARAM id='$item_id$.p' max='1'/>"
            "<PERSISTENT_OBJECTS object_ids='foo;$item_id$.p'/></COLLECTION>");
    h.Param("list.count")->SetValue(1);
    ASSERT_NE(h.Param("list[0].p"), nullptr);
    using Saved = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(SavedParams(h.model), (Saved{{"kept", 0.5}, {"list[0].p", 0.0}}));
    EXPECT_EQ(Orlo::TestLookups::GetObject(h.model.GetPersistentObjects(), "foo"), nullptr);
    h.Param("list.count")->SetValue(0);
    h.invoker.Pump();
    EXPECT_EQ(SavedParams(h.model), (Saved{{"kept", 0.5}}));
    h.Param("list.count")->SetValue(1);
    h.invoker.Pump();
    EXPECT_EQ(SavedParams(h.model), (Saved{{"kept", 0.5}, {"list[0].p", 0.0}}));
    h.model.Clear();
    h.invoker.Pump();
}

// A count changed again by what its own update runs: the retirement of an item moves a
// multi-link whose trigger sets the count back, inside the lowering. The later change waits for
// the update: no item that stands in a slot is taken out and deleted, an object held through a
// lower and a higher count stays alive, and the count and the items agree.
TEST(RetiredItems, ACountChangedInsideItsOwnUpdateWaitsForIt)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(h.Parse("<PARAM id='m' max='10'/>"
                        "<COLLECTION id='list' count='4' max_count='4'>"
                        "<PARAM id='$item_id$.p' max='10' default='$item_index$'/></COLLECTION>"
                        "<PARAM_MULTI_LINK from='list[0].p;list[1].p;list[2].p' to='m' mux_function='max'/>"
                        "<ACTION_TRIGGER event_id='m.value_changed' action_id='list.count.ResetValue'/>"))
        << testing::PrintToString(h.Messages(0));
    auto* count = h.Param("list.count");
    ASSERT_NE(count, nullptr);
    Orlo::DataModel::Objects::ICaptureParam* held = h.Param("list[3].p");
    ASSERT_NE(held, nullptr);
    // The first lowering leaves fewer slots; in the second, retiring list[2] moves the link, whose
    // trigger raises the count back (a freed list[3] before).
    for (double value : {3.0, 1.0}) {
        count->SetValue(value);
        h.invoker.Pump();
        held->SetValue(7);
    }
    EXPECT_EQ(held->GetValue(), 7);
    EXPECT_EQ(count->GetValue(), 4);
    for (const char* id : {"list[0].p", "list[1].p", "list[2].p"})
        EXPECT_NE(h.Param(id), nullptr) << id;
    EXPECT_EQ(h.Param("list[3].p"), held);
    h.model.Clear();
    h.invoker.Pump();
}

// A count written back by its own update ends the update with the count reading what the items
// are: one that comes back to a value it held stops there (a link from the count to itself,
// reversed, flipped it for the whole pass limit and left it reading what no item was). Setting it
// works after.
TEST(RetiredItems, ACountFlippedByItsOwnUpdateEndsWithItsItems)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(h.Parse("<COLLECTION id='list' count='0' max_count='4'><PARAM id='$item_id$.p' max='10'/>"
                        "</COLLECTION><PARAM_LINK from='list.count' to='list.count' reverse='true'/>"))
        << testing::PrintToString(h.Messages(0));
    auto* count = h.Param("list.count");
    ASSERT_NE(count, nullptr);
    const auto items = [&h] {
        int n = 0;
        while (n < 8 && h.Param(("list[" + std::to_string(n) + "].p").c_str()))
            ++n;
        return n;
    };
    for (double value : {1.0, 3.0, 0.0, 4.0}) {
        count->SetValue(value);
        h.invoker.Pump();
        EXPECT_EQ(count->GetValue(), items()) << value;
    }
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
    h.model.Clear();
    h.invoker.Pump();
}

// An item's names come back one by one: a multi-link naming its string many times joins once when
// the item comes back, not once per entry (each a longer join).
TEST(RetiredItems, ARevivedItemsNamesRefreshAMultiLinkOnce)
{
    HandlerTest::SHandlerHarness h;
    std::string from = "list[0].s";
    for (int i = 1; i < 64; ++i)
        from += ";list[0].s";
    ASSERT_TRUE(h.Parse("<STRING id='t'/><COLLECTION id='list' count='1' max_count='1'>"
                        "<STRING id='$item_id$.s' default='x'/></COLLECTION>"
                        "<STRING_MULTI_LINK from='" + from + "' to='t'/>"))
        << testing::PrintToString(h.Messages(0));
    auto* target = FindStringById(h.model.GetObjects(), "t", false);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(std::string(target->GetValue()), std::string(64, 'x'));
    int changes = 0;
    const auto counter = Orlo::Core::MakeCommand([&] { ++changes; });
    target->GetValueChangedEvent()->AddListener(counter.get());
    h.Param("list.count")->SetValue(0);
    h.invoker.Pump();
    h.Param("list.count")->SetValue(1);
    h.invoker.Pump();
    EXPECT_LE(changes, 1);
    EXPECT_EQ(std::string(target->GetValue()), std::string(64, 'x'));
    target->GetValueChangedEvent()->Disconnect(counter.get());
    h.model.Clear();
    h.invoker.Pump();
}

// A count cycled from 0 to its most and back, with the item's objects linked every way a skin
// links them (links both ways, a FOREACH, a group member, triggers, a timer, a nested collection,
// a worker, persistent and exposed names): the items are built once, each later cycle gives them
// back, so the heap stays flat.
TEST(RetiredItems, ACountCycledBetweenItsBoundsBuildsEachItemOnce)
{
    HandlerTest::SHandlerHarness h;
    h.folder.MakeFile("w.xml", "<MODEL><PARAM id='level' max='1' exposed='true'/></MODEL>");
    ASSERT_TRUE(h.Parse(
        "<PARAM id='master' max='1'/><PARAM id='sink' max='1'/><PARAM id='hits' max='100000'/>"
        "<COLLECTION id='list' count='2' max_count='2'>"
        "<PARAM id='$item_id$.p' max='1'/><STRING id='$item_id$.s'/>"
        "<PARAM_LINK from='master' to='$item_id$.p'/>"
        "<PARAM_LINK from='$item_id$.p' to='$item_id$.w.level'/>"
        "<TIMER id='$item_id$.t' refresh_time_ms='10'/>"
        "<ACTION_TRIGGER event_id='$item_id$.t.elapsed' action_id='$item_id$.p.ResetValue'/>"
        "<COLLECTION id='$item_id$.inner' item_name='cell' count='1' max_count='1'><PARAM id='$cell_id$.q'/>"
        "</COLLECTION>"
        "<WORKER_MODEL id='$item_id$.w' src='w.xml'/>"
        "<PERSISTENT_OBJECTS object_ids='$item_id$.p;$item_id$.s'/>"
        "<EXPOSED_OBJECTS object_ids='$item_id$.p'/></COLLECTION>"
        "<FOREACH id='each' collection_id='list'><PARAM id='$item_id$.e' max='1'/>"
        "<PARAM_LINK from='$list_item_id$.p' to='$item_id$.e'/></FOREACH>"
        "<PARAM_LINK from='list[1].p' to='sink'/>"
        "<GROUP id='g' object_ids='list[1].p' object_aliases='member'/>"
        "<PARAM_LINK from='list[0].inner[0].q' to='hits'/>"))
        << testing::PrintToString(h.Messages(0));
    auto* count = h.Param("list.count");
    auto* master = h.Param("master");
    ASSERT_NE(count, nullptr);
    auto cycle = [&] {
        count->SetValue(0);
        master->SetValue(0.5);
        h.invoker.Pump();
        count->SetValue(2);
        master->SetValue(master->GetValue() > 0.5 ? 0.25 : 0.75);
        h.invoker.Pump();
    };
    const size_t before = Orlo::Test::LiveHeapBytes();
    cycle();
    const size_t first = Orlo::Test::LiveHeapBytes();
    testing::Test::RecordProperty("first_cycle_bytes", std::to_string(first - before));
    testing::Test::RecordProperty("heap_bytes", std::to_string(first));
    for (int i = 1; i < 100; ++i)
        cycle();
    const size_t last = Orlo::Test::LiveHeapBytes();
    testing::Test::RecordProperty("later_cycles_bytes", std::to_string(int64_t(last) - int64_t(first)));
    EXPECT_LT(last, first + 4096) << "first cycle " << first - before << " bytes, then " << last - first;
    ASSERT_NE(h.Param("each[1].e"), nullptr);
    master->SetValue(1.0);
    EXPECT_EQ(h.Param("each[1].e")->GetValue(), 1.0);
    EXPECT_EQ(h.Param("sink")->GetValue(), 1.0);
    EXPECT_TRUE(h.Messages(0).empty()) << testing::PrintToString(h.Messages(0));
    h.model.Clear();
    h.invoker.Pump();
}

// A collection inside an item retires with it: its items' names leave the skin's model and its
// saved state, their links and timers stop, and all of it comes back with the item.
TEST(RetiredItems, ANestedCollectionRetiresAndComesBackWithItsItem)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(h.Parse("<PARAM id='master' max='1'/>"
                        "<COLLECTION id='list' count='1' max_count='1'>"
                        "<COLLECTION id='$item_id$.inner' item_name='cell' count='1' max_count='1'>"
                        "<PARAM id='$cell_id$.q' max='1' default='0.5'/><PARAM id='$cell_id$.r' max='1'/>"
                        "<PARAM_LINK from='master' to='$cell_id$.r'/>"
                        "<TIMER id='$cell_id$.t' refresh_time_ms='10'/>"
                        "<ACTION_TRIGGER event_id='$cell_id$.t.elapsed' action_id='$cell_id$.q.ResetValue'/>"
                        "<PERSISTENT_OBJECTS object_ids='$cell_id$.q'/></COLLECTION></COLLECTION>"))
        << testing::PrintToString(h.Messages(0));
    auto* count = h.Param("list.count");
    auto* master = h.Param("master");
    auto* q = h.Param("list[0].inner[0].q");
    auto* r = h.Param("list[0].inner[0].r");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(r, nullptr);
    using Saved = std::vector<std::pair<std::string, double>>;
    const Saved saved{{"list[0].inner[0].q", 0.5}};
    const auto tick = [&] {
        h.timers.Tick();
        h.invoker.Pump();
    };
    const int timers = h.timers.GetCount();
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        q->SetValue(1);
        tick();
        EXPECT_EQ(q->GetValue(), 0.5);
        EXPECT_EQ(SavedParams(h.model), saved);

        count->SetValue(0);
        h.invoker.Pump();
        EXPECT_EQ(h.Param("list[0].inner[0].q"), nullptr);
        EXPECT_EQ(h.Param("list[0].inner[0].r"), nullptr);
        EXPECT_EQ(SavedParams(h.model), Saved{});
        EXPECT_LT(h.timers.GetCount(), timers);
        q->SetValue(1);
        master->SetValue(1 - master->GetValue());
        tick();
        EXPECT_EQ(q->GetValue(), 1);
        EXPECT_NE(r->GetValue(), master->GetValue());

        count->SetValue(1);
        h.invoker.Pump();
        EXPECT_EQ(h.Param("list[0].inner[0].q"), q);
        EXPECT_EQ(h.Param("list[0].inner[0].r"), r);
        EXPECT_EQ(r->GetValue(), master->GetValue());
        EXPECT_EQ(h.timers.GetCount(), timers);
    }
    h.model.Clear();
    h.invoker.Pump();
}

// An item a nested collection builds while its enclosing item is retired waits, stopped and
// unpublished, for the enclosing item to come back.
TEST(RetiredItems, AnItemBuiltInARetiredItemWaitsForIt)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(h.Parse("<COLLECTION id='list' count='1' max_count='1'>"
                        "<COLLECTION id='$item_id$.inner' item_name='cell' count='0' max_count='1'>"
                        "<PARAM id='$cell_id$.q' max='1' default='0.5'/><TIMER id='$cell_id$.t' refresh_time_ms='10'/>"
                        "<ACTION_TRIGGER event_id='$cell_id$.t.elapsed' action_id='$cell_id$.q.ResetValue'/>"
                        "</COLLECTION></COLLECTION>"))
        << testing::PrintToString(h.Messages(0));
    auto* count = h.Param("list.count");
    auto* inner = h.Param("list[0].inner.count");
    ASSERT_NE(inner, nullptr);
    count->SetValue(0);
    h.invoker.Pump();
    const int timers = h.timers.GetCount();
    inner->SetValue(1);
    h.invoker.Pump();
    EXPECT_EQ(h.Param("list[0].inner[0].q"), nullptr);
    EXPECT_EQ(h.timers.GetCount(), timers);
    count->SetValue(1);
    h.invoker.Pump();
    auto* q = h.Param("list[0].inner[0].q");
    ASSERT_NE(q, nullptr);
    q->SetValue(1);
    h.timers.Tick();
    h.invoker.Pump();
    EXPECT_EQ(q->GetValue(), 0.5);
    h.model.Clear();
    h.invoker.Pump();
}

// A retired item's glide stops writing its target, a parameter of the skin's, and the target's
// gesture ends; the glide goes on when the item comes back.
TEST(RetiredItems, ARetiredItemsGlideStopsAndEndsItsGesture)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(h.Parse("<PARAM id='b' max='1'/><COLLECTION id='list' count='1' max_count='1'>"
                        "<PARAM id='$item_id$.a' max='1'/>"
                        "<PARAM_ANIMATED_LINK from='$item_id$.a' to='b' duration_ms='1000'/>"
                        "</COLLECTION>"))
        << testing::PrintToString(h.Messages(0));
    auto* count = h.Param("list.count");
    auto* a = h.Param("list[0].a");
    auto* b = h.Param("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->BeginCapture();
    a->SetValue(1);
    a->EndCapture();
    ASSERT_TRUE(b->IsCaptured()); // until the glide ends
    count->SetValue(0);
    h.invoker.Pump();
    EXPECT_FALSE(b->IsCaptured());
    const double left = b->GetValue();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    h.timers.Tick();
    EXPECT_EQ(b->GetValue(), left);
    count->SetValue(1);
    h.invoker.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    h.timers.Tick();
    EXPECT_GT(b->GetValue(), left);
    h.model.Clear();
    h.invoker.Pump();
}

// An asynchronous trigger's run posted in the turn that retires its item is dropped: it does not
// run while the item is retired, nor when the item comes back; the same run of an item that stays
// runs.
TEST(RetiredItems, AnAsyncRunPostedBeforeItsItemsRetireNeverRuns)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(
        h.Parse("<COLLECTION id='list' count='2' max_count='2'>"
                "<PARAM id='$item_id$.p' max='10'/><PARAM id='$item_id$.q' max='10'/>"
                "<ACTION_TRIGGER event_id='$item_id$.p.value_changed' action_id='$item_id$.q.ResetValue'"
                " async='true'/></COLLECTION>"))
        << testing::PrintToString(h.Messages(0));
    auto* count = h.Param("list.count");
    Orlo::DataModel::Objects::ICaptureParam* p[2] = {h.Param("list[0].p"), h.Param("list[1].p")};
    Orlo::DataModel::Objects::ICaptureParam* q[2] = {h.Param("list[0].q"), h.Param("list[1].q")};
    ASSERT_TRUE(count && p[0] && p[1] && q[0] && q[1]);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 2; ++i) {
            q[i]->SetValue(5);
            p[i]->SetValue(round + 1); // each posts a run that resets its q
        }
        count->SetValue(1);
        h.invoker.Pump();
        EXPECT_EQ(q[0]->GetValue(), 0.0);
        count->SetValue(2);
        h.invoker.Pump();
        EXPECT_EQ(q[1]->GetValue(), 5.0);
    }
    h.model.Clear();
    h.invoker.Pump();
}

// A glide longer than ten minutes is warned about and takes ten minutes.
TEST(GlideDurations, LongerThanTenMinutesAreWarnedAboutAndBounded)
{
    HandlerTest::SHandlerHarness h;
    ASSERT_TRUE(h.Parse("<PARAM id='a' max='1'/><PARAM id='b' max='1'/>"
                        "<PARAM_ANIMATED_LINK id='glide' from='a' to='b' duration_ms='2000000000'/>"
                        "<PARAM_ANIMATOR id='anim' param_id='b' duration_ms='2000000000'/>"));
    const std::vector<std::string> warnings = h.Messages(1);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& text) {
                                return text.find("duration_ms 2000000000") != std::string::npos &&
                                       text.find("600000 ms") != std::string::npos;
                            }),
              2)
        << testing::PrintToString(warnings);
    h.model.Clear();
}

} // namespace
