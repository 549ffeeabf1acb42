#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/memory_share.h"
#include "datamodel/recorders.h"
#include "math/swept_values.h"
#include "tests/appengine/model/model_handler_test_support.h"

using namespace Orlo;
using DataModel::Objects::ICaptureCurve;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureSurface;
using DataModel::Objects::IConstCaptureCurve;
using DataModel::Objects::IConstCaptureSurface;
using HandlerTest::CHarness;
using HandlerTest::Contains;
using HandlerTest::CShareLimit;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

TEST(ModelCurveHandlers, CurvesAndSurfacesStartFlatAtTheirLastAxisDefault)
{
    CHarness h;
    ASSERT_TRUE(h.Load("<CURVE id='c' name='Shape' x_min='20' x_max='20000' x_unit='Hz' y_default='0.5'/>"
                       "<SURFACE id='s' z_default='2' y_name='Time'/>"));
    auto* c = h.Find<ICaptureCurve>("c");
    auto* s = h.Find<ICaptureSurface>("s");
    ASSERT_TRUE(c && s);
    EXPECT_STREQ(c->GetInfo().GetName(), "Shape");
    EXPECT_EQ(c->GetInfo().GetXInfo()->GetMax(), 20000);
    EXPECT_STREQ(c->GetInfo().GetXInfo()->GetUnit(), "Hz");
    EXPECT_EQ(c->GetValue().Evaluate(100), 0.5);
    EXPECT_STREQ(s->GetInfo().GetYInfo()->GetName(), "Time");
    EXPECT_EQ(s->GetValue().Evaluate(1, 7), 2);
}

TEST(ModelCurveHandlers, FormulaObjectsBindTheirNamesAtTheLinkStep)
{
    CHarness h;
    ASSERT_TRUE(h.Load("<FORMULA_CURVE id='f' variable='t' formula='t*gain' x_name='Time' name='ignored'/>"
                       "<FORMULA_SURFACE id='g' x_variable='a' y_variable='b' formula='a+b+f(1)'/>"
                       "<PARAM id='gain' default='3' max='10'/>"));
    auto* f = h.Find<IConstCaptureCurve>("f");
    auto* g = h.Find<IConstCaptureSurface>("g");
    ASSERT_TRUE(f && g);
    EXPECT_FALSE(h.Find<ICaptureCurve>("f")); // read-only
    EXPECT_STREQ(f->GetInfo().GetXInfo()->GetName(), "Time");
    EXPECT_STRNE(f->GetInfo().GetName(), "ignored");
    EXPECT_EQ(f->GetValue().Evaluate(2), 6);
    EXPECT_EQ(g->GetValue().Evaluate(1, 2), 6); // 1 + 2 + f(1) with gain 3
    h.Find<ICaptureParam>("gain")->SetValue(5);
    EXPECT_EQ(f->GetValue().Evaluate(2), 10);
    EXPECT_EQ(g->GetValue().Evaluate(1, 2), 8);

    struct Case
    {
        const char* element;
        const char* message;
    };
    const Case failures[] = {
        {"<FORMULA_CURVE id='f' formula='x*gain'/>", "gain: Unknown identifier (object does not exist)."},
        {"<FORMULA_CURVE id='f' formula='x+'/>", "Cannot create curve, invalid formula."},
        {"<FORMULA_CURVE formula='x'/>", "Cannot create curve, id field is empty."},
        {"<FORMULA_SURFACE id='g' formula='x*'/>", "Cannot create surface, invalid formula."},
        {"<FORMULA_SURFACE id='' formula='x'/>", "Cannot create surface, id field is empty."},
        {"<CURVE/>", "Cannot create curve, id field is empty."},
        {"<SURFACE/>", "Cannot create surface, id field is empty."},
        {"<CURVE_FROM_PARAM_OVER_TIME/>", "Cannot create curve, id field is empty."},
        {"<CURVE_FROM_PARAM_OVER_TIME id='r'/>", ": Unknown identifier (object does not exist)."},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.element);
        CHarness failing;
        EXPECT_FALSE(failing.Load(c.element));
        EXPECT_TRUE(Contains(failing.Messages(0), c.message));
    }
    CHarness silent;
    EXPECT_FALSE(silent.Load("<SURFACE_FROM_CURVE_OVER_TIME/>"));
    EXPECT_EQ(silent.Messages(0), (std::vector<std::string>{"Fatal error: model parsing failed"}));
}

TEST(ModelCurveHandlers, RecordersTakeTheirSpanPauseAndSource)
{
    CHarness h;
    ASSERT_TRUE(h.Load(
        "<PARAM id='p' max='1'/><CURVE id='c'/>"
        "<CURVE_FROM_PARAM_OVER_TIME id='r' param_id='p' paused='1' name='History' comment='Last'/>"
        "<SURFACE_FROM_CURVE_OVER_TIME id='q' curve_id='c' duration_ms='1000' refresh_time_ms='20'/>"));
    auto* r = dynamic_cast<DataModel::Objects::CCurveFromParamOverTime*>(h.Find<IConstCaptureCurve>("r"));
    auto* q = dynamic_cast<DataModel::Objects::CCaptureSurfaceFromCurveOverTime*>(
        h.Find<IConstCaptureSurface>("q"));
    ASSERT_TRUE(r && q);
    EXPECT_TRUE(r->IsPaused());
    EXPECT_FALSE(q->IsPaused());
    EXPECT_STREQ(r->GetInfo().GetName(), "History");
    EXPECT_STREQ(r->GetInfo().GetDescription(), "Last");
    EXPECT_EQ(q->GetRefreshTime(), 20);

    auto* paused = h.Find<ICaptureParam>("r.paused");
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->GetValue(), 1);
    EXPECT_EQ(paused->GetInfo().GetDefault(), 1);
    char* text = nullptr;
    paused->GetInfo().GetValueToText()->ValueToText(1, &text);
    std::unique_ptr<char[]> owned(text);
    EXPECT_STREQ(text, "paused");
    paused->SetValue(0);
    EXPECT_FALSE(r->IsPaused());
    EXPECT_TRUE(h.Find<ICaptureParam>("q.refresh_time_ms"));
}

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kPointBytes = 2 * sizeof(double); // a time and a value or a function's slot

// What a curve recorder's ring holds: the slots it has grown to.
uint64_t CurveRingBytes(DataModel::Objects::CCurveFromParamOverTime& curve)
{
    return uint64_t(curve.GetSweptValues().GetSlots()) * kPointBytes;
}

// Ticks until the skin's share refuses (at most ticks times); false when it never did.
bool TickUntilRefused(CHarness& h, int ticks)
{
    for (int tick = 0; tick < ticks && !h.model.GetMemoryShare()->WasRefused(); ++tick)
        h.timers.Tick();
    return h.model.GetMemoryShare()->WasRefused();
}

// The bytes the process's heap holds now.
uint64_t LiveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

size_t CountLinesWith(const std::vector<std::string>& lines, const std::string& part)
{
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

} // namespace

// A surface recording a curve of 2^20 points at 10 ms copied 16 MiB a tick. What the pair holds
// after many ticks stays within the skin's share, and the refusal is told once.
TEST(ModelCurveHandlers, RecordersHoldNoMoreThanTheSkinsShareOfMemory)
{
    const CShareLimit limit(48 * kMiB);
    CHarness h;
    const uint64_t before = LiveHeapBytes();
    ASSERT_TRUE(h.Load(
        "<PARAM id='p' max='1'/>"
        "<CURVE_FROM_PARAM_OVER_TIME id='c' param_id='p' duration_ms='2147483647' refresh_time_ms='1'/>"
        "<SURFACE_FROM_CURVE_OVER_TIME id='s' curve_id='c' duration_ms='2147483647' "
        "refresh_time_ms='10'/>"));
    auto* c = dynamic_cast<DataModel::Objects::CCurveFromParamOverTime*>(h.Find<IConstCaptureCurve>("c"));
    auto* s = dynamic_cast<DataModel::Objects::CCaptureSurfaceFromCurveOverTime*>(
        h.Find<IConstCaptureSurface>("s"));
    ASSERT_TRUE(c && s);
    // Each recorded copy holds the curve's ring as it was, which grows a point a tick.
    ASSERT_TRUE(TickUntilRefused(h, 20000));
    const int recorded = s->GetSweptCurves().GetPointsCount();
    for (int tick = 0; tick < 8; ++tick)
        h.timers.Tick();
    EXPECT_EQ(s->GetSweptCurves().GetPointsCount(), recorded);
    EXPECT_LE(h.model.GetMemoryShare()->GetUsed(), 48 * kMiB);
    EXPECT_LE(LiveHeapBytes() - before, 52 * kMiB); // the share and the skin's own objects
    EXPECT_EQ(CountLinesWith(h.Messages(0), "s: refused, the skin's objects would take more than 48 MiB"),
              1u);

    // Recorders of the usual sizes record every tick within the same share.
    CHarness sane;
    ASSERT_TRUE(sane.Load("<PARAM id='p' max='1'/><CURVE_FROM_PARAM_OVER_TIME id='c' param_id='p'/>"
                          "<SURFACE_FROM_CURVE_OVER_TIME id='s' curve_id='c'/>"));
    auto* q = dynamic_cast<DataModel::Objects::CCaptureSurfaceFromCurveOverTime*>(
        sane.Find<IConstCaptureSurface>("s"));
    ASSERT_TRUE(q);
    for (int tick = 0; tick < 3; ++tick)
        sane.timers.Tick();
    EXPECT_EQ(q->GetSweptCurves().GetPointsCount(), 3);
    EXPECT_TRUE(sane.Messages(0).empty());
}

// Each curve recorder's ring of 2^20 points is 16 MiB: a skin of many took gigabytes. Past the
// share a ring grows no further and records nothing more, and that is told once.
TEST(ModelCurveHandlers, CurveRecordersPastTheSkinsShareRecordNothing)
{
    const CShareLimit limit(1 * kMiB);
    CHarness h;
    std::string body = "<PARAM id='p' max='1'/>";
    for (int i = 0; i < 5; ++i)
        body += "<CURVE_FROM_PARAM_OVER_TIME id='c" + std::to_string(i) +
                "' param_id='p' duration_ms='2147483647' refresh_time_ms='1'/>";
    ASSERT_TRUE(h.Load(body));
    const auto held = [&h] {
        uint64_t bytes = 0;
        for (int i = 0; i < 5; ++i) {
            auto* c = dynamic_cast<DataModel::Objects::CCurveFromParamOverTime*>(
                h.Find<IConstCaptureCurve>(("c" + std::to_string(i)).c_str()));
            bytes += c ? CurveRingBytes(*c) : 0;
        }
        return bytes;
    };
    EXPECT_EQ(held(), 0u); // nothing recorded yet
    // The skin's other objects (the parameter's texts) hold a few bytes of the share.
    const uint64_t others = h.model.GetMemoryShare()->GetUsed();
    ASSERT_TRUE(TickUntilRefused(h, 100000));
    const uint64_t atRefusal = held();
    for (int tick = 0; tick < 20000; ++tick)
        h.timers.Tick();
    EXPECT_LE(atRefusal, 1 * kMiB);
    EXPECT_EQ(held(), atRefusal);
    EXPECT_EQ(h.model.GetMemoryShare()->GetUsed(), others + atRefusal);
    EXPECT_EQ(CountLinesWith(h.Messages(0), ": refused, the skin's objects would take more than 1 MiB"), 1u);
    EXPECT_EQ(CountLinesWith(h.Messages(0), "refused"), 1u);
}

// The recorders of collection items draw on the skin's share too: each item was a model of its
// own, and a count multiplied the memory.
TEST(ModelCurveHandlers, RecordersOfCollectionItemsDrawOnTheSkinsShare)
{
    const CShareLimit limit(1 * kMiB);
    CHarness h;
    h.Load("<COLLECTION id='list' count='5' max_count='5'><PARAM id='$item_id$.p' max='1'/>"
           "<CURVE_FROM_PARAM_OVER_TIME id='$item_id$.c' param_id='$item_id$.p' duration_ms='2147483647' "
           "refresh_time_ms='1'/></COLLECTION>");
    ASSERT_TRUE(TickUntilRefused(h, 100000));
    uint64_t held = 0;
    for (int i = 0; i < 5; ++i) {
        auto* c = dynamic_cast<DataModel::Objects::CCurveFromParamOverTime*>(
            h.Find<IConstCaptureCurve>(("list[" + std::to_string(i) + "].c").c_str()));
        ASSERT_TRUE(c) << i;
        held += CurveRingBytes(*c);
    }
    EXPECT_LE(held, 1 * kMiB);
    EXPECT_GT(held, 1 * kMiB / 2); // every item's ring counted
    EXPECT_EQ(CountLinesWith(h.Messages(0), "refused"), 1u);
    h.model.Clear();
}

// Every object bound to a recorder (here formulas naming it) copied its whole ring at every tick:
// eight formulas over a curve of 2^20 points held nine rings of 16 MiB. The copies share the
// recording until the recorder writes its next point.
TEST(ModelCurveHandlers, ObjectsBoundToARecorderShareItsRing)
{
    CHarness h;
    std::string body =
        "<PARAM id='p' max='1'/>"
        "<CURVE_FROM_PARAM_OVER_TIME id='c' param_id='p' duration_ms='2147483647' refresh_time_ms='1'/>";
    for (int i = 0; i < 8; ++i)
        body += "<FORMULA_CURVE id='f" + std::to_string(i) + "' formula='c(x)'/>";
    const uint64_t before = LiveHeapBytes();
    ASSERT_TRUE(h.Load(body));
    for (int tick = 0; tick < 3; ++tick) {
        h.Find<ICaptureParam>("p")->SetValue(0.25 * (tick + 1));
        h.timers.Tick();
    }
    // The formulas follow the newest point.
    EXPECT_EQ(h.Find<IConstCaptureCurve>("f7")->GetValue().Evaluate(0), 0.75);
    EXPECT_LT(LiveHeapBytes() - before, 3 * 16 * kMiB);
}
